#include "version_sync.h"

#include "args.h"

namespace devserver {

VersionLog &refreshLog(DevServerPrivate &s, const SyncedList &list, const QString &owner, ListItems *items)
{
    const ListItems current = list.items(s, owner);
    QHash<QString, QByteArray> forms;
    for (const auto &[id, item] : current)
        forms.insert(id, toBytes(item));
    VersionLog &log = (s.*list.logs)[owner];
    log.refresh(forms);
    if (items)
        *items = current;
    return log;
}

json::object incrementalReply(const VersionLog &log, const VersionLog::Delta &delta, const ListItems &items)
{
    const auto forms = [&items](const QStringList &ids) {
        json::array out;
        for (const QString &id : ids) {
            const auto it = items.find(id);
            if (it != items.end())
                out.push_back(it->second);
        }
        return out;
    };
    return json::object{{"version", qint64(log.version())},
                        {"versionID", jstr(log.id())},
                        {"full", delta.full},
                        {"delete", jstrList(delta.deleted)},
                        {"insert", forms(delta.inserted)},
                        {"update", forms(delta.updated)}};
}

RouteHandler incrementalRoute(SyncedList list, bool sortVersion)
{
    return [list = std::move(list), sortVersion](DevServerPrivate &s, const RouteCall &call) {
        const Args a = call.args();
        s.requireSelf(call.who, a.text("userID"));
        ListItems items;
        const VersionLog &log = refreshLog(s, list, call.who.userID, &items);
        json::object reply = incrementalReply(log, log.since(a.optText("versionID"), a.optUnsigned("version")), items);
        if (sortVersion)
            reply["sortVersion"] = 0;
        return s.ok(std::move(reply));
    };
}

RouteHandler fullIDsRoute(SyncedList list, const char *idsKey)
{
    return [list = std::move(list), idsKey](DevServerPrivate &s, const RouteCall &call) {
        const Args a = call.args();
        s.requireSelf(call.who, a.text("userID"));
        ListItems items;
        const VersionLog &log = refreshLog(s, list, call.who.userID, &items);
        QStringList ids;
        for (const auto &entry : items)
            ids.append(entry.first);
        const bool equal = a.optUnsigned("idHash") == idHash(ids);
        return s.ok(json::object{{"version", qint64(log.version())},
                                 {"versionID", jstr(log.id())},
                                 {"equal", equal},
                                 {idsKey, jstrList(equal ? QStringList() : ids)}});
    };
}

} // namespace devserver
