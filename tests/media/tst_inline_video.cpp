// Inline video previews: which layers get a player and which plays, the judgement on
// the clock, a layer that stays see-through until its player has really played, the
// address a preview may stream from, the sheet that leaves unsent videos alone, and a
// playing video in a chat that keeps its bubble's rounded corners, duration and stamp.

#include "test_main.h"

#include "chat/chat_fixture.h"
#include "ui/ui_fixture.h"

#include "bridge/fake_video_player.h"
#include "core/appearance.h"
#include "core/clock.h"
#include "media/album_mosaic.h"
#include "media/download_center.h"
#include "media/inline_video.h"
#include "media/inline_video_overlay.h"
#include "ui/toolkit/lazy_list.h"

#include <QImage>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>

using namespace mv;

namespace {

// The colours of what a layer painted: every pixel with any alpha.
bool paintsAnything(QWidget *layer)
{
    QImage image(layer->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    layer->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return true;
    return false;
}

QColor pixelAt(QWidget *layer, QPoint at)
{
    QImage image(layer->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    layer->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(at);
}

TextMessage video(const QString &id, const QString &url, const QString &status = {}, const QString &kind = QStringLiteral("video"))
{
    return TextMessage(id, QStringLiteral("bob"), QStringLiteral("alice"), QString(), 1, QString(),
                       {.mediaKind = kind, .mediaURL = url, .localStatus = status});
}

} // namespace

class TestInlineVideo : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_clock = std::make_unique<VirtualClock>();
        Clock::install(m_clock.get());
        m_videos = std::make_unique<InlineVideos>();
        m_sources.clear();
        m_videos->setPlayerFactory([this](const VideoSource &source) {
            m_sources.append(source);
            return VideoPlayerPtr(new FakeVideoPlayer(source));
        });
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 800);
        m_window->show();
    }
    void cleanup()
    {
        m_window.reset();
        m_videos.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Clock::install(nullptr);
        m_clock.reset();
    }

    void choice_data();
    void choice();
    void judgesEvery300msWhileLayersExist();
    void layerStaysEmptyUntilThePlayerPassesZero();
    void videoFitsItsLayer_data();
    void videoFitsItsLayer();
    void keepsPlayersForTheThreeNearest();
    void failedOpeningLeavesTheLayerEmptyUntilANewAddress();
    void openingThatEndsAfterTheLayerWentIsDropped();
    void backgroundPausesAndResumes();
    void addressesFromMessages_data();
    void addressesFromMessages();
    void aCachedFileComesBeforeStreaming();
    void sheetSkipsUnsentVideos_data();
    void sheetSkipsUnsentVideos();
    void playingVideoKeepsTheBubbleCorners_data();
    void playingVideoKeepsTheBubbleCorners();
    void albumVideoPlaysInItsCell();
    void layerFollowsItsPictureWhenTheRowIsBuiltAgain_data();
    void layerFollowsItsPictureWhenTheRowIsBuiltAgain();

private:
    InlineVideoLayer *layerAt(QRect rect, const QString &url = QStringLiteral("http://media.example/v.mp4"))
    {
        auto *layer = new InlineVideoLayer(url, InlineVideoFit::contain, m_window.get(), m_videos.get());
        layer->setGeometry(rect);
        layer->show();
        return layer;
    }
    FakeVideoPlayer *lastPlayer() { return FakeVideoPlayer::alive().isEmpty() ? nullptr : FakeVideoPlayer::alive().last(); }

    std::unique_ptr<VirtualClock> m_clock;
    std::unique_ptr<InlineVideos> m_videos;
    std::unique_ptr<QWidget> m_window;
    QList<VideoSource> m_sources;
};

void TestInlineVideo::choice_data()
{
    // A window of 400 x 800: the middle line at 400, a player needs 60 % in view and a
    // centre at most 240 from the middle.
    QTest::addColumn<QList<QRectF>>("rects"); // a null rectangle: not laid out
    QTest::addColumn<QList<bool>>("current"); // empty: all on the top page
    QTest::addColumn<QList<int>>("keep");
    QTest::addColumn<int>("play");

    QTest::newRow("one in the middle plays") << QList<QRectF>{{0, 300, 200, 200}} << QList<bool>{} << QList<int>{0} << 0;
    QTest::newRow("not laid out") << QList<QRectF>{QRectF()} << QList<bool>{} << QList<int>{} << -1;
    QTest::newRow("no width") << QList<QRectF>{{50, 300, 0, 200}} << QList<bool>{} << QList<int>{} << -1;
    QTest::newRow("wholly right of the window") << QList<QRectF>{{400, 300, 100, 100}} << QList<bool>{} << QList<int>{} << -1;
    QTest::newRow("wholly left of the window") << QList<QRectF>{{-100, 300, 100, 100}} << QList<bool>{} << QList<int>{} << -1;
    QTest::newRow("half beside the window: kept, not played") << QList<QRectF>{{300, 350, 200, 100}} << QList<bool>{} << QList<int>{0} << -1;
    QTest::newRow("centred but under 60 % in view: kept, not played")
        << QList<QRectF>{{0, -500, 200, 1800}} << QList<bool>{} << QList<int>{0} << -1;
    QTest::newRow("in view but too far from the middle") << QList<QRectF>{{0, 0, 200, 100}} << QList<bool>{} << QList<int>{0} << -1;
    QTest::newRow("at the limit of the middle band plays") << QList<QRectF>{{0, 590, 200, 100}} << QList<bool>{} << QList<int>{0} << 0;
    QTest::newRow("equally near: the earlier plays")
        << QList<QRectF>{{0, 250, 100, 100}, {0, 450, 100, 100}} << QList<bool>{} << QList<int>{0, 1} << 0;
    QTest::newRow("the nearer plays") << QList<QRectF>{{0, 150, 100, 100}, {0, 380, 100, 100}} << QList<bool>{} << QList<int>{0, 1} << 1;
    QTest::newRow("a page under the top one never plays")
        << QList<QRectF>{{0, 300, 200, 200}} << QList<bool>{false} << QList<int>{0} << -1;
    QTest::newRow("more than a window below or above: no player")
        << QList<QRectF>{{0, 1601, 100, 100}, {0, -901, 100, 100}} << QList<bool>{} << QList<int>{} << -1;
    QTest::newRow("just within a window below: kept") << QList<QRectF>{{0, 1600, 100, 100}} << QList<bool>{} << QList<int>{0} << -1;
    QTest::newRow("off the window ranks after every one in it")
        << QList<QRectF>{{0, 810, 100, 100}, {0, 0, 100, 50}, {0, 805, 100, 100}, {0, 820, 100, 100}}
        << QList<bool>{} << QList<int>{0, 1, 2} << -1;
    QTest::newRow("three best placed and the player: four")
        << QList<QRectF>{{0, 350, 100, 100}, {0, 340, 100, 100}, {0, 360, 100, 100}, {0, 330, 100, 100}}
        << QList<bool>{false, false, false, true} << QList<int>{0, 1, 2, 3} << 3;
}

void TestInlineVideo::choice()
{
    QFETCH(QList<QRectF>, rects);
    QFETCH(QList<bool>, current);
    QFETCH(QList<int>, keep);
    QFETCH(int, play);
    QList<std::optional<QRectF>> given;
    for (const QRectF &r : rects)
        given.append(r.isNull() ? std::nullopt : std::optional<QRectF>(r));
    const InlineVideoPick pick = pickInlineVideos(given, QSizeF(400, 800), current);
    QCOMPARE(pick.play, play);
    QCOMPARE(pick.keep, QSet<int>(keep.begin(), keep.end()));
}

void TestInlineVideo::judgesEvery300msWhileLayersExist()
{
    InlineVideoLayer *layer = layerAt({0, 2000, 200, 200}); // far below: no player
    m_clock->advance(0);
    QVERIFY(!layer->player() && !layer->booting());

    layer->move(0, 300); // scrolled into the middle: the next tick sees it
    m_clock->advance(299);
    QVERIFY(!layer->booting());
    m_clock->advance(1);
    QVERIFY(layer->booting());
    QCOMPARE(m_sources.size(), 1);

    delete layer; // the last layer: the timer stops
    QCOMPARE(m_clock->pending(), 0);
}

void TestInlineVideo::layerStaysEmptyUntilThePlayerPassesZero()
{
    InlineVideoLayer *layer = layerAt({0, 300, 320, 180});
    m_clock->advance(0);
    FakeVideoPlayer *player = lastPlayer();
    QVERIFY(player && player->opening());
    player->finishOpening(QSize(320, 180));
    QCOMPARE(layer->player(), player);
    QCOMPARE(player->value().volume, 0.0); // muted
    QVERIFY(player->value().looping);
    QVERIFY(player->value().playing); // it is the one in the middle
    QVERIFY(!paintsAnything(layer));

    player->advanceTo(0); // a first (black) frame before playback moved: the thumbnail stays
    QVERIFY(!paintsAnything(layer));

    player->advanceTo(40, Qt::red);
    QVERIFY(layer->shown());
    QCOMPARE(pixelAt(layer, {160, 40}), QColor(Qt::red));
    // The muted mark sits at the bottom left while it plays.
    QVERIFY(pixelAt(layer, {18, 180 - 18}) != QColor(Qt::red));
    QCOMPARE(m_videos->takePosition(layer->url()), int64_t(40));
    QCOMPARE(m_videos->takePosition(layer->url()), int64_t(0));

    // Out of the kept ones: the player goes and the layer is empty again.
    layer->move(0, 5000);
    m_clock->advance(300);
    QVERIFY(!layer->player());
    QVERIFY(!paintsAnything(layer));
}

void TestInlineVideo::videoFitsItsLayer_data()
{
    // A wide 320 x 180 video in a square layer of 200.
    QTest::addColumn<bool>("cover");
    QTest::addColumn<QSize>("videoSize");
    QTest::addColumn<bool>("topEdgePainted"); // the band above a contained wide video
    QTest::addColumn<bool>("middlePainted");
    QTest::newRow("contained: bands above and below") << false << QSize(320, 180) << false << true;
    QTest::newRow("covering: no band") << true << QSize(320, 180) << true << true;
    QTest::newRow("unknown size: taken as 16 x 9") << false << QSize() << false << true;
}

void TestInlineVideo::videoFitsItsLayer()
{
    QFETCH(bool, cover);
    QFETCH(QSize, videoSize);
    QFETCH(bool, topEdgePainted);
    QFETCH(bool, middlePainted);
    InlineVideoLayer *layer = layerAt({100, 300, 200, 200});
    layer->setFit(cover ? InlineVideoFit::cover : InlineVideoFit::contain);
    m_clock->advance(0);
    lastPlayer()->finishOpening(videoSize);
    lastPlayer()->advanceTo(40, Qt::blue);
    QCOMPARE(pixelAt(layer, {100, 10}) == QColor(Qt::blue), topEdgePainted);
    QCOMPARE(pixelAt(layer, {100, 100}) == QColor(Qt::blue), middlePainted);
    QCOMPARE(pixelAt(layer, {100, 10}).alpha() == 0, !topEdgePainted);
}

void TestInlineVideo::keepsPlayersForTheThreeNearest()
{
    QList<InlineVideoLayer *> layers;
    for (int i = 0; i < 8; ++i)
        layers << layerAt({0, i * 100, 100, 100}, QStringLiteral("http://media.example/%1.mp4").arg(i));
    m_clock->advance(0);
    QCOMPARE(m_sources.size(), 3); // the three nearest the middle, one of them plays
    int booting = 0;
    for (InlineVideoLayer *layer : layers)
        booting += layer->booting();
    QCOMPARE(booting, 3);
    QVERIFY(layers[3]->booting() && layers[4]->booting());
}

void TestInlineVideo::failedOpeningLeavesTheLayerEmptyUntilANewAddress()
{
    InlineVideoLayer *layer = layerAt({0, 300, 200, 200});
    m_clock->advance(0);
    lastPlayer()->failOpening();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(layer->failed());
    QVERIFY(!layer->player());
    m_clock->advance(900);
    QCOMPARE(m_sources.size(), 1); // never tried again
    QVERIFY(!paintsAnything(layer));

    layer->setUrl(QStringLiteral("http://media.example/other.mp4"));
    QVERIFY(!layer->failed());
    m_clock->advance(300);
    QCOMPARE(m_sources.size(), 2);
}

void TestInlineVideo::openingThatEndsAfterTheLayerWentIsDropped()
{
    InlineVideoLayer *layer = layerAt({0, 300, 200, 200});
    m_clock->advance(0);
    QPointer<FakeVideoPlayer> player = lastPlayer();
    layer->setUrl(QStringLiteral("http://media.example/new.mp4")); // dropped while opening
    player->finishOpening();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!player); // disposed, never kept
    QVERIFY(!layer->player());

    m_clock->advance(300);
    QPointer<FakeVideoPlayer> second = lastPlayer();
    delete layer;
    second->finishOpening();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!second);
}

void TestInlineVideo::backgroundPausesAndResumes()
{
    InlineVideoLayer *layer = layerAt({0, 300, 200, 200});
    m_clock->advance(0);
    lastPlayer()->finishOpening();
    QVERIFY(layer->player()->value().playing);
    m_videos->didChangeAppLifecycleState(false);
    QVERIFY(!layer->player()->value().playing);
    QVERIFY(layer->player()); // kept ready
    m_videos->didChangeAppLifecycleState(true);
    QVERIFY(layer->player()->value().playing);
}

void TestInlineVideo::addressesFromMessages_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("streams");
    QTest::newRow("https") << "https://media.example/v.mp4" << true;
    QTest::newRow("http") << "http://media.example/v.mp4" << true;
    QTest::newRow("a local file address") << "file:///home/alice/private.mp4" << false;
    QTest::newRow("a bare local path") << "/home/alice/private.mp4" << false;
    QTest::newRow("a decoder's own protocol") << "concat:/etc/a.mp4|/etc/b.mp4" << false;
    QTest::newRow("ftp") << "ftp://media.example/v.mp4" << false;
    QTest::newRow("inline data") << "data:video/mp4;base64,AAAA" << false;
    QTest::newRow("no host") << "http:///etc/passwd" << false;
    QTest::newRow("credentials") << "https://user:secret@media.example/v.mp4" << false;
    QTest::newRow("empty") << "" << false;
}

void TestInlineVideo::addressesFromMessages()
{
    QFETCH(QString, url);
    QFETCH(bool, streams);
    InlineVideoLayer *layer = layerAt({0, 300, 200, 200}, url);
    m_clock->advance(0);
    if (!streams) {
        QVERIFY(m_sources.isEmpty()); // no player is ever made for it
        QVERIFY(layer->failed());
        return;
    }
    QCOMPARE(m_sources.size(), 1);
    QCOMPARE(m_sources[0].kind, VideoSource::Kind::stream);
    QCOMPARE(m_sources[0].url.scheme(), QUrl(url).scheme());
}

void TestInlineVideo::aCachedFileComesBeforeStreaming()
{
    QStringList asked;
    m_videos->setCachedFile([&asked](const QString &url) -> std::optional<QString> {
        asked << url;
        return QStringLiteral("/cache/v.mp4");
    });
    layerAt({0, 300, 200, 200}, QStringLiteral("https://media.example/v.mp4"));
    m_clock->advance(0);
    QCOMPARE(asked, QStringList{QStringLiteral("https://media.example/v.mp4")});
    QCOMPARE(m_sources.size(), 1);
    QCOMPARE(m_sources[0].kind, VideoSource::Kind::file);
    QCOMPARE(m_sources[0].path, QStringLiteral("/cache/v.mp4"));
}

void TestInlineVideo::sheetSkipsUnsentVideos_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("layer");
    QTest::newRow("sent video") << "video" << "" << "https://media.example/v.mp4" << true;
    QTest::newRow("pending video") << "video" << "pending" << "https://media.example/v.mp4" << false;
    QTest::newRow("failed video") << "video" << "failed" << "https://media.example/v.mp4" << false;
    QTest::newRow("video without an address") << "video" << "" << "" << false;
    QTest::newRow("picture") << "image" << "" << "https://media.example/p.jpg" << false;
}

void TestInlineVideo::sheetSkipsUnsentVideos()
{
    QFETCH(QString, kind);
    QFETCH(QString, status);
    QFETCH(QString, url);
    QFETCH(bool, layer);
    auto *list = new QWidget(m_window.get());
    list->setGeometry(0, 0, 400, 800);
    list->show();
    InlineVideoOverlay sheet(list, m_videos.get());
    QList<InlineVideoTarget> targets{{video(QStringLiteral("m1"), url, status, kind), QRect(0, 300, 200, 200)}};
    sheet.setTargets([&targets] { return targets; });
    sheet.refresh();
    sheet.show();
    m_clock->advance(0);
    QCOMPARE(sheet.layerCount(), layer ? 1 : 0);
    QCOMPARE(m_sources.size(), layer ? 1 : 0);
    if (!layer)
        return;
    QCOMPARE(sheet.layerOf(QStringLiteral("m1"))->geometry(), QRect(0, 300, 200, 200));

    // The video is no longer in view: its layer and player go.
    targets.clear();
    sheet.refresh();
    QCOMPARE(sheet.layerCount(), 0);
    QCOMPARE(m_videos->layers().size(), 0);
}

void TestInlineVideo::playingVideoKeepsTheBubbleCorners_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("mine");
    QTest::newRow("theirs, light") << false << false;
    QTest::newRow("theirs, dark") << true << false;
    QTest::newRow("mine, light") << false << true;
    QTest::newRow("mine, dark") << true << true;
}

void TestInlineVideo::playingVideoKeepsTheBubbleCorners()
{
    QFETCH(bool, dark);
    QFETCH(bool, mine);
    appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
    // The message list's sheet works with the process's coordinator.
    InlineVideos &shared = InlineVideos::instance();
    shared.setPlayerFactory([](const VideoSource &source) { return VideoPlayerPtr(new FakeVideoPlayer(source)); });
    const auto restore = qScopeGuard([&shared] {
        shared.setPlayerFactory({});
        appThemeMode().set(ThemeMode::light);
    });

    DownloadCenter downloads;
    MessageListState state;
    auto *list = new MvMessageList(&state);
    uitest::Stage stage{QSize(600, 420), list};
    TextMessage::Extra x;
    x.mediaKind = QStringLiteral("video");
    x.mediaURL = QStringLiteral("https://storage.example/v/clip.mp4");
    x.mediaWidth = 320;
    x.mediaHeight = 180;
    x.mediaSeconds = 3;
    MessageListInputs in =
        chattest::inputs({chattest::msg(QStringLiteral("clip"), mine ? QStringLiteral("me") : QStringLiteral("peer"),
                                        QString(), 1, 0, x)});
    in.downloads = &downloads;
    in.clock = [](int64_t) { return QStringLiteral("10:24"); };
    list->setInputs(in);
    list->list()->ensureLayout();
    auto *sheet = list->findChild<InlineVideoOverlay *>();
    QVERIFY(sheet);
    sheet->refresh();
    InlineVideoLayer *layer = sheet->layerOf(QStringLiteral("clip"));
    QVERIFY(layer);
    const QRect box = layer->geometry();
    const QList<QPoint> corners{box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()};
    const QImage poster = list->grab().toImage();

    m_clock->advance(0);
    FakeVideoPlayer *player = lastPlayer();
    QVERIFY(player && player->opening());
    player->finishOpening(QSize(320, 180));
    player->advanceTo(40, Qt::green);
    QVERIFY(layer->shown());
    const QImage playing = list->grab().toImage();
    QCOMPARE(playing.pixelColor(box.center()), QColor(Qt::green));
    // The corners show the chat behind the bubble, as they did under the poster.
    for (const QPoint &corner : corners)
        QCOMPARE(playing.pixelColor(corner), poster.pixelColor(corner));
    // The duration (8 from the top left) and the time stamp (6 from the bottom right)
    // stay over the video.
    const QList<QPoint> pills{box.topLeft() + QPoint(16, 16), box.bottomRight() - QPoint(20, 15)};
    for (const QPoint &pill : pills)
        QVERIFY2(playing.pixelColor(pill) != QColor(Qt::green), qPrintable(QStringLiteral("%1,%2").arg(pill.x()).arg(pill.y())));

    // The row is built again (its time changed) while nothing scrolls: the video keeps
    // the new bubble's corners and pills.
    QPointer<QWidget> oldRow = list->rowWidget(QStringLiteral("clip"));
    in.clock = [](int64_t) { return QStringLiteral("10:25"); };
    list->setInputs(in);
    list->list()->ensureLayout();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(list->rowWidget(QStringLiteral("clip")) != oldRow || !oldRow);
    QCOMPARE(sheet->layerOf(QStringLiteral("clip")), layer);
    player->advanceTo(80, Qt::green);
    const QImage rebuilt = list->grab().toImage();
    for (const QPoint &corner : corners)
        QCOMPARE(rebuilt.pixelColor(corner), poster.pixelColor(corner));
    for (const QPoint &pill : pills)
        QVERIFY2(rebuilt.pixelColor(pill) != QColor(Qt::green), qPrintable(QStringLiteral("%1,%2").arg(pill.x()).arg(pill.y())));
}

// An album of a picture over two videos: each video cell gets its own layer, one plays
// (the first of the two, as they stand equally near the middle), the cell's picture
// shows until that player has played, and the video then covers the cell as its picture
// does, under the cell's duration.
void TestInlineVideo::albumVideoPlaysInItsCell()
{
    InlineVideos &shared = InlineVideos::instance();
    shared.setPlayerFactory([](const VideoSource &source) { return VideoPlayerPtr(new FakeVideoPlayer(source)); });
    const auto restore = qScopeGuard([&shared] { shared.setPlayerFactory({}); });

    DownloadCenter downloads;
    MessageListState state;
    auto *list = new MvMessageList(&state);
    uitest::Stage stage{QSize(600, 420), list};
    QList<TextMessage> items;
    for (int i = 0; i < 3; ++i) {
        TextMessage::Extra x;
        x.mediaAlbumID = QStringLiteral("al");
        x.mediaAlbumIndex = i;
        x.mediaAlbumCount = 3;
        x.mediaKind = i == 0 ? QStringLiteral("image") : QStringLiteral("video");
        x.mediaURL = QStringLiteral("https://storage.example/v/a%1.%2").arg(i + 1).arg(i == 0 ? "jpg" : "mp4");
        x.mediaWidth = 320;
        x.mediaHeight = 180;
        x.mediaSeconds = 3;
        items << chattest::msg(QStringLiteral("a%1").arg(i + 1), QStringLiteral("peer"), QString(), i + 1, 0, x);
    }
    MessageListInputs in = chattest::inputs(items);
    in.downloads = &downloads;
    list->setInputs(in);
    list->list()->ensureLayout();
    auto *sheet = list->findChild<InlineVideoOverlay *>();
    QVERIFY(sheet);
    sheet->refresh();
    QCOMPARE(sheet->layerCount(), 2);
    InlineVideoLayer *first = sheet->layerOf(QStringLiteral("a2"));
    InlineVideoLayer *second = sheet->layerOf(QStringLiteral("a3"));
    QVERIFY(first && second);
    QCOMPARE(first->fit(), InlineVideoFit::cover);
    const QRect box = first->geometry();
    const QImage poster = list->grab().toImage();

    m_clock->advance(0);
    // A player for each video in view, one of them told to play.
    auto playerOf = [](const QString &file) -> FakeVideoPlayer * {
        for (FakeVideoPlayer *p : FakeVideoPlayer::alive())
            if (p->source().url.path().endsWith(file))
                return p;
        return nullptr;
    };
    FakeVideoPlayer *playing = playerOf(QStringLiteral("/a2.mp4"));
    FakeVideoPlayer *waiting = playerOf(QStringLiteral("/a3.mp4"));
    QVERIFY(playing && waiting);
    playing->finishOpening(QSize(320, 180));
    waiting->finishOpening(QSize(320, 180));
    QVERIFY(first->wantPlay());
    QVERIFY(!second->wantPlay());
    QVERIFY(playing->playCalls() > 0);
    QCOMPARE(waiting->playCalls(), 0);

    // Poster first: nothing over the cell until the player has played past 0.
    QVERIFY(!first->shown());
    QCOMPARE(list->grab().toImage().copy(box), poster.copy(box));

    playing->advanceTo(40, Qt::green);
    QVERIFY(first->shown());
    const QImage shown = list->grab().toImage();
    // Covering the square cell: a 16:9 video reaches its top and bottom edges too.
    for (const QPoint &at : {box.center(), QPoint(box.center().x(), box.top() + 2), QPoint(box.center().x(), box.bottom() - 2)})
        QCOMPARE(shown.pixelColor(at), QColor(Qt::green));
    // The cell's duration (6 from the top left) stays over the video.
    QVERIFY(shown.pixelColor(box.topLeft() + QPoint(14, 14)) != QColor(Qt::green));
    // The other cell still shows its picture.
    QCOMPARE(shown.pixelColor(second->geometry().center()), poster.pixelColor(second->geometry().center()));
}

void TestInlineVideo::layerFollowsItsPictureWhenTheRowIsBuiltAgain_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("messages picked: the pick marks push the bubble aside") << "pick";
    QTest::newRow("the album's items in another order") << "order";
}

// A row built again while nothing scrolls (the list keeps its height) may draw its video
// elsewhere: the playing video goes where the new picture is, instead of staying over
// what now stands at the old place.
void TestInlineVideo::layerFollowsItsPictureWhenTheRowIsBuiltAgain()
{
    QFETCH(QString, change);
    InlineVideos &shared = InlineVideos::instance();
    shared.setPlayerFactory([](const VideoSource &source) { return VideoPlayerPtr(new FakeVideoPlayer(source)); });
    const auto restore = qScopeGuard([&shared] { shared.setPlayerFactory({}); });

    DownloadCenter downloads;
    MessageListState state;
    auto *list = new MvMessageList(&state);
    uitest::Stage stage{QSize(600, 420), list};
    const QString sender = change == QLatin1String("pick") ? QStringLiteral("me") : QStringLiteral("peer");
    // Item n at the album index (and in the list at that place).
    auto item = [&sender](int n, int albumIndex, bool video) {
        TextMessage::Extra x;
        x.mediaAlbumID = QStringLiteral("al");
        x.mediaAlbumIndex = albumIndex;
        x.mediaAlbumCount = 3;
        x.mediaKind = video ? QStringLiteral("video") : QStringLiteral("image");
        x.mediaURL = QStringLiteral("https://storage.example/v/a%1.%2").arg(n).arg(video ? "mp4" : "jpg");
        x.mediaWidth = 320;
        x.mediaHeight = 180;
        return chattest::msg(QStringLiteral("a%1").arg(n), sender, QString(), albumIndex + 1, 0, x);
    };
    // The video stands in the second cell.
    MessageListInputs in = chattest::inputs({item(1, 0, false), item(2, 1, true), item(3, 2, false)});
    in.downloads = &downloads;
    list->setInputs(in);
    list->list()->ensureLayout();
    auto *sheet = list->findChild<InlineVideoOverlay *>();
    QVERIFY(sheet);
    sheet->refresh();
    InlineVideoLayer *layer = sheet->layerOf(QStringLiteral("a2"));
    QVERIFY(layer);
    const QRect before = layer->geometry();
    m_clock->advance(0);
    FakeVideoPlayer *player = lastPlayer();
    QVERIFY(player && player->opening());
    player->finishOpening(QSize(320, 180));
    player->advanceTo(40, Qt::green);
    QVERIFY(layer->shown());

    if (change == QLatin1String("pick")) {
        in.selection = {QStringLiteral("a1")};
        in.onToggleSelect = [](const TextMessage &) {};
    } else {
        // The video's cell is now the first, the wide one.
        in.messages = {item(2, 0, true), item(1, 1, false), item(3, 2, false)};
    }
    const double extent = list->list()->maxOffset();
    list->setInputs(in);
    list->list()->ensureLayout();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(list->list()->maxOffset(), extent);
    const QList<AlbumMosaic *> albums = list->findChildren<AlbumMosaic *>();
    QCOMPARE(albums.size(), 1);
    MediaThumb *cell = nullptr;
    for (MediaThumb *c : albums.first()->cells())
        if (c->message().clientMsgID() == QLatin1String("a2"))
            cell = c;
    QVERIFY(cell);
    const QRect now(cell->mapTo(list, QPoint(0, 0)), cell->size());
    QVERIFY(now != before);

    // The next frame is drawn where the video's cell now stands.
    player->advanceTo(80, Qt::green);
    QTRY_COMPARE(sheet->layerOf(QStringLiteral("a2"))->geometry(), now);
    const QImage shown = list->grab().toImage();
    QCOMPARE(shown.pixelColor(now.center()), QColor(Qt::green));
}

ZINDLE_TEST(TestInlineVideo)
#include "tst_inline_video.moc"
