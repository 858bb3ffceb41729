// The field store and packed rows of a text table, joined from pieces read on several threads.
#include <algorithm>
#include <cstring>

#include "foundation/MoxErrors.h"
#include "foundation/OrderedChunks.h"
#include "model/DatArray.h"
#include "model/TextChunks.h"
#include "qvd/ColumnStore.h"

namespace lumo {

namespace {
// Each field costs a few KB however short its name: a header line of commas must not take
// gigabytes.
constexpr size_t MaxTextFields = 32768;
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
    FDD.SetStore(&FFields);
}

void TTextStore::Join(std::vector<TTextChunk>& chunks, size_t count)
{
    const size_t width = FColumns.size();
    // symbols[k * width + c][i]: the symbol of value i of column c of piece k.
    std::vector<std::vector<uint32_t>> symbols(count * width);
    // Values are added to a field in file order, so its dictionary is the one a reading from the
    // top builds; the fields are independent of each other. Each thread keeps its column's flags
    // and symbols to itself until the column is done: the columns' entries lie side by side, and
    // writing them at every value shared cache lines between the threads.
    RunOnThreads(int64_t(width), [&](int64_t col) {
        const size_t c = size_t(col);
        TQvdField& f = FFields.Fields[c];
        TColumn flags = FColumns[c];
        TTrValue v;
        for (size_t k = 0; k < count; ++k) {
            const TLocalDictionary& d = chunks[k].Columns[c];
            if (d.HasNull)
                f.Layout.Bias = QvdNullBias;
            std::vector<uint32_t> out;
            out.reserve(d.Values().size());
            for (const TLocalValue& lv : d.Values()) {
                v.IsNumber = lv.Type != tcText;
                v.Number = lv.Number;
                v.StrValue.assign(lv.Text);
                if (lv.Class == lcTyped) {
                    (lv.Type == tcDate || lv.Type == tcTimestamp ? flags.dates : flags.numbers) |= lv.Type != tcText;
                    flags.times |= lv.Type == tcTimestamp;
                } else if (lv.Class == lcNumber) {
                    flags.numbers = true;
                }
                out.push_back(FFields.AssignFieldValue(int32_t(c), v));
            }
            symbols[k * width + c] = std::move(out);
        }
        FColumns[c] = flags;
    });
    // The cells become symbols in place.
    RunOnThreads(int64_t(count), [&](int64_t item) {
        const size_t k = size_t(item);
        std::vector<uint32_t>& cells = chunks[k].Cells;
        for (size_t i = 0; i < cells.size(); i += width)
            for (size_t c = 0; c < width; ++c) {
                uint32_t& s = cells[i + c];
                if (s != LocalNull)
                    s = symbols[k * width + c][s];
            }
    });
    for (size_t k = 0; k < count; ++k) {
        FRows += chunks[k].Rows;
        if (chunks[k].Rows)
            FBlocks.push_back(std::move(chunks[k].Cells));
        chunks[k].Cells = {};
    }
}

void TTextStore::PackRows()
{
    // The layout a QVD of these dictionaries has: the fewest bits for each field's symbols, two
    // more for a field with Nulls.
    int32_t offset = 0;
    for (TQvdField& f : FFields.Fields) {
        const int32_t count = f.Values->Count();
        int32_t w = 0;
        if (count == 0) {
            f.Layout.Bias = QvdNullBias;
        } else {
            while (w < 32 && (uint64_t(1) << w) < uint64_t(count))
                ++w;
            if (f.Layout.Bias == QvdNullBias)
                w += 2;
        }
        if (w > MaxQvdBitWidth)
            throw EFormatError("Field '" + f.FieldName + "' has too many values for a table");
        f.Layout.Place(offset, w);
        offset += w;
    }
    int64_t recordBytes = (int64_t(offset) + 7) / 8;
    if (recordBytes == 0 && FRows > 0)
        recordBytes = 1;
    FDD.SetStore(&FFields, recordBytes);
    uint8_t* records = FDD.PreparePackedRows(FRows);
    std::vector<int64_t> firstRow(FBlocks.size() + 1, 0);
    const size_t width = FColumns.size();
    for (size_t b = 0; b < FBlocks.size(); ++b)
        firstRow[b + 1] = firstRow[b] + int64_t(FBlocks[b].size() / std::max<size_t>(width, 1));
    RunOnThreads(int64_t(FBlocks.size()), [&](int64_t item) {
        std::vector<uint32_t>& block = FBlocks[size_t(item)];
        uint8_t* rec = records + firstRow[size_t(item)] * recordBytes;
        for (size_t i = 0; i < block.size(); i += width, rec += recordBytes) {
            std::memset(rec, 0, size_t(recordBytes));
            for (size_t c = 0; c < width; ++c) {
                const TQvdBitLayout& l = FFields.Fields[c].Layout;
                if (l.BitWidth == 0)
                    continue;
                const uint32_t s = block[i + c];
                const uint64_t raw = s == NullSymbol ? 0 : uint64_t(s) - uint64_t(int64_t(l.Bias));
                const unsigned shift = unsigned(l.BitOffset % 8);
                const uint64_t bits = raw << shift;
                const size_t bytes = (shift + unsigned(l.BitWidth) + 7) / 8;
                for (size_t j = 0; j < bytes; ++j)
                    rec[size_t(l.StartByteNo) + j] |= uint8_t(bits >> (8 * j));
            }
        }
        std::vector<uint32_t>().swap(block);
    });
    FBlocks.clear();
}

void TTextStore::Finish()
{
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
