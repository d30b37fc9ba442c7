#pragma once
// The channel service of the local service: channels with one owner who posts, their
// subscribers, reactions, views, pins and the versioned sync. Every role is checked here
// and the asker is known only from the token. Kept in the data folder when there is one
// (written after each change); the demo channels are made once.

#include "json_util.h"

#include <QtGlobal>

class QString;

namespace devserver {

class DevServerPrivate;
class RouteTable;

void registerChannelRoutes(RouteTable &table);
// A public channel of Bob with a few hundred posts that Alice follows, and a private one
// of Alice that Bob follows.
void loadChannelsDemo(DevServerPrivate &d);
// Writes the channels that differ from the ones kept in the data folder (none without one).
void keepChannels(DevServerPrivate &d);

// For the private channels' invitation tickets (channel_tickets.cpp).
// Refuses unless `me` owns the private channel.
void checkChannelInviter(DevServerPrivate &d, const QString &channelID, const QString &me);
// The channel a ticket made by `maker` at `madeAt` leads `me` to; `accept` joins first.
// Refused once the invite was renewed or the kind switched since, or when `me` was
// removed after the ticket was made.
json::object channelForInvitee(DevServerPrivate &d, const QString &channelID, const QString &me, qint64 madeAt,
                               const QString &maker, bool accept);

} // namespace devserver
