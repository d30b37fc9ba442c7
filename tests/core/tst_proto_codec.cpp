// The protobuf wire codec: varints, length-delimited fields, skipping, and the errors
// of malformed input.

#include "test_main.h"

#include "core/lang.h"
#include "core/proto_codec.h"

#include <QTest>

using namespace mv;

namespace {
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// Reads a whole record the way the record readers do and gives the field numbers met.
QList<uint64_t> walk(const QByteArray &bytes)
{
    // The field number is noted before its value is skipped, so a field whose value is cut short
    // still appears in the list. skip() has to move past exactly one value, or the next readKey()
    // would start in the middle of data.
    QList<uint64_t> fields;
    ProtoReader r(bytes);
    while (r.atData()) {
        const auto key = r.readKey();
        fields << key.field;
        r.skip(key.wireType);
    }
    return fields;
}
} // namespace

class TestProtoCodec : public QObject {
    Q_OBJECT
private slots:
    void writesVarints_data()
    {
        QTest::addColumn<quint64>("value");
        QTest::addColumn<QByteArray>("bytes");
        // Each byte holds seven bits, lowest first, with the top bit set while more follow: 300 is
        // 2 * 128 + 44, so 44 with the top bit gives ac, then 02. The largest value needs ten
        // bytes, nine for 63 bits and a last one for the remaining bit.
        QTest::newRow("1") << quint64(1) << hex("01");
        QTest::newRow("127") << quint64(127) << hex("7f");
        QTest::newRow("128") << quint64(128) << hex("8001");
        QTest::newRow("300") << quint64(300) << hex("ac02");
        QTest::newRow("epoch ms") << quint64(1700000000000) << hex("80d095ffbc31");
        QTest::newRow("max") << quint64(UINT64_MAX) << hex("ffffffffffffffffff01");
    }
    void writesVarints()
    {
        QFETCH(quint64, value);
        QFETCH(QByteArray, bytes);
        ProtoWriter w;
        w.varint(value);
        QCOMPARE(w.toBytes().toHex(), bytes.toHex());
        // Reads the expected bytes rather than the writer's output, so an error made the same way
        // on both sides cannot cancel out.
        ProtoReader r(bytes);
        QCOMPARE(quint64(r.readVarint()), value);
        QVERIFY(!r.atData());
    }

    void writesFieldKeys_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QByteArray>("key");
        // A key is the field number times 8 plus the wire type, 2 for strings: 12 gives 98, or 62
        // in hex. From field 16 on the key no longer fits in seven bits, so 19 gives 154, written
        // as 9a 01.
        QTest::newRow("12") << 12 << hex("62");
        QTest::newRow("19") << 19 << hex("9a01");
        QTest::newRow("21") << 21 << hex("aa01");
    }
    void writesFieldKeys()
    {
        QFETCH(int, field);
        QFETCH(QByteArray, key);
        ProtoWriter w;
        w.writeString(field, QStringLiteral("x"));
        QCOMPARE(w.toBytes().toHex(), (key + hex("0178")).toHex());
    }

    // A zero number, an empty string and empty bytes write nothing, not even a key, while false is
    // written as 10 00. The last comparison holds both bools because toBytes() does not clear the
    // writer.
    void leavesOutEmptyValuesButNotFalse()
    {
        ProtoWriter w;
        w.writeInt(3, 0);
        w.writeString(4, QString());
        w.writeBytes(5, QByteArray());
        QVERIFY(w.toBytes().isEmpty());
        w.writeBool(2, false);
        QCOMPARE(w.toBytes().toHex(), QByteArray("1000"));
        w.writeBool(5, true);
        QCOMPARE(w.toBytes().toHex(), QByteArray("10002801"));
    }

    void writesTextAsUtf8()
    {
        ProtoWriter w;
        w.writeString(1, QStringLiteral("你好"));
        // The length 06 counts UTF-8 bytes, not characters: two characters of three bytes each.
        QCOMPARE(w.toBytes().toHex(), QByteArray("0a06e4bda0e5a5bd"));
        const QByteArray bytes = w.toBytes();
        ProtoReader r(bytes);
        QCOMPARE(r.readKey().field, uint64_t(1));
        QCOMPARE(r.readString(), QStringLiteral("你好"));
    }

    void readFailures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // Ten bytes with the top bit set: an eleventh byte is one too many; without
        // it the data ends inside the varint.
        QTest::newRow("11-byte varint") << hex("ffffffffffffffffffff01") << L("varint 过长");
        QTest::newRow("10 bytes then end") << hex("ffffffffffffffffffff") << L("varint 被截断");
        QTest::newRow("cut varint") << hex("ac") << L("varint 被截断");
        QTest::newRow("empty") << QByteArray() << L("varint 被截断");
        // The length says 3, but cutting to four bytes leaves only two after it.
        QTest::newRow("length one past the end") << hex("0a03616263") .left(4) << L("字段被截断");
        // The length is the largest 64-bit value, which is -1 when taken as signed; it must be
        // refused rather than pass a signed comparison with the bytes left.
        QTest::newRow("length below zero") << hex("0affffffffffffffffff01") << L("字段被截断");
        QTest::newRow("wire type 3") << hex("0b") << L("不支持的 protobuf 类型 %s", 3);
        QTest::newRow("wire type 4") << hex("0c") << L("不支持的 protobuf 类型 %s", 4);
        QTest::newRow("wire type 7") << hex("0f") << L("不支持的 protobuf 类型 %s", 7);
    }
    void readFailures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        ProtoReader r(bytes);
        try {
            // The varint rows hold bare varints without a key, so they go straight to
            // readVarint(); the others fail only once the key is read and its value skipped.
            if (bytes.isEmpty() || message == L("varint 过长") || message == L("varint 被截断")) {
                r.readVarint();
            } else {
                const auto key = r.readKey();
                r.skip(key.wireType);
            }
            // Reached only if nothing was thrown, so input accepted by mistake fails the row.
            QFAIL("no error");
        } catch (const ProtoFormatError &e) {
            QCOMPARE(e.message(), message);
        }
    }

    // The boundary next to "length one past the end": a length of 3 with exactly three bytes left
    // is valid and uses up the data.
    void readsLengthThatFillsTheRest()
    {
        const QByteArray bytes = hex("0a03616263");
        ProtoReader r(bytes);
        r.readKey();
        QCOMPARE(r.readLengthDelimited(), QByteArray("abc"));
        QVERIFY(!r.atData());
    }

    void skipsEveryKnownWireType()
    {
        // 1: varint, 2: fixed64, 3: bytes, 4: fixed32, then field 5 again.
        const QByteArray record = hex("08ac02") + hex("11") + QByteArray(8, '\x01') + hex("1a026869") + hex("25") +
                                  QByteArray(4, '\x02') + hex("2801");
        // A skip of the wrong size would turn value bytes into keys and change this list; field 5
        // at the end checks the skip over the fixed32.
        QCOMPARE(walk(record), (QList<uint64_t>{1, 2, 3, 4, 5}));
    }

    void fixed64AtTheEndEndsTheWalk()
    {
        // Fewer than 8 bytes left after the key of a fixed64: the walk simply ends.
        QCOMPARE(walk(hex("0801") + hex("09") + hex("0102")), (QList<uint64_t>{1, 1}));
        // The same for a fixed32: key 15 is field 2, with one byte left where four are due. Unlike
        // a length-delimited field cut short, this raises no error.
        QCOMPARE(walk(hex("0801") + hex("15") + hex("01")), (QList<uint64_t>{1, 2}));
    }

    void nestedReaderStaysInsideItsField()
    {
        // A nested record whose inner length runs past the nested bytes (but not past
        // the outer data) is still cut off.
        const QByteArray record = hex("0a02") + hex("0a05") + hex("6162636465");
        // The outer length gives the nested reader just two bytes, 0a 05. The five bytes that
        // inner length asks for do exist behind them, so the error comes only if the nested reader
        // checks against its own end.
        ProtoReader outer(record);
        outer.readKey();
        ProtoReader inner = outer.readNested();
        inner.readKey();
        QVERIFY_THROWS_EXCEPTION(ProtoFormatError, inner.readLengthDelimited());
    }
};

ZINDLE_TEST(TestProtoCodec)
#include "tst_proto_codec.moc"
