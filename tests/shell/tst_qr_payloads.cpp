// The application's own user and card payloads, public and custom IDs, the user link,
// and what a scanned code from elsewhere is shown as.

#include "test_main.h"

#include "account/own_ids.h"
#include "account/qr_content.h"
#include "core/endpoints.h"
#include "core/lang.h"

#include <QTest>

using namespace mv;

namespace {

// Rows as "label=value" lines, for one comparison per case.
QString rowsText(const QrContent &c)
{
    // Rows keep the order the reader gave them, and a row with an empty label becomes "=value".
    // That is why single-row kinds in the tables below start with "=". No rows at all gives an
    // empty string.
    QStringList lines;
    for (const auto &[label, value] : c.rows)
        lines << label + QLatin1Char('=') + value;
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// The table-driven tests pass a scanned text to one reader and flatten its optional answer to a
// string, so "" in an expected column means "no value". The language and the service host are
// process-wide settings made once in initTestCase, and the tests rely on finding them unchanged;
// publicAndCustomIds switches the language and puts it back.
class TestQrPayloads : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The expected titles, labels and errors are compared as Chinese text, so the language has
        // to be fixed before the first test.
        mvApplyLang(MvLang::zh);
        // With this host set, both api.zindle.example and zindle.example count as own hosts, and
        // mvUserLink builds its links on the latter.
        Endpoints::setServiceHostOverride(QStringLiteral("api.zindle.example"));
    }
    // The override is static state that outlives this object, so it has to be taken away
    // explicitly.
    void cleanupTestCase() { Endpoints::setServiceHostOverride(std::nullopt); }

    void publicAndCustomIds()
    {
        // A blank custom ID counts as none and gives way to the user ID; a real one is trimmed
        // first.
        QCOMPARE(mvPublicId(QStringLiteral("  "), QStringLiteral("u1")), QStringLiteral("u1"));
        QCOMPARE(mvPublicId(QStringLiteral(" ann2 "), QStringLiteral("u1")), QStringLiteral("ann2"));
        const QString error = QStringLiteral("自定义 ID 只能用 4 到 16 位英文或数字");
        // The refused values isolate one cause each: 3 characters, an underscore at a valid
        // length, 17 characters, and four characters outside ASCII. The lengths 4 and 16 further
        // down are the accepted ends of the range.
        QCOMPARE(mvCustomIdError(QStringLiteral("abc")), error);
        QCOMPARE(mvCustomIdError(QStringLiteral("ab_c")), error);
        QCOMPARE(mvCustomIdError(QStringLiteral("12345678901234567")), error);
        QCOMPARE(mvCustomIdError(QString::fromUtf8("安娜安娜")), error);
        QCOMPARE(mvCustomIdError(QStringLiteral("abcd")), std::nullopt);
        QCOMPARE(mvCustomIdError(QStringLiteral("1234567890123456")), std::nullopt);
        // Blank input is not an error, in line with mvPublicId, which reads it as having no custom
        // ID.
        QCOMPARE(mvCustomIdError(QStringLiteral("  ")), std::nullopt);
        // The message is made in the language current at the call, so the same input must now give
        // the English text.
        mvApplyLang(MvLang::en);
        QCOMPARE(mvCustomIdError(QStringLiteral("abc")).value_or(QString()),
                 QStringLiteral("Custom IDs must be 4 to 16 letters or digits"));
        mvApplyLang(MvLang::zh);
        // Outer spaces are trimmed and the rest is percent-encoded: "a b&c" becomes "a%20b%26c". A
        // bare "&" would end the u parameter and lose the "c".
        QCOMPARE(mvUserLink(QStringLiteral(" a b&c ")), QStringLiteral("https://zindle.example/?u=a%20b%26c"));
    }

    void userIds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("id"); // "" for none
        // Spaces around the whole text and after the prefix are both dropped.
        QTest::newRow("prefix") << " zindle:u: ann " << "ann";
        QTest::newRow("prefix, nothing after") << "zindle:u:  " << "";
        QTest::newRow("prefix wins over any link form") << "zindle:u:" << "";
        QTest::newRow("own link") << "https://zindle.example/?u=ann2" << "ann2";
        QTest::newRow("own link, www") << "http://WWW.zindle.example/?u=7" << "7";
        // In the query form the path plays no part: "/x" is ignored and u alone decides.
        QTest::newRow("service host") << "https://api.zindle.example/x?u=bob" << "bob";
        QTest::newRow("33 letters") << "https://zindle.example/?u=" + QString(33, QLatin1Char('a')) << "";
        QTest::newRow("not an own host") << "https://evil.example/?u=ann" << "";
        QTest::newRow("u with a dot") << "https://zindle.example/?u=a.b" << "";
        // A user ID in the app's scheme needs the host "open"; a card code, tested further down,
        // is accepted with another host too.
        QTest::newRow("app scheme, open") << "zindle-test://open?u=5" << "5";
        QTest::newRow("app scheme, other host") << "zindle-test://other?u=5" << "";
        QTest::newRow("path on a zindle host") << "https://m.zindle.org/u/carol" << "carol";
        // A path with no host is accepted, and segments after the ID are ignored: "/u/dave/more"
        // gives "dave".
        QTest::newRow("path without a host") << "/u/dave/more" << "dave";
        QTest::newRow("path on another host") << "https://example.org/u/carol" << "";
        QTest::newRow("plain text") << "hello" << "";
    }
    void userIds()
    {
        QFETCH(QString, text);
        QFETCH(QString, id);
        QCOMPARE(mvQrUserID(text).value_or(QString()), id);
    }

    void cardCodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        // Twelve characters, one more than the refused 11-character case, with the underscore and
        // hyphen that a code may contain.
        const QString twelve = QStringLiteral("abcDEF_12-34");
        QTest::newRow("query on an own host") << "https://zindle.example/?c=" + twelve << twelve;
        QTest::newRow("11 characters") << "https://zindle.example/?c=abcDEF_12-3" << "";
        QTest::newRow("33 characters") << "https://zindle.example/?c=" + QString(33, QLatin1Char('x')) << "";
        QTest::newRow("path c/code") << "https://zindle.example/c/" + twelve << twelve;
        // Unlike the /u/ path form, a card path with a further segment is refused as a whole.
        QTest::newRow("three segments") << "https://zindle.example/c/" + twelve + "/x" << "";
        QTest::newRow("app scheme, any host") << "zindle-test://whatever?c=" + twelve << twelve;
        QTest::newRow("other host") << "https://evil.example/c/" + twelve << "";
        // This code is also 12 characters long, so the "!" alone is what gets it refused.
        QTest::newRow("bad character") << "https://zindle.example/?c=abcDEF_12-3!" << "";
    }
    void cardCodes()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QCOMPARE(mvCardCode(text).value_or(QString()), code);
    }

    void content_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("link"); // "" for none
        using K = QrContent::Kind;
        // The hyphen is U+2011, the non-breaking one. A plain "-" in the expected title would not
        // compare equal.
        const QString wifi = QString::fromUtf8("Wi\u2011Fi");
        QTest::newRow("https link") << " https://example.org/a?b=1 " << int(K::web) << "网址"
                                    << "=https://example.org/a?b=1" << "https://example.org/a?b=1"
                                    << "https://example.org/a?b=1";
        // A missing scheme is filled in as https and the host is lower-cased; the row, the copied
        // text and the link all use the completed address.
        QTest::newRow("bare domain with path") << "www.Example.com/path" << int(K::web) << "网址"
                                               << "=https://www.example.com/path"
                                               << "https://www.example.com/path" << "https://www.example.com/path";
        // The space keeps this from being read as an address, so the text stays as it was and no
        // link is offered.
        QTest::newRow("domain with a space is text") << "example.com/a b" << int(K::text) << "文字"
                                                     << "=example.com/a b" << "example.com/a b" << "";
        QTest::newRow("other scheme is text") << "ftp://example.org/x" << int(K::text) << "文字"
                                              << "=ftp://example.org/x" << "ftp://example.org/x" << "";
        // Without a link there is nothing for the content sheet to open; the text can still be
        // read and copied.
        QTest::newRow("javascript is text") << "javascript:alert(1)" << int(K::text) << "文字"
                                            << "=javascript:alert(1)" << "javascript:alert(1)" << "";
        // Escapes are resolved after splitting: "my\;net" stays one field and becomes "my;net",
        // and "pa\:ss" becomes "pa:ss". Values for T and H are read regardless of case. The copied
        // text is the password, not the name.
        QTest::newRow("wifi with escapes") << R"(WIFI:S:my\;net;T:wpa;P:pa\:ss;H:TRUE;;)" << int(K::wifi) << wifi
                                           << "网络名称=my;net\n加密方式=WPA\n密码=pa:ss\n隐藏网络=是" << "pa:ss" << "";
        // With no T field the network is shown as having no password, and the copied text falls
        // back to the name.
        QTest::newRow("wifi name only, lower-case prefix") << "wifi:S:Cafe;;" << int(K::wifi) << wifi
                                                           << "网络名称=Cafe\n加密方式=无密码" << "Cafe" << "";
        QTest::newRow("wifi nopass, first key wins") << "WIFI:T:nopass;S:A;S:B;" << int(K::wifi) << wifi
                                                     << "网络名称=A\n加密方式=无密码" << "A" << "";
        QTest::newRow("phone, encoded plus") << "TEL:%2B8613800000000 " << int(K::phone) << "电话号码"
                                             << "=+8613800000000" << "+8613800000000" << "";
        // "%G4" is not a valid escape, so the number is left undecoded instead of being dropped.
        QTest::newRow("phone, bad escape as it stands") << "tel:12%G4" << int(K::phone) << "电话号码" << "=12%G4"
                                                        << "12%G4" << "";
        QTest::newRow("mail") << "mailto:ann@x.org?subject=Hi%20there&body=See" << int(K::mail) << "电子邮件"
                              << "收件人=ann@x.org\n主题=Hi there\n内容=See" << "ann@x.org" << "";
        // The first colon after the number starts the body, and later ones belong to it: "hello:
        // you" stays whole.
        QTest::newRow("smsto with body") << "SMSTO:+123:hello: you" << int(K::sms) << "短信"
                                         << "号码=+123\n内容=hello: you" << "+123" << "";
        QTest::newRow("sms with query body") << "sms:555?body=hey" << int(K::sms) << "短信" << "号码=555\n内容=hey"
                                             << "555" << "";
        QTest::newRow("geo two coordinates") << "geo:48.85, 2.35?z=10" << int(K::place) << "地理位置"
                                             << "经纬度=48.85, 2.35" << "48.85, 2.35" << "";
        QTest::newRow("geo one coordinate") << "GEO:48.85" << int(K::place) << "地理位置" << "经纬度=48.85"
                                            << "48.85" << "";
        // Line ends are mixed on purpose: CRLF and bare LF must both split. The first EMAIL is
        // empty, so the second one supplies the address.
        const QString vcard = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\nTEL;TYPE=cell:+1 555\r\n"
                                             "EMAIL:\r\nEMAIL:jane@x.org\nORG:Acme;Labs\nURL:https://x.org\nEND:VCARD");
        // With no FN the name is put together from N, given name first: "Doe;Jane" becomes "Jane
        // Doe". The copied text is the whole card as scanned.
        QTest::newRow("vcard without FN") << vcard << int(K::contact) << "联系人"
                                          << "姓名=Jane Doe\n电话=+1 555\n邮箱=jane@x.org\n公司=Acme Labs\n网址=https://x.org"
                                          << vcard << "";
        // The parts of a MECARD name keep their order, so "Doe,Jane" becomes "Doe Jane", and the
        // second N is ignored.
        QTest::newRow("mecard, two N") << "MECARD:N:Doe,Jane;N:Other;TEL:123;;" << int(K::contact) << "联系人"
                                       << "姓名=Doe Jane\n电话=123" << "MECARD:N:Doe,Jane;N:Other;TEL:123;;" << "";
        QTest::newRow("plain text") << "hello world" << int(K::text) << "文字" << "=hello world" << "hello world"
                                    << "";
    }
    void content()
    {
        QFETCH(QString, text);
        QFETCH(QString, link);
        const QrContent c = readQrContent(text);
        // QTEST fetches the expected column by its name, so these columns need no QFETCH of their
        // own.
        QTEST(int(c.kind), "kind");
        QTEST(c.title, "title");
        QTEST(rowsText(c), "rows");
        QTEST(c.copyText, "copy");
        QCOMPARE(c.link ? c.link->toString() : QString(), link);
    }
};

ZINDLE_TEST(TestQrPayloads)
#include "tst_qr_payloads.moc"
