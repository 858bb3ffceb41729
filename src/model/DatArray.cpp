#include "model/DatArray.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "foundation/FileMapping.h"
#include "foundation/MoxDateTime.h"
#include "foundation/MoxErrors.h"
#include "foundation/OrderedChunks.h"
#include "foundation/SystemMemory.h"
#include "foundation/VectorClones.h"
#include "foundation/moxtools.h"

namespace lumo {

// One background pass over the table. It only reads the table (every operation that changes
// the table waits for it first) and keeps its results to itself until they are collected.
struct TDatArray::Task {
    std::function<void()> work;
    std::thread thread;
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false}; // ran out of memory: nothing to apply
    bool counts = false;
    bool started = false;
    // value counts, per display column
    std::vector<int32_t> fieldIds;
    std::vector<int32_t> nulls, unused; // unused: values no row holds
    std::vector<TMoxBinaryTree::TCounts> valueCounts;
    // longest texts, per field of the store
    std::vector<std::string> fieldNames;
    std::vector<int32_t> lengths;

    ~Task()
    {
        cancel = true;
        if (thread.joinable())
            thread.join();
    }
};

TDatArray::TDatArray() = default;

TDatArray::~TDatArray() { CancelTasks(); }

// ---------------------------------------------------------------- columns

void TDatArray::SetStore(TColumnStore* store, int64_t recordByteSize)
{
    CancelTasks();
    FStore = store;
    RecordByteSize = store ? recordByteSize : 0;
    FLayout.clear();
    FHasPackedBits.clear();
    if (store) {
        for (const TQvdField& f : store->Fields) {
            FLayout.push_back(f.Layout);
            FHasPackedBits.push_back(true);
        }
    }
    ResetFieldOrder();
    SetStride(FStore ? size_t(FStore->NumberOfFields()) : 0);
}

void TDatArray::ResetFieldOrder()
{
    const int32_t n = FStore ? FStore->NumberOfFields() : 0;
    FFPPos.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        FFPPos[size_t(i)] = i;
        FStore->Fields[size_t(i)].ID = i;
    }
    FFieldsCount = n;
    RebuildFieldPointers();
}

void TDatArray::RebuildFieldPointers()
{
    FP.resize(FFPPos.size());
    for (size_t c = 0; c < FFPPos.size(); ++c)
        FP[c] = &FStore->Fields[size_t(FFPPos[c])];
}

void TDatArray::MoveColumn(int32_t from, int32_t to)
{
    if (from < 0 || to < 0 || from >= int32_t(FFPPos.size()) || to >= int32_t(FFPPos.size()) || from == to)
        return;
    WaitForTasks();
    const int32_t id = FFPPos[size_t(from)];
    FFPPos.erase(FFPPos.begin() + from);
    FFPPos.insert(FFPPos.begin() + to, id);
    RebuildFieldPointers();
}

void TDatArray::RenameField(int64_t col, std::string name)
{
    if (col < 0 || col >= int64_t(FP.size()))
        return;
    WaitForTasks(); // the length pass measures the names too
    FP[size_t(col)]->FieldName = std::move(name);
}

bool TDatArray::IsNumeric(int64_t col) const
{
    return QvdSymbolIsNumeric(FieldAt(col).Kinds.FFieldType);
}

int32_t TDatArray::LongestText(int64_t col)
{
    WaitForLengths(); // the count pass of a large file may take a minute: fitting the grid need not wait
    return FieldAt(col).FieldMaxLength;
}

TFieldStatistics TDatArray::ColumnStatistics(int64_t col, const TFormatSettings& fs)
{
    WaitForTasks();
    TFieldStatistics s =
        FieldStatistics(TFP{FP[size_t(col)]}, int32_t(std::min<int64_t>(FRowCount, INT32_MAX)), fs).front();
    s.No = int32_t(col + 1);
    return s;
}

const TFP& TDatArray::CountedFields()
{
    WaitForTasks();
    return FP;
}

// ---------------------------------------------------------------- rows

void TDatArray::SetStride(size_t stride)
{
    if (stride == FStride)
        return;
    if (!FPool.empty()) {
        // Records grow (a field was added): copy them into the wider layout, new entries Null.
        const size_t records = FPool.size() / FStride;
        std::vector<uint32_t> pool(records * stride, NullSymbol);
        for (size_t r = 0; r < records; ++r)
            std::copy_n(FPool.begin() + ptrdiff_t(r * FStride), std::min(FStride, stride),
                        pool.begin() + ptrdiff_t(r * stride));
        FPool.swap(pool);
    }
    FStride = stride;
}

void TDatArray::SetRowCount(int64_t n)
{
    if (n < 0)
        n = 0;
    WaitForTasks();
    if (size_t(n) < FSlot.size()) {
        for (size_t r = size_t(n); r < FSlot.size(); ++r)
            if (FSlot[r])
                FFreeRecords.push_back(FSlot[r] - 1);
        FSlot.resize(size_t(n));
    }
    if (n < FPackedRows) {
        FPackedRows = n;
        FAData.resize(size_t(n * RecordByteSize) + QvdRecordPadding);
        std::memset(FAData.data() + n * RecordByteSize, 0, QvdRecordPadding);
    }
    FRowCount = n;
}

uint8_t* TDatArray::PreparePackedRows(int64_t n)
{
    CancelTasks();
    FSlot.clear();
    FPool.clear();
    FFreeRecords.clear();
    if (n < 0)
        n = 0;
    const size_t bytes = size_t(n * RecordByteSize);
    FAData.clear();
    FAData.shrink_to_fit();
    FAData.resize(bytes + QvdRecordPadding);
    std::memset(FAData.data() + bytes, 0, QvdRecordPadding);
    FPackedMoved = false;
    FPackedRows = n;
    FRowCount = n;
    return FAData.data();
}

bool TDatArray::SourceChanged() const
{
    if (MappedBufferChanged(FAData.data()))
        return true;
    for (const TQvdField* f : FP)
        if (MappedBufferChanged(f->Values->ValuesBuffer().data()))
            return true;
    return false;
}

int64_t TDatArray::LostRowCount() const
{
    int64_t n = 0;
    for (int64_t r = std::max<int64_t>(FLostFromRow, 0); FLostFromRow >= 0 && r < FPackedRows; ++r)
        n += RowLost(r);
    return n;
}

bool TDatArray::MapsFile() const
{
    if (IsMappedBuffer(FAData.data()))
        return true;
    for (const TQvdField* f : FP)
        if (IsMappedBuffer(f->Values->ValuesBuffer().data()))
            return true;
    return false;
}

int64_t TDatArray::UnpackedRowCount() const
{
    return int64_t(std::count_if(FSlot.begin(), FSlot.end(), [](uint32_t s) { return s != 0; }));
}

const uint32_t* TDatArray::UnpackedRecord(int64_t row) const
{
    if (FSlot.empty() || row < 0 || row >= int64_t(FSlot.size()) || !FSlot[size_t(row)])
        return nullptr;
    return FPool.data() + size_t(FSlot[size_t(row)] - 1) * FStride;
}

uint32_t* TDatArray::UnpackedRecord(int64_t row)
{
    return const_cast<uint32_t*>(static_cast<const TDatArray*>(this)->UnpackedRecord(row));
}

namespace {
// Edits of a table larger than memory can ask for more than there is: a clear refusal before the
// vector grows, rather than the system ending the process while the new memory is touched.
template <class V> void MakeRoom(const V& v, size_t size, const char* what)
{
    if (size <= v.capacity())
        return;
    const size_t bytes = std::max(size, v.capacity() * 2) * sizeof(typename V::value_type); // it doubles
    const int64_t available = AvailableMemory();
    if (available >= 0 && bytes > size_t(available))
        throw EOutOfMemory(std::string("Not enough memory to ") + what + ": " + std::to_string(bytes >> 20) +
                           " MB more would be needed, " + std::to_string(available >> 20) + " MB are available");
}
} // namespace

void TDatArray::CheckRoomToUnpack(int64_t lastRow, size_t newRecords, const char* what) const
{
    // Asked before an edit changes anything, so that a refusal leaves the table and its counts whole.
    MakeRoom(FSlot, size_t(std::max<int64_t>(lastRow, 0)) + 1, what);
    if (newRecords > FFreeRecords.size())
        MakeRoom(FPool, FPool.size() + (newRecords - FFreeRecords.size()) * std::max<size_t>(FStride, 1), what);
}

uint32_t* TDatArray::NewUnpackedRecord(int64_t row)
{
    // The slots reach the last unpacked row only: rows past them read packed or Null, so that
    // a table grown by a billion empty rows costs nothing until they are written.
    if (FSlot.size() <= size_t(row))
        FSlot.resize(size_t(row) + 1, 0);
    if (uint32_t* rec = UnpackedRecord(row))
        return rec;
    uint32_t index;
    if (!FFreeRecords.empty()) {
        index = FFreeRecords.back();
        FFreeRecords.pop_back();
    } else {
        if (FPool.size() / std::max<size_t>(FStride, 1) >= size_t(UINT32_MAX) - 1)
            throw ELumo("Too many edited rows");
        index = static_cast<uint32_t>(FPool.size() / std::max<size_t>(FStride, 1));
        FPool.resize(FPool.size() + std::max<size_t>(FStride, 1), 0);
    }
    FSlot[size_t(row)] = index + 1;
    return FPool.data() + size_t(index) * FStride;
}

uint32_t* TDatArray::WritableRecord(int64_t row)
{
    if (uint32_t* rec = UnpackedRecord(row))
        return rec;
    // Every field of the store keeps its value, those of deleted columns too: an undo may show
    // them again.
    const bool packed = row < FPackedRows && !(FLostFromRow >= 0 && row >= FLostFromRow);
    std::vector<uint32_t> stored;
    if (packed) {
        stored.assign(FStride, NullSymbol);
        for (size_t id = 0; id < FStride && id < FStore->Fields.size(); ++id) {
            const int32_t s = SymbolOfField(row, int32_t(id), FStore->Fields[id]);
            stored[id] = s < 0 ? NullSymbol : uint32_t(s);
        }
    }
    uint32_t* rec = NewUnpackedRecord(row);
    if (packed)
        std::copy(stored.begin(), stored.end(), rec);
    else
        std::fill_n(rec, FStride, NullSymbol);
    return rec;
}

// ---------------------------------------------------------------- cells

int32_t TDatArray::SymbolOfField(int64_t row, int32_t fieldId, const TQvdField& f) const
{
    if (row < 0 || row >= FRowCount)
        return -1;
    const int32_t count = f.Values->Count();
    if (const uint32_t* rec = UnpackedRecord(row)) {
        const uint32_t v = rec[fieldId];
        return (v == NullSymbol || v >= uint32_t(count)) ? -1 : int32_t(v);
    }
    if (row >= FPackedRows || size_t(fieldId) >= FLayout.size() || !FHasPackedBits[size_t(fieldId)])
        return -1;
    return FLayout[size_t(fieldId)].Symbol(FAData.data() + row * RecordByteSize, count);
}

int32_t TDatArray::GetCellID(int64_t row, int64_t col) const
{
    if (ReadingData || col < 0 || col >= int64_t(FP.size()) || RowLost(row))
        return -1;
    const TQvdField& f = FieldAt(col);
    return SymbolOfField(row, f.ID, f);
}

std::string_view TDatArray::GetCellText(int64_t row, int64_t col, std::string& scratch) const
{
    const int32_t s = GetCellID(row, col);
    if (s < 0)
        return {};
    return FieldAt(col).Values->StrView(s, scratch);
}

std::string TDatArray::GetCellValue(int64_t row, int64_t col) const
{
    std::string scratch;
    return std::string(GetCellText(row, col, scratch));
}

int32_t TDatArray::GetCellValueID(int64_t row, int64_t col) const
{
    const int32_t s = GetCellID(row, col);
    return s < 0 ? -1 : FieldAt(col).Values->RecordId(s);
}

int32_t TDatArray::GetCellValuesCount(int64_t row, int64_t col)
{
    if (col < 0 || col >= int64_t(FP.size()))
        return 0;
    WaitForTasks();
    const TQvdField& f = FieldAt(col);
    if (f.Values->Count() == 0)
        return 0;
    const int32_t s = GetCellID(row, col);
    return s < 0 ? f.NumberOfNulls : f.Values->EntryCount(s);
}

bool TDatArray::GetCellValueMarked(int64_t row, int64_t col) const
{
    const int32_t s = GetCellID(row, col);
    return s >= 0 && FieldAt(col).Values->Selected(s);
}

void TDatArray::GetData(int64_t index, TDataRecord& out) const
{
    if (ReadingData)
        return;
    out.resize(FP.size());
    for (size_t c = 0; c < FP.size(); ++c) {
        const int32_t s = SymbolOfField(index, FP[c]->ID, *FP[c]);
        out[c] = s < 0 ? NullSymbol : uint32_t(s);
    }
}

TDataRecord TDatArray::GetData(int64_t index) const
{
    TDataRecord r;
    GetData(index, r);
    return r;
}

void TDatArray::SetData(int64_t index, const TDataRecord& value)
{
    if (index < 0)
        return;
    WaitForTasks();
    if (index >= FRowCount)
        SetRowCount(index + 1);
    uint32_t* rec = WritableRecord(index);
    for (size_t c = 0; c < FP.size() && c < value.size(); ++c)
        rec[FP[c]->ID] = value[c];
}

TDatArray::TOutputColumns::TOutputColumns(TDatArray& dd, const std::vector<int32_t>* columns) : FDD(dd)
{
    if (!columns)
        return;
    auto fields = std::make_unique<TFP>();
    for (const int32_t c : *columns)
        if (c >= 0 && size_t(c) < dd.FP.size())
            fields->push_back(dd.FP[size_t(c)]);
    FDD.FOutputFields = std::move(fields);
}

TDatArray::TRowSymbols::TRowSymbols(const TDatArray& dd, const TFP& fields, const std::vector<uint32_t>* order)
    : FDD(dd), FOrder(order)
{
    for (const TQvdField* f : fields) {
        const size_t id = size_t(f->ID);
        const bool packed = id < dd.FLayout.size() && dd.FHasPackedBits[id];
        FColumns.push_back(TColumn{packed ? dd.FLayout[id] : TQvdBitLayout{}, uint32_t(id), f->Values->Count(), packed});
    }
}

void TDatArray::TRowSymbols::Read(int64_t row, uint32_t* out) const
{
    if (FOrder)
        row = size_t(row) < FOrder->size() ? int64_t((*FOrder)[size_t(row)]) : -1;
    if (FDD.ReadingData || row < 0 || row >= FDD.FRowCount) {
        std::fill_n(out, FColumns.size(), NullSymbol);
        return;
    }
    if (const uint32_t* rec = FDD.UnpackedRecord(row)) {
        for (size_t c = 0; c < FColumns.size(); ++c) {
            const uint32_t v = rec[FColumns[c].Id];
            out[c] = v < uint32_t(FColumns[c].Count) ? v : NullSymbol;
        }
        return;
    }
    if (row >= FDD.FPackedRows) {
        std::fill_n(out, FColumns.size(), NullSymbol);
        return;
    }
    const uint8_t* record = FDD.FAData.data() + row * FDD.RecordByteSize;
    for (size_t c = 0; c < FColumns.size(); ++c) {
        const TColumn& col = FColumns[c];
        const int32_t s = col.Packed ? col.Layout.Symbol(record, col.Count) : -1;
        out[c] = s < 0 ? NullSymbol : uint32_t(s);
    }
}

int64_t TDatArray::TRowSymbols::BlockRows() const
{
    const int64_t rowBytes = std::max<int64_t>({int64_t(FColumns.size()) * 4, FDD.RecordByteSize, 1});
    return std::clamp<int64_t>((int64_t(256) << 10) / rowBytes, 16, 4096);
}

namespace {
// The symbol of a column's raw value: Null past `count` symbols. Without a branch: a column of
// Nulls here and there would mispredict it.
inline uint32_t SymbolOfRaw(int64_t raw, int64_t bias, int64_t count)
{
    const uint64_t s = uint64_t(raw + bias);
    return s < uint64_t(count) ? uint32_t(s) : NullSymbol;
}

// o[i] = symbol(record i) for n records `stride` bytes apart, Step records a step, all read
// before any is stored (a store might be a record's byte to the compiler): the step's records
// in one vector, twice as fast as a loop of one.
template <size_t Step, class Symbol>
[[gnu::always_inline]] inline void UnpackSteps(const uint8_t* at, size_t stride, int64_t n, uint32_t* o,
                                               const Symbol& symbol)
{
    int64_t i = 0;
    for (; i + int64_t(Step) <= n; i += int64_t(Step), at += Step * stride) {
        uint32_t s[Step];
        for (size_t k = 0; k < Step; ++k)
            s[k] = symbol(at + k * stride);
        std::memcpy(o + i, s, sizeof s);
    }
    for (; i < n; ++i, at += stride)
        o[i] = symbol(at);
}

// n symbols of one column of records `stride` bytes apart, whose bits lie within a 32-bit word
// at `at`; raw values past `count` symbols are Null. Four a step in 64-bit lanes. Also built for
// the processors that shift by a register in one step.
LUMO_ALSO_FOR_X86_64_V3
void UnpackColumn(const uint8_t* at, size_t stride, int64_t n, unsigned left, unsigned right, int64_t bias,
                  int64_t count, uint32_t* o)
{
    UnpackSteps<4>(at, stride, n, o,
                   [&](const uint8_t* rec) { return SymbolOfRaw(int64_t(TQvdBitLayout::WordBits(rec, left, right)), bias, count); });
}

// The same for raw values of at most 31 bits and a bias within 31 bits, eight records a step in
// 32-bit lanes: raw + bias lies in (-2^31, 2^32 - 1), so a sum below zero wraps to 2^31 or more,
// past any count of symbols (below 2^31), and reads as Null just as in 64 bits; any other is exact.
LUMO_ALSO_FOR_X86_64_V3
void UnpackColumn31(const uint8_t* at, size_t stride, int64_t n, unsigned left, unsigned right, int32_t bias,
                    uint32_t count, uint32_t* o)
{
    UnpackSteps<8>(at, stride, n, o, [&](const uint8_t* rec) {
        const uint32_t s = TQvdBitLayout::WordBits(rec, left, right) + uint32_t(bias);
        return s < count ? s : NullSymbol;
    });
}
} // namespace

const uint8_t* TDatArray::TRowSymbols::PackedRecords(int64_t from, int64_t n) const
{
    if (FOrder || FDD.ReadingData || !FDD.FSlot.empty() || from < 0 || from + n > FDD.FPackedRows ||
        from + n > FDD.FRowCount)
        return nullptr;
    return FDD.FAData.data() + size_t(from) * size_t(FDD.RecordByteSize);
}

void TDatArray::TRowSymbols::ReadBlock(int64_t from, int64_t n, uint32_t* out) const
{
    const size_t width = FColumns.size();
    if (!PackedRecords(from, n)) {
        std::vector<uint32_t> row(width);
        for (int64_t i = 0; i < n; ++i) {
            Read(from + i, row.data());
            for (size_t c = 0; c < width; ++c)
                out[int64_t(c) * n + i] = row[c];
        }
        return;
    }
    for (size_t c = 0; c < width; ++c)
        ReadColumn(from, n, c, out + int64_t(c) * n);
}

const uint8_t* TDatArray::TRowSymbols::PackedRecordsAsRead(int64_t from, int64_t n) const
{
    // Rows lost to a cut read as Null from the table: the file may have grown again since.
    return FDD.FPackedMoved || FDD.FLostFromRow >= 0 ? nullptr : PackedRecords(from, n);
}

bool TDatArray::TRowSymbols::ReadRecordsAsRead(int64_t from, int64_t n, std::vector<uint8_t>& records) const
{
    const uint8_t* asRead = PackedRecordsAsRead(from, n);
    if (!asRead)
        return false;
    const size_t bytes = size_t(n) * size_t(FDD.RecordByteSize);
    records.resize(bytes + QvdRecordPadding);
    std::fill_n(records.data() + bytes, QvdRecordPadding, uint8_t(0));
    return ReadMappedBytes(asRead, bytes, records.data());
}

void TDatArray::TRowSymbols::ReadColumn(int64_t from, int64_t n, size_t c, uint32_t* o) const
{
    ReadColumnOf(PackedRecords(from, n), n, c, o);
}

void TDatArray::TRowSymbols::ReadColumnOf(const uint8_t* first, int64_t n, size_t c, uint32_t* o) const
{
    if (!first || c >= FColumns.size()) {
        std::fill_n(o, n, NullSymbol);
        return;
    }
    const size_t stride = size_t(FDD.RecordByteSize);
    const TColumn& col = FColumns[c];
    const TQvdBitLayout& l = col.Layout;
    const int64_t count = col.Count, bias = l.Bias;
    if (!col.Packed) {
        std::fill_n(o, n, NullSymbol);
    } else if (l.BitWidth == 0) {
        std::fill_n(o, n, SymbolOfRaw(0, bias, count));
    } else if (l.ShiftLeft >= 0 && l.BitWidth <= 31 && bias > -(int64_t(1) << 31) && bias < (int64_t(1) << 31) &&
               count < (int64_t(1) << 31)) {
        UnpackColumn31(first + l.StartByteNo, stride, n, unsigned(l.ShiftLeft), unsigned(l.ShiftRight), int32_t(bias),
                       uint32_t(count), o);
    } else if (l.ShiftLeft >= 0) { // the same as RawIndex, its branches taken once per column
        UnpackColumn(first + l.StartByteNo, stride, n, unsigned(l.ShiftLeft), unsigned(l.ShiftRight), bias, count, o);
    } else {
        const uint8_t* rec = first;
        for (int64_t i = 0; i < n; ++i, rec += stride)
            o[i] = SymbolOfRaw(int64_t(l.RawIndex(rec)), bias, count);
    }
}

std::string_view TDatArray::GetCellTextD(const TDataRecord& rec, int32_t col, std::string& scratch) const
{
    const TFP& fields = OutputFields();
    if (col < 0 || size_t(col) >= rec.size() || size_t(col) >= fields.size() || rec[size_t(col)] == NullSymbol)
        return {};
    const TMoxBinaryTree& v = *fields[size_t(col)]->Values;
    if (rec[size_t(col)] >= uint32_t(v.Count()))
        return {};
    return v.StrView(int32_t(rec[size_t(col)]), scratch);
}

std::string TDatArray::GetCellValueD(const TDataRecord& rec, int32_t col) const
{
    std::string scratch;
    return std::string(GetCellTextD(rec, col, scratch));
}

void TDatArray::ReleaseValue(TQvdField& f, int32_t symbol)
{
    if (symbol < 0 || f.Values->Count() == 0)
        return;
    const int32_t c = f.Values->EntryCount(symbol);
    if (c > 0) {
        f.Values->SetEntryCount(symbol, c - 1);
        if (c - 1 == 0)
            ++f.NumberOfUnusedValues;
    }
}

void TDatArray::AcquireValue(TQvdField& f, int32_t symbol)
{
    if (symbol < 0 || f.Values->Count() == 0)
        return;
    const int32_t c = f.Values->EntryCount(symbol);
    if (c == 0 && f.NumberOfUnusedValues > 0)
        --f.NumberOfUnusedValues;
    f.Values->SetEntryCount(symbol, c + 1);
}

void TDatArray::InferType(TQvdField& f, std::string_view value)
{
    f.FormatFromFile = false; // the field's first values: its format follows them
    TQvdValueKinds& k = f.Kinds;
    k.IsDate = false;
    k.HasUTF8String = k.Has32BitIntegerPlusString = k.HasDoublePlusString = k.Has32BitIntegerPlusDate =
        k.Has32bitInteger = k.HasDoublePlusDate = k.HasDouble = false;
    const TFormatSettings& fs = FStore->FormatSettings;
    int64_t i;
    double d;
    if (TryStrToInt64(value, i) && i >= INT32_MIN && i <= INT32_MAX) {
        k.Has32bitInteger = true;
        k.FFieldType = qstInteger;
    } else if ([&] {
                   try {
                       ParseDateTimeText(value, ParseDateFormat, fs);
                       return true;
                   } catch (const EConvertError&) {
                       return false;
                   }
               }()) {
        k.IsDate = true;
        if (Utf16Length(value) == 10) {
            k.Has32BitIntegerPlusDate = k.Has32BitIntegerPlusString = true;
            k.FFieldType = qstDoubleText;
        } else {
            k.HasDoublePlusDate = k.HasDouble = true;
            k.FFieldType = qstDouble;
        }
    } else if (TryStrToFloat(value, d, fs)) {
        k.HasDouble = true;
        k.FFieldType = qstDouble;
    } else {
        k.HasUTF8String = true;
    }
    f.InstallDecoder(fs); // dates and numbers show differently
}

void TDatArray::SetCellValue(int64_t row, int64_t col, std::string_view value)
{
    if (col < 0 || col >= int64_t(FP.size()) || row < 0)
        return;
    WaitForTasks();
    CheckRoomToUnpack(row, UnpackedRecord(row) ? 0 : 1, "edit this row");
    if (row >= FRowCount)
        AppendRows(row + 1 - FRowCount); // Null rows, counted as such
    TDataRecord rec;
    GetData(row, rec);
    TQvdField& f = *FP[size_t(col)];
    if (f.Values->Count() == 0)
        InferType(f, value);
    const int32_t old = rec[size_t(col)] == NullSymbol ? -1 : int32_t(rec[size_t(col)]);
    if (value.empty()) {
        if (old >= 0) {
            ReleaseValue(f, old);
            ++f.NumberOfNulls;
            rec[size_t(col)] = NullSymbol;
        }
    } else {
        std::string scratch;
        if (old < 0 || f.Values->StrView(old, scratch) != value) {
            const int32_t marker = (f.Values->Count() == 0 && f.Layout.BitWidth == 0) ? QvdNewSymbolMarker : GetCellValueID(row, col);
            const uint32_t symbol = FStore->EditFieldValue(f.ID, marker, value); // may raise: nothing has changed yet
            if (old < 0) {
                if (f.NumberOfNulls > 0)
                    --f.NumberOfNulls;
            } else {
                ReleaseValue(f, old);
            }
            rec[size_t(col)] = symbol;
            f.Layout.Bias = f.NumberOfNulls > 0 ? QvdNullBias : 0; // how the writer is to store Nulls
        }
    }
    SetData(row, rec);
}

namespace {
const char* TypeName(uint8_t t)
{
    switch (t) {
    case qstInteger: return "32 bit Integer";
    case qstText: return "String";
    case qstIntegerText: return "32 bit Integer+String";
    case qstDoubleText: return "Double+String";
    default: return "Double";
    }
}
} // namespace

bool TDatArray::CellSymbolType(int64_t row, int64_t col, int32_t& symbol, int& type) const
{
    if (col < 0 || col >= int64_t(FP.size()))
        return false;
    const TQvdField& f = FieldAt(col);
    symbol = f.Values->Count() == 0 ? -1 : GetCellID(row, col);
    if (symbol < 0)
        return false;
    const int32_t rec = f.Values->RecordId(symbol);
    type = rec >= 0 && size_t(rec) < f.ValuesBuffer().size() ? f.ValuesBuffer()[size_t(rec)] : -1;
    return true;
}

std::string TDatArray::GetDataType(int64_t row, int64_t col) const
{
    int32_t s;
    int type;
    if (!CellSymbolType(row, col, s, type))
        return "Null";
    std::string out = type >= 0 ? TypeName(uint8_t(type)) : ""; // a value without symbol bytes: no type
    if (FieldAt(col).Kinds.IsDate)
        out += " (Date)";
    return out;
}

std::string TDatArray::GetMetaData(int64_t row, int64_t col) const
{
    int32_t s;
    int type;
    if (!CellSymbolType(row, col, s, type))
        return "Null";
    const TQvdField& f = FieldAt(col);
    std::string out;
    if (type >= 0) {
        out = std::string(TypeName(uint8_t(type))) + ": " + f.Values->StrValue(s);
        const TCArray& raw = f.ValuesBuffer();
        const size_t at = size_t(f.Values->RecordId(s)) + 1;
        if (type == qstIntegerText && at + 4 <= raw.size()) {
            int32_t i;
            std::memcpy(&i, raw.data() + at, 4);
            out += " / " + std::to_string(i);
        } else if (type == qstDoubleText && at + 8 <= raw.size()) {
            double d;
            std::memcpy(&d, raw.data() + at, 8);
            char buf[64];
            const auto r = std::fabs(d) < 1e8 ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 2)
                                              : std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, 7);
            std::string num(buf, r.ptr);
            if (const size_t dot = num.find('.'); dot != std::string::npos)
                num.replace(dot, 1, FStore->FormatSettings.DecimalSeparator);
            out += " / " + num;
        }
    } else if (std::string text = f.Values->StrValue(s); !text.empty()) {
        // Values read from a QVX are texts kept without symbol bytes.
        out = std::string(TypeName(qstText)) + ": " + text;
    }
    if (f.Kinds.IsDate)
        out += " (Date)";
    return out;
}

// ---------------------------------------------------------------- marks

void TDatArray::UnMarkAll()
{
    if (!FMarked)
        return;
    for (TQvdField* f : FP)
        f->Values->UnMark();
    FMarked = false;
}

// ---------------------------------------------------------------- background tasks

namespace {
// Whether any of n symbols is Null, 64 at a time (a test the compiler takes in vector steps).
bool AnyNull(const uint32_t* symbols, int64_t n)
{
    constexpr int64_t Piece = 64;
    int64_t i = 0;
    for (; i + Piece <= n; i += Piece) {
        uint32_t any = 0;
        for (int64_t k = 0; k < Piece; ++k)
            any |= uint32_t(symbols[i + k] == NullSymbol);
        if (any)
            return true;
    }
    for (; i < n; ++i)
        if (symbols[i] == NullSymbol)
            return true;
    return false;
}

// Whether n symbols rise by one from the first, 64 at a time: a column of a value a row, as
// files list their values in the order the rows first use them.
bool RisesByOne(const uint32_t* symbols, int64_t n)
{
    constexpr int64_t Piece = 64;
    const uint32_t first = symbols[0];
    int64_t i = 0;
    for (; i + Piece <= n; i += Piece) {
        uint32_t off = 0;
        for (int64_t k = 0; k < Piece; ++k)
            off |= symbols[i + k] ^ (first + uint32_t(i + k));
        if (off)
            return false;
    }
    for (; i < n; ++i)
        if (symbols[i] != first + uint32_t(i))
            return false;
    return true;
}

// Counters that are zero, 64 at a time (a count the compiler takes in vector steps).
int32_t UnusedCount(const std::vector<uint8_t>& counts)
{
    constexpr size_t Piece = 64;
    int32_t unused = 0;
    size_t i = 0;
    for (; i + Piece <= counts.size(); i += Piece) {
        uint8_t zeros = 0; // at most 64
        for (size_t k = 0; k < Piece; ++k)
            zeros += counts[i + k] == 0;
        unused += zeros;
    }
    for (; i < counts.size(); ++i)
        unused += counts[i] == 0;
    return unused;
}

// One column's figures in the value count pass, filled a block of rows at a time by the one
// thread that owns the column.
struct TColumnCount {
    // A small dictionary is counted in full-width counters (its values are used often, and the
    // large counts of the compact form would go through a hash map).
    static constexpr size_t WideUpTo = 65536;
    static constexpr size_t FourSetsBelow = 256;

    // A value a row, in the order of the rows (files list values in the order rows first use
    // them): no counters unless it turns out otherwise.
    static bool MayRise(size_t values, int64_t rows) { return values > WideUpTo && int64_t(values) == rows; }

    // What a column costs the pass, its reading 10 of it, as measured on a 10 M-row table: a
    // column that follows the rows only a look at each; the compact counters of a large
    // dictionary more, and past 4 MB of them (a byte a value) they miss the cache.
    static int Cost(size_t values, int64_t rows)
    {
        const int count = MayRise(values, rows) ? 4
                          : values < FourSetsBelow ? 10
                          : values <= WideUpTo     ? 12
                          : values <= (1 << 22)    ? 16
                                                   : 40;
        return 10 + count;
    }

    // On the thread that fills them: fresh pages are slow to touch.
    void Prepare(size_t valueCount, int64_t rows)
    {
        values = valueCount;
        rising = MayRise(values, rows);
        if (!rising)
            counts.small.assign(values, 0);
        if (values <= WideUpTo) {
            lane = values + 1;
            wide.assign(values < FourSetsBelow ? 4 * lane : lane, 0);
        }
    }

    // n symbols of the column's next block; kept: room for n symbols.
    void Add(const uint32_t* symbols, int64_t n, uint32_t* kept)
    {
        const bool follows = rising && n > 0 && symbols[0] == next && RisesByOne(symbols, n);
        if (rising && !follows) {
            // The values no longer follow the rows: counters from here on, the rows before one
            // use each.
            rising = false;
            counts.small.assign(values, 0);
            std::fill_n(counts.small.begin(), next, uint8_t(1));
        }
        if (!wide.empty()) {
            // Nulls in the last counter: no branch a row, which a column of Nulls here and there
            // would mispredict. Fewer than 256 values are counted in four sets of counters, a
            // row to each in turn: one counter raised row after row waits on its own last store.
            const uint32_t nullAt = uint32_t(lane - 1);
            uint32_t* w0 = wide.data();
            int64_t j = 0;
            if (wide.size() == 4 * lane) {
                uint32_t* w1 = w0 + lane;
                uint32_t* w2 = w1 + lane;
                uint32_t* w3 = w2 + lane;
                for (; j + 4 <= n; j += 4) {
                    ++w0[std::min(symbols[j], nullAt)];
                    ++w1[std::min(symbols[j + 1], nullAt)];
                    ++w2[std::min(symbols[j + 2], nullAt)];
                    ++w3[std::min(symbols[j + 3], nullAt)];
                }
            }
            for (; j < n; ++j)
                ++w0[std::min(symbols[j], nullAt)];
        } else if (follows) {
            next += uint32_t(n); // each value used once so far
        } else if (!AnyNull(symbols, n)) { // most blocks of most columns
            for (int64_t j = 0; j < n; ++j)
                counts.Increment(symbols[j]);
        } else {
            // The symbols that are not Null first, without a branch a row.
            int64_t k = 0;
            for (int64_t j = 0; j < n; ++j) {
                kept[k] = symbols[j];
                k += symbols[j] != NullSymbol;
            }
            nulls += int32_t(n - k);
            for (int64_t j = 0; j < k; ++j)
                counts.Increment(kept[j]);
        }
    }

    void Finish()
    {
        for (size_t at = lane; at < wide.size(); ++at) // the other sets into the first
            wide[at % lane] += wide[at];
        wide.resize(std::min(wide.size(), lane));
        if (!wide.empty())
            nulls = int32_t(std::min<uint32_t>(wide.back(), INT32_MAX));
        for (size_t s = 0; s + 1 < wide.size(); ++s)
            if (wide[s] != 0)
                counts.Set(s, int32_t(std::min<uint32_t>(wide[s], INT32_MAX)));
        wide = {};
        if (rising) {
            counts.once = int32_t(next);
            unused = int32_t(values - next);
        } else {
            unused = UnusedCount(counts.small);
        }
    }

    TMoxBinaryTree::TCounts counts;
    int32_t nulls = 0, unused = 0;

private:
    std::vector<uint32_t> wide;
    size_t lane = 0; // the counters of one set in wide: the values and Null
    size_t values = 0;
    bool rising = false; // every row so far used the next value
    uint32_t next = 0;
};
} // namespace

void TDatArray::StartTask(std::unique_ptr<Task>& slot, bool counts)
{
    slot.reset(); // a pass of the same kind still running is superseded
    if (!FStore)
        return;
    auto task = std::make_unique<Task>();
    task->counts = counts;
    Task* t = task.get();
    if (counts) {
        for (const TQvdField* f : FP)
            t->fieldIds.push_back(f->ID);
        // The columns are shared out between the cores, each core reading every row for its own
        // columns: no counter is kept twice, and a column's counters stay with one core's cache.
        // A large dictionary costs more a row (its counters miss the cache).
        const size_t n = t->fieldIds.size();
        // Every core a group here, up to sixteen: a group keeps no counters of its own (its
        // columns' are its alone), only a block of rows, and one core reading two columns
        // waits for both.
        const size_t cores = AllCores();
        const size_t groups = std::max<size_t>(1, std::min<size_t>(cores, n));
        // The columns go to the groups by their costs, the costliest first, each to the group
        // with the least so far.
        auto cost = [this, t](size_t k) {
            return TColumnCount::Cost(size_t(FStore->Fields[size_t(t->fieldIds[k])].Values->Count()), FRowCount);
        };
        std::vector<size_t> byCost(n);
        for (size_t k = 0; k < n; ++k)
            byCost[k] = k;
        std::stable_sort(byCost.begin(), byCost.end(), [&](size_t a, size_t b) { return cost(a) > cost(b); });
        auto members = std::make_shared<std::vector<std::vector<size_t>>>(groups);
        std::vector<int> load(groups, 0);
        for (const size_t k : byCost) {
            const size_t g = size_t(std::min_element(load.begin(), load.end()) - load.begin());
            (*members)[g].push_back(k);
            load[g] += cost(k);
        }
        // Each group's reader is made here, while the caller holds the table still.
        auto readers = std::make_shared<std::vector<TRowSymbols>>();
        readers->reserve(groups);
        for (const auto& m : *members) {
            TFP fields;
            for (const size_t k : m)
                fields.push_back(FP[k]);
            readers->emplace_back(*this, fields, nullptr);
        }
        // The pass reads every record: a mapping of them has its pages mapped in one go first,
        // unless they would crowd the machine's memory (a file larger than it is read page by
        // page). Here rather than at the load: a tab paints the table before the pass starts.
        const uint8_t* records = FAData.data();
        const int64_t available = AvailableMemory();
        const bool populate = FPackedRows > 0 && IsMappedBuffer(records) && available > 0 &&
                              int64_t(FAData.size()) < available / 2;
        t->work = [this, t, members, readers, records, populate] {
            if (populate)
                PopulateMapped(records);
            const int64_t rows = FRowCount;
            std::vector<TColumnCount> columns(t->fieldIds.size());
            RunOnThreads(
                int64_t(members->size()),
                [&](int64_t g) {
                    const std::vector<size_t>& mine = (*members)[size_t(g)];
                    for (const size_t k : mine)
                        columns[k].Prepare(size_t(FStore->Fields[size_t(t->fieldIds[k])].Values->Count()), rows);
                    const TRowSymbols& reader = (*readers)[size_t(g)];
                    // Rows in blocks, each column of a block counted in a loop of its own.
                    const int64_t blockRows = reader.BlockRows();
                    std::vector<uint32_t> block(mine.size() * size_t(std::min(blockRows, std::max<int64_t>(rows, 1))));
                    std::vector<uint32_t> kept(size_t(std::min(blockRows, std::max<int64_t>(rows, 1))));
                    for (int64_t r = 0, b = 0; r < rows; r += blockRows, ++b) {
                        if ((b & 15) == 0 && t->cancel.load(std::memory_order_relaxed))
                            return;
                        const int64_t n = std::min(blockRows, rows - r);
                        reader.ReadBlock(r, n, block.data());
                        for (size_t i = 0; i < mine.size(); ++i)
                            columns[mine[i]].Add(block.data() + int64_t(i) * n, n, kept.data());
                    }
                    for (const size_t k : mine)
                        columns[k].Finish();
                },
                unsigned(members->size()), &t->cancel);
            if (t->cancel.load())
                return;
            for (TColumnCount& c : columns) {
                t->nulls.push_back(c.nulls);
                t->unused.push_back(c.unused);
                t->valueCounts.push_back(std::move(c.counts));
            }
            t->done = true;
        };
    } else {
        for (const TQvdField& f : FStore->Fields)
            t->fieldNames.push_back(f.FieldName);
        t->work = [this, t] {
            std::string scratch;
            for (size_t i = 0; i < t->fieldNames.size(); ++i) {
                const TMoxBinaryTree& v = *FStore->Fields[i].Values;
                size_t longest = Utf16Length(t->fieldNames[i]);
                for (int32_t s = 0; s < v.Count(); ++s) {
                    if ((s & 0xFFFF) == 0 && t->cancel.load(std::memory_order_relaxed))
                        return;
                    longest = std::max(longest, Utf16Length(v.StrView(s, scratch)));
                }
                t->lengths.push_back(int32_t(std::min<size_t>(longest, INT32_MAX)));
            }
            t->done = true;
        };
    }
    // A pass that runs out of memory leaves the figures as they were and says so.
    t->work = [t, work = std::move(t->work)] {
        try {
            work();
        } catch (const std::bad_alloc&) {
            t->failed = true;
            t->done = true;
        }
    };
    slot = std::move(task);
    if (!FHoldTasks)
        Start(*t);
}

void TDatArray::Start(Task& t)
{
    t.started = true;
    try {
        t.thread = std::thread(t.work);
    } catch (const std::system_error&) {
        // No thread to be had (little memory left): do the pass now instead of failing the load.
        t.work();
    }
}

void TDatArray::StartHeldTasks()
{
    FHoldTasks = false;
    for (std::unique_ptr<Task>* slot : {&FCountTask, &FLengthTask})
        if (*slot && !(*slot)->started)
            Start(**slot);
}

void TDatArray::CountValues() { StartTask(FCountTask, true); }

void TDatArray::CalculateLength() { StartTask(FLengthTask, false); }

void TDatArray::CollectTasks(bool waitCounts, bool waitLengths)
{
    for (std::unique_ptr<Task>* slot : {&FCountTask, &FLengthTask}) {
        Task* t = slot->get();
        const bool wait = slot == &FCountTask ? waitCounts : waitLengths;
        if (!t || (!wait && !t->done))
            continue;
        if (!t->started)
            Start(*t);
        if (t->thread.joinable())
            t->thread.join();
        if (t->failed)
            FTasksFailed = true;
        else if (t->done) {
            if (t->counts) {
                for (size_t c = 0; c < t->fieldIds.size(); ++c) {
                    TQvdField& f = FStore->Fields[size_t(t->fieldIds[c])];
                    f.NumberOfNulls = t->nulls[c];
                    f.NumberOfUnusedValues = t->unused[c];
                    f.Values->AdoptEntryCounts(std::move(t->valueCounts[c]));
                }
            } else {
                for (size_t i = 0; i < t->lengths.size() && i < FStore->Fields.size(); ++i)
                    FStore->Fields[i].FieldMaxLength = t->lengths[i];
            }
        }
        slot->reset();
    }
}

bool TDatArray::CountsReady()
{
    CollectTasks(false, false);
    return !FCountTask;
}

bool TDatArray::LengthsReady()
{
    CollectTasks(false, false);
    return !FLengthTask;
}

void TDatArray::WaitForTasks()
{
    if (FCountTask || FLengthTask)
        CollectTasks(true, true);
}

void TDatArray::WaitForCounts()
{
    if (FCountTask || FLengthTask)
        CollectTasks(true, false);
}

void TDatArray::WaitForLengths()
{
    if (FCountTask || FLengthTask)
        CollectTasks(false, true);
}

void TDatArray::CancelLengths() { FLengthTask.reset(); }

void TDatArray::CancelTasks()
{
    FCountTask.reset();
    FLengthTask.reset();
}

} // namespace lumo
