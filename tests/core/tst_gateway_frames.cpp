// Gateway frames without a connection: outgoing frame layout, reading incoming frames,
// acknowledgement matching and judging, request IDs and the back-off table.

#include "test_main.h"

#include "core/clock.h"
#include "core/friendly_error.h"
#include "core/gateway_frames.h"
#include "core/im_gateway.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/proto_codec.h"

#include <QRegularExpression>
#include <QTest>

using namespace mv;

class TestGatewayFrames : public QObject {
    Q_OBJECT
private slots:
    void outgoingFrameKeysInOrder()
    {
        const QByteArray frame = sendFrame(QStringLiteral("tok"), QStringLiteral("u1"), QStringLiteral("send-1"),
                                           QStringLiteral("m-1"), QByteArray("\x0a\x02u1", 4));
        QCOMPARE(frame, QByteArray(R"({"reqIdentifier":1003,"token":"tok","sendID":"u1","operationID":"send-1",)"
                                   R"("msgIncr":"m-1","data":"CgJ1MQ=="})"));
        const QByteArray beat =
            gatewayFrame(kReqHeartbeat, QStringLiteral("tok"), QStringLiteral("u1"), QStringLiteral("ping-1"),
                         QStringLiteral("ping-2"), QString());
        QCOMPARE(beat, QByteArray(R"({"reqIdentifier":1001,"token":"tok","sendID":"u1","operationID":"ping-1",)"
                                  R"("msgIncr":"ping-2","data":""})"));
    }

    void decodesOnlyObjects_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("decoded");
        QTest::newRow("object") << QByteArray(R"({"reqIdentifier":2001})") << true;
        QTest::newRow("array") << QByteArray("[1,2]") << false;
        QTest::newRow("plain value") << QByteArray("1003") << false;
        QTest::newRow("not JSON") << QByteArray("{") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("malformed UTF-8") << QByteArray("{\"a\":\"\xc3\x28\"}") << false;
        QTest::newRow("deep nesting") << QByteArray(5000, '[') << false;
    }
    void decodesOnlyObjects()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, decoded);
        QCOMPARE(decodeFrame(bytes).has_value(), decoded);
        QCOMPARE(decodeFrame(QString::fromUtf8(bytes)).has_value() && decoded, decoded);
    }

    void requestIdentifier_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<qint64>("req");
        QTest::newRow("integer") << QByteArray(R"({"reqIdentifier":1003})") << qint64(1003);
        QTest::newRow("fraction") << QByteArray(R"({"reqIdentifier":1002.6})") << qint64(1003);
        QTest::newRow("whole double") << QByteArray(R"({"reqIdentifier":1003.0})") << qint64(1003);
        QTest::newRow("text") << QByteArray(R"({"reqIdentifier":"2001"})") << qint64(2001);
        QTest::newRow("bad text") << QByteArray(R"({"reqIdentifier":"push"})") << qint64(-1);
        QTest::newRow("true") << QByteArray(R"({"reqIdentifier":true})") << qint64(-1);
        QTest::newRow("huge") << QByteArray(R"({"reqIdentifier":1e300})") << qint64(-1);
        QTest::newRow("missing") << QByteArray(R"({"msgIncr":"m"})") << qint64(-1);
    }
    void requestIdentifier()
    {
        QFETCH(QByteArray, frame);
        QFETCH(qint64, req);
        QCOMPARE(frameReq(*parseJsonObject(frame)), req);
    }

    void acknowledgementMatch_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("matches");
        QTest::newRow("number") << QByteArray(R"({"reqIdentifier":1003,"msgIncr":"m-1"})") << true;
        QTest::newRow("text identifier") << QByteArray(R"({"reqIdentifier":"1003","msgIncr":"m-1"})") << true;
        QTest::newRow("1003.0") << QByteArray(R"({"reqIdentifier":1003.0,"msgIncr":"m-1"})") << true;
        QTest::newRow("heartbeat reply") << QByteArray(R"({"reqIdentifier":1001,"msgIncr":"m-1"})") << false;
        QTest::newRow("other message") << QByteArray(R"({"reqIdentifier":1003,"msgIncr":"m-2"})") << false;
        QTest::newRow("no msgIncr") << QByteArray(R"({"reqIdentifier":1003})") << false;
    }
    void acknowledgementMatch()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, matches);
        QCOMPARE(isSendAck(*parseJsonObject(frame), QStringLiteral("m-1")), matches);
    }

    void acknowledgementResult_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("failure"); // empty: success
        QTest::newRow("0") << QByteArray(R"({"errCode":0})") << QString();
        QTest::newRow("text 0") << QByteArray(R"({"errCode":"0"})") << QString();
        QTest::newRow("no errCode") << QByteArray(R"({"errMsg":""})") << friendlyError(QStringLiteral("发送失败"));
        QTest::newRow("named error") << QByteArray(R"({"errCode":1004,"errMsg":"RecordNotFoundError"})")
                                     << friendlyError(QStringLiteral("RecordNotFoundError"));
        QTest::newRow("blocked") << QByteArray(R"({"errCode":1302,"errMsg":"BlockedByPeer"})")
                                 << friendlyError(QStringLiteral("BlockedByPeer"));
        QTest::newRow("text 1") << QByteArray(R"({"errCode":"1","errMsg":"user cancelled"})") << L("发送失败");
    }
    void acknowledgementResult()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QString, failure);
        const auto result = ackFailure(*parseJsonObject(frame));
        QCOMPARE(result.value_or(QString()), failure);
        QCOMPARE(result.has_value(), !failure.isEmpty());
    }

    // The server's answer inside a successful acknowledgement; a missing or damaged one
    // gives empty parts (the send itself stands).
    void acknowledgementAnswer_data()
    {
        QTest::addColumn<QByteArray>("data"); // the "data" value as written in the frame
        QTest::addColumn<QString>("serverMsgID");
        QTest::addColumn<qint64>("sendTime");
        ProtoWriter reply;
        reply.writeString(1, QStringLiteral("srv-42"));
        reply.writeString(2, QStringLiteral("m-1"));
        reply.writeInt(3, 1'797'000'000'123);
        ProtoWriter extra;
        extra.writeInt(9, 7);
        extra.writeString(1, QStringLiteral("srv-9"));
        const QByteArray cut = reply.bytes().left(reply.bytes().size() - 2);
        QTest::newRow("full") << reply.bytes().toBase64() << "srv-42" << qint64(1'797'000'000'123);
        QTest::newRow("unknown field skipped") << extra.bytes().toBase64() << "srv-9" << qint64(0);
        QTest::newRow("missing") << QByteArray() << "" << qint64(0);
        QTest::newRow("not base64") << QByteArray("@@@") << "" << qint64(0);
        QTest::newRow("cut short") << cut.toBase64() << "" << qint64(0);
    }
    void acknowledgementAnswer()
    {
        QFETCH(QByteArray, data);
        json::object frame;
        frame["errCode"] = 0;
        if (!data.isEmpty())
            frame["data"] = data.toStdString();
        const SendAck ack = sendAckOf(frame);
        QTEST(ack.serverMsgID, "serverMsgID");
        QTEST(qint64(ack.sendTime), "sendTime");
    }

    // What a failed acknowledgement is, by its code (or its name when the code says
    // nothing): the same whatever the language.
    void acknowledgementKind_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("lang");
        QTest::addColumn<int>("kind");
        const QList<std::tuple<const char *, const char *, ErrorKind>> rows{
            {"no errCode", R"({"errMsg":""})", ErrorKind::Failed},
            {"cancelled", R"({"errCode":"1","errMsg":"user cancelled"})", ErrorKind::Failed},
            {"blocked", R"({"errCode":1302,"errMsg":"BlockedByPeer"})", ErrorKind::BlockedByPeer},
            {"blocked, code only", R"({"errCode":1302})", ErrorKind::BlockedByPeer},
            {"blocked, name only", R"({"errCode":1,"errMsg":"send: BlockedByPeer"})", ErrorKind::BlockedByPeer},
            {"not friends", R"({"errCode":1303,"errMsg":"NotPeersFriend"})", ErrorKind::NotFriend},
            {"account muted", R"({"errCode":20103,"errMsg":"mvaccountmuted"})", ErrorKind::Restriction},
            {"peer deleted", R"({"errCode":"9","errMsg":"MvPeerDeleted: gone"})", ErrorKind::Restriction},
            {"token", R"({"errCode":1501,"errMsg":"x"})", ErrorKind::TokenRefused},
            {"other", R"({"errCode":1004,"errMsg":"RecordNotFoundError"})", ErrorKind::Other},
        };
        for (const auto &[name, frame, kind] : rows) {
            for (const MvLang lang : {MvLang::zh, MvLang::en, MvLang::ja})
                QTest::addRow("%s, %s", name, qPrintable(mvLangName(lang))) << QByteArray(frame) << int(lang) << int(kind);
        }
    }
    void acknowledgementKind()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, lang);
        QFETCH(int, kind);
        mvApplyLang(MvLang(lang));
        const json::object ack = *parseJsonObject(frame);
        QVERIFY(ackFailure(ack));
        QCOMPARE(int(ackFailureKind(ack)), kind);
        mvApplyLang(MvLang::zh);
    }

    void backoffBounds_data()
    {
        QTest::addColumn<int>("attempts");
        QTest::addColumn<qint64>("base");
        QTest::newRow("0 counts as 1") << 0 << qint64(1000);
        QTest::newRow("1") << 1 << qint64(1000);
        QTest::newRow("2") << 2 << qint64(2000);
        QTest::newRow("3") << 3 << qint64(4000);
        QTest::newRow("4") << 4 << qint64(8000);
        QTest::newRow("5") << 5 << qint64(15000);
        QTest::newRow("9") << 9 << qint64(15000);
    }
    void backoffBounds()
    {
        QFETCH(int, attempts);
        QFETCH(qint64, base);
        QCOMPARE(backoffDelayMs(attempts, 0.0), base * 8 / 10);
        QCOMPARE(backoffDelayMs(attempts, 0.5), base);
        QVERIFY(backoffDelayMs(attempts, 0.999999) <= base * 12 / 10);
        RequestIds ids;
        for (int i = 0; i < 200; ++i) {
            const int64_t d = backoffDelayMs(attempts, ids.unit());
            QVERIFY2(d >= base * 8 / 10 && d <= base * 12 / 10, qPrintable(QString::number(d)));
        }
    }

    void requestIdsCarryTimeRandomAndCounter()
    {
        VirtualClock clock(1'700'000'000'000);
        Clock::install(&clock);
        RequestIds ids;
        const QString first = ids.next(QStringLiteral("m"));
        const QString second = ids.next(QStringLiteral("ping"));
        Clock::install(nullptr);
        static const QRegularExpression form(QStringLiteral("^(m|ping)-(\\d+)-(\\d+)-(\\d+)$"));
        const auto a = form.match(first);
        const auto b = form.match(second);
        QVERIFY2(a.hasMatch(), qPrintable(first));
        QVERIFY2(b.hasMatch(), qPrintable(second));
        QCOMPARE(a.captured(2), QStringLiteral("1700000000000000"));
        QVERIFY(a.captured(3).toLongLong() < (1 << 20));
        QCOMPARE(a.captured(4), QStringLiteral("1"));
        QCOMPARE(b.captured(4), QStringLiteral("2"));
    }
};

ZINDLE_TEST(TestGatewayFrames)
#include "tst_gateway_frames.moc"
