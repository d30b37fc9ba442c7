/*
 * Hands a second start's command line to the running instance over a local socket, as one
 * length-prefixed frame answered by one receipt byte. Both sides share the frame code: the sender
 * encodes, and the receiver collects bytes per connection and decodes the whole buffer again after
 * each read until the frame is complete or malformed. A connection's entry in the buffer table
 * marks it as still unanswered, and removing the entry ends its part in the exchange. The lock
 * decides which process is first; the folder functions provide a place closed to other users.
 */
#include "platform/instance_channel.h"
#include "runner_identity.h"

#include "embed/standard_codec.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mv::platform {
namespace {

constexpr char kTag[4] = {'Z', 'N', 'D', 'L'};
constexpr int kHeader = 8;
constexpr int kMaxConnections = 8;
constexpr int kConnectionLimitMs = 3000;

// Only a peer running as this user may hand over a command line.
bool peerIsSameUser(QLocalSocket *socket)
{
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    const int fd = int(socket->socketDescriptor());
    // The kernel records these credentials when the peer connects, so they do not depend on
    // anything the peer sends. A socket that is already closed has no descriptor and is refused.
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == geteuid();
}

} // namespace

QByteArray EncodeHandOver(const QStringList &commandLine)
{
    embed::Value::List items;
    items.reserve(commandLine.size());
    for (const QString &arg : commandLine)
        items.emplace_back(arg);
    const QByteArray payload = embed::encodeValue(embed::Value(std::move(items)));
    QByteArray frame(kTag, 4);
    char size[4];
    // Fixed byte order whatever the machine: a 300-byte payload gives 2C 01 00 00 and a frame of
    // 308 bytes.
    qToLittleEndian<quint32>(quint32(payload.size()), size);
    frame.append(size, 4);
    frame.append(payload);
    return frame;
}

HandOverState DecodeHandOver(const QByteArray &received, QStringList *commandLine)
{
    // Compares only the tag bytes that have arrived: "ZN" goes on to Incomplete, "ZX" is Malformed
    // at once, and empty input compares nothing.
    const int tagBytes = std::min<int>(int(received.size()), 4);
    if (memcmp(received.constData(), kTag, size_t(tagBytes)) != 0)
        return HandOverState::Malformed;
    if (received.size() < kHeader)
        return HandOverState::Incomplete;
    const quint32 length = qFromLittleEndian<quint32>(received.constData() + 4);
    if (length == 0 || length > quint32(kHandOverMaxPayload))
        return HandOverState::Malformed;
    // The sum is made in 64 bits so that it cannot wrap. With length 10, 17 bytes are Incomplete,
    // 18 are decoded and 19 are Malformed.
    if (quint64(received.size()) < kHeader + quint64(length))
        return HandOverState::Incomplete;
    if (quint64(received.size()) > kHeader + quint64(length))
        return HandOverState::Malformed;
    const auto value = embed::decodeValue(received.mid(kHeader));
    if (!value || !value->isList() || value->toList().empty())
        return HandOverState::Malformed;
    QStringList out;
    for (const embed::Value &item : value->toList()) {
        if (!item.isString())
            return HandOverState::Malformed;
        const QString &text = item.toString();
        // The cut text is kept even when it is empty, and the items after it are not looked at,
        // not even for their type.
        const qsizetype zero = text.indexOf(QChar(0));
        if (zero >= 0) {
            out << text.left(zero);
            break;
        }
        out << text;
    }
    if (commandLine)
        *commandLine = out;
    return HandOverState::Complete;
}

bool MakePrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    // lstat does not follow links, so a link to a folder fails the S_ISDIR test. This also covers
    // EEXIST above, where the existing entry may be anything.
    if (lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    if ((st.st_mode & 077) != 0 && chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

QString PrivateRuntimeFolder()
{
    const QString name = QString::fromUtf8(kAppUserModelId);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(QFile::decodeName(runtime))) {
        struct stat st {};
        // The runtime folder itself is only checked, never changed; if it fails, the temporary
        // folder serves, with the user number in the name to keep users apart.
        if (lstat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()
            && (st.st_mode & 077) == 0) {
            const QString folder = QDir(QFile::decodeName(runtime)).filePath(name);
            if (MakePrivateFolder(folder))
                return folder;
        }
    }
    const QString folder = QDir(QDir::tempPath()).filePath(name + QLatin1Char('-') + QString::number(geteuid()));
    return MakePrivateFolder(folder) ? folder : QString();
}

InstanceLock::InstanceLock(const QString &folder)
    : m_lock(std::make_unique<QLockFile>(QDir(folder).filePath(QString::fromUtf8(kAppUserModelId) + QStringLiteral(".Running"))))
{
    // Never stale by age: only a lock whose process is gone is taken over.
    m_lock->setStaleLockTime(0);
}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::claim()
{
    if (m_lock->tryLock(0))
        return true;
    return m_lock->error() != QLockFile::LockFailedError;
}

InstanceServer::InstanceServer(QObject *parent) : QObject(parent) {}

InstanceServer::~InstanceServer() { close(); }

// removeServer deletes the socket whoever made it, so call this only after InstanceLock::claim
// succeeded, or a live instance loses its socket.
bool InstanceServer::listen(const QString &socketPath)
{
    close();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(kMaxConnections);
    QLocalServer::removeServer(socketPath); // a socket left by a crashed instance
    if (!m_server->listen(socketPath)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::accept);
    return true;
}

void InstanceServer::close()
{
    // keys() is a copy: abort() can emit disconnected at once, and that handler removes entries
    // from m_buffers during the loop.
    for (QLocalSocket *socket : m_buffers.keys())
        socket->abort();
    m_buffers.clear();
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
}

bool InstanceServer::isListening() const { return m_server && m_server->isListening(); }

void InstanceServer::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (m_buffers.size() >= kMaxConnections || !peerIsSameUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
        // Counts from the accept, so slow trickling does not extend it. With the socket as
        // context, the timer lapses when the socket is deleted.
        QTimer::singleShot(kConnectionLimitMs, socket, [socket] { socket->abort(); });
        // Bytes that came before readyRead was connected may raise no further signal, so they are
        // read here.
        readFrom(socket);
    }
}

void InstanceServer::readFrom(QLocalSocket *socket)
{
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end())
        return;
    QByteArray &buffer = it.value();
    // Leaves room for one byte beyond the largest frame, 8 + 131072 + 1 = 131081, so that surplus
    // is seen and judged Malformed.
    const qint64 room = kHeader + kHandOverMaxPayload + 1 - buffer.size();
    buffer.append(socket->read(std::max<qint64>(room, 0)));
    QStringList commandLine;
    switch (DecodeHandOver(buffer, &commandLine)) {
    case HandOverState::Incomplete:
        if (buffer.size() > kHeader + kHandOverMaxPayload)
            socket->abort();
        return;
    case HandOverState::Malformed:
        m_buffers.remove(socket);
        socket->abort();
        return;
    case HandOverState::Complete:
        break;
    }
    // Ends the life of "buffer"; later readyRead signals find no entry, so a command line is
    // reported once.
    m_buffers.remove(socket);
    // The receipt goes out before the signal, so the sender does not wait for the slots. It
    // confirms arrival, not handling.
    socket->write("\x01", 1);
    socket->flush();
    socket->disconnectFromServer();
    emit commandLineReceived(commandLine);
}

bool ForwardCommandLine(const QString &socketPath, const QStringList &commandLine, int attempts, int retryMs,
                        int timeoutMs)
{
    const QByteArray frame = EncodeHandOver(commandLine);
    if (frame.size() > kHeader + kHandOverMaxPayload)
        return false;
    QLocalSocket socket;
    bool connected = false;
    // Each failed try costs one to two times retryMs, so the defaults give up after about 3 to 6
    // s.
    for (int i = 0; i < attempts && !connected; ++i) {
        socket.connectToServer(socketPath);
        connected = socket.waitForConnected(retryMs);
        if (!connected) {
            socket.abort();
            QThread::msleep(ulong(retryMs));
        }
    }
    if (!connected)
        return false;
    socket.write(frame);
    // timeoutMs limits each wait, not the whole exchange.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs))
            return false;
    }
    if (!socket.waitForReadyRead(timeoutMs))
        return false;
    return socket.read(1) == QByteArray("\x01", 1);
}

} // namespace mv::platform
