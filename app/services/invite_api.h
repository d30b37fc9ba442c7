#pragma once
// The own invite service: invite tickets (inside private channel and group cards) and a
// group's join link (code, public or not, history for new members).

#include "core/json_fwd.h"
#include "core/session.h"
#include "services/channel_info.h"
#include "services/group_invite.h"

#include <QCoroTask>

#include <optional>

namespace mv {

struct InviteTarget {
    std::optional<ChannelInfo> channel;
    std::optional<GroupInvite> group;
};

struct GroupLinkState {
    QString code;
    bool history = true;
    bool isPublic = false;
    static GroupLinkState fromJson(const json::object &o);
    bool operator==(const GroupLinkState &) const = default;
};

class InviteApi {
public:
    explicit InviteApi(Session session) : m_session(std::move(session)) {}

    // A ticket to channel or group `id` for the chat `to` ("u:" + user ID or "g:" + group ID).
    QCoro::Task<QString> ticket(QString id, QString kind, QString to) const;
    QCoro::Task<InviteTarget> ticketInfo(QString ticket) const;
    QCoro::Task<InviteTarget> ticketAccept(QString ticket) const;
    QCoro::Task<GroupLinkState> groupLink(QString groupID) const;
    QCoro::Task<GroupLinkState> groupReset(QString groupID) const;
    QCoro::Task<GroupLinkState> groupMode(QString groupID, bool isPublic) const;
    QCoro::Task<bool> groupHistory(QString groupID, bool history) const;
    QCoro::Task<GroupInvite> groupPublicInfo(QString code) const;
    QCoro::Task<QString> groupPublicJoin(QString code) const;

private:
    Session m_session;
};

} // namespace mv
