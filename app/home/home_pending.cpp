// Smallest bodies of operations that other areas of the controller fill once they are
// built. Each completes and does nothing, or answers its own fallback; the comment
// above each names the area that replaces it.

#include "home/home_page_state.h"

#include "chat/mention.h"
#include "core/lang.h"
#include "home/home_detail_host.h"
#include "home/home_mention_display.h"
#include "home/thread.h"
#include "services/channel_info.h"
#include "services/friend_request.h"
#include "services/group_room.h"
#include "services/login_device.h"
#include "services/person.h"
#include "ui/kit/jb_dialogs.h"

#include <QWidget>

namespace mv {

// Channel sync (channels area).
QCoro::Task<> HomePageState::syncChannels() { co_return; }

// Filled by the mentions (the open group's book from its members).
Ref<MentionBook> HomePageState::mentionBook(const Thread *) { return MentionBook::empty(); }
// Filled by media sending: until then a media resend cannot go out and stays failed.
QCoro::Task<> HomePageState::dispatchMedia(ThreadPtr thread, TextMessage message, QByteArray, QString, QString, int64_t,
                                           QString, QString)
{
    if (!thread || !mounted())
        co_return;
    setState([&] {
        for (TextMessage &m : thread->messages) {
            if (m.clientMsgID() == message.clientMsgID())
                m = m.copyWith({.localStatus = QStringLiteral("failed")});
        }
    });
    remember();
}
// Filled by media sending: picked files and voice clips.
QCoro::Task<std::optional<QString>> HomePageState::sendPicked(QString, Ref<PickedFile>, SendPickedOpts)
{
    co_return L("发送失败");
}
// Filled by stickers and pasted invites: false sends the typed text as it is.
QCoro::Task<bool> HomePageState::sendPastedInvite(ThreadPtr, QString) { co_return false; }
// Filled by deleting and notices: a group notice line.
QCoro::Task<> HomePageState::postNotice(QString, QString) { co_return; }
// Filled by pins: whether the message is pinned in the chat.
bool HomePageState::isPinned(const Thread &, const QString &) const { return false; }
// Filled by channel posting.
QCoro::Task<> HomePageState::sendChannelText(ThreadPtr, QString) { co_return; }
// Filled by channel posting.
QCoro::Task<> HomePageState::dispatchChannelText(ThreadPtr, TextMessage) { co_return; }
// Filled by channel posting: the channel's own edit rule.
bool HomePageState::canEditChannelPost(const Thread &, const TextMessage &) const { return false; }
// Filled by channel posting.
QCoro::Task<> HomePageState::commitChannelEdit(ThreadPtr, TextMessage) { co_return; }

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

// The open chat's composer text (the composer area fills this from m_composer).
QString HomePageState::composerText() const { return {}; }


// Candidates of the mention book at each "@" (the composer's mention index fills this).
QList<std::pair<QString, QString>> HomePageState::mentionsNear(const Thread &thread, const QString &text)
{
    Q_UNUSED(thread);
    Q_UNUSED(text);
    return {};
}

// The banner card over the window (the home frame's banner view fills this).
QWidget *HomePageState::bannerView() { return nullptr; }

// Reading a channel thread (the channels area fills this).
QCoro::Task<> HomePageState::markChannelSeen(ThreadPtr thread)
{
    Q_UNUSED(thread);
    co_return;
}

// The channels area fills this.
QCoro::Task<> HomePageState::restoreChannels() { co_return; }
// The row-text area fills this.
QCoro::Task<> HomePageState::fillGroupNames() { co_return; }
// The channels area fills this.
QCoro::Task<int> HomePageState::loadChannelNeighbor(ThreadPtr thread, int64_t seq, bool older)
{
    Q_UNUSED(thread);
    Q_UNUSED(seq);
    Q_UNUSED(older);
    co_return 0;
}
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
