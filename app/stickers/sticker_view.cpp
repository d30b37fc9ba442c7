/*
 * Shows one sticker from either of two sources: a still view loads one picture into m_picture, a
 * moving one attaches to a shared FrameSource and repaints on its updates. prepare() chooses
 * between them, after release() has let go of the previous source, and runs again when the key,
 * the mode or the environment changes. look() turns the load state into placeholder, picture or
 * broken, and paintEvent() draws accordingly. m_serial ties a late result to the request that
 * asked for it.
 */
#include "stickers/sticker_view.h"

#include "core/lang.h"
#include "stickers/sticker_frames.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/net_image.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace mv::stickers {

int stickerSide(int windowWidth) { return windowWidth >= 700 ? 184 : 164; }

QRectF stickerContentRect(const QRectF &box, int w, int h)
{
    // Sizes below 1 count as 1, so a 0 × 0 sticker gets a square. In a 184 × 184 box a 512 × 256
    // sticker has r = 2 and becomes 184 × 92, starting 46 below the top.
    const double r = double(std::max(1, w)) / double(std::max(1, h));
    const double side = std::min(box.width(), box.height());
    const QSizeF size = r >= 1 ? QSizeF(side, side / r) : QSizeF(side * r, side);
    return QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                  size.height());
}

void paintStickerPlaceholder(QPainter &p, const QRectF &box, bool dark)
{
    const double d = std::min(box.width(), box.height()) * 0.62;
    p.setPen(Qt::NoPen);
    p.setBrush(dark ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 15));
    p.drawEllipse(QRectF(box.center().x() - d / 2, box.center().y() - d / 2, d, d));
}

void paintStickerBroken(QPainter &p, const QRectF &box, const QColor &sub)
{
    // Sized by the view's box: the icon 0.28 of it, the text only in boxes of 96 and up.
    const double side = std::min(box.width(), box.height());
    const QColor colour = Jb::alpha(sub, 0.6);
    const double icon = side * 0.28;
    const bool withText = side >= dp(96);
    const QFont font = uiFont(12);
    const double textH = withText ? QFontMetricsF(font).height() + dp(6) : 0;
    // Face and text are centred as one block. With side 100, icon 28 and textH 26 the face starts
    // at 50 - 27 = 23 and the text at 57; without text the face is centred alone.
    const QRectF face(box.center().x() - icon / 2, box.center().y() - (icon + textH) / 2, icon, icon);
    // A neutral face: a ring, two eyes and a straight mouth.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, std::max(1.0, icon * 0.08)));
    // The inset of 0.05 exceeds half the 0.08 stroke, which keeps the ring inside the face box.
    p.drawEllipse(face.adjusted(icon * 0.05, icon * 0.05, -icon * 0.05, -icon * 0.05));
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    const double eye = icon * 0.07;
    p.drawEllipse(QPointF(face.left() + icon * 0.36, face.top() + icon * 0.4), eye, eye);
    p.drawEllipse(QPointF(face.left() + icon * 0.64, face.top() + icon * 0.4), eye, eye);
    p.setPen(QPen(colour, std::max(1.0, icon * 0.08), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(face.left() + icon * 0.33, face.top() + icon * 0.66),
               QPointF(face.left() + icon * 0.67, face.top() + icon * 0.66));
    if (withText) {
        p.setFont(font);
        p.setPen(sub);
        p.drawText(QRectF(box.left(), face.bottom() + dp(6), box.width(), textH), Qt::AlignHCenter | Qt::AlignTop,
                   L("表情已失效"));
    }
}

StickerView::StickerView(const Sticker &sticker, double size, bool still, QWidget *parent)
    : MvView(parent), m_sticker(sticker), m_size(size), m_still(still)
{
    setFixedSize(sizeHint());
    setAccessibleName(sticker.label());
    prepare();
}

StickerView::~StickerView() { release(); }

QSize StickerView::sizeHint() const
{
    const int s = int(std::lround(dp(m_size)));
    return QSize(s, s);
}

int StickerView::pixels() const { return std::max(1, int(std::lround(dp(m_size) * devicePixelRatioF()))); }

void StickerView::release()
{
    // The source can outlive this view's pointer to it, so the signal link and the attachment are
    // undone before the reset. Without a source this does nothing, so repeated calls are harmless.
    if (m_source) {
        disconnect(m_sourceLink);
        m_source->detach(this);
        m_source.reset();
    }
}

void StickerView::setSticker(const Sticker &sticker, bool still)
{
    // Compared before m_sticker is overwritten. The new record is stored either way, since
    // painting reads its w and h.
    const bool again = sticker.key != m_sticker.key || still != m_still;
    m_sticker = sticker;
    m_still = still;
    if (again)
        prepare();
}

void StickerView::showAnother(const Sticker &sticker, bool still)
{
    if (sticker.key == m_sticker.key && still == m_still)
        return;
    // prepare() keeps the old picture for a still view, so it has to be dropped here.
    m_picture = QImage();
    m_sticker = sticker;
    m_still = still;
    setAccessibleName(sticker.label());
    prepare();
    update();
}

void StickerView::replay()
{
    if (m_source)
        m_source->restart();
}

StickerView::Look StickerView::look() const
{
    // Broken wins over a picture that is still held. While a source exists its frame decides, and
    // m_picture is not consulted.
    if (m_broken || (m_source && m_source->state() == FrameSource::State::Broken))
        return Look::Broken;
    if (m_source)
        return m_source->frame().isNull() ? Look::Placeholder : Look::Picture;
    return m_picture.isNull() ? Look::Placeholder : Look::Picture;
}

void StickerView::prepare()
{
    // A source left in place would still be preferred by look() and paintEvent() after a change to
    // still.
    release();
    // Outdates loads already under way: if A was requested as 3 and B as 4, A's late result finds
    // 4 and is dropped.
    const int serial = ++m_serial;
    m_broken = false;
    const int px = pixels();
    const bool vector = m_sticker.fmt == QLatin1String("tgs");
    if (!m_still) {
        // A moving view (bubble, preview, hovered cell): the shared frames at this size.
        m_source = FrameSource::of(m_sticker, px);
        m_sourceLink = connect(m_source.get(), &FrameSource::updated, this, [this] { update(); });
        m_source->attach(this);
        m_picture = QImage();
        update();
        return;
    }
    // A still view keeps its previous picture while the new one loads.
    const QPointer<StickerView> self = this;
    const auto got = [self, serial](const QImage &image) {
        // The view may be gone, or may have moved on to another request, by the time the image
        // arrives. A null image marks it broken.
        if (!self || self->m_serial != serial)
            return;
        self->m_broken = image.isNull();
        self->m_picture = image;
        self->update();
    };
    // A vector sticker without a thumbnail has its still picture made by stillFrame(); the others
    // load an image by address.
    if (vector && !m_sticker.hasThumb()) {
        stillFrame(m_sticker, px, this, got);
        return;
    }
    const QString address = m_sticker.hasThumb() ? m_sticker.thumbUrl() : m_sticker.url();
    if (!loadNetImage(address, px, this, got))
        m_broken = true;
}

void StickerView::showEvent(QShowEvent *event)
{
    MvView::showEvent(event);
    if (m_source)
        m_source->wake();
}

void StickerView::envChanged(int changes)
{
    Q_UNUSED(changes);
    // The widget's side and the pixel count both depend on the scale, so the picture is requested
    // again at the new size.
    setFixedSize(sizeHint());
    prepare();
}

void StickerView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = rect();
    const Look shown = look();
    if (shown == Look::Broken) {
        paintStickerBroken(p, box, Jb::sub(this));
        return;
    }
    if (shown == Look::Placeholder) {
        paintStickerPlaceholder(p, box, Jb::darkOf(this));
        return;
    }
    const QImage image = m_source ? m_source->frame() : m_picture;
    const QRectF content = stickerContentRect(box, m_sticker.w, m_sticker.h);
    // "Contain": the picture keeps its own shape inside the content box.
    const QSizeF fitted = QSizeF(image.size()).scaled(content.size(), Qt::KeepAspectRatio);
    const QRectF target(content.center().x() - fitted.width() / 2, content.center().y() - fitted.height() / 2,
                        fitted.width(), fitted.height());
    // Compares logical sizes: a 246 px image at ratio 1.5 is 164 wide and matches a fitted width
    // of 164. The copy then starts at a rounded point, while other sizes are scaled into the
    // target.
    const QSizeF own = image.deviceIndependentSize();
    if (qAbs(own.width() - fitted.width()) < 0.5 && qAbs(own.height() - fitted.height()) < 0.5)
        p.drawImage(target.topLeft().toPoint(), image); // a frame made at its drawn size: a plain copy, no filtering
    else
        p.drawImage(target, image);
    if (m_source)
        m_source->wake();
}

} // namespace mv::stickers
