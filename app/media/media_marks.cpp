#include "media/media_marks.h"

#include "ui/kit/jb_icons.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/ui_env.h"

#include <QVariantAnimation>

#include <QPainterPath>
#include <QWidget>

namespace mv {

namespace {
constexpr double kPillSide = 7;
constexpr double kPillTopBottom = 3;
} // namespace

void paintPlayBadge(QPainter &p, const QPointF &c, double circle, double triangle)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 0x73));
    p.drawEllipse(c, dp(circle / 2), dp(circle / 2));
    const double t = dp(triangle);
    QPainterPath tri;
    tri.moveTo(c.x() - t * 0.3, c.y() - t * 0.38);
    tri.lineTo(c.x() + t * 0.42, c.y());
    tri.lineTo(c.x() - t * 0.3, c.y() + t * 0.38);
    tri.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(tri);
    p.restore();
}

void paintPill(QPainter &p, const QRectF &pill)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 140));
    p.drawRoundedRect(pill, dp(9), dp(9));
    p.restore();
}

void paintDurationPill(QPainter &p, const QPointF &at, const QString &text, int weight)
{
    const QFont font = uiFont(11, weight);
    const QFontMetricsF fm(font);
    const QRectF pill(at, QSizeF(fm.horizontalAdvance(text) + dp(2 * kPillSide), fm.height() + dp(2 * kPillTopBottom)));
    paintPill(p, pill);
    p.save();
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(pill, Qt::AlignCenter, text);
    p.restore();
}

StampInfo onPictureStamp(StampInfo s)
{
    s.timeColour = Qt::white;
    s.readColour = Qt::white;
    s.errorColour = QColor(0xFF8A80);
    return s;
}

namespace {
QRectF stampPill(const StampInfo &s, const QRectF &box, double inset)
{
    const double w = stampWidth(s) + dp(2 * kPillSide);
    const double h = dp(16) + dp(2 * kPillTopBottom);
    return QRectF(box.right() - dp(inset) - w, box.bottom() - dp(inset) - h, w, h);
}
} // namespace

QRectF stampPillRetryRect(const StampInfo &s, const QRectF &box, double inset)
{
    const QRectF pill = stampPill(s, box, inset);
    return stampRetryRect(s, pill.right() - dp(kPillSide), pill.center().y());
}

QRectF paintStampPill(QPainter &p, const StampInfo &s, const QRectF &box, double inset)
{
    const QRectF pill = stampPill(s, box, inset);
    paintPill(p, pill);
    const double right = pill.right() - dp(kPillSide);
    paintStamp(p, s, right, pill.center().y());
    return stampRetryRect(s, right, pill.center().y());
}

void paintSpinner(QPainter &p, const QPointF &c, double size, double phase)
{
    const double s = dp(size);
    paintPendingRing(p, QRectF(c.x() - s / 2, c.y() - s / 2, s, s), Qt::white, phase);
}

MediaSpinner::MediaSpinner(double size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    resize(dpi(size + 4), dpi(size + 4));
}

void MediaSpinner::centreOn(const QPointF &centre)
{
    resize(dpi(m_size + 4), dpi(m_size + 4));
    move((centre - QPointF(width() / 2.0, height() / 2.0)).toPoint());
}

void MediaSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintSpinner(p, QRectF(rect()).center(), m_size, m_phase);
}

void MediaSpinner::showEvent(QShowEvent *)
{
    if (m_turn || !motionEnabled())
        return;
    m_turn = new QVariantAnimation(this);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(1.0);
    m_turn->setDuration(900);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_phase = v.toDouble();
        update();
    });
    m_turn->start();
}

void MediaSpinner::hideEvent(QHideEvent *)
{
    delete m_turn;
    m_turn = nullptr;
}

void paintBrokenMark(QPainter &p, const QPointF &c, double size, bool video)
{
    const double s = dp(size);
    const QRectF box(c.x() - s / 2, c.y() - s / 2, s, s);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    paintJbIcon(p, video ? JbIcon::Video : JbIcon::Image, box, Qt::white);
    // The stroke through it says it cannot be shown.
    QPen pen(Qt::white, dp(2.2));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(box.topLeft() + QPointF(s * 0.12, s * 0.12), box.bottomRight() - QPointF(s * 0.12, s * 0.12));
    p.restore();
}

void MediaLayer::paint(QWidget *widget, bool focus, const std::function<void(QPainter &)> &draw)
{
    const qreal ratio = widget->devicePixelRatioF();
    if (m_pixmap.isNull() || m_pixmap.deviceIndependentSize().toSize() != widget->size() || m_focus != focus ||
        m_pixmap.devicePixelRatio() != ratio) {
        m_pixmap = QPixmap((QSizeF(widget->size()) * ratio).toSize());
        m_pixmap.setDevicePixelRatio(ratio);
        m_pixmap.fill(Qt::transparent);
        QPainter p(&m_pixmap);
        draw(p);
        m_focus = focus;
    }
    QPainter out(widget);
    out.drawPixmap(0, 0, m_pixmap);
}

} // namespace mv
