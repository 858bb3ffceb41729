// Search and replace on a large table: values matched once each, the walk over cell marks, and a
// "Yes to all" replace. Run on the order-lines table of bench_qvd (generate it there first):
//   build/bench/bench_search /tmp/10m.qvd
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "model/QvDocument.h"
#include "model/ValueSearch.h"

using namespace lumo;

namespace {
using Clock = BenchClock;

// Marks every field, then finds the first marked cell.
double MarkAllAndFindFirst(TDatArray& dd, const TSearchPattern& p, int64_t& row, int64_t& col)
{
    const auto t0 = Clock::now();
    dd.UnMarkAll();
    for (int32_t c = 0; c < dd.FieldsCount(); ++c) {
        const auto f0 = Clock::now();
        dd.MarkMatches(c, p);
        if (std::getenv("LUMO_BENCH_FIELDS"))
            std::printf("  field %d (%d values): %.3f s\n", c, dd.FP[size_t(c)]->Values->Count(), Seconds(f0));
    }
    row = 0, col = 0;
    dd.FindMarked(row, col, 0, dd.FieldsCount() - 1);
    return Seconds(t0);
}
} // namespace

int main(int argc, char** argv)
{
    TQvDocument doc;
    if (!LoadOrderLines(argc, argv, doc))
        return 2;
    TDatArray& dd = doc.DD();
    const double loaded = double(PeakRssKb()) / 1e3;
    const int32_t last = dd.FieldsCount() - 1;
    int64_t row = 0, col = 0;

    double t = MarkAllAndFindFirst(dd, MakeSearchPattern("*late*urgent*", false), row, col);
    std::printf("wildcard '*late*urgent*', all fields, mark + first match: %.3f s (row %lld, field %lld)\n", t,
                static_cast<long long>(row + 1), static_cast<long long>(col));
    t = MarkAllAndFindFirst(dd, MakeSearchPattern("1234*", false), row, col);
    std::printf("wildcard '1234*', all fields, mark + first match: %.3f s (row %lld, field %lld)\n", t,
                static_cast<long long>(row + 1), static_cast<long long>(col));

    auto t0 = Clock::now();
    dd.UnMarkAll();
    dd.MarkMatches(4, MakeSearchPattern("p-0012?", false));
    std::printf("one field of %d values ('p-0012?'): mark %.4f s\n", dd.FP[4]->Values->Count(), Seconds(t0));

    // The walk alone: a value that only the last row holds, from the top.
    const std::string lastId = dd.GetCellValue(dd.RowCount() - 1, 0);
    dd.UnMarkAll();
    dd.MarkMatches(0, MakeSearchPattern(lastId, false));
    t0 = Clock::now();
    row = 0, col = 0;
    const bool found = dd.FindMarked(row, col, 0, last);
    std::printf("walk from the top to the last row: %.3f s (found %d at row %lld)\n", Seconds(t0), int(found),
                static_cast<long long>(row + 1));

    // "Yes to all": every cell of one region, about an eighth of the rows.
    dd.UnMarkAll();
    dd.MarkMatches(3, MakeSearchPattern("North", true));
    t0 = Clock::now();
    int64_t replaced = 0;
    row = 0, col = 3;
    while (dd.FindMarked(row, col, 3, 3)) {
        dd.SetCellValue(row, col, "Northern");
        ++replaced;
        ++row;
    }
    std::printf("replace all 'North' by 'Northern': %lld cells in %.3f s; peak memory %.1f MB -> %.1f MB\n",
                static_cast<long long>(replaced), Seconds(t0), loaded, double(PeakRssKb()) / 1e3);
    return 0;
}
