// Message search (/svc/msg/search): the caller's own messages that match a query, in
// every conversation or in one, newest first, in pages that never end inside a
// millisecond, so that paging by the oldest send time shown loses nothing.

#include "services_state.h"

#include "args.h"
#include "core.h"
#include "routes.h"

#include <QHash>

#include <algorithm>

namespace devserver {

namespace {

constexpr int kPage = 20;

struct Hit {
    QString conversationID;
    const MsgRecord *message = nullptr;
    QString kind;
    QString text;
};

// The searchable text of a message and its kind; nothing for messages that are not
// searched (service messages, signals, revoked ones, media without a name).
// The content of a service message (a text whose content carries a "service" key:
// notice lines, edits, reactions, cards, auto-delete and wipe messages), or none.
std::optional<json::object> serviceContent(const MsgRecord &m)
{
    if (m.contentType != content::Text)
        return std::nullopt;
    const auto parsed = parseJson(m.content);
    if (!parsed || !parsed->is_object() || !parsed->get_object().contains("service"))
        return std::nullopt;
    return parsed->get_object();
}

// The target and new text of an "edit" service message (its text is a JSON object).
std::optional<std::pair<QString, QString>> editOf(const MsgRecord &m)
{
    const auto service = serviceContent(m);
    if (!service || textAt(*service, "service") != QLatin1String("edit"))
        return std::nullopt;
    const auto body = parseJson(textAt(*service, "content").toUtf8());
    if (!body || !body->is_object())
        return std::nullopt;
    const QString target = textAt(body->get_object(), "target");
    if (target.isEmpty())
        return std::nullopt;
    return std::pair{target, textAt(body->get_object(), "text")};
}

std::optional<std::pair<QString, QString>> searchable(const MsgRecord &m)
{
    const auto parsed = parseJson(m.content);
    const json::object content = parsed && parsed->is_object() ? parsed->get_object() : json::object{};
    switch (m.contentType) {
    case content::Text:
        if (serviceContent(m))
            return std::nullopt;
        return std::pair{QStringLiteral("text"), textAt(content, "content")};
    case 106: // text with mentions
    case 114: // quote
        return std::pair{QStringLiteral("text"), textAt(content, "text")};
    case content::Picture:
        return std::pair{QStringLiteral("image"), textAt(content, "text")};
    case content::Video:
        return std::pair{QStringLiteral("video"), textAt(content, "text")};
    case content::File:
        return std::pair{QStringLiteral("file"), textAt(content, "fileName")};
    default:
        return std::nullopt;
    }
}

} // namespace

void registerSearchRoutes(RouteTable &table)
{
    table.add("POST", QStringLiteral("/svc/msg/search"), Auth::ImToken, [](DevServerPrivate &d, const RouteCall &call) {
        const Args a = call.args();
        const QString me = call.who.userID;
        const QString q = a.optText("q").trimmed();
        if (q.isEmpty() || q.size() > 100)
            argsError(QStringLiteral("q must hold 1 to 100 characters"));
        const qint64 before = a.optInteger("before");
        if (before < 0)
            argsError(QStringLiteral("before must not be negative"));
        QStringList conversations;
        if (a.has("conversationID")) {
            const QString id = a.text("conversationID");
            bool notification = false;
            d.participants(id, me, &notification);
            if (!notification)
                conversations << id;
        } else {
            for (const QString &id : d.conversationsOf(me)) {
                if (!id.startsWith(QLatin1String("n_")))
                    conversations << id;
            }
        }
        QList<Hit> hits;
        for (const QString &id : std::as_const(conversations)) {
            const auto found = d.db.conversations.constFind(id);
            if (found == d.db.conversations.constEnd())
                continue;
            const Conversation &c = *found;
            const ConvUser cu = c.users.value(me);
            const qint64 floor = std::max<qint64>(1, cu.minSeq);
            // An edited message reads as its author's latest edit says (the last edit
            // by its sender wins); only that text is searched and returned.
            QHash<std::pair<QString, QString>, QString> edits; // (target, editor) → text
            for (auto it = c.messages.lower_bound(floor); it != c.messages.end(); ++it) {
                if (it->second.status == MsgDeleted)
                    continue;
                if (const auto edit = editOf(it->second))
                    edits.insert({edit->first, it->second.sendID}, edit->second);
            }
            for (auto it = c.messages.lower_bound(floor); it != c.messages.end(); ++it) {
                const MsgRecord &m = it->second;
                if (cu.deleted.contains(m.seq) || m.status == MsgDeleted || (before > 0 && m.sendTime >= before))
                    continue;
                auto s = searchable(m);
                if (!s)
                    continue;
                const auto edit = edits.constFind({m.clientMsgID, m.sendID});
                if (edit != edits.cend() && s->first == QLatin1String("text"))
                    s->second = *edit;
                if (!s->second.contains(q, Qt::CaseInsensitive))
                    continue;
                hits.append(Hit{id, &m, s->first, s->second});
            }
        }
        std::sort(hits.begin(), hits.end(), [](const Hit &x, const Hit &y) {
            if (x.message->sendTime != y.message->sendTime)
                return x.message->sendTime > y.message->sendTime;
            if (x.conversationID != y.conversationID)
                return x.conversationID < y.conversationID;
            return x.message->seq > y.message->seq;
        });
        // A page ends only between two milliseconds: the hits of the last one all come.
        qsizetype end = std::min<qsizetype>(kPage, hits.size());
        while (end > 0 && end < hits.size() && hits[end].message->sendTime == hits[end - 1].message->sendTime)
            ++end;
        json::array list;
        for (qsizetype i = 0; i < end; ++i) {
            const Hit &h = hits[i];
            json::object o;
            o["conversationID"] = jstr(h.conversationID);
            o["clientMsgID"] = jstr(h.message->clientMsgID);
            o["seq"] = h.message->seq;
            o["sendID"] = jstr(h.message->sendID);
            o["sendTime"] = h.message->sendTime;
            o["kind"] = jstr(h.kind);
            o["text"] = jstr(h.text);
            if (!h.message->groupID.isEmpty())
                o["groupID"] = jstr(h.message->groupID);
            list.push_back(std::move(o));
        }
        return d.ok(json::object{{"hits", std::move(list)}, {"more", end < hits.size()}});
    });
}

} // namespace devserver
