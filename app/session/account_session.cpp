#include "session/account_session.h"

#include "calls/call_session.h"
#include "calls/livekit_room.h"

#include "stickers/sticker_shelf.h"

#include "core/account_scope.h"
#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/lang.h"
#include "services/login_device.h"
#include "services/person.h"
#include "core/clock.h"
#include "core/detached.h"
#include "core/im_gateway.h"
#include "core/text_message.h"
#include "moments/moments_hub.h"
#include "services/invite_api.h"
#include "services/read_times.h"
#include "services/seen_api.h"
#include "services/social_api.h"
#include "session/channel_book.h"
#include "session/device_book.h"
#include "session/my_profile.h"
#include "session/mention_pools.h"
#include "session/presence_book.h"
#include "session/read_state.h"
#include "session/session_sync.h"
#include "session/social_book.h"
#include "session/standing.h"
#include "session/thread_book.h"
#include "session/thread_sync.h"
#include "threads/thread.h"
#include "threads/thread_store.h"

namespace mv {

namespace {

constexpr int kSignedInDeviceLimit = 5;

} // namespace

AccountSession::AccountSession(QObject *parent)
    : QObject(parent),
      m_threads(new ThreadBook(this)),
      m_reads(new ReadState(this)),
      m_presence(new PresenceBook(this)),
      m_people(new SocialBook(this)),
      m_me(new MyProfile(this)),
      m_devices(new DeviceBook(*this)),
      m_standing(new Standing(*this)),
      m_sync(new SessionSync(*this)),
      m_mentions(new MentionPools(*m_people, m_social, this)),
      m_threadSync(new ThreadSync(*this)),
      m_channels(new ChannelBook(*this, this)),
      m_tickTimer(std::make_unique<ClockTimer>()),
      m_syncTimer(std::make_unique<ClockTimer>())
{
    m_threads->setPeople(m_people);
    m_threads->setReads(m_reads);
    m_threads->setScope([this]() -> AccountScope & { return scope(); });
}

AccountSession::~AccountSession() { close(); }

void AccountSession::attach(const Session &session)
{
    m_session = session;
    m_threads->setUserID(session.userID);
    m_reads->setUserID(session.userID);
    m_people->setUserID(session.userID);
    m_mentions->setUserID(session.userID);
}

const std::shared_ptr<StickerShelf> &AccountSession::stickers()
{
    if (!m_stickers || m_stickers->session().userID != m_session.userID
        || m_stickers->session().token != m_session.token) {
        m_stickers = std::make_shared<StickerShelf>(m_session);
        m_stickers->load();
    }
    return m_stickers;
}

AccountScope &AccountSession::scope()
{
    if (!m_scope)
        m_scope = std::make_shared<AccountScope>(m_session);
    return *m_scope;
}

void AccountSession::open()
{
    if (m_gateway)
        return;
    m_social = std::make_shared<SocialApi>(scope());
    m_invites = std::make_shared<InviteApi>(m_session);
    m_gateway = std::make_shared<ImGateway>(m_session);
}

namespace {

// A call's closing signal gets this long to leave before its link closes.
constexpr int64_t kCallEndSendMs = 3000;

// Holds the gateway until the call's closing signal has left (or its time is up) and
// the goodbye is done.
QCoro::Task<void> closeLink(std::shared_ptr<ImGateway> gateway, std::optional<QCoro::Task<void>> callLeft = {})
{
    if (callLeft)
        co_await std::move(*callLeft);
    if (gateway && !gateway->isClosed())
        co_await gateway->close();
}

} // namespace

MomentsHub *AccountSession::moments()
{
    if (m_moments || !m_social)
        return m_moments;
    m_moments = new MomentsHub(m_session, m_social, this);
    MomentsHub::Inputs in;
    in.nameOf = [this](const QString &userID, const QString &nickname) {
        for (const auto &person : m_people->friends()) {
            if (person->userID == userID)
                return person->title();
        }
        const QString shown = shownNickname(nickname);
        return shown.isEmpty() ? userID : shown;
    };
    in.friends = [this] {
        QList<Person> out;
        for (const auto &person : m_people->friends())
            out.append(*person);
        return out;
    };
    in.me = [this] {
        const QString nickname = m_me->nickname().trimmed();
        return std::pair<QString, QString>(m_me->face(), nickname.isEmpty() ? m_session.userID : nickname);
    };
    m_moments->setInputs(std::move(in));
    return m_moments;
}

CallSession *AccountSession::calls()
{
    if (m_call || !m_gateway)
        return m_call;
    if (!m_callDevices)
        m_callDevices = std::make_shared<LiveKitDevices>();
    m_call = new CallSession(m_gateway.get(), m_session, m_callDevices, this);
    m_call->setOnScreen(false); // until a screen shows it
    return m_call;
}

void AccountSession::setCallDevices(std::shared_ptr<MediaDevices> devices) { m_callDevices = std::move(devices); }

std::shared_ptr<ImGateway> AccountSession::release(std::optional<QCoro::Task<void>> *callLeft)
{
    if (m_call) {
        // The call ends with the link: the peer is told while the link is still there.
        if (callLeft)
            callLeft->emplace(m_call->leaveBeforeLinkEnds(kCallEndSendMs));
        else
            m_call->leave();
        m_call->dispose();
        m_call->deleteLater();
        m_call = nullptr;
    }
    if (m_moments) {
        m_moments->dispose();
        m_moments->deleteLater();
        m_moments = nullptr;
    }
    m_tickTimer->stop();
    m_syncTimer->stop();
    m_readTimes.reset();
    m_seen.reset();
    std::shared_ptr<ImGateway> gateway = std::exchange(m_gateway, nullptr);
    if (gateway)
        QObject::disconnect(gateway.get(), nullptr, this, nullptr);
    return gateway;
}

void AccountSession::close()
{
    std::optional<QCoro::Task<void>> callLeft;
    if (std::shared_ptr<ImGateway> gateway = release(&callLeft))
        startDetached(closeLink(std::move(gateway), std::move(callLeft)));
}

QCoro::Task<void> AccountSession::shutDown()
{
    // Everything of this object is dropped before the wait; only the link is awaited.
    std::optional<QCoro::Task<void>> callLeft;
    std::shared_ptr<ImGateway> gateway = release(&callLeft);
    co_await closeLink(std::move(gateway), std::move(callLeft));
}

void AccountSession::restoreThreads()
{
    if (m_session.userID.isEmpty())
        return;
    ThreadStore *store = m_threads->store(m_session.userID);
    const QList<QString> held = m_threads->all().keys();
    QList<ThreadPtr> restored;
    for (const RestoredThread &r : store->restore(QSet<QString>(held.cbegin(), held.cend()))) {
        if (!r.thread)
            continue;
        if (const ThreadPtr *have = m_threads->all().find(r.key)) {
            // A chat made before the read keeps what its record does not override.
            applyStored(**have, r.stored.get());
            m_threads->noteUnread(**have); // the record may mute it
            restored.append(*have);
            continue;
        }
        // The records keep the read position, not the count: it is taken from that.
        r.thread->unread = unreadAfterRead(*r.thread);
        m_threads->put(r.key, r.thread);
        restored.append(r.thread);
    }
    // What was read is what the records hold: the next write changes only what changes.
    store->prime(restored);
    m_threads->noteRestored();
}

bool AccountSession::stage(const TextMessage &message, bool counts)
{
    const QString own = m_session.userID;
    const bool group = !message.groupID().isEmpty();
    const QString id = group ? message.groupID() : (message.sendID() == own ? message.recvID() : message.sendID());
    if (id.isEmpty())
        return false;
    const ThreadPtr thread = m_threads->ensure(id, group, group || message.senderName().isEmpty() ? id : message.senderName());
    // A held copy takes what the new one brings (a pulled copy brings the sequence
    // number the chat's read position is measured against), as on screen.
    if (!message.clientMsgID().isEmpty() && m_threads->mergeHeld(*thread, message)) {
        m_threads->saveSoon(thread->key());
        return false;
    }
    insertByTime(thread->messages, message);
    thread->hidden = false;
    if (counts && (message.seq() == 0 || message.seq() > thread->readSeq))
        m_threads->setUnread(*thread, thread->unread + 1);
    m_threads->saveSoon(thread->key());
    return true;
}

void AccountSession::readUpTo(const QString &threadKey, int64_t seq)
{
    ThreadPtr *found = m_threads->all().find(threadKey);
    if (!found || seq <= (*found)->readSeq)
        return;
    Thread &thread = **found;
    thread.readSeq = seq;
    m_threads->setUnread(thread, std::min(thread.unread, unreadAfterRead(thread)));
    m_threads->saveSoon(threadKey);
}

int64_t AccountSession::unreadAfterRead(const Thread &thread) const
{
    int64_t count = 0;
    for (const TextMessage &m : std::as_const(thread.messages)) {
        // A pushed copy not pulled since has no sequence number: not read here yet.
        const bool after = m.seq() == 0 || m.seq() > thread.readSeq;
        if (after && m.sendID() != m_session.userID && !silentKind(m.serviceKind()))
            ++count;
    }
    return count;
}

int64_t AccountSession::unreadCount() const
{
    return m_threads->unreadTotal();
}

void AccountSession::takeLink(AccountSession &from)
{
    if (&from == this)
        return;
    close();
    m_gateway = std::exchange(from.m_gateway, nullptr);
    if (m_gateway)
        QObject::disconnect(m_gateway.get(), nullptr, &from, nullptr);
    m_social = from.m_social;
    m_invites = from.m_invites;
    m_readTimes = from.m_readTimes;
    m_seen = from.m_seen;
    // The call runs on the link it was made for.
    m_call = std::exchange(from.m_call, nullptr);
    if (m_call)
        m_call->setParent(this);
    if (from.m_scope)
        m_scope = from.m_scope;
    from.m_tickTimer->stop();
    from.m_syncTimer->stop();
}

void AccountSession::adopt(AccountSession &running)
{
    if (&running == this)
        return;
    takeLink(running);
    // A write the other still owes is done before its chats move.
    if (running.m_threads->saveWaiting())
        running.m_threads->saveNow();
    for (const auto &[key, thread] : std::as_const(running.m_threads->all())) {
        if (!m_threads->all().contains(key))
            m_threads->put(key, thread);
    }
    running.m_threads->clear();
}

QCoro::Task<> AccountSession::connectGateway()
{
    const std::shared_ptr<ImGateway> gateway = m_gateway;
    if (!gateway)
        co_return;
    try {
        co_await gateway->connect();
    } catch (const std::exception &) {
        // The gateway redials by itself; the connection line shows its state.
    }
}

QCoro::Task<> AccountSession::loadSeenMine()
{
    CoGuard alive(this);
    try {
        const SeenStates states = co_await seen()->look({});
        if (alive)
            m_presence->setMyPrivacy(states.me);
    } catch (const ChatApiException &) {
        // Read again with the next look-up.
    }
}

ReadTimes *AccountSession::readTimes()
{
    if (!m_readTimes)
        m_readTimes = std::make_shared<ReadTimes>(m_session);
    return m_readTimes.get();
}

SeenApi *AccountSession::seen()
{
    if (!m_seen)
        m_seen = std::make_shared<SeenApi>(m_session);
    return m_seen.get();
}

bool AccountSession::endHere()
{
    if (m_signedOut)
        return false;
    m_signedOut = true;
    if (m_gateway) {
        startDetached([](std::shared_ptr<ImGateway> gateway) -> QCoro::Task<void> {
            co_await gateway->close();
        }(m_gateway));
    }
    return true;
}

bool AccountSession::stop()
{
    if (m_stopped)
        return false;
    m_stopped = true;
    m_signedOut = true;
    m_syncTimer->stop();
    return true;
}

QCoro::Task<> AccountSession::end(QString title, QString body)
{
    if (!stop())
        co_return;
    CoGuard alive(this);
    if (const std::shared_ptr<ImGateway> gateway = m_gateway) {
        co_await gateway->close();
        if (!alive)
            co_return;
    }
    Q_EMIT accountStopped(title, body);
}

std::pair<QString, QString> AccountSession::signOutNotice(const QList<std::shared_ptr<const LoginDevice>> &devices) const
{
    // Pushed out by the device limit: five or more devices, all signed in after this one.
    const int64_t joinedAt = m_devices->joinedAt();
    bool pushedOut = joinedAt > 0 && devices.size() >= kSignedInDeviceLimit;
    for (const std::shared_ptr<const LoginDevice> &d : devices) {
        if (pushedOut && d->signedInAt() <= joinedAt)
            pushedOut = false;
    }
    const QString body =
        pushedOut ? L(QStringLiteral("这个账号最多同时登录 %s 台设备。有新设备登录，这台最早登录的设备已退出。"), kSignedInDeviceLimit)
                  : L(QStringLiteral("这个设备已在其他设备上被结束会话。"));
    return {L(QStringLiteral("已退出登录")), body};
}

void AccountSession::endFor(const QList<std::shared_ptr<const LoginDevice>> &devices)
{
    if (!endHere())
        return;
    const auto [title, body] = signOutNotice(devices);
    Q_EMIT sessionEnded(title, body);
}

bool AccountSession::refusedToken(int64_t errCode) { return errCode >= 1501 && errCode <= 1507; }

void AccountSession::listenForSignOut()
{
    if (m_signOutHeard || !m_gateway)
        return;
    m_signOutHeard = true;
    ImGateway *gateway = m_gateway.get();
    // Signals of a gateway made for another session never reach this one.
    QObject::connect(gateway, &ImGateway::kicked, this, [this] { startDetached(checkSignedOut()); });
    QObject::connect(gateway, &ImGateway::tokenRefused, this, [this](const QString &) { sessionRefused(); });
}

QCoro::Task<> AccountSession::checkSignedOut()
{
    if (m_signedOut || m_stopped || !m_social)
        co_return;
    CoGuard alive(this);
    const std::shared_ptr<SocialApi> social = m_social;
    try {
        const std::optional<Person> me = co_await social->userByID(m_session.userID);
        if (!alive || !me)
            co_return;
        QList<std::shared_ptr<const LoginDevice>> devices;
        for (const LoginDevice &d : me->devices)
            devices.append(std::make_shared<const LoginDevice>(d));
        const std::optional<QString> &mine = m_devices->thisID();
        bool listed = false;
        for (const auto &d : std::as_const(devices))
            listed = listed || (mine && d->id == *mine);
        if (m_devices->registered() && mine && !listed)
            endFor(devices);
    } catch (const ChatApiException &e) {
        if (alive && refusedToken(e.code))
            sessionRefused();
    }
}

void AccountSession::sessionRefused()
{
    if (m_signedOut || m_stopped)
        return;
    // The server refused this device's session: signed out, with the last list known.
    endFor(m_devices->list());
}

} // namespace mv
