/*
 * Draws a small pill whose mark is fixed at construction from the number of days. An empty mark
 * means no badge: the widget is pinned to zero size, gets no tooltip and paints nothing. Scale and
 * language changes go through refresh, which renews the font and the translated tooltip.
 */
#include "ui/kit/auto_delete_badge.h"

#include "core/lang.h"
#include "ui/kit/auto_delete_texts.h"

#include <QPainter>

#include <cmath>

namespace mv {

AutoDeleteBadge::AutoDeleteBadge(int days, bool large, QWidget *parent)
    : MvView(parent), m_days(days), m_large(large), m_mark(autoDeleteMark(days))
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_text.setText(m_mark);
    m_text.setMaxLines(1);
    m_text.setLineHeight(1.0);
    refresh();
    if (m_mark.isEmpty())
        setFixedSize(0, 0);
}

double AutoDeleteBadge::markSize() const { return m_mark.size() < 3 ? 10 : 8; }

void AutoDeleteBadge::refresh()
{
    m_text.setFont(uiFont(markSize(), 700));
    if (!m_mark.isEmpty())
        setToolTip(L("%s后自动清理", autoDeletePhrase(m_days)));
}

void AutoDeleteBadge::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang))
        refresh();
}

QSize AutoDeleteBadge::sizeHint() const
{
    if (m_mark.isEmpty())
        return QSize(0, 0);
    const double h = dp(m_large ? 22 : 20);
    const double pad = dp(m_mark.size() < 3 ? 2 : 4);
    // Never narrower than tall, so a short mark gives a circle: at scale 1 a large badge with a 12
    // px mark gives max(22, 12 + 4) = 22.
    const double w = std::max(h, m_text.naturalWidth() + 2 * pad);
    return QSize(int(std::ceil(w)), int(std::lround(h)));
}

void AutoDeleteBadge::paintEvent(QPaintEvent *)
{
    if (m_mark.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x0F1623);
    const double b = dp(1.2);
    // A pen straddles its path, so half its width is taken off each side to keep the outline
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(b / 2, b / 2, -b / 2, -b / 2);
    p.setPen(QPen(ink, b));
    p.setBrush(Qt::white);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    // Centre the mark's ink.
    QFont f = m_text.font();
    p.setFont(f);
    p.setPen(ink);
    const QFontMetricsF fm(f);
    const QRectF tight = fm.tightBoundingRect(m_mark);
    const double x = (width() - fm.horizontalAdvance(m_mark)) / 2.0;
    // The tight rectangle is relative to the baseline, so subtracting its centre puts the middle
    // of the glyphs, not of the line box, at half height.
    const double y = height() / 2.0 - tight.center().y();
    p.drawText(QPointF(x, y), m_mark);
}

} // namespace mv
