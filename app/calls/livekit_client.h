#pragma once
// The LiveKit client core of this process. The core is one server per process: it is
// opened and initialized once and lives until the process ends (or shutDown()). Requests
// go in protobuf over its C interface; the answers of asynchronous requests come back as
// callback events matched by the request's ID; the core's events arrive on its own
// threads and are handed to the UI thread before anything reads them.

#include "calls/livekit_codec.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

namespace mv {

template <typename T> class SharedResult;

// A handle the core gave out; dropped when this goes away.
class FfiHandle {
public:
    FfiHandle() = default;
    explicit FfiHandle(uint64_t id) : m_id(id) {}
    FfiHandle(FfiHandle &&o) noexcept : m_id(std::exchange(o.m_id, 0)) {}
    FfiHandle &operator=(FfiHandle &&o) noexcept;
    FfiHandle(const FfiHandle &) = delete;
    FfiHandle &operator=(const FfiHandle &) = delete;
    ~FfiHandle() { reset(); }
    uint64_t id() const { return m_id; }
    explicit operator bool() const { return m_id != 0; }
    void reset();

private:
    uint64_t m_id = 0;
};

class LiveKitClient : public QObject {
    Q_OBJECT
public:
    // The client, started on first use; null when the core cannot be opened or started
    // (error() says why).
    static LiveKitClient *instance();
    static QString error();
    // Where the core and the stub are, before the first instance() (tests).
    static void usePaths(const QString &corePath, const QString &stubPath);
    // Stops the core (its rooms, tasks and threads). The process has no client after it.
    static void shutDown();

    // Sends a request and returns the core's answer; raises when the core rejects it.
    lk::FfiResponse request(const lk::FfiRequest &request);
    // A new ID for an asynchronous request.
    uint64_t nextAsyncID() { return ++m_lastAsyncID; }
    // The callback event of an asynchronous request.
    QCoro::Task<lk::FfiEvent> callback(uint64_t asyncID);

    // Events of a room (by its handle) or a stream (by its handle) go to the function
    // while the receiver lives.
    void listen(uint64_t handle, QObject *receiver, std::function<void(const lk::FfiEvent &)> onEvent);
    void forget(uint64_t handle);

    // For tests: an event as the core would raise it (from any thread).
    static void raise(const QByteArray &encoded);

private:
    LiveKitClient();
    ~LiveKitClient() override;
    void deliver(const QByteArray &encoded);

    struct Listener {
        QPointer<QObject> receiver;
        std::function<void(const lk::FfiEvent &)> onEvent;
    };
    uint64_t m_lastAsyncID = 0;
    QHash<uint64_t, std::shared_ptr<SharedResult<lk::FfiEvent>>> m_waiting;
    QHash<uint64_t, lk::FfiEvent> m_early; // callbacks that came before their waiter
    QHash<uint64_t, Listener> m_listeners;
};

} // namespace mv
