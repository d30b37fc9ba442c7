// Opening a media message from the chat: a file opens the file page over the home
// screen; a message without content, or a file still uploading, answers with a toast;
// pictures and videos (also sent as files) open the media viewer over the chat's media.

#include "test_main.h"

#include "home_screen.h"
#include "run_task.h"

#include "core/lang.h"
#include "bridge/fake_video_player.h"
#include "media/file_page.h"
#include "media/inline_video.h"
#include "media/media_viewer.h"
#include "media/shared_media_tabs.h"
#include "ui/kit/kit_pressable.h"
#include "ui/kit/center_toast.h"
#include "ui/toolkit/motion.h"

#include <QLayout>
#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeScreen;
using hometest::HomeWorld;

namespace {

// Alice's chat with a friend, opened on her screen (the friend's greeting makes it).
ThreadPtr openChatWith(HomeWorld &world, HomeScreen &screen, const Account &me, const Account &peer)
{
    world.befriend(me, peer);
    world.send(peer, me, QStringLiteral("hi"));
    const QString key = threadKeyOf(peer.userID, false);
    if (!world.waitUntil([&] { return screen.home().threads().value(key) != nullptr; }))
        return nullptr;
    ThreadPtr chat = screen.home().threads().value(key);
    screen.home().openThread(chat);
    return chat;
}

} // namespace

class TestHomeMedia : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setMotionEnabled(false);
        // Videos play on the scripted player: nothing here reaches the network.
        InlineVideos::instance().setPlayerFactory(
            [](const VideoSource &source) { return VideoPlayerPtr(new FakeVideoPlayer(source)); });
    }
    void cleanupTestCase()
    {
        mvApplyLang(MvLang::zh);
        InlineVideos::instance().setPlayerFactory({});
    }

    void openMedia_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("bytes");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("outcome"); // "page", "viewer", or the toast
        const int zh = int(MvLang::zh), en = int(MvLang::en);
        const QString url = QStringLiteral("https://s.example/openim/u/report.pdf");
        QTest::newRow("a file opens its page") << zh << "file" << "report.pdf" << url << false << "" << "page";
        QTest::newRow("a file with its bytes too") << zh << "file" << "report.pdf" << url << true << "" << "page";
        QTest::newRow("a file still uploading, bytes here")
            << zh << "file" << "report.pdf" << "" << true << "pending" << "文件还在上传";
        QTest::newRow("a file still uploading, English")
            << en << "file" << "report.pdf" << "" << true << "pending" << "The file is still uploading";
        QTest::newRow("uploading, nothing here") << zh << "file" << "report.pdf" << "" << false << "pending" << "还在上传";
        QTest::newRow("uploading, nothing here, English")
            << en << "file" << "report.pdf" << "" << false << "pending" << "Still uploading";
        QTest::newRow("failed without content") << zh << "file" << "report.pdf" << "" << false << "failed"
                                                << "打不开这个文件";
        QTest::newRow("failed without content, English")
            << en << "image" << "" << "" << false << "failed" << "Can't open this file";
        QTest::newRow("a video sent as a file opens the viewer") << zh << "file" << "clip.mov" << url << false << ""
                                                                 << "viewer";
        QTest::newRow("a picture opens the viewer") << zh << "image" << "" << url << false << "" << "viewer";
        QTest::newRow("a picture sent moments ago opens from its bytes")
            << zh << "image" << "" << "" << true << "pending" << "viewer";
    }
    void openMedia()
    {
        QFETCH(int, lang);
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(bool, bytes);
        QFETCH(QString, status);
        QFETCH(QString, outcome);
        HomeWorld world;
        const Account alice = world.account(QStringLiteral("alice"));
        const Account bob = world.account(QStringLiteral("bob"));
        HomeScreen screen(world, alice, HomeScreen::wide);
        mvApplyLang(MvLang(lang)); // after the start, which takes the stored language
        toastNotice().set(std::nullopt);
        TextMessageExtra x;
        x.mediaKind = kind;
        x.mediaName = name;
        x.mediaURL = url;
        x.mediaSize = 1536;
        x.localStatus = status;
        if (bytes)
            x.localBytes = QByteArray("pdf bytes");
        const TextMessage message(QStringLiteral("m1"), bob.userID, alice.userID, QStringLiteral("季度报告"), nowMs(),
                                  QString(), x);
        QWidget *before = screen.top();
        startDetached(screen.home().media().openMedia(message));
        world.pass(50);
        if (outcome == QLatin1String("page")) {
            auto *page = qobject_cast<FilePage *>(screen.top());
            QVERIFY(page);
            QCOMPARE(page->texts().first(), name);
            QCOMPARE(page->texts().last(), QStringLiteral("季度报告"));
            QVERIFY(!toastNotice().value());
        } else if (outcome == QLatin1String("viewer")) {
            auto *viewer = qobject_cast<MediaViewer *>(screen.top());
            QVERIFY(viewer);
            // No chat is open: the message alone, shown as a picture or video.
            QCOMPARE(viewer->count(), 1);
            QCOMPARE(viewer->item().clientMsgID(), QStringLiteral("m1"));
            QVERIFY(viewer->item().mediaKind() == QLatin1String("image") || viewer->item().mediaKind() == QLatin1String("video"));
            QVERIFY(!toastNotice().value());
        } else {
            QCOMPARE(screen.top(), before);
            QCOMPARE(toastNotice().value() ? toastNotice().value()->text : QString(), outcome);
        }
    }
    // Tapping one picture of a chat with 30 pictures and videos opens at it, and the
    // keys page through all of them in chat order.
    void opensAtTheTappedPictureAmongTheChatsMedia()
    {
        HomeWorld world;
        const Account alice = world.account(QStringLiteral("alice"));
        const Account bob = world.account(QStringLiteral("bob"));
        HomeScreen screen(world, alice, HomeScreen::wide);
        const ThreadPtr chat = openChatWith(world, screen, alice, bob);
        QVERIFY(chat);
        QStringList order;
        for (int i = 0; i < 30; ++i) {
            TextMessageExtra x;
            x.mediaKind = i % 5 == 4 ? QStringLiteral("video") : QStringLiteral("image");
            x.mediaURL = QStringLiteral("https://s.example/openim/u/%1").arg(i);
            x.mediaWidth = 400;
            x.mediaHeight = 300;
            const QString id = QStringLiteral("media-%1").arg(i);
            chat->messages << TextMessage(id, bob.userID, alice.userID, QString(), nowMs() + i, QString(), x);
            order << id;
            if (i == 10) // a file and a plain text in between are not pages
                chat->messages << TextMessage(QStringLiteral("doc"), bob.userID, alice.userID, QString(), nowMs() + i,
                                              QString(), {.mediaKind = QStringLiteral("file"), .mediaURL = QStringLiteral("https://s.example/a.pdf"), .mediaName = QStringLiteral("a.pdf")});
        }
        startDetached(screen.home().media().openMedia(chat->messages.at(13)));
        world.pass(50);
        auto *viewer = qobject_cast<MediaViewer *>(screen.top());
        QVERIFY(viewer);
        QCOMPARE(viewer->count(), 30);
        QCOMPARE(viewer->item().clientMsgID(), chat->messages.at(13).clientMsgID());
        world.pass(MediaViewer::kRatioWaitMs + MediaViewer::kOpenMs + 100);
        QVERIFY(viewer->opened());
        QTest::keyClick(viewer, Qt::Key_Home);
        world.pass(MediaViewer::kPageMs + 60);
        QStringList seen{viewer->item().clientMsgID()};
        for (int i = 1; i < 30; ++i) {
            QTest::keyClick(viewer, Qt::Key_PageDown);
            world.pass(MediaViewer::kPageMs + 60);
            seen << viewer->item().clientMsgID();
        }
        QCOMPARE(seen, order);
        QTest::keyClick(viewer, Qt::Key_Escape);
        world.pass(MediaViewer::kCloseMs + 100);
        QVERIFY(qobject_cast<MediaViewer *>(screen.top()) == nullptr);
    }

    void viewerPages_data()
    {
        QTest::addColumn<QStringList>("chat"); // id:kind[:u for an address][:b for bytes]
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<int>("start");
        QTest::newRow("in chat order, at the tapped one")
            << QStringList{"a:image:u", "b:video:u", "c:image:u"} << "b:video:u" << QStringList{"a", "b", "c"} << 1;
        QTest::newRow("without content left out") << QStringList{"a:image:u", "x:image", "c:image:b"} << "c:image:b"
                                                   << QStringList{"a", "c"} << 1;
        QTest::newRow("files are not pages") << QStringList{"a:file:u", "b:image:u"} << "b:image:u" << QStringList{"b"} << 0;
        QTest::newRow("a video sent as a file goes in front")
            << QStringList{"a:image:u", "b:image:u"} << "m:video:u" << QStringList{"m", "a", "b"} << 0;
        QTest::newRow("an empty chat: the message alone") << QStringList{} << "m:image:u" << QStringList{"m"} << 0;
    }
    void viewerPages()
    {
        QFETCH(QStringList, chat);
        QFETCH(QString, opened);
        QFETCH(QStringList, pages);
        QFETCH(int, start);
        auto make = [](const QString &spec) {
            const QStringList p = spec.split(QLatin1Char(':'));
            TextMessageExtra x;
            x.mediaKind = p.value(1);
            if (p.contains(QStringLiteral("u")))
                x.mediaURL = QStringLiteral("https://s.example/") + p.first();
            if (p.contains(QStringLiteral("b")))
                x.localBytes = QByteArray("bytes");
            return TextMessage(p.first(), QStringLiteral("bob"), QStringLiteral("alice"), QString(), 1, QString(), x);
        };
        QList<TextMessage> list;
        for (const QString &c : chat)
            list << make(c);
        const MediaActions::ViewerPages got = MediaActions::viewerPages(list, make(opened));
        QStringList ids;
        for (const TextMessage &m : got.messages)
            ids << m.clientMsgID();
        QCOMPARE(ids, pages);
        QCOMPARE(got.start, start);
    }

    void saveAlbumLabel_data()
    {
        QTest::addColumn<QStringList>("items"); // kind, "-" ending for no address
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("label");
        const int zh = int(MvLang::zh), en = int(MvLang::en);
        QTest::newRow("two pictures") << QStringList{"image", "image"} << zh << "保存合集";
        QTest::newRow("one video") << QStringList{"video"} << zh << "保存视频";
        QTest::newRow("one picture among files") << QStringList{"image", "file", "file"} << zh << "保存图片";
        QTest::newRow("one uploaded, one still uploading") << QStringList{"video", "image-"} << zh << "保存视频";
        QTest::newRow("English album") << QStringList{"image", "video"} << en << "Save album";
        QTest::newRow("English picture") << QStringList{"image"} << en << "Save image";
    }
    void saveAlbumLabel()
    {
        QFETCH(QStringList, items);
        QFETCH(int, lang);
        QFETCH(QString, label);
        mvApplyLang(MvLang(lang));
        QList<TextMessage> list;
        int n = 0;
        for (const QString &kind : items) {
            TextMessageExtra x;
            x.mediaKind = kind.endsWith(QLatin1Char('-')) ? kind.chopped(1) : kind;
            if (!kind.endsWith(QLatin1Char('-')))
                x.mediaURL = QStringLiteral("https://s.example/%1").arg(n);
            list << TextMessage(QString::number(n++), QStringLiteral("b"), QStringLiteral("a"), QString(), 1, QString(), x);
        }
        QCOMPARE(MediaActions::saveAlbumLabel(list), label);
        mvApplyLang(MvLang::zh);
    }
    // The chat's shared tabs: a chat with a person has the groups tab, and a cell of the
    // media grid opens the viewer over the chat's media.
    void sharedTabsOfAChat()
    {
        HomeWorld world;
        const Account alice = world.account(QStringLiteral("alice"));
        const Account bob = world.account(QStringLiteral("bob"));
        HomeScreen screen(world, alice, HomeScreen::wide);
        const ThreadPtr chat = openChatWith(world, screen, alice, bob);
        QVERIFY(chat);
        for (int i = 0; i < 4; ++i) {
            TextMessageExtra x;
            x.mediaKind = QStringLiteral("image");
            x.mediaURL = QStringLiteral("https://s.example/openim/u/%1.jpg").arg(i);
            chat->messages << TextMessage(QStringLiteral("pic-%1").arg(i), bob.userID, alice.userID, QString(), nowMs() + i,
                                          QString(), x);
        }
        std::unique_ptr<SharedMediaTabs> tabs(screen.home().media().sharedTabs(chat));
        QCOMPARE(tabs->shelves().size(), 5);
        tabs->resize(360, 600);
        QLayout *column = tabs->content()->layout();
        QWidget *grid = column->itemAt(0)->widget();
        QVERIFY(grid);
        const QList<JbFocusPressable *> cells = grid->findChildren<JbFocusPressable *>();
        QCOMPARE(cells.size(), 4);
        cells.first()->tap(); // the newest
        world.pass(50);
        auto *viewer = qobject_cast<MediaViewer *>(screen.top());
        QVERIFY(viewer);
        QCOMPARE(viewer->item().clientMsgID(), QStringLiteral("pic-3"));
        QCOMPARE(viewer->count(), 4);
        // One sender's tabs have no groups tab.
        std::unique_ptr<SharedMediaTabs> bobs(screen.home().media().sharedTabs(chat, bob.userID));
        QCOMPARE(bobs->shelves().size(), 4);
    }
    // Saving an album through the program's save dialog: the fetched bytes reach the
    // dialog; a cancel on the second ends the loop and the first counts.
    void saveAlbumThroughTheDialog_data()
    {
        QTest::addColumn<QStringList>("answers"); // per dialog: "ok", "cancel" or an error text
        QTest::addColumn<int>("dialogs");
        QTest::addColumn<QString>("toast");
        QTest::newRow("all saved") << QStringList{"ok", "ok", "ok"} << 3 << "已保存 3 个";
        QTest::newRow("cancel on the second") << QStringList{"ok", "cancel"} << 2 << "已保存";
        QTest::newRow("cancel at once") << QStringList{"cancel"} << 1 << "";
        QTest::newRow("failures: the last error") << QStringList{"磁盘满了", "ok2", "写不进去"} << 3 << "已保存";
        QTest::newRow("only failures") << QStringList{"磁盘满了", "写不进去", "写不进去"} << 3 << "写不进去";
    }
    void saveAlbumThroughTheDialog()
    {
        QFETCH(QStringList, answers);
        QFETCH(int, dialogs);
        QFETCH(QString, toast);
        HomeWorld world;
        const Account alice = world.account(QStringLiteral("alice"));
        HomeScreen screen(world, alice, HomeScreen::wide);
        toastNotice().set(std::nullopt);
        QList<TextMessage> album;
        QList<QByteArray> stored;
        for (int i = 0; i < 3; ++i) {
            const QByteArray bytes = QByteArray("picture ") + QByteArray::number(i) + QByteArray(2000, char('a' + i));
            const QString key = world.server.putObject(QStringLiteral("album/p%1.jpg").arg(i), QStringLiteral("image/jpeg"), bytes);
            TextMessageExtra x;
            x.mediaKind = QStringLiteral("image");
            x.mediaURL = QStringLiteral("http://127.0.0.1:10005/openim/") + key;
            x.mediaName = i == 0 ? QStringLiteral("../../p.jpg") : QString();
            album << TextMessage(QStringLiteral("a%1").arg(i), alice.userID, alice.userID, QString(), 1, QString(), x);
            stored << bytes;
        }
        // A file among them is not saved.
        album.insert(1, TextMessage(QStringLiteral("f"), alice.userID, alice.userID, QString(), 1, QString(),
                                    {.mediaKind = QStringLiteral("file"), .mediaURL = QStringLiteral("https://s.example/a.pdf")}));
        QList<QByteArray> got;
        QStringList names;
        int asked = 0;
        world.native->replyWith(QStringLiteral("zindle/media"), QStringLiteral("saveMedia"), [&](const embed::Value &args) {
            got << args.find(QStringLiteral("bytes"))->toBytes();
            names << args.find(QStringLiteral("name"))->toString();
            const QString answer = answers.value(asked++);
            if (answer.startsWith(QLatin1String("ok")))
                return embed::MethodReply::success({});
            if (answer == QLatin1String("cancel"))
                return embed::MethodReply::error(QStringLiteral("cancelled"), QString());
            return embed::MethodReply::error(QStringLiteral("failed"), answer);
        });
        auto done = zt::launch(screen.home().media().saveAlbum(album));
        QVERIFY(world.waitUntil([&] { return done->done; }));
        QCOMPARE(asked, dialogs);
        QCOMPARE(got, stored.mid(0, dialogs));
        // The sender's name reaches the dialog as a plain base name.
        QCOMPARE(names.first(), QStringLiteral("p.jpg"));
        QCOMPARE(toastNotice().value() ? toastNotice().value()->text : QString(), toast);
    }
};

ZINDLE_TEST(TestHomeMedia)
#include "tst_home_media.moc"
