// This device in the account's device list: its registration at the session's start,
// the periodic refresh of its record, the new-device notice, the devices row text, the
// network place (country) it signs in from, and the end of a session that the server no
// longer accepts.

#include "home/home_page_state.h"

#include "bridge/this_device.h"
#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/endpoints.h"
#include "core/http_client.h"
#include "core/im_gateway.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "services/login_device.h"
#include "services/person.h"
#include "services/social_api.h"
#include "zindle/build_settings.h"

namespace mv {

namespace {

constexpr int64_t kJustJoinedMs = 90'000;
constexpr int64_t kNewDeviceMs = 120'000;
constexpr int64_t kPlaceCacheMs = 600'000;
constexpr int64_t kPlaceWaitMs = 4'000;
constexpr int kDeviceLimit = 5;
constexpr int kPlatform = 5;

// The settings key of the geolocation service's address; without it the own services
// answer ("/svc/ip/where").
const QString kPlaceUrlKey = QStringLiteral("zindle.geo.url");

QUrl placeAddress()
{
    const QString stored = LocalStore::getString(kPlaceUrlKey).value_or(QString()).trimmed();
    const QUrl url(stored);
    if (!stored.isEmpty() && url.isValid()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        return url;
    return Endpoints::call(QStringLiteral("/ip/where"));
}

QList<Ref<LoginDevice>> shared(const QList<LoginDevice> &devices)
{
    QList<Ref<LoginDevice>> out;
    out.reserve(devices.size());
    for (const LoginDevice &d : devices)
        out.append(std::make_shared<const LoginDevice>(d));
    return out;
}

const LoginDevice *entryOf(const QList<Ref<LoginDevice>> &devices, const QString &id)
{
    for (const Ref<LoginDevice> &d : devices) {
        if (d && d->id == id)
            return d.get();
    }
    return nullptr;
}

} // namespace

bool HomePageState::refusedToken(int64_t errCode) { return errCode >= 1501 && errCode <= 1507; }

bool HomePageState::justJoined() const
{
    return m_deviceJoinedAt > 0 && nowMs() - m_deviceJoinedAt < kJustJoinedMs;
}

QString HomePageState::deviceSettingsLine() const
{
    const QString me = m_deviceID.value_or(QString());
    const LoginDevice *mine = me.isEmpty() ? nullptr : entryOf(m_devices, me);
    const QString title = mine ? mine->title().trimmed() : QString();
    qsizetype others = 0;
    for (const Ref<LoginDevice> &d : m_devices) {
        if (d && d->id != me)
            ++others;
    }
    if (!title.isEmpty() && others > 0)
        return L(QStringLiteral("%s · 另有 %s 台"), title, others);
    if (!title.isEmpty())
        return title;
    if (others > 0)
        return L(QStringLiteral("%s 台设备同时在线"), m_devices.size());
    return L(QStringLiteral("当前这台设备"));
}

void HomePageState::noticeNewDevices(const QList<Ref<LoginDevice>> &devices)
{
    if (!m_deviceNoticeShown) {
        m_deviceNoticeShown = true;
        for (const Ref<LoginDevice> &d : devices)
            m_noticedDevices.insert(d->id);
        return;
    }
    const QString me = m_deviceID.value_or(QString());
    const int64_t now = nowMs();
    Ref<LoginDevice> fresh;
    for (const Ref<LoginDevice> &d : devices) {
        if (!fresh && !m_noticedDevices.contains(d->id) && d->id != me && now - d->at < kNewDeviceMs)
            fresh = d;
    }
    m_noticedDevices.clear();
    for (const Ref<LoginDevice> &d : devices)
        m_noticedDevices.insert(d->id);
    if (fresh && m_mounted)
        toast(L(QStringLiteral("有一台 %s 刚刚登录"), fresh->title()));
}

QCoro::Task<> HomePageState::touchDevice()
{
    if (!m_deviceID || m_deviceID->isEmpty() || !m_deviceRegistered || m_signedOut || !m_social)
        co_return;
    const QString id = *m_deviceID;
    m_deviceTouchedAt = QDateTime::fromMSecsSinceEpoch(nowMs());
    const LoginDevice *entry = entryOf(m_devices, id);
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
    record.platform = kPlatform;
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
    const QList<Ref<LoginDevice>> devices = *listed;
    if (!m_mounted)
        co_return;
    setState([&] { m_devices = devices; });
    noticeNewDevices(devices);
}

QCoro::Task<std::optional<QList<Ref<LoginDevice>>>> HomePageState::noteThisDevice(LoginDevice record, bool mayAdd)
{
    CoGuard alive(this);
    QList<LoginDevice> listed;
    try {
        listed = co_await m_social->noteDevice(record, mayAdd);
    } catch (const ChatApiException &e) {
        // A service error leaves the record as it was; a refused token signs out.
        if (alive && refusedToken(e.code))
            sessionRefused();
        co_return std::nullopt;
    }
    if (!alive)
        co_return std::nullopt;
    const QList<Ref<LoginDevice>> devices = shared(listed);
    if (!entryOf(devices, record.id)) {
        // Missing from the list: another device removed this one.
        co_await kicked(devices);
        co_return std::nullopt;
    }
    co_return devices;
}

QCoro::Task<> HomePageState::syncDevice(bool firstSignIn)
{
    listenForSignOut();
    if (!m_deviceID)
        m_deviceID = LocalStore::deviceID();
    if (m_deviceID->isEmpty() || m_signedOut || !m_social)
        co_return;
    const QString id = *m_deviceID;
    CoGuard alive(this);
    // When this device joined, and whether the server may add it back.
    if (!m_deviceRegistered)
        m_deviceJoinedAt = deviceJoinedAt(myID());
    // (firstSignIn: the caller knows the sign-in was just typed, like the fresh flag.)
    bool mayAdd = false;
    if (justJoined())
        mayAdd = true;
    else if (!m_deviceRegistered)
        mayAdd = m_inputs.fresh || firstSignIn || m_deviceJoinedAt < 1;
    // The network place and the device's own description.
    const NetworkPlace place = co_await networkPlace().wait();
    if (!alive || m_signedOut)
        co_return;
    const DeviceSnapshot self = describeThisDevice(id);
    const LoginDevice *entry = entryOf(m_devices, id);
    LoginDevice record;
    record.id = id;
    record.name = self.name;
    record.platform = kPlatform;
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
    const LoginDevice *mine = entryOf(devices, id);
    // When this device joined, as the server keeps it.
    const int64_t joined = mine->first >= 1 ? mine->first : mine->at;
    if (joined != m_deviceJoinedAt) {
        saveDeviceJoinedAt(myID(), joined);
        m_deviceJoinedAt = joined;
    }
    m_deviceRegistered = true;
    m_deviceTouchedAt = QDateTime::fromMSecsSinceEpoch(nowMs());
    // The list on screen and the new-device notice.
    if (!m_mounted || m_signedOut)
        co_return;
    setState([&] { m_devices = devices; });
    noticeNewDevices(devices);
}

SharedResult<NetworkPlace> &HomePageState::networkPlace()
{
    const int64_t now = nowMs();
    if (m_placeLookup && m_placeAt && now - m_placeAt->toMSecsSinceEpoch() <= kPlaceCacheMs)
        return *m_placeLookup;
    m_placeAt = QDateTime::fromMSecsSinceEpoch(now);
    auto lookup = std::make_shared<SharedResult<NetworkPlace>>();
    m_placeLookup = lookup;
    lookup->begin();
    QPointer<HomePageState> self = this;
    startDetached([](QPointer<HomePageState> self, std::shared_ptr<SharedResult<NetworkPlace>> lookup)
                      -> QCoro::Task<void> {
        NetworkPlace place;
        if (self)
            place = co_await self->lookUpPlace();
        lookup->settle(place);
    }(self, lookup));
    return *lookup;
}

QCoro::Task<NetworkPlace> HomePageState::lookUpPlace()
{
    const std::shared_ptr<SharedResult<NetworkPlace>> mine = m_placeLookup;
    CoGuard alive(this);
    std::optional<json::object> answer;
    try {
        const HttpResponse reply = co_await mvHttp().get(placeAddress(), {}, kPlaceWaitMs);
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

QCoro::Task<> HomePageState::registerPush()
{
    syncPushPrefs();
    co_return;
}

void HomePageState::listenForSignOut()
{
    if (m_signOutHeard || !m_gateway)
        return;
    m_signOutHeard = true;
    ImGateway *gateway = m_gateway.get();
    // Signals of a gateway made for another session never reach this controller.
    QObject::connect(gateway, &ImGateway::kicked, this, [this] { startDetached(checkSignedOut()); });
    QObject::connect(gateway, &ImGateway::tokenRefused, this, [this](const QString &) { sessionRefused(); });
}

QCoro::Task<> HomePageState::checkSignedOut()
{
    // A kick alone may have other reasons (the account's standing is checked apart):
    // the session ends here when the server refuses the token or no longer lists this
    // device.
    if (m_signedOut || m_stopped || !m_mounted || !m_social)
        co_return;
    CoGuard alive(this);
    try {
        const std::optional<Person> me = co_await m_social->userByID(myID());
        if (!alive || !me)
            co_return;
        const QList<Ref<LoginDevice>> devices = shared(me->devices);
        if (m_deviceRegistered && m_deviceID && !entryOf(devices, *m_deviceID))
            co_await kicked(devices);
    } catch (const ChatApiException &e) {
        if (alive && refusedToken(e.code))
            sessionRefused();
    }
}

void HomePageState::sessionRefused()
{
    if (m_signedOut || m_stopped || !m_mounted)
        return;
    // The server refused this device's session: signed out, with the last list known.
    startDetached(kicked(m_devices));
}

} // namespace mv
