// The account's channel book against the local service with an owner and a subscriber on
// the virtual clock: posts, edits, deletions and pins reach the subscriber's next sync
// and alert once; a held answer is dropped after a membership change; a dismissed
// channel closes the open chat with its notice; the store brings the marks back after a
// restart without alerts; seen posts are reported once, in batches.

#include "test_main.h"
#include "http_round_trip.h"

#include "services/social_fixture.h"

#include "core/clock.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "services/channel_api.h"
#include "session/account_session.h"
#include "session/channel_book.h"
#include "session/thread_book.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace mv;

namespace channelbook {

// One account's session with its channel book, the open chat's key kept here.
struct Reader {
    AccountSession session;
    QString openKey;
    QStringList closed;
    explicit Reader(const st::Account &account)
    {
        session.attach(account.session);
        ChannelBook::Port port;
        port.openKey = [this] { return openKey; };
        port.closeOpen = [this](const QString &key) {
            closed.append(key);
            openKey.clear();
        };
        session.channels().setPort(port);
    }
    ChannelBook &book() { return session.channels(); }
    void sync() { QVERIFY(st::succeeds(book().sync())); }
    ThreadPtr thread(const QString &channelID)
    {
        const ThreadPtr *t = session.threads().all().find(threadKeyOf(channelID, false));
        return t ? *t : nullptr;
    }
};

// Bob's public channel on the local service; Alice is signed up too.
struct BobsChannel {
    st::Service service;
    st::Account bob = service.account(QStringLiteral("bob"));
    st::Account alice = service.account(QStringLiteral("alice"));
    ChannelApi owner{bob.session};
    ChannelInfo channel = st::valueOf(owner.create(QStringLiteral("News"), QString(), true));
    ChannelPost post(const QString &cid, const QString &text)
    {
        return st::valueOf(owner.post(channel.id, cid, QStringLiteral("text"), text));
    }
};

QStringList texts(const ThreadPtr &thread)
{
    QStringList out;
    if (thread) {
        for (const TextMessage &m : thread->messages)
            out.append(m.text());
    }
    return out;
}

} // namespace channelbook

using namespace channelbook;

class TestChannelBook : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        LocalStore::openAt(m_dir.filePath(QStringLiteral("channels-%1.sqlite").arg(++m_serial)));
        Clock::install(&m_clock);
        mvApplyLang(MvLang::zh);
    }
    void cleanup()
    {
        Clock::install(nullptr);
        LocalStore::close();
    }

    void postsReachTheSubscriberAndAlertOnce()
    {
        BobsChannel world;
        [[maybe_unused]] st::Service &service = world.service;
        [[maybe_unused]] const st::Account &bob = world.bob;
        const st::Account &alice = world.alice;
        [[maybe_unused]] ChannelApi &owner = world.owner;
        const ChannelInfo channel = world.channel;
        Reader reader(alice);
        (void)st::valueOf(reader.book().api().join(channel.id));
        (void)st::valueOf(owner.post(channel.id, QStringLiteral("old"), QStringLiteral("text"), QStringLiteral("before")));

        QSignalSpy alerts(&reader.book(), &ChannelBook::alert);
        reader.sync(); // the first pass knows no versions: nothing alerts
        QCOMPARE(alerts.count(), 0);
        QCOMPARE(texts(reader.thread(channel.id)), QStringList{QStringLiteral("before")});
        QVERIFY(!reader.book().isPreview(*reader.thread(channel.id)));

        const ChannelPost p = st::valueOf(
            owner.post(channel.id, QStringLiteral("new"), QStringLiteral("text"), QStringLiteral("hello")));
        reader.sync();
        QCOMPARE(alerts.count(), 1);
        QCOMPARE(alerts[0][1].value<TextMessage>().text(), QStringLiteral("hello"));
        QCOMPARE(alerts[0][1].value<TextMessage>().sendID(), channel.id);
        reader.sync();
        QCOMPARE(alerts.count(), 1);

        (void)st::valueOf(owner.edit(channel.id, p.seq, QStringLiteral("hello again")));
        (void)st::valueOf(owner.pin(channel.id, p.seq));
        reader.sync();
        QCOMPARE(texts(reader.thread(channel.id)), (QStringList{QStringLiteral("before"), QStringLiteral("hello again")}));
        QVERIFY(reader.book().edited(channel.id, QStringLiteral("new")));
        QCOMPARE(reader.book().channels().value(channel.id).pin, p.seq);
        QCOMPARE(alerts.count(), 1); // an edit is no new post

        (void)st::valueOf(owner.remove(channel.id, {p.seq}));
        reader.sync();
        QCOMPARE(texts(reader.thread(channel.id)), QStringList{QStringLiteral("before")});
        QVERIFY(!reader.book().edited(channel.id, QStringLiteral("new")));

        // A muted channel's post shows the thread again without an alert.
        QVERIFY(st::succeeds(reader.book().api().mute(channel.id, true)));
        reader.thread(channel.id)->hidden = true;
        (void)st::valueOf(owner.post(channel.id, QStringLiteral("q"), QStringLiteral("text"), QStringLiteral("quiet")));
        reader.sync();
        QCOMPARE(alerts.count(), 1);
        QVERIFY(!reader.thread(channel.id)->hidden);
        QVERIFY(reader.thread(channel.id)->muted);

        // My own channel never alerts me.
        Reader ownerReader(bob);
        QSignalSpy ownAlerts(&ownerReader.book(), &ChannelBook::alert);
        ownerReader.sync();
        (void)st::valueOf(owner.post(channel.id, QStringLiteral("m"), QStringLiteral("text"), QStringLiteral("mine")));
        ownerReader.sync();
        QCOMPARE(ownAlerts.count(), 0);
        QCOMPARE(ownerReader.thread(channel.id)->messages.last().sendID(), bob.userID);
        QCOMPARE(ownerReader.thread(channel.id)->unread, 0);
    }

    void heldAnswerIsDroppedAfterLeaving()
    {
        BobsChannel world;
        [[maybe_unused]] st::Service &service = world.service;
        [[maybe_unused]] const st::Account &bob = world.bob;
        const st::Account &alice = world.alice;
        [[maybe_unused]] ChannelApi &owner = world.owner;
        const ChannelInfo channel = world.channel;
        Reader reader(alice);
        (void)st::valueOf(reader.book().api().join(channel.id));
        reader.sync();
        QVERIFY(reader.book().channels().contains(channel.id));

        service.server.recordRequests(true);
        service.server.holdPath(QStringLiteral("/svc/channel/sync"));
        auto held = zt::launch(reader.book().sync());
        QTRY_COMPARE(service.requestsTo(QStringLiteral("/channel/sync")).size(), 1);
        // The user leaves while the answer is on its way.
        reader.book().raiseGeneration();
        reader.book().forget(channel.id);
        QVERIFY(st::succeeds(reader.book().api().leave(channel.id)));
        service.server.releasePath(QStringLiteral("/svc/channel/sync"));
        QTRY_VERIFY(held->done);
        QVERIFY(!reader.book().channels().contains(channel.id));
        QVERIFY(!reader.thread(channel.id));
        // Tried again 300 ms later.
        m_clock.advance(300);
        QTRY_COMPARE(service.requestsTo(QStringLiteral("/channel/sync")).size(), 2);
        QTRY_VERIFY(!reader.book().syncing());
        QVERIFY(!reader.book().channels().contains(channel.id));
    }

    void dismissedChannelClosesTheOpenChat_data()
    {
        QTest::addColumn<bool>("dismissed");
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("notice");
        QTest::newRow("dismissed, zh") << true << int(MvLang::zh) << "这个频道已被博主删除";
        QTest::newRow("dismissed, en") << true << int(MvLang::en) << "This channel has been deleted by its owner";
        QTest::newRow("left on another device, zh") << false << int(MvLang::zh) << "你已不在这个频道里";
        QTest::newRow("left on another device, en") << false << int(MvLang::en) << "You're no longer in this channel";
    }
    void dismissedChannelClosesTheOpenChat()
    {
        QFETCH(bool, dismissed);
        QFETCH(int, lang);
        QFETCH(QString, notice);
        mvApplyLang(MvLang(lang));
        st::Service service;
        service.server.recordRequests(true);
        const st::Account bob = service.account(QStringLiteral("bob"));
        const st::Account alice = service.account(QStringLiteral("alice"));
        ChannelApi owner(bob.session);
        const ChannelInfo channel = st::valueOf(owner.create(QStringLiteral("News"), QString(), true));
        Reader reader(alice);
        (void)st::valueOf(reader.book().api().join(channel.id));
        reader.sync();
        reader.openKey = threadKeyOf(channel.id, false);
        QSignalSpy notices(&reader.book(), &ChannelBook::notice);
        if (dismissed)
            QVERIFY(st::succeeds(owner.dismiss(channel.id)));
        else
            QVERIFY(st::succeeds(ChannelApi(alice.session).leave(channel.id)));
        reader.sync();
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices[0][0].toString(), notice);
        QCOMPARE(reader.closed, QStringList{threadKeyOf(channel.id, false)});
        QVERIFY(!reader.thread(channel.id));
        // The gone channel was acknowledged: the service lists it no more.
        QCOMPARE(service.requestsTo(QStringLiteral("/channel/leave")).size(), 1); // by the book, or by the other device
        QVERIFY(st::valueOf(reader.book().api().sync({})).gone.isEmpty());
    }

    void restartBringsMarksBackWithoutAlerts()
    {
        BobsChannel world;
        [[maybe_unused]] st::Service &service = world.service;
        [[maybe_unused]] const st::Account &bob = world.bob;
        const st::Account &alice = world.alice;
        [[maybe_unused]] ChannelApi &owner = world.owner;
        const ChannelInfo channel = world.channel;
        ChannelApi aliceApi(alice.session);
        (void)st::valueOf(aliceApi.join(channel.id));
        const ChannelPost p =
            st::valueOf(owner.post(channel.id, QStringLiteral("a"), QStringLiteral("text"), QStringLiteral("one")));
        (void)st::valueOf(aliceApi.react(channel.id, p.seq, QStringLiteral("👍")));
        (void)st::valueOf(aliceApi.views(channel.id, {p.seq}));
        {
            Reader reader(alice);
            reader.sync();
            reader.session.threads().saveNow(); // writes the channel store too
        }
        (void)st::valueOf(owner.post(channel.id, QStringLiteral("b"), QStringLiteral("text"), QStringLiteral("two")));
        Reader again(alice);
        again.book().restore();
        QVERIFY(again.book().channels().contains(channel.id));
        QCOMPARE(again.book().reactionsOf(channel.id).value(QStringLiteral("a")).mine, QStringLiteral("👍"));
        QCOMPARE(again.book().viewsOf(channel.id, QStringLiteral("a")), std::optional<int64_t>(1));
        QSignalSpy alerts(&again.book(), &ChannelBook::alert);
        again.sync();
        QCOMPARE(alerts.count(), 0);
        QCOMPARE(texts(again.thread(channel.id)), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    }

    void storedMarksReadLeniently()
    {
        st::Service service;
        const st::Account alice = service.account(QStringLiteral("alice"));
        const QString stored = QStringLiteral(
            "{\"channels\":[{\"id\":\"ch-0123456789ab\",\"role\":\"sub\"},{\"id\":\"ch-00000000000f\",\"role\":\"\"},"
            "{\"id\":\"CH-0123456789AB\",\"role\":\"sub\"},7],"
            "\"marks\":{\"ch-0123456789ab\":{\"p1\":{\"r\":{\"A\":\"3\",\"B\":0,\"C\":\"x\"},\"m\":\"A\",\"e\":true,\"v\":0},"
            "\"p2\":{\"v\":-1},\"p3\":{\"v\":\"7\"},\"p4\":5},"
            "\"ch-00000000000f\":{\"p1\":{\"e\":true}}}}");
        LocalStore::setString(QString::fromLatin1(keys::channelsPrefix) + alice.userID, stored);
        Reader reader(alice);
        reader.book().restore();
        QCOMPARE(reader.book().channels().keys(), QStringList{QStringLiteral("ch-0123456789ab")});
        const ChannelBook::Marks m = reader.book().reactionsOf(QStringLiteral("ch-0123456789ab")).value(QStringLiteral("p1"));
        QCOMPARE(m.counts, (QMap<QString, int64_t>{{QStringLiteral("A"), 3}}));
        QCOMPARE(m.mine, QStringLiteral("A"));
        QVERIFY(reader.book().edited(QStringLiteral("ch-0123456789ab"), QStringLiteral("p1")));
        QCOMPARE(reader.book().viewsOf(QStringLiteral("ch-0123456789ab"), QStringLiteral("p1")), std::optional<int64_t>(0));
        QCOMPARE(reader.book().viewsOf(QStringLiteral("ch-0123456789ab"), QStringLiteral("p2")), std::nullopt);
        QCOMPARE(reader.book().viewsOf(QStringLiteral("ch-0123456789ab"), QStringLiteral("p3")), std::optional<int64_t>(7));
        QVERIFY(!reader.book().edited(QStringLiteral("ch-00000000000f"), QStringLiteral("p1")));
        // Written back, the marks read the same.
        const QString text = reader.book().storedText();
        LocalStore::setString(QString::fromLatin1(keys::channelsPrefix) + alice.userID, text);
        Reader again(alice);
        again.book().restore();
        QCOMPARE(again.book().storedText(), text);
    }

    void aSessionThatKnowsNothingWritesNothing()
    {
        st::Service service;
        const st::Account alice = service.account(QStringLiteral("alice"));
        const QString key = QString::fromLatin1(keys::channelsPrefix) + alice.userID;
        const QString stored = QStringLiteral("{\"channels\":[{\"id\":\"ch-0123456789ab\",\"role\":\"sub\"}],\"marks\":{}}");
        LocalStore::setString(key, stored);
        Reader background(alice); // never restored nor synced
        background.session.threads().ensure(QStringLiteral("bob"), false, QStringLiteral("Bob"));
        background.session.threads().saveNow();
        QCOMPARE(LocalStore::getString(key), std::optional<QString>(stored));
    }

    void resetKeepsUnsentPostsAndReplacedPostsKeepTheirBytes()
    {
        st::Service service;
        const st::Account alice = service.account(QStringLiteral("alice"));
        Reader reader(alice);
        ChannelInfo c;
        c.id = QStringLiteral("ch-0123456789ab");
        c.role = QStringLiteral("owner");
        const ThreadPtr thread = reader.book().channelThread(c);
        insertByTime(thread->messages, TextMessage(QStringLiteral("pending"), alice.userID, QString(), QStringLiteral("p"), 5,
                                            QString(), {.localStatus = QStringLiteral("sending")}));
        insertByTime(thread->messages, TextMessage(QStringLiteral("old"), alice.userID, QString(), QStringLiteral("o"), 1,
                                            QString(), {.seq = 1}));
        ChannelPost image;
        image.seq = 2;
        image.id = QStringLiteral("img");
        image.kind = QStringLiteral("image");
        image.at = 3;
        insertByTime(thread->messages, image.toMessage(alice.userID).copyWith({.localBytes = QByteArray("png")}));
        ChannelPost again = image;
        again.text = QStringLiteral("caption");
        reader.book().applyPosts(*thread, c, {again}, false);
        QCOMPARE(thread->messages.size(), 3);
        const TextMessage &replaced = thread->messages.at(1);
        QCOMPARE(replaced.clientMsgID(), QStringLiteral("img"));
        QCOMPARE(replaced.text(), QStringLiteral("caption"));
        QCOMPARE(replaced.localBytes(), std::optional<QByteArray>("png"));
        reader.book().applyPosts(*thread, c, {}, true);
        QCOMPARE(texts(thread), QStringList{QStringLiteral("p")});
        // A gone post with seq 0 takes only the row of its key.
        ChannelPost gone;
        gone.id = QStringLiteral("pending");
        gone.gone = true;
        reader.book().applyPosts(*thread, c, {gone}, false);
        QVERIFY(thread->messages.isEmpty());
    }

    void seenPostsGoOutOnceInBatches()
    {
        BobsChannel world;
        [[maybe_unused]] st::Service &service = world.service;
        [[maybe_unused]] const st::Account &bob = world.bob;
        const st::Account &alice = world.alice;
        [[maybe_unused]] ChannelApi &owner = world.owner;
        const ChannelInfo channel = world.channel;
        for (int i = 0; i < 250; ++i)
            (void)st::valueOf(owner.post(channel.id, QStringLiteral("c%1").arg(i), QStringLiteral("text"),
                                         QStringLiteral("t%1").arg(i)));
        Reader reader(alice);
        (void)st::valueOf(reader.book().api().join(channel.id));
        service.server.recordRequests(true);
        for (int seq = 250; seq >= 1; --seq)
            reader.book().sawPost(channel.id, seq);
        reader.book().sawPost(channel.id, 7); // seen again: no second report
        m_clock.advance(ChannelBook::kViewsBatchMs);
        QTRY_COMPARE(service.requestsTo(QStringLiteral("/channel/views")).size(), 3);
        QList<qsizetype> sizes;
        int64_t last = 0;
        for (const auto &r : service.requestsTo(QStringLiteral("/channel/views"))) {
            const auto body = parseJsonObject(r.body);
            QVERIFY(body);
            const json::array &seen = body->at("seen").as_array();
            QVERIFY(body->at("seqs").as_array().empty());
            sizes.append(qsizetype(seen.size()));
            for (const json::value &v : seen) {
                QVERIFY(v.as_int64() > last);
                last = v.as_int64();
            }
        }
        QCOMPARE(sizes, (QList<qsizetype>{100, 100, 50}));
        // Scrolling back over them reports nothing more.
        reader.book().sawPost(channel.id, 7);
        m_clock.advance(ChannelBook::kViewsBatchMs);
        QVERIFY(zt::httpRoundTrip(QUrl(service.server.baseUrl()))); // a report would have come before
        QCOMPARE(service.requestsTo(QStringLiteral("/channel/views")).size(), 3);
        // One user seeing a post twice counts once, two users twice.
        QCOMPARE(st::valueOf(owner.views(channel.id, {}, {7})).value(7), 1);
        QCOMPARE(st::valueOf(owner.views(channel.id, {7})).value(7), 2);
    }

private:
    VirtualClock m_clock{1'765'000'000'000};
    QTemporaryDir m_dir;
    int m_serial = 0;
};

ZINDLE_TEST(TestChannelBook)
#include "tst_channel_book.moc"
