/*
 * Lays out the pictures and videos of one album as rows of cells and draws each cell. The free
 * functions turn an item count and a width into rows, heights and decode widths, and the bubble,
 * its grid and the cells' loading take their measures from them. Each cell runs its own chain:
 * find the bytes or video frame, have the picture decoded, have it cropped on the media pool,
 * paint the crop. Cache key, wanted size and a generation counter decide whether a late result
 * still counts. The bubble sorts its items before making cells, because cells read its info while
 * being constructed.
 */
#include "media/album_mosaic.h"
#include "media/media_pool.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "media/download_center.h"
#include "media/media_marks.h"
#include "media/media_origin.h"
#include "ui/kit/jb_style.h"

#include <QFutureWatcher>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

// Takes the first item with a non-empty quote, in the order the items arrived, since this runs
// before the album is sorted.
QString quotedTextOf(const QList<TextMessage> &items)
{
    for (const TextMessage &m : items)
        if (!m.quoteText().isEmpty())
            return m.quoteText();
    return {};
}

// The grid: places the cells row by row.
class AlbumGrid : public MvView {
public:
    AlbumGrid(AlbumMosaic *album) : MvView(album), m_album(album) { setAttribute(Qt::WA_NoSystemBackground); }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // Works in logical units and multiplies by s only when a cell is placed, so rows add up as
        // in albumGridHeight. An empty album still gets one row from albumRows, which is why the
        // inner loop also checks next against the cell count.
        const QList<MediaThumb *> &cells = m_album->cells();
        const double s = dp(1);
        const double w = width() / s;
        double y = 0;
        int next = 0;
        for (const int k : albumRows(int(cells.size()))) {
            const double h = albumRowHeight(w, k);
            const double cw = (w - (k - 1) * kAlbumGap) / k;
            for (int c = 0; c < k && next < cells.size(); ++c, ++next) {
                const QRectF r(c * (cw + kAlbumGap), y, cw, h);
                cells[next]->setGeometry(QRectF(r.topLeft() * s, r.size() * s).toAlignedRect());
            }
            y += h + kAlbumGap;
        }
    }

private:
    AlbumMosaic *m_album;
};

// Waits for a video's frame and hands it to done, which may receive nullopt. The parameters are
// taken by value because the coroutine outlives the call that starts it; references could dangle
// once it suspends.
QCoro::Task<void> awaitCellFrame(QPointer<MediaThumb> cell, QPointer<VisualCaches> caches, TextMessage message,
                                 std::function<void(const std::optional<VideoFrame> &)> done)
{
    if (!caches)
        co_return;
    // Made before the wait so that it can tell afterwards whether the cell was destroyed
    // meanwhile; done is then not called.
    CoGuard alive(cell.data());
    std::optional<VideoFrame> frame = co_await caches->videoFrameOf(message);
    if (!alive)
        co_return;
    done(frame);
}

} // namespace

QList<int> albumRows(int n)
{
    // Counts below 1 become 1 and counts above 9 become 9, so the list is never empty and its sum
    // is the clamped count, for example 7 = 3 + 2 + 2.
    switch (std::clamp(n, 1, 9)) {
    case 1:
        return {1};
    case 2:
        return {2};
    case 3:
        return {1, 2};
    case 4:
        return {2, 2};
    case 5:
        return {2, 3};
    case 6:
        return {3, 3};
    case 7:
        return {3, 2, 2};
    case 8:
        return {3, 3, 2};
    default:
        return {3, 3, 3};
    }
}

double albumBubbleWidth(double granted, bool besideAvatar)
{
    // A grant of 300 gives 300 - 12 - 56 = 232, or 240 beside an avatar. Beside an avatar the
    // upper limit is reached at a grant of 400.
    return std::clamp(granted - (besideAvatar ? 4 : 12) - 56, 160.0, 340.0);
}

double albumRowHeight(double w, int k)
{
    // Taking k <= 1 here also keeps a k of zero away from the division below.
    if (k <= 1)
        return std::min(0.62 * w, 220.0);
    // The same formula as the cell width in AlbumGrid, which is what makes the cells square: at w
    // = 340 a row of three is (340 - 3) / 3, about 112.3 high.
    return (w - (k - 1) * kAlbumGap) / k;
}

int albumCellDecodeWidth(int count, int index, double ratio, double pixelsPerLogical)
{
    // Written as !(ratio > 0) so that NaN is turned away together with zero and negative ratios.
    if (!(ratio > 0) || !std::isfinite(ratio) || index < 0)
        return 0;
    const double w = albumBubbleWidth(1e9, false); // the widest album
    int first = 0;
    for (const int k : albumRows(count)) {
        // first is the index of the row's first cell. With three items the rows are 1 and 2, so
        // index 1 passes the first row and is found in the second, where first is 1 and k is 2.
        if (index < first + k) {
            const double h = albumRowHeight(w, k);
            const double cw = (w - (k - 1) * kAlbumGap) / k;
            // The longer side over the shorter, so 1.5 and 1 / 1.5 stretch alike. In a row of two
            // at width 340 a cell is 169.25 wide; a ratio of 1.5 needs 253.9, rounded up to 254
            // pixels at scale 1 and 508 at scale 2.
            const double stretch = std::max(ratio, 1.0 / ratio);
            return int(std::ceil(std::max(cw, h) * stretch * std::max(1.0, pixelsPerLogical)));
        }
        first += k;
    }
    // The index lies past the last cell that is drawn.
    return 0;
}

double albumGridHeight(double w, int n)
{
    // Five items at w = 340 give rows of 2 and 3: one gap of 1.5, then 169.25 and about 112.3, in
    // all about 283.1.
    const QList<int> rows = albumRows(n);
    double h = (rows.size() - 1) * kAlbumGap;
    for (const int k : rows)
        h += albumRowHeight(w, k);
    return h;
}

QString albumClock(int64_t seconds)
{
    // Negative durations show as 0:00. Minutes are not folded into hours, so 3725 seconds reads
    // 62:05.
    seconds = std::max<int64_t>(0, seconds);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString albumCaption(const AlbumMosaicInfo &info)
{
    // Both sources are trimmed before they are tested, so a caption of spaces falls through to the
    // item texts, and an empty result means that no item has visible text either.
    const QString own = info.caption.trimmed();
    if (!own.isEmpty())
        return own;
    for (const TextMessage &m : info.items)
        if (!m.text().trimmed().isEmpty())
            return m.text().trimmed();
    return {};
}

// --- AlbumMosaic ---

AlbumMosaic::AlbumMosaic(AlbumMosaicInfo info, DownloadCenter *center, QWidget *parent)
    : MediaBubbleFrame(mediaFrameOf(info, quotedTextOf(info.items), albumCaption(info)), parent), m_info(std::move(info)), m_center(center)
{
    // In album order: the items may reach the chat in another (a picture shrunk before
    // its upload is stored after the videos picked with it). Equal places keep theirs.
    std::stable_sort(m_info.items.begin(), m_info.items.end(), [](const TextMessage &a, const TextMessage &b) {
        return a.mediaAlbumIndex() < b.mediaAlbumIndex();
    });
    auto *grid = new AlbumGrid(this);
    // Items past the ninth get no cell but stay in m_info, so code that counts cells has to apply
    // the same limit.
    const int n = int(std::min<qsizetype>(m_info.items.size(), 9));
    for (int i = 0; i < n; ++i)
        m_cells << new MediaThumb(this, m_info.items[i], i, grid);
    // Links each cell to the one before it, so Tab follows album order; a single cell needs no
    // link.
    for (int i = 1; i < n; ++i)
        QWidget::setTabOrder(m_cells[i - 1], m_cells[i]);
    if (!m_cells.isEmpty() && stampOnCell())
        m_cells.last()->setStampHere(true);
    setBody(grid);
}

bool AlbumMosaic::stampOnCell() const { return albumCaption(m_info).isEmpty(); }

double AlbumMosaic::bubbleWidthFor(double granted) const { return albumBubbleWidth(granted, m_info.besideAvatar); }

double AlbumMosaic::bodyHeightFor(double bubbleWidth) const
{
    // The full item count may be passed, because albumRows limits it to nine.
    return albumGridHeight(bubbleWidth, int(m_info.items.size()));
}

// --- MediaThumb ---

MediaThumb::MediaThumb(AlbumMosaic *album, TextMessage message, int index, QWidget *parent)
    : JbFocusPressable(QStringLiteral("%1 %2/%3")
                           .arg(isVideoMessage(message) ? L("视频") : L("图片"))
                           .arg(index + 1)
                           .arg(std::min<qsizetype>(album->info().items.size(), 9)),
                       album->info().onOpen ? std::function<void()>([f = album->info().onOpen, message] { f(message); })
                                            : std::function<void()>(),
                       parent),
      m_album(album), m_message(std::move(message)), m_index(index),
      m_anchor(new MediaOriginAnchor(this, [this] { return QRectF(rect()); }, this))
{
    setAttribute(Qt::WA_NoSystemBackground);
    // Asks the album for the outline at each call, so the anchor follows later changes of the
    // cell's place and size.
    m_anchor->setShape([this] { return m_album->clipFor(this); });
    // A muted inline video laid over the cell covers it as the picture does, under the
    // cell's duration and stamp.
    m_anchor->setCovers(true);
    m_anchor->setPaintOver([this](QPainter &p) { paintPills(p); });
    m_anchor->set(m_message.clientMsgID(), 6, std::nullopt);
    // Comes last because a photo already at hand leads straight into show(), which needs the
    // members and the album's info to be set.
    resolve();
}

void MediaThumb::setStampHere(bool here)
{
    m_stampHere = here;
    m_layer.invalidate();
    const AlbumMosaicInfo &i = m_album->info();
    // The retry control is made once, and only for a failed album that has a retry handler. It
    // gets its place in resizeEvent, not here.
    if (here && i.status == QLatin1String("failed") && i.onRetry && !m_retry)
        m_retry = new StampRetry(i.onRetry, this);
    update();
}

bool MediaThumb::showsCover() const
{
    // A failed item that has neither a URL nor bytes of its own has nothing to load a picture
    // from.
    return m_message.localStatus() == QLatin1String("failed") && m_message.mediaURL().isEmpty() &&
           m_message.localBytes().value_or(QByteArray()).isEmpty();
}

void MediaThumb::resolve()
{
    DownloadCenter *center = m_album->center();
    const QString key = mediaCacheKey(m_message);
    ++m_generation;
    if (isVideoMessage(m_message)) {
        // Without a download center a video has no source of frames, so the cell keeps its
        // placeholder. A photo can still come from its local bytes or URL.
        if (!center)
            return;
        QPointer<VisualCaches> caches(&center->visuals());
        QPointer<MediaThumb> self(this);
        startDetached(awaitCellFrame(self, caches, m_message, [self, caches, key](const std::optional<VideoFrame> &f) {
            if (!self || !f)
                return; // no frame: the placeholder colour stays
            // The prefix keeps the video's frame under another key than the plain media key that
            // photos use.
            const QString k = QStringLiteral("v:") + key;
            const PictureSource s = caches ? caches->provider(k, [&] { return PictureSource{k, f->bytes, {}, {}, 0}; })
                                           : PictureSource{k, f->bytes, {}, {}, 0};
            self->show(s);
        }));
        return;
    }
    // The message's own bytes come first, then those kept from sending; photoOf receives the URL
    // as well, for when both are empty.
    QByteArray bytes = m_message.localBytes().value_or(QByteArray());
    if (bytes.isEmpty() && center)
        bytes = center->visuals().sentBytes(key);
    if (const std::optional<PictureSource> s = photoOf(center, key, bytes, m_message.mediaURL()))
        show(*s);
}

void MediaThumb::show(const PictureSource &source)
{
    // Each call takes a new number and the callback compares it, so a slow load for an earlier
    // source cannot replace a newer picture.
    const int generation = ++m_generation;
    QPointer<MediaThumb> self(this);
    // Decoded no larger than it covers the cell: a smaller picture arrives sooner, holds
    // less of the decoded cache and is cheap to crop when drawn.
    PictureSource sized = source;
    // Keeps the source with its full width, not the sized copy, so that envChanged can ask for a
    // larger decode later.
    m_shown = source;
    m_loadWidth = decodeWidth();
    // A width of 0 on either side means no known limit, and the source is then left as it is.
    if (sized.width != 0 && m_loadWidth > 0)
        sized.width = std::min(sized.width, m_loadWidth);
    loadPicture(sized, this, [self, generation](const QImage &image) {
        if (!self || self->m_generation != generation || image.isNull())
            return; // the old picture (or the placeholder) stays
        self->m_picture = image;
        self->cropCover();
    });
}

// In device pixels: a cell of 112 by 112 at a ratio of 1.5 wants a crop of 168 by 168.
QSize MediaThumb::coverSize() const { return (QSizeF(size()) * devicePixelRatioF()).toSize(); }

void MediaThumb::cropCover()
{
    const QSize want = coverSize();
    const QImage picture = m_picture;
    // m_covering remembers the last request, so repeated calls with the same picture and size
    // start no second job.
    if (picture.isNull() || want.isEmpty() || m_covering == std::pair(picture.cacheKey(), want))
        return;
    m_covering = {picture.cacheKey(), want};
    // Scaled and cropped off the UI thread: a list scrolling past new cells only draws.
    auto *watcher = new QFutureWatcher<QImage>(this);
    // Connected before setFuture so that a job which ends at once is not missed. The key and size
    // are captured because both may change while the job runs.
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, key = picture.cacheKey(), want] {
        watcher->deleteLater();
        if (m_picture.cacheKey() != key || coverSize() != want)
            return; // a newer picture or size has its own crop coming
        m_cover = watcher->result();
        m_coverFrom = key;
        m_layer.invalidate();
        update();
    });
    watcher->setFuture(runOnMediaPool([picture, want] {
        // Expanding fills the wanted size and lets one side overshoot, which the centred copy cuts
        // off: a 400 by 200 picture for a 100 by 100 cell scales to 200 by 100 and is copied from
        // x = 50.
        const QImage scaled = picture.scaled(want, Qt::KeepAspectRatioByExpanding, Qt::FastTransformation);
        // In a format the painter draws without converting.
        return scaled
            .copy((scaled.width() - want.width()) / 2, (scaled.height() - want.height()) / 2, want.width(), want.height())
            .convertToFormat(scaled.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    }));
}

int MediaThumb::decodeWidth() const
{
    // Without known dimensions there is no ratio; the 0 makes show() keep the source's own width.
    if (m_message.mediaWidth() < 1 || m_message.mediaHeight() < 1)
        return 0;
    const int count = int(std::min<qsizetype>(m_album->info().items.size(), 9));
    return albumCellDecodeWidth(count, m_index, double(m_message.mediaWidth()) / m_message.mediaHeight(),
                                dp(1) * devicePixelRatioF());
}

void MediaThumb::resizeEvent(QResizeEvent *)
{
    m_layer.invalidate();
    cropCover();
    // The retry control has to follow the stamp, whose place depends on the cell's size.
    if (m_retry)
        m_retry->placeOver(stampPillRetryRect(onPictureStamp(mediaStampOf(m_album->info())), QRectF(rect())));
}

void MediaThumb::envChanged(int changes)
{
    m_layer.invalidate();
    // A larger scale needs the picture decoded larger again.
    if (m_shown && m_shown->width != 0 && decodeWidth() != m_loadWidth)
        show(*m_shown);
    JbFocusPressable::envChanged(changes);
}

void MediaThumb::paintEvent(QPaintEvent *)
{
    if (m_anchor->hidden())
        return;
    // Drawn in a layer of its own, made again only when what the cell shows changes.
    const bool covered = !m_picture.isNull() && m_coverFrom == m_picture.cacheKey() && !m_cover.isNull();
    // Opaque holds only for a crop without alpha at the exact current size, or for a placeholder
    // colour with full alpha. A crop stretched after a resize does not count.
    const bool opaque = covered ? !m_cover.hasAlphaChannel() && m_cover.size() == coverSize()
                                : Jb::field(isDark(this)).alpha() == 255;
    m_layer.paint(this, hasKeyboardFocus(), m_album->clipFor(this), opaque, [this](QPainter &p) { paintUnder(p); },
                  [this](QPainter &p) { paintOver(p); });
}

void MediaThumb::paintPills(QPainter &p) const
{
    const QRectF box(rect());
    if (isVideoMessage(m_message) && m_message.mediaSeconds() > 0)
        paintDurationPill(p, box.topLeft() + QPointF(dp(6), dp(6)), albumClock(m_message.mediaSeconds()), 600);
    if (m_stampHere)
        paintStampPill(p, onPictureStamp(mediaStampOf(m_album->info())), box);
}

void MediaThumb::paintUnder(QPainter &p)
{
    const QRectF box(rect());
    // The picture covering the cell, cropped (made off the UI thread); the placeholder
    // colour until that crop is there.
    // (After a resize the last crop stands in, stretched, until the new one is there.)
    if (!m_picture.isNull() && m_coverFrom == m_picture.cacheKey() && !m_cover.isNull())
        p.drawImage(box, m_cover);
    else
        p.fillRect(box, Jb::field(isDark(this)));
}

void MediaThumb::paintOver(QPainter &p)
{
    const QRectF box(rect());
    if (isVideoMessage(m_message))
        paintPlayBadge(p, box.center(), 36, 26);
    // (The muted inline video of the cell is laid over it here by the inline video layer,
    // which finds the cell through the media origin anchors.)
    paintPills(p);
    // Drawn after the badge and pills so that it lies over them; the focus ring comes last and
    // stays visible on top.
    if (showsCover())
        paintMediaBrokenCover(p, box, true);
    if (hasKeyboardFocus()) {
        QPainterPath ring;
        ring.addRoundedRect(box.adjusted(dp(2), dp(2), -dp(2), -dp(2)), dp(6), dp(6));
        paintFocusRing(p, ring);
    }
}

} // namespace mv
