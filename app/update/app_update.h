#pragma once
// The update service. It reads the update manifest, decides whether a newer version is
// offered and whether this one must be replaced, downloads the offered installer ahead
// of time into a folder of its own, and once the installer is on disk asks the user
// once per version whether to install it. The offer, the downloaded installer and the
// download progress are observable; AppUpdate::open() is the one action of every
// update button (forced-update page, update bar, version page).
//
// Also here: the running version with its build label and the rules that compare
// version texts.
//
// Start-up (the service is the application's, made once by what owns it):
//     auto *updates = new AppUpdate(window);
//     updates->start();                         // once, after the root view is shown
//     co_await updates->check(true);            // the start view's forced check
//     if (updates->info().value() && updates->info().value()->must) ...

#include "core/observable.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace mv {

class ClockTimer;
template <typename T> class SharedResult;

// --- Versions ---------------------------------------------------------------------------

// The running version ("1.1.50") and its build label ("Z1.1.50").
QString mvAppVersion();
QString mvBuildVersion();
// The numeric fields of a version text: one leading "T" or "Z" dropped, split at ".",
// fields that are no decimal integer dropped ("1.x.3" gives 1, 3).
QList<int64_t> mvVersionFields(const QString &text);
// -1, 0 or 1; missing fields count as 0 ("1.2" equals "1.2.0", "1.10" is above "1.9").
int mvCompareVersions(const QString &a, const QString &b);
// True when the latest version has a larger major, or the same major and a larger
// minor field; later fields never force.
bool mvMustDownload(const QString &current, const QString &latest);

// --- The offer -------------------------------------------------------------------------

struct AppUpdateInfo {
    QString version; // the offered version, never empty
    bool must = false; // this version must be replaced before the program may be used
    QString url;     // an installer address or a web page, never empty

    // The running version.
    static QString current() { return mvAppVersion(); }
    bool operator==(const AppUpdateInfo &) const = default;
};

// The downloaded installer remembered under "zindle.update.pending".
struct PendingInstaller {
    int64_t id = -1;
    QString path;
    QString version;
    bool operator==(const PendingInstaller &) const = default;
};

class AppUpdate : public QObject {
    Q_OBJECT
public:
    // One per application, owned by what owns the application (its window at start-up;
    // each test its own); everything it holds ends with it.
    explicit AppUpdate(QObject *parent = nullptr);
    ~AppUpdate() override;

    // Tidies a stale installer, checks, then checks every 1,800 s and whenever the
    // application comes back to the foreground (unforced checks send at most one
    // request per 300,000 ms). A second call does nothing.
    void start();
    bool started() const;

    // Reads the manifest and updates info(). The manifest's version (without a leading
    // "T"/"Z"), or none when no manifest could be read. Does not wait for the installer
    // download it may start. Unforced checks within 300,000 ms of the last one send
    // nothing and give the version of the current offer.
    QCoro::Task<std::optional<QString>> check(bool force = false);

    // The action of every update button: shows the install question for a downloaded
    // installer, starts the download (its failure opens the address in the browser),
    // or opens a web-page offer in the browser. Where the installer cannot run (every
    // system but Windows) nothing is downloaded and the website's download page opens;
    // when no browser opens, a toast says so. Nothing while a download runs.
    QCoro::Task<void> open();

    // The offer; none when no newer version is known.
    Observable<std::optional<AppUpdateInfo>> &info() { return m_info; }
    const Observable<std::optional<AppUpdateInfo>> &info() const { return m_info; }
    // The full path of a completely downloaded installer of the offered version.
    Observable<std::optional<QString>> &ready() { return m_ready; }
    const Observable<std::optional<QString>> &ready() const { return m_ready; }
    // 0.0 .. 1.0 while the installer download runs, none otherwise.
    Observable<std::optional<double>> &progress() { return m_progress; }
    const Observable<std::optional<double>> &progress() const { return m_progress; }

    // The application came back to the foreground: an unforced check.
    void resumed();

    // Deletes the record's file, clears ready() when it held that path, removes the key.
    void discard(const PendingInstaller &record);
    // Discards a pending installer whose version is not newer than the running one.
    void tidy();
    // Whether a download is running (a preparation is under way).
    bool preparing() const;
    // The version last offered for installation by this service.
    QString lastOffered() const { return m_lastOffered; }

    // --- Steps of the service that hold no state (public for the tests) ---
    // A manifest value as a version: trimmed, one leading "T" or "Z" removed.
    static QString core(const QString &value);
    // The offer is an installer this program downloads: installers run on this system
    // and the url's path ends in ".exe" (any case; the query does not count).
    static bool inApp(const AppUpdateInfo &offer);
    // Whether the offered installer can run on this system (Windows only).
    static bool installersRunHere();
    // Test seam: pretend installers do (true) or do not (false) run here; nullopt: the
    // system's answer.
    static void setInstallersRunForTests(std::optional<bool> run);
    // The path is not empty and names an existing file.
    static bool usable(const QString &path);
    // The url with the query parameter "v" set to the version (other parameters stay).
    static QString versioned(const QString &url, const QString &version);
    // The folder downloaded installers go to (created on demand): "ZindleUpdates" in the
    // program's local cache folder.
    static QString updatesDir();
    // The installer's file name for a version, reduced to a safe base name.
    static QString installerName(const QString &version);
    static std::optional<PendingInstaller> readPending();
    static void writePending(const PendingInstaller &record);

private:
    QCoro::Task<void> startChecks();
    QCoro::Task<void> checkQuietly();
    // One preparation at a time: a caller while one runs waits for that one.
    QCoro::Task<void> prepare(AppUpdateInfo offer, bool openOnFailure);
    QCoro::Task<void> fetch(AppUpdateInfo offer, bool openOnFailure);
    // Asks whether to install the downloaded installer; at most once per version
    // unless `again`.
    QCoro::Task<void> offerInstall(AppUpdateInfo offer, bool again);

    Observable<std::optional<AppUpdateInfo>> m_info;
    Observable<std::optional<QString>> m_ready;
    Observable<std::optional<double>> m_progress;
    int64_t m_lastCheck = 0;
    std::unique_ptr<ClockTimer> m_timer; // present once started
    std::shared_ptr<SharedResult<void>> m_preparation; // the running (or last) preparation
    QString m_lastOffered;
    QMetaObject::Connection m_foreground;
};

// --- The application's foreground ---------------------------------------------------------

// Calls onResume each time the application comes back to the foreground (becomes
// active after having been inactive, hidden or suspended). Without a GUI application
// nothing is registered.
QMetaObject::Connection watchResume(std::function<void()> onResume);

// --- Start-up --------------------------------------------------------------------------------

struct ShellSeams;
class TermsGate;

// Puts the update service, the forced-update page, the update bar and the terms gate
// with its layer into the application's seams (shell/shell_seams.h); the seams reach
// the update service and the gate only while they exist. Start of both services,
// the terms layer around the navigator (inside any layer already installed there),
// the start view's forced check and page, the sign-in page's bar, acceptance and legal
// pages. Call once at start, before the root view is built.
void installUpdateAndTermsSeams(ShellSeams &seams, AppUpdate &updates, TermsGate &terms);

} // namespace mv
