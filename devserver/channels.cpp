/*
 * Serves the channel routes: each channel has one owner, subscribers and numbered posts, and all
 * of them live in one State in memory. A handler usually picks its channel through ownChannel,
 * memberChannel or readableChannel, which also check the asker, and then changes it in place.
 * Changes to posts go through touch, which stamps them with the channel's next version, so sync
 * can send just what is newer than the client has. Refusals are thrown and turned into replies by
 * the service wrapper. keepChannels writes the state out, and loadKept reads it back when the
 * state is first needed.
 */
#include "channels.h"

#include "core.h"
#include "kept_state.h"
#include "services_state.h"
#include "social.h"

#include <QMap>
#include <QTextBoundaryFinder>
#include <QSet>

#include <algorithm>

namespace devserver {

namespace chan {

// One hour, counted from when the post was made, so an edit does not extend it.
constexpr qint64 kEditWindowMs = 3'600'000;
constexpr int kMaxOwned = 10;
// The longest name and about text the profile dialog takes, in user-perceived characters.
constexpr int kNameMax = 40;
constexpr int kAboutMax = 255;
constexpr int kReportsPerMinute = 5;
// How many of the newest live posts a reset sends; older ones are fetched through posts or around.
constexpr qsizetype kResetPosts = 50;
constexpr qsizetype kPageSize = 50;

// One subscriber's own settings. The owner has no such entry, so code that needs one must handle
// its absence.
struct Sub {
    qint64 joinedAt = 0;
    bool muted = false;
    // The highest seq read. It starts at the channel's last seq on joining, so older posts do not
    // count as unread.
    qint64 read = 0;
};

// A deleted post stays in the list as an emptied entry with gone set, because sync must still tell
// clients about the deletion and its seq must not be given out again.
struct Post {
    // Numbered from 1 within the channel, which leaves 0 free to mean "no post", as in pin.
    qint64 seq = 0;
    QString id;
    // The key the client sends with a new post; sending it again returns the stored post instead
    // of making a second one.
    QString cid;
    qint64 at = 0;
    QString kind = QStringLiteral("text");
    QString text;
    // Time of the last edit, 0 when never edited.
    qint64 edited = 0;
    json::object media;
    json::object album;
    QMap<QString, QString> reacts; // user -> emoji
    QSet<QString> viewers;
    bool gone = false;
    // The channel's version at this post's last change, set by touch.
    qint64 ver = 0;
};

// The owner is kept apart from subs: joining adds only people who are not yet members, so the
// subscriber count leaves the owner out.
struct Channel {
    QString id;
    QString name;
    QString about;
    QString face;
    bool isPublic = false;
    bool forward = true;
    bool react = true;
    QString owner;
    qint64 at = 0;
    QMap<QString, Sub> subs;
    // These users cannot join by themselves. An entry goes away through letBack or when a ticket
    // made after the removal is accepted.
    QMap<QString, qint64> removed; // user -> when removed
    // The seq of the pinned post, 0 for none.
    qint64 pin = 0;
    // Goes up with each bump; clients send it back to sync to say how far they are.
    qint64 ver = 0;
    qint64 resetVer = 0; // versions below this one are too old: the asker is reset
    QString invite;
    qint64 inviteSince = 0; // tickets made before this time are dead
    bool banned = false;
    QList<Post> posts; // ascending by seq

    bool member(const QString &user) const { return user == owner || subs.contains(user); }
    // Deleted posts count too. After deleting post 3 of 3 this is still 3, so the next post
    // becomes 4.
    qint64 lastSeq() const { return posts.isEmpty() ? 0 : posts.last().seq; }
    // Finds a live post; a deleted or unknown seq gives null. The pointer goes into the list and
    // must not be used after a post is appended.
    Post *post(qint64 seq)
    {
        for (Post &p : posts) {
            if (p.seq == seq && !p.gone)
                return &p;
        }
        return nullptr;
    }
};

// The service's state, made on first use as a child of the server.
class State : public QObject {
public:
    // stateOf and keepChannels find the state by this object name, so all three must use the same
    // one.
    explicit State(QObject *parent) : QObject(parent) { setObjectName(QStringLiteral("channels")); }
    QMap<QString, Channel> channels;
    QHash<QString, QSet<QString>> gone;        // user -> channels left behind, until "leave"
    // Also holds upload times, under the key "upload|" plus the user, so the two limits are
    // counted apart.
    QHash<QString, QList<qint64>> reportTimes; // user -> times of the last reports
    // The number behind the last new channel ID; kept with the data so that IDs continue after a
    // restart.
    quint64 counter = 0;
};

void loadKept(DevServerPrivate &d, State &s);

// The one way to reach the state for handlers. The first call creates it and loads the kept
// records; later calls find the same object, which its parent owns.
State &stateOf(DevServerPrivate &d)
{
    if (auto *s = d.findChild<State *>(QStringLiteral("channels"), Qt::FindDirectChildrenOnly))
        return *s;
    State *s = new State(&d);
    loadKept(d, *s);
    return *s;
}

// For refusals whose text is meant for the user. It works only below a handler wrapped by service,
// which catches it; elsewhere the exception goes on to the caller.
[[noreturn]] void refuse(const char *text) { throw ServiceRefusal{QString::fromUtf8(text)}; }

// Lenient readers of the request body's nested values.
json::object objectAt(const json::object &o, const char *key)
{
    // Gives a copy, and an empty object when the key is missing or holds another type.
    const auto it = o.find(key);
    return it != o.end() && it->value().is_object() ? it->value().get_object() : json::object{};
}

// Takes numbers in each JSON form and in text: 3.9 gives 3, "12" gives 12, and "abc", null or an
// array give 0.
qint64 intOf(const json::value &v)
{
    if (v.is_int64())
        return v.get_int64();
    if (v.is_uint64())
        return qint64(v.get_uint64());
    if (v.is_double())
        return qint64(v.get_double());
    if (v.is_string())
        return qstr(v.get_string()).toLongLong();
    return 0;
}

QString textOf(const json::value &v) { return v.is_string() ? qstr(v.get_string()) : QString(); }
bool isTrue(const json::value &v) { return v.is_bool() && v.get_bool(); }

// Wraps a handler so that a ServiceRefusal becomes an ordinary HTTP 200 reply with an error code
// and the text. Other exceptions, ApiError among them, pass through unchanged.
RouteHandler service(std::function<HttpResponse(DevServerPrivate &, const RouteCall &)> handler)
{
    return [handler = std::move(handler)](DevServerPrivate &d, const RouteCall &call) {
        try {
            return handler(d, call);
        } catch (const ServiceRefusal &r) {
            json::object o{{"errCode", 1004}, {"errMsg", jstr(r.text)}, {"errDlt", ""}};
            return HttpResponse{200, "application/json", toBytes(o)};
        }
    };
}

QString newChannelID(State &s)
{
    for (;;) {
        // The counter is spread by a prime step, written in hex and cut or padded to 12 digits.
        // Counter 1 gives ch-5a0000001eef.
        const QString id = QStringLiteral("ch-%1").arg(QString::number(0x5a0000000000ULL + (++s.counter) * 7919ULL, 16)
                                                          .right(12)
                                                          .rightJustified(12, QLatin1Char('0')));
        // A taken ID is skipped by going on to the next counter value.
        if (!s.channels.contains(id))
            return id;
    }
}

// For changes to the channel itself. A change to a post needs touch instead, or sync would not
// send that post.
void bump(Channel &c) { ++c.ver; }

// The reference points into the map and is dead once the channel is removed from it, which is why
// dismiss works on a copy.
Channel &channelFor(DevServerPrivate &d, const QString &id)
{
    State &s = stateOf(d);
    auto it = s.channels.find(id);
    if (it == s.channels.end())
        refuse("这个频道不存在或已被删除");
    return *it;
}

// Stricter than memberChannel: anyone but the owner gets an ApiError, not a refusal text.
Channel &ownChannel(DevServerPrivate &d, const RouteCall &call)
{
    Channel &c = channelFor(d, call.args().text("channelID"));
    if (c.owner != call.who.userID)
        throw ApiError{Err::NoPermission, QStringLiteral("only the channel's owner may do this")};
    return c;
}

Channel &memberChannel(DevServerPrivate &d, const RouteCall &call)
{
    Channel &c = channelFor(d, call.args().text("channelID"));
    if (!c.member(call.who.userID))
        refuse("加入频道后才能这样做");
    return c;
}

// A channel the asker may read: a member's, or any public one.
Channel &readableChannel(DevServerPrivate &d, const RouteCall &call)
{
    Channel &c = channelFor(d, call.args().text("channelID"));
    if (!c.member(call.who.userID) && !c.isPublic)
        refuse("这是私有频道，需要博主的邀请才能查看");
    return c;
}

QString roleOf(const Channel &c, const QString &user)
{
    if (user == c.owner)
        return QStringLiteral("owner");
    if (c.subs.contains(user))
        return QStringLiteral("sub");
    return QString();
}

json::object infoJson(const Channel &c, const QString &user)
{
    // An outsider learns no more of a private channel than its ID and that it is private.
    const bool member = c.member(user);
    if (!member && !c.isPublic)
        return json::object{{"id", jstr(c.id)}, {"public", false}};
    json::object o;
    o["id"] = jstr(c.id);
    o["name"] = jstr(c.name);
    o["about"] = jstr(c.about);
    o["face"] = jstr(c.face);
    o["public"] = c.isPublic;
    o["forward"] = c.forward;
    o["react"] = c.react;
    o["subs"] = qint64(c.subs.size());
    o["seq"] = c.lastSeq();
    o["ver"] = c.ver;
    o["pin"] = c.pin;
    // If the pinned post cannot be found among the live ones, its text and kind are sent empty.
    const Post *pinned = nullptr;
    for (const Post &p : c.posts) {
        if (p.seq == c.pin && !p.gone)
            pinned = &p;
    }
    o["pinText"] = jstr(pinned ? pinned->text : QString());
    o["pinKind"] = jstr(pinned ? pinned->kind : QString());
    o["at"] = c.at;
    o["role"] = jstr(roleOf(c, user));
    // The owner and outsiders have no entry, so they get a default one: not muted, nothing read,
    // no join time.
    const Sub sub = c.subs.value(user);
    // The owner counts as having read everything.
    const qint64 read = user == c.owner ? c.lastSeq() : sub.read;
    o["muted"] = sub.muted;
    o["read"] = read;
    qint64 unread = 0;
    if (member && user != c.owner) {
        // With posts 1 to 5, post 4 deleted and read at 2, posts 3 and 5 are unread, so the count
        // is 2.
        for (const Post &p : c.posts)
            unread += !p.gone && p.seq > read ? 1 : 0;
    }
    o["unread"] = unread;
    // The code of a private channel goes to its owner alone; that of a public one goes to whoever
    // may see the channel.
    if (user == c.owner || (c.isPublic && !c.invite.isEmpty()))
        o["invite"] = jstr(c.invite);
    // The owner has no join time and gets the channel's creation time in its place.
    if (sub.joinedAt > 0)
        o["joinedAt"] = sub.joinedAt;
    else if (user == c.owner)
        o["joinedAt"] = c.at;
    if (c.banned)
        o["banned"] = true;
    return o;
}

json::object postJson(const Post &p, const QString &user)
{
    // A deleted post goes out as a bare marker, enough for the client to find its copy and drop
    // it.
    if (p.gone)
        return json::object{{"seq", p.seq}, {"id", jstr(p.id)}, {"gone", true}, {"ver", p.ver}};
    json::object o;
    o["seq"] = p.seq;
    o["id"] = jstr(p.id);
    o["at"] = p.at;
    o["kind"] = jstr(p.kind);
    o["text"] = jstr(p.text);
    o["edited"] = p.edited;
    json::object counts;
    // Iterating the map gives its values, one emoji per user. Two users with the same emoji and a
    // third with another give counts of 2 and 1.
    for (const QString &emoji : p.reacts) {
        const std::string key = emoji.toStdString();
        counts[key] = (counts.contains(key) ? counts[key].as_int64() : 0) + 1;
    }
    o["reacts"] = std::move(counts);
    // The asker's own reaction, empty when there is none.
    o["my"] = jstr(p.reacts.value(user));
    if (p.kind != QLatin1String("text"))
        o["media"] = p.media;
    if (!p.album.empty())
        o["album"] = p.album;
    o["views"] = qint64(p.viewers.size());
    o["ver"] = p.ver;
    return o;
}

json::array postsJson(const QList<const Post *> &posts, const QString &user)
{
    json::array out;
    for (const Post *p : posts)
        out.push_back(postJson(*p, user));
    return out;
}

// The bump must come first, so the post gets the new version. A client at version 7 then sees the
// post at 8 and fetches it; stamped with 7, it would be missed.
void touch(Channel &c, Post &p)
{
    bump(c);
    p.ver = c.ver;
}

// ---------------------------------------------------------------- reading

HttpResponse sync(DevServerPrivate &d, const RouteCall &call)
{
    State &s = stateOf(d);
    const QString me = call.who.userID;
    // Maps a channel ID to the version the client already has; a channel it does not list counts
    // as version 0.
    const json::object vers = objectAt(call.body, "vers");
    json::array channels;
    json::object posts;
    json::array resets;
    for (const Channel &c : std::as_const(s.channels)) {
        if (!c.member(me))
            continue;
        channels.push_back(infoJson(c, me));
        const std::string key = c.id.toStdString();
        const qint64 asked = vers.contains(key) ? intOf(vers.at(key)) : 0;
        QList<const Post *> changed;
        // A reset is needed when the client has no version, claims one this channel has not
        // reached, or is older than resetVer. It then gets the newest posts afresh instead of the
        // changes.
        if (asked <= 0 || asked > c.ver || asked < c.resetVer) {
            resets.push_back(jstr(c.id));
            QList<const Post *> live;
            for (const Post &p : c.posts) {
                if (!p.gone)
                    live.append(&p);
            }
            // With 120 live posts this starts at index 70; with fewer than 50 it takes them all.
            changed = live.mid(std::max<qsizetype>(0, live.size() - kResetPosts));
        } else {
            // Deleted posts are included here, unlike in a reset, because the client may still
            // show them. Asked from version 10, posts at 11 and 12 are sent and one at 9 is not.
            for (const Post &p : c.posts) {
                if (p.ver > asked)
                    changed.append(&p);
            }
        }
        // A channel without changes has no entry under "posts", though its info is still sent.
        if (!changed.isEmpty())
            posts[key] = postsJson(changed, me);
    }
    // Channels that were dismissed or that removed the user. They are repeated in each sync until
    // the user leaves or joins again.
    json::array gone;
    for (const QString &id : s.gone.value(me))
        gone.push_back(jstr(id));
    return d.ok(json::object{{"channels", std::move(channels)},
                             {"posts", std::move(posts)},
                             {"resets", std::move(resets)},
                             {"gone", std::move(gone)}});
}

HttpResponse pageOf(DevServerPrivate &d, const Channel &c, const QString &me, QList<const Post *> page, bool more)
{
    return d.ok(json::object{{"posts", postsJson(page, me)}, {"more", more}, {"ver", c.ver}});
}

HttpResponse posts(DevServerPrivate &d, const RouteCall &call)
{
    const Channel &c = readableChannel(d, call);
    // Absent or 0 asks for the newest page; otherwise only posts below this seq are taken.
    const qint64 before = call.args().optInteger("before");
    QList<const Post *> live;
    for (const Post &p : c.posts) {
        if (!p.gone && (before <= 0 || p.seq < before))
            live.append(&p);
    }
    // Of 120 live posts the last 50 are sent, from index 70, and "more" is true because 70 older
    // ones remain.
    const qsizetype from = std::max<qsizetype>(0, live.size() - kPageSize);
    return pageOf(d, c, call.who.userID, live.mid(from), from > 0);
}

HttpResponse around(DevServerPrivate &d, const RouteCall &call)
{
    const Channel &c = readableChannel(d, call);
    const qint64 seq = call.args().integer("seq");
    QList<const Post *> live;
    for (const Post &p : c.posts) {
        if (!p.gone)
            live.append(&p);
    }
    // Finds the first live post at or after the asked seq, so a deleted post leads to its next
    // live neighbour and a seq past the end leads to the newest posts.
    qsizetype at = 0;
    while (at < live.size() && live[at]->seq < seq)
        ++at;
    // Puts up to 25 posts before the target: index 60 gives 35 to 84. Here "more" speaks of older
    // posts only.
    const qsizetype from = std::max<qsizetype>(0, at - kPageSize / 2);
    return pageOf(d, c, call.who.userID, live.mid(from, kPageSize), from > 0);
}

HttpResponse info(DevServerPrivate &d, const RouteCall &call)
{
    State &s = stateOf(d);
    const QString me = call.who.userID;
    const QString code = call.args().optText("invite");
    // An invite code takes precedence over channelID. It only finds the channel: for a private
    // one, infoJson still gives outsiders the bare form.
    if (!code.isEmpty()) {
        for (const Channel &c : std::as_const(s.channels)) {
            if (c.invite == code)
                return d.ok(infoJson(c, me));
        }
        refuse("这个频道不存在或已被删除");
    }
    return d.ok(infoJson(channelFor(d, call.args().text("channelID")), me));
}

// ---------------------------------------------------------------- membership

HttpResponse join(DevServerPrivate &d, const RouteCall &call)
{
    const QString me = call.who.userID;
    Channel &c = channelFor(d, call.args().text("channelID"));
    // Checked for public channels as well, so a removed user cannot simply join again.
    if (c.removed.contains(me))
        refuse("你已被移出这个频道，不能再加入");
    if (!c.member(me)) {
        if (!c.isPublic)
            refuse("这是私有频道，需要博主的邀请才能查看");
        // Reading starts at the newest post, so a new subscriber begins with nothing unread.
        c.subs.insert(me, Sub{d.nowMs(), false, c.lastSeq()});
        // Otherwise sync would list the channel both as joined and as left behind.
        stateOf(d).gone[me].remove(c.id);
        bump(c);
    }
    return d.ok(infoJson(c, me));
}

HttpResponse leave(DevServerPrivate &d, const RouteCall &call)
{
    State &s = stateOf(d);
    const QString me = call.who.userID;
    const QString id = call.args().text("channelID");
    // Done before the channel is looked up, since for a dismissed channel this call is the
    // client's way to acknowledge that it is gone.
    s.gone[me].remove(id);
    auto it = s.channels.find(id);
    // Leaving a channel one is not in, or one that no longer exists, succeeds without effect; only
    // the owner is refused.
    if (it != s.channels.end() && it->subs.remove(me))
        bump(*it);
    else if (it != s.channels.end() && it->owner == me)
        refuse("博主不能退订自己的频道，可以删除频道");
    return d.ok();
}

HttpResponse dismiss(DevServerPrivate &d, const RouteCall &call)
{
    State &s = stateOf(d);
    // A copy, because the subscribers and the ID are still used while the channel is taken out of
    // the map.
    const Channel c = ownChannel(d, call);
    // Each subscriber's next sync then reports the channel as gone.
    for (auto it = c.subs.cbegin(); it != c.subs.cend(); ++it)
        s.gone[it.key()].insert(c.id);
    s.channels.remove(c.id);
    return d.ok();
}

HttpResponse read(DevServerPrivate &d, const RouteCall &call)
{
    Channel &c = memberChannel(d, call);
    const QString me = call.who.userID;
    // For the owner there is nothing to store, since infoJson treats all posts as read.
    if (c.subs.contains(me)) {
        Sub &sub = c.subs[me];
        // Capped at the last seq and moved only forward. With 12 posts and read at 10, a report of
        // 7 changes nothing and one of 999 gives 12.
        const qint64 seq = std::min(call.args().integer("seq"), c.lastSeq());
        if (seq > sub.read)
            sub.read = seq;
    }
    return d.ok();
}

HttpResponse mute(DevServerPrivate &d, const RouteCall &call)
{
    Channel &c = memberChannel(d, call);
    const QString me = call.who.userID;
    // The owner has no entry, so the call succeeds without storing anything.
    if (c.subs.contains(me))
        c.subs[me].muted = call.args().optBoolean("muted");
    return d.ok();
}

// ---------------------------------------------------------------- the owner's posts

Channel &postingChannel(DevServerPrivate &d, const RouteCall &call)
{
    Channel &c = ownChannel(d, call);
    // Posting, editing, pinning and uploading go through here; deleting does not, so a banned
    // owner can still take posts down.
    if (c.banned)
        refuse("这个频道已被管理员禁言，暂时不能发布");
    return c;
}

bool uploadedHere(DevServerPrivate &d, const Channel &c, const QString &url);

HttpResponse post(DevServerPrivate &d, const RouteCall &call)
{
    Channel &c = postingChannel(d, call);
    const Args a = call.args();
    const QString cid = a.text("cid");
    // A client that lost the reply can send the same cid again and gets the post already stored. A
    // deleted post does not match.
    for (const Post &p : std::as_const(c.posts)) {
        if (p.cid == cid && !p.gone)
            return d.ok(postJson(p, call.who.userID));
    }
    Post p;
    p.seq = c.lastSeq() + 1;
    p.id = cid;
    p.cid = cid;
    p.at = d.nowMs();
    p.kind = a.optText("kind", QStringLiteral("text"));
    p.text = a.optText("text");
    if (p.kind != QLatin1String("text")) {
        p.media = objectAt(call.body, "media");
        // Any kind other than text must bring a media file that was uploaded for this very
        // channel.
        if (!uploadedHere(d, c, textAt(p.media, "url")))
            argsError(QStringLiteral("media is not a file uploaded for this channel"));
    }
    p.album = objectAt(call.body, "album");
    // Text made only of spaces counts as empty. Other kinds may have no text.
    if (p.kind == QLatin1String("text") && p.text.trimmed().isEmpty())
        argsError(QStringLiteral("a text post needs text"));
    c.posts.append(p);
    // The stamp must go on the stored copy, since the local p is no longer part of the channel.
    touch(c, c.posts.last());
    return d.ok(postJson(c.posts.last(), call.who.userID));
}

HttpResponse edit(DevServerPrivate &d, const RouteCall &call)
{
    Channel &c = postingChannel(d, call);
    Post *p = c.post(call.args().integer("seq"));
    if (!p)
        refuse("这条内容已经被删除");
    // Exactly one hour is still allowed; one millisecond more is refused.
    if (d.nowMs() - p->at > kEditWindowMs)
        refuse("发出超过 1 小时，不能再修改");
    // A missing or empty text throws here, before the post is changed.
    p->text = call.args().text("text");
    p->edited = d.nowMs();
    touch(c, *p);
    return d.ok(postJson(*p, call.who.userID));
}

HttpResponse remove(DevServerPrivate &d, const RouteCall &call)
{
    // Gives others a text for the user; ownChannel alone would answer with an ApiError.
    if (channelFor(d, call.args().text("channelID")).owner != call.who.userID)
        refuse("只有博主可以删除频道里的内容");
    Channel &c = ownChannel(d, call);
    json::array done;
    // Unknown and already deleted posts are skipped and left out of the reply, so a seq named
    // twice is handled once.
    for (qint64 seq : call.args().integers("seqs")) {
        if (Post *p = c.post(seq)) {
            // Starting from an empty post drops the text, media, reactions and viewers; only the
            // fields that identify the post are carried over.
            Post gone;
            gone.seq = p->seq;
            gone.id = p->id;
            gone.cid = p->cid;
            gone.gone = true;
            *p = gone;
            touch(c, *p);
            // The pin must not keep pointing at a deleted post.
            if (c.pin == seq)
                c.pin = 0;
            done.push_back(seq);
        }
    }
    return d.ok(json::object{{"seqs", std::move(done)}});
}

HttpResponse pin(DevServerPrivate &d, const RouteCall &call)
{
    Channel &c = postingChannel(d, call);
    // Absent or 0 takes the pin off.
    const qint64 seq = call.args().optInteger("seq");
    if (seq != 0 && !c.post(seq))
        refuse("这条内容已经被删除");
    c.pin = seq;
    bump(c);
    return d.ok(infoJson(c, call.who.userID));
}

// ---------------------------------------------------------------- everyone's marks

HttpResponse react(DevServerPrivate &d, const RouteCall &call)
{
    Channel &c = memberChannel(d, call);
    const QString me = call.who.userID;
    if (!c.react)
        refuse("博主关闭了表情回应");
    Post *p = c.post(call.args().integer("seq"));
    if (!p)
        refuse("这条内容已经被删除");
    // One reaction per user: a new emoji replaces the old one, while the same emoji again, or an
    // empty one, removes it.
    const QString emoji = call.args().optText("emoji");
    if (emoji.isEmpty() || p->reacts.value(me) == emoji)
        p->reacts.remove(me);
    else
        p->reacts.insert(me, emoji);
    touch(c, *p);
    return d.ok(postJson(*p, me));
}

HttpResponse views(DevServerPrivate &d, const RouteCall &call)
{
    Channel &c = readableChannel(d, call);
    const QString me = call.who.userID;
    const json::object &body = call.body;
    json::object counts;
    // "seen" records a view and "seqs" only asks for counts. As "seen" goes first, the counts for
    // "seqs" already include the new views.
    for (const char *key : {"seen", "seqs"}) {
        const auto list = body.find(key);
        if (list == body.end() || !list->value().is_array())
            continue;
        for (const json::value &v : list->value().get_array()) {
            Post *p = c.post(intOf(v));
            // Unknown or deleted posts get no count and do not fail the request.
            if (!p)
                continue;
            // Just the first view by a user changes the post, so looking again does not raise the
            // version and make clients fetch it once more.
            if (QLatin1String(key) == QLatin1String("seen") && !p->viewers.contains(me)) {
                p->viewers.insert(me);
                touch(c, *p);
            }
            counts[QString::number(p->seq).toStdString()] = qint64(p->viewers.size());
        }
    }
    return d.ok(json::object{{"views", std::move(counts)}});
}

HttpResponse report(DevServerPrivate &d, const RouteCall &call)
{
    Channel &c = readableChannel(d, call);
    if (!c.post(call.args().integer("seq")))
        refuse("这条内容已经被删除");
    // A sliding minute per user, shared by all channels. After five reports at 0, 10, 20, 30 and
    // 40 seconds, a sixth is refused at 59 and accepted at 60.
    QList<qint64> &times = stateOf(d).reportTimes[call.who.userID];
    const qint64 now = d.nowMs();
    times.removeIf([now](qint64 t) { return now - t >= 60'000; });
    if (times.size() >= kReportsPerMinute)
        refuse("举报太频繁，请稍后再试");
    // Refused attempts are not added, so trying again does not lengthen the wait.
    times.append(now);
    return d.ok();
}

// ---------------------------------------------------------------- the owner's settings

// User-perceived characters (what the client's fields count).
int perceived(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    // The finder starts at 0 and gives -1 past the end, so each step is one character. A letter
    // followed by a combining accent counts once.
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

// A trimmed name and about text as the profile dialog allows them.
void checkProfile(const QString &name, const QString &about)
{
    // An empty name is refused with a text for the user; lengths over the limit are an argument
    // error.
    if (name.isEmpty())
        refuse("请填写频道名称");
    if (perceived(name) > kNameMax || perceived(about) > kAboutMax)
        argsError(QStringLiteral("name or about too long"));
}

// A file the owner uploaded for this channel into this service's storage (the address
// storage hands out for a completed upload). The channel's picture and the files of
// its posts are only such files: an outside address would have every subscriber's
// client fetch it.
bool uploadedHere(DevServerPrivate &d, const Channel &c, const QString &url)
{
    // Without a port the address has no host part and starts at the path.
    const QString root = d.port ? QStringLiteral("http://127.0.0.1:%1").arg(d.port) : QString();
    const QString prefix = root + QStringLiteral("/openim/openim/");
    // None of these may occur, so that the rest after the prefix is exactly the stored object's
    // name.
    if (!url.startsWith(prefix) || url.contains(QLatin1String("..")) || url.contains(QLatin1Char('?'))
        || url.contains(QLatin1Char('#')))
        return false;
    const QString name = url.mid(prefix.size());
    // This is the form upload gives its names: owner, then channel, then file. A change there must
    // be made here too.
    if (!name.startsWith(c.owner + QStringLiteral("/channel-") + c.id + QLatin1Char('/')))
        return false;
    // A well-formed address is not enough; the object must exist in the storage.
    return servicesOf(d).objects.contains(QStringLiteral("openim/") + name);
}

// A face is "" (none) or a picture uploaded for the channel.
bool faceAllowed(DevServerPrivate &d, const Channel &c, const QString &url)
{
    return url.isEmpty() || uploadedHere(d, c, url);
}

HttpResponse create(DevServerPrivate &d, const RouteCall &call)
{
    State &s = stateOf(d);
    const QString me = call.who.userID;
    // Only existing channels count, so dismissing one makes room for another.
    int owned = 0;
    for (const Channel &c : std::as_const(s.channels))
        owned += c.owner == me ? 1 : 0;
    if (owned >= kMaxOwned)
        refuse("你创建的频道已经太多了");
    Channel c;
    c.id = newChannelID(s);
    // Trimming can leave a name of spaces empty, which is why checkProfile runs afterwards.
    c.name = call.args().text("name").trimmed();
    c.about = call.args().optText("about").trimmed();
    checkProfile(c.name, c.about);
    c.isPublic = call.args().optBoolean("public");
    c.owner = me;
    c.at = d.nowMs();
    c.invite = randomCode(12);
    // Starts at 1 because sync takes 0 to mean that the client has no version yet.
    c.ver = 1;
    s.channels.insert(c.id, c);
    return d.ok(infoJson(c, me));
}

HttpResponse update(DevServerPrivate &d, const RouteCall &call)
{
    Channel &c = ownChannel(d, call);
    const json::object &b = call.body;
    // Name and about change together: an "about" without a "name" is ignored.
    if (b.contains("name")) {
        const QString name = textOf(b.at("name")).trimmed();
        const QString about = textAt(b, "about").trimmed();
        // Both are checked before either is stored.
        checkProfile(name, about);
        c.name = name;
        c.about = about;
    }
    if (b.contains("face")) {
        const QString face = textOf(b.at("face"));
        if (!faceAllowed(d, c, face))
            argsError(QStringLiteral("face is not a picture of this service"));
        c.face = face;
    }
    // Only a real switch counts. The old code stops working, and inviteSince makes
    // channelForInvitee refuse tickets made earlier.
    if (b.contains("public") && isTrue(b.at("public")) != c.isPublic) {
        c.isPublic = isTrue(b.at("public"));
        c.invite = randomCode(12);
        c.inviteSince = d.nowMs();
    }
    if (b.contains("forward"))
        c.forward = isTrue(b.at("forward"));
    if (b.contains("react"))
        c.react = isTrue(b.at("react"));
    bump(c);
    return d.ok(infoJson(c, call.who.userID));
}

HttpResponse resetInvite(DevServerPrivate &d, const RouteCall &call)
{
    Channel &c = ownChannel(d, call);
    c.invite = randomCode(12);
    // A new code alone would leave tickets already sent usable; this time ends those as well.
    c.inviteSince = d.nowMs();
    bump(c);
    return d.ok(infoJson(c, call.who.userID));
}

json::array peopleJson(DevServerPrivate &d, const QList<std::pair<QString, qint64>> &people)
{
    json::array out;
    for (const auto &[id, at] : people) {
        // A user who no longer exists gives an empty nickname and picture but stays in the list.
        const User u = d.db.users.value(id);
        out.push_back(json::object{{"userID", jstr(id)}, {"nickname", jstr(u.nickname)}, {"face", jstr(u.faceURL)},
                                   {"at", at}});
    }
    return out;
}

HttpResponse subscribers(DevServerPrivate &d, const RouteCall &call)
{
    const Channel &c = ownChannel(d, call);
    // Pages count from 1, and the size is held between 1 and 200, whatever the request says.
    const qint64 page = std::max<qint64>(1, call.args().optInteger("page", 1));
    const qint64 size = std::clamp<qint64>(call.args().optInteger("size", 50), 1, 200);
    // A stable order, so pages do not shuffle: by join time, then user ID.
    QList<std::pair<QString, qint64>> all;
    for (auto it = c.subs.cbegin(); it != c.subs.cend(); ++it)
        all.append({it.key(), it->joinedAt});
    // The map runs in order of user ID and a stable sort keeps that order for equal join times.
    std::stable_sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    // Page 3 of size 50 takes the entries from index 100. A page past the end is empty, while the
    // total still tells the full number.
    const auto slice = all.mid(qsizetype((page - 1) * size), qsizetype(size));
    return d.ok(json::object{{"people", peopleJson(d, slice)}, {"total", qint64(all.size())}});
}

HttpResponse removedList(DevServerPrivate &d, const RouteCall &call)
{
    const Channel &c = ownChannel(d, call);
    // Newest first.
    QList<std::pair<QString, qint64>> all;
    for (auto it = c.removed.cbegin(); it != c.removed.cend(); ++it)
        all.append({it.key(), it.value()});
    std::stable_sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    // Sends the newest 50 at most; the total counts all of them.
    return d.ok(json::object{{"people", peopleJson(d, all.mid(0, 50))}, {"total", qint64(all.size())}});
}

HttpResponse removeSub(DevServerPrivate &d, const RouteCall &call)
{
    Channel &c = ownChannel(d, call);
    const QString user = call.args().text("userID");
    if (user == c.owner)
        argsError(QStringLiteral("the owner cannot be removed"));
    // Works for someone who is not subscribed too and then bars them from joining. Only a real
    // subscriber is told through sync that the channel is gone.
    c.removed.insert(user, d.nowMs());
    if (c.subs.remove(user))
        stateOf(d).gone[user].insert(c.id);
    bump(c);
    return d.ok();
}

HttpResponse letBack(DevServerPrivate &d, const RouteCall &call)
{
    Channel &c = ownChannel(d, call);
    // Lifts the bar without subscribing the user again, who has to join or accept a ticket.
    c.removed.remove(call.args().text("userID"));
    return d.ok();
}

// ---------------------------------------------------------------- media of posts

constexpr int kUploadsPerMinute = 30;

// The storage's own route run with another body (the object named for the owner).
HttpResponse storageStep(DevServerPrivate &d, const RouteCall &call, const char *path, const json::object &body)
{
    const Route *route = d.routes.find("POST", QString::fromLatin1(path));
    if (!route)
        throw ApiError{Err::RecordNotFound, QString::fromLatin1(path)};
    // Keeps the request and the user and replaces just the body. The storage handler is called
    // directly, so its reply goes back unchanged.
    const RouteCall inner{call.request, call.who, body};
    return route->handler(d, inner);
}

HttpResponse upload(DevServerPrivate &d, const RouteCall &call)
{
    Channel &c = postingChannel(d, call);
    // Uses the map of report times under a prefixed key, so uploads do not use up the user's
    // reports.
    QList<qint64> &times = stateOf(d).reportTimes[QStringLiteral("upload|") + call.who.userID];
    const qint64 now = d.nowMs();
    times.removeIf([now](qint64 t) { return now - t >= 60'000; });
    if (times.size() >= kUploadsPerMinute)
        refuse("上传太频繁，请稍后再试");
    times.append(now);
    QString name = call.args().optText("name", QStringLiteral("file"));
    // A slash in the file name would add a level to the object's path.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    json::object body = call.body;
    // For user u1 and the file a/b.png this gives u1/channel-, the channel ID, a slash, the time
    // and -a_b.png. uploadedHere later relies on the part before the time.
    body["name"] = jstr(call.who.userID + QStringLiteral("/channel-") + c.id + QLatin1Char('/') + QString::number(now)
                        + QLatin1Char('-') + name);
    body["group"] = "";
    return storageStep(d, call, "/api/object/initiate_form_data", body);
}

HttpResponse uploadDone(DevServerPrivate &d, const RouteCall &call)
{
    (void)postingChannel(d, call);
    // The call above matters for its checks alone. Of the body, only the ID is passed on to the
    // storage.
    return storageStep(d, call, "/api/object/complete_form_data", json::object{{"id", jstr(call.args().text("id"))}});
}

// ---------------------------------------------------------------- test controls

// {"channelID", "banned"}: the operators mute a channel (or lift it).
HttpResponse banControl(DevServerPrivate &d, const RouteCall &call)
{
    // Without test controls, or from another machine, the route answers as if it did not exist.
    if (!d.options.testControls || !call.request.peer.isLoopback())
        return HttpResponse{404, "text/plain", QByteArray("not found")};
    Channel &c = channelFor(d, call.args().text("channelID"));
    // Leaving "banned" out means to ban.
    c.banned = call.args().optBoolean("banned", true);
    bump(c);
    return d.ok();
}

} // namespace chan

// Decides whether a ticket still holds and, with accept, subscribes the user. Without accept
// nothing is changed, so a card may be looked at repeatedly. A member gets the channel at once,
// even when the ticket is outdated.
json::object channelForInvitee(DevServerPrivate &d, const QString &channelID, const QString &me, qint64 madeAt,
                               const QString &maker, bool accept)
{
    using namespace chan;
    Channel &c = channelFor(d, channelID);
    if (c.member(me))
        return infoJson(c, me);
    // A kind switch or a reset since the ticket was made, or a maker no longer the owner.
    if (c.isPublic || madeAt < c.inviteSince || maker != c.owner)
        refuse("该邀请已过期");
    // A removed user comes back only with a card made for them after the removal.
    const auto removedAt = c.removed.constFind(me);
    // For a removal at time 500, a ticket made at 500 is refused and one made at 501 is accepted.
    if (removedAt != c.removed.constEnd() && madeAt <= removedAt.value())
        refuse("你已被移出这个频道，不能再加入");
    if (!accept) {
        // The invitee sees what the card shows: name, picture, count and about, no role.
        json::object o = infoJson(c, c.owner);
        // The info was built as the owner sees it, because an outsider's form of a private channel
        // has no name. The fields that belong to the owner are therefore cleared or taken out
        // here.
        o["role"] = "";
        o.erase("invite");
        o.erase("joinedAt");
        o["unread"] = 0;
        o["read"] = 0;
        return o;
    }
    // Without this, the user would be a subscriber and still be listed as removed.
    c.removed.remove(me);
    c.subs.insert(me, Sub{d.nowMs(), false, c.lastSeq()});
    stateOf(d).gone[me].remove(c.id);
    bump(c);
    return infoJson(c, me);
}

void checkChannelInviter(DevServerPrivate &d, const QString &channelID, const QString &me)
{
    using namespace chan;
    const Channel &c = channelFor(d, channelID);
    if (c.isPublic)
        argsError(QStringLiteral("a public channel is shared by its code"));
    if (c.owner != me)
        refuse("私有频道只有博主可以邀请");
}

void registerChannelRoutes(RouteTable &table)
{
    using namespace chan;
    // Gives each operation the common path, the token check and the refusal wrapper, so a handler
    // added here may call refuse.
    const auto post = [&table](const char *op, RouteHandler handler) {
        table.add("POST", QStringLiteral("/svc/channel/") + QLatin1String(op), Auth::ImToken, service(std::move(handler)));
    };
    post("sync", sync);
    post("posts", posts);
    post("around", around);
    post("info", info);
    post("join", join);
    post("leave", leave);
    post("dismiss", dismiss);
    post("read", read);
    post("mute", mute);
    // Needs the namespace because the local lambda of the same name hides the function.
    post("post", chan::post);
    post("edit", edit);
    post("delete", chan::remove);
    post("pin", pin);
    post("react", react);
    post("views", views);
    post("report", report);
    post("create", create);
    post("update", update);
    post("invite/reset", resetInvite);
    post("subscribers", subscribers);
    post("removed", removedList);
    post("remove", removeSub);
    post("letback", letBack);
    post("upload", upload);
    post("upload/done", uploadDone);
    // Takes no token; banControl makes its own checks.
    table.add("POST", QStringLiteral("/_test/channel/ban"), Auth::None, service(banControl), false);
}

namespace chan {

// About 120 made-up readers of a channel, joined one a few hours after another, and three
// removed ones. They have no password and live only in memory, made again at each start.
void addDemoFollowers(DevServerPrivate &d, Channel &c, qint64 now)
{
    const QStringList names{QStringLiteral("Lin"), QStringLiteral("Mara"), QStringLiteral("Theo"),
                            QStringLiteral("小雨"), QStringLiteral("Ivo"), QStringLiteral("Noor")};
    for (int i = 1; i <= 123; ++i) {
        User u;
        // Pads the number to five digits: reader 7 becomes 9000000007.
        u.userID = QStringLiteral("90000%1").arg(i, 5, 10, QLatin1Char('0'));
        u.email = QStringLiteral("reader%1@demo.zindle.example").arg(i);
        u.nickname = QStringLiteral("%1 %2").arg(names[i % names.size()]).arg(i);
        u.createTime = now - 60LL * 86'400'000;
        // An account that already exists under the ID is left as it is.
        if (!d.db.users.contains(u.userID)) {
            d.db.users.insert(u.userID, u);
            d.db.saveUser(u); // the channel's subscribers are kept with it
        }
        // Readers 1 to 120 joined three hours apart, the last of them 10 days ago with nothing
        // read. Numbers 121 to 123 were removed 3, 2 and 1 days ago.
        if (i <= 120)
            c.subs.insert(u.userID, Sub{now - 25LL * 86'400'000 + qint64(i) * 3 * 3'600'000, false, 0});
        else
            c.removed.insert(u.userID, now - qint64(124 - i) * 86'400'000);
    }
}

// ---------------------------------------------------------------- kept in the data folder
// One record per channel (its posts within), one per user with channels left behind,
// and the ID counter; written after each change, read back when the state is made.

const QString kKeptChannel = QStringLiteral("channel");
// These names are the keys of stored data; after a rename, earlier records would no longer be
// found.
const QString kKeptGone = QStringLiteral("channel-gone");
const QString kKeptMeta = QStringLiteral("channels");

// The field names must match those postOf reads, or the value is lost at the next start.
json::object postRecord(const Post &p)
{
    json::object reacts;
    for (auto it = p.reacts.constBegin(); it != p.reacts.constEnd(); ++it)
        reacts[it.key().toStdString()] = jstr(it.value());
    QStringList viewers(p.viewers.begin(), p.viewers.end());
    // A set has no fixed order; sorting gives the same record for the same viewers.
    viewers.sort();
    return json::object{{"seq", p.seq},     {"id", jstr(p.id)},     {"cid", jstr(p.cid)},
                        {"at", p.at},       {"kind", jstr(p.kind)}, {"text", jstr(p.text)},
                        {"edited", p.edited}, {"media", p.media},   {"album", p.album},
                        {"reacts", std::move(reacts)}, {"viewers", jstrList(viewers)}, {"gone", p.gone},
                        {"ver", p.ver}};
}

// Tolerates missing fields: numbers become 0, texts and objects become empty.
Post postOf(const json::object &o)
{
    Post p;
    p.seq = intOf(o.contains("seq") ? o.at("seq") : json::value());
    p.id = textAt(o, "id");
    p.cid = textAt(o, "cid");
    p.at = intOf(o.contains("at") ? o.at("at") : json::value());
    p.kind = textAt(o, "kind");
    p.text = textAt(o, "text");
    p.edited = intOf(o.contains("edited") ? o.at("edited") : json::value());
    p.media = objectAt(o, "media");
    p.album = objectAt(o, "album");
    for (const auto &[user, emoji] : objectAt(o, "reacts"))
        p.reacts.insert(qstr(user), textOf(emoji));
    if (const auto it = o.find("viewers"); it != o.end() && it->value().is_array()) {
        for (const json::value &v : it->value().get_array())
            p.viewers.insert(textOf(v));
    }
    p.gone = o.contains("gone") && isTrue(o.at("gone"));
    p.ver = intOf(o.contains("ver") ? o.at("ver") : json::value());
    return p;
}

// The channel's ID is not in the record, because it is the key the record is stored under. A new
// field must be added both here and in loadKept.
QByteArray channelRecord(const Channel &c)
{
    json::object subs;
    for (auto it = c.subs.constBegin(); it != c.subs.constEnd(); ++it)
        subs[it.key().toStdString()] = json::object{{"joinedAt", it->joinedAt}, {"muted", it->muted}, {"read", it->read}};
    json::object removed;
    for (auto it = c.removed.constBegin(); it != c.removed.constEnd(); ++it)
        removed[it.key().toStdString()] = it.value();
    json::array posts;
    for (const Post &p : c.posts)
        posts.push_back(postRecord(p));
    return toBytes(json::object{{"name", jstr(c.name)},   {"about", jstr(c.about)},     {"face", jstr(c.face)},
                                {"public", c.isPublic},   {"forward", c.forward},       {"react", c.react},
                                {"owner", jstr(c.owner)}, {"at", c.at},                 {"subs", std::move(subs)},
                                {"removed", std::move(removed)}, {"pin", c.pin},        {"ver", c.ver},
                                {"resetVer", c.resetVer}, {"invite", jstr(c.invite)},   {"inviteSince", c.inviteSince},
                                {"banned", c.banned},     {"posts", std::move(posts)}});
}

// Fills the State it is given and does not look it up, as stateOf calls it while creating that
// object.
void loadKept(DevServerPrivate &d, State &s)
{
    eachRecord(d, kKeptChannel, [&s](const QString &id, const json::object &o) {
        Channel c;
        c.id = id;
        c.name = textAt(o, "name");
        c.about = textAt(o, "about");
        c.face = textAt(o, "face");
        c.isPublic = flagAt(o, "public");
        c.forward = flagAt(o, "forward");
        c.react = flagAt(o, "react");
        c.owner = textAt(o, "owner");
        c.at = integerAt(o, "at");
        for (const auto &[user, sub] : objectAt(o, "subs")) {
            // An entry that is not an object still keeps the user subscribed, read from an empty
            // one.
            const json::object so = sub.is_object() ? sub.get_object() : json::object{};
            c.subs.insert(qstr(user), Sub{integerAt(so, "joinedAt"), flagAt(so, "muted"), integerAt(so, "read")});
        }
        for (const auto &[user, at] : objectAt(o, "removed"))
            c.removed.insert(qstr(user), intOf(at));
        c.pin = integerAt(o, "pin");
        c.ver = integerAt(o, "ver");
        c.resetVer = integerAt(o, "resetVer");
        c.invite = textAt(o, "invite");
        c.inviteSince = integerAt(o, "inviteSince");
        c.banned = flagAt(o, "banned");
        // The posts keep their stored order, which must be ascending, since lastSeq takes the last
        // one.
        if (const auto posts = o.find("posts"); posts != o.end() && posts->value().is_array()) {
            for (const json::value &p : posts->value().get_array()) {
                if (p.is_object())
                    c.posts.append(postOf(p.get_object()));
            }
        }
        s.channels.insert(c.id, c);
    });
    const QMap<QString, QByteArray> gone = d.db.kept.value(kKeptGone);
    for (auto it = gone.constBegin(); it != gone.constEnd(); ++it) {
        const auto v = parseJson(it.value());
        // A record that cannot be read is skipped and the rest is still loaded.
        if (!v || !v->is_array())
            continue;
        for (const json::value &id : v->get_array())
            s.gone[it.key()].insert(textOf(id));
    }
    // Without a kept counter it stays 0, and newChannelID steps over the IDs already taken.
    if (const auto v = parseJson(d.db.kept.value(kKeptMeta).value(QStringLiteral("state"))); v && v->is_object())
        s.counter = quint64(integerAt(v->get_object(), "counter"));
}

} // namespace chan

void loadChannelsDemo(DevServerPrivate &d)
{
    using namespace chan;
    // The demo needs both accounts; if one is missing, nothing is made.
    const User *alice = d.userByEmail(QStringLiteral("alice@zindle.example"));
    const User *bob = d.userByEmail(QStringLiteral("bob@zindle.example"));
    if (!alice || !bob)
        return;
    State &s = stateOf(d);
    if (!s.channels.isEmpty())
        return; // kept in the data folder from an earlier start
    const qint64 now = d.nowMs();
    Channel pub;
    pub.id = QStringLiteral("ch-00000000b0b1");
    pub.name = QStringLiteral("Bob's notes");
    pub.about = QStringLiteral("Short notes on travel, food and photography.");
    pub.isPublic = true;
    pub.owner = bob->userID;
    pub.at = now - 30LL * 86'400'000;
    pub.invite = QStringLiteral("bobnotes2026");
    // Read up to 290 of 300 posts, so the demo shows 10 unread.
    pub.subs.insert(alice->userID, Sub{now - 20LL * 86'400'000, false, 290});
    const QStringList emoji{QStringLiteral("👍"), QStringLiteral("❤️"), QStringLiteral("🔥")};
    for (int i = 1; i <= 300; ++i) {
        Post p;
        p.seq = i;
        p.id = QStringLiteral("demo-bob-%1").arg(i);
        p.cid = p.id;
        // Posts are 40 minutes apart, so the 300th comes 200 hours after the channel was made.
        p.at = pub.at + qint64(i) * 2'400'000;
        p.text = QStringLiteral("Note %1: %2").arg(i).arg(i % 3 == 0 ? QStringLiteral("a morning walk by the river.")
                                                          : i % 3 == 1 ? QStringLiteral("what I cooked tonight.")
                                                                       : QStringLiteral("a photo tip worth keeping."));
        // Edits, reactions and views follow from the post's number, so each fresh demo has the
        // same ones.
        if (i % 25 == 0)
            p.edited = p.at + 60'000;
        if (i % 4 == 0)
            p.reacts.insert(alice->userID, emoji[i % 3]);
        if (i % 7 == 0)
            p.reacts.insert(bob->userID, emoji[(i + 1) % 3]);
        p.viewers.insert(alice->userID);
        if (i % 2 == 0)
            p.viewers.insert(bob->userID);
        pub.posts.append(p);
        // The version starts at 0 here, so post 300 gets version 300 and the bump for the pin
        // below makes the channel 301.
        touch(pub, pub.posts.last());
    }
    pub.pin = 296;
    bump(pub);
    s.channels.insert(pub.id, pub);

    // Stays private, as isPublic is false by default.
    Channel own;
    own.id = QStringLiteral("ch-00000000a11c");
    own.name = QStringLiteral("Alice's family album");
    own.about = QStringLiteral("Only for the people I invite.");
    own.owner = alice->userID;
    own.at = now - 10LL * 86'400'000;
    own.invite = QStringLiteral("alicealbum26");
    // Two of the four posts are read, which leaves two unread.
    own.subs.insert(bob->userID, Sub{now - 9LL * 86'400'000, false, 2});
    for (int i = 1; i <= 4; ++i) {
        Post p;
        p.seq = i;
        p.id = QStringLiteral("demo-alice-%1").arg(i);
        p.cid = p.id;
        p.at = own.at + qint64(i) * 86'400'000;
        p.text = QStringLiteral("Family update %1").arg(i);
        p.viewers.insert(bob->userID);
        own.posts.append(p);
        touch(own, own.posts.last());
    }
    s.channels.insert(own.id, own);
    // Last: adding users may move the records `alice` and `bob` point at.
    addDemoFollowers(d, s.channels[pub.id], now);
}

void keepChannels(DevServerPrivate &d)
{
    using namespace chan;
    if (!d.db.persistent())
        return;
    // Looks for the state without stateOf, so that saving does not create and load one that
    // nothing has used.
    const State *s = d.findChild<State *>(QStringLiteral("channels"), Qt::FindDirectChildrenOnly);
    if (!s)
        return;
    QMap<QString, QByteArray> channels;
    for (const Channel &c : s->channels)
        channels.insert(c.id, channelRecord(c));
    // All channels are written out each time, not just the changed ones.
    d.db.keepAll(kKeptChannel, channels);
    QMap<QString, QByteArray> gone;
    for (auto it = s->gone.constBegin(); it != s->gone.constEnd(); ++it) {
        // Joining and leaving can leave an empty set behind, which is not worth a record.
        if (it->isEmpty())
            continue;
        QStringList ids(it->begin(), it->end());
        // Sorted so that the same set gives the same record.
        ids.sort();
        gone.insert(it.key(), toBytes(jstrList(ids)));
    }
    d.db.keepAll(kKeptGone, gone);
    d.db.keep(kKeptMeta, QStringLiteral("state"), toBytes(json::object{{"counter", qint64(s->counter)}}));
}

} // namespace devserver
