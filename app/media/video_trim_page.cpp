/*
 * Lets the user cut a stretch out of a video, choose its quality, mute it and export it. The
 * constructor starts open() and loadThumbs() side by side; until open() has set m_player the
 * controls stay hidden and a progress arc or an error is painted. Strip input runs through
 * dragStart, dragUpdate and dragEnd, which use the free functions below to turn positions into a
 * new m_range, the state that painting, looping and exporting share. State changes end in
 * refresh(), which lays out and repaints the page. While m_exporting is set, edits are refused; a
 * finished clip is handed over through close().
 */
#include "media/video_trim_page.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "media/media_composer.h"
#include "bridge/video_estimates.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/kit_pressable.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

// Sizes before scaling by dp() or dpi(). kTrimBar places both the title in paintEvent and the top
// of the video in refresh.
constexpr double kTrimBar = 52;
constexpr double kStripHeight = 64;
constexpr double kStripSide = 16;
const QColor kTrimPage(0x0A, 0x10, 0x1A);
const QColor kTrimTile(0x22, 0x2D, 0x40);

// A pressable drawn by a function (the page's small controls).
class TrimControl : public JbFocusPressable {
public:
    using Painter = std::function<void(QPainter &, const QRectF &, bool active)>;
    TrimControl(const QString &label, std::function<void()> onTap, Painter paint, QWidget *parent)
        : JbFocusPressable(label, std::move(onTap), parent), m_paint(std::move(paint))
    {
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // refresh makes the controls inactive during an export, which dims them here.
        if (!isActive())
            p.setOpacity(0.45);
        // Hover and press are passed as one flag; of the painters on this page only the close
        // button's uses it.
        m_paint(p, QRectF(rect()), isHovered() || isPressed());
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), dp(10), dp(10));
        paintFocusRing(p, shape);
    }

private:
    Painter m_paint;
};

// The video, fitted at its aspect, with the muted and play badges; a tap plays or pauses.
class TrimVideo : public MvView {
public:
    // The raw page pointer holds because the page is also this view's parent and so destroys it.
    explicit TrimVideo(VideoTrimPage *page, QWidget *parent) : MvView(parent), m_page(page)
    {
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        VideoPlayer *player = m_page->player();
        if (!player)
            return;
        // Written as a negated test so that NaN falls back to a square as well as zero and
        // negative values.
        double a = player->value().aspectRatio();
        if (!(a > 0))
            a = 1;
        // Only the ratio of this size matters. At 16:9 in a 400 x 300 view it becomes 400 x 225,
        // and the box then starts 37.5 from the top.
        const QSizeF fitted = QSizeF(a * 1000, 1000).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF box((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                         fitted.height());
        const QImage frame = player->frame();
        if (!frame.isNull())
            p.drawImage(box, frame);
        else
            p.fillRect(box, QColor(0x11, 0x18, 0x24));
        if (m_page->muted()) {
            const QRectF badge(box.right() - dp(34), box.top() + dp(10), dp(24), dp(24));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 140));
            p.drawEllipse(badge);
            paintJbIcon(p, JbIcon::VolumeOff, badge.adjusted(dp(5), dp(5), -dp(5), -dp(5)), Qt::white);
        }
        if (!player->value().playing) {
            const QRectF badge(box.center().x() - dp(28), box.center().y() - dp(28), dp(56), dp(56));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 120));
            p.drawEllipse(badge);
            // The tip lies 14 from the centre and the back edge 8, which puts the triangle's
            // centre of mass close to the middle of the circle.
            QPainterPath tri;
            tri.moveTo(badge.center() + QPointF(-dp(8), -dp(12)));
            tri.lineTo(badge.center() + QPointF(dp(14), 0));
            tri.lineTo(badge.center() + QPointF(-dp(8), dp(12)));
            tri.closeSubpath();
            p.setBrush(Qt::white);
            p.drawPath(tri);
        }
    }
    void mouseReleaseEvent(QMouseEvent *) override { m_page->togglePlay(); }

private:
    VideoTrimPage *m_page;
};

// The filmstrip: thumbnails, the shade outside the range, the frame, the two handles
// and the playhead; drags move a handle or scrub.
class TrimStrip : public MvView {
public:
    explicit TrimStrip(VideoTrimPage *page, QWidget *parent) : MvView(parent), m_page(page)
    {
        setFixedHeight(dpi(kStripHeight));
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    QList<QImage> thumbs;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        QPainterPath clip;
        clip.addRoundedRect(r, dp(8), dp(8));
        p.save();
        p.setClipPath(clip);
        // Ten plain cells stand in until loadThumbs delivers pictures, and remain if it delivers
        // none.
        const int cells = thumbs.isEmpty() ? 10 : int(thumbs.size());
        const double cw = r.width() / cells;
        for (int i = 0; i < cells; ++i) {
            // The extra half pixel overlaps the next cell, so that antialiased edges leave no seam
            // between them.
            const QRectF cell(i * cw, 0, cw + 0.5, r.height());
            if (thumbs.isEmpty()) {
                p.fillRect(cell, i % 2 ? QColor(0x1B, 0x24, 0x33) : QColor(0x22, 0x2C, 0x3D));
                continue;
            }
            const QImage &t = thumbs.at(i);
            // Fills the cell and crops what sticks out, evenly on both sides. A 160 x 90 thumbnail
            // in a 30 x 60 cell scales to about 106.7 x 60, so the source is the 45 pixels from x
            // = 57.5 at full height.
            const QSizeF cover = QSizeF(t.size()).scaled(cell.size(), Qt::KeepAspectRatioByExpanding);
            const QRectF src((cover.width() - cell.width()) / 2 * t.width() / cover.width(),
                             (cover.height() - cell.height()) / 2 * t.height() / cover.height(),
                             cell.width() * t.width() / cover.width(), cell.height() * t.height() / cover.height());
            p.drawImage(cell, t, src);
        }
        const double s = m_page->startX();
        const double e = m_page->endX();
        p.fillRect(QRectF(0, 0, s, r.height()), QColor(0, 0, 0, 153));
        p.fillRect(QRectF(e, 0, r.width() - e, r.height()), QColor(0, 0, 0, 153));
        // Ends the rounded clip, so that the frame and handles below are not cut at the strip's
        // corners.
        p.restore();
        p.setPen(QPen(Qt::white, dp(2.5)));
        p.setBrush(Qt::NoBrush);
        // The frame keeps a width of at least dp(8), so a very short range in a long video can
        // still be seen.
        p.drawRoundedRect(QRectF(s, 0, std::clamp(e - s, dp(8), r.width()), r.height()), dp(8), dp(8));
        // Both handles lean inwards: the first covers s - 2 to s + 10, the second e - 10 to e + 2.
        // At the ends of the strip most of each handle therefore stays visible.
        for (const double x : {s - dp(2), e - dp(10)}) {
            const QRectF handle(x, dp(10), dp(12), r.height() - dp(20));
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawRoundedRect(handle, dp(6), dp(6));
            p.setBrush(QColor(0x9A, 0xA4, 0xAE));
            p.drawRect(QRectF(handle.center().x() - dp(1), handle.center().y() - dp(11), dp(2), dp(22)));
        }
        const VideoPlayer *player = m_page->player();
        const TrimRange &range = m_page->range();
        const int64_t pos = player ? player->value().positionMs : range.startMs;
        const double D = range.totalMs > 0 ? double(range.totalMs) : 1.0;
        // The inner clamp keeps the position inside the video, the outer one keeps the playhead
        // between the handles even while the player is still outside the range.
        const double x = std::clamp(std::clamp(double(pos), 0.0, D) / D * r.width(), s, e);
        p.fillRect(QRectF(x - dp(1), 0, dp(2), r.height()), Jb::accent(true));
        if (hasFocus()) {
            p.setPen(QPen(Jb::accent(true), dp(2)));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), dp(8), dp(8));
        }
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        // A press only notes its position. Whether it was a tap or a drag is decided by the first
        // move or the release.
        m_pressX = e->position().x();
        m_moved = false;
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (!m_moved) {
            m_moved = true;
            // The drag starts from the pressed point, not the current one, so a fast first move
            // still grabs what was under the press.
            m_page->dragStart(m_pressX);
        }
        m_page->dragUpdate(e->position().x());
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (m_moved)
            m_page->dragEnd();
        else
            m_page->tapStrip(e->position().x());
        m_moved = false;
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        // Left and Right move the start handle; with Shift, the end handle.
        if (e->key() != Qt::Key_Left && e->key() != Qt::Key_Right) {
            MvView::keyPressEvent(e);
            return;
        }
        const bool end = e->modifiers() & Qt::ShiftModifier;
        // One key press moves by a fiftieth of the strip, about 1.2 s in a video of one minute.
        const double step = width() / 50.0 * (e->key() == Qt::Key_Left ? -1 : 1);
        const double from = end ? m_page->endX() : m_page->startX();
        // Runs a complete drag for each key press, so the keyboard gets the same limits as the
        // mouse, and dragEnd restarts the preview.
        m_page->dragStart(from);
        m_page->dragUpdate(from + step);
        m_page->dragEnd();
    }

private:
    VideoTrimPage *m_page;
    double m_pressX = 0;
    bool m_moved = false;
};

} // namespace

// Minutes and two-digit seconds, rounded down: 83500 ms gives "1:23". Negative times show as 0:00
// and the display stops at 99:00 (5940 s).
QString trimClock(int64_t ms)
{
    const int64_t s = std::clamp<int64_t>(ms / 1000, 0, 5940);
    return QString::number(s / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Assumes the bytes are spread evenly over time: 5 s out of 20 s of a 30000000 byte file counts as
// 7500000. Without a known size or length the given size is returned unchanged.
int64_t originalSlice(int64_t size, int64_t startMs, int64_t endMs, int64_t totalMs)
{
    if (size > 0 && totalMs > 0)
        return std::llround(double(size) * double(endMs - startMs) / double(totalMs));
    return size;
}

// Decides what a drag at x moves, with the handles at s and e. With s = 100 and e = 300, x = 140
// takes the start, 270 the end and 200 scrubs. The start is tested first and wins within 28 even
// when the end is nearer, which matters once the handles are close together.
QString stripGrab(double x, double s, double e)
{
    const double a = std::abs(x - s);
    const double b = std::abs(x - e);
    if (a <= 28 || (a <= b && a <= 48))
        return QStringLiteral("start");
    if (b <= 48)
        return QStringLiteral("end");
    return QStringLiteral("play");
}

TrimRange stripDrag(TrimRange r, const QString &drag, int64_t m)
{
    const int64_t D = r.totalMs > 0 ? r.totalMs : 1;
    if (drag == QLatin1String("start")) {
        // The start stays at least kTrimShortest before the end; the inner maximum keeps the upper
        // bound from falling below 0.
        r.startMs = std::clamp<int64_t>(m, 0, std::max<int64_t>(0, r.endMs - kTrimShortest));
        // At the longest span the other end is pulled along instead of blocking the drag. With a
        // limit of 15000 and a range of 10000 to 25000, moving the start to 4000 gives 4000 to
        // 19000.
        if (r.maxSpanMs > 0 && r.endMs - r.startMs > r.maxSpanMs)
            r.endMs = r.startMs + r.maxSpanMs;
    } else if (drag == QLatin1String("end")) {
        // The lower bound is capped at D, because std::clamp requires bounds in order and start +
        // kTrimShortest can lie past the end of the video.
        r.endMs = std::clamp<int64_t>(m, std::min(r.startMs + kTrimShortest, D), D);
        if (r.maxSpanMs > 0 && r.endMs - r.startMs > r.maxSpanMs)
            r.startMs = r.endMs - r.maxSpanMs;
    }
    return r;
}

// Maps a strip position to a time: x = 150 on a width of 300 in a 20000 ms video is 10000.
// Positions beyond the edges, as when a drag leaves the strip, give 0 or the full length. A strip
// without width gives 0 instead of dividing by it.
int64_t stripTime(double x, double w, int64_t totalMs)
{
    const int64_t D = totalMs > 0 ? totalMs : 1;
    if (w <= 0)
        return 0;
    return std::clamp<int64_t>(std::llround(x / w * double(D)), 0, D);
}

// Tells where playback must jump to stay in the range, or nothing when it may run on. Up to 240 ms
// before the start is tolerated: for a start of 5000, 4760 plays on and 4759 seeks. The end has no
// such slack.
std::optional<int64_t> loopSeek(int64_t p, int64_t startMs, int64_t endMs)
{
    if (p >= endMs || p < startMs - 240)
        return startMs;
    return std::nullopt;
}

VideoTrimPage::VideoTrimPage(QString path, QString quality, int64_t size, int64_t maxSpanMs, Seams seams,
                             QWidget *parent)
    : MvPage(parent), m_path(std::move(path)), m_quality(std::move(quality)), m_size(size), m_seams(std::move(seams))
{
    m_range.maxSpanMs = maxSpanMs;
    // Each seam the caller left empty gets the real implementation, so the rest of the page can
    // call them without a check.
    if (!m_seams.player)
        m_seams.player = [](QString p) { return controllerForPath(p); };
    if (!m_seams.thumbs)
        m_seams.thumbs = [](QString p) { return bridgeVideoThumbs(p); };
    if (!m_seams.trim)
        m_seams.trim = [](QString p, int64_t a, int64_t b, QString q, bool mute) { return trimClip(p, a, b, q, mute); };
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kTrimPage);
    setPalette(pal);
    setThemeOverride(this, true);
    // The controls' callbacks capture this guarded pointer by value and do nothing once the page
    // is gone.
    const QPointer<VideoTrimPage> self(this);
    m_close = new TrimControl(L("关闭"), [self] {
        if (self && !self->m_exporting)
            self->close();
    }, [](QPainter &p, const QRectF &r, bool hot) {
        if (hot) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 28));
            p.drawEllipse(r);
        }
        const double s = r.height() * 0.5;
        paintJbIcon(p, JbIcon::Close, QRectF(r.center().x() - s / 2, r.center().y() - s / 2, s, s), Qt::white);
    }, this);
    m_done = new TrimControl(L("完成"), [self] {
        if (self)
            startDetached(self->exportClip());
    }, [self](QPainter &p, const QRectF &r, bool) {
        p.setPen(Jb::accent(true));
        p.setFont(uiFont(16, 600));
        p.drawText(r, Qt::AlignCenter, self && self->m_exporting ? L("处理中") : L("完成"));
    }, this);
    m_video = new TrimVideo(this, this);
    m_strip = new TrimStrip(this, this);
    m_strip->setAccessibleName(L("剪辑"));
    m_mute = new TrimControl(L("静音"), [self] {
        if (self)
            self->toggleMute();
    }, [self](QPainter &p, const QRectF &r, bool) {
        const bool on = self && self->m_muted;
        p.setPen(Qt::NoPen);
        p.setBrush(on ? Jb::accent(true) : kTrimTile);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), dp(10), dp(10));
        const double s = r.height() * 0.48;
        const QRectF box(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
        if (on)
            paintJbIcon(p, JbIcon::VolumeOff, box, Qt::white);
        else
            paintSpeaker(p, box, Qt::white);
    }, this);
    // One chip for each quality. The key and label are copied into the lambdas, which outlive the
    // loop.
    for (const VideoQuality &q : kVideoQualities) {
        const QString key = QString::fromLatin1(q.key);
        const QString label = L(QString::fromUtf8(q.label));
        m_chips << new TrimControl(label, [self, key] {
            if (self)
                self->setQuality(key);
        }, [self, key, label](QPainter &p, const QRectF &r, bool) {
            if (!self)
                return;
            const bool lit = self->m_quality == key;
            p.setPen(Qt::NoPen);
            p.setBrush(lit ? Jb::accent(true) : kTrimTile);
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), dp(10), dp(10));
            p.setPen(Qt::white);
            p.setFont(uiFont(14, 600));
            p.drawText(QRectF(r.left(), r.top() + dp(3), r.width(), r.height() * 0.55), Qt::AlignCenter, label);
            const TrimRange &g = self->m_range;
            // The estimate follows the current range, which is why refresh repaints the chips on
            // every change. The clamp to 0.4 to 600 s applies to the estimate only, not to the
            // export.
            const double seconds = std::clamp((g.endMs - g.startMs) / 1000.0, 0.4, 600.0);
            const QString estimate =
                estimateVideoSize(originalSlice(self->m_size, g.startMs, g.endMs, g.totalMs), key, seconds);
            p.setPen(lit ? QColor(Qt::white) : QColor(0xA7, 0xB1, 0xC2));
            p.setFont(uiFont(10));
            p.drawText(QRectF(r.left(), r.top() + r.height() * 0.52, r.width(), r.height() * 0.45), Qt::AlignCenter,
                       QFontMetrics(p.font()).elidedText(estimate, Qt::ElideRight, int(r.width() - dp(4))));
        }, this);
    }
    QList<QWidget *> order = controls();
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
    // Lays the page out with no player yet, which hides the controls before the two loads begin.
    refresh();
    startDetached(open());
    startDetached(loadThumbs());
}

VideoTrimPage::~VideoTrimPage()
{
    // Stops the player's changed signal from reaching keepInRange while the page is being
    // destroyed.
    if (m_player)
        disconnect(m_player.get(), nullptr, this, nullptr);
}

// The order here is also the keyboard's tab order, set in the constructor.
QList<QWidget *> VideoTrimPage::controls() const
{
    QList<QWidget *> out{m_close, m_done, m_strip, m_mute};
    out << m_chips;
    return out;
}

QCoro::Task<> VideoTrimPage::open()
{
    // The page can be destroyed during the await, so alive has to be tested after it before any
    // member is touched.
    CoGuard alive(this);
    VideoPlayerPtr player = m_seams.player(m_path);
    // A null player and an exception from initialize() end the same way, with the error text in
    // place of the controls.
    bool failed = !player;
    if (player) {
        try {
            co_await player->initialize();
        } catch (const std::exception &) {
            failed = true;
        }
    }
    if (!alive)
        co_return;
    if (failed) {
        m_error = L("这段视频打不开");
        refresh();
        co_return;
    }
    // Looping covers the end of the file itself; a shorter range is looped by keepInRange.
    player->setLooping(true);
    player->play();
    player->setVolume(m_muted ? 0 : 1);
    connect(player.get(), &VideoPlayer::changed, this, [this] { keepInRange(); });
    connect(player.get(), &VideoPlayer::frameChanged, m_video, [this] { m_video->update(); });
    // The length counts as at least kTrimShortest, so the range has room for the shortest clip
    // even when the player reports 0.
    const int64_t total = std::max<int64_t>(player->value().durationMs, kTrimShortest);
    // m_player is set only after a successful initialize(), so the rest of the page takes a
    // non-null pointer to mean that the video is ready.
    m_player = std::move(player);
    m_range.totalMs = total;
    m_range.startMs = 0;
    // The first range starts at 0 and is cut to the longest span. With a limit of 15000, a 40000
    // ms video starts as 0 to 15000 and a 9000 ms one is taken whole. A limit of 0 means none.
    m_range.endMs = m_range.maxSpanMs > 0 && m_range.maxSpanMs < total ? m_range.maxSpanMs : total;
    refresh();
}

QCoro::Task<> VideoTrimPage::loadThumbs()
{
    CoGuard alive(this);
    QList<QByteArray> thumbs;
    try {
        const QString path = m_path;
        thumbs = co_await m_seams.thumbs(path);
    } catch (const std::exception &) {
        // Missing thumbnails are no error for the page: the strip keeps its plain cells and
        // trimming works as before.
        thumbs.clear();
    }
    if (!alive || thumbs.isEmpty())
        co_return;
    m_thumbs = thumbs;
    QList<QImage> images;
    for (const QByteArray &b : std::as_const(thumbs)) {
        QImage img;
        // Pictures that do not decode are left out, and the strip divides its width among the
        // remaining ones.
        if (img.loadFromData(b))
            images << img;
    }
    static_cast<TrimStrip *>(m_strip)->thumbs = images;
    m_strip->update();
}

void VideoTrimPage::keepInRange()
{
    // During a drag the user decides the position; looping at the same time would pull the
    // playhead away from a scrub.
    if (!m_player || !m_player->value().playing || !m_drag.isEmpty())
        return;
    if (const auto to = loopSeek(m_player->value().positionMs, m_range.startMs, m_range.endMs))
        m_player->seekTo(*to);
    m_strip->update();
    m_video->update();
}

void VideoTrimPage::togglePlay()
{
    if (!m_player)
        return;
    if (m_player->value().playing) {
        m_player->pause();
    } else {
        // Play within the last 80 ms starts over: with the end at 12000 that is from 11920 on.
        // Otherwise the preview would reach the end almost at once.
        if (m_player->value().positionMs >= m_range.endMs - 80)
            m_player->seekTo(m_range.startMs);
        m_player->play();
    }
    refresh();
}

double VideoTrimPage::startX() const
{
    // Times are divided by D, so an unknown length must count as 1 rather than 0.
    const double D = m_range.totalMs > 0 ? double(m_range.totalMs) : 1.0;
    return std::clamp(double(m_range.startMs), 0.0, D) / D * m_strip->width();
}

double VideoTrimPage::endX() const
{
    const double D = m_range.totalMs > 0 ? double(m_range.totalMs) : 1.0;
    return std::clamp(double(m_range.endMs), 0.0, D) / D * m_strip->width();
}

void VideoTrimPage::dragStart(double x)
{
    if (m_exporting || !m_player)
        return;
    // A non-empty m_drag marks a drag in progress. When the checks above refuse the drag it stays
    // empty, and dragUpdate then ignores the moves.
    m_drag = stripGrab(x, startX(), endX());
}

void VideoTrimPage::dragUpdate(double x)
{
    if (m_drag.isEmpty())
        return;
    const int64_t m = stripTime(x, m_strip->width(), m_range.totalMs);
    if (m_drag == QLatin1String("play")) {
        if (m_player)
            m_player->seekTo(std::clamp(m, m_range.startMs, m_range.endMs));
    } else {
        // Moving a handle changes only the range; the player is moved to the new start in dragEnd.
        m_range = stripDrag(m_range, m_drag, m);
    }
    refresh();
}

void VideoTrimPage::dragEnd()
{
    // Cleared before playback resumes, since keepInRange does nothing while a drag is recorded.
    const QString was = std::exchange(m_drag, QString());
    if (!m_player)
        return;
    // After a handle moved, the preview starts from the new beginning; after a scrub it goes on
    // from where the user let go.
    if (was != QLatin1String("play"))
        m_player->seekTo(m_range.startMs);
    m_player->play();
    refresh();
}

void VideoTrimPage::tapStrip(double x)
{
    if (!m_player || m_exporting)
        return;
    // A tap in the shaded part lands on the nearer end of the range, because the time is clamped
    // to it.
    m_player->seekTo(std::clamp(stripTime(x, m_strip->width(), m_range.totalMs), m_range.startMs, m_range.endMs));
    m_player->play();
    refresh();
}

void VideoTrimPage::setQuality(const QString &quality)
{
    // exportClip has already taken its copy of the quality, so a change now would show a choice
    // the clip does not have.
    if (m_exporting)
        return;
    m_quality = quality;
    refresh();
}

void VideoTrimPage::toggleMute()
{
    if (m_exporting)
        return;
    m_muted = !m_muted;
    // The preview's volume follows the switch; the export gets the flag itself as an argument.
    if (m_player)
        m_player->setVolume(m_muted ? 0 : 1);
    refresh();
}

QCoro::Task<> VideoTrimPage::exportClip()
{
    if (!m_player || m_exporting)
        co_return;
    CoGuard alive(this);
    const int64_t start = m_range.startMs;
    // A range shorter than kTrimShortest is exported with its end moved to exactly that length
    // after the start.
    const int64_t end = m_range.endMs - m_range.startMs >= kTrimShortest ? m_range.endMs : start + kTrimShortest;
    // Set before the await, so a second press on the done button returns at the check above
    // instead of starting another export.
    m_exporting = true;
    m_error.clear();
    refresh();
    std::optional<TrimmedClip> clip;
    try {
        // Local copies live in the coroutine's frame and remain valid if the page goes away during
        // the await.
        const QString path = m_path;
        const QString quality = m_quality;
        clip = co_await m_seams.trim(path, start, end, quality, m_muted);
    } catch (const std::exception &) {
        clip.reset();
    }
    if (!alive)
        co_return;
    if (clip) {
        // m_exporting stays set on success, so the page accepts no further edits while it closes.
        close(*clip);
        co_return;
    }
    // After a failure the controls work again with the range and quality unchanged, so the user
    // can retry.
    m_exporting = false;
    m_error = L("这段视频处理失败");
    refresh();
}

// Brings visibility, enabled state, geometry and painting in line with the members. It runs after
// state changes and on every resize, so it must stay free of side effects on the player or the
// range.
void VideoTrimPage::refresh()
{
    const bool open = m_player != nullptr;
    for (QWidget *w : controls())
        w->setVisible(open);
    m_close->setVisible(open);
    m_video->setVisible(open);
    for (QWidget *w : controls()) {
        if (auto *c = dynamic_cast<MvPressable *>(w))
            c->setActive(!m_exporting);
    }
    // The strip is not a pressable and is skipped by the cast above, so it is disabled separately.
    m_strip->setEnabled(!m_exporting);
    // Geometry.
    const double w = width();
    const double h = height();
    const int bar = dpi(kTrimBar);
    m_close->setGeometry(dpi(6), (bar - dpi(40)) / 2, dpi(40), dpi(40));
    const int doneW = dpi(76);
    m_done->setGeometry(int(w) - doneW - dpi(6), (bar - dpi(40)) / 2, doneW, dpi(40));
    // The layout is built upwards from the bottom edge: an error line if there is one, the row of
    // buttons, the strip, the time text, and the video in whatever height is left.
    const double bottom = h - dp(16);
    double y = bottom;
    y -= m_error.isEmpty() ? 0 : dp(24);
    const double rowY = y - dp(44);
    const double side = dp(kStripSide);
    m_mute->setGeometry(int(side), int(rowY), dpi(44), dpi(44));
    const double left = side + dp(44) + dp(8);
    // Room for four chips with three gaps. At a width of 400 and a scale of 1, left is 68 and each
    // chip gets (400 - 16 - 68 - 18) / 4 = 74.5, cut to 74.
    const double each = (w - side - left - 3 * dp(6)) / 4;
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips.at(i)->setGeometry(int(left + i * (each + dp(6))), int(rowY), int(each), dpi(44));
    const double stripY = rowY - dp(12) - dp(kStripHeight);
    m_strip->setGeometry(int(side), int(stripY), int(w - 2 * side), dpi(kStripHeight));
    // paintEvent computes the position of the time text with the same offsets; change both
    // together or the text will run into the video.
    double textY = stripY - dp(8) - dp(22);
    if (m_range.maxSpanMs >= 1)
        textY -= dp(20);
    // The maximum keeps the height from going negative in a very low window.
    m_video->setGeometry(0, bar, int(w), std::max(0, int(textY - dp(8)) - bar));
    update();
    m_strip->update();
    m_video->update();
    for (QWidget *c : std::as_const(m_chips))
        c->update();
    m_mute->update();
    m_done->update();
}

void VideoTrimPage::resizeEvent(QResizeEvent *) { refresh(); }

void VideoTrimPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    p.fillRect(r, kTrimPage);
    if (!m_player) {
        if (!m_error.isEmpty()) {
            p.setPen(Qt::white);
            p.setFont(uiFont(15));
            p.drawText(r, Qt::AlignCenter, m_error);
        } else {
            const double s = dp(28);
            p.setPen(QPen(Jb::accent(true), dp(3), Qt::SolidLine, Qt::RoundCap));
            // QPainter counts angles in sixteenths of a degree: the arc starts at twelve o'clock
            // and runs 270 degrees clockwise.
            p.drawArc(QRectF(r.center().x() - s / 2, r.center().y() - s / 2, s, s), 90 * 16, -270 * 16);
        }
        return;
    }
    p.setPen(Qt::white);
    p.setFont(uiFont(17, 600));
    p.drawText(QRectF(dp(60), 0, r.width() - dp(120), dp(kTrimBar)), Qt::AlignCenter, L("剪辑"));
    // The time line, and the longest span when there is one.
    QFont tabular = uiFont(14);
    tabular.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    p.setFont(tabular);
    // Taken from the strip's actual geometry, so the text follows whatever refresh laid out,
    // including the shift for an error line.
    const double stripTop = m_strip->geometry().top();
    double y = stripTop - dp(8) - dp(22);
    if (m_range.maxSpanMs >= 1) {
        p.setPen(QColor(0xA7, 0xB1, 0xC2));
        p.setFont(uiFont(12));
        // Whole seconds, rounded down: a limit of 15500 ms is shown as 15.
        p.drawText(QRectF(0, stripTop - dp(8) - dp(20), r.width(), dp(20)), Qt::AlignCenter,
                   L("最长 %s 秒", m_range.maxSpanMs / 1000));
        p.setFont(tabular);
        y -= dp(20);
    }
    p.setPen(Qt::white);
    p.drawText(QRectF(0, y, r.width(), dp(22)), Qt::AlignCenter,
               trimClock(m_range.startMs) + QStringLiteral(" – ") + trimClock(m_range.endMs) +
                   QStringLiteral("   ") + trimClock(m_range.endMs - m_range.startMs));
    // Uses the 24 dp that refresh leaves free under the buttons when m_error is set.
    if (!m_error.isEmpty()) {
        p.setPen(Jb::danger());
        p.setFont(uiFont(13));
        p.drawText(QRectF(0, r.height() - dp(16) - dp(22), r.width(), dp(22)), Qt::AlignCenter, m_error);
    }
    if (m_exporting) {
        p.fillRect(r, QColor(0, 0, 0, 153));
        const double s = dp(32);
        p.setPen(QPen(Qt::white, dp(3), Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(r.center().x() - s / 2, r.center().y() - s - dp(6), s, s), 90 * 16, -270 * 16);
        p.setFont(uiFont(14));
        p.drawText(QRectF(0, r.center().y() + dp(4), r.width(), dp(24)), Qt::AlignCenter, L("正在压缩视频…"));
    }
}

} // namespace mv
