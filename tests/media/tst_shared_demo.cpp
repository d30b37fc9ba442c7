// The demo chat of many shared things in the local service: alice and carol's chat
// holds dozens of pictures and videos in order, links, voice clips and files (one of
// them with a climbing name), and alice and bob share a second group; a restart on the
// same data folder adds nothing twice. Alice and bob's chat and the demo group hold
// text messages with links for the links tab.

#include "test_main.h"

#include "devserver/devserver_fixture.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace dstest;

class TestSharedDemo : public QObject {
    Q_OBJECT

private slots:
    void demoChatOfManySharedThings()
    {
        QTemporaryDir dir;
        for (int start = 0; start < 2; ++start) {
            devserver::Options o;
            o.dataDir = dir.path();
            o.demo = true;
            Harness h(o);
            QVERIFY(h.port);
            const QString aliceID = h.server.userIdOf(QStringLiteral("alice@zindle.example"));
            const QString carolID = h.server.userIdOf(QStringLiteral("carol@zindle.example"));
            const QString token = h.server.issueToken(aliceID);
            const QString conv = QStringLiteral("si_") + (aliceID < carolID ? aliceID + QLatin1Char('_') + carolID
                                                                            : carolID + QLatin1Char('_') + aliceID);
            const json::object range{{"conversationID", jstr(conv)}, {"begin", 1}, {"end", 500}, {"num", 500}};
            const Reply r = h.call(QStringLiteral("/api/msg/pull_msg_by_seq"),
                                   {{"userID", jstr(aliceID)}, {"seqRanges", json::array{range}}, {"order", 0}}, token);
            const json::object data = r.data();
            const json::value *msgs = data.if_contains("msgs");
            const json::value *entry = msgs && msgs->is_object() ? msgs->get_object().if_contains(conv.toStdString()) : nullptr;
            QVERIFY(entry);
            QMap<int, int> kinds;
            QStringList fileNames;
            QString firstPicture;
            for (const json::value &m : entry->as_object().at("Msgs").as_array()) {
                const int type = int(num(m.as_object().at("contentType")));
                ++kinds[type];
                const auto content = devserver::parseJson(QByteArray::fromBase64(text(m.as_object(), "content").toLatin1()));
                if (type == 105 && content && content->is_object())
                    fileNames << text(content->get_object(), "fileName");
                if (type == 102 && firstPicture.isEmpty() && content && content->is_object())
                    firstPicture = text(content->get_object().at("sourcePicture").as_object(), "url");
            }
            QCOMPARE(kinds.value(102) + kinds.value(104), 36); // pictures and videos, once
            QVERIFY(kinds.value(104) >= 5);
            QVERIFY(kinds.value(101) >= 4);
            QVERIFY(kinds.value(103) >= 2);
            QVERIFY(fileNames.contains(QStringLiteral("../../run.desktop")));
            // The pictures are there to fetch.
            const Reply picture = h.get(QUrl(firstPicture).path());
            QCOMPARE(picture.status, 200);
            QVERIFY(picture.body.startsWith("\xff\xd8"));
        }
    }

    // The links tab of alice's chat with bob and of the demo group has rows to show:
    // text messages (as any other) whose text holds links, one of them two, spread over
    // more than one month.
    void demoChatsHoldLinks_data()
    {
        QTest::addColumn<bool>("group");
        QTest::addColumn<int>("atLeast");
        QTest::newRow("alice and bob") << false << 5;
        QTest::newRow("the demo group") << true << 2;
    }
    void demoChatsHoldLinks()
    {
        QFETCH(bool, group);
        QFETCH(int, atLeast);
        QTemporaryDir dir;
        devserver::Options o;
        o.dataDir = dir.path();
        o.demo = true;
        Harness h(o);
        QVERIFY(h.port);
        const QString aliceID = h.server.userIdOf(QStringLiteral("alice@zindle.example"));
        const QString bobID = h.server.userIdOf(QStringLiteral("bob@zindle.example"));
        const QString token = h.server.issueToken(aliceID);
        QString conv = QStringLiteral("si_") + (aliceID < bobID ? aliceID + QLatin1Char('_') + bobID : bobID + QLatin1Char('_') + aliceID);
        if (group) {
            const Reply groups = h.call(QStringLiteral("/api/group/get_joined_group_list"),
                                        {{"fromUserID", jstr(aliceID)}, {"pagination", json::object{{"pageNumber", 1}, {"showNumber", 100}}}},
                                        token);
            QCOMPARE(groups.errCode(), 0);
            conv.clear();
            const json::object listed = groups.data();
            for (const json::value &g : listed.at("groups").as_array())
                if (text(g.as_object(), "groupName") == QStringLiteral("Zindle 演示群"))
                    conv = QStringLiteral("sg_") + text(g.as_object(), "groupID");
            QVERIFY(!conv.isEmpty());
        }
        const json::object range{{"conversationID", jstr(conv)}, {"begin", 1}, {"end", 1000}, {"num", 1000}};
        const Reply r = h.call(QStringLiteral("/api/msg/pull_msg_by_seq"),
                               {{"userID", jstr(aliceID)}, {"seqRanges", json::array{range}}, {"order", 0}}, token);
        const json::object data = r.data();
        const json::value *msgs = data.if_contains("msgs");
        const json::value *entry = msgs && msgs->is_object() ? msgs->get_object().if_contains(conv.toStdString()) : nullptr;
        QVERIFY(entry);
        static const QRegularExpression link(QStringLiteral("https?://[^\\s，]+|www\\.[^\\s，]+"));
        int withLinks = 0;
        int most = 0;
        QSet<QString> months;
        for (const json::value &m : entry->as_object().at("Msgs").as_array()) {
            if (num(m.as_object().at("contentType")) != 101)
                continue;
            const auto content = devserver::parseJson(QByteArray::fromBase64(text(m.as_object(), "content").toLatin1()));
            QVERIFY(content && content->is_object());
            const QString words = text(content->get_object(), "content");
            int found = 0;
            for (auto it = link.globalMatch(words); it.hasNext(); it.next())
                ++found;
            if (found == 0)
                continue;
            ++withLinks;
            most = std::max(most, found);
            months << QDateTime::fromMSecsSinceEpoch(num(m.as_object().at("sendTime"))).toString(QStringLiteral("yyyy-MM"));
        }
        QVERIFY2(withLinks >= atLeast, qPrintable(QString::number(withLinks)));
        QVERIFY(most >= 2);
        if (!group)
            QVERIFY(months.size() >= 2);
    }
};

ZINDLE_TEST(TestSharedDemo)
#include "tst_shared_demo.moc"
