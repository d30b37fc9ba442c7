// The page stack: awaited results, back handling, nested navigators, transparent
// routes over pages, replacement and removal, and what awaiting code sees when the
// pages around it go away.

#include "test_main.h"
#include "ui_fixture.h"

#include "core/co_guard.h"

#include <QSignalSpy>
#include <QTest>

using namespace mv;
using namespace uitest;

// Drives a navigator through real pushes, closes, key presses and clicks, then checks the stack
// depth and what the awaiting code received. Each test builds its own Stage, whose root page
// already counts as depth 1, so one push gives depth 2. Where a result matters, the push is
// usually wrapped in run(awaitRoute(...)), whose outcome is read back through done and value. Two
// tests start their own coroutine instead, to look at the world from the line after the co_await.
// The motion switch outlives a Stage, so it is reset between tests.
class TestNavigator : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useSourceTexts(); }
    // Qt Test runs this after each data row, even when a check has failed and left the test early,
    // so the row with motion on cannot affect what follows.
    void cleanup() { setMotionEnabled(false); }

    void pushedPageGivesItsValue_data()
    {
        QTest::addColumn<bool>("motion");
        QTest::addColumn<QString>("how");
        QTest::newRow("page closes itself") << false << "page";
        QTest::newRow("navigator pops") << false << "pop";
        QTest::newRow("page closes itself, with motion") << true << "page";
        QTest::newRow("route closes while covered") << false << "covered";
    }
    // The event loop is not run between the close and the checks, so the result has to arrive
    // within the close or pop call itself, with motion on as well.
    void pushedPageGivesItsValue()
    {
        QFETCH(bool, motion);
        QFETCH(QString, how);
        setMotionEnabled(motion);
        Stage stage;
        auto *page = new Page(QStringLiteral("mail"));
        auto out = run(awaitRoute(stage.nav->push<QString>(page)));
        QCOMPARE(stage.nav->depth(), 2);
        QVERIFY(!out->done);
        if (how == QLatin1String("page")) {
            page->close(QStringLiteral("a@b.c"));
        } else if (how == QLatin1String("pop")) {
            QVERIFY(stage.nav->pop(QStringLiteral("a@b.c")));
        } else {
            // A dialog is on top; the page below closes with its value anyway.
            stage.nav->push(new Page, RouteOptions::dialog());
            // The stack is root, page, dialog here, depth 3. Closing the middle route brings it to
            // 2 and must leave the dialog as the current one.
            page->close(QStringLiteral("a@b.c"));
            QCOMPARE(stage.nav->depth(), 2);
            QVERIFY(stage.nav->current()->isModal());
        }
        QVERIFY(out->done);
        // Two optionals are nested: the outer one tells that the await has finished, the inner one
        // is the route's own result, empty when it closed without a value.
        QCOMPARE(out->value.value(), std::optional<QString>(QStringLiteral("a@b.c")));
    }

    // The value's type has to match the awaited type exactly: 1 is not converted to true, and the
    // waiter still finishes, with none.
    void valueOfAnotherTypeIsNone()
    {
        Stage stage;
        auto *page = new Page;
        auto out = run(awaitRoute(stage.nav->push<bool>(page)));
        page->close(1); // an int where a bool is awaited
        QVERIFY(out->done);
        // Checked as "has no value": comparing against an empty optional trips GCC 12's
        // maybe-uninitialized warning in the sanitizer build.
        QVERIFY(!out->value.value().has_value());
    }

    void backGivesNone_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape on the page") << "escape";
        QTest::newRow("Back key") << "back";
        QTest::newRow("barrier tap") << "barrier";
    }
    void backGivesNone()
    {
        QFETCH(QString, how);
        Stage stage;
        auto *page = new Page;
        // The fixed width of 200 keeps the page narrower than the stage, so in the barrier row the
        // click at (5, 5) of the route's widget lands beside the page and not on it.
        page->setMaximumWidth(200);
        page->setMinimumSize(200, 100);
        const RouteOptions options = how == QLatin1String("barrier") ? RouteOptions::dialog() : RouteOptions::page();
        auto out = run(awaitRoute(stage.nav->push<int>(page, options)));
        settleFrames();
        if (how == QLatin1String("escape"))
            QTest::keyClick(page, Qt::Key_Escape);
        else if (how == QLatin1String("back"))
            QTest::keyClick(page, Qt::Key_Back);
        else
            QTest::mouseClick(stage.nav->current()->widget(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(out->done);
        // The await has finished, so the outer optional is set and may be dereferenced; it is the
        // inner one that must be empty.
        QVERIFY(!out->value->has_value());
        QCOMPARE(stage.nav->depth(), 1);
        // Escape on the last page pops nothing.
        QTest::keyClick(stage.root, Qt::Key_Escape);
        QCOMPARE(stage.nav->depth(), 1);
    }

    // A refusal holds back only the user's back action: Escape leaves the depth at 2, while
    // close() takes the page off regardless.
    void pageMayRefuseTheBackAction()
    {
        Stage stage;
        auto *page = new Page;
        page->refuseBack = true;
        stage.nav->push(page);
        QTest::keyClick(page, Qt::Key_Escape);
        QCOMPARE(stage.nav->depth(), 2);
        // A direct close is not asked.
        page->close();
        QCOMPARE(stage.nav->depth(), 1);
    }

    void nestedNavigatorTakesPagesAndBackFirst()
    {
        Stage stage;
        // A page holding a pane with a navigator of its own.
        auto *outerPage = new Page(QStringLiteral("outer"));
        auto *paneNav = new Navigator(outerPage);
        paneNav->setGeometry(200, 0, 400, 400);
        auto *base = new Page(QStringLiteral("base"));
        // The pane's first page gives it depth 1. A navigator at depth 1 has nothing to pop, which
        // is what later lets Escape travel outwards.
        paneNav->pushRoute(base);
        auto outerResult = run(awaitRoute(stage.nav->push<int>(outerPage)));

        auto *inner = new Page(QStringLiteral("inner"));
        // From a widget inside the pane, of() finds the nearest navigator around it and rootOf()
        // the outermost, so code in a pane chooses by this call where its page opens.
        QCOMPARE(Navigator::of(base), paneNav);
        QCOMPARE(Navigator::rootOf(base), stage.nav);
        auto innerResult = run(awaitRoute(Navigator::of(base)->push<int>(inner)));
        // The push went to the pane alone: its depth rises from 1 to 2, while the outer stack
        // keeps its root and outerPage.
        QCOMPARE(paneNav->depth(), 2);
        QCOMPARE(stage.nav->depth(), 2);
        QVERIFY(inner->isVisible());
        QVERIFY(inner->geometry().width() == 400); // covers the pane only

        // Escape inside the pane closes the pane's page, not the outer one.
        QTest::keyClick(inner, Qt::Key_Escape);
        QVERIFY(innerResult->done);
        QVERIFY(!innerResult->value->has_value());
        QCOMPARE(paneNav->depth(), 1);
        QCOMPARE(stage.nav->depth(), 2);
        QVERIFY(!outerResult->done);

        // The pane cannot pop any more: Escape goes on to the outer navigator.
        QTest::keyClick(base, Qt::Key_Escape);
        QVERIFY(outerResult->done);
        QCOMPARE(stage.nav->depth(), 1);
    }

    void transparentRouteShowsThePageBelow()
    {
        Stage stage;
        auto *page = new Page(QStringLiteral("page"));
        stage.nav->push(page);
        page->state = 7;
        // Both spies must be set up before the dialog is pushed, because current() would then
        // return the dialog's route instead of this page's.
        QSignalSpy covered(stage.nav->current(), &Route::covered);
        QSignalSpy shownAgain(stage.nav->current(), &Route::shownAgain);

        auto *dialog = new Page(QStringLiteral("dialog"));
        dialog->setMaximumWidth(300);
        dialog->setMinimumSize(300, 120);
        auto out = run(awaitRoute(stage.nav->push<int>(dialog, RouteOptions::dialog())));
        settleFrames();
        // Covered and hidden are different states: under a transparent route the page is told that
        // it is covered, yet stays visible.
        QVERIFY(page->isVisible());
        QCOMPARE(page->covered, 1);
        QCOMPARE(covered.count(), 1);
        QVERIFY(stage.nav->coveredByPageAbove(Navigator::routeOf(page)));
        // The barrier takes the input meant for the page below.
        QCOMPARE(stage.top.childAt(stage.top.rect().topLeft() + QPoint(3, 3)), stage.nav->current()->widget());
        // The dialog sits centred.
        QCOMPARE(dialog->geometry().center(), stage.nav->rect().center());

        dialog->close(3);
        QVERIFY(out->done);
        QCOMPARE(out->value.value(), std::optional<int>(3));
        // The count is 1 after a push and one uncovering, so the first appearance of a page does
        // not count as being shown again.
        QCOMPARE(page->shown, 1);
        QCOMPARE(shownAgain.count(), 1);

        // An opaque page hides the page below, which keeps its state.
        auto *cover = new Page(QStringLiteral("cover"));
        stage.nav->push(cover);
        QVERIFY(!page->isVisible());
        QVERIFY(cover->isVisible());
        cover->close();
        QVERIFY(page->isVisible());
        QCOMPARE(page->state, 7);
        // The second covering came from the opaque page, so both kinds of route give the same pair
        // of notifications; only the visibility differs.
        QCOMPARE(page->covered, 2);
        QCOMPARE(page->shown, 2);
    }

    void replaceAndRemoveUntil()
    {
        Stage stage;
        auto *a = new Page(QStringLiteral("a"));
        auto *b = new Page(QStringLiteral("b"));
        // The names given in the options are what a predicate can later compare through
        // Route::name().
        auto ra = run(awaitRoute(stage.nav->push<int>(a, RouteOptions::page(QStringLiteral("a")))));
        auto rb = run(awaitRoute(stage.nav->push<int>(b, RouteOptions::page(QStringLiteral("b")))));

        // Replacing b: b closes with the given value, c takes its place.
        auto *c = new Page(QStringLiteral("c"));
        stage.nav->replace<int>(c, RouteOptions::page(QStringLiteral("c")), std::any(5));
        QVERIFY(rb->done);
        QCOMPARE(rb->value.value(), std::optional<int>(5));
        // The stack went from root, a, b to root, a, c: replacing keeps the depth, and a goes on
        // waiting beneath.
        QCOMPARE(stage.nav->depth(), 3);

        // d replaces everything above the root.
        QPointer<Page> guardA = a, guardC = c;
        auto *d = new Page(QStringLiteral("d"));
        // Routes are removed from the top until the predicate returns true, and the matching route
        // stays. Here c and a go, the root remains, and d on top of it makes depth 2.
        stage.nav->pushAndRemoveUntil<int>(d, [](Route *r) { return r->name() == QLatin1String("/"); });
        QCOMPARE(stage.nav->depth(), 2);
        QCOMPARE(stage.nav->current()->page(), d);
        QVERIFY(ra->done);
        QVERIFY(!ra->value->has_value());
        // The pages are deleted through deferred deletion, which normally waits for the event
        // loop. Sending those events by hand makes the deletion happen now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!guardA);
        QVERIFY(!guardC);

        // popUntil stops at the predicate.
        stage.nav->push(new Page);
        stage.nav->push(new Page);
        stage.nav->popUntil([d](Route *r) { return r->page() == d; });
        QCOMPARE(stage.nav->current()->page(), d);
    }

    void observersSeeTheStack()
    {
        // Declared ahead of the stage, so it is destroyed after it and the navigator never holds a
        // pointer to a dead observer.
        struct Log : NavigatorObserver {
            QStringList events;
            void didPush(Route *r, Route *) override { events << QStringLiteral("push ") + r->name(); }
            void didPop(Route *r, Route *) override { events << QStringLiteral("pop ") + r->name(); }
            void didRemove(Route *r, Route *) override { events << QStringLiteral("remove ") + r->name(); }
            // The new route comes first among the parameters, but the old one is logged first:
            // replacing x by y reads "replace x y".
            void didReplace(Route *n, Route *o) override { events << QStringLiteral("replace %1 %2").arg(o->name(), n->name()); }
        } log;
        Stage stage;
        stage.nav->addObserver(&log);
        stage.nav->push(new Page, RouteOptions::page(QStringLiteral("x")));
        stage.nav->replace(new Page, RouteOptions::page(QStringLiteral("y")));
        auto *z = new Page;
        stage.nav->push(z, RouteOptions::page(QStringLiteral("z")));
        // Index 0 is the root and index 1 is y, which took the place of x. Taking a route out from
        // under z is reported as a removal, whereas closing z on top is reported as a pop.
        stage.nav->removeRoute(stage.nav->routes().at(1));
        z->close();
        stage.nav->removeObserver(&log);
        QCOMPARE(log.events, (QStringList{QStringLiteral("push x"), QStringLiteral("replace x y"), QStringLiteral("push z"),
                                          QStringLiteral("remove y"), QStringLiteral("pop z")}));
    }

    // Deleting the widget directly, without close(), must still take its route off the stack and
    // finish the waiter with none.
    void pageDeletedElsewhereClosesItsRoute()
    {
        Stage stage;
        auto *page = new Page;
        auto out = run(awaitRoute(stage.nav->push<int>(page)));
        delete page;
        QVERIFY(out->done);
        QVERIFY(!out->value->has_value());
        QCOMPARE(stage.nav->depth(), 1);
    }

    void awaitingStepSeesItsPageGone()
    {
        Stage stage;
        auto *owner = new Page(QStringLiteral("owner"));
        stage.nav->push(owner);
        struct Result {
            bool resumed = false;
            bool alive = true;
            bool pageExists = false;
        };
        auto result = std::make_shared<Result>();
        // The lambda captures nothing and takes all it needs as parameters, since those are copied
        // into the coroutine's frame and stay valid across the co_await. The shared pointer keeps
        // the result alive for whichever side ends last.
        auto step = [](Page *owner, std::shared_ptr<Result> result) -> QCoro::Task<void> {
            CoGuard alive(owner);
            // Set beside the guard to show the difference: a QPointer turns null only when the
            // object is destroyed, while the guard already reports false once the page has left
            // its navigator.
            QPointer<Page> page = owner;
            auto *question = new Page(QStringLiteral("question"));
            co_await Navigator::of(owner)->push<int>(question, RouteOptions::dialog());
            result->resumed = true;
            result->alive = alive.alive();
            result->pageExists = !page.isNull();
        };
        startDetached(step(owner, result));
        // The coroutine ran up to its co_await inside startDetached, so the question is already on
        // top of root and owner.
        QCOMPARE(stage.nav->depth(), 3);
        // The owner page is closed under its question, then the question goes.
        stage.nav->removeRoute(stage.nav->routes().at(1));
        stage.nav->pop();
        QVERIFY(result->resumed);
        // The page still exists (its deletion is pending), but it has left its navigator.
        QVERIFY(result->pageExists);
        QVERIFY(!result->alive);
    }

    // The guard is given a plain child widget and not the page, so it has to notice that the page
    // around that widget was popped.
    void guardSeesAWidgetInsideAClosedPageGone()
    {
        Stage stage;
        auto *owner = new Page(QStringLiteral("owner"));
        auto *inner = new QWidget(owner);
        stage.nav->push(owner);
        CoGuard alive(inner);
        QVERIFY(alive);
        stage.nav->pop();
        QVERIFY(!alive);
    }

    void waitersHearNoneAfterTheNavigatorWentAway()
    {
        auto stage = std::make_unique<Stage>();
        QPointer<Navigator> nav = stage->nav;
        // The starting values are the opposite of what is expected at the end, so a step that
        // never ran could not pass the checks.
        struct Seen {
            bool resumed = false;
            bool navigatorGone = false;
            bool hadValue = true;
        };
        auto seen = std::make_shared<Seen>();
        auto step = [](QPointer<Navigator> nav, std::shared_ptr<Seen> seen) -> QCoro::Task<void> {
            const std::optional<int> v = co_await nav->push<int>(new Page);
            seen->resumed = true;
            // The navigator may be gone by now, so it is only tested through the QPointer and not
            // called.
            seen->navigatorGone = !nav;
            seen->hadValue = v.has_value();
        };
        startDetached(step(nav, seen));
        // Destroys the navigator while the step is suspended. The waiter must not resume inside
        // that destruction, where it would run among half-destroyed objects; it resumes later,
        // once QTRY_VERIFY lets the event loop run.
        stage.reset();
        QVERIFY(!seen->resumed);
        QTRY_VERIFY(seen->resumed);
        QVERIFY(seen->navigatorGone);
        QVERIFY(!seen->hadValue);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included at the
// end here for its meta-object code to be built.
ZINDLE_TEST(TestNavigator)
#include "tst_navigator.moc"
