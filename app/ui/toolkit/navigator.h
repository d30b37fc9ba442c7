#pragma once
// The page stack. A Navigator holds routes, bottom to top; each route shows one page
// (a QWidget that owns its state). Opaque routes cover everything below them (the
// covered pages stay alive, hidden); transparent routes (dialogs, sheets, menus) show
// the routes below through an optional barrier. A pushed route's result is awaited:
//
//     const std::optional<QString> mail = co_await Navigator::of(this)->push<QString>(page);
//     // none when the page was closed without a value (Escape, back, barrier, removed)
//
// Navigators nest: a pane can hold its own Navigator, and Navigator::of() finds the
// nearest one, so a page opened from inside the pane covers only the pane. Escape (or
// the Back key) pops the innermost navigator that can pop, then the outer ones.
// Pages learn when they are covered and shown again (Route signals, MvPage hooks).

#include "core/co_guard.h"
#include "ui/toolkit/ui_env.h"

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QRect>

#include <any>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mv {

class Navigator;
class Route;
class ModalShell;

// Where a transparent route puts its page.
enum class RoutePlacement {
    Fill,     // the page covers the navigator and places its content itself
    Centre,   // a dialog: centred, at most the page's maximum width, kept inside the insets
    Bottom,   // a sheet: at the bottom edge, centred horizontally
    Anchored, // a menu: at RouteOptions::anchor (top-left), kept inside the insets
};

struct RouteOptions {
    QString name;
    // Opaque pages hide the routes below; transparent routes show them.
    bool opaque = true;
    // Transparent routes only:
    QColor barrier = Qt::transparent;    // painted over the routes below
    bool dismissible = true;             // a tap on the barrier closes the route without a value
    RoutePlacement placement = RoutePlacement::Fill;
    QMargins insets{40, 24, 40, 24};     // logical px the page keeps from the navigator's edges
    QPoint anchor;                       // Anchored: wanted top-left, navigator coordinates
    bool animate = true;

    static RouteOptions page(const QString &name = QString())
    {
        RouteOptions o;
        o.name = name;
        return o;
    }
    // A centred dialog over a dimmed barrier.
    static RouteOptions dialog(QColor barrier = QColor(0, 0, 0, 0x8A), bool dismissible = true)
    {
        RouteOptions o;
        o.opaque = false;
        o.barrier = barrier;
        o.dismissible = dismissible;
        o.placement = RoutePlacement::Centre;
        return o;
    }
    static RouteOptions sheet(QColor barrier = QColor(0, 0, 0, 0x8A))
    {
        RouteOptions o = dialog(barrier);
        o.placement = RoutePlacement::Bottom;
        o.insets = QMargins(0, 24, 0, 0);
        return o;
    }
    static RouteOptions menu(QPoint anchor)
    {
        RouteOptions o;
        o.opaque = false;
        o.placement = RoutePlacement::Anchored;
        o.anchor = anchor;
        o.insets = QMargins(8, 8, 8, 8);
        return o;
    }
};

// What a route was closed with (navigator.cpp). Shared by the route and everyone
// awaiting it.
struct RouteCompletion;
bool routeDone(const RouteCompletion *c);
// The value the route closed with; nullptr while open or when it closed without one.
const std::any *routeValue(const RouteCompletion *c);

// Waits for a route to close (the shared result of core/async.h, kept out of this
// header).
class RouteWait {
public:
    explicit RouteWait(std::shared_ptr<RouteCompletion> c);
    RouteWait(RouteWait &&other) noexcept;
    RouteWait &operator=(RouteWait &&) = delete;
    ~RouteWait();
    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> handle);

protected:
    struct Waiter;
    std::shared_ptr<RouteCompletion> m_c;
    std::unique_ptr<Waiter> m_waiter;
};

// Awaitable result of a pushed route: std::optional<T>, none when the route closed
// without a value. A value of another type than T is a programming error: it asserts
// in debug builds and reads as none in release builds.
template <typename T> class RouteResult {
public:
    RouteResult(std::shared_ptr<RouteCompletion> c, Route *route) : m_c(std::move(c)), m_route(route) {}

    auto operator co_await() const
    {
        struct Awaiter : RouteWait {
            using RouteWait::RouteWait;
            std::optional<T> await_resume() const { return RouteResult::read(m_c.get()); }
        };
        return Awaiter(m_c);
    }

    bool isDone() const { return !m_c || routeDone(m_c.get()); }
    std::optional<T> value() const { return read(m_c.get()); }
    Route *route() const { return m_route; }

private:
    static std::optional<T> read(const RouteCompletion *c)
    {
        const std::any *v = c ? routeValue(c) : nullptr;
        if (!v)
            return std::nullopt;
        if constexpr (std::is_same_v<T, std::any>) {
            return *v;
        } else {
            if (const T *typed = std::any_cast<T>(v))
                return *typed;
            Q_ASSERT_X(false, "RouteResult", "a route's value was awaited as another type than it was given");
            return std::nullopt;
        }
    }

    std::shared_ptr<RouteCompletion> m_c;
    QPointer<Route> m_route;
};

class Route : public QObject {
    Q_OBJECT
public:
    QWidget *page() const { return m_page; }
    // The widget the navigator stacks: the page, or for transparent routes with a
    // placement the shell that holds the page and paints the barrier.
    QWidget *widget() const;
    Navigator *navigator() const { return m_navigator; }
    const RouteOptions &options() const { return m_options; }
    QString name() const { return m_options.name; }
    bool isOpaque() const { return m_options.opaque; }
    // Has a barrier: input to the routes below is blocked.
    bool isModal() const { return !m_options.opaque && m_options.placement != RoutePlacement::Fill; }
    // The top route of its navigator.
    bool isCurrent() const;
    bool isDone() const;

    // Closes this route with or without a value: a pop when it is on top, a removal
    // otherwise. Nothing when it is already closed.
    void close() { finish(std::nullopt); }
    template <typename V> void close(V &&value) { finish(std::any(std::forward<V>(value))); }
    // The back action or a barrier tap: closes without a value unless the page refuses.
    void dismiss();

    // Asked before the back action pops this route; false refuses (the action is then
    // consumed). Direct pops and closes are not asked.
    void setWillPop(std::function<bool()> willPop) { m_willPop = std::move(willPop); }
    // Called once when the route closes, with its value (none without one).
    void onDone(std::function<void(const std::optional<std::any> &)> callback);

    template <typename T> RouteResult<T> result() { return RouteResult<T>(m_completion, this); }

signals:
    // A route was pushed above this one (it is no longer on top).
    void covered();
    // The route above went away; this route is on top again.
    void shownAgain();

private:
    friend class Navigator;
    Route(Navigator *navigator, QWidget *page, RouteOptions options);
    void finish(std::optional<std::any> value);

    Navigator *m_navigator;
    QPointer<QWidget> m_page;
    QPointer<ModalShell> m_shell;
    RouteOptions m_options;
    std::function<bool()> m_willPop;
    std::shared_ptr<RouteCompletion> m_completion;
    bool m_closed = false;
};

// Optional base of pages: hooks for being covered and shown again, a veto on the back
// action, and closing itself.
class MvPage : public MvView {
    Q_OBJECT
public:
    explicit MvPage(QWidget *parent = nullptr) : MvView(parent) {}
    Route *route() const { return m_route; }
    Navigator *navigator() const;
    void close()
    {
        if (m_route)
            m_route->close();
    }
    template <typename V> void close(V &&value)
    {
        if (m_route)
            m_route->close(std::forward<V>(value));
    }

protected:
    friend class Navigator;
    friend class Route;
    virtual void routeCovered() {}
    virtual void routeShown() {}
    // The back action wants to close this page; false keeps it.
    virtual bool willPop() { return true; }
    // The widget that takes the keyboard focus when the page comes on top.
    virtual QWidget *initialFocus() { return nullptr; }

private:
    QPointer<Route> m_route;
};

// Callers not yet moved to CoGuard read this; CoGuard(widget) says the same (false once
// the widget is gone or its page, or a page around it, has left its navigator). To be
// removed when the last caller has moved.
inline bool isMounted(const QWidget *widget) { return widget && CoGuard(widget).alive(); }

class NavigatorObserver {
public:
    virtual ~NavigatorObserver() = default;
    virtual void didPush(Route *route, Route *previous) { Q_UNUSED(route); Q_UNUSED(previous); }
    virtual void didPop(Route *route, Route *previous) { Q_UNUSED(route); Q_UNUSED(previous); }
    virtual void didRemove(Route *route, Route *previous) { Q_UNUSED(route); Q_UNUSED(previous); }
    virtual void didReplace(Route *newRoute, Route *oldRoute) { Q_UNUSED(newRoute); Q_UNUSED(oldRoute); }
};

class Navigator : public MvView {
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // The nearest navigator holding the widget, or nullptr.
    static Navigator *of(const QWidget *widget);
    // The outermost navigator holding the widget (the window's page navigator).
    static Navigator *rootOf(const QWidget *widget);
    // The route whose page holds the widget, or nullptr.
    static Route *routeOf(const QWidget *widget);

    // Pushes a page (the navigator takes ownership of it).
    template <typename T = std::any> RouteResult<T> push(QWidget *page, RouteOptions options = {})
    {
        return pushRoute(page, std::move(options))->template result<T>();
    }
    // Pushes a page in place of the top route, which closes with the given value.
    template <typename T = std::any> RouteResult<T> replace(QWidget *page, RouteOptions options = {},
                                                           std::optional<std::any> oldValue = std::nullopt)
    {
        return replaceRoute(page, std::move(options), std::move(oldValue))->template result<T>();
    }
    // Pushes a page, then removes the routes below it from the top down until one
    // satisfies the predicate (all of them when none does); they close without a value.
    template <typename T = std::any>
    RouteResult<T> pushAndRemoveUntil(QWidget *page, std::function<bool(Route *)> keep, RouteOptions options = {})
    {
        return pushAndRemoveUntilRoute(page, std::move(keep), std::move(options))->template result<T>();
    }

    Route *pushRoute(QWidget *page, RouteOptions options = {});
    Route *replaceRoute(QWidget *page, RouteOptions options = {}, std::optional<std::any> oldValue = std::nullopt);
    Route *pushAndRemoveUntilRoute(QWidget *page, std::function<bool(Route *)> keep, RouteOptions options = {});

    // Pops the top route with or without a value. The last route is never popped.
    bool pop() { return popWith(std::nullopt); }
    template <typename V> bool pop(V &&value) { return popWith(std::any(std::forward<V>(value))); }
    bool popWith(std::optional<std::any> value);
    // Pops until the predicate holds for the top route (or one route is left).
    void popUntil(const std::function<bool(Route *)> &predicate);
    // Removes a route anywhere in the stack; it closes with the value.
    void removeRoute(Route *route, std::optional<std::any> value = std::nullopt);

    // The back action: asks the top route (willPop), then pops it. False when this
    // navigator cannot pop (one route left), so the action may go to an outer one.
    bool handleBack();
    bool canPop() const { return m_routes.size() > 1; }
    int depth() const { return int(m_routes.size()); }
    Route *current() const { return m_routes.empty() ? nullptr : m_routes.back(); }
    // Bottom to top.
    QList<Route *> routes() const;
    // Whether a route above the given one is an opaque page or a modal route.
    bool coveredByPageAbove(const Route *route) const;

    void addObserver(NavigatorObserver *observer);
    void removeObserver(NavigatorObserver *observer);

signals:
    // After every change of the stack.
    void routesChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class Route;
    Route *makeRoute(QWidget *page, RouteOptions options);
    void install(Route *route, Route *previous);
    // Takes the route out of the stack and its widget off screen; its completion is
    // queued for flush().
    void detach(Route *route, std::optional<std::any> value, bool animateOut);
    void refreshVisibility();
    void focusCurrent();
    void flush();

    std::vector<Route *> m_routes;
    std::vector<NavigatorObserver *> m_observers;
    std::vector<std::pair<std::shared_ptr<RouteCompletion>, std::optional<std::any>>> m_toComplete;
    int m_depthOfOp = 0;
};

} // namespace mv
