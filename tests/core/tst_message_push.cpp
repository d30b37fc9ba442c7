// Incoming push decoding: push records built by hand (several conversations, the
// notification map, notices, a revocation), signals, server payloads and mentions.

#include "test_main.h"
#include "wire_builders.h"

#include "core/group_notice_texts.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/proto_codec.h"
#include "core/push_decoder.h"

#include <QTest>

using namespace mv;

namespace {

using zt::varintOf;
using zt::ld;
QByteArray num(const char *keyHex, uint64_t value) { return QByteArray::fromHex(keyHex) + varintOf(value); }

struct Rec {
    QByteArray send{}, recv{}, group{}, id{}, name{};
    uint64_t type = 101;
    QByteArray content{};
    uint64_t time = 1700000000000;
};
// A message record with its fields in the server's order (unread ones in between).
QByteArray record(const Rec &r)
{
    QByteArray out;
    if (!r.send.isEmpty())
        out += ld("0a", r.send);
    if (!r.recv.isEmpty())
        out += ld("12", r.recv);
    if (!r.group.isEmpty())
        out += ld("1a", r.group);
    if (!r.id.isEmpty())
        out += ld("22", r.id);
    out += ld("2a", "server-id");  // field 5, not read
    out += num("30", 5);           // platform
    if (!r.name.isEmpty())
        out += ld("3a", r.name);
    out += num("48", r.group.isEmpty() ? 1 : 3);
    out += num("58", r.type);
    if (!r.content.isEmpty())
        out += ld("62", r.content);
    out += num("68", 5);           // field 13, not in the record: skipped
    out += num("70", 77);          // field 14, the message's sequence in its conversation
    out += num("78", r.time);
    out += QByteArray::fromHex("a1") + QByteArray(8, '\x07'); // field 20 as fixed64, skipped
    return out;
}
QByteArray pull(const QList<QByteArray> &records)
{
    QByteArray out;
    for (const auto &r : records)
        out += ld("0a", r);
    out += num("10", 1); // field 2 of the pull record (isEnd), not read
    return out;
}
QByteArray entry(const QByteArray &conversation, const QByteArray &pullRecord)
{
    return ld("0a", conversation) + ld("12", pullRecord);
}
QByteArray messageMap(const QByteArray &e) { return ld("0a", e); }
QByteArray noticeMap(const QByteArray &e) { return ld("12", e); }

// A notification or revocation content whose detail is JSON text.
QByteArray withDetail(const char *detail)
{
    json::object content;
    content["detail"] = detail;
    return toJsonBytes(content);
}

QByteArray createdContent()
{
    return withDetail(R"({"group":{"groupName":" 读书会 "},"opUser":{"nickname":"Ann","userID":"u1"},)"
                      R"("memberList":[{"nickname":"Bo"},{"userID":"u3"},{"nickname":"Ann"}]})");
}

QByteArray samplePush()
{
    const QByteArray direct = entry(
        "si_u1_u2",
        pull({record({.send = "u1", .recv = "u2", .id = "m1", .name = "Ann",
                      .content = R"({"content":"hi","quoteName":"Bo","quoteText":"q","quoteMsgID":"m0",)"
                                 R"("mentions":{"u2":"Bo"},"service":"react","card":{"type":"c"}})"}),
              record({.send = "u1", .recv = "u2", .id = "m2", .name = "Ann", .type = 102,
                      .content = R"({"sourcePicture":{"url":"http:\/\/x/p","type":"gif","size":5,"width":4,"height":3},)"
                                 R"("caption":"pic","albumId":"al","albumIndex":2.0,"albumCount":"3"})"})}));
    const QByteArray group = entry(
        "sg_g1",
        pull({record({.send = "u3", .group = "g1", .name = "Cy", .type = 113, .content = "{}"}),
              record({.send = "u1", .group = "g1", .id = "n1", .type = 1501, .content = createdContent()}),
              record({.send = "u1", .group = "g1", .id = "rv1", .type = 2101,
                      .content = withDetail(R"({"clientMsgID":"m0","revokerUserID":"u1"})")})}));
    const QByteArray notices = entry(
        "sg_g1",
        pull({record({.send = "u1", .group = "g1", .id = "n2", .type = 1509,
                      .content = R"({"opUser":{"nickname":"Ann"},"invitedUserList":[{"nickname":"Dee"},{"userID":"u5"}]})"}),
              record({.send = "u6", .group = "g1", .id = "n3", .type = 1510,
                      .content = R"({"entrantUser":{"nickname":" Eve "}})"}),
              record({.send = "u1", .group = "g1", .id = "n4", .type = 1400, .content = "{}"})}));
    return messageMap(direct) + num("18", 9) /* field 3: not a map */ + messageMap(group) + noticeMap(notices);
}


} // namespace

class TestPushDecoder : public QObject {
    Q_OBJECT
private slots:
    void decodesSeveralConversations()
    {
        const QList<TextMessage> m = decodePushedText(samplePush());
        QCOMPARE(m.size(), 6);

        QCOMPARE(m[0].clientMsgID(), QStringLiteral("m1"));
        QCOMPARE(m[0].text(), QStringLiteral("hi"));
        QCOMPARE(m[0].sendID(), QStringLiteral("u1"));
        QCOMPARE(m[0].recvID(), QStringLiteral("u2"));
        QCOMPARE(m[0].serviceKind(), QStringLiteral("react"));
        QCOMPARE(m[0].quoteMsgID(), QStringLiteral("m0"));
        QCOMPARE(m[0].quoteName(), QStringLiteral("Bo"));
        const QString card = QString::fromUtf8(R"({"type":"c"})");
        QCOMPARE(m[0].card(), card);
        QCOMPARE(m[0].mentions().value(QStringLiteral("u2")), QStringLiteral("Bo"));
        QCOMPARE(m[0].senderName(), QStringLiteral("Ann"));
        QCOMPARE(m[0].sendTime(), qint64(1700000000000));
        // A pushed message carries its sequence: what was read up to is told apart from it.
        QCOMPARE(m[0].seq(), qint64(77));

        QCOMPARE(m[1].mediaKind(), QStringLiteral("image"));
        QCOMPARE(m[1].mediaURL(), QStringLiteral("http://x/p"));
        QCOMPARE(m[1].mediaName(), QStringLiteral("clip.gif"));
        QCOMPARE(m[1].mediaSize(), qint64(5));
        QCOMPARE(m[1].mediaWidth(), qint64(4));
        QCOMPARE(m[1].text(), QStringLiteral("pic"));
        QCOMPARE(m[1].mediaAlbumID(), QStringLiteral("al"));
        QCOMPARE(m[1].mediaAlbumIndex(), qint64(0)); // 2.0 is no integer
        QCOMPARE(m[1].mediaAlbumCount(), qint64(3));

        QCOMPARE(m[2].serviceKind(), QStringLiteral("typing"));
        QCOMPARE(m[2].clientMsgID(), QStringLiteral("typing-u3"));
        QCOMPARE(m[2].text(), QStringLiteral("Cy"));
        QCOMPARE(m[2].groupID(), QStringLiteral("g1"));

        QCOMPARE(m[3].serviceKind(), QStringLiteral("created"));
        QCOMPARE(m[3].text(), groupCreatedLine(QStringLiteral("Ann"), QStringLiteral("读书会"),
                                               {QStringLiteral("Bo"), QStringLiteral("u3")}));
        QCOMPARE(m[3].senderName(), QString());

        QCOMPARE(m[4].serviceKind(), QStringLiteral("invite"));
        QCOMPARE(m[4].text(), storeL("%s 邀请 %s 加入了群组", QStringLiteral("Ann"), QStringLiteral("Dee、u5")));
        QCOMPARE(m[5].text(), storeL("%s 加入了群组", QStringLiteral("Eve")));
    }

    void revocationNamesTheRevokedMessage()
    {
        // The revoked ID comes from the detail, not the notice's own ID.
        QCOMPARE(decodeRevokedClientMsgIDs(samplePush()), QStringList{QStringLiteral("m0")});
    }

    void noticesInOrder()
    {
        QCOMPARE(decodePushedNotices(samplePush()), (QList<int64_t>{1501, 1509, 1510}));
    }

    // The read and conversation notices name their conversations only in the detail: the
    // push's key carries the type of the conversation, not the ID the app uses.
    void noticeNamesItsConversations_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("conversations");
        QTest::newRow("read mark") << 2200
                                   << withDetail("{\"conversationID\":\"si_u1_u2\",\"markAsReadUserID\":\"u1\","
                                                 "\"hasReadSeq\":7,\"seqs\":[7]}")
                                   << QStringList{"si_u1_u2"};
        QTest::newRow("conversation change") << 1701
                                             << withDetail("{\"userID\":\"u1\",\"conversationIDList\":"
                                                           "[\"sg_g1\",\" \",\"si_u1_u3\",\"sg_g1\"]}")
                                             << QStringList{"sg_g1", "si_u1_u3"};
        QTest::newRow("clear") << 1703 << withDetail("{\"userID\":\"u1\",\"conversationIDs\":[\"sg_g2\"]}")
                               << QStringList{"sg_g2"};
        QTest::newRow("detail as an object") << 2200
                                             << QByteArray("{\"detail\":{\"conversationID\":\"sg_g3\"}}")
                                             << QStringList{"sg_g3"};
        QTest::newRow("no conversation named") << 1701 << withDetail("{\"userID\":\"u1\"}") << QStringList{};
        QTest::newRow("not a string") << 2200 << withDetail("{\"conversationID\":12}") << QStringList{};
        QTest::newRow("broken detail") << 2200 << withDetail("{oops") << QStringList{};
        QTest::newRow("no content") << 2200 << QByteArray() << QStringList{};
    }
    void noticeNamesItsConversations()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, conversations);
        const QByteArray push = messageMap(entry("si", pull({record({.send = "u1", .recv = "u2", .id = "m1"})}))) +
                                noticeMap(entry("n_u1_u2", pull({record({.send = "u1", .recv = "u2", .id = "n1",
                                                                         .type = uint64_t(type), .content = content}),
                                                                 record({.send = "u1", .recv = "u2", .id = "n2",
                                                                         .type = 1400, .content = content})})));
        const QList<PushedNotice> notices = decodePushedNoticeDetails(push);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0].type, int64_t(type));
        QCOMPARE(notices[0].conversationIDs, conversations);
        QCOMPARE(decodePushedNotices(push), QList<int64_t>{type});
    }

    void revocations_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("revoked");
        QTest::newRow("detail text") << QByteArray("rv") << withDetail(R"({"clientMsgID":"m7"})")
                                     << QStringList{"m7"};
        QTest::newRow("detail object") << QByteArray("rv") << QByteArray(R"({"detail":{"clientMsgID":"m8"}})")
                                       << QStringList{"m8"};
        QTest::newRow("no detail: own ID") << QByteArray("m9") << QByteArray("{}") << QStringList{"m9"};
        QTest::newRow("detail without ID") << QByteArray("m9") << withDetail("{}")
                                           << QStringList{"m9"};
        QTest::newRow("neither") << QByteArray() << QByteArray("{}") << QStringList{};
        QTest::newRow("broken detail") << QByteArray("m9") << withDetail("{oops")
                                       << QStringList{"m9"};
    }
    void revocations()
    {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, revoked);
        const QByteArray push =
            messageMap(entry("si", pull({record({.send = "u1", .recv = "u2", .id = id, .type = 2101, .content = content})})));
        QCOMPARE(decodeRevokedClientMsgIDs(push), revoked);
        QVERIFY(decodePushedText(push).isEmpty());
    }

    void typingSignals_data()
    {
        QTest::addColumn<QByteArray>("send");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("no presence") << QByteArray("u3") << QByteArray(R"({"content":"Cy"})") << "typing" << "Cy";
        QTest::newRow("presence text") << QByteArray("u3") << QByteArray(R"({"presence":"here"})") << "presence"
                                       << "here";
        QTest::newRow("presence number") << QByteArray("u3") << QByteArray(R"({"presence":5})") << "typing" << "Cy";
        QTest::newRow("not JSON") << QByteArray("u3") << QByteArray("typing") << "typing" << "Cy";
        QTest::newRow("no content") << QByteArray("u3") << QByteArray() << "typing" << "Cy";
        QTest::newRow("no sender") << QByteArray() << QByteArray(R"({"presence":"here"})") << "" << "";
    }
    void typingSignals()
    {
        QFETCH(QByteArray, send);
        QFETCH(QByteArray, content);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        const QByteArray push = messageMap(
            entry("si", pull({record({.send = send, .recv = "u2", .id = "t-1", .name = "Cy", .type = 113, .content = content})})));
        const auto m = decodePushedText(push);
        if (kind.isEmpty()) {
            QVERIFY(m.isEmpty());
            return;
        }
        QCOMPARE(m.size(), 1);
        QCOMPARE(m[0].serviceKind(), kind);
        QCOMPARE(m[0].text(), text);
        QCOMPARE(m[0].clientMsgID(), QStringLiteral("t-1"));
    }

    void payloads_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("some");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("mediaKind");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("serviceKind");
        QTest::newRow("plain text") << 101 << "just words" << true << "just words" << "" << "" << "";
        QTest::newRow("JSON with empty content") << 101 << R"({"content":""})" << false << "" << "" << "" << "";
        QTest::newRow("JSON without content") << 101 << R"({"text":"x"})" << true << R"({"text":"x"})" << "" << ""
                                              << "";
        QTest::newRow("unknown service") << 101 << R"({"content":"x","service":"dance"})" << true << "x" << "" << ""
                                         << "";
        QTest::newRow("typing is not a service") << 101 << R"({"content":"x","service":"typing"})" << true << "x"
                                                 << "" << "" << "";
        QTest::newRow("voice without url") << 103 << R"({"duration":3})" << false << "" << "" << "" << "";
        QTest::newRow("voice") << 103 << R"({"sourceUrl":"http:\/\/v","duration":3.9,"dataSize":"12"})" << true << ""
                               << "voice" << "http://v" << "";
        QTest::newRow("file without url") << 105 << R"({"name":"a.txt","size":4})" << true << "" << "file" << ""
                                          << "";
        QTest::newRow("file caption falls back to text") << 105 << R"({"url":"http:\/\/f","text":"see"})" << true
                                                         << "see" << "file" << "http://f" << "";
        QTest::newRow("video takes snapshot url") << 104 << R"({"videoUrl":"","snapshotUrl":"http:\/\/s"})" << true
                                                  << "" << "video" << "http://s" << "";
        QTest::newRow("picture from big picture") << 102 << R"({"sourcePicture":"x","bigPicture":{"url":"http:\/\/b"}})"
                                                  << true << "" << "image" << "http://b" << "";
        QTest::newRow("picture from snapshot") << 102 << R"({"snapshotPicture":{"url":"http:\/\/s"}})" << true << ""
                                               << "image" << "http://s" << "";
        QTest::newRow("media not JSON") << 102 << "garbage" << false << "" << "" << "" << "";
        QTest::newRow("notice 1400") << 1400 << "{}" << false << "" << "" << "" << "";
        QTest::newRow("1510 without entrant") << 1510 << R"({"entrantUser":{}})" << false << "" << "" << "" << "";
        QTest::newRow("1509 nobody named") << 1509 << R"({"invitedUserList":[{},{"nickname":" "}]})" << false << ""
                                           << "" << "" << "";
    }
    void payloads()
    {
        QFETCH(int, type);
        QFETCH(QString, content);
        QFETCH(bool, some);
        QFETCH(QString, text);
        QFETCH(QString, mediaKind);
        QFETCH(QString, url);
        QFETCH(QString, serviceKind);
        MessagePayload p;
        p.clientMsgID = QStringLiteral("m1");
        p.contentType = type;
        p.content = content;
        p.sendID = QStringLiteral("u1");
        p.recvID = QStringLiteral("u2");
        p.sendTime = 5;
        p.senderName = QStringLiteral("Ann");
        p.seq = 12;
        p.isRead = true;
        const auto m = messageFromPayload(p);
        QCOMPARE(m.has_value(), some);
        if (!m)
            return;
        QCOMPARE(m->text(), text);
        QCOMPARE(m->mediaKind(), mediaKind);
        QCOMPARE(m->mediaURL(), url);
        QCOMPARE(m->serviceKind(), serviceKind);
        QCOMPARE(m->seq(), qint64(12));
        QCOMPARE(m->isRead(), true);
    }

    void mediaNumbersAreWholeNumbers()
    {
        MessagePayload p;
        p.contentType = 103;
        p.content = QString::fromUtf8(R"({"sourceUrl":"http:\/\/v","duration":3.9,"dataSize":"12"})");
        const auto m = messageFromPayload(p);
        QVERIFY(m);
        QCOMPARE(m->mediaSeconds(), qint64(3));
        QCOMPARE(m->mediaSize(), qint64(12));
    }

    void notificationsAreNeverRead()
    {
        MessagePayload p;
        p.contentType = 1501;
        p.content = QString::fromUtf8(createdContent());
        p.senderName = QStringLiteral("Ann");
        p.isRead = true;
        p.seq = 3;
        const auto m = messageFromPayload(p);
        QVERIFY(m);
        QCOMPARE(m->isRead(), false);
        QCOMPARE(m->seq(), qint64(3));
        QCOMPARE(m->senderName(), QString());
    }

    void mentionMapDropsBlankEntries()
    {
        const auto value = parseJson(QByteArray(R"({"u1":"  Ann  ","":"x","u2":"","u3":null})"));
        const MentionMap map = mentionMap(*value);
        QCOMPARE(map.size(), 1);
        QCOMPARE(map.value(QStringLiteral("u1")), QStringLiteral("Ann"));
        QCOMPARE(mentionMap(json::value(json::array{1, 2})).size(), 0);
    }

    void lastPullRecordOfAnEntryCounts()
    {
        const QByteArray first = pull({record({.send = "u1", .recv = "u2", .id = "old", .content = "old"})});
        const QByteArray second =
            pull({record({.send = "u1", .recv = "u2", .id = "new", .type = 1510,
                          .content = R"({"entrantUser":{"userID":"u9"}})"})});
        const QByteArray e = ld("0a", "si") + ld("12", first) + ld("12", second);
        const QByteArray withNotice = ld("0a", "si") + ld("12", second) + ld("12", first);
        const auto m = decodePushedText(messageMap(e));
        QCOMPARE(m.size(), 1);
        QCOMPARE(m[0].clientMsgID(), QStringLiteral("new"));
        // The notice reader reads every pull record of the entry.
        QCOMPARE(decodePushedNotices(messageMap(withNotice)), (QList<int64_t>{1510}));
        QCOMPARE(decodePushedText(messageMap(withNotice))[0].clientMsgID(), QStringLiteral("old"));
    }

    void fieldOfAnotherWireTypeIsSkipped()
    {
        // Field 4 as a varint and field 12 as fixed32 are not the ID and the content.
        QByteArray rec = ld("0a", "u1") + ld("12", "u2") + num("20", 7) + ld("22", "m5") + num("58", 101) +
                         QByteArray::fromHex("65") + QByteArray(4, 'x') + ld("62", "hello");
        const auto m = decodePushedText(messageMap(entry("si", pull({rec}))));
        QCOMPARE(m.size(), 1);
        QCOMPARE(m[0].clientMsgID(), QStringLiteral("m5"));
        QCOMPARE(m[0].text(), QStringLiteral("hello"));
    }

    void cutOffPushGivesNothing()
    {
        const QByteArray push = samplePush();
        // Cut inside the last message record: nothing of the push is returned.
        const QByteArray cut = push.left(push.size() - 20);
        QVERIFY_THROWS_EXCEPTION(ProtoFormatError, decodePushedText(cut));
        QVERIFY_THROWS_EXCEPTION(ProtoFormatError, decodeRevokedClientMsgIDs(cut));
    }

    void invalidUtf8BecomesReplacement()
    {
        const QByteArray push = messageMap(entry(
            "si", pull({record({.send = "u1", .recv = "u2", .id = "m1", .content = QByteArray("a\xff\xfe" "b")})})));
        const auto m = decodePushedText(push);
        QCOMPARE(m.size(), 1);
        QCOMPARE(m[0].text(), QStringLiteral("a\uFFFD\uFFFDb"));
    }
};

ZINDLE_TEST(TestPushDecoder)
#include "tst_message_push.moc"
