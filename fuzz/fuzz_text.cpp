// Feeds arbitrary bytes to the text table reader, as delimited text (delimiter found, then each
// given, some with a date form) and as JSON lines; and to a date form as its pattern and text.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "foundation/MoxErrors.h"
#include "model/DatArray.h"
#include "model/TextTable.h"
#include "qvd/ColumnStore.h"

namespace {
void ReadAs(const std::string& path, lumo::TTextKind kind, char delimiter, size_t size)
{
    try {
        lumo::TColumnStore q;
        lumo::TDatArray dd;
        lumo::TTextOpenOptions o;
        o.Delimiter = delimiter;
        o.PadShortRows = delimiter == ';';
        o.DateFormat = delimiter == ',' ? "D.M.YYYY" : delimiter == '|' ? "YYYYMMDD" : delimiter == '\t' ? "MM/DD/YY" : "";
        const lumo::TTextLoadResult r = lumo::ReadTextTable(path, kind, o, q, dd, -1);
        // Every row and every field takes at least one byte of the file.
        if (r.Rows > int64_t(size) + 1 || q.NumberOfFields() > int32_t(size) + 1)
            __builtin_trap();
        std::string scratch;
        for (int64_t row = 0; row < dd.RowCount(); ++row)
            for (int32_t c = 0; c < dd.FieldsCount(); ++c)
                (void)dd.GetCellText(row, c, scratch);
        dd.CancelTasks();
    } catch (const lumo::ELumo&) {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string csv = WriteFuzzInput(data, size, ".csv");
    if (csv.empty())
        return 0;
    for (char delimiter : {'\0', ',', ';', '\t', '|'})
        ReadAs(csv, lumo::tkDelimited, delimiter, size);
    ReadAs(csv, lumo::tkJsonLines, 0, size);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const size_t cut = bytes.find('\n');
    try {
        const lumo::TDateForm form(bytes.substr(0, cut));
        double value;
        bool hasTime;
        if (cut != std::string_view::npos)
            (void)form.Parse(bytes.substr(cut + 1), value, hasTime);
    } catch (const lumo::EConvertError&) {
    }
    return 0;
}
