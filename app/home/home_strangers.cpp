// Stranger chats as the screen sees them: which direct chats are with people who are
// not friends, the bar above such a chat, what a refusal clears, and which chats go
// through the stranger gate before a message is sent. The requests themselves (the
// answers, the first message as a request) are the gate's.

#include "home/home_page_state.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "home/home_rules.h"
#include "home/home_social.h"
#include "home/home_stranger_gate.h"
#include "services/friend_request.h"
#include "services/person.h"
#include "services/social_api.h"

#include <QScopeGuard>
#include <QWidget>

namespace mv {

namespace {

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

} // namespace

void HomePageState::makeStrangerGate()
{
    StrangerGate::Port port;
    port.social = [this] { return m_social.get(); };
    port.shown = [this] { return mountedGuard(); };
    port.askRefuse = [this](QString name) {
        return askRefuseRequest(qobject_cast<QWidget *>(m_inputs.screen.data()), name);
    };
    port.refused = [this](QString userID, bool block, bool quiet) { return afterRefuse(userID, block, quiet); };
    port.broken = [this](const QString &userID) {
        return m_account->threads().sealedPeers().contains(userID) || m_account->threads().erasedPeers().contains(userID);
    };
    port.myName = [this] { return m_myNickname; };
    m_strangers = std::make_unique<StrangerGate>(*m_account, std::move(port));
    // The gate's news: a toast, a change to show, an accepted request (the friendship
    // opens and the lists follow), friends already (the lists follow).
    connect(m_strangers.get(), &StrangerGate::toast, this, [this](const QString &text) { toast(text); });
    connect(m_strangers.get(), &StrangerGate::changed, this, [this] {
        if (m_mounted)
            setState();
    });
    connect(m_strangers.get(), &StrangerGate::accepted, this,
            [this](const Ref<FriendRequest> &request) { startDetached(openAndReload(this, request)); });
    connect(m_strangers.get(), &StrangerGate::friendsAgain, this, [this] { startDetached(reload(true)); });
}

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
    if (m_account->people().askedBy(id) || m_strangers->greeted(id))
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
    if (*state != StrangerState::asked && m_strangers->dmOpen(id) == false)
        return nullptr;
    auto bar = std::make_shared<StrangerBar>();
    bar->state = *state;
    bar->name = shownNickname(nameOf(id));
    bar->busy = m_strangers->busy(id);
    const QPointer<StrangerGate> gate(m_strangers.get());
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
        co_await m_social->clearConversation(m_account->threads().conversationOf(*thread));
    } catch (const ChatApiException &) {
        // The chat is already cleared here; the server keeps its copy.
    }
}

void HomePageState::welcomeStranger(const QString &userID)
{
    bool wasBroken = false;
    if (m_account->threads().erasedPeers().remove(userID)) {
        wasBroken = true;
        m_account->threads().saveErasedPeers();
    }
    if (m_account->threads().sealedPeers().remove(userID))
        wasBroken = true;
    m_strangers->welcome(userID, wasBroken);
}

QCoro::Task<std::optional<Refusal>> HomePageState::readyToWrite(ThreadPtr thread, TextMessage message, bool force)
{
    if (!thread || thread->isGroup || isChannelThread(*thread) || thread->id == myID()
        || !(force || isStrangerChat(*thread)))
        co_return std::nullopt;
    co_return co_await m_strangers->readyToWrite(thread->id, message, force);
}

bool HomePageState::strangerMayWrite(const Thread &thread) const
{
    if (isAnnounceID(thread.id))
        return false;
    const std::optional<StrangerState> state = strangerState(thread);
    if (state && *state != StrangerState::asked && !m_strangers->replied(thread.id)
        && m_strangers->dmOpen(thread.id) == false)
        return false;
    return true;
}

} // namespace mv
