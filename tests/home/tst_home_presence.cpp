// Being at the desk, as the services and the contacts learn it: pointer input on the
// home screen raises the desktop-active flag for the push service at once and the
// activity flag for the last-seen service at the next tick; both fall once the input
// is old; and two friends on two screens see each other online from those flags.

#include "home_page_open.h"
#include "home_fixture.h"
#include "test_main.h"

#include "chat/conversation_state.h"
#include "chat/conversation_view.h"
#include "core/json.h"
#include "home/home_detail_host.h"
#include "home/home_frame.h"
#include "home/home_page.h"
#include "ui/toolkit/motion.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeWorld;
using hometest::openHome;

namespace {

// The user moves the mouse over the home screen.
void moveMouse(HomePage &page)
{
    const QPointF at(page.width() / 2.0, 4);
    QMouseEvent move(QEvent::MouseMove, at, page.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&page, &move);
}

// The flags sent to one of the services since recording began, in order.
QList<bool> flagsSent(HomeWorld &world, const QString &path)
{
    QList<bool> out;
    for (const devserver::RecordedRequest &r : world.server.recordedRequests()) {
        if (r.path != path)
            continue;
        const auto body = parseJsonObject(r.body);
        const json::value *active = body ? body->if_contains("active") : nullptr;
        if (active && active->is_bool())
            out << active->get_bool();
    }
    return out;
}
const QString kDesk = QStringLiteral("/svc/push/desk");
const QString kSeen = QStringLiteral("/svc/seen/touch");

QString subtitleOf(HomePage &page)
{
    ConversationView *view = page.frame()->conversation();
    return view && view->state() ? view->state()->inputs().subtitle : QString();
}

} // namespace

class TestHomePresence : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setMotionEnabled(false); }

    void flagsFollowPointerInput()
    {
        HomeWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        auto page = openHome(world, ann);
        world.server.recordRequests(true);

        // Without input nothing says this desktop is in use, tick after tick.
        world.pass(11'000, 100);
        QVERIFY(!flagsSent(world, kDesk).contains(true));
        QVERIFY(!flagsSent(world, kSeen).contains(true));

        // The mouse moves: the push service hears it before the next tick could tell it.
        moveMouse(*page);
        QVERIFY(world.waitUntil([&] { return flagsSent(world, kDesk) == QList<bool>{true}; }, 1'000));
        // The last-seen service at the next tick.
        QVERIFY(world.waitUntil([&] { return flagsSent(world, kSeen) == QList<bool>{true}; }, 6'000));

        // A minute without input: the desktop counts as left (and while it is, nothing is
        // repeated); the last-seen flag stays until five minutes have passed.
        QVERIFY(world.waitUntil([&] { return flagsSent(world, kDesk).endsWith(false); }, 70'000, 250));
        const qsizetype deskSends = flagsSent(world, kDesk).size();
        QVERIFY(!flagsSent(world, kSeen).contains(false));
        QVERIFY(world.waitUntil([&] { return flagsSent(world, kSeen).endsWith(false); }, 260'000, 1'000));
        QCOMPARE(flagsSent(world, kDesk).size(), deskSends);

        // Back at the desk: on again at once.
        moveMouse(*page);
        QVERIFY(world.waitUntil([&] { return flagsSent(world, kDesk).endsWith(true); }, 1'000));
        QVERIFY(world.escaped.isEmpty());
    }

    void friendsSeeEachOtherOnline()
    {
        HomeWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const Account bob = world.account(QStringLiteral("bob"));
        world.befriend(ann, bob);
        world.send(bob, ann, QStringLiteral("在吗"));
        world.send(ann, bob, QStringLiteral("在"));
        auto a = openHome(world, ann);
        auto b = openHome(world, bob);
        world.server.recordRequests(true);

        // Bob is at his desk, not in Ann's chat; Ann opens his chat and sees him online.
        moveMouse(*b);
        QVERIFY(world.waitUntil([&] { return flagsSent(world, kSeen).count(true) == 1; }, 6'000));
        HomePageState &ah = *a->home();
        ah.openThread(ah.threads().value(threadKeyOf(bob.userID, false)));
        QVERIFY(world.waitUntil([&] { return subtitleOf(*a) == QStringLiteral("在线"); }, 10'000));
        QVERIFY(a->frame()->conversation()->state()->inputs().peerOnline);

        // Ann leaves his chat (Bob hears she left), comes back to her desk later, and
        // Bob, opening her chat, sees her online from her own activity.
        ah.closeChat();
        world.pass(2'000, 100);
        moveMouse(*a);
        QVERIFY(world.waitUntil([&] { return flagsSent(world, kSeen).count(true) == 2; }, 6'000));
        HomePageState &bh = *b->home();
        bh.openThread(bh.threads().value(threadKeyOf(ann.userID, false)));
        QVERIFY(world.waitUntil([&] { return subtitleOf(*b) == QStringLiteral("在线"); }, 10'000));
        QVERIFY(world.escaped.isEmpty());
    }
};

ZINDLE_TEST(TestHomePresence)
#include "tst_home_presence.moc"
