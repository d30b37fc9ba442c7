/*
 * Gives awaitable read, write and remove of named secrets over a store that may turn out to be
 * absent. A public call first passes firstContact(), returns early if the store is known to be
 * unusable, and otherwise runs the virtual entry method and hands its Reply to note(), which
 * records whether the store answers. The keychain store fills the Reply from one QKeychain job per
 * call, the memory store from a hash and its test switches.
 */
#include "core/secret_store.h"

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
    // The caller reads the error and text after the job has finished, so the job must not delete
    // itself; the entry methods call deleteLater() once they have copied the result.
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
    // Built on the first call made with no store installed, then kept until exit along with what
    // it learned about the keyring. The environment constant is part of the service name, so
    // builds with different values keep separate entries.
    static KeychainSecretStore keyring(QStringLiteral("zindle.") + QString::fromUtf8(zindle::build::kEnvironment));
    return keyring;
}

// Takes no ownership: the store must stay alive until another one or nullptr is installed.
void installSecretStore(SecretStore *store) { installedStore() = store; }

SecretStore::SecretStore(const SecretStore &other)
    : m_reach(other.m_reach), m_unusableReason(other.m_unusableReason), m_writeFailure(other.m_writeFailure),
      m_failureTaken(other.m_failureTaken)
{
}

SecretStore &SecretStore::operator=(const SecretStore &other)
{
    m_reach = other.m_reach;
    m_unusableReason = other.m_unusableReason;
    m_writeFailure = other.m_writeFailure;
    m_failureTaken = other.m_failureTaken;
    return *this;
}

QCoro::Task<SerialGate::Hold> SecretStore::firstContact()
{
    if (m_reach != Reach::unknown)
        co_return SerialGate::Hold();
    // Callers queue here while the first one holds the gate across its whole entry call. With
    // three reads at start, the first gets a reply and note() sets the reach; the second then
    // finds it known, drops its hold and runs alongside the third.
    SerialGate::Hold hold = co_await m_probe.lock();
    if (m_reach != Reach::unknown)
        hold.release();
    co_return hold;
}

void SecretStore::note(const Reply &reply)
{
    switch (reply.kind) {
    case Reply::Kind::done:
    case Reply::Kind::missing:
    case Reply::Kind::failed:
        // A missing entry or a single failure still shows that the keyring answers. A late reply
        // cannot turn no back into yes, since only unknown is replaced.
        if (m_reach == Reach::unknown)
            m_reach = Reach::yes;
        break;
    case Reply::Kind::unusable:
        if (m_reach != Reach::no) {
            m_reach = Reach::no;
            m_unusableReason = reply.reason;
            // Said once per run; the secret itself never goes to the log.
            qWarning("keyring: not usable, passwords are kept for this run only: %s", qPrintable(reply.reason));
        }
        break;
    }
}

QCoro::Task<std::optional<QString>> SecretStore::read(QString name)
{
    SerialGate::Hold hold = co_await firstContact();
    if (m_reach == Reach::no)
        co_return std::nullopt;
    const Reply reply = co_await readEntry(name);
    note(reply);
    if (reply.kind == Reply::Kind::done)
        co_return reply.text;
    co_return std::nullopt;
}

QCoro::Task<bool> SecretStore::write(QString name, QString secret)
{
    SerialGate::Hold hold = co_await firstContact();
    if (m_reach == Reach::no) {
        // A write that is turned away unasked still records a failure, so the user can be told
        // even when a read was the call that found the keyring unusable.
        noteWriteFailure(m_unusableReason);
        co_return false;
    }
    const Reply reply = co_await writeEntry(name, secret);
    note(reply);
    if (reply.kind == Reply::Kind::done)
        co_return true;
    if (reply.kind == Reply::Kind::failed)
        qWarning("keyring: a password could not be stored: %s", qPrintable(reply.reason));
    noteWriteFailure(reply.reason);
    co_return false;
}

QCoro::Task<bool> SecretStore::remove(QString name)
{
    SerialGate::Hold hold = co_await firstContact();
    // Reported as not removed, because an entry stored by an earlier run may still be there.
    if (m_reach == Reach::no)
        co_return false;
    const Reply reply = co_await removeEntry(name);
    note(reply);
    co_return reply.kind == Reply::Kind::done || reply.kind == Reply::Kind::missing;
}

std::optional<QString> SecretStore::takeWriteFailure()
{
    if (m_failureTaken || !m_writeFailure)
        return std::nullopt;
    // The reason stays set after it is given out, so noteWriteFailure() ignores later failures,
    // and the flag keeps it from being returned again.
    m_failureTaken = true;
    return m_writeFailure;
}

void SecretStore::noteWriteFailure(const QString &reason)
{
    if (!m_writeFailure)
        m_writeFailure = reason;
}

// ---- The desktop keyring

namespace {

// Errors that say the keyring as a whole cannot be used in this run: none is running,
// the platform has none, or access to it was refused (asking again would only ask the
// user again). Anything else is a failure of this one call.
bool keyringUnusable(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
    case QKeychain::OtherError:
        return true;
    default:
        return false;
    }
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

namespace {

// Reply is a protected type of SecretStore, which a free function cannot name, so the entry
// methods pass it in as R.
template <typename R> R replyOf(QKeychain::Job *job)
{
    R r;
    const QKeychain::Error error = job->error();
    if (error == QKeychain::NoError)
        r.kind = R::Kind::done;
    else if (error == QKeychain::EntryNotFound)
        r.kind = R::Kind::missing;
    else
        r.kind = keyringUnusable(error) ? R::Kind::unusable : R::Kind::failed;
    if (error != QKeychain::NoError)
        r.reason = job->errorString();
    return r;
}

} // namespace

QCoro::Task<KeychainSecretStore::Reply> KeychainSecretStore::readEntry(QString name)
{
    auto *job = makeJob<QKeychain::ReadPasswordJob>(m_service, name);
    auto state = watch(job);
    job->start();
    co_await state->wait();
    Reply r = replyOf<Reply>(job);
    if (r.kind == Reply::Kind::done)
        r.text = job->textData();
    job->deleteLater();
    co_return r;
}

QCoro::Task<KeychainSecretStore::Reply> KeychainSecretStore::writeEntry(QString name, QString secret)
{
    auto *job = makeJob<QKeychain::WritePasswordJob>(m_service, name);
    job->setTextData(secret);
    auto state = watch(job);
    job->start();
    co_await state->wait();
    const Reply r = replyOf<Reply>(job);
    job->deleteLater();
    co_return r;
}

QCoro::Task<KeychainSecretStore::Reply> KeychainSecretStore::removeEntry(QString name)
{
    auto *job = makeJob<QKeychain::DeletePasswordJob>(m_service, name);
    auto state = watch(job);
    job->start();
    co_await state->wait();
    const Reply r = replyOf<Reply>(job);
    job->deleteLater();
    co_return r;
}

// ---- The test store

namespace {
constexpr auto kNoKeyring = "no keyring (test store)";
}

QCoro::Task<MemorySecretStore::Reply> MemorySecretStore::readEntry(QString name)
{
    // Counted before the switches are looked at. With unusable set, the first read makes it 1; a
    // second is turned away in SecretStore::read() and leaves it at 1.
    ++asked;
    if (unusable)
        co_return Reply{Reply::Kind::unusable, {}, QString::fromLatin1(kNoKeyring)};
    if (failReads)
        co_return Reply{Reply::Kind::failed, {}, QStringLiteral("told to fail")};
    // Looked up by presence and not by value, so a stored empty secret reads as done, not as
    // missing.
    if (!entries.contains(name))
        co_return Reply{Reply::Kind::missing, {}, {}};
    co_return Reply{Reply::Kind::done, entries.value(name), {}};
}

QCoro::Task<MemorySecretStore::Reply> MemorySecretStore::writeEntry(QString name, QString secret)
{
    ++asked;
    if (unusable)
        co_return Reply{Reply::Kind::unusable, {}, QString::fromLatin1(kNoKeyring)};
    if (failWrites)
        co_return Reply{Reply::Kind::failed, {}, QStringLiteral("told to fail")};
    entries.insert(name, secret);
    co_return Reply{Reply::Kind::done, {}, {}};
}

QCoro::Task<MemorySecretStore::Reply> MemorySecretStore::removeEntry(QString name)
{
    ++asked;
    if (unusable)
        co_return Reply{Reply::Kind::unusable, {}, QString::fromLatin1(kNoKeyring)};
    if (failRemoves)
        co_return Reply{Reply::Kind::failed, {}, QStringLiteral("told to fail")};
    entries.remove(name);
    co_return Reply{Reply::Kind::done, {}, {}};
}

} // namespace mv
