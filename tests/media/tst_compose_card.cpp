// The media review card: its title, the automatic lighter quality, the size texts, what
// a send re-encodes and what it hands on (a failed re-encode sends nothing and keeps
// the clips made before it; an error of the callback leaves everything as it was), an
// edited picture standing for itself, and the caption's keys with QTest events.

#include "run_task.h"
#include "test_main.h"
#include "media/shot_looks.h"

#include "core/appearance.h"
#include "core/lang.h"
#include "bridge/fake_video_player.h"
#include "media/media_composer.h"
#include "media/viewer_geometry.h"
#include "media/visual_media.h"
#include "bridge/video_estimates.h"
#include "test_pictures.h"
#include "ui/kit/jb_menu.h"
#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/ui_env.h"
#include "ui/ui_fixture.h"

#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTest>

using namespace mv;

namespace {

PickedFile fileOf(const QString &name, const QString &type, int64_t size = 0, const QString &path = {},
                  int64_t seconds = 0)
{
    PickedFile f;
    f.name = name;
    f.type = type;
    f.size = size;
    f.path = path;
    f.seconds = seconds;
    if (size == 0 && path.isEmpty())
        f.bytes = QByteArray(100, 'x');
    return f;
}

PickedFile videoOf(const QString &path, int64_t size, int64_t seconds)
{
    return fileOf(QStringLiteral("v.mp4"), QStringLiteral("video/mp4"), size, path, seconds);
}

struct Call {
    QString path;
    int64_t start;
    int64_t end;
    QString quality;
    bool mute;
};

// A re-encoder that records its calls and fails for the paths it is told.
struct FakeTrim {
    QList<Call> calls;
    QStringList failing;
    MediaComposerState::ClipMaker maker()
    {
        return [this](QString path, int64_t start, int64_t end, QString quality,
                      bool mute) -> QCoro::Task<std::optional<TrimmedClip>> {
            calls << Call{path, start, end, quality, mute};
            if (failing.contains(path))
                co_return std::nullopt;
            TrimmedClip clip;
            clip.bytes = QByteArray(700, 'c');
            clip.path = path + QStringLiteral(".out.mp4");
            clip.seconds = 9;
            co_return clip;
        };
    }
};

// Players for the card that the test opens itself.
VideoPlayerPtr fakePlayer(QString path) { return VideoPlayerPtr(new FakeVideoPlayer(VideoSource::file(path))); }

// The scripted players alive for these files (other tests may leave their own).
QList<FakeVideoPlayer *> playersOf(const QStringList &paths)
{
    QList<FakeVideoPlayer *> out;
    for (FakeVideoPlayer *p : FakeVideoPlayer::alive()) {
        if (paths.contains(p->source().path))
            out << p;
    }
    return out;
}

} // namespace

class TestComposeCard : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { mvApplyLang(MvLang::zh); }

    void title_data()
    {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("values");
        QTest::addRow("one picture") << QStringList{"image/png"} << "1 张图片" << QStringList{};
        QTest::addRow("picture and pdf") << QStringList{"image/png", "application/pdf"} << "%s 张图片"
                                         << QStringList{"2"};
        QTest::addRow("one video") << QStringList{"video/mp4"} << "1 个视频" << QStringList{};
        QTest::addRow("two videos") << QStringList{"video/mp4", "video/mp4"} << "%s 个视频" << QStringList{"2"};
        QTest::addRow("mixed") << QStringList{"image/png", "video/mp4", "image/jpeg"} << "%s 张图片 · %s 个视频"
                               << QStringList{"2", "1"};
        QStringList twelve;
        for (int i = 0; i < 12; ++i)
            twelve << QStringLiteral("image/png");
        QTest::addRow("twelve count as nine") << twelve << "%s 张图片" << QStringList{"9"};
    }
    void title()
    {
        QFETCH(QStringList, types);
        QFETCH(QString, title);
        QFETCH(QStringList, values);
        for (const MvLang lang : {MvLang::zh, MvLang::en}) {
            mvApplyLang(lang);
            QList<PickedFile> files;
            for (const QString &t : types)
                files << fileOf(QStringLiteral("f"), t);
            MediaComposerState state(files, {});
            QCOMPARE(state.items().size(), std::min<qsizetype>(types.size(), 9));
            QCOMPARE(state.title(), fillL(L(title), values));
        }
    }

    void lightens_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("picked");
        QTest::addColumn<QString>("quality");
        QTest::addRow("6.7 Mbit/s goes high") << qint64(50000000) << qint64(60) << "/v" << false << "high";
        QTest::addRow("4 Mbit/s stays") << qint64(30000000) << qint64(60) << "/v" << false << "original";
        QTest::addRow("the user chose") << qint64(50000000) << qint64(60) << "/v" << true << "original";
        QTest::addRow("no path") << qint64(50000000) << qint64(60) << "" << false << "original";
        QTest::addRow("no length") << qint64(50000000) << qint64(0) << "/v" << false << "original";
    }
    void lightens()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, seconds);
        QFETCH(QString, path);
        QFETCH(bool, picked);
        QFETCH(QString, quality);
        ComposerDraft d;
        d.kind = QStringLiteral("video");
        d.size = size;
        d.seconds = seconds;
        d.path = path;
        d.qualityPicked = picked;
        d.ready = true;
        const bool changed = lighten(d);
        QCOMPARE(d.quality, quality);
        QCOMPARE(changed, quality == QLatin1String("high"));
        QCOMPARE(d.ready, !changed);
    }

    void fileSizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addRow("bytes") << qint64(500) << "500 B";
        QTest::addRow("no decimals in KB") << qint64(1048575) << "1024 KB";
        QTest::addRow("one decimal in MB") << qint64(1572864) << "1.5 MB";
    }
    void fileSizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(composerFileSize(bytes), text);
    }

    void qualityEstimateFallsBackToOneSecond()
    {
        ComposerDraft d;
        d.kind = QStringLiteral("video");
        d.size = 0;
        QCOMPARE(qualitySize(d, QStringLiteral("high")), L("约 %s", formatMediaSize(estimateVideoBytes(0, "high", 1))));
        QCOMPARE(qualitySize(d, QStringLiteral("high"), 4000),
                 L("约 %s", formatMediaSize(estimateVideoBytes(0, "high", 4))));
        d.seconds = 10;
        QCOMPARE(qualitySize(d, QStringLiteral("high"), 4000),
                 L("约 %s", formatMediaSize(estimateVideoBytes(0, "high", 10))));
    }

    void sendReencodesOnlyWhatNeedsIt()
    {
        FakeTrim trim;
        QList<std::pair<QString, QList<PickedFile>>> handed;
        MediaComposerState state(
            {videoOf("/plain", 30000000, 60), videoOf("/muted", 3000, 10), videoOf("/heavy", 50000000, 60),
             fileOf("a.png", "image/png")},
            [&](QString caption, QList<PickedFile> files) -> QCoro::Task<std::optional<QString>> {
                handed << std::make_pair(caption, files);
                co_return std::nullopt;
            });
        state.setClipMaker(trim.maker());
        state.setIndex(1);
        state.toggleMute();
        state.setCaption(QStringLiteral("  look \n"));
        int closed = 0;
        connect(&state, &MediaComposerState::sent, this, [&] { ++closed; });
        zt::runToEnd(state.send());
        QCOMPARE(closed, 1);
        // The plain one goes unchanged; the muted one keeps "original" with its sound
        // dropped; the heavy one was lightened. Every re-encode runs to the clip's end.
        QCOMPARE(trim.calls.size(), 2);
        QCOMPARE(trim.calls[0].path, QStringLiteral("/muted"));
        QCOMPARE(trim.calls[0].quality, QStringLiteral("original"));
        QVERIFY(trim.calls[0].mute);
        QCOMPARE(trim.calls[1].path, QStringLiteral("/heavy"));
        QCOMPARE(trim.calls[1].quality, QStringLiteral("high"));
        for (const Call &c : trim.calls) {
            QCOMPARE(c.start, 0);
            QCOMPARE(c.end, 0);
        }
        QCOMPARE(handed.size(), 1);
        QCOMPARE(handed[0].first, QStringLiteral("look"));
        const QList<PickedFile> files = handed[0].second;
        QCOMPARE(files.size(), 4);
        QCOMPARE(files[0].path, QStringLiteral("/plain"));
        QCOMPARE(files[0].size, 30000000);
        QCOMPARE(files[1].name, QStringLiteral("clip.mp4"));
        QCOMPARE(files[1].type, QStringLiteral("video/mp4"));
        QCOMPARE(files[1].path, QStringLiteral("/muted.out.mp4"));
        QCOMPARE(files[1].size, 700);
        QCOMPARE(files[1].seconds, 9);
        QCOMPARE(files[3].bytes.size(), 100);
    }

    void failedReencodeSendsNothingAndKeepsEarlierClips()
    {
        FakeTrim trim;
        trim.failing << QStringLiteral("/b");
        int calls = 0;
        MediaComposerState state({videoOf("/a", 3000, 10), videoOf("/b", 3000, 10), videoOf("/c", 3000, 10)},
                                 [&](QString, QList<PickedFile>) -> QCoro::Task<std::optional<QString>> {
                                     ++calls;
                                     co_return std::nullopt;
                                 });
        state.setClipMaker(trim.maker());
        for (int i = 0; i < 3; ++i) {
            state.setIndex(i);
            state.pickQuality(QStringLiteral("low"));
        }
        QStringList toasts;
        connect(&state, &MediaComposerState::toast, this, [&](const QString &t) { toasts << t; });
        zt::runToEnd(state.send());
        QCOMPARE(calls, 0);
        QVERIFY(!state.sending());
        QCOMPARE(toasts, QStringList{L("视频处理失败，换一段再发")});
        QVERIFY(state.items()[0].ready);
        QCOMPARE(state.items()[0].path, QStringLiteral("/a.out.mp4"));
        // The second press does not re-encode the first one again.
        trim.failing.clear();
        trim.calls.clear();
        zt::runToEnd(state.send());
        QCOMPARE(calls, 1);
        QCOMPARE(trim.calls.size(), 2);
        QCOMPARE(trim.calls[0].path, QStringLiteral("/b"));
    }

    void callbackErrorLeavesTheCard()
    {
        MediaComposerState state({fileOf("a.png", "image/png")},
                                 [](QString, QList<PickedFile>) -> QCoro::Task<std::optional<QString>> {
                                     co_return L("正在发送别的内容");
                                 });
        state.setCaption(QStringLiteral("hi"));
        QStringList toasts;
        int closed = 0;
        connect(&state, &MediaComposerState::toast, this, [&](const QString &t) { toasts << t; });
        connect(&state, &MediaComposerState::sent, this, [&] { ++closed; });
        zt::runToEnd(state.send());
        QCOMPARE(closed, 0);
        QVERIFY(!state.sending());
        QCOMPARE(toasts, QStringList{L("正在发送别的内容")});
        QCOMPARE(state.caption(), QStringLiteral("hi"));
        QCOMPARE(state.items().size(), 1);
    }

    void editedPictureStandsForItself()
    {
        PickedFile picked = fileOf(QStringLiteral("big.jpg"), QStringLiteral("image/jpeg"));
        picked.path = QStringLiteral("/pictures/big.jpg");
        picked.size = 5000000;
        MediaComposerState state({picked}, {});
        const QByteArray png = zt::pngBytes(QSize(10, 10), Qt::red);
        state.applyPicture(png);
        const ComposerDraft &d = state.current();
        QCOMPARE(d.bytes, png);
        QCOMPARE(d.name, QStringLiteral("photo.png"));
        QCOMPARE(d.type, QStringLiteral("image/png"));
        QVERIFY(d.path.isEmpty());
        QCOMPARE(d.size, png.size());
        QCOMPARE(state.outgoing().first().size, png.size());
        QVERIFY(state.outgoing().first().path.isEmpty());
    }

    void captionKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("composing");
        QTest::addColumn<bool>("sends");
        QTest::addRow("enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << true;
        QTest::addRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << true;
        QTest::addRow("shift enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false << false;
        QTest::addRow("enter while composing") << int(Qt::Key_Return) << int(Qt::NoModifier) << true << false;
        QTest::addRow("a letter") << int(Qt::Key_A) << int(Qt::NoModifier) << false << false;
    }
    void captionKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, composing);
        QFETCH(bool, sends);
        int calls = 0;
        MediaComposer card({fileOf("a.png", "image/png")},
                           [&](QString, QList<PickedFile>) -> QCoro::Task<std::optional<QString>> {
                               ++calls;
                               co_return QStringLiteral("kept open");
                           });
        card.resize(480, 640);
        card.show();
        QPlainTextEdit *field = card.captionField();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("hi"));
        if (composing) {
            QInputMethodEvent preedit(QStringLiteral("ni"), {});
            QCoreApplication::sendEvent(field, &preedit);
        }
        QTest::keyClick(field, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE_WITH_TIMEOUT(calls, sends ? 1 : 0, 0);
        QCoreApplication::processEvents();
        QCOMPARE(calls, sends ? 1 : 0);
        if (key == Qt::Key_Return && (modifiers & Qt::ShiftModifier))
            QCOMPARE(field->toPlainText(), QStringLiteral("hi\n"));
        if (composing) {
            // The composition ends; now Enter sends.
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral("你"));
            QCoreApplication::sendEvent(field, &commit);
            QTest::keyClick(field, Qt::Key_Return);
            QCoreApplication::processEvents();
            QCOMPARE(calls, 1);
        }
    }

    void everyControlIsNamedAndReachable()
    {
        MediaComposer card({videoOf("/v", 3000, 10), fileOf("a.png", "image/png")}, {});
        card.setPlayerMaker(fakePlayer);
        card.resize(480, 700);
        card.show();
        for (QWidget *w : card.controls()) {
            QVERIFY2(!w->accessibleName().isEmpty(), w->metaObject()->className());
            QVERIFY(w->focusPolicy() & Qt::TabFocus);
        }
        // Escape leaves without sending.
        QTest::keyClick(&card, Qt::Key_Escape);
        QVERIFY(!card.isVisible());
    }

    // The card's menu opens right under its "more" button at every UI scale.
    void menuOpensUnderItsButton_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("100%") << 1.0;
        QTest::newRow("105% (default)") << 1.05;
        QTest::newRow("150%") << 1.5;
    }
    void menuOpensUnderItsButton()
    {
        QFETCH(double, scale);
        const double before = appDeskScale().value();
        const auto restore = qScopeGuard([&] { appDeskScale().set(before); });
        appDeskScale().set(scale);
        auto *card = new MediaComposer({fileOf("a.png", "image/png")}, {});
        uitest::Stage stage(QSize(900, 700), card);
        MvPressable *more = nullptr;
        for (QWidget *w : card->controls())
            if (w->accessibleName() == L("更多"))
                more = qobject_cast<MvPressable *>(w);
        QVERIFY(more && more->isVisible());
        more->tap();
        AnchoredMenuLayer *layer = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            layer = qobject_cast<AnchoredMenuLayer *>(stage.nav->current()->page());
            return layer != nullptr;
        }, 3000));
        settleFrames();
        const QRect button(layer->mapFrom(layer->window(), more->mapTo(more->window(), QPoint(0, 0))), more->size());
        const QRect menu = layer->cardRect();
        // Below the button (6 logical px) or above it, and meeting one of its side edges.
        const bool below = qAbs(menu.top() - (button.top() + button.height() + 6 * scale)) <= 1.5;
        const bool above = qAbs(menu.top() + menu.height() + 6 * scale - button.top()) <= 1.5;
        QVERIFY2(below || above, qPrintable(QStringLiteral("menu top %1, button %2..%3")
                                                .arg(menu.top())
                                                .arg(button.top())
                                                .arg(button.bottom())));
        const bool leftEdges = qAbs(menu.left() - button.left()) <= 1;
        const bool rightEdges = qAbs(menu.left() + menu.width() - (button.left() + button.width())) <= 1;
        QVERIFY2(leftEdges || rightEdges, qPrintable(QStringLiteral("menu %1..%2, button %3..%4")
                                                         .arg(menu.left())
                                                         .arg(menu.left() + menu.width())
                                                         .arg(button.left())
                                                         .arg(button.left() + button.width())));
    }

    void onlyTheCurrentVideoPlays()
    {
        MediaComposer card({videoOf("/a", 50000000, 0), fileOf("p.png", "image/png"), videoOf("/b", 3000, 10)}, {});
        card.setPlayerMaker(fakePlayer);
        card.resize(480, 700);
        card.show();
        const QStringList mine{QStringLiteral("/a"), QStringLiteral("/b")};
        QTRY_COMPARE(playersOf(mine).size(), 1);
        // Opened: its length is learnt, and 50 MB over 60 s is lightened to "high".
        playersOf(mine).first()->finishOpening(QSize(320, 180), 60500);
        QTRY_VERIFY(card.player());
        QCOMPARE(card.state().current().seconds, 61);
        QCOMPARE(card.state().current().quality, QStringLiteral("high"));
        // Another page: the player goes.
        card.state().setIndex(1);
        QVERIFY(!card.player());
        QTRY_COMPARE(playersOf(mine).size(), 0);
        // The third page's player opens after the user already moved on: not kept.
        card.state().setIndex(2);
        QTRY_COMPARE(playersOf(mine).size(), 1);
        FakeVideoPlayer *late = playersOf(mine).first();
        card.state().setIndex(1);
        late->finishOpening();
        QTRY_COMPARE(playersOf(mine).size(), 0);
        QVERIFY(!card.player());
        QCOMPARE(card.state().items()[2].quality, QStringLiteral("original"));
    }

    // A video sent through the card carries the length its player reads, in whole
    // seconds as every other path takes them (half a second and more goes up), so its
    // bubble reads what the viewer's clock reads. The picker's own whole seconds stand
    // when the player knows no length.
    void sentVideoKeepsItsLength_data()
    {
        QTest::addColumn<qint64>("playerMs");
        QTest::addColumn<qint64>("picked");
        QTest::addColumn<qint64>("sent");
        QTest::newRow("0.4 s") << qint64(400) << qint64(0) << qint64(0);
        QTest::newRow("2.4 s") << qint64(2400) << qint64(2) << qint64(2);
        QTest::newRow("2.5 s") << qint64(2500) << qint64(3) << qint64(3);
        QTest::newRow("45 frames at 15 a second") << qint64(2934) << qint64(3) << qint64(3);
        QTest::newRow("2.5 s, picker knew nothing") << qint64(2500) << qint64(0) << qint64(3);
        QTest::newRow("59.5 s") << qint64(59'500) << qint64(60) << qint64(60);
        QTest::newRow("3599.5 s") << qint64(3'599'500) << qint64(3600) << qint64(3600);
        QTest::newRow("player knows no length") << qint64(0) << qint64(7) << qint64(7);
    }

    void sentVideoKeepsItsLength()
    {
        QFETCH(qint64, playerMs);
        QFETCH(qint64, picked);
        QFETCH(qint64, sent);
        QList<PickedFile> handed;
        MediaComposer card({videoOf("/length", 3000, picked)},
                           [&](QString, QList<PickedFile> files) -> QCoro::Task<std::optional<QString>> {
                               handed = files;
                               co_return std::nullopt;
                           });
        card.setPlayerMaker(fakePlayer);
        card.resize(480, 700);
        card.show();
        const QStringList mine{QStringLiteral("/length")};
        QTRY_COMPARE(playersOf(mine).size(), 1);
        playersOf(mine).first()->finishOpening(QSize(320, 180), playerMs);
        QTRY_VERIFY(card.player());
        zt::runToEnd(card.state().send());
        QCOMPARE(handed.size(), 1);
        QCOMPARE(handed.first().seconds, sent);
        // The bubble's duration reads as the viewer's clock of the same video.
        if (playerMs > 0)
            QCOMPARE(clock(handed.first().seconds), viewerClock(playerMs));
    }

    void pagerKeys()
    {
        MediaComposer card({fileOf("a.png", "image/png"), fileOf("b.png", "image/png"), fileOf("c.pdf", "application/pdf")},
                           {});
        card.resize(480, 640);
        card.show();
        QWidget *pager = card.controls().at(2);
        pager->setFocus();
        QTest::keyClick(pager, Qt::Key_Right);
        QTest::keyClick(pager, Qt::Key_Right);
        QTest::keyClick(pager, Qt::Key_Right);
        QCOMPARE(card.state().index(), 2);
        QTest::keyClick(pager, Qt::Key_Left);
        QCOMPARE(card.state().index(), 1);
    }

    // Renders the card for a look (ZINDLE_SHOTS=folder), light and dark, both languages.
    void shots()
    {
        const QString folder = qEnvironmentVariable("ZINDLE_SHOTS");
        if (folder.isEmpty())
            QSKIP("set ZINDLE_SHOTS to a folder to render the card");
        const ThemeMode theme = appThemeMode().value();
        const auto restore = qScopeGuard([theme] { appThemeMode().set(theme); });
        for (const auto &[lang, dark] : mediatest::shotLooks()) {
            mvApplyLang(lang);
            appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
            PickedFile pic = fileOf("a.png", "image/png");
            pic.bytes = zt::pngBytes(QSize(400, 300), QColor(0x3a, 0x7b, 0xd5));
            MediaComposer card({videoOf("/v", 50000000, 60), pic}, {});
            card.setPlayerMaker(fakePlayer);
            card.resize(480, 720);
            card.show();
            card.state().setEmojiOpen(true);
            card.grab().save(folder + QStringLiteral("/composer-%1.png").arg(mediatest::shotTag(lang, dark)));
            card.state().setIndex(1);
            card.grab().save(folder + QStringLiteral("/composer-pic-%1.png").arg(mediatest::shotTag(lang, dark)));
        }
    }
};

ZINDLE_TEST(TestComposeCard)
#include "tst_compose_card.moc"
