#pragma once
// MessageSearchFlow: the message search of the home screen. Typing in the chat list's
// search field finds the messages held locally at once and then asks the message-search
// service over all chats, merging its pages with the local hits; the result block under
// the chat list reads the four result fields kept here. A tapped hit opens its chat,
// loads the message when the chat lacks it and asks the chat to jump to it. The open
// chat's own search asks the service inside that chat through searchIn and loadHit.
// The controller owns it; it works through the controller's public operations.

#include "core/clock.h"
#include "home/message_search_rules.h"
#include "home/search_block.h"
#include "services/message_search.h"
#include "threads/thread.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace mv {

class HomePageState;

class MessageSearchFlow {
public:
    // Made with the controller, which outlives it.
    explicit MessageSearchFlow(HomePageState &home);

    // ---- What the result block shows ----
    // The hits found, newest first (visibleHits decides which still show).
    const QList<MessageHit> &hits() const { return m_hits; }
    // The query the hits belong to.
    const QString &query() const { return m_query; }
    // A search is running.
    bool busy() const { return m_busy; }
    // The service has further, older hits.
    bool more() const { return m_more; }
    // The message the open chat must jump to; the tick rises with every request.
    const QString &jumpTarget() const;
    int64_t jumpTick() const;

    // ---- Driving the search ----
    // The list's search text changed: the search runs after a pause in typing; an empty
    // text clears the results at once. A call with the same text changes nothing.
    void textChanged();
    // Searches the held messages and then the service (more: the next, older page of
    // the service only). Completes when the answer is merged or dropped.
    QCoro::Task<> findMessages(QString query, bool more = false);
    // The hits of the messages held locally, in list order then message order.
    QList<MessageHit> localHits(const QString &query) const;

    // ---- Which hits show ----
    HitScope scope() const;
    ThreadPtr hitThread(const MessageHit &hit) const;
    QList<MessageHit> visibleHits(const QList<MessageHit> &hits) const;

    // ---- The result block under the chat list ----
    // The block's rows for the list's search text: the user-ID row, the "messages" band
    // with its spinner, one row per hit still shown, the empty line, "load more"; none
    // for an empty text.
    QList<SearchRow> chatSearchBelow() const;
    // Opens the add-friend page with the ID typed, looked up at once.
    std::function<void(const QString &userID)> findUser;

    // ---- Opening a hit ----
    // Opens the hit's chat, loads the message when needed and asks the chat to jump.
    QCoro::Task<> openHit(MessageHit hit);
    // Asks the open chat to jump to the message (it brings a far one into its list).
    void requestJump(const QString &clientMsgID);
    // True when the thread now holds the hit's message (loaded around it when it did
    // not); a failure shows its toast.
    QCoro::Task<bool> loadHit(ThreadPtr thread, MessageHit hit);

    // ---- The open chat's search ----
    // The service's first page of hits inside the thread, in its order (none for
    // channels, the announcements thread or an empty query; none on failure).
    QCoro::Task<QList<MessageHit>> searchIn(ThreadPtr thread, QString query);

private:
    // The chat of each server hit exists (made when missing; a chat removed from the
    // list stays removed).
    void ensureThreads(const QList<MessageHit> &hits);
    void clear();
    // The chats the held pass reads: listed ones, channels and the announcements thread
    // left out.
    std::vector<const Thread *> searchedChats() const;
    // Reads the held messages' texts for the search a little at a time while the user
    // types, so that the search after the pause finds them ready.
    void prepareHeldTexts();

    HomePageState &m_home;
    QList<MessageHit> m_hits;
    QString m_query;
    bool m_busy = false;
    bool m_more = false;
    // The oldest send time of the service's hits for this query: the next page starts
    // below it (0: none yet).
    int64_t m_serverOldest = 0;
    // The latest search started: an older one's answer is dropped.
    int64_t m_serial = 0;
    // The list text the search last saw, and the pause after typing.
    QString m_seenText;
    ClockTimer m_searchTimer;
    // The held messages' folded texts, kept while the search field has text.
    mutable HeldTextIndex m_heldTexts;
    bool m_preparing = false;
};

} // namespace mv
