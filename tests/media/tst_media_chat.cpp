// Pictures in a chat against the local service, through the process's disk image cache
// and download center as the program installs them: a picture bob sent is drawn in
// alice's chat, and again from disk with the storage off; a damaged copy on disk is
// fetched again; a picture the storage answers 404 for shows the broken look and the
// next view tries again; an address that is not http(s) is never read.

#include "home_fixture.h"
#include "test_main.h"
#include "test_pictures.h"
#include "ui/ui_fixture.h"

#include "core/disk_images.h"
#include "core/im_gateway.h"
#include "home/home_page.h"
#include "home/home_page_state.h"
#include "media/download_center.h"
#include "media/visual_bubble.h"
#include "shell/default_seams.h"
#include "threads/thread.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/net_image.h"

#include <QDir>
#include <QPointer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace mv;
using hometest::Account;
using hometest::HomeWorld;

namespace {

// Bob's picture message to alice, sent through his own gateway.
TextMessage sendPicture(HomeWorld &world, const Account &from, const Account &to, const QString &url)
{
    ImGateway &gw = world.link(from);
    SendMediaOptions o;
    o.mediaKind = QStringLiteral("image");
    o.url = url;
    o.name = QStringLiteral("sea.png");
    o.size = 1000;
    o.recvUserID = to.userID;
    auto out = std::make_shared<std::optional<TextMessage>>();
    startDetached([](ImGateway *g, SendMediaOptions options, std::shared_ptr<std::optional<TextMessage>> result)
                      -> QCoro::Task<> {
        try {
            *result = co_await g->sendMedia(options);
        } catch (...) {
            *result = TextMessage();
        }
    }(&gw, o, out));
    if (!world.waitUntil([&] { return out->has_value(); }))
        QTest::qFail("the picture was not sent", __FILE__, __LINE__);
    return out->value_or(TextMessage());
}

// The picture bubble of the address in the page, when one is built.
VisualBubble *bubbleOf(QWidget &page, const QString &url)
{
    for (VisualBubble *b : page.findChildren<VisualBubble *>())
        if (b->info().message.mediaURL() == url && b->isVisible())
            return b;
    return nullptr;
}

QString showsOf(QWidget &page, const QString &url)
{
    VisualBubble *b = bubbleOf(page, url);
    return b ? b->shows() : QString();
}

} // namespace

class TestMediaChat : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DiskImageCache> m_pictures;

    // The disk image cache of a fresh run: nothing decoded in memory yet.
    void restartPictures()
    {
        m_pictures = std::make_unique<DiskImageCache>(m_dir->filePath(QStringLiteral("images")));
        installNetImages(m_pictures.get());
    }

private slots:
    void initTestCase() { setMotionEnabled(false); }
    void init()
    {
        // The starting conditions of the screen tests, not whatever the class before left:
        // the scale decides how wide a picture is decoded, and so the exact shape learnt.
        uitest::useSourceTexts();
        m_dir = std::make_unique<QTemporaryDir>();
        restartPictures();
    }
    void cleanup()
    {
        setNetImageLoader({});
        QThreadPool::globalInstance()->waitForDone();
        m_pictures.reset();
    }

    void picturesOfAChat()
    {
        HomeWorld world;
        const Account alice = world.account(QStringLiteral("alice"));
        const Account bob = world.account(QStringLiteral("bob"));
        const Account carol = world.account(QStringLiteral("carol"));
        world.befriend(alice, bob);
        world.befriend(alice, carol);
        world.send(carol, alice, QStringLiteral("你好"));
        const QString key = world.server.putObject(bob.userID + QStringLiteral("/sea.png"), QStringLiteral("image/png"),
                                                   zt::pngBytes(QSize(400, 300), Qt::darkCyan));
        const QString objectPath = QStringLiteral("/openim/") + key;
        const QString url = world.server.baseUrl() + objectPath;
        const QString goneKey = world.server.putObject(bob.userID + QStringLiteral("/gone.png"),
                                                       QStringLiteral("image/png"), zt::pngBytes(QSize(300, 300), Qt::red));
        const QString gonePath = QStringLiteral("/openim/") + goneKey;
        const QString goneUrl = world.server.baseUrl() + gonePath;
        QVERIFY(world.server.setStorageFault(gonePath, QStringLiteral("missing")));
        const QString localUrl = QStringLiteral("file://") + m_dir->filePath(QStringLiteral("secret.png"));
        QFile secret(m_dir->filePath(QStringLiteral("secret.png")));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write(zt::pngBytes(QSize(10, 10), Qt::black));
        secret.close();

        QVERIFY(!sendPicture(world, bob, alice, url).clientMsgID().isEmpty());
        QVERIFY(!sendPicture(world, bob, alice, goneUrl).clientMsgID().isEmpty());
        QVERIFY(!sendPicture(world, bob, alice, localUrl).clientMsgID().isEmpty());

        auto seams = makeShellSeams();
        DownloadCenter downloads;
        seams->downloads = &downloads;
        HomePage page(seams, alice.session, false);
        page.resize(1200, 900);
        page.show();
        QVERIFY(world.waitUntil([&] { return page.home()->start().booted(); }));
        HomePageState &h = *page.home();
        const QString bobKey = threadKeyOf(bob.userID, false);
        const QString carolKey = threadKeyOf(carol.userID, false);
        QVERIFY(world.waitUntil([&] { return h.threads().value(bobKey) && h.threads().value(carolKey); }));
        // Leaves the chat and opens it again: new bubbles (the old ones are gone).
        const auto reopen = [&] {
            QPointer<VisualBubble> old = bubbleOf(page, url);
            h.openThread(h.threads().value(carolKey));
            QVERIFY(world.waitUntil([&] { return !old; }));
            h.openThread(h.threads().value(bobKey));
        };
        world.server.recordRequests(true);
        h.openThread(h.threads().value(bobKey));

        // Drawn in alice's chat, fetched once; its shape learnt from the picture.
        QVERIFY(world.waitUntil([&] { return showsOf(page, url) == QLatin1String("picture"); }));
        QVERIFY(qFuzzyCompare(*bubbleOf(page, url)->ratio(), 400.0 / 300.0));
        QCOMPARE(world.server.requestCount(objectPath), 1);

        // The 404: the broken look; nothing was kept, so the next view asks again.
        QVERIFY(world.waitUntil([&] { return showsOf(page, goneUrl) == QLatin1String("broken"); }));
        QVERIFY(bubbleOf(page, goneUrl)->showsCover());

        // The local address in bob's message: never read, nothing asked of anyone for it.
        QVERIFY(world.waitUntil([&] { return showsOf(page, localUrl) == QLatin1String("broken"); }));
        for (const auto &r : world.server.recordedRequests())
            QVERIFY2(!r.path.contains(QLatin1String("secret")), qPrintable(r.path));

        // The storage is off and the process starts anew: the picture comes from disk.
        QVERIFY(world.server.setStorageFault(objectPath, QStringLiteral("missing")));
        QVERIFY(world.server.setStorageFault(gonePath, QStringLiteral("none")));
        restartPictures();
        reopen();
        QVERIFY(world.waitUntil([&] { return showsOf(page, url) == QLatin1String("picture"); }));
        QCOMPARE(world.server.requestCount(objectPath), 1);
        // ... and the picture that was missing is there now.
        QVERIFY(world.waitUntil([&] { return showsOf(page, goneUrl) == QLatin1String("picture"); }));

        // A damaged copy on disk is fetched again.
        QVERIFY(world.server.setStorageFault(objectPath, QStringLiteral("none")));
        const QString copy = QDir(m_dir->filePath(QStringLiteral("images"))).filePath(diskImageName(Endpoints::media(url)));
        QVERIFY2(QFile::exists(copy), qPrintable(copy));
        {
            QFile damaged(copy);
            QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
            damaged.write("not a picture");
        }
        restartPictures();
        reopen();
        QVERIFY(world.waitUntil([&] { return showsOf(page, url) == QLatin1String("picture"); }));
        QCOMPARE(world.server.requestCount(objectPath), 2);
        QVERIFY(world.escaped.isEmpty());
    }
};

ZINDLE_TEST(TestMediaChat)
#include "tst_media_chat.moc"
