#pragma once
// The records the channel service answers with besides a channel: one post, the answer of
// a sync, a page of posts and one person of a channel's subscriber or removed list.

#include "core/json_fwd.h"
#include "core/text_message.h"
#include "services/channel_info.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <cstdint>

namespace mv {

struct ChannelPost {
    int64_t seq = 0;
    QString id; // "p" + seq when the service names none
    bool gone = false;
    int64_t at = 0;
    QString kind = QStringLiteral("text");
    QString text;
    int64_t edited = 0; // 1 or more: edited
    QMap<QString, int64_t> reacts; // emoji -> users (1 or more)
    QString my;                    // my own emoji; empty for none
    QString url;
    QString name;
    int64_t size = 0;
    int64_t secs = 0;
    int64_t w = 0;
    int64_t h = 0;
    QString albumID;
    int64_t albumIndex = 0;
    int64_t albumCount = 0;
    int64_t views = 0;

    static ChannelPost fromJson(const json::object &o);
    // The post as a chat row sent by senderID (me for my own channel, else the channel).
    TextMessage toMessage(const QString &senderID) const;

    bool operator==(const ChannelPost &) const = default;
};

struct ChannelSync {
    QList<ChannelInfo> channels;
    QMap<QString, QList<ChannelPost>> posts; // channel ID -> changed posts, gone ones included
    QSet<QString> resets;                    // channels whose posts replace all held
    QStringList gone;                        // channels I was removed from or that ended
};

struct ChannelPage {
    QList<ChannelPost> posts;
};

struct ChannelSubscriber {
    QString userID;
    QString nickname;
    QString face;
    int64_t at = 0;

    static ChannelSubscriber fromJson(const json::object &o);
    bool operator==(const ChannelSubscriber &) const = default;
};

// A list of posts: the object items of a list, anything else none.
QList<ChannelPost> channelPostsOf(const json::value &list);

} // namespace mv
