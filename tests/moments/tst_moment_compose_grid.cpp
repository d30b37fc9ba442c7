// The compose page's picture grid and its helpers as a person meets them: large photos
// shown in cells decoded small, pictures dragged to another place with the mouse, the
// remind row's avatars and the emoji panel.

#include "test_main.h"

#include "moment_page_host.h"
#include "social_fixture.h"

#include "core/clock.h"
#include "core/detached.h"
#include "core/lang.h"
#include "bridge/trimmed_clip.h"
#include "media/video_trim_page.h"
#include "moments/moments_hub.h"
#include "moments/pages/moment_audience_page.h"
#include "moments/pages/moment_compose_page.h"
#include "moments/pages/moment_friend_picker.h"
#include "moments/pages/moment_views.h"
#include "services/social_api.h"
#include "ui/kit/emoji_panel.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_menu.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/overlay_host.h"
#include "ui/toolkit/ui_env.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

using namespace mv;
using namespace st;

namespace {

PickedFile picture(const QString &name, QSize size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    PickedFile f;
    f.name = name;
    f.type = QStringLiteral("image/") + QString::fromLatin1(format).toLower();
    f.bytes = bytes;
    return f;
}

// n small pictures named p0, p1, …
QList<PickedFile> pictures(int n)
{
    QList<PickedFile> out;
    for (int i = 0; i < n; ++i)
        out.append(picture(QStringLiteral("p%1").arg(i), QSize(300, 200), "JPEG"));
    return out;
}

// A colour drawn with its alpha over a ground, as the page shows it.
QColor drawnOver(QColor c, QColor ground)
{
    const double a = c.alphaF();
    return QColor::fromRgbF(float(c.redF() * a + ground.redF() * (1 - a)), float(c.greenF() * a + ground.greenF() * (1 - a)),
                            float(c.blueF() * a + ground.blueF() * (1 - a)));
}

bool closeTo(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 10;
}

QWidget *named(QWidget *page, const QString &name)
{
    for (QWidget *w : page->findChildren<QWidget *>()) {
        if (w->isVisible() && w->accessibleName() == name)
            return w;
    }
    return nullptr;
}

QPoint centreOf(QWidget *w) { return w->mapToGlobal(w->rect().center()); }

// A mouse event as the window system delivers it to the pressed widget.
void mouse(QWidget *w, QEvent::Type type, QPoint global, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(w->mapFromGlobal(global)), QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Goes round the window's focus chain with Tab from `start` back to it: the names of the
// controls reached, and the classes of those reached without a name.
QStringList tabRound(QWidget *start, QStringList *unnamed)
{
    QStringList reached;
    start->setFocus();
    for (int i = 0; i < 60; ++i) {
        QWidget *focused = QApplication::focusWidget();
        if (!focused || (i > 0 && focused == start))
            break;
        if (focused->accessibleName().isEmpty())
            unnamed->append(QString::fromLatin1(focused->metaObject()->className()));
        else
            reached.append(focused->accessibleName());
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    return reached;
}

QStringList namesOf(const QList<PickedFile> &files)
{
    QStringList out;
    for (const PickedFile &f : files)
        out.append(f.name);
    return out;
}

} // namespace

class TestMomentComposeGrid : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        mvApplyLang(MvLang::zh);
        m_service = std::make_unique<Service>();
        m_ann = m_service->account(QStringLiteral("ann"));
        m_hub = std::make_unique<MomentsHub>(m_ann.session, std::make_shared<SocialApi>(m_ann.session));
        MomentsHub::Inputs in;
        in.friends = [] { return friendsOf({"Amy", "Bob", "Carl", "Dora", "Eve", "Fay", "Gus"}); };
        m_hub->setInputs(in);
    }
    void cleanup()
    {
        Clock::install(nullptr);
        m_clock.reset();
        mvApplyLang(MvLang::zh);
        m_hub.reset();
        m_service.reset();
    }

    // Cells hold the picture at twice their side (its shorter side that long), never at
    // its full size, whatever its shape or format; `shown` is for a decoded side of 240.
    void cellsDecodedSmall_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("landscape jpeg") << QSize(4000, 3000) << QByteArray("JPEG") << QSize(320, 240);
        QTest::newRow("portrait jpeg") << QSize(3000, 4000) << QByteArray("JPEG") << QSize(240, 320);
        QTest::newRow("odd jpeg") << QSize(4001, 1000) << QByteArray("JPEG") << QSize(960, 240);
        QTest::newRow("png") << QSize(2400, 1800) << QByteArray("PNG") << QSize(320, 240);
        QTest::newRow("small stays") << QSize(200, 100) << QByteArray("JPEG") << QSize(200, 100);
    }
    void cellsDecodedSmall()
    {
        QFETCH(QSize, size);
        QFETCH(QByteArray, format);
        QFETCH(QSize, shown);
        PageHost host;
        auto *page = new MomentComposePage(*m_hub, {picture(QStringLiteral("a"), size, format.constData())});
        host.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/compose")));
        QVERIFY(QTest::qWaitFor([&] { return page->state().pictures().size() == 1 && page->picturesDecoded(); }));
        const QImage image = page->cellPicture(0);
        const int side = page->decodedSide();
        QVERIFY(side >= 120 && side <= 300);
        const QSize expected = shown.width() == 200 ? shown : shown * (side / 240.0);
        QVERIFY2(qAbs(image.width() - expected.width()) <= 1 && qAbs(image.height() - expected.height()) <= 1,
                 qPrintable(QStringLiteral("%1x%2").arg(image.width()).arg(image.height())));
        QVERIFY(qAbs(image.pixelColor(image.width() / 2, image.height() / 2).blue() - 200) <= 6);
    }

    // The grid's cells are named for screen readers in the page's language.
    void cellNames_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("zh") << int(MvLang::zh) << QStringList{"图片 1", "图片 2", "添加图片或视频"};
        QTest::newRow("en") << int(MvLang::en) << QStringList{"Photo 1", "Photo 2", "Add photos or a video"};
    }
    void cellNames()
    {
        QFETCH(int, lang);
        QFETCH(QStringList, names);
        mvApplyLang(MvLang(lang));
        PageHost host;
        auto *page = new MomentComposePage(*m_hub, {picture(QStringLiteral("a"), QSize(300, 200), "JPEG"),
                                                    picture(QStringLiteral("b"), QSize(300, 200), "JPEG")});
        host.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/compose")));
        QVERIFY(QTest::qWaitFor([&] { return page->state().pictures().size() == 2 && !page->state().busy(); }));
        for (const QString &name : names)
            QVERIFY2(named(page, name), qPrintable(name));
    }

    // A reorder keeps the decoded pictures with their pictures; a picture that does not
    // decode stays a placeholder without holding up the others.
    void decodedFollowTheirPictures()
    {
        PageHost host;
        PickedFile broken;
        broken.name = QStringLiteral("broken.jpg");
        broken.bytes = QByteArray("not a picture");
        auto *page = new MomentComposePage(*m_hub, {picture(QStringLiteral("wide"), QSize(800, 400), "JPEG"),
                                                    picture(QStringLiteral("tall"), QSize(400, 800), "JPEG"), broken});
        host.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/compose")));
        QVERIFY(QTest::qWaitFor([&] { return page->state().pictures().size() == 3 && page->picturesDecoded(); }));
        QVERIFY(page->cellPicture(2).isNull());
        page->state().movePicture(0, 1);
        QVERIFY(page->picturesDecoded());
        const int side = page->decodedSide();
        QCOMPARE(page->cellPicture(0).size(), QSize(side, side * 2));
        QCOMPARE(page->cellPicture(1).size(), QSize(side * 2, side));
    }

    // A picture dragged with the mouse lands where it is dropped; dropped on the add
    // cell or on its own place, nothing moves. Held for half a second, it is dragged
    // without moving first.
    void dragReorders_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("onto");
        QTest::addColumn<bool>("held");
        QTest::addColumn<QStringList>("order");
        const QString add = QStringLiteral("添加图片或视频");
        QTest::newRow("forward") << "图片 1" << "图片 3" << false << QStringList{"p1", "p2", "p0", "p3"};
        QTest::newRow("backward") << "图片 4" << "图片 2" << false << QStringList{"p0", "p3", "p1", "p2"};
        QTest::newRow("onto the add cell") << "图片 1" << add << false << QStringList{"p0", "p1", "p2", "p3"};
        QTest::newRow("back to its place") << "图片 2" << "图片 2" << false << QStringList{"p0", "p1", "p2", "p3"};
        QTest::newRow("held, then next") << "图片 1" << "图片 2" << true << QStringList{"p1", "p0", "p2", "p3"};
    }
    void dragReorders()
    {
        QFETCH(QString, from);
        QFETCH(QString, onto);
        QFETCH(bool, held);
        QFETCH(QStringList, order);
        m_clock = std::make_unique<VirtualClock>();
        Clock::install(m_clock.get());
        PageHost host;
        QList<PickedFile> files;
        for (int i = 0; i < 4; ++i)
            files.append(picture(QStringLiteral("p%1").arg(i), QSize(300, 200), "JPEG"));
        auto *page = new MomentComposePage(*m_hub, files);
        int previews = 0;
        page->preview = [&previews](int) { ++previews; };
        host.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/compose")));
        QVERIFY(QTest::qWaitFor([&] { return page->state().pictures().size() == 4 && !page->state().busy(); }));
        QWidget *source = named(page, from);
        QWidget *target = named(page, onto);
        QVERIFY(source && target);
        const QPoint start = centreOf(source);
        mouse(source, QEvent::MouseButtonPress, start, Qt::LeftButton);
        if (held)
            m_clock->advance(500);
        // Out and over the target (a drag back to its place leaves the cell first).
        mouse(source, QEvent::MouseMove, start + QPoint(40, 40), Qt::LeftButton);
        mouse(source, QEvent::MouseMove, centreOf(target), Qt::LeftButton);
        mouse(source, QEvent::MouseButtonRelease, centreOf(target), Qt::NoButton);
        QCOMPARE(namesOf(page->state().pictures()), order);
        QCOMPARE(previews, 0); // the release that ends a drag opens nothing
    }

    // A click still opens the picture; a press held past half a second and let go in
    // place starts a drag instead and opens nothing.
    void clickAndHold()
    {
        m_clock = std::make_unique<VirtualClock>();
        Clock::install(m_clock.get());
        PageHost host;
        auto *page = new MomentComposePage(*m_hub, {picture(QStringLiteral("p0"), QSize(300, 200), "JPEG"),
                                                    picture(QStringLiteral("p1"), QSize(300, 200), "JPEG")});
        QList<int> opened;
        page->preview = [&opened](int i) { opened.append(i); };
        host.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/compose")));
        QVERIFY(QTest::qWaitFor([&] { return page->state().pictures().size() == 2 && !page->state().busy(); }));
        QWidget *second = named(page, QStringLiteral("图片 2"));
        QVERIFY(second);
        mouse(second, QEvent::MouseButtonPress, centreOf(second), Qt::LeftButton);
        m_clock->advance(200);
        mouse(second, QEvent::MouseButtonRelease, centreOf(second), Qt::NoButton);
        QCOMPARE(opened, QList<int>{1});
        second = named(page, QStringLiteral("图片 2"));
        mouse(second, QEvent::MouseButtonPress, centreOf(second), Qt::LeftButton);
        m_clock->advance(500);
        mouse(second, QEvent::MouseButtonRelease, centreOf(second), Qt::NoButton);
        QCOMPARE(opened, QList<int>{1});
        QCOMPARE(namesOf(page->state().pictures()), (QStringList{"p0", "p1"}));
    }

    // The remind row shows the faces of the first five reminded friends and "+n" for
    // the further ones; IDs that are no longer friends are skipped. On a private post
    // the row is drawn faint.
    void remindFaces_data()
    {
        QTest::addColumn<QStringList>("mentions");
        QTest::addColumn<QStringList>("faces");
        QTest::addColumn<QString>("more");
        QTest::newRow("none") << QStringList{} << QStringList{} << QString();
        QTest::newRow("three") << QStringList{"id-bob", "id-amy", "id-eve"} << QStringList{"Bob", "Amy", "Eve"}
                               << QString();
        QTest::newRow("five") << QStringList{"id-amy", "id-bob", "id-carl", "id-dora", "id-eve"}
                              << QStringList{"Amy", "Bob", "Carl", "Dora", "Eve"} << QString();
        QTest::newRow("seven, one gone")
            << QStringList{"id-amy", "id-gone", "id-bob", "id-carl", "id-dora", "id-eve", "id-fay", "id-gus"}
            << QStringList{"Amy", "Bob", "Carl", "Dora", "Eve"} << QStringLiteral("+2");
        QTest::newRow("only gone") << QStringList{"id-gone"} << QStringList{} << QString();
    }
    void remindFaces()
    {
        QFETCH(QStringList, mentions);
        QFETCH(QStringList, faces);
        QFETCH(QString, more);
        PageHost host;
        auto *page = new MomentComposePage(*m_hub, {});
        host.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/compose")));
        page->state().setMentions(mentions);
        QStringList shown;
        for (JbAvatar *a : page->remindRow()->findChildren<JbAvatar *>())
            shown.append(a->accessibleName());
        QCOMPARE(shown, faces);
        QString plus;
        for (QLabel *l : page->remindRow()->findChildren<QLabel *>())
            plus += l->text();
        QCOMPARE(plus, more);
        QVERIFY(!page->remindRow()->options().dim);
        page->state().setAudience(MomentAudience{QStringLiteral("private"), {}, {}, {}});
        QVERIFY(page->remindRow()->options().dim);
        QVERIFY(page->remindRow()->findChildren<JbAvatar *>().isEmpty());
    }

    // The emoji panel takes the keyboard's place and back; an emoji goes in at the
    // cursor unless the text would pass 2000 characters; a tap in the text field
    // puts the panel away.
    void emojiPanel()
    {
        PageHost host;
        auto *page = new MomentComposePage(*m_hub, {});
        host.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/compose")));
        QWidget *toggle = page->emojiSwitch();
        QCOMPARE(toggle->accessibleName(), QStringLiteral("表情"));
        page->editor()->setPlainText(QStringLiteral("ab"));
        QTextCursor at = page->editor()->textCursor();
        at.setPosition(1);
        page->editor()->setTextCursor(at);
        QTest::keyClick(toggle, Qt::Key_Space);
        QVERIFY(page->emojiShown());
        QCOMPARE(toggle->accessibleName(), QStringLiteral("键盘"));
        page->emojiPanel()->pick(QStringLiteral("😀"));
        QCOMPARE(page->state().text(), QStringLiteral("a😀b"));
        page->emojiPanel()->pick(QStringLiteral("👍🏽"));
        QCOMPARE(page->state().text(), QStringLiteral("a😀👍🏽b"));

        // 1999 characters and one emoji make 2000; a second one is not put in.
        page->editor()->setPlainText(QString(1999, QLatin1Char('x')));
        page->editor()->moveCursor(QTextCursor::End);
        page->emojiPanel()->pick(QStringLiteral("👍🏽"));
        page->emojiPanel()->pick(QStringLiteral("😀"));
        QCOMPARE(page->state().text(), QString(1999, QLatin1Char('x')) + QStringLiteral("👍🏽"));
        QCOMPARE(page->state().counter(), QStringLiteral("2000/2000"));

        QTest::keyClick(toggle, Qt::Key_Space);
        QVERIFY(!page->emojiShown());
        QCOMPARE(toggle->accessibleName(), QStringLiteral("表情"));
        mvApplyLang(MvLang::en);
        page->toggleEmoji();
        QCOMPARE(toggle->accessibleName(), QStringLiteral("Keyboard"));
        QVERIFY(page->emojiShown());
        QTest::mouseClick(page->editor()->viewport(), Qt::LeftButton);
        QVERIFY(!page->emojiShown());

        // A tap on the page's empty space puts the panel away and the focus too.
        page->toggleEmoji();
        QVERIFY(page->emojiShown());
        host.top.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host.top));
        page->editor()->setFocus();
        QVERIFY(page->editor()->hasFocus());
        // Beside the add cell, right of the grid, nothing is there.
        QWidget *add = named(page, L(QStringLiteral("添加图片或视频")));
        QVERIFY(add);
        const QPoint empty(page->width() - 40, add->mapTo(page, add->rect().center()).y());
        QWidget *under = page->childAt(empty);
        QVERIFY(under);
        QVERIFY(!under->inherits("mv::MvPressable") && !under->inherits("mv::JbRow"));
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(page, empty));
        QVERIFY(!page->emojiShown());
        QVERIFY(!page->editor()->hasFocus());
    }

    // A video over 30 seconds opens the trim page with a 30-second span; the clip it
    // gives back becomes the post's video when it is at most 30 seconds long.
    void longVideoTrimmed_data()
    {
        QTest::addColumn<int>("clipSeconds"); // -1: the user leaves the trim page
        QTest::addColumn<bool>("taken");
        // The video picked before the page opened (the camera button's menu) or added on it.
        QTest::addColumn<bool>("atOpening");
        QTest::newRow("30 s clip") << 30 << true << false;
        QTest::newRow("0 s clip counts as 1") << 0 << true << false;
        QTest::newRow("31 s clip") << 31 << false << false;
        QTest::newRow("left") << -1 << false << false;
        QTest::newRow("picked before opening, 30 s clip") << 30 << true << true;
    }
    void longVideoTrimmed()
    {
        QFETCH(int, clipSeconds);
        QFETCH(bool, taken);
        QFETCH(bool, atOpening);
        PageHost host;
        PickedFile video;
        video.name = QStringLiteral("long.mp4");
        video.type = QStringLiteral("video/mp4");
        video.path = QStringLiteral("/nonexistent/long.mp4");
        video.seconds = 45; // the picker tells a video's length
        video.size = 9'000'000;
        auto *page = new MomentComposePage(*m_hub, atOpening ? QList<PickedFile>{video} : QList<PickedFile>{});
        host.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/compose")));
        if (!atOpening)
            startDetached(page->state().add({video}));
        VideoTrimPage *trim = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            trim = qobject_cast<VideoTrimPage *>(host.nav->current()->page());
            return trim != nullptr;
        }));
        QCOMPARE(trim->range().maxSpanMs, int64_t(30'000));
        QVERIFY(page->state().busy());
        if (clipSeconds < 0) {
            trim->close();
        } else {
            TrimmedClip clip;
            clip.bytes = QByteArray(1000, 'v');
            clip.mime = QStringLiteral("video/mp4");
            clip.name = QStringLiteral("clip.mp4");
            clip.seconds = clipSeconds;
            clip.path = QStringLiteral("/nonexistent/clip.mp4");
            trim->close(clip);
        }
        QVERIFY(QTest::qWaitFor([&] { return !page->state().busy(); }));
        QCOMPARE(page->state().video().has_value(), taken);
        if (taken) {
            QCOMPARE(page->state().video()->name, QStringLiteral("clip.mp4"));
            QCOMPARE(page->state().video()->size, int64_t(1000));
            QCOMPARE(page->state().seconds(), int64_t(std::max(clipSeconds, 1)));
        }
    }

    // The media menu opens at the add cell wherever the cell is (beside it, below or,
    // near the window's foot, above), inside the window, wherever the window stands on
    // the screen.
    void menuAtTheAddCell_data()
    {
        QTest::addColumn<int>("pictures");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("above");
        QTest::newRow("first cell") << 0 << 760 << false;
        QTest::newRow("second row") << 4 << 760 << false;
        QTest::newRow("last cell, right side") << 8 << 760 << false;
        QTest::newRow("near the foot") << 8 << 640 << true;
    }
    void menuAtTheAddCell()
    {
        QFETCH(int, pictures);
        QFETCH(int, height);
        QFETCH(bool, above);
        PageHost host;
        host.top.resize(480, height);
        host.top.move(300, 120);
        auto *page = new MomentComposePage(*m_hub, ::pictures(pictures));
        host.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/compose")));
        QVERIFY(QTest::qWaitFor([&] { return page->state().pictures().size() == pictures && !page->state().busy(); }));
        QVERIFY(QTest::qWaitFor([&] { return page->mapTo(&host.top, QPoint()).x() == 0; }));
        QWidget *add = named(page, L(QStringLiteral("添加图片或视频")));
        QVERIFY(add);
        const QRect cell(add->mapTo(&host.top, QPoint(0, 0)), add->size());
        QVERIFY2(host.top.rect().contains(cell), qPrintable(QString::number(cell.bottom())));

        bool done = false;
        startDetached([](MomentComposePage *p, bool *finished) -> QCoro::Task<void> {
            co_await p->addMore();
            *finished = true;
        }(page, &done));
        AnchoredMenuLayer *layer = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            layer = host.top.findChild<AnchoredMenuLayer *>();
            return layer && layer->isVisible();
        }));
        const QRect card = layer->cardRect().translated(layer->mapTo(&host.top, QPoint(0, 0)));
        const QString where = QStringLiteral("cell %1,%2 %3x%4, menu %5,%6 %7x%8")
                                  .arg(cell.x()).arg(cell.y()).arg(cell.width()).arg(cell.height())
                                  .arg(card.x()).arg(card.y()).arg(card.width()).arg(card.height());
        // Inside the window, clear of its edges.
        QVERIFY2(host.top.rect().adjusted(7, 7, -7, -7).contains(card), qPrintable(where));
        // Lined up with the cell on one side, next to it above or below.
        QVERIFY2(qAbs(card.left() - cell.left()) <= 1 || qAbs(card.right() - cell.right()) <= 1, qPrintable(where));
        const int gap = above ? cell.top() - card.bottom() : card.top() - cell.bottom();
        QVERIFY2(gap > 0 && gap <= dp(6) + 2, qPrintable(where));
        layer->closeWith(std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return done; }));
        QCOMPARE(page->state().pictures().size(), pictures);
    }

    // Tab goes round every control of the compose page and of the pages it opens, each
    // named for screen readers: the bar's back and action, the text, the emoji switch,
    // every cell and the two rows; the audience's options and friend choice; the
    // picker's search and every friend. The scrolling column itself is no stop.
    void everyControlByKeyboard_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("lang");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("compose, zh") << "compose" << int(MvLang::zh)
                                     << QStringList{"返回", "发表", "这一刻的想法…", "表情", "图片 1", "图片 2",
                                                    "添加图片或视频", "提醒谁看", "谁可以看"};
        QTest::newRow("compose, en") << "compose" << int(MvLang::en)
                                     << QStringList{"Back", "Post", "What's on your mind…", "Emoji", "Photo 1",
                                                    "Photo 2", "Add photos or a video", "Mention", "Who can see"};
        QTest::newRow("audience") << "audience" << int(MvLang::zh)
                                  << QStringList{"返回", "完成", "公开", "私密", "部分可见", "不给谁看", "从好友里选择"};
        QTest::newRow("picker") << "picker" << int(MvLang::zh)
                                << QStringList{"返回", "完成", "搜索", "Amy", "Bob", "Gus"};
    }
    void everyControlByKeyboard()
    {
        QFETCH(QString, page);
        QFETCH(int, lang);
        QFETCH(QStringList, expected);
        mvApplyLang(MvLang(lang));
        PageHost host;
        MvPage *shown = nullptr;
        if (page == QLatin1String("compose")) {
            auto *compose = new MomentComposePage(*m_hub, {picture(QStringLiteral("p0"), QSize(300, 200), "JPEG"),
                                                           picture(QStringLiteral("p1"), QSize(300, 200), "JPEG")});
            host.nav->pushRoute(compose, RouteOptions::page(QStringLiteral("/compose")));
            QVERIFY(QTest::qWaitFor([&] { return compose->state().pictures().size() == 2 && !compose->state().busy(); }));
            shown = compose;
        } else {
            if (page == QLatin1String("picker"))
                shown = new MomentFriendPicker(*m_hub, L(QStringLiteral("提醒谁看")), {}, 10);
            else
                shown = new MomentAudiencePage(*m_hub, MomentAudience{QStringLiteral("include"), {}, {}, {}});
            host.nav->pushRoute(shown, RouteOptions::page(QStringLiteral("/pick")));
        }
        host.top.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host.top));
        QVERIFY(QTest::qWaitFor([&] { return shown->mapTo(&host.top, QPoint()).x() == 0; }));
        // From the bar's action round to it again.
        QWidget *start = nullptr;
        for (QWidget *w : shown->findChildren<QWidget *>()) {
            if (!start && w->isVisible() && (w->focusPolicy() & Qt::TabFocus) && w->accessibleName() == expected[1])
                start = w;
        }
        QVERIFY(start);
        QStringList unnamed;
        const QStringList reached = tabRound(start, &unnamed);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        for (const QString &name : expected)
            QVERIFY2(reached.contains(name), qPrintable(name + QStringLiteral(" not in ") + reached.join(QStringLiteral(", "))));
    }

    // Tab follows the page as drawn, from the text down to the audience row, also when a
    // link's preview comes after the rows were built (controls made later join the
    // window's chain at its end).
    void tabFollowsDrawnOrder_data()
    {
        QTest::addColumn<int>("pictures");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two pictures") << 2 << QString()
                                      << QStringList{"这一刻的想法…", "表情", "图片 1", "图片 2", "添加图片或视频",
                                                     "提醒谁看", "谁可以看"};
        QTest::newRow("a link, its preview") << 0 << QStringLiteral("看看 https://www.example.com/ ")
                                             << QStringList{"这一刻的想法…", "表情", "添加图片或视频", "Example Domain",
                                                            "移除链接预览", "提醒谁看", "谁可以看"};
    }
    void tabFollowsDrawnOrder()
    {
        QFETCH(int, pictures);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        PageHost host;
        QList<PickedFile> files;
        for (int i = 0; i < pictures; ++i)
            files.append(picture(QStringLiteral("p%1").arg(i), QSize(300, 200), "JPEG"));
        auto *compose = new MomentComposePage(*m_hub, files);
        host.nav->pushRoute(compose, RouteOptions::page(QStringLiteral("/compose")));
        QVERIFY(QTest::qWaitFor([&] { return compose->state().pictures().size() == pictures && !compose->state().busy(); }));
        host.top.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host.top));
        QVERIFY(QTest::qWaitFor([&] { return compose->mapTo(&host.top, QPoint()).x() == 0; }));
        auto *editor = compose->findChild<QPlainTextEdit *>();
        QVERIFY(editor);
        if (!text.isEmpty()) {
            editor->setPlainText(text);
            QVERIFY(QTest::qWaitFor([&] {
                const MomentLinkCard *card = compose->findChild<MomentLinkCard *>();
                return card && card->isVisible();
            }));
        }
        QStringList unnamed;
        const QStringList reached = tabRound(editor, &unnamed);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        QCOMPARE(reached.mid(0, expected.size()), expected);
    }

    // The page scrolls only when its content is taller than the room it has: with the
    // emoji panel under a full grid it does; once the panel is put away, or with little
    // content, no scroll bar shows.
    void scrollsOnlyWhenTooTall_data()
    {
        QTest::addColumn<int>("pictures");
        QTest::addColumn<bool>("emoji");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("text only") << 0 << false << 760 << false;
        QTest::newRow("nine pictures") << 9 << false << 760 << false;
        QTest::newRow("text only, emoji, tall window") << 0 << true << 900 << false;
        QTest::newRow("text only, emoji") << 0 << true << 760 << true;
        QTest::newRow("nine pictures, emoji") << 9 << true << 760 << true;
    }
    void scrollsOnlyWhenTooTall()
    {
        QFETCH(int, pictures);
        QFETCH(bool, emoji);
        QFETCH(int, height);
        QFETCH(bool, scrolls);
        PageHost host;
        host.top.resize(480, height);
        auto *page = new MomentComposePage(*m_hub, ::pictures(pictures));
        host.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/compose")));
        QVERIFY(QTest::qWaitFor([&] { return page->state().pictures().size() == pictures && !page->state().busy(); }));
        page->state().setMentions({"id-amy", "id-bob"});
        auto *area = page->findChild<QScrollArea *>();
        QVERIFY(area);
        QScrollBar *bar = area->verticalScrollBar();
        // Laid out: the chain of layout requests (page, scroll area, content) has run.
        const auto settled = [&](bool shown) {
            for (int i = 0; i < 4; ++i) {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
            return bar->isVisible() == shown;
        };
        if (emoji) {
            page->toggleEmoji();
            QVERIFY(settled(scrolls));
            page->toggleEmoji();
            // Gone with the panel, not a frame later.
            QVERIFY(!bar->isVisible());
        }
        QVERIFY(settled(false));
        QCOMPARE(bar->maximum(), 0);
        // Whatever shows, the content is never cut: it fits the room or scrolls.
        QVERIFY(area->widget()->height() >= area->widget()->minimumSizeHint().height());
    }

    // The remind and audience rows stand between dividers: across above the first row,
    // indented 52 between them, across under the second; read off the drawn page.
    void rowsBetweenDividers_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void rowsBetweenDividers()
    {
        QFETCH(bool, dark);
        UiEnv::instance().setSystemDark(dark);
        const auto restore = qScopeGuard([] { UiEnv::instance().setSystemDark(false); });
        PageHost host;
        auto *page = new MomentComposePage(*m_hub, {});
        host.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/compose")));
        QVERIFY(QTest::qWaitFor([&] { return page->mapTo(&host.top, QPoint()).x() == 0; }));
        // A change of audience builds the rows again: they keep their places.
        page->state().setMentions({"id-amy"});
        QCoreApplication::processEvents();
        JbRow *remind = page->remindRow();
        JbRow *audience = page->audienceRow();
        QVERIFY(remind && audience);
        const QImage shot = page->grab().toImage();
        // The line as it shows over the page's ground (the theme's line may be translucent).
        const QColor ground = shot.pixelColor(remind->mapTo(page, QPoint(10, -4)) * shot.devicePixelRatio());
        const QColor line = drawnOver(Jb::line(dark), ground);
        const auto lineAt = [&](QWidget *row, int x, int dy) {
            const QPoint at = row->mapTo(page, QPoint(x, dy < 0 ? dy : row->height() - 1 + dy));
            return closeTo(shot.pixelColor(at * shot.devicePixelRatio()), line);
        };
        QVERIFY(lineAt(remind, 10, -1));
        QVERIFY(lineAt(remind, remind->width() - 10, -1));
        QVERIFY(!lineAt(audience, 10, -1)); // the indent of 52
        QVERIFY(lineAt(audience, 80, -1));
        QVERIFY(lineAt(audience, 10, 1));
        QVERIFY(audience->mapTo(page, QPoint()).y() - (remind->mapTo(page, QPoint()).y() + remind->height()) == 1);
    }

    // The audience page as drawn: "从好友里选择" outlined in the accent (its inside the
    // page's colour), options parted by dividers indented 52, a line across under the last.
    void audienceAsDrawn_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void audienceAsDrawn()
    {
        QFETCH(bool, dark);
        mvApplyLang(MvLang::zh);
        UiEnv::instance().setSystemDark(dark);
        const auto restore = qScopeGuard([] { UiEnv::instance().setSystemDark(false); });
        PageHost host;
        auto *page = new MomentAudiencePage(*m_hub, MomentAudience{QStringLiteral("exclude"), {}, {}, {}});
        host.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/pick")));
        QVERIFY(QTest::qWaitFor([&] { return page->mapTo(&host.top, QPoint()).x() == 0; }));
        QCoreApplication::processEvents();
        QWidget *button = named(page, QStringLiteral("从好友里选择"));
        QWidget *first = named(page, QStringLiteral("公开"));
        QWidget *last = named(page, QStringLiteral("不给谁看"));
        QVERIFY(button && first && last);
        const QImage shot = page->grab().toImage();
        const auto colourAt = [&](QWidget *w, QPoint at) {
            return shot.pixelColor(w->mapTo(page, at) * shot.devicePixelRatio());
        };
        const auto near = [](QColor a, QColor b) { return closeTo(a, b); };
        const QColor accent = Jb::accent(dark);
        const QColor ground = colourAt(first, QPoint(10, first->height() - 4));
        // The outline: the left edge at mid-height is tinted toward the accent, the inside is not.
        const QColor edge = colourAt(button, QPoint(0, button->height() / 2));
        QVERIFY(!near(edge, ground));
        QVERIFY(std::abs(edge.blue() - accent.blue()) < std::abs(ground.blue() - accent.blue()));
        QVERIFY(near(colourAt(button, QPoint(4, 4)), ground));
        const QColor line = drawnOver(Jb::line(dark), ground);
        QVERIFY(near(colourAt(first, QPoint(10, first->height() - 1)), ground));
        QVERIFY(near(colourAt(first, QPoint(80, first->height() - 1)), line));
        // Under the chooser of the last option: a line across.
        bool across = false;
        for (int y = last->mapTo(page, QPoint()).y() + last->height(); y < page->height() && !across; ++y)
            across = near(shot.pixelColor(QPoint(10, y) * shot.devicePixelRatio()), line) &&
                     near(shot.pixelColor(QPoint(page->width() - 10, y) * shot.devicePixelRatio()), line);
        QVERIFY(across);
    }

    // The page with faces, a drag under way and the emoji panel, to look at.
    void grabs()
    {
        const QString dir = qEnvironmentVariable("ZINDLE_GRAB_DIR");
        if (dir.isEmpty())
            QSKIP("set ZINDLE_GRAB_DIR to grab the page");
        for (const MvLang lang : {MvLang::zh, MvLang::en}) {
            mvApplyLang(lang);
            for (const bool dark : {false, true}) {
                UiEnv::instance().setSystemDark(dark);
                const QString tag =
                    QStringLiteral("%1-%2").arg(dark ? "dark" : "light").arg(lang == MvLang::zh ? "zh" : "en");
                PageHost host;
                QList<PickedFile> files;
                for (int i = 0; i < 4; ++i)
                    files.append(picture(QStringLiteral("p%1").arg(i), QSize(1600 + i * 300, 1200), "JPEG"));
                auto *page = new MomentComposePage(*m_hub, files);
                host.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/compose")));
                QVERIFY(QTest::qWaitFor([&] { return page->state().pictures().size() == 4 && page->picturesDecoded(); }));
                page->state().setMentions({"id-amy", "id-bob", "id-carl", "id-dora", "id-eve", "id-fay", "id-gus"});
                page->editor()->setPlainText(QStringLiteral("周末去爬山 🏔"));
                page->toggleEmoji();
                QWidget *source = named(page, L(QStringLiteral("图片 %s"), 1));
                QWidget *target = named(page, L(QStringLiteral("图片 %s"), 3));
                mouse(source, QEvent::MouseButtonPress, centreOf(source), Qt::LeftButton);
                mouse(source, QEvent::MouseMove, centreOf(source) + QPoint(30, 30), Qt::LeftButton);
                mouse(source, QEvent::MouseMove, centreOf(target) + QPoint(10, 10), Qt::LeftButton);
                // Once the page has slid in and laid out.
                QVERIFY(QTest::qWaitFor([&] { return page->mapTo(&host.top, QPoint()).x() == 0; }));
                QCoreApplication::processEvents();
                host.top.grab().save(dir + QStringLiteral("/compose-grid-") + tag + QStringLiteral(".png"));
                mouse(source, QEvent::MouseButtonRelease, centreOf(target), Qt::NoButton);
                page->toggleEmoji();
                QCoreApplication::processEvents();
                host.top.grab().save(dir + QStringLiteral("/compose-rows-") + tag + QStringLiteral(".png"));
            }
        }
        UiEnv::instance().setSystemDark(false);
    }

private:
    std::unique_ptr<VirtualClock> m_clock;
    std::unique_ptr<Service> m_service;
    Account m_ann;
    std::unique_ptr<MomentsHub> m_hub;
};

ZINDLE_TEST(TestMomentComposeGrid)
#include "tst_moment_compose_grid.moc"
