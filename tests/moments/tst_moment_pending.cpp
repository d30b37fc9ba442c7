// My posts still being published, as cards above the posts of my own moments page
// (never on another person's page): "发送中…", then the failure with "重试" and
// "删除" (asked first); and cards made before the names came following them.

#include "test_main.h"

#include "social_fixture.h"
#include "ui/ui_fixture.h"

#include "core/lang.h"
#include "moments/moment_list.h"
#include "moments/moments_hub.h"
#include "moments/pages/moment_card.h"
#include "moments/pages/moment_pending_card.h"
#include "moments/pages/moment_runs.h"
#include "moments/pages/moment_text_button.h"
#include "moments/pages/moments_feed.h"
#include "moments/pages/user_moments_page.h"
#include "ui/toolkit/dialog_script.h"
#include "ui/toolkit/ui_env.h"

#include <QLabel>
#include <QTest>

using namespace mv;
using namespace st;

namespace {

MomentDraftPtr draftOf(const QString &text)
{
    auto d = std::make_shared<MomentDraft>();
    d->clientID = QStringLiteral("c-") + text;
    d->text = text;
    return d;
}

// The account with a token the service refuses: every post it sends fails.
Session refusedAs(const Account &account)
{
    Session refused = account.session;
    refused.token = QStringLiteral("not-a-token");
    return refused;
}

// A label, or a painted text (whose accessible name is what it shows).
bool showsLabel(QWidget *w, const QString &text)
{
    for (const QLabel *l : w->findChildren<QLabel *>())
        if (l->accessibleName() == text || l->text() == text)
            return true;
    for (const MomentRunsText *t : w->findChildren<MomentRunsText *>())
        if (t->text() == text)
            return true;
    return false;
}

} // namespace

class TestMomentPending : public QObject {
    Q_OBJECT
private slots:
    void init() { mvApplyLang(MvLang::zh); }
    void cleanup() { mvApplyLang(MvLang::zh); }

    // A post being published shows on my own page, above the posts, and not on a
    // friend's; once made it is a post like the others.
    void onlyMyOwnPageListsThem_data()
    {
        QTest::addColumn<bool>("mine");
        QTest::addRow("my page") << true;
        QTest::addRow("a friend's page") << false;
    }
    void onlyMyOwnPageListsThem()
    {
        QFETCH(bool, mine);
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        service.server.makeFriends(ann.userID, bob.userID);
        MomentsHub hub(ann.session, std::make_shared<SocialApi>(ann.session));
        UserMomentsPage::Inputs in;
        in.hub = &hub;
        in.userID = mine ? ann.userID : bob.userID;
        auto *page = new UserMomentsPage(in);
        uitest::Stage stage(QSize(480, 760), page);
        MomentsFeed *feed = page->feed();
        QVERIFY(QTest::qWaitFor([&] { return !feed->list()->loading(); }, 5000));

        hub.publish(draftOf(QStringLiteral("on its way")));
        feed->view()->ensureLayout();
        QCOMPARE(feed->pendingCards().size(), mine ? 1 : 0);
        if (mine) {
            QCOMPARE(feed->rowKey(1).at(0), QChar(0x03)); // under the cover, over the posts
            QCOMPARE(feed->pendingCards().at(0)->stateText(), QStringLiteral("发送中…"));
            QVERIFY(!feed->pendingCards().at(0)->retryButton());
        }
        QVERIFY(QTest::qWaitFor([&] { return hub.pending().isEmpty(); }, 5000));
        feed->view()->ensureLayout();
        QCOMPARE(feed->pendingCards().size(), 0);
        QCOMPARE(feed->list()->posts().size(), mine ? 1 : 0);
    }

    // A refused post stays as a failed card with the service's text; "重试" sends it
    // again, "删除" asks and drops it only when confirmed.
    void failedOnesRetryOrGo_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<bool>("confirm");
        QTest::addRow("zh, dropped") << int(MvLang::zh) << true;
        QTest::addRow("zh, kept") << int(MvLang::zh) << false;
        QTest::addRow("en, dropped") << int(MvLang::en) << true;
    }
    void failedOnesRetryOrGo()
    {
        QFETCH(int, lang);
        QFETCH(bool, confirm);
        mvApplyLang(MvLang(lang));
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Session refused = refusedAs(ann);
        MomentsHub hub(refused, std::make_shared<SocialApi>(refused));
        auto *feed = new MomentsFeed;
        uitest::Stage stage(QSize(420, 700), feed);
        feed->setHub(&hub);

        const MomentDraftPtr draft = draftOf(QStringLiteral("refused"));
        hub.publish(draft);
        QVERIFY(QTest::qWaitFor([&] { return draft->failed; }, 5000));
        feed->view()->ensureLayout();
        QCOMPARE(feed->pendingCards().size(), 1);
        MomentPendingCard *card = feed->pendingCards().at(0);
        QVERIFY(!draft->error.isEmpty());
        QCOMPARE(card->stateText(), draft->error);
        QVERIFY(card->retryButton() && card->dropButton());
        QCOMPARE(card->retryButton()->text(), lang == int(MvLang::en) ? QStringLiteral("Retry") : QStringLiteral("重试"));

        // Retried: sending again, then refused again.
        QTest::mouseClick(card->retryButton(), Qt::LeftButton);
        QCOMPARE(draft->failed, false);
        feed->view()->ensureLayout();
        QCOMPARE(feed->pendingCards().at(0)->stateText(), L(QStringLiteral("发送中…")));
        QVERIFY(QTest::qWaitFor([&] { return draft->failed; }, 5000));

        feed->view()->ensureLayout();
        card = feed->pendingCards().at(0);
        DialogScript script;
        if (confirm)
            script.next().tap(L(QStringLiteral("删除")));
        else
            script.next().dismiss();
        auto out = zt::launch(card->drop());
        QVERIFY(QTest::qWaitFor([&] { return out->done; }, 5000));
        QCOMPARE(hub.pending().size(), confirm ? 0 : 1);
        feed->view()->ensureLayout();
        QCOMPARE(feed->pendingCards().size(), confirm ? 0 : 1);
    }

    // Cards and my posts being published made before the names came show the names
    // once the hub says they changed.
    void cardsFollowNamesThatCameLater()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        service.server.makeFriends(ann.userID, bob.userID);
        MomentsHub bobHub(bob.session, std::make_shared<SocialApi>(bob.session));
        MomentDraft post;
        post.text = QStringLiteral("hello");
        (void)valueOf(bobHub.api().create(MomentsHub::createBody(post)));

        MomentsHub hub(ann.session, std::make_shared<SocialApi>(ann.session));
        QHash<QString, QString> names; // what the account knows; nothing yet
        hub.inputs().nameOf = [&](const QString &userID, const QString &) { return names.value(userID, userID); };
        QString myName;
        hub.inputs().me = [&] { return std::pair<QString, QString>(QString(), myName.isEmpty() ? ann.userID : myName); };
        auto *feed = new MomentsFeed;
        uitest::Stage stage(QSize(420, 700), feed);
        feed->setHub(&hub);
        QVERIFY(QTest::qWaitFor([&] { return feed->list()->posts().size() == 1; }, 5000));
        // Listed at once; its send needs the event loop, which nothing below turns.
        hub.publish(draftOf(QStringLiteral("mine")));
        feed->view()->ensureLayout();
        const QString postID = feed->list()->posts().at(0).id;
        QVERIFY(feed->cardOf(postID));
        QVERIFY(showsLabel(feed->cardOf(postID), bob.userID));
        QCOMPARE(feed->pendingCards().size(), 1);
        QVERIFY(showsLabel(feed->pendingCards().at(0), ann.userID));

        int renamed = 0;
        connect(feed, &MomentsFeed::renamed, this, [&] { ++renamed; });
        names.insert(bob.userID, QStringLiteral("Bobby"));
        myName = QStringLiteral("Annie");
        hub.renamed();
        QCOMPARE(renamed, 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the old rows' parts
        feed->view()->ensureLayout();
        QVERIFY(showsLabel(feed->cardOf(postID), QStringLiteral("Bobby")));
        QVERIFY(!showsLabel(feed->cardOf(postID), bob.userID));
        QVERIFY(showsLabel(feed->pendingCards().at(0), QStringLiteral("Annie")));
        QVERIFY(QTest::qWaitFor([&] { return hub.pending().isEmpty(); }, 5000));
    }

    // With ZINDLE_GRAB_DIR set: my page with a failed post and one being sent, for a look.
    void grabsForALook_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("lang");
        QTest::newRow("light-zh") << false << int(MvLang::zh);
        QTest::newRow("dark-en") << true << int(MvLang::en);
    }
    void grabsForALook()
    {
        const QString dir = qEnvironmentVariable("ZINDLE_GRAB_DIR");
        if (dir.isEmpty())
            QSKIP("grabs only when ZINDLE_GRAB_DIR is set");
        QFETCH(bool, dark);
        QFETCH(int, lang);
        UiEnv::instance().setSystemDark(dark);
        mvApplyLang(MvLang(lang));
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Session refused = refusedAs(ann);
        MomentsHub hub(refused, std::make_shared<SocialApi>(refused));
        hub.inputs().me = [] { return std::pair<QString, QString>(QString(), QStringLiteral("Ann")); };
        UserMomentsPage::Inputs in;
        in.hub = &hub;
        in.userID = ann.userID;
        auto *page = new UserMomentsPage(in);
        uitest::Stage stage(QSize(480, 760), page);
        const MomentDraftPtr failed = draftOf(QStringLiteral("A picnic by the lake, photos to follow."));
        hub.publish(failed);
        QVERIFY(QTest::qWaitFor([&] { return failed->failed; }, 5000));
        hub.publish(draftOf(QStringLiteral("Sending this one now")));
        page->feed()->view()->ensureLayout();
        QCoreApplication::processEvents();
        page->grab().save(dir + QStringLiteral("/pending-%1.png").arg(QString::fromLatin1(QTest::currentDataTag())));
        UiEnv::instance().setSystemDark(false);
        QVERIFY(QTest::qWaitFor([&] { return hub.pending().size() == 2 && hub.pending().at(0)->failed; }, 5000));
    }
};

ZINDLE_TEST(TestMomentPending)
#include "tst_moment_pending.moc"
