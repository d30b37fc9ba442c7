#pragma once
// StrangerGate: chats with people who are not friends, for one account on screen: the
// friend requests strangers sent, the ones my first messages make, the answers to them
// and whether a stranger takes messages. It works over the account's social book; the
// screen gives it a narrow port (the service client, the refuse question, what follows
// a refusal) and follows its signals (a toast, a change to show, an accepted request).

#include "core/async.h"
#include "core/co_guard.h"
#include "core/error_kind.h"
#include "core/text_message.h"
#include "home/home_social.h"
#include "threads/ordered.h"
#include "threads/thread.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace mv {

class AccountSession;
class SocialApi;
struct FriendRequest;

class StrangerGate : public QObject {
    Q_OBJECT
public:
    template <typename T> using Ref = std::shared_ptr<const T>;

    // What the gate asks of the screen.
    struct Port {
        // The account's service client (null while there is none).
        std::function<SocialApi *()> social;
        // A guard that reads false once the screen is gone.
        std::function<CoGuard()> shown;
        // How to refuse the named user's request; none when cancelled.
        std::function<QCoro::Task<std::optional<RefuseChoice>>(QString)> askRefuse;
        // What follows a refusal of the user (block, quiet): the chat cleared, the block.
        std::function<QCoro::Task<>(QString, bool, bool)> refused;
        // The friendship with the user was broken here (sealed or erased).
        std::function<bool(const QString &)> broken;
        // My own name as a request of mine carries it.
        std::function<QString()> myName;
        // The user's account is gone (deleted).
        std::function<bool(const QString &)> gone;
        // The user's name as the stranger bar shows it.
        std::function<QString(const QString &)> nameOf;
        // A stranger greeted me: the user leaves the peers whose friendship was broken
        // here; true when it was among them.
        std::function<bool(const QString &)> unbreak;
    };

    StrangerGate(AccountSession &account, Port port, QObject *parent = nullptr);
    ~StrangerGate() override;

    // ---- Stranger chats ----
    // A direct chat (not mine, a channel or the announcements) with someone who is not a
    // friend, once the friends are known.
    bool isStrangerChat(const Thread &thread) const;
    // Where the stranger chat stands (none: no stranger chat, or blocked or gone).
    std::optional<StrangerState> strangerState(const Thread &thread) const;
    // The bar above the stranger chat with its accept and refuse actions (none: no bar).
    std::shared_ptr<const StrangerBar> strangerBar(const ThreadPtr &thread);
    // Whether the composer may send in the thread.
    bool strangerMayWrite(const Thread &thread) const;
    // I opened the chat with the stranger; the mark goes when the peer is sealed.
    bool opened(const QString &userID) const { return m_opened.contains(userID); }
    void forgetOpened(const QString &userID) { m_opened.remove(userID); }
    // I opened the chat with the stranger here; with `lead` (I lead a group of theirs) it
    // counts as if I had replied.
    void noteOpened(const QString &userID, bool lead)
    {
        m_opened.insert(userID);
        if (lead)
            m_replied.insert(userID);
    }

    // ---- Requests strangers sent me ----
    // A greeting of the stranger arrived (a friend break with them is cleared).
    void welcomeStranger(const QString &userID) { welcome(userID, m_port.unbreak && m_port.unbreak(userID)); }
    // The stranger greeted me (a request of theirs is on its way or known).
    bool greeted(const QString &userID) const { return m_greetedBy.contains(userID); }
    // The lists were read again: greetings are known from the requests from now on.
    void forgetGreetings() { m_greetedBy.clear(); }
    // The stranger greeted me; a break with them (wasBroken) is cleared on the server
    // once, in the background (an accept waits for it).
    void welcome(const QString &userID, bool wasBroken);
    // The pending request of the user to me, read again from the server when not known.
    QCoro::Task<Ref<FriendRequest>> findAsk(QString userID);
    // Answers the request; false when it failed (shown unless quiet).
    QCoro::Task<bool> respond(Ref<FriendRequest> request, bool accept, bool block = false, bool quiet = false);
    // The bar's actions on the stranger's chat (busy while one runs).
    QCoro::Task<> accept(QString userID);
    QCoro::Task<> refuse(QString userID, QString name);
    bool busy(const QString &userID) const { return m_busy.contains(userID); }

    // ---- Writing to a stranger ----
    // The check before a message to the user goes out: a reply to their request accepts
    // it; a first message becomes a request made from the chat. The refusal that stops
    // the message, or none. One check per user runs at a time; a second caller shares it.
    // `force`: the chat is checked even when it does not look like a stranger's.
    QCoro::Task<std::optional<Refusal>> readyToWrite(QString userID, TextMessage message, bool force = false);
    // The same for a thread: only direct chats with others (not channels) are checked,
    // and only stranger chats unless forced.
    QCoro::Task<std::optional<Refusal>> readyToWrite(ThreadPtr thread, TextMessage message, bool force = false);
    // Whether the stranger takes messages from non-friends (none: not known yet).
    std::optional<bool> dmOpen(const QString &userID) const;
    void noteDmOpen(const QString &userID, bool open);
    // Asks the service once whether the stranger takes messages (fresh: ask again).
    QCoro::Task<> ensureDmOpen(QString userID, bool fresh = false);
    // I started the chat with the stranger.
    bool replied(const QString &userID) const { return m_replied.contains(userID); }

Q_SIGNALS:
    // A text for the screen's toast.
    void toast(const QString &text);
    // What the screen shows of a stranger changed.
    void changed();
    // A request to me was accepted: the friendship opens.
    void accepted(std::shared_ptr<const mv::FriendRequest> request);
    // The service says we are friends already: the lists are read again.
    void friendsAgain();

private:
    // Answers the user's request from the bar (none: accept), busy while it runs; a
    // request that vanished is said so, or its refusal still clears the chat.
    QCoro::Task<> answer(QString userID, std::optional<RefuseChoice> refusal);
    QCoro::Task<std::optional<Refusal>> askOrAnswer(QString userID, TextMessage message, bool force);
    QCoro::Task<> clearBreakFor(QString userID, std::shared_ptr<SharedResult<void>> run);
    // The stranger's chat takes the name of their public profile (looked up once).
    QCoro::Task<> nameFromProfile(QString userID);

    AccountSession &m_account;
    Port m_port;
    OrderedMap<QString, std::shared_ptr<SharedResult<std::optional<Refusal>>>> m_readyChecks;
    OrderedSet<QString> m_busy;
    OrderedSet<QString> m_greetedBy;
    OrderedSet<QString> m_welcomed;
    OrderedSet<QString> m_named; // strangers whose profile was looked up for their chat's title
    OrderedMap<QString, std::shared_ptr<SharedResult<void>>> m_breakClears;
    OrderedSet<QString> m_replied;
    OrderedMap<QString, bool> m_dmOpen;
    OrderedSet<QString> m_dmChecking;
    OrderedSet<QString> m_opened;
};

} // namespace mv
