// The thread store: one codec for writing and reading back (caps, repairs, null as
// absent, texts as integers, friend notices), records per thread that a save writes
// only when changed, the old single-value form, and damaged stores.

#include "test_main.h"

#include "core/json.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "store_fixture.h"
#include "threads/thread_store.h"

#include <QTemporaryDir>
#include <QTest>

using namespace mv;

namespace {

json::object obj(const char *text) { return *parseJsonObject(QByteArray(text)); }

QStringList ids(const Thread &t)
{
    QStringList out;
    for (const auto &m : t.messages)
        out << m.clientMsgID();
    return out;
}

const TextMessage *find(const Thread &t, const QString &id)
{
    for (const auto &m : t.messages)
        if (m.clientMsgID() == id)
            return &m;
    return nullptr;
}

ThreadPtr readBack(const QString &key, const json::object &stored, ThreadPtr into = {})
{
    const auto [id, isGroup] = idOfThreadKey(key);
    if (!into)
        into = std::make_shared<Thread>(id, isGroup, id);
    const bool carried = applyStored(*into, stored);
    if (!carried)
        into->readSeq = maxSeqOf(into->messages);
    return into;
}

} // namespace

class TestThreadStore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { mvApplyLang(MvLang::zh); }

    void init()
    {
        QVERIFY(m_dir.isValid());
        LocalStore::openAt(m_dir.filePath(QStringLiteral("store-%1.sqlite").arg(++m_serial)));
    }
    void cleanup() { LocalStore::close(); }

    void readerRepairs()
    {
        const json::object store = obj(kFixture);
        const ThreadPtr p1 = readBack("u:p1", store.at("u:p1").as_object());
        QCOMPARE(p1->title, QStringLiteral("Peer One"));
        QCOMPARE(p1->face, QString());     // not http
        QCOMPARE(p1->color, -1);           // a text is not an integer colour
        QVERIFY(!p1->pinned);              // only the JSON true
        QVERIFY(p1->muted);
        QVERIFY(p1->hidden);               // dismissed at 5 hides it whatever "hidden" says
        QCOMPARE(p1->dismissedAt, 5);
        QVERIFY(p1->greetAlert);
        QCOMPARE(p1->mentions, (QStringList{"m2", "7"}));
        QCOMPARE(p1->autoDeleteDays, 0);   // 14 is not a period
        QCOMPARE(p1->draft, QString());
        QCOMPARE(p1->readSeq, 9);          // absent: the highest message sequence
        QCOMPARE(p1->wipeAt, 50);
        // Sorted by time, one copy of m2, failed picture and empty line dropped, the
        // failed file and text kept, friend notices turned into notice lines.
        QCOMPARE(ids(*p1), (QStringList{"friend-1", "n2", "m1", "m2", "file", "txt", "m3"}));
        QCOMPARE(find(*p1, "m2")->localStatus(), QStringLiteral("failed")); // pending comes back failed
        QCOMPARE(find(*p1, "m2")->text(), QStringLiteral("second"));
        QVERIFY(!find(*p1, "m2")->isRead());
        QCOMPARE(find(*p1, "m3")->sendTime(), 3000); // integers given as texts
        QCOMPARE(find(*p1, "m3")->seq(), 5);
        QCOMPARE(find(*p1, "file")->mediaWidth(), 640);
        QCOMPARE(find(*p1, "file")->mediaHeight(), 0); // sizes take integers alone
        QCOMPARE(find(*p1, "m1")->mentions(), (MentionMap{{"me", "Me"}}));
        QCOMPARE(find(*p1, "friend-1")->serviceKind(), QStringLiteral("notice"));
        QCOMPARE(find(*p1, "n2")->serviceKind(), QStringLiteral("notice"));

        const ThreadPtr g1 = readBack("g:g1", store.at("g:g1").as_object());
        QCOMPARE(g1->title, QStringLiteral("g1")); // null title: as absent
        QCOMPARE(g1->readSeq, 4);                   // null readSeq: as absent
        QCOMPARE(g1->autoDeleteDays, 7);            // "7" as text
        // In a group a "friend-" ID is an ordinary message.
        QCOMPARE(find(*g1, "friend-9")->serviceKind(), QString());

        const ThreadPtr zero = readBack("u:zero", store.at("u:zero").as_object());
        QCOMPARE(zero->readSeq, 0); // a stored 0 holds
        QCOMPARE(zero->autoDeleteDays, 15);
        QCOMPARE(readBack("u:three", store.at("u:three").as_object())->autoDeleteDays, 0);
    }

    // The old single value: written as one JSON object, read back in its key order;
    // anything but an object reads as no threads.
    void legacyValueReadsLeniently_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("read");
        QTest::newRow("none") << QString() << "{}";
        QTest::newRow("a list") << "[1,2]" << "{}";
        QTest::newRow("not JSON") << "{oops" << "{}";
        QTest::newRow("key order kept") << R"({"z":{"n":1},"a":{"n":2.0}})" << R"({"z":{"n":1},"a":{"n":2.0}})";
    }
    void legacyValueReadsLeniently()
    {
        QFETCH(QString, stored);
        QFETCH(QString, read);
        const QString key = QStringLiteral("zindle.box.u1");
        if (!stored.isEmpty())
            LocalStore::setString(key, stored);
        QCOMPARE(QString::fromUtf8(toJsonBytes(ThreadStore::readLegacy(QStringLiteral("u1")))), read);
        // Another kind of value reads as none too.
        LocalStore::setStringList(key, {QStringLiteral("{}")});
        QVERIFY(ThreadStore::readLegacy(QStringLiteral("u1")).empty());
        ThreadStore::writeLegacy(QStringLiteral("u1"), obj(R"({"u:2":{"readSeq":3},"g:1":{"muted":true}})"));
        QCOMPARE(LocalStore::getString(key),
                 std::optional<QString>(QStringLiteral(R"({"u:2":{"readSeq":3},"g:1":{"muted":true}})")));
        QCOMPARE(ThreadStore::readLegacy(QStringLiteral("u1")).size(), size_t(2));
    }

    void readerMergesIntoAnExistingThread()
    {
        auto t = std::make_shared<Thread>("p1", false, "Live");
        t->face = QStringLiteral("https://live/face");
        t->color = 2;
        t->wipeAt = 100;
        t->messages = {TextMessage("m1", "p1", "me", "already here", 1000, "")};
        readBack("u:p1", obj(kMergeFixture), t);
        QCOMPARE(t->title, QStringLiteral("Live"));           // no stored title
        QCOMPARE(t->face, QStringLiteral("https://live/face")); // never replaced
        QCOMPARE(t->color, 2);
        QCOMPARE(t->wipeAt, 100);                             // never lowered
        QCOMPARE(ids(*t), (QStringList{"m9", "m1"}));
        QCOMPARE(t->messages.last().text(), QStringLiteral("already here"));
    }

    void writerTables()
    {
        Thread t("p", false, "P");
        for (int i = 1; i <= 81; ++i)
            t.messages.append(TextMessage(QStringLiteral("m%1").arg(i), "p", "me", "x", i, ""));
        json::object o = storedThread(t);
        const auto &messages = o.at("messages").as_array();
        QCOMPARE(messages.size(), size_t(80)); // the last 80
        QCOMPARE(jsonText(messages.front().as_object(), "id"), QStringLiteral("m2"));
        // Optional members left out at their defaults; the rest always there, in order.
        QStringList keys;
        for (const auto &kv : o)
            keys << qstr(kv.key());
        QCOMPARE(keys, (QStringList{"title", "pinned", "muted", "hidden", "greetAlert", "autoDeleteDays", "draft",
                                    "readSeq", "messages"}));
        t.messages.removeFirst();
        QCOMPARE(storedThread(t).at("messages").as_array().size(), size_t(80)); // 80 stored whole
        const json::object m = storedMessage(TextMessage("a", "p", "me", "x", 1, "", {.mediaAlbumID = "al"}));
        QVERIFY(m.contains("albumIndex") && m.contains("albumCount"));
        QVERIFY(!m.contains("mediaWidth") && !m.contains("card") && !m.contains("localStatus") && !m.contains("at"));
    }

    void roundTrip()
    {
        Thread t("p", false, "P");
        t.face = QStringLiteral("https://f");
        t.color = 4;
        t.pinned = t.muted = t.greetAlert = true;
        t.dismissedAt = 77;
        t.hidden = true;
        t.mentions = {"a", "b"};
        t.autoDeleteDays = 30;
        t.draft = QStringLiteral("draft");
        t.readSeq = 12;
        t.wipeAt = 9;
        t.messages = {
            TextMessage("a", "p", "me", "hello", 100, "",
                        {.quote = {"Q", "qt", "z"}, .seq = 3, .isRead = true,
                         .senderName = "Pe", .mentions = {{"me", "Me"}}, .card = "{\"c\":1}"}),
            TextMessage("b", "me", "p", "cap", 200, "",
                        {.mediaKind = "video", .mediaURL = "https://v", .mediaName = "v.mp4", .mediaSize = 10,
                         .mediaSeconds = 4, .mediaWidth = 3, .mediaHeight = 2, .mediaAlbumID = "al",
                         .mediaAlbumIndex = 1, .mediaAlbumCount = 2, .localStatus = "sent"}),
        };
        const json::object stored = *parseJsonObject(toJsonBytes(storedThread(t)));
        const ThreadPtr back = readBack("u:p", stored);
        QCOMPARE(storedThread(*back), storedThread(t));
        QCOMPARE(back->readSeq, 12);
    }

    void recordsWriteOnlyWhatChanged()
    {
        ThreadStore store(QStringLiteral("me"));
        QList<ThreadPtr> threads;
        for (int i = 0; i < 5; ++i) {
            auto t = std::make_shared<Thread>(QStringLiteral("p%1").arg(i), false, QStringLiteral("P"));
            t->messages = {TextMessage(QStringLiteral("m%1").arg(i), "p", "me", "x", i, "")};
            threads.append(t);
        }
        store.save(threads);
        QCOMPARE(store.lastWritten(), 5);
        store.save(threads);
        QCOMPARE(store.lastWritten(), 0);
        threads[2]->messages.append(TextMessage("new", "p2", "me", "y", 9, ""));
        threads[4]->pinned = true;
        store.save(threads);
        QCOMPARE(store.lastWritten(), 2);
        // A replaced list with equal messages is not a change.
        threads[1]->messages = QList<TextMessage>(threads[1]->messages.cbegin(), threads[1]->messages.cend());
        store.save(threads);
        QCOMPARE(store.lastWritten(), 0);
        // A thread that leaves the list loses its record; the order is kept.
        threads.removeAt(0);
        std::swap(threads[0], threads[1]);
        store.save(threads);
        QVERIFY(!LocalStore::contains(store.recordKey("u:p0")));
        const auto read = ThreadStore(QStringLiteral("me")).read();
        QStringList keys;
        for (const auto &[k, o] : read)
            keys << k;
        QCOMPARE(keys, (QStringList{"u:p2", "u:p1", "u:p3", "u:p4"}));
        QCOMPARE(read[0].second.at("messages").as_array().size(), size_t(2));
        // Forgetting the account leaves nothing of it, and another account's records stay.
        ThreadStore other(QStringLiteral("me2"));
        other.save({threads[0]});
        store.forget();
        QVERIFY(ThreadStore(QStringLiteral("me")).read().isEmpty());
        QCOMPARE(ThreadStore(QStringLiteral("me2")).read().size(), 1);
    }

    void oldSingleValueIsReadAndMoved()
    {
        LocalStore::setString(QStringLiteral("zindle.box.me"), QString::fromUtf8(kFixture));
        ThreadStore store(QStringLiteral("me"));
        const auto read = store.read();
        QStringList keys;
        for (const auto &[k, o] : read)
            keys << k;
        QCOMPARE(keys, (QStringList{"u:p1", "g:g1", "u:zero", "u:three", "g:"})); // "u:bad" is not an object
        QList<ThreadPtr> threads;
        for (const auto &[k, o] : read) {
            if (idOfThreadKey(k).first.isEmpty())
                continue;
            threads.append(readBack(k, o));
        }
        // One thread is found in the old form too (another account's chat, looked up
        // before that account ever saved again).
        QVERIFY(store.readOne(QStringLiteral("g:g1")));
        QVERIFY(!store.readOne(QStringLiteral("u:bad")));
        store.prime(threads); // still the old form: nothing is taken as written
        store.save(threads);
        QCOMPARE(store.lastWritten(), 4);
        QVERIFY(!LocalStore::contains(QStringLiteral("zindle.box.me")));
        QCOMPARE(ThreadStore(QStringLiteral("me")).read().size(), 4);
        // ... and in the records form, as it is stored now.
        const auto group = ThreadStore(QStringLiteral("me")).readOne(QStringLiteral("g:g1"));
        QVERIFY(group);
        QCOMPARE(*group, ThreadStore(QStringLiteral("me")).read().at(1).second);
        QVERIFY(!ThreadStore(QStringLiteral("me")).readOne(QStringLiteral("u:none")));
        QVERIFY(!ThreadStore(QStringLiteral("me2")).readOne(QStringLiteral("g:g1")));
        // Another account's records are apart.
        QVERIFY(ThreadStore(QStringLiteral("me2")).read().isEmpty());
    }

    void damagedStoresRestoreWhatTheyCan()
    {
        // Old form that is not JSON: nothing.
        LocalStore::setString(QStringLiteral("zindle.box.me"), QStringLiteral("{\"u:a\": {\"title\": "));
        QVERIFY(ThreadStore(QStringLiteral("me")).read().isEmpty());
        LocalStore::remove(QStringLiteral("zindle.box.me"));

        ThreadStore store(QStringLiteral("me"));
        QList<ThreadPtr> threads;
        for (const char *id : {"a", "b", "c"})
            threads.append(std::make_shared<Thread>(id, false, id));
        store.save(threads);
        // A record cut short, an index that is not JSON, and a record the index lacks.
        LocalStore::setString(store.recordKey("u:b"), QStringLiteral("{\"title\":\"B\",\"messa"));
        LocalStore::setString(store.indexKey(), QStringLiteral("[\"u:c\", "));
        LocalStore::setString(store.recordKey("u:d"), QStringLiteral("{\"title\":\"D\"}"));
        const auto read = ThreadStore(QStringLiteral("me")).read();
        QStringList keys;
        for (const auto &[k, o] : read)
            keys << k;
        QCOMPARE(keys, (QStringList{"u:a", "u:c", "u:d"}));
        // A readable index still orders, records it lacks follow.
        LocalStore::setString(store.indexKey(), QStringLiteral("[\"u:c\",\"u:a\",\"u:gone\"]"));
        keys.clear();
        for (const auto &[k, o] : ThreadStore(QStringLiteral("me")).read())
            keys << k;
        QCOMPARE(keys, (QStringList{"u:c", "u:a", "u:d"}));
    }

private:
    QTemporaryDir m_dir;
    int m_serial = 0;
};

ZINDLE_TEST(TestThreadStore)
#include "tst_thread_store.moc"
