// Where the anchored menu and the message menu stage put their cards, and the menus
// answering their callers.

#include "test_main.h"
#include "ui_fixture.h"

#include "ui/kit/jb_menu.h"
#include "ui/kit/menu_placement.h"
#include "ui/kit/message_stage.h"

#include "core/appearance.h"
#include "ui/toolkit/ui_env.h"

#include <QScopeGuard>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace mv;
using namespace uitest;

// Checks where menus are placed and what they hand back to their callers. The first half feeds
// plain numbers to the geometry functions and compares rectangles worked out by hand; the second
// half opens real menus on a Stage, drives them with mouse, keys or tap(), and reads the answer
// from the launched task. Qt Test runs each _data slot first and then its partner once per row, so
// the names and types in QFETCH must match the addColumn calls. Menu tests share one order:
// launch, settleFrames(), find the layer as the current page, close it, settle again, then check
// that the task is done. The UI scale and the motion switch outlive a single row, so the tests
// that change them also put them back.
Q_DECLARE_METATYPE(QRectF)
Q_DECLARE_METATYPE(QSizeF)
Q_DECLARE_METATYPE(QMarginsF)

class TestMenuPlacement : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this slot once, before the first test, so what it sets up holds for all the
    // rows that follow.
    void initTestCase() { useSourceTexts(); }

    // The rows assume the 1000 × 700 window that anchored() passes. With 8 px kept free at each
    // edge, a card may span 8 to 992 across and 8 to 692 down, less the safe insets, and it stands
    // 6 px off its anchor. In the first row the top is 100 + 30 + 6 = 136.
    void anchored_data()
    {
        QTest::addColumn<QRectF>("anchor");
        QTest::addColumn<QSizeF>("panel");
        QTest::addColumn<QMarginsF>("safe");
        QTest::addColumn<QRectF>("expected");
        const QSizeF menu(240, 200);
        QTest::newRow("below, left edges") << QRectF(100, 100, 80, 30) << menu << QMarginsF() << QRectF(100, 136, 240, 200);
        // Centre at 700 > 55 % of 1000: right edges meet.
        QTest::newRow("right part") << QRectF(660, 100, 80, 30) << menu << QMarginsF() << QRectF(500, 136, 240, 200);
        // Below the anchor the card would run from 686 to 886, past the limit of 692, so it goes
        // above instead: 650 - 6 - 200 = 444.
        QTest::newRow("near the bottom opens above")
            << QRectF(100, 650, 80, 30) << menu << QMarginsF() << QRectF(100, 444, 240, 200);
        // Fits neither below nor above: beside the anchor, as far down as it fits.
        QTest::newRow("fits nowhere: beside") << QRectF(100, 150, 80, 30) << QSizeF(240, 600) << QMarginsF()
                                              << QRectF(186, 92, 240, 600);
        // To the right the card would start at 986 and end at 1226, beyond 992, so its right edge
        // goes 6 px before the anchor: 700 - 6 - 240 = 454. The top is 692 - 600 = 92, the lowest
        // place where the full height still fits.
        QTest::newRow("fits nowhere: beside, on the left")
            << QRectF(700, 150, 280, 30) << QSizeF(240, 600) << QMarginsF() << QRectF(454, 92, 240, 600);
        // No room beside (a bubble across the window): shorter, on the roomier side.
        QTest::newRow("fits nowhere: shorter below") << QRectF(20, 150, 960, 30) << QSizeF(240, 600) << QMarginsF()
                                                     << QRectF(20, 186, 240, 506);
        // Below the anchor there are 692 - 536 = 156 px, above it 500 - 6 - 8 = 486, so the card
        // goes above and is cut to 486. It still ends 6 px short of the anchor.
        QTest::newRow("fits nowhere: shorter above") << QRectF(20, 500, 960, 30) << QSizeF(240, 600) << QMarginsF()
                                                     << QRectF(20, 8, 240, 486);
        // Not even 120 on either side: 8 px inside the top, over the anchor.
        QTest::newRow("fits nowhere at all") << QRectF(20, 100, 960, 500) << QSizeF(240, 600) << QMarginsF()
                                             << QRectF(20, 8, 240, 600);
        // Aligning left edges would give 2, but the safe inset adds to the margin: 10 + 8 = 18.
        QTest::newRow("kept inside the left edge")
            << QRectF(2, 100, 20, 20) << menu << QMarginsF(10, 0, 0, 0) << QRectF(18, 126, 240, 200);
        // The anchor's centre at 1000 is past 550, so right edges would meet and the left would be
        // 1100 - 240 = 860. The card would then leave the window, so it is pulled back to 992 -
        // 240 = 752.
        QTest::newRow("kept inside the right edge")
            << QRectF(900, 100, 200, 20) << menu << QMarginsF() << QRectF(752, 126, 240, 200);
        // The inset lowers the bottom limit to 700 - 100 - 8 = 592. A card from 536 to 736 no
        // longer fits below, although it would end too low even at 692, so it opens above at 500 -
        // 6 - 200 = 294.
        QTest::newRow("safe bottom inset") << QRectF(100, 500, 80, 30) << menu << QMarginsF(0, 0, 0, 100)
                                           << QRectF(100, 294, 240, 200);
    }
    void anchored()
    {
        QFETCH(QRectF, anchor);
        QFETCH(QSizeF, panel);
        QFETCH(QMarginsF, safe);
        QFETCH(QRectF, expected);
        QCOMPARE(anchoredMenuRect(anchor, panel, QSizeF(1000, 700), safe), expected);
    }

    // The width follows the content, held between 220 and the smaller of 360 and the window width
    // less 16. The height is capped at the window height less 16, as in 700 - 16 = 684, and that
    // cap does not sink below 120.
    void anchoredSize_data()
    {
        QTest::addColumn<QSizeF>("content");
        QTest::addColumn<double>("windowHeight");
        QTest::addColumn<QSizeF>("expected");
        // The window width is the last column while QSizeF takes it first, so anchoredSize() swaps
        // the two when it builds the window size. Keep that in mind when adding rows.
        QTest::addColumn<double>("windowWidth");
        QTest::newRow("narrow content widens to 220") << QSizeF(150, 300) << 700.0 << QSizeF(220, 300) << 1000.0;
        QTest::newRow("a long entry widens the panel") << QSizeF(310, 300) << 700.0 << QSizeF(310, 300) << 1000.0;
        QTest::newRow("wide content stops at the maximum") << QSizeF(500, 300) << 700.0 << QSizeF(360, 300) << 1000.0;
        // 300 - 16 = 284 is less than the usual maximum of 360, so the window sets the limit.
        QTest::newRow("a narrow window holds the panel") << QSizeF(500, 300) << 700.0 << QSizeF(284, 300) << 300.0;
        // 200 - 16 = 184 falls under the minimum of 220. The minimum wins, even though the panel
        // is then wider than the window.
        QTest::newRow("a tiny window keeps 220") << QSizeF(500, 300) << 700.0 << QSizeF(220, 300) << 200.0;
        QTest::newRow("taller than the window scrolls") << QSizeF(250, 900) << 700.0 << QSizeF(250, 684) << 1000.0;
        // 100 - 16 = 84 would leave too little to scroll in, so the floor of 120 applies and the
        // panel is taller than the window.
        QTest::newRow("tiny window keeps 120") << QSizeF(250, 400) << 100.0 << QSizeF(250, 120) << 1000.0;
    }
    void anchoredSize()
    {
        QFETCH(QSizeF, content);
        QFETCH(double, windowHeight);
        QFETCH(QSizeF, expected);
        QFETCH(double, windowWidth);
        QCOMPARE(anchoredMenuSize(content, QSizeF(windowWidth, windowHeight), QMarginsF()), expected);
    }

    // The card of an anchored menu is as wide as its longest entry needs, so no label is
    // cut short (in both languages).
    void longEntryFitsTheCard_data()
    {
        // The label is the starting text and more is the piece added to it until it is wide
        // enough. That piece must not be empty, or the loop in the test would never end.
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("more");
        QTest::newRow("English") << QStringLiteral("Hide my Moments from them") << QStringLiteral(" now");
        QTest::newRow("Chinese") << QStringLiteral("不让他（她）看我的朋友圈") << QStringLiteral("吧");
    }
    void longEntryFitsTheCard()
    {
        QFETCH(QString, label);
        QFETCH(QString, more);
        // Past the old limit of 280 and within the new one, whatever the font's metrics.
        const auto hintOf = [](const QString &text) {
            JbMenuAction probe(JbIcon::Copy, text, [] {});
            return probe.sizeHint().width();
        };
        // Growing the label by measured width rather than by a fixed count keeps the test
        // independent of the installed font.
        while (hintOf(label) <= dpi(290))
            label += more;
        // Guards the test itself: if one added piece jumped too far, the entry could need more
        // than the card's maximum of 360 and the width check below would fail for the wrong
        // reason.
        QVERIFY(hintOf(label) < dpi(350));
        Stage stage;
        auto *entry = JbMenuAction::returning(JbIcon::Copy, label, 1);
        auto out = zt::launch(showAnchoredMenuAny(stage.root, QRectF(100, 100, 50, 20),
                                                  {JbMenuAction::returning(JbIcon::Copy, QStringLiteral("复制"), 0), entry}));
        settleFrames();
        auto *layer = qobject_cast<AnchoredMenuLayer *>(stage.nav->current()->page());
        QVERIFY(layer);
        QVERIFY2(entry->sizeHint().width() > dpi(280), "the label is longer than the old limit");
        // The real check: after layout the entry has at least the width it asks for. The message
        // gives both widths, since they depend on the font.
        QVERIFY2(entry->width() >= entry->sizeHint().width(),
                 qPrintable(QStringLiteral("entry %1 wide, needs %2").arg(entry->width()).arg(entry->sizeHint().width())));
        QCOMPARE(layer->card()->width(), layer->cardRect().width());
        // The card starts at x = 100 and is at most 360 wide, so x = 700 lies outside it and the
        // click dismisses the menu, which lets the launched task finish.
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(700, 500));
        settleFrames();
        QVERIFY(out->done);
    }

    // An area that spans practically the whole width counts as no area at all: the second row
    // starts at 0.5, yet the result is the full window, with the top going from 60 back to 0. An
    // area that covers only part of the width is kept unchanged.
    void stageArea_data()
    {
        QTest::addColumn<bool>("given");
        QTest::addColumn<QRectF>("area");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("none: the window") << false << QRectF() << QRectF(0, 0, 1000, 700);
        QTest::newRow("full width: the window") << true << QRectF(0.5, 60, 999.5, 600) << QRectF(0, 0, 1000, 700);
        QTest::newRow("the chat pane") << true << QRectF(300, 60, 700, 600) << QRectF(300, 60, 700, 600);
    }
    void stageArea()
    {
        QFETCH(bool, given);
        QFETCH(QRectF, area);
        QFETCH(QRectF, expected);
        // The mv:: prefix is needed because this slot has the same name and would hide the free
        // function inside the class. The explicit optional gives both branches of the conditional
        // a common type.
        QCOMPARE(mv::stageArea(given ? std::optional<QRectF>(area) : std::nullopt, QSizeF(1000, 700)), expected);
    }

    // The card is 250 wide in a 1000 px area, so its left edge may lie between 8 and 1000 - 8 -
    // 250 = 742.
    void cardLeft_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("service");
        QTest::addColumn<double>("inset");
        QTest::addColumn<QRectF>("bubble");
        QTest::addColumn<double>("expected");
        const QRectF b(400, 300, 200, 50);
        QTest::newRow("others: left edge + inset") << false << false << 12.0 << b << 412.0;
        QTest::newRow("others beside an avatar") << false << false << 48.0 << b << 448.0;
        // The bubble ends at 600, so 600 - 12 - 250 = 338.
        QTest::newRow("own: right edge - inset - w") << true << false << 12.0 << b << 338.0;
        // The bubble's centre is at 500, so 500 - 125 = 375; the inset of 12 plays no part.
        QTest::newRow("service: centred") << false << true << 12.0 << b << 375.0;
        // 900 + 12 = 912 is beyond 742, so the limit is used.
        QTest::newRow("kept inside the right") << false << false << 12.0 << QRectF(900, 300, 90, 50) << 742.0;
        // The bubble ends at 100, and 100 - 12 - 250 = -162 is raised to 8.
        QTest::newRow("kept inside the left") << true << false << 12.0 << QRectF(10, 300, 90, 50) << 8.0;
    }
    void cardLeft()
    {
        QFETCH(bool, own);
        QFETCH(bool, service);
        QFETCH(double, inset);
        QFETCH(QRectF, bubble);
        QFETCH(double, expected);
        QCOMPARE(stageCardLeft(250, bubble, QRectF(0, 0, 1000, 700), own, service, inset), expected);
    }

    // Bubble, 8 px gap and menu must fit between T and B. In the first row 200 + 60 + 8 + 300 =
    // 568 is within 692, so the bubble keeps its place.
    void stageVertical_data()
    {
        QTest::addColumn<QRectF>("bubble");
        QTest::addColumn<QSizeF>("header");
        QTest::addColumn<double>("menuHeight");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("gap");
        // Window 1000 × 700, no insets: T = 8, B = 692.
        QTest::newRow("in place") << QRectF(100, 200, 300, 60) << QSizeF() << 300.0 << true << 200.0 << 0.0;
        // The menu would end at 600 + 60 + 8 + 300 = 968. Counting back from B puts the bubble at
        // 692 - 300 - 8 - 60 = 324.
        QTest::newRow("slides up so the menu fits")
            << QRectF(100, 600, 300, 60) << QSizeF() << 300.0 << true << 324.0 << 0.0;
        // The header needs its own 44 px and an 8 px gap above the bubble, so the bubble moves
        // down from 10 to 8 + 52 = 60. The 52 is also what gap reports; without a header it is 0.
        QTest::newRow("header gap at the top") << QRectF(100, 10, 300, 60) << QSizeF(280, 44) << 300.0 << true
                                               << 60.0 << 52.0;
        // 500 + 8 + 300 = 808 exceeds the 684 px between T and B, so no slide can show everything
        // and the whole becomes one column that starts at T.
        QTest::newRow("too tall: a column") << QRectF(100, 100, 300, 500) << QSizeF() << 300.0 << false << 8.0 << 0.0;
    }
    void stageVertical()
    {
        QFETCH(QRectF, bubble);
        QFETCH(QSizeF, header);
        QFETCH(double, menuHeight);
        QFETCH(bool, fits);
        QFETCH(double, target);
        QFETCH(double, gap);
        StageInput in;
        in.bubble = bubble;
        in.window = QSizeF(1000, 700);
        in.header = header;
        in.menu = QSizeF(250, menuHeight);
        const StageLayout l = stageLayout(in);
        QCOMPARE(l.top, 8.0);
        QCOMPARE(l.bottom, 692.0);
        QCOMPARE(l.fits, fits);
        QCOMPARE(l.targetTop, target);
        QCOMPARE(l.gap, gap);
        QCOMPARE(l.menuWidth, 250.0);
        // The column fills the width of the window between T and B. Aligned to B, the bubble's top
        // would be at 692 - 300 - 8 - 500 = -116, so the shift that puts it back at its old top of
        // 100 is 216.
        if (!fits) {
            QCOMPARE(l.column, QRectF(0, 8, 1000, 684));
            // Shifted down from where the bubble was until the motion ends.
            QCOMPARE(l.columnShift, 100.0 - (692.0 - 300 - 8 - 500));
        }
        // The argument is the progress of the motion: 0 gives the bubble's own place and 1 the
        // target. The column case is described by columnShift instead, so it is left out here.
        if (fits) {
            QCOMPARE(l.bubbleTopAt(0), bubble.top());
            QCOMPARE(l.bubbleTopAt(1), target);
        }
    }

    // The area, the safe inset and the keyboard each limit the stage, and the tightest one counts
    // at each end. The menu size is not set here, so the width of 250 comes out without the caller
    // giving one.
    void stageKeyboardAndArea()
    {
        StageInput in;
        in.bubble = QRectF(400, 500, 200, 40);
        in.window = QSizeF(1000, 700);
        in.area = QRectF(300, 50, 700, 600);
        in.keyboard = 200;
        in.safe = QMarginsF(0, 70, 0, 0);
        const StageLayout l = stageLayout(in);
        QCOMPARE(l.top, 78.0);           // max(50, 70) + 8
        QCOMPARE(l.bottom, 492.0);       // min(650, 700 - 200) - 8
        QCOMPARE(l.menuWidth, 250.0);
    }

    // A menu entry closes its menu with its value; a tap outside closes it with none.
    void anchoredMenuAnswers()
    {
        Stage stage;
        auto out = zt::launch(showAnchoredMenuAny(stage.root, QRectF(100, 100, 50, 20),
                                                  {JbMenuAction::returning(JbIcon::Copy, QStringLiteral("复制"), 7)}));
        settleFrames();
        auto *layer = qobject_cast<AnchoredMenuLayer *>(stage.nav->current()->page());
        QVERIFY(layer);
        // The anchor ends at y = 120 and the gap is 6, hence 126; the left edges meet at 100.
        QCOMPARE(layer->cardRect().topLeft(), QPoint(100, 126));
        auto *entry = qobject_cast<JbMenuAction *>(layer->card()->entries().first());
        QCOMPARE(entry->accessibleName(), QStringLiteral("复制"));
        QCOMPARE(entry->focusPolicy(), Qt::StrongFocus);
        entry->tap();
        settleFrames();
        QVERIFY(out->done);
        // There are two levels to test: the outer one says that the task produced a result, the
        // inner one that the menu was closed with a value. Only then may the std::any be read, and
        // any_cast must name the exact type passed to returning().
        QVERIFY(out->value && *out->value);
        QCOMPARE(std::any_cast<int>(**out->value), 7);

        auto none = zt::launch(showAnchoredMenuAny(stage.root, QRectF(100, 100, 50, 20),
                                                  {JbMenuAction::returning(JbIcon::Copy, QStringLiteral("复制"), 7)}));
        settleFrames();
        QTest::mouseClick(stage.nav->current()->page(), Qt::LeftButton, {}, QPoint(700, 500));
        settleFrames();
        QVERIFY(none->done);
        // Either level may be empty when the menu is dismissed, so both forms count as no answer.
        QVERIFY(!none->value || !*none->value);
    }

    // A widget's anchor is in logical px whatever the UI scale, so the menu opens right
    // under the widget and not a few per cent off.
    void menuOpensUnderItsWidget_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("100%") << 1.0;
        QTest::newRow("105% (default)") << 1.05;
        QTest::newRow("150%") << 1.5;
        QTest::newRow("200%") << 2.0;
    }
    void menuOpensUnderItsWidget()
    {
        QFETCH(double, scale);
        const double before = appDeskScale().value();
        // A failing QCOMPARE returns from the slot at once, so the scale is restored by a guard
        // and not by a last line. The guard is declared before the Stage and therefore runs after
        // the Stage is destroyed, which keeps one scale for the whole life of its widgets.
        const auto restore = qScopeGuard([&] { appDeskScale().set(before); });
        appDeskScale().set(scale);
        // Confirms that the new scale is in force before widgets are built with it.
        QCOMPARE(dp(1), scale);
        Stage stage;
        auto *button = new QWidget(stage.root);
        button->setGeometry(300, 120, 60, 30);
        button->show();
        const QPoint inWindow = button->mapTo(button->window(), QPoint(0, 0));
        const QRectF anchor = menuAnchorOf(button);
        // Widget geometry is in scaled pixels, so it is divided by the scale to get logical ones:
        // at 150% the 60 × 30 button gives an anchor of 40 × 20.
        QCOMPARE(anchor.topLeft(), QPointF(inWindow) / scale);
        QCOMPARE(anchor.size(), QSizeF(60, 30) / scale);
        // Without a widget the anchor is an empty rectangle.
        QCOMPARE(menuAnchorOf(nullptr), QRectF());

        auto out = zt::launch(
            showAnchoredMenuAny(stage.root, anchor, {JbMenuAction::returning(JbIcon::Copy, QStringLiteral("复制"), 7)}));
        settleFrames();
        auto *layer = qobject_cast<AnchoredMenuLayer *>(stage.nav->current()->page());
        QVERIFY(layer);
        // Left edges meet; the card starts 6 logical px under the widget.
        const QRect under = QRect(layer->mapFrom(layer->window(), button->mapTo(button->window(), QPoint(0, 0))), button->size());
        // cardRect() is in the layer's coordinates, which is why the button was mapped through the
        // window into the layer before the two are compared.
        const QRect card = layer->cardRect();
        QVERIFY2(qAbs(card.left() - under.left()) <= 1, qPrintable(QStringLiteral("card %1, widget %2")
                                                                       .arg(card.left())
                                                                       .arg(under.left())));
        // The 6 px gap scales too: 6.3 at 105%, 12 at 200%. Positions are whole pixels, hence the
        // tolerance. The sum uses top plus height because QRect::bottom() is one less than the
        // real edge, which the message makes up for with + 1.
        QVERIFY2(qAbs(card.top() - (under.top() + under.height() + 6 * scale)) <= 1.5,
                 qPrintable(QStringLiteral("card %1, widget bottom %2").arg(card.top()).arg(under.bottom() + 1)));
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(700, 500));
        settleFrames();
        QVERIFY(out->done);
    }

    // However the menu closes, the control that opened it has the focus again, not the
    // first control of the page (the page's "+" button took it before).
    void closedMenuGivesTheFocusBack_data()
    {
        // Each way of closing runs with and without motion, because focus has to come back in both
        // cases. The suffix keeps the row names apart.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("motion");
        for (const bool motion : {false, true}) {
            const char *m = motion ? " (motion)" : "";
            QTest::newRow(qPrintable(QStringLiteral("escape%1").arg(QLatin1String(m)))) << QStringLiteral("escape") << motion;
            QTest::newRow(qPrintable(QStringLiteral("entry%1").arg(QLatin1String(m)))) << QStringLiteral("entry") << motion;
            QTest::newRow(qPrintable(QStringLiteral("outside%1").arg(QLatin1String(m)))) << QStringLiteral("outside") << motion;
        }
    }
    void closedMenuGivesTheFocusBack()
    {
        QFETCH(QString, how);
        QFETCH(bool, motion);
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        // The "+" button comes first on the page on purpose: if focus fell back to the first
        // control, it would land here and not on the opener, and the last check would notice.
        auto *plus = new QPushButton(QStringLiteral("+"));
        auto *opener = new QPushButton(QStringLiteral("more"));
        layout->addWidget(plus);
        layout->addWidget(opener);
        Stage stage(QSize(800, 600), page);
        opener->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), opener);
        setMotionEnabled(motion);
        auto out = zt::launch(showAnchoredMenuAny(stage.root, QRectF(100, 100, 50, 20),
                                                  {JbMenuAction::returning(JbIcon::Copy, QStringLiteral("复制"), 1),
                                                   JbMenuAction::returning(JbIcon::Trash, QStringLiteral("删除"), 2)}));
        settleFrames();
        auto *layer = qobject_cast<AnchoredMenuLayer *>(stage.nav->current()->page());
        QVERIFY(layer);
        // With motion on, the card may take longer to appear than settleFrames() waits, so
        // visibility and focus are polled. The key presses below go to the focused widget and
        // reach the menu only once focus is inside the card.
        QTRY_VERIFY(layer->card()->isVisible());
        QTRY_VERIFY(layer->card()->isAncestorOf(QApplication::focusWidget()));
        if (how == QLatin1String("escape"))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else if (how == QLatin1String("entry"))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        else
            QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(700, 500));
        // Polled for the same reason: closing may take time with motion on. Motion is then
        // switched off again before the focus is checked, so that the next row starts without it.
        QTRY_VERIFY(out->done);
        setMotionEnabled(false);
        settleFrames();
        QCOMPARE(QApplication::focusWidget(), opener);
    }

    // A heading line above the entries does not take the focus: the first entry does, so
    // that Return picks it at once.
    void headingIsPassedOverByTheFocus_data()
    {
        QTest::addColumn<bool>("staged");
        QTest::newRow("anchored menu") << false;
        QTest::newRow("message menu stage") << true;
    }
    void headingIsPassedOverByTheFocus()
    {
        QFETCH(bool, staged);
        Stage stage(QSize(900, 600));
        auto *heading = new QLabel(QStringLiteral("禁言时长"));
        // The heading is a plain QLabel placed first, so a menu that simply focused its first
        // widget would choose it, and the cast to JbMenuAction below would give null.
        const QList<QWidget *> entries{heading, JbMenuAction::returning(JbIcon::Timer, QStringLiteral("10 分钟"), 600)};
        MessagePeek peek;
        peek.staged = true;
        peek.bubbleRect = QRectF(100, 300, 300, 60);
        peek.bubble = [] { return new QWidget; };
        // Both kinds of menu get the same entries and return the same kind of task, so one set of
        // checks serves both. The peek is used only by the staged row.
        auto out = staged ? zt::launch(showMessageMenuAny(stage.root, entries, peek))
                          : zt::launch(showAnchoredMenuAny(stage.root, QRectF(100, 100, 50, 20), entries));
        settleFrames();
        auto *entry = qobject_cast<JbMenuAction *>(QApplication::focusWidget());
        QVERIFY(entry);
        QCOMPARE(entry->label(), QStringLiteral("10 分钟"));
        QTest::keyClick(entry, Qt::Key_Return);
        settleFrames();
        QVERIFY(out->done);
        QVERIFY(out->value && *out->value);
        QCOMPARE(std::any_cast<int>(**out->value), 600);
    }

    // An opener gone from view meanwhile leaves the focus to the page's own choice.
    void hiddenOpenerLeavesTheFocusToThePage()
    {
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        auto *opener = new QPushButton(QStringLiteral("more"));
        layout->addWidget(opener);
        Stage stage(QSize(800, 600), page);
        opener->setFocus(Qt::TabFocusReason);
        auto out = zt::launch(showAnchoredMenuAny(stage.root, QRectF(100, 100, 50, 20),
                                                  {JbMenuAction::returning(JbIcon::Copy, QStringLiteral("复制"), 1)}));
        settleFrames();
        // Hidden while the menu is still open, so the widget that had the focus before can no
        // longer take it when the menu closes. Escape goes to the widget focused at that moment.
        opener->hide();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settleFrames();
        QVERIFY(out->done);
        QVERIFY(QApplication::focusWidget() != opener);
    }

    // The arrow keys walk the entries (round the ends), Home and End jump, and Return
    // picks the entry reached.
    void arrowKeysWalkTheMenu_data()
    {
        // Each entry returns its own index, so picked is the position reached. From entry 0, three
        // times Down goes 1, 2 and round to 0; Up goes round to 2; End then Up goes 2, 1.
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("picked");
        QTest::newRow("down once") << QList<int>{Qt::Key_Down} << 1;
        QTest::newRow("down twice") << QList<int>{Qt::Key_Down, Qt::Key_Down} << 2;
        QTest::newRow("down past the end") << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down} << 0;
        QTest::newRow("up from the first") << QList<int>{Qt::Key_Up} << 2;
        QTest::newRow("end then up") << QList<int>{Qt::Key_End, Qt::Key_Up} << 1;
        QTest::newRow("home") << QList<int>{Qt::Key_Down, Qt::Key_Home} << 0;
    }
    void arrowKeysWalkTheMenu()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, picked);
        Stage stage;
        auto out = zt::launch(showAnchoredMenuAny(stage.root, QRectF(100, 100, 50, 20),
                                                  {JbMenuAction::returning(JbIcon::Star, QStringLiteral("置顶"), 0),
                                                   JbMenuAction::returning(JbIcon::Copy, QStringLiteral("复制"), 1),
                                                   JbMenuAction::returning(JbIcon::Trash, QStringLiteral("删除"), 2)}));
        settleFrames();
        auto *layer = qobject_cast<AnchoredMenuLayer *>(stage.nav->current()->page());
        QVERIFY(layer);
        QWidget *first = layer->card()->entries().first();
        // Sets the starting point to entry 0, on which the expected numbers depend.
        first->setFocus(Qt::TabFocusReason);
        // The focused widget is looked up again for each key, since each key may have moved the
        // focus to another entry.
        for (const int key : keys)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        settleFrames();
        QVERIFY(out->done);
        QVERIFY(out->value && *out->value);
        QCOMPARE(std::any_cast<int>(**out->value), picked);
    }

    // The drop action runs only after the stage has closed, also when it closes with
    // a value; lift runs before it opens.
    void stageLiftAndDrop()
    {
        Stage stage(QSize(900, 600));
        QStringList log;
        MessagePeek peek;
        peek.staged = true;
        // The bubble ends at 540 in a window 600 high. With the 8 px gap and margin, only 592 -
        // 548 = 44 px remain for the menu, so the stage has to move the bubble up.
        peek.bubbleRect = QRectF(100, 480, 300, 60);
        peek.bubble = [] { return new QWidget; };
        peek.lift = [&] { log << QStringLiteral("lift"); };
        peek.drop = [&] { log << QStringLiteral("drop"); };
        auto out = zt::launch(showMessageMenuAny(stage.root, {JbMenuAction::returning(JbIcon::Copy, QStringLiteral("复制"),
                                                                                    QStringLiteral("copy"))},
                                                 peek));
        settleFrames();
        // The stage is open now and only lift has run; a drop logged here would mean that it ran
        // too early.
        QCOMPARE(log, QStringList{QStringLiteral("lift")});
        auto *st = qobject_cast<MessageMenuStage *>(stage.nav->current()->page());
        QVERIFY(st);
        // The bubble slid up so that the menu fits below it.
        QVERIFY(st->bubble()->geometry().top() < 480);
        // QRect::bottom() is one less than the real edge, so this check allows one pixel of
        // rounding in the 8 px gap.
        QVERIFY(st->menuCard()->geometry().top() >= st->bubble()->geometry().bottom() + 8);
        qobject_cast<JbMenuAction *>(st->menuCard()->entries().first())->tap();
        settleFrames();
        QVERIFY(out->done);
        QCOMPARE(log, (QStringList{QStringLiteral("lift"), QStringLiteral("drop")}));
        QCOMPARE(std::any_cast<QString>(**out->value), QStringLiteral("copy"));
    }

    // The same arguments give different peeks depending on the last flag: the staged form takes
    // the 48 px inset, the area and both actions, while the popup form falls back to 12 and drops
    // the area and the actions even though they were passed. The own form keeps 12 even when
    // staged, and without an area it has none.
    void peekForms()
    {
        const MessagePeek staged = messagePeekFor(QRectF(1, 2, 3, 4), {}, false, false, true, true, QRectF(0, 0, 500, 400),
                                                  [] {}, [] {});
        QCOMPARE(staged.sideInset, 48.0);
        QVERIFY(staged.stageArea.has_value());
        QVERIFY(bool(staged.lift) && bool(staged.drop));
        const MessagePeek popup = messagePeekFor(QRectF(1, 2, 3, 4), {}, false, false, true, false,
                                                 QRectF(0, 0, 500, 400), [] {}, [] {});
        QCOMPARE(popup.sideInset, 12.0);
        QVERIFY(!popup.stageArea && !popup.lift && !popup.drop);
        const MessagePeek own = messagePeekFor(QRectF(), {}, true, false, true, true, std::nullopt);
        QCOMPARE(own.sideInset, 12.0);
        QVERIFY(!own.stageArea);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it;
// otherwise its meta-object code would not be compiled.
ZINDLE_TEST(TestMenuPlacement)
#include "tst_menu_placement.moc"
