#pragma once
// The message list's own state and its decisions, free of widgets: which messages the
// list holds (the window, with the jump slice cut out around a far message), when it
// asks for older or newer pages, which row it holds in place, how far it jumps, how many
// arrivals it counts, which mentions were seen, and the reaction and edit indexes folded
// from the chat's service messages. The widget (MvMessageList) measures and scrolls;
// everything it decides goes through here, so the decisions are checked with numbers.

#include "chat/message_list_inputs.h"

#include <QObject>
#include <QPointF>

#include <optional>
#include <set>

namespace mv {

// Where the list stands, in logical px; the offset is measured from the newest
// (bottom) edge and grows towards older messages.
struct ScrollMetrics {
    bool hasPosition = false;
    double offset = 0;
    double maxOffset = 0;
    double viewport = 0;
};

struct PageRequest {
    int64_t seq = 0;
    bool older = true;
    bool operator==(const PageRequest &) const = default;
};

// The lowest seq of the unbroken run of seqs that ends at the newest one; 0 when there
// is no positive seq.
int64_t recentRunStart(const std::set<int64_t> &seqs);
std::set<int64_t> positiveSeqs(const QList<TextMessage> &messages);

// A page wanted by the scroll position, or none. windowSeqs: the positive seqs of the
// window, ascending; threadMax: the highest positive seq of the thread.
std::optional<PageRequest> historyRequest(const ScrollMetrics &m, const QList<int64_t> &windowSeqs, int64_t threadMax,
                                          bool hasSlice, bool oldestReached, bool paging);

// One laid-out row: its top edge in window coordinates.
struct RowTop {
    QString id;
    double top = 0;
};
// The row to hold in place: the one whose top is nearest to the reference line (ties
// keep the earlier, older row); none without rows.
std::optional<RowTop> chooseAnchor(const QList<RowTop> &rows, double referenceY);
// The scroll correction that puts an anchored row back: 0 when it moved by less than
// 1 px. In the bottom-anchored list a row that moved down by d needs the offset to
// shrink by d.
double anchorCorrection(double rememberedTop, double currentTop);

// The offset of the estimated jump to row k of n (0 for one row), clamped.
double estimatedJumpOffset(int k, int n, double maxOffset);
// The probe positions tried after the estimate: p ± 0.7·v·i for i = 1..24, alternating.
QList<double> probeOffsets(double p, double viewport, double maxOffset);

// Whether the list is away from the newest messages.
bool scrolledUpAt(bool hasSlice, const ScrollMetrics &m);

// A mention row is seen when it reaches more than 16 px into the list from either edge.
bool mentionSeen(double listTop, double listHeight, double rowTop, double rowHeight);

// The offsets of the jump-to-bottom action: a first jump (none when near) and the
// animated rest to 0.
std::optional<double> goBottomFirstJump(double offset, double viewport);

// Reactions folded from "react" messages: target ID -> chips, in the order targets were
// first reacted to.
using ReactionIndex = QList<std::pair<QString, QList<ReactionChip>>>;
ReactionIndex indexReactions(const MessageListInputs &in);
// user ID -> emoji (in table order) grouped: emoji -> user IDs, emojis in the order of
// their first user.
QList<std::pair<QString, QStringList>> groupPeople(const QList<std::pair<QString, QString>> &table);
// IDs of messages edited by their own sender.
QSet<QString> indexEdited(const QList<TextMessage> &messages);

// The quote strip of a row: first line (the quote name, with a forward marker made
// readable) and second line ("" when the row has no quote).
QString shownQuote(const TextMessage &m, const std::function<QString(const QString &)> &senderLabel);
// inThread: whether the thread holds a message ID.
QString quoteStamp(const TextMessage &m, const std::function<bool(const QString &id)> &inThread);

// The rows of the window, read as messages: positions in the thread's list (a shared
// copy of it), so that a new window costs a position a row instead of a copy of each
// message.
class MessageRows {
public:
    MessageRows() = default;
    MessageRows(QList<TextMessage> thread, QList<qsizetype> at) : m_thread(std::move(thread)), m_at(std::move(at)) {}
    qsizetype size() const { return m_at.size(); }
    bool isEmpty() const { return m_at.isEmpty(); }
    const TextMessage &operator[](qsizetype i) const { return m_thread[m_at[i]]; }
    // The row's message, or an empty one outside the rows.
    TextMessage value(qsizetype i) const { return i >= 0 && i < size() ? (*this)[i] : TextMessage(); }

    class const_iterator {
    public:
        const_iterator(const MessageRows *rows, qsizetype i) : m_rows(rows), m_i(i) {}
        const TextMessage &operator*() const { return (*m_rows)[m_i]; }
        const_iterator &operator++()
        {
            ++m_i;
            return *this;
        }
        bool operator==(const const_iterator &) const = default;

    private:
        const MessageRows *m_rows;
        qsizetype m_i;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    QList<TextMessage> m_thread;
    QList<qsizetype> m_at;
};

// The state the list keeps between builds. Its owner holds it for the life of the view
// (it survives a rebuild of the widget); a switch to another chat resets what belongs
// to the chat.
class MessageListState : public QObject {
    Q_OBJECT
public:
    explicit MessageListState(QObject *parent = nullptr);

    // New inputs: a new chat resets the chat's state; the same chat grows the slice
    // (unless a jump arms a new one) and counts arrivals. Then the window is rebuilt.
    void update(const MessageListInputs &in);
    const MessageListInputs &inputs() const { return m_in; }

    // --- Window (rebuilt by update) ---
    bool visibleMessage(const TextMessage &m) const;
    const MessageRows &rows() const { return m_rows; }
    int indexOf(const QString &id) const;
    // Whether the thread holds the message (the window first, then the rest).
    bool inThread(const QString &id) const;
    std::optional<TextMessage> previousVisible(int index) const;
    // The rows of the album's pictures and videos, in order (none for another ID).
    QList<int> albumRows(const QString &albumID) const { return m_albums.value(albumID); }
    void rebuild();

    // --- Jump slice ---
    bool hasSlice() const { return m_sliceFrom.has_value(); }
    std::optional<int64_t> sliceFrom() const { return m_sliceFrom; }
    std::optional<int64_t> sliceTo() const { return m_sliceTo; }
    void armSlice(const QString &id);
    void growSlice();
    void clearSlice();

    // --- Paging ---
    bool paging() const { return m_paging; }
    bool oldestReached() const { return m_oldestReached; }
    // The page wanted at this position, or none; does not start it.
    std::optional<PageRequest> wantedPage(const ScrollMetrics &m) const;
    void beginPage() { m_paging = true; }
    // The outcome of a page: 0, 1, 2, or none when the request threw.
    void endPage(const PageRequest &request, std::optional<int> result);
    std::optional<QString> anchorID;
    std::optional<double> anchorOffset;

    // --- Arrivals ---
    bool scrolledUp(const ScrollMetrics &m) const { return scrolledUpAt(hasSlice(), m); }
    int arrivals() const { return m_arrivals; }
    bool jumpShown() const { return m_jumpShown; }
    int64_t openedAt() const { return m_openedAt; }
    // Counts what arrived since the last update; true when the user's own new message
    // asks the list to go to the bottom.
    bool noteArrivals(const ScrollMetrics &m);
    // On every scroll: keeps the jump button equal to scrolledUp.
    void onScrolled(const ScrollMetrics &m);
    void resetArrivals();

    // --- Indexes (rebuilt by update) ---
    const QList<ReactionChip> *chipsFor(const QString &id) const;
    bool edited(const QString &id) const { return m_edited.contains(id); }

    // --- Row marks ---
    QString hitHighlight;
    QString jumpHighlight;
    QString peekedID;
    QSet<QString> dusting;
    bool highlighted(const QString &id) const { return !id.isEmpty() && (id == hitHighlight || id == jumpHighlight); }
    // Double click detection: the last primary click.
    QString clickID;
    int64_t clickTime = 0;
    QPointF clickAt;
    // True when this click makes a double click with the previous one.
    bool click(const QString &id, int64_t timeMs, QPointF at);

signals:
    // Something the owner draws changed (jump button, count, highlights).
    void changed();

private:
    void resetChat();
    MessageListInputs m_in;
    bool m_started = false;
    int m_lastJumpTick = 0;
    MessageRows m_rows;
    QHash<QString, int> m_rowIndex;
    QHash<QString, QList<int>> m_albums; // album ID -> rows of its pictures and videos
    int64_t m_windowMin = 0, m_windowMax = 0, m_threadMax = 0; // positive seqs, 0 for none
    bool m_hideCreated = false;
    ShownTest m_shown; // made by update from the rules
    std::optional<int64_t> m_sliceFrom, m_sliceTo;
    bool m_paging = false;
    bool m_oldestReached = false;
    std::optional<QString> m_newestSeen;
    int64_t m_openedAt = 0;
    int m_arrivals = 0;
    bool m_jumpShown = false;
    ReactionIndex m_reactions;
    QHash<QString, int> m_reactionAt;
    QSet<QString> m_edited;
};

} // namespace mv
