// Widget tests of what must never lose a user's data or mislead: unsaved changes and their
// marker, saves of partial loads, files that are not tables, and the small grid behaviours
// around them (QT_QPA_PLATFORM=offscreen, real widgets and key presses).
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "document/CompareFrameUn.h"
#include "document/QvGridView.h"
#include "guishared/LoadQueue.h"
#include "shell/MUn.h"
#include "support/GuiTestSupport.h"
#include "support/QvdTestSupport.h"

namespace {
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A QVD of `rows` texts "v0".. whose records take over a megabyte: a load maps the file.
std::string MappedQvd(int rows)
{
    lumo::test::RawField f{"V", 0, 24, 0, "", rows};
    std::string records;
    for (int s = 0; s < rows; ++s) {
        f.symbols += lumo::test::SymText("v" + std::to_string(s));
        records += char(s & 0xFF);
        records += char((s >> 8) & 0xFF);
        records += char((s >> 16) & 0xFF);
    }
    return lumo::test::MakeQvd({f}, 3, rows, records);
}

// A main window on its own settings, with the active tab's questions answered by the test.
struct Window {
    QTemporaryDir dir;
    TMFrm w{std::make_unique<TLumoSettings>(dir.filePath("lumo.ini"), dir.filePath("m.ini"))};
    QStringList questions;
    bool yes = false;

    Window()
    {
        w.resize(900, 600);
        w.show();
    }
    TQvFrame& frame()
    {
        TQvFrame* f = w.ActiveFrame();
        f->AskYesNo = [this](const QString& q) {
            questions << q;
            return yes;
        };
        f->AskSaveChanges = [this](const QString& q) {
            questions << q;
            return yes ? saDiscard : saCancel;
        };
        f->ShowError = [](const QString&) {};
        return *f;
    }
    QString caption() const { return w.PC()->tabText(w.PC()->currentIndex()); }
};
} // namespace

class DataSafetyTests : public QObject {
    Q_OBJECT
private slots:
    void init() { lumo::SetToolsFormatSettings(lumo::TFormatSettings::English()); }

    // Every kind of change the window can make is an unsaved change: the caption says so, and a
    // reload asks before dropping it.
    void everyChangeIsAnUnsavedChange_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("cell edit") << 0;
        QTest::newRow("row appended") << 1;
        QTest::newRow("field renamed") << 2;
        QTest::newRow("column moved") << 3;
    }
    void everyChangeIsAnUnsavedChange()
    {
        QFETCH(int, kind);
        Window win;
        const QString path = win.dir.filePath("t.qvd");
        QFile::copy(Data("small.qvd"), path);
        win.w.Start(path);
        Settle();
        TQvFrame& f = win.frame();
        QCOMPARE(win.caption(), QString("t.qvd"));
        TQvGridView* grid = f.Grid();
        switch (kind) {
        case 0:
            grid->setCurrentIndex(f.Model()->index(0, 2));
            QTest::keyClicks(grid, "Changed");
            QTest::keyClick(OpenEditor(grid), Qt::Key_Return);
            break;
        case 1:
            grid->setCurrentIndex(f.Model()->index(f.Model()->rowCount() - 1, 0));
            QTest::keyClick(grid, Qt::Key_Down);
            QCOMPARE(f.Model()->rowCount(), 607);
            break;
        case 2:
            grid->EditFieldName(1);
            grid->HeaderEditor()->setText("Renamed");
            QTest::keyClick(grid->HeaderEditor(), Qt::Key_Return);
            break;
        case 3:
            grid->horizontalHeader()->moveSection(2, 0);
            break;
        }
        QVERIFY(f.Edited());
        QCOMPARE(win.caption(), QString("t.qvd *"));

        win.yes = false;
        f.ReloadCmd();
        Settle();
        QCOMPARE(win.questions, QStringList{"Save changes to t.qvd?"});
        QVERIFY(f.Edited()); // refused: the change is still there
        QCOMPARE(win.caption(), QString("t.qvd *"));

        f.SaveCmd();
        QVERIFY(!f.Edited());
        QCOMPARE(win.caption(), QString("t.qvd"));
        win.w.close();
    }

    // A save of a table that holds only the first rows of its file says how many rows the new
    // file will hold, for Save and Save As alike; nothing is written when the answer is No.
    void savesOfAPartialLoadAsk_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("saveAs");
        QTest::addColumn<QString>("question"); // empty: no question, every row is loaded
        const QString medium = "The file was only partually loaded, continue?\n\nThe saved file will hold 1,000 "
                               "rows; t.qvd has 18,484.";
        QTest::newRow("Save") << "medium.qvd" << false << medium;
        QTest::newRow("Save As") << "medium.qvd" << true << medium;
        QTest::newRow("all rows loaded") << "small.qvd" << true << "";
    }
    void savesOfAPartialLoadAsk()
    {
        QFETCH(QString, file);
        QFETCH(bool, saveAs);
        QFETCH(QString, question);
        QTemporaryDir dir;
        const QString path = dir.filePath("t.qvd");
        QFile::copy(Data(file.toUtf8().constData()), path);
        Frame f;
        f.frame.tbPartial->setChecked(true);
        QVERIFY(f.frame.OpenFile(path));
        f.yes = false;
        f.saveName = dir.filePath("out.qvd");
        saveAs ? f.frame.SaveAsCmd() : f.frame.SaveCmd();
        Settle();
        if (question.isEmpty()) {
            QVERIFY(f.questions.isEmpty());
            QVERIFY(QFileInfo::exists(dir.filePath("out.qvd")));
            return;
        }
        QCOMPARE(f.questions, QStringList{question});
        QVERIFY(!QFileInfo::exists(dir.filePath("out.qvd")));
        QCOMPARE(QFileInfo(path).size(), QFileInfo(Data(file.toUtf8().constData())).size());
    }

    // Files that are no table fail with a message naming them; the tab keeps its table.
    void aFileThatIsNoTableIsRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text") << QByteArray("Name\tAmount\nx\t1\n");
        QTest::newRow("png") << QByteArray::fromHex("89504E470D0A1A0A0000000D49484452");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("QVX cut in its header") << QByteArray("<?xml version=\"1.0\"?>\r\n<QvxTableHeader>\r\n<Major");
    }
    void aFileThatIsNoTableIsRefused()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath("x.qvx");
        WriteBytes(path, bytes);
        Frame f;
        QVERIFY(f.frame.OpenFile(Data("small.qvd")));
        QVERIFY(!f.frame.OpenFile(path));
        QCOMPARE(f.errors.size(), 1);
        QVERIFY2(f.errors[0].startsWith(path + ": "), qPrintable(f.errors[0]));
        QCOMPARE(f.model().rowCount(), 606);
        QCOMPARE(f.frame.Filename(), Data("small.qvd"));
        QCOMPARE(f.frame.Panel(0)->text(), QString("Load failed"));
    }

    void aNewTabKeepsItsCaptionAfterAFailedOpen()
    {
        Window win;
        win.w.Start({});
        TQvFrame& f = win.frame();
        QVERIFY(!f.OpenFile(win.dir.filePath("missing.qvd")));
        QCOMPARE(win.caption(), QString("Unknown"));
    }

    void aFieldNameThatCannotBeIsRefusedAtTheRename_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << "  " << "A field name cannot be empty.";
        QTest::newRow("another field's") << "F3" << "The table has a field named F3 already.";
    }
    void aFieldNameThatCannotBeIsRefusedAtTheRename()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        Frame f;
        f.frame.Grid()->EditFieldName(1);
        f.frame.Grid()->HeaderEditor()->setText(name);
        QTest::keyClick(f.frame.Grid()->HeaderEditor(), Qt::Key_Return);
        QCOMPARE(f.header(1), QString("F2"));
        QCOMPARE(f.errors, QStringList{error});
        QVERIFY(!f.frame.Edited());
        // Its own name, or another case of another's, is a name of its own.
        f.frame.Grid()->EditFieldName(1);
        f.frame.Grid()->HeaderEditor()->setText("f3");
        QTest::keyClick(f.frame.Grid()->HeaderEditor(), Qt::Key_Return);
        QCOMPARE(f.header(1), QString("f3"));
    }

    // Another program rewrites the open file: the tab says so once, and reloads or keeps the table.
    void aFileChangedOnDiskIsNoticed_data()
    {
        QTest::addColumn<bool>("reload");
        QTest::newRow("reload") << true;
        QTest::newRow("keep the table") << false;
    }
    void aFileChangedOnDiskIsNoticed()
    {
        QFETCH(bool, reload);
        QTemporaryDir dir;
        const QString path = dir.filePath("t.qvd");
        QVERIFY(QFile::copy(Data("small.qvd"), path));
        Frame f;
        QVERIFY(f.frame.OpenFile(path));
        f.frame.CheckFileOnDisk();
        QVERIFY(f.questions.isEmpty());
        QFile::remove(path);
        QVERIFY(QFile::copy(Data("medium.qvd"), path)); // another table under the same name
        f.yes = reload;
        f.frame.CheckFileOnDisk();
        QCOMPARE(f.questions.size(), 1);
        QVERIFY(f.questions[0].startsWith(path + " was changed by another program since it was opened."));
        Settle();
        QCOMPARE(f.model().rowCount(), reload ? 18484 : 606);
        f.frame.CheckFileOnDisk(); // asked once per change
        QCOMPARE(f.questions.size(), 1);
        f.frame.SaveCmd(); // a kept table that was read, not mapped, may be saved over the new file
        QVERIFY(f.errors.isEmpty());
        QVERIFY(!f.frame.Document().FileChangedOnDisk());
    }

    // Cut short while open: the tab says how many rows are intact, shows the lost ones as lost
    // and, when asked to, deletes them so that the rest can be saved.
    void aFileCutShortWhileOpenShowsItsLostRows_data()
    {
        QTest::addColumn<bool>("deleteLost");
        QTest::newRow("lost rows deleted, the rest saved") << true;
        QTest::newRow("lost rows kept, no save") << false;
    }
    void aFileCutShortWhileOpenShowsItsLostRows()
    {
        QFETCH(bool, deleteLost);
        constexpr int Rows = 400000;
        const std::string bytes = MappedQvd(Rows);
        QTemporaryDir dir;
        const QString path = dir.filePath("big.qvd");
        WriteBytes(path, QByteArray(bytes.data(), qsizetype(bytes.size())));
        Frame t;
        QVERIFY(t.frame.OpenFile(path));
        QVERIFY(t.frame.Document().DD().MapsFile());
        const qint64 recordsStart = qint64(bytes.size()) - qint64(Rows) * 3;
        QVERIFY(QFile::resize(path, recordsStart + 250 * 3));
        t.yes = deleteLost;
        t.frame.CheckFileOnDisk();
        QCOMPARE(t.questions.size(), 1);
        QVERIFY2(t.questions[0].contains("was cut short by another program since it was opened: 250 of its "
                                         "400,000 rows are intact"),
                 qPrintable(t.questions[0]));
        QCOMPARE(t.cell(249, 0), QString("v249"));
        if (!deleteLost) {
            QCOMPARE(t.cell(250, 0), QString()); // not the value the zeros would decode to
            QVERIFY(t.model().data(t.model().index(250, 0), Qt::BackgroundRole).isValid());
            t.frame.SaveCmd();
            QCOMPARE(t.errors.size(), 1);
            QVERIFY2(t.errors[0].contains("399,750 of its 400,000 rows are lost"), qPrintable(t.errors[0]));
            return;
        }
        QCOMPARE(t.model().rowCount(), 250);
        QVERIFY(t.frame.Edited());
        t.frame.SaveCmd();
        QVERIFY2(t.errors.isEmpty(), qPrintable(t.errors.join("\n")));
        lumo::TQvDocument saved;
        saved.LoadData(path.toStdString(), false);
        QCOMPARE(saved.DD().RowCount(), 250);
        QCOMPARE(QString::fromStdString(saved.DD().GetCellValue(249, 0)), QString("v249"));
    }

    // A table whose file another program rewrote in place while it was mapped is not compared:
    // the comparison would read the new bytes beside the old.
    void aComparisonWithAFileRewrittenUnderItsMappingIsRefused()
    {
        const std::string bytes = MappedQvd(400000);
        QTemporaryDir dir;
        const QString path = dir.filePath("big.qvd"), other = dir.filePath("other.qvd");
        WriteBytes(path, QByteArray(bytes.data(), qsizetype(bytes.size())));
        QVERIFY(QFile::copy(path, other));
        Frame t;
        QVERIFY(t.frame.OpenFile(path));
        QVERIFY(t.frame.Document().DD().MapsFile());
        int compared = 0;
        QObject::connect(&t.frame, &TQvFrame::comparisonReady, [&](TCompareFrame* page) {
            ++compared;
            delete page;
        });
        t.frame.AskOpenFileName = [&] { return other; };
        t.frame.AskText = [](const QString&, QString& text) {
            text.clear();
            return true;
        };
        t.frame.CompareWithCmd();
        QCOMPARE(compared, 1); // the files as they are: a comparison
        {
            QFile f(path); // the same file, a row's record rewritten and a byte more
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(f.size() - 30));
            f.write("\x05");
            QVERIFY(f.seek(f.size()));
            f.write("\x00");
        }
        t.frame.CompareWithCmd();
        QCOMPARE(compared, 1);
        QCOMPARE(t.errors.size(), 1);
        QVERIFY2(t.errors[0].startsWith(path + " was changed by another program while it was read: the comparison may "
                                               "mix two versions of it"),
                 qPrintable(t.errors[0]));
    }

    // The recent list names files that opened, and is on disk as soon as it changes.
    void onlyFilesThatOpenAreRecent()
    {
        QTemporaryDir dir;
        const QString good = dir.filePath("good.qvd"), bad = dir.filePath("bad.qvd");
        QVERIFY(QFile::copy(Data("small.qvd"), good));
        WriteBytes(bad, "not a table");
        Window win;
        win.w.Start({});
        TQvFrame& f = win.frame();
        QVERIFY(!f.OpenFile(bad));
        QVERIFY(f.OpenFile(good));
        QCOMPARE(win.w.Recent().Entry(0).Title, good);
        QVERIFY(win.w.Recent().Entry(1).Title.isEmpty());
        QCOMPARE(QSettings(win.dir.filePath("lumo.ini"), QSettings::IniFormat).value("P/f0").toString(), good);
    }

    void anEmptyTableGetsItsFirstRow_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("down") << int(Qt::Key_Down);
        QTest::newRow("enter") << int(Qt::Key_Return);
    }
    void anEmptyTableGetsItsFirstRow()
    {
        QFETCH(int, key);
        Frame f;
        QVERIFY(f.frame.OpenFile(Data("empty_qvd.qvd")));
        QCOMPARE(f.model().rowCount(), 0);
        f.frame.Grid()->setFocus();
        QTest::keyClick(f.frame.Grid(), Qt::Key(key));
        QCOMPARE(f.model().rowCount(), 1);
        QVERIFY(f.frame.Edited());
        QCOMPARE(f.frame.Grid()->currentIndex().row(), 0);
    }

    void columnWidthsTravelWithTheirColumns()
    {
        Frame f;
        QVERIFY(f.frame.OpenFile(Data("small.qvd")));
        TQvGridView* grid = f.frame.Grid();
        grid->setColumnWidth(0, 40);
        grid->setColumnWidth(1, 90);
        grid->setColumnWidth(2, 300);
        grid->horizontalHeader()->moveSection(2, 0);
        QCOMPARE(f.header(0), QString("ProductName"));
        QCOMPARE(grid->columnWidth(0), 300);
        QCOMPARE(grid->columnWidth(1), 40);
        QCOMPARE(grid->columnWidth(2), 90);
    }

    void theCellDescriptionIsShownAfterALoad_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("qvd") << "small.qvd";
        QTest::newRow("qvx") << "CurrencyExchangeRate.qvx";
    }
    void theCellDescriptionIsShownAfterALoad()
    {
        QFETCH(QString, file);
        Frame f;
        QVERIFY(f.frame.OpenFile(Data(file.toUtf8().constData())));
        QVERIFY2(!f.frame.Panel(7)->text().isEmpty(), "no description of the first cell");
    }

    // A name typed with a known extension keeps it; another gets the chosen filter's.
    void aTypedExtensionChoosesTheKind_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("known") << "m1.txt" << "m1.txt";
        QTest::newRow("known, other case") << "m1.XML" << "m1.XML";
        QTest::newRow("unknown") << "m1.data" << "m1.qvd";
        QTest::newRow("none") << "m1" << "m1.qvd";
    }
    void aTypedExtensionChoosesTheKind()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QTemporaryDir dir;
        Frame f;
        f.saveName = dir.filePath(typed);
        f.saveFilter = 0; // QVD
        f.frame.SaveAsCmd();
        Settle();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{written});
    }

    void aNormalWindowComesBackNormal()
    {
        QTemporaryDir dir;
        {
            TMFrm w(std::make_unique<TLumoSettings>(dir.filePath("lumo.ini"), dir.filePath("m.ini")));
            QVERIFY(!w.RestorePlacement()); // first start: nothing stored
            w.setGeometry(50, 60, 700, 500);
            w.show();
            w.Start({});
            w.close();
        }
        TMFrm again(std::make_unique<TLumoSettings>(dir.filePath("lumo.ini"), dir.filePath("m.ini")));
        QVERIFY(again.RestorePlacement());
        again.show();
        QVERIFY(!again.isMaximized());
        QCOMPARE(again.size(), QSize(700, 500));
    }
};

QTEST_MAIN(DataSafetyTests)
#include "DataSafetyTests.moc"
