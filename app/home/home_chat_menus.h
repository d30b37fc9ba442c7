#pragma once
// ChatMenus: the chat list's and the open chat's menus and what they do: a row's menu
// and swipe actions (pin, mute, hide, delete), the open chat's header menu, a friend
// row's menu, deleting a chat, quitting or dissolving a group, deleting a friend,
// blocking and unblocking, clearing a history, muting a chat. The controller owns it
// and it works through the controller's public operations and its screen record.

#include "threads/thread.h"

#include <QCoroTask>
#include <QRectF>
#include <QString>

#include <memory>

namespace mv {

class HomePageState;
struct Person;

class ChatMenus {
public:
    // Made with the controller, which outlives it.
    explicit ChatMenus(HomePageState &home);

    // ---- Menus (home_menus.cpp) ----
    // The open chat's header menu.
    QCoro::Task<> chatMenu(QRectF anchor);
    // A channel chat's header menu (entries by my role).
    QCoro::Task<> channelMenu(ThreadPtr thread, QRectF anchor);
    // A chat-list row's menu and its swipe actions ("pin", "mute", "hide", "delete").
    QCoro::Task<> threadMenu(ThreadPtr thread, QRectF anchor);
    QCoro::Task<> threadAction(ThreadPtr thread, QString action);
    // The flags kept on this device only: "pin", "mute", "hide".
    QCoro::Task<> toggleLocal(ThreadPtr thread, QString flag);
    QCoro::Task<> friendMenu(std::shared_ptr<const Person> person, QRectF anchor);

    // ---- Deleting, blocking, clearing (home_menus.cpp) ----
    QCoro::Task<> deleteThread(ThreadPtr thread);
    QCoro::Task<> deleteDirectThread(ThreadPtr thread, bool friendOnly = false);
    QCoro::Task<> deleteFriendFromChat(ThreadPtr thread);
    QCoro::Task<> blockFromChat(ThreadPtr thread);
    QCoro::Task<> unblockFromChat(ThreadPtr thread);
    QCoro::Task<> historyChoices(ThreadPtr thread);

    // ---- Muting (home_mute.cpp) ----
    void setThreadMuted(const ThreadPtr &thread, bool muted);

private:
    HomePageState &m_home;
};

} // namespace mv
