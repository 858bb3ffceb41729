// CSV as RFC 4180 has it: UTF-8 without a byte-order mark, CR LF after every record, a header
// record of field names, and a field quoted only when it holds the delimiter, a quote or a line
// break (its quotes doubled). Null and the empty text are both the empty field.
#include "export/ExportWriter.h"
#include "foundation/ByteScan.h"
#include "foundation/MoxErrors.h"
#include "foundation/MoxFileWriter.h"

namespace lumo {

namespace {
class CsvExport final : public TExportWriter {
public:
    CsvExport(const std::string& fileName, char delimiter)
        : FWriter(fileName, false, ftUTF8), FSeparator(1, delimiter), FDelimiter(delimiter)
    {
    }

    void WriteHeader(const std::vector<std::string>& names) override
    {
        WriteRow(std::vector<std::string_view>(names.begin(), names.end()));
    }

    void WriteRow(const std::vector<std::string_view>& cells) override
    {
        FLine.clear();
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i)
                FLine += FDelimiter;
            FormatCell(i, cells[i], FLine);
        }
        FLine += "\r\n";
        FWriter.WriteBytes(FLine);
    }

    bool CanFormatRows() const override { return true; }
    void WriteFormatted(std::string_view bytes) override { FWriter.WriteBytes(bytes); }
    std::string_view CellSeparator() const override { return FSeparator; }
    std::string_view RowEnd() const override { return "\r\n"; }

    void FormatCell(size_t, std::string_view text, std::string& out) const override
    {
        if (FindFirstOfBytes<'"', '\r', '\n'>(text) == text.size() && text.find(FDelimiter) == text.npos) {
            out.append(text);
            return;
        }
        out += '"';
        AppendEscapedBytes<'"'>(out, text, [](char) { return "\"\""; });
        out += '"';
    }

    void Close() override { FWriter.Close(); }

private:
    TMoxFileWriter FWriter;
    std::string FSeparator;
    char FDelimiter;
    std::string FLine;
};
} // namespace

std::unique_ptr<TExportWriter> CreateCsvExport(const std::string& fileName, char delimiter)
{
    if (delimiter != ',' && delimiter != ';' && delimiter != '\t' && delimiter != '|')
        throw ELumo("A CSV delimiter is one of , ; | or a tab");
    return std::make_unique<CsvExport>(fileName, delimiter);
}

} // namespace lumo
