/*
 * Turns a table comparison into display rows that own copies of their cell texts. The key and
 * compared field names are first resolved to column positions in each table, since the two may
 * order their fields differently. Each difference then adds one row, or an A row followed by a B
 * row when it is a change, and the changed cells of such a pair are cross-linked with the other
 * side's value.
 */
#include "model/DiffRows.h"

#include <unordered_map>

namespace lumo {

namespace {

// Display column of each named field in t, -1 where t lacks it.
std::vector<int64_t> ColumnsOf(const TDatArray& t, const std::vector<std::string>& names)
{
    std::unordered_map<std::string, int64_t> at;
    for (int64_t c = t.FieldsCount() - 1; c >= 0; --c)
        at[t.FieldName(c)] = c; // the first of equal names wins, as the comparison takes it
    std::vector<int64_t> out;
    out.reserve(names.size());
    for (const std::string& n : names) {
        const auto it = at.find(n);
        out.push_back(it == at.end() ? -1 : it->second);
    }
    return out;
}

// Gives one entry per wanted column, so cells stay aligned with Columns. A column the table lacks,
// a row outside it and a negative cell ID all become nullopt; the range tests come first so that
// GetCellID is not asked about them.
std::vector<std::optional<std::string>> RowCells(const TDatArray& t, int64_t row, const std::vector<int64_t>& cols)
{
    std::vector<std::optional<std::string>> cells;
    cells.reserve(cols.size());
    for (const int64_t c : cols) {
        if (c < 0 || row < 0 || row >= t.RowCount() || t.GetCellID(row, c) < 0)
            cells.emplace_back();
        else
            cells.emplace_back(t.GetCellValue(row, c));
    }
    return cells;
}

} // namespace

TDiffRows AlignDifferences(const TTableDiff& d, const TDatArray& a, const TDatArray& b)
{
    TDiffRows out;
    out.Columns = d.Keys;
    out.Columns.insert(out.Columns.end(), d.Compared.begin(), d.Compared.end());
    const std::vector<int64_t> colsA = ColumnsOf(a, out.Columns), colsB = ColumnsOf(b, out.Columns);
    std::unordered_map<std::string, size_t> columnOf;
    // emplace keeps the first position if a name occurs twice among the keys and compared fields.
    for (size_t c = 0; c < out.Columns.size(); ++c)
        columnOf.emplace(out.Columns[c], c);
    const size_t n = out.Columns.size();
    for (size_t i = 0; i < d.Differences.size(); ++i) {
        const TRowDifference& diff = d.Differences[i];
        // Recorded before the difference adds its rows: a change, a row only in A and another
        // change give 0, 2, 3.
        out.FirstRowOf.push_back(int64_t(out.Rows.size()));
        auto add = [&](bool sideB) -> TDiffRow& {
            TDiffRow& r = out.Rows.emplace_back();
            r.Kind = diff.Kind;
            r.SideB = sideB;
            r.Row = sideB ? diff.RowB : diff.RowA;
            r.Difference = int64_t(i);
            r.Cells = sideB ? RowCells(b, r.Row, colsB) : RowCells(a, r.Row, colsA);
            r.Changed.assign(n, false);
            r.Other.assign(n, std::nullopt);
            r.Note.assign(n, std::string());
            return r;
        };
        if (diff.Kind != dkOnlyInB)
            add(false);
        if (diff.Kind != dkOnlyInA)
            add(true);
        if (diff.Kind != dkChanged)
            continue;
        // Taken only once both rows exist, because adding a row may move the others and leave a
        // reference dangling. A changed difference passes both tests above, so its pair is the
        // last two rows.
        TDiffRow& rowA = out.Rows[out.Rows.size() - 2];
        TDiffRow& rowB = out.Rows.back();
        for (const TDiffCell& cell : diff.Cells) {
            const auto it = columnOf.find(cell.Field);
            if (it == columnOf.end())
                continue;
            rowA.Changed[it->second] = rowB.Changed[it->second] = true;
            // The values cross over: A's row carries B's value and B's row carries A's.
            rowA.Other[it->second] = cell.B;
            rowB.Other[it->second] = cell.A;
            // Without a number on both sides the note stays empty.
            if (cell.NumberA && cell.NumberB)
                rowA.Note[it->second] = rowB.Note[it->second] = "the same text, numbers " + ExactNumberText(*cell.NumberA) +
                                                                " in A and " + ExactNumberText(*cell.NumberB) + " in B";
        }
    }
    return out;
}

} // namespace lumo
