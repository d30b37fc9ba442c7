#pragma once
// Running a coroutine from a test: launch() starts it and gives its outcome to look at
// later; runToEnd() waits for it (events keep running) and gives its value, failing the
// running test when it threw or did not end in time; awaitToEnd() does the same but
// rethrows what the coroutine threw.

#include "wait_until.h"

#include <QCoroTask>
#include <QTest>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace zt {

// The outcome of a coroutine started with launch(): done, then a value or an error.
template <typename T> struct Outcome {
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    bool done = false;
    std::optional<Value> value;
    std::exception_ptr error;

    // Rethrows the error as E and gives it; nullopt when there is none or it is another.
    template <typename E> std::optional<E> errorAs() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E &e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

template <typename T> std::shared_ptr<Outcome<T>> launch(QCoro::Task<T> &&task)
{
    auto out = std::make_shared<Outcome<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<Outcome<T>> o) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                o->value = true;
            } else {
                o->value = co_await std::move(t);
            }
        } catch (...) {
            o->error = std::current_exception();
        }
        o->done = true;
    }(std::move(task), out);
    return out;
}

inline constexpr int kRunTimeoutMs = 10'000;

template <typename T> T awaitToEnd(QCoro::Task<T> &&task, int timeoutMs = kRunTimeoutMs)
{
    auto out = launch(std::move(task));
    if (!out->done)
        (void)waitUntil([&] { return out->done; }, timeoutMs); // the outcome says whether it ended
    if (out->error)
        std::rethrow_exception(out->error);
    if (!out->done)
        throw std::runtime_error("the operation did not end in time");
    if constexpr (!std::is_void_v<T>)
        return std::move(*out->value);
}

template <typename T> T runToEnd(QCoro::Task<T> &&task, int timeoutMs = kRunTimeoutMs)
{
    auto out = launch(std::move(task));
    if (!out->done)
        (void)waitUntil([&] { return out->done; }, timeoutMs); // the outcome says whether it ended
    if (!out->value) {
        // Recorded as a failure of the running test; a thrown exception would end the run.
        QTest::qFail("the operation did not complete successfully", __FILE__, __LINE__);
        if constexpr (!std::is_void_v<T>)
            return T{};
        else
            return;
    }
    if constexpr (!std::is_void_v<T>)
        return std::move(*out->value);
}

} // namespace zt
