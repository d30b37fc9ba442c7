/*
 * Maps a channel's fields onto the general invite sheet's inputs, then shows that sheet and hands
 * its yes or no back unchanged.
 */
#include "pages/channels/channel_join_sheet.h"

#include "core/lang.h"
#include "pages/channels/channel_labels.h"

namespace mv {

JoinSheet::Inputs channelJoinInputs(const ChannelInfo &channel, std::function<QCoro::Task<>()> onJoin)
{
    JoinSheet::Inputs in;
    in.title = channel.title();
    in.face = channel.face;
    // A public channel with 3 subscribers gives "公开频道 · 3 位订阅者" in the Chinese wording.
    in.subtitle = channelKindLabel(channel.isPublic) + QStringLiteral(" · ") + channelSubsLine(channel.subs);
    in.about = channel.about;
    in.action = L(QStringLiteral("加入频道"));
    in.onJoin = std::move(onJoin);
    return in;
}

QCoro::Task<bool> showChannelJoinSheet(QWidget *context, ChannelInfo channel, std::function<QCoro::Task<>()> onJoin)
{
    JoinSheet::Inputs in = channelJoinInputs(channel, std::move(onJoin));
    const bool joined = co_await showInviteJoinSheet(context, std::move(in));
    co_return joined;
}

} // namespace mv
