// Copy of a large selection: the tab-separated text of every cell of a table, as Select All +
// Copy builds it, and the split of such a text back into lines and cells for Paste.
//   build/bench/bench_clipboard /tmp/1m.qvd      (the order-lines table of bench_qvd)
#include <chrono>
#include <cstdio>

#include "BenchSupport.h"
#include "model/QvDocument.h"
#include "model/TableClipboard.h"

using namespace lumo;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
    TQvDocument doc;
    doc.LoadData(argv[1], false);
    TDatArray& dd = doc.DD();
    dd.WaitForTasks();
    auto t0 = Clock::now();
    const std::string text = SelectionText(dd, 0, dd.RowCount() - 1, 0, dd.FieldsCount() - 1);
    const double copy = seconds(t0);
    t0 = Clock::now();
    size_t cells = 0;
    for (std::string_view line : PastedLines(text))
        cells += PastedCells(line).size();
    const double split = seconds(t0);
    std::printf("copy of %lld rows x %d fields: %.1f MB of text in %.3f s; split back into %zu cells in %.3f s; "
                "peak memory %.1f MB\n",
                static_cast<long long>(dd.RowCount()), dd.FieldsCount(), double(text.size()) / 1e6, copy, cells, split,
                double(PeakRssKb()) / 1e3);
    return 0;
}
