// The demo's files: the Alice–Bob chat holds a PDF, a ZIP archive and a text file as
// file messages, and each object they name is whole in storage, of its kind.

#include "test_main.h"

#include "devserver_fixture.h"

#include <QTest>
#include <QUrl>

using namespace dstest;

class TestDevServerDemoFiles : public QObject {
    Q_OBJECT

private slots:
    void demoChatHoldsFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QByteArray>("starts");
        QTest::newRow("report") << QStringLiteral("2026 季度报告.pdf") << "bob" << QByteArray("%PDF-1.4");
        QTest::newRow("archive") << QStringLiteral("演示素材.zip") << "alice" << QByteArray("PK\x03\x04", 4);
        QTest::newRow("notes") << QStringLiteral("会议纪要.txt") << "bob" << QStringLiteral("会议纪要").toUtf8();
    }
    void demoChatHoldsFiles()
    {
        QFETCH(QString, name);
        QFETCH(QString, sender);
        QFETCH(QByteArray, starts);
        devserver::Options options;
        options.demo = true;
        Harness demo(options);
        const QString alice = demo.server.userIdOf(QStringLiteral("alice@zindle.example"));
        const QString bob = demo.server.userIdOf(QStringLiteral("bob@zindle.example"));
        const QString from = sender == QLatin1String("bob") ? bob : alice;
        const Reply found = demo.call(QStringLiteral("/svc/msg/search"), {{"q", jstr(name)}}, demo.server.issueToken(alice));
        QCOMPARE(found.errCode(), 0);
        const json::array hits = found.data().at("hits").as_array();
        QCOMPARE(hits.size(), size_t(1));
        const json::object &hit = hits[0].as_object();
        QCOMPARE(text(hit, "kind"), QStringLiteral("file"));
        QCOMPARE(text(hit, "text"), name);
        QCOMPARE(text(hit, "sendID"), from);
        const QString direct = QStringLiteral("si_") + std::min(alice, bob) + QLatin1Char('_') + std::max(alice, bob);
        QCOMPARE(text(hit, "conversationID"), direct);

        // The message names its object, which storage gives out whole.
        const qint64 seq = num(hit.at("seq"));
        const json::object range{{"conversationID", jstr(direct)}, {"begin", seq}, {"end", seq}, {"num", 1}};
        const Reply pulled = demo.call(QStringLiteral("/api/msg/pull_msg_by_seq"),
                                       {{"userID", jstr(alice)}, {"seqRanges", json::array{range}}, {"order", 0}},
                                       demo.server.issueToken(alice));
        const json::object message =
            pulled.data().at("msgs").as_object().at(direct.toStdString()).as_object().at("Msgs").as_array().at(0).as_object();
        QCOMPARE(num(message.at("contentType")), 105);
        const auto content = devserver::parseJson(QByteArray::fromBase64(text(message, "content").toLatin1()));
        QVERIFY(content && content->is_object());
        QCOMPARE(text(content->as_object(), "fileName"), name);
        const QUrl url(text(content->as_object(), "sourceUrl"));
        QCOMPARE(url.scheme(), QStringLiteral("http"));
        const Reply object = demo.get(url.path());
        QCOMPARE(object.status, 200);
        QVERIFY(object.body.startsWith(starts));
        QCOMPARE(qint64(object.body.size()), num(content->as_object().at("fileSize")));
    }
};

ZINDLE_TEST(TestDevServerDemoFiles)
#include "tst_devserver_demo_files.moc"
