#include "core/secret_store.h"

#include "core/async.h"
#include "zindle/build_settings.h"

#include <qt6keychain/keychain.h>

#include <memory>

namespace mv {
namespace {

SecretStore *&installedStore()
{
    static SecretStore *s = nullptr;
    return s;
}

// Waits for a keychain job that was connected before it started (a job may finish
// inside start() when no keyring is reachable).
std::shared_ptr<SharedResult<void>> watch(QKeychain::Job *job)
{
    auto state = std::make_shared<SharedResult<void>>();
    state->begin();
    QObject::connect(job, &QKeychain::Job::finished, job, [state](QKeychain::Job *) { state->settle(); });
    return state;
}

template <typename J> J *makeJob(const QString &service, const QString &name)
{
    auto *job = new J(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(name);
    return job;
}

} // namespace

SecretStore &secretStore()
{
    if (SecretStore *s = installedStore())
        return *s;
    static KeychainSecretStore keyring(QStringLiteral("zindle.") + QString::fromUtf8(zindle::build::kEnvironment));
    return keyring;
}

void installSecretStore(SecretStore *store) { installedStore() = store; }

std::optional<QString> SecretStore::takeWriteFailure()
{
    if (m_failureTaken || !m_writeFailure)
        return std::nullopt;
    m_failureTaken = true;
    return m_writeFailure;
}

void SecretStore::noteWriteFailure(const QString &reason)
{
    if (!m_writeFailure)
        m_writeFailure = reason;
}

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString name)
{
    auto *job = makeJob<QKeychain::ReadPasswordJob>(m_service, name);
    auto state = watch(job);
    job->start();
    co_await state->wait();
    std::optional<QString> out;
    if (job->error() == QKeychain::NoError)
        out = job->textData();
    job->deleteLater();
    co_return out;
}

QCoro::Task<bool> KeychainSecretStore::write(QString name, QString secret)
{
    auto *job = makeJob<QKeychain::WritePasswordJob>(m_service, name);
    job->setTextData(secret);
    auto state = watch(job);
    job->start();
    co_await state->wait();
    const bool ok = job->error() == QKeychain::NoError;
    if (!ok) {
        // The reason goes to the log; the secret itself never does.
        qWarning("keyring: a password could not be stored: %s", qPrintable(job->errorString()));
        noteWriteFailure(job->errorString());
    }
    job->deleteLater();
    co_return ok;
}

QCoro::Task<bool> KeychainSecretStore::remove(QString name)
{
    auto *job = makeJob<QKeychain::DeletePasswordJob>(m_service, name);
    auto state = watch(job);
    job->start();
    co_await state->wait();
    const bool ok = job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
    job->deleteLater();
    co_return ok;
}

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString name)
{
    if (failReads || !entries.contains(name))
        co_return std::nullopt;
    co_return entries.value(name);
}

QCoro::Task<bool> MemorySecretStore::write(QString name, QString secret)
{
    if (failWrites) {
        noteWriteFailure(QStringLiteral("told to fail"));
        co_return false;
    }
    entries.insert(name, secret);
    co_return true;
}

QCoro::Task<bool> MemorySecretStore::remove(QString name)
{
    if (failRemoves)
        co_return false;
    entries.remove(name);
    co_return true;
}

} // namespace mv
