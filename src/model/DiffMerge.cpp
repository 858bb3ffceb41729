#include "model/DiffMerge.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "foundation/OrderedChunks.h"
#include "model/FieldValues.h"

namespace lumo {

namespace {
constexpr int64_t CheckRows = 65536;

// The key's number of rows of one side, a row or a block at a time.
class TKeyNumbers {
public:
    TKeyNumbers(const TDatArray& dd, int32_t col)
        : FValues(*dd.FP[size_t(col)]), FReader(dd, TFP{dd.FP[size_t(col)]}, nullptr)
    {
    }
    // False for a row without a number (Null, a text, NaN).
    bool At(int64_t row, double& v) const
    {
        uint32_t s;
        FReader.Read(row, &s);
        return Number(s, v);
    }
    const TDatArray::TRowSymbols& Reader() const { return FReader; }
    bool Number(uint32_t s, double& v) const
    {
        return s != NullSymbol && FValues.Number(int32_t(s), v) && !std::isnan(v);
    }

private:
    TFieldValues FValues;
    TDatArray::TRowSymbols FReader;
};

// Rows of a side read a block at a time, every column, with the place in the block.
class TRowCursor {
public:
    TRowCursor(const TDatArray& dd, int64_t from, int64_t to) : FReader(dd), FWidth(size_t(dd.FieldsCount())), FRow(from), FTo(to)
    {
        FBlockRows = FReader.BlockRows();
    }
    bool AtEnd() const { return FRow >= FTo; }
    int64_t Row() const { return FRow; }
    // Symbol of column col of the current row.
    uint32_t Symbol(int32_t col)
    {
        if (FRow >= FBlockFrom + FBlockN)
            Load();
        return FSymbols[size_t(col) * size_t(FBlockN) + size_t(FRow - FBlockFrom)];
    }
    void Next() { ++FRow; }

private:
    void Load()
    {
        FBlockFrom = FRow;
        FBlockN = std::min(FBlockRows, FTo - FRow);
        FSymbols.resize(FWidth * size_t(FBlockN));
        FReader.ReadBlock(FBlockFrom, FBlockN, FSymbols.data());
    }
    TDatArray::TRowSymbols FReader;
    size_t FWidth;
    int64_t FRow, FTo, FBlockRows = 1, FBlockFrom = 0, FBlockN = 0;
    std::vector<uint32_t> FSymbols;
};
} // namespace

bool KeyNumbersRise(const TDatArray& dd, int32_t col, const std::function<void()>& cancel)
{
    if (col < 0 || col >= dd.FieldsCount() || !TFieldValues::HasSymbols(*dd.FP[size_t(col)]))
        return false;
    const TKeyNumbers keys(dd, col);
    const int64_t rows = dd.RowCount();
    const int64_t chunks = (rows + CheckRows - 1) / CheckRows;
    // Each chunk's first and last numbers, for the rise across chunks.
    std::vector<double> firstOf(static_cast<size_t>(chunks)), lastOf(static_cast<size_t>(chunks));
    std::atomic<bool> rises{true};
    RunOnThreads(chunks, [&](int64_t c) {
        if (!rises.load(std::memory_order_relaxed))
            return;
        cancel();
        const int64_t from = c * CheckRows, to = std::min(rows, from + CheckRows);
        const int64_t block = keys.Reader().BlockRows();
        std::vector<uint32_t> symbols(size_t(std::min(block, to - from)));
        double previous = 0;
        for (int64_t r = from; r < to; r += block) {
            const int64_t n = std::min(block, to - r);
            keys.Reader().ReadBlock(r, n, symbols.data());
            for (int64_t j = 0; j < n; ++j) {
                double v;
                if (!keys.Number(symbols[size_t(j)], v) || (r + j > from && !(v > previous))) {
                    rises = false;
                    return;
                }
                previous = v;
                if (r + j == from)
                    firstOf[size_t(c)] = v;
            }
        }
        lastOf[size_t(c)] = previous;
    });
    if (!rises)
        return false;
    for (int64_t c = 1; c < chunks; ++c)
        if (!(firstOf[size_t(c)] > lastOf[size_t(c - 1)]))
            return false;
    return true;
}

void MergeRowsByKey(const TDatArray& a, const TDatArray& b, const std::vector<TFieldMap>& maps, size_t parts,
                    const std::function<void(size_t part, TDiffKind kind, int64_t rowA, int64_t rowB)>& found,
                    const std::function<void()>& cancel)
{
    const TFieldMap& key = maps.front();
    const TKeyNumbers keysA(a, key.colA), keysB(b, key.colB);
    const int64_t rowsA = a.RowCount(), rowsB = b.RowCount();
    parts = std::max<size_t>(parts, 1);
    // A's rows cut evenly; each part of B starts at its first key not below the A part's first.
    std::vector<int64_t> startA(parts + 1), startB(parts + 1);
    for (size_t p = 0; p <= parts; ++p)
        startA[p] = rowsA / int64_t(parts) * int64_t(p) + std::min<int64_t>(rowsA % int64_t(parts), int64_t(p));
    startB[0] = 0;
    startB[parts] = rowsB;
    for (size_t p = 1; p < parts; ++p) {
        double k = 0;
        if (startA[p] >= rowsA || !keysA.At(startA[p], k)) {
            startB[p] = rowsB;
            continue;
        }
        int64_t lo = 0, hi = rowsB; // the first row of B whose key is not below k
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            double v = 0;
            keysB.At(mid, v);
            if (v < k)
                lo = mid + 1;
            else
                hi = mid;
        }
        startB[p] = lo;
    }
    // Where A's equal values were left apart (m.apart), ids that differ may still be one value:
    // the values tell.
    std::vector<std::unique_ptr<TFieldValues>> valuesA(maps.size()), valuesB(maps.size());
    for (size_t i = 0; i < maps.size(); ++i) {
        if (!maps[i].apart)
            continue;
        const TQvdField& fa = *a.FP[size_t(maps[i].colA)];
        const TQvdField& fb = *b.FP[size_t(maps[i].colB)];
        const bool textOnly = ComparedAsTexts(fa, fb);
        valuesA[i] = std::make_unique<TFieldValues>(fa, textOnly);
        valuesB[i] = std::make_unique<TFieldValues>(fb, textOnly);
    }
    RunOnThreads(int64_t(parts), [&](int64_t part) {
        const size_t p = size_t(part);
        TRowCursor ca(a, startA[p], startA[p + 1]), cb(b, startB[p], startB[p + 1]);
        std::string scratchA, scratchB;
        auto same = [&](size_t i) {
            const TFieldMap& m = maps[i];
            const uint32_t sa = ca.Symbol(m.colA), sb = cb.Symbol(m.colB);
            if (m.IdA(sa) == m.IdB(sb))
                return true;
            return m.apart && sa != NullSymbol && sb != NullSymbol &&
                   TFieldValues::Same(*valuesA[i], int32_t(sa), *valuesB[i], int32_t(sb), scratchA, scratchB);
        };
        int64_t steps = 0;
        while (!ca.AtEnd() || !cb.AtEnd()) {
            if ((++steps & 0xFFFF) == 0)
                cancel();
            if (cb.AtEnd()) {
                found(p, dkOnlyInA, ca.Row(), -1);
                ca.Next();
                continue;
            }
            if (ca.AtEnd()) {
                found(p, dkOnlyInB, -1, cb.Row());
                cb.Next();
                continue;
            }
            if (same(0)) {
                bool alike = true;
                for (size_t i = 1; i < maps.size() && alike; ++i)
                    alike = same(i);
                if (!alike)
                    found(p, dkChanged, ca.Row(), cb.Row());
                ca.Next();
                cb.Next();
                continue;
            }
            // Keys of two values: the smaller goes first; one number shown two ways is two keys.
            double x = 0, y = 0;
            keysA.Number(ca.Symbol(key.colA), x);
            keysB.Number(cb.Symbol(key.colB), y);
            // Equal numbers here are two keys; so would be numbers that do not compare.
            if (!(y < x)) {
                found(p, dkOnlyInA, ca.Row(), -1);
                ca.Next();
            }
            if (!(x < y)) {
                found(p, dkOnlyInB, -1, cb.Row());
                cb.Next();
            }
        }
    });
}

} // namespace lumo
