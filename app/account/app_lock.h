#pragma once
// The app lock: a numeric passcode of 4 or 6 digits kept only on this device as a
// salted PBKDF2-HMAC-SHA-256 key, the lock that covers the application after it was
// away from the foreground for the chosen time, the growing waits after wrong codes,
// and the biometric hooks (inert on this desktop: the device offers no method).
//
// One per application, owned by what owns the application (the program's window; each
// test its own), loaded once at start-up before the first frame, handed to the lock
// layer, the lock screen and the settings pages, which observe it (changed()). Widget-free: all state lives on the UI thread; only the key
// derivation runs on a worker and hands its Base64 text back to the UI thread.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace mv {

class AppLock : public QObject {
    Q_OBJECT
public:
    static constexpr int kIterations = 60000;
    static constexpr int kDefaultAfter = 60;

    // The lifecycle states the lock tells apart.
    enum class Life { resumed, inactive, hidden, paused, detached };

    explicit AppLock(QObject *parent = nullptr);
    ~AppLock() override;

    // --- State ---
    int digits() const { return m_digits; }
    const QString &salt() const { return m_salt; }
    const QString &hash() const { return m_hash; }
    int iter() const { return m_iter; }
    int after() const { return m_after; }
    bool useBio() const { return m_useBio; }
    int failures() const { return m_failures; }
    int64_t waitUntil() const { return m_waitUntil; }
    bool locked() const { return m_locked; }
    const QString &bioMethod() const { return m_bioMethod; }
    int generation() const { return m_generation; }
    int outsideDepth() const { return m_outsideDepth; }
    bool awayTimerRunning() const { return m_awayTimer != 0; }

    // A passcode is set.
    bool enabled() const { return !m_hash.isEmpty(); }
    // Biometric unlocking is allowed and offered by the device.
    bool bio() const { return m_useBio && !m_bioMethod.isEmpty(); }
    // Whole seconds still to wait before a passcode is accepted (rounded up).
    int waitLeft() const;
    // The name of the device's biometric method, "" for none.
    QString bioName() const;

    // Called after the first passcode is set and after the lock is turned off (the
    // signed-in home controller refreshes its push registration).
    std::function<void()> pushRefresh;
    // What "forgot passcode" does once confirmed, before the lock is removed: sign out
    // of every saved account, wipe the local data and show the sign-in page. Installed
    // with the lock's seams (default: nothing).
    std::function<QCoro::Task<void>(QWidget *context)> forgotAction;

    // --- Operations ---
    // Reads the record and starts following the application's life cycle.
    QCoro::Task<void> load();
    // Sets or replaces the passcode (4 or 6 decimal digits). Does not lock.
    QCoro::Task<void> setPasscode(QString code);
    // True when the code opened the lock. Refused uncounted without a passcode or
    // during a wait.
    QCoro::Task<bool> tryPasscode(QString code);
    // Whether the code is the passcode; changes nothing.
    QCoro::Task<bool> matches(QString code);
    QCoro::Task<bool> tryBio();
    QCoro::Task<bool> confirmWithBio();
    void turnOff();
    void setBio(bool value);
    void setAfter(int seconds);
    QCoro::Task<void> refreshBio();
    void lockNow();

    // Runs an action that leaves the application (a picker, a prompt) without the
    // time spent there counting as being away.
    template <typename T> QCoro::Task<T> outside(std::function<QCoro::Task<T>()> action)
    {
        ++m_outsideDepth;
        struct Lower {
            QPointer<AppLock> lock;
            ~Lower()
            {
                if (lock)
                    --lock->m_outsideDepth;
            }
        } lower{this};
        co_return co_await action();
    }

    // The application's life cycle changed.
    void lifecycle(Life state);
    // The system's back action: handled (swallowed) exactly while locked.
    bool handleBack() const { return m_locked; }

    // A desktop notification's or banner's message text: neutral while a passcode is set.
    QString alertText(const QString &text) const;

    // The record as stored and read ("zindle.lock").
    void read();
    void save() const;
    QString recordText() const;

    // --- Rules, public for the tests ---
    // PBKDF2 (RFC 8018) with HMAC-SHA-256 over the UTF-8 code and the Base64-decoded
    // salt, one 32-byte block, as standard Base64.
    static QString pbkdf2Sha256(const QString &code, const QString &salt, int iterations);
    // The same on a worker thread; the result comes back on the calling thread.
    static QCoro::Task<QString> derive(QString code, QString salt, int iterations);
    // Equal texts, compared in time that does not depend on where they differ.
    static bool sameInConstantTime(const QString &a, const QString &b);
    // The wait in seconds after this many wrong codes in a row (0: none).
    static int waitSecondsAfter(int failures);
    static bool validAfter(int seconds);

signals:
    void changed();

private:
    void open();
    // Shows the biometric prompt (counted as outside the application).
    QCoro::Task<bool> prompt(QString reason);
    void dropAwayTimer();
    void notify() { emit changed(); }

    int m_digits = 4;
    QString m_salt;
    QString m_hash;
    int m_iter = kIterations;
    int m_after = kDefaultAfter;
    bool m_useBio = false;
    int m_failures = 0;
    int64_t m_waitUntil = 0;
    bool m_locked = false;
    QString m_bioMethod;
    int m_generation = 0;
    std::optional<int64_t> m_leftAt; // ms since the epoch
    uint64_t m_awayTimer = 0;
    int m_outsideDepth = 0;
    bool m_prompting = false;
    int64_t m_promptEndedAt = 0;
    bool m_observing = false;
};

// The away period as the account page and the settings show it ("Immediately",
// "1 minute"...).
QString awayLabel(int seconds);

struct ShellSeams;

// Puts the application's app lock into its seams: start-up loading, the lock layer, the
// lock row of the account and security page, whether alerts hide what messages say and
// whether the lock screen is up; the seams reach the lock only while it exists. Also
// makes time spent in a file picker not count as being away. Called before the terms
// layer's seams.
void installAppLockSeams(ShellSeams &seams, AppLock &lock);

} // namespace mv
