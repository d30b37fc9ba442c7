#pragma once
// ThreadSync: keeps one account's chats in step with the server's history, with or
// without a screen: pages fetched around what a chat holds, a group's past filled in,
// the tails of the reloads run one after another, peer wipes cleared and hide notes
// acknowledged on the server, and the requests I made read again. What it changes it
// names through changed(); the screen follows.

#include "core/async.h"
#include "threads/ordered.h"
#include "threads/thread.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace mv {

class AccountSession;

class ThreadSync : public QObject {
    Q_OBJECT
public:
    explicit ThreadSync(AccountSession &session);
    ~ThreadSync() override;

    // ---- Paging through a chat's history ----
    // One page next to what the chat holds (older or newer than it): 1 when messages
    // came, 0 when there is nothing (more) to fetch or a page is on its way, 2 when it
    // failed or came back empty with more before it.
    QCoro::Task<int> loadNeighbor(ThreadPtr thread, int64_t anchorSeq, bool older);
    // A page is on its way.
    bool paging() const { return m_paging; }
    // How far paging reached in a conversation (none: not paged yet).
    std::optional<int64_t> pagedFrom(const QString &conversationID) const;
    std::optional<int64_t> pagedTo(const QString &conversationID) const;
    // Fills a group's past from its lowest sequence down to the first message.
    QCoro::Task<> fillGroupPast(QString groupID);

    // ---- The recent history and the read cursors ----
    // Fetches the recent history and stages it into the chats (revoked and deleted
    // messages go); false when nothing came. A failure is thrown (ChatApiException).
    QCoro::Task<bool> pullRecent();
    // What the server's read cursors changed: the chats whose count fell to none and
    // the chats whose count changed.
    struct CursorsApplied {
        QStringList cleared, changed;
    };
    // Fetches the read cursors of the conversations given (none given: of all) and
    // raises the chats' read positions, except in the chats `keep` names (the one on
    // screen keeps its own reading); none when the fetch failed.
    QCoro::Task<std::optional<CursorsApplied>> applyCursors(std::function<bool(const QString &threadKey)> keep,
                                                            QStringList conversationIDs = {});

    // ---- Auto-delete ----
    // Deletes for me the messages past each chat's period, removes them here and hands
    // their IDs to dropPins (which takes away their pins), one chat after the other.
    QCoro::Task<> applyAutoDelete(std::function<QCoro::Task<>(ThreadPtr, QSet<QString>)> dropPins);

    // ---- The reloads' tails ----
    // Runs the work after the tail before it has ended (its failure is its own).
    QCoro::Task<> runTail(std::function<QCoro::Task<>()> work);
    // A tail runs or waits.
    bool tailRunning() const { return m_tailRun != nullptr; }

    // ---- What the server is told ----
    // Clears the conversations the peers wiped (each once; a failure is not retried).
    QCoro::Task<> flushWipes();
    // Deletes for me what a hide note from someone else was allowed to remove.
    QCoro::Task<> ackHide(TextMessage message);

    // ---- Requests I made ----
    // Reads them again (one read at a time).
    QCoro::Task<> readOutgoing();

Q_SIGNALS:
    // The threads of these keys changed (none named: anything may have).
    void changed(const QStringList &threadKeys);

private:
    QCoro::Task<> runTailJob(std::shared_ptr<std::function<QCoro::Task<>()>> job);
    static QCoro::Task<> tailAfter(std::shared_ptr<SharedResult<void>> previous,
                                   std::shared_ptr<std::function<QCoro::Task<>()>> job);

    AccountSession &m_session;
    bool m_paging = false;
    OrderedMap<QString, int64_t> m_pagedFrom;
    OrderedMap<QString, int64_t> m_pagedTo;
    std::shared_ptr<SharedResult<void>> m_tailRun;
    bool m_readingAsks = false;
};

} // namespace mv
