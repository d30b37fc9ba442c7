// Smallest bodies of operations that other parts of the home controller fill; each
// completes and does nothing (or answers its own fallback) until its owner lands.

#include "home/home_page_state.h"

#include "home/home_detail_host.h"
#include "services/channel_info.h"
#include "services/group_room.h"
#include "services/person.h"

namespace mv {

// session: the push service's desktop-active flag.
void HomePageState::noteInput() {}
// session: whether a text field has the keyboard focus.
bool HomePageState::typingInField() const { return false; }
int64_t HomePageState::groupSeenTop(const QString &) const { return 0; }
// conv: the live conversation's desk actions.
bool HomePageState::chatDeskEscape() { return false; }
bool HomePageState::chatDeskPaste() { return false; }
bool HomePageState::chatDeskType(const QString &) { return false; }
// lock and calls: the app lock screen and a call's full view.
bool HomePageState::lockShown() const { return false; }
bool HomePageState::callCovers() const { return false; }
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
