// Pictures in the message list: an album of two or more items is one row with its
// cells, an album of one is a picture bubble, and a row whose picture learns its shape
// after it was measured is measured again (the list keeps heights per width).

#include "chat/chat_fixture.h"
#include "test_main.h"
#include "test_pictures.h"
#include "ui/ui_fixture.h"

#include "chat/message_row.h"
#include "media/album_mosaic.h"
#include "media/download_center.h"
#include "media/inline_video_overlay.h"
#include "media/visual_bubble.h"
#include "ui/toolkit/lazy_list.h"

#include <QTest>
#include <QThreadPool>

using namespace mv;
using namespace chattest;

namespace {

TextMessage picture(const QString &id, int64_t seq, const QByteArray &bytes, const QString &album = {}, int index = 0,
                    int count = 0)
{
    TextMessage::Extra x;
    x.mediaKind = QStringLiteral("image");
    x.localBytes = bytes;
    x.mediaAlbumID = album;
    x.mediaAlbumIndex = index;
    x.mediaAlbumCount = count;
    return msg(id, QStringLiteral("peer"), QString(), seq, 0, x);
}

TextMessage video(const QString &id, int64_t seq, const QString &status)
{
    TextMessage::Extra x;
    x.mediaKind = QStringLiteral("video");
    x.mediaURL = QStringLiteral("https://storage.example/v/%1.mp4").arg(id);
    x.mediaWidth = 320;
    x.mediaHeight = 180;
    x.localStatus = status;
    return msg(id, QStringLiteral("peer"), QString(), seq, 0, x);
}

// An album item: 'p' a picture, 'v' a sent video, 'w' a video being sent, 'x' a video
// whose sending failed.
TextMessage albumItem(QChar kind, int index, int count)
{
    const QString id = QStringLiteral("a%1").arg(index + 1);
    TextMessage::Extra x;
    x.mediaAlbumID = QStringLiteral("al");
    x.mediaAlbumIndex = index;
    x.mediaAlbumCount = count;
    if (kind == QLatin1Char('p')) {
        x.mediaKind = QStringLiteral("image");
        x.localBytes = zt::pngBytes(QSize(40, 30), Qt::gray);
    } else {
        x.mediaKind = QStringLiteral("video");
        x.mediaURL = QStringLiteral("https://storage.example/v/%1.mp4").arg(id);
        x.mediaWidth = 320;
        x.mediaHeight = 180;
        if (kind == QLatin1Char('w'))
            x.localStatus = QStringLiteral("pending");
        else if (kind == QLatin1Char('x'))
            x.localStatus = QStringLiteral("failed");
    }
    return msg(id, QStringLiteral("peer"), QString(), index + 1, 0, x);
}

} // namespace

class TestMediaRows : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QThreadPool::globalInstance()->waitForDone(); }

    void albumsAndPicturesInTheList()
    {
        DownloadCenter downloads;
        MessageListState state;
        auto *list = new MvMessageList(&state);
        uitest::Stage stage{QSize(700, 900), list};
        const QByteArray wide = zt::pngBytes(QSize(300, 100), Qt::darkBlue);
        const QByteArray small = zt::pngBytes(QSize(40, 30), Qt::gray);
        MessageListInputs in = inputs({msg(QStringLiteral("t1"), QStringLiteral("peer"), QStringLiteral("看看"), 1),
                                       picture(QStringLiteral("a1"), 2, small, QStringLiteral("al"), 0, 3),
                                       picture(QStringLiteral("a2"), 3, small, QStringLiteral("al"), 1, 3),
                                       picture(QStringLiteral("a3"), 4, small, QStringLiteral("al"), 2, 3),
                                       picture(QStringLiteral("solo"), 5, small, QStringLiteral("one"), 0, 1),
                                       picture(QStringLiteral("wide"), 6, wide)});
        in.downloads = &downloads;
        list->setInputs(in);
        list->list()->ensureLayout();

        const QList<AlbumMosaic *> albums = list->findChildren<AlbumMosaic *>();
        QCOMPARE(albums.size(), 1);
        QCOMPARE(albums.first()->cells().size(), 3);
        QStringList bubbles;
        for (VisualBubble *b : list->findChildren<VisualBubble *>())
            bubbles << b->info().message.clientMsgID();
        bubbles.sort();
        QCOMPARE(bubbles, (QStringList{QStringLiteral("solo"), QStringLiteral("wide")}));

        // The wide picture came without its size: a 4:3 box first, then its own shape,
        // and the list places the row at its new height.
        auto *row = qobject_cast<MessageRow *>(list->rowWidget(QStringLiteral("wide")));
        QVERIFY(row);
        VisualBubble *bubble = row->findChild<VisualBubble *>();
        QVERIFY(bubble);
        QTRY_VERIFY(bubble->ratio().has_value());
        QTRY_COMPARE(qRound(bubble->pictureRect().height() / dp(1)), 160);
        QTRY_VERIFY(row->height() < dpi(255));
        QTRY_COMPARE(row->height(), row->heightForWidth(row->width()));
    }

    // A press on an album cell tells which item it is, before the message menu opens
    // on the album, so that the menu and the viewer act on that one item.
    void albumCellPressNamesTheItem_data()
    {
        QTest::addColumn<int>("cell");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("menu");
        QTest::newRow("left press, first cell") << 0 << QStringLiteral("left") << false;
        QTest::newRow("left press, last cell") << 2 << QStringLiteral("left") << false;
        QTest::newRow("right press, middle cell") << 1 << QStringLiteral("right") << true;
        QTest::newRow("keyboard menu on a focused cell") << 2 << QStringLiteral("keys") << true;
    }
    void albumCellPressNamesTheItem()
    {
        QFETCH(int, cell);
        QFETCH(QString, how);
        QFETCH(bool, menu);
        DownloadCenter downloads;
        MessageListState state;
        auto *list = new MvMessageList(&state);
        uitest::Stage stage{QSize(700, 900), list};
        const QByteArray small = zt::pngBytes(QSize(40, 30), Qt::gray);
        MessageListInputs in = inputs({picture(QStringLiteral("a1"), 1, small, QStringLiteral("al"), 0, 3),
                                       picture(QStringLiteral("a2"), 2, small, QStringLiteral("al"), 1, 3),
                                       picture(QStringLiteral("a3"), 3, small, QStringLiteral("al"), 2, 3)});
        in.downloads = &downloads;
        QStringList events;
        in.onPressAlbumItem = [&](const TextMessage &item, int index) {
            events << QStringLiteral("item %1 %2").arg(item.clientMsgID()).arg(index);
        };
        in.onMessageMenu = [&](const TextMessage &m, const MessagePeek &) {
            events << QStringLiteral("menu %1").arg(m.clientMsgID());
        };
        list->setInputs(in);
        list->list()->ensureLayout();
        const QList<AlbumMosaic *> albums = list->findChildren<AlbumMosaic *>();
        QCOMPARE(albums.size(), 1);
        MediaThumb *target = albums.first()->cells().value(cell);
        QVERIFY(target);
        const QString item = QStringLiteral("a%1").arg(cell + 1);
        if (how == QLatin1String("left")) {
            QTest::mousePress(target, Qt::LeftButton, {}, target->rect().center());
            QTest::mouseRelease(target, Qt::LeftButton, {}, target->rect().center());
        } else if (how == QLatin1String("right")) {
            QTest::mousePress(target, Qt::RightButton, {}, target->rect().center());
            QTest::mouseRelease(target, Qt::RightButton, {}, target->rect().center());
        } else {
            target->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(target->hasFocus());
            QTest::keyClick(target, Qt::Key_F10, Qt::ShiftModifier);
        }
        QStringList want{QStringLiteral("item %1 %2").arg(item).arg(cell)};
        if (menu)
            want << QStringLiteral("menu a1"); // the album's menu is its first item's
        QCOMPARE(events, want);
    }

    // The inline previews go over the pictures of the videos in view, where their bubbles
    // draw them; a video being sent or whose sending failed gets none.
    void inlineVideosFollowTheBubbles()
    {
        DownloadCenter downloads;
        MessageListState state;
        auto *list = new MvMessageList(&state);
        uitest::Stage stage{QSize(700, 900), list};
        MessageListInputs in = inputs({video(QStringLiteral("sent"), 1, QString()),
                                       video(QStringLiteral("sending"), 2, QStringLiteral("pending")),
                                       video(QStringLiteral("broken"), 3, QStringLiteral("failed"))});
        in.downloads = &downloads;
        list->setInputs(in);
        list->list()->ensureLayout();

        const QList<InlineVideoTarget> targets = list->videoTargets();
        QCOMPARE(targets.size(), 1);
        QCOMPARE(targets.first().message.clientMsgID(), QStringLiteral("sent"));
        auto *row = list->rowWidget(QStringLiteral("sent"));
        QVERIFY(row);
        VisualBubble *bubble = row->findChild<VisualBubble *>();
        QVERIFY(bubble);
        const QRect picture = bubble->pictureRect().toRect();
        QCOMPARE(targets.first().rect.size(), picture.size());
        QCOMPARE(targets.first().rect.topLeft(), bubble->mapTo(list, picture.topLeft()));
    }

    // A video in an album gets its inline preview over its own cell, covering it as the
    // cell's picture does, whichever place it holds in the album; a video still being
    // sent, or whose sending failed, gets none.
    void albumVideoCellsGetInlineVideos_data()
    {
        QTest::addColumn<QString>("items");
        QTest::addColumn<QStringList>("videos");
        QTest::newRow("a video among pictures") << "pvp" << QStringList{"a2"};
        QTest::newRow("an album opening with a video") << "vp" << QStringList{"a1"};
        QTest::newRow("two videos") << "pvvp" << QStringList{"a2", "a3"};
        QTest::newRow("a video in the last row") << "ppppv" << QStringList{"a5"};
        QTest::newRow("only pictures") << "ppp" << QStringList{};
        QTest::newRow("an album being sent") << "ww" << QStringList{};
        QTest::newRow("a failed video beside a sent one") << "xv" << QStringList{"a2"};
    }
    void albumVideoCellsGetInlineVideos()
    {
        QFETCH(QString, items);
        QFETCH(QStringList, videos);
        DownloadCenter downloads;
        MessageListState state;
        auto *list = new MvMessageList(&state);
        uitest::Stage stage{QSize(700, 900), list};
        QList<TextMessage> messages;
        for (int i = 0; i < items.size(); ++i)
            messages << albumItem(items[i], i, int(items.size()));
        MessageListInputs in = inputs(messages);
        in.downloads = &downloads;
        list->setInputs(in);
        list->list()->ensureLayout();
        const QList<AlbumMosaic *> albums = list->findChildren<AlbumMosaic *>();
        QCOMPARE(albums.size(), 1);

        const QList<InlineVideoTarget> targets = list->videoTargets();
        QStringList ids;
        for (const InlineVideoTarget &t : targets)
            ids << t.message.clientMsgID();
        QCOMPARE(ids, videos);
        for (const InlineVideoTarget &t : targets) {
            MediaThumb *cell = albums.first()->cells().value(int(t.message.mediaAlbumIndex()));
            QVERIFY(cell);
            QCOMPARE(t.message.mediaURL(), cell->message().mediaURL());
            QCOMPARE(t.rect, QRect(cell->mapTo(list, QPoint(0, 0)), cell->size()));
            QCOMPARE(t.fit, InlineVideoFit::cover);
            QCOMPARE(t.host.data(), cell);
            QVERIFY(t.paintOver);
        }
    }

    // The cells follow the album's order, not the order the items reached the chat in
    // (a picture shrunk before upload may be stored after the videos picked with it);
    // items without a place of their own keep the chat's order.
    void albumCellsFollowTheAlbumOrder_data()
    {
        QTest::addColumn<QList<int>>("places"); // album index of a1, a2, a3 (in the chat's order)
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("in order") << QList<int>{0, 1, 2} << QStringList{"a1", "a2", "a3"};
        QTest::newRow("the first picked came second") << QList<int>{1, 0, 2} << QStringList{"a2", "a1", "a3"};
        QTest::newRow("reversed") << QList<int>{2, 1, 0} << QStringList{"a3", "a2", "a1"};
        QTest::newRow("no places") << QList<int>{0, 0, 0} << QStringList{"a1", "a2", "a3"};
    }
    void albumCellsFollowTheAlbumOrder()
    {
        QFETCH(QList<int>, places);
        QFETCH(QStringList, cells);
        DownloadCenter downloads;
        MessageListState state;
        auto *list = new MvMessageList(&state);
        uitest::Stage stage{QSize(700, 900), list};
        const QByteArray small = zt::pngBytes(QSize(40, 30), Qt::gray);
        QList<TextMessage> messages;
        for (int i = 0; i < 3; ++i)
            messages << picture(QStringLiteral("a%1").arg(i + 1), i + 1, small, QStringLiteral("al"), places[i], 3);
        MessageListInputs in = inputs(messages);
        in.downloads = &downloads;
        list->setInputs(in);
        list->list()->ensureLayout();
        const QList<AlbumMosaic *> albums = list->findChildren<AlbumMosaic *>();
        QCOMPARE(albums.size(), 1);
        QStringList shown;
        for (MediaThumb *cell : albums.first()->cells()) {
            QCOMPARE(cell->index(), int(shown.size()));
            shown << cell->message().clientMsgID();
        }
        QCOMPARE(shown, cells);
    }
};

ZINDLE_TEST(TestMediaRows)
#include "tst_media_rows.moc"
