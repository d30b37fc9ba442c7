// Users as the IM API gives them (/api/user/*), others' profiles filtered for the asker,
// the shared rules of the social graph, and the gateway's refusals of chat messages.

#include "args.h"
#include "services_state.h"
#include "social.h"

#include <QRandomGenerator>

namespace devserver {

namespace {

// Reads a value leniently: a missing key or null gives empty text, a string comes back as it is,
// and other kinds come back as their JSON text, so the number 1 reads as "1". Callers can compare
// the result without checking the type first.
QString looseTextAt(const json::object &o, const char *key)
{
    const json::value *v = o.if_contains(key);
    if (!v || v->is_null())
        return {};
    if (v->is_string())
        return qstr(v->get_string());
    return QString::fromUtf8(toBytes(*v));
}

// Another user's profile as the asker may read it: no device list, no read marks, and the
// lists of removed and blocked users cut to the asker's own ID.
QString exSeenBy(const User &user, const QString &asker)
{
    // Users get their own ex back whole, since their clients need the device list and read marks
    // that are erased below for others.
    if (user.userID == asker)
        return user.ex;
    const auto parsed = parseJson(user.ex.toUtf8());
    if (!parsed || !parsed->is_object())
        return user.ex;
    json::object o = parsed->get_object();
    o.erase("devices");
    o.erase("reads");
    for (const char *key : {"blocked", "dropped", "wiped"}) {
        json::value *list = o.if_contains(key);
        if (!list)
            continue;
        // The asker may still learn that they are on the list, but not who else is: ["a","b"] read
        // by "b" becomes ["b"]. A value that is not an array is replaced by an empty one.
        json::array kept;
        if (list->is_array()) {
            for (const json::value &v : list->get_array()) {
                if (v.is_string() && qstr(v.get_string()) == asker)
                    kept.push_back(v);
            }
        }
        *list = std::move(kept);
    }
    return QString::fromUtf8(toBytes(o));
}

} // namespace

// Filters ex on a copy, so the stored user keeps the full text. The copy must be cut before
// userJson turns it into the reply; profileSeenBy then applies the rest of the asker's view.
json::object userSeenBy(DevServerPrivate &s, const User &user, const QString &asker)
{
    User shown = user;
    shown.ex = exSeenBy(user, asker);
    return profileSeenBy(s, s.userJson(shown), asker);
}

namespace {

// Answers in the order of first appearance. Repeated IDs are given once and unknown ones skipped,
// so the list can be shorter than the request. The limit counts the IDs as sent, repeats included.
HttpResponse usersInfo(DevServerPrivate &s, const RouteCall &call)
{
    const QStringList ids = call.args().texts("userIDs", true);
    if (ids.size() > kMaxIDs)
        argsError(QStringLiteral("too many userIDs"));
    json::array list;
    QSet<QString> seen;
    for (const QString &id : ids) {
        if (seen.contains(id))
            continue;
        seen.insert(id);
        const auto it = s.db.users.constFind(id);
        if (it == s.db.users.constEnd())
            continue;
        list.push_back(userSeenBy(s, *it, call.who.userID));
    }
    return s.ok(json::object{{"usersInfo", std::move(list)}});
}

HttpResponse updateUserInfo(DevServerPrivate &s, const RouteCall &call)
{
    const QString me = call.who.userID;
    const Args info(call.args().object("userInfo"));
    s.requireSelf(call.who, info.text("userID"));
    User &user = s.db.users[me];
    const QString nickname = info.optText("nickname");
    const QString faceURL = info.optText("faceURL");
    const QString ex = info.optText("ex");
    // QString sizes count UTF-16 units, so a character outside the basic plane, such as most
    // emoji, takes two of the 64.
    if (nickname.size() > 64)
        argsError(QStringLiteral("nickname is too long"));
    if (faceURL.size() > 1024 || ex.size() > 65536)
        argsError(QStringLiteral("faceURL or ex is too long"));
    // Empty values leave the stored value as it is, as the IM server does.
    if (!nickname.isEmpty())
        user.nickname = nickname;
    if (!faceURL.isEmpty())
        user.faceURL = faceURL;
    // Kept before the overwrite, because revokeDroppedDevices works from the difference between
    // the old and the new text.
    const QString exBefore = user.ex;
    if (!ex.isEmpty())
        user.ex = ex;
    s.db.saveUser(user);
    // A device taken off the list by another device is signed out at once.
    if (user.ex != exBefore)
        s.revokeDroppedDevices(me, exBefore, user.ex);
    const json::object detail{{"userID", jstr(me)}};
    // The user's own notice goes to a conversation made of their ID twice, so their other devices
    // can pick up the change. It is sent even if every field was empty.
    s.notify(QStringLiteral("n_") + me + QLatin1Char('_') + me, content::UserInfoUpdated, me, me, QString(), detail,
             {me});
    const auto friendIDs = s.db.friends.value(me).keys();
    for (const QString &f : friendIDs) {
        // Swaps the three-character prefix of the single conversation ID for "n_". The number in
        // mid() must follow the length of that prefix.
        const QString conv = QStringLiteral("n_") + DevServerPrivate::singleConversation(me, f).mid(3);
        s.notify(conv, content::UserInfoUpdated, me, f, QString(), detail, {f});
    }
    return s.ok();
}

} // namespace

// The alphabet leaves out I, O, l, 0 and 1, which are easily misread. A length of zero or less
// gives an empty code.
QString randomCode(int length)
{
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    QString out;
    // sizeof counts the closing zero byte, hence the minus one: bounded(57) gives indexes 0 to 56,
    // all of them real characters.
    for (int i = 0; i < length; ++i)
        out.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))]));
    return out;
}

// Page numbers start at 1, and a page holds 1 to 1000 entries.
Page Page::of(const Args &a)
{
    const Args p(a.object("pagination"));
    Page page{p.integer("pageNumber"), p.integer("showNumber")};
    if (page.number < 1 || page.size < 1 || page.size > 1000)
        argsError(QStringLiteral("pagination is out of range"));
    return page;
}

// Starts from the defaults of GroupRules and changes a rule only for a value it recognises. Text
// that is empty or not a JSON object therefore gives the plain defaults.
GroupRules GroupRules::of(const QString &ex)
{
    GroupRules r;
    const auto parsed = parseJson(ex.trimmed().toUtf8());
    if (!parsed || !parsed->is_object())
        return r;
    const json::object &o = parsed->get_object();
    const QString privacy = looseTextAt(o, "privacy");
    const QString staff = looseTextAt(o, "staff");
    // Two settings fold into one word: "hidden" with staff "name" gives "staff", and with staff
    // "id" gives "staffId". Under "hideId" only staff "id" matters; "name" there still gives
    // "hideId".
    if (privacy == QLatin1String("hidden"))
        r.privacy = staff == QLatin1String("id") ? QStringLiteral("staffId")
                    : staff == QLatin1String("name") ? QStringLiteral("staff")
                                                     : QStringLiteral("hidden");
    else if (privacy == QLatin1String("hideId"))
        r.privacy = staff == QLatin1String("id") ? QStringLiteral("hideIdStaff") : QStringLiteral("hideId");
    const QString invite = looseTextAt(o, "invite");
    if (invite == QLatin1String("owner") || invite == QLatin1String("all"))
        r.invite = invite;
    if (looseTextAt(o, "kick") == QLatin1String("admin"))
        r.kick = QStringLiteral("admin");
    if (looseTextAt(o, "mute") == QLatin1String("owner"))
        r.mute = QStringLiteral("owner");
    if (looseTextAt(o, "clear") == QLatin1String("admin"))
        r.clear = QStringLiteral("admin");
    // An array in pins wins over pinID even when it is empty, giving 0. Otherwise a non-empty
    // pinID counts as one pin.
    if (const json::value *pins = o.if_contains("pins"); pins && pins->is_array())
        r.pins = qsizetype(pins->get_array().size());
    else if (!looseTextAt(o, "pinID").isEmpty())
        r.pins = 1;
    return r;
}

// Gives 0 for a non-member. Membership is looked up first, so an owner absent from members also
// gets 0; an owner who is present gets 100 whatever roleLevel is stored.
int roleIn(const Group &group, const QString &userID)
{
    const auto it = group.members.constFind(userID);
    if (it == group.members.constEnd())
        return 0;
    if (group.ownerUserID == userID)
        return 100;
    return it->roleLevel;
}

// Any policy word other than "all" and "admin" leaves the right to the owner alone. With "admin",
// role 60 passes and 59 does not.
bool policyAllows(const QString &policy, int role)
{
    if (role >= 100)
        return true;
    if (policy == QLatin1String("all"))
        return role > 0;
    if (policy == QLatin1String("admin"))
        return role >= 60;
    return false;
}

// Falls back to an empty object, so callers can look up keys without handling bad text.
json::object extrasOf(const User &user)
{
    const auto parsed = parseJson(user.ex.trimmed().toUtf8());
    return parsed && parsed->is_object() ? parsed->get_object() : json::object{};
}

// Anything but "ask" or "closed", a missing setting included, reads as "open".
QString groupInviteOf(const User &user)
{
    const QString v = looseTextAt(extrasOf(user), "groupInvite");
    return v == QLatin1String("ask") || v == QLatin1String("closed") ? v : QStringLiteral("open");
}

// Returns the first refusal that applies. An empty result means only that no rule here objects,
// not that the group exists or the sender belongs to it.
std::optional<ApiError> sendRefusal(const DevServerPrivate &server, const MsgRecord &m)
{
    const qint64 now = server.nowMs();
    if (m.sessionType == SingleChat) {
        if (m.sendID == m.recvID)
            return std::nullopt;
        if (server.db.blacks.value(m.recvID).contains(m.sendID))
            return ApiError{Err::BlockedByPeer, QStringLiteral("the addressee blocked the sender")};
        // A recipient with no stored dmAllow gives empty text here, so the friends rule is not
        // applied.
        if (server.db.dmAllow.value(m.recvID) == QLatin1String("friends") && !server.areFriends(m.recvID, m.sendID))
            return ApiError{Err::NotFriend, QStringLiteral("the addressee takes messages from friends only")};
        return std::nullopt;
    }
    if (m.sessionType != GroupChat)
        return std::nullopt;
    const auto g = server.db.groups.constFind(m.groupID);
    if (g == server.db.groups.constEnd())
        return std::nullopt;
    const int role = roleIn(*g, m.sendID);
    if (role == 0)
        return std::nullopt;
    // A personal mute is over once muteEndTime is equal to or earlier than now. Roles from 60 up
    // pass both this mute and the group-wide one.
    if (role < 60 && g->members.value(m.sendID).muteEndTime > now)
        return ApiError{Err::GroupMemberMuted, QStringLiteral("the member is muted")};
    if (g->status == 3 && role < 60)
        return ApiError{Err::GroupMuted, QStringLiteral("the group is muted")};
    // A "hide" of other members' messages (clearing) only from whom the clear policy lets.
    const auto content = parseJson(m.content);
    if (!content || !content->is_object() || looseTextAt(content->get_object(), "service") != QLatin1String("hide"))
        return std::nullopt;
    if (policyAllows(GroupRules::of(g->ex).clear, role))
        return std::nullopt;
    // The inner content may be a JSON string or a nested object; looseTextAt turns both into text
    // that can be parsed again.
    const auto body = parseJson(looseTextAt(content->get_object(), "content").toUtf8());
    const json::value *seqs = body && body->is_object() ? body->get_object().if_contains("seqs") : nullptr;
    const auto conv = server.db.conversations.constFind(QStringLiteral("sg_") + m.groupID);
    if (!seqs || !seqs->is_array() || conv == server.db.conversations.constEnd())
        return std::nullopt;
    for (const json::value &v : seqs->get_array()) {
        // Accepts 7 and "7" alike; other kinds and unreadable text become 0.
        const qint64 seq = v.is_int64() ? v.get_int64() : v.is_string() ? qstr(v.get_string()).toLongLong() : 0;
        const auto msg = conv->messages.find(seq);
        // One message by someone else refuses the whole request: with seqs [5, 6], where 5 is the
        // sender's own and 6 is not, neither is hidden. A seq not found in the conversation is
        // passed over.
        if (msg != conv->messages.end() && msg->second.sendID != m.sendID)
            return ApiError{Err::NoPermission, QStringLiteral("the clear policy does not allow hiding others' messages")};
    }
    return std::nullopt;
}

void registerSocialUserRoutes(RouteTable &table)
{
    table.add("POST", QStringLiteral("/api/user/get_users_info"), Auth::ImToken, usersInfo);
    table.add("POST", QStringLiteral("/api/user/update_user_info"), Auth::ImToken, updateUserInfo);
}

void registerSocialRoutes(RouteTable &table)
{
    registerSocialUserRoutes(table);
    registerSocialFriendRoutes(table);
    registerSocialGroupRoutes(table);
}

} // namespace devserver
