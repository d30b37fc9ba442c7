#pragma once
// The local service for the benches of what a user feels: run in a child process of its
// own, so that its work is never counted in the program's time or memory, with a few
// accounts that each hold many chats (a group with one demo peer each, a few messages
// in every one). The bench talks to it over a pipe: a device made known (so that a
// sign-in needs no mailed code), a message written by the peer into a chat (pushed to
// the account's gateway as any message is), and the number of gateway links a user has.
//
// Start it before the QApplication of the bench exists (it forks).

#include <QList>
#include <QString>

#include <sys/types.h>

namespace bench {

struct ServiceAccount {
    QString email;
    QString password;
    QString userID;
};

class LocalService {
public:
    LocalService() = default;
    ~LocalService();
    LocalService(const LocalService &) = delete;
    LocalService &operator=(const LocalService &) = delete;

    // Forks the service with `accounts` accounts of `chats` chats each; false (with a
    // line on stderr) when it did not come up.
    bool start(int accounts, int chats, int messagesPerChat = 3);
    void stop();

    QString baseUrl() const { return m_baseUrl; }
    const QList<ServiceAccount> &accounts() const { return m_accounts; }

    // Sign-ins of this device need no mailed code for the account.
    bool markDeviceKnown(const QString &userID, const QString &deviceID);
    // The account's demo peer writes the text into the group; the service stores it
    // and pushes it to the account's gateway links. Does not wait for an answer.
    void postFromPeer(const QString &userID, const QString &groupID, const QString &clientMsgID,
                      const QString &text);
    // Open gateway links of the user; -1 when the service did not answer.
    int links(const QString &userID);

private:
    bool send(const QByteArray &line);
    QByteArray answer(int timeoutMs);

    pid_t m_child = 0;
    int m_commands = -1; // to the child
    int m_answers = -1;  // from the child
    QString m_baseUrl;
    QList<ServiceAccount> m_accounts;
};

} // namespace bench
