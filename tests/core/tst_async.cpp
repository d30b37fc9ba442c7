// The waiting-together helpers: one outcome for every joiner, waiters resumed in order
// and never nested, the gate released on every way out, destroyed waiters leaving cleanly.

#include "test_main.h"

#include "core/account_scope.h"
#include "core/async.h"
#include "core/co_guard.h"

#include <QCoroTask>
#include <QTest>

#include <stdexcept>

using namespace mv;

namespace {

// An awaitable the test completes by hand.
struct Latch {
    SharedResult<int> result;
};

QCoro::Task<int> joinOnce(SharedResult<int> &shared, Latch &latch, int *runs)
{
    co_return co_await shared.join([&]() -> QCoro::Task<int> {
        ++*runs;
        const int v = co_await latch.result.wait();
        co_return v;
    });
}

// A coroutine whose frame its owner destroys, as a controller's member coroutine is
// destroyed with the controller.
struct OwnedFrame {
    struct promise_type {
        OwnedFrame get_return_object() { return OwnedFrame{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
    ~OwnedFrame()
    {
        if (handle)
            handle.destroy();
    }
};

struct Counted {
    explicit Counted(AccountScope &scope) : user(scope.userID()) {}
    QString user;
};

} // namespace

class TestAsync : public QObject {
    Q_OBJECT
private slots:
    void joinersShareOneRun()
    {
        SharedResult<int> shared;
        Latch latch;
        latch.result.begin();
        int runs = 0;
        QList<int> got;
        auto a = [&]() -> QCoro::Task<void> { got << co_await joinOnce(shared, latch, &runs); };
        auto t1 = a(), t2 = a(), t3 = a();
        QCOMPARE(runs, 1);
        QVERIFY(shared.pending());
        latch.result.settle(7);
        QCOMPARE(got, (QList<int>{7, 7, 7}));
        QVERIFY(!shared.pending());
        // A later call starts a new run.
        latch.result.begin();
        auto t4 = a();
        QCOMPARE(runs, 2);
        latch.result.settle(8);
        QCOMPARE(got.last(), 8);
    }

    // The run ends inside another resumption (its work waited on a second result), so
    // the joiners are resumed after the first one returned: they still read the value.
    void joinersResumedLaterStillReadTheValue()
    {
        SharedResult<QString> shared;
        SharedResult<void> gate;
        gate.begin();
        QStringList got;
        const auto joiner = [](SharedResult<QString> &s, SharedResult<void> &g, QStringList &out) -> QCoro::Task<void> {
            QCoro::Task<QString> run = s.join([&g]() -> QCoro::Task<QString> {
                co_await g.wait();
                co_return QStringLiteral("picture bytes");
            });
            out << co_await std::move(run);
        };
        auto t1 = joiner(shared, gate, got), t2 = joiner(shared, gate, got), t3 = joiner(shared, gate, got);
        gate.settle();
        QCOMPARE(got, QStringList(3, QStringLiteral("picture bytes")));
    }

    void errorReachesEveryJoiner()
    {
        SharedResult<void> shared;
        SharedResult<void> gate;
        gate.begin();
        int failures = 0;
        auto a = [&]() -> QCoro::Task<void> {
            try {
                co_await shared.join([&]() -> QCoro::Task<void> {
                    co_await gate.wait();
                    throw std::runtime_error("down");
                });
            } catch (const std::runtime_error &) {
                ++failures;
            }
        };
        auto t1 = a(), t2 = a();
        gate.settle();
        QCOMPARE(failures, 2);
    }

    void manyWaitersDoNotGrowTheStack()
    {
        SharedResult<int> shared;
        shared.begin();
        int resumed = 0;
        // What the waiters use comes in as parameters, which live in each coroutine's
        // frame: a lambda's captures die with the lambda, before the waiters resume.
        const auto waiter = [](SharedResult<int> &result, int &count) -> QCoro::Task<void> {
            co_await result.wait();
            ++count;
        };
        std::vector<QCoro::Task<void>> tasks;
        for (int i = 0; i < 100000; ++i)
            tasks.push_back(waiter(shared, resumed));
        shared.settle(1);
        QCOMPARE(resumed, 100000);
    }

    void gateServesInOrderAndReleasesOnEveryWayOut()
    {
        SerialGate gate;
        SharedResult<void> step;
        step.begin();
        QStringList log;
        auto holder = [&](QString name, bool fail) -> QCoro::Task<void> {
            try {
                const auto hold = co_await gate.lock();
                log << name;
                co_await step.wait();
                if (fail)
                    throw std::runtime_error("x");
            } catch (const std::runtime_error &) {
                log << name + QStringLiteral("!");
            }
        };
        auto a = holder(QStringLiteral("a"), true);
        auto b = holder(QStringLiteral("b"), false);
        auto c = holder(QStringLiteral("c"), false);
        QCOMPARE(log, QStringList{QStringLiteral("a")});
        step.settle();
        QCOMPARE(log, (QStringList{QStringLiteral("a"), QStringLiteral("a!"), QStringLiteral("b"), QStringLiteral("c")}));
        QVERIFY(!gate.held());
    }

    void destroyedWaiterLeavesTheQueue()
    {
        SerialGate gate;
        SharedResult<void> step;
        step.begin();
        int ran = 0;
        auto holder = [&]() -> OwnedFrame {
            const auto hold = co_await gate.lock();
            ++ran;
            co_await step.wait();
        };
        {
            auto first = holder();
            {
                auto dropped = holder(); // waits for the gate, then its owner goes away
            }
            auto third = holder();
            QCOMPARE(ran, 1);
            step.settle();
            QCOMPARE(ran, 2); // first, then third: the dropped waiter was skipped
        }
        QVERIFY(!gate.held());
        // A holder destroyed while it holds the gate releases it.
        SharedResult<void> never;
        never.begin();
        {
            auto frame = [&]() -> OwnedFrame {
                const auto hold = co_await gate.lock();
                co_await never.wait();
            }();
            QVERIFY(gate.held());
        }
        QVERIFY(!gate.held());
    }

    void scopeFeaturesAndGuard()
    {
        auto *scope = new AccountScope(Session{QStringLiteral("u1"), QStringLiteral("t"), {}, {}});
        QCOMPARE(scope->feature<Counted>().user, QStringLiteral("u1"));
        QCOMPARE(&scope->feature<Counted>(), &scope->feature<Counted>());
        CoGuard alive({scope});
        QVERIFY(alive);
        delete scope;
        QVERIFY(!alive);
    }
};

ZINDLE_TEST(TestAsync)
#include "tst_async.moc"
