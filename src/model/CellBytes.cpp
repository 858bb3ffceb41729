#include "model/CellBytes.h"

#include <algorithm>


namespace lumo {

namespace {
// A column is formatted value by value when its cells outnumber its values this many times;
// below that most values are met once or twice and the work would only be moved, not saved.
constexpr int64_t RepeatsWorthCaching = 8;
// Formatted values of one column above this size are not kept (the offsets are 32-bit).
constexpr size_t MaxCachedBytes = size_t(64) << 20;
} // namespace

TCellBytes::TCellBytes(const TDatArray& dd, TFormatCell format, int64_t rows)
    : TCellBytes(
          dd,
          [format = std::move(format)](size_t c, uint32_t, std::string_view text, std::string& out) {
              format(c, text, out);
          },
          rows)
{
}

TCellBytes::TCellBytes(const TDatArray& dd, TFormatValue format, int64_t rows)
    : FDD(dd), FRows(dd), FFormat(std::move(format)), FColumns(dd.OutputFields().size())
{
    // A few rows of a large table (head -n 10) would pay for formatting whole dictionaries.
    const int64_t written = rows < 0 ? dd.OutputRowCount() : std::min(rows, dd.OutputRowCount());
    for (size_t c = 0; c < FColumns.size(); ++c)
        Prepare(c, written);
}

void TCellBytes::Prepare(size_t col, int64_t rows)
{
    const TMoxBinaryTree& values = *FDD.OutputFields()[col]->Values;
    const int64_t count = values.Count();
    if (count * RepeatsWorthCaching > rows)
        return;
    TColumn& c = FColumns[col];
    c.Offsets.reserve(size_t(count) + 2);
    c.Offsets.push_back(0);
    std::string scratch;
    for (int32_t s = 0; s <= count; ++s) {
        FFormat(col, s < count ? uint32_t(s) : NullSymbol, s < count ? values.StrView(s, scratch) : std::string_view(),
                c.Bytes);
        if (c.Bytes.size() > MaxCachedBytes) {
            c = TColumn();
            return;
        }
        c.Offsets.push_back(uint32_t(c.Bytes.size()));
    }
}

void TCellBytes::AppendRow(int64_t row, std::string_view separator, std::string& out, TCursor& cursor) const
{
    cursor.Record.resize(FColumns.size());
    FRows.Read(row, cursor.Record.data());
    const TDataRecord& rec = cursor.Record;
    for (size_t c = 0; c < FColumns.size(); ++c) {
        if (c)
            out.append(separator);
        const TColumn& col = FColumns[c];
        if (!col.Offsets.empty()) {
            const size_t nullEntry = col.Offsets.size() - 2;
            const size_t s = rec[c] < nullEntry ? rec[c] : nullEntry; // Null and unknown symbols alike
            out.append(col.Bytes.data() + col.Offsets[s], col.Offsets[s + 1] - col.Offsets[s]);
        } else {
            const uint32_t s = rec[c] < uint32_t(FDD.OutputFields()[c]->Values->Count()) ? rec[c] : NullSymbol;
            FFormat(c, s, FDD.GetCellTextD(rec, int32_t(c), cursor.Scratch), out);
        }
    }
}

} // namespace lumo
