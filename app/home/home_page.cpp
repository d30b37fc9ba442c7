#include "home/home_page.h"

#include "home/home_detail_host.h"
#include "home/home_frame.h"
#include "home/home_page_state.h"
#include "ui/toolkit/after_frame.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace mv {

HomePage::HomePage(Seams seams, Session session, bool fresh, QString openKey, bool start, QWidget *parent)
    : MvPage(parent), m_home(std::make_unique<HomePageState>())
{
    setObjectName(QStringLiteral("homePage"));
    m_frame = new HomeFrame(m_home.get(), this);
    m_home->attachFrame(m_frame);
    HomePageInputs inputs;
    inputs.session = std::move(session);
    inputs.seams = std::move(seams);
    inputs.fresh = fresh;
    inputs.openKey = std::move(openKey);
    inputs.screen = this;
    m_home->mount(std::move(inputs));
    // Built before the inputs were mounted, the frame takes up the download center now.
    m_frame->followDownloads();
    connect(m_home.get(), &HomePageState::replaceHome, this, [this](const QString &email) {
        Navigator *nav = Navigator::of(this);
        if (!nav)
            return;
        Session moved = m_home->widget().session;
        moved.email = email;
        nav->replaceRoute(new HomePage(m_home->widget().seams, moved, false), RouteOptions::page(QStringLiteral("/home")));
    });
    qApp->installEventFilter(this);
    if (start)
        m_home->initState();
    m_home->setState();
}

HomePage::~HomePage()
{
    qApp->removeEventFilter(this);
    // The widgets go before the controller they call into.
    delete m_frame;
    m_frame = nullptr;
    m_home->attachFrame(nullptr);
    if (m_home->mounted())
        m_home->dispose();
}

void HomePage::resizeEvent(QResizeEvent *) { m_frame->setGeometry(rect()); }

bool HomePage::willPop()
{
    // The single pane's back leaves the open chat first.
    HomePageState &h = *m_home;
    if (!h.screen().pane.split && h.screen().chatOpen) {
        h.leaveChat();
        return false;
    }
    if (!h.screen().pane.split && h.screen().groupsLayer) {
        h.peopleOpeners().closeGroupsLayer();
        return false;
    }
    return true;
}

namespace {

bool isPointerInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
        return true;
    default:
        return false;
    }
}

// The widget is in the window, or in a dialog or menu opened over it.
bool overWindow(const QWidget *widget, const QWidget *window)
{
    for (const QWidget *w = widget ? widget->window() : nullptr; w;
         w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
        if (w == window)
            return true;
    }
    return false;
}

} // namespace

bool HomePage::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees every event of the application (each paint of each widget too):
    // only keys, shortcuts and pointer input concern it, and the rest leaves at once.
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride
        && !isPointerInput(type))
        return false;
    // While the lock screen is up every key and pointer event is the lock's.
    if (!isVisible() || m_home->lockShown())
        return false;
    // Pointer input on this screen keeps this desktop counted as in use.
    if (isPointerInput(event->type()) && overWindow(qobject_cast<QWidget *>(watched), window()))
        m_home->presence().noteInput();
    // Only events of this page's window, and only once (the filter sees each event at
    // the object it is sent to).
    const auto *w = qobject_cast<QWidget *>(watched);
    if (!w || w->window() != window())
        return false;
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        if (watched != QApplication::focusWidget() && watched != w->window())
            return false;
        // Keys in an overlay over the page (a preview, a sheet) are the overlay's own.
        if (watched != w->window() && !isAncestorOf(w))
            return false;
        return m_home->keys().deskKey(static_cast<QKeyEvent *>(event));
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // Ctrl+Tab is the chat step, not the focus chain.
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->modifiers() & Qt::ControlModifier) && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress && (static_cast<QMouseEvent *>(event)->buttons() & Qt::BackButton)) {
        return m_home->navigation().escape();
    }
    return false;
}

} // namespace mv

// ---- The controller's build: the frame updates from the fields. ----------------------------

void mv::HomePageState::build()
{
    m_account->reads().badgeSoon();
    if (auto *frame = qobject_cast<HomeFrame *>(m_frameView.data()))
        frame->rebuild();
    // After the frame: the banner follows its content, and the shown chat is read.
    const QPointer<HomePageState> self = this;
    if (alerts().bannerMoved())
        afterFrame(this, [self] {
            if (self)
                self->alerts().placeBanner();
        });
    if (const ThreadPtr t = active(); t && t->unread > 0)
        afterFrame(this, [self] {
            if (self)
                self->seeShownChat();
        });
}
