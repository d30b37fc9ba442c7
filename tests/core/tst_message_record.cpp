// TextMessage: the one-line media label and copies with changes.

#include "test_main.h"

#include "core/lang.h"
#include "core/text_message.h"

#include <QTest>

using namespace mv;

namespace {
// Ids, time and an empty group are fixed here, so the rows below differ only in text, kind, name
// and length.
TextMessage media(const QString &text, const QString &kind, const QString &name, int64_t seconds)
{
    TextMessageExtra x;
    x.mediaKind = kind;
    x.mediaName = name;
    x.mediaSeconds = seconds;
    return TextMessage(QStringLiteral("m1"), QStringLiteral("u1"), QStringLiteral("u2"), text, 1000, QString(), x);
}
} // namespace

// Qt Test runs the private slots as tests and calls mediaLabel() once per row of
// mediaLabel_data(), which it finds by the _data suffix.
class TestTextMessage : public QObject {
    Q_OBJECT
private slots:
    void mediaLabel_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("label");
        // Text that is not blank wins over the kind: the outer blanks go and the inner line feed
        // becomes one space.
        QTest::newRow("caption with line feeds") << "  a\nb\n" << "image" << "" << qint64(0) << "a b";
        // With no kind there is no label to fall back on, so even blank text comes back untrimmed.
        QTest::newRow("blank text, no media") << " \n " << "" << "" << qint64(0) << " \n ";
        QTest::newRow("GIF in capitals") << "" << "image" << "X.GIF" << qint64(0) << L("[GIF动图]");
        QTest::newRow("picture without name") << "" << "image" << "" << qint64(0) << L("[图片]");
        QTest::newRow("video") << "" << "video" << "mp4" << qint64(3) << L("[视频]");
        // An empty length leaves the space of the format at the end, so the expected label is
        // trimmed; 0 seconds must not show as a length.
        QTest::newRow("voice 0 s") << "" << "voice" << "" << qint64(0) << L("[语音] %s", QString()).trimmed();
        QTest::newRow("voice 12 s") << "" << "voice" << "" << qint64(12)
                                    << L("[语音] %s", QStringLiteral("12\u2033"));
        QTest::newRow("file with name") << "" << "file" << "a.pdf" << qint64(0) << L("[文件] %s", QStringLiteral("a.pdf"));
        QTest::newRow("file without name") << "" << "file" << "" << qint64(0) << L("[文件]");
        // The text is blank here too, but a kind without a label of its own returns it as it is.
        QTest::newRow("unknown kind keeps raw text") << " " << "sticker" << "" << qint64(0) << " ";
    }
    void mediaLabel()
    {
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(qint64, seconds);
        QFETCH(QString, label);
        QCOMPARE(media(text, kind, name, seconds).mediaLabel(), label);
    }

    // The table builds its expected label with the same format and a trim; this checks the result
    // directly. The second check is needed because an empty label would also pass the first.
    void voiceWithoutLengthHasNoTrailingSpace()
    {
        const QString label = media(QString(), QStringLiteral("voice"), QString(), 0).mediaLabel();
        QVERIFY(!label.endsWith(u' '));
        QVERIFY(!label.isEmpty());
    }

    void copyKeepsWhatItCannotChange()
    {
        TextMessageExtra x;
        x.quote.name = QStringLiteral("Ann");
        x.quote.msgID = QStringLiteral("q1");
        x.seq = 42;
        x.isRead = true;
        x.localStatus = QStringLiteral("pending");
        x.localBytes = QByteArray("png");
        x.mentions = MentionMap{{QStringLiteral("u9"), QStringLiteral("Bo")}};
        x.card = QStringLiteral("{\"type\":\"groupNotice\"}");
        const TextMessage m(QStringLiteral("m1"), QStringLiteral("u1"), QString(), QStringLiteral("hi"), 5,
                            QStringLiteral("g1"), x);

        // Only the named field changes; those left out of the initializer must be taken from m,
        // not reset to their defaults.
        const TextMessage failed = m.copyWith({.localStatus = QStringLiteral("failed")});
        QCOMPARE(failed.localStatus(), QStringLiteral("failed"));
        QCOMPARE(failed.localBytes(), std::optional<QByteArray>(QByteArray("png")));
        QCOMPARE(failed.mentions(), m.mentions());
        QCOMPARE(failed.card(), m.card());
        QCOMPARE(failed.seq(), qint64(42));
        QCOMPARE(failed.text(), m.text());
        QCOMPARE(m.localStatus(), QStringLiteral("pending")); // the original is unchanged

        const TextMessage same = m.copyWith();
        QCOMPARE(same.clientMsgID(), m.clientMsgID());
        QCOMPARE(same.groupID(), m.groupID());
        QCOMPARE(same.quoteName(), m.quoteName());
        QCOMPARE(same.isRead(), true);
        QCOMPARE(same.localBytes(), m.localBytes());

        // Designated initializers must follow the order in which the fields are declared, so keep
        // this order when adding one.
        const TextMessage sent = m.copyWith({.text = QStringLiteral("edited"), .sendTime = 9, .mediaAlbumCount = 3});
        QCOMPARE(sent.text(), QStringLiteral("edited"));
        QCOMPARE(sent.sendTime(), qint64(9));
        QCOMPARE(sent.mediaAlbumCount(), qint64(3));
        QCOMPARE(sent.quoteMsgID(), QStringLiteral("q1"));
    }

    void mentionMapKeepsFirstInsertionOrder()
    {
        // Inserting "b" again replaces its value but leaves it in first place. A map sorted by
        // key, or one that moved the key to the end, would give a, b instead of b, a.
        MentionMap map;
        map.insert(QStringLiteral("b"), QStringLiteral("B"));
        map.insert(QStringLiteral("a"), QStringLiteral("A"));
        map.insert(QStringLiteral("b"), QStringLiteral("B2"));
        QCOMPARE(map.keys(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
        QCOMPARE(map.value(QStringLiteral("b")), QStringLiteral("B2"));
    }
};

ZINDLE_TEST(TestTextMessage)
#include "tst_message_record.moc"
