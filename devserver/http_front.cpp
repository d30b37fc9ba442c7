#include "http_front.h"

#include "core.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocketServer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace devserver {

namespace {

const char *reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

constexpr int kIdleMs = 60'000;

} // namespace

HttpFront::HttpFront(DevServerPrivate *core, QObject *parent)
    : QObject(parent), m_core(core), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &HttpFront::onNewConnection);
}

quint16 HttpFront::listen(quint16 port)
{
    if (!m_server->listen(QHostAddress::LocalHost, port))
        return 0;
    return m_server->serverPort();
}

void HttpFront::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(kIdleMs);
        idle->setObjectName(QStringLiteral("idle"));
        connect(idle, &QTimer::timeout, socket, &QTcpSocket::disconnectFromHost);
        idle->start();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void HttpFront::respond(QTcpSocket *socket, int status, const QByteArray &contentType, const QByteArray &body,
                        bool keepAlive)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    out += body;
    socket->write(out);
    if (!keepAlive)
        socket->disconnectFromHost();
}

namespace {
// Acknowledge at once. Qt's HTTP client writes a request's headers and body in two
// writes with Nagle on, so a delayed acknowledgement here would hold every request
// with a body for 40 ms.
void ackNow(QTcpSocket *socket)
{
    const int one = 1;
    ::setsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}
} // namespace

void HttpFront::onReadyRead(QTcpSocket *socket)
{
    ackNow(socket);
    // Requests are taken one at a time: the bytes of a request are read only once it is
    // complete, so that a websocket dial can be handed over with its handshake unread.
    while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() > 0) {
        const QByteArray buffered = socket->peek(kMaxHeader + 4);
        const qsizetype headerEnd = buffered.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            if (buffered.size() > kMaxHeader)
                respond(socket, 431, "text/plain", "header too large", false);
            return;
        }
        const QList<QByteArray> lines = buffered.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            respond(socket, 400, "text/plain", "bad request line", false);
            return;
        }
        HttpRequest request;
        request.method = requestLine[0];
        request.peer = socket->peerAddress();
        bool headersOk = true;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            if (line.isEmpty())
                continue;
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                headersOk = false;
                break;
            }
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (request.headers.contains(name) && name == "content-length" && request.headers.value(name) != value) {
                headersOk = false;
                break;
            }
            request.headers.insert(name, value);
        }
        if (!headersOk) {
            respond(socket, 400, "text/plain", "bad header", false);
            return;
        }
        const bool http10 = requestLine[2] == "HTTP/1.0";
        const QByteArray connection = request.header("connection").toLower();
        const bool keepAlive = http10 ? connection.contains("keep-alive") : !connection.contains("close");
        if (request.hasHeader("transfer-encoding")) {
            respond(socket, 411, "text/plain", "chunked bodies are not accepted", false);
            return;
        }
        qsizetype bodyLength = 0;
        if (request.hasHeader("content-length")) {
            bool ok = false;
            const qlonglong n = request.header("content-length").toLongLong(&ok);
            if (!ok || n < 0) {
                respond(socket, 400, "text/plain", "bad content length", false);
                return;
            }
            if (n > kMaxBody) {
                respond(socket, 413, "text/plain", "body too large", false);
                return;
            }
            bodyLength = qsizetype(n);
        }
        const qsizetype total = headerEnd + 4 + bodyLength;
        if (socket->bytesAvailable() < total)
            return; // wait for the rest
        const QUrl url(QString::fromLatin1(requestLine[1]), QUrl::StrictMode);
        if (!url.isValid() || !requestLine[1].startsWith('/')) {
            socket->read(total);
            respond(socket, 400, "text/plain", "bad target", false);
            return;
        }
        request.path = url.path(QUrl::FullyDecoded);
        request.query = QUrlQuery(url);

        if (request.header("upgrade").toLower() == "websocket") {
            Identity who;
            if (request.path != QLatin1String("/ws") || request.method != "GET") {
                socket->read(total);
                respond(socket, 404, "text/plain", "404 page not found", false);
                return;
            }
            if (const auto problem = m_core->checkDial(request, &who)) {
                socket->read(total);
                const HttpResponse r = m_core->fail(*problem);
                const int status = problem->err == Err::Args ? 400 : 401;
                respond(socket, status, r.contentType, r.body, false);
                return;
            }
            // Hand the connection over with its handshake unread.
            socket->disconnect(this);
            disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            if (QTimer *idle = socket->findChild<QTimer *>(QStringLiteral("idle")))
                idle->deleteLater();
            m_core->wsServer->handleConnection(socket);
            Q_EMIT socket->readyRead();
            return;
        }

        const QByteArray raw = socket->read(total);
        request.body = raw.mid(headerEnd + 4);
        if (QTimer *idle = socket->findChild<QTimer *>(QStringLiteral("idle")))
            idle->start();
        HttpResponse response;
        try {
            response = m_core->handle(request);
        } catch (const ApiError &e) {
            response = m_core->fail(e);
        } catch (const std::exception &) {
            response = m_core->fail(ApiError{Err::ServerInternal, QString()});
        }
        respond(socket, response.status, response.contentType, request.method == "HEAD" ? QByteArray() : response.body,
                keepAlive);
        if (!keepAlive)
            return;
    }
}

} // namespace devserver
