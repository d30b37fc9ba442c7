// The message search against the local service: held hits at once, then merged with the
// service's pages; older pages without gaps; hits of chats left, blocked or wiped
// vanishing; a removed chat staying removed; stale answers dropped; a far hit opened,
// loaded and jumped to; the open chat's server search; service messages and edits.

#include "test_main.h"

#include "message_search_world.h"

#include "core/chat_api_exception.h"
#include "home/message_search_flow.h"

#include <QSet>
#include <QTest>

using namespace hometest;
using namespace mv;

namespace {

// Runs the search flow of a signed-in home page against a test server whose search answers can be
// held, failed or released. Every test gets a new world; messages are normally posted before Ann
// signs in, so her threads hold only what the sign-in loads and older ones must come from the
// service. Most tests type into the search field, wait until the query has settled, and read the
// hits through the visibility filter. Others call the flow's coroutines directly and pass the
// result out through shared state.
const QString kMsgSearchPath = QStringLiteral("/svc/msg/search");

// Keeps the order of the hits, so comparing with a list checks the sorting too.
QStringList hitIDs(const QList<MessageHit> &hits)
{
    QStringList out;
    for (const MessageHit &h : hits)
        out << h.clientMsgID;
    return out;
}

// For checks where the order is open. A set hides duplicates, so a caller that needs each hit once
// must compare the sizes as well.
QSet<QString> hitIDSet(const QList<MessageHit> &hits)
{
    const QStringList ids = hitIDs(hits);
    return QSet<QString>(ids.cbegin(), ids.cend());
}

// Equal times are accepted, since several messages may share a millisecond. An empty list or a
// single hit passes.
bool hitsNewestFirst(const QList<MessageHit> &hits)
{
    for (qsizetype i = 1; i < hits.size(); ++i)
        if (hits[i - 1].sendTime < hits[i].sendTime)
            return false;
    return true;
}

// A null thread counts as not holding the message, so this can be polled while the chat does not
// exist yet.
bool threadHolds(const ThreadPtr &thread, const QString &id)
{
    return thread && std::any_of(thread->messages.cbegin(), thread->messages.cend(),
                                 [&](const TextMessage &m) { return m.clientMsgID() == id; });
}

} // namespace

class TestMessageSearch : public QObject {
    Q_OBJECT

    std::unique_ptr<HomeWorld> world;
    Account ann, bob, cat;
    QString group;

    HomePageState &home() { return *world->home(); }
    MessageSearchFlow &search() { return world->home()->messageSearch(); }

    // Types the text into the list's search field, as the field's change handler does.
    void type(const QString &text)
    {
        home().listSearchText().setText(text);
        // The handler takes no argument, so the text has to be in the field before the call.
        home().keys().onChatQuery();
    }
    // Both conditions are needed: the query is already set while the request is out, and an idle
    // flow may still show the previous query. The query is stored trimmed, so pass it without
    // outer spaces.
    bool settled(const QString &query)
    {
        return world->waitUntil([&] { return search().query() == query && !search().busy(); });
    }
    // Filters the stored hits again on each call, so a change to a chat or a block shows without a
    // new search.
    QList<MessageHit> shown() { return search().visibleHits(search().hits()); }
    // Fills the group with filler lines so that its older messages are not held after a
    // sign-in.
    void fill(const QString &groupID, int count)
    {
        for (int i = 0; i < count; ++i) {
            // The IDs start at fill-0 on each call, so a second fill in the same test would reuse
            // them.
            world->post(bob, QString(), groupID, QStringLiteral("filler %1").arg(i), QStringLiteral("fill-%1").arg(i));
            world->clock.advance(1);
        }
    }
    // Returns before the search is done; the caller has to wait with settled().
    void runSearch(const QString &query, bool more = false) { startDetached(search().findMessages(query, more)); }

private Q_SLOTS:
    // Qt Test calls this before each test function, so no thread, hit or recorded request carries
    // over from the test before.
    void init()
    {
        SearchPeople people;
        world = std::move(people.world);
        ann = people.ann;
        bob = people.bob;
        cat = people.cat;
        group = people.group;
    }
    void cleanup()
    {
        // Errors that escaped during the test fail it here, even if its own checks passed. On
        // failure the function returns before the reset, and the next init replaces the old world.
        QVERIFY2(world->escaped.isEmpty(), qPrintable(world->escaped.join(QLatin1Char('\n'))));
        world.reset();
    }

    void heldHitsAtOnceThenMerged()
    {
        world->post(bob, QString(), group, QStringLiteral("an Apple far back"), QStringLiteral("far-apple"));
        // The clock moves only when told to. Without these steps messages would share a time and
        // the newest-first order below would not be fixed.
        world->clock.advance(5);
        fill(group, 150);
        world->post(bob, ann.userID, QString(), QStringLiteral("apple pie?"), QStringLiteral("near-direct"));
        world->clock.advance(5);
        world->post(cat, QString(), group, QStringLiteral("APPLES for all"), QStringLiteral("near-group"));
        world->clock.advance(5);
        world->signIn(ann);
        QVERIFY(world->waitUntil([&] { return threadHolds(world->groupThread(group), QStringLiteral("near-group")); }));
        QVERIFY2(!threadHolds(world->groupThread(group), QStringLiteral("far-apple")), "the far message must not be held");

        // The path must be held before typing, or the service might answer before the held hits
        // can be seen on their own.
        world->server.holdPath(kMsgSearchPath);
        type(QStringLiteral(" apple "));
        QVERIFY(world->waitUntil([&] { return search().busy(); }));
        // Held hits show at once, newest first, while the service has not answered.
        QCOMPARE(search().query(), QStringLiteral("apple"));
        // The match ignores case, so "APPLES" is found by "apple", and the far message is absent
        // because only the service knows it.
        QCOMPARE(hitIDs(shown()), (QStringList{"near-group", "near-direct"}));
        world->server.releasePath(kMsgSearchPath);
        QVERIFY(settled(QStringLiteral("apple")));
        const QList<MessageHit> hits = shown();
        // The two near messages are found both locally and by the service, yet each appears once;
        // the service adds only the far one.
        QCOMPARE(hitIDs(hits), (QStringList{"near-group", "near-direct", "far-apple"}));
        QVERIFY(hitsNewestFirst(hits));
        QVERIFY(!search().more());
        // Clearing the field clears the four fields at once.
        type(QString());
        QVERIFY(search().hits().isEmpty());
        QVERIFY(search().query().isEmpty());
        QVERIFY(!search().busy());
        QVERIFY(!search().more());
    }

    void heldPassOverManyChatsKeepsListOrder()
    {
        world->signIn(ann);
        QVERIFY(world->waitUntil([&] { return world->groupThread(group) != nullptr; }));
        // Enough chats for the pass to be split into runs: every run's hits must come
        // back, none twice, in the list's order, hidden chats and unsent copies left out.
        QStringList expected;
        home().setState([&] {
            for (int c = 0; c < 450; ++c) {
                const QString id = QStringLiteral("many-%1").arg(c);
                auto thread = std::make_shared<Thread>(id, true, id);
                // Hides chats 3, 10, 17 and so on up to 444: 64 of the 450. The other 386 give two
                // hits each, 772 in all.
                thread->hidden = c % 7 == 3;
                const auto message = [&](const QString &mid, const QString &text, int64_t seq) {
                    TextMessage::Extra extra;
                    extra.seq = seq;
                    return TextMessage(mid, bob.userID, QString(), text, 1000 + c, id, extra);
                };
                // Of the four messages, -a and -d match whatever the case, -b has no match, and -c
                // matches but has sequence 0, the mark of an unsent copy.
                thread->messages << message(id + QStringLiteral("-a"), QStringLiteral("a Needle here"), 1)
                                 << message(id + QStringLiteral("-b"), QStringLiteral("no match"), 2)
                                 << message(id + QStringLiteral("-c"), QStringLiteral("needle unsent"), 0)
                                 << message(id + QStringLiteral("-d"), QStringLiteral("NEEDLE again"), 3);
                if (!thread->hidden)
                    expected << id + QStringLiteral("-a") << id + QStringLiteral("-d");
                home().threads().insert(threadKeyOf(id, true), thread);
            }
        });
        QStringList found;
        // The call is direct and nothing is awaited, so these hits come from the threads alone.
        // The prefix check leaves the world's own group out of the comparison.
        for (const MessageHit &hit : search().localHits(QStringLiteral("needle"))) {
            if (hit.conversationID.startsWith(QLatin1String("sg_many-")))
                found << hit.clientMsgID;
        }
        // Times rise with c, so the expected list runs from oldest to newest: the pass keeps the
        // list's order and does not sort by time.
        QCOMPARE(found, expected);
    }

    void olderPagesWithoutGap()
    {
        // An old held hit in a direct chat, then 45 group hits, nine to a millisecond,
        // most of them not held.
        world->post(bob, ann.userID, QString(), QStringLiteral("kiwi long ago"), QStringLiteral("old-direct"));
        world->clock.advance(1000);
        QStringList posted{QStringLiteral("old-direct")};
        // Nine messages share each millisecond. A page that ends inside such a group must not lose
        // or repeat the rest, which paging by time alone could do.
        for (int ms = 0; ms < 5; ++ms) {
            for (int i = 0; i < 9; ++i) {
                const QString id = QStringLiteral("kiwi-%1-%2").arg(ms).arg(i);
                world->post(cat, QString(), group, QStringLiteral("kiwi %1").arg(id), id);
                posted << id;
            }
            world->clock.advance(1);
        }
        fill(group, 100);
        world->signIn(ann);
        QVERIFY(world->waitUntil([&] { return threadHolds(world->direct(bob), QStringLiteral("old-direct")); }));

        // The same query is started twice, directly and through the field, and the result must
        // still hold each hit once.
        runSearch(QStringLiteral("kiwi"));
        type(QStringLiteral("kiwi"));
        QVERIFY(settled(QStringLiteral("kiwi")));
        QVERIFY(search().more());
        int pages = 1;
        // The limit of ten pages ends the loop if more() never turns false; the comparison below
        // would then show what went wrong.
        while (search().more() && pages < 10) {
            runSearch(QStringLiteral("kiwi"), true);
            // The query does not change between pages, so settled() could be true before the next
            // page has even started. Waiting for busy first rules that out.
            QVERIFY(world->waitUntil([&] { return search().busy(); }, 1000));
            QVERIFY(settled(QStringLiteral("kiwi")));
            ++pages;
        }
        const QList<MessageHit> hits = shown();
        // 45 group messages and one direct one make 46. The set shows that none is lost, the size
        // below that none is doubled.
        QCOMPARE(hitIDSet(hits),
                 QSet<QString>(posted.cbegin(), posted.cend()));
        QCOMPARE(hits.size(), posted.size()); // each once
        QVERIFY(hitsNewestFirst(hits));
        // This hit was held from the start, yet it has to stay last after older pages arrive,
        // because it is a second older than the rest.
        QCOMPARE(hits.last().clientMsgID, QStringLiteral("old-direct"));
    }

    void hitsVanishWithTheirChats()
    {
        world->post(bob, ann.userID, QString(), QStringLiteral("plum here"), QStringLiteral("p-bob"));
        world->post(cat, ann.userID, QString(), QStringLiteral("plum there"), QStringLiteral("p-cat"));
        world->post(bob, QString(), group, QStringLiteral("plum group"), QStringLiteral("p-group"));
        world->clock.advance(10);
        world->signIn(ann);
        type(QStringLiteral("plum"));
        QVERIFY(settled(QStringLiteral("plum")));
        QCOMPARE(hitIDSet(shown()),
                 (QSet<QString>{"p-bob", "p-cat", "p-group"}));
        // No new search runs: the block reads the hits again on each build.
        home().setState([&] { home().account().threads().leftGroups().insert(group); });
        QVERIFY(!hitIDs(shown()).contains(QStringLiteral("p-group")));
        home().setState([&] { home().account().people().block(bob.userID); });
        QVERIFY(!hitIDs(shown()).contains(QStringLiteral("p-bob")));
        // The wipe time lies after the message, which was posted at least 10 ms earlier, so the
        // last visible hit goes.
        home().setState([&] { world->direct(cat)->wipeAt = world->clock.nowMs(); });
        QVERIFY(shown().isEmpty());
        // The stored hits are untouched: all three are still there and only the visible list is
        // empty.
        QCOMPARE(search().hits().size(), 3);
    }

    void removedChatStaysRemoved()
    {
        world->post(bob, ann.userID, QString(), QStringLiteral("grape jam"), QStringLiteral("g-1"));
        world->clock.advance(10);
        world->signIn(ann);
        const ThreadPtr chat = world->direct(bob);
        QVERIFY(chat);
        // Removed from the list by the user, and its messages no longer held.
        home().setState([&] {
            chat->hidden = true;
            chat->messages.clear();
        });
        type(QStringLiteral("grape"));
        QVERIFY(settled(QStringLiteral("grape")));
        QVERIFY(chat->hidden);
        QVERIFY(!home().listsInChats(*chat));
        QVERIFY(shown().isEmpty());
    }

    void missingChatIsMade()
    {
        world->post(cat, ann.userID, QString(), QStringLiteral("melon"), QStringLiteral("m-1"));
        world->clock.advance(10);
        world->signIn(ann);
        // Shows that the sign-in made the chat, so finding it again after the removal proves that
        // the search created it.
        QVERIFY(world->direct(cat));
        // The thread is taken out altogether here, unlike the hidden one in the test above, which
        // still exists and so keeps the user's choice.
        home().setState([&] { home().threads().remove(threadKeyOf(cat.userID, false)); });
        type(QStringLiteral("melon"));
        QVERIFY(settled(QStringLiteral("melon")));
        QVERIFY(world->direct(cat));
        QCOMPARE(hitIDs(shown()), QStringList{QStringLiteral("m-1")});
    }

    void staleAnswerDropped()
    {
        world->post(bob, ann.userID, QString(), QStringLiteral("cherry"), QStringLiteral("c-1"));
        world->post(bob, ann.userID, QString(), QStringLiteral("banana"), QStringLiteral("b-1"));
        world->clock.advance(10);
        world->signIn(ann);
        // The held pass finds nothing: only the service's answers make hits.
        home().setState([&] { world->direct(bob)->messages.clear(); });
        world->server.recordRequests(true);
        world->server.holdPath(kMsgSearchPath);
        type(QStringLiteral("cherry"));
        // Waits until the first request has reached the server; otherwise the next step could let
        // it through with the second.
        QVERIFY(world->waitUntil([&] { return world->server.requestCount(kMsgSearchPath) == 1; }));
        world->server.clearAnswers(kMsgSearchPath); // the first request stays held
        type(QStringLiteral("banana"));
        QVERIFY(world->waitUntil([&] { return search().query() == QLatin1String("banana"); }));
        QVERIFY(search().busy()); // the spinner is the newer search's
        QVERIFY(settled(QStringLiteral("banana")));
        QCOMPARE(hitIDs(shown()), QStringList{QStringLiteral("b-1")});
        // Lets the old answer arrive after the new one and gives it time to do harm. Neither the
        // query, the hits nor the busy state may change.
        world->server.releasePath(kMsgSearchPath);
        world->pass(500);
        QCOMPARE(search().query(), QStringLiteral("banana"));
        QCOMPARE(hitIDs(shown()), QStringList{QStringLiteral("b-1")});
        QVERIFY(!search().busy());
    }

    void serviceFailureKeepsHeldHits()
    {
        world->post(bob, ann.userID, QString(), QStringLiteral("lemon"), QStringLiteral("l-1"));
        world->clock.advance(10);
        world->signIn(ann);
        // The failure is set before typing, so the only hit can come from the held messages.
        world->server.answerPath(kMsgSearchPath, 500);
        type(QStringLiteral("lemon"));
        QVERIFY(settled(QStringLiteral("lemon")));
        QCOMPARE(hitIDs(shown()), QStringList{QStringLiteral("l-1")});
        // After a failure no further page is offered, although the held hit stays.
        QVERIFY(!search().more());
    }

    void farHitOpenedLoadedAndJumpedTo()
    {
        world->post(cat, QString(), group, QStringLiteral("the needle"), QStringLiteral("needle"));
        world->clock.advance(5);
        fill(group, 150);
        world->signIn(ann);
        const ThreadPtr chat = world->groupThread(group);
        QVERIFY(chat);
        QVERIFY(!threadHolds(chat, QStringLiteral("needle")));
        type(QStringLiteral("needle"));
        QVERIFY(settled(QStringLiteral("needle")));
        QCOMPARE(shown().size(), 1);
        // The counter is read first, because it marks the moment of the jump; the target alone
        // could not tell a new jump from an earlier one to the same message.
        const int64_t tick = search().jumpTick();
        startDetached(search().openHit(shown().first()));
        QVERIFY(world->waitUntil([&] { return search().jumpTick() == tick + 1; }));
        QCOMPARE(search().jumpTarget(), QStringLiteral("needle"));
        // The message was not held before, so its presence shows that opening the hit loaded it
        // into the same thread object.
        QVERIFY(threadHolds(chat, QStringLiteral("needle")));
        QVERIFY(home().active() == chat);
        // Held now: the thread keeps it in time order.
        QVERIFY(std::is_sorted(chat->messages.cbegin(), chat->messages.cend(),
                               [](const TextMessage &a, const TextMessage &b) { return a.sendTime() < b.sendTime(); }));
    }

    void hitBeyondTheRangeLoadsNothing()
    {
        fill(group, 40);
        world->signIn(ann);
        const ThreadPtr chat = world->groupThread(group);
        QVERIFY(chat);
        MessageHit ghost;
        ghost.conversationID = QStringLiteral("sg_") + group;
        // No posted message has this ID, so a range loaded around the sequence cannot contain the
        // hit.
        ghost.clientMsgID = QStringLiteral("not-there");
        ghost.seq = 3;
        ghost.sendTime = world->clock.nowMs();
        const int64_t tick = search().jumpTick();
        const qsizetype before = chat->messages.size();
        // Empty while the load runs, then true or false, so "not finished" can be told from "not
        // found". Shared ownership keeps it alive for the detached task.
        auto done = std::make_shared<std::optional<bool>>();
        // The lambda captures nothing and gets all it needs as parameters, which are copied into
        // the coroutine's frame. Captures would be lost with the temporary lambda at the first
        // suspension.
        startDetached([](MessageSearchFlow *s, ThreadPtr t, MessageHit h,
                         std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            *out = co_await s->loadHit(t, h);
        }(&search(), chat, ghost, done));
        QVERIFY(world->waitUntil([&] { return done->has_value(); }));
        QCOMPARE(**done, false);
        QCOMPARE(chat->messages.size(), before);
        // No jump is expected, so there is nothing to wait for; a fixed time passes instead, and
        // the counter must not have moved.
        startDetached(search().openHit(ghost));
        world->pass(500);
        QCOMPARE(search().jumpTick(), tick);
    }

    void searchInsideOneChat()
    {
        world->post(cat, QString(), group, QStringLiteral("Orange one"), QStringLiteral("o-group-old"));
        world->clock.advance(5);
        fill(group, 150);
        world->post(bob, ann.userID, QString(), QStringLiteral("orange elsewhere"), QStringLiteral("o-direct"));
        world->clock.advance(5);
        world->signIn(ann);
        const ThreadPtr chat = world->groupThread(group);
        QVERIFY(!threadHolds(chat, QStringLiteral("o-group-old")));
        auto found = std::make_shared<std::optional<QList<MessageHit>>>();
        // Clears the last result before asking, or the wait would end at once on the old answer.
        // As above, the coroutine takes its values as parameters.
        const auto ask = [&](ThreadPtr thread, QString query) {
            found->reset();
            startDetached([](MessageSearchFlow *s, ThreadPtr t, QString q,
                             std::shared_ptr<std::optional<QList<MessageHit>>> out) -> QCoro::Task<> {
                *out = co_await s->searchIn(t, q);
            }(&search(), thread, query, found));
            return world->waitUntil([&] { return found->has_value(); });
        };
        QVERIFY(ask(chat, QStringLiteral("  orange ")));
        // Spaces around the query and its case do not matter, and the match in the direct chat is
        // left out because only this group was asked for.
        QCOMPARE(hitIDs(**found), QStringList{QStringLiteral("o-group-old")});
        QVERIFY(ask(chat, QStringLiteral("   ")));
        QVERIFY((*found)->isEmpty());
        // Hits at or before the chat's wipe are left out.
        chat->wipeAt = world->clock.nowMs();
        QVERIFY(ask(chat, QStringLiteral("orange")));
        QVERIFY((*found)->isEmpty());
        // Channels and the announcements thread get no server hits.
        world->server.recordRequests(true);
        // This thread is made on the spot and never added to the home page; its ID alone has to
        // mark it as a channel.
        QVERIFY(ask(std::make_shared<Thread>(QStringLiteral("ch-0123456789ab"), false, QStringLiteral("ch")),
                    QStringLiteral("orange")));
        QVERIFY((*found)->isEmpty());
        QVERIFY(ask(std::make_shared<Thread>(QString::fromLatin1(kAnnounceID), false, QStringLiteral("a")),
                    QStringLiteral("orange")));
        QVERIFY((*found)->isEmpty());
        // Recording began just before these two calls, so zero means that no request was sent, not
        // merely that its answer was dropped.
        QCOMPARE(world->server.requestCount(kMsgSearchPath), 0);
    }

    void serviceMessagesAndEdits()
    {
        // Service messages as the program sends them: the kind in the content's "service"
        // key, the body in its text.
        const auto service = [&](const Account &from, const Account &to, const QString &kind, const QString &body,
                                 const QString &id) {
            world->send(from, to, body, {.clientMsgID = id, .serviceKind = kind});
        };
        // The emoji field holds the searched word, so a search over raw message bodies would find
        // this reaction.
        service(bob, ann, QStringLiteral("react"), QStringLiteral("{\"target\":\"x\",\"emoji\":\"pear\"}"),
                QStringLiteral("s-react"));
        service(bob, ann, QStringLiteral("notice"), QStringLiteral("pear notice"), QStringLiteral("s-notice"));
        service(bob, ann, QStringLiteral("group_invite"), QStringLiteral("pear card"), QStringLiteral("s-card"));
        world->post(bob, ann.userID, QString(), QStringLiteral("old pear text"), QStringLiteral("edited"));
        world->clock.advance(5);
        service(bob, ann, QStringLiteral("edit"),
                QStringLiteral("{\"target\":\"edited\",\"text\":\"new quince text\"}"), QStringLiteral("s-edit"));
        // An edit by someone else than the author changes nothing.
        service(ann, bob, QStringLiteral("edit"), QStringLiteral("{\"target\":\"edited\",\"text\":\"forged fig\"}"),
                QStringLiteral("s-forged"));
        world->clock.advance(5);
        world->signIn(ann);
        type(QStringLiteral("pear"));
        QVERIFY(settled(QStringLiteral("pear")));
        // Nothing matches: the service messages that contain "pear" are not hits, and the edited
        // message no longer has the word in its text.
        QVERIFY2(shown().isEmpty(), qPrintable(hitIDs(shown()).join(QLatin1Char(','))));
        type(QStringLiteral("quince"));
        QVERIFY(settled(QStringLiteral("quince")));
        // The hit carries the ID of the original message and not that of the edit, together with
        // the new text.
        QCOMPARE(hitIDs(shown()), QStringList{QStringLiteral("edited")});
        QCOMPARE(shown().first().text, QStringLiteral("new quince text"));
        type(QStringLiteral("fig"));
        QVERIFY(settled(QStringLiteral("fig")));
        QVERIFY(shown().isEmpty());
        // The service itself: only the asker's conversations.
        MessageSearch asCat(cat.session);
        auto refused = std::make_shared<std::optional<bool>>();
        // The direct conversation's ID puts the smaller user ID first: for "u2" and "u1" it is
        // si_u1_u2, whoever asks.
        const QString bobAndAnn = QStringLiteral("si_") + std::min(ann.userID, bob.userID) + QLatin1Char('_') +
                                  std::max(ann.userID, bob.userID);
        startDetached([](MessageSearch s, QString cid, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            try {
                const QString q = QStringLiteral("quince");
                // The result is not used; only whether the call throws matters. An exception of
                // another type would leave the flag empty, and the wait below would fail.
                co_await s.find(q, cid);
                *out = false;
            } catch (const ChatApiException &) {
                *out = true;
            }
        }(asCat, bobAndAnn, refused));
        QVERIFY(world->waitUntil([&] { return refused->has_value(); }));
        QVERIFY(**refused);
    }
};

// As the class with Q_OBJECT is defined here, its moc output has to be included after it.
ZINDLE_TEST(TestMessageSearch)
#include "tst_message_search.moc"
