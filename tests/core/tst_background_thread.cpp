// Background threads take long turns on a core in the batch policy, so threads woken for
// a frame get the core from them at once and they never take one at a wakeup; their nice
// value stays as it was, and the idle class is left alone.

#include "test_main.h"

#include "core/background_thread.h"
#include "core/disk_images_decodes.h"

#include <QTest>
#include <QThread>

#include <functional>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <thread>
#endif

using namespace mv;

namespace {

#ifdef Q_OS_LINUX
struct Turn {
    unsigned policy = 0;
    int nice = 0;
    unsigned long long turnNs = 0;
};

struct Attr {
    uint32_t size, policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime, deadline, period;
};

// The calling thread's policy, nice value and turn, as the scheduler reports them.
Turn turnHere()
{
    Attr attr{};
    Turn t;
    if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) == 0) {
        t.policy = attr.policy;
        t.nice = attr.nice;
        t.turnNs = attr.runtime;
    }
    return t;
}

// Runs `step` on a new thread, then reads that thread's turn.
Turn turnAfter(const std::function<void()> &step)
{
    Turn seen;
    std::thread([&] {
        step();
        seen = turnHere();
    }).join();
    return seen;
}
#endif

} // namespace

class TestBackgroundThread : public QObject {
    Q_OBJECT
private slots:
#ifdef Q_OS_LINUX
    void initTestCase()
    {
        // A kernel that reports no turn for an ordinary thread has no turns of a chosen
        // length.
        if (turnAfter([] {}).turnNs == 0)
            QSKIP("this kernel has no turns of a chosen length");
        // A sandbox may refuse a thread its own scheduling attributes.
        bool settable = false;
        std::thread([&] {
            Attr attr{};
            settable = ::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) == 0
                       && ::syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
        }).join();
        if (!settable)
            QSKIP("this system does not let a thread set its scheduling attributes");
    }

    void aBackgroundThreadTakesLongTurnsInTheBatchPolicy_data()
    {
        QTest::addColumn<std::function<void()>>("step");
        QTest::addColumn<int>("nice");
        QTest::addColumn<unsigned>("policy");
        QTest::addColumn<bool>("longTurn");
        const int own = turnHere().nice;
        QTest::newRow("ordinary thread") << std::function<void()>(backgroundThread) << own << unsigned(SCHED_BATCH) << true;
        QTest::newRow("twice") << std::function<void()>([] {
            backgroundThread();
            backgroundThread();
        }) << own << unsigned(SCHED_BATCH) << true;
        QTest::newRow("lowered decoding thread")
            << std::function<void()>(lowerDecodingThread) << std::min(19, own + 10) << unsigned(SCHED_BATCH) << true;
        QTest::newRow("batch policy") << std::function<void()>([] {
            sched_param none{};
            (void)sched_setscheduler(0, SCHED_BATCH, &none);
            backgroundThread();
        }) << own << unsigned(SCHED_BATCH) << true;
        // The idle class already gives the core away at once: left as it is.
        QTest::newRow("idle class") << std::function<void()>([] {
            sched_param none{};
            (void)sched_setscheduler(0, SCHED_IDLE, &none);
            backgroundThread();
        }) << own << unsigned(SCHED_IDLE) << false;
        QTest::newRow("not a background thread") << std::function<void()>([] {}) << own << unsigned(SCHED_OTHER) << false;
    }

    void aBackgroundThreadTakesLongTurnsInTheBatchPolicy()
    {
        QFETCH(std::function<void()>, step);
        QFETCH(int, nice);
        QFETCH(unsigned, policy);
        QFETCH(bool, longTurn);
        const unsigned long long ordinary = turnAfter([] {}).turnNs;
        const Turn t = turnAfter(step);
        QCOMPARE(t.policy, policy);
        QCOMPARE(t.nice, nice);
        QCOMPARE(t.turnNs, longTurn ? backgroundTurnNs(ordinary) : ordinary);
        QVERIFY(backgroundTurnNs(ordinary) > ordinary);
    }

    // A network manager's own thread is started by the background thread that uses it.
    void aThreadStartedByABackgroundThreadInheritsItsTurn()
    {
        Turn child;
        std::thread([&] {
            backgroundThread();
            std::thread([&] { child = turnHere(); }).join();
        }).join();
        QCOMPARE(child.turnNs, backgroundTurnNs(turnAfter([] {}).turnNs));
        QCOMPARE(child.policy, unsigned(SCHED_BATCH));
    }
#endif
};

ZINDLE_TEST(TestBackgroundThread)
#include "tst_background_thread.moc"
