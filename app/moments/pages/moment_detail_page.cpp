/*
 * Shows one moment and keeps it current. A post given by the caller is on screen at once while
 * load() fetches a fresh one. Fetched posts, answers to a comment and the hub's changes all go
 * through show(), which updates the existing card or has rebuild() make the content anew, as a
 * card or as an error text. load(), comment() and menu() are coroutines started detached; the page
 * or the hub can go away while they wait, so they check a CoGuard before touching members again.
 */
#include "moments/pages/moment_time_ticker.h"
#include "moments/pages/moment_detail_page.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "moments/moment_rules.h"
#include "moments/moment_share.h"
#include "moments/pages/moment_card.h"
#include "moments/pages/moment_input.h"
#include "moments/pages/moment_page_parts.h"
#include "moments/pages/moment_views.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/kit_pressable.h"
#include "ui/kit/page_bar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mv {

namespace {

// The field-like button at the bottom that opens the comment input.
class CommentBar : public JbFocusPressable {
public:
    using JbFocusPressable::JbFocusPressable;
    QSize sizeHint() const override { return QSize(300, 40); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 20, 20);
        p.fillPath(shape, Jb::field(this));
        p.setPen(Jb::sub(this));
        p.setFont(uiFont(15));
        p.drawText(QRectF(rect()).adjusted(16, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft, label());
        paintFocusRing(p, shape);
    }
};

// The three dots of the page's menu.
class DotsButton : public JbFocusPressable {
public:
    using JbFocusPressable::JbFocusPressable;
    QSize sizeHint() const override { return QSize(40, 40); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::sub(this));
        // The dots sit 7 px apart around the middle: centres at x = 13, 20 and 27 in a button 40
        // px wide.
        for (int i = -1; i <= 1; ++i)
            p.drawEllipse(QPointF(width() / 2.0 + i * 7, height() / 2.0), 2.2, 2.2);
        QPainterPath ring;
        ring.addEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        paintFocusRing(p, ring);
    }
};

} // namespace

MomentDetailPage::MomentDetailPage(MomentsHub *hub, QString postID, std::optional<Moment> post, QWidget *parent)
    : MvPage(parent), m_hub(hub), m_postID(std::move(postID)), m_post(std::move(post))
{
    // The default comment input. The hub may be gone when it is called, and the user ID is then
    // empty. rebuild() passes this function to the card, so a replacement set later reaches the
    // card only at the next rebuild.
    input = [this](QWidget *context, QString hint) {
        return showMomentInput(context, std::move(hint), m_hub ? m_hub->session().userID : QString());
    };
    // Both callbacks read m_post and m_card when they run, so they follow later changes and have
    // to cope with either being null.
    m_times = std::make_unique<MomentTimeTicker>(
        this, [this] { return m_post ? QList<int64_t>{m_post->at} : QList<int64_t>(); },
        [this] {
            if (m_card)
                m_card->refreshTime();
        });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_pageBar = new PageBar(L(QStringLiteral("详情")), [](bool dark) { return Jb::page(dark); }, [this] {
        if (Navigator *nav = Navigator::of(this))
            nav->pop();
    });
    m_more = new DotsButton(L(QStringLiteral("更多")), [this] { startDetached(menu()); });
    m_pageBar->setAction(m_more);
    column->addWidget(m_pageBar);
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_body, 1);
    if (hub) {
        connect(hub, &MomentsHub::changed, this, &MomentDetailPage::changed);
        // The post itself has not changed, and show() skips an equal post, so the card is given
        // its own post again directly.
        connect(hub, &MomentsHub::namesChanged, this, [this] {
            if (m_card)
                m_card->setPost(m_card->post());
        });
    }
    // The content must exist before load() starts, since show() decides by m_card whether it can
    // update in place.
    rebuild();
    m_times->restart();
    startDetached(load());
}

MomentDetailPage::~MomentDetailPage() = default;

QString MomentDetailPage::bodyText() const
{
    return m_text ? m_text->text() : QString();
}

void MomentDetailPage::show(std::optional<Moment> post, std::optional<QString> error)
{
    // Worked out before m_post is overwritten. Going from post to post keeps the card and its
    // scroll position; a change between post and error text needs a rebuild.
    const bool sameShape = post.has_value() == m_post.has_value() && m_card && post;
    m_post = std::move(post);
    m_error = std::move(error);
    // The ticker asks for m_post's time, so it restarts only after the new post is stored.
    m_times->restart();
    if (sameShape) {
        if (!(m_card->post() == *m_post))
            m_card->setPost(*m_post);
        if (m_bar)
            m_bar->setVisible(m_post->canInteract);
        return;
    }
    rebuild();
}

void MomentDetailPage::rebuild()
{
    // Hidden at once but deleted later, since this can run from a handler of a widget inside the
    // old content.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    // These point into the old content. The ones not made again below stay null, which show() and
    // bodyText() test for.
    m_card = nullptr;
    m_bar = nullptr;
    m_text = nullptr;
    m_content = new QWidget;
    auto *l = new QVBoxLayout(m_content);
    l->setContentsMargins(0, 0, 0, 0);
    m_more->setVisible(m_post.has_value());
    if (!m_post) {
        m_text = new QLabel(m_error.value_or(QString()));
        m_text->setAlignment(Qt::AlignCenter);
        m_text->setWordWrap(true);
        m_text->setFont(uiFont(15));
        m_text->setStyleSheet(QStringLiteral("color:%1").arg(Jb::sub(this).name()));
        l->addWidget(m_text, 1);
    } else {
        MomentCard::Inputs in;
        in.hub = m_hub;
        in.post = *m_post;
        in.detail = true;
        in.input = input;
        m_card = new MomentCard(in);
        auto *holder = new QWidget;
        auto *hl = new QVBoxLayout(holder);
        hl->setContentsMargins(0, 0, 0, 0);
        hl->addWidget(m_card);
        hl->addStretch(1);
        l->addWidget(scrollingColumn(holder), 1);
        m_bar = new CommentBar(L(QStringLiteral("写评论…")), [this] { startDetached(comment()); });
        m_bar->setFixedHeight(40);
        auto *barRow = new QVBoxLayout;
        barRow->setContentsMargins(16, 8, 16, 12);
        barRow->addWidget(m_bar);
        l->addLayout(barRow);
        m_bar->setVisible(m_post->canInteract);
    }
    m_body->addWidget(m_content);
    m_content->show();
}

QCoro::Task<void> MomentDetailPage::load()
{
    if (!m_hub)
        co_return;
    CoGuard alive({this, m_hub});
    try {
        const QString id = m_postID;
        const Moment fresh = co_await m_hub->api().post(id);
        if (alive)
            show(fresh, std::nullopt);
    } catch (const ChatApiException &e) {
        if (!alive)
            co_return;
        // With no post on screen, the message of any API error is shown. Otherwise only
        // MvMomentGone replaces the post; another error during an F5 reload leaves it standing.
        if (!m_post || e.errMsg == QLatin1String("MvMomentGone"))
            show(std::nullopt, e.message);
        else
            m_error = e.message; // a shown post stays; the error is not shown
    }
}

void MomentDetailPage::changed(const MomentChange &change)
{
    // A matching id means deletion, a matching moment an update. The test for an empty id keeps a
    // page without an id from taking a change without one for its own deletion.
    if (change.id == m_postID && !change.id.isEmpty())
        show(std::nullopt, L(QStringLiteral("这条朋友圈已经删除")));
    else if (change.moment && change.moment->id == m_postID)
        show(*change.moment, std::nullopt);
}

QCoro::Task<void> MomentDetailPage::comment()
{
    if (!m_post || !m_hub || !input)
        co_return;
    CoGuard alive({this, m_hub});
    const QString hint = L(QStringLiteral("评论"));
    const std::optional<QString> text = co_await input(this, hint);
    if (!alive || !text || text->trimmed().isEmpty())
        co_return;
    // Held apart from the page: if the page closes while the comment is being sent, show() is
    // skipped but the hub still gets the answer.
    QPointer<MomentsHub> hub = m_hub;
    try {
        // The post may have been cleared while the input was open; the page's own ID then stands
        // in.
        const QString id = m_post ? m_post->id : m_postID;
        const QString trimmed = text->trimmed();
        const Moment answer = co_await hub->api().comment(id, trimmed);
        if (alive)
            show(answer, std::nullopt);
        if (hub && !hub->disposed())
            hub->updated(answer);
    } catch (const ChatApiException &e) {
        if (alive)
            showCenterToast(this, e.message);
    }
}

QCoro::Task<void> MomentDetailPage::menu()
{
    if (!m_post || !m_hub)
        co_return;
    CoGuard alive({this, m_hub});
    // A copy, since m_post can be replaced or cleared while the menu or a later step is waiting.
    const Moment post = *m_post;
    QList<MomentMenuItem> items;
    for (const MomentMenuItem &item : momentMoreMenu(post))
        if (item.value != QLatin1String("like") && item.value != QLatin1String("comment"))
            items.append(item);
    const QRectF anchor = momentAnchor(m_more);
    const std::optional<QString> value = co_await showMomentMenu(this, anchor, std::move(items));
    if (!alive || !value)
        co_return;
    if (*value == QLatin1String("forward")) {
        co_await forwardMoment(*m_hub, post);
    } else if (*value == QLatin1String("copy")) {
        if (QClipboard *clip = QGuiApplication::clipboard())
            clip->setText(post.text);
        showCenterToast(this, L(QStringLiteral("已复制")));
    } else if (*value == QLatin1String("report")) {
        co_await reportMoment(this, *m_hub, post);
    } else if (*value == QLatin1String("delete")) {
        // Fetched before the wait, because the page may be gone once deleteMoment() finishes;
        // after it only nav is used, and the page is popped only if the post was really deleted.
        QPointer<Navigator> nav = Navigator::of(this);
        const bool gone = co_await deleteMoment(this, *m_hub, post);
        if (gone && nav && nav->canPop())
            nav->pop();
    }
}

void MomentDetailPage::keyPressEvent(QKeyEvent *event)
{
    // F5 runs the same load() as opening the page, so a post already shown stays visible during
    // the request.
    if (event->key() == Qt::Key_F5) {
        startDetached(load());
        event->accept();
        return;
    }
    MvPage::keyPressEvent(event);
}

void MomentDetailPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

} // namespace mv
