/*
 * Reads the moments service's JSON into plain records and writes posts, people, media and comments
 * back under the same keys, so that a cached post can go through the same readers as a fresh
 * reply. Reading runs from the top down: a page or post takes its own fields and hands nested
 * values to the readers of the records inside it. A missing or mistyped value becomes a default,
 * while a video, link or shared card without its required field becomes none. Shared cards and the
 * feed cache travel as JSON text, and text that does not parse gives an empty result.
 */
#include "services/moments_records.h"

#include "core/json.h"
#include "ui/toolkit/text_tools.h"

#include <QRegularExpression>

namespace mv {

namespace {

// An absent record is written as an explicit null, so its key stays in the object. Reading that
// null back gives no record again, because its URL is then empty.
json::value textOrNull(const std::optional<json::object> &o) { return o ? json::value(*o) : json::value(nullptr); }

// Keeps the array's order and filters nothing by ID: an entry without a userID still becomes a
// person, with an empty one.
QList<MomentPerson> persons(const json::object &o, std::string_view key)
{
    QList<MomentPerson> out;
    for (const json::object &m : jsonMaps(o, key))
        out.append(MomentPerson::from(m));
    return out;
}

json::array personsJson(const QList<MomentPerson> &list)
{
    json::array out;
    for (const MomentPerson &p : list)
        out.emplace_back(p.toJson());
    return out;
}

// A flag reads true unless the value is exactly the boolean false.
bool unlessFalse(const json::value &v) { return !(v.is_bool() && !v.get_bool()); }

} // namespace

// The values are placed by position, so their order must follow the declaration of the fields.
// Three of them are strings, and a swap would still compile while putting the nickname where the
// face URL belongs.
MomentPerson MomentPerson::from(const json::value &v)
{
    const json::object o = jsonMap(v);
    return MomentPerson{jsonText(o, "userID"), jsonText(o, "nickname"), jsonText(o, "faceURL"), jsonTrue(o, "gone")};
}

json::object MomentPerson::toJson() const
{
    json::object o;
    o["userID"] = jstr(userID);
    o["nickname"] = jstr(nickname);
    o["faceURL"] = jstr(faceURL);
    o["gone"] = gone;
    return o;
}

MomentImage MomentImage::from(const json::value &v)
{
    const json::object o = jsonMap(v);
    return MomentImage{jsonText(o, "url"), jsonInt(o, "w"), jsonInt(o, "h")};
}

json::object MomentImage::toJson() const
{
    json::object o;
    o["url"] = jstr(url);
    o["w"] = w;
    o["h"] = h;
    return o;
}

// The URL decides whether there is a video at all. Null and an object without a URL both give
// none, so Moment::from can assign the result without a check of its own.
std::optional<MomentVideo> MomentVideo::from(const json::value &v)
{
    const json::object o = jsonMap(v);
    MomentVideo video{jsonText(o, "url"), jsonText(o, "cover"), jsonDouble(o, "seconds"), jsonInt(o, "w"),
                      jsonInt(o, "h")};
    if (video.url.isEmpty())
        return std::nullopt;
    return video;
}

json::object MomentVideo::toJson() const
{
    json::object o;
    o["url"] = jstr(url);
    o["cover"] = jstr(cover);
    o["seconds"] = double(seconds);
    o["w"] = w;
    o["h"] = h;
    return o;
}

// A title or picture alone makes no link; only a URL does.
std::optional<MomentLink> MomentLink::from(const json::value &v)
{
    const json::object o = jsonMap(v);
    MomentLink link{jsonText(o, "url"), jsonText(o, "title"), jsonText(o, "image"), jsonText(o, "site")};
    if (link.url.isEmpty())
        return std::nullopt;
    return link;
}

json::object MomentLink::toJson() const
{
    json::object o;
    o["url"] = jstr(url);
    o["title"] = jstr(title);
    o["image"] = jstr(image);
    o["site"] = jstr(site);
    return o;
}

MomentComment MomentComment::from(const json::value &v)
{
    const json::object o = jsonMap(v);
    MomentComment c;
    c.id = jsonText(o, "id");
    c.user = MomentPerson::from(jsonAt(o, "user"));
    // The test for an object is needed because the person reader never fails: a null reply would
    // otherwise become a person with empty fields, and the comment would look like an answer to
    // somebody.
    if (const json::value &reply = jsonAt(o, "reply"); reply.is_object())
        c.reply = MomentPerson::from(reply);
    c.text = jsonText(o, "text");
    c.at = jsonInt(o, "at");
    c.mine = jsonTrue(o, "mine");
    c.canDelete = jsonTrue(o, "canDelete");
    return c;
}

json::object MomentComment::toJson() const
{
    json::object o;
    o["id"] = jstr(id);
    o["user"] = user.toJson();
    o["reply"] = reply ? json::value(reply->toJson()) : json::value(nullptr);
    o["text"] = jstr(text);
    o["at"] = at;
    o["mine"] = mine;
    o["canDelete"] = canDelete;
    return o;
}

Moment Moment::from(const json::value &v)
{
    const json::object o = jsonMap(v);
    Moment m;
    m.id = jsonText(o, "id");
    m.author = MomentPerson::from(jsonAt(o, "author"));
    m.text = jsonText(o, "text");
    for (const json::object &image : jsonMaps(o, "images"))
        m.images.append(MomentImage::from(image));
    m.video = MomentVideo::from(jsonAt(o, "video"));
    m.link = MomentLink::from(jsonAt(o, "link"));
    m.at = jsonInt(o, "at");
    m.mine = jsonTrue(o, "mine");
    m.liked = jsonTrue(o, "liked");
    m.likes = persons(o, "likes");
    for (const json::object &c : jsonMaps(o, "comments"))
        m.comments.append(MomentComment::from(c));
    m.canInteract = jsonTrue(o, "canInteract");
    m.visibility = jsonText(o, "visibility");
    // The assignment above has replaced the field's own default with the text read, so a missing
    // visibility has to be turned into "public" again here.
    if (m.visibility.isEmpty())
        m.visibility = QStringLiteral("public");
    m.users = persons(o, "users");
    // Tags are plain texts, not records, so they are read element by element. A value that is not
    // an array leaves the list empty.
    if (const json::value &tags = jsonAt(o, "tags"); tags.is_array()) {
        for (const json::value &t : tags.get_array())
            m.tags.append(jsonText(t));
    }
    m.mentions = persons(o, "mentions");
    return m;
}

// Has to write each key that Moment::from reads, because the feed cache stores this form. A field
// added to one side only would be lost when a cached post is read.
json::object Moment::toJson() const
{
    json::object o;
    o["id"] = jstr(id);
    o["author"] = author.toJson();
    o["text"] = jstr(text);
    json::array pictures;
    for (const MomentImage &i : images)
        pictures.emplace_back(i.toJson());
    o["images"] = std::move(pictures);
    o["video"] = textOrNull(video ? std::optional<json::object>(video->toJson()) : std::nullopt);
    o["link"] = textOrNull(link ? std::optional<json::object>(link->toJson()) : std::nullopt);
    o["at"] = at;
    o["mine"] = mine;
    o["liked"] = liked;
    o["likes"] = personsJson(likes);
    json::array list;
    for (const MomentComment &c : comments)
        list.emplace_back(c.toJson());
    o["comments"] = std::move(list);
    o["canInteract"] = canInteract;
    o["visibility"] = jstr(visibility);
    o["users"] = personsJson(users);
    json::array tagList;
    for (const QString &t : tags)
        tagList.emplace_back(jstr(t));
    o["tags"] = std::move(tagList);
    o["mentions"] = personsJson(mentions);
    return o;
}

// The first picture wins even when its own URL is empty; a video's cover is considered only for a
// post without pictures.
QString Moment::thumb() const
{
    if (!images.isEmpty())
        return images.first().url;
    if (video)
        return video->cover;
    return {};
}

MomentProfile MomentProfile::from(const json::value &v)
{
    const json::object o = jsonMap(v);
    MomentProfile p;
    p.nickname = jsonText(o, "nickname");
    p.faceURL = jsonText(o, "faceURL");
    p.cover = jsonText(o, "cover");
    p.range = jsonText(o, "range");
    // An unset range counts as "all", the same rule that MomentPrefs::from keeps.
    if (p.range.isEmpty())
        p.range = QStringLiteral("all");
    p.limited = jsonTrue(o, "limited");
    return p;
}

// Takes the reply's data object itself and keeps the posts in the order sent. An empty object
// gives an empty page whose cursor says that there is no next one.
MomentPage MomentPage::from(const json::object &data)
{
    MomentPage page;
    page.profile = MomentProfile::from(jsonAt(data, "profile"));
    for (const json::object &m : jsonMaps(data, "items"))
        page.items.append(Moment::from(m));
    page.cursor = jsonText(data, "cursor");
    return page;
}

MomentTag MomentTag::from(const json::value &v)
{
    const json::object o = jsonMap(v);
    return MomentTag{jsonText(o, "id"), jsonText(o, "name"), persons(o, "members")};
}

// Named apart from the other readers because this record has a field called from, and C++ does not
// allow a static function of the same name beside it.
MomentNotice MomentNotice::fromJson(const json::value &v)
{
    const json::object o = jsonMap(v);
    MomentNotice n;
    n.kind = jsonText(o, "kind");
    n.from = MomentPerson::from(jsonAt(o, "from"));
    n.postID = jsonText(o, "postID");
    n.text = jsonText(o, "text");
    n.postText = jsonText(o, "postText");
    n.thumb = jsonText(o, "thumb");
    n.postGone = jsonTrue(o, "postGone");
    n.at = jsonInt(o, "at");
    n.read = jsonTrue(o, "read");
    return n;
}

// Filled by position like a person, but in another order: here the face URL comes before the
// nickname.
MomentBadge MomentBadge::from(const json::object &data)
{
    return MomentBadge{jsonInt(data, "posts"), jsonText(data, "userID"), jsonText(data, "faceURL"),
                       jsonText(data, "nickname"), jsonInt(data, "unread")};
}

MomentPrefs MomentPrefs::from(const json::object &data)
{
    MomentPrefs p;
    p.cover = jsonText(data, "cover");
    p.range = jsonText(data, "range");
    if (p.range.isEmpty())
        p.range = QStringLiteral("all");
    // A missing setting must read as true, which jsonTrue would not give; only a stored false
    // turns it off.
    p.strangers = unlessFalse(jsonAt(data, "strangers"));
    p.block = persons(data, "block");
    p.mute = persons(data, "mute");
    return p;
}

// Scans the list with an exact, case-sensitive comparison; an empty list mutes nobody.
bool MomentPrefs::mutes(const QString &userID) const
{
    return std::any_of(mute.begin(), mute.end(), [&](const MomentPerson &p) { return p.userID == userID; });
}

bool MomentPrefs::blocks(const QString &userID) const
{
    return std::any_of(block.begin(), block.end(), [&](const MomentPerson &p) { return p.userID == userID; });
}

// Checks from the outside in: text, JSON object, type, then author. The first failed check gives
// none, so a card of another type is not taken for a post. The remaining fields are optional.
std::optional<MomentShare> MomentShare::from(const QString &card)
{
    if (card.isEmpty())
        return std::nullopt;
    const std::optional<json::value> parsed = parseJson(card);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const json::object &o = parsed->get_object();
    if (jsonText(o, "type") != QLatin1String("moment"))
        return std::nullopt;
    MomentShare s;
    s.userID = jsonText(o, "userID");
    if (s.userID.isEmpty())
        return std::nullopt;
    s.postID = jsonText(o, "postID");
    s.name = jsonText(o, "name");
    s.face = jsonText(o, "face");
    s.text = jsonText(o, "text");
    s.thumb = jsonText(o, "thumb");
    const json::value &media = jsonAt(o, "media");
    // Only null falls back to "text"; an empty text that is present stays empty.
    s.media = media.is_null() ? QStringLiteral("text") : jsonText(media);
    const json::value &count = jsonAt(o, "count");
    // The count may come as a number or as text: 3 and "3" both give 3, and a text that is no
    // integer gives 0. A number held as a double matches neither branch and leaves the field's
    // default of 0.
    if (count.is_int64() || count.is_uint64())
        s.count = count.to_number<int64_t>();
    else if (!count.is_double())
        s.count = parseIntText(jsonText(count)).value_or(0);
    return s;
}

// The type must be exactly the one MomentShare::from tests for. The author is not checked here,
// yet a card with an empty userID is refused on reading, so userID has to be set first.
QString MomentShare::toCard() const
{
    json::object o;
    o["type"] = "moment";
    o["postID"] = jstr(postID);
    o["userID"] = jstr(userID);
    o["name"] = jstr(name);
    o["face"] = jstr(face);
    o["text"] = jstr(text);
    o["thumb"] = jstr(thumb);
    o["media"] = jstr(media);
    o["count"] = count;
    return toJsonText(o);
}

// Takes posts from the front: of 60 posts the first 50 are stored and the last 10 left out. An
// empty list becomes an empty JSON array.
QByteArray momentsCacheValue(const QList<Moment> &posts)
{
    json::array list;
    for (qsizetype i = 0; i < posts.size() && i < 50; ++i)
        list.emplace_back(posts[i].toJson());
    return toJsonBytes(list);
}

// Gives the raw objects, not posts, so the caller still has to pass them through Moment::from. A
// value that is not JSON reads like an empty one.
std::vector<json::object> readMomentsCacheValue(const QByteArray &value)
{
    if (value.isEmpty())
        return {};
    const std::optional<json::value> parsed = parseJson(value);
    if (!parsed)
        return {};
    return jsonMaps(*parsed);
}

QString momentShortText(const QString &text)
{
    // Compiled once, on the first call, and kept for later ones.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Blanks are joined and trimmed before the cut, so they do not use up the 120 clusters: two
    // words with three line breaks between them count with a single space.
    return graphemeTruncate(QString(text).replace(blanks, QStringLiteral(" ")).trimmed(), 120);
}

} // namespace mv
