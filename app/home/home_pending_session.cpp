// Smallest bodies of operations that the session start, reload, history and staging
// call and that other areas of the controller fill. Each completes and does nothing,
// or answers its own fallback.

#include "home/home_page_state.h"

#include "services/friend_request.h"
#include "services/login_device.h"

namespace mv {

// The navigation area fills this (opening a notification key).
QCoro::Task<> HomePageState::openFromAlert(QString key)
{
    Q_UNUSED(key);
    co_return;
}
// The standing area fills this.
QCoro::Task<> HomePageState::checkStanding(bool peers)
{
    Q_UNUSED(peers);
    co_return;
}
// The server-notice area fills this.
void HomePageState::onServerNotice(int contentType) { Q_UNUSED(contentType); }
// The devices area fills this (the shared look-up of the network place).
SharedResult<NetworkPlace> &HomePageState::networkPlace()
{
    if (!m_placeLookup)
        m_placeLookup = std::make_shared<SharedResult<NetworkPlace>>();
    return *m_placeLookup;
}
// The devices area fills this.
QCoro::Task<NetworkPlace> HomePageState::lookUpPlace() { co_return NetworkPlace{}; }
// The channels area fills this.
QCoro::Task<> HomePageState::restoreChannels() { co_return; }
// The devices area fills this.
QCoro::Task<> HomePageState::syncDevice(bool firstSignIn)
{
    Q_UNUSED(firstSignIn);
    co_return;
}
// The devices area fills this.
QCoro::Task<> HomePageState::registerPush() { co_return; }
// The announcements area fills this.
QCoro::Task<> HomePageState::refreshAnnounce(bool reveal)
{
    Q_UNUSED(reveal);
    co_return;
}
// The channels area fills this.
QCoro::Task<> HomePageState::syncChannels() { co_return; }
// The friends-sync area fills this.
QCoro::Task<> HomePageState::syncFriends() { co_return; }
// The read-cursor area fills this.
QCoro::Task<> HomePageState::applyCursors() { co_return; }
// The accounts area fills this (presence pulse).
void HomePageState::tickPresence(bool force) { Q_UNUSED(force); }
// The foreground area fills this.
void HomePageState::tickDesk() {}
// The foreground area fills this.
void HomePageState::tickSeen() {}
// The read-state area fills this (the thread of the open chat).
ThreadPtr HomePageState::active() const
{
    const ThreadPtr *t = m_activeKey ? m_threads.find(*m_activeKey) : nullptr;
    return t ? *t : ThreadPtr();
}
// The read-state area fills this (nothing counts as on screen until then).
bool HomePageState::viewing(const Thread &thread) const
{
    Q_UNUSED(thread);
    return false;
}
// The read-state area fills this.
bool HomePageState::watching(const Thread &thread) const
{
    Q_UNUSED(thread);
    return false;
}
// The channels area fills this.
QCoro::Task<> HomePageState::refreshViews(ThreadPtr thread, bool force)
{
    Q_UNUSED(thread);
    Q_UNUSED(force);
    co_return;
}
// The read-state area fills this.
QCoro::Task<> HomePageState::loadSeen(const QString &groupID)
{
    Q_UNUSED(groupID);
    co_return;
}
// The read-state area fills this.
QCoro::Task<> HomePageState::loadPinRole(const QString &groupID, bool force)
{
    Q_UNUSED(groupID);
    Q_UNUSED(force);
    co_return;
}
// The stranger area fills this.
bool HomePageState::isStrangerChat(const Thread &thread) const
{
    Q_UNUSED(thread);
    return false;
}
// The stranger area fills this.
QList<Ref<FriendRequest>> HomePageState::mergedAsks(const QList<Ref<FriendRequest>> &fetched) const { return fetched; }
// The alerts area fills this.
void HomePageState::fireAlert(const QString &body, const QString &threadKey, const QString &title, AlertOpts opts)
{
    Q_UNUSED(body);
    Q_UNUSED(threadKey);
    Q_UNUSED(title);
    Q_UNUSED(opts);
}
// The greetings area fills this.
void HomePageState::releaseHeldHellos() {}
// The devices area fills this.
void HomePageState::noticeNewDevices(const QList<Ref<LoginDevice>> &devices) { Q_UNUSED(devices); }
// The devices area fills this.
bool HomePageState::justJoined() const { return false; }
// The sign-out area fills this.
QCoro::Task<> HomePageState::kicked(QList<Ref<LoginDevice>> devices)
{
    Q_UNUSED(devices);
    co_return;
}
// The devices area fills this.
QCoro::Task<> HomePageState::touchDevice() { co_return; }
// The friends-sync area fills this.
QCoro::Task<> HomePageState::applyFriendBreaks() { co_return; }
// The row-text area fills this.
QCoro::Task<> HomePageState::fillGroupNames() { co_return; }
// The read-state area fills this.
QCoro::Task<> HomePageState::markSeen(ThreadPtr thread)
{
    Q_UNUSED(thread);
    co_return;
}
// The channels area fills this.
QCoro::Task<int> HomePageState::loadChannelNeighbor(ThreadPtr thread, int64_t seq, bool older)
{
    Q_UNUSED(thread);
    Q_UNUSED(seq);
    Q_UNUSED(older);
    co_return 0;
}
// The typing area fills this.
void HomePageState::noteTyping(const TextMessage &signal) { Q_UNUSED(signal); }
// The typing area fills this.
void HomePageState::quietTyping(const TextMessage &message) { Q_UNUSED(message); }
// The read-state area fills this.
std::optional<QString> HomePageState::viewingPeer() const { return std::nullopt; }
// The alerts area fills this.
bool HomePageState::shouldAlert(const Thread &thread, const TextMessage &message) const
{
    Q_UNUSED(message);
    return !thread.muted;
}
// The alerts area fills this.
QString HomePageState::alertBody(const Thread &thread, const TextMessage &message) const
{
    Q_UNUSED(thread);
    return message.text();
}
// The alerts area fills this.
QString HomePageState::clipAlert(const QString &text) const { return text; }
// The alerts area fills this.
QString HomePageState::alertFace(const Thread &thread, const QString &senderID) const
{
    Q_UNUSED(thread);
    Q_UNUSED(senderID);
    return {};
}
// The stranger area fills this.
Ref<FriendRequest> HomePageState::askedBy(const QString &userID) const
{
    Q_UNUSED(userID);
    return nullptr;
}
// The stranger area fills this.
void HomePageState::welcomeStranger(const QString &userID) { Q_UNUSED(userID); }
// The mentions area fills this.
bool HomePageState::mentionsMe(const TextMessage &message) const
{
    Q_UNUSED(message);
    return false;
}
// The unread-count area fills this.
void HomePageState::syncUnread(Thread &thread) { thread.unread = countUnread(thread); }
// The pins area fills this.
QCoro::Task<> HomePageState::sendDirectPin(ThreadPtr thread, QString messageID, QString senderName, bool remove,
                                           QString preview, bool quiet, int64_t seq)
{
    Q_UNUSED(thread);
    Q_UNUSED(messageID);
    Q_UNUSED(senderName);
    Q_UNUSED(remove);
    Q_UNUSED(preview);
    Q_UNUSED(quiet);
    Q_UNUSED(seq);
    co_return;
}

} // namespace mv
