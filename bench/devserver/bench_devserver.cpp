// Messages relayed per second by the local service between two gateway links on loopback:
// one link sends text messages to the other user, the other link receives the pushes.
// Two figures: sends paced by their acknowledgements (as the client sends), and pipelined
// sends with up to 64 awaiting acknowledgement; each for the service in memory and with a
// data folder (--data), median of five runs on a fresh service each. Every
// acknowledgement must carry errCode 0.
//
//   bench_devserver [messages]     (default 5000)

#include "dev_server.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Seven bits per byte, lowest first, with the high bit set while more follow. 300 gives 0xAC (44 |
// 0x80) and then 0x02; zero still gives one byte.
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
// A length-delimited field: the key is n << 3 | 2, then the byte count, then the bytes. field(1,
// "ab") is 0A 02 61 62.
QByteArray field(int n, const QByteArray &bytes) { return varint(quint64(n) << 3 | 2) + varint(quint64(bytes.size())) + bytes; }
// A varint field has wire type 0, so the key is just n << 3: number(6, 5) is 30 05.
QByteArray number(int n, quint64 v) { return varint(quint64(n) << 3) + varint(v); }

// The JSON is joined as text without escaping, so the IDs must hold no quotes or backslashes. `i`
// names the message and has to differ between sends on one service.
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

// The loop ends on connection, on disconnection or after five seconds; the socket's state
// afterwards tells which it was.
bool openLink(QWebSocket &ws, const devserver::DevServer &server, const QString &userID, const QString &token)
{
    QEventLoop loop;
    QObject::connect(&ws, &QWebSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&ws, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    // The two-argument arg() replaces both places in one pass, so a percent sign in the user ID is
    // not taken for a place marker.
    ws.open(QUrl(server.gatewayUrl() + QStringLiteral("?sendID=%1&token=%2&platformID=5&operationID=conn&sdkType=js")
                                           .arg(userID, token)));
    loop.exec();
    return ws.state() == QAbstractSocket::ConnectedState;
}

// Sends `count` messages with at most `window` awaiting acknowledgement; returns the
// milliseconds until the receiver had every push, or -1.
qint64 run(QWebSocket &sender, QWebSocket &receiver, const QString &from, const QString &to, int count, int window,
           int &base, int &refused)
{
    // sent - acked is the number in flight and stays within `window`. Pushes are counted apart, as
    // they arrive on the other link in their own time.
    int sent = 0;
    int acked = 0;
    int pushed = 0;
    QEventLoop loop;
    // Fills the window: with 64 the first call writes 64 frames, and later each acknowledgement
    // makes room for one more. With a window of 1 this is strict send and wait.
    const auto pump = [&] {
        while (sent < count && sent - acked < window)
            sender.sendBinaryMessage(sendFrame(from, to, base + sent++));
    };
    // Replies are recognised by searching the JSON text, which spares parsing in the measured time
    // but relies on the exact spacing and on a comma after errCode. A refused send still counts as
    // acknowledged, so the run goes on and the refusal is reported through `refused`.
    const auto onAck = QObject::connect(&sender, &QWebSocket::binaryMessageReceived, [&](const QByteArray &frame) {
        if (frame.contains(R"("reqIdentifier":1003)")) {
            ++acked;
            if (!frame.contains(R"("errCode":0,)"))
                ++refused;
            pump();
        }
    });
    // The last push may come before or after the last acknowledgement, so both links check for the
    // end.
    const auto onPush = QObject::connect(&receiver, &QWebSocket::binaryMessageReceived, [&](const QByteArray &frame) {
        if (frame.contains(R"("reqIdentifier":2001)") && ++pushed == count && acked == count)
            loop.quit();
    });
    // Connected after onAck on the same signal; Qt calls slots in connection order, so `acked`
    // already includes this frame.
    const auto onDone = QObject::connect(&sender, &QWebSocket::binaryMessageReceived, [&] {
        if (pushed == count && acked == count)
            loop.quit();
    });
    // A stalled run stops after two minutes and returns -1.
    QTimer::singleShot(120'000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    pump();
    loop.exec();
    const qint64 ms = timer.elapsed();
    // The handlers refer to locals of this call while the sockets live on into the next run, so
    // they must be disconnected before returning.
    QObject::disconnect(onAck);
    QObject::disconnect(onPush);
    QObject::disconnect(onDone);
    // Moves on even after a failed run, so message IDs do not repeat. With 5000 messages the
    // warm-up takes 0 to 499, the paced run 500 to 5499 and the pipelined run 5500 to 10499.
    base += count;
    return pushed == count && acked == count ? ms : -1;
}

// A rate of 0 stands for a run that failed or did not happen; main tests for it.
struct Figures {
    double paced = 0;
    double pipelined = 0;
    int refused = 0;
};

// One run on a fresh service (in memory, or with a data folder).
Figures runOnce(int count, bool withData)
{
    Figures out;
    // Declared before the server so that it is destroyed after it: the folder must outlast the
    // service writing there.
    QTemporaryDir dir;
    devserver::Options options;
    if (withData)
        options.dataDir = dir.path();
    devserver::DevServer server(options);
    if (!server.listen(0)) {
        std::fprintf(stderr, "bench_devserver: cannot listen (%s)\n", qPrintable(server.errorString()));
        return out;
    }
    const QString alice = server.addUser(QStringLiteral("alice@bench.example"), QStringLiteral("bench-pass-1"), QStringLiteral("Alice"));
    const QString bob = server.addUser(QStringLiteral("bob@bench.example"), QStringLiteral("bench-pass-2"), QStringLiteral("Bob"));
    QWebSocket sender;
    QWebSocket receiver;
    if (!openLink(sender, server, alice, server.issueToken(alice)) || !openLink(receiver, server, bob, server.issueToken(bob))) {
        std::fprintf(stderr, "bench_devserver: cannot open the gateway links\n");
        return out;
    }
    int base = 0;
    // The time is dropped, but refusals here still count.
    run(sender, receiver, alice, bob, std::min(count, 500), 64, base, out.refused); // warm-up
    const qint64 paced = run(sender, receiver, alice, bob, count, 1, base, out.refused);
    const qint64 pipelined = run(sender, receiver, alice, bob, count, 64, base, out.refused);
    // Both -1 and 0 ms become a rate of 0. 5000 messages in 250 ms give 20,000 per second.
    const auto rate = [count](qint64 ms) { return ms > 0 ? double(count) * 1000.0 / double(ms) : 0.0; };
    out.paced = rate(paced);
    out.pipelined = rate(pipelined);
    return out;
}

// Sorts its own copy. Five values give the third; an even count gives the upper of the middle two.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is no number converts to 0 and is raised to 1, so it runs one message and not the
    // default.
    const int count = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5000;
    bool ok = true;
    std::printf("gateway relay, %d messages between two links on loopback (median of 5 runs):\n", count);
    for (const bool withData : {false, true}) {
        std::vector<double> paced;
        std::vector<double> pipelined;
        int refused = 0;
        for (int i = 0; i < 5; ++i) {
            const Figures f = runOnce(count, withData);
            paced.push_back(f.paced);
            pipelined.push_back(f.pipelined);
            refused += f.refused;
        }
        const char *mode = withData ? "--data   " : "in memory";
        std::printf("  %s paced by acknowledgements: %8.0f messages/s\n", mode, median(paced));
        std::printf("  %s pipelined (64 in flight):  %8.0f messages/s\n", mode, median(pipelined));
        if (refused > 0)
            std::printf("  %s %d acknowledgements with a non-zero errCode\n", mode, refused);
        // The slowest run is tested, not the median: one failed run in five would leave a normal
        // median, yet has to fail the program.
        ok = ok && refused == 0 && *std::min_element(paced.begin(), paced.end()) > 0 &&
             *std::min_element(pipelined.begin(), pipelined.end()) > 0;
    }
    return ok ? 0 : 1;
}
