// Chat-list rows and the in-app banner as the user meets them: a voice draft shows its
// own length, a second message of the same chat renews the banner, and a message to a
// chat far down a long list brings that chat to the list's first row, in view.

#include "home_page_open.h"
#include "home_fixture.h"
#include "test_main.h"

#include "bridge/picked_file.h"
#include "home/home_chat_list.h"
#include "home/home_chat_row.h"
#include "home/home_detail_host.h"
#include "home/home_frame.h"
#include "home/home_page.h"
#include "home/home_status.h"
#include "ui/toolkit/lazy_list.h"
#include "ui/toolkit/motion.h"

#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeWorld;
using hometest::openHome;

namespace {

const InAppBanner *bannerOf(HomePage &page) { return qobject_cast<const InAppBanner *>(page.frame()->banner()); }

} // namespace

class TestHomeRows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setMotionEnabled(false); }

    void voiceDraftShowsItsLength_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("draft");
        QTest::newRow("two minutes five") << 125 << QStringLiteral("[语音] 2:05");
        QTest::newRow("five seconds") << 5 << QStringLiteral("[语音] 0:05");
        QTest::newRow("an hour") << 3600 << QStringLiteral("[语音] 60:00");
    }
    void voiceDraftShowsItsLength()
    {
        QFETCH(int, seconds);
        QFETCH(QString, draft);
        mvApplyLang(MvLang::zh);
        HomePageState home;
        HomePageInputs in;
        in.session.userID = QStringLiteral("me");
        home.mount(in);
        Thread t(QStringLiteral("bob"), false, QStringLiteral("Bob"));
        t.draft = QStringLiteral("typed before recording");
        PickedFile clip;
        clip.name = QStringLiteral("voice.m4a");
        clip.seconds = seconds;
        t.voiceDraft = std::make_shared<const PickedFile>(clip);
        QCOMPARE(rowTileOf(home, t, QString()).draft, draft);
        // Without the clip the typed draft shows again.
        t.voiceDraft.reset();
        QCOMPARE(rowTileOf(home, t, QString()).draft, QStringLiteral("typed before recording"));
    }

    void secondMessageRenewsBanner()
    {
        HomeWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const Account bob = world.account(QStringLiteral("bob"));
        world.befriend(ann, bob);
        auto page = openHome(world, ann);

        world.send(bob, ann, QStringLiteral("第一条"));
        QVERIFY(world.waitUntil([&] { return bannerOf(*page) && bannerOf(*page)->body() == QStringLiteral("第一条"); },
                                2'000));
        QCOMPARE(bannerOf(*page)->title(), QStringLiteral("bob"));
        world.send(bob, ann, QStringLiteral("第二条"));
        QVERIFY(world.waitUntil([&] { return bannerOf(*page) && bannerOf(*page)->body() == QStringLiteral("第二条"); },
                                2'000));
        QCOMPARE(bannerOf(*page)->key(), threadKeyOf(bob.userID, false));
        QVERIFY(world.escaped.isEmpty());
    }

    void messageBringsFarChatToTheFirstRow()
    {
        HomeWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        constexpr int kChats = 1000;
        QCOMPARE(world.server.addDemoChats(ann.userID, kChats, 1), kChats);
        const QString peer = world.server.userIdOf(QStringLiteral("demo-peer-%1@zindle.test").arg(ann.userID));
        QVERIFY(!peer.isEmpty());
        world.pass(1'000);

        auto page = openHome(world, ann);
        ChatList *list = page->frame()->chatList();
        QVERIFY(world.waitUntil([&] { return list->keys().size() >= kChats; }, 120'000));
        // The chat at the bottom of the list, far below the rows on screen.
        QString far;
        for (const QString &key : list->keys())
            if (key.startsWith(QLatin1String("g:")))
                far = key;
        QVERIFY(!far.isEmpty());
        QVERIFY(list->keys().indexOf(far) > 100);
        QVERIFY(!list->rowOf(far));

        QVERIFY(world.server.postText(peer, QString(), far.mid(2), QStringLiteral("最新的一条"),
                                      QStringLiteral("far-late-1")) > 0);
        QVERIFY(world.waitUntil([&] { return !list->keys().isEmpty() && list->keys().first() == far; }, 10'000));
        // And on screen: the first row the list shows.
        QVERIFY(world.waitUntil([&] { return list->list()->visibleKeys().value(0) == far; }, 2'000));
        QCOMPARE(list->rowOf(far)->info().preview, QStringLiteral("Demo peer：最新的一条"));

        // Scrolled down the list, the rows the user reads stay put when another chat moves up.
        list->list()->jumpTo(20'000);
        QVERIFY(world.waitUntil([&] { return !list->list()->visibleKeys().isEmpty(); }, 1'000));
        const QString reading = list->list()->visibleKeys().value(1);
        // The last group of the list (the direct chats without messages come after it).
        QString other;
        for (const QString &key : list->keys())
            if (key.startsWith(QLatin1String("g:")))
                other = key;
        QVERIFY(world.server.postText(peer, QString(), other.mid(2), QStringLiteral("又一条"),
                                      QStringLiteral("far-late-2")) > 0);
        QVERIFY(world.waitUntil([&] { return list->keys().first() == other; }, 10'000));
        world.pass(200);
        QVERIFY(list->list()->visibleKeys().contains(reading));
        QVERIFY(!list->list()->visibleKeys().contains(other));
        QVERIFY(world.escaped.isEmpty());
    }
};

ZINDLE_TEST(TestHomeRows)
#include "tst_home_rows.moc"
