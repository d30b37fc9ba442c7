// The friend requests page against the local service: the two tabs and their status
// lines, the greeting shown in the interface language, answers (one per request, a
// cancelled refusal sends nothing, a refusal with a block), the 8 s reload on the
// virtual clock, loads asked for during a load collapsed into one, and a reload that
// changes nothing rebuilding no row.

#include "test_main.h"

#include "services/social_fixture.h"

#include "core/clock.h"
#include "core/lang.h"
#include "pages/people/friend_applies_page.h"
#include "pages/people/page_button.h"
#include "pages/people/person_tile.h"
#include "pages/people/shown_greeting.h"
#include "ui/kit/jb_text.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace mv;
using namespace st;

namespace {

// Given without the "/api" prefix, as requestsTo() takes it in these tests. holdPath() and
// releasePath() are passed the full path, so their calls put "/api" in front.
const QString kIncomingPath = QStringLiteral("/friend/get_friend_apply_list");

// What the page asked of its respond callback. The test and the callback hold it through one
// shared_ptr, so the counts can be read while an answer is still running and after the page is
// gone. A call counts even if the service were to turn the answer down.
struct Answers {
    int calls = 0;
    QList<bool> blocks;
};

// Builds the page's inputs for one account with both callbacks scripted. refuseChoice stands for
// the user's reply to the refusal question: nullopt is a cancel, false refuses, true refuses and
// blocks. The default lets a refusal through without a block.
FriendAppliesPage::Inputs appliesInputs(const Account &me, std::shared_ptr<Answers> answers,
                                        std::optional<bool> refuseChoice = false)
{
    FriendAppliesPage::Inputs in;
    in.api = std::make_shared<SocialApi>(me.session);
    in.userID = me.userID;
    const Session session = me.session;
    // The captured session and answers live in the closure and not in the coroutine's frame, so
    // the stored callback has to outlive each task it has started. The request is taken by value
    // for the same reason: it is used again after the first wait.
    in.respond = [session, answers](FriendRequest r, bool accept, bool block, bool) -> QCoro::Task<bool> {
        ++answers->calls;
        answers->blocks << block;
        SocialApi api(session);
        co_await api.respondToRequest(r, accept);
        // The block follows the refusal and is sent for a refusal only; with accept set, the block
        // flag is recorded but sends nothing.
        if (!accept && block)
            co_await api.block(r.fromUserID);
        co_return true;
    };
    // Replies at once with the scripted choice and opens no dialog, so a refusal runs through
    // without anyone pressing a button.
    in.askRefuse = [refuseChoice](QWidget *, QString) -> QCoro::Task<std::optional<bool>> { co_return refuseChoice; };
    return in;
}

// Bob's requests page holding thirty requests (more rows than it shows), on a virtual
// clock that keeps the 8 s reload out of the counts.
struct ThirtyAsking {
    // Ties the installed clock to a member's lifetime, so a test that returns early from a failed
    // check still takes the clock out again.
    struct ClockIn {
        explicit ClockIn(VirtualClock *c) { Clock::install(c); }
        ~ClockIn() { Clock::install(nullptr); }
    };
    VirtualClock clock;
    // The member order matters. The clock is installed before the service and the page are made,
    // and destruction runs backwards: the page goes first, then the service, then the clock is
    // uninstalled, and only then is the VirtualClock itself destroyed.
    ClockIn clockIn{&clock};
    Service service;
    Account bob = service.account(QStringLiteral("bob"));
    std::unique_ptr<FriendAppliesPage> page;

    // Sends the requests and shows the page once it has loaded them.
    bool open()
    {
        // Each request comes from an account of its own, u0 to u29, so the page gets thirty
        // separate rows with distinct keys.
        for (int i = 0; i < 30; ++i) {
            const Account other = service.account(QStringLiteral("u%1").arg(i));
            if (!succeeds(SocialApi(other.session).addFriend(bob.userID, QString())))
                return false;
        }
        page = std::make_unique<FriendAppliesPage>(appliesInputs(bob, std::make_shared<Answers>()));
        page->resize(400, 500);
        page->show();
        // Waits in real time while running the event loop, and gives false if the load hasn't
        // ended by the default timeout. The virtual clock isn't advanced here, so no periodic
        // reload adds to the counts.
        return QTest::qWaitFor([&] { return !page->loading(); });
    }
};

} // namespace

// Drives the page through its own methods (answer, load, tabRequests, shownRows) and checks the
// outcome on the page and, for answers, on the service too. Each test that needs a service makes a
// new one with its own accounts, so no request or friendship carries over. The slots ending in
// _data feed rows to the test of the same name.
class TestFriendAppliesPage : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test and each data row. The expected texts are Chinese unless
    // a row says otherwise, and a row that stopped halfway in English can't pass its language on
    // to the next.
    void init() { mvApplyLang(MvLang::zh); }

    void shownGreetingTexts_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        const int zh = int(MvLang::zh);
        const int en = int(MvLang::en);
        // The spaces around a greeting are dropped, those inside it are kept.
        QTest::newRow("plain") << zh << "  你好  " << "你好";
        QTest::newRow("default, zh") << zh << "申请添加您为好友" << "申请添加您为好友";
        // The default greeting is stored in Chinese and recognised after trimming, then shown in
        // the reader's language. The expected text is read from the language table, so rewording a
        // translation doesn't break this row.
        QTest::newRow("default, en") << en << " 申请添加您为好友 " << tableL(MvLang::en, QStringLiteral("申请添加您为好友"));
        QTest::newRow("default in English, read in English")
            << en << tableL(MvLang::en, QStringLiteral("申请添加您为好友"))
            << tableL(MvLang::en, QStringLiteral("申请添加您为好友"));
        QTest::newRow("picture label") << en << "[图片]" << tableL(MvLang::en, QStringLiteral("[图片]"));
        // Only the label in front is translated; the caption after the space is the sender's own
        // text and stays as typed.
        QTest::newRow("picture with caption") << en << "[图片] sunset"
                                              << tableL(MvLang::en, QStringLiteral("[图片]")) + " sunset";
        QTest::newRow("gif with caption") << zh << "[GIF动图] 哈哈" << "[GIF动图] 哈哈";
        // Here the whole pattern is looked up with %s for the name, so a translation is free to
        // place the name elsewhere: "[文件] a.pdf" becomes the translated "[文件] %s" filled with
        // "a.pdf".
        QTest::newRow("file with name") << en << "[文件] a.pdf"
                                        << fillL(tableL(MvLang::en, QStringLiteral("[文件] %s")), {QStringLiteral("a.pdf")});
        QTest::newRow("sticker") << en << "[表情] 🙂"
                                 << fillL(tableL(MvLang::en, QStringLiteral("[表情] %s")), {QStringLiteral("🙂")});
        // A label counts only when a space or the end of the text follows it. Glued to other text
        // it is ordinary writing, so it stays untranslated even in English.
        QTest::newRow("label glued to text") << en << "[图片]x" << "[图片]x";
    }
    void shownGreetingTexts()
    {
        QFETCH(int, lang);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        // shownGreeting() takes no language argument, so the language has to be applied before the
        // call.
        mvApplyLang(MvLang(lang));
        QCOMPARE(shownGreeting(stored), shown);
    }

    void statusLabels_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("toMe");
        QTest::addColumn<QString>("label");
        QTest::newRow("accepted, to me") << 1 << true << "已同意";
        QTest::newRow("refused, to me") << -1 << true << "已拒绝";
        // A request still waiting for my answer has no status text; its row offers the accept and
        // refuse buttons instead.
        QTest::newRow("pending, to me") << 0 << true << "";
        QTest::newRow("accepted, mine") << 1 << false << "对方已同意";
        QTest::newRow("refused, mine") << -1 << false << "对方已拒绝";
        QTest::newRow("pending, mine") << 0 << false << "等待验证";
        // For my own requests a result other than 1 or -1 reads as pending, so an unknown value
        // such as 7 claims neither an acceptance nor a refusal.
        QTest::newRow("odd value, mine") << 7 << false << "等待验证";
    }
    void statusLabels()
    {
        QFETCH(int, result);
        QFETCH(bool, toMe);
        QFETCH(QString, label);
        FriendRequest r;
        r.handleResult = result;
        QCOMPARE(friendRequestStatus(r, toMe), label);
    }

    // Requests to me in the first tab, mine in the second, each with its status line.
    void tabsSplitAndRows()
    {
        Service service;
        const Account bob = service.account(QStringLiteral("bob"));
        const Account ann = service.account(QStringLiteral("ann"));
        const Account cat = service.account(QStringLiteral("cat"));
        const Account dan = service.account(QStringLiteral("dan"));
        QVERIFY(succeeds(SocialApi(ann.session).addFriend(bob.userID, QStringLiteral("[图片] hello"))));
        SocialApi bobApi(bob.session);
        QVERIFY(succeeds(bobApi.addFriend(cat.userID, QString())));
        QVERIFY(succeeds(bobApi.addFriend(dan.userID, QString())));
        SocialApi catApi(cat.session);
        // Cat has received one request, Bob's, so the first entry is the one to accept. Dan's is
        // left unanswered, which gives the second tab one row of each status.
        QVERIFY(succeeds(catApi.respondToRequest(valueOf(catApi.incomingRequests()).first(), true)));
        FriendAppliesPage page(appliesInputs(bob, std::make_shared<Answers>()));
        // The first load is started by the constructor: the page is already loading though it was
        // never shown.
        QVERIFY(page.loading());
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.tabRequests(0).size(), 1);
        QCOMPARE(page.tabRequests(1).size(), 2);
        const auto first = page.shownRows(0);
        QCOMPARE(first.size(), 1);
        QCOMPARE(first[0].first, QStringLiteral("ann"));
        // The subtitle is the ID line and then the greeting. The request is pending, so no status
        // line follows them.
        QCOMPARE(first[0].second, QStringLiteral("ID ") + ann.userID + QStringLiteral("\n[图片] hello"));
        const QString key = friendRequestKey(page.tabRequests(0).first());
        QVERIFY(page.acceptButton(key) && page.refuseButton(key));
        QStringList second;
        // Keeps the name and the last subtitle line, which is the status, so the generated IDs
        // needn't be spelled out. Sorting then makes the check independent of which of Bob's two
        // requests is listed first.
        for (const auto &row : page.shownRows(1))
            second << row.first + QLatin1Char('|') + row.second.split(QLatin1Char('\n')).last();
        second.sort();
        QCOMPARE(second, (QStringList{QStringLiteral("cat|对方已同意"), QStringLiteral("dan|等待验证")}));
    }

    // A row is as tall as its lines (the ID, the greeting) and the buttons fit their
    // labels, in both languages.
    void rowsShowWholeTexts_data()
    {
        QTest::addColumn<bool>("english");
        QTest::newRow("Chinese") << false;
        QTest::newRow("English") << true;
    }
    void rowsShowWholeTexts()
    {
        QFETCH(bool, english);
        mvApplyLang(english ? MvLang::en : MvLang::zh);
        Service service;
        const Account bob = service.account(QStringLiteral("bob"));
        const Account ann = service.account(QStringLiteral("ann"));
        QVERIFY(succeeds(SocialApi(ann.session).addFriend(bob.userID, QString())));
        FriendAppliesPage page(appliesInputs(bob, std::make_shared<Answers>()));
        page.resize(360, 500);
        page.show();
        QTRY_VERIFY(!page.loading());
        const QString key = friendRequestKey(page.tabRequests(0).first());
        auto *row = qobject_cast<PersonTile *>(page.rowWidget(0, key));
        QVERIFY(row);
        QCOMPARE(row->subtitle().count(QLatin1Char('\n')), 1); // the ID and the greeting
        JbText *sub = nullptr;
        // The tile's subtitle label is found by its text, since the check needs the widget's real
        // geometry and not just the string.
        for (JbText *t : row->findChildren<JbText *>()) {
            if (t->text() == row->subtitle())
                sub = t;
        }
        QVERIFY(sub);
        // Tried repeatedly because the layout gives the label its size only once events have run.
        // The height needed is asked for at the width it really got, so lines wrapped in the
        // narrow page count as well.
        QTRY_VERIFY(sub->width() > 0 && sub->height() >= sub->heightForWidth(sub->width()));
        // Keeps the check above from passing trivially: the text has to need more height than the
        // label's minimum, or a row squeezed to that minimum would go unnoticed.
        QVERIFY(sub->heightForWidth(sub->width()) > sub->minimumSizeHint().height()); // two lines at least
        auto *accept = qobject_cast<PageButton *>(page.acceptButton(key));
        QVERIFY(accept);
        // The translated labels differ in length, so a width that suits one language may cut the
        // other; on failure the label is printed.
        QVERIFY2(accept->width() >= accept->fittingWidth(), qPrintable(accept->text()));
        mvApplyLang(MvLang::zh);
    }

    // Two quick presses send one answer; the row then shows its status, no buttons.
    void acceptOnce()
    {
        Service service;
        const Account bob = service.account(QStringLiteral("bob"));
        const Account ann = service.account(QStringLiteral("ann"));
        QVERIFY(succeeds(SocialApi(ann.session).addFriend(bob.userID, QString())));
        auto answers = std::make_shared<Answers>();
        FriendAppliesPage page(appliesInputs(bob, answers));
        QTRY_VERIFY(!page.loading());
        // A copy taken before the answers start. Both calls get the same pending request, whatever
        // the page does to its own list meanwhile.
        const FriendRequest r = page.tabRequests(0).first();
        // No event runs between the two launches, so the second call comes while the first still
        // waits for the service. It finds the request's key marked as being answered and ends
        // without calling respond.
        auto one = zt::launch(page.answer(r, true));
        auto two = zt::launch(page.answer(r, true));
        QVERIFY(page.isAnswering(friendRequestKey(r)));
        QTRY_VERIFY(one->done && two->done);
        QCOMPARE(answers->calls, 1);
        QCOMPARE(page.tabRequests(0).first().handleResult, int64_t(1));
        QCOMPARE(page.shownRows(0).first().second.split(QLatin1Char('\n')).last(), QStringLiteral("已同意"));
        QVERIFY(!page.acceptButton(friendRequestKey(r)));
        // Asked from Ann's side, so the acceptance is proved on the service and not only in the
        // page's own list.
        QVERIFY(valueOf(SocialApi(ann.session).isStillFriend(bob.userID)));
    }

    // A cancelled refusal sends nothing; a refusal with a block blacklists the requester,
    // and a new request of theirs is refused by the service.
    void refuse_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("block");
        QTest::newRow("cancelled") << true << false;
        QTest::newRow("refused") << false << false;
        QTest::newRow("refused with a block") << false << true;
    }
    void refuse()
    {
        QFETCH(bool, cancelled);
        QFETCH(bool, block);
        Service service;
        const Account bob = service.account(QStringLiteral("bob"));
        const Account ann = service.account(QStringLiteral("ann"));
        SocialApi annApi(ann.session);
        QVERIFY(succeeds(annApi.addFriend(bob.userID, QString())));
        auto answers = std::make_shared<Answers>();
        // Turns the two columns into the scripted reply: cancelled gives nullopt, a plain refusal
        // gives false, a refusal with a block gives true.
        FriendAppliesPage page(appliesInputs(bob, answers, cancelled ? std::nullopt : std::optional<bool>(block)));
        QTRY_VERIFY(!page.loading());
        const FriendRequest r = page.tabRequests(0).first();
        // A cancel is not a failure: answer() succeeds in all three rows, and the call count tells
        // whether anything was sent.
        QVERIFY(succeeds(page.answer(r, false)));
        QCOMPARE(answers->calls, cancelled ? 0 : 1);
        // The mark is cleared after a cancel too; otherwise the request could not be answered
        // later.
        QVERIFY(!page.isAnswering(friendRequestKey(r)));
        // After a cancel the request stays pending with 0, so its row can still be answered; a
        // refusal gives -1 with or without a block.
        QCOMPARE(page.tabRequests(0).first().handleResult, int64_t(cancelled ? 0 : -1));
        const QList<Person> blacklist = valueOf(SocialApi(bob.session).blacklist());
        QCOMPARE(blacklist.size(), block ? 1 : 0);
        if (block) {
            QCOMPARE(blacklist.first().userID, ann.userID);
            QVERIFY(failureOf(annApi.addFriend(bob.userID, QString())).has_value());
        }
    }

    // Loads asked for while one runs collapse into one follow-up; one that changes
    // nothing rebuilds no row and keeps the scroll position.
    void reloadsCollapseAndKeepRows()
    {
        ThirtyAsking at;
        QVERIFY(at.open());
        FriendAppliesPage &page = *at.page;
        Service &service = at.service;
        QCOMPARE(page.rowsBuilt(), 30);
        service.server.recordRequests(true);
        // Holding the reply keeps the first load unfinished for as long as the test needs, so the
        // next two surely overlap with it.
        service.server.holdPath(QStringLiteral("/api") + kIncomingPath);
        auto first = zt::launch(page.load());
        // Waits until the request has reached the server, so that the record started again below
        // leaves it out and counts only what follows.
        QTRY_COMPARE(service.requestsTo(kIncomingPath).size(), 1);
        auto second = zt::launch(page.load());
        auto third = zt::launch(page.load());
        QVERIFY(second->done && third->done); // folded into the running load
        service.server.recordRequests(true); // what comes after the release
        service.server.releasePath(QStringLiteral("/api") + kIncomingPath);
        // The first load ends only after the follow-up it runs for the other two, which is why the
        // count can be compared right away without waiting.
        QTRY_VERIFY(first->done);
        QCOMPARE(service.requestsTo(kIncomingPath).size(), 1); // one follow-up only
        // Still the thirty rows built on opening: neither the held load nor its follow-up built
        // one.
        QCOMPARE(page.rowsBuilt(), 30);
    }

    // A reload touches only the rows whose request changed: the others stay the same
    // widgets, and the list keeps its scroll position.
    void reloadRebuildsOnlyChangedRows_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("built");
        QTest::newRow("nothing") << QString() << 0;
        QTest::newRow("one answered elsewhere") << QStringLiteral("answered") << 1;
        QTest::newRow("one new request") << QStringLiteral("new") << 1;
    }
    void reloadRebuildsOnlyChangedRows()
    {
        QFETCH(QString, change);
        QFETCH(int, built);
        ThirtyAsking at;
        QVERIFY(at.open());
        FriendAppliesPage &page = *at.page;
        Service &service = at.service;
        const QList<FriendRequest> before = page.tabRequests(0);
        // The widget of each request before the reload. The same pointer afterwards shows that the
        // row was kept and not replaced by an equal one.
        QHash<QString, QWidget *> rows;
        for (const FriendRequest &r : before)
            rows.insert(friendRequestKey(r), page.rowWidget(0, friendRequestKey(r)));
        QScrollArea *list = nullptr; // the first tab's list: the one holding its rows
        // Climbs from a row through its parents to the nearest scroll area, as the page has one
        // list for each tab.
        for (QWidget *w = rows.cbegin().value(); w && !list; w = w->parentWidget())
            list = qobject_cast<QScrollArea *>(w);
        QVERIFY(list);
        QScrollBar *bar = list->verticalScrollBar();
        // The range is known only after the layout has run. It must go past 300, since a scroll
        // bar cuts a larger value down to its maximum and the position check at the end would then
        // fail.
        QTRY_VERIFY(bar->maximum() > 300);
        bar->setValue(300);
        QString changed;
        if (change == QLatin1String("answered")) {
            // Answered through a separate SocialApi and not through the page, which therefore
            // learns of it only from the next load.
            const FriendRequest r = before.at(7);
            changed = friendRequestKey(r);
            QVERIFY(succeeds(SocialApi(at.bob.session).respondToRequest(r, true)));
        } else if (change == QLatin1String("new")) {
            at.clock.advance(1); // a creation time of its own
            const Account late = service.account(QStringLiteral("late"));
            QVERIFY(succeeds(SocialApi(late.session).addFriend(at.bob.userID, QString())));
        }
        // rowsBuilt() keeps adding up from the page's creation, so only the difference belongs to
        // this load.
        const int builtBefore = page.rowsBuilt();
        QVERIFY(succeeds(page.load()));
        QCOMPARE(page.rowsBuilt() - builtBefore, built);
        // An answered request stays in the tab with its new status, so the size remains 30; only a
        // new request makes it 31.
        QCOMPARE(page.tabRequests(0).size(), before.size() + (change == QLatin1String("new") ? 1 : 0));
        // With "answered" this compares 29 rows and leaves out the changed one. In the other two
        // cases changed is empty and all thirty old rows must be the same widgets.
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            if (it.key() != changed)
                QCOMPARE(page.rowWidget(0, it.key()), it.value());
        }
        if (!changed.isEmpty()) {
            QVERIFY(page.rowWidget(0, changed) != rows.value(changed));
            QVERIFY(!page.acceptButton(changed));
        }
        QStringList shown, listed; // the rows stand in list order, a new one too
        for (const auto &row : page.shownRows(0))
            shown << row.first;
        for (const FriendRequest &r : page.tabRequests(0))
            listed << r.title();
        QCOMPARE(shown, listed);
        QCOMPARE(bar->value(), 300);
    }

    // While shown the page reloads every 8 s of the clock; once gone, never.
    void reloadsEveryEightSeconds()
    {
        VirtualClock clock;
        // Installed before the page is made, so that the page's reload timer runs on this clock.
        Clock::install(&clock);
        Service service;
        const Account bob = service.account(QStringLiteral("bob"));
        auto page = std::make_unique<FriendAppliesPage>(appliesInputs(bob, std::make_shared<Answers>()));
        QTRY_VERIFY(!page->loading());
        // Recording starts after the first load has ended, so the counts below hold reloads only.
        service.server.recordRequests(true);
        // One millisecond short of the period. Running the events gives a reload that came too
        // early the chance to show itself before the count is read.
        clock.advance(7'999);
        QCoreApplication::processEvents();
        QCOMPARE(service.requestsTo(kIncomingPath).size(), 0);
        // Completes the 8,000 ms. The request travels through the event loop, so the count is
        // waited for.
        clock.advance(1);
        QTRY_COMPARE(service.requestsTo(kIncomingPath).size(), 1);
        page.reset();
        // Two whole periods after the page's end: a timer left behind would have raised the count
        // above 1.
        clock.advance(16'000);
        QCoreApplication::processEvents();
        QCOMPARE(service.requestsTo(kIncomingPath).size(), 1);
        Clock::install(nullptr);
    }
};

ZINDLE_TEST(TestFriendAppliesPage)
#include "tst_people_applies.moc"
