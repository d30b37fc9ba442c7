#pragma once
// The join sheet filled from a channel: its picture, name, kind and subscribers, and its
// about text, with "加入频道" running the caller's join step.

#include "pages/groups/join_sheet.h"
#include "services/channel_info.h"

namespace mv {

// The sheet's values for a channel (widget-free).
JoinSheet::Inputs channelJoinInputs(const ChannelInfo &channel, std::function<QCoro::Task<>()> onJoin);
// True only when the join went through (false when cancelled, dismissed or left).
QCoro::Task<bool> showChannelJoinSheet(QWidget *context, ChannelInfo channel, std::function<QCoro::Task<>()> onJoin);

} // namespace mv
