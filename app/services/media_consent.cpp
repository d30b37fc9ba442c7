#include "services/media_consent.h"

#include "bridge/call_native.h"
#include "core/lang.h"
#include "ui/kit/jb_dialogs.h"

#include <QWidget>

namespace mv {

QString micSettingsPlace()
{
#ifdef Q_OS_WIN
    return L("位置：设置 → 隐私和安全性 → 麦克风，打开「让桌面应用访问你的麦克风」。");
#else
    // This desktop has no per-program microphone switch: a microphone that cannot be
    // opened is one that is not chosen as the input, is muted, or is held elsewhere.
    return L("位置：系统设置 → 声音 → 输入，选好麦克风并确认没有静音。");
#endif
}

QCoro::Task<void> showMicSettings(QWidget *context, QString text)
{
    const QString body = text + QStringLiteral("\n\n") + micSettingsPlace();
#ifdef Q_OS_WIN
    const bool go = co_await showJbConfirm(context, L("需要麦克风权限"), body, L("去设置"));
    if (go)
        CallNative::openSettings(QStringLiteral("mic"));
#else
    // No settings page to open from here: the dialog only says where to look.
    co_await showJbNotice(context, L("需要麦克风权限"), body);
#endif
}

} // namespace mv
