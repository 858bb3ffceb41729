// The field store and packed rows of a text table, joined from pieces read on several threads.
#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/MoxErrors.h"
#include "foundation/OrderedChunks.h"
#include "foundation/SystemMemory.h"
#include "model/DatArray.h"
#include "model/TextChunks.h"
#include "qvd/ColumnStore.h"

namespace lumo {

namespace {
// Each field costs a few KB however short its name: a header line of commas must not take
// gigabytes.
constexpr size_t MaxTextFields = 32768;

constexpr size_t SegmentBytes = size_t(48) << 20;

// The layout a QVD of the fields' dictionaries as they are now has: the fewest bits for each
// field's symbols, two more for a field with Nulls. Returns the record's size in bytes.
int64_t LayoutNow(const std::deque<TQvdField>& fields, std::vector<TQvdBitLayout>& layout)
{
    layout.assign(fields.size(), TQvdBitLayout{});
    int32_t offset = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const TQvdField& f = fields[i];
        const int32_t count = f.Values->Count();
        TQvdBitLayout& l = layout[i];
        l.Bias = count == 0 ? QvdNullBias : f.Layout.Bias;
        const int32_t w = QvdSymbolBits(count, l.Bias == QvdNullBias);
        if (w > MaxQvdBitWidth)
            throw EFormatError("Field '" + f.FieldName + "' has too many values for a table");
        l.Place(offset, w);
        offset += w;
    }
    return (int64_t(offset) + 7) / 8;
}

bool SameLayout(const std::vector<TQvdBitLayout>& a, const std::vector<TQvdBitLayout>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].BitOffset != b[i].BitOffset || a[i].BitWidth != b[i].BitWidth || a[i].Bias != b[i].Bias)
            return false;
    return true;
}

// Sets a symbol's bits in a record that starts zeroed.
inline void PutSymbol(uint8_t* rec, const TQvdBitLayout& l, uint32_t s)
{
    if (l.BitWidth == 0)
        return;
    const uint64_t raw = s == NullSymbol ? 0 : uint64_t(s) - uint64_t(int64_t(l.Bias));
    const unsigned shift = unsigned(l.BitOffset % 8);
    const uint64_t bits = raw << shift;
    const size_t bytes = (shift + unsigned(l.BitWidth) + 7) / 8;
    for (size_t j = 0; j < bytes; ++j)
        rec[size_t(l.StartByteNo) + j] |= uint8_t(bits >> (8 * j));
}
} // namespace

void TTextStore::SetFields(const std::vector<std::string>& names)
{
    if (names.size() > MaxTextFields)
        throw EFormatError("The file has " + std::to_string(names.size()) + " fields; a table holds at most " +
                           std::to_string(MaxTextFields));
    FFields.SetNumberOfFields(int32_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        TQvdField& f = FFields.Fields[i];
        f.FieldName = names[i].empty() ? "F" + std::to_string(i + 1) : names[i];
        f.ID = int32_t(i);
        f.Values->OwnsData = true;
    }
    FColumns.assign(names.size(), TColumn{});
    FTyped.assign(names.size(), TTypedIndex{});
    FDD.SetStore(&FFields);
}

// The symbol of a piece's value in field c, added when new. flags and index are the column's,
// kept by its thread.
uint32_t TTextStore::SymbolOf(size_t c, const TLocalValue& lv, TTrValue& v, TColumn& flags, TTypedIndex& index)
{
    v.IsNumber = lv.Type != tcText;
    v.Number = lv.Number;
    v.StrValue.assign(lv.Text);
    if (lv.Class == lcTyped) {
        (lv.Type == tcDate || lv.Type == tcTimestamp ? flags.dates : flags.numbers) |= lv.Type != tcText;
        flags.times |= lv.Type == tcTimestamp;
    } else if (lv.Class == lcNumber) {
        flags.numbers = true;
    }
    // A zero character is not kept in a symbol: such a text shows as another one, which only
    // the field's own index, by the text kept, finds.
    flags.typed = flags.typed && lv.Class == lcTyped && lv.Text.find('\0') == std::string_view::npos;
    if (!flags.typed) {
        index.Clear(); // the field's own index, by text, takes over
        return FFields.AssignFieldValue(int32_t(c), v);
    }
    // A number above all before is new (ids, times rise): no look-up, and while the numbers
    // keep rising no index at all.
    if (v.IsNumber && lv.Number > flags.highest) {
        flags.highest = lv.Number;
        return FFields.AppendNewFieldValue(int32_t(c), v);
    }
    const int32_t id = index.Find(*FFields.Fields[c].Values, v.IsNumber, lv.Number, lv.Text);
    if (id >= 0)
        return uint32_t(id);
    if (index.Crowded()) {
        flags.typed = false;
        index.Clear();
        return FFields.AssignFieldValue(int32_t(c), v);
    }
    return FFields.AppendNewFieldValue(int32_t(c), v);
}

void TTextStore::Join(std::vector<TTextChunk>& chunks, size_t count, double share)
{
    const size_t width = FColumns.size();
    // symbols[k * width + c][i]: the symbol of value i of column c of piece k.
    std::vector<std::vector<uint32_t>> symbols(count * width);
    // Values are added to a field in file order, so its dictionary is the one a reading from the
    // top builds; the fields are independent of each other. Each thread keeps its column's flags,
    // index and symbols to itself until the column is done: the columns' entries lie side by
    // side, and writing them at every value shared cache lines between the threads.
    RunOnThreads(int64_t(width), [&](int64_t col) {
        const size_t c = size_t(col);
        TQvdField& f = FFields.Fields[c];
        TColumn flags = FColumns[c];
        TTypedIndex index = std::move(FTyped[c]);
        TTrValue v;
        for (size_t k = 0; k < count; ++k) {
            const TLocalDictionary& d = chunks[k].Columns[c];
            if (d.HasNull)
                f.Layout.Bias = QvdNullBias;
            std::vector<uint32_t> out;
            out.reserve(d.Values().size());
            const std::vector<TLocalValue>& values = d.Values();
            const TMoxBinaryTree& dict = *f.Values;
            for (size_t i = 0; i < values.size(); ++i) {
                if (constexpr size_t ahead = 12; i + ahead < values.size()) {
                    const TLocalValue& next = values[i + ahead];
                    if (flags.typed)
                        index.Prefetch(dict, next.Type != tcText, next.Number, next.Text);
                    else
                        dict.Prefetch(next.Text);
                }
                out.push_back(SymbolOf(c, values[i], v, flags, index));
            }
            symbols[k * width + c] = std::move(out);
        }
        FColumns[c] = flags;
        FTyped[c] = std::move(index);
    });
    if (FWindows.empty()) {
        int64_t rows = 0;
        for (size_t k = 0; k < count; ++k)
            rows += chunks[k].Rows;
        ReserveFor(share, rows);
    }
    // The cells become symbols, packed with the widths the dictionaries have now.
    TPackedWindow w;
    w.RecordBytes = LayoutNow(FFields.Fields, w.Layout);
    w.FirstRow = FRows;
    std::vector<int64_t> firstRow(count + 1, 0);
    for (size_t k = 0; k < count; ++k)
        firstRow[k + 1] = firstRow[k] + chunks[k].Rows;
    w.Rows = firstRow[count];
    uint8_t* records = PlaceWindow(w);
    RunOnThreads(int64_t(count), [&](int64_t item) {
        const size_t k = size_t(item);
        const std::vector<uint32_t>& cells = chunks[k].Cells;
        uint8_t* rec = records + firstRow[k] * w.RecordBytes;
        for (size_t i = 0; i < cells.size(); i += width, rec += w.RecordBytes) {
            std::memset(rec, 0, size_t(w.RecordBytes));
            for (size_t c = 0; c < width; ++c) {
                const uint32_t s = cells[i + c];
                PutSymbol(rec, w.Layout[c], s == LocalNull ? NullSymbol : symbols[k * width + c][s]);
            }
        }
    });
    FRows += w.Rows;
    FWindows.push_back(std::move(w));
    for (size_t k = 0; k < count; ++k)
        chunks[k].Cells.clear(); // the next read fills them again
}

// A dictionary that doubles copies itself and holds both copies for a moment, a large one
// hundreds of megabytes. Sized from the share of the text the first window holds, it grows no
// more unless the rest of the text differs; space reserved and not used is never touched.
void TTextStore::ReserveFor(double share, int64_t rows)
{
    if (!(share > 0 && share < 0.5))
        return;
    const double scale = 1.25 / share;
    // A column of distinct values (keys, amounts) goes on so: its index is grown once, and
    // growing it again by doubling would go over every symbol each time. Not with the margin:
    // four bytes a slot for a quarter more symbols than there may be is a lot.
    std::vector<double> indexed(FFields.Fields.size(), 0);
    double total = 0;
    for (size_t c = 0; c < FFields.Fields.size(); ++c) {
        const TQvdField& f = FFields.Fields[c];
        if (!FTyped[c].Empty() && double(f.Values->Count()) >= 0.9 * double(rows))
            indexed[c] = double(f.Values->Count()) / share;
        total += indexed[c] * 6 + (double(f.Values->ValuesBuffer().size()) + 4 * double(f.Values->Count())) * scale;
    }
    // Only an estimate: nothing is reserved that the machine may not have.
    const int64_t available = AvailableMemory();
    if (available <= 0 || total > double(available) / 4)
        return;
    for (size_t c = 0; c < FFields.Fields.size(); ++c) {
        TQvdField& f = FFields.Fields[c];
        TCArray& raw = f.Values->ValuesBuffer();
        try {
            if (indexed[c] > 0)
                FTyped[c].Reserve(*f.Values, size_t(indexed[c]));
            if (double(raw.size()) * scale >= double(8 << 20)) {
                raw.reserve(size_t(double(raw.size()) * scale));
                f.Values->Reserve(size_t(double(f.Values->Count()) * scale));
            }
        } catch (const std::bad_alloc&) {
            FTyped[c].Clear(); // built again at the next look-up; the dictionary grows as it would have
        }
    }
}

uint8_t* TTextStore::PlaceWindow(TPackedWindow& w)
{
    const size_t bytes = size_t(w.Rows * w.RecordBytes) + QvdRecordPadding;
    if (FSegments.empty() || FSegments.back().capacity() - FSegments.back().size() < bytes) {
        FSegments.emplace_back();
        FSegments.back().reserve(std::max(bytes, SegmentBytes));
    }
    TCArray& segment = FSegments.back();
    w.Segment = FSegments.size() - 1;
    w.Offset = segment.size();
    segment.resize(segment.size() + bytes);
    std::memset(segment.data() + segment.size() - QvdRecordPadding, 0, QvdRecordPadding);
    return segment.data() + w.Offset;
}

void TTextStore::PackRows()
{
    std::vector<TQvdBitLayout> layout;
    int64_t recordBytes = LayoutNow(FFields.Fields, layout);
    for (size_t c = 0; c < layout.size(); ++c)
        FFields.Fields[c].Layout = layout[c];
    if (recordBytes == 0 && FRows > 0)
        recordBytes = 1;
    FDD.SetStore(&FFields, recordBytes);
    uint8_t* records = FDD.PreparePackedRows(FRows);
    const size_t width = layout.size();
    // Segment by segment, so that each is handed back before the next one's rows are written.
    size_t first = 0;
    for (size_t seg = 0; seg < FSegments.size(); ++seg) {
        size_t end = first;
        while (end < FWindows.size() && FWindows[end].Segment == seg)
            ++end;
        RunOnThreads(int64_t(end - first), [&](int64_t item) {
            const TPackedWindow& w = FWindows[first + size_t(item)];
            const uint8_t* from = FSegments[seg].data() + w.Offset;
            uint8_t* to = records + w.FirstRow * recordBytes;
            if (w.RecordBytes == recordBytes && SameLayout(w.Layout, layout)) {
                std::memcpy(to, from, size_t(w.Rows * recordBytes));
                return;
            }
            for (int64_t r = 0; r < w.Rows; ++r, from += w.RecordBytes, to += recordBytes) {
                std::memset(to, 0, size_t(recordBytes));
                for (size_t c = 0; c < width; ++c) {
                    // Raw 0 and 1 of a column with Nulls (bias -2) are Null.
                    const int64_t s = int64_t(w.Layout[c].RawIndex(from)) + w.Layout[c].Bias;
                    PutSymbol(to, layout[c], s < 0 ? NullSymbol : uint32_t(s));
                }
            }
        });
        TCArray().swap(FSegments[seg]);
        first = end;
    }
    FWindows.clear();
    FSegments.clear();
}

void TTextStore::Finish()
{
    // The indexes found equal values while the rows came in; an edit builds them again.
    for (TQvdField& f : FFields.Fields)
        f.Values->DropIndex();
    FTyped.clear();
    PackRows();
    for (size_t i = 0; i < FColumns.size(); ++i) {
        TQvdField& f = FFields.Fields[i];
        if (FColumns[i].dates && !FColumns[i].numbers) {
            f.Kinds.IsDate = true;
            f.ValFieldType = dftDate;
            f.InstallDecoder(FFields.FormatSettings);
            if (FColumns[i].times) { // timestamps at midnight are still timestamps
                f.FormatFromFile = true;
                f.FType = qvdFAT_TIMESTAMP;
                f.FTypeName = "TIMESTAMP";
                f.TagList = {"$numeric", "$timestamp"};
            }
        }
        f.NoOfSymbols = f.Values->Count(); // what a QVD header would say
    }
    FDD.CountValues();
    FDD.CalculateLength();
}

} // namespace lumo
