// The sign-in page holds still and stays reachable: a notice that comes or goes moves
// no control; at the window's default and minimum sizes, in both modes and with the
// update bar offered, the main button and the mode link can be scrolled to in full and
// the bar never covers them; the buttons answer the keyboard and carry their names.

#include "test_main.h"

#include "shell_fixture.h"

#include "account/auth_page.h"
#include "ui/kit/form_column.h"
#include "update/app_update.h"
#include "update/update_bar.h"

#include <QScrollBar>

using namespace mv;
using namespace shelltest;

namespace {

// The program's window: its default and its minimum size, in logical pixels.
const QSize kDefaultWindow(1100, 760);
const QSize kMinimumWindow(420, 560);

// A child of a set height, as the form column measures its children.
struct Block : QWidget {
    QSize sizeHint() const override { return {100, 100}; }
};

QRect inPage(const QWidget *w, const QWidget *page) { return QRect(w->mapTo(page, QPoint(0, 0)), w->size()); }

} // namespace

class TestAuthLayout : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_world = std::make_unique<World>();
        m_updates = std::make_unique<AppUpdate>();
    }
    void cleanup()
    {
        m_world.reset();
        m_updates.reset();
    }

    void sizes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("signUp");
        QTest::newRow("default, sign-in") << kDefaultWindow << false;
        QTest::newRow("default, sign-up") << kDefaultWindow << true;
        QTest::newRow("minimum, sign-in") << kMinimumWindow << false;
        QTest::newRow("minimum, sign-up") << kMinimumWindow << true;
    }

    void noticeDoesNotMoveTheControls_data() { sizes_data(); }
    void noticeDoesNotMoveTheControls()
    {
        QFETCH(QSize, size);
        QFETCH(bool, signUp);
        AuthPage *page = open(size, signUp);
        const QList<QWidget *> controls{page->mainButton(), page->modeButton(), page->agreeRow()};
        QList<QRect> before;
        for (QWidget *c : controls)
            before << inPage(c, page);
        // A failed submit (the agreement is not ticked) shows a notice.
        click(page->mainButton());
        QVERIFY(!page->errorLine().isEmpty());
        settleFrames();
        for (qsizetype i = 0; i < controls.size(); ++i)
            QCOMPARE(inPage(controls[i], page), before[i]);
        // Ticking the agreement takes its notice away: nothing moves back either.
        page->agreeRow()->tapBox();
        QVERIFY(page->errorLine().isEmpty());
        settleFrames();
        for (qsizetype i = 0; i < controls.size(); ++i)
            QCOMPARE(inPage(controls[i], page), before[i]);
    }

    void everythingReachableWithTheUpdateBar_data() { sizes_data(); }
    void everythingReachableWithTheUpdateBar()
    {
        QFETCH(QSize, size);
        QFETCH(bool, signUp);
        m_updates->info().set(AppUpdateInfo{QStringLiteral("9.9"), false, QStringLiteral("https://zindle.example/get")});
        m_world->seams->updateBar = [this](QMarginsF margin) -> QWidget * { return new AppUpdateBar(*m_updates, margin); };
        AuthPage *page = open(size, signUp);
        auto *bar = page->findChild<AppUpdateBar *>();
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        auto *scroll = page->findChild<FormScroll *>();
        QVERIFY(scroll);
        const QRect barRect = inPage(bar, page);
        QVERIFY(page->rect().contains(barRect));
        for (QWidget *control : {static_cast<QWidget *>(page->mainButton()), static_cast<QWidget *>(page->modeButton())}) {
            scroll->ensureWidgetVisible(control, 0, 0);
            settleFrames();
            const QRect viewport = inPage(scroll->viewport(), page);
            const QRect at = inPage(control, page);
            QVERIFY2(viewport.contains(at), qPrintable(QStringLiteral("%1 not inside the visible area").arg(
                                                control->metaObject()->className())));
            QVERIFY(!barRect.intersects(at));
        }
    }

    // A centred form a little taller than its window gives up some of its top margin
    // (never more than down to the bottom one) before a scroll bar shows; a taller form
    // still scrolls, and a window with room keeps the whole top margin.
    void centredFormShrinksItsTopBeforeScrolling_data()
    {
        QTest::addColumn<int>("windowHeight");
        QTest::addColumn<bool>("scrolls");
        QTest::addColumn<int>("firstTop");
        // Margins 64 above and 28 below around 700 of content.
        QTest::newRow("room for all") << 900 << false << 64 + (900 - 64 - 28 - 700) / 2;
        QTest::newRow("short by 20") << 772 << false << 44;
        QTest::newRow("top down to the bottom margin") << 756 << false << 28;
        QTest::newRow("shorter still") << 740 << true << 28;
    }
    void centredFormShrinksItsTopBeforeScrolling()
    {
        QFETCH(int, windowHeight);
        QFETCH(bool, scrolls);
        QFETCH(int, firstTop);
        auto *column = new FormColumn(400);
        column->setMargins(24, 64, 28);
        column->setCentredVertically(true);
        QList<QWidget *> blocks;
        for (int i = 0; i < 7; ++i) {
            auto *block = new Block;
            column->add(block);
            blocks << block;
        }
        FormScroll scroll(column);
        scroll.resize(600, windowHeight);
        scroll.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scroll));
        settleFrames();
        QCOMPARE(scroll.verticalScrollBar()->maximum() > 0, scrolls);
        QCOMPARE(blocks.first()->y(), firstTop);
        for (qsizetype i = 1; i < blocks.size(); ++i)
            QCOMPARE(blocks[i]->y(), blocks[i - 1]->y() + 100);
    }

    // The buttons are named for assistive tools and pressed with the keyboard.
    void buttonsAnswerTheKeyboard()
    {
        AuthPage *page = open(kDefaultWindow, false);
        QCOMPARE(page->mainButton()->accessibleName(), L(QStringLiteral("登录")));
        QCOMPARE(page->modeButton()->accessibleName(), L(QStringLiteral("没有账号，去注册")));
        QVERIFY(page->mainButton()->focusPolicy() & Qt::TabFocus);
        page->modeButton()->setFocus();
        QTest::keyClick(page->modeButton(), Qt::Key_Space);
        QVERIFY(page->signUpMode());
        QCOMPARE(page->modeButton()->accessibleName(), L(QStringLiteral("已有账号，去登录")));
        page->mainButton()->setFocus();
        QTest::keyClick(page->mainButton(), Qt::Key_Return);
        QCOMPARE(page->errorLine(), L(QStringLiteral("请先阅读并勾选同意用户协议和隐私政策")));
    }

private:
    AuthPage *open(QSize size, bool signUp)
    {
        auto *page = new AuthPage(m_world->seams, false);
        m_world->show(page, size);
        (void)waitFor([&] { return !page->booting(); });
        if (signUp)
            page->flipMode();
        settleFrames();
        return page;
    }

    std::unique_ptr<World> m_world;
    std::unique_ptr<AppUpdate> m_updates; // this test's update service
};

ZINDLE_TEST(TestAuthLayout)
#include "tst_auth_layout.moc"
