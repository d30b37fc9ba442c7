#pragma once
// Group texts: the stored lines made from the server's group notifications (created,
// invited, joined) and the group-notice messages with their card.

#include "core/json_fwd.h"
#include "core/text_message.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace mv {

// One picture of a group-notice card.
struct GroupNoticePicture {
    QString url{};
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const GroupNoticePicture &) const = default;
};

// The line for a group notification (1501 created, 1509 invited, 1510 joined), or
// none for any other content type or content without a detail.
std::optional<QString> groupNoticeText(int64_t contentType, const QString &content);
// "<creator> 创建了群组「<name>」", with the member line when there are members.
QString groupCreatedLine(const QString &creatorName, const QString &groupName, const QStringList &memberNames);
// The group name quoted in a stored line ("群组「name」"), or none.
std::optional<QString> groupNameHint(const QString &text);
// The card of a group-notice message: {"type": "groupNotice", "images"?, "hint"?}.
QString groupNoticeCard(const QString &hint, const std::vector<json::object> &pictures);
// The pictures of a group-notice message (http(s) addresses only); empty otherwise.
QList<GroupNoticePicture> groupNoticePictures(const TextMessage &message);
// The message text without the card's trailing hint line.
QString groupNoticeShownText(const TextMessage &message);
// The notice text without its leading mention line, or none for a message that is
// not a group notice.
std::optional<QString> groupNoticeBody(const TextMessage &message);

} // namespace mv
