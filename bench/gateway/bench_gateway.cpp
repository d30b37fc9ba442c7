// Message gateway throughput on this machine: incoming push frames decoded per second
// (JSON frame, Base64, push record, messages, revocations and notices: everything the
// gateway does before handing messages on) and outgoing sends encoded per second
// (message record, Base64 and the JSON frame: everything a send does before writing).
// End to end: server-shaped push frames (texts, revocations, group notices) written over
// a loopback websocket in this process and read by ImGateway up to its signals, all on
// one thread.

#include "core/clock.h"
#include "core/detached.h"
#include "core/gateway_frames.h"
#include "core/im_gateway.h"
#include "core/json.h"
#include "core/outgoing_message.h"
#include "core/push_decoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace mv;

namespace {

// Low seven bits first, high bit set while more follow: 1509 becomes E5 0B, since 1509 = 11 * 128
// + 101 and 101 | 0x80 is E5.
QByteArray varintOf(uint64_t v)
{
    QByteArray out;
    while (v > 127) {
        out.append(char((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.append(char(v));
    return out;
}
// Writes a length-delimited field. `keyHex` is the finished key byte in hex, field number << 3 |
// 2: "0a" is field 1, "12" field 2, "62" field 12. ld("0a", "hi") gives 0A 02 68 69.
QByteArray ld(const char *keyHex, const QByteArray &payload)
{
    return QByteArray::fromHex(keyHex) + varintOf(uint64_t(payload.size())) + payload;
}

// The result depends on `i` alone, so runs encode the same data.
OutgoingText sampleText(int i)
{
    OutgoingText m;
    // The last part is `i` itself, which keeps IDs distinct even where the middle part wraps at
    // 1048576.
    m.clientMsgID = QStringLiteral("m-1700000000000000-%1-%2").arg(i % 1048576).arg(i);
    m.sendID = QStringLiteral("4130885317");
    m.recvID = QStringLiteral("8849301822");
    m.senderName = QStringLiteral("测试用户");
    m.faceURL = QStringLiteral("https://media.zindle.example/face/4130885317.png");
    m.sendTime = 1'700'000'000'000 + i;
    m.text = QStringLiteral("你好，这是一条用来测量网关速度的消息。Hello, this is message number %1 of the run.").arg(i);
    // A quarter of the messages carry a quote and a mention, so the average covers both short and
    // fuller records.
    if (i % 4 == 0) {
        m.quote.text = QStringLiteral("上一条消息");
        m.quote.msgID = QStringLiteral("m-prev");
        m.mentions.insert(m.recvID, QStringLiteral("对方"));
    }
    return m;
}

// Addressed to a group: groupID is set and recvID is left alone, unlike in sampleText.
OutgoingMedia sampleMedia(int i)
{
    OutgoingMedia m;
    m.clientMsgID = QStringLiteral("m-media-%1").arg(i);
    m.sendID = QStringLiteral("4130885317");
    m.groupID = QStringLiteral("3388120045");
    m.sessionType = 3;
    m.senderName = QStringLiteral("测试用户");
    m.sendTime = 1'700'000'000'000 + i;
    m.mediaKind = QStringLiteral("image");
    m.mediaName = QStringLiteral("IMG_%1.jpg").arg(i);
    m.url = QStringLiteral("https://media.zindle.example/openim/IMG_%1.jpg").arg(i);
    m.size = 812'345;
    m.width = 1280;
    m.height = 960;
    m.caption = QStringLiteral("周末的照片");
    return m;
}

// A push frame of `count` messages in a few conversations, as the server sends it.
QByteArray pushFrame(int count, int salt)
{
    // Messages are spread five to a conversation, and the seventh of each seven is a picture. A
    // count of 10 gives two conversations with one picture (made = 6); a count of 1 gives a single
    // text.
    QByteArray conversations;
    int made = 0;
    for (int c = 0; made < count; ++c) {
        QByteArray pull;
        // `made` advances here and not in the outer loop, whose condition relies on it to end.
        for (int k = 0; k < 5 && made < count; ++k, ++made) {
            // Salts are 1000 apart, so frames share no message number while `count` is at most
            // 1000: salt 2, made 7 gives 2007.
            const int i = salt * 1000 + made;
            const QByteArray record =
                made % 7 == 6 ? encodeMediaMessage(sampleMedia(i)) : encodeTextMessage(sampleText(i));
            pull += ld("0a", record);
        }
        // The outer field is one map entry: inside it, field 1 is the conversation ID as key and
        // field 2 the list of records as value.
        conversations += ld("0a", ld("0a", QByteArray("si_4130885317_") + QByteArray::number(c)) + ld("12", pull));
    }
    json::object frame;
    frame["reqIdentifier"] = 2001;
    frame["errCode"] = 0;
    frame["errMsg"] = "";
    // Passing a C string is enough here, as Base64 text holds no zero byte.
    frame["data"] = json::string(conversations.toBase64().constData());
    return toJsonBytes(frame);
}

// Everything the gateway does with one incoming push frame before handing it on.
int decodeFrameFully(const QByteArray &bytes)
{
    // Returns the number of messages, or 0 when the frame does not parse or is no push. Past this
    // check `data` must be a string of valid Base64, which holds for the frames pushFrame makes.
    const auto frame = decodeFrame(bytes);
    if (!frame || frameReq(*frame) != kReqPush)
        return 0;
    const auto *data = jsonAt(*frame, "data").if_string();
    const auto push = QByteArray::fromBase64Encoding(QByteArray(data->data(), qsizetype(data->size())),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    // The same bytes go through three decoders. The results of the last two are dropped: they run
    // for their cost, and the message count comes from the first.
    const auto messages = decodePushedText(*push);
    decodeRevokedClientMsgIDs(*push);
    decodePushedNotices(*push);
    return int(messages.size());
}

// Declared ahead because endToEndRate uses it before its definition.
double seconds(const QElapsedTimer &t);

// One push frame holding one record in a map entry of the message map (field 1) or the
// notification map (field 2), as the server sends it.
QByteArray pushOf(const QByteArray &conversation, const QByteArray &record, bool notification)
{
    // From the inside out: the record as the single item of a list, the map entry with the
    // conversation as key, and the map field that `notification` selects.
    const QByteArray push = ld(notification ? "12" : "0a", ld("0a", conversation) + ld("12", ld("0a", record)));
    json::object frame;
    frame["reqIdentifier"] = 2001;
    frame["errCode"] = 0;
    frame["errMsg"] = "";
    frame["data"] = json::string(push.toBase64().constData());
    return toJsonBytes(frame);
}

// A server-made notification record: content {"detail": "<JSON text>"}.
QByteArray noticeRecord(int contentType, const QString &groupID, const json::object &detail, int i)
{
    // The detail is serialised twice: first to JSON text, then as a string value inside the
    // content object, which escapes its quotes.
    const QByteArray content = toJsonBytes(json::object{{"detail", json::string(toJsonBytes(detail).constData())}});
    QByteArray r;
    r += ld("0a", "4130885317");
    // The field is left out for an empty group ID, as with the revocations, instead of being
    // written with length zero.
    if (!groupID.isEmpty())
        r += ld("1a", groupID.toUtf8());
    // The number in hex, filled with zeros to 32 characters, so each notice has its own ID: 255
    // ends in "ff" after 30 zeros.
    r += ld("22", QByteArray::number(i, 16).rightJustified(32, '0'));
    // Keys 58 and 78 are fields 11 and 15 with wire type 0, so a bare varint follows and ld, which
    // writes a length, does not fit.
    r += QByteArray::fromHex("58") + varintOf(uint64_t(contentType));
    r += ld("62", content);
    r += QByteArray::fromHex("78") + varintOf(uint64_t(1'700'000'000'000 + i));
    return r;
}

// The frames are made in advance so that building them stays out of the measured time. A kind
// other than "texts" and "revocations" yields notices.
std::vector<QByteArray> endToEndFrames(const char *kind, int count)
{
    std::vector<QByteArray> out;
    out.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        if (qstrcmp(kind, "texts") == 0) {
            out.push_back(pushOf("si_4130885317_8849301822", encodeTextMessage(sampleText(i)), false));
        } else if (qstrcmp(kind, "revocations") == 0) {
            // Each frame revokes a different message ID, m-0, m-1 and so on.
            json::object tips{{"revokerID", "4130885317"},   {"clientMsgID", jstr(QStringLiteral("m-%1").arg(i))},
                              {"revokeTime", 1'700'000'000'000}, {"sessionType", 1},
                              {"seq", i + 1},                   {"conversationID", "si_4130885317_8849301822"},
                              {"isAdminRevoke", false}};
            out.push_back(pushOf("n_4130885317_8849301822", noticeRecord(2101, {}, tips, i), true));
        } else {
            // Three invited members per notice, each with an ID and a name.
            json::array invited;
            for (int k = 0; k < 3; ++k)
                invited.push_back(json::object{{"userID", jstr(QStringLiteral("u%1").arg(k))},
                                               {"nickname", jstr(QStringLiteral("成员%1").arg(k))}});
            json::object detail{{"group", json::object{{"groupID", "3388120045"}, {"groupName", "周末爬山"}}},
                                {"opUser", json::object{{"userID", "4130885317"}, {"nickname", "测试用户"}}},
                                {"invitedUserList", std::move(invited)}};
            out.push_back(pushOf("n_3388120045", noticeRecord(1509, QStringLiteral("3388120045"), detail, i), true));
        }
    }
    return out;
}

// Frames per second from the server's first write to the last signal of the gateway.
double endToEndRate(const char *kind, int count)
{
    // Port 0 lets the system choose a free port, which the gateway's URL below takes from
    // serverPort().
    QWebSocketServer server(QStringLiteral("bench"), QWebSocketServer::NonSecureMode);
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    // Set by the newConnection handler once the gateway's link arrives. The socket belongs to the
    // server and must not be deleted here.
    QWebSocket *peer = nullptr;
    QObject::connect(&server, &QWebSocketServer::newConnection, &server,
                     [&] { peer = server.nextPendingConnection(); });
    Session session;
    session.userID = QStringLiteral("8849301822");
    session.token = QStringLiteral("bench-token");
    ImGateway gateway(session, QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(server.serverPort())));
    // One counter for all three signals; the number expected per frame is worked out below.
    int heard = 0;
    QObject::connect(&gateway, &ImGateway::messages, [&](const TextMessage &) { ++heard; });
    QObject::connect(&gateway, &ImGateway::revoked, [&](const QString &) { ++heard; });
    QObject::connect(&gateway, &ImGateway::noticed, [&](qint64) { ++heard; });
    startDetached(gateway.connect());
    QElapsedTimer wait;
    wait.start();
    // Both ends of the link live on this thread, so the handshake advances only while events are
    // processed. The wait ends after five seconds at the latest.
    while ((!peer || !gateway.isAlive()) && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!peer)
        return 0;
    const std::vector<QByteArray> frames = endToEndFrames(kind, count);
    // A notice frame gives a notice and, for 1509, a service line: count each frame once.
    const int perFrame = qstrcmp(kind, "notices") == 0 ? 2 : 1;
    // Started after the handshake and after the frames are built, so neither is part of the rate.
    QElapsedTimer t;
    t.start();
    size_t next = 0;
    // For 50,000 notices the target is 100,000 signals. Writing in batches of at most 500 lets the
    // gateway read in between; writing everything first would pile the frames up in the socket
    // buffers. After a minute the loop gives up.
    while (heard < count * perFrame && t.elapsed() < 60'000) {
        for (int k = 0; k < 500 && next < frames.size(); ++k)
            peer->sendBinaryMessage(frames[next++]);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // Taken before closing, so the shutdown is not timed. It counts frames, not signals.
    const double rate = count / seconds(t);
    startDetached(gateway.close());
    QCoreApplication::processEvents();
    // A run that missed signals before the time limit reports 0, not a rate that looks valid.
    return heard >= count * perFrame ? rate : 0;
}

double seconds(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e9; }

// Sorts its own copy and takes the third of five. `v` must not be empty, as the element is read
// unchecked.
double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("Message gateway throughput (median of 5 runs)\n");

    for (const int perFrame : {1, 10, 50}) {
        // Sixty-four different frames are built before the clock starts and then used in turn, so
        // decoding does not repeat on a single input.
        std::vector<QByteArray> frames;
        for (int s = 0; s < 64; ++s)
            frames.push_back(pushFrame(perFrame, s));
        // Larger frames get fewer rounds to keep the run lengths comparable: 200,000, 400,000 and
        // 400,000 messages per run.
        const int total = perFrame == 1 ? 200'000 : perFrame == 10 ? 40'000 : 8'000;
        std::vector<double> rates;
        // Summed over the five runs, at most 2,000,000, which fits an int.
        int messages = 0;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < total; ++i)
                messages += decodeFrameFully(frames[size_t(i) % frames.size()]);
            rates.push_back(total / seconds(t));
        }
        const double rate = medianOf(rates);
        // The frame size shown is that of the first frame; others differ a little with the digits
        // in their texts and IDs.
        std::printf("  push frames decoded, %2d message(s) each: %10.0f frames/s  %10.0f messages/s  (%lld bytes/frame)\n",
                    perFrame, rate, rate * perFrame, (long long)frames.front().size());
        // No message at all means the decoders rejected the frames, and the rates above would be
        // meaningless.
        if (messages == 0)
            return 1;
    }

    {
        std::vector<double> rates;
        qint64 bytes = 0;
        for (int run = 0; run < 5; ++run) {
            const int total = 200'000;
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < total; ++i) {
                // Made inside the timed loop, so the rate includes building the sample as well as
                // encoding it.
                const OutgoingText m = sampleText(i);
                bytes += sendFrame(QStringLiteral("token"), m.sendID, QStringLiteral("send-1700000000000000-1-1"),
                                   m.clientMsgID, encodeTextMessage(m))
                             .size();
            }
            rates.push_back(total / seconds(t));
        }
        // The divisor repeats the run count and `total` from the loop above; change them together.
        std::printf("  text sends encoded:                       %10.0f sends/s   (%lld bytes/frame)\n",
                    medianOf(rates), (long long)(bytes / (5 * 200'000)));
    }
    {
        std::vector<double> rates;
        for (int run = 0; run < 5; ++run) {
            const int total = 100'000;
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < total; ++i) {
                const OutgoingMedia m = sampleMedia(i);
                sendFrame(QStringLiteral("token"), m.sendID, QStringLiteral("send-1700000000000000-1-1"),
                          m.clientMsgID, encodeMediaMessage(m));
            }
            rates.push_back(total / seconds(t));
        }
        std::printf("  picture sends encoded:                    %10.0f sends/s\n", medianOf(rates));
    }
    std::printf("End to end over a loopback websocket, one thread (median of 5 runs)\n");
    // These names are compared as text in endToEndFrames, and "notices" also in endToEndRate,
    // where it doubles the expected signals.
    for (const char *kind : {"texts", "revocations", "notices"}) {
        std::vector<double> rates;
        // Each call sets up its own server and gateway, so no connection state carries over
        // between runs.
        for (int run = 0; run < 5; ++run)
            rates.push_back(endToEndRate(kind, 50'000));
        std::printf("  %-12s %10.0f frames/s\n", kind, medianOf(rates));
    }
    return 0;
}
