// The home controller: a freshly built controller, its life rules (set-once fields,
// fields made on first read, setState's one build per turn), names of people, the
// chat-list order and search, and the thread store's restore and coalesced save.

#include "test_main.h"

#include "core/clock.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "home/home_page_state.h"
#include "services/account_guard.h"
#include "services/person.h"
#include "store_fixture.h"
#include "threads/thread_store.h"

#include <QTemporaryDir>
#include <QTest>

using namespace mv;

namespace {

class CountingHome : public HomePageState {
public:
    int builds = 0;
    void build() override { ++builds; }
};

Ref<Person> person(const QString &id, const QString &nickname, const QString &remark = {}, const QString &custom = {})
{
    Person p = Person::defaults(id);
    p.nickname = nickname;
    p.remark = remark;
    p.customID = custom;
    return std::make_shared<const Person>(p);
}

ThreadPtr add(HomePageState &home, const QString &id, bool group, const QString &title, int64_t lastAt = 0)
{
    auto t = std::make_shared<Thread>(id, group, title);
    if (lastAt > 0)
        t->messages = {TextMessage(QStringLiteral("m-") + id, id, QStringLiteral("me"), QStringLiteral("x"), lastAt,
                                   group ? id : QString())};
    home.m_threads.insert(t->key(), t);
    return t;
}

HomePageInputs signedIn(const QString &userID, std::function<void()> refreshRail = {})
{
    HomePageInputs in;
    in.session.userID = userID;
    in.refreshRail = std::move(refreshRail);
    return in;
}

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
    void initTestCase() { mvApplyLang(MvLang::zh); }

    void freshController()
    {
        VirtualClock clock(1'760'000'000'000);
        Clock::install(&clock);
        HomePageState home;
        Clock::install(nullptr);
        QVERIFY(home.m_threads.isEmpty());
        QVERIFY(home.m_loading);
        QVERIFY(!home.m_restored);
        QVERIFY(home.m_linkDropped);
        QCOMPARE(home.m_account->reads().badgeShown(), -1);
        QCOMPARE(home.m_alertSound, QStringLiteral("msg_ceres"));
        QCOMPARE(home.m_ringSound, QStringLiteral("ring_atria"));
        QVERIFY(home.m_resumed && home.m_alertsOn && home.m_bannersOn && home.m_findable);
        QCOMPARE(home.m_addFriendPolicy, QStringLiteral("verify"));
        QCOMPARE(home.m_groupInvitePolicy, QStringLiteral("open"));
        QCOMPARE(home.m_standing->status, QStringLiteral("normal"));
        QCOMPARE(home.m_standing->reset, 0);
        QCOMPARE(home.m_loginAt, 1'760'000'000'000);
        QCOMPARE(home.m_deviceTouchedAt.toMSecsSinceEpoch(), 1'760'000'000'000);
        QCOMPARE(home.m_lastSyncAt.toMSecsSinceEpoch(), 0);
        QCOMPARE(home.m_account->presence().hereSentAt(), 0);
        QCOMPARE(home.m_tab, 0);
        QCOMPARE(home.m_listWidth, 0.0);
        QVERIFY(!home.m_activeKey && !home.m_sidePage && !home.m_settingsSection && !home.m_banner);
        QVERIFY(!home.m_placeLookup && !home.m_account->sync().tailRunning() && !home.m_channelSync);
        QVERIFY(!home.m_social && !home.m_gateway && !home.m_account->tickTimer().isActive());
        QVERIFY(!home.mounted());
        QCOMPARE(home.buildsQueued(), 0);
    }

    void listSearchIsMadeOnFirstRead()
    {
        HomePageState home;
        QVERIFY(!home.m_listSearch.made());
        FocusHolder *node = home.listSearch();
        QVERIFY(node);
        QVERIFY(home.m_listSearch.made());
        QCOMPARE(home.listSearch(), node); // made once
        bool asked = false;
        home.onListSearchKeyHook = [&] {
            asked = true;
            return true;
        };
        QVERIFY(node->onKey(Qt::Key_Down, 0));
        QVERIFY(asked);
    }

    void firstUseMakesOnce()
    {
        int made = 0;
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
        const auto previous = installSetOnceHandler([&](const char *field) { errors << QString::fromUtf8(field); });
        HomePageState home;
        auto first = std::make_shared<QMetaObject::Connection>();
        home.m_linkSubscription.set(first);
        QVERIFY(errors.isEmpty());
        home.m_linkSubscription.set(std::make_shared<QMetaObject::Connection>());
        QCOMPARE(errors, QStringList{"linkSubscription"});
        QCOMPARE(home.m_linkSubscription.get(), first.get()); // never replaced
        home.m_channelApi.set(nullptr);
        home.m_channelApi.set(nullptr);
        QCOMPARE(errors, (QStringList{"linkSubscription", "channelApi"}));
        installSetOnceHandler(previous);
    }

    void setStateBuildsOncePerTurn()
    {
        CountingHome home;
        int railRefreshes = 0;
        home.mount(signedIn(QStringLiteral("me"), [&] { ++railRefreshes; }));
        int changes = 0;
        home.setState([&] { ++changes; });
        home.setState([&] { ++changes; });
        home.setState();
        QCOMPARE(changes, 2);
        QCOMPARE(railRefreshes, 3);
        QCOMPARE(home.buildsQueued(), 1);
        QCOMPARE(home.builds, 0); // not inside the change
        QTRY_COMPARE(home.builds, 1);
        home.setState();
        QTRY_COMPARE(home.builds, 2);
        home.toast(QStringLiteral("no window: nothing to show, nothing breaks"));
    }

    void names()
    {
        HomePageState home;
        home.mount(signedIn(QStringLiteral("me")));
        home.m_account->people().setFriends(QList<Ref<Person>>{person("f1", "Nick", "Remark"), person("f2", "Same", "Same"), person("f3", "Only"),
                          person("f4", "  ", "", "pub4")});
        home.m_account->people().setName(QStringLiteral("s1"), QStringLiteral("Learned"), false);
        QCOMPARE(home.nameOf("me"), QStringLiteral("我"));
        home.m_myNickname = QStringLiteral("Myself");
        QCOMPARE(home.nameOf("me"), QStringLiteral("Myself"));
        QCOMPARE(home.nameOf("f1"), QStringLiteral("Remark(Nick)"));
        QCOMPARE(home.nameOf("f2"), QStringLiteral("Same")); // remark equal to nickname: the remark alone
        QCOMPARE(home.nameOf("f3"), QStringLiteral("Only"));
        QCOMPARE(home.nameOf("f4"), QStringLiteral("pub4"));
        QCOMPARE(home.nameOf("s1"), QStringLiteral("Learned"));
        QCOMPARE(home.nameOf("nobody"), QStringLiteral("nobody"));
        QCOMPARE(home.friendTitle("me"), QStringLiteral("me"));
        home.m_myCustomID = QStringLiteral("mine");
        QCOMPARE(home.friendTitle("me"), QStringLiteral("mine"));

        QCOMPARE(home.senderLabel("f1"), QStringLiteral("Remark（Nick）"));
        QCOMPARE(home.senderLabel("f3"), QStringLiteral("Only"));
        QCOMPARE(home.senderLabel("s1"), QStringLiteral("Learned"));
        QCOMPARE(home.senderLabel("me"), QStringLiteral("Myself"));

        QCOMPARE(home.publicName("f1", "Carried"), QStringLiteral("Nick")); // the nickname, not the remark
        QCOMPARE(home.publicName("s1", " Carried "), QStringLiteral("Carried"));
        QCOMPARE(home.publicName("s1"), QStringLiteral("Learned"));
        QCOMPARE(home.publicName("zz", "zz"), QStringLiteral("zz"));

        // A name from a member list is not replaced by a name a message carries.
        home.m_account->people().setName(QStringLiteral("s2"), QStringLiteral("From roster"), true);
        QCOMPARE(home.publicName("s2", "Carried"), QStringLiteral("From roster"));
        home.m_account->people().keepName(QStringLiteral("s2"), QStringLiteral("Other"));
        QCOMPARE(home.m_account->people().learnedName("s2"), QStringLiteral("From roster"));
        home.m_account->people().keepName(QStringLiteral("s3"), QStringLiteral(" New "));
        QCOMPARE(home.m_account->people().learnedName("s3"), QStringLiteral("New"));
        home.m_account->people().keepName(QStringLiteral("s4"), QStringLiteral("s4"));
        QVERIFY(home.m_account->people().learnedName("s4").isEmpty());

        // Gone accounts.
        QVERIFY(!home.isGone({}));
        QVERIFY(!home.isGone("me"));
        home.m_peerStandings.insert(QStringLiteral("d1"),
                                    std::make_shared<const AccountStanding>(AccountStanding{.status = "deleted"}));
        QVERIFY(home.isGone("d1"));
        home.m_account->people().setName(QStringLiteral("d2"), QStringLiteral("该账号已注销"), false);
        QVERIFY(home.isGone("d2"));
        QVERIFY(!home.isGone("s3"));

        QVERIFY(home.isSavedThread(Thread("me", false, "")));
        QVERIFY(!home.isSavedThread(Thread("me", true, "")));
        QVERIFY(home.serviceNotice(TextMessage("a", "p", "me", "x", 1, "", {.serviceKind = "ttl"})));
        QVERIFY(!home.serviceNotice(TextMessage("a", "p", "me", "x", 1, "", {.serviceKind = "react"})));
    }

    void namesInEnglish()
    {
        mvApplyLang(MvLang::en);
        HomePageState home;
        home.mount(signedIn(QStringLiteral("me")));
        QCOMPARE(home.nameOf("me"), tableL(MvLang::en, QStringLiteral("我")));
        QCOMPARE(home.ensureAnnounce()->title, tableL(MvLang::en, QStringLiteral("官方公告")));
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
        QCOMPARE(ReadState::unreadBesides(home.m_threads, "u:a"), 4);
        QCOMPARE(ReadState::unreadBesides(home.m_threads, Thread("zz", false, "").key()), 6);
    }

    void chatListOrderAndSearch()
    {
        HomePageState home;
        home.mount(signedIn(QStringLiteral("me")));
        add(home, "old", false, "Old", 100)->pinned = true;
        add(home, "b", false, "Beta", 500);
        add(home, "a", false, "Alpha", 500);
        add(home, "n", false, "New", 900);
        add(home, "h", false, "Hidden", 999)->hidden = true;
        add(home, "ch-0123456789ab", false, "Preview channel", 800);
        add(home, "g1", true, "Group", 300);
        home.ensureAnnounce()->hidden = true;
        QCOMPARE(keysOf(home.sortedThreads()), (QStringList{"u:old", "u:n", "u:a", "u:b", "g:g1"}));
        QVERIFY(home.m_threads.contains("u:zindle-official"));

        home.m_account->people().setFriends(QList<Ref<Person>>{person("b", "Bob Nick", {}, "bobpub"), person("g1", "Group Nick")});
        home.m_listSearchText.setText(QStringLiteral("  BOB "));
        QCOMPARE(keysOf(home.sortedThreads()), QStringList{"u:b"}); // by the friend's nickname
        home.m_listSearchText.setText(QStringLiteral("bobpub"));
        QCOMPARE(keysOf(home.sortedThreads()), QStringList{"u:b"}); // by public ID
        home.m_listSearchText.setText(QStringLiteral("group nick"));
        QVERIFY(home.sortedThreads().isEmpty()); // groups are never found through a person
        home.m_listSearchText.setText(QStringLiteral("g1"));
        QCOMPARE(keysOf(home.sortedThreads()), QStringList{"g:g1"}); // by ID
    }

    void restoreDropLeftAndSave()
    {
        QTemporaryDir dir;
        LocalStore::openAt(dir.filePath(QStringLiteral("s.sqlite")));
        LocalStore::setString(QStringLiteral("zindle.box.me"), QString::fromUtf8(kFixture));
        CountingHome home;
        home.mount(signedIn(QStringLiteral("me")));
        // A thread the list already holds is merged into, not replaced.
        const ThreadPtr held = add(home, "three", false, "Held", 50);
        held->face = QStringLiteral("https://held");
        QCoro::waitFor(home.restoreLocal());
        QCOMPARE(home.m_threads.keys(), (QList<QString>{"u:three", "u:p1", "g:g1", "u:zero"}));
        QCOMPARE(home.m_threads.value("u:three"), held);
        QCOMPARE(held->title, QStringLiteral("T"));
        QCOMPARE(held->face, QStringLiteral("https://held"));
        QCOMPARE(held->messages.size(), 1);
        const ThreadPtr p1 = home.m_threads.value("u:p1");
        QCOMPARE(p1->unread, 1); // a greeting waits: at least one
        QCOMPARE(p1->readSeq, 9);
        QCOMPARE(home.m_threads.value("g:g1")->readSeq, 4);
        QCOMPARE(home.m_threads.value("u:zero")->readSeq, 0);
        QCOMPARE(home.buildsQueued(), 1);

        // The group was left: its thread goes, the open chat closes, the store follows.
        home.m_activeKey = QStringLiteral("g:g1");
        home.m_chatOpen = true;
        home.m_account->threads().leftGroups().insert(QStringLiteral("g1"));
        home.dropLeftThreads();
        QVERIFY(!home.m_threads.contains("g:g1"));
        QVERIFY(!home.m_activeKey && !home.m_chatOpen);
        // Many changes in one turn: one write.
        p1->draft = QStringLiteral("typing");
        home.remember();
        home.remember();
        QTRY_VERIFY(!LocalStore::contains(QStringLiteral("zindle.box.me"))); // moved to records
        QCOMPARE(home.threadStore()->lastWritten(), 3); // the move to records writes every thread
        QStringList stored;
        for (const auto &[k, o] : ThreadStore(QStringLiteral("me")).read())
            stored << k;
        QCOMPARE(stored, (QStringList{"u:three", "u:p1", "u:zero"}));
        // A second restore into a new controller gives the same list and writes nothing.
        CountingHome again;
        again.mount(signedIn(QStringLiteral("me")));
        QCoro::waitFor(again.restoreLocal());
        QCOMPARE(again.m_threads.value("u:p1")->draft, QStringLiteral("typing"));
        again.remember();
        QTRY_COMPARE(again.threadStore()->lastWritten(), 0);
        QVERIFY(!again.m_threads.contains("g:"));
        // A save queued when the controller goes is still written.
        {
            CountingHome last;
            last.mount(signedIn(QStringLiteral("me")));
            QCoro::waitFor(last.restoreLocal());
            last.m_threads.value("u:zero")->draft = QStringLiteral("last words");
            last.remember();
        }
        for (const auto &[k, o] : ThreadStore(QStringLiteral("me")).read())
            if (k == QLatin1String("u:zero"))
                QCOMPARE(jsonText(o, "draft"), QStringLiteral("last words"));
        LocalStore::close();
    }

    void restoreDiscardedWhenUnmounted()
    {
        QTemporaryDir dir;
        LocalStore::openAt(dir.filePath(QStringLiteral("s.sqlite")));
        LocalStore::setString(QStringLiteral("zindle.box.me"), QString::fromUtf8(kFixture));
        HomePageState home; // never mounted
        QCoro::waitFor(home.restoreLocal());
        QVERIFY(home.m_threads.isEmpty());
        LocalStore::close();
    }
};

ZINDLE_TEST(TestHomeState)
#include "tst_home_state.moc"
