#pragma once
// A signed-in home screen in a window of its own, as the program shows it: the home page
// in the window's navigator and overlay (toasts and dialogs go there), wrapped by the
// application's layers, among them the app lock's when a lock is given. Made once its
// session has started against the world's local service.
//
//     hometest::HomeWorld world;
//     AppLock lock;                                  // optional
//     hometest::HomeWindow shown(world, ann, &lock); // shown, active, booted
//     QTest::keyClick(shown.handle(), Qt::Key_1);    // a key as the window gets it

#include "home_fixture.h"

#include "account/app_lock.h"
#include "account/lock_screen.h"
#include "home/home_page.h"
#include "home/home_page_state.h"
#include "shell/default_seams.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/overlay_host.h"

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace hometest {

struct HomeWindow {
    std::shared_ptr<mv::ShellSeams> seams = mv::makeShellSeams();
    QWidget window;
    mv::OverlayHost *overlay = nullptr;
    mv::HomePage *page = nullptr;
    mv::AppLockLayer *layer = nullptr; // with a lock only

    HomeWindow(HomeWorld &world, const Account &me, mv::AppLock *lock = nullptr, QSize size = QSize(1200, 800))
    {
        if (lock)
            mv::installAppLockSeams(*seams, *lock);
        overlay = new mv::OverlayHost;
        page = new mv::HomePage(seams, me.session, false);
        overlay->navigator()->pushRoute(page, mv::RouteOptions::page(QStringLiteral("/home")));
        QWidget *top = seams->wrapLayers(seams, overlay);
        layer = qobject_cast<mv::AppLockLayer *>(top);
        auto *box = new QVBoxLayout(&window);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(top);
        window.resize(size);
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            QTest::qFail("the window did not become active", __FILE__, __LINE__);
        if (!world.waitUntil([&] { return page->home()->start().booted(); }))
            QTest::qFail("the home screen did not finish its start", __FILE__, __LINE__);
    }

    mv::HomePageState &home() const { return *page->home(); }
    // The window as the display server delivers to it (keys go to the focused widget).
    QWindow *handle() { return window.windowHandle(); }
    mv::LockScreen *lockScreen() const { return layer ? layer->screen() : nullptr; }
};

} // namespace hometest
