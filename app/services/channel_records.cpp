/*
 * Reads posts and subscribers from the channel service's JSON and turns a post into the general
 * message record. The nested media and album objects are flattened into the post on reading, and
 * toMessage() copies them on for posts that are not text. A post with missing fields still yields
 * a record.
 */
#include "services/channel_records.h"

#include "core/json.h"

namespace mv {

namespace {

// An integer unchanged, another number truncated, a text by its value; none otherwise.
std::optional<int64_t> countOf(const json::value &v)
{
    if (v.is_int64())
        return v.get_int64();
    if (v.is_uint64())
        return int64_t(v.get_uint64());
    // Boost.JSON keeps a parsed number as one of three kinds, so each needs its own branch; 7.9
    // gives 7, and the text "12" gives 12.
    if (v.is_double())
        return int64_t(v.get_double());
    if (v.is_string())
        return parseIntText(textForm(v));
    return std::nullopt;
}

} // namespace

ChannelPost ChannelPost::fromJson(const json::object &o)
{
    ChannelPost p;
    p.seq = jsonInt(o, "seq");
    p.id = jsonText(o, "id");
    if (p.id.isEmpty())
        p.id = QLatin1Char('p') + QString::number(p.seq);
    p.gone = jsonAt(o, "gone").is_bool() && jsonAt(o, "gone").get_bool();
    p.at = jsonInt(o, "at");
    // Assigned only when present, as reading a missing key would overwrite the field's default.
    if (const json::value &kind = jsonAt(o, "kind"); !kind.is_null())
        p.kind = jsonText(kind);
    p.text = jsonText(o, "text");
    p.edited = jsonInt(o, "edited");
    if (const json::value &reacts = jsonAt(o, "reacts"); reacts.is_object()) {
        for (const auto &entry : reacts.get_object()) {
            const std::optional<int64_t> n = countOf(entry.value());
            // Counts that are unreadable or below 1 are dropped, so each stored reaction has at
            // least one vote.
            if (n && *n >= 1)
                p.reacts.insert(QString::fromUtf8(entry.key().data(), qsizetype(entry.key().size())), *n);
        }
    }
    p.my = jsonText(o, "my");
    const json::object media = jsonMap(o, "media");
    p.url = jsonText(media, "url");
    p.name = jsonText(media, "name");
    p.size = jsonInt(media, "size");
    p.secs = jsonInt(media, "secs");
    p.w = jsonInt(media, "w");
    p.h = jsonInt(media, "h");
    const json::object album = jsonMap(o, "album");
    p.albumID = jsonText(album, "id");
    p.albumIndex = jsonInt(album, "idx");
    p.albumCount = jsonInt(album, "cnt");
    p.views = jsonInt(o, "views");
    return p;
}

// The sender comes from the caller, as the post holds none. Reactions, views, the edit time and
// the gone mark are not carried over.
TextMessage ChannelPost::toMessage(const QString &senderID) const
{
    TextMessage::Extra x;
    x.seq = seq;
    // A text post leaves the media fields at their defaults, even if the reply held a media
    // object.
    if (kind != QLatin1String("text")) {
        x.mediaKind = kind;
        x.mediaURL = url;
        x.mediaName = name;
        x.mediaSize = size;
        x.mediaSeconds = secs;
        x.mediaWidth = w;
        x.mediaHeight = h;
        x.mediaAlbumID = albumID;
        x.mediaAlbumIndex = albumIndex;
        x.mediaAlbumCount = albumCount;
    }
    return TextMessage(id, senderID, QString(), text, at, QString(), x);
}

ChannelSubscriber ChannelSubscriber::fromJson(const json::object &o)
{
    // The values are given by position, so their order must follow the struct's fields.
    return ChannelSubscriber{jsonText(o, "userID"), jsonText(o, "nickname"), jsonText(o, "face"), jsonInt(o, "at")};
}

QList<ChannelPost> channelPostsOf(const json::value &list)
{
    QList<ChannelPost> out;
    for (const json::object &o : jsonMaps(list))
        out.append(ChannelPost::fromJson(o));
    return out;
}

} // namespace mv
