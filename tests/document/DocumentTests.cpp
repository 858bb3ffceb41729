// Widget tests of the document tab: loads, cell edits, the grid header, hints, fitting and saves, with
// real widgets and key presses (QT_QPA_PLATFORM=offscreen).
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "document/QvFrameUn.h"
#include "document/QvGridView.h"
#include "document/QvTableModel.h"
#include "guishared/CellText.h"
#include "support/GuiTestSupport.h"
#include "support/QvdTestSupport.h"

class DocumentTests : public QObject {
    Q_OBJECT
private slots:
    void init() { lumo::SetToolsFormatSettings(lumo::TFormatSettings::English()); }

    void newTabShowsAnEmptyTable()
    {
        Frame f;
        QCOMPARE(f.model().columnCount(), 4);
        QCOMPARE(f.model().rowCount(), 9);
        QCOMPARE(f.header(0), QString("F1"));
        QCOMPARE(f.header(3), QString("F4"));
        QCOMPARE(f.cell(8, 3), QString());
        QCOMPARE(f.frame.Panel(6)->text(), QString("Not Loaded"));
        QCOMPARE(f.model().headerData(1233, Qt::Vertical).toString(), QLocale().toString(1234));
    }

    void loadsFullyAndPartiallyWithStatus_data()
    {
        QTest::addColumn<bool>("partial");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("records");
        QTest::newRow("full") << false << 18484 << "Full Load" << "18,484";
        QTest::newRow("partial") << true << 1000 << "Partial Load" << "1,000";
    }
    void loadsFullyAndPartiallyWithStatus()
    {
        QFETCH(bool, partial);
        QFETCH(int, rows);
        Frame f;
        f.frame.tbPartial->setChecked(partial);
        QVERIFY(f.frame.LoadData(Data("medium.qvd")));
        QCOMPARE(f.model().rowCount(), rows);
        QCOMPARE(f.frame.Panel(6)->text(), QTest::currentDataTag() == QByteArray("full") ? "Full Load" : "Partial Load");
        QFETCH(QString, records);
        QCOMPARE(f.frame.Panel(3)->text(), records);
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(f.frame.Panel(1)->text()).hasMatch());
        QVERIFY(f.frame.Panel(2)->text().contains('.'));
        QCOMPARE(f.frame.Panel(0)->text(), QString("Done!"));
        QCOMPARE(f.cell(0, 3), QString("Jon"));
        // Dates are centred, integers right-aligned, texts left-aligned.
        QCOMPARE(f.model().data(f.model().index(0, 5), Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask,
                 int(Qt::AlignHCenter));
        QCOMPARE(f.model().data(f.model().index(0, 0), Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask,
                 int(Qt::AlignRight));
        QCOMPARE(f.model().data(f.model().index(0, 3), Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask,
                 int(Qt::AlignLeft));
    }

    void aFailedLoadShowsTheErrorAndKeepsTheTable()
    {
        Frame f;
        QVERIFY(f.frame.LoadData(Data("small.qvd")));
        QVERIFY(!f.frame.LoadData(Data("damaged.qvd")));
        QCOMPARE(f.errors.size(), 1);
        QVERIFY(f.errors[0].contains("QvBuildNo"));
        QCOMPARE(f.model().rowCount(), 606);
        QCOMPARE(f.cell(0, 2), QString("Adjustable Race"));
    }

    void editsACellWithKeysAndRejectsABadValue()
    {
        Frame f;
        QVERIFY(f.frame.LoadData(Data("medium.qvd")));
        TQvGridView* grid = f.frame.Grid();
        grid->setCurrentIndex(f.model().index(1, 3));
        QTest::keyClick(grid, Qt::Key_F2);
        QLineEdit* editor = OpenEditor(grid);
        QVERIFY(editor);
        QTest::keySequence(editor, QKeySequence::SelectAll);
        QTest::keyClicks(editor, "Zoe");
        QCOMPARE(editor->text(), QString("Zoe"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(f.cell(1, 3), QString("Zoe")); // the grid commits after the key press
        QCOMPARE(grid->currentIndex().row(), 2);     // and Enter moved down a row
        QCOMPARE(f.frame.Panel(7)->text(), QString("String: Ruben"));
        QVERIFY(f.frame.Edited());
        QVERIFY(f.frame.Document().FModifiedData);
        // A date column refuses a text that is no date; the cell keeps its value.
        grid->setCurrentIndex(f.model().index(1, 5));
        QTest::keyClick(grid, Qt::Key_F2);
        editor = OpenEditor(grid);
        QVERIFY(editor);
        QTest::keySequence(editor, QKeySequence::SelectAll);
        QTest::keyClicks(editor, "tomorrow");
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(f.errors.size(), 1);
        QVERIFY(f.errors[0].contains("is not a valid date"));
        QCOMPARE(f.cell(1, 5), QString("1965-05-14 00:00:00.000"));
    }

    void aFailedOpenKeepsTheTabsFileName()
    {
        QTemporaryDir dir;
        const QString broken = dir.filePath("broken.qvd");
        QFile::copy(Data("damaged.qvd"), broken);
        Frame f;
        QVERIFY(!f.frame.OpenFile(broken));
        QCOMPARE(f.frame.Filename(), QString()); // Save cannot write the empty table over it
        QVERIFY(f.frame.OpenFile(Data("small.qvd")));
        QVERIFY(!f.frame.OpenFile(broken));
        QCOMPARE(f.frame.Filename(), Data("small.qvd"));
        QCOMPARE(f.model().rowCount(), 606);
    }

    void unsavedChangesAreNotDroppedWithoutAsking()
    {
        Frame f;
        QVERIFY(f.frame.OpenFile(Data("small.qvd")));
        QVERIFY(!f.frame.Edited());
        QVERIFY(f.model().setData(f.model().index(0, 2), "Changed"));
        f.yes = false;
        f.frame.ReloadCmd();
        Settle();
        QCOMPARE(f.cell(0, 2), QString("Changed"));
        f.frame.tbPartial->trigger(); // a reload with the other setting: refused as well
        Settle();
        QCOMPARE(f.cell(0, 2), QString("Changed"));
        QVERIFY(!f.frame.tbPartial->isChecked());
        f.yes = true;
        f.frame.ReloadCmd();
        Settle();
        QCOMPARE(f.cell(0, 2), QString("Adjustable Race"));
        QVERIFY(!f.frame.Edited());
    }

    void renamesAFieldFromItsHeader()
    {
        Frame f;
        f.frame.Grid()->EditFieldName(1);
        QLineEdit* editor = f.frame.Grid()->HeaderEditor();
        QVERIFY(editor && editor->isVisible());
        editor->selectAll();
        QTest::keyClicks(editor, "Amount");
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(f.header(1), QString("Amount"));
        QCOMPARE(QString::fromStdString(f.frame.Document().DD().FP[1]->FieldName), QString("Amount"));
    }

    void draggingAColumnReordersTheFields()
    {
        Frame f;
        QVERIFY(f.frame.LoadData(Data("small.qvd")));
        f.frame.Grid()->horizontalHeader()->moveSection(2, 0); // as a drag does
        QCOMPARE(f.header(0), QString("ProductName"));
        QCOMPARE(f.header(1), QString("ProductKey"));
        QCOMPARE(f.cell(0, 0), QString("Adjustable Race"));
        QCOMPARE(f.frame.Grid()->horizontalHeader()->visualIndex(0), 0);
    }

    // Arrow down and Enter advance a row; on the last row they append one, so the next value
    // typed goes into the new row instead of over the last.
    void advancingFromTheLastRowAppendsARow_data()
    {
        QTest::addColumn<QString>("typed"); // a value typed into the cell first, ended by the key
        QTest::addColumn<int>("key");
        QTest::newRow("arrow down") << "" << int(Qt::Key_Down);
        QTest::newRow("Enter") << "" << int(Qt::Key_Return);
        QTest::newRow("a value and Enter") << "first" << int(Qt::Key_Return);
    }
    void advancingFromTheLastRowAppendsARow()
    {
        QFETCH(QString, typed);
        QFETCH(int, key);
        Frame f;
        TQvGridView* grid = f.frame.Grid();
        grid->setCurrentIndex(f.model().index(8, 0));
        if (!typed.isEmpty()) {
            QTest::keyClicks(grid, typed.left(1)); // the first key opens the editor
            QTest::keyClicks(OpenEditor(grid), typed.mid(1));
            QTest::keyClick(OpenEditor(grid), Qt::Key(key));
        } else {
            QTest::keyClick(grid, Qt::Key(key));
        }
        QTRY_COMPARE(f.model().rowCount(), 10); // the editor closes on a queued call
        QCOMPARE(grid->currentIndex().row(), 9);
        QCOMPARE(f.frame.Document().DD().FP[0]->NumberOfNulls, typed.isEmpty() ? 10 : 9);
        if (!typed.isEmpty()) {
            QTest::keyClicks(grid, "s");
            QTest::keyClicks(OpenEditor(grid), "econd");
            QTest::keyClick(OpenEditor(grid), Qt::Key_Return);
            QTRY_COMPARE(f.model().rowCount(), 11);
            QCOMPARE(f.cell(8, 0), typed);
            QCOMPARE(f.cell(9, 0), QString("second"));
        }
        // Elsewhere Enter only moves down.
        grid->setCurrentIndex(f.model().index(2, 1));
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(grid->currentIndex(), f.model().index(3, 1));
    }

    void selectionShowsTheCellDescriptionAndTheHint()
    {
        Frame f;
        QVERIFY(f.frame.LoadData(Data("small.qvd")));
        f.frame.Grid()->setCurrentIndex(f.model().index(0, 2));
        QCOMPARE(f.frame.Panel(7)->text(), QString("String: Adjustable Race"));
        f.frame.Grid()->setCurrentIndex(f.model().index(605, 4));
        QCOMPARE(f.frame.Panel(7)->text(), QString("Double+String: 539.99 / 539.99"));
        const QString hint = f.model().data(f.model().index(0, 2), Qt::ToolTipRole).toString();
        QVERIFY(hint.contains("Field Name: ProductName"));
        QVERIFY(hint.contains("<b>Length:</b> 15<br/>"));
        QVERIFY(hint.contains("<b>Type:</b> String<br/>"));
    }

    void countsSpaces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("leading");
        QTest::addColumn<int>("trailing");
        QTest::newRow("inner") << "  ab   " << 2 << 3;
        QTest::newRow("spaces only") << "    " << 4 << 4;
        QTest::newRow("empty") << "" << 0 << 0;
        QTest::newRow("a  b ") << "a  b " << 0 << 1;
    }
    void countsSpaces()
    {
        QFETCH(QString, text);
        int leading, trailing;
        CountSpaces(text, leading, trailing);
        QTEST(leading, "leading");
        QTEST(trailing, "trailing");
    }

    void fitToContentSizesColumnsByTheirLongestText()
    {
        Frame f;
        QVERIFY(f.frame.LoadData(Data("small.qvd")));
        // Fitted once the background measure of the longest texts is in: the passes, held while
        // the new table is painted, run after that.
        QTRY_VERIFY(f.frame.Grid()->columnWidth(2) > f.frame.Grid()->columnWidth(0)); // product names vs keys
        QTRY_VERIFY(f.frame.Document().DD().CountsReady());
        QCOMPARE(f.frame.Panel(0)->text(), QString("Done!"));
        f.frame.Grid()->setColumnWidth(2, 10);
        f.frame.tbAutoFormat->trigger();
        QVERIFY(f.frame.Grid()->columnWidth(2) > 100);
    }

    void saveAsWritesAndReloadsQvdAndQvx_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("qvd") << 0 << "out.qvd" << true;
        QTest::newRow("qvx") << 1 << "out.qvx" << true;
        QTest::newRow("txt") << 2 << "out.txt" << false;
        QTest::newRow("xml") << 6 << "out.xml" << false;
        QTest::newRow("csv") << 7 << "out.csv" << false;
        QTest::newRow("json lines") << 8 << "out.jsonl" << false;
        QTest::newRow("parquet") << 10 << "out.parquet" << false;
        QTest::newRow("sqlite") << 11 << "out.sqlite" << false;
    }
    void saveAsWritesAndReloadsQvdAndQvx()
    {
        QFETCH(int, filter);
        QFETCH(QString, expected);
        QFETCH(bool, reloads);
        QTemporaryDir dir;
        Frame f;
        f.frame.tbPartial->setChecked(true);
        QVERIFY(f.frame.LoadData(Data("medium.qvd")));
        f.frame.SetFilename(Data("medium.qvd"));
        f.saveName = dir.filePath("out.dat"); // the filter's extension replaces the typed one
        f.saveFilter = filter;
        f.frame.SaveAsCmd();
        Settle();
        QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join("\n")));
        QVERIFY(QFileInfo::exists(dir.filePath(expected)));
        QCOMPARE(f.frame.Filename() == dir.filePath(expected), reloads);
        QCOMPARE(f.frame.tbPartial->isChecked(), !reloads);
        if (reloads) {
            QCOMPARE(f.frame.Panel(6)->text(), QString("Full Load"));
            QCOMPARE(f.model().rowCount(), 1000); // what was loaded is what was saved
            QCOMPARE(f.cell(0, 3), QString("Jon"));
        }
    }

    void saveOfAPartialLoadAsksFirst()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("copy.qvd");
        QFile::copy(Data("medium.qvd"), path); // more rows than a partial load reads
        Frame f;
        f.frame.tbPartial->setChecked(true);
        f.frame.SetFilename(path);
        QVERIFY(f.frame.LoadData(path));
        const QDateTime before = QFileInfo(path).lastModified();
        f.yes = false;
        f.frame.SaveCmd();
        QCOMPARE(QFileInfo(path).lastModified(), before);
        f.yes = true;
        f.options.Backup = false;
        QTest::qWait(1100);
        f.frame.SaveCmd();
        QVERIFY(QFileInfo(path).lastModified() > before);
    }

    void duplicateFieldNamesStopASave()
    {
        QTemporaryDir dir;
        Frame f;
        f.model().RenameField(2, "F1");
        f.saveName = dir.filePath("dup.qvd");
        f.frame.SaveAsCmd();
        Settle();
        QCOMPARE(f.errors, QStringList{"Field: F1 is duplicated, Please currect it first!"});
        QVERIFY(!QFileInfo::exists(dir.filePath("dup.qvd")));
        QCOMPARE(f.frame.Grid()->currentIndex().column(), 0);
    }

    // A table of millions of rows reaches the view in one step, all its rows, and the view
    // scrolls to its last row.
    void aVeryLargeTableReachesTheViewWhole()
    {
        constexpr int rows = 1200000;
        lumo::test::RawField field;
        field.name = "N";
        field.bitWidth = 8;
        field.noOfSymbols = 256;
        for (int s = 0; s < 256; ++s)
            field.symbols += lumo::test::SymText("v" + std::to_string(s));
        std::string records(size_t(rows), '\0');
        for (int r = 0; r < rows; ++r)
            records[size_t(r)] = char(r % 251);
        QTemporaryDir dir;
        const QString path = dir.filePath("big.qvd");
        {
            const std::string bytes = lumo::test::MakeQvd({field}, 1, rows, records);
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
        }

        Frame f;
        QList<int> rowsAtReset;
        connect(&f.model(), &QAbstractItemModel::modelReset, this, [&] { rowsAtReset << f.model().rowCount(); });
        QVERIFY(f.frame.LoadData(path));
        QCOMPARE(rowsAtReset, (QList<int>{rows}));
        QCOMPARE(f.model().rowCount(), rows);
        QCOMPARE(f.cell(rows - 1, 0), QString("v%1").arg((rows - 1) % 251));
        TQvGridView* grid = f.frame.Grid();
        QCOMPARE(grid->currentIndex(), f.model().index(0, 0));
        grid->scrollToBottom();
        QCOMPARE(grid->rowAt(grid->viewport()->height() - 1), rows - 1);

        // A smaller table likewise.
        rowsAtReset.clear();
        QVERIFY(f.frame.LoadData(Data("medium.qvd")));
        QCOMPARE(rowsAtReset, (QList<int>{18484}));
    }
};

QTEST_MAIN(DocumentTests)
#include "DocumentTests.moc"
