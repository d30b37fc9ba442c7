// Texts of the home screen in each language: the rail's tab labels drawn whole, the
// sender before a group's preview with the colon of the language, the blocked-users
// count, and the sign-out confirmation whose title and button say the same thing.

#include "test_main.h"

#include "core/clock.h"
#include "core/detached.h"
#include "core/lang.h"
#include "core/saved_accounts.h"
#include "home/home_page_state.h"
#include "home/home_rail.h"
#include "services/moments_records.h"

#include <QTest>

using namespace mv;

// QFETCH and addColumn carry the language of a row inside a QVariant, which needs the enum known
// as a metatype. The macro specialises a Qt template, so it has to stand at global scope, outside
// the mv and anonymous namespaces.
Q_DECLARE_METATYPE(mv::MvLang)

namespace {

// Both the installed clock and the message times start from this one value, so no preview depends
// on the day the tests run.
constexpr int64_t kStart = 1'760'000'000'000;

// A home page state that is mounted but whose initState is not called. Its session user is "me",
// and that ID is what makes a message from "me" count as the reader's own in the previews.
struct Home {
    HomePageState home;
    Home()
    {
        HomePageInputs in;
        in.session.userID = QStringLiteral("me");
        in.session.email = QStringLiteral("me@zindle.test");
        home.mount(in);
    }
};

void langRows()
{
    QTest::addColumn<MvLang>("lang");
    QTest::newRow("Chinese") << MvLang::zh;
    QTest::newRow("English") << MvLang::en;
    QTest::newRow("Traditional Chinese") << MvLang::zhHant;
    QTest::newRow("Japanese") << MvLang::ja;
}

} // namespace

// Each test applies its row's language first and builds the widgets or the Home afterwards.
// Language and clock are process-wide, so init and cleanup set and undo them around every data
// row, not once for the class.
class TestHomeTexts : public QObject {
    Q_OBJECT

    VirtualClock m_clock{kStart};

private slots:
    void init() { Clock::install(&m_clock); }
    void cleanup()
    {
        // The clock is taken out between rows, so the installed pointer does not outlive m_clock,
        // which dies with the test object. Chinese, the language of the source texts, is put back
        // so that a row's language does not leak into the next test.
        Clock::install(nullptr);
        mvApplyLang(MvLang::zh);
    }

    void railLabelsDrawnWhole_data() { langRows(); }
    void railLabelsDrawnWhole()
    {
        QFETCH(MvLang, lang);
        mvApplyLang(lang);
        TabRail rail;
        // The rail gets the width it asks for itself, in the language applied before it was built.
        // The test therefore fails when the rail's own size hint is too narrow for one of its
        // labels.
        rail.resize(rail.sizeHint().width(), 640);
        rail.show();
        const struct {
            int tab;
            const char *label;
        } tabs[] = {{0, "聊天"}, {1, "好友"}, {3, "朋友圈"}};
        // Each label, plain and in the bolder selected look.
        for (const int selected : {0, 3}) {
            TabRail::Inputs in;
            in.tab = selected;
            rail.set(in);
            for (const auto &t : tabs) {
                // The table holds Chinese source texts, and L() turns them into the row's
                // language. Comparing with the full translation fails as soon as a label is
                // shortened.
                const QString label = L(QString::fromUtf8(t.label));
                QCOMPARE(rail.labelShown(t.tab), label);
            }
        }
    }

    // Only a text too long for any of the rail's sizes is cut.
    void railLabelCutOnlyWhenNothingFits()
    {
        const RailLabel fits = fitRailLabel(QStringLiteral("Moments"), 200, true);
        QCOMPARE(fits.text, QStringLiteral("Moments"));
        const RailLabel cut = fitRailLabel(QStringLiteral("Moments and more moments"), 40, false);
        // U+2026 is the single ellipsis character, so three full stops would not pass. The width
        // is then measured with the font the fit returned, since a width taken in another font or
        // size would prove nothing about the 40 available.
        QVERIFY(cut.text.endsWith(QChar(0x2026)));
        QVERIFY(QFontMetricsF(cut.font).horizontalAdvance(cut.text) <= 40);
    }

    void groupPreviewSender_data()
    {
        QTest::addColumn<MvLang>("lang");
        QTest::addColumn<QString>("mine");
        QTest::addColumn<QString>("theirs");
        // The colon belongs to the language: full-width without a space in Chinese and Japanese,
        // ASCII with a space in English. The message text itself is user content and stays "到了" in
        // each row.
        QTest::newRow("Chinese") << MvLang::zh << QStringLiteral("我：到了") << QStringLiteral("Bob：好的");
        QTest::newRow("English") << MvLang::en << QStringLiteral("Me: 到了") << QStringLiteral("Bob: 好的");
        QTest::newRow("Traditional Chinese") << MvLang::zhHant << QStringLiteral("我：到了")
                                             << QStringLiteral("Bob：好的");
        QTest::newRow("Japanese") << MvLang::ja << QStringLiteral("自分：到了") << QStringLiteral("Bob：好的");
    }
    void groupPreviewSender()
    {
        QFETCH(MvLang, lang);
        QFETCH(QString, mine);
        QFETCH(QString, theirs);
        mvApplyLang(lang);
        Home h;
        // The message built below carries just the sender ID "bob", so the preview has to take the
        // name "Bob" from the people records filled here.
        h.home.account().people().setName(QStringLiteral("bob"), QStringLiteral("Bob"), false);
        auto g = std::make_shared<Thread>(QStringLiteral("g1"), true, QStringLiteral("Team"));
        g->messages = {TextMessage(QStringLiteral("m1"), QStringLiteral("me"), QString(), QStringLiteral("到了"), kStart,
                                   QStringLiteral("g1"))};
        QCOMPARE(h.home.rowTexts().preview(*g), mine);
        // The preview follows the last message of the list: with m1 alone it names the reader, and
        // once m2 is appended, one tick later, it names Bob.
        g->messages.append(TextMessage(QStringLiteral("m2"), QStringLiteral("bob"), QString(), QStringLiteral("好的"),
                                       kStart + 1, QStringLiteral("g1")));
        QCOMPARE(h.home.rowTexts().preview(*g), theirs);
        // A direct chat has no sender before its preview.
        auto d = std::make_shared<Thread>(QStringLiteral("bob"), false, QStringLiteral("Bob"));
        d->messages = {TextMessage(QStringLiteral("m3"), QStringLiteral("me"), QStringLiteral("bob"),
                                   QStringLiteral("到了"), kStart, QString())};
        QCOMPARE(h.home.rowTexts().preview(*d), QStringLiteral("到了"));
    }

    // A chat whose last message is a shared post previews the post's own line in the
    // reader's language, not the text stored with the message.
    void sharedPostPreview_data()
    {
        QTest::addColumn<MvLang>("lang");
        QTest::addColumn<QString>("direct");
        QTest::addColumn<QString>("group");
        // Two colons follow the language here: the one after the group's sender and the one after
        // the post's author. The direct chat has just the second.
        QTest::newRow("Chinese") << MvLang::zh << QStringLiteral("[朋友圈] Ann：去爬山")
                                 << QStringLiteral("Bob：[朋友圈] Ann：去爬山");
        QTest::newRow("English") << MvLang::en << QStringLiteral("[Moments] Ann: 去爬山")
                                 << QStringLiteral("Bob: [Moments] Ann: 去爬山");
    }
    void sharedPostPreview()
    {
        QFETCH(MvLang, lang);
        QFETCH(QString, direct);
        QFETCH(QString, group);
        mvApplyLang(lang);
        Home h;
        h.home.account().people().setName(QStringLiteral("bob"), QStringLiteral("Bob"), false);
        MomentShare share;
        share.postID = QStringLiteral("p1");
        share.userID = QStringLiteral("ann");
        // Ann is not entered in the people records, so the author's name in the expected line
        // comes from the share.
        share.name = QStringLiteral("Ann");
        share.text = QStringLiteral("去爬山");
        TextMessageExtra extra;
        extra.card = share.toCard();
        // This text matches none of the expected previews, so falling back to the stored text
        // fails in Chinese too, where the post's line also contains "[朋友圈]".
        const QString stored = QStringLiteral("stored [朋友圈] text");
        auto d = std::make_shared<Thread>(QStringLiteral("bob"), false, QStringLiteral("Bob"));
        d->messages = {TextMessage(QStringLiteral("m1"), QStringLiteral("bob"), QStringLiteral("me"), stored, kStart,
                                   QString(), extra)};
        QCOMPARE(h.home.rowTexts().preview(*d), direct);
        auto g = std::make_shared<Thread>(QStringLiteral("g1"), true, QStringLiteral("Team"));
        g->messages = {TextMessage(QStringLiteral("m2"), QStringLiteral("bob"), QString(), stored, kStart,
                                   QStringLiteral("g1"), extra)};
        QCOMPARE(h.home.rowTexts().preview(*g), group);
    }

    void blockedCount_data()
    {
        QTest::addColumn<MvLang>("lang");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Chinese, none") << MvLang::zh << 0 << QStringLiteral("0 人");
        QTest::newRow("Chinese, three") << MvLang::zh << 3 << QStringLiteral("3 人");
        QTest::newRow("English, none") << MvLang::en << 0 << QStringLiteral("0 blocked");
        QTest::newRow("English, one") << MvLang::en << 1 << QStringLiteral("1 blocked");
        QTest::newRow("English, three") << MvLang::en << 3 << QStringLiteral("3 blocked");
    }
    void blockedCount()
    {
        QFETCH(MvLang, lang);
        QFETCH(int, count);
        QFETCH(QString, shown);
        mvApplyLang(lang);
        // The count is passed as a string for the %s of the source text. The rows for 0, 1 and 3
        // pin that the English wording is the same for one and for several.
        QCOMPARE(L(QStringLiteral("%s 人"), QString::number(count)), shown);
    }

    void signOutDialog_data()
    {
        QTest::addColumn<MvLang>("lang");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("action");
        // In Chinese the title is the longer "退出登录" and the button the short "退出"; in the other
        // three rows both texts are identical.
        QTest::newRow("Chinese") << MvLang::zh << QStringLiteral("退出登录") << QStringLiteral("退出");
        QTest::newRow("English") << MvLang::en << QStringLiteral("Sign out") << QStringLiteral("Sign out");
        QTest::newRow("Traditional Chinese") << MvLang::zhHant << QStringLiteral("登出") << QStringLiteral("登出");
        QTest::newRow("Japanese") << MvLang::ja << QStringLiteral("ログアウト") << QStringLiteral("ログアウト");
    }
    void signOutDialog()
    {
        QFETCH(MvLang, lang);
        QFETCH(QString, title);
        QFETCH(QString, action);
        mvApplyLang(lang);
        Home h;
        SavedAccount mine;
        mine.email = QStringLiteral("me@zindle.test");
        mine.userID = QStringLiteral("me");
        h.home.savedAccounts() = {std::make_shared<const SavedAccount>(mine)};
        auto asked = std::make_shared<QStringList>();
        HomeHandOver over;
        // Takes the place of the confirmation dialog and records what it would have shown. The
        // list is shared by value because the question is asked from a detached task. The danger
        // flag is stored as a word so that one comparison covers title, button and flag.
        over.ask = [asked](QString t, QString, QString a, bool danger) -> QCoro::Task<bool> {
            *asked = {t, a, danger ? QStringLiteral("danger") : QString()};
            co_return false; // cancelled: nothing else happens
        };
        h.home.accounts().setHandOver(over);
        // logout runs detached, so the question may come later; the QTRY check below keeps the
        // event loop turning until it has been asked.
        startDetached(h.home.accounts().logout());
        QTRY_VERIFY(!asked->isEmpty());
        QCOMPARE(*asked, (QStringList{title, action, QStringLiteral("danger")}));
        // The leave-group button keeps its own word.
        QCOMPARE(L(QStringLiteral("退出")), lang == MvLang::en ? QStringLiteral("Leave") : QStringLiteral("退出"));
    }
};

ZINDLE_TEST(TestHomeTexts)
#include "tst_home_texts.moc"
