// Search over the table: values are marked in their dictionaries, then cells are found by
// reading their marks in walk order (row by row, display columns left to right).
#include <algorithm>
#include <atomic>

#include "foundation/OrderedChunks.h"
#include "model/DatArray.h"
#include "model/ValueSearch.h"

namespace lumo {

void TDatArray::MarkCells(int64_t top, int64_t left, int64_t bottom, int64_t right,
                          const std::vector<uint32_t>* viewRows)
{
    if (viewRows)
        bottom = std::min<int64_t>(bottom, int64_t(viewRows->size()) - 1);
    for (int64_t c = std::max<int64_t>(left, 0); c <= right && c < int64_t(FP.size()); ++c) {
        TMoxBinaryTree& values = *FP[size_t(c)]->Values;
        if (values.Count() == 0)
            continue;
        for (int64_t r = top; r <= bottom; ++r)
            if (const int32_t s = GetCellID(viewRows ? int64_t((*viewRows)[size_t(r)]) : r, c); s >= 0)
                values.SetSelected(s, true);
    }
    FMarked = true;
}

bool TDatArray::MarkMatches(int64_t col, const TSearchPattern& p)
{
    if (col < 0 || col >= int64_t(FP.size()))
        return false;
    TMoxBinaryTree& dict = *FP[size_t(col)]->Values;
    if (p.CaseSensitive && !p.Wildcards && dict.TreeNeedsRebilding())
        dict.RebuildTree(); // the exact search looks the text up; edits may have added values
    // Every character a number or date may be shown with, in any locale setting in force.
    std::string numberChars = "0123456789+-.,:/ eEINFAinfa";
    if (FStore) {
        const TFormatSettings& fs = FStore->FormatSettings;
        numberChars += fs.DecimalSeparator + fs.ThousandSeparator + fs.TimeSeparator + fs.DateSeparator;
    }
    const bool found = MarkMatchingValues(dict, p, numberChars);
    if (found)
        FMarked = true;
    return found;
}

namespace {
// Rows scanned per step of the walk; steps after the first are shared between two threads.
constexpr int64_t WalkBlock = 1 << 16;
} // namespace

bool TDatArray::FindMarked(int64_t& row, int64_t& col, int64_t fromCol, int64_t toCol,
                           const std::vector<uint32_t>* viewRows) const
{
    const int64_t rowCount = viewRows ? int64_t(viewRows->size()) : FRowCount;
    toCol = std::min<int64_t>(toCol, int64_t(FP.size()) - 1);
    fromCol = std::max<int64_t>(fromCol, 0);
    if (ReadingData || row < 0 || fromCol > toCol)
        return false;
    // Only columns whose dictionary holds a mark can hold a marked cell.
    std::vector<int64_t> cols;
    for (int64_t c = fromCol; c <= toCol; ++c)
        if (FP[size_t(c)]->Values->HasMarks())
            cols.push_back(c);
    if (cols.empty())
        return false;
    auto marked = [&](int64_t r, int64_t c) {
        const TQvdField& f = *FP[size_t(c)];
        const int32_t s = SymbolOfField(viewRows ? int64_t((*viewRows)[size_t(r)]) : r, f.ID, f);
        return s >= 0 && f.Values->Selected(s);
    };
    // The rest of the first row, from the given column on.
    for (int64_t c : cols)
        if (c >= col && row < rowCount && marked(row, c)) {
            col = c;
            return true;
        }
    // Then whole rows: the first marked cell of a block of rows, two blocks at a time.
    auto firstIn = [&](int64_t from, int64_t to, int64_t& foundRow, int64_t& foundCol) {
        for (int64_t r = from; r < to; ++r)
            for (int64_t c : cols)
                if (marked(r, c)) {
                    foundRow = r;
                    foundCol = c;
                    return true;
                }
        return false;
    };
    int64_t r = row + 1;
    if (r < rowCount) {
        const int64_t to = std::min(rowCount, r + WalkBlock);
        if (firstIn(r, to, row, col))
            return true;
        r = to;
    }
    while (r < rowCount) {
        const int64_t mid = std::min(rowCount, r + WalkBlock * 8), end = std::min(rowCount, mid + WalkBlock * 8);
        int64_t foundRow[2] = {-1, -1}, foundCol[2] = {-1, -1};
        bool found[2] = {false, false};
        const int64_t parts[3] = {r, mid, end};
        RunOnThreads(
            mid < end ? 2 : 1, [&](int64_t k) { found[k] = firstIn(parts[k], parts[k + 1], foundRow[k], foundCol[k]); },
            2);
        for (int k = 0; k < 2; ++k)
            if (found[k]) {
                row = foundRow[k];
                col = foundCol[k];
                return true;
            }
        r = end;
    }
    return false;
}

} // namespace lumo
