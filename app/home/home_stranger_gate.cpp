/*
 * Decides how a one-to-one chat with someone who is not a friend behaves: which state its bar
 * shows, whether writing is allowed, and what must happen before a message goes out. The state is
 * computed on demand from the account's social book plus the sets kept here of greetings, running
 * answers and known message settings, and changed() tells listeners to read it again. Answers to a
 * request run through answer and respond, while a send passes through readyToWrite, which may
 * accept the other side's request or file one of its own. Coroutines hold guards and test them
 * after a wait before touching members, since the gate or the screen may be gone by then.
 */
#include "home/home_stranger_gate.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/detached.h"
#include "core/lang.h"
#include "home/home_rules.h"
#include "services/dm_api.h"
#include "services/friend_request.h"
#include "services/social_api.h"
#include "session/account_session.h"
#include "services/person.h"
#include "session/social_book.h"
#include "session/thread_book.h"

#include <QPointer>
#include <QScopeGuard>

namespace mv {

namespace {

const QString kDmEx = QStringLiteral("{\"dm\":1}");

} // namespace

StrangerGate::StrangerGate(AccountSession &account, Port port, QObject *parent)
    : QObject(parent), m_account(account), m_port(std::move(port))
{
}

StrangerGate::~StrangerGate() = default;

// Needs the friend list to be loaded, because before that a real friend would pass for a stranger.
bool StrangerGate::isStrangerChat(const Thread &thread) const
{
    const QString &id = thread.id;
    const SocialBook &people = m_account.people();
    return people.friendsLoaded() && !thread.isGroup && !id.isEmpty() && id != m_account.session().userID
           && !isChannelID(id) && !isAnnounceID(id) && !people.isFriend(id);
}

// The order of the checks sets the priority: a block or a gone account gives no state at all, and
// a request from the other side outranks an own one. Of the own latest request, handleResult 0
// gives waiting, -1 gives refused, and no request or another value gives fresh.
std::optional<StrangerState> StrangerGate::strangerState(const Thread &thread) const
{
    if (!isStrangerChat(thread))
        return std::nullopt;
    const QString &id = thread.id;
    const SocialBook &people = m_account.people();
    if (people.isBlocked(id) || people.isBlockedBy(id) || (m_port.gone && m_port.gone(id)))
        return std::nullopt;
    if (people.askedBy(id) || greeted(id))
        return StrangerState::asked;
    const Ref<FriendRequest> latest = people.latestAsk(id);
    if (latest && latest->handleResult == 0)
        return StrangerState::waiting;
    if (!latest || latest->handleResult != -1)
        return StrangerState::fresh;
    return StrangerState::refused;
}

// Returns null when there is nothing to show. The callbacks may outlive the gate, so they hold a
// QPointer and copies of the ID and name rather than this.
std::shared_ptr<const StrangerBar> StrangerGate::strangerBar(const ThreadPtr &thread)
{
    if (!thread)
        return nullptr;
    const std::optional<StrangerState> state = strangerState(*thread);
    if (!state)
        return nullptr;
    const QString id = thread->id;
    // An unset dmOpen does not equal false, so the bar stays while the setting is unknown. A
    // request waiting for an answer keeps its bar even when messages are closed.
    if (*state != StrangerState::asked && dmOpen(id) == false)
        return nullptr;
    auto bar = std::make_shared<StrangerBar>();
    bar->state = *state;
    bar->name = m_port.nameOf ? m_port.nameOf(id) : id;
    bar->busy = busy(id);
    const QPointer<StrangerGate> gate(this);
    bar->onAccept = [gate, id] {
        if (gate)
            startDetached(gate->accept(id));
    };
    const QString name = bar->name;
    bar->onRefuse = [gate, id, name] {
        if (gate)
            startDetached(gate->refuse(id, name));
    };
    return bar;
}

// Blocks writing only on a known closed setting; an unknown one lets the message through to
// readyToWrite, where the service's refusal is learned. A chat in m_replied, or one whose other
// side has asked, stays writable.
bool StrangerGate::strangerMayWrite(const Thread &thread) const
{
    if (isAnnounceID(thread.id))
        return false;
    const std::optional<StrangerState> state = strangerState(thread);
    if (state && *state != StrangerState::asked && !replied(thread.id) && dmOpen(thread.id) == false)
        return false;
    return true;
}

// An empty result means the message may go out. With force a chat that is not a stranger's is
// checked too, but groups, channels and the own chat are left out even then.
QCoro::Task<std::optional<Refusal>> StrangerGate::readyToWrite(ThreadPtr thread, TextMessage message, bool force)
{
    if (!thread || thread->isGroup || isChannelID(thread->id) || thread->id == m_account.session().userID
        || !(force || isStrangerChat(*thread)))
        co_return std::nullopt;
    co_return co_await readyToWrite(thread->id, message, force);
}

void StrangerGate::welcome(const QString &userID, bool wasBroken)
{
    m_greetedBy.insert(userID);
    // The service is tested before the insert, so a greeting that arrives without one does not use
    // up the single name lookup.
    if (m_port.social() && m_named.insert(userID))
        startDetached(nameFromProfile(userID));
    if (!wasBroken || !m_welcomed.insert(userID) || !m_port.social())
        return;
    auto run = std::make_shared<SharedResult<void>>();
    // Stored before the work starts, so that an accept arriving meanwhile finds the run and waits
    // for it in respond.
    m_breakClears.insert(userID, run);
    startDetached(clearBreakFor(userID, run));
}

// Uses api without a null check: welcome tests the service before starting this.
QCoro::Task<> StrangerGate::nameFromProfile(QString userID)
{
    CoGuard alive(this);
    SocialApi *api = m_port.social();
    std::optional<Person> person;
    try {
        person = co_await api->userByID(userID);
    } catch (const ChatApiException &) {
        // The next reload looks the profile up again.
    }
    if (!alive)
        co_return;
    if (!person) {
        m_named.remove(userID); // asked again at the next greeting
        co_return;
    }
    if (m_account.threads().takeProfile(*person))
        emit changed();
}

QCoro::Task<> StrangerGate::clearBreakFor(QString userID, std::shared_ptr<SharedResult<void>> run)
{
    CoGuard alive(this);
    SocialApi *api = m_port.social();
    auto work = [api, userID]() -> QCoro::Task<> {
        // The values are passed as parameters because a coroutine copies those into its own frame,
        // while captures would die with the lambda.
        return [](SocialApi *api, QString userID) -> QCoro::Task<> {
            try {
                co_await api->clearFriendBreak(userID);
            } catch (const ChatApiException &) {
                // A later accept clears it again.
            }
        }(api, userID);
    };
    co_await run->join(std::move(work));
    // Removes the entry only if it is still this run, so a newer one under the same user is kept.
    if (alive && m_breakClears.value(userID) == run)
        m_breakClears.remove(userID);
}

// Looks in the social book first and asks the service only when nothing is known there. An empty
// result stands for no service, a failed lookup or no such request alike.
QCoro::Task<StrangerGate::Ref<FriendRequest>> StrangerGate::findAsk(QString userID)
{
    CoGuard alive = m_port.shown();
    alive.watch(this);
    if (Ref<FriendRequest> known = m_account.people().askedBy(userID))
        co_return known;
    SocialApi *api = m_port.social();
    if (!api)
        co_return Ref<FriendRequest>();
    QList<FriendRequest> incoming;
    try {
        incoming = co_await api->incomingRequests();
    } catch (const ChatApiException &) {
        co_return Ref<FriendRequest>();
    }
    if (!alive)
        co_return Ref<FriendRequest>();
    // The blocked set is handed back as it stands, since only the requests were fetched.
    m_account.people().setRequests(incoming, m_account.people().blockedSet());
    emit changed();
    co_return m_account.people().askedBy(userID);
}

// Returns true once the service has taken the answer, even if the screen went away meanwhile; in
// that case the local books and signals are left alone. With quiet set, no toast is shown here.
QCoro::Task<bool> StrangerGate::respond(Ref<FriendRequest> request, bool accept, bool block, bool quiet)
{
    CoGuard alive(this);
    CoGuard shown = m_port.shown();
    if (!request || !m_port.social())
        co_return false;
    const QString from = request->fromUserID;
    if (accept) {
        // The break is cleared before the request is accepted. A clear still running is awaited
        // instead of sending a second one; a finished or absent one falls through to the broken
        // check.
        const std::shared_ptr<SharedResult<void>> clearing = m_breakClears.value(from);
        if (clearing && clearing->pending()) {
            co_await clearing->wait(); // a clear started by the stranger's greeting
        } else if (m_port.broken(from)) {
            try {
                co_await m_port.social()->clearFriendBreak(from);
            } catch (const ChatApiException &) {
                // The answer below still goes out.
            }
        }
        if (!alive || !m_port.social())
            co_return false;
    }
    std::optional<QString> failure;
    try {
        co_await m_port.social()->respondToRequest(*request, accept);
    } catch (const ChatApiException &e) {
        failure = e.message;
    }
    if (!alive)
        co_return false;
    if (failure) {
        if (!quiet)
            emit toast(*failure);
        co_return false;
    }
    if (!shown)
        co_return true;
    // Both sources of the asked state in strangerState are emptied before changed(), so a listener
    // does not draw the old bar again.
    m_account.people().dropRequests(from);
    m_greetedBy.remove(from);
    emit changed();
    if (accept) {
        if (!quiet)
            emit toast(L("已同意"));
        emit accepted(request);
    } else {
        co_await m_port.refused(from, block, quiet);
    }
    co_return true;
}

QCoro::Task<> StrangerGate::accept(QString userID) { co_await answer(userID, std::nullopt); }

QCoro::Task<> StrangerGate::refuse(QString userID, QString name)
{
    CoGuard alive(this);
    CoGuard shown = m_port.shown();
    // Spares the user a question while an answer is running. The user is not marked busy during
    // the question itself; answer makes that claim afterwards and drops a second one.
    if (m_busy.contains(userID))
        co_return;
    const std::optional<RefuseChoice> choice = co_await m_port.askRefuse(name);
    if (!shown || !alive || !choice)
        co_return;
    co_await answer(userID, choice);
}

// No refusal value means accept. The insert into m_busy doubles as the lock: a second call for the
// same user ends at once.
QCoro::Task<> StrangerGate::answer(QString userID, std::optional<RefuseChoice> refusal)
{
    CoGuard alive(this);
    CoGuard shown = m_port.shown();
    if (!m_busy.insert(userID))
        co_return;
    emit changed();
    // Every way out, errors included, frees the bar.
    const auto done = qScopeGuard([this, alive, userID] {
        if (!alive)
            return;
        m_busy.remove(userID);
        emit changed();
    });
    const Ref<FriendRequest> request = co_await findAsk(userID);
    if (!shown || !alive)
        co_return;
    if (request) {
        // A refusal with block set becomes accept false, block true; an empty refusal becomes
        // accept true, block false.
        co_await respond(request, !refusal, refusal && refusal->block);
        co_return;
    }
    m_greetedBy.remove(userID);
    emit changed();
    if (refusal)
        co_await m_port.refused(userID, refusal->block, false);
    else
        emit toast(L("对方的好友申请已失效"));
}

// Concurrent sends to one user share a single check, so two quick messages do not file two
// requests. The later caller gets the first one's result, and its own message text and force are
// not used.
QCoro::Task<std::optional<Refusal>> StrangerGate::readyToWrite(QString userID, TextMessage message, bool force)
{
    CoGuard alive(this);
    const auto running = m_readyChecks.value(userID);
    if (running && running->pending())
        co_return co_await running->wait();
    auto run = std::make_shared<SharedResult<std::optional<Refusal>>>();
    m_readyChecks.insert(userID, run);
    const auto done = qScopeGuard([this, alive, userID, run] {
        if (alive && m_readyChecks.value(userID) == run)
            m_readyChecks.remove(userID);
    });
    // The work is made in its own statement: a lambda with captures built inside a
    // co_await expression is destroyed twice by GCC 12.
    auto work = [this, userID, message, force] { return askOrAnswer(userID, message, force); };
    co_return co_await run->join(std::move(work));
}

QCoro::Task<std::optional<Refusal>> StrangerGate::askOrAnswer(QString userID, TextMessage message, bool force)
{
    CoGuard alive(this);
    CoGuard shown = m_port.shown();
    shown.watch(this);
    Ref<FriendRequest> request = m_account.people().askedBy(userID);
    // The stranger has greeted but the book holds no request yet, so the list is fetched before an
    // own request is considered.
    if (!request && m_greetedBy.contains(userID)) {
        request = co_await findAsk(userID);
        if (!alive)
            co_return std::nullopt;
    }
    if (request) {
        // Writing back to someone who asked accepts them, without a toast. The message goes ahead
        // whatever respond returns.
        co_await respond(request, true, false, true);
        co_return std::nullopt;
    }
    const Ref<FriendRequest> latest = m_account.people().latestAsk(userID);
    // An own request still pending is not repeated unless forced.
    if (!force && latest && latest->handleResult == 0)
        co_return std::nullopt;
    SocialApi *api = m_port.social();
    if (!api)
        co_return std::nullopt;
    const QString text = greetingLine(message);
    std::optional<ChatApiException> failure;
    try {
        co_await api->addFriend(userID, text, true);
    } catch (const ChatApiException &e) {
        failure = e;
    }
    if (!shown)
        co_return std::nullopt;
    if (failure) {
        // The service knows both as friends already, so the friend side is told through
        // friendsAgain and the message goes out.
        if (failure->kind == ErrorKind::AlreadyFriends) {
            emit friendsAgain();
            co_return std::nullopt;
        }
        if (m_replied.contains(userID) && failure->kind != ErrorKind::BlockedByPeer
            && failure->kind != ErrorKind::PeerBlocked)
            co_return std::nullopt; // I started this chat: the message goes out anyway
        if (failure->kind == ErrorKind::RequestRefused) {
            // Remembered so that strangerMayWrite and strangerBar treat the chat as closed from
            // now on, without another request.
            noteDmOpen(userID, false);
            co_return Refusal{ErrorKind::DmOff, L("对方只接收好友的消息")};
        }
        co_return Refusal{failure->kind, failure->message};
    }
    // A local record of the request just sent. Its handleResult of 0 is what strangerState reads
    // as waiting and what the pending check above looks for on the next send.
    FriendRequest mine;
    mine.fromUserID = m_account.session().userID;
    mine.fromNickname = m_port.myName();
    mine.toUserID = userID;
    mine.message = text;
    mine.handleResult = 0;
    mine.createTime = mv::nowMs();
    mine.ex = kDmEx;
    m_account.people().noteAsk(mine);
    emit changed();
    co_return std::nullopt;
}

// Three answers: open, closed, or unset while nothing is known about the user.
std::optional<bool> StrangerGate::dmOpen(const QString &userID) const
{
    if (const bool *open = m_dmOpen.find(userID))
        return *open;
    return std::nullopt;
}

void StrangerGate::noteDmOpen(const QString &userID, bool open)
{
    m_dmOpen.insert(userID, open);
    emit changed();
}

// Looks the setting up once per user, or again with fresh, and runs one lookup per user at a time.
QCoro::Task<> StrangerGate::ensureDmOpen(QString userID, bool fresh)
{
    CoGuard alive(this);
    CoGuard shown = m_port.shown();
    if (userID.isEmpty() || (!fresh && m_dmOpen.contains(userID)))
        co_return;
    if (!m_dmChecking.insert(userID))
        co_return;
    std::optional<bool> open;
    bool answered = false;
    try {
        const QStringList asked{userID};
        DmApi dm(m_account.session());
        const DmLook look = co_await dm.look(asked);
        answered = true;
        if (const auto it = look.open.constFind(userID); it != look.open.cend())
            open = *it;
    } catch (const ChatApiException &) {
        // Asked again at the next chance.
    }
    if (!alive)
        co_return;
    m_dmChecking.remove(userID);
    // A reply that leaves the user out counts as open. After a failed lookup nothing is noted, so
    // the setting stays as it was and a later call can ask again.
    if (answered && shown)
        noteDmOpen(userID, open.value_or(true));
}

} // namespace mv
