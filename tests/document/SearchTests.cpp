// Search and replace in a tab with the real dialogs, keys and the grid (QT_QPA_PLATFORM=offscreen).
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "document/QvGridView.h"
#include "support/GuiTestSupport.h"
#include "tools/dlgConfirmReplace.h"
#include "tools/dlgReplace.h"
#include "tools/dlgSearch.h"

namespace {
// A tab on small.qvd whose search dialogs are filled by typing and closed with Enter, and whose
// confirmations are answered from a list.
struct SearchFrame : Frame {
    QString text, replaceWith, field = "All";
    bool caseSensitive = false;
    bool cancelDialog = false;
    QList<int> answers; // confirmation results, in order
    int asked = 0;

    SearchFrame()
    {
        frame.ExecSearchDialog = [this](TqSearchDialog& d) {
            d.show();
            d.cbFieldName->setCurrentText(field);
            d.cbSearchCaseSensitive->setChecked(caseSensitive);
            d.cbSearchText->setFocus();
            d.cbSearchText->clearEditText();
            QTest::keyClicks(d.cbSearchText, text);
            if (auto* r = qobject_cast<TqReplaceDialog*>(&d)) {
                r->cbReplaceText->clearEditText();
                QTest::keyClicks(r->cbReplaceText, replaceWith);
            }
            QTest::keyClick(d.cbSearchText, cancelDialog ? Qt::Key_Escape : Qt::Key_Return);
            return d.result();
        };
        frame.ExecConfirmReplace = [this](TConfirmReplaceDialog& d) {
            ++asked;
            d.show();
            const int a = answers.isEmpty() ? TConfirmReplaceDialog::mrCancel : answers.takeFirst();
            QPushButton* b = a == TConfirmReplaceDialog::mrYes     ? d.btnReplace
                             : a == TConfirmReplaceDialog::mrNo    ? d.btnSkip
                             : a == TConfirmReplaceDialog::mrYesToAll ? d.btnReplaceAll
                                                                     : d.btnCancel;
            QTest::mouseClick(b, Qt::LeftButton);
            return d.result();
        };
        QVERIFY(frame.OpenFile(Data("small.qvd")));
    }
    QPoint current() const
    {
        const QModelIndex i = frame.Grid()->currentIndex();
        return {i.column(), i.row()};
    }
    QStringList column(int c)
    {
        QStringList out;
        for (int r = 0; r < model().rowCount(); ++r)
            out << cell(r, c);
        return out;
    }
};
} // namespace

class SearchTests : public QObject {
    Q_OBJECT
private slots:
    void init() { lumo::SetToolsFormatSettings(lumo::TFormatSettings::English()); }

    // A reload asked for just before the search dialog opens waits until the dialog is closed:
    // the search then marks the table it listed the fields of, not one the reload freed.
    void aQueuedLoadWaitsUntilTheDialogIsClosed()
    {
        SearchFrame f;
        f.text = "a";
        const lumo::TDatArray* before = &f.frame.Document().DD();
        bool replacedMeanwhile = true;
        const auto fill = f.frame.ExecSearchDialog;
        f.frame.ExecSearchDialog = [&](TqSearchDialog& d) {
            // The dialog's own event loop, as a real one runs; the queued load had its turn.
            QTimer::singleShot(300, &d, [&] {
                replacedMeanwhile = &f.frame.Document().DD() != before;
                fill(d);
            });
            return d.exec();
        };
        f.frame.tbPartial->trigger(); // queues the reload
        f.frame.SearchCmd();
        QVERIFY(!replacedMeanwhile);
        QVERIFY(f.errors.isEmpty());
        Settle();
        QVERIFY(&f.frame.Document().DD() != before);
        QCOMPARE(f.model().rowCount() > 0, true);
    }

    // Ctrl+F finds the first match in reading order; F3 goes on and wraps to the top.
    void searchAndRepeat_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("caseSensitive");
        // (column, row) of each stop; past the last match one F3 finds nothing, the next wraps.
        QTest::addColumn<QList<QPoint>>("walk");
        QTest::newRow("wildcard, all fields")
            << "*race*" << "All" << false
            << QList<QPoint>{{2, 0}, {2, 11}, {2, 140}, {2, 176}, {2, 177}, {2, 177}, {2, 0}};
        QTest::newRow("case-sensitive misses")
            << "*RACE*" << "All" << true << QList<QPoint>{{0, 0}, {0, 0}};
        QTest::newRow("one field")
            << "silver" << "Color" << false << QList<QPoint>{{3, 8}, {3, 9}, {3, 20}};
        QTest::newRow("exact, case-sensitive")
            << "Crown Race" << "ProductName" << true << QList<QPoint>{{2, 11}, {2, 11}};
    }
    void searchAndRepeat()
    {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QFETCH(bool, caseSensitive);
        QFETCH(QList<QPoint>, walk);
        SearchFrame f;
        f.text = text;
        f.field = field;
        f.caseSensitive = caseSensitive;
        f.frame.Grid()->setFocus();
        QTest::keyClick(f.frame.Grid(), Qt::Key_F, Qt::ControlModifier);
        // A search or F3 that finds nothing says so; the cell stays where it was.
        const bool misses = QTest::currentDataTag() == QString("case-sensitive misses");
        QCOMPARE(f.frame.Panel(0)->text(), QString(misses ? "No match" : "Done!"));
        QCOMPARE(f.current(), walk[0]);
        for (int i = 1; i < walk.size(); ++i) {
            QTest::keyClick(f.frame.Grid(), Qt::Key_F3);
            QCOMPARE(f.current(), walk[i]);
            QCOMPARE(f.frame.Panel(0)->text(), QString(walk[i] == walk[i - 1] ? "No match" : "Done!"));
        }
        QCOMPARE(f.frame.SearchField(), field);
    }

    void matchesArePaintedGreenAndAReloadForgetsTheField()
    {
        SearchFrame f;
        f.text = "black";
        f.field = "Color";
        f.frame.SearchCmd();
        const QVariant green = f.model().data(f.model().index(5, 3), Qt::BackgroundRole);
        QVERIFY(green.isValid());
        QVERIFY(!f.model().data(f.model().index(0, 3), Qt::BackgroundRole).isValid());
        f.frame.ReloadCmd();
        Settle();
        QCOMPARE(f.frame.SearchField(), QString("All"));
    }

    // F3 after clicking a cell goes on from that cell, testing it first.
    void repeatFromAClickedCell()
    {
        SearchFrame f;
        f.text = "Silver";
        f.frame.SearchCmd();
        QCOMPARE(f.current(), QPoint(3, 8));
        QTest::mouseClick(f.frame.Grid()->viewport(), Qt::LeftButton, {},
                          f.frame.Grid()->visualRect(f.model().index(9, 3)).center());
        QTest::keyClick(f.frame.Grid(), Qt::Key_F3);
        QCOMPARE(f.current(), QPoint(3, 9));
        QTest::keyClick(f.frame.Grid(), Qt::Key_F3);
        QVERIFY(f.current().y() > 9);
    }

    void aBlankSearchIsRefused()
    {
        SearchFrame f;
        f.text = "";
        f.frame.SearchCmd();
        QCOMPARE(f.errors, QStringList{"Search string cannot be blank"});
        QVERIFY(f.frame.Panel(0)->text() != "Searching");
    }

    // The answers of the confirmation, as a table: what each does to the matching cells.
    void replaceConfirmations_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("replaced"); // of the 5 cells holding "Silver" in rows 8, 9, ...
        QTest::addColumn<int>("asked");
        using D = TConfirmReplaceDialog;
        QTest::newRow("yes, then cancel") << QList<int>{D::mrYes, D::mrCancel} << 1 << 2;
        QTest::newRow("no, then yes to all") << QList<int>{D::mrNo, D::mrYesToAll} << 51 << 2;
        QTest::newRow("cancel at once") << QList<int>{D::mrCancel} << 0 << 1;
        QTest::newRow("yes to all") << QList<int>{D::mrYesToAll} << 52 << 1;
    }
    void replaceConfirmations()
    {
        QFETCH(QList<int>, answers);
        QFETCH(int, replaced);
        QFETCH(int, asked);
        SearchFrame f;
        f.text = "Silver";
        f.field = "Color";
        f.replaceWith = "Argent";
        f.answers = answers;
        f.frame.Grid()->setFocus();
        QTest::keyClick(f.frame.Grid(), Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(f.asked, asked);
        QCOMPARE(f.column(3).count("Argent"), replaced);
        QCOMPARE(f.column(3).count("Silver"), 52 - replaced);
        QCOMPARE(f.frame.Edited(), replaced > 0);
        QCOMPARE(f.cell(8, 2), QString("Chainring Bolts")); // other fields untouched
    }

    // "Yes to all" holds for the replace it was given in and its Repeat Search, not for the next.
    void yesToAllAnswersOneReplace()
    {
        SearchFrame f;
        f.text = "Silver";
        f.field = "Color";
        f.replaceWith = "Argent";
        f.answers = {TConfirmReplaceDialog::mrYesToAll};
        f.frame.ReplaceCmd();
        QCOMPARE(f.asked, 1);
        f.text = "Black";
        f.replaceWith = "Ebony";
        f.answers = {TConfirmReplaceDialog::mrCancel};
        f.frame.ReplaceCmd();
        QCOMPARE(f.asked, 2); // asked again
        QCOMPARE(f.column(3).count("Ebony"), 0);
    }

    // A value the field cannot take stops at that cell; the cells before stay replaced.
    void aReplaceTheFieldCannotTakeStops()
    {
        SearchFrame f;
        f.text = "1?";
        f.field = "ProductKey";
        f.replaceWith = "twelve";
        f.answers = {TConfirmReplaceDialog::mrYesToAll};
        f.frame.ReplaceCmd();
        QCOMPARE(f.errors.size(), 1);
        QVERIFY2(f.errors[0].contains("twelve"), qPrintable(f.errors[0]));
        QCOMPARE(f.cell(9, 0), QString("10")); // the first match is where it stopped
        QCOMPARE(f.current(), QPoint(0, 9));
    }

    // Replaced values are in the saved file and nothing else changed.
    void replacedValuesAreSaved()
    {
        QTemporaryDir dir;
        SearchFrame f;
        const QStringList before = f.column(2);
        f.text = "*race";
        f.field = "ProductName";
        f.replaceWith = "Race (renamed)";
        f.answers = {TConfirmReplaceDialog::mrYesToAll};
        f.frame.ReplaceCmd();
        f.saveName = dir.filePath("out.qvd");
        f.frame.SaveAsCmd();
        Settle();
        QVERIFY(f.errors.isEmpty());
        Frame again;
        QVERIFY(again.frame.OpenFile(dir.filePath("out.qvd")));
        for (int r = 0; r < before.size(); ++r) {
            const bool hit = before[r].endsWith("Race", Qt::CaseInsensitive);
            QCOMPARE(again.cell(r, 2), hit ? QString("Race (renamed)") : before[r]);
            QCOMPARE(again.cell(r, 3), f.cell(r, 3));
        }
    }
};

QTEST_MAIN(SearchTests)
#include "SearchTests.moc"
