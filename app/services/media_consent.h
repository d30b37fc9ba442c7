#pragma once
// The consent dialogs that come before recording or a call: where the microphone is
// refused, a dialog that explains why it is needed and offers the system's settings.

#include <QCoroTask>
#include <QString>

class QWidget;

namespace mv {

// "需要麦克风权限" with the given explanation and where the switch is; "去设置" opens the
// system's microphone settings. Completes when the dialog closes.
QCoro::Task<void> showMicSettings(QWidget *context, QString text);

} // namespace mv
