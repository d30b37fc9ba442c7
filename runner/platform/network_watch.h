#pragma once
// Watch of the machine's network, for the "netChanged" call and "netState". The desktop
// reports its reachability through QNetworkInformation (NetworkManager or GLib); a
// burst of changes settles for 600 ms, and only a changed state is reported. Without a
// backend the machine counts as online and nothing is reported.

#include <QString>

#include <functional>

namespace mv::platform {

// UI thread. Keeps the callback (replacing an earlier one) and takes the first reading
// without reporting it (a moment after start, so that loading the backend does not
// delay the first frame).
void WatchNetwork(std::function<void(bool online)> callback);
// Drops the callback; the last state stays.
void StopNetworkWatch();
// The online state of the last reading (true before the first and without a backend).
bool IsOnline();
// A change notice from the desktop: the first of a burst schedules one re-check.
void NoteNetworkChange();
// Test seam: readings come from the reader (a signature, empty for a failed reading,
// and the online state) and notices only from NoteNetworkChange; resets the watch.
// nullptr: back to the desktop.
void SetNetworkReaderForTests(std::function<QString(bool *online)> reader);

} // namespace mv::platform
