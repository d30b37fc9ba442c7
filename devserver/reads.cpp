// Per-member read times of group messages: /svc/reads/mark records how far a member has
// read (never back, never past the group's newest message), /svc/reads/list tells the
// sender of one message when each member read it.

#include "services_state.h"

#include "args.h"
#include "core.h"
#include "routes.h"

namespace devserver {

namespace {

// Throws unless the group is known, its status is not 2 and the user is a member. The reference
// points into db.groups, so it must not be kept across a change to that table.
const Group &readableGroup(DevServerPrivate &d, const QString &groupID, const QString &userID)
{
    const auto it = d.db.groups.constFind(groupID);
    if (it == d.db.groups.constEnd() || it->status == 2)
        throw ApiError{Err::GroupNotFound, QString()};
    if (!it->members.contains(userID))
        throw ApiError{Err::NotInGroupYet, QStringLiteral("not a member of the group")};
    return *it;
}

} // namespace

void registerReadRoutes(RouteTable &table)
{
    table.add("POST", QStringLiteral("/svc/reads/mark"), Auth::ImToken, [](DevServerPrivate &d, const RouteCall &call) {
        const Args a = call.args();
        const QString groupID = a.text("groupID");
        const qint64 seq = a.integer("seq");
        // Called for its checks alone; they come before reads[] below creates entries, so a
        // refused call leaves none behind.
        readableGroup(d, groupID, call.who.userID);
        const qint64 newest = d.db.conversations.value(QStringLiteral("sg_") + groupID).maxSeq;
        if (seq < 1 || seq > newest)
            argsError(QStringLiteral("seq must be between 1 and the group's newest"));
        QList<ReadMark> &marks = servicesOf(d).reads[groupID][call.who.userID];
        // Only a higher seq is added, which keeps the list rising and keeps the first time for a
        // repeated seq. With marks at 5 and 9, a report of 7 adds nothing and the answer is 9.
        if (marks.isEmpty() || marks.last().seq < seq)
            marks.append(ReadMark{seq, d.nowMs()});
        return d.ok(json::object{{"seq", marks.last().seq}});
    });
    table.add("POST", QStringLiteral("/svc/reads/list"), Auth::ImToken, [](DevServerPrivate &d, const RouteCall &call) {
        const Args a = call.args();
        const QString groupID = a.text("groupID");
        const qint64 seq = a.integer("seq");
        readableGroup(d, groupID, call.who.userID);
        const Conversation c = d.db.conversations.value(QStringLiteral("sg_") + groupID);
        const auto it = c.messages.find(seq);
        if (it == c.messages.end())
            throw ApiError{Err::RecordNotFound, QStringLiteral("no message of this seq")};
        if (it->second.sendID != call.who.userID)
            throw ApiError{Err::NoPermission, QStringLiteral("only the sender sees who read a message")};
        const Group &group = d.db.groups.value(groupID);
        json::object times;
        const auto &byUser = servicesOf(d).reads.value(groupID);
        for (auto u = byUser.constBegin(); u != byUser.constEnd(); ++u) {
            // Members who have left are skipped, though their marks stay in reads.
            if (u.key() == call.who.userID || !group.members.contains(u.key()))
                continue;
            // The list rises in seq, so the first mark at or past the message holds the earliest
            // time it was known to be read. With marks 5 at time 100 and 9 at time 200, message 7
            // gives 200, message 5 gives 100 and message 10 gives no entry.
            for (const ReadMark &m : u.value()) {
                if (m.seq >= seq) {
                    times[json::string_view(u.key().toStdString())] = m.at;
                    break;
                }
            }
        }
        return d.ok(json::object{{"times", std::move(times)}});
    });
}

} // namespace devserver
