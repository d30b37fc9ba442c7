/*
 * Lays items out in rows that wrap at the available width. Measuring and placing share arrange, so
 * the height promised by heightForWidth matches what setGeometry then does with the same width.
 */
#include "ui/kit/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace mv {

FlowLayout::FlowLayout(QWidget *parent, int hSpacing, int vSpacing) :
    QLayout(parent), m_hSpacing(hSpacing), m_vSpacing(vSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

void FlowLayout::setSpacings(int hSpacing, int vSpacing)
{
    m_hSpacing = hSpacing;
    m_vSpacing = vSpacing;
    invalidate();
}

FlowLayout::~FlowLayout()
{
    // Deletes the layout items; the widgets they refer to belong to their parent widget.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // Qt walks a layout until it gets null, so an index past the end must answer null.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    // Ownership of the item passes to the caller.
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // As narrow as the widest single item: everything else wraps.
    QSize size;
    for (const QLayoutItem *item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // Everything on one row; the height for a narrower width comes from heightForWidth.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        // The gap is added from the second visible item on: widths 30, 40 and 50 with a gap of 8
        // give 136.
        width += s.width() + (shown++ > 0 ? m_hSpacing : 0);
        height = std::max(height, s.height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    bool rowEmpty = true;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        // An item wider than the area is cut to its width, so it can't run past the edge.
        const QSize s = item->sizeHint().boundedTo(QSize(std::max(1, area.width()), QWIDGETSIZE_MAX));
        // An item wraps only if the row already holds one, so no row stays blank. With width 100,
        // gap 8 and items 40, 40 and 30, the third would end at 126 and starts a new row.
        if (!rowEmpty && x + s.width() > area.x() + area.width()) {
            x = area.x();
            y += rowHeight + m_vSpacing;
            rowHeight = 0;
            rowEmpty = true;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), s));
        x += s.width() + m_hSpacing;
        rowHeight = std::max(rowHeight, s.height());
        rowEmpty = false;
    }
    // y started below the top margin, so the result includes both margins.
    return y + rowHeight - rect.y() + m.bottom();
}

} // namespace mv
