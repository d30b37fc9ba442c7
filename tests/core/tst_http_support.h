/*
 * Runs inside the test's own thread and event loop, so requests are only accepted and answered
 * while that loop runs. Bytes read from a socket collect in a buffer of that connection, and each
 * complete request is cut off its front, recorded, and passed to the handler, whose returned reply
 * decides what goes back. Tests script the handler beforehand and read the recorded requests and
 * the connection count afterwards.
 */
#pragma once
// Test support for the transport tests: a tiny scripted HTTP/1.1 server on loopback
// (keep-alive, records every request and counts connections; a reply may hang or drop
// the connection) and (from run_task.h) a way to run a coroutine and look at its outcome later.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <QCoroTask>

#include "run_task.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace zt {

struct FakeRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    int connection = 0; // 1 for the first connection the server accepted, and so on

    // Lower-cases the name because serve() stores header names that way. An absent header reads as
    // an empty array, so hasHeader() is needed to tell absent from empty.
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    bool hasHeader(const QByteArray &name) const { return headers.contains(name.toLower()); }
    // Drops the query and decodes percent escapes: a target of "/a%20b?x=1" gives "/a b".
    QString path() const { return QUrl::fromEncoded(target).path(); }
};

struct FakeReply {
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool hang = false; // never answer
    bool drop = false; // close the connection without an answer

    static FakeReply json(const QByteArray &body, int status = 200)
    {
        FakeReply r;
        r.status = status;
        r.headers = {{"Content-Type", "application/json"}};
        r.body = body;
        return r;
    }
    static FakeReply text(const QByteArray &body, int status, const QByteArray &contentType = "text/html")
    {
        FakeReply r;
        r.status = status;
        r.headers = {{"Content-Type", contentType}};
        r.body = body;
        return r;
    }
    static FakeReply redirect(int status, const QByteArray &location)
    {
        FakeReply r;
        r.status = status;
        r.headers = {{"Location", location}};
        return r;
    }
    static FakeReply hanging()
    {
        FakeReply r;
        r.hang = true;
        return r;
    }
};

class FakeHttpServer {
public:
    using Handler = std::function<FakeReply(const FakeRequest &)>;

    explicit FakeHttpServer(Handler handler = {}) : m_handler(std::move(handler))
    {
        // Port 0 lets the system pick a free port, so parallel test runs do not collide; port()
        // reports the choice.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                const int id = ++connections;
                // Shared with the readyRead lambda, so a request split over several reads survives
                // between calls and goes away with the socket.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, id] {
                    buffer->append(socket->readAll());
                    serve(socket, *buffer, id);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    // Applies from the next request on, also on connections already open, because serve() looks
    // the handler up for each request.
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    quint16 port() const { return m_server.serverPort(); }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    // The path is appended as is, so it must start with a slash.
    QUrl url(const QString &path) const { return QUrl(origin() + path); }

    QList<FakeRequest> requests;
    int connections = 0;

private:
    void serve(QTcpSocket *socket, QByteArray &buffer, int id)
    {
        // One read may hold several requests, so the loop goes on until the buffer has no complete
        // one left. An incomplete request stays untouched and is parsed afresh when more bytes
        // arrive.
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            FakeRequest r;
            r.connection = id;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            r.method = first.value(0);
            r.target = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            // Without the header the body counts as empty. With end at 40 and a length of 5, the
            // request is complete at 49 bytes.
            const qsizetype length = r.headers.value("content-length", "0").toLongLong();
            if (buffer.size() < end + 4 + length)
                return;
            r.body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            // Recorded before the handler runs, so hanging and dropped requests are listed too,
            // and a handler can already count the current one.
            requests.append(r);
            const FakeReply reply = m_handler ? m_handler(r) : FakeReply::json(R"({"errCode":0,"data":{}})");
            // Only this request stays unanswered; the connection remains open and later requests
            // on it are still served.
            if (reply.hang)
                continue;
            if (reply.drop) {
                socket->abort();
                return;
            }
            QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
            for (const auto &[k, v] : reply.headers)
                out += k + ": " + v + "\r\n";
            // The length is what tells a client on a kept-alive connection where the body ends, so
            // handlers should not add this header themselves.
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body;
            socket->write(out);
        }
    }

    QTcpServer m_server;
    Handler m_handler;
};

} // namespace zt
