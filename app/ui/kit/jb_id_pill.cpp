/*
 * Lays out and paints a one-line pill with a label, a value and a copy icon, and places an
 * optional round QR button at its right end. The pill itself is the copy control, while the QR
 * button is a child widget with its own tap action. One zone calculation serves painting, the
 * button's geometry and the hit test, which keeps the pill from claiming taps meant for the
 * button. Text metrics feed both that calculation and the size hint, so fonts have to be set
 * before either is used.
 */
#include "ui/kit/jb_id_pill.h"

#include "core/lang.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"

#include <QPainter>

#include <cmath>

namespace mv {

namespace {

// The round QR button inside the pill.
class QrButton : public MvPressable {
public:
    QrButton(std::function<void()> onTap, QWidget *parent) : MvPressable(std::move(onTap), parent)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setLabel(L("二维码"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        const QRectF box(rect());
        if (isHovered() || isPressed()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Jb::hoverWash(d));
            p.drawEllipse(box);
        }
        // The glyph takes 19 of the button's 31 units; zonesFor adds 6 on each side to make a
        // larger target.
        const double s = dp(19);
        paintJbIcon(p, JbIcon::QrCode, QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s), Jb::accent(d));
    }
};

} // namespace

JbIdPill::JbIdPill(const QString &value, std::function<void()> onCopy, std::function<void()> onQr, QWidget *parent)
    : MvPressable(std::move(onCopy), parent), m_hasQr(bool(onQr))
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMouseTracking(true);
    setLabel(L("复制") + QStringLiteral(" ID ") + value);
    // onQr is moved away here, so m_hasQr is taken from it earlier, in the initialiser list. The
    // flag and m_qr therefore agree for the life of the pill.
    if (onQr)
        m_qr = new QrButton(std::move(onQr), this);
    m_id.setText(QStringLiteral("ID"));
    m_id.setMaxLines(1);
    m_id.setLineHeight(kJbNaturalLine);
    m_value.setText(value);
    m_value.setMaxLines(1);
    m_value.setLineHeight(kJbNaturalLine);
    refreshFonts();
}

void JbIdPill::refreshFonts()
{
    m_id.setFont(uiFont(13, 600));
    m_value.setFont(uiFont(15, 700));
}

void JbIdPill::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang))
        refreshFonts();
}

// Places the parts from left to right. Only the value gives way when space is short; the icons
// keep their size. Where dp(n) is n and the label is 15 wide, the value starts at 14 + 15 + 6 =
// 35. With a QR button the tail is 8 + 16 + 31 + 4 = 59, so a pill of 200 leaves the value at most
// 106.
JbIdPill::Zones JbIdPill::zonesFor(double width) const
{
    Zones zones;
    const double h = sizeHint().height();
    double x = dp(14);
    const double idW = m_id.naturalWidth();
    zones.id = QRectF(x, (h - m_id.lineBox()) / 2, idW, m_id.lineBox());
    x += idW + dp(6);
    const double right = m_hasQr ? dp(4) : dp(12);
    const double qrSide = dp(19) + 2 * dp(6);
    const double tail = dp(8) + dp(16) + (m_hasQr ? qrSide : 0) + right;
    // The outer limit of zero keeps a very narrow pill from producing a rectangle of negative
    // width.
    const double valueW = std::max(0.0, std::min(m_value.naturalWidth() + 1, width - x - tail));
    zones.value = QRectF(x, (h - m_value.lineBox()) / 2, valueW, m_value.lineBox());
    x += valueW + dp(8);
    zones.copy = QRectF(x, (h - dp(16)) / 2, dp(16), dp(16));
    x += dp(16);
    if (m_hasQr)
        zones.qr = QRectF(x, (h - qrSide) / 2, qrSide, qrSide);
    return zones;
}

QRectF JbIdPill::qrRect() const { return zonesFor(width()).qr; }

QSize JbIdPill::sizeHint() const
{
    const double qrSide = dp(19) + 2 * dp(6);
    double inner = std::max(m_value.lineBox(), m_id.lineBox());
    if (m_hasQr)
        inner = std::max(inner, qrSide);
    const double h = inner + 2 * dp(6);
    // This sum has to match the steps in zonesFor, including the spare pixel after the value;
    // otherwise the value would be squeezed even at the preferred width.
    const double w = dp(14) + m_id.naturalWidth() + dp(6) + m_value.naturalWidth() + 1 + dp(8) + dp(16) +
                     (m_hasQr ? qrSide : 0) + (m_hasQr ? dp(4) : dp(12));
    // Taking off 0.01 before rounding up keeps tiny fractions from adding a row: 43.004 gives 43,
    // while 43.02 still gives 44.
    return QSize(int(std::ceil(w)), int(std::ceil(h - 0.01)));
}

QSize JbIdPill::minimumSizeHint() const
{
    const QSize s = sizeHint();
    return QSize(std::min(s.width(), dpi(120)), s.height());
}

void JbIdPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    // The half-pixel inset puts the one-pixel border on pixel centres, so it stays sharp and isn't
    // cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = box.height() / 2;
    p.setPen(QPen(d ? QColor(255, 255, 255, 0x1F) : Jb::alpha(Jb::brand(), 0.16), 1.0));
    p.setBrush(d ? QColor(255, 255, 255, 0x12) : Jb::alpha(Jb::brand(), 0.07));
    p.drawRoundedRect(box, r, r);
    if (isPressed() || (isHovered() && hasKeyboardFocus())) {
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::hoverWash(d));
        p.drawRoundedRect(box, r, r);
    }
    const Zones zones = zonesFor(width());
    m_id.paint(p, zones.id.topLeft(), zones.id.width(), Jb::sub(d));
    m_value.paint(p, zones.value.topLeft(), zones.value.width(), Jb::ink(d));
    paintJbIcon(p, JbIcon::Copy, zones.copy, Jb::accent(d));
}

void JbIdPill::resizeEvent(QResizeEvent *)
{
    if (m_qr)
        m_qr->setGeometry(qrRect().toAlignedRect());
}

} // namespace mv
