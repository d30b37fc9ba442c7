#pragma once
// Invitation tickets of private channels: made only by the channel's owner for one chat,
// redeemed only by someone in that chat, dead once the channel's invite is renewed or its
// kind switched, and refused to a user removed after the ticket was made.

#include "routes.h"
#include "store.h"

namespace devserver {

class DevServerPrivate;

// "/svc/invite/ticket" with kind "channel": {"ticket"}.
HttpResponse makeChannelTicket(DevServerPrivate &s, const RouteCall &call);
// "/svc/invite/ticket/info" and ".../accept" for a channel ticket the asker may redeem:
// {"channel"}, the channel as the card shows it, or joined with `accept`.
HttpResponse answerChannelTicket(DevServerPrivate &s, const InviteTicket &ticket, const QString &me, bool accept);

} // namespace devserver
