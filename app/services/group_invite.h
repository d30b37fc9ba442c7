#pragma once
// Group invitations: the invitation message's payload and preview line, and the preview
// of a public group as the invite service describes it.

#include "core/json_fwd.h"
#include "core/text_message.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace mv {

struct GroupInvitePayload {
    QString groupID; // never empty
    QString name;
    QString face;
    int64_t members = 0;
    bool open = false; // public, with a join code
};

std::optional<GroupInvitePayload> groupInvitePayload(const QString &text);
bool isGroupJoin(const TextMessage &message);
bool isGroupInvite(const TextMessage &message);
// The chat-list and alert line of an invitation message.
QString groupInvitePreview(const TextMessage &message, bool sentByMe);

struct GroupInvite {
    QString groupID;
    QString name;
    QString face;
    QString intro;
    int64_t members = 0;
    bool joined = false;

    static GroupInvite fromJson(const json::object &o);
    QString title() const;
    bool operator==(const GroupInvite &) const = default;
};

} // namespace mv
