/*
 * Shows one post as a card and carries out what the reader does with it. m_post is the single
 * source: rebuild() makes the controls from it, and a changed post replaces it and builds again.
 * Likes, comments, reports and deletions run as coroutines that ask the service by way of the hub;
 * a post that comes back as the answer goes to apply(), which redraws the card and tells the hub.
 * Card and hub may both end during a wait, which is what the CoGuards watch for. Without a hub the
 * card still shows the post, by nicknames, but its service actions do nothing.
 */
#include "moments/pages/moment_card.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "moments/moment_labels.h"
#include "moments/moment_rules.h"
#include "moments/moment_share.h"
#include "moments/pages/moment_media_open.h"
#include "moments/pages/moment_runs.h"
#include "moments/pages/moment_text_button.h"
#include "moments/pages/moment_views.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/kit_pressable.h"
#include "ui/kit/report_dialog.h"
#include "ui/toolkit/navigator.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QApplication>
#include <QHBoxLayout>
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
        // The avatar lets the mouse through, so hover and clicks reach the box and the whole
        // picture works as one button.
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
        // Three dots 7 apart around the middle: at the width of 34 their centres lie at 10, 17 and
        // 24, each dot 4 across.
        for (int i = -1; i <= 1; ++i)
            p.drawEllipse(QPointF(width() / 2.0 + i * 7, height() / 2.0), 2, 2);
        paintFocusRing(p, shape);
    }
};

// One comment: the names open the person, the rest of the row taps the comment; the
// menu key or a right click (a long press) opens the comment's menu.
class CommentRow : public JbFocusPressable {
public:
    // The tap is left empty here and set later with setOnTap(), because its handler needs a
    // pointer to the finished row.
    CommentRow(const QList<MomentSpan> &spans, const QString &name, std::function<void(const QString &)> onPerson)
        : JbFocusPressable(name, {})
    {
        MomentRunsStyle style;
        style.size = 14;
        style.lineHeight = 1.35;
        m_text = new MomentRunsText(spans, style, this);
        m_text->setContentsMargins(10, 3, 10, 3);
        // The row is the stop for the keyboard; its names are reached with the mouse.
        m_text->setRunsByKeyboard(false);
        m_text->onRun = [onPerson](const RichRun &run) { onPerson(run.target); };
    }
    void setOnMenu(std::function<void()> onMenu) { m_onMenu = std::move(onMenu); }
    // The row has no layout, so Qt would not ask it for a height by width on its own. These
    // overrides pass on the text's answers, which lets a long comment wrap instead of being cut.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return m_text->heightForWidth(w); }
    QSize sizeHint() const override { return m_text->sizeHint(); }
    MomentRunsText *text() const { return m_text; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        JbFocusPressable::resizeEvent(event);
        // Does the work of a layout: the text fills the row at whatever size the row is given.
        m_text->setGeometry(rect());
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        // Accepted even without a handler, so the event does not go on to the parents.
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
    MomentRunsText *m_text;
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

// A name, a line of names or a comment: painted runs at a size, names in the accent.
MomentRunsText *runsText(const QList<MomentSpan> &spans, double px)
{
    MomentRunsStyle style;
    style.size = px;
    style.lineHeight = 1.35;
    return new MomentRunsText(spans, style);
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
    // Asks, deletes at the service, then tells the hub. True means the service has deleted the
    // post; a cancelled question, a context gone during the question and a refusal all give false.
    // post is taken by value, since the caller's own post may change while this coroutine waits.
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

// Reports the comment if there is one, else the post itself; the post's ID is sent in both cases.
// A reason of nothing but spaces counts as none and ends it without a request, though a real
// reason is sent untrimmed.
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
    // m_post is filled from m_in because inputs has already been moved from. m_in must therefore
    // be declared before m_post, as members are initialised in the order of their declaration.
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(16, 14, 16, 14);
    m_column->setSpacing(6);
    setFocusPolicy(Qt::NoFocus);
    rebuild();
}

// Shows the post without telling the hub, which sets it apart from apply().
void MomentCard::setPost(const Moment &post)
{
    m_post = post;
    rebuild();
}

// Changes just the time button, where a rebuild would remake all the controls. When the wording is
// still the same, nothing is touched.
void MomentCard::refreshTime()
{
    if (!m_time)
        return;
    const QString now = momentTime(m_post.at);
    if (now == m_time->text())
        return;
    m_time->setText(now);
    m_time->setLabel(now);
}

QString MomentCard::nameOf(const MomentPerson &person) const
{
    return m_in.hub ? m_in.hub->name(person) : person.nickname;
}

void MomentCard::launch(QCoro::Task<void> task)
{
    startDetached(std::move(task));
}

QString MomentCard::timeLine() const { return m_time ? m_time->text() : QString(); }

void MomentCard::envChanged(int changes)
{
    // The texts are put in while building, so a new language needs a new build; other changes are
    // left alone here.
    if (changes & UiChangeLang)
        rebuild();
}

void MomentCard::rebuild()
{
    // The keys stay on the control they were on (found again by its name, the comment
    // row by its text): a like or a comment answered while the reader works the card
    // by keyboard makes its controls anew.
    QString focusedName;
    // Read before the old controls are hidden, because hiding a focused widget moves the focus
    // away.
    if (QWidget *f = QApplication::focusWidget(); f && isAncestorOf(f) && f->focusPolicy() != Qt::NoFocus)
        focusedName = f->accessibleName();
    // Take the old rows out; what a tap is handling now is deleted after it.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // deleteLater() leaves the widget a child of the card until the event loop gets to it,
            // so without this it would still show beside the new one.
            w->hide();
            w->deleteLater();
        } else if (QLayout *l = item->layout()) {
            l->deleteLater();
        }
        delete item;
    }
    // These point into the widgets just taken out. Those the new post has no use for stay null,
    // and accessors such as mentionsLine() test for that.
    m_text = nullptr;
    m_media = nullptr;
    m_link = nullptr;
    m_box = nullptr;
    m_hairline = nullptr;
    m_likes = nullptr;
    m_likesText.clear();
    m_mentions = nullptr;
    m_time = nullptr;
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

    auto *name = runsText({{authorName, MomentSpan::Name, author.userID}}, 16);
    name->onRun = [this](const RichRun &run) { person(run.target); };
    content->addWidget(name);

    // A text of nothing but white space gets no widget, so no gap is left and m_text stays null.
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
    // nameOf() is handed over so that mentioned people carry the same names here as in the likes
    // and comments.
    const QString mentions = momentMentionsLine(m_post, [this](const MomentPerson &p) { return nameOf(p); });
    if (!mentions.isEmpty()) {
        JbTextStyle style;
        style.size = 13;
        style.colour = [](bool d) { return Jb::sub(d); };
        m_mentions = new JbText(mentions, style);
        content->addWidget(m_mentions);
    }

    auto *footer = new QHBoxLayout;
    footer->setSpacing(8);
    // The time opens the post wherever onOpen is set, also in the detail view, where
    // mouseReleaseEvent() would not.
    auto *time = m_time = new MomentTextButton(momentTime(m_post.at), [this] {
        if (m_in.onOpen)
            m_in.onOpen();
    }, Jb::sub(this));
    time->setLabel(time->text());
    footer->addWidget(time);
    // Others' posts carry no mark, and neither does an own public one. Private gives the lock;
    // anything else, such as include or exclude, gives the group of people.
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
    // The new content may need another height, so the layout around the card has to ask again.
    updateGeometry();
    // The first focusable control with the same name gets the focus. If the control is gone or its
    // name has changed, none is found and no focus is set.
    if (!focusedName.isEmpty())
        for (QWidget *w : body->findChildren<QWidget *>())
            if (w->focusPolicy() != Qt::NoFocus && w->accessibleName() == focusedName) {
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
}

// Without likes and comments there is no box at all and m_box stays null. Otherwise the likes come
// first, then a line if both exist, then one row for each comment.
void MomentCard::buildInteractions(QVBoxLayout *column)
{
    if (m_post.likes.isEmpty() && m_post.comments.isEmpty())
        return;
    auto *box = new InteractionsBox;
    auto *inner = new QVBoxLayout(box);
    inner->setContentsMargins(0, 6, 0, 6);
    inner->setSpacing(2);
    const auto onPerson = [this](const QString &userID) { person(userID); };
    if (!m_post.likes.isEmpty()) {
        // The heart, then every liker as a name to tap, separated by ", "; lines after the
        // first stay clear of the heart.
        QList<MomentSpan> spans;
        QStringList plain;
        for (const MomentPerson &p : m_post.likes) {
            // plain is empty only before the first name, so separators fall between names: for A
            // and B the spans are A, ", " and B, and the plain text is "A, B".
            if (!plain.isEmpty())
                spans.append({QStringLiteral(", ")});
            spans.append({nameOf(p), MomentSpan::Name, p.userID});
            plain << nameOf(p);
        }
        auto *row = new QWidget;
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(10, 0, 10, 0);
        h->setSpacing(4);
        auto *heart = new JbIconView(JbIcon::Heart, 15);
        heart->setFixedSize(15, 21); // centred on the first line (15 px text, 1.4 line height)
        h->addWidget(heart, 0, Qt::AlignTop);
        MomentRunsText *likes = runsText(spans, 15);
        likes->onRun = [onPerson](const RichRun &run) { onPerson(run.target); };
        m_likesText = plain.join(QStringLiteral(", "));
        likes->setAccessibleName(m_likesText);
        h->addWidget(likes, 1);
        m_likes = likes;
        inner->addWidget(row);
    }
    if (!m_post.likes.isEmpty() && !m_post.comments.isEmpty()) {
        m_hairline = new Hairline;
        m_hairline->setFixedHeight(1);
        inner->addWidget(m_hairline);
    }
    for (const MomentComment &c : m_post.comments) {
        QList<MomentSpan> spans;
        QString plain;
        if (c.reply) {
            // One sentence with both names, as the language orders them ("A 回复 B",
            // "A replied to B"); each name stays a tappable span of its own.
            const QString sentence = L(QStringLiteral("%s 回复 %s"));
            // For "%s replied to %s" first is 0 and second is 14, so the part between is mid(2,
            // 12), " replied to "; the + 2 steps over the two characters of a place. If either
            // place is missing, second is -1.
            const qsizetype first = sentence.indexOf(QStringLiteral("%s"));
            const qsizetype second = first < 0 ? -1 : sentence.indexOf(QStringLiteral("%s"), first + 2);
            // Adds to spans and plain together, so that both say the same. Empty parts are
            // skipped: a sentence that begins with a name gets no empty span in front of it.
            const auto words = [&spans, &plain](const QString &text) {
                if (!text.isEmpty()) {
                    spans.append({text});
                    plain += text;
                }
            };
            const auto name = [this, &spans, &plain](const MomentPerson &p) {
                spans.append({nameOf(p), MomentSpan::Name, p.userID});
                plain += nameOf(p);
            };
            if (second < 0) {
                // A table without both places: the source's order.
                name(c.user);
                words(QStringLiteral(" 回复 "));
                name(*c.reply);
            } else {
                // The commenter takes the first place and the person answered the second, so a
                // translation can change the words around the names but not which name comes
                // first.
                words(sentence.left(first));
                name(c.user);
                words(sentence.mid(first + 2, second - first - 2));
                name(*c.reply);
                words(sentence.mid(second + 2));
            }
        } else {
            spans.append({nameOf(c.user), MomentSpan::Name, c.user.userID});
            plain = nameOf(c.user);
        }
        spans.append({QStringLiteral("：") + c.text});
        plain += QStringLiteral("：") + c.text;
        // A long press (a right click, or the menu key) opens the comment's menu.
        auto *row = new CommentRow(spans, plain, onPerson);
        QPointer<CommentRow> self(row);
        // c is copied, because it refers into m_post, which a later post replaces. The anchor is
        // measured at the tap, as a rebuild may take the row away before the menu opens; the
        // coroutine gets the rectangle and never the row.
        row->setOnMenu([this, c, self] {
            if (self)
                launch(commentMenu(c, momentAnchor(self)));
        });
        row->setOnTap([this, c, self] {
            if (self)
                launch(tapComment(c, momentAnchor(self)));
        });
        row->setActive(true);
        // Both lists grow together: the same index gives a row and its text.
        m_commentRows << row;
        m_commentTexts << plain;
        inner->addWidget(row);
    }
    m_box = box;
    column->addWidget(box);
}

QString MomentCard::likesLine() const
{
    return m_likesText;
}

QStringList MomentCard::commentLines() const
{
    return m_commentTexts;
}

QString MomentCard::mentionsLine() const
{
    return m_mentions ? m_mentions->text() : QString();
}

int MomentCard::heightForWidth(int width) const
{
    return m_column->totalHeightForWidth(width);
}

void MomentCard::mouseReleaseEvent(QMouseEvent *event)
{
    MvView::mouseReleaseEvent(event);
    // A click that reaches the card itself opens the post. In the detail view the post is open
    // already, so nothing happens.
    if (event->button() == Qt::LeftButton && !m_in.detail && m_in.onOpen)
        m_in.onOpen();
}

void MomentCard::person(const QString &userID)
{
    // Where ownerID is set, a tap on that person goes to onOwner, or does nothing if that is
    // unset, instead of opening the person. An empty ownerID matches nobody.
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
    // The card is brought up to date before the hub is told, so listeners to the hub find the new
    // post here. A disposed hub is passed over; the card still shows the answer.
    m_post = post;
    rebuild();
    if (m_in.hub && !m_in.hub->disposed())
        m_in.hub->updated(post);
}

QCoro::Task<void> MomentCard::like()
{
    // A second tap while the first is under way is dropped. It would only send the same value
    // again, as m_post.liked does not change before the answer.
    if (m_liking || !m_in.hub)
        co_return;
    m_liking = true;
    CoGuard alive({this, m_in.hub});
    // Resets the flag however the coroutine ends, also by an exception that is not caught below;
    // were it left set, this card could not be liked again. The card is held by a QPointer because
    // it may be deleted before the coroutine's frame is.
    struct Clear {
        QPointer<MomentCard> card;
        ~Clear()
        {
            if (card)
                card->m_liking = false;
        }
    } clear{this};
    try {
        // Taken before the wait, as setPost() may put another post in m_post meanwhile. want is
        // the opposite of what is shown: a post not yet liked sends true.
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

// Asks for the text through m_in.input and sends it trimmed; a cancelled or blank entry sends
// nothing. With replyTo the hint names the person and that comment's ID goes along.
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

// A tap answers the comment or opens its menu, as momentCommentTapReplies() decides. It holds no
// guard, as nothing follows either wait. The parameter hides the method of the same name, hence
// this->comment.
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
    // The values compared below must be those momentCommentMenu() puts in its items; one that fits
    // no branch does nothing. No value means that nothing was picked.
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
            // An answer holds the new post, which goes to the hub too. Without one the comment is
            // taken out of m_post as it stands after the wait, so what changed meanwhile is kept.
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
    // Measured before the wait, while m_more is the button just pressed; a rebuild puts another
    // one in its place.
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
    // deleteMoment() has told the hub by now, so a card outside the detail view has nothing more
    // to do. In the detail view the post it showed is gone: onDeleted decides what follows, and
    // without it the page is popped if there is one to return to.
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
    // The post is copied, and no guard is held here: reportMoment() keeps its own, and nothing
    // follows it.
    const Moment post = m_post;
    co_await reportMoment(this, *m_in.hub, post, std::move(comment));
}

void MomentCard::forward()
{
    // Started on its own and not awaited by more(), since it brings back no post that would change
    // the card.
    if (m_in.hub)
        launch(forwardMoment(*m_in.hub, m_post));
}

} // namespace mv
