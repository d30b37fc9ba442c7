#pragma once
// The waiting-together helpers of the one UI thread. Nothing else re-implements them.
//
//  - SharedResult<T>: the outcome of one run of an operation that must not overlap
//    itself. The first caller starts the run; every caller that arrives while it is
//    under way awaits the same outcome (value or exception). Waiters are resumed one
//    after another, never nested inside each other's resumption.
//
//        QCoro::Task<Profile> Api::profile()
//        {
//            co_return co_await m_profileRun.join([this] { return fetchProfile(); });
//        }
//
//  - SerialGate: one holder at a time, the others wait in arrival order; the hold is
//    released on every way out of the holder's scope.
//
//        const auto hold = co_await m_writes.lock();
//        ... // write; an exception or an early co_return releases the gate
//
// A coroutine destroyed while it waits (its owner went away) leaves the queue cleanly.

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <stdexcept>
#include <optional>
#include <type_traits>
#include <utility>

namespace mv {

namespace async_detail {

// Resumes h now, or, when called from inside another resumption made here, right after
// it returns: a long chain of waiters never grows the stack.
void resumeInTurn(std::coroutine_handle<> h);

// An intrusive queue of suspended waiters; a waiter unlinks itself when destroyed.
struct WaitNode {
    std::coroutine_handle<> handle;
    WaitNode *prev = nullptr;
    WaitNode *next = nullptr;
    struct WaitQueue *queue = nullptr;
    WaitNode() = default;
    // An awaiter is moved only before it suspends, never while it waits in a queue.
    WaitNode(WaitNode &&other) noexcept : handle(other.handle) {}
    WaitNode &operator=(const WaitNode &) = delete;
    ~WaitNode();
};

struct WaitQueue {
    WaitNode *head = nullptr;
    WaitNode *tail = nullptr;
    WaitQueue() = default;
    WaitQueue(const WaitQueue &) = delete;
    WaitQueue &operator=(const WaitQueue &) = delete;
    ~WaitQueue();
    bool empty() const { return head == nullptr; }
    void push(WaitNode *node);
    void unlink(WaitNode *node);
    WaitNode *pop();
};

struct Unit {};

} // namespace async_detail

template <typename T = void> class SharedResult {
    using Stored = std::conditional_t<std::is_void_v<T>, async_detail::Unit, T>;
    // One run's outcome; a waiter keeps the run it joined, so a new run started by an
    // early-resumed waiter never changes what the others read.
    struct Run {
        bool settled = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        async_detail::WaitQueue waiters;
    };

public:
    SharedResult() = default;
    SharedResult(const SharedResult &) = delete;
    SharedResult &operator=(const SharedResult &) = delete;

    // A run is under way.
    bool pending() const { return m_run && !m_run->settled; }

    // Runs work() unless a run is under way; either way completes with that run's outcome.
    template <typename Work> QCoro::Task<T> join(Work work)
    {
        if (pending())
            co_return co_await wait();
        begin();
        const std::shared_ptr<Run> run = m_run;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await work();
                finish(run, Stored{}, nullptr);
            } else {
                finish(run, co_await work(), nullptr);
            }
        } catch (...) {
            finish(run, std::nullopt, std::current_exception());
        }
        if (run->error)
            std::rethrow_exception(run->error);
        // A copy: the task's co_return moves from what it is given, and waiters resumed
        // after this one still read the run's value.
        if constexpr (!std::is_void_v<T>)
            co_return T(*run->value);
    }

    // Low-level form: begin() starts a run; settle()/fail() end it and resume every
    // waiter; wait() completes with the outcome of the current (or last) run.
    void begin() { m_run = std::make_shared<Run>(); }
    template <typename... V> void settle(V &&...value)
    {
        if (m_run)
            finish(m_run, Stored(std::forward<V>(value)...), nullptr);
    }
    void fail(std::exception_ptr error)
    {
        if (m_run)
            finish(m_run, std::nullopt, std::move(error));
    }

    auto wait()
    {
        struct Awaiter : async_detail::WaitNode {
            std::shared_ptr<Run> run;
            explicit Awaiter(std::shared_ptr<Run> r) : run(std::move(r)) {}
            bool await_ready() const noexcept { return !run || run->settled; }
            void await_suspend(std::coroutine_handle<> h)
            {
                handle = h;
                run->waiters.push(this);
            }
            T await_resume() const
            {
                if (run && run->error)
                    std::rethrow_exception(run->error);
                if constexpr (!std::is_void_v<T>) {
                    if (!run || !run->value)
                        throw std::logic_error("SharedResult awaited before any run");
                    return *run->value;
                }
            }
        };
        return Awaiter{m_run};
    }

private:
    static void finish(const std::shared_ptr<Run> &run, std::optional<Stored> value, std::exception_ptr error)
    {
        if (run->settled)
            return;
        run->settled = true;
        run->value = std::move(value);
        run->error = std::move(error);
        const std::shared_ptr<Run> keep = run;
        while (async_detail::WaitNode *node = keep->waiters.pop())
            async_detail::resumeInTurn(node->handle);
    }

    std::shared_ptr<Run> m_run;
};

class SerialGate {
public:
    SerialGate() = default;
    SerialGate(const SerialGate &) = delete;
    SerialGate &operator=(const SerialGate &) = delete;

    // Held until destroyed or release()d; movable.
    class Hold {
    public:
        Hold() = default;
        explicit Hold(SerialGate *gate) : m_gate(gate) {}
        Hold(Hold &&o) noexcept : m_gate(std::exchange(o.m_gate, nullptr)) {}
        Hold &operator=(Hold &&o) noexcept
        {
            if (this != &o) {
                release();
                m_gate = std::exchange(o.m_gate, nullptr);
            }
            return *this;
        }
        ~Hold() { release(); }
        void release()
        {
            if (SerialGate *g = std::exchange(m_gate, nullptr))
                g->leave();
        }
        explicit operator bool() const { return m_gate != nullptr; }

    private:
        SerialGate *m_gate = nullptr;
    };

    // co_await gate.lock(): completes with a Hold when this caller has the gate.
    auto lock()
    {
        struct Awaiter : async_detail::WaitNode {
            SerialGate *self;
            explicit Awaiter(SerialGate *s) : self(s) {}
            bool await_ready() noexcept
            {
                if (self->m_held)
                    return false;
                self->m_held = true;
                return true;
            }
            void await_suspend(std::coroutine_handle<> h)
            {
                handle = h;
                self->m_waiters.push(this);
            }
            Hold await_resume() noexcept { return Hold(self); }
        };
        return Awaiter{this};
    }

    bool held() const { return m_held; }

private:
    // Hands the gate to the next waiter, or frees it.
    void leave()
    {
        if (async_detail::WaitNode *node = m_waiters.pop()) {
            async_detail::resumeInTurn(node->handle); // m_held stays true: the gate passes on
            return;
        }
        m_held = false;
    }

    bool m_held = false;
    async_detail::WaitQueue m_waiters;
};

} // namespace mv
