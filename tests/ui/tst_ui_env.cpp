// The environment of every screen: a scale change resizes open pages, a theme change
// repaints every open window at once, a subtree can be forced light or dark, and
// after-frame work sees the frame's layout.

#include "test_main.h"
#include "ui_fixture.h"

#include "core/appearance.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"

#include <QTest>

using namespace mv;
using namespace uitest;

namespace {

// Renders w and its children afresh through grab(), so the colour is what the widget paints now.
// The point counts image pixels, which match widget coordinates at a device pixel ratio of 1.
QColor pixel(QWidget *w, QPoint at)
{
    const QImage img = w->grab().toImage();
    return img.pixelColor(at);
}

// A settings page: a column of two groups of rows.
QWidget *settingsPage()
{
    // Returned without a parent: the caller places it in a window or a layout.
    auto *page = new Page;
    auto *l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(new JbGroup({new JbRow({.icon = JbIcon::Person, .tone = JbTone::blue(), .title = QStringLiteral("个人资料")}),
                              new JbRow({.icon = JbIcon::Bell, .tone = JbTone::orange(), .title = QStringLiteral("通知")})},
                             QString(), 58));
    // With the two rows above this makes three, and findChildren lists this one last, as rows[2];
    // it stands lowest on the page.
    l->addWidget(new JbGroup({new JbRow({.title = QStringLiteral("语言"), .value = QStringLiteral("简体中文")})}));
    // Takes the spare height, so the rows keep their own and can be compared with exact numbers.
    l->addStretch(1);
    return page;
}

} // namespace

class TestUiEnv : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useSourceTexts(); }
    // Scale, theme mode and screen factor belong to the whole process, so each test starts from
    // 100 % and light whatever ran before it.
    void init()
    {
        appDeskScale().set(1.0);
        appThemeMode().set(ThemeMode::light);
        UiEnv::instance().setScreenFactor(1.0);
    }
    // Runs after a failed test too, so a changed scale or theme does not outlive its test.
    void cleanup() { init(); }

    void scaleFollowsTheDesktopScale_data()
    {
        QTest::addColumn<double>("desk");
        QTest::addColumn<double>("screen");
        QTest::addColumn<int>("rowHeight"); // a 52 px row
        QTest::addColumn<int>("fontPx");    // a 16 px font
        QTest::newRow("100%") << 1.0 << 1.0 << 52 << 16;
        // Sizes round to the nearest pixel: 52 × 1.05 = 54.6 gives 55, and 16 × 1.05 = 16.8 gives
        // 17.
        QTest::newRow("105% (default)") << 1.05 << 1.0 << 55 << 17;
        QTest::newRow("130%") << 1.3 << 1.0 << 68 << 21;
        // The two factors multiply: 1.1 × 1.5 = 1.65, so 52 becomes 85.8 and rounds up to 86,
        // while 16 becomes 26.4 and rounds down to 26.
        QTest::newRow("110% on a 1.5 screen factor") << 1.1 << 1.5 << 86 << 26;
    }
    void scaleFollowsTheDesktopScale()
    {
        QFETCH(double, desk);
        QFETCH(double, screen);
        QFETCH(int, rowHeight);
        QFETCH(int, fontPx);
        appDeskScale().set(desk);
        UiEnv::instance().setScreenFactor(screen);
        QCOMPARE(UiEnv::instance().scale(), desk * screen);
        // A row built after the change has the new height at once, with no frame in between.
        QCOMPARE(JbRow({.title = QStringLiteral("行")}).heightForWidth(400), rowHeight);
        QCOMPARE(uiFont(16).pixelSize(), fontPx);
    }

    void scaleChangeResizesAnOpenPage()
    {
        Stage stage(QSize(600, 700), settingsPage());
        // The same row pointers are used throughout: the open page must resize its widgets, not
        // build new ones.
        auto rows = stage.root->findChildren<JbRow *>();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0]->height(), 52);
        const int before = rows[2]->mapTo(stage.root, QPoint(0, 0)).y();

        appDeskScale().set(1.3);
        // Open pages take the new scale with a frame, so the heights are read after it has
        // settled.
        settleFrames();
        QCOMPARE(rows[0]->height(), 68);
        QCOMPARE(rows[2]->height(), 68);
        // Everything below moved down with the larger rows and margins.
        QVERIFY(rows[2]->mapTo(stage.root, QPoint(0, 0)).y() > before * 1.25);
        // The page still fills the window.
        QCOMPARE(stage.root->size(), stage.nav->size());

        appDeskScale().set(1.0);
        settleFrames();
        QCOMPARE(rows[0]->height(), 52);
        // Back at the exact old position: sizes come from the unscaled values each time, so
        // rounding does not add up.
        QCOMPARE(rows[2]->mapTo(stage.root, QPoint(0, 0)).y(), before);
    }

    void themeChangeRepaintsEveryWindow()
    {
        Stage first(QSize(400, 300), settingsPage());
        Stage second(QSize(400, 300), settingsPage());
        auto *group = first.root->findChild<JbGroup *>();
        // Worked out in the first window and used for both, which holds because they have the same
        // size and the same page.
        const QPoint inCard = group->mapTo(&first.top, group->cardRect().center().toPoint() + QPoint(100, 0));
        QCOMPARE(pixel(&first.top, inCard), Jb::card(false));
        QCOMPARE(pixel(&second.top, inCard), Jb::card(false));

        // One change of the shared mode has to reach both windows.
        appThemeMode().set(ThemeMode::dark);
        settleFrames();
        QVERIFY(UiEnv::instance().dark());
        QCOMPARE(pixel(&first.top, inCard), Jb::card(true));
        QCOMPARE(pixel(&second.top, inCard), Jb::card(true));

        // "system" follows the system's brightness.
        UiEnv::instance().setSystemDark(false);
        appThemeMode().set(ThemeMode::system);
        settleFrames();
        QCOMPARE(pixel(&first.top, inCard), Jb::card(false));
        // Here the mode stays the same; the system's brightness alone must repaint the window.
        UiEnv::instance().setSystemDark(true);
        settleFrames();
        QCOMPARE(pixel(&first.top, inCard), Jb::card(true));
        // init() does not reset the system's brightness, so it is put back here.
        UiEnv::instance().setSystemDark(false);
    }

    void themeOverrideForOneSubtree()
    {
        Stage stage(QSize(800, 300));
        auto *left = settingsPage();
        auto *right = settingsPage();
        // This stage was given no page, so its root is free to take a layout with two pages side
        // by side.
        auto *row = new QHBoxLayout(stage.root);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(left);
        row->addWidget(right);
        // Set on the page but asked of the group inside it below: the override reaches down to
        // descendants, and the left page keeps the application's light theme.
        setThemeOverride(right, true);
        settleFrames();
        auto *leftGroup = left->findChild<JbGroup *>();
        auto *rightGroup = right->findChild<JbGroup *>();
        QVERIFY(!isDark(leftGroup));
        QVERIFY(isDark(rightGroup));
        const QPoint l = leftGroup->mapTo(&stage.top, leftGroup->cardRect().center().toPoint() + QPoint(60, 0));
        const QPoint r = rightGroup->mapTo(&stage.top, rightGroup->cardRect().center().toPoint() + QPoint(60, 0));
        QCOMPARE(pixel(&stage.top, l), Jb::card(false));
        QCOMPARE(pixel(&stage.top, r), Jb::card(true));
        // An empty value lifts the override, and the group follows the application again; isDark()
        // answers so without waiting for a frame.
        setThemeOverride(right, std::nullopt);
        QVERIFY(!isDark(rightGroup));
    }

    void afterFrameSeesTheLaidOutFrame()
    {
        Stage stage(QSize(600, 400), settingsPage());
        auto *row = stage.root->findChild<JbRow *>();
        QStringList order;
        int heightSeen = 0;
        QObject *gone = new QObject;
        afterFrame(gone, [&] { order << QStringLiteral("dropped"); });
        // The context goes before the frame comes, so its work must be skipped rather than run.
        delete gone;
        afterFrame(nullptr, [&] {
            order << QStringLiteral("first");
            heightSeen = row->height();
            // Work queued from inside after-frame work waits for the following frame, so it is
            // still absent from the first comparison below.
            afterFrame(nullptr, [&] { order << QStringLiteral("next frame"); });
        });
        afterFrame(nullptr, [&] { order << QStringLiteral("second"); });
        // Set after the work was queued, yet the work must see the new height: 52 × 1.2 = 62.4, so
        // 62 px.
        appDeskScale().set(1.2); // the frame relayouts the page
        // The three calls made above, the one with the deleted context included: it is dropped
        // when its turn comes.
        QCOMPARE(pendingAfterFrame(), 3);
        QCoreApplication::processEvents();
        QCOMPARE(order, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        QCOMPARE(heightSeen, dpi(52));
        settleFrames();
        QCOMPARE(order.last(), QStringLiteral("next frame"));
    }

    // Work the frame has no use for runs behind what painting the frame queued (here: a
    // paint that reports itself with a queued call), after the frame's own after-frame
    // work; one whose context went meanwhile is dropped.
    void shownWorkRunsBehindWhatItsFrameQueued()
    {
        struct Reporting : QWidget {
            QStringList *order = nullptr;
            void paintEvent(QPaintEvent *) override
            {
                // Null until the window has settled, so the first paints are not recorded. The
                // queued call takes a copy of the pointer and does not touch the widget.
                if (QStringList *o = order)
                    QMetaObject::invokeMethod(qApp, [o] { *o << QStringLiteral("frame reported"); }, Qt::QueuedConnection);
            }
        };
        QStringList order;
        Reporting w;
        w.resize(200, 100);
        w.show();
        settleFrames();
        w.order = &order;
        auto *gone = new QObject;
        // Queued before the frame work but expected after it: the kind of work decides the order,
        // not the order of the calls.
        afterFrameShown(nullptr, [&] { order << QStringLiteral("shown 1"); });
        afterFrameShown(gone, [&] { order << QStringLiteral("dropped"); });
        afterFrame(nullptr, [&] {
            order << QStringLiteral("frame work");
            // The context dies during the frame, after its work was queued, so it must be looked
            // at again when that work is due.
            delete gone;
        });
        afterFrameShown(nullptr, [&] { order << QStringLiteral("shown 2"); });
        // Asks for the paint whose queued report has to come before the shown work.
        w.update();
        // Spins the event loop until the last entry is in, so the whole order can then be compared
        // in one go.
        QTRY_VERIFY(order.contains(QStringLiteral("shown 2")));
        QCOMPARE(order, (QStringList{QStringLiteral("frame work"), QStringLiteral("frame reported"),
                                     QStringLiteral("shown 1"), QStringLiteral("shown 2")}));
        w.order = nullptr;
    }
};

ZINDLE_TEST(TestUiEnv)
#include "tst_ui_env.moc"
