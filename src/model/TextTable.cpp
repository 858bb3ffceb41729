// Delimited text and JSON lines as a table: the file's bytes as UTF-8, the typing of a cell and
// the field store built from the rows.
#include "model/TextTable.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "foundation/FileMapping.h"
#include "foundation/MoxDateTime.h"
#include "foundation/MoxErrors.h"
#include "foundation/MoxFiles.h"
#include "foundation/MoxNumbers.h"
#include "foundation/MoxUtf8.h"
#include "model/DatArray.h"
#include "model/TextParsers.h"
#include "qvd/QVDLib.h"

namespace lumo {

bool TextKindOfName(const std::string& name, TTextKind& kind)
{
    const std::string ext = ExtractFileExtLower(name);
    if (ext == ".csv" || ext == ".tsv" || ext == ".txt") {
        kind = tkDelimited;
        return true;
    }
    if (ext == ".jsonl" || ext == ".ndjson") {
        kind = tkJsonLines;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- typing

namespace {
bool Digits(std::string_view s, size_t at, size_t n, int& value)
{
    if (at + n > s.size())
        return false;
    value = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

// "YYYY-MM-DD", then optionally " hh:mm", ":ss" and ".f…" (or T for the space).
bool IsoDateTime(std::string_view s, double& value)
{
    int y, m, d;
    if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !Digits(s, 0, 4, y) || !Digits(s, 5, 2, m) ||
        !Digits(s, 8, 2, d) || !TryEncodeDate(y, m, d, value))
        return false;
    if (s.size() == 10)
        return true;
    int h, n, sec = 0;
    if ((s[10] != ' ' && s[10] != 'T') || s.size() < 16 || s[13] != ':' || !Digits(s, 11, 2, h) ||
        !Digits(s, 14, 2, n) || h > 23 || n > 59)
        return false;
    size_t at = 16;
    double fraction = 0;
    if (at < s.size()) {
        if (s[at] != ':' || !Digits(s, at + 1, 2, sec) || sec > 59)
            return false;
        at += 3;
        if (at < s.size()) {
            if (s[at] != '.' || at + 1 == s.size() || s.size() - at > 10)
                return false;
            double scale = 0.1;
            for (size_t i = at + 1; i < s.size(); ++i, scale /= 10) {
                if (s[i] < '0' || s[i] > '9')
                    return false;
                fraction += (s[i] - '0') * scale;
            }
        }
    }
    value += ((h * 60.0 + n) * 60.0 + sec + fraction) / 86400.0;
    return true;
}

// A decimal number: an optional sign, digits with an optional point, an optional exponent.
bool PlainNumber(std::string_view s, double& value)
{
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    const size_t body = i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            ++i;
        const size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        if (i == from)
            return false;
    }
    if (i != s.size())
        return false;
    const auto r = std::from_chars(s.data() + body, s.data() + s.size(), value);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(value))
        return false; // too large or too small for a double: kept as the text it is
    if (s[0] == '-')
        value = -value;
    return true;
}
} // namespace

TTextCellType TypeCellText(std::string_view text, double& value)
{
    if (text.empty())
        return tcText;
    const char c = text[0];
    if (!(c >= '0' && c <= '9') && c != '-' && c != '+' && c != '.')
        return tcText; // the common case of a text, decided at its first byte
    if (IsoDateTime(text, value))
        return tcDate;
    return PlainNumber(text, value) ? tcNumber : tcText;
}

// ---------------------------------------------------------------- the file as UTF-8 text

namespace {
// The file's bytes; a private mapping of it where it is large enough.
void ReadWholeFile(const std::string& name, TCArray& bytes)
{
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EInOutError("File open error (" + std::string(std::strerror(errno)) + ")");
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st{};
    if (fstat(fd, &st) != 0)
        throw EInOutError("File error (" + std::string(std::strerror(errno)) + ")");
    const size_t size = size_t(st.st_size);
    bool mapped;
    {
        TMapNextAllocation map(fd, 0, size, size);
        bytes.resize(size);
        mapped = map.Used();
    }
    for (size_t done = 0; !mapped && done < size;) {
        const ssize_t r = pread(fd, bytes.data() + done, size - done, off_t(done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            throw EReader("Read error: the file ended at byte " + std::to_string(done) + " of " + std::to_string(size));
        done += size_t(r);
    }
}

// The text in UTF-8 from a code page iconv knows; the line of a byte it cannot convert is named.
std::string ConvertToUtf8(std::string_view in, const std::string& encoding)
{
    iconv_t cd = iconv_open("UTF-8", encoding.c_str());
    if (cd == iconv_t(-1))
        throw EConvertError("Unknown encoding '" + encoding + "'");
    struct Closer {
        iconv_t cd;
        ~Closer() { iconv_close(cd); }
    } closer{cd};
    std::string out;
    if (IconvAppend(cd, in, out) != 0) {
        const int64_t line = 1 + std::count(out.begin(), out.end(), '\n');
        throw EFormatError("Line " + std::to_string(line) + ": bytes that are not " + encoding + " text");
    }
    return out;
}

// The file's text as UTF-8, without a byte-order mark; converted holds it when it had to be.
std::string_view Utf8Text(const TCArray& bytes, const std::string& encoding, std::string& converted)
{
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string from = encoding;
    if (raw.starts_with("\xEF\xBB\xBF")) {
        raw.remove_prefix(3);
    } else if (from.empty() && (raw.starts_with("\xFF\xFE") || raw.starts_with("\xFE\xFF"))) {
        from = raw[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE";
        raw.remove_prefix(2);
    }
    for (const char* utf8 : {"utf-8", "utf8"})
        if (from.size() == std::strlen(utf8) && strncasecmp(from.c_str(), utf8, from.size()) == 0)
            from.clear();
    if (!from.empty()) {
        converted = ConvertToUtf8(raw, from);
        raw = converted;
    }
    // Zero bytes are no text: a binary file, or UTF-16 without its mark.
    if (!raw.empty() && std::memchr(raw.data(), 0, std::min<size_t>(raw.size(), 1 << 16)))
        throw EFormatError("The file is not text: it holds zero bytes (name its encoding if it is UTF-16)");
    return raw;
}

void CheckUtf8(std::string_view bytes, int64_t line)
{
    if (!IsValidUtf8(bytes))
        throw EFormatError("Line " + std::to_string(line) + ": bytes that are not UTF-8 (name the file's encoding)");
}
} // namespace

// ---------------------------------------------------------------- the table

namespace {
// Each field costs a few KB however short its name: a header line of commas must not take
// gigabytes.
constexpr size_t MaxTextFields = 32768;

class TTableBuilder {
public:
    TTableBuilder(TQvdFile& q, TDatArray& dd, const TTextOpenOptions& o) : FQ(q), FDD(dd), FOptions(o) {}

    void SetFields(const std::vector<std::string>& names)
    {
        if (names.size() > MaxTextFields)
            throw EFormatError("The file has " + std::to_string(names.size()) + " fields; a table holds at most " +
                               std::to_string(MaxTextFields));
        FQ.SetNumberOfFields(int32_t(names.size()));
        for (size_t i = 0; i < names.size(); ++i) {
            TQvdField& f = FQ.Fields[i];
            f.FieldName = names[i].empty() ? "F" + std::to_string(i + 1) : names[i];
            f.ID = int32_t(i);
            f.Values->OwnsData = true;
        }
        FColumns.assign(names.size(), TColumn{});
        FRow.assign(names.size(), NullSymbol);
        FDD.SetQVD(&FQ);
    }

    void Null(size_t col)
    {
        FValue.ValueIsNull = true;
        FRow[col] = FQ.AssignFieldValue(int32_t(col), FValue);
    }

    // A cell's text: typed, or kept as the text it is.
    void Cell(size_t col, std::string_view text, bool typed)
    {
        if (text.empty() && !FOptions.EmptyAsText)
            return Null(col);
        FValue.ValueIsNull = false;
        FValue.IsNumber = false;
        if (typed) {
            const TTextCellType t = TypeCellText(text, FValue.Number);
            FValue.IsNumber = t != tcText;
            (t == tcDate ? FColumns[col].dates : FColumns[col].numbers) |= t != tcText;
            FColumns[col].times |= t == tcDate && text.size() > 10;
        }
        FValue.StrValue.assign(text);
        FRow[col] = FQ.AssignFieldValue(int32_t(col), FValue);
    }

    // A number shown in its plain form.
    void Number(size_t col, double v)
    {
        FValue.ValueIsNull = false;
        FValue.IsNumber = true;
        FValue.Number = v;
        FValue.StrValue.clear();
        if (v == std::floor(v) && v >= INT32_MIN && v <= INT32_MAX) {
            char buf[16];
            FValue.StrValue.assign(buf, std::to_chars(buf, buf + sizeof buf, int32_t(v)).ptr);
        } else {
            AppendFloatToStr(FValue.StrValue, v, FQ.FormatSettings);
        }
        FColumns[col].numbers = true;
        FRow[col] = FQ.AssignFieldValue(int32_t(col), FValue);
    }

    void EndRow()
    {
        FDD.SetData(FRows++, FRow);
        std::fill(FRow.begin(), FRow.end(), NullSymbol); // a cell the next row leaves out is Null
    }
    int64_t Rows() const { return FRows; }

    // A column of dates (and no other numbers) is a date field: its format and tags say so.
    void Finish()
    {
        for (size_t i = 0; i < FColumns.size(); ++i) {
            TQvdField& f = FQ.Fields[i];
            if (FColumns[i].dates && !FColumns[i].numbers) {
                f.IsDate = true;
                f.ValFieldType = dftDate;
                f.InstallDecoder(FQ.FormatSettings);
                if (FColumns[i].times) { // timestamps at midnight are still timestamps
                    f.FormatFromFile = true;
                    f.FType = qvdFAT_TIMESTAMP;
                    f.FTypeName = "TIMESTAMP";
                    f.TagList = {"$numeric", "$timestamp"};
                }
            }
            f.NoOfSymbols = f.Values->Count(); // what a QVD header would say
        }
        FDD.CountValues();
        FDD.CalculateLength();
    }

private:
    struct TColumn {
        bool dates = false, numbers = false, times = false;
    };
    TQvdFile& FQ;
    TDatArray& FDD;
    const TTextOpenOptions& FOptions;
    std::vector<TColumn> FColumns;
    TTrValue FValue;
    TDataRecord FRow; // the symbols of the row being read, one per field
    int64_t FRows = 0;
};

constexpr int64_t ProgressRows = 16384;

TTextLoadResult ReadDelimited(std::string_view text, char delimiter, const TTextOpenOptions& o, TTableBuilder& b,
                              int64_t maxRows, const std::function<void(int64_t, int64_t)>& progress)
{
    TTextLoadResult result;
    TDelimitedRows rows(text, delimiter);
    std::vector<std::string_view> cells;
    if (!rows.Next(cells))
        throw EFormatError("The file is empty: it has no header row");
    CheckUtf8(text.substr(0, rows.Position()), 1);
    b.SetFields(std::vector<std::string>(cells.begin(), cells.end()));
    const size_t width = cells.size();
    int64_t padded = 0, firstPadded = 0;
    while (maxRows < 0 || b.Rows() < maxRows) {
        const size_t start = rows.Position();
        if (!rows.Next(cells))
            break;
        CheckUtf8(text.substr(start, rows.Position() - start), rows.Line());
        if (cells.size() != width && (cells.size() > width || !o.PadShortRows))
            throw EFormatError("Line " + std::to_string(rows.Line()) + " has " + std::to_string(cells.size()) +
                               (cells.size() == 1 ? " cell" : " cells") + " where the header has " +
                               std::to_string(width));
        if (cells.size() < width && padded++ == 0)
            firstPadded = rows.Line();
        for (size_t c = 0; c < width; ++c)
            c < cells.size() ? b.Cell(c, cells[c], true) : b.Null(c);
        b.EndRow();
        if (progress && b.Rows() % ProgressRows == 0)
            progress(int64_t(rows.Position()), int64_t(text.size()));
    }
    result.MoreRows = !rows.AtEnd();
    if (padded)
        result.Warning = std::to_string(padded) + (padded == 1 ? " row" : " rows") +
                         " had fewer cells than the header and were padded with Nulls (the first on line " +
                         std::to_string(firstPadded) + ")";
    return result;
}

// Calls row(line, lineNo) for each line that is not blank, until it returns false.
template <class F> void ForEachLine(std::string_view text, F&& row)
{
    int64_t lineNo = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == text.npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        ++lineNo;
        pos = end + 1;
        if (line.find_first_not_of(" \t\r") != line.npos && !row(line, lineNo, pos))
            return;
    }
}

TTextLoadResult ReadJsonLines(std::string_view text, const TTextOpenOptions& o, TTableBuilder& b, int64_t maxRows,
                              const std::function<void(int64_t, int64_t)>& progress)
{
    TTextLoadResult result;
    std::vector<TJsonMember> members;
    size_t count = 0;
    // The fields are the keys of all rows in their first-seen order: the first pass finds them
    // (and any bad line) before a value is stored.
    std::vector<std::string> names;
    std::unordered_map<std::string, size_t> field;
    int64_t rows = 0;
    ForEachLine(text, [&](std::string_view line, int64_t lineNo, size_t) {
        if (maxRows >= 0 && rows == maxRows) {
            result.MoreRows = true;
            return false;
        }
        CheckUtf8(line, lineNo);
        ParseJsonObjectLine(line, lineNo, members, count);
        for (size_t i = 0; i < count; ++i)
            if (field.emplace(members[i].Key, names.size()).second)
                names.push_back(members[i].Key);
        ++rows;
        return true;
    });
    if (names.empty() && rows == 0)
        throw EFormatError("The file is empty: it holds no JSON object");
    b.SetFields(names);
    std::vector<int64_t> seen(names.size(), -1);
    std::vector<size_t> memberOf(names.size());
    ForEachLine(text, [&](std::string_view line, int64_t lineNo, size_t pos) {
        if (b.Rows() == rows)
            return false;
        ParseJsonObjectLine(line, lineNo, members, count);
        for (size_t i = 0; i < count; ++i) { // a key given twice: its last value
            const size_t f = field.at(members[i].Key);
            seen[f] = b.Rows();
            memberOf[f] = i;
        }
        for (size_t f = 0; f < names.size(); ++f) {
            if (seen[f] != b.Rows()) {
                b.Null(f);
                continue;
            }
            const TJsonMember& m = members[memberOf[f]];
            switch (m.Kind) {
            case jkNull: b.Null(f); break;
            case jkNumber: b.Number(f, m.Number); break;
            case jkString: b.Cell(f, m.Text, o.TypeJsonStrings); break;
            case jkLiteral: b.Cell(f, m.Text, false); break;
            }
        }
        b.EndRow();
        if (progress && b.Rows() % ProgressRows == 0)
            progress(int64_t(pos), int64_t(text.size()));
        return true;
    });
    return result;
}
} // namespace

TTextLoadResult ReadTextTable(const std::string& fileName, TTextKind kind, const TTextOpenOptions& o, TQvdFile& q,
                              TDatArray& dd, int64_t maxRows, const std::function<void(int64_t, int64_t)>& progress)
{
    TCArray bytes;
    ReadWholeFile(fileName, bytes);
    std::string converted;
    const std::string_view text = Utf8Text(bytes, o.Encoding, converted);
    q.TableName = std::filesystem::path(fileName).stem().string();
    TTableBuilder b(q, dd, o);
    TTextLoadResult result;
    if (kind == tkJsonLines) {
        result = ReadJsonLines(text, o, b, maxRows, progress);
    } else {
        const char delimiter = o.Delimiter ? o.Delimiter
                               : ExtractFileExtLower(fileName) == ".tsv" ? '\t'
                                                                        : SniffDelimiter(text);
        result = ReadDelimited(text, delimiter, o, b, maxRows, progress);
    }
    if (!bytes.empty() && MappedBufferChanged(bytes.data()))
        throw EReader("The file was cut short by another program while it was read");
    b.Finish();
    result.Rows = b.Rows();
    return result;
}

} // namespace lumo
