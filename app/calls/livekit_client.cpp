#include "calls/livekit_client.h"

#include "calls/livekit_library.h"
#include "core/async.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>

#include <atomic>
#include <mutex>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcLiveKit, "zindle.call.livekit")

namespace mv {

namespace {

std::atomic<LiveKitClient *> g_client{nullptr};
// Held while an event of the core's threads is handed to the client, and while the client
// is taken away: an event handed over then reaches a client that is still there.
std::mutex g_raising;
bool g_stopped = false;
QString g_clientError;
QString g_corePath, g_stubPath;

// On the core's threads: a copy of the event goes to the UI thread.
void onCoreEvent(const uint8_t *data, size_t len)
{
    LiveKitClient::raise(QByteArray(reinterpret_cast<const char *>(data), qsizetype(len)));
}

} // namespace

FfiHandle &FfiHandle::operator=(FfiHandle &&o) noexcept
{
    if (this != &o) {
        reset();
        m_id = std::exchange(o.m_id, 0);
    }
    return *this;
}

void FfiHandle::reset()
{
    const uint64_t id = std::exchange(m_id, 0);
    if (id && g_client.load() && LiveKitLibrary::dropHandle)
        LiveKitLibrary::dropHandle(id);
}

void LiveKitClient::usePaths(const QString &corePath, const QString &stubPath)
{
    g_corePath = corePath;
    g_stubPath = stubPath;
}

QString LiveKitClient::error() { return g_clientError; }

LiveKitClient *LiveKitClient::instance()
{
    if (LiveKitClient *c = g_client.load())
        return c;
    if (g_stopped) {
        g_clientError = QStringLiteral("the client core was stopped");
        return nullptr;
    }
    const QString why = LiveKitLibrary::open(g_corePath, g_stubPath);
    if (!why.isEmpty()) {
        g_clientError = why;
        qCWarning(lcLiveKit) << "calls cannot connect:" << why;
        return nullptr;
    }
    auto *c = new LiveKitClient;
    c->moveToThread(QCoreApplication::instance() ? QCoreApplication::instance()->thread() : c->thread());
    g_client.store(c);
    // The name and version this client reports to the media server. The core knows only
    // the names of LiveKit's own SDKs and logs a warning for any other, then reports it
    // as "unknown", which the protocol allows; claiming one of those SDKs would misstate
    // the client to the server, so this program names itself.
    LiveKitLibrary::initialize(&onCoreEvent, true, "zindle", "1");
    g_clientError.clear();
    return c;
}

void LiveKitClient::shutDown()
{
    LiveKitClient *c = g_client.load();
    if (!c)
        return;
    // The core's threads can still raise events while it stops, and some of them after
    // its dispose returns: from now on they go nowhere, and one being handed over is
    // handed over before the client goes (its posted events go with it).
    {
        const std::lock_guard hold(g_raising);
        g_client.store(nullptr);
    }
    LiveKitLibrary::dispose();
    g_stopped = true;
    delete c;
}

LiveKitClient::LiveKitClient() = default;

LiveKitClient::~LiveKitClient()
{
    // Whoever still waits learns that no answer will come.
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto &w : waiting)
        w->fail(std::make_exception_ptr(std::runtime_error("the client core stopped")));
}

lk::FfiResponse LiveKitClient::request(const lk::FfiRequest &req)
{
    const std::string bytes = req.SerializeAsString();
    const uint8_t *res = nullptr;
    size_t resLen = 0;
    const uint64_t handle =
        LiveKitLibrary::request(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &res, &resLen);
    if (handle == 0)
        throw std::runtime_error("the client core rejected the request");
    FfiHandle owner(handle); // owns the answer's bytes
    lk::FfiResponse out;
    if (!res || !out.ParseFromArray(res, int(resLen)))
        throw std::runtime_error("the client core's answer could not be read");
    return out;
}

QCoro::Task<lk::FfiEvent> LiveKitClient::callback(uint64_t asyncID)
{
    if (auto it = m_early.find(asyncID); it != m_early.end()) {
        lk::FfiEvent e = it.value();
        m_early.erase(it);
        co_return e;
    }
    auto waiter = std::make_shared<SharedResult<lk::FfiEvent>>();
    waiter->begin();
    m_waiting.insert(asyncID, waiter);
    co_return co_await waiter->wait();
}

void LiveKitClient::listen(uint64_t handle, QObject *receiver, std::function<void(const lk::FfiEvent &)> onEvent)
{
    m_listeners.insert(handle, Listener{receiver, std::move(onEvent)});
}

void LiveKitClient::forget(uint64_t handle) { m_listeners.remove(handle); }

void LiveKitClient::raise(const QByteArray &encoded)
{
    const std::lock_guard hold(g_raising);
    LiveKitClient *c = g_client.load();
    if (!c)
        return;
    QMetaObject::invokeMethod(c, [c, encoded] { c->deliver(encoded); }, Qt::QueuedConnection);
}

void LiveKitClient::deliver(const QByteArray &encoded)
{
    lk::FfiEvent e;
    if (!e.ParseFromArray(encoded.constData(), int(encoded.size()))) {
        qCWarning(lcLiveKit) << "an event of the client core could not be read," << encoded.size() << "bytes";
        return;
    }
    if (const std::optional<uint64_t> id = lk::callbackID(e)) {
        if (auto it = m_waiting.find(*id); it != m_waiting.end()) {
            const std::shared_ptr<SharedResult<lk::FfiEvent>> waiter = it.value();
            m_waiting.erase(it);
            waiter->settle(e);
        } else {
            // Answers nobody waits for (fire-and-forget requests) must not pile up.
            if (m_early.size() >= 64)
                m_early.clear();
            m_early.insert(*id, e);
        }
        return;
    }
    uint64_t target = 0;
    switch (e.message_case()) {
    case lk::FfiEvent::kRoomEvent: target = e.room_event().room_handle(); break;
    case lk::FfiEvent::kVideoStreamEvent: target = e.video_stream_event().stream_handle(); break;
    case lk::FfiEvent::kAudioStreamEvent: target = e.audio_stream_event().stream_handle(); break;
    case lk::FfiEvent::kLogs:
        // The core's own warnings and errors; its chatter below that is left out.
        for (const auto &r : e.logs().records()) {
            const QString line = QString::fromStdString(r.target()) + QLatin1String(": ") + QString::fromStdString(r.message());
            if (r.has_level() && r.level() <= livekit::proto::LOG_WARN)
                qCWarning(lcLiveKit).noquote() << line;
            else if (r.has_level() && r.level() == livekit::proto::LOG_INFO)
                qCInfo(lcLiveKit).noquote() << line;
        }
        return;
    case lk::FfiEvent::kPanic:
        qCCritical(lcLiveKit).noquote() << "the client core panicked:" << QString::fromStdString(e.panic().message());
        return;
    default: return;
    }
    const auto it = m_listeners.constFind(target);
    if (it == m_listeners.constEnd())
        return;
    if (!it->receiver) {
        m_listeners.remove(target);
        return;
    }
    const auto onEvent = it->onEvent; // the listener may forget itself while it runs
    onEvent(e);
}

} // namespace mv
