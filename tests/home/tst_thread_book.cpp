// The account's thread book: however often a turn asks, one write runs at its end; the
// owner's rule decides which threads are written; after each write the book names the
// threads whose records changed, and nothing when none did.

#include "test_main.h"

#include "core/clock.h"
#include "core/json.h"
#include "core/local_store.h"
#include "session/account_session.h"
#include "session/thread_book.h"
#include "threads/thread_store.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace mv;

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
        Session me;
        me.userID = QStringLiteral("me");
        account.attach(me);
        ThreadBook &book = account.threads();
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

private:
    QTemporaryDir m_dir;
    int m_serial = 0;
    VirtualClock m_clock{1'760'000'000'000};
};

ZINDLE_TEST(TestThreadBook)
#include "tst_thread_book.moc"
