#pragma once
// Optional failover among several candidate domains of the service: learns the region
// of the device, orders the domains for it, keeps the current one, probes reachability
// and moves requests for a managed host to the current domain. With the empty candidate
// list of a build (the usual case) every operation takes its "no candidates" path: no
// host is owned, checks answer false at once and nothing is probed.

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace mv {

// The region probe's answer.
struct MvWhere {
    bool cn = false; // the device is in mainland China
    QString ip;      // the public address the service saw; "" when not given

    // The text must be a JSON object whose "cn" is a number (1: mainland).
    static std::optional<MvWhere> parse(const QByteArray &text);
};

class ServerRoute {
public:
    ServerRoute() = delete;

    using Reachable = std::function<QCoro::Task<bool>(QString domain)>;
    using WhereAmI = std::function<QCoro::Task<std::optional<MvWhere>>(QStringList domains)>;

    // The candidate domains of the build, and those of them that serve every service on
    // the domain itself rather than on the "api.", "media." and "rtc." sub-names.
    static QStringList all();
    static QStringList flat();

    // Loads region and route and starts the background probes. Runs once at start.
    static QCoro::Task<void> start();

    // True when the route has candidate domains in its working order.
    static bool active();
    static QString domain();
    static QString host(const QString &sub);
    static QString hostOn(const QString &domain, const QString &sub);
    static QString domainOf(const QString &host);
    static bool owns(const QString &host);
    // The URI moved to the current domain (sub: optional sub-name to use).
    static QUrl retarget(const QUrl &uri, const QString &sub = {});
    static QString subOfPath(const QString &path);
    static bool mainland();
    static std::optional<MvWhere> lastWhere();

    // True when requests for this host should now go elsewhere.
    static QCoro::Task<bool> check(QString host);
    // A region lookup, shared by concurrent callers; at most one per 120 s unless forced.
    static QCoro::Task<void> locate(bool force = false);
    static QStringList orderFor(bool mainland);

    // The default probes (each on a client of its own, never the shared one).
    static QCoro::Task<bool> ask(QString domain);
    static QCoro::Task<std::optional<MvWhere>> askWhere(QStringList domains);
    static QCoro::Task<std::optional<MvWhere>> askWhereOn(QString domain);

    // Test seams: candidate domains (also resets the state), probes, full reset.
    static void setCandidates(const QStringList &all, const QStringList &flat);
    static void setReachable(Reachable probe);
    static void setWhereAmI(WhereAmI probe);
    static void reset();
};

} // namespace mv
