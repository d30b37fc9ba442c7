/*
 * Keeps a stack of routes and the order in which a change to it reaches the outside. An operation
 * alters m_routes through install() and detach(), brings visibility and focus in line, and tells
 * the observers. Values for those waiting on closed routes are collected meanwhile, and flush()
 * delivers them once the outermost operation has ended, which m_depthOfOp tracks. A route shares
 * its RouteCompletion with its waiters, so the result outlives the route and its page, both of
 * which are deleted later from the event loop.
 */
#include "ui/toolkit/navigator.h"

#include "core/async.h"
#include "core/co_guard.h"
#include "ui/toolkit/after_frame.h"
#include "ui/toolkit/dialog_script.h"
#include "ui/toolkit/modal_shell.h"
#include "ui/toolkit/motion.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace mv {

namespace {

// A picture of a route that just closed, moving out while the stack below is already
// live. Only drawn; takes no input.
class Ghost : public QWidget {
public:
    Ghost(QWidget *parent, const QRect &rect, QPixmap picture, bool slide)
        : QWidget(parent), m_picture(std::move(picture)), m_slide(slide)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(rect);
        show();
        raise();
        // The ghost owns its animation and deletes itself at the end; if the navigator goes first,
        // it takes the ghost along as its child.
        animate(
            this, m_slide ? 200 : 130, QEasingCurve::InCubic,
            [this](double t) {
                m_t = t;
                update();
            },
            [this] { deleteLater(); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setOpacity(1.0 - m_t);
        // Halfway through, a sliding ghost 800 wide is shifted by 100 and half transparent.
        const double dx = m_slide ? m_t * width() * 0.25 : 0.0;
        p.drawPixmap(QPointF(dx, 0), m_picture);
    }

private:
    QPixmap m_picture;
    bool m_slide;
    double m_t = 0;
};

} // namespace

// --- RouteCompletion ---

struct RouteCompletion {
    RouteCompletion() { result.begin(); }
    void complete(std::optional<std::any> v);

    bool done = false;
    std::optional<std::any> value;
    std::vector<std::function<void(const std::optional<std::any> &)>> callbacks;
    SharedResult<void> result; // settled once, after the callbacks ran: resumes the awaiters
};

// The first call wins; later ones change nothing.
void RouteCompletion::complete(std::optional<std::any> v)
{
    if (done)
        return;
    done = true;
    value = std::move(v);
    // The list is moved out before it is walked, so a callback may call onDone() again: done is
    // already set, and the new callback runs at once instead of growing the list.
    auto cbs = std::move(callbacks);
    callbacks.clear();
    for (auto &cb : cbs)
        cb(value);
    result.settle();
}

bool routeDone(const RouteCompletion *c) { return c->done; }

// Null means that the route closed without a value.
const std::any *routeValue(const RouteCompletion *c) { return c->value ? &*c->value : nullptr; }

// Keeps the shared result's awaiter at a fixed address while the coroutine is suspended, even if
// the RouteWait is moved. Its type is taken from wait() itself.
struct RouteWait::Waiter {
    decltype(std::declval<SharedResult<void> &>().wait()) awaiter;
};

RouteWait::RouteWait(std::shared_ptr<RouteCompletion> c) : m_c(std::move(c)) {}
RouteWait::RouteWait(RouteWait &&other) noexcept : m_c(std::move(other.m_c)), m_waiter(std::move(other.m_waiter)) {}
// Defined here because Waiter is a complete type only from this point on.
RouteWait::~RouteWait() = default;

// With no completion, or one already settled, the coroutine goes on without suspending.
bool RouteWait::await_ready() const noexcept { return !m_c || !m_c->result.pending(); }

void RouteWait::await_suspend(std::coroutine_handle<> handle)
{
    m_waiter.reset(new Waiter{m_c->result.wait()});
    m_waiter->awaiter.await_suspend(handle);
}

// --- Route ---

Route::Route(Navigator *navigator, QWidget *page, RouteOptions options)
    : QObject(navigator), m_navigator(navigator), m_page(page), m_options(std::move(options)),
      m_completion(std::make_shared<RouteCompletion>())
{
}

// The widget the navigator stacks, shows and hides: the shell where there is one, with the page
// inside it, otherwise the page itself.
QWidget *Route::widget() const
{
    if (m_shell)
        return m_shell;
    return m_page;
}

// detach() sets m_closed, while done follows in flush(). In between the route already counts as
// done, though its value has not arrived.
bool Route::isDone() const { return m_closed || m_completion->done; }

bool Route::isCurrent() const { return m_navigator && m_navigator->current() == this; }

// Does nothing for a route that is done or no longer on its navigator's stack. A route alone on
// the stack stays too, as popWith() does not take the last one.
void Route::finish(std::optional<std::any> value)
{
    if (isDone() || !m_navigator)
        return;
    const auto &routes = m_navigator->m_routes;
    if (std::find(routes.begin(), routes.end(), this) == routes.end())
        return;
    if (isCurrent())
        m_navigator->popWith(std::move(value));
    else
        m_navigator->removeRoute(this, std::move(value));
}

// Asks the route's handler first and then the page; either can refuse. close() skips both
// questions.
void Route::dismiss()
{
    if (m_willPop && !m_willPop())
        return;
    if (auto *page = qobject_cast<MvPage *>(m_page.data()); page && !page->willPop())
        return;
    close();
}

void Route::onDone(std::function<void(const std::optional<std::any> &)> callback)
{
    // A callback that comes after completion runs within this call, with the stored value.
    if (m_completion->done) {
        callback(m_completion->value);
        return;
    }
    m_completion->callbacks.push_back(std::move(callback));
}

// Searches the parents while the page has no route, which is also the case after detach() has
// cleared it.
Navigator *MvPage::navigator() const { return m_route ? m_route->navigator() : Navigator::of(this); }

// --- Navigator ---

namespace {
// A covered route keeps the control inside it that had the focus when a route was
// pushed over it.
constexpr char focusWhenCovered[] = "focusWhenCovered";

void rememberFocus(Route *route)
{
    QWidget *focused = QApplication::focusWidget();
    QWidget *own = route->widget();
    const bool inside = focused && own && own->isAncestorOf(focused);
    // Focus elsewhere clears the property, so that no older control is restored. The guarded
    // pointer reads as null if the control is deleted while covered.
    route->setProperty(focusWhenCovered, inside ? QVariant::fromValue(QPointer<QWidget>(focused)) : QVariant());
}

QWidget *takeRememberedFocus(Route *route)
{
    const auto widget = route->property(focusWhenCovered).value<QPointer<QWidget>>();
    // Taken only once: a later focusCurrent() falls back to the page's own choice.
    route->setProperty(focusWhenCovered, QVariant());
    return widget;
}
} // namespace

Navigator::Navigator(QWidget *parent) : MvView(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    // Keyboard focus never rests in a route covered by a modal route above it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!now || m_routes.size() < 2)
            return;
        // Looks for the topmost modal or opaque route; focus landing in one below it is sent back
        // to the current route. With a page, a plain menu and a modal dialog, the index is 2, and
        // both the page and the menu are closed to focus. Routes above that index may hold it.
        int topModal = -1;
        for (int i = int(m_routes.size()) - 1; i >= 0; --i) {
            if (m_routes[i]->isModal() || m_routes[i]->isOpaque()) {
                topModal = i;
                break;
            }
        }
        if (topModal <= 0)
            return;
        for (int i = 0; i < topModal; ++i) {
            QWidget *w = m_routes[i]->widget();
            if (w && (w == now || w->isAncestorOf(now))) {
                focusCurrent();
                return;
            }
        }
    });
}

Navigator::~Navigator()
{
    // The window may still close, and move the focus, while the widget base is torn
    // down: the routes are gone by then.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // Everyone still waiting hears "no value", after this navigator is gone, so that
    // their guards see it gone.
    auto routes = std::move(m_routes);
    // Must be empty before the base class deletes the children, so that nothing reacting to their
    // end finds a route here.
    m_routes.clear();
    for (Route *r : routes) {
        if (r->m_page)
            disconnect(r->m_page, nullptr, this, nullptr);
        // Held by shared pointer, as the queued call runs when both the route and the navigator
        // may be gone.
        auto completion = r->m_completion;
        if (completion->done)
            continue;
        QMetaObject::invokeMethod(
            qApp, [completion] { completion->complete(std::nullopt); }, Qt::QueuedConnection);
    }
}

Navigator *Navigator::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *n = qobject_cast<const Navigator *>(w))
            return const_cast<Navigator *>(n);
    }
    return nullptr;
}

Navigator *Navigator::rootOf(const QWidget *widget)
{
    // Climbs to the top without stopping at the first match, so that the outermost navigator wins,
    // where of() returns the nearest.
    Navigator *found = nullptr;
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *n = qobject_cast<const Navigator *>(w))
            found = const_cast<Navigator *>(n);
    }
    return found;
}

Route *Navigator::routeOf(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        // Only a direct child of a navigator can be a route's widget. If that child belongs to no
        // route, the climb goes on to an outer navigator.
        auto *n = qobject_cast<Navigator *>(w->parentWidget());
        if (!n)
            continue;
        for (Route *r : n->m_routes)
            if (r->widget() == w)
                return r;
    }
    return nullptr;
}

QList<Route *> Navigator::routes() const { return QList<Route *>(m_routes.begin(), m_routes.end()); }

// A plain route above, neither opaque nor modal, does not count as covering; a route not on the
// stack gives false.
bool Navigator::coveredByPageAbove(const Route *route) const
{
    const auto it = std::find(m_routes.begin(), m_routes.end(), route);
    if (it == m_routes.end())
        return false;
    for (auto j = it + 1; j != m_routes.end(); ++j)
        if ((*j)->isOpaque() || (*j)->isModal())
            return true;
    return false;
}

void Navigator::addObserver(NavigatorObserver *observer)
{
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void Navigator::removeObserver(NavigatorObserver *observer) { std::erase(m_observers, observer); }

// Ties route and page together and parents the page, but leaves the stack alone; install() does
// that part.
Route *Navigator::makeRoute(QWidget *page, RouteOptions options)
{
    auto *route = new Route(this, page, std::move(options));
    if (auto *p = qobject_cast<MvPage *>(page))
        p->m_route = route;
    // The shell takes the page as its own child. Opaque or filling pages sit directly in the
    // navigator.
    if (!route->m_options.opaque && route->m_options.placement != RoutePlacement::Fill)
        route->m_shell = new ModalShell(route, page, this);
    else
        page->setParent(this);
    // A page deleted by someone else takes its route with it.
    connect(page, &QObject::destroyed, this, [this, route] {
        // Serves deletion from outside only: detach() drops this connection before it deletes the
        // page itself.
        if (std::find(m_routes.begin(), m_routes.end(), route) != m_routes.end())
            removeRoute(route);
    });
    return route;
}

void Navigator::install(Route *route, Route *previous)
{
    QWidget *w = route->widget();
    // Must come before the new widget is shown and focused, or the control to return to would be
    // lost.
    if (previous)
        rememberFocus(previous);
    w->setGeometry(rect());
    m_routes.push_back(route);
    w->show();
    w->raise();
    if (route->m_shell)
        route->m_shell->startEntry();
    else if (route->m_options.opaque && route->m_options.animate && previous && motionEnabled()) {
        QPointer<QWidget> page = w;
        animate(
            w, 220, QEasingCurve::OutCubic,
            [this, page](double t) {
                if (page)
                    page->move(int((1.0 - t) * dp(48)), 0);
            },
            [this, page] {
                // Uses the navigator's size at the end of the slide, which may differ from the one
                // at its start.
                if (page)
                    page->setGeometry(rect());
            });
    }
    // An opaque route hides those below it at once, even while it is still sliding in.
    refreshVisibility();
    focusCurrent();
    if (previous) {
        emit previous->covered();
        if (auto *p = qobject_cast<MvPage *>(previous->page()))
            p->routeCovered();
    }
    if (auto *target = dynamic_cast<ScriptTarget *>(route->page()); target && DialogScript::current()) {
        QPointer<QWidget> page = route->page();
        // The answer waits for a frame, by which time the page, the route or the script may have
        // ended, so each is checked again. The target points into the page and is valid only as
        // long as the page is.
        afterFrame(route, [route, target, page] {
            if (auto *script = DialogScript::current(); script && page && !route->isDone())
                script->answer(target, route);
        });
    }
}

Route *Navigator::pushRoute(QWidget *page, RouteOptions options)
{
    Route *previous = current();
    Route *route = makeRoute(page, std::move(options));
    // While the depth is raised, an operation started by an observer or a signal handler returns
    // from flush() without completing anyone.
    ++m_depthOfOp;
    install(route, previous);
    // Walks a copy, so an observer may add or remove observers during the call; the change counts
    // from the next notification.
    for (auto *o : std::vector(m_observers))
        o->didPush(route, previous);
    emit routesChanged();
    --m_depthOfOp;
    flush();
    return route;
}

Route *Navigator::replaceRoute(QWidget *page, RouteOptions options, std::optional<std::any> oldValue)
{
    Route *old = current();
    Route *route = makeRoute(page, std::move(options));
    ++m_depthOfOp;
    // Detaching before installing lets even the only route be replaced, which popWith() would
    // refuse.
    if (old)
        detach(old, std::move(oldValue), false);
    Route *below = current();
    // Without a previous route there is no slide, no remembered focus and no covered() signal.
    install(route, nullptr);
    Q_UNUSED(below);
    for (auto *o : std::vector(m_observers))
        o->didReplace(route, old);
    emit routesChanged();
    --m_depthOfOp;
    flush();
    return route;
}

Route *Navigator::pushAndRemoveUntilRoute(QWidget *page, std::function<bool(Route *)> keep, RouteOptions options)
{
    Route *previous = current();
    Route *route = makeRoute(page, std::move(options));
    ++m_depthOfOp;
    install(route, previous);
    for (auto *o : std::vector(m_observers))
        o->didPush(route, previous);
    // Removes downwards from just below the new route. With A, B, C and a new D, and a keep that
    // accepts only A, C goes first, then B, leaving A and D. Without a keep only D stays. Waiters
    // of the removed routes get no value.
    while (m_routes.size() > 1) {
        Route *below = m_routes[m_routes.size() - 2];
        if (keep && keep(below))
            break;
        detach(below, std::nullopt, false);
        Route *under = m_routes.size() > 1 ? m_routes[m_routes.size() - 2] : nullptr;
        for (auto *o : std::vector(m_observers))
            o->didRemove(below, under);
    }
    refreshVisibility();
    emit routesChanged();
    --m_depthOfOp;
    flush();
    return route;
}

bool Navigator::popWith(std::optional<std::any> value)
{
    if (m_routes.size() <= 1)
        return false;
    Route *route = m_routes.back();
    ++m_depthOfOp;
    detach(route, std::move(value), true);
    Route *top = current();
    // Comes before the focus step, which accepts the remembered control only if it is visible
    // again.
    refreshVisibility();
    focusCurrent();
    if (top) {
        emit top->shownAgain();
        if (auto *p = qobject_cast<MvPage *>(top->page()))
            p->routeShown();
    }
    for (auto *o : std::vector(m_observers))
        o->didPop(route, top);
    emit routesChanged();
    --m_depthOfOp;
    flush();
    return true;
}

// The first route stays whatever the predicate says; an empty predicate pops down to it.
void Navigator::popUntil(const std::function<bool(Route *)> &predicate)
{
    while (m_routes.size() > 1 && !(predicate && predicate(m_routes.back())))
        pop();
}

void Navigator::removeRoute(Route *route, std::optional<std::any> value)
{
    const auto it = std::find(m_routes.begin(), m_routes.end(), route);
    if (it == m_routes.end())
        return;
    // With others below, the top route takes the popping path. The only route goes on from here
    // and leaves the stack empty, for example when its page was deleted.
    if (route == current()) {
        if (m_routes.size() > 1) {
            popWith(std::move(value));
            return;
        }
    }
    ++m_depthOfOp;
    const bool wasTop = route == current();
    detach(route, std::move(value), false);
    Route *top = current();
    refreshVisibility();
    if (wasTop)
        focusCurrent();
    for (auto *o : std::vector(m_observers))
        o->didRemove(route, top);
    emit routesChanged();
    --m_depthOfOp;
    flush();
}

void Navigator::detach(Route *route, std::optional<std::any> value, bool animateOut)
{
    std::erase(m_routes, route);
    // Otherwise the page's later deletion would lead back into removeRoute().
    if (route->m_page)
        disconnect(route->m_page, &QObject::destroyed, this, nullptr);
    if (auto *p = qobject_cast<MvPage *>(route->m_page.data()))
        p->m_route = nullptr;
    QWidget *w = route->widget();
    // Steps guarded by the page (CoGuard) stop from now on.
    CoGuard::markEnded(route->m_page);
    if (w) {
        CoGuard::markEnded(w);
        // The picture is taken before the widget is hidden. Opaque routes slide out, others only
        // fade.
        if (animateOut && route->m_options.animate && motionEnabled() && w->isVisible() && !w->size().isEmpty())
            new Ghost(this, w->geometry(), w->grab(), route->m_options.opaque);
        w->hide();
        // Deferred, since the call often comes from an event handler inside this very widget.
        w->deleteLater();
    }
    // Closed from now on; the value reaches the waiters in flush(), once the stack is
    // consistent again.
    route->m_closed = true;
    m_toComplete.emplace_back(route->m_completion, std::move(value));
    // Deferred as well: the callers still hand this pointer to the observers after detaching.
    route->deleteLater();
}

void Navigator::refreshVisibility()
{
    // Hides what lies below the topmost opaque route. With two opaque pages and a menu, the first
    // page is hidden and the other two routes are shown. Without an opaque route all are shown.
    int firstShown = 0;
    for (int i = int(m_routes.size()) - 1; i >= 0; --i) {
        if (m_routes[i]->isOpaque()) {
            firstShown = i;
            break;
        }
    }
    for (int i = 0; i < int(m_routes.size()); ++i) {
        QWidget *w = m_routes[i]->widget();
        if (!w)
            continue;
        if (i < firstShown)
            w->hide();
        else if (!w->isVisible())
            w->show();
    }
}

void Navigator::focusCurrent()
{
    Route *top = current();
    // A hidden navigator leaves the focus alone, and the remembered control is kept for later.
    if (!top || !isVisible())
        return;
    QWidget *target = nullptr;
    // Back on top: the control that had the focus before (the one that opened the menu
    // or dialog now closed) takes it again while it can.
    if (QWidget *was = takeRememberedFocus(top); was && top->widget() && top->widget()->isAncestorOf(was) &&
                                                 was->isVisible() && was->isEnabled() &&
                                                 was->focusPolicy() != Qt::NoFocus)
        target = was;
    if (!target)
        if (auto *p = qobject_cast<MvPage *>(top->page()))
            target = p->initialFocus();
    if (!target && top->page() && top->page()->focusPolicy() != Qt::NoFocus)
        target = top->page();
    // The last choice is the navigator itself, so that Escape and Back still reach
    // keyPressEvent().
    if (!target)
        target = this;
    target->setFocus(Qt::OtherFocusReason);
}

void Navigator::flush()
{
    // Inside a nested operation the values stay queued; the outermost one delivers them.
    if (m_depthOfOp > 0 || m_toComplete.empty())
        return;
    // Moved into a local, because a completion may push or pop and so queue and flush again. The
    // loop touches no member, so it does not depend on the navigator outliving a callback.
    auto batch = std::move(m_toComplete);
    m_toComplete.clear();
    for (auto &[completion, value] : batch)
        completion->complete(std::move(value));
}

// The result tells whether the request was used up. A refusal by the route or page also counts, so
// that the key does not go on to an outer navigator; with a single route it is passed on.
bool Navigator::handleBack()
{
    Route *top = current();
    if (!top || m_routes.size() <= 1)
        return false;
    if (top->m_willPop && !top->m_willPop())
        return true;
    if (auto *p = qobject_cast<MvPage *>(top->page()); p && !p->willPop())
        return true;
    popWith(std::nullopt);
    return true;
}

void Navigator::resizeEvent(QResizeEvent *)
{
    for (Route *r : m_routes)
        if (QWidget *w = r->widget())
            w->setGeometry(rect());
}

void Navigator::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) && event->modifiers() == Qt::NoModifier) {
        if (handleBack()) {
            event->accept();
            return;
        }
    }
    event->ignore();
}

} // namespace mv
