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

} // namespace mv
