/*
 * Turns binary push records into chat messages, revoked message IDs and notices. A push is walked
 * as nested readers over the caller's bytes: map entries, the pull record inside them, then
 * message records, whose content type is looked up first so that unwanted ones need no text
 * decoding. Chosen records become a PushedRecord, whose JSON content is then interpreted by type.
 * Chat records go on to messageFromPayload, which takes a plain payload and so does not depend on
 * the wire format. Results gather in local lists, so a ProtoFormatError part way leaves the caller
 * with none of them.
 */
#include "core/push_decoder.h"

#include "core/group_notice_texts.h"
#include "core/json.h"
#include "core/outgoing_message.h"
#include "core/proto_codec.h"

namespace mv {

namespace {

// The fields of a pushed message record that the client reads.
struct PushedRecord {
    // Fields missing from the record keep these defaults; the code below treats empty text as
    // absent.
    QString sendID;
    QString recvID;
    QString groupID;
    QString clientMsgID;
    QString senderName;
    int64_t contentType = 0;
    QString content;
    int64_t seq = 0;
    int64_t sendTime = 0;
};

// Takes the reader by value: the caller's copy stays at the start, so the same record can be
// scanned by contentTypeOf and then read here. When a field is repeated, the last value wins.
PushedRecord readRecord(ProtoReader r)
{
    PushedRecord rec;
    while (r.atData()) {
        const auto key = r.readKey();
        const bool text = key.wireType == 2;
        const bool number = key.wireType == 0;
        // A known field of the expected wire type is read and continues the while loop. Anything
        // else, including a known number with another wire type, breaks out to the skip below;
        // without it the value's bytes would be read as the next key.
        switch (key.field) {
        case 1:
            if (text) {
                rec.sendID = r.readString();
                continue;
            }
            break;
        case 2:
            if (text) {
                rec.recvID = r.readString();
                continue;
            }
            break;
        case 3:
            if (text) {
                rec.groupID = r.readString();
                continue;
            }
            break;
        case 4:
            if (text) {
                rec.clientMsgID = r.readString();
                continue;
            }
            break;
        case 7:
            if (text) {
                rec.senderName = r.readString();
                continue;
            }
            break;
        case 11:
            if (number) {
                // The cast restores negative numbers, which protobuf sends as ten-byte varints of
                // their 64-bit two's complement.
                rec.contentType = int64_t(r.readVarint());
                continue;
            }
            break;
        case 12:
            if (text) {
                rec.content = r.readString();
                continue;
            }
            break;
        case 14:
            if (number) {
                rec.seq = int64_t(r.readVarint());
                continue;
            }
            break;
        case 15:
            if (number) {
                rec.sendTime = int64_t(r.readVarint());
                continue;
            }
            break;
        default:
            break;
        }
        r.skip(key.wireType);
    }
    return rec;
}

// Calls onEntry with every map entry (fields 1 and 2) of a push record.
template <typename F> void forEachEntry(const QByteArray &bytes, F &&onEntry)
{
    // readNested moves push past the whole entry before onEntry runs, so a callback may return
    // early without upsetting this loop.
    ProtoReader push(bytes);
    while (push.atData()) {
        const auto key = push.readKey();
        if ((key.field == 1 || key.field == 2) && key.wireType == 2)
            onEntry(push.readNested());
        else
            push.skip(key.wireType);
    }
}

// The content type of a message record (its last field 11), read without decoding any
// text of the record.
int64_t contentTypeOf(ProtoReader r)
{
    // 0 stands for a record without the field; it lies in none of the notice ranges and is not the
    // revocation type.
    int64_t type = 0;
    while (r.atData()) {
        const auto key = r.readKey();
        if (key.field == 11 && key.wireType == 0)
            type = int64_t(r.readVarint());
        else
            r.skip(key.wireType);
    }
    return type;
}

// Calls onRecord with every message record of the last pull record of every entry whose
// content type passes wanted (all when no filter is given); records that do not pass
// are never decoded.
template <typename F, typename W> void forEachPushedRecord(const QByteArray &bytes, F &&onRecord, W &&wanted)
{
    forEachEntry(bytes, [&](ProtoReader entry) {
        // Assigned again at each field 2, so an earlier pull record of the same entry is passed
        // over. The records can be walked only after the entry has been read to its end.
        std::optional<ProtoReader> pull;
        while (entry.atData()) {
            const auto key = entry.readKey();
            if (key.field == 2 && key.wireType == 2)
                pull = entry.readNested();
            else
                entry.skip(key.wireType);
        }
        if (!pull)
            return;
        while (pull->atData()) {
            const auto key = pull->readKey();
            if (key.field == 1 && key.wireType == 2) {
                const ProtoReader record = pull->readNested();
                if (wanted(contentTypeOf(record)))
                    onRecord(readRecord(record));
            } else {
                pull->skip(key.wireType);
            }
        }
    });
}

template <typename F> void forEachPushedRecord(const QByteArray &bytes, F &&onRecord)
{
    forEachPushedRecord(bytes, std::forward<F>(onRecord), [](int64_t) { return true; });
}

// The quote entries of a content object (each empty when missing).
MessageQuote quoteOf(const json::object &content)
{
    return MessageQuote{jsonText(content, "quoteName"), jsonText(content, "quoteText"), jsonText(content, "quoteMsgID")};
}

bool isNoticeType(int64_t t)
{
    // Bounds are inclusive. The revocation type 2101 lies outside them, while 1501, 1509 and 1510
    // lie inside, so those group records can yield both a notice and a chat line from
    // messageFromPayload.
    return (t >= 1200 && t <= 1399) || (t >= 1500 && t <= 1599) || (t >= 1700 && t <= 1799) ||
           (t >= 2200 && t <= 2299);
}

// The tips object of a notice's content ({"detail": "<JSON text>"}; an object in place
// of the text is taken as well), or none.
std::optional<json::object> noticeTips(const QString &content)
{
    const std::optional<json::object> object = parseJsonObject(content.toUtf8());
    if (!object)
        return std::nullopt;
    const json::value &detail = jsonAt(*object, "detail");
    // The detail is JSON text inside JSON, so it needs a second parse; text that does not hold an
    // object gives none.
    if (const auto *text = detail.if_string())
        return parseJsonObject(QByteArray(text->data(), qsizetype(text->size())));
    // Returned as a copy, since the parsed object it belongs to ends with this function.
    if (const auto *o = detail.if_object())
        return *o;
    return std::nullopt;
}

// The conversations a notice's tips name: "conversationID" (read marks, private chat
// and deletion tips), "conversationIDList" (conversation changes) or "conversationIDs"
// (clears); blank and repeated IDs dropped.
QStringList noticeConversations(const QString &content)
{
    QStringList out;
    const std::optional<json::object> tips = noticeTips(content);
    if (!tips)
        return out;
    // Values that are not strings are passed over. With "a" as conversationID and " a " and "b" in
    // conversationIDList, the result is a, b: the single ID comes first and the trimmed repeat is
    // dropped.
    const auto take = [&out](const json::value &v) {
        if (const auto *s = v.if_string()) {
            const QString id = qstr(*s).trimmed();
            if (!id.isEmpty() && !out.contains(id))
                out.append(id);
        }
    };
    take(jsonAt(*tips, "conversationID"));
    for (const char *key : {"conversationIDList", "conversationIDs"}) {
        if (const json::array *list = jsonAt(*tips, key).if_array())
            for (const json::value &v : *list)
                take(v);
    }
    return out;
}

// The group a notice is about: the record's own group, else the "group" object of its
// detail (group notifications carry the whole group there).
QString noticeGroupID(const PushedRecord &rec)
{
    if (!rec.groupID.isEmpty())
        return rec.groupID;
    const std::optional<json::object> tips = noticeTips(rec.content);
    if (!tips)
        return {};
    if (const auto *group = jsonAt(*tips, "group").if_object())
        return jsonText(*group, "groupID").trimmed();
    return {};
}

QString revokedIdOf(const PushedRecord &rec) { return revokedMessageID(rec.content, rec.clientMsgID); }

// Builds the message for a signal record (content type 113). A non-empty "presence" string makes
// it a presence signal with that string as its text; otherwise, also when the content is not JSON,
// it is a typing signal whose text is the sender's name.
TextMessage signalOf(const PushedRecord &rec)
{
    QString presence;
    if (auto content = parseJsonObject(rec.content.toUtf8())) {
        if (const auto *p = jsonAt(*content, "presence").if_string())
            presence = qstr(*p);
    }
    // A signal without an ID gets one made from its sender, so repeated signals of sender u7 share
    // the ID typing-u7.
    const QString id = rec.clientMsgID.isEmpty() ? QStringLiteral("typing-") + rec.sendID : rec.clientMsgID;
    TextMessage::Extra extra;
    extra.serviceKind = presence.isEmpty() ? QStringLiteral("typing") : QStringLiteral("presence");
    return TextMessage(id, rec.sendID, rec.recvID, presence.isEmpty() ? rec.senderName : presence, rec.sendTime,
                       rec.groupID, std::move(extra));
}

// A whole number of a content entry: integers unchanged, other numbers truncated,
// anything else parsed from its text form (0 when that fails).
int64_t contentNumber(const json::object &o, std::string_view key) { return jsonInt(jsonAt(o, key)); }

// An album number: an integer unchanged, anything else parsed from its text form as a
// decimal integer (so 2.0 gives 0).
int64_t albumNumber(const json::object &o, std::string_view key)
{
    const json::value &v = jsonAt(o, key);
    if (v.is_int64())
        return v.get_int64();
    if (v.is_uint64())
        return int64_t(v.get_uint64());
    return parseIntText(textForm(v)).value_or(0);
}

// The first of the entries whose text is not empty.
QString firstText(const json::object &o, std::initializer_list<std::string_view> keys)
{
    for (auto key : keys) {
        const QString t = jsonText(o, key);
        if (!t.isEmpty())
            return t;
    }
    return {};
}

// What mediaOf takes from the content of a media message. The kind is image, voice, video or file;
// whatever a type does not supply stays empty or 0, such as the name and dimensions of a voice
// message.
struct Media {
    QString kind;
    QString url;
    QString name;
    int64_t size = 0;
    int64_t seconds = 0;
    int64_t width = 0;
    int64_t height = 0;
};

std::optional<Media> mediaOf(int64_t contentType, const json::object &o)
{
    Media m;
    switch (contentType) {
    case 102: {
        // The address falls back from the source picture to the big one and then to the snapshot.
        // Size and dimensions are read from sourcePicture whichever address was used.
        const json::object source = jsonMap(o, "sourcePicture");
        m.kind = QStringLiteral("image");
        m.url = jsonText(source, "url");
        if (m.url.isEmpty()) {
            const QString big = jsonText(jsonMap(o, "bigPicture"), "url");
            m.url = big.isEmpty() ? jsonText(jsonMap(o, "snapshotPicture"), "url") : big;
        }
        // An image gets a name only when its type is exactly "gif"; as the kind is "image" either
        // way, the name alone tells the two apart in the result.
        if (const auto *type = jsonAt(source, "type").if_string(); type && *type == "gif")
            m.name = QStringLiteral("clip.gif");
        m.size = contentNumber(source, "size");
        m.width = contentNumber(source, "width");
        m.height = contentNumber(source, "height");
        return m;
    }
    case 103:
        m.kind = QStringLiteral("voice");
        m.url = jsonText(o, "sourceUrl");
        m.size = contentNumber(o, "dataSize");
        m.seconds = contentNumber(o, "duration");
        return m;
    case 104:
        m.kind = QStringLiteral("video");
        // Without a video address the snapshot's is taken, which keeps the message from being
        // dropped by messageFromPayload for lack of one.
        m.url = firstText(o, {"videoUrl", "snapshotUrl"});
        m.name = jsonText(o, "videoType");
        m.size = contentNumber(o, "videoSize");
        m.seconds = contentNumber(o, "duration");
        m.width = contentNumber(o, "snapshotWidth");
        m.height = contentNumber(o, "snapshotHeight");
        return m;
    case 105:
        m.kind = QStringLiteral("file");
        m.url = firstText(o, {"sourceUrl", "url"});
        m.name = firstText(o, {"fileName", "name"});
        // The key is picked by presence, not by value: a fileSize of 0 is used even when size
        // holds 2048.
        m.size = contentNumber(o, o.contains("fileSize") ? "fileSize" : "size");
        return m;
    default:
        return std::nullopt;
    }
}

} // namespace

MentionMap mentionMap(const json::value &value)
{
    // Stays empty when the value is not an object, so callers can pass the result of a lookup
    // without testing it.
    MentionMap out;
    const auto *o = value.if_object();
    if (!o)
        return out;
    for (const auto &entry : *o) {
        const QString key = qstr(entry.key());
        if (key.isEmpty())
            continue;
        const QString name = jsonText(entry.value()).trimmed();
        if (name.isEmpty())
            continue;
        out.insert(key, name);
    }
    return out;
}

// Tries group notices first, then text (101), then media. Nothing is returned for a type none of
// these handles, for text that comes out empty, and for media content that is not a JSON object.
std::optional<TextMessage> messageFromPayload(const MessagePayload &p)
{
    const int64_t type = p.contentType;
    if (type == 1501 || type == 1509 || type == 1510) {
        // The line is made from the raw content, before any JSON parsing here. On this path the
        // sender's name and the read mark are not passed on.
        const auto line = groupNoticeText(type, p.content);
        if (!line || line->isEmpty())
            return std::nullopt;
        TextMessage::Extra extra;
        extra.seq = p.seq;
        extra.serviceKind = type == 1501 ? QStringLiteral("created") : QStringLiteral("invite");
        return TextMessage(p.clientMsgID, p.sendID, p.recvID, *line, p.sendTime, p.groupID, std::move(extra));
    }
    const std::optional<json::object> object = parseJsonObject(p.content.toUtf8());
    if (type == 101) {
        TextMessage::Extra extra;
        // Text may arrive plain or wrapped in JSON: hello is shown as it is, {"content":"hi"}
        // shows hi, and an object without a string "content", such as {"a":1}, is shown as its raw
        // text. Only the wrapped form can carry a service kind, card, quote or mentions.
        QString text = p.content;
        // Points into object, which therefore has to stay alive and unchanged while inner is in
        // use.
        const json::string *inner = object ? jsonAt(*object, "content").if_string() : nullptr;
        if (inner) {
            text = qstr(*inner);
            const QString service = jsonText(*object, "service");
            // An unknown service kind is left out, and the message itself is still delivered.
            if (isKnownServiceKind(service))
                extra.serviceKind = service;
            if (const auto *card = jsonAt(*object, "card").if_object())
                extra.card = toJsonText(*card);
            extra.quote = quoteOf(*object);
            extra.mentions = mentionMap(jsonAt(*object, "mentions"));
        }
        // Holds for empty raw content and for {"content":""} alike; a card or quote does not save
        // a message without text.
        if (text.isEmpty())
            return std::nullopt;
        extra.seq = p.seq;
        extra.isRead = p.isRead;
        extra.senderName = p.senderName;
        return TextMessage(p.clientMsgID, p.sendID, p.recvID, text, p.sendTime, p.groupID, std::move(extra));
    }
    if (!object)
        return std::nullopt;
    const auto media = mediaOf(type, *object);
    // A file passes without an address; image, voice and video need one.
    if (!media || (media->url.isEmpty() && media->kind != u"file"))
        return std::nullopt;
    const json::value &captionValue = jsonAt(*object, "caption");
    // A non-empty caption wins over "text". Both may be empty, and the media message is returned
    // all the same.
    const QString caption = jsonText(captionValue).isEmpty() ? jsonText(*object, "text") : jsonText(captionValue);
    TextMessage::Extra extra;
    extra.quote = quoteOf(*object);
    extra.seq = p.seq;
    extra.isRead = p.isRead;
    extra.mediaKind = media->kind;
    extra.mediaURL = media->url;
    extra.mediaName = media->name;
    extra.mediaSize = media->size;
    extra.mediaSeconds = media->seconds;
    extra.mediaWidth = media->width;
    extra.mediaHeight = media->height;
    extra.mediaAlbumID = jsonText(*object, "albumId");
    // Album numbers go through albumNumber, which reads 2.0 as 0, where contentNumber would
    // truncate it to 2.
    extra.mediaAlbumIndex = albumNumber(*object, "albumIndex");
    extra.mediaAlbumCount = albumNumber(*object, "albumCount");
    extra.senderName = p.senderName;
    return TextMessage(p.clientMsgID, p.sendID, p.recvID, caption, p.sendTime, p.groupID, std::move(extra));
}

// Sorts the records by content type: signals go to signalOf, the rest to messageFromPayload. Order
// is kept and repeated messages are not merged.
QList<TextMessage> decodePushedText(const QByteArray &pushRecord)
{
    QList<TextMessage> out;
    forEachPushedRecord(pushRecord, [&](const PushedRecord &rec) {
        if (rec.contentType == 2101 && !rec.clientMsgID.isEmpty())
            return;
        // Handled before the test for empty content, because signalOf also accepts a signal
        // without any. A sender is required, since the ID may have to be built from it.
        if (rec.contentType == 113) {
            if (!rec.sendID.isEmpty())
                out.append(signalOf(rec));
            return;
        }
        if (rec.content.isEmpty())
            return;
        // A pushed record has no read mark, so isRead keeps its default of false.
        MessagePayload p;
        p.clientMsgID = rec.clientMsgID;
        p.contentType = rec.contentType;
        p.groupID = rec.groupID;
        p.content = rec.content;
        p.recvID = rec.recvID;
        p.sendID = rec.sendID;
        p.sendTime = rec.sendTime;
        p.senderName = rec.senderName;
        p.seq = rec.seq;
        // A record that yields nothing is left out without a trace, so the result may be shorter
        // than the number of records.
        if (auto m = messageFromPayload(p))
            out.append(std::move(*m));
    });
    return out;
}

QString revokedMessageID(const QString &content, const QString &ownID)
{
    // Content that is not JSON, or has no usable detail, gives no tips and ends at the own ID as
    // well.
    if (const std::optional<json::object> tips = noticeTips(content)) {
        const QString id = jsonText(*tips, "clientMsgID");
        if (!id.isEmpty())
            return id;
    }
    return ownID;
}

QStringList decodeRevokedClientMsgIDs(const QByteArray &pushRecord)
{
    QStringList out;
    forEachPushedRecord(
        pushRecord,
        [&](const PushedRecord &rec) {
            // Empty when neither the detail nor the record names a message; such a record is
            // dropped. Repeated IDs are kept.
            const QString id = revokedIdOf(rec);
            if (!id.isEmpty())
                out << id;
        },
        [](int64_t type) { return type == 2101; });
    return out;
}

QList<PushedNotice> decodePushedNoticeDetails(const QByteArray &pushRecord)
{
    QList<PushedNotice> out;
    // Does its own walk instead of using forEachPushedRecord: the notices of each pull record in
    // an entry are taken as they are met, not just those of the last one.
    forEachEntry(pushRecord, [&](ProtoReader entry) {
        while (entry.atData()) {
            const auto key = entry.readKey();
            if (key.field != 2 || key.wireType != 2) {
                entry.skip(key.wireType);
                continue;
            }
            ProtoReader pull = entry.readNested();
            while (pull.atData()) {
                const auto pk = pull.readKey();
                if (pk.field != 1 || pk.wireType != 2) {
                    pull.skip(pk.wireType);
                    continue;
                }
                const ProtoReader rec = pull.readNested();
                // Other records are never decoded further than their type.
                if (!isNoticeType(contentTypeOf(rec)))
                    continue;
                const PushedRecord notice = readRecord(rec);
                // A notice whose content cannot be parsed is still reported, with its type, no
                // conversations and the record's own group ID, if it has one.
                out.append(PushedNotice{notice.contentType, noticeConversations(notice.content),
                                        noticeGroupID(notice)});
            }
        }
    });
    return out;
}

QList<int64_t> decodePushedNotices(const QByteArray &pushRecord)
{
    QList<int64_t> out;
    // Built on the detail decoder, so both functions agree on which records count and in what
    // order.
    for (const PushedNotice &n : decodePushedNoticeDetails(pushRecord))
        out.append(n.type);
    return out;
}

} // namespace mv
