// Apache Parquet output: one column per field (INT64 integers, DOUBLE numbers, DATE dates,
// TIMESTAMP in microseconds not adjusted to UTC, UTF-8 STRING texts), every column optional with
// Nulls as definition levels. Rows are gathered into row groups of bounded size, each column
// chunk one page, compressed with zstd, snappy or not at all, with min/max/null-count
// statistics. Written into a new file beside the target and renamed over it when complete.
#include <snappy-c.h>
#include <zstd.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "export/ExportWriter.h"
#include "export/ParquetFormat.h"
#include "foundation/MoxErrors.h"
#include "foundation/MoxUtf8.h"
#include "foundation/SequentialWriter.h"
#include "foundation/TempFile.h"

namespace lumo {

namespace {
using namespace parquet;

// A row group ends at this many rows or once its columns hold this many bytes, whichever is
// first: memory stays bounded whatever the table's size, and each page well inside 2 GB.
// Smaller groups keep the buffers warm (they are reused from group to group).
constexpr int64_t RowGroupRows = int64_t(1) << 18;
constexpr size_t RowGroupBytes = size_t(32) << 20;
// Texts longer than this are not kept as a chunk's min or max (the statistics then have none).
constexpr size_t MaxStatisticsText = 256;
constexpr int ZstdLevel = 1;

template <class T>
void AppendPlain(std::string& out, T v)
{
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out.append(b, sizeof(T));
}

// What the footer says of one column chunk.
struct TChunkMeta {
    int64_t DictionaryOffset = -1; // the dictionary page, when the chunk has one
    int64_t PageOffset = 0, Values = 0, Uncompressed = 0, Compressed = 0, Nulls = 0;
    bool HasMinMax = false;
    std::string Min, Max;
};
struct TRowGroupMeta {
    std::vector<TChunkMeta> Chunks;
    int64_t Rows = 0, Offset = 0, Uncompressed = 0, Compressed = 0;
};

// One column of the row group being gathered.
struct TColumnBuffer {
    std::vector<uint32_t> Defined; // 1 per row with a value, 0 per Null
    std::string Values;           // the values, PLAIN encoded
    std::vector<uint32_t> Indices; // or, in a column of a dictionary, the symbols
    int64_t Nulls = 0;
    bool Seen = false;            // a value for min and max was met
    int64_t MinI = 0, MaxI = 0;
    double MinD = 0, MaxD = 0;
    std::string MinS, MaxS;
    bool TextStatistics = true;
    void Clear()
    {
        Defined.clear();
        Values.clear();
        Indices.clear();
        Nulls = 0;
        Seen = false;
        MinS.clear();
        MaxS.clear();
        TextStatistics = true;
    }
};

// A field's own dictionary as a column chunk's dictionary page, where values repeat enough for
// it to pay: the chunk then stores each cell as its symbol, bit-packed.
struct TDictionary {
    bool Use = false;
    uint32_t Count = 0;
    int BitWidth = 1;
    std::string Plain; // every value, PLAIN encoded: the dictionary page
    // The values again for the statistics (texts point into Plain).
    std::vector<int64_t> Integers;
    std::vector<double> Doubles;
    std::vector<std::string_view> Texts;
};
// A dictionary pays when the chunk's cells outnumber its values at least this many times...
constexpr int64_t DictionaryRepeats = 2;
// ...and it is no larger than this.
constexpr size_t MaxDictionaryBytes = size_t(16) << 20;

class ParquetExport final : public TExportWriter {
public:
    ParquetExport(const std::string& fileName, TExportOptions::TCompression compression, int64_t rows)
        : FFileName(fileName), FTemp(fileName), FOut(FTemp.Fd(), fileName),
          FCodec(compression == TExportOptions::cmZstd     ? cdZstd
                 : compression == TExportOptions::cmSnappy ? cdSnappy
                                                           : cdUncompressed),
          FRows(rows)
    {
        FOut.Write("PAR1", 4);
    }

    ~ParquetExport() override
    {
        if (FWriter.joinable())
            FWriter.join();
        ZSTD_freeCCtx(FZstd);
    }

    bool TypedCells() const override { return true; }
    void SetColumnTypes(const std::vector<TColumnType>& types) override { FTypes = types; }

    void WriteHeader(const std::vector<std::string>& names) override
    {
        if (names.empty())
            throw ELumo("A Parquet file needs at least one field");
        FNames = names;
        FTypes.resize(names.size(), ctText);
        FColumns.assign(names.size(), TColumnBuffer());
    }

    void SetDictionaries(const std::vector<TFieldDictionary>& fields) override
    {
        FDictionaries.assign(FTypes.size(), TDictionary());
        std::string scratch;
        const int64_t groupRows = std::min(RowGroupRows, FRows);
        for (size_t c = 0; c < fields.size() && c < FTypes.size(); ++c) {
            const TFieldDictionary& f = fields[c];
            if (f.Count == 0 || f.Count * DictionaryRepeats > groupRows || f.Count > int64_t(UINT32_MAX / 2))
                continue;
            TDictionary d;
            d.Count = uint32_t(f.Count);
            std::vector<size_t> textEnds;
            for (uint32_t s = 0; s < d.Count && d.Plain.size() <= MaxDictionaryBytes; ++s) {
                const TTypedCell v = f.Value(s, scratch);
                switch (FTypes[c]) {
                case ctInteger: AppendPlain(d.Plain, v.Integer), d.Integers.push_back(v.Integer); break;
                case ctTimestamp: AppendPlain(d.Plain, v.Integer * 1000), d.Integers.push_back(v.Integer * 1000); break;
                case ctDate: AppendPlain(d.Plain, int32_t(v.Integer)), d.Integers.push_back(v.Integer); break;
                case ctDouble: AppendPlain(d.Plain, v.Number), d.Doubles.push_back(v.Number); break;
                default: {
                    const std::string_view text = Utf8(v.Text);
                    AppendPlain(d.Plain, uint32_t(text.size()));
                    d.Plain.append(text);
                    textEnds.push_back(d.Plain.size());
                }
                }
            }
            if (d.Plain.size() > MaxDictionaryBytes)
                continue;
            while (d.BitWidth < 32 && (uint64_t(1) << d.BitWidth) < d.Count)
                ++d.BitWidth;
            d.Use = true;
            TDictionary& placed = FDictionaries[c] = std::move(d);
            // Views into the dictionary's own bytes, taken where they stay.
            for (size_t i = 0; i < textEnds.size(); ++i) {
                const size_t start = (i ? textEnds[i - 1] : 0) + 4;
                placed.Texts.emplace_back(placed.Plain.data() + start, textEnds[i] - start);
            }
        }
    }

    // Untyped rows: every column a text column of the cells' texts, an empty text Null.
    void WriteRow(const std::vector<std::string_view>& cells) override
    {
        FTypes.assign(cells.size(), ctText);
        std::vector<TTypedCell> typed(cells.size());
        for (size_t i = 0; i < cells.size(); ++i) {
            typed[i].Kind = cells[i].empty() ? TTypedCell::tcNull : TTypedCell::tcText;
            typed[i].Text = cells[i];
        }
        WriteTypedRow(typed);
    }

    void WriteTypedRow(const std::vector<TTypedCell>& cells) override
    {
        for (size_t c = 0; c < FColumns.size(); ++c)
            Append(c, c < cells.size() ? cells[c] : TTypedCell());
        ++FGroupRows;
        if (FGroupRows >= RowGroupRows || FGroupBytes >= RowGroupBytes)
            FlushRowGroup();
    }

    void Close() override
    {
        FlushRowGroup();
        WaitForWriting();
        const std::string footer = Footer();
        FOut.Write(footer);
        char tail[8];
        const uint32_t n = uint32_t(footer.size());
        std::memcpy(tail, &n, 4);
        std::memcpy(tail + 4, "PAR1", 4);
        FOut.Write(tail, 8);
        FOut.Finish();
        FTemp.Commit();
    }

private:
    void Append(size_t c, const TTypedCell& cell)
    {
        TColumnBuffer& b = FColumns[c];
        if (cell.Kind == TTypedCell::tcNull) {
            b.Defined.push_back(0);
            ++b.Nulls;
            return;
        }
        b.Defined.push_back(1);
        if (c < FDictionaries.size() && FDictionaries[c].Use) {
            if (cell.Symbol >= FDictionaries[c].Count)
                throw ELumo("A cell of field '" + FNames[c] + "' has no symbol in the field's dictionary");
            b.Indices.push_back(cell.Symbol);
            FGroupBytes += 4;
            return;
        }
        const size_t before = b.Values.size();
        switch (FTypes[c]) {
        case ctInteger: AppendInteger(b, cell.Integer); break;
        case ctTimestamp: AppendInteger(b, cell.Integer * 1000); break; // milliseconds to microseconds
        case ctDate: {
            const int32_t days = int32_t(cell.Integer);
            AppendPlain(b.Values, days);
            Track(b, int64_t(days));
            break;
        }
        case ctDouble: {
            AppendPlain(b.Values, cell.Number);
            if (!std::isnan(cell.Number)) {
                b.MinD = b.Seen ? std::min(b.MinD, cell.Number) : cell.Number;
                b.MaxD = b.Seen ? std::max(b.MaxD, cell.Number) : cell.Number;
                b.Seen = true;
            }
            break;
        }
        default: AppendText(b, cell.Text);
        }
        FGroupBytes += b.Values.size() - before + 1;
    }

    static void Track(TColumnBuffer& b, int64_t v)
    {
        b.MinI = b.Seen ? std::min(b.MinI, v) : v;
        b.MaxI = b.Seen ? std::max(b.MaxI, v) : v;
        b.Seen = true;
    }
    static void AppendInteger(TColumnBuffer& b, int64_t v)
    {
        AppendPlain(b.Values, v);
        Track(b, v);
    }

    // A STRING column holds UTF-8 only.
    std::string_view Utf8(std::string_view text)
    {
        bool ascii = true;
        for (unsigned char ch : text)
            ascii = ascii && ch < 0x80;
        if (ascii || IsValidUtf8(text))
            return text;
        FSanitized = SanitizeUtf8(text);
        return FSanitized;
    }

    void AppendText(TColumnBuffer& b, std::string_view text)
    {
        text = Utf8(text);
        AppendPlain(b.Values, uint32_t(text.size()));
        b.Values.append(text);
        if (text.size() > MaxStatisticsText)
            b.TextStatistics = false;
        if (!b.TextStatistics)
            return;
        if (!b.Seen || text < b.MinS)
            b.MinS.assign(text);
        if (!b.Seen || text > b.MaxS)
            b.MaxS.assign(text);
        b.Seen = true;
    }

    // A full row group is encoded, compressed and written on a thread of its own while the next
    // one is gathered; the group before it is complete by then, so groups reach the file in order.
    void FlushRowGroup()
    {
        if (FGroupRows == 0)
            return;
        WaitForWriting();
        std::swap(FColumns, FWriting);
        if (FColumns.size() != FWriting.size())
            FColumns.assign(FWriting.size(), TColumnBuffer());
        const int64_t rows = FGroupRows;
        FTotalRows += rows;
        FGroupRows = 0;
        FGroupBytes = 0;
        try {
            FWriter = std::thread([this, rows] {
                try {
                    WriteRowGroup(rows);
                } catch (...) {
                    FFailure = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            WriteRowGroup(rows); // no thread to spare: written here
        }
    }

    // Raises the failure of the group written last, if any.
    void WaitForWriting()
    {
        if (FWriter.joinable())
            FWriter.join();
        if (FFailure)
            std::rethrow_exception(std::exchange(FFailure, nullptr));
    }

    void WriteRowGroup(int64_t rows)
    {
        TRowGroupMeta group;
        group.Rows = rows;
        group.Offset = int64_t(FOut.Position());
        for (size_t c = 0; c < FWriting.size(); ++c) {
            group.Chunks.push_back(WriteChunk(c, FWriting[c]));
            group.Uncompressed += group.Chunks.back().Uncompressed;
            group.Compressed += group.Chunks.back().Compressed;
            FWriting[c].Clear();
        }
        FGroups.push_back(std::move(group));
    }

    // Writes a page (its header, then its compressed body) and counts it into the chunk.
    void WritePage(TChunkMeta& meta, TPageType type, size_t pageSize, std::string_view body, int64_t values,
                   TEncoding encoding, const std::string& field)
    {
        if (pageSize > size_t(INT32_MAX) || body.size() > size_t(INT32_MAX))
            throw ELumo("A Parquet page of field '" + field + "' would exceed 2 GB");
        TThriftWriter h;
        h.I32(1, type);
        h.I32(2, int32_t(pageSize));
        h.I32(3, int32_t(body.size()));
        h.Struct(type == pgData ? 5 : 7);
        h.I32(1, int32_t(values));
        h.I32(2, encoding);
        if (type == pgData) {
            h.I32(3, enRle);
            h.I32(4, enRle);
        }
        h.End();
        h.End();
        FOut.Write(h.Bytes());
        FOut.Write(body);
        meta.Uncompressed += int64_t(h.Bytes().size() + pageSize);
        meta.Compressed += int64_t(h.Bytes().size() + body.size());
    }

    // The min and max of a chunk of symbols: over the dictionary's values its cells use.
    void DictionaryStatistics(size_t c, TColumnBuffer& b) const
    {
        const TDictionary& d = FDictionaries[c];
        std::vector<uint8_t> used(d.Count, 0);
        for (uint32_t s : b.Indices)
            used[s] = 1;
        for (uint32_t s = 0; s < d.Count; ++s) {
            if (!used[s])
                continue;
            if (!d.Integers.empty()) {
                Track(b, d.Integers[s]);
            } else if (!d.Doubles.empty()) {
                const double v = d.Doubles[s];
                if (!std::isnan(v)) {
                    b.MinD = b.Seen ? std::min(b.MinD, v) : v;
                    b.MaxD = b.Seen ? std::max(b.MaxD, v) : v;
                    b.Seen = true;
                }
            } else if (s < d.Texts.size()) {
                const std::string_view t = d.Texts[s];
                b.TextStatistics = b.TextStatistics && t.size() <= MaxStatisticsText;
                if (!b.Seen || t < b.MinS)
                    b.MinS.assign(t);
                if (!b.Seen || t > b.MaxS)
                    b.MaxS.assign(t);
                b.Seen = true;
            }
        }
    }

    TChunkMeta WriteChunk(size_t c, TColumnBuffer& b)
    {
        TChunkMeta meta;
        meta.Values = int64_t(b.Defined.size());
        meta.Nulls = b.Nulls;
        const bool dictionary = c < FDictionaries.size() && FDictionaries[c].Use;
        if (dictionary) {
            const TDictionary& d = FDictionaries[c];
            meta.DictionaryOffset = int64_t(FOut.Position());
            WritePage(meta, pgDictionary, d.Plain.size(), Compress({}, d.Plain), d.Count, enPlain, FNames[c]);
            FIndexBytes.assign(1, char(d.BitWidth));
            AppendHybrid(FIndexBytes, b.Indices.data(), b.Indices.size(), d.BitWidth);
            DictionaryStatistics(c, b);
        }
        // The page: definition levels (length, then the hybrid), then the values.
        FLevels.assign(4, '\0');
        AppendHybrid(FLevels, b.Defined.data(), b.Defined.size(), 1);
        const uint32_t levelBytes = uint32_t(FLevels.size() - 4);
        std::memcpy(FLevels.data(), &levelBytes, 4);
        const std::string& values = dictionary ? FIndexBytes : b.Values;
        meta.PageOffset = int64_t(FOut.Position());
        WritePage(meta, pgData, FLevels.size() + values.size(), Compress(FLevels, values), meta.Values,
                  dictionary ? enRleDictionary : enPlain, FNames[c]);

        meta.HasMinMax = b.Seen;
        if (b.Seen) {
            switch (FTypes[c]) {
            case ctDate:
                AppendPlain(meta.Min, int32_t(b.MinI));
                AppendPlain(meta.Max, int32_t(b.MaxI));
                break;
            case ctInteger:
                AppendPlain(meta.Min, b.MinI);
                AppendPlain(meta.Max, b.MaxI);
                break;
            case ctTimestamp: // tracked in microseconds, as stored
                AppendPlain(meta.Min, b.MinI);
                AppendPlain(meta.Max, b.MaxI);
                break;
            case ctDouble:
                // Zeros as the format asks: a minimum of -0, a maximum of +0.
                AppendPlain(meta.Min, b.MinD == 0 ? -0.0 : b.MinD);
                AppendPlain(meta.Max, b.MaxD == 0 ? 0.0 : b.MaxD);
                break;
            default:
                meta.HasMinMax = b.TextStatistics;
                meta.Min = b.MinS;
                meta.Max = b.MaxS;
            }
        }
        return meta;
    }

    // A page made of two parts, compressed as one.
    std::string_view Compress(const std::string& head, const std::string& rest)
    {
        if (FCodec == cdZstd) {
            if (!FZstd) {
                FZstd = ZSTD_createCCtx();
                if (!FZstd)
                    throw EOutOfMemory("Not enough memory to compress " + FFileName);
                ZSTD_CCtx_setParameter(FZstd, ZSTD_c_compressionLevel, ZstdLevel);
            }
            ZSTD_CCtx_reset(FZstd, ZSTD_reset_session_only);
            ZSTD_CCtx_setPledgedSrcSize(FZstd, head.size() + rest.size());
            FCompressed.resize(ZSTD_compressBound(head.size() + rest.size()));
            ZSTD_outBuffer out{FCompressed.data(), FCompressed.size(), 0};
            ZSTD_inBuffer first{head.data(), head.size(), 0};
            ZSTD_inBuffer second{rest.data(), rest.size(), 0};
            size_t r = ZSTD_compressStream2(FZstd, &out, &first, ZSTD_e_continue);
            if (!ZSTD_isError(r))
                r = ZSTD_compressStream2(FZstd, &out, &second, ZSTD_e_end);
            if (ZSTD_isError(r) || r != 0)
                throw ELumo(std::string("zstd could not compress a page: ") +
                            (ZSTD_isError(r) ? ZSTD_getErrorName(r) : "output too small"));
            return std::string_view(FCompressed.data(), out.pos);
        }
        FPage.assign(head);
        FPage.append(rest);
        if (FCodec == cdSnappy) {
            size_t n = snappy_max_compressed_length(FPage.size());
            FCompressed.resize(n);
            if (snappy_compress(FPage.data(), FPage.size(), FCompressed.data(), &n) != SNAPPY_OK)
                throw ELumo("snappy could not compress a page");
            return std::string_view(FCompressed.data(), n);
        }
        return FPage;
    }

    TPhysicalType PhysicalType(size_t c) const
    {
        switch (FTypes[c]) {
        case ctInteger:
        case ctTimestamp: return ptInt64;
        case ctDouble: return ptDouble;
        case ctDate: return ptInt32;
        default: return ptByteArray;
        }
    }

    void SchemaElement(TThriftWriter& w, size_t c) const
    {
        w.ElementStruct();
        w.I32(1, PhysicalType(c));
        w.I32(3, rpOptional);
        w.Binary(4, FNames[c]);
        if (FTypes[c] == ctText)
            w.I32(6, cvUtf8);
        else if (FTypes[c] == ctDate)
            w.I32(6, cvDate);
        if (FTypes[c] == ctText || FTypes[c] == ctDate || FTypes[c] == ctTimestamp) {
            w.Struct(10); // LogicalType
            if (FTypes[c] == ctText) {
                w.Struct(1); // STRING
                w.End();
            } else if (FTypes[c] == ctDate) {
                w.Struct(6); // DATE
                w.End();
            } else {
                w.Struct(8);        // TIMESTAMP
                w.Bool(1, false);   // not adjusted to UTC: the files' times are local
                w.Struct(2);        // unit
                w.Struct(2);        // MICROS
                w.End();
                w.End();
                w.End();
            }
            w.End();
        }
        w.End();
    }

    std::string Footer() const
    {
        TThriftWriter w;
        w.I32(1, 1); // version
        w.List(2, TThriftWriter::ttStruct, FNames.size() + 1);
        w.ElementStruct();
        w.Binary(4, "schema");
        w.I32(5, int32_t(FNames.size()));
        w.End();
        for (size_t c = 0; c < FNames.size(); ++c)
            SchemaElement(w, c);
        w.I64(3, FTotalRows);
        w.List(4, TThriftWriter::ttStruct, FGroups.size());
        for (const TRowGroupMeta& g : FGroups) {
            w.ElementStruct();
            w.List(1, TThriftWriter::ttStruct, g.Chunks.size());
            for (size_t c = 0; c < g.Chunks.size(); ++c)
                ColumnChunk(w, c, g.Chunks[c]);
            w.I64(2, g.Uncompressed);
            w.I64(3, g.Rows);
            w.I64(5, g.Offset);
            w.I64(6, g.Compressed);
            w.End();
        }
        w.Binary(6, "lumo");
        // Min and max follow each type's own order.
        w.List(7, TThriftWriter::ttStruct, FNames.size());
        for (size_t c = 0; c < FNames.size(); ++c) {
            w.ElementStruct();
            w.Struct(1); // TYPE_ORDER
            w.End();
            w.End();
        }
        w.End();
        return w.Take();
    }

    void ColumnChunk(TThriftWriter& w, size_t c, const TChunkMeta& m) const
    {
        const bool dictionary = m.DictionaryOffset >= 0;
        w.ElementStruct();
        w.I64(2, dictionary ? m.DictionaryOffset : m.PageOffset);
        w.Struct(3); // ColumnMetaData
        w.I32(1, PhysicalType(c));
        w.List(2, TThriftWriter::ttI32, dictionary ? 3 : 2);
        w.ElementI32(enPlain);
        w.ElementI32(enRle);
        if (dictionary)
            w.ElementI32(enRleDictionary);
        w.List(3, TThriftWriter::ttBinary, 1);
        w.ElementBinary(FNames[c]);
        w.I32(4, FCodec);
        w.I64(5, m.Values);
        w.I64(6, m.Uncompressed);
        w.I64(7, m.Compressed);
        w.I64(9, m.PageOffset);
        if (dictionary)
            w.I64(11, m.DictionaryOffset);
        w.Struct(12); // Statistics
        w.I64(3, m.Nulls);
        if (m.HasMinMax) {
            w.Binary(5, m.Max);
            w.Binary(6, m.Min);
        }
        w.End();
        w.End();
        w.End();
    }

    std::string FFileName;
    TTempFile FTemp;
    TSequentialWriter FOut;
    TCodec FCodec;
    ZSTD_CCtx* FZstd = nullptr;
    std::vector<std::string> FNames;
    std::vector<TColumnType> FTypes;
    std::vector<TColumnBuffer> FColumns; // the row group being gathered
    std::vector<TColumnBuffer> FWriting; // the row group being written
    std::thread FWriter;
    std::exception_ptr FFailure;
    int64_t FGroupRows = 0, FTotalRows = 0;
    size_t FGroupBytes = 0;
    // Written by the row group's thread at every byte it encodes: on cache lines of their own,
    // apart from what the gathering writes at every cell.
    alignas(64) std::vector<TRowGroupMeta> FGroups;
    std::string FLevels, FIndexBytes, FPage, FCompressed;
    alignas(64) std::string FSanitized;
    int64_t FRows;
    std::vector<TDictionary> FDictionaries;
};
} // namespace

std::unique_ptr<TExportWriter> CreateParquetExport(const std::string& fileName, TExportOptions::TCompression compression,
                                                   int64_t rows)
{
    return std::make_unique<ParquetExport>(fileName, compression, rows);
}

} // namespace lumo
