// Smallest bodies of operations that the sending and editing code calls and that other
// areas fill. Each completes with its own fallback; the comment names what fills it.

#include "home/home_page_state.h"

#include "chat/mention.h"
#include "core/lang.h"
#include "home/thread.h"
#include "services/friend_request.h"
#include "ui/kit/jb_dialogs.h"

#include <QWidget>

namespace mv {

// Filled by the write blocks (group mutes, blocks, closed accounts).
std::optional<QString> HomePageState::blockNote(const Thread &) const { return std::nullopt; }
// Filled by the write blocks: the error text as the blocking side reads it.
QString HomePageState::blockedText(const QString &error) const { return error; }
// Filled by the stranger chats (direct-message rules of non-friends).
bool HomePageState::strangerMayWrite(const Thread &) const { return true; }
// Filled by the stranger chats: the user's newest request to this person.
Ref<FriendRequest> HomePageState::latestAsk(const QString &) const { return nullptr; }
// Filled by the stranger chats: the person's pending request looked up on the server.
QCoro::Task<Ref<FriendRequest>> HomePageState::findAsk(QString) { co_return Ref<FriendRequest>(); }
// Filled by the friend requests: answers a request.
QCoro::Task<bool> HomePageState::respond(Ref<FriendRequest>, bool, bool, bool) { co_return false; }
// Filled by the mentions (the open group's book from its members).
Ref<MentionBook> HomePageState::mentionBook(const Thread *) { return MentionBook::empty(); }
// Filled by the screen's dialogs: asks with the kit's confirmation.
QCoro::Task<bool> HomePageState::confirm(QString title, QString body, QString action, bool danger)
{
    co_return co_await showJbConfirm(qobject_cast<QWidget *>(m_inputs.screen.data()), title, body, action, {}, danger);
}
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

} // namespace mv
