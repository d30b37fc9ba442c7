// The moments tab: the title with the camera button, the lines of posts still being
// published, and the friends' feed below them, filled from the local service.
// ZINDLE_GRAB_DIR set: the tab is grabbed to PNG for a look.

#include "test_main.h"

#include "services/social_fixture.h"

#include "core/lang.h"
#include "home/home_moments_pane.h"
#include "moments/moment_list.h"
#include "moments/moments_hub.h"
#include "moments/pages/moments_feed.h"
#include "ui/toolkit/ui_env.h"

#include <QTest>

using namespace mv;

class TestHomeMomentsTab : public QObject {
    Q_OBJECT
private slots:
    void init() { mvApplyLang(MvLang::zh); }
    void cleanup() { mvApplyLang(MvLang::zh); }

    void feedSitsUnderThePendingLines()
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

        // A post being published pushes the feed down by its line.
        auto draft = std::make_shared<MomentDraft>();
        draft->clientID = QStringLiteral("d1");
        draft->text = QStringLiteral("sending");
        in.pending = {draft};
        pane.set(in);
        QCOMPARE(pane.lineTexts().size(), 1);
        QVERIFY(pane.feed()->geometry().top() > top);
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
};

ZINDLE_TEST(TestHomeMomentsTab)
#include "tst_home_moments_tab.moc"
