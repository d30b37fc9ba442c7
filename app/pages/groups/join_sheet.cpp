/*
 * Builds the join sheet once in its constructor and runs the caller's join step as a coroutine
 * guarded by a busy flag. The join button and Enter both lead to join(); the cancel button and
 * Escape both close with false, and while a join runs none of them has an effect.
 * showInviteJoinSheet() pushes the sheet and waits for the value passed to close(), which becomes
 * its own result.
 */
#include "pages/groups/join_sheet.h"

#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "pages/groups/group_rules.h"
#include "pages/people/page_button.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace mv {

QString groupJoinSubtitle(bool isPublic, int64_t members)
{
    return L(isPublic ? QStringLiteral("公开群") : QStringLiteral("私有群")) + QStringLiteral(" · ")
           + groupMembersLine(members);
}

JoinSheet::JoinSheet(Inputs in, QWidget *parent) : MvPage(parent), m_in(std::move(in))
{
    setAccessibleName(m_in.title);
    setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(dpi(24), dpi(20), dpi(24), dpi(16));
    column->setSpacing(0);
    auto *avatar = new JbAvatar(m_in.title, 36, m_in.face);
    column->addWidget(avatar, 0, Qt::AlignHCenter);
    column->addSpacing(dpi(12));
    JbTextStyle title;
    title.size = 20;
    title.weight = 700;
    title.alignment = Qt::AlignHCenter;
    column->addWidget(new JbText(m_in.title, title));
    column->addSpacing(dpi(4));
    JbTextStyle sub;
    sub.colour = [](bool dark) { return Jb::sub(dark); };
    sub.alignment = Qt::AlignHCenter;
    column->addWidget(new JbText(m_in.subtitle, sub));
    if (!m_in.about.isEmpty()) {
        column->addSpacing(dpi(10));
        JbTextStyle about;
        about.alignment = Qt::AlignHCenter;
        about.lineHeight = 1.4;
        about.maxLines = 6;
        column->addWidget(new JbText(m_in.about, about));
    }
    column->addSpacing(dpi(20));
    // The button callbacks hold a guarded pointer, so one that runs after the sheet is gone does
    // nothing.
    QPointer<JoinSheet> self = this;
    m_join = new PageButton(m_in.action, PageButton::Look::filled, [self] {
        if (self)
            startDetached(self->join());
    });
    column->addWidget(m_join);
    column->addSpacing(dpi(8));
    m_cancel = new PageButton(L(QStringLiteral("取消")), PageButton::Look::outlined, [self] {
        if (self && !self->m_busy)
            self->close(false);
    });
    column->addWidget(m_cancel);
}

QWidget *JoinSheet::initialFocus() { return m_join; }

QSize JoinSheet::sizeHint() const { return QSize(dpi(560), MvPage::sizeHint().height()); }

void JoinSheet::showBusy()
{
    m_join->setEnabledLook(!m_busy);
    m_cancel->setEnabledLook(!m_busy);
}

QCoro::Task<> JoinSheet::join()
{
    if (m_busy)
        co_return;
    // The sheet may be destroyed while the join step is awaited, so after the wait members are
    // touched only when this guard still holds.
    CoGuard alive(this);
    // Set before the first wait, so a second click or Enter returns at once and the step does not
    // run twice in parallel.
    m_busy = true;
    showBusy();
    try {
        if (m_in.onJoin)
            co_await m_in.onJoin();
        if (alive) {
            m_busy = false;
            close(true);
        }
        // Leaves here on success, so the code after the handlers, which wakes the buttons for
        // another try, runs only after a failure.
        co_return;
    } catch (const ChatApiException &e) {
        if (alive)
            showCenterToast(this, e.message);
    } catch (const std::exception &e) {
        // Anything else is not the service's answer: say that the join did not go through.
        if (alive)
            showCenterToast(this, L(QStringLiteral("暂时连不上")));
    }
    if (alive) {
        m_busy = false;
        showBusy();
    }
}

void JoinSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const double radius = dp(16);
    QPainterPath path;
    // The path goes up the left side, round both top corners and down the right. The bottom
    // corners stay square. A sweep of -90 turns clockwise in Qt: from 180 (left) to 90 (top), then
    // from 90 to 0 (right).
    path.moveTo(r.left(), r.bottom());
    path.lineTo(r.left(), r.top() + radius);
    path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
    path.lineTo(r.right() - radius, r.top());
    path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(r.right(), r.bottom());
    path.closeSubpath();
    p.fillPath(path, Jb::surface(this));
}

void JoinSheet::keyPressEvent(QKeyEvent *event)
{
    // Escape is consumed even while busy, so it does not reach the base page's key handling during
    // a join.
    if (event->key() == Qt::Key_Escape) {
        if (!m_busy)
            close(false);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        startDetached(join());
        return;
    }
    MvPage::keyPressEvent(event);
}

QCoro::Task<bool> showInviteJoinSheet(QWidget *context, JoinSheet::Inputs in)
{
    Navigator *nav = dialogNavigator(context);
    if (!nav)
        co_return false;
    const std::optional<bool> joined = co_await nav->push<bool>(new JoinSheet(std::move(in)), RouteOptions::sheet());
    // A sheet that went away without giving a value counts as not joined.
    co_return joined.value_or(false);
}

} // namespace mv
