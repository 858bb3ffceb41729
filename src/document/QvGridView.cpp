#include "document/QvGridView.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>

#include "document/QvTableModel.h"

TQvGridView::TQvGridView(QWidget* parent) : QTableView(parent)
{
    QHeaderView* v = verticalHeader();
    v->setSectionResizeMode(QHeaderView::Fixed);
    v->setDefaultSectionSize(18);
    v->setMinimumSectionSize(18);
    v->setDefaultAlignment(Qt::AlignCenter);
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
    setWordWrap(false);
    setStyleSheet("QTableView { selection-background-color: rgb(182, 202, 234); selection-color: black; }");
    connect(h, &QHeaderView::sectionDoubleClicked, this, &TQvGridView::EditFieldName);
    connect(h, &QHeaderView::sectionMoved, this, &TQvGridView::SectionMoved);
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
    QTableView::keyPressEvent(event);
}

void TQvGridView::AdvanceRow()
{
    const QModelIndex cur = currentIndex();
    if (!model() || !cur.isValid())
        return;
    if (cur.row() == model()->rowCount() - 1)
        emit appendRowRequested();
    const QModelIndex next = model()->index(cur.row() + 1, cur.column());
    if (next.isValid())
        setCurrentIndex(next);
}

void TQvGridView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTableView::closeEditor(editor, hint);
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
