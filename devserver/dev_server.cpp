/*
 * Offers the local service to tests and to its launcher as a thin layer over DevServerPrivate,
 * which holds the accounts, chats, connections and clock. The constructor starts the private part
 * and keeps any error text; listen then refuses to open a port while that text is set. Most
 * methods pass straight through, while the rest tidy their input, check that the user or group
 * exists, or save the record they changed. The storage and push hooks work on the state that
 * servicesOf returns.
 */
#include "dev_server.h"

#include "core.h"
#include "http_front.h"
#include "services_state.h"

#include <QRandomGenerator>

#include <csignal>

namespace devserver {

DevServer::DevServer(QObject *parent) : DevServer(Options{}, parent) {}

DevServer::DevServer(const Options &options, QObject *parent)
    : QObject(parent), d(std::make_unique<DevServerPrivate>(options, nullptr))
{
#ifdef SIGPIPE
    // A peer that goes away while the service writes must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // The start may fail without giving a reason. The fallback text makes sure m_error is not
    // empty then, as listen tells failure by that alone.
    QString error;
    if (!d->start(&error))
        m_error = error.isEmpty() ? QStringLiteral("cannot open the data folder") : error;
}

// Defined here because the header only declares DevServerPrivate, and unique_ptr needs the full
// type to delete it.
DevServer::~DevServer() = default;

QString DevServer::errorString() const { return m_error; }

quint16 DevServer::listen(quint16 port)
{
    if (!m_error.isEmpty())
        return 0;
    return d->listen(port);
}

quint16 DevServer::port() const { return d->port; }
// Built from the port at the time of the call, so ask for it after listen, above all when port 0
// was requested.
QString DevServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(d->port); }
QString DevServer::gatewayUrl() const { return QStringLiteral("ws://127.0.0.1:%1/ws").arg(d->port); }

QString DevServer::lastMailedCode(const QString &email) const { return d->lastCode.value(email.trimmed().toLower()); }

QString DevServer::mailLanguage(const QString &email) const { return d->mailLanguage(email.trimmed().toLower()); }

bool DevServer::setManifest(const QString &jsonText) { return d->setManifest(jsonText.toUtf8()); }

// A negative delay counts as 0.
void DevServer::setAckMode(AckMode mode, int delayMs)
{
    d->ackMode = mode;
    d->ackDelayMs = std::max(0, delayMs);
}

void DevServer::setHeartbeatAnswers(bool answer) { d->answerHeartbeats = answer; }

int DevServer::closeUserLinks(const QString &userID) { return d->closeLinks(userID, false, {}); }

// Shares closeLinks with closeUserLinks; the true flag is what adds the kick message before the
// close.
int DevServer::kick(const QString &userID) { return d->closeLinks(userID, true, {}); }

void DevServer::setIntegersAsText(bool asText) { d->integersAsText = asText; }

// The tidied address serves both the duplicate check and the new record, so "A@x" and "a@x" are
// one account. An empty nickname is replaced by the address.
QString DevServer::addUser(const QString &email, const QString &password, const QString &nickname)
{
    const QString e = email.trimmed().toLower();
    if (!e.contains(QLatin1Char('@')) || d->userByEmail(e))
        return {};
    return d->createUser(e, password, nickname.isEmpty() ? e : nickname);
}

void DevServer::markDeviceKnown(const QString &userID, const QString &deviceID)
{
    auto it = d->db.users.find(userID);
    if (it == d->db.users.end() || deviceID.isEmpty())
        return;
    it->knownDevices.insert(deviceID);
    // The change above touches only the record in memory; saving hands it to the database layer.
    d->db.saveUser(*it);
}

QString DevServer::issueToken(const QString &userID)
{
    if (!d->db.users.contains(userID))
        return {};
    return d->issueImToken(userID, 5, false);
}

// Unlike issueToken, this ties the token to a device. An unknown user gets an empty text from
// both.
QString DevServer::issueDeviceToken(const QString &userID, const QString &deviceID)
{
    if (!d->db.users.contains(userID))
        return {};
    return d->issueImToken(userID, 5, true, deviceID);
}

int DevServer::addDemoChats(const QString &userID, int count, int messages)
{
    return d->addDemoChats(userID, count, messages);
}

QString DevServer::userIdOf(const QString &email) const
{
    return d->db.userByEmail.value(email.trimmed().toLower());
}

void DevServer::makeFriends(const QString &userA, const QString &userB) { d->makeFriends(userA, userB); }

QString DevServer::addGroup(const QString &name, const QStringList &memberIDs) { return d->addGroup(name, memberIDs); }

// One user can have several connections, each an entry of its own under the user's ID.
int DevServer::linkCount(const QString &userID) const { return int(d->linksByUser.count(userID)); }

// At least one second, so 0 or a negative value does not issue tokens that have already run out.
void DevServer::setTokenLifetime(qint64 seconds) { d->tokenLifetimeSec = std::max<qint64>(1, seconds); }

// Stores the status text as given, without comparing it to the names in use. An unknown user is
// passed over silently, as in setPasswordReset.
void DevServer::setStanding(const QString &userID, const QString &status, qint64 until)
{
    auto it = d->db.users.find(userID);
    if (it == d->db.users.end())
        return;
    it->status = status;
    it->until = until;
    d->db.saveUser(*it);
}

void DevServer::setPasswordReset(const QString &userID, qint64 at)
{
    auto it = d->db.users.find(userID);
    if (it == d->db.users.end())
        return;
    it->reset = at;
    d->db.saveUser(*it);
}

// Only a refusal by the service, thrown as ApiError, turns into false; other exceptions go on to
// the caller. The flush happens only after a successful revoke.
bool DevServer::revoke(const QString &userID, const QString &conversationID, qint64 seq)
{
    try {
        d->revokeMessage(userID, conversationID, seq);
    } catch (const ApiError &) {
        return false;
    }
    d->db.flush();
    return true;
}

QByteArray DevServer::storedContent(const QString &conversationID, const QString &clientMsgID) const
{
    // A const lookup, so asking about an unknown conversation does not create one.
    const auto conv = d->db.conversations.constFind(conversationID);
    if (conv == d->db.conversations.cend())
        return {};
    for (const auto &[seq, m] : conv->messages)
        if (m.clientMsgID == clientMsgID)
            return m.content;
    return {};
}

void DevServer::setTimeSource(std::function<qint64()> nowMs) { d->timeSource = std::move(nowMs); }

void DevServer::advanceTime(qint64 ms)
{
    // The steps add up: 60000 and then 30000 puts the clock 90 s ahead. The sweep comes after the
    // change, not before it.
    d->clockOffset += ms;
    d->sweepLinks();
}

int DevServer::queueTexts(const QString &sendID, const QString &recvID, const QString &groupID, int count,
                          const QString &prefix)
{
    return d->queueTexts(sendID, recvID, groupID, count, prefix);
}

qint64 DevServer::postText(const QString &sendID, const QString &recvID, const QString &groupID, const QString &text,
                           const QString &clientMsgID)
{
    return d->postText(sendID, recvID, groupID, text, clientMsgID);
}

void DevServer::forceCustomID(const QString &userID, const QString &customID) { d->forceCustomID(userID, customID); }

void DevServer::muteByService(const QString &groupID, const QString &userID, qint64 seconds)
{
    const auto g = d->db.groups.find(groupID);
    // The membership test matters because members[userID] below would otherwise add an unknown
    // user to the group.
    if (g == d->db.groups.end() || !g->members.contains(userID))
        return;
    Member &m = g->members[userID];
    // The end is kept in milliseconds, so 30 seconds become now + 30000.
    m.muteEndTime = d->nowMs() + seconds * 1000;
    m.heldByService = true;
    d->db.saveGroup(*g);
}

QString DevServer::issueCardCode(const QString &userID) { return d->issueCardCode(userID); }

// Stopping keeps the list, so a test can stop first and read the requests afterwards; only
// starting again empties it.
void DevServer::recordRequests(bool on)
{
    d->recording = on;
    if (on)
        d->recorded.clear();
}

QList<RecordedRequest> DevServer::recordedRequests() const { return d->recorded; }

int DevServer::requestCount(const QString &path) const
{
    int n = 0;
    for (const RecordedRequest &r : d->recorded) {
        if (r.path == path)
            ++n;
    }
    return n;
}

bool DevServer::setAnnouncements(const QString &jsonText) { return d->setAnnouncements(jsonText.toUtf8()); }

// A status of 0 is turned into 200, because 0 in a PathAnswer is what holdPath uses for no answer.
// So status 0 with an error name gives that error under HTTP 200.
void DevServer::answerPath(const QString &path, int status, const QString &errorName)
{
    setPathAnswer(*d, path, PathAnswer{status == 0 ? 200 : status, errorName});
}

void DevServer::holdPath(const QString &path) { setPathAnswer(*d, path, PathAnswer{0, QString()}); }

void DevServer::clearAnswers(const QString &path) { clearPathAnswers(*d, path); }

void DevServer::releasePath(const QString &path)
{
    // The hold is lifted before the waiting requests are let go, so they no longer meet it.
    clearPathAnswers(*d, path);
    d->front->releaseHeld(path);
}

bool DevServer::setStorageFault(const QString &path, const QString &fault)
{
    // The name is checked first, so an unknown one leaves the present fault as it is.
    const std::optional<devserver::StorageFault> f = devserver::storageFaultByName(fault);
    if (!f)
        return false;
    devserver::setStorageFault(*d, path, *f);
    return true;
}

QString DevServer::putObject(const QString &name, const QString &contentType, const QByteArray &bytes)
{
    // The namespace is spelled out because the plain name would find this method instead of the
    // free function.
    return devserver::putObject(*d, name, contentType, bytes);
}

// Both counts replace earlier ones and do not add to them. With times 2 and after 1, one upload
// passes and the next two are refused.
void DevServer::failUploads(int times, int after)
{
    servicesOf(*d).uploadFailures = std::max(times, 0);
    servicesOf(*d).uploadPasses = std::max(after, 0);
}

void DevServer::dropUploads(int times) { servicesOf(*d).uploadDrops = std::max(times, 0); }

int DevServer::uploadDropsLeft() const { return servicesOf(*d).uploadDrops; }

// Although const, this may change the state behind d: the forms are swept first and the objects
// counted afterwards.
int DevServer::objectCount() const
{
    sweepForms(*d);
    return int(servicesOf(*d).objects.size());
}

QString DevServer::pushPrefs(const QString &userID) const
{
    const auto it = servicesOf(*d).pushPrefs.constFind(userID);
    return it == servicesOf(*d).pushPrefs.constEnd() ? QString() : QString::fromUtf8(toBytes(*it));
}

} // namespace devserver
