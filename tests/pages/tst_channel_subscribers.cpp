// The owner's subscribers and removed-users pages: which page a load asks for (also after
// removals, which move the service's pages up), how answers are taken in and how the list
// ends; and against the local service, paging through while removing finds everybody
// exactly once, and a removed user may join again only once let back.

#include "test_main.h"

#include "page_world.h"

#include "account/auth_widgets.h"
#include "core/appearance.h"
#include "core/chat_api_exception.h"
#include "core/json.h"
#include "core/lang.h"
#include "pages/channels/channel_info_page.h"
#include "pages/channels/channel_join_sheet.h"
#include "pages/channels/channel_subscribers_page.h"
#include "pages/channels/subscriber_paging.h"
#include "services/channel_api.h"
#include "services/social_api.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_menu.h"
#include "ui/toolkit/dialog_script.h"
#include "ui/toolkit/lazy_list.h"

#include <QApplication>
#include <QPushButton>
#include <QSet>
#include <QTest>

using namespace mv;

namespace {

// Fields other than the two set here keep their defaults. Without a nickname the tests expect the
// user ID to stand in as the shown name.
ChannelSubscriber person(const QString &id, const QString &nickname = {})
{
    ChannelSubscriber s;
    s.userID = id;
    s.nickname = nickname;
    return s;
}

// The range is half open and can be joined with +: people(0, 3) + people(5, 47) is u0 to u2 and u5
// to u51, 50 in all.
QList<ChannelSubscriber> people(int from, int count)
{
    QList<ChannelSubscriber> out;
    for (int i = from; i < from + count; ++i)
        out << person(QStringLiteral("u%1").arg(i));
    return out;
}

// Keeps the list's order and any repeats, so comparing the result with an expected list catches a
// missing, doubled or misplaced person at once.
QStringList idsOf(const QList<ChannelSubscriber> &list)
{
    QStringList out;
    for (const ChannelSubscriber &s : list)
        out << s.userID;
    return out;
}

// Empty when no toast has been shown since init() cleared the notice, so a toast left by an
// earlier test can't satisfy a check.
QString lastToast() { return toastNotice().value() ? toastNotice().value()->text : QString(); }

// A channel service that answers page loads from a list and fails on demand, and notes
// the pages asked for.
class ListedChannelApi : public ChannelApi {
public:
    explicit ListedChannelApi(int count) : ChannelApi(Session{}), all(people(0, count)) {}
    // Replaces the service's answers for pages built on this object. Any operation but
    // "subscribers" gets an empty object. A failure is thrown out of the coroutine, so it reaches
    // whoever awaits the call.
    QCoro::Task<json::object> call(QString operation, json::object body) override
    {
        if (operation != QLatin1String("subscribers"))
            co_return json::object{};
        const int64_t page = body.at("page").as_int64();
        // Noted before the failure check, so refused loads count as well: failuresAndEnd() expects
        // 1, 1, 2, 2.
        asked << page;
        if (failNext > 0) {
            --failNext;
            throw ChatApiException(QStringLiteral("网络不太好"));
        }
        json::array list;
        // Pages count from 1 and hold 50. With 120 people page 3 is mid(100, 50), the last 20;
        // with exactly 50 people page 2 is mid(50, 50), an empty list and no error.
        for (const ChannelSubscriber &s : all.mid(qsizetype((page - 1) * 50), 50))
            list.push_back(json::object{{"userID", jstr(s.userID)}, {"nickname", jstr(s.nickname)}});
        // The total is that of the whole list, not of the page sent.
        co_return json::object{{"people", list}, {"total", qint64(all.size())}};
    }
    QList<ChannelSubscriber> all;
    QList<int64_t> asked;
    // How many of the next subscriber loads fail. Each failure uses one up, so setting 1 lets the
    // retry through.
    int failNext = 0;
};

// A public channel of the owner's with `count` subscribers who joined one after another.
struct Followed {
    // Held by reference, so the world has to be declared before this object and outlive it.
    pagetest::PageWorld &world;
    pagetest::Account owner;
    std::shared_ptr<ChannelApi> api;
    ChannelInfo channel;
    QList<pagetest::Account> readers;

    // The channel is created public and the readers join it while it is; only then is it made
    // private if asked. Readers are kept in the order they joined, which is the order the tests
    // expect the service to list them in.
    Followed(pagetest::PageWorld &w, int count, bool isPublic = true) : world(w), owner(w.account(QStringLiteral("olga")))
    {
        api = std::make_shared<ChannelApi>(owner.session);
        channel = world.await(api->create(QStringLiteral("Olga's notes"), QString(), true));
        for (int i = 0; i < count; ++i) {
            // Padded to three digits: r000, r001 and so on, up to r104 for 105 readers.
            readers << world.account(QStringLiteral("r%1").arg(i, 3, 10, QLatin1Char('0')));
            ChannelApi reader(readers.last().session);
            world.await(reader.join(channel.id));
            // Gives each join a time of its own, so the order of the readers doesn't hang on ties.
            world.clock.advance(1000);
        }
        if (!isPublic) {
            json::object changes;
            changes["public"] = false;
            channel = world.await(api->update(channel.id, changes));
        }
        // The value from create() dates from before the joins. Reading it again brings the current
        // count, 105 for 105 readers.
        channel = world.await(api->info(channel.id));
    }
};

} // namespace

// Qt Test runs each private slot as a test, with init() before each one and before each data row;
// a slot ending in _data only fills the rows for its namesake. The tests go from SubscriberPaging
// alone, through pages fed by ListedChannelApi, to pages over the local service set up by
// Followed.
class TestChannelSubscribers : public QObject {
    Q_OBJECT
private slots:
    // Language and toast are global state that outlives a test. The checks compare Chinese texts,
    // and grabs() switches the language while it runs.
    void init()
    {
        mvApplyLang(MvLang::zh);
        toastNotice().set(std::nullopt);
    }

    // The rows follow from where the first unseen subscriber now stands: index page * 50 -
    // removedSince, counted from 0, on page index / 50 + 1. With page 2 and nothing removed that
    // is index 100, page 3.
    void nextPage_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("more");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<int>("removedSince");
        QTest::addColumn<bool>("again");
        QTest::addColumn<int>("asked"); // 0: no load
        QTest::newRow("first load") << 0 << true << false << 0 << false << 1;
        QTest::newRow("next page") << 2 << true << false << 0 << false << 3;
        // A running load blocks another, even one that would start again, so two answers are never
        // taken in side by side.
        QTest::newRow("one running") << 2 << true << true << 0 << false << 0;
        QTest::newRow("one running, again too") << 2 << true << true << 0 << true << 0;
        QTest::newRow("complete") << 3 << false << false << 0 << false << 0;
        // Starting again is allowed on a complete list too, and goes back to page 1.
        QTest::newRow("complete, again") << 3 << false << false << 0 << true << 1;
        // Removals moved the first unseen subscriber up into the last page loaded, or
        // further once more than a page went.
        QTest::newRow("one removed") << 2 << true << false << 1 << false << 2;
        // Index 100 - 50 = 50 is the first place of page 2, so page 2 still holds the first unseen
        // one.
        QTest::newRow("a page removed") << 2 << true << false << 50 << false << 2;
        // Index 100 - 51 = 49 is the last place of page 1, so one removal more steps back a page.
        QTest::newRow("more than a page removed") << 2 << true << false << 51 << false << 1;
        // Starting again wins over the removals, which alone would ask for page 2 (index 97).
        QTest::newRow("again after removals") << 2 << true << false << 3 << true << 1;
    }
    void nextPage()
    {
        QFETCH(int, page);
        QFETCH(bool, more);
        QFETCH(bool, loading);
        QFETCH(int, removedSince);
        QFETCH(bool, again);
        QFETCH(int, asked);
        SubscriberPaging p;
        p.page = page;
        p.more = more;
        p.loading = loading;
        p.removedSince = removedSince;
        // No load comes back as an empty optional. Pages count from 1, so 0 can stand for it
        // without being taken for a page.
        QCOMPARE(p.nextPage(again).value_or(0), int64_t(asked));
    }

    // Repeats already listed are dropped (the count of a full page is taken before); a
    // start again empties the list; removals lower the total, never below zero.
    void applyAndRemove()
    {
        // One object goes through the whole story, so each step builds on the state left by the
        // one before and the order matters.
        SubscriberPaging p;
        p.apply(1, false, people(0, 50), 120, 0);
        QCOMPARE(p.people.size(), 50);
        QVERIFY(p.more);
        QCOMPARE(p.end(), SubscriberListEnd::loadMore);
        p.removed(QStringLiteral("u3"));
        p.removed(QStringLiteral("u4"));
        QCOMPARE(p.total, int64_t(118));
        // 50 loaded less 2 removed puts the first unseen one at index 48, which is on page 1.
        // Going on with page 2 would skip u50 and u51.
        QCOMPARE(p.nextPage(false).value_or(0), int64_t(1));
        // The page asked again: 48 already listed and the two who moved up.
        p.apply(1, false, people(0, 3) + people(5, 47), 118, 2);
        QCOMPARE(p.people.size(), 50);
        // The newcomers are put after the 48 kept, so the list stays in the service's order.
        QCOMPARE(idsOf(p.people).mid(48), (QStringList{"u50", "u51"}));
        // Only two of the answer's 50 were new, yet more stays set because the page came full.
        QVERIFY(p.more);
        // The 2 passed with the answer covers both removals. They are settled now, so the next
        // load moves on to page 2.
        QCOMPARE(p.removedSince, int64_t(0));
        QCOMPARE(p.nextPage(false).value_or(0), int64_t(2));
        p.apply(2, false, people(52, 10), 118, 0);
        // Ten people are short of a full page, and that ends the list although the total says 118
        // and only 60 are listed.
        QVERIFY(!p.more);
        QCOMPARE(p.end(), SubscriberListEnd::space);
        // The second argument is the start again: the 60 listed give way to the one sent, and the
        // total becomes 1.
        p.apply(1, true, people(7, 1), 1, 0);
        QCOMPARE(idsOf(p.people), QStringList{"u7"});
        p.removed(QStringLiteral("u7"));
        // Removing the same person a second time is harmless; the total stays at 0.
        p.removed(QStringLiteral("u7"));
        QCOMPARE(p.total, int64_t(0));
        QCOMPARE(p.end(), SubscriberListEnd::none);
        p.loading = true;
        // Loading is shown ahead of the empty list's end, and an error ahead of loading, which is
        // still set when the error is checked.
        QCOMPARE(p.end(), SubscriberListEnd::loading);
        p.error = QStringLiteral("x");
        QCOMPARE(p.end(), SubscriberListEnd::error);
        // The error stands over an empty list here, with nothing to go on from.
        QVERIFY(p.retryStartsAgain());
        // A nickname of spaces counts as none and gives way to the ID; otherwise the spaces around
        // it are cut off.
        QCOMPARE(subscriberName(person(QStringLiteral("u1"), QStringLiteral("  "))), QStringLiteral("u1"));
        QCOMPARE(subscriberName(person(QStringLiteral("u1"), QStringLiteral(" Ann "))), QStringLiteral("Ann"));
    }

    // A failed first load offers "重试" from page 1; a failure after a page continues with
    // the next one and keeps what was listed; exactly 50 offers "加载更多" once.
    void failuresAndEnd()
    {
        pagetest::PageWorld world;
        auto api = std::make_shared<ListedChannelApi>(50);
        // Set before the page is pushed, because the page starts its first load by itself.
        api->failNext = 1;
        QList<int64_t> counts;
        ChannelSubscribersPage::Inputs in;
        in.api = api;
        in.channel.id = QStringLiteral("ch-1");
        // Differs from the 50 the service reports, so the title shows whether it comes from the
        // channel handed in or from a load.
        in.channel.subs = 7;
        in.onCount = [&](int64_t n) { counts << n; };
        auto *page = new ChannelSubscribersPage(std::move(in));
        QCOMPARE(page->title(), QStringLiteral("订阅者 7"));
        auto out = world.push<QVariant>(page);
        QVERIFY(world.waitUntil([&] { return page->paging().error.has_value(); }));
        // A failed load reports no count, so the opener keeps the number it had.
        QVERIFY(counts.isEmpty());
        AuthTextButton *end = page->scrollToEndButton();
        QVERIFY(end);
        QCOMPARE(end->label(), QStringLiteral("重试"));
        end->click();
        QVERIFY(world.waitUntil([&] { return page->paging().page == 1; }));
        QCOMPARE(page->list()->count(), 52); // the note, 50 rows, the end
        QVERIFY(page->builtRows().first()->first() && !page->builtRows().first()->last());
        QCOMPARE(page->title(), QStringLiteral("订阅者 50"));
        QCOMPARE(counts, QList<int64_t>{50});
        // Asked for again after each load instead of kept: the end changes with the state, and the
        // earlier button may be gone.
        end = page->scrollToEndButton();
        QVERIFY(end);
        // All 50 are listed, but a full page can't tell whether another follows. Only the empty
        // page 2 ends the list.
        QCOMPARE(end->label(), QStringLiteral("加载更多"));
        QVERIFY(page->builtRows().last()->last());
        api->failNext = 1;
        end->click();
        QVERIFY(world.waitUntil([&] { return page->paging().error.has_value(); }));
        // The failure changes what the end shows but not the item count: the note, the 50 rows and
        // the end remain.
        QCOMPARE(page->list()->count(), 52);
        end = page->scrollToEndButton();
        QVERIFY(end);
        end->click(); // "重试" goes on with page 2
        QVERIFY(world.waitUntil([&] { return page->paging().page == 2; }));
        // The refused first load, its retry, the refused page 2 and its retry.
        QCOMPARE(api->asked, (QList<int64_t>{1, 1, 2, 2}));
        QVERIFY(!page->scrollToEndButton()); // only the space is left
        QCOMPARE(page->paging().end(), SubscriberListEnd::space);
    }

    // Paging through 105 subscribers while removing some on the way lists every remaining
    // one exactly once, and the count follows every load and removal.
    void pagingWhileRemoving()
    {
        pagetest::PageWorld world;
        Followed f(world, 105);
        QCOMPARE(f.channel.subs, int64_t(105));
        QList<int64_t> counts;
        ChannelSubscribersPage::Inputs in;
        in.api = f.api;
        in.channel = f.channel;
        in.onCount = [&](int64_t n) { counts << n; };
        auto *page = new ChannelSubscribersPage(std::move(in));
        auto out = world.push<QVariant>(page);
        QVERIFY(world.waitUntil([&] { return page->paging().page == 1; }));
        QSet<QString> removed;
        // Removes through the page as a user would, with the dialog answered by the script. The
        // script has to be ready before remove() starts and live until it is done.
        const auto removeAt = [&](int index) {
            // A copy, as the removal changes the list this entry comes from.
            const ChannelSubscriber who = page->paging().people.at(index);
            DialogScript script;
            script.next().tap(QStringLiteral("移出"));
            auto run = zt::launch(page->remove(who));
            QVERIFY(world.waitUntil([&] { return run->done; }));
            QCOMPARE(lastToast(), QStringLiteral("已移出频道"));
            QVERIFY(!idsOf(page->paging().people).contains(who.userID));
            removed.insert(who.userID);
        };
        removeAt(0);
        removeAt(10);
        // Two are gone already, so 48 are listed and index 47 is the last of them, r049. Together
        // the three calls cover the start, the middle and the end of the page.
        removeAt(49 - 2);
        QCOMPARE(page->title(), QStringLiteral("订阅者 102"));
        QCOMPARE(counts.last(), int64_t(102));
        // In the first round 47 are listed and r050 has moved up to index 47, so page 1 is asked
        // for again and brings r050 to r052; r052 is then removed. Later rounds work the same way
        // until a short page clears more.
        while (page->paging().more) {
            const int64_t before = page->paging().page;
            const qsizetype listed = page->paging().people.size();
            auto run = zt::launch(page->load());
            QVERIFY(world.waitUntil([&] { return run->done; }));
            QVERIFY(page->paging().page >= before);
            // Nobody is removed after the last page, so the loop ends on a finished list that can
            // be compared as it stands.
            if (page->paging().more && page->paging().people.size() > listed)
                removeAt(int(page->paging().people.size()) - 1);
        }
        QStringList expected;
        for (const pagetest::Account &r : f.readers)
            if (!removed.contains(r.userID))
                expected << r.userID;
        // Compares order as well as content: a skipped, repeated or still listed removed person
        // would each show.
        QCOMPARE(idsOf(page->paging().people), expected);
        QCOMPARE(page->paging().total, int64_t(expected.size()));
        // The two extra items are the note at the top and the end.
        QCOMPARE(page->list()->count(), expected.size() + 2);
        QCOMPARE(counts.last(), int64_t(expected.size()));
    }

    // A removed user's join is refused until the owner lets them back on the removed page;
    // letting the last one back leaves "没有被移出的人".
    void removedUntilLetBack()
    {
        pagetest::PageWorld world;
        Followed f(world, 2);
        const pagetest::Account gone = f.readers.first();
        // Goes straight to the service, so the removal is in place before the removed page first
        // loads.
        world.await(f.api->removeSubscriber(f.channel.id, gone.userID));
        // Acts under the removed reader's own session, while f.api is the owner's.
        ChannelApi theirs(gone.session);
        // Stays false if the join goes through or is refused with another text, so both fail the
        // check below.
        bool refused = false;
        try {
            world.await(theirs.join(f.channel.id));
        } catch (const ChatApiException &e) {
            refused = e.message == QStringLiteral("你已被移出这个频道，不能再加入");
        }
        QVERIFY(refused);

        auto *page = new ChannelRemovedPage(f.api, f.channel.id);
        auto out = world.push<QVariant>(page);
        QVERIFY(world.waitUntil([&] { return page->people().has_value(); }));
        QCOMPARE(idsOf(*page->people()), QStringList{gone.userID});
        QVERIFY(page->people()->first().at > 0);
        QCOMPARE(page->letBackButtons().size(), 1);
        {
            DialogScript script;
            script.next().tap(QStringLiteral("允许"));
            // The click starts the work inside the page and gives the test nothing to await, so
            // the shrinking list is what it waits for.
            page->letBackButtons().first()->click();
            QVERIFY(world.waitUntil([&] { return page->people()->isEmpty(); }));
            QCOMPARE(script.seen().front().body, QStringLiteral("「r000」可以重新加入这个频道（不会自动加回来）。"));
        }
        QCOMPARE(lastToast(), QStringLiteral("已允许"));
        QCOMPARE(page->bodyLine(), QStringLiteral("没有被移出的人"));
        // Letting back only lifts the ban. The reader has to join again, and the role "sub" shows
        // that this took effect.
        const ChannelInfo back = world.await(theirs.join(f.channel.id));
        QCOMPARE(back.role, QStringLiteral("sub"));
    }

    // Worked by the keyboard, the pages keep the keys where the user was: the end's
    // "加载更多" goes while the page loads, a removed subscriber's row and a let-back
    // button vanish, and the focus would otherwise be handed to the next control of the
    // window, outside the page.
    void keysStayInPlace_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("focusedAfter"); // the accessible name of the focused control
        // Page 1 lists u0 to u49, so the focus goes to the first row that the load added.
        QTest::newRow("load more") << QStringLiteral("load") << QStringLiteral("u50");
        QTest::newRow("load refused") << QStringLiteral("refused") << QStringLiteral("重试");
        QTest::newRow("remove a middle row") << QStringLiteral("remove 3") << QStringLiteral("u4");
        // There is no row after the last one, so the focus goes to the one before; after a middle
        // row it goes to the one that follows.
        QTest::newRow("remove the last row") << QStringLiteral("remove 49") << QStringLiteral("u48");
        QTest::newRow("let back the first") << QStringLiteral("let back 0") << QStringLiteral("允许再加入 r001");
        // With three people, removing either end leaves r001 as the neighbour, so both rows expect
        // the same name.
        QTest::newRow("let back the last") << QStringLiteral("let back 2") << QStringLiteral("允许再加入 r001");
    }
    void keysStayInPlace()
    {
        QFETCH(QString, step);
        QFETCH(QString, focusedAfter);
        pagetest::PageWorld world;
        // A control of the window after the page: where a vanished control hands the keys.
        auto *outside = new QPushButton(QStringLiteral("outside"), &world.stage->top);
        // Lets the button take focus by Tab and by click, so it is a real candidate when a control
        // vanishes.
        outside->setFocusPolicy(Qt::StrongFocus);
        outside->show();
        // Empty when nothing has the focus, so a lost focus fails the comparison and doesn't
        // crash.
        const auto focusedName = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName() : QString(); };
        if (step.startsWith(QLatin1String("let back"))) {
            Followed f(world, 3);
            for (const pagetest::Account &r : std::as_const(f.readers)) {
                world.await(f.api->removeSubscriber(f.channel.id, r.userID));
                world.clock.advance(1000);
            }
            auto *page = new ChannelRemovedPage(f.api, f.channel.id);
            auto out = world.push<QVariant>(page);
            QVERIFY(world.waitUntil([&] { return page->people().has_value() && page->people()->size() == 3; }));
            // Qt reports a focus widget only in the active window; without this the waits for the
            // focus could not succeed.
            page->window()->activateWindow();
            // The number is the third word here, "let back 2", but the second in "remove 49",
            // hence the different section index further down.
            AuthTextButton *button = page->letBackButtons().at(step.section(QLatin1Char(' '), 2).toInt());
            button->setFocus(Qt::TabFocusReason);
            QVERIFY(world.waitUntil([&] { return QApplication::focusWidget() == button; }));
            DialogScript script;
            script.next().tap(QStringLiteral("允许"));
            QTest::keyClick(button, Qt::Key_Return);
            QVERIFY(world.waitUntil([&] { return page->people()->size() == 2; }));
            // Leaves time for a focus change that comes after the list has shrunk; checking at
            // once could see a state in between.
            world.pass(50);
            QCOMPARE(focusedName(), focusedAfter);
            return;
        }
        auto api = std::make_shared<ListedChannelApi>(120);
        ChannelSubscribersPage::Inputs in;
        in.api = api;
        in.channel.id = QStringLiteral("ch-1");
        in.channel.subs = 120;
        in.onCount = [](int64_t) {};
        auto *page = new ChannelSubscribersPage(std::move(in));
        auto out = world.push<QVariant>(page);
        QVERIFY(world.waitUntil([&] { return page->paging().page == 1; }));
        page->window()->activateWindow();
        if (step == QLatin1String("load") || step == QLatin1String("refused")) {
            // Set after page 1 has arrived, so the refusal hits the load that the key press
            // starts.
            api->failNext = step == QLatin1String("refused") ? 1 : 0;
            AuthTextButton *end = page->scrollToEndButton();
            QVERIFY(end);
            end->setFocus(Qt::TabFocusReason);
            QVERIFY(world.waitUntil([&] { return QApplication::focusWidget() == end; }));
            QTest::keyClick(end, Qt::Key_Return);
            // Not loading is also true before the key press has started anything. The second
            // request in asked shows that page 2 was really tried.
            QVERIFY(world.waitUntil([&] { return !page->paging().loading && api->asked.size() == 2; }));
        } else {
            const int index = step.section(QLatin1Char(' '), 1).toInt();
            const ChannelSubscriber who = page->paging().people.at(index);
            // Row 49 may lie outside the part of the lazy list that has been built. It is brought
            // into view and laid out first, so that its widget exists to take the focus.
            page->list()->jumpToKey(QStringLiteral("u:") + who.userID, 0.5);
            page->list()->ensureLayout();
            QWidget *row = nullptr;
            // These people have no nickname, so a row's accessible name is the plain ID.
            for (CardSlice *slice : page->builtRows())
                if (slice->child()->accessibleName() == who.userID)
                    row = slice->child();
            QVERIFY(row);
            row->setFocus(Qt::TabFocusReason);
            QVERIFY(world.waitUntil([&] { return QApplication::focusWidget() == row; }));
            DialogScript script;
            script.next().tap(QStringLiteral("移出"));
            auto run = zt::launch(page->remove(who));
            QVERIFY(world.waitUntil([&] { return run->done; }));
            QCOMPARE(page->paging().people.size(), 49);
        }
        world.pass(50);
        // The button has no accessible name, so the comparison below would only show an empty
        // text; this check tells focus that left the page from focus that was lost.
        QVERIFY(QApplication::focusWidget() != outside);
        QCOMPARE(focusedName(), focusedAfter);
    }

    // The removal's question names the person and, for a private channel, the invite card;
    // a refusal changes nothing.
    void removalText()
    {
        pagetest::PageWorld world;
        // The last argument makes the channel private, which adds the part about the invite card
        // to the question.
        Followed f(world, 1, false);
        ChannelSubscribersPage::Inputs in;
        in.api = f.api;
        in.channel = f.channel;
        in.onCount = [](int64_t) {};
        auto *page = new ChannelSubscribersPage(std::move(in));
        auto out = world.push<QVariant>(page);
        QVERIFY(world.waitUntil([&] { return page->paging().page == 1; }));
        QCOMPARE(page->paging().people.size(), 1);
        // A click anywhere on the row, also at its far end, opens its menu.
        QVERIFY(world.waitUntil([&] { return !page->builtRows().isEmpty(); }));
        CardSlice *slice = page->builtRows().first();
        // 20 pixels from the right edge at half height, away from the name at the start of the
        // row.
        QTest::mouseClick(slice->child(), Qt::LeftButton, {}, QPoint(slice->child()->width() - 20, slice->child()->height() / 2));
        AnchoredMenuLayer *layer = nullptr;
        // The menu opens as a page of its own on the navigator. The assignment inside the wait
        // keeps its pointer for the close below.
        QVERIFY(world.waitUntil([&] {
            return (layer = qobject_cast<AnchoredMenuLayer *>(world.stage->nav->current()->page())) != nullptr;
        }));
        layer->close();
        // Lets the menu leave before the removal's dialog comes up on the same navigator.
        world.pass(100);
        DialogScript script;
        script.next().tap(QStringLiteral("取消"));
        auto run = zt::launch(page->remove(page->paging().people.first()));
        QVERIFY(world.waitUntil([&] { return run->done; }));
        QCOMPARE(script.seen().front().body,
                 QStringLiteral("「r000」会离开这个频道，之后也不能再加入，除非你在「已移出」里允许他，或单独给他发邀请卡片。"));
        QCOMPARE(page->paging().people.size(), 1);
        QCOMPARE(page->paging().total, int64_t(1));
    }

    // The owner's info page opens the subscribers page from its row; a removal there
    // lowers the count the info page shows and reports it on; removing the last one
    // leaves "还没有订阅者".
    void infoPageCountFollows()
    {
        pagetest::PageWorld world;
        Followed f(world, 1);
        QList<int64_t> changed;
        ChannelInfoPage::Inputs in;
        in.api = f.api;
        in.social = world.social(f.owner);
        in.channel = f.channel;
        in.onChanged = [&](const ChannelInfo &c) { changed << c.subs; };
        auto *info = new ChannelInfoPage(std::move(in));
        auto out = world.push<QVariant>(info);
        // Waiting for this first report keeps it from arriving after the removal, where it could
        // be taken for the removal's own.
        QVERIFY(world.waitUntil([&] { return !changed.isEmpty(); })); // the refresh at start
        // Runs until the subscribers page is closed, so it is launched and its end awaited only
        // after the close at the bottom.
        auto opened = zt::launch(info->openSubscribers());
        ChannelSubscribersPage *page = nullptr;
        QVERIFY(world.waitUntil([&] {
            page = qobject_cast<ChannelSubscribersPage *>(world.stage->nav->current()->page());
            // The current page is of another type until the new one is up. The cast then gives
            // null, and the test of page keeps it from being used.
            return page && page->paging().page == 1;
        }));
        DialogScript script;
        script.next().tap(QStringLiteral("移出"));
        auto run = zt::launch(page->remove(page->paging().people.first()));
        QVERIFY(world.waitUntil([&] { return run->done; }));
        QCOMPARE(page->title(), QStringLiteral("订阅者 0"));
        QCOMPARE(page->paging().end(), SubscriberListEnd::none);
        QCOMPARE(info->channel().subs, int64_t(0));
        QCOMPARE(changed.last(), int64_t(0));
        page->close();
        // The page and the launched call both have to finish before the locals they refer to go
        // out of scope.
        QVERIFY(world.waitUntil([&] { return opened->done; }));
    }

    // The channel's join sheet: title with its fallback, kind and subscribers, about.
    void joinSheetValues_data()
    {
        // Plain literals will do in the rows: Qt Test turns a const char * into a QString, read as
        // UTF-8.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isPublic");
        QTest::addColumn<int>("subs");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        // With no subscribers the subtitle uses words in place of "0 位订阅者".
        QTest::newRow("private, none yet") << "Album" << false << 0 << "Album" << "私有频道 · 还没有订阅者";
        QTest::newRow("public, many") << "News" << true << 1200 << "News" << "公开频道 · 1200 位订阅者";
        // A name of spaces only counts as blank and gives way to "频道".
        QTest::newRow("blank name") << "  " << false << 1 << "频道" << "私有频道 · 1 位订阅者";
    }
    void joinSheetValues()
    {
        QFETCH(QString, name);
        QFETCH(bool, isPublic);
        QFETCH(int, subs);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        ChannelInfo c;
        c.id = QStringLiteral("ch-1");
        c.name = name;
        c.isPublic = isPublic;
        c.subs = subs;
        c.about = QStringLiteral("about");
        const JoinSheet::Inputs in = channelJoinInputs(c, {});
        QCOMPARE(in.title, title);
        QCOMPARE(in.subtitle, subtitle);
        QCOMPARE(in.about, QStringLiteral("about"));
        QCOMPARE(in.action, QStringLiteral("加入频道"));
    }

    // With ZINDLE_PAGES_PNG naming a folder: both subscriber pages and the join sheet,
    // light and dark, Chinese and English.
    void grabs()
    {
        const QString dir = qEnvironmentVariable("ZINDLE_PAGES_PNG");
        if (dir.isEmpty())
            QSKIP("ZINDLE_PAGES_PNG is not set");
        pagetest::PageWorld world;
        Followed f(world, 8);
        // Gives the removed page a row to show; the channel is then read again so that its count
        // is the seven who are left.
        world.await(f.api->removeSubscriber(f.channel.id, f.readers.last().userID));
        f.channel = world.await(f.api->info(f.channel.id));
        for (const bool dark : {false, true}) {
            appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
            for (const MvLang lang : {MvLang::zh, MvLang::en}) {
                mvApplyLang(lang);
                const QString tag = QStringLiteral("%1_%2").arg(lang == MvLang::zh ? QStringLiteral("zh") : QStringLiteral("en"),
                                                                 dark ? QStringLiteral("dark") : QStringLiteral("light"));
                // Pushes a page, waits for its data, saves the picture and closes it again, so
                // each picture starts from the same stage. Files are named like
                // subscribers_zh_light.png.
                const auto grab = [&](QWidget *page, const QString &name) {
                    auto out = world.push<QVariant>(page);
                    world.waitUntil([&] {
                        // Takes either kind of page: the cast that doesn't fit gives null, and its
                        // half of the condition drops out.
                        auto *list = qobject_cast<ChannelSubscribersPage *>(page);
                        auto *removed = qobject_cast<ChannelRemovedPage *>(page);
                        return (list && list->paging().page > 0) || (removed && removed->people());
                    });
                    world.pass(300);
                    world.stage->top.grab().save(dir + QStringLiteral("/%1_%2.png").arg(name, tag));
                    // The cast is unchecked, so only an MvPage may be handed to this lambda.
                    static_cast<MvPage *>(page)->close();
                    world.pass(300);
                };
                ChannelSubscribersPage::Inputs in;
                in.api = f.api;
                in.channel = f.channel;
                in.onCount = [](int64_t) {};
                grab(new ChannelSubscribersPage(in), QStringLiteral("subscribers"));
                grab(new ChannelRemovedPage(f.api, f.channel.id), QStringLiteral("removed"));
                // A copy, so the longer text for the sheet doesn't get into the channel used for
                // the next round's pages.
                ChannelInfo shown = f.channel;
                shown.about = QStringLiteral("Photos and notes for the family, once a week.");
                auto sheet = zt::launch(showChannelJoinSheet(world.stage->root, shown, {}));
                world.pass(600);
                world.stage->top.grab().save(dir + QStringLiteral("/join_sheet_%1.png").arg(tag));
                // The sheet is on top of the navigator by now. Closing it clears the stage for the
                // next language or theme.
                if (auto *top = qobject_cast<MvPage *>(world.stage->nav->current()->page()))
                    top->close();
                world.pass(300);
            }
        }
        // The theme is global and init() doesn't reset it, so tests that run later would otherwise
        // stay in dark mode.
        appThemeMode().set(ThemeMode::light);
        mvApplyLang(MvLang::zh);
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in a .cpp file.
ZINDLE_TEST(TestChannelSubscribers)
#include "tst_channel_subscribers.moc"
