/*
 * Builds a set of seams that start-up and the shell can use with no service installed: most
 * entries do nothing or give a neutral answer. Three do real work: the picture cache limit, the
 * legal pages and the signed-in home page. The set comes back mutable, so a caller can replace
 * entries before start-up takes it as const.
 */
#include "shell/default_seams.h"

#include "core/endpoints.h"
#include "core/lang.h"
#include "shell/signed_in_view.h"

#include <QDesktopServices>
#include <QPixmapCache>
#include <QUrl>

namespace mv {

namespace {

// 200 MiB, in the kilobytes QPixmapCache counts.
constexpr int kPictureCacheKb = 200 * 1024;

QString legalLang()
{
    switch (mvLang()) {
    case MvLang::en:
        return QStringLiteral("en");
    case MvLang::zh:
        return QStringLiteral("zh");
    case MvLang::zhHant:
        return QStringLiteral("zh-Hant");
    case MvLang::ja:
        return QStringLiteral("ja");
    }
    // A value outside the four cases gives English.
    return QStringLiteral("en");
}

} // namespace

std::shared_ptr<ShellSeams> makeShellSeams()
{
    auto seams = std::make_shared<ShellSeams>();
    ShellSeams &s = *seams;
    s.limitImageCache = [] { QPixmapCache::setCacheLimit(kPictureCacheKb); };
    // Has to be a coroutine even with nothing to do, because start-up awaits its task.
    s.loadChatStyle = []() -> QCoro::Task<void> { co_return; };
    s.loadAppLock = []() -> QCoro::Task<void> { co_return; };
    s.startUpdates = [] {};
    s.startTermsGate = [] {};
    s.wrapLayers = [](const Seams &, QWidget *navigator) { return navigator; };
    s.forcedUpdateCheck = []() -> QCoro::Task<bool> { co_return false; };
    // A null page makes MvStart show the sign-in page instead.
    s.forceUpdatePage = []() -> QWidget * { return nullptr; };
    s.updateBar = [](QMarginsF) -> QWidget * { return nullptr; };
    s.acceptCurrentTerms = [] {};
    s.openLegalPage = [](const QString &page) {
        // Only the two legal pages of the own website are opened.
        if (page != QLatin1String("terms") && page != QLatin1String("privacy"))
            return;
        // With "terms" and Traditional Chinese the path is "/terms?lang=zh-Hant". The scheme check
        // below matters because openUrl() would hand another scheme to whatever program is
        // registered for it.
        const QUrl url(Endpoints::page(QLatin1Char('/') + page + QStringLiteral("?lang=") + legalLang()));
        if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
            QDesktopServices::openUrl(url);
    };
    s.homePage = [](const Seams &seams, const Session &session, bool fresh, const QString &) -> QWidget * {
        return new SignedInView(seams, session, fresh);
    };
    s.versionPage = [](const Session &, const QString &) -> QWidget * { return nullptr; };
    s.appLockAwayLabel = []() -> std::optional<QString> { return std::nullopt; };
    s.openAppLockSettings = [](QWidget *) {};
    // The callback can be dropped: appLocked below always answers false, so there is no change to
    // report.
    s.watchAppLock = [](QObject *, std::function<void()>) {};
    s.passcodeSet = [] { return false; };
    s.appLocked = [] { return false; };
    return seams;
}

} // namespace mv
