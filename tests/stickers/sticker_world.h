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
#include "ui/kit/jb_group.h"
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

// Why the wash of `row` (given the keyboard focus) spoils its group's rounded card, or
// empty when it stays inside: the row must be the last of a kit group, and the card's
// two bottom corners must look as they do with no wash.
inline QString washSpoilsTheCard(QWidget *row)
{
    auto *group = qobject_cast<mv::JbGroup *>(row->parentWidget());
    if (!group)
        return QStringLiteral("not a row of a group");
    const QRectF card = group->cardRect();
    if (qAbs(row->geometry().bottom() + 1 - card.bottom()) > 1)
        return QStringLiteral("not the last row");
    const QPoint corners[] = {QPointF(card.left() + 1, card.bottom() - 2).toPoint(),
                              QPointF(card.right() - 2, card.bottom() - 2).toPoint()};
    const QImage plain = group->grab().toImage();
    row->window()->activateWindow();
    row->setFocus(Qt::TabFocusReason);
    if (!QTest::qWaitFor([&] { return row->hasFocus(); }))
        return QStringLiteral("no focus");
    const QImage washed = group->grab().toImage();
    if (washed.pixel(row->geometry().center()) == plain.pixel(row->geometry().center()))
        return QStringLiteral("no wash");
    for (const QPoint &at : corners)
        if (washed.pixel(at) != plain.pixel(at))
            return QStringLiteral("the corner at %1,%2 is washed").arg(at.x()).arg(at.y());
    return {};
}

} // namespace stickertest
