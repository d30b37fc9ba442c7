#pragma once
// Two small awaitables of the service clients, for the one UI thread:
//  - SharedOutcome: the pending result of a running request that later callers join;
//    when it settles every waiter is resumed, in the order it arrived.
//  - SerialGate: lets one holder at a time through; the others wait in arrival order.

#include <coroutine>
#include <deque>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace mv {

template <typename T> class SharedOutcome {
public:
    bool settled() const { return m_settled; }

    // Stores the value or the error and resumes every waiter.
    void settle(std::optional<T> value, std::exception_ptr error)
    {
        m_value = std::move(value);
        m_error = std::move(error);
        m_settled = true;
        std::vector<std::coroutine_handle<>> waiters;
        waiters.swap(m_waiters);
        for (std::coroutine_handle<> h : waiters)
            h.resume();
    }

    const std::optional<T> &value() const { return m_value; }
    const std::exception_ptr &error() const { return m_error; }

    // co_await outcome.wait(): completes when settled (at once when it already is).
    auto wait()
    {
        struct Awaiter {
            SharedOutcome *self;
            bool await_ready() const noexcept { return self->m_settled; }
            void await_suspend(std::coroutine_handle<> h) { self->m_waiters.push_back(h); }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

private:
    bool m_settled = false;
    std::optional<T> m_value;
    std::exception_ptr m_error;
    std::vector<std::coroutine_handle<>> m_waiters;
};

class SerialGate {
public:
    // co_await gate.enter(): completes when this caller holds the gate. Every enter
    // must be matched by one leave.
    auto enter()
    {
        struct Awaiter {
            SerialGate *self;
            bool await_ready() noexcept
            {
                if (self->m_held)
                    return false;
                self->m_held = true;
                return true;
            }
            void await_suspend(std::coroutine_handle<> h) { self->m_waiters.push_back(h); }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

    // Hands the gate to the next waiter (resumed now), or frees it.
    void leave()
    {
        if (m_waiters.empty()) {
            m_held = false;
            return;
        }
        const std::coroutine_handle<> next = m_waiters.front();
        m_waiters.pop_front();
        next.resume();
    }

    bool held() const { return m_held; }

private:
    bool m_held = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};

} // namespace mv
