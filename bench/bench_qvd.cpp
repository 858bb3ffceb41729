// QVD engine figures: open to ready-to-show, every cell's display text, writing, peak memory,
// next to `cat FILE > /dev/null` of the same file.
//
//   bench_qvd generate ROWS FILE [DISTINCT]
//                                  writes an order-lines table of ROWS rows x 10 fields; with
//                                  DISTINCT, ids, amounts and comments repeat after that many
//                                  (a table larger than memory needs symbol tables that fit)
//   bench_qvd open FILE            open (header + symbols + records) and peak memory
//   bench_qvd cells FILE           open, then every cell's display text once
//   bench_qvd write FILE OUT       open, then save as OUT (sharing the symbols, as Save As does)
//   bench_qvd model FILE           load into a document; every cell's symbol, then every cell's text
//   bench_qvd all ROWS FILE        generate (if missing), then each of the above in its own process
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "foundation/moxtools.h"
#include "model/QvDocument.h"
#include "qvd/QVDLib.h"

using namespace lumo;
using Clock = std::chrono::steady_clock;

namespace {

void AddSymbol(TQvdField& f, const void* bytes, size_t n)
{
    TCArray& buf = f.ValuesBuffer();
    const int32_t at = int32_t(buf.size());
    buf.insert(buf.end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + n);
    f.Values->AddRawEntry(at);
}
void AddInt(TQvdField& f, int32_t v)
{
    uint8_t b[QvdSymbolFixedSize(qstInteger)] = {qstInteger};
    std::memcpy(b + 1, &v, 4);
    AddSymbol(f, b, sizeof b);
}
void AddDouble(TQvdField& f, double v)
{
    uint8_t b[QvdSymbolFixedSize(qstDouble)] = {qstDouble};
    std::memcpy(b + 1, &v, 8);
    AddSymbol(f, b, sizeof b);
}
void AddText(TQvdField& f, const std::string& s)
{
    std::string b = std::string(1, char(qstText)) + s + std::string(1, '\0');
    AddSymbol(f, b.data(), b.size());
}

// The order lines as one seeded generator draws them, row after row. Ids and amounts are a
// symbol of their own in every row (symbol r of row r) up to distinct rows, then repeat; so is a
// comment where there is one, up to DistinctComments of them: later comments repeat earlier ones,
// which keeps the comments' symbol table of a 100 M-row table under the 2 GB a symbol table can hold.
struct TOrderLineDraw {
    static constexpr int64_t MarkEvery = 16384;
    static constexpr uint32_t DistinctComments = 1u << 24;
    std::mt19937_64 rng{42};
    int64_t row = 0;
    uint32_t comments = 0; // comment symbols drawn before this row
    int64_t distinct = INT64_MAX;

    // The next row's symbols; its amount, and its comment into comment when asked (empty for none).
    void Next(uint32_t* ix, double& amount, std::string* comment)
    {
        static const char* words[] = {"late",   "delivery", "customer", "asked", "for",    "invoice", "copy",
                                      "urgent", "pallet",   "damaged",  "box",   "return", "credit",  "note",
                                      "call",   "back",     "before",   "noon",  "gate",   "closed"};
        const int64_t r = row++;
        const uint32_t own = uint32_t(r % distinct);
        ix[0] = own;
        ix[1] = uint32_t(rng() % 3653);
        // Skewed customers: a few buy often.
        const double u = double(rng() % 1000000) / 1000000.0;
        ix[2] = uint32_t(std::min<double>(49999, std::floor(50000 * u * u * u)));
        ix[3] = uint32_t(rng() % 8);
        ix[4] = uint32_t(rng() % 5000);
        ix[5] = (rng() % 50 == 0) ? NullSymbol : uint32_t(rng() % 100);
        ix[6] = uint32_t(rng() % 2000);
        amount = double(rng() % 100000000) / 100.0 + double(r % 7) / 1000.0;
        ix[7] = own;
        if (comment)
            comment->clear();
        if (rng() % 5 == 0) {
            const int n = 6 + int(rng() % 25);
            for (int w = 0; w < n; ++w) {
                const char* word = words[rng() % 20];
                if (comment)
                    comment->append(w ? " " : "").append(word);
            }
            ix[8] = uint32_t(comments++ % std::min<int64_t>(DistinctComments, distinct));
        } else {
            ix[8] = NullSymbol;
        }
        ix[9] = (rng() % 3 == 0) ? NullSymbol : 0;
    }
};

void Generate(int64_t rows, const std::string& path, int64_t distinct)
{
    const auto t0 = Clock::now();
    TColumnStore store;
    TQvdFile q(store);
    q.SetFileName(path);
    store.SetNumberOfFields(10);
    q.TableName = "OrderLines";
    const char* names[10] = {"OrderLineId", "OrderDate",  "CustomerId", "Region", "ProductCode",
                             "Quantity",    "UnitPrice", "Amount",     "Comment", "Flag"};
    for (int i = 0; i < 10; ++i) {
        store.Fields[size_t(i)].FieldName = names[i];
        store.Fields[size_t(i)].Values->OwnsData = true;
    }
    store.Fields[1].Kinds.IsDate = true;
    store.Fields[1].ValFieldType = dftDate;
    store.Fields[1].InstallDecoder(store.FormatSettings);
    // Dictionaries: dates over ten years, 50,000 customers, 8 regions, 5,000 products, quantities 1-100,
    // prices, a one-value flag; ids, amounts and comments get their symbols as the rows are drawn.
    for (int d = 0; d < 3653; ++d)
        AddInt(store.Fields[1], 40000 + d);
    for (int c = 0; c < 50000; ++c)
        AddInt(store.Fields[2], 100000 + c);
    const char* regions[8] = {"North", "South", "East", "West", "Central", "North-East", "South-West", "Overseas"};
    for (const char* r : regions)
        AddText(store.Fields[3], r);
    for (int p = 0; p < 5000; ++p) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "P-%05d", p);
        AddText(store.Fields[4], buf);
    }
    for (int k = 1; k <= 100; ++k)
        AddInt(store.Fields[5], k);
    for (int p = 0; p < 2000; ++p)
        AddDouble(store.Fields[6], double(99 + p * 37 % 99900) / 100.0);
    AddText(store.Fields[9], "Y");
    store.Fields[5].Layout.Bias = QvdNullBias;
    store.Fields[8].Layout.Bias = QvdNullBias;
    store.Fields[9].Layout.Bias = QvdNullBias;

    // The first pass fills the dictionaries and keeps the generator's state every MarkEvery rows;
    // the writer's threads then draw the rows again from the nearest mark, so no row is kept.
    std::vector<TOrderLineDraw> marks;
    {
        TOrderLineDraw draw;
        draw.distinct = distinct;
        uint32_t ix[10];
        double amount;
        std::string comment;
        for (int64_t r = 0; r < rows; ++r) {
            if (r % TOrderLineDraw::MarkEvery == 0)
                marks.push_back(draw);
            // Past the distinct rows only new comments are kept; drawing the words is most of a row.
            const bool more = r < distinct || int64_t(draw.comments) < std::min<int64_t>(TOrderLineDraw::DistinctComments, distinct);
            draw.Next(ix, amount, more ? &comment : nullptr);
            if (r < distinct) {
                AddInt(store.Fields[0], int32_t(r + 1));
                AddDouble(store.Fields[7], amount);
            }
            if (ix[8] != NullSymbol && int64_t(ix[8]) == store.Fields[8].Values->Count())
                AddText(store.Fields[8], comment);
        }
    }
    q.NoOfRecords = rows;
    q.WriteFile([&marks](int64_t r, uint32_t* row) {
        // Each thread goes on from where its last row left the generator, or from a mark (every
        // generator draws the same rows, so one left from an earlier call is as good).
        thread_local TOrderLineDraw draw;
        if (r < draw.row || r - draw.row >= TOrderLineDraw::MarkEvery || draw.distinct != marks[0].distinct)
            draw = marks[size_t(r / TOrderLineDraw::MarkEvery)];
        double amount;
        while (draw.row <= r)
            draw.Next(row, amount, nullptr);
    });
    std::printf("generate: %lld rows, %.1f MB in %.2f s\n", static_cast<long long>(rows),
                double(FileSizeByName(path)) / 1e6, Seconds(t0));
}

struct Opened {
    TQvdFile q;
    TCArray rows;
};

void Open(Opened& o, const std::string& path, bool verbose = false)
{
    const auto t0 = Clock::now();
    o.q.SetFileName(path);
    o.q.ReadHeader();
    const double header = Seconds(t0);
    o.q.ReadValuesLUMO();
    const double symbols = Seconds(t0);
    // As a document loads it: mapped where that can be done.
    const size_t bytes = size_t(o.q.NoOfRecords * o.q.RecordByteSize()) + QvdRecordPadding;
    o.q.LoadRecords(o.q.NoOfRecords, bytes, [&o, bytes] {
        o.rows.resize(bytes);
        return o.rows.data();
    });
    o.q.CloseStreams();
    if (verbose)
        std::printf("  header %.3f s, symbol tables %.3f s, index table %.3f s\n", header, symbols - header,
                    Seconds(t0) - symbols);
}

double CatSeconds(const std::string& path)
{
    const auto t0 = Clock::now();
    const std::string cmd = "cat '" + path + "' > /dev/null";
    if (std::system(cmd.c_str()) != 0)
        std::perror("cat");
    return Seconds(t0);
}

int RunSelf(const char* self, const std::vector<std::string>& args)
{
    std::string cmd = self;
    for (const auto& a : args)
        cmd += " '" + a + "'";
    return std::system(cmd.c_str());
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s generate ROWS FILE [DISTINCT] | open FILE | cells FILE | write FILE OUT | all ROWS FILE\n",
                     argv[0]);
        return 2;
    }
    const std::string cmd = argv[1];
    try {
        if (cmd == "generate" && (argc == 4 || argc == 5)) {
            const int64_t distinct = argc == 5 ? std::max<int64_t>(1, std::atoll(argv[4])) : INT64_MAX;
            Generate(std::atoll(argv[2]), argv[3], distinct);
        } else if (cmd == "open") {
            Opened o;
            const auto t0 = Clock::now();
            Open(o, argv[2], true);
            const double open = Seconds(t0);
            const double size = double(FileSizeByName(argv[2]));
            std::printf("open: %.3f s (%lld rows); peak memory %.1f MB = %.2f x file size\n", open,
                        static_cast<long long>(o.q.NoOfRecords), double(PeakRssKb()) / 1e3,
                        double(PeakRssKb()) * 1e3 / size);
        } else if (cmd == "cells") {
            Opened o;
            Open(o, argv[2]);
            const auto t0 = Clock::now();
            std::string scratch;
            size_t bytes = 0;
            const int64_t rbs = o.q.RecordByteSize();
            for (int64_t r = 0; r < o.q.NoOfRecords; ++r) {
                const uint8_t* rec = o.rows.data() + r * rbs;
                for (const TQvdField& f : o.q.Store().Fields) {
                    const int32_t s = QvdSymbolOf(rec, f);
                    if (s >= 0)
                        bytes += f.Values->StrView(s, scratch).size();
                }
            }
            const double t = Seconds(t0);
            const double cells = double(o.q.NoOfRecords) * o.q.Store().NumberOfFields();
            std::printf("cells: %.0f display texts (%.1f MB) in %.3f s = %.1f M cells/s\n", cells, double(bytes) / 1e6, t,
                        cells / t / 1e6);
        } else if (cmd == "write" && argc == 4) {
            Opened o;
            Open(o, argv[2]);
            const auto t0 = Clock::now();
            const TColumnStore& in = o.q.Store();
            TColumnStore fields;
            fields.SetNumberOfFields(in.NumberOfFields());
            for (int32_t i = 0; i < in.NumberOfFields(); ++i) {
                const TQvdField& from = in.Fields[size_t(i)];
                TQvdField& to = fields.Fields[size_t(i)];
                to.FieldName = from.FieldName;
                to.ValFieldType = from.ValFieldType;
                to.Values->ShareData(*from.Values);
                to.Layout.Bias = from.Layout.Bias == QvdNullBias ? QvdNullBias : 0;
            }
            TQvdFile out(fields);
            out.SetFileName(argv[3]);
            out.TableName = o.q.TableName;
            const int64_t rbs = o.q.RecordByteSize();
            out.NoOfRecords = o.q.NoOfRecords;
            out.WriteFile([&o, rbs](int64_t r, uint32_t* row) {
                const uint8_t* rec = o.rows.data() + r * rbs;
                for (int32_t i = 0; i < o.q.Store().NumberOfFields(); ++i) {
                    const int32_t s = QvdSymbolOf(rec, o.q.Store().Fields[size_t(i)]);
                    row[i] = s < 0 ? NullSymbol : uint32_t(s);
                }
            });
            std::printf("write: %.3f s (%.1f MB)\n", Seconds(t0), double(FileSizeByName(argv[3])) / 1e6);
        } else if (cmd == "model") {
            TQvDocument doc;
            auto t0 = Clock::now();
            doc.LoadData(argv[2], false);
            const double load = Seconds(t0);
            TDatArray& dd = doc.DD();
            t0 = Clock::now();
            int64_t nulls = 0;
            for (int64_t r = 0; r < dd.RowCount(); ++r)
                for (int32_t c = 0; c < dd.FieldsCount(); ++c)
                    nulls += dd.GetCellID(r, c) < 0;
            const double lookup = Seconds(t0);
            t0 = Clock::now();
            std::string scratch;
            size_t bytes = 0;
            for (int64_t r = 0; r < dd.RowCount(); ++r)
                for (int32_t c = 0; c < dd.FieldsCount(); ++c)
                    bytes += dd.GetCellText(r, c, scratch).size();
            const double text = Seconds(t0);
            const double cells = double(dd.RowCount()) * dd.FieldsCount();
            t0 = Clock::now();
            dd.WaitForTasks();
            std::printf("model: load %.3f s; cell lookup %.1f M cells/s (%lld Nulls); cell text %.1f M cells/s "
                        "(%.0f MB); counts ready %.3f s later; peak memory %.1f MB\n",
                        load, cells / lookup / 1e6, static_cast<long long>(nulls), cells / text / 1e6, double(bytes) / 1e6,
                        Seconds(t0), double(PeakRssKb()) / 1e3);
        } else if (cmd == "all" && argc == 4) {
            const std::string path = argv[3];
            if (!FileExists(path))
                RunSelf(argv[0], {"generate", argv[2], path});
            CatSeconds(path); // warm the cache
            std::printf("cat: %.3f s for %.1f MB\n", CatSeconds(path), double(FileSizeByName(path)) / 1e6);
            RunSelf(argv[0], {"open", path});
            RunSelf(argv[0], {"cells", path});
            RunSelf(argv[0], {"model", path});
            RunSelf(argv[0], {"write", path, path + ".out.qvd"});
            std::printf("cat of the written file: %.3f s\n", CatSeconds(path + ".out.qvd"));
            std::remove((path + ".out.qvd").c_str());
        } else {
            std::fprintf(stderr, "unknown command\n");
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
