/*
 * Builds the protobuf record of one outgoing message from a plain struct. Both encoders gather the
 * content as a JSON object first, then write the head fields, the content bytes (field 12) and the
 * send time, and end with the push info (field 20) where a push is due. Online-only signals and
 * calls without an invitation carry no push info and switch the push off by option instead. No
 * state is kept between calls; besides the struct, only the wording from L goes into a record.
 */
#include "core/outgoing_message.h"

#include "core/conversation_id.h"

#include "core/json.h"
#include "core/lang.h"
#include "core/proto_codec.h"

#include <array>

namespace mv {

namespace {

constexpr int kPlatform = 5;
constexpr int kMsgFrom = 100;

QByteArray jsonBytes(const json::object &o) { return toJsonBytes(o); }

// The extra object of the offline push info: where the receiver files the chat.
json::object pushExtra(const QString &groupID, const QString &recvID, const QString &sendID, const QString &faceURL)
{
    json::object extra;
    // A group chat is filed under the group, a direct one under the sender, who is the other party
    // from the receiver's side: a message from 7 to 9 gives "u:7". With neither ID the key is
    // still written, with an empty text.
    QString thread;
    if (!groupID.isEmpty())
        thread = QStringLiteral("g:") + groupID;
    else if (!recvID.isEmpty())
        thread = QStringLiteral("u:") + sendID;
    extra["thread"] = jstr(thread);
    extra["conversationID"] = jstr(conversationOf(sendID, recvID, groupID));
    if (!faceURL.isEmpty()) {
        extra["faceURL"] = jstr(faceURL);
        extra["largeIcon"] = jstr(faceURL);
        extra["image"] = jstr(faceURL);
    }
    return extra;
}

QByteArray offlinePushInfo(const QString &senderName, const QString &pushText, const json::object &extra)
{
    ProtoWriter w;
    // Trimmed before the test, so a name or text of blanks alone gets the fallback instead of a
    // blank line in the notification.
    const QString title = senderName.trimmed();
    w.writeString(1, title.isEmpty() ? QStringLiteral("Zindle") : title);
    const QString description = pushText.trimmed();
    w.writeString(2, description.isEmpty() ? L("发来一条消息") : description);
    w.writeBytes(3, jsonBytes(extra));
    w.writeString(4, QStringLiteral("default"));
    w.writeBool(5, true);
    return w.toBytes();
}

// Switches one named option off. The options form a protobuf map in field 19: an entry is a nested
// message with the name in field 1 and the value in field 2, so each call adds one entry and
// leaves the earlier ones in place.
void writeOption(ProtoWriter &w, const char *name)
{
    ProtoWriter entry;
    entry.writeString(1, QString::fromLatin1(name));
    entry.writeBool(2, false);
    w.writeBytes(19, entry.toBytes());
}

// Fields 1 to 11: the parties, the ID and the kind of the record.
void writeHead(ProtoWriter &w, const QString &sendID, const QString &recvID, const QString &groupID,
               const QString &clientMsgID, const QString &senderName, int sessionType, int contentType)
{
    // The field numbers are the wire contract: a changed number makes the receiving side read the
    // value as another field or skip it.
    w.writeString(1, sendID);
    w.writeString(2, recvID);
    w.writeString(3, groupID);
    w.writeString(4, clientMsgID);
    w.writeInt(6, kPlatform);
    w.writeString(7, senderName);
    w.writeInt(9, uint64_t(sessionType));
    w.writeInt(10, kMsgFrom);
    w.writeInt(11, uint64_t(contentType));
}

// Leaves the key out for an empty value, so a reader finds no key rather than an empty text.
void putIfNotEmpty(json::object &o, std::string_view key, const QString &value)
{
    if (!value.isEmpty())
        o[key] = jstr(value);
}

// The push text of a call message: only an invitation has one.
QString callPushText(const QString &text)
{
    // Text that is no JSON object, or has another action, gives an empty result, which
    // encodeTextMessage takes as the sign to switch the push off.
    const auto body = parseJsonObject(text.toUtf8());
    if (!body || jsonText(*body, "action") != u"invite")
        return {};
    // Any kind other than "video" is announced as a voice call.
    return jsonText(*body, "kind") == u"video" ? L("邀请你视频通话") : L("邀请你语音通话");
}

// The file type of a media name: the text after the last ".", if any.
QString fileTypeOf(const QString &name, const QString &fallback)
{
    // "a.tar.gz" gives "gz" and a name without a dot gives the fallback, but "photo." gives an
    // empty type, since the dot was found.
    const qsizetype dot = name.lastIndexOf(QChar(u'.'));
    return dot < 0 ? fallback : name.mid(dot + 1);
}

} // namespace

// Compares exactly, case included. An empty kind matches nothing, so ordinary text gets no
// "service" key. A new kind has to be added here, with the array size raised, or encodeTextMessage
// leaves it out without any error.
bool isKnownServiceKind(const QString &kind)
{
    static const std::array<const char16_t *, 11> known = {u"create", u"notice", u"wipe", u"react",
                                                           u"edit",   u"pin",    u"hide", u"ttl",
                                                           u"call",   u"group_invite", u"group_join"};
    for (const char16_t *k : known) {
        if (kind == QStringView(k))
            return true;
    }
    return false;
}

QString pushTextOf(const QString &text)
{
    QString line = text.trimmed();
    line.replace(QChar(u'\n'), QChar(u' '));
    if (line.size() <= 80)
        return line;
    // Never cut a surrogate pair in half: the half would not survive UTF-8.
    const qsizetype cut = line.at(79).isHighSurrogate() ? 79 : 80;
    // Of 100 units, 80 are kept and the result is 81 long with the ellipsis; if the unit at index
    // 79 opens a surrogate pair, 79 are kept and the result is 80 long.
    return line.left(cut) + QChar(u'\u2026');
}

QByteArray encodeTextMessage(const OutgoingText &m)
{
    json::object content;
    content["content"] = jstr(m.text);
    putIfNotEmpty(content, "presence", m.presence);
    putIfNotEmpty(content, "quoteText", m.quote.text);
    putIfNotEmpty(content, "quoteName", m.quote.name);
    putIfNotEmpty(content, "quoteMsgID", m.quote.msgID);
    // The content maps each key to its name for display; the keys alone go out again in field 21
    // at the end, for messages that are neither online-only nor calls.
    if (!m.mentions.isEmpty()) {
        json::object mentions;
        for (const auto &[key, name] : m.mentions)
            mentions[std::string_view(jstr(key))] = jstr(name);
        content["mentions"] = std::move(mentions);
    }
    if (isKnownServiceKind(m.serviceKind))
        content["service"] = jstr(m.serviceKind);
    // Parsed so that the card is nested as an object, not as quoted text. A card that does not
    // parse is dropped and the message goes out without it.
    if (!m.card.isEmpty()) {
        if (auto card = parseJsonObject(m.card.toUtf8()))
            content["card"] = std::move(*card);
    }
    putIfNotEmpty(content, "fwd", m.forwardId);

    ProtoWriter w;
    writeHead(w, m.sendID, m.recvID, m.groupID, m.clientMsgID, m.senderName, m.sessionType, m.contentType);
    w.writeBytes(12, jsonBytes(content));
    w.writeInt(15, uint64_t(m.sendTime));
    w.writeInt(16, uint64_t(m.sendTime));

    // Returns before fields 20 and 21, so a signal carries neither push info nor the list of
    // mentioned keys.
    if (m.onlineOnly) {
        for (const char *name : {"history", "persistent", "unreadCount", "offlinePush", "conversationUpdate",
                                 "senderSync", "senderConversationUpdate"})
            writeOption(w, name);
        return w.toBytes();
    }
    const json::object extra = pushExtra(m.groupID, m.recvID, m.sendID, m.faceURL);
    // The text of a call message is JSON, so it must not reach pushTextOf below and show up raw in
    // a notification. An invitation gets a worded push; the others go out with the push switched
    // off.
    if (m.serviceKind == u"call") {
        const QString push = callPushText(m.text);
        if (push.isEmpty())
            writeOption(w, "offlinePush");
        else
            w.writeBytes(20, offlinePushInfo(m.senderName, push, extra));
        return w.toBytes();
    }
    w.writeBytes(20, offlinePushInfo(m.senderName, pushTextOf(m.text), extra));
    for (const auto &[key, name] : m.mentions)
        w.writeString(21, key);
    return w.toBytes();
}

// Each branch sets the push word and the content keys of one media kind; the quote, album and
// forward keys and the record itself are common to all. A kind that is not image, voice or video
// goes out as a file, with the content type 105 set at the start.
QByteArray encodeMediaMessage(const OutgoingMedia &m)
{
    const QString caption = m.caption.trimmed();
    json::object content;
    int contentType = 105;
    QString pushWord;
    if (m.mediaKind == u"image") {
        contentType = 102;
        pushWord = L("图片");
        json::object picture;
        picture["uuid"] = jstr(m.clientMsgID);
        picture["type"] = jstr(fileTypeOf(m.mediaName, m.mediaKind));
        picture["size"] = m.size;
        picture["width"] = m.width;
        picture["height"] = m.height;
        picture["url"] = jstr(m.url);
        content["sourcePath"] = "";
        content["sourcePicture"] = picture;
        content["bigPicture"] = picture;
        // The move has to come last: the two lines above still copy from picture.
        content["snapshotPicture"] = std::move(picture);
        putIfNotEmpty(content, "caption", caption);
    } else if (m.mediaKind == u"voice") {
        contentType = 103;
        pushWord = L("语音");
        content["uuid"] = jstr(m.clientMsgID);
        content["soundPath"] = "";
        content["sourceUrl"] = jstr(m.url);
        content["dataSize"] = m.size;
        content["duration"] = m.seconds;
    } else if (m.mediaKind == u"video") {
        contentType = 104;
        pushWord = L("视频");
        content["videoPath"] = "";
        content["videoUUID"] = jstr(m.clientMsgID);
        content["videoUrl"] = jstr(m.url);
        content["videoType"] = jstr(fileTypeOf(m.mediaName, QStringLiteral("mp4")));
        content["videoSize"] = m.size;
        content["duration"] = m.seconds;
        content["snapshotPath"] = "";
        content["snapshotUUID"] = "";
        content["snapshotSize"] = 0;
        content["snapshotUrl"] = "";
        content["snapshotWidth"] = m.width;
        content["snapshotHeight"] = m.height;
        putIfNotEmpty(content, "caption", caption);
    } else {
        pushWord = L("文件");
        content["filePath"] = "";
        content["uuid"] = jstr(m.clientMsgID);
        content["sourceUrl"] = jstr(m.url);
        content["fileName"] = jstr(m.mediaName);
        content["fileSize"] = m.size;
        putIfNotEmpty(content, "caption", caption);
        putIfNotEmpty(content, "text", caption);
    }
    putIfNotEmpty(content, "quoteName", m.quote.name);
    putIfNotEmpty(content, "quoteText", m.quote.text);
    putIfNotEmpty(content, "quoteMsgID", m.quote.msgID);
    // Index and count only mean something within an album, so a single item carries none of the
    // three keys.
    if (!m.albumID.isEmpty()) {
        content["albumId"] = jstr(m.albumID);
        content["albumIndex"] = m.albumIndex;
        content["albumCount"] = m.albumCount;
    }
    putIfNotEmpty(content, "fwd", m.forwardId);

    ProtoWriter w;
    writeHead(w, m.sendID, m.recvID, m.groupID, m.clientMsgID, m.senderName, m.sessionType, contentType);
    w.writeBytes(12, jsonBytes(content));
    w.writeInt(15, uint64_t(m.sendTime));
    w.writeInt(16, uint64_t(m.sendTime));
    // A caption takes the place of the kind's word in the push, shortened like any message text.
    const QString push = caption.isEmpty() ? pushWord : pushTextOf(caption);
    w.writeBytes(20, offlinePushInfo(m.senderName, push, pushExtra(m.groupID, m.recvID, m.sendID, m.faceURL)));
    return w.toBytes();
}

} // namespace mv
