/*
 * Draws a rounded button and turns taps and keys into one action supplied by its owner. The label
 * sits in a text box that measures it for both the fitting width and the painting, and setLabel
 * keeps that box and the accessible name in step. The enabled state changes colours, focus and
 * activity together.
 */
#include "pages/people/page_button.h"

#include "ui/kit/jb_style.h"
#include "ui/toolkit/ui_env.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace mv {

PageButton::PageButton(const QString &label, Look look, std::function<void()> onTap, QWidget *parent)
    : MvPressable(std::move(onTap), parent), m_look(look)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_text.setMaxLines(1);
    m_text.setAlignment(Qt::AlignHCenter);
    m_text.setFont(uiFont(15, 600));
    setLabel(label);
}

void PageButton::setLabel(const QString &label)
{
    m_text.setText(label);
    setAccessibleName(label);
    update();
}

void PageButton::setEnabledLook(bool enabled)
{
    m_enabled = enabled;
    setActive(enabled);
    // NoFocus also takes a disabled button out of the Tab order.
    setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
    update();
}

// The final 1 makes up for the pixel that paintEvent loses to its half-pixel insets. With a
// natural width of 60.3 and dp(24) = 24 the result is 85 + 1 = 86; painting then has 86 - 1 - 24 =
// 61 for the label, where a width of 85 would leave only 60.
int PageButton::fittingWidth() const { return int(std::ceil(m_text.naturalWidth() + dp(24))) + 1; }

QSize PageButton::sizeHint() const { return QSize(dpi(240), dpi(46)); }
QSize PageButton::minimumSizeHint() const { return QSize(dpi(80), dpi(46)); }

void PageButton::keyPressEvent(QKeyEvent *event)
{
    // A held key counts once: its auto-repeat events go to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        && !event->isAutoRepeat()) {
        tap();
        return;
    }
    MvPressable::keyPressEvent(event);
}

void PageButton::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang))
        m_text.setFont(uiFont(15, 600));
    update();
}

void PageButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = Jb::darkOf(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, dp(14), dp(14));
    QColor textColour;
    if (m_look == Look::filled) {
        QColor fill = m_enabled ? Jb::accent(d) : Jb::alpha(Jb::accent(d), 0.45);
        if (m_enabled && (isPressed() || isHovered() || hasKeyboardFocus()))
            fill = fill.darker(isPressed() ? 120 : 108);
        p.fillPath(shape, fill);
        textColour = Qt::white;
    } else {
        if (m_enabled && (isHovered() || hasKeyboardFocus()))
            p.fillPath(shape, Jb::hoverWash(d));
        p.setPen(QPen(m_enabled ? Jb::accent(d) : Jb::line(d), dp(1.2)));
        p.drawPath(shape);
        textColour = m_enabled ? Jb::accent(d) : Jb::sub(d);
    }
    // Clamped at zero for a button narrower than its side room.
    const double w = std::max(0.0, box.width() - dp(24));
    const QSizeF ts = m_text.size(w);
    m_text.paint(p, QPointF(dp(12), (height() - ts.height()) / 2.0), w, textColour);
}

} // namespace mv
