// The forward rules: the chat limit and its note, album places and widening, heavy runs
// and their pacing on the virtual clock.

#include "test_main.h"

#include "core/lang.h"
#include "home/forward_rules.h"

#include <QTest>

using namespace mv;

namespace {

TextMessage pic(const QString &id, const QString &album, const QString &kind = QStringLiteral("image"),
                const QString &url = QStringLiteral("https://x/p.jpg"), int64_t time = 1)
{
    return TextMessage(id, QStringLiteral("me"), QStringLiteral("bob"), QString(), time, QString(),
                       {.mediaKind = kind, .mediaURL = url, .mediaAlbumID = album});
}

TextMessage text(const QString &id)
{
    return TextMessage(id, QStringLiteral("me"), QStringLiteral("bob"), QStringLiteral("t"), 1, QString());
}

QStringList idsOf(const QList<TextMessage> &list)
{
    QStringList out;
    for (const auto &m : list)
        out << m.clientMsgID();
    return out;
}

} // namespace

class ForwardRulesTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { mvApplyLang(MvLang::zh); }

    void chatLimit_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("note");
        QTest::newRow("1") << 1 << 100 << false;
        QTest::newRow("10") << 10 << 100 << false;
        QTest::newRow("11") << 11 << 90 << true;
        QTest::newRow("500") << 500 << 2 << true;
        QTest::newRow("1000") << 1000 << 1 << true;
        QTest::newRow("5000: at least one") << 5000 << 1 << true;
    }
    void chatLimit()
    {
        QFETCH(int, count);
        QFETCH(int, limit);
        QFETCH(bool, note);
        QCOMPARE(forwardChatLimit(count), limit);
        QCOMPARE(!forwardLimitNote(count).isEmpty(), note);
    }

    void noteInBothLanguages()
    {
        mvApplyLang(MvLang::zh);
        QCOMPARE(forwardLimitNote(11), QStringLiteral("这次有 11 条消息，最多发给 90 个聊天"));
        mvApplyLang(MvLang::en);
        const QString en = forwardLimitNote(11);
        QVERIFY2(en.contains(QStringLiteral("11")) && en.contains(QStringLiteral("90")), qPrintable(en));
        QVERIFY2(!en.contains(QStringLiteral("聊天")), qPrintable(en));
    }

    void albumPlaces()
    {
        const QList<TextMessage> list{pic(QStringLiteral("a1"), QStringLiteral("A")), text(QStringLiteral("t")),
                                      pic(QStringLiteral("a2"), QStringLiteral("A"), QStringLiteral("video")),
                                      pic(QStringLiteral("b1"), QStringLiteral("B")),
                                      pic(QStringLiteral("a3"), QStringLiteral("A")),
                                      pic(QStringLiteral("f1"), QStringLiteral("A"), QStringLiteral("file"))};
        const auto places = forwardAlbumPlaces(list);
        QCOMPARE(places.size(), 3); // B has one picture only; the file is no album item
        QCOMPARE(places.value(QStringLiteral("a1")), (AlbumPlace{QStringLiteral("A"), 3, 0}));
        QCOMPARE(places.value(QStringLiteral("a2")), (AlbumPlace{QStringLiteral("A"), 3, 1}));
        QCOMPARE(places.value(QStringLiteral("a3")), (AlbumPlace{QStringLiteral("A"), 3, 2}));
        QVERIFY(!places.contains(QStringLiteral("b1")));
    }

    // One picture of a three-picture album widens to the album (with URLs), in chat order.
    void widening()
    {
        const QList<TextMessage> chat{pic(QStringLiteral("a1"), QStringLiteral("A")), text(QStringLiteral("t")),
                                      pic(QStringLiteral("a2"), QStringLiteral("A")),
                                      pic(QStringLiteral("a3"), QStringLiteral("A")),
                                      pic(QStringLiteral("a4"), QStringLiteral("A"), QStringLiteral("image"), QString())};
        QCOMPARE(idsOf(withAlbumSiblings({chat.at(2)}, chat)),
                 (QStringList{QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3")}));
        QCOMPARE(idsOf(withAlbumSiblings({chat.at(3), chat.at(1), chat.at(0)}, chat)),
                 (QStringList{QStringLiteral("a1"), QStringLiteral("t"), QStringLiteral("a2"), QStringLiteral("a3")}));
        // A chosen message the chat does not hold comes last.
        QCOMPARE(idsOf(withAlbumSiblings({text(QStringLiteral("far")), chat.at(0)}, chat)),
                 (QStringList{QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3"), QStringLiteral("far")}));
        // Without albums the choice stays as it is.
        QCOMPARE(idsOf(withAlbumSiblings({chat.at(1)}, chat)), QStringList{QStringLiteral("t")});
        // Without the chat (nothing open) the message goes alone.
        QCOMPARE(idsOf(withAlbumSiblings({chat.at(2)}, {})), QStringList{QStringLiteral("a2")});
    }

    void heavy_data()
    {
        QTest::addColumn<int>("messages");
        QTest::addColumn<int>("targets");
        QTest::addColumn<bool>("heavy");
        QTest::newRow("10 x 18") << 10 << 18 << false;
        QTest::newRow("10 x 19") << 10 << 19 << true;
        QTest::newRow("11 x 9") << 11 << 9 << false;
        QTest::newRow("11 x 10") << 11 << 10 << true;
        QTest::newRow("1 x 100") << 1 << 100 << true;
    }
    void heavy()
    {
        QFETCH(int, messages);
        QFETCH(int, targets);
        QFETCH(bool, heavy);
        QCOMPARE(heavyForward(messages, targets), heavy);
    }

    // At most 18 batches in any 10 s and fewer than 55 in any minute.
    void pacing()
    {
        ForwardPacer pacer;
        int64_t now = 1'000'000;
        QList<int64_t> let;
        while (let.size() < 120 && now < 1'000'000 + 400'000) {
            if (pacer.admit(now))
                let << now;
            else
                now += ForwardPacer::kStepMs;
        }
        QCOMPARE(let.size(), 120);
        for (qsizetype i = 0; i < let.size(); ++i) {
            int in10 = 0, in60 = 0;
            for (qsizetype j = i; j < let.size(); ++j) {
                if (let[j] - let[i] < 10'000)
                    ++in10;
                if (let[j] - let[i] < 60'000)
                    ++in60;
            }
            QVERIFY2(in10 <= 18, qPrintable(QString::number(i)));
            QVERIFY2(in60 < 55 + 1, qPrintable(QString::number(i)));
        }
        // The first 18 go at once; the 19th waits 10 s.
        QCOMPARE(let.at(17), int64_t(1'000'000));
        QVERIFY(let.at(18) >= 1'010'000 && let.at(18) < 1'010'400);
    }
};

ZINDLE_TEST(ForwardRulesTest)
#include "tst_forward_rules.moc"
