// Desktop notifications and keep-awake over a private session bus, against small
// stand-ins for the desktop's notification server and screen-saver service: what the
// server is sent, one notification per thread, closing, clicks finding their way back
// to the application, the sender's picture cache, the inhibit asked for and given
// back, and life without a bus.

#include "test_main.h"
#include "desktop_bus.h"
#include "desktop_side.h"
#include "runner_fixture.h"

#include "app/core/clock.h"
#include "channels.h"
#include "shell.h"

#include "platform/keep_awake.h"
#include "platform/notifications.h"
#include "platform/registry_store.h"
#include "platform/session_bus.h"
#include "platform/sounds.h"
#include "platform/tray_icon.h"

#include "embed/local_messenger.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using desktop_test::FakeNotificationServer;
using desktop_test::FakeScreenSaver;
using desktop_test::PrivateBus;
using embed::Value;
using runner_test::dispatchOnce;
namespace platform = mv::platform;

namespace {

// D-Bus round trips on a busy machine can take seconds; the checks wait this long at most.
constexpr int kBusWaitMs = 20000;


// Arguments of the "notify" call. The sound defaults to "default", which makes the desktop side
// beep in these tests, so a test that counts beeps or wants silence passes "none" itself. With
// neither a face name nor an icon the notification has no picture to wait for.
Value alertArgs(const QString &title, const QString &body, const QString &thread, const QString &faceName = {},
                const QString &icon = {}, const QString &sound = QStringLiteral("default"))
{
    Value map = Value::Map{};
    map.insert(QStringLiteral("title"), title);
    map.insert(QStringLiteral("body"), body);
    map.insert(QStringLiteral("thread"), thread);
    map.insert(QStringLiteral("faceName"), faceName);
    map.insert(QStringLiteral("icon"), icon);
    map.insert(QStringLiteral("sound"), sound);
    return map;
}

// Arguments of "clearAlerts". An empty thread does not mean the notifications without a thread; it
// clears all of them.
Value threadArg(const QString &thread)
{
    Value map = Value::Map{};
    map.insert(QStringLiteral("thread"), thread);
    return map;
}

// A one-page web server: every request gets the same status and body.
class PictureServer : public QTcpServer {
public:
    // Listens on the loopback address without naming a port, so the system picks a free one and
    // url() reads it back. Each server therefore tends to have an address of its own, which also
    // keeps its pictures apart in the cache.
    PictureServer(int status, QByteArray body) : m_status(status), m_body(std::move(body))
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so take them
            // until nextPendingConnection() returns null.
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in pieces. Nothing is answered until the blank line
                    // that ends the headers is there; until then the bytes are collected. The
                    // buffer belongs to the server, not to the socket, which suits tests that
                    // fetch one picture at a time.
                    m_request += socket->readAll();
                    if (!m_request.contains("\r\n\r\n"))
                        return;
                    m_request.clear();
                    // Counts answered requests, not connections. The cache tests read from it
                    // whether a picture was fetched or taken from disk.
                    ++hits;
                    socket->write(QByteArray("HTTP/1.1 ") + QByteArray::number(m_status) + " X\r\nContent-Length: " +
                                  QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n");
                    socket->write(m_body);
                    // Closes only after the pending bytes are written, so even the body of more
                    // than 8 MiB is not cut short by the server.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/face.png").arg(serverPort()); }
    int hits = 0;

private:
    int m_status;
    QByteArray m_body;
    QByteArray m_request;
};

// Encodes a picture of one colour in memory. The format is named because a buffer has no file name
// to derive it from. The single colour survives scaling, so a test can tell a served picture from
// drawn initials by one pixel.
QByteArray png(const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The bus and the temporary directory live for the whole run, while the desktop side, the settings
// file and the picture folder are new for each test function and data row. No test thus sees
// pictures, beeps or settings left by an earlier one.
class TestDesktopAlerts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Sends QStandardPaths to test locations, so a run does not touch the user's own settings
        // and caches.
        QStandardPaths::setTestModeEnabled(true);
        m_bus = std::make_unique<PrivateBus>();
    }
    void cleanupTestCase() { m_bus.reset(); }
    void init()
    {
        if (!PrivateBus::available())
            QSKIP("dbus-daemon is missing (scripts/install-deps.sh installs it)");
        QVERIFY2(m_bus->isUp(), "the private bus did not start");
        QVERIFY(m_dir.isValid());
        // This line advances m_round, and the picture folder below uses the new value, so the two
        // must stay in this order to carry the same number. clearReachesNotificationsOnTheirWay
        // builds its picture path from m_round as well.
        platform::RegistryStore::setFileForTests(m_dir.filePath(QStringLiteral("values-%1.conf").arg(++m_round)));
        // Nothing here creates the "no-sounds" folder, so the default message sound is not found
        // and is counted as a beep instead.
        m_side = std::make_unique<desktop_test::DesktopSide>(
            m_bus->address(), m_dir.filePath(QStringLiteral("faces-%1").arg(m_round)), m_dir.filePath(QStringLiteral("no-sounds")));
        mv::SetUiWindow(&m_drainer);
        mv::ResetChannelsForTests();
    }
    void cleanup()
    {
        // All of this is done here and not at the end of the tests because a failed check returns
        // from its test at once and would skip it.
        mv::UnregisterChannels();
        mv::ResetChannelsForTests();
        mv::ResetShellForTests();
        platform::TrayIcon::setAvailableForTests(-1);
        m_side.reset();
        platform::RegistryStore::setFileForTests({});
        mv::SetUiWindow(nullptr);
        // senderPictureFreshForOneDay installs a clock that is a local of the test and does not
        // take it out itself. Without this line later tests would ask a clock that no longer
        // exists.
        mv::Clock::install(nullptr);
    }

    void notificationAsTheServerGetsIt_data();
    void notificationAsTheServerGetsIt();
    void oneNotificationPerThreadAndClearing();
    void clearReachesNotificationsOnTheirWay_data();
    void clearReachesNotificationsOnTheirWay();
    void clickOpensTheThreadFromTheTray();
    void withoutServerOrBus();
    void senderPicture_data();
    void senderPicture();
    void senderPictureFreshForOneDay();
    void keepAwakeTogglesOnceEachWay();
    void keepAwakeSwitchedOffBeforeTheDesktopAnswered();
    void alertTextAndTag_data();
    void alertTextAndTag();

private:
    std::unique_ptr<PrivateBus> m_bus;
    QTemporaryDir m_dir;
    // Counts the calls of init(), data rows included, to give each its own file and folder names
    // in the shared directory.
    int m_round = 0;
    runner_test::Drainer m_drainer;
    std::unique_ptr<desktop_test::DesktopSide> m_side;
};

void TestDesktopAlerts::notificationAsTheServerGetsIt_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("faceName");
    QTest::addColumn<QString>("shownTitle");
    QTest::addColumn<QString>("shownBody");
    QTest::addColumn<bool>("picture");
    const QStringList markup{QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")};
    const QStringList plain{QStringLiteral("body"), QStringLiteral("actions")};
    // Only the "body-markup" capability separates this row from the next: the same body is escaped
    // for one server and left alone for the other. The face name is what brings a picture, since
    // no icon is given.
    QTest::newRow("markup server gets the body escaped")
        << markup << "李雷" << "a<b> & c" << "李雷" << "李雷" << "a&lt;b&gt; &amp; c" << true;
    QTest::newRow("plain server gets the body as written")
        << plain << "李雷" << "a<b> & c" << "李雷" << "李雷" << "a<b> & c" << true;
    // "\r\n" becomes "\n" because the carriage return is dropped like the other control
    // characters. When changing these strings, mind that a \x escape takes in every hexadecimal
    // digit after it: "\x01Lei" works because L is not one.
    QTest::newRow("control characters dropped, tab and line feed kept")
        << markup << "Li\x01Lei\r" << "one\r\ntwo\tthree\x07" << "" << "LiLei" << "one\ntwo\tthree" << false;
    // An empty title is not sent empty; the name given here takes its place. The title does not
    // count as a face name, so there is no picture either.
    QTest::newRow("empty title") << plain << "" << "hi" << "" << "Zindle" << "hi" << false;
}

void TestDesktopAlerts::notificationAsTheServerGetsIt()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, title);
    QFETCH(QString, body);
    QFETCH(QString, faceName);
    // The server must be on the bus before the call, as its capabilities decide how the body is
    // written.
    FakeNotificationServer server(m_bus->address(), capabilities);
    QVERIFY(server.isUp());

    const auto out = dispatchOnce(mv::HandleMedia, QStringLiteral("notify"), alertArgs(title, body, QStringLiteral("u:42"), faceName));
    QCOMPARE(out.replies, 1);
    QVERIFY(out.answeredAtOnce); // never waits for the picture or the server
    QVERIFY(out.reply.isSuccess());
    // The reply came before the server had anything, so its arrival has to be waited for
    // separately.
    QTRY_COMPARE_WITH_TIMEOUT(server.shown.size(), 1, kBusWaitMs);

    const auto &shown = server.shown.first();
    QCOMPARE(shown.app, mv::ShellTextsFor(mv::ShellLanguageOf(QLocale())).displayName);
    QTEST(shown.summary, "shownTitle");
    QTEST(shown.body, "shownBody");
    // In the notification protocol a replaces number of 0 asks for a new notification.
    QCOMPARE(shown.replaces, 0u);
    // "default" is the action a server reports when the notification itself is clicked.
    // clickOpensTheThreadFromTheTray depends on it.
    QVERIFY(shown.actions.contains(QStringLiteral("default")));
    QVERIFY2(QImage(shown.icon).width() > 0, qPrintable(shown.icon)); // the program's mark
    // The program plays the sound itself. Without this hint a desktop could play its own on top of
    // it.
    QCOMPARE(shown.hints.value(QStringLiteral("suppress-sound")).toBool(), true);
    QFETCH(bool, picture);
    // The hint carries a file URL. If it is missing, the conversion gives an empty path, which is
    // what the rows without a picture expect.
    const QString image = QUrl(shown.hints.value(QStringLiteral("image-path")).toString()).toLocalFile();
    if (picture)
        QCOMPARE(QImage(image).size(), QSize(192, 192)); // the initials of the sender
    else
        QVERIFY(image.isEmpty());
    QCOMPARE(m_side->beeps, 1); // the default message sound, missing here, falls back to the beep
}

void TestDesktopAlerts::oneNotificationPerThreadAndClearing()
{
    FakeNotificationServer server(m_bus->address(), {QStringLiteral("body")});
    auto notify = [](const QString &body, const QString &thread, const QString &sound = QStringLiteral("none")) {
        dispatchOnce(mv::HandleMedia, QStringLiteral("notify"), alertArgs(QStringLiteral("t"), body, thread, {}, {}, sound));
    };
    // Sent back to back: the second still replaces the first.
    notify(QStringLiteral("one"), QStringLiteral("u:42"));
    notify(QStringLiteral("two"), QStringLiteral("u:42"));
    QTRY_COMPARE_WITH_TIMEOUT(server.shown.size(), 2, kBusWaitMs);
    const uint first = server.shown[0].id;
    QCOMPARE(server.shown[1].replaces, first);
    // The replaced notification keeps its number, so two were sent but one is open, holding the
    // later body.
    QCOMPARE(server.open.size(), 1);
    QCOMPARE(server.open.value(first).body, QStringLiteral("two"));

    notify(QStringLiteral("group"), QStringLiteral("g:7"));
    notify(QStringLiteral("no thread"), QString());
    notify(QStringLiteral("no thread again"), QString());
    QTRY_COMPARE_WITH_TIMEOUT(server.shown.size(), 5, kBusWaitMs);
    QCOMPARE(server.shown[2].replaces, 0u);
    QCOMPARE(server.shown[3].replaces, 0u);
    QCOMPARE(server.shown[4].replaces, 0u); // each notification without a thread stands alone
    // Open now are "two" for u:42, the group's, and the two without a thread.
    QCOMPARE(server.open.size(), 4);
    QVERIFY(m_side->sounds.isEmpty());
    QCOMPARE(m_side->beeps, 0); // "none" is silent

    QVERIFY(dispatchOnce(mv::HandleMedia, QStringLiteral("clearAlerts"), threadArg(QStringLiteral("u:42"))).reply.isSuccess());
    QTRY_COMPARE_WITH_TIMEOUT(server.closedByProgram, QList<uint>{first}, kBusWaitMs);
    QVERIFY(!server.open.contains(first));
    // A thread that never had a notification and one already cleared: neither may send a close.
    // Nothing is checked here; an extra close would show in the total at the end of the test.
    dispatchOnce(mv::HandleMedia, QStringLiteral("clearAlerts"), threadArg(QStringLiteral("u:1")));
    dispatchOnce(mv::HandleMedia, QStringLiteral("clearAlerts"), threadArg(QStringLiteral("u:42")));
    // A thread that is cleared gets a new notification of its own afterwards.
    notify(QStringLiteral("three"), QStringLiteral("u:42"));
    QTRY_COMPARE_WITH_TIMEOUT(server.shown.size(), 6, kBusWaitMs);
    QCOMPARE(server.shown[5].replaces, 0u);

    dispatchOnce(mv::HandleMedia, QStringLiteral("clearAlerts"), threadArg(QString()));
    QTRY_VERIFY_WITH_TIMEOUT(server.open.isEmpty(), kBusWaitMs);
    // One close for u:42 earlier, then four for the group's, the two without a thread, and
    // "three".
    QCOMPARE(server.closedByProgram.size(), 1 + 4);
}

void TestDesktopAlerts::clearReachesNotificationsOnTheirWay_data()
{
    QTest::addColumn<QString>("stage");   // where the thread's notification is at the clear
    QTest::addColumn<QString>("cleared"); // the thread cleared; empty: all
    QTest::addColumn<QStringList>("shown"); // bodies the server got, in order
    QTest::addColumn<bool>("replaced");   // the later one replaced the thread's first one
    // "answer": the server has it, its number is on the way back, and a notification
    // without a thread waits its turn behind it. "picture": the sender's picture is
    // still being fetched.
    QTest::newRow("all, number on its way") << "answer" << "" << QStringList{"on its way", "after"} << false;
    // The queued notification belongs to no thread, so clearing u:42 leaves it alone and it is
    // still shown. Clearing all, as in the row above, drops it before it is sent.
    QTest::newRow("its thread, number on its way")
        << "answer" << "u:42" << QStringList{"on its way", "queued", "after"} << false;
    // Nothing of u:42 is cleared, so the number that comes back stays tied to the thread and
    // "after" replaces it.
    QTest::newRow("another thread, number on its way")
        << "answer" << "u:7" << QStringList{"on its way", "queued", "after"} << true;
    // The server has not been told of this notification yet, so the clear drops it and there is
    // nothing to close.
    QTest::newRow("all, picture on its way") << "picture" << "" << QStringList{"after"} << false;
    QTest::newRow("its thread, picture on its way") << "picture" << "u:42" << QStringList{"after"} << false;
    QTest::newRow("another thread, picture on its way")
        << "picture" << "u:7" << QStringList{"on its way", "after"} << true;
}

void TestDesktopAlerts::clearReachesNotificationsOnTheirWay()
{
    QFETCH(QString, stage);
    QFETCH(QString, cleared);
    FakeNotificationServer server(m_bus->address(), {QStringLiteral("body")});
    QVERIFY(server.isUp());
    PictureServer web(200, png(QSize(40, 40), Qt::red));
    // The face name is given only along with an icon. Without it no picture is made and the
    // notification goes straight on to the server. "Li" must match the name in the picture path
    // further down.
    auto notify = [](const QString &body, const QString &thread, const QString &icon = {}) {
        dispatchOnce(mv::HandleMedia, QStringLiteral("notify"),
                     alertArgs(QStringLiteral("t"), body, thread, icon.isEmpty() ? QString() : QStringLiteral("Li"), icon,
                               QStringLiteral("none")));
    };

    if (stage == QLatin1String("answer")) {
        // Must come before the first notify: the server then takes the notification but keeps back
        // the answer with its number.
        server.hold();
        notify(QStringLiteral("on its way"), QStringLiteral("u:42"));
        notify(QStringLiteral("queued"), QString());
        QTRY_COMPARE_WITH_TIMEOUT(server.held(), 1, kBusWaitMs);
        QCOMPARE(server.shown.size(), 1); // one at a time: the second waits for the first's number
        QVERIFY(dispatchOnce(mv::HandleMedia, QStringLiteral("clearAlerts"), threadArg(cleared)).reply.isSuccess());
        // Only now does the program learn the number, and with it can close a notification that
        // was cleared in the meantime.
        server.release();
    } else {
        notify(QStringLiteral("on its way"), QStringLiteral("u:42"), web.url());
        QVERIFY(dispatchOnce(mv::HandleMedia, QStringLiteral("clearAlerts"), threadArg(cleared)).reply.isSuccess());
        // The notification goes on (or not) in the same step that stores the picture.
        const QString face = m_dir.filePath(QStringLiteral("faces-%1/").arg(m_round)) +
                             platform::AlertTag(web.url() + QStringLiteral("|Li")) + QStringLiteral(".png");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(face), kBusWaitMs);
    }
    // Notifications go to the server in order, so once this one is there every earlier
    // one that was to be shown is there too.
    notify(QStringLiteral("after"), QStringLiteral("u:42"));
    // Waits for the body and not for a count, since the rows end with one, two or three
    // notifications.
    QTRY_VERIFY_WITH_TIMEOUT(!server.shown.isEmpty() && server.shown.last().body == QLatin1String("after"), kBusWaitMs);

    QStringList bodies;
    for (const auto &shown : std::as_const(server.shown))
        bodies << shown.body;
    QTEST(bodies, "shown");
    const FakeNotificationServer::Shown after = server.shown.last();
    QFETCH(bool, replaced);
    // If the first notification reached the server, it was either replaced or closed, never both.
    // With u:7 cleared, "after" takes over its number and that stays open; with u:42 or all
    // cleared, it is closed and "after" starts anew with 0. The close is not waited for: it has to
    // be there before "after" is.
    if (bodies.first() == QLatin1String("on its way")) {
        const uint first = server.shown.first().id;
        QCOMPARE(after.replaces, replaced ? first : 0u);
        QCOMPARE(server.closedByProgram.contains(first), !replaced);
        QCOMPARE(server.open.contains(first), replaced);
    } else {
        QCOMPARE(after.replaces, 0u);
    }
    QVERIFY(server.open.contains(after.id));
    // The thread's latest notification is the one a later clear closes.
    dispatchOnce(mv::HandleMedia, QStringLiteral("clearAlerts"), threadArg(QStringLiteral("u:42")));
    QTRY_VERIFY_WITH_TIMEOUT(!server.open.contains(after.id), kBusWaitMs);
}

void TestDesktopAlerts::clickOpensTheThreadFromTheTray()
{
    FakeNotificationServer server(m_bus->address(), {QStringLiteral("body")});
    // Set before InitShell, so the shell finds a tray and the window can stay hidden there until a
    // click brings it up.
    platform::TrayIcon::setAvailableForTests(1);
    QWidget window;
    mv::InitShell(&window, {});
    // Both ends of the messenger live in this process: the channels are registered on the host
    // end, and the test plays the application on the other.
    embed::LocalMessengerPair pair;
    mv::RegisterChannels(pair.host(), &window);
    QStringList opened;
    embed::MethodChannel app(pair.app(), mv::kMediaChannel);
    app.setMethodCallHandler([&opened](const embed::MethodCall &call, embed::MethodResult result) {
        if (call.method == QLatin1String("openThread"))
            opened << call.arguments.toString();
        result.success();
    });
    QVERIFY(!window.isVisible()); // in the tray

    dispatchOnce(mv::HandleMedia, QStringLiteral("notify"), alertArgs(QStringLiteral("李雷"), QStringLiteral("hi"), QStringLiteral("g:7")));
    dispatchOnce(mv::HandleMedia, QStringLiteral("notify"), alertArgs(QStringLiteral("韩梅梅"), QStringLiteral("yo"), QStringLiteral("u:42")));
    QTRY_COMPARE_WITH_TIMEOUT(server.shown.size(), 2, kBusWaitMs);
    const uint group = server.shown[0].id;
    const uint chat = server.shown[1].id;

    // Another action, or a notification of another program: nothing opens.
    server.click(chat, QStringLiteral("other"));
    server.click(chat + 100);
    // That nothing happened can be checked only after the two signals have reached the program's
    // connection. Without this the checks below would pass merely by being early.
    QVERIFY(server.passedTo(platform::SessionBus()));
    QVERIFY(opened.isEmpty());
    QVERIFY(!window.isVisible());

    server.click(chat);
    QTRY_COMPARE_WITH_TIMEOUT(opened, QStringList{QStringLiteral("u:42")}, kBusWaitMs);
    QVERIFY(window.isVisible());
    // The key also waits until the application takes it.
    QCOMPARE(dispatchOnce(mv::HandleMedia, QStringLiteral("takeAlert"), {}).reply.value.toString(), QStringLiteral("u:42"));

    // The older of the two notifications is clicked last, which shows that the number clicked
    // picks the thread, not the latest notification.
    server.click(group);
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 2, kBusWaitMs);
    QCOMPARE(opened.last(), QStringLiteral("g:7"));
    // The messenger pair is a local of this test, so the channels must let go of it before it is
    // destroyed; cleanup() would come too late.
    mv::UnregisterChannels();
}

void TestDesktopAlerts::withoutServerOrBus()
{
    // A bus without a notification server.
    auto state = dispatchOnce(mv::HandleMedia, QStringLiteral("notifyState"), {});
    QVERIFY(state.reply.isError());
    QCOMPARE(state.reply.code, QStringLiteral("unsupported"));
    {
        // The server lives only for these two questions. The same call gave an error just before,
        // so the state follows what is on the bus now and is not remembered from the first answer.
        FakeNotificationServer server(m_bus->address(), {});
        QCOMPARE(dispatchOnce(mv::HandleMedia, QStringLiteral("notifyState"), {}).reply.value.toString(), QStringLiteral("granted"));
        QCOMPARE(dispatchOnce(mv::HandleMedia, QStringLiteral("requestNotify"), {}).reply.value.toString(), QStringLiteral("granted"));
    }
    // The server is gone again, yet the application gets a success: a notification nobody can show
    // is not an error for the caller.
    QVERIFY(dispatchOnce(mv::HandleMedia, QStringLiteral("notify"), alertArgs(QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("u:1"))).reply.isSuccess());

    // No bus at all.
    platform::ResetAlertsForTests();
    platform::UseSessionBusForTests(QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-such-bus")));
    QVERIFY(!platform::SessionBus().isConnected());
    state = dispatchOnce(mv::HandleMedia, QStringLiteral("requestNotify"), {});
    QCOMPARE(state.reply.code, QStringLiteral("unsupported"));
    // The arguments of "notify" serve for "clearAlerts" too, since they contain the thread it
    // needs.
    for (const char *method : {"notify", "clearAlerts"}) {
        const auto out = dispatchOnce(mv::HandleMedia, QString::fromLatin1(method), alertArgs(QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("u:1"), QStringLiteral("Li")));
        QCOMPARE(out.replies, 1);
        QVERIFY(out.reply.isSuccess());
    }
    Value on = Value::Map{};
    on.insert(QStringLiteral("on"), true);
    QVERIFY(dispatchOnce(mv::HandleCall, QStringLiteral("keepAwake"), on).reply.isSuccess());
    // This reports what was asked for, not what the desktop granted, so it is true even without a
    // bus.
    QVERIFY(platform::KeepingAwake());
    QCoreApplication::processEvents(); // nothing pending blows up later
}

void TestDesktopAlerts::senderPicture_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("icon"); // "served" for the server's address
    QTest::addColumn<QString>("faceName");
    QTest::addColumn<QSize>("size");   // of the stored picture; empty: none
    QTest::addColumn<int>("hits");
    const QByteArray wide = png(QSize(600, 300), Qt::red);
    // The longer side is brought down to 256 and the other follows: 600 x 300 becomes 256 x 128.
    QTest::newRow("picture over http, scaled to 256") << 200 << wide << "served" << "Li" << QSize(256, 128) << 1;
    QTest::newRow("small picture kept as it is") << 200 << png(QSize(40, 50), Qt::red) << "served" << "" << QSize(40, 50) << 1;
    // 192 x 192 is the size of the drawn initials. The single hit also shows that a failed fetch
    // is not tried again.
    QTest::newRow("not found: initials") << 404 << wide << "served" << "Li" << QSize(192, 192) << 1;
    QTest::newRow("not a picture: initials") << 200 << QByteArray("<html>") << "served" << "Li" << QSize(192, 192) << 1;
    QTest::newRow("empty body: initials") << 200 << QByteArray() << "served" << "Li" << QSize(192, 192) << 1;
    // 8 * 1024 * 1024 + 1 bytes, one more than is accepted.
    QTest::newRow("more than 8 MiB: initials") << 200 << QByteArray(8 * 1024 * 1024 + 1, 'x') << "served" << "Li" << QSize(192, 192) << 1;
    // With no name there are no initials to draw, so the result is an empty path.
    QTest::newRow("failed without a name: nothing") << 404 << wide << "served" << "" << QSize() << 1;
    QTest::newRow("local file never read") << 200 << wide << "local" << "Li" << QSize(192, 192) << 0;
    QTest::newRow("other scheme never fetched") << 200 << wide << "ftp" << "" << QSize() << 0;
}

void TestDesktopAlerts::senderPicture()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, icon);
    QFETCH(QString, faceName);
    PictureServer web(status, body);
    if (icon == QLatin1String("served")) {
        icon = web.url();
    } else if (icon == QLatin1String("local")) {
        // The file holds a valid picture. If it were read, the result would be 256 x 128 and not
        // the initials, so the row cannot pass just because the file was unreadable.
        const QString local = m_dir.filePath(QStringLiteral("secret.png"));
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(body);
        file.close();
        icon = QUrl::fromLocalFile(local).toString();
    } else {
        icon = QStringLiteral("ftp://127.0.0.1:%1/face.png").arg(web.serverPort());
    }
    // An empty path is a valid result, "no picture", so waiting needs a start value that differs
    // from it.
    QString stored = QStringLiteral("(waiting)");
    platform::FaceImage(icon, faceName, [&stored](const QString &path) { stored = path; });
    QTRY_VERIFY_WITH_TIMEOUT(stored != QLatin1String("(waiting)"), 10000);
    QFETCH(QSize, size);
    // A default QSize is -1 x -1 and counts as empty; it marks the rows that expect no picture.
    if (size.isEmpty()) {
        QVERIFY(stored.isEmpty());
    } else {
        const QImage image(stored);
        QCOMPARE(image.size(), size);
        // A width of 192 means initials, whose colours are not checked. The served pictures are
        // 256 or 40 wide and must still be red in the middle.
        if (size.width() != 192)
            QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::red));
    }
    QTEST(web.hits, "hits");
}

void TestDesktopAlerts::senderPictureFreshForOneDay()
{
    // Starts at the real time because the age of a picture is measured against the file's
    // modification time, which the file system sets from the real clock.
    mv::VirtualClock clock(QDateTime::currentMSecsSinceEpoch());
    mv::Clock::install(&clock);
    PictureServer web(200, png(QSize(64, 64), Qt::red));
    // Makes a plain call out of the callback. A timeout returns a text that is no path, so a
    // comparison with the expected path fails.
    auto fetch = [&web] {
        QString stored = QStringLiteral("(waiting)");
        platform::FaceImage(web.url(), QStringLiteral("Li"), [&stored](const QString &path) { stored = path; });
        if (!QTest::qWaitFor([&stored] { return stored != QLatin1String("(waiting)"); }, 10000))
            return QStringLiteral("(timed out)");
        return stored;
    };
    const QString path = fetch();
    QCOMPARE(web.hits, 1);
    QVERIFY(!path.isEmpty());
    QCOMPARE(QFileInfo(path).fileName(), platform::AlertTag(web.url() + QStringLiteral("|Li")) + QStringLiteral(".png"));

    // Sets the stored picture's age by the virtual clock: 23 hours is 82,800,000 ms back. The file
    // has to be open for its time to be set, and ReadWrite keeps the contents where WriteOnly
    // would empty it. A QVERIFY in here leaves only the lambda, not the test.
    auto writtenAgo = [&](int64_t hours) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::fromMSecsSinceEpoch(clock.nowMs() - hours * 3600 * 1000), QFileDevice::FileModificationTime));
    };
    writtenAgo(23);
    QCOMPARE(fetch(), path);
    QCOMPARE(web.hits, 1); // still fresh
    writtenAgo(25);
    QCOMPARE(fetch(), path);
    QCOMPARE(web.hits, 2); // stale: fetched again
    // Minus one hour subtracted puts the file one hour ahead of the clock.
    writtenAgo(-1);
    fetch();
    QCOMPARE(web.hits, 3); // written in the future: stale as well
}

void TestDesktopAlerts::keepAwakeTogglesOnceEachWay()
{
    FakeScreenSaver saver(m_bus->address());
    QVERIFY(saver.isUp());
    auto keepAwake = [](bool on) {
        Value map = Value::Map{};
        map.insert(QStringLiteral("on"), on);
        QVERIFY(dispatchOnce(mv::HandleCall, QStringLiteral("keepAwake"), map).reply.isSuccess());
    };
    keepAwake(false); // before any true: nothing is sent
    // Waits until what the program sent before has got through, so the empty lists mean nothing
    // was sent and not that it is still on its way.
    QVERIFY(saver.reachedBy(platform::SessionBus(), QStringLiteral("org.freedesktop.ScreenSaver")));
    QVERIFY(saver.inhibited.isEmpty());
    QVERIFY(saver.released.isEmpty());

    keepAwake(true);
    QTRY_COMPARE_WITH_TIMEOUT(saver.inhibited.size(), 1, kBusWaitMs);
    keepAwake(true);
    QVERIFY(saver.reachedBy(platform::SessionBus(), QStringLiteral("org.freedesktop.ScreenSaver")));
    QCOMPARE(saver.inhibited.size(), 1);
    QCOMPARE(saver.applications, QStringList{mv::DisplayName()});

    keepAwake(false);
    // Comparing the two lists checks the cookies too: the one given back is the one the service
    // handed out.
    QTRY_COMPARE_WITH_TIMEOUT(saver.released, saver.inhibited, kBusWaitMs);
    keepAwake(false);
    QVERIFY(saver.reachedBy(platform::SessionBus(), QStringLiteral("org.freedesktop.ScreenSaver")));
    QCOMPARE(saver.released.size(), 1);

    // A second round must ask for a new inhibit and return its new cookie, not the first one
    // again.
    keepAwake(true);
    QTRY_COMPARE_WITH_TIMEOUT(saver.inhibited.size(), 2, kBusWaitMs);
    keepAwake(false);
    QTRY_COMPARE_WITH_TIMEOUT(saver.released, saver.inhibited, kBusWaitMs);
}

void TestDesktopAlerts::keepAwakeSwitchedOffBeforeTheDesktopAnswered()
{
    FakeScreenSaver saver(m_bus->address());
    // Four switches without a turn of the event loop, so the first request's cookie cannot have
    // been handled yet. The later ones change only the wanted state. When the cookie arrives that
    // state is off, so it is given back at once: one inhibit, one release.
    platform::KeepAwake(true);
    platform::KeepAwake(false); // before the cookie came back
    platform::KeepAwake(true);
    platform::KeepAwake(false);
    QTRY_COMPARE_WITH_TIMEOUT(saver.released.size(), 1, kBusWaitMs);
    QCOMPARE(saver.inhibited.size(), 1); // one request in flight at a time
    QCOMPARE(saver.released, saver.inhibited);

    // A desktop without the service: nothing breaks, the state is kept.
    platform::ResetKeepAwakeForTests();
    platform::UseSessionBusForTests(m_bus->address());
    {
        FakeScreenSaver gone(m_bus->address());
    }
    platform::KeepAwake(true);
    QVERIFY(platform::KeepingAwake());
    desktop_test::busRoundTrip(platform::SessionBus()); // the bus has answered that nobody serves it
    platform::KeepAwake(false);
    QVERIFY(!platform::KeepingAwake());
}

void TestDesktopAlerts::alertTextAndTag_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("markup");
    QTest::addColumn<QString>("out");
    QTest::newRow("plain") << "a<b>&\"'" << false << "a<b>&\"'";
    // Only &, < and > are escaped; both kinds of quotes stay as they are.
    QTest::newRow("markup") << "a<b>&\"'" << true << "a&lt;b&gt;&amp;\"'";
    QTest::newRow("carriage return dropped") << "x\r\ny" << true << "x\ny";
    // Text is never taken to be escaped already. A message that literally contains "&amp;" must
    // look the same on screen, so its & is escaped again.
    QTest::newRow("already escaped text escaped again") << "&amp;" << true << "&amp;amp;";
}

void TestDesktopAlerts::alertTextAndTag()
{
    QFETCH(QString, text);
    QFETCH(bool, markup);
    QTEST(platform::AlertText(text, markup), "out");
    // The tag: FNV-1a over the UTF-16 units, 16 hexadecimal digits.
    QCOMPARE(platform::AlertTag(QString()), QStringLiteral("cbf29ce484222325"));
    // Each unit is mixed in whole, with one multiplication: "a" is a single step from the value of
    // the empty text above. Hashing the unit's two bytes separately would give another tag and
    // orphan the pictures stored under the old names.
    QCOMPARE(platform::AlertTag(QStringLiteral("a")), QStringLiteral("af63dc4c8601ec8c"));
    QCOMPARE(platform::AlertTag(QStringLiteral("u:42")).size(), 16);
}

// The class with Q_OBJECT is declared in a .cpp file, so the generated .moc has to be included
// after it for the slots to be found.
ZINDLE_TEST(TestDesktopAlerts)
#include "tst_desktop_alerts.moc"
