#pragma once
// A table view of rows of one height that keeps nothing per row. Qt's table view sizes its row
// header with eight bytes a row before it paints (80 MB of fresh memory for ten million rows,
// 800 MB for a hundred million); here rows are placed by arithmetic and the row numbers are
// drawn for the rows on screen only. Columns keep Qt's header (moving, resizing, hiding).
#include <QAbstractItemView>
#include <vector>

class QHeaderView;
class TGridRowHeader;
class TGridCorner;

class TUniformGridView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit TUniformGridView(QWidget* parent = nullptr);
    void setModel(QAbstractItemModel* model) override;
    void setSelectionModel(QItemSelectionModel* selectionModel) override;

    QHeaderView* horizontalHeader() const { return FHeader; }
    // The row numbers down the side: the model's vertical header texts.
    QWidget* RowHeader() const;
    int RowHeight() const { return FRowHeight; }
    void SetRowHeight(int pixels);

    // -1 where no row or column is.
    int rowAt(int y) const;
    int columnAt(int x) const;
    int rowViewportPosition(int row) const;
    int columnViewportPosition(int column) const;
    int columnWidth(int column) const;
    void setColumnWidth(int column, int width);
    bool isColumnHidden(int column) const;
    void setColumnHidden(int column, bool hide);
    void resizeColumnToContents(int column);
    void resizeColumnsToContents();

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void reset() override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void paintEvent(QPaintEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    int sizeHintForRow(int row) const override;
    // Measured on the rows on screen, as a table view does (never on every row of the model).
    int sizeHintForColumn(int column) const override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    // The row header is as wide as this text in bold.
    virtual QString WidestRowLabel() const;

private:
    friend class TGridRowHeader;
    int Rows() const;
    // The pixel of all rows stacked that is at the viewport's top.
    qint64 TopPixel() const;
    int TopRow() const;
    // Rows that fit whole in the viewport (at least one).
    int FullRows() const;
    // The row under a viewport y, which may lie above or below the viewport; clamped to the rows.
    int RowOfY(int y) const;
    // The visible column whose visual index is nearest to `visual` going by `step`; -1: none.
    int VisibleVisual(int visual, int step) const;
    // A press on the row numbers or on a field name selects whole rows or columns.
    void PressRow(int row, Qt::KeyboardModifiers modifiers);
    void DragToRow(int row);
    void PressColumn(int column);
    void DragToColumn(int column);
    void SelectBlock(int row1, int column1, int row2, int column2, QItemSelectionModel::SelectionFlags command);
    void FollowRows();

    QHeaderView* FHeader;
    TGridRowHeader* FRowHeader;
    TGridCorner* FCorner;
    int FRowHeight = 18;
    int FRowAnchor = -1;
    int FColumnAnchor = -1;
    bool FInGeometry = false;
    std::vector<QMetaObject::Connection> FModelConnections;
};
