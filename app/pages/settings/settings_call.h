#pragma once
// How the settings pages await a service call: its value, or the service's own message
// to show; a failure that is not a service refusal gives neither (the step ends
// without a message).

#include "core/chat_api_exception.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <utility>

namespace mv {

template <typename T> struct CallOutcome {
    std::optional<T> value;
    QString failure; // the service's message; empty when none
};

template <typename T> QCoro::Task<CallOutcome<T>> awaitCall(QCoro::Task<T> call)
{
    CallOutcome<T> out;
    try {
        out.value = co_await std::move(call);
    } catch (const ChatApiException &e) {
        out.failure = e.message;
    } catch (const std::exception &) {
        // Not a service refusal: neither a value nor a message.
    }
    co_return out;
}

// A call without a value: `value` is true once it is done.
QCoro::Task<CallOutcome<bool>> awaitCall(QCoro::Task<void> call);

} // namespace mv
