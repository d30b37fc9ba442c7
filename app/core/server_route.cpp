/*
 * Keeps one choice of server domain for the whole process and moves it when the domain in use
 * stops answering or the device's region changes. start() restores the stored region and route and
 * launches a region lookup in the background; host() and retarget() read the choice, and check()
 * tells whether a host's domain has been left, sweeping the domains if needed. Sweeps and lookups
 * are detached coroutines over one RouteState, and later callers join a running one through its
 * shared wait. Because reset() can replace that state while they are suspended, they compare its
 * generation after waiting and drop outdated results.
 */
#include "server_route.h"

#include "core/async.h"
#include "core/clock.h"
#include "core/detached.h"
#include "core/endpoints.h"
#include "core/json.h"
#include "core/local_store.h"
#include "zindle/build_settings.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>

#include <QCoroNetworkReply>

#include <memory>
#include <vector>

namespace mv {
namespace {

// A run that several coroutines wait for; the one that finishes it settles it.
using SharedWait = SharedResult<void>;

std::shared_ptr<SharedWait> startedWait()
{
    auto wait = std::make_shared<SharedWait>();
    wait->begin();
    return wait;
}

// The order is kept, since earlier domains are preferred; blanks and repeats are dropped after
// trimming and lower-casing. For example "B.x; a.x;;b.x" gives b.x, a.x.
QStringList buildCandidates()
{
    QStringList out;
    for (const QString &d : QString::fromUtf8(zindle::build::kRouteDomains).split(QLatin1Char(';'))) {
        const QString t = d.trimmed().toLower();
        if (!t.isEmpty() && !out.contains(t))
            out << t;
    }
    return out;
}

struct RouteState {
    QStringList all = buildCandidates();
    QStringList flat; // no build setting: none in this build
    QStringList domains;
    int index = 0;
    bool mainland = false;
    std::optional<MvWhere> lastWhere;
    std::shared_ptr<SharedWait> probe;
    std::optional<int64_t> probedAtMs;
    std::shared_ptr<SharedWait> locating;
    std::optional<int64_t> locatedAtMs;
    ServerRoute::Reachable reachable;
    ServerRoute::WhereAmI whereAmI;
    uint64_t generation = 0; // bumped by reset(): work of an older state drops its results
};

RouteState &st()
{
    static RouteState s;
    return s;
}

// A 404 or 503 therefore still counts as an answer from the host in ask(), while 502 or 522 does
// not.
bool isFailoverStatus(int status) { return status == 502 || status == 504 || (status >= 520 && status <= 530); }

QCoro::Task<bool> reachableOf(QString domain)
{
    if (st().reachable)
        co_return co_await st().reachable(domain);
    co_return co_await ServerRoute::ask(domain);
}

QCoro::Task<std::optional<MvWhere>> whereOf(QStringList domains)
{
    if (st().whereAmI)
        co_return co_await st().whereAmI(domains);
    co_return co_await ServerRoute::askWhere(domains);
}

// Asks reachable() of every domain at once; the answers in the same order.
QCoro::Task<std::vector<bool>> reachableAll(QStringList domains)
{
    struct Shared {
        std::vector<bool> answers;
        int left = 0;
        std::shared_ptr<SharedWait> wait = startedWait();
    };
    auto shared = std::make_shared<Shared>();
    shared->answers.assign(size_t(domains.size()), false);
    shared->left = int(domains.size());
    if (shared->left == 0)
        co_return shared->answers;
    for (int i = 0; i < domains.size(); ++i) {
        // The lambda captures nothing and takes its data as parameters: those are copied into the
        // coroutine frame, while captures would be gone with the temporary lambda when the
        // coroutine resumes.
        startDetached([](std::shared_ptr<Shared> s, QString domain, int at) -> QCoro::Task<void> {
            bool ok = false;
            try {
                ok = co_await reachableOf(domain);
            } catch (...) {
                ok = false; // a host that cannot be asked counts as unreachable
            }
            s->answers[size_t(at)] = ok;
            if (--s->left == 0)
                s->wait->settle();
        }(shared, domains.at(i), i));
    }
    co_await shared->wait->wait();
    co_return shared->answers;
}

// One GET on a client of its own; nullopt on failure or time-out.
struct ProbeReply {
    int status = 0;
    QByteArray body;
};

QCoro::Task<std::optional<ProbeReply>> probeGet(QUrl url, int64_t timeoutMs)
{
    auto nam = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QPointer<QNetworkReply> reply = nam->get(request);
    bool timedOut = false;
    // timedOut is a local of this coroutine, held by reference; cancelling the timer right after
    // the wait keeps the callback from touching it once the frame is gone.
    const auto timer = Clock::instance().schedule(timeoutMs, [reply, &timedOut] {
        if (reply && reply->isRunning()) {
            timedOut = true;
            reply->abort();
        }
    });
    co_await reply.data();
    Clock::instance().cancel(timer);
    std::optional<ProbeReply> out;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An HTTP error such as 404 has a status and is returned as a reply; a failed connection has
    // none. The flag is needed too, since an abort during the body leaves a valid status with a
    // partial body.
    if (!timedOut && status.isValid()) {
        out = ProbeReply{status.toInt(), reply->readAll()};
    }
    reply->deleteLater();
    co_return out;
}

QUrl probeUrl(const QString &domain, const QString &path)
{
    QUrl url(QLatin1String("https://") + ServerRoute::hostOn(domain, QStringLiteral("api")) + path);
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("t"), QString::number(nowMs()));
    url.setQuery(q);
    return url;
}

// Asks the domains ranked before the one restored at start. If one answers, it becomes the stored
// route for the next start, while the route of this run stays as it is. With domains a, b, c and
// count 2, an answer from b alone stores b.
QCoro::Task<void> preferEarlier(int count)
{
    try {
        const uint64_t gen = st().generation;
        const QStringList domains = st().domains;
        if (count <= 0 || count >= domains.size())
            co_return;
        const auto answers = co_await reachableAll(domains.mid(0, count));
        if (gen != st().generation)
            co_return;
        for (int i = 0; i < count; ++i) {
            if (!answers[size_t(i)])
                continue;
            if (LocalStore::getString(QString::fromLatin1(keys::route)) == domains.at(count))
                LocalStore::setString(QString::fromLatin1(keys::route), domains.at(i));
            co_return;
        }
    } catch (...) {
        // Background: the route in use stays; the next probe asks again.
    }
}

// The reachability sweep shared by every caller of check().
QCoro::Task<void> runProbe(std::shared_ptr<SharedWait> wait)
{
    RouteState &s = st();
    const uint64_t gen = s.generation;
    s.probedAtMs = nowMs();
    const QStringList domains = s.domains;
    std::vector<bool> answers;
    try {
        answers = co_await reachableAll(domains);
    } catch (...) {
        // No answers: the route in use stays; the next probe asks again.
    }
    // The index is a position in the list that was asked, so the answers are dropped if a region
    // change reordered the domains meanwhile.
    if (gen == s.generation && answers.size() == size_t(domains.size()) && s.domains == domains) {
        const bool currentOk = s.index < domains.size() && answers[size_t(s.index)];
        // A reachable current domain is kept even when an earlier one answers too. With a, b, c,
        // index 1 and answers no, no, yes, the index becomes 2; with no answer anywhere it stays
        // at 1.
        if (!currentOk) {
            for (int i = 0; i < domains.size(); ++i) {
                if (!answers[size_t(i)])
                    continue;
                s.index = i;
                LocalStore::setString(QString::fromLatin1(keys::route), domains.at(i));
                Endpoints::saveForNative();
                break;
            }
        }
    }
    // After a reset() this may already be the wait of a newer sweep, which must not be cleared.
    // Clearing comes before settling, so a waiter that resumes and calls check() again does not
    // join a finished run.
    if (s.probe == wait)
        s.probe.reset();
    wait->settle();
}

QCoro::Task<void> runLocate(std::shared_ptr<SharedWait> wait)
{
    RouteState &s = st();
    const uint64_t gen = s.generation;
    s.locatedAtMs = nowMs();
    std::optional<MvWhere> where;
    try {
        // Every candidate is asked; the first answer wins.
        where = co_await whereOf(s.all);
    } catch (...) {
        // No answer: decided below from what the device reaches.
    }
    bool decided = gen == s.generation;
    bool region = false;
    if (decided && where) {
        s.lastWhere = where;
        region = where->cn;
    } else if (decided) {
        // No answer: a device that reaches a domain meant for the mainland (the flat ones)
        // is taken to be there.
        const QStringList fallback = s.flat;
        // Without flat domains there is nothing to infer from, and a mainland setting would not
        // change, so both cases leave the region as it is.
        if (s.mainland || fallback.isEmpty()) {
            decided = false;
        } else {
            bool ok = false;
            try {
                ok = co_await reachableOf(fallback.first());
            } catch (...) {
                // Unreachable: the region stays undecided until the next look.
            }
            decided = ok && gen == s.generation;
            region = true;
        }
    }
    if (decided) {
        // Written even when the region is unchanged, so that the mainland assumed by start() when
        // nothing was stored becomes a stored answer.
        LocalStore::setString(QString::fromLatin1(keys::region),
                              region ? QStringLiteral("cn") : QStringLiteral("other"));
        if (region != s.mainland) {
            s.mainland = region;
            s.domains = ServerRoute::orderFor(region);
            s.index = 0;
            // Lets the next check() sweep the new order at once, without the 20-second pause.
            s.probedAtMs.reset();
            if (!s.domains.isEmpty())
                LocalStore::setString(QString::fromLatin1(keys::route), s.domains.first());
            Endpoints::saveForNative();
        }
    }
    if (s.locating == wait)
        s.locating.reset();
    wait->settle();
}

} // namespace

std::optional<MvWhere> MvWhere::parse(const QByteArray &text)
{
    const auto obj = parseJsonObject(text);
    if (!obj)
        return std::nullopt;
    const json::value &cn = jsonAt(*obj, "cn");
    if (!cn.is_number())
        return std::nullopt;
    // The number 1 in whatever numeric form, also 1.0, means true; 0 or 2 gives false, and the
    // string "1" was already refused above.
    bool isOne = false;
    if (cn.is_int64())
        isOne = cn.get_int64() == 1;
    else if (cn.is_uint64())
        isOne = cn.get_uint64() == 1;
    else
        isOne = cn.get_double() == 1.0;
    return MvWhere{isOne, jsonText(*obj, "ip")};
}

QStringList ServerRoute::all() { return st().all; }
QStringList ServerRoute::flat() { return st().flat; }

// Resets first, so hooks set with setReachable() or setWhereAmI() must be installed after this
// call, and start() must run again to fill the domains.
void ServerRoute::setCandidates(const QStringList &all, const QStringList &flat)
{
    reset();
    st().all = all;
    st().flat = flat;
}

void ServerRoute::setReachable(Reachable probe) { st().reachable = std::move(probe); }
void ServerRoute::setWhereAmI(WhereAmI probe) { st().whereAmI = std::move(probe); }

void ServerRoute::reset()
{
    RouteState &s = st();
    // Carried over and raised, since a fresh RouteState begins at 0 and an older run could
    // otherwise match it.
    const uint64_t gen = s.generation + 1;
    // Waiters of a running sweep or lookup are released; their late results are dropped.
    auto probe = std::move(s.probe);
    auto locating = std::move(s.locating);
    s = RouteState{};
    s.generation = gen;
    if (probe)
        probe->settle();
    if (locating)
        locating->settle();
}

QCoro::Task<void> ServerRoute::start()
{
    RouteState &s = st();
    if (s.all.isEmpty())
        co_return;
    const std::optional<QString> region = LocalStore::getString(QString::fromLatin1(keys::region));
    s.mainland = !region || *region == QLatin1String("cn");
    s.domains = orderFor(s.mainland);
    const std::optional<QString> route = LocalStore::getString(QString::fromLatin1(keys::route));
    // A stored route that is not in the list gives -1, which is raised to 0, the first domain.
    s.index = route ? std::max<int>(0, int(s.domains.indexOf(*route))) : 0;
    if (s.index > 0)
        startDetached(preferEarlier(s.index));
    startDetached(locate());
}

bool ServerRoute::active() { return !st().domains.isEmpty(); }

QString ServerRoute::domain()
{
    const RouteState &s = st();
    if (s.index < 0 || s.index >= s.domains.size())
        return {};
    return s.domains.at(s.index);
}

QString ServerRoute::host(const QString &sub) { return hostOn(domain(), sub); }

QString ServerRoute::hostOn(const QString &domain, const QString &sub)
{
    // A flat domain has one host name for its services: sub media on d gives media.d, but on a
    // flat d just d.
    if (st().flat.contains(domain))
        return domain;
    return sub + QLatin1Char('.') + domain;
}

QString ServerRoute::domainOf(const QString &hostName)
{
    const RouteState &s = st();
    const QString h = hostName.toLower();
    if (s.flat.contains(h))
        return s.domains.contains(h) ? h : QString();
    const qsizetype dot = h.indexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {};
    const QString first = h.left(dot);
    if (first != QLatin1String("api") && first != QLatin1String("media") && first != QLatin1String("rtc"))
        return {};
    const QString rest = h.mid(dot + 1);
    // A flat domain is matched by its bare name alone, so api.d is refused when d is flat.
    if (s.domains.contains(rest) && !s.flat.contains(rest))
        return rest;
    return {};
}

bool ServerRoute::owns(const QString &hostName) { return !st().domains.isEmpty() && !domainOf(hostName).isEmpty(); }

QString ServerRoute::subOfPath(const QString &path)
{
    if (path == QLatin1String("/rtc") || path.startsWith(QLatin1String("/rtc/")))
        return QStringLiteral("rtc");
    if (path == QLatin1String("/openim") || path.startsWith(QLatin1String("/openim/")))
        return QStringLiteral("media");
    return QStringLiteral("api");
}

QUrl ServerRoute::retarget(const QUrl &uri, const QString &sub)
{
    const QString h = uri.host();
    if (!owns(h))
        return uri;
    QString s = sub;
    // A flat host has no service label, so the path decides: /openim/x on flat a moves to media.b
    // when b is in use. Otherwise the first label is kept, and owns() guarantees that there is
    // one.
    if (s.isEmpty()) {
        if (st().flat.contains(h.toLower()))
            s = subOfPath(uri.path());
        else
            s = h.left(h.indexOf(QLatin1Char('.')));
    }
    const QString target = hostOn(domain(), s);
    if (target == h)
        return uri;
    QUrl moved = uri;
    moved.setHost(target);
    return moved;
}

bool ServerRoute::mainland() { return !st().domains.isEmpty() && st().mainland; }

std::optional<MvWhere> ServerRoute::lastWhere() { return st().lastWhere; }

// Keeps the relative order within both groups. With all a, b, c and flat a, the mainland order is
// a, b, c and the other one b, c, a.
QStringList ServerRoute::orderFor(bool mainlandRegion)
{
    const RouteState &s = st();
    if (mainlandRegion)
        return s.all;
    QStringList out;
    for (const QString &d : s.all)
        if (!s.flat.contains(d))
            out << d;
    for (const QString &d : s.all)
        if (s.flat.contains(d))
            out << d;
    return out;
}

// True means that the route in use is no longer the host's domain, so a retargeted URL would go
// elsewhere. A host on a domain already left gets true without a sweep.
QCoro::Task<bool> ServerRoute::check(QString hostName)
{
    if (!owns(hostName))
        co_return false;
    const QString hostDomain = domainOf(hostName);
    if (hostDomain != domain())
        co_return true;
    RouteState &s = st();
    std::shared_ptr<SharedWait> wait = s.probe;
    if (!wait) {
        // A sweep begun 15 seconds ago is not repeated and the current choice decides; one begun
        // 25 seconds ago is. Callers arriving during a sweep wait for that one.
        if (s.probedAtMs && nowMs() - *s.probedAtMs < 20'000)
            co_return domain() != hostDomain;
        wait = startedWait();
        s.probe = wait;
        startDetached(runProbe(wait));
    }
    co_await wait->wait();
    co_return domain() != hostDomain;
}

QCoro::Task<void> ServerRoute::locate(bool force)
{
    RouteState &s = st();
    if (s.all.isEmpty())
        co_return;
    std::shared_ptr<SharedWait> wait = s.locating;
    if (!wait) {
        // force skips the two-minute pause but still joins a lookup that is already running.
        if (!force && s.locatedAtMs && nowMs() - *s.locatedAtMs < 120'000)
            co_return;
        wait = startedWait();
        s.locating = wait;
        startDetached(runLocate(wait));
    }
    co_await wait->wait();
}

QCoro::Task<bool> ServerRoute::ask(QString domain)
{
    const auto reply = co_await probeGet(probeUrl(domain, QStringLiteral("/mv-version.json")), 5'000);
    co_return reply && !isFailoverStatus(reply->status);
}

QCoro::Task<std::optional<MvWhere>> ServerRoute::askWhereOn(QString domain)
{
    const auto reply = co_await probeGet(probeUrl(domain, QStringLiteral("/mv-where")), 6'000);
    if (!reply || reply->status != 200)
        co_return std::nullopt;
    co_return MvWhere::parse(reply->body);
}

QCoro::Task<std::optional<MvWhere>> ServerRoute::askWhere(QStringList domains)
{
    if (domains.isEmpty())
        co_return std::nullopt;
    struct Shared {
        std::optional<MvWhere> answer;
        int left = 0;
        std::shared_ptr<SharedWait> wait = startedWait();
    };
    auto shared = std::make_shared<Shared>();
    shared->left = int(domains.size());
    for (const QString &d : domains) {
        startDetached([](std::shared_ptr<Shared> s, QString domain) -> QCoro::Task<void> {
            std::optional<MvWhere> a;
            try {
                a = co_await askWhereOn(domain);
            } catch (...) {
                // This host gives no answer; another may.
            }
            --s->left;
            // The first usable answer settles the wait and later ones leave here. With three
            // hosts, a failure leaves 2, an answer settles with 1 left, and the third changes
            // nothing; three failures settle at 0 with nullopt.
            if (!s->wait->pending())
                co_return;
            if (a) {
                s->answer = a;
                s->wait->settle();
            } else if (s->left == 0) {
                s->wait->settle();
            }
        }(shared, d));
    }
    co_await shared->wait->wait();
    co_return shared->answer;
}

} // namespace mv
