#pragma once
// The message search's rules, without widgets: whether a held message matches a query,
// the hit of a held message, the marked runs of a hit's line, which chat a hit belongs
// to, the hits still shown and the merge of local and server hits. One matching rule
// (case-insensitive on the text as it stands) serves both the match and the marks, so
// whatever matches is also marked where it stands.

#include "services/message_search.h"
#include "threads/ordered.h"
#include "threads/thread.h"

#include <QList>
#include <QString>
#include <QStringMatcher>

#include <functional>

namespace mv {

// A query made ready for many texts: where it next occurs in a text at or after `from`,
// ignoring letter case; -1 when it does not. Positions are those of the text itself (no
// lower-cased copy), so they hold for marking it.
class TextQuery {
public:
    explicit TextQuery(const QString &query);
    qsizetype find(const QString &text, qsizetype from = 0) const;
    bool isEmpty() const { return m_query.isEmpty(); }
    qsizetype size() const { return m_query.size(); }

private:
    QString m_query;
    QStringMatcher m_matcher;
};
qsizetype findIgnoringCase(const QString &text, const QString &query, qsizetype from = 0);

// Whether a held message matches the query: never for an empty query or a service
// message; the text, or for a media message its text, a space and a file's name.
bool messageSays(const TextMessage &message, const QString &query);
bool messageSays(const TextMessage &message, const TextQuery &query);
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
