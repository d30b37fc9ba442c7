#pragma once
// One running program per user: the claim (a lock file) and the hand-over of a second
// start's command line to the running instance (a local socket). Both live in a folder
// that only this user can open; the socket additionally accepts only peers of the same
// user. This is the counterpart of the named mutex and the copy-data message.

#include <QHash>
#include <QObject>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace mv::platform {

// The hand-over frame: the tag "ZNDL", the payload length (32-bit little-endian) and
// the payload, the command line (program path first) as one list of texts in the
// channel codec.
inline constexpr int kHandOverMaxPayload = 128 * 1024;
QByteArray EncodeHandOver(const QStringList &commandLine);

enum class HandOverState { Incomplete, Complete, Malformed };
// Reads one frame from the bytes received so far. A frame with another tag, an
// oversized or undecodable payload, anything but texts in the list, an empty list or
// bytes after the frame is malformed. A text holding a zero character ends the command
// line there: only what comes before it counts.
HandOverState DecodeHandOver(const QByteArray &received, QStringList *commandLine);

// A folder only this user can open (created with mode 0700 when missing): under
// $XDG_RUNTIME_DIR, else under the temporary folder. Empty when no such folder can be
// had safely (it exists but belongs to someone else, or is a link).
QString PrivateRuntimeFolder();
// Checks (and where it is ours, repairs) a folder for private use; false when it must
// not be used.
bool MakePrivateFolder(const QString &path);

// The lock that marks the first instance; held for the life of the object.
class InstanceLock {
public:
    explicit InstanceLock(const QString &folder);
    ~InstanceLock();
    // True when this process is the first instance (also when the lock cannot be made
    // for another reason than a running instance); false when another instance runs.
    bool claim();

private:
    std::unique_ptr<QLockFile> m_lock;
};

// The receiving side in the running instance. Each connection may deliver one frame
// within 3 s; malformed or oversized input closes the connection without effect.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(QObject *parent = nullptr);
    ~InstanceServer() override;

    bool listen(const QString &socketPath);
    void close();
    bool isListening() const;

signals:
    // A well-formed command line from a second start, program path first.
    void commandLineReceived(const QStringList &commandLine);

private:
    void accept();
    void readFrom(QLocalSocket *socket);

    QLocalServer *m_server = nullptr;
    QHash<QLocalSocket *, QByteArray> m_buffers;
};

// Second start: connects to the running instance (up to `attempts` tries, `retryMs`
// apart), sends the command line and waits up to `timeoutMs` for the receipt. Blocking;
// true when the running instance confirmed it.
bool ForwardCommandLine(const QString &socketPath, const QStringList &commandLine, int attempts = 20,
                        int retryMs = 150, int timeoutMs = 3000);

} // namespace mv::platform
