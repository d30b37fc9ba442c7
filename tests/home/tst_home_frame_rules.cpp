// The pure rules of the home frame: the pane geometry and the list width, the alert
// keys, the desktop key table, the chat step, the clock stamp, count labels, the tab
// counts and positions, the swipe and slide release rules, and the open chat's small
// input rules.

#include "test_main.h"

#include "core/lang.h"
#include "home/home_chat_row.h"
#include "home/home_nav.h"
#include "home/home_pane.h"

#include <QDateTime>
#include <QTest>
#include <QTimeZone>

using namespace mv;

Q_DECLARE_METATYPE(mv::AlertKey)
Q_DECLARE_METATYPE(mv::DeskKey)

class TestHomeFrameRules : public QObject {
    Q_OBJECT
private slots:
    void init() { mvApplyLang(MvLang::zh); }

    void paneFromSize_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<bool>("split");
        QTest::addColumn<double>("listWidth");
        QTest::newRow("639 wide, tall") << QSizeF(639, 2000) << false << 639.0;
        QTest::newRow("1000 x 559") << QSizeF(1000, 559) << false << 1000.0;
        QTest::newRow("640 x 600") << QSizeF(640, 600) << true << 300.0;
        QTest::newRow("1200 x 800") << QSizeF(1200, 800) << true << 420.0;
        QTest::newRow("800 x 600: 0.4 W") << QSizeF(800, 600) << true << 320.0;
    }
    void paneFromSize()
    {
        QFETCH(QSizeF, size);
        QFETCH(bool, split);
        QFETCH(double, listWidth);
        const MvPane pane = MvPane::from(size);
        QCOMPARE(pane.split, split);
        QCOMPARE(pane.listWidth, listWidth);
        QCOMPARE(pane.dividerWidth, 1.0);
        QVERIFY(!pane.fold);
    }

    void storedListWidth_data()
    {
        QTest::addColumn<double>("window");
        QTest::addColumn<double>("stored");
        QTest::addColumn<double>("shown");
        QTest::newRow("640: max 260") << 640.0 << 400.0 << 260.0;
        QTest::newRow("1200: 700 -> 640") << 1200.0 << 700.0 << 640.0;
        QTest::newRow("1200: 100 -> 260") << 1200.0 << 100.0 << 260.0;
        QTest::newRow("1200: 500 kept") << 1200.0 << 500.0 << 500.0;
    }
    void storedListWidth()
    {
        QFETCH(double, window);
        QFETCH(double, stored);
        QFETCH(double, shown);
        const MvPane pane = MvPane::from(QSizeF(window, 800));
        QCOMPARE(splitListWidth(pane, window, stored), shown);
        QCOMPARE(splitListWidth(pane, window, std::nullopt), pane.listWidth);
        // A drag beyond either limit stops there.
        QCOMPARE(dragListWidth(300, -500, window), 260.0);
        QCOMPARE(dragListWidth(300, 5000, window), maxListWidth(window));
    }

    void hinges()
    {
        const QList<DisplayFeature> hinge{{DisplayFeature::Kind::Hinge, QRectF(500, 0, 20, 800)}};
        MvPane pane = MvPane::from(QSizeF(1000, 800), hinge);
        QVERIFY(pane.split && pane.fold);
        QCOMPARE(pane.listWidth, 500.0);
        QCOMPARE(pane.dividerWidth, 20.0);
        QCOMPARE(splitListWidth(pane, 1000, 700.0), 500.0); // stored width ignored at a fold
        const QList<DisplayFeature> near{{DisplayFeature::Kind::Hinge, QRectF(200, 0, 20, 800)}};
        pane = MvPane::from(QSizeF(1000, 800), near);
        QVERIFY(!pane.fold);
        QCOMPARE(pane.listWidth, 400.0);
        // Equal widths: the first listed; width 0 gives a divider of 1.
        const QList<DisplayFeature> two{{DisplayFeature::Kind::Fold, QRectF(400, 0, 0, 800)},
                                        {DisplayFeature::Kind::Fold, QRectF(600, 0, 0, 800)}};
        pane = MvPane::from(QSizeF(1000, 800), two);
        QCOMPARE(pane.listWidth, 400.0);
        QCOMPARE(pane.dividerWidth, 1.0);
        // A cut-out never splits.
        const QList<DisplayFeature> cut{{DisplayFeature::Kind::Cutout, QRectF(500, 0, 20, 800)}};
        QVERIFY(!MvPane::from(QSizeF(1000, 800), cut).fold);
    }

    void slideAndBar()
    {
        QVERIFY(slideReleaseCloses(0.7, 0));   // 30 % of the width
        QVERIFY(!slideReleaseCloses(0.8, 0));  // 20 %: back in
        QVERIFY(slideReleaseCloses(0.95, 701)); // a fast flick
        QCOMPARE(tabBarInsets(20).barOffset, 14.0);
        QCOMPARE(tabBarInsets(20).contentInset, 86.0);
        QCOMPARE(tabBarInsets(10).barOffset, 8.0);
        QCOMPARE(tabBarInsets(0).barOffset, 10.0);
    }

    void alertKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("group");
        using K = AlertKey::Kind;
        QTest::newRow("empty") << QString() << int(K::None) << QString() << false;
        QTest::newRow("to:") << QStringLiteral("to:x") << int(K::Account) << QString() << false;
        QTest::newRow("account:") << QStringLiteral("account:a@b") << int(K::Account) << QString() << false;
        QTest::newRow("announce u:") << QStringLiteral("u:zindle-official") << int(K::Announce) << QString() << false;
        QTest::newRow("announce a:") << QStringLiteral("a:zindle-official") << int(K::Announce) << QString() << false;
        QTest::newRow("announce bare") << QStringLiteral("zindle-official") << int(K::Announce) << QString() << false;
        QTest::newRow("link") << QStringLiteral("link:https://x/y") << int(K::Link) << QString() << false;
        QTest::newRow("applies") << QStringLiteral("applies") << int(K::Applies) << QString() << false;
        QTest::newRow("keepalive") << QStringLiteral("keepalive") << int(K::Keepalive) << QString() << false;
        QTest::newRow("channel") << QStringLiteral("u:ch-0123456789ab") << int(K::Channel)
                                 << QStringLiteral("ch-0123456789ab") << false;
        QTest::newRow("group") << QStringLiteral("g:g1") << int(K::Thread) << QStringLiteral("g1") << true;
        QTest::newRow("group with _") << QStringLiteral("g:a_b") << int(K::Thread) << QStringLiteral("a_b") << true;
        QTest::newRow("direct") << QStringLiteral("u:bob") << int(K::Thread) << QStringLiteral("bob") << false;
        QTest::newRow("u:a_b mine first") << QStringLiteral("u:me_bob") << int(K::Thread) << QStringLiteral("bob")
                                          << false;
        QTest::newRow("u:a_b mine last") << QStringLiteral("u:bob_me") << int(K::Thread) << QStringLiteral("bob")
                                         << false;
        QTest::newRow("both mine") << QStringLiteral("u:me_me") << int(K::Thread) << QStringLiteral("me") << false;
        QTest::newRow("empty parts of the key") << QStringLiteral("u:__") << int(K::Thread) << QStringLiteral("__") << false;
        QTest::newRow("no colon") << QStringLiteral("bob") << int(K::Thread) << QStringLiteral("bob") << false;
    }
    void alertKeys()
    {
        QFETCH(QString, key);
        QFETCH(int, kind);
        QFETCH(QString, id);
        QFETCH(bool, group);
        const AlertKey parsed = parseAlertKey(key, QStringLiteral("me"));
        QCOMPARE(int(parsed.kind), kind);
        if (parsed.kind == AlertKey::Kind::Thread || parsed.kind == AlertKey::Kind::Channel) {
            QCOMPARE(parsed.id, id);
            QCOMPARE(parsed.isGroup, group);
        }
        if (parsed.kind == AlertKey::Kind::Link)
            QCOMPARE(parsed.rest, QStringLiteral("https://x/y"));
    }

    void keyTable_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("action");
        const int C = Qt::ControlModifier, S = Qt::ShiftModifier, A = Qt::AltModifier;
        QTest::newRow("ctrl+tab") << int(Qt::Key_Tab) << C << false << QString() << int(DeskKey::StepNext);
        QTest::newRow("ctrl+shift+tab") << int(Qt::Key_Backtab) << (C | S) << false << QString()
                                        << int(DeskKey::StepPrev);
        QTest::newRow("ctrl+pgdown repeat") << int(Qt::Key_PageDown) << C << true << QString()
                                            << int(DeskKey::StepNext);
        QTest::newRow("ctrl+pgup") << int(Qt::Key_PageUp) << C << false << QString() << int(DeskKey::StepPrev);
        QTest::newRow("alt+down") << int(Qt::Key_Down) << A << false << QString() << int(DeskKey::StepNext);
        QTest::newRow("alt+up") << int(Qt::Key_Up) << A << false << QString() << int(DeskKey::StepPrev);
        QTest::newRow("alt+ctrl+down") << int(Qt::Key_Down) << (A | C) << false << QString() << int(DeskKey::None);
        QTest::newRow("ctrl+f") << int(Qt::Key_F) << C << false << QStringLiteral("\x06") << int(DeskKey::Find);
        QTest::newRow("ctrl+f repeat") << int(Qt::Key_F) << C << true << QString() << int(DeskKey::None);
        QTest::newRow("ctrl+shift+f") << int(Qt::Key_F) << (C | S) << false << QString() << int(DeskKey::None);
        QTest::newRow("ctrl+comma") << int(Qt::Key_Comma) << C << false << QString() << int(DeskKey::Settings);
        QTest::newRow("ctrl+v") << int(Qt::Key_V) << C << false << QString() << int(DeskKey::Paste);
        QTest::newRow("ctrl+x") << int(Qt::Key_X) << C << false << QString() << int(DeskKey::None);
        QTest::newRow("escape") << int(Qt::Key_Escape) << 0 << false << QStringLiteral("\x1b") << int(DeskKey::Escape);
        QTest::newRow("ctrl+escape") << int(Qt::Key_Escape) << C << false << QString() << int(DeskKey::None);
        QTest::newRow("letter") << int(Qt::Key_A) << 0 << false << QStringLiteral("a") << int(DeskKey::Type);
        QTest::newRow("shifted letter") << int(Qt::Key_A) << S << false << QStringLiteral("A") << int(DeskKey::Type);
        QTest::newRow("letter repeat") << int(Qt::Key_A) << 0 << true << QStringLiteral("a") << int(DeskKey::None);
        QTest::newRow("alt+letter") << int(Qt::Key_A) << A << false << QStringLiteral("a") << int(DeskKey::None);
        QTest::newRow("control char") << int(Qt::Key_Backspace) << 0 << false << QStringLiteral("\x08")
                                       << int(DeskKey::None);
        QTest::newRow("delete 127") << int(Qt::Key_Delete) << 0 << false << QStringLiteral("\x7f")
                                    << int(DeskKey::None);
    }
    void keyTable()
    {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(bool, repeat);
        QFETCH(QString, text);
        QFETCH(int, action);
        QCOMPARE(int(deskKeyOf(key, mods, repeat, text)), action);
    }

    void stepWraps()
    {
        QCOMPARE(stepIndex(0, -1, 1), -1);
        QCOMPARE(stepIndex(5, -1, 1), 0);
        QCOMPARE(stepIndex(5, -1, -1), 4);
        QCOMPARE(stepIndex(5, 4, 1), 0);
        QCOMPARE(stepIndex(5, 0, -1), 4);
        QCOMPARE(stepIndex(1, 0, 1), 0);
        QCOMPARE(stepIndex(5, 2, 1), 3);
    }

    void clockStamp()
    {
        QCOMPARE(clockLabel(0), QString());
        QCOMPARE(clockLabel(-5), QString());
        const int64_t seconds = 1'700'000'000;
        QCOMPARE(clockLabel(seconds), clockLabel(seconds * 1000));
        QCOMPARE(clockLabel(seconds * 1000),
                 QDateTime::fromMSecsSinceEpoch(seconds * 1000).toLocalTime().toString(QStringLiteral("HH:mm")));
        QCOMPARE(clockLabel(999'999'999'999LL).size(), 5);
    }

    // The label is the local wall clock of the stamp, across the zone's changes of offset
    // and in any order of asking (the offsets it keeps must not leak between stretches).
    void clockStampAcrossTheYear()
    {
        QList<int64_t> stamps;
        const int64_t start = 1'700'000'000'000LL;
        for (int64_t ms = start; ms < start + 400LL * 86'400'000; ms += 7LL * 86'400'000 + 3'599'000)
            stamps << ms;
        // Back and forth between far stretches, then every quarter hour of two days.
        for (int i = 0; i < 8; ++i)
            stamps << (i % 2 ? start + 200LL * 86'400'000 + i * 61'000 : start - 200LL * 86'400'000 + i * 59'000);
        const QTimeZone zone = QTimeZone::systemTimeZone();
        const QTimeZone::OffsetData change = zone.nextTransition(QDateTime::fromMSecsSinceEpoch(start));
        const int64_t around = change.atUtc.isValid() ? change.atUtc.toMSecsSinceEpoch() : start;
        for (int64_t ms = around - 86'400'000; ms < around + 86'400'000; ms += 15 * 60'000)
            stamps << ms - 1 << ms;
        for (const int64_t ms : stamps)
            QCOMPARE(clockLabel(ms),
                     QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("HH:mm")));
    }

    void countsAndTabs()
    {
        QCOMPARE(capCount(99), QStringLiteral("99"));
        QCOMPARE(capCount(100), QStringLiteral("99+"));
        QCOMPARE(capCount(0), QStringLiteral("0"));
        auto a = std::make_shared<Thread>(QStringLiteral("a"), false, QStringLiteral("A"));
        auto b = std::make_shared<Thread>(QStringLiteral("b"), false, QStringLiteral("B"));
        auto c = std::make_shared<Thread>(QStringLiteral("c"), true, QStringLiteral("C"));
        a->unread = 3;
        b->unread = 5;
        b->muted = true; // muted chats add nothing
        c->unread = 120;
        TabBadges badges = tabBadges({a, b, c}, 2, 7, 0);
        QCOMPARE(badges.counts[0], int64_t(123));
        QCOMPARE(badges.counts[1], int64_t(2));
        QCOMPARE(badges.counts[2], int64_t(0));
        QCOMPARE(badges.counts[3], int64_t(7));
        QVERIFY(!badges.dots[3]);
        // A query that filters the list counts only what is listed.
        badges = tabBadges({b}, 0, 0, 4);
        QCOMPARE(badges.counts[0], int64_t(0));
        QVERIFY(badges.dots[3]);
        // Display positions: chats, friends, moments, settings.
        QCOMPARE(tabPosition(3), 2);
        QCOMPARE(tabPosition(2), 3);
        QCOMPARE(tabPosition(7), 0);
        QCOMPARE(tabAtPosition(2), 3);
        QCOMPARE(tabAtPosition(3), 2);
    }

    void chatInputRules()
    {
        QVERIFY(!keepsVoiceClip(599));
        QVERIFY(keepsVoiceClip(600));
        QCOMPARE(picksToast(9), QString());
        QCOMPARE(picksToast(10), QStringLiteral("一次最多 9 个"));
        QCOMPARE(voiceDraftLine(125), QStringLiteral("[语音] 2:05"));
        QCOMPARE(voiceDraftLine(5), QStringLiteral("[语音] 0:05"));
        mvApplyLang(MvLang::en);
        QVERIFY(!picksToast(12).contains(QStringLiteral("一次")));
        QVERIFY(picksToast(12).contains(QStringLiteral("9")));
        mvApplyLang(MvLang::zh);
    }

    void swipeRules()
    {
        QCOMPARE(swipeActionWidth(false, 1000), 228.0);
        QCOMPARE(swipeActionWidth(true, 1000), 152.0);
        QCOMPARE(swipeActionWidth(false, 200), 156.0);
        QVERIFY(swipeOpens(701, 5, 228));     // a fast flick opens from a small offset
        QVERIFY(!swipeOpens(0, 90, 228));     // slow: only past 42 %
        QVERIFY(swipeOpens(0, 100, 228));
        QVERIFY(!swipeOpens(-281, 200, 228)); // moving right fast closes
        // The spring settles at its target.
        QVERIFY(std::abs(springAt(0, 228, 0, 1.0) - 228) < 1);
        QVERIFY(std::abs(springAt(228, 0, -1800, 1.0)) < 1);
    }
};

ZINDLE_TEST(TestHomeFrameRules)
#include "tst_home_frame_rules.moc"
