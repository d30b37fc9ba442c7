// The rules of the join flow: which kind an outside link is (tried in order, own hosts
// and scheme only), the 5-s window in which the same link is ignored, and the refusal a
// group join is explained with, in Chinese and in English.

#include "test_main.h"

#include "core/lang.h"
#include "home/join_flow.h"

#include <QTest>

using namespace mv;

Q_DECLARE_METATYPE(LinkTarget::Kind)

class TestJoinRules : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { mvApplyLang(MvLang::zh); }

    void linkKinds_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<LinkTarget::Kind>("kind");
        QTest::addColumn<QString>("value");
        using K = LinkTarget::Kind;
        const QString card = QStringLiteral("abcDEF_12-34");
        QTest::newRow("group invite") << "https://zindle.example/?group=abcdefghij" << K::invite << "group:abcdefghij";
        QTest::newRow("channel invite") << "https://www.zindle.example/?join=abcdefghij" << K::invite
                                        << "join:abcdefghij";
        QTest::newRow("channel without code") << "https://zindle.example/?channel=ch-0123456789ab" << K::invite
                                              << "expired:";
        QTest::newRow("own scheme invite") << "zindle-test://x/?group=abcdefghij" << K::invite << "group:abcdefghij";
        // An invite is tried before a user: a link with both is an invite.
        QTest::newRow("invite before user") << "https://zindle.example/?u=ann1&group=abcdefghij" << K::invite
                                            << "group:abcdefghij";
        QTest::newRow("user by query") << "https://zindle.example/?u=ann1" << K::user << "ann1";
        QTest::newRow("user payload") << "zindle:u:ann1" << K::user << "ann1";
        QTest::newRow("user path") << "https://zindle.example/u/ann1" << K::user << "ann1";
        // A user is tried before a card.
        QTest::newRow("user before card") << "https://zindle.example/?u=ann1&c=" + card << K::user << "ann1";
        QTest::newRow("card by query") << "https://zindle.example/?c=" + card << K::card << card;
        QTest::newRow("card path") << "https://zindle.example/c/" + card << K::card << card;
        // A sticker pack is tried first: a link that also names a group opens the pack.
        QTest::newRow("sticker pack") << "https://zindle.example/?stickers=cats" << K::stickerPack << "cats";
        QTest::newRow("sticker pack with a group") << "https://zindle.example/?stickers=cats&group=abcdefghij"
                                                   << K::stickerPack << "cats";
        QTest::newRow("sticker pack, own scheme") << "zindle-test://any/?stickers=Cats_01" << K::stickerPack
                                                  << "Cats_01";
        // A name the pack pattern refuses is no pack; the next kinds still get the link.
        QTest::newRow("sticker name too short") << "https://zindle.example/?stickers=ab&u=ann1" << K::user << "ann1";
        QTest::newRow("sticker name with a dash") << "https://zindle.example/?stickers=a-b-c" << K::none << "";
        QTest::newRow("foreign host, sticker pack") << "https://evil.example/?stickers=cats" << K::none << "";
        // Only the app's own hosts and scheme.
        QTest::newRow("foreign host, invite") << "https://evil.example/?group=abcdefghij" << K::none << "";
        QTest::newRow("foreign host, user path") << "https://m.zindle.org/u/carol" << K::none << "";
        QTest::newRow("foreign scheme") << "ftp://zindle.example/?u=ann1" << K::none << "";
        QTest::newRow("plain text") << "hello" << K::none << "";
        QTest::newRow("empty") << "  " << K::none << "";
    }
    void linkKinds()
    {
        QFETCH(QString, link);
        QFETCH(LinkTarget::Kind, kind);
        QFETCH(QString, value);
        const LinkTarget target = linkTargetOf(link);
        QCOMPARE(target.kind, kind);
        QCOMPARE(target.value, value);
    }

    void repeatGuard_data()
    {
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QList<bool>>("taken");
        const QString a = QStringLiteral("https://zindle.example/?u=a");
        const QString b = QStringLiteral("https://zindle.example/?u=b");
        QTest::newRow("same link within 5 s") << QStringList{a, a} << QList<qint64>{0, 4999} << QList<bool>{true, false};
        QTest::newRow("same link after 5 s") << QStringList{a, a} << QList<qint64>{0, 5000} << QList<bool>{true, true};
        QTest::newRow("another link at once") << QStringList{a, b, a} << QList<qint64>{0, 1, 2}
                                              << QList<bool>{true, true, true};
        // An ignored repeat does not extend the window.
        QTest::newRow("ignored repeat keeps the window") << QStringList{a, a, a} << QList<qint64>{0, 4000, 5001}
                                                         << QList<bool>{true, false, true};
    }
    void repeatGuard()
    {
        QFETCH(QStringList, links);
        QFETCH(QList<qint64>, times);
        QFETCH(QList<bool>, taken);
        LinkRepeatGuard guard;
        const int64_t start = 1'800'000'000'000;
        for (int i = 0; i < links.size(); ++i)
            QCOMPARE(guard.take(links[i], start + times[i]), taken[i]);
    }

    void joinFailTexts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("shown");
        const char *const refusals[] = {"已经在这个群里", "这个群已经解散", "没有这个群", "这个群已经满了",
                                        "邀请人已经不在这个群里", "没有这条邀请", "邀请已失效，需要重新邀请",
                                        "还不在这个群里"};
        for (const char *r : refusals) {
            const QString source = QString::fromUtf8(r);
            QTest::newRow(qPrintable(QStringLiteral("zh ") + source)) << "zh" << source << source;
            QTest::newRow(qPrintable(QStringLiteral("en source ") + source)) << "en" << source << "=" + source;
        }
        QTest::newRow("unknown, zh") << "zh" << "server exploded" << "暂时不能加入这个群";
        QTest::newRow("unknown, en") << "en" << "server exploded" << "=暂时不能加入这个群";
        QTest::newRow("empty") << "zh" << "" << "暂时不能加入这个群";
    }
    // "=" + a source text: that text's English translation, which must differ from it.
    void joinFailTexts()
    {
        QFETCH(QString, lang);
        QFETCH(QString, given);
        QFETCH(QString, shown);
        mvApplyLang(lang == QLatin1String("en") ? MvLang::en : MvLang::zh);
        if (!shown.startsWith(QLatin1Char('='))) {
            QCOMPARE(joinFail(given), shown);
            return;
        }
        const QString english = L(shown.mid(1));
        QVERIFY2(english != shown.mid(1), qPrintable(QStringLiteral("no English text for ") + shown.mid(1)));
        QCOMPARE(joinFail(given), english);
        // The service's text already in English is recognised as well.
        if (given != QLatin1String("server exploded"))
            QCOMPARE(joinFail(L(given)), english);
    }
};

ZINDLE_TEST(TestJoinRules)
#include "tst_join_rules.moc"
