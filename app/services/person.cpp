/*
 * Turns an IM user entry into a profile and builds the text that stores its extras again. A person
 * starts from the defaults, takes the record's own fields and then reads the extras, which may be
 * a JSON object or an old plain bio. Reading and writing share one list of known keys, which
 * separates the profile's fields from keys that are only carried along. Policies are normalised in
 * both directions.
 */
#include "services/person.h"

#include "core/json.h"
#include "core/lang.h"
#include "services/mv_id.h"
#include "services/reply_readers.h"

#include <algorithm>

namespace mv {

namespace {

// Must name each key that readExtras and extrasText handle themselves. A handled key missing here
// would also be kept in otherExtras and could be written back from there with an outdated value.
constexpr std::string_view kProfileKeys[] = {"bio",     "findable", "addPolicy", "groupInvite", "dropped",
                                           "wiped",   "reads",    "devices",   "blocked",     "lastSeen"};

bool isProfileKey(std::string_view key)
{
    return std::find(std::begin(kProfileKeys), std::end(kProfileKeys), key) != std::end(kProfileKeys);
}

// An array's elements in their text form, trimmed; empty ones and repeats skipped.
QStringList idList(const json::value &value)
{
    QStringList out;
    if (!value.is_array())
        return out;
    for (const json::value &v : value.get_array()) {
        const QString id = jsonText(v).trimmed(); // null reads as empty
        if (!id.isEmpty() && !out.contains(id))
            out.append(id);
    }
    return out;
}

// Sequences are accepted as numbers or as text, so 7 and "7" both give 7. Zero and negative values
// are dropped, which lets readSeqOf use 0 for a group that has no mark.
ReadSeqs readSeqs(const json::value &value)
{
    ReadSeqs out;
    if (!value.is_object())
        return out;
    for (const auto &entry : value.get_object()) {
        const json::value &v = entry.value();
        // The bound in the unsigned branch keeps the cast from turning a huge number into a
        // negative one.
        std::optional<int64_t> n;
        if (v.is_int64())
            n = v.get_int64();
        else if (v.is_uint64() && v.get_uint64() <= uint64_t(std::numeric_limits<int64_t>::max()))
            n = int64_t(v.get_uint64());
        else
            n = parseIntText(textForm(v));
        if (n && *n > 0)
            out.append({qstr(entry.key()), *n});
    }
    return out;
}

json::array idArray(const QStringList &ids)
{
    json::array out;
    for (const QString &id : ids)
        out.push_back(jstr(id));
    return out;
}

} // namespace

int64_t readSeqOf(const ReadSeqs &reads, const QString &groupID)
{
    for (const auto &[id, seq] : reads) {
        if (id == groupID)
            return seq;
    }
    return 0;
}

QString shownNickname(const QString &nickname)
{
    const QString t = nickname.trimmed();
    return t == u"该账号已注销" ? L(QStringLiteral("该账号已注销")) : t;
}

QString normalAddPolicy(const QString &policy)
{
    return policy == QLatin1String("open") || policy == QLatin1String("closed") ? policy : QStringLiteral("verify");
}

QString normalGroupInvite(const QString &invite)
{
    return invite == QLatin1String("ask") || invite == QLatin1String("closed") ? invite : QStringLiteral("open");
}

Person Person::defaults(const QString &userID)
{
    Person p;
    p.userID = userID;
    return p;
}

Person Person::fromUserEntry(const json::object &entry, const QString &ownUserID)
{
    Person p = defaults(jsonText(entry, "userID"));
    p.nickname = jsonText(entry, "nickname");
    p.faceURL = jsonText(entry, "faceURL");
    p.readExtras(jsonText(entry, "ex"));
    // Has to follow readExtras, which fills the list. The devices and their times stay, and so
    // does the lastSeen already raised from them.
    if (p.userID != ownUserID) {
        for (LoginDevice &d : p.devices) {
            d.ip.clear();
            d.country.clear();
        }
    }
    return p;
}

void Person::readExtras(const QString &ex)
{
    // Everything the extras own is reset first, so reading into a person already filled leaves
    // nothing behind when a key is missing. Names, face URL, custom ID and remark are not touched.
    const Person base = defaults(userID);
    bio = base.bio;
    findable = base.findable;
    addPolicy = base.addPolicy;
    groupInvite = base.groupInvite;
    dropped.clear();
    wiped.clear();
    reads.clear();
    devices.clear();
    blocked.clear();
    lastSeen = 0;
    otherExtras = KeptObject();

    const QString text = ex.trimmed();
    std::optional<json::object> object;
    if (text.startsWith(QLatin1Char('{')))
        object = parseJsonObject(text.toUtf8());
    // Also taken by a text that begins with a brace but does not parse: it becomes the bio as it
    // stands.
    if (!object) {
        bio = text;
        return;
    }
    const json::object &o = *object;
    addPolicy = normalAddPolicy(jsonText(o, "addPolicy"));
    groupInvite = normalGroupInvite(jsonText(o, "groupInvite"));
    bio = jsonText(o, "bio").trimmed();
    const json::value &f = jsonAt(o, "findable");
    findable = !(f.is_bool() && !f.get_bool());
    dropped = idList(jsonAt(o, "dropped"));
    wiped = idList(jsonAt(o, "wiped"));
    blocked = idList(jsonAt(o, "blocked"));
    reads = readSeqs(jsonAt(o, "reads"));
    devices = readDevices(jsonAt(o, "devices"));
    lastSeen = asInt(jsonAt(o, "lastSeen"));
    // With a stored 1000 and devices at 900 and 1500 the result is 1500; without devices the
    // stored value stays.
    for (const LoginDevice &d : devices)
        lastSeen = std::max(lastSeen, d.at);
    for (const auto &entry : o) {
        if (!isProfileKey(entry.key()))
            otherExtras.edit().emplace(entry.key(), entry.value());
    }
}

QString Person::extrasText() const
{
    json::object o;
    o["bio"] = jstr(bio.trimmed());
    o["findable"] = findable;
    o["addPolicy"] = jstr(normalAddPolicy(addPolicy));
    o["groupInvite"] = jstr(normalGroupInvite(groupInvite));
    if (!dropped.isEmpty())
        o["dropped"] = idArray(dropped);
    if (!wiped.isEmpty())
        o["wiped"] = idArray(wiped);
    if (!reads.isEmpty()) {
        json::object r;
        for (const auto &[groupID, seq] : reads)
            r[jstr(groupID)] = seq;
        o["reads"] = std::move(r);
    }
    if (!devices.isEmpty())
        o["devices"] = devicesJson(devices);
    if (!blocked.isEmpty())
        o["blocked"] = idArray(blocked);
    if (lastSeen > 0)
        o["lastSeen"] = lastSeen;
    for (const auto &entry : otherExtras.get()) {
        // Known keys are skipped here too, because a list left out above as empty could otherwise
        // return with an old value.
        if (!isProfileKey(entry.key()))
            o.emplace(entry.key(), entry.value());
    }
    return toJsonText(o);
}

QString Person::publicID() const { return mvPublicId(customID, userID); }

// Remark "Bob" and nickname "Bob Lee" give "Bob(Bob Lee)"; equal ones are shown once. Blanks alone
// count as unset.
QString Person::title() const
{
    const QString shown = shownNickname(nickname);
    const QString r = remark.trimmed();
    if (!r.isEmpty() && !shown.isEmpty() && r != shown)
        return r + QLatin1Char('(') + shown + QLatin1Char(')');
    if (!r.isEmpty())
        return r;
    if (!shown.isEmpty())
        return shown;
    return publicID();
}

} // namespace mv
