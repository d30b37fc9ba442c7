#pragma once
// Protected credential storage of the user profile: secrets (saved-account passwords,
// sign-in caches) written, read and deleted under a name. The platform store is the
// desktop keyring through qtkeychain, without its insecure fallback: where no keyring
// is usable, writes fail and callers simply do not remember the secret; a secret is
// never put into the plain settings.

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

namespace mv {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The secret under the name; nullopt when there is none or it cannot be read.
    virtual QCoro::Task<std::optional<QString>> read(QString name) = 0;
    // True when the secret was stored.
    virtual QCoro::Task<bool> write(QString name, QString secret) = 0;
    // True when no secret remains under the name.
    virtual QCoro::Task<bool> remove(QString name) = 0;

    // The reason of the first failed write of this run, given once (nullopt before a
    // write failed and after it was taken), so the user is told once that a password
    // could not be remembered.
    std::optional<QString> takeWriteFailure();

protected:
    void noteWriteFailure(const QString &reason);

private:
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
    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<bool> write(QString name, QString secret) override;
    QCoro::Task<bool> remove(QString name) override;

private:
    QString m_service;
};

// An in-memory store for tests, which can be told to fail.
class MemorySecretStore : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<bool> write(QString name, QString secret) override;
    QCoro::Task<bool> remove(QString name) override;

    QHash<QString, QString> entries;
    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;
};

} // namespace mv
