// JSON lines (one object per row, keys the field names in order) and a JSON array of the same
// objects. Numbers, duals included, are JSON numbers of their value; dates and timestamps ISO
// texts; other cells their display text; Null is null.
#include <charconv>
#include <cmath>

#include "export/ExportWriter.h"
#include "foundation/MoxFileWriter.h"
#include "foundation/MoxUtf8.h"

namespace lumo {

namespace {
class JsonExport final : public TExportWriter {
public:
    JsonExport(const std::string& fileName, bool array) : FWriter(fileName, false, ftUTF8), FArray(array)
    {
        FRowEnd = array ? "},\n" : "}\n";
        if (array)
            FWriter.WriteBytes("[\n");
    }

    void WriteHeader(const std::vector<std::string>& names) override
    {
        for (size_t i = 0; i < names.size(); ++i) {
            std::string key = i ? "," : "";
            AppendJsonString(key, names[i]);
            FKeys.push_back(key + ":");
        }
    }

    // Untyped rows (the cells' texts) are written as strings, Null and empty alike as "".
    void WriteRow(const std::vector<std::string_view>& cells) override
    {
        std::string line = "{";
        for (size_t i = 0; i < cells.size(); ++i)
            FormatCell(i, cells[i], line);
        line += FRowEnd;
        WriteFormatted(line);
    }

    bool CanFormatRows() const override { return true; }
    bool TypedCells() const override { return true; }
    std::string_view RowStart() const override { return "{"; }
    std::string_view RowEnd() const override { return FRowEnd; }

    void FormatCell(size_t column, std::string_view text, std::string& out) const override
    {
        TTypedCell cell;
        cell.Kind = TTypedCell::tcText;
        cell.Text = text;
        FormatTypedCell(column, cell, out);
    }

    void FormatTypedCell(size_t column, const TTypedCell& cell, std::string& out) const override
    {
        if (column < FKeys.size())
            out += FKeys[column];
        char buf[32];
        switch (cell.Kind) {
        case TTypedCell::tcNull: out += "null"; break;
        case TTypedCell::tcInteger: out.append(buf, std::to_chars(buf, buf + sizeof buf, cell.Integer).ptr); break;
        case TTypedCell::tcDouble:
            if (std::isfinite(cell.Number)) {
                const char* end = std::to_chars(buf, buf + sizeof buf, cell.Number).ptr;
                out.append(buf, size_t(end - buf));
                if (std::string_view(buf, size_t(end - buf)).find_first_of(".e") == std::string_view::npos)
                    out += ".0"; // a whole double stays a double for readers that type by the text
            } else
                AppendJsonString(out, cell.Text); // JSON has no infinities or NaN
            break;
        case TTypedCell::tcDate:
            out += '"';
            AppendIsoDate(out, cell.Integer);
            out += '"';
            break;
        case TTypedCell::tcTimestamp:
            out += '"';
            AppendIsoTimestamp(out, cell.Integer);
            out += '"';
            break;
        default: AppendJsonString(out, cell.Text);
        }
    }

    // In an array every row ends in "},\n": the last row's comma is held back until the next
    // bytes come, and dropped at the end.
    void WriteFormatted(std::string_view bytes) override
    {
        if (!FArray || bytes.empty()) {
            FWriter.WriteBytes(bytes);
            return;
        }
        if (FHeldComma)
            FWriter.WriteBytes(",\n");
        FWriter.WriteBytes(bytes.substr(0, bytes.size() - 2));
        FHeldComma = true;
    }

    void Close() override
    {
        if (FArray)
            FWriter.WriteBytes(FHeldComma ? "\n]\n" : "]\n");
        FWriter.Close();
    }

private:
    TMoxFileWriter FWriter;
    bool FArray;
    bool FHeldComma = false;
    std::string FRowEnd;
    std::vector<std::string> FKeys; // `"name":`, with the comma before every key but the first
};
} // namespace

void AppendJsonString(std::string& out, std::string_view text)
{
    bool plain = true;
    for (unsigned char c : text)
        plain = plain && c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
    out += '"';
    if (plain) {
        out.append(text);
        out += '"';
        return;
    }
    std::string sanitized;
    if (!IsValidUtf8(text)) {
        sanitized = SanitizeUtf8(text);
        text = sanitized;
    }
    static const char hex[] = "0123456789abcdef";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

std::unique_ptr<TExportWriter> CreateJsonExport(const std::string& fileName, bool array)
{
    return std::make_unique<JsonExport>(fileName, array);
}

} // namespace lumo
