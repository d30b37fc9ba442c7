#pragma once
// The list behind the friends' feed and a person's moments page: the first load
// and refresh, the next page only when the reader nears the end (one fetch at a
// time, repeated posts dropped), the posts changed elsewhere applied by ID, and
// the feed cache shown until the first answer replaces it.
//
// The owner gives the fetch of one page; the list says `changed()` after every
// change of what it shows.

#include "moments/moments_hub.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace mv {

class MomentList : public QObject {
    Q_OBJECT
public:
    // One page after the cursor ("" for the first).
    using Fetch = std::function<QCoro::Task<MomentPage>(QString cursor)>;

    MomentList(MomentsHub *hub, Fetch fetch, QObject *parent = nullptr);

    // What the list shows: loading, shown, empty or failed.
    enum class Look { Loading, Shown, Empty, Failed };
    Look look() const;

    const QList<Moment> &posts() const { return m_posts; }
    const QString &cursor() const { return m_cursor; }
    bool loading() const { return m_loading; }
    bool loadingMore() const { return m_loadingMore; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<MomentProfile> &profile() const { return m_profile; }
    void setProfile(const MomentProfile &profile);

    // The feed's start: the new-post mark cleared, the cache read and the first
    // page fetched, none awaited.
    void startFeed();
    // Reloads the first page (also "重试" and F5); a refusal becomes error().
    QCoro::Task<void> refresh();
    // refresh for callers that do not wait ("重试", F5): other failures are logged.
    void refreshLater();
    // Fetches and appends the next page; a refusal is toasted through `onToast`.
    QCoro::Task<void> more();
    // Whether a scroll leaving `after` px below the viewport asks for the next page.
    bool wantsMore(double after) const;
    // The scroll position changed: the next page when it is due.
    void scrolled(double after);
    // Shows the cached feed while the first page has not come.
    void restore();
    // Writes what the first page gave to the feed cache (the feed only).
    void setSavesCache(bool saves) { m_savesCache = saves; }
    // Decides whether a published post belongs here (a person's page); none: all.
    std::function<bool(const Moment &)> acceptsCreated;
    // Shows a next page's failure.
    std::function<void(const QString &)> onToast;

    void apply(const MomentChange &change);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> fetch(bool more);

    QPointer<MomentsHub> m_hub;
    Fetch m_fetch;
    QList<Moment> m_posts;
    QString m_cursor;
    bool m_loading = true;
    bool m_loadingMore = false;
    bool m_savesCache = false;
    std::optional<QString> m_error;
    std::optional<MomentProfile> m_profile;
};

} // namespace mv
