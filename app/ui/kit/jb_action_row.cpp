/*
 * Draws a row of action buttons and shares the row's width equally between them. JbActionRow moves
 * the given actions into ActionButton children, picks a look for each and sets their geometry
 * itself in place(), without a Qt layout. If the first button is primary and has a tap action, a
 * CastShadow is attached that asks back for that button's geometry. The row's resize and
 * environment handlers therefore place the buttons first and refresh the shadow second.
 */
#include "ui/kit/jb_action_row.h"

#include "ui/kit/jb_style.h"
#include "ui/toolkit/soft_shadow.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace mv {

// The base class is built before the members, so it gets its tap function while `action` is still
// whole; only then is the action moved into m_action, where isActionEnabled() looks for the same
// function.
ActionButton::ActionButton(JbAction action, Look look, QWidget *parent)
    : JbPressable(action.onTap, parent), m_action(std::move(action)), m_look(look)
{
    setLabel(m_action.label);
    setAttribute(Qt::WA_NoSystemBackground);
    m_label.setText(m_action.label);
    m_label.setMaxLines(1);
    m_label.setLineHeight(1.1);
    m_label.setAlignment(Qt::AlignHCenter);
    m_label.setFont(uiFont(13, 600));
}

void ActionButton::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang))
        m_label.setFont(uiFont(13, 600));
}

QSize ActionButton::sizeHint() const { return QSize(dpi(96), dpi(62)); }
QSize ActionButton::minimumSizeHint() const { return QSize(dpi(40), dpi(62)); }

void ActionButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    // Set before anything is drawn, so it fades the face, the icon and the label of a disabled
    // button alike.
    if (!isActionEnabled())
        p.setOpacity(0.45);
    const QRectF box = QRectF(rect());
    const double r = dp(16);
    QColor label, icon;
    switch (m_look) {
    case Look::Primary:
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::brandGradient(box));
        p.drawRoundedRect(box, r, r);
        label = icon = Qt::white;
        break;
    case Look::Highlighted:
        p.setPen(QPen(Jb::alpha(Jb::brand(), 0.45), 1.0));
        p.setBrush(Jb::alpha(Jb::brand(), d ? 0.24 : 0.12));
        // A 1 px pen straddles its path. Moving the path in by half a pixel keeps the whole stroke
        // inside the widget, and the radius shrinks by the same half to keep the corners
        // concentric.
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
        label = icon = Jb::accent(d);
        break;
    case Look::Plain:
        p.setPen(QPen(Jb::line(d), 1.0));
        p.setBrush(d ? QColor(255, 255, 255, 0x0F) : QColor(255, 255, 255, 0xB3));
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
        label = Jb::ink(d);
        icon = Jb::accent(d);
        break;
    }
    QPainterPath shape;
    shape.addRoundedRect(box, r, r);
    ink().paint(p, shape, d || m_look == Look::Primary);

    const double iconSize = dp(21);
    const double lh = m_label.lineBox();
    const double total = iconSize + dp(5) + lh;
    // Centres icon, gap and label as one block: with a 14 px line at scale 1 the total is 21 + 5 +
    // 14 = 40, so the icon starts at (62 - 40) / 2 = 11.
    const double top = (height() - total) / 2.0;
    m_action.icon.paint(p, QRectF((width() - iconSize) / 2.0, top, iconSize, iconSize), icon);
    const double pad = dp(4);
    m_label.paint(p, QPointF(pad, top + iconSize + dp(5)), std::max(0.0, width() - 2 * pad), label);
}

// Accepting the event stops Qt from offering the press to the parent widget, which might act on
// it.
void ActionButton::mousePressEvent(QMouseEvent *event)
{
    if (!isActive()) {
        event->accept(); // a disabled button swallows the tap
        return;
    }
    JbPressable::mousePressEvent(event);
}

JbActionRow::JbActionRow(std::vector<JbAction> actions, bool primary, QWidget *parent) : MvView(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (std::size_t i = 0; i < actions.size(); ++i) {
        ActionButton::Look look = ActionButton::Look::Plain;
        // The primary flag wins over `highlighted` for the first action.
        if (primary && i == 0)
            look = ActionButton::Look::Primary;
        else if (actions[i].highlighted)
            look = ActionButton::Look::Highlighted;
        m_buttons << new ActionButton(std::move(actions[i]), look, this);
    }
    if (primary && !m_buttons.isEmpty() && m_buttons.first()->isActionEnabled()) {
        // The primary button casts its blue shadow over what lies around the row.
        m_shadow = new CastShadow(this, [this] {
            // Runs when the shadow asks, not here, so it sees the geometry that place() set last.
            if (m_buttons.isEmpty())
                return std::vector<SoftShadow>{};
            const QRectF r = m_buttons.first()->geometry();
            return std::vector<SoftShadow>{
                {r, dp(16), Jb::alpha(Jb::brand(), isDark(this) ? 0.40 : 0.28), dp(16), QPointF(0, dp(6))}};
        });
    }
}

QSize JbActionRow::sizeHint() const
{
    const int n = int(m_buttons.size());
    // Three buttons ask for 3 * 96 + 2 * 10 = 308; the max keeps an empty row at 0 instead of a
    // negative gap.
    return QSize(n * dpi(96) + std::max(0, n - 1) * dpi(10), dpi(62));
}

QSize JbActionRow::minimumSizeHint() const { return QSize(0, dpi(62)); }

void JbActionRow::place()
{
    const int n = int(m_buttons.size());
    if (n == 0)
        return;
    const double gap = dp(10);
    const double w = (width() - gap * (n - 1)) / n;
    for (int i = 0; i < n; ++i) {
        // Both edges are rounded from the exact position, so errors do not add up. With a width of
        // 300 and three buttons, w is 93.33 and the spans are 0-93, 103-197 and 207-300: widths
        // differ by a pixel, but the row ends flush.
        const int x0 = int(std::round(i * (w + gap)));
        const int x1 = int(std::round(i * (w + gap) + w));
        m_buttons[i]->setGeometry(x0, 0, x1 - x0, height());
    }
}

void JbActionRow::resizeEvent(QResizeEvent *)
{
    place();
    if (m_shadow)
        m_shadow->refresh();
}

void JbActionRow::envChanged(int)
{
    // The gap follows the scale, and the shadow's opacity follows the theme, so both are redone
    // whatever changed.
    place();
    if (m_shadow)
        m_shadow->refresh();
}

} // namespace mv
