#include "pages/channels/channel_subscribers_page.h"

#include "pages/channels/channel_page_frame.h"

#include "account/auth_widgets.h"
#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "pages/groups/member_row.h"
#include "services/channel_api.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_menu.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/page_bar.h"
#include "ui/toolkit/lazy_list.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace mv {

namespace {

JbText *secondary(const QString &t, double size = 14, Qt::Alignment align = Qt::AlignHCenter, double lineHeight = 0)
{
    JbTextStyle s;
    s.size = size;
    s.alignment = align;
    if (lineHeight > 0)
        s.lineHeight = lineHeight;
    s.colour = [](bool d) { return Jb::sub(d); };
    auto *text = new JbText(t, s);
    // As tall as its wrapped lines.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    text->setSizePolicy(policy);
    return text;
}

// Holds a widget with space around it.
QWidget *padded(QWidget *inner, int left, int top, int right, int bottom)
{
    auto *box = new QWidget;
    auto *l = new QVBoxLayout(box);
    l->setContentsMargins(dpi(left), dpi(top), dpi(right), dpi(bottom));
    l->addWidget(inner);
    return box;
}

// The note above a list: 13 px, 16 px at the sides, 12 above, 8 below.
QWidget *listNote(const QString &t) { return padded(secondary(t, 13, Qt::AlignLeft, 1.4), 16, 12, 16, 8); }

QString dayOf(int64_t at) { return mvDate(QDateTime::fromMSecsSinceEpoch(at).toLocalTime(), true); }

// Whether the keyboard's focus is on `area` or inside it.
bool focusWithin(const QWidget *area)
{
    const QWidget *focused = QApplication::focusWidget();
    return focused && (focused == area || area->isAncestorOf(focused));
}

// How a control taking the focus over from the focused one gets it: as by Tab (its ring
// shows) unless the pointer is on the focused one, which a click focused.
Qt::FocusReason handOverReason()
{
    const QWidget *focused = QApplication::focusWidget();
    return focused && !focused->underMouse() ? Qt::TabFocusReason : Qt::OtherFocusReason;
}

// The turning ring shown while something loads.
class BusyRing : public QWidget {
public:
    explicit BusyRing(QWidget *parent = nullptr) : QWidget(parent)
    {
        setFixedSize(dpi(24), dpi(24));
        m_turn = new QVariantAnimation(this);
        m_turn->setStartValue(0.0);
        m_turn->setEndValue(1.0);
        m_turn->setDuration(900);
        m_turn->setLoopCount(-1);
        connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_phase = v.toDouble();
            update();
        });
    }

protected:
    void showEvent(QShowEvent *) override { m_turn->start(); }
    void hideEvent(QHideEvent *) override { m_turn->stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Jb::brand(), dp(2.5), Qt::SolidLine, Qt::RoundCap));
        const QRectF box = QRectF(rect()).adjusted(dp(3), dp(3), -dp(3), -dp(3));
        p.drawArc(box, int(-m_phase * 360 * 16), 270 * 16);
    }

private:
    QVariantAnimation *m_turn;
    double m_phase = 0;
};

// A person's row of the removed list: the member row with "允许再加入" at its end.
QWidget *removedRow(const ChannelSubscriber &user, AuthTextButton *action)
{
    auto *box = new QWidget;
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, dpi(8), 0);
    h->setSpacing(0);
    MemberRow::Look look;
    look.title = subscriberName(user);
    if (user.at >= 1)
        look.subtitle = L(QStringLiteral("%s 移出"), dayOf(user.at));
    look.faceURL = user.face;
    h->addWidget(new MemberRow(look, {}, {}), 1);
    h->addWidget(action, 0, Qt::AlignVCenter);
    return box;
}

// Runs one step of the channel service for the page: a refusal shows as a toast. True
// when it went through and the page is still there.
QCoro::Task<bool> pageStep(QWidget *page, std::function<QCoro::Task<>()> step)
{
    CoGuard alive(page);
    try {
        co_await step();
    } catch (const ChatApiException &e) {
        if (alive)
            showCenterToast(page, e.message);
        co_return false;
    }
    co_return bool(alive);
}

} // namespace

// ---------------------------------------------------------------- CardSlice

CardSlice::CardSlice(bool first, bool last, QWidget *child, QWidget *parent)
    : QWidget(parent), m_first(first), m_last(last), m_child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(child);
    setEnds(first, last);
}

void CardSlice::setEnds(bool first, bool last)
{
    m_first = first;
    m_last = last;
    // The card's own margins (12 at the sides, 6 above the first and below the last) plus
    // a hairline's room above every slice but the first.
    layout()->setContentsMargins(dpi(12), first ? dpi(6) : 1, dpi(12), last ? dpi(6) : 0);
    layout()->activate();
    clipChild();
    update();
}

QPainterPath CardSlice::shape() const
{
    const QRectF card = QRectF(rect()).adjusted(dp(12), m_first ? dp(6) : 0, -dp(12), m_last ? -dp(6) : 0);
    const double r = dp(16);
    const double top = m_first ? r : 0;
    const double bottom = m_last ? r : 0;
    QPainterPath path;
    path.moveTo(card.left(), card.top() + top);
    if (top > 0)
        path.arcTo(QRectF(card.left(), card.top(), 2 * top, 2 * top), 180, -90);
    path.lineTo(card.right() - top, card.top());
    if (top > 0)
        path.arcTo(QRectF(card.right() - 2 * top, card.top(), 2 * top, 2 * top), 90, -90);
    path.lineTo(card.right(), card.bottom() - bottom);
    if (bottom > 0)
        path.arcTo(QRectF(card.right() - 2 * bottom, card.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
    path.lineTo(card.left() + bottom, card.bottom());
    if (bottom > 0)
        path.arcTo(QRectF(card.left(), card.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
    path.closeSubpath();
    return path;
}

void CardSlice::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    clipChild();
}

void CardSlice::clipChild()
{
    // The row's hover wash stays inside the card's shape (the slice's own, so it holds
    // whatever the row's place). Only the card's ends have rounded corners: a middle
    // slice is clipped to its card by its margins alone, and stays without a mask, which
    // would make every scroll step work out its region again.
    if (m_first || m_last)
        setMask(QRegion(shape().toFillPolygon().toPolygon()));
    else
        clearMask();
}

void CardSlice::paintEvent(QPaintEvent *event)
{
    // The list's scroll bar runs down the margin beside the card: its strip asks every
    // slice to paint, and finds nothing of the card there.
    const QRectF card = QRectF(rect()).adjusted(dp(12), m_first ? dp(6) : 0, -dp(12), m_last ? -dp(6) : 0);
    if (!event->rect().intersects(card.toAlignedRect()))
        return;
    QPainter p(this);
    const bool dark = Jb::darkOf(this);
    if (m_first || m_last) {
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(shape(), Jb::card(dark));
    } else {
        p.fillRect(card, Jb::card(dark));
    }
    if (!m_first) {
        // The hairline over every slice but the first: its top pixel row, at the cover a
        // 0.8 px line gives it. Filled, not stroked: an antialiased line costs as much as
        // the rest of the slice, and every slice coming into view draws one.
        QColor line = Jb::line(dark);
        line.setAlphaF(line.alphaF() * 0.8);
        p.fillRect(QRectF(card.left() + dp(72), card.top(), card.right() - card.left() - dp(72), 1), line);
    }
}

// ---------------------------------------------------------------- subscribers

// The note, one row per subscriber, and the list's end; the end's key names its state, so
// a new state builds it afresh.
class ChannelSubscribersPage::Source : public LazyListSource {
public:
    explicit Source(ChannelSubscribersPage &page) : m_page(page) {}
    int rowCount() const override { return int(m_page.m_paging.people.size()) + 2; }
    QString rowKey(int index) const override
    {
        if (index == 0)
            return QStringLiteral("note");
        if (index == rowCount() - 1)
            return QStringLiteral("end:%1").arg(int(m_page.m_paging.end()));
        return QStringLiteral("u:") + m_page.m_paging.people.at(index - 1).userID;
    }
    double estimateRow(int index) const override { return index == 0 ? 60 : 65; }
    // A subscriber's row measured (in idle time, when the list builds ahead) is also made
    // ready to paint for the width, so that it only shows what it drew when it comes in.
    int measureRow(QWidget *row, int index, int width) override
    {
        if (auto *slice = qobject_cast<CardSlice *>(row)) {
            const QMargins m = slice->layout()->contentsMargins();
            if (auto *member = qobject_cast<MemberRow *>(slice->child()))
                member->prepare(width - m.left() - m.right());
        }
        return LazyListSource::measureRow(row, index, width);
    }
    QWidget *buildRow(int index) override
    {
        if (index == 0)
            return listNote(L(QStringLiteral("只有你能看到这个列表。订阅者之间互相看不到，也不知道频道是谁创建的。")));
        if (index == rowCount() - 1)
            return m_page.buildEnd();
        return m_page.buildRow(index - 1);
    }
    void updateRow(QWidget *row, int index) override
    {
        if (auto *slice = qobject_cast<CardSlice *>(row))
            slice->setEnds(index == 1, index == rowCount() - 2);
    }

private:
    ChannelSubscribersPage &m_page;
};

ChannelSubscribersPage::ChannelSubscribersPage(Inputs in, QWidget *parent)
    : MvPage(parent), m_in(std::move(in)), m_source(std::make_unique<Source>(*this))
{
    setObjectName(QStringLiteral("channelSubscribersPage"));
    m_paging.total = m_in.channel.subs;
    QVBoxLayout *layout = channelPageColumn(this, title(), &m_bar);
    const QPointer<ChannelSubscribersPage> self = this;
    auto *removedButton = new AuthTextButton(L(QStringLiteral("已移出")), [self] {
        if (self)
            startDetached(self->openRemoved());
    });
    m_bar->setAction(removedButton);
    m_list = new LazyList;
    m_list->setPadding(0, 0);
    m_list->setSource(m_source.get());
    m_list->setBackground(Jb::page(dark()));
    layout->addWidget(m_list, 1);
    redraw();
    startDetached(load());
}

ChannelSubscribersPage::~ChannelSubscribersPage() { m_list->setSource(nullptr); }

QString ChannelSubscribersPage::title() const
{
    return L(QStringLiteral("订阅者 %s"), QString::number(m_paging.total));
}

void ChannelSubscribersPage::redraw()
{
    m_bar->setTitle(title());
    setAccessibleName(title());
    m_list->reload();
}

QList<CardSlice *> ChannelSubscribersPage::builtRows() const
{
    QList<CardSlice *> out;
    for (int i = 1; i + 1 < m_list->count(); ++i)
        if (auto *slice = qobject_cast<CardSlice *>(m_list->rowWidget(m_list->keyAt(i))))
            out << slice;
    return out;
}

AuthTextButton *ChannelSubscribersPage::scrollToEndButton()
{
    const QString key = m_list->keyAt(m_list->count() - 1);
    m_list->jumpToKey(key, 1.0);
    m_list->ensureLayout();
    QWidget *end = m_list->rowWidget(key);
    return end ? end->findChild<AuthTextButton *>() : nullptr;
}

QWidget *ChannelSubscribersPage::buildRow(qsizetype index)
{
    const ChannelSubscriber s = m_paging.people.at(index);
    MemberRow::Look look;
    look.title = subscriberName(s);
    if (s.at >= 1)
        look.subtitle = L(QStringLiteral("%s 加入"), dayOf(s.at));
    look.faceURL = s.face;
    const QPointer<ChannelSubscribersPage> self = this;
    auto *row = new MemberRow(look, {}, [self, s](QRectF anchor) {
        if (self)
            startDetached(self->menu(s, anchor));
    });
    QPointer<MemberRow> rowRef = row;
    row->setOnTap([self, s, rowRef] {
        if (self && rowRef)
            startDetached(self->menu(s, menuAnchorOf(rowRef)));
    });
    row->setActive(true); // made without a tap action, which leaves it inactive
    return new CardSlice(index == 0, index == m_paging.people.size() - 1, row);
}

QWidget *ChannelSubscribersPage::buildEnd()
{
    auto *end = new QWidget;
    auto *box = new QVBoxLayout(end);
    const QPointer<ChannelSubscribersPage> self = this;
    switch (m_paging.end()) {
    case SubscriberListEnd::error: {
        box->setContentsMargins(dpi(16), dpi(16), dpi(16), dpi(16));
        box->addWidget(secondary(*m_paging.error));
        const bool again = m_paging.retryStartsAgain();
        auto *retry = new AuthTextButton(L(QStringLiteral("重试")), [self, again] {
            if (self)
                startDetached(self->load(again));
        });
        box->addWidget(retry, 0, Qt::AlignHCenter);
        break;
    }
    case SubscriberListEnd::loading:
        box->setContentsMargins(dpi(20), dpi(20), dpi(20), dpi(20));
        box->addWidget(new BusyRing, 0, Qt::AlignHCenter);
        break;
    case SubscriberListEnd::loadMore:
        box->setContentsMargins(0, dpi(8), 0, dpi(8));
        box->addWidget(new AuthTextButton(L(QStringLiteral("加载更多")), [self] {
            if (self)
                startDetached(self->load());
        }), 0, Qt::AlignHCenter);
        break;
    case SubscriberListEnd::space:
        box->setContentsMargins(0, dpi(24), 0, 0);
        break;
    case SubscriberListEnd::none:
        box->setContentsMargins(dpi(16), dpi(32), dpi(16), dpi(32));
        box->addWidget(secondary(L(QStringLiteral("还没有订阅者"))));
        break;
    }
    return end;
}

QCoro::Task<> ChannelSubscribersPage::load(bool again)
{
    const std::optional<int64_t> next = m_paging.nextPage(again);
    if (!next)
        co_return;
    CoGuard alive(this);
    const int64_t p = *next;
    const int64_t removalsAtStart = m_paging.removedSince;
    // A load started from the list's end by the keyboard keeps the keys in the list: the
    // end's button goes while the page loads, and then the first subscriber it brought
    // (or the end's new button) takes the focus.
    const bool keys = focusWithin(m_list);
    const Qt::FocusReason reason = handOverReason();
    const qsizetype before = again ? 0 : m_paging.people.size();
    m_paging.loading = true;
    m_paging.error.reset();
    if (keys)
        m_list->setFocus(Qt::OtherFocusReason);
    redraw();
    std::shared_ptr<ChannelApi> api = m_in.api;
    const QString id = m_in.channel.id;
    try {
        const auto [people, total] = co_await api->subscribers(id, p);
        if (!alive)
            co_return;
        m_paging.apply(p, again, people, total, removalsAtStart);
        m_paging.loading = false;
        redraw();
        if (keys && focusWithin(m_list))
            focusRow(before, reason);
        if (m_in.onCount)
            m_in.onCount(m_paging.total);
        co_return;
    } catch (const ChatApiException &e) {
        if (alive)
            m_paging.error = e.message;
    }
    if (!alive)
        co_return;
    m_paging.loading = false;
    redraw();
    if (keys && focusWithin(m_list))
        focusRow(m_paging.people.size(), reason);
}

void ChannelSubscribersPage::focusRow(qsizetype index, Qt::FocusReason reason)
{
    // The subscriber at `index`, else the list's end when it has a button, else the list.
    m_list->ensureLayout();
    QWidget *target = nullptr;
    if (index >= 0 && index < m_paging.people.size()) {
        if (auto *slice = qobject_cast<CardSlice *>(m_list->rowWidget(m_list->keyAt(int(index) + 1))))
            target = slice->child();
    } else if (QWidget *end = m_list->rowWidget(m_list->keyAt(m_list->count() - 1))) {
        target = end->findChild<AuthTextButton *>();
    }
    (target ? target : m_list)->setFocus(target ? reason : Qt::OtherFocusReason);
}

QCoro::Task<> ChannelSubscribersPage::menu(ChannelSubscriber subscriber, QRectF anchor)
{
    CoGuard alive(this);
    QList<QWidget *> rows;
    rows << JbMenuAction::returning(JbIcon::Person, L(QStringLiteral("查看资料")), QStringLiteral("view"));
    rows << JbMenuAction::returning(JbIcon::Logout, L(QStringLiteral("移出频道")), QStringLiteral("remove"), true);
    const std::optional<QString> picked = co_await showAnchoredMenu<QString>(this, anchor, rows);
    if (!picked || !alive)
        co_return;
    if (*picked == QLatin1String("view")) {
        if (m_in.onOpen)
            m_in.onOpen(subscriber);
        co_return;
    }
    co_await remove(subscriber);
}

QCoro::Task<> ChannelSubscribersPage::remove(ChannelSubscriber subscriber)
{
    CoGuard alive(this);
    const QString name = subscriberName(subscriber);
    const QString title = L(QStringLiteral("移出频道"));
    const QString body =
        m_in.channel.isPublic
            ? L(QStringLiteral("「%s」会离开这个频道，之后也不能再加入，除非你在「已移出」里允许他。"), name)
            : L(QStringLiteral("「%s」会离开这个频道，之后也不能再加入，除非你在「已移出」里允许他，或单独给他发邀请卡片。"), name);
    const QString action = L(QStringLiteral("移出"));
    const bool confirmed = co_await showJbConfirm(this, title, body, action, QString(), true);
    if (!confirmed || !alive)
        co_return;
    std::shared_ptr<ChannelApi> api = m_in.api;
    const QString id = m_in.channel.id;
    const QString userID = subscriber.userID;
    const std::function<QCoro::Task<>()> step = [api, id, userID]() -> QCoro::Task<> {
        co_await api->removeSubscriber(id, userID);
    };
    const bool done = co_await pageStep(this, step);
    if (!done)
        co_return;
    // The keys go on from the row that takes the removed one's place (or the one before,
    // when it was the last), not from wherever the vanished row would hand them.
    const bool keys = focusWithin(m_list);
    const Qt::FocusReason reason = handOverReason();
    const auto same = [&](const ChannelSubscriber &s) { return s.userID == userID; };
    const qsizetype at = std::find_if(m_paging.people.cbegin(), m_paging.people.cend(), same) - m_paging.people.cbegin();
    if (keys)
        m_list->setFocus(Qt::OtherFocusReason);
    m_paging.removed(userID);
    redraw();
    if (keys)
        focusRow(std::min(at, m_paging.people.size() - 1), reason);
    if (m_in.onCount)
        m_in.onCount(m_paging.total);
    showCenterToast(this, L(QStringLiteral("已移出频道")));
}

QCoro::Task<> ChannelSubscribersPage::openRemoved()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        co_return;
    RouteResult<QVariant> result =
        nav->push<QVariant>(new ChannelRemovedPage(m_in.api, m_in.channel.id), RouteOptions::page(QStringLiteral("/channel-removed")));
    co_await result;
}

void ChannelSubscribersPage::keyPressEvent(QKeyEvent *event)
{
    // F5 starts the list again from page 1, as a pull does on a touch screen.
    if (event->key() == Qt::Key_F5) {
        startDetached(load(true));
        return;
    }
    MvPage::keyPressEvent(event);
}

void ChannelSubscribersPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

void ChannelSubscribersPage::envChanged(int changes)
{
    MvPage::envChanged(changes);
    // The list fills its own background, so that a scroll moves its pixels and paints
    // only the rows coming into view.
    m_list->setBackground(Jb::page(dark()));
}

// ---------------------------------------------------------------- removed users

ChannelRemovedPage::ChannelRemovedPage(std::shared_ptr<ChannelApi> api, QString channelID, QWidget *parent)
    : MvPage(parent), m_api(std::move(api)), m_channelID(std::move(channelID))
{
    setObjectName(QStringLiteral("channelRemovedPage"));
    setAccessibleName(L(QStringLiteral("已移出")));
    QVBoxLayout *layout = channelPageColumn(this, L(QStringLiteral("已移出")));
    auto *body = new QWidget;
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    layout->addWidget(channelPageScroll(body), 1);
    redraw();
    startDetached(load());
}

QString ChannelRemovedPage::bodyLine() const { return m_line; }

void ChannelRemovedPage::redraw()
{
    while (QLayoutItem *item = m_body->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_letBack.clear();
    m_line.clear();
    const QPointer<ChannelRemovedPage> self = this;
    if (m_error || !m_people || m_people->isEmpty()) {
        m_body->addStretch();
        if (m_error) {
            m_line = *m_error;
            m_body->addWidget(secondary(m_line));
            auto *retry = new AuthTextButton(L(QStringLiteral("重试")), [self] {
                if (self)
                    startDetached(self->load());
            });
            m_body->addWidget(retry, 0, Qt::AlignHCenter);
        } else if (!m_people) {
            m_body->addWidget(new BusyRing, 0, Qt::AlignHCenter);
        } else {
            m_line = L(QStringLiteral("没有被移出的人"));
            m_body->addWidget(secondary(m_line));
        }
        m_body->addStretch();
        return;
    }
    m_body->addWidget(listNote(
        L(QStringLiteral("这些人被移出了频道，不能再加入。允许之后，他们可以通过链接或你的邀请卡片重新加入。"))));
    QList<QWidget *> rows;
    for (const ChannelSubscriber &user : std::as_const(*m_people)) {
        const QString name = subscriberName(user);
        auto *button = new AuthTextButton(L(QStringLiteral("允许再加入")), [self, user, name] {
            if (self)
                startDetached(self->letBack(user, name));
        });
        button->setAccessibleName(L(QStringLiteral("允许再加入")) + QStringLiteral(" ") + name);
        m_letBack.append(button);
        rows << removedRow(user, button);
    }
    m_body->addWidget(new JbGroup(rows, {}, 72, QMarginsF(12, 6, 12, 6)));
    m_body->addSpacing(dpi(24));
    m_body->addStretch();
}

QCoro::Task<> ChannelRemovedPage::load()
{
    CoGuard alive(this);
    m_error.reset();
    redraw();
    std::shared_ptr<ChannelApi> api = m_api;
    const QString id = m_channelID;
    try {
        QList<ChannelSubscriber> people = co_await api->removed(id);
        if (!alive)
            co_return;
        m_people = people.mid(0, SubscriberPaging::kPageSize);
    } catch (const ChatApiException &e) {
        if (!alive)
            co_return;
        m_error = e.message;
    }
    redraw();
}

QCoro::Task<> ChannelRemovedPage::letBack(ChannelSubscriber user, QString shownName)
{
    CoGuard alive(this);
    const QString title = L(QStringLiteral("允许再加入"));
    const QString body = L(QStringLiteral("「%s」可以重新加入这个频道（不会自动加回来）。"), shownName);
    const QString action = L(QStringLiteral("允许"));
    const bool confirmed = co_await showJbConfirm(this, title, body, action);
    if (!confirmed || !alive)
        co_return;
    std::shared_ptr<ChannelApi> api = m_api;
    const QString id = m_channelID;
    const QString userID = user.userID;
    const std::function<QCoro::Task<>()> step = [api, id, userID]() -> QCoro::Task<> { co_await api->letBack(id, userID); };
    const bool done = co_await pageStep(this, step);
    if (!done)
        co_return;
    // The keys go on from the next one's button (or the one before, when it was the
    // last), not from wherever the vanished button would hand them.
    const bool keys = focusWithin(this);
    const Qt::FocusReason reason = handOverReason();
    qsizetype at = -1;
    if (m_people) {
        const auto same = [&](const ChannelSubscriber &s) { return s.userID == userID; };
        at = std::find_if(m_people->cbegin(), m_people->cend(), same) - m_people->cbegin();
        m_people->removeIf(same);
    }
    if (keys)
        setFocus(Qt::OtherFocusReason);
    redraw();
    if (keys && !m_letBack.isEmpty())
        m_letBack.at(std::clamp<qsizetype>(at, 0, m_letBack.size() - 1))->setFocus(reason);
    showCenterToast(this, L(QStringLiteral("已允许")));
}

void ChannelRemovedPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

} // namespace mv
