/*
 * Makes and answers invitation tickets for private channels. Making one checks the channel's owner
 * and the target chat, then stores a ticket with its expiry under a random code. Answering passes
 * the ticket's channel, maker and making time to channelForInvitee, which decides whether it still
 * holds.
 */
#include "channel_tickets.h"

#include "args.h"
#include "channels.h"
#include "core.h"
#include "social.h"

namespace devserver {

namespace {

// Used to set the expiry and again to work back from it, so both places must share this one value.
constexpr qint64 kChannelTicketLifeMs = 7LL * 24 * 3600 * 1000;

} // namespace

HttpResponse makeChannelTicket(DevServerPrivate &s, const RouteCall &call)
{
    const Args a = call.args();
    const QString me = call.who.userID;
    const QString id = a.text("id");
    const QString to = a.text("to");
    checkChannelInviter(s, id, me);
    // The chat the card goes to must be one the owner is in.
    if (to.startsWith(QLatin1String("u:"))) {
        if (!s.db.users.contains(to.mid(2)) || to.mid(2) == me)
            throw ApiError{Err::UserNotFound, to};
    } else if (to.startsWith(QLatin1String("g:"))) {
        const auto target = s.db.groups.constFind(to.mid(2));
        if (target == s.db.groups.constEnd() || !target->members.contains(me))
            throw ApiError{Err::NoPermission, QStringLiteral("the maker is not in that chat")};
    } else {
        argsError(QStringLiteral("to must start with u: or g:"));
    }
    InviteTicket t{randomCode(32), QStringLiteral("channel"), id, to, me, s.nowMs() + kChannelTicketLifeMs};
    s.db.tickets.insert(t.ticket, t);
    s.db.saveTicket(t);
    return s.ok(json::object{{"ticket", jstr(t.ticket)}});
}

HttpResponse answerChannelTicket(DevServerPrivate &s, const InviteTicket &ticket, const QString &me, bool accept)
{
    // A ticket that expires on day 10 was made on day 3.
    const qint64 madeAt = ticket.expires - kChannelTicketLifeMs;
    return s.ok(json::object{{"channel", channelForInvitee(s, ticket.id, me, madeAt, ticket.maker, accept)}});
}

} // namespace devserver
