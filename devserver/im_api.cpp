// The IM server's HTTP API (/api): users, friends and groups read by the client (the
// message endpoints are routes of msg_routes.cpp). The acting user is always the token's.

#include "args.h"
#include "core.h"


namespace devserver {

namespace {

constexpr qsizetype kMaxIDs = 1000;

struct Page {
    qint64 number = 1;
    qint64 size = 0;
};

Page pageOf(const Args &a)
{
    const Args p(a.object("pagination"));
    Page page{p.integer("pageNumber"), p.integer("showNumber")};
    if (page.number < 1 || page.size < 1 || page.size > 1000)
        argsError(QStringLiteral("pagination is out of range"));
    return page;
}

template<typename T>
QList<T> pageSlice(const QList<T> &all, const Page &page)
{
    const qint64 from = (page.number - 1) * page.size;
    if (from >= all.size())
        return {};
    return all.mid(qsizetype(from), qsizetype(page.size));
}

} // namespace

HttpResponse DevServerPrivate::imApi(const HttpRequest &request, const QString &path)
{
    if (request.method != "POST")
        return HttpResponse{404, "text/plain", "404 page not found"};
    static const QStringList known = {
        QStringLiteral("/user/get_users_info"),
        QStringLiteral("/user/update_user_info"),
        QStringLiteral("/friend/get_friend_list"),
        QStringLiteral("/group/get_joined_group_list"),
        QStringLiteral("/group/get_groups_info"),
        QStringLiteral("/group/get_group_member_list"),
    };
    if (!known.contains(path))
        return HttpResponse{404, "text/plain", "404 page not found"};
    try {
        requireOperationID(request);
        const Identity who = requireToken(request);
        const json::object body = Args::objectOf(request.body);
        const Args a(body);
        const QString me = who.userID;

        // ------------------------------------------------------------ users
        if (path == QLatin1String("/user/get_users_info")) {
            const QStringList ids = a.texts("userIDs", true);
            if (ids.size() > kMaxIDs)
                argsError(QStringLiteral("too many userIDs"));
            json::array list;
            QSet<QString> seen;
            for (const QString &id : ids) {
                if (seen.contains(id))
                    continue;
                seen.insert(id);
                const auto it = db.users.constFind(id);
                if (it != db.users.constEnd())
                    list.push_back(userJson(*it));
            }
            return ok(json::object{{"usersInfo", std::move(list)}});
        }
        if (path == QLatin1String("/user/update_user_info")) {
            const Args info(a.object("userInfo"));
            requireSelf(who, info.text("userID"));
            User &user = db.users[me];
            const QString nickname = info.optText("nickname");
            const QString faceURL = info.optText("faceURL");
            const QString ex = info.optText("ex");
            if (nickname.size() > 64)
                argsError(QStringLiteral("nickname is too long"));
            if (faceURL.size() > 1024 || ex.size() > 65536)
                argsError(QStringLiteral("faceURL or ex is too long"));
            // Empty values leave the stored value as it is, as the IM server does.
            if (!nickname.isEmpty())
                user.nickname = nickname;
            if (!faceURL.isEmpty())
                user.faceURL = faceURL;
            if (!ex.isEmpty())
                user.ex = ex;
            db.saveUser(user);
            const json::object detail{{"userID", jstr(me)}};
            notify(QStringLiteral("n_") + me + QLatin1Char('_') + me, content::UserInfoUpdated, me, me, QString(),
                   detail, {me});
            const auto friendIDs = db.friends.value(me).keys();
            for (const QString &f : friendIDs) {
                const QString conv = QStringLiteral("n_") + singleConversation(me, f).mid(3);
                notify(conv, content::UserInfoUpdated, me, f, QString(), detail, {f});
            }
            return ok();
        }

        // ------------------------------------------------------------ friends
        if (path == QLatin1String("/friend/get_friend_list")) {
            requireSelf(who, a.text("userID"));
            const Page page = pageOf(a);
            QList<QPair<QString, Friend>> all;
            const auto mine = db.friends.value(me);
            for (auto it = mine.begin(); it != mine.end(); ++it)
                all.append({it.key(), it.value()});
            std::sort(all.begin(), all.end(), [](const auto &x, const auto &y) {
                return x.second.createTime != y.second.createTime ? x.second.createTime > y.second.createTime
                                                                   : x.first < y.first;
            });
            json::array list;
            for (const auto &[friendID, record] : pageSlice(all, page)) {
                json::object entry;
                entry["ownerUserID"] = jstr(me);
                entry["remark"] = jstr(record.remark);
                entry["createTime"] = record.createTime;
                entry["friendUser"] = userJson(db.users.value(friendID));
                entry["addSource"] = 1;
                entry["operatorUserID"] = jstr(me);
                entry["ex"] = "";
                list.push_back(std::move(entry));
            }
            return ok(json::object{{"total", qint64(all.size())}, {"friendsInfo", std::move(list)}});
        }

        // ------------------------------------------------------------ groups (reads)
        if (path == QLatin1String("/group/get_joined_group_list")) {
            requireSelf(who, a.text("fromUserID"));
            const Page page = pageOf(a);
            QList<QString> ids;
            for (const Group &g : std::as_const(db.groups)) {
                if (g.status == 0 && g.members.contains(me))
                    ids.append(g.groupID);
            }
            std::sort(ids.begin(), ids.end());
            json::array list;
            for (const QString &id : pageSlice(ids, page))
                list.push_back(groupJson(db.groups.value(id)));
            return ok(json::object{{"total", qint64(ids.size())}, {"groups", std::move(list)}});
        }
        if (path == QLatin1String("/group/get_groups_info")) {
            const QStringList ids = a.texts("groupIDs", true);
            if (ids.size() > kMaxIDs)
                argsError(QStringLiteral("too many groupIDs"));
            json::array list;
            for (const QString &id : ids) {
                const auto it = db.groups.constFind(id);
                if (it != db.groups.constEnd())
                    list.push_back(groupJson(*it));
            }
            return ok(json::object{{"groupInfos", std::move(list)}});
        }
        if (path == QLatin1String("/group/get_group_member_list")) {
            const QString groupID = a.text("groupID");
            const Page page = pageOf(a);
            const qint64 filter = a.optInteger("filter");
            const auto it = db.groups.constFind(groupID);
            if (it == db.groups.constEnd())
                throw ApiError{Err::GroupNotFound, QString()};
            if (!it->members.contains(me))
                throw ApiError{Err::NotInGroupYet, QString()};
            QList<Member> members;
            for (const Member &m : it->members) {
                if (filter == 0 || (filter == 1 && m.roleLevel == 100) || (filter == 2 && m.roleLevel == 60)
                    || (filter == 3 && m.roleLevel == 20) || (filter == 4 && m.roleLevel >= 60)
                    || (filter == 5 && m.roleLevel < 100))
                    members.append(m);
            }
            std::sort(members.begin(), members.end(), [](const Member &x, const Member &y) {
                return x.roleLevel != y.roleLevel ? x.roleLevel > y.roleLevel : x.joinTime < y.joinTime;
            });
            json::array list;
            for (const Member &m : pageSlice(members, page)) {
                const User u = db.users.value(m.userID);
                json::object o;
                o["groupID"] = jstr(groupID);
                o["userID"] = jstr(m.userID);
                o["nickname"] = jstr(m.nickname.isEmpty() ? u.nickname : m.nickname);
                o["faceURL"] = jstr(u.faceURL);
                o["roleLevel"] = m.roleLevel;
                o["joinTime"] = m.joinTime;
                o["joinSource"] = 2;
                o["inviterUserID"] = jstr(it->ownerUserID);
                o["operatorUserID"] = jstr(it->ownerUserID);
                o["muteEndTime"] = 0;
                o["ex"] = "";
                list.push_back(std::move(o));
            }
            return ok(json::object{{"total", qint64(members.size())}, {"members", std::move(list)}});
        }

        return HttpResponse{404, "text/plain", "404 page not found"};
    } catch (const ApiError &e) {
        return fail(e);
    }
}

} // namespace devserver
