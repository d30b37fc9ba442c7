#pragma once
// The world of the sticker pages' tests: the local service on a virtual clock, one
// signed-in user with a shelf, and a shown window with a page navigator and an overlay
// (for sheets, dialogs and toasts). `base` is the page under everything opened.

#include "core/clock.h"
#include "core/endpoints.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/session.h"
#include "stickers/sticker_shelf.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/overlay_host.h"

#include "dev_server.h"
#include "settled_screen.h"

#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace stickertest {

struct StickerWorld {
    QTemporaryDir dir;
    mv::VirtualClock clock{1'800'000'000'000};
    devserver::DevServer server;
    mv::Session me;
    std::shared_ptr<mv::StickerShelf> shelf;
    QWidget top;
    mv::Navigator *nav = nullptr;
    QWidget *base = nullptr;

    explicit StickerWorld(const QString &name)
    {
        mv::Clock::install(&clock);
        mv::LocalStore::openAt(dir.filePath(QStringLiteral("settings.sqlite")));
        mv::mvApplyLang(mv::MvLang::zh);
        server.listen(0);
        server.setTimeSource([this] { return clock.nowMs(); });
        mv::Endpoints::setApiRootOverride(server.baseUrl());
        me.email = name + QStringLiteral("@zindle.test");
        me.userID = server.addUser(me.email, QStringLiteral("Passw0rd!"), name);
        me.token = server.issueToken(me.userID);
        shelf = std::make_shared<mv::StickerShelf>(me);
        auto *l = new QVBoxLayout(&top);
        l->setContentsMargins(0, 0, 0, 0);
        auto *host = new mv::OverlayHost;
        l->addWidget(host);
        nav = host->navigator();
        base = new QWidget;
        nav->pushRoute(base, mv::RouteOptions::page(QStringLiteral("/")));
        top.resize(420, 760);
        top.show();
    }
    ~StickerWorld()
    {
        shelf.reset();
        mv::Endpoints::setApiRootOverride(std::nullopt);
        mv::LocalStore::close();
        mv::Clock::install(nullptr);
    }
    // Lets entry and exit animations run out (before a grab): those on the virtual
    // clock as it moves, the others to their own end.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            clock.advance(1000);
            QVERIFY(zt::settleScreen(&top));
        }
    }
};

} // namespace stickertest
