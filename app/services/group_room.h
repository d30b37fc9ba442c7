#pragma once
// A group as the client holds it: the IM server's group record plus the group's own
// settings kept in the record's "ex" text (the group extras), the pinned messages and the
// notice pictures. Values: a change is a copy with fields set.

#include "core/json_fwd.h"
#include "core/text_message.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace mv {

struct GroupPin {
    QString id;   // client message ID of the pinned message
    QString text; // one-line preview at pinning time
    QString name; // sender's display name
    int64_t seq = 0;

    json::object toJson() const;
    bool operator==(const GroupPin &) const = default;
};

// The pins in chat order: by seq (a pin's own, else its message's), then by the message's
// send time, pins without either last, ties in the given order.
QList<GroupPin> pinsInChatOrder(const QList<GroupPin> &pins, const QList<TextMessage> &messages = {});

struct NoticeImage {
    QString url;
    int64_t w = 0;
    int64_t h = 0;

    json::object toJson() const;
    // The pictures of a value: objects with an http(s) "url", at most 9.
    static QList<NoticeImage> listFrom(const json::value &value);
    bool operator==(const NoticeImage &) const = default;
};

// The settings kept in the group extras.
struct GroupExtras {
    int64_t colorIndex = -1;
    QString memberPrivacy = QStringLiteral("open");
    QString invitePolicy = QStringLiteral("admin");
    QList<GroupPin> pins;
    bool allowReactions = true;
    int64_t autoDeleteDays = 0;
    bool allowEdits = true;
    QString kickPolicy = QStringLiteral("owner");
    QString mutePolicy = QStringLiteral("admin");
    QString clearPolicy = QStringLiteral("owner");
    QList<NoticeImage> noticeImages;
    int64_t seenTop = 10;
    int64_t seenCap = 100;
    // Keys not interpreted here, in stored order; written back ahead of the known ones.
    KeptObject extra;

    bool operator==(const GroupExtras &) const = default;
};

// The extras of an "ex" text (defaults for a text that is not a JSON object).
GroupExtras groupExtra(const QString &ex);

struct GroupRoom {
    QString groupID;
    QString name;
    int64_t memberCount = 0;
    QString ownerUserID;
    QString introduction;
    QString notification;
    int64_t notificationAt = 0; // ms
    QString notificationBy;
    QString faceURL;
    int64_t status = 0; // 3: the whole group is muted
    bool isPublic = false; // from the group-link service, never from the group record
    GroupExtras settings;

    QString title() const;
    bool hidesOtherMembers() const;
    bool showsStaffOnly() const;
    bool membersCanAddFriend() const;
    bool showsReaders() const;
    bool showsIdOf(const QString &memberUserID, bool memberIsStaff) const;
    bool hasNotice() const;

    bool operator==(const GroupRoom &) const = default;
};

// The extras text of a group: the uninterpreted keys first, then the known ones.
QString encodeGroupExtra(const GroupRoom &group);
// A group from one server group object.
GroupRoom groupFrom(const json::object &o);

// What a settings write changes: each field set replaces that value in a fresh read of
// the group; pins are added and removed one by one.
struct GroupChange {
    std::optional<QString> faceURL;
    std::optional<int64_t> colorIndex;
    std::optional<QString> memberPrivacy;
    std::optional<QString> invitePolicy;
    std::optional<bool> allowReactions;
    std::optional<int64_t> autoDeleteDays;
    std::optional<bool> allowEdits;
    std::optional<QString> kickPolicy;
    std::optional<QString> mutePolicy;
    std::optional<QString> clearPolicy;
    std::optional<int64_t> seenTop;
    std::optional<int64_t> seenCap;
    std::optional<QString> notification;
    std::optional<QList<NoticeImage>> noticeImages;
    QList<GroupPin> pinsAdded;
    QStringList pinsRemoved; // pin IDs

    // The fields in which `edited` differs from `base`.
    static GroupChange between(const GroupRoom &base, const GroupRoom &edited);
    bool empty() const;
    // The group with the change applied.
    GroupRoom appliedTo(const GroupRoom &group) const;
};

} // namespace mv
