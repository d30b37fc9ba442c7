#pragma once
// A channel as the channel service describes it to one user, and the form of a channel ID.

#include "core/json_fwd.h"

#include <QString>

#include <cstdint>

namespace mv {

// "ch-" and exactly 12 lower-case hexadecimal digits.
bool isChannelID(const QString &text);

struct ChannelInfo {
    QString id;
    QString name;
    QString about;
    QString face;
    bool isPublic = false;
    bool forward = true;
    bool react = true;
    int64_t subs = 0;
    int64_t seq = 0;
    int64_t ver = 0;
    int64_t pin = 0;
    QString pinText;
    QString pinKind;
    int64_t at = 0;
    QString role; // "owner", "sub", or anything else: not a member
    bool muted = false;
    int64_t read = 0;
    int64_t unread = 0;
    QString invite; // join code of the public link
    int64_t joinedAt = 0;
    bool banned = false;

    static ChannelInfo fromJson(const json::object &o);
    json::object toJson() const;

    QString title() const;
    bool joined() const;
    bool mine() const;
    // The public join link; empty for a private channel or one without a code.
    QString link() const;

    bool operator==(const ChannelInfo &) const = default;
};

} // namespace mv
