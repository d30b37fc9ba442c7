// The call views offscreen: the status and controls of each phase, the hide timer of a
// live video call, the picture-in-picture, the permission bar and hints, the chip, and
// the stage's fold, snap and clamp.

#include "test_main.h"

#include "call_world.h"

#include "calls/call_texts.h"
#include "calls/call_views.h"
#include "core/lang.h"
#include "ui/toolkit/net_image.h"

#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>

using namespace mv;
using calltest::Device;
using calltest::World;

namespace {

QStringList labels(const CallOverlay &o)
{
    QStringList out;
    for (const CallButton *b : o.controls())
        out << b->text();
    return out;
}

void press(QWidget *w, QPoint at, QPoint to = {})
{
    QTest::mousePress(w, Qt::LeftButton, {}, at);
    if (!to.isNull()) {
        QMouseEvent move(QEvent::MouseMove, QPointF(to), w->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(w, &move);
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, to.isNull() ? at : to);
}

} // namespace

class TestCallViews : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        mvApplyLang(MvLang::zh);
        m_world = std::make_unique<World>();
        m_ann = m_world->account(QStringLiteral("ann"));
        m_bob = m_world->account(QStringLiteral("bob"));
        m_world->server.makeFriends(m_ann, m_bob);
    }
    void cleanup()
    {
        m_world.reset();
        setNetImageLoader({});
    }

    void textsAndControlsByPhase()
    {
        Device &a = m_world->device(m_ann);
        Device &b = m_world->device(m_bob);
        CallOverlay caller(a.call.get(), nullptr);
        CallOverlay callee(b.call.get(), nullptr);
        caller.resize(400, 700);
        callee.resize(400, 700);
        zt::launch(a.call->invite(QStringLiteral("voice"), m_bob, QStringLiteral("bob"), QString()));
        QVERIFY(World::until([&] { return b.phase() == CallPhase::incoming && a.call->peerRinging(); }));
        QCOMPARE(caller.status(), QStringLiteral("语音呼叫 对方响铃中"));
        QCOMPARE(labels(caller), (QStringList{QStringLiteral("取消")}));
        QCOMPARE(callee.status(), QStringLiteral("邀请你语音通话"));
        QCOMPARE(labels(callee), (QStringList{QStringLiteral("拒绝"), QStringLiteral("接听")}));
        QCOMPARE(VoiceChip(b.call.get()).line(), QStringLiteral("语音来电"));
        // Every control is reachable by keyboard and named.
        for (CallButton *button : callee.controls()) {
            QVERIFY(button->focusPolicy() & Qt::TabFocus);
            QVERIFY(!button->accessibleName().isEmpty());
        }
        callee.controls().at(1)->tap(); // answer
        QVERIFY(World::until([&] { return a.phase() == CallPhase::live && b.phase() == CallPhase::live; }));
        QCOMPARE(callee.status(), QStringLiteral("语音通话中"));
        QCOMPARE(labels(callee), (QStringList{QStringLiteral("静音"), QStringLiteral("听筒"), QStringLiteral("挂断")}));
        callee.controls().at(0)->tap(); // mute
        QCOMPARE(labels(callee).first(), QStringLiteral("已静音"));
        QCOMPARE(micHints(*b.call).first().text, QStringLiteral("已静音"));
        m_world->pass(65'000);
        QCOMPARE(caller.status(), QStringLiteral("1:05"));
        QCOMPARE(VoiceChip(a.call.get()).line(), QStringLiteral("1:05"));
        // A voice call never hides its controls.
        caller.toggleHud();
        QVERIFY(caller.hudShown());
        mvApplyLang(MvLang::en);
        const QString english = callStatusText(*b.call);
        const QString chip = VoiceChip(b.call.get()).line();
        mvApplyLang(MvLang::zh);
        QCOMPARE(english, QStringLiteral("1:05"));
        QVERIFY(!chip.isEmpty());
        caller.controls().last()->tap(); // hang up
        QVERIFY(World::until([&] { return a.phase() == CallPhase::idle && b.phase() == CallPhase::idle; }));
        QVERIFY(caller.controls().isEmpty());
    }

    void liveVideoHidesItsControlsAndSwapsPictures()
    {
        Device &a = m_world->device(m_ann);
        Device &b = m_world->device(m_bob);
        a.media->peersOnJoin = {RoomPeer{m_bob}};
        CallOverlay view(a.call.get(), nullptr);
        view.resize(400, 700);
        view.show();
        zt::launch(a.call->invite(QStringLiteral("video"), m_bob, QStringLiteral("bob"), QString()));
        QVERIFY(World::until([&] { return b.phase() == CallPhase::incoming; }));
        zt::launch(b.call->accept());
        QVERIFY(World::until([&] { return a.phase() == CallPhase::live; }));
        a.media->rooms.last()->showRemoteVideo(m_bob, QSize(1280, 720));
        QCOMPARE(labels(view).size(), 5);
        QVERIFY(view.hudShown());
        m_world->clock.advance(CallOverlay::kHudMs);
        QVERIFY(!view.hudShown());
        QVERIFY(!view.controls().first()->isVisible());
        view.toggleHud(); // a tap on the background
        QVERIFY(view.hudShown());
        m_world->clock.advance(CallOverlay::kHudMs - 1);
        QVERIFY(view.hudShown());
        m_world->clock.advance(1);
        QVERIFY(!view.hudShown());

        // The picture-in-picture starts 16 from the right edge; a tap swaps the pictures
        // without showing the controls, a drag moves it and it snaps to the nearer side.
        QVERIFY(view.pipShown());
        QCOMPARE(view.pipPos(), QPointF(400 - 120 - 16, 72));
        const QPoint inPip(400 - 120 - 16 + 60, 72 + 90);
        press(&view, inPip);
        QVERIFY(view.swapped());
        QVERIFY(!view.hudShown());
        m_world->clock.advance(50);
        press(&view, inPip, QPoint(100, 300));
        QCOMPARE(view.pipPos(), QPointF(12, 72 + (300 - 162)));
        view.grab();
    }

    // The small picture is drawn once per frame and kept while the view repaints (a fold
    // repaints it at every step): a new frame, and a tap that swaps the pictures, show
    // in it at once.
    void pipFollowsEachFrame()
    {
        Device &a = m_world->device(m_ann);
        Device &b = m_world->device(m_bob);
        a.media->peersOnJoin = {RoomPeer{m_bob}};
        CallOverlay view(a.call.get(), nullptr);
        view.resize(400, 700);
        view.show();
        zt::launch(a.call->invite(QStringLiteral("video"), m_bob, QStringLiteral("bob"), QString()));
        QVERIFY(World::until([&] { return b.phase() == CallPhase::incoming; }));
        zt::launch(b.call->accept());
        QVERIFY(World::until([&] { return a.phase() == CallPhase::live; }));
        ScriptedRoom *room = a.media->rooms.last();
        room->showRemoteVideo(m_bob, QSize(1280, 720));
        QVERIFY(view.pipShown());
        // The scripted pictures are a plain colour with a white bar moving right 8 pixels
        // a frame: the small picture's middle shows the camera's colour, then the bar.
        const QPoint middle = (QRectF(view.pipPos(), QSizeF(CallOverlay::kPipW, CallOverlay::kPipH)).center()).toPoint();
        const auto seen = [&] { return view.grab().toImage().pixelColor(middle); };
        const QColor camera(0x2e, 0x6b, 0x4f);
        room->pushRemoteFrame(); // frame 1: the bar far left
        QCOMPARE(seen(), camera);
        QCOMPARE(seen(), camera); // drawn again from what was kept
        while (room->localFrame().pixelColor(160, 90) != QColor(Qt::white))
            room->pushRemoteFrame();
        QCOMPARE(seen(), QColor(Qt::white));
        // Swapped: the small picture is the peer's.
        QTest::mouseClick(&view, Qt::LeftButton, {}, middle);
        QVERIFY(view.swapped());
        QCOMPARE(seen().rgb(), room->remoteFrame().pixelColor(640, 360).rgb());
    }

    void permissionBarAndPeerHints()
    {
        Device &a = m_world->device(m_ann);
        Device &b = m_world->device(m_bob);
        a.media->peersOnJoin = {RoomPeer{m_bob}};
        embed::Value::Map noCamera{{QStringLiteral("active"), true},
                                   {QStringLiteral("mic"), QStringLiteral("granted")},
                                   {QStringLiteral("cam"), QStringLiteral("denied")}};
        zt::launch(a.call->invite(QStringLiteral("video"), m_bob, QStringLiteral("bob"), QString()));
        QVERIFY(World::until([&] { return b.phase() == CallPhase::incoming; }));
        m_world->native->reply(QStringLiteral("zindle/call"), QStringLiteral("mediaStatus"),
                               embed::MethodReply::success(embed::Value(noCamera)));
        zt::launch(b.call->accept());
        QVERIFY(World::until([&] { return a.phase() == CallPhase::live; }));
        QCOMPARE(permissionText(*a.call), QStringLiteral("相机权限未开启，对方看不到你的画面"));
        // The bar's button holds its whole text in every language.
        for (const MvLang lang : {MvLang::zh, MvLang::en}) {
            mvApplyLang(lang);
            CallOverlay overlay(a.call.get(), nullptr);
            overlay.resize(420, 760);
            overlay.show();
            MvPressable *go = nullptr;
            for (MvPressable *p : overlay.findChildren<MvPressable *>())
                if (p->accessibleName() == L("去设置"))
                    go = p;
            QVERIFY(go && go->isVisibleTo(&overlay));
            const int text = QFontMetrics(uiFont(12, 600)).horizontalAdvance(go->accessibleName());
            QVERIFY2(go->width() >= text + 8, qPrintable(go->accessibleName()));
            QVERIFY(go->geometry().right() < overlay.width());
            // It sits inside the bar at its right, half way down it.
            const QRectF bar = overlay.permissionBar();
            QVERIFY(bar.contains(QRectF(go->geometry())));
            QVERIFY2(qAbs(QRectF(go->geometry()).center().y() - bar.center().y()) <= 0.5,
                     qPrintable(QStringLiteral("button %1, bar %2").arg(QRectF(go->geometry()).center().y())
                                    .arg(bar.center().y())));
        }
        mvApplyLang(MvLang::zh);
        ScriptedRoom *room = a.media->rooms.last();
        room->setPeerMic(m_bob, true);
        QCOMPARE(micHints(*a.call).first().text, QStringLiteral("对方关闭了麦克风"));
        room->setPeerAttributes(m_bob, {{QStringLiteral("mv_mic"), QStringLiteral("blocked")},
                                        {QStringLiteral("mv_cam"), QStringLiteral("blocked")}});
        const QList<MuteHint> hints = micHints(*a.call);
        QCOMPARE(hints.size(), 2);
        QCOMPARE(hints[0].text, QStringLiteral("对方没有开启麦克风权限"));
        QCOMPARE(hints[1].text, QStringLiteral("对方没有开启相机权限"));
    }

    // The permission bar at a narrow window keeps its whole text: it wraps onto more
    // lines and the bar grows upwards, still above the controls, with its button inside.
    void permissionBarWrapsItsText_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("mic");
        QTest::addColumn<QString>("cam");
        const QString granted = QStringLiteral("granted"), denied = QStringLiteral("denied");
        for (const bool english : {false, true}) {
            const char *lang = english ? "English" : "Chinese";
            QTest::addRow("%s, microphone", lang) << english << denied << granted;
            QTest::addRow("%s, camera", lang) << english << granted << denied;
            QTest::addRow("%s, both", lang) << english << denied << denied;
        }
    }
    void permissionBarWrapsItsText()
    {
        QFETCH(bool, english);
        QFETCH(QString, mic);
        QFETCH(QString, cam);
        Device &a = m_world->device(m_ann);
        Device &b = m_world->device(m_bob);
        a.media->peersOnJoin = {RoomPeer{m_bob}};
        zt::launch(a.call->invite(QStringLiteral("video"), m_bob, QStringLiteral("bob"), QString()));
        QVERIFY(World::until([&] { return b.phase() == CallPhase::incoming; }));
        m_world->native->reply(QStringLiteral("zindle/call"), QStringLiteral("mediaStatus"),
                               embed::MethodReply::success(embed::Value(embed::Value::Map{
                                   {QStringLiteral("active"), true}, {QStringLiteral("mic"), mic},
                                   {QStringLiteral("cam"), cam}})));
        zt::launch(b.call->accept());
        QVERIFY(World::until([&] { return a.phase() == CallPhase::live; }));
        mvApplyLang(english ? MvLang::en : MvLang::zh);
        const auto restore = qScopeGuard([] { mvApplyLang(MvLang::zh); });
        CallOverlay overlay(a.call.get(), nullptr);
        overlay.resize(420, 760);
        overlay.show();
        const QString text = permissionText(*a.call);
        QVERIFY(!text.isEmpty());
        QCOMPARE(text.contains(QStringLiteral("权限")), !english);

        const QRectF bar = overlay.permissionBar();
        const QRectF box = overlay.permissionTextBox();
        QVERIFY(!bar.isEmpty());
        QVERIFY(bar.contains(box));
        // Laid out at the box's width the text takes no more room than the box has.
        const QFontMetricsF fm(uiFont(12, 600));
        const QRectF needs = fm.boundingRect(box, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text);
        QVERIFY2(needs.width() <= box.width() + 0.5 && needs.height() <= box.height() + 0.5,
                 qPrintable(QStringLiteral("%1: needs %2x%3, has %4x%5")
                                .arg(text)
                                .arg(needs.width())
                                .arg(needs.height())
                                .arg(box.width())
                                .arg(box.height())));
        // A text that fits on one line keeps the bar's usual height; a longer one makes
        // it taller rather than being cut.
        QCOMPARE(bar.height() > dp(40) + 0.5, fm.horizontalAdvance(text) > box.width());

        // The button is inside the bar at its right, clear of the text; the bar is above
        // the controls and inside the view.
        MvPressable *go = nullptr;
        for (MvPressable *p : overlay.findChildren<MvPressable *>())
            if (p->accessibleName() == L("去设置"))
                go = p;
        QVERIFY(go && go->isVisibleTo(&overlay));
        QVERIFY(bar.contains(QRectF(go->geometry())));
        QVERIFY(QRectF(go->geometry()).left() >= box.right());
        QVERIFY(qAbs(QRectF(go->geometry()).center().y() - bar.center().y()) <= 0.5);
        QVERIFY(bar.top() >= 0);
        for (const CallButton *control : overlay.controls())
            QVERIFY(bar.bottom() <= control->geometry().top());
        // The bar's words are read with its button.
        QCOMPARE(go->accessibleDescription(), text);
        const QImage drawn = overlay.grab().toImage();
        const QString folder = qEnvironmentVariable("ZINDLE_CALL_SHOTS");
        if (!folder.isEmpty())
            drawn.save(folder + QStringLiteral("/permission-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()))
                                    .replace(QLatin1Char(' '), QLatin1Char('-'))
                                    .remove(QLatin1Char(',')));
    }

    // The folded chip shows its line uncut in every language: it widens (within a
    // limit) when the line is longer than its usual width allows.
    void chipShowsItsLineUncut_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("away");
        QTest::addColumn<bool>("wider");
        QTest::newRow("Chinese: the usual width") << false << false << false;
        QTest::newRow("English: wider") << true << false << true;
        QTest::newRow("English, the call on another device: wider") << true << true << true;
    }
    void chipShowsItsLineUncut()
    {
        QFETCH(bool, english);
        QFETCH(bool, away);
        QFETCH(bool, wider);
        mvApplyLang(english ? MvLang::en : MvLang::zh);
        Device &a = m_world->device(m_ann);
        Device &b = m_world->device(m_bob);
        // The chip shown: the callee's, or the caller's other device's.
        Device &viewer = away ? m_world->device(m_ann, QStringLiteral("d2")) : b;
        QWidget home;
        home.resize(800, 600);
        home.show();
        CallStage stage(viewer.call.get(), nullptr, &home);
        stage.resize(800, 600);
        zt::launch(a.call->invite(QStringLiteral("video"), m_bob, QStringLiteral("bob"), QString()));
        QVERIFY(World::until([&] { return viewer.phase() == (away ? CallPhase::away : CallPhase::incoming); }));
        viewer.call->minimize();
        stage.setFoldValue(1);
        const int shown = stage.chip()->width();
        QCOMPARE(shown > 176, wider);
        QVERIFY2(stage.chip()->wantedWidth() <= shown, qPrintable(stage.chip()->line()));
        QCOMPARE(stage.chip()->shownLine(), stage.chip()->line());
        QVERIFY(shown <= 260);
        zt::launch(a.call->hangup());
        QVERIFY(World::until([&] { return a.phase() == CallPhase::idle && b.phase() == CallPhase::idle; }));
        mvApplyLang(MvLang::zh);
    }

    void stageFoldsSnapsAndClamps()
    {
        Device &a1 = m_world->device(m_ann, QStringLiteral("d1"));
        Device &a2 = m_world->device(m_ann, QStringLiteral("d2"));
        QWidget home;
        home.resize(800, 600);
        home.show();
        CallStage stage(a2.call.get(), nullptr, &home);
        stage.resize(800, 600);
        stage.topInset = 0;
        zt::launch(a1.call->invite(QStringLiteral("voice"), m_bob, QStringLiteral("bob"), QString()));
        QVERIFY(World::until([&] { return a2.phase() == CallPhase::away; }));
        // The call elsewhere shows at once as the chip near the top-right corner.
        stage.setFoldValue(1);
        // As wide as its line needs (this one is longer than the usual 176).
        const int w = int(stage.floatSize().width());
        QVERIFY(w >= stage.chip()->wantedWidth() && w > 176);
        QCOMPARE(stage.floatPos(), QPointF(800 - w - 8, 64));
        QCOMPARE(stage.chip()->geometry(), QRect(800 - w - 8, 64, w, 62));
        QCOMPARE(stage.chip()->line(), QStringLiteral("另一台设备呼叫中"));
        // Dragged so that its centre is exactly in the middle: it snaps right.
        stage.dragBy(QPointF(400 - w / 2.0 - (800 - w - 8), 0));
        QCOMPARE(stage.floatPos().x() + w / 2.0, 400.0);
        stage.snapToEdge();
        QVERIFY(QTest::qWaitFor([&] { return stage.floatPos().x() == 800 - w - 8; }, 2000));
        stage.dragBy(QPointF(-1000, 1000));
        QCOMPARE(stage.floatPos(), QPointF(8, 600 - 62 - 8));
        // Too small a home screen keeps the window at its margins.
        stage.resize(100, 40);
        stage.clampFloat();
        QCOMPARE(stage.floatPos(), QPointF(8, 8));
        // A tap on the folded chip opens the full view.
        stage.chip()->tap();
        QVERIFY(!a2.call->minimized());
    }

    // At rest the stage takes the pointer only where its card is: the home screen
    // around the folded chip or the floating video, and after the window was dragged
    // and snapped to a side, takes its own clicks; the full view takes them all.
    void stageTakesThePointerOnlyOnItsCard_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("fold");
        QTest::addColumn<bool>("drag");
        QTest::newRow("full view") << false << false << false;
        QTest::newRow("folded chip") << false << true << false;
        QTest::newRow("folded chip, dragged and snapped") << false << true << true;
        QTest::newRow("floating video, dragged and snapped") << true << true << true;
    }
    void stageTakesThePointerOnlyOnItsCard()
    {
        QFETCH(bool, video);
        QFETCH(bool, fold);
        QFETCH(bool, drag);
        Device &a = m_world->device(m_ann);
        Device &b = m_world->device(m_bob);
        a.media->peersOnJoin = {RoomPeer{m_bob}};
        QWidget home;
        home.resize(800, 600);
        auto *behind = new QWidget(&home); // the home screen under the stage
        behind->setGeometry(home.rect());
        CallStage stage(a.call.get(), nullptr, &home);
        stage.resize(800, 600);
        home.show();
        zt::launch(a.call->invite(video ? QStringLiteral("video") : QStringLiteral("voice"), m_bob,
                                  QStringLiteral("bob"), QString()));
        QVERIFY(World::until([&] { return b.phase() == CallPhase::incoming; }));
        zt::launch(b.call->accept());
        QVERIFY(World::until([&] { return a.phase() == CallPhase::live; }));
        if (video)
            a.media->rooms.last()->showRemoteVideo(m_bob, QSize(1280, 720));
        if (fold) {
            a.call->minimize();
            stage.setFoldValue(1);
        }
        const QSize card = stage.floatSize().toSize();
        if (drag) {
            const QPoint from = (stage.floatPos() + QPointF(card.width() / 2.0, card.height() / 2.0)).toPoint();
            press(&stage, from, from - QPoint(500, 0));
            // Released left of the middle: it snaps to the left side.
            QTRY_COMPARE(stage.floatPos().x(), CallStage::kEdge);
        }
        const QRect cardBox(stage.floatPos().toPoint(), card);
        const auto onStage = [&](QPoint p) {
            const QWidget *w = home.childAt(p);
            return w && (w == &stage || stage.isAncestorOf(w));
        };
        QVERIFY(onStage(cardBox.center()));
        for (const QPoint p : {QPoint(400, 300), QPoint(20, 580), QPoint(790, 10)}) {
            if (!cardBox.contains(p))
                QVERIFY2(onStage(p) == !fold, qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
        }
        zt::launch(a.call->hangup());
        QVERIFY(World::until([&] { return a.phase() == CallPhase::idle && b.phase() == CallPhase::idle; }));
    }

    // When the call ends the keyboard goes back to where it was before the call's view
    // took it (the chat's input), from the full view or the folded chip; a field the user
    // went to meanwhile keeps it, and a field gone meanwhile leaves it out of the views.
    void focusReturnsWhenTheCallEnds_data()
    {
        QTest::addColumn<bool>("callee");
        QTest::addColumn<bool>("folded");
        QTest::addColumn<bool>("peerEnds");
        QTest::addColumn<QString>("meanwhile"); // "", "moved on", "input gone"
        QTest::newRow("caller cancels") << false << false << false << "";
        QTest::newRow("callee declines") << true << false << false << "";
        QTest::newRow("the peer cancels, chip focused") << true << true << true << "";
        QTest::newRow("the user moved on while folded") << false << true << true << "moved on";
        QTest::newRow("the input gone meanwhile") << false << false << true << "input gone";
    }
    void focusReturnsWhenTheCallEnds()
    {
        QFETCH(bool, callee);
        QFETCH(bool, folded);
        QFETCH(bool, peerEnds);
        QFETCH(QString, meanwhile);
        Device &a = m_world->device(m_ann);
        Device &b = m_world->device(m_bob);
        Device &mine = callee ? b : a;
        Device &peer = callee ? a : b;
        QWidget home;
        home.resize(800, 600);
        auto *plus = new QLineEdit(&home); // first in the chain: where a hidden view would send the keyboard
        plus->setGeometry(10, 10, 100, 30);
        QPointer<QLineEdit> input = new QLineEdit(&home); // the chat's input, behind the call
        input->setGeometry(10, 550, 300, 30);
        auto *other = new QLineEdit(&home);
        other->setGeometry(400, 550, 300, 30);
        CallStage stage(mine.call.get(), nullptr, &home);
        stage.resize(800, 600);
        home.show();
        QApplication::setActiveWindow(&home);
        QVERIFY(QTest::qWaitForWindowActive(&home));
        input->setFocus(Qt::OtherFocusReason);
        zt::launch(a.call->invite(QStringLiteral("voice"), m_bob, QStringLiteral("bob"), QString()));
        QVERIFY(World::until([&] { return b.phase() == CallPhase::incoming; }));
        QVERIFY(stage.overlay()->isAncestorOf(QApplication::focusWidget()));
        if (folded) {
            mine.call->minimize();
            stage.setFoldValue(1);
            QCOMPARE(QApplication::focusWidget(), stage.chip());
        }
        if (meanwhile == QLatin1String("moved on"))
            other->setFocus(Qt::MouseFocusReason);
        if (meanwhile == QLatin1String("input gone"))
            delete input;
        if (peerEnds)
            zt::launch(peer.call->hangup());
        else
            stage.overlay()->controls().first()->tap(); // cancel, or decline
        QVERIFY(World::until([&] { return a.phase() == CallPhase::idle && b.phase() == CallPhase::idle; }));
        QVERIFY(!stage.isVisible());
        QWidget *now = QApplication::focusWidget();
        if (meanwhile.isEmpty())
            QCOMPARE(now, input.data());
        else if (meanwhile == QLatin1String("moved on"))
            QCOMPARE(now, other);
        else
            QVERIFY(!now || !stage.isAncestorOf(now));
    }

    // The full view covers the home screen, so the keyboard works in it: it takes the
    // focus from what was focused behind it, Tab and Shift+Tab go round its own controls
    // only, it keeps the focus when its controls change, and the focus follows it into
    // the floating window when it folds.
    void keyboardStaysInTheFullView_data()
    {
        QTest::addColumn<bool>("callee");
        QTest::addColumn<bool>("backwards");
        QTest::newRow("caller, Tab") << false << false;
        QTest::newRow("callee, Tab") << true << false;
        QTest::newRow("callee, Shift+Tab") << true << true;
    }
    void keyboardStaysInTheFullView()
    {
        QFETCH(bool, callee);
        QFETCH(bool, backwards);
        Device &a = m_world->device(m_ann);
        Device &b = m_world->device(m_bob);
        Device &mine = callee ? b : a;
        QWidget home;
        home.resize(800, 600);
        auto *behind = new QLineEdit(&home); // the chat's input, behind the call
        behind->setGeometry(10, 550, 300, 30);
        CallStage stage(mine.call.get(), nullptr, &home);
        stage.resize(800, 600);
        home.show();
        QApplication::setActiveWindow(&home);
        QVERIFY(QTest::qWaitForWindowActive(&home));
        behind->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), behind);
        zt::launch(a.call->invite(QStringLiteral("voice"), m_bob, QStringLiteral("bob"), QString()));
        QVERIFY(World::until([&] { return b.phase() == CallPhase::incoming; }));
        CallOverlay *overlay = stage.overlay();
        QVERIFY(overlay->isAncestorOf(QApplication::focusWidget()));
        // A menu or dialog closing hands the focus back to its opener behind the view.
        behind->setFocus(Qt::PopupFocusReason);
        QVERIFY(overlay->isAncestorOf(QApplication::focusWidget()));
        QSet<QWidget *> visited;
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(QApplication::focusWidget(), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                            backwards ? Qt::ShiftModifier : Qt::NoModifier);
            QWidget *now = QApplication::focusWidget();
            QVERIFY2(overlay->isAncestorOf(now), qPrintable(now ? now->accessibleName() : QStringLiteral("none")));
            visited << now;
        }
        for (CallButton *button : overlay->controls())
            QVERIFY(visited.contains(button));
        if (callee) {
            // Answered: the controls are rebuilt and the focus stays in the view.
            overlay->controls().at(1)->setFocus(Qt::TabFocusReason);
            overlay->controls().at(1)->tap();
            QVERIFY(World::until([&] { return b.phase() != CallPhase::incoming; }));
            QVERIFY(overlay->isAncestorOf(QApplication::focusWidget()));
        }
        mine.call->minimize();
        stage.setFoldValue(1);
        QCOMPARE(QApplication::focusWidget(), stage.chip());
        zt::launch(a.call->hangup());
        QVERIFY(World::until([&] { return a.phase() == CallPhase::idle && b.phase() == CallPhase::idle; }));
    }

    // The peer's picture fills the face circle of the full view and of the chip once it
    // arrives, asked for once however often they repaint; a failed one or a face that is
    // no picture's address leaves the coloured circle.
    void peerPictureInTheFaceCircle_data()
    {
        QTest::addColumn<QString>("face");
        QTest::addColumn<bool>("served");
        QTest::addColumn<int>("asks");
        QTest::newRow("picture arrives") << QStringLiteral("http://pics/bob.png") << true << 2;
        QTest::newRow("picture fails") << QStringLiteral("http://pics/bob.png") << false << 2;
        QTest::newRow("no picture address") << QString() << true << 0;
    }
    void peerPictureInTheFaceCircle()
    {
        QFETCH(QString, face);
        QFETCH(bool, served);
        QFETCH(int, asks);
        const QColor red(0xe0, 0x10, 0x10);
        int asked = 0;
        setNetImageLoader([&](const QString &url, int width, QObject *, std::function<void(const QImage &)> done) {
            ++asked;
            QCOMPARE(url, face);
            QImage picture;
            if (served) {
                picture = QImage(width, width, QImage::Format_RGB32);
                picture.fill(red);
            }
            done(picture);
        });
        Device &a = m_world->device(m_ann);
        CallOverlay overlay(a.call.get(), nullptr);
        overlay.resize(400, 700);
        VoiceChip chip(a.call.get());
        chip.resize(176, 62);
        zt::launch(a.call->invite(QStringLiteral("voice"), m_bob, QStringLiteral("bob"), face));
        QVERIFY(World::until([&] { return a.phase() == CallPhase::outgoing; }));
        for (int round = 0; round < 2; ++round) {
            const QImage full = overlay.grab().toImage();
            const QImage small = chip.grab().toImage();
            const double dpr = full.devicePixelRatio();
            // The face circles' centres.
            QCOMPARE(full.pixelColor(QPoint(int(200 * dpr), int((700 * 0.22 + 48) * dpr))) == red, served && asks > 0);
            QCOMPARE(small.pixelColor(QPoint(int(28 * dpr), int(31 * dpr))) == red, served && asks > 0);
        }
        QCOMPARE(asked, asks);
        zt::launch(a.call->hangup());
        QVERIFY(World::until([&] { return a.phase() == CallPhase::idle; }));
    }

    // Pictures of every phase for looking at (ZINDLE_CALL_SHOTS=<folder>).
    void shots()
    {
        const QString folder = qEnvironmentVariable("ZINDLE_CALL_SHOTS");
        if (folder.isEmpty())
            QSKIP("set ZINDLE_CALL_SHOTS to a folder to write the pictures");
        for (const MvLang lang : {MvLang::zh, MvLang::en}) {
            mvApplyLang(lang);
            const QString tag = lang == MvLang::zh ? QStringLiteral("zh") : QStringLiteral("en");
            Device &a = m_world->device(m_ann);
            Device &b = m_world->device(m_bob);
            a.media->peersOnJoin = {RoomPeer{m_bob}};
            CallOverlay ov(a.call.get(), nullptr);
            CallOverlay ib(b.call.get(), nullptr);
            ov.resize(420, 760);
            ib.resize(420, 760);
            zt::launch(a.call->invite(QStringLiteral("video"), m_bob, QStringLiteral("bob"), QString()));
            QVERIFY(World::until([&] { return b.phase() == CallPhase::incoming && a.call->peerRinging(); }));
            // The caller's camera is not allowed: the live view shows the permission bar.
            m_world->native->reply(QStringLiteral("zindle/call"), QStringLiteral("mediaStatus"),
                                   embed::MethodReply::success(embed::Value(embed::Value::Map{
                                       {QStringLiteral("active"), true},
                                       {QStringLiteral("mic"), QStringLiteral("granted")},
                                       {QStringLiteral("cam"), QStringLiteral("denied")}})));
            ov.grab().save(folder + QStringLiteral("/outgoing-") + tag + QStringLiteral(".png"));
            ib.grab().save(folder + QStringLiteral("/incoming-") + tag + QStringLiteral(".png"));
            VoiceChip chip(b.call.get());
            chip.resize(176, 62);
            chip.grab().save(folder + QStringLiteral("/chip-") + tag + QStringLiteral(".png"));
            zt::launch(b.call->accept());
            QVERIFY(World::until([&] { return a.phase() == CallPhase::live; }));
            a.media->rooms.last()->showRemoteVideo(m_bob, QSize(1280, 720));
            m_world->pass(5000);
            a.media->rooms.last()->setPeerMic(m_bob, true);
            ov.grab().save(folder + QStringLiteral("/live-video-") + tag + QStringLiteral(".png"));
            ov.toggleHud(); // the controls and the permission bar over the video
            ov.grab().save(folder + QStringLiteral("/live-controls-") + tag + QStringLiteral(".png"));
            ib.grab().save(folder + QStringLiteral("/live-callee-") + tag + QStringLiteral(".png"));
            zt::launch(a.call->hangup());
            QVERIFY(World::until([&] { return a.phase() == CallPhase::idle && b.phase() == CallPhase::idle; }));
            m_world->devices.clear();
        }
        mvApplyLang(MvLang::zh);
    }

private:
    std::unique_ptr<World> m_world;
    QString m_ann, m_bob;
};

ZINDLE_TEST(TestCallViews)
#include "tst_call_views.moc"
