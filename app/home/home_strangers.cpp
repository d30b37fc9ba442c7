// The flows over the account's session (the stranger gate, the send queue, the
// greetings), made with their ports to this screen, and what a refused stranger's
// request clears here (the chat, its place on screen, a block). The stranger chats
// themselves (which chats, their bar, the requests) are the gate's.

#include "home/home_page_state.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "home/channel_flow.h"
#include "home/home_areas.h"
#include "home/home_rules.h"
#include "home/home_social.h"
#include "home/home_stranger_gate.h"
#include "media/download_center.h"
#include "media/visual_media.h"
#include "services/friend_request.h"
#include "services/group_room.h"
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
        co_await self->greetings().openFriendship(request);
    } catch (const ChatApiException &) {
        // The friends sync opens it later.
    }
    if (alive && self->mounted())
        co_await self->reloads().reload(true);
}

} // namespace

void HomePageState::makeFlows()
{
    // A flow's change is shown while the screen is there.
    const auto follow = [this] {
        if (m_mounted)
            setState();
    };
    StrangerGate::Port port;
    port.social = [this] { return m_social.get(); };
    port.shown = [this] { return mountedGuard(); };
    port.askRefuse = [this](QString name) {
        return askRefuseRequest(qobject_cast<QWidget *>(m_inputs.screen.data()), name);
    };
    port.refused = [this](QString userID, bool block, bool quiet) { return afterRefuse(userID, block, quiet); };
    port.broken = [this](const QString &userID) {
        return m_account->people().sealed().contains(userID) || m_account->threads().erasedPeers().contains(userID);
    };
    port.myName = [this] { return m_account->me().nickname(); };
    port.gone = [this](const QString &userID) { return rules().isGone(userID); };
    port.nameOf = [this](const QString &userID) { return shownNickname(rules().nameOf(userID)); };
    port.unbreak = [this](const QString &userID) {
        bool wasBroken = false;
        if (m_account->threads().erasedPeers().remove(userID)) {
            wasBroken = true;
            m_account->threads().saveErasedPeers();
        }
        if (m_account->people().sealed().remove(userID))
            wasBroken = true;
        return wasBroken;
    };
    m_strangers = std::make_unique<StrangerGate>(*m_account, std::move(port));
    // The gate's news: a toast, a change to show, an accepted request (the friendship
    // opens and the lists follow), friends already (the lists follow).
    connect(m_strangers.get(), &StrangerGate::toast, this, [this](const QString &text) { toast(text); });
    connect(m_strangers.get(), &StrangerGate::changed, this, follow);
    connect(m_strangers.get(), &StrangerGate::accepted, this,
            [this](const Ref<FriendRequest> &request) { startDetached(openAndReload(this, request)); });
    connect(m_strangers.get(), &StrangerGate::friendsAgain, this, [this] { startDetached(m_reload->reload(true)); });

    // The send queue. Pins, group notices and channel posts are not followed up from
    // here yet (their ports stay unset); a failed media message is sent again by the
    // media path.
    SendQueue::Port sends;
    sends.shown = [this] { return mountedGuard(); };
    sends.confirm = [this](QString title, QString body, QString action) { return confirm(title, body, action); };
    sends.readyToWrite = [this](ThreadPtr thread, TextMessage message, bool force) {
        return m_strangers->readyToWrite(thread, message, force);
    };
    sends.stranger = [this](const Thread &thread) { return m_strangers->isStrangerChat(thread); };
    sends.dmOff = [this](const QString &userID) { m_strangers->noteDmOpen(userID, false); };
    sends.nameOf = [this](const QString &userID, const QString &carried) { return rules().publicName(userID, carried); };
    sends.myName = [this] { return m_account->me().nickname(); };
    sends.blockedText = [this](const QString &error) { return rules().blockedText(error); };
    sends.standingDue = [this] { startDetached(m_account->standing().check()); };
    sends.pullHistory = [this](bool quiet) { return m_reload->pullHistory(quiet); };
    sends.stage = [this](const TextMessage &message) { m_account->threads().stage(message, false); };
    sends.channel = [this](const Thread &thread) { return isChannelThread(thread); };
    sends.channelText = [this](ThreadPtr thread, TextMessage message) {
        return areas().channels().dispatchText(std::move(thread), std::move(message));
    };
    sends.ownsChannel = [this](const Thread &thread) { return areas().channels().owns(thread); };
    sends.channelMedia = [this](ThreadPtr thread, TextMessage message, QString url, int64_t width, int64_t height) {
        return areas().channels().postMedia(std::move(thread), std::move(message), std::move(url), width, height);
    };
    // Media: the checks before a picked item is added, the reply it quotes, the
    // program's shrinking and fitting, the first frame of a video and the sender's copy
    // kept in the media cache.
    sends.blockNote = [this](const Thread &thread) { return rules().blockNote(thread).value_or(QString()); };
    sends.mayWrite = [this](const Thread &thread) { return m_strangers->strangerMayWrite(thread); };
    sends.reply = [this] { return m_screen.replyTo; };
    sends.mediaAdded = [this](const QString &) {
        changeScreen([](HomeScreenModel &screen) {
            screen.replyTo.reset();
            screen.emojiOpen = false;
        });
    };
    sends.fitVideo = [](QByteArray bytes, QString path, double seconds) {
        return fitVideo(std::move(bytes), std::move(path), seconds);
    };
    sends.videoFrame = [this](TextMessage message) -> QCoro::Task<std::optional<VideoFrame>> {
        DownloadCenter *downloads = m_inputs.seams ? m_inputs.seams->downloads : nullptr;
        if (!downloads)
            co_return std::nullopt;
        co_return co_await downloads->visuals().videoFrameOf(std::move(message));
    };
    sends.keepLocal = [this](QString url, QByteArray bytes, QString name, QString path, int64_t size) -> QCoro::Task<> {
        DownloadCenter *downloads = m_inputs.seams ? m_inputs.seams->downloads : nullptr;
        if (downloads)
            co_await downloads->keepLocal(std::move(url), std::move(bytes), std::move(name), std::move(path), size);
    };
    // The follow-ups of an edited pin: the pin's text, the group's notice.
    sends.pin = [this](const Thread &thread, const QString &messageID) -> std::optional<bool> {
        if (!m_messageActions->isPinned(thread, messageID))
            return std::nullopt;
        QList<GroupPin> pins;
        if (thread.isGroup) {
            if (const auto group = m_account->people().groupOf(thread.id))
                pins = group->settings.pins;
        } else {
            for (const auto &p : thread.pins)
                if (p)
                    pins << *p;
        }
        pins = pinsInChatOrder(pins, thread.messages);
        return !pins.isEmpty() && pins.last().id == messageID;
    };
    sends.groupNotice = [this](QString groupID, QString text) {
        return m_messageActions->postNotice(std::move(groupID), std::move(text));
    };
    sends.directPin = [this](ThreadPtr thread, QString id, QString name, bool remove, QString text, bool quiet,
                             int64_t seq) {
        return m_messageActions->sendDirectPin(std::move(thread), std::move(id), std::move(name), remove,
                                               std::move(text), quiet, seq);
    };
    m_sendQueue = std::make_unique<SendQueue>(*m_account, std::move(sends));
    connect(m_sendQueue.get(), &SendQueue::toast, this, [this](const QString &text) { toast(text); });
    connect(m_sendQueue.get(), &SendQueue::changed, this, follow);

    // The greetings of new friendships.
    Greetings::Port greets;
    greets.shown = [this] { return mountedGuard(); };
    greets.mended = [this](const QString &userID) {
        m_account->people().sealed().remove(userID);
        m_account->threads().restoredPeers().remove(userID);
        m_account->threads().erasedPeers().remove(userID);
        m_account->threads().saveErasedPeers();
    };
    greets.stage = [this](const TextMessage &line) { m_account->threads().stage(line, true); };
    greets.watching = [this](const Thread &thread) { return watching(thread); };
    greets.announce = [this](const ThreadPtr &thread, const QString &text, const QString &face,
                             const QString &title) {
        if (!thread || watching(*thread) || (!m_account->me().alertsOn() && !m_account->me().bannersOn()) || thread->muted)
            return;
        const QString shownTitle = title.trimmed().isEmpty() ? thread->title : title.trimmed();
        AlertOpts opts;
        opts.faceName = isAnnounceID(thread->id) ? QString() : shownTitle;
        opts.iconURL = face.isEmpty() ? alerts().alertFace(*thread, thread->id) : face;
        alerts().fireAlert(alerts().clipAlert(text), thread->key(), shownTitle, opts);
    };
    m_greetings = std::make_unique<Greetings>(*m_account, std::move(greets));
    connect(m_greetings.get(), &Greetings::changed, this, follow);

    // The friends sync, its breaks and the held greetings of erased peers.
    FriendSync::Port friends;
    friends.shown = [this] { return mountedGuard(); };
    friends.openFriendship = [this](Ref<FriendRequest> request) { return m_greetings->openFriendship(std::move(request)); };
    friends.opened = [this](const QString &userID) { return m_strangers->opened(userID); };
    friends.welcomeStranger = [this](const QString &userID) { m_strangers->welcomeStranger(userID); };
    friends.closeIfOpen = [this](const QString &threadKey) {
        if (m_screen.activeKey == threadKey) {
            m_screen.activeKey.reset();
            m_screen.chatOpen = false;
        }
    };
    friends.reload = [this] { return m_reload->reload(); };
    friends.noticeOf = [](const FriendRequest &request) { return Greetings::noticeId(request); };
    m_friendSync = std::make_unique<FriendSync>(*m_account, std::move(friends));
    connect(m_friendSync.get(), &FriendSync::changed, this, follow);
}

ThreadPtr HomePageState::peerThread(const QString &userID) const
{
    return userID.isEmpty() ? ThreadPtr() : m_threads.value(key(userID, false));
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
                standing().leaveBlockedChat(userID);
            });
            remember();
        }
    }
    if (!quiet && m_mounted)
        toast(blockedNow ? L("已拒绝并拉黑") : L("已拒绝"));
    startDetached(m_reload->reload(true));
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
        m_account->threads().setUnread(*thread, 0);
        thread->wipeAt = std::max(thread->wipeAt, mv::nowMs());
        if (m_screen.activeKey == thread->key()) {
            m_screen.activeKey.reset();
            m_screen.chatOpen = false;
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

} // namespace mv
