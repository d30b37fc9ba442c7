#include "platform/network_watch.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QPointer>
#include <QTimer>

namespace mv::platform {
namespace {

struct NetworkState {
    bool online = true;
    QString signature; // empty before the first reading and without a backend
    std::function<void(bool)> callback;
    QPointer<QTimer> debounce;
    bool connected = false;
};

constexpr int kFirstReadingDelayMs = 1500;

NetworkState &state()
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
    auto &s = state();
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
    auto &s = state();
    bool online = true;
    s.signature = reading(&online);
    s.online = online;
    QNetworkInformation *info = backend();
    if (!info || s.connected)
        return;
    s.connected = true;
    s.debounce = new QTimer(QCoreApplication::instance());
    s.debounce->setSingleShot(true);
    s.debounce->setInterval(600);
    QObject::connect(s.debounce, &QTimer::timeout, s.debounce, recheck);
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, s.debounce, [] {
        if (state().debounce && !state().debounce->isActive())
            state().debounce->start();
    });
}
} // namespace

void WatchNetwork(std::function<void(bool)> callback)
{
    auto &s = state();
    s.callback = std::move(callback);
    if (s.connected) {
        startWatch(); // a new first reading, not reported
        return;
    }
    QTimer::singleShot(kFirstReadingDelayMs, QCoreApplication::instance(), [] {
        if (state().callback && !state().connected)
            startWatch();
    });
}

void StopNetworkWatch() { state().callback = nullptr; }

bool IsOnline() { return state().online; }

} // namespace mv::platform
