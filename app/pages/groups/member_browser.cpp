/*
 * Loads a group's members through the caller's function and shows them as rows the caller builds,
 * under a search field. reload() fetches the list, rebuild() makes the rows anew and filter()
 * decides which of them are visible; typing runs filter() alone, so the widgets survive a search.
 * m_built matches m_members index by index, while m_rows holds just the rows that pass. Rows are
 * given a callback that reloads the list, so a load can begin from inside a row.
 */
#include "pages/groups/member_browser.h"

#include "account/auth_field.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "pages/groups/group_dialogs.h"
#include "pages/groups/group_rules.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/page_bar.h"
#include "ui/toolkit/ui_env.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mv {

namespace {

// The card-coloured band the rows stand on, rounded at its ends, with thin dividers.
class RowBand : public QWidget {
public:
    RowBand() { setAttribute(Qt::WA_OpaquePaintEvent, false); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setClipRect(event->rect());
        const bool dark = Jb::darkOf(this);
        // Rows redraw themselves often (a running mute counts down): a part away from the
        // rounded ends is a plain fill, and the dividers are hairline fills, not strokes.
        const double radius = dp(14);
        const QRectF rounded = QRectF(rect());
        // With a radius of 14 and a band 200 high, a repaint from 20 to 60 takes the plain fill,
        // while one from 0 to 30 touches the rounded top and draws the whole shape.
        if (QRectF(event->rect()).top() >= radius && QRectF(event->rect()).bottom() <= rounded.bottom() - radius) {
            p.fillRect(event->rect(), Jb::card(dark));
        } else {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(Jb::card(dark));
            p.drawRoundedRect(rounded, radius, radius);
        }
        // A line between two rows, none under the last.
        QList<QWidget *> kids = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        // Rows the filter hid, and old rows still waiting to be deleted, are children too; they
        // must not get a line or count as the last row.
        kids.removeIf([](QWidget *w) { return !w->isVisible(); });
        // The last row is found by position, as the order of the children need not be the order on
        // screen.
        double lowest = 0;
        for (QWidget *w : kids)
            lowest = std::max(lowest, double(w->geometry().bottom()));
        const QColor line = Jb::line(dark);
        // QRect's bottom is top + height - 1, so a row at 4 with a height of 60 has its line at
        // 63, its own last pixel row. The line starts 68 in from the left and ends 14 before the
        // right edge.
        for (QWidget *w : kids)
            if (w->geometry().bottom() < lowest && event->rect().intersects(w->geometry().adjusted(0, 0, 0, 1)))
                p.fillRect(QRectF(dp(68), w->geometry().bottom(), width() - dp(14) - dp(68), 1), line);
    }
};

QLabel *centreLine(QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setContentsMargins(dpi(16), dpi(40), dpi(16), dpi(40));
    return l;
}

} // namespace

MemberBrowser::MemberBrowser(Inputs in, QWidget *parent) : MvPage(parent), m_in(std::move(in))
{
    setObjectName(QStringLiteral("memberBrowser"));
    setAccessibleName(membersTitle());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QPointer<MemberBrowser> self = this;
    layout->addWidget(new PageBar(membersTitle(), [](bool d) { return Jb::page(d); }, [self] {
        if (self)
            self->close();
    }));
    m_searchBox = new QWidget;
    auto *sl = new QVBoxLayout(m_searchBox);
    sl->setContentsMargins(dpi(12), dpi(4), dpi(12), dpi(6));
    m_search = new AuthField(JbIcon::Search, L(QStringLiteral("搜索")));
    m_search->edit()->setAccessibleName(L(QStringLiteral("搜索")));
    sl->addWidget(m_search);
    m_note = new QLabel(L(QStringLiteral("群主设置了只显示群主和管理员")));
    m_note->setWordWrap(true);
    m_note->setContentsMargins(dpi(4), dpi(4), dpi(4), 0);
    sl->addWidget(m_note);
    layout->addWidget(m_searchBox);
    connect(m_search, &AuthField::textChanged, this, [self] {
        if (self)
            self->filter();
    });

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    scroll->setAttribute(Qt::WA_NoSystemBackground);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    scroll->viewport()->setStyleSheet(QStringLiteral("background:transparent;"));
    auto *holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto *hl = new QVBoxLayout(holder);
    hl->setContentsMargins(dpi(12), dpi(6), dpi(12), dpi(16));
    hl->setSpacing(0);
    m_band = new RowBand;
    m_list = new QVBoxLayout(m_band);
    m_list->setContentsMargins(0, dpi(4), 0, dpi(4));
    m_list->setSpacing(0);
    hl->addWidget(m_band);
    m_empty = centreLine(holder);
    hl->addWidget(m_empty);
    hl->addStretch(1);
    scroll->setWidget(holder);
    layout->addWidget(scroll, 1);
    // Gives the page its state before the load; reload() builds again once the members are there.
    rebuild();
    startDetached(reload());
}

QCoro::Task<> MemberBrowser::reload()
{
    CoGuard alive(this);
    // A copy in the coroutine's own frame: the function and what it captured stay alive even if
    // the page is destroyed during the wait.
    std::function<QCoro::Task<QList<GroupMember>>()> load = m_in.load;
    if (!load)
        co_return;
    try {
        // Received into a local first, since m_members may be touched only once the page is known
        // to be still there.
        QList<GroupMember> list = co_await load();
        if (!alive)
            co_return;
        m_members = std::move(list);
    } catch (const std::exception &) {
        // A failed load keeps the list as it was; the page says nothing of it.
    }
    if (!alive)
        co_return;
    // Cleared after a failed load as well, so the page stops waiting: it shows the earlier
    // members, or the empty line if there were none.
    m_loading = false;
    rebuild();
}

// Goes by the loaded members and not by the widgets, so a member the builder made no row for is
// included, and m_in.hidden has no say.
QList<GroupMember> MemberBrowser::shown() const
{
    QList<GroupMember> out;
    const QString text = m_search ? m_search->text() : QString();
    for (const GroupMember &m : m_members)
        if (memberPassesFilter(m, text, m_in.staffOnly))
            out << m;
    return out;
}

void MemberBrowser::rebuild()
{
    // The row that has the focus is made anew: the new row of that member takes it back;
    // when the member is gone (removed from the group), the row now in its place does,
    // else the search field, rather than the window's first control.
    const QString focusedName = focusedNameIn(this);
    // The place of the focused row, or -1 when the focus is elsewhere. It is looked up before the
    // old rows are hidden, because hiding a focused widget takes the focus from it.
    qsizetype focusedAt = -1;
    if (QWidget *now = QApplication::focusWidget())
        for (qsizetype i = 0; i < m_built.size(); ++i)
            if (m_built[i] && (m_built[i] == now || m_built[i]->isAncestorOf(now)))
                focusedAt = i;
    // Painting stops until the new rows are in and filtered, so the emptied list in between is not
    // seen.
    setUpdatesEnabled(false);
    for (QWidget *w : std::as_const(m_built)) {
        m_list->removeWidget(w);
        w->hide();
        // The rebuild may come from a row's own reload callback, so the row is deleted later from
        // the event loop and not beneath code of its own that still runs.
        w->deleteLater();
    }
    m_built.clear();
    if (!m_loading && !m_in.hidden) {
        const QPointer<MemberBrowser> self = this;
        // Holds only a guarded pointer, so a row that calls it after the page is gone starts
        // nothing.
        const Reload again = [self]() -> QCoro::Task<> {
            if (self)
                co_await self->reload();
        };
        // One row per member, made once per load; the filter only shows and hides them.
        for (const GroupMember &m : std::as_const(m_members)) {
            QWidget *row = m_in.rowBuilder ? m_in.rowBuilder(m, again) : nullptr;
            if (row)
                m_list->addWidget(row);
            // Stored even when null, so that an index means the same member here and in m_members;
            // filter() relies on it.
            m_built << row;
        }
    }
    // Must come before the focus is placed, since the choice below leaves out the rows hidden
    // here.
    filter();
    setUpdatesEnabled(true);
    // Done when the same member's new row took the focus, or when no row had it: a reload must not
    // pull the focus away from the search field.
    if (focusNamesake(m_built, focusedName) || focusedAt < 0)
        return;
    QList<QWidget *> kept = m_built;
    // isHidden() is also true for a widget that was not shown yet; the attribute narrows it to
    // rows hidden on purpose, as the filter does.
    kept.removeIf([](QWidget *w) { return !w || (w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->isHidden()); });
    // With nothing filtered, if the last of five rows (index 4) had the focus and four remain,
    // min(4, 3) picks the new last row.
    QWidget *next = kept.isEmpty() ? static_cast<QWidget *>(m_search->edit())
                                   : kept.at(std::min(focusedAt, kept.size() - 1));
    // The row itself may not accept Tab; its first child that does then takes the focus, so
    // keyboard use goes on from there.
    if (!(next->focusPolicy() & Qt::TabFocus))
        for (QWidget *w : next->findChildren<QWidget *>())
            if (w->focusPolicy() & Qt::TabFocus) {
                next = w;
                break;
            }
    next->setFocus(Qt::OtherFocusReason);
}

void MemberBrowser::filter()
{
    const bool dark = Jb::darkOf(this);
    // The colour is written into the style as a fixed value, so it is that of the theme at the
    // latest run of filter().
    const QString subStyle = QStringLiteral("color:%1;font-size:%2px;").arg(Jb::sub(dark).name()).arg(dpi(14));
    m_empty->setStyleSheet(subStyle);
    m_note->setStyleSheet(subStyle);
    m_rows.clear();
    // While loading, the line stays blank even if members are hidden; the hidden text comes only
    // after the load. m_rows stays empty in both cases.
    if (m_loading || m_in.hidden) {
        m_searchBox->setVisible(false);
        m_band->setVisible(false);
        m_emptyLine = m_loading ? QString() : L(QStringLiteral("群主设置了不显示其他成员"));
        m_empty->setText(m_emptyLine);
        m_empty->setVisible(true);
        return;
    }
    m_searchBox->setVisible(true);
    m_note->setVisible(m_in.staffOnly);
    const QString text = m_search->text();
    for (qsizetype i = 0; i < m_members.size() && i < m_built.size(); ++i) {
        QWidget *row = m_built.at(i);
        if (!row)
            continue;
        const bool pass = memberPassesFilter(m_members.at(i), text, m_in.staffOnly);
        row->setVisible(pass);
        if (pass)
            m_rows << row;
    }
    // Nothing typed means there is no one to show; with text typed, that the search found no one.
    if (m_rows.isEmpty())
        m_emptyLine = text.trimmed().isEmpty() ? L(QStringLiteral("还没有其他成员")) : L(QStringLiteral("没有找到"));
    else
        m_emptyLine.clear();
    m_empty->setText(m_emptyLine);
    m_empty->setVisible(m_rows.isEmpty());
    m_band->setVisible(!m_rows.isEmpty());
    // The dividers depend on which rows are visible, so the whole band is redrawn after each
    // filtering.
    m_band->update();
}

QWidget *MemberBrowser::initialFocus() { return m_search ? m_search->edit() : nullptr; }

void MemberBrowser::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

} // namespace mv
