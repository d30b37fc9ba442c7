// The outgoing message record: golden encodings built by hand from the record's field
// list, and the content and push-info rules.

#include "test_main.h"
#include "wire_builders.h"

#include "core/json.h"
#include "core/lang.h"
#include "core/outgoing_message.h"
#include "core/proto_codec.h"

#include <QTest>

using namespace mv;

namespace {

const int64_t kTime = 1700000000000;
const QByteArray kTimeVarint = QByteArray::fromHex("80d095ffbc31");

using zt::ld;
using zt::varintOf;
// Text bytes; a JSON text in its compact form (so "\/" written in a literal reads "/").
QByteArray u8(const char *text)
{
    const QByteArray bytes(text);
    const auto parsed = parseJson(bytes);
    return parsed && (parsed->is_object() || parsed->is_array()) ? toJsonBytes(*parsed) : bytes;
}

// One field of a record as read back.
struct Field {
    uint64_t number;
    int wireType;
    QByteArray bytes;
    uint64_t value = 0;
};
QList<Field> fieldsOf(const QByteArray &record)
{
    QList<Field> out;
    ProtoReader r(record);
    while (r.atData()) {
        const auto k = r.readKey();
        if (k.wireType == 2)
            out.append({k.field, 2, r.readLengthDelimited()});
        else if (k.wireType == 0)
            out.append({k.field, 0, {}, r.readVarint()});
        else
            r.skip(k.wireType);
    }
    return out;
}
QList<Field> fieldsNumbered(const QByteArray &record, uint64_t number)
{
    QList<Field> out;
    for (const auto &f : fieldsOf(record)) {
        if (f.number == number)
            out.append(f);
    }
    return out;
}
json::object contentOf(const QByteArray &record)
{
    const auto f = fieldsNumbered(record, 12);
    return f.isEmpty() ? json::object() : parseJsonObject(f.first().bytes).value_or(json::object());
}
QList<uint64_t> numbersOf(const QByteArray &record)
{
    QList<uint64_t> out;
    for (const auto &f : fieldsOf(record))
        out << f.number;
    return out;
}
// The offline push info: title, description and the extra object.
struct PushInfo {
    QString title;
    QString description;
    json::object extra;
    bool present = false;
};
PushInfo pushInfoOf(const QByteArray &record)
{
    PushInfo info;
    const auto f = fieldsNumbered(record, 20);
    if (f.isEmpty())
        return info;
    info.present = true;
    for (const auto &g : fieldsOf(f.first().bytes)) {
        if (g.number == 1)
            info.title = QString::fromUtf8(g.bytes);
        if (g.number == 2)
            info.description = QString::fromUtf8(g.bytes);
        if (g.number == 3)
            info.extra = parseJsonObject(g.bytes).value_or(json::object());
    }
    return info;
}

OutgoingText directText(const QString &text)
{
    OutgoingText m;
    m.clientMsgID = QStringLiteral("m1");
    m.senderName = QStringLiteral("Ann");
    m.recvID = QStringLiteral("u2");
    m.sendID = QStringLiteral("u1");
    m.sendTime = kTime;
    m.sessionType = 1;
    m.text = text;
    return m;
}

} // namespace

class TestOutgoingMessage : public QObject {
    Q_OBJECT
private slots:
    void goldenDirectText()
    {
        const QByteArray content = u8(R"({"content":"hi"})");
        const QByteArray extra = u8(R"({"thread":"u:u1","conversationID":"si_u1_u2"})");
        const QByteArray push = ld("0a", "Ann") + ld("12", "hi") + ld("1a", extra) + ld("22", "default") +
                                QByteArray::fromHex("2801");
        const QByteArray expected = ld("0a", "u1") + ld("12", "u2") + ld("22", "m1") + QByteArray::fromHex("3005") +
                                    ld("3a", "Ann") + QByteArray::fromHex("4801") + QByteArray::fromHex("5064") +
                                    QByteArray::fromHex("5865") + ld("62", content) + QByteArray::fromHex("78") +
                                    kTimeVarint + QByteArray::fromHex("8001") + kTimeVarint + ld("a201", push);
        QCOMPARE(encodeTextMessage(directText(QStringLiteral("hi"))).toHex(), expected.toHex());
    }

    void goldenGroupTextWithMentionsAndService()
    {
        OutgoingText m = directText(QStringLiteral("@Bo 置顶"));
        m.recvID.clear();
        m.groupID = QStringLiteral("g1");
        m.sessionType = 3;
        m.faceURL = QStringLiteral("http://f/a.png");
        m.quote.text = QStringLiteral("q");
        m.serviceKind = QStringLiteral("pin");
        m.mentions.insert(QStringLiteral("u2"), QStringLiteral("Bo"));
        m.mentions.insert(QString(), QStringLiteral("x"));
        m.mentions.insert(QStringLiteral("AtAllTag"), QStringLiteral("所有人"));

        const QByteArray content =
            u8(R"({"content":"@Bo 置顶","quoteText":"q","mentions":{"u2":"Bo","":"x","AtAllTag":"所有人"},"service":"pin"})");
        const QByteArray extra = u8(R"({"thread":"g:g1","conversationID":"sg_g1","faceURL":"http:\/\/f/a.png",)"
                                    R"("largeIcon":"http:\/\/f/a.png","image":"http:\/\/f/a.png"})");
        const QByteArray push = ld("0a", "Ann") + ld("12", u8("@Bo 置顶")) + ld("1a", extra) + ld("22", "default") +
                                QByteArray::fromHex("2801");
        const QByteArray expected = ld("0a", "u1") + ld("1a", "g1") + ld("22", "m1") + QByteArray::fromHex("3005") +
                                    ld("3a", "Ann") + QByteArray::fromHex("4803") + QByteArray::fromHex("5064") +
                                    QByteArray::fromHex("5865") + ld("62", content) + QByteArray::fromHex("78") +
                                    kTimeVarint + QByteArray::fromHex("8001") + kTimeVarint + ld("a201", push) +
                                    ld("aa01", "u2") + ld("aa01", "AtAllTag");
        QCOMPARE(encodeTextMessage(m).toHex(), expected.toHex());
    }

    void goldenAlbumPicture()
    {
        OutgoingMedia m;
        m.albumCount = 2;
        m.albumID = QStringLiteral("al");
        m.albumIndex = 1;
        m.caption = QStringLiteral(" hi ");
        m.clientMsgID = QStringLiteral("m2");
        m.height = 3;
        m.mediaKind = QStringLiteral("image");
        m.mediaName = QStringLiteral("a.b.JPG");
        m.senderName = QStringLiteral("Ann");
        m.recvID = QStringLiteral("u2");
        m.sendID = QStringLiteral("u1");
        m.sendTime = kTime;
        m.sessionType = 1;
        m.size = 10;
        m.url = QStringLiteral("http://x/a");
        m.width = 4;

        const QByteArray picture = u8(R"({"uuid":"m2","type":"JPG","size":10,"width":4,"height":3,"url":"http:\/\/x/a"})");
        const QByteArray content = u8(R"({"sourcePath":"","sourcePicture":)") + picture + u8(R"(,"bigPicture":)") +
                                   picture + u8(R"(,"snapshotPicture":)") + picture +
                                   u8(R"(,"caption":"hi","albumId":"al","albumIndex":1,"albumCount":2})");
        const QByteArray extra = u8(R"({"thread":"u:u1","conversationID":"si_u1_u2"})");
        const QByteArray push = ld("0a", "Ann") + ld("12", "hi") + ld("1a", extra) + ld("22", "default") +
                                QByteArray::fromHex("2801");
        const QByteArray expected = ld("0a", "u1") + ld("12", "u2") + ld("22", "m2") + QByteArray::fromHex("3005") +
                                    ld("3a", "Ann") + QByteArray::fromHex("4801") + QByteArray::fromHex("5064") +
                                    QByteArray::fromHex("5866") + ld("62", content) + QByteArray::fromHex("78") +
                                    kTimeVarint + QByteArray::fromHex("8001") + kTimeVarint + ld("a201", push);
        QCOMPARE(encodeMediaMessage(m).toHex(), expected.toHex());
    }

    void goldenTypingSignal()
    {
        OutgoingText m = directText(QStringLiteral("Ann"));
        m.clientMsgID = QStringLiteral("t1");
        m.contentType = 113;
        m.onlineOnly = true;
        m.mentions.insert(QStringLiteral("u2"), QStringLiteral("Bo")); // signals never carry field 21
        QByteArray options;
        for (const char *name : {"history", "persistent", "unreadCount", "offlinePush", "conversationUpdate",
                                 "senderSync", "senderConversationUpdate"})
            options += ld("9a01", ld("0a", name) + QByteArray::fromHex("1000"));
        const QByteArray content = u8(R"({"content":"Ann","mentions":{"u2":"Bo"}})");
        const QByteArray expected = ld("0a", "u1") + ld("12", "u2") + ld("22", "t1") + QByteArray::fromHex("3005") +
                                    ld("3a", "Ann") + QByteArray::fromHex("4801") + QByteArray::fromHex("5064") +
                                    QByteArray::fromHex("5871") + ld("62", content) + QByteArray::fromHex("78") +
                                    kTimeVarint + QByteArray::fromHex("8001") + kTimeVarint + options;
        const QByteArray record = encodeTextMessage(m);
        QCOMPARE(record.toHex(), expected.toHex());
        // The first option entry, byte for byte.
        QVERIFY(record.contains(QByteArray::fromHex("9a010b0a07") + "history" + QByteArray::fromHex("1000")));
    }

    void presenceSignalCarriesItsValue()
    {
        OutgoingText m = directText(QStringLiteral("Ann"));
        m.contentType = 113;
        m.onlineOnly = true;
        m.presence = QStringLiteral("here");
        QCOMPARE(jsonText(contentOf(encodeTextMessage(m)), "presence"), QStringLiteral("here"));
        QVERIFY(!pushInfoOf(encodeTextMessage(m)).present);
    }

    void pushDescription_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("description");
        const QString hundred = QString(100, u'字');
        QTest::newRow("100 characters") << hundred << QString(80, u'字') + QChar(u'\u2026');
        QTest::newRow("exactly 80") << QString(80, u'a') << QString(80, u'a');
        QTest::newRow("only spaces") << "   " << L("发来一条消息");
        QTest::newRow("line feeds") << " a\nb \n" << "a b";
        // An emoji straddling the cut is left out whole rather than split in half.
        QTest::newRow("surrogate pair at the cut")
            << QString(79, u'a') + QStringLiteral("😀") + QStringLiteral("bbb") << QString(79, u'a') + QChar(u'\u2026');
    }
    void pushDescription()
    {
        QFETCH(QString, text);
        QFETCH(QString, description);
        const PushInfo info = pushInfoOf(encodeTextMessage(directText(text)));
        QVERIFY(info.present);
        QCOMPARE(info.description, description);
        QVERIFY(!info.description.toUtf8().contains("\xef\xbf\xbd"));
    }

    void conversationIdSortsTheTwoUsers()
    {
        OutgoingText a = directText(QStringLiteral("x"));
        a.sendID = QStringLiteral("zed");
        a.recvID = QStringLiteral("amy");
        const PushInfo info = pushInfoOf(encodeTextMessage(a));
        QCOMPARE(jsonText(info.extra, "conversationID"), QStringLiteral("si_amy_zed"));
        QCOMPARE(jsonText(info.extra, "thread"), QStringLiteral("u:zed"));
        QCOMPARE(info.extra.size(), size_t(2)); // no face: only thread and conversationID
    }

    void emptySenderNameGivesProductTitle()
    {
        OutgoingText m = directText(QStringLiteral("x"));
        m.senderName = QStringLiteral("  ");
        QCOMPARE(pushInfoOf(encodeTextMessage(m)).title, QStringLiteral("Zindle"));
    }

    void serviceKindAndCard_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("writtenService");
        QTest::addColumn<bool>("cardWritten");
        QTest::newRow("typing is no service") << "typing" << "" << "" << false;
        QTest::newRow("unknown kind") << "dance" << "" << "" << false;
        QTest::newRow("react") << "react" << "" << "react" << false;
        QTest::newRow("card object") << "" << R"({"type":"channel","id":"c1"})" << "" << true;
        QTest::newRow("card array") << "" << "[1,2]" << "" << false;
        QTest::newRow("card not JSON") << "" << "{oops" << "" << false;
    }
    void serviceKindAndCard()
    {
        QFETCH(QString, service);
        QFETCH(QString, card);
        QFETCH(QString, writtenService);
        QFETCH(bool, cardWritten);
        OutgoingText m = directText(QStringLiteral("body"));
        m.serviceKind = service;
        m.card = card;
        const json::object content = contentOf(encodeTextMessage(m));
        QCOMPARE(jsonText(content, "service"), writtenService);
        QCOMPARE(content.contains("card"), cardWritten);
        if (cardWritten)
            QVERIFY(jsonAt(content, "card").is_object());
    }

    void knownServiceGetsPushInfoAndMentions()
    {
        OutgoingText m = directText(QString::fromUtf8(R"({"target":"m0","emoji":"👍"})"));
        m.serviceKind = QStringLiteral("react");
        m.mentions.insert(QStringLiteral("u2"), QStringLiteral("Bo"));
        const QByteArray record = encodeTextMessage(m);
        QCOMPARE(pushInfoOf(record).description, m.text);
        QCOMPARE(fieldsNumbered(record, 21).size(), 1);
        QVERIFY(fieldsNumbered(record, 19).isEmpty());
    }

    void callMessages_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("push");
        QTest::newRow("voice invite") << R"({"action":"invite","kind":"voice"})" << L("邀请你语音通话");
        QTest::newRow("video invite") << R"({"action":"invite","kind":"video"})" << L("邀请你视频通话");
        QTest::newRow("hang up") << R"({"action":"hangup","kind":"video"})" << "";
        QTest::newRow("not JSON") << "ring ring" << "";
    }
    void callMessages()
    {
        QFETCH(QString, text);
        QFETCH(QString, push);
        OutgoingText m = directText(text);
        m.serviceKind = QStringLiteral("call");
        m.mentions.insert(QStringLiteral("u2"), QStringLiteral("Bo"));
        const QByteArray record = encodeTextMessage(m);
        QVERIFY(fieldsNumbered(record, 21).isEmpty());
        if (push.isEmpty()) {
            QVERIFY(!pushInfoOf(record).present);
            const auto options = fieldsNumbered(record, 19);
            QCOMPARE(options.size(), 1);
            QCOMPARE(options.first().bytes, ld("0a", "offlinePush") + QByteArray::fromHex("1000"));
        } else {
            QCOMPARE(pushInfoOf(record).description, push);
            QVERIFY(fieldsNumbered(record, 19).isEmpty());
        }
    }

    void mediaContent_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("contentType");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("push");
        QTest::newRow("video without dot")
            << "video" << "clip" << "" << 104
            << R"({"videoPath":"","videoUUID":"m3","videoUrl":"http:\/\/x/v","videoType":"mp4","videoSize":9,"duration":5,)"
               R"("snapshotPath":"","snapshotUUID":"","snapshotSize":0,"snapshotUrl":"","snapshotWidth":4,"snapshotHeight":3})"
            << L("视频");
        QTest::newRow("voice ignores caption")
            << "voice" << "" << "said" << 103
            << R"({"uuid":"m3","soundPath":"","sourceUrl":"http:\/\/x/v","dataSize":9,"duration":5})" << "said";
        QTest::newRow("file with caption")
            << "file" << "r.tar.gz" << " see " << 105
            << R"({"filePath":"","uuid":"m3","sourceUrl":"http:\/\/x/v","fileName":"r.tar.gz","fileSize":9,"caption":"see","text":"see"})"
            << "see";
        QTest::newRow("unknown kind is a file")
            << "doc" << "a" << "" << 105
            << R"({"filePath":"","uuid":"m3","sourceUrl":"http:\/\/x/v","fileName":"a","fileSize":9})" << L("文件");
        QTest::newRow("picture without dot")
            << "image" << "photo" << "" << 102
            << R"({"sourcePath":"","sourcePicture":{"uuid":"m3","type":"image","size":9,"width":4,"height":3,"url":"http:\/\/x/v"},)"
               R"("bigPicture":{"uuid":"m3","type":"image","size":9,"width":4,"height":3,"url":"http:\/\/x/v"},)"
               R"("snapshotPicture":{"uuid":"m3","type":"image","size":9,"width":4,"height":3,"url":"http:\/\/x/v"}})"
            << L("图片");
    }
    void mediaContent()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(int, contentType);
        QFETCH(QString, content);
        QFETCH(QString, push);
        OutgoingMedia m;
        m.clientMsgID = QStringLiteral("m3");
        m.mediaKind = kind;
        m.mediaName = name;
        m.caption = caption;
        m.url = QStringLiteral("http://x/v");
        m.size = 9;
        m.seconds = 5;
        m.width = 4;
        m.height = 3;
        m.sendID = QStringLiteral("u1");
        m.groupID = QStringLiteral("g1");
        m.sessionType = 3;
        m.sendTime = kTime;
        const QByteArray record = encodeMediaMessage(m);
        const auto type = fieldsNumbered(record, 11);
        QCOMPARE(type.size(), 1);
        QCOMPARE(int(type.first().value), contentType);
        QCOMPARE(QString::fromUtf8(fieldsNumbered(record, 12).first().bytes), QString::fromUtf8(u8(content.toUtf8().constData())));
        QCOMPARE(pushInfoOf(record).description, push);
        QCOMPARE(numbersOf(record), (QList<uint64_t>{1, 3, 4, 6, 9, 10, 11, 12, 15, 16, 20}));
    }
};

ZINDLE_TEST(TestOutgoingMessage)
#include "tst_message_outgoing.moc"
