/*
 * Keeps a paged list of posts in step with the server, the hub's cache and changes made elsewhere.
 * startFeed shows cached posts first and then refreshes; refresh replaces the list, while more
 * appends the page after m_cursor. Both go through fetch and settle their loading flags even on
 * failure. The hub's changes reach apply, which edits the list in place without a fetch.
 */
#include "moments/moment_list.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/json.h"

#include <QLoggingCategory>

#include <exception>

namespace mv {

namespace {

constexpr double kNearEnd = 600;

// Runs list work nobody waits for: a failure of any kind ends here, logged.
QCoro::Task<void> unawaited(QCoro::Task<void> task, const char *what)
{
    // The task is held by value, so it lives as long as this coroutine awaits it.
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        qWarning("moments: %s failed: %s", what, e.what());
    }
}

} // namespace

MomentList::MomentList(MomentsHub *hub, Fetch fetch, QObject *parent)
    : QObject(parent), m_hub(hub), m_fetch(std::move(fetch))
{
    if (hub)
        connect(hub, &MomentsHub::changed, this, &MomentList::apply);
}

MomentList::Look MomentList::look() const
{
    // Posts win over an error: after a failed refresh the old ones stay on screen.
    if (!m_posts.isEmpty())
        return Look::Shown;
    if (m_loading)
        return Look::Loading;
    return m_error ? Look::Failed : Look::Empty;
}

void MomentList::setProfile(const MomentProfile &profile)
{
    m_profile = profile;
    Q_EMIT changed();
}

void MomentList::startFeed()
{
    if (m_hub)
        m_hub->clearNewPostsLater();
    // Must come before the refresh, so that cached posts are there while the server is asked.
    restore();
    refreshLater();
}

void MomentList::refreshLater()
{
    startDetached(unawaited(refresh(), "refresh"));
}

QCoro::Task<void> MomentList::fetch(bool more)
{
    CoGuard alive(this);
    const QString cursor = more ? m_cursor : QString();
    const MomentPage page = co_await m_fetch(cursor);
    if (!alive)
        co_return;
    m_profile = page.profile;
    m_cursor = page.cursor;
    if (more) {
        // Copied after the await, so changes that apply made meanwhile are kept.
        QList<Moment> posts = m_posts;
        for (const Moment &m : page.items) {
            // Pages can overlap when posts are added between two fetches: 1, 2, 3 followed by a
            // page of 3, 4 gives 1, 2, 3, 4.
            const bool known = std::any_of(posts.begin(), posts.end(), [&](const Moment &p) { return p.id == m.id; });
            if (!known)
                posts.append(m);
        }
        m_posts = std::move(posts);
    } else {
        m_posts = page.items;
        if (m_savesCache && m_hub)
            m_hub->saveCache(m_posts);
    }
    Q_EMIT changed();
}

QCoro::Task<void> MomentList::refresh()
{
    CoGuard alive(this);
    std::exception_ptr other;
    try {
        co_await fetch(false);
        if (alive)
            m_error.reset();
    } catch (const ChatApiException &e) {
        // A refusal by the service becomes the list's own error state and is not thrown on; other
        // failures reach the caller.
        if (alive)
            m_error = e.message;
    } catch (...) {
        other = std::current_exception(); // passed on below, after the list settles
    }
    if (alive) {
        m_loading = false;
        Q_EMIT changed();
    }
    if (other)
        std::rethrow_exception(other);
}

bool MomentList::wantsMore(double after) const
{
    // An empty cursor means there is no further page. With one, 599 left below asks for more and
    // 600 does not.
    return !m_cursor.isEmpty() && !m_loadingMore && !m_loading && std::max(0.0, after) < kNearEnd;
}

void MomentList::scrolled(double after)
{
    if (wantsMore(after))
        startDetached(unawaited(more(), "next page"));
}

QCoro::Task<void> MomentList::more()
{
    if (m_cursor.isEmpty() || m_loadingMore)
        co_return;
    CoGuard alive(this);
    // Set before the await, so a second call during the fetch returns at once instead of loading
    // the same page twice.
    m_loadingMore = true;
    Q_EMIT changed();
    std::exception_ptr other;
    try {
        co_await fetch(true);
    } catch (const ChatApiException &e) {
        // Shown as a toast and not put in m_error, because the posts already loaded remain usable.
        // The cursor is unchanged, so scrolling can try again.
        if (alive && onToast)
            onToast(e.message);
    } catch (...) {
        other = std::current_exception();
    }
    if (alive) {
        m_loadingMore = false;
        Q_EMIT changed();
    }
    if (other)
        std::rethrow_exception(other);
}

void MomentList::restore()
{
    if (!m_hub)
        return;
    const std::vector<json::object> cached = m_hub->readCache();
    // The cache only fills an empty list that is still loading; it does not replace posts already
    // there or a result that has come in.
    if (cached.empty() || !m_posts.isEmpty() || !m_loading)
        return;
    QList<Moment> posts;
    for (const json::object &o : cached)
        posts.append(Moment::from(json::value(o)));
    m_posts = std::move(posts);
    m_loading = false;
    Q_EMIT changed();
}

void MomentList::apply(const MomentChange &change)
{
    // An id means removal, a moment marked created goes to the front, and another moment replaces
    // the post with its ID. If nothing in the list is affected, the method returns without
    // emitting changed.
    if (!change.id.isEmpty()) {
        QList<Moment> rest;
        for (const Moment &p : m_posts)
            if (p.id != change.id)
                rest.append(p);
        if (rest.size() == m_posts.size())
            return;
        m_posts = std::move(rest);
    } else if (change.moment && change.created) {
        const Moment &m = *change.moment;
        // A refresh may have brought the new post already; it must not appear twice.
        if (std::any_of(m_posts.begin(), m_posts.end(), [&](const Moment &p) { return p.id == m.id; }))
            return;
        // Without this callback every created post is accepted.
        if (acceptsCreated && !acceptsCreated(m))
            return;
        QList<Moment> posts{m};
        posts.append(m_posts);
        m_posts = std::move(posts);
    } else if (change.moment) {
        bool hit = false;
        QList<Moment> posts = m_posts;
        for (Moment &p : posts)
            if (p.id == change.moment->id) {
                p = *change.moment;
                hit = true;
            }
        if (!hit)
            return;
        m_posts = std::move(posts);
    } else {
        return;
    }
    Q_EMIT changed();
}

} // namespace mv
