#pragma once
// A signed-in home page of its own, shown at a size, once its session has started
// against the world's local service.

#include "home_fixture.h"

#include "home/home_page.h"

#include <QSize>
#include <QTest>

#include <memory>

namespace hometest {

inline std::unique_ptr<mv::HomePage> openHome(HomeWorld &world, const Account &who, QSize size = QSize(1200, 800))
{
    auto page = std::make_unique<mv::HomePage>(who.session, false);
    page->resize(size);
    page->show();
    if (!world.waitUntil([&] { return page->home()->start().booted(); }))
        QTest::qFail("the home screen did not finish its start", __FILE__, __LINE__);
    return page;
}

} // namespace hometest
