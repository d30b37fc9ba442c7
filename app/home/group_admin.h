#pragma once
// The home screen's side of group administration: leaving a group here, sharing a group
// as an invite card, inviting friends by each one's setting, the card for a target chat,
// and the group info page built over the account session with its answers acted on.

#include "home/message_actions.h"
#include "services/cards.h"
#include "services/group_room.h"
#include "threads/thread.h"

#include <QCoroTask>
#include <QStringList>

#include <functional>

class QWidget;

namespace mv {

class HomePageState;

class GroupAdmin {
public:
    struct Port {
        // Lets one chat be picked: title, preview line, note, the chats; none picked: empty.
        // Unset: the forward picker over the home screen.
        std::function<QCoro::Task<QList<ForwardTarget>>(QString, QString, QString, QList<ForwardTarget>)> pickTarget;
    };

    explicit GroupAdmin(HomePageState &home);
    void setPort(Port port) { m_port = std::move(port); }

    // Leaves the group on this device: its chat goes (closed when open), its roster and
    // marks are forgotten, and the server's copy of the conversation is cleared for me.
    QCoro::Task<> leaveGroupLocal(QString groupID);
    // The group's public card, or a private card with a ticket for the target chat
    // ("g:" or "u:" + ID). Service errors reach the caller.
    QCoro::Task<GroupCard> groupCardFor(GroupRoom group, QString targetKey);
    QCoro::Task<> shareGroup(GroupRoom group);
    QCoro::Task<> inviteFriendsToGroup(GroupRoom group, QStringList userIDs);

    // A group notification pushed to this account: a change of the group's members (who
    // is in, their roles, their mutes) reloads a roster held here, and a whole-group mute
    // reloads the group, so the open chat's composer and badges follow at once.
    QCoro::Task<> followNotice(int contentType, QString groupID);

    // The info page of a group chat; `dmOpenFor` tells whether a non-friend member takes
    // my direct messages.
    QWidget *infoPage(const ThreadPtr &thread, std::function<QCoro::Task<std::optional<bool>>(QString)> dmOpenFor);

private:
    QCoro::Task<TextMessage> sendCard(QString toID, bool toGroup, GroupCard card);

    HomePageState &m_home;
    Port m_port;
};

} // namespace mv
