#pragma once
// The channel service of the local service: channels with one owner who posts, their
// subscribers, reactions, views, pins and the versioned sync. Every role is checked here
// and the asker is known only from the token. Kept in memory; the demo channels are made
// again at each start.

class QString;

namespace devserver {

class DevServerPrivate;
class RouteTable;

void registerChannelRoutes(RouteTable &table);
// A public channel of Bob with a few hundred posts that Alice follows, and a private one
// of Alice that Bob follows.
void loadChannelsDemo(DevServerPrivate &d);

} // namespace devserver
