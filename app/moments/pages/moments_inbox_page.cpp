/*
 * Fetches a user's notices page by page and shows them as tappable rows. load() is where the list,
 * its cursor and the error change; when a request ends it calls rebuild(), which drops the rows
 * and makes them again from that state. Scrolling near the end calls load(true), which appends
 * with the stored cursor, while the constructor and F5 call load() and replace the list. An empty
 * cursor means there is no further page. Two flags keep scrolling from starting a request before
 * the first page is in or while a further one is coming.
 */
#include "moments/pages/moments_inbox_page.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "moments/moment_labels.h"
#include "moments/pages/moment_detail_page.h"
#include "moments/pages/moment_page_parts.h"
#include "moments/pages/moment_views.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/kit_pressable.h"
#include "ui/kit/page_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace mv {

namespace {

// Distance left below the view, in scroll bar units, under which scrolled() asks for the next
// page.
constexpr double kNearEnd = 400;

// One notice: avatar, name, what happened, when; the post's picture or text on the
// right; the unread background.
class NoticeRow : public JbFocusPressable {
public:
    NoticeRow(const QString &label, bool unread, std::function<void()> onTap)
        : JbFocusPressable(label, std::move(onTap)), m_unread(unread)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Unread wins over hover, so an unread row keeps its background under the pointer.
        if (m_unread)
            p.fillRect(rect(), MomentsInboxPage::rowColours(true, Jb::darkOf(this)).background);
        else if (isHovered())
            p.fillRect(rect(), Jb::hover(this));
        p.setPen(Jb::line(this));
        // The divider starts where the name does: 12 margin, 40 avatar and 12 gap make 64.
        p.drawLine(64, height() - 1, width(), height() - 1);
        QPainterPath shape;
        shape.addRect(QRectF(rect()).adjusted(1, 1, -1, -1));
        paintFocusRing(p, shape);
    }

private:
    bool m_unread;
};

QLabel *textLabel(const QString &text, int px, const QColor &colour, int weight = 400)
{
    auto *label = new QLabel(text);
    label->setFont(uiFont(px, weight));
    // The colour is fixed here, so a theme change needs a new label; envChanged() rebuilds the
    // rows for that.
    label->setStyleSheet(QStringLiteral("color:%1").arg(colour.name()));
    // QLabel's default AutoText could take a name or notice that contains tags as rich text.
    label->setTextFormat(Qt::PlainText);
    // Lets a press on the words reach the row underneath, which owns the tap.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

MomentsInboxPage::RowColours MomentsInboxPage::rowColours(bool unread, bool dark)
{
    RowColours c{QColor(), Jb::accent(dark), Jb::ink(dark), Jb::sub(dark)};
    if (!unread)
        return c;
    // In the light theme an unread row differs from a read one by its background alone; in the
    // dark theme the name and the small print change too, while the line keeps the ink colour.
    c.background = Jb::pick(dark);
    if (dark) {
        // The dark selection colour is a strong blue: the accent and the grey of the small
        // print would hardly show on it; the light tints of the own bubble's text do.
        c.name = Jb::accentMine(true);
        c.sub = QColor(0xDCE6F5);
    }
    return c;
}

MomentsInboxPage::MomentsInboxPage(MomentsHub *hub, QWidget *parent) : MomentPlainPage(parent), m_hub(hub)
{
    m_column = pageColumn(L(QStringLiteral("消息")), nullptr, QMargins(), 0, &m_scroll);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &MomentsInboxPage::scrolled);
    // New rows change the range without moving the value. Without this signal a list too short to
    // scroll would not ask for its next page.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &MomentsInboxPage::scrolled);
    // m_loading starts as true, so this shows the busy sign, and scrolled() does nothing until the
    // first answer.
    rebuild();
    startDetached(load());
}

QString MomentsInboxPage::what(const MomentNotice &notice)
{
    if (notice.kind == QLatin1String("like"))
        return {};
    if (notice.kind == QLatin1String("reply"))
        return L(QStringLiteral("回复了你：%s"), notice.text);
    if (notice.kind == QLatin1String("mention"))
        return L(QStringLiteral("提到了你"));
    // A kind not named above is shown by its text alone, with no prefix.
    return notice.text;
}

QString MomentsInboxPage::emptyText() const
{
    return m_empty;
}

QCoro::Task<void> MomentsInboxPage::load(bool more)
{
    if (more) {
        // Rebuilding can fire scrolled() several times in a row; this lets one further page be
        // fetched at a time.
        if (m_cursor.isEmpty() || m_loadingMore)
            co_return;
        m_loadingMore = true;
    }
    if (!m_hub)
        co_return;
    CoGuard alive(this);
    QPointer<MomentsHub> hub = m_hub;
    const QString cursor = more ? m_cursor : QString();
    try {
        const std::pair<QString, QList<MomentNotice>> page = co_await hub->api().inbox(cursor);
        // The page may have been closed during the wait, so no member may be touched before this
        // check.
        if (!alive)
            co_return;
        // A first page replaces the list, so F5 leaves no doubled notices; a further page goes
        // behind the rows already held.
        m_notices = more ? m_notices + page.second : page.second;
        m_cursor = page.first;
        m_error.reset();
        if (!more && hub) {
            const bool unread =
                std::any_of(page.second.begin(), page.second.end(), [](const MomentNotice &n) { return !n.read; });
            // The notices in m_notices keep their flags, so the rows still show as unread until a
            // later first page brings new ones.
            if (unread) {
                hub->clearUnread();
                // The hub is passed as a parameter and not captured: the lambda object is gone
                // after this statement, while a coroutine's parameters live in its own frame.
                startDetached([](QPointer<MomentsHub> h) -> QCoro::Task<void> {
                    try {
                        if (h)
                            co_await h->api().readInbox();
                    } catch (const std::exception &) {
                        // The badge is already cleared here; the service hears it next time.
                    }
                }(hub));
            }
        }
    } catch (const ChatApiException &e) {
        // The list and cursor stay as they were, so a failed further page can be asked for again.
        // The message shows only when there are no notices.
        if (alive)
            m_error = e.message;
    }
    if (!alive)
        co_return;
    // Both flags must fall before rebuild(): it would otherwise draw the busy sign again, and the
    // range change it causes would be ignored by scrolled().
    m_loading = false;
    m_loadingMore = false;
    rebuild();
}

void MomentsInboxPage::envChanged(int changes)
{
    MomentPlainPage::envChanged(changes);
    if (changes & (UiChangeTheme | UiChangeLang))
        rebuild();
}

void MomentsInboxPage::rebuild()
{
    clearRows(m_column);
    m_rows.clear();
    m_empty.clear();
    auto centred = [this](const QString &text) {
        auto *label = textLabel(text, 14, Jb::sub(this));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setContentsMargins(24, 48, 24, 24);
        m_column->addWidget(label);
    };
    if (m_loading) {
        m_column->addSpacing(48);
        m_column->addWidget(new MomentBusy, 0, Qt::AlignHCenter);
        m_column->addStretch(1);
        return;
    }
    if (m_notices.isEmpty()) {
        // A failed first load shows its message here in place of the hint.
        m_empty = m_error.value_or(L(QStringLiteral("朋友给你点赞、评论或提到你，会出现在这里")));
        centred(m_empty);
        m_column->addStretch(1);
        return;
    }
    const bool dark = Jb::darkOf(this);
    for (const MomentNotice &notice : m_notices) {
        const RowColours colours = rowColours(!notice.read, dark);
        const QString name = m_hub ? m_hub->name(notice.from) : notice.from.nickname;
        const QString line = what(notice);
        // what() is empty for a like, so the row's label gets the word for it here.
        const QString label = notice.kind == QLatin1String("like") ? name + QLatin1Char(' ') + L(QStringLiteral("赞")) : name + QLatin1Char(' ') + line;
        // The notice is captured by value, as load() may replace m_notices while the row is still
        // there.
        auto *row = new NoticeRow(label, !notice.read, [this, notice] { open(notice); });
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(12, 10, 12, 10);
        h->setSpacing(0);
        // A pressable of its own inside the row: a tap on the avatar opens the person, a tap
        // elsewhere opens the post.
        auto *face = new JbFocusPressable(name, [this, id = notice.from.userID] {
            if (m_hub && m_hub->inputs().openPerson)
                m_hub->inputs().openPerson(this, id);
        });
        face->setFixedSize(40, 40);
        auto *avatar = new JbAvatar(name, 20, m_hub ? m_hub->face(notice.from) : notice.from.faceURL, std::nullopt, false, face);
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        h->addWidget(face, 0, Qt::AlignTop);
        h->addSpacing(12);
        auto *middle = new QVBoxLayout;
        middle->setSpacing(0);
        middle->addWidget(textLabel(name, 15, colours.name, 600));
        middle->addSpacing(2);
        if (notice.kind == QLatin1String("like")) {
            auto *heart = new JbIconView(JbIcon::Heart, 18, [c = colours.name](bool) { return c; });
            heart->setAccessibleName(L(QStringLiteral("赞")));
            middle->addWidget(heart);
        } else {
            auto *text = textLabel(line, 15, colours.text);
            text->setWordWrap(true);
            // Room for three lines: with a line spacing of 20 the limit is 62.
            text->setMaximumHeight(text->fontMetrics().lineSpacing() * 3 + 2);
            middle->addWidget(text);
        }
        middle->addSpacing(4);
        middle->addWidget(textLabel(momentTime(notice.at), 12, colours.sub));
        h->addLayout(middle, 1);
        h->addSpacing(10);
        QWidget *right = nullptr;
        if (notice.postGone) {
            auto *gone = textLabel(L(QStringLiteral("已删除")), 12, colours.sub);
            gone->setAlignment(Qt::AlignRight | Qt::AlignTop);
            right = gone;
        } else if (!notice.thumb.isEmpty()) {
            auto *thumb = new MomentPicture(notice.thumb, {}, QSizeF(56, 56), 3);
            thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
            thumb->setFocusPolicy(Qt::NoFocus);
            right = thumb;
        } else {
            JbTextStyle style;
            style.size = 12;
            style.lineHeight = 1.3;
            style.maxLines = 3; // cut with an ellipsis
            style.colour = [c = colours.sub](bool) { return c; };
            right = new JbText(notice.postText, style);
        }
        // The same width for the deleted mark, the picture and the text keeps the middle column
        // equal in each row.
        right->setFixedWidth(56);
        h->addWidget(right, 0, Qt::AlignTop);
        m_column->addWidget(row);
        m_rows.append(row);
    }
    // The busy sign at the end stays as long as a cursor is left and goes with the last page.
    if (!m_cursor.isEmpty()) {
        m_column->addSpacing(16);
        m_column->addWidget(new MomentBusy, 0, Qt::AlignHCenter);
        m_column->addSpacing(16);
    }
    m_column->addStretch(1);
}

void MomentsInboxPage::scrolled()
{
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    // With a maximum of 1000, a value of 650 leaves 350 and loads, while 500 leaves 500 and waits.
    // A list that fits the view has a maximum of 0 and loads at once.
    const double after = std::max(0, bar->maximum() - bar->value());
    if (!m_loading && after < kNearEnd && !m_cursor.isEmpty() && !m_loadingMore)
        startDetached(load(true));
}

void MomentsInboxPage::open(const MomentNotice &notice)
{
    if (notice.postGone) {
        showCenterToast(this, L(QStringLiteral("这条朋友圈已经看不到了")));
        return;
    }
    if (Navigator *nav = Navigator::of(this))
        nav->push(new MomentDetailPage(m_hub, notice.postID, std::nullopt), RouteOptions::page(QStringLiteral("moment")));
}

void MomentsInboxPage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F5) {
        // m_loading is not set again, so the old rows stay on screen until the answer comes.
        startDetached(load());
        return;
    }
    MomentPlainPage::keyPressEvent(event);
}


} // namespace mv
