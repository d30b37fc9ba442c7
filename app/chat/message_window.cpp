/*
 * Decides which messages of a thread become rows, when another history page is wanted, and what
 * the reaction chips, edited marks and quote lines show. The free functions are plain calculations
 * on their arguments, and MessageListState feeds them from the inputs it keeps. update() is the
 * entry: it stores the inputs, resets on a new thread, settles the jump slice, indexes reactions
 * and edits, then rebuilds the rows. Paging, arrival counts and lookups read what that call left
 * behind. Scroll offsets count up from the newest end, so 0 is the bottom and maxOffset the oldest
 * row.
 */
#include "chat/message_window.h"

#include "core/clock.h"
#include "core/json.h"
#include "core/lang.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

constexpr double kOlderZone = 280;   // px from the top that ask for an older page
constexpr double kNewerZone = 96;    // px from the bottom that ask for a newer page
constexpr double kMinExtent = 48;    // a list scrolling less than this never pages
constexpr double kScrolledUp = 160;  // px from the bottom that count as scrolled up
constexpr int64_t kSliceReach = 30;  // seqs kept on each side of a jump target
constexpr double kMentionInset = 16; // px a mention row must reach into the list
// Steps taken in each direction, so a probe list holds twice this many offsets.
constexpr int kProbeSteps = 24;
constexpr int64_t kDoubleClickMs = 300;
constexpr double kDoubleClickSlop = 100;

// Announcements and channel posts quoted by a message.
bool announceQuote(const QString &quotedID)
{
    return quotedID.startsWith(QLatin1String("ann:")) || quotedID == QLatin1String("zindle-official");
}
bool channelQuote(const QString &quotedID) { return quotedID.startsWith(QLatin1String("chp:")); }

} // namespace

// Messages with a seq of 0 or less are left out, so they can neither bridge nor break a run of
// consecutive seqs.
std::set<int64_t> positiveSeqs(const QList<TextMessage> &messages)
{
    std::set<int64_t> out;
    for (const auto &m : messages)
        if (m.seq() > 0)
            out.insert(m.seq());
    return out;
}

// Walks down from the highest seq until one is missing: {1, 2, 3, 7, 8, 9} gives 7. An empty set
// gives 0, which lies below any real seq.
int64_t recentRunStart(const std::set<int64_t> &seqs)
{
    if (seqs.empty())
        return 0;
    int64_t at = *seqs.rbegin();
    while (at > 1 && seqs.count(at - 1))
        --at;
    return at;
}

std::optional<PageRequest> historyRequest(const ScrollMetrics &m, const QList<int64_t> &windowSeqs, int64_t threadMax,
                                          bool hasSlice, bool oldestReached, bool paging)
{
    // An offset outside 0..maxOffset, as during an overscroll, asks for nothing, and neither does
    // a window without positive seqs.
    if (paging || !m.hasPosition || m.offset < 0 || m.offset > m.maxOffset || windowSeqs.isEmpty())
        return std::nullopt;
    const bool older = !oldestReached && m.maxOffset > kMinExtent && m.offset > m.maxOffset - kOlderZone;
    // A newer page makes sense only inside a jump slice that ends before the thread's highest
    // loaded seq.
    const bool newer = hasSlice && windowSeqs.last() < threadMax && m.offset < kNewerZone;
    // In a short list both zones can hold at once; the older page then wins.
    if (older)
        return PageRequest{windowSeqs.first(), true};
    if (newer)
        return PageRequest{windowSeqs.last(), false};
    return std::nullopt;
}

std::optional<RowTop> chooseAnchor(const QList<RowTop> &rows, double referenceY)
{
    std::optional<RowTop> best;
    double bestDistance = 0;
    for (const auto &r : rows) {
        // The comparison below is strict, so of two rows equally far from the reference the
        // earlier one in the list stays.
        const double d = std::abs(r.top - referenceY);
        if (!best || d < bestDistance) {
            best = r;
            bestDistance = d;
        }
    }
    return best;
}

double anchorCorrection(double rememberedTop, double currentTop)
{
    const double moved = currentTop - rememberedTop;
    // Shifts under one pixel are dropped, so rounding in the layout does not nudge the list again
    // and again.
    return std::abs(moved) < 1 ? 0 : moved;
}

// Guesses where row k of n lies as if all rows were equally tall. Row 0 is the oldest and sits at
// maxOffset, the last row at 0: k = 2, n = 11, maxOffset = 1000 gives 8 / 10 * 1000 = 800.
double estimatedJumpOffset(int k, int n, double maxOffset)
{
    if (n <= 1 || maxOffset <= 0)
        return 0;
    const double at = double(n - 1 - k) / double(n - 1) * maxOffset;
    return std::clamp(at, 0.0, maxOffset);
}

// Offsets to try around p, nearest first and alternating older and newer. A step of 0.7 viewport
// makes neighbouring probes overlap, so no row falls between them: p = 1000 with a viewport of 500
// gives 1350, 650, 1700, 300 and so on. Near the ends the clamp repeats 0 or maxOffset.
QList<double> probeOffsets(double p, double viewport, double maxOffset)
{
    QList<double> out;
    const double top = std::max(0.0, maxOffset);
    for (int i = 1; i <= kProbeSteps; ++i) {
        out << std::clamp(p + 0.7 * viewport * i, 0.0, top);
        out << std::clamp(p - 0.7 * viewport * i, 0.0, top);
    }
    return out;
}

bool scrolledUpAt(bool hasSlice, const ScrollMetrics &m)
{
    // The bottom of a slice is not the bottom of the thread, so a sliced list counts as scrolled
    // up at any offset.
    if (hasSlice)
        return true;
    return m.hasPosition && m.offset > kScrolledUp;
}

bool mentionSeen(double listTop, double listHeight, double rowTop, double rowHeight)
{
    return rowTop + rowHeight > listTop + kMentionInset && rowTop < listTop + listHeight - kMentionInset;
}

// From more than three viewports away the list first jumps to one viewport above the bottom,
// leaving a short way to go: offset 2000 with a viewport of 600 gives 600. At exactly 1800 there
// is no jump.
std::optional<double> goBottomFirstJump(double offset, double viewport)
{
    if (offset > 3 * viewport)
        return viewport;
    return std::nullopt;
}

// Turns (user, emoji) pairs into emoji groups; both the groups and the users within them keep the
// order of first appearance in the table.
QList<std::pair<QString, QStringList>> groupPeople(const QList<std::pair<QString, QString>> &table)
{
    QList<std::pair<QString, QStringList>> out;
    for (const auto &[user, emoji] : table) {
        auto it = std::find_if(out.begin(), out.end(), [&](const auto &e) { return e.first == emoji; });
        if (it == out.end())
            out.append({emoji, {user}});
        else
            it->second << user;
    }
    return out;
}

ReactionIndex indexReactions(const MessageListInputs &in)
{
    ReactionIndex out;
    if (!in.reactionsOn || !in.rules.reaction)
        return out;
    // target -> (user -> emoji) in first-reaction order, users in table order.
    QList<std::pair<QString, QList<std::pair<QString, QString>>>> tables;
    // Maps a target to its position in tables, not to a pointer, because appending to the list may
    // move its entries.
    QHash<QString, int> at;
    for (const auto &m : in.messages) {
        if (m.serviceKind() != QLatin1String("react"))
            continue;
        const auto note = in.rules.reaction(m.text());
        if (!note)
            continue;
        int t = at.value(note->target, -1);
        if (t < 0) {
            t = int(tables.size());
            at.insert(note->target, t);
            tables.append({note->target, {}});
        }
        auto &table = tables[t].second;
        auto it = std::find_if(table.begin(), table.end(), [&](const auto &e) { return e.first == m.sendID(); });
        // A reaction message is a toggle: the same emoji from the same sender again takes it back,
        // another emoji replaces the old one in place. The result therefore depends on the order
        // of the messages.
        if (it != table.end() && it->second == note->emoji)
            table.erase(it);
        else if (it != table.end())
            it->second = note->emoji;
        else
            table.append({m.sendID(), note->emoji});
    }
    for (const auto &[target, table] : tables) {
        QList<ReactionChip> chips;
        for (const auto &[emoji, users] : groupPeople(table)) {
            ReactionChip chip;
            chip.emoji = emoji;
            for (const auto &u : users) {
                const auto face = in.faces.constFind(u);
                const bool known = face != in.faces.constEnd();
                // A reactor without a known name is shown by the user ID.
                chip.reactors.append({known ? face->faceURL : QString(),
                                      known && !face->name.isEmpty() ? face->name : u});
            }
            chip.own = users.contains(in.myUserID);
            chips << chip;
        }
        // A target whose reactions were all taken back still gets an entry, with an empty chip
        // list; chipsFor() treats it as no chips.
        out.append({target, chips});
    }
    return out;
}

QSet<QString> indexEdited(const QList<TextMessage> &messages)
{
    QSet<QString> out;
    // Filled only when the first readable edit message turns up, so a thread without edits skips
    // the extra pass.
    std::optional<QHash<QString, QString>> senders;
    for (const auto &m : messages) {
        if (m.serviceKind() != QLatin1String("edit"))
            continue;
        const auto body = parseJson(m.text());
        if (!body || !body->is_object())
            continue;
        const QString target = jsonText(body->as_object(), "target");
        if (!senders) {
            senders.emplace();
            for (const auto &o : messages)
                if (o.serviceKind() != QLatin1String("edit"))
                    senders->insert(o.clientMsgID(), o.sendID());
        }
        // An edit counts only when it comes from the sender of its target. The contains() test is
        // needed because value() returns an empty string for an unknown target, which would match
        // an empty sender ID.
        if (!target.isEmpty() && senders->value(target) == m.sendID() && senders->contains(target))
            out.insert(target);
    }
    return out;
}

QString shownQuote(const TextMessage &m, const std::function<QString(const QString &)> &senderLabel)
{
    static const QString marker = QStringLiteral("转发自 ");
    const QString &name = m.quoteName();
    // The last marker counts, so a name that was forwarded several times keeps only what follows
    // the final one. The search uses the untranslated marker; only the output goes through L().
    const qsizetype at = name.lastIndexOf(marker);
    if (at < 0)
        return name;
    const QString rest = name.mid(at + marker.size()).trimmed();
    if (rest.isEmpty())
        return name;
    const QString sender = senderLabel ? senderLabel(m.sendID()) : m.sendID();
    // The colon follows the language ("：" in Chinese, ": " in English); the text after
    // it is added, not filled in, so a "%s" typed in a name stays as it is.
    return L(QStringLiteral("%s："), sender) + L(marker) + rest;
}

// The order of the tests matters: announcement and channel IDs are settled before the thread
// lookup, which would otherwise label them as deleted when the thread does not hold them. A quote
// with text but no ID falls through to its text.
QString quoteStamp(const TextMessage &m, const std::function<bool(const QString &id)> &inThread)
{
    const QString &id = m.quoteMsgID();
    if (announceQuote(id))
        return L(QStringLiteral("查看详情"));
    if (m.quoteName().contains(L(QStringLiteral("官方公告"))) && m.quoteText() == L(QStringLiteral("查看详情")))
        return L(QStringLiteral("查看详情"));
    if (channelQuote(id))
        return L(QStringLiteral("查看频道"));
    if (id.isEmpty() && m.quoteText().isEmpty())
        return {};
    if (!id.isEmpty() && !inThread(id))
        return L(QStringLiteral("原消息已删除"));
    return m.quoteText();
}

// --- MessageListState -------------------------------------------------------------

MessageListState::MessageListState(QObject *parent) : QObject(parent) {}

void MessageListState::resetChat()
{
    clearSlice();
    m_oldestReached = false;
    m_arrivals = 0;
    m_jumpShown = false;
    // What the chat already holds at opening is taken as seen, so it never counts as an arrival.
    // update() must have stored the new inputs before this runs.
    m_newestSeen = m_in.messages.isEmpty() ? std::nullopt : std::optional(m_in.messages.constLast().clientMsgID());
    m_openedAt = nowMs();
    hitHighlight.clear();
    jumpHighlight.clear();
    peekedID.clear();
    anchorID.reset();
    anchorOffset.reset();
}

void MessageListState::update(const MessageListInputs &in)
{
    // Both comparisons need the previous inputs, so they come before m_in is overwritten.
    const bool newChat = !m_started || in.threadKey != m_in.threadKey;
    const bool jump = in.jumpTick != m_lastJumpTick && !in.jumpTarget.isEmpty();
    m_in = in;
    // The tick is used up even when the target is empty; jumping again, to the same message too,
    // needs a new tick.
    m_lastJumpTick = in.jumpTick;
    if (newChat) {
        m_started = true;
        resetChat();
    }
    m_hideCreated = std::any_of(m_in.messages.cbegin(), m_in.messages.cend(),
                                [](const TextMessage &m) { return m.serviceKind() == QLatin1String("create"); });
    m_shown = m_in.rules.shown ? m_in.rules.shown(m_in.messages, m_hideCreated) : ShownTest();
    // A jump replaces the slice. Without one, newly loaded messages may extend the old slice or
    // join it to the recent run; a new chat has none to grow.
    if (jump)
        armSlice(in.jumpTarget);
    else if (!newChat)
        growSlice();
    if (m_in.channelChips) {
        m_reactions.clear();
        for (auto it = m_in.channelChips->cbegin(); it != m_in.channelChips->cend(); ++it)
            m_reactions.append({it.key(), it.value()});
    } else {
        m_reactions = indexReactions(m_in);
    }
    m_reactionAt.clear();
    for (int i = 0; i < m_reactions.size(); ++i)
        m_reactionAt.insert(m_reactions[i].first, i);
    m_edited = m_in.editedPosts ? *m_in.editedPosts : indexEdited(m_in.messages);
    // Runs last because it reads the slice bounds and the shown test set above.
    rebuild();
}

bool MessageListState::visibleMessage(const TextMessage &m) const
{
    return m_shown ? m_shown(m) : true;
}

void MessageListState::rebuild()
{
    // The window: the shown messages of the thread, within the jump slice while one is
    // armed (search shows the whole thread).
    QList<qsizetype> at;
    at.reserve(m_in.messages.size());
    const bool sliced = hasSlice() && !m_in.searchOpen;
    // Taken over all loaded messages, hidden ones and those outside the slice included, so that
    // wantedPage() can tell whether the window stops short of the thread's end.
    m_threadMax = 0;
    for (qsizetype i = 0; i < m_in.messages.size(); ++i) {
        const TextMessage &m = m_in.messages.at(i);
        m_threadMax = std::max(m_threadMax, m.seq());
        // The lower bound is at least 1, so messages without a positive seq also drop out while a
        // slice is applied.
        if (sliced && (m.seq() < *m_sliceFrom || m.seq() > *m_sliceTo))
            continue;
        if (visibleMessage(m))
            at.append(i);
    }
    m_rows = MessageRows(m_in.messages, std::move(at));
    m_rowIndex.clear();
    m_rowIndex.reserve(m_rows.size());
    m_albums.clear();
    // 0 stands for no positive seq in the window.
    m_windowMin = m_windowMax = 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        const TextMessage &m = m_rows[i];
        m_rowIndex.insert(m.clientMsgID(), i);
        if (!m.mediaAlbumID().isEmpty() &&
            (m.mediaKind() == QLatin1String("image") || m.mediaKind() == QLatin1String("video")))
            m_albums[m.mediaAlbumID()].append(i);
        const int64_t seq = m.seq();
        if (seq > 0) {
            m_windowMin = m_windowMin ? std::min(m_windowMin, seq) : seq;
            m_windowMax = std::max(m_windowMax, seq);
        }
    }
}

int MessageListState::indexOf(const QString &id) const { return m_rowIndex.value(id, -1); }

bool MessageListState::inThread(const QString &id) const
{
    // The index covers only the window, so the whole thread is searched next: a message that is
    // hidden or outside the slice still counts as present.
    return m_rowIndex.contains(id) || std::any_of(m_in.messages.cbegin(), m_in.messages.cend(),
                                                   [&](const TextMessage &m) { return m.clientMsgID() == id; });
}

std::optional<TextMessage> MessageListState::previousVisible(int index) const
{
    // An index equal to the row count is allowed and gives the last row.
    if (index < 1 || index > m_rows.size())
        return std::nullopt;
    return m_rows[index - 1];
}

void MessageListState::clearSlice()
{
    m_sliceFrom.reset();
    m_sliceTo.reset();
}

// Limits the window to the surroundings of a jump target older than the recent run, so that the
// gap in the loaded history is not shown as if it were continuous. A target that is not loaded,
// has no positive seq or lies in the recent run leaves the list unsliced.
void MessageListState::armSlice(const QString &id)
{
    const auto it = std::find_if(m_in.messages.cbegin(), m_in.messages.cend(),
                                 [&](const TextMessage &m) { return m.clientMsgID() == id; });
    if (it == m_in.messages.cend() || it->seq() <= 0) {
        clearSlice();
        return;
    }
    const auto seqs = positiveSeqs(m_in.messages);
    if (seqs.empty()) {
        clearSlice();
        return;
    }
    const int64_t seq = it->seq();
    if (seq < recentRunStart(seqs)) {
        // With seqs 1 to 80 and 200 to 260 loaded, a jump to 40 starts as 10..70 and growSlice()
        // widens it to 1..80. A jump to 20 starts at 1 instead of going below it.
        m_sliceFrom = seq <= kSliceReach ? 1 : seq - kSliceReach;
        m_sliceTo = seq + kSliceReach;
        growSlice();
    } else {
        clearSlice();
    }
}

void MessageListState::growSlice()
{
    if (!hasSlice())
        return;
    const auto seqs = positiveSeqs(m_in.messages);
    // Returning here keeps the slice; recentRunStart() would give 0 for an empty set and the test
    // below would drop it.
    if (seqs.empty())
        return;
    // Widening by one seq at a time over a sorted set is the same as the repeated passes.
    while (seqs.count(*m_sliceFrom - 1))
        m_sliceFrom = *m_sliceFrom - 1;
    while (seqs.count(*m_sliceTo + 1))
        m_sliceTo = *m_sliceTo + 1;
    // Once the upper end meets the recent run, nothing separates the slice from the newest
    // messages and the full window returns. In the example of 1..80, loading 81 to 199 carries the
    // end to 260 and clears it.
    if (*m_sliceTo + 1 >= recentRunStart(seqs))
        clearSlice();
}

std::optional<PageRequest> MessageListState::wantedPage(const ScrollMetrics &m) const
{
    // Only the ends of the window matter: its lowest and highest positive seqs.
    QList<int64_t> ends;
    if (m_windowMin > 0)
        ends << m_windowMin << m_windowMax;
    return historyRequest(m, ends, m_threadMax, hasSlice(), m_oldestReached, m_paging);
}

void MessageListState::endPage(const PageRequest &request, std::optional<int> result)
{
    m_paging = false;
    // Only a result of exactly 0 ends the search for older pages, until resetChat(); an absent
    // result does not, so the page can be asked for again.
    if (request.older && result == 0)
        m_oldestReached = true;
    // The anchor survives only a newer page that ended with result 1.
    if (request.older || result != 1) {
        anchorID.reset();
        anchorOffset.reset();
    }
}

// Counts messages from others since the last call, and returns true as soon as it meets the user's
// own message sent after the chat was opened; nothing from that batch is then added to the count.
// Expects update() to have taken in the new messages.
bool MessageListState::noteArrivals(const ScrollMetrics &sm)
{
    const auto &msgs = m_in.messages;
    if (msgs.isEmpty() || (m_newestSeen && msgs.last().clientMsgID() == *m_newestSeen))
        return false;
    const auto previous = m_newestSeen;
    m_newestSeen = msgs.last().clientMsgID();
    // A chat that opened empty has nothing to compare with, so its first batch is only remembered.
    if (!previous)
        return false;
    qsizetype from = -1;
    for (qsizetype i = msgs.size() - 1; i >= 0; --i) {
        if (msgs[i].clientMsgID() == *previous) {
            from = i + 1;
            break;
        }
    }
    // The message last seen is gone from the list, so only the newest one is treated as new.
    if (from < 0)
        from = msgs.size() - 1;
    int count = 0;
    for (qsizetype i = from; i < msgs.size(); ++i) {
        const auto &m = msgs[i];
        if (!visibleMessage(m) || m.isService())
            continue;
        if (m.sendID() == m_in.myUserID) {
            if (m.sendTime() >= m_openedAt)
                return true;
            continue;
        }
        ++count;
    }
    if (count > 0 && scrolledUp(sm)) {
        m_arrivals += count;
        m_jumpShown = true;
        emit changed();
    }
    return false;
}

void MessageListState::onScrolled(const ScrollMetrics &m)
{
    const bool up = scrolledUp(m);
    // Signals only on a real change, since scrolling calls for this often; reaching the bottom
    // also clears the count.
    if (up != m_jumpShown || (!up && m_arrivals > 0)) {
        m_jumpShown = up;
        if (!up)
            m_arrivals = 0;
        emit changed();
    }
}

void MessageListState::resetArrivals()
{
    m_arrivals = 0;
    m_jumpShown = false;
    emit changed();
}

// The pointer leads into m_reactions, which update() fills anew, so it must not be kept across
// that call.
const QList<ReactionChip> *MessageListState::chipsFor(const QString &id) const
{
    const int at = m_reactionAt.value(id, -1);
    if (at < 0 || m_reactions[at].second.isEmpty())
        return nullptr;
    return &m_reactions[at].second;
}

bool MessageListState::click(const QString &id, int64_t timeMs, QPointF at)
{
    const bool twice = id == clickID && timeMs - clickTime < kDoubleClickMs &&
                       QLineF(at, clickAt).length() < kDoubleClickSlop;
    // A completed pair forgets its row, so a third quick click starts a new pair: clicks at 0, 200
    // and 350 ms give false, true, false.
    clickID = twice ? QString() : id;
    clickTime = timeMs;
    clickAt = at;
    return twice;
}

} // namespace mv
