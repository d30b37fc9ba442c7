// The account's thread book: however often a turn asks, one write runs at its end; the
// owner's rule decides which threads are written; after each write the book names the
// threads whose records changed, and nothing when none did. Staging works the same in a
// session without a screen.

#include "test_main.h"

#include "core/clock.h"
#include "core/conversation_id.h"
#include "core/json.h"
#include "core/local_store.h"
#include "session/account_session.h"
#include "session/thread_book.h"
#include "threads/thread_store.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace mv;

namespace {

// The book of a session signed in as "me".
ThreadBook &signedIn(AccountSession &account)
{
    Session me;
    me.userID = QStringLiteral("me");
    account.attach(me);
    return account.threads();
}

} // namespace

class TestThreadBook : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        LocalStore::openAt(m_dir.filePath(QStringLiteral("book-%1.sqlite").arg(++m_serial)));
        Clock::install(&m_clock);
    }
    void cleanup()
    {
        Clock::install(nullptr);
        LocalStore::close();
    }

    void oneWritePerTurnNamingTheChangedThreads()
    {
        AccountSession account;
        ThreadBook &book = signedIn(account);
        QSignalSpy saved(&book, &ThreadBook::saved);

        const ThreadPtr bob = book.ensure(QStringLiteral("bob"), false, QStringLiteral("Bob"));
        const ThreadPtr team = book.ensure(QStringLiteral("team"), true, QStringLiteral("Team"));
        QCOMPARE(book.ensure(QStringLiteral("bob"), false, QStringLiteral("other")), bob); // held, not made again
        book.saveSoon();
        book.saveSoon();
        QVERIFY(book.saveWaiting());
        QCOMPARE(saved.count(), 0); // nothing before the turn ends
        m_clock.advance(0);
        QVERIFY(!book.saveWaiting());
        QCOMPARE(saved.count(), 1);
        QCOMPARE(saved.at(0).at(0).toStringList(), (QStringList{QStringLiteral("u:bob"), QStringLiteral("g:team")}));

        // Only the thread that changed is written and named.
        team->title = QStringLiteral("Team two");
        book.saveSoon();
        m_clock.advance(0);
        QCOMPARE(saved.count(), 2);
        QCOMPARE(saved.at(1).at(0).toStringList(), QStringList{QStringLiteral("g:team")});

        // A write with no change names nothing.
        book.saveNow();
        QCOMPARE(saved.count(), 3);
        QVERIFY(saved.at(2).at(0).toStringList().isEmpty());

        // The owner's rule leaves a thread out: its record goes and it is named.
        book.setKeepRule([](const Thread &t) { return !t.isGroup; });
        book.saveNow();
        QCOMPARE(saved.at(3).at(0).toStringList(), QStringList{QStringLiteral("g:team")});
        QStringList stored;
        for (const auto &[k, o] : ThreadStore(QStringLiteral("me")).read())
            stored << k;
        QCOMPARE(stored, QStringList{QStringLiteral("u:bob")});
    }

    // The owner may run the turn's write later (a screen: after its frame). Until it has
    // run the write stays waiting, however often the threads change meanwhile; a write
    // made at once meanwhile leaves the later one nothing to do.
    void aWriteHandedOnRunsOnceLater_data()
    {
        QTest::addColumn<bool>("writtenMeanwhile");
        QTest::newRow("written when handed on") << false;
        QTest::newRow("written at once meanwhile") << true;
    }
    void aWriteHandedOnRunsOnceLater()
    {
        QFETCH(bool, writtenMeanwhile);
        AccountSession account;
        ThreadBook &book = signedIn(account);
        QList<std::function<void()>> handed;
        book.setWriteLater([&](std::function<void()> write) { handed.append(std::move(write)); });
        QSignalSpy saved(&book, &ThreadBook::saved);
        book.ensure(QStringLiteral("bob"), false, QStringLiteral("Bob"));
        book.saveSoon();
        m_clock.advance(0);
        QCOMPARE(handed.size(), 1);
        QCOMPARE(saved.count(), 0);
        QVERIFY(book.saveWaiting());
        // Changes before it runs join it: no second write is queued.
        book.ensure(QStringLiteral("team"), true, QStringLiteral("Team"));
        book.saveSoon();
        m_clock.advance(0);
        QCOMPARE(handed.size(), 1);
        if (writtenMeanwhile) {
            book.saveNow();
            QCOMPARE(saved.count(), 1);
        }
        handed.takeFirst()();
        QCOMPARE(saved.count(), 1);
        QVERIFY(!book.saveWaiting());
        QStringList stored;
        for (const auto &[k, o] : ThreadStore(QStringLiteral("me")).read())
            stored << k;
        QCOMPARE(stored, (QStringList{QStringLiteral("u:bob"), QStringLiteral("g:team")}));
    }

    // A new session makes some chats before the stored ones are read back (the saved
    // messages, the announcements, a pushed message): no write replaces a stored record
    // before the read, and the read gives the stored state to the chat already made,
    // whether it was made before the records were read or while they were decoded.
    void storedChatsOutliveChatsMadeBeforeTheRestore_data()
    {
        QTest::addColumn<QString>("restore");
        QTest::newRow("made before the read") << QStringLiteral("before");
        QTest::newRow("made while decoding") << QStringLiteral("while");
        QTest::newRow("without a screen") << QStringLiteral("background");
    }
    void storedChatsOutliveChatsMadeBeforeTheRestore()
    {
        QFETCH(QString, restore);
        const QString key = QStringLiteral("u:bob");
        const auto storedMuted = [&] {
            const std::optional<json::object> record = ThreadStore(QStringLiteral("me")).readOne(key);
            return record && jsonTrue(*record, "muted") && jsonTrue(*record, "pinned");
        };
        {
            AccountSession account;
            ThreadBook &book = signedIn(account);
            const ThreadPtr bob = book.ensure(QStringLiteral("bob"), false, QStringLiteral("Bob"));
            book.ensure(QStringLiteral("carol"), false, QStringLiteral("Carol"));
            bob->muted = bob->pinned = true;
            book.saveNow();
            QVERIFY(storedMuted());
        }
        AccountSession account;
        ThreadBook &book = signedIn(account);
        QSignalSpy saved(&book, &ThreadBook::saved);
        ThreadStore *store = book.store(QStringLiteral("me"));
        QList<RestoredThread> read;
        if (restore == QLatin1String("while"))
            read = store->restore(); // the chat is not held yet: its record is not kept
        const ThreadPtr bob = book.ensure(QStringLiteral("bob"), false, QStringLiteral("Bob"));
        QVERIFY(!bob->muted);
        book.saveSoon();
        m_clock.advance(0);
        book.saveNow();
        QCOMPARE(saved.count(), 0);
        QVERIFY(storedMuted());

        if (restore == QLatin1String("background")) {
            account.restoreThreads();
        } else {
            if (restore == QLatin1String("before"))
                read = store->restore({key});
            book.takeRestored(read);
            store->prime(book.all().values());
        }
        QCOMPARE(book.all().value(key), bob); // the chat already made is kept
        QVERIFY(bob->muted && bob->pinned);
        QVERIFY(book.all().contains(QStringLiteral("u:carol")));
        m_clock.advance(0);
        book.saveNow();
        QVERIFY(storedMuted());
        QVERIFY(ThreadStore(QStringLiteral("me")).readOne(QStringLiteral("u:carol")));
    }

    void nothingIsWrittenWithoutAnAccount()
    {
        ThreadBook book;
        QSignalSpy saved(&book, &ThreadBook::saved);
        book.ensure(QStringLiteral("bob"), false, QStringLiteral("Bob"));
        book.saveSoon();
        m_clock.advance(0);
        QCOMPARE(saved.count(), 0);
        QVERIFY(ThreadStore(QString()).read().isEmpty());
    }

    // A session without a screen stages as the screen's does: control messages replayed,
    // a left group refused, a peer's wipe queued for the server, a reaction signalled.
    void stagesWithoutAScreen_data()
    {
        QTest::addColumn<QList<TextMessage>>("messages");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("wipes");
        QTest::addColumn<int>("reactions");
        const auto bob = [](const char *id, const char *text, int64_t at, const char *kind = "") {
            return TextMessage(QString::fromUtf8(id), QStringLiteral("bob"), QStringLiteral("me"),
                               QString::fromUtf8(text), at, QString(), {.serviceKind = QString::fromUtf8(kind)});
        };
        const auto mine = [](const char *id, const char *text, int64_t at) {
            return TextMessage(QString::fromUtf8(id), QStringLiteral("me"), QStringLiteral("bob"),
                               QString::fromUtf8(text), at, QString(), {});
        };
        QTest::newRow("an edit by its author")
            << QList<TextMessage>{bob("b1", "hi", 1000), bob("e1", R"({"target":"b1","text":"hello"})", 2000, "edit")}
            << QStringList{QStringLiteral("hello")} << QStringList{} << 0;
        QTest::newRow("an edit of someone else's message")
            << QList<TextMessage>{mine("m1", "mine", 1000), bob("e1", R"({"target":"m1","text":"forged"})", 2000, "edit")}
            << QStringList{QStringLiteral("mine")} << QStringList{} << 0;
        QTest::newRow("a hide note of the peer")
            << QList<TextMessage>{bob("b1", "oops", 1000), bob("b2", "fine", 1500),
                                  bob("h1", R"({"ids":["b1"]})", 2000, "hide")}
            << QStringList{QStringLiteral("fine")} << QStringList{} << 0;
        QTest::newRow("a group I left")
            << QList<TextMessage>{TextMessage(QStringLiteral("g1"), QStringLiteral("bob"), QString(),
                                              QStringLiteral("hi all"), 1000, QStringLiteral("left"), {})}
            << QStringList{} << QStringList{} << 0;
        QTest::newRow("the peer wipes the chat")
            << QList<TextMessage>{bob("b1", "before", 1000), bob("w1", "", 2000, "wipe")} << QStringList{}
            << QStringList{QStringLiteral("si_bob_me")} << 0;
        QTest::newRow("a reaction")
            << QList<TextMessage>{bob("b1", "hi", 1000), bob("r1", R"({"target":"b1","emoji":"+1"})", 2000, "react")}
            << QStringList{QStringLiteral("hi")} << QStringList{} << 1;
    }
    void stagesWithoutAScreen()
    {
        QFETCH(QList<TextMessage>, messages);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, wipes);
        QFETCH(int, reactions);
        AccountSession account;
        ThreadBook &book = signedIn(account);
        book.leftGroups().insert(QStringLiteral("left"));
        QSignalSpy reacted(&book, &ThreadBook::reacted);
        for (const TextMessage &m : messages)
            book.stage(m, true);
        QStringList texts;
        for (const auto &[key, thread] : book.all())
            for (const TextMessage &m : thread->shown())
                texts << m.text();
        QCOMPARE(texts, shown);
        QCOMPARE(book.pendingWipes().values(), wipes);
        QCOMPARE(int(reacted.count()), reactions);
    }

    // A copy of a held message coming back (the history a catch-up pulls) is merged into
    // it; when it changes nothing the chat's message list stays the one the store's copy
    // shares, rather than a second list per chat.
    void aMergeThatChangesNothingKeepsTheList_data()
    {
        QTest::addColumn<qint64>("seq");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("changes");
        QTest::newRow("the same copy again") << qint64(5) << QStringLiteral("hi") << false;
        QTest::newRow("the server numbers it") << qint64(9) << QStringLiteral("hi") << true;
        QTest::newRow("its text was edited") << qint64(5) << QStringLiteral("hi, edited") << true;
    }
    void aMergeThatChangesNothingKeepsTheList()
    {
        QFETCH(qint64, seq);
        QFETCH(QString, text);
        QFETCH(bool, changes);
        AccountSession account;
        ThreadBook &book = signedIn(account);
        const auto from = [](const QString &id, int64_t n, const QString &body) {
            return TextMessage(id, QStringLiteral("bob"), QStringLiteral("me"), body, 1000 + n, {}, {.seq = n});
        };
        Thread thread(QStringLiteral("bob"), false, QStringLiteral("Bob"));
        thread.messages = {from(QStringLiteral("m1"), 4, QStringLiteral("before")), from(QStringLiteral("m2"), 5, QStringLiteral("hi"))};
        const QList<TextMessage> written = thread.messages; // what the store keeps of it
        TextMessage again = from(QStringLiteral("m2"), seq, text);
        again = again.copyWith({.sendTime = 1005});
        QVERIFY(book.mergeHeld(thread, again));
        QCOMPARE(thread.messages.constData() == written.constData(), !changes);
        QCOMPARE(thread.messages.size(), 2);
        QCOMPARE(thread.messages.at(1).seq(), seq);
        QCOMPARE(thread.messages.at(1).text(), text);
        // A message it does not hold is not merged, and leaves the list as it is.
        QVERIFY(!book.mergeHeld(thread, from(QStringLiteral("m3"), 6, QStringLiteral("new"))));
    }

    // A wiped direct chat loses the pins of its cleared messages on either side (the
    // pin bar pointed at messages no one holds any more); a pin set after the wipe holds.
    void wipeTakesThePinsOfClearedMessages_data()
    {
        QTest::addColumn<QString>("wiper");
        QTest::newRow("the peer wipes") << QStringLiteral("bob");
        QTest::newRow("I wipe") << QStringLiteral("me");
    }
    void wipeTakesThePinsOfClearedMessages()
    {
        QFETCH(QString, wiper);
        AccountSession account;
        ThreadBook &book = signedIn(account);
        const auto from = [](const QString &who, const char *id, const QString &text, int64_t at, const char *kind = "") {
            const QString other = who == QLatin1String("me") ? QStringLiteral("bob") : QStringLiteral("me");
            return TextMessage(QString::fromUtf8(id), who, other, text, at, QString(),
                               {.serviceKind = QString::fromUtf8(kind)});
        };
        const auto pin = [](const char *id, const char *text) {
            return QStringLiteral(R"({"id":"%1","text":"%2","name":"Bob","remove":false,"seq":0})")
                .arg(QString::fromUtf8(id), QString::fromUtf8(text));
        };
        const auto pinsOfChat = [&] {
            QStringList ids;
            for (const auto &[key, thread] : book.all())
                for (const auto &p : thread->pins)
                    if (p)
                        ids << p->id;
            return ids;
        };
        book.stage(from(QStringLiteral("bob"), "b1", QStringLiteral("before"), 1000), true);
        book.stage(from(QStringLiteral("me"), "p1", pin("b1", "before"), 1100, "pin"), true);
        QCOMPARE(pinsOfChat(), QStringList{QStringLiteral("b1")});
        book.stage(from(wiper, "w1", QString(), 2000, "wipe"), true);
        QCOMPARE(pinsOfChat(), QStringList{});
        book.stage(from(QStringLiteral("bob"), "b2", QStringLiteral("after"), 3000), true);
        book.stage(from(QStringLiteral("bob"), "p2", pin("b2", "after"), 3100, "pin"), true);
        QCOMPARE(pinsOfChat(), QStringList{QStringLiteral("b2")});
    }

    // A wiped direct chat has nothing left to read: its count goes to nought when the
    // chat is not being watched (the window behind others), whoever wiped; what arrives
    // after the wipe counts again. A greeting waiting to be read goes with the wipe too.
    void wipeResetsTheUnreadCount_data()
    {
        QTest::addColumn<QString>("wiper");
        QTest::addColumn<bool>("greeting");
        QTest::newRow("the peer wipes") << QStringLiteral("bob") << false;
        QTest::newRow("I wipe") << QStringLiteral("me") << false;
        QTest::newRow("the peer wipes a waiting greeting") << QStringLiteral("bob") << true;
        QTest::newRow("I wipe a waiting greeting") << QStringLiteral("me") << true;
    }
    void wipeResetsTheUnreadCount()
    {
        QFETCH(QString, wiper);
        QFETCH(bool, greeting);
        AccountSession account;
        ThreadBook &book = signedIn(account);
        const auto from = [](const QString &who, const char *id, int64_t at, int64_t seq, const char *kind = "") {
            const QString other = who == QLatin1String("me") ? QStringLiteral("bob") : QStringLiteral("me");
            return TextMessage(QString::fromUtf8(id), who, other, QStringLiteral("words"), at, QString(),
                               {.seq = seq, .serviceKind = QString::fromUtf8(kind)});
        };
        const auto unread = [&] {
            const ThreadPtr t = book.ensure(QStringLiteral("bob"), false, QStringLiteral("Bob"));
            return t->unread;
        };
        book.stage(from(QStringLiteral("bob"), greeting ? "greet-bob-me-1" : "b1", 1000, 1), true);
        book.stage(from(QStringLiteral("bob"), "b2", 1100, 2), true);
        QCOMPARE(unread(), 2);
        QCOMPARE(book.ensure(QStringLiteral("bob"), false, QString())->greetAlert, greeting);
        book.stage(from(wiper, "w1", 2000, 3, "wipe"), true);
        QCOMPARE(unread(), 0);
        QVERIFY(!book.ensure(QStringLiteral("bob"), false, QString())->greetAlert);
        book.stage(from(QStringLiteral("bob"), "b3", 3000, 4), true);
        QCOMPARE(unread(), 1);
    }

    // A friend's chat first made from the conversation list (a first sign-in: no stored
    // chats, the friend list already read) shows the friend's face; a stranger's has none
    // and a face the chat already has stays.
    void chatFromConversationTakesTheFriendsFace_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("face");
        QTest::newRow("a friend") << QStringLiteral("bob") << QString() << QStringLiteral("http://x/bob.png");
        QTest::newRow("a stranger") << QStringLiteral("zed") << QString() << QString();
        QTest::newRow("a face held already") << QStringLiteral("bob") << QStringLiteral("http://x/old.png")
                                             << QStringLiteral("http://x/old.png");
    }
    void chatFromConversationTakesTheFriendsFace()
    {
        QFETCH(QString, peer);
        QFETCH(QString, held);
        QFETCH(QString, face);
        AccountSession account;
        ThreadBook &book = signedIn(account);
        Person bob;
        bob.userID = QStringLiteral("bob");
        bob.nickname = QStringLiteral("Bob");
        bob.faceURL = QStringLiteral("http://x/bob.png");
        account.people().setFriends(QList<Person>{bob}, {});
        if (!held.isEmpty())
            book.ensure(peer, false, peer)->face = held;
        const ThreadPtr t = book.ensureFromConversation(directConversationID(QStringLiteral("me"), peer));
        QVERIFY(t);
        QCOMPARE(t->face, face);
    }

    // The book keeps the unread total of its unmuted chats as each chat changes; after
    // every change that moves a count, a mute or the chats held, it equals a full count
    // over the chats and the figure the change should give. Bob has 3 unread, the team
    // 2, Carol (muted) 1: 5 in all.
    void unreadTotalFollowsEveryChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("total");
        QTest::newRow("a message comes in (background)") << QStringLiteral("pushed") << 6;
        QTest::newRow("a message comes in (on screen)") << QStringLiteral("staged") << 6;
        QTest::newRow("a message comes in to the muted chat") << QStringLiteral("muted in") << 5;
        QTest::newRow("read here (the chat watched)") << QStringLiteral("watched") << 2;
        QTest::newRow("read on another device") << QStringLiteral("read elsewhere") << 3;
        QTest::newRow("read on another device, partly") << QStringLiteral("read partly") << 3;
        QTest::newRow("the peer wipes") << QStringLiteral("wipe") << 2;
        QTest::newRow("cleared on the server") << QStringLiteral("cleared") << 3;
        QTest::newRow("the chat is deleted") << QStringLiteral("deleted") << 2;
        QTest::newRow("muted") << QStringLiteral("mute") << 2;
        QTest::newRow("unmuted") << QStringLiteral("unmute") << 6;
        QTest::newRow("replaced by another copy") << QStringLiteral("replaced") << 2;
        QTest::newRow("read back after a restart") << QStringLiteral("restart") << 5;
        QTest::newRow("handed to the screen") << QStringLiteral("adopted") << 5;
    }
    void unreadTotalFollowsEveryChange()
    {
        QFETCH(QString, change);
        QFETCH(int, total);
        auto account = std::make_unique<AccountSession>();
        ThreadBook *book = &signedIn(*account);
        int serial = 0;
        const auto msg = [&](const QString &who, const QString &group, int64_t seq, const char *kind = "") {
            ++serial;
            return TextMessage(QStringLiteral("m%1").arg(serial), who, group.isEmpty() ? QStringLiteral("me") : QString(),
                               QStringLiteral("words"), int64_t(1000 + serial), group,
                               {.seq = seq, .serviceKind = QString::fromUtf8(kind)});
        };
        for (int i = 1; i <= 3; ++i)
            book->stage(msg(QStringLiteral("bob"), {}, i), true);
        for (int i = 1; i <= 2; ++i)
            book->stage(msg(QStringLiteral("ann"), QStringLiteral("team"), i), true);
        book->stage(msg(QStringLiteral("carol"), {}, 1), true);
        const ThreadPtr bob = book->ensure(QStringLiteral("bob"), false, {});
        const ThreadPtr carol = book->ensure(QStringLiteral("carol"), false, {});
        book->setMuted(*carol, true);
        QCOMPARE(book->unreadTotal(), 5);
        QCOMPARE(account->unreadCount(), 5);

        if (change == QLatin1String("pushed")) {
            account->stage(msg(QStringLiteral("bob"), {}, 0), true);
        } else if (change == QLatin1String("staged")) {
            book->stage(msg(QStringLiteral("bob"), {}, 4), true);
        } else if (change == QLatin1String("muted in")) {
            account->stage(msg(QStringLiteral("carol"), {}, 0), true);
        } else if (change == QLatin1String("watched")) {
            ThreadBook::Port port;
            port.watching = [](const Thread &t) { return t.id == QLatin1String("bob"); };
            book->setPort(port);
            book->stage(msg(QStringLiteral("bob"), {}, 4), true);
        } else if (change == QLatin1String("read elsewhere")) {
            account->readUpTo(QStringLiteral("g:team"), 2);
        } else if (change == QLatin1String("read partly")) {
            account->readUpTo(QStringLiteral("u:bob"), 2);
        } else if (change == QLatin1String("wipe")) {
            book->stage(msg(QStringLiteral("bob"), {}, 4, "wipe"), true);
        } else if (change == QLatin1String("cleared")) {
            book->clearedOnServer(book->conversationOf(*book->ensure(QStringLiteral("team"), true, {})));
        } else if (change == QLatin1String("deleted")) {
            QVERIFY(book->remove(QStringLiteral("u:bob")));
        } else if (change == QLatin1String("mute")) {
            book->setMuted(*bob, true);
        } else if (change == QLatin1String("unmute")) {
            book->setMuted(*carol, false);
        } else if (change == QLatin1String("replaced")) {
            book->put(QStringLiteral("u:bob"), std::make_shared<Thread>(QStringLiteral("bob"), false, QString()));
        } else if (change == QLatin1String("restart")) {
            book->saveNow();
            account = std::make_unique<AccountSession>();
            book = &signedIn(*account);
            account->restoreThreads();
        } else if (change == QLatin1String("adopted")) {
            AccountSession screen;
            signedIn(screen);
            screen.adopt(*account);
            QCOMPARE(book->unreadTotal(), 0);
            QCOMPARE(book->countUnreadTotal(), 0);
            QCOMPARE(screen.threads().unreadTotal(), total);
            QCOMPARE(screen.threads().countUnreadTotal(), total);
            return;
        } else {
            QFAIL("unknown change");
        }
        QCOMPARE(book->countUnreadTotal(), total);
        QCOMPARE(book->unreadTotal(), total);
        QCOMPARE(account->unreadCount(), total);
    }

    // A turn whose changes each name their chat writes only those chats' records; a
    // change naming none, a chat that comes or goes, compares and writes the whole list.
    // Either way a restart reads back exactly the chats as they were shown.
    void aWriteNamesItsChatsAndARestartReadsThemBack_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("written");
        QTest::newRow("a message in the background") << QStringLiteral("pushed") << QStringList{"u:bob"};
        QTest::newRow("a message on screen") << QStringLiteral("staged") << QStringList{"u:bob"};
        QTest::newRow("read on another device") << QStringLiteral("read") << QStringList{"u:bob"};
        QTest::newRow("a message gone from every chat") << QStringLiteral("dropped")
                                                        << QStringList{"u:bob", "u:carol"};
        QTest::newRow("a change naming no chat") << QStringLiteral("muted") << QStringList{"u:carol"};
        QTest::newRow("a new chat") << QStringLiteral("new chat") << QStringList{"u:dave"};
        QTest::newRow("a chat deleted") << QStringLiteral("deleted") << QStringList{"u:carol"};
    }
    void aWriteNamesItsChatsAndARestartReadsThemBack()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, written);
        QStringList shown;
        QMap<QString, QByteArray> records;
        {
            AccountSession account;
            ThreadBook &book = signedIn(account);
            const auto from = [](const QString &who, const QString &id, int64_t at, int64_t seq) {
                return TextMessage(id, who, QStringLiteral("me"), QStringLiteral("words ") + id, at, QString(),
                                   {.seq = seq});
            };
            book.stage(from(QStringLiteral("bob"), QStringLiteral("b1"), 1000, 1), true);
            book.stage(from(QStringLiteral("carol"), QStringLiteral("c1"), 1100, 1), true);
            book.stage(from(QStringLiteral("carol"), QStringLiteral("shared"), 1200, 2), true);
            book.stage(from(QStringLiteral("bob"), QStringLiteral("shared"), 1200, 2), true);
            book.saveNow();
            QSignalSpy saved(&book, &ThreadBook::saved);

            if (change == QLatin1String("pushed")) {
                account.stage(from(QStringLiteral("bob"), QStringLiteral("b2"), 2000, 0), true);
            } else if (change == QLatin1String("staged")) {
                book.stage(from(QStringLiteral("bob"), QStringLiteral("b2"), 2000, 3), true);
                book.saveSoon(QStringLiteral("u:bob"));
            } else if (change == QLatin1String("read")) {
                account.readUpTo(QStringLiteral("u:bob"), 2);
            } else if (change == QLatin1String("dropped")) {
                book.drop(QStringLiteral("shared"));
                book.saveSoon(QStringLiteral("u:bob"));
            } else if (change == QLatin1String("muted")) {
                book.setMuted(*book.ensure(QStringLiteral("carol"), false, {}), true);
                book.saveSoon();
            } else if (change == QLatin1String("new chat")) {
                book.stage(from(QStringLiteral("dave"), QStringLiteral("d1"), 2000, 1), true);
                book.saveSoon(QStringLiteral("u:dave"));
            } else if (change == QLatin1String("deleted")) {
                QVERIFY(book.remove(QStringLiteral("u:carol")));
                book.saveSoon(QStringLiteral("u:carol"));
            }
            QVERIFY(book.saveWaiting());
            m_clock.advance(0);
            QCOMPARE(saved.count(), 1);
            QStringList names = saved.at(0).at(0).toStringList();
            names.sort();
            QCOMPARE(names, written);
            for (const auto &[k, t] : book.all()) {
                shown << k;
                records.insert(k, toJsonBytes(storedThread(*t)));
            }
        }
        AccountSession again;
        ThreadBook &book = signedIn(again);
        again.restoreThreads();
        QCOMPARE(book.all().keys(), shown);
        for (const auto &[k, t] : book.all())
            QCOMPARE(toJsonBytes(storedThread(*t)), records.value(k));
    }

private:
    QTemporaryDir m_dir;
    int m_serial = 0;
    VirtualClock m_clock{1'760'000'000'000};
};

ZINDLE_TEST(TestThreadBook)
#include "tst_thread_book.moc"
