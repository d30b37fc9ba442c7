// Accounts on this device: switching to another saved account, opening an alert meant
// for one, adding an account, signing out (asked, forced by a removal of this device,
// or after a password change or a gone account), and the hooks of the background watch
// of the other saved accounts.

#include "home/home_account_switch.h"

#include "home/home_page_state.h"

#include "account/auth_page.h"
#include "calls/call_session.h"
#include "core/chat_api.h"
#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/im_gateway.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/saved_accounts.h"
#include "home/home_shadow_inbox.h"
#include "services/account_guard.h"
#include "services/login_device.h"
#include "services/push_sync.h"
#include "services/social_api.h"
#include "session/account_session.h"
#include "shell/default_seams.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/toolkit/navigator.h"

namespace mv {

namespace {

constexpr int kAccountLimit = 3;

// Clears a flag on every way out of a step, while its owner exists.
class FlagHold {
public:
    FlagHold(QObject *owner, bool &flag) : m_owner(owner), m_flag(&flag) { flag = true; }
    ~FlagHold()
    {
        if (m_owner)
            *m_flag = false;
    }
    FlagHold(const FlagHold &) = delete;
    FlagHold &operator=(const FlagHold &) = delete;

private:
    QPointer<QObject> m_owner;
    bool *m_flag;
};

QWidget *widgetOf(const QPointer<QObject> &screen) { return qobject_cast<QWidget *>(screen.data()); }

// The saved accounts the screen holds, else the stored ones.
QCoro::Task<QList<Ref<SavedAccount>>> savedOr(QList<Ref<SavedAccount>> held)
{
    if (!held.isEmpty())
        co_return held;
    const QList<SavedAccount> stored = co_await LocalStore::readAccounts();
    QList<Ref<SavedAccount>> out;
    for (const SavedAccount &a : stored)
        out.append(std::make_shared<const SavedAccount>(a));
    co_return out;
}

} // namespace

AccountSwitch::AccountSwitch(HomePageState &home) : m_home(home), m_handOver(std::make_unique<HomeHandOver>()) {}

AccountSwitch::~AccountSwitch() = default;

void AccountSwitch::setHandOver(HomeHandOver handOver) { *m_handOver = std::move(handOver); }

void AccountSwitch::unobserve()
{
    if (m_shadowObserver) {
        shadowInbox().unread().unobserve(m_shadowObserver);
        m_shadowObserver = 0;
    }
}

ShadowInbox &AccountSwitch::shadowInbox() const
{
    return m_home.widget().shadow ? *m_home.widget().shadow : ShadowInbox::shared();
}

HomeHandOver AccountSwitch::handOver() const
{
    HomeHandOver h = *m_handOver;
    const QPointer<QObject> screen = m_home.widget().screen;
    const Seams seams = m_home.widget().seams ? m_home.widget().seams : makeShellSeams();
    if (!h.replaceHome) {
        h.replaceHome = [screen, seams](const Session &session, const QString &openKey, bool fresh) {
            // The new page opens the key once it has restored its state.
            Route *route = Navigator::routeOf(widgetOf(screen));
            QWidget *home = seams->homePage ? seams->homePage(seams, session, fresh, openKey) : nullptr;
            if (route && home)
                route->navigator()->replaceRoute(home, RouteOptions::page(QStringLiteral("/home")));
            else
                delete home;
        };
    }
    if (!h.showSignIn) {
        h.showSignIn = [screen, seams] {
            if (Navigator *nav = Navigator::rootOf(widgetOf(screen)))
                nav->pushAndRemoveUntilRoute(new AuthPage(seams, false), [](Route *) { return false; },
                                             RouteOptions::page(QStringLiteral("/")));
        };
    }
    if (!h.askNewAccount)
        h.askNewAccount = [screen, seams] { return openAddAccount(seams, widgetOf(screen)); };
    if (!h.askPassword)
        h.askPassword = [screen, seams](QString email) { return openAccountPassword(seams, widgetOf(screen), email); };
    if (!h.notice)
        h.notice = [screen](QString title, QString body) { return showJbNotice(widgetOf(screen), title, body); };
    if (!h.ask) {
        h.ask = [screen](QString title, QString body, QString action, bool danger) {
            return showJbConfirm(widgetOf(screen), title, body, action, QString(), danger);
        };
    }
    return h;
}

QCoro::Task<> AccountSwitch::switchAccount(Ref<SavedAccount> account, QString openKey, bool callLeft)
{
    if (!account || account->email == m_home.widget().session.email || m_switching)
        co_return;
    FlagHold switching(&m_home, m_switching);
    CoGuard alive(&m_home);
    CoGuard shown = m_home.mountedGuard();
    bool leave = callLeft;
    if (!leave)
        leave = co_await confirmLeaveCall();
    if (!alive || !leave)
        co_return;
    co_await shadowInbox().clear(account->email);
    if (!alive)
        co_return;
    if (account->needsPassword()) {
        // Its password was not remembered (no usable keyring): the user types it; the
        // sign-in saves the account and makes it active.
        const std::optional<Session> typed = co_await handOver().askPassword(account->email);
        if (shown && typed) {
            shadowInbox().expectFromScreen(m_home.widget().session.email);
            handOver().replaceHome(*typed, openKey, false);
        }
        co_return;
    }
    Session session;
    try {
        session = co_await ChatApi::resume(account->email, account->password);
    } catch (const ChatApiException &e) {
        if (alive)
            m_home.toast(e.message);
        co_return;
    }
    if (!alive)
        co_return;
    SavedAccount saved = *account;
    saved.unread = 0;
    co_await LocalStore::saveAccount(saved);
    if (shown) {
        // This account goes on running in the background.
        shadowInbox().expectFromScreen(m_home.widget().session.email);
        handOver().replaceHome(session, openKey, false);
    }
}

QCoro::Task<> AccountSwitch::showAnsweredCall(QString email)
{
    // The answered call's account comes on screen as a switch from the rail brings it,
    // and its screen shows the call.
    CoGuard shown = m_home.mountedGuard();
    const QList<Ref<SavedAccount>> accounts = co_await savedOr(m_home.savedAccounts());
    if (!shown)
        co_return;
    Ref<SavedAccount> target;
    for (const Ref<SavedAccount> &a : accounts) {
        if (a && a->email == email)
            target = a;
    }
    if (!target || m_switching)
        co_return;
    const bool leave = co_await confirmLeaveCall();
    if (!shown || !leave)
        co_return; // the call here goes on; the other rings on
    AccountSession *running = shadowInbox().runningOf(email);
    CallSession *other = running && running->hasCall() ? running->calls() : nullptr;
    if (!other || other->phase() != CallPhase::incoming)
        co_return; // it ended while the user was asked
    if (m_home.account().hasCall())
        m_home.account().calls()->leave();
    startDetached(other->accept());
    co_await switchAccount(target, {}, true);
}

QCoro::Task<bool> AccountSwitch::confirmLeaveCall()
{
    // Nothing to leave while no call runs here, or the call runs on another device.
    CallSession *call = m_home.account().hasCall() ? m_home.account().calls() : nullptr;
    if (!call || call->phase() == CallPhase::idle || call->phase() == CallPhase::away)
        co_return true;
    CoGuard shown = m_home.mountedGuard();
    const bool yes = co_await handOver().ask(L(QStringLiteral("切换账号")), L(QStringLiteral("切换账号会切断当前通话，是否确认")),
                                             L(QStringLiteral("确认")), true);
    co_return yes && shown;
}

QCoro::Task<> AccountSwitch::openForAccount(QString accountKey)
{
    const qsizetype bar = accountKey.indexOf(QLatin1Char('|'));
    const QString head = bar < 0 ? accountKey : accountKey.left(bar);
    const QString threadKey = bar < 0 ? QString() : accountKey.mid(bar + 1);
    CoGuard alive = m_home.mountedGuard();
    const QList<Ref<SavedAccount>> accounts = co_await savedOr(m_home.savedAccounts());
    if (!alive)
        co_return;
    bool mine = false;
    Ref<SavedAccount> target;
    if (head.startsWith(QLatin1String("to:"))) {
        const QStringList ids = head.mid(3).split(QLatin1Char(','), Qt::SkipEmptyParts);
        mine = ids.contains(m_home.myID());
        for (const Ref<SavedAccount> &a : accounts) {
            if (!mine && !target && !a->userID.isEmpty() && ids.contains(a->userID))
                target = a;
        }
    } else {
        const QString email = head.mid(8);
        mine = email == m_home.widget().session.email;
        for (const Ref<SavedAccount> &a : accounts) {
            if (!mine && !target && a->email == email)
                target = a;
        }
    }
    if (mine) {
        if (!threadKey.isEmpty())
            co_await m_home.navigation().openFromAlert(threadKey);
    } else if (target) {
        co_await switchAccount(target, threadKey);
    }
}

QCoro::Task<> AccountSwitch::kicked(QList<Ref<LoginDevice>> devices)
{
    if (!m_home.account().endHere() || !m_home.mounted())
        co_return;
    const auto [title, body] = m_home.account().signOutNotice(devices);
    co_await signedOutHere(title, body);
}

QCoro::Task<> AccountSwitch::signedOutHere(QString title, QString body)
{
    CoGuard alive = m_home.mountedGuard();
    co_await handOver().notice(title, body);
    if (alive)
        co_await finishLogout();
}

QCoro::Task<> AccountSwitch::finishLogout()
{
    const Session session = m_home.widget().session;
    CoGuard alive(&m_home);
    CoGuard shown = m_home.mountedGuard();
    // The desktop flag goes first: taking this device off the list ends its session on
    // the server, after which nothing more could be told with its token.
    if (m_home.account().presence().dropDesk())
        startDetached(PushSync::desk(session, false));
    const QString deviceID = m_home.account().devices().thisID().value_or(QString());
    if (!deviceID.isEmpty() && m_home.social()) {
        try {
            co_await m_home.social()->dropDevices({}, deviceID);
        } catch (const ChatApiException &) {
            // Not reachable or already removed: the sign-out goes on.
        }
        if (!alive)
            co_return;
    }
    clearDeviceJoined(session.userID);
    const std::optional<SavedAccount> next = co_await LocalStore::removeAccount(session.email);
    if (!shown)
        co_return;
    const HomeHandOver hand = handOver();
    if (!next) {
        hand.showSignIn();
        co_return;
    }
    try {
        const Session resumed = co_await ChatApi::resume(next->email, next->password);
        if (shown)
            hand.replaceHome(resumed, {}, false);
    } catch (const ChatApiException &) {
        // The sign-in page takes over and tries the next account itself, showing why it
        // fails (closing only this page could leave an empty window).
        if (shown)
            hand.showSignIn();
    }
}

QCoro::Task<> AccountSwitch::addAccount()
{
    CoGuard alive(&m_home);
    CoGuard shown = m_home.mountedGuard();
    const QList<Ref<SavedAccount>> accounts = co_await savedOr(m_home.savedAccounts());
    if (!alive)
        co_return;
    if (accounts.size() >= kAccountLimit) {
        m_home.toast(L(QStringLiteral("最多同时登录 %s 个账号"), kAccountLimit));
        co_return;
    }
    const bool leave = co_await confirmLeaveCall();
    if (!shown || !leave)
        co_return;
    const HomeHandOver hand = handOver();
    const std::optional<Session> session = co_await hand.askNewAccount();
    if (session && shown)
        hand.replaceHome(*session, {}, true);
}

QCoro::Task<> AccountSwitch::logout()
{
    const Session session = m_home.widget().session;
    const QString name = m_home.account().me().nickname().trimmed().isEmpty() ? session.email : m_home.account().me().nickname().trimmed();
    CoGuard alive(&m_home);
    CoGuard shown = m_home.mountedGuard();
    const QList<Ref<SavedAccount>> accounts = co_await savedOr(m_home.savedAccounts());
    if (!alive)
        co_return;
    const bool another = std::any_of(accounts.cbegin(), accounts.cend(),
                                      [&](const Ref<SavedAccount> &a) { return a->email != session.email; });
    const QString text = another ? L(QStringLiteral("退出「%s」后，会切到另一个已登录的账号。"), name)
                                 : L(QStringLiteral("退出「%s」后，会回到登录页。"), name);
    const bool yes = co_await handOver().ask(L(QStringLiteral("退出登录")), text,
                                             senseL(QStringLiteral("退出"), QStringLiteral("signout")), true);
    if (yes && shown)
        co_await finishLogout();
}

void AccountSwitch::shadowAlert(const QString &title, const QString &body, const QString &iconURL,
                                const QString &threadKey, const QString &faceName, const QString &replyAs)
{
    if (!m_home.mounted() || !(m_home.account().me().alertsOn() || m_home.account().me().bannersOn()))
        return;
    m_home.alerts().fireAlert(body, threadKey, title, AlertOpts{faceName, iconURL, replyAs});
}

void AccountSwitch::shadowGone(Ref<SavedAccount> account, Ref<AccountStanding> standing)
{
    if (!m_home.mounted() || !account)
        return;
    m_home.setState([&] {
        m_home.savedAccounts().removeIf([&](const Ref<SavedAccount> &a) { return a->email == account->email; });
    });
    const QString title = account->title();
    const QString status = standing ? standing->status : QString();
    if (status == QLatin1String("deleted"))
        m_home.toast(L(QStringLiteral("账号「%s」已注销，已从这台设备移除"), title));
    else if (status == QLatin1String("banned"))
        m_home.toast(L(QStringLiteral("账号「%s」异常，已从这台设备移除"), title));
    else
        m_home.toast(L(QStringLiteral("账号「%s」的密码已被修改，已从这台设备移除"), title));
}

QCoro::Task<> AccountSwitch::watchOtherAccounts()
{
    ShadowInbox &inbox = shadowInbox();
    // The watch outlives this screen: it holds the application's seams only weakly.
    inbox.setPasscodeCheck([seams = std::weak_ptr<const ShellSeams>(m_home.widget().seams)] {
        const Seams held = seams.lock();
        return held && held->passcodeSet && held->passcodeSet();
    });
    inbox.setHooks(
        &m_home,
        [this](const QString &title, const QString &text, const QString &icon, const QString &key,
               const QString &face, const QString &replyAs) { shadowAlert(title, text, icon, key, face, replyAs); },
        [this](const SavedAccount &account, const AccountStanding &standing) {
            shadowGone(std::make_shared<const SavedAccount>(account), std::make_shared<const AccountStanding>(standing));
        },
        [this](const QString &email) { startDetached(showAnsweredCall(email)); });
    if (!m_shadowObserver) {
        // The rail's account rows and the badge follow the background counts.
        m_shadowObserver = inbox.unread().observe(
            [this](const QMap<QString, int64_t> &counts) {
                // The rows show each other account's count as its running session has it.
                m_home.setState([&] {
                    for (Ref<SavedAccount> &a : m_home.savedAccounts()) {
                        if (!a || a->email == m_home.widget().session.email || a->unread == counts.value(a->email, 0))
                            continue;
                        SavedAccount changed = *a;
                        changed.unread = counts.value(a->email, 0);
                        a = std::make_shared<const SavedAccount>(changed);
                    }
                });
                m_home.account().reads().badgeSoon();
            },
            &m_home);
    }
    co_await inbox.start(m_home.widget().session.email);
}

} // namespace mv
