// The sticker shelves and the moments, kept in the data folder's database as one JSON
// record per pack, user, post, notice and so on, and read back when the service starts
// (the channels keep theirs the same way, in channels.cpp).
// After a request that may change them, the records are written again; only those that
// differ from the kept ones reach the database.

#include "kept_state.h"

#include "channels.h"
#include "core.h"
#include "moments_state.h"
#include "services_state.h"
#include "sticker_state.h"

namespace devserver {

namespace {

// The kinds under which rows are filed. Loading and keeping share them, so changing one of these
// strings leaves the rows saved under the former one unread.
const QString kStickerPack = QStringLiteral("sticker-pack");
const QString kStickerUser = QStringLiteral("sticker-user");
const QString kStickerMeta = QStringLiteral("sticker");
const QString kMomentPost = QStringLiteral("moment-post");
const QString kMomentNotice = QStringLiteral("moment-notice");
const QString kMomentUser = QStringLiteral("moment-user");
const QString kMomentMeta = QStringLiteral("moment");

// A missing key or a value that is not an array gives an empty list, and entries of another type
// are skipped: ["a", 3, "b"] yields "a" and "b". Older or damaged records thus load as far as they
// can.
QStringList textsAt(const json::object &o, const char *key)
{
    QStringList out;
    if (const json::value *v = o.if_contains(key); v && v->is_array()) {
        for (const json::value &t : v->get_array()) {
            if (t.is_string())
                out.append(qstr(t.get_string()));
        }
    }
    return out;
}

// As lenient as textsAt(): whatever is not an object is left out, and the order of the rest is
// kept.
QList<json::object> objectsAt(const json::object &o, const char *key)
{
    QList<json::object> out;
    if (const json::value *v = o.if_contains(key); v && v->is_array()) {
        for (const json::value &x : v->get_array()) {
            if (x.is_object())
                out.append(x.get_object());
        }
    }
    return out;
}

// The counterpart of objectsAt() for writing; it copies the objects, so the state stays as it was.
json::array objectList(const QList<json::object> &objects)
{
    json::array out;
    for (const json::object &o : objects)
        out.push_back(o);
    return out;
}

// A missing key gives JSON null, the same value that an empty field is written as, so it comes
// back unchanged.
json::value valueAt(const json::object &o, const char *key)
{
    const json::value *v = o.if_contains(key);
    return v ? *v : json::value();
}

// Keys that keep a list's order in the table's sorted keys.
QString orderKey(qsizetype index) { return QStringLiteral("%1").arg(index, 8, 10, QLatin1Char('0')); }

} // namespace

// Accepts only numbers that the parser stored as signed 64-bit integers. A fraction, a value
// written as 5.0, a text or a number beyond that range reads as 0, just like a missing key.
qint64 integerAt(const json::object &o, const char *key)
{
    const json::value *v = o.if_contains(key);
    return v && v->is_int64() ? v->get_int64() : 0;
}

// Only a JSON true counts: 1, "true" and a missing key all read as false.
bool flagAt(const json::object &o, const char *key)
{
    const json::value *v = o.if_contains(key);
    return v && v->is_bool() && v->get_bool();
}

void eachRecord(const DevServerPrivate &d, const QString &kind,
                const std::function<void(const QString &key, const json::object &record)> &fn)
{
    // An unknown kind gives an empty map, so the callback does not run. QMap iterates in ascending
    // key order, and the lists kept under orderKey() rely on that to come back in sequence.
    const QMap<QString, QByteArray> rows = d.db.kept.value(kind);
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
        // A row that does not parse, or is not an object, is passed over, so one bad row does not
        // keep the rest from loading.
        const auto v = parseJson(it.value());
        if (v && v->is_object())
            fn(it.key(), v->get_object());
    }
}

// ---------------------------------------------------------------- stickers

void loadKeptStickers(DevServerPrivate &d, StickerState &s)
{
    // The pack's id comes from the row key and is not repeated in the record; keepStickers() files
    // each pack under p.id to match.
    eachRecord(d, kStickerPack, [&s](const QString &id, const json::object &o) {
        StickerPackRecord p;
        p.id = id;
        p.name = textAt(o, "name");
        p.title = textAt(o, "title");
        // When the value is not an object, the record keeps the titles it was constructed with.
        if (const json::value *t = o.if_contains("titles"); t && t->is_object())
            p.titles = t->get_object();
        p.official = flagAt(o, "official");
        p.source = textAt(o, "source");
        p.tg = textAt(o, "tg");
        p.owner = textAt(o, "owner");
        p.ver = integerAt(o, "ver");
        p.down = flagAt(o, "down");
        p.featured = flagAt(o, "featured");
        p.stickers = objectsAt(o, "stickers");
        s.packs.insert(id, p);
    });
    eachRecord(d, kStickerUser, [&s](const QString &userID, const json::object &o) {
        StickerUserRecord u;
        u.packs = textsAt(o, "packs");
        u.favs = objectsAt(o, "favs");
        u.ver = integerAt(o, "ver");
        s.users.insert(userID, u);
    });
    // A single row holds what belongs to no one pack or user, which is why its key is ignored.
    eachRecord(d, kStickerMeta, [&s](const QString &, const json::object &o) {
        s.made = int(integerAt(o, "made"));
        s.importsMade = int(integerAt(o, "importsMade"));
        s.reports = objectsAt(o, "reports");
        if (const json::value *last = o.if_contains("lastReport"); last && last->is_object()) {
            // An object from user ID to time. An entry that is not an integer is skipped, so that
            // user simply has no last report.
            for (const auto &[user, at] : last->get_object()) {
                if (at.is_int64())
                    s.lastReportMs.insert(qstr(user), at.get_int64());
            }
        }
    });
}

// Writes out the whole sticker state each time, with no record of what changed; the comparison
// with the kept rows is left to the database object.
void keepStickers(DevServerPrivate &d)
{
    // Without a persistent database there is nothing to write to, and the state itself may not
    // have been created yet.
    if (!d.db.persistent() || !d.services || !d.services->stickers)
        return;
    const StickerState &s = *d.services->stickers;
    QMap<QString, QByteArray> packs;
    for (const StickerPackRecord &p : s.packs) {
        // The names here must match those read in loadKeptStickers(). A new field has to be added
        // on both sides, or it falls back to its default at the next start.
        packs.insert(p.id, toBytes(json::object{{"name", jstr(p.name)},
                                                {"title", jstr(p.title)},
                                                {"titles", p.titles},
                                                {"official", p.official},
                                                {"source", jstr(p.source)},
                                                {"tg", jstr(p.tg)},
                                                {"owner", jstr(p.owner)},
                                                {"ver", p.ver},
                                                {"down", p.down},
                                                {"featured", p.featured},
                                                {"stickers", objectList(p.stickers)}}));
    }
    d.db.keepAll(kStickerPack, packs);
    QMap<QString, QByteArray> users;
    for (auto it = s.users.constBegin(); it != s.users.constEnd(); ++it) {
        users.insert(it.key(), toBytes(json::object{{"packs", jstrList(it->packs)},
                                                    {"favs", objectList(it->favs)},
                                                    {"ver", it->ver}}));
    }
    d.db.keepAll(kStickerUser, users);
    // The user ID becomes the object's key as UTF-8, the encoding that qstr() expects on the way
    // back.
    json::object last;
    for (auto it = s.lastReportMs.constBegin(); it != s.lastReportMs.constEnd(); ++it)
        last[it.key().toStdString()] = it.value();
    // The key "state" is fixed, so each save replaces the same row.
    d.db.keep(kStickerMeta, QStringLiteral("state"),
              toBytes(json::object{{"made", s.made},
                                   {"importsMade", s.importsMade},
                                   {"reports", objectList(s.reports)},
                                   {"lastReport", std::move(last)}}));
}

// ---------------------------------------------------------------- moments

void loadKeptMoments(DevServerPrivate &d, MomentsState &m)
{
    // The row key is only a position, so the id is read from the record itself. Posts are appended
    // in key order, which restores the list as it was; the state has to start empty, or the posts
    // would be there twice.
    eachRecord(d, kMomentPost, [&m](const QString &, const json::object &o) {
        MomentRecord p;
        p.id = textAt(o, "id");
        p.author = textAt(o, "author");
        p.clientID = textAt(o, "clientID");
        p.text = textAt(o, "text");
        if (const json::value *images = o.if_contains("images"); images && images->is_array())
            p.images = images->get_array();
        p.video = valueAt(o, "video");
        p.link = valueAt(o, "link");
        p.at = integerAt(o, "at");
        p.visibility = textAt(o, "visibility");
        p.users = textsAt(o, "users");
        p.tags = textsAt(o, "tags");
        p.mentions = textsAt(o, "mentions");
        p.likes = textsAt(o, "likes");
        // Comments live inside their post's record, in order. A field missing from one becomes an
        // empty text or 0, and the comment still loads.
        for (const json::object &c : objectsAt(o, "comments"))
            p.comments.append(MomentCommentRecord{textAt(c, "id"), textAt(c, "userID"), textAt(c, "replyTo"),
                                                  textAt(c, "text"), integerAt(c, "at")});
        // Deleted posts are saved along with the others, so they come back marked as deleted and
        // the later posts keep their positions.
        p.deleted = flagAt(o, "deleted");
        m.posts.append(p);
    });
    eachRecord(d, kMomentNotice, [&m](const QString &, const json::object &o) {
        // The values are assigned by position, so their order must follow the order in which the
        // record's fields are declared. Most are texts, and swapping two of them would still
        // compile.
        m.notices.append(MomentNoticeRecord{textAt(o, "id"), textAt(o, "to"), textAt(o, "kind"), textAt(o, "from"),
                                            textAt(o, "postID"), textAt(o, "commentID"), textAt(o, "text"),
                                            integerAt(o, "at"), flagAt(o, "read")});
    });
    // One row per user feeds three maps: prefs, tags and seenAt. Each is filled only when the row
    // has something for it, so a user without preferences stays absent from prefs and does not get
    // a set of empty ones.
    eachRecord(d, kMomentUser, [&m](const QString &userID, const json::object &o) {
        if (const json::value *pv = o.if_contains("prefs"); pv && pv->is_object()) {
            const json::object &po = pv->get_object();
            MomentPrefsRecord prefs;
            prefs.cover = textAt(po, "cover");
            prefs.range = textAt(po, "range");
            prefs.strangers = flagAt(po, "strangers");
            prefs.block = textsAt(po, "block");
            prefs.mute = textsAt(po, "mute");
            m.prefs.insert(userID, prefs);
        }
        const QList<json::object> tags = objectsAt(o, "tags");
        // The map entry is made inside the loop, so a user with an empty tag list gets none.
        for (const json::object &t : tags)
            m.tags[userID].append(MomentTagRecord{textAt(t, "id"), textAt(t, "name"), textsAt(t, "members")});
        // Tested by presence and not by value, because a time of 0 and no time at all are
        // different states.
        if (o.contains("seenAt"))
            m.seenAt.insert(userID, integerAt(o, "seenAt"));
    });
    eachRecord(d, kMomentMeta, [&m](const QString &, const json::object &o) {
        // Stored as a signed number because integerAt() reads no other kind. The two casts undo
        // each other: even the largest unsigned value, written as -1, comes back as it was.
        m.counter = quint64(integerAt(o, "counter"));
        for (const json::object &r : objectsAt(o, "reports"))
            m.reports.append({textAt(r, "reporter"), textAt(r, "id")});
    });
}

// Does nothing without a persistent database or before the moments state exists. Otherwise it
// rebuilds the rows of all four kinds from memory.
void keepMoments(DevServerPrivate &d)
{
    if (!d.db.persistent() || !d.moments)
        return;
    const MomentsState &m = *d.moments;
    QMap<QString, QByteArray> posts;
    for (qsizetype i = 0; i < m.posts.size(); ++i) {
        const MomentRecord &p = m.posts[i];
        json::array comments;
        for (const MomentCommentRecord &c : p.comments)
            comments.push_back(json::object{{"id", jstr(c.id)},
                                            {"userID", jstr(c.userID)},
                                            {"replyTo", jstr(c.replyTo)},
                                            {"text", jstr(c.text)},
                                            {"at", c.at}});
        // The key is the post's index padded to eight digits, so text order equals list order:
        // "00000002" sorts before "00000010", while plain "10" would come before "2".
        posts.insert(orderKey(i), toBytes(json::object{{"id", jstr(p.id)},
                                                       {"author", jstr(p.author)},
                                                       {"clientID", jstr(p.clientID)},
                                                       {"text", jstr(p.text)},
                                                       {"images", p.images},
                                                       {"video", p.video},
                                                       {"link", p.link},
                                                       {"at", p.at},
                                                       {"visibility", jstr(p.visibility)},
                                                       {"users", jstrList(p.users)},
                                                       {"tags", jstrList(p.tags)},
                                                       {"mentions", jstrList(p.mentions)},
                                                       {"likes", jstrList(p.likes)},
                                                       {"comments", std::move(comments)},
                                                       {"deleted", p.deleted}}));
    }
    d.db.keepAll(kMomentPost, posts);
    QMap<QString, QByteArray> notices;
    // Since keys are positions, taking a notice out of the middle moves each later one to a new
    // key, and those rows then differ from the kept ones.
    for (qsizetype i = 0; i < m.notices.size(); ++i) {
        const MomentNoticeRecord &n = m.notices[i];
        notices.insert(orderKey(i), toBytes(json::object{{"id", jstr(n.id)},
                                                         {"to", jstr(n.to)},
                                                         {"kind", jstr(n.kind)},
                                                         {"from", jstr(n.from)},
                                                         {"postID", jstr(n.postID)},
                                                         {"commentID", jstr(n.commentID)},
                                                         {"text", jstr(n.text)},
                                                         {"at", n.at},
                                                         {"read", n.read}}));
    }
    d.db.keepAll(kMomentNotice, notices);
    // The three maps need not have the same users, so their keys are united first. With prefs for
    // a, tags for b and seenAt for a and c, the rows are a, b and c; going by prefs alone would
    // lose b and c.
    QSet<QString> userIDs;
    for (auto it = m.prefs.constBegin(); it != m.prefs.constEnd(); ++it)
        userIDs.insert(it.key());
    for (auto it = m.tags.constBegin(); it != m.tags.constEnd(); ++it)
        userIDs.insert(it.key());
    for (auto it = m.seenAt.constBegin(); it != m.seenAt.constEnd(); ++it)
        userIDs.insert(it.key());
    QMap<QString, QByteArray> users;
    for (const QString &userID : std::as_const(userIDs)) {
        json::object o;
        // Written only when there is an entry, so the loader can tell "no preferences" from
        // preferences that are all empty.
        if (const auto prefs = m.prefs.constFind(userID); prefs != m.prefs.constEnd()) {
            o["prefs"] = json::object{{"cover", jstr(prefs->cover)},
                                      {"range", jstr(prefs->range)},
                                      {"strangers", prefs->strangers},
                                      {"block", jstrList(prefs->block)},
                                      {"mute", jstrList(prefs->mute)}};
        }
        json::array tags;
        for (const MomentTagRecord &t : m.tags.value(userID))
            tags.push_back(json::object{{"id", jstr(t.id)}, {"name", jstr(t.name)}, {"members", jstrList(t.members)}});
        // Written even when empty; the loader makes no map entry from an empty list.
        o["tags"] = std::move(tags);
        if (const auto seen = m.seenAt.constFind(userID); seen != m.seenAt.constEnd())
            o["seenAt"] = *seen;
        users.insert(userID, toBytes(o));
    }
    d.db.keepAll(kMomentUser, users);
    json::array reports;
    // Each pair goes out as an object with named fields, in list order, and the loader appends
    // them in the same order.
    for (const auto &[reporter, id] : m.reports)
        reports.push_back(json::object{{"reporter", jstr(reporter)}, {"id", jstr(id)}});
    d.db.keep(kMomentMeta, QStringLiteral("state"),
              toBytes(json::object{{"counter", qint64(m.counter)}, {"reports", std::move(reports)}}));
}

// ---------------------------------------------------------------- read times, last seen, push, reports

const QString kGroupReads = QStringLiteral("group-reads");
const QString kSeen = QStringLiteral("seen");
const QString kPushDevice = QStringLiteral("push-device");
const QString kPushPrefs = QStringLiteral("push-prefs");
const QString kReport = QStringLiteral("report");

// Fills a state that has just been made: marks, devices and reports are appended, so a second run
// over the same state would double them.
void loadKeptServices(DevServerPrivate &d, ServicesState &s)
{
    eachRecord(d, kGroupReads, [&s](const QString &groupID, const json::object &o) {
        // A group's row is an object from user ID to an array of marks, such as {"u1": [{"seq": 5,
        // "at": 900}]}. A value that is not an array is skipped without touching the group's other
        // users.
        for (const auto &[user, marks] : o) {
            if (!marks.is_array())
                continue;
            // Looking the list up this way creates the group and the user when they are new, so a
            // user with an empty array still gets an entry.
            QList<ReadMark> &list = s.reads[groupID][qstr(user)];
            for (const json::value &m : marks.get_array()) {
                if (m.is_object())
                    list.append(ReadMark{integerAt(m.get_object(), "seq"), integerAt(m.get_object(), "at")});
            }
        }
    });
    eachRecord(d, kSeen, [&s](const QString &userID, const json::object &o) {
        SeenState state;
        state.at = integerAt(o, "at");
        state.activeAt = integerAt(o, "activeAt");
        state.choice = textAt(o, "choice");
        s.seen.insert(userID, state);
    });
    // The key is a list position and carries nothing else, so the user ID is read from the record.
    eachRecord(d, kPushDevice, [&s](const QString &, const json::object &o) {
        s.devices.append(PushDevice{textAt(o, "rid"), textAt(o, "userID"), flagAt(o, "hide")});
    });
    // The preferences are kept as the JSON object itself, so a field this code does not know
    // survives a restart.
    eachRecord(d, kPushPrefs, [&s](const QString &userID, const json::object &o) { s.pushPrefs.insert(userID, o); });
    eachRecord(d, kReport, [&s](const QString &, const json::object &o) {
        StoredReport r;
        r.reporter = textAt(o, "reporter");
        r.groupID = textAt(o, "groupID");
        r.seq = integerAt(o, "seq");
        r.messageID = textAt(o, "messageID");
        r.sendID = textAt(o, "sendID");
        r.reason = textAt(o, "reason");
        r.at = integerAt(o, "at");
        // If the copy is missing or is not an object, the report is still loaded, with the copy it
        // was constructed with.
        if (const json::value *copy = o.if_contains("copy"); copy && copy->is_object())
            r.copy = copy->get_object();
        s.reports.append(r);
    });
}

// Like the other two savers, it returns early when there is no persistent database or no state,
// and otherwise serialises everything it covers.
void keepServices(DevServerPrivate &d)
{
    if (!d.db.persistent() || !d.services)
        return;
    const ServicesState &s = *d.services;
    QMap<QString, QByteArray> reads;
    // The outer map gives one row per group and the inner one the keys within it, so a new mark
    // for one user rewrites that group's row and no other.
    for (auto group = s.reads.constBegin(); group != s.reads.constEnd(); ++group) {
        json::object users;
        for (auto user = group->constBegin(); user != group->constEnd(); ++user) {
            json::array marks;
            for (const ReadMark &m : *user)
                marks.push_back(json::object{{"seq", m.seq}, {"at", m.at}});
            users[user.key().toStdString()] = std::move(marks);
        }
        reads.insert(group.key(), toBytes(users));
    }
    d.db.keepAll(kGroupReads, reads);
    QMap<QString, QByteArray> seen;
    for (auto it = s.seen.constBegin(); it != s.seen.constEnd(); ++it)
        seen.insert(it.key(), toBytes(json::object{{"at", it->at}, {"activeAt", it->activeAt}, {"choice", jstr(it->choice)}}));
    d.db.keepAll(kSeen, seen);
    QMap<QString, QByteArray> devices;
    // Devices are a plain list, so their order is carried by the padded index, as with the posts.
    for (qsizetype i = 0; i < s.devices.size(); ++i) {
        const PushDevice &p = s.devices[i];
        devices.insert(orderKey(i), toBytes(json::object{{"rid", jstr(p.rid)}, {"userID", jstr(p.userID)}, {"hide", p.hide}}));
    }
    d.db.keepAll(kPushDevice, devices);
    QMap<QString, QByteArray> prefs;
    // Already a JSON object, so it is written as it stands.
    for (auto it = s.pushPrefs.constBegin(); it != s.pushPrefs.constEnd(); ++it)
        prefs.insert(it.key(), toBytes(it.value()));
    d.db.keepAll(kPushPrefs, prefs);
    QMap<QString, QByteArray> reports;
    // The position serves as the key, since a stored report has no id of its own.
    for (qsizetype i = 0; i < s.reports.size(); ++i) {
        const StoredReport &r = s.reports[i];
        reports.insert(orderKey(i), toBytes(json::object{{"reporter", jstr(r.reporter)},
                                                         {"groupID", jstr(r.groupID)},
                                                         {"seq", r.seq},
                                                         {"messageID", jstr(r.messageID)},
                                                         {"sendID", jstr(r.sendID)},
                                                         {"reason", jstr(r.reason)},
                                                         {"at", r.at},
                                                         {"copy", r.copy}}));
    }
    d.db.keepAll(kReport, reports);
}

// Has to run after the request has been handled, since it saves what is in memory at that moment.
// It picks the savers by path: a POST under /svc/push/ writes the services alone. A new route that
// changes kept state must be matched here too, or its change stays in memory until some other
// request triggers the same saver.
void keepChangedState(DevServerPrivate &d, const HttpRequest &request)
{
    // GET and HEAD are taken to change nothing, which spares serialising the state on each read.
    if (!d.db.persistent() || request.method == "GET" || request.method == "HEAD")
        return;
    const QString &p = request.path;
    // A path under /_test/ does not tell which state it touches, so all four savers run for it.
    const bool control = p.startsWith(QLatin1String("/_test/"));
    // "/svc/seen" has no closing slash, so it matches the bare path as well as what lies below it;
    // the report route is matched exactly.
    if (control || p.startsWith(QLatin1String("/svc/reads/")) || p.startsWith(QLatin1String("/svc/seen")) ||
        p.startsWith(QLatin1String("/svc/push/")) || p == QLatin1String("/svc/report"))
        keepServices(d);
    if (control || p.startsWith(QLatin1String("/svc/sticker/")))
        keepStickers(d);
    if (control || p.startsWith(QLatin1String("/moments/")))
        keepMoments(d);
    // A channel's invitation ticket, once accepted, makes a subscriber.
    if (control || p.startsWith(QLatin1String("/svc/channel/")) || p.startsWith(QLatin1String("/svc/invite/")))
        keepChannels(d);
}

} // namespace devserver
