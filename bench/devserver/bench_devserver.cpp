// Messages relayed per second by the local service between two gateway links on loopback:
// one link sends text messages to the other user, the other link receives the pushes.
// Two figures: sends paced by their acknowledgements (as the client sends), and pipelined
// sends with up to 64 awaiting acknowledgement.
//
//   bench_devserver [messages]     (default 5000)

#include "dev_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebSocket>

#include <cstdio>

namespace {

QByteArray varint(quint64 v)
{
    QByteArray out;
    while (v > 0x7F) {
        out.append(char((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.append(char(v));
    return out;
}
QByteArray field(int n, const QByteArray &bytes) { return varint(quint64(n) << 3 | 2) + varint(quint64(bytes.size())) + bytes; }
QByteArray number(int n, quint64 v) { return varint(quint64(n) << 3) + varint(v); }

QByteArray sendFrame(const QString &from, const QString &to, int i)
{
    const QByteArray id = "bench-" + QByteArray::number(i);
    const QByteArray content = R"({"content":"message number )" + QByteArray::number(i) + R"("})";
    const QByteArray record = field(1, from.toUtf8()) + field(2, to.toUtf8()) + field(4, id) + number(6, 5)
                              + field(7, "Bench") + number(9, 1) + number(10, 100) + number(11, 101)
                              + field(12, content) + number(15, 1700000000000) + number(16, 1700000000000);
    return R"({"reqIdentifier":1003,"token":"","sendID":")" + from.toUtf8() + R"(","operationID":"op-)"
           + QByteArray::number(i) + R"(","msgIncr":")" + id + R"(","data":")" + record.toBase64() + R"("})";
}

bool openLink(QWebSocket &ws, const devserver::DevServer &server, const QString &userID, const QString &token)
{
    QEventLoop loop;
    QObject::connect(&ws, &QWebSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&ws, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    ws.open(QUrl(server.gatewayUrl() + QStringLiteral("?sendID=%1&token=%2&platformID=5&operationID=conn&sdkType=js")
                                           .arg(userID, token)));
    loop.exec();
    return ws.state() == QAbstractSocket::ConnectedState;
}

// Sends `count` messages with at most `window` awaiting acknowledgement; returns the
// milliseconds until the receiver had every push, or -1.
qint64 run(QWebSocket &sender, QWebSocket &receiver, const QString &from, const QString &to, int count, int window,
           int &base)
{
    int sent = 0;
    int acked = 0;
    int pushed = 0;
    QEventLoop loop;
    const auto pump = [&] {
        while (sent < count && sent - acked < window)
            sender.sendBinaryMessage(sendFrame(from, to, base + sent++));
    };
    const auto onAck = QObject::connect(&sender, &QWebSocket::binaryMessageReceived, [&](const QByteArray &frame) {
        if (frame.contains(R"("reqIdentifier":1003)")) {
            ++acked;
            pump();
        }
    });
    const auto onPush = QObject::connect(&receiver, &QWebSocket::binaryMessageReceived, [&](const QByteArray &frame) {
        if (frame.contains(R"("reqIdentifier":2001)") && ++pushed == count && acked == count)
            loop.quit();
    });
    const auto onDone = QObject::connect(&sender, &QWebSocket::binaryMessageReceived, [&] {
        if (pushed == count && acked == count)
            loop.quit();
    });
    QTimer::singleShot(120'000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    pump();
    loop.exec();
    const qint64 ms = timer.elapsed();
    QObject::disconnect(onAck);
    QObject::disconnect(onPush);
    QObject::disconnect(onDone);
    base += count;
    return pushed == count && acked == count ? ms : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5000;

    devserver::DevServer server;
    if (!server.listen(0)) {
        std::fprintf(stderr, "bench_devserver: cannot listen\n");
        return 1;
    }
    const QString alice = server.addUser(QStringLiteral("alice@bench.example"), QStringLiteral("bench-pass-1"), QStringLiteral("Alice"));
    const QString bob = server.addUser(QStringLiteral("bob@bench.example"), QStringLiteral("bench-pass-2"), QStringLiteral("Bob"));
    QWebSocket sender;
    QWebSocket receiver;
    if (!openLink(sender, server, alice, server.issueToken(alice)) || !openLink(receiver, server, bob, server.issueToken(bob))) {
        std::fprintf(stderr, "bench_devserver: cannot open the gateway links\n");
        return 1;
    }
    int base = 0;
    run(sender, receiver, alice, bob, std::min(count, 500), 64, base); // warm-up
    const qint64 paced = run(sender, receiver, alice, bob, count, 1, base);
    const qint64 pipelined = run(sender, receiver, alice, bob, count, 64, base);
    const auto rate = [count](qint64 ms) { return ms > 0 ? double(count) * 1000.0 / double(ms) : 0.0; };
    std::printf("gateway relay, %d messages between two links on loopback:\n", count);
    std::printf("  paced by acknowledgements: %lld ms, %.0f messages/s\n", static_cast<long long>(paced), rate(paced));
    std::printf("  pipelined (64 in flight):  %lld ms, %.0f messages/s\n", static_cast<long long>(pipelined), rate(pipelined));
    return paced < 0 || pipelined < 0 ? 1 : 0;
}
