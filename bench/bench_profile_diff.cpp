// A table's profile next to the figures `lumo-cli info` shows, and the comparison of two tables
// next to opening them.
//
//   bench_profile_diff info FILE            load, counting passes, the info statistics
//   bench_profile_diff profile FILE         load, counting pass, the profile
//   bench_profile_diff mutate FILE OUT N    OUT: FILE with N rows changed, N deleted and N appended
//   bench_profile_diff open A B             open both tables
//   bench_profile_diff diff A B [KEY]       open both, then compare (by KEY when given)
//   bench_profile_diff all FILE N           each of the above in its own process (FILE from bench_qvd generate)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "foundation/moxtools.h"
#include "model/QvDocument.h"
#include "model/TableDiff.h"
#include "model/TableMetadata.h"
#include "model/TableProfile.h"

using namespace lumo;
using Clock = std::chrono::steady_clock;

namespace {

void Report(const char* what, double seconds)
{
    std::printf("%-8s %.3f s, peak memory %.1f MB\n", what, seconds, double(PeakRssKb()) / 1e3);
}

// As lumo-cli info: the load, both background passes, the statistics rows.
void Info(const std::string& file)
{
    const auto t0 = Clock::now();
    TQvDocument doc;
    doc.LoadData(file, false);
    doc.DD().WaitForCounts();
    const double counted = Seconds(t0);
    doc.DD().WaitForTasks();
    std::printf("         load and counts %.3f s, lengths %.3f s\n", counted, Seconds(t0) - counted);
    const auto stats = FieldStatistics(doc.DD().FP, int32_t(doc.DD().RowCount()));
    Report("info", Seconds(t0));
    std::printf("         %zu fields\n", stats.size());
}

// As lumo-cli profile: the load, then the profile, which groups values while the value counts
// (no length pass) go on.
void Profile(const std::string& file)
{
    const auto t0 = Clock::now();
    TQvDocument doc;
    doc.LoadData(file, false);
    doc.DD().CancelLengths();
    const double loaded = Seconds(t0);
    const TTableProfile t = ProfileTable(doc, 10);
    Report("profile", Seconds(t0));
    std::printf("         load %.3f s, counts and profile %.3f s\n", loaded, Seconds(t0) - loaded);
    for (const TFieldProfile& f : t.Fields)
        std::printf("         %-12s %10lld distinct %10lld nulls %12lld bytes\n", f.Name.c_str(),
                    static_cast<long long>(f.Distinct), static_cast<long long>(f.Nulls), static_cast<long long>(f.Bytes));
}

// n cells of scattered rows changed (the first field's rows keep their key), a block of n rows
// deleted from the middle and n new rows appended.
void Mutate(const std::string& file, const std::string& out, int64_t n)
{
    TQvDocument doc;
    doc.LoadData(file, false);
    TDatArray& dd = doc.DD();
    std::mt19937_64 rng(42);
    const int64_t rows = dd.RowCount();
    const int32_t col = std::min<int32_t>(dd.FieldsCount() - 1, 6);
    for (int64_t k = 0; k < n; ++k)
        dd.SetCellValue(int64_t(rng() % uint64_t(rows)), col, std::to_string(7000000 + k) + ".25");
    dd.DeleteRows(rows / 2, n);
    for (int64_t k = 0; k < n; ++k) {
        const int64_t r = dd.RowCount();
        dd.InsertRow(r);
        dd.SetCellValue(r, 0, std::to_string(900000000 + k));
        dd.SetCellValue(r, 3, "New region");
    }
    doc.SaveToFile(out, false);
    std::printf("mutate: %s with %lld rows changed, deleted and added\n", out.c_str(), static_cast<long long>(n));
}

// Both files opened as `lumo-cli diff` opens them: no background pass.
void OpenBoth(TQvDocument& da, TQvDocument& db, const std::string& a, const std::string& b)
{
    da.LoadPasses = {false, false};
    db.LoadPasses = {false, false};
    da.LoadData(a, false);
    db.LoadData(b, false);
}

void Open(const std::string& a, const std::string& b)
{
    const auto t0 = Clock::now();
    TQvDocument da, db;
    OpenBoth(da, db, a, b);
    Report("open", Seconds(t0));
}

void Diff(const std::string& a, const std::string& b, const std::string& key)
{
    auto t0 = Clock::now();
    TQvDocument da, db;
    OpenBoth(da, db, a, b);
    const double open = Seconds(t0);
    t0 = Clock::now();
    TDiffOptions o;
    if (!key.empty())
        o.Keys = {key};
    const TTableDiff d = CompareTables(da.DD(), db.DD(), o);
    const double compare = Seconds(t0);
    Report(key.empty() ? "diff" : "diff key", open + compare);
    std::printf("         open %.3f s + compare %.3f s; only in A %lld, only in B %lld, changed %lld\n", open, compare,
                static_cast<long long>(d.OnlyInARows), static_cast<long long>(d.OnlyInBRows),
                static_cast<long long>(d.Changed));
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
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "info" && argc == 3) {
        Info(argv[2]);
    } else if (cmd == "profile" && argc == 3) {
        Profile(argv[2]);
    } else if (cmd == "mutate" && argc == 5) {
        Mutate(argv[2], argv[3], std::atoll(argv[4]));
    } else if (cmd == "open" && argc == 4) {
        Open(argv[2], argv[3]);
    } else if (cmd == "diff" && (argc == 4 || argc == 5)) {
        Diff(argv[2], argv[3], argc == 5 ? argv[4] : "");
    } else if (cmd == "all" && argc == 4) {
        const std::string file = argv[2], copy = file + ".changed.qvd";
        const char* self = argv[0];
        if (!FileExists(copy))
            RunSelf(self, {"mutate", file, copy, argv[3]});
        for (const char* step : {"info", "profile", "info", "profile"})
            RunSelf(self, {step, file});
        RunSelf(self, {"open", file, copy});
        RunSelf(self, {"diff", file, copy});
        RunSelf(self, {"open", file, copy});
        RunSelf(self, {"diff", file, copy, "OrderLineId"});
    } else {
        std::fprintf(stderr, "usage: %s info FILE | profile FILE | mutate FILE OUT N | open A B | diff A B [KEY] | all FILE N\n",
                     argv[0]);
        return 2;
    }
    return 0;
}
