#include "platform/network_watch.h"

#include "app/core/clock.h"

#include <QCoreApplication>
#include <QNetworkInformation>

namespace mv::platform {
namespace {

struct NetworkState {
    bool online = true;
    QString signature; // empty before the first reading and without a backend
    std::function<void(bool)> callback;
    std::function<QString(bool *)> reader; // set for tests
    bool pending = false; // a re-check is on its way
    bool connected = false;
};

constexpr int kFirstReadingDelayMs = 1500;
constexpr int64_t kSettleMs = 600;

NetworkState &networkState()
{
    static NetworkState s;
    return s;
}

QNetworkInformation *backend()
{
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (!QNetworkInformation::loadDefaultBackend())
            QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    }
    return QNetworkInformation::instance();
}

// The reading: a short text that changes whenever the reachable networks change, and
// whether any network reaches beyond the machine.
QString reading(bool *online)
{
    if (networkState().reader)
        return networkState().reader(online);
    QNetworkInformation *info = backend();
    if (!info || !info->supports(QNetworkInformation::Feature::Reachability)) {
        *online = true;
        return {};
    }
    using R = QNetworkInformation::Reachability;
    switch (info->reachability()) {
    case R::Online:
        *online = true;
        return QStringLiteral("up|online");
    case R::Site:
        *online = true;
        return QStringLiteral("up|site");
    case R::Local:
        *online = false;
        return QStringLiteral("down|local");
    case R::Disconnected:
        *online = false;
        return QStringLiteral("down|");
    case R::Unknown:
        break;
    }
    *online = true;
    return {};
}

void recheck()
{
    auto &s = networkState();
    s.pending = false; // a notice from now on starts a new round
    bool online = true;
    const QString signature = reading(&online);
    s.online = online;
    if (signature == s.signature)
        return;
    const bool report = !s.signature.isEmpty();
    s.signature = signature;
    if (report && !signature.isEmpty() && s.callback)
        s.callback(online);
}

} // namespace

namespace {
// Loading the desktop's network backend costs start-up time, so the first reading is
// taken a moment after start; until then the machine counts as online.
void startWatch()
{
    auto &s = networkState();
    bool online = true;
    s.signature = reading(&online);
    s.online = online;
    if (s.connected)
        return;
    if (s.reader) {
        s.connected = true; // the test sends the notices
        return;
    }
    QNetworkInformation *info = backend();
    if (!info)
        return;
    s.connected = true;
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, info, [] { NoteNetworkChange(); });
}
} // namespace

void WatchNetwork(std::function<void(bool)> callback)
{
    auto &s = networkState();
    s.callback = std::move(callback);
    if (s.connected) {
        startWatch(); // a new first reading, not reported
        return;
    }
    clock().schedule(kFirstReadingDelayMs, [] {
        if (networkState().callback && !networkState().connected)
            startWatch();
    }, QCoreApplication::instance());
}

void StopNetworkWatch() { networkState().callback = nullptr; }

void NoteNetworkChange()
{
    // A burst of notices settles into one re-check, 600 ms after its first notice.
    auto &s = networkState();
    if (s.pending)
        return;
    s.pending = true;
    clock().schedule(kSettleMs, recheck, QCoreApplication::instance());
}

void SetNetworkReaderForTests(std::function<QString(bool *online)> reader)
{
    auto &s = networkState();
    s.reader = std::move(reader);
    s.signature.clear();
    s.online = true;
    s.pending = false;
    s.connected = false;
}

bool IsOnline() { return networkState().online; }

} // namespace mv::platform
