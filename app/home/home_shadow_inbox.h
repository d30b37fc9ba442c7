#pragma once
// ShadowInbox: the background watch of the saved accounts that are not on screen. Each
// of them is signed in quietly (one sign-in at a time) and runs its own AccountSession
// without a screen: its gateway, and its chats, into which new messages are staged and
// stored. The account rows and the badge count its sessions' unread messages and
// pending friend requests; new messages and friend requests raise desktop alerts. An
// account found deleted, banned or with its password changed is removed from this
// device.
//
// A session ends when its account leaves the watch, except the one a switch brings on
// screen: that one is handed, running, to the account's next home controller. The watch
// itself outlives the home screens: one controller starts it for the account on screen
// and the next one, after a switch, starts it again with the other account on screen;
// accounts watched in both keep their session.

#include "core/async.h"
#include "core/observable.h"
#include "core/saved_accounts.h"
#include "core/session.h"
#include "services/account_guard.h"
#include "services/person.h"
#include "threads/ordered.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace mv {

class AccountSession;
class ImGateway;
class ClockTimer;
struct TextMessage;
struct FriendRequest;

class ShadowInbox : public QObject {
    Q_OBJECT
public:
    // (title, text, icon URL, alert key, face name, reply-as)
    using AlertHook = std::function<void(const QString &, const QString &, const QString &, const QString &,
                                         const QString &, const QString &)>;
    using GoneHook = std::function<void(const SavedAccount &, const AccountStanding &)>;
    // (e-mail) a watched account's ringing call was answered from the program's call
    // window: the screen asks to leave its own call, then answers it and shows its account.
    using AnsweredHook = std::function<void(const QString &)>;

    explicit ShadowInbox(QObject *parent = nullptr);
    ~ShadowInbox() override;

    // The process's watch, made on first use; it hangs its stop into sign-out everywhere.
    static ShadowInbox &shared();

    // Watches every saved account other than the one on screen (active e-mail).
    QCoro::Task<> start(QString activeEmail);
    QCoro::Task<> stop();
    // Stops and ends every session the watch holds, the ones waiting for a screen too
    // (every account of this device signs out).
    QCoro::Task<> stopAll();
    // Stops only when the watch was started for this e-mail (an older controller that
    // goes after a newer one started never stops the newer watch).
    QCoro::Task<> stopFor(QString email);
    // Recounts the watched account with this user ID, or every one (empty) in turn.
    QCoro::Task<> refresh(QString userID = {});
    void wake();
    // Forgets the count of an account (the screen switches to it); its running session
    // waits for the account's screen.
    QCoro::Task<> clear(QString email);
    // The running session of this sign-in, taken out of the watch for its screen; null
    // when none runs for it (the screen then starts its own).
    std::shared_ptr<AccountSession> takeRunning(const Session &session);
    // The account on screen is leaving it for another one (a switch): when its screen
    // goes, its running session is handed to the watch instead of ending.
    void expectFromScreen(const QString &email) { m_fromScreen = email; }
    // Takes the session of the account whose screen goes, when a switch announced it and
    // the watch does not run that account yet; false: the caller ends it.
    bool keepFromScreen(const std::shared_ptr<AccountSession> &running);
    int64_t total() const;
    // E-mail -> count of unread messages and pending friend requests; an account with
    // none has no entry. Each change is a new map.
    Observable<QMap<QString, int64_t>> &unread() { return m_unread; }

    // The hooks of the home controller on screen; clearHooks removes them only while
    // they are still the given owner's (a newer controller may have replaced them).
    void setHooks(QObject *owner, AlertHook onAlert, GoneHook onGone, AnsweredHook onAnswered = {});
    void clearHooks(QObject *owner);
    // Whether the application's app lock has a passcode: alerts then hide what messages
    // say and who may answer them. Handed in by the home controller (none: no passcode).
    void setPasscodeCheck(std::function<bool()> passcodeSet) { m_passcodeSet = std::move(passcodeSet); }
    bool hooksOwnedBy(const QObject *owner) const { return m_hookOwner == owner && owner; }

    // For checks: the e-mails watched now, in the order they were added, and their sessions.
    QStringList watched() const { return m_watches.keys(); }
    std::optional<Session> sessionOf(const QString &email) const;
    ImGateway *gatewayOf(const QString &email) const;
    AccountSession *runningOf(const QString &email) const;
    QString activeEmail() const { return m_activeEmail; }

    // The rules, for tests.
    static bool counts(const TextMessage &message, const QString &ownUserID);
    static QString threadOf(const TextMessage &message, const QString &ownUserID);
    static QString threadOfConversation(const QString &conversationID, const QString &ownUserID);
    // The alert line of a message: one line, at most 80 characters and "…".
    static QString alertLine(const TextMessage &message, const QString &ownUserID);

private:
    struct Watch;
    QCoro::Task<> watch(SavedAccount account, int64_t generation);
    QCoro::Task<Session> signIn(SavedAccount account);
    void onMessage(const QString &email, int64_t generation, const TextMessage &message);
    void onNotice(const QString &email, int64_t generation, qint64 contentType, const QStringList &conversationIDs);
    // The account read on another device: its chats' read positions are fetched and
    // its count follows.
    QCoro::Task<> readElsewhere(QString email, QStringList conversationIDs);
    // Hands a call signal to the account's call, after the ones before it.
    QCoro::Task<> toCall(QString email, int64_t generation, TextMessage message);
    // Until its screen takes it, a session a switch took out of the watch still hands the
    // call signals of its link to its call (the peer's hang-up during the switch is kept).
    void forwardCalls(const std::shared_ptr<AccountSession> &running);
    QCoro::Task<> bump(QString email, TextMessage message);
    QCoro::Task<std::optional<Person>> person(Session session, QString senderID);
    QCoro::Task<> recount(QString email, bool alertAsks = false);
    void alertAsk(const SavedAccount &account, const FriendRequest &request);
    QCoro::Task<> checkGone(SavedAccount account, bool signInFailed = false);
    QCoro::Task<> drop(QString email);
    QCoro::Task<> dropAll(QStringList emails);
    void setCount(const QString &email, int64_t count);
    // The account's count: its session's unread messages and its pending friend requests.
    QCoro::Task<> recountFromSession(QString email);
    void raise(const QString &title, const QString &text, const QString &icon, const QString &key,
               const QString &faceName, const QString &replyAs);

    Observable<QMap<QString, int64_t>> m_unread;
    OrderedMap<QString, std::shared_ptr<Watch>> m_watches;
    QMap<QString, std::optional<Person>> m_people;
    QMap<QString, std::shared_ptr<AccountSession>> m_handed; // e-mail -> running, waiting for its screen or watch
    QString m_fromScreen; // the account a switch takes off the screen
    SerialGate m_signing;
    int64_t m_generation = 0;
    QString m_activeEmail;
    std::unique_ptr<ClockTimer> m_ticker;
    QPointer<QObject> m_hookOwner;
    AlertHook m_onAlert;
    GoneHook m_onGone;
    AnsweredHook m_onAnswered;
    std::function<bool()> m_passcodeSet;
};

} // namespace mv
