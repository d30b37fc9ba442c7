#pragma once
// A window with a page navigator for a home controller mounted without its home
// screen: the controller's toasts and notices show over the page, its notices as real
// dialogs.
//
//     hometest::DialogScreen screen;
//     mv::HomePageInputs in;
//     in.screen = screen.page;

#include "ui/kit/jb_dialog_frame.h"
#include "ui/toolkit/after_frame.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/overlay_host.h"

#include <QVBoxLayout>
#include <QWidget>

namespace hometest {

struct DialogScreen {
    QWidget top;
    mv::Navigator *nav = nullptr;
    QWidget *page = new QWidget;
    DialogScreen()
    {
        auto *l = new QVBoxLayout(&top);
        l->setContentsMargins(0, 0, 0, 0);
        auto *host = new mv::OverlayHost;
        l->addWidget(host);
        nav = host->navigator();
        nav->pushRoute(page, mv::RouteOptions::page(QStringLiteral("/")));
        top.resize(800, 600);
        top.show();
        mv::settleFrames();
    }
    // The dialog on top of the navigator, or null.
    mv::JbDialog *dialog() const
    {
        return nav->current() ? qobject_cast<mv::JbDialog *>(nav->current()->page()) : nullptr;
    }
};

} // namespace hometest
