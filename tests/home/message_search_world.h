#pragma once
// The people of the message search tests on the local service: Ann (signed in), her
// friends Bob and Cat, and the group "trip" of the three.

#include "home_fixture.h"

#include <memory>

namespace hometest {

struct SearchPeople {
    std::unique_ptr<HomeWorld> world = std::make_unique<HomeWorld>();
    Account ann = world->account(QStringLiteral("ann"));
    Account bob = world->account(QStringLiteral("bob"));
    Account cat = world->account(QStringLiteral("cat"));
    QString group;

    SearchPeople()
    {
        world->befriend(ann, bob);
        world->befriend(ann, cat);
        group = world->group(QStringLiteral("trip"), {ann, bob, cat});
    }
};

} // namespace hometest
