#pragma once
// RailHost: what the navigation rail and its quick actions read of the signed-in home
// screen (unread counts, the other accounts, the recent chats) and how they move it
// (back, every chat, a recent chat, moments, another account). It holds no state: the
// controller makes one over itself when asked (rail()).

#include <QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

namespace mv {

class HomePageState;
struct MvRailChat;
struct SavedAccount;

// Another signed-in account and its unread count.
struct RailAccount {
    std::shared_ptr<const SavedAccount> account;
    int64_t unread = 0;
};

class RailHost {
public:
    explicit RailHost(HomePageState &home) : m_home(home) {}

    void back();
    int64_t momentsUnread() const;
    // The unread messages of the chats but the one open.
    int64_t chatsUnread() const;
    // The other saved accounts with their background counts.
    QList<RailAccount> accounts() const;
    QCoro::Task<> switchAccount(std::shared_ptr<const SavedAccount> account);
    // The six most recent chats shown in the list.
    QList<std::shared_ptr<const MvRailChat>> recents() const;
    void allChats();
    void openChat(const QString &threadKey);
    void moments();

private:
    HomePageState &m_home;
};

} // namespace mv
