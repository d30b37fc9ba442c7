/*
 * Shows a list of picture and video messages over the whole window: the picture flies in from its
 * thumbnail, pages sideways, can be dragged away and flies back on closing. What is on screen
 * follows from a few values (m_pagerPos, m_bars, m_drag and the progress of the tweens); input and
 * tween steps change these and then call layoutChrome, syncPages or update, which place and paint
 * everything from them. m_pagerPos is the fractional place between pages and m_index the message
 * that counts as current; pageSettledAt moves m_index along and boots the new page. During a
 * flight or a dismissing drag the viewer paints the picture itself, and at rest the page widgets
 * do. Video opening runs in coroutines that carry the value of m_generation they began with, so a
 * result for a page already left is dropped.
 */
#include "media/media_viewer.h"

#include "bridge/file_exchange.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/endpoints.h"
#include "core/lang.h"
#include "media/download_center.h"
#include "media/inline_video.h"
#include "media/media_marks.h"
#include "media/viewer_geometry.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_round_button.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/painted_layer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cmath>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace mv {

// ---- the tween ----------------------------------------------------------------------

ViewerTween::ViewerTween() { m_timer.setCallback([this] { tick(); }); }

ViewerTween::~ViewerTween() = default;

// Replaces whatever run was under way, without calling that run's done. Deadlines count from
// m_startUs, so a late tick shortens the remaining waits and the whole still takes about ms. The
// step is called with 0 before this returns, so the caller's state must be ready by then.
void ViewerTween::run(int ms, std::function<void(double)> step, std::function<void()> done)
{
    // The run number lets a tick that is in the middle of its callbacks notice that one of them
    // started or stopped the tween.
    ++m_runs;
    m_startUs = nowUs();
    m_frame = 0;
    // At least 1 ms, because tick divides by this length.
    m_ms = std::max(1, ms);
    m_value = 0;
    m_running = true;
    m_step = std::move(step);
    m_done = std::move(done);
    // Armed before the first step: a step that calls stop() then finds the timer running and ends
    // it, where arming afterwards would set it going again.
    armNext();
    if (m_step)
        m_step(0);
}

// Ends the run where it stands: done is not called and m_value keeps its last progress. A caller
// that needs the end state has to set it itself, as goTo does with m_pagerPos.
void ViewerTween::stop()
{
    ++m_runs;
    m_running = false;
    m_timer.stop();
    m_step = {};
    m_done = {};
}

void ViewerTween::armNext()
{
    // The next deadline after now; frames already missed are skipped, not queued.
    const int64_t elapsed = nowUs() - m_startUs;
    // Were a frame 10 ms long and 35 ms gone, 35 / 10 + 1 gives frame 4, due at 40 ms, even if the
    // last one armed was frame 1. The other operand keeps the number rising when a tick comes
    // early.
    m_frame = std::max(m_frame + 1, elapsed / kFrameUs + 1);
    const int64_t waitUs = m_startUs + m_frame * kFrameUs - nowUs();
    // Rounded up to whole milliseconds, so that the timer is not set short of the deadline: 2300
    // us becomes 3 ms. A deadline that has passed meanwhile still waits 1 ms instead of a negative
    // time.
    m_timer.start(std::max<int64_t>(1, (waitUs + 999) / 1000));
}

// Progress comes from the clock and not from a count of ticks, so skipped frames make the motion
// coarser but not slower. The clamp makes the last step exactly 1.
void ViewerTween::tick()
{
    m_value = std::clamp(double(nowUs() - m_startUs) / (double(m_ms) * 1000.0), 0.0, 1.0);
    const uint64_t run = m_runs;
    if (m_value < 1)
        armNext();
    // The callbacks may start this tween again or stop it: keep the ones of this run.
    auto step = m_step;
    // The next tick is armed already, so a step that stops the tween also cancels that tick.
    if (step)
        step(m_value);
    // If the step restarted or stopped the tween, m_runs has moved on and the end of this run no
    // longer counts; without the test the new run would be marked finished at once.
    if (m_value >= 1 && run == m_runs) {
        m_running = false;
        // done is taken out and the members are cleared before it is called, so that done may
        // start this tween again without its new callbacks being wiped.
        auto done = std::move(m_done);
        m_step = {};
        m_done = {};
        if (done)
            done();
    }
}

// ---- a video page -------------------------------------------------------------------

namespace {

constexpr double kPlayDiameter = 56;
constexpr double kSpinnerDiameter = 48;
// The strip at either side in which the mouse brings up the page buttons; layoutChrome centres the
// 48 wide buttons in it, 24 from the edge.
constexpr double kZoneWidth = 96;
// With several messages, a press this close to the left edge drags the picture away instead of
// turning the page.
constexpr double kEdgeStrip = 28;

void paintPlayGlyph(QPainter &p, const QRectF &box, bool playing, const QColor &colour)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const double s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    if (playing) {
        const double w = s * 0.22;
        const double h = s * 0.7;
        p.drawRoundedRect(QRectF(c.x() - s * 0.28, c.y() - h / 2, w, h), 1.5, 1.5);
        p.drawRoundedRect(QRectF(c.x() + s * 0.06, c.y() - h / 2, w, h), 1.5, 1.5);
    } else {
        QPainterPath path;
        path.moveTo(c.x() - s * 0.25, c.y() - s * 0.35);
        path.lineTo(c.x() + s * 0.38, c.y());
        path.lineTo(c.x() - s * 0.25, c.y() + s * 0.35);
        path.closeSubpath();
        p.drawPath(path);
    }
    p.restore();
}

void paintReplyGlyph(QPainter &p, const QRectF &box, const QColor &colour)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the box but stays visible in small ones: a box 24 wide gives 2, and
    // below 19.2 the floor of 1.6 holds.
    QPen pen(colour, std::max(1.6, box.width() / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double s = box.width();
    const QPointF o = box.topLeft();
    QPainterPath arrow;
    arrow.moveTo(o + QPointF(s * 0.42, s * 0.22));
    arrow.lineTo(o + QPointF(s * 0.15, s * 0.48));
    arrow.lineTo(o + QPointF(s * 0.42, s * 0.74));
    p.drawPath(arrow);
    QPainterPath tail;
    tail.moveTo(o + QPointF(s * 0.17, s * 0.48));
    tail.cubicTo(o + QPointF(s * 0.6, s * 0.48), o + QPointF(s * 0.85, s * 0.55), o + QPointF(s * 0.85, s * 0.82));
    p.drawPath(tail);
    p.restore();
}

// Draws one line and shortens it with an ellipsis when it is wider than the box. The painter's
// font and pen stay changed afterwards, so a caller that needs its own has to set them again.
void paintText(QPainter &p, const QRectF &box, const QString &text, int px, int weight, const QColor &colour,
               Qt::Alignment align = Qt::AlignCenter)
{
    QFont f = QApplication::font();
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    p.setFont(f);
    p.setPen(colour);
    const QString shown = QFontMetricsF(f).elidedText(text, Qt::ElideRight, box.width());
    p.drawText(box, int(align), shown);
}

// The parent owns the button. The tip serves as tooltip and as label, so a caller that changes one
// later has to change the other, as updateButtons does for the save button.
JbRoundButton *whiteButton(JbRoundButton::PaintIcon icon, std::function<void()> tap, const QString &tip, QWidget *parent)
{
    auto *b = new JbRoundButton(std::move(icon), std::move(tap), parent);
    b->setToolTip(tip);
    b->setLabel(tip);
    b->setMetrics(4, 22);
    return b;
}

JbRoundButton::PaintIcon whiteIcon(JbIcon icon)
{
    return [icon](QPainter &p, const QRectF &box, bool) { paintJbIcon(p, icon, box, Qt::white); };
}

} // namespace

// A page without video state of its own: it reads the viewer's one player, its flags and its
// preview pictures while painting. It lets mouse events through, so presses on it reach the
// viewer's handlers, and playButtonRect tells those where a tap means play.
class ViewerVideoPage : public QWidget {
public:
    ViewerVideoPage(MediaViewer *viewer, int index) : QWidget(viewer), m_viewer(viewer), m_index(index)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Where the play button sits while it shows (viewer coordinates), else none.
    std::optional<QRectF> playButtonRect() const
    {
        const VideoPlayer *v = m_viewer->m_video.get();
        if (m_index != m_viewer->m_index || !v)
            return std::nullopt;
        const VideoPlayerValue &value = v->value();
        // These are the conditions under which paintEvent draws the play disc; the two must stay
        // in step, or a tap would hit a button that is not seen.
        if (!value.initialized || value.playing || m_viewer->m_scrub || value.buffering)
            return std::nullopt;
        // geometry() is in the viewer's coordinates, as is the mouse position that
        // mouseReleaseEvent compares with it; rect() would be off by the page's place.
        const QPointF c = QRectF(geometry()).center();
        return QRectF(c.x() - kPlayDiameter / 2, c.y() - kPlayDiameter / 2, kPlayDiameter, kPlayDiameter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF all(rect());
        const TextMessage &m = m_viewer->m_args.messages.at(m_index);
        // The single player belongs to the current message, so a neighbour shows only an icon. It
        // is a third of the page's shorter side, at most 64: a side of 150 gives 50.
        if (m_index != m_viewer->m_index) {
            const double s = std::min(64.0, std::min(all.width(), all.height()) / 3);
            paintJbIcon(p, JbIcon::Video, QRectF(all.center().x() - s / 2, all.center().y() - s / 2, s, s),
                        QColor(255, 255, 255, 200));
            return;
        }
        const VideoPlayer *v = m_viewer->m_video.get();
        const bool initialized = v && v->value().initialized;
        // The player's own frame size wins once it is known; before that the message's size or the
        // ratio of its preview stands in, so the box can shift when the player has opened.
        double aspect = initialized && v->value().size.isValid() ? v->value().aspectRatio() : m_viewer->ratioOf(m);
        if (aspect <= 0)
            aspect = 0.75;
        const QRectF box = containRect(all.size(), aspect);
        auto failedText = [&] {
            paintText(p, all, L(QStringLiteral("视频打不开")), 15, 500, Qt::white);
        };
        if (m_viewer->m_videoFailed && !initialized) {
            failedText();
            return;
        }
        if (v) {
            const QImage frame = v->frame();
            if (!frame.isNull())
                p.drawImage(fittedPictureRect(frame.size(), box), frame);
        }
        const QImage preview = m_viewer->m_previewImages.value(m.clientMsgID());
        // The preview is drawn over the frame until the video counts as painted, which hides the
        // time between a ready player and its first picture.
        if (!(m_viewer->m_videoPainted && initialized)) {
            if (!preview.isNull()) {
                p.drawImage(fittedPictureRect(preview.size(), box), preview);
            } else {
                p.fillRect(box, QColor(0x16, 0x18, 0x1C));
                if (m_viewer->m_videoFailed)
                    failedText();
                else
                    paintSpinner(p, box.center(), 32);
            }
        }
        const bool buffering = initialized && v->value().buffering;
        // The spinner on a disc is for two cases: the player still opening behind a preview, and a
        // stall after playing began. With no preview the dark box above has its own spinner, so
        // that case is left out here.
        if ((!initialized && !preview.isNull() && !m_viewer->m_videoFailed) || (initialized && m_viewer->m_videoPainted && buffering)) {
            const QPointF c = box.center();
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 150));
            p.drawEllipse(c, kSpinnerDiameter / 2, kSpinnerDiameter / 2);
            paintSpinner(p, c, 28);
        }
        if (initialized && !v->value().playing && !m_viewer->m_scrub && !buffering) {
            const QPointF c = box.center();
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 150));
            p.drawEllipse(c, kPlayDiameter / 2, kPlayDiameter / 2);
            paintPlayGlyph(p, QRectF(c.x() - 12, c.y() - 12, 24, 24), false, Qt::white);
        }
    }

private:
    MediaViewer *m_viewer;
    int m_index;
};

// ---- the viewer ---------------------------------------------------------------------

void keepLargeBlocksMapped()
{
#ifdef __GLIBC__
    // Paging decodes and frees a full picture (several MiB) per page. The allocator
    // otherwise raises its own bound for mapped blocks after the first such free and then
    // carves these pictures from its heaps, whose freed pages it keeps: resident memory
    // grew with every pass through the same pictures. A fixed bound of 1 MiB keeps every
    // large block in a map of its own, given back to the system when freed.
    static const bool set = mallopt(M_MMAP_THRESHOLD, 1024 * 1024) == 1;
    (void)set;
#endif
}

// A seam the caller left empty gets the real implementation here, so makePlayer, save, copy and
// canCopy can be called unchecked later. downloads and fetch may stay unset and are tested before
// use. The message list must not be empty.
MediaViewer::MediaViewer(MediaViewerArgs args, MediaViewerSeams seams, QWidget *parent)
    : QWidget(parent), m_args(std::move(args)), m_seams(std::move(seams))
{
    keepLargeBlocksMapped();
    Q_ASSERT(!m_args.messages.isEmpty());
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAccessibleName(L(QStringLiteral("图片和视频")));
    // The bars' shading, the sender, the time and the clocks, drawn above the pages (a zoomed
    // picture spreads under the bars). Made before the bars' buttons: it stays under them.
    m_barsLayer = new PaintedLayer(
        [this](QPainter &p) {
            if (m_bars > 0)
                paintBars(p);
        },
        this, false);
    m_barsLayer->setObjectName(QStringLiteral("viewerBars"));
    if (!m_seams.makePlayer)
        m_seams.makePlayer = [](const VideoSource &source) { return InlineVideos::instance().makePlayer(source); };
    if (!m_seams.takePosition)
        m_seams.takePosition = [](const QString &url) { return InlineVideos::instance().takePosition(url); };
    if (!m_seams.save)
        m_seams.save = [](QString u, QString k, QString n) { return saveMedia(std::move(u), std::move(k), std::move(n)); };
    if (!m_seams.copy)
        m_seams.copy = [](QString u, QString k, QString n) { return copyMedia(std::move(u), std::move(k), std::move(n)); };
    if (!m_seams.canCopy)
        m_seams.canCopy = [](const QString &kind) { return bridgeCanCopyMedia(kind); };
    // An index outside the list goes to the nearest message: 9 in a list of four becomes 3.
    // std::clamp needs its lower bound not above the upper one, which an empty list would break.
    m_index = std::clamp(m_args.initialIndex, 0, count() - 1);
    m_pagerPos = m_index;

    m_closeButton = whiteButton(whiteIcon(JbIcon::Close), [this] { commitClose(); }, L(QStringLiteral("关闭预览")), this);
    // The handlers ask for item() when they are clicked, so the same buttons serve whichever
    // message is current then.
    m_replyButton = whiteButton(
        [](QPainter &p, const QRectF &box, bool) { paintReplyGlyph(p, box, Qt::white); },
        [this] {
            if (m_args.onReply)
                m_args.onReply(item());
        },
        L(QStringLiteral("回复")), this);
    // The icon is chosen while painting, from m_saving; a change of that flag shows only after
    // updateButtons has asked the button to repaint.
    m_saveButton = whiteButton(
        [this](QPainter &p, const QRectF &box, bool) {
            if (m_saving)
                paintSpinner(p, box.center(), box.width() * 0.8);
            else
                paintJbIcon(p, JbIcon::Download, box, Qt::white);
        },
        [this] { save(); }, L(QStringLiteral("保存图片")), this);
    m_copyButton = whiteButton(
        [this](QPainter &p, const QRectF &box, bool) {
            if (m_copying)
                paintSpinner(p, box.center(), box.width() * 0.8);
            else
                paintJbIcon(p, JbIcon::Copy, box, Qt::white);
        },
        [this] { copy(); }, L(QStringLiteral("复制")), this);
    m_forwardButton = whiteButton(
        whiteIcon(JbIcon::Share),
        [this] {
            if (m_args.onForward)
                m_args.onForward(item());
        },
        L(QStringLiteral("转发")), this);
    // Page buttons: a chevron on a round translucent dark disc.
    auto pageIcon = [](JbIcon icon) {
        return [icon](QPainter &p, const QRectF &box, bool) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 110));
            p.drawEllipse(box.center(), 22, 22);
            p.restore();
            paintJbIcon(p, icon, box, Qt::white);
        };
    };
    m_prevButton = whiteButton(pageIcon(JbIcon::ChevronLeft), [this] { go(-1); }, L(QStringLiteral("上一个")), this);
    m_nextButton = whiteButton(pageIcon(JbIcon::ChevronRight), [this] { go(1); }, L(QStringLiteral("下一个")), this);
    for (JbRoundButton *b : {m_prevButton, m_nextButton})
        b->setMetrics(0, 30);
    m_playButton = whiteButton(
        [this](QPainter &p, const QRectF &box, bool) {
            const bool playing = m_video && m_video->value().playing;
            paintPlayGlyph(p, box.adjusted(3, 3, -3, -3), playing, Qt::white);
        },
        [this] { togglePlay(); }, L(QStringLiteral("播放")), this);
    m_caption = new ViewerCaption(this);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setAccessibleName(L(QStringLiteral("播放进度")));
    // A placeholder until onPlayerChanged sets the real range. The slider counts in milliseconds
    // of the video.
    m_slider->setRange(0, 1);
    m_slider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal{height:3px;background:rgba(255,255,255,90);border-radius:1px;}"
        "QSlider::sub-page:horizontal{background:white;border-radius:1px;}"
        "QSlider::handle:horizontal{background:white;width:12px;height:12px;margin:-5px 0;border-radius:6px;}"));
    // Pressed, moved and released form one scrub: the press pauses the video and sets m_scrub, the
    // moves seek, and the release clears it again.
    connect(m_slider, &QSlider::sliderPressed, this, [this] { scrubStart(m_slider->value()); });
    connect(m_slider, &QSlider::sliderMoved, this, [this](int value) { scrubMove(value); });
    connect(m_slider, &QSlider::sliderReleased, this, [this] { scrubEnd(m_slider->value()); });
    // Keyboard changes of the slider seek at once.
    connect(m_slider, &QSlider::actionTriggered, this, [this](int action) {
        // Qt emits actionTriggered before value() has changed, so the seek waits one pass of the
        // event loop and reads the new value. SliderMove is left out because dragging goes through
        // the scrub handlers.
        if (action != QAbstractSlider::SliderMove && m_video && m_video->value().initialized)
            QTimer::singleShot(0, this, [this] {
                // By then the page may have changed and taken the player with it, so m_video is
                // tested again.
                if (m_video && !m_slider->isSliderDown())
                    m_video->seekTo(m_slider->value());
            });
    });

    // Last, because starting goes through updateButtons, which uses the buttons, the caption and
    // the slider made above.
    start();
}

MediaViewer::~MediaViewer()
{
    // The callbacks of the timer and the tweens hold this, so they are stopped before anything is
    // taken down.
    m_paintTimer.stop();
    m_open.stop();
    m_close.stop();
    m_snap.stop();
    m_pager.stop();
    m_barsTween.stop();
    // Disconnected before it is destroyed, so that a signal sent while the player shuts down does
    // not reach a viewer that is going too.
    if (m_video)
        m_video->disconnect(this);
    m_video.reset();
    // A thumbnail of one of these messages shows again, after the next frame, unless
    // another viewer named its message by then.
    QStringList ids;
    // The ids are copied and the shot is bound to the MediaInViewer instance, since the viewer no
    // longer exists when it fires.
    for (const TextMessage &m : m_args.messages)
        ids << m.clientMsgID();
    if (ids.contains(MediaInViewer::instance().id()))
        QTimer::singleShot(0, &MediaInViewer::instance(), [ids] {
            if (ids.contains(MediaInViewer::instance().id()))
                MediaInViewer::instance().set(QString());
        });
}

// Boots the current page, then opens as soon as the picture's ratio is known or kRatioWaitMs is
// over. Without the ratio the flight would aim at a rectangle of the wrong shape.
void MediaViewer::start()
{
    bootPage();
    QTimer::singleShot(0, this, [this] {
        if (!m_closing)
            MediaInViewer::instance().set(item().clientMsgID());
    });
    // The flag is shared by the copies of open, which is reached both from the clock and from
    // learnRatio; the first call starts the flight and the other does nothing.
    auto started = std::make_shared<bool>(false);
    auto open = [this, started] {
        if (*started)
            return;
        *started = true;
        // The step only repaints: flightRect, flightRadius and veil read the progress from m_open
        // themselves.
        m_open.run(
            kOpenMs, [this](double) { update(); },
            [this] {
                m_opened = true;
                keepOpaque();
                syncPages();
                layoutChrome();
                update();
                // A viewer that paints nothing (hidden) has no landing frame to wait for;
                // a landing frame that never comes to be painted is not waited for long.
                if (!isVisible())
                    land();
                else
                    clock().schedule(kLandingWaitMs, [this] { land(); }, this);
            });
    };
    clock().schedule(kRatioWaitMs, open, this);
    // bootPage may have begun this same reading already; open then joins its waiting list. With no
    // preview to read, open is called right away.
    learnRatio(item(), open);
    syncPages();
}

// A preview handed in with the arguments goes before the one mediaPreview finds.
std::optional<PictureSource> MediaViewer::previewOf(const TextMessage &m) const
{
    const auto given = m_args.previews.constFind(m.clientMsgID());
    if (given != m_args.previews.cend())
        return *given;
    return mediaPreview(m_seams.downloads, m);
}

// Width over height: the message's own size if both sides are known (1600 by 1200 gives 1.33),
// else the ratio learned from the preview, else 0.75, an upright 3 by 4.
double MediaViewer::ratioOf(const TextMessage &m) const
{
    if (m.mediaWidth() > 0 && m.mediaHeight() > 0)
        return double(m.mediaWidth()) / double(m.mediaHeight());
    return m_learnedRatios.value(m.clientMsgID(), 0.75);
}

// Reads the message's preview to learn its ratio and to keep the picture. done is called whether
// or not a picture came, and before this returns when there is no preview, so it must cope with
// both.
void MediaViewer::learnRatio(const TextMessage &m, std::function<void()> done)
{
    const QString id = m.clientMsgID();
    // One reading per preview: later askers wait for the one under way.
    if (auto waiting = m_learning.find(id); waiting != m_learning.end()) {
        if (done)
            waiting->append(std::move(done));
        return;
    }
    const std::optional<PictureSource> preview = previewOf(m);
    auto finish = [this, id](const QImage &image) {
        // Taken out of the map before the waiters run: one that asks for the same message again
        // then starts a new reading, instead of being added to a list that was already emptied.
        const QList<std::function<void()>> waiting = m_learning.take(id);
        if (!image.isNull()) {
            m_previewImages.insert(id, image);
            const auto &message = std::find_if(m_args.messages.cbegin(), m_args.messages.cend(),
                                               [&](const TextMessage &x) { return x.clientMsgID() == id; });
            // A size given by the message stays in force; the preview's ratio is kept only where
            // one of the sides is missing.
            const bool lacks = message == m_args.messages.cend() || message->mediaWidth() < 1 || message->mediaHeight() < 1;
            if (lacks && !m_learnedRatios.contains(id) && image.width() > 0 && image.height() > 0)
                m_learnedRatios.insert(id, double(image.width()) / image.height());
            // syncPages builds a pane without a preview source while this reading is under way, so
            // the pane gets its preview picture here.
            if (message != m_args.messages.cend())
                if (auto *pane = qobject_cast<PhotoPane *>(m_pages.value(int(message - m_args.messages.cbegin())).data()))
                    pane->setPreviewImage(image);
            update();
            for (const QPointer<QWidget> &page : std::as_const(m_pages))
                if (page)
                    page->update();
        }
        // Called after a failed reading too, so that an opening flight does not hang on a broken
        // preview.
        for (const std::function<void()> &done : waiting)
            done();
    };
    if (!preview) {
        if (done)
            done();
        return;
    }
    // The entry is made even without a waiter, because the key itself marks the reading as under
    // way, both for later askers and for syncPages. It has to be there before loadPicture starts,
    // since finish takes it out.
    m_learning.insert(id, done ? QList<std::function<void()>>{std::move(done)} : QList<std::function<void()>>{});
    loadPicture(*preview, this, finish);
}

// The origin is looked up in the coordinates of the top window and moved into the viewer's: with
// the viewer 30 below the window's top, a thumbnail at y 200 is at 170 here. The radius needs no
// change.
std::optional<MediaOrigin> MediaViewer::originHere(const QString &id) const
{
    const QWidget *top = window();
    const std::optional<MediaOrigin> o = peekMediaOrigin(id, QSizeF(top->size()));
    if (!o)
        return std::nullopt;
    const QPointF shift = top == this ? QPointF() : QPointF(mapTo(top, QPoint(0, 0)));
    return MediaOrigin{o->rect.translated(-shift), o->radius};
}

// Whether the buttons may be used: m_chrome is the state wanted, while m_bars is how far the bars
// have come. A drag of less than 8 still counts as at rest.
bool MediaViewer::chromeShown() const
{
    return m_chrome && std::hypot(m_drag.x(), m_drag.y()) < 8 && settled();
}

// The insets grow and shrink with m_bars, so the picture's area follows the bars frame by frame:
// half way, a bottom inset of 100 counts as 50.
QMarginsF MediaViewer::insetsNow() const
{
    const QMarginsF full = viewerChromeInsets(true, isVideo(), hasCaption());
    return full * m_bars;
}

// How dark the background is, from 0 to 1. Closing scales the darkness held when it began, so a
// picture dragged until the veil was 0.6 fades from 0.6 to 0 without a jump.
double MediaViewer::veil() const
{
    if (m_closing)
        return (1 - viewerEaseOut().valueForProgress(m_close.value())) * m_closeVeil;
    if (!m_opened)
        return viewerEaseOut().valueForProgress(m_open.value());
    return dragVeil(m_drag);
}

// Where the picture rests. It takes the full insets for m_chrome and not the moving ones of
// insetsNow, so flights aim at a fixed place while the bars are still on their way.
QRectF MediaViewer::target() const
{
    const bool on = m_chrome && std::hypot(m_drag.x(), m_drag.y()) < 8 && !m_closing;
    return fitRect(screenRect(), viewerChromeInsets(on, isVideo(), hasCaption()), ratioOf(item()));
}

// The picture's rectangle in the present frame: closing, at rest with the drag applied, or
// opening. An opening without an origin grows from a rectangle scaled by 0.28.
QRectF MediaViewer::flightRect() const
{
    if (m_closing) {
        QRectF end = target();
        if (m_closeTracksOrigin) {
            // Looked up in each frame, so the picture still lands on its thumbnail if that moves
            // during the flight. If the thumbnail has gone meanwhile, the place noted in
            // commitClose is used.
            if (const std::optional<MediaOrigin> live = originHere(item().clientMsgID()))
                end = live->rect;
            else if (m_closeTo)
                end = *m_closeTo;
        } else if (m_closeTo) {
            end = *m_closeTo;
        }
        return lerpRect(m_closeFrom.value_or(target()), end, viewerEaseInOut().valueForProgress(m_close.value()));
    }
    if (settled())
        return draggedRect(target(), m_drag);
    const QRectF t = target();
    const QRectF from = m_startOrigin ? m_startOrigin->rect : scaledRect(t, 0.28);
    return lerpRect(from, t, viewerEaseOut().valueForProgress(m_open.value()));
}

// The corners go the same way as the rectangle: from the thumbnail's rounding to square on opening
// and back on closing. With a radius of 14, half the eased way gives 7.
double MediaViewer::flightRadius() const
{
    if (m_closing)
        return m_closeRadius * viewerEaseInOut().valueForProgress(m_close.value());
    if (settled())
        return 0;
    const double r = m_startOrigin ? m_startOrigin->radius : 14;
    return r * (1 - viewerEaseOut().valueForProgress(m_open.value()));
}

// Null on a video page and while the current page has not been made, so callers have to test it.
PhotoPane *MediaViewer::currentPane() const
{
    return qobject_cast<PhotoPane *>(m_pages.value(m_index).data());
}

// ---- pages --------------------------------------------------------------------------

void MediaViewer::bootPage()
{
    // From here on a bootVideo begun for an earlier page finds its number out of date and leaves
    // the new page alone.
    ++m_generation;
    // The timer's callback would mark the new page's video as painted, so it is stopped before the
    // flags are reset.
    m_paintTimer.stop();
    dropVideo();
    m_videoFailed = false;
    m_videoPainted = false;
    m_scrub.reset();
    const TextMessage &m = item();
    if (isVideo()) {
        // Set before bootVideo is started, because the coroutine runs at once up to its first wait
        // and playController reads the position later.
        m_resumeAt = m_seams.takePosition ? m_seams.takePosition(m.mediaURL()) : 0;
        startDetached(bootVideo(m_generation));
    } else if (!m.mediaURL().isEmpty()) {
        if (m_seams.downloads)
            m_seams.downloads->warmCache(m.mediaURL(), m.mediaName().isEmpty() ? QStringLiteral("image.jpg") : m.mediaName());
    }
    // Preview pictures are kept for the pages around the current one only (the bounded
    // picture cache holds the rest).
    QSet<QString> near;
    // At index 5 of 20 the previews of 3 to 7 stay, and at index 0 those of 0 to 2. Pages at rest
    // reach one to each side, so this is one step further than they need.
    for (int i = std::max(0, m_index - 2); i <= std::min(count() - 1, m_index + 2); ++i)
        near.insert(m_args.messages.at(i).clientMsgID());
    for (auto it = m_previewImages.begin(); it != m_previewImages.end();)
        it = near.contains(it.key()) ? std::next(it) : m_previewImages.erase(it);
    // A picture whose page already shows it needs no preview for its size or flights.
    const PhotoPane *pane = currentPane();
    // On the first boot no page exists yet, so pane is null and the preview is read. A message
    // without a size goes on to learnRatio even if its picture is showing.
    const bool shown = pane && pane->hasPicture() && m.mediaWidth() > 0 && m.mediaHeight() > 0;
    if (!m_previewImages.contains(m.clientMsgID()) && !shown)
        learnRatio(m, {});
    updateButtons();
}

void MediaViewer::dropVideo()
{
    if (m_video)
        m_video->disconnect(this);
    m_video.reset();
}

// Tries the local copy, then the stream, and reports failure only when neither opened. After each
// wait, alive is tested before any member is touched, since the viewer may be gone, and the
// generation tells whether the page is still the same.
QCoro::Task<void> MediaViewer::bootVideo(uint64_t generation)
{
    CoGuard alive(this);
    if (m_seams.downloads)
        m_seams.downloads->restore();
    const QString url = item().mediaURL();
    if (url.isEmpty()) {
        m_videoFailed = true;
        update();
        for (const QPointer<QWidget> &page : std::as_const(m_pages))
            if (page)
                page->update();
        co_return;
    }
    // The app's own copy first: the player opens a local file only from the download
    // center's records.
    const std::optional<QString> path = m_seams.downloads ? m_seams.downloads->cachedPath(url) : std::nullopt;
    // A copy that does not open is not the end: the code falls through to the stream, as if there
    // had been none.
    if (path) {
        VideoPlayerPtr local = m_seams.makePlayer(VideoSource::file(*path));
        QCoro::Task<bool> play = playController(std::move(local), url, generation);
        const bool ok = co_await std::move(play);
        if (!alive || ok || generation != m_generation)
            co_return;
    }
    if (m_seams.downloads) {
        const TextMessage &m = item();
        m_seams.downloads->warmCache(url, m.mediaName().isEmpty() ? QStringLiteral("video.mp4") : m.mediaName(),
                                     m.mediaSize());
    }
    // Else the stream, over http or https only: the address came from a message.
    const std::optional<QUrl> stream = streamableVideoUrl(Endpoints::media(url));
    bool ok = false;
    if (stream) {
        VideoPlayerPtr remote = m_seams.makePlayer(VideoSource::stream(*stream));
        QCoro::Task<bool> play = playController(std::move(remote), url, generation);
        ok = co_await std::move(play);
        if (!alive)
            co_return;
    }
    // Failure is shown only if this page is still current and m_video holds no working player;
    // playController also returns false when the page changed while it waited.
    if (!ok && generation == m_generation && !(m_video && m_video->value().initialized)) {
        m_videoFailed = true;
        update();
        if (QWidget *page = m_pages.value(m_index))
            page->update();
    }
}

// Makes the player the current one, opens it and starts it. True means that it is open and still
// belongs to this page; false lets bootVideo go on to the next source.
QCoro::Task<bool> MediaViewer::playController(VideoPlayerPtr player, QString url, uint64_t generation)
{
    if (!player)
        co_return false;
    // The former player is silenced but kept until the new one has opened, so that it can be put
    // back into m_video if the opening fails.
    VideoPlayerPtr previous = std::move(m_video);
    if (previous)
        previous->disconnect(this);
    // After the wait this pointer is first only compared with m_video: paging away destroys the
    // player, and raw may be used only if m_video still holds it.
    VideoPlayer *raw = player.get();
    m_video = std::move(player);
    connect(raw, &VideoPlayer::changed, this, &MediaViewer::onPlayerChanged);
    connect(raw, &VideoPlayer::frameChanged, this, [this] {
        if (QWidget *page = m_pages.value(m_index))
            page->update();
    });
    update();
    CoGuard alive(this);
    bool failed = false;
    // An error of either kind becomes a plain false here, so that a source that fails to open does
    // not end bootVideo.
    try {
        QCoro::Task<void> opening = raw->initialize();
        co_await std::move(opening);
    } catch (const VideoPlayerError &) {
        failed = true;
    } catch (const std::exception &) {
        failed = true;
    }
    if (!alive)
        co_return false;
    if (failed) {
        if (m_video.get() == raw) {
            raw->disconnect(this);
            // Holds the failed player to the end of this block, so it is destroyed only after
            // m_video has its replacement.
            VideoPlayerPtr dead = std::move(m_video);
            m_video = std::move(previous);
            if (m_video)
                connect(m_video.get(), &VideoPlayer::changed, this, &MediaViewer::onPlayerChanged);
        }
        update();
        co_return false;
    }
    previous.reset();
    if (generation != m_generation || item().mediaURL() != url || m_video.get() != raw)
        co_return false;
    // Read and cleared only once a player has opened: a failed local copy leaves the position for
    // the stream, and afterwards it is not used a second time.
    const int64_t resume = m_resumeAt;
    m_resumeAt = 0;
    // With 60000 ms in all, a position of 58000 is resumed and one of 59500 is not. If the
    // duration is not known, the position is used as it is.
    const VideoPlayerValue value = raw->value();
    // A preview stopped in its last second starts again from the beginning.
    if (resume > 0 && (value.durationMs < 1 || resume < value.durationMs - 1000))
        raw->seekTo(resume);
    update();
    raw->play();
    // A fallback: onPlayerChanged marks the video as painted when it plays or has moved on, and if
    // neither is reported the preview is still taken away after kPaintMs. The callback reads
    // m_video anew, since the player may have changed by then.
    m_paintTimer.setCallback([this] {
        if (m_video && m_video->value().initialized) {
            m_videoPainted = true;
            update();
            if (QWidget *page = m_pages.value(m_index))
                page->update();
        }
    });
    m_paintTimer.start(kPaintMs);
    onPlayerChanged();
    co_return raw->value().initialized;
}

// Brings the slider, the play button and the page into line with the player. It is also called
// directly after opening and after a scrub, so that these do not wait for the next signal.
void MediaViewer::onPlayerChanged()
{
    if (!m_video)
        return;
    const VideoPlayerValue &v = m_video->value();
    if (!m_videoPainted && v.initialized && (v.playing || v.positionMs > 0))
        m_videoPainted = true;
    // While the user holds the slider its value is theirs; the player's position would pull the
    // handle back.
    if (m_scrub)
        return;
    // At least 1, so that an unknown duration of 0 still gives the slider a range.
    const int max = int(std::max<int64_t>(1, v.durationMs));
    const QSignalBlocker block(m_slider);
    m_slider->setRange(0, max);
    m_slider->setValue(int(std::clamp<int64_t>(v.positionMs, 0, max)));
    m_slider->setEnabled(v.initialized);
    m_playButton->setActive(v.initialized && chromeShown());
    m_playButton->update();
    if (QWidget *page = m_pages.value(m_index))
        page->update();
    update();
}

void MediaViewer::togglePlay()
{
    if (!m_video || !m_video->value().initialized)
        return;
    // A copy, because pausing, seeking and playing change the value the player reports.
    const VideoPlayerValue v = m_video->value();
    if (v.playing) {
        m_video->pause();
        return;
    }
    if (playRestarts(v.positionMs, v.durationMs))
        m_video->seekTo(0);
    m_video->play();
}

void MediaViewer::seekBy(int64_t deltaMs)
{
    if (!m_video || !m_video->value().initialized)
        return;
    const VideoPlayerValue v = m_video->value();
    m_video->seekTo(seekTarget(v.positionMs, deltaMs, v.durationMs));
}

void MediaViewer::scrubStart(double value)
{
    if (!m_video || !m_video->value().initialized)
        return;
    // Read before the pause, which would make it false.
    m_resumeAfterScrub = m_video->value().playing;
    m_video->pause();
    m_scrub = value;
}

void MediaViewer::scrubMove(double value)
{
    if (!m_scrub || !m_video)
        return;
    // Set on each move, so the clock in paintBars follows the hand at once; only the seeks are
    // thinned out. With moves 50 and 130 ms after a seek, the second one seeks again.
    m_scrub = value;
    update();
    // At most one seek every 120 ms while dragging.
    if (nowMs() - m_lastSeekMs > 120) {
        m_lastSeekMs = nowMs();
        m_video->seekTo(int64_t(std::llround(value)));
    }
}

void MediaViewer::scrubEnd(double value)
{
    if (!m_scrub || !m_video)
        return;
    // Without the time limit of scrubMove, so that the video ends up exactly where the handle was
    // let go.
    m_video->seekTo(int64_t(std::llround(value)));
    // Cleared before onPlayerChanged, which would otherwise return early and leave the slider and
    // the button as they were.
    m_scrub.reset();
    if (m_resumeAfterScrub)
        m_video->play();
    onPlayerChanged();
}

// Makes, drops, places and shows the pages for the present m_pagerPos, m_bars and m_drag. It can
// be called as often as needed: pages still in range are kept and only moved. Whoever changes one
// of these values calls it afterwards.
void MediaViewer::syncPages()
{
    // While the opening flight runs only the current page exists, showing its preview;
    // its neighbours and every full picture wait until the flight has landed, so that
    // no decode or page set-up competes with the flight's frames.
    const int reach = m_landed ? 1 : 0;
    // Once landed, a pager at 2.3 needs 2 and 3 and one more on each side, so 1 to 4; at rest on 2
    // it is 1 to 3. The ends of the list cut this short.
    const int lo = std::max(0, int(std::floor(m_pagerPos)) - reach);
    const int hi = std::min(count() - 1, int(std::ceil(m_pagerPos)) + reach);
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        if (it.key() < lo || it.key() > hi || !it.value()) {
            // deleteLater, so that a page that is just handling an event can finish with it before
            // it is destroyed.
            if (it.value())
                it.value()->deleteLater();
            it = m_pages.erase(it);
        } else {
            ++it;
        }
    }
    const QRectF area = screenRect().marginsRemoved(insetsNow());
    // Otherwise the pages are hidden and paintFlight draws the picture; showing both would put it
    // on screen twice.
    const bool show = settled() && m_drag.isNull();
    for (int i = lo; i <= hi; ++i) {
        QPointer<QWidget> page = m_pages.value(i);
        const TextMessage &m = m_args.messages.at(i);
        if (!page) {
            if (isVideoKind(m)) {
                page = new ViewerVideoPage(this, i);
            } else {
                // A preview the viewer reads or holds already is handed over, not read twice.
                const bool held = m_learning.contains(m.clientMsgID()) || m_previewImages.contains(m.clientMsgID());
                auto *pane = new PhotoPane(m.mediaURL(), m.localBytes().value_or(QByteArray()),
                                           held ? std::nullopt : previewOf(m), m_seams.downloads, PhotoPane::Loading::Later,
                                           this);
                if (m_seams.fetch)
                    pane->setFetch(m_seams.fetch);
                pane->setPreviewImage(m_previewImages.value(m.clientMsgID()));
                // Only the current pane may set m_zoomed, which blocks page swipes and dismissing;
                // a neighbour's report is ignored.
                pane->setOnZoomed([this, pane](bool zoomed) {
                    if (pane != currentPane() || zoomed == m_zoomed)
                        return;
                    m_zoomed = zoomed;
                    update();
                });
                page = pane;
            }
            // A new child widget starts on top of its siblings, so it is sent beneath the bars and
            // the buttons.
            page->lower();
            m_pages.insert(i, page);
        }
        // With a width of 800 and the pager at 2.25, page 3 lies 0.75 * 800 = 600 to the right and
        // page 2 lies 200 to the left.
        const double shift = (i - m_pagerPos) * width();
        auto *pane = qobject_cast<PhotoPane *>(page.data());
        if (pane) {
            // A picture page spans the whole viewer: it fits between the bars, and a
            // zoomed picture spreads under them instead of being cut off at their edges.
            pane->setGeometry(screenRect().translated(shift, 0).toAlignedRect());
            pane->setFitInsets(insetsNow());
        } else {
            page->setGeometry(area.translated(shift, 0).toAlignedRect());
        }
        page->setVisible(show);
        if (pane) {
            // Only the current pane gets the remote, so the zoom keys act on the picture in view.
            pane->setActive(i == m_index, i == m_index ? &m_zoomRemote : nullptr);
            if (m_landed)
                pane->startLoading();
        }
    }
}

// The current page changes when the pager passes the middle, not when it arrives: from 2 to 3,
// page 3 is booted at 2.5. Starting from m_pagerPos lets a move begin between two pages, as after
// a drag.
void MediaViewer::animatePagerTo(int index)
{
    const double from = m_pagerPos;
    m_pagerTarget = index;
    m_pager.run(kPageMs, [this, from, index](double t) {
        m_pagerPos = from + (index - from) * viewerEaseOut().valueForProgress(t);
        const int middle = int(std::lround(m_pagerPos));
        if (middle != m_index)
            pageSettledAt(middle);
        syncPages();
        update();
    });
}

void MediaViewer::goTo(int index)
{
    if (!settled() || m_scrub)
        return;
    index = std::clamp(index, 0, count() - 1);
    if (m_pager.running()) {
        // A press toward the page the pager already heads for leaves that move running.
        if (index == m_pagerTarget)
            return;
        // A press further on in the same direction does not wait the running move out:
        // the pager jumps on to the page it was heading for and moves on from there, so
        // each press takes one page's motion however quickly the presses come. A press
        // the other way turns the pager round from where it stands.
        const double heading = m_pagerTarget - m_pagerPos;
        // Standing at 1.4 and heading for 2, a call for 3 gives (3 - 2) * 0.6 > 0: the pager jumps
        // to 2 and then moves to 3. A call for 1 gives a negative product, and the move turns
        // round from 1.4.
        if ((index - m_pagerTarget) * heading > 0) {
            m_pager.stop();
            m_pagerPos = m_pagerTarget;
            pageSettledAt(m_pagerTarget);
            syncPages();
        }
    }
    // The index alone is not enough: a pager stopped between two pages may already have this index
    // as the current one and still has to slide into place.
    if (index == m_index && std::abs(m_pagerPos - index) < 1e-9)
        return;
    animatePagerTo(index);
}

// Makes another message the current one. m_index changes first, because item() and all that
// follows depend on it. Callers run syncPages afterwards, which gives the new page its active
// state.
void MediaViewer::pageSettledAt(int index)
{
    if (index == m_index)
        return;
    m_index = index;
    m_zoomed = false;
    // The remote still leads to the pane just left; once cleared, the zoom keys do nothing until
    // syncPages hands it to the new one.
    m_zoomRemote.zoom = {};
    m_caption->setText(item().text().trimmed());
    bootPage();
    MediaInViewer::instance().set(item().clientMsgID());
    layoutChrome();
    emit pageChanged(index);
}

// ---- chrome -------------------------------------------------------------------------

void MediaViewer::setChrome(bool chrome)
{
    if (chrome == m_chrome)
        return;
    m_chrome = chrome;
    // Starts from where the bars are, so a second tap half way turns them round without a jump.
    const double from = m_bars;
    const double to = chrome ? 1 : 0;
    m_barsTween.run(kSnapMs, [this, from, to](double t) {
        m_bars = from + (to - from) * viewerEaseOut().valueForProgress(t);
        layoutChrome();
        syncPages();
        update();
    });
    updateButtons();
}

// Three things are set apart here: visible follows m_bars, active needs the chrome to be up and
// the action to be allowed, and dimmed marks what is not possible now. Flags such as m_saving take
// effect on the buttons only through this call.
void MediaViewer::updateButtons()
{
    const bool shown = chromeShown();
    const QString kind = item().mediaKind();
    const bool copyable = m_seams.canCopy(kind) && !m_args.protectMedia;
    m_replyButton->setActive(shown && bool(m_args.onReply));
    m_forwardButton->setActive(shown && bool(m_args.onForward));
    m_saveButton->setActive(shown && !m_saving && !m_args.protectMedia);
    m_saveButton->setToolTip(isVideo() ? L(QStringLiteral("保存视频")) : L(QStringLiteral("保存图片")));
    m_saveButton->setLabel(m_saveButton->toolTip());
    // Unlike the others, the copy button vanishes when this kind cannot be copied. layoutChrome
    // leaves it out of the row by the same test, so the two have to agree.
    m_copyButton->setVisible(copyable && m_bars > 0);
    m_copyButton->setActive(shown && copyable && !m_copying);
    m_closeButton->setActive(shown);
    const bool video = isVideo();
    m_playButton->setVisible(video && m_bars > 0);
    m_slider->setVisible(video && m_bars > 0);
    m_playButton->setActive(shown && m_video && m_video->value().initialized);
    m_slider->setEnabled(shown && m_video && m_video->value().initialized);
    for (JbRoundButton *b : {m_closeButton, m_replyButton, m_saveButton, m_forwardButton})
        b->setVisible(m_bars > 0);
    // What the user cannot do here shows faded, whether or not the bars are moving.
    m_replyButton->setDimmed(!m_args.onReply);
    m_forwardButton->setDimmed(!m_args.onForward);
    m_saveButton->setDimmed(m_saving || m_args.protectMedia);
    m_copyButton->setDimmed(m_copying);
    const bool several = count() > 1 && settled();
    // Also shown without the bars while the mouse is in the strip on that side; m_hoverSide is -1
    // for the left, 1 for the right and 0 for neither.
    const bool prev = several && m_index > 0 && (shown || m_hoverSide == -1);
    const bool next = several && m_index < count() - 1 && (shown || m_hoverSide == 1);
    m_prevButton->setVisible(prev);
    m_nextButton->setVisible(next);
    for (JbRoundButton *b : {m_closeButton, m_replyButton, m_saveButton, m_copyButton, m_forwardButton, m_prevButton,
                             m_nextButton, m_playButton})
        b->update();
}

void MediaViewer::layoutChrome()
{
    const double w = width();
    const double h = height();
    // The bars slide with m_bars: at 1 the top bar is at 0 and at 0 it is just above the edge.
    // paintBars works out the same positions, so a change here has to be made there as well.
    const double top = -kViewerTopBar * (1 - m_bars);
    m_closeButton->setGeometry(QRectF(8, top + 6, 40, 40).toRect());
    const double bottomHeight = viewerChromeBottom(isVideo(), hasCaption());
    const double barTop = h - bottomHeight * m_bars;
    // The row of actions along the bottom, evenly spaced.
    QList<JbRoundButton *> row{m_replyButton, m_saveButton};
    if (m_seams.canCopy(item().mediaKind()) && !m_args.protectMedia)
        row << m_copyButton;
    row << m_forwardButton;
    const double rowY = barTop + bottomHeight - 48 + 4;
    // At a width of 400 with four buttons each slot is 100, and a button starts 30 into its slot.
    const double slot = w / row.size();
    for (int i = 0; i < row.size(); ++i)
        row[i]->setGeometry(QRectF(slot * i + (slot - 40) / 2, rowY, 40, 40).toRect());
    if (hasCaption()) {
        // Set only when it differs, because setText scrolls back to the top and this method runs
        // on each frame of the bars' movement.
        if (m_caption->text() != item().text().trimmed())
            m_caption->setText(item().text().trimmed());
        const double y = barTop + (isVideo() ? 56 : 0);
        const int width = std::max(1, int(w) - 32);
        m_caption->setGeometry(16, int(y), width, m_caption->boxHeight(width));
    }
    m_caption->setVisible(hasCaption() && m_bars > 0);
    if (isVideo()) {
        const double y = barTop + 8;
        m_playButton->setGeometry(QRectF(12, y, 40, 40).toRect());
        // The slider starts at 116, after the button (12 to 52) and the clock (56 to 112). At a
        // width of 800 it is 596 wide and ends at 712, short of the second clock at 736.
        m_slider->setGeometry(QRectF(12 + 40 + 64, y + 10, std::max(40.0, w - 2 * 64 - 40 - 36), 20).toRect());
    }
    const QRectF area = screenRect().marginsRemoved(insetsNow());
    const double by = area.center().y() - 24;
    m_prevButton->setGeometry(QRectF((kZoneWidth - 48) / 2, by, 48, 48).toRect());
    m_nextButton->setGeometry(QRectF(w - kZoneWidth + (kZoneWidth - 48) / 2, by, 48, 48).toRect());
    updateButtons();
}

void MediaViewer::resizeEvent(QResizeEvent *)
{
    m_barsLayer->setGeometry(rect());
    layoutChrome();
    syncPages();
}

void MediaViewer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Read once, on the first showing: originHere goes through the window, which the constructor
    // could not rely on. commitClose may use this origin again, so a later showing must not
    // replace it.
    if (!m_originRead) {
        m_originRead = true;
        m_startOrigin = m_args.origin ? m_args.origin : originHere(item().clientMsgID());
    }
    setFocus(Qt::OtherFocusReason);
    layoutChrome();
}

// ---- dismissing and closing ---------------------------------------------------------

void MediaViewer::onDismissUpdate(const QPointF &delta)
{
    if (m_zoomed || m_scrub || !settled())
        return;
    // A snap back still running would overwrite m_drag with its own steps.
    m_snap.stop();
    setChrome(false);
    m_drag = addDrag(m_drag, delta);
    // After m_drag has changed, because keepOpaque and syncPages both look at it.
    keepOpaque();
    syncPages();
    updateButtons();
    update();
}

void MediaViewer::onDismissEnd(const QPointF &velocity)
{
    if (m_zoomed || m_scrub || !settled())
        return;
    if (dismissCloses(m_drag, velocity))
        commitClose();
    else
        snapBack();
}

void MediaViewer::snapBack()
{
    const QPointF from = m_drag;
    m_snap.run(
        kSnapMs,
        [this, from](double t) {
            m_drag = from * (1 - viewerEaseOut().valueForProgress(t));
            update();
        },
        [this] {
            // Set to exactly zero, because keepOpaque, syncPages and paintEvent test isNull(); a
            // remainder left by the easing would keep the pages hidden.
            m_drag = QPointF();
            keepOpaque();
            syncPages();
            updateButtons();
            update();
        });
}

// The one way into closing, for the button, the key, the drag and the route. m_closing makes a
// repeated call harmless.
void MediaViewer::commitClose()
{
    if (m_closing)
        return;
    if (m_video)
        m_video->pause();
    const bool on = m_chrome && std::hypot(m_drag.x(), m_drag.y()) < 8;
    const QRectF t = fitRect(screenRect(), viewerChromeInsets(on, isVideo(), hasCaption()), ratioOf(item()));
    // Taken before m_closing is set, after which veil() would scale by the very value being stored
    // here. The rectangle above is worked out beforehand for the same reason, as target() leaves
    // out the bars once closing.
    m_closeVeil = veil();
    m_closing = true;
    keepOpaque();
    m_chrome = false;
    m_bars = 0;
    m_closeFrom = draggedRect(t, m_drag);
    std::optional<MediaOrigin> o = originHere(item().clientMsgID());
    m_closeTracksOrigin = o.has_value();
    // The thumbnail the viewer opened from stands in only if that message is the current one
    // again; for another message the picture would fly to the wrong place.
    if (!o && m_index == std::clamp(m_args.initialIndex, 0, count() - 1))
        o = m_startOrigin;
    if (o && overlapsScreen(o->rect, screenRect().size())) {
        m_closeTo = o->rect;
        m_closeRadius = o->radius;
    } else {
        // With no origin found, the flight ends at 0.52 of the rectangle it started from.
        m_closeTo = scaledRect(*m_closeFrom, 0.52);
        m_closeRadius = 12;
    }
    // Their steps would go on changing m_drag, m_pagerPos and the current message during the
    // closing flight.
    m_snap.stop();
    m_pager.stop();
    syncPages();
    layoutChrome();
    update();
    m_close.run(kCloseMs, [this](double) { update(); }, [this] { finishClose(); });
}

// To be called after m_drag, m_opened or m_closing changes. If the attribute stayed set while the
// veil is translucent, Qt would not draw the page beneath. The steps of snapBack need no call, as
// the drag is not over until their end.
void MediaViewer::keepOpaque()
{
    // Settled and not dragged, the veil is solid black: the page beneath cannot show, so
    // it is not drawn again under every frame of the pager and the bars.
    setAttribute(Qt::WA_OpaquePaintEvent, settled() && m_drag.isNull());
}

// Runs when the closing flight is over. The thumbnail comes back only if this message is still the
// one marked as shown. A handler in m_onClosed takes over from here, and the route is then left to
// it.
void MediaViewer::finishClose()
{
    if (MediaInViewer::instance().id() == item().clientMsgID())
        MediaInViewer::instance().set(QString());
    emit closed();
    if (m_onClosed) {
        m_onClosed();
        return;
    }
    if (Route *route = Navigator::routeOf(this))
        route->close();
}

// ---- save and copy ------------------------------------------------------------------

void MediaViewer::save()
{
    // Tested here as well as on the button, since the key leads here too.
    if (m_saving || m_args.protectMedia)
        return;
    startDetached(runSave(item()));
}

// Takes the message by value, because the user may page on while the file is being saved. The
// result is empty for success, else it holds the text to show.
QCoro::Task<void> MediaViewer::runSave(TextMessage m)
{
    m_saving = true;
    updateButtons();
    CoGuard alive(this);
    QCoro::Task<std::optional<QString>> saving = m_seams.save(m.mediaURL(), m.mediaKind(), m.mediaName());
    const std::optional<QString> result = co_await std::move(saving);
    // Tested before m_saving is touched, as the viewer may have been closed in the meantime.
    if (!alive)
        co_return;
    m_saving = false;
    updateButtons();
    // An empty text: the user cancelled the save dialog.
    if (!result)
        showCenterToast(this, L(QStringLiteral("已保存")));
    else if (!result->isEmpty())
        showCenterToast(this, *result);
}

void MediaViewer::copy()
{
    const TextMessage &m = item();
    if (m_copying || m_args.protectMedia || !m_seams.canCopy(m.mediaKind()) || m.mediaURL().isEmpty())
        return;
    startDetached(runCopy(m));
}

QCoro::Task<void> MediaViewer::runCopy(TextMessage m)
{
    m_copying = true;
    updateButtons();
    CoGuard alive(this);
    QCoro::Task<std::optional<QString>> copying = m_seams.copy(m.mediaURL(), m.mediaKind(), m.mediaName());
    const std::optional<QString> result = co_await std::move(copying);
    if (!alive)
        co_return;
    m_copying = false;
    updateButtons();
    // As with saving, no text means success, and the toast then names the kind that was copied.
    if (result)
        showCenterToast(this, *result);
    else
        showCenterToast(this, isVideoKind(m) ? L(QStringLiteral("视频已复制，可以粘贴到任何会话"))
                                             : L(QStringLiteral("图片已复制，可以粘贴到任何会话")));
}

// ---- input --------------------------------------------------------------------------

void MediaViewer::keyPressEvent(QKeyEvent *event)
{
    // The choice of action is left to viewerKeyFor, which gets the state it needs in this context;
    // this method only carries the action out.
    ViewerKeyContext c;
    c.closing = m_closing;
    c.video = isVideo();
    c.single = single();
    c.saving = m_saving;
    c.protect = m_args.protectMedia;
    c.canCopy = m_seams.canCopy(item().mediaKind());
    const ViewerKey key = viewerKeyFor(event->key(), event->modifiers(), event->isAutoRepeat(), c);
    switch (key) {
    case ViewerKey::ignored:
        QWidget::keyPressEvent(event);
        return;
    // Accepted without doing anything, so the key does not travel on to a parent widget.
    case ViewerKey::consumed:
        break;
    case ViewerKey::save:
        save();
        break;
    case ViewerKey::copy:
        copy();
        break;
    case ViewerKey::previous:
        go(-1);
        break;
    case ViewerKey::next:
        go(1);
        break;
    case ViewerKey::first:
        goTo(0);
        break;
    case ViewerKey::last:
        goTo(count() - 1);
        break;
    case ViewerKey::seekBack:
        seekBy(-5000);
        break;
    case ViewerKey::seekForward:
        seekBy(5000);
        break;
    case ViewerKey::close:
        commitClose();
        break;
    case ViewerKey::togglePlay:
        togglePlay();
        break;
    case ViewerKey::zoomIn:
    case ViewerKey::zoomOut:
    case ViewerKey::zoomReset:
        // The two factors undo each other (1.25 * 0.8 = 1), and 0 stands for the reset. On a video
        // page no pane has filled in the function, so the keys do nothing there.
        if (m_zoomRemote.zoom)
            m_zoomRemote.zoom(key == ViewerKey::zoomIn ? 1.25 : key == ViewerKey::zoomOut ? 0.8 : 0);
        break;
    }
    event->accept();
}

void MediaViewer::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !settled()) {
        event->ignore();
        return;
    }
    m_pager.stop();
    // Nothing is chosen until the mouse has moved more than 6 along either axis; released before
    // that, the press counts as a tap.
    m_gesture = Gesture::undecided;
    m_pressAt = event->position();
    m_lastAt = m_pressAt;
    m_lastMoveUs = nowUs();
    m_velocity = QPointF();
    m_pressPagerPos = m_pagerPos;
    event->accept();
}

void MediaViewer::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    if (m_gesture == Gesture::none) {
        // The page-button zones show their buttons under the mouse.
        int side = 0;
        const QRectF area = screenRect().marginsRemoved(insetsNow());
        if (at.y() >= area.top() && at.y() <= area.bottom()) {
            if (at.x() < kZoneWidth)
                side = -1;
            else if (at.x() > width() - kZoneWidth)
                side = 1;
        }
        if (side != m_hoverSide) {
            m_hoverSide = side;
            updateButtons();
        }
        return;
    }
    const int64_t now = nowUs();
    // Taken as at least 1 ms, so that two events close together do not give an enormous speed. The
    // result is in pixels per second: 5 in 10 ms makes 500. Only the latest step counts towards
    // it.
    const double dt = std::max<int64_t>(1000, now - m_lastMoveUs) / 1e6;
    const QPointF step = at - m_lastAt;
    m_velocity = step / dt;
    m_lastMoveUs = now;
    m_lastAt = at;
    if (m_gesture == Gesture::undecided) {
        const QPointF d = at - m_pressAt;
        if (std::abs(d.x()) <= 6 && std::abs(d.y()) <= 6)
            return;
        const bool swipeAllowed = !m_zoomed && !m_scrub && settled() && std::hypot(m_drag.x(), m_drag.y()) <= 4;
        if (m_zoomed) {
            m_gesture = Gesture::none;
            return;
        }
        // The order decides: a press in the edge strip drags sideways whatever the direction, then
        // the longer axis wins, and a sideways move turns the page only if there are several. With
        // a press elsewhere, (10, 12) dismisses and (12, 10) pages.
        if (!single() && m_pressAt.x() < kEdgeStrip)
            m_gesture = Gesture::dismissHorizontal;
        else if (std::abs(d.y()) > std::abs(d.x()))
            m_gesture = Gesture::dismissVertical;
        else if (single())
            m_gesture = Gesture::dismissHorizontal;
        else
            m_gesture = swipeAllowed ? Gesture::pager : Gesture::none;
        // The movement that decided counts too.
        if (m_gesture == Gesture::dismissVertical)
            onDismissUpdate(QPointF(0, d.y()));
        else if (m_gesture == Gesture::dismissHorizontal)
            onDismissUpdate(QPointF(d.x(), 0));
    } else if (m_gesture == Gesture::dismissVertical) {
        // Only the step since the last event, because onDismissUpdate adds it to m_drag.
        onDismissUpdate(QPointF(0, step.y()));
    } else if (m_gesture == Gesture::dismissHorizontal) {
        onDismissUpdate(QPointF(step.x(), 0));
    }
    if (m_gesture == Gesture::pager && width() > 0) {
        // Counted from the press and not from the last event: 200 to the left at a width of 800
        // takes page 2 to 2.25. The clamp stops the drag at the first and the last page.
        m_pagerPos = std::clamp(m_pressPagerPos - (at.x() - m_pressAt.x()) / width(), 0.0, double(count() - 1));
        const int middle = int(std::lround(m_pagerPos));
        if (middle != m_index)
            pageSettledAt(middle);
        syncPages();
        update();
    }
}

void MediaViewer::mouseReleaseEvent(QMouseEvent *event)
{
    const Gesture gesture = m_gesture;
    m_gesture = Gesture::none;
    if (event->button() != Qt::LeftButton)
        return;
    switch (gesture) {
    case Gesture::dismissVertical:
    case Gesture::dismissHorizontal:
        onDismissEnd(m_velocity);
        break;
    case Gesture::pager: {
        // The nearest page, unless the release was a flick of more than 500 pixels per second the
        // way the drag went: let go at 2.2, a fast move to the left still goes on to 3.
        int to = int(std::lround(m_pagerPos));
        if (m_velocity.x() < -500 && m_pagerPos > m_pressPagerPos)
            to = int(std::ceil(m_pagerPos));
        else if (m_velocity.x() > 500 && m_pagerPos < m_pressPagerPos)
            to = int(std::floor(m_pagerPos));
        animatePagerTo(std::clamp(to, 0, count() - 1));
        break;
    }
    case Gesture::undecided: {
        // A tap: the play button of a video page, else the bars come and go.
        if (auto *page = dynamic_cast<ViewerVideoPage *>(m_pages.value(m_index).data())) {
            if (const std::optional<QRectF> play = page->playButtonRect(); play && play->contains(event->position())) {
                togglePlay();
                break;
            }
        }
        if (std::hypot(m_drag.x(), m_drag.y()) <= 8 && settled())
            setChrome(!m_chrome);
        break;
    }
    case Gesture::none:
        break;
    }
}

bool MediaViewer::event(QEvent *event)
{
    // Back from another window (the save dialog, say) the keys belong to the viewer
    // again, not to a field of the page beneath it.
    if (event->type() == QEvent::WindowActivate && isVisible() && !m_closing) {
        // Focus already inside the viewer, on the caption or the slider, is left where it is.
        const QWidget *focus = window()->focusWidget();
        if (!focus || (focus != this && !isAncestorOf(focus)))
            setFocus(Qt::ActiveWindowFocusReason);
    }
    return QWidget::event(event);
}

void MediaViewer::leaveEvent(QEvent *)
{
    // No more moves arrive once the mouse has left, so the page button brought up by hovering has
    // to be hidden here.
    if (m_hoverSide != 0) {
        m_hoverSide = 0;
        updateButtons();
    }
}

// ---- painting -----------------------------------------------------------------------

void MediaViewer::land()
{
    // Reached from the first paint after the flight, from the clock and directly when hidden;
    // whichever comes first wins. With m_landed set, syncPages makes the neighbours and starts the
    // loading of full pictures.
    if (m_landed || m_closing)
        return;
    m_landed = true;
    syncPages();
}

void MediaViewer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, int(std::lround(std::clamp(veil(), 0.0, 1.0) * 255))));
    if (!settled() || !m_drag.isNull())
        paintFlight(p);
    // The landing frame is being drawn: the neighbours and the full picture come in the
    // next pass of the event loop, after this frame has gone to the screen.
    if (m_opened && !m_landed && !m_landingQueued) {
        // Keeps further repaints before the landing from queueing it again.
        m_landingQueued = true;
        QTimer::singleShot(0, this, [this] { land(); });
    }
}

// Draws the current picture, clipped to the flight's rounded rectangle, while the pages are
// hidden. Without any picture a dark area flies instead.
void MediaViewer::paintFlight(QPainter &p)
{
    const QRectF r = flightRect();
    const double radius = flightRadius();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(r, radius, radius);
    p.setClipPath(clip);
    const QString id = item().clientMsgID();
    QImage picture = m_previewImages.value(id);
    // When closing or dragging, the picture the pane shows is taken, so that the change from page
    // to flight is not seen. The opening keeps to the preview.
    if (PhotoPane *pane = currentPane(); pane && !pane->shownImage().isNull() && (m_closing || !m_drag.isNull()))
        picture = pane->shownImage();
    if (picture.isNull()) {
        p.fillRect(r, QColor(0x16, 0x18, 0x1C));
    } else {
        // Filling the rectangle, cropped.
        const QSizeF size = picture.size();
        // The larger factor covers the rectangle: 400 by 300 into 200 by 200 gives 0.667, drawn as
        // 267 by 200, and the clip cuts about 33 off each side.
        const double k = std::max(r.width() / size.width(), r.height() / size.height());
        QRectF draw(0, 0, size.width() * k, size.height() * k);
        draw.moveCenter(r.center());
        // Enlarged while it flies (a preview growing to the screen), the picture is drawn
        // without filtering: the filtered enlargement doubled each frame's work, and in
        // motion the two look alike. Reduced pictures keep the filter (no shimmer).
        p.setRenderHint(QPainter::SmoothPixmapTransform, k * devicePixelRatioF() <= 1 || settled());
        p.drawImage(draw, picture);
    }
    if (m_closing && isVideo() && m_videoPainted && m_video && m_video->value().initialized) {
        const QImage frame = m_video->frame();
        if (!frame.isNull()) {
            // The last video frame fades over the preview beneath it, so that by the landing the
            // preview is what remains.
            p.setOpacity(std::clamp(1 - viewerEaseIn().valueForProgress(m_close.value()), 0.0, 1.0));
            const QSizeF size = frame.size();
            const double k = std::max(r.width() / size.width(), r.height() / size.height());
            QRectF draw(0, 0, size.width() * k, size.height() * k);
            draw.moveCenter(r.center());
            p.drawImage(draw, frame);
        }
    } else if (m_drag.isNull() == false && isVideo() && m_video) {
        const QImage frame = m_video->frame();
        if (!frame.isNull())
            p.drawImage(fittedPictureRect(frame.size(), r), frame);
    }
    p.restore();
}

// Paints what is not a widget of its own: the shading, the sender, the time and the clocks. Its
// positions repeat the sums of layoutChrome, which places the buttons and the slider between them.
void MediaViewer::paintBars(QPainter &p)
{
    const double w = width();
    const double h = height();
    p.save();
    const double top = -kViewerTopBar * (1 - m_bars);
    QLinearGradient shade(0, top, 0, top + kViewerTopBar);
    shade.setColorAt(0, QColor(0, 0, 0, 150));
    shade.setColorAt(1, QColor(0, 0, 0, 60));
    p.fillRect(QRectF(0, top, w, kViewerTopBar), shade);
    const TextMessage &m = item();
    const QString name = m_args.nameOf ? m_args.nameOf(m.sendID()) : m.sendID();
    QString sub = m_args.when ? m_args.when(m.sendTime()) : QString();
    if (count() > 1)
        sub += QStringLiteral("  %1/%2").arg(m_index + 1).arg(count());
    const double textLeft = 56;
    paintText(p, QRectF(textLeft, top + 7, w - textLeft - 16, 22), name, 16, 600, Qt::white, Qt::AlignLeft | Qt::AlignVCenter);
    paintText(p, QRectF(textLeft, top + 29, w - textLeft - 16, 16), sub, 12, 400, QColor(255, 255, 255, 200),
              Qt::AlignLeft | Qt::AlignVCenter);

    const double bottomHeight = viewerChromeBottom(isVideo(), hasCaption());
    const double barTop = h - bottomHeight * m_bars;
    QLinearGradient under(0, barTop, 0, barTop + bottomHeight);
    under.setColorAt(0, QColor(0, 0, 0, 60));
    under.setColorAt(1, QColor(0, 0, 0, 160));
    p.fillRect(QRectF(0, barTop, w, bottomHeight), under);
    double y = barTop;
    if (isVideo()) {
        const VideoPlayerValue v = m_video ? m_video->value() : VideoPlayerValue();
        const int64_t max = std::max<int64_t>(1, v.durationMs);
        // During a scrub the clock shows the handle's value, since the player's position lags
        // behind it. The clamp keeps it within the duration.
        const int64_t shown = std::clamp<int64_t>(m_scrub ? int64_t(std::llround(*m_scrub)) : v.positionMs, 0, max);
        QFont f = QApplication::font();
        f.setPixelSize(13);
        f.setStyleHint(QFont::Monospace);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(56, y + 8, 56, 40), Qt::AlignCenter, viewerClock(shown));
        p.drawText(QRectF(w - 64, y + 8, 56, 40), Qt::AlignCenter, viewerClock(v.durationMs));
        y += 56;
    }
    // The caption is the caption box's (a child that scrolls).
    p.restore();
}

// ---- the caption ----------------------------------------------------------------------

ViewerCaption::ViewerCaption(QWidget *parent) : QWidget(parent)
{
    QFont f = QApplication::font();
    f.setPixelSize(16);
    m_text.setFont(f);
    m_text.setLineHeight(1.35);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoSystemBackground);
}

// Goes back to the first line, as an offset from the former text would mean nothing in the new
// one.
void ViewerCaption::setText(const QString &text)
{
    m_text.setText(text);
    setAccessibleName(text);
    m_scroll = 0;
    update();
}

QString ViewerCaption::text() const { return m_text.text(); }

// At most kLines high; longer text scrolls. Rounding up keeps a fitting text from scrolling by a
// fraction: 43.2 gives a box of 44, and maxScroll is then 0.
int ViewerCaption::boxHeight(int width) const
{
    const double full = m_text.size(width).height();
    return int(std::ceil(std::min(full, kLines * m_text.lineBox())));
}

double ViewerCaption::maxScroll() const { return std::max(0.0, m_text.size(width()).height() - height()); }

// Keeps the offset between 0 and maxScroll. At an end m_scroll stays as it was, which is how
// wheelEvent finds out that it had no effect.
void ViewerCaption::scrollTo(double offset)
{
    const double next = std::clamp(offset, 0.0, maxScroll());
    if (next == m_scroll)
        return;
    m_scroll = next;
    update();
}

void ViewerCaption::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setClipRect(rect());
    m_text.paint(p, QPointF(0, -m_scroll), width(), Qt::white);
}

void ViewerCaption::wheelEvent(QWheelEvent *event)
{
    const double before = m_scroll;
    const QPoint pixels = event->pixelDelta();
    // Devices that report pixels scroll by exactly that much; otherwise a wheel notch of 120 moves
    // one line. A positive delta means towards the top, hence the minus signs.
    const double step = !pixels.isNull() ? -pixels.y() : -event->angleDelta().y() / 120.0 * m_text.lineBox();
    scrollTo(m_scroll + step);
    // At an end the wheel goes on to the viewer.
    event->setAccepted(m_scroll != before);
}

void ViewerCaption::keyPressEvent(QKeyEvent *event)
{
    const double line = m_text.lineBox();
    switch (event->key()) {
    case Qt::Key_Up: scrollTo(m_scroll - line); break;
    case Qt::Key_Down: scrollTo(m_scroll + line); break;
    case Qt::Key_PageUp: scrollTo(m_scroll - height()); break;
    case Qt::Key_PageDown: scrollTo(m_scroll + height()); break;
    case Qt::Key_Home: scrollTo(0); break;
    case Qt::Key_End: scrollTo(maxScroll()); break;
    // Other keys go to the base class, which leaves them unaccepted, so they travel on to the
    // viewer with its own shortcuts.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

// A new width wraps the text anew and a new height changes what fits, so the old offset is brought
// back into range.
void ViewerCaption::resizeEvent(QResizeEvent *) { scrollTo(m_scroll); }

// ---- the route ----------------------------------------------------------------------

Route *pushMediaViewer(Navigator *navigator, MediaViewer *viewer)
{
    // The route adds no look of its own: it is see-through and not animated, because the viewer
    // draws its own veil over the page beneath and does its own flights.
    RouteOptions options;
    options.name = QStringLiteral("/media");
    options.opaque = false;
    options.barrier = Qt::transparent;
    options.dismissible = false;
    options.placement = RoutePlacement::Fill;
    options.insets = QMargins();
    options.animate = false;
    Route *route = navigator->pushRoute(viewer, options);
    // The handler may be asked after the viewer is gone, so it holds a pointer that then turns
    // null.
    QPointer<MediaViewer> v(viewer);
    // Going back only begins the closing flight, and false keeps the route in place meanwhile;
    // finishClose closes it when the flight is over.
    route->setWillPop([v] {
        if (v)
            v->commitClose();
        return false;
    });
    return route;
}

} // namespace mv
