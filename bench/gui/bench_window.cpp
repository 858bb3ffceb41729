// Time from Open to the first rows painted in a real tab, and the paints after jumping to the
// end of the table and back, against reading the file as `cat` does, in one run:
//
//     QT_QPA_PLATFORM=offscreen build/bench/bench_window FILE
//
// With --view (the order-lines table of bench_qvd), then sorts and filters through the tab's
// commands (texts in the desktop's collation) and times the paints of the sorted view.
#include <QApplication>
#include <QScrollBar>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "document/QvFrameUn.h"
#include "document/QvGridView.h"
#include "document/QvTableModel.h"
#include "model/QvDocument.h"
#include "guishared/LumoSettings.h"

namespace {
double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// What `cat FILE > /dev/null` does: the file through a small buffer.
double CatSeconds(const char* file)
{
    const auto t0 = std::chrono::steady_clock::now();
    const int fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::vector<char> buf(128 * 1024);
    while (read(fd, buf.data(), buf.size()) > 0) {
    }
    close(fd);
    return Seconds(t0);
}
// Times the first paint of the viewport that shows rows: the paint is run from here, so its end
// is known.
class TFirstRowsPainted : public QObject {
public:
    TFirstRowsPainted(QWidget* viewport, QAbstractItemModel* model, std::chrono::steady_clock::time_point from)
        : FViewport(viewport), FModel(model), FFrom(from)
    {
        viewport->installEventFilter(this);
    }
    double seconds = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != FViewport || event->type() != QEvent::Paint || FModel->rowCount() == 0 || FPainting)
            return false;
        FPainting = true;
        QCoreApplication::sendEvent(watched, event);
        FPainting = false;
        seconds = Seconds(FFrom);
        FViewport->removeEventFilter(this);
        return true;
    }

private:
    QWidget* FViewport;
    QAbstractItemModel* FModel;
    std::chrono::steady_clock::time_point FFrom;
    bool FPainting = false;
};
int ColumnNamed(TQvFrame& frame, const char* name)
{
    for (int c = 0; c < frame.Model()->columnCount(); ++c)
        if (frame.Document().DD().FieldName(c) == name)
            return c;
    return -1;
}

// Sorts and filters as the commands do, and the paints of the view after a jump.
void TimeViews(TQvFrame& frame)
{
    TQvGridView* grid = frame.Grid();
    auto timed = [](auto work) {
        const auto t = std::chrono::steady_clock::now();
        work();
        return Seconds(t);
    };
    auto paints = [&] {
        return timed([&] {
                   for (int i = 1; i <= 20; ++i) {
                       grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 21 * i);
                       grid->viewport()->repaint();
                   }
               }) / 20 * 1000;
    };
    std::printf("view: 20 jumps, plain grid: %.1f ms a paint\n", paints());
    // Key: a unique text field (bench/README.md says how the table is made).
    for (const char* name : {"ProductCode", "Comment", "OrderLineId", "Key"}) {
        const int c = ColumnNamed(frame, name);
        if (c < 0)
            continue;
        const double s = timed([&] { frame.SortCmd(c, false); });
        std::printf("view: sort by %s (%d values, collation of %s): %.3f s; a paint %.1f ms\n", name,
                    frame.Document().DD().FP[size_t(c)]->Values->Count(), qPrintable(QLocale().name()), s, paints());
    }
    frame.OriginalOrderCmd();
    const int region = ColumnNamed(frame, "Region"), comment = ColumnNamed(frame, "Comment");
    if (region >= 0) {
        grid->setCurrentIndex(frame.Model()->index(0, region));
        const double s = timed([&] { frame.FilterByValueCmd(false); });
        std::printf("view: filter by a value of Region: %.3f s, %lld rows\n", s, static_cast<long long>(frame.Model()->ViewRows()));
        frame.ClearFiltersCmd();
    }
    if (comment >= 0) {
        frame.AskText = [](const QString&, QString& text) { return text = "*late*", true; };
        const double s = timed([&] { frame.FilterFieldCmd(comment); });
        std::printf("view: filter Comment by '*late*': %.3f s, %lld rows\n", s, static_cast<long long>(frame.Model()->ViewRows()));
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("view: peak memory %.1f MB\n", double(ru.ru_maxrss) / 1024);
}
} // namespace

int main(int argc, char** argv)
{
    const bool view = argc == 3 && std::string(argv[2]) == "--view";
    if (argc != 2 && !view) {
        std::fprintf(stderr, "usage: %s FILE [--view]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TLumoOptions options; // as a new user has them, but the whole table is loaded
    options.PartialLoad = false;
    TQvFrame frame(&options);
    frame.tbPartial->setChecked(false);
    frame.ShowError = [](const QString& m) { std::fprintf(stderr, "error: %s\n", qPrintable(m)); };
    frame.resize(1280, 800);
    frame.show();
    QApplication::processEvents();
    TQvGridView* grid = frame.Grid();

    const double cat = CatSeconds(argv[1]);
    const auto t0 = std::chrono::steady_clock::now();
    // The end of the first paint that shows rows, wherever it happens.
    TFirstRowsPainted watch(grid->viewport(), frame.Model(), t0);
    if (!frame.OpenFile(QString::fromLocal8Bit(argv[1])))
        return 1;
    const double opened = Seconds(t0);
    grid->viewport()->repaint(); // in case the open itself painted nothing
    const double firstPaint = watch.seconds >= 0 ? watch.seconds : Seconds(t0);
    const int64_t rows = frame.Model()->ViewRows();

    auto paintAfter = [&](auto move) {
        const auto t = std::chrono::steady_clock::now();
        move();
        grid->viewport()->repaint();
        return Seconds(t);
    };
    // As Ctrl+End and Ctrl+Home go: a view longer than a page turns to its last and first page.
    const double toEnd = paintAfter([&] {
        grid->setCurrentIndex(frame.Model()->ViewIndex(rows - 1, 0));
        grid->scrollToBottom();
    });
    const int64_t lastShown = frame.Model()->ViewRow(grid->rowAt(grid->viewport()->height() - 2));
    const double back = paintAfter([&] {
        grid->setCurrentIndex(frame.Model()->ViewIndex(0, 0));
        grid->scrollToTop();
    });

    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("cat: %.3f s\n", cat);
    std::printf("open + first rows painted: %.3f s = %.2f x cat; every row (%lld) in the view: %.3f s\n", firstPaint,
                cat > 0 ? firstPaint / cat : 0, static_cast<long long>(rows), opened);
    std::printf("jump to the end and paint: %.1f ms (row %lld shown); back to the top: %.1f ms\n", toEnd * 1000,
                static_cast<long long>(lastShown + 1), back * 1000);
    std::printf("peak memory %.1f MB\n", double(ru.ru_maxrss) / 1024);
    if (view)
        TimeViews(frame);
    return 0;
}
