// Friends sync, breaks and held greetings: keeps the friend state of this device true
// to what both sides did. The sync accepts requests itself under the "open" add
// policy, announces my accepted requests once, and restores friendships the server
// lost (only where the service agrees: an accepted request on record and no block);
// the break pass follows a friend who dropped the user; held greetings of erased peers
// are released once their request is known.

#include "session/friend_sync.h"

#include "core/account_scope.h"
#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/conversation_id.h"
#include "core/local_store.h"
#include "core/stored_setting.h"
#include "services/friend_request.h"
#include "services/person.h"
#include "services/social_api.h"
#include "session/account_session.h"
#include "session/social_book.h"
#include "session/thread_book.h"
#include "threads/thread.h"

#include <QSet>

namespace mv {

namespace {

const QString kAcceptMarker = QStringLiteral("#accept-v2");
const AccountSetting<QStringList, setting_format::JsonTexts> kHandledNotices{keys::friendNoticePrefix};
constexpr int64_t kHeldHelloMs = 60'000;

} // namespace

FriendSync::FriendSync(AccountSession &account, Port port, QObject *parent)
    : QObject(parent), m_account(account), m_port(std::move(port))
{
}

FriendSync::~FriendSync() = default;

CoGuard FriendSync::shownGuard() const { return m_port.shown ? m_port.shown() : CoGuard(this); }

QString FriendSync::myID() const { return m_account.session().userID; }

void FriendSync::restoreNotices()
{
    for (const QString &id : kHandledNotices.read(m_account.scope()))
        m_notices.insert(id);
}

void FriendSync::saveNotices() { kHandledNotices.save(m_account.scope(), m_notices.values()); }

QCoro::Task<> FriendSync::syncOnce()
{
    CoGuard alive(this);
    CoGuard shown = shownGuard();
    const std::shared_ptr<SocialApi> &social = m_account.social();
    if (!social)
        co_return;
    bool accepted = false;
    const Person me = co_await social->myself();
    if (!shown || !social)
        co_return;
    const auto skipped = [&](const QString &id) {
        return m_account.people().isBlocked(id) || m_account.people().isBlockedBy(id) || me.blocked.contains(id);
    };
    const auto openFriendship = [this](const FriendRequest &r) {
        std::shared_ptr<const FriendRequest> request = std::make_shared<const FriendRequest>(r);
        return m_port.openFriendship ? m_port.openFriendship(std::move(request))
                                     : []() -> QCoro::Task<> { co_return; }();
    };

    // Requests to me are accepted by themselves under the "open" policy.
    if (me.addPolicy == QLatin1String("open")) {
        const QList<FriendRequest> incoming = co_await social->incomingRequests();
        if (!alive || !social)
            co_return;
        for (const FriendRequest &r : incoming) {
            if (r.handleResult != 0 || skipped(r.fromUserID))
                continue;
            if (m_account.people().sealed().contains(r.fromUserID)
                || m_account.threads().erasedPeers().contains(r.fromUserID)) {
                co_await social->clearFriendBreak(r.fromUserID);
                if (!alive || !social)
                    co_return;
            }
            co_await social->respondToRequest(r, true);
            if (!alive)
                co_return;
            QCoro::Task<> opening = openFriendship(r);
            co_await std::move(opening);
            if (!alive || !social)
                co_return;
            accepted = true;
        }
    }

    // My requests that were accepted: announced once each (never on the first run).
    const QList<FriendRequest> outgoing = co_await social->outgoingRequests();
    if (!alive || !social)
        co_return;
    const auto noticeOf = [this](const FriendRequest &r) { return m_port.noticeOf ? m_port.noticeOf(r) : QString(); };
    QList<FriendRequest> acceptedAsks;
    for (const FriendRequest &r : outgoing)
        if (r.handleResult == 1)
            acceptedAsks.append(r);
    if (!m_notices.contains(kAcceptMarker)) {
        for (const FriendRequest &r : std::as_const(acceptedAsks))
            m_notices.insert(noticeOf(r));
        m_notices.insert(kAcceptMarker);
        saveNotices();
    }
    QList<FriendRequest> fresh;
    for (const FriendRequest &r : std::as_const(acceptedAsks))
        if (!m_notices.contains(noticeOf(r)))
            fresh.append(r);
    if (!fresh.isEmpty()) {
        const QList<Person> listed = co_await social->friends();
        if (!alive || !social)
            co_return;
        QSet<QString> friendIDs;
        for (const Person &p : listed)
            friendIDs.insert(p.userID);
        for (const FriendRequest &r : std::as_const(fresh)) {
            if (skipped(r.toUserID) || !friendIDs.contains(r.toUserID))
                continue; // left for a later pass
            QCoro::Task<> opening = openFriendship(r);
            co_await std::move(opening);
            if (!alive || !social)
                co_return;
            if (m_notices.insert(noticeOf(r)))
                saveNotices();
            accepted = true;
        }
    }

    // Friendships the server lost, where neither side dropped the other.
    const QList<FriendRequest> history = co_await social->friendHistory();
    if (!alive || !social)
        co_return;
    QSet<QString> known;
    for (const auto &f : std::as_const(m_account.people().friends()))
        known.insert(f->userID);
    for (const FriendRequest &r : history) {
        if (r.handleResult != 1)
            continue;
        const QString other = r.fromUserID == myID() ? r.toUserID : r.fromUserID;
        if (other.isEmpty() || other == myID() || known.contains(other) || m_account.people().isBlocked(other)
            || m_account.threads().erasedPeers().contains(other) || me.dropped.contains(other))
            continue;
        known.insert(other);
        bool restored = false;
        try {
            const std::optional<Person> them = co_await social->userByID(other);
            if (alive && social && !(them && them->dropped.contains(myID()))) {
                co_await social->ensureFriend(other);
                restored = true;
            }
        } catch (const ChatApiException &) {
            // Refused (no consent on record, or a block): this person is skipped.
        }
        if (!alive || !social)
            co_return;
        if (!restored)
            continue;
        m_account.threads().erasedPeers().remove(other);
        const QString threadKey = threadKeyOf(other, false);
        if (const ThreadPtr thread = m_account.threads().all().value(threadKey))
            thread->hidden = false;
        emit changed({threadKey});
        accepted = true;
    }
    if (!m_account.threads().erasedPeers().isEmpty())
        m_account.threads().saveErasedPeers();
    if (accepted && shown && m_port.reload)
        co_await m_port.reload();
}

QCoro::Task<> FriendSync::applyBreaks()
{
    CoGuard alive(this);
    CoGuard shown = shownGuard();
    QStringList ids;
    QSet<QString> seen;
    const auto add = [&](const QString &id) {
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    };
    for (const auto &f : std::as_const(m_account.people().friends()))
        add(f->userID);
    for (const auto &[k, t] : m_account.threads().all())
        if (!t->isGroup && !isChannelID(t->id))
            add(t->id);
    for (const QString &id : m_account.threads().erasedPeers())
        add(id);
    const std::shared_ptr<SocialApi> &social = m_account.social();
    if (ids.isEmpty() || !shown || !social)
        co_return;
    QList<Person> profiles;
    try {
        profiles = co_await social->findUsers(ids);
    } catch (const ChatApiException &) {
        co_return;
    }
    if (!shown)
        co_return;
    for (const Person &p : std::as_const(profiles)) {
        const QString id = p.userID;
        const SocialBook &people = m_account.people();
        if (id == myID() || !p.dropped.contains(myID()) || !people.isFriend(id))
            continue;
        const std::shared_ptr<const FriendRequest> mine = people.latestAsk(id);
        const bool opened = m_port.opened && m_port.opened(id);
        const bool pending = opened || people.askedBy(id) || (mine && mine->handleResult == 0);
        if (pending)
            continue;
        co_await buryPeer(id);
        if (!alive)
            co_return;
    }
}

QCoro::Task<> FriendSync::buryPeer(QString userID)
{
    CoGuard alive(this);
    CoGuard shown = shownGuard();
    if (userID.isEmpty())
        co_return;
    ThreadBook &book = m_account.threads();
    book.restoredPeers().remove(userID);
    book.erasedPeers().insert(userID);
    book.saveErasedPeers();
    const std::shared_ptr<SocialApi> &social = m_account.social();
    if (social) {
        try {
            co_await social->deleteFriend(userID);
        } catch (const ChatApiException &) {
            // Erased here all the same.
        }
        if (!alive)
            co_return;
    }
    const QString threadKey = threadKeyOf(userID, false);
    const ThreadPtr thread = book.all().value(threadKey);
    if (thread && social) {
        try {
            co_await social->clearConversation(book.conversationOf(*thread));
        } catch (const ChatApiException &) {
        }
        if (!alive)
            co_return;
    }
    if (!shown)
        co_return;
    m_account.people().dropFriend(userID);
    if (thread) {
        thread->messages.clear();
        thread->hidden = true;
        if (m_port.closeIfOpen)
            m_port.closeIfOpen(threadKey);
    }
    emit changed({});
    book.saveSoon();
}

void FriendSync::holdHello(const QString &userID, const TextMessage &message)
{
    m_heldHellos[userID].append(message);
    if (!m_heldHelloAt.contains(userID))
        m_heldHelloAt.insert(userID, nowMs());
}

void FriendSync::releaseHeldHellos()
{
    if (m_heldHellos.isEmpty() || !shownGuard())
        return;
    const int64_t now = mv::nowMs();
    bool staged = false;
    for (const QString &id : m_heldHellos.keys()) {
        const std::shared_ptr<const FriendRequest> request = m_account.people().askedBy(id);
        if (!request) {
            if (now - m_heldHelloAt.value(id, now) > kHeldHelloMs) {
                m_heldHellos.remove(id);
                m_heldHelloAt.remove(id);
            }
            continue;
        }
        const QList<TextMessage> held = m_heldHellos.take(id).value_or(QList<TextMessage>{});
        m_heldHelloAt.remove(id);
        if (m_port.welcomeStranger)
            m_port.welcomeStranger(id);
        for (const TextMessage &m : held) {
            if (request->createTime > 0 && m.sendTime() < request->createTime - kHeldHelloMs)
                continue; // long before the request
            if (m_account.threads().stage(m, true))
                staged = true;
        }
    }
    emit changed({});
    if (staged)
        m_account.threads().saveSoon();
}

} // namespace mv
