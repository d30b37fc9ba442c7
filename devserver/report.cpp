// Reports of group messages (/svc/report): the reporter is a member, and the message is
// named by its group, seq, ID and sender; the service keeps its own copy of the stored
// message, never the text or media of the body.

#include "services_state.h"

#include "args.h"
#include "core.h"
#include "routes.h"

namespace devserver {

void registerReportRoutes(RouteTable &table)
{
    table.add("POST", QStringLiteral("/svc/report"), Auth::ImToken, [](DevServerPrivate &d, const RouteCall &call) {
        const Args a = call.args();
        const QString groupID = a.text("groupID");
        const QString messageID = a.text("messageID");
        const qint64 seq = a.integer("seq");
        const QString sendID = a.text("sendID");
        const QString reason = a.text("reason").trimmed();
        if (reason.isEmpty() || reason.size() > 400)
            argsError(QStringLiteral("reason must hold 1 to 400 characters"));
        const auto group = d.db.groups.constFind(groupID);
        if (group == d.db.groups.constEnd())
            throw ApiError{Err::GroupNotFound, QString()};
        if (!group->members.contains(call.who.userID))
            throw ApiError{Err::NotInGroupYet, QStringLiteral("not a member of the group")};
        const Conversation c = d.db.conversations.value(QStringLiteral("sg_") + groupID);
        const auto it = c.messages.find(seq);
        const ConvUser cu = c.users.value(call.who.userID);
        if (it == c.messages.end() || it->second.clientMsgID != messageID || it->second.sendID != sendID ||
            seq < cu.minSeq || cu.deleted.contains(seq))
            throw ApiError{Err::RecordNotFound, QStringLiteral("no such message in the group")};
        StoredReport r;
        r.reporter = call.who.userID;
        r.groupID = groupID;
        r.seq = seq;
        r.messageID = messageID;
        r.sendID = sendID;
        r.reason = reason;
        r.at = d.nowMs();
        r.copy = it->second.toJson();
        servicesOf(d).reports.append(r);
        return d.ok();
    });
}

} // namespace devserver
