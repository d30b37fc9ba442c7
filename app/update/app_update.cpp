/*
 * Finds out whether a newer version exists, fetches its installer ahead and asks the user about
 * installing it. A check, run at start, on a timer, on return to the foreground or on demand,
 * reads the manifest and publishes an offer; prepare() then runs fetch(), which ends in
 * offerInstall(). Offers that cannot be handled in the app go to the browser through openOffer().
 * A stored record of the downloaded installer lets a later run reuse or tidy it. Coroutines that
 * touch the service after a wait test a CoGuard first, since the service may have gone meanwhile.
 */
#include "update/app_update.h"

#include "bridge/app_folders.h"
#include "bridge/bridge.h"
#include "bridge/file_exchange.h"
#include "bridge/picked_file.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/endpoints.h"
#include "core/http_client.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "ui/toolkit/shell_seams.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/overlay_host.h"
#include "update/forced_update_page.h"
#include "update/terms_gate.h"
#include "update/terms_screen.h"
#include "update/update_bar.h"
#include "update/version_page.h"
#include "zindle/build_settings.h"

#include <QApplication>
#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QWidget>

#include <algorithm>

namespace mv {

namespace {

constexpr int64_t kCheckEveryMs = 1'800'000;  // the periodic check
constexpr int64_t kThrottleMs = 300'000;      // unforced checks at most this often
constexpr int64_t kManifestLimitMs = 8'000;   // the manifest request

// Empty means that the platform decides; a value set through setInstallersRunForTests() wins over
// it in installersRunHere().
std::optional<bool> &installersRunOverride()
{
    static std::optional<bool> runs;
    return runs;
}

// A manifest value as text: the empty text for none.
QString coreOf(const json::value &v) { return AppUpdate::core(jsonText(v)); }

AppUpdateInfo infoFor(const json::object &windows, const QString &version, bool must)
{
    // A manifest without an address still yields a usable offer, pointing at the website's own
    // installer.
    QString url = jsonText(windows, "url").trimmed();
    if (url.isEmpty())
        url = Endpoints::page(QStringLiteral("/download/Zindle-Setup.exe"));
    return AppUpdateInfo{version, must, url};
}

QWidget *rootNavigator();

// Opens the offer in the browser: a web-page offer as it is; an installer this system
// cannot run, as the website's download page instead. When no browser opens, a toast
// says so with the address to open by hand.
void openOffer(const AppUpdateInfo &offer)
{
    // An address without a scheme is dropped silently, as there is nothing a browser could be
    // given.
    const QUrl url(offer.url);
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    const bool installer = url.path().toLower().endsWith(QLatin1String(".exe"));
    const QString address =
        installer && !AppUpdate::installersRunHere() ? Endpoints::page(QStringLiteral("/download")) : offer.url;
    if (bridgeOpenUrl(address))
        return;
    qWarning("update: no browser opened %s", qPrintable(address));
    if (QWidget *anchor = rootNavigator())
        showCenterToast(anchor, L(QStringLiteral("没有能打开网页的浏览器，请手动打开 %s"), address));
}

struct Download {
    QString path;
    int64_t total = 0; // the last reported total
};

// Downloads into a new file of the folder (an existing file is never overwritten),
// passing progress on; nothing when the download failed (no file is left then).
QCoro::Task<std::optional<Download>> downloadTo(QUrl url, QString folder, QString name,
                                                std::function<void(int64_t, int64_t)> report)
{
    if (!QDir().mkpath(folder))
        co_return std::nullopt;
    const QString target = freeFile(folder, name);
    // Shared with the progress callback, which may be copied into the transfer; both sides then
    // see the same last total.
    auto total = std::make_shared<int64_t>(0);
    const FetchProgress progress = [total, report](int64_t received, int64_t all) {
        *total = all;
        if (report)
            report(received, all);
    };
    bool ok = false;
    try {
        ok = co_await fetchTo(url, target, progress);
    } catch (const std::exception &) {
        ok = false; // the file could not be written
    }
    if (!ok) {
        // Clears away whatever part of the file was written, so a path is returned only for a
        // finished download.
        QFile::remove(target);
        co_return std::nullopt;
    }
    co_return Download{target, *total};
}

// The widget of the window's page navigator the install question opens on; nullptr
// when no window with one is on screen.
QWidget *rootNavigator()
{
    // The active window comes first, so the question appears where the user is working; the other
    // top-level windows follow as fallbacks.
    QList<QWidget *> windows;
    if (QWidget *active = QApplication::activeWindow())
        windows.append(active);
    for (QWidget *w : QApplication::topLevelWidgets())
        if (!windows.contains(w))
            windows.append(w);
    for (QWidget *w : windows) {
        if (!w->isVisible())
            continue;
        if (auto *host = w->findChild<OverlayHost *>()) {
            // The search may hit a nested host, so the navigator of the host that
            // OverlayHost::of() gives is preferred, and the found host's own is used when there is
            // none.
            OverlayHost *root = OverlayHost::of(host);
            Navigator *nav = root ? root->navigator() : host->navigator();
            if (nav && nav->isVisible())
                return nav;
        }
    }
    return nullptr;
}

// An installer is handed to the program only once it has been checked. This build has
// no check of the Windows installer's signature, and that installer is not made for
// this system, so it is never started here: the offer's address opens instead.
bool installerMayRun(const QString &path)
{
    Q_UNUSED(path);
    return false;
}

// Works only on its own copies of the offer and path, so it does not depend on the service
// outliving the wait.
QCoro::Task<void> install(AppUpdateInfo offer, QString path)
{
    bool startedInstaller = false;
    if (installerMayRun(path))
        startedInstaller = co_await bridgeRunInstaller(path);
    if (!startedInstaller)
        openOffer(offer);
}

} // namespace

// --- Versions ----------------------------------------------------------------------------------

QString mvAppVersion() { return QString::fromUtf8(zindle::build::kVersion); }
QString mvBuildVersion() { return QString::fromUtf8(zindle::build::kVersionLabel); }

// Splits a version into its numbers after dropping one leading T or Z: "T1.4.2" gives 1, 4, 2. A
// field that does not parse is left out rather than counted as zero, so the fields after it move
// one place forward. An empty text gives an empty list.
QList<int64_t> mvVersionFields(const QString &text)
{
    QString rest = text;
    if (rest.startsWith(QLatin1Char('T')) || rest.startsWith(QLatin1Char('Z')))
        rest.remove(0, 1);
    QList<int64_t> fields;
    if (rest.isEmpty())
        return fields;
    for (const QString &field : rest.split(QLatin1Char('.'))) {
        if (const std::optional<int64_t> n = parseIntText(field))
            fields.append(*n);
    }
    return fields;
}

// Compares field by field as numbers, so 1.10 is above 1.9, and treats missing fields as zero, so
// 1.2 equals 1.2.0. The result is -1, 0 or 1.
int mvCompareVersions(const QString &a, const QString &b)
{
    const QList<int64_t> pa = mvVersionFields(a);
    const QList<int64_t> pb = mvVersionFields(b);
    const qsizetype n = std::max(pa.size(), pb.size());
    for (qsizetype i = 0; i < n; ++i) {
        const int64_t x = pa.value(i, 0);
        const int64_t y = pb.value(i, 0);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

bool mvMustDownload(const QString &current, const QString &latest)
{
    const QList<int64_t> c = mvVersionFields(current);
    const QList<int64_t> l = mvVersionFields(latest);
    const int64_t cMajor = c.value(0, 0), lMajor = l.value(0, 0);
    if (cMajor != lMajor)
        return lMajor > cMajor;
    return l.value(1, 0) > c.value(1, 0);
}

// --- The service -------------------------------------------------------------------------------

AppUpdate::AppUpdate(QObject *parent) : QObject(parent) {}

// The connection made by watchResume() has the application as its context, not this object, so it
// must be cut here or its callback would run on a destroyed service.
AppUpdate::~AppUpdate() { QObject::disconnect(m_foreground); }

bool AppUpdate::started() const { return m_timer != nullptr; }
bool AppUpdate::preparing() const { return m_preparation && m_preparation->pending(); }

void AppUpdate::start()
{
    // The timer doubles as the started flag, so a second call neither adds a timer nor a second
    // foreground watch.
    if (m_timer)
        return;
    // The timer and the foreground watch end with this service.
    m_timer = std::make_unique<ClockTimer>([this] { startDetached(checkQuietly()); });
    startDetached(startChecks());
    m_timer->start(kCheckEveryMs, true);
    m_foreground = watchResume([this] { resumed(); });
}

void AppUpdate::resumed() { startDetached(checkQuietly()); }

QCoro::Task<void> AppUpdate::checkQuietly() { co_await check(false); }

QCoro::Task<void> AppUpdate::startChecks()
{
    try {
        tidy();
    } catch (...) {
        // Tidying a left-over installer is housekeeping at start; the checks go on.
    }
    co_await check(false);
}

// Returns the latest version when the manifest could be read, newer or not, and nothing on
// failure. A failed check leaves the current offer as it was.
QCoro::Task<std::optional<QString>> AppUpdate::check(bool force)
{
    const int64_t now = nowMs();
    // With a check at time 0, a resume 299,999 ms later sends no request and answers with the
    // version of the known offer, if there is one.
    if (!force && now - m_lastCheck < kThrottleMs) {
        if (m_info.value())
            co_return m_info.value()->version;
        co_return std::nullopt;
    }
    m_lastCheck = now; // before sending: a failed attempt counts too
    const CoGuard alive(this);

    QUrl url = Endpoints::versionUri();
    QUrlQuery query;
    // The current time makes the address differ from check to check, so a cache that goes by
    // address has no older manifest to answer with.
    query.addQueryItem(QStringLiteral("t"), QString::number(now));
    url.setQuery(query);

    std::optional<json::object> manifest;
    try {
        const HttpHeaders headers;
        const HttpResponse response = co_await mvHttp().get(url, headers, kManifestLimitMs);
        if (response.status >= 200 && response.status <= 299)
            manifest = parseJsonObject(response.body);
    } catch (...) {
        // No answer: the version page tells "没连上" for a check the user asked for; the
        // quiet checks try again on their timer.
        co_return std::nullopt;
    }
    // The guard has to be tested here, after the wait and before the first use of a member below.
    if (!manifest || !alive)
        co_return std::nullopt;
    const json::value &windowsValue = jsonAt(*manifest, "windows");
    if (!windowsValue.is_object())
        co_return std::nullopt;
    const json::object &windows = windowsValue.get_object();
    const QString version = coreOf(jsonAt(windows, "version"));
    const QString minimum = coreOf(jsonAt(windows, "min"));
    if (version.isEmpty())
        co_return std::nullopt;

    const QString running = mvAppVersion();
    const bool newer = mvCompareVersions(running, version) < 0;
    // The minimum can force an update that the version step would not: running 1.4.2 with latest
    // 1.4.9 and minimum 1.4.5 is a must, although the second field is unchanged.
    const bool must = mvMustDownload(running, version) || (!minimum.isEmpty() && mvCompareVersions(running, minimum) < 0);
    if (newer || must) {
        const AppUpdateInfo offer = infoFor(windows, version, must);
        m_info.set(offer);
        // Detached, so the caller gets its answer without waiting for the download. A failure in
        // this background run opens no browser, because the user did not ask for it.
        startDetached(prepare(offer, false));
    } else {
        // The running version has caught up, or the service withdrew the release, so an earlier
        // offer is taken back.
        m_info.set(std::nullopt);
    }
    co_return version;
}

// Acts on the current offer at the user's request. One that cannot be installed in the app opens
// in the browser, a ready installer leads straight to the question, and otherwise the download
// starts. While a preparation is already running, nothing more is started.
QCoro::Task<void> AppUpdate::open()
{
    const std::optional<AppUpdateInfo> offer = m_info.value();
    if (!offer)
        co_return;
    if (!inApp(*offer)) {
        openOffer(*offer);
        co_return;
    }
    // The file is looked at again because it may have been deleted since it became ready; then the
    // download path is taken instead.
    if (m_ready.value() && usable(*m_ready.value())) {
        co_await offerInstall(*offer, true);
    } else if (!preparing()) {
        // fetch() ends with an offerInstall() that stays silent for a version already offered;
        // clearing the mark makes the question appear after this request.
        m_lastOffered.clear();
        co_await prepare(*offer, true);
    }
}

// Asks at most once per version unless again is set. The path is copied before the dialog, so what
// the user confirms does not change if m_ready does while the question is open.
QCoro::Task<void> AppUpdate::offerInstall(AppUpdateInfo offer, bool again)
{
    const std::optional<QString> path = m_ready.value();
    if (!path)
        co_return;
    if (!again && m_lastOffered == offer.version)
        co_return;
    QPointer<QWidget> anchor = rootNavigator();
    if (!anchor)
        co_return; // not marked as offered: the next check tries again
    // Marked before the answer is known, so choosing to install later keeps the following quiet
    // checks from asking again for this version.
    m_lastOffered = offer.version;
    const QString title = L(QStringLiteral("新版本已下载"));
    const QString body =
        L(QStringLiteral("Zindle %s 已经下载好了。点「现在安装」后 Zindle 会关闭，装好新版本后自动重新打开。"), offer.version);
    const QString action = L(QStringLiteral("现在安装"));
    const QString cancel = L(QStringLiteral("稍后安装"));
    const bool yes = co_await showJbConfirm(anchor, title, body, action, cancel);
    if (yes)
        co_await install(offer, *path);
}

// Brings the offer's installer to a ready state by the cheapest route: keep the one already
// published, take up the recorded file of an earlier run, or download anew. Each route that
// succeeds ends in the install question.
QCoro::Task<void> AppUpdate::fetch(AppUpdateInfo offer, bool openOnFailure)
{
    if (!inApp(offer))
        co_return;
    const CoGuard alive(this);
    const std::optional<PendingInstaller> record = readPending();
    const bool forVersion = record && record->version == offer.version;
    // m_ready is left untouched here, so its observers are not told again of an installer they
    // already know.
    if (forVersion && m_ready.value() == record->path && QFileInfo(record->path).isFile()) {
        // already ready
    } else if (forVersion && usable(record->path)) {
        m_ready.set(record->path);
    } else {
        // The record is for another version, or its file is gone. It is dropped before the
        // download so that neither the note nor m_ready keeps naming the old file.
        if (record)
            discard(*record);
        const QString address = versioned(offer.url, offer.version);
        const QString folder = updatesDir();
        if (folder.isEmpty())
            co_return;
        bridgeClearDir(folder);
        m_progress.set(0.0);
        auto lastTotal = std::make_shared<int64_t>(0);
        auto report = [this, lastTotal, alive](int64_t received, int64_t total) {
            *lastTotal = total;
            // Without a known total the fraction stays 0; 25 of 100 bytes gives 0.25. The guard
            // keeps a late report from writing to a destroyed service.
            if (alive)
                m_progress.set(total > 0 ? double(received) / double(total) : 0.0);
        };
        const QUrl from(Endpoints::media(address));
        const QString name = installerName(offer.version);
        const std::function<void(int64_t, int64_t)> reportFn = report;
        const std::optional<Download> got = co_await downloadTo(from, folder, name, reportFn);
        // No record has been written yet, so with the service gone nothing would ever lead back to
        // this file; it is removed without touching a member.
        if (!alive) {
            if (got)
                QFile::remove(got->path);
            co_return;
        }
        // Cleared before the result is examined, so success and failure both end the progress
        // display.
        m_progress.set(std::nullopt);
        // A download whose total size was never reported counts as failed as well, and its file is
        // removed.
        if (!got || !QFileInfo(got->path).isFile() || *lastTotal <= 0) {
            if (got)
                QFile::remove(got->path);
            if (openOnFailure)
                openOffer(offer);
            co_return;
        }
        // The record comes before m_ready, so an installer announced as ready has already been
        // noted for the next start, unless storing the note failed.
        writePending(PendingInstaller{-1, got->path, offer.version});
        m_ready.set(got->path);
    }
    co_await offerInstall(offer, false);
}

QCoro::Task<void> AppUpdate::prepare(AppUpdateInfo offer, bool openOnFailure)
{
    if (!m_preparation)
        m_preparation = std::make_shared<SharedResult<void>>();
    // A local copy of the pointer keeps the shared result alive through the wait even when the
    // service, and its member, go first.
    const std::shared_ptr<SharedResult<void>> run = m_preparation;
    // The preparation is this service's own work: it stops with the service (fetch
    // checks after each wait), so `this` is not used once the service is gone.
    const auto work = [this, offer, openOnFailure]() -> QCoro::Task<void> {
        try {
            co_await fetch(offer, openOnFailure);
        } catch (...) {
            // fetch reports its own failures; the preparation just ends.
        }
    };
    // The captures live in the closure, not in the coroutine it creates; as a local of this frame,
    // the closure lasts until the wait is over.
    co_await run->join(work);
}

// Gives the bare version used for comparing, for the texts and for the file name: " T1.4.2 "
// becomes "1.4.2". Only one leading letter is removed.
QString AppUpdate::core(const QString &value)
{
    QString v = value.trimmed();
    if (v.startsWith(QLatin1Char('T')) || v.startsWith(QLatin1Char('Z')))
        v.remove(0, 1);
    return v;
}

bool AppUpdate::installersRunHere()
{
    if (installersRunOverride())
        return *installersRunOverride();
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

void AppUpdate::setInstallersRunForTests(std::optional<bool> run) { installersRunOverride() = run; }

// Looks at the path alone and in lower case, so "Setup.EXE?x=1" counts as an installer while a
// page with ".exe" only in its query does not.
bool AppUpdate::inApp(const AppUpdateInfo &offer)
{
    if (!installersRunHere())
        return false;
    const QUrl url(offer.url, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    return url.path().toLower().endsWith(QLatin1String(".exe"));
}

bool AppUpdate::usable(const QString &path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

// Sets the version as the query value "v", so each release has its own address. The first value of
// a repeated name is kept and an existing "v" is replaced: "?k=1&v=2&k=3" with 1.5 becomes
// "?k=1&v=1.5". An address that does not parse is returned unchanged.
QString AppUpdate::versioned(const QString &url, const QString &version)
{
    QUrl u(url, QUrl::StrictMode);
    if (!u.isValid())
        return url;
    QUrlQuery query(u);
    QUrlQuery kept;
    QStringList seen;
    // Names and values are read and written back in encoded form, so an encoded "&" inside a value
    // does not turn into a separator.
    for (const auto &[key, value] : query.queryItems(QUrl::FullyEncoded)) {
        if (key == QLatin1String("v") || seen.contains(key))
            continue; // one value per name; "v" is set below
        seen.append(key);
        kept.addQueryItem(key, value);
    }
    kept.addQueryItem(QStringLiteral("v"), QString::fromUtf8(QUrl::toPercentEncoding(version)));
    u.setQuery(kept.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return u.toString(QUrl::FullyEncoded);
}

QString AppUpdate::updatesDir() { return bridgeUpdatesDir(); }

QString AppUpdate::installerName(const QString &version)
{
    // The version comes from the service: it is reduced to characters a file name may
    // hold, so it can never name another folder.
    QString v = version.trimmed();
    // Replaced one for one: "1.5/2" becomes "1.5_2". Control characters are covered by the last
    // test.
    for (QChar &c : v) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char(':') || c == QLatin1Char('*') ||
            c == QLatin1Char('?') || c == QLatin1Char('"') || c == QLatin1Char('<') || c == QLatin1Char('>') ||
            c == QLatin1Char('|') || c.unicode() < 0x20)
            c = QLatin1Char('_');
    }
    return QStringLiteral("Zindle-Setup-") + v + QStringLiteral(".exe");
}

// Gives a record only when both version and path are present; a missing, malformed or incomplete
// note reads as no pending installer, which makes fetch() download afresh.
std::optional<PendingInstaller> AppUpdate::readPending()
{
    try {
        const std::optional<QString> text = LocalStore::getString(QString::fromLatin1(keys::updatePending));
        if (!text)
            return std::nullopt;
        const std::optional<json::value> v = parseJson(*text);
        if (!v || !v->is_object())
            return std::nullopt;
        const json::object &o = v->get_object();
        PendingInstaller r;
        r.version = jsonText(o, "version");
        r.path = jsonText(o, "path");
        if (r.version.isEmpty() || r.path.isEmpty())
            return std::nullopt;
        const json::value &id = jsonAt(o, "id");
        r.id = id.is_number() ? jsonInt(id) : -1;
        return r;
    } catch (...) {
        // An unreadable record is no pending installer (nothing to resume or tidy).
        return std::nullopt;
    }
}

void AppUpdate::writePending(const PendingInstaller &record)
{
    try {
        json::object o;
        o["version"] = jstr(record.version);
        o["path"] = jstr(record.path);
        o["id"] = -1;
        LocalStore::setString(QString::fromLatin1(keys::updatePending), toJsonText(o));
    } catch (...) {
        // Only the note for tidying at the next start is lost; the installer is ready now.
    }
}

// The file goes first and the note last: if the process ends in between, the note still leads a
// later run to what is left. m_ready is cleared only when it names this very file.
void AppUpdate::discard(const PendingInstaller &record)
{
    if (!record.path.isEmpty() && QFileInfo(record.path).isFile())
        QFile::remove(record.path);
    if (m_ready.value() == record.path)
        m_ready.set(std::nullopt);
    try {
        LocalStore::remove(QString::fromLatin1(keys::updatePending));
    } catch (...) {
        // A note left behind names a file that is gone: the next tidy drops it again.
    }
}

void AppUpdate::tidy()
{
    const std::optional<PendingInstaller> record = readPending();
    // An equal version means the update has been installed, so 1.5.0 running drops a record for
    // 1.5. A record for a higher version stays, for fetch() to take up.
    if (record && mvCompareVersions(mvAppVersion(), record->version) >= 0)
        discard(*record);
}

// --- Start-up -------------------------------------------------------------------------------------

namespace {

// Forces a check, which skips the throttle, and tells whether the user must update. When the check
// fails, the answer rests on the offer already held, and without one it is false.
QCoro::Task<bool> forcedCheck(QPointer<AppUpdate> updates)
{
    if (!updates)
        co_return false;
    AppUpdate *service = updates.data();
    const CoGuard alive(service);
    co_await service->check(true);
    if (!alive)
        co_return false;
    const std::optional<AppUpdateInfo> offer = service->info().value();
    co_return offer && offer->must;
}

} // namespace

void installUpdateAndTermsSeams(ShellSeams &seams, AppUpdate &updates, TermsGate &terms)
{
    // The closures below are stored in the seams and may be called after either object is gone, so
    // they hold guarded pointers and test them on each call.
    const QPointer<AppUpdate> service(&updates);
    const QPointer<TermsGate> gate(&terms);
    seams.startUpdates = [service] {
        if (service)
            service->start();
    };
    seams.startTermsGate = [gate] {
        if (gate)
            startDetached(gate->start());
    };
    // The terms layer lies inside the layers installed before it (the app lock layer).
    seams.wrapLayers = [gate, outer = seams.wrapLayers](const Seams &shell, QWidget *navigator) -> QWidget * {
        // The new layer goes directly around the navigator and the earlier wrapper around that.
        // The init capture took the earlier wrapper before this assignment replaced it. Without a
        // gate the navigator passes through as it is.
        QWidget *layer = gate ? new TermsLayer(*gate, navigator) : navigator;
        return outer ? outer(shell, layer) : layer;
    };
    seams.forcedUpdateCheck = [service]() -> QCoro::Task<bool> { return forcedCheck(service); };
    seams.forceUpdatePage = [service]() -> QWidget * { return service ? new ForceUpdatePage(*service) : nullptr; };
    seams.updateBar = [service](QMarginsF margin) -> QWidget * {
        return service ? new AppUpdateBar(*service, margin) : nullptr;
    };
    seams.versionPage = [service, gate](const Session &session, const QString &nickname) -> QWidget * {
        return service && gate ? new VersionPage(*service, *gate, session.userID, nickname) : nullptr;
    };
    seams.acceptCurrentTerms = [gate] {
        if (gate)
            startDetached(gate->acceptCurrent());
    };
    seams.openLegalPage = [](const QString &page) {
        // Other page names are ignored.
        if (page == QLatin1String("terms") || page == QLatin1String("privacy"))
            openLegalPage(page);
    };
}

// --- The application's foreground ----------------------------------------------------------------

QMetaObject::Connection watchResume(std::function<void()> onResume)
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return {};
    // Starts from the present state, so an application that is already active does not count as
    // having come back.
    auto last = std::make_shared<Qt::ApplicationState>(QGuiApplication::applicationState());
    return QObject::connect(app, &QGuiApplication::applicationStateChanged, app,
                            [last, onResume = std::move(onResume)](Qt::ApplicationState now) {
                                // Going from active to inactive and back calls the callback once,
                                // on the return; a repeated active state does not call it.
                                const bool back = now == Qt::ApplicationActive && *last != now;
                                *last = now;
                                if (back)
                                    onResume();
                            });
}

} // namespace mv
