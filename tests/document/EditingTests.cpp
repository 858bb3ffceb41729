// The tab's editing commands with the real grid, keys and clipboard (QT_QPA_PLATFORM=offscreen).
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSpinBox>
#include <QToolBar>
#include <QtTest>

#include "document/QvGridView.h"
#include "metadata/SizeDlgUn.h"
#include "support/GuiTestSupport.h"

namespace {
// A new table (F1..F4, nine Null rows) with some values, and a way to select a block.
struct EditFrame : Frame {
    EditFrame()
    {
        // Row 0: a b; row 1: c and a Null.
        model().setData(model().index(0, 0), "a");
        model().setData(model().index(0, 1), "b");
        model().setData(model().index(1, 0), "c");
        frame.SetEdited(false);
    }
    void select(int top, int left, int bottom, int right)
    {
        TQvGridView* g = frame.Grid();
        g->setCurrentIndex(model().index(top, left));
        g->selectionModel()->select(QItemSelection(model().index(top, left), model().index(bottom, right)),
                                    QItemSelectionModel::ClearAndSelect);
        g->setFocus();
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(frame.Grid(), Qt::Key(k), m); }
    QString clipboard() const { return QGuiApplication::clipboard()->text(); }
    QStringList headers()
    {
        QStringList out;
        for (int c = 0; c < model().columnCount(); ++c)
            out << header(c);
        return out;
    }
};
} // namespace

class EditingTests : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again for each of its data rows, so no test
    // depends on format settings left by another.
    void init() { lumo::SetToolsFormatSettings(lumo::TFormatSettings::English()); }

    void toolbarGroupsAndCaptions()
    {
        Frame f;
        QStringList groups, captions;
        for (QToolBar* t : f.frame.ToolBarGroups()) {
            groups << t->accessibleName();
            for (QAction* a : t->actions())
                captions << a->text();
        }
        QCOMPARE(groups, (QStringList{"File", "Clipboard", "Load", "Find", "Export", "Layout", "Miscellaneous"}));
        // The comparison is exact: trailing spaces in captions count, and so does the order across
        // groups. A separator in a tool bar would show up here as an empty caption.
        QCOMPARE(captions, (QStringList{"Open", "Save     ", "Save As", "New", "Paste", "Copy", "Cut", "Undo", "Redo", "Partial",
                                        "Reload", "Search ", "Repeat ", "Replace", "Excel", "Insert Column",
                                        "Delete Colum(s)", "Add Row  ", "Delete Row(s)", "Metadata", "Fit to content",
                                        "Mark", "UnMark", "About", "Help", "Donate"}));
        // A submenu shows as "Title [item, item]".
        QStringList menu;
        for (QAction* a : f.frame.Grid()->actions()) {
            // toString() gives the portable form of the shortcut, so "Save Ctrl+S" reads the same
            // on each platform.
            QString text = a->isSeparator() ? QString("-") : a->text() + (a->shortcut().isEmpty() ? "" : " " + a->shortcut().toString());
            if (a->menu()) {
                QStringList items;
                // Only one level is opened and shortcuts are left out here; a submenu inside a
                // submenu would show as its bare title.
                for (QAction* i : a->menu()->actions())
                    items << (i->isSeparator() ? QString("-") : i->text());
                text += " [" + items.join(", ") + "]";
            }
            menu << text;
        }
        QCOMPARE(menu, (QStringList{"Open", "Save Ctrl+S", "Save As", "Save in View Order...", "Compare With...", "-", "Undo Ctrl+Z", "Redo Ctrl+Y", "-", "Select All Ctrl+A", "Cut Ctrl+X",
                                    "Copy Ctrl+C", "Paste Ctrl+V", "Search... Ctrl+F", "Repeat Search... F3",
                                    "Replace... Ctrl+R", "-", "Metadata... F5", "Field Metadata... F6", "-",
                                    "Rename Table...", "Change Size...", "-", "Insert Column Ctrl+Ins",
                                    "Delete Column(s) Ctrl+Del", "-", "Insert Row Shift+Ins", "Delete Row(s) Shift+Del",
                                    "-", "Sort [Sort Ascending, Sort Descending, Original Order]",
                                    "Filter [Filter by This Value, Exclude This Value, Filter Field..., "
                                    "Show Marked Rows Only, Clear Filters]",
                                    "Columns [Hide Column, Show All Columns]"}));
        // The column title's menu lists its view commands flat.
        QStringList header;
        for (QAction* a : f.frame.HeaderMenu(0)->actions())
            header << (a->isSeparator() ? QString("-") : a->text());
        QCOMPARE(header, (QStringList{"Sort Ascending", "Sort Descending", "Original Order", "-", "Filter Field...",
                                      "Clear Filters", "-", "Hide Column", "Show All Columns"}));
    }

    void copyShapes_data()
    {
        QTest::addColumn<QRect>("block"); // x = left, y = top, to right/bottom
        QTest::addColumn<QString>("text");
        // A Null copies as an empty piece, so row 1 ends in a bare tab. Line breaks stand between
        // rows only, with none after the last.
        QTest::newRow("2 x 2 with a Null") << QRect(QPoint(0, 0), QPoint(1, 1)) << "a\tb\r\nc\t";
        QTest::newRow("one cell") << QRect(QPoint(1, 0), QPoint(1, 0)) << "b";
        // Row 2 is Null, so the final break is the separator before an empty third line, not an
        // end mark.
        QTest::newRow("a column") << QRect(QPoint(0, 0), QPoint(0, 2)) << "a\r\nc\r\n";
    }
    void copyShapes()
    {
        QFETCH(QRect, block);
        QFETCH(QString, text);
        EditFrame f;
        f.select(block.top(), block.left(), block.bottom(), block.right());
        f.key(Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(f.clipboard(), text);
        // Copying must not count as a change to the table.
        QVERIFY(!f.frame.Edited());
    }

    void pasteGrowsTheTable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPoint>("at"); // column, row
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QString>("block"); // the pasted block read back with Copy
        const QStringList four{"F1", "F2", "F3", "F4"};
        // The paste starts in row 8, the last of nine, and needs rows 8, 9 and 10, so two rows are
        // added and the count becomes 11.
        QTest::newRow("three lines into the last row") << "1\t2\r\n3\t4\r\n5\t6" << QPoint(0, 8) << 11 << four
                                                       << "1\t2\r\n3\t4\r\n5\t6";
        // F3 is column 2, so six pieces fill columns 2..7 and four new fields, F5 to F8, are
        // added. The closing line break does not count as a second line.
        QTest::newRow("six pieces into F3") << "p\tq\tr\ts\tt\tu\n" << QPoint(2, 0) << 9
                                            << QStringList{"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8"}
                                            << "p\tq\tr\ts\tt\tu";
        // Cell (0, 1) held "b" before; reading back an empty second piece shows that the paste
        // overwrote it and did not skip it.
        QTest::newRow("a trailing tab writes Null after the last piece") << "x\t" << QPoint(0, 0) << 9 << four
                                                                         << "x\t";
        // Three lines fill rows 2..4, so the table does not grow. The empty piece after Beta reads
        // back as empty.
        QTest::newRow("a spreadsheet block") << "Name\tAmount\r\nAlpha\t1.5\r\nBeta\t\r\n" << QPoint(0, 2) << 9 << four
                                             << "Name\tAmount\r\nAlpha\t1.5\r\nBeta\t";
    }
    void pasteGrowsTheTable()
    {
        QFETCH(QString, text);
        QFETCH(QPoint, at);
        QFETCH(int, rows);
        QFETCH(QStringList, headers);
        QFETCH(QString, block);
        EditFrame f;
        QGuiApplication::clipboard()->setText(text);
        f.select(at.y(), at.x(), at.y(), at.x());
        f.key(Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(f.model().rowCount(), rows);
        QCOMPARE(f.headers(), headers);
        QVERIFY(f.frame.Edited());
        // Checked before the next select(), which sets the current cell itself: a paste leaves it
        // where the paste began, even when rows or columns were added.
        QCOMPARE(f.frame.Grid()->currentIndex(), f.model().index(at.y(), at.x()));
        // A last line without a line break still counts: "1\t2\r\n3\t4\r\n5\t6" has two breaks and
        // gives 3, while the spreadsheet block has three breaks, ends in one and also gives 3.
        const int lines = int(text.count('\n') + (text.endsWith('\n') ? 0 : 1));
        // Tabs are counted, not pieces, so this is the distance to the last column: five tabs from
        // column 2 end at column 7.
        const int width = int(text.split('\n').first().count('\t'));
        f.select(at.y(), at.x(), at.y() + lines - 1, at.x() + width);
        f.key(Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(f.clipboard(), block);
    }

    void cutLeavesNullsAndEmptiesTheRest()
    {
        EditFrame f;
        f.select(0, 0, 1, 1);
        f.key(Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(f.clipboard(), QString("a\tb\r\nc\t"));
        // The cell text is empty for a Null and for an empty text alike, so the cell ID is looked
        // at as well below.
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                QCOMPARE(f.cell(r, c), QString());
        QCOMPARE(f.frame.Document().DD().GetCellID(0, 0), -1); // Null, not an empty text
        QVERIFY(f.frame.Edited());
    }

    // A paste the field cannot take stops at that cell; the cells before stay written.
    void aPasteStopsAtACellItCannotWrite()
    {
        Frame f;
        QVERIFY(f.frame.OpenFile(Data("small.qvd")));
        QGuiApplication::clipboard()->setText("100\r\n101\r\nnot a number\r\n103");
        f.frame.Grid()->setCurrentIndex(f.model().index(0, 0)); // ProductKey, integers
        f.frame.Grid()->setFocus();
        QTest::keyClick(f.frame.Grid(), Qt::Key_V, Qt::ControlModifier);
        // One error for the whole paste, not one for each remaining line.
        QCOMPARE(f.errors.size(), 1);
        QCOMPARE(f.cell(0, 0), QString("100"));
        QCOMPARE(f.cell(1, 0), QString("101"));
        QCOMPARE(f.cell(2, 0), QString("3"));
        // "103" would fit this field, but the paste ended one row above, so the file's own value
        // stays.
        QCOMPARE(f.cell(3, 0), QString("4"));
    }

    // Rows and columns at the edges, by the pop-up's keys.
    void rowsAndColumnsAtTheEdges_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifier");
        // These blocks are given as left, top, width and height: QRect(0, 0, 1, 2) is one column
        // by two rows, and its bottom() is 1.
        QTest::addColumn<QRect>("block");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QString>("firstColumn"); // column 0, rows 0..2, as copied
        // The new row goes under the current one, so "a" stays in row 0 and "c" moves from row 1
        // to row 2.
        QTest::newRow("insert row below the first") << int(Qt::Key_Insert) << int(Qt::ShiftModifier)
                                                    << QRect(0, 0, 1, 1) << 10 << QStringList{"F1", "F2", "F3", "F4"}
                                                    << "a\r\n\r\nc";
        // Both rows with values go and seven Null rows remain; three empty lines copy as two line
        // breaks.
        QTest::newRow("delete the first two rows") << int(Qt::Key_Delete) << int(Qt::ShiftModifier) << QRect(0, 0, 1, 2)
                                                   << 7 << QStringList{"F1", "F2", "F3", "F4"} << "\r\n\r\n";
        // The new column goes in front of the current one and takes the name F5, as F1 to F4 are
        // in use.
        QTest::newRow("insert a first column") << int(Qt::Key_Insert) << int(Qt::ControlModifier) << QRect(0, 0, 1, 1)
                                               << 9 << QStringList{"F5", "F1", "F2", "F3", "F4"} << "\r\n\r\n";
        // The block is two columns wide, so F1 and F2 go although only one row of them is
        // selected. F3, now first, is all Null.
        QTest::newRow("delete two columns") << int(Qt::Key_Delete) << int(Qt::ControlModifier) << QRect(0, 0, 2, 1)
                                            << 9 << QStringList{"F3", "F4"} << "\r\n\r\n";
    }
    void rowsAndColumnsAtTheEdges()
    {
        QFETCH(int, key);
        QFETCH(int, modifier);
        QFETCH(QRect, block);
        QFETCH(int, rows);
        QFETCH(QStringList, headers);
        QFETCH(QString, firstColumn);
        EditFrame f;
        f.select(block.top(), block.left(), block.bottom(), block.right());
        f.key(key, Qt::KeyboardModifiers(modifier));
        QCOMPARE(f.model().rowCount(), rows);
        QCOMPARE(f.headers(), headers);
        QVERIFY(f.frame.Edited());
        // The command may have moved or removed the selected cells, so the block to read back is
        // chosen anew.
        f.select(0, 0, 2, 0);
        f.key(Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(f.clipboard(), firstColumn);
    }

    // Deleting the only row, or every column, does nothing.
    void theLastRowAndColumnsStay()
    {
        EditFrame f;
        f.frame.Document().DD().DeleteRows(1, 8);
        // The rows were deleted in the table itself, behind the model's back; without this the
        // grid would still count nine.
        f.frame.Model()->Reset();
        f.select(0, 0, 0, 0);
        f.key(Qt::Key_Delete, Qt::ShiftModifier);
        QCOMPARE(f.model().rowCount(), 1);
        // With all four columns selected the whole command is refused; it does not delete three
        // and keep one.
        f.select(0, 0, 0, 3);
        f.key(Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(f.headers(), (QStringList{"F1", "F2", "F3", "F4"}));
        QVERIFY(!f.frame.Edited());
    }

    void changeSize_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QStringList>("headers");
        QTest::newRow("fewer rows") << 3 << 4 << QStringList{"F1", "F2", "F3", "F4"};
        QTest::newRow("more rows and columns") << 12 << 6 << QStringList{"F1", "F2", "F3", "F4", "F5", "F6"};
        QTest::newRow("fewer columns") << 9 << 2 << QStringList{"F1", "F2"};
    }
    void changeSize()
    {
        QFETCH(int, rows);
        QFETCH(int, columns);
        QFETCH(QStringList, headers);
        EditFrame f;
        f.frame.ExecSizeDialog = [&](TSizeDlgFrm& d) {
            // QCOMPARE leaves its function with a plain return when it fails, which does not
            // compile in a lambda returning int. The inner lambda returns nothing and so can hold
            // the checks.
            [&] {
                QCOMPARE(d.seRows->value(), 9);
                QCOMPARE(d.seColumns->value(), 4);
            }();
            d.seRows->setValue(rows);
            d.seColumns->setValue(columns);
            return int(QDialog::Accepted);
        };
        f.frame.miChangeSize->trigger();
        QCOMPARE(f.model().rowCount(), rows);
        QCOMPARE(f.headers(), headers);
        QCOMPARE(f.cell(0, 0), QString("a"));
        // The last row is empty in each case: rows 2 and 8 were never filled, and row 11 is new.
        QCOMPARE(f.cell(rows - 1, 0), QString());
    }

    // A mistyped size must neither freeze the window nor take memory the machine lacks.
    void changeSizeToAVeryLargeTable_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        // A negative value stands for plenty of memory; the hook below turns it into 2^40.
        QTest::addColumn<qint64>("freeMemory");
        QTest::addColumn<bool>("answer");
        // The expected start of the last message, be it question or error; empty means that
        // nothing may be said.
        QTest::addColumn<QString>("asked");
        QTest::addColumn<int>("shownRows");
        QTest::addColumn<int>("shownColumns");
        QTest::newRow("a billion rows, declined") << 1'000'000'000 << 4 << qint64(-1) << false << "Change Size adds" << 9 << 4;
        QTest::newRow("twenty million rows, accepted") << 20'000'000 << 4 << qint64(-1) << true << "Change Size adds" << 20'000'000 << 4;
        // Only 45,000 cells, yet the question comes, while the 1,000,000 cells of the last row
        // pass without one: the number of columns matters too, not just the cells.
        QTest::newRow("many columns, accepted") << 9 << 5000 << qint64(-1) << true << "Change Size adds" << 9 << 5000;
        // The row count still fits an int, whose largest value is 2,147,483,647, so it is the
        // memory figure that stops this one.
        QTest::newRow("more than memory holds") << 2'000'000'000 << 4 << qint64(1 << 20) << false << "error" << 9 << 4;
        QTest::newRow("a modest growth asks nothing") << 100'000 << 10 << qint64(-1) << true << "" << 100'000 << 10;
    }
    void changeSizeToAVeryLargeTable()
    {
        QFETCH(int, rows);
        QFETCH(int, columns);
        QFETCH(qint64, freeMemory);
        QFETCH(bool, answer);
        QFETCH(QString, asked);
        QFETCH(int, shownRows);
        QFETCH(int, shownColumns);
        EditFrame f;
        QString said;
        f.frame.FreeMemory = [&] { return freeMemory < 0 ? qint64(1) << 40 : freeMemory; };
        f.frame.AskYesNo = [&](const QString& q) { said = q; return answer; };
        f.frame.ShowError = [&](const QString& m) { said = "error: " + m; };
        f.frame.ExecSizeDialog = [&](TSizeDlgFrm& d) {
            d.seRows->setValue(rows);
            d.seColumns->setValue(columns);
            return int(QDialog::Accepted);
        };
        f.frame.miChangeSize->trigger();
        QVERIFY2(asked.isEmpty() ? said.isEmpty() : said.startsWith(asked), qPrintable(said));
        QCOMPARE(f.model().rowCount(), shownRows);
        QCOMPARE(f.model().columnCount(), shownColumns);
        QCOMPARE(f.cell(0, 0), QString("a"));
        // Reading the far corner shows that the last row and column can really be reached, not
        // just counted.
        QCOMPARE(f.cell(shownRows - 1, shownColumns - 1), QString());
        // A declined or refused change must leave the table unedited; only a new size sets the
        // flag.
        QCOMPARE(f.frame.Edited(), shownRows != 9 || shownColumns != 4);
        if (shownRows == 20'000'000) {
            // The column box is left alone here, so the dialog's own value for it is taken.
            f.frame.ExecSizeDialog = [&](TSizeDlgFrm& d) { // and back, at once
                d.seRows->setValue(9);
                return int(QDialog::Accepted);
            };
            f.frame.miChangeSize->trigger();
            QCOMPARE(f.model().rowCount(), 9);
            QCOMPARE(f.cell(0, 0), QString("a"));
        }
    }

    // A Null cell is drawn unlike an empty text, unless the option is off; its text stays empty.
    void nullsAreDrawnApartFromEmptyTexts()
    {
        EditFrame f;
        f.model().setData(f.model().index(2, 0), "x");
        f.model().setData(f.model().index(2, 0), ""); // an empty text, not a Null
        QVERIFY(f.model().index(1, 1).data(TQvTableModel::NullRole).toBool());
        QVERIFY(!f.model().index(0, 1).data(TQvTableModel::NullRole).toBool());
        QCOMPARE(f.cell(1, 1), QString());
        f.frame.resize(600, 400);
        f.frame.show();
        TQvGridView* g = f.frame.Grid();
        auto shot = [&](int row, int col) { return g->viewport()->grab(g->visualRect(f.model().index(row, col))).toImage(); };
        const bool emptyIsNull = f.model().index(2, 0).data(TQvTableModel::NullRole).toBool();
        f.options.ShowNulls = false;
        g->viewport()->repaint();
        const QImage nullOff = shot(1, 1), emptyOff = shot(2, 0);
        f.options.ShowNulls = true;
        g->viewport()->repaint();
        const QImage nullOn = shot(1, 1), emptyOn = shot(2, 0);
        QVERIFY(nullOn != nullOff);
        QCOMPARE(emptyOn == emptyOff, !emptyIsNull);
        f.select(1, 1, 1, 1);
        f.key(Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(f.clipboard().trimmed(), QString());
    }

    void markOnlyMarksValues()
    {
        EditFrame f;
        // Row 5 lies outside the block selected below. It gets marked all the same, because a mark
        // belongs to the field's value and so shows in each cell that holds it.
        f.model().setData(f.model().index(5, 0), "a"); // the same value further down
        f.frame.SetEdited(false);
        f.select(0, 0, 1, 1); // a, b, c and a Null
        f.frame.tbMark->trigger();
        auto marked = [&](int r, int c) { return f.frame.Document().DD().GetCellValueMarked(r, c); };
        QVERIFY(marked(0, 0) && marked(0, 1) && marked(1, 0) && marked(5, 0));
        // The Null inside the selection has no value to mark, and the Null in row 2 must not pick
        // up a mark either.
        QVERIFY(!marked(1, 1) && !marked(2, 0));
        QVERIFY(!f.frame.Edited());
        f.frame.tbUnMark->trigger();
        QVERIFY(!marked(0, 0) && !marked(5, 0));
    }

    void renameTable_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("name");
        QTest::newRow("renamed") << true << "Orders";
        QTest::newRow("cancelled") << false << "Table";
    }
    void renameTable()
    {
        QFETCH(bool, ok);
        QFETCH(QString, name);
        EditFrame f;
        QString asked;
        // The text goes in as the present name and comes back as the new one. It is changed even
        // when the answer is false, so the cancelled row shows that the name is then ignored.
        f.frame.AskText = [&](const QString& caption, QString& text) {
            asked = caption + ":" + text;
            text = "Orders";
            return ok;
        };
        f.frame.miRenameTable->trigger();
        QCOMPARE(asked, QString("Table Name:Table"));
        QCOMPARE(QString::fromStdString(f.frame.Document().TableName), name);
        QCOMPARE(f.frame.Edited(), ok); // a new name is an unsaved change
    }

    void selectAllSelectsEveryCell()
    {
        EditFrame f;
        f.select(0, 0, 0, 0);
        f.key(Qt::Key_A, Qt::ControlModifier);
        f.key(Qt::Key_C, Qt::ControlModifier);
        // Nine rows have eight breaks between them.
        QCOMPARE(f.clipboard().count("\r\n"), 8);
        // Four columns give three tabs in a line, however many of its cells are Null.
        QVERIFY(f.clipboard().startsWith("a\tb\t\t\r\nc\t\t\t\r\n"));
    }

    // The table goes to the spreadsheet program as a workbook; without one nothing is left.
    void excelHandsOverAWorkbook_data()
    {
        QTest::addColumn<bool>("opened");
        QTest::newRow("a program opens it") << true;
        QTest::newRow("no program") << false;
    }
    void excelHandsOverAWorkbook()
    {
        QFETCH(bool, opened);
        EditFrame f;
        QString file;
        // Stands in for the desktop: it notes the file it was given and answers whether a program
        // took it.
        f.frame.OpenUrl = [&](const QUrl& url) {
            file = url.toLocalFile();
            return opened;
        };
        f.frame.tbExcelExport->trigger();
        QVERIFY(file.endsWith(".xlsx"));
        // The file must stay for a program that opened it, and be gone once the call returns if
        // none did.
        QCOMPARE(QFileInfo::exists(file), opened);
        if (opened)
            QVERIFY(QFileInfo(file).size() > 0);
        // Holds for both rows: a missing program is not reported through the error list.
        QVERIFY(f.errors.isEmpty());
    }
};

// Supplies main() with the application object that widgets need. The include after it is required
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(EditingTests)
#include "EditingTests.moc"
