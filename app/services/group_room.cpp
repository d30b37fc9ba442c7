/*
 * Turns a server group object into a GroupRoom, writes its settings back as extras text, and
 * computes and applies edits. groupFrom passes the "ex" text to groupExtra, which replaces
 * unusable values by defaults and sets unknown keys aside; encodeGroupExtra merges those keys back
 * in. An edit runs from two copies of a group through GroupChange::between to appliedTo, which can
 * target a newer copy without undoing fields the edit left alone.
 */
#include "services/group_room.h"

#include "core/json.h"
#include "services/reply_readers.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <numeric>

namespace mv {

namespace {

// Each key that encodeGroupExtra writes must be listed here, or groupExtra would also keep it as
// unknown. The three single-pin keys are read but not written: their pin moves into "pins" at the
// next encoding.
constexpr std::array<std::string_view, 17> kKnownKeys = {
    "color", "privacy", "staff", "invite", "pins", "pinID", "pinText", "pinName", "reactions",
    "autoDelete", "edits", "kick", "mute", "clear", "noticeImages", "seenTop", "seenCap"};

bool isKnownKey(std::string_view key)
{
    return std::find(kKnownKeys.begin(), kKnownKeys.end(), key) != kKnownKeys.end();
}

// An integer, or a text holding one; nullopt otherwise.
std::optional<int64_t> intOf(const json::value &v)
{
    if (v.is_int64())
        return v.get_int64();
    if (v.is_uint64())
        return int64_t(v.get_uint64());
    return parseIntText(jsonText(v));
}

// A number outside the allowed set is replaced, not rounded: for autoDelete, 7 or "7" gives 7, but
// 8 gives the fallback 0.
int64_t oneOf(const json::value &v, std::initializer_list<int64_t> allowed, int64_t fallback)
{
    const std::optional<int64_t> n = intOf(v);
    if (n && std::find(allowed.begin(), allowed.end(), *n) != allowed.end())
        return *n;
    return fallback;
}

QList<GroupPin> pinsFrom(const json::object &o)
{
    QList<GroupPin> pins;
    const json::value &list = jsonAt(o, "pins");
    // An array decides alone, even an empty one, which means no pins; the single-pin keys count
    // only when "pins" is not an array.
    if (list.is_array()) {
        QStringList seen;
        for (const json::value &v : list.get_array()) {
            const json::object *p = v.if_object();
            if (!p)
                continue;
            const QString id = jsonText(*p, "id");
            // The ID identifies a pin in GroupChange, so it must be present and unique; of
            // duplicates the first stays.
            if (id.isEmpty() || seen.contains(id))
                continue;
            seen.append(id);
            pins.append(GroupPin{id, jsonText(*p, "text"), jsonText(*p, "name"), intOf(jsonAt(*p, "seq")).value_or(0)});
        }
        return pinsInChatOrder(pins);
    }
    const QString id = jsonText(o, "pinID");
    // This form carries no seq, so 0 marks it as unknown and pinsInChatOrder can take it from the
    // message.
    if (!id.isEmpty())
        pins.append(GroupPin{id, jsonText(o, "pinText"), jsonText(o, "pinName"), 0});
    return pins;
}

} // namespace

json::object GroupPin::toJson() const
{
    json::object o;
    o["id"] = jstr(id);
    o["text"] = jstr(text);
    o["name"] = jstr(name);
    o["seq"] = seq;
    return o;
}

QList<GroupPin> pinsInChatOrder(const QList<GroupPin> &pins, const QList<TextMessage> &messages)
{
    if (pins.size() < 2)
        return pins;
    QHash<QString, std::pair<int64_t, int64_t>> noted; // id -> (seq, sendTime)
    for (const TextMessage &m : messages) {
        // The first message with an ID wins, and messages without an ID are left out so that they
        // cannot match a pin.
        if (!m.clientMsgID().isEmpty() && !noted.contains(m.clientMsgID()))
            noted.insert(m.clientMsgID(), {m.seq(), m.sendTime()});
    }
    // In both fields 0 stands for unknown; negative input is raised to 0 to mean the same.
    struct Key {
        int64_t seq;
        int64_t time;
    };
    QList<Key> keys;
    for (const GroupPin &p : pins) {
        const auto it = noted.constFind(p.id);
        // A pin's own seq of 1 or more takes precedence; the message's is only the substitute.
        const int64_t seq = p.seq >= 1 ? p.seq : (it != noted.constEnd() ? it->first : 0);
        keys.append(Key{std::max<int64_t>(seq, 0), it != noted.constEnd() ? std::max<int64_t>(it->second, 0) : 0});
    }
    // Zero goes last; two non-zero values by value.
    const auto zeroLast = [](int64_t a, int64_t b) { return a == 0 ? false : b == 0 ? true : a < b; };
    // Indexes are sorted instead of pins, because keys is looked up by original position and would
    // no longer match once pins moved.
    QList<qsizetype> order(pins.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
        const Key &a = keys[x];
        const Key &b = keys[y];
        if (a.seq > 0 && b.seq > 0 && a.seq != b.seq)
            return a.seq < b.seq;
        if (a.time > 0 && b.time > 0 && a.time != b.time)
            return a.time < b.time;
        if (a.seq != b.seq)
            return zeroLast(a.seq, b.seq);
        if (a.time != b.time)
            return zeroLast(a.time, b.time);
        return false;
    });
    QList<GroupPin> out;
    for (qsizetype i : order)
        out.append(pins[i]);
    return out;
}

json::object NoticeImage::toJson() const
{
    json::object o;
    o["url"] = jstr(url);
    o["w"] = w;
    o["h"] = h;
    return o;
}

QList<NoticeImage> NoticeImage::listFrom(const json::value &value)
{
    QList<NoticeImage> out;
    if (!value.is_array())
        return out;
    for (const json::value &v : value.get_array()) {
        const json::object *o = v.if_object();
        if (!o)
            continue;
        const QString url = jsonText(*o, "url");
        if (!url.startsWith(QLatin1String("http")))
            continue;
        out.append(NoticeImage{url, intOf(jsonAt(*o, "w")).value_or(0), intOf(jsonAt(*o, "h")).value_or(0)});
        // The count covers accepted pictures only, so skipped entries do not use up one of the
        // nine places.
        if (out.size() == 9)
            break;
    }
    return out;
}

GroupExtras groupExtra(const QString &ex)
{
    GroupExtras e;
    const QString t = ex.trimmed();
    if (!t.startsWith(QLatin1Char('{')))
        return e;
    const std::optional<json::value> parsed = parseJson(t);
    if (!parsed || !parsed->is_object())
        return e;
    const json::object o = jsonMap(*parsed);
    e.colorIndex = intOf(jsonAt(o, "color")).value_or(-1);
    const QString privacy = jsonText(o, "privacy");
    const QString staff = jsonText(o, "staff");
    // Two stored keys fold into one memberPrivacy value: "hidden" with staff "id" gives "staffId",
    // with "name" gives "staff". Under "hideId" only staff "id" matters. Any other privacy text
    // leaves the default "open".
    if (privacy == QLatin1String("hidden"))
        e.memberPrivacy = staff == QLatin1String("id") ? QStringLiteral("staffId")
                          : staff == QLatin1String("name") ? QStringLiteral("staff")
                                                           : QStringLiteral("hidden");
    else if (privacy == QLatin1String("hideId"))
        e.memberPrivacy = staff == QLatin1String("id") ? QStringLiteral("hideIdStaff") : QStringLiteral("hideId");
    const QString invite = jsonText(o, "invite");
    if (invite == QLatin1String("owner") || invite == QLatin1String("all"))
        e.invitePolicy = invite;
    e.pins = pinsFrom(o);
    // Only an explicit false switches reactions off; a missing key or a value of another type
    // leaves them on. Edits follow the same rule.
    e.allowReactions = !(jsonAt(o, "reactions").is_bool() && !jsonAt(o, "reactions").get_bool());
    e.autoDeleteDays = oneOf(jsonAt(o, "autoDelete"), {1, 7, 15, 30}, 0);
    e.allowEdits = !(jsonAt(o, "edits").is_bool() && !jsonAt(o, "edits").get_bool());
    // Just the non-default choice is tested for kick, mute and clear, so unknown text keeps the
    // default policy.
    if (jsonText(o, "kick") == QLatin1String("admin"))
        e.kickPolicy = QStringLiteral("admin");
    if (jsonText(o, "mute") == QLatin1String("owner"))
        e.mutePolicy = QStringLiteral("owner");
    if (jsonText(o, "clear") == QLatin1String("admin"))
        e.clearPolicy = QStringLiteral("admin");
    e.noticeImages = NoticeImage::listFrom(jsonAt(o, "noticeImages"));
    // 0 is an allowed value here, so a stored 0 is kept, while a missing or unlisted value becomes
    // 10.
    e.seenTop = oneOf(jsonAt(o, "seenTop"), {0, 10, 30, 50}, 10);
    e.seenCap = oneOf(jsonAt(o, "seenCap"), {0, 10, 50, 100, -1}, 100);
    for (const auto &entry : o) {
        if (!isKnownKey(entry.key()))
            e.extra.edit()[entry.key()] = entry.value();
    }
    return e;
}

QString encodeGroupExtra(const GroupRoom &g)
{
    const GroupExtras &e = g.settings;
    json::object o = e.extra.get();
    // Some known keys, such as "staff" and "noticeImages", are written only in certain cases.
    // Without this step a stale copy in extra would come through when they are left out.
    for (std::string_view key : kKnownKeys)
        o.erase(key);
    o["color"] = e.colorIndex;
    const QString &p = e.memberPrivacy;
    // Reverses the folding in groupExtra: "staffId" becomes privacy "hidden" plus staff "id", and
    // "hideIdStaff" becomes "hideId" plus staff "id". The other values need no "staff" key. Change
    // both functions together, or settings will not survive a round trip.
    o["privacy"] = jstr(p == QLatin1String("staff") || p == QLatin1String("staffId") ? QStringLiteral("hidden")
                        : p == QLatin1String("hideIdStaff")                           ? QStringLiteral("hideId")
                                                                                      : p);
    if (p == QLatin1String("staffId") || p == QLatin1String("hideIdStaff"))
        o["staff"] = "id";
    else if (p == QLatin1String("staff"))
        o["staff"] = "name";
    o["invite"] = jstr(e.invitePolicy);
    json::array pins;
    for (const GroupPin &pin : e.pins)
        pins.push_back(pin.toJson());
    o["pins"] = std::move(pins);
    o["reactions"] = e.allowReactions;
    o["autoDelete"] = e.autoDeleteDays;
    o["edits"] = e.allowEdits;
    o["kick"] = jstr(e.kickPolicy);
    o["mute"] = jstr(e.mutePolicy);
    o["clear"] = jstr(e.clearPolicy);
    o["seenTop"] = e.seenTop;
    o["seenCap"] = e.seenCap;
    // Leaving the key out reads back as an empty list, so removing the last picture needs no
    // marker.
    if (!e.noticeImages.isEmpty()) {
        json::array images;
        for (const NoticeImage &i : e.noticeImages)
            images.push_back(i.toJson());
        o["noticeImages"] = std::move(images);
    }
    return toJsonText(o);
}

GroupRoom groupFrom(const json::object &o)
{
    GroupRoom g;
    g.groupID = jsonText(o, "groupID");
    g.name = jsonText(o, "groupName");
    g.ownerUserID = jsonText(o, "ownerUserID");
    g.notificationBy = jsonText(o, "notificationUserID");
    g.faceURL = jsonText(o, "faceURL");
    g.introduction = jsonText(o, "introduction").trimmed();
    g.notification = jsonText(o, "notification").trimmed();
    g.memberCount = asInt(jsonAt(o, "memberCount"));
    g.status = asInt(jsonAt(o, "status"));
    const int64_t at = asInt(jsonAt(o, "notificationUpdateTime"));
    // Values from 1 to 99'999'999'999 count as seconds, so 1'700'000'000 becomes
    // 1'700'000'000'000. Larger values are already ms, and 0 or less stays as it is.
    g.notificationAt = at >= 1 && at <= 99'999'999'999 ? at * 1000 : at;
    g.settings = groupExtra(jsonText(o, "ex"));
    return g;
}

QString GroupRoom::title() const
{
    const QString t = name.trimmed();
    return t.isEmpty() ? groupID : t;
}

bool GroupRoom::hidesOtherMembers() const
{
    // "hideId" and "hideIdStaff" are not included: they limit what showsIdOf reveals, not which
    // members are visible.
    const QString &p = settings.memberPrivacy;
    return p == QLatin1String("hidden") || p == QLatin1String("staff") || p == QLatin1String("staffId");
}

bool GroupRoom::showsStaffOnly() const
{
    const QString &p = settings.memberPrivacy;
    return p == QLatin1String("staff") || p == QLatin1String("staffId");
}

bool GroupRoom::membersCanAddFriend() const { return settings.memberPrivacy == QLatin1String("open"); }

bool GroupRoom::showsReaders() const
{
    // A cap of 0 means no limit and -1 means never. With a cap of 100, a group of 100 still shows
    // readers and one of 101 does not.
    return settings.seenCap == 0 || (settings.seenCap > 0 && settings.seenCap >= memberCount);
}

bool GroupRoom::showsIdOf(const QString &memberUserID, bool memberIsStaff) const
{
    const QString &p = settings.memberPrivacy;
    if (p == QLatin1String("open"))
        return true;
    // The owner is matched by ID, so the result holds even if the caller passes false for
    // memberIsStaff. Plain "staff" falls through to false, as it grants no IDs.
    if (p == QLatin1String("staffId") || p == QLatin1String("hideIdStaff"))
        return memberIsStaff || memberUserID == ownerUserID;
    return false;
}

// The text is trimmed again because appliedTo can store a notification that groupFrom never
// trimmed. Pictures alone also make a notice.
bool GroupRoom::hasNotice() const { return !notification.trimmed().isEmpty() || !settings.noticeImages.isEmpty(); }

// Only fields that GroupChange has are compared; a different name or introduction leaves the
// change empty.
GroupChange GroupChange::between(const GroupRoom &base, const GroupRoom &edited)
{
    GroupChange c;
    const GroupExtras &a = base.settings;
    const GroupExtras &b = edited.settings;
    const auto set = [](auto &field, const auto &from, const auto &to) {
        if (from != to)
            field = to;
    };
    set(c.faceURL, base.faceURL, edited.faceURL);
    set(c.colorIndex, a.colorIndex, b.colorIndex);
    set(c.memberPrivacy, a.memberPrivacy, b.memberPrivacy);
    set(c.invitePolicy, a.invitePolicy, b.invitePolicy);
    set(c.allowReactions, a.allowReactions, b.allowReactions);
    set(c.autoDeleteDays, a.autoDeleteDays, b.autoDeleteDays);
    set(c.allowEdits, a.allowEdits, b.allowEdits);
    set(c.kickPolicy, a.kickPolicy, b.kickPolicy);
    set(c.mutePolicy, a.mutePolicy, b.mutePolicy);
    set(c.clearPolicy, a.clearPolicy, b.clearPolicy);
    set(c.seenTop, a.seenTop, b.seenTop);
    set(c.seenCap, a.seenCap, b.seenCap);
    set(c.notification, base.notification, edited.notification);
    set(c.noticeImages, a.noticeImages, b.noticeImages);
    // Pins are compared by ID alone, so a pin whose text or seq differs counts as neither added
    // nor removed.
    for (const GroupPin &p : b.pins) {
        if (std::none_of(a.pins.begin(), a.pins.end(), [&](const GroupPin &q) { return q.id == p.id; }))
            c.pinsAdded.append(p);
    }
    for (const GroupPin &p : a.pins) {
        if (std::none_of(b.pins.begin(), b.pins.end(), [&](const GroupPin &q) { return q.id == p.id; }))
            c.pinsRemoved.append(p.id);
    }
    return c;
}

// A new optional field must be added here as well as in between and appliedTo; missing here, an
// edit of that field alone would look like no change.
bool GroupChange::empty() const
{
    return !faceURL && !colorIndex && !memberPrivacy && !invitePolicy && !allowReactions && !autoDeleteDays
           && !allowEdits && !kickPolicy && !mutePolicy && !clearPolicy && !seenTop && !seenCap && !notification
           && !noticeImages && pinsAdded.isEmpty() && pinsRemoved.isEmpty();
}

GroupRoom GroupChange::appliedTo(const GroupRoom &group) const
{
    GroupRoom g = group;
    GroupExtras &e = g.settings;
    // Only an unset optional is skipped. One holding an empty text or list is applied and clears
    // the field.
    const auto take = [](auto &field, const auto &value) {
        if (value)
            field = *value;
    };
    take(g.faceURL, faceURL);
    take(e.colorIndex, colorIndex);
    take(e.memberPrivacy, memberPrivacy);
    take(e.invitePolicy, invitePolicy);
    take(e.allowReactions, allowReactions);
    take(e.autoDeleteDays, autoDeleteDays);
    take(e.allowEdits, allowEdits);
    take(e.kickPolicy, kickPolicy);
    take(e.mutePolicy, mutePolicy);
    take(e.clearPolicy, clearPolicy);
    take(e.seenTop, seenTop);
    take(e.seenCap, seenCap);
    take(g.notification, notification);
    take(e.noticeImages, noticeImages);
    // Removal runs before adding, so an ID in both lists ends up present, with the added pin's
    // data.
    for (const QString &id : pinsRemoved)
        e.pins.removeIf([&](const GroupPin &p) { return p.id == id; });
    // The target may already hold the pin, for instance when it was read after someone else pinned
    // the same message; the existing one is kept.
    for (const GroupPin &p : pinsAdded) {
        if (std::none_of(e.pins.begin(), e.pins.end(), [&](const GroupPin &q) { return q.id == p.id; }))
            e.pins.append(p);
    }
    // Appending ignores position, so the order is restored here: adding seq 7 to pins 5 and 9
    // gives 5, 7, 9.
    e.pins = pinsInChatOrder(e.pins);
    return g;
}

} // namespace mv
