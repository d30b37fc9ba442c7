#pragma once
// Version sync of a list kept per owner (a user's friends, joined groups and conversations,
// a group's members): the owner's log brought up to date with the list, the reply of an
// incremental sync, and the routes over the asker's own lists. Each list says where its
// logs live and how its current items read.

#include "core.h"

#include <map>

namespace devserver {

// A list's current items by ID (ascending), each in the full form a client is given.
using ListItems = std::map<QString, json::object>;

struct SyncedList {
    QHash<QString, VersionLog> DevServerPrivate::*logs;
    std::function<ListItems(DevServerPrivate &, const QString &owner)> items;
};

// The owner's log brought up to date with the list; the items it was compared with are
// given in *items when asked.
VersionLog &refreshLog(DevServerPrivate &s, const SyncedList &list, const QString &owner, ListItems *items = nullptr);

// {version, versionID, full, delete, insert, update}: the delta's IDs, the inserted and
// updated ones in their full forms.
json::object incrementalReply(const VersionLog &log, const VersionLog::Delta &delta, const ListItems &items);

// {userID, versionID, version}: what changed in the asker's list since that version (all of
// it, "full", when the client holds another log or none). sortVersion: the reply carries
// "sortVersion" (0: the order of the list never changes apart from its items).
RouteHandler incrementalRoute(SyncedList list, bool sortVersion);

// {userID, idHash}: the asker's IDs in ascending order under idsKey, none when the
// client's hash of its own copy already equals theirs ("equal").
RouteHandler fullIDsRoute(SyncedList list, const char *idsKey);

} // namespace devserver
