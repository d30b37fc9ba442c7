#pragma once
// A window with a page navigator, for the media pages' tests: pages are pushed on it
// and their results read when their routes close.

#include "ui/toolkit/navigator.h"
#include "ui/toolkit/overlay_host.h"

#include <QVBoxLayout>
#include <QWidget>

namespace mediatest {

struct PageHost {
    QWidget top;
    mv::Navigator *nav = nullptr;
    explicit PageHost(QSize size = QSize(520, 720))
    {
        auto *l = new QVBoxLayout(&top);
        l->setContentsMargins(0, 0, 0, 0);
        auto *host = new mv::OverlayHost;
        l->addWidget(host);
        nav = host->navigator();
        nav->pushRoute(new QWidget, mv::RouteOptions::page(QStringLiteral("/")));
        top.resize(size);
        top.show();
    }
};

} // namespace mediatest
