#pragma once
// A small HTTP/1.1 server on loopback: keep-alive, Content-Length bodies, bounded sizes.
// A websocket dial on /ws is checked first and then handed, unread, to the websocket server.
// A storage upload's body is streamed to a temporary file as it comes (bounded by the
// storage's own limit); every other body stays in memory within kMaxBody. A reply may be
// a file, sent in chunks as the socket drains.

#include <QHash>
#include <QObject>

class QTcpServer;
class QTcpSocket;
class QFile;
class QTemporaryFile;

namespace devserver {

class DevServerPrivate;
struct HttpRequest;
struct HttpResponse;

class HttpFront : public QObject {
    Q_OBJECT
public:
    HttpFront(DevServerPrivate *core, QObject *parent);
    ~HttpFront() override;
    quint16 listen(quint16 port);

    // Answers the requests held on this path (every held one when empty) as they would
    // have been answered, the way a slow reply arrives at last.
    void releaseHeld(const QString &path);

    static constexpr qsizetype kMaxHeader = 16 * 1024;
    static constexpr qsizetype kMaxBody = 4 * 1024 * 1024;

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void respond(QTcpSocket *socket, int status, const QByteArray &contentType, const QByteArray &body, bool keepAlive);
    // Answers a request (a held one gets nothing and its connection takes no more requests).
    void answer(QTcpSocket *socket, const HttpRequest &request, bool keepAlive, bool released = false);
    // Moves what has come of a streamed body into its file; true once the whole body came
    // and was answered.
    bool feedStream(QTcpSocket *socket);
    // Writes the next chunks of a file reply while the socket drains.
    void pumpFile(QTcpSocket *socket);
    void forget(QTcpSocket *socket);

    struct Stream;
    struct Sending;

    DevServerPrivate *m_core;
    QTcpServer *m_server;
    QHash<QTcpSocket *, Stream *> m_streams;
    QHash<QTcpSocket *, Sending *> m_sending;
    struct Held;
    QHash<QTcpSocket *, Held *> m_held;
};

} // namespace devserver
