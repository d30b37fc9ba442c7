#pragma once
// Protected credential storage of the user profile: secrets (saved-account passwords,
// sign-in caches) written, read and deleted under a name. The platform store is the
// desktop keyring through qtkeychain, without its insecure fallback: where no keyring
// is usable, writes fail and callers simply do not remember the secret; a secret is
// never put into the plain settings.
//
// The keyring is reached at most once per run when it is not there: the first call
// finds out (later calls wait for that answer instead of asking in parallel), and once
// it answered that it cannot be used, every later call fails at once without asking
// it again, so a run without a keyring logs its reason once.

#include "core/async.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

namespace mv {

class SecretStore {
public:
    SecretStore() = default;
    // A copy takes the state (reachability, failure to tell), not the waiters.
    SecretStore(const SecretStore &other);
    SecretStore &operator=(const SecretStore &other);
    virtual ~SecretStore() = default;

    // The secret under the name; nullopt when there is none or it cannot be read.
    QCoro::Task<std::optional<QString>> read(QString name);
    // True when the secret was stored.
    QCoro::Task<bool> write(QString name, QString secret);
    // True when no secret remains under the name.
    QCoro::Task<bool> remove(QString name);

    // False once the keyring answered in this run that it cannot be used.
    bool usable() const { return m_reach != Reach::no; }

    // The reason of the first failed write of this run, given once (nullopt before a
    // write failed and after it was taken), so the user is told once that a password
    // could not be remembered.
    std::optional<QString> takeWriteFailure();

protected:
    // What one call of the platform store gave.
    struct Reply {
        enum class Kind {
            done,      // stored, read or removed
            missing,   // nothing under the name (read, remove)
            failed,    // this call failed; the store itself works
            unusable,  // no usable keyring (none running, access refused): not asked again this run
        };
        Kind kind = Kind::done;
        QString text;   // the secret read (done)
        QString reason; // why it failed (failed, unusable); never the secret
    };
    virtual QCoro::Task<Reply> readEntry(QString name) = 0;
    virtual QCoro::Task<Reply> writeEntry(QString name, QString secret) = 0;
    virtual QCoro::Task<Reply> removeEntry(QString name) = 0;

private:
    enum class Reach { unknown, yes, no };
    // Until the keyring has answered once, calls go one at a time (the first one finds
    // out); afterwards the hold is released at once.
    QCoro::Task<SerialGate::Hold> firstContact();
    void note(const Reply &reply);
    void noteWriteFailure(const QString &reason);

    Reach m_reach = Reach::unknown;
    QString m_unusableReason;
    SerialGate m_probe;
    std::optional<QString> m_writeFailure;
    bool m_failureTaken = false;
};

// The process-wide store: the one installed, else the platform keyring.
SecretStore &secretStore();
// Installs a store for the whole process (tests); nullptr: back to the keyring.
void installSecretStore(SecretStore *store);

// The desktop keyring (Secret Service, KWallet; Credential Manager on Windows).
class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(QString service);

protected:
    QCoro::Task<Reply> readEntry(QString name) override;
    QCoro::Task<Reply> writeEntry(QString name, QString secret) override;
    QCoro::Task<Reply> removeEntry(QString name) override;

private:
    QString m_service;
};

// An in-memory store for tests, which can be told to fail or to have no keyring.
class MemorySecretStore : public SecretStore {
public:
    QHash<QString, QString> entries;
    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;
    // No keyring at all: every call answers that none can be used.
    bool unusable = false;
    // How many calls reached this store (read, write and remove together).
    int asked = 0;

protected:
    QCoro::Task<Reply> readEntry(QString name) override;
    QCoro::Task<Reply> writeEntry(QString name, QString secret) override;
    QCoro::Task<Reply> removeEntry(QString name) override;
};

} // namespace mv
