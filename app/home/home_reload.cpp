// The two pictures kept in step with the servers: the social one (friends, requests,
// groups, the own profile, blocks) replaced whole by a reload, and the message one
// repaired from the history (recent pull, paging of the open chat, a group's past).

#include "home/home_page_state.h"

#include "bridge/bridge.h"
#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/conversation_id.h"
#include "core/detached.h"
#include "core/im_gateway.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/saved_accounts.h"
#include "home/home_rules.h"
#include "home/home_stranger_gate.h"
#include "services/dm_api.h"
#include "services/friend_request.h"
#include "services/group_room.h"
#include "services/history.h"
#include "services/login_device.h"
#include "services/mv_id.h"
#include "services/person.h"
#include "services/social_api.h"

#include <algorithm>
#include <exception>

namespace mv {

namespace {

constexpr int64_t kHintGapMs = 12'000;
constexpr int64_t kRefreshFloorMs = 1'000;

template <typename T> Ref<T> refOf(T value) { return std::make_shared<const T>(std::move(value)); }

// Runs the work and keeps its failure for later, so that several fetches can be started
// together and their outcomes taken in a fixed order once all have finished.
template <typename T> struct Fetched {
    std::optional<T> value;
    std::exception_ptr error;
};
template <typename T> QCoro::Task<Fetched<T>> fetchOf(QCoro::Task<T> work)
{
    Fetched<T> out;
    try {
        out.value = co_await std::move(work);
    } catch (...) {
        out.error = std::current_exception();
    }
    co_return out;
}
template <typename T> T takeOrThrow(Fetched<T> &fetched)
{
    if (fetched.error)
        std::rethrow_exception(fetched.error);
    return std::move(*fetched.value);
}

QSet<QString> idsOf(const QList<Person> &people)
{
    QSet<QString> out;
    for (const auto &p : people)
        out.insert(p.userID);
    return out;
}

} // namespace

struct HomePageState::ReloadInputs {
    QList<Person> friends;
    QList<FriendRequest> requests;
    QList<GroupRoom> groups;
    Person profile;
    std::optional<QStringList> blacklist; // none: the read failed
    int64_t blacklistSize = 0;
    std::optional<QList<FriendRequest>> asks; // none: not read or failed
    QSet<QString> blockedBy;
};

QList<ThreadPtr> HomePageState::strangerThreads() const
{
    QList<ThreadPtr> out;
    for (const auto &[k, t] : m_threads)
        if (!t->hidden && m_strangers->isStrangerChat(*t))
            out.append(t);
    return out;
}

bool HomePageState::sameIDs(const QStringList &list, const QSet<QString> &set)
{
    if (list.size() != set.size())
        return false;
    return std::all_of(list.cbegin(), list.cend(), [&](const QString &id) { return set.contains(id); });
}

QCoro::Task<> HomePageState::reload(bool quiet, bool waitTail)
{
    CoGuard alive(this);
    if (!m_social)
        co_return;
    SocialApi &api = *m_social.get();
    try {
        // Every fetch starts at once and all are awaited, failed ones included, so one
        // failure does not drop the answers of the others.
        const bool wantAsks = !strangerThreads().isEmpty() || !m_account->people().asks().isEmpty();
        auto friendsRun = fetchOf(api.friends());
        auto requestsRun = fetchOf(api.incomingRequests());
        auto groupsRun = fetchOf(api.groups());
        auto profileRun = fetchOf(api.myself());
        auto blacklistRun = fetchOf(api.blacklist());
        std::optional<QCoro::Task<Fetched<QList<FriendRequest>>>> asksRun;
        if (wantAsks)
            asksRun.emplace(fetchOf(api.outgoingRequests()));
        Fetched<QList<Person>> friendsF = co_await std::move(friendsRun);
        Fetched<QList<FriendRequest>> requestsF = co_await std::move(requestsRun);
        Fetched<QList<GroupRoom>> groupsF = co_await std::move(groupsRun);
        Fetched<Person> profileF = co_await std::move(profileRun);
        Fetched<QList<Person>> blacklistF = co_await std::move(blacklistRun);
        Fetched<QList<FriendRequest>> asksF;
        if (asksRun)
            asksF = co_await std::move(*asksRun);
        if (!alive)
            co_return;

        ReloadInputs in;
        in.friends = takeOrThrow(friendsF);
        in.requests = takeOrThrow(requestsF);
        in.groups = takeOrThrow(groupsF);
        in.profile = takeOrThrow(profileF);
        if (blacklistF.value) {
            QStringList ids;
            for (const auto &p : *blacklistF.value)
                ids << p.userID;
            in.blacklist = ids;
        }
        if (asksF.value)
            in.asks = *asksF.value;

        // The blocked set of this reload.
        const QSet<QString> blockedNow =
            in.blacklist ? QSet<QString>(in.blacklist->cbegin(), in.blacklist->cend())
                         : m_account->people().blockedSet();
        in.blacklistSize = in.blacklist ? int64_t(in.blacklist->size()) : m_account->people().blacklistSize();

        // Who has blocked me.
        const QString me = myID();
        for (const auto &f : in.friends)
            if (f.blocked.contains(me))
                in.blockedBy.insert(f.userID);
        QStringList lookUp;
        for (const auto &f : in.friends)
            lookUp << f.userID;
        for (const auto &[k, t] : m_threads)
            if (!t->isGroup && !t->id.isEmpty() && !isChannelID(t->id) && !lookUp.contains(t->id))
                lookUp << t->id;
        if (!lookUp.isEmpty()) {
            try {
                const QList<Person> found = co_await api.findUsers(lookUp);
                if (!alive)
                    co_return;
                for (const auto &p : found)
                    if (p.blocked.contains(me))
                        in.blockedBy.insert(p.userID);
            } catch (const ChatApiException &) {
                // Who blocked me is read again with the next reload.
            }
            if (!alive)
                co_return;
        }

        // The store is saved afterwards when blocks are in play.
        const bool saveAfter = !blockedNow.isEmpty() || !m_account->people().blocked().isEmpty();

        // The own profile's blocked list follows the blacklist.
        if (in.blacklist && !sameIDs(in.profile.blocked, QSet<QString>(in.blacklist->cbegin(), in.blacklist->cend()))) {
            try {
                ProfileChange change;
                change.blockedUserIDs = *in.blacklist;
                co_await api.updateProfile(in.profile.bio, in.profile.nickname, change);
                if (!alive)
                    co_return;
            } catch (const ChatApiException &) {
                // Written again by the next reload.
            }
            if (!alive)
                co_return;
        }

        // Everything fetched is applied in one state change, while the screen is still there.
        if (!m_mounted)
            co_return;
        applyReload(in);

        // What the apply step changed is saved; held greetings go out; new devices are noticed.
        m_account->threads().saveErasedPeers();
        if (saveAfter)
            remember();
        releaseHeldHellos();
        QList<Ref<LoginDevice>> devices;
        for (const auto &d : in.profile.devices)
            devices.append(refOf(d));
        m_account->devices().noticeNew(devices);

        // This device must still be listed.
        if (const std::optional<QString> &mine = m_account->devices().thisID(); m_account->devices().registered() && mine && !mine->isEmpty()) {
            const bool listed = std::any_of(in.profile.devices.cbegin(), in.profile.devices.cend(),
                                            [&](const LoginDevice &d) { return d.id == *mine; });
            if (!listed) {
                if (!m_account->devices().justJoined()) {
                    co_await kicked(devices);
                    co_return;
                }
                co_await m_account->devices().touch();
                if (!alive)
                    co_return;
            }
        }

        // The saved account keeps this profile's face and name for the account list.
        co_await LocalStore::rememberProfile(m_inputs.session.email, in.profile.faceURL, in.profile.nickname, me);
        if (!alive)
            co_return;
        const QList<SavedAccount> saved = co_await LocalStore::readAccounts();
        if (!alive)
            co_return;
        if (m_mounted)
            setState([&] {
                m_savedAccounts.clear();
                for (const auto &a : saved)
                    m_savedAccounts.append(refOf(a));
            });
    } catch (const ChatApiException &e) {
        if (!alive)
            co_return;
        if (m_mounted)
            setState([this] { m_screen.loading = false; });
        if (!quiet) {
            if (looksNetwork(e.kind))
                hintNetwork();
            else
                toast(e.message);
        }
        co_return;
    }

    // Then the newest messages of each chat, awaited unless the caller goes on without them.
    QCoro::Task<> tail = reloadTail();
    if (waitTail)
        co_await std::move(tail);
    else
        startDetached(std::move(tail));
}

QCoro::Task<> HomePageState::reloadTail()
{
    // Each tail runs after the one before it.
    CoGuard alive(this);
    // Made before the wait, so that nothing of the call is a temporary across it.
    QCoro::Task<> tail = m_account->threadSync().runTail([this, alive] {
        // The guard lives in this callable, which the sync keeps until the tail ends.
        return [](HomePageState *self, const CoGuard *guard) -> QCoro::Task<> {
            if (!*guard)
                co_return;
            try {
                co_await self->applyFriendBreaks();
                if (!*guard)
                    co_return;
                co_await self->expiry().applyAutoDelete();
            } catch (const ChatApiException &) {
                // The next reload's tail tries again.
            }
        }(this, &alive);
    });
    co_await std::move(tail);
}

void HomePageState::applyReload(const ReloadInputs &in)
{
    const QString me = myID();
    setState([&] {
        const QSet<QString> effective =
            in.blacklist ? QSet<QString>(in.blacklist->cbegin(), in.blacklist->cend())
                         : m_account->people().blockedSet();
        auto direct = [this](const QString &id) -> ThreadPtr {
            const ThreadPtr *t = m_threads.find(key(id, false));
            return t ? *t : ThreadPtr();
        };
        auto closeIfOpen = [this](const QString &threadKey) {
            if (m_screen.activeKey == threadKey) {
                m_screen.activeKey.reset();
                m_screen.chatOpen = false;
            }
        };

        // Friends and requests as the server has them now; blocked people are left out.
        SocialBook &people = m_account->people();
        ThreadBook &book = m_account->threads();
        people.setBlacklistSize(in.blacklistSize);
        people.setFriends(in.friends, effective);
        people.setRequests(in.requests, effective);
        // Requests I made and greetings received.
        if (in.asks) {
            QList<Ref<FriendRequest>> fetched;
            for (const auto &r : *in.asks)
                fetched.append(refOf(r));
            people.mergeAsks(fetched);
        }
        m_strangers->forgetGreetings();

        // Request alerts: none on the first load.
        if (people.requestsKnown()) {
            for (const auto &r : people.requests()) {
                const QString k = r->fromUserID + QLatin1Char(':') + r->toUserID;
                if (m_announcedRequests.contains(k))
                    continue;
                m_announcedRequests.insert(k);
                if ((m_account->me().alertsOn() || m_account->me().bannersOn()) && !isDmRequestEx(r->ex)) {
                    const QString nick = r->fromNickname.trimmed();
                    alerts().fireAlert(L(QStringLiteral("有人申请加您好友")), QStringLiteral("applies"),
                              L(QStringLiteral("新的朋友")),
                              AlertOpts{nick.isEmpty() ? mvPublicId(r->fromCustomID, r->fromUserID) : nick,
                                        r->fromFaceURL, QString()});
                }
            }
        } else {
            m_announcedRequests.clear();
            for (const auto &r : people.requests())
                m_announcedRequests.insert(r->fromUserID + QLatin1Char(':') + r->toUserID);
            people.setRequestsKnown();
        }

        // Blocking.
        QSet<QString> unblocked;
        for (const QString &id : people.blocked().values())
            if (!effective.contains(id))
                unblocked.insert(id);
        if (in.blacklist)
            people.setBlocked(*in.blacklist);
        people.setBlockedBy(in.blockedBy);
        for (const QString &id : effective)
            if (ThreadPtr t = direct(id))
                t->hidden = true;
        const OrderedSet<QString> sealedBefore = m_account->people().sealed();
        for (const QString &id : unblocked)
            if (!sealedBefore.contains(id))
                if (ThreadPtr t = direct(id); t && t->dismissedAt <= 0)
                    t->hidden = false;

        // Peers that dropped me stay sealed unless they are friends again or I opened their chat.
        const QSet<QString> friendIDs = idsOf(in.friends);
        m_account->people().sealed().clear();
        for (const QString &id : in.profile.dropped)
            if (!friendIDs.contains(id) && !m_strangers->opened(id))
                m_account->people().sealed().insert(id);

        // Friends again after an erase.
        for (const QString &id : friendIDs) {
            if (!book.erasedPeers().contains(id) || effective.contains(id))
                continue;
            book.erasedPeers().remove(id);
            book.restoredPeers().insert(id);
            if (ThreadPtr t = direct(id); t && !t->messages.isEmpty() && t->dismissedAt <= 0)
                t->hidden = false;
        }

        // Dropped peers are erased unless they ask again.
        for (const QString &id : m_account->people().sealed().values()) {
            if (id.isEmpty() || id == me)
                continue;
            const bool asking = std::any_of(people.requests().cbegin(), people.requests().cend(),
                                            [&](const Ref<FriendRequest> &r) { return r->fromUserID == id; });
            if (asking)
                continue;
            book.erasedPeers().insert(id);
            if (ThreadPtr t = direct(id)) {
                t->messages.clear();
                t->hidden = true;
                closeIfOpen(t->key());
            }
        }

        // Groups; a group once known to be public stays so.
        people.setGroups(in.groups);
        QSet<QString> fetchedGroups;
        for (const auto &g : in.groups)
            fetchedGroups.insert(g.groupID);

        // A group that comes back from the server is no longer counted as left.
        bool rejoined = false;
        for (const QString &id : fetchedGroups)
            if (book.leftGroups().remove(id))
                rejoined = true;
        if (rejoined)
            book.saveLeftGroups();

        // The own profile.
        m_account->me().takeProfile(in.profile);
        m_account->devices().takeListed(in.profile.devices);
        if (m_gateway) {
            m_gateway->setSenderName(in.profile.title());
            m_gateway->setSenderFace(in.profile.faceURL);
        }

        // Titles and faces of friends' chats.
        for (const auto &f : in.friends)
            if (ThreadPtr t = direct(f.userID)) {
                t->title = f.title();
                t->face = f.faceURL;
            }

        // The first load is over.
        m_screen.loading = false;

        // Group threads.
        for (const auto &g : in.groups) {
            ThreadPtr t = book.ensure(g.groupID, true, g.title());
            const QString name = g.name.trimmed();
            t->title = name.isEmpty() ? g.groupID : name;
            t->face = g.faceURL;
            t->color = int(g.settings.colorIndex);
        }

        // Left groups lose their threads.
        QStringList gone;
        for (const auto &[k, t] : m_threads)
            if (t->isGroup && (book.leftGroups().contains(t->id) || !fetchedGroups.contains(t->id)))
                gone << t->id;
        for (const QString &id : std::as_const(gone)) {
            book.leftGroups().insert(id);
            m_threads.remove(key(id, true));
            closeIfOpen(key(id, true));
        }
        if (!book.leftGroups().isEmpty())
            book.saveLeftGroups();

        // Group read marks only raise.
        for (const auto &[gid, seq] : in.profile.reads) {
            const ThreadPtr *t = m_threads.find(key(gid, true));
            if (!t || seq <= (*t)->readSeq)
                continue;
            (*t)->readSeq = seq;
            (*t)->unread = m_account->reads().countUnread(**t);
        }
    });
}

QCoro::Task<> HomePageState::pullHistory(bool quiet)
{
    CoGuard alive(this);
    CoGuard shown = mountedGuard();
    if (!m_social)
        co_return;
    try {
        // The sync stages what came into the chats and names them.
        QCoro::Task<bool> pull = m_account->threadSync().pullRecent();
        const bool came = co_await std::move(pull);
        if (!shown || !came)
            co_return;
        if (!m_account->threads().pendingWipes().isEmpty()) {
            co_await m_account->threadSync().flushWipes();
            if (!alive)
                co_return;
        }
        if (m_account->threads().takeUnknownGroup()) {
            co_await reload();
            if (!alive)
                co_return;
        }
        if (ThreadPtr t = active(); t && watching(*t)) {
            co_await markSeen(t);
            if (!alive)
                co_return;
        }
        co_await applyCursors();
        if (!alive)
            co_return;
        co_await expiry().applyAutoDelete();
    } catch (const ChatApiException &) {
        if (alive && !quiet)
            hintNetwork();
    }
}

QCoro::Task<int> HomePageState::loadNeighbor(int64_t anchorSeq, bool older)
{
    // The open chat's pages; a channel's come from its own service.
    const ThreadPtr thread = active();
    ThreadSync &sync = m_account->threadSync();
    if (thread && !sync.paging() && anchorSeq > 0 && isChannelThread(*thread))
        return []() -> QCoro::Task<int> { co_return 0; }(); // a channel pages once channels exist
    return sync.loadNeighbor(thread, anchorSeq, older);
}

QCoro::Task<> HomePageState::pullToRefresh()
{
    CoGuard alive(this);
    const int64_t startedAt = nowMs();
    if (m_gateway && m_gateway->state().value() != LinkState::online)
        retryLink();
    bool failed = false;
    auto guarded = [](QCoro::Task<> work, bool *failed) -> QCoro::Task<> {
        try {
            co_await std::move(work);
        } catch (...) {
            *failed = true;
        }
    };
    QCoro::Task<> a = guarded(reload(), &failed);
    QCoro::Task<> b = guarded(pullHistory(), &failed);
    QCoro::Task<> c = guarded(m_account->sessionSync().syncFriends(), &failed);
    co_await std::move(a);
    co_await std::move(b);
    co_await std::move(c);
    if (!alive)
        co_return;
    if (failed && m_mounted)
        toast(L(QStringLiteral("网络异常，请检查")));
    const int64_t spent = nowMs() - startedAt;
    if (spent < kRefreshFloorMs)
        co_await sleepMs(kRefreshFloorMs - spent);
}

void HomePageState::retryLink()
{
    if (m_gateway)
        m_gateway->wake();
}

bool HomePageState::looksNetwork(ErrorKind kind)
{
    return kind == ErrorKind::Network || kind == ErrorKind::TimedOut;
}

void HomePageState::hintNetwork()
{
    if (!m_mounted)
        return;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs());
    if (m_screen.networkHintAt && m_screen.networkHintAt->msecsTo(now) < kHintGapMs)
        return;
    m_screen.networkHintAt = now;
    toast(L(QStringLiteral("网络异常")));
}

} // namespace mv
