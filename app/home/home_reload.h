#pragma once
// HomeReload: the home screen's pictures kept in step with the servers: the social one
// (friends, requests, groups, the own profile, blocks) replaced whole by a reload, and
// the message one repaired from the history (the recent pull, the open chat's pages,
// a pull to refresh), with the network hint a failure shows.

#include "core/error_kind.h"
#include "threads/thread.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace mv {

class HomePageState;

class HomeReload {
public:
    // Made with the controller it serves; it lives as long as the controller.
    explicit HomeReload(HomePageState &home);
    HomeReload(const HomeReload &) = delete;
    HomeReload &operator=(const HomeReload &) = delete;

    // Fetches the social picture and applies it in one step (quiet: a failure shows no
    // toast or hint), then the chats' tails (awaited unless waitTail is false).
    QCoro::Task<> reload(bool quiet = false, bool waitTail = true);
    // The tail of a reload (friend breaks, then auto-delete); each runs after the one
    // before it.
    QCoro::Task<> reloadTail();
    // The recent history of every chat, and what follows from it.
    QCoro::Task<> pullHistory(bool quiet = false);
    // The open chat's page before or after the anchor; how many messages came.
    QCoro::Task<int> loadNeighbor(int64_t anchorSeq, bool older);
    // Reload, history and friends at once; a failure is a toast.
    QCoro::Task<> pullToRefresh();
    // The link is tried again now.
    void retryLink();
    // The network hint, at most once in 12 s.
    void hintNetwork();
    // A failure that shows as the network hint rather than a toast: nothing answered.
    static bool looksNetwork(ErrorKind kind);
    // The chats with strangers that are shown.
    QList<ThreadPtr> strangerThreads() const;
    static bool sameIDs(const QStringList &list, const QSet<QString> &set);

private:
    // What one reload fetched, handed to its apply step.
    struct ReloadInputs;
    void applyReload(const ReloadInputs &inputs);

    HomePageState &m_home;
};

} // namespace mv
