// The service's own protobuf reader and its UTF-8 check, against hand-made bytes.

#include "test_main.h"

#include "msg_record.h"
#include "wire.h"

#include <QTest>

using namespace devserver;

// Feeds hand-made bytes to the wire reader and checks which byte strings pass as UTF-8, that
// broken records throw WireError, and that a good record lands in the right MsgRecord fields. Each
// slot ending in _data fills a table, and Qt Test runs the slot it is named after once per row.
// The field test has no table and also sends its record through encode and decode again.
class TestDevServerWire : public QObject {
    Q_OBJECT
private slots:
    void utf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ascii") << QByteArray("hello") << true;
        QTest::newRow("chinese") << QByteArray("\xe4\xbd\xa0\xe5\xa5\xbd") << true;
        QTest::newRow("emoji") << QByteArray("\xf0\x9f\x91\x8b") << true;
        QTest::newRow("bad continuation") << QByteArray("\xc3\x28") << false;
        QTest::newRow("cut off") << QByteArray("\xe4\xbd") << false;
        // Both overlong rows spell '/' (0x2F) in more bytes than it needs, so checking the
        // continuation bits alone would let them through.
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
        QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << false;
        // The three bytes work out to U+D800; the four in the next row give 0x110000, one past the
        // last code point.
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
        QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
        QTest::newRow("lone continuation") << QByteArray("\x80") << false;
    }
    void utf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QCOMPARE(wire::isValidUtf8(bytes), valid);
    }

    void malformedRecords_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The literal is split because the hex escape would otherwise swallow the letters a and b.
        // Five bytes are claimed and two follow.
        QTest::newRow("length past the end") << QByteArray("\x0a\x05" "ab", 4);
        QTest::newRow("varint cut off") << QByteArray("\x48\xff", 2);
        // Ten bytes with the continuation bit set make an eleven-byte varint, while 64 bits need
        // at most ten.
        QTest::newRow("varint too long") << QByteArray("\x48\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 12);
        // The low three bits of a tag are its wire type: 0x0b is field 1 with type 3.
        QTest::newRow("group wire type") << QByteArray("\x0b", 1);
        QTest::newRow("field number 0") << QByteArray("\x02\x00", 2);
        QTest::newRow("invalid utf-8 in sendID") << QByteArray("\x0a\x02\xc3\x28", 4);
        QTest::newRow("fixed64 cut off") << QByteArray("\x09\x01\x02", 3);
    }
    void malformedRecords()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY_THROWS_EXCEPTION(wire::WireError, MsgRecord::decode(bytes));
    }

    // The explicit length keeps the final zero byte, which is the value of history; without it the
    // map entry would claim 11 bytes and hold 10. A tag is field * 8 + wire type, so f5 01 reads
    // as 245, field 30 with type 5, and ac 02 is 44 + 2 * 128 = 300.
    void fieldsByNumber()
    {
        // sendID "a" (1), clientMsgID "c" (4), contentType 101 (11), content "{}" (12),
        // an unknown fixed32 field 30, seq 300 (14), option history=false (19).
        const QByteArray bytes("\x0a\x01" "a" "\x22\x01" "c" "\x58\x65" "\x62\x02{}" "\xf5\x01\x01\x02\x03\x04"
                               "\x70\xac\x02" "\x9a\x01\x0b\x0a\x07history\x10\x00",
                               2 + 1 + 2 + 1 + 2 + 4 + 6 + 3 + 3 + 11);
        const MsgRecord m = MsgRecord::decode(bytes);
        QCOMPARE(m.sendID, QStringLiteral("a"));
        QCOMPARE(m.clientMsgID, QStringLiteral("c"));
        QCOMPARE(m.contentType, 101);
        QCOMPARE(m.content, QByteArray("{}"));
        QCOMPARE(m.seq, 300);
        QVERIFY(!m.option(QStringLiteral("history")));
        QVERIFY(m.option(QStringLiteral("offlinePush"))); // not named: true
        // Written back, the known fields come out in the same form.
        const MsgRecord again = MsgRecord::decode(m.encode());
        QCOMPARE(again.seq, 300);
        QCOMPARE(again.options.size(), size_t(1));
    }
};

ZINDLE_TEST(TestDevServerWire)
#include "tst_devserver_wire.moc"
