// The window's overlay: routes below floating entries in a fixed order, placement of
// menus and banners, and the script that answers dialogs.

#include "test_main.h"
#include "ui_fixture.h"

#include "ui/kit/center_toast.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/toolkit/dialog_script.h"

#include <QTest>

using namespace mv;
using namespace uitest;

namespace {

// Bottom to top, as the widgets are actually stacked on screen.
QList<QWidget *> zOrder(QWidget *parent)
{
    QList<QWidget *> out;
    for (QObject *o : parent->children())
        if (auto *w = qobject_cast<QWidget *>(o); w && w->isVisible())
            out << w;
    return out;
}

class Banner : public QWidget {
public:
    QSize sizeHint() const override { return QSize(360, 72); }
};

} // namespace

class TestOverlay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useSourceTexts(); }

    void floatingEntriesStayAboveLaterDialogs()
    {
        Stage stage;
        auto *page = new Page;
        stage.nav->push(page);
        showCenterToast(page, QStringLiteral("已保存"));
        CenterToastHost *toast = CenterToastHost::current();
        QVERIFY(toast);
        QCOMPARE(toast->parentWidget(), stage.host);

        // A dialog opened after the toast goes under it.
        auto dialog = run(showJbConfirm(page, QStringLiteral("删除聊天"), QString()));
        QWidget *dialogShell = stage.nav->current()->widget();
        QVERIFY(stage.nav->current()->isModal());
        QCOMPARE(stage.host->stack(), (QList<QWidget *>{stage.root, page, dialogShell, toast}));
        QCOMPARE(zOrder(stage.host).last(), toast);
        QCOMPARE(zOrder(stage.nav).last(), dialogShell);

        // A banner inserted later is above the toast; dialogs pushed now still go under both.
        auto *banner = new Banner;
        stage.host->insertEntry(banner, OverlayHost::topCentre(12));
        QCOMPARE(stage.host->entries(), (QList<QWidget *>{toast, banner}));
        auto second = run(showJbConfirm(page, QStringLiteral("再来一次"), QString()));
        QCOMPARE(stage.host->stack().mid(4), (QList<QWidget *>{toast, banner}));
        QCOMPARE(zOrder(stage.host).mid(zOrder(stage.host).size() - 2), (QList<QWidget *>{toast, banner}));
        QCOMPARE(banner->geometry(), QRect((800 - 360) / 2, dpi(12), 360, 72));

        // The toast never takes a tap: the click lands on the dialog's barrier.
        QCOMPARE(stage.top.childAt(stage.top.rect().center()) == toast, false);
        stage.nav->popUntil([](Route *r) { return r->isOpaque(); });
        QVERIFY(dialog->done);
        QVERIFY(second->done);
    }

    void anchoredMenuStaysInsideTheWindow_data()
    {
        QTest::addColumn<QPoint>("anchor");
        QTest::addColumn<QPoint>("placed");
        // A 200x150 menu in an 800x600 window, 8 px from every edge.
        QTest::newRow("fits") << QPoint(100, 100) << QPoint(100, 100);
        QTest::newRow("past the right edge") << QPoint(700, 100) << QPoint(800 - 8 - 200, 100);
        QTest::newRow("past the bottom") << QPoint(100, 560) << QPoint(100, 600 - 8 - 150);
        QTest::newRow("above the top left") << QPoint(-30, -5) << QPoint(8, 8);
    }
    void anchoredMenuStaysInsideTheWindow()
    {
        QFETCH(QPoint, anchor);
        QFETCH(QPoint, placed);
        Stage stage;
        auto *menu = new QWidget;
        menu->setFixedSize(200, 150);
        auto out = run(awaitRoute(stage.nav->push<int>(menu, RouteOptions::menu(anchor))));
        QCOMPARE(menu->geometry().topLeft(), placed);
        // A tap outside closes it without a value.
        QTest::mouseClick(stage.nav->current()->widget(), Qt::LeftButton, {}, QPoint(790, 590));
        QVERIFY(out->done);
        QVERIFY(!out->value->has_value());
    }

    void scriptAnswersChoicesAndReportsStrays()
    {
        Stage stage;
        DialogScript script;
        script.next().tap(QStringLiteral("8 小时"));
        QList<JbChoice<int>> choices{{1, QStringLiteral("1 小时")}, {8, QStringLiteral("8 小时")},
                                     {0, QStringLiteral("关闭"), true}};
        auto picked = run(showJbChoices<int>(stage.root, choices, QStringLiteral("免打扰")));
        QTRY_VERIFY(picked->done);
        QCOMPARE(picked->value.value(), std::optional<int>(8));
        QCOMPARE(script.seen().size(), std::size_t(1));
        QCOMPARE(script.seen()[0].kind, QStringLiteral("choices"));
        QCOMPARE(script.seen()[0].labels,
                 (QStringList{QStringLiteral("1 小时"), QStringLiteral("8 小时"), QStringLiteral("关闭"), L("取消")}));

        // No step left: the next dialog is dismissed and reported.
        auto stray = run(showJbConfirm(stage.root, QStringLiteral("意外"), QString()));
        QTRY_VERIFY(stray->done);
        QCOMPARE(stray->value.value(), false);
        QCOMPARE(script.problems().size(), 1);
        QVERIFY(script.problems()[0].contains(QStringLiteral("意外")));
        QCOMPARE(stage.nav->depth(), 1);
    }
};

ZINDLE_TEST(TestOverlay)
#include "tst_overlay.moc"
