#pragma once
// Helpers of the gateway tests: a scripted websocket gateway on loopback, a server that
// accepts connections and never answers, and a way to run a gateway operation and look
// at its outcome later.

#include "wait_until.h"

#include "core/detached.h"
#include "core/gateway_exception.h"
#include "core/im_gateway.h"
#include "core/json.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest/QTest>

#include <functional>
#include <memory>
#include <optional>

namespace gwtest {

// The outcome of an operation started with run().
template <typename T> struct Outcome {
    bool done = false;
    std::optional<T> value;
    QString kind; // "" success, "gateway" GatewayException, "closed" GatewayClosed, "other"
    QString error;
};
struct Nothing {};

template <typename T> QCoro::Task<void> runInto(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        out->value = co_await std::move(task);
    } catch (const mv::GatewayException &e) {
        out->kind = QStringLiteral("gateway");
        out->error = e.message;
    } catch (const mv::GatewayClosed &) {
        out->kind = QStringLiteral("closed");
    } catch (const std::exception &e) {
        out->kind = QStringLiteral("other");
        out->error = QString::fromUtf8(e.what());
    }
    out->done = true;
}
inline QCoro::Task<void> runVoidInto(QCoro::Task<void> task, std::shared_ptr<Outcome<Nothing>> out)
{
    try {
        co_await std::move(task);
        out->value = Nothing{};
    } catch (const mv::GatewayException &e) {
        out->kind = QStringLiteral("gateway");
        out->error = e.message;
    } catch (const mv::GatewayClosed &) {
        out->kind = QStringLiteral("closed");
    } catch (const std::exception &e) {
        out->kind = QStringLiteral("other");
        out->error = QString::fromUtf8(e.what());
    }
    out->done = true;
}

// Starts the operation now; its outcome fills in when it ends.
template <typename T> std::shared_ptr<Outcome<T>> run(QCoro::Task<T> task)
{
    auto out = std::make_shared<Outcome<T>>();
    mv::startDetached(runInto(std::move(task), out));
    return out;
}
inline std::shared_ptr<Outcome<Nothing>> run(QCoro::Task<void> task)
{
    auto out = std::make_shared<Outcome<Nothing>>();
    mv::startDetached(runVoidInto(std::move(task), out));
    return out;
}

// A scripted message gateway: records dials and frames, answers heartbeats (unless
// told not to), acknowledges sends only when told to.
class FakeGateway {
public:
    FakeGateway() : m_server(QStringLiteral("fake"), QWebSocketServer::NonSecureMode)
    {
        QObject::connect(&m_server, &QWebSocketServer::newConnection, &m_server, [this] {
            while (QWebSocket *s = m_server.nextPendingConnection()) {
                dials << s->requestUrl();
                sockets << s;
                QObject::connect(s, &QWebSocket::binaryMessageReceived, s, [this, s](const QByteArray &f) {
                    onFrame(s, f);
                });
                QObject::connect(s, &QWebSocket::textMessageReceived, s,
                                 [this](const QString &t) { textFrames << t; });
                QObject::connect(s, &QWebSocket::disconnected, s, [s] { s->deleteLater(); });
            }
        });
    }
    ~FakeGateway() { stop(); }

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(m_server.serverPort())); }
    // Stops taking new connections (dials are refused); open ones stay.
    void stop() { m_server.close(); }
    void dropAll()
    {
        for (const auto &s : sockets) {
            if (s)
                s->abort();
        }
    }
    QWebSocket *current() const
    {
        for (auto it = sockets.crbegin(); it != sockets.crend(); ++it) {
            if (*it && (*it)->state() == QAbstractSocket::ConnectedState)
                return *it;
        }
        return nullptr;
    }
    void send(const QByteArray &frame)
    {
        if (QWebSocket *s = current())
            s->sendBinaryMessage(frame);
    }
    void sendText(const QString &frame)
    {
        if (QWebSocket *s = current())
            s->sendTextMessage(frame);
    }
    void ack(const QString &msgIncr, int errCode = 0, const QString &errMsg = {})
    {
        mv::json::object o;
        o["reqIdentifier"] = 1003;
        o["msgIncr"] = mv::jstr(msgIncr);
        o["errCode"] = errCode;
        o["errMsg"] = mv::jstr(errMsg);
        o["data"] = "";
        send(mv::toJsonBytes(o));
    }
    // Frames with this request identifier, in arrival order.
    QList<mv::json::object> framesOf(int64_t req) const
    {
        QList<mv::json::object> out;
        for (const auto &f : frames) {
            if (auto o = mv::parseJsonObject(f); o && mv::jsonInt(*o, "reqIdentifier") == req)
                out << *o;
        }
        return out;
    }
    QList<QByteArray> rawFramesOf(int64_t req) const
    {
        QList<QByteArray> out;
        for (const auto &f : frames) {
            if (auto o = mv::parseJsonObject(f); o && mv::jsonInt(*o, "reqIdentifier") == req)
                out << f;
        }
        return out;
    }

    // Waits until each side has read what the other sent before the call: the client
    // answers a websocket ping only after reading what came before it, and its answer
    // arrives after what the client wrote before answering. A client that let the link
    // go meanwhile ends it instead, also after what it wrote before. Control frames are
    // no frames of the protocol, so the gateway under test counts none of this.
    bool roundTrip()
    {
        QPointer<QWebSocket> s = current();
        if (!s)
            return true; // no link: nothing is on its way
        QSignalSpy pong(s.get(), &QWebSocket::pong);
        QSignalSpy ended(s.get(), &QWebSocket::disconnected);
        s->ping();
        return zt::waitUntil([&] { return !pong.isEmpty() || !ended.isEmpty() || !s; }, 10000);
    }

    bool answerPings = true;
    QList<QUrl> dials;
    QList<QByteArray> frames;
    QStringList textFrames;
    QList<QPointer<QWebSocket>> sockets;

private:
    void onFrame(QWebSocket *s, const QByteArray &f)
    {
        frames << f;
        const auto o = mv::parseJsonObject(f);
        if (!o || mv::jsonInt(*o, "reqIdentifier") != 1001 || !answerPings)
            return;
        mv::json::object reply;
        reply["reqIdentifier"] = 1001;
        reply["msgIncr"] = mv::jsonAt(*o, "msgIncr");
        reply["errCode"] = 0;
        reply["data"] = "";
        s->sendBinaryMessage(mv::toJsonBytes(reply));
    }
    QWebSocketServer m_server;
};

// Accepts TCP connections and never answers: a dial to it never becomes ready.
class SilentServer {
public:
    SilentServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection())
                m_held << s;
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(m_server.serverPort())); }
    int connections() const { return int(m_held.size()); }

private:
    QTcpServer m_server;
    QList<QTcpSocket *> m_held;
};

// Answers every HTTP request (a websocket upgrade included) with one status and body, as
// a gateway that refuses the dial does; counts the connections it saw.
class RefusingServer {
public:
    RefusingServer(int status, QByteArray body) : m_status(status), m_body(std::move(body))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                ++m_connections;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    m_request += s->readAll();
                    if (!m_request.contains("\r\n\r\n"))
                        return;
                    m_request.clear();
                    s->write("HTTP/1.1 " + QByteArray::number(m_status) + " Refused\r\nContent-Type: application/json\r\n"
                             "Content-Length: " + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" +
                             m_body);
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(m_server.serverPort())); }
    int connections() const { return m_connections; }

private:
    QTcpServer m_server;
    int m_status;
    QByteArray m_body;
    QByteArray m_request;
    int m_connections = 0;
};

// Dials url with a websocket of its own and waits until that dial has ended (connected,
// refused, or seen by the server as `arrived` tells). A dial that the code under test
// started before took the same way and has ended first, so what it would have caused
// is visible when this returns.
inline bool probeDial(const QUrl &url, const std::function<bool()> &arrived = {})
{
    QWebSocket probe;
    bool ended = false;
    QObject::connect(&probe, &QWebSocket::connected, &probe, [&ended] { ended = true; });
    QObject::connect(&probe, &QWebSocket::disconnected, &probe, [&ended] { ended = true; });
    QObject::connect(&probe, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &probe,
                     [&ended](QAbstractSocket::SocketError) { ended = true; });
    probe.open(url);
    const bool seen = zt::waitUntil([&] { return ended || (arrived && arrived()); }, 10000);
    probe.abort();
    QCoreApplication::processEvents(); // what the earlier dial's end set going
    return seen;
}

// Waits until the gateway has read what its server sent before the call: a link check
// of a live gateway is a heartbeat, answered after what the server sent before it.
inline bool roundTrip(mv::ImGateway &gw)
{
    const uint64_t before = gw.framesReceived();
    gw.wake();
    return zt::waitUntil([&] { return gw.framesReceived() > before; }, 10000);
}

// An address where nothing listens: dials are refused at once.
inline QUrl refusedUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port));
}

} // namespace gwtest
