// Stranger chats and friend requests: which direct chats are with people who are not
// friends, the bar above such a chat with its accept and refuse actions, answering
// friend requests, and the check before a message to a stranger is sent (the first
// message becomes a friend request made from the chat; a reply to a stranger who
// asked first accepts the stranger's request).

#include "home/home_page_state.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "home/home_rules.h"
#include "home/home_social.h"
#include "services/dm_api.h"
#include "services/friend_request.h"
#include "services/person.h"
#include "services/social_api.h"

#include <QScopeGuard>
#include <QWidget>

namespace mv {

namespace {

const QString kDmEx = QStringLiteral("{\"dm\":1}");

QCoro::Task<> openAndReload(HomePageState *self, Ref<FriendRequest> request)
{
    CoGuard alive(self);
    try {
        co_await self->openFriendship(request);
    } catch (const ChatApiException &) {
        // The friends sync opens it later.
    }
    if (alive && self->mounted())
        co_await self->reload(true);
}

// Started from a plain function: no temporaries of the caller's coroutine frame.
void openThenReload(HomePageState *home, const Ref<FriendRequest> &request)
{
    startDetached(openAndReload(home, request));
}

} // namespace

bool HomePageState::isStrangerChat(const Thread &thread) const
{
    const QString &id = thread.id;
    return m_account->people().friendsLoaded() && !thread.isGroup && !id.isEmpty() && id != myID() && !isChannelID(id)
           && !isChannelThread(thread) && !isAnnounceID(id) && !m_account->people().isFriend(id);
}

std::optional<StrangerState> HomePageState::strangerState(const Thread &thread) const
{
    if (!isStrangerChat(thread))
        return std::nullopt;
    const QString &id = thread.id;
    if (m_account->people().isBlocked(id) || m_account->people().isBlockedBy(id) || isGone(id))
        return std::nullopt;
    if (m_account->people().askedBy(id) || m_greetedBy.contains(id))
        return StrangerState::asked;
    const Ref<FriendRequest> latest = m_account->people().latestAsk(id);
    if (latest && latest->handleResult == 0)
        return StrangerState::waiting;
    if (!latest || latest->handleResult != -1)
        return StrangerState::fresh;
    return StrangerState::refused;
}

Ref<StrangerBar> HomePageState::strangerBar(const ThreadPtr &thread)
{
    if (!thread)
        return nullptr;
    const std::optional<StrangerState> state = strangerState(*thread);
    if (!state)
        return nullptr;
    const QString id = thread->id;
    if (*state != StrangerState::asked && m_dmOpen.contains(id) && !m_dmOpen.value(id))
        return nullptr;
    auto bar = std::make_shared<StrangerBar>();
    bar->state = *state;
    bar->name = shownNickname(nameOf(id));
    bar->busy = m_strangerBusy.contains(id);
    const QPointer<HomePageState> self(this);
    bar->onAccept = [self, thread] {
        if (self)
            startDetached(self->acceptStranger(thread));
    };
    bar->onRefuse = [self, thread] {
        if (self)
            startDetached(self->refuseStranger(thread));
    };
    return bar;
}

QCoro::Task<> HomePageState::acceptStranger(ThreadPtr thread)
{
    CoGuard alive(this);
    CoGuard shown = mountedGuard();
    if (!thread)
        co_return;
    const QString id = thread->id;
    if (!m_strangerBusy.insert(id))
        co_return;
    setState();
    // Every way out, errors included, frees the bar.
    const auto done = qScopeGuard([this, alive, id] {
        if (!alive)
            return;
        m_strangerBusy.remove(id);
        if (m_mounted)
            setState();
    });
    const Ref<FriendRequest> request = co_await findAsk(id);
    if (!shown)
        co_return;
    if (!request) {
        setState([&] { m_greetedBy.remove(id); });
        toast(L("对方的好友申请已失效"));
        co_return;
    }
    co_await respond(request, true);
}

QCoro::Task<> HomePageState::refuseStranger(ThreadPtr thread)
{
    CoGuard alive(this);
    CoGuard shown = mountedGuard();
    if (!thread)
        co_return;
    const QString id = thread->id;
    if (m_strangerBusy.contains(id))
        co_return;
    const std::optional<RefuseChoice> choice =
        co_await askRefuseRequest(qobject_cast<QWidget *>(m_inputs.screen.data()), shownNickname(nameOf(id)));
    if (!shown || !choice)
        co_return;
    if (!m_strangerBusy.insert(id))
        co_return;
    setState();
    const auto done = qScopeGuard([this, alive, id] {
        if (!alive)
            return;
        m_strangerBusy.remove(id);
        if (m_mounted)
            setState();
    });
    const Ref<FriendRequest> request = co_await findAsk(id);
    if (!shown)
        co_return;
    if (!request) {
        setState([&] { m_greetedBy.remove(id); });
        co_await afterRefuse(id, choice->block, false);
        co_return;
    }
    co_await respond(request, false, choice->block);
}

QCoro::Task<Ref<FriendRequest>> HomePageState::findAsk(QString userID)
{
    CoGuard alive = mountedGuard();
    if (Ref<FriendRequest> known = m_account->people().askedBy(userID))
        co_return known;
    if (!m_social)
        co_return Ref<FriendRequest>();
    QList<FriendRequest> incoming;
    try {
        incoming = co_await m_social->incomingRequests();
    } catch (const ChatApiException &) {
        co_return Ref<FriendRequest>();
    }
    if (!alive)
        co_return Ref<FriendRequest>();
    setState([&] {
        m_account->people().setRequests(incoming, m_account->people().blockedSet());
    });
    co_return m_account->people().askedBy(userID);
}

QCoro::Task<bool> HomePageState::respond(Ref<FriendRequest> request, bool accept, bool block, bool quiet)
{
    CoGuard alive(this);
    if (!request || !m_social)
        co_return false;
    const QString from = request->fromUserID;
    if (accept) {
        const std::shared_ptr<SharedResult<void>> clearing = m_breakClears.value(from);
        if (clearing && clearing->pending()) {
            co_await clearing->wait(); // a clear started by the stranger's greeting
        } else if (m_sealedPeers.contains(from) || m_erasedPeers.contains(from)) {
            try {
                co_await m_social->clearFriendBreak(from);
            } catch (const ChatApiException &) {
                // The answer below still goes out.
            }
        }
        if (!alive || !m_social)
            co_return false;
    }
    std::optional<QString> failure;
    try {
        co_await m_social->respondToRequest(*request, accept);
    } catch (const ChatApiException &e) {
        failure = e.message;
    }
    if (!alive)
        co_return false;
    if (failure) {
        if (!quiet)
            toast(*failure);
        co_return false;
    }
    if (!m_mounted)
        co_return true;
    setState([&] {
        m_account->people().dropRequests(from);
        m_greetedBy.remove(from);
    });
    if (accept) {
        if (!quiet)
            toast(L("已同意"));
        openThenReload(this, request);
    } else {
        co_await afterRefuse(from, block, quiet);
    }
    co_return true;
}

QCoro::Task<> HomePageState::afterRefuse(QString userID, bool block, bool quiet)
{
    CoGuard alive(this);
    co_await clearStrangerChat(userID);
    if (!alive)
        co_return;
    bool blockedNow = false;
    if (block && m_social) {
        std::optional<QString> failure;
        try {
            co_await m_social->block(userID);
            blockedNow = true;
        } catch (const ChatApiException &e) {
            failure = e.message;
        }
        if (!alive)
            co_return;
        if (failure) {
            toast(*failure);
        } else if (m_mounted) {
            setState([&] {
                m_account->people().block(userID);
                leaveBlockedChat(userID);
            });
            remember();
        }
    }
    if (!quiet && m_mounted)
        toast(blockedNow ? L("已拒绝并拉黑") : L("已拒绝"));
    startDetached(reload(true));
}

QCoro::Task<> HomePageState::clearStrangerChat(QString userID)
{
    CoGuard alive(this);
    const ThreadPtr thread = peerThread(userID);
    if (!thread || !m_mounted)
        co_return;
    setState([&] {
        thread->messages.clear();
        thread->hidden = true;
        thread->unread = 0;
        thread->wipeAt = std::max(thread->wipeAt, mv::nowMs());
        if (m_activeKey == thread->key()) {
            m_activeKey.reset();
            m_chatOpen = false;
        }
    });
    remember();
    if (!m_social)
        co_return;
    try {
        co_await m_social->clearConversation(conversationOf(*thread));
    } catch (const ChatApiException &) {
        // The chat is already cleared here; the server keeps its copy.
    }
}

void HomePageState::welcomeStranger(const QString &userID)
{
    m_greetedBy.insert(userID);
    bool wasBroken = false;
    if (m_erasedPeers.remove(userID)) {
        wasBroken = true;
        saveErasedPeers();
    }
    if (m_sealedPeers.remove(userID))
        wasBroken = true;
    if (!wasBroken || !m_welcomed.insert(userID) || !m_social)
        return;
    auto run = std::make_shared<SharedResult<void>>();
    m_breakClears.insert(userID, run);
    startDetached(clearBreakFor(userID, run));
}

QCoro::Task<> HomePageState::clearBreakFor(QString userID, std::shared_ptr<SharedResult<void>> run)
{
    CoGuard alive(this);
    SocialApi *api = m_social.get();
    auto work = [api, userID]() -> QCoro::Task<> {
        return [](SocialApi *api, QString userID) -> QCoro::Task<> {
            try {
                co_await api->clearFriendBreak(userID);
            } catch (const ChatApiException &) {
                // A later accept clears it again.
            }
        }(api, userID);
    };
    co_await run->join(std::move(work));
    if (alive && m_breakClears.value(userID) == run)
        m_breakClears.remove(userID);
}

QCoro::Task<std::optional<Refusal>> HomePageState::readyToWrite(ThreadPtr thread, TextMessage message, bool force)
{
    CoGuard alive(this);
    if (!thread || thread->isGroup || isChannelThread(*thread) || thread->id == myID()
        || !(force || isStrangerChat(*thread)))
        co_return std::nullopt;
    const QString id = thread->id;
    const auto running = m_readyChecks.value(id);
    if (running && running->pending())
        co_return co_await running->wait();
    auto run = std::make_shared<SharedResult<std::optional<Refusal>>>();
    m_readyChecks.insert(id, run);
    const auto done = qScopeGuard([this, alive, id, run] {
        if (alive && m_readyChecks.value(id) == run)
            m_readyChecks.remove(id);
    });
    // The work is made in its own statement: a lambda with captures built inside a
    // co_await expression is destroyed twice by GCC 12.
    auto work = [this, id, message, force] { return askOrAnswer(id, message, force); };
    co_return co_await run->join(std::move(work));
}

QCoro::Task<std::optional<Refusal>> HomePageState::askOrAnswer(QString userID, TextMessage message, bool force)
{
    CoGuard alive(this);
    CoGuard shown = mountedGuard();
    Ref<FriendRequest> request = m_account->people().askedBy(userID);
    if (!request && m_greetedBy.contains(userID)) {
        request = co_await findAsk(userID);
        if (!alive)
            co_return std::nullopt;
    }
    if (request) {
        co_await respond(request, true, false, true);
        co_return std::nullopt;
    }
    const Ref<FriendRequest> latest = m_account->people().latestAsk(userID);
    if (!force && latest && latest->handleResult == 0)
        co_return std::nullopt;
    if (!m_social)
        co_return std::nullopt;
    const QString text = greetingLine(message);
    std::optional<ChatApiException> failure;
    try {
        co_await m_social->addFriend(userID, text, true);
    } catch (const ChatApiException &e) {
        failure = e;
    }
    if (!shown)
        co_return std::nullopt;
    if (failure) {
        if (failure->kind == ErrorKind::AlreadyFriends) {
            startDetached(reload(true));
            co_return std::nullopt;
        }
        if (m_strangerReplied.contains(userID) && failure->kind != ErrorKind::BlockedByPeer
            && failure->kind != ErrorKind::PeerBlocked)
            co_return std::nullopt; // I started this chat: the message goes out anyway
        if (failure->kind == ErrorKind::RequestRefused) {
            setState([&] { m_dmOpen.insert(userID, false); });
            co_return Refusal{ErrorKind::DmOff, L("对方只接收好友的消息")};
        }
        co_return Refusal{failure->kind, failure->message};
    }
    FriendRequest mine;
    mine.fromUserID = myID();
    mine.fromNickname = m_myNickname;
    mine.toUserID = userID;
    mine.message = text;
    mine.handleResult = 0;
    mine.createTime = mv::nowMs();
    mine.ex = kDmEx;
    setState([&] {
        m_account->people().noteAsk(mine);
    });
    co_return std::nullopt;
}

bool HomePageState::strangerMayWrite(const Thread &thread) const
{
    if (isAnnounceID(thread.id))
        return false;
    const std::optional<StrangerState> state = strangerState(thread);
    if (state && *state != StrangerState::asked && !m_strangerReplied.contains(thread.id)
        && m_dmOpen.contains(thread.id) && !m_dmOpen.value(thread.id))
        return false;
    return true;
}

QCoro::Task<std::optional<bool>> HomePageState::strangerOpenFor(QString userID)
{
    CoGuard alive(this);
    std::optional<bool> open;
    try {
        const QStringList asked{userID};
        const DmLook look = co_await DmApi(m_inputs.session).look(asked);
        if (const auto it = look.open.constFind(userID); it != look.open.cend())
            open = *it;
    } catch (const ChatApiException &) {
        co_return std::nullopt;
    }
    if (!alive)
        co_return std::nullopt;
    if (open && m_mounted)
        setState([&] { m_dmOpen.insert(userID, *open); });
    co_return open;
}

QCoro::Task<> HomePageState::ensureDmOpen(QString userID, bool fresh)
{
    CoGuard alive(this);
    if (userID.isEmpty() || (!fresh && m_dmOpen.contains(userID)))
        co_return;
    if (!m_dmChecking.insert(userID))
        co_return;
    std::optional<bool> open;
    bool answered = false;
    try {
        const QStringList asked{userID};
        const DmLook look = co_await DmApi(m_inputs.session).look(asked);
        answered = true;
        if (const auto it = look.open.constFind(userID); it != look.open.cend())
            open = *it;
    } catch (const ChatApiException &) {
        // Asked again at the next chance.
    }
    if (!alive)
        co_return;
    m_dmChecking.remove(userID);
    if (answered && m_mounted)
        setState([&] { m_dmOpen.insert(userID, open.value_or(true)); });
}

} // namespace mv
