// TQvdFile: object lifecycle, header reading, parsing and generation.
#include <cstring>
#include <iterator>

#include "foundation/EnumText.h"
#include "foundation/HeaderFrame.h"
#include "foundation/MoxDateTime.h"
#include "foundation/MoxErrors.h"
#include "foundation/NumberFormat.h"
#include "foundation/XmlStart.h"
#include "foundation/XmlWriter.h"
#include "foundation/moxtools.h"
#include "qvd/ColumnStore.h"

namespace lumo {

namespace {
constexpr int32_t QvdReadBufferSize = 262144;

// Maps the text of a field's Type element to its enum value; ParseFieldHeader uses it to recognise
// date and time types.
constexpr TEnumTexts<TqvdFieldAttrType, std::size(NumberFormatTypeTexts)> AttrTypeTexts(NumberFormatTypeTexts);

// Throws EConvertError naming the element when its text is no integer. ReadHeader turns that into
// an EFormatError, so callers there see one kind of error for a bad header.
int64_t HeaderInt64(const std::string& source, const char* element)
{
    const std::string text = GetXmlTagValue(source, element);
    int64_t v;
    if (!TryStrToInt64(text, v))
        throw EConvertError("'" + text + "' is not a valid integer value (QVD header element <" + element + ">)");
    return v;
}

// The range is tested on the 64-bit value, before narrowing could silently change it.
int32_t HeaderInt(const std::string& source, const char* element)
{
    const int64_t v = HeaderInt64(source, element);
    if (v < INT32_MIN || v > INT32_MAX)
        throw EConvertError("'" + std::to_string(v) + "' is not a valid integer value (QVD header element <" +
                            element + ">)");
    return static_cast<int32_t>(v);
}

// Optional header times: anything unreadable keeps the previous value.
void HeaderTime(const std::string& source, const char* element, double& target, const TFormatSettings& fs)
{
    double v;
    const std::string text = GetXmlTagValue(source, element);
    if (!text.empty() && TryStrToDateTimeFmt(text, QvdHeaderDateFormat, v, fs))
        target = v;
}

// Date-times count in days, so the zone's offset in seconds is divided by 86400. At two hours east
// of UTC, tm_gmtoff is 7200 and 0.0833 days are taken off the local time.
double UtcNow()
{
    const double local = NowDateTime();
    time_t t = time(nullptr);
    struct tm tm{};
    localtime_r(&t, &tm);
    return local - double(tm.tm_gmtoff) / 86400.0;
}

// Turns the tag elements into one comma-separated text: "<String>$numeric</String>
// <String>$integer</String>" becomes "$numeric,$integer". Blanks and line breaks go everywhere,
// also inside a tag.
std::string NormaliseTags(const std::string& raw)
{
    std::string s = ReplaceAllNoCase(raw, "<String>", "");
    s = ReplaceAllNoCase(s, "</String>", ",");
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c != ' ' && c != '\r' && c != '\n' && c != '\t')
            out += c;
    out = Trim(out);
    // The last closing tag has left a comma with nothing behind it.
    if (!out.empty() && out.back() == ',')
        out.pop_back();
    // Decoding comes last, so that an escaped "<String>" within a tag is not removed as if it were
    // markup.
    return XmlDecode(out);
}

// The raw inner texts of every <name>...</name> in source, in order (letter case ignored).
std::vector<std::string_view> ElementTexts(std::string_view source, std::string_view name)
{
    // The results are views into source, which must outlive them. Only opening tags without
    // attributes match, and an element that is never closed ends the list.
    const std::string open = "<" + std::string(name) + ">", close = "</" + std::string(name) + ">";
    std::vector<std::string_view> out;
    size_t from = 0;
    while (true) {
        const size_t a = FindNoCase(source, open, from);
        if (a == std::string::npos)
            break;
        const size_t b = FindNoCase(source, close, a + open.size());
        if (b == std::string::npos)
            break;
        out.push_back(source.substr(a + open.size(), b - a - open.size()));
        from = b + close.size();
    }
    return out;
}
} // namespace

// FStore is taken from FOwnStore, which therefore has to be initialised first; members are
// initialised in the order of their declaration, not in the order written here.
TQvdFile::TQvdFile() : CreateUtcTime(UtcNow()), FOwnStore(std::make_unique<TColumnStore>()), FStore(FOwnStore.get()) {}

// The store is borrowed: it must outlive this object, which does not free it.
TQvdFile::TQvdFile(TColumnStore& store) : CreateUtcTime(UtcNow()), FStore(&store) {}

TQvdFile::~TQvdFile() { CloseStreams(); }

// The open reader belongs to the old name, so it is dropped before the name changes. Header values
// already read stay until the next ReadHeader.
void TQvdFile::SetFileName(const std::string& name)
{
    CloseStreams();
    FFileName = name;
}

void TQvdFile::CloseStreams()
{
    FReadImportFile.reset();
    FCurrentRecordNo = 0;
}

// Opens the file, cuts out the XML header, parses it and checks its numbers against the file's
// size. A missing file is no error here: the method returns with everything as it was, including a
// reader that is already open.
void TQvdFile::ReadHeader()
{
    const std::string name = CleanFileName(FFileName);
    if (!FileExists(name))
        return;
    CloseStreams();
    FReadImportFile = std::make_unique<TmoxFileReader>(name, QvdReadBufferSize);
    TmoxFileReader& r = *FReadImportFile;
    FFileSize = r.GetSize();
    // A file that is no XML fails here, before its bytes are taken for header elements; an XML
    // header with a piece missing gets the header parser's more precise message.
    if (!LooksLikeXml(ReadHeaderOpening(r, "QVD")))
        throw EFormatError("Not a QVD file: it does not start with an XML header");
    const std::optional<THeaderFrame> frame = ReadHeaderFrame(r);
    if (!frame)
        throw EFormatError("Not a QVD file: no end of the XML header in its first 256 MB");
    FileXmlHeader = frame->Text;
    // The offsets in the header count from this position, so the later reads of symbol tables and
    // records add it to them.
    FDataStart = frame->DataStart;
    try {
        SetXmlHeader(FileXmlHeader);
    } catch (const EConvertError& e) {
        throw EFormatError(std::string("Invalid QVD header: ") + e.what());
    }
    // Runs last because it needs the parsed fields as well as FDataStart and the file size.
    ValidateAgainstFile(FFileSize);
}

// Fills the table's members and the store's fields from header text alone, without touching a
// file. Required numbers throw EConvertError when unreadable, while times and SourceFileSize keep
// their previous value.
void TQvdFile::SetXmlHeader(const std::string& text)
{
    QvBuildNo = HeaderInt(text, "QvBuildNo");
    CreatorDoc = GetXmlTagText(text, "CreatorDoc");
    HeaderTime(text, "CreateUtcTime", CreateUtcTime, FStore->FormatSettings);
    HeaderTime(text, "SourceCreateUtcTime", SourceCreateUtcTime, FStore->FormatSettings);
    HeaderTime(text, "SourceFileUtcTime", SourceFileUtcTime, FStore->FormatSettings);
    {
        int64_t v;
        if (TryStrToInt64(GetXmlTagValue(text, "SourceFileSize"), v) && v >= INT32_MIN && v <= INT32_MAX)
            SourceFileSize = static_cast<int32_t>(v);
    }
    HeaderTime(text, "StaleUtcTime", StaleUtcTime, FStore->FormatSettings);
    TableName = GetXmlTagText(text, "TableName");

    // One piece per field header, cut at each closing tag (a '|' in a name cannot break this).
    const std::string fields = GetXmlTagValue(text, "Fields");
    std::vector<std::string> pieces;
    static constexpr std::string_view closeTag = "</QvdFieldHeader>";
    size_t start = 0;
    while (true) {
        const size_t p = FindNoCase(fields, closeTag, start);
        if (p == std::string::npos)
            break;
        pieces.push_back(ReplaceAllNoCase(std::string_view(fields).substr(start, p - start), "<QvdFieldHeader>", ""));
        start = p + closeTag.size();
    }
    // The fields must exist before the loop, since ParseFieldHeader writes into them by index.
    FStore->SetNumberOfFields(static_cast<int32_t>(pieces.size()));
    for (size_t i = 0; i < pieces.size(); ++i)
        ParseFieldHeader(static_cast<int32_t>(i), pieces[i]);

    // Table-level elements follow the field list; reading them from there keeps the fields'
    // own Offset and Length elements from being taken for the table's.
    const size_t endFields = FindNoCase(text, "</Fields>");
    // 9 is the length of "</Fields>", so rest begins right behind the tag.
    const std::string rest = endFields == std::string::npos ? std::string() : text.substr(endFields + 9);
    Compression = GetXmlTagText(rest, "Compression");
    FRecordByteSize = HeaderInt(rest, "RecordByteSize");
    NoOfRecords = HeaderInt64(rest, "NoOfRecords");
    Offset = HeaderInt64(rest, "Offset");
    DataLength = HeaderInt64(rest, "Length");
    // Kept for a save of this table; the lineage's elements hold no Comment of their own.
    Lineage.clear();
    for (std::string_view info : ElementTexts(rest, "LineageInfo"))
        Lineage.push_back({GetXmlTagText(info, "Discriminator"), GetXmlTagText(info, "Statement")});
    // Makes XmlHeader write this lineage, even an empty one, instead of its default entries.
    LineageFromFile = true;
    // The search for the table's Comment starts behind the lineage, so nothing inside a Statement
    // can be taken for it. Without a lineage all of rest is searched.
    const size_t endLineage = FindNoCase(rest, "</Lineage>");
    Comment = GetXmlTagText(endLineage == std::string::npos ? std::string_view(rest)
                                                             : std::string_view(rest).substr(endLineage),
                            "Comment");
}

void TQvdFile::ParseFieldHeader(int32_t index, const std::string& text)
{
    TQvdField& f = FStore->Fields[size_t(index)];
    f.FieldName = GetXmlTagText(text, "FieldName");
    f.Layout.Place(HeaderInt(text, "BitOffset"), HeaderInt(text, "BitWidth"));
    f.Layout.Bias = HeaderInt(text, "Bias");
    const std::string tags = GetXmlTagValue(text, "Tags");
    // Tags is the joined text searched for "$timestamp" below; TagList keeps each tag separately
    // and with its blanks, and is what SavedNumberFormat writes back.
    f.Tags = NormaliseTags(tags);
    f.TagList.clear();
    for (std::string_view tag : ElementTexts(tags, "String"))
        f.TagList.push_back(XmlDecode(tag));
    f.FormatFromFile = true;
    // Either sign makes a date column: the "$timestamp" tag or, below, a date or time type. The
    // type can only add to what the tag said, not take it back.
    f.Kinds.IsDate = f.Tags.find("$timestamp") != std::string::npos;
    f.FTypeName = GetXmlTagText(text, "Type");
    if (AttrTypeTexts.TryValue(f.FTypeName, f.FType) &&
        (f.FType == qvdFAT_DATE || f.FType == qvdFAT_TIME || f.FType == qvdFAT_TIMESTAMP))
        f.Kinds.IsDate = true;
    // Number-format details only shape how Qlik formats numbers: some writers leave them out.
    f.nDec = FindNoCase(text, "<nDec>") == std::string::npos ? 0 : HeaderInt(text, "nDec");
    f.UseThou = FindNoCase(text, "<UseThou>") == std::string::npos ? 0 : HeaderInt(text, "UseThou");
    f.Fmt = GetXmlTagText(text, "Fmt");
    f.Dec = GetXmlTagText(text, "Dec");
    f.Thou = GetXmlTagText(text, "Thou");
    f.NoOfSymbols = HeaderInt(text, "NoOfSymbols");
    f.Offset = HeaderInt64(text, "Offset");
    f.FieldLength = HeaderInt(text, "Length");
    f.Comment = GetXmlTagText(text, "Comment");
    f.InstallDecoder(FStore->FormatSettings); // IsDate decides how numbers are shown
}

void TQvdFile::ValidateAgainstFile(int64_t fileSize) const
{
    // The header is outside input: nothing is allocated or read from a number not checked here.
    if (FRecordByteSize < 0)
        throw EFormatError("Invalid QVD header: RecordByteSize is " + std::to_string(FRecordByteSize));
    if (NoOfRecords < 0)
        throw EFormatError("Invalid QVD header: NoOfRecords is " + std::to_string(NoOfRecords));
    if (Offset < 0)
        throw EFormatError("Invalid QVD header: Offset is " + std::to_string(Offset));
    for (const TQvdField& f : FStore->Fields) {
        const std::string field = "field '" + f.FieldName + "'";
        const TQvdBitLayout& l = f.Layout;
        if (l.BitWidth < 0 || l.BitWidth > MaxQvdBitWidth)
            throw EFormatError("Invalid QVD header: " + field + " has a bit width of " + std::to_string(l.BitWidth) +
                               "; at most " + std::to_string(MaxQvdBitWidth) + " bits are supported");
        // The sum is formed in 64 bits so that two large 32-bit numbers cannot wrap. In a 2-byte
        // record, offset 10 with width 6 ends at bit 16 and fits; width 7 does not.
        if (l.BitOffset < 0 || int64_t(l.BitOffset) + l.BitWidth > FRecordByteSize * 8)
            throw EFormatError("Invalid QVD header: " + field + " (bits " + std::to_string(l.BitOffset) + " to " +
                               std::to_string(int64_t(l.BitOffset) + l.BitWidth - 1) + ") lies outside the " +
                               std::to_string(FRecordByteSize) + "-byte record");
        if (NoOfRecords == 0)
            continue; // symbol tables are not read for a table without rows
        if (f.NoOfSymbols < 0 || f.FieldLength < 0 || f.Offset < 0)
            throw EFormatError("Invalid QVD header: " + field + " has a negative symbol count, offset or length");
        // Comparing the offset alone first keeps the sum behind it small enough not to overflow.
        if (f.Offset > fileSize || FDataStart + f.Offset + f.FieldLength > fileSize)
            throw EFormatError("Read error: the symbol table of " + field + " runs past the end of the file");
        // A symbol takes at least two bytes, its type byte and one more, so 100 symbols cannot fit
        // in 150 bytes. This also bounds the dictionary space that ScanSymbols reserves from the
        // symbol count.
        if (int64_t(f.NoOfSymbols) * 2 > f.FieldLength)
            throw EFormatError("Invalid QVD header: " + field + " claims " + std::to_string(f.NoOfSymbols) +
                               " symbols in a symbol table of " + std::to_string(f.FieldLength) + " bytes");
    }
    const int64_t indexStart = FDataStart + Offset;
    // Dividing the space left avoids multiplying two numbers from the header, which could
    // overflow. With 600 bytes left and 3-byte records, 200 records pass and 201 fail.
    if (Offset > fileSize || indexStart > fileSize ||
        (FRecordByteSize > 0 && NoOfRecords > (fileSize - indexStart) / FRecordByteSize))
        throw EFormatError("Read error: the index table (" + std::to_string(NoOfRecords) + " records of " +
                           std::to_string(FRecordByteSize) + " bytes from byte " + std::to_string(indexStart) +
                           ") runs past the end of the " + std::to_string(fileSize) + "-byte file");
}

// Generating the header also changes the object: FieldHeaderXml places each field's bits anew and
// FRecordByteSize is set to match. The symbol table offsets and lengths, NoOfRecords and Offset
// are written as they stand, so they must be final before the call.
std::string TQvdFile::XmlHeader()
{
    TXmlWriter x;
    x.Declaration();
    x.Open("QvdTableHeader");
    x.Element("QvBuildNo", "11271");
    x.Element("CreatorDoc", "");
    std::string created;
    try {
        created = FormatDateTime(QvdHeaderDateFormat, CreateUtcTime, FStore->FormatSettings);
    } catch (const EConvertError&) {
        // A creation time that cannot be formatted is replaced by the present time in the header,
        // rather than failing the save; CreateUtcTime itself keeps its value.
        created = FormatDateTime(QvdHeaderDateFormat, UtcNow(), FStore->FormatSettings);
    }
    x.Element("CreateUtcTime", created);
    x.Element("SourceCreateUtcTime", "");
    x.Element("SourceFileUtcTime", "");
    x.Element("SourceFileSize", "-1");
    x.Element("StaleUtcTime", "");
    x.Element("TableName", TableName);
    x.Open("Fields");
    // The order matters, because each field's bit offset follows from the layout just given to the
    // field before it.
    for (int32_t i = 0; i < FStore->NumberOfFields(); ++i)
        FieldHeaderXml(i, x);
    x.Close();
    if (FStore->NumberOfFields() > 0) {
        const TQvdBitLayout& last = FStore->Fields.back().Layout;
        // The last field decides the record size, rounded up to whole bytes: offset 10 and width 6
        // give (16 + 7) / 8 = 2. A table without fields keeps the size it had.
        FRecordByteSize = (int64_t(last.BitOffset) + last.BitWidth + 7) / 8;
    }
    x.Element("Compression", "");
    x.Element("RecordByteSize", FRecordByteSize);
    x.Element("NoOfRecords", NoOfRecords);
    x.Element("Offset", Offset);
    x.Element("Length", NoOfRecords * FRecordByteSize);
    x.Open("Lineage");
    const std::vector<TQvdLineageInfo> lineage =
        LineageFromFile ? Lineage : std::vector<TQvdLineageInfo>{{FFileName, ""}, {"INLINE", ""}};
    for (const TQvdLineageInfo& info : lineage) {
        x.Open("LineageInfo");
        x.Element("Discriminator", info.Discriminator);
        x.Element("Statement", info.Statement);
        x.Close();
    }
    x.Close();
    x.Element("Comment", Comment);
    return x.Finish();
}

void TQvdFile::FieldHeaderXml(int32_t index, TXmlWriter& x)
{
    TQvdField& f = FStore->Fields[size_t(index)];
    TQvdBitLayout& l = f.Layout;
    int32_t offset = 0;
    if (index > 0) {
        const TQvdBitLayout& prev = FStore->Fields[size_t(index - 1)].Layout;
        offset = prev.BitOffset + prev.BitWidth;
    }
    const int32_t c = f.WrittenSymbols();
    if (c == 0)
        l.Bias = QvdNullBias;
    int32_t w = QvdSymbolBits(c, l.Bias == QvdNullBias);
    if (index == FStore->NumberOfFields() - 1) {
        FRecordByteSize = (int64_t(offset) + w + 7) / 8;
        // Columns of one value each need no bits, but other readers refuse records of no
        // bytes: like Qlik, give the last field one byte.
        if (FRecordByteSize == 0 && NoOfRecords > 0)
            FRecordByteSize = 1;
        w = static_cast<int32_t>(8 * FRecordByteSize - offset);
    }
    l.Place(offset, w);

    const TQvdNumberFormat format = SavedNumberFormat(f, FStore->FormatSettings);
    x.Open("QvdFieldHeader");
    x.Element("FieldName", f.FieldName);
    x.Element("BitOffset", l.BitOffset);
    x.Element("BitWidth", l.BitWidth);
    x.Element("Bias", l.Bias);
    WriteNumberFormat(x, "NumberFormat", format.Type, format);
    x.Element("NoOfSymbols", c);
    x.Element("Offset", f.Offset);
    x.Element("Length", f.FieldLength);
    x.Element("Comment", f.Comment);
    x.Open("Tags");
    for (const std::string& tag : format.Tags)
        x.Element("String", tag);
    x.Close();
    x.Close();
}

// Without a callback nothing happens, and GLM keeps what the last reported message left in it.
void TQvdFile::Log(const std::string& status, const std::string& message)
{
    if (!WriteToLog)
        return;
    GLM.Status = status;
    GLM.MessageText = message;
    WriteToLog(GLM);
}

} // namespace lumo
