/*
 * Draws blurred shadows of rounded rectangles and keeps them beside the widget that casts them.
 * paintSoftShadow looks up a tinted picture in a shared cache and, on a miss, builds it from an
 * alpha mask softened by box blurs. CastShadow asks its source function for the shadows again at
 * each layout and paint, and an event filter on the caster triggers the layout.
 */
#include "ui/toolkit/soft_shadow.h"

#include <QCache>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace mv {

namespace {

// One pass of a box blur over the alpha bytes, horizontally or vertically.
void boxPass(std::vector<uint8_t> &src, std::vector<uint8_t> &dst, int w, int h, int r, bool horizontal)
{
    const int len = horizontal ? w : h;
    const int lines = horizontal ? h : w;
    const int window = 2 * r + 1;
    for (int line = 0; line < lines; ++line) {
        auto at = [&](int i) -> uint8_t & {
            return horizontal ? src[std::size_t(line) * w + i] : src[std::size_t(i) * w + line];
        };
        auto out = [&](int i) -> uint8_t & {
            return horizontal ? dst[std::size_t(line) * w + i] : dst[std::size_t(i) * w + line];
        };
        // Pixels outside the line count as 0 but the divisor stays the full window, so edges fade
        // out. With r = 1, a lone 255 becomes 85, 85, 85.
        int sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += (i >= 0 && i < len) ? at(i) : 0;
        for (int i = 0; i < len; ++i) {
            out(i) = uint8_t(sum / window);
            // The sum slides from the window around i to the one around i + 1. The leaving pixel
            // is read again here, so src and dst must be different buffers.
            const int add = i + r + 1;
            const int sub = i - r;
            sum += (add < len ? at(add) : 0) - (sub >= 0 ? at(sub) : 0);
        }
    }
}

// A blurred white mask of the rounded rectangle, padded by 3 sigma on every side.
QImage blurredMask(int w, int h, double radius, double sigma)
{
    const int pad = int(std::ceil(sigma * 3));
    const int W = w + 2 * pad, H = h + 2 * pad;
    QImage img(W, H, QImage::Format_Alpha8);
    img.fill(0);
    {
        // The scope ends the painter before the image's bytes are read below.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(pad, pad, w, h), radius, radius);
    }
    if (sigma > 0.3) {
        std::vector<uint8_t> a(std::size_t(W) * H), b(std::size_t(W) * H);
        // Rows are copied one at a time because QImage may pad its scan lines, while the vectors
        // hold exactly W bytes a row.
        for (int y = 0; y < H; ++y)
            memcpy(&a[std::size_t(y) * W], img.constScanLine(y), std::size_t(W));
        // Three box passes approximate the Gaussian.
        const int r = std::max(1, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
        // Each round goes a to b and back, so the result ends in a. For blur 10, sigma is 6.27, r
        // is 6 and the padding 19: three passes spread 18 px and stay inside it.
        for (int k = 0; k < 3; ++k) {
            boxPass(a, b, W, H, r, true);
            boxPass(b, a, W, H, r, false);
        }
        for (int y = 0; y < H; ++y)
            memcpy(img.scanLine(y), &a[std::size_t(y) * W], std::size_t(W));
    }
    return img;
}

} // namespace

void paintSoftShadow(QPainter &p, const SoftShadow &s)
{
    if (s.colour.alpha() == 0 || s.rect.isEmpty())
        return;
    const double sigma = s.blur > 0 ? s.blur * 0.57735 + 0.5 : 0;
    const int w = int(std::ceil(s.rect.width()));
    const int h = int(std::ceil(s.rect.height()));
    // Position and offset are not in the key, so a moving shadow reuses its picture. Whatever else
    // changes the pixels has to be added to it.
    const QString key = QStringLiteral("%1:%2:%3:%4:%5")
                            .arg(w)
                            .arg(h)
                            .arg(s.radius, 0, 'f', 1)
                            .arg(sigma, 0, 'f', 2)
                            .arg(s.colour.rgba(), 0, 16);
    static QCache<QString, QImage> cache(48);
    QImage *tinted = cache.object(key);
    if (!tinted) {
        const QImage mask = blurredMask(w, h, s.radius, sigma);
        tinted = new QImage(mask.size(), QImage::Format_ARGB32_Premultiplied);
        tinted->fill(Qt::transparent);
        QPainter tp(tinted);
        tp.drawImage(0, 0, mask);
        // SourceIn keeps the mask's alpha and swaps its black for the shadow colour.
        tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tp.fillRect(tinted->rect(), s.colour);
        tp.end();
        // The cache owns the picture from here on; each entry costs 1, so at most 48 are kept.
        cache.insert(key, tinted);
    }
    // This must equal the padding in blurredMask, or the shape shifts away from its rectangle.
    const int pad = int(std::ceil(sigma * 3));
    p.drawImage(QPointF(s.rect.x() + s.offset.x() - pad, s.rect.y() + s.offset.y() - pad), *tinted);
}

CastShadow::CastShadow(QWidget *caster, Source source) : QWidget(nullptr), m_caster(caster), m_source(std::move(source))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    caster->installEventFilter(this);
    // The pointer is cleared at once because deletion waits for the event loop, and calls until
    // then must find no caster.
    QObject::connect(caster, &QObject::destroyed, this, [this] {
        m_caster = nullptr;
        deleteLater();
    });
    follow();
}

QRect CastShadow::bleedRect() const
{
    if (!m_caster || !m_source)
        return QRect();
    QRectF out;
    for (const SoftShadow &s : m_source()) {
        const double sigma = s.blur > 0 ? s.blur * 0.57735 + 0.5 : 0;
        // The extra pixel leaves room for sizes rounded up. A 100 × 40 shape with blur 10 and
        // offset (0, 4) gives a 140 × 80 area starting at (-20, -16).
        out |= s.rect.translated(s.offset).adjusted(-sigma * 3 - 1, -sigma * 3 - 1, sigma * 3 + 1, sigma * 3 + 1);
    }
    return out.toAlignedRect().translated(m_caster->pos());
}

void CastShadow::follow()
{
    if (!m_caster)
        return;
    QWidget *parent = m_caster->parentWidget();
    // Both must be siblings for stackUnder and the shared coordinates to work. setParent hides the
    // widget, so visibility is set again afterwards.
    if (parentWidget() != parent) {
        setParent(parent);
    }
    if (!parent) {
        hide();
        return;
    }
    setGeometry(bleedRect());
    stackUnder(m_caster);
    setVisible(m_caster->isVisible());
    update();
}

void CastShadow::refresh() { follow(); }

bool CastShadow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_caster) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
            follow();
            break;
        default:
            break;
        }
    }
    // The events are only observed; the caster still has to receive them.
    return false;
}

void CastShadow::paintEvent(QPaintEvent *)
{
    if (!m_caster || !m_source)
        return;
    QPainter p(this);
    // Moves the origin to the caster's corner: a caster at (50, 30) with its shadow widget at (30,
    // 14) gives a shift of (20, 16).
    p.translate(m_caster->pos() - pos());
    for (const SoftShadow &s : m_source())
        paintSoftShadow(p, s);
}

} // namespace mv
