#include "pages/settings/settings_call.h"

namespace mv {

QCoro::Task<CallOutcome<bool>> awaitCall(QCoro::Task<void> call)
{
    CallOutcome<bool> out;
    try {
        co_await std::move(call);
        out.value = true;
    } catch (const ChatApiException &e) {
        out.failure = e.message;
    } catch (const std::exception &) {
        // Not a service refusal: neither a value nor a message.
    }
    co_return out;
}

} // namespace mv
