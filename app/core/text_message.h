#pragma once
// TextMessage: the one message record of the client. Every message that is shown,
// stored, sent or received is one of these: text, media, service (control) messages,
// group notifications, typing and presence signals. Records are never changed in
// place; a change is a new record made with copyWith().

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>

namespace mv {

// Mention key (a user ID, or "AtAllTag" for everyone) to the display name used in the
// text. Keeps the order in which keys were first inserted; inserting a key that is
// already there replaces its name in place.
class MentionMap {
public:
    using Entry = std::pair<QString, QString>;

    MentionMap() = default;
    MentionMap(std::initializer_list<Entry> entries)
    {
        for (const auto &e : entries)
            insert(e.first, e.second);
    }

    void insert(const QString &key, const QString &name)
    {
        for (auto &e : m_entries) {
            if (e.first == key) {
                e.second = name;
                return;
            }
        }
        m_entries.append({key, name});
    }
    bool contains(const QString &key) const { return indexOf(key) >= 0; }
    QString value(const QString &key) const
    {
        const qsizetype i = indexOf(key);
        return i < 0 ? QString() : m_entries[i].second;
    }
    QStringList keys() const
    {
        QStringList out;
        for (const auto &e : m_entries)
            out << e.first;
        return out;
    }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }
    bool operator==(const MentionMap &other) const { return m_entries == other.m_entries; }

private:
    qsizetype indexOf(const QString &key) const
    {
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].first == key)
                return i;
        }
        return -1;
    }
    QList<Entry> m_entries;
};

// The message a reply quotes: its sender's name, its text and its client message ID.
// Sends, records and received messages carry it as one value.
struct MessageQuote {
    QString name{};
    QString text{};
    QString msgID{};
    bool operator==(const MessageQuote &) const = default;
};

// The fields with defaults, given by name:
//   TextMessage(id, from, to, text, time, group, {.seq = 7, .mediaKind = "image"})
struct TextMessageExtra {
    MessageQuote quote{};
    int64_t seq = 0;
    bool isRead = false;
    QString serviceKind{};
    QString mediaKind{};
    QString mediaURL{};
    QString mediaName{};
    int64_t mediaSize = 0;
    int64_t mediaSeconds = 0;
    int64_t mediaWidth = 0;
    int64_t mediaHeight = 0;
    QString mediaAlbumID{};
    int64_t mediaAlbumIndex = 0;
    int64_t mediaAlbumCount = 0;
    QString senderName{};
    QString localStatus{};
    std::optional<QByteArray> localBytes{};
    MentionMap mentions{};
    QString card{};
    bool operator==(const TextMessageExtra &) const = default;
};

// The fields copyWith can change; a field left unset keeps its value.
struct TextMessageChanges {
    std::optional<QString> text{};
    std::optional<int64_t> sendTime{};
    std::optional<QString> senderName{};
    std::optional<QString> serviceKind{};
    std::optional<QString> mediaKind{};
    std::optional<QString> mediaURL{};
    std::optional<QString> mediaName{};
    std::optional<int64_t> mediaSize{};
    std::optional<int64_t> mediaSeconds{};
    std::optional<int64_t> mediaWidth{};
    std::optional<int64_t> mediaHeight{};
    std::optional<QString> mediaAlbumID{};
    std::optional<int64_t> mediaAlbumIndex{};
    std::optional<int64_t> mediaAlbumCount{};
    std::optional<QString> localStatus{};
    std::optional<QByteArray> localBytes{};
};

class TextMessage {
public:
    using Extra = TextMessageExtra;
    using Changes = TextMessageChanges;

    // An empty record, for containers and queued signal arguments.
    TextMessage() = default;
    TextMessage(QString clientMsgID, QString sendID, QString recvID, QString text, int64_t sendTime, QString groupID,
                Extra extra = {});

    const QString &clientMsgID() const { return m_clientMsgID; }
    const QString &sendID() const { return m_sendID; }
    const QString &recvID() const { return m_recvID; }
    const QString &text() const { return m_text; }
    int64_t sendTime() const { return m_sendTime; }
    const QString &groupID() const { return m_groupID; }
    const MessageQuote &quote() const { return m_x.quote; }
    const QString &quoteName() const { return m_x.quote.name; }
    const QString &quoteText() const { return m_x.quote.text; }
    const QString &quoteMsgID() const { return m_x.quote.msgID; }
    int64_t seq() const { return m_x.seq; }
    bool isRead() const { return m_x.isRead; }
    const QString &serviceKind() const { return m_x.serviceKind; }
    const QString &mediaKind() const { return m_x.mediaKind; }
    const QString &mediaURL() const { return m_x.mediaURL; }
    const QString &mediaName() const { return m_x.mediaName; }
    int64_t mediaSize() const { return m_x.mediaSize; }
    int64_t mediaSeconds() const { return m_x.mediaSeconds; }
    int64_t mediaWidth() const { return m_x.mediaWidth; }
    int64_t mediaHeight() const { return m_x.mediaHeight; }
    const QString &mediaAlbumID() const { return m_x.mediaAlbumID; }
    int64_t mediaAlbumIndex() const { return m_x.mediaAlbumIndex; }
    int64_t mediaAlbumCount() const { return m_x.mediaAlbumCount; }
    const QString &senderName() const { return m_x.senderName; }
    const QString &localStatus() const { return m_x.localStatus; }
    const std::optional<QByteArray> &localBytes() const { return m_x.localBytes; }
    const MentionMap &mentions() const { return m_x.mentions; }
    const QString &card() const { return m_x.card; }

    bool isMedia() const { return !m_x.mediaKind.isEmpty(); }
    bool isService() const { return !m_x.serviceKind.isEmpty(); }
    // One-line preview for chat-list rows, alerts, pins, search and announcements.
    QString mediaLabel() const;

    // A new record equal to this one except for the given fields. The ID, the parties,
    // the group, the quote, seq, isRead, mentions and card are always kept; localBytes
    // cannot be cleared this way (build a new record for that).
    TextMessage copyWith(const Changes &changes = {}) const;

    // Every field equal.
    bool operator==(const TextMessage &) const = default;

private:
    QString m_clientMsgID;
    QString m_sendID;
    QString m_recvID;
    QString m_text;
    int64_t m_sendTime = 0;
    QString m_groupID;
    Extra m_x;
};

} // namespace mv

// Carried by the gateway's signals (also across queued connections).
Q_DECLARE_METATYPE(mv::TextMessage)
