// Random input against the real window. A seeded stream of keys, typed text, clicks, commands,
// tab changes, drops and hand-overs goes to a TMFrm over copies of real files, and every dialog
// that comes up is answered the same way. A fatal signal prints the seed and the last actions; a
// window that stops taking input for 30 s is reported as a hang. Nothing is written outside the
// run's own temporary folder: every file-name dialog answers with a name inside it.
//
//   lumo_monkey --seed N --seconds S [--files F1,F2,...] [--log FILE] [--interval MS]
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstring>
#include <deque>
#include <execinfo.h>
#include <random>
#include <thread>
#include <unistd.h>

#include "document/QvFrameUn.h"
#include "document/QvGridView.h"
#include "foundation/TempFile.h"
#include "guishared/LoadQueue.h"
#include "guishared/LumoSettings.h"
#include "metadata/MetadataUn.h"
#include "shell/About.h"
#include "shell/MUn.h"
#include "tools/DMToolsUn.h"
#include "tools/GridFrameUn.h"
#include "tools/TextEditorFrameUn.h"

#ifndef LUMO_TESTDATA
#error LUMO_TESTDATA must name the shared test data folder
#endif

namespace {
// ---------------------------------------------------------------- the crash report

// What a fatal signal prints: kept formatted after every action, since a signal handler may
// only write(2) what is ready.
constexpr size_t ReportCapacity = 64 * 1024;
char Report[ReportCapacity];
std::atomic<size_t> ReportLength{0};
std::atomic<qint64> LastTick{0};

void WriteAll(const char* text, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(2, text, n);
        if (w <= 0)
            return;
        text += w;
        n -= size_t(w);
    }
}

void OnFatalSignal(int sig)
{
    const char head[] = "\n==lumo_monkey== fatal signal ";
    WriteAll(head, sizeof head - 1);
    const char* name = sig == SIGSEGV ? "SIGSEGV\n" : sig == SIGABRT ? "SIGABRT\n" : sig == SIGBUS ? "SIGBUS\n" : "SIGFPE\n";
    WriteAll(name, strlen(name));
    WriteAll(Report, ReportLength.load());
    const char stack[] = "stack:\n";
    WriteAll(stack, sizeof stack - 1);
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
    signal(sig, SIG_DFL);
    raise(sig);
}

void InstallSignalHandlers()
{
    // A stack overflow still gets its report.
    static char altStack[256 * 1024];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);
    void* warmUp[1];
    backtrace(warmUp, 1); // loads the unwinder now, not inside the handler
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reports faults itself and then aborts: the report follows its own.
    for (int sig : {SIGABRT}) {
#else
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) {
#endif
        struct sigaction a {};
        a.sa_handler = OnFatalSignal;
        a.sa_flags = SA_ONSTACK | SA_NODEFER;
        sigemptyset(&a.sa_mask);
        sigaction(sig, &a, nullptr);
    }
}

qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---------------------------------------------------------------- inputs

const QStringList& Texts()
{
    static const QStringList t = {
        "a", "abc", "12", "-3.5", "1e308", "0", "2024-01-31", "31/12/1999 23:59", "NULL", " ", "  lead",
        "Île", "île*", "é", "ß", "Ωμέγα", "日本語", "表", "😀", "𝄞x", "a*b?", "*", "?", "%", "'", "\"q\"",
        "x\ty", "line\nline", "<x>&amp;", "\\", "Noir", "NOIR", "Marco", "0x1F", "999999999999999999999",
    };
    return t;
}

const QStringList& Extensions()
{
    static const QStringList e = {".qvd", ".qvx", ".txt", ".xml", ".sql", ".xls", ".xlsx", ".dat", ""};
    return e;
}

struct TKey {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* name;
};

const std::vector<TKey>& NavigationKeys()
{
    static const std::vector<TKey> k = {
        {Qt::Key_Up, Qt::NoModifier, "Up"},
        {Qt::Key_Down, Qt::NoModifier, "Down"},
        {Qt::Key_Left, Qt::NoModifier, "Left"},
        {Qt::Key_Right, Qt::NoModifier, "Right"},
        {Qt::Key_Down, Qt::ShiftModifier, "Shift+Down"},
        {Qt::Key_Right, Qt::ShiftModifier, "Shift+Right"},
        {Qt::Key_PageDown, Qt::NoModifier, "PgDown"},
        {Qt::Key_PageUp, Qt::NoModifier, "PgUp"},
        {Qt::Key_Home, Qt::ControlModifier, "Ctrl+Home"},
        {Qt::Key_End, Qt::ControlModifier, "Ctrl+End"},
        {Qt::Key_Return, Qt::NoModifier, "Enter"},
        {Qt::Key_Enter, Qt::NoModifier, "KeypadEnter"},
        {Qt::Key_Escape, Qt::NoModifier, "Esc"},
        {Qt::Key_Tab, Qt::NoModifier, "Tab"},
        {Qt::Key_Backtab, Qt::ShiftModifier, "Shift+Tab"},
        {Qt::Key_Delete, Qt::NoModifier, "Del"},
        {Qt::Key_Backspace, Qt::NoModifier, "Backspace"},
        {Qt::Key_Space, Qt::NoModifier, "Space"},
        {Qt::Key_F2, Qt::NoModifier, "F2"},
    };
    return k;
}

const std::vector<TKey>& CommandKeys()
{
    static const std::vector<TKey> k = {
        {Qt::Key_Delete, Qt::ShiftModifier, "Shift+Del"},
        {Qt::Key_Insert, Qt::ShiftModifier, "Shift+Ins"},
        {Qt::Key_Insert, Qt::ControlModifier, "Ctrl+Ins"},
        {Qt::Key_Delete, Qt::ControlModifier, "Ctrl+Del"},
        {Qt::Key_F3, Qt::NoModifier, "F3"},
        {Qt::Key_F5, Qt::NoModifier, "F5"},
        {Qt::Key_F6, Qt::NoModifier, "F6"},
        {Qt::Key_F10, Qt::NoModifier, "F10"},
        {Qt::Key_C, Qt::ControlModifier, "Ctrl+C"},
        {Qt::Key_X, Qt::ControlModifier, "Ctrl+X"},
        {Qt::Key_V, Qt::ControlModifier, "Ctrl+V"},
        {Qt::Key_A, Qt::ControlModifier, "Ctrl+A"},
        {Qt::Key_F, Qt::ControlModifier, "Ctrl+F"},
        {Qt::Key_R, Qt::ControlModifier, "Ctrl+R"},
        {Qt::Key_S, Qt::ControlModifier, "Ctrl+S"},
        {Qt::Key_T, Qt::ControlModifier, "Ctrl+T"},
        {Qt::Key_Z, Qt::ControlModifier, "Ctrl+Z"},
        {Qt::Key_O, Qt::ControlModifier, "Ctrl+O"},
        {Qt::Key_W, Qt::ControlModifier, "Ctrl+W"},
    };
    return k;
}

QString Describe(const QObject* o)
{
    if (!o)
        return "-";
    QString s = o->metaObject()->className();
    if (!o->objectName().isEmpty())
        s += "#" + o->objectName();
    return s;
}

// ---------------------------------------------------------------- the monkey

class TMonkey : public QObject {
    Q_OBJECT
public:
    TMonkey(quint64 seed, int seconds, int interval, const QString& root, const QString& work, const QString& logFile)
        : FSeed(seed), FSeconds(seconds), FInterval(interval), FRoot(root), FWork(work), FRng(seed)
    {
        if (!logFile.isEmpty()) {
            FLog.setFileName(logFile);
            FLog.open(QIODevice::WriteOnly | QIODevice::Truncate);
        }
    }

    void Start(TMFrm* window)
    {
        FWindow = window;
        HardenTools();
        window->OpenUrl = [this](const QString& url) { Log("  (url not opened: " + url + ")"); };
        // Nothing leaves the process for a browser or another program, whatever path asks.
        for (const char* scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::setUrlHandler(scheme, this, "SwallowUrl");
        FClock.start();
        LastTick = NowMs();
        Log(QString("seed %1, %2 s, work folder %3").arg(FSeed).arg(FSeconds).arg(FWork));
        QTimer::singleShot(FInterval, this, &TMonkey::Tick);
    }
    ~TMonkey() override
    {
        for (const char* scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    qint64 Actions() const { return FActions; }

public slots:
    void SwallowUrl(const QUrl& url) { Log("  (desktop url swallowed: " + url.toString() + ")"); }

private:
    // ---- randomness ----
    int Pick(int n) { return n <= 1 ? 0 : int(std::uniform_int_distribution<int>(0, n - 1)(FRng)); }
    bool Chance(int percent) { return Pick(100) < percent; }
    template <class T> const T& PickOf(const std::vector<T>& v) { return v[size_t(Pick(int(v.size())))]; }
    QString PickOf(const QStringList& v) { return v[Pick(int(v.size()))]; }

    QString RandomText()
    {
        switch (Pick(10)) {
        case 0: {
            // A very long text, mixed scripts.
            QString s;
            const QString unit = PickOf(Texts());
            while (s.size() < 10000)
                s += unit;
            return s;
        }
        case 1:
            return PickOf(Texts()) + PickOf(Texts());
        default:
            return PickOf(Texts());
        }
    }

    // A block as the clipboard would hold it: rows of tab-separated cells.
    QString RandomBlock()
    {
        const int rows = Chance(10) ? 1 + Pick(300) : 1 + Pick(4);
        const int cols = Chance(10) ? 1 + Pick(40) : 1 + Pick(4);
        QString s;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c)
                s += (c ? "\t" : "") + PickOf(Texts());
            s += Chance(50) ? "\r\n" : "\n";
        }
        return Chance(50) ? s : s.chopped(1);
    }

    // A file name inside the work folder: an existing file, a new one, one in a folder that does
    // not exist, or nothing (the dialog cancelled).
    QString PickPath(const char* why)
    {
        QString name;
        const int r = Pick(100);
        const QStringList existing = QDir(FWork).entryList(QDir::Files, QDir::Name);
        if (r < 8)
            name.clear();
        else if (r < 50 && !existing.isEmpty())
            name = FWork + "/" + PickOf(existing);
        else {
            static const QStringList bases = {"out", "Données é", "表 1", "a b", "x"};
            const QString file = PickOf(bases) + QString::number(Pick(4)) + PickOf(Extensions());
            name = FWork + (Chance(5) ? "/no such folder/" : "/") + file;
        }
        Log(QString("  (%1 answers \"%2\")").arg(why, name));
        return name;
    }

    // ---- the log ----
    void Log(const QString& line)
    {
        const QString full = QString("%1 %2").arg(FActions).arg(line.left(300));
        if (FLog.isOpen()) {
            FLog.write(full.toUtf8() + "\n");
            FLog.flush();
        }
        FLast.push_back(full.toUtf8());
        if (FLast.size() > 40)
            FLast.pop_front();
        QByteArray text = QString("seed %1 (replay: lumo_monkey --seed %1 --seconds %2)\nlast actions:\n")
                              .arg(FSeed)
                              .arg(FSeconds)
                              .toUtf8();
        for (const QByteArray& l : FLast)
            text += "  " + l + "\n";
        const size_t n = std::min(size_t(text.size()), ReportCapacity);
        ReportLength = 0;
        memcpy(Report, text.constData(), n);
        ReportLength = n;
    }

    // ---- hooks: no file name dialog, no program outside, prints go to PDF files here ----
    void HardenTools()
    {
        dmTools->AskSaveFileName = [this](const QString&, int& index) {
            index = 1 + Pick(6);
            return PickPath("grid export");
        };
        dmTools->OpenDocument = [this](const QString& f) { Log("  (not opened: " + f + ")"); };
        dmTools->HasPrinter = [this] { return Chance(30); };
        dmTools->AskPdfFileName = [this] { return Chance(10) ? QString() : FWork + "/print" + QString::number(Pick(3)) + ".pdf"; };
        dmTools->ExecPrintDialog = [this](QPrinter* p) {
            if (p && !p->outputFileName().startsWith(FWork + "/")) {
                p->setOutputFormat(QPrinter::PdfFormat);
                p->setOutputFileName(FWork + "/printed.pdf");
            }
            return Chance(60);
        };
        dmTools->ExecPrinterSetupDialog = [this](QPrinter*) { return Chance(50); };
    }

    void HardenFrame(TQvFrame* f)
    {
        if (f->property("monkey").toBool())
            return;
        f->setProperty("monkey", true);
        f->AskOpenFileName = [this] { return PickPath("open"); };
        f->AskSaveFileName = [this](int& index) {
            index = Pick(7);
            return PickPath("save as");
        };
        f->OpenUrl = [this](const QUrl& url) {
            Log("  (url not opened: " + url.toString() + ")");
            return Chance(50);
        };
    }

    // The tools inside a dialog or window get the same answers as the tab's.
    void Harden(QWidget* root)
    {
        if (!root)
            return;
        if (auto* f = qobject_cast<TQvFrame*>(root))
            HardenFrame(f);
        for (TQvFrame* f : root->findChildren<TQvFrame*>())
            HardenFrame(f);
        for (TTextEditorFrame* e : root->findChildren<TTextEditorFrame*>()) {
            e->AskOpenFileName = [this](const QString&) { return PickPath("text open"); };
            e->AskSaveFileName = [this](const QString&) { return PickPath("text save"); };
        }
        for (TGridFrame* g : root->findChildren<TGridFrame*>())
            g->OpenDocument = [this](const QString& f) {
                Log("  (not opened: " + f + ")");
                return false;
            };
        if (auto* m = qobject_cast<TMetadataDlgFrm*>(root))
            m->OpenWebPage = [this](const QString& a) { Log("  (page not opened: " + a + ")"); };
        if (auto* a = qobject_cast<TAboutFrm*>(root))
            a->OpenUrl = [this](const QString& u) { Log("  (url not opened: " + u + ")"); };
    }

    // ---- the loop ----
    void Tick()
    {
        if (FDone)
            return;
        LastTick = NowMs();
        // The next tick is due before this one acts, so that a dialog or load this action starts
        // (a nested event loop) gets its input too.
        QTimer::singleShot(Pick(FInterval + 1), this, &TMonkey::Tick);
        ++FDepth;
        ++FActions;
        if (FClock.elapsed() >= qint64(FSeconds) * 1000)
            WindDown();
        else if (QWidget* popup = QApplication::activePopupWidget())
            ActOnPopup(popup);
        else if (QWidget* modal = QApplication::activeModalWidget())
            ActOnDialog(modal);
        else if (FDepth > 6)
            Log("deep nesting: wait");
        else if (Chance(3))
            ActOnOtherWindow();
        else
            ActOnWindow();
        --FDepth;
    }

    void WindDown()
    {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            Log("end: close " + Describe(popup));
            ClosePopup(popup);
            return;
        }
        if (QWidget* modal = QApplication::activeModalWidget()) {
            Log("end: close " + Describe(modal));
            if (auto* d = qobject_cast<QDialog*>(modal))
                d->reject();
            else
                modal->close();
            return;
        }
        bool busy = TLoadQueue::Instance().Pending() || TLoadQueue::Instance().Busy();
        for (int i = 0; i < FWindow->PC()->count(); ++i)
            if (TQvFrame* f = FWindow->Frame(i); f && f->Busy()) {
                f->CancelLoad();
                busy = true;
            }
        if (busy || (FDepth > 1 && !Stranded())) {
            Log("end: wait for the tabs");
            return;
        }
        Log(QString("end: %1 actions, closing").arg(FActions));
        FDone = true;
        for (int i = 0; i < FWindow->PC()->count(); ++i)
            if (TQvFrame* f = FWindow->Frame(i))
                f->SetEdited(false);
        if (FDepth > 1) {
            // Still inside an action's nested event loop that has no window left: a pop-up
            // menu closed before its loop began (Qt then never ends that loop) keeps running
            // events, so the window works on, but the action never returns. Leave every loop;
            // main closes the window once the stack is unwound.
            Log("end: leaving a nested event loop without a window");
            QCoreApplication::exit(0);
            return;
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != FWindow && w->isVisible())
                w->close();
        delete FWindow;
        FWindow = nullptr;
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

    // A nested loop with nothing to wait for (no pop-up, dialog or busy tab) for 5 s.
    bool Stranded()
    {
        if (!FStrandedClock.isValid())
            FStrandedClock.start();
        return FStrandedClock.elapsed() > 5000;
    }

    // ---- the main window ----
    void ActOnWindow()
    {
        Harden(FWindow);
        TQvFrame* frame = FWindow->ActiveFrame();
        TQvGridView* grid = frame ? frame->Grid() : nullptr;
        QWidget* focus = QApplication::focusWidget();
        if (!focus || focus->window() != FWindow)
            focus = grid ? static_cast<QWidget*>(grid) : FWindow;
        const int r = Pick(100);
        if (r < 22) {
            const TKey& k = PickOf(NavigationKeys());
            Log(QString("key %1 -> %2").arg(k.name, Describe(focus)));
            QTest::keyClick(focus, k.key, k.mods);
        } else if (r < 34) {
            const TKey& k = PickOf(CommandKeys());
            Log(QString("key %1 -> %2").arg(k.name, Describe(focus)));
            QTest::keyClick(focus, k.key, k.mods);
        } else if (r < 44) {
            TypeText(focus);
        } else if (r < 47) {
            const QString block = Chance(50) ? RandomBlock() : RandomText();
            Log(QString("clipboard <- %1 chars, %2 lines").arg(block.size()).arg(block.count('\n') + 1));
            QApplication::clipboard()->setText(block);
        } else if (r < 62 && grid) {
            ClickGrid(grid);
        } else if (r < 70 && grid) {
            ActOnHeader(grid);
        } else if (r < 82 && frame) {
            TriggerOneOf(frame->findChildren<QAction*>(), "tab command");
        } else if (r < 86) {
            QList<QAction*> menu;
            for (QAction* a : FWindow->APM->actions())
                if (a != FWindow->ExitActn)
                    menu << a;
            TriggerOneOf(menu, "menu");
        } else if (r < 87) {
            Log("click File button");
            QTest::mouseClick(FWindow->ASSB, Qt::LeftButton);
        } else if (r < 93) {
            ActOnTabs();
        } else if (r < 95) {
            QStringList files;
            for (int n = 1 + Pick(3); n > 0; --n)
                files << PickPath("drop");
            Log("drop " + files.join(", "));
            FWindow->DropFiles(files);
        } else if (r < 97) {
            const QStringList args = {PickPath("hand-over")};
            Log("hand-over " + args.join(", "));
            FWindow->InstanceArguments(args);
        } else {
            const QSize s(200 + Pick(1400), 150 + Pick(900));
            Log(QString("resize %1x%2").arg(s.width()).arg(s.height()));
            FWindow->resize(s);
        }
    }

    // Text as typed, one key event a character (an emoji is one character of two units), or a
    // long text in one event as an input method commits it.
    void TypeText(QWidget* target)
    {
        const QString text = RandomText();
        Log(QString("type \"%1\" (%2 chars) -> %3").arg(text.left(40)).arg(text.size()).arg(Describe(target)));
        if (text.size() > 200) {
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, text, Qt::NoModifier);
            return;
        }
        QPointer<QWidget> alive = target;
        for (int i = 0; i < text.size() && alive;) {
            const int n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            const QString ch = text.mid(i, n);
            i += n;
            const QChar c = ch[0];
            Qt::Key key = Qt::Key_unknown;
            if (c.unicode() < 128 && c.isLetterOrNumber())
                key = Qt::Key(c.toUpper().unicode());
            else if (c == ' ')
                key = Qt::Key_Space;
            else if (c == '\t')
                key = Qt::Key_Tab;
            else if (c == '\n')
                key = Qt::Key_Return;
            QTest::sendKeyEvent(QTest::Click, alive.data(), key, ch, Qt::NoModifier);
            if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
                return; // the key opened something: the next ticks answer it
            if (QWidget* f = QApplication::focusWidget())
                alive = f;
        }
    }

    void ClickGrid(TQvGridView* grid)
    {
        QAbstractItemModel* m = grid->model();
        QPoint at(Pick(std::max(1, grid->viewport()->width())), Pick(std::max(1, grid->viewport()->height())));
        if (m && m->rowCount() > 0 && m->columnCount() > 0 && Chance(30)) {
            // Somewhere in the table, scrolled to.
            const QModelIndex i = m->index(Pick(m->rowCount()), Pick(m->columnCount()));
            grid->scrollTo(i);
            at = grid->visualRect(i).center();
        }
        const Qt::KeyboardModifiers mods = Chance(80) ? Qt::NoModifier : Chance(50) ? Qt::ShiftModifier : Qt::ControlModifier;
        const int kind = Pick(10);
        Log(QString("%1 grid at %2,%3 (row %4, column %5)%6")
                .arg(kind < 6 ? "click" : kind < 9 ? "double-click" : "right-click")
                .arg(at.x())
                .arg(at.y())
                .arg(grid->rowAt(at.y()))
                .arg(grid->columnAt(at.x()))
                .arg(mods == Qt::NoModifier ? "" : " with modifier"));
        if (kind < 6)
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods, at);
        else if (kind < 9)
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, mods, at);
        else
            ContextMenu(grid->viewport(), at);
    }

    void ContextMenu(QWidget* w, QPoint at)
    {
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, w->mapToGlobal(at));
        QApplication::sendEvent(w, &e);
    }

    void ActOnHeader(TQvGridView* grid)
    {
        const bool columns = Chance(75);
        QHeaderView* h = grid->horizontalHeader();
        const int kind = Pick(10);
        if (columns && kind < 3 && h->count() > 0) {
            const int from = Pick(h->count()), to = Pick(h->count());
            Log(QString("header move %1 -> %2").arg(from).arg(to));
            h->moveSection(from, to);
            return;
        }
        QWidget* w = columns ? h->viewport() : grid->RowHeader();
        const QPoint at(Pick(std::max(1, w->width())), Pick(std::max(1, w->height())));
        Log(QString("%1 %2 header at %3,%4 (section %5)")
                .arg(kind < 7 ? "click" : "double-click", columns ? "column" : "row")
                .arg(at.x())
                .arg(at.y())
                .arg(columns ? h->logicalIndexAt(at) : grid->rowAt(at.y())));
        if (kind < 7)
            QTest::mouseClick(w, Qt::LeftButton, Chance(80) ? Qt::NoModifier : Qt::ShiftModifier, at);
        else
            QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, at);
    }

    void TriggerOneOf(const QList<QAction*>& all, const char* what)
    {
        QList<QAction*> usable;
        for (QAction* a : all)
            if (a->isEnabled() && !a->isSeparator() && !a->menu())
                usable << a;
        if (usable.isEmpty())
            return;
        QAction* a = usable[Pick(int(usable.size()))];
        Log(QString("%1 \"%2\" (%3)").arg(what, a->text(), a->objectName()));
        a->trigger();
    }

    void ActOnTabs()
    {
        QTabWidget* pc = FWindow->PC();
        const int kind = Pick(10);
        if (kind < 5 && pc->count() > 0) {
            const int i = Pick(pc->count());
            Log(QString("switch to tab %1").arg(i));
            pc->setCurrentIndex(i);
        } else if (kind < 8 && pc->count() > 0) {
            const int i = Pick(pc->count());
            Log(QString("close tab %1 of %2").arg(i).arg(pc->count()));
            if (QWidget* b = pc->tabBar()->tabButton(i, QTabBar::RightSide))
                QTest::mouseClick(b, Qt::LeftButton);
        } else {
            Log("new tab");
            FWindow->NewTabAct->trigger();
        }
    }

    // ---- pop-up menus, dialogs, other windows ----
    void ActOnPopup(QWidget* popup)
    {
        auto* menu = qobject_cast<QMenu*>(popup);
        if (menu && Chance(60)) {
            QList<QAction*> usable;
            for (QAction* a : menu->actions())
                if (a->isEnabled() && a->isVisible() && !a->isSeparator() && a != FWindow->ExitActn)
                    usable << a;
            if (!usable.isEmpty()) {
                QAction* a = usable[Pick(int(usable.size()))];
                Log(QString("pop-up item \"%1\"").arg(a->text()));
                // Chosen by the menu's own keys, so the menu closes its event loop as for a user
                // (closing it from outside and triggering the item could leave its loop running).
                menu->setActiveAction(a);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        Log("close pop-up " + Describe(popup));
        ClosePopup(popup);
    }

    static void ClosePopup(QWidget* popup)
    {
        if (qobject_cast<QMenu*>(popup))
            QTest::keyClick(popup, Qt::Key_Escape);
        else
            popup->close();
    }

    void ActOnDialog(QWidget* dialog)
    {
        Harden(dialog);
        // A dialog that could name a file anywhere never gets an answer.
        if (qobject_cast<QFileDialog*>(dialog) || qobject_cast<QPrintDialog*>(dialog) ||
            qobject_cast<QPageSetupDialog*>(dialog)) {
            Log("reject unexpected " + Describe(dialog));
            qobject_cast<QDialog*>(dialog)->reject();
            return;
        }
        const int acts = dialog->property("monkeyActs").toInt() + 1;
        dialog->setProperty("monkeyActs", acts);
        if (!dialog->property("monkeyLimit").isValid())
            dialog->setProperty("monkeyLimit", 1 + Pick(10));
        const int limit = dialog->property("monkeyLimit").toInt();
        if (acts > limit + 20) {
            Log("force-close " + Describe(dialog));
            if (auto* d = qobject_cast<QDialog*>(dialog))
                d->reject();
            else
                dialog->close();
        } else if (acts > limit) {
            FinishDialog(dialog);
        } else {
            ActInside(dialog);
        }
    }

    // The way a user leaves a dialog: a button of its box, Enter, Esc, or the window's close box.
    void FinishDialog(QWidget* dialog)
    {
        QList<QAbstractButton*> box;
        for (QDialogButtonBox* b : dialog->findChildren<QDialogButtonBox*>())
            box << b->buttons();
        if (auto* mb = qobject_cast<QMessageBox*>(dialog)) {
            box = mb->buttons();
            // A user who confirms a table of a billion rows has chosen to wait for it: that
            // is not a hang, so the harness declines.
            if (mb->text().startsWith("Change Size adds") && mb->button(QMessageBox::No)) {
                Log(QString("dialog %1: button \"No\" (a very large table)").arg(Describe(dialog)));
                mb->button(QMessageBox::No)->click();
                return;
            }
        }
        const int kind = Pick(10);
        if (kind < 5 && !box.isEmpty()) {
            QAbstractButton* b = box[Pick(int(box.size()))];
            Log(QString("dialog %1: button \"%2\"").arg(Describe(dialog), b->text()));
            b->click();
        } else if (kind < 7) {
            Log(QString("dialog %1: Enter").arg(Describe(dialog)));
            QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Return);
        } else if (kind < 9) {
            Log(QString("dialog %1: Esc").arg(Describe(dialog)));
            QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Escape);
        } else {
            Log(QString("dialog %1: close box").arg(Describe(dialog)));
            dialog->close();
        }
    }

    template <class T> QList<T*> Usable(QWidget* root)
    {
        QList<T*> out;
        for (T* w : root->findChildren<T*>())
            if (w->isVisible() && w->isEnabled())
                out << w;
        return out;
    }

    // Something inside a dialog or a window that is not the main one.
    void ActInside(QWidget* root)
    {
        QWidget* focus = root->focusWidget() ? root->focusWidget() : root;
        const QString where = Describe(root);
        switch (Pick(9)) {
        case 0:
        case 1: {
            const TKey& k = Chance(75) ? PickOf(NavigationKeys()) : PickOf(CommandKeys());
            Log(QString("%1: key %2 -> %3").arg(where, k.name, Describe(focus)));
            QTest::keyClick(focus, k.key, k.mods);
            break;
        }
        case 2:
            TypeText(focus);
            break;
        case 3: {
            QList<QAbstractButton*> buttons;
            for (QAbstractButton* b : Usable<QAbstractButton>(root))
                if (!qobject_cast<QDialogButtonBox*>(b->parentWidget()))
                    buttons << b;
            if (!buttons.isEmpty()) {
                QAbstractButton* b = buttons[Pick(int(buttons.size()))];
                Log(QString("%1: click %2 \"%3\"").arg(where, Describe(b), b->text()));
                QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(2, b->height() / 2));
            }
            break;
        }
        case 4: {
            const QList<QComboBox*> combos = Usable<QComboBox>(root);
            if (!combos.isEmpty()) {
                QComboBox* c = combos[Pick(int(combos.size()))];
                const int i = c->count() ? Pick(c->count()) : -1;
                Log(QString("%1: choose %2 in %3").arg(where).arg(i).arg(Describe(c)));
                if (i >= 0) {
                    c->setCurrentIndex(i);
                    emit c->activated(i);
                }
            }
            break;
        }
        case 5: {
            const QList<QTabWidget*> tabs = Usable<QTabWidget>(root);
            if (!tabs.isEmpty()) {
                QTabWidget* t = tabs[Pick(int(tabs.size()))];
                const int i = Pick(t->count());
                Log(QString("%1: page %2 of %3").arg(where).arg(i).arg(Describe(t)));
                t->setCurrentIndex(i);
            }
            break;
        }
        case 6: {
            QList<QAbstractItemView*> views;
            for (QAbstractItemView* v : Usable<QAbstractItemView>(root))
                views << v;
            if (!views.isEmpty()) {
                QAbstractItemView* v = views[Pick(int(views.size()))];
                const QPoint at(Pick(std::max(1, v->viewport()->width())), Pick(std::max(1, v->viewport()->height())));
                Log(QString("%1: click %2 at %3,%4").arg(where, Describe(v)).arg(at.x()).arg(at.y()));
                if (Chance(70))
                    QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                else
                    QTest::mouseDClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            }
            break;
        }
        case 7: {
            QList<QAction*> actions;
            for (QToolBar* tb : Usable<QToolBar>(root))
                actions << tb->actions();
            TriggerOneOf(actions, qPrintable(where + ": command"));
            break;
        }
        default: {
            const QList<QLineEdit*> edits = Usable<QLineEdit>(root);
            if (!edits.isEmpty()) {
                QLineEdit* e = edits[Pick(int(edits.size()))];
                Log(QString("%1: focus %2").arg(where, Describe(e)));
                e->setFocus();
                TypeText(e);
            }
        }
        }
    }

    // A preview or other window beside the main one: used a little, then closed.
    void ActOnOtherWindow()
    {
        QList<QWidget*> others;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != FWindow && w->isVisible() && !qobject_cast<QMenu*>(w))
                others << w;
        if (others.isEmpty()) {
            ActOnWindow();
            return;
        }
        QWidget* w = others[Pick(int(others.size()))];
        Harden(w);
        if (Chance(25)) {
            Log("close window " + Describe(w));
            w->close();
        } else {
            ActInside(w);
        }
    }

    quint64 FSeed;
    int FSeconds;
    int FInterval;
    QString FRoot, FWork;
    std::mt19937_64 FRng;
    QFile FLog;
    std::deque<QByteArray> FLast;
    QElapsedTimer FClock;
    QElapsedTimer FStrandedClock;
    TMFrm* FWindow = nullptr;
    qint64 FActions = 0;
    int FDepth = 0;
    bool FDone = false;
};

// Reports a window that took no input for this long as a hang, with the last actions.
void StartWatchdog(int hangSeconds)
{
    std::thread([hangSeconds] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (NowMs() - LastTick.load() > qint64(hangSeconds) * 1000) {
                const char head[] = "\n==lumo_monkey== hang: no input taken for 30 s\n";
                WriteAll(head, sizeof head - 1);
                WriteAll(Report, ReportLength.load());
                abort();
            }
        }
    }).detach();
}

// The offscreen platform's notes about what it cannot do would bury the report.
void QuietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith("This plugin does not support") || message.startsWith("QStandardPaths:"))
        return;
    fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

QStringList DefaultFiles()
{
    QStringList files;
    for (const QFileInfo& f : QDir(LUMO_TESTDATA).entryInfoList(QDir::Files, QDir::Name))
        files << f.absoluteFilePath();
    return files;
}
} // namespace

int main(int argc, char** argv)
{
    quint64 seed = 1;
    int seconds = 30;
    int interval = 10;
    QStringList files;
    QString logFile;
    for (int i = 1; i < argc; ++i) {
        const QString a = argv[i];
        const QString v = i + 1 < argc ? QString(argv[i + 1]) : QString();
        if (a == "--seed" && !v.isEmpty())
            seed = v.toULongLong(), ++i;
        else if (a == "--seconds" && !v.isEmpty())
            seconds = v.toInt(), ++i;
        else if (a == "--interval" && !v.isEmpty())
            interval = std::max(0, v.toInt()), ++i;
        else if (a == "--files" && !v.isEmpty())
            files = v.split(',', Qt::SkipEmptyParts), ++i;
        else if (a == "--log" && !v.isEmpty())
            logFile = v, ++i;
        else {
            fprintf(stderr, "usage: lumo_monkey [--seed N] [--seconds S] [--files F1,F2,...] [--log FILE] [--interval MS]\n");
            return 2;
        }
    }
    if (files.isEmpty())
        files = DefaultFiles();

    // Settings, temporary workbooks and every file the run writes stay in one folder of its own.
    QTemporaryDir root(QDir::tempPath() + "/lumo-monkey-XXXXXX");
    if (!root.isValid()) {
        fprintf(stderr, "lumo_monkey: cannot make a temporary folder\n");
        return 1;
    }
    const QString work = root.path() + "/work";
    for (const char* sub : {"/work", "/config", "/tmp", "/xdg"})
        QDir().mkpath(root.path() + sub);
    qputenv("LUMO_CONFIG_DIR", (root.path() + "/config").toUtf8());
    qputenv("TMPDIR", (root.path() + "/tmp").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root.path() + "/xdg").toUtf8());
    qputenv("XDG_DATA_HOME", (root.path() + "/xdg").toUtf8());
    qputenv("XDG_CACHE_HOME", (root.path() + "/xdg").toUtf8());
    QStringList copies;
    for (const QString& f : files) {
        const QString to = work + "/" + QFileInfo(f).fileName();
        if (!QFile::copy(f, to)) {
            fprintf(stderr, "lumo_monkey: cannot copy %s\n", qPrintable(f));
            return 1;
        }
        QFile(to).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        copies << to;
    }

    InstallSignalHandlers();
    qInstallMessageHandler(QuietMessages);
    lumo::InstallTempFileCleanup();
    QApplication app(argc, argv);
    QApplication::setApplicationName("lumo-monkey");
    int status = 0;
    {
        TdmTools tools;
        auto* window = new TMFrm(std::make_unique<TLumoSettings>(root.path() + "/config/lumo.ini",
                                                                  root.path() + "/config/machine.ini"));
        window->resize(1100, 700);
        window->show();
        QApplication::setActiveWindow(window);
        window->Start(copies.value(0));
        window->DropFiles(copies.mid(1));
        TMonkey monkey(seed, seconds, interval, root.path(), work, logFile);
        monkey.Start(window);
        StartWatchdog(30);
        const QPointer<TMFrm> left = window;
        status = app.exec();
        delete left.data(); // the run ended inside a nested loop: the window is still there
        fprintf(stderr, "lumo_monkey: seed %llu, %lld actions, no crash\n", static_cast<unsigned long long>(seed),
                static_cast<long long>(monkey.Actions()));
    }
    return status;
}

#include "LumoMonkey.moc"
