// The application shell: recent documents, dropped files, the hand-over between two real
// processes, the banner, the dialog base, the themes and the About box (QT_QPA_PLATFORM=offscreen).
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTableView>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <QFileInfo>
#include <QtTest>

#include "document/CompareFrameUn.h"
#include "guishared/UniformGridView.h"
#include "document/QvFrameUn.h"
#include "model/QvDocument.h"
#include "document/QvTableModel.h"
#include "guishared/DgUn.h"
#include "guishared/LoadQueue.h"
#include "metadata/MetadataUn.h"
#include "shell/About.h"
#include "shell/LumoPropDlgUn.h"
#include "shell/MUn.h"
#include "tools/ThemeUn.h"

#if !defined(LUMO_TESTDATA) || !defined(LUMO_APP) || !defined(LUMO_VERSION)
#error LUMO_TESTDATA, LUMO_APP and LUMO_VERSION must be defined by the build
#endif

namespace {
QString Data(const char* name) { return QString(LUMO_TESTDATA) + "/" + name; }

// A main window on the settings files of a folder, as a start of the program would make it.
std::unique_ptr<TMFrm> Window(const QTemporaryDir& dir)
{
    auto w = std::make_unique<TMFrm>(std::make_unique<TLumoSettings>(dir.filePath("lumo.ini"), dir.filePath("m.ini")));
    // Replaces the call that opens links, so a click in a test starts no browser.
    w->OpenUrl = [](const QString&) {};
    w->resize(900, 600);
    w->show();
    // An empty name means no start file: the window begins with one empty tab, which the tests use
    // as tab 0.
    w->Start(QString());
    return w;
}

// Copies a small table under the given names into the folder; returns the full paths.
QStringList Files(const QTemporaryDir& dir, const QStringList& names)
{
    // The extension picks the content: names ending in qvx, in any case, get the QVX table, and
    // all others get small.qvd, even "notes.doc". The names must differ, because QFile::copy
    // doesn't overwrite.
    QStringList paths;
    for (const QString& n : names) {
        const QString path = dir.filePath(n);
        QFile::copy(Data(n.endsWith("qvx", Qt::CaseInsensitive) ? "CurrencyExchangeRate.qvx" : "small.qvd"), path);
        paths << path;
    }
    return paths;
}

// Reads every slot of the list, hidden entries included, so a test can tell a hidden entry from
// one that lost its place.
QStringList Titles(const TMFrm& w)
{
    QStringList t;
    for (int i = 0; i < TRecentDocs::Count; ++i)
        t << w.Recent().Entry(i).Title;
    return t;
}

// Gives one name per tab in tab order. An empty tab yields an empty string, which is how the tests
// tell where a file went.
QStringList TabFiles(const TMFrm& w)
{
    QStringList t;
    for (int i = 0; i < w.PC()->count(); ++i)
        t << w.Frame(i)->Filename();
    return t;
}

// Files that reach the window open from the queue, after the handler that brought them.
void Settle() { QTRY_VERIFY_WITH_TIMEOUT(!TLoadQueue::Instance().Pending(), 60000); }

// Plays a drop as the window system would: the enter event first, which the window has to accept,
// then the drop itself. The files load from the queue afterwards, so the helper returns once the
// queue is empty.
void Drop(TMFrm& w, const QStringList& paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    const QPointF at(w.width() / 2, w.height() / 2);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    // This holds for "notes.doc" too, so files that aren't tables are sorted out after the enter
    // event, not by refusing it.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    Settle();
}

// A recent entry clicked, and its file's turn in the queue come.
void Pick(TMFrm& w, int entry)
{
    w.RecentAction(entry)->trigger();
    Settle();
}
} // namespace

// Qt Test runs each private slot as a test, and a slot with the suffix _data supplies the rows for
// the one it is named after. Each test makes its own folders and windows. The load queue, the
// current theme and the environment belong to the process, so a test that changes the theme or the
// environment puts it back at its end.
class ShellTests : public QObject {
    Q_OBJECT
private slots:
    // The list holds eight files. Opening a1 to a9 leaves a9 down to a2. Opening a5 again moves
    // nothing, and A9.QVD then goes to the front and pushes a2 out, so a3 (files[2]) becomes the
    // last.
    void ninthFilePushesTheOldestOutAndReopeningKeepsTheOrder()
    {
        QTemporaryDir dir;
        const QStringList files = Files(dir, {"a1.qvd", "a2.qvd", "a3.qvd", "a4.qvd", "a5.qvd", "a6.qvd", "a7.qvd",
                                              "a8.qvd", "a9.qvd", "A9.QVD"});
        auto w = Window(dir);
        // All nine open one after the other in the same tab, so the list has to remember files
        // that are no longer shown anywhere.
        for (int i = 0; i < 9; ++i)
            QVERIFY(w->ActiveFrame()->OpenFile(files[i]));
        const QStringList newestFirst = {files[8], files[7], files[6], files[5], files[4], files[3], files[2], files[1]};
        QCOMPARE(Titles(*w), newestFirst);
        QVERIFY(w->ActiveFrame()->OpenFile(files[4])); // listed already: nothing moves
        QCOMPARE(Titles(*w), newestFirst);
        QVERIFY(w->ActiveFrame()->OpenFile(files[9])); // the same name in capitals is another file
        QCOMPARE(Titles(*w).first(), files[9]);
        QCOMPARE(Titles(*w).last(), files[2]);
        w->close();
        // Read after the window closed. The keys count from the newest, so P/f0 is the first title
        // and P/f7 the eighth.
        QSettings ini(dir.filePath("lumo.ini"), QSettings::IniFormat);
        QCOMPARE(ini.value("P/f0").toString(), files[9]);
        QCOMPARE(ini.value("P/f7").toString(), files[2]);
    }

    // A missing file hides its entry without moving the others, both when it vanished between two
    // runs and when it vanishes while the window is open.
    void missingFilesAreHiddenButKeepTheirPlace()
    {
        QTemporaryDir dir;
        const QStringList files = Files(dir, {"b1.qvd", "b2.qvd", "b3.qvd"});
        {
            // The inner block destroys the first window, so the second one can know the list from
            // the settings file alone.
            auto w = Window(dir);
            for (const QString& f : files)
                QVERIFY(w->ActiveFrame()->OpenFile(f));
            w->close();
        }
        QVERIFY(QFile::remove(files[1]));
        auto w = Window(dir);
        QCOMPARE(Titles(*w).mid(0, 3), (QStringList{files[2], files[1], files[0]}));
        QVERIFY(w->Recent().Entry(0).Visible);
        QVERIFY(!w->Recent().Entry(1).Visible);
        QVERIFY(!w->RecentAction(1)->isVisible());
        QVERIFY(w->RecentAction(2)->isVisible());
        QVERIFY(!w->RecentAction(3)->isVisible()); // never used
        // The file comes back: opening it finds it listed, so the order stays.
        QVERIFY(QFile::copy(Data("small.qvd"), files[1]));
        QVERIFY(w->ActiveFrame()->OpenFile(files[1]));
        QCOMPARE(Titles(*w).mid(0, 3), (QStringList{files[2], files[1], files[0]}));
        QVERIFY(w->Recent().Entry(1).Visible);
        // Removed with the window still open: the entry must reach the settings file although its
        // file is gone.
        QVERIFY(QFile::remove(files[0]));
        w->close();
        QSettings ini(dir.filePath("lumo.ini"), QSettings::IniFormat);
        QCOMPARE(ini.value("P/f2").toString(), files[0]); // hidden entries are written back too
    }

    // A recent entry looks for a tab in this order: the one that holds the file, the first empty
    // one, a new one. The numbers given to Pick are places in the list, not tabs, and they shift
    // when a new file enters at the front.
    void recentEntryReusesTheTabWithTheFileOrTheFirstEmptyOne()
    {
        QTemporaryDir dir;
        const QStringList files = Files(dir, {"c1.qvd", "c2.qvd", "c3.qvd", "gone.qvd"});
        auto w = Window(dir);
        for (int i : {3, 2, 1, 0})
            QVERIFY(w->ActiveFrame()->OpenFile(files[i])); // list: c1 c2 c3 gone; tab 0 holds c1
        // Two empty tabs are needed to tell the first empty tab from the active one.
        w->NewTabAct->trigger();
        w->NewTabAct->trigger();       // tabs: c1, empty, empty (active)
        Pick(*w, 1); // c2 into the first empty tab; the active one stays
        QCOMPARE(TabFiles(*w), (QStringList{files[0], files[1], QString()}));
        QCOMPARE(w->PC()->currentIndex(), 2);
        Pick(*w, 0); // c1 is open in tab 0: that tab comes to the front
        QCOMPARE(TabFiles(*w), (QStringList{files[0], files[1], QString()}));
        QCOMPARE(w->PC()->currentIndex(), 0);
        Pick(*w, 1); // c2 is open in tab 1
        QCOMPARE(w->PC()->currentIndex(), 1);
        QVERIFY(QFile::remove(files[3]));
        Pick(*w, 3); // its file is gone: the entry hides, nothing opens
        QVERIFY(!w->RecentAction(3)->isVisible());
        QCOMPARE(w->Recent().Entry(3).Title, files[3]);
        QCOMPARE(TabFiles(*w), (QStringList{files[0], files[1], QString()}));
        Pick(*w, 2); // c3 into the empty tab 2
        w->PC()->setCurrentIndex(0);
        // small.qvd enters the list at the front, so each older entry moves down by one: c1 is now
        // entry 1 and c2 entry 2, which the picks below rely on.
        QVERIFY(w->Frame(0)->OpenFile(Data("small.qvd"))); // c1 leaves the tabs
        QCOMPARE(Titles(*w).mid(0, 5), (QStringList{Data("small.qvd"), files[0], files[1], files[2], files[3]}));
        Pick(*w, 2); // c2 is in tab 1
        QCOMPARE(w->PC()->currentIndex(), 1);
        Pick(*w, 1); // c1: in no tab and no tab empty, so a new one
        QCOMPARE(TabFiles(*w), (QStringList{Data("small.qvd"), files[1], files[2], files[0]}));
        QCOMPARE(w->PC()->currentIndex(), 3);
    }

    // A drop fills the first empty tab, not the active one, and leaves the active tab in front.
    // Files that are open already and files that aren't tables change nothing.
    void dropLoadsIntoTheFirstEmptyTab()
    {
        QTemporaryDir dir;
        const QStringList files = Files(dir, {"d1.qvd", "d2.QVX", "notes.doc"});
        auto w = Window(dir);
        QVERIFY(w->ActiveFrame()->OpenFile(files[0]));
        w->NewTabAct->trigger();
        w->NewTabAct->trigger(); // tabs: d1, empty, empty (active)
        Drop(*w, {files[1]});
        QCOMPARE(TabFiles(*w), (QStringList{files[0], files[1], QString()}));
        QCOMPARE(w->PC()->currentIndex(), 2);
        // The five rows show that the table itself was loaded, not just its name set.
        QCOMPARE(w->Frame(1)->Model()->rowCount(), 5);
        Drop(*w, {files[1], files[0]}); // both open already: nothing happens
        QCOMPARE(w->PC()->count(), 3);
        Drop(*w, {files[2]}); // not a table
        QCOMPARE(TabFiles(*w), (QStringList{files[0], files[1], QString()}));
    }

    // The last extension decides, whatever its case: "T.QVD" opens, while "t.qvd.bak" stays out
    // although its content is a good QVD.
    void dropTakesTablesInAnyCase_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("opens");
        QTest::newRow("qvd") << "t.qvd" << true;
        QTest::newRow("QVD") << "T.QVD" << true;
        QTest::newRow("Qvx") << "t.Qvx" << true;
        QTest::newRow("txt") << "t.txt" << true; // text tables too; its QVD header makes it a QVD
        QTest::newRow("CSV") << "t.CSV" << true;
        QTest::newRow("jsonl") << "t.jsonl" << true;
        QTest::newRow("doc") << "t.doc" << false;
        QTest::newRow("qvd.bak") << "t.qvd.bak" << false;
    }
    void dropTakesTablesInAnyCase()
    {
        // The content is a valid table in every row, so a refusal can come from the name alone.
        QFETCH(QString, name);
        QFETCH(bool, opens);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QVERIFY(QFile::copy(Data(name.contains("qvx", Qt::CaseInsensitive) ? "CurrencyExchangeRate.qvx" : "small.qvd"),
                            path));
        auto w = Window(dir);
        QVERIFY(w->ActiveFrame()->OpenFile(Data("small.qvd"))); // no empty tab: a drop adds one
        Drop(*w, {path});
        // With no empty tab, a file that is taken gives 1 + 1 = 2 tabs, and a refused one leaves
        // 1.
        QCOMPARE(w->PC()->count(), opens ? 2 : 1);
        QCOMPARE(TabFiles(*w).contains(path), opens);
    }

    // Two real processes: this test is the running instance, the program the later start.
    void secondStartHandsOverWithSingleCopy_data()
    {
        QTest::addColumn<bool>("singleCopy");
        QTest::newRow("Single Copy ticked") << true;
        QTest::newRow("Single Copy cleared") << false;
    }
    // With Single Copy ticked, the later start passes its file to this window and ends with code
    // 0. With it cleared, the later start keeps running on its own and this window stays as it
    // was.
    void secondStartHandsOverWithSingleCopy()
    {
        QFETCH(bool, singleCopy);
        QTemporaryDir runtime, dir, other;
        // A runtime folder of the test's own, so no real instance of the user is reached.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        auto w = Window(dir);
        // Set before ListenForInstances, so the choice is in place when the second process starts.
        w->OptionsDialog()->cbSingleCopy->setChecked(singleCopy);
        QVERIFY(w->ListenForInstances());

        QProcess later;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The two processes share the runtime folder, through which they find each other, but not
        // the settings folder: the later start must not write into this window's files.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("LUMO_CONFIG_DIR", other.path());
        later.setProcessEnvironment(env);
        later.setWorkingDirectory(LUMO_TESTDATA);
        later.start(LUMO_APP, {"CurrencyExchangeRate.qvx"}); // relative to the later start's folder
        QVERIFY(later.waitForStarted());
        if (singleCopy) {
            // The QTRY macros run the event loop while they wait, so this window can answer the
            // other process. A blocking waitForFinished would leave the hand-over unanswered.
            QTRY_VERIFY_WITH_TIMEOUT(later.state() == QProcess::NotRunning, 60000);
            QCOMPARE(later.exitStatus(), QProcess::NormalExit);
            QCOMPARE(later.exitCode(), 0);
            // The later start names the file by its resolved path; the test data folder may be a link.
            const QStringList tabs = TabFiles(*w);
            // The file gets a new tab in front although tab 0 is empty, unlike a drop, which would
            // fill tab 0.
            QCOMPARE(tabs.size(), 2);
            QCOMPARE(tabs[0], QString());
            QCOMPARE(QFileInfo(tabs[1]).canonicalFilePath(), QFileInfo(Data("CurrencyExchangeRate.qvx")).canonicalFilePath());
            QCOMPARE(w->PC()->currentIndex(), 1);
            QCOMPARE(w->ActiveFrame()->Model()->rowCount(), 5);
        } else {
            // The later start opens its own window: its first tab writes its settings file.
            QTRY_VERIFY_WITH_TIMEOUT(QSettings(other.filePath("lumo.ini"), QSettings::IniFormat).contains("SQL/FormVersion") ||
                                         later.state() == QProcess::NotRunning,
                                     60000);
            QCOMPARE(later.state(), QProcess::Running);
            QCOMPARE(w->PC()->count(), 1);
            // The other window would run on by itself, so it is ended by force and waited for
            // before its settings folder goes away.
            later.kill();
            later.waitForFinished();
        }
        // The folder is deleted with the test, so the variable must not keep pointing to it for
        // later tests.
        qunsetenv("XDG_RUNTIME_DIR");
    }

    // A later start hands each kind of file over; the running window stays up with the new tab.
    void handOverOpensEveryKindOfFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("rows");
        QTest::newRow("QVX") << Data("CurrencyExchangeRate.qvx") << 5;
        QTest::newRow("small QVD") << Data("small.qvd") << 606;
        QTest::newRow("medium QVD") << Data("medium.qvd") << 18484;
#ifdef LUMO_BENCH_QVD
        // "generated" is no file name but a mark: the test replaces it with the path of a table it
        // makes itself.
        QTest::newRow("1 M rows") << QString("generated") << 1000000;
#endif
    }
    // Checks that the later start leaves soon, whatever the size of the file, while the loading is
    // done in the running window.
    void handOverOpensEveryKindOfFile()
    {
        QFETCH(QString, file);
        QFETCH(int, rows);
        QTemporaryDir runtime, dir, other;
#ifdef LUMO_BENCH_QVD
        if (file == "generated") {
            file = dir.filePath("million.qvd");
            // The generator writes as many rows as the data row says, so the same number serves as
            // the expected count below.
            QCOMPARE(QProcess::execute(LUMO_BENCH_QVD, {"generate", QString::number(rows), file}), 0);
        }
#endif
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        auto w = Window(dir);
        w->Frame(0)->tbPartial->setChecked(false);
        QVERIFY(w->ListenForInstances());
        QProcess later;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("LUMO_CONFIG_DIR", other.path());
        later.setProcessEnvironment(env);
        later.start(LUMO_APP, {file});
        QVERIFY(later.waitForStarted());
        // Ten seconds, against thirty for the tab: the later start hands over a name and doesn't
        // wait for a long load.
        QTRY_VERIFY_WITH_TIMEOUT(later.state() == QProcess::NotRunning, 10000);
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.exitCode(), 0);
        // The other process may be gone before its tab appears here, so the tab is waited for
        // first, and the queue after it.
        QTRY_COMPARE_WITH_TIMEOUT(w->PC()->count(), 2, 30000);
        Settle();
        QCOMPARE(QFileInfo(w->Frame(1)->Filename()).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
        // A new tab loads as the options say: all rows, or the first 1,000 (QVX: 1,001).
        const int partial = file.endsWith(".qvx") ? 1001 : 1000;
        // Works with either setting of the new tab. With a partial load, medium.qvd gives
        // min(18484, 1000) = 1000 rows, small.qvd 606 and the QVX 5. With a full load it is the
        // row count itself. The cast gives QCOMPARE two values of the same type.
        QCOMPARE(w->Frame(1)->Document().LoadedRows(), int64_t(w->Frame(1)->tbPartial->isChecked() ? std::min(rows, partial) : rows));
        QVERIFY(w->isVisible());
        qunsetenv("XDG_RUNTIME_DIR");
    }

    // Something arrives while a tab loads: it waits for the load, never loads into the same tab
    // at once, and the other tabs keep their unsaved edits.
    void arrivalsDuringALoadWaitTheirTurn_data()
    {
        // Tab 0 holds an edited table and tab 1 is loading, so 2 tabs means nothing was added, 3
        // that the arrival got a tab of its own, and 1 that the loading tab was closed.
        QTest::addColumn<QString>("arrival");
        QTest::addColumn<int>("tabsAfter");
        QTest::addColumn<QString>("loadingTabFile"); // what the loading tab holds in the end
        QTest::newRow("hand-over") << "hand-over" << 3 << "medium.qvd";
        QTest::newRow("drop") << "drop" << 3 << "medium.qvd";
        QTest::newRow("open in the loading tab") << "open" << 2 << "medium.qvd";
        QTest::newRow("reload the loading tab") << "reload" << 2 << "medium.qvd";
        QTest::newRow("metadata of the loading tab") << "metadata" << 2 << "medium.qvd";
        QTest::newRow("close the loading tab") << "close tab" << 1 << "";
        QTest::newRow("quit") << "quit" << 2 << "";
    }
    // The hook the document calls during a load is used to make the arrival happen in the middle
    // of it, at a point a user could reach by clicking.
    void arrivalsDuringALoadWaitTheirTurn()
    {
        QFETCH(QString, arrival);
        QFETCH(int, tabsAfter);
        QFETCH(QString, loadingTabFile);
        QTemporaryDir dir;
        auto w = Window(dir);
        QVERIFY(w->Frame(0)->OpenFile(Data("small.qvd")));
        // An edit in tab 0 gives the test something to lose; the last two checks look for it
        // again.
        QVERIFY(w->Frame(0)->Model()->setData(w->Frame(0)->Model()->index(0, 2), "edited"));
        QVERIFY(w->Frame(0)->Edited());
        w->NewTabAct->trigger();
        TQvFrame* loading = w->Frame(1);
        // A full load of medium.qvd, so the tab has all 18484 rows to read when the arrival comes.
        loading->tbPartial->setChecked(false);
        // Names another file than the one being loaded. If the Open command ran during or after
        // the load, the tab would end with small.qvd instead of medium.qvd.
        loading->AskOpenFileName = [] { return Data("small.qvd"); };
        loading->AskSaveChanges = [](const QString&) { return saDiscard; };
        int metadataShown = 0;
        loading->ShowMetadata = [&](TMetadataDlgFrm&) { ++metadataShown; };
        // Tab 0 answers Cancel, so a quit can't go through and its edits stay. The loading tab
        // answers Discard, so closing it isn't held up by a question.
        w->Frame(0)->AskSaveChanges = [](const QString&) { return saCancel; }; // never lose the edits
        bool arrived = false;
        lumo::TQvDocument& doc = loading->Document();
        // The hook is called again and again during a load, and processEvents may lead back into
        // it. The flag is set before the arrival is played, so that it happens exactly once.
        doc.ProcessMessages = [&] {
            if (!arrived) {
                arrived = true;
                if (arrival == "hand-over")
                    w->InstanceArguments({Data("large.qvd")});
                else if (arrival == "drop")
                    w->DropFiles({Data("large.qvd")});
                else if (arrival == "open")
                    loading->tbOpen->trigger();
                else if (arrival == "reload")
                    loading->tbRefresh->trigger();
                else if (arrival == "metadata")
                    loading->actMetadata->trigger();
                else if (arrival == "close tab")
                    emit w->PC()->tabCloseRequested(1);
                else if (arrival == "quit")
                    w->close();
            }
            // Lets the events of the arrival be handled while the load is still on the stack,
            // which is the situation under test.
            QCoreApplication::processEvents();
        };
        // A closed tab is deleted, and the guard then turns null. The bare pointer would be left
        // dangling.
        QPointer<TQvFrame> guard(loading);
        w->DropFiles({Data("medium.qvd")}); // into the empty tab, from the queue
        Settle();
        // Without this check a load that never called the hook would let the test pass with
        // nothing tried.
        QVERIFY(arrived);
        QCOMPARE(metadataShown, 0);
        if (arrival == "quit") {
            // The load stopped; the window asked about tab 0's edits, was told no, and stays.
            QVERIFY(guard);
            QCOMPARE(loading->Filename(), QString());
            QVERIFY(w->isVisible());
        }
        QCOMPARE(w->PC()->count(), tabsAfter);
        // The deletion may still be pending here, so either is right: the tab is gone, or it is no
        // longer part of the tab control.
        if (arrival == "close tab")
            QVERIFY(!guard || !w->PC()->isAncestorOf(guard));
        else if (!loadingTabFile.isEmpty())
            QCOMPARE(QFileInfo(loading->Filename()).fileName(), loadingTabFile);
        // The hand-over and the drop wait for the load and then open in a third tab, since neither
        // of the other two is empty.
        if (tabsAfter == 3)
            QCOMPARE(QFileInfo(w->Frame(2)->Filename()).fileName(), QString("large.qvd"));
        QCOMPARE(w->Frame(0)->Model()->data(w->Frame(0)->Model()->index(0, 2)).toString(), QString("edited"));
        QVERIFY(w->Frame(0)->Edited());
    }

    // Follows the banner through four windows on the same settings file: closed in the first,
    // still hidden in the second and called back there, shown in the third, and hidden in the
    // fourth for want of an address.
    void bannerStateSurvivesARestart()
    {
        QTemporaryDir dir;
        QStringList opened;
        // The build leaves the donation page empty; a configured one brings the banner.
        QSettings(dir.filePath("lumo.ini"), QSettings::IniFormat).setValue("Links/Donate", "https://donate.test/lumo");
        {
            auto w = Window(dir);
            // Collects the addresses instead of opening them, so the test can count the clicks
            // that got through.
            w->OpenUrl = [&](const QString& url) { opened << url; };
            QVERIFY(w->D->isVisible());
            QCOMPARE(w->D->height(), 35);
            QCOMPARE(w->D->toolTip(), QString("Click to Donate"));
            QVERIFY(!w->BannerText().isEmpty());
            QTest::mouseClick(w->D, Qt::LeftButton);
            QCOMPARE(opened, QStringList{w->Settings().DonateAddress()});
            QCOMPARE(w->sbClose->text(), QString("Close"));
            QTest::mouseClick(w->sbClose, Qt::LeftButton);
            QVERIFY(!w->D->isVisible());
            QCOMPARE(opened.size(), 1); // "Close" is not a click on the banner
            w->close();
        }
        // The state is stored as the word FALSE, so it is compared as text, not as a bool.
        QCOMPARE(QSettings(dir.filePath("lumo.ini"), QSettings::IniFormat).value("P/D_Visible").toString(),
                 QString("FALSE"));
        {
            auto w = Window(dir);
            QVERIFY(!w->D->isVisible());
            // A double click on the application button brings a closed banner back; the third
            // window shows that this is remembered too.
            QTest::mouseDClick(w->ASSB, Qt::LeftButton);
            QVERIFY(w->D->isVisible());
            QCOMPARE(w->ASSB->pos(), QPoint(1, 5));
            w->close();
        }
        {
            auto w = Window(dir);
            QVERIFY(w->D->isVisible());
            w->close();
        }
        // Without a donation page there is no banner, whatever was stored.
        QSettings(dir.filePath("lumo.ini"), QSettings::IniFormat).setValue("Links/Donate", "");
        auto w = Window(dir);
        // The stored wish and the address are separate conditions: the wish is still true here,
        // and the empty address alone keeps the banner away.
        QVERIFY(w->BannerWanted());
        QVERIFY(!w->D->isVisible());
    }

    void closeMenuButtonClosesTheApplicationMenu()
    {
        QTemporaryDir dir;
        auto w = Window(dir);
        QTest::mouseClick(w->ASSB, Qt::LeftButton);
        // The menu is waited for, as it need not be open yet when the click returns.
        QTRY_VERIFY(w->APM->isVisible());
        QCOMPARE(w->CloseMenuBtn->text(), QString("Close Menu"));
        w->CloseMenuBtn->click();
        QVERIFY(!w->APM->isVisible());
        // Each command needs an icon, and the message names the one that lacks it.
        for (QAction* a : {w->OpenActn, w->SaveActn, w->SaveAsActn, w->NewTabAct, w->OptionsActn, w->ExitActn})
            QVERIFY2(!a->icon().isNull(), qPrintable(a->text()));
    }

    // Enter runs the OK handler if there is one, and the dialog then stays open unless the handler
    // closes it. Without a handler Enter accepts. Esc rejects and leaves the handler alone.
    void dialogEnterAndEsc_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("handler"); // 0 none, 1 one that keeps the dialog open, 2 one that closes it
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("handlerRuns");
        QTest::newRow("Enter closes with OK") << int(Qt::Key_Return) << 0 << false << int(QDialog::Accepted) << 0;
        QTest::newRow("Enter runs the OK handler only") << int(Qt::Key_Return) << 1 << true << -1 << 1;
        QTest::newRow("the OK handler closes") << int(Qt::Key_Enter) << 2 << false << int(QDialog::Accepted) << 1;
        QTest::newRow("Esc cancels") << int(Qt::Key_Escape) << 1 << false << int(QDialog::Rejected) << 0;
    }
    void dialogEnterAndEsc()
    {
        QFETCH(int, key);
        QFETCH(int, handler);
        QFETCH(bool, open);
        QFETCH(int, result);
        QFETCH(int, handlerRuns);
        QTemporaryDir dir;
        QSettings store(dir.filePath("m.ini"), QSettings::IniFormat);
        TDlgFrm dlg(nullptr, &store);
        // The key goes to an edit field inside the dialog, as when a user is typing, so the dialog
        // must react to keys its child receives.
        auto* edit = new QLineEdit(dlg.Client());
        (new QVBoxLayout(dlg.Client()))->addWidget(edit);
        int runs = 0;
        if (handler)
            dlg.OKBtnClick = [&] {
                ++runs;
                if (handler == 2)
                    dlg.accept();
            };
        // Rejected is 0 and Accepted 1, so -1 can be told from both and shows that the dialog has
        // not ended.
        dlg.setResult(-1);
        dlg.show();
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key(key));
        QCOMPARE(dlg.isVisible(), open);
        QCOMPARE(dlg.result(), result);
        QCOMPARE(runs, handlerRuns);
    }

    // The dialog sets the heights itself when it is shown: 30 for the panel around a toolbar, 28
    // for the bar and 24 for its buttons. Nothing in the test asks for these sizes.
    void dialogToolbarsGetTheCommonHeights()
    {
        TDlgFrm dlg;
        auto* dock = new QWidget(dlg.Client());
        auto* bar = new QToolBar(dock);
        (new QVBoxLayout(dock))->addWidget(bar);
        bar->addAction("Go");
        auto* column = new QVBoxLayout(dlg.Client());
        column->addWidget(dock);
        // The stretch takes up the spare height of the dialog; without it the layout could give
        // that height to the panel.
        column->addStretch(1);
        dlg.show();
        QCOMPARE(dock->height(), 30);
        QCOMPARE(bar->height(), 28);
        QCOMPARE(bar->widgetForAction(bar->actions().first())->height(), 24);
    }

    // Covers the colour tables first, then the way a choice takes: picked in the options, applied
    // to open windows, stored, and applied again by the next window.
    void themesAreDistinctAndAppliedLive()
    {
        QTemporaryDir dir;
        auto w = Window(dir);
        QSet<QRgb> windows;
        for (int i = 0; i < lumo::ThemeCount(); ++i) {
            const TThemeColors& c = lumo::ThemeColors(i);
            windows.insert(c.Window.rgb());
            // Theme names and colours are two lists joined by index. A name that speaks of a dark
            // theme must meet a dark window colour at the same index, which shows up a shift
            // between the lists.
            const bool dark = TLumoPropDlgFrm::ThemeNames()[i].contains(QRegularExpression("Obsidian|Black|Terminal"));
            QCOMPARE(c.Window.lightness() < 100, dark);
            // Lightness runs from 0 to 255, so a distance above 120 between text and background
            // keeps every theme readable.
            QVERIFY2(qAbs(c.Window.lightness() - c.WindowText.lightness()) > 120, qPrintable(QString::number(i)));
        }
        // The set drops duplicates, so 14 entries mean 14 different window colours.
        QCOMPARE(windows.size(), 14);
        QCOMPARE(TLumoPropDlgFrm::ThemeNames().size(), lumo::ThemeCount());
        const TThemeColors& terminal = lumo::ThemeColors(13);
        QVERIFY(terminal.Text.green() > 200 && terminal.Text.red() < 100 && terminal.Base.lightness() < 20);
        // Picking "Terminal " in the list restyles the open window at once.
        TLumoPropDlgFrm* options = w->OptionsDialog();
        options->show();
        QComboBox* list = options->cbStyle;
        list->setCurrentIndex(13);
        // setCurrentIndex doesn't send activated, which is kept for a choice made by the user, so
        // the signal is sent by hand.
        emit list->activated(13);
        QCOMPARE(lumo::CurrentTheme(), 13);
        QCOMPARE(w->palette().color(QPalette::Window), terminal.Window);
        QCOMPARE(w->ActiveFrame()->palette().color(QPalette::Window), terminal.Window);
        QVERIFY(qApp->styleSheet().contains("QToolButton#ASSB"));
        QTest::keyClick(options, Qt::Key_Escape); // closing in any way keeps the choice
        w->close();
        // Stored by index, and back before the next window shows.
        lumo::ApplyTheme(0);
        // Neither shown nor started: building the window is enough to apply the stored theme.
        TMFrm again(std::make_unique<TLumoSettings>(dir.filePath("lumo.ini"), dir.filePath("m.ini")));
        QCOMPARE(lumo::CurrentTheme(), 13);
        QCOMPARE(again.palette().color(QPalette::Window), terminal.Window);
        // The theme belongs to the application, so it is put back for the tests that follow.
        lumo::ApplyTheme(0);
    }

    void aboutBoxShowsTheVersionAndOpensItsLinks()
    {
        QTemporaryDir dir;
        TLumoSettings settings(dir.filePath("lumo.ini"), dir.filePath("m.ini"));
        // Both addresses are stored before the box is built, as its labels carry them in their
        // links.
        settings.Ini().setValue("Links/WebSite", "https://example.net/lumo");
        settings.Ini().setValue("Links/Mail", "team@example.net");
        TAboutFrm about(&settings);
        QStringList opened;
        about.OpenUrl = [&](const QString& url) { opened << url; };
        QCOMPARE(about.windowTitle(), QString("About Box"));
        QVERIFY(about.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(about.VersionLine->text(), QString("Version: ") + LUMO_VERSION);
        QVERIFY(!about.ProductLine->text().isEmpty());
        QVERIFY(!about.Picture->pixmap().isNull());
        // Sends the signal a click on the link would give. The address must reach OpenUrl
        // unchanged, the mail one with its mailto: in front.
        emit about.WebLink->linkActivated("https://example.net/lumo");
        emit about.MailLink->linkActivated("mailto:team@example.net");
        QCOMPARE(opened, (QStringList{"https://example.net/lumo", "mailto:team@example.net"}));
        QVERIFY(about.WebLink->text().contains("href=\"https://example.net/lumo\""));
        QVERIFY(about.MailLink->text().contains("href=\"mailto:team@example.net\""));
        about.show();
        about.CloseBtn->click();
        QVERIFY(!about.isVisible());
    }

    void optionsDialogWritesTheSettingsFile()
    {
        QTemporaryDir dir;
        TLumoSettings settings(dir.filePath("lumo.ini"), dir.filePath("machine.ini"));
        TLumoPropDlgFrm dlg(settings);
        // The settings files don't exist yet, so this gives the defaults: all four boxes ticked
        // and the first style chosen.
        dlg.RestoreOptions();
        QVERIFY(dlg.cbBackup->isChecked() && dlg.cbSingleCopy->isChecked() && dlg.cbAutoFormatGrid->isChecked() &&
                dlg.cbPartilalLoad->isChecked());
        QCOMPARE(dlg.cbStyle->currentText(), QString("Office 2003 Blue"));
        dlg.show();
        // The key press below needs a window that is really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.cbPartilalLoad->setChecked(false);
        dlg.cbStyle->setCurrentIndex(13);
        QTest::keyClick(&dlg, Qt::Key_Return); // stores, stays open
        QVERIFY(dlg.isVisible());
        // A reader of its own, opened after Enter, so the values come from what was stored and not
        // from the dialog.
        QSettings ini(dir.filePath("lumo.ini"), QSettings::IniFormat);
        QCOMPARE(ini.value("DlgFrm/cbPartilalLoad_Checked").toString(), QString("FALSE"));
        QCOMPARE(ini.value("DlgFrm/cbBackup_Checked").toString(), QString("TRUE"));
        QCOMPARE(ini.value("DlgFrm/cbStyle_ItemIndex").toInt(), 13);
        // Changed after the last Enter, so just the closing can have stored it.
        dlg.cbBackup->setChecked(false);
        QTest::keyClick(&dlg, Qt::Key_Escape); // closes with Cancel, and the change stays
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QSettings again(dir.filePath("lumo.ini"), QSettings::IniFormat);
        QCOMPARE(again.value("DlgFrm/cbBackup_Checked").toString(), QString("FALSE"));
        // A second dialog on the same settings must show the choices of the first. The style name
        // ends in a space, and the comparison needs it.
        TLumoPropDlgFrm restored(settings);
        restored.RestoreOptions();
        QCOMPARE(restored.cbStyle->currentText(), QString("Terminal "));
        QVERIFY(!restored.cbPartilalLoad->isChecked());
    }

    // The question before closing a tab with unsaved changes lets events in (a save even more):
    // other tabs may close or move meanwhile, and then the asked tab, and only it, goes.
    void closingATabAfterOtherTabsChangedDuringItsQuestion_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("an earlier tab closed") << "close";
        QTest::newRow("the tab moved") << "move";
        QTest::newRow("a tab added") << "add";
    }
    // Tabs are named by index when a close is requested, but the index may be out of date once the
    // question is answered. After the move from 2 to 0, for example, index 2 belongs to a tab
    // nobody asked to close.
    void closingATabAfterOtherTabsChangedDuringItsQuestion()
    {
        QFETCH(QString, meanwhile);
        QTemporaryDir dir;
        auto w = Window(dir);
        w->NewTabAct->trigger();
        w->NewTabAct->trigger();
        QCOMPARE(w->PC()->count(), 3);
        TQvFrame* first = w->Frame(0);
        TQvFrame* asked = w->Frame(2);
        QPointer<TQvFrame> gone = asked;
        // No file is needed: the edited mark alone brings up the question.
        asked->SetEdited(true);
        // Changes the tabs while the question is open, then answers it with Discard so that the
        // asked tab goes.
        asked->AskSaveChanges = [&](const QString&) {
            if (meanwhile == "close")
                emit w->PC()->tabCloseRequested(0);
            else if (meanwhile == "move")
                w->PC()->tabBar()->moveTab(2, 0);
            else
                w->NewTabAct->trigger();
            return saDiscard;
        };
        emit w->PC()->tabCloseRequested(2);
        // The tab is deleted later, from the event loop, so its end is waited for.
        QTRY_VERIFY(!gone);
        // Starting from 3 tabs: 3 - 1 - 1 = 1 when another one closed too, 3 - 1 = 2 after the
        // move, and 3 + 1 - 1 = 3 with the added one.
        QCOMPARE(w->PC()->count(), meanwhile == "close" ? 1 : meanwhile == "move" ? 2 : 3);
        for (int i = 0; i < w->PC()->count(); ++i)
            QVERIFY(w->Frame(i) != nullptr);
        if (meanwhile != "close")
            QVERIFY(w->PC()->indexOf(first) >= 0);
    }

    // A tab that leaves the window is deleted later; a load of it still waiting in the queue
    // would run meanwhile and pump the very events that delete the tab under the load.
    void aTabClosedWithItsLoadStillQueuedIsNotLoaded()
    {
        QTemporaryDir dir;
        const QStringList files = Files(dir, {"q1.qvd"});
        auto w = Window(dir);
        QVERIFY(w->ActiveFrame()->OpenFile(files[0]));
        w->NewTabAct->trigger();
        // OpenFile called directly loads at once, so this tab has its table before the reload
        // below is queued.
        QVERIFY(w->Frame(1)->OpenFile(files[0]));
        QPointer<TQvFrame> closing = w->Frame(1);
        closing->tbRefresh->trigger(); // queued, not run yet
        emit w->PC()->tabCloseRequested(1);
        // The tab leaves the window right away, while the object itself lives on until the event
        // loop deletes it.
        QCOMPARE(w->PC()->count(), 1);
        Settle();
        QTRY_VERIFY(!closing);
        QCOMPARE(TabFiles(*w), QStringList{files[0]});
    }

    // Compare With: yesterday's table against today's with one cell changed and one row gone,
    // by key and as whole rows; the comparison tab is read-only, steps through the differences,
    // and closes like any tab.
    void compareWithOpensAComparisonTab_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("sides"); // the Side column of the aligned rows
        QTest::addColumn<QString>("status");
        // In today's table (A) against yesterday's (B), the changed row gives a pair A, B and the
        // deleted row a single A. By key the pair counts as one change. As whole rows its halves
        // are unrelated, so A has 1 + 1 = 2 rows of its own and B has 1.
        QTest::newRow("by key") << "ProductKey" << QStringList{"A", "B", "A"} << "1 only in A, 0 only in B, 1 changed";
        QTest::newRow("whole rows") << "" << QStringList{"A", "B", "A"} << "2 only in A, 1 only in B, 0 changed";
    }
    void compareWithOpensAComparisonTab()
    {
        QFETCH(QString, keys);
        QFETCH(QStringList, sides);
        QFETCH(QString, status);
        QTemporaryDir dir;
        const QStringList files = Files(dir, {"today.qvd", "yesterday.qvd"});
        {
            // Makes yesterday's table out of the copy and saves it before the window opens
            // anything. The cell is changed before the row is deleted, and row 2 lies above row 4,
            // so the deletion doesn't move it.
            lumo::TQvDocument d;
            d.LoadData(files[1].toStdString(), false);
            d.DD().SetCellValue(2, 2, "Renamed Ball");
            d.DD().DeleteRows(4, 1);
            d.SaveToFile(files[1].toStdString(), false);
        }
        auto w = Window(dir);
        TQvFrame* f = w->ActiveFrame();
        QVERIFY(f->OpenFile(files[0]));
        f->AskOpenFileName = [&] { return files[1]; };
        // Returning true stands for OK in the question for the key fields. An empty answer
        // compares whole rows.
        f->AskText = [&](const QString&, QString& text) { text = keys; return true; };
        f->miCompareWith->trigger();
        QCOMPARE(w->PC()->count(), 2);
        auto* page = qobject_cast<TCompareFrame*>(w->PC()->currentWidget());
        QVERIFY(page);
        // The comparison page is no document tab, so there is no active frame while it is in
        // front, and code that asks for one must expect null.
        QVERIFY(w->ActiveFrame() == nullptr);
        QAbstractItemModel* m = page->Grid()->model();
        QStringList shown;
        for (int r = 0; r < m->rowCount(); ++r)
            shown << m->index(r, 0).data().toString();
        QCOMPARE(shown, sides); // by key the changed row's pair, then the deleted row
        QVERIFY(page->Status()->text().startsWith(status));
        if (!keys.isEmpty()) {
            // The changed cell is marked, with the other side's value in its hint.
            const int name = TDiffTableModel::FixedColumns + 2;
            QCOMPARE(m->headerData(name, Qt::Horizontal).toString(), QString("ProductName"));
            // Row 1 is the B half of the pair: it shows yesterday's value, and its hint today's.
            QCOMPARE(m->index(1, name).data().toString(), QString("Renamed Ball"));
            QCOMPARE(m->index(1, name).data(Qt::ToolTipRole).toString(), QString("A: \"BB Ball Bearing\""));
            QVERIFY(m->index(1, name).data(Qt::BackgroundRole).isValid());
            // Just the differing cell is marked; its neighbour in the same row must stay plain.
            QVERIFY(!m->index(1, name - 1).data(Qt::BackgroundRole).isValid());
            // Rows are numbered from 1 here, so the row changed at index 2 shows as 3.
            QCOMPARE(m->index(0, 1).data().toString(), QString("3"));
            QVERIFY(!(m->flags(m->index(0, name)) & Qt::ItemIsEditable));
        } else {
            // The first step lands on row 1, as the page opens with the difference in row 0
            // already current.
            page->NextDifference();
            QCOMPARE(page->Grid()->currentIndex().row(), 1);
            page->NextDifference();
            page->NextDifference(); // stays on the last
            QCOMPARE(page->Grid()->currentIndex().row(), 2);
            page->PreviousDifference();
            QCOMPARE(page->Grid()->currentIndex().row(), 1);
        }
        emit w->PC()->tabCloseRequested(1);
        QCOMPARE(w->PC()->count(), 1);
        QCOMPARE(w->ActiveFrame(), f);
    }

    // Two ways to fail: a file that can't be read, and a key field that the tables don't have.
    // Both must end in a message and leave no comparison tab behind.
    void compareWithAnUnreadableFileSaysWhy()
    {
        QTemporaryDir dir;
        const QStringList files = Files(dir, {"c.qvd"});
        QFile bad(dir.filePath("bad.qvd"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a table");
        bad.close();
        auto w = Window(dir);
        TQvFrame* f = w->ActiveFrame();
        QVERIFY(f->OpenFile(files[0]));
        QString error;
        f->ShowError = [&](const QString& m) { error = m; };
        f->AskOpenFileName = [&] { return bad.fileName(); };
        f->AskText = [&](const QString&, QString& text) { text = "NoSuchField"; return true; };
        f->miCompareWith->trigger();
        QVERIFY2(error.startsWith(bad.fileName()), qPrintable(error));
        QCOMPARE(w->PC()->count(), 1);
        // A failed comparison must free the tab again, or its commands would stay blocked; the
        // second comparison below depends on that.
        QVERIFY(!f->Busy());
        // A key the tables lack is named.
        f->AskOpenFileName = [&] { return files[0]; };
        // The file is compared with itself, so it can be read and the unknown key is all that can
        // go wrong.
        f->miCompareWith->trigger();
        QVERIFY2(error.contains("NoSuchField"), qPrintable(error));
        QCOMPARE(w->PC()->count(), 1);
    }

    void mainWindowTabsAndStartFile()
    {
        QTemporaryDir dir;
        // Built here and not with Window, as the title is checked before the window shows and a
        // start file is passed in.
        TMFrm w(std::make_unique<TLumoSettings>(dir.filePath("lumo.ini"), dir.filePath("m.ini")));
        QVERIFY(w.windowTitle().startsWith("Lumo QlikView Data File Editor ("));
        w.show();
        w.Start(Data("CurrencyExchangeRate.qvx"));
        // The start file comes through the queue as well, so its tab is filled once the queue is
        // empty.
        Settle();
        QCOMPARE(w.PC()->count(), 1);
        QCOMPARE(w.PC()->tabText(0), QString("CurrencyExchangeRate.qvx"));
        QCOMPARE(w.ActiveFrame()->Model()->rowCount(), 5);
        w.NewTabAct->trigger();
        QCOMPARE(w.PC()->count(), 2);
        QCOMPARE(w.PC()->tabText(1), QString("Unknown"));
        QCOMPARE(w.ActiveFrame()->tbPartial->isChecked(), w.Options().PartialLoad);
        w.ActiveFrame()->tbAddTab->trigger(); // the tab's own "New" button
        QCOMPARE(w.PC()->count(), 3);
        // Closed from the right, so that index 1 still means the same tab after the first one has
        // gone.
        emit w.PC()->tabCloseRequested(2);
        emit w.PC()->tabCloseRequested(1);
        QCOMPARE(w.PC()->count(), 1);
        emit w.PC()->tabCloseRequested(0); // the last tab stays
        QCOMPARE(w.PC()->count(), 1);
        QStringList menu;
        // Separators, recent entries (known by their object name) and the actions that carry a
        // widget are left out; what remains must match in order as well as in text.
        for (QAction* a : w.APM->actions()) // the commands, before the recent documents
            if (!a->isSeparator() && !a->objectName().startsWith("AdvPreviewMenu1") && !qobject_cast<QWidgetAction*>(a))
                menu << a->text();
        QCOMPARE(menu, (QStringList{"Open", "Save", "Save As", "Compare With...", "New Tab", "Options...", "Exit"}));
        w.close();
        QSettings ini(dir.filePath("lumo.ini"), QSettings::IniFormat);
        QVERIFY(ini.contains("P/Placement"));
        TMFrm missing(std::make_unique<TLumoSettings>(dir.filePath("lumo.ini"), dir.filePath("m.ini")));
        // A start file that doesn't exist leaves the first tab empty under its default title.
        missing.Start(dir.filePath("nothing-here.qvd"));
        QCOMPARE(missing.PC()->tabText(0), QString("Unknown"));
    }
};

// Supplies main with the QApplication that widgets need. The class is declared in a .cpp file, so
// its generated moc code has to be included below it.
QTEST_MAIN(ShellTests)
#include "ShellTests.moc"
