// The moments tab: the title with the camera button, and the friends' feed below it,
// filled from the local service, with my posts still being published on top.
// ZINDLE_GRAB_DIR set: the tab is grabbed to PNG for a look.

#include "test_main.h"

#include "services/social_fixture.h"

#include "core/lang.h"
#include "home/home_moments_pane.h"
#include "moments/moment_list.h"
#include "moments/moments_hub.h"
#include "moments/pages/moment_pending_card.h"
#include "moments/pages/moments_feed.h"
#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/ui_env.h"

#include <QTest>

using namespace mv;

class TestHomeMomentsTab : public QObject {
    Q_OBJECT
private slots:
    void init() { mvApplyLang(MvLang::zh); }
    void cleanup() { mvApplyLang(MvLang::zh); }

    void pendingPostsLeadTheFeed()
    {
        st::Service service;
        const st::Account ann = service.account(QStringLiteral("ann"));
        const st::Account bob = service.account(QStringLiteral("bob"));
        service.server.makeFriends(ann.userID, bob.userID);
        MomentsHub bobHub(bob.session, std::make_shared<SocialApi>(bob.session));
        MomentDraft post;
        post.text = QStringLiteral("bob's weekend");
        (void)st::valueOf(bobHub.api().create(MomentsHub::createBody(post)));
        MomentsHub annHub(ann.session, std::make_shared<SocialApi>(ann.session));

        MomentsPane pane;
        pane.resize(420, 640);
        MomentsPane::Inputs in;
        in.hub = &annHub;
        in.onCompose = [](QWidget *) {};
        pane.set(in);
        pane.show();
        QVERIFY(QTest::qWaitFor([&] { return pane.feed()->list()->look() == MomentList::Look::Shown; }, 5000));
        QCOMPARE(pane.feed()->list()->posts().size(), 1);
        const int top = pane.feed()->geometry().top();
        QVERIFY(top > 0);
        QCOMPARE(pane.feed()->geometry().bottom(), pane.height() - 1);

        // A post being published shows as a card above the posts, in the feed, and
        // gives way to the post once the service made it.
        auto draft = std::make_shared<MomentDraft>();
        draft->clientID = QStringLiteral("d1");
        draft->text = QStringLiteral("sending");
        annHub.publish(draft);
        QVERIFY(pane.feed()->rowKey(0).startsWith(QLatin1Char(0x03))); // no cover here
        QVERIFY(QTest::qWaitFor([&] { return pane.feed()->pendingCards().size() == 1; }, 5000));
        QCOMPARE(pane.feed()->pendingCards().at(0)->stateText(), QStringLiteral("发送中…"));
        QCOMPARE(pane.feed()->geometry().top(), top);
        QVERIFY(QTest::qWaitFor([&] { return annHub.pending().isEmpty(); }, 5000));
        QCOMPARE(pane.feed()->pendingCards().size(), 0);
        QCOMPARE(pane.feed()->list()->posts().size(), 2);
        QCOMPARE(pane.feed()->list()->posts().at(0).text, QStringLiteral("sending"));
        // The same hub keeps the same list (no new first load).
        const MomentList *list = pane.feed()->list();
        pane.set(in);
        QCOMPARE(pane.feed()->list(), list);

        if (qEnvironmentVariableIsSet("ZINDLE_GRAB_DIR")) {
            for (const bool dark : {false, true}) {
                UiEnv::instance().setSystemDark(dark);
                pane.feed()->view()->ensureLayout();
                pane.grab().save(qEnvironmentVariable("ZINDLE_GRAB_DIR") +
                                 QStringLiteral("/moments-tab-%1.png").arg(dark ? "dark" : "light"));
            }
            UiEnv::instance().setSystemDark(false);
        }
    }

    // A friend's new post marks the tab until the tab is seen: the home screen hands the
    // tab its inputs while another tab is shown, and that does not start the feed (whose
    // start clears the mark on the service).
    void newPostMarkStaysUntilTheTabIsSeen()
    {
        st::Service service;
        const st::Account ann = service.account(QStringLiteral("ann"));
        const st::Account bob = service.account(QStringLiteral("bob"));
        service.server.makeFriends(ann.userID, bob.userID);
        service.server.recordRequests(true);
        MomentsHub bobHub(bob.session, std::make_shared<SocialApi>(bob.session));
        MomentDraft post;
        post.text = QStringLiteral("bob's weekend");
        (void)st::valueOf(bobHub.api().create(MomentsHub::createBody(post)));
        MomentsHub annHub(ann.session, std::make_shared<SocialApi>(ann.session));
        QVERIFY(st::succeeds(annHub.refreshBadge()));
        QCOMPARE(annHub.badge().posts, 1);

        QWidget home;
        home.resize(420, 640);
        auto *pane = new MomentsPane(&home);
        pane->resize(420, 640);
        pane->hide(); // another tab is shown
        home.show();
        MomentsPane::Inputs in;
        in.hub = &annHub;
        pane->set(in);
        pane->set(in);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(annHub.badge().posts, 1);
        QVERIFY(service.requestsTo(QStringLiteral("/moments/seen")).isEmpty());
        QVERIFY(!pane->feed()->list());

        pane->show(); // the tab opens
        QVERIFY(QTest::qWaitFor([&] { return pane->feed()->list() && !pane->feed()->list()->loading(); }, 5000));
        QCOMPARE(annHub.badge().posts, 0);
        QVERIFY(QTest::qWaitFor([&] { return service.requestsTo(QStringLiteral("/moments/seen")).size() == 1; }));
        QCOMPARE(pane->feed()->list()->posts().size(), 1);
    }

    // Unread notices: a pill under the cover ("%s 条新消息") that opens the notices; none
    // at 0.
    void noticePillUnderTheCover_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<int>("unread");
        QTest::addColumn<QString>("pill");
        QTest::newRow("none") << int(MvLang::zh) << 0 << QString();
        QTest::newRow("one") << int(MvLang::zh) << 1 << QStringLiteral("1 条新消息");
        QTest::newRow("three, en") << int(MvLang::en) << 3 << QStringLiteral("New messages: 3");
    }
    void noticePillUnderTheCover()
    {
        QFETCH(int, lang);
        QFETCH(int, unread);
        QFETCH(QString, pill);
        mvApplyLang(MvLang(lang));
        st::Service service;
        const st::Account ann = service.account(QStringLiteral("ann"));
        MomentsHub annHub(ann.session, std::make_shared<SocialApi>(ann.session));
        MomentsPane pane;
        pane.resize(420, 640);
        int opened = 0;
        MomentsPane::Inputs in;
        in.hub = &annHub;
        in.unread = unread;
        in.onInbox = [&] { ++opened; };
        in.coverKey = QStringLiteral("cover");
        in.cover = [] {
            auto *cover = new QWidget;
            cover->setMinimumHeight(200);
            return cover;
        };
        pane.set(in);
        pane.show();
        pane.feed()->view()->ensureLayout();
        QWidget *lead = pane.feed()->view()->rowWidget(pane.feed()->rowKey(0));
        QVERIFY(lead);
        MvPressable *shown = nullptr;
        for (MvPressable *p : lead->findChildren<MvPressable *>())
            shown = p;
        QCOMPARE(shown ? shown->accessibleName() : QString(), pill);
        if (qEnvironmentVariableIsSet("ZINDLE_GRAB_DIR"))
            pane.grab().save(qEnvironmentVariable("ZINDLE_GRAB_DIR") + QStringLiteral("/moments-pill-%1.png").arg(unread));
        if (shown) {
            QTest::mouseClick(shown, Qt::LeftButton);
            QCOMPARE(opened, 1);
        }
    }
};

ZINDLE_TEST(TestHomeMomentsTab)
#include "tst_home_moments_tab.moc"
