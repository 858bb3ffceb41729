#include "guishared/UniformGridView.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <algorithm>
#include <climits>
#include <vector>

namespace {
// Viewport positions are exact as far as an int goes (a page of 100 M rows of 18 pixels is
// 1.8 G pixels): the base view builds Shift and drag selections from them. Only rows past that
// are clamped, with room left for a rectangle's height.
int ClampedInt(qint64 v)
{
    constexpr qint64 Reach = qint64(INT_MAX) - (qint64(1) << 24);
    return int(std::clamp<qint64>(v, -Reach, Reach));
}

void DrawHeaderSection(QWidget* w, QPainter& p, const QRect& rect, const QString& text, QStyle::State extra)
{
    QStyleOptionHeader opt;
    opt.initFrom(w);
    opt.state |= extra;
    if (w->window()->isActiveWindow())
        opt.state |= QStyle::State_Active;
    opt.rect = rect;
    opt.orientation = Qt::Vertical;
    opt.position = QStyleOptionHeader::Middle;
    opt.text = text;
    opt.textAlignment = Qt::AlignCenter;
    w->style()->drawControl(QStyle::CE_Header, &opt, &p, w);
}
} // namespace

// The row numbers: a section drawn for each row on screen; presses and drags select rows.
class TGridRowHeader : public QWidget {
public:
    explicit TGridRowHeader(TUniformGridView* view) : QWidget(view), FView(view) { setObjectName("rowHeader"); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QAbstractItemModel* m = FView->model();
        if (!m)
            return;
        QPainter p(this);
        const int h = FView->RowHeight();
        const int first = FView->RowOfY(std::max(0, event->rect().top()));
        const int last = FView->Rows() > 0 ? FView->RowOfY(event->rect().bottom()) : -1;
        QItemSelectionModel* sel = FView->selectionModel();
        const QFont plain = font();
        QFont bold = plain;
        bold.setBold(true);
        for (int row = first; row <= last; ++row) {
            // As a table view's header: the number of a row with a selected cell is bold.
            const bool on = sel && sel->rowIntersectsSelection(row, FView->rootIndex());
            p.setFont(on ? bold : plain);
            DrawHeaderSection(this, p, QRect(0, FView->rowViewportPosition(row), width(), h),
                              m->headerData(row, Qt::Vertical, Qt::DisplayRole).toString(),
                              on ? QStyle::State_On : QStyle::State_None);
        }
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        const int row = FView->rowAt(int(e->position().y()));
        if (row < 0)
            return;
        FDragging = true;
        FView->PressRow(row, e->modifiers());
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (FDragging && (e->buttons() & Qt::LeftButton))
            FView->DragToRow(FView->RowOfY(int(e->position().y())));
    }
    void mouseReleaseEvent(QMouseEvent*) override { FDragging = false; }
    void wheelEvent(QWheelEvent* e) override { QCoreApplication::sendEvent(FView->verticalScrollBar(), e); }

private:
    TUniformGridView* FView;
    bool FDragging = false;
};

// The corner above the row numbers: selects every cell, as a table view's does.
class TGridCorner : public QWidget {
public:
    explicit TGridCorner(TUniformGridView* view) : QWidget(view), FView(view) { setObjectName("gridCorner"); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        DrawHeaderSection(this, p, rect(), QString(), QStyle::State_None);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            FView->selectAll();
    }
    void mouseReleaseEvent(QMouseEvent*) override {}

private:
    TUniformGridView* FView;
};

TUniformGridView::TUniformGridView(QWidget* parent)
    : QAbstractItemView(parent), FHeader(new QHeaderView(Qt::Horizontal, this)), FRowHeader(new TGridRowHeader(this)),
      FCorner(new TGridCorner(this))
{
    setTabKeyNavigation(true); // Tab goes from cell to cell, as in a table view
    FHeader->setSectionsClickable(true);
    FHeader->setHighlightSections(true);
    connect(FHeader, &QHeaderView::sectionResized, this, [this] {
        updateGeometries();
        viewport()->update();
    });
    connect(FHeader, &QHeaderView::sectionMoved, this, [this] { viewport()->update(); });
    connect(FHeader, &QHeaderView::sectionCountChanged, this, &TUniformGridView::FollowRows);
    connect(FHeader, &QHeaderView::sectionPressed, this, &TUniformGridView::PressColumn);
    connect(FHeader, &QHeaderView::sectionEntered, this, &TUniformGridView::DragToColumn); // columns that do not move
    connect(FHeader, &QHeaderView::sectionHandleDoubleClicked, this, &TUniformGridView::resizeColumnToContents);
    connect(FHeader, &QHeaderView::geometriesChanged, this, [this] { updateGeometries(); });
}

QWidget* TUniformGridView::RowHeader() const { return FRowHeader; }

void TUniformGridView::SetRowHeight(int pixels)
{
    FRowHeight = std::max(1, pixels);
    updateGeometries();
    viewport()->update();
}

void TUniformGridView::setModel(QAbstractItemModel* model)
{
    for (const QMetaObject::Connection& c : FModelConnections)
        disconnect(c);
    FModelConnections.clear();
    FHeader->setModel(model);
    QAbstractItemView::setModel(model);
    if (model) {
        // Removed rows and a new layout change the scroll range; the base view only repaints.
        FModelConnections.push_back(connect(model, &QAbstractItemModel::rowsRemoved, this, &TUniformGridView::FollowRows));
        FModelConnections.push_back(connect(model, &QAbstractItemModel::layoutChanged, this, &TUniformGridView::FollowRows));
    }
    FollowRows();
}

void TUniformGridView::setSelectionModel(QItemSelectionModel* selectionModel)
{
    FHeader->setSelectionModel(selectionModel);
    QAbstractItemView::setSelectionModel(selectionModel);
}

void TUniformGridView::reset()
{
    QAbstractItemView::reset();
    FRowAnchor = FColumnAnchor = -1;
    FollowRows();
}

void TUniformGridView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    FollowRows();
}

void TUniformGridView::FollowRows()
{
    if (FRowAnchor >= Rows())
        FRowAnchor = -1; // a Shift-press starts afresh
    if (FColumnAnchor >= FHeader->count())
        FColumnAnchor = -1;
    updateGeometries();
    viewport()->update();
    FRowHeader->update();
}

int TUniformGridView::Rows() const { return model() ? model()->rowCount(rootIndex()) : 0; }
qint64 TUniformGridView::TopPixel() const
{
    // At the bar's end the last row sits on the viewport's bottom edge, as in Qt's table view.
    const QScrollBar* v = verticalScrollBar();
    if (v->value() > 0 && v->value() == v->maximum())
        return std::max<qint64>(0, qint64(Rows()) * FRowHeight - viewport()->height());
    return qint64(v->value()) * FRowHeight;
}

int TUniformGridView::TopRow() const { return int(TopPixel() / FRowHeight); }
int TUniformGridView::FullRows() const { return std::max(1, viewport()->height() / FRowHeight); }

int TUniformGridView::rowAt(int y) const
{
    if (y < 0)
        return -1;
    const qint64 row = (TopPixel() + y) / FRowHeight;
    return row < Rows() ? int(row) : -1;
}

int TUniformGridView::RowOfY(int y) const
{
    const qint64 pixel = TopPixel() + y;
    const qint64 row = pixel >= 0 ? pixel / FRowHeight : -1;
    return int(std::clamp<qint64>(row, 0, std::max(0, Rows() - 1)));
}

int TUniformGridView::columnAt(int x) const { return FHeader->logicalIndexAt(x); }
int TUniformGridView::rowViewportPosition(int row) const { return ClampedInt(qint64(row) * FRowHeight - TopPixel()); }
int TUniformGridView::columnViewportPosition(int column) const { return FHeader->sectionViewportPosition(column); }
int TUniformGridView::columnWidth(int column) const { return FHeader->sectionSize(column); }
void TUniformGridView::setColumnWidth(int column, int width) { FHeader->resizeSection(column, width); }
bool TUniformGridView::isColumnHidden(int column) const { return FHeader->isSectionHidden(column); }
void TUniformGridView::setColumnHidden(int column, bool hide) { FHeader->setSectionHidden(column, hide); }

void TUniformGridView::resizeColumnToContents(int column)
{
    if (column >= 0 && column < FHeader->count())
        FHeader->resizeSection(column, std::max(sizeHintForColumn(column), FHeader->sectionSizeHint(column)));
}

void TUniformGridView::resizeColumnsToContents()
{
    for (int c = 0; c < FHeader->count(); ++c)
        resizeColumnToContents(c);
}

int TUniformGridView::sizeHintForRow(int) const { return FRowHeight; }

int TUniformGridView::sizeHintForColumn(int column) const
{
    if (!model() || column < 0 || column >= FHeader->count())
        return -1;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    int widest = 0;
    const int last = std::min(Rows() - 1, TopRow() + FullRows());
    for (int row = TopRow(); row <= last; ++row) {
        const QModelIndex index = model()->index(row, column, rootIndex());
        widest = std::max(widest, itemDelegateForIndex(index)->sizeHint(option, index).width());
    }
    return widest + 1; // the grid line
}

QRect TUniformGridView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.parent() != rootIndex() || FHeader->isSectionHidden(index.column()))
        return {};
    return QRect(FHeader->sectionViewportPosition(index.column()), rowViewportPosition(index.row()),
                 FHeader->sectionSize(index.column()) - 1, FRowHeight - 1);
}

QModelIndex TUniformGridView::indexAt(const QPoint& point) const
{
    const int row = rowAt(point.y()), column = columnAt(point.x());
    if (!model() || row < 0 || column < 0)
        return {};
    return model()->index(row, column, rootIndex());
}

void TUniformGridView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || !model())
        return;
    const int full = FullRows();
    const int row = index.row();
    int top = verticalScrollBar()->value();
    switch (hint) {
    case EnsureVisible:
        if (rowViewportPosition(row) < 0)
            top = row;
        else if (rowViewportPosition(row) + FRowHeight > viewport()->height())
            top = row - full + 1;
        break;
    case PositionAtTop:
        top = row;
        break;
    case PositionAtBottom:
        top = row - full + 1;
        break;
    case PositionAtCenter:
        top = row - full / 2;
        break;
    }
    verticalScrollBar()->setValue(top); // the bar keeps it in range
    const int column = index.column();
    if (FHeader->isSectionHidden(column))
        return;
    const int x = FHeader->sectionPosition(column), w = FHeader->sectionSize(column), width = viewport()->width();
    int left = horizontalScrollBar()->value();
    if (x < left)
        left = x;
    else if (x + w > left + width)
        left = std::min(x, x + w - width);
    horizontalScrollBar()->setValue(left);
}

int TUniformGridView::VisibleVisual(int visual, int step) const
{
    for (; visual >= 0 && visual < FHeader->count(); visual += step)
        if (!FHeader->isSectionHidden(FHeader->logicalIndex(visual)))
            return visual;
    return -1;
}

QModelIndex TUniformGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const int rows = Rows();
    const int firstVisual = VisibleVisual(0, 1);
    if (!model() || rows <= 0 || firstVisual < 0)
        return {};
    const QModelIndex cur = currentIndex();
    if (!cur.isValid())
        return model()->index(0, FHeader->logicalIndex(firstVisual), rootIndex());
    int row = cur.row();
    int visual = FHeader->visualIndex(cur.column());
    const int lastVisual = VisibleVisual(FHeader->count() - 1, -1);
    const bool ctrl = modifiers & Qt::ControlModifier;
    switch (action) {
    case MoveUp:
        row = std::max(0, row - 1);
        break;
    case MoveDown:
        row = std::min(rows - 1, row + 1);
        break;
    case MovePageUp:
        row = std::max(0, row - FullRows());
        break;
    case MovePageDown:
        row = std::min(rows - 1, row + FullRows());
        break;
    case MoveLeft:
    case MovePrevious:
        if (const int v = VisibleVisual(visual - 1, -1); v >= 0)
            visual = v;
        else if (action == MovePrevious && row > 0) // Backtab goes on at the end of the row above
            --row, visual = lastVisual;
        break;
    case MoveRight:
    case MoveNext:
        if (const int v = VisibleVisual(visual + 1, 1); v >= 0)
            visual = v;
        else if (action == MoveNext && row < rows - 1)
            ++row, visual = firstVisual;
        break;
    case MoveHome:
        visual = firstVisual;
        if (ctrl)
            row = 0;
        break;
    case MoveEnd:
        visual = lastVisual;
        if (ctrl)
            row = rows - 1;
        break;
    }
    return model()->index(row, FHeader->logicalIndex(visual), rootIndex());
}

int TUniformGridView::horizontalOffset() const { return horizontalScrollBar()->value(); }
int TUniformGridView::verticalOffset() const { return ClampedInt(TopPixel()); }

bool TUniformGridView::isIndexHidden(const QModelIndex& index) const { return FHeader->isSectionHidden(index.column()); }

void TUniformGridView::SelectBlock(int row1, int column1, int row2, int column2, QItemSelectionModel::SelectionFlags command)
{
    if (!model() || !selectionModel() || Rows() <= 0 || FHeader->count() <= 0)
        return;
    const QModelIndex a = model()->index(std::min(row1, row2), std::min(column1, column2), rootIndex());
    const QModelIndex b = model()->index(std::max(row1, row2), std::max(column1, column2), rootIndex());
    selectionModel()->select(QItemSelection(a, b), command);
}

void TUniformGridView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    const QRect r = rect.normalized();
    const int count = FHeader->count();
    if (count <= 0 || Rows() <= 0)
        return;
    // A drag may reach past the viewport or the columns: its ends are the nearest cells.
    auto visualAt = [&](int x) {
        const int v = FHeader->visualIndexAt(x);
        return v >= 0 ? v : (x < 0 ? 0 : count - 1);
    };
    const int v1 = visualAt(r.left()), v2 = visualAt(r.right());
    int c1 = FHeader->logicalIndex(std::min(v1, v2)), c2 = FHeader->logicalIndex(std::max(v1, v2));
    SelectBlock(RowOfY(r.top()), c1, RowOfY(r.bottom()), c2, command);
}

QRegion TUniformGridView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const int top = TopRow(), bottom = RowOfY(viewport()->height() - 1);
    for (const QItemSelectionRange& range : selection) {
        if (range.parent() != rootIndex() || range.bottom() < top || range.top() > bottom)
            continue;
        const int y1 = rowViewportPosition(std::max(range.top(), top));
        const int y2 = rowViewportPosition(std::min(range.bottom(), bottom)) + FRowHeight;
        for (int c = range.left(); c <= range.right(); ++c)
            if (!FHeader->isSectionHidden(c))
                region += QRect(FHeader->sectionViewportPosition(c), y1, FHeader->sectionSize(c), y2 - y1);
    }
    return region;
}

void TUniformGridView::paintEvent(QPaintEvent* event)
{
    if (!model())
        return;
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int first = RowOfY(std::max(0, area.top()));
    const int last = Rows() > 0 ? RowOfY(area.bottom()) : -1;
    int v1 = FHeader->visualIndexAt(area.left()), v2 = FHeader->visualIndexAt(area.right());
    if (v1 < 0)
        v1 = 0;
    if (v2 < 0)
        v2 = FHeader->count() - 1;
    // The columns on screen, looked up once for every row and the grid lines.
    struct TShown {
        int column, x, width;
    };
    std::vector<TShown> shown;
    for (int v = v1; v <= v2; ++v)
        if (const int c = FHeader->logicalIndex(v); !FHeader->isSectionHidden(c))
            shown.push_back({c, FHeader->sectionViewportPosition(c), FHeader->sectionSize(c)});
    QItemSelectionModel* sel = selectionModel();
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    for (int row = first; row <= last; ++row) {
        const int y = rowViewportPosition(row);
        for (const TShown& col : shown) {
            const QModelIndex index = model()->index(row, col.column, rootIndex());
            QStyleOptionViewItem option = base;
            option.rect = QRect(col.x, y, col.width - 1, FRowHeight - 1);
            if (sel && sel->isSelected(index))
                option.state |= QStyle::State_Selected;
            if (!(model()->flags(index) & Qt::ItemIsEnabled)) {
                option.state &= ~QStyle::State_Enabled;
                option.palette.setCurrentColorGroup(QPalette::Disabled);
            }
            if (focus && index == current)
                option.state |= QStyle::State_HasFocus;
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &painter, this);
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
    }
    // The grid: a line below each row and right of each column, as far as the cells go.
    const QRgb gridColor = QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &base, this));
    painter.setPen(QPen(QColor::fromRgba(gridColor), 0, Qt::SolidLine));
    const int right = std::min(area.right(), FHeader->length() - FHeader->offset() - 1);
    const int bottom = std::min(area.bottom(), rowViewportPosition(last) + FRowHeight - 1);
    for (int row = first; row <= last; ++row) {
        const int y = rowViewportPosition(row) + FRowHeight - 1;
        painter.drawLine(area.left(), y, right, y);
    }
    for (const TShown& col : shown)
        if (last >= first)
            painter.drawLine(col.x + col.width - 1, std::max(0, area.top()), col.x + col.width - 1, bottom);
}

QString TUniformGridView::WidestRowLabel() const
{
    const int rows = Rows();
    return rows > 0 ? model()->headerData(rows - 1, Qt::Vertical, Qt::DisplayRole).toString() : QString();
}

void TUniformGridView::updateGeometries()
{
    if (FInGeometry)
        return;
    FInGeometry = true; // the margins below resize the viewport, which lays out again
    QFont bold = FRowHeader->font();
    bold.setBold(true);
    const int rowWidth = model() ? QFontMetrics(bold).horizontalAdvance(WidestRowLabel()) + 16 : 0;
    const int headerHeight = FHeader->isHidden() ? 0
                                                 : std::clamp(FHeader->sizeHint().height(), FHeader->minimumHeight(),
                                                              FHeader->maximumHeight());
    setViewportMargins(rowWidth, headerHeight, 0, 0);
    const QRect vg = viewport()->geometry();
    FHeader->setGeometry(vg.left(), vg.top() - headerHeight, vg.width(), headerHeight);
    FRowHeader->setGeometry(vg.left() - rowWidth, vg.top(), rowWidth, vg.height());
    FCorner->setGeometry(vg.left() - rowWidth, vg.top() - headerHeight, rowWidth, headerHeight);
    FRowHeader->setVisible(rowWidth > 0);
    FCorner->setVisible(rowWidth > 0 && headerHeight > 0);

    const int full = FullRows();
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, std::max(0, Rows() - full));
    v->setPageStep(full);
    v->setSingleStep(1);
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, std::max(0, FHeader->length() - vg.width()));
    h->setPageStep(vg.width());
    h->setSingleStep(20);
    FHeader->setOffset(h->value());
    FInGeometry = false;
    QAbstractItemView::updateGeometries();
}

void TUniformGridView::scrollContentsBy(int dx, int)
{
    if (dx)
        FHeader->setOffset(horizontalScrollBar()->value());
    viewport()->update();
    FRowHeader->update();
    updateEditorGeometries();
}

void TUniformGridView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QAbstractItemView::currentChanged(current, previous);
    FRowHeader->update();
}

void TUniformGridView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    FRowHeader->update();
}

void TUniformGridView::PressRow(int row, Qt::KeyboardModifiers modifiers)
{
    const int last = VisibleVisual(FHeader->count() - 1, -1);
    if (!model() || last < 0)
        return;
    const int columnCount = FHeader->count() - 1;
    if ((modifiers & Qt::ShiftModifier) && FRowAnchor >= 0)
        SelectBlock(FRowAnchor, 0, row, columnCount, QItemSelectionModel::ClearAndSelect);
    else {
        FRowAnchor = row;
        SelectBlock(row, 0, row, columnCount,
                    (modifiers & Qt::ControlModifier) ? QItemSelectionModel::Toggle : QItemSelectionModel::ClearAndSelect);
    }
    const QModelIndex cur = currentIndex();
    const int column = cur.isValid() ? cur.column() : FHeader->logicalIndex(VisibleVisual(0, 1));
    selectionModel()->setCurrentIndex(model()->index(row, column, rootIndex()), QItemSelectionModel::NoUpdate);
}

void TUniformGridView::DragToRow(int row)
{
    if (FRowAnchor < 0 || !model())
        return;
    SelectBlock(FRowAnchor, 0, row, FHeader->count() - 1, QItemSelectionModel::ClearAndSelect);
    const QModelIndex cur = currentIndex();
    if (cur.isValid())
        selectionModel()->setCurrentIndex(model()->index(row, cur.column(), rootIndex()), QItemSelectionModel::NoUpdate);
}

void TUniformGridView::DragToColumn(int column)
{
    if (!model() || FColumnAnchor < 0 || column < 0 || Rows() <= 0)
        return;
    SelectBlock(0, FColumnAnchor, Rows() - 1, column, QItemSelectionModel::ClearAndSelect);
    const QModelIndex cur = currentIndex();
    const int row = cur.isValid() ? cur.row() : std::max(0, rowAt(0));
    selectionModel()->setCurrentIndex(model()->index(row, column, rootIndex()), QItemSelectionModel::NoUpdate);
}

// Columns are taken from the anchor to the one pressed in model order: the grids over this view
// show their columns in that order (a moved column moves in the model).
void TUniformGridView::PressColumn(int column)
{
    if (!model() || column < 0 || Rows() <= 0)
        return;
    const Qt::KeyboardModifiers modifiers = QApplication::keyboardModifiers();
    if ((modifiers & Qt::ShiftModifier) && FColumnAnchor >= 0)
        SelectBlock(0, FColumnAnchor, Rows() - 1, column, QItemSelectionModel::ClearAndSelect);
    else {
        FColumnAnchor = column;
        SelectBlock(0, column, Rows() - 1, column,
                    (modifiers & Qt::ControlModifier) ? QItemSelectionModel::Toggle : QItemSelectionModel::ClearAndSelect);
    }
    const QModelIndex cur = currentIndex();
    const int row = cur.isValid() ? cur.row() : std::max(0, rowAt(0));
    selectionModel()->setCurrentIndex(model()->index(row, column, rootIndex()), QItemSelectionModel::NoUpdate);
}
