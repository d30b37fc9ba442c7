// The home controller: a freshly built controller, its life rules (set-once fields,
// fields made on first read, setState's one build per turn), names of people, the
// chat-list order and search, and the thread store's restore and coalesced save.

#include "test_main.h"

#include "core/clock.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "home/home_announce.h"
#include "home/home_page_state.h"
#include "services/account_guard.h"
#include "services/channel_info.h"
#include "services/person.h"
#include "store_fixture.h"
#include "threads/thread_store.h"

#include <QTemporaryDir>
#include <QTest>

using namespace mv;

namespace {

// Checks the home controller without a window or server: each test builds a controller, mounts it
// with a session where it needs an identity, puts threads and people straight into its state, and
// reads back what it derives. CountingHome swaps the real build for a counter, which makes the
// deferred redraws visible as a number. The language, the clock, the set-once handler and the
// local store are process-wide, so a test that changes one puts it back or closes it at its end.
// Saves and builds are queued, so tests turn the event loop with the QTRY macros before they look
// at the result.
class CountingHome : public HomePageState {
public:
    int builds = 0;
    // The base build is not called, so running the event loop costs nothing but the count.
    void build() override { ++builds; }
};

// Starts from the defaults for the ID, so fields not passed in keep their default values. The
// result is const and shared: a test changes a friend by passing a new list to setFriends, not by
// editing this object.
Ref<Person> person(const QString &id, const QString &nickname, const QString &remark = {}, const QString &custom = {})
{
    Person p = Person::defaults(id);
    p.nickname = nickname;
    p.remark = remark;
    p.customID = custom;
    return std::make_shared<const Person>(p);
}

// The returned pointer is the one stored in the map, so flags a test sets on it afterwards
// (unread, pinned, hidden) are seen by the controller.
ThreadPtr add(HomePageState &home, const QString &id, bool group, const QString &title, int64_t lastAt = 0)
{
    auto t = std::make_shared<Thread>(id, group, title);
    // One message from the thread's ID to "me" gives the thread its time. With lastAt left at 0
    // the thread has no messages at all. The last argument carries the group's ID for a group and
    // is empty for a direct chat.
    if (lastAt > 0)
        t->messages = {TextMessage(QStringLiteral("m-") + id, id, QStringLiteral("me"), QStringLiteral("x"), lastAt,
                                   group ? id : QString())};
    home.threads().insert(t->key(), t);
    return t;
}

// Only the user ID and the rail callback are filled in. Without a callback the function stays
// empty, so mounting must cope with that.
HomePageInputs signedIn(const QString &userID, std::function<void()> refreshRail = {})
{
    HomePageInputs in;
    in.session.userID = userID;
    in.refreshRail = std::move(refreshRail);
    return in;
}

// Keeps the order of the list, so one comparison checks both which threads are shown and how they
// are sorted.
QStringList keysOf(const QList<ThreadPtr> &threads)
{
    QStringList out;
    for (const auto &t : threads)
        out << t->key();
    return out;
}

} // namespace

class TestHomeState : public QObject {
    Q_OBJECT
private slots:
    // Many expected names below are Chinese literals, so the language is fixed before the first
    // test runs.
    void initTestCase() { mvApplyLang(MvLang::zh); }

    void freshController()
    {
        // The virtual clock is installed only while the constructor runs. The exact matches on
        // loginAt and touchedAt below therefore hold only if those times were taken during
        // construction, not when they are first read.
        VirtualClock clock(1'760'000'000'000);
        Clock::install(&clock);
        HomePageState home;
        Clock::install(nullptr);
        QVERIFY(home.threads().isEmpty());
        QVERIFY(home.screen().loading);
        QVERIFY(!home.restored());
        QVERIFY(home.account().sessionSync().linkDropped());
        // Minus one can't be a real unread count, so "nothing shown yet" stays distinct from a
        // badge that shows zero.
        QCOMPARE(home.account().reads().badgeShown(), -1);
        QCOMPARE(home.account().me().alertSound(), QStringLiteral("msg_ceres"));
        QCOMPARE(home.account().me().ringSound(), QStringLiteral("ring_atria"));
        QVERIFY(home.resumed() && home.account().me().alertsOn() && home.account().me().bannersOn() && home.account().me().findable());
        QCOMPARE(home.account().me().addFriendPolicy(), QStringLiteral("verify"));
        QCOMPARE(home.account().me().groupInvitePolicy(), QStringLiteral("open"));
        QCOMPARE(home.account().standing().own()->status, QStringLiteral("normal"));
        QCOMPARE(home.account().standing().own()->reset, 0);
        QCOMPARE(home.account().standing().loginAt(), 1'760'000'000'000);
        QCOMPARE(home.account().devices().touchedAt().toMSecsSinceEpoch(), 1'760'000'000'000);
        // Times of events that have not happened yet start at 0, while the login and device times
        // above start at the clock's current time.
        QCOMPARE(home.account().sessionSync().lastSyncAt().toMSecsSinceEpoch(), 0);
        QCOMPARE(home.account().presence().hereSentAt(), 0);
        QCOMPARE(home.screen().tab, 0);
        QCOMPARE(home.screen().listWidth, 0.0);
        QVERIFY(!home.screen().activeKey && !home.screen().sidePage && !home.screen().settingsSection && !home.alerts().banner());
        QVERIFY(!home.account().devices().placeKnown() && !home.account().threadSync().tailRunning());
        QVERIFY(!home.social() && !home.gateway() && !home.account().tickTimer().isActive());
        QVERIFY(!home.mounted());
        // Building the controller queues no build; that starts with the first setState or restore.
        QCOMPARE(home.buildsQueued(), 0);
    }

    void listSearchIsMadeOnFirstRead()
    {
        HomePageState home;
        // Asking the holder whether the node was made must not make it, otherwise this check would
        // change what it measures.
        QVERIFY(!home.listSearchHolder().made());
        FocusHolder *node = home.listSearch();
        QVERIFY(node);
        QVERIFY(home.listSearchHolder().made());
        QCOMPARE(home.listSearch(), node); // made once
        bool asked = false;
        // The hook is set after the node was made and must still receive the key. Its true is also
        // what onKey returns, so the caller learns that the key was used.
        home.setListSearchKeyHook([&] {
            asked = true;
            return true;
        });
        QVERIFY(node->onKey(Qt::Key_Down, 0));
        QVERIFY(asked);
    }

    void firstUseMakesOnce()
    {
        int made = 0;
        // The factory counts its own runs. Constructing the field leaves the count at 0, the first
        // get() raises it to 1, and the second get() reuses the same value.
        FirstUse<QString> field([&] {
            ++made;
            return std::make_shared<QString>(QStringLiteral("v"));
        });
        QVERIFY(!field.made());
        QCOMPARE(*field.get(), QStringLiteral("v"));
        field.get();
        QCOMPARE(made, 1);
    }

    void setOnceFieldSetTwiceIsAnError()
    {
        QStringList errors;
        // Replaces the handler for the whole process so that errors are collected in a list. The
        // old handler is kept because this one refers to a local variable and must be removed
        // before the test returns.
        const auto previous = installSetOnceHandler([&](const char *field) { errors << QString::fromUtf8(field); });
        HomePageState home;
        // Held here so that the pointer can be compared after the second set, which must report an
        // error and leave this object in place.
        auto first = std::make_shared<QMetaObject::Connection>();
        home.linkSubscription().set(first);
        QVERIFY(errors.isEmpty());
        home.linkSubscription().set(std::make_shared<QMetaObject::Connection>());
        QCOMPARE(errors, QStringList{"linkSubscription"});
        QCOMPARE(home.linkSubscription().get(), first.get()); // never replaced
        // Set to nothing still counts as set.
        SetOnce<QObject> hub("hub");
        hub.set(nullptr);
        hub.set(nullptr);
        // The first set of hub stores null without a report and the second reports it, so the list
        // grows from one entry to two.
        QCOMPARE(errors, (QStringList{"linkSubscription", "hub"}));
        // Without this, a later report would call a handler whose list no longer exists.
        installSetOnceHandler(previous);
    }

    void setStateBuildsOncePerTurn()
    {
        CountingHome home;
        int railRefreshes = 0;
        // The rail callback is an input of mount, so the controller has to be mounted before the
        // refreshes can be counted.
        home.mount(signedIn(QStringLiteral("me"), [&] { ++railRefreshes; }));
        int changes = 0;
        home.setState([&] { ++changes; });
        home.setState([&] { ++changes; });
        // Called without a change function, setState still refreshes the rail and asks for a
        // build. That is why there are three refreshes below but only two changes.
        home.setState();
        QCOMPARE(changes, 2);
        QCOMPARE(railRefreshes, 3);
        QCOMPARE(home.buildsQueued(), 1);
        QCOMPARE(home.builds, 0); // not inside the change
        // QTRY_COMPARE turns the event loop, which lets the queued build run. Three calls in one
        // turn end in one build.
        QTRY_COMPARE(home.builds, 1);
        // Once a build has run, the next setState must queue a new one. If the queued mark were
        // not cleared, the count would stay at 1.
        home.setState();
        QTRY_COMPARE(home.builds, 2);
        home.toast(QStringLiteral("no window: nothing to show, nothing breaks"));
    }

    void names()
    {
        HomePageState home;
        home.mount(signedIn(QStringLiteral("me")));
        // Each friend takes a different path through nameOf: f1 has a remark that differs from the
        // nickname, f2 has the same text for both, f3 has only a nickname, and f4 has a blank
        // nickname, so the public ID is used.
        home.account().people().setFriends(QList<Ref<Person>>{person("f1", "Nick", "Remark"), person("f2", "Same", "Same"), person("f3", "Only"),
                          person("f4", "  ", "", "pub4")});
        // The last argument tells whether the name comes from a member list. With false it is a
        // weaker name, which a name carried by a message may override in publicName.
        home.account().people().setName(QStringLiteral("s1"), QStringLiteral("Learned"), false);
        // While the own nickname is empty the account is shown as the word for "me"; once edited,
        // the nickname takes over.
        QCOMPARE(home.rules().nameOf("me"), QStringLiteral("我"));
        home.account().me().edit([&](MySettings &me) { me.nickname = QStringLiteral("Myself"); });
        QCOMPARE(home.rules().nameOf("me"), QStringLiteral("Myself"));
        QCOMPARE(home.rules().nameOf("f1"), QStringLiteral("Remark(Nick)"));
        QCOMPARE(home.rules().nameOf("f2"), QStringLiteral("Same")); // remark equal to nickname: the remark alone
        QCOMPARE(home.rules().nameOf("f3"), QStringLiteral("Only"));
        QCOMPARE(home.rules().nameOf("f4"), QStringLiteral("pub4"));
        QCOMPARE(home.rules().nameOf("s1"), QStringLiteral("Learned"));
        QCOMPARE(home.rules().nameOf("nobody"), QStringLiteral("nobody"));
        // For the own account friendTitle passes over the nickname set above. It gives the plain
        // ID until a custom ID exists, and then the custom ID.
        QCOMPARE(home.rules().friendTitle("me"), QStringLiteral("me"));
        home.account().me().edit([&](MySettings &me) { me.customID = QStringLiteral("mine"); });
        QCOMPARE(home.rules().friendTitle("me"), QStringLiteral("mine"));

        // The sender label joins remark and nickname with full-width brackets, while nameOf uses
        // ASCII ones, so the two results are not interchangeable.
        QCOMPARE(home.rules().senderLabel("f1"), QStringLiteral("Remark（Nick）"));
        QCOMPARE(home.rules().senderLabel("f3"), QStringLiteral("Only"));
        QCOMPARE(home.rules().senderLabel("s1"), QStringLiteral("Learned"));
        QCOMPARE(home.rules().senderLabel("me"), QStringLiteral("Myself"));

        QCOMPARE(home.rules().publicName("f1", "Carried"), QStringLiteral("Nick")); // the nickname, not the remark
        // The carried name is trimmed and wins over the learned "Learned", since s1 is not a
        // friend and its name did not come from a member list.
        QCOMPARE(home.rules().publicName("s1", " Carried "), QStringLiteral("Carried"));
        QCOMPARE(home.rules().publicName("s1"), QStringLiteral("Learned"));
        // A carried name that only repeats the ID leads to the same result as having no name: the
        // ID itself.
        QCOMPARE(home.rules().publicName("zz", "zz"), QStringLiteral("zz"));

        // A name from a member list is not replaced by a name a message carries.
        home.account().people().setName(QStringLiteral("s2"), QStringLiteral("From roster"), true);
        QCOMPARE(home.rules().publicName("s2", "Carried"), QStringLiteral("From roster"));
        // keepName leaves a name from a member list alone, so "Other" is dropped.
        home.account().people().keepName(QStringLiteral("s2"), QStringLiteral("Other"));
        QCOMPARE(home.account().people().learnedName("s2"), QStringLiteral("From roster"));
        home.account().people().keepName(QStringLiteral("s3"), QStringLiteral(" New "));
        QCOMPARE(home.account().people().learnedName("s3"), QStringLiteral("New"));
        // A name equal to the ID says nothing about the person, so it is not stored, and the
        // lookup stays empty instead of returning "s4".
        home.account().people().keepName(QStringLiteral("s4"), QStringLiteral("s4"));
        QVERIFY(home.account().people().learnedName("s4").isEmpty());

        // Gone accounts.
        QVERIFY(!home.rules().isGone({}));
        QVERIFY(!home.rules().isGone("me"));
        // An account counts as gone in two ways: through a noted standing of "deleted", as for d1,
        // or through a learned name that is the deletion text itself, as for d2 below.
        home.account().standing().notePeer(QStringLiteral("d1"),
                                    std::make_shared<const AccountStanding>(AccountStanding{.status = "deleted"}));
        QVERIFY(home.rules().isGone("d1"));
        home.account().people().setName(QStringLiteral("d2"), QStringLiteral("该账号已注销"), false);
        QVERIFY(home.rules().isGone("d2"));
        QVERIFY(!home.rules().isGone("s3"));

        // Both conditions are needed: the thread's ID is the own user ID, and it is not a group. A
        // group that happens to have the same ID is an ordinary group.
        QVERIFY(home.rules().isSavedThread(Thread("me", false, "")));
        QVERIFY(!home.rules().isSavedThread(Thread("me", true, "")));
        // Having a service kind is not enough to be a notice: "ttl" is one, "react" is not.
        QVERIFY(home.rules().serviceNotice(TextMessage("a", "p", "me", "x", 1, "", {.serviceKind = "ttl"})));
        QVERIFY(!home.rules().serviceNotice(TextMessage("a", "p", "me", "x", 1, "", {.serviceKind = "react"})));
    }

    // Why the composer may not write, from what the screen holds of standings, group
    // holds as well as from the account's people.
    void writeBlocksFromTheScreensFacts_data()
    {
        QTest::addColumn<QString>("fact");
        QTest::addColumn<bool>("group");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("note"); // "" for none; "muted" for the account's mute note
        QTest::newRow("nothing") << "" << false << "bob" << "";
        QTest::newRow("account muted") << "muted" << false << "bob" << "muted";
        // A muted account can still write to its own saved chat, because that reaches nobody else.
        QTest::newRow("account muted, own saved chat") << "muted" << false << "me" << "";
        QTest::newRow("account muted, group") << "muted" << true << "g1" << "muted";
        QTest::newRow("peer deleted") << "gone" << false << "d1" << "该账号已注销，不能再给他发消息";
        QTest::newRow("group locked") << "locked" << true << "g1" << "系统错误，请联系客服";
        QTest::newRow("group frozen") << "frozen" << true << "g1" << "这个群已被暂时封禁，暂时不能发言";
        // The hold is noted on g1 while the thread is g2, so a block here would mean that holds
        // leak from one group to another.
        QTest::newRow("hold on another group") << "locked" << true << "g2" << "";
    }
    void writeBlocksFromTheScreensFacts()
    {
        QFETCH(QString, fact);
        QFETCH(bool, group);
        QFETCH(QString, id);
        QFETCH(QString, note);
        HomePageState home;
        home.mount(signedIn(QStringLiteral("me")));
        // The mute ends a minute from now, so it is still running when blockNote is asked. The
        // same value later produces the expected text, which keeps the end time in both notes
        // equal.
        const AccountStanding muted{.status = QStringLiteral("muted"), .until = mv::nowMs() + 60'000};
        if (fact == QLatin1String("muted"))
            home.account().standing().noteOwn(std::make_shared<const AccountStanding>(muted));
        if (fact == QLatin1String("gone"))
            home.account().standing().notePeer(QStringLiteral("d1"), std::make_shared<const AccountStanding>(
                                                                  AccountStanding{.status = QStringLiteral("deleted")}));
        if (fact == QLatin1String("locked") || fact == QLatin1String("frozen"))
            home.account().standing().noteHold(QStringLiteral("g1"), fact);
        const Thread thread(id, group, QStringLiteral("t"));
        // Three cases: an empty note means no block, "muted" is built from the standing because
        // its text depends on that value, and other notes go through the language table.
        const std::optional<QString> want = note.isEmpty()               ? std::nullopt
                                            : note == QLatin1String("muted") ? std::optional(AccountGuard::mutedNote(muted))
                                                                             : std::optional(L(note));
        QCOMPARE(home.rules().blockNote(thread), want);
        // A held group or a muted account leaves no member mute to count down.
        if (group)
            QCOMPARE(home.rules().mutedUntil(thread), int64_t(0));
    }

    void namesInEnglish()
    {
        mvApplyLang(MvLang::en);
        HomePageState home;
        home.mount(signedIn(QStringLiteral("me")));
        // The expected text is looked up in the English table by its Chinese key, so the test does
        // not break when a translation is reworded.
        QCOMPARE(home.rules().nameOf("me"), tableL(MvLang::en, QStringLiteral("我")));
        QCOMPARE(home.areas().announce().ensure()->title, tableL(MvLang::en, QStringLiteral("官方公告")));
        // The tests that follow compare against Chinese text.
        mvApplyLang(MvLang::zh);
    }

    void otherUnreadCountsVisibleUnmuted()
    {
        HomePageState home;
        add(home, "a", false, "A")->unread = 2;
        auto b = add(home, "b", false, "B");
        b->unread = 3;
        b->muted = true;
        auto c = add(home, "c", true, "C");
        c->unread = 4;
        auto h = add(home, "h", false, "H");
        h->unread = 5;
        h->hidden = true;
        // The open thread a (2), the muted b (3) and the hidden h (5) are left out, so only the
        // group's 4 remains.
        QCOMPARE(ReadState::unreadBesides(home.threads(), "u:a"), 4);
        // The excluded key matches no thread here, so a counts again: 2 + 4 = 6.
        QCOMPARE(ReadState::unreadBesides(home.threads(), Thread("zz", false, "").key()), 6);
    }

    void chatListOrderAndSearch()
    {
        HomePageState home;
        home.mount(signedIn(QStringLiteral("me")));
        // Pinned threads come before newer ones: "old" at time 100 stands ahead of "n" at 900. The
        // rest follow by time, newest first, down to the saved chat, which has no message.
        add(home, "old", false, "Old", 100)->pinned = true;
        add(home, "b", false, "Beta", 500);
        // Added after b with the same time of 500, yet expected before it, so the order of
        // insertion does not decide ties.
        add(home, "a", false, "Alpha", 500);
        add(home, "n", false, "New", 900);
        add(home, "h", false, "Hidden", 999)->hidden = true;
        // At 800 it would stand second among the unpinned threads, but it is expected to be absent
        // from the list.
        add(home, "ch-0123456789ab", false, "Preview channel", 800);
        add(home, "g1", true, "Group", 300);
        // Hidden so that it stays out of the expected list. The check on the map below shows that
        // hiding does not remove a thread.
        home.areas().announce().ensure()->hidden = true;
        // The saved-messages thread is made by the list itself, titled "收藏夹".
        QCOMPARE(keysOf(home.sortedThreads()), (QStringList{"u:old", "u:n", "u:a", "u:b", "g:g1", "u:me"}));
        QCOMPARE(home.threads().value("u:me")->title, QStringLiteral("收藏夹"));
        QVERIFY(home.threads().contains("u:zindle-official"));

        // The second person has the same ID as the group g1. If people were matched to threads by
        // ID alone, searching that person's nickname would wrongly bring up the group.
        home.account().people().setFriends(QList<Ref<Person>>{person("b", "Bob Nick", {}, "bobpub"), person("g1", "Group Nick")});
        // The thread's own title is "Beta", so the match has to come from the friend. The spaces
        // around the query are ignored, and so is its case.
        home.listSearchText().setText(QStringLiteral("  BOB "));
        QCOMPARE(keysOf(home.sortedThreads()), QStringList{"u:b"}); // by the friend's nickname
        home.listSearchText().setText(QStringLiteral("bobpub"));
        QCOMPARE(keysOf(home.sortedThreads()), QStringList{"u:b"}); // by public ID
        home.listSearchText().setText(QStringLiteral("group nick"));
        QVERIFY(home.sortedThreads().isEmpty()); // groups are never found through a person
        home.listSearchText().setText(QStringLiteral("g1"));
        QCOMPARE(keysOf(home.sortedThreads()), QStringList{"g:g1"}); // by ID
    }

    void restoreDropLeftAndSave()
    {
        QTemporaryDir dir;
        LocalStore::openAt(dir.filePath(QStringLiteral("s.sqlite")));
        // The list is first stored as one string under the account's key. The save further down
        // turns it into separate records and removes this entry.
        LocalStore::setString(QStringLiteral("zindle.box.me"), QString::fromUtf8(kFixture));
        CountingHome home;
        home.mount(signedIn(QStringLiteral("me")));
        // A thread the list already holds is merged into, not replaced.
        const ThreadPtr held = add(home, "three", false, "Held", 50);
        // This value must survive the restore, while the title "Held" is replaced by the stored
        // "T".
        held->face = QStringLiteral("https://held");
        QCoro::waitFor(home.restoreLocal());
        QCOMPARE(home.threads().keys(), (QList<QString>{"u:three", "u:p1", "g:g1", "u:zero"}));
        // Compares pointers: the restore fills in the existing object, so code that already holds
        // the thread keeps seeing its changes.
        QCOMPARE(home.threads().value("u:three"), held);
        QCOMPARE(held->title, QStringLiteral("T"));
        QCOMPARE(held->face, QStringLiteral("https://held"));
        QCOMPARE(held->messages.size(), 1);
        const ThreadPtr p1 = home.threads().value("u:p1");
        QCOMPARE(p1->unread, 1); // a greeting waits: at least one
        QCOMPARE(p1->readSeq, 9);
        QCOMPARE(home.threads().value("g:g1")->readSeq, 4);
        QCOMPARE(home.threads().value("u:zero")->readSeq, 0);
        // Restoring several threads still leaves a single build waiting.
        QCOMPARE(home.buildsQueued(), 1);

        // The group was left: its thread goes, the open chat closes, the store follows.
        home.changeScreen([&](HomeScreenModel &s) { s.activeKey = QStringLiteral("g:g1"); });
        home.changeScreen([&](HomeScreenModel &s) { s.chatOpen = true; });
        // The set of left groups holds bare IDs, while the thread map uses keys with the "g:"
        // prefix, so dropLeftThreads has to match one form to the other.
        home.account().threads().leftGroups().insert(QStringLiteral("g1"));
        home.dropLeftThreads();
        QVERIFY(!home.threads().contains("g:g1"));
        QVERIFY(!home.screen().activeKey && !home.screen().chatOpen);
        // Many changes in one turn: one write.
        p1->draft = QStringLiteral("typing");
        // remember() only queues a save, so the draft set just before is included, and the second
        // call joins the first.
        home.remember();
        home.remember();
        QTRY_VERIFY(!LocalStore::contains(QStringLiteral("zindle.box.me"))); // moved to records
        QCOMPARE(home.account().threads().store(home.myID())->lastWritten(), 3); // the move to records writes every thread
        QStringList stored;
        for (const auto &[k, o] : ThreadStore(QStringLiteral("me")).read())
            stored << k;
        QCOMPARE(stored, (QStringList{"u:three", "u:p1", "u:zero"}));
        // A second restore into a new controller gives the same list and writes nothing.
        CountingHome again;
        again.mount(signedIn(QStringLiteral("me")));
        QCoro::waitFor(again.restoreLocal());
        QCOMPARE(again.threads().value("u:p1")->draft, QStringLiteral("typing"));
        again.remember();
        // The threads come back equal to what is stored, so there is no record left to write.
        QTRY_COMPARE(again.account().threads().store(again.myID())->lastWritten(), 0);
        QVERIFY(!again.threads().contains("g:"));
        // A save queued when the controller goes is still written.
        {
            // The event loop does not turn between remember() and the end of this block, so the
            // queued save has to be carried out while the controller is being destroyed.
            CountingHome last;
            last.mount(signedIn(QStringLiteral("me")));
            QCoro::waitFor(last.restoreLocal());
            last.threads().value("u:zero")->draft = QStringLiteral("last words");
            last.remember();
        }
        // Read back through a new store object, so the text is known to have reached the database
        // and not just a controller's memory.
        for (const auto &[k, o] : ThreadStore(QStringLiteral("me")).read())
            if (k == QLatin1String("u:zero"))
                QCOMPARE(jsonText(o, "draft"), QStringLiteral("last words"));
        // Closes the database before the temporary directory is deleted at the end of the test.
        LocalStore::close();
    }

    void restoreDiscardedWhenUnmounted()
    {
        QTemporaryDir dir;
        LocalStore::openAt(dir.filePath(QStringLiteral("s.sqlite")));
        LocalStore::setString(QStringLiteral("zindle.box.me"), QString::fromUtf8(kFixture));
        HomePageState home; // never mounted
        // waitFor returns only when the task is done, so this also needs the restore to finish,
        // not wait for a mount that never comes.
        QCoro::waitFor(home.restoreLocal());
        QVERIFY(home.threads().isEmpty());
        LocalStore::close();
    }
};

// The class has Q_OBJECT inside a source file, so the moc include has to follow it for its
// meta-object code to be built.
ZINDLE_TEST(TestHomeState)
#include "tst_home_state.moc"
