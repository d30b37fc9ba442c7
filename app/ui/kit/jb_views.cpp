/*
 * Draws an eye icon with a count beside it, as a fixed-size widget that lets the mouse through.
 * sizeHint() and paintEvent() each spell out the same offsets, so a change to one has to be made
 * in the other. The colour is kept as given and does not follow the theme.
 */
#include "ui/kit/jb_views.h"

#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_text.h"

#include <QPainter>

#include <cmath>

namespace mv {

JbViews::JbViews(const QString &count, const QColor &colour, QWidget *parent) : MvView(parent), m_colour(colour)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_count.setText(count);
    m_count.setMaxLines(1);
    m_count.setLineHeight(kJbNaturalLine);
    m_count.setFont(uiFont(11));
}

void JbViews::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang))
        m_count.setFont(uiFont(11));
}

QSize JbViews::sizeHint() const
{
    // Icon 13, gap 2, the count, then 6 of room at the end; paintEvent starts the count at 15, the
    // first two together.
    const double w = dp(13) + dp(2) + m_count.naturalWidth() + dp(6);
    const double h = std::max(dp(13), m_count.lineBox());
    return QSize(int(std::ceil(w)), int(std::ceil(h - 0.01)));
}

void JbViews::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double h = height();
    paintJbIcon(p, JbIcon::Eye, QRectF(0, (h - dp(13)) / 2, dp(13), dp(13)), m_colour);
    m_count.paint(p, QPointF(dp(15), (h - m_count.lineBox()) / 2), m_count.naturalWidth() + 1, m_colour);
}

} // namespace mv
