/*
 * Lets the user write a new post: text with emoji, a grid of pictures or one video, a link card,
 * people to remind and an audience. The state object owns the content and the limits on it. User
 * actions go to that state, its changed signal leads to refresh(), and refresh() redraws the
 * widgets from it. Slow work (picking, trimming, decoding, looking up a link) runs in coroutines
 * that check the page still exists after a wait before touching it. Publishing hands a shared
 * draft to the hub and closes the page at once.
 */
#include "moments/pages/moment_compose_page.h"

#include "bridge/video_export.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "media/video_trim_page.h"
#include "moments/moment_labels.h"
#include "moments/moments_hub.h"
#include "moments/pages/moment_audience_page.h"
#include "moments/pages/moment_friend_picker.h"
#include "moments/pages/moment_page_parts.h"
#include "moments/pages/moment_text_button.h"
#include "moments/pages/moment_views.h"
#include "services/pickers.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/emoji_panel.h"
#include "ui/kit/emoji_recent.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_menu.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/page_bar.h"
#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/text_tools.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace mv {

namespace {

// The picture decoded at twice the cell's side (its shorter side at least `side`), not at
// full size. Runs on a worker. A JPEG is decoded at the smallest of 1/8, 1/4, 1/2 or full
// scale that still covers the cell (the decoder's own reduction: a 4000 × 3000 photo never
// exists at full size in memory), then smoothed down to the side.
QImage cellImage(const QByteArray &bytes, const QString &path, int side)
{
    // Declared before the reader, so it is destroyed after it: the reader reads through a plain
    // pointer to this buffer.
    QBuffer buffer;
    QImageReader reader;
    if (!bytes.isEmpty()) {
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
    } else if (!path.isEmpty()) {
        reader.setFileName(path);
    } else {
        return {};
    }
    // Orientation stored in the file is applied on reading, while size() still reports the
    // unrotated size. The target fits either way, because it bounds the shorter side and not the
    // width.
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && full.width() > 0 && full.height() > 0) {
        const QSize target = full.scaled(QSize(side, side), Qt::KeepAspectRatioByExpanding);
        if (reader.format() == "jpeg") {
            const auto reduced = [&full](int d) {
                return QSize((full.width() + d - 1) / d, (full.height() + d - 1) / d);
            };
            // Picks the strongest reduction that still covers the target. With side 240, a 4000 ×
            // 3000 photo has target 320 × 240 and 1/8 gives 500 × 375, so 8 stays. A 1000 × 800
            // photo has target 300 × 240; 125 × 100 and 250 × 200 are too small, so it ends at 2
            // with 500 × 400. A photo smaller than the target ends at 1 and is read at its own
            // size.
            int d = 8;
            while (d > 1 && (reduced(d).width() < target.width() || reduced(d).height() < target.height()))
                d /= 2;
            // Below quality 50 the JPEG reader reduces while decoding; asking for exactly
            // the reduced size leaves the smoothing to us.
            reader.setQuality(49);
            // The reduced size rounds up, as the decoder does, so that no second scaling takes
            // place inside the reader.
            reader.setScaledSize(reduced(d));
        } else if (target.width() < full.width()) {
            // Other formats go straight to the target, and just when that makes them smaller; a
            // small picture is never enlarged here.
            reader.setScaledSize(target);
        }
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Brings the reduced JPEG down to the wanted side, 500 × 375 to 320 × 240 for side 240. A
    // picture already at or below the side is left as it is, and the painting stretches it.
    if (std::min(image.width(), image.height()) > side)
        image = image.scaled(QSize(side, side), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Premultiplied pixels are what the raster painter blends fastest. Converting here spends the
    // time on the worker instead of at each paint.
    if (image.format() == QImage::Format_ARGB32)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

// What a picture cell's decoded image is remembered by: the file and the decoded side.
QString cellKey(const PickedFile &file, int side)
{
    // The data address tells apart pictures with the same path and name. Copies of a PickedFile
    // share their bytes, so a copy gives the same key as long as nobody writes to it. The side is
    // part of the key because a new cell size needs a new decode.
    return file.path + QLatin1Char('|') + file.name + QLatin1Char('|') +
        QString::number(quintptr(file.bytes.constData())) + QLatin1Char('|') + QString::number(file.bytes.size()) +
        QLatin1Char('|') + QString::number(side);
}

// The picture scaled to fill the box, centred (the overflow is cut by the clip).
void paintFilled(QPainter &p, const QRectF &r, const QImage &image)
{
    // Scales until both sides cover the box: a 400 × 200 image in a 100 × 100 box is drawn 200 ×
    // 100, with 50 cut off at the left and the right. The caller must have set the clip.
    const QSizeF s = QSizeF(image.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
    p.drawImage(QRectF(r.center().x() - s.width() / 2, r.center().y() - s.height() / 2, s.width(), s.height()), image);
}

} // namespace

// One cell of the media grid: a picture or the video, or the add cell. Delete removes
// it, Ctrl with an arrow moves a picture. A picture is dragged to another place with the
// mouse: pressed and moved, or held for half a second.
class MomentComposeCell : public MvPressable {
public:
    enum class Kind { Picture, Video, Add };
    // The tap lambda goes to the base before this class's members are initialised, so it may run
    // only once construction is over. For a cell without a tap action, m_tap may be empty.
    MomentComposeCell(Kind kind, QImage image, QString label, std::function<void()> tap, std::function<void()> remove,
              std::function<void(int)> move) :
        MvPressable([this] {
            // The release that ends a drag is no tap.
            if (m_swallowTap) {
                m_swallowTap = false;
                return;
            }
            if (m_tap)
                m_tap();
        }),
        m_kind(kind), m_image(std::move(image)), m_tap(std::move(tap)), m_remove(std::move(remove)),
        m_move(std::move(move))
    {
        setLabel(label);
        if (kind != Kind::Add)
            setAccessibleDescription(L(QStringLiteral("按 Delete 删除")));
        // A press held still for kHoldMs becomes a drag without any movement. Both flags are
        // checked so that a press already released or already dragging does not start a second
        // one.
        m_hold.setCallback([this] {
            if (m_down && !m_dragging)
                beginDrag();
        });
    }
    void setSeconds(int64_t s) { m_seconds = s; }
    // The decoded picture arrived from the worker.
    void setImage(QImage image)
    {
        m_image = std::move(image);
        update();
    }
    const QImage &image() const { return m_image; }
    Kind kind() const { return m_kind; }
    // Drawn faint while its picture is being dragged away.
    void setLeftBehind(bool on)
    {
        m_leftBehind = on;
        update();
    }
    // Outlined while a dragged picture hovers over it.
    void setDropTarget(bool on)
    {
        if (m_dropTarget != on) {
            m_dropTarget = on;
            update();
        }
    }
    // Ties the cell to its decoded picture: decodeCell() looks for cells with this key when the
    // worker is done.
    QString key;
    // The picture's place in the state's list, which dragEnded() uses as the source or the goal of
    // a move; -1 until the page sets it.
    int index = -1;
    // The page follows a drag of this picture (global positions).
    std::function<void(MomentComposeCell *, QPoint)> dragMoved;
    std::function<void(MomentComposeCell *, QPoint)> dragEnded;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (m_kind != Kind::Add && (e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace) && m_remove) {
            m_remove();
            return;
        }
        // Left asks for one place earlier (-1), right for one later (1). The video and the add
        // cell pass the key on to the base.
        if (m_kind == Kind::Picture && (e->modifiers() & Qt::ControlModifier) && m_move &&
            (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right)) {
            m_move(e->key() == Qt::Key_Left ? -1 : 1);
            return;
        }
        MvPressable::keyPressEvent(e);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        MvPressable::mousePressEvent(e);
        // Tracking starts just for a left press on a picture that the base accepted, and only when
        // the page listens for drags. Other presses stay plain presses, and moves and releases
        // then follow the base's path.
        if (m_kind != Kind::Picture || e->button() != Qt::LeftButton || !e->isAccepted() || !dragMoved)
            return;
        m_down = true;
        m_dragging = false;
        m_pressAt = e->globalPosition().toPoint();
        m_lastAt = m_pressAt;
        m_hold.start(kHoldMs);
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (!m_down) {
            MvPressable::mouseMoveEvent(e);
            return;
        }
        m_lastAt = e->globalPosition().toPoint();
        // The distance is the sum of both axes: with a threshold of 10, a move of 6 across and 4
        // down begins the drag. beginDrag() reports the position itself, hence the else: the same
        // move is not reported twice.
        if (!m_dragging && (m_lastAt - m_pressAt).manhattanLength() >= QApplication::startDragDistance())
            beginDrag();
        else if (m_dragging && dragMoved)
            dragMoved(this, m_lastAt);
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        m_hold.stop();
        // Remembered before the flags are reset, since the rest of the method depends on whether
        // this release ends a drag.
        const bool dragged = m_dragging;
        m_down = false;
        m_dragging = false;
        if (dragged) {
            // The base still gets the release so that it can end its pressed state, but the tap it
            // may fire is swallowed. The flag is cleared again afterwards because the base need
            // not fire a tap, and a flag left set would eat the next real one.
            m_swallowTap = true;
            MvPressable::mouseReleaseEvent(e);
            m_swallowTap = false;
            // Comes last, after the cell's own drag state is finished, because the page may move
            // the picture in response and build the grid again.
            if (dragEnded)
                dragEnded(this, e->globalPosition().toPoint());
            return;
        }
        // A release on the cross removes the picture or video and returns, so that it does not
        // also count as a tap that opens the preview.
        if (m_kind != Kind::Add && m_remove && closeRect().contains(e->position())) {
            m_remove();
            return;
        }
        MvPressable::mouseReleaseEvent(e);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_leftBehind)
            p.setOpacity(0.3);
        const bool d = dark();
        const QRectF r = QRectF(rect());
        QPainterPath clip;
        clip.addRoundedRect(r, dp(4), dp(4));
        p.setClipPath(clip);
        if (m_kind == Kind::Add) {
            p.fillRect(r, Jb::field(d));
            paintJbIcon(p, JbIcon::Plus, QRectF(r.center() - QPointF(dp(18), dp(18)), QSizeF(dp(36), dp(36))),
                        Jb::sub(d));
        } else if (m_image.isNull()) {
            // Stands in while the picture is being decoded, and stays when the decode failed or
            // the video has no readable cover.
            p.fillRect(r, m_kind == Kind::Video ? QColor(0x37474F) : Jb::field(d));
            paintJbIcon(p, m_kind == Kind::Video ? JbIcon::Video : JbIcon::Image,
                        QRectF(r.center() - QPointF(dp(14), dp(14)), QSizeF(dp(28), dp(28))),
                        m_kind == Kind::Video ? QColor(Qt::white) : Jb::sub(d));
        } else {
            paintFilled(p, r, m_image);
        }
        if (m_kind == Kind::Video) {
            p.setPen(Qt::white);
            p.setFont(uiFont(12, 600));
            // Pads the seconds to two digits: 7 shows as 0:07 and 30 as 0:30. The minute is fixed
            // at 0, so this holds for clips under a minute.
            p.drawText(r.adjusted(0, 0, -dp(6), -dp(4)), Qt::AlignRight | Qt::AlignBottom,
                       QStringLiteral("0:%1").arg(m_seconds, 2, 10, QLatin1Char('0')));
        }
        // The clip would cut into the outline drawn later along the edge.
        p.setClipping(false);
        if (m_kind != Kind::Add) {
            const QRectF c = closeRect();
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 153));
            p.drawEllipse(c);
            p.setPen(QPen(Qt::white, dp(1.6)));
            const QRectF x = c.adjusted(dp(7), dp(7), -dp(7), -dp(7));
            p.drawLine(x.topLeft(), x.bottomRight());
            p.drawLine(x.topRight(), x.bottomLeft());
        }
        if (hasFocus() || m_dropTarget) {
            // A cell that is drawn faint while dragged still gets its focus outline at full
            // strength.
            p.setOpacity(1);
            p.setPen(QPen(Jb::accent(d), dp(2)));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), dp(4), dp(4));
        }
    }

private:
    static constexpr int64_t kHoldMs = 500;
    // Shared by the painting and the hit test in mouseReleaseEvent(), so the cross is hit exactly
    // where it is drawn: 22 square, 2 from the top and right edges.
    QRectF closeRect() const { return QRectF(width() - dp(24), dp(2), dp(22), dp(22)); }
    // Reports the last known position at once, so the ghost appears even when a hold starts the
    // drag and the pointer has not moved.
    void beginDrag()
    {
        m_dragging = true;
        if (dragMoved)
            dragMoved(this, m_lastAt);
    }

    Kind m_kind;
    QImage m_image;
    std::function<void()> m_tap;
    std::function<void()> m_remove;
    std::function<void(int)> m_move;
    int64_t m_seconds = 0;
    ClockTimer m_hold;
    bool m_down = false;
    bool m_dragging = false;
    bool m_swallowTap = false;
    bool m_leftBehind = false;
    bool m_dropTarget = false;
    QPoint m_pressAt;
    QPoint m_lastAt;
};

namespace {

// The picture under the pointer while it is dragged, at 85 % opacity.
class DragGhost : public QWidget {
public:
    DragGhost(QImage image, QWidget *parent) : QWidget(parent), m_image(std::move(image))
    {
        // The ghost lies right under the pointer, so mouse events have to pass through it to the
        // widgets below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(0.85);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), dp(4), dp(4));
        p.setClipPath(clip);
        if (m_image.isNull())
            p.fillRect(rect(), Jb::field(UiEnv::instance().dark()));
        else
            paintFilled(p, QRectF(rect()), m_image);
    }

private:
    QImage m_image;
};


// Up to five faces of the people to remind, "+n" for the rest, and the chevron.
// A 1 px line across the rows block, from an indent to the right edge.
class ComposeDivider : public MvView {
public:
    explicit ComposeDivider(double indent) : m_indent(indent) { setFixedHeight(1); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRectF(dp(m_indent), 0, width() - dp(m_indent), 1), Jb::line(dark()));
    }

private:
    double m_indent;
};

// Shows at most kShown faces and counts the rest: eight people give five faces and "+3". The
// chevron is painted rather than laid out, so the row keeps 22 free at its right end for it.
class RemindFaces : public MvView {
public:
    explicit RemindFaces(const QList<Person> &people)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(int(dp(4)));
        for (int i = 0; i < std::min<int>(kShown, int(people.size())); ++i) {
            auto *face = new JbAvatar(people[i].title(), 13, people[i].faceURL);
            face->setAccessibleName(people[i].title());
            row->addWidget(face);
        }
        m_more = std::max(0, int(people.size()) - kShown);
        if (m_more > 0) {
            m_moreLabel = new QLabel(QStringLiteral("+%1").arg(m_more));
            m_moreLabel->setFont(uiFont(13));
            row->addWidget(m_moreLabel);
        }
        row->addSpacing(int(dp(22)));
        // Gives the "+n" label its first colour; later theme changes reach it through the same
        // method.
        envChanged(0);
    }
    static constexpr int kShown = 5;

protected:
    void envChanged(int changes) override
    {
        MvView::envChanged(changes);
        if (m_moreLabel) {
            QPalette pal = m_moreLabel->palette();
            pal.setColor(QPalette::WindowText, Jb::sub(dark()));
            m_moreLabel->setPalette(pal);
        }
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintJbIcon(p, JbIcon::ChevronRight, QRectF(width() - dp(22), (height() - dp(22)) / 2, dp(22), dp(22)),
                    Jb::faint(dark()));
    }

private:
    int m_more = 0;
    QLabel *m_moreLabel = nullptr;
};

// A trimmed or re-encoded clip as a file of the post.
PickedFile fileOfClip(const TrimmedClip &clip)
{
    // The clip's length is not copied here; a caller that needs it in the file sets seconds
    // itself, as the trim step does.
    PickedFile out;
    out.name = clip.name;
    out.type = clip.mime;
    out.bytes = clip.bytes;
    out.path = clip.path;
    // A clip held only as a file counts by the file's size.
    out.size = clip.bytes.isEmpty() ? QFileInfo(clip.path).size() : clip.bytes.size();
    return out;
}

// Supplies the page's state with its outside actions: toasts, video probing and trimming, covers
// and link lookup. The page is held through a QPointer because the state may call after it is
// gone. The coroutines take their arguments by value, so their frames own them across a wait.
MomentComposeSeams realSeams(MomentsHub &hub, QWidget *page)
{
    MomentComposeSeams s;
    QPointer<QWidget> guard(page);
    s.toast = [guard](const QString &text) {
        if (guard)
            showCenterToast(guard, text);
    };
    s.probeSeconds = [](PickedFile f) -> QCoro::Task<int64_t> {
        // Without a file on disk there is nothing to measure here, and the length is reported as
        // 0.
        if (f.path.isEmpty())
            co_return 0;
        co_return co_await videoSeconds(f.path, f.type, f.name);
    };
    // A video over 30 s goes to the trim page, which gives back at most 30 s of it.
    s.trim = [guard](PickedFile f) -> QCoro::Task<std::optional<PickedFile>> {
        // The guard is read before the first wait on purpose: a lambda's captures live in the
        // lambda object, not in the coroutine's frame, and that object may be gone when the
        // coroutine resumes.
        Navigator *nav = guard ? Navigator::of(guard) : nullptr;
        if (!nav)
            co_return std::nullopt;
        // The limit is passed in milliseconds: 30 seconds become 30000.
        auto *trim = new VideoTrimPage(f.path, QStringLiteral("high"), f.length(), int64_t(kMomentMaxSeconds) * 1000);
        RouteResult<TrimmedClip> done = nav->push<TrimmedClip>(trim, RouteOptions::page(QStringLiteral("/trim")));
        const std::optional<TrimmedClip> clip = co_await done;
        // No clip means the trim page was left without a result, and the caller gets no file.
        if (!clip)
            co_return std::nullopt;
        PickedFile out = fileOfClip(*clip);
        out.seconds = clip->seconds;
        co_return out;
    };
    s.slim = [](PickedFile f) -> QCoro::Task<std::optional<PickedFile>> {
        const std::optional<TrimmedClip> clip = co_await slimVideo(f.bytes, f.length(), f.path, double(f.seconds));
        if (!clip)
            co_return std::nullopt;
        co_return fileOfClip(*clip);
    };
    s.grabCover = [](PickedFile f) -> QCoro::Task<std::optional<VideoFrame>> {
        co_return co_await grabVideoFrame(QString(), f.bytes);
    };
    s.probeShape = [](PickedFile f) -> QCoro::Task<std::optional<QSize>> {
        if (f.bytes.isEmpty())
            co_return std::nullopt;
        const std::optional<VideoFrame> frame = co_await grabVideoFrame(QString(), f.bytes);
        // A frame without a real width and height counts as no shape, so a caller never receives
        // an empty size.
        if (!frame || frame->width <= 0 || frame->height <= 0)
            co_return std::nullopt;
        co_return QSize(int(frame->width), int(frame->height));
    };
    // Kept as a pointer copied into the lambda. The hub, and with it this API, therefore has to
    // outlive the state that holds the lambda.
    MomentsApi *api = &hub.api();
    s.lookupLink = [api](QString url) -> QCoro::Task<std::optional<MomentLink>> { co_return co_await api->link(url); };
    return s;
}

} // namespace

// Opens a small menu at the opener and then the album. An empty result has several causes: the
// menu was dismissed, the context went away, nothing was picked, or text was chosen. Just the last
// calls onText, which is how a caller tells it apart.
QCoro::Task<QList<PickedFile>> pickMomentMedia(QWidget *opener, int max, bool allowVideo, std::function<void()> onText,
                                               QWidget *context)
{
    Q_UNUSED(allowVideo); // the album picker offers pictures and videos alike; add() keeps them apart
    if (!context)
        context = opener;
    if (!context || !opener)
        co_return {};
    CoGuard guard(context);
    QList<QWidget *> rows;
    rows.append(JbMenuAction::returning(JbIcon::Image, L(QStringLiteral("从相册选择")), QStringLiteral("album")));
    // The text row appears only for a caller that can handle it; addMore() passes no callback and
    // so gets the album row alone.
    if (onText)
        rows.append(JbMenuAction::returning(JbIcon::Edit, L(QStringLiteral("纯文字")), QStringLiteral("text")));
    // Measured before the wait. The opener is not touched after that, so it may be replaced while
    // the menu is open; what has to survive is the context.
    const QRectF anchor = menuAnchorOf(opener);
    const std::optional<QString> chosen = co_await showAnchoredMenu<QString>(context, anchor, rows);
    if (!guard || !chosen)
        co_return {};
    if (*chosen == QLatin1String("text")) {
        onText();
        co_return {};
    }
    co_return co_await pickFromAlbum(context, max);
}

QCoro::Task<void> composeMoment(QWidget *context, MomentsHub *hub, RecentEmoji *recent)
{
    // Both are needed throughout: the context to open the menu and find the navigator, the hub for
    // the page.
    if (!context || !hub)
        co_return;
    CoGuard guard({context, hub});
    bool textOnly = false;
    // The lambda may write to the local flag by reference because this coroutine's frame stays
    // alive while it waits for the picker.
    const QList<PickedFile> files =
        co_await pickMomentMedia(context, kMomentMaxPictures, true, [&textOnly] { textOnly = true; });
    // An empty list alone is not enough to stop: after choosing text only, the page opens without
    // media.
    if (!guard || (!textOnly && files.isEmpty()))
        co_return;
    Navigator *nav = Navigator::rootOf(context);
    if (!nav)
        co_return;
    auto *page = new MomentComposePage(*hub, files);
    // May be null; the page then makes its own store of recent emoji when the panel is first
    // opened. It has to be set before the panel is built, since the panel keeps using the store it
    // was given.
    page->recentEmoji = recent;
    co_await nav->push<bool>(page);
}

MomentComposePage::MomentComposePage(MomentsHub &hub, QList<PickedFile> files, QWidget *parent) :
    MvPage(parent), m_hub(hub)
{
    // Made before any widget, because the refresh at the end of the constructor already reads it.
    m_state = std::make_unique<MomentComposeState>(realSeams(hub, this));
    setAccessibleName(L(QStringLiteral("发朋友圈")));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new PageBar(
        L(QStringLiteral("发朋友圈")), [](bool d) { return Jb::page(d); },
        [this] {
            // The page comes in as a parameter, not a capture: the parameter is kept in the
            // coroutine's frame, while the lambda itself is gone after this statement. It is
            // checked again after the question because the page can be closed while the question
            // is open.
            startDetached([](QPointer<MomentComposePage> self) -> QCoro::Task<void> {
                if (self && co_await self->confirmLeave() && self)
                    self->close();
            }(this));
        });
    m_publish = new MomentTextButton(
        L(QStringLiteral("发表")), [this] { publish(); }, std::nullopt, true);
    bar->setAction(m_publish);
    column->addWidget(bar);

    auto *content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(int(dp(16)), int(dp(8)), int(dp(16)), int(dp(16)));
    m_column->setSpacing(int(dp(10)));
    m_scroll = scrollingColumn(content);
    column->addWidget(m_scroll, 1);

    m_editor = new QPlainTextEdit;
    m_editor->setPlaceholderText(L(QStringLiteral("这一刻的想法…")));
    m_editor->setAccessibleName(L(QStringLiteral("这一刻的想法…")));
    m_editor->setFont(uiFont(17));
    m_editor->setFrameShape(QFrame::NoFrame);
    // Tab leaves the text instead of writing a tab character, which the order set up in
    // orderFocus() relies on.
    m_editor->setTabChangesFocus(true);
    // Room for five lines of 17 at 1.4 line height plus 12 of margin: 119 + 12 = 131.
    m_editor->setFixedHeight(int(dp(17 * 1.4 * 5 + 12)));
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { onEdited(); });
    // A tap in the text field brings the keyboard back in place of the emoji panel.
    m_editor->viewport()->installEventFilter(this);
    auto *field = new QWidget;
    auto *fieldGrid = new QGridLayout(field);
    fieldGrid->setContentsMargins(0, 0, 0, 0);
    fieldGrid->addWidget(m_editor, 0, 0);
    auto *emojiSwitch = new MomentEmojiSwitch([this] { toggleEmoji(); });
    m_emojiSwitch = emojiSwitch;
    // Placed in the same grid cell as the editor, so the switch lies over the text field's lower
    // right corner.
    fieldGrid->addWidget(emojiSwitch, 0, 0, Qt::AlignRight | Qt::AlignBottom);
    m_column->addWidget(field);
    m_counter = new QLabel;
    m_counter->setAlignment(Qt::AlignRight);
    m_counter->setFont(uiFont(12));
    m_column->addWidget(m_counter);

    m_grid = new QWidget;
    // Installs itself as the layout of m_grid; refresh() relies on it being a QGridLayout.
    new QGridLayout(m_grid);
    m_column->addWidget(m_grid, 0, Qt::AlignLeft);

    m_linkBox = new QWidget;
    auto *lh = new QVBoxLayout(m_linkBox);
    lh->setContentsMargins(0, 0, 0, 0);
    m_linkBox->hide();
    m_column->addWidget(m_linkBox);

    // The remind and audience rows between dividers: across, indented 52, across.
    m_rowsBox = new QWidget;
    auto *rows = new QVBoxLayout(m_rowsBox);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The three dividers stay at layout positions 0, 1 and 2. refresh() puts the two rows between
    // them by position, so another widget in this box would shift them.
    rows->addWidget(new ComposeDivider(0));
    rows->addWidget(new ComposeDivider(52));
    rows->addWidget(new ComposeDivider(0));
    m_column->addWidget(m_rowsBox);

    m_column->addStretch(1);
    // The emoji panel takes the keyboard's place at the foot of the page when asked for.
    m_emojiSlot = new QVBoxLayout;
    m_emojiSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_emojiSlot);
    connect(m_state.get(), &MomentComposeState::changed, this, [this] { refresh(); });
    envChanged(0);
    // Added once the page stands in its navigator: a long video goes on to the trim
    // page, which is pushed on that navigator.
    m_opening = std::move(files);
}

MomentComposePage::~MomentComposePage() = default;

QWidget *MomentComposePage::initialFocus() { return m_editor; }

// Asks for the panel's own hidden flag rather than its visibility, so the answer does not depend
// on whether the page itself is on screen.
bool MomentComposePage::emojiShown() const { return m_emojiPanel && !m_emojiPanel->isHidden(); }

void MomentComposePage::toggleEmoji()
{
    if (emojiShown()) {
        hideEmoji();
        m_editor->setFocus();
        return;
    }
    if (!m_emojiPanel) {
        RecentEmoji *recent = recentEmoji;
        // The panel takes the store by reference, so a store made here is kept in the page and not
        // in a local.
        if (!recent) {
            m_ownRecent = std::make_unique<RecentEmoji>(recentEmojiKey(m_hub.session().userID));
            recent = m_ownRecent.get();
        }
        m_emojiPanel = new EmojiPanel(*recent, [this](const QString &e) { pickEmoji(e); });
        m_emojiPanel->setFixedHeight(int(dp(280)));
        m_emojiSlot->addWidget(m_emojiPanel);
    }
    // Taking the focus from the text puts the keyboard away before the panel uses its place.
    m_editor->clearFocus();
    m_emojiPanel->show();
    static_cast<MomentEmojiSwitch *>(m_emojiSwitch)->setShowsPanel(true);
    settleLayout();
}

void MomentComposePage::settleLayout()
{
    // At once rather than at the next turn of the loop: the column's scroll bar follows
    // the room the panel leaves before anything is painted. The scroll area shows or
    // hides its bar through a queued call of its own; it is delivered here.
    if (layout())
        layout()->activate();
    // Limited to the scroll area and to queued calls: other posted events, deferred deletes among
    // them, keep waiting for the loop. The layout has to be activated first, as it is the new size
    // that makes the scroll area queue the call.
    QCoreApplication::sendPostedEvents(m_scroll, QEvent::MetaCall);
}

void MomentComposePage::hideEmoji()
{
    // Called for taps all over the page; with no panel shown there is no layout work to do.
    if (!emojiShown())
        return;
    m_emojiPanel->hide();
    static_cast<MomentEmojiSwitch *>(m_emojiSwitch)->setShowsPanel(false);
    settleLayout();
}

void MomentComposePage::pickEmoji(const QString &emoji)
{
    // textCursor() returns a copy. Dropping the selection on it makes the emoji go in at the caret
    // rather than replace the selected text, and the copy has to be set back for the caret to
    // follow.
    QTextCursor cursor = m_editor->textCursor();
    cursor.clearSelection();
    // Nothing goes in when the text would pass its limit.
    if (!insertMomentText(m_editor->toPlainText(), cursor.position(), emoji, kMomentMaxText))
        return;
    cursor.insertText(emoji);
    m_editor->setTextCursor(cursor);
}

bool MomentComposePage::eventFilter(QObject *watched, QEvent *event)
{
    // The event is passed on afterwards, so the same press can also place the caret.
    if (watched == m_editor->viewport() && event->type() == QEvent::MouseButtonPress)
        hideEmoji();
    return MvPage::eventFilter(watched, event);
}

void MomentComposePage::mousePressEvent(QMouseEvent *event)
{
    // A tap outside the fields puts the panel and the keyboard away.
    hideEmoji();
    // Focus held by another window or page is left alone.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    MvPage::mousePressEvent(event);
}

MomentComposeCell *MomentComposePage::pictureCellAt(QPoint global) const
{
    // Hidden cells are passed over, so a cell from a grid that has since been replaced cannot
    // become a drop target. The video and the add cell are no targets either.
    for (MomentComposeCell *cell : m_grid->findChildren<MomentComposeCell *>()) {
        if (cell->isVisible() && cell->kind() == MomentComposeCell::Kind::Picture &&
            cell->rect().contains(cell->mapFromGlobal(global)))
            return cell;
    }
    return nullptr;
}

void MomentComposePage::dragMoved(MomentComposeCell *cell, QPoint global)
{
    if (cell->isHidden()) // its grid was built again meanwhile
        return;
    // The first report of a drag makes the ghost and fades the cell; later ones just move it.
    if (!m_ghost) {
        m_ghost = new DragGhost(cell->image(), this);
        m_ghost->resize(cell->size());
        m_ghost->show();
        cell->setLeftBehind(true);
    }
    // Centres the ghost on the pointer: a 100 × 100 ghost with the pointer at (200, 300) gets its
    // corner at (150, 250).
    m_ghost->move(mapFromGlobal(global) - QPoint(m_ghost->width() / 2, m_ghost->height() / 2));
    m_ghost->raise();
    MomentComposeCell *over = pictureCellAt(global);
    for (MomentComposeCell *c : m_grid->findChildren<MomentComposeCell *>())
        c->setDropTarget(c == over && c != cell);
}

void MomentComposePage::dragEnded(MomentComposeCell *cell, QPoint global)
{
    // Deleting is harmless when a rebuild of the grid has already removed the ghost, since
    // refresh() sets the pointer to null.
    delete m_ghost;
    m_ghost = nullptr;
    MomentComposeCell *over = pictureCellAt(global);
    for (MomentComposeCell *c : m_grid->findChildren<MomentComposeCell *>())
        c->setDropTarget(false);
    cell->setLeftBehind(false);
    // The move comes last because it can lead to refresh(), which replaces the cells touched
    // above. A drop on the picture itself, outside the pictures or after a rebuild changes
    // nothing.
    if (over && over != cell && !cell->isHidden())
        m_state->movePicture(cell->index, over->index);
}

void MomentComposePage::onEdited()
{
    const QString text = m_editor->toPlainText();
    // Counts what a reader sees as one character, so an emoji made of several code points counts
    // once.
    if (graphemeCount(text) > kMomentMaxText) {
        // Longer input is not taken.
        const QSignalBlocker block(m_editor);
        // Puts back the last accepted text, so an oversized paste is refused whole and not cut to
        // fit. With the signals blocked this does not call onEdited() again, and the state never
        // sees the refused text.
        m_editor->setPlainText(m_lastText);
        m_editor->moveCursor(QTextCursor::End);
        return;
    }
    m_lastText = text;
    m_state->setText(text);
}

void MomentComposePage::refresh()
{
    // Brings the widgets in line with the state. The cheap parts (button, counter, link) are
    // updated on each call; the grid and rows are replaced only when the key built below differs.
    // Anything new that the grid or rows show has to go into that key, or a change to it will not
    // appear.
    const bool d = dark();
    m_publish->setActive(m_state->canSend());
    m_counter->setText(m_state->counter());
    m_counter->setVisible(!m_state->counter().isEmpty());
    QPalette pal = m_counter->palette();
    pal.setColor(QPalette::WindowText, Jb::sub(d));
    m_counter->setPalette(pal);

    // The grid and the rows are built again only when what they show changed (typing
    // changes neither).
    QStringList key{QString::number(width()),
                    QString::number(m_state->busy()),
                    QString::number(m_state->seconds()),
                    QString::number(m_state->coverBytes().size()),
                    m_state->audience().visibility,
                    m_state->audience().tagNames.join(QLatin1Char(',')),
                    m_state->mentions().join(QLatin1Char(','))};
    for (const PickedFile &f : m_state->pictures())
        key.append(f.name + QString::number(quintptr(f.bytes.constData())));
    if (m_state->video())
        key.append(m_state->video()->name);
    // Done before the comparison because the link is not part of the key.
    showLink();
    if (key == m_shownKey) {
        // The link card may have been replaced just now, which puts it at the end of the focus
        // chain even though the grid stayed.
        orderFocus();
        return;
    }
    m_shownKey = key;

    // The grid: cells of (width − 16) / 3, 60 to 120, 8 apart.
    auto *grid = static_cast<QGridLayout *>(m_grid->layout());
    // A drag under way ends with the cells it started from.
    delete m_ghost;
    m_ghost = nullptr;
    clearRows(grid);
    grid->setSpacing(int(dp(8)));
    grid->setContentsMargins(0, 0, 0, 0);
    // With dp(1) as one pixel, a page 375 wide leaves 343 for the grid, and (343 − 16) / 3 gives
    // cells of 109. A page 600 wide is held at 380, whose 121 is cut to 120; a very narrow one is
    // held at 180, whose 54 is raised to 60.
    const double gridW = std::clamp(double(width()) - dp(32), dp(180), dp(380));
    const int side = int(std::clamp(std::floor((gridW - dp(16)) / 3), dp(60), dp(120)));
    int n = 0;
    const auto place = [&](QWidget *cell) {
        cell->setFixedSize(side, side);
        // Fills rows of three: the fifth cell (n = 4) lands in row 1, column 1, counted from 0.
        grid->addWidget(cell, n / 3, n % 3);
        cell->show(); // at once, so that the keyboard focus can move to it
        ++n;
    };
    if (m_state->video()) {
        QImage cover;
        // When the cover is missing or unreadable the image stays null, and the cell draws its
        // video icon instead.
        cover.loadFromData(m_state->coverBytes());
        auto *cell = new MomentComposeCell(
            MomentComposeCell::Kind::Video, cover, L(QStringLiteral("视频")), [] {}, [this] { m_state->removeVideo(); }, {});
        cell->setSeconds(m_state->seconds());
        place(cell);
    }
    const QList<PickedFile> pictures = m_state->pictures();
    // Decoded pictures are kept while their picture stays (a reorder or a removal decodes
    // nothing again); the others are decoded on a worker and put in when they come.
    QHash<QString, QImage> kept;
    for (const PickedFile &f : pictures) {
        const QString key = cellKey(f, side * 2);
        if (const auto it = m_cellImages.constFind(key); it != m_cellImages.constEnd())
            kept.insert(key, *it);
    }
    // Replacing the whole table also frees the images of removed pictures and those decoded for an
    // earlier cell size.
    m_cellImages = kept;
    // Set before any decode starts: decodeCell() compares its own side with this one to discard
    // late results.
    m_cellSide = side * 2;
    for (int i = 0; i < pictures.size(); ++i) {
        const QString key = cellKey(pictures[i], side * 2);
        // A decode already running for this key is not started again, although the grid may be
        // rebuilt several times meanwhile.
        if (!m_cellImages.contains(key) && !m_decoding.contains(key)) {
            m_decoding.insert(key);
            startDetached(decodeCell(key, pictures[i], side * 2));
        }
        auto *cell = new MomentComposeCell(
            MomentComposeCell::Kind::Picture, m_cellImages.value(key), L(QStringLiteral("图片 %s"), i + 1),
            [this, i] {
                // The page's owner may leave the preview unset; a tap on the picture then does
                // nothing.
                if (preview)
                    preview(i);
            },
            [this, i] { m_state->removePicture(i); },
            [this, i](int step) {
                // The move can rebuild the grid, so the cell to focus is looked up afterwards by
                // its place in the layout: moving picture 2 left focuses item 1. The focus thus
                // follows the picture, and repeated presses keep moving it. The clamp keeps the
                // position valid at the ends.
                m_state->movePicture(i, i + step);
                if (auto *g = static_cast<QGridLayout *>(m_grid->layout()))
                    if (QLayoutItem *it = g->itemAt(std::clamp(i + step, 0, g->count() - 1)); it && it->widget())
                        it->widget()->setFocus();
            });
        cell->key = key;
        cell->index = i;
        cell->dragMoved = [this](MomentComposeCell *c, QPoint at) { dragMoved(c, at); };
        cell->dragEnded = [this](MomentComposeCell *c, QPoint at) { dragEnded(c, at); };
        place(cell);
    }
    // A video stands alone, so the add cell appears neither next to one nor once the pictures have
    // reached their limit.
    if (!m_state->video() && pictures.size() < kMomentMaxPictures) {
        auto *add = new MomentComposeCell(MomentComposeCell::Kind::Add, {}, L(QStringLiteral("添加图片或视频")),
                                  [this] { startDetached(addMore()); }, {}, {});
        // addMore() checks the same condition again, in case the state has become busy since this
        // cell was made.
        add->setActive(!m_state->busy());
        place(add);
    }

    // The remind and audience rows.
    for (JbRow *old : {m_remind, m_audience}) {
        if (old) {
            m_rowsBox->layout()->removeWidget(old); // out of its place at once
            old->hide();
            // Deletion waits for the event loop, so code still running in the row's own handler
            // does not lose the object under it.
            old->deleteLater();
        }
    }
    const bool isPrivate = m_state->audience().visibility == QLatin1String("private");
    JbRowOptions remind;
    remind.icon = JbGlyph([](QPainter &p, const QRectF &box, const QColor &colour) {
        QFont f = uiFont(15, 600);
        // Takes 80 % of the box: a box 24 high gives 19 pixels. At least 1, because a font does
        // not accept a pixel size of 0.
        f.setPixelSize(std::max(1, int(box.height() * 0.8)));
        p.setFont(f);
        p.setPen(colour);
        p.drawText(box, Qt::AlignCenter, QStringLiteral("@"));
    });
    remind.title = L(QStringLiteral("提醒谁看"));
    remind.dim = isPrivate;
    // The reminded people who are still friends, in the order they were chosen.
    QList<Person> reminded;
    // The friends list is an optional input; without it the row shows no faces. Leaving out
    // someone who is no longer a friend affects this display alone, and the state's mentions stay
    // as they are.
    if (m_hub.inputs().friends) {
        const QList<Person> friends = m_hub.inputs().friends();
        for (const QString &id : m_state->mentions()) {
            const auto it = std::find_if(friends.cbegin(), friends.cend(), [&id](const Person &p) { return p.userID == id; });
            if (it != friends.cend())
                reminded.append(*it);
        }
    }
    if (!reminded.isEmpty())
        remind.trailing = new RemindFaces(reminded);
    remind.onTap = [this] { startDetached(pickMentions()); };
    m_remind = new JbRow(remind);
    if (!reminded.isEmpty()) {
        QStringList names;
        for (const Person &p : reminded)
            names.append(p.title());
        // The faces have room for just a few people, so the full list of names goes into the
        // description for screen readers.
        m_remind->setAccessibleDescription(names.join(QStringLiteral("、")));
    }
    JbRowOptions who;
    who.icon = m_state->audience().visibility == QLatin1String("private") ? JbIcon::Lock : JbIcon::People;
    who.title = L(QStringLiteral("谁可以看"));
    QString label = momentVisibilityLabel(m_state->audience().visibility);
    if (!m_state->audience().tagNames.isEmpty())
        label += QStringLiteral(" · ") + m_state->audience().tagNames.join(QStringLiteral("、"));
    who.value = label;
    who.onTap = [this] { startDetached(pickAudience()); };
    m_audience = new JbRow(who);
    auto *rows = static_cast<QVBoxLayout *>(m_rowsBox->layout());
    // The order of the two inserts matters. The three lines become line, remind, line, line after
    // the first, and the second at 3 gives line, remind, line, audience, line. The old rows must
    // already be out of the layout for these positions to hold.
    rows->insertWidget(1, m_remind);
    rows->insertWidget(3, m_audience);
    orderFocus();
}

// Controls made again join the window's focus chain at its end: Tab is put back in the
// order they are drawn, from the text down to the audience row.
void MomentComposePage::orderFocus()
{
    QList<QWidget *> chain{m_editor, m_emojiSwitch};
    if (QLayout *grid = m_grid->layout()) {
        for (int i = 0; i < grid->count(); ++i) {
            if (QWidget *cell = grid->itemAt(i)->widget())
                chain.append(cell);
        }
    }
    if (m_linkCard) {
        chain.append(m_linkCard);
        if (m_linkCard->closeButton())
            chain.append(m_linkCard->closeButton());
    }
    chain.append(m_remind);
    chain.append(m_audience);
    // Controls that do not exist yet are dropped, so the pairs below link real widgets.
    chain.removeAll(nullptr);
    // Each call puts the second widget right after the first, so the pairs have to be set from
    // front to back.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void MomentComposePage::showLink()
{
    const std::optional<MomentLink> &link = m_state->link();
    // Media wins over a link: the card is hidden while there are pictures or a video and can
    // return once they are removed.
    const bool shown = link && !m_state->hasMedia();
    // The same link keeps its card, so typing does not rebuild it or take the focus from it.
    if (shown && m_linkCard && m_linkCard->link() == *link)
        return;
    if (m_linkCard) {
        // The card goes (its close button may be what is running now): the keyboard
        // goes back to the text rather than on to the next control.
        QWidget *focused = QApplication::focusWidget();
        // Asked before the card is hidden, because hiding a focused widget already moves the focus
        // elsewhere.
        const bool hadFocus = focused && (focused == m_linkCard || m_linkCard->isAncestorOf(focused));
        m_linkCard->hide();
        m_linkCard->deleteLater();
        m_linkCard = nullptr;
        if (hadFocus)
            m_editor->setFocus();
    }
    if (shown) {
        m_linkCard = new MomentLinkCard(*link, [this] { m_state->dismissLink(); });
        m_linkBox->layout()->addWidget(m_linkCard);
    }
    m_linkBox->setVisible(shown);
}

QCoro::Task<void> MomentComposePage::decodeCell(QString key, PickedFile file, int side)
{
    CoGuard guard(this);
    // The worker gets its own copies and never touches the page, which may be gone before it ends.
    // Copying the byte array shares the data and does not duplicate the picture.
    const QByteArray bytes = file.bytes;
    const QString path = file.path;
    QFuture<QImage> work = QtConcurrent::run([bytes, path, side] { return cellImage(bytes, path, side); });
    const QImage image = co_await work;
    if (!guard)
        co_return;
    // Cleared even when the result is dropped below, so that the same picture can be decoded again
    // later.
    m_decoding.remove(key);
    // A picture removed meanwhile, or a grid laid out for another side, keeps nothing.
    if (side != m_cellSide || !std::any_of(m_state->pictures().cbegin(), m_state->pictures().cend(),
                                           [&](const PickedFile &f) { return cellKey(f, side) == key; }))
        co_return;
    // A failed decode is stored as a null image. The cell then keeps its icon, the decode is not
    // repeated at each rebuild, and picturesDecoded() counts the picture as done.
    m_cellImages.insert(key, image);
    // The search does not stop at the first match, since a picture picked twice can give two cells
    // with the same key.
    for (MomentComposeCell *cell : m_grid->findChildren<MomentComposeCell *>()) {
        if (cell->key == key)
            cell->setImage(image);
    }
}

bool MomentComposePage::picturesDecoded() const
{
    // With no pictures at all the answer is true.
    for (const PickedFile &f : m_state->pictures()) {
        if (!m_cellImages.contains(cellKey(f, m_cellSide)))
            return false;
    }
    return true;
}

QImage MomentComposePage::cellPicture(int index) const
{
    const QList<PickedFile> &pictures = m_state->pictures();
    if (index < 0 || index >= pictures.size())
        return {};
    // Also a null image while the picture is still being decoded.
    return m_cellImages.value(cellKey(pictures[index], m_cellSide));
}

QCoro::Task<void> MomentComposePage::addMore()
{
    if (m_state->busy())
        co_return;
    CoGuard guard(this);
    // Read before the menu opens; it sets how many more pictures the album may return.
    const int n = int(m_state->pictures().size());
    // The menu opens at the add cell (the page's bar when the grid has none).
    QWidget *opener = m_publish;
    for (MomentComposeCell *cell : m_grid->findChildren<MomentComposeCell *>()) {
        if (cell->kind() == MomentComposeCell::Kind::Add && !cell->isHidden())
            opener = cell;
    }
    // The page is passed as the context and the cell just as the anchor, because a refresh can
    // replace the cell while the menu is open.
    const QList<PickedFile> files = co_await pickMomentMedia(opener, kMomentMaxPictures - n, n == 0, {}, this);
    if (guard && !files.isEmpty())
        co_await m_state->add(files);
}

QCoro::Task<void> MomentComposePage::pickAudience()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        co_return;
    CoGuard guard(this);
    auto *page = new MomentAudiencePage(m_hub, m_state->audience());
    const std::optional<MomentAudience> chosen = co_await nav->push<MomentAudience>(page);
    // Leaving the audience page without a choice returns nothing and keeps the earlier audience.
    if (guard && chosen)
        m_state->setAudience(*chosen);
}

QCoro::Task<void> MomentComposePage::pickMentions()
{
    // The remind row is dimmed for a private post but still reacts to taps, so the refusal happens
    // here.
    if (!m_state->mayRemind())
        co_return;
    Navigator *nav = Navigator::of(this);
    if (!nav)
        co_return;
    CoGuard guard(this);
    auto *picker =
        new MomentFriendPicker(m_hub, L(QStringLiteral("提醒谁看")), m_state->mentions(), kMomentMaxMentions);
    const std::optional<QStringList> picked = co_await nav->push<QStringList>(picker);
    if (guard && picked)
        m_state->setMentions(*picked);
}

void MomentComposePage::publish()
{
    // No draft means the post cannot be sent as it stands, and the page stays open.
    const std::shared_ptr<MomentDraft> draft = m_state->draft();
    if (!draft)
        return;
    m_hub.publish(draft);
    // Set before closing, otherwise willPop() would ask whether to discard a post that was just
    // handed over. The draft is shared, so it can outlive this page.
    m_leaving = true;
    close(true);
}

QCoro::Task<bool> MomentComposePage::confirmLeave()
{
    // True means the page may go. With nothing worth keeping, no question is shown.
    if (m_state->leavesQuietly())
        co_return true;
    co_return co_await showJbConfirm(this, L(QStringLiteral("不发了？")), L(QStringLiteral("写好的内容不会保留。")),
                                     L(QStringLiteral("不发了")), QString(), true);
}

bool MomentComposePage::willPop()
{
    if (m_leaving || m_state->leavesQuietly())
        return true;
    // The navigator needs its answer at once, while the question takes time. So this attempt is
    // refused, and after a yes the page closes itself; m_leaving is set first so that the second
    // pass through here lets it go.
    startDetached([](QPointer<MomentComposePage> self) -> QCoro::Task<void> {
        if (self && co_await self->confirmLeave() && self) {
            self->m_leaving = true;
            self->close();
        }
    }(this));
    return false;
}

void MomentComposePage::envChanged(int changes)
{
    MvPage::envChanged(changes);
    QPalette pal = m_editor->palette();
    pal.setColor(QPalette::Base, Jb::page(dark()));
    pal.setColor(QPalette::Text, Jb::ink(dark()));
    pal.setColor(QPalette::PlaceholderText, Jb::sub(dark()));
    m_editor->setPalette(pal);
    // The key holds neither the theme nor the language, so it is cleared to force the grid and
    // rows to be made again with the new colours and texts.
    m_shownKey.clear();
    refresh();
}

void MomentComposePage::resizeEvent(QResizeEvent *event)
{
    MvPage::resizeEvent(event);
    // The width is part of the key, so a change of height alone rebuilds no cells.
    refresh();
}

void MomentComposePage::showEvent(QShowEvent *event)
{
    MvPage::showEvent(event);
    // The list is emptied as it is handed over, so showing the page again does not add the same
    // files twice.
    if (!m_opening.isEmpty())
        startDetached(m_state->add(std::exchange(m_opening, {})));
}

void MomentComposePage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(dark()));
}

} // namespace mv
