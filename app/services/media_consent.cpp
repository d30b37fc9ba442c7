#include "services/media_consent.h"

#include "bridge/call_native.h"
#include "core/co_guard.h"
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

QCoro::Task<bool> confirmCallMedia(QWidget *context, bool video)
{
    CoGuard alive(context);
    MediaConsent c = co_await CallNative::mediaStatus();
    if (!alive)
        co_return false;
    if (c.mic == QLatin1String("undetermined") || (video && c.cam == QLatin1String("undetermined"))) {
        co_await CallNative::requestMedia(video);
        if (!alive)
            co_return false;
        c = co_await CallNative::mediaStatus();
    }
    if (!alive || !context->isVisible())
        co_return false;
    if (c.mic != QLatin1String("granted")) {
        co_await showMicSettings(context, L("通话要用麦克风，对方才能听到你。请在系统设置里允许 Zindle 使用麦克风。"));
        co_return false;
    }
    if (!video || c.cam == QLatin1String("granted"))
        co_return true;
#ifdef Q_OS_WIN
    const QString body = L("对方会看不到你的画面。可以在「设置 → 隐私和安全性 → 摄像头」里打开「让桌面应用访问你的摄像头」。");
#else
    const QString body = L("对方会看不到你的画面。可以在系统设置里允许 Zindle 使用相机。");
#endif
    const QList<JbChoice<QString>> choices{{QStringLiteral("settings"), L("去设置")},
                                           {QStringLiteral("go"), L("继续视频通话")}};
    const std::optional<QString> picked = co_await showJbChoices(context, choices, L("相机权限未开启"), body);
    if (picked == QStringLiteral("settings"))
        CallNative::openSettings(QStringLiteral("cam"));
    co_return alive && picked == QStringLiteral("go");
}

} // namespace mv
