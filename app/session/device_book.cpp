#include "session/device_book.h"

#include "services/this_device.h"
#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/endpoints.h"
#include "core/http_client.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "services/login_device.h"
#include "services/social_api.h"
#include "session/account_session.h"
#include "zindle/build_settings.h"

#include <QPointer>

namespace mv {

namespace {

constexpr int64_t kJustJoinedMs = 90'000;
constexpr int64_t kNewDeviceMs = 120'000;
constexpr int64_t kPlaceCacheMs = 600'000;
constexpr int64_t kPlaceWaitMs = 4'000;
constexpr int kDevicePlatform = 5;

// The settings key of the geolocation service's address; without it the own services
// answer ("/svc/ip/where").
const QString kPlaceUrlKey = QStringLiteral("zindle.geo.url");

QUrl devicePlaceAddress()
{
    const QString stored = LocalStore::getString(kPlaceUrlKey).value_or(QString()).trimmed();
    const QUrl url(stored);
    if (!stored.isEmpty() && url.isValid()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        return url;
    return Endpoints::call(QStringLiteral("/ip/where"));
}

QList<DeviceBook::Ref<LoginDevice>> deviceRefs(const QList<LoginDevice> &devices)
{
    QList<DeviceBook::Ref<LoginDevice>> out;
    out.reserve(devices.size());
    for (const LoginDevice &d : devices)
        out.append(std::make_shared<const LoginDevice>(d));
    return out;
}

const LoginDevice *deviceEntry(const QList<DeviceBook::Ref<LoginDevice>> &devices, const QString &id)
{
    for (const DeviceBook::Ref<LoginDevice> &d : devices) {
        if (d && d->id == id)
            return d.get();
    }
    return nullptr;
}

} // namespace

DeviceBook::DeviceBook(AccountSession &owner)
    : QObject(&owner), m_owner(owner), m_touchedAt(QDateTime::fromMSecsSinceEpoch(nowMs()))
{
}

DeviceBook::~DeviceBook() = default;

void DeviceBook::setList(const QList<Ref<LoginDevice>> &devices)
{
    m_devices = devices;
    Q_EMIT changed();
}

void DeviceBook::takeListed(const QList<LoginDevice> &devices) { m_devices = deviceRefs(devices); }

void DeviceBook::takeList(const QList<Ref<LoginDevice>> &devices)
{
    setList(devices);
    noticeNew(devices);
}

bool DeviceBook::justJoined() const { return m_joinedAt > 0 && nowMs() - m_joinedAt < kJustJoinedMs; }

void DeviceBook::noticeNew(const QList<Ref<LoginDevice>> &devices)
{
    if (!m_noticeShown) {
        m_noticeShown = true;
        for (const Ref<LoginDevice> &d : devices)
            m_noticed.insert(d->id);
        return;
    }
    const QString me = m_deviceID.value_or(QString());
    const int64_t now = nowMs();
    Ref<LoginDevice> fresh;
    for (const Ref<LoginDevice> &d : devices) {
        if (!fresh && !m_noticed.contains(d->id) && d->id != me && now - d->at < kNewDeviceMs)
            fresh = d;
    }
    m_noticed.clear();
    for (const Ref<LoginDevice> &d : devices)
        m_noticed.insert(d->id);
    if (fresh)
        Q_EMIT newDevice(fresh->title());
}

QCoro::Task<> DeviceBook::touch()
{
    if (!m_deviceID || m_deviceID->isEmpty() || !m_registered || m_owner.signedOut() || !m_owner.social())
        co_return;
    const QString id = *m_deviceID;
    m_touchedAt = QDateTime::fromMSecsSinceEpoch(nowMs());
    const LoginDevice *entry = deviceEntry(m_devices, id);
    QString name = entry ? entry->name : fallbackDeviceName();
    QString system = entry ? entry->os : QString();
    QString code = entry ? entry->code : deviceCodeOf(id);
    if (!entry || isGenericDeviceName(name) || system.isEmpty()) {
        const DeviceSnapshot self = describeThisDevice(id);
        name = self.name;
        system = self.system;
        code = self.code;
    }
    LoginDevice record;
    record.id = id;
    record.name = name;
    record.platform = kDevicePlatform;
    record.at = nowMs();
    // The public address never goes into the world-readable profile; the country does.
    record.country = entry ? entry->country : QString();
    record.os = system;
    record.code = code;
    record.ver = QString::fromUtf8(zindle::build::kVersionLabel);
    record.first = entry ? entry->first : 0;
    record.alias = entry ? entry->alias : QString();
    CoGuard alive(this);
    const std::optional<QList<Ref<LoginDevice>>> listed = co_await noteThisDevice(record, justJoined());
    if (!alive || !listed)
        co_return;
    takeList(*listed);
}

QCoro::Task<std::optional<QList<DeviceBook::Ref<LoginDevice>>>> DeviceBook::noteThisDevice(LoginDevice record,
                                                                                            bool mayAdd)
{
    CoGuard alive(this);
    QList<LoginDevice> listed;
    try {
        listed = co_await m_owner.social()->noteDevice(record, mayAdd);
    } catch (const ChatApiException &e) {
        // A service error leaves the record as it was; a refused token signs out.
        if (alive && AccountSession::refusedToken(e.code))
            m_owner.sessionRefused();
        co_return std::nullopt;
    }
    if (!alive)
        co_return std::nullopt;
    const QList<Ref<LoginDevice>> devices = deviceRefs(listed);
    if (!deviceEntry(devices, record.id)) {
        // Missing from the list: another device removed this one.
        m_owner.endFor(devices);
        co_return std::nullopt;
    }
    co_return devices;
}

QCoro::Task<> DeviceBook::sync(bool mayAddAnyway)
{
    m_owner.listenForSignOut();
    if (!m_deviceID)
        m_deviceID = LocalStore::deviceID();
    if (m_deviceID->isEmpty() || m_owner.signedOut() || !m_owner.social())
        co_return;
    const QString id = *m_deviceID;
    const QString userID = m_owner.session().userID;
    CoGuard alive(this);
    // When this device joined, and whether the server may add it back.
    if (!m_registered)
        m_joinedAt = deviceJoinedAt(userID);
    // (mayAddAnyway: the caller knows the sign-in was just typed or added.)
    bool mayAdd = false;
    if (justJoined())
        mayAdd = true;
    else if (!m_registered)
        mayAdd = mayAddAnyway || m_joinedAt < 1;
    // The network place and the device's own description.
    const NetworkPlace place = co_await networkPlace().wait();
    if (!alive || m_owner.signedOut())
        co_return;
    const DeviceSnapshot self = describeThisDevice(id);
    const LoginDevice *entry = deviceEntry(m_devices, id);
    LoginDevice record;
    record.id = id;
    record.name = self.name;
    record.platform = kDevicePlatform;
    record.at = nowMs();
    // The country labels the device; its public address is never stored in the profile.
    record.country = place.country;
    record.os = self.system;
    record.code = self.code;
    record.ver = QString::fromUtf8(zindle::build::kVersionLabel);
    record.first = entry ? entry->first : 0;
    record.alias = entry ? entry->alias : QString();
    // Register; a list without this device means another device removed it.
    const std::optional<QList<Ref<LoginDevice>>> listed = co_await noteThisDevice(record, mayAdd);
    if (!alive || !listed)
        co_return;
    const QList<Ref<LoginDevice>> devices = *listed;
    const LoginDevice *mine = deviceEntry(devices, id);
    // When this device joined, as the server keeps it.
    const int64_t joined = mine->first >= 1 ? mine->first : mine->at;
    if (joined != m_joinedAt) {
        saveDeviceJoinedAt(userID, joined);
        m_joinedAt = joined;
    }
    m_registered = true;
    m_touchedAt = QDateTime::fromMSecsSinceEpoch(nowMs());
    // The list and the new-device notice.
    if (m_owner.signedOut())
        co_return;
    takeList(devices);
}

SharedResult<NetworkPlace> &DeviceBook::networkPlace()
{
    const int64_t now = nowMs();
    if (m_placeLookup && m_placeAt && now - m_placeAt->toMSecsSinceEpoch() <= kPlaceCacheMs)
        return *m_placeLookup;
    m_placeAt = QDateTime::fromMSecsSinceEpoch(now);
    auto lookup = std::make_shared<SharedResult<NetworkPlace>>();
    m_placeLookup = lookup;
    lookup->begin();
    const QPointer<DeviceBook> self = this;
    startDetached([](QPointer<DeviceBook> self, std::shared_ptr<SharedResult<NetworkPlace>> lookup)
                      -> QCoro::Task<void> {
        NetworkPlace place;
        if (self)
            place = co_await self->lookUpPlace();
        lookup->settle(place);
    }(self, lookup));
    return *lookup;
}

QCoro::Task<NetworkPlace> DeviceBook::lookUpPlace()
{
    const std::shared_ptr<SharedResult<NetworkPlace>> mine = m_placeLookup;
    CoGuard alive(this);
    std::optional<json::object> answer;
    try {
        const HttpResponse reply = co_await mvHttp().get(devicePlaceAddress(), {}, kPlaceWaitMs);
        answer = parseJsonObject(reply.body);
    } catch (...) {
        // The place is a courtesy on the device list: an unreachable or unreadable
        // look-up registers the device without one (below) and asks again next time.
        answer.reset();
    }
    const json::value *success = answer ? answer->if_contains("success") : nullptr;
    if (answer && !(success && success->is_bool() && !success->get_bool()))
        co_return NetworkPlace{jsonText(*answer, "country"), jsonText(*answer, "ip")};
    // A failed look-up drops itself, so the next registration asks again.
    if (alive && m_placeLookup == mine)
        m_placeLookup.reset();
    co_return NetworkPlace{};
}

QString DeviceBook::settingsLine() const
{
    const QString me = m_deviceID.value_or(QString());
    const LoginDevice *mine = nullptr;
    qsizetype others = 0;
    for (const Ref<LoginDevice> &d : m_devices) {
        if (d && !me.isEmpty() && d->id == me && !mine)
            mine = d.get();
        else if (d && d->id != me)
            ++others;
    }
    const QString title = mine ? mine->title().trimmed() : QString();
    if (!title.isEmpty() && others > 0)
        return L(QStringLiteral("%s · 另有 %s 台"), title, others);
    if (!title.isEmpty())
        return title;
    if (others > 0)
        return L(QStringLiteral("%s 台设备同时在线"), m_devices.size());
    return L(QStringLiteral("当前这台设备"));
}

} // namespace mv
