// Time from Open to the first rows painted in a real tab, and the paints after jumping to the
// end of the table and back, against reading the file as `cat` does, in one run:
//
//     QT_QPA_PLATFORM=offscreen build/bench/bench_window FILE
#include <QApplication>
#include <QElapsedTimer>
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
    if (!frame.OpenFile(QString::fromLocal8Bit(argv[1])))
        return 1;
    const double opened = Seconds(t0);
    grid->viewport()->repaint(); // the rows as the window shows them, painted now
    const double firstPaint = Seconds(t0);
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
    std::printf("open + first paint: %.3f s (%d rows) = %.2f x cat; the open alone %.3f s\n", firstPaint, rows,
                cat > 0 ? firstPaint / cat : 0, opened);
    std::printf("jump to the end and paint: %.1f ms (row %d shown); back to the top: %.1f ms\n", toEnd * 1000,
                lastShown + 1, back * 1000);
    std::printf("peak memory %.1f MB\n", double(ru.ru_maxrss) / 1024);
    return 0;
}
