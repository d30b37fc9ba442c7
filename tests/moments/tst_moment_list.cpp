// The list behind the feed: pages appended with repeated posts dropped, the next
// page only near the end and one at a time, the cache shown before the first
// answer and replaced by it, a failed first load with "重试", changes from the
// hub applied by ID; and the feed view paged to its end against the local service.

#include "test_main.h"

#include "social_fixture.h"
#include "ui/ui_fixture.h"

#include "core/clock.h"
#include "core/lang.h"
#include "moments/moment_list.h"
#include "moments/moments_hub.h"
#include "moments/pages/moment_text_button.h"
#include "moments/pages/moments_feed.h"
#include "core/json.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/after_frame.h"
#include "ui/toolkit/lazy_list.h"

#include <QCoroSignal>
#include <QScopeGuard>
#include <QTest>

using namespace mv;
using namespace st;

namespace {

// The text is built from the ID, so a test can tell an untouched post from a changed one by its
// text: ID "b" gives "post b". Fields not set here keep their defaults, and a test that needs a
// posting time sets `at` itself.
Moment postNamed(const QString &id)
{
    Moment m;
    m.id = id;
    m.author.userID = QStringLiteral("bob");
    m.text = QStringLiteral("post ") + id;
    return m;
}

// Builds one answer of the feed with the posts in the order given. An empty cursor marks the last
// page; the tests rely on the list asking for nothing further after it.
MomentPage pageOf(const QStringList &ids, const QString &cursor)
{
    MomentPage p;
    for (const QString &id : ids)
        p.items.append(postNamed(id));
    p.cursor = cursor;
    return p;
}

// Keeps both order and repeats, so comparing its result with a list of IDs also catches a post in
// the wrong place or one that shows twice.
QStringList idsOf(const QList<Moment> &posts)
{
    QStringList out;
    for (const Moment &m : posts)
        out << m.id;
    return out;
}

// Holds a fetch until released.
class Gate : public QObject {
    Q_OBJECT
public:
    // Wakes only a fetch that is already waiting on the signal. An emission is not remembered, so
    // a fetch that starts waiting afterwards stays held until the next release.
    void release() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

// Used for hubs built with a null SocialApi, where the posts come from the test's own fetch
// function; the token is therefore just a filler.
Session sessionOf(const QString &user)
{
    Session s;
    s.userID = user;
    s.token = QStringLiteral("t");
    return s;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in `_data` supplies the rows for the
// slot of the same name. init and cleanup run around every row. A failing QVERIFY or QCOMPARE
// returns from the function it stands in, so settings that must be put back are held in scope
// guards.
class TestMomentList : public QObject {
    Q_OBJECT
private slots:
    // The checks compare with Chinese literals, while some tests switch to English midway, so the
    // language is set again before and after each row.
    void init() { mvApplyLang(MvLang::zh); }
    void cleanup() { mvApplyLang(MvLang::zh); }

    // The second page overlaps the first: of c, d, b, e, the posts c and b are already in the list
    // and are dropped, while d and e are appended in order. That gives a, b, c, d, e.
    void pagesDropRepeatedPosts()
    {
        QStringList asked;
        MomentList list(nullptr, [&](QString cursor) -> QCoro::Task<MomentPage> {
            asked << cursor;
            if (cursor.isEmpty())
                co_return pageOf({"a", "b", "c"}, QStringLiteral("c"));
            co_return pageOf({"c", "d", "b", "e"}, QString());
        });
        QVERIFY(succeeds(list.refresh()));
        QCOMPARE(list.look(), MomentList::Look::Shown);
        QVERIFY(!list.wantsMore(599) || list.cursor() == QStringLiteral("c"));
        QVERIFY(!list.wantsMore(600)); // not near the end yet
        // The argument is the distance left to the end of the list: 600 is still too far to ask
        // for a page, 100 is near enough.
        QVERIFY(list.wantsMore(100));
        QVERIFY(succeeds(list.more()));
        QCOMPARE(idsOf(list.posts()), (QStringList{"a", "b", "c", "d", "e"}));
        QCOMPARE(list.cursor(), QString());
        QVERIFY(!list.wantsMore(0)); // the end
        // Called directly at the end, more() still succeeds but fetches nothing: `asked` holds
        // just the empty cursor of the first load and "c".
        QVERIFY(succeeds(list.more()));
        QCOMPARE(asked, (QStringList{"", "c"}));
    }

    // The first fetch answers at once and the second waits at the gate, which keeps the list in
    // its loading state for as long as the test needs. The gate is declared before the list, so it
    // is still there when the list is destroyed.
    void oneNextPageAtATime()
    {
        Gate gate;
        int fetches = 0;
        MomentList list(nullptr, [&](QString cursor) -> QCoro::Task<MomentPage> {
            ++fetches;
            if (cursor.isEmpty())
                co_return pageOf({"a"}, QStringLiteral("a"));
            co_await qCoro(&gate, &Gate::opened);
            co_return pageOf({"b"}, QString());
        });
        QVERIFY(succeeds(list.refresh()));
        list.scrolled(10);
        QVERIFY(list.loadingMore());
        // Nearer the end than before, but a page is already on its way, so this must not start a
        // fetch. The count stays at two: the first load and one next page.
        list.scrolled(5);
        QVERIFY(!list.wantsMore(5));
        QCOMPARE(fetches, 2);
        gate.release();
        QVERIFY(QTest::qWaitFor([&] { return !list.loadingMore(); }, 3000));
        QCOMPARE(idsOf(list.posts()), (QStringList{"a", "b"}));
    }

    // The fetch is a coroutine, so its exception travels in the task rather than out of the call.
    // The list turns it into a toast, ends the loading state and keeps cursor "a", and the same
    // page can then be asked for again.
    void nextPageFailureIsToastedAndKeepsTheCursor()
    {
        bool fail = true;
        QStringList toasts;
        MomentList list(nullptr, [&](QString cursor) -> QCoro::Task<MomentPage> {
            if (!cursor.isEmpty() && fail)
                throw ChatApiException(QStringLiteral("网络不好"), 500);
            co_return cursor.isEmpty() ? pageOf({"a"}, QStringLiteral("a")) : pageOf({"b"}, QString());
        });
        list.onToast = [&](const QString &t) { toasts << t; };
        QVERIFY(succeeds(list.refresh()));
        QVERIFY(succeeds(list.more()));
        QCOMPARE(toasts, QStringList{QStringLiteral("网络不好")});
        QCOMPARE(list.cursor(), QStringLiteral("a"));
        QVERIFY(!list.loadingMore());
        fail = false;
        QVERIFY(succeeds(list.more()));
        QCOMPARE(idsOf(list.posts()), (QStringList{"a", "b"}));
    }

    void cacheShowsUntilTheFirstPageReplacesIt()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        MomentsHub hub(ann.session, std::make_shared<SocialApi>(ann.session));
        // Saved before the list starts, so that startFeed() has something to show while the first
        // page is held at the gate.
        hub.saveCache({postNamed(QStringLiteral("old1")), postNamed(QStringLiteral("old2"))});
        Gate gate;
        MomentList list(&hub, [&](QString) -> QCoro::Task<MomentPage> {
            co_await qCoro(&gate, &Gate::opened);
            co_return pageOf({"new1"}, QStringLiteral("new1"));
        });
        // With this on, the first page is also written to the hub's cache, which is why the two
        // saved posts have become one at the end.
        list.setSavesCache(true);
        list.startFeed();
        // Checked without waiting: the saved posts must be there as soon as startFeed() returns,
        // not after a turn of the event loop.
        QCOMPARE(idsOf(list.posts()), (QStringList{"old1", "old2"}));
        QCOMPARE(list.look(), MomentList::Look::Shown);
        QVERIFY(!list.wantsMore(0)); // never paging from cached posts
        gate.release();
        QVERIFY(QTest::qWaitFor([&] { return list.posts().size() == 1; }, 3000));
        QCOMPARE(idsOf(list.posts()), QStringList{"new1"});
        QCOMPARE(hub.readCache().size(), std::size_t(1));
    }

    // A feed saved by an earlier run, with the first page slow or refused at the local
    // service. Slow: the saved cards show at once with "没有更多了" and ask for no next
    // page, then the page replaces them and is written back. Refused once the saved
    // cards show: they stay, with no toast and no "重试"; F5 then loads. Refused before
    // the saved feed was read: the error and "重试" show and the saved cards never do;
    // "重试" then loads.
    void savedFeedWithASlowOrFailingFirstPage_data()
    {
        QTest::addColumn<QString>("answer"); // "hold" or "refuse"
        QTest::addColumn<bool>("readLate");  // the saved feed read only after the answer
        QTest::addRow("slow first page") << "hold" << false;
        QTest::addRow("failing after the saved feed shows") << "refuse" << false;
        QTest::addRow("failing before the saved feed is read") << "refuse" << true;
    }
    void savedFeedWithASlowOrFailingFirstPage()
    {
        QFETCH(QString, answer);
        QFETCH(bool, readLate);
        Service service;
        // feedAsks below counts from this record, so recording has to be on before the feed sends
        // its first request.
        service.server.recordRequests(true);
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        service.server.makeFriends(ann.userID, bob.userID);
        MomentsHub bobHub(bob.session, std::make_shared<SocialApi>(bob.session));
        for (int i = 0; i < 25; ++i) { // more than one page: the answer has a cursor
            MomentDraft d;
            d.text = QStringLiteral("fresh %1").arg(i);
            (void)valueOf(bobHub.api().create(MomentsHub::createBody(d)));
        }
        MomentsHub hub(ann.session, std::make_shared<SocialApi>(ann.session));
        hub.saveCache({postNamed(QStringLiteral("old1")), postNamed(QStringLiteral("old2"))});
        // The toast notice is shared by the whole process. Clearing it here means the later checks
        // for no toast speak of this row alone.
        toastNotice().set(std::nullopt);
        const QString path = QStringLiteral("/moments/feed");
        // The answer is arranged before the feed gets its hub or source, because either one starts
        // the first load.
        if (answer == QLatin1String("hold"))
            service.server.holdPath(path);
        else
            service.server.answerPath(path, 500);
        const auto feedAsks = [&] { return service.requestsTo(path).size(); };

        auto *feed = new MomentsFeed;
        uitest::Stage stage(QSize(420, 600), feed);
        // setHub() shows the saved feed itself as part of starting. Giving the source by hand
        // leaves that step out, so the test can call restore() after the refusal has come in.
        if (readLate) {
            // The feed's own start, with the saved feed read only once the answer came.
            MomentsFeed::Source source;
            source.fetch = [&hub](QString cursor) { return hub.api().feed(cursor); };
            feed->setSource(&hub, source);
            feed->list()->setSavesCache(true);
            QVERIFY(QTest::qWaitFor([&] { return !feed->list()->loading(); }, 5000));
            // Too late by design: the first load has already failed, so this must leave the list
            // empty and the error in place, as the last branch below checks.
            feed->list()->restore();
        } else {
            feed->setHub(&hub);
        }
        // Counts a button only while it is visible, and gives null when there is none. One branch
        // needs it to be absent and another presses it.
        const auto retryButton = [&]() -> MomentTextButton * {
            for (auto *b : feed->findChildren<MomentTextButton *>())
                if (b->isVisible() && b->text() == QStringLiteral("重试"))
                    return b;
            return nullptr;
        };

        if (answer == QLatin1String("hold")) {
            QCOMPARE(idsOf(feed->list()->posts()), (QStringList{"old1", "old2"}));
            feed->view()->ensureLayout();
            QCOMPARE(feed->footerText(), QStringLiteral("没有更多了"));
            // Waits until the first request has reached the service, so that the count of one is
            // settled before the jump to the end is tried.
            QVERIFY(QTest::qWaitFor([&] { return feedAsks() == 1; }, 5000));
            feed->view()->jumpTo(feed->view()->maxOffset()); // no next page from saved posts
            // Gives whatever the jump has queued a turn to run before the requests are counted
            // again.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            QCOMPARE(feedAsks(), 1);
            service.server.releasePath(path);
        } else if (!readLate) {
            // Waiting for the error as well as the end of loading makes sure the refusal has
            // really arrived. The list then knows of the error but keeps it quiet, because it
            // still has posts to show.
            QVERIFY(QTest::qWaitFor([&] { return !feed->list()->loading() && feed->list()->error(); }, 5000));
            QCOMPARE(idsOf(feed->list()->posts()), (QStringList{"old1", "old2"}));
            feed->view()->ensureLayout();
            QCOMPARE(feed->footerText(), QStringLiteral("没有更多了"));
            QVERIFY(!retryButton());
            QVERIFY(!toastNotice().value());
            // The refusal must be lifted before the key press, or the reload would get the same
            // 500.
            service.server.clearAnswers(path);
            QTest::keyClick(feed, Qt::Key_F5);
        } else {
            QCOMPARE(feed->list()->look(), MomentList::Look::Failed);
            QVERIFY(feed->list()->posts().isEmpty());
            feed->view()->ensureLayout();
            // With no posts to show, the footer carries the error text itself in place of the line
            // for the end of the list.
            QCOMPARE(feed->footerText(), *feed->list()->error());
            MomentTextButton *retry = retryButton();
            QVERIFY(retry);
            QVERIFY(!feed->cardOf(QStringLiteral("old1")));
            QVERIFY(!toastNotice().value());
            service.server.clearAnswers(path);
            retry->setFocus(Qt::TabFocusReason);
            QTest::keyClick(retry, Qt::Key_Return);
        }
        // The page replaces what showed and is written back.
        QVERIFY(QTest::qWaitFor([&] { return !feed->list()->posts().isEmpty() &&
                                             feed->list()->posts().first().text.startsWith(QStringLiteral("fresh")); },
                                5000));
        // The wait above looks for text starting with "fresh" because in two of the rows the list
        // is never empty: it begins with "post old1", which a test for emptiness alone would
        // accept.
        QVERIFY(!idsOf(feed->list()->posts()).contains(QStringLiteral("old1")));
        // 25 posts do not fit in one page, so the answer carries a cursor, and paging is possible
        // again now that real posts have replaced the saved ones.
        QVERIFY(!feed->list()->cursor().isEmpty());
        QVERIFY(!feed->list()->error());
        const auto saved = hub.readCache();
        QCOMPARE(int(saved.size()), int(feed->list()->posts().size()));
        // The cache holds each post as JSON, so the first entry is parsed back before its ID is
        // compared. A matching count alone would not show that the right posts were written, in
        // the right order.
        QCOMPARE(Moment::from(json::value(saved.front())).id, feed->list()->posts().first().id);
        feed->view()->ensureLayout();
        QVERIFY(feed->cardOf(feed->list()->posts().first().id));
    }

    void failedFirstLoadShowsTheErrorUntilRetried_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addRow("zh") << int(MvLang::zh);
        QTest::addRow("en") << int(MvLang::en);
    }
    void failedFirstLoadShowsTheErrorUntilRetried()
    {
        QFETCH(int, lang);
        mvApplyLang(MvLang(lang));
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        Session wrong = ann.session;
        // A token the service does not know makes it refuse the first load, so the error shown is
        // a real one from the service and not one made up by the test.
        wrong.token = QStringLiteral("not-a-token");
        MomentsHub hub(wrong, std::make_shared<SocialApi>(wrong));
        auto *feed = new MomentsFeed;
        uitest::Stage stage(QSize(420, 600), feed);
        feed->setHub(&hub);
        QVERIFY(QTest::qWaitFor([&] { return !feed->list()->loading(); }, 5000));
        QCOMPARE(feed->list()->look(), MomentList::Look::Failed);
        const QString error = *feed->list()->error();
        QVERIFY(!error.isEmpty());
        feed->view()->ensureLayout();
        QCOMPARE(feed->footerText(), error);
        MomentTextButton *retry = nullptr;
        for (auto *b : feed->findChildren<MomentTextButton *>())
            if (b->text() == L(QStringLiteral("重试")))
                retry = b;
        QVERIFY(retry);
        // The button was found through L(), which would match even if the translation were
        // missing; the literal texts pin down what each language really shows.
        QCOMPARE(retry->text(), lang == int(MvLang::en) ? QStringLiteral("Retry") : QStringLiteral("重试"));
        // The same service error in the other language reads otherwise.
        mvApplyLang(lang == int(MvLang::en) ? MvLang::zh : MvLang::en);
        // A second list makes the same refused request after the language has changed. Its message
        // must differ from the one kept in `error`, which shows that the text follows the language
        // in force.
        MomentList again(&hub, [&](QString c) { return hub.api().feed(c); });
        QVERIFY(succeeds(again.refresh()));
        QVERIFY(*again.error() != error);
    }

    // Every row starts from a, b and sends a post whose text is "changed". A new post goes to the
    // front; publishing a known one neither moves nor rewrites it; an update rewrites a known post
    // in place; an unknown ID changes nothing when updated or removed.
    void hubChangesApplyById_data()
    {
        QTest::addColumn<int>("kind"); // 0 published, 1 updated, 2 removed
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("textOfB");
        QTest::addRow("published, new") << 0 << "z" << QStringList{"z", "a", "b"} << "post b";
        QTest::addRow("published, known") << 0 << "b" << QStringList{"a", "b"} << "post b";
        QTest::addRow("updated, known") << 1 << "b" << QStringList{"a", "b"} << "changed";
        QTest::addRow("updated, unknown") << 1 << "q" << QStringList{"a", "b"} << "post b";
        QTest::addRow("removed, known") << 2 << "a" << QStringList{"b"} << "post b";
        QTest::addRow("removed, unknown") << 2 << "q" << QStringList{"a", "b"} << "post b";
    }
    void hubChangesApplyById()
    {
        QFETCH(int, kind);
        QFETCH(QString, id);
        QFETCH(QStringList, ids);
        QFETCH(QString, textOfB);
        MomentsHub hub(sessionOf(QStringLiteral("me")), nullptr);
        MomentList list(&hub, [](QString) -> QCoro::Task<MomentPage> { co_return pageOf({"a", "b"}, QString()); });
        QVERIFY(succeeds(list.refresh()));
        int changes = 0;
        // Connected after the first load, so that load's own signals are not counted.
        connect(&list, &MomentList::changed, this, [&] { ++changes; });
        Moment m = postNamed(id);
        m.text = QStringLiteral("changed");
        if (kind == 0)
            Q_EMIT hub.changed(MomentChange{true, m, QString()});
        else if (kind == 1)
            hub.updated(m);
        else
            hub.removed(id);
        QCOMPARE(idsOf(list.posts()), ids);
        for (const Moment &p : list.posts())
            if (p.id == QLatin1String("b"))
                QCOMPARE(p.text, textOfB);
        // A row that expects a, b with "post b" expects no effect, and then the list must not
        // signal a change either. "published, known" must give zero signals, "published, new" at
        // least one.
        const bool same = ids == QStringList{"a", "b"} && textOfB == QLatin1String("post b");
        QCOMPARE(changes > 0, !same);
    }

    // The times under the cards move on while the feed stays open: at the minute, the
    // hour and midnight, all from one timer for the page.
    void cardTimesMoveOnWithTheClock()
    {
        // 90 seconds before midnight, local time. The posts are then from 23:58:10, 22:59:00 and
        // 20:58:30, so two short steps of the clock cross a minute, an hour and a day.
        const int64_t start = QDateTime(QDate(2026, 3, 10), QTime(23, 58, 30)).toMSecsSinceEpoch();
        VirtualClock clock(start);
        Clock::install(&clock);
        // Locals are destroyed in reverse order, so the stage and its feed go first, then this
        // guard uninstalls the clock, and the clock itself goes last. This holds on an early
        // return too.
        auto restore = qScopeGuard([] { Clock::install(nullptr); });
        MomentsHub hub(sessionOf(QStringLiteral("ann")), nullptr);
        MomentPage page = pageOf({"a", "b", "c"}, QString());
        page.items[0].at = start - 20'000;           // "刚刚"
        page.items[1].at = start - 59 * 60'000 - 30'000; // "59 分钟前"
        page.items[2].at = start - 3 * 3'600'000;    // "3 小时前"
        auto *feed = new MomentsFeed;
        uitest::Stage stage(QSize(420, 900), feed);
        MomentsFeed::Source source;
        source.fetch = [page](QString) -> QCoro::Task<MomentPage> { co_return page; };
        feed->setSource(&hub, source);
        QVERIFY(QTest::qWaitFor([&] { return feed->list()->posts().size() == 3; }, 3000));
        feed->view()->ensureLayout();
        const auto times = [&] {
            QStringList out;
            // A card that has not been built gives "-", so it shows up as a mismatch in the
            // comparison instead of a null access.
            for (const QString id : {"a", "b", "c"})
                out << (feed->cardOf(id) ? feed->cardOf(id)->timeLine() : QStringLiteral("-"));
            return out;
        };
        QCOMPARE(times(), (QStringList{"刚刚", "59 分钟前", "3 小时前"}));
        QCOMPARE(clock.pending(), 1); // one timer, not one per card
        // The time is now 23:59:10. The first post is 60 seconds old and the second 60 minutes and
        // 10 seconds, so both cross a boundary, while the third stays at three hours.
        clock.advance(40'000);
        QCOMPARE(times(), (QStringList{"1 分钟前", "1 小时前", "3 小时前"}));
        clock.advance(50'000); // past midnight
        // At 00:00:00 the first post is 110 seconds old and still reads in minutes although it is
        // from the day before; the other two, an hour or more old, turn to "昨天".
        QCOMPARE(times(), (QStringList{"1 分钟前", "昨天", "昨天"}));
        // Still one: each tick must replace the timer rather than add another.
        QCOMPARE(clock.pending(), 1);
        // The language follows too.
        mvApplyLang(MvLang::en);
        clock.advance(60'000);
        QCOMPARE(times(), (QStringList{"2 min ago", "Yesterday", "Yesterday"}));
        // A page gone takes its timer with it.
        delete feed;
        QCOMPARE(clock.pending(), 0);
    }

    // The feed fills its own background in the page's colour, in the theme shown: a
    // scroll then moves the cards that stay in view and paints only what comes in. (A
    // see-through feed had every card, the pane and what lies under it painted again in
    // each frame of a fling.)
    void scrollPaintsOnlyTheCardsComingIn_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addRow("light") << false;
        QTest::addRow("dark, switched to while shown") << true;
    }
    void scrollPaintsOnlyTheCardsComingIn()
    {
        QFETCH(bool, dark);
        auto restore = qScopeGuard([] { UiEnv::instance().setSystemDark(false); });
        UiEnv::instance().setSystemDark(false);
        MomentsHub hub(sessionOf(QStringLiteral("ann")), nullptr);
        QStringList ids;
        for (int i = 0; i < 200; ++i)
            ids << QStringLiteral("p%1").arg(i);
        const MomentPage page = pageOf(ids, QString());
        auto *feed = new MomentsFeed;
        uitest::Stage stage(QSize(420, 600), feed);
        MomentsFeed::Source source;
        source.fetch = [page](QString) -> QCoro::Task<MomentPage> { co_return page; };
        feed->setSource(&hub, source);
        QVERIFY(QTest::qWaitFor([&] { return feed->list()->posts().size() == 200; }, 3000));
        // Set only after the cards are built, so the dark row checks that a feed already on screen
        // takes the new colour.
        UiEnv::instance().setSystemDark(dark);
        LazyList *list = feed->view();
        // Well away from the top, so that there are cards to leave at one edge and to come in at
        // the other in every round.
        list->jumpTo(3000);
        settleFrames();

        // The margin beside the cards shows the page's colour.
        const QImage shot = list->grab().toImage();
        QCOMPARE(QColor(shot.pixel(3, shot.height() / 2)).rgb(), Jb::page(dark).rgb());

        // Installed on the application, so it sees paint events for every widget. Returning false
        // lets each event go on to its receiver, which keeps the painting itself unchanged.
        struct Painted : QObject {
            QList<QWidget *> widgets;
            bool eventFilter(QObject *o, QEvent *e) override
            {
                if (e->type() == QEvent::Paint)
                    widgets << static_cast<QWidget *>(o);
                return false;
            }
        } painted;
        const int step = 60;
        for (int round = 0; round < 6; ++round) {
            stage.top.repaint(); // nothing waits to be painted when the scroll starts
            QHash<QWidget *, QRect> before;
            for (const QString &key : list->visibleKeys())
                if (QWidget *row = list->rowWidget(key))
                    before.insert(row, row->geometry());
            // Rows the thumb covers may rightly be painted, so its places are gathered before and
            // after the scroll, and also moved up by one step, since the scroll shifts its old
            // pixels along with the cards.
            QList<QRect> bars; // the scroll bar's thumb, which rows under it are painted for
            for (QWidget *w : list->findChildren<QWidget *>())
                if (w->isVisible() && w->width() < 40 && w->parentWidget() != list && !before.contains(w))
                    bars << w->geometry();
            painted.widgets.clear();
            qApp->installEventFilter(&painted);
            list->scrollBy(step);
            // Makes sure the scroll has painted something; otherwise a scroll that never happened
            // would pass the checks below.
            QTRY_VERIFY(!painted.widgets.isEmpty());
            settleFrames();
            qApp->removeEventFilter(&painted);
            for (QWidget *w : list->findChildren<QWidget *>())
                if (w->isVisible() && w->width() < 40 && w->parentWidget() != list && !before.contains(w))
                    bars << w->geometry() << w->geometry().translated(0, -step);
            // Where pixels already on screen can land. In a list 600 high, a card at 500..599
            // moves to 440..539 and must not be painted again; one reaching past 539 had a part
            // below the edge that was never drawn, so it is left out.
            const QRect kept(0, 0, list->width(), list->height() - step);
            for (auto it = before.cbegin(); it != before.cend(); ++it) {
                const QRect now = it.value().translated(0, -step);
                const bool underBar = std::any_of(bars.cbegin(), bars.cend(),
                                                  [&](const QRect &b) { return b.intersects(now) || b.intersects(it.value()); });
                if (!kept.contains(now) || underBar)
                    continue;
                QVERIFY2(!painted.widgets.contains(it.key()),
                         qPrintable(QStringLiteral("a card at %1..%2 that stayed in view was painted again")
                                        .arg(now.top())
                                        .arg(now.bottom())));
            }
        }
    }

    void feedPagedToItsEndAgainstTheService()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        service.server.makeFriends(ann.userID, bob.userID);
        MomentsHub bobHub(bob.session, std::make_shared<SocialApi>(bob.session));
        for (int i = 0; i < 45; ++i) {
            MomentDraft d;
            d.text = QStringLiteral("post %1").arg(i);
            (void)valueOf(bobHub.api().create(MomentsHub::createBody(d)));
        }
        MomentsHub annHub(ann.session, std::make_shared<SocialApi>(ann.session));
        auto *feed = new MomentsFeed;
        uitest::Stage stage(QSize(420, 600), feed);
        feed->setHub(&annHub);
        QVERIFY(QTest::qWaitFor([&] { return !feed->list()->loading(); }, 5000));
        const int first = int(feed->list()->posts().size());
        // The first page must hold some of the posts but not all, or the rest of the test would
        // not page at all.
        QVERIFY(first > 0 && first < 45);
        // Only a scroll asks for the next page.
        QVERIFY(QTest::qWaitFor([&] {
            // The jump is repeated on every poll because each page that arrives moves the end
            // further down; a single jump would stop short of the new end.
            feed->view()->jumpTo(feed->view()->maxOffset());
            return feed->list()->posts().size() == 45 && feed->list()->cursor().isEmpty() &&
                   !feed->list()->loadingMore();
        }, 10000));
        QStringList seen = idsOf(feed->list()->posts());
        seen.removeDuplicates();
        // The list already has 45 entries, so 45 left after dropping repeats proves that none came
        // twice and none is missing.
        QCOMPARE(seen.size(), 45);
        feed->view()->jumpTo(feed->view()->maxOffset());
        feed->view()->ensureLayout();
        QCOMPARE(feed->footerText(), QStringLiteral("没有更多了"));
        // The list builds cards lazily, so the last one exists only because the view was moved to
        // the end and laid out.
        QVERIFY(feed->cardOf(feed->list()->posts().last().id));
        // Saves a picture for looking at when the variable names a folder; the result of the test
        // does not depend on it.
        if (qEnvironmentVariableIsSet("ZINDLE_GRAB_DIR"))
            feed->grab().save(qEnvironmentVariable("ZINDLE_GRAB_DIR") + QStringLiteral("/moments_feed.png"));
    }
};

ZINDLE_TEST(TestMomentList)
#include "tst_moment_list.moc"
