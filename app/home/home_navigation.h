#pragma once
// HomeNavigation: moving about the home screen: Escape with its order of undo steps,
// the edge swipe back, the tab switch, the single pane's push of the next chat, and
// opening what a notification or banner key names (also a chat this account does not
// hold). Opening, closing and leaving a chat are the controller's own state changes;
// this works through the controller's public operations and its screen record.

#include "threads/thread.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace mv {

class HomePageState;

class HomeNavigation {
public:
    // Made with the controller, which outlives it.
    explicit HomeNavigation(HomePageState &home);

    // ---- Escape, swipe and tabs ----
    // Undoes the latest of: the chat's search, the selection, the edit, the reply, the
    // emoji panel, the side page, the settings section, the open chat. False: nothing.
    bool escape();
    // An edge swipe slid the open chat out (single pane): the active thread stays.
    void swipeBack();
    void onTab(int tab);
    // The chat about to open pushes in over the open one (single pane).
    void pushNext(const QString &threadKey);

    // ---- Notification keys ----
    QCoro::Task<> openFromAlert(QString key);
    void openAlertThread(const ThreadPtr &thread);
    QCoro::Task<> openUnknown(QString id, bool isGroup, ThreadPtr thread);
    // The key that came before the stored chats were in, to open once they are (taken once).
    std::optional<QString> takeHeldKey();

private:
    HomePageState &m_home;
    std::optional<QString> m_heldKey;
};

} // namespace mv
