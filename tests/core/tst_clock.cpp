// The clock seam: virtual time, awaitable sleeps, timers and detached work.

#include "test_main.h"

#include "core/clock.h"
#include "core/detached.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

using namespace mv;

class TestClock : public QObject {
    Q_OBJECT
private slots:
    void init() { Clock::install(&m_clock); }
    void cleanup() { Clock::install(nullptr); }

    void firesInTimeThenSchedulingOrder()
    {
        QStringList fired;
        m_clock.schedule(20, [&] { fired << QStringLiteral("b20"); });
        m_clock.schedule(10, [&] { fired << QStringLiteral("a10"); });
        m_clock.schedule(20, [&] { fired << QStringLiteral("c20"); });
        const auto cancelled = m_clock.schedule(15, [&] { fired << QStringLiteral("never"); });
        m_clock.cancel(cancelled);
        const int64_t start = m_clock.nowMs();
        m_clock.advance(19);
        QCOMPARE(fired, QStringList{QStringLiteral("a10")});
        m_clock.advance(1);
        QCOMPARE(fired, (QStringList{QStringLiteral("a10"), QStringLiteral("b20"), QStringLiteral("c20")}));
        QCOMPARE(m_clock.nowMs(), start + 20);
    }

    void callbackSeesItsOwnDueTime()
    {
        int64_t seen = 0;
        const int64_t start = m_clock.nowMs();
        m_clock.schedule(7, [&] { seen = nowMs(); });
        m_clock.advance(100);
        QCOMPARE(seen, start + 7);
    }

    void sleepResumesOnlyWhenTimeMoves()
    {
        QStringList steps;
        auto task = [&]() -> QCoro::Task<void> {
            steps << QStringLiteral("start");
            co_await sleepMs(25'000);
            steps << QStringLiteral("after 25 s");
            co_await sleepMs(15'000);
            steps << QStringLiteral("after 40 s");
        };
        startDetached(task());
        QCOMPARE(steps, QStringList{QStringLiteral("start")});
        m_clock.advance(24'999);
        QCOMPARE(steps.size(), 1);
        m_clock.advance(1);
        QCOMPARE(steps.size(), 2);
        m_clock.advance(15'000);
        QCOMPARE(steps.last(), QStringLiteral("after 40 s"));
    }

    void repeatingTimerStopsInsideItsCallback()
    {
        int ticks = 0;
        ClockTimer timer;
        timer.setCallback([&] {
            if (++ticks == 3)
                timer.stop();
        });
        timer.start(8'000, true);
        m_clock.advance(100'000);
        QCOMPARE(ticks, 3);
        QVERIFY(!timer.isActive());
    }

    void destroyedTimerNeverFires()
    {
        int ticks = 0;
        {
            ClockTimer timer([&] { ++ticks; });
            timer.start(10);
        }
        m_clock.advance(50);
        QCOMPARE(ticks, 0);
    }

    // The process clock's timer of a context ends with the context, also while pending.
    void systemTimerEndsWithItsContext()
    {
        SystemClock system;
        auto *context = new QObject;
        bool fired = false;
        const Clock::TimerId id = system.schedule(60'000, [&fired] { fired = true; }, context);
        const QList<QTimer *> timers = context->findChildren<QTimer *>();
        QCOMPARE(timers.size(), 1);
        const QPointer<QTimer> timer = timers.first();
        delete context;
        QVERIFY(!timer);
        system.cancel(id); // nothing left to cancel
        QVERIFY(!fired);
    }

    // One without a context is the application's: it cannot outlive it unfreed.
    void systemTimerWithoutContextBelongsToTheApplication()
    {
        SystemClock system;
        const QList<QTimer *> before = QCoreApplication::instance()->findChildren<QTimer *>(Qt::FindDirectChildrenOnly);
        const Clock::TimerId id = system.schedule(60'000, [] {});
        QList<QTimer *> added = QCoreApplication::instance()->findChildren<QTimer *>(Qt::FindDirectChildrenOnly);
        for (QTimer *t : before)
            added.removeOne(t);
        QCOMPARE(added.size(), 1);
        const QPointer<QTimer> timer = added.first();
        system.cancel(id);
        QTRY_VERIFY(!timer); // its deferred delete
    }

    void detachedExceptionIsCaught()
    {
        QString seen;
        setDetachedErrorObserver([&](const char *what) { seen = QString::fromUtf8(what); });
        auto failing = []() -> QCoro::Task<void> {
            co_await sleepMs(1);
            throw std::runtime_error("boom");
        };
        startDetached(failing());
        m_clock.advance(1);
        QCOMPARE(seen, QStringLiteral("boom"));
        setDetachedErrorObserver({});
    }

private:
    VirtualClock m_clock;
};

ZINDLE_TEST(TestClock)
#include "tst_clock.moc"
