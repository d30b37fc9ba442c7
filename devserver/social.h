#pragma once
// The social graph of the local service: users' profiles as others see them, friends,
// requests and blacklists, direct-message rules, groups and their members, invitations,
// join links and tickets. Every rule is checked here, never left to a client.

#include "args.h"
#include "core.h"

#include <optional>

namespace devserver {

// The group settings the service enforces, read from the group's "ex" text (an unreadable
// text gives the defaults).
struct GroupRules {
    QString privacy = QStringLiteral("open"); // open, hideId, hideIdStaff, staffId, staff, hidden
    QString invite = QStringLiteral("admin"); // owner, admin, all
    QString kick = QStringLiteral("owner");   // owner, admin
    QString mute = QStringLiteral("admin");   // owner, admin
    QString clear = QStringLiteral("owner");  // owner, admin
    qsizetype pins = 0;

    static GroupRules of(const QString &ex);
    bool operator==(const GroupRules &) const = default;
};

// A page of a listing ("pagination": pageNumber from 1, showNumber 1 to 1,000).
struct Page {
    qint64 number = 1;
    qint64 size = 0;
    static Page of(const Args &a);
    template <typename T> QList<T> slice(const QList<T> &all) const
    {
        const qint64 from = (number - 1) * size;
        if (from >= all.size())
            return {};
        return all.mid(qsizetype(from), qsizetype(size));
    }
};

// Role of a user in a group: 100 owner, 60 admin, 20 member, 0 not a member.
int roleIn(const Group &group, const QString &userID);
// Whether the policy ("owner", "admin", "all") lets a user of that role act.
bool policyAllows(const QString &policy, int role);
// A user's profile as the asker may read it (get_users_info and every list that carries
// another user's profile).
json::object userSeenBy(DevServerPrivate &s, const User &user, const QString &asker);
// The user's profile extras as a JSON object (empty when unreadable).
json::object extrasOf(const User &user);
// "open", "ask" or "closed".
QString groupInviteOf(const User &user);

// The refusal of a chat message sent through the gateway, or none.
std::optional<ApiError> sendRefusal(const DevServerPrivate &server, const MsgRecord &message);

// A random code of letters and digits without look-alikes (join codes, tickets).
QString randomCode(int length);

// An own-service refusal: the service's text as the error message.
struct ServiceRefusal {
    QString text;
};

void registerSocialUserRoutes(RouteTable &table);
void registerSocialFriendRoutes(RouteTable &table);
void registerSocialGroupRoutes(RouteTable &table);

} // namespace devserver
