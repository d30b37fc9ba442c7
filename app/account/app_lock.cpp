/*
 * Keeps a passcode as a salted derived key and decides when the application is locked. load()
 * restores the record and follows the application state; lifecycle() notes when the application
 * was left and locks by timer or on return, and tryPasscode() or tryBio() opens it again. A
 * non-empty m_hash is what makes the lock enabled, and methods that change the stored settings
 * write the record and then emit changed(). Coroutines guard against the lock's destruction before
 * they touch members after a wait. installAppLockSeams() at the end connects all this to the rest
 * of the application.
 */
#include "account/app_lock.h"

#include "services/pickers.h"

#include "account/app_lock_settings.h"
#include "account/auth_page.h"
#include "account/lock_screen.h"

#include "bridge/bridge.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "services/sign_out_everywhere.h"
#include "ui/toolkit/shell_seams.h"
#include "ui/toolkit/navigator.h"

#include <QCoroFuture>
#include <QGuiApplication>
#include <QPointer>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace mv {

AppLock::AppLock(QObject *parent) : QObject(parent) {}

AppLock::~AppLock() { dropAwayTimer(); }

int AppLock::waitLeft() const
{
    // Rounded up so that the last part of a second still counts: 1 ms left gives 1, 1500 ms gives
    // 2, and 0 is returned only once the wait is over.
    const int64_t d = m_waitUntil - nowMs();
    return d > 0 ? int((d + 999) / 1000) : 0;
}

QString AppLock::bioName() const
{
    if (m_bioMethod == QLatin1String("face"))
        return L(QStringLiteral("面容 ID"));
    if (m_bioMethod == QLatin1String("touch"))
        return L(QStringLiteral("触控 ID"));
    if (m_bioMethod == QLatin1String("bio"))
        return L(QStringLiteral("指纹或面部解锁"));
    if (m_bioMethod == QLatin1String("hello"))
        return QStringLiteral("Windows Hello");
    // An unknown method has no name, yet bio() still counts it as offered, since that only tests
    // for a non-empty m_bioMethod.
    return {};
}

QString AppLock::alertText(const QString &text) const { return enabled() ? L(QStringLiteral("有新消息")) : text; }

// --- Key derivation ----------------------------------------------------------------------------

QString AppLock::pbkdf2Sha256(const QString &code, const QString &salt, int iterations)
{
    // At least one iteration is forced because Qt returns an empty key for less. The 32 bytes
    // become 44 Base64 characters, the form kept in m_hash.
    const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, code.toUtf8(),
                                                              QByteArray::fromBase64(salt.toLatin1()),
                                                              std::max(1, iterations), 32);
    return QString::fromLatin1(key.toBase64());
}

QCoro::Task<QString> AppLock::derive(QString code, QString salt, int iterations)
{
    // The future is made in its own statement: a temporary holding copies inside a
    // co_await expression is destroyed twice by this compiler.
    QFuture<QString> key = QtConcurrent::run([code, salt, iterations] { return pbkdf2Sha256(code, salt, iterations); });
    const QString result = co_await key;
    co_return result;
}

bool AppLock::sameInConstantTime(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    // Differences are gathered over the full length instead of returning at the first one, so the
    // time taken does not reveal how much of the text matched.
    char16_t diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= char16_t(a.at(i).unicode() ^ b.at(i).unicode());
    return diff == 0;
}

int AppLock::waitSecondsAfter(int failures)
{
    if (failures <= 0 || failures % 5 != 0)
        return 0;
    // The wait doubles with each fifth wrong code: 5 gives 30 s, 10 gives 60, 15 gives 120, 25
    // gives 480. At 30 the product is 960 and is cut to 900. The inner limit of 5 also keeps the
    // shift from overflowing at large counts.
    const int n = failures / 5;
    return std::min(900, 30 * (1 << std::min(n - 1, 5)));
}

bool AppLock::validAfter(int seconds) { return seconds == 0 || seconds == 60 || seconds == 300 || seconds == 1800; }

// --- The record --------------------------------------------------------------------------------

void AppLock::read()
{
    // Cleared first, so a missing or unreadable record leaves the lock disabled rather than with
    // an earlier passcode.
    m_hash.clear();
    m_salt.clear();
    const std::optional<QString> text = LocalStore::getString(QString::fromLatin1(keys::lock));
    if (text && !text->isEmpty()) {
        if (const std::optional<json::value> parsed = parseJson(*text); parsed && parsed->is_object()) {
            const json::object &o = parsed->as_object();
            const auto intAt = [&o](std::string_view key) -> std::optional<int64_t> {
                const json::value &v = jsonAt(o, key);
                if (v.is_int64())
                    return v.as_int64();
                // The parser may deliver a number as unsigned; values beyond the signed range are
                // treated as absent.
                if (v.is_uint64() && v.as_uint64() <= uint64_t(INT64_MAX))
                    return int64_t(v.as_uint64());
                return std::nullopt;
            };
            const auto textAt = [&o](std::string_view key) {
                const json::value &v = jsonAt(o, key);
                return v.is_string() ? qstr(v.as_string()) : QString();
            };
            m_digits = intAt("digits") == 6 ? 6 : 4;
            m_salt = textAt("salt");
            m_hash = textAt("hash");
            // A count outside what the derivation can run would never match: the default then.
            const std::optional<int64_t> iter = intAt("iter");
            m_iter = iter && *iter > 0 && *iter <= INT32_MAX ? int(*iter) : kIterations;
            const std::optional<int64_t> after = intAt("after");
            // The range is tested on the 64-bit value before it is narrowed: 4294967356 would
            // otherwise become 60 and pass validAfter().
            m_after = after && *after >= 0 && *after <= 1800 && validAfter(int(*after)) ? int(*after) : kDefaultAfter;
            const json::value &bio = jsonAt(o, "bio");
            m_useBio = bio.is_bool() && bio.as_bool();
            const std::optional<int64_t> failures = intAt("failures");
            m_failures = failures && *failures >= 0 && *failures <= INT32_MAX ? int(*failures) : 0;
            m_waitUntil = intAt("waitUntil").value_or(0);
        }
    }
    // A hash without its salt cannot be checked against a code, so such a record counts as no
    // passcode.
    if (m_salt.isEmpty())
        m_hash.clear();
}

QString AppLock::recordText() const
{
    json::object o;
    o["digits"] = m_digits;
    o["salt"] = jstr(m_salt);
    o["hash"] = jstr(m_hash);
    o["iter"] = m_iter;
    o["after"] = m_after;
    o["bio"] = m_useBio;
    o["failures"] = m_failures;
    o["waitUntil"] = m_waitUntil;
    return toJsonText(o);
}

void AppLock::save() const
{
    const QString key = QString::fromLatin1(keys::lock);
    // Disabled means no record at all, so turnOff() only has to clear the hash before it calls
    // save().
    if (enabled())
        LocalStore::setString(key, recordText());
    else
        LocalStore::remove(key);
}

// --- Operations --------------------------------------------------------------------------------

QCoro::Task<void> AppLock::load()
{
    read();
    // An enabled lock starts locked after loading, however short the time since the last run.
    m_locked = enabled();
    if (enabled())
        bridgeLockCover(true);
    // load() may run again; a second connection would handle each state change twice.
    if (!m_observing) {
        m_observing = true;
        if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
                switch (s) {
                case Qt::ApplicationActive:
                    lifecycle(Life::resumed);
                    break;
                case Qt::ApplicationInactive:
                    lifecycle(Life::inactive);
                    break;
                case Qt::ApplicationHidden:
                    lifecycle(Life::hidden);
                    break;
                case Qt::ApplicationSuspended:
                    lifecycle(Life::paused);
                    break;
                }
            });
        }
    }
    notify();
    // Not awaited, so loading does not depend on the biometric answer. refreshBio() emits
    // changed() itself when the method turns out different.
    startDetached(refreshBio());
    co_return;
}

QCoro::Task<void> AppLock::setPasscode(QString code)
{
    // Taken before m_hash is assigned below, which makes enabled() true. Replacing a passcode
    // keeps the chosen period and biometric setting; only a first one sets the defaults.
    const bool first = !enabled();
    QByteArray raw(16, Qt::Uninitialized);
    // Four 32-bit words fill exactly the 16 bytes of the array; its size and this count must
    // change together.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), 4);
    const QString salt = QString::fromLatin1(raw.toBase64());
    CoGuard alive(this);
    const QString hash = co_await derive(code, salt, kIterations);
    if (!alive)
        co_return;
    // The members change together after the derivation, so the old passcode stays valid while the
    // worker runs and the hash never stands beside a salt or iteration count it was not made with.
    m_hash = hash;
    m_salt = salt;
    m_iter = kIterations;
    m_digits = code.size() == 6 ? 6 : 4;
    m_failures = 0;
    m_waitUntil = 0;
    if (first) {
        m_after = kDefaultAfter;
        m_useBio = !m_bioMethod.isEmpty();
    }
    save();
    bridgeLockCover(true);
    notify();
    if (first && pushRefresh)
        pushRefresh();
}

QCoro::Task<bool> AppLock::matches(QString code)
{
    if (!enabled())
        co_return false;
    // Copied before the wait so that the candidate is compared with the hash belonging to the salt
    // and count passed to derive(), even if the passcode is replaced meanwhile.
    const QString hash = m_hash;
    const QString candidate = co_await derive(code, m_salt, m_iter);
    co_return sameInConstantTime(candidate, hash);
}

QCoro::Task<bool> AppLock::tryPasscode(QString code)
{
    // Returning before the derivation leaves the failure count alone, so tries during a wait do
    // not lengthen it.
    if (!enabled() || waitLeft() >= 1)
        co_return false;
    CoGuard alive(this);
    const bool right = co_await matches(code);
    if (!alive)
        co_return false;
    if (right) {
        m_failures = 0;
        m_waitUntil = 0;
        save();
        open();
        co_return true;
    }
    if (!enabled()) // turned off while the key was derived
        co_return false;
    ++m_failures;
    // m_failures is not reset when a wait ends, only by a successful unlock, a new passcode or
    // turnOff(). Five more wrong codes therefore lead to the next, longer wait.
    if (const int wait = waitSecondsAfter(m_failures))
        m_waitUntil = nowMs() + int64_t(wait) * 1000;
    // Stored after every wrong code, so a restart restores both the count and the end of the wait.
    save();
    notify();
    co_return false;
}

QCoro::Task<bool> AppLock::prompt(QString reason)
{
    // Both are set before the prompt appears, because the prompt itself can take the application
    // out of the foreground and lifecycle() must not take that for being away.
    m_prompting = true;
    ++m_outsideDepth;
    bool verified = false;
    CoGuard alive(this);
    try {
        verified = co_await bridgeBioUnlock(reason, L(QStringLiteral("输入密码")));
    } catch (const std::exception &) {
        verified = false; // a failed prompt leaves the passcode path open
    }
    if (!alive)
        co_return false;
    --m_outsideDepth;
    m_prompting = false;
    // lifecycle() compares with this time: a return to the foreground within 1500 ms of the
    // prompt's end does not raise m_generation.
    m_promptEndedAt = nowMs();
    co_return verified;
}

QCoro::Task<bool> AppLock::tryBio()
{
    if (!m_useBio || m_bioMethod.isEmpty() || m_prompting || !m_locked)
        co_return false;
    CoGuard alive(this);
    const bool verified = co_await prompt(L(QStringLiteral("解锁 Zindle")));
    if (!alive)
        co_return false;
    // m_locked is tested again because a passcode may have opened the lock while the prompt was
    // up. The result still reports the verification.
    if (verified && m_locked) {
        m_failures = 0;
        m_waitUntil = 0;
        save();
        open();
    }
    co_return verified;
}

QCoro::Task<bool> AppLock::confirmWithBio()
{
    if (!m_useBio || m_bioMethod.isEmpty() || m_prompting)
        co_return false;
    const bool verified = co_await prompt(L(QStringLiteral("确认是你本人")));
    co_return verified;
}

void AppLock::open()
{
    m_locked = false;
    m_leftAt.reset();
    dropAwayTimer();
    notify();
}

void AppLock::dropAwayTimer()
{
    // Zero stands for no timer, which makes repeated calls harmless.
    if (m_awayTimer)
        clock().cancel(m_awayTimer);
    m_awayTimer = 0;
}

void AppLock::turnOff()
{
    // From here enabled() is false, so save() below removes the record and lifecycle() ignores
    // later state changes.
    m_hash.clear();
    m_salt.clear();
    m_failures = 0;
    m_waitUntil = 0;
    m_useBio = false;
    m_locked = false;
    dropAwayTimer();
    m_leftAt.reset();
    save();
    bridgeLockCover(false);
    notify();
    if (pushRefresh)
        pushRefresh();
}

void AppLock::setBio(bool value)
{
    if (!enabled())
        return;
    m_useBio = value;
    save();
    notify();
}

void AppLock::setAfter(int seconds)
{
    if (!enabled() || !validAfter(seconds))
        return;
    m_after = seconds;
    save();
    notify();
}

QCoro::Task<void> AppLock::refreshBio()
{
    QString kind;
    CoGuard alive(this);
    try {
        kind = co_await bridgeBioKind();
    } catch (const std::exception &) {
        // A failed query counts as no method, which keeps bio() false and tryBio() from prompting.
        kind.clear();
    }
    if (!alive)
        co_return;
    if (kind != m_bioMethod) {
        m_bioMethod = kind;
        notify();
    }
}

void AppLock::lockNow()
{
    if (!enabled() || m_locked)
        return;
    m_locked = true;
    ++m_generation;
    dropAwayTimer();
    notify(); // the lock layer takes the keyboard focus away from the pages
}

// Leaving stores the time and starts a timer; returning cancels the timer and checks the elapsed
// time itself. Both are needed, since a timer may not fire on time while the application is
// suspended. Nothing happens without a passcode.
void AppLock::lifecycle(Life state)
{
    if (!enabled())
        return;
    if (state == Life::detached)
        return;
    if (state == Life::resumed) {
        dropAwayTimer();
        const std::optional<int64_t> leftAt = m_leftAt;
        m_leftAt.reset();
        // Whole seconds are compared: with a period of 60, a return after 59,999 ms stays open and
        // one after 60,000 ms locks.
        if (leftAt && !m_locked && (nowMs() - *leftAt) / 1000 >= m_after)
            m_locked = true;
        if (m_locked && !m_prompting && nowMs() - m_promptEndedAt > 1500)
            ++m_generation;
        // Emitted before the uncover is scheduled, so directly connected observers already know
        // whether the lock is on.
        notify();
        clock().schedule(0, [] { bridgeLockUncover(); }, this);
        return;
    }
    // One departure can pass through inactive, hidden and paused. The first sets m_leftAt and the
    // rest stop here, so the period runs from the moment of leaving and is not restarted.
    if (m_outsideDepth != 0 || m_prompting || m_locked || m_leftAt)
        return;
    m_leftAt = nowMs();
    if (m_after > 0)
        m_awayTimer = clock().schedule(
            int64_t(m_after) * 1000,
            [this] {
                // The timer has already fired, so its id is cleared before lockNow() calls
                // dropAwayTimer(), which would otherwise cancel it.
                m_awayTimer = 0;
                lockNow();
            },
            this);
    else
        lockNow();
}

QString awayLabel(int seconds)
{
    switch (seconds) {
    case 0:
        return L(QStringLiteral("立即"));
    case 60:
        return L(QStringLiteral("离开 1 分钟后"));
    case 300:
        return L(QStringLiteral("离开 5 分钟后"));
    // Stands for 1800, the remaining period validAfter() accepts, and for any other value.
    default:
        return L(QStringLiteral("离开 30 分钟后"));
    }
}

namespace {

QCoro::Task<void> signOutToSignIn(std::weak_ptr<const ShellSeams> weak, QPointer<QWidget> app)
{
    co_await signOutEverywhere();
    // Locked only after the sign-out: the application may have closed during the wait, and then
    // there is no navigator to show the sign-in page in.
    Seams seams = weak.lock();
    if (!app || !seams)
        co_return;
    auto *nav = qobject_cast<Navigator *>(app.data());
    if (!nav)
        nav = app->findChild<Navigator *>(); // the app's root navigator inside the wrapped frame
    if (nav)
        nav->pushAndRemoveUntilRoute(new AuthPage(std::move(seams), false), [](Route *) { return false; },
                                     RouteOptions::page(QStringLiteral("/")));
}

} // namespace

void installAppLockSeams(ShellSeams &seams, AppLock &appLock)
{
    const QPointer<AppLock> lock(&appLock);
    seams.loadAppLock = [lock]() -> QCoro::Task<void> {
        if (lock)
            co_await lock->load();
    };
    // Time in a file or picture picker does not count as being away.
    pickerOutside() = [lock](std::function<QCoro::Task<void>()> pick) -> QCoro::Task<void> {
        // Once the lock is gone there is no away time to hold back, so the picker runs directly.
        if (!lock)
            return pick();
        return lock->outside<void>(std::move(pick));
    };
    // The lock layer is the outermost: layers installed later lie inside it.
    seams.wrapLayers = [lock, inner = seams.wrapLayers](const Seams &shell, QWidget *navigator) -> QWidget * {
        // inner is the wrapper installed before this one, captured before the assignment replaces
        // it, so its layers end up inside the lock layer. A weak pointer to the seams goes into
        // forgotAction, so the lock does not keep them alive.
        QWidget *wrapped = inner ? inner(shell, navigator) : navigator;
        if (!lock)
            return wrapped;
        // "Forgot" signs every account out, wipes this device's data and shows the
        // sign-in page in the app's navigator (the lock then turns itself off).
        lock->forgotAction = [weak = std::weak_ptr<const ShellSeams>(shell),
                              app = QPointer<QWidget>(navigator)](QWidget *) { return signOutToSignIn(weak, app); };
        return new AppLockLayer(*lock, wrapped);
    };
    seams.appLockAwayLabel = [lock]() -> std::optional<QString> {
        if (!lock || !lock->enabled())
            return std::nullopt;
        return awayLabel(lock->after());
    };
    seams.openAppLockSettings = [lock](QWidget *context) {
        if (lock)
            startDetached(openAppLockSettings(*lock, context));
    };
    seams.watchAppLock = [lock](QObject *context, std::function<void()> onChange) {
        // With context as the receiver, Qt drops the connection when either object is destroyed,
        // so onChange does not run for a page that is gone.
        if (context && lock)
            QObject::connect(lock.data(), &AppLock::changed, context, std::move(onChange));
    };
    seams.passcodeSet = [lock] { return lock && lock->enabled(); };
    seams.appLocked = [lock] { return lock && lock->locked(); };
}

} // namespace mv
