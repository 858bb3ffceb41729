// Undo and Redo of a "Yes to all" replace on a large table. Run on the order-lines table of
// bench_qvd (generate it there first):
//   build/bench/bench_undo /tmp/10m.qvd
#include <chrono>
#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "model/EditHistory.h"
#include "model/QvDocument.h"
#include "model/ValueSearch.h"

using namespace lumo;

using Clock = BenchClock;

int main(int argc, char** argv)
{
    TQvDocument doc;
    if (!LoadOrderLines(argc, argv, doc))
        return 2;
    TDatArray& dd = doc.DD();
    TEditHistory& history = doc.History();
    const double loaded = double(PeakRssKb()) / 1e3;

    // "Yes to all": every cell of one region, about an eighth of the rows, as the replace walk does it.
    dd.UnMarkAll();
    dd.MarkMatches(3, MakeSearchPattern("North", true));
    auto t0 = Clock::now();
    int64_t replaced = 0, row = 0, col = 3;
    {
        const TEditHistory::TGroup group(history, "Replace");
        while (dd.FindMarked(row, col, 3, 3)) {
            history.SetCellValue(row, col, "Northern");
            ++replaced;
            ++row;
        }
    }
    const double replace = Seconds(t0);
    const double afterReplace = double(PeakRssKb()) / 1e3;
    std::printf("replace all 'North' by 'Northern' through the history: %lld cells in %.3f s; history %.1f MB; "
                "peak memory %.1f MB -> %.1f MB\n",
                static_cast<long long>(replaced), replace, double(history.MemoryBytes()) / 1e6, loaded, afterReplace);
    t0 = Clock::now();
    history.Undo();
    std::printf("undo: %.3f s\n", Seconds(t0));
    t0 = Clock::now();
    history.Redo();
    std::printf("redo: %.3f s\n", Seconds(t0));

    // A million rows deleted and put back: their packed bytes are all the history keeps.
    t0 = Clock::now();
    history.DeleteRows(1000000, 1000000);
    std::printf("delete 1,000,000 rows: %.3f s; history %.1f MB\n", Seconds(t0), double(history.MemoryBytes()) / 1e6);
    t0 = Clock::now();
    history.Undo();
    std::printf("undo the deletion: %.3f s; peak memory %.1f MB\n", Seconds(t0), double(PeakRssKb()) / 1e3);
    return 0;
}
