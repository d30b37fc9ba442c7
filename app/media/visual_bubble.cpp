#include "media/visual_bubble.h"
#include "media/media_pool.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "core/picture_scale.h"
#include "media/download_center.h"
#include "media/media_marks.h"
#include "media/media_origin.h"
#include "ui/kit/jb_bubble.h"

#include <QFutureWatcher>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>
#include <QPainterPath>
#include <QPixmapCache>

#include <algorithm>

namespace mv {

namespace {

QString captionOf(const VisualBubbleInfo &i)
{
    const QString c = i.caption.trimmed();
    return c.isEmpty() ? i.message.text().trimmed() : c;
}

// The visual caches a bubble without a download center keeps for itself.
VisualCaches *ownCaches(QObject *owner)
{
    auto *c = owner->findChild<VisualCaches *>(QString(), Qt::FindDirectChildrenOnly);
    return c ? c : new VisualCaches(owner);
}

QCoro::Task<void> awaitFrame(QPointer<VisualBubble> bubble, QPointer<VisualCaches> caches, TextMessage message,
                             std::function<void(const std::optional<VideoFrame> &)> done)
{
    if (!caches)
        co_return;
    CoGuard alive(bubble.data());
    std::optional<VideoFrame> frame = co_await caches->videoFrameOf(message);
    if (!alive)
        co_return;
    done(frame);
}

} // namespace

VisualBubble::VisualBubble(VisualBubbleInfo info, DownloadCenter *center, QWidget *parent)
    : MediaBubbleFrame(mediaFrameOf(info, info.quoteText.isEmpty() ? info.message.quoteText() : info.quoteText, captionOf(info)), parent), m_info(std::move(info)), m_center(center)
{
    m_box = new VisualPictureBox(this);
    setBody(m_box, true);
    resolve();
    m_resolving = false;
}

VisualBubble::~VisualBubble() = default;

void VisualBubble::setMessage(const TextMessage &message)
{
    const TextMessage &old = m_info.message;
    const bool changed = old.clientMsgID() != message.clientMsgID() || old.mediaURL() != message.mediaURL() ||
                         old.localBytes() != message.localBytes() || mediaCacheKey(old) != mediaCacheKey(message);
    m_info.message = message;
    if (!changed)
        return;
    m_resolving = true;
    resolve();
    m_resolving = false;
    relayout();
}

void VisualBubble::resolve()
{
    VisualCaches &caches = m_center ? m_center->visuals() : *ownCaches(this);
    const TextMessage &m = m_info.message;
    m_frameFailed = false;
    m_key = mediaCacheKey(m);
    const QString key = m_key;
    ++m_generation;
    if (m.mediaWidth() >= 1 && m.mediaHeight() >= 1) {
        m_ratio = double(m.mediaWidth()) / double(m.mediaHeight());
        caches.setRatio(key, *m_ratio);
    } else {
        m_ratio = caches.ratio(key);
    }
    if (m_box)
        m_box->refresh();

    if (isVideoMessage(m)) {
        if (const std::optional<VideoFrame> f = caches.frame(key)) {
            if (!m_ratio)
                m_ratio = double(f->width) / double(f->height);
            caches.setRatio(key, *m_ratio);
            const QString k = QStringLiteral("v:") + key;
            setSource(caches.provider(k, [&] { return PictureSource{k, f->bytes, {}, {}, 0}; }));
            return;
        }
        setSource(std::nullopt);
        QPointer<VisualBubble> self(this);
        QPointer<VisualCaches> cachesRef(&caches);
        startDetached(awaitFrame(self, cachesRef, m, [self, cachesRef, key](const std::optional<VideoFrame> &f) {
            if (!self || self->m_key != key)
                return;
            if (!f) {
                self->m_frameFailed = true;
                self->m_box->refresh();
                return;
            }
            const bool wasKnown = self->m_ratio.has_value();
            if (!wasKnown)
                self->m_ratio = double(f->width) / double(f->height);
            if (cachesRef)
                cachesRef->setRatio(key, *self->m_ratio);
            const QString k = QStringLiteral("v:") + key;
            const PictureSource s = cachesRef ? cachesRef->provider(k, [&] { return PictureSource{k, f->bytes, {}, {}, 0}; })
                                              : PictureSource{k, f->bytes, {}, {}, 0};
            self->setSource(s);
            if (!wasKnown)
                self->relayout();
        }));
        return;
    }
    QByteArray bytes = m.localBytes().value_or(QByteArray());
    if (!bytes.isEmpty())
        caches.setSentBytes(key, bytes);
    else
        bytes = caches.sentBytes(key);
    setSource(photoOf(m_center, key, bytes, m.mediaURL()));
}

void VisualBubble::setSource(std::optional<PictureSource> source)
{
    m_source = source;
    m_decodeFailed = false;
    const int generation = ++m_generation;
    if (m_box)
        m_box->refresh();
    if (!source)
        return;
    // The box is never wider than it can be drawn: the picture is decoded no wider, so it
    // arrives small and needs no scaling down on the UI thread.
    PictureSource sized = *source;
    m_loadWidth = drawWidth();
    if (sized.width != 0)
        sized.width = std::min(sized.width, m_loadWidth);
    const QString key = m_key;
    const QString pictureKey = sized.key + QLatin1Char(':') + QString::number(sized.width);
    QPointer<VisualBubble> self(this);
    // The probe: the first decoded picture also tells the ratio when it is not known.
    loadPicture(sized, this, [self, generation, key, pictureKey](const QImage &image) {
        if (!self || self->m_generation != generation)
            return;
        if (image.isNull()) {
            self->m_decodeFailed = true;
            self->m_box->refresh();
            return;
        }
        self->m_picture = image;
        self->m_pictureKey = pictureKey;
        if (!self->m_ratio && image.width() > 0 && image.height() > 0)
            self->adoptRatio(double(image.width()) / double(image.height()));
        self->m_box->refresh();
    });
}

int VisualBubble::drawWidth() const { return visualDrawWidth(dp(1) * devicePixelRatioF()); }

void VisualBubble::scaleChanged()
{
    // A larger scale needs the picture decoded wider again.
    if (m_source && m_source->width != 0 && drawWidth() != m_loadWidth)
        setSource(m_source);
}

void VisualBubble::adoptRatio(double ratio)
{
    VisualCaches &caches = m_center ? m_center->visuals() : *ownCaches(this);
    caches.setRatio(m_key, ratio);
    if (m_ratio == ratio)
        return;
    m_ratio = ratio;
    if (!m_resolving)
        relayout();
}

QString VisualBubble::shownCaption() const { return captionOf(m_info); }

bool VisualBubble::playsInline() const
{
    return isVideoMessage(m_info.message) && !m_info.message.mediaURL().isEmpty() &&
           m_info.status != QLatin1String("failed");
}

QString VisualBubble::shows() const
{
    if (!m_picture.isNull())
        return QStringLiteral("picture");
    if (m_source)
        return m_decodeFailed ? QStringLiteral("broken") : QStringLiteral("spinner");
    if (m_frameFailed && !playsInline())
        return QStringLiteral("broken");
    return m_frameFailed ? QStringLiteral("empty") : QStringLiteral("spinner");
}

bool VisualBubble::showsCover() const
{
    if (m_info.status == QLatin1String("pending"))
        return false;
    // A picture that came but cannot be decoded cannot be shown either.
    if (m_source && m_decodeFailed && m_picture.isNull())
        return true;
    return !playsInline() && !m_source && (m_frameFailed || m_info.status == QLatin1String("failed"));
}

bool VisualBubble::showsBackdrop() const
{
    return m_picture.isNull() || !pictureFitsBox(m_ratio, QSizeF(m_box->size()));
}

QRectF VisualBubble::pictureRect() const { return QRectF(m_box->geometry()); }

StampRetry *VisualBubble::retryOnPicture() const { return m_box->retry(); }

double VisualBubble::bubbleWidthFor(double granted) const
{
    const double width = std::max(granted - sideMargin() - 56, 140.0);
    return visualBoxSize(m_ratio.value_or(4.0 / 3.0), width).width();
}

double VisualBubble::bodyHeightFor(double bubbleWidth) const
{
    return visualBoxSize(m_ratio.value_or(4.0 / 3.0), bubbleWidth).height();
}

// --- The picture box ---

VisualPictureBox::VisualPictureBox(VisualBubble *bubble)
    : JbFocusPressable(isVideoMessage(bubble->m_info.message) ? L("视频") : L("图片"), bubble->m_info.onOpen, bubble),
      m_bubble(bubble), m_anchor(new MediaOriginAnchor(this, [this] { return QRectF(rect()); }, this)),
      m_spinner(new MediaSpinner(28, this))
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_anchor->setShape([this] { return m_bubble->clipFor(this); });
    m_anchor->setPaintOver([this](QPainter &p) { paintPills(p); });
    m_spinner->hide();
    const VisualBubbleInfo &i = bubble->m_info;
    if (i.status == QLatin1String("failed") && i.onRetry && captionOf(i).isEmpty())
        m_retry = new StampRetry(i.onRetry, this);
}

void VisualPictureBox::refresh()
{
    m_anchor->set(m_bubble->m_info.message.clientMsgID(), 14, m_bubble->m_ratio);
    m_spinner->setVisible(m_bubble->shows() == QLatin1String("spinner") && !m_anchor->hidden());
    m_layer.invalidate();
    update();
}

void VisualPictureBox::resizeEvent(QResizeEvent *)
{
    m_layer.invalidate();
    m_spinner->centreOn(QRectF(rect()).center());
    if (m_retry)
        m_retry->placeOver(stampPillRetryRect(onPictureStamp(mediaStampOf(m_bubble->m_info)), QRectF(rect())));
    m_anchor->set(m_bubble->m_info.message.clientMsgID(), 14, m_bubble->m_ratio);
}

namespace {
// The shared smooth scaling of a decoded picture at a size: rows built again while the
// list scrolls, and boxes of the same picture and size, draw it without scaling again.
QString scaledKey(const QString &pictureKey, const QSize &size)
{
    return QStringLiteral("mv-visual-fit:%1:%2x%3").arg(pictureKey).arg(size.width()).arg(size.height());
}
} // namespace

QImage VisualPictureBox::pictureAt(const QSize &want)
{
    const QImage &picture = m_bubble->m_picture;
    if (picture.size() == want)
        return picture; // decoded at the drawn size: nothing to scale
    if (m_smooth.size() == want && m_smoothFrom == picture.cacheKey())
        return m_smooth;
    QPixmap shared;
    if (!m_bubble->m_pictureKey.isEmpty() && QPixmapCache::find(scaledKey(m_bubble->m_pictureKey, want), &shared) &&
        shared.size() == want) {
        m_smooth = shared.toImage();
        m_smoothFrom = picture.cacheKey();
        return m_smooth;
    }
    return {};
}

void VisualPictureBox::scaleSmoothly(const QSize &want)
{
    const QImage picture = m_bubble->m_picture;
    if (m_scaling == std::pair(picture.cacheKey(), want))
        return;
    m_scaling = {picture.cacheKey(), want};
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this,
            [this, watcher, key = picture.cacheKey(), shareAs = m_bubble->m_pictureKey, want] {
        watcher->deleteLater();
        if (m_bubble->m_picture.cacheKey() != key)
            return;
        m_smooth = watcher->result();
        m_smoothFrom = key;
        if (!shareAs.isEmpty() && !m_smooth.isNull())
            QPixmapCache::insert(scaledKey(shareAs, want), QPixmap::fromImage(m_smooth));
        m_layer.invalidate();
        update();
    });
    watcher->setFuture(
        runOnMediaPool([picture, want] { return scalePicture(picture, want); }));
}

void VisualPictureBox::envChanged(int changes)
{
    m_layer.invalidate();
    m_bubble->scaleChanged();
    JbFocusPressable::envChanged(changes);
}

void VisualPictureBox::paintEvent(QPaintEvent *)
{
    if (m_anchor->hidden()) {
        // Lifted off into the viewer: the box keeps its place, the bubble's fill.
        QPainter p(this);
        m_bubble->paintFillFor(p, this);
        return;
    }
    // The box is drawn in a layer of its own, made again only when what it shows
    // changes: scrolling the list only copies it. The bubble's fill under the picture is
    // part of the layer (the bubble leaves the box's rectangle to it).
    const QRgb fill = m_bubble->fillColour().rgba();
    if (fill != m_layerFill) {
        m_layer.invalidate();
        m_layerFill = fill;
    }
    m_layer.paint(this, hasKeyboardFocus(), m_bubble->clipFor(this), m_bubble->fillColour().alpha() == 255,
                  [this](QPainter &p) { paintUnder(p); }, [this](QPainter &p) { paintOver(p); });
}

void VisualPictureBox::paintPills(QPainter &p) const
{
    const VisualBubbleInfo &i = m_bubble->m_info;
    const QRectF box(rect());
    if (isVideoMessage(i.message) && i.message.mediaSeconds() > 0)
        paintDurationPill(p, box.topLeft() + QPointF(dp(8), dp(8)), clock(i.message.mediaSeconds()));
    if (m_bubble->shownCaption().isEmpty())
        paintStampPill(p, onPictureStamp(mediaStampOf(i)), box);
}

void VisualPictureBox::paintUnder(QPainter &p)
{
    const VisualBubble &b = *m_bubble;
    const QRectF box(rect());
    const bool fits = !b.m_picture.isNull() && pictureFitsBox(b.m_ratio, box.size() / dp(1));
    // The picture is drawn once, at its drawn size: the smooth scaling is made off the
    // UI thread, and until it is there the box shows its backdrop (a plain scaling first
    // would cost the UI thread a scaling and the box a second drawing).
    QRectF target;
    QImage shown;
    const qreal ratio = p.device()->devicePixelRatioF();
    if (!b.m_picture.isNull()) {
        target = fits ? box : fittedPictureRect(QSizeF(b.m_picture.size()), box);
        const QSize want = (target.size() * ratio).toSize();
        shown = pictureAt(want);
        if (shown.isNull() && !want.isEmpty())
            scaleSmoothly(want);
    }
    // The bubble's fill under all of it (it shows through a see-through picture).
    p.fillRect(QRectF(QPointF(0, 0), QSizeF((QSizeF(size()) * ratio).toSize()) / ratio), b.fillColour());
    if (!fits || shown.isNull()) {
        paintVisualBackdrop(p, box, isDark(this));
    }
    if (!shown.isNull()) {
        p.drawImage(target, shown);
        ++m_pictureDraws;
    }
}

void VisualPictureBox::paintOver(QPainter &p)
{
    const VisualBubble &b = *m_bubble;
    const VisualBubbleInfo &i = b.m_info;
    const QRectF box(rect());
    const QString shows = b.shows();
    const bool video = isVideoMessage(i.message);
    // (A loading picture's spinner is a child of the box: it turns over the drawing.)
    if (shows == QLatin1String("broken"))
        paintBrokenMark(p, box.center(), 36, video);
    if (video && shows != QLatin1String("spinner"))
        paintPlayBadge(p, box.center(), 44, 28);
    // (The muted inline video of a video that plays inline is laid over this box by the
    // inline video layer, which finds the box through the media origin anchors, and
    // draws the pills again over the video.)
    paintPills(p);
    if (b.showsCover())
        paintMediaBrokenCover(p, box, false);
    if (hasKeyboardFocus()) {
        QPainterPath ring;
        ring.addRoundedRect(box.adjusted(dp(2), dp(2), -dp(2), -dp(2)), dp(12), dp(12));
        paintFocusRing(p, ring);
    }
}

} // namespace mv
