#pragma once
// The settings store of the user profile: a small typed key-value store over SQLite
// in the user's application-data folder, and every key the application keeps there.
//
// Every write is committed before the call returns, so a crash loses nothing. A
// store that cannot be opened or written (a damaged file, a read-only folder) never
// fails a caller: values written during this run are kept in memory, everything
// else reads as its default. A value of the wrong type reads as absent.
//
// Use it from the UI thread only (one SQLite connection, opened on first use).

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace QCoro {
template <typename T> class Task;
} // namespace QCoro

namespace mv {

struct SavedAccount;  // core/saved_accounts.h
struct SignInCache;   // core/saved_accounts.h

// Settings keys. Per-account keys are a prefix followed by the account's user ID. A
// feature reads and writes its own keys through core/stored_setting.h or the typed
// values below, next to its own code; the store's own accessors are for the store
// itself and the sign-in state. Every key is listed here, so that forgetting knows
// them all.
namespace keys {
inline constexpr char env[] = "zindle.env";
inline constexpr char device[] = "zindle.device";
inline constexpr char accounts[] = "zindle.accounts";
inline constexpr char active[] = "zindle.active";
inline constexpr char legacyEmail[] = "zindle.email";
inline constexpr char legacyPassword[] = "zindle.password";
inline constexpr char sessionPrefix[] = "zindle.session."; // + e-mail, trimmed and lower-cased (protected storage)
inline constexpr char threadsPrefix[] = "zindle.box.";     // + userID
inline constexpr char channelsPrefix[] = "zindle.channels.";
inline constexpr char deviceJoinedPrefix[] = "zindle.device.joined.";
inline constexpr char leftGroupsPrefix[] = "zindle.left.groups.";
inline constexpr char friendNoticePrefix[] = "zindle.friend.notice.";
inline constexpr char erasedPeersPrefix[] = "zindle.erased.peers.";
inline constexpr char hiddenPinsPrefix[] = "zindle.pins.hidden."; // pins taken off this device's bar
inline constexpr char momentsFeedPrefix[] = "moments_feed_";
inline constexpr char codeSends[] = "zindle.code.sends.device";
inline constexpr char lang[] = "zindle.lang";
inline constexpr char theme[] = "zindle.theme";
inline constexpr char deskScale[] = "zindle.desk.scale";
inline constexpr char listWidth[] = "zindle.desk.listWidth";
inline constexpr char alerts[] = "zindle.alerts";
inline constexpr char banners[] = "zindle.alert.banner";
inline constexpr char alertSound[] = "zindle.alert.sound";
inline constexpr char ringSound[] = "zindle.ring.sound";
inline constexpr char recentEmoji[] = "zindle.emoji.recent";
inline constexpr char pushGuideSeen[] = "zindle.push.guide.seen";
inline constexpr char termsAccepted[] = "zindle.terms.accepted";
inline constexpr char lock[] = "zindle.lock";
inline constexpr char updatePending[] = "zindle.update.pending";
inline constexpr char route[] = "zindle.route";
inline constexpr char region[] = "zindle.region";
inline constexpr char svc[] = "zindle.svc";
inline constexpr char chatStyle[] = "zindle.chat.style";
inline constexpr char downloads[] = "zindle.downloads";
inline constexpr char stickersPrefix[] = "zindle.stickers."; // + userID
inline constexpr char smileStickers[] = "zindle.smile.stickers";
} // namespace keys

class LocalStore {
public:
    LocalStore() = delete;

    // --- The store itself ---
    // Where the store lives by default: "settings.sqlite" in the application-data folder.
    static QString defaultPath();
    // Uses the store at this file path from now on (tests, tools); closes the
    // current one. The file is created when missing.
    static void openAt(const QString &filePath);
    // Closes the store; the next call opens the default one again.
    static void close();
    // True when the store could be opened and read.
    static bool isUsable();
    // Called once, the first time the store finds that changes will not be kept: at
    // once when the store is already in memory only (it could not be opened), else
    // when a write fails (read-only file or folder, full disk). It may run inside a
    // write. Setting a notice arms it again; an empty one says nothing.
    static void setUnkeptNotice(std::function<void()> notice);

    // --- Typed values: absent, or stored with another type, gives nullopt ---
    static std::optional<QString> getString(const QString &key);
    static std::optional<int64_t> getInt(const QString &key);
    static std::optional<double> getDouble(const QString &key);
    static std::optional<bool> getBool(const QString &key);
    static std::optional<QStringList> getStringList(const QString &key);
    static bool contains(const QString &key);

    static void setString(const QString &key, const QString &value);
    static void setInt(const QString &key, int64_t value);
    static void setDouble(const QString &key, double value);
    static void setBool(const QString &key, bool value);
    static void setStringList(const QString &key, const QStringList &value);
    static void remove(const QString &key);
    // Every key in the store, sorted.
    static QStringList allKeys();
    // Removes every key that begins with one of the prefixes (one transaction).
    static void removeWithPrefixes(const QStringList &prefixes);

    // --- Device ---
    // The device ID ("<µs since the epoch>-<random below 2^30>"), made on first call.
    static QString deviceID();


    // --- Forgetting and environment ---
    // Forgets every saved account, cached sign-in and per-account key listed in
    // forgetPrefixes(); device-wide settings and sticker shelves stay.
    static void forgetEverything();
    // At start, before anything else reads the store: forgets everything when the
    // stored environment name differs from this build's, then stores this build's.
    static void adoptEnvironment();
    // The prefixes of the per-account keys that forgetEverything() removes.
    static const QStringList &forgetPrefixes();

    // Called by forgetEverything() before the per-account keys go: the saved-accounts code deletes the protected passwords and
    // sign-in caches there. The plain account keys are reset here in any case
    // ("zindle.accounts" becomes "[]"; "zindle.active", "zindle.email" and
    // "zindle.password" go).
    static void setAccountForgetter(std::function<void()> forgetAccounts);

    // --- Saved accounts and sign-in cache ---------------------------------------------
    // Defined in core/saved_accounts.cpp; include "core/saved_accounts.h" to call them
    // (it has the records). Passwords and sign-in caches live in the protected
    // credential storage (core/secret_store.h), never in these settings.
    static QCoro::Task<QList<SavedAccount>> readAccounts();
    // nullopt on success, else the user text that refused it.
    static QCoro::Task<std::optional<QString>> saveAccount(SavedAccount account);
    static QCoro::Task<void> setUnread(QString email, int64_t count);
    static QCoro::Task<void> rememberProfile(QString email, QString faceURL, QString nickname, QString userID);
    // The account that is active afterwards, or nullopt.
    static QCoro::Task<std::optional<SavedAccount>> removeAccount(QString email);
    static QCoro::Task<void> forgetAccount(QString email);
    static QCoro::Task<std::optional<SavedAccount>> readActive();
    // (e-mail, password) of the active account.
    static QCoro::Task<std::optional<std::pair<QString, QString>>> readLogin();
    // Writes the whole list with its active e-mail (nullopt or "": none).
    static QCoro::Task<void> writeAccounts(QList<SavedAccount> accounts, std::optional<QString> activeEmail);
    static QCoro::Task<void> saveSession(QString email, QString chatToken, QString imToken, QString mvSession,
                                         QString userID);
    static QCoro::Task<std::optional<SignInCache>> readSession(QString email);
    static QCoro::Task<void> dropSession(QString email);
    // "zindle.session." + the e-mail trimmed and lower-cased.
    static QString sessionKey(const QString &email);
};

} // namespace mv
