/*
 * Lays widgets out in rows, starting a new row when the next one no longer fits. Arrange does the
 * work for both setGeometry, which moves the widgets, and heightForWidth, which only measures, so
 * the two cannot disagree.
 */
#include "tools/FlowLayoutUn.h"

#include <QWidget>

TFlowLayout::TFlowLayout(QWidget* parent, int spacing) : QLayout(parent), FSpacing(spacing) {}

TFlowLayout::~TFlowLayout()
{
    // The layout owns its items; QLayout leaves deleting them to the derived class.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void TFlowLayout::addItem(QLayoutItem* item) { FItems.append(item); }

QLayoutItem* TFlowLayout::takeAt(int index)
{
    return index >= 0 && index < FItems.size() ? FItems.takeAt(index) : nullptr;
}

QSize TFlowLayout::minimumSize() const
{
    // As wide as the widest item; the height follows the width actually given.
    QSize size;
    for (const QLayoutItem* item : FItems)
        size = size.expandedTo(item->sizeHint());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void TFlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    Arrange(rect, true);
}

int TFlowLayout::Arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x(), y = area.y(), rowHeight = 0;
    for (QLayoutItem* item : FItems) {
        const QSize hint = item->sizeHint();
        // The first item of a row never wraps, however wide. With width 200, spacing 6 and two
        // items of 100, the second would end at 106 + 100 = 206 and wraps. QRect::right() is one
        // less than the true edge, hence + 1.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + FSpacing;
            rowHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + FSpacing;
        rowHeight = std::max(rowHeight, hint.height());
    }
    return y + rowHeight - rect.y() + contentsMargins().bottom();
}
