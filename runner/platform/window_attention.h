#pragma once
// Raising the main window for a call without taking the focus, and asking for the
// user's attention (the counterpart of flashing the caption and the taskbar button).

class QWidget;

namespace mv::platform {

// Shows the window without activating it (when hidden or minimised) and raises it
// above the other windows.
void ShowWithoutActivating(QWidget *window);
void RaiseWithoutActivating(QWidget *window);
// Asks for attention until the window is activated.
void Flash(QWidget *window);
// Stops asking for attention. The desktop clears the request when the window is
// activated; Qt offers no way to withdraw it earlier, so this only forgets it.
void StopFlash(QWidget *window);
bool IsFlashing(const QWidget *window);

} // namespace mv::platform
