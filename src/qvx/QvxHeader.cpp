// The QVX table header: framing up to the first record, parsing and generating the XML text.
#include <algorithm>
#include <optional>

#include "foundation/HeaderFrame.h"
#include "foundation/MoxDateTime.h"
#include "foundation/MoxErrors.h"
#include "foundation/MoxFileReader.h"
#include "foundation/NumberFormat.h"
#include "foundation/XmlStart.h"
#include "foundation/XmlWriter.h"
#include "foundation/moxtools.h"
#include "qvx/QvxLib.h"

namespace lumo {

namespace {
constexpr int32_t ReaderBufferSize = 65536;

struct TElement {
    size_t Open = 0;       // the '<' of the opening tag
    size_t ValueBegin = 0; // the element text
    size_t ValueEnd = 0;
    size_t End = 0;        // after the closing tag
};

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A piece of header text with its ASCII lower-case twin, so that element names match in any
// letter case at the speed of a plain search.
struct TXmlText {
    std::string Text, Lower;
    explicit TXmlText(std::string_view s) : Text(s), Lower(LowerCaseAscii(s)) {}
    TXmlText(std::string text, std::string lower) : Text(std::move(text)), Lower(std::move(lower)) {}

    // Finds an element the way GetXmlTagValue does (the first opening tag before the first closing
    // tag), and also takes opening tags with attributes and the empty form <name/>.
    std::optional<TElement> Find(std::string_view name, size_t from = 0) const
    {
        const std::string lname = LowerCaseAscii(name);
        const std::string close = "</" + lname + ">";
        const std::string open = "<" + lname;
        const size_t c = Lower.find(close, from);
        const size_t limit = c == std::string::npos ? Lower.size() : c;
        const std::string_view head = std::string_view(Lower).substr(0, limit);
        size_t p = from;
        while ((p = head.find(open, p)) != std::string_view::npos) {
            const size_t q = p + open.size();
            if (q >= head.size())
                return std::nullopt;
            TElement e;
            e.Open = p;
            if (head[q] == '>') {
                e.ValueBegin = q + 1;
            } else if (head[q] == '/' || IsXmlSpace(head[q])) {
                const size_t gt = head.find('>', q);
                if (gt == std::string_view::npos)
                    return std::nullopt;
                if (head[gt - 1] == '/') {
                    e.ValueBegin = e.ValueEnd = e.End = gt + 1;
                    return e;
                }
                e.ValueBegin = gt + 1;
            } else {
                p = q; // a longer name with the same beginning
                continue;
            }
            e.ValueEnd = limit;
            e.End = c == std::string::npos ? limit : c + close.size();
            return e;
        }
        return std::nullopt;
    }

    std::string_view Value(const TElement& e) const
    {
        return std::string_view(Text).substr(e.ValueBegin, e.ValueEnd - e.ValueBegin);
    }

    std::optional<std::string> ElementText(std::string_view name) const;

    TXmlText Without(std::string_view name) const
    {
        std::string text, lower;
        size_t pos = 0;
        while (auto e = Find(name, pos)) {
            text.append(Text, pos, e->Open - pos);
            lower.append(Lower, pos, e->Open - pos);
            pos = e->End;
        }
        text.append(Text, pos);
        lower.append(Lower, pos);
        return TXmlText(std::move(text), std::move(lower));
    }
};

// Element text as it goes into the model: entities and character references decoded, CDATA kept as is.
std::string DecodeElementText(std::string_view raw)
{
    static constexpr std::string_view CdOpen = "<![CDATA[", CdClose = "]]>";
    std::string out;
    size_t pos = 0;
    while (true) {
        const size_t s = raw.find(CdOpen, pos);
        if (s == std::string_view::npos)
            break;
        const size_t e = raw.find(CdClose, s + CdOpen.size());
        if (e == std::string_view::npos)
            break;
        out += XmlDecode(raw.substr(pos, s - pos));
        out.append(raw.substr(s + CdOpen.size(), e - s - CdOpen.size()));
        pos = e + CdClose.size();
    }
    out += XmlDecode(raw.substr(pos));
    return out;
}

std::optional<std::string> TXmlText::ElementText(std::string_view name) const
{
    const auto e = Find(name);
    if (!e)
        return std::nullopt;
    return DecodeElementText(Value(*e));
}

// "true"/"false" in any case, or a number (0 false, any other true).
bool TryBool(const std::optional<std::string>& text, bool& out)
{
    if (!text)
        return false;
    const std::string t = Trim(*text);
    if (UpperCaseAscii(t) == "TRUE") {
        out = true;
        return true;
    }
    if (UpperCaseAscii(t) == "FALSE") {
        out = false;
        return true;
    }
    int64_t v;
    if (!TryStrToInt64(t, v))
        return false;
    out = v != 0;
    return true;
}

bool TryInt32(const std::optional<std::string>& text, int32_t& out)
{
    int64_t v;
    if (!text || !TryStrToInt64(Trim(*text), v) || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

// An element that is present must hold a value the reader can use; an absent or empty one keeps
// the default, as real writers leave some out.
bool Blank(const std::optional<std::string>& text) { return !text || Trim(*text).empty(); }

void StrictInt32(const std::optional<std::string>& text, const char* name, int32_t& out)
{
    if (Blank(text))
        return;
    if (!TryInt32(text, out))
        throw EFormatError(std::string(name) + " '" + Trim(*text) + "' is not a whole number");
}

template <class T>
void StrictEnum(const std::optional<std::string>& text, const char* name, bool (*parse)(std::string_view, T&), T& out)
{
    if (Blank(text))
        return;
    if (!parse(Trim(*text), out))
        throw EFormatError("unknown " + std::string(name) + " '" + Trim(*text) + "'");
}

const char* BoolText(bool v) { return v ? "true" : "false"; }
} // namespace

void TQVXFile::ReadHeader()
{
    FCurrentRecordNo = 0;
    FReachedEnd = false;
    FEndMarkMissing = false;
    FReadImportFile.reset();
    FDecoders.clear();
    const std::string name = CleanFileName(FileName);
    if (!FileExists(name))
        return;
    FReadImportFile = std::make_unique<TmoxFileReader>(name, ReaderBufferSize);
    try {
        TmoxFileReader& r = *FReadImportFile;
        FFileSize = r.GetSize();
        // Anything but a QVX header must fail here, before it can be taken for an empty table.
        const TXmlStart kind = XmlRootStart(ReadHeaderOpening(r, "QVX"), "QvxTableHeader");
        if (kind == xsForeign)
            throw EFormatError("Not a QVX file: it does not start with a <QvxTableHeader> element");
        const std::optional<THeaderFrame> frame = ReadHeaderFrame(r);
        if (!frame)
            throw EFormatError("Not a QVX file: no end of the header in its first " +
                               std::to_string(MaxHeaderBytes / (1024 * 1024)) + " MB");
        if (kind == xsIncomplete || FindNoCase(frame->Text, "</QvxTableHeader>") == std::string::npos)
            throw EFormatError(frame->Ended ? "The QVX header is incomplete: it has no closing </QvxTableHeader> tag"
                                            : "The QVX header is incomplete: the file is truncated");
        FileXmlHeader = frame->Text;
        FHeaderEnded = frame->Ended;
        SetXmlHeader(FileXmlHeader);
    } catch (...) {
        FReadImportFile.reset();
        throw;
    }
}

void TQVXFile::SetXmlHeader(std::string_view text)
{
    {
        const TXmlText header(text);
        const auto fields = header.Find("Fields");
        // Table-level lookups must not see the fields' elements, nor those of a creator block
        // (which may carry its own version numbers).
        const TXmlText table = header.Without("Fields").Without("Creator");
        if (auto v = table.ElementText("MajorVersion"))
            MajorVersion = *v;
        if (auto v = table.ElementText("MinorVersion"))
            MinorVersion = *v;
        if (auto v = table.ElementText("CreateUtcTime")) {
            std::string when = Trim(*v);
            if (when.size() > 10 && when[10] == 'T')
                when[10] = ' '; // ISO 8601 form, as some writers put it
            double t;
            if (TryStrToDateTimeFmt(when, QvdHeaderDateFormat, t))
                CreateUtcTime = t;
        }
        if (auto v = table.ElementText("TableName"))
            TableName = *v;
        // The separator decides how records are framed: a value that is no boolean cannot be guessed.
        const auto separator = table.ElementText("UsesSeparatorByte");
        if (!Blank(separator) && !TryBool(separator, UsesSeparatorByte))
            throw EFormatError("The QVX header could not be read: UsesSeparatorByte '" + Trim(*separator) +
                               "' is neither true nor false");
        TryInt32(table.ElementText("BlockSize"), BlockSize);

        if (!fields) {
            SetNumberOfFields(0);
            return;
        }
        // Opening tags of the blocks go, closing tags become a separator; a control character
        // cannot occur in XML text, so it separates the blocks safely.
        const TXmlText list(header.Value(*fields));
        std::string joined;
        joined.reserve(list.Text.size());
        static constexpr std::string_view Open = "<qvxfieldheader>", Close = "</qvxfieldheader>";
        for (size_t pos = 0;;) {
            const size_t o = list.Lower.find(Open, pos), c = list.Lower.find(Close, pos);
            const size_t at = std::min(o, c);
            joined.append(list.Text, pos, at == std::string::npos ? std::string::npos : at - pos);
            if (at == std::string::npos)
                break;
            if (at == c)
                joined += '\x01';
            pos = at + (at == c ? Close.size() : Open.size());
        }
        std::vector<std::string> items;
        SplitText(Trim(joined), "\x01", items);
        size_t opened = 0, closed = 0;
        for (size_t p = 0; (p = list.Lower.find(Open, p)) != std::string::npos; p += Open.size())
            ++opened;
        for (size_t p = 0; (p = list.Lower.find(Close, p)) != std::string::npos; p += Close.size())
            ++closed;
        SetNumberOfFields(static_cast<int32_t>(items.size()));
        for (size_t i = 0; i < items.size(); ++i) {
            try {
                if (i >= closed && opened > closed)
                    throw EFormatError("its <QvxFieldHeader> block is not closed");
                ParseField(Trim(items[i]), Fields[i]);
            } catch (const ELumo& e) {
                throw EFormatError("Field " + std::to_string(i + 1) + " of the QVX header could not be read: " +
                                   e.what());
            }
        }
    }
}

void TQVXFile::ParseField(std::string_view text, TQwField& f)
{
    const TXmlText block(text);
    const auto format = block.Find("FieldFormat");
    const TXmlText own = block.Without("FieldFormat");
    if (auto v = own.ElementText("FieldName"))
        f.FieldName = *v;
    // Type, extent, null rule, widths and code page decide how the record bytes are read: a value
    // that cannot be read would show the records as something they are not.
    const auto type = own.ElementText("Type");
    if (type)
        f.FTypeName = *type;
    StrictEnum(type, "Type", TryQvxFieldTypeFromText, f.FieldType);
    StrictEnum(own.ElementText("Extent"), "Extent", TryQvxFieldExtentFromText, f.Extent);
    StrictEnum(own.ElementText("NullRepresentation"), "NullRepresentation", TryQvxNullRepresentationFromText,
               f.NullRepresentation);
    f.LittleEndian = false;
    f.BigEndian = false;
    TryBool(own.ElementText("LittleEndian"), f.LittleEndian);
    TryBool(own.ElementText("BigEndian"), f.BigEndian);
    StrictInt32(own.ElementText("CodePage"), "CodePage", f.CodePage);
    StrictInt32(own.ElementText("ByteWidth"), "ByteWidth", f.ByteWidth);
    StrictInt32(own.ElementText("FixPointDecimals"), "FixPointDecimals", f.FixPointDecimals);
    if (!format)
        return;
    f.HasFieldFormat = true;
    const TXmlText fmt(block.Value(*format));
    if (auto v = fmt.ElementText("Type"))
        TryQvxFieldAttrTypeFromText(Trim(*v), f.FType);
    TryInt32(fmt.ElementText("nDec"), f.nDec);
    TryInt32(fmt.ElementText("UseThou"), f.UseThou);
    if (auto v = fmt.ElementText("Fmt"))
        f.Fmt = *v;
    if (auto v = fmt.ElementText("Dec"))
        f.Dec = *v;
    if (auto v = fmt.ElementText("Thou"))
        f.Thou = *v;
}

std::string TQVXFile::XmlHeader() const
{
    TXmlWriter x;
    x.Declaration();
    x.Open("QvxTableHeader");
    x.Element("MajorVersion", MajorVersion);
    x.Element("MinorVersion", MinorVersion);
    x.Element("CreateUtcTime", FormatDateTime(QvdHeaderDateFormat, CreateUtcTime));
    x.Element("TableName", TableName);
    x.Element("UsesSeparatorByte", BoolText(UsesSeparatorByte));
    x.Element("BlockSize", BlockSize);
    x.Open("Fields");
    for (const TQwField& f : Fields) {
        x.Open("QvxFieldHeader");
        x.Element("FieldName", f.FieldName);
        x.Element("Type", QvxFieldTypeText(f.FieldType));
        x.Element("Extent", QvxFieldExtentText(f.Extent));
        x.Element("NullRepresentation", QvxNullRepresentationText(f.NullRepresentation));
        x.Element("LittleEndian", BoolText(f.LittleEndian));
        x.Element("CodePage", f.CodePage);
        x.Element("ByteWidth", f.ByteWidth);
        x.Element("FixPointDecimals", f.FixPointDecimals);
        WriteNumberFormat(x, "FieldFormat", QvxFieldAttrTypeText(f.FType), f);
        x.Element("BigEndian", BoolText(f.BigEndian));
        x.Close();
    }
    return x.Finish();
}

} // namespace lumo
