#pragma once
// The consent dialogs that come before recording or a call: where the microphone is
// refused, a dialog that explains why it is needed and where this system keeps it.

#include <QCoroTask>
#include <QString>

class QWidget;

namespace mv {

// Where this system keeps the microphone's switch, as the dialog's last line: on
// Windows the privacy page of the settings; elsewhere the sound settings' input (no
// per-program switch exists there).
QString micSettingsPlace();

// "需要麦克风权限" with the given explanation and micSettingsPlace(). On Windows "去设置"
// opens the system's microphone settings; elsewhere there is no such page to open and
// the dialog has only its close button. Completes when the dialog closes.
QCoro::Task<void> showMicSettings(QWidget *context, QString text);

// Before placing or answering a call: asks for the consent still undetermined, then
// explains a missing camera (a choice to go on without it) or microphone (false). True
// when the call may go on; false when the screen is gone.
QCoro::Task<bool> confirmCallMedia(QWidget *context, bool video);

} // namespace mv
