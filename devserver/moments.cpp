// The moments service (/moments): posts, likes, comments, audiences, privacy
// settings, friend tags, the inbox and link previews. The acting user comes
// from the token. Who may see a post is decided by momentVisible alone, for
// every read and every action.

#include "moments_state.h"

#include "core.h"
#include "kept_state.h"
#include "routes.h"
#include "services_state.h"

#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>

namespace devserver {

namespace {

constexpr int kFeedPage = 10;
constexpr int kInboxPage = 20;
// Limits strangers to this many of an author's public posts, through lastPublic; friends are
// limited by the author's range instead.
constexpr int kStrangerPosts = 10;
constexpr int kMaxPictures = 9;
constexpr int kMaxText = 2000;

// A refusal of the moments service, answered with its own error name.
struct MomentsError {
    int code;
    const char *name;
};

// These three throw, so they end a handler from any depth and need no return after them. A route
// that can reach one must be wrapped in guarded, which turns the throw into a reply.
[[noreturn]] void invalid() { throw MomentsError{1001, "MvMomentInvalid"}; }
[[noreturn]] void gone() { throw MomentsError{1004, "MvMomentGone"}; }
[[noreturn]] void notFriend() { throw MomentsError{1002, "MvMomentNotFriend"}; }

// A refusal still travels as HTTP 200; the client tells it from a success by errCode in the body.
HttpResponse refused(const MomentsError &e)
{
    json::object o;
    o["errCode"] = e.code;
    o["errMsg"] = e.name;
    o["errDlt"] = "";
    return HttpResponse{200, "application/json", toBytes(o)};
}

// A handler whose moments refusals become replies.
RouteHandler guarded(RouteHandler handler)
{
    // The handler is moved into the returned lambda, so it lives as long as the route does. Only
    // MomentsError is caught here; other exceptions pass on to the caller.
    return [handler = std::move(handler)](DevServerPrivate &d, const RouteCall &call) {
        try {
            return handler(d, call);
        } catch (const MomentsError &e) {
            return refused(e);
        }
    };
}

// Joins prefix, clock and a counter that goes up on each call, so two IDs made in the same
// millisecond still differ. With the clock at 1700000000000 and the counter at 7, prefix "m" gives
// "m17000000000008". Posts, comments, notices and tags share the one counter.
QString nextID(DevServerPrivate &d, const char *prefix)
{
    MomentsState &m = momentsOf(d);
    return QString::fromLatin1(prefix) + QString::number(d.nowMs()) + QString::number(++m.counter);
}

// Returns a copy, with default values for a user who has saved nothing. Changing it has no effect
// until it is stored back in prefs, as the settings route does.
MomentPrefsRecord prefsOf(DevServerPrivate &d, const QString &userID) { return momentsOf(d).prefs.value(userID); }

bool blockedByAuthor(DevServerPrivate &d, const QString &author, const QString &viewer)
{
    // Either list is enough: the block list of the moments settings or the author's general
    // blacklist. The viewer's own lists play no part here.
    return prefsOf(d, author).block.contains(viewer) || d.db.blacks.value(author).contains(viewer);
}

// How far back friends may look, in milliseconds: "3d" gives 259,200,000. The factors are 64-bit
// because 30 days, 2,592,000,000, no longer fit a signed 32-bit int. Zero stands for no limit and
// is the answer for "all" and for an unknown value.
qint64 rangeMs(const QString &range)
{
    if (range == QLatin1String("3d"))
        return 3LL * 86'400'000;
    if (range == QLatin1String("1m"))
        return 30LL * 86'400'000;
    if (range == QLatin1String("6m"))
        return 182LL * 86'400'000;
    return 0;
}

bool inTags(DevServerPrivate &d, const MomentRecord &post, const QString &viewer)
{
    // A post holds tag IDs, not members, so membership is looked up at each read: adding a friend
    // to a tag changes who sees the older posts that name it. An ID whose tag was deleted matches
    // nobody.
    for (const MomentTagRecord &tag : momentsOf(d).tags.value(post.author)) {
        if (post.tags.contains(tag.id) && tag.members.contains(viewer))
            return true;
    }
    return false;
}

// The author's last ten public posts, newest first.
QStringList lastPublic(DevServerPrivate &d, const QString &author)
{
    QStringList out;
    const QList<MomentRecord> &posts = momentsOf(d).posts;
    // Posts are appended as they are made, so walking backwards gives the newest first. Deleted
    // and non-public posts are skipped without using up a place: with twelve public posts, the two
    // oldest drop out.
    for (auto it = posts.crbegin(); it != posts.crend() && out.size() < kStrangerPosts; ++it) {
        if (!it->deleted && it->author == author && it->visibility == QLatin1String("public"))
            out.append(it->id);
    }
    return out;
}

// Finds deleted posts too, so callers must still ask momentVisible. The pointer leads into the
// posts list and must not be kept across an append to it.
MomentRecord *findPost(DevServerPrivate &d, const QString &id)
{
    for (MomentRecord &p : momentsOf(d).posts) {
        if (p.id == id)
            return &p;
    }
    return nullptr;
}

// The post the viewer may see, or the "gone" refusal.
MomentRecord &visiblePost(DevServerPrivate &d, const QString &id, const QString &viewer)
{
    // A missing post and a hidden one get the same refusal, so the reply does not tell the viewer
    // which it was. The reference returned is to the stored post, and changes made through it are
    // kept.
    MomentRecord *p = findPost(d, id);
    if (!p || !momentVisible(d, *p, viewer))
        gone();
    return *p;
}

json::object personJson(DevServerPrivate &d, const QString &userID)
{
    json::object o;
    o["userID"] = jstr(userID);
    // An unknown user still gives a full object, with empty names and "gone" set, so old likes and
    // comments can be shown. A deleted account that is still in the table keeps its name but is
    // also marked gone.
    const auto it = d.db.users.constFind(userID);
    const bool known = it != d.db.users.constEnd();
    o["nickname"] = jstr(known ? it->nickname : QString());
    o["faceURL"] = jstr(known ? it->faceURL : QString());
    o["gone"] = !known || it->status == QLatin1String("deleted");
    return o;
}

json::array personsJson(DevServerPrivate &d, const QStringList &ids)
{
    json::array out;
    for (const QString &id : ids)
        out.emplace_back(personJson(d, id));
    return out;
}

// A comment is shown to the post's author, to its writer and to the writer's
// friends.
bool commentShown(DevServerPrivate &d, const MomentRecord &post, const MomentCommentRecord &c, const QString &viewer)
{
    return viewer == post.author || viewer == c.userID || d.areFriends(viewer, c.userID);
}

// The same post looks different to each viewer: likes, comments, audience and permissions are
// worked out for the one given. It does not check whether that viewer may see the post, so callers
// must do that first.
json::object postJson(DevServerPrivate &d, const MomentRecord &p, const QString &viewer)
{
    const bool mine = p.author == viewer;
    json::object o;
    o["id"] = jstr(p.id);
    o["author"] = personJson(d, p.author);
    o["text"] = jstr(p.text);
    o["images"] = p.images;
    o["video"] = p.video;
    o["link"] = p.link;
    o["at"] = p.at;
    o["mine"] = mine;
    o["liked"] = p.likes.contains(viewer);
    QStringList likes;
    // The author sees each like; others see their own and those of their friends. If A's post is
    // liked by B and C, and B is not a friend of C, then B's view lists B alone.
    for (const QString &id : p.likes) {
        if (mine || id == viewer || d.areFriends(viewer, id))
            likes.append(id);
    }
    o["likes"] = personsJson(d, likes);
    json::array comments;
    for (const MomentCommentRecord &c : p.comments) {
        if (!commentShown(d, p, c, viewer))
            continue;
        json::object co;
        co["id"] = jstr(c.id);
        co["user"] = personJson(d, c.userID);
        // Null marks a comment made on the post itself; otherwise this is the person answered, not
        // the comment answered.
        co["reply"] = c.replyTo.isEmpty() ? json::value(nullptr) : json::value(personJson(d, c.replyTo));
        co["text"] = jstr(c.text);
        co["at"] = c.at;
        co["mine"] = c.userID == viewer;
        // Must agree with the check in the comment delete route: the comment's writer or the
        // post's author.
        co["canDelete"] = c.userID == viewer || mine;
        comments.emplace_back(std::move(co));
    }
    o["comments"] = std::move(comments);
    // The same condition as in the like and comment routes, so a stranger who can read a public
    // post sees it without the means to answer.
    o["canInteract"] = mine || d.areFriends(p.author, viewer);
    o["canDelete"] = mine;
    o["visibility"] = jstr(p.visibility);
    // The audience is the author's own business.
    o["users"] = mine ? personsJson(d, p.users) : json::array();
    o["tags"] = mine ? jstrList(p.tags) : json::array();
    o["mentions"] = personsJson(d, p.mentions);
    return o;
}

// The ID of an object the user uploaded, from its storage address; "" for
// anything else.
bool uploadedBy(DevServerPrivate &d, const QString &url, const QString &userID)
{
    // True when the address names a stored object of this user. The path "/openim/openim/u1/a.png"
    // leaves the name "u1/a.png", which is then looked up as "openim/u1/a.png".
    const QUrl parsed(url);
    const QString prefix = QStringLiteral("/openim/openim/");
    const QString path = parsed.path();
    if (!path.startsWith(prefix))
        return false;
    const QString name = path.mid(prefix.size());
    // The slash after the user ID is needed: without it user "u1" would also match the objects of
    // "u10". Names with ".." are refused before the lookup.
    if (!name.startsWith(userID + QLatin1Char('/')) || name.contains(QLatin1String("..")))
        return false;
    return servicesOf(d).objects.contains(QStringLiteral("openim/") + name);
}

int graphemes(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() != -1)
        ++n;
    return std::max(0, n - 1);
}

void notify(DevServerPrivate &d, const QString &to, const QString &kind, const QString &from, const MomentRecord &post,
            const QString &commentID = {}, const QString &text = {})
{
    // Nobody is told of their own action, nor of a post they may not see. The second rule covers a
    // mentioned friend whom the audience leaves out: the mention stays on the post, but no notice
    // is made.
    if (to == from || to.isEmpty() || !momentVisible(d, post, to))
        return;
    MomentNoticeRecord n;
    n.id = nextID(d, "n");
    n.to = to;
    n.kind = kind;
    n.from = from;
    n.postID = post.id;
    n.commentID = commentID;
    n.text = text;
    n.at = d.nowMs();
    momentsOf(d).notices.append(n);
}

// Checks the request and builds the post, without storing anything: the ID and the time are still
// unset, and the caller fills them in and appends the post. A refusal at any step therefore leaves
// the state as it was.
MomentRecord createPost(DevServerPrivate &d, const QString &author, const json::object &body)
{
    const Args a(body);
    MomentRecord p;
    p.author = author;
    p.clientID = a.optText("clientID");
    p.text = a.optText("text").trimmed();
    p.visibility = a.optText("visibility", QStringLiteral("public"));
    if (!QStringList{"public", "private", "include", "exclude"}.contains(p.visibility))
        invalid();
    const json::value *images = body.if_contains("images");
    // A null list counts as no pictures; a value of another type is refused.
    if (images && !images->is_null() && !images->is_array())
        invalid();
    if (images && images->is_array()) {
        if (images->get_array().size() > size_t(kMaxPictures))
            invalid();
        for (const json::value &v : images->get_array()) {
            if (!v.is_object())
                invalid();
            const json::object &im = v.get_object();
            const QString url = textAt(im, "url");
            if (!uploadedBy(d, url, author))
                invalid();
            // A fresh object is built with the known fields only, so anything else the client sent
            // is not stored. A size that is missing or not a number becomes 0.
            json::object kept;
            kept["url"] = jstr(url);
            kept["w"] = im.contains("w") && im.at("w").is_number() ? im.at("w").to_number<qint64>() : 0;
            kept["h"] = im.contains("h") && im.at("h").is_number() ? im.at("h").to_number<qint64>() : 0;
            p.images.emplace_back(std::move(kept));
        }
    }
    if (const json::value *video = body.if_contains("video"); video && !video->is_null()) {
        // Pictures and a video exclude each other. This works because the pictures were read
        // first; an empty picture list does not stand in the way.
        if (!video->is_object() || !p.images.empty())
            invalid();
        const json::object &vo = video->get_object();
        const QString url = textAt(vo, "url");
        const QString cover = textAt(vo, "cover");
        // The cover may be left out, but one that is given must be the author's own upload, like
        // the video.
        if (!uploadedBy(d, url, author) || (!cover.isEmpty() && !uploadedBy(d, cover, author)))
            invalid();
        json::object kept;
        kept["url"] = jstr(url);
        kept["cover"] = jstr(cover);
        kept["seconds"] =
            vo.contains("seconds") && vo.at("seconds").is_number() ? vo.at("seconds").to_number<double>() : 0.0;
        kept["w"] = vo.contains("w") && vo.at("w").is_number() ? vo.at("w").to_number<qint64>() : 0;
        kept["h"] = vo.contains("h") && vo.at("h").is_number() ? vo.at("h").to_number<qint64>() : 0;
        p.video = std::move(kept);
    }
    if (const json::value *link = body.if_contains("link"); link && !link->is_null()) {
        if (!link->is_object())
            invalid();
        const json::object &lo = link->get_object();
        const QString url = textAt(lo, "url");
        // A link needs one of these two schemes in lower case. Unlike the video, it may go along
        // with pictures or a video.
        if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://")))
            invalid();
        json::object kept;
        kept["url"] = jstr(url);
        kept["title"] = jstr(textAt(lo, "title"));
        kept["image"] = jstr(textAt(lo, "image"));
        kept["site"] = jstr(textAt(lo, "site"));
        p.link = std::move(kept);
    }
    if (graphemes(p.text) > kMaxText)
        invalid();
    // Text was trimmed above, so a post of spaces alone, with nothing attached, is refused. Video
    // and link stay null unless the request set them.
    if (p.text.isEmpty() && p.images.empty() && p.video.is_null() && p.link.is_null())
        invalid();
    const bool chosen = p.visibility == QLatin1String("include") || p.visibility == QLatin1String("exclude");
    // The lists count only for "include" and "exclude"; with "public" or "private" any that were
    // sent are dropped and not checked.
    p.users = chosen ? a.optTexts("users") : QStringList();
    p.tags = chosen ? a.optTexts("tags") : QStringList();
    p.users.removeDuplicates();
    p.tags.removeDuplicates();
    for (const QString &u : p.users) {
        if (!d.areFriends(author, u))
            invalid();
    }
    // Only the author's own tags may be named. A copy of the list is enough, since nothing here
    // changes it.
    const QList<MomentTagRecord> own = momentsOf(d).tags.value(author);
    for (const QString &t : p.tags) {
        if (std::none_of(own.begin(), own.end(), [&](const MomentTagRecord &r) { return r.id == t; }))
            invalid();
    }
    // An "include" that names nobody would be visible to the author alone, so it is refused. An
    // empty "exclude" is accepted and leaves the post open to friends, but not to strangers, who
    // need "public".
    if (p.visibility == QLatin1String("include") && p.users.isEmpty() && p.tags.isEmpty())
        invalid();
    p.mentions = a.optTexts("mentions");
    p.mentions.removeDuplicates();
    // Nobody but the author sees a private post, so a mention in it could reach no one.
    if (!p.mentions.isEmpty() && p.visibility == QLatin1String("private"))
        invalid();
    for (const QString &u : p.mentions) {
        if (!d.areFriends(author, u))
            invalid();
    }
    return p;
}

json::object prefsJson(DevServerPrivate &d, const QString &userID)
{
    const MomentPrefsRecord p = prefsOf(d, userID);
    json::object o;
    o["cover"] = jstr(p.cover);
    o["range"] = jstr(p.range);
    o["strangers"] = p.strangers;
    o["block"] = personsJson(d, p.block);
    o["mute"] = personsJson(d, p.mute);
    return o;
}

// The full list is the reply to reading, saving and deleting tags alike, so a client can replace
// its copy each time.
json::object tagsJson(DevServerPrivate &d, const QString &owner)
{
    json::array list;
    for (const MomentTagRecord &t : momentsOf(d).tags.value(owner)) {
        json::object o;
        o["id"] = jstr(t.id);
        o["name"] = jstr(t.name);
        o["members"] = personsJson(d, t.members);
        list.emplace_back(std::move(o));
    }
    return json::object{{"tags", std::move(list)}};
}

// A page of posts from the list (newest first) after the cursor (a post ID).
json::object pageOf(DevServerPrivate &d, const QList<const MomentRecord *> &posts, const QString &cursor,
                    const QString &viewer)
{
    qsizetype start = 0;
    if (!cursor.isEmpty()) {
        // Assume the cursor is not found: starting at the end gives an empty page and an empty
        // cursor, which ends the paging rather than starting again at the top.
        start = posts.size();
        for (qsizetype i = 0; i < posts.size(); ++i) {
            if (posts[i]->id == cursor) {
                start = i + 1;
                break;
            }
        }
    }
    json::array items;
    qsizetype i = start;
    for (; i < posts.size() && items.size() < size_t(kFeedPage); ++i)
        items.emplace_back(postJson(d, *posts[i], viewer));
    json::object page;
    page["items"] = std::move(items);
    // The cursor is the last post shown, and is empty once the list is used up. With 25 posts the
    // first page holds 0 to 9 and names post 9, the next starts at 10, and the third holds 20 to
    // 24 and names none.
    page["cursor"] = i < posts.size() && i > 0 ? jstr(posts[i - 1]->id) : json::string();
    return page;
}

// The viewer's feed: visible posts of the viewer and of friends whose posts the
// viewer has not muted, newest first.
QList<const MomentRecord *> feedOf(DevServerPrivate &d, const QString &viewer)
{
    // Muting works here only: a muted friend's posts leave the feed and the badge but can still be
    // opened on that friend's own page. The viewer's own posts skip both tests.
    const MomentPrefsRecord mine = prefsOf(d, viewer);
    QList<const MomentRecord *> out;
    const QList<MomentRecord> &posts = momentsOf(d).posts;
    for (auto it = posts.crbegin(); it != posts.crend(); ++it) {
        if (it->author != viewer && (!d.areFriends(viewer, it->author) || mine.mute.contains(it->author)))
            continue;
        // The list holds pointers into the stored posts, so it must be used before a post is
        // added.
        if (momentVisible(d, *it, viewer))
            out.append(&*it);
    }
    return out;
}

struct LinkPreview {
    const char *url;
    const char *title;
    const char *image;
    const char *site;
};

// Canned previews: the local service never fetches outside.
const LinkPreview kLinks[] = {
    {"https://zindle.example/blog/spring", "Zindle 春季更新：朋友圈来了", "", "Zindle"},
    {"https://news.example.com/today", "今日要闻", "", "News Example"},
    {"https://www.example.com/", "Example Domain", "", "example.com"},
};

void registerPosts(RouteTable &table)
{
    table.add("GET", QStringLiteral("/moments/badge"), Auth::ImToken,
              guarded([](DevServerPrivate &d, const RouteCall &c) {
                  const QString me = c.who.userID;
                  // Zero for a user who has never marked the feed as seen, so all the friends'
                  // posts in the feed count as new.
                  const qint64 seen = momentsOf(d).seenAt.value(me);
                  json::object o;
                  qint64 posts = 0;
                  const MomentRecord *latest = nullptr;
                  for (const MomentRecord *p : feedOf(d, me)) {
                      // Own posts are not news. A post made in the very millisecond of the last
                      // look counts as seen.
                      if (p->author == me || p->at <= seen)
                          continue;
                      ++posts;
                      // The feed runs newest first, so the first post to pass the test is the
                      // latest, and its author is the face shown on the badge.
                      if (!latest)
                          latest = p;
                  }
                  qint64 unread = 0;
                  // A true comparison adds 1. This count does not depend on the time above:
                  // opening the feed clears the posts, and reading the inbox clears the notices.
                  for (const MomentNoticeRecord &n : momentsOf(d).notices)
                      unread += n.to == me && !n.read;
                  const json::object person = latest ? personJson(d, latest->author) : json::object();
                  o["posts"] = posts;
                  o["userID"] = jstr(latest ? latest->author : QString());
                  o["faceURL"] = person.contains("faceURL") ? person.at("faceURL") : json::value("");
                  o["nickname"] = person.contains("nickname") ? person.at("nickname") : json::value("");
                  o["unread"] = unread;
                  return d.ok(o);
              }));
    table.add("POST", QStringLiteral("/moments/seen"), Auth::ImToken, [](DevServerPrivate &d, const RouteCall &c) {
        // Uses the server's clock, the same one that stamps posts, so the badge compares like with
        // like.
        momentsOf(d).seenAt[c.who.userID] = d.nowMs();
        return d.ok();
    });
    // No guarded is needed, as nothing called here throws a refusal.
    table.add("GET", QStringLiteral("/moments/feed"), Auth::ImToken, [](DevServerPrivate &d, const RouteCall &c) {
        json::object page =
            pageOf(d, feedOf(d, c.who.userID),
                   c.request.query.queryItemValue(QStringLiteral("cursor"), QUrl::FullyDecoded), c.who.userID);
        const json::object me = personJson(d, c.who.userID);
        json::object profile;
        profile["userID"] = jstr(c.who.userID);
        profile["nickname"] = me.at("nickname");
        profile["faceURL"] = me.at("faceURL");
        profile["cover"] = jstr(prefsOf(d, c.who.userID).cover);
        profile["range"] = jstr(prefsOf(d, c.who.userID).range);
        profile["friend"] = false;
        profile["limited"] = false;
        page["profile"] = std::move(profile);
        return d.ok(page);
    });
    table.add(
        "GET", QStringLiteral("/moments/user/{}"), Auth::ImToken, guarded([](DevServerPrivate &d, const RouteCall &c) {
            const QString owner = c.params.value(0);
            const QString viewer = c.who.userID;
            if (!d.db.users.contains(owner))
                gone();
            QList<const MomentRecord *> posts;
            const QList<MomentRecord> &all = momentsOf(d).posts;
            for (auto it = all.crbegin(); it != all.crend(); ++it) {
                // The walk covers all posts of the owner, and momentVisible does the limiting:
                // friends stop at the range, strangers at the last ten public posts.
                if (it->author == owner && momentVisible(d, *it, viewer))
                    posts.append(&*it);
            }
            json::object page =
                pageOf(d, posts, c.request.query.queryItemValue(QStringLiteral("cursor"), QUrl::FullyDecoded), viewer);
            const json::object person = personJson(d, owner);
            const bool friends = owner == viewer || d.areFriends(owner, viewer);
            json::object profile;
            profile["userID"] = jstr(owner);
            profile["nickname"] = person.at("nickname");
            profile["faceURL"] = person.at("faceURL");
            profile["cover"] = jstr(prefsOf(d, owner).cover);
            profile["range"] = jstr(prefsOf(d, owner).range);
            profile["friend"] = friends && owner != viewer;
            // Tells the client that it shows a stranger's view, where older or non-public posts
            // may exist. The owner's own page has both flags false.
            profile["limited"] = !friends;
            page["profile"] = std::move(profile);
            return d.ok(page);
        }));
    table.add("GET", QStringLiteral("/moments/thumbs/{}"), Auth::ImToken, [](DevServerPrivate &d, const RouteCall &c) {
        const QString owner = c.params.value(0);
        json::array thumbs;
        const QList<MomentRecord> &all = momentsOf(d).posts;
        // Counts thumbnails, not posts: posts with text or a link alone are passed over until four
        // are found or the list ends.
        for (auto it = all.crbegin(); it != all.crend() && thumbs.size() < 4; ++it) {
            if (it->author != owner || !momentVisible(d, *it, c.who.userID))
                continue;
            if (!it->images.empty())
                thumbs.emplace_back(it->images.front().as_object().at("url"));
            else if (it->video.is_object())
                thumbs.emplace_back(it->video.as_object().at("cover"));
        }
        return d.ok(json::object{{"thumbs", std::move(thumbs)}});
    });
    table.add("GET", QStringLiteral("/moments/post/{}"), Auth::ImToken,
              guarded([](DevServerPrivate &d, const RouteCall &c) {
                  return d.ok(postJson(d, visiblePost(d, c.params.value(0), c.who.userID), c.who.userID));
              }));
    table.add("POST", QStringLiteral("/moments/post"), Auth::ImToken,
              guarded([](DevServerPrivate &d, const RouteCall &c) {
                  const QString me = c.who.userID;
                  const QString clientID = Args(c.body).optText("clientID");
                  // A client that sends the same post again, say after a lost reply, gets the
                  // first one back instead of a second copy. Without a clientID there is no such
                  // check, and a deleted post does not count as a match.
                  if (!clientID.isEmpty()) {
                      for (const MomentRecord &p : momentsOf(d).posts) {
                          if (p.author == me && p.clientID == clientID && !p.deleted)
                              return d.ok(postJson(d, p, me));
                      }
                  }
                  MomentRecord p = createPost(d, me, c.body);
                  // The ID, the time and the append come before the notices. Each notice stores
                  // the post's ID, and with the time still 0 an author's range of "3d" would make
                  // momentVisible hide the post from the mentioned friends, so no notice would be
                  // made.
                  p.id = nextID(d, "m");
                  p.at = d.nowMs();
                  momentsOf(d).posts.append(p);
                  for (const QString &u : p.mentions)
                      notify(d, u, QStringLiteral("mention"), me, p);
                  return d.ok(postJson(d, p, me));
              }));
    table.add("POST", QStringLiteral("/moments/post/{}/delete"), Auth::ImToken,
              guarded([](DevServerPrivate &d, const RouteCall &c) {
                  MomentRecord &p = visiblePost(d, c.params.value(0), c.who.userID);
                  if (p.author != c.who.userID)
                      gone();
                  // The record stays, with its likes and comments, but momentVisible now hides it
                  // from everyone, its author included. A second delete is therefore answered as
                  // gone.
                  p.deleted = true;
                  return d.ok();
              }));
    // One loop makes both routes; the flag is captured by value, so each handler keeps its own.
    for (const bool like : {true, false}) {
        table.add("POST", like ? QStringLiteral("/moments/post/{}/like") : QStringLiteral("/moments/post/{}/unlike"),
                  Auth::ImToken, guarded([like](DevServerPrivate &d, const RouteCall &c) {
                      const QString me = c.who.userID;
                      MomentRecord &p = visiblePost(d, c.params.value(0), me);
                      // A stranger can get this far with a public post, so the refusal says "not a
                      // friend" rather than "gone".
                      if (p.author != me && !d.areFriends(p.author, me))
                          notFriend();
                      // A repeated like changes nothing and sends no second notice. Taking a like
                      // back and giving it again does send a new one.
                      if (like && !p.likes.contains(me)) {
                          p.likes.append(me);
                          notify(d, p.author, QStringLiteral("like"), me, p);
                      } else if (!like) {
                          p.likes.removeAll(me);
                      }
                      return d.ok(postJson(d, p, me));
                  }));
    }
    table.add("POST", QStringLiteral("/moments/post/{}/comment"), Auth::ImToken,
              guarded([](DevServerPrivate &d, const RouteCall &c) {
                  const QString me = c.who.userID;
                  MomentRecord &p = visiblePost(d, c.params.value(0), me);
                  if (p.author != me && !d.areFriends(p.author, me))
                      notFriend();
                  const Args a(c.body);
                  const QString text = a.optText("text").trimmed();
                  if (text.isEmpty() || graphemes(text) > 500)
                      invalid();
                  // "replyTo" names the comment answered; its writer is the person replied to.
                  const QString replyID = a.optText("replyTo");
                  QString replyTo;
                  if (!replyID.isEmpty()) {
                      const auto answered = std::find_if(p.comments.begin(), p.comments.end(),
                                                         [&](const MomentCommentRecord &x) { return x.id == replyID; });
                      if (answered == p.comments.end())
                          invalid();
                      // The ID is copied out here because the append below may move the list and
                      // leave the iterator invalid.
                      replyTo = answered->userID;
                  }
                  // Answering one's own comment is stored as a plain comment, without a person
                  // replied to.
                  MomentCommentRecord comment{nextID(d, "c"), me, replyTo == me ? QString() : replyTo, text, d.nowMs()};
                  p.comments.append(comment);
                  if (!comment.replyTo.isEmpty())
                      notify(d, comment.replyTo, QStringLiteral("reply"), me, p, comment.id, text);
                  // One comment gives the post's author at most one notice. On A's post, C
                  // answering B sends "reply" to B and "comment" to A; C answering A sends A the
                  // "reply" alone.
                  if (comment.replyTo != p.author)
                      notify(d, p.author, QStringLiteral("comment"), me, p, comment.id, text);
                  return d.ok(postJson(d, p, me));
              }));
    table.add("POST", QStringLiteral("/moments/comment/{}/delete"), Auth::ImToken,
              guarded([](DevServerPrivate &d, const RouteCall &c) {
                  const QString me = c.who.userID;
                  const QString id = c.params.value(0);
                  // The route gets only the comment's ID, so all posts are searched.
                  for (MomentRecord &p : momentsOf(d).posts) {
                      for (qsizetype i = 0; i < p.comments.size(); ++i) {
                          if (p.comments[i].id != id)
                              continue;
                          // The writer or the post's author may delete, and only while the post is
                          // visible to them: a writer whom the author has since blocked is
                          // refused.
                          if (!momentVisible(d, p, me) || (p.comments[i].userID != me && p.author != me))
                              gone();
                          // Removing inside the loop is fine because the handler returns straight
                          // away, before the index or the list is used again.
                          p.comments.removeAt(i);
                          return d.ok(postJson(d, p, me));
                      }
                  }
                  gone();
              }));
    table.add("POST", QStringLiteral("/moments/report"), Auth::ImToken,
              guarded([](DevServerPrivate &d, const RouteCall &c) {
                  const Args a(c.body);
                  const QString reason = a.optText("reason").trimmed();
                  if (reason.isEmpty())
                      invalid();
                  // Called for its refusal only: a post the user may not see cannot be reported,
                  // nor can a comment under it.
                  visiblePost(d, a.optText("postID"), c.who.userID);
                  const QString commentID = a.optText("commentID");
                  // The target is the comment's ID when one was sent, otherwise the post's.
                  momentsOf(d).reports.append({c.who.userID, commentID.isEmpty() ? a.optText("postID") : commentID});
                  return d.ok();
              }));
    table.add("GET", QStringLiteral("/moments/link"), Auth::ImToken, [](DevServerPrivate &d, const RouteCall &c) {
        const QString url = c.request.query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded);
        const QUrl parsed(url);
        // An address that cannot be previewed is not an error: the reply is a plain success
        // without a preview.
        if (url.isEmpty() || (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https")))
            return d.ok();
        json::object o;
        o["url"] = jstr(url);
        o["title"] = "";
        o["image"] = "";
        o["site"] = jstr(parsed.host());
        for (const LinkPreview &l : kLinks) {
            // Only an exact match takes the canned texts. Any other web address keeps an empty
            // title and image, with its host as the site.
            if (url == QLatin1String(l.url)) {
                o["title"] = l.title;
                o["image"] = l.image;
                o["site"] = l.site;
            }
        }
        return d.ok(o);
    });
}

void registerSettings(RouteTable &table)
{
    table.add("GET", QStringLiteral("/moments/prefs"), Auth::ImToken,
              [](DevServerPrivate &d, const RouteCall &c) { return d.ok(prefsJson(d, c.who.userID)); });
    table.add("POST", QStringLiteral("/moments/prefs"), Auth::ImToken,
              guarded([](DevServerPrivate &d, const RouteCall &c) {
                  const QString me = c.who.userID;
                  // One setting per request. This also makes sure that there is a first key to
                  // read below.
                  if (c.body.size() != 1)
                      invalid();
                  // Works on a copy that is stored only at the end, so a refusal in any branch
                  // leaves the saved settings untouched.
                  MomentPrefsRecord p = prefsOf(d, me);
                  const Args a(c.body);
                  const QString key = qstr(c.body.begin()->key());
                  if (key == QLatin1String("cover")) {
                      const QString cover = a.optText("cover");
                      if (!cover.isEmpty() && !uploadedBy(d, cover, me))
                          invalid();
                      p.cover = cover;
                  } else if (key == QLatin1String("range")) {
                      p.range = a.optText("range");
                      // The text is checked here because rangeMs reads an unknown value as no
                      // limit.
                      if (!QStringList{"3d", "1m", "6m", "all"}.contains(p.range))
                          invalid();
                  } else if (key == QLatin1String("strangers")) {
                      if (!c.body.at("strangers").is_bool())
                          invalid();
                      p.strangers = c.body.at("strangers").get_bool();
                  } else if (key == QLatin1String("block") || key == QLatin1String("mute")) {
                      // "block" and "mute" replace the whole list, while the Add and Del forms
                      // below change one entry of it.
                      QStringList list = a.optTexts(key == QLatin1String("block") ? "block" : "mute");
                      list.removeDuplicates();
                      (key == QLatin1String("block") ? p.block : p.mute) = list;
                  } else if (key == QLatin1String("blockAdd") || key == QLatin1String("muteAdd") ||
                             key == QLatin1String("blockDel") || key == QLatin1String("muteDel")) {
                      const QString who = a.optText(key.toLatin1().constData());
                      if (who.isEmpty() || who == me)
                          invalid();
                      QStringList &list = key.startsWith(QLatin1String("block")) ? p.block : p.mute;
                      // Removing first serves both forms: Del is then done, and Add cannot leave
                      // the same user in the list twice.
                      list.removeAll(who);
                      if (key.endsWith(QLatin1String("Add")))
                          list.append(who);
                  } else {
                      invalid();
                  }
                  momentsOf(d).prefs[me] = p;
                  return d.ok(prefsJson(d, me));
              }));
    table.add("GET", QStringLiteral("/moments/tags"), Auth::ImToken,
              [](DevServerPrivate &d, const RouteCall &c) { return d.ok(tagsJson(d, c.who.userID)); });
    table.add(
        "POST", QStringLiteral("/moments/tags"), Auth::ImToken, guarded([](DevServerPrivate &d, const RouteCall &c) {
            const QString me = c.who.userID;
            const Args a(c.body);
            const QString name = a.optText("name").trimmed();
            QStringList members = a.optTexts("members");
            members.removeDuplicates();
            if (name.isEmpty())
                invalid();
            for (const QString &m : members) {
                if (!d.areFriends(me, m))
                    invalid();
            }
            // The brackets create an empty list for a user without tags. The reference stays good
            // through the nextID call, which changes only the counter.
            QList<MomentTagRecord> &tags = momentsOf(d).tags[me];
            const QString id = a.optText("id");
            if (id.isEmpty()) {
                tags.append(MomentTagRecord{nextID(d, "t"), name, members});
            } else {
                auto it = std::find_if(tags.begin(), tags.end(), [&](const MomentTagRecord &t) { return t.id == id; });
                if (it == tags.end())
                    invalid();
                // Saving an existing tag replaces its name and all its members; the ID stays, so
                // posts that name the tag follow the new membership.
                it->name = name;
                it->members = members;
            }
            return d.ok(tagsJson(d, me));
        }));
    table.add("POST", QStringLiteral("/moments/tags/{}/delete"), Auth::ImToken,
              [](DevServerPrivate &d, const RouteCall &c) {
                  const QString id = c.params.value(0);
                  QList<MomentTagRecord> &tags = momentsOf(d).tags[c.who.userID];
                  // An unknown ID removes nothing and still gets the current list. Posts that name
                  // the deleted tag are not touched; inTags simply finds no match for it.
                  tags.removeIf([&](const MomentTagRecord &t) { return t.id == id; });
                  return d.ok(tagsJson(d, c.who.userID));
              });
}

void registerInbox(RouteTable &table)
{
    table.add("GET", QStringLiteral("/moments/inbox"), Auth::ImToken, [](DevServerPrivate &d, const RouteCall &c) {
        const QString me = c.who.userID;
        // Unlike the feed, whose cursor is a post ID, this one counts notices. With 45 of them the
        // cursors are "20", "40" and then empty. Text that is not a number reads as 0, and a
        // negative offset is raised to 0 below.
        const qint64 start =
            c.request.query.queryItemValue(QStringLiteral("cursor")).toLongLong(); // an offset; 0 when absent
        QList<const MomentNoticeRecord *> mine;
        const QList<MomentNoticeRecord> &all = momentsOf(d).notices;
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            if (it->to == me)
                mine.append(&*it);
        }
        json::array items;
        qsizetype i = std::max<qint64>(start, 0);
        for (; i < mine.size() && items.size() < size_t(kInboxPage); ++i) {
            const MomentNoticeRecord &n = *mine[i];
            const MomentRecord *p = findPost(d, n.postID);
            // Visibility is asked again at each read, since the post may have been deleted or its
            // audience changed after the notice was made. The notice itself stays in the list, but
            // without the post's text and picture.
            const bool postGone = !p || !momentVisible(d, *p, me);
            json::object o;
            o["id"] = jstr(n.id);
            o["kind"] = jstr(n.kind);
            o["from"] = personJson(d, n.from);
            o["postID"] = jstr(n.postID);
            o["commentID"] = jstr(n.commentID);
            o["text"] = jstr(n.text);
            o["postText"] = jstr(postGone ? QString() : p->text);
            QString thumb;
            // p may be null, so each use of it has to come after the postGone test.
            if (!postGone && !p->images.empty())
                thumb = qstr(p->images.front().as_object().at("url").as_string());
            else if (!postGone && p->video.is_object())
                thumb = qstr(p->video.as_object().at("cover").as_string());
            o["thumb"] = jstr(thumb);
            o["postGone"] = postGone;
            o["at"] = n.at;
            o["read"] = n.read;
            items.emplace_back(std::move(o));
        }
        json::object page;
        page["items"] = std::move(items);
        page["cursor"] = i < mine.size() ? json::value(jstr(QString::number(i))) : json::value("");
        return d.ok(page);
    });
    table.add("POST", QStringLiteral("/moments/inbox/read"), Auth::ImToken,
              [](DevServerPrivate &d, const RouteCall &c) {
                  // Marks the user's whole inbox, not just the page last fetched, so the badge's
                  // unread count falls to 0.
                  for (MomentNoticeRecord &n : momentsOf(d).notices) {
                      if (n.to == c.who.userID)
                          n.read = true;
                  }
                  return d.ok();
              });
}

} // namespace

// Makes the state on first use and fills it from the kept records. The pointer is set before
// loading, so a call to momentsOf during the load would return this same state instead of starting
// another one.
MomentsState &momentsOf(DevServerPrivate &d)
{
    if (!d.moments) {
        d.moments = std::make_shared<MomentsState>();
        loadKeptMoments(d, *d.moments);
    }
    return *d.moments;
}

// The order of the tests matters. Deletion comes first and holds for the author too; the author
// comes next, so no setting can hide a post from its writer; blocks come before friendship, so a
// blocked friend sees nothing.
bool momentVisible(DevServerPrivate &d, const MomentRecord &post, const QString &viewer)
{
    if (post.deleted)
        return false;
    if (viewer == post.author)
        return true;
    if (blockedByAuthor(d, post.author, viewer) || post.visibility == QLatin1String("private"))
        return false;
    const MomentPrefsRecord prefs = prefsOf(d, post.author);
    // Strangers need a public post, an author who lets them in, and a place among the last ten.
    // The range is not applied to them, as this branch returns before it is read.
    if (!d.areFriends(post.author, viewer)) {
        return post.visibility == QLatin1String("public") && prefs.strangers &&
            lastPublic(d, post.author).contains(post.id);
    }
    // With "3d", a post exactly three days old is still shown and one a millisecond older is not.
    // The age is taken at each read, so posts drop out of friends' view without being changed.
    if (const qint64 range = rangeMs(prefs.range); range > 0 && post.at < d.nowMs() - range)
        return false;
    // Being named directly or through a tag is enough to be let in; for "exclude" below, either
    // one is enough to be kept out.
    if (post.visibility == QLatin1String("include"))
        return post.users.contains(viewer) || inTags(d, post, viewer);
    if (post.visibility == QLatin1String("exclude"))
        return !post.users.contains(viewer) && !inTags(d, post, viewer);
    return true;
}

// The handlers hold no state of their own beyond the like flag: what they read and change is
// reached through the DevServerPrivate passed to each call.
void registerMomentsRoutes(RouteTable &table)
{
    registerPosts(table);
    registerSettings(table);
    registerInbox(table);
}

} // namespace devserver
