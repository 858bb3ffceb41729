// Writing a QVD file: the symbol tables, the header and the records bit-packed from a row source
// go to a temporary file that replaces the target only when it is complete.
#include <cmath>
#include <cstring>

#include "foundation/MoxDateTime.h"
#include "foundation/MoxErrors.h"
#include "foundation/OrderedChunks.h"
#include "foundation/SequentialWriter.h"
#include "foundation/TempFile.h"
#include "foundation/moxtools.h"
#include "qvd/ColumnStore.h"

namespace lumo {

void TQvdFile::WriteSymbolTables(TSequentialWriter* out)
{
    // Without an output the tables are only measured: the header, written first, holds their
    // offsets and lengths, and the second pass then writes them straight into the file.
    uint64_t position = 0;
    auto write = [&](const void* p, size_t n) {
        if (out)
            out->Write(p, n);
        position += n;
    };

    for (TQvdField& f : FStore->Fields) {
        const uint64_t start = position;
        f.Offset = static_cast<int64_t>(start);
        TMoxBinaryTree& dict = *f.Values;
        const TCArray& raw = dict.ValuesBuffer();
        std::string scratch;
        const int32_t count = dict.Count();
        // The table's bytes as read are never written (values added later go after them): those
        // are read from the file rather than through the pages of its mapping.
        const size_t asRead = dict.BackToBack().second;
        auto writeRaw = [&](size_t from, size_t n) {
            const size_t mapped = from < asRead ? std::min(n, asRead - from) : 0;
            if (out && mapped > 0)
                out->WriteMapped(raw.data() + from, mapped);
            if (out && n > mapped)
                out->Write(raw.data() + from + mapped, n - mapped);
            position += n;
        };
        // Symbols with bytes behind them are copied as they are, so dual values and number
        // formats survive a save; consecutive ones go out as one block.
        size_t runStart = 0, runEnd = 0;
        auto flushRun = [&] {
            if (runEnd > runStart)
                writeRaw(runStart, runEnd - runStart);
            runStart = runEnd = 0;
        };
        int32_t j = 0;
        // Symbols as they were read lie back to back: one block, without a look at each.
        if (const auto [n, end] = dict.BackToBack(); f.SavedSymbols.empty() && n > 0) {
            writeRaw(0, end);
            j = n;
        }
        for (; j < count; ++j) {
            if (!f.SavedSymbols.empty() && f.SavedSymbols[size_t(j)] == NullSymbol) {
                flushRun(); // a value no row uses any more leaves the file
                continue;
            }
            const int32_t rec = dict.RecordId(j);
            if (rec >= 0) {
                const size_t ext = QvdSymbolExtent(raw.data(), raw.size(), size_t(rec));
                if (ext == 0)
                    throw EFormatError("Symbol " + std::to_string(j) + " of field '" + f.FieldName +
                                       "' has no complete bytes to write");
                if (runEnd != size_t(rec) || runEnd == runStart) {
                    flushRun();
                    runStart = size_t(rec);
                }
                runEnd = size_t(rec) + ext;
                continue;
            }
            flushRun();
            const std::string_view text = dict.StrView(j, scratch);
            if (f.ValFieldType != dftFloat && f.ValFieldType != dftDate) {
                const uint8_t type = qstText;
                write(&type, 1);
                write(text.data(), text.size());
                write("\0", 1);
                continue;
            }
            // Failures are told once, while measuring.
            const uint8_t type = qstDouble;
            double d = 0;
            if (f.ValFieldType == dftFloat) {
                if (!TryStrToFloat(text, d, FStore->FormatSettings)) {
                    d = 0;
                    if (!out)
                        Log("E", "Failed to convert value: " + std::string(text) + " to number for field: " + f.FieldName);
                }
            } else if (!TryStrToDateTimeFmt(text, ParseDateFormat, d, FStore->FormatSettings) &&
                       !TryStrToFloat(text, d, FStore->FormatSettings)) {
                d = 0;
                if (!out)
                    Log("E", "Failed to convert value: " + std::string(text) + " to date for field: " + f.FieldName);
            }
            write(&type, 1);
            write(&d, 8);
        }
        flushRun();
        const uint64_t length = position - start;
        if (length > uint64_t(INT32_MAX))
            throw EFormatError("The symbol table of field '" + f.FieldName + "' exceeds 2 GB");
        f.FieldLength = static_cast<int32_t>(length);
    }
    Offset = static_cast<int64_t>(position);
}

void TQvdFile::WriteFile(const TRowSource& rows)
{
    CloseStreams();
    if (FStore->NumberOfFields() == 0)
        throw ELumo("A QVD file needs at least one field");
    if (!rows && NoOfRecords > 0)
        throw ELumo("No rows to write for the table's " + std::to_string(NoOfRecords));

    Log("Information", "Writing list of values");
    WriteSymbolTables(nullptr); // their offsets and lengths, for the header

    Log("Information", "Generating headers");
    const std::string header = XmlHeader();

    TTempFile target(CleanFileName(FFileName), FFileName);
    TSequentialWriter out(target.Fd(), FFileName);
    out.Write(header);
    out.Write("\0", 1);
    // The symbol tables go in even for a table without rows, so that the header's offsets
    // and lengths always describe the file.
    WriteSymbolTables(&out);
    if (NoOfRecords > 0) {
        Log("Information", "Writing data");
        PackRows(out, rows);
    }
    out.Finish();
    target.Commit();
    Log("Information", "Done writing data");
}

namespace {
// How one field's symbol numbers become the bits of its index in a record.
struct TPackedField {
    uint32_t width;
    bool biased;
    uint32_t count;
    const std::string* name;
    const uint32_t* saved; // symbol numbers in the file, or null when they stay
};

// One row's symbols into its record of rbs bytes at o; o ends past the record.
void PackRecord(const std::vector<TPackedField>& fields, const uint32_t* symbols, int64_t row, size_t rbs,
                uint8_t*& o)
{
    uint64_t acc = 0;
    unsigned bits = 0;
    uint8_t* record = o;
    for (size_t i = 0; i < fields.size(); ++i) {
        const TPackedField& f = fields[i];
        uint32_t x = symbols[i];
        if (x == NullSymbol) {
            if (!f.biased)
                throw ELumo("Cannot write row " + std::to_string(row) + ": field '" + *f.name +
                            "' holds a Null but stores no Null");
            x = 0;
        } else {
            if (x >= f.count || (f.saved && f.saved[x] == NullSymbol))
                throw ELumo("Cannot write row " + std::to_string(row) + ": symbol " + std::to_string(x) +
                            " of field '" + *f.name + "' does not exist");
            if (f.saved)
                x = f.saved[x];
            if (f.biased)
                x += uint32_t(-QvdNullBias);
        }
        if (f.width == 0)
            continue;
        acc |= uint64_t(x) << bits;
        bits += f.width;
        while (bits >= 8) {
            *o++ = uint8_t(acc);
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0)
        *o++ = uint8_t(acc);
    // The last field reaches the byte boundary, so every record is exactly rbs bytes.
    while (size_t(o - record) < rbs)
        *o++ = 0;
}
} // namespace

void TQvdFile::PackRows(TSequentialWriter& outFile, const TRowSource& rows)
{
    const size_t nf = size_t(FStore->NumberOfFields());
    const size_t rbs = size_t(FRecordByteSize);
    std::vector<TPackedField> fields(nf);
    for (size_t i = 0; i < nf; ++i) {
        const TQvdField& f = FStore->Fields[i];
        fields[i] = TPackedField{uint32_t(f.Layout.BitWidth), f.Layout.Bias == QvdNullBias, uint32_t(f.Values->Count()),
                                 &f.FieldName, f.SavedSymbols.empty() ? nullptr : f.SavedSymbols.data()};
    }
    // Blocks of rows packed on all cores and written in order. Each buffer of the ring is fresh
    // memory on its first use: blocks of at most 512 KB keep them few megabytes in all.
    const size_t rowsPerBlock = std::max<size_t>(1, std::min((4u << 20) / (nf * 4), (512u << 10) / std::max<size_t>(rbs, 1)));
    FormatRowsInOrder(
        NoOfRecords, int64_t(rowsPerBlock),
        [&](int64_t from, int64_t to, std::string& out) {
            std::vector<uint32_t> symbols(nf);
            out.resize(size_t(to - from) * rbs + 8);
            uint8_t* o = reinterpret_cast<uint8_t*>(out.data());
            for (int64_t r = from; r < to; ++r) {
                rows(r, symbols.data());
                PackRecord(fields, symbols.data(), r, rbs, o);
            }
            out.resize(size_t(o - reinterpret_cast<uint8_t*>(out.data())));
        },
        [&](std::string_view bytes, int64_t) { outFile.Write(bytes); });
}

} // namespace lumo
