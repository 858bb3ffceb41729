#include "model/DiffMerge.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "foundation/OrderedChunks.h"
#include "model/FieldValues.h"

namespace lumo {

namespace {
// The key's number of rows of one side, a row or a block at a time.
class TKeyNumbers {
public:
    TKeyNumbers(const TDatArray& dd, int32_t col)
        : FValues(*dd.FP[size_t(col)]), FReader(dd, TFP{dd.FP[size_t(col)]}, nullptr)
    {
    }
    // False for a row without a number (Null, a text, NaN). Read from the file where it may be
    // (the merge's parts find their starts by a search over rows not read yet).
    bool At(int64_t row, double& v) const
    {
        uint32_t s;
        std::vector<uint8_t> record;
        if (FReader.ReadRecordsAsRead(row, 1, record))
            FReader.ReadColumnOf(record.data(), 1, 0, &s);
        else
            FReader.Read(row, &s);
        return Number(s, v);
    }
    // The key's symbols of rows [from, from + n) into out, records read through `records`.
    void Block(int64_t from, int64_t n, std::vector<uint8_t>& records, uint32_t* out) const
    {
        if (FReader.ReadRecordsAsRead(from, n, records))
            FReader.ReadColumnOf(records.data(), n, 0, out);
        else
            FReader.ReadBlock(from, n, out);
    }
    int64_t BlockRows() const { return FReader.BlockRows(); }
    bool Number(uint32_t s, double& v) const
    {
        return s != NullSymbol && FValues.Number(int32_t(s), v) && !std::isnan(v);
    }
    // The numbers of n symbols into out, each above the one before, from `last` on (left at the
    // last number read); false at the first that is no number or not above.
    bool Rise(const uint32_t* symbols, int64_t n, double* out, double& last) const
    {
        double before = last; // in a register: out[] might be `last` to the compiler
        for (int64_t j = 0; j < n; ++j) {
            const uint32_t s = symbols[j];
            double v; // never passed out of line, so kept in a register
            if (!FValues.InPlaceNumber(int32_t(s), v)) {
                double w;
                if (!Number(s, w)) {
                    last = before;
                    return false;
                }
                v = w;
            }
            if (!(v > before)) { // a NaN is never above
                last = before;
                return false;
            }
            out[j] = before = v;
        }
        last = before;
        return true;
    }

private:
    TFieldValues FValues;
    TDatArray::TRowSymbols FReader;
};

// Rows of a side read a block at a time, with the place in the block. A column is read from
// the packed records when first asked for (a comparison of a few fields reads only those),
// where they are read in place; else the block's every column at once. Each block's key
// numbers are checked to rise, from the cursor's first row on, as it is read.
class TRowCursor {
public:
    TRowCursor(const TDatArray& dd, int64_t from, int64_t to, const TKeyNumbers& keys, int32_t keyCol)
        : FReader(dd), FWidth(size_t(dd.FieldsCount())), FRow(from), FTo(to), FKeys(keys), FKeyCol(keyCol)
    {
        FBlockRows = FReader.BlockRows();
    }
    // A key read so far is no number or not above the one before.
    bool Fell() const { return FFell; }
    bool AtEnd() const { return FRow >= FTo; }
    int64_t Row() const { return FRow; }
    // Symbol of column col of the current row.
    uint32_t Symbol(int32_t col) { return Column(col)[0]; }
    // Column col from the current row to the end of its block (Left() rows).
    const uint32_t* Column(int32_t col)
    {
        Ensure();
        uint32_t* block = FSymbols.data() + size_t(col) * size_t(FBlockN);
        if (!FRead[size_t(col)]) {
            if (FFromFile)
                FReader.ReadColumnOf(FRecords.data(), FBlockN, size_t(col), block);
            else
                FReader.ReadColumn(FBlockFrom, FBlockN, size_t(col), block);
            FRead[size_t(col)] = 1;
        }
        return block + size_t(FRow - FBlockFrom);
    }
    // The key's numbers from the current row to the end of its block, as checked.
    const double* KeyNumbers()
    {
        Ensure();
        return FKeyNumbers.data() + size_t(FRow - FBlockFrom);
    }
    int64_t Left()
    {
        Ensure();
        return FBlockFrom + FBlockN - FRow;
    }
    void Skip(int64_t n) { FRow += n; }

private:
    void Ensure()
    {
        if (FRow < FBlockFrom + FBlockN || FRow >= FTo)
            return; // the block holds the row, or there is none to read
        FBlockFrom = FRow;
        FBlockN = std::min(FBlockRows, FTo - FRow);
        FSymbols.resize(FWidth * size_t(FBlockN));
        const bool inPlace = FReader.PackedRecords(FBlockFrom, FBlockN) != nullptr;
        // The block's records read from the file where they are its bytes: a read costs less
        // than the faults of mapping their pages (more so on a machine where those are slow).
        FFromFile = false;
        if (inPlace && FFileReadable) {
            FFromFile = FReader.ReadRecordsAsRead(FBlockFrom, FBlockN, FRecords);
            // Once refused (moved by an edit, not mapped, a cut), the table's own from then on.
            FFileReadable = FFromFile;
        }
        FRead.assign(FWidth, inPlace ? 0 : 1);
        if (!inPlace)
            FReader.ReadBlock(FBlockFrom, FBlockN, FSymbols.data());
        const uint32_t* keys = Column(FKeyCol);
        FKeyNumbers.resize(size_t(FBlockN));
        FFell = FFell || !FKeys.Rise(keys, FBlockN, FKeyNumbers.data(), FLast);
    }
    TDatArray::TRowSymbols FReader;
    size_t FWidth;
    int64_t FRow, FTo, FBlockRows = 1, FBlockFrom = 0, FBlockN = 0;
    std::vector<uint8_t> FRecords; // the block's records as read from the file
    bool FFromFile = false, FFileReadable = true;
    std::vector<uint32_t> FSymbols;
    std::vector<uint8_t> FRead; // the block's columns read so far
    std::vector<double> FKeyNumbers;
    const TKeyNumbers& FKeys;
    int32_t FKeyCol;
    double FLast = -HUGE_VAL;
    bool FFell = false;
};

// marks[j] set where a[j] and b[j] differ, for j < n; whether any do. Sixteen at a time: the
// compiler turns each sixteen into a few vector steps.
bool MarkUnequal(const uint32_t* __restrict a, const uint32_t* __restrict b, int64_t n, uint8_t* __restrict marks)
{
    uint8_t any = 0;
    int64_t j = 0;
    for (; j + 16 <= n; j += 16)
        for (int k = 0; k < 16; ++k) {
            const uint8_t d = a[j + k] != b[j + k];
            marks[j + k] |= d;
            any |= d;
        }
    for (; j < n; ++j) {
        const uint8_t d = a[j] != b[j];
        marks[j] |= d;
        any |= d;
    }
    return any != 0;
}

} // namespace

bool KeyNumbersRise(const TDatArray& dd, int32_t col, int64_t rows)
{
    if (col < 0 || col >= dd.FieldsCount() || !TFieldValues::HasSymbols(*dd.FP[size_t(col)]))
        return false;
    const TKeyNumbers keys(dd, col);
    rows = std::min(rows, dd.RowCount());
    const int64_t block = keys.BlockRows();
    std::vector<uint32_t> symbols(size_t(std::max<int64_t>(std::min(block, rows), 0)));
    std::vector<double> numbers(symbols.size());
    std::vector<uint8_t> records;
    double last = -HUGE_VAL;
    for (int64_t r = 0; r < rows; r += block) {
        const int64_t n = std::min(block, rows - r);
        keys.Block(r, n, records, symbols.data());
        if (!keys.Rise(symbols.data(), n, numbers.data(), last))
            return false;
    }
    return true;
}

bool MergeRowsByKey(const TDatArray& a, const TDatArray& b, const std::vector<TFieldMap>& maps, size_t keyAt,
                    bool asRows, size_t parts,
                    const std::function<void(size_t part, TDiffKind kind, int64_t rowA, int64_t rowB)>& found,
                    const std::function<void()>& cancel)
{
    const TFieldMap& key = maps[keyAt];
    const TKeyNumbers keysA(a, key.colA), keysB(b, key.colB);
    const int64_t rowsA = a.RowCount(), rowsB = b.RowCount();
    parts = std::max<size_t>(parts, 1);
    // The side of more rows cut evenly (a stretch where one side holds many more rows than the
    // other would otherwise fall to one core); each part of the other starts at its first key not
    // below that part's first.
    std::vector<int64_t> startA(parts + 1), startB(parts + 1);
    const bool byA = rowsA >= rowsB;
    std::vector<int64_t>&even = byA ? startA : startB, &searched = byA ? startB : startA;
    const TKeyNumbers &evenKeys = byA ? keysA : keysB, &searchedKeys = byA ? keysB : keysA;
    const int64_t evenRows = byA ? rowsA : rowsB, searchedRows = byA ? rowsB : rowsA;
    for (size_t p = 0; p <= parts; ++p)
        even[p] = evenRows / int64_t(parts) * int64_t(p) + std::min<int64_t>(evenRows % int64_t(parts), int64_t(p));
    searched[0] = 0;
    searched[parts] = searchedRows;
    for (size_t p = 1; p < parts; ++p) {
        double k = 0;
        if (even[p] >= evenRows || !evenKeys.At(even[p], k)) {
            searched[p] = searchedRows;
            continue;
        }
        int64_t lo = 0, hi = searchedRows; // the first row whose key is not below k
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            double v = 0;
            searchedKeys.At(mid, v);
            if (v < k)
                lo = mid + 1;
            else
                hi = mid;
        }
        searched[p] = lo;
    }
    // The parts found must follow each other for every row to be checked once (a side that
    // falls may place them anywhere).
    for (size_t p = 1; p <= parts; ++p)
        if (searched[p] < searched[p - 1])
            return false;
    std::atomic<bool> fell{false};
    // Where A's equal values were left apart (m.apart), ids that differ may still be one value:
    // the values tell.
    std::vector<std::unique_ptr<TApartValues>> apart(maps.size());
    for (size_t i = 0; i < maps.size(); ++i)
        if (maps[i].apart)
            apart[i] = std::make_unique<TApartValues>(*a.FP[size_t(maps[i].colA)], *b.FP[size_t(maps[i].colB)]);
    RunOnThreads(int64_t(parts), [&](int64_t part) {
        const size_t p = size_t(part);
        TRowCursor ca(a, startA[p], startA[p + 1], keysA, key.colA), cb(b, startB[p], startB[p + 1], keysB, key.colB);
        std::string scratchA, scratchB;
        auto same = [&](size_t i) {
            const TFieldMap& m = maps[i];
            const uint32_t sa = ca.Symbol(m.colA), sb = cb.Symbol(m.colB);
            if (m.IdA(sa) == m.IdB(sb))
                return true;
            return apart[i] && apart[i]->Same(sa, sb, scratchA, scratchB);
        };
        // Rows of one key that differ: changed, or as rows of a multiset, a row of each side.
        auto changed = [&](int64_t rowA, int64_t rowB) {
            if (!asRows) {
                found(p, dkChanged, rowA, rowB);
                return;
            }
            found(p, dkOnlyInA, rowA, -1);
            found(p, dkOnlyInB, -1, rowB);
        };
        std::vector<uint32_t> idsA, idsB;
        std::vector<uint8_t> differs, unequal;
        while (!ca.AtEnd() && !cb.AtEnd()) {
            cancel();
            // The rows that pair off one after another, their keys' ids equal, compared a
            // column at a time.
            // The run's length found in growing steps: a mismatch costs a few ids, not a block's.
            const int64_t n = std::min(ca.Left(), cb.Left());
            if (ca.Fell() || cb.Fell() || fell.load(std::memory_order_relaxed)) {
                fell = true;
                return;
            }
            int64_t run = 0;
            for (int64_t step = 16; run < n; step = std::min<int64_t>(step * 2, 4096)) {
                const int64_t m = std::min(step, n - run);
                int64_t k = 0;
                if (key.byNumber) {
                    const double *xa = ca.KeyNumbers() + run, *xb = cb.KeyNumbers() + run;
                    while (k < m && xa[k] == xb[k])
                        ++k;
                } else {
                    const uint32_t* ia = key.IdsOf(true, ca.Column(key.colA) + run, size_t(m), idsA);
                    const uint32_t* ib = key.IdsOf(false, cb.Column(key.colB) + run, size_t(m), idsB);
                    while (k < m && ia[k] == ib[k])
                        ++k;
                }
                run += k;
                if (k < m)
                    break;
            }
            if (run > 0) {
                differs.assign(size_t(run), 0);
                for (size_t i = 0; i < maps.size(); ++i) {
                    if (i == keyAt)
                        continue;
                    const TFieldMap& m = maps[i];
                    const uint32_t* sa = ca.Column(m.colA);
                    const uint32_t* sb = cb.Column(m.colB);
                    const uint32_t* ia = m.IdsOf(true, sa, size_t(run), idsA);
                    const uint32_t* ib = m.IdsOf(false, sb, size_t(run), idsB);
                    if (!apart[i]) {
                        MarkUnequal(ia, ib, run, differs.data());
                        continue;
                    }
                    // Ids that differ may still be one value: the values tell.
                    unequal.assign(size_t(run), 0);
                    if (MarkUnequal(ia, ib, run, unequal.data()))
                        for (int64_t j = 0; j < run; ++j)
                            if (unequal[size_t(j)] && !differs[size_t(j)])
                                differs[size_t(j)] = !apart[i]->Same(sa[j], sb[j], scratchA, scratchB);
                }
                for (int64_t j = 0; j < run; ++j)
                    if (differs[size_t(j)])
                        changed(ca.Row() + j, cb.Row() + j);
                ca.Skip(run);
                cb.Skip(run);
                continue;
            }
            if (key.byNumber ? ca.KeyNumbers()[0] == cb.KeyNumbers()[0] : same(keyAt)) { // one value, ids apart
                bool alike = true;
                for (size_t i = 0; i < maps.size() && alike; ++i)
                    alike = i == keyAt || same(i);
                if (!alike)
                    changed(ca.Row(), cb.Row());
                ca.Skip(1);
                cb.Skip(1);
                continue;
            }
            // Keys of two values: the smaller goes first.
            double x = 0, y = 0;
            keysA.Number(ca.Symbol(key.colA), x);
            keysB.Number(cb.Symbol(key.colB), y);
            // Equal numbers here are two keys; so would be numbers that do not compare.
            if (!(y < x)) {
                found(p, dkOnlyInA, ca.Row(), -1);
                ca.Skip(1);
            }
            if (!(x < y)) {
                found(p, dkOnlyInB, -1, cb.Row());
                cb.Skip(1);
            }
        }
        // The rows left of one side, their keys checked as they are read.
        for (TRowCursor* c : {&ca, &cb}) {
            while (!c->AtEnd()) {
                cancel();
                const int64_t n = c->Left();
                if (c->Fell()) {
                    fell = true;
                    return;
                }
                for (int64_t j = 0; j < n; ++j)
                    c == &ca ? found(p, dkOnlyInA, ca.Row() + j, -1) : found(p, dkOnlyInB, -1, cb.Row() + j);
                c->Skip(n);
            }
        }
    }, AllCores());
    if (fell)
        return false;
    // Each part checked its own rows; its first row against the row before is left.
    auto risesAt = [](const TKeyNumbers& keys, int64_t row, int64_t rows) {
        double x = 0, y = 0;
        return row <= 0 || row >= rows || (keys.At(row - 1, x) && keys.At(row, y) && x < y);
    };
    for (size_t p = 1; p < parts; ++p)
        if (!risesAt(keysA, startA[p], rowsA) || !risesAt(keysB, startB[p], rowsB))
            return false;
    return true;
}

} // namespace lumo
