// The signed-in home under the app lock's screen, on the local service, with the real
// lock and its layer: every key typed while the lock is up is the lock's (the digits
// reach its pad, the composer stays empty, no chat is stepped to, no settings or search
// open, Escape and the mouse's back button close nothing), nothing behind it is read,
// and a chat asked for by a tapped alert opens once the lock opens.

#include "home_window.h"
#include "test_main.h"

#include "bridge/fake_native.h"
#include "chat/conversation_view.h"
#include "core/conversation_id.h"
#include "core/json.h"
#include "core/local_store.h"
#include "home/home_detail_host.h"
#include "home/home_frame.h"
#include "ui/toolkit/motion.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeWindow;
using hometest::HomeWorld;

namespace {

const QString kMedia = QStringLiteral("zindle/media");
const QString kSalt = QStringLiteral("AAECAwQFBgcICQoLDA0ODw==");

// A passcode "1234" stored as the lock keeps it, with a cheap derivation so that codes
// are checked at once; the longest away time, so that only lockNow() locks here.
void storePasscode()
{
    json::object o;
    o["digits"] = 4;
    o["salt"] = jstr(kSalt);
    o["hash"] = jstr(AppLock::pbkdf2Sha256(QStringLiteral("1234"), kSalt, 2));
    o["iter"] = 2;
    o["after"] = 1800;
    o["bio"] = false;
    o["failures"] = 0;
    o["waitUntil"] = 0;
    LocalStore::setString(QString::fromLatin1(keys::lock), toJsonText(o));
}

// Runs a step of the lock to its end.
bool finish(HomeWorld &world, QCoro::Task<> task)
{
    auto done = std::make_shared<bool>(false);
    startDetached([](QCoro::Task<> t, std::shared_ptr<bool> flag) -> QCoro::Task<> {
        co_await std::move(t);
        *flag = true;
    }(std::move(task), done));
    return world.waitUntil([&] { return *done; });
}

QCoro::Task<> loadAndOpen(AppLock *lock)
{
    co_await lock->load(); // a stored passcode starts locked
    co_await lock->tryPasscode(QStringLiteral("1234"));
}

} // namespace

class TestHomeLock : public QObject {
    Q_OBJECT

    std::unique_ptr<HomeWorld> world;
    Account ann, bob, carol;

    // Ann's home with Bob's chat open and its composer focused, Carol's chat unread, and
    // the lock (unlocked) around it.
    std::unique_ptr<HomeWindow> openHome(AppLock &lock)
    {
        storePasscode();
        if (!finish(*world, loadAndOpen(&lock)) || lock.locked())
            QTest::qFail("the lock did not open", __FILE__, __LINE__);
        auto shown = std::make_unique<HomeWindow>(*world, ann, &lock);
        HomePageState &h = shown->home();
        const QString bobKey = threadKeyOf(bob.userID, false);
        if (!world->waitUntil([&] { return h.threads().contains(bobKey) && h.threads().contains(carolKey()); }))
            QTest::qFail("the chats did not arrive", __FILE__, __LINE__);
        h.openThread(h.threads().value(bobKey));
        if (!world->waitUntil([&] { return shown->page->frame()->conversation() != nullptr; }))
            QTest::qFail("the chat did not open", __FILE__, __LINE__);
        shown->page->frame()->conversation()->composer()->setFocus();
        // Bob's chat is read on the service, Carol's is not.
        const ThreadPtr bobs = h.threads().value(bobKey);
        if (!world->waitUntil([&] { return topSeq(bobs) > 0 && cursor(bob) >= topSeq(bobs); }))
            QTest::qFail("the open chat was not read", __FILE__, __LINE__);
        if (!world->waitUntil([&] { return topSeq(h.threads().value(carolKey())) > 0; }) || cursor(carol) != 0)
            QTest::qFail("Carol's chat is not unread", __FILE__, __LINE__);
        return shown;
    }
    QString carolKey() const { return threadKeyOf(carol.userID, false); }
    // How far Ann has read her chat with the peer, as the service knows it.
    int64_t cursor(const Account &peer) { return world->readCursor(ann, directConversationID(ann.userID, peer.userID)); }
    static int64_t topSeq(const ThreadPtr &thread)
    {
        int64_t top = 0;
        for (const TextMessage &m : thread->messages)
            top = std::max(top, m.seq());
        return top;
    }
    // Types the passcode (what is not typed yet of it) into the window.
    void typeCode(HomeWindow &shown, const QString &rest)
    {
        for (const QChar c : rest)
            QTest::keyClick(shown.handle(), c.toLatin1());
    }

private slots:
    void initTestCase() { setMotionEnabled(false); }
    void init()
    {
        world = std::make_unique<HomeWorld>();
        ann = world->account(QStringLiteral("ann"));
        bob = world->account(QStringLiteral("bob"));
        carol = world->account(QStringLiteral("carol"));
        world->befriend(ann, bob);
        world->befriend(ann, carol);
        world->send(bob, ann, QStringLiteral("hi ann"));
        world->pass(1'000);
        world->send(carol, ann, QStringLiteral("are you there?"));
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    }
    void cleanup()
    {
        const QStringList escaped = world->escaped;
        world.reset();
        QVERIFY2(escaped.isEmpty(), qPrintable(escaped.join(u'\n')));
    }

    void everyKeyIsTheLocks_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<bool>("backButton");
        QTest::addColumn<QString>("entered"); // what the lock's pad holds then
        QTest::newRow("digits") << QKeySequence(Qt::Key_1, Qt::Key_2) << false << "12";
        QTest::newRow("letters") << QKeySequence(Qt::Key_H, Qt::Key_I) << false << "";
        QTest::newRow("Ctrl+Tab") << QKeySequence(Qt::CTRL | Qt::Key_Tab) << false << "";
        QTest::newRow("Ctrl+Shift+Tab") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab) << false << "";
        QTest::newRow("Ctrl+Page Down") << QKeySequence(Qt::CTRL | Qt::Key_PageDown) << false << "";
        QTest::newRow("Alt+Down") << QKeySequence(Qt::ALT | Qt::Key_Down) << false << "";
        QTest::newRow("Ctrl+comma") << QKeySequence(Qt::CTRL | Qt::Key_Comma) << false << "";
        QTest::newRow("Ctrl+F") << QKeySequence(Qt::CTRL | Qt::Key_F) << false << "";
        QTest::newRow("Ctrl+V") << QKeySequence(Qt::CTRL | Qt::Key_V) << false << "";
        QTest::newRow("Escape") << QKeySequence(Qt::Key_Escape) << false << "";
        QTest::newRow("back button") << QKeySequence() << true << "";
    }
    void everyKeyIsTheLocks()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(bool, backButton);
        QFETCH(QString, entered);
        AppLock lock;
        auto shown = openHome(lock);
        HomePageState &h = shown->home();
        const QString bobKey = threadKeyOf(bob.userID, false);
        const int64_t serial = h.screen().searchSerial;

        lock.lockNow();
        QVERIFY(shown->lockScreen());
        QVERIFY(shown->lockScreen()->hasFocus());
        QTest::keySequence(shown->handle(), keys);
        if (backButton)
            QTest::mouseClick(shown->handle(), Qt::BackButton, {}, QPoint(300, 300));
        world->pass(500);

        QVERIFY(lock.locked());
        QCOMPARE(shown->lockScreen()->entered(), entered);
        QVERIFY(h.composer().text().isEmpty());
        QVERIFY(shown->page->frame()->conversation()->composer()->toPlainText().isEmpty());
        QCOMPARE(h.screen().activeKey.value_or(QString()), bobKey);
        QCOMPARE(h.screen().tab, 0);
        QVERIFY(!h.screen().settingsSection);
        QCOMPARE(h.screen().searchSerial, serial);
        const ThreadPtr carols = h.threads().value(carolKey());
        QCOMPARE(carols->unread, int64_t(1));
        QCOMPARE(cursor(carol), int64_t(0)); // no read mark reached the service

        // The right code opens the lock; from then on the keys are the home's again.
        typeCode(*shown, QStringLiteral("1234").mid(entered.size()));
        QVERIFY(world->waitUntil([&] { return !lock.locked() && !shown->lockScreen(); }));
        QVERIFY(h.composer().text().isEmpty());
        QTest::keyClick(shown->handle(), Qt::Key_Tab, Qt::ControlModifier);
        QVERIFY(world->waitUntil([&] { return h.screen().activeKey.value_or(QString()) != bobKey; }));
    }

    void nothingBehindTheLockIsReadOrOpened()
    {
        AppLock lock;
        auto shown = openHome(lock);
        HomePageState &h = shown->home();
        const QString bobKey = threadKeyOf(bob.userID, false);
        const ThreadPtr bobs = h.threads().value(bobKey);
        const int64_t readBefore = cursor(bob);

        // Bob writes into the chat on screen while the lock is up: it stays unread and the
        // service hears of no reading.
        lock.lockNow();
        world->send(bob, ann, QStringLiteral("the secret plan"));
        QVERIFY(world->waitUntil([&] { return topSeq(bobs) > readBefore; }));
        world->pass(500);
        QCOMPARE(bobs->unread, int64_t(1));
        QCOMPARE(cursor(bob), readBefore);

        // Opened, the chat on screen is read.
        typeCode(*shown, QStringLiteral("1234"));
        QVERIFY(world->waitUntil([&] { return !lock.locked(); }));
        QVERIFY(world->waitUntil([&] { return bobs->unread == 0; }));
        QVERIFY(world->waitUntil([&] { return cursor(bob) == topSeq(bobs); }));

        // An alert tapped while the lock is up opens its chat only once the lock opens.
        lock.lockNow();
        world->native->invokeOnApp(kMedia, QStringLiteral("openThread"), carolKey());
        world->pass(500);
        QCOMPARE(h.screen().activeKey.value_or(QString()), bobKey);
        QCOMPARE(h.threads().value(carolKey())->unread, int64_t(1));
        QCOMPARE(cursor(carol), int64_t(0));
        typeCode(*shown, QStringLiteral("1234"));
        QVERIFY(world->waitUntil([&] { return h.screen().activeKey.value_or(QString()) == carolKey(); }));
        QVERIFY(world->waitUntil([&] { return cursor(carol) == topSeq(h.threads().value(carolKey())); }));
    }
};

ZINDLE_TEST(TestHomeLock)
#include "tst_home_lock.moc"
