// The channel book's heavy lifting away from the UI thread: a long sync answer is read
// into records on a worker and applied exactly as a short one; the store's text is made
// on a worker and the writes land in the order they were asked, the last one winning,
// also when the session ends while one is under way.

#include "test_main.h"

#include "core/clock.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "services/channel_api.h"
#include "session/account_session.h"
#include "session/channel_book.h"
#include "session/thread_book.h"

#include <QTemporaryDir>
#include <QTest>

using namespace mv;

namespace channelstore {

// A client whose sync answers the prepared object.
class AnsweringApi : public ChannelApi {
public:
    AnsweringApi(Session session, json::object answer) : ChannelApi(std::move(session)), m_answer(std::move(answer)) {}
    QCoro::Task<json::object> call(QString, json::object) override { co_return m_answer; }

private:
    json::object m_answer;
};

QString channelID(int c) { return QStringLiteral("ch-%1").arg(c, 12, 16, QLatin1Char('0')); }

// channels × posts, every third post reacted to, every fifth edited; the posts come in
// reverse order (the book orders them by time).
json::object answerOf(int channels, int posts)
{
    json::array list;
    json::object byChannel;
    for (int c = 0; c < channels; ++c) {
        list.push_back(json::object{{"id", jstr(channelID(c))}, {"name", "c" + std::to_string(c)}, {"role", "sub"}, {"ver", 3}});
        json::array items;
        for (int p = posts; p >= 1; --p) {
            json::object post{{"seq", p}, {"id", "p" + std::to_string(p)}, {"at", int64_t(1'000'000) + p * 1000},
                              {"text", "post " + std::to_string(p)}, {"views", p}};
            if (p % 3 == 0)
                post["reacts"] = json::object{{"👍", p}};
            if (p % 5 == 0)
                post["edited"] = 1;
            items.push_back(std::move(post));
        }
        byChannel[channelID(c).toStdString()] = std::move(items);
    }
    return json::object{{"channels", std::move(list)}, {"posts", std::move(byChannel)}};
}

Session me()
{
    Session s;
    s.userID = QStringLiteral("store-user");
    return s;
}

QString storeKey() { return QString::fromLatin1(keys::channelsPrefix) + me().userID; }

bool settle(const std::function<bool()> &done) { return QTest::qWaitFor(done, 10'000); }

// One sync pass of the book, run to its end.
bool syncs(ChannelBook &book)
{
    bool done = false;
    [](ChannelBook &book, bool &done) -> QCoro::Task<> {
        co_await book.sync();
        done = true;
    }(book, done);
    return settle([&] { return done; });
}

} // namespace channelstore

using namespace channelstore;

class TestChannelStore : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        LocalStore::openAt(m_dir.filePath(QStringLiteral("store-%1.sqlite").arg(++m_serial)));
        Clock::install(&m_clock);
        mvApplyLang(MvLang::zh);
    }
    void cleanup()
    {
        Clock::install(nullptr);
        LocalStore::close();
    }

    // Short answers are read here, long ones on a worker: both give the same threads.
    void answersOfAnyLengthApplyAlike_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("posts");
        QTest::newRow("short") << 2 << 3;
        QTest::newRow("long") << 3 << 150;
    }
    void answersOfAnyLengthApplyAlike()
    {
        QFETCH(int, channels);
        QFETCH(int, posts);
        AccountSession session;
        session.attach(me());
        ChannelBook &book = session.channels();
        book.setApi(std::make_shared<AnsweringApi>(me(), answerOf(channels, posts)));
        QVERIFY(syncs(book));
        QCOMPARE(book.channels().size(), channels);
        for (int c = 0; c < channels; ++c) {
            const ThreadPtr *thread = session.threads().all().find(threadKeyOf(channelID(c), false));
            QVERIFY(thread);
            QCOMPARE((*thread)->messages.size(), posts);
            for (int p = 1; p <= posts; ++p) {
                const TextMessage &m = (*thread)->messages.at(p - 1);
                QCOMPARE(m.seq(), p);
                QCOMPARE(m.text(), QStringLiteral("post %1").arg(p));
            }
            const QString last = QStringLiteral("p%1").arg(posts - posts % 3);
            QCOMPARE(book.reactionsOf(channelID(c)).value(last).counts.value(QStringLiteral("👍")), posts - posts % 3);
            QCOMPARE(book.edited(channelID(c), QStringLiteral("p%1").arg(posts - posts % 5)), posts >= 5);
            QCOMPARE(book.viewsOf(channelID(c), QStringLiteral("p%1").arg(posts)), std::optional<int64_t>(posts));
        }
    }

    // Writes asked one after another land as the last one asked, whatever order their
    // texts are ready in; a session ending with a write under way still lands it.
    void storeWritesLandLastOneWinning_data()
    {
        QTest::addColumn<bool>("endAtOnce");
        QTest::newRow("written on a later turn") << false;
        QTest::newRow("the session ends first") << true;
    }
    void storeWritesLandLastOneWinning()
    {
        QFETCH(bool, endAtOnce);
        QString expected;
        {
            AccountSession session;
            session.attach(me());
            ChannelBook &book = session.channels();
            book.restore(); // nothing stored: the book now knows what it holds
            book.setApi(std::make_shared<AnsweringApi>(me(), answerOf(4, 150)));
            QVERIFY(syncs(book));
            book.save();
            // A change after the first write was asked: only the second one's text counts.
            book.setMarks(channelID(0), QStringLiteral("p1"), ChannelBook::Marks{{{QStringLiteral("🎉"), 9}}, QStringLiteral("🎉")});
            book.save();
            expected = book.storedText();
            QVERIFY(expected.contains(QStringLiteral("🎉")));
            if (!endAtOnce) {
                QVERIFY(settle([&] { return !book.storeWriting(); }));
                QCoreApplication::processEvents(); // nothing later lands over it
            }
        }
        QCOMPARE(LocalStore::getString(storeKey()), std::optional<QString>(expected));
        // And it reads back to the same marks.
        AccountSession again;
        again.attach(me());
        again.channels().restore();
        QCOMPARE(again.channels().reactionsOf(channelID(0)).value(QStringLiteral("p1")).mine, QStringLiteral("🎉"));
        QCOMPARE(again.channels().storedText(), expected);
    }

    // The thread store's write takes the channel store along.
    void threadStoreWriteTakesTheChannelStore()
    {
        AccountSession session;
        session.attach(me());
        ChannelBook &book = session.channels();
        book.restore();
        ChannelInfo c;
        c.id = channelID(7);
        c.role = QStringLiteral("owner");
        book.putChannel(c);
        book.channelThread(c);
        session.threads().saveNow();
        QVERIFY(settle([&] { return !book.storeWriting(); }));
        QVERIFY(LocalStore::getString(storeKey()).value_or(QString()).contains(channelID(7)));
    }

    // A thread-store write that leaves the channels as they were does not write them
    // again; any change to a channel or a mark does.
    void unchangedChannelsAreNotWrittenAgain_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("nothing") << 0;
        QTest::newRow("a mark") << 1;
        QTest::newRow("a view count") << 2;
        QTest::newRow("a channel") << 3;
        QTest::newRow("a channel forgotten") << 4;
    }
    void unchangedChannelsAreNotWrittenAgain()
    {
        QFETCH(int, change);
        AccountSession session;
        session.attach(me());
        ChannelBook &book = session.channels();
        book.restore();
        book.setApi(std::make_shared<AnsweringApi>(me(), answerOf(2, 5)));
        QVERIFY(syncs(book));
        session.threads().saveNow();
        QVERIFY(settle([&] { return !book.storeWriting(); }));
        const QString marker = QStringLiteral("{\"marker\":true}");
        LocalStore::setString(storeKey(), marker);
        switch (change) {
        case 1:
            book.setMarks(channelID(1), QStringLiteral("p2"), ChannelBook::Marks{{{QStringLiteral("👍"), 1}}, QString()});
            break;
        case 2:
            book.applyViews(channelID(0), {{3, 99}});
            break;
        case 3: {
            ChannelInfo c = book.channels().value(channelID(0));
            c.muted = true;
            book.putChannel(c);
            break;
        }
        case 4:
            book.forget(channelID(1));
            break;
        default:
            break;
        }
        session.threads().saveNow();
        QVERIFY(settle([&] { return !book.storeWriting(); }));
        if (change == 0)
            QCOMPARE(LocalStore::getString(storeKey()), std::optional<QString>(marker));
        else
            QCOMPARE(LocalStore::getString(storeKey()), std::optional<QString>(book.storedText()));
    }

private:
    VirtualClock m_clock{1'765'000'000'000};
    QTemporaryDir m_dir;
    int m_serial = 0;
};

ZINDLE_TEST(TestChannelStore)
#include "tst_channel_store.moc"
