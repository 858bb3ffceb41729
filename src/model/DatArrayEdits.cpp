// Structural edits of the table: rows and columns inserted and deleted, counts kept exact.
#include <algorithm>
#include <cstring>
#include <functional>

#include "foundation/MoxErrors.h"

#include "model/DatArray.h"

namespace lumo {

void TDatArray::InsertRow(int64_t value)
{
    WaitForTasks();
    value = std::clamp<int64_t>(value, 0, FRowCount);
    ++FRowCount;
    if (size_t(value) < FSlot.size())
        FSlot.insert(FSlot.begin() + value, 0u);
    if (FPackedRows > 0 && value <= FPackedRows) {
        // Keep one packed record per packed row: the new row's bytes are never read.
        const size_t at = size_t(value * RecordByteSize);
        FAData.insert(FAData.begin() + ptrdiff_t(at), size_t(RecordByteSize), uint8_t(0));
        ++FPackedRows;
        if (FLostFromRow >= 0 && value <= FLostFromRow)
            ++FLostFromRow;
    }
    TDataRecord row(FP.size(), NullSymbol);
    for (TQvdField* f : FP)
        ++f->NumberOfNulls;
    SetData(value, row);
}

void TDatArray::DeleteRows(int64_t fromIndex, int64_t recordsToDelete)
{
    WaitForTasks();
    if (FRowCount == 0)
        return;
    if (fromIndex >= FRowCount) {
        fromIndex = FRowCount - 1;
        recordsToDelete = 1;
    }
    fromIndex = std::max<int64_t>(fromIndex, 0);
    recordsToDelete = std::min(recordsToDelete, FRowCount - fromIndex);
    if (recordsToDelete <= 0)
        return;
    const int64_t end = fromIndex + recordsToDelete;
    // Rows past the packed and the unpacked ones are Null in every column: counted, not read.
    const int64_t blankFrom = std::clamp<int64_t>(std::max<int64_t>(FPackedRows, int64_t(FSlot.size())), fromIndex, end);
    for (TQvdField* f : FP)
        f->NumberOfNulls = int32_t(std::max<int64_t>(0, f->NumberOfNulls - (end - blankFrom)));
    TDataRecord rec;
    for (int64_t r = fromIndex; r < blankFrom; ++r) {
        if (RowLost(r))
            continue; // what it held is not known any more
        GetData(r, rec);
        for (size_t c = 0; c < FP.size(); ++c) {
            TQvdField& f = *FP[c];
            if (rec[c] == NullSymbol) {
                if (f.NumberOfNulls > 0)
                    --f.NumberOfNulls;
            } else {
                ReleaseValue(f, int32_t(rec[c]));
            }
        }
    }
    if (size_t(fromIndex) < FSlot.size()) {
        const size_t slotEnd = std::min(size_t(end), FSlot.size());
        for (size_t r = size_t(fromIndex); r < slotEnd; ++r)
            if (FSlot[r])
                FFreeRecords.push_back(FSlot[r] - 1);
        FSlot.erase(FSlot.begin() + fromIndex, FSlot.begin() + ptrdiff_t(slotEnd));
    }
    if (FPackedRows > fromIndex) {
        const int64_t packedEnd = std::min(end, FPackedRows);
        FAData.erase(FAData.begin() + ptrdiff_t(fromIndex * RecordByteSize),
                     FAData.begin() + ptrdiff_t(packedEnd * RecordByteSize));
        FPackedRows -= packedEnd - fromIndex;
    }
    if (FLostFromRow >= fromIndex)
        FLostFromRow = std::max(fromIndex, FLostFromRow - recordsToDelete);
    FRowCount -= recordsToDelete;
}

void TDatArray::DeleteRowSet(const std::vector<int64_t>& rows)
{
    if (rows.empty())
        return;
    if (rows.back() - rows.front() + 1 == int64_t(rows.size()) || rows.size() == 1) {
        DeleteRows(rows.front(), int64_t(rows.size()));
        return;
    }
    WaitForTasks();
    if (rows.front() < 0 || rows.back() >= FRowCount)
        throw ELumo("Row out of range");
    const int64_t blankFrom = std::max<int64_t>(FPackedRows, int64_t(FSlot.size()));
    TDataRecord rec;
    for (int64_t r : rows) {
        if (r >= blankFrom) {
            for (TQvdField* f : FP)
                f->NumberOfNulls = std::max(0, f->NumberOfNulls - 1);
            continue;
        }
        if (RowLost(r))
            continue;
        GetData(r, rec);
        for (size_t c = 0; c < FP.size(); ++c) {
            TQvdField& f = *FP[c];
            if (rec[c] == NullSymbol) {
                if (f.NumberOfNulls > 0)
                    --f.NumberOfNulls;
            } else {
                ReleaseValue(f, int32_t(rec[c]));
            }
        }
    }
    // Each kept run moves down once.
    auto compact = [&](int64_t limit, const std::function<void(int64_t from, int64_t to, int64_t count)>& move) {
        int64_t out = rows.front(), next = rows.front();
        size_t k = 0;
        while (next < limit) {
            while (k < rows.size() && rows[k] == next)
                ++k, ++next;
            const int64_t runEnd = std::min(limit, k < rows.size() ? rows[k] : limit);
            if (runEnd > next) {
                move(next, out, runEnd - next);
                out += runEnd - next;
            }
            next = runEnd;
        }
        return out;
    };
    if (int64_t(FSlot.size()) > rows.front()) {
        for (int64_t r : rows)
            if (size_t(r) < FSlot.size() && FSlot[size_t(r)])
                FFreeRecords.push_back(FSlot[size_t(r)] - 1);
        const int64_t kept = compact(int64_t(FSlot.size()), [&](int64_t from, int64_t to, int64_t count) {
            std::memmove(FSlot.data() + to, FSlot.data() + from, size_t(count) * sizeof(uint32_t));
        });
        FSlot.resize(size_t(kept));
    }
    if (FPackedRows > rows.front()) {
        const int64_t kept = compact(FPackedRows, [&](int64_t from, int64_t to, int64_t count) {
            std::memmove(FAData.data() + to * RecordByteSize, FAData.data() + from * RecordByteSize,
                         size_t(count * RecordByteSize));
        });
        FAData.erase(FAData.begin() + ptrdiff_t(kept * RecordByteSize),
                     FAData.begin() + ptrdiff_t(FPackedRows * RecordByteSize));
        FPackedRows = kept;
    }
    if (FLostFromRow >= 0)
        FLostFromRow -= std::lower_bound(rows.begin(), rows.end(), FLostFromRow) - rows.begin();
    FRowCount -= int64_t(rows.size());
}

void TDatArray::DeleteLostRows()
{
    // Backwards, in runs, so that each run's rows are still where they were found.
    for (int64_t end = FPackedRows; end > std::max<int64_t>(FLostFromRow, 0);) {
        if (!RowLost(end - 1)) {
            --end;
            continue;
        }
        int64_t from = end - 1;
        while (from > 0 && RowLost(from - 1))
            --from;
        DeleteRows(from, end - from);
        end = from;
    }
}

void TDatArray::AppendRows(int64_t count)
{
    if (count <= 0)
        return;
    WaitForTasks();
    // Rows past the packed and unpacked ones read Null: nothing is stored for them.
    FRowCount += count;
    for (TQvdField* f : FP)
        f->NumberOfNulls = int32_t(std::min<int64_t>(INT32_MAX, int64_t(f->NumberOfNulls) + count));
}

void TDatArray::InsertCol(int64_t value) { InsertCols(value, 1); }

void TDatArray::InsertCols(int64_t at, int64_t count)
{
    if (!FQVD || count <= 0)
        return;
    WaitForTasks();
    at = std::clamp<int64_t>(at, 0, int64_t(FFPPos.size()));
    std::vector<int32_t> added;
    added.reserve(size_t(count));
    for (int64_t k = 0; k < count; ++k) {
        const int32_t index = FQVD->AppendField();
        TQvdField& f = FQVD->Fields[size_t(index)];
        f.FieldName = "F" + std::to_string(FFPPos.size() + size_t(k) + 1);
        f.BitOffset = int32_t(RecordByteSize * 8);
        f.BitWidth = 32;
        f.StartByteNo = int32_t(RecordByteSize);
        f.ShiftLeft = 0;
        f.ShiftRight = 0;
        f.Bias = QvdNullBias;
        f.ID = index;
        f.NumberOfNulls = int32_t(std::min<int64_t>(FRowCount, INT32_MAX));
        // The new field has no bits in the packed rows: they read it as Null without being rewritten.
        FLayout.push_back(TQvdBitLayout{});
        FHasPackedBits.push_back(false);
        added.push_back(index);
    }
    // One widening of the edited rows for all the new fields.
    SetStride(size_t(FQVD->NumberOfFields()));
    FFPPos.insert(FFPPos.begin() + at, added.begin(), added.end());
    FFieldsCount = int32_t(FFPPos.size());
    RebuildFieldPointers();
}

void TDatArray::DeleteCols(int64_t fromIndex, int64_t columnsToDelete)
{
    WaitForTasks();
    const int64_t n = int64_t(FFPPos.size());
    if (n <= 1 || columnsToDelete >= n || columnsToDelete <= 0 || fromIndex < 0 || fromIndex >= n)
        return;
    const int64_t end = std::min(n, fromIndex + columnsToDelete);
    FFPPos.erase(FFPPos.begin() + fromIndex, FFPPos.begin() + end);
    FFieldsCount = int32_t(FFPPos.size());
    RebuildFieldPointers();
}

} // namespace lumo
