#pragma once
// A window with a page navigator, for the media pages' tests: pages are pushed on it
// and their results read when their routes close.

#include "ui/toolkit/navigator.h"
#include "ui/toolkit/overlay_host.h"

#include <QVBoxLayout>
#include <QWidget>

#include <any>
#include <memory>
#include <optional>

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

    // How a pushed page ended: whether its route closed, and with what.
    struct Outcome {
        bool done = false;
        std::optional<std::any> value;
    };
    // Pushes the page and follows its route.
    std::shared_ptr<Outcome> open(QWidget *page, const QString &name)
    {
        auto outcome = std::make_shared<Outcome>();
        nav->pushRoute(page, mv::RouteOptions::page(name))->onDone([outcome](const std::optional<std::any> &v) {
            outcome->value = v;
            outcome->done = true;
        });
        return outcome;
    }
};

} // namespace mediatest
