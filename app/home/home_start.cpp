// Construction, mounting and the life rules every operation relies on: setState and
// its coalesced build, toasts, and the fields made on first read.

#include "home/home_page_state.h"

#include "core/clock.h"
#include "core/detached.h"
#include "core/lang.h"
#include "home/home_lock_gate.h"
#include "session/channel_book.h"
#include "home/home_stranger_gate.h"
#include "services/account_guard.h"
#include "services/person.h"
#include "services/push_sync.h"
#include "services/read_times.h"
#include "services/seen_api.h"
#include "session/device_book.h"
#include "threads/thread_store.h"
#include "ui/kit/center_toast.h"
#include "ui/toolkit/after_frame.h"

#include <QGuiApplication>
#include <QWidget>

namespace mv {

HomePageState::HomePageState()
{
    // The list-search focus holder gets the chat-list search key handler.
    m_listSearch.setMaker([this] {
        auto node = std::make_shared<FocusHolder>();
        node->onKey = [this](int key, int modifiers) {
            Q_UNUSED(key);
            Q_UNUSED(modifiers);
            return m_listSearchKeyHook ? m_listSearchKeyHook() : false;
        };
        return node;
    });
    // The window in front or behind, as the application's state tells it (on a desktop
    // without its own notion of that state, Qt follows the focus window): from the start
    // of the session (initState made the gateway) until dispose.
    // What the thread book writes: left groups and unjoined channels are not kept. After
    // each write the push service's muted list follows (the joined channels are not kept
    // across runs yet).
    m_account->threads().setKeepRule([this](const Thread &t) {
        if (t.isGroup && m_account->threads().leftGroups().contains(t.id))
            return false;
        return t.isGroup || !m_account->channels().isPreview(t);
    });
    // The coalesced write runs once the frame that shows the change is out, on a later
    // turn of the loop.
    m_account->threads().setWriteLater([](std::function<void()> write) {
        afterFrame(nullptr, [write = std::move(write)] { mv::clock().schedule(0, write); });
    });
    connect(&m_account->threads(), &ThreadBook::saved, this, [this] {
        syncPushPrefs();
    });
    makePeopleParts();
    makeFlows();
    bindThreadBook();
    // What the read state says is due: the push service hears a settled read, the
    // server's cursors are fetched, the badge is shown anew.
    ReadState &reads = m_account->reads();
    connect(&reads, &ReadState::readSettled, this,
            [this](const QString &threadKey) { startDetached(PushSync::read(m_inputs.session, threadKey)); });
    connect(&reads, &ReadState::cursorsDue, this, [this](const QStringList &conversationIDs) {
        if (m_mounted && !m_account->stopped())
            startDetached(applyCursors(conversationIDs));
    });
    connect(&reads, &ReadState::badgeDue, this, [this] { syncBadge(); });
    // Typing and presence shown on the screen follow the presence book.
    connect(&m_account->presence(), &PresenceBook::typingChanged, this, [this] { setState(); });
    connect(&m_account->presence(), &PresenceBook::presenceChanged, this, [this] { setState(); });
    // A roster or my standing in a group, and blocks made here, show at once.
    connect(&m_account->people(), &SocialBook::rosterChanged, this, [this] {
        if (m_mounted)
            setState();
    });
    connect(&m_account->people(), &SocialBook::blocksChanged, this, [this] {
        if (m_mounted)
            setState();
    });
    // Me and my devices, the link's state and the catch-up hint, and the standings on
    // screen follow the session; a session that ended here shows why and signs out.
    const auto follow = [this] {
        if (m_mounted)
            setState();
    };
    connect(&m_account->me(), &MyProfile::changed, this, follow);
    connect(&m_account->devices(), &DeviceBook::changed, this, follow);
    connect(&m_account->sessionSync(), &SessionSync::linkChanged, this, follow);
    connect(&m_account->standing(), &Standing::changed, this, follow);
    connect(&m_account->devices(), &DeviceBook::newDevice, this,
            [this](const QString &title) { toast(L(QStringLiteral("有一台 %s 刚刚登录"), title)); });
    connect(m_account.get(), &AccountSession::sessionEnded, this, [this](const QString &title, const QString &body) {
        if (m_mounted)
            startDetached(m_accountSwitch->signedOutHere(title, body));
    });
    // The pulls the session's synchronisation runs.
    m_account->sessionSync().setSteps({
        .pullHistory = [this](bool quiet) { return m_reload->pullHistory(quiet); },
        .reloadQuiet = [this] { return m_reload->reload(true); },
        .syncFriendsOnce = [this] { return m_friendSync->syncOnce(); },
    });

    // A catch-up ends with the presence pulse.
    connect(&m_account->sessionSync(), &SessionSync::caughtUp, this, [this] {
        if (m_mounted)
            presence().tickPresence(true);
    });
    // A group on hold closes its chat; a stopped account signs out.
    connect(&m_account->standing(), &Standing::holdsRead, this, [this](bool differs) { standing().onHoldsRead(differs); });
    connect(m_account.get(), &AccountSession::accountStopped, this, [this](const QString &title, const QString &body) {
        if (m_mounted)
            startDetached(standing().endSession(title, body));
    });
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (m_mounted && m_gateway)
                didChangeAppLifecycleState(state == Qt::ApplicationActive);
        });
    }
}

HomePageState::~HomePageState()
{
    // A save queued for this turn is written before the controller goes.
    if (m_account->threads().saveWaiting())
        m_account->threads().saveNow();
}

void HomePageState::mount(HomePageInputs inputs)
{
    m_inputs = std::move(inputs);
    m_account->attach(m_inputs.session);
    m_mounted = true;
    m_mountToken = std::make_unique<QObject>();
    m_lockGate = std::make_unique<LockGate>(m_inputs.seams, [this] {
        // Once the lock opens, what waited under it follows with the next build (the
        // chat on screen is read).
        if (m_mounted)
            setState();
    });
}

void HomePageState::setState(const std::function<void()> &change)
{
    if (change)
        change();
    m_listChanges.all = true;
    queueBuild();
}

void HomePageState::setRowsState(const QStringList &keys, const std::function<void()> &change)
{
    if (change)
        change();
    for (const QString &key : keys)
        m_listChanges.keys.insert(key);
    queueBuild();
}

void HomePageState::queueBuild()
{
    ++m_railRefreshes;
    if (m_inputs.refreshRail)
        m_inputs.refreshRail();
    if (m_buildQueued)
        return;
    m_buildQueued = true;
    ++m_buildsQueued;
    mv::clock().schedule(0, [this] {
        m_buildQueued = false;
        if (m_mounted)
            build();
    }, this);
}

void HomePageState::toast(const QString &text)
{
    if (!m_mounted)
        return;
    showCenterToast(qobject_cast<QWidget *>(m_inputs.screen.data()), text);
}

FocusHolder *HomePageState::listSearch() { return m_listSearch.get(); }

} // namespace mv
