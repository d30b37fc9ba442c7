// Smallest bodies of operations that other parts of the home controller fill; each
// completes and does nothing (or answers its own fallback) until its owner lands.

#include "home/home_page_state.h"

#include "home/home_detail_host.h"
#include "services/channel_info.h"
#include "services/group_room.h"
#include "services/person.h"

namespace mv {

// session: the controller's start (timers, stores, gateway, boot).
void HomePageState::initState() {}
// session: timers and subscriptions end, the gateway closes.
void HomePageState::dispose() { m_mounted = false; }
// session: the push service's desktop-active flag.
void HomePageState::noteInput() {}
// session: whether a text field has the keyboard focus.
bool HomePageState::typingInField() const { return false; }
// session: retries the gateway's link.
void HomePageState::retryLink() {}
// session: the device list (and sign-out when this device is gone).
QCoro::Task<> HomePageState::syncDevice(bool) { co_return; }
// session: the devices row's line.
QString HomePageState::deviceSettingsLine() const { return {}; }
// session: a full reload of the social state.
QCoro::Task<> HomePageState::reload(bool, bool) { co_return; }
// session: the friends sync.
QCoro::Task<> HomePageState::syncFriends() { co_return; }
// session: the recent history of every conversation.
QCoro::Task<> HomePageState::pullHistory(bool) { co_return; }
// session: the presence pulse.
void HomePageState::tickPresence(bool) {}
// session: the typing names of a thread.
QStringList HomePageState::typingNames(const Thread &) const { return {}; }
// session: the presence line of a friend.
QString HomePageState::presenceLine(const QString &) const { return {}; }
// read: the active thread, the entry of threads under activeKey.
ThreadPtr HomePageState::active() const { return m_activeKey ? m_threads.value(*m_activeKey) : ThreadPtr(); }
// read: the thread is shown (and the window in front, for watching).
bool HomePageState::viewing(const Thread &thread) const { return active().get() == &thread; }
bool HomePageState::watching(const Thread &thread) const { return viewing(thread); }
// read: the read cursor of a thread is sent.
QCoro::Task<> HomePageState::markSeen(ThreadPtr) { co_return; }
// read: the unread count from the read sequence.
void HomePageState::syncUnread(Thread &) {}
// read: the app badge.
void HomePageState::syncBadge() {}
void HomePageState::queueBadge() {}
// read: the in-app banner's placement.
void HomePageState::placeBanner() { m_bannerPlaced = m_banner; }
// read: group read positions and roster.
QCoro::Task<> HomePageState::loadSeen(const QString &) { co_return; }
QCoro::Task<> HomePageState::loadPinRole(const QString &, bool) { co_return; }
int64_t HomePageState::groupSeenTop(const QString &) const { return 0; }
// read: the auto-delete period of a thread.
int HomePageState::autoDeleteOf(const Thread &) const { return 0; }
// social: stranger chats.
bool HomePageState::isStrangerChat(const Thread &) const { return false; }
bool HomePageState::strangerMayWrite(const Thread &) const { return true; }
QCoro::Task<> HomePageState::ensureDmOpen(QString, bool) { co_return; }
QCoro::Task<> HomePageState::readOutgoing() { co_return; }
// social: blocks and sealed peers.
QString HomePageState::blockedText(const QString &error) const { return error; }
void HomePageState::leaveBlockedChat(const QString &) {}
void HomePageState::sealPeer(const QString &) {}
// accounts: account switching, adding and signing out.
QCoro::Task<> HomePageState::switchAccount(Ref<SavedAccount>, QString) { co_return; }
QCoro::Task<> HomePageState::openForAccount(QString) { co_return; }
QCoro::Task<> HomePageState::addAccount() { co_return; }
QCoro::Task<> HomePageState::logout() { co_return; }
// conv: the live conversation's desk actions.
bool HomePageState::chatDeskEscape() { return false; }
bool HomePageState::chatDeskPaste() { return false; }
bool HomePageState::chatDeskType(const QString &) { return false; }
// lock and calls: the app lock screen and a call's full view.
bool HomePageState::lockShown() const { return false; }
bool HomePageState::callCovers() const { return false; }
// message actions: editing, wiping, history, mute of plain threads.
void HomePageState::cancelEdit() { setState([&] { m_editing.reset(); }); }
QCoro::Task<> HomePageState::wipeDirectChat(ThreadPtr) { co_return; }
QCoro::Task<> HomePageState::eraseHistory(ThreadPtr) { co_return; }
void HomePageState::setThreadMuted(const ThreadPtr &, bool) {}
// channels.
Ref<ChannelInfo> HomePageState::channelOf(const Thread *) const { return {}; }
void HomePageState::dropPreview(const QString &) {}
QCoro::Task<> HomePageState::refreshViews(ThreadPtr, bool) { co_return; }
QCoro::Task<> HomePageState::openChannelRef(ChannelRef) { co_return; }
ThreadPtr HomePageState::channelThread(const ChannelInfo &) { return {}; }
QCoro::Task<> HomePageState::toggleChannelMute(ThreadPtr) { co_return; }
QCoro::Task<> HomePageState::leaveChannelThread(ThreadPtr) { co_return; }
QCoro::Task<> HomePageState::channelHeaderMenu(ThreadPtr, QRectF) { co_return; }
QCoro::Task<> HomePageState::createChannel() { co_return; }
void HomePageState::openChannels() {}
// search: the message search.
QCoro::Task<> HomePageState::findMessages(QString, bool) { co_return; }
// info pages, links and the page openers of friends, groups and moments.
QCoro::Task<> HomePageState::openInfo(ThreadPtr) { co_return; }
QCoro::Task<> HomePageState::afterInfo(ThreadPtr, QVariant) { co_return; }
void HomePageState::openFriend(const Person &) {}
void HomePageState::openHiddenPeer(const QString &) {}
bool HomePageState::canCall(const Thread &) const { return false; }
QCoro::Task<> HomePageState::startCall(QString) { co_return; }
bool HomePageState::canClearGroup(const Thread &) const { return false; }
QCoro::Task<> HomePageState::leaveGroupLocal(QString) { co_return; }
QCoro::Task<> HomePageState::openLink(QString) { co_return; }
QCoro::Task<> HomePageState::scanFriend() { co_return; }
QCoro::Task<> HomePageState::addFriend(QString) { co_return; }
QCoro::Task<> HomePageState::createGroup() { co_return; }
QCoro::Task<> HomePageState::finishCreated(Ref<GroupCreated>) { co_return; }
void HomePageState::openGroup(const GroupRoom &, bool) {}
void HomePageState::openGroups() {}
void HomePageState::closeGroupsLayer() { setState([&] { m_groupsLayer = false; }); }
QCoro::Task<> HomePageState::openApplies() { co_return; }
QCoro::Task<> HomePageState::openAnnounce(AnnounceOpen) { co_return; }
void HomePageState::openSaved() {}
QCoro::Task<> HomePageState::openMoments() { co_return; }
void HomePageState::openMyStickers() {}

} // namespace mv
