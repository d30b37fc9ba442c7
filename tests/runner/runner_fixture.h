#pragma once
// Shared helpers of the program's tests: a receiver of the UI-queue wake-up, and a
// one-call dispatcher that counts the replies a handler sends.

#include "ui_task_queue.h"

#include "embed/method_channel.h"

#include <QEvent>
#include <QObject>

namespace runner_test {

// Receives the wake-up events the way the main window does.
class Drainer : public QObject {
public:
    bool event(QEvent *e) override
    {
        if (e->type() == mv::UiWakeEventType()) {
            mv::DrainUiQueue();
            return true;
        }
        return QObject::event(e);
    }
};

// What one call to a handler produced.
struct Dispatched {
    int replies = 0;           // replies that reached the caller
    bool answeredAtOnce = false; // answered before the handler returned
    embed::MethodReply reply;
};

using Handler = void (*)(const embed::MethodCall &, const embed::MethodResult &);

inline Dispatched dispatchOnce(Handler handler, const QString &method, const embed::Value &arguments)
{
    auto out = std::make_shared<Dispatched>();
    {
        embed::MethodResult result([out](const QByteArray &bytes) {
            ++out->replies;
            out->reply = embed::decodeReply(bytes);
        });
        handler({method, arguments}, result);
        out->answeredAtOnce = result.answered();
    }
    return *out;
}

} // namespace runner_test
