#pragma once
// The sticker shelves and the moments kept in the data folder (kept_state.cpp): read
// back when their state is first made, written again after each change.

#include "http_types.h"

namespace devserver {

class DevServerPrivate;
struct StickerState;
struct MomentsState;
struct ServicesState;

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
