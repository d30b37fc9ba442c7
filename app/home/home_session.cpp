// The start of a signed-in session and what keeps it running: the clients and the
// gateway made once, the listeners, the restore before anything remote, the first
// synchronisation, the catch-up after the link comes back, and the 5 s and 8 s timers.

#include "home/home_start.h"

#include "home/group_admin.h"
#include "home/home_announce.h"
#include "home/home_areas.h"
#include "home/home_calls.h"
#include "home/home_moments.h"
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
#include "home/channel_flow.h"
#include "home/home_areas.h"
#include "session/channel_book.h"
#include "home/home_lock_gate.h"
#include "home/home_shadow_inbox.h"
#include "core/free_memory.h"
#include "home/home_sound_prefs.h"
#include "media/download_center.h"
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
constexpr qint64 kClearedNotice = 1703; // a conversation cleared on the server

} // namespace

void HomePageState::initState()
{
    // The account's clients and its gateway, made once; an account that ran in the
    // background until now is shown as it runs, with its link and chats.
    if (const std::shared_ptr<AccountSession> running = m_accountSwitch->shadowInbox().takeRunning(m_inputs.session))
        m_account->adopt(*running);
    m_account->open();
    // A call the account took in the background (answered from the program's window)
    // shows on this screen at once, in the phase it has reached.
    if (m_account->hasCall())
        areas().calls().session();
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
            self->start().onNetwork(online);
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
    QObject::connect(gateway.get(), &ImGateway::noticed, this,
                     [this](qint64 type, const QStringList &conversationIDs, const QString &groupID) {
        if (!m_mounted)
            return;
        startDetached(areas().groups().followNotice(int(type), groupID));
        // A conversation cleared on the server for me (from another device, or by a group
        // member who cleared it for everyone): its history leaves this device too.
        if (type == kClearedNotice) {
            setState([&] {
                for (const QString &id : conversationIDs)
                    m_account->threads().clearedOnServer(id);
            });
            remember();
        }
        m_account->sessionSync().onServerNotice(int(type), conversationIDs);
    });

    // The 5 s tick.
    m_account->tickTimer().setCallback([this] { m_start->onTick(); });
    m_account->tickTimer().start(kTickMs, true);

    startDetached(m_account->loadSeenMine());

    // Incoming messages and revocations.
    QObject::connect(gateway.get(), &ImGateway::messages, this,
                     [this](const TextMessage &message) { onIncoming(message); });
    QObject::connect(gateway.get(), &ImGateway::revoked, this, [this](const QString &id) { m_start->onRevoked(id); });

    startDetached(m_start->boot());
}

HomeStart::HomeStart(HomePageState &home) : m_home(home) {}

void HomeStart::onRevoked(const QString &clientMsgID)
{
    if (!m_home.mounted() || clientMsgID.isEmpty())
        return;
    m_home.setState([&] { m_home.account().threads().drop(clientMsgID); });
    m_home.remember();
}

QCoro::Task<> HomeStart::boot()
{
    HomePageState &home = m_home;
    AccountSession &account = home.account();
    CoGuard alive(&home);
    startDetached([](DeviceBook *devices) -> QCoro::Task<> {
        try {
            (void)co_await devices->networkPlace().join([devices] { return devices->lookUpPlace(); });
        } catch (const std::exception &) {
            // The place is looked up again at the next device registration.
        }
    }(&account.devices()));

    account.threads().readLeftAndErased();

    home.areas().channels().bind();
    account.channels().restore(); // before the threads: the store keeps joined channels only
    co_await home.restoreLocal();
    if (!alive)
        co_return;
    home.dropLeftThreads();
    // The download list comes back once per run, at the first session's start.
    if (home.widget().seams && home.widget().seams->downloads)
        home.widget().seams->downloads->restore();

    account.me().edit([](MySettings &me) {
        me.alertsOn = kAlertsOn.read();
        me.bannersOn = kBannersOn.read();
        me.alertSound = mvMessageSound(kAlertSound.read());
        me.ringSound = mvRingSound(kRingSound.read());
    });
    const auto ringSound = account.me().ringSound();
    co_await CallNative::setRingtone(ringSound);
    if (!alive)
        co_return;

    home.friendSync().restoreNotices();
    account.devices().setThisID(LocalStore::deviceID());

    if (home.mounted()) {
        home.markRestored();
        home.changeScreen([](HomeScreenModel &s) { s.loading = false; });
    }

    QString openKey = home.navigation().takeHeldKey().value_or(QString());
    if (openKey.isEmpty())
        openKey = home.widget().openKey;
    const QPointer<HomePageState> self(&home);
    if (!openKey.isEmpty())
        home.lockGate()->whenOpen([self, openKey] {
            if (self && self->mounted())
                startDetached(self->navigation().openFromAlert(openKey));
        });

    startDetached(bootRemote());
    bridgeKeepAlive();
}

QCoro::Task<> HomeStart::bootRemote()
{
    HomePageState &home = m_home;
    AccountSession &account = home.account();
    CoGuard alive = home.mountedGuard();
    account.sessionSync().noteSynced();
    startDetached(account.channels().sync());
    co_await home.reloads().reload(false, false);
    if (!alive || account.signedOut())
        co_return;
    const bool fresh = home.widget().fresh;
    co_await account.devices().sync(fresh);
    if (!alive || account.signedOut())
        co_return;
    home.syncPushPrefs();
    startDetached(home.accounts().watchOtherAccounts());
    startDetached(home.areas().announce().refresh());

    // The link and the catch-up side by side; a session that was running in the
    // background has its link up and its chats caught up already.
    const std::shared_ptr<ImGateway> gateway = home.gateway();
    if (gateway && gateway->state().value() == LinkState::online) {
        account.sessionSync().linkAlreadyUp();
    } else {
        QCoro::Task<> link = account.connectGateway();
        QCoro::Task<> pull = account.sessionSync().catchUp(false, true);
        co_await std::move(link);
        co_await std::move(pull);
        if (!alive || account.signedOut())
            co_return;
    }

    co_await account.sessionSync().syncFriends();
    if (!alive || account.signedOut())
        co_return;
    startDetached(home.applyCursors());
    startDetached(account.standing().check(true));

    if (ClockTimer &sync = account.syncTimer(); !sync.isActive()) {
        sync.setCallback([this] { startDetached(onSyncTick()); });
        sync.start(kSyncMs, true);
    }
    m_booted = true;
    home.areas().moments().started();
    // The start's reads and pulls are done: what they held for the while goes back.
    giveBackFreedMemory();
}

void HomeStart::onNetwork(bool online)
{
    freshMvConnections();
    AccountSession &account = m_home.account();
    account.devices().forgetPlace();
    account.sessionSync().setResyncWanted(true);
    if (const std::shared_ptr<ImGateway> &gateway = m_home.gateway())
        gateway->networkChanged(online);
}

void HomeStart::onLangTick()
{
    if (!m_home.mounted())
        return;
    startDetached(m_home.areas().announce().refresh());
    m_home.setState();
}

void HomeStart::onClip()
{
    if (m_home.mounted())
        m_home.setState();
}

void HomeStart::onTick()
{
    if (!m_home.mounted())
        return;
    HomePresence &presence = m_home.presence();
    presence.tickPresence();
    settleAwayCall();
    presence.tickDesk();
    presence.tickSeen();
}

void HomeStart::settleAwayCall()
{
    // Only a call running on another device of mine is settled here.
    m_home.areas().calls().settleAway();
}

QCoro::Task<> HomeStart::onSyncTick()
{
    HomePageState &home = m_home;
    AccountSession &account = home.account();
    CoGuard alive(&home);
    CoGuard shown = home.mountedGuard();
    if (!home.mounted())
        co_return;
    if (account.standing().tick()) {
        co_await account.standing().check(true);
        if (!alive)
            co_return;
    }
    if (!home.mounted() || account.stopped())
        co_return;
    home.areas().moments().syncTick();

    const std::shared_ptr<ImGateway> gateway = home.gateway();
    const bool linkUp = gateway && gateway->state().value() == LinkState::online;
    if (account.sessionSync().resyncDue(linkUp)) {
        co_await account.sessionSync().syncFriends();
        if (!alive)
            co_return;
        co_await home.reloads().reload(true);
        if (!alive)
            co_return;
    }
    co_await home.reloads().pullHistory(true);
    if (!alive)
        co_return;
    co_await home.applyCursors();
    if (!shown)
        co_return;

    ThreadPtr current = home.active();
    home.areas().channels().tick();
    m_announceTicks += 1;
    if (m_announceTicks % 4 == 0)
        startDetached(home.areas().announce().refresh());

    current = home.active();
    if (current && current->isGroup && home.viewing(*current)) {
        const QString gid = current->id;
        co_await home.loadSeen(gid);
        if (!alive)
            co_return;
        co_await home.loadPinRole(gid, true);
    }
}

} // namespace mv
