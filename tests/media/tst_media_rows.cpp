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
};

ZINDLE_TEST(TestMediaRows)
#include "tst_media_rows.moc"
