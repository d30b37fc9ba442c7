// Typing and last seen as the screen drives them: the user's own typing signal and the
// last-seen lookup of the watched friend (others' typing is the people rules').

#include "home/home_page_state.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/im_gateway.h"
#include "services/person.h"
#include "services/seen_api.h"
#include "services/social_api.h"

namespace mv {

void HomePageState::pulseTyping()
{
    const ThreadPtr t = active();
    if (!t || isChannelThread(*t) || m_composerFlow->text().trimmed().isEmpty() || !m_gateway)
        return;
    if (!m_account->presence().takeOwnTyping())
        return;
    if (t->isGroup)
        m_gateway->sendSignal(QString(), t->id);
    else
        m_gateway->sendSignal(t->id);
}

QCoro::Task<> HomePageState::refreshSeen(QString userID)
{
    if (userID.isEmpty())
        co_return;
    CoGuard alive(this);
    CoGuard shown = mountedGuard();
    bool failed = false;
    try {
        const QStringList asked{userID};
        const SeenStates states = co_await seen()->look(asked);
        if (!shown)
            co_return;
        PresenceBook &presence = m_account->presence();
        presence.setMyPrivacy(states.me);
        presence.noteLookup(userID, states.users.value(userID, SeenInfo::unknown()));
    } catch (const ChatApiException &) {
        failed = true;
    }
    if (!alive || !failed || !m_social)
        co_return;
    // Without the last-seen service the profile still tells roughly when.
    try {
        const std::optional<Person> person = co_await m_social->userByID(userID);
        if (!shown || !person)
            co_return;
        int64_t at = person->lastSeen;
        if (at <= 0)
            for (const auto &d : person->devices)
                at = std::max(at, d.at);
        m_account->presence().noteBand(userID, seenBandOf(at, mv::nowMs()));
    } catch (const ChatApiException &) {
        // Looked up again at the next pulse.
    }
}

} // namespace mv
