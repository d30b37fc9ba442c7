#pragma once
// alertCardLine: the one-line text that stands for a non-text message in desktop and
// in-app alerts. The call, auto-delete, invitation and channel lines come from their
// own subsystems through AlertLineSources.

#include "core/text_message.h"

#include <functional>
#include <optional>

namespace mv {

struct AlertChannel {
    QString name;
    bool isPublic = false;
};

struct AlertLineSources {
    std::function<QString(const TextMessage &, const QString &userID)> callPreview{};
    std::function<QString(const QString &body)> ttlLine{};
    // The invitation's preview from the other side; none when not an invitation.
    std::function<std::optional<QString>(const TextMessage &)> groupInvitePreview{};
    // The message's channel card; none when it carries none.
    std::function<std::optional<AlertChannel>(const TextMessage &)> channelCard{};
};

void setAlertLineSources(AlertLineSources sources);

// The first rule that applies: call, auto-delete notice, media, group invitation,
// channel card, group notice; none otherwise (the caller shows the text).
std::optional<QString> alertCardLine(const TextMessage &message, const QString &userID);
std::optional<QString> alertCardLine(const TextMessage &message, const QString &userID, const AlertLineSources &sources);

} // namespace mv
