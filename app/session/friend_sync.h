#pragma once
// FriendSync: keeps the account's friendships on this device true to what both sides
// did. One pass accepts requests by itself under the "open" add policy, opens each of my
// accepted requests once, and restores friendships the server lost (only where the
// service agrees); the break pass erases a friend who dropped the user; greetings of
// erased peers are held until their request is known. It also keeps which friend
// notices were handled and which requests to me were announced. It works over the
// account's session; the screen gives it a narrow port and follows its signal.

#include "core/co_guard.h"
#include "core/text_message.h"
#include "threads/ordered.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace mv {

class AccountSession;
struct FriendRequest;

class FriendSync : public QObject {
    Q_OBJECT
public:
    // What the sync asks of the screen.
    struct Port {
        // A guard that reads false once the screen is gone (unset: this object's life).
        std::function<CoGuard()> shown;
        // The request became a friendship: its chat opens with the greeting.
        std::function<QCoro::Task<>(std::shared_ptr<const FriendRequest>)> openFriendship;
        // A stranger's chat with the user was opened here (a request may still come).
        std::function<bool(const QString &)> opened;
        // The user's request is known: the stranger's chat is welcome.
        std::function<void(const QString &)> welcomeStranger;
        // The chat with this thread key closes if it is on screen.
        std::function<void(const QString &)> closeIfOpen;
        // The social picture is reloaded (after a friendship was made or restored).
        std::function<QCoro::Task<>()> reload;
        // The ID of the became-friends notice the request's friendship makes.
        std::function<QString(const FriendRequest &)> noticeOf;
    };

    FriendSync(AccountSession &account, Port port, QObject *parent = nullptr);
    ~FriendSync() override;

    // ---- Handled friend notices ----
    const OrderedSet<QString> &notices() const { return m_notices; }
    // Reads the handled notices stored for the account.
    void restoreNotices();
    // Stores the handled notices of the account.
    void saveNotices();

    // ---- Requests to me already announced ("from:to") ----
    OrderedSet<QString> &announcedRequests() { return m_announcedRequests; }

    // ---- Passes ----
    // One pass of the friends synchronisation.
    QCoro::Task<> syncOnce();
    // Erases the friends (and direct peers) who dropped me, unless a request is pending.
    QCoro::Task<> applyBreaks();
    // Erases the peer here and on the server: the friendship, the conversation, the chat.
    QCoro::Task<> buryPeer(QString userID);

    // ---- Greetings of erased peers ----
    // A greeting of an erased peer waits for the peer's request.
    void holdHello(const QString &userID, const TextMessage &message);
    // The held greetings whose request is known now go into their chats; those whose
    // request did not come within a minute are dropped.
    void releaseHeldHellos();

Q_SIGNALS:
    // These threads changed (none named: any may have).
    void changed(const QStringList &threadKeys);

private:
    CoGuard shownGuard() const;
    QString myID() const;

    AccountSession &m_account;
    Port m_port;
    OrderedSet<QString> m_notices;
    OrderedSet<QString> m_announcedRequests;
    OrderedMap<QString, QList<TextMessage>> m_heldHellos;
    OrderedMap<QString, int64_t> m_heldHelloAt;
};

} // namespace mv
