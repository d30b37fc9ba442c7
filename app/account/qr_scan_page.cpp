/*
 * Draws the scan page and connects it to a QrScanFlow, which interprets what is read. A picked
 * picture travels from pickPicture to the flow; the flow answers with finished, which closes the
 * page with the result, or with errorChanged, which repaints it with the error line. The close
 * button and Escape close it without a result. The hint and error are painted relative to the pick
 * button, so their position follows from resizeEvent.
 */
#include "account/qr_scan_page.h"

#include "account/qr_button.h"
#include "account/qr_content_sheet.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "services/pickers.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"

#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace mv {
namespace {

const QColor kBackground(0x0B1220);
const QColor kCorner(0x4DA3FF);
const QColor kError(0xFF8A80);
constexpr double kWindow = 236;
constexpr double kButtonMaxWidth = 380;

// The close button of the bar: a white cross, 26 px.
class CloseCross : public MvPressable {
public:
    CloseCross(std::function<void()> onTap, QWidget *parent) : MvPressable(std::move(onTap), parent)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setLabel(closeL());
    }
    QSize sizeHint() const override { return QSize(dpi(44), dpi(44)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isHovered() || isPressed() || hasKeyboardFocus()) {
            p.setPen(Qt::NoPen);
            // A pressed button gets a stronger disc than one that is merely hovered or focused.
            p.setBrush(QColor(255, 255, 255, isPressed() ? 50 : 28));
            p.drawEllipse(QRectF(rect()).adjusted(dp(2), dp(2), -dp(2), -dp(2)));
        }
        const double s = dp(26);
        paintJbIcon(p, JbIcon::Close, QRectF((width() - s) / 2, (height() - s) / 2, s, s), Qt::white);
    }
};

} // namespace

QrScanPage::QrScanPage(std::function<QCoro::Task<QString>(QString)> cardOwner, QWidget *parent) : MvPage(parent)
{
    // Promises Qt that paintEvent covers every pixel; its first fill of the whole rectangle keeps
    // that promise and must stay.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Lets the page itself hold the keyboard focus, so that Escape reaches keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    // The task lasts until the content sheet closes, which keeps the flow busy and stops further
    // texts from stacking sheets.
    m_flow = new QrScanFlow(std::move(cardOwner), [this](QString text) -> QCoro::Task<void> { co_await showQrContent(this, text); }, this);
    connect(m_flow, &QrScanFlow::finished, this, [this](const QString &result) { close(result); });
    connect(m_flow, &QrScanFlow::errorChanged, this, qOverload<>(&QWidget::update));
    m_close = new CloseCross([this] { close(); }, this);
    // A tap handler is an ordinary function and cannot await, so the coroutine is started detached
    // and guards its own use of the page.
    m_pick = new QrButton(QrButton::Look::light, L(QStringLiteral("从相册选择")), [this] { startDetached(pickPicture()); }, this);
    m_pick->setIcon(JbIcon::Image);
    m_pick->setHeight(50);
}

QRectF QrScanPage::scanWindow() const
{
    const double side = dp(kWindow);
    // The window's centre sits at 42 % of the height, leaving more room below for the hint, error
    // and button: at 800 px and scale 1 it spans 218 to 454.
    const double cy = height() * 0.42;
    return QRectF((width() - side) / 2, cy - side / 2, side, side);
}

QCoro::Task<void> QrScanPage::pickPicture()
{
    CoGuard alive(this);
    std::optional<PickedFile> picked;
    try {
        picked = co_await pickLocalFile(QStringLiteral("image/*"));
    } catch (const PickException &e) {
        // The page may have gone while the picker was open, and the toast needs it as its context.
        if (alive)
            showCenterToast(this, e.message);
        co_return;
    } catch (const std::exception &) {
        if (alive)
            showCenterToast(this, L(QStringLiteral("图片里没有找到二维码")));
        co_return;
    }
    if (!picked || !alive)
        co_return;
    QByteArray bytes = picked->bytes;
    // Only an empty byte array with a path leads to a read from disk. If the file cannot be opened
    // the bytes stay empty and still go to the flow, which reports that no code was found when
    // decoding yields nothing.
    if (bytes.isEmpty() && !picked->path.isEmpty()) {
        // A large picture travels by path.
        QFile file(picked->path);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    co_await m_flow->handlePicture(std::move(bytes));
}

void QrScanPage::resizeEvent(QResizeEvent *)
{
    const int bar = dpi(56);
    const QSize c = m_close->sizeHint();
    m_close->setGeometry(dpi(8), (bar - c.height()) / 2, c.width(), c.height());
    // A margin of 24 on each side until the maximum applies: a width of 400 gives 352, a width of
    // 600 gives 380 centred at x = 110.
    const int w = std::min(width() - dpi(48), dpi(kButtonMaxWidth));
    m_pick->setGeometry((width() - w) / 2, height() - dpi(32) - dpi(50), w, dpi(50));
}

void QrScanPage::envChanged(int changes)
{
    // The button stores its text and needs a new one; the painted texts are looked up on each
    // paint, so update() is enough for them.
    if (changes & UiChangeLang)
        m_pick->setText(L(QStringLiteral("从相册选择")));
    resizeEvent(nullptr);
    update();
}

void QrScanPage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    MvPage::keyPressEvent(event);
}

void QrScanPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), kBackground);

    // Where a camera picture would be: a faint camera in the window.
    const QRectF window = scanWindow();
    const double cam = dp(44);
    paintJbIcon(p, JbIcon::Camera, QRectF(window.center().x() - cam / 2, window.center().y() - cam / 2, cam, cam),
                QColor(255, 255, 255, 40));

    // The mask: black at 60 % outside the rounded window.
    QPainterPath outside;
    // The whole page minus the rounded window, so the fill darkens the surroundings and leaves the
    // camera symbol untouched.
    outside.addRect(rect());
    QPainterPath hole;
    hole.addRoundedRect(window, dp(22), dp(22));
    p.fillPath(outside.subtracted(hole), QColor(0, 0, 0, 153));

    // Two 28 px strokes at each corner along its edges.
    p.setPen(QPen(kCorner, dp(4), Qt::SolidLine, Qt::RoundCap));
    const double l = dp(28);
    const QPointF corners[4] = {window.topLeft(), window.topRight(), window.bottomLeft(), window.bottomRight()};
    for (int i = 0; i < 4; ++i) {
        const QPointF c = corners[i];
        // Even indices are the left corners and the first two are the top ones, so the strokes
        // point inwards: the top right corner, index 1, goes left and down.
        const double dx = (i % 2 == 0) ? l : -l;
        const double dy = (i < 2) ? l : -l;
        p.drawLine(c, c + QPointF(dx, 0));
        p.drawLine(c, c + QPointF(0, dy));
    }

    // The bar's title.
    p.setPen(Qt::white);
    p.setFont(uiFont(18, 700));
    p.drawText(QRectF(0, 0, width(), dp(56)), Qt::AlignCenter, L(QStringLiteral("扫一扫")));

    // The hint and the error line above the button.
    const double buttonTop = m_pick->geometry().top();
    // y is the bottom edge of the next text and moves upwards. With the button at 700 and an error
    // 40 px high, the error fills 640 to 680 and the hint ends at 632; without an error the hint
    // ends at 680.
    double y = buttonTop - dp(20);
    const QString error = m_flow->error();
    if (!error.isEmpty()) {
        const QFont f = uiFont(15, 600);
        const QRectF box(dp(24), 0, width() - dp(48), dp(60));
        // Measured with the same width, font and flags as the drawing below, so a wrapped message
        // gets the height it needs.
        const QRectF needed = QFontMetricsF(f).boundingRect(box, Qt::AlignHCenter | Qt::TextWordWrap, error);
        y -= needed.height();
        p.setFont(f);
        p.setPen(kError);
        p.drawText(QRectF(dp(24), y, width() - dp(48), needed.height()), Qt::AlignHCenter | Qt::TextWordWrap, error);
        y -= dp(8);
    }
    const QFont hint = uiFont(15);
    const double hh = QFontMetricsF(hint).height();
    p.setFont(hint);
    p.setPen(QColor(255, 255, 255, 179));
    p.drawText(QRectF(0, y - hh, width(), hh), Qt::AlignCenter, L(QStringLiteral("对准二维码")));
}

// Completes when the page closes; without a navigator above the context it gives nullopt and no
// page is created.
QCoro::Task<std::optional<QString>> scanMvQr(QWidget *context, std::function<QCoro::Task<QString>(QString)> cardOwner)
{
    Navigator *nav = Navigator::rootOf(context);
    if (!nav)
        co_return std::nullopt;
    co_return co_await nav->push<QString>(new QrScanPage(std::move(cardOwner)), RouteOptions::page(QStringLiteral("/scan")));
}

} // namespace mv
