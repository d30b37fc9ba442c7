// Group texts: notification lines (created, invited, joined), the group name hint, and
// group-notice messages with their card.

#include "test_main.h"

#include "core/group_notice_texts.h"
#include "core/json.h"
#include "core/lang.h"

#include <QTest>

using namespace mv;

namespace {
// Both kinds default to empty, so a call with only text and card builds the plain message that can
// count as a group notice. Tests fill in one kind at a time to show that either alone rules it
// out.
TextMessage notice(const QString &text, const QString &card, const QString &serviceKind = {},
                   const QString &mediaKind = {})
{
    TextMessageExtra x;
    x.card = card;
    x.serviceKind = serviceKind;
    x.mediaKind = mediaKind;
    return TextMessage(QStringLiteral("m1"), QStringLiteral("u1"), QString(), text, 1, QStringLiteral("g1"), x);
}
json::object picture(const char *url, int w, int h)
{
    json::object o;
    o["url"] = url;
    o["w"] = w;
    o["h"] = h;
    return o;
}
// A created notification whose detail is JSON text inside the content.
QString createdAsDetailText()
{
    json::object content;
    // The detail is stored as a string value, so toJsonText escapes its quotes and the code under
    // test has to parse twice: first the content, then the text inside it.
    content["detail"] = R"({"opUser":{"nickname":"Ann"},"group":{"groupName":"书"},"memberList":[{"nickname":"Bo"}]})";
    return toJsonText(content);
}
// A JSON literal in its compact form (so "\/" written in a literal reads "/").
QString textOfJson(const char *text) { return toJsonText(*parseJson(QByteArray(text))); }
} // namespace

// Qt Test runs the private slots and pairs each one with the slot of the same name plus "_data",
// calling it once per row. Renaming one of a pair without the other leaves its QFETCH calls with
// no data.
class TestGroupNoticeTexts : public QObject {
    Q_OBJECT
private slots:
    void notificationLines_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("line"); // "-" for none
        // Expected lines come from nested storeL calls: the group part is formatted first, then
        // placed into the sentence after the creator.
        const QString created = storeL("%s 创建了%s", QStringLiteral("Ann"), storeL("群组「%s」", QStringLiteral("书")));
        const QString members = QStringLiteral("\n") + storeL("群成员：%s", QStringLiteral("Ann、Bo"));
        QTest::newRow("1501 detail as text")
            << 1501
            << createdAsDetailText()
            << created + members;
        QTest::newRow("1501 fields in the content")
            << 1501 << R"({"opUser":{"nickname":"Ann"},"group":{"groupName":"书"},"memberList":[{"nickname":"Bo"}]})"
            << created + members;
        QTest::newRow("1501 detail object")
            << 1501 << R"({"detail":{"opUser":{"nickname":"Ann"},"group":{"groupName":"书"},"memberList":[{"nickname":"Bo"}]}})"
            << created + members;
        QTest::newRow("1501 no members") << 1501 << R"({"opUser":{"nickname":"Ann"},"group":{"groupName":"书"}})"
                                         << created;
        // " Ann " matches the creator once trimmed, so she is dropped from the members; the list
        // is then empty and the whole member line goes with it.
        QTest::newRow("1501 creator repeated")
            << 1501 << R"({"opUser":{"nickname":"Ann"},"group":{"groupName":"书"},"memberList":[{"nickname":" Ann "}]})"
            << created;
        QTest::newRow("1501 creator by ID")
            << 1501 << R"({"opUser":{"userID":"u1"},"group":{"groupName":"书"}})"
            << storeL("%s 创建了%s", QStringLiteral("u1"), storeL("群组「%s」", QStringLiteral("书")));
        // Empty objects still produce a line, with general words for the person and the group.
        // Compare "no detail", where neither key exists and there is no line.
        QTest::newRow("1501 nobody, no name")
            << 1501 << R"({"opUser":{},"group":{}})" << storeL("%s 创建了%s", L("有人"), L("群组"));
        QTest::newRow("1509") << 1509 << R"({"opUser":{"nickname":"Ann"},"invitedUserList":[{"nickname":"Bo"},{"userID":"u3"}]})"
                              << storeL("%s 邀请 %s 加入了群组", QStringLiteral("Ann"), QStringLiteral("Bo、u3"));
        QTest::newRow("1509 unnamed inviter") << 1509 << R"({"invitedUserList":[{"nickname":"Bo"}]})"
                                              << storeL("%s 邀请 %s 加入了群组", L("有人"), QStringLiteral("Bo"));
        QTest::newRow("1509 nobody invited") << 1509 << R"({"opUser":{"nickname":"Ann"},"invitedUserList":[]})" << "-";
        // None of the three entries yields a name: an empty object, an empty nickname and a
        // number. The missing inviter is not the cause, since the row "1509 unnamed inviter" still
        // gets its line.
        QTest::newRow("1509 only nameless") << 1509 << R"({"invitedUserList":[{},{"nickname":""},5]})" << "-";
        QTest::newRow("1510") << 1510 << R"({"entrantUser":{"nickname":"Cy"}})"
                              << storeL("%s 加入了群组", QStringLiteral("Cy"));
        // The entrant must be an object; a bare string is not taken as a name.
        QTest::newRow("1510 nameless") << 1510 << R"({"entrantUser":"Cy"})" << "-";
        QTest::newRow("other type") << 1502 << R"({"opUser":{"nickname":"Ann"}})" << "-";
        QTest::newRow("no detail") << 1501 << R"({"x":1})" << "-";
        // When the detail text fails to parse, the opUser beside it is not used as a fallback.
        QTest::newRow("broken detail text") << 1501 << "{\"detail\":\"{oops\",\"opUser\":{\"nickname\":\"Ann\"}}" << "-";
        QTest::newRow("not JSON") << 1501 << "oops" << "-";
    }
    void notificationLines()
    {
        QFETCH(int, type);
        QFETCH(QString, content);
        QFETCH(QString, line);
        const auto got = groupNoticeText(type, content);
        if (line == u"-")
            QVERIFY(!got);
        else
            QCOMPARE(got.value_or(QStringLiteral("<none>")), line);
    }

    void groupNameHint_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name"); // "-" for none
        // A round trip: the name goes in padded through groupCreatedLine and must come back
        // trimmed, so a change to the line's wording or brackets has to keep groupNameHint
        // working.
        QTest::newRow("created line") << groupCreatedLine(QStringLiteral("Ann"), QStringLiteral(" 书 "), {})
                                      << "书";
        QTest::newRow("created line without name") << groupCreatedLine(QStringLiteral("Ann"), QString(), {}) << "-";
        QTest::newRow("blank name") << QStringLiteral("群组「  」") << "-";
        // The name ends at the first closing bracket; a search for the last one would return "A」
        // and 群组「B".
        QTest::newRow("first of two") << QStringLiteral("群组「A」 and 群组「B」") << "A";
        QTest::newRow("unclosed") << QStringLiteral("群组「A") << "-";
    }
    void groupNameHint()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        // The mv:: prefix is required, because inside the class the plain name finds this slot,
        // which takes no arguments.
        const auto got = mv::groupNameHint(text);
        if (name == u"-")
            QVERIFY(!got);
        else
            QCOMPARE(got.value_or(QString()), name);
    }

    void cardKeysAndOmissions()
    {
        const QString bare = QString::fromUtf8(R"({"type":"groupNotice"})");
        const QString full = textOfJson(
            R"({"type":"groupNotice","images":[{"url":"http:\/\/a","w":1,"h":2}],"hint":"[2 张图片，点开群公告查看]"})");
        // A null hint and an empty picture list leave their keys out altogether rather than
        // writing empty values.
        QCOMPARE(groupNoticeCard(QString(), {}), bare);
        QCOMPARE(groupNoticeCard(QStringLiteral("[2 张图片，点开群公告查看]"), {picture("http://a", 1, 2)}), full);
    }

    void pictures()
    {
        // Four entries, two survive: "ftp" is not an accepted scheme and "x" is not an object. In
        // the first entry the string "640" is read as 640, while 2.0 gives a height of 0 without
        // losing the picture.
        const QString card = QString::fromUtf8(
            R"({"type":"groupNotice","images":[{"url":"http:\/\/a","w":"640","h":2.0},{"url":"ftp:\/\/b","w":1,"h":1},"x",)"
            R"({"url":"https:\/\/c","w":3,"h":4}]})");
        const auto pics = groupNoticePictures(notice(QStringLiteral("@所有人\nhi"), card));
        // QCOMPARE returns from the test on failure, so checking the size first keeps the indexing
        // below in range.
        QCOMPARE(pics.size(), 2);
        // The extra parentheses stop the macro from splitting the braced value at its commas.
        QCOMPARE(pics[0], (GroupNoticePicture{QStringLiteral("http://a"), 640, 0}));
        QCOMPARE(pics[1], (GroupNoticePicture{QStringLiteral("https://c"), 3, 4}));
        QVERIFY(groupNoticePictures(notice(QStringLiteral("x"), card, QStringLiteral("notice"))).isEmpty());
        QVERIFY(groupNoticePictures(notice(QStringLiteral("x"), card, {}, QStringLiteral("image"))).isEmpty());
    }

    void shownTextAndBody_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("body"); // "-" for none
        const QString twoPics = QString::fromUtf8(
            R"({"type":"groupNotice","images":[{"url":"http:\/\/a"},{"url":"http:\/\/b"}],"hint":"[2 张图片]"})");
        const QString plain = QString::fromUtf8(R"({"type":"groupNotice"})");
        // The shown text loses just the last line, which equals the card's hint, and its line
        // break, keeping the spaces around 开会. The body also drops the mention line and trims,
        // leaving "开会".
        QTest::newRow("mention, body, hint") << "@所有人\n 开会 \n[2 张图片]" << twoPics << "@所有人\n 开会 " << "开会";
        // With nothing left after the mention, the body becomes the picture label if the card has
        // pictures; the next row, without any, falls back to the mention itself.
        QTest::newRow("only mention with pictures") << "@所有人\n[2 张图片]" << twoPics << "@所有人" << L("[图片]");
        QTest::newRow("only mention, no pictures") << "@所有人" << plain << "@所有人" << "@所有人";
        QTest::newRow("mention then blank") << "@所有人\n  " << plain << "@所有人\n  " << "@所有人";
        QTest::newRow("no mention") << " 通知 " << plain << " 通知 " << "通知";
        QTest::newRow("hint not at the end") << "[2 张图片]\nx" << twoPics << "[2 张图片]\nx" << "[2 张图片]\nx";
        // The card's type decides, not the mere presence of "groupNotice" somewhere in its text.
        // Shown text still comes back unchanged for messages that are no notice.
        QTest::newRow("card of another type") << "@所有人\nx" << R"({"type":"channel","note":"groupNotice"})"
                                              << "@所有人\nx" << "-";
        QTest::newRow("card not JSON") << "@所有人\nx" << "groupNotice" << "@所有人\nx" << "-";
    }
    void shownTextAndBody()
    {
        QFETCH(QString, text);
        QFETCH(QString, card);
        QFETCH(QString, shown);
        QFETCH(QString, body);
        const TextMessage m = notice(text, card);
        QCOMPARE(groupNoticeShownText(m), shown);
        const auto got = groupNoticeBody(m);
        if (body == u"-")
            QVERIFY(!got);
        else
            QCOMPARE(got.value_or(QStringLiteral("<none>")), body);
    }

    void serviceOrMediaIsNoNotice()
    {
        // This card and text would otherwise give the body "x", so the kind alone causes the empty
        // results.
        const QString card = QString::fromUtf8(R"({"type":"groupNotice"})");
        QVERIFY(!groupNoticeBody(notice(QStringLiteral("@所有人\nx"), card, QStringLiteral("notice"))));
        QVERIFY(!groupNoticeBody(notice(QStringLiteral("@所有人\nx"), card, {}, QStringLiteral("image"))));
    }
};

ZINDLE_TEST(TestGroupNoticeTexts)
#include "tst_message_notice.moc"
