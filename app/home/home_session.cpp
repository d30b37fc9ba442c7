// The start of a signed-in session and what keeps it running: the clients and the
// gateway made once, the listeners, the restore before anything remote, the first
// synchronisation, the catch-up after the link comes back, and the 5 s and 8 s timers.

#include "home/home_page_state.h"

#include "bridge/bridge.h"
#include "bridge/call_native.h"
#include "bridge/sound_catalog.h"
#include "core/account_scope.h"
#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/http_client.h"
#include "core/im_gateway.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/stored_setting.h"
#include "home/home_lock_gate.h"
#include "home/home_shadow_inbox.h"
#include "services/invite_api.h"
#include "services/read_times.h"
#include "services/seen_api.h"
#include "services/social_api.h"
#include "session/account_session.h"
#include "session/device_book.h"

#include <QPointer>

namespace mv {

namespace {

constexpr int64_t kTickMs = 5'000;
constexpr int64_t kSyncMs = 8'000;

const AccountSetting<QStringList, setting_format::JsonTexts> kFriendNotices{keys::friendNoticePrefix};
const StoredSetting<bool> kAlertsOn{keys::alerts, true};
const StoredSetting<bool> kBannersOn{keys::banners, true};
const StoredSetting<QString> kAlertSound{keys::alertSound, QString()};
const StoredSetting<QString> kRingSound{keys::ringSound, QString()};

} // namespace

AccountScope &HomePageState::scope() { return m_account->scope(); }

void HomePageState::initState()
{
    // The account's clients and its gateway, made once; an account that ran in the
    // background until now is shown as it runs, with its link and chats.
    if (const std::shared_ptr<AccountSession> running = shadowInbox().takeRunning(m_inputs.session))
        m_account->adopt(*running);
    m_account->open();
    const std::shared_ptr<ImGateway> gateway = m_gateway;

    // The link: its up/down stream (catch-up after a drop) and its published state.
    m_linkSubscription.set(std::make_shared<QMetaObject::Connection>(
        QObject::connect(gateway.get(), &ImGateway::link, this, [this](bool up) {
            if (m_mounted)
                m_account->sessionSync().onLinkUp(up);
        })));
    gateway->state().observe([this](const LinkState &state) {
        if (m_mounted)
            m_account->sessionSync().onLinkState(state == LinkState::online);
    }, this);

    // Network changes, notification keys and reads on other devices from the program. The
    // program keeps these handlers until the next session replaces them, so each one
    // checks that this controller still exists.
    const QPointer<HomePageState> self(this);
    startDetached(bridgeListenNetwork([self](bool online) {
        if (self)
            self->onNetwork(online);
    }));
    startDetached(bridgeListenAlert([self](const QString &key) {
        if (!self)
            return;
        mv::clock().schedule(0, [self, key] {
            // Tapped behind the lock screen: the chat opens once the lock opens.
            if (self && self->m_mounted)
                self->lockGate()->whenOpen([self, key] {
                    if (self && self->m_mounted)
                        startDetached(self->navigation().openFromAlert(key));
                });
        }, self.data());
    }));
    bridgeOnRemoteRead([self](const QString &thread, const QString &to) {
        if (self)
            self->onRemoteRead(thread, to);
    });

    // Kicks and server notices.
    QObject::connect(gateway.get(), &ImGateway::kicked, this, [this] {
        if (m_mounted)
            startDetached(m_account->standing().check(false));
    });
    QObject::connect(gateway.get(), &ImGateway::noticed, this, [this](qint64 type) {
        if (m_mounted)
            m_account->sessionSync().onServerNotice(int(type));
    });

    // The 5 s tick.
    m_account->tickTimer().setCallback([this] { onTick(); });
    m_account->tickTimer().start(kTickMs, true);

    startDetached(m_account->loadSeenMine());

    // Incoming messages and revocations.
    QObject::connect(gateway.get(), &ImGateway::messages, this,
                     [this](const TextMessage &message) { onIncoming(message); });
    QObject::connect(gateway.get(), &ImGateway::revoked, this, [this](const QString &id) { onRevoked(id); });

    startDetached(boot());
}

void HomePageState::onRevoked(const QString &clientMsgID)
{
    if (!m_mounted || clientMsgID.isEmpty())
        return;
    setState([&] { m_account->threads().drop(clientMsgID); });
    remember();
}

QCoro::Task<> HomePageState::boot()
{
    CoGuard alive(this);
    startDetached([](DeviceBook *devices) -> QCoro::Task<> {
        try {
            (void)co_await devices->networkPlace().join([devices] { return devices->lookUpPlace(); });
        } catch (const std::exception &) {
            // The place is looked up again at the next device registration.
        }
    }(&m_account->devices()));

    m_account->threads().readLeftAndErased();

    co_await restoreLocal();
    if (!alive)
        co_return;
    dropLeftThreads();

    m_account->me().edit([](MySettings &me) {
        me.alertsOn = kAlertsOn.read();
        me.bannersOn = kBannersOn.read();
        me.alertSound = mvMessageSound(kAlertSound.read());
        me.ringSound = mvRingSound(kRingSound.read());
    });
    co_await CallNative::setRingtone(m_account->me().ringSound());
    if (!alive)
        co_return;

    for (const QString &id : kFriendNotices.read(scope()))
        m_friendNotices.insert(id);
    m_account->devices().setThisID(LocalStore::deviceID());

    if (m_mounted)
        setState([this] {
            m_screen.loading = false;
            m_restored = true;
        });

    QString openKey = m_navigation->takeHeldKey().value_or(QString());
    if (openKey.isEmpty())
        openKey = m_inputs.openKey;
    const QPointer<HomePageState> self(this);
    if (!openKey.isEmpty())
        m_lockGate->whenOpen([self, openKey] {
            if (self && self->m_mounted)
                startDetached(self->navigation().openFromAlert(openKey));
        });

    startDetached(bootRemote());
    bridgeKeepAlive();
}

QCoro::Task<> HomePageState::bootRemote()
{
    CoGuard alive = mountedGuard();
    m_account->sessionSync().noteSynced();
    co_await reload(false, false);
    if (!alive || m_account->signedOut())
        co_return;
    co_await m_account->devices().sync(m_inputs.fresh);
    if (!alive || m_account->signedOut())
        co_return;
    syncPushPrefs();
    startDetached(watchOtherAccounts());
    startDetached(announce().refresh());

    // The link and the catch-up side by side; a session that was running in the
    // background has its link up and its chats caught up already.
    if (m_gateway && m_gateway->state().value() == LinkState::online) {
        m_account->sessionSync().linkAlreadyUp();
    } else {
        QCoro::Task<> link = m_account->connectGateway();
        QCoro::Task<> pull = m_account->sessionSync().catchUp(false, true);
        co_await std::move(link);
        co_await std::move(pull);
        if (!alive || m_account->signedOut())
            co_return;
    }

    co_await m_account->sessionSync().syncFriends();
    if (!alive || m_account->signedOut())
        co_return;
    startDetached(applyCursors());
    startDetached(m_account->standing().check(true));

    if (ClockTimer &sync = m_account->syncTimer(); !sync.isActive()) {
        sync.setCallback([this] { startDetached(onSyncTick()); });
        sync.start(kSyncMs, true);
    }
    m_booted = true;
}

void HomePageState::onNetwork(bool online)
{
    freshMvConnections();
    m_account->devices().forgetPlace();
    m_account->sessionSync().setResyncWanted(true);
    if (m_gateway)
        m_gateway->networkChanged(online);
}

void HomePageState::onLangTick()
{
    if (!m_mounted)
        return;
    startDetached(announce().refresh());
    setState();
}

void HomePageState::onClip()
{
    if (m_mounted)
        setState();
}

void HomePageState::onTick()
{
    if (!m_mounted)
        return;
    presence().tickPresence();
    settleAwayCall();
    presence().tickDesk();
    presence().tickSeen();
}

void HomePageState::settleAwayCall()
{
    // Only a call running on another device of mine is settled here; this build has
    // no call session, so there is never one.
}

QCoro::Task<> HomePageState::onSyncTick()
{
    CoGuard alive(this);
    CoGuard shown = mountedGuard();
    if (!m_mounted)
        co_return;
    if (m_account->standing().tick()) {
        co_await m_account->standing().check(true);
        if (!alive)
            co_return;
    }
    if (!m_mounted || m_account->stopped())
        co_return;

    const bool linkUp = m_gateway && m_gateway->state().value() == LinkState::online;
    if (m_account->sessionSync().resyncDue(linkUp)) {
        co_await m_account->sessionSync().syncFriends();
        if (!alive)
            co_return;
        co_await reload(true);
        if (!alive)
            co_return;
    }
    co_await pullHistory(true);
    if (!alive)
        co_return;
    co_await applyCursors();
    if (!shown)
        co_return;

    ThreadPtr current = active();
    m_announceTicks += 1;
    if (m_announceTicks % 4 == 0)
        startDetached(announce().refresh());

    current = active();
    if (current && current->isGroup && viewing(*current)) {
        const QString gid = current->id;
        co_await loadSeen(gid);
        if (!alive)
            co_return;
        co_await loadPinRole(gid, true);
    }
}

} // namespace mv
