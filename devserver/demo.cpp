// The demo data set of `--demo`, read from demo.json: the accounts, their friendships,
// pending requests, a remark, a blocked user and a DM rule; the demo group with an
// admin, a muted member, a notice, pins and its own policies; a public group with a join
// link and history off; a private group whose invitation waits for a demo account; and a
// little history in each conversation.

#include "core.h"
#include "demo_files.h"
#include "social.h"

#include <QFile>
#include <QRandomGenerator>

#include <cstdio>

namespace devserver {

namespace {

// Gives a reference to the array under the key, or to a shared empty array when the key is absent
// or holds another type, so callers can loop over the result without a check. The reference points
// into the passed object, which must outlive it; the static empty one stays valid for the whole
// run.
const json::array &arrayAt(const json::object &o, const char *key)
{
    static const json::array none;
    const json::value *v = o.if_contains(key);
    return v && v->is_array() ? v->get_array() : none;
}

// The same fallback for objects: an absent section reads as an empty object, which makeGroup takes
// as "no such group".
const json::object &objectAt(const json::object &o, const char *key)
{
    static const json::object none;
    const json::value *v = o.if_contains(key);
    return v && v->is_object() ? v->get_object() : none;
}

// 64 random bits from the system generator in hex without zero padding, so the text has at most 16
// digits and may be shorter.
QString randomID()
{
    return QString::fromLatin1(QByteArray::number(QRandomGenerator::system()->generate64(), 16));
}


} // namespace

// Works in the order of dependence: accounts first, since every later section names people by
// their key in demo.json and finds the user ID through ids; then relations, groups, and messages
// last. An entry that names an unknown key is skipped, or loses just that person in a list, and
// does not stop the load.
void DevServerPrivate::loadDemo()
{
    QFile file(QStringLiteral(":/devserver/demo.json"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const auto parsed = parseJson(file.readAll());
    if (!parsed || !parsed->is_object())
        return;
    const json::object &demo = parsed->get_object();

    QHash<QString, QString> ids; // key -> user ID
    bool created = false;
    for (const json::value &av : arrayAt(demo, "accounts")) {
        if (!av.is_object())
            continue;
        const json::object &acc = av.get_object();
        const QString email = textAt(acc, "email").toLower();
        if (email.isEmpty())
            continue;
        // An account already stored is left as it is, but its key is still entered in ids, so that
        // entries about newly made accounts can refer to it.
        if (const User *existing = userByEmail(email)) {
            ids.insert(textAt(acc, "key"), existing->userID);
            continue;
        }
        QString fixed = textAt(acc, "userID");
        // A wished user ID that is already taken is dropped; createUser then gets an empty ID, the
        // same as its default argument.
        if (db.users.contains(fixed))
            fixed.clear();
        ids.insert(textAt(acc, "key"), createUser(email, textAt(acc, "password"), textAt(acc, "nickname"), fixed));
        created = true;
    }
    // Without this stop each start on a kept data folder would add the groups and the messages
    // once more.
    if (!created)
        return; // the demo set exists already (kept in the data folder)
    // Turns keys into user IDs in the order given. Unknown keys and values that are not strings
    // are left out, so the result can be shorter than the input.
    const auto idsOf = [&ids](const json::array &keys) {
        QStringList out;
        for (const json::value &k : keys) {
            if (k.is_string() && ids.contains(qstr(k.get_string())))
                out.append(ids.value(qstr(k.get_string())));
        }
        return out;
    };
    // A key that is unknown or missing gives an empty ID in its place, which the callers test for.
    const auto pairAt = [&](const json::object &o, const char *a, const char *b) {
        return std::pair{ids.value(textAt(o, a)), ids.value(textAt(o, b))};
    };

    // ---- friends, requests, remarks, blocks, DM rules ----
    for (const json::value &pv : arrayAt(demo, "friends")) {
        // A pair with an unknown name comes back with fewer than two IDs and is passed over.
        const QStringList pair = pv.is_array() ? idsOf(pv.get_array()) : QStringList{};
        if (pair.size() == 2)
            makeFriends(pair[0], pair[1]);
    }
    qint64 at = nowMs() - 3'600'000;
    for (const json::value &rv : arrayAt(demo, "requests")) {
        if (!rv.is_object())
            continue;
        const auto [from, to] = pairAt(rv.get_object(), "from", "to");
        if (from.isEmpty() || to.isEmpty())
            continue;
        FriendApply apply;
        apply.fromUserID = from;
        apply.toUserID = to;
        apply.reqMsg = textAt(rv.get_object(), "text");
        // The step is added before the time is used: the first request is dated 59 minutes ago,
        // the second 58. Skipped entries take no step.
        apply.createTime = at += 60'000;
        db.applies.insert(from + QLatin1Char('|') + to, apply);
        db.saveApply(apply);
    }
    for (const json::value &rv : arrayAt(demo, "remarks")) {
        if (!rv.is_object())
            continue;
        const auto [owner, other] = pairAt(rv.get_object(), "owner", "friend");
        // Looks through value(), which inserts nothing. The operator[] below would otherwise
        // create a friend entry out of a remark alone.
        if (!db.friends.value(owner).contains(other))
            continue;
        db.friends[owner][other].remark = textAt(rv.get_object(), "remark");
        db.saveFriend(owner, other);
    }
    for (const json::value &bv : arrayAt(demo, "blocks")) {
        if (!bv.is_object())
            continue;
        const auto [owner, other] = pairAt(bv.get_object(), "owner", "user");
        if (owner.isEmpty() || other.isEmpty())
            continue;
        db.blacks[owner].insert(other, nowMs());
        db.saveBlack(owner, other);
        // The owner's profile remembers the block, as the client writes it.
        User &u = db.users[owner];
        u.ex = toBytes(json::object{{"blocked", json::array{jstr(other)}}});
        db.saveUser(u);
    }
    for (const QString &id : idsOf(arrayAt(demo, "dmFriendsOnly"))) {
        db.dmAllow.insert(id, QStringLiteral("friends"));
        db.saveDmAllow(id);
    }

    // ---- groups ----
    const auto makeGroup = [&](const char *key) -> QString {
        const json::object &g = objectAt(demo, key);
        if (g.empty())
            return {};
        const QString groupID = addGroup(textAt(g, "name"), idsOf(arrayAt(g, "members")));
        if (groupID.isEmpty())
            return {};
        Group &group = db.groups[groupID];
        group.ex = QString::fromUtf8(toBytes(objectAt(g, "ex")));
        for (const QString &admin : idsOf(arrayAt(g, "admins"))) {
            // The membership test above matters, as operator[] would add a non-member to the
            // group.
            if (group.members.contains(admin))
                group.members[admin].roleLevel = 60;
        }
        for (const json::value &mv : arrayAt(g, "muted")) {
            if (!mv.is_object())
                continue;
            const QString user = ids.value(textAt(mv.get_object(), "user"));
            const json::value *secs = mv.get_object().if_contains("seconds");
            // Mutes run from the moment of loading: 600 seconds ends 600,000 ms from now. A value
            // that is not an integer mutes nobody.
            if (group.members.contains(user) && secs && secs->is_int64())
                group.members[user].muteEndTime = nowMs() + secs->get_int64() * 1000;
        }
        if (const QString notice = textAt(g, "notice"); !notice.isEmpty()) {
            group.notification = notice;
            group.notificationUpdateTime = nowMs();
            group.notificationUserID = group.ownerUserID;
        }
        // The presence of the key, not its value, makes the group public and gives it a link code;
        // the value only sets the history flag. So false means a public group with history off,
        // and a group without the key keeps what addGroup set.
        if (const json::value *h = g.if_contains("history"); h && h->is_bool()) {
            group.history = h->get_bool();
            group.isPublic = true;
            group.linkCode = randomCode(16);
        }
        // Saved once, after all the changes made in memory through the reference.
        db.saveGroup(group);
        return groupID;
    };
    const QString groupID = makeGroup("group");
    const QString publicID = makeGroup("publicGroup");
    const QString privateID = makeGroup("privateGroup");

    // A text message from one demo user, to a peer or into a group, sent at that time.
    const auto storeText = [&](const QString &from, const QString &to, const QString &group, const QString &text,
                               qint64 sentAt) {
        MsgRecord m;
        m.sendID = from;
        m.clientMsgID = randomID();
        m.senderPlatformID = 5;
        m.senderNickname = db.users.value(from).nickname;
        m.msgFrom = 100;
        m.contentType = content::Text;
        m.content = toBytes(json::object{{"content", jstr(text)}});
        m.sendTime = sentAt;
        m.createTime = sentAt;
        if (!group.isEmpty()) {
            m.groupID = group;
            m.sessionType = GroupChat;
            // store() assigns the seq and returns the finished record, which the pins below need.
            // For a group recvID stays empty.
            return store(QStringLiteral("sg_") + group, m);
        }
        m.recvID = to;
        m.sessionType = SingleChat;
        return store(singleConversation(from, to), m);
    };

    // ---- older talk: many messages spread over the past weeks, before the history ----
    for (const json::value &av : arrayAt(demo, "archive")) {
        if (!av.is_object())
            continue;
        const json::object &a = av.get_object();
        const QStringList senders = idsOf(arrayAt(a, "senders"));
        const json::value *countValue = a.if_contains("count");
        const json::value *daysValue = a.if_contains("daysBack");
        const qint64 count = countValue && countValue->is_int64() ? countValue->get_int64() : 0;
        const qint64 days = daysValue && daysValue->is_int64() ? daysValue->get_int64() : 0;
        const json::value *inGroup = a.if_contains("group");
        const bool toGroup = inGroup && inGroup->is_bool() && inGroup->get_bool();
        // A direct chat needs exactly two known senders, while a group takes any number above zero
        // but must have been created.
        if (senders.isEmpty() || count <= 0 || days <= 0 || (toGroup ? groupID.isEmpty() : senders.size() != 2))
            continue;
        const qint64 first = nowMs() - days * 24 * 3600 * 1000;
        // Dividing by count + 1 keeps the last message clear of the present. With 7 days and a
        // count of 6 the step is one day, and the messages fall 7, 6, 5, 4, 3 and 2 days ago.
        const qint64 step = days * 24 * 3600 * 1000 / (count + 1);
        for (qint64 i = 0; i < count; ++i) {
            // The senders take turns; in a direct chat each writes to the other.
            const QString from = senders.at(int(i % senders.size()));
            // With two senders, message 0 goes from the first to the second, message 1 from the
            // second to the first, and so on.
            const QString to = toGroup ? QString() : senders.at(int((i + 1) % 2));
            const QString text = textAt(a, "text").replace(QLatin1String("%1"), QString::number(i + 1));
            storeText(from, to, toGroup ? groupID : QString(), text, first + i * step);
        }
    }

    // ---- history ----
    const auto &list = arrayAt(demo, "history");
    // Times are counted back from now, one minute for each entry: three entries are dated 2, 1 and
    // 0 minutes ago. The step comes before the checks in the loop, so a skipped entry leaves a gap
    // and does not shift the others.
    qint64 sentAt = nowMs() - qint64(list.size()) * 60'000;
    json::array pins;
    for (const json::value &hv : list) {
        sentAt += 60'000;
        if (!hv.is_object())
            continue;
        const json::object &h = hv.get_object();
        const QString from = ids.value(textAt(h, "from"));
        if (from.isEmpty())
            continue;
        const auto isSet = [&h](const char *key) {
            const json::value *v = h.if_contains(key);
            return v && v->is_bool() && v->get_bool();
        };
        const bool inGroup = isSet("group") || isSet("publicGroup");
        // When both flags are set, "group" wins.
        const QString group = isSet("group") ? groupID : isSet("publicGroup") ? publicID : QString();
        const QString to = inGroup ? QString() : ids.value(textAt(h, "to"));
        if (inGroup ? group.isEmpty() : to.isEmpty())
            continue;
        const MsgRecord stored = storeText(from, to, group, textAt(h, "text"), sentAt);
        if (isSet("pin"))
            pins.push_back(json::object{{"id", jstr(stored.clientMsgID)},
                                        {"text", jstr(textAt(h, "text"))},
                                        {"name", jstr(stored.senderNickname)},
                                        {"seq", stored.seq}});
    }
    if (!groupID.isEmpty() && !pins.empty()) {
        Group &group = db.groups[groupID];
        // Reads the group's ex back and replaces only "pins", so the policies makeGroup put there
        // survive. An ex that is not a JSON object is started afresh.
        const auto ex = parseJson(group.ex.toUtf8());
        json::object o = ex && ex->is_object() ? ex->get_object() : json::object{};
        o["pins"] = pins;
        group.ex = QString::fromUtf8(toBytes(o));
        db.saveGroup(group);
    }

    loadFileDemo(*this, ids.value(QStringLiteral("alice")), ids.value(QStringLiteral("bob")));

    // ---- the private group's invitation: an offer and the card in the invitee's chat ----
    const json::object &priv = objectAt(demo, "privateGroup");
    const QString inviter = ids.value(textAt(priv, "inviter"));
    const QString invitee = ids.value(textAt(priv, "invitee"));
    // The offer and its card are made only when the group and both people exist.
    if (!privateID.isEmpty() && !inviter.isEmpty() && !invitee.isEmpty()) {
        const Group &group = db.groups.value(privateID);
        // The LL suffix makes the product 64-bit: 30 days are 2,592,000,000 ms, more than a 32-bit
        // int can hold.
        const GroupOffer offer{privateID, inviter, invitee, nowMs() + 30LL * 24 * 3600 * 1000};
        db.offers.insert(privateID + QLatin1Char('|') + inviter + QLatin1Char('|') + invitee, offer);
        db.saveOffer(offer);
        const json::object card{{"groupID", jstr(privateID)},
                                {"name", jstr(group.groupName)},
                                {"face", jstr(group.faceURL)},
                                {"members", qint64(group.members.size())},
                                {"public", false}};
        MsgRecord m;
        m.sendID = inviter;
        m.recvID = invitee;
        m.clientMsgID = randomID();
        m.senderPlatformID = 5;
        m.senderNickname = db.users.value(inviter).nickname;
        m.msgFrom = 100;
        m.contentType = content::Text;
        // The card is turned into JSON text and stored as a string inside the content object, so a
        // reader parses twice: first the content, then its "content" string. The extra "service"
        // field is why this message is built here and not by storeText.
        m.content = toBytes(json::object{{"content", jstr(QString::fromUtf8(toBytes(card)))}, {"service", "group_invite"}});
        m.sendTime = m.createTime = nowMs();
        m.sessionType = SingleChat;
        store(singleConversation(inviter, invitee), m);
    }
    std::fprintf(stdout, "zindle-devserver: demo accounts created\n");
    // Output to a pipe or file is buffered in blocks, so without the flush a process waiting for
    // this line might not see it until much later.
    std::fflush(stdout);
}

} // namespace devserver
