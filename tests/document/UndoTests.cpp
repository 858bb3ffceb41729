// Undo and Redo in a tab with the real grid, keys, toolbar and dialogs (QT_QPA_PLATFORM=offscreen).
#include <QClipboard>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "document/QvGridView.h"
#include "support/GuiTestSupport.h"
#include "tools/dlgConfirmReplace.h"
#include "tools/dlgReplace.h"
#include "tools/dlgSearch.h"

namespace {
// A tab on small.qvd; its replace dialog is filled by typing and every confirmation says "Yes to all".
struct UndoFrame : Frame {
    QString text, replaceWith, field = "All";

    UndoFrame()
    {
        frame.ExecSearchDialog = [this](TqSearchDialog& d) {
            d.show();
            d.cbFieldName->setCurrentText(field);
            d.cbSearchText->setFocus();
            d.cbSearchText->clearEditText();
            QTest::keyClicks(d.cbSearchText, text);
            if (auto* r = qobject_cast<TqReplaceDialog*>(&d)) {
                r->cbReplaceText->clearEditText();
                QTest::keyClicks(r->cbReplaceText, replaceWith);
            }
            QTest::keyClick(d.cbSearchText, Qt::Key_Return);
            return d.result();
        };
        frame.ExecConfirmReplace = [](TConfirmReplaceDialog& d) {
            d.show();
            QTest::mouseClick(d.btnReplaceAll, Qt::LeftButton);
            return d.result();
        };
        QVERIFY(frame.OpenFile(Data("small.qvd")));
    }
    // Every cell and title, and the row count: what an undo must give back.
    QStringList table()
    {
        QStringList out{QString::number(model().rowCount())};
        for (int c = 0; c < model().columnCount(); ++c)
            out << header(c);
        for (int r = 0; r < model().rowCount(); ++r)
            for (int c = 0; c < model().columnCount(); ++c)
                out << cell(r, c) + (model().data(model().index(r, c), TQvTableModel::NullRole).toBool() ? "<null>" : "");
        return out;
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
    bool canUndo() const { return frame.tbUndo->isEnabled(); }
    bool canRedo() const { return frame.tbRedo->isEnabled(); }
};
} // namespace

class UndoTests : public QObject {
    Q_OBJECT
private slots:
    void init() { lumo::SetToolsFormatSettings(lumo::TFormatSettings::English()); }

    // Ctrl+Z and Ctrl+Y on the grid; the commands are enabled only with a step to take, and the
    // tab's marker follows the loaded state.
    void keysUndoAndRedoACellEdit()
    {
        UndoFrame f;
        const QStringList loaded = f.table();
        QVERIFY(!f.canUndo() && !f.canRedo());
        const QString before = f.cell(2, 3);
        f.select(2, 3, 2, 3);
        QVERIFY(f.model().setData(f.model().index(2, 3), "Changed"));
        QVERIFY(f.canUndo() && !f.canRedo());
        QVERIFY(f.frame.Edited());
        f.key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.cell(2, 3), before);
        QVERIFY(!f.frame.Edited());
        QVERIFY(!f.canUndo() && f.canRedo());
        QCOMPARE(f.table(), loaded);
        f.key(Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(f.cell(2, 3), QString("Changed"));
        QVERIFY(f.frame.Edited());
        QVERIFY(f.canUndo() && !f.canRedo());
    }

    // A "Yes to all" replace is one step.
    void replaceAllIsUndoneAtOnce()
    {
        UndoFrame f;
        const QStringList loaded = f.table();
        f.text = "Silver";
        f.field = "Color";
        f.replaceWith = "Argent";
        f.frame.ReplaceCmd();
        QStringList colors;
        for (int r = 0; r < f.model().rowCount(); ++r)
            colors << f.cell(r, 3);
        QVERIFY(colors.count("Argent") > 1);
        QVERIFY(!colors.contains("Silver"));
        f.frame.tbUndo->trigger();
        QCOMPARE(f.table(), loaded);
        QVERIFY(!f.canUndo());
        QVERIFY(!f.frame.Edited());
    }

    // Rows and columns deleted and a paste, undone one by one through the toolbar and the pop-up
    // menu, then redone.
    void structuralChangesComeBack()
    {
        UndoFrame f;
        QList<QStringList> states{f.table()};
        f.select(2, 0, 4, 0);
        f.frame.tbDeleteRows->trigger();
        states << f.table();
        f.select(0, 1, 0, 2);
        f.frame.tbDeleteColumns->trigger();
        states << f.table();
        QGuiApplication::clipboard()->setText("p\tq\r\nr\ts\r\n");
        f.select(f.model().rowCount() - 1, f.model().columnCount() - 1, f.model().rowCount() - 1, f.model().columnCount() - 1);
        f.key(Qt::Key_V, Qt::ControlModifier); // grows the table by a row and a column
        states << f.table();
        QCOMPARE(states.last().first().toInt(), states[2].first().toInt() + 1);
        QAction* menuUndo = nullptr;
        for (QAction* a : f.frame.Grid()->actions())
            if (a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Z))
                menuUndo = a;
        QVERIFY(menuUndo);
        for (int i = int(states.size()) - 2; i >= 0; --i) {
            (i % 2 ? menuUndo : f.frame.tbUndo)->trigger();
            QCOMPARE(f.table(), states[i]);
        }
        QVERIFY(!f.frame.Edited());
        for (int i = 1; i < int(states.size()); ++i) {
            f.frame.tbRedo->trigger();
            QCOMPARE(f.table(), states[i]);
        }
        QVERIFY(f.frame.Edited());
    }

    // A save moves the saved state: undoing past it marks the tab again.
    void aSaveMovesTheSavedState()
    {
        UndoFrame f;
        QTemporaryDir dir;
        const QString saved = dir.filePath("saved.qvx"); // a save that reopens nothing
        f.model().setData(f.model().index(0, 3), "First");
        QVERIFY(f.frame.SaveToFile(saved));
        QVERIFY(!f.frame.Edited());
        f.frame.Grid()->setFocus();
        f.key(Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(f.frame.Edited());
        f.key(Qt::Key_Y, Qt::ControlModifier);
        QVERIFY(!f.frame.Edited());
        QCOMPARE(f.cell(0, 3), QString("First"));
    }
};

QTEST_MAIN(UndoTests)
#include "UndoTests.moc"
