#include "services/media_consent.h"

#include "bridge/call_native.h"
#include "core/lang.h"
#include "ui/kit/jb_dialogs.h"

#include <QWidget>

namespace mv {

QCoro::Task<void> showMicSettings(QWidget *context, QString text)
{
    const QString body =
        text + QStringLiteral("\n\n") + L("位置：设置 → 隐私和安全性 → 麦克风，打开「让桌面应用访问你的麦克风」。");
    const bool go = co_await showJbConfirm(context, L("需要麦克风权限"), body, L("去设置"));
    if (go)
        CallNative::openSettings(QStringLiteral("mic"));
}

} // namespace mv
