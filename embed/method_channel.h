#pragma once
// Method and event channels over a binary messenger, with the standard codec.
// The same classes serve both sides: the program and the application library.

#include "binary_messenger.h"
#include "standard_codec.h"

#include <functional>
#include <memory>

namespace embed {

// The answer handle of one incoming method call. Copies share one state; the first
// answer wins and later ones are ignored. Dropping every copy unanswered answers
// "not implemented".
class MethodResult {
public:
    MethodResult() = default;
    explicit MethodResult(BinaryReply reply);

    void success(Value value = {}) const;
    void error(const QString &code, const QString &message, Value details = {}) const;
    void notImplemented() const;
    void reply(const MethodReply &reply) const;
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

using MethodCallHandler = std::function<void(const MethodCall &call, MethodResult result)>;
using MethodReplyHandler = std::function<void(const MethodReply &reply)>;

class MethodChannel {
public:
    MethodChannel(BinaryMessenger *messenger, QString name);
    ~MethodChannel();
    MethodChannel(const MethodChannel &) = delete;
    MethodChannel &operator=(const MethodChannel &) = delete;

    const QString &name() const { return m_name; }

    // Calls a method on the other side; onReply (optional) receives exactly one reply
    // on a later turn of the event loop.
    void invokeMethod(const QString &method, Value arguments = {}, MethodReplyHandler onReply = {}) const;

    // Installs the handler for calls from the other side (empty: remove). A message
    // that is not a method call answers an error "bad_call".
    void setMethodCallHandler(MethodCallHandler handler);

private:
    BinaryMessenger *m_messenger;
    QString m_name;
    bool m_hasHandler = false;
};

// Sending side of an event channel: the sink the program pushes events into while
// the other side listens.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void success(const Value &event) = 0;
    virtual void error(const QString &code, const QString &message, const Value &details = {}) = 0;
    virtual void endOfStream() = 0;
};

struct StreamHandler {
    // Called on "listen"; return an empty code to accept, else the error to answer.
    std::function<MethodReply(const Value &arguments, std::unique_ptr<EventSink> sink)> onListen;
    std::function<MethodReply(const Value &arguments)> onCancel;
};

class EventChannel {
public:
    EventChannel(BinaryMessenger *messenger, QString name);
    ~EventChannel();
    EventChannel(const EventChannel &) = delete;
    EventChannel &operator=(const EventChannel &) = delete;

    const QString &name() const { return m_name; }

    // Serving side.
    void setStreamHandler(StreamHandler handler);

    // Listening side: asks the other side to start the stream; events arrive in
    // onEvent (success) or onError until cancel() or the end of the stream.
    struct Listener {
        std::function<void(const Value &event)> onEvent;
        std::function<void(const QString &code, const QString &message)> onError;
        std::function<void()> onDone;
    };
    void listen(Listener listener, Value arguments = {}, MethodReplyHandler onListenReply = {});
    void cancel(Value arguments = {});

private:
    BinaryMessenger *m_messenger;
    QString m_name;
    bool m_installed = false;
};

} // namespace embed
