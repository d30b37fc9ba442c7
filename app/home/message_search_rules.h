#pragma once
// The message search's rules, without widgets: whether a held message matches a query,
// the hit of a held message, the marked runs of a hit's line, which chat a hit belongs
// to, the hits still shown and the merge of local and server hits. One matching rule
// (case-insensitive on the text as it stands) serves both the match and the marks, so
// whatever matches is also marked where it stands.

#include "services/message_search.h"
#include "threads/ordered.h"
#include "threads/thread.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringMatcher>

#include <functional>
#include <vector>

namespace mv {

// The one case rule of the search: each code point folded to its simple case fold, and
// kept as it is where the fold would change its length, so that a position in the folded
// text is the same position in the text itself.
void foldCase(QChar *begin, QChar *end);
QString foldedCase(QString text);

// A query made ready for many texts: where it next occurs in a text at or after `from`,
// ignoring letter case; -1 when it does not. Positions are those of the text itself, so
// they hold for marking it.
class TextQuery {
public:
    explicit TextQuery(const QString &query);
    qsizetype find(const QString &text, qsizetype from = 0) const;
    // The same in a text folded already (foldedCase).
    qsizetype findFolded(QStringView folded, qsizetype from = 0) const;
    bool isEmpty() const { return m_folded.isEmpty(); }
    qsizetype size() const { return m_folded.size(); }
    const QString &folded() const { return m_folded; }

private:
    QString m_folded;
    QStringMatcher m_matcher;
};
qsizetype findIgnoringCase(const QString &text, const QString &query, qsizetype from = 0);

// Whether a held message matches the query: never for an empty query or a service
// message; the text, or for a media message its text, a space and a file's name.
bool messageSays(const TextMessage &message, const QString &query);
bool messageSays(const TextMessage &message, const TextQuery &query);
// The text a held message is searched in: its text, or for a media message its text, a
// space and a file's name; none for a service message.
QString searchedText(const TextMessage &message);
// The hit of a held message of that conversation.
MessageHit hitOf(const TextMessage &message, const QString &conversationID);

// One run of a marked line.
struct MarkedRun {
    QString text;
    bool marked = false;
    bool operator==(const MarkedRun &) const = default;
};
// The runs of a hit's line with every match of the query marked: line breaks shown as
// spaces, and a line whose first match lies far in starts with "…" and eight characters
// before that match. Matches do not overlap.
QList<MarkedRun> markedRuns(const QString &text, const QString &query);

// The searched texts of the held messages of many chats, folded once and kept while a
// chat's messages stay the same list, so that a search reads one folded text per chat
// rather than every message record. A chat is made ready again only when its messages
// changed (a changed list is a new list: the index keeps the one it read).
class HeldTextIndex {
public:
    // One message found: the chat's place in the list given to find, and the message's
    // index in that chat's messages.
    struct Found {
        size_t chat = 0;
        qsizetype message = 0;
    };
    // The messages of each chat that match the query, in the chats' order then the
    // messages' order: only messages with a server sequence, never a service message.
    // Chats held from an earlier call and not given now are dropped.
    std::vector<Found> find(const std::vector<const Thread *> &chats, const TextQuery &query);
    // Whether the chat's texts are ready for its messages as they are now.
    bool isReady(const Thread *thread) const;
    // Makes one chat ready (before a search, a little at a time).
    void prepare(const Thread *thread) { chatOf(thread); }
    void clear() { m_chats.clear(); }
    // How many times a chat was read since the index was made: for tests and benches.
    int64_t reads() const { return m_reads; }

private:
    struct Chat {
        QList<TextMessage> read; // the list the texts come from (kept: a change detaches)
        QString folded;          // the searched texts folded, each followed by U+0000
        std::vector<qsizetype> starts;   // where each entry's text starts in folded
        std::vector<qsizetype> messages; // each entry's message index
        uint64_t used = 0;               // the last find that asked for it
    };
    Chat &chatOf(const Thread *thread);

    QHash<const Thread *, Chat> m_chats;
    uint64_t m_finds = 0;
    int64_t m_reads = 0;
};

// What tells whether a hit's chat is still there to show it.
struct HitScope {
    QString myID;
    const OrderedMap<QString, ThreadPtr> *threads = nullptr;
    std::function<bool(const QString &groupID)> leftGroup;
    std::function<bool(const QString &userID)> erasedPeer;
    std::function<bool(const QString &userID)> blocked;
};
// The chat of a hit: none for a group left, an erased or blocked peer, a chat not held, a
// message sent no later than the chat's wipe, a channel, or an ID of neither form.
ThreadPtr hitThread(const HitScope &scope, const MessageHit &hit);
// The hits whose chat is there and listed (a chat removed from the list shows none), in
// order.
QList<MessageHit> visibleHits(const HitScope &scope, const QList<MessageHit> &hits);

// The hits shown after a search: the current ones, then the local ones, then the
// server's, one per client message ID (a later one replaces the value of an earlier one),
// newest first.
QList<MessageHit> mergeHits(const QList<MessageHit> &current, const QList<MessageHit> &local,
                            const QList<MessageHit> &server);

// The search text reads as a user ID (the row that looks it up).
bool looksLikeUserID(const QString &text);

} // namespace mv
