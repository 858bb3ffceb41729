// Time from Open to the first rows painted in a real tab, and the paints after jumping to the
// end of the table and back, against reading the file as `cat` does, in one run:
//
//     QT_QPA_PLATFORM=offscreen build/bench/bench_window FILE
#include <QApplication>
#include <QScrollBar>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "document/QvFrameUn.h"
#include "document/QvGridView.h"
#include "document/QvTableModel.h"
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
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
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
    const int rows = frame.Model()->rowCount();

    auto paintAfter = [&](auto move) {
        const auto t = std::chrono::steady_clock::now();
        move();
        grid->viewport()->repaint();
        return Seconds(t);
    };
    const double toEnd = paintAfter([&] { grid->scrollToBottom(); });
    const int lastShown = grid->rowAt(grid->viewport()->height() - 2);
    const double back = paintAfter([&] { grid->scrollToTop(); });

    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("cat: %.3f s\n", cat);
    std::printf("open + first rows painted: %.3f s = %.2f x cat; every row (%d) in the view: %.3f s\n", firstPaint,
                cat > 0 ? firstPaint / cat : 0, rows, opened);
    std::printf("jump to the end and paint: %.1f ms (row %d shown); back to the top: %.1f ms\n", toEnd * 1000,
                lastShown + 1, back * 1000);
    std::printf("peak memory %.1f MB\n", double(ru.ru_maxrss) / 1024);
    return 0;
}
