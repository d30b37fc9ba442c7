// Smallest bodies of operations that other areas of the controller fill once they are
// built. Each completes and does nothing, or answers its own fallback; the comment
// above each names the area that replaces it.

#include "home/home_page_state.h"

#include "chat/mention.h"
#include "core/lang.h"
#include "home/home_detail_host.h"
#include "services/channel_info.h"
#include "services/friend_request.h"
#include "services/group_room.h"
#include "services/login_device.h"
#include "services/person.h"
#include "threads/thread.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/rich_text.h"

#include <QWidget>

namespace mv {

// Channel sync (channels area).
QCoro::Task<> HomePageState::syncChannels() { co_return; }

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

int64_t HomePageState::groupSeenTop(const QString &) const { return 0; }
QCoro::Task<> HomePageState::wipeDirectChat(ThreadPtr) { co_return; }
QCoro::Task<> HomePageState::eraseHistory(ThreadPtr) { co_return; }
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
// Filled by links and invites: a public group by its invite code.
QCoro::Task<> HomePageState::openGroupCode(QString, QString, QString) { co_return; }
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

// ---- Called by the open chat's inputs; the message actions, channel and sticker areas fill these.
// Message menu, notice menu: no menu yet.
QCoro::Task<> HomePageState::messageMenu(TextMessage, Ref<MessagePeek>) { co_return; }
void HomePageState::announceMenu(const TextMessage &, Ref<MessagePeek>) {}
QCoro::Task<> HomePageState::noticeMenu(TextMessage, Ref<MessagePeek>) { co_return; }
// Group invitation and locked cards: no card is locked yet.
bool HomePageState::lockedCard(const TextMessage &) const { return false; }
// Reactions, media, forwarding, deleting: nothing happens yet.
QCoro::Task<> HomePageState::toggleReaction(TextMessage, QString) { co_return; }
QCoro::Task<> HomePageState::openMedia(TextMessage) { co_return; }
// Pins: nothing happens yet.
QCoro::Task<> HomePageState::unpin(Ref<GroupPin>) { co_return; }
// Media sending: the attach sheet and the composer of picked files.
QCoro::Task<> HomePageState::attachSheet(std::function<QRectF()>) { co_return; }
QCoro::Task<> HomePageState::openComposer(QList<Ref<PickedFile>>) { co_return; }
// Stickers: none are sent or opened yet.
QCoro::Task<> HomePageState::sendSticker(Ref<Sticker>) { co_return; }
// Info pages: group notice, auto-delete, member, group card, shared moment.
QCoro::Task<> HomePageState::openGroupNotice(QString) { co_return; }
QCoro::Task<> HomePageState::openMember(QString, QString) { co_return; }
QCoro::Task<> HomePageState::openGroupCard(TextMessage) { co_return; }
// Search in a chat on the server: no hits beyond the loaded messages yet.
QCoro::Task<QList<Ref<MessageHit>>> HomePageState::searchIn(ThreadPtr, QString) { co_return QList<Ref<MessageHit>>{}; }
QCoro::Task<bool> HomePageState::loadHit(ThreadPtr, Ref<MessageHit>) { co_return false; }
// Channels: chips, views, quotes, cards and previews.
OrderedMap<QString, QList<Ref<ReactionChip>>> HomePageState::channelChips(const Thread &, const ChannelInfo &) const
{
    return {};
}
QList<Ref<GroupPin>> HomePageState::channelPins(const Thread &, const ChannelInfo &) const { return {}; }
QCoro::Task<> HomePageState::joinPreview(ThreadPtr) { co_return; }

} // namespace mv
