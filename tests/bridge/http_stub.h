#pragma once
// A small HTTP server on loopback for the download tests: each path answers a scripted
// status and body, with or without a content length, optionally cut short, and every
// request is counted.

#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace bridgetest {

struct StubAnswer {
    int status = 200;
    QByteArray body;
    bool length = true;       // send Content-Length
    qint64 announced = -1;    // a Content-Length other than the body's
};

class HttpStub : public QObject {
public:
    HttpStub()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection())
                serve(s);
        });
    }
    void answer(const QString &path, StubAnswer a) { m_answers.insert(path, std::move(a)); }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    int requests(const QString &path) const { return m_requests.value(path); }

private:
    void serve(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> first = buffer->left(buffer->indexOf("\r\n")).split(' ');
            const QString path = first.size() > 1 ? QString::fromLatin1(first[1]) : QString();
            buffer->clear();
            ++m_requests[path];
            const StubAnswer a = m_answers.value(path, StubAnswer{404, "missing"});
            QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nConnection: close\r\n";
            if (a.length)
                out += "Content-Length: " + QByteArray::number(a.announced >= 0 ? a.announced : a.body.size()) + "\r\n";
            out += "\r\n" + a.body;
            socket->write(out);
            socket->flush();
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer m_server;
    QHash<QString, StubAnswer> m_answers;
    QHash<QString, int> m_requests;
};

} // namespace bridgetest
