// Sorted and filtered views and hidden columns in a real tab (QT_QPA_PLATFORM=offscreen): what the
// grid shows, and that edits, copies and saves through a view act on the right rows.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCollator>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QtTest>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include "document/QvGridView.h"
#include "guishared/TextCollation.h"
#include "tools/dlgSearch.h"
#include "model/ValueSearch.h"
#include "support/GuiTestSupport.h"

namespace {
// F1: names, F2: groups, F3 row numbers 1..9 as typed (a Null left in F1 row 6).
struct ViewFrame : Frame {
    ViewFrame()
    {
        const QStringList names{"pear", "Apple", "\xC3\xA4pfel", "banana", "apple", "", "Zebra", "cherry", "10"};
        const QStringList groups{"b", "a", "b", "a", "b", "a", "b", "a", "c"};
        for (int r = 0; r < 9; ++r) {
            if (!names[r].isEmpty())
                model().setData(model().index(r, 0), QString::fromUtf8(names[r].toUtf8()));
            model().setData(model().index(r, 1), groups[r]);
            model().setData(model().index(r, 2), QString::number(r + 1));
        }
        frame.Document().History().Clear(true); // the table as made here is the saved one
        frame.SetEdited(false);
    }
    QString column(int c)
    {
        QStringList out;
        for (int r = 0; r < model().rowCount(); ++r)
            out << (model().data(model().index(r, c), TQvTableModel::NullRole).toBool() ? "-" : cell(r, c));
        return out.join(" ");
    }
    void at(int row, int col) { frame.Grid()->setCurrentIndex(model().index(row, col)); }
    void run(QAction* a, int row = 0, int col = 0)
    {
        at(row, col);
        a->trigger();
    }
    // The rows of what the view writes, as a table loaded back from the file: "name|number" a row.
    static QString savedRows(const QString& file)
    {
        lumo::TQvDocument back;
        back.TextOptions.Delimiter = ',';
        back.LoadData(file.toStdString(), false);
        QStringList rows;
        for (int64_t r = 0; r < back.DD().RowCount(); ++r) {
            QStringList cells;
            for (int32_t c = 0; c < back.DD().FieldsCount(); ++c)
                cells << QString::fromStdString(back.DD().GetCellValue(r, c));
            rows << cells.join("|");
        }
        QStringList names;
        for (int32_t c = 0; c < back.DD().FieldsCount(); ++c)
            names << QString::fromStdString(back.DD().FieldName(c));
        return names.join("|") + " " + rows.join(" ");
    }
    QString tableColumn(int c)
    {
        QStringList out;
        const lumo::TDatArray& dd = frame.Document().DD();
        for (int64_t r = 0; r < dd.RowCount(); ++r)
            out << (dd.GetCellID(r, c) < 0 ? QString("-") : QString::fromStdString(dd.GetCellValue(r, c)));
        return out.join(" ");
    }
};
} // namespace

class ViewTests : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        lumo::SetToolsFormatSettings(lumo::TFormatSettings::English());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); // the collation texts sort by
    }

    void sortOrdersAndMarksTheTitle_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("title");
        // Numbers first, then texts by the language's collation (accents beside their letter,
        // lower case before upper case), Nulls last either way.
        QTest::newRow("names ascending") << 0 << false
                                         << QString::fromUtf8("10 \xC3\xA4pfel apple Apple banana cherry pear Zebra -")
                                         << QString::fromUtf8("F1 \u25B2");
        QTest::newRow("names descending") << 0 << true
                                          << QString::fromUtf8("Zebra pear cherry banana Apple apple \xC3\xA4pfel 10 -")
                                          << QString::fromUtf8("F1 \u25BC");
        QTest::newRow("numbers as numbers") << 2 << true << "9 8 7 6 5 4 3 2 1" << QString::fromUtf8("F3 \u25BC");
    }
    void sortOrdersAndMarksTheTitle()
    {
        QFETCH(int, column);
        QFETCH(bool, descending);
        QFETCH(QString, shown);
        QFETCH(QString, title);
        ViewFrame f;
        f.run(descending ? f.frame.miSortDescending : f.frame.miSortAscending, 3, column);
        QCOMPARE(f.column(column), shown);
        QCOMPARE(f.header(column), title);
        QCOMPARE(f.model().headerData(column, Qt::Horizontal, Qt::EditRole).toString(), QString("F%1").arg(column + 1));
        QVERIFY(!f.frame.Edited()); // a view is no change to the table
        f.frame.miOriginalOrder->trigger();
        QCOMPARE(f.column(2), QString("1 2 3 4 5 6 7 8 9"));
        QCOMPARE(f.header(column), QString("F%1").arg(column + 1));
    }

    void aSecondSortKeepsTheFirstForTies()
    {
        ViewFrame f;
        f.run(f.frame.miSortDescending, 0, 2); // F3 descending
        f.run(f.frame.miSortAscending, 0, 1);  // then by group
        QCOMPARE(f.column(2), QString("8 6 4 2 7 5 3 1 9"));
    }

    void filtersCombineAndTheStatusCountsRows()
    {
        ViewFrame f;
        f.run(f.frame.miFilterByValue, 1, 1); // group a
        QCOMPARE(f.column(2), QString("2 4 6 8"));
        QCOMPARE(f.frame.Panel(spRecords)->text(), QString("4 of 9 rows"));
        QVERIFY(f.header(1).startsWith("F2 "));
        f.run(f.frame.miExcludeValue, 2, 0); // not the Null name
        QCOMPARE(f.column(2), QString("2 4 8"));
        f.frame.AskText = [](const QString&, QString& text) { return text = "*an*", true; };
        f.run(f.frame.miFilterField, 0, 0);
        QCOMPARE(f.column(0), QString("banana"));
        f.frame.miClearFilters->trigger();
        QCOMPARE(f.model().rowCount(), 9);
        QVERIFY(f.frame.Panel(spRecords)->text() != "9 of 9 rows");
        // Marked rows: the rows holding a marked value.
        f.at(0, 1);
        f.frame.tbMark->trigger(); // marks "b"
        f.frame.miShowMarkedRows->trigger();
        QCOMPARE(f.column(2), QString("1 3 5 7"));
    }

    void editsThroughAViewLandOnTheirRows()
    {
        ViewFrame f;
        f.run(f.frame.miSortDescending, 0, 2);
        f.run(f.frame.miFilterByValue, 1, 1); // group a of 9 8 7 ...: 8 6 4 2
        QCOMPARE(f.column(2), QString("8 6 4 2"));
        QVERIFY(f.model().setData(f.model().index(1, 0), "edited"));
        QCOMPARE(f.frame.Document().DD().GetCellValue(5, 0), std::string("edited")); // row 6 of the table
        QCOMPARE(f.cell(1, 0), QString("edited"));
        QVERIFY(f.frame.Edited());
        QCOMPARE(f.model().headerData(1, Qt::Vertical).toString(), QString("6")); // the table's row number

        // Copy takes the rows shown, without hidden columns.
        f.run(f.frame.miHideColumn, 0, 1);
        QVERIFY(f.frame.Grid()->isColumnHidden(1));
        f.frame.Grid()->selectionModel()->select(QItemSelection(f.model().index(0, 0), f.model().index(1, 2)),
                                                 QItemSelectionModel::ClearAndSelect);
        f.frame.tbCopy->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("cherry\t8\r\nedited\t6"));
        f.frame.miShowAllColumns->trigger();
        QVERIFY(!f.frame.Grid()->isColumnHidden(1));

        // Deleting the first two rows shown deletes table rows 8 and 6; an inserted row stands
        // below the current one in the view and in the table.
        f.frame.Grid()->selectionModel()->select(QItemSelection(f.model().index(0, 0), f.model().index(1, 0)),
                                                 QItemSelectionModel::ClearAndSelect);
        f.frame.tbDeleteRows->trigger();
        QCOMPARE(f.column(2), QString("4 2"));
        QCOMPARE(f.tableColumn(2), QString("1 2 3 4 5 7 9"));
        f.frame.Grid()->selectionModel()->clearSelection();
        f.at(0, 2);
        f.frame.tbAddRow->trigger();
        QCOMPARE(f.column(2), QString("4 - 2"));
        QCOMPARE(f.tableColumn(2), QString("1 2 3 4 - 5 7 9"));

        f.frame.miClearFilters->trigger();
        f.frame.miOriginalOrder->trigger();
        QCOMPARE(f.model().rowCount(), 8);
    }

    // Undo puts back what a change through a view did, on the table's rows; the view follows.
    void undoOfChangesMadeThroughAView()
    {
        ViewFrame f;
        f.run(f.frame.miSortDescending, 0, 2);
        f.run(f.frame.miFilterByValue, 1, 1); // 8 6 4 2
        QVERIFY(f.model().setData(f.model().index(2, 0), "edited")); // table row 4
        f.frame.Grid()->selectionModel()->select(QItemSelection(f.model().index(0, 0), f.model().index(1, 0)),
                                                 QItemSelectionModel::ClearAndSelect);
        f.frame.tbDeleteRows->trigger(); // table rows 8 and 6: two places, one step
        QCOMPARE(f.tableColumn(2), QString("1 2 3 4 5 7 9"));
        f.frame.tbUndo->trigger();
        QCOMPARE(f.tableColumn(2), QString("1 2 3 4 5 6 7 8 9"));
        QCOMPARE(f.column(2), QString("8 6 4 2"));
        f.frame.tbUndo->trigger();
        QCOMPARE(f.tableColumn(0), QString::fromUtf8("pear Apple \xC3\xA4pfel banana apple - Zebra cherry 10"));
        QVERIFY(!f.frame.Edited());
        f.frame.tbRedo->trigger();
        QCOMPARE(f.cell(2, 0), QString("edited"));
    }

    void theSearchWalkVisitsOnlyTheRowsShown()
    {
        ViewFrame f;
        f.run(f.frame.miFilterByValue, 0, 1); // group b: rows 1 3 5 7
        f.frame.Document().DD().MarkMatches(1, lumo::MakeSearchPattern("b", false));
        // The walk of Search and Replace over the marks visits the rows shown only.
        int64_t row = 0, col = 1;
        const auto* rows = f.model().View().Rows();
        QVERIFY(rows != nullptr);
        int found = 0;
        while (f.frame.Document().DD().FindMarked(row, col, 1, 1, rows)) {
            QCOMPARE(f.model().TableRow(row) % 2, int64_t(0));
            ++found;
            ++row;
        }
        QCOMPARE(found, 4);
    }

    void aSaveWritesTheTablesOrder()
    {
        ViewFrame f;
        f.run(f.frame.miSortDescending, 0, 2);
        f.run(f.frame.miFilterByValue, 1, 1);
        QTemporaryDir dir;
        const QString name = dir.filePath("saved.qvd");
        QVERIFY(f.frame.SaveToFile(name));
        lumo::TQvDocument back;
        back.LoadData(name.toStdString(), false);
        QCOMPARE(back.DD().RowCount(), int64_t(9));
        QCOMPARE(QString::fromStdString(back.DD().GetCellValue(0, 2)), QString("1"));
        QCOMPARE(f.column(2), QString("8 6 4 2")); // the view stays
    }

    // The shortcuts for plain ASCII texts give the collator's own order.
    void theDesktopOrderIsTheCollatorsOrder_data()
    {
        QTest::addColumn<QString>("alphabet");
        QTest::addColumn<QString>("language");
        QTest::newRow("lower case and spaces (byte order)") << "abcdefghij  " << "en_US";
        QTest::newRow("printable ASCII (weights)") << "aAbBzZ09 -_.,'/()&#+$@!?~" << "en_US";
        QTest::newRow("accented texts (the collator)") << QString::fromUtf8("aeÃ©Ã¤ E") << "de_DE";
        QTest::newRow("a language with contractions") << "acdhrsz " << "cs_CZ";
        QTest::newRow("Danish aa") << "aAbzZ " << "da_DK";
        QTest::newRow("the C locale: code units") << QString::fromUtf8("aAzZ 9\u00e9\uE000\uFFFD") << "C";
        QTest::newRow("the C locale beyond U+FFFF")
            << QString::fromUtf8("aZ\u00e9\uD7FF\uE000\uFFFD") + QString::fromUcs4(U"\U0001F600\U00010000") << "C";
    }
    void theDesktopOrderIsTheCollatorsOrder()
    {
        QFETCH(QString, alphabet);
        QFETCH(QString, language);
        const QLocale locale(language);
        const QList<uint> chars = alphabet.toUcs4(); // whole characters, not UTF-16 halves
        std::vector<std::string> owned;
        uint32_t x = 7;
        for (int i = 0; i < 20000; ++i) {
            QString t;
            for (int n = int((x = x * 1103515245u + 12345u) >> 16) % 9; n > 0; --n) {
                const char32_t c = chars[int((x = x * 1103515245u + 12345u) >> 16) % chars.size()];
                t += QString::fromUcs4(&c, 1);
            }
            owned.push_back(t.toStdString());
        }
        std::vector<std::string_view> texts(owned.begin(), owned.end());
        std::vector<uint32_t> order;
        DesktopTextOrder(locale)(texts, order);
        QCOMPARE(order.size(), texts.size());
        QCollator collator(locale);
        for (size_t i = 0; i + 1 < order.size(); ++i) {
            const QString a = QString::fromStdString(owned[order[i]]), b = QString::fromStdString(owned[order[i + 1]]);
            QVERIFY2(collator.compare(a, b) <= 0, qPrintable(a + " / " + b));
        }
    }

    // Texts of a file need not be UTF-8: their order is still one order, whatever order they
    // came in (an inconsistent comparison would give another, or worse).
    void bytesThatAreNoUtf8SortConsistently()
    {
        const std::string alphabet = "ab\x80\xEE\xEF\xF0\xF7\xFF";
        std::vector<std::string> owned;
        uint32_t x = 11;
        for (int i = 0; i < 5000; ++i) {
            std::string t;
            for (int n = int((x = x * 1103515245u + 12345u) >> 16) % 5; n > 0; --n)
                t += alphabet[((x = x * 1103515245u + 12345u) >> 16) % alphabet.size()];
            owned.push_back(t);
        }
        auto sorted = [&](const std::vector<std::string>& in) {
            std::vector<std::string_view> texts(in.begin(), in.end());
            std::vector<uint32_t> order;
            DesktopTextOrder(QLocale::c())(texts, order);
            std::vector<std::string> out;
            for (uint32_t i : order)
                out.push_back(in[i]);
            return out;
        };
        const std::vector<std::string> forward = sorted(owned);
        std::reverse(owned.begin(), owned.end());
        QVERIFY(sorted(owned) == forward);
    }

    // The rows shown, in the order shown, in every kind of file; the tab keeps its table.
    void saveInViewOrder_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("hideGroups");
        QTest::newRow("QVD") << "view.qvd" << false;
        QTest::newRow("QVX") << "view.qvx" << false;
        QTest::newRow("CSV") << "view.csv" << false;
        // A hidden column is left out; the file is whole on its own (a QVD's header and symbol
        // tables describe the fields it holds).
        QTest::newRow("QVD, a column hidden") << "view.qvd" << true;
        QTest::newRow("QVX, a column hidden") << "view.qvx" << true;
        QTest::newRow("CSV, a column hidden") << "view.csv" << true;
    }
    void saveInViewOrder()
    {
        QFETCH(QString, file);
        QFETCH(bool, hideGroups);
        ViewFrame f;
        f.run(f.frame.miSortDescending, 0, 2);
        f.run(f.frame.miFilterByValue, 1, 1); // 8 6 4 2
        QVERIFY(f.model().setData(f.model().index(0, 0), "edited"));
        if (hideGroups)
            f.run(f.frame.miHideColumn, 0, 1);
        QTemporaryDir dir;
        f.saveName = dir.filePath(file);
        f.yes = false; // the question comes first: No writes nothing
        f.frame.miSaveInViewOrder->trigger();
        QCOMPARE(f.questions, QStringList{hideGroups ? "The saved file will hold 4 of 9 rows and 3 of 4 fields"
                                                     : "The saved file will hold 4 of 9 rows"});
        QVERIFY(!QFileInfo::exists(f.saveName));
        f.yes = true;
        f.frame.miSaveInViewOrder->trigger();
        QVERIFY(f.errors.isEmpty());
        QCOMPARE(f.savedRows(f.saveName), hideGroups ? QString("F1|F3|F4 edited|8| |6| banana|4| Apple|2|")
                                                   : QString("F1|F2|F3|F4 edited|a|8| |a|6| banana|a|4| Apple|a|2|"));
        lumo::TQvDocument back;
        back.TextOptions.Delimiter = ',';
        back.LoadData(f.saveName.toStdString(), false);
        QCOMPARE(back.DD().FP[1]->Values->Count(), hideGroups ? 4 : 1); // only the values the rows use
        QCOMPARE(f.frame.Document().DD().RowCount(), int64_t(9));
        QCOMPARE(f.frame.Document().DD().FieldsCount(), 4);
        QVERIFY(f.frame.Edited()); // the table itself is not saved
        // Never over the tab's own file.
        f.frame.SetFilename(dir.filePath("own.qvd"));
        f.saveName = dir.filePath("own.qvd");
        f.frame.miSaveInViewOrder->trigger();
        QCOMPARE(f.errors.size(), 1);
        QVERIFY(!QFileInfo::exists(f.saveName));
    }

    // Only hidden columns: the question names the fields alone; a plain save still writes them.
    void hiddenColumnsAreLeftOutOfTheViewOnly()
    {
        ViewFrame f;
        f.run(f.frame.miHideColumn, 0, 0);
        QTemporaryDir dir;
        f.saveName = dir.filePath("view.csv");
        f.frame.miSaveInViewOrder->trigger();
        QCOMPARE(f.questions, QStringList{"The saved file will hold 3 of 4 fields"});
        QVERIFY(f.savedRows(f.saveName).startsWith("F2|F3|F4 b|1| a|2| b|3| "));
        QVERIFY(f.frame.SaveToFile(dir.filePath("whole.csv")));
        QVERIFY(f.savedRows(dir.filePath("whole.csv")).startsWith("F1|F2|F3|F4 pear|b|1| "));
    }

    // The workbook Excel opens holds what the grid shows: the view's rows in its order, no hidden
    // column. Read back from its sheet's XML (texts are written inline) by Python's zipfile.
    void excelTakesWhatTheGridShows()
    {
        const QString python = QStandardPaths::findExecutable("python3");
        if (python.isEmpty())
            QSKIP("python3 is not installed");
        ViewFrame f;
        f.run(f.frame.miSortDescending, 0, 2);
        f.run(f.frame.miFilterByValue, 1, 1); // 8 6 4 2
        f.run(f.frame.miHideColumn, 0, 1);
        QString file;
        f.frame.OpenUrl = [&](const QUrl& url) {
            file = url.toLocalFile();
            return true;
        };
        f.frame.tbExcelExport->trigger();
        QVERIFY(f.errors.isEmpty());
        QVERIFY(file.endsWith(".xlsx"));
        QProcess read;
        read.start(python, {"-c", "import sys, zipfile, xml.etree.ElementTree as E\n"
                                  "ns = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'\n"
                                  "root = E.fromstring(zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml'))\n"
                                  "for row in root.iter(ns + 'row'):\n"
                                  "    print(' '.join(c.get('r') + '=' + ''.join(c.itertext()) for c in row.iter(ns + 'c')))\n",
                            file});
        QVERIFY(read.waitForFinished(30000));
        QFile::remove(file);
        QCOMPARE(read.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(read.readAllStandardOutput()).trimmed().split('\n').join(" / "),
                 QString("A1=F1 B1=F3 C1=F4 / A2=cherry B2=8 / B3=6 / A4=banana B4=4 / A5=Apple B5=2"));
        QCOMPARE(f.frame.Document().DD().FieldsCount(), 4);
    }

    // A view longer than a page (a Qt view cannot count the pixels of more than about 119 M rows)
    // is shown a page at a time: keys, the scroll bar, searches and edits reach every row and
    // act on the right one. Pages of 1,000 rows stand in for pages of 100 M here.
    void aViewLongerThanAPageReachesEveryRow()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("rows.csv");
        {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("N,Text\n");
            for (int r = 1; r <= 2500; ++r)
                out.write(QString("%1,t%1\n").arg(r).toUtf8());
        }
        Frame f;
        QVERIFY(f.frame.OpenFile(path));
        TQvTableModel& m = f.model();
        TQvGridView* grid = f.frame.Grid();
        m.SetPageRows(1000);
        QCOMPARE(m.rowCount(), 1000);
        QCOMPARE(m.ViewRows(), int64_t(2500));
        grid->setFocus();
        grid->setCurrentIndex(m.index(0, 0));
        auto currentRow = [&] { return m.ViewRow(grid->currentIndex().row()); };
        auto shown = [&] { return m.data(grid->currentIndex()).toString(); };

        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(currentRow(), int64_t(2499));
        QCOMPARE(m.headerData(grid->currentIndex().row(), Qt::Vertical).toString(), QString("2,500"));
        QCOMPARE(shown(), QString("t2500")); // Ctrl+End ends in the last column
        QCOMPARE(f.frame.Panel(spDescription)->text(), QString::fromStdString(f.frame.Document().DD().GetMetaData(2499, 1)));
        QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(currentRow(), int64_t(0));
        QCOMPARE(m.PageStart(), int64_t(0));

        // Arrow down from a page's last row goes on to the next page's first; up comes back.
        grid->setCurrentIndex(m.ViewIndex(999, 0));
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(currentRow(), int64_t(1000));
        QCOMPARE(shown(), QString("1001"));
        QVERIFY(m.PageStart() > 0);
        for (int i = 0; i < 600; ++i)
            QTest::keyClick(grid, Qt::Key_Up);
        QCOMPARE(currentRow(), int64_t(400));
        QCOMPARE(shown(), QString("401"));
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(grid, Qt::Key_PageDown);
        QVERIFY(currentRow() > 400);
        QCOMPARE(shown(), QString::number(currentRow() + 1));

        // A value typed on a page's last row and left with arrow down is kept as the page turns.
        grid->setCurrentIndex(m.CenterPageOn(0, 1));
        grid->setCurrentIndex(m.ViewIndex(999, 1));
        grid->edit(grid->currentIndex());
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor != nullptr);
        editor->setText("typed");
        QTest::keyClick(editor, Qt::Key_Down);
        QCOMPARE(f.frame.Document().DD().GetCellValue(999, 1), std::string("typed"));
        QCOMPARE(currentRow(), int64_t(1000));

        // Select All takes every row of the view, not only the page's.
        f.frame.SelectAllCmd();
        f.frame.MarkCmd();
        QVERIFY(f.frame.Document().DD().GetCellValueMarked(2499, 0));
        QVERIFY(f.frame.Document().DD().GetCellValueMarked(0, 1));
        f.frame.UnMarkCmd();

        // The scroll bar at the end of a page moves the page on under the rows shown.
        grid->setCurrentIndex(m.ViewIndex(0, 0));
        QScrollBar* bar = grid->verticalScrollBar();
        bar->setValue(bar->maximum());
        const int64_t top = m.ViewRow(grid->rowAt(0));
        QTRY_VERIFY(m.PageStart() > 0);
        QCOMPARE(m.ViewRow(grid->rowAt(0)), top);
        QVERIFY(bar->value() < bar->maximum());

        // Search lands on a row beyond the page; an edit and a deletion there act on its row.
        f.frame.ExecSearchDialog = [](TqSearchDialog& d) {
            d.show();
            d.cbSearchText->setFocus();
            d.cbSearchText->clearEditText();
            QTest::keyClicks(d.cbSearchText, "t2300");
            QTest::keyClick(d.cbSearchText, Qt::Key_Return);
            return d.result();
        };
        f.frame.SearchCmd();
        QCOMPARE(currentRow(), int64_t(2299));
        QVERIFY(m.setData(grid->currentIndex(), "edited"));
        QCOMPARE(f.frame.Document().DD().GetCellValue(2299, 1), std::string("edited"));
        grid->setCurrentIndex(m.ViewIndex(1500, 0));
        grid->selectionModel()->select(grid->currentIndex(), QItemSelectionModel::ClearAndSelect);
        f.frame.tbDeleteRows->trigger();
        QCOMPARE(f.frame.Document().DD().RowCount(), int64_t(2499));
        QCOMPARE(f.frame.Document().DD().GetCellValue(1500, 0), std::string("1502"));
        QCOMPARE(f.frame.Document().DD().GetCellValue(1499, 0), std::string("1500"));
        QCOMPARE(currentRow(), int64_t(1500));

        // A sorted view pages the same way, and the description is that of the cell shown.
        f.frame.SortCmd(0, true);
        QCOMPARE(m.PageStart(), int64_t(0));
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        grid->setCurrentIndex(m.ViewIndex(m.ViewRows() - 1, 0));
        QCOMPARE(shown(), QString("1"));
        QCOMPARE(f.frame.Panel(spDescription)->text(), QString::fromStdString(f.frame.Document().DD().GetMetaData(0, 0)));
        // Mark takes the cells shown: the first row of the descending view is the table's last.
        grid->setCurrentIndex(m.ViewIndex(0, 0));
        grid->selectionModel()->select(grid->currentIndex(), QItemSelectionModel::ClearAndSelect);
        f.frame.MarkCmd();
        const int64_t last = f.frame.Document().DD().RowCount() - 1;
        QVERIFY(f.frame.Document().DD().GetCellValueMarked(last, 0));
        QVERIFY(!f.frame.Document().DD().GetCellValueMarked(0, 0));
    }

    void aNewLoadShowsTheWholeTable()
    {
        ViewFrame f;
        f.run(f.frame.miFilterByValue, 0, 1);
        f.run(f.frame.miHideColumn, 0, 2);
        QVERIFY(f.frame.LoadData(Data("small.qvd")));
        QCOMPARE(f.model().rowCount(), int(f.frame.Document().DD().RowCount()));
        QVERIFY(f.model().View().Filters().empty());
        QVERIFY(!f.frame.Grid()->isColumnHidden(2));
    }

    // The grid's pop-up holds its actions and has no event loop of its own: a tab closed while
    // it is open (a hand-over, a load that ends) takes the menu with it.
    void aTabClosedUnderTheGridsPopUp()
    {
        TLumoOptions options;
        options.PartialLoad = false;
        QPointer<TQvFrame> frame = new TQvFrame(&options);
        frame->resize(900, 600);
        frame->show();
        QVERIFY(frame->LoadData(Data("small.qvd")));
        QTimer::singleShot(100, frame, [frame] { frame->deleteLater(); });
        QWidget* viewport = frame->Grid()->viewport();
        const QPoint at(20, 20);
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &e);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->actions(), frame->Grid()->actions());
        QTRY_VERIFY(frame.isNull());
    }
};

QTEST_MAIN(ViewTests)
#include "ViewTests.moc"
