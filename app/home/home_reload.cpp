// The two pictures kept in step with the servers: the social one (friends, requests,
// groups, the own profile, blocks) replaced whole by a reload, and the message one
// repaired from the history (recent pull, paging of the open chat, a group's past).

#include "home/home_reload.h"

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
#include "home/channel_flow.h"
#include "home/home_areas.h"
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

HomeReload::HomeReload(HomePageState &home) : m_home(home) {}

struct HomeReload::ReloadInputs {
    QList<Person> friends;
    QList<FriendRequest> requests;
    QList<GroupRoom> groups;
    Person profile;
    std::optional<QStringList> blacklist; // none: the read failed
    int64_t blacklistSize = 0;
    std::optional<QList<FriendRequest>> asks; // none: not read or failed
    QSet<QString> blockedBy;
};

QList<ThreadPtr> HomeReload::strangerThreads() const
{
    QList<ThreadPtr> out;
    for (const auto &[k, t] : m_home.threads())
        if (!t->hidden && m_home.strangers().isStrangerChat(*t))
            out.append(t);
    return out;
}

bool HomeReload::sameIDs(const QStringList &list, const QSet<QString> &set)
{
    if (list.size() != set.size())
        return false;
    return std::all_of(list.cbegin(), list.cend(), [&](const QString &id) { return set.contains(id); });
}

QCoro::Task<> HomeReload::reload(bool quiet, bool waitTail)
{
    CoGuard alive(&m_home);
    if (!m_home.social())
        co_return;
    SocialApi &api = *m_home.social().get();
    try {
        // Every fetch starts at once and all are awaited, failed ones included, so one
        // failure does not drop the answers of the others.
        const bool wantAsks = !strangerThreads().isEmpty() || !m_home.account().people().asks().isEmpty();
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
                         : m_home.account().people().blockedSet();
        in.blacklistSize = in.blacklist ? int64_t(in.blacklist->size()) : m_home.account().people().blacklistSize();

        // Who has blocked me.
        const QString me = m_home.myID();
        for (const auto &f : in.friends)
            if (f.blocked.contains(me))
                in.blockedBy.insert(f.userID);
        QStringList lookUp;
        for (const auto &f : in.friends)
            lookUp << f.userID;
        for (const auto &[k, t] : m_home.threads())
            if (!t->isGroup && !t->id.isEmpty() && !isChannelID(t->id) && !lookUp.contains(t->id))
                lookUp << t->id;
        if (!lookUp.isEmpty()) {
            try {
                const QList<Person> found = co_await api.findUsers(lookUp);
                if (!alive)
                    co_return;
                for (const auto &p : found) {
                    if (p.blocked.contains(me))
                        in.blockedBy.insert(p.userID);
                    // A stranger's chat is titled from their profile (shown with the state below).
                    m_home.account().threads().takeProfile(p);
                }
            } catch (const ChatApiException &) {
                // Who blocked me is read again with the next reload.
            }
            if (!alive)
                co_return;
        }

        // The store is saved afterwards when blocks are in play.
        const bool saveAfter = !blockedNow.isEmpty() || !m_home.account().people().blocked().isEmpty();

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
        if (!m_home.mounted())
            co_return;
        applyReload(in);

        // What the apply step changed is saved; held greetings go out; new devices are noticed.
        m_home.account().threads().saveErasedPeers();
        if (saveAfter)
            m_home.remember();
        m_home.friendSync().releaseHeldHellos();
        QList<Ref<LoginDevice>> devices;
        for (const auto &d : in.profile.devices)
            devices.append(refOf(d));
        m_home.account().devices().noticeNew(devices);

        // This device must still be listed.
        if (const std::optional<QString> &mine = m_home.account().devices().thisID(); m_home.account().devices().registered() && mine && !mine->isEmpty()) {
            const bool listed = std::any_of(in.profile.devices.cbegin(), in.profile.devices.cend(),
                                            [&](const LoginDevice &d) { return d.id == *mine; });
            if (!listed) {
                if (!m_home.account().devices().justJoined()) {
                    co_await m_home.accounts().kicked(devices);
                    co_return;
                }
                co_await m_home.account().devices().touch();
                if (!alive)
                    co_return;
            }
        }

        // The saved account keeps this profile's face and name for the account list.
        co_await LocalStore::rememberProfile(m_home.widget().session.email, in.profile.faceURL, in.profile.nickname, me);
        if (!alive)
            co_return;
        const QList<SavedAccount> saved = co_await LocalStore::readAccounts();
        if (!alive)
            co_return;
        if (m_home.mounted())
            m_home.setState([&] {
                m_home.savedAccounts().clear();
                for (const auto &a : saved)
                    m_home.savedAccounts().append(refOf(a));
            });
    } catch (const ChatApiException &e) {
        if (!alive)
            co_return;
        if (m_home.mounted())
            m_home.changeScreen([](HomeScreenModel &screen) { screen.loading = false; });
        if (!quiet) {
            if (looksNetwork(e.kind))
                hintNetwork();
            else
                m_home.toast(e.message);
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

QCoro::Task<> HomeReload::reloadTail()
{
    // Each tail runs after the one before it.
    CoGuard alive(&m_home);
    // The tail may start after the screen (and this) went: it holds the screen's address
    // and its guard, never this object.
    HomePageState *home = &m_home;
    // Made before the wait, so that nothing of the call is a temporary across it.
    QCoro::Task<> tail = m_home.account().threadSync().runTail([home, alive] {
        // The guard lives in this callable, which the sync keeps until the tail ends.
        return [](HomePageState *self, const CoGuard *guard) -> QCoro::Task<> {
            if (!*guard)
                co_return;
            try {
                co_await self->friendSync().applyBreaks();
                if (!*guard)
                    co_return;
                co_await self->expiry().applyAutoDelete();
            } catch (const ChatApiException &) {
                // The next reload's tail tries again.
            }
        }(home, &alive);
    });
    co_await std::move(tail);
}

void HomeReload::applyReload(const ReloadInputs &in)
{
    const QString me = m_home.myID();
    m_home.changeScreen([&](HomeScreenModel &screen) {
        const QSet<QString> effective =
            in.blacklist ? QSet<QString>(in.blacklist->cbegin(), in.blacklist->cend())
                         : m_home.account().people().blockedSet();
        auto direct = [this](const QString &id) -> ThreadPtr {
            const ThreadPtr *t = m_home.threads().find(m_home.key(id, false));
            return t ? *t : ThreadPtr();
        };
        auto closeIfOpen = [&screen](const QString &threadKey) {
            if (screen.activeKey == threadKey) {
                screen.activeKey.reset();
                screen.chatOpen = false;
            }
        };

        // Friends and requests as the server has them now; blocked people are left out.
        SocialBook &people = m_home.account().people();
        ThreadBook &book = m_home.account().threads();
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
        m_home.strangers().forgetGreetings();

        // Request m_home.alerts: none on the first load.
        if (people.requestsKnown()) {
            for (const auto &r : people.requests()) {
                const QString k = r->fromUserID + QLatin1Char(':') + r->toUserID;
                if (m_home.friendSync().announcedRequests().contains(k))
                    continue;
                m_home.friendSync().announcedRequests().insert(k);
                if ((m_home.account().me().alertsOn() || m_home.account().me().bannersOn()) && !isDmRequestEx(r->ex)) {
                    const QString nick = r->fromNickname.trimmed();
                    m_home.alerts().fireAlert(L(QStringLiteral("有人申请加您好友")), QStringLiteral("applies"),
                              L(QStringLiteral("新的朋友")),
                              AlertOpts{nick.isEmpty() ? mvPublicId(r->fromCustomID, r->fromUserID) : nick,
                                        r->fromFaceURL, QString()});
                }
            }
        } else {
            m_home.friendSync().announcedRequests().clear();
            for (const auto &r : people.requests())
                m_home.friendSync().announcedRequests().insert(r->fromUserID + QLatin1Char(':') + r->toUserID);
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
        const OrderedSet<QString> sealedBefore = m_home.account().people().sealed();
        for (const QString &id : unblocked)
            if (!sealedBefore.contains(id))
                if (ThreadPtr t = direct(id); t && t->dismissedAt <= 0)
                    t->hidden = false;

        // Peers that dropped me stay sealed unless they are friends again or I opened their chat.
        const QSet<QString> friendIDs = idsOf(in.friends);
        m_home.account().people().sealed().clear();
        for (const QString &id : in.profile.dropped)
            if (!friendIDs.contains(id) && !m_home.strangers().opened(id))
                m_home.account().people().sealed().insert(id);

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
        for (const QString &id : m_home.account().people().sealed().values()) {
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
        m_home.account().me().takeProfile(in.profile);
        m_home.account().devices().takeListed(in.profile.devices);
        if (m_home.gateway()) {
            m_home.gateway()->setSenderName(in.profile.title());
            m_home.gateway()->setSenderFace(in.profile.faceURL);
        }

        // Titles and faces of friends' chats.
        for (const auto &f : in.friends)
            if (ThreadPtr t = direct(f.userID)) {
                t->title = f.title();
                t->face = f.faceURL;
            }

        // The first load is over.
        screen.loading = false;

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
        for (const auto &[k, t] : m_home.threads())
            if (t->isGroup && (book.leftGroups().contains(t->id) || !fetchedGroups.contains(t->id)))
                gone << t->id;
        for (const QString &id : std::as_const(gone)) {
            book.leftGroups().insert(id);
            m_home.account().threads().remove(m_home.key(id, true));
            closeIfOpen(m_home.key(id, true));
        }
        if (!book.leftGroups().isEmpty())
            book.saveLeftGroups();

        // Group read marks only raise.
        for (const auto &[gid, seq] : in.profile.reads) {
            const ThreadPtr *t = m_home.threads().find(m_home.key(gid, true));
            if (!t || seq <= (*t)->readSeq)
                continue;
            (*t)->readSeq = seq;
            m_home.account().threads().setUnread(**t, m_home.account().reads().countUnread(**t));
        }
    });
}

QCoro::Task<> HomeReload::pullHistory(bool quiet)
{
    CoGuard alive(&m_home);
    CoGuard shown = m_home.mountedGuard();
    if (!m_home.social())
        co_return;
    try {
        // The sync stages what came into the chats and names them.
        QCoro::Task<bool> pull = m_home.account().threadSync().pullRecent();
        const bool came = co_await std::move(pull);
        if (!shown || !came)
            co_return;
        if (!m_home.account().threads().pendingWipes().isEmpty()) {
            co_await m_home.account().threadSync().flushWipes();
            if (!alive)
                co_return;
        }
        if (m_home.account().threads().takeUnknownGroup()) {
            co_await reload();
            if (!alive)
                co_return;
        }
        if (ThreadPtr t = m_home.active(); t && m_home.watching(*t)) {
            co_await m_home.markSeen(t);
            if (!alive)
                co_return;
        }
        co_await m_home.applyCursors();
        if (!alive)
            co_return;
        co_await m_home.expiry().applyAutoDelete();
    } catch (const ChatApiException &) {
        if (alive && !quiet)
            hintNetwork();
    }
}

QCoro::Task<int> HomeReload::loadNeighbor(int64_t anchorSeq, bool older)
{
    // The open chat's pages; a channel's come from its own service.
    const ThreadPtr thread = m_home.active();
    ThreadSync &sync = m_home.account().threadSync();
    if (thread && !sync.paging() && anchorSeq > 0 && isChannelThread(*thread)) {
        if (m_home.areas().channels().paging())
            return []() -> QCoro::Task<int> { co_return 0; }();
        return m_home.areas().channels().loadNeighbor(thread, anchorSeq, older);
    }
    return sync.loadNeighbor(thread, anchorSeq, older);
}

QCoro::Task<> HomeReload::pullToRefresh()
{
    CoGuard alive(&m_home);
    const int64_t startedAt = nowMs();
    if (m_home.gateway() && m_home.gateway()->state().value() != LinkState::online)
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
    QCoro::Task<> c = guarded(m_home.account().sessionSync().syncFriends(), &failed);
    co_await std::move(a);
    co_await std::move(b);
    co_await std::move(c);
    if (!alive)
        co_return;
    if (failed && m_home.mounted())
        m_home.toast(L(QStringLiteral("网络异常，请检查")));
    const int64_t spent = nowMs() - startedAt;
    if (spent < kRefreshFloorMs)
        co_await sleepMs(kRefreshFloorMs - spent);
}

void HomeReload::retryLink()
{
    if (m_home.gateway())
        m_home.gateway()->wake();
}

bool HomeReload::looksNetwork(ErrorKind kind)
{
    return kind == ErrorKind::Network || kind == ErrorKind::TimedOut;
}

void HomeReload::hintNetwork()
{
    if (!m_home.mounted())
        return;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs());
    if (m_home.screen().networkHintAt && m_home.screen().networkHintAt->msecsTo(now) < kHintGapMs)
        return;
    m_home.changeScreen([&](HomeScreenModel &screen) { screen.networkHintAt = now; });
    m_home.toast(L(QStringLiteral("网络异常")));
}

} // namespace mv
