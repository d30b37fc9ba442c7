#include "home/home_shadow_inbox.h"

#include "session/social_book.h"

#include "core/call_signal.h"

#include "calls/call_session.h"

#include "bridge/bridge.h"
#include "core/account_scope.h"
#include "core/chat_api.h"
#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/conversation_id.h"
#include "core/detached.h"
#include "core/free_memory.h"
#include "core/im_gateway.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "home/home_rules.h"
#include "services/dm_api.h"
#include "services/friend_request.h"
#include "services/group_invite.h"
#include "services/history.h"
#include "services/push_sync.h"
#include "services/sign_out_everywhere.h"
#include "services/social_api.h"
#include "services/time_limit.h"
#include "session/account_session.h"
#include "session/read_state.h"
#include "session/session_sync.h"
#include "session/thread_book.h"
#include "threads/thread.h"
#include "ui/kit/alert_line.h"

#include <QCoreApplication>

#include <algorithm>

namespace mv {

namespace {

constexpr int64_t kTickerMs = 45'000;
constexpr int64_t kRecheckMs = 15'000;
constexpr int64_t kAskSoonMs = 2'000;
constexpr int64_t kPersonWaitMs = 3'000;
constexpr qint64 kFriendRequestNotice = 1203;
constexpr int kLineMax = 80;

QString askKey(const FriendRequest &r) { return r.fromUserID + QLatin1Char('|') + QString::number(r.createTime); }

} // namespace

// One watched account: its session running without a screen, and the watch's timers.
struct ShadowInbox::Watch {
    SavedAccount account;
    std::shared_ptr<AccountSession> running;
    std::unique_ptr<ClockTimer> recheck;
    std::unique_ptr<ClockTimer> askSoon;
    std::optional<QSet<QString>> asks; // request keys of the last recount; none before the first
    SerialGate callOrder;              // call signals reach the account's call in arrival order
    QMetaObject::Connection answered;  // its call's answer asked, to bring the account on screen
    const Session &session() const { return running->session(); }
    ImGateway *gate() const { return running->gateway().get(); }
};

ShadowInbox::ShadowInbox(QObject *parent) : QObject(parent), m_ticker(std::make_unique<ClockTimer>()) {}

ShadowInbox::~ShadowInbox()
{
    m_ticker->stop();
    // The sessions end with their gateways, closed for good.
    for (const auto &w : m_watches.values())
        w->running->close();
    for (const auto &running : std::as_const(m_handed))
        running->close();
}

ShadowInbox &ShadowInbox::shared()
{
    static QPointer<ShadowInbox> inbox;
    if (!inbox) {
        inbox = new ShadowInbox(qApp);
        signOutHooks().stopWatch = [] { return ShadowInbox::shared().stopAll(); };
    }
    return *inbox;
}

std::optional<Session> ShadowInbox::sessionOf(const QString &email) const
{
    const auto *w = m_watches.find(email);
    if (!w)
        return std::nullopt;
    return (*w)->session();
}

ImGateway *ShadowInbox::gatewayOf(const QString &email) const
{
    const auto *w = m_watches.find(email);
    return w ? (*w)->gate() : nullptr;
}

AccountSession *ShadowInbox::runningOf(const QString &email) const
{
    const auto *w = m_watches.find(email);
    return w ? (*w)->running.get() : nullptr;
}

void ShadowInbox::setHooks(QObject *owner, AlertHook onAlert, GoneHook onGone, AnsweredHook onAnswered)
{
    m_hookOwner = owner;
    m_onAlert = std::move(onAlert);
    m_onGone = std::move(onGone);
    m_onAnswered = std::move(onAnswered);
}

void ShadowInbox::clearHooks(QObject *owner)
{
    if (!owner || m_hookOwner != owner)
        return;
    m_hookOwner = nullptr;
    m_onAlert = {};
    m_onGone = {};
    m_onAnswered = {};
}

int64_t ShadowInbox::total() const
{
    int64_t sum = 0;
    for (const int64_t n : m_unread.value())
        sum += n;
    return sum;
}

void ShadowInbox::setCount(const QString &email, int64_t count)
{
    QMap<QString, int64_t> next = m_unread.value();
    if (count >= 1)
        next.insert(email, count);
    else
        next.remove(email);
    m_unread.set(next);
}

// ---------------------------------------------------------------- rules

bool ShadowInbox::counts(const TextMessage &m, const QString &ownUserID)
{
    static const QSet<QString> quiet{QStringLiteral("typing"), QStringLiteral("presence"), QStringLiteral("react"),
                                     QStringLiteral("created"), QStringLiteral("edit"),     QStringLiteral("pin"),
                                     QStringLiteral("hide")};
    if (m.sendID() == ownUserID || quiet.contains(m.serviceKind()) || isGroupJoin(m) || isAnnounceID(m.sendID()))
        return false;
    if (m.serviceKind() == QLatin1String("call")) {
        // A call signal that is not shown as a call record, or a record of a call the
        // account placed (the peer writes one too, its "cancel" beside the caller's).
        const auto call = CallSignal::tryParse(m);
        if (!call || !call->isTerminal() || call->outgoingFor(ownUserID))
            return false;
    }
    return true;
}

QString ShadowInbox::threadOf(const TextMessage &m, const QString &ownUserID)
{
    if (!m.groupID().isEmpty())
        return QStringLiteral("g:") + m.groupID();
    return QStringLiteral("u:") + (m.sendID() == ownUserID ? m.recvID() : m.sendID());
}

QString ShadowInbox::threadOfConversation(const QString &conversationID, const QString &ownUserID)
{
    if (const QString group = groupOfConversation(conversationID); !group.isEmpty())
        return QStringLiteral("g:") + group;
    // A direct ID names two users: "si_" alone with one of them is not one.
    const QString peer = peerOfConversation(conversationID, ownUserID);
    if (peer.isEmpty() || !conversationID.mid(3).contains(QLatin1Char('_')))
        return {};
    return QStringLiteral("u:") + peer;
}

QString ShadowInbox::alertLine(const TextMessage &m, const QString &ownUserID)
{
    QString line = alertCardLine(m, ownUserID).value_or(m.text());
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (line.size() > kLineMax) {
        // Never cut a surrogate pair in two.
        int cut = kLineMax;
        if (line.at(cut - 1).isHighSurrogate())
            --cut;
        line = line.left(cut) + QStringLiteral("…");
    }
    return line;
}

// ---------------------------------------------------------------- start and stop

QCoro::Task<> ShadowInbox::start(QString activeEmail)
{
    const int64_t g = ++m_generation;
    m_activeEmail = activeEmail;
    CoGuard alive(this);
    const QList<SavedAccount> saved = co_await LocalStore::readAccounts();
    if (!alive || m_generation != g)
        co_return;
    QList<SavedAccount> others;
    QMap<QString, int64_t> counts;
    // A session handed to a screen that never took it ends here; one handed from the
    // screen waits for its watch.
    for (const QString &email : m_handed.keys()) {
        const bool watchedNext = std::any_of(saved.cbegin(), saved.cend(), [&](const SavedAccount &a) {
            return a.email == email && email != activeEmail && !a.password.isEmpty();
        });
        if (email != activeEmail && !watchedNext)
            m_handed.take(email)->close();
    }
    for (const SavedAccount &a : saved) {
        if (a.email == activeEmail)
            continue;
        others.append(a);
        if (a.unread >= 1)
            counts.insert(a.email, a.unread);
    }
    m_unread.set(counts);
    QStringList leaving;
    for (const QString &email : m_watches.keys()) {
        if (std::none_of(others.cbegin(), others.cend(), [&](const SavedAccount &a) { return a.email == email; }))
            leaving.append(email);
    }
    co_await dropAll(leaving);
    if (!alive || m_generation != g)
        co_return;
    for (const SavedAccount &a : others) {
        if (!a.password.isEmpty())
            startDetached(watch(a, g));
    }
    m_ticker->setCallback([this] { startDetached(refresh()); });
    m_ticker->start(kTickerMs, true);
}

QCoro::Task<> ShadowInbox::stop()
{
    ++m_generation;
    m_activeEmail.clear();
    m_ticker->stop();
    co_await dropAll(m_watches.keys());
}

QCoro::Task<> ShadowInbox::stopAll()
{
    for (const std::shared_ptr<AccountSession> &running : std::exchange(m_handed, {}))
        running->close();
    co_await stop();
}

QCoro::Task<> ShadowInbox::dropAll(QStringList emails)
{
    // Every watch leaves the map at once (each drop takes its watch before its first
    // wait), so a start that follows at once watches them anew; the gateways then close.
    std::vector<QCoro::Task<>> closing;
    for (const QString &email : emails)
        closing.push_back(drop(email));
    for (QCoro::Task<> &task : closing)
        co_await std::move(task);
}

QCoro::Task<> ShadowInbox::stopFor(QString email)
{
    if (m_activeEmail == email && !email.isEmpty())
        co_await stop();
}

void ShadowInbox::wake()
{
    for (const auto &w : m_watches.values()) {
        if (ImGateway *gate = w->gate())
            gate->wake();
    }
}

QCoro::Task<> ShadowInbox::clear(QString email)
{
    // The running session leaves the watch as it is, for the account's screen to take.
    if (const std::optional<std::shared_ptr<Watch>> taken = m_watches.take(email)) {
        const std::shared_ptr<Watch> &w = *taken;
        if (ImGateway *gate = w->gate())
            disconnect(gate, nullptr, this, nullptr);
        QObject::disconnect(w->answered);
        if (const std::shared_ptr<AccountSession> old = m_handed.value(email); old && old != w->running)
            old->close();
        m_handed.insert(email, w->running);
        forwardCalls(w->running);
    }
    setCount(email, 0);
    co_await LocalStore::setUnread(email, 0);
}

bool ShadowInbox::keepFromScreen(const std::shared_ptr<AccountSession> &running)
{
    const QString email = running ? running->session().email : QString();
    if (email.isEmpty() || email != std::exchange(m_fromScreen, QString()) || m_watches.find(email) || !running->gateway())
        return false;
    if (const std::shared_ptr<AccountSession> old = m_handed.take(email))
        old->close();
    m_handed.insert(email, running);
    return true;
}

void ShadowInbox::forwardCalls(const std::shared_ptr<AccountSession> &running)
{
    ImGateway *gate = running->gateway().get();
    if (!gate)
        return;
    const std::weak_ptr<AccountSession> weak = running;
    connect(gate, &ImGateway::messages, this, [weak](const TextMessage &message) {
        const std::shared_ptr<AccountSession> held = weak.lock();
        CallSession *call = held && isCallSignal(message) ? held->calls() : nullptr;
        if (!call)
            return;
        // Only the call's own peer speaks of it now; the names it already has serve.
        const bool peer = message.sendID() == call->peer() || message.recvID() == call->peer();
        call->handleMessage(message, peer ? call->face() : QString(), peer ? call->title() : message.sendID());
    });
}

std::shared_ptr<AccountSession> ShadowInbox::takeRunning(const Session &session)
{
    const std::shared_ptr<AccountSession> running = m_handed.take(session.email);
    if (!running)
        return nullptr;
    if (ImGateway *gate = running->gateway().get())
        disconnect(gate, nullptr, this, nullptr);
    // Another sign-in (a fresh token) starts its own; this one ends.
    if (running->session().userID != session.userID || running->session().token != session.token ||
        !running->gateway()) {
        running->close();
        return nullptr;
    }
    return running;
}

QCoro::Task<> ShadowInbox::refresh(QString userID)
{
    CoGuard alive(this);
    for (const QString &email : m_watches.keys()) {
        const auto *w = m_watches.find(email);
        if (!w)
            continue;
        if (!userID.isEmpty() && (*w)->session().userID != userID)
            continue;
        co_await recount(email);
        if (!alive)
            co_return;
    }
}

// ---------------------------------------------------------------- one account

QCoro::Task<Session> ShadowInbox::signIn(SavedAccount account)
{
    // One background sign-in at a time; the session carries its own session value, so
    // the account on screen keeps its own whatever this sign-in answers.
    const auto hold = co_await m_signing.lock();
    co_return co_await ChatApi::resume(account.email, account.password);
}

QCoro::Task<> ShadowInbox::watch(SavedAccount account, int64_t g)
{
    const QString email = account.email;
    if (m_watches.find(email))
        co_return;
    CoGuard alive(this);
    std::optional<Session> session;
    // The account that just left the screen runs on as it was: no second sign-in.
    std::shared_ptr<AccountSession> kept = m_handed.value(email);
    if (kept && kept->gateway()) {
        m_handed.remove(email);
        session = kept->session();
    } else {
        kept.reset();
    }
    bool refused = false;
    try {
        if (!kept)
            session = co_await signIn(account);
    } catch (const ChatApiException &) {
        refused = true;
    } catch (...) {
        // Not reachable now (no network, a timeout): the account stays saved and is
        // watched again on the next start or sign-in; nothing of it was changed.
        co_return;
    }
    if (refused) {
        // Refused or unreachable: removed from this device only when gone.
        if (alive)
            co_await checkGone(account, true);
        co_return;
    }
    if (!alive || m_generation != g || email == m_activeEmail || m_watches.find(email)) {
        if (kept)
            kept->close();
        co_return;
    }
    auto w = std::make_shared<Watch>();
    w->account = account;
    // The session runs as it would on screen: its stored chats, its clients, its link.
    // A session handed on holds its chats already: they are not read a second time.
    w->running = kept ? kept : std::make_shared<AccountSession>();
    if (!kept) {
        w->running->attach(*session);
        w->running->restoreThreads();
    }
    w->running->open();
    m_watches.insert(email, w);
    ImGateway *gate = w->gate();
    disconnect(gate, nullptr, this, nullptr); // a switch that did not happen forwarded its calls
    connect(gate, &ImGateway::kicked, this, [this, account] { startDetached(checkGone(account)); });
    startDetached(PushSync::registerSession(*session));
    connect(gate, &ImGateway::noticed, this, [this, email, g](qint64 type, const QStringList &conversationIDs) {
        onNotice(email, g, type, conversationIDs);
    });
    // Read on another device: the read positions are fetched once the notices settle.
    connect(&w->running->reads(), &ReadState::cursorsDue, this, [this, email, g](const QStringList &conversationIDs) {
        if (m_generation == g && email != m_activeEmail)
            startDetached(readElsewhere(email, conversationIDs));
    });
    connect(gate, &ImGateway::messages, this,
            [this, email, g](const TextMessage &message) { onMessage(email, g, message); });
    bool failed = false;
    try {
        if (gate->state().value() != LinkState::online)
            co_await gate->connect();
        if (!alive)
            co_return;
        co_await recount(email);
        // The account's catch-up (its chats' history, its read positions) is done: what
        // it held for the while goes back.
        giveBackFreedMemory();
    } catch (...) {
        failed = true;
    }
    // A failed first connection leaves the account unwatched until the next start.
    if (failed && alive && m_watches.value(email) == w)
        co_await drop(email);
}

void ShadowInbox::onMessage(const QString &email, int64_t g, const TextMessage &message)
{
    if (m_generation != g || email == m_activeEmail)
        return;
    const auto *w = m_watches.find(email);
    if (!w)
        return;
    const QString own = (*w)->session().userID;
    // The account's call takes its signals in the background too: an invite rings here.
    if (isCallSignal(message))
        startDetached(toCall(email, g, message));
    if (!counts(message, own) || !(*w)->running->stage(message, true))
        return;
    // A muted chat counts nothing and raises no alert.
    const ThreadPtr *thread = (*w)->running->threads().all().find(threadOf(message, own));
    if (thread && (*thread)->muted)
        return;
    startDetached(bump(email, message));
}

QCoro::Task<> ShadowInbox::toCall(QString email, int64_t g, TextMessage message)
{
    const auto *found = m_watches.find(email);
    if (!found)
        co_return;
    const std::shared_ptr<Watch> w = *found;
    CoGuard alive(this);
    const auto turn = co_await w->callOrder.lock();
    if (!alive || m_generation != g || m_watches.value(email) != w)
        co_return;
    // The other party's name and face, as the alerts find them (one look-up per person).
    const QString own = w->session().userID;
    const QString other = message.sendID() == own ? message.recvID() : message.sendID();
    const std::optional<Person> who = co_await person(w->session(), other);
    if (!alive || m_generation != g || m_watches.value(email) != w)
        co_return;
    CallSession *call = w->running->calls();
    if (call && !w->answered) {
        w->answered = connect(call, &CallSession::answerAsked, this, [this, email] {
            if (m_onAnswered && m_hookOwner && m_watches.find(email))
                m_onAnswered(email);
        });
    }
    if (call)
        call->handleMessage(message, who ? who->faceURL : QString(), who ? who->title() : other);
}

void ShadowInbox::onNotice(const QString &email, int64_t g, qint64 contentType, const QStringList &conversationIDs)
{
    if (SessionSync::readNotice(int(contentType)) && m_generation == g && email != m_activeEmail) {
        if (const auto *w = m_watches.find(email))
            (*w)->running->reads().cursorsChanged(conversationIDs);
        return;
    }
    if (contentType != kFriendRequestNotice || m_generation != g || email == m_activeEmail)
        return;
    const auto *w = m_watches.find(email);
    if (!w)
        return;
    if (!(*w)->askSoon)
        (*w)->askSoon = std::make_unique<ClockTimer>();
    (*w)->askSoon->setCallback([this, email] {
        if (m_watches.find(email))
            startDetached(recount(email, true));
    });
    (*w)->askSoon->start(kAskSoonMs);
}

QCoro::Task<> ShadowInbox::bump(QString email, TextMessage message)
{
    const auto *found = m_watches.find(email);
    if (!found)
        co_return;
    const std::shared_ptr<Watch> w = *found;
    const SavedAccount account = w->account;
    const Session session = w->session();
    if (!w->recheck)
        w->recheck = std::make_unique<ClockTimer>();
    w->recheck->setCallback([this, email] {
        if (m_watches.find(email))
            startDetached(recount(email));
    });
    w->recheck->start(kRecheckMs);

    CoGuard alive(this);
    co_await recountFromSession(email);
    if (!alive)
        co_return;

    const QString own = session.userID;
    const QString line = alertLine(message, own);
    const std::optional<Person> sender = co_await person(session, message.sendID());
    if (!alive)
        co_return;
    QString label = message.senderName().trimmed();
    if (label.isEmpty() || label == message.sendID())
        label = sender ? sender->title() : message.sendID();
    const bool locked = m_passcodeSet && m_passcodeSet();
    QString text;
    if (locked) {
        const QString neutral = L(QStringLiteral("有新消息"));
        text = label.isEmpty() ? neutral : L(QStringLiteral("%s："), label) + neutral;
    } else if (line.isEmpty()) {
        text = L(QStringLiteral("发来一条消息"));
    } else {
        text = label.isEmpty() ? line : L(QStringLiteral("%s："), label) + line;
    }
    const QString key = QStringLiteral("account:") + email + QLatin1Char('|') + threadOf(message, own);
    const QString icon = sender ? sender->faceURL : QString();
    const QString replyAs = locked || isAnnounceID(message.sendID()) ? QString() : own;
    raise(account.title(), text, icon, key, label, replyAs);
}

void ShadowInbox::raise(const QString &title, const QString &text, const QString &icon, const QString &key,
                        const QString &faceName, const QString &replyAs)
{
    if (m_onAlert && m_hookOwner) {
        m_onAlert(title, text, icon, key, faceName, replyAs);
        return;
    }
    showAlert(title, text, QStringLiteral("default"), key, icon, faceName, replyAs);
}

QCoro::Task<std::optional<Person>> ShadowInbox::person(Session session, QString senderID)
{
    const QString key = session.userID + QLatin1Char(':') + senderID;
    if (m_people.contains(key))
        co_return m_people.value(key);
    auto api = std::make_shared<SocialApi>(session);
    auto out = std::make_shared<std::optional<Person>>();
    auto ok = std::make_shared<bool>(false);
    CoGuard alive(this);
    const bool finished = co_await finishWithin(
        [](std::shared_ptr<SocialApi> api, QString id, std::shared_ptr<std::optional<Person>> out,
           std::shared_ptr<bool> ok) -> QCoro::Task<void> {
            *out = co_await api->findUser(id);
            *ok = true;
        }(api, senderID, out, ok),
        kPersonWaitMs);
    if (!alive || !finished || !*ok)
        co_return std::nullopt;
    m_people.insert(key, *out);
    co_return *out;
}

QCoro::Task<> ShadowInbox::recount(QString email, bool alertAsks)
{
    const auto *found = m_watches.find(email);
    if (!found)
        co_return;
    const std::shared_ptr<Watch> w = *found;
    const Session session = w->session();
    AccountSession &running = *w->running;
    CoGuard alive(this);
    try {
        SocialApi &api = *running.social();
        // The server's read cursors move the chats' read positions forward.
        QHash<QString, int64_t> readAt;
        try {
            const QHash<QString, ReadCursor> cursors = co_await api.readCursors();
            if (!alive || m_watches.value(email) != w)
                co_return;
            for (auto it = cursors.cbegin(); it != cursors.cend(); ++it) {
                const QString key = threadOfConversation(it.key(), session.userID);
                if (!key.isEmpty())
                    readAt.insert(key, std::max(readAt.value(key, 0), it->hasReadSeq));
            }
        } catch (const ChatApiException &) {
        }
        // The recent history is staged into the chats: what the link missed while the
        // account was not running (a message staged already is not staged twice).
        const ChatHistory history = co_await api.recentMessages();
        if (!alive || m_watches.value(email) != w)
            co_return;
        for (const TextMessage &m : history.messages) {
            if (counts(m, session.userID))
                running.stage(m, m.seq() > readAt.value(threadOf(m, session.userID), 0));
        }
        for (auto it = readAt.cbegin(); it != readAt.cend(); ++it)
            running.readUpTo(it.key(), it.value());
        // Pending friend requests (not the ones made from a direct chat).
        QList<FriendRequest> requests;
        try {
            const QList<FriendRequest> incoming = co_await api.incomingRequests();
            for (const FriendRequest &r : incoming) {
                if (!isDmRequestEx(r.ex))
                    requests.append(r);
            }
        } catch (const ChatApiException &) {
            requests.clear();
        }
        if (!alive)
            co_return;
        // Counts and alerts, unless the account came on screen or left the watch.
        if (email == m_activeEmail || m_watches.value(email) != w)
            co_return;
        const std::optional<QSet<QString>> previous = w->asks;
        QSet<QString> keys;
        for (const FriendRequest &r : requests)
            keys.insert(askKey(r));
        w->asks = keys;
        if (alertAsks && previous) {
            for (const FriendRequest &r : requests) {
                if (!previous->contains(askKey(r)))
                    alertAsk(w->account, r);
            }
        }
        co_await recountFromSession(email);
    } catch (...) {
        // Counts stay as they were; the next timer tries again.
    }
}

QCoro::Task<> ShadowInbox::readElsewhere(QString email, QStringList conversationIDs)
{
    const auto *found = m_watches.find(email);
    if (!found)
        co_return;
    const std::shared_ptr<Watch> w = *found;
    const std::shared_ptr<SocialApi> api = w->running->social();
    if (!api)
        co_return;
    CoGuard alive(this);
    QHash<QString, ReadCursor> cursors;
    try {
        cursors = co_await api->readCursors(std::move(conversationIDs));
    } catch (const ChatApiException &) {
        co_return; // the recheck reads them again
    }
    if (!alive || m_watches.value(email) != w || email == m_activeEmail)
        co_return;
    const QString own = w->session().userID;
    for (auto it = cursors.cbegin(); it != cursors.cend(); ++it) {
        const QString key = threadOfConversation(it.key(), own);
        if (!key.isEmpty())
            w->running->readUpTo(key, it->hasReadSeq);
    }
    co_await recountFromSession(email);
}

QCoro::Task<> ShadowInbox::recountFromSession(QString email)
{
    const auto *found = m_watches.find(email);
    if (!found || email == m_activeEmail)
        co_return;
    const std::shared_ptr<Watch> &w = *found;
    const int64_t total = w->running->unreadCount() + (w->asks ? w->asks->size() : 0);
    setCount(email, total);
    co_await LocalStore::setUnread(email, total);
}

void ShadowInbox::alertAsk(const SavedAccount &account, const FriendRequest &request)
{
    const QString name = request.title();
    const QString text = m_passcodeSet && m_passcodeSet()
                             ? L(QStringLiteral("有人申请加您好友"))
                             : L(QStringLiteral("%s："), name) + L(QStringLiteral("申请添加您为好友"));
    raise(account.title(), text, request.fromFaceURL, QStringLiteral("account:") + account.email + QStringLiteral("|applies"),
          name, QString());
}

QCoro::Task<> ShadowInbox::checkGone(SavedAccount account, bool signInFailed)
{
    CoGuard alive(this);
    std::optional<AccountStanding> standing = co_await AccountGuard::ofEmail(account.email);
    if (!alive)
        co_return;
    if (signInFailed && standing && !standing->gone() && !account.userID.isEmpty()) {
        if (const auto byUser = co_await AccountGuard::ofUser(account.userID))
            standing = byUser;
        if (!alive)
            co_return;
    }
    const bool passwordChanged = signInFailed && standing && standing->reset > 0;
    if (!standing || !(standing->gone() || passwordChanged) || account.email == m_activeEmail)
        co_return;
    co_await drop(account.email);
    if (!alive)
        co_return;
    setCount(account.email, 0);
    co_await LocalStore::forgetAccount(account.email);
    if (alive && m_onGone && m_hookOwner)
        m_onGone(account, *standing);
}

QCoro::Task<> ShadowInbox::drop(QString email)
{
    const std::optional<std::shared_ptr<Watch>> taken = m_watches.take(email);
    if (!taken)
        co_return;
    const std::shared_ptr<Watch> w = *taken;
    if (ImGateway *gate = w->gate())
        disconnect(gate, nullptr, this, nullptr);
    QObject::disconnect(w->answered);
    w->askSoon.reset();
    w->recheck.reset();
    w->asks.reset();
    // A write the chats still wait for is done before the session ends.
    if (w->running->threads().saveWaiting())
        w->running->threads().saveNow();
    try {
        co_await w->running->shutDown();
    } catch (...) {
        // The link is being dropped anyway: a failed goodbye leaves nothing open.
    }
}

} // namespace mv
