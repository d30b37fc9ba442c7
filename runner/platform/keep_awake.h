#pragma once
// Keeps the screen from blanking and the machine from idling into sleep during a call,
// through the desktop's screen-saver inhibit interface on the session bus
// (org.freedesktop.ScreenSaver). Desktops without it are left alone. UI thread only.

namespace mv::platform {

// Asks for (true) or drops (false) the inhibit; asking twice for the same state does
// nothing, and nothing is sent before the first true.
void KeepAwake(bool on);
// The state last asked for.
bool KeepingAwake();
// Test seam: forgets the state and any cookie without telling the desktop.
void ResetKeepAwakeForTests();

} // namespace mv::platform
