#include "shell/app_start.h"

#include "account/app_lock.h"
#include "bridge/app_folders.h"
#include "bridge/native_bridge.h"
#include "bridge/qt_video_player.h"
#include "core/appearance.h"
#include "core/detached.h"
#include "core/disk_images.h"
#include "core/endpoints.h"
#include "core/free_memory.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/saved_accounts.h"
#include "media/download_center.h"
#include "media/inline_video.h"
#include "shell/mv_start.h"
#include "shell/root_view.h"
#include "ui/kit/chat_look.h"
#include "ui/toolkit/shell_seams.h"
#include "ui/kit/center_toast.h"
#include "ui/toolkit/net_image.h"
#include "ui/toolkit/overlay_host.h"
#include "update/app_update.h"
#include "update/terms_gate.h"

#include "embed/app_entry.h"

#include <QPointer>
#include <QWidget>

namespace mv {

namespace {

// The decoded pictures kept in memory.
constexpr int kDecodedPictures = 500;
constexpr int64_t kDecodedPictureBytes = 200LL * 1024 * 1024;

std::function<void(const QString &)> &observer()
{
    static std::function<void(const QString &)> fn;
    return fn;
}

void step(const char *name)
{
    if (const auto &fn = observer())
        fn(QString::fromLatin1(name));
}

QCoro::Task<void> runStartup(embed::BinaryMessenger *messenger, embed::HostView *host, Seams shell)
{
    QPointer<QWidget> window = host->window();
    const ShellSeams &seams = *shell;
    step("bind");
    NativeBridge::bind(messenger); // every channel, the "zindle/call" handler among them
    step("imageCache");
    if (seams.limitImageCache)
        seams.limitImageCache();
    step("environment");
    installAccountForgetter();
    LocalStore::adoptEnvironment();
    step("saveForNative");
    Endpoints::saveForNative();
    step("theme");
    appThemeMode().set(storedThemeMode());
    step("deskScale");
    appDeskScale().set(storedDeskScale());
    step("chatStyle");
    if (const auto load = seams.loadChatStyle)
        co_await load();
    step("lang");
    mvApplyLang(storedLang());
    step("appLock");
    if (const auto load = seams.loadAppLock)
        co_await load();
    step("root");
    if (!window)
        co_return;
    auto *root = new ZindleApp(shell, window);
    host->setContent(root);
    // The program learns when the splash gives way to the first screen the user acts on.
    if (auto *start = root->findChild<MvStart *>()) {
        if (start->checkDone())
            host->startScreenShown();
        else
            QObject::connect(start, &MvStart::checked, root, [host] { host->startScreenShown(); });
    }
    // A settings store that cannot keep changes (read-only, full disk) says so once,
    // now when it could not be opened, or when a later write fails.
    LocalStore::setUnkeptNotice([root = QPointer<ZindleApp>(root)] {
        if (root)
            showCenterToast(root->overlay(), L(QStringLiteral("设置无法保存，这次的更改在退出后不会保留")));
    });
    step("updates");
    if (seams.startUpdates)
        seams.startUpdates();
    step("terms");
    if (seams.startTermsGate)
        seams.startTermsGate();
    step("done");
}

} // namespace

int appMain(const QList<QByteArray> &arguments, embed::BinaryMessenger *messenger, embed::HostView *host,
            std::shared_ptr<ShellSeams> seams)
{
    Q_UNUSED(arguments);
    if (!messenger || !host || !seams)
        return 2;
    useProgramAllocatorSettings();
    // The application's app lock lives as long as the program's window; it goes into the
    // seams before the terms layer, which lies inside the lock layer.
    installAppLockSeams(*seams, *new AppLock(host->window()));
    // The application's update service and terms gate live as long as the program's window.
    installUpdateAndTermsSeams(*seams, *new AppUpdate(host->window()), *new TermsGate(host->window()));
    // The chat look (wallpaper, own bubble colours) follows the stored style from now on.
    installChatLook();
    // Every picture view loads network pictures through the one disk cache of the
    // process; start-up sets the bounds of its decoded pictures with the picture cache's.
    const QString media = bridgeCacheDir();
    auto *pictures = new DiskImageCache(media.isEmpty() ? QString() : media + QStringLiteral("/images"), host->window());
    installNetImages(pictures);
    seams->limitImageCache = [limit = seams->limitImageCache, pictures = QPointer<DiskImageCache>(pictures)] {
        if (limit)
            limit();
        if (pictures)
            pictures->setLimits(kDecodedPictures, kDecodedPictureBytes);
    };
    // The media files on disk are one list for the whole process, kept across accounts.
    seams->downloads = new DownloadCenter(host->window());
    // Videos play through Qt Multimedia's FFmpeg backend; inline previews play the
    // download center's copy of a video before streaming it.
    prepareVideoPlayback();
    InlineVideos::instance().setCachedFile([downloads = QPointer<DownloadCenter>(seams->downloads)](const QString &url) {
        return downloads ? downloads->cachedPath(url) : std::nullopt;
    });
    return startApplication(messenger, host, std::move(seams));
}

int startApplication(embed::BinaryMessenger *messenger, embed::HostView *host, Seams seams)
{
    if (!messenger || !host || !seams)
        return 2;
    startDetached(runStartup(messenger, host, std::move(seams)));
    return 0;
}

void setStartupObserver(std::function<void(const QString &)> observer) { mv::observer() = std::move(observer); }

} // namespace mv
