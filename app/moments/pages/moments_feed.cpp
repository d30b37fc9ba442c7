#include "moments/pages/moments_feed.h"

#include "core/detached.h"
#include "core/lang.h"
#include "moments/pages/moment_detail_page.h"
#include "moments/pages/moment_input.h"
#include "moments/pages/moment_page_parts.h"
#include "moments/pages/moment_pending_card.h"
#include "moments/pages/moment_text_button.h"
#include "moments/pages/moment_time_ticker.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/paint_cache.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace mv {

namespace {


// A post, or a post still being published, framed as a rounded card in the card
// colour (a faint border when dark).
class CardFrame : public MvView {
public:
    explicit CardFrame(QWidget *card) : m_inner(card)
    {
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(12, 6, 12, 6);
        l->addWidget(card);
    }
    MomentCard *card() const { return qobject_cast<MomentCard *>(m_inner); }
    MomentPendingCard *pending() const { return qobject_cast<MomentPendingCard *>(m_inner); }
    void replace(QWidget *card)
    {
        delete layout()->replaceWidget(m_inner, card); // the old slot; the caller owns it
        delete m_inner;
        m_inner = card;
        card->show();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return m_inner->heightForWidth(w - 24) + 12; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The rounded ends are drawn once per size and colour; between them every row
        // of the card is the same, a solid fill (and in dark mode the two side lines):
        // the list repaints every visible card each frame while it scrolls.
        const QColor fill = Jb::card(this);
        const bool isDark = dark();
        const QRectF box = QRectF(rect()).adjusted(12, 6, -12, -6);
        const auto paint = [&](QPainter &q) {
            QPainterPath shape;
            shape.addRoundedRect(box, kRadius, kRadius);
            q.fillPath(shape, fill);
            if (isDark) {
                q.setPen(QPen(kDarkEdge, 1));
                q.drawPath(shape);
            }
        };
        const int end = 6 + kRadius + 1;
        if (height() < 2 * end + 1 || width() < 2 * end) {
            paint(p);
            return;
        }
        const uint64_t state = qHashMulti(0, fill.rgba(), isDark);
        m_top.draw(p, this, QRect(0, 0, width(), end), state, paint);
        m_bottom.draw(p, this, QRect(0, height() - end, width(), end), state, paint);
        const QRect middle(12, end, width() - 24, height() - 2 * end);
        p.fillRect(middle, fill);
        if (isDark) {
            p.setPen(QPen(kDarkEdge, 1, Qt::SolidLine, Qt::FlatCap));
            p.drawLine(QPointF(box.left(), middle.top()), QPointF(box.left(), middle.bottom() + 1));
            p.drawLine(QPointF(box.right(), middle.top()), QPointF(box.right(), middle.bottom() + 1));
        }
    }

private:
    static constexpr int kRadius = 10;
    static inline const QColor kDarkEdge{255, 255, 255, 20};
    QWidget *m_inner;
    PaintCache m_top;
    PaintCache m_bottom;
};

} // namespace

MomentsFeed::MomentsFeed(QWidget *parent) : MvView(parent)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_view = new LazyList;
    m_view->setPadding(6, 16);
    m_view->setTopSticky(true); // a cover coming after the posts shows at the top
    // The list fills its own background, the page's colour the cards sit on: a scroll
    // then moves its pixels and paints only what comes into view, where a see-through
    // list has the whole pane, every card and what lies under them painted each frame.
    m_view->setBackground(Jb::page(dark()));
    m_column->addWidget(m_view, 1);
    m_view->setSource(this);
    // The list takes the keys that scroll it: it is a stop of its own, named.
    m_view->setAccessibleName(L(QStringLiteral("朋友圈")));
    connect(m_view, &LazyList::scrolled, this, [this] {
        if (m_list)
            m_list->scrolled(m_view->maxOffset() - m_view->offset());
    });
    setFocusPolicy(Qt::NoFocus);
    m_in.input = [this](QWidget *context, QString hint) {
        return showMomentInput(context, std::move(hint), m_hub ? m_hub->session().userID : QString());
    };
    m_in.onOpenPost = [this](const Moment &post) {
        if (Navigator *nav = Navigator::rootOf(this))
            nav->push(new MomentDetailPage(m_hub, post.id, post), RouteOptions::page(QStringLiteral("moment")));
    };
    // Rows not built yet read the clock when they are made; the built ones are told.
    m_times = std::make_unique<MomentTimeTicker>(
        this,
        [this] {
            QList<int64_t> times;
            if (m_list) {
                times.reserve(m_list->posts().size());
                for (const Moment &m : m_list->posts())
                    times.append(m.at);
            }
            return times;
        },
        [this] {
            for (const QString &key : m_keys)
                if (auto *frame = dynamic_cast<CardFrame *>(m_view->rowWidget(key)); frame && frame->card())
                    frame->card()->refreshTime();
        });
}

MomentsFeed::~MomentsFeed()
{
    m_view->setSource(nullptr);
}

void MomentsFeed::setHeader(QWidget *header)
{
    if (m_header == header)
        return;
    delete m_header;
    m_header = header;
    if (header)
        m_column->insertWidget(0, header);
}

void MomentsFeed::setHub(MomentsHub *hub)
{
    if (hub == m_hub && m_list)
        return;
    Source source;
    source.feed = true;
    source.pending = true;
    source.emptyText = L(QStringLiteral("朋友们发的朋友圈会出现在这里。点右上角的相机发第一条，也可以只发文字。"));
    QPointer<MomentsHub> guard(hub);
    source.fetch = [guard](QString cursor) -> QCoro::Task<MomentPage> {
        if (!guard)
            co_return MomentPage{};
        co_return co_await guard->api().feed(cursor);
    };
    setSource(hub, std::move(source));
}

void MomentsFeed::setSource(MomentsHub *hub, Source source)
{
    m_hub = hub;
    m_source = std::move(source);
    m_list.reset();
    if (hub) {
        m_list = std::make_unique<MomentList>(hub, m_source.fetch);
        m_list->setSavesCache(m_source.feed);
        m_list->acceptsCreated = m_source.acceptsCreated;
        m_list->onToast = [this](const QString &text) { showCenterToast(this, text); };
        connect(m_list.get(), &MomentList::changed, this, &MomentsFeed::listChanged);
        // Both end with the list, so a new source drops the old hub's connections.
        if (m_source.pending)
            connect(hub, &MomentsHub::pendingChanged, m_list.get(), [this] { listChanged(); });
        connect(hub, &MomentsHub::namesChanged, m_list.get(), [this] { namesChanged(); });
        if (m_source.feed)
            m_list->startFeed();
        else
            m_list->refreshLater();
    }
    listChanged();
}

void MomentsFeed::setLead(const QString &key, std::function<QWidget *()> build)
{
    m_leadKey = build ? QStringLiteral("\x02") + key : QString();
    m_lead = std::move(build);
    listChanged();
}

QString MomentsFeed::endLine() const
{
    return m_source.endLine ? m_source.endLine() : QString();
}

void MomentsFeed::listChanged()
{
    QStringList keys;
    if (!m_leadKey.isEmpty())
        keys << m_leadKey;
    m_pending.clear();
    if (m_list && m_hub && m_source.pending)
        for (const MomentDraftPtr &d : m_hub->pending()) {
            // A draft changes in place: its key names its state, so a change is a new row.
            keys << QStringLiteral("\x03%1:%2:%3").arg(d->clientID).arg(d->failed ? 1 : 0).arg(d->error);
            m_pending.append(d);
        }
    if (m_list)
        for (const Moment &m : m_list->posts())
            keys << m.id;
    keys << footerKey();
    m_keys = keys;
    m_view->reload();
    m_times->restart();
    // Rows whose post changed under the same key show the new copy; the others, and
    // the rows a next page appended, keep what they measured. The copies kept are
    // changed in place: a page arriving adds its own posts, not a copy of the list.
    if (!m_list) {
        m_shown.clear();
        return;
    }
    const int first = leadRows() + int(m_pending.size());
    const QList<Moment> &posts = m_list->posts();
    m_shown.reserve(posts.size());
    for (int i = 0; i < int(posts.size()); ++i) {
        const Moment &post = posts.at(i);
        const auto before = m_shown.find(post.id);
        if (before == m_shown.end()) {
            m_shown.insert(post.id, post);
        } else if (!(*before == post)) {
            *before = post;
            m_view->updateRows(first + i, 1);
        }
    }
    if (m_shown.size() > posts.size()) {
        // Posts went (a removal, a refresh): forget their copies.
        QSet<QString> ids;
        ids.reserve(posts.size());
        for (const Moment &post : posts)
            ids.insert(post.id);
        m_shown.removeIf([&ids](const QHash<QString, Moment>::iterator &it) { return !ids.contains(it.key()); });
    }
}

QString MomentsFeed::footerKey() const
{
    // Post IDs never start with a control character.
    if (!m_list)
        return QStringLiteral("\x01none");
    return QStringLiteral("\x01%1:%2:%3:%4")
        .arg(int(m_list->look()))
        .arg(m_list->cursor().isEmpty() ? 0 : 1)
        .arg(m_list->error().value_or(QString()), endLine());
}

int MomentsFeed::rowCount() const
{
    return int(m_keys.size());
}

QString MomentsFeed::rowKey(int index) const
{
    return m_keys.value(index);
}

double MomentsFeed::estimateRow(int index) const
{
    if (index < leadRows())
        return 320;
    return index == int(m_keys.size()) - 1 ? 60 : 180;
}

QWidget *MomentsFeed::buildRow(int index)
{
    if (index < leadRows())
        return m_lead ? m_lead() : new QWidget;
    index -= leadRows();
    if (index < int(m_pending.size()))
        return new CardFrame(new MomentPendingCard(m_hub, m_pending.at(index)));
    index -= int(m_pending.size());
    if (!m_list || index >= int(m_list->posts().size()))
        return buildFooter();
    const Moment &post = m_list->posts().at(index);
    MomentCard::Inputs in;
    in.hub = m_hub;
    in.post = post;
    in.input = m_in.input;
    in.ownerID = m_source.ownerID;
    in.onOwner = m_source.onOwner;
    if (m_in.onOpenPost) {
        const QString id = post.id;
        in.onOpen = [this, id] {
            if (!m_list || !m_in.onOpenPost)
                return;
            for (const Moment &m : m_list->posts())
                if (m.id == id) {
                    m_in.onOpenPost(m);
                    return;
                }
        };
    }
    return new CardFrame(new MomentCard(in));
}

void MomentsFeed::updateRow(QWidget *row, int index)
{
    // The footer's key names its state, so a changed footer is a new row; so does
    // the lead's.
    if (index < leadRows() + int(m_pending.size()))
        return;
    index -= leadRows() + int(m_pending.size());
    if (!m_list || index >= int(m_list->posts().size()))
        return;
    if (auto *frame = dynamic_cast<CardFrame *>(row)) {
        const Moment &post = m_list->posts().at(index);
        if (!(frame->card()->post() == post))
            frame->card()->setPost(post);
    }
}

QWidget *MomentsFeed::buildFooter()
{
    auto *box = new QWidget;
    auto *l = new QVBoxLayout(box);
    l->setContentsMargins(24, 16, 24, 16);
    l->setSpacing(10);
    const MomentList::Look look = m_list ? m_list->look() : MomentList::Look::Empty;
    const QString end = endLine();
    auto addText = [&](const QString &text, int px) {
        auto *label = new QLabel(text);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        label->setFont(uiFont(px));
        label->setStyleSheet(QStringLiteral("color:%1").arg(Jb::sub(this).name()));
        l->addWidget(label);
        box->setAccessibleName(text);
    };
    switch (look) {
    case MomentList::Look::Shown:
        if (!m_list->cursor().isEmpty())
            l->addWidget(new MomentBusy, 0, Qt::AlignHCenter);
        else
            addText(end.isEmpty() ? L(QStringLiteral("没有更多了")) : end, 13);
        break;
    case MomentList::Look::Loading:
        l->addWidget(new MomentBusy, 0, Qt::AlignHCenter);
        break;
    case MomentList::Look::Empty:
    case MomentList::Look::Failed: {
        const bool failed = look == MomentList::Look::Failed;
        addText(failed ? *m_list->error() : m_source.emptyText, 14);
        if (failed) {
            auto *retry = new MomentTextButton(L(QStringLiteral("重试")), [this] { refreshLater(); });
            retry->setLabel(retry->text());
            l->addWidget(retry, 0, Qt::AlignHCenter);
        }
        if (!end.isEmpty()) {
            const QString shown = box->accessibleName();
            addText(end, 13);
            box->setAccessibleName(shown + QLatin1Char('\n') + end);
        }
        break;
    }
    }
    return box;
}

QList<MomentPendingCard *> MomentsFeed::pendingCards() const
{
    QList<MomentPendingCard *> out;
    for (const QString &key : m_keys)
        if (key.startsWith(QLatin1Char('\x03')))
            if (auto *frame = dynamic_cast<CardFrame *>(m_view->rowWidget(key)); frame && frame->pending())
                out.append(frame->pending());
    return out;
}

void MomentsFeed::namesChanged()
{
    // Names shown on built rows are taken when a row is made: make those rows again.
    for (const QString &key : m_keys) {
        auto *frame = dynamic_cast<CardFrame *>(m_view->rowWidget(key));
        if (frame && frame->card())
            frame->card()->setPost(frame->card()->post());
        else if (frame && frame->pending())
            frame->replace(new MomentPendingCard(m_hub, frame->pending()->draft()));
    }
    m_view->updateRows(0, int(m_keys.size()));
    Q_EMIT renamed();
}

MomentCard *MomentsFeed::cardOf(const QString &postID) const
{
    auto *frame = dynamic_cast<CardFrame *>(m_view->rowWidget(postID));
    return frame ? frame->card() : nullptr;
}

QString MomentsFeed::footerText() const
{
    QWidget *row = m_view->rowWidget(footerKey());
    return row ? row->accessibleName() : QString();
}

void MomentsFeed::refreshLater()
{
    if (m_list)
        m_list->refreshLater();
}

void MomentsFeed::envChanged(int changes)
{
    MvView::envChanged(changes);
    m_view->setBackground(Jb::page(dark()));
    if (changes & UiChangeLang)
        m_view->setAccessibleName(L(QStringLiteral("朋友圈")));
}

void MomentsFeed::showEvent(QShowEvent *event)
{
    MvView::showEvent(event);
    // A part of the window may keep its own theme: read it where the feed is shown.
    m_view->setBackground(Jb::page(dark()));
}

void MomentsFeed::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F5 && m_list) {
        refreshLater();
        event->accept();
        return;
    }
    MvView::keyPressEvent(event);
}

} // namespace mv
