/*
 * Shows a chat's messages in a lazily built list and keeps the reader's place while the rows
 * change. New data enters through setInputs, which updates the MessageListState and reloads the
 * LazyList; the list then asks MessageListSource to build, keep or rebuild the MessageRow in a
 * holder. Scrolling leads to onOffset, which refreshes the videos, requests pages and queues the
 * check for seen mentions. Jumps, paging, the way to the bottom and the delete animation are
 * coroutines that may outlast the view, hence their guards. Offsets are 0 at the newest end; the
 * state reckons in dp units, the list in pixels.
 */
#include "chat/message_list.h"

#include "chat/dust_cloud.h"
#include "chat/dust_relay.h"
#include "chat/message_row.h"
#include "chat/row_effects.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "media/inline_video_overlay.h"
#include "media/media_origin.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_menu.h"
#include "ui/kit/text_selection.h"
#include "ui/toolkit/after_frame.h"
#include "ui/toolkit/lazy_list.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/overlay_host.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace mv {

namespace {

constexpr int kRevealMs = 320;
constexpr int kHighlightMs = 1500;
constexpr int kBottomMs = 260;
// How long disintegrate() holds up whoever awaits it, while the cloud is drawn on its own.
constexpr int kDustPauseMs = 320;
// After this time the IDs leave the dusting set, so a message that is still among the rows then
// gets its height back.
constexpr int kDustUnhideMs = 4000;
constexpr double kRevealAlign = 0.45;

// The row widget the list keeps for a key: it holds the current MessageRow, replaced on
// a rebuild. A row that came in while the chat was open slides in (Arrive drives the row
// itself: no widget between the holder and the row).
class RowHolder : public MvView {
public:
    explicit RowHolder(QWidget *parent = nullptr) : MvView(parent) { setAttribute(Qt::WA_NoSystemBackground); }
    // Takes ownership of the row and deletes the previous one at once, so anything needed from the
    // old row must be read before the call.
    void setRow(MessageRow *row, bool arrive)
    {
        delete m_row;
        m_row = row;
        row->setParent(this);
        // Needed although resizeEvent does the same: a holder whose size stays the same gets no
        // resize event, and the new row would keep its default geometry.
        row->setGeometry(rect());
        if (arrive)
            new Arrive(row);
        // Qt leaves a child hidden when it is added to a parent that is already visible, so the
        // row has to be shown explicitly.
        row->show();
        updateGeometry();
    }
    MessageRow *row() const { return m_row; }
    bool kept = false; // the last update kept the row (its print did not change)
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return m_row ? m_row->heightForWidth(width) : 0; }
    QSize sizeHint() const override { return m_row ? m_row->sizeHint() : QSize(); }

protected:
    bool event(QEvent *e) override
    {
        // A row the list let go is hidden already; taking its widgets apart waits until
        // the frame that shows the list without it is on screen.
        if (e->type() == QEvent::DeferredDelete && !m_leaving) {
            // Only the first deferred delete is held back. Returning true keeps QObject from
            // deleting the holder now; with the flag set, a further one would take the normal way
            // through MvView.
            m_leaving = true;
            afterFrameShown(this, [this] { delete this; });
            return true;
        }
        return MvView::event(e);
    }
    void resizeEvent(QResizeEvent *) override
    {
        if (m_row)
            m_row->setGeometry(rect());
    }

private:
    MessageRow *m_row = nullptr;
    bool m_leaving = false;
};

} // namespace

// Feeds the list from the state's rows: an index is a place in rows(), the key is the message's
// client ID. Indexes shift when rows are merged in, keys do not, so a widget is found again by its
// key. The two counters tell built rows from rebuilt ones.
class MessageListSource : public LazyListSource {
public:
    explicit MessageListSource(MvMessageList *list) : m_list(list) {}
    int rowCount() const override { return int(m_list->m_state->rows().size()); }
    QString rowKey(int index) const override { return m_list->m_state->rows()[index].clientMsgID(); }
    QWidget *buildRow(int index) override
    {
        auto *holder = new RowHolder;
        const TextMessage &m = m_list->m_state->rows()[index];
        // A message sent at or after the moment the chat was opened slides in; an earlier one,
        // such as a row built while scrolling back, just appears.
        holder->setRow(new MessageRow(m_list, m_list->m_state, index), m.sendTime() >= m_list->m_state->openedAt());
        ++built;
        return holder;
    }
    void updateRow(QWidget *row, int index) override
    {
        // Only a row whose print changed is built again; the others keep their widgets
        // and learn their new place.
        auto *holder = static_cast<RowHolder *>(row);
        if (holder->row() && holder->row()->print() == MessageRow::printFor(m_list, *m_list->m_state, index)) {
            // The place can change while the print does not: with 20 rows merged in before it, row
            // 3 becomes row 23. The text selection looks texts up by this ordinal.
            holder->row()->setOrdinal(index);
            holder->kept = true;
            return;
        }
        // No arrival animation here: the message was already on screen and only its look changed.
        holder->setRow(new MessageRow(m_list, m_list->m_state, index), false);
        // Clears the mark of an earlier update, so that rowKept() no longer vouches for the old
        // height.
        holder->kept = false;
        ++rebuilt;
    }
    // A message folding away that is not on screen is not built to be folded.
    bool rowCollapsed(int index) const override
    {
        return m_list->m_state->dusting.contains(m_list->m_state->rows()[index].clientMsgID());
    }
    // A row with the same print draws the same at the same width: its height holds.
    bool rowKept(QWidget *row, int) const override { return static_cast<const RowHolder *>(row)->kept; }
    // A guess used for rows not measured yet. The division drops the remainder and stops at 6
    // steps: 30 characters give 44, 100 give 2 steps and 84, 240 or more give 164.
    double estimateRow(int index) const override
    {
        const TextMessage &m = m_list->m_state->rows()[index];
        if (m.isService())
            return 40;
        return 44 + 20.0 * std::min<qsizetype>(6, m.text().size() / 40);
    }
    int64_t built = 0;
    int64_t rebuilt = 0;

private:
    MvMessageList *m_list;
};

MvMessageList::MvMessageList(MessageListState *state, QWidget *parent) : MvView(parent), m_state(state)
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_selection = new TextSelectionArea(this);
    // Reads the text from the state and not from a widget, so a row that is not built can be
    // copied too. Service and media rows give an empty string, as does an ordinal outside the
    // rows, which a selection may hold after the rows shrank.
    m_selection->setTextLookup([this](int ordinal) {
        if (!m_state || ordinal < 0 || ordinal >= m_state->rows().size())
            return QString();
        const TextMessage &m = m_state->rows()[ordinal];
        if (m.isService() || m.isMedia())
            return QString();
        const MessageListInputs &in = m_state->inputs();
        // With a mention view set, the copied text is the one that view produces, not the raw
        // message text.
        return in.mentionView ? in.mentionView(m).text : m.text();
    });
    m_list = new LazyList(this);
    // Makes offset 0 the newest end, with offsets growing towards older rows. The jumps and
    // corrections below count on this direction.
    m_list->setBottomAnchored(true);
    m_list->setPadding(8, 8);
    m_source = new MessageListSource(this);
    m_list->setSource(m_source);
    connect(m_list, &LazyList::scrolled, this, [this] { onOffset(); });
    connect(m_list, &LazyList::extentChanged, this, [this] { onOffset(); });
    m_videos = new InlineVideoOverlay(this);
    auto *copy = new QShortcut(QKeySequence::Copy, this);
    // The shortcut works only while the focus is in this view or a child of it, so the copy key in
    // another field of the window is left alone.
    copy->setContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QShortcut::activated, this, [this] { m_selection->copy(); });
}

MvMessageList::~MvMessageList()
{
    if (m_relay)
        m_relay->detach(m_relayToken);
    // The list is a child widget and is destroyed after this body has run. It must let go of the
    // source first, or it would hold a pointer to a deleted object.
    m_list->setSource(nullptr);
    delete m_source;
}

QList<InlineVideoTarget> MvMessageList::videoTargets() const
{
    if (!m_state)
        return {};
    // Runs on every scroll step: only the rows in view. A row draws its own message and,
    // for an album, every item's cell; each video among them is found where it is drawn.
    QList<TextMessage> drawn;
    for (const QString &id : m_list->visibleKeys())
        if (const auto *row = qobject_cast<const MessageRow *>(rowWidget(id)))
            for (const TextMessage &m : row->print().messages)
                if (wantsInlineVideo(m))
                    drawn << m;
    return inlineVideoTargetsOf(drawn, this);
}

int64_t MvMessageList::rowsBuilt() const { return m_source->built; }

int64_t MvMessageList::rowsRebuilt() const { return m_source->rebuilt; }

void MvMessageList::resizeEvent(QResizeEvent *)
{
    m_list->setGeometry(rect());
    // Comes after the list has its new geometry, because the video places are taken from the rows
    // as they are drawn.
    m_videos->refresh();
}

// --- Copy menu --------------------------------------------------------------------------

void MvMessageList::mousePressEvent(QMouseEvent *event)
{
    // A right click between the rows: the copy menu when text is selected.
    if (event->buttons() == Qt::RightButton && hasMessageSelection()) {
        // Menu positions are in dp units of the window: with dp(1) at 1.5 pixels, a press at x =
        // 300 becomes 200.
        openCopyMenu(QPointF(mapTo(window(), event->position().toPoint())) / dp(1));
        return;
    }
    // Lets the press go on to the parent widget when there is nothing to copy.
    event->ignore();
}

void MvMessageList::contextMenuEvent(QContextMenuEvent *event)
{
    // Accepted in every case, so the parent does not open a menu of its own. Only the keyboard's
    // request is handled here, at the centre of the view since it has no pointer place; a right
    // click is handled in mousePressEvent.
    event->accept();
    if (event->reason() == QContextMenuEvent::Keyboard && hasMessageSelection()) {
        const QPoint centre = mapTo(window(), rect().center());
        openCopyMenu(QPointF(centre) / dp(1));
    }
}

void MvMessageList::openCopyMenu(QPointF windowPos) { startDetached(copyMenu(windowPos)); }

QCoro::Task<void> MvMessageList::copyMenu(QPointF windowPos)
{
    CoGuard alive(this);
    QList<QWidget *> entries;
    entries << JbMenuAction::returning(JbGlyph(JbIcon::Copy), L("复制"), 1);
    entries << JbMenuAction::returning(JbGlyph(JbIcon::Check), L("全选"), 2);
    const QRectF anchor(windowPos, QSizeF(1, 1));
    // The coroutine rests here while the menu is open, and the view can be destroyed meanwhile, so
    // the guard is tested before the selection is touched. Without a pick nothing happens.
    const std::optional<int> picked = co_await showAnchoredMenu<int>(this, anchor, entries);
    if (!alive || !picked)
        co_return;
    if (*picked == 1)
        m_selection->copy();
    else if (*picked == 2)
        selectAllText();
}

void MvMessageList::selectAllText()
{
    if (!m_state || m_state->rows().isEmpty())
        return;
    const int last = int(m_state->rows().size()) - 1;
    m_selection->begin({0, 0});
    // INT_MAX stands for the end of the last row, which saves looking up the length of its text.
    m_selection->extend({last, INT_MAX});
}

// Turns the list's pixels into the dp units the state works with. A value derived from these
// metrics has to be multiplied by dp(1) before it goes back to the list.
ScrollMetrics MvMessageList::metrics() const
{
    ScrollMetrics m;
    m.hasPosition = m_list->hasPosition();
    const double px = dp(1);
    m.offset = m_list->offset() / px;
    m.maxOffset = m_list->maxOffset() / px;
    m.viewport = m_list->viewportExtent() / px;
    return m;
}

// The order matters: what is compared with the old inputs or measured on the old layout comes
// before update(), the reload follows, and only then are places corrected and jumps queued.
void MvMessageList::setInputs(const MessageListInputs &in)
{
    if (!m_state)
        return;
    // The list fills this view. A view given its place while hidden gets its resize event
    // only when it shows: rows measured before then would be measured at the list's first,
    // made-up width and again at its real one.
    if (m_list->geometry() != rect())
        m_list->setGeometry(rect());
    if (in.inlineVideos)
        m_videos->setTargets(in.inlineVideos);
    else
        m_videos->setTargets([this] { return videoTargets(); });
    // The first call counts as a new chat even when the state, which may outlive a list, already
    // holds this thread.
    const bool newChat = in.threadKey != m_state->inputs().threadKey || !m_started;
    // The tick is compared and not the target, so asking for the same message twice jumps twice.
    const bool jump = in.jumpTick != m_state->inputs().jumpTick && !in.jumpTarget.isEmpty();
    m_started = true;
    // The row in the middle of the list keeps its place on screen across the change
    // (older rows merged above it, a day chip that moved from the old first row).
    std::optional<std::pair<QString, int>> hold;
    // At the newest end nothing is held: the list rests at offset 0 and new rows come into view
    // there.
    if (!newChat && m_list->hasPosition() && m_list->offset() > 0.5) {
        const int middle = m_list->height() / 2;
        int best = INT_MAX;
        for (const QString &key : m_list->visibleKeys()) {
            const QRect r = m_list->rowRect(key);
            // Picks the row whose top is nearest to the middle: with the middle at 300 and tops at
            // 120, 280 and 460, the distances are 180, 20 and 160, so the row at 280 is held.
            if (!r.isNull() && std::abs(r.top() - middle) < best) {
                best = std::abs(r.top() - middle);
                hold = std::pair(key, r.top());
            }
        }
    }
    m_state->update(in);
    if (newChat)
        m_selection->clear();
    reloadRows();
    if (hold) {
        // The reloaded rows must be laid out before the held row's new place can be read.
        m_list->ensureLayout();
        const QRect r = m_list->rowRect(hold->first);
        const double moved = r.isNull() ? 0 : anchorCorrection(hold->second, r.top());
        if (moved != 0) {
            // A correction of 40 pixels takes offset 500 to 460. The clamp keeps the result within
            // the scroll range, and the second layout settles the rows before the metrics are read
            // below.
            m_list->jumpTo(std::clamp(m_list->offset() - moved, 0.0, m_list->maxOffset()));
            m_list->ensureLayout();
        }
    }
    if (newChat)
        m_list->jumpTo(0);
    attachRelay(in.dustRelay);
    // Asked after the reload and the correction, so that it judges the new place. For a new chat
    // it is not called at all.
    if (!newChat && m_state->noteArrivals(metrics())) {
        QPointer<MvMessageList> self = this;
        afterFrame(this, [self] {
            if (self)
                startDetached(self->goBottom());
        });
    }
    if (jump) {
        // Copied because the inputs are a reference that may be gone when the frame callback runs.
        const QString target = in.jumpTarget;
        QPointer<MvMessageList> self = this;
        afterFrame(this, [self, target] {
            if (self)
                startDetached(self->jumpTo(target));
        });
    }
    queueMentionCheck();
}

void MvMessageList::reloadRows()
{
    // Rows kept under the same keys show the new data: those whose print changed are
    // built again.
    m_list->reload();
}

// Gives the MessageRow inside the holder, while the list's own rowWidget() gives the holder. Null
// when the row is not built.
QWidget *MvMessageList::rowWidget(const QString &id) const
{
    auto *holder = static_cast<RowHolder *>(m_list->rowWidget(id));
    return holder ? holder->row() : nullptr;
}

// Updates the built rows in place, without a reload, after the highlights or the dusting set have
// changed.
void MvMessageList::refreshMarks()
{
    for (const QString &key : m_list->builtKeys())
        if (auto *row = static_cast<MessageRow *>(rowWidget(key)))
            row->refreshMarks();
}

// --- Paging -----------------------------------------------------------------------------

void MvMessageList::onOffset()
{
    if (!m_state)
        return;
    m_videos->refresh();
    requestPages();
    m_state->onScrolled(metrics());
    queueMentionCheck();
}

void MvMessageList::requestPages()
{
    const auto request = m_state->wantedPage(metrics());
    if (!request || !m_state->inputs().loadNeighbor)
        return;
    // Set before the request starts, since further scroll steps arrive while it is running.
    m_state->beginPage();
    // Offsets count from the newest end, so newer rows shift everything on screen, and the place
    // has to be remembered. Older rows are added at the far end and leave the offsets alone.
    if (!request->older)
        rememberAnchor();
    startDetached(runPage(*request));
}

QCoro::Task<void> MvMessageList::runPage(PageRequest request)
{
    // The flag lives in the state, which may outlive this list: it is cleared on every
    // way out, a thrown request and a list that went away included, or paging would
    // stop for good.
    QPointer<MessageListState> state = m_state;
    struct Clear {
        QPointer<MessageListState> state;
        PageRequest request;
        bool done = false;
        ~Clear()
        {
            if (!done && state)
                state->endPage(request, std::nullopt);
        }
    } clear{state, request};
    CoGuard alive(this);
    // A copy of its own: setInputs may replace the inputs while the request is running.
    const auto load = m_state->inputs().loadNeighbor;
    int result = 2;
    try {
        result = co_await load(request.seq, request.older);
    } catch (const std::exception &) {
        // A request that failed without an answer counts as a failed page: the next
        // scroll may ask again. The controller shows its own message.
        result = 2;
    }
    if (!state)
        co_return;
    // Marked done first, so the guard's destructor does not end the page a second time. The state
    // is told the result even when the list has gone.
    clear.done = true;
    state->endPage(request, result);
    if (!alive)
        co_return;
    // Only a newer page with result 1 needs the place restored, and the correction waits a frame
    // so that the new rows have been laid out.
    if (!request.older && result == 1) {
        QPointer<MvMessageList> self = this;
        afterFrame(this, [self] {
            if (self)
                self->restoreAnchor();
        });
    }
}

// Notes one visible row and its top, in dp units of the window, for restoreAnchor() to compare
// with after the page has come in.
void MvMessageList::rememberAnchor()
{
    if (!m_list->hasPosition())
        return;
    QList<RowTop> tops;
    for (const QString &key : m_list->visibleKeys()) {
        QWidget *row = m_list->rowWidget(key);
        if (!row)
            continue;
        tops.append({key, row->mapTo(window(), QPoint(0, 0)).y() / dp(1)});
    }
    const auto anchor = chooseAnchor(tops, window()->height() / dp(1) / 2);
    if (anchor) {
        m_state->anchorID = anchor->id;
        m_state->anchorOffset = anchor->top;
    } else {
        // Without a suitable row the old anchor is dropped, so that a later restore does not move
        // the list by a stale place.
        m_state->anchorID.reset();
        m_state->anchorOffset.reset();
    }
}

void MvMessageList::restoreAnchor()
{
    const auto id = m_state->anchorID;
    const auto offset = m_state->anchorOffset;
    // Taken out before the early returns, so an anchor serves one restore at most.
    m_state->anchorID.reset();
    m_state->anchorOffset.reset();
    if (!id || !offset || !m_list->hasPosition())
        return;
    QWidget *row = m_list->rowWidget(*id);
    if (!row)
        return;
    const double now = row->mapTo(window(), QPoint(0, 0)).y() / dp(1);
    // Both tops are in dp units, the offset in pixels: a correction of 60 with dp(1) at 1.5 lowers
    // the offset by 90.
    const double d = anchorCorrection(*offset, now);
    if (d == 0)
        return;
    // Offsets grow upwards: a row that moved down comes back up by scrolling towards
    // the newest end.
    m_list->jumpTo(std::clamp(m_list->offset() - d * dp(1), 0.0, m_list->maxOffset()));
}

// --- Jumps ------------------------------------------------------------------------------

void MvMessageList::toast(const QString &text) { showCenterToast(this, text); }

// Tries from cheap to thorough: an estimated offset, the list's own placing by key, then a series
// of probe offsets. After each step revealJumped() tells whether the row is built; if none
// succeeds, a toast says so.
QCoro::Task<void> MvMessageList::jumpTo(QString id)
{
    CoGuard alive(this);
    QString target = id;
    int k = m_state->indexOf(target);
    // An item of an album is replaced by the first row with the same album ID, which becomes the
    // target of the jump.
    if (k >= 0 && !m_state->rows()[k].mediaAlbumID().isEmpty()) {
        const QString album = m_state->rows()[k].mediaAlbumID();
        for (int i = 0; i < m_state->rows().size(); ++i)
            if (m_state->rows()[i].mediaAlbumID() == album) {
                target = m_state->rows()[i].clientMsgID();
                break;
            }
        k = m_state->indexOf(target);
    }
    const MessageListInputs &in = m_state->inputs();
    if (k < 0 && in.hasFarHit && in.hasFarHit(target) && in.onLoadHit) {
        const auto load = in.onLoadHit;
        const bool loaded = co_await load(target);
        if (!alive)
            co_return;
        if (loaded) {
            // The loaded messages reach the rows through a later update, so the index is looked up
            // again after a frame.
            co_await nextFrame();
            if (!alive)
                co_return;
            k = m_state->indexOf(target);
        }
    }
    if (k < 0) {
        toast(L("这条内容不在当前记录里"));
        co_return;
    }
    if (m_list->hasPosition()) {
        const int n = int(m_state->rows().size());
        // A rough jump that brings the target near enough to be built; the two frames give the
        // list time to build the rows there.
        m_list->jumpTo(estimatedJumpOffset(k, n, metrics().maxOffset) * dp(1));
        co_await nextFrame();
        co_await nextFrame();
        if (!alive)
            co_return;
    }
    // True also when the view was destroyed during the highlight, so the return comes before the
    // guard is tested.
    if (co_await revealJumped(target))
        co_return;
    if (!alive)
        co_return;
    // The lazy list can place any row, built or not: try that before probing.
    if (m_list->jumpToKey(target, kRevealAlign)) {
        co_await nextFrame();
        if (!alive)
            co_return;
        if (co_await revealJumped(target))
            co_return;
        if (!alive)
            co_return;
    }
    if (m_list->hasPosition()) {
        const ScrollMetrics m = metrics();
        for (const double at : probeOffsets(m.offset, m.viewport, m.maxOffset)) {
            m_list->jumpTo(at * dp(1));
            co_await nextFrame();
            if (!alive)
                co_return;
            if (co_await revealJumped(target))
                co_return;
            if (!alive)
                co_return;
        }
    }
    toast(L("这条内容不在当前记录里"));
}

// False at once when the row is not built. Otherwise it marks the row, scrolls to it and returns
// true only after the highlight time, so the caller waits that long too.
QCoro::Task<bool> MvMessageList::revealJumped(QString id)
{
    CoGuard alive(this);
    if (!m_list->rowWidget(id))
        co_return false;
    m_state->hitHighlight = id;
    m_state->jumpHighlight = id;
    refreshMarks();
    emit m_state->changed();
    if (motionEnabled())
        m_list->animateToKey(id, kRevealAlign, kRevealMs);
    else
        m_list->jumpToKey(id, kRevealAlign);
    co_await sleepMs(kHighlightMs);
    if (!alive || !m_state)
        co_return true;
    // Cleared only if the mark is still this row's. With a jump to A at 0 ms and one to B at 1000
    // ms, A wakes at 1500 and leaves B's mark, which goes at 2500.
    if (m_state->hitHighlight == id)
        m_state->hitHighlight.clear();
    if (m_state->jumpHighlight == id)
        m_state->jumpHighlight.clear();
    refreshMarks();
    emit m_state->changed();
    co_return true;
}

QCoro::Task<void> MvMessageList::jumpToQuote(TextMessage m)
{
    CoGuard alive(this);
    const MessageListInputs &in = m_state->inputs();
    const QString &qid = m.quoteMsgID();
    // Announcement and channel quotes open elsewhere and are sorted out before any search. An
    // announcement recognised only by its name and text has no ID and opens as "welcome".
    if (qid.startsWith(QLatin1String("ann:")) ||
        (m.quoteName().contains(L("官方公告")) && m.quoteText() == L("查看详情"))) {
        if (in.onOpenAnnounce)
            in.onOpenAnnounce(qid.isEmpty() ? QStringLiteral("welcome") : qid);
        co_return;
    }
    if (qid.startsWith(QLatin1String("chp:"))) {
        if (in.onOpenChannelQuote)
            in.onOpenChannelQuote(qid);
        co_return;
    }
    if (m.quoteText().isEmpty() || quoteStamp(m, [this](const QString &id) { return m_state->inThread(id); }) == L("原消息已删除"))
        co_return;
    // Holds a copy, because the message list may be replaced during the waits below.
    std::optional<TextMessage> quoted;
    if (!qid.isEmpty())
        for (const auto &o : in.messages)
            if (o.clientMsgID() == qid) {
                quoted = o;
                break;
            }
    if (!quoted) {
        // Without a match by ID the quoted text decides, compared with both the plain text and the
        // label. The search runs from the end, so of two equal texts the later in the list wins.
        for (auto it = in.messages.crbegin(); it != in.messages.crend(); ++it) {
            const QString label = in.rules.quoteLabel ? in.rules.quoteLabel(*it) : it->text();
            if (it->text() == m.quoteText() || label == m.quoteText()) {
                quoted = *it;
                break;
            }
        }
    }
    if (!quoted) {
        toast(L("原消息不在当前记录里"));
        co_return;
    }
    if (quoted->seq() > 0) {
        // Arms the slice with the quoted message and rebuilds, so that jumpTo() searches the rows
        // made for it. A message without a positive seq is looked for in the rows as they are.
        m_state->armSlice(quoted->clientMsgID());
        m_state->rebuild();
        reloadRows();
        co_await nextFrame();
        if (!alive)
            co_return;
    }
    co_await jumpTo(quoted->clientMsgID());
}

// --- Arrivals and mentions --------------------------------------------------------------

QCoro::Task<void> MvMessageList::goBottom()
{
    CoGuard alive(this);
    // Offset 0 is only the end of the rows held now, so a slice is dropped and the rows are
    // rebuilt before scrolling there.
    if (m_state->hasSlice()) {
        m_state->clearSlice();
        m_state->rebuild();
        reloadRows();
        co_await nextFrame();
        if (!alive)
            co_return;
    }
    if (!m_list->hasPosition())
        co_return;
    m_state->resetArrivals();
    const ScrollMetrics m = metrics();
    // When a first jump is given, the list hops there, and the animation covers just the rest of
    // the way in its fixed time.
    if (const auto first = goBottomFirstJump(m.offset, m.viewport))
        m_list->jumpTo(*first * dp(1));
    m_list->animateTo(0, motionEnabled() ? kBottomMs : 0);
}

QCoro::Task<void> MvMessageList::nextMention()
{
    CoGuard alive(this);
    const MessageListInputs &in = m_state->inputs();
    if (in.unreadMentions.isEmpty())
        co_return;
    // Copied before the handler runs, since the handler may change the list of unread mentions or
    // even destroy this view, which is why the guard is tested right after it.
    const QString id = in.unreadMentions.first();
    if (in.onSeeMention)
        in.onSeeMention(id);
    if (!alive)
        co_return;
    m_state->armSlice(id);
    m_state->rebuild();
    reloadRows();
    co_await nextFrame();
    if (!alive)
        co_return;
    co_await jumpTo(id);
}

void MvMessageList::queueMentionCheck()
{
    const MessageListInputs &in = m_state->inputs();
    // One check per frame is enough, however many scroll steps come in between.
    if (m_mentionQueued || in.unreadMentions.isEmpty() || !in.onSeeMention)
        return;
    m_mentionQueued = true;
    QPointer<MvMessageList> self = this;
    afterFrame(this, [self] {
        if (!self)
            return;
        // Reset before the check, so a change the check sets off can queue the next one.
        self->m_mentionQueued = false;
        self->checkMentionsInView();
    });
}

void MvMessageList::checkMentionsInView()
{
    if (!m_state || !isVisible() || !m_list->hasPosition())
        return;
    const double px = dp(1);
    const double top = m_list->mapTo(window(), QPoint(0, 0)).y() / px;
    const double h = m_list->height() / px;
    // Both are copied because see() may lead to new inputs while the loop is still running.
    const QStringList ids = m_state->inputs().unreadMentions;
    const auto see = m_state->inputs().onSeeMention;
    for (const QString &id : ids) {
        QWidget *row = m_list->rowWidget(id);
        if (!row || !row->isVisible())
            continue;
        const double rt = row->mapTo(window(), QPoint(0, 0)).y() / px;
        if (mentionSeen(top, h, rt, row->height() / px))
            see(id);
    }
}

// --- Delete animation -------------------------------------------------------------------

void MvMessageList::attachRelay(DustRelay *relay)
{
    if (relay == m_relay)
        return;
    if (m_relay)
        m_relay->detach(m_relayToken);
    // The token belongs to one relay, so the old relay is detached with it before the token is
    // reset and the new relay gives its own.
    m_relay = relay;
    m_relayToken.reset();
    if (relay) {
        QPointer<MvMessageList> self = this;
        m_relayToken = relay->attach([self](QStringList ids) -> QCoro::Task<void> {
            if (self)
                co_await self->disintegrate(std::move(ids));
        });
    }
}

// Pictures the visible rows, folds them away and lets a cloud of their pixels play above the list.
// It returns early, with nothing folded, when the list is hidden, has no position or has no
// overlay.
QCoro::Task<void> MvMessageList::disintegrate(QStringList ids)
{
    CoGuard alive(this);
    ids.removeDuplicates();
    OverlayHost *overlay = OverlayHost::of(this);
    if (ids.isEmpty() || !overlay || !isVisible() || !m_list->hasPosition())
        co_return;
    const double px = dp(1);
    const QRectF area(QPointF(mapTo(window(), QPoint(0, 0))) / px, QSizeF(size()) / px);
    const double ratio = std::min(2.0, devicePixelRatioF());
    QList<DustShard> shards;
    for (const QString &id : ids) {
        // Limits the pictures only: the IDs beyond it are still folded below.
        if (shards.size() >= kDustMaxShards)
            break;
        auto *row = static_cast<MessageRow *>(rowWidget(id));
        if (!row || !row->line() || !row->isVisible())
            continue;
        QWidget *line = row->line();
        const QRectF r(QPointF(line->mapTo(window(), QPoint(0, 0))) / px, QSizeF(line->size()) / px);
        if (!r.intersects(area) || r.intersected(area).isEmpty())
            continue;
        QImage image(line->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            continue;
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        // Without the window background the places the row does not paint stay transparent, so
        // only its own pixels turn to dust.
        line->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        image.setDevicePixelRatio(1);
        shards.append({image, r, ratio * px});
    }
    // Comes after the pictures are taken, since a row in this set folds away and could no longer
    // be drawn as it was.
    for (const QString &id : ids)
        m_state->dusting.insert(id);
    refreshMarks();
    QPointer<MvMessageList> self = this;
    const QStringList hidden = ids;
    clock().schedule(
        kDustUnhideMs,
        [self, hidden] {
            if (!self || !self->m_state)
                return;
            for (const QString &id : hidden)
                self->m_state->dusting.remove(id);
            self->refreshMarks();
            // Rows left unbuilt while they folded away take their place again.
            self->m_list->invalidateHeights();
        },
        this);
    if (!shards.isEmpty()) {
        QPointer<OverlayHost> host = overlay;
        auto *cloud = new DustCloud(shards, area, {});
        QPointer<DustCloud> guard = cloud;
        overlay->insertEntry(cloud, DustCloud::overArea());
        // The cloud removes itself when its last frame is drawn.
        clock().schedule(
            kDustMs + 20,
            [host, guard] {
                // Cloud and host are watched separately: either may be gone by now, the cloud by
                // its own removal.
                if (host && guard)
                    host->removeEntry(guard);
                if (guard)
                    guard->deleteLater();
            },
            overlay);
    }
    co_await sleepMs(kDustPauseMs);
}

} // namespace mv
