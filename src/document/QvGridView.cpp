#include "document/QvGridView.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>

#include "document/QvTableModel.h"

TQvGridView::TQvGridView(QWidget* parent) : TUniformGridView(parent)
{
    SetRowHeight(18);
    QHeaderView* h = horizontalHeader();
    h->setSectionsMovable(true);
    h->setFixedHeight(20);
    h->setHighlightSections(true);
    QFont bold = h->font();
    bold.setBold(true);
    h->setFont(bold);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setStyleSheet("QAbstractItemView { selection-background-color: rgb(182, 202, 234); selection-color: black; }");
    connect(h, &QHeaderView::sectionDoubleClicked, this, &TQvGridView::EditFieldName);
    connect(h, &QHeaderView::sectionMoved, this, &TQvGridView::SectionMoved);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TQvGridView::FollowScrollBar, Qt::QueuedConnection);
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this,
            [this] { FollowScrollBar(verticalScrollBar()->value()); }, Qt::QueuedConnection);
}

void TQvGridView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex cur = currentIndex();
    // An empty table gets its first row the way a full one gets its next.
    const bool down = event->key() == Qt::Key_Down || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (down && event->modifiers() == Qt::NoModifier && model() && model()->rowCount() == 0 &&
        model()->columnCount() > 0) {
        emit appendRowRequested();
        const QModelIndex first = model()->index(0, cur.isValid() ? cur.column() : 0);
        if (first.isValid())
            setCurrentIndex(first);
        return;
    }
    if (down && event->modifiers() == Qt::NoModifier && model() && cur.isValid() &&
        (event->key() == Qt::Key_Down || state() != EditingState)) {
        // Enter advances like arrow down, and both append a row on the last one.
        AdvanceRow();
        return;
    }
    if (state() != EditingState)
        TurnPage(event);
    TUniformGridView::keyPressEvent(event);
}

void TQvGridView::selectAll()
{
    TUniformGridView::selectAll();
    FWholeView = true;
}

void TQvGridView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    FWholeView = false;
    TUniformGridView::selectionChanged(selected, deselected);
}

QString TQvGridView::WidestRowLabel() const
{
    auto* m = qobject_cast<TQvTableModel*>(model());
    return m ? m->WidestRowLabel() : TUniformGridView::WidestRowLabel();
}

void TQvGridView::TurnPage(const QKeyEvent* event)
{
    auto* m = qobject_cast<TQvTableModel*>(model());
    const QModelIndex cur = currentIndex();
    if (!m || !m->Paged() || !cur.isValid())
        return;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int64_t viewRow = m->ViewRow(cur.row());
    const int64_t page = m->PageStart();
    QModelIndex to;
    if (ctrl && event->key() == Qt::Key_End)
        to = m->ViewIndex(m->ViewRows() - 1, cur.column());
    else if (ctrl && event->key() == Qt::Key_Home)
        to = m->ViewIndex(0, cur.column());
    else if (event->key() == Qt::Key_Up || event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        // Near the page's edge, with rows beyond it: the page moves, and the keys go on past it.
        const int reach = std::max(1, viewport()->height() / std::max(1, RowHeight())) + 1;
        const bool up = event->key() != Qt::Key_PageDown;
        if (up ? cur.row() < reach && m->PageStart() > 0 : cur.row() >= m->rowCount() - reach && viewRow + reach < m->ViewRows())
            to = m->CenterPageOn(viewRow, cur.column());
    }
    // Within the page the keys do as they always do (selections with Shift included).
    if (to.isValid() && m->PageStart() != page) {
        setCurrentIndex(to);
        scrollTo(to, QAbstractItemView::PositionAtCenter);
    }
}

void TQvGridView::AdvanceRow()
{
    const QModelIndex cur = currentIndex();
    if (!model() || !cur.isValid())
        return;
    auto* m = qobject_cast<TQvTableModel*>(model());
    if (m) {
        // The next row of the view may lie on the next page. Turning a page resets the model,
        // which drops an open editor: its value is written first.
        if (m->Paged() && state() == EditingState)
            if (QWidget* editor = indexWidget(cur)) {
                commitData(editor);
                TUniformGridView::closeEditor(editor, QAbstractItemDelegate::NoHint);
            }
        const int64_t viewRow = m->ViewRow(cur.row());
        if (viewRow == m->ViewRows() - 1)
            emit appendRowRequested();
        const QModelIndex next = m->ViewIndex(viewRow + 1, cur.column());
        if (next.isValid())
            setCurrentIndex(next);
        return;
    }
    if (cur.row() == model()->rowCount() - 1)
        emit appendRowRequested();
    const QModelIndex next = model()->index(cur.row() + 1, cur.column());
    if (next.isValid())
        setCurrentIndex(next);
}

void TQvGridView::FollowScrollBar(int value)
{
    // At either end of a page's scroll range, with rows beyond it: the page moves under the rows
    // shown, so that the wheel and the scroll bar go on past it.
    auto* m = qobject_cast<TQvTableModel*>(model());
    QScrollBar* bar = verticalScrollBar();
    if (!m || !m->Paged() || state() == EditingState || bar->isSliderDown())
        return; // a held thumb turns the page once it is let go
    value = bar->value(); // queued: the bar may have moved on since
    const bool atEnd = value == bar->maximum() && m->PageStart() + m->rowCount() < m->ViewRows();
    const bool atStart = value == bar->minimum() && m->PageStart() > 0;
    if (!atEnd && !atStart)
        return;
    const int top = rowAt(0);
    const int64_t topView = m->ViewRow(std::max(0, top));
    const QModelIndex cur = currentIndex();
    const int64_t curView = cur.isValid() ? m->ViewRow(cur.row()) : -1;
    const int column = std::max(0, cur.isValid() ? cur.column() : columnAt(0));
    m->CenterPageOn(topView, column);
    bar->setValue(int(topView - m->PageStart()));
    if (curView >= m->PageStart() && curView < m->PageStart() + m->rowCount()) {
        setAutoScroll(false); // the rows shown stay, wherever the current cell is
        selectionModel()->setCurrentIndex(m->index(int(curView - m->PageStart()), column), QItemSelectionModel::NoUpdate);
        setAutoScroll(true);
    }
}

void TQvGridView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    TUniformGridView::closeEditor(editor, hint);
    if (hint != QAbstractItemDelegate::SubmitModelCache || !model())
        return;
    AdvanceRow(); // on the last row the value typed next goes into a new row, not over this one
}

void TQvGridView::SectionMoved(int /*logical*/, int oldVisual, int newVisual)
{
    // The model follows the new order itself: put the header back in its natural order.
    QHeaderView* h = horizontalHeader();
    h->blockSignals(true);
    h->moveSection(newVisual, oldVisual);
    h->blockSignals(false);
    emit columnMoved(oldVisual, newVisual);
}

void TQvGridView::EditFieldName(int column)
{
    if (!model() || column < 0 || column >= model()->columnCount())
        return;
    if (!FHeaderEditor) {
        FHeaderEditor = new QLineEdit(horizontalHeader()->viewport());
        FHeaderEditor->setObjectName("headerEditor");
        connect(FHeaderEditor, &QLineEdit::editingFinished, this, &TQvGridView::FinishHeaderEdit);
    }
    QHeaderView* h = horizontalHeader();
    FHeaderEditColumn = column;
    FHeaderEditor->setGeometry(h->sectionViewportPosition(column), 0, h->sectionSize(column), h->height());
    FHeaderEditor->setText(model()->headerData(column, Qt::Horizontal, Qt::EditRole).toString());
    FHeaderEditor->selectAll();
    FHeaderEditor->show();
    FHeaderEditor->setFocus();
}

void TQvGridView::FinishHeaderEdit()
{
    if (!FHeaderEditor || !FHeaderEditor->isVisible() || FHeaderEditColumn < 0)
        return;
    const int column = FHeaderEditColumn;
    FHeaderEditColumn = -1;
    FHeaderEditor->hide();
    emit fieldRenamed(column, FHeaderEditor->text());
    setFocus();
}

void TNullDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!FShown() || !index.data(TQvTableModel::NullRole).toBool()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem o(option);
    initStyleOption(&o, index);
    o.text = "NULL";
    o.font.setItalic(true);
    if (!(o.state & QStyle::State_Selected))
        o.palette.setColor(QPalette::Text, QColor(160, 160, 160));
    const QWidget* w = option.widget;
    (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &o, painter, w);
}
