// The account's sticker shelf against the local service on a virtual clock: its syncs
// (throttled, joined, queued), the version guard of applied replies, pack fetches in
// batches, favourites, recent stickers, matching and the start from storage.

#include "test_main.h"
#include "http_round_trip.h"

#include "run_task.h"

#include "core/clock.h"
#include "core/endpoints.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "services/sticker_api.h"
#include "stickers/sticker_shelf.h"

#include "dev_server.h"

#include <QTemporaryDir>
#include <QTest>

using namespace mv;

namespace {

// Runs StickerShelf, and once StickerApi directly, against a local DevServer whose time comes from
// the same virtual clock as the shelf's. The constructor sets up process-wide state (clock, store,
// language, API root), and a test then builds a shelf on the session in `me`. Tests either feed
// apply() a hand-made reply or let sync() ask the service, and then compare the shelf's lists with
// the requests the server counted. zt::runToEnd finishes a task before going on, while zt::launch
// leaves it running so that the state in between can be checked.
struct ShelfWorld {
    // Members are destroyed in reverse order, so the server goes before the clock its time source
    // reads, and the folder goes last, after the destructor body has closed the store file in it.
    QTemporaryDir dir;
    VirtualClock clock{1'800'000'000'000};
    devserver::DevServer server;
    Session me;

    ShelfWorld()
    {
        // The clock goes in first, so that what follows in the set-up runs on virtual time.
        Clock::install(&clock);
        LocalStore::openAt(dir.filePath(QStringLiteral("settings.sqlite")));
        mvApplyLang(MvLang::zh);
        server.listen(0);
        server.setTimeSource([this] { return clock.nowMs(); });
        // listen(0) names no fixed port, so the base URL is read only after the server listens.
        Endpoints::setApiRootOverride(server.baseUrl());
        me.userID = server.addUser(QStringLiteral("ann@zindle.test"), QStringLiteral("Passw0rd!"), QStringLiteral("ann"));
        me.token = server.issueToken(me.userID);
        me.email = QStringLiteral("ann@zindle.test");
    }
    ~ShelfWorld()
    {
        // Undoes the process-wide settings while the members still exist: the destructor body runs
        // before the clock and the server are destroyed, so nothing is left pointing at them.
        Endpoints::setApiRootOverride(std::nullopt);
        LocalStore::close();
        Clock::install(nullptr);
    }
    // A pack on the service, installed for me.
    QString installedPack(int count = 3, const QString &owner = {})
    {
        // A count of 0 gives a pack without stickers, and passing me.userID as the owner makes it
        // my own; the empty pack test uses both.
        const QString id = server.addStickerPack(owner, QStringLiteral("pack"), count, true);
        server.installStickerPack(me.userID, id);
        return id;
    }
    // The number of syncs that reached the service; a throttled or joined sync adds nothing to it.
    int mineCalls() const { return server.requestCount(QStringLiteral("/svc/sticker/mine")); }
};

// The key is built from pack and name, so two calls with the same pack and name give the same key
// whatever the emoji. The id stays empty.
Sticker sticker(const QString &name, const QString &emoji, const QString &pack = QStringLiteral("sp-0000000000ff"))
{
    Sticker s;
    s.pack = pack;
    s.key = QStringLiteral("openim/sticker/") + pack + QLatin1Char('/') + name;
    s.emoji = emoji;
    return s;
}

// A reply as the service would give it: the account's version, then pairs of pack id and pack
// version. Handing it to apply() lets a test choose the version, with no call to the mine path.
StickerMine mineOf(int64_t ver, const QList<std::pair<QString, int64_t>> &packs = {})
{
    StickerMine m;
    m.ver = ver;
    m.packs = packs;
    return m;
}

} // namespace

// Each shelf is a local of its test, so it is gone before cleanup() takes down the clock, the
// store and the server it works with.
class TestStickerShelf : public QObject {
    Q_OBJECT
    std::unique_ptr<ShelfWorld> world;

private slots:
    void init()
    {
        // Qt Test calls init() before each test and each data row, so storage, versions and the
        // server's accounts start afresh every time.
        world = std::make_unique<ShelfWorld>();
        world->server.recordRequests(true);
    }
    // This runs after a failed check too, since a failing QVERIFY or QCOMPARE only returns from
    // the test function.
    void cleanup() { world.reset(); }

    void syncsAreThrottledAndForcedOnesAskAtOnce()
    {
        world->installedPack();
        StickerShelf shelf(world->me);
        zt::runToEnd(shelf.sync());
        QCOMPARE(world->mineCalls(), 1);
        QCOMPARE(shelf.packs().size(), 1);
        QVERIFY(shelf.ready());
        // 29,000 ms after the first success is still inside the 30 s window, so both plain syncs
        // end without a call.
        world->clock.advance(29'000);
        zt::runToEnd(shelf.sync());
        zt::runToEnd(shelf.sync());
        QCOMPARE(world->mineCalls(), 1); // within 30 s of a success: nothing asked
        zt::runToEnd(shelf.sync(true));
        QCOMPARE(world->mineCalls(), 2);
        // This is 30,001 ms after the forced success and 59,001 ms after the first one, so a plain
        // sync asks again.
        world->clock.advance(30'001);
        zt::runToEnd(shelf.sync());
        QCOMPARE(world->mineCalls(), 3);
    }

    void callersJoinTheRunningSyncAndAForcedOneQueuesBehindIt()
    {
        world->installedPack();
        StickerShelf shelf(world->me);
        // The path is held before the first sync starts, so the call stays unanswered while the
        // other three callers arrive.
        world->server.holdPath(QStringLiteral("/svc/sticker/mine"));
        const auto a = zt::launch(shelf.sync());
        const auto b = zt::launch(shelf.sync());
        const auto c = zt::launch(shelf.sync());
        const auto forced = zt::launch(shelf.sync(true));
        QVERIFY(QTest::qWaitFor([&] { return world->mineCalls() == 1; }));
        QVERIFY(zt::httpRoundTrip(QUrl(world->server.baseUrl()))); // a second call would have come before
        QCOMPARE(world->mineCalls(), 1); // the forced one waits; it never runs beside
        QVERIFY(!a->done && !b->done && !c->done && !forced->done);
        // The held request runs out of time; the queued forced sync asks once more.
        world->server.clearAnswers(QStringLiteral("/svc/sticker/mine"));
        // The path is cleared before time moves; otherwise the queued forced sync would be held as
        // well. The 21,000 ms are virtual and pass at once, while the 15,000 ms of the waits below
        // are real time.
        world->clock.advance(21'000);
        QVERIFY(QTest::qWaitFor([&] { return a->done && b->done && c->done; }, 15'000));
        QVERIFY(QTest::qWaitFor([&] { return forced->done; }, 15'000));
        // One call served a, b and c together and the second was the forced one. The first never
        // got its answer, so the pack in the list comes from the second.
        QCOMPARE(world->mineCalls(), 2);
        QCOMPARE(shelf.packs().size(), 1);
    }

    void anOlderReplyChangesNothingAndAnEqualOneAppliesAgain()
    {
        const QString first = world->installedPack();
        const QString second = world->installedPack();
        StickerShelf shelf(world->me);
        // The shelf now stands at version 9 with two packs. Version 7 is below it and leaves both
        // the list and the version alone. A second reply with version 9 is not older, so its list
        // replaces the current one and only the second pack remains.
        zt::runToEnd(shelf.apply(mineOf(9, {{first, 1}, {second, 1}})));
        QCOMPARE(shelf.packs().size(), 2);
        zt::runToEnd(shelf.apply(mineOf(7, {{first, 1}})));
        QCOMPARE(shelf.packs().size(), 2);
        QCOMPARE(shelf.ver(), 9);
        zt::runToEnd(shelf.apply(mineOf(9, {{second, 1}})));
        QCOMPARE(shelf.packs().size(), 1);
        QCOMPARE(shelf.packs().first().id, second);
        // Packs that come with an applied reply are marked as installed; those loaded from storage
        // have no mark at all.
        QCOMPARE(shelf.packs().first().installed, std::optional<bool>(true));
    }

    void unknownPacksAreFetchedFiftyAtATime()
    {
        QList<std::pair<QString, int64_t>> packs;
        // The packs are added on the server directly and not installed, so the shelf knows them
        // only from the reply given to apply().
        for (int i = 0; i < 120; ++i)
            packs.append({world->server.addStickerPack({}, QStringLiteral("p"), 1, false), 1});
        StickerShelf shelf(world->me);
        world->server.recordRequests(true);
        // Three fetches have to finish here, so the wait gets a longer limit than the other calls
        // use.
        zt::runToEnd(shelf.apply(mineOf(1, packs)), 30'000);
        QList<int> sizes;
        for (const devserver::RecordedRequest &r : world->server.recordedRequests()) {
            if (r.path != QLatin1String("/svc/sticker/packs"))
                continue;
            const std::optional<json::object> body = parseJsonObject(r.body);
            QVERIFY(body);
            // The size of a batch is the number of ids in the request body: 120 unknown packs make
            // 50, 50 and then the 20 left over.
            sizes.append(int(jsonTexts(jsonAt(*body, "ids")).size()));
        }
        QCOMPARE(sizes, (QList<int>{50, 50, 20}));
        QCOMPARE(shelf.packs().size(), 120);
        // Known packs of the same version with their stickers are not fetched again.
        world->server.recordRequests(true);
        // Starting the record again drops the earlier requests, so the count of 0 covers this
        // apply() alone. The reply's version rose to 2, but the pack versions are still 1, and it
        // is those that decide about fetching.
        zt::runToEnd(shelf.apply(mineOf(2, packs)));
        QCOMPARE(world->server.requestCount(QStringLiteral("/svc/sticker/packs")), 0);
        // A pack whose version moved is.
        world->server.raiseStickerPackVersion(packs.first().first);
        // The reply has to name the new pack version as well, since the shelf compares it with the
        // one it holds. Only this pack differs, so a single request is enough.
        packs.first().second = 2;
        zt::runToEnd(shelf.apply(mineOf(3, packs)));
        QCOMPARE(world->server.requestCount(QStringLiteral("/svc/sticker/packs")), 1);
    }

    void anEmptyPackStaysOnlyWhenItIsMine()
    {
        const QString empty = world->installedPack(0);
        const QString mineEmpty = world->installedPack(0, world->me.userID);
        const QString full = world->installedPack(2);
        StickerShelf shelf(world->me);
        // All three packs are in the reply. The empty one without me as owner is dropped, my empty
        // one stays, and the order of the reply is kept.
        zt::runToEnd(shelf.apply(mineOf(1, {{empty, 1}, {mineEmpty, 1}, {full, 1}})));
        QStringList ids;
        for (const StickerPack &p : shelf.packs())
            ids << p.id;
        QCOMPARE(ids, (QStringList{mineEmpty, full}));
    }

    void recentStickersAreUniqueAndCapped()
    {
        StickerShelf shelf(world->me);
        // 31 uses, s0 to s30, against a cap of 30: the newest stands first, so the list runs from
        // s30 down to s1.
        for (int i = 0; i < 31; ++i)
            shelf.used(sticker(QStringLiteral("s%1").arg(i), QStringLiteral("😀")));
        QCOMPARE(shelf.recent().size(), 30);
        QCOMPARE(shelf.recent().first().key, sticker(QStringLiteral("s30"), {}).key);
        QVERIFY(!shelf.recent().contains(sticker(QStringLiteral("s0"), {}))); // the oldest went
        // s10 is already in the list, so using it again moves it to the front and the size stays
        // at 30.
        shelf.used(sticker(QStringLiteral("s10"), QStringLiteral("😀")));
        QCOMPARE(shelf.recent().size(), 30);
        QCOMPARE(shelf.recent().first().key, sticker(QStringLiteral("s10"), {}).key);
        shelf.clearRecent();
        QVERIFY(shelf.recent().isEmpty());
    }

    void matching_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("names");
        // The selector is the invisible variation selector that may follow the heart. It is
        // ignored on both sides, so either spelling finds both stickers.
        QTest::newRow("heart without the selector finds it with") << "❤" << QStringList{"both", "heart"};
        QTest::newRow("heart with the selector finds it without") << "❤️" << QStringList{"both", "heart"};
        // The typed text has a skin tone that the plain thumb lacks, so only the toned sticker
        // contains it. In the next row the plain thumb is the first part of the toned one, so both
        // match, in the order of the pack.
        QTest::newRow("skin tone sequence by containment") << "👍🏽" << QStringList{"toned"};
        QTest::newRow("thumbs finds the toned one too") << "👍" << QStringList{"toned", "thumbs"};
        // Blank text needs its own answer, because an empty string is contained in every string
        // and would match every sticker.
        QTest::newRow("blank") << "  " << QStringList{};
    }
    void matching()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, names);
        StickerShelf shelf(world->me);
        // Recent first; a sticker both recent and in a pack shows once.
        shelf.used(sticker(QStringLiteral("both"), QStringLiteral("❤️")));
        StickerPack pack;
        pack.id = QStringLiteral("sp-0000000000ff");
        // "both" has the same key here as the sticker used above. It is listed once, from the
        // recent ones, which puts it ahead of "heart" although the pack has them the other way
        // round.
        pack.stickers = {sticker(QStringLiteral("heart"), QStringLiteral("❤")), sticker(QStringLiteral("both"), QStringLiteral("❤️")),
                         sticker(QStringLiteral("toned"), QStringLiteral("👍🏽")), sticker(QStringLiteral("thumbs"), QStringLiteral("👍"))};
        shelf.replace(pack);
        QStringList got;
        for (const Sticker &s : shelf.matching(typed))
            got << s.key.section(QLatin1Char('/'), -1);
        QCOMPARE(got, names);
    }

    void matchingStopsAtThirty()
    {
        StickerShelf shelf(world->me);
        StickerPack pack;
        pack.id = QStringLiteral("sp-0000000000ff");
        for (int i = 0; i < 40; ++i)
            pack.stickers.append(sticker(QStringLiteral("s%1").arg(i), QStringLiteral("😀")));
        shelf.replace(pack);
        // 40 stickers match, and the result is cut at 30.
        QCOMPARE(shelf.matching(QStringLiteral("😀")).size(), 30);
    }

    void aFavouriteShowsAtOnceReachesTheServiceAndSurvivesARestart()
    {
        const QString id = world->installedPack(3);
        // A separate shelf looks up the key of the pack's second sticker, and it is gone before
        // the shelf under test is made.
        const QString key2 = [&] {
            StickerShelf probe(world->me);
            zt::runToEnd(probe.sync(true));
            return probe.packs().first().stickers.at(1).key;
        }();
        {
            StickerShelf shelf(world->me);
            zt::runToEnd(shelf.sync(true));
            const Sticker target = shelf.packs().first().stickers.at(1);
            QCOMPARE(target.key, key2);
            // Launched, not run to its end, so that the next two lines see the shelf before the
            // reply is handled.
            const auto toggled = zt::launch(shelf.toggleFav(target));
            QVERIFY(shelf.isFav(target)); // before the service answered
            QCOMPARE(shelf.favs().first().key, target.key);
            QVERIFY(QTest::qWaitFor([&] { return toggled->done; }));
            QVERIFY(!toggled->error);
        }
        // The shelf's scope has ended, so from here on only the service and the local store know
        // of the favourite.
        QCOMPARE(world->server.stickerFavKeys(world->me.userID), QStringList{key2});
        // A new shelf starts from what was stored, before any sync.
        world->server.holdPath(QStringLiteral("/svc/sticker/mine"));
        // With the mine path held no reply can arrive, so whatever this shelf shows was read by
        // load().
        StickerShelf again(world->me);
        again.load();
        QVERIFY(again.ready());
        QCOMPARE(again.packs().size(), 1);
        QCOMPARE(again.packs().first().id, id);
        QCOMPARE(again.favs().size(), 1);
        QVERIFY(!again.packs().first().installed); // stored packs carry no install mark
        world->server.clearAnswers(QStringLiteral("/svc/sticker/mine"));
    }

    // The service has no sticker under this key and answers with an error. The forced sync then
    // applies the service's own favourites, which lack the key, and that takes the sticker off
    // again.
    void aFavouriteTheServiceDoesNotHoldIsRefused()
    {
        StickerShelf shelf(world->me);
        const Sticker made = sticker(QStringLiteral("forged.webp"), QStringLiteral("😀"));
        const auto toggled = zt::launch(shelf.toggleFav(made));
        QVERIFY(QTest::qWaitFor([&] { return toggled->done; }));
        QVERIFY(toggled->error);
        QVERIFY(shelf.isFav(made)); // the optimistic change stays until the next applied reply
        QVERIFY(world->server.stickerFavKeys(world->me.userID).isEmpty());
        zt::runToEnd(shelf.sync(true));
        QVERIFY(!shelf.isFav(made));
    }

    void theFirstReplyAfterARestartAppliesEvenWhenOlder()
    {
        const QString id = world->installedPack();
        {
            StickerShelf shelf(world->me);
            // Applying the reply also stores it, version 50 included, and the next shelf reads
            // that back.
            zt::runToEnd(shelf.apply(mineOf(50, {{id, 1}})));
        }
        StickerShelf again(world->me);
        again.load();
        QCOMPARE(again.ver(), 50);
        // Version 3 is below the stored 50 and still applies, so the version guard compares only
        // with replies this shelf has applied itself, not with the loaded version.
        zt::runToEnd(again.apply(mineOf(3, {})));
        QCOMPARE(again.ver(), 3);
        QVERIFY(again.packs().isEmpty());
    }

    void aPackInstalledElsewhereAppearsAndATakenDownOneLeavesTheRecent()
    {
        const QString first = world->installedPack(2);
        StickerShelf shelf(world->me);
        zt::runToEnd(shelf.sync(true));
        shelf.used(shelf.packs().first().stickers.first());
        // Another device adds a pack: the next sync brings it.
        const QString second = world->server.addStickerPack({}, QStringLiteral("other"), 2, false);
        world->server.installStickerPack(world->me.userID, second);
        // 31 s lie past the 30 s window, so the plain sync asks. The later one has to be forced,
        // because no time passes between the two.
        world->clock.advance(31'000);
        zt::runToEnd(shelf.sync());
        QCOMPARE(shelf.packs().size(), 2);
        QVERIFY(shelf.has(second));
        // The first pack is taken down: it leaves the panel and the recent stickers.
        world->server.takeStickerPackDown(first);
        zt::runToEnd(shelf.sync(true));
        QVERIFY(!shelf.has(first));
        QVERIFY(shelf.recent().isEmpty());
        StickerPack down;
        // The id is enough for the install request; the pack's other fields stay empty.
        down.id = first;
        const auto again = zt::launch(shelf.install(down));
        QVERIFY(QTest::qWaitFor([&] { return again->done; }));
        QVERIFY(again->error); // a pack taken down cannot be installed
    }

    void requestsCarryTheirKeysInOrderAndOnlyWhenGiven()
    {
        const StickerApi api(world->me);
        world->server.recordRequests(true);
        StickerAddParams none;
        (void)zt::launch(api.add(QStringLiteral("sp-0123456789ab"), {}, {}, QStringLiteral("😀"), none, {}));
        StickerAddParams some;
        some.crop = QList<double>{0, 0.25, 1, 0.5};
        some.length = 2.5;
        (void)zt::launch(api.add(QStringLiteral("sp-0123456789ab"), {}, QStringLiteral("AAAA"), QStringLiteral("😀"), some,
                                 QStringLiteral("BBBB")));
        (void)zt::launch(api.fav(sticker(QStringLiteral("a.webp"), QStringLiteral("😀")), true));
        // The three calls run side by side and may arrive in any order, so the test waits for all
        // of them and sorts the bodies.
        QVERIFY(QTest::qWaitFor([&] { return world->server.recordedRequests().size() >= 3; }));
        QStringList bodies;
        for (const devserver::RecordedRequest &r : world->server.recordedRequests())
            if (r.path.startsWith(QLatin1String("/svc/sticker/")))
                bodies << r.path + QLatin1Char(' ') + QString::fromUtf8(r.body);
        // Sorting puts add before fav, and of the two adds the one with "data" before the one that
        // goes on with "emoji", since d comes before e.
        bodies.sort();
        // The bodies are compared as text, so the order of the keys counts, and so does the form
        // of the numbers: a crop value of 0 is written as 0.0.
        QCOMPARE(bodies.at(0), QStringLiteral("/svc/sticker/add {\"packID\":\"sp-0123456789ab\",\"data\":\"AAAA\",\"emoji\":\"😀\","
                                              "\"params\":{\"crop\":[0.0,0.25,1.0,0.5],\"length\":2.5},\"overlay\":\"BBBB\"}"));
        // Without picture data or an overlay those keys are missing altogether, while params is
        // sent even when empty.
        QCOMPARE(bodies.at(1), QStringLiteral("/svc/sticker/add {\"packID\":\"sp-0123456789ab\",\"emoji\":\"😀\",\"params\":{}}"));
        QVERIFY(bodies.at(2).startsWith(QStringLiteral("/svc/sticker/fav {\"card\":{\"id\":\"\",\"pack\":")));
        QVERIFY(bodies.at(2).endsWith(QStringLiteral("},\"on\":true}")));
    }

    void aNewTokenGivesANewShelfThatStartsFromStorage()
    {
        world->installedPack();
        StickerShelf shelf(world->me);
        zt::runToEnd(shelf.sync(true));
        // Same user, new token: the stored shelf is found by the user, so the packs are there
        // before any sync, while the session carries the new token.
        Session renewed = world->me;
        renewed.token = world->server.issueToken(world->me.userID);
        StickerShelf next(renewed);
        next.load();
        QCOMPARE(next.packs().size(), 1);
        QCOMPARE(next.session().token, renewed.token);
    }
};

// The class has Q_OBJECT and lives in a .cpp file, so the moc output has to be included after it.
ZINDLE_TEST(TestStickerShelf)
#include "tst_sticker_shelf.moc"
