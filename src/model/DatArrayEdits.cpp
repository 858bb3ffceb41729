// Structural edits of the table: rows and columns inserted and deleted, counts kept exact.
#include <algorithm>
#include <cstring>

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
        FPackedMoved = true;
        ++FPackedRows;
        if (FLostFromRow >= 0 && value <= FLostFromRow)
            ++FLostFromRow;
    }
    TDataRecord row(FP.size(), NullSymbol);
    for (TQvdField* f : FP)
        ++f->NumberOfNulls;
    SetData(value, row);
}

void TDatArray::RemoveRows(int64_t fromIndex, int64_t recordsToDelete, TRowBlock* keep)
{
    WaitForTasks();
    if (keep)
        *keep = TRowBlock{};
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
    if (keep) {
        keep->From = fromIndex;
        keep->Count = recordsToDelete;
        keep->Stride = FStride;
        keep->LostFromRow = FLostFromRow;
    }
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
        for (size_t r = size_t(fromIndex); r < slotEnd; ++r) {
            const uint32_t slot = FSlot[r];
            if (keep) {
                keep->Slots.push_back(slot ? uint32_t(keep->Records.size() / std::max<size_t>(FStride, 1) + 1) : 0);
                if (slot)
                    keep->Records.insert(keep->Records.end(), FPool.begin() + ptrdiff_t(size_t(slot - 1) * FStride),
                                         FPool.begin() + ptrdiff_t(size_t(slot) * FStride));
            }
            if (slot)
                FFreeRecords.push_back(slot - 1);
        }
        FSlot.erase(FSlot.begin() + fromIndex, FSlot.begin() + ptrdiff_t(slotEnd));
    }
    if (FPackedRows > fromIndex) {
        const int64_t packedEnd = std::min(end, FPackedRows);
        const auto first = FAData.begin() + ptrdiff_t(fromIndex * RecordByteSize);
        const auto last = FAData.begin() + ptrdiff_t(packedEnd * RecordByteSize);
        if (keep) {
            keep->Packed.assign(first, last);
            keep->PackedCount = packedEnd - fromIndex;
        }
        FAData.erase(first, last);
        FPackedMoved = true;
        FPackedRows -= packedEnd - fromIndex;
    }
    if (FLostFromRow >= fromIndex)
        FLostFromRow = std::max(fromIndex, FLostFromRow - recordsToDelete);
    FRowCount -= recordsToDelete;
}

void TDatArray::RestoreRows(TRowBlock& block)
{
    WaitForTasks();
    const int64_t from = block.From, count = block.Count;
    if (count <= 0 || from > FRowCount)
        return;
    if (!block.Slots.empty() || size_t(from) < FSlot.size()) {
        const size_t records = size_t(std::count_if(block.Slots.begin(), block.Slots.end(), [](uint32_t s) { return s != 0; }));
        CheckRoomToUnpack(int64_t(FSlot.size()) + count, records, "put the rows back");
    }
    if (block.PackedCount > 0) {
        // The rows were taken from the packed ones, so the packed rows reach up to them again.
        const size_t at = size_t(std::min(from, FPackedRows) * RecordByteSize);
        FAData.insert(FAData.begin() + ptrdiff_t(at), block.Packed.begin(), block.Packed.end());
        FPackedMoved = true;
        FPackedRows += block.PackedCount;
    }
    if (!block.Slots.empty() || size_t(from) < FSlot.size()) {
        // Rows after the block keep their slots: it gets one per row then, not only up to its
        // last unpacked row.
        const size_t slots = size_t(from) < FSlot.size() ? size_t(count) : block.Slots.size();
        if (FSlot.size() < size_t(from))
            FSlot.resize(size_t(from), 0);
        FSlot.insert(FSlot.begin() + from, slots, 0u);
        const size_t width = std::min(block.Stride, FStride);
        for (size_t i = 0; i < block.Slots.size(); ++i) {
            if (!block.Slots[i])
                continue;
            uint32_t* rec = NewUnpackedRecord(from + int64_t(i));
            std::fill_n(rec, FStride, NullSymbol); // fields added since read Null
            std::copy_n(block.Records.begin() + ptrdiff_t(size_t(block.Slots[i] - 1) * block.Stride), width, rec);
        }
    }
    FRowCount += count;
    FLostFromRow = block.LostFromRow;
    CountRestoredRows(from, count);
    block = TRowBlock{};
}

// The mirror of RemoveRows' counting: it needs the slots, packed bytes and lost boundary already
// restored, because it reads the cells back from them.
void TDatArray::CountRestoredRows(int64_t from, int64_t count)
{
    const int64_t end = from + count;
    const int64_t blankFrom = std::clamp<int64_t>(std::max<int64_t>(FPackedRows, int64_t(FSlot.size())), from, end);
    for (TQvdField* f : FP)
        f->NumberOfNulls = int32_t(std::min<int64_t>(INT32_MAX, int64_t(f->NumberOfNulls) + (end - blankFrom)));
    TDataRecord rec;
    for (int64_t r = from; r < blankFrom; ++r) {
        if (RowLost(r))
            continue;
        GetData(r, rec);
        for (size_t c = 0; c < FP.size(); ++c) {
            if (rec[c] == NullSymbol)
                ++FP[c]->NumberOfNulls;
            else
                AcquireValue(*FP[c], int32_t(rec[c]));
        }
    }
}

uint32_t TDatArray::FieldSymbol(int64_t row, int32_t fieldId) const
{
    if (!FStore || fieldId < 0 || size_t(fieldId) >= FStore->Fields.size())
        return NullSymbol;
    // SymbolOfField reports Null as a negative number, while records and callers here use
    // NullSymbol.
    const int32_t s = SymbolOfField(row, fieldId, FStore->Fields[size_t(fieldId)]);
    return s < 0 ? NullSymbol : uint32_t(s);
}

void TDatArray::PutCells(const std::vector<TCellChange>& cells, bool back)
{
    WaitForTasks();
    int64_t lastRow = 0;
    size_t packed = 0; // at most: a row changed twice counts twice
    for (const TCellChange& c : cells) {
        lastRow = std::max(lastRow, c.Row);
        packed += c.Row >= 0 && c.Row < FRowCount && !UnpackedRecord(c.Row);
    }
    CheckRoomToUnpack(lastRow, packed, "change these cells");
    const auto put = [this](const TCellChange& c, uint32_t symbol) {
        // A negative FieldId turns into a huge size_t and is skipped by the same comparison.
        if (c.Row < 0 || c.Row >= FRowCount || size_t(c.FieldId) >= FStore->Fields.size())
            return;
        TQvdField& f = FStore->Fields[size_t(c.FieldId)];
        uint32_t* rec = WritableRecord(c.Row);
        // A stored number beyond the dictionary counts as Null, so no value is released for it.
        const uint32_t old = rec[c.FieldId] < uint32_t(f.Values->Count()) ? rec[c.FieldId] : NullSymbol;
        if (old == symbol)
            return;
        if (old == NullSymbol) {
            if (f.NumberOfNulls > 0)
                --f.NumberOfNulls;
        } else {
            ReleaseValue(f, int32_t(old));
        }
        if (symbol == NullSymbol)
            ++f.NumberOfNulls;
        else
            AcquireValue(f, int32_t(symbol));
        rec[c.FieldId] = symbol;
    };
    // A cell may occur more than once. For changes A to B and then B to C, going back must write B
    // and then A; in forward order it would end at B.
    if (back)
        for (auto c = cells.rbegin(); c != cells.rend(); ++c)
            put(*c, c->Before);
    else
        for (const TCellChange& c : cells)
            put(c, c.After);
}

// Fields left out of the order stay in the store with their symbols, so a later order can show
// them again.
void TDatArray::SetFieldOrder(std::vector<int32_t> order)
{
    WaitForTasks();
    FFPPos = std::move(order);
    FFieldsCount = int32_t(FFPPos.size());
    RebuildFieldPointers();
}

void TDatArray::DeleteLostRows()
{
    // Backwards, in runs, so that each run's rows are still where they were found.
    for (int64_t end = FPackedRows; end > std::max<int64_t>(FLostFromRow, 0);) {
        // Rows written since the load are stepped over: with 10 packed rows, lost from 4 and row 7
        // rewritten, the runs deleted are 8..9 and then 4..6.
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
    // The Null count is 32-bit while rows are counted in 64, so it stops at INT32_MAX instead of
    // wrapping.
    for (TQvdField* f : FP)
        f->NumberOfNulls = int32_t(std::min<int64_t>(INT32_MAX, int64_t(f->NumberOfNulls) + count));
}

void TDatArray::InsertCol(int64_t value) { InsertCols(value, 1); }

void TDatArray::InsertCols(int64_t at, int64_t count)
{
    if (!FStore || count <= 0)
        return;
    WaitForTasks();
    at = std::clamp<int64_t>(at, 0, int64_t(FFPPos.size()));
    std::vector<int32_t> added;
    added.reserve(size_t(count));
    for (int64_t k = 0; k < count; ++k) {
        const int32_t index = FStore->AppendField();
        TQvdField& f = FStore->Fields[size_t(index)];
        // FFPPos does not grow until after the loop, hence the k: two columns added to three are
        // named F4 and F5.
        f.FieldName = "F" + std::to_string(FFPPos.size() + size_t(k) + 1);
        f.Layout.Place(int32_t(RecordByteSize * 8), 32);
        f.Layout.Bias = QvdNullBias;
        f.ID = index;
        f.NumberOfNulls = int32_t(std::min<int64_t>(FRowCount, INT32_MAX));
        // The new field has no bits in the packed rows: they read it as Null without being rewritten.
        FLayout.push_back(TQvdBitLayout{});
        FHasPackedBits.push_back(false);
        added.push_back(index);
    }
    // One widening of the edited rows for all the new fields.
    SetStride(size_t(FStore->NumberOfFields()));
    FFPPos.insert(FFPPos.begin() + at, added.begin(), added.end());
    FFieldsCount = int32_t(FFPPos.size());
    RebuildFieldPointers();
}

// Only the display order shrinks; the fields, their dictionaries and the stored symbols remain, so
// SetFieldOrder can bring the columns back.
void TDatArray::DeleteCols(int64_t fromIndex, int64_t columnsToDelete)
{
    WaitForTasks();
    const int64_t n = int64_t(FFPPos.size());
    // At least one column has to remain. The count is tested before it is cut to the range: of 3
    // columns, a count of 3 is refused even from column 1, while a count of 2 from column 2
    // deletes that one.
    if (n <= 1 || columnsToDelete >= n || columnsToDelete <= 0 || fromIndex < 0 || fromIndex >= n)
        return;
    const int64_t end = std::min(n, fromIndex + columnsToDelete);
    FFPPos.erase(FFPPos.begin() + fromIndex, FFPPos.begin() + end);
    FFieldsCount = int32_t(FFPPos.size());
    RebuildFieldPointers();
}

} // namespace lumo
