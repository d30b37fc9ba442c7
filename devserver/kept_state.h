#pragma once
// The sticker shelves and the moments kept in the data folder (kept_state.cpp): read
// back when their state is first made, written again after each change.

#include "http_types.h"
#include "json_util.h"

#include <QString>

#include <functional>

namespace devserver {

class DevServerPrivate;
struct StickerState;
struct MomentsState;
struct ServicesState;

// Readers of the kept records: a number or a flag of a record (0 or false when absent or
// of another type), and the records of one kind, parsed (a record that is not a JSON
// object is passed over).
qint64 integerAt(const json::object &o, const char *key);
bool flagAt(const json::object &o, const char *key);
void eachRecord(const DevServerPrivate &d, const QString &kind,
                const std::function<void(const QString &key, const json::object &record)> &fn);

void loadKeptStickers(DevServerPrivate &d, StickerState &s);
void loadKeptMoments(DevServerPrivate &d, MomentsState &m);
// Write what differs from the kept records (no-ops without a data folder, or before the
// state was made).
void keepStickers(DevServerPrivate &d);
void keepMoments(DevServerPrivate &d);
// The group read times, the last-seen states with their privacy choices, the push
// registrations with their alert preferences, and the reports taken.
void loadKeptServices(DevServerPrivate &d, ServicesState &s);
void keepServices(DevServerPrivate &d);
// After a request: keeps the states the request's path may have changed.
void keepChangedState(DevServerPrivate &d, const HttpRequest &request);

} // namespace devserver
