// Friends sync, breaks and held greetings: keeps the friend state of this device true
// to what both sides did. The sync accepts requests itself under the "open" add
// policy, announces my accepted requests once, and restores friendships the server
// lost (only where the service agrees: an accepted request on record and no block);
// the break pass follows a friend who dropped the user; held greetings of erased peers
// are released once their request is known.

#include "home/home_page_state.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/stored_setting.h"
#include "home/home_rules.h"
#include "home/home_social.h"
#include "services/friend_request.h"
#include "services/person.h"
#include "services/social_api.h"

namespace mv {

namespace {

const QString kAcceptMarker = QStringLiteral("#accept-v2");
const AccountSetting<QStringList, setting_format::JsonTexts> kHandledNotices{keys::friendNoticePrefix};
constexpr int64_t kHeldHelloMs = 60'000;

} // namespace

void HomePageState::saveFriendNotices() { kHandledNotices.save(scope(), m_friendNotices.values()); }

QCoro::Task<> HomePageState::syncFriendsOnce()
{
    CoGuard alive(this);
    CoGuard shown = mountedGuard();
    if (!m_social)
        co_return;
    bool accepted = false;
    const Person me = co_await m_social->myself();
    if (!shown || !m_social)
        co_return;
    const auto skipped = [&](const QString &id) {
        return m_account->people().isBlocked(id) || m_account->people().isBlockedBy(id) || me.blocked.contains(id);
    };

    // Requests to me are accepted by themselves under the "open" policy.
    if (me.addPolicy == QLatin1String("open")) {
        const QList<FriendRequest> incoming = co_await m_social->incomingRequests();
        if (!alive || !m_social)
            co_return;
        for (const FriendRequest &r : incoming) {
            if (r.handleResult != 0 || skipped(r.fromUserID))
                continue;
            if (m_account->people().sealed().contains(r.fromUserID) || m_account->threads().erasedPeers().contains(r.fromUserID)) {
                co_await m_social->clearFriendBreak(r.fromUserID);
                if (!alive || !m_social)
                    co_return;
            }
            co_await m_social->respondToRequest(r, true);
            if (!alive)
                co_return;
            co_await m_greetings->openFriendship(std::make_shared<const FriendRequest>(r));
            if (!alive || !m_social)
                co_return;
            accepted = true;
        }
    }

    // My requests that were accepted: announced once each (never on the first run).
    const QList<FriendRequest> outgoing = co_await m_social->outgoingRequests();
    if (!alive || !m_social)
        co_return;
    QList<FriendRequest> acceptedAsks;
    for (const FriendRequest &r : outgoing)
        if (r.handleResult == 1)
            acceptedAsks.append(r);
    if (!m_friendNotices.contains(kAcceptMarker)) {
        for (const FriendRequest &r : std::as_const(acceptedAsks))
            m_friendNotices.insert(Greetings::noticeId(r));
        m_friendNotices.insert(kAcceptMarker);
        saveFriendNotices();
    }
    QList<FriendRequest> fresh;
    for (const FriendRequest &r : std::as_const(acceptedAsks))
        if (!m_friendNotices.contains(Greetings::noticeId(r)))
            fresh.append(r);
    if (!fresh.isEmpty()) {
        const QList<Person> listed = co_await m_social->friends();
        if (!alive || !m_social)
            co_return;
        QSet<QString> friendIDs;
        for (const Person &p : listed)
            friendIDs.insert(p.userID);
        for (const FriendRequest &r : std::as_const(fresh)) {
            if (skipped(r.toUserID) || !friendIDs.contains(r.toUserID))
                continue; // left for a later pass
            co_await m_greetings->openFriendship(std::make_shared<const FriendRequest>(r));
            if (!alive || !m_social)
                co_return;
            if (m_friendNotices.insert(Greetings::noticeId(r)))
                saveFriendNotices();
            accepted = true;
        }
    }

    // Friendships the server lost, where neither side dropped the other.
    const QList<FriendRequest> history = co_await m_social->friendHistory();
    if (!alive || !m_social)
        co_return;
    QSet<QString> known;
    for (const auto &f : std::as_const(m_account->people().friends()))
        known.insert(f->userID);
    for (const FriendRequest &r : history) {
        if (r.handleResult != 1)
            continue;
        const QString other = r.fromUserID == myID() ? r.toUserID : r.fromUserID;
        if (other.isEmpty() || other == myID() || known.contains(other) || m_account->people().isBlocked(other)
            || m_account->threads().erasedPeers().contains(other) || me.dropped.contains(other))
            continue;
        known.insert(other);
        bool restored = false;
        try {
            const std::optional<Person> them = co_await m_social->userByID(other);
            if (alive && m_social && !(them && them->dropped.contains(myID()))) {
                co_await m_social->ensureFriend(other);
                restored = true;
            }
        } catch (const ChatApiException &) {
            // Refused (no consent on record, or a block): this person is skipped.
        }
        if (!alive || !m_social)
            co_return;
        if (!restored)
            continue;
        m_account->threads().erasedPeers().remove(other);
        setState([&] {
            if (const ThreadPtr thread = peerThread(other))
                thread->hidden = false;
        });
        accepted = true;
    }
    if (!m_account->threads().erasedPeers().isEmpty())
        m_account->threads().saveErasedPeers();
    if (accepted && m_mounted)
        co_await m_reload->reload();
}

QCoro::Task<> HomePageState::applyFriendBreaks()
{
    CoGuard alive(this);
    CoGuard shown = mountedGuard();
    QStringList ids;
    QSet<QString> seen;
    const auto add = [&](const QString &id) {
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    };
    for (const auto &f : std::as_const(m_account->people().friends()))
        add(f->userID);
    for (const auto &[k, t] : m_threads)
        if (!t->isGroup && !isChannelID(t->id))
            add(t->id);
    for (const QString &id : m_account->threads().erasedPeers())
        add(id);
    if (ids.isEmpty() || !m_mounted || !m_social)
        co_return;
    QList<Person> profiles;
    try {
        profiles = co_await m_social->findUsers(ids);
    } catch (const ChatApiException &) {
        co_return;
    }
    if (!shown)
        co_return;
    for (const Person &p : std::as_const(profiles)) {
        const QString id = p.userID;
        const SocialBook &people = m_account->people();
        if (id == myID() || !p.dropped.contains(myID()) || !people.isFriend(id))
            continue;
        const Ref<FriendRequest> mine = people.latestAsk(id);
        const bool pending = m_strangers->opened(id) || people.askedBy(id) || (mine && mine->handleResult == 0);
        if (pending)
            continue;
        co_await buryPeer(id);
        if (!alive)
            co_return;
    }
}

QCoro::Task<> HomePageState::buryPeer(QString userID)
{
    CoGuard alive(this);
    if (userID.isEmpty())
        co_return;
    m_account->threads().restoredPeers().remove(userID);
    m_account->threads().erasedPeers().insert(userID);
    m_account->threads().saveErasedPeers();
    if (m_social) {
        try {
            co_await m_social->deleteFriend(userID);
        } catch (const ChatApiException &) {
            // Erased here all the same.
        }
        if (!alive)
            co_return;
    }
    const ThreadPtr thread = peerThread(userID);
    if (thread && m_social) {
        try {
            co_await m_social->clearConversation(m_account->threads().conversationOf(*thread));
        } catch (const ChatApiException &) {
        }
        if (!alive)
            co_return;
    }
    if (!m_mounted)
        co_return;
    setState([&] {
        m_account->people().dropFriend(userID);
        if (thread) {
            thread->messages.clear();
            thread->hidden = true;
            if (m_screen.activeKey == thread->key()) {
                m_screen.activeKey.reset();
                m_screen.chatOpen = false;
            }
        }
    });
    remember();
}

void HomePageState::releaseHeldHellos()
{
    if (m_heldHellos.isEmpty() || !m_mounted)
        return;
    const int64_t now = mv::nowMs();
    bool changed = false;
    setState([&] {
        for (const QString &id : m_heldHellos.keys()) {
            const Ref<FriendRequest> request = m_account->people().askedBy(id);
            if (!request) {
                if (now - m_heldHelloAt.value(id, now) > kHeldHelloMs) {
                    m_heldHellos.remove(id);
                    m_heldHelloAt.remove(id);
                }
                continue;
            }
            const QList<TextMessage> held = m_heldHellos.take(id).value_or(QList<TextMessage>{});
            m_heldHelloAt.remove(id);
            m_strangers->welcomeStranger(id);
            for (const TextMessage &m : held) {
                if (request->createTime > 0 && m.sendTime() < request->createTime - kHeldHelloMs)
                    continue; // long before the request
                if (m_account->threads().stage(m, true))
                    changed = true;
            }
        }
    });
    if (changed)
        remember();
}

} // namespace mv
