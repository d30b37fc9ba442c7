#pragma once
// A small HTTP/1.1 server on loopback: keep-alive, Content-Length bodies, bounded sizes.
// A websocket dial on /ws is checked first and then handed, unread, to the websocket server.

#include <QObject>

class QTcpServer;
class QTcpSocket;

namespace devserver {

class DevServerPrivate;

class HttpFront : public QObject {
    Q_OBJECT
public:
    HttpFront(DevServerPrivate *core, QObject *parent);
    quint16 listen(quint16 port);

    static constexpr qsizetype kMaxHeader = 16 * 1024;
    static constexpr qsizetype kMaxBody = 4 * 1024 * 1024;

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void respond(QTcpSocket *socket, int status, const QByteArray &contentType, const QByteArray &body, bool keepAlive);

    DevServerPrivate *m_core;
    QTcpServer *m_server;
};

} // namespace devserver
