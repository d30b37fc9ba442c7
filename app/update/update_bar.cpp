/*
 * Shows the state of the update service as a coloured bar, and supplies the action label and line
 * icons that other update and terms views also use. The bar observes the service's offer, progress
 * and ready values, and each change runs sync(), which settles visibility, label and colour before
 * asking for a repaint. A tap starts the service's open() detached. The service is held by
 * reference and has to outlive the bar.
 */
#include "update/update_bar.h"

#include "core/detached.h"
#include "core/lang.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/motion.h"
#include "update/app_update.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace mv {

// The states are tested in order of precedence: a running download hides a ready installer, and
// that hides the offer. A forced offer changes the label in the bar but not on the page.
QString updateActionLabel(const AppUpdate &updates, UpdateLabelFor where)
{
    const bool page = where == UpdateLabelFor::Page;
    if (const std::optional<double> progress = updates.progress().value()) {
        // A fraction of 0.125 becomes 12.5 and is shown as 13%.
        const long percent = std::lround(*progress * 100.0); // halves away from zero
        return L(QStringLiteral("正在下载新版本 %s%"), int64_t(percent));
    }
    if (updates.ready().value())
        return page ? L(QStringLiteral("安装新版本")) : L(QStringLiteral("新版本已下载，点击安装"));
    const std::optional<AppUpdateInfo> offer = updates.info().value();
    if (page)
        return L(QStringLiteral("下载新版本"));
    if (offer && offer->must)
        return L(QStringLiteral("版本过旧，请更新 Zindle"));
    return L(QStringLiteral("更新 Zindle"));
}

// Shapes are described on a 24 by 24 grid and scaled to the largest square that fits the box,
// centred in it. Outlines and solid parts are collected in separate paths because they need
// different pens and brushes. An empty box is refused early, as the side is divided by further
// down.
void paintShellGlyph(QPainter &p, ShellGlyph glyph, const QRectF &box, const QColor &colour)
{
    if (box.isEmpty())
        return;
    const double side = std::min(box.width(), box.height());
    const double k = side / 24.0;
    QPainterPath stroke;
    QPainterPath fill;
    switch (glyph) {
    case ShellGlyph::Alert:
        stroke.addEllipse(QPointF(12, 12), 9, 9);
        stroke.moveTo(12, 7.2);
        stroke.lineTo(12, 13.2);
        fill.addEllipse(QPointF(12, 16.6), 1.25, 1.25);
        break;
    case ShellGlyph::Update:
        // A downward arrow in a circle: get the new version.
        stroke.addEllipse(QPointF(12, 12), 9, 9);
        stroke.moveTo(12, 7.4);
        stroke.lineTo(12, 16.2);
        stroke.moveTo(8.6, 12.9);
        stroke.lineTo(12, 16.3);
        stroke.lineTo(15.4, 12.9);
        break;
    case ShellGlyph::OpenInNew:
        // The frame is left open at its upper right corner, where the arrow passes through.
        stroke.moveTo(10.5, 5);
        stroke.lineTo(7, 5);
        stroke.quadTo(5, 5, 5, 7);
        stroke.lineTo(5, 17);
        stroke.quadTo(5, 19, 7, 19);
        stroke.lineTo(17, 19);
        stroke.quadTo(19, 19, 19, 17);
        stroke.lineTo(19, 13.5);
        stroke.moveTo(13.5, 4.5);
        stroke.lineTo(19.5, 4.5);
        stroke.lineTo(19.5, 10.5);
        stroke.moveTo(19.2, 4.8);
        stroke.lineTo(11.5, 12.5);
        break;
    case ShellGlyph::Document:
        // A page with a folded corner and two lines of text, the lower one shorter.
        stroke.moveTo(13.5, 3);
        stroke.lineTo(7.5, 3);
        stroke.quadTo(5, 3, 5, 5.5);
        stroke.lineTo(5, 18.5);
        stroke.quadTo(5, 21, 7.5, 21);
        stroke.lineTo(16.5, 21);
        stroke.quadTo(19, 21, 19, 18.5);
        stroke.lineTo(19, 8.5);
        stroke.closeSubpath();
        stroke.moveTo(13.5, 3);
        stroke.lineTo(19, 8.5);
        stroke.moveTo(13.5, 3.2);
        stroke.lineTo(13.5, 7);
        stroke.quadTo(13.5, 8.5, 15, 8.5);
        stroke.lineTo(18.8, 8.5);
        stroke.moveTo(8.6, 12.5);
        stroke.lineTo(15.4, 12.5);
        stroke.moveTo(8.6, 16.3);
        stroke.lineTo(13.2, 16.3);
        break;
    }
    // Scale, pen and brush are changed below, so the caller's painter state is put back at the
    // end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Centres the square: a box 30 wide and 20 high gives a side of 20 and a shift of 5 to the
    // right.
    p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    p.scale(k, k);
    if (!fill.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(fill);
    }
    // The width is in grid units, so it grows with the icon: at side 20 it is 1.9 * 20 / 24, about
    // 1.6 pixels. Small icons are held at 1.15 pixels: side 12 would give 0.95, so the width
    // becomes 2.3 units, which scales back to 1.15.
    double width = side >= 40 ? 1.6 : 1.9;
    if (side * width / 24.0 < 1.15)
        width = 1.15 * 24.0 / side;
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(stroke);
    p.restore();
}

// --- AppUpdateBar ---------------------------------------------------------------------------------

AppUpdateBar::AppUpdateBar(AppUpdate &updates, QMarginsF margin, QWidget *parent)
    : MvPressable([&updates] { startDetached(updates.open()); }, parent), m_updates(updates), m_margin(margin)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_label.setMaxLines(1);
    m_label.setLineHeight(1.25);
    m_label.setFont(uiFont(16, 600));
    m_updates.info().observe([this](const auto &) { sync(); }, this);
    m_updates.progress().observe([this](const auto &) { sync(); }, this);
    m_updates.ready().observe([this](const auto &) { sync(); }, this);
    // Takes over the present state, so the bar is right before the service changes again.
    sync();
    m_fill = m_forced ? Jb::danger() : Jb::brand();
}

void AppUpdateBar::sync()
{
    const std::optional<AppUpdateInfo> offer = m_updates.info().value();
    // Without a parent, show() would open the bar as a window of its own. In that case the mark of
    // an explicit hide is cleared instead, so the bar appears together with the parent it is given
    // later.
    if (!offer)
        hide(); // takes no space
    else if (parentWidget())
        show();
    else
        setAttribute(Qt::WA_WState_ExplicitShowHide, false); // shown with the screen that places it
    const QString text = updateActionLabel(m_updates, UpdateLabelFor::Bar);
    // Progress steps that round to the same percentage leave the text alone.
    if (text != m_label.text()) {
        m_label.setText(text);
        setLabel(text);
    }
    const bool forced = offer && offer->must;
    if (forced != m_forced) {
        m_forced = forced;
        const QColor from = m_fill;
        const QColor to = forced ? Jb::danger() : Jb::brand();
        // Each colour change takes a new number, and an older animation that finds another number
        // stops writing m_fill. The new one starts from the colour now shown, so a change halfway
        // through does not jump.
        const int run = ++m_fillRun;
        animate(this, 200, QEasingCurve::InOutCubic, [this, from, to, run](double t) {
            if (run != m_fillRun)
                return;
            m_fill = QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                                      from.greenF() + (to.greenF() - from.greenF()) * t,
                                      from.blueF() + (to.blueF() - from.blueF()) * t);
            update();
        });
    }
    update();
}

// show() comes through here as well, so a placing screen that shows its children cannot reveal the
// bar early. When an offer arrives, sync() shows it.
void AppUpdateBar::setVisible(bool visible)
{
    MvPressable::setVisible(visible && m_updates.info().value().has_value());
}

void AppUpdateBar::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang)) {
        m_label.setFont(uiFont(16, 600));
        m_label.setText(updateActionLabel(m_updates, UpdateLabelFor::Bar));
        setLabel(m_label.text());
    }
}

// The margin is part of the widget: at scale 1, a width of 360 with margins 10, 6, 10, 6 gives a
// bar at (10, 6) that is 340 by 44, in a widget 56 high. hitTest uses this rectangle, so taps on
// the margin do not count.
QRectF AppUpdateBar::barRect() const
{
    return QRectF(dp(m_margin.left()), dp(m_margin.top()), width() - dp(m_margin.left()) - dp(m_margin.right()), dp(44));
}

QSize AppUpdateBar::sizeHint() const
{
    return QSize(dpi(320), dpCeil(m_margin.top() + 44 + m_margin.bottom()));
}

QSize AppUpdateBar::minimumSizeHint() const
{
    // Leaves 80 for the bar itself between its side margins.
    return QSize(dpi(m_margin.left() + m_margin.right() + 80), sizeHint().height());
}

void AppUpdateBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = barRect();
    if (bar.width() <= 0)
        return;
    QPainterPath shape;
    shape.addRoundedRect(bar, dp(12), dp(12));
    p.fillPath(shape, m_fill);
    // The tints are translucent black and white laid over the fill, so they suit the red and the
    // blue bar alike.
    if (isPressed())
        p.fillPath(shape, QColor(0, 0, 0, 0x1F));
    else if (isHovered())
        p.fillPath(shape, QColor(255, 255, 255, 0x1A));

    const double icon = dp(20), gap = dp(8), pad = dp(14);
    // Icon and label are centred as one group, with the label cut to the room left. For a bar 340
    // wide at scale 1 the room is 340 - 28 - 20 - 8 = 284; a label 100 wide takes 101, the group
    // is 129 wide and starts 64.5 left of the centre.
    const double room = std::max(0.0, bar.width() - 2 * pad - icon - gap);
    const double textW = std::min(room, m_label.naturalWidth() + 1);
    const double total = icon + gap + textW;
    const double x = bar.center().x() - total / 2;
    const double cy = bar.center().y();
    paintShellGlyph(p, m_forced ? ShellGlyph::Alert : ShellGlyph::Update, QRectF(x, cy - icon / 2, icon, icon),
                    Qt::white);
    const double textH = m_label.size(textW).height();
    m_label.paint(p, QPointF(x + icon + gap, cy - textH / 2), textW, Qt::white);
}

} // namespace mv
