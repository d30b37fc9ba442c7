// The demo data set of `--demo`: three accounts that are friends, one group of all three,
// and a little history in each conversation. The accounts are read from demo.json.

#include "core.h"

#include <QFile>
#include <QRandomGenerator>

#include <cstdio>

namespace devserver {

void DevServerPrivate::loadDemo()
{
    QFile file(QStringLiteral(":/devserver/demo.json"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const auto parsed = parseJson(file.readAll());
    if (!parsed || !parsed->is_object())
        return;
    const json::object &demo = parsed->get_object();
    const auto text = [](const json::object &o, const char *key) {
        const json::value *v = o.if_contains(key);
        return v && v->is_string() ? qstr(v->get_string()) : QString();
    };

    QHash<QString, QString> ids; // key -> user ID
    bool created = false;
    if (const json::value *accounts = demo.if_contains("accounts"); accounts && accounts->is_array()) {
        for (const json::value &av : accounts->get_array()) {
            if (!av.is_object())
                continue;
            const json::object &acc = av.get_object();
            const QString email = text(acc, "email").toLower();
            if (email.isEmpty())
                continue;
            if (const User *existing = userByEmail(email)) {
                ids.insert(text(acc, "key"), existing->userID);
                continue;
            }
            QString fixed = text(acc, "userID");
            if (db.users.contains(fixed))
                fixed.clear();
            ids.insert(text(acc, "key"), createUser(email, text(acc, "password"), text(acc, "nickname"), fixed));
            created = true;
        }
    }
    if (!created)
        return; // the demo set exists already (kept in the data folder)

    const QStringList keys = ids.keys();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        for (qsizetype j = i + 1; j < keys.size(); ++j)
            makeFriends(ids.value(keys[i]), ids.value(keys[j]));
    }
    QString groupID;
    if (const json::value *g = demo.if_contains("group"); g && g->is_object()) {
        QStringList members;
        if (const json::value *ms = g->get_object().if_contains("members"); ms && ms->is_array()) {
            for (const json::value &m : ms->get_array()) {
                if (m.is_string() && ids.contains(qstr(m.get_string())))
                    members.append(ids.value(qstr(m.get_string())));
            }
        }
        groupID = addGroup(text(g->get_object(), "name"), members);
    }
    if (const json::value *history = demo.if_contains("history"); history && history->is_array()) {
        const auto &list = history->get_array();
        qint64 at = nowMs() - qint64(list.size()) * 60'000;
        for (const json::value &hv : list) {
            at += 60'000;
            if (!hv.is_object())
                continue;
            const json::object &h = hv.get_object();
            const QString from = ids.value(text(h, "from"));
            if (from.isEmpty())
                continue;
            MsgRecord m;
            m.sendID = from;
            m.clientMsgID = QString::fromLatin1(QByteArray::number(QRandomGenerator::system()->generate64(), 16));
            m.senderPlatformID = 5;
            m.senderNickname = db.users.value(from).nickname;
            m.msgFrom = 100;
            m.contentType = content::Text;
            m.content = toBytes(json::object{{"content", jstr(text(h, "text"))}});
            m.sendTime = at;
            m.createTime = at;
            QString conv;
            if (const json::value *g = h.if_contains("group"); g && g->is_bool() && g->get_bool()) {
                if (groupID.isEmpty())
                    continue;
                m.groupID = groupID;
                m.sessionType = GroupChat;
                conv = QStringLiteral("sg_") + groupID;
            } else {
                m.recvID = ids.value(text(h, "to"));
                if (m.recvID.isEmpty())
                    continue;
                m.sessionType = SingleChat;
                conv = singleConversation(m.sendID, m.recvID);
            }
            store(conv, m);
        }
    }
    std::fprintf(stdout, "zindle-devserver: demo accounts created\n");
    std::fflush(stdout);
}

} // namespace devserver
