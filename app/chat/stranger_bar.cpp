/*
 * Draws the bar over a stranger chat and its two request buttons. setBar takes a shared, read-only
 * StrangerBar, and from it come the text, the height, the visible buttons and their busy state;
 * paintEvent and place work from that same object. A tap goes from the button to the view, which
 * looks up the action in the bar held at that moment. Two animations run beside this: the fade
 * after a change of state or name, and the ring of the busy accept button.
 */
#include "chat/stranger_bar.h"

#include "core/lang.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_tile.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/text_tools.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace mv {

namespace {

constexpr int kChangeMs = 200;
constexpr double kAskedHeight = 64;
constexpr double kPlainHeight = 44;

// Runs a copy of an action: running it may replace the bar that holds it.
void runCopy(const std::function<void()> &action)
{
    if (const std::function<void()> copy = action)
        copy();
}

} // namespace

QString strangerBarText(StrangerState state, const QString &name)
{
    switch (state) {
    case StrangerState::asked:
        return L("「%s」请求添加你为好友", name);
    case StrangerState::waiting:
        return L("已发送好友申请，对方通过后你们就是好友了");
    case StrangerState::refused:
        return L("对方没有通过你的好友申请，再发消息会重新申请");
    // The fresh state leaves the switch for the general line below, as would a value outside the
    // enum.
    case StrangerState::fresh:
        break;
    }
    return L("你们还不是好友，你发的第一条消息会作为好友申请发给对方");
}

// ---------------------------------------------------------------- StrangerButton

StrangerButton::StrangerButton(Kind kind, std::function<void()> onTap, QWidget *parent)
    : JbFocusPressable(kind == Kind::accept ? L("通过") : L("拒绝"), std::move(onTap), parent), m_kind(kind)
{
    // Only the rounded shape is painted, so the bar behind has to show through at the corners.
    setAttribute(Qt::WA_NoSystemBackground);
}

QString StrangerButton::text() const { return m_kind == Kind::accept ? L("通过") : L("拒绝"); }

void StrangerButton::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    // A busy button is inactive, which also keeps the hover and press tint away, since paintEvent
    // asks isActive for it.
    setActive(!busy);
    if (m_kind == Kind::accept) {
        // The timer is made on the first busy state and then reused; as a child of the button it
        // goes away with it.
        if (busy && !m_turn) {
            m_turn = new QTimer(this);
            m_turn->setInterval(40);
            connect(m_turn, &QTimer::timeout, this, [this] {
                // 24 degrees every 40 ms makes 15 steps, so one turn takes 600 ms.
                m_spin = (m_spin + 24) % 360;
                update();
            });
        }
        if (m_turn) {
            // With motion off the ring is still drawn while busy, but stands still.
            if (busy && motionEnabled())
                m_turn->start();
            else
                m_turn->stop();
        }
    }
    update();
}

QSize StrangerButton::sizeHint() const
{
    const double w = QFontMetricsF(uiFont(14, 600)).horizontalAdvance(text());
    if (m_kind == Kind::accept)
        return QSize(int(std::ceil(w + 2 * dp(16))), dpi(30));
    return QSize(int(std::ceil(w + 2 * dp(10))), dpi(30));
}

void StrangerButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(dp(1), dp(1), -dp(1), -dp(1));
    QPainterPath shape;
    shape.addRoundedRect(box, box.height() / 2, box.height() / 2);
    const bool lit = isActive() && (isHovered() || isPressed());
    p.setOpacity(m_busy ? 0.6 : 1.0);
    if (m_kind == Kind::accept) {
        p.fillPath(shape, Jb::brandGradient(box));
        if (lit)
            p.fillPath(shape, QColor(255, 255, 255, isPressed() ? 60 : 30));
        if (m_busy) {
            const double r = dp(7);
            const QRectF ring(box.center().x() - r, box.center().y() - r, 2 * r, 2 * r);
            p.setPen(QPen(Qt::white, dp(2), Qt::SolidLine, Qt::RoundCap));
            // Qt counts arcs in sixteenths of a degree, counter-clockwise. The negative start
            // therefore turns the ring clockwise, and the span of 270 degrees leaves a quarter
            // open, which makes the turning visible.
            p.drawArc(ring, -m_spin * 16, 270 * 16);
        } else {
            p.setFont(uiFont(14, 600));
            p.setPen(Qt::white);
            p.drawText(box, Qt::AlignCenter, text());
        }
    } else {
        if (lit)
            p.fillPath(shape, Jb::alpha(Jb::danger(), isPressed() ? 0.16 : 0.08));
        p.setFont(uiFont(14, 600));
        p.setPen(Jb::danger());
        p.drawText(box, Qt::AlignCenter, text());
    }
    // Full opacity again, so that the focus ring is not dimmed along with a busy button.
    p.setOpacity(1.0);
    paintFocusRing(p, shape);
}

// ---------------------------------------------------------------- StrangerBarView

StrangerBarView::StrangerBarView(QWidget *parent) : MvView(parent)
{
    // The handlers read m_bar at the time of the tap, so setBar can swap the bar without
    // connecting the buttons again. The busy check holds back a second answer while one is under
    // way.
    m_refuse = new StrangerButton(StrangerButton::Kind::refuse, [this] {
        if (m_bar && !m_bar->busy)
            runCopy(m_bar->onRefuse);
    }, this);
    m_accept = new StrangerButton(StrangerButton::Kind::accept, [this] {
        if (m_bar && !m_bar->busy)
            runCopy(m_bar->onAccept);
    }, this);
    setAccessibleName(L("好友申请"));
    setVisible(false);
}

bool StrangerBarView::asked() const { return m_bar && m_bar->state == StrangerState::asked; }

void StrangerBarView::setBar(std::shared_ptr<const StrangerBar> bar)
{
    // Compared before m_bar is replaced. Busy is left out, so starting or ending a request does
    // not fade the bar. The comparison needs two objects: a caller that altered the held bar in
    // place and passed it again would show no change here.
    const bool changed = !m_bar || !bar || m_bar->state != bar->state || m_bar->name != bar->name;
    const bool wasShown = bool(m_bar);
    m_bar = std::move(bar);
    setVisible(bool(m_bar));
    if (!m_bar)
        return;
    const bool ask = asked();
    m_refuse->setVisible(ask);
    m_accept->setVisible(ask);
    // Outside the asked state both buttons are reset to not busy, whatever the bar says.
    m_refuse->setBusy(ask && m_bar->busy);
    m_accept->setBusy(ask && m_bar->busy);
    setAccessibleDescription(text());
    // A bar that appears from nothing is drawn at once; only a change on a bar already shown
    // fades.
    if (changed && wasShown) {
        m_fade = 0.0;
        animate(this, kChangeMs, QEasingCurve::OutCubic, [this](double t) {
            m_fade = t;
            update();
        });
    }
    // The asked state is taller than the others (64 against 44), so the layout must ask for the
    // size again. place is called directly as well, because no resize event comes if the size
    // stays the same.
    updateGeometry();
    place();
    update();
}

QString StrangerBarView::text() const
{
    return m_bar ? strangerBarText(m_bar->state, m_bar->name) : QString();
}

QString StrangerBarView::secondLine() const { return asked() ? L("直接回复也会通过申请") : QString(); }

QSize StrangerBarView::sizeHint() const
{
    return QSize(dpi(360), dpi(asked() ? kAskedHeight : kPlainHeight));
}

void StrangerBarView::resizeEvent(QResizeEvent *) { place(); }

void StrangerBarView::place()
{
    if (!asked())
        return;
    const QSize a = m_accept->sizeHint();
    const QSize r = m_refuse->sizeHint();
    // Laid out from the right edge inwards. At scale 1 and a width of 400, an accept button 60
    // wide starts at 386 - 60 = 326, and a refuse button 48 wide at 326 - 6 - 48 = 272.
    const int right = width() - dpi(14);
    m_accept->setGeometry(right - a.width(), (height() - a.height()) / 2, a.width(), a.height());
    m_refuse->setGeometry(m_accept->x() - dpi(6) - r.width(), (height() - r.height()) / 2, r.width(), r.height());
}

void StrangerBarView::paintEvent(QPaintEvent *)
{
    if (!m_bar)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    p.fillRect(rect(), Jb::surface(d));
    const bool ask = asked();
    // The surface above is painted opaque and the fade covers only what follows, so the chat
    // behind does not shine through during a change.
    p.setOpacity(m_fade);
    if (ask) {
        QLinearGradient wash(QPointF(0, 0), QPointF(width(), height()));
        wash.setColorAt(0, Jb::alpha(QColor(0x39A4FD), d ? 0.20 : 0.12));
        wash.setColorAt(1, Jb::alpha(QColor(0x1A7FFB), d ? 0.08 : 0.04));
        p.fillRect(rect(), wash);
    }
    const double x0 = dp(14);
    double textX = x0;
    if (ask) {
        const double side = dp(36);
        JbTile::paint(p, QRectF(x0, (height() - side) / 2, side, side), JbGlyph(JbIcon::PersonAdd),
                      JbTone{QColor(0x39A4FD), QColor(0x1A7FFB)});
        textX = x0 + side + dp(12);
        // The text ends 8 before the refuse button, or before the right edge while that button is
        // not visible.
        const double right = (m_refuse->isVisible() ? m_refuse->x() : width()) - dp(8);
        TextBox line(text(), uiFont(14, 600), 1.3);
        line.setMaxLines(2);
        // In a very narrow bar the buttons can reach past the start of the text; the width then
        // stops at 0 instead of going negative.
        const double w = std::max(0.0, right - textX);
        TextBox second(secondLine(), uiFont(12.5), 1.3);
        second.setMaxLines(1);
        const double h1 = line.size(w).height();
        const double h2 = second.lineBox();
        // Both texts are centred as one block with a gap of 2. At scale 1, a height of 64 with
        // lines of 18 and 16 gives a top of (64 - 18 - 16 - 2) / 2 = 14.
        const double top = (height() - h1 - h2 - dp(2)) / 2;
        line.paint(p, QPointF(textX, top), w, Jb::ink(d));
        second.paint(p, QPointF(textX, top + h1 + dp(2)), w, Jb::sub(d));
    } else {
        const double icon = dp(18);
        paintJbIcon(p, m_bar->state == StrangerState::refused ? JbIcon::Info : JbIcon::PersonAdd,
                    QRectF(x0, (height() - icon) / 2, icon, icon), Jb::sub(d));
        textX = x0 + icon + dp(10);
        TextBox line(text(), uiFont(13.5), 1.3);
        line.setMaxLines(2);
        const double w = std::max(0.0, width() - textX - dp(14));
        line.paint(p, QPointF(textX, (height() - line.size(w).height()) / 2), w, Jb::sub(d));
    }
    p.setOpacity(1.0);
    // Drawn after the opacity is restored, so the dividing line stays steady while the content
    // fades.
    p.fillRect(QRectF(0, height() - 1, width(), 1), Jb::line(d));
}

} // namespace mv
