#include "media/inline_video.h"

#include "bridge/qt_video_player.h"
#include "bridge/video_export.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/endpoints.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace mv {

// ---- the choice ---------------------------------------------------------------------

InlineVideoPick pickInlineVideos(const QList<std::optional<QRectF>> &rects, const QSizeF &screen,
                                 const QList<bool> &current)
{
    const double w = screen.width();
    const double h = screen.height();
    struct Ranked {
        int index;
        double score;
    };
    QList<Ranked> ranked;
    InlineVideoPick pick;
    double playDistance = 0;
    for (int i = 0; i < rects.size(); ++i) {
        if (!rects[i])
            continue;
        const QRectF &r = *rects[i];
        if (!(r.left() < r.right()) || !(r.top() < r.bottom()))
            continue; // empty
        if (r.right() <= 0 || r.left() >= w)
            continue; // wholly beside the window
        double gap = 0;
        if (r.bottom() < 0)
            gap = -r.bottom();
        else if (r.top() > h)
            gap = r.top() - h;
        if (gap > h)
            continue; // more than a window away
        const QRectF seen = r.intersected(QRectF(0, 0, w, h));
        const double area = r.width() * r.height();
        const double visible = seen.isEmpty() ? 0 : seen.width() * seen.height() / area;
        const double distance = std::abs(r.center().y() - h / 2);
        ranked.append({i, gap > 0 ? gap + h : distance});
        const bool isCurrent = i < current.size() ? current[i] : true;
        if (isCurrent && visible >= 0.6 && distance <= 0.3 * h && (pick.play < 0 || distance < playDistance)) {
            pick.play = i;
            playDistance = distance;
        }
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) { return a.score < b.score; });
    for (int k = 0; k < ranked.size() && k < 3; ++k)
        pick.keep.insert(ranked[k].index);
    if (pick.play >= 0)
        pick.keep.insert(pick.play);
    return pick;
}

// ---- the coordinator ----------------------------------------------------------------

InlineVideos &InlineVideos::instance()
{
    // Process-wide by design: previews of every account and page share the players'
    // bound. Parented to the application so it ends before Qt does.
    static QPointer<InlineVideos> videos;
    if (!videos)
        videos = new InlineVideos(qApp);
    return *videos;
}

InlineVideos::InlineVideos(QObject *parent) : QObject(parent)
{
    m_timer.setCallback([this] { judge(); });
}

InlineVideos::~InlineVideos() = default;

VideoPlayerPtr InlineVideos::makePlayer(const VideoSource &source) const
{
    if (m_factory)
        return m_factory(source);
    if (source.kind == VideoSource::Kind::file)
        return controllerForPath(source.path);
    return VideoPlayerPtr(new QtVideoPlayer(source));
}

std::optional<QString> InlineVideos::cachedFile(const QString &url) const
{
    return m_cachedFile ? m_cachedFile(url) : std::nullopt;
}

void InlineVideos::add(InlineVideoLayer *layer)
{
    if (m_layers.contains(layer))
        return;
    m_layers.append(layer);
    if (!m_observing && qApp) {
        m_observing = true;
        connect(qApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { didChangeAppLifecycleState(state == Qt::ApplicationActive); });
    }
    if (!m_timer.isActive())
        m_timer.start(kJudgeMs, true);
    clock().schedule(0, [this] { judge(); }, this);
}

void InlineVideos::remove(InlineVideoLayer *layer)
{
    m_layers.removeAll(layer);
    if (m_layers.isEmpty())
        m_timer.stop();
}

int64_t InlineVideos::takePosition(const QString &url)
{
    return m_positions.take(url);
}

void InlineVideos::storePosition(const QString &url, int64_t positionMs)
{
    m_positions.insert(url, positionMs);
}

void InlineVideos::forgetPosition(const QString &url)
{
    m_positions.remove(url);
}

void InlineVideos::didChangeAppLifecycleState(bool resumed)
{
    m_active = resumed;
    judge();
}

void InlineVideos::judge()
{
    if (m_layers.isEmpty())
        return;
    // The window of the first shown layer stands for the screen.
    QWidget *window = nullptr;
    for (InlineVideoLayer *layer : std::as_const(m_layers)) {
        if (layer->window() && layer->window()->isVisible()) {
            window = layer->window();
            break;
        }
    }
    if (!window)
        return;
    QList<std::optional<QRectF>> rects;
    QList<bool> current;
    for (InlineVideoLayer *layer : std::as_const(m_layers)) {
        if (layer->isVisible() && layer->width() > 0 && layer->height() > 0) {
            const QPoint topLeft = window->mapFromGlobal(layer->mapToGlobal(QPoint(0, 0)));
            rects.append(QRectF(topLeft, layer->size()));
        } else {
            rects.append(std::nullopt);
        }
        current.append(layer->routeCurrent());
    }
    const InlineVideoPick pick = pickInlineVideos(rects, window->size(), current);
    // A decision may drop players; the list is copied so that nothing shifts under it.
    const QList<QPointer<InlineVideoLayer>> layers(m_layers.begin(), m_layers.end());
    for (int j = 0; j < layers.size(); ++j) {
        if (layers[j])
            layers[j]->want(pick.keep.contains(j), m_active && j == pick.play);
    }
}

// ---- the layer ----------------------------------------------------------------------

InlineVideoLayer::InlineVideoLayer(QString url, InlineVideoFit fit, QWidget *parent, InlineVideos *videos)
    : QWidget(parent), m_url(std::move(url)), m_fit(fit), m_videos(videos ? videos : &InlineVideos::instance())
{
    // Taps reach the picture below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    m_videos->add(this);
}

InlineVideoLayer::~InlineVideoLayer()
{
    drop();
    if (m_videos)
        m_videos->remove(this);
}

void InlineVideoLayer::setUrl(const QString &url)
{
    if (url == m_url)
        return;
    drop();
    m_url = url;
    m_failed = false;
    m_wantPlay = false;
    update();
}

void InlineVideoLayer::setFit(InlineVideoFit fit)
{
    if (fit == m_fit)
        return;
    m_fit = fit;
    update();
}

void InlineVideoLayer::setPicture(const QPainterPath &shape, std::function<void(QPainter &)> paintOver, QWidget *host)
{
    m_shape = shape;
    m_paintOver = std::move(paintOver);
    m_host = host;
    m_hasHost = host != nullptr;
    if (m_shown)
        update();
}

void InlineVideoLayer::want(bool keep, bool play)
{
    if (keep && !m_failed) {
        if (play != m_wantPlay) {
            m_wantPlay = play;
            update();
        }
        if (m_player) {
            const bool playing = m_player->value().playing;
            if (play && !playing)
                m_player->play();
            else if (!play && playing)
                m_player->pause();
        } else if (!m_booting) {
            open();
        }
        return;
    }
    if (m_player || m_booting) {
        drop();
        update();
    }
}

void InlineVideoLayer::open()
{
    if (m_url.isEmpty()) {
        m_failed = true;
        return;
    }
    m_booting = true;
    const uint64_t generation = ++m_generation;
    // The app's own copy first; else the address as the media rule makes it reachable,
    // streamed only over http or https: it came from a message.
    VideoSource source;
    if (const std::optional<QString> path = m_videos ? m_videos->cachedFile(m_url) : std::nullopt) {
        source = VideoSource::file(*path);
    } else if (const std::optional<QUrl> stream = streamableVideoUrl(Endpoints::media(m_url))) {
        source = VideoSource::stream(*stream);
    } else {
        m_booting = false;
        m_failed = true;
        update();
        return;
    }
    startDetached(boot(std::move(source), generation));
}

QCoro::Task<void> InlineVideoLayer::boot(VideoSource source, uint64_t generation)
{
    VideoPlayerPtr player = m_videos ? m_videos->makePlayer(source) : VideoPlayerPtr();
    const QString url = m_url;
    CoGuard alive(this);
    bool opened = player != nullptr;
    if (opened) {
        try {
            co_await player->initialize();
            player->setVolume(0);
            player->setLooping(true);
        } catch (const std::exception &) {
            opened = false; // the layer stays empty; the thumbnail shows
        }
    }
    if (!alive || m_url != url || generation != m_generation || !m_booting)
        co_return; // gone, another address, or dropped meanwhile: the player goes with us
    m_booting = false;
    if (!opened) {
        m_failed = true;
        update();
        co_return;
    }
    m_player = std::move(player);
    connect(m_player.get(), &VideoPlayer::changed, this, &InlineVideoLayer::onProgress);
    connect(m_player.get(), &VideoPlayer::frameChanged, this, qOverload<>(&QWidget::update));
    if (m_wantPlay)
        m_player->play();
    onProgress();
}

void InlineVideoLayer::drop()
{
    ++m_generation;
    m_booting = false;
    m_shown = false;
    if (m_videos)
        m_videos->forgetPosition(m_url);
    if (m_player) {
        disconnect(m_player.get(), nullptr, this, nullptr);
        m_player.reset();
    }
}

void InlineVideoLayer::onProgress()
{
    if (!m_player)
        return;
    const VideoPlayerValue &v = m_player->value();
    if (!m_shown && v.playing && v.positionMs > 0) {
        m_shown = true;
        update();
    }
    if (v.positionMs > 0 && m_videos)
        m_videos->storePosition(m_url, v.positionMs);
}

namespace {

// The video's own size scaled into the box: inside it, or covering it.
QRectF fitted(QSizeF video, const QRectF &box, InlineVideoFit fit)
{
    if (video.width() <= 0 || video.height() <= 0)
        video = QSizeF(16, 9);
    const double sx = box.width() / video.width();
    const double sy = box.height() / video.height();
    const double scale = fit == InlineVideoFit::cover ? std::max(sx, sy) : std::min(sx, sy);
    const QSizeF size = video * scale;
    return QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(), size.height());
}

// A speaker with a cross, white, in a box of the given side.
void paintVolumeOff(QPainter &p, const QRectF &box)
{
    const double s = box.width();
    QPainterPath speaker;
    speaker.moveTo(box.left() + 0.10 * s, box.top() + 0.36 * s);
    speaker.lineTo(box.left() + 0.30 * s, box.top() + 0.36 * s);
    speaker.lineTo(box.left() + 0.55 * s, box.top() + 0.12 * s);
    speaker.lineTo(box.left() + 0.55 * s, box.top() + 0.88 * s);
    speaker.lineTo(box.left() + 0.30 * s, box.top() + 0.64 * s);
    speaker.lineTo(box.left() + 0.10 * s, box.top() + 0.64 * s);
    speaker.closeSubpath();
    p.fillPath(speaker, Qt::white);
    p.setPen(QPen(Qt::white, std::max(1.2, s * 0.1), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(box.left() + 0.68 * s, box.top() + 0.36 * s), QPointF(box.left() + 0.92 * s, box.top() + 0.64 * s));
    p.drawLine(QPointF(box.left() + 0.92 * s, box.top() + 0.36 * s), QPointF(box.left() + 0.68 * s, box.top() + 0.64 * s));
}

} // namespace

void InlineVideoLayer::paintEvent(QPaintEvent *)
{
    if (!m_player || !m_shown || !m_player->value().initialized)
        return;
    const QImage frame = m_player->frame();
    if (frame.isNull())
        return;
    if (m_hasHost && !m_host) {
        // The bubble below was built again since the sheet looked: its outline and
        // pills are asked for again. The new picture may stand elsewhere (or be gone):
        // until the sheet has placed the layer over it again, nothing is drawn, or the
        // video would cover whatever now stands at the old place.
        if (m_renew) {
            m_renew();
            if (!m_host)
                return;
        } else {
            m_hasHost = false;
            m_shape = QPainterPath();
            m_paintOver = nullptr;
        }
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    // The corners of the bubble stay as the picture below draws them.
    if (m_shape.isEmpty()) {
        p.setClipRect(box);
    } else {
        QPainterPath inside;
        inside.addRect(box);
        p.setClipPath(m_shape.intersected(inside));
    }
    p.drawImage(fitted(m_player->value().size, box, m_fit), frame);
    if (m_wantPlay) {
        // The muted mark: a 14 px icon in a dark circle with 3 px around it, 8 px from
        // the bottom left.
        const double icon = 14;
        const double side = icon + 2 * 3;
        const QRectF circle(8, box.height() - 8 - side, side, side);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 110));
        p.drawEllipse(circle);
        paintVolumeOff(p, circle.adjusted(3, 3, -3, -3));
    }
    // The duration and the time stamp of the picture below stay over the video.
    if (m_paintOver && m_host) {
        p.save();
        m_paintOver(p);
        p.restore();
    }
}

} // namespace mv
