#pragma once
// Greetings: a new friendship opens its direct chat with the request's text as a
// greeting line ahead of the became-friends notice. Both lines carry IDs derived from
// the request, so every step can run again without adding anything twice, and the
// greeting stays first also across a wipe. It works over the account's session; the
// screen gives it a narrow port and follows its signal (the threads changed).

#include "core/co_guard.h"
#include "core/text_message.h"
#include "threads/ordered.h"
#include "threads/thread.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace mv {

class AccountSession;
struct FriendRequest;

class Greetings : public QObject {
    Q_OBJECT
public:
    // What the greetings ask of the screen.
    struct Port {
        // A guard that reads false once the screen is gone.
        std::function<CoGuard()> shown;
        // The friendship with the user is whole again: the user leaves the peers whose
        // friendship was broken here.
        std::function<void(const QString &)> mended;
        // A line of the chat is placed among the threads as an incoming one would be.
        std::function<void(const TextMessage &)> stage;
        // The user looks at the thread now.
        std::function<bool(const Thread &)> watching;
        // Announces a line of the thread (text, face, title) as the alert rules allow.
        std::function<void(const ThreadPtr &, const QString &, const QString &, const QString &)> announce;
    };

    Greetings(AccountSession &account, Port port, QObject *parent = nullptr);
    ~Greetings() override;

    // The IDs of the two lines a request makes, and the greeting's text.
    static QString greetId(const FriendRequest &request);
    static QString noticeId(const FriendRequest &request);
    static QString greetText(const FriendRequest &request);
    // Keeps the greetings of a direct thread ahead of its became-friends notices.
    static void pinGreetings(Thread &thread);

    // The request became a friendship (mine was accepted, or I accepted one): the chat
    // opens with the greeting and the notice.
    QCoro::Task<> openFriendship(std::shared_ptr<const FriendRequest> request);
    // The acceptance of my request with this notice was announced.
    bool alerted(const QString &noticeID) const { return m_acceptedAlerts.contains(noticeID); }

Q_SIGNALS:
    // These threads changed.
    void changed(const QStringList &threadKeys);

private:
    QCoro::Task<> sendGreeting(FriendRequest mine, QString face, QString name);
    void publishFriendNotice(const FriendRequest &request, const QString &friendID, const QString &noticeID,
                             const QString &text);
    void plantGreeting(const FriendRequest &toMe, const QString &face, const QString &name);
    void keepGreetingFirst(const FriendRequest &request);
    void showFriendThread(const ThreadPtr &thread, const QString &name, const QString &face);
    void alertAccepted(const ThreadPtr &thread, const QString &noticeID, const QString &face, const QString &name);
    ThreadPtr peerThread(const QString &userID) const;
    const QString &myID() const;
    bool shown() const;

    AccountSession &m_account;
    Port m_port;
    OrderedSet<QString> m_acceptedAlerts;
};

} // namespace mv
