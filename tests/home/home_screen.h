#pragma once
// A signed-in home screen on a window's page navigator, offscreen, as the shell shows
// it: the home page with the application's seams (app lock, update service, terms
// gate), at a size that gives the split layout (wide) or the single pane (narrow).
//
//     HomeWorld world;                                  // first: outlives the screen
//     HomeScreen screen(world, alice, HomeScreen::wide);
//     screen.home().navigation().onTab(2);
//     QVERIFY(world.waitUntil([&] { return screen.top() == screen.page(); }));

#include "home_fixture.h"

#include "account/app_lock.h"
#include "home/home_detail_host.h"
#include "home/home_frame.h"
#include "home/home_page.h"
#include "shell/default_seams.h"
#include "update/app_update.h"
#include "update/terms_gate.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/overlay_host.h"

#include <QApplication>
#include <QPointer>

namespace hometest {

class HomeScreen {
public:
    static constexpr QSize wide{1200, 800};
    static constexpr QSize narrow{600, 800};

    // `downloads`: the download center of the application's seams (none by default).
    HomeScreen(HomeWorld &world, const Account &who, QSize size, mv::DownloadCenter *downloads = nullptr)
    {
        auto seams = mv::makeShellSeams();
        seams->downloads = downloads;
        mv::installAppLockSeams(*seams, lock);
        mv::installUpdateAndTermsSeams(*seams, updates, terms);
        window.resize(size);
        m_page = new mv::HomePage(seams, who.session, false);
        nav.pushRoute(m_page, mv::RouteOptions::page(QStringLiteral("/home")));
        window.show();
        QApplication::setActiveWindow(&window);
        if (!world.waitUntil([this] { return m_page && m_page->home()->start().booted(); }))
            QTest::qFail("the home screen did not finish its start", __FILE__, __LINE__);
    }

    mv::HomePage *page() const { return m_page; }
    mv::HomePageState &home() const { return *m_page->home(); }
    mv::HomeFrame &frame() const { return *m_page->frame(); }
    // The page on top of the window's navigator.
    QWidget *top() const { return nav.current() ? nav.current()->page() : nullptr; }

    mv::AppLock lock;
    mv::AppUpdate updates;
    mv::TermsGate terms;
    // The window: its root overlay (toasts, menus, sheets) and page navigator. The home
    // page goes with it, before the seams' owners.
    mv::OverlayHost window;
    mv::Navigator &nav = *window.navigator();

private:
    QPointer<mv::HomePage> m_page;
};

} // namespace hometest
