/*
 * Shows a text as a widget that lets the mouse through, and provides a square spacer. One TextBox
 * holds the text, font and line rules; the size methods measure with it and paintEvent draws with
 * it, both at the width inside the contents margins. The font is made anew when scale or language
 * changes, while the colour is looked up at each paint.
 */
#include "ui/kit/jb_text.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace mv {

JbText::JbText(const QString &text, JbTextStyle style, QWidget *parent) : MvView(parent), m_style(std::move(style))
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_box.setText(text);
    setAccessibleName(text); // read by screen readers and by the card around it
    m_box.setLineHeight(m_style.lineHeight);
    m_box.setMaxLines(m_style.maxLines);
    m_box.setAlignment(m_style.alignment);
    m_box.setFont(uiFont(m_style.size, m_style.weight, m_style.letterSpacing));
}

void JbText::setText(const QString &text)
{
    if (text == m_box.text())
        return;
    m_box.setText(text);
    setAccessibleName(text);
    updateGeometry();
    update();
}

void JbText::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang))
        m_box.setFont(uiFont(m_style.size, m_style.weight, m_style.letterSpacing));
}

// The contents margins are room around the text, as a label keeps them.
int JbText::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const int inner = std::max(0, width - m.left() - m.right());
    // Taking off 0.01 before rounding up absorbs floating-point noise: 40.004 gives 40 rather than
    // 41, while 40.3 still gives 41.
    return int(std::ceil(m_box.size(inner).height() - 0.01)) + m.top() + m.bottom();
}

QSize JbText::sizeHint() const
{
    const QMargins m = contentsMargins();
    // The preferred size is the text on one line, with a spare pixel of width; the height of
    // wrapped text comes from heightForWidth().
    const int w = int(std::ceil(m_box.naturalWidth())) + 1;
    return QSize(w + m.left() + m.right(), int(std::ceil(m_box.lineBox() - 0.01)) + m.top() + m.bottom());
}

QSize JbText::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    // No width is claimed for the text itself, so a layout may make the widget narrower than its
    // text.
    return QSize(m.left() + m.right(), int(std::ceil(m_box.lineBox() - 0.01)) + m.top() + m.bottom());
}

QColor JbText::colour() const
{
    const bool d = dark();
    return m_style.colour ? m_style.colour(d) : Jb::ink(d);
}

void JbText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect inner = contentsRect();
    m_box.paint(p, QPointF(inner.topLeft()), inner.width(), colour());
}

JbGap::JbGap(double logical, QWidget *parent) : MvView(parent), m_size(logical)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize JbGap::sizeHint() const { return QSize(dpi(m_size), dpi(m_size)); }

} // namespace mv
