// The grid of uniform rows against real widgets (QT_QPA_PLATFORM=offscreen): where rows land at
// the scale of a hundred million, the keys, and selecting by the row numbers, the field names and
// a drag.
#include <QApplication>
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QScrollBar>
#include <QtTest>

#include "guishared/UniformGridView.h"

namespace {
// Rows that cost nothing: cells are named after their place.
class TPlaceModel : public QAbstractTableModel {
public:
    explicit TPlaceModel(int rows, int columns = 4) : FRows(rows), FColumns(columns) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : FRows; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : FColumns; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return QString("%1:%2").arg(index.row()).arg(index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return orientation == Qt::Vertical ? QString::number(section + 1) : QString("F%1").arg(section + 1);
    }
    Qt::ItemFlags flags(const QModelIndex&) const override { return Qt::ItemIsSelectable | Qt::ItemIsEnabled; }
    void DropLastRows(int count)
    {
        beginRemoveRows({}, FRows - count, FRows - 1);
        FRows -= count;
        endRemoveRows();
    }

private:
    int FRows;
    int FColumns;
};

struct Grid {
    TPlaceModel model;
    TUniformGridView view;
    explicit Grid(int rows, int columns = 4) : model(rows, columns)
    {
        view.setModel(&model);
        view.SetRowHeight(18);
        view.resize(420, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setFocus();
    }
    int viewportHeight() const { return view.viewport()->height(); }
    // The block the selection covers, as "top,left-bottom,right" per range.
    QString selection() const
    {
        QStringList out;
        for (const QItemSelectionRange& r : view.selectionModel()->selection())
            out << QString("%1,%2-%3,%4").arg(r.top()).arg(r.left()).arg(r.bottom()).arg(r.right());
        return out.join(" ");
    }
};
} // namespace

class UniformGridViewTests : public QObject {
    Q_OBJECT
private slots:
    // Rows are placed by arithmetic: the first, a middle and the last of a hundred million rows
    // land where they are asked for, and a point in a cell finds that cell again.
    void PlacesRowsOfAHundredMillion()
    {
        const int rows = 100000000;
        Grid g(rows);
        const struct {
            int row;
            QAbstractItemView::ScrollHint hint;
        } cases[] = {{0, QAbstractItemView::PositionAtTop},
                     {rows / 2, QAbstractItemView::PositionAtCenter},
                     {rows / 2 + 7, QAbstractItemView::EnsureVisible},
                     {rows - 1, QAbstractItemView::EnsureVisible},
                     {12345, QAbstractItemView::PositionAtBottom}};
        for (const auto& c : cases) {
            const QModelIndex i = g.model.index(c.row, 2);
            g.view.scrollTo(i, c.hint);
            const QRect r = g.view.visualRect(i);
            QVERIFY2(r.top() >= 0 && r.bottom() < g.viewportHeight(), qPrintable(QString::number(c.row)));
            QCOMPARE(g.view.indexAt(r.center()), i);
            QCOMPARE(g.view.rowAt(r.center().y()), c.row);
        }
        // Shift-click from the first row to the last: the selection spans all of them (it is
        // built from the rows' viewport positions, 1.8 G pixels apart).
        g.view.scrollTo(g.model.index(0, 1), QAbstractItemView::PositionAtTop);
        QTest::mouseClick(g.view.viewport(), Qt::LeftButton, Qt::NoModifier, g.view.visualRect(g.model.index(0, 1)).center());
        g.view.scrollTo(g.model.index(rows - 1, 1));
        QTest::mouseClick(g.view.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          g.view.visualRect(g.model.index(rows - 1, 1)).center());
        QCOMPARE(g.selection(), QString("0,1-%1,1").arg(rows - 1));
        // At the bar's end the last row sits on the bottom edge, as in a table view.
        g.view.verticalScrollBar()->setValue(g.view.verticalScrollBar()->maximum());
        QCOMPARE(g.view.rowAt(g.viewportHeight() - 1), rows - 1);
        QCOMPARE(g.view.visualRect(g.model.index(rows - 1, 0)).bottom(), g.viewportHeight() - 2); // a grid line below
        QCOMPARE(g.view.rowAt(-1), -1);
    }

    // Keys move the current cell as in a table view; a hidden column is stepped over.
    void KeysMoveTheCurrentCell()
    {
        Grid g(1000);
        g.view.setColumnHidden(2, true);
        const int page = g.viewportHeight() / 18;
        const struct {
            int row, column;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int toRow, toColumn;
        } cases[] = {
            {5, 0, Qt::Key_Down, Qt::NoModifier, 6, 0},
            {0, 0, Qt::Key_Up, Qt::NoModifier, 0, 0},
            {999, 1, Qt::Key_Down, Qt::NoModifier, 999, 1},
            {5, 1, Qt::Key_Right, Qt::NoModifier, 5, 3}, // over the hidden column
            {5, 3, Qt::Key_Left, Qt::NoModifier, 5, 1},
            {5, 3, Qt::Key_Right, Qt::NoModifier, 5, 3},
            {10, 1, Qt::Key_PageDown, Qt::NoModifier, 10 + page, 1},
            {995, 1, Qt::Key_PageDown, Qt::NoModifier, 999, 1},
            {10, 1, Qt::Key_PageUp, Qt::NoModifier, 0, 1},
            {10, 1, Qt::Key_End, Qt::NoModifier, 10, 3},
            {10, 3, Qt::Key_Home, Qt::NoModifier, 10, 0},
            {10, 1, Qt::Key_End, Qt::ControlModifier, 999, 3},
            {10, 1, Qt::Key_Home, Qt::ControlModifier, 0, 0},
            {10, 3, Qt::Key_Tab, Qt::NoModifier, 11, 0},
            {10, 0, Qt::Key_Backtab, Qt::ShiftModifier, 9, 3},
        };
        for (const auto& c : cases) {
            g.view.setCurrentIndex(g.model.index(c.row, c.column));
            QTest::keyClick(&g.view, c.key, c.modifiers);
            const QString what = QString("row %1 column %2 key %3").arg(c.row).arg(c.column).arg(c.key, 0, 16);
            QVERIFY2(g.view.currentIndex() == g.model.index(c.toRow, c.toColumn),
                     qPrintable(what + QString(": at %1,%2").arg(g.view.currentIndex().row()).arg(g.view.currentIndex().column())));
            const QRect r = g.view.visualRect(g.view.currentIndex()); // the view follows the cell
            QVERIFY2(r.top() >= 0 && r.bottom() < g.viewportHeight(), qPrintable(what));
        }
    }

    // Presses on the row numbers, the field names, the corner and a drag over cells select
    // whole rows, whole columns, everything and a block; Shift extends from the last press.
    void SelectsByHeadersAndDrags()
    {
        Grid g(100000);
        QWidget* rowHeader = g.view.RowHeader();
        QHeaderView* header = g.view.horizontalHeader();
        auto rowY = [&](int row) { return g.view.rowViewportPosition(row) + 9; };
        const QPoint mid(rowHeader->width() / 2, 0);

        QTest::mouseClick(rowHeader, Qt::LeftButton, Qt::NoModifier, QPoint(mid.x(), rowY(3)));
        QCOMPARE(g.selection(), QString("3,0-3,3"));
        QCOMPARE(g.view.currentIndex().row(), 3);
        QTest::mouseClick(rowHeader, Qt::LeftButton, Qt::ShiftModifier, QPoint(mid.x(), rowY(6)));
        QCOMPARE(g.selection(), QString("3,0-6,3"));
        QTest::mouseClick(rowHeader, Qt::LeftButton, Qt::ControlModifier, QPoint(mid.x(), rowY(5)));
        QCOMPARE(g.view.selectionModel()->isSelected(g.model.index(5, 0)), false);
        QCOMPARE(g.view.selectionModel()->isSelected(g.model.index(4, 0)), true);

        // A drag down the row numbers.
        QTest::mousePress(rowHeader, Qt::LeftButton, Qt::NoModifier, QPoint(mid.x(), rowY(1)));
        QMouseEvent move(QEvent::MouseMove, QPointF(mid.x(), rowY(8)), rowHeader->mapToGlobal(QPointF(mid.x(), rowY(8))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(rowHeader, &move);
        QTest::mouseRelease(rowHeader, Qt::LeftButton, Qt::NoModifier, QPoint(mid.x(), rowY(8)));
        QCOMPARE(g.selection(), QString("1,0-8,3"));

        // A field name: its whole column, all 100,000 rows.
        const QPoint field(header->sectionViewportPosition(2) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, field);
        QCOMPARE(g.selection(), QString("0,2-99999,2"));

        // A drag over cells: the block between press and release.
        auto cell = [&](int row, int column) { return g.view.visualRect(g.model.index(row, column)).center(); };
        QTest::mousePress(g.view.viewport(), Qt::LeftButton, Qt::NoModifier, cell(2, 1));
        QMouseEvent drag(QEvent::MouseMove, QPointF(cell(4, 3)), g.view.viewport()->mapToGlobal(QPointF(cell(4, 3))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(g.view.viewport(), &drag);
        QTest::mouseRelease(g.view.viewport(), Qt::LeftButton, Qt::NoModifier, cell(4, 3));
        QCOMPARE(g.selection(), QString("2,1-4,3"));

        // The corner: every cell.
        auto* corner = g.view.findChild<QWidget*>("gridCorner");
        QVERIFY(corner);
        QTest::mouseClick(corner, Qt::LeftButton);
        QCOMPARE(g.selection(), QString("0,0-99999,3"));
    }

    // The field names sit right above the first row, the corner beside them, whatever height
    // the header is given; a drag over field names that do not move selects the columns passed.
    void HeaderMeetsTheRows()
    {
        Grid g(50);
        QHeaderView* header = g.view.horizontalHeader();
        const int natural = header->sizeHint().height();
        for (const int height : {0, natural - 4, natural + 10}) { // as it likes, lower, higher
            if (height > 0)
                header->setFixedHeight(height);
            g.view.resize(421, 300 + height); // lays the view out again
            QTRY_COMPARE(header->geometry().bottom() + 1, g.view.viewport()->geometry().top());
            auto* corner = g.view.findChild<QWidget*>("gridCorner");
            QVERIFY(corner);
            QCOMPARE(corner->height(), header->height());
        }
        const int y = header->height() / 2;
        QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(header->sectionViewportPosition(1) + 4, y));
        const QPoint over(header->sectionViewportPosition(3) + 4, y);
        QMouseEvent move(QEvent::MouseMove, QPointF(over), header->viewport()->mapToGlobal(QPointF(over)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &move);
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, over);
        QCOMPARE(g.selection(), QString("0,1-49,3"));
    }

    // Rows removed at the end while the view shows the end: the bar's range shrinks with them
    // and the last row is still on the bottom edge.
    void FollowsRowsRemoved()
    {
        Grid g(5000);
        g.view.verticalScrollBar()->setValue(g.view.verticalScrollBar()->maximum());
        g.model.DropLastRows(1000);
        const int full = g.viewportHeight() / 18;
        QCOMPARE(g.view.verticalScrollBar()->maximum(), 4000 - full);
        g.view.verticalScrollBar()->setValue(g.view.verticalScrollBar()->maximum());
        QCOMPARE(g.view.rowAt(g.viewportHeight() - 1), 3999);
        // A Shift-press on a row number after the rows its anchor was on went away starts afresh.
        QWidget* rowHeader = g.view.RowHeader();
        QTest::mouseClick(rowHeader, Qt::LeftButton, Qt::NoModifier, QPoint(5, g.view.rowViewportPosition(3999) + 9));
        g.model.DropLastRows(100);
        QTest::mouseClick(rowHeader, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, g.view.rowViewportPosition(3890) + 9));
        QCOMPARE(g.selection(), QString("3890,0-3890,3"));
        // The row numbers are as wide as the widest, whatever rows are on screen.
        QVERIFY(g.view.RowHeader()->width() > g.view.fontMetrics().horizontalAdvance("3900"));
    }
};

QTEST_MAIN(UniformGridViewTests)
#include "UniformGridViewTests.moc"
