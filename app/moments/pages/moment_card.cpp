#include "moments/pages/moment_card.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "moments/moment_labels.h"
#include "moments/moment_rules.h"
#include "moments/moment_share.h"
#include "moments/pages/moment_media_open.h"
#include "moments/pages/moment_text_button.h"
#include "moments/pages/moment_views.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/kit_pressable.h"
#include "ui/kit/report_dialog.h"
#include "ui/toolkit/navigator.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace mv {

namespace {

// A tappable box around a child widget (the avatar).
class TapBox : public JbFocusPressable {
public:
    TapBox(QWidget *child, const QString &name, std::function<void()> onTap)
        : JbFocusPressable(name, std::move(onTap))
    {
        auto *l = new QHBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(child);
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath ring;
        ring.addEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        paintFocusRing(p, ring);
    }
};

// The more button: a 34 × 22 box in the field colour with three accent dots.
class MoreButton : public JbFocusPressable {
public:
    using JbFocusPressable::JbFocusPressable;
    QSize sizeHint() const override { return QSize(34, 22); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        p.fillPath(shape, isHovered() ? Jb::hover(this) : Jb::field(this));
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::accent(this));
        for (int i = -1; i <= 1; ++i)
            p.drawEllipse(QPointF(width() / 2.0 + i * 7, height() / 2.0), 2, 2);
        paintFocusRing(p, shape);
    }
};

// One comment: the names as links, the rest of the row taps the comment; the menu
// key or a right click (a long press) opens the comment's menu.
class CommentRow : public JbFocusPressable {
public:
    CommentRow(const QString &html, const QString &name, std::function<void()> onTap, std::function<void()> onMenu,
               std::function<void(const QString &)> onLink)
        : JbFocusPressable(name, std::move(onTap)), m_onMenu(std::move(onMenu))
    {
        auto *l = new QHBoxLayout(this);
        l->setContentsMargins(10, 3, 10, 3);
        m_label = new QLabel(html);
        m_label->setWordWrap(true);
        m_label->setTextFormat(Qt::RichText);
        m_label->setFont(uiFont(14));
        m_label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        m_label->setFocusPolicy(Qt::NoFocus);
        QObject::connect(m_label, &QLabel::linkActivated, this, [onLink](const QString &link) { onLink(link); });
        QObject::connect(m_label, &QLabel::linkHovered, this, [this](const QString &link) { m_hovered = link; });
        m_label->installEventFilter(this);
        l->addWidget(m_label);
    }
    void setOnMenu(std::function<void()> onMenu) { m_onMenu = std::move(onMenu); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return m_label->heightForWidth(w - 20) + 6; }
    QSize sizeHint() const override { return QSize(200, heightForWidth(width() > 0 ? width() : 300)); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_label && event->type() == QEvent::MouseButtonRelease && m_hovered.isEmpty()) {
            auto *me = static_cast<QMouseEvent *>(event);
            if (me->button() == Qt::LeftButton && m_label->rect().contains(me->position().toPoint()))
                tap();
            return false;
        }
        return JbFocusPressable::eventFilter(watched, event);
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        event->accept();
        if (m_onMenu)
            m_onMenu();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (isHovered() || isPressed())
            p.fillRect(rect(), Jb::hoverWash(this));
        QPainterPath shape;
        shape.addRect(QRectF(rect()).adjusted(1, 1, -1, -1));
        paintFocusRing(p, shape);
    }

private:
    QLabel *m_label;
    QString m_hovered;
    std::function<void()> m_onMenu;
};

// The rounded box of likes and comments.
class InteractionsBox : public MvView {
public:
    using MvView::MvView;
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        p.fillPath(shape, Jb::field(this));
    }
};

class Hairline : public MvView {
public:
    using MvView::MvView;
    QSize sizeHint() const override { return QSize(10, 1); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Jb::line(this));
    }
};

// The visibility mark of an own post: a lock, or a group of people.
class VisibilityMark : public MvView {
public:
    VisibilityMark(bool privateOnly) : m_private(privateOnly) { setFixedSize(15, 15); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintJbIcon(p, m_private ? JbIcon::Lock : JbIcon::People, QRectF(rect()), Jb::sub(this));
    }

private:
    bool m_private;
};

QLabel *richLabel(const QString &html, int px)
{
    auto *label = new QLabel(html);
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    label->setFont(uiFont(px));
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return label;
}

void copyText(const QString &text)
{
    if (QClipboard *clip = QGuiApplication::clipboard())
        clip->setText(text);
}

} // namespace

// ---- the two confirmations ----

QCoro::Task<bool> deleteMoment(QWidget *context, MomentsHub &hub, Moment post)
{
    CoGuard alive({context, &hub});
    const QString title = L(QStringLiteral("删除这条朋友圈？"));
    const QString body = L(QStringLiteral("删除后，朋友们也看不到这条朋友圈了。"));
    const QString action = L(QStringLiteral("删除"));
    const bool sure = co_await showJbConfirm(context, title, body, action, QString(), true);
    if (!sure || !alive)
        co_return false;
    try {
        const QString id = post.id;
        co_await hub.api().remove(id);
    } catch (const ChatApiException &e) {
        if (alive)
            showCenterToast(context, e.message);
        co_return false;
    }
    if (!hub.disposed())
        hub.removed(post.id);
    co_return true;
}

QCoro::Task<void> reportMoment(QWidget *context, MomentsHub &hub, Moment post, std::optional<MomentComment> comment)
{
    CoGuard alive({context, &hub});
    const QString title = comment ? L(QStringLiteral("举报这条评论")) : L(QStringLiteral("举报这条朋友圈"));
    const std::optional<QString> reason = co_await showReportDialog(context, title);
    if (!alive || !reason || reason->trimmed().isEmpty())
        co_return;
    try {
        const QString commentID = comment ? comment->id : QString();
        const QString postID = post.id;
        const QString why = *reason;
        co_await hub.api().report(commentID, postID, why);
    } catch (const ChatApiException &e) {
        if (alive)
            showCenterToast(context, e.message);
        co_return;
    }
    if (alive)
        showCenterToast(context, L(QStringLiteral("已提交举报，我们会尽快处理")));
}

// ---- the card ----

MomentCard::MomentCard(Inputs inputs, QWidget *parent) : MvView(parent), m_in(std::move(inputs)), m_post(m_in.post)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(16, 14, 16, 14);
    m_column->setSpacing(6);
    setFocusPolicy(Qt::NoFocus);
    rebuild();
}

void MomentCard::setPost(const Moment &post)
{
    m_post = post;
    rebuild();
}

QString MomentCard::nameOf(const MomentPerson &person) const
{
    return m_in.hub ? m_in.hub->name(person) : person.nickname;
}

QString MomentCard::nameLink(const MomentPerson &person, int px) const
{
    return QStringLiteral("<a href=\"person:%1\" style=\"color:%2;text-decoration:none;font-weight:600;"
                          "font-size:%3px\">%4</a>")
        .arg(person.userID.toHtmlEscaped(), Jb::accent(this).name(), QString::number(px),
             nameOf(person).toHtmlEscaped());
}

void MomentCard::launch(QCoro::Task<void> task)
{
    startDetached(std::move(task));
}

void MomentCard::rebuild()
{
    // Take the old rows out; what a tap is handling now is deleted after it.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout *l = item->layout()) {
            l->deleteLater();
        }
        delete item;
    }
    m_text = nullptr;
    m_media = nullptr;
    m_link = nullptr;
    m_box = nullptr;
    m_hairline = nullptr;
    m_likes = nullptr;
    m_mentions = nullptr;
    m_commentRows.clear();
    m_commentTexts.clear();

    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_column->addWidget(body);

    const MomentPerson author = m_post.author;
    const QString authorName = nameOf(author);
    auto *avatar = new JbAvatar(authorName, 21, m_in.hub ? m_in.hub->face(author) : author.faceURL);
    auto *avatarTap = new TapBox(avatar, authorName, [this, id = author.userID] { person(id); });
    auto *avatarColumn = new QVBoxLayout;
    avatarColumn->addWidget(avatarTap);
    avatarColumn->addStretch(1);
    row->addLayout(avatarColumn);

    auto *content = new QVBoxLayout;
    content->setSpacing(6);
    row->addLayout(content, 1);

    QLabel *name = richLabel(nameLink(author, 16), 16);
    name->setAccessibleName(authorName);
    connect(name, &QLabel::linkActivated, this, [this, id = author.userID] { person(id); });
    content->addWidget(name);

    if (!m_post.text.trimmed().isEmpty()) {
        const QString text = m_post.text;
        m_text = new MomentText(text, !m_in.detail, [this, text] {
            copyText(text);
            toast(L(QStringLiteral("已复制")));
        });
        content->addWidget(m_text);
    }
    if (!m_post.images.isEmpty() || m_post.video) {
        MomentMedia::Inputs media;
        media.images = m_post.images;
        media.video = m_post.video;
        media.tag = QStringLiteral("moment-") + m_post.id;
        media.onOpen = [this](int index) {
            startDetached(openMomentMedia(this, m_in.hub, m_post, index));
        };
        m_media = new MomentMedia(std::move(media));
        content->addWidget(m_media);
    }
    if (m_post.link) {
        m_link = new MomentLinkCard(*m_post.link);
        content->addWidget(m_link);
    }
    const QString mentions = momentMentionsLine(m_post, [this](const MomentPerson &p) { return nameOf(p); });
    if (!mentions.isEmpty()) {
        auto *line = new QLabel(mentions);
        line->setWordWrap(true);
        line->setFont(uiFont(13));
        line->setStyleSheet(QStringLiteral("color:%1").arg(Jb::sub(this).name()));
        m_mentions = line;
        content->addWidget(line);
    }

    auto *footer = new QHBoxLayout;
    footer->setSpacing(8);
    auto *time = new MomentTextButton(momentTime(m_post.at), [this] {
        if (m_in.onOpen)
            m_in.onOpen();
    }, Jb::sub(this));
    time->setLabel(time->text());
    footer->addWidget(time);
    if (m_post.mine && m_post.visibility != QLatin1String("public"))
        footer->addWidget(new VisibilityMark(m_post.visibility == QLatin1String("private")));
    if (m_post.mine) {
        auto *del = new MomentTextButton(L(QStringLiteral("删除")), [this] { launch(remove()); });
        del->setLabel(del->text());
        footer->addWidget(del);
    }
    footer->addStretch(1);
    m_more = new MoreButton(L(QStringLiteral("更多")), [this] { launch(more()); });
    m_more->setFixedSize(34, 22);
    footer->addWidget(m_more);
    content->addLayout(footer);

    buildInteractions(content);
    content->addStretch(1);
    updateGeometry();
}

void MomentCard::buildInteractions(QVBoxLayout *column)
{
    if (m_post.likes.isEmpty() && m_post.comments.isEmpty())
        return;
    auto *box = new InteractionsBox;
    auto *inner = new QVBoxLayout(box);
    inner->setContentsMargins(0, 6, 0, 6);
    inner->setSpacing(2);
    auto onLink = [this](const QString &link) {
        if (link.startsWith(QLatin1String("person:")))
            person(link.mid(7));
    };
    if (!m_post.likes.isEmpty()) {
        QStringList names;
        for (const MomentPerson &p : m_post.likes)
            names << nameLink(p, 15);
        const QString html = QStringLiteral("<span style=\"color:%1\"><span style=\"color:%2\">♡</span> %3</span>")
                                 .arg(Jb::ink(this).name(), Jb::accent(this).name(), names.join(QStringLiteral(", ")));
        QLabel *likes = richLabel(html, 15);
        likes->setContentsMargins(10, 0, 10, 0);
        connect(likes, &QLabel::linkActivated, this, onLink);
        QStringList plain;
        for (const MomentPerson &p : m_post.likes)
            plain << nameOf(p);
        likes->setAccessibleName(plain.join(QStringLiteral(", ")));
        m_likes = likes;
        inner->addWidget(likes);
    }
    if (!m_post.likes.isEmpty() && !m_post.comments.isEmpty()) {
        m_hairline = new Hairline;
        m_hairline->setFixedHeight(1);
        inner->addWidget(m_hairline);
    }
    const QString ink = Jb::ink(this).name();
    for (const MomentComment &c : m_post.comments) {
        QString html = nameLink(c.user, 14);
        QString plain = nameOf(c.user);
        if (c.reply) {
            html += QStringLiteral(" <span style=\"color:%1\">%2</span> ").arg(ink, L(QStringLiteral("回复")).toHtmlEscaped()) +
                    nameLink(*c.reply, 14);
            plain += QStringLiteral(" ") + L(QStringLiteral("回复")) + QStringLiteral(" ") + nameOf(*c.reply);
        }
        html += QStringLiteral("<span style=\"color:%1\">：%2</span>").arg(ink, c.text.toHtmlEscaped());
        plain += QStringLiteral("：") + c.text;
        // A long press (a right click, or the menu key) opens the comment's menu.
        auto *row = new CommentRow(html, plain, {}, {}, onLink);
        QPointer<CommentRow> self(row);
        row->setOnMenu([this, c, self] {
            if (self)
                launch(commentMenu(c, momentAnchor(self)));
        });
        row->setOnTap([this, c, self] {
            if (self)
                launch(tapComment(c, momentAnchor(self)));
        });
        row->setActive(true);
        m_commentRows << row;
        m_commentTexts << plain;
        inner->addWidget(row);
    }
    m_box = box;
    column->addWidget(box);
}

QString MomentCard::likesLine() const
{
    return m_likes ? m_likes->accessibleName() : QString();
}

QStringList MomentCard::commentLines() const
{
    return m_commentTexts;
}

QString MomentCard::mentionsLine() const
{
    return m_mentions ? static_cast<QLabel *>(m_mentions)->text() : QString();
}

int MomentCard::heightForWidth(int width) const
{
    return m_column->totalHeightForWidth(width);
}

void MomentCard::mouseReleaseEvent(QMouseEvent *event)
{
    MvView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && !m_in.detail && m_in.onOpen)
        m_in.onOpen();
}

void MomentCard::person(const QString &userID)
{
    if (!m_in.ownerID.isEmpty() && m_in.ownerID == userID) {
        if (m_in.onOwner)
            m_in.onOwner();
        return;
    }
    if (m_in.hub && m_in.hub->inputs().openPerson)
        m_in.hub->inputs().openPerson(this, userID);
}

void MomentCard::toast(const QString &text)
{
    if (!text.isEmpty())
        showCenterToast(this, text);
}

void MomentCard::apply(const Moment &post)
{
    m_post = post;
    rebuild();
    if (m_in.hub && !m_in.hub->disposed())
        m_in.hub->updated(post);
}

QCoro::Task<void> MomentCard::like()
{
    if (m_liking || !m_in.hub)
        co_return;
    m_liking = true;
    CoGuard alive({this, m_in.hub});
    struct Clear {
        QPointer<MomentCard> card;
        ~Clear()
        {
            if (card)
                card->m_liking = false;
        }
    } clear{this};
    try {
        const QString id = m_post.id;
        const bool want = !m_post.liked;
        const Moment answer = co_await m_in.hub->api().like(id, want);
        if (alive)
            apply(answer);
    } catch (const ChatApiException &e) {
        if (alive)
            toast(e.message);
    }
}

QCoro::Task<void> MomentCard::comment(std::optional<MomentComment> replyTo)
{
    if (!m_in.hub || !m_in.input)
        co_return;
    CoGuard alive({this, m_in.hub});
    const QString hint = replyTo ? L(QStringLiteral("回复 %s"), nameOf(replyTo->user)) : L(QStringLiteral("评论"));
    const std::optional<QString> text = co_await m_in.input(this, hint);
    if (!alive || !text || text->trimmed().isEmpty())
        co_return;
    try {
        const QString id = m_post.id;
        const QString trimmed = text->trimmed();
        const QString reply = replyTo ? replyTo->id : QString();
        const Moment answer = co_await m_in.hub->api().comment(id, trimmed, reply);
        if (alive)
            apply(answer);
    } catch (const ChatApiException &e) {
        if (alive)
            toast(e.message);
    }
}

QCoro::Task<void> MomentCard::tapComment(MomentComment comment, QRectF anchor)
{
    if (momentCommentTapReplies(m_post, comment))
        co_await this->comment(comment);
    else
        co_await commentMenu(comment, anchor);
}

QCoro::Task<void> MomentCard::commentMenu(MomentComment comment, QRectF anchor)
{
    if (!m_in.hub)
        co_return;
    CoGuard alive({this, m_in.hub});
    QList<MomentMenuItem> items = momentCommentMenu(m_post, comment);
    const std::optional<QString> value = co_await showMomentMenu(this, anchor, std::move(items));
    if (!alive || !value)
        co_return;
    if (*value == QLatin1String("reply")) {
        co_await this->comment(comment);
    } else if (*value == QLatin1String("copy")) {
        copyText(comment.text);
        toast(L(QStringLiteral("已复制")));
    } else if (*value == QLatin1String("report")) {
        co_await report(comment);
    } else if (*value == QLatin1String("delete") && m_in.hub) {
        try {
            const QString id = comment.id;
            const std::optional<Moment> answer = co_await m_in.hub->api().deleteComment(id);
            if (!alive)
                co_return;
            if (answer)
                apply(*answer);
            else
                setPost(momentWithoutComment(m_post, comment.id));
        } catch (const ChatApiException &e) {
            if (alive)
                toast(e.message);
        }
    }
}

QCoro::Task<void> MomentCard::more()
{
    if (!m_in.hub)
        co_return;
    CoGuard alive({this, m_in.hub});
    QList<MomentMenuItem> items = momentMoreMenu(m_post);
    const QRectF anchor = momentAnchor(m_more);
    const std::optional<QString> value = co_await showMomentMenu(this, anchor, std::move(items));
    if (!alive || !value)
        co_return;
    if (*value == QLatin1String("like")) {
        co_await like();
    } else if (*value == QLatin1String("comment")) {
        co_await comment();
    } else if (*value == QLatin1String("forward")) {
        forward();
    } else if (*value == QLatin1String("copy")) {
        copyText(m_post.text);
        toast(L(QStringLiteral("已复制")));
    } else if (*value == QLatin1String("report")) {
        co_await report();
    } else if (*value == QLatin1String("delete")) {
        co_await remove();
    }
}

QCoro::Task<void> MomentCard::remove()
{
    if (!m_in.hub)
        co_return;
    CoGuard alive({this, m_in.hub});
    const Moment post = m_post;
    const bool gone = co_await deleteMoment(this, *m_in.hub, post);
    if (!gone || !alive || !m_in.detail)
        co_return;
    if (m_in.onDeleted) {
        m_in.onDeleted();
    } else if (Navigator *nav = Navigator::of(this); nav && nav->canPop()) {
        nav->pop();
    }
}

QCoro::Task<void> MomentCard::report(std::optional<MomentComment> comment)
{
    if (!m_in.hub)
        co_return;
    const Moment post = m_post;
    co_await reportMoment(this, *m_in.hub, post, std::move(comment));
}

void MomentCard::forward()
{
    if (m_in.hub)
        launch(forwardMoment(*m_in.hub, m_post));
}

} // namespace mv
