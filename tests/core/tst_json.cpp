// JSON for wire and stored data: key order, integers apart from doubles, the text
// form of every value and the lenient readers that never throw.

#include "test_main.h"

#include "core/json.h"

#include <QTest>

#include <limits>

using namespace mv;

namespace {
// Aborts the whole test program on bad input, so a typo in a row's JSON cannot pass for a result
// of the reader under test.
json::value parsed(const char *text)
{
    auto v = parseJson(QByteArray(text));
    if (!v)
        qFatal("test JSON does not parse: %s", text);
    return *v;
}
} // namespace

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once for each
// row. The type given to QFETCH must match the type of the column.
class TestJson : public QObject {
    Q_OBJECT
private slots:
    // The rows are written in compact form without blanks, because the output is compared with the
    // input byte for byte.
    void keyOrderAndNumberKindsSurviveParseAndWrite_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("keys not sorted") << QByteArray(R"({"z":1,"a":2,"m":{"y":true,"b":null}})");
        // 2 and 2.0 must come back as different text, and 9007199254740993 is 2^53 + 1, the first
        // whole number a double cannot hold.
        QTest::newRow("integer and whole double") << QByteArray(R"({"n":2,"d":2.0,"big":9007199254740993})");
        QTest::newRow("array of objects") << QByteArray(R"([{"b":1,"a":[3,2,1]},{"c":"文字"}])");
        // This is 2^64 - 1, which fits only an unsigned 64-bit integer; falling back to a double
        // would change its digits.
        QTest::newRow("uint64 beyond int64") << QByteArray(R"({"u":18446744073709551615})");
        QTest::newRow("doubles in their text form") << QByteArray(R"([0.1,-2.5,1e+21,1.5e-7,100.0])");
        QTest::newRow("escapes") << QByteArray("[\"q\\\"b\\\\s\\n\\t\\u0001/é😀\"]");
    }
    void keyOrderAndNumberKindsSurviveParseAndWrite()
    {
        QFETCH(QByteArray, text);
        const auto v = parseJson(text);
        QVERIFY(v);
        QCOMPARE(toJsonBytes(*v), text);
    }

    void integersStayApartFromDoubles()
    {
        const json::value v = parsed(R"({"n":2,"d":2.0,"big":9007199254740993})");
        QVERIFY(v.at("n").is_int64());
        // The decimal point alone makes this a double, although its value is whole.
        QVERIFY(v.at("d").is_double());
        // Beyond 2^53 a double would lose the last digit.
        QCOMPARE(v.at("big").as_int64(), int64_t(9007199254740993));
    }

    void parseRejectsWhatIsNotJson_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << QByteArray(R"({"a":1)");
        QTest::newRow("trailing comma") << QByteArray(R"([1,2,])");
        QTest::newRow("comment") << QByteArray("[1] // x");
        // The first document is valid by itself, so the parser has to look at what follows it and
        // not stop at the first closing brace.
        QTest::newRow("two documents") << QByteArray("{} {}");
        // The bytes FF and FE never occur in UTF-8, so the text is refused although its brackets
        // and quotes match.
        QTest::newRow("invalid UTF-8") << QByteArray("[\"\xff\xfe\"]");
        QTest::newRow("bare word") << QByteArray("hello");
    }
    void parseRejectsWhatIsNotJson()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!parseJson(text));
        // The object reader must refuse the same input by returning nothing, without an exception
        // reaching the caller.
        QVERIFY(!parseJsonObject(text));
    }

    void parseJsonObjectWantsAnObject()
    {
        QVERIFY(parseJsonObject(QByteArray("{}")));
        QVERIFY(!parseJsonObject(QByteArray("[]")));
        // A string whose content looks like an object is still a string; it is not parsed a second
        // time.
        QVERIFY(!parseJsonObject(QByteArray("\"{}\"")));
    }

    void textForm_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("string") << QByteArray(R"("abc")") << QStringLiteral("abc");
        // Gives the same text as the double 2.0 further down: the text form does not tell a string
        // from a number.
        QTest::newRow("string holding a number") << QByteArray(R"("2.0")") << QStringLiteral("2.0");
        QTest::newRow("null") << QByteArray("null") << QStringLiteral("null");
        QTest::newRow("true") << QByteArray("true") << QStringLiteral("true");
        QTest::newRow("false") << QByteArray("false") << QStringLiteral("false");
        QTest::newRow("integer") << QByteArray("2") << QStringLiteral("2");
        QTest::newRow("negative integer") << QByteArray("-17") << QStringLiteral("-17");
        QTest::newRow("whole double") << QByteArray("2.0") << QStringLiteral("2.0");
        // The text comes from the value and not from the source spelling, so 1e2 reads 100.0, with
        // ".0" marking it as a double.
        QTest::newRow("whole double with exponent") << QByteArray("1e2") << QStringLiteral("100.0");
        QTest::newRow("fraction") << QByteArray("0.1") << QStringLiteral("0.1");
        QTest::newRow("negative fraction") << QByteArray("-2.5") << QStringLiteral("-2.5");
        QTest::newRow("shortest digits") << QByteArray("1.1") << QStringLiteral("1.1");
        // This row and the next enclose the lower switch to exponent form: 0.000001 is still
        // written out, 1.5e-7 is not.
        QTest::newRow("small in full") << QByteArray("0.000001") << QStringLiteral("0.000001");
        QTest::newRow("smaller with exponent") << QByteArray("1.5e-7") << QStringLiteral("1.5e-7");
        // The upper switch lies between this row and the next: 1e20 is written out with ".0",
        // while 1e21 takes an exponent with an explicit plus sign.
        QTest::newRow("large in full") << QByteArray("1e20") << QStringLiteral("100000000000000000000.0");
        QTest::newRow("larger with exponent") << QByteArray("1e21") << QStringLiteral("1e+21");
        QTest::newRow("large fraction") << QByteArray("1.25e22") << QStringLiteral("1.25e+22");
        QTest::newRow("negative zero") << QByteArray("-0.0") << QStringLiteral("-0.0");
        QTest::newRow("uint64") << QByteArray("18446744073709551615") << QStringLiteral("18446744073709551615");
        // Containers become compact JSON: the blanks of the input vanish, strings inside keep
        // their quotes and 2.0 keeps its fraction. Only a string at the top level loses its
        // quotes.
        QTest::newRow("array") << QByteArray(R"([1, "a", 2.0])") << QStringLiteral(R"([1,"a",2.0])");
        QTest::newRow("object") << QByteArray(R"({"b": 1, "a": "x"})") << QStringLiteral(R"({"b":1,"a":"x"})");
    }
    void textForm()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        // The mv:: is required, because this slot has the same name and would hide the function
        // inside the class. The same holds for jsonInt and jsonDouble below.
        QCOMPARE(mv::textForm(parsed(json.constData())), text);
    }

    void jsonInt_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("value");
        QTest::newRow("integer") << QByteArray("42") << qint64(42);
        QTest::newRow("negative integer") << QByteArray("-42") << qint64(-42);
        // Numbers are cut toward zero, not rounded or floored: 2.9 gives 2 and -2.9 gives -2.
        QTest::newRow("double truncated") << QByteArray("2.9") << qint64(2);
        QTest::newRow("negative double toward zero") << QByteArray("-2.9") << qint64(-2);
        QTest::newRow("whole double") << QByteArray("2.0") << qint64(2);
        QTest::newRow("text integer") << QByteArray(R"("12")") << qint64(12);
        QTest::newRow("text with blanks") << QByteArray(R"(" 12 ")") << qint64(12);
        QTest::newRow("text with sign") << QByteArray(R"("-7")") << qint64(-7);
        // Text has to be an integer as a whole. The number 2.0 gives 2, but the text "2.0" gives
        // 0, just as "12a" does not give 12.
        QTest::newRow("text of a whole double") << QByteArray(R"("2.0")") << qint64(0);
        QTest::newRow("text not a number") << QByteArray(R"("12a")") << qint64(0);
        QTest::newRow("empty text") << QByteArray(R"("")") << qint64(0);
        // Text out of range counts as unreadable and gives 0, unlike the numbers in the last rows,
        // which clamp to the limit.
        QTest::newRow("text beyond int64") << QByteArray(R"("99999999999999999999")") << qint64(0);
        QTest::newRow("true") << QByteArray("true") << qint64(0);
        QTest::newRow("null") << QByteArray("null") << qint64(0);
        QTest::newRow("array") << QByteArray("[1]") << qint64(0);
        QTest::newRow("object") << QByteArray(R"({"a":1})") << qint64(0);
        QTest::newRow("uint64 clamps") << QByteArray("18446744073709551615")
                                       << qint64(std::numeric_limits<int64_t>::max());
        // Converting a double beyond the range of int64 is undefined in C++, so the range has to
        // be checked before the cast.
        QTest::newRow("huge double clamps") << QByteArray("1e300") << qint64(std::numeric_limits<int64_t>::max());
    }
    void jsonInt()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, value);
        QCOMPARE(mv::jsonInt(parsed(json.constData())), value);
    }

    void jsonDouble_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("value");
        QTest::newRow("integer") << QByteArray("3") << 3.0;
        QTest::newRow("double") << QByteArray("1.5") << 1.5;
        QTest::newRow("text") << QByteArray(R"("1.5")") << 1.5;
        QTest::newRow("text with blanks") << QByteArray(R"(" 2 ")") << 2.0;
        // Text may use exponent form here, while jsonInt accepts only plain integer text.
        QTest::newRow("text with exponent") << QByteArray(R"("1e3")") << 1000.0;
        QTest::newRow("text not a number") << QByteArray(R"("abc")") << 0.0;
        // A boolean is not taken as a number, so true gives 0.0 and not 1.0.
        QTest::newRow("true") << QByteArray("true") << 0.0;
        QTest::newRow("null") << QByteArray("null") << 0.0;
    }
    void jsonDouble()
    {
        QFETCH(QByteArray, json);
        QFETCH(double, value);
        // QCOMPARE allows doubles a tiny relative difference, but next to 0.0 that tolerance
        // vanishes, so the rows expecting zero need an exact zero.
        QCOMPARE(mv::jsonDouble(parsed(json.constData())), value);
    }

    void jsonTextAndTrue_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isTrue");
        // Here jsonText differs from textForm: null gives an empty string, not the word "null".
        QTest::newRow("null") << QByteArray("null") << QString() << false;
        QTest::newRow("string") << QByteArray(R"("x")") << QStringLiteral("x") << false;
        QTest::newRow("integer") << QByteArray("12") << QStringLiteral("12") << false;
        QTest::newRow("whole double") << QByteArray("2.0") << QStringLiteral("2.0") << false;
        QTest::newRow("JSON true") << QByteArray("true") << QStringLiteral("true") << true;
        QTest::newRow("JSON false") << QByteArray("false") << QStringLiteral("false") << false;
        // Only the JSON boolean counts as true. The text "true" and the number 1 do not, even
        // though this row's text equals that of the real boolean.
        QTest::newRow("text true") << QByteArray(R"("true")") << QStringLiteral("true") << false;
        QTest::newRow("number 1") << QByteArray("1") << QStringLiteral("1") << false;
    }
    void jsonTextAndTrue()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        QFETCH(bool, isTrue);
        const json::value v = parsed(json.constData());
        QCOMPARE(mv::jsonText(v), text);
        QCOMPARE(mv::jsonTrue(v), isTrue);
    }

    // Each reader answers a missing key with the empty value of its type, so callers need no check
    // of their own but cannot tell a missing key from a stored 0 or false.
    void missingKeysReadAsEmpty()
    {
        const json::object o = jsonMap(parsed(R"({"a":1})"));
        QCOMPARE(jsonText(o, "missing"), QString());
        QCOMPARE(mv::jsonInt(o, "missing"), int64_t(0));
        QCOMPARE(mv::jsonDouble(o, "missing"), 0.0);
        QVERIFY(!jsonTrue(o, "missing"));
        QVERIFY(jsonMap(o, "missing").empty());
        QVERIFY(jsonMaps(o, "missing").empty());
        // Yields a JSON null for the missing key instead of throwing, as at() on the object would.
        QVERIFY(jsonAt(o, "missing").is_null());
    }

    void mapsAndListsKeepOnlyTheirShape()
    {
        const json::object o = jsonMap(parsed(R"({"list":[{"a":1},2,"x",null,{"b":2},[{"c":3}]],"m":{"k":"v"},"s":"t"})"));
        const auto maps = jsonMaps(o, "list");
        // Of the six elements only the two objects remain, in their order. The object inside the
        // nested array is not pulled up. A failed QCOMPARE leaves the slot, so the indexing below
        // cannot run past the end.
        QCOMPARE(maps.size(), size_t(2));
        QCOMPARE(mv::jsonInt(maps[0], "a"), int64_t(1));
        QCOMPARE(mv::jsonInt(maps[1], "b"), int64_t(2));
        // A single object is not wrapped into a list of one, and below, a string or a list read as
        // a map gives an empty map.
        QVERIFY(jsonMaps(o, "m").empty());
        QCOMPARE(jsonText(jsonMap(o, "m"), "k"), QStringLiteral("v"));
        QVERIFY(jsonMap(o, "s").empty());
        QVERIFY(jsonMap(o, "list").empty());
        // The null is left out and not turned into an empty string, so five elements give four
        // texts and positions can shift.
        QCOMPARE(jsonTexts(parsed(R"([1,"a",null,true,2.0])")),
                 (QStringList{QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("true"), QStringLiteral("2.0")}));
        QVERIFY(jsonTexts(parsed(R"({"a":1})")).isEmpty());
    }

    void stringsMeetQStringAsValidUtf8()
    {
        const QString text = QStringLiteral("群组「测试」 😀");
        QCOMPARE(qstr(jstr(text)), text);
        // A lone surrogate cannot go on the wire: it is replaced, the rest stays.
        QString broken = QStringLiteral("a");
        // D83D is the first half of a surrogate pair; followed by "b" instead of a second half, it
        // stands for no character.
        broken += QChar(0xD83D);
        broken += QStringLiteral("b");
        const json::string s = jstr(broken);
        // The parser refuses invalid UTF-8, so a successful parse shows that jstr produced valid
        // bytes.
        QVERIFY(parseJson(toJsonBytes(json::value(s))));
        // Three units mean "a", one replacement character and "b". Dropping the surrogate would
        // give 2, and replacing each of its three encoded bytes would give 5.
        QCOMPARE(qstr(s).size(), 3);
        QVERIFY(qstr(s).startsWith(QLatin1Char('a')) && qstr(s).endsWith(QLatin1Char('b')));
    }
};

// The include after this line must stay: a Q_OBJECT class defined in a .cpp file needs its moc
// output in the same file to link.
ZINDLE_TEST(TestJson)
#include "tst_json.moc"
