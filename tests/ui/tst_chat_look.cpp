// The chat look: its stored form, loading and saving, what every open chat follows,
// and the settings block and background page that change it.

#include "test_main.h"
#include "ui_fixture.h"

#include "core/json.h"
#include "core/local_store.h"
#include "ui/kit/chat_look.h"
#include "ui/kit/chat_look_page.h"
#include "ui/kit/jb_ink.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_wallpaper.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace mv;
using namespace uitest;

// Counts its paints.
class Plain : public QWidget {
public:
    int paints = 0;

protected:
    // Filling with a solid colour makes the host's paint visible beneath a wallpaper that leaves
    // something open, and the counter tells whether it was asked to paint at all.
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), Qt::red);
    }
};

// A rounded card.
class Card : public Plain, public JbClipHost {
public:
    // The shape the card shows of its content. Outside the 12 unit corners the card itself has to
    // be seen, so a wallpaper inside it cannot claim its full rectangle.
    QPainterPath clipShape() const override
    {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        return path;
    }
};

// The real wallpaper with a counter: the event goes on to JbWallpaper, so what is measured is its
// own drawing.
class Wall : public JbWallpaper {
public:
    Wall() : JbWallpaper(nullptr) {}
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        JbWallpaper::paintEvent(event);
    }
};

// The slots share process-wide state: the current style, the open store, the wallpaper folder and
// the installed look. init() renews the first two before each slot and row; a slot that installs
// the look removes it again itself.
class TestChatLook : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        useSourceTexts();
        QVERIFY(m_dir.isValid());
        m_wall = m_dir.filePath(QStringLiteral("Wallpaper"));
        QDir().mkpath(m_wall);
        // The lambda reads m_wall through this, so cleanupTestCase() takes it out again before the
        // object goes.
        setWallpaperFolderSource([this] { return m_wall; });
    }
    void init()
    {
        // The counter gives each slot and row a store file of its own, so a key found there was
        // written by that slot and not by an earlier one.
        LocalStore::openAt(m_dir.filePath(QStringLiteral("store-%1.sqlite").arg(++m_n)));
        zindleStyle().set(ZindleStyle());
    }
    void cleanupTestCase()
    {
        setWallpaperFolderSource({});
        // The picker and keeper set in wallpaperPage() refer to its local variables. Clearing them
        // here also covers the case that a failed check left that slot before its last line.
        setWallpaperSeams({});
        LocalStore::close();
        zindleStyle().set(ZindleStyle());
    }

    void fromJson_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("expected"); // bubble, wall, photo, corners
        // Valid JSON that is not an object gives the defaults, the same as an empty object: blue,
        // sky, no photo, corners 18.
        QTest::newRow("an array") << "[1,2]" << QStringList{"blue", "sky", "", "18"};
        QTest::newRow("empty object") << "{}" << QStringList{"blue", "sky", "", "18"};
        // Unknown ids fall back to the defaults, while a number out of range is limited: 40
        // becomes 22.
        QTest::newRow("unknown ids, corners 40") << "{\"corners\":40,\"bubble\":\"x\",\"wall\":\"y\"}"
                                                 << QStringList{"blue", "sky", "", "22"};
        // A number written as a string is not converted, so corners keeps its default of 18 and
        // not 12. The valid bubble beside it is still taken.
        QTest::newRow("corners as a string") << "{\"bubble\":\"green\",\"corners\":\"12\"}"
                                             << QStringList{"green", "sky", "", "18"};
        // The lower limit is 4. Together with the upper one this keeps any stored number within 4
        // to 22.
        QTest::newRow("corners below 4") << "{\"corners\":1.5}" << QStringList{"blue", "sky", "", "4"};
        // The wall id stays "photo" although there is no picture; what is drawn then is settled
        // later, by wallTone().
        QTest::newRow("photo wall, empty photo") << "{\"wall\":\"photo\",\"photo\":\"\"}"
                                                 << QStringList{"blue", "photo", "", "18"};
        // One field of the wrong type spoils just itself: wall and corners are still read, and the
        // fraction in 10.5 is kept.
        QTest::newRow("a number as the bubble id") << "{\"bubble\":7,\"wall\":\"mint\",\"corners\":10.5}"
                                                   << QStringList{"blue", "mint", "", "10.5"};
    }
    void fromJson()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, expected);
        // The dereference relies on each row being valid JSON. Broken text is covered by
        // loadFailures(), which goes through the store.
        const ZindleStyle s = ZindleStyle::fromJson(*parseJson(stored));
        QCOMPARE((QStringList{s.bubble, s.wall, s.photo, QString::number(s.corners)}), expected);
    }

    void photoWithoutPictureShowsSky()
    {
        const ZindleStyle s = ZindleStyle::fromJson(*parseJson(QStringLiteral("{\"wall\":\"photo\"}")));
        // The stored choice is "photo", but without a picture usesPhoto() is false and the tone
        // resolves to sky, so a chat still has a background to draw.
        QVERIFY(!s.usesPhoto());
        QCOMPARE(s.wallTone().id, QStringLiteral("sky"));
        QCOMPARE(s.bubbleTone().id, QStringLiteral("blue"));
    }

    // Only the picture's file name is stored; loading rebuilds the path in the
    // wallpaper folder, or drops a picture that is gone.
    void photoPath()
    {
        const QString file = QDir(m_wall).filePath(QStringLiteral("chat-1700000000000.png"));
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(Qt::red);
        // The file has to exist, as loading drops a picture it cannot find.
        QVERIFY(img.save(file));
        saveChatStyleNow(ZindleStyle().copyWith({.wall = QStringLiteral("photo"), .photo = file}));
        // Reads the raw stored text, because the loaded style would already have its path rebuilt
        // and could not show what was written.
        const json::object stored = *parseJsonObject(LocalStore::getString(QLatin1String(keys::chatStyle))->toUtf8());
        QCOMPARE(jsonText(stored, "photo"), QStringLiteral("chat-1700000000000.png"));
        // Puts the style in memory back to the default, so the photo found after loading can have
        // come from the store alone.
        zindleStyle().set(ZindleStyle());
        loadChatStyleNow();
        QCOMPARE(zindleStyle().value().photo, file);
        QVERIFY(zindleStyle().value().usesPhoto());

        // With the file gone but the stored text unchanged, loading has to clear the photo and
        // also turn the wall from "photo" back to sky.
        QFile::remove(file);
        zindleStyle().set(ZindleStyle());
        loadChatStyleNow();
        QCOMPARE(zindleStyle().value().photo, QString());
        QCOMPARE(zindleStyle().value().wall, QStringLiteral("sky"));
        // A picked picture kept with another wall stays that wall when the file is gone.
        LocalStore::setString(QLatin1String(keys::chatStyle),
                              QStringLiteral("{\"bubble\":\"pink\",\"wall\":\"mint\",\"photo\":\"gone.jpg\",\"corners\":9}"));
        loadChatStyleNow();
        QCOMPARE(zindleStyle().value().wall, QStringLiteral("mint"));
        QCOMPARE(zindleStyle().value().bubble, QStringLiteral("pink"));
    }

    void loadFailures_data()
    {
        QTest::addColumn<QString>("stored");
        // Three ways for the stored text to be unusable: broken syntax, nothing at all, and valid
        // JSON of the wrong type. Each must leave the default look and not stop the loading.
        QTest::newRow("not JSON") << "{broken";
        QTest::newRow("empty") << "";
        QTest::newRow("a JSON array") << "[\"blue\"]";
    }
    void loadFailures()
    {
        QFETCH(QString, stored);
        LocalStore::setString(QLatin1String(keys::chatStyle), stored);
        loadChatStyleNow();
        QCOMPARE(zindleStyle().value(), ZindleStyle());
    }

    // Saving an equal value notifies nobody but still writes the key.
    void saveNotifiesOnChange()
    {
        int told = 0;
        QObject context;
        zindleStyle().observe([&](const ZindleStyle &) { ++told; }, &context);
        saveChatStyleNow(ZindleStyle());
        QCOMPARE(told, 0);
        // The store was new for this slot, so the key can only come from the save that notified
        // nobody.
        QVERIFY(LocalStore::contains(QLatin1String(keys::chatStyle)));
        // 12 differs from the default of 18, so this save changes the value and is told once.
        saveChatStyleNow(ZindleStyle().copyWith({.corners = 12}));
        QCOMPARE(told, 1);
    }

    // Every open chat follows at once: the palette's own-bubble colour changes with
    // the tone.
    void reachesEveryChat()
    {
        installChatLook();
        saveChatStyleNow(ZindleStyle().copyWith({.bubble = QStringLiteral("graphite")}));
        // The argument chooses the theme: one tone has a light and a dark fill.
        QCOMPARE(Jb::mine(false), QColor(0x3B4554));
        QCOMPARE(Jb::mine(true), QColor(0x3A4657));
        saveChatStyleNow(ZindleStyle());
        // The default look has a blue of its own, which differs from the palette's colour without
        // any look, checked after the look is uninstalled.
        QCOMPARE(Jb::mine(false), QColor(0x1A7FFB));
        uninstallChatLook();
        QCOMPARE(Jb::mine(false), QColor(0xDDEDFF));
    }

    void mineSkin()
    {
        installChatLook();
        QWidget w;
        // Applied once, before any tone is chosen. The widget has to follow both later saves
        // without being given the skin again.
        applyMineSkin(&w);
        saveChatStyleNow(ZindleStyle().copyWith({.bubble = QStringLiteral("sky")}));
        QVERIFY(!isDark(&w));
        QCOMPARE(mineFill(&w), QColor(0xC6E0FF));
        saveChatStyleNow(ZindleStyle().copyWith({.bubble = QStringLiteral("graphite")}));
        // Light theme, deep tone: drawn dark with the tone's light fill.
        QVERIFY(isDark(&w));
        QCOMPARE(mineFill(&w), QColor(0x3B4554));
        // The text colour goes by the depth of the tone and not by the theme: false is the light
        // theme, yet the text is light.
        QVERIFY(mineUsesLightText(zindleStyle().value(), false));
        uninstallChatLook();
    }

    // A label knows it sits on an own bubble from any widget above it that was given the
    // own skin, not from a sibling, nor from other marks a widget carries.
    void mineSkinReachesDescendants()
    {
        QWidget top;
        auto *bubble = new QWidget(&top);
        auto *inner = new QWidget(bubble);
        auto *label = new QWidget(inner);
        auto *other = new QWidget(&top);
        other->setProperty("mvSomethingElse", true);
        auto *beside = new QWidget(other);
        // Checked before the skin is applied, so the positive answers below are due to the mark on
        // the bubble.
        QVERIFY(!onMineBubble(label));
        applyMineSkin(bubble);
        QVERIFY(onMineBubble(bubble));
        QVERIFY(onMineBubble(label));
        QVERIFY(!onMineBubble(&top));
        QVERIFY(!onMineBubble(other));
        QVERIFY(!onMineBubble(beside));
        // Moved out from under the bubble, it is on the page again.
        label->setParent(other);
        QVERIFY(!onMineBubble(label));
    }

    void wallDots()
    {
        QImage paper(200, 100, QImage::Format_ARGB32);
        QPainter p1(&paper);
        paintWall(p1, QRectF(0, 0, 200, 100), wallTones().at(1), false);
        // The painter has to finish before pixels are read from its image.
        p1.end();
        QCOMPARE(paper.pixelColor(8, 18), paper.pixelColor(30, 30)); // flat, no dots
        QImage sky(200, 100, QImage::Format_ARGB32);
        QPainter p2(&sky);
        // The tone at index 0 has dots, the one at index 1 does not. The second point is close to
        // the dot, so a slow change of the background colour has little effect on the comparison.
        paintWall(p2, QRectF(0, 0, 200, 100), wallTones().at(0), false);
        p2.end();
        QVERIFY(sky.pixelColor(8, 18).lightness() > sky.pixelColor(9, 24).lightness()); // a dot at (8, 18)
    }

    // A chat's wallpaper keeps what it drew and copies it under a repaint; it draws again
    // when the chosen tone changes, when it is resized and when the theme changes.
    void wallpaperFollowsTheLook()
    {
        installChatLook();
        saveChatStyleNow(ZindleStyle().copyWith({.wall = wallTones().at(1).id}));
        JbWallpaper wall(nullptr);
        wall.resize(120, 80);
        // What the backdrop of the chosen tone draws at the wallpaper's size.
        auto expected = [&](const MvWallTone &tone) {
            // Calls paintWall directly, past the widget and anything it keeps, so an outdated
            // picture in the wallpaper shows up as a difference.
            QImage paper(wall.size(), QImage::Format_ARGB32_Premultiplied);
            QPainter p(&paper);
            paintWall(p, QRectF(QPointF(0, 0), QSizeF(wall.size())), tone, false);
            p.end();
            return paper;
        };
        // Reads the pixel two in from the lower right corner, (118, 78) at a size of 120 by 80.
        // After the resize below it is (198, 148), which lies outside the area drawn before, so a
        // kept picture of the old size could not supply it.
        auto corner = [&] { return wall.grab().toImage().pixelColor(wall.width() - 2, wall.height() - 2); };
        QCOMPARE(corner(), expected(wallTones().at(1)).pixelColor(118, 78));
        // Just the tone changes here and the size stays, so the size alone is not enough to decide
        // whether the kept picture still holds.
        saveChatStyleNow(ZindleStyle().copyWith({.wall = wallTones().at(2).id}));
        QCOMPARE(corner(), expected(wallTones().at(2)).pixelColor(118, 78));
        wall.resize(200, 150);
        QCOMPARE(corner(), expected(wallTones().at(2)).pixelColor(198, 148));
        uninstallChatLook();
        // Without a backdrop the page colour shows.
        QCOMPARE(corner(), Jb::page(&wall));
    }

    // A wallpaper covers every pixel of itself: a repaint of it (a new message in the
    // chat) paints nothing under it, except inside a rounded card whose corners show.
    void wallpaperPaintsNothingUnderIt_data()
    {
        QTest::addColumn<bool>("inCard");
        QTest::addColumn<bool>("withLook");
        QTest::newRow("plain, backdrop") << false << true;
        QTest::newRow("plain, page colour") << false << false;
        QTest::newRow("in a rounded card") << true << true;
    }
    void wallpaperPaintsNothingUnderIt()
    {
        QFETCH(bool, inCard);
        QFETCH(bool, withLook);
        if (withLook)
            installChatLook();
        // The host is either a plain widget or a card, held through the common base; QWidget's
        // virtual destructor makes deleting a Card this way correct. The wallpaper becomes the
        // host's child through the layout and is deleted with it.
        const std::unique_ptr<Plain> owner = inCard ? std::make_unique<Card>() : std::make_unique<Plain>();
        Plain &host = *owner;
        auto *wall = new Wall;
        auto *column = new QVBoxLayout(&host);
        // Without margins the wallpaper covers the whole host. Any margin would be the host's own
        // area and could make it paint for another reason.
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(wall);
        host.resize(160, 120);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTRY_VERIFY(wall->paints > 0);
        // The first showing paints both widgets. The counters start again after it, so they record
        // the single update() below.
        host.paints = 0;
        wall->paints = 0;
        wall->update();
        QTRY_VERIFY(wall->paints > 0);
        // In the plain host nothing beneath is painted. In the card the host has to paint, because
        // its corners show beside the wallpaper's rounded shape.
        QCOMPARE(host.paints > 0, inCard);
        // Skipping the host is right only if the wallpaper really fills itself, so a pixel near
        // the lower edge must be fully opaque, with the backdrop as well as with the plain page
        // colour.
        const QColor bottom = wall->grab().toImage().pixelColor(wall->width() / 2, wall->height() - 2);
        QCOMPARE(bottom.alpha(), 255);
        if (withLook)
            uninstallChatLook();
    }

    void gridColumns_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("1300") << 1300.0 << 6;
        QTest::newRow("300") << 300.0 << 3;
        QTest::newRow("520") << 520.0 << 4;
        // A page that has no width yet still gets 3 columns, the same as at 300.
        QTest::newRow("0") << 0.0 << 3;
    }
    void gridColumns()
    {
        QFETCH(double, width);
        QFETCH(int, columns);
        QCOMPARE(wallGridColumns(width), columns);
    }

    void extensions()
    {
        // The ending is taken in lower case. One that is not kept as it is, such as heic, becomes
        // jpg.
        QCOMPARE(wallpaperExtension(QStringLiteral("A.PNG")), QStringLiteral("png"));
        QCOMPARE(wallpaperExtension(QStringLiteral("b.webp")), QStringLiteral("webp"));
        QCOMPARE(wallpaperExtension(QStringLiteral("c.heic")), QStringLiteral("jpg"));
    }

    // The reset row appears after a change and goes with the default; the slider
    // follows a drag at once and writes once, at its end.
    void sectionRows()
    {
        Stage stage(QSize(600, 900));
        auto *section = new ChatSkinSection({}, stage.root);
        section->setGeometry(0, 0, 600, 900);
        section->show();
        QVERIFY(!section->resetRow());
        QCOMPARE(section->dots().size(), 8);
        // The tap changes the style and the section is remade for it. The events have to run
        // before its parts are read, and dots or rows fetched earlier must not be used afterwards.
        section->dots().at(2)->tap();
        QCoreApplication::processEvents();
        QCOMPARE(zindleStyle().value().bubble, QStringLiteral("green"));
        QVERIFY(section->resetRow());

        int writes = 0;
        QObject context;
        // The observer is told of each change of the saved style, so its count shows how often the
        // slider passes a value on.
        zindleStyle().observe([&](const ZindleStyle &) { ++writes; }, &context);
        CornerSlider *slider = section->slider();
        // The drag goes from the middle to two pixels before the right end, which already gives
        // the largest value, 22. Up to the release that value lives in liveCorners() and the
        // shared style is untouched.
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, slider->height() / 2));
        QTest::mouseMove(slider, QPoint(slider->width() - 2, slider->height() / 2));
        QCOMPARE(section->liveCorners().value_or(0), 22.0);
        QCOMPARE(writes, 0);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() - 2, slider->height() / 2));
        QCOMPARE(writes, 1);
        QCOMPARE(zindleStyle().value().corners, 22.0);
        // After the release the live value is dropped, so the slider shows the saved one again and
        // follows later changes such as the reset.
        QVERIFY(!section->liveCorners());
        QCoreApplication::processEvents();

        // Fetched anew, as the change of the corners may have remade the row. Its click resets the
        // bubble tone and the corners together, to a style equal to the default.
        QWidget *reset = section->resetRow();
        QTest::mouseClick(reset, Qt::LeftButton, {}, reset->rect().center());
        QCoreApplication::processEvents();
        QCOMPARE(zindleStyle().value(), ZindleStyle());
        QVERIFY(!section->resetRow());
    }

    // A look chosen with the keys remakes the section or page that offers it; the keys
    // stay on the choice that was made (a bubble colour, a chat background).
    void keysStayOnTheChosenLook_data()
    {
        QTest::addColumn<bool>("wall"); // the background page, else the chat section
        QTest::newRow("bubble colour") << false;
        QTest::newRow("chat background") << true;
    }
    void keysStayOnTheChosenLook()
    {
        QFETCH(bool, wall);
        // Dots and tiles are different types; both lists are turned into plain widgets so that the
        // steps below serve either case.
        const auto widgetsOf = [](const auto &controls) { return QList<QWidget *>(controls.cbegin(), controls.cend()); };
        Stage stage(QSize(700, 800));
        // Key focus belongs to the active window, so without this wait focusWidget() could be
        // null.
        stage.top.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&stage.top));
        QWidget *shown = nullptr;
        // A function and not a list, because the controls are replaced once a choice is made. Each
        // call asks the section or page for its present ones.
        std::function<QList<QWidget *>()> choices;
        if (wall) {
            auto *page = new ChatWallpaperPage;
            stage.nav->pushRoute(page);
            choices = [page, widgetsOf] { return widgetsOf(page->tiles()); };
            shown = page;
        } else {
            auto *section = new ChatSkinSection({}, stage.root);
            section->setGeometry(0, 0, 600, 700);
            section->show();
            choices = [section, widgetsOf] { return widgetsOf(section->dots()); };
            shown = section;
        }
        settleFrames();
        QVERIFY(choices().size() > 3);
        // A QPointer, since the control used here is deleted when its section is remade. It then
        // becomes null, whereas a plain pointer would dangle.
        QPointer<QWidget> used = choices().at(3);
        const QString name = used->accessibleName();
        QVERIFY(!name.isEmpty());
        used->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), used.data());
        const ZindleStyle before = zindleStyle().value();
        QTest::keyClick(used, Qt::Key_Space);
        QVERIFY(zindleStyle().value() != before);
        // First waits until a different widget stands at the same place, then for the focus to
        // reach it. The size is tested first, as the list could be short while it is being remade.
        QTRY_VERIFY(choices().size() > 3 && choices().at(3) != used);
        QTRY_COMPARE(QApplication::focusWidget(), choices().at(3));
        QVERIFY(shown->isAncestorOf(QApplication::focusWidget()));
    }

    // Eight wall tiles; a kept picture adds its tile first, which stays after another
    // wall is chosen; a failed pick changes nothing.
    void wallpaperPage()
    {
        Stage stage(QSize(700, 800));
        auto *page = new ChatWallpaperPage;
        stage.nav->pushRoute(page);
        settleFrames();
        QCOMPARE(page->tiles().size(), 8);

        int picks = 0;
        // What the next pick returns. The picker reads it by reference when it runs, so the test
        // can change it between two picks.
        std::optional<PickedPicture> next;
        setWallpaperSeams({.pick = [&]() -> QCoro::Task<std::optional<PickedPicture>> {
                               ++picks;
                               co_return next;
                           },
                           .keep = [&](const QByteArray &bytes, const QString &ext) {
                               // A fixed base name makes the resulting path predictable, and the
                               // extension passed in is the part under test.
                               const QString path = QDir(m_wall).filePath(QStringLiteral("chat-1.") + ext);
                               QFile f(path);
                               f.open(QIODevice::WriteOnly);
                               f.write(bytes);
                               return path;
                           }});
        // The name ends in png but the bytes are no picture, so a pick must be judged by its
        // content. The style stays the default and the page is no longer busy, ready for another
        // try.
        next = PickedPicture{QByteArray("not a picture"), QStringLiteral("x.png")};
        // pickPicture() is a coroutine that runs on without being awaited; settling the frames
        // gives it time to finish before the checks.
        startDetached(page->pickPicture());
        settleFrames();
        QCOMPARE(zindleStyle().value(), ZindleStyle());
        QVERIFY(!page->busy());

        // A real picture made in memory. Its name, "Beach.PNG", is kept with the lower-case
        // ending, hence chat-1.png below.
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(Qt::blue);
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        next = PickedPicture{png, QStringLiteral("Beach.PNG")};
        startDetached(page->pickPicture());
        settleFrames();
        QCoreApplication::processEvents();
        QCOMPARE(zindleStyle().value().wall, QStringLiteral("photo"));
        QCOMPARE(zindleStyle().value().photo, QDir(m_wall).filePath(QStringLiteral("chat-1.png")));
        QCOMPARE(page->tiles().size(), 9);
        QCOMPARE(page->tiles().first()->label(), QStringLiteral("自己的图片"));
        QVERIFY(page->tiles().first()->selected());

        // With the picture's tile at index 0 the walls have moved up by one, so index 3 is the
        // third wall, mint.
        page->tiles().at(3)->tap();
        QCoreApplication::processEvents();
        QCOMPARE(zindleStyle().value().wall, QStringLiteral("mint"));
        QCOMPARE(page->tiles().size(), 9);
        QVERIFY(!page->tiles().first()->selected());
        QVERIFY(page->tiles().at(3)->selected());
        // Two calls of the picker: the failed pick counts as one, and choosing a wall tile asks
        // for no picture.
        QCOMPARE(picks, 2);
        // The seams hold references to local variables of this slot and must be gone before it
        // returns.
        setWallpaperSeams({});
    }

private:
    // Holds the store files and the wallpaper folder, and removes them when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    QString m_wall;
    int m_n = 0;
};

ZINDLE_TEST(TestChatLook)
#include "tst_chat_look.moc"
