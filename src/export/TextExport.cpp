// Tab-separated text, XML and SQL INSERT outputs, written as UTF-8 with CR LF line ends.
#include <cctype>

#include "export/ExportWriter.h"
#include "foundation/ByteScan.h"
#include "foundation/MoxErrors.h"
#include "foundation/MoxFileWriter.h"
#include "foundation/moxtools.h"

namespace lumo {

// The extension is compared in lower case, so "A.CSV" and "a.csv" give the same kind. A name with
// no extension, or with one not listed here, falls through to ekQvd instead of failing.
TExportKind ExportKindOf(std::string_view fileName)
{
    const std::string ext = ExtractFileExtLower(CleanFileName(fileName));
    if (ext == ".txt")
        return ekText;
    if (ext == ".xml")
        return ekXml;
    if (ext == ".sql")
        return ekSql;
    if (ext == ".qvx")
        return ekQvx;
    if (ext == ".xls" || ext == ".xlsx")
        return ekSpreadsheet;
    if (ext == ".csv")
        return ekCsv;
    if (ext == ".jsonl" || ext == ".ndjson")
        return ekJsonLines;
    if (ext == ".json")
        return ekJson;
    if (ext == ".sqlite" || ext == ".db")
        return ekSqlite;
    if (ext == ".parquet")
        return ekParquet;
    return ekQvd;
}

// Takes off at most one bracket per end, each end on its own: "[a]" and "[a" both give "a",
// "[[a]]" gives "[a]".
std::string StripBrackets(std::string_view name)
{
    if (!name.empty() && name.front() == '[')
        name.remove_prefix(1);
    // Emptiness is tested again because the name "[" has just become empty, and back() on an empty
    // view is undefined.
    if (!name.empty() && name.back() == ']')
        name.remove_suffix(1);
    return std::string(name);
}

namespace {
// The ranges leave gaps on purpose: 0xD7 and 0xF7, the multiplication and division signs, are not
// letters.
bool IsNameStart(char32_t c)
{
    return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}
// Digits, '-' and '.' may follow the first character of an XML name but not be it, hence the two
// tests.
bool IsNameChar(char32_t c)
{
    return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

} // namespace

// Turns a field name into a legal element name. A name that is legal already comes back without
// its outer brackets and otherwise unchanged; if one character fails, the whole name is rebuilt
// with _xHHHH_ escapes: "Net Sales" gives "Net_x0020_Sales", "1st" gives "_x0031_st".
std::string XmlElementName(std::string_view fieldName)
{
    const std::string cleaned = StripBrackets(fieldName);
    const std::u32string cps = Utf8ToUtf32(cleaned);
    // A colon would make a namespace prefix nobody declared: it is not kept either.
    auto allowed = [&](size_t i) { return cps[i] != ':' && (i == 0 ? IsNameStart(cps[i]) : IsNameChar(cps[i])); };
    // An empty name starts out invalid, so it reaches the substitute name at the end.
    bool valid = !cps.empty();
    for (size_t i = 0; valid && i < cps.size(); ++i)
        valid = allowed(i);
    if (valid)
        return cleaned;
    std::string out;
    // The longest escape, "_x" with eight hex digits and "_", takes 11 characters and the
    // terminator.
    char buf[16];
    for (size_t i = 0; i < cps.size(); ++i) {
        // For example "a_x b" becomes "a_x005F_x_x0020_b".
        const char32_t c = cps[i];
        // In an encoded name a literal "_x" would read as an escape: its underscore is encoded too.
        const bool literalEscape = c == '_' && i + 1 < cps.size() && cps[i + 1] == 'x';
        if (literalEscape || !allowed(i)) {
            std::snprintf(buf, sizeof buf, c > 0xFFFF ? "_x%08X_" : "_x%04X_", unsigned(c));
            out += buf;
        } else {
            out += Utf32ToUtf8(std::u32string_view(&c, 1));
        }
    }
    if (out.empty())
        out = "_x005F_"; // an element needs a name: the empty name becomes an encoded underscore
    return out;
}

// Leaves a name bare if it is letters, digits and underscores with no leading digit; others, the
// empty name included, are quoted. The casts to unsigned char matter: UTF-8 bytes can be negative
// as char, which isalpha and isalnum do not accept.
std::string SqlIdentifier(std::string_view name)
{
    bool plain = !name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_');
    for (char c : name)
        plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    return plain ? std::string(name) : QuoteSqlIdentifier(name);
}

// An inner quote is doubled so that it cannot end the identifier: a"b becomes "a""b".
std::string QuoteSqlIdentifier(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

namespace {
// One writer for three formats that differ in the strings framing a row and in FormatCell. A row
// is either assembled by WriteRow or put together by the caller from RowStart, FormatCell,
// CellSeparator and RowEnd and handed to WriteFormatted. WriteHeader has to come first for XML and
// SQL: it fills the tags and the SQL row start.
class TextExport final : public TExportWriter {
public:
    TextExport(TExportKind kind, const std::string& fileName, const std::string& tableName)
        : FKind(kind), FWriter(fileName, false, ftUTF8), FTableName(tableName)
    {
        if (kind == ekText) {
            FWriter.SetQuote("\"");
            FWriter.SetDelimiter("\t");
            // A copy, so it is taken after SetDelimiter; a later change of delimiter would not
            // reach it.
            FSeparator = FWriter.BDelimiter();
            FRowEnd = FWriter.BNewLine();
        } else if (kind == ekXml) {
            FWriter.WriteText("<TableTag>");
            FWriter.WriteNewLine();
            FRowStart = "<Row>";
            FRowEnd = "</Row>" + FWriter.BNewLine();
        } else {
            // The row end closes the parenthesis that the row start built in WriteHeader leaves
            // open.
            FSeparator = ",";
            FRowEnd = ");" + FWriter.BNewLine();
        }
    }

    void WriteHeader(const std::vector<std::string>& names) override
    {
        // The names go out as an ordinary row, quoted like values and with their brackets kept.
        if (FKind == ekText) {
            std::vector<std::string_view> views(names.begin(), names.end());
            WriteRow(views);
            return;
        }
        for (const std::string& n : names) {
            const std::string tag = XmlElementName(n);
            FTags.push_back(TTag{"<" + tag + ">", "</" + tag + ">", "<" + tag + "/>"});
            // XmlElementName strips brackets itself, SqlIdentifier does not.
            FColumns.push_back(SqlIdentifier(StripBrackets(n)));
        }
        if (FKind != ekSql)
            return;
        // Each row is a complete statement. For table T with fields a and [b c] the start reads:
        // Insert into T (a,"b c") Values ( with line breaks between the parts.
        FRowStart = "Insert into " + SqlIdentifier(FTableName) + "\r\n (";
        for (size_t i = 0; i < FColumns.size(); ++i)
            FRowStart += (i ? "," : "") + FColumns[i];
        FRowStart += ")\r\n Values \r\n (";
    }

    void WriteRow(const std::vector<std::string_view>& cells) override
    {
        FLine.assign(RowStart());
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i)
                FLine.append(CellSeparator());
            FormatCell(i, cells[i], FLine);
        }
        FLine.append(RowEnd());
        FWriter.WriteBytes(FLine);
    }

    bool CanFormatRows() const override { return true; }
    void WriteFormatted(std::string_view bytes) override { FWriter.WriteBytes(bytes); }
    // Views into members: fetch them after WriteHeader, which rewrites FRowStart for SQL.
    std::string_view RowStart() const override { return FRowStart; }
    std::string_view CellSeparator() const override { return FSeparator; }
    std::string_view RowEnd() const override { return FRowEnd; }

    void FormatCell(size_t column, std::string_view text, std::string& out) const override
    {
        switch (FKind) {
        case ekText:
            // Every value quoted, an inner quote doubled: Qlik's loader (msq) and CSV readers then
            // read tabs, line breaks, quotes and leading spaces back as they were.
            out += FWriter.BQuote();
            if (text.find('"') == std::string_view::npos) {
                FWriter.AppendEncoded(out, text);
            } else {
                std::string doubled;
                // Quotes are doubled before encoding, in a temporary that texts without quotes do
                // without.
                AppendEscapedBytes<'"'>(doubled, text, [](char) { return "\"\""; });
                FWriter.AppendEncoded(out, doubled);
            }
            out += FWriter.BQuote();
            break;
        case ekXml:
            // A cell beyond the header's fields has no element to go into and is dropped.
            if (column >= FTags.size())
                break;
            if (text.empty()) {
                out.append(FTags[column].Empty);
            } else {
                out.append(FTags[column].Open);
                AppendEscaped(out, text);
                out.append(FTags[column].Close);
            }
            break;
        default: // SQL
            // Empty text becomes Null, so the two look the same in the output. Other values are
            // written as quoted text, numbers too: 12 gives '12'.
            if (text.empty()) {
                out += "Null";
            } else {
                out += '\'';
                AppendSqlText(out, text);
                out += '\'';
            }
        }
    }

    void Close() override
    {
        // The root element was opened in the constructor; its end tag must be written before the
        // writer closes.
        if (FKind == ekXml) {
            FWriter.WriteText("</TableTag>");
            FWriter.WriteNewLine();
        }
        FWriter.Close();
    }

private:
    // The five XML characters; runs without any are copied whole.
    static void AppendEscaped(std::string& out, std::string_view s)
    {
        // One pass over the source, so the '&' of an inserted entity is not escaped again: a<b&c
        // gives a&lt;b&amp;c.
        AppendEscapedBytes<'&', '<', '>', '\'', '"'>(out, s, [](char c) {
            return c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '\'' ? "&apos;" : "&quot;";
        });
    }

    // Inner quotes doubled.
    static void AppendSqlText(std::string& out, std::string_view s)
    {
        AppendEscapedBytes<'\''>(out, s, [](char) { return "''"; });
    }

    TExportKind FKind;
    TMoxFileWriter FWriter;
    std::string FTableName;
    struct TTag {
        std::string Open, Close, Empty;
    };
    std::vector<TTag> FTags; // one element per field
    std::vector<std::string> FColumns;
    // Kept between rows so that its storage is reused.
    std::string FLine;
    std::string FRowStart, FSeparator, FRowEnd; // the framing of a row's cells
};
} // namespace

std::unique_ptr<TExportWriter> CreateTextExport(TExportKind kind, const std::string& fileName,
                                                const std::string& tableName)
{
    // Checked before the constructor opens anything, since there and in FormatCell a kind other
    // than text or XML is handled as SQL.
    if (kind != ekText && kind != ekXml && kind != ekSql)
        throw ELumo("Not a text output kind");
    return std::make_unique<TextExport>(kind, fileName, tableName);
}

} // namespace lumo
