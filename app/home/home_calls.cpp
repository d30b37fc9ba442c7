#include "home/home_calls.h"

#include "home/home_page_state.h"
#include "home/home_people_rules.h"

#include "calls/call_views.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/im_gateway.h"
#include "core/lang.h"
#include "services/media_consent.h"
#include "session/account_session.h"
#include "session/social_book.h"
#include "session/thread_book.h"
#include "session/standing.h"

#include <QEvent>
#include <QWidget>

namespace mv {

HomeCalls::HomeCalls(HomePageState &home) : m_home(home) {}

HomeCalls::~HomeCalls()
{
    // The screen goes (a switch, a sign-out): its account's call is left. The call
    // session itself ends with the account's link.
    if (m_session) {
        m_session->leave();
        m_session->setOnScreen(false);
    }
}

CallSession *HomeCalls::session()
{
    AccountSession &account = m_home.account();
    if (m_devices)
        account.setCallDevices(m_devices);
    CallSession *call = account.calls();
    if (!call)
        return nullptr;
    if (call != m_session) {
        // The account's call, made now or brought along from the background.
        m_session = call;
        m_callShown = call->phase() != CallPhase::idle;
        call->setOnScreen(true);
        QObject::connect(call, &CallSession::changed, this, [this, call] {
            if (call == m_session)
                tellEnding();
        });
        mountStage();
        emit sessionChanged();
    } else if (!m_stage) {
        mountStage(); // the screen was not there when the call was made
    }
    return call;
}

void HomeCalls::mountStage()
{
    delete m_stage;
    QWidget *screen = qobject_cast<QWidget *>(m_home.widget().screen.data());
    if (!screen || !m_session)
        return;
    CallSession *call = m_session.data();
    const QPointer<QWidget> where = screen;
    auto consent = [where](bool video) -> QCoro::Task<bool> {
        if (!where)
            co_return false;
        co_return co_await confirmCallMedia(where, video);
    };
    m_stage = new CallStage(call, consent, screen);
    m_stage->setGeometry(screen->rect());
    screen->installEventFilter(this);
    QObject::connect(call, &CallSession::changed, m_stage, [stage = m_stage] {
        if (stage && stage->isVisible())
            stage->raise();
    });
}

void HomeCalls::tellEnding()
{
    if (m_session->phase() != CallPhase::idle) {
        m_callShown = true;
        return;
    }
    // The session clears first and sets its notice after: wait for the notice.
    if (!m_callShown || m_session->notice().isEmpty())
        return;
    m_callShown = false;
    m_home.toast(m_session->notice());
}

bool HomeCalls::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && m_stage && watched == m_stage->parentWidget())
        m_stage->setGeometry(m_stage->parentWidget()->rect());
    return QObject::eventFilter(watched, event);
}

bool HomeCalls::canCall(const Thread &t) const
{
    if (t.isGroup || m_home.rules().isSavedThread(t))
        return false;
    const SocialBook &people = m_home.account().people();
    const Ref<AccountStanding> &own = m_home.account().standing().own();
    const bool deleted = own && own->status == QLatin1String("deleted");
    return people.isFriend(t.id) && !people.isBlocked(t.id) && !deleted;
}

QCoro::Task<void> HomeCalls::startCall(QString kind)
{
    const ThreadPtr t = m_home.active();
    if (!t || !canCall(*t))
        co_return;
    CallSession *call = session();
    if (!call)
        co_return;
    if (call->phase() != CallPhase::idle) {
        m_home.toast(call->phase() == CallPhase::away ? L("正在另一台设备通话中，不能再打电话")
                                                       : L("您已经在通话中啦！"));
        co_return;
    }
    CoGuard alive({&m_home, call});
    QWidget *screen = qobject_cast<QWidget *>(m_home.widget().screen.data());
    const bool go = screen && co_await confirmCallMedia(screen, kind == QLatin1String("video"));
    if (!alive || !go)
        co_return;
    const QString face = t->face.isEmpty() ? m_home.rules().faceOf(t->id) : t->face;
    const QString peer = t->id;
    const QString title = t->title.isEmpty() ? m_home.rules().nameOf(peer) : t->title;
    // An invite that could not be sent ends the call: its notice shows as the ending's.
    co_await call->invite(kind, peer, title, face);
}

void HomeCalls::onPushed(const TextMessage &message)
{
    if (!isCallSignal(message))
        return;
    CallSession *call = session();
    if (!call)
        return;
    const QString me = m_home.myID();
    const QString other = message.sendID() == me ? message.recvID() : message.sendID();
    call->handleMessage(message, m_home.rules().faceOf(other), m_home.rules().nameOf(other));
}

void HomeCalls::settleAway()
{
    if (!m_session || m_session->phase() != CallPhase::away)
        return;
    const ThreadPtr t = m_home.threads().value(QStringLiteral("u:") + m_session->peer());
    if (!t)
        return;
    m_session->settleAway(t->messages.mid(std::max<qsizetype>(0, t->messages.size() - 40)));
}

} // namespace mv
