// Sorted and filtered views of a large table. Run on the order-lines table of bench_qvd
// (generate it there first):
//   build/bench/bench_view /tmp/10m.qvd
// Texts sort in byte order here; the window's collation is measured by bench_window_view.
#include <chrono>
#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "model/QvDocument.h"
#include "model/RowView.h"

using namespace lumo;

namespace {
using Clock = BenchClock;

int64_t Column(const TDatArray& dd, const char* name)
{
    for (int32_t c = 0; c < dd.FieldsCount(); ++c)
        if (dd.FieldName(c) == name)
            return c;
    return -1;
}
} // namespace

int main(int argc, char** argv)
{
    TQvDocument doc;
    if (!LoadOrderLines(argc, argv, doc))
        return 2;
    TDatArray& dd = doc.DD();
    std::printf("rows: %lld, peak memory after the load: %.0f MB\n", static_cast<long long>(dd.RowCount()),
                double(PeakRssKb()) / 1e3);
    for (const char* name : {"ProductCode", "OrderDate", "Comment", "OrderLineId", "Amount"}) {
        const int64_t col = Column(dd, name);
        if (col < 0)
            continue;
        TRowView v;
        auto t0 = Clock::now();
        v.Sort(dd, col, false, {});
        std::printf("sort by %s (%d values): %.3f s\n", name, dd.FP[size_t(col)]->Values->Count(), Seconds(t0));
        t0 = Clock::now();
        v.Sort(dd, col, true, {});
        std::printf("  and descending, over that order: %.3f s\n", Seconds(t0));
    }
    const int64_t region = Column(dd, "Region"), comment = Column(dd, "Comment");
    TRowView v;
    auto t0 = Clock::now();
    if (region >= 0) {
        std::string scratch;
        v.Filter(dd, TRowFilter{TFilterKind::Equal, dd.FP[size_t(region)]->ID, false,
                                std::string(dd.GetCellText(0, region, scratch))});
        std::printf("filter by a value of Region: %.3f s, %lld rows\n", Seconds(t0),
                    static_cast<long long>(v.Count(dd.RowCount())));
    }
    if (comment >= 0) {
        TRowView p;
        TRowFilter f{TFilterKind::Pattern, dd.FP[size_t(comment)]->ID};
        f.Pattern = MakeSearchPattern("*late*", false);
        t0 = Clock::now();
        p.Filter(dd, f);
        std::printf("filter Comment by '*late*': %.3f s, %lld rows\n", Seconds(t0),
                    static_cast<long long>(p.Count(dd.RowCount())));
    }
    std::printf("peak memory: %.0f MB\n", double(PeakRssKb()) / 1e3);
    return 0;
}
