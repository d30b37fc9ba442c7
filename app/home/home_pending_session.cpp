// Smallest bodies of operations that the session start, reload, history and staging
// call and that other areas of the controller fill. Each completes and does nothing,
// or answers its own fallback.

#include "home/home_page_state.h"

#include "services/friend_request.h"
#include "services/login_device.h"

namespace mv {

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
