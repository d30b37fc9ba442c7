#pragma once
// Channel and group cards carried in messages, the own join links (and invite texts
// pasted into the composer), and channel quotes.

#include "core/json_fwd.h"
#include "services/channel_info.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace mv {

// 10 to 32 ASCII letters, digits, "_" or "-".
bool isJoinCode(const QString &text);

QString mvChannelLinkOf(const QString &code);
QString mvGroupLinkOf(const QString &code);

struct InviteLink {
    QString kind; // "channel", "group" or "expired"
    QString code; // empty for "expired"
    bool operator==(const InviteLink &) const = default;
};

// The website host, its "www." host or the service host, in any letter case.
bool isOwnLinkHost(const QString &host);
// The invite of an own link (website, its "www." host, the service host, or the app's scheme).
std::optional<InviteLink> mvInviteLink(const QString &text);
// The invite of a pasted text: an own link, or a card label line followed by one.
std::optional<InviteLink> pastedInvite(const QString &text);
// The line begins with the label of a public channel or group card, in any language.
bool isCardLabel(const QString &line);

struct ChannelCard {
    QString channelID;
    QString name;
    QString face;
    int64_t subs = 0;
    bool isPublic = false;
    QString code;
    QString ticket;
    QString about;

    static ChannelCard of(const ChannelInfo &channel, const QString &ticket = {});
    static std::optional<ChannelCard> from(const QString &text);
    QString toCard() const;
    QString fallback() const;
    QString link() const;
    bool legacy() const;
    bool operator==(const ChannelCard &) const = default;
};

struct GroupCard {
    QString groupID;
    QString name;
    QString face;
    int64_t members = 0;
    bool isPublic = false;
    QString code;
    QString ticket;

    static std::optional<GroupCard> from(const QString &text);
    QString toText() const;
    QString title() const;
    bool open() const;
    QString link() const;
    QString copyText() const;
    bool operator==(const GroupCard &) const = default;
};

QString channelQuoteID(const QString &channelID, int64_t seq);
std::optional<std::pair<QString, int64_t>> channelQuoteOf(const QString &text);

} // namespace mv
