/*
 * Builds message records, makes changed copies of them and derives their one-line preview. The
 * preview prefers the record's own text and falls back to a bracketed label chosen by media kind.
 * A copy starts as the whole record and takes over just the fields that are set, so the source
 * record stays as it was.
 */
#include "core/text_message.h"

#include "core/lang.h"

namespace mv {

TextMessage::TextMessage(QString clientMsgID, QString sendID, QString recvID, QString text, int64_t sendTime,
                         QString groupID, Extra extra)
    : m_clientMsgID(std::move(clientMsgID)),
      m_sendID(std::move(sendID)),
      m_recvID(std::move(recvID)),
      m_text(std::move(text)),
      m_sendTime(sendTime),
      m_groupID(std::move(groupID)),
      m_x(std::move(extra))
{
}

QString TextMessage::mediaLabel() const
{
    // A caption wins over the media label; one made only of spaces and line breaks counts as none.
    QString line = m_text;
    line.replace(QChar(u'\n'), QChar(u' '));
    line = line.trimmed();
    if (!line.isEmpty())
        return line;
    const QString &kind = m_x.mediaKind;
    if (kind == u"image")
        return m_x.mediaName.toLower().endsWith(u".gif") ? L("[GIF动图]") : L("[图片]");
    if (kind == u"video")
        return L("[视频]");
    if (kind == u"voice") {
        // A length below 1 is left out, and trimmed() then drops the space before the missing
        // number; 12 shows as 12″ after the label.
        const QString seconds =
            m_x.mediaSeconds < 1 ? QString() : QString::number(m_x.mediaSeconds) + QChar(u'\u2033');
        return L("[语音] %s", seconds).trimmed();
    }
    if (kind == u"file")
        return m_x.mediaName.isEmpty() ? L("[文件]") : L("[文件] %s", m_x.mediaName);
    return m_text;
}

TextMessage TextMessage::copyWith(const Changes &c) const
{
    // A field set to an empty text or to 0 still overwrites; only an unset one is kept.
    TextMessage out = *this;
    if (c.text)
        out.m_text = *c.text;
    if (c.sendTime)
        out.m_sendTime = *c.sendTime;
    if (c.senderName)
        out.m_x.senderName = *c.senderName;
    if (c.serviceKind)
        out.m_x.serviceKind = *c.serviceKind;
    if (c.mediaKind)
        out.m_x.mediaKind = *c.mediaKind;
    if (c.mediaURL)
        out.m_x.mediaURL = *c.mediaURL;
    if (c.mediaName)
        out.m_x.mediaName = *c.mediaName;
    if (c.mediaSize)
        out.m_x.mediaSize = *c.mediaSize;
    if (c.mediaSeconds)
        out.m_x.mediaSeconds = *c.mediaSeconds;
    if (c.mediaWidth)
        out.m_x.mediaWidth = *c.mediaWidth;
    if (c.mediaHeight)
        out.m_x.mediaHeight = *c.mediaHeight;
    if (c.mediaAlbumID)
        out.m_x.mediaAlbumID = *c.mediaAlbumID;
    if (c.mediaAlbumIndex)
        out.m_x.mediaAlbumIndex = *c.mediaAlbumIndex;
    if (c.mediaAlbumCount)
        out.m_x.mediaAlbumCount = *c.mediaAlbumCount;
    if (c.localStatus)
        out.m_x.localStatus = *c.localStatus;
    if (c.localBytes)
        out.m_x.localBytes = *c.localBytes;
    return out;
}

} // namespace mv
