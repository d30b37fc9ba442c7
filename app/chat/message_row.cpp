#include "chat/message_row.h"

#include "chat/message_list.h"
#include "chat/row_effects.h"
#include "chat/row_kinds.h"
#include "services/cards.h"
#include "media/album_mosaic.h"
#include "core/clock.h"
#include "core/day_label.h"
#include "core/detached.h"
#include "core/lang.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_bubble.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/rich_text.h"
#include "ui/kit/service_line.h"
#include "ui/kit/text_selection.h"
#include "ui/kit/menu_placement.h"
#include "ui/toolkit/lazy_list.h"
#include "ui/toolkit/text_tools.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

constexpr double kCheckSize = 24;
constexpr int64_t kReplyWaitMs = 80;
constexpr int64_t kPopWindowMs = 1500;

QString timeOf(const MessageListInputs &in, int64_t t)
{
    if (in.clock)
        return in.clock(t);
    return QDateTime::fromMSecsSinceEpoch(t).toString(QStringLiteral("HH:mm"));
}

// Whether the row is the user's: for a call record, the user placed the call.
bool ownRow(const MessageListInputs &in, const TextMessage &m, const std::optional<CallRow> &call)
{
    return call ? call->outgoing : m.sendID() == in.myUserID;
}

// Delivery ticks belong to the user's own messages: whatever the rule answers, a row
// of someone else's message (a card or a call they sent included) shows none.
int rowTicks(const MessageListInputs &in, const TextMessage &m, bool own)
{
    return own && in.rules.ticks ? in.rules.ticks(m) : 0;
}

// The round check beside a row while messages are picked, ticked on a picked one. A
// pointer's tap anywhere on the row picks it (MessageRow::eventFilter); this is where
// the keyboard and screen readers pick it.
class SelectCheck : public JbFocusPressable {
public:
    SelectCheck(bool selected, std::function<void()> onTap, QWidget *parent)
        : JbFocusPressable(L("选择"), std::move(onTap), parent), m_selected(selected)
    {
        setAccessibleDescription(selected ? L("已选择") : QString());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = isDark(this);
        const QRectF c = QRectF(rect()).adjusted(dp(2), dp(2), -dp(2), -dp(2));
        if (m_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(Jb::brand());
            p.drawEllipse(c);
            QPen pen(Qt::white, dp(2));
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            p.setPen(pen);
            const double s = c.width();
            QPainterPath tick;
            tick.moveTo(c.left() + s * 0.28, c.top() + s * 0.52);
            tick.lineTo(c.left() + s * 0.44, c.top() + s * 0.68);
            tick.lineTo(c.left() + s * 0.73, c.top() + s * 0.36);
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        } else {
            p.setPen(QPen(Jb::sub(d), dp(1.5)));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(c);
        }
        QPainterPath ring;
        ring.addEllipse(QRectF(rect()).adjusted(dp(0.5), dp(0.5), -dp(0.5), -dp(0.5)));
        paintFocusRing(p, ring);
    }

private:
    bool m_selected;
};

// The sender's face left of the content, aligned at the bottom, 8 px in from the left.
class FaceLine : public MvView {
public:
    FaceLine(QWidget *avatar, QWidget *content, QWidget *parent = nullptr)
        : MvView(parent), m_avatar(avatar), m_content(content)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        avatar->setParent(this);
        content->setParent(this);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const int a = m_avatar->sizeHint().height();
        return std::max(a, m_content->heightForWidth(std::max(1, width - side())));
    }
    QSize sizeHint() const override { return QSize(dpi(540), heightForWidth(dpi(540))); }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const QSize a = m_avatar->sizeHint();
        m_content->setGeometry(side(), 0, width() - side(), height());
        m_avatar->setGeometry(dpi(8), height() - a.height() - dpi(2), a.width(), a.height());
    }

private:
    int side() const { return dpi(8) + m_avatar->sizeHint().width() + dpi(4); }
    QWidget *m_avatar;
    QWidget *m_content;
};

// A still picture of a widget: the lifted copy the message menu shows.
class Snapshot : public QWidget {
public:
    explicit Snapshot(QPixmap pm) : m_pm(std::move(pm))
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedSize((QSizeF(m_pm.size()) / m_pm.devicePixelRatio()).toSize());
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawPixmap(0, 0, m_pm); }

private:
    QPixmap m_pm;
};

} // namespace

// --- ReactionChipButton -----------------------------------------------------------------

ReactionChipButton::ReactionChipButton(ReactionChip chip, std::function<void()> onTap, QWidget *parent)
    : JbFocusPressable(chip.emoji, std::move(onTap), parent), m_chip(std::move(chip))
{
    setAttribute(Qt::WA_NoSystemBackground);
    // The emoji's picture is made on the worker from now: a row built ahead is measured a
    // turn later, with the emoji's advance ready instead of shaped here.
    prepareEmojiPictures({m_chip.emoji}, dpi(16));
    if (m_chip.count <= 0 || !m_chip.reactors.isEmpty()) {
        for (int i = 0; i < std::min<qsizetype>(4, m_chip.reactors.size()); ++i) {
            auto *a = new JbAvatar(m_chip.reactors[i].second, 9, m_chip.reactors[i].first, std::nullopt, false, this);
            a->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_faces << a;
        }
    }
}

QString ReactionChipButton::moreText() const
{
    return m_chip.reactors.size() > 4 ? QStringLiteral("+") + QString::number(m_chip.reactors.size() - 4) : QString();
}

QSize ReactionChipButton::sizeHint() const
{
    double w = dp(8) + emojiClusterAdvance(m_chip.emoji, dpi(16)) + dp(4);
    if (m_chip.reactors.isEmpty() && m_chip.count > 0)
        w += QFontMetricsF(uiFont(13, 600)).horizontalAdvance(QString::number(m_chip.count));
    if (!m_faces.isEmpty())
        w += m_faces.size() * dp(18) + (m_faces.size() - 1) * dp(2);
    if (!moreText().isEmpty())
        w += dp(4) + QFontMetricsF(uiFont(12)).horizontalAdvance(moreText());
    w += dp(8);
    return QSize(int(std::ceil(w)), dpi(26));
}

void ReactionChipButton::resizeEvent(QResizeEvent *)
{
    double x = dp(8) + emojiClusterAdvance(m_chip.emoji, dpi(16)) + dp(4);
    for (QWidget *f : m_faces) {
        f->setGeometry(int(x), (height() - dpi(18)) / 2, dpi(18), dpi(18));
        x += dp(20);
    }
}

void ReactionChipButton::paintEvent(QPaintEvent *)
{
    QPainter out(this);
    out.setRenderHint(QPainter::Antialiasing);
    const bool d = isDark(this);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), dp(12), dp(12));
    // Drawn once into a picture: the list repaints every visible chip while it scrolls.
    m_cache.draw(out, this, rect(), d ? 1 : 0, [&](QPainter &p) {
        if (m_chip.own) {
            fillInBands(p, shape, Jb::alpha(Jb::brand(), 0.2));
            p.setPen(QPen(Jb::brand(), 1));
            p.drawPath(shape);
        } else {
            fillInBands(p, shape, d ? QColor(0x22314A) : QColor(0xE8EEF6));
        }
        const int px = dpi(16);
        const double ew = emojiClusterAdvance(m_chip.emoji, px);
        const QFontMetricsF fm(uiFont(16));
        paintEmojiCluster(p, m_chip.emoji, px, QPointF(dp(8), (height() + fm.ascent() - fm.descent()) / 2));
        double x = dp(8) + ew + dp(4);
        if (m_chip.reactors.isEmpty() && m_chip.count > 0) {
            p.setFont(uiFont(13, 600));
            p.setPen(m_chip.own ? Jb::brand() : Jb::sub(d));
            p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::number(m_chip.count));
        }
        if (!moreText().isEmpty()) {
            x += m_faces.size() * dp(20) - dp(2) + dp(4);
            p.setFont(uiFont(12));
            p.setPen(Jb::sub(d));
            p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, moreText());
        }
    });
    paintFocusRing(out, shape);
}

// --- ReactionStrip ----------------------------------------------------------------------

ReactionStrip::ReactionStrip(const TextMessage &m, const QList<ReactionChip> &chips, const MessageListInputs &in,
                             bool mine, bool face, QWidget *parent)
    : MvView(parent), m_mine(mine), m_face(face)
{
    setAttribute(Qt::WA_NoSystemBackground);
    const int64_t now = nowMs();
    for (const auto &c : chips) {
        std::function<void()> tap;
        if (!in.replyOff && in.onReact)
            tap = [f = in.onReact, m, e = c.emoji] { f(m, e); };
        const bool cued = in.reactionCue == m.clientMsgID() + QLatin1Char('|') + c.emoji;
        const bool pop = cued && now - in.reactionCueAt < kPopWindowMs;
        if (pop)
            m_popped << c.emoji;
        auto *chip = new PopIn(pop, new ReactionChipButton(c, tap), this);
        chip->setObjectName(QStringLiteral("chip-") + c.emoji + QLatin1Char('-') +
                            QString::number(cued ? in.reactionCueAt : 0));
        m_chips << chip;
    }
}

QList<QRect> ReactionStrip::place(int width) const
{
    const int left = dpi(m_mine ? 56 : (m_face ? 48 : 12));
    const int right = dpi(m_mine ? 16 : 48);
    const int avail = std::max(1, width - left - right);
    const int gap = dpi(6);
    // Lines of chips, each line aligned on the message's side.
    QList<QList<QSize>> lines(1);
    int used = 0;
    for (QWidget *c : m_chips) {
        const QSize s = c->sizeHint();
        if (!lines.last().isEmpty() && used + gap + s.width() > avail) {
            lines.append(QList<QSize>());
            used = 0;
        }
        used += (lines.last().isEmpty() ? 0 : gap) + s.width();
        lines.last() << s;
    }
    QList<QRect> out;
    int y = 0;
    for (const auto &line : lines) {
        int total = 0, h = 0;
        for (const auto &s : line)
            total += s.width() + (total ? gap : 0), h = std::max(h, s.height());
        int x = m_mine ? width - right - total : left;
        for (const auto &s : line) {
            out << QRect(x, y, s.width(), s.height());
            x += s.width() + gap;
        }
        y += h + gap;
    }
    return out;
}

int ReactionStrip::heightForWidth(int width) const
{
    int bottom = 0;
    for (const QRect &r : place(width))
        bottom = std::max(bottom, r.bottom() + 1);
    return bottom + dpi(4);
}

QSize ReactionStrip::sizeHint() const { return QSize(dpi(400), heightForWidth(dpi(400))); }

void ReactionStrip::resizeEvent(QResizeEvent *)
{
    const QList<QRect> rects = place(width());
    for (int i = 0; i < m_chips.size() && i < rects.size(); ++i)
        m_chips[i]->setGeometry(rects[i]);
}

// --- MessageRow -------------------------------------------------------------------------

MessageRow::MessageRow(MvMessageList *list, MessageListState *state, int index, QWidget *parent)
    : MvView(parent), m_list(list), m_state(state)
{
    setAttribute(Qt::WA_NoSystemBackground);
    // Reached by Tab (a click leaves the focus where it was, in the composer as a rule):
    // the menu key or Shift+F10 then opens the message menu.
    setFocusPolicy(Qt::TabFocus);
    build(index);
}

namespace {

// Writes the values of a print, each closed so that no two sequences read alike.
class PrintWriter {
public:
    // Room for a text row's print at once: it is written one value at a time.
    PrintWriter() { m_out.reserve(512); }
    PrintWriter &operator<<(const QString &s)
    {
        *this << int64_t(s.size());
        m_out.append(reinterpret_cast<const char *>(s.constData()), s.size() * qsizetype(sizeof(QChar)));
        return *this;
    }
    PrintWriter &operator<<(const QStringList &list)
    {
        *this << int64_t(list.size());
        for (const QString &s : list)
            *this << s;
        return *this;
    }
    PrintWriter &operator<<(int64_t v)
    {
        m_out.append(reinterpret_cast<const char *>(&v), sizeof v);
        return *this;
    }
    PrintWriter &operator<<(int v) { return *this << int64_t(v); }
    PrintWriter &operator<<(bool v) { return *this << int64_t(v ? 1 : 0); }
    PrintWriter &operator<<(double v)
    {
        m_out.append(reinterpret_cast<const char *>(&v), sizeof v);
        return *this;
    }
    QByteArray take() { return std::move(m_out); }

private:
    QByteArray m_out;
};

} // namespace

RowPrint MessageRow::printFor(const MvMessageList *list, const MessageListState &state, int index)
{
    // Everything build() and buildContent() read, in the same terms. The actions are
    // written as present or not: the owner gives the same ones for the life of a chat.
    const MessageListInputs &in = state.inputs();
    RowPrint print;
    const TextMessage m = state.rows().value(index);
    print.messages << m;
    const QString &id = m.clientMsgID();
    PrintWriter w;
    w << (list && isDark(list)) << int(mvLang()) << dp(1);
    w << in.threadKey << in.myUserID << in.isGroup << in.channelID;
    const QList<int> album = state.albumRows(m.mediaAlbumID());
    w << int64_t(album.size()) << (album.isEmpty() ? -1 : album.first() - index);
    for (const int i : album)
        print.messages << state.rows()[i];
    const auto previous = state.previousVisible(index);
    w << (!previous || !sameLocalDay(previous->sendTime(), m.sendTime()));
    const auto call = in.rules.callRow ? in.rules.callRow(m) : std::nullopt;
    w << bool(call);
    if (call)
        w << call->info.action << call->info.kind << call->info.seconds << call->outgoing;
    w << in.selection.isEmpty() << in.selection.contains(id) << in.searchOpen << in.blocked << in.replyOff;
    const QString label = in.senderLabel ? in.senderLabel(m.sendID()) : QString();
    w << label << in.faces.value(m.sendID()).faceURL << in.mutedMembers.contains(m.sendID())
      << in.roles.value(m.sendID());
    w << timeOf(in, m.sendTime()) << rowTicks(in, m, ownRow(in, m, call));
    w << shownQuote(m, in.senderLabel) << quoteStamp(m, [&state](const QString &q) { return state.inThread(q); });
    w << state.edited(id) << (in.viewsLabel && !m.isService() ? in.viewsLabel(m) : QString());
    if (m.isService()) {
        w << (in.rules.serviceLabel ? in.rules.serviceLabel(m) : m.text());
    } else if (in.mentionView) {
        const MentionDisplay shown = in.mentionView(m);
        w << shown.text << shown.ids << int64_t(shown.marks.size());
        for (const TextRange &r : shown.marks)
            w << r.start << r.end;
    }
    if (const auto *chips = state.chipsFor(id)) {
        w << int64_t(chips->size());
        for (const ReactionChip &c : *chips) {
            w << c.emoji << c.own << c.count << int64_t(c.reactors.size());
            for (const auto &[face, name] : c.reactors)
                w << face << name;
        }
    } else {
        w << int64_t(-1);
    }
    const bool cued = in.reactionCue.startsWith(id + QLatin1Char('|'));
    w << (cued ? in.reactionCue : QString()) << (cued ? in.reactionCueAt : int64_t(0));
    w << bool(in.onRetry) << bool(in.onReply) << bool(in.onOpenMember) << bool(in.onReact) << bool(in.onOpenMedia)
      << bool(in.onCall) << bool(in.onOpenGroupCard) << int64_t(reinterpret_cast<quintptr>(in.voicePlayback));
    if (const auto invite = invitationOf(m))
        w << (in.inGroup && in.inGroup(invite->groupID));
    w << bool(in.onOpenChannelCard) << bool(in.onOpenStickerPack);
    if (const auto card = ChannelCard::from(m.card()))
        w << (in.inChannel && in.inChannel(card->channelID));
    print.rest = w.take();
    return print;
}

void MessageRow::setOrdinal(int index)
{
    if (m_selectionBody && m_list && m_list->selection())
        m_selectionBody->setSelectionArea(m_list->selection(), index);
}

void MessageRow::build(int index)
{
    m_print = printFor(m_list, *m_state, index);
    const MessageListInputs &in = m_state->inputs();
    m_message = m_state->rows().value(index);
    const TextMessage &m = m_message;
    // An album is drawn once, by its first member in the window.
    const bool albumItem = m.mediaKind() == QLatin1String("image") || m.mediaKind() == QLatin1String("video");
    if (const QList<int> album = m_state->albumRows(m.mediaAlbumID());
        albumItem && !album.isEmpty() && album.first() < index) {
        m_visible = false;
        return;
    }
    const auto previous = m_state->previousVisible(index);
    if (!previous || !sameLocalDay(previous->sendTime(), m.sendTime())) {
        m_chip = new DateChip(m.sendTime(), this);
    }
    const auto call = in.rules.callRow ? in.rules.callRow(m) : std::nullopt;
    m_mine = ownRow(in, m, call);
    m_service = m.isService() && !call;
    const bool selecting = !in.selection.isEmpty();
    const bool failed = m.localStatus() == QLatin1String("failed");
    m_selectable = selecting && !m.isService() && !failed && !invitationOf(m);
    m_selected = in.selection.contains(m.clientMsgID());

    m_content = buildContent(index);
    QWidget *line = m_content;
    const auto *bubble = qobject_cast<JbBubble *>(m_content);
    if (m_face && !(bubble && bubble->face())) {
        const QString label = in.senderLabel ? in.senderLabel(m.sendID()) : QString();
        const Face face = in.faces.value(m.sendID());
        auto *avatar = new JbAvatar(label.isEmpty() ? QStringLiteral("?") : label, kFaceBesideRadius, face.faceURL,
                                    std::nullopt, in.mutedMembers.contains(m.sendID()));
        avatar->setAccessibleName(label);
        line = new FaceLine(avatar, m_content);
    }
    m_pressEnabled = !m_selectable && !in.searchOpen;
    if (m_pressEnabled) {
        m_press = new PeekPress(
            line, [this](QRectF r) { openMenu(r, true); },
            // A right click opens the menu at the bubble, as the menu key does, not at the pointer.
            [this](QRectF) { openMenu(menuBox(), false); }, this);
        m_line = m_press;
    } else {
        // No menu: the line stands in the row as it is.
        line->setParent(this);
        m_line = line;
    }
    setAccessibleName(m_content->accessibleName().isEmpty() ? m.text() : m_content->accessibleName());
    if (const auto *chips = m_state->chipsFor(m.clientMsgID()))
        m_strip = new ReactionStrip(m, *chips, in, m_mine, m_face, this);
    if (m_selectable)
        m_check = new SelectCheck(m_selected, [this] {
            const auto toggle = m_state ? m_state->inputs().onToggleSelect : nullptr;
            if (toggle)
                toggle(m_message);
        }, this);
    watchPresses(this);
    // A row built while its message is dusting starts folded.
    if (m_state->dusting.contains(m.clientMsgID())) {
        m_folded = true;
        m_unfolded = 0;
    }
    refreshMarks();
    if (in.onSawPost && !in.channelID.isEmpty() && m.seq() > 0)
        in.onSawPost(m.seq());
}

QWidget *MessageRow::buildContent(int index)
{
    const MessageListInputs &in = m_state->inputs();
    const TextMessage &m = m_message;
    const auto call = in.rules.callRow ? in.rules.callRow(m) : std::nullopt;
    const bool invitation = invitationOf(m).has_value();
    RowContext c;
    c.message = &m;
    c.inputs = &in;
    c.mine = m_mine;
    c.time = timeOf(in, m.sendTime());
    c.ticks = rowTicks(in, m, m_mine);
    c.status = m.localStatus();
    // Forwards carry the source text ("转发自 …"); older copies the sender's translation.
    const bool forward = m.quoteName().contains(QStringLiteral("转发自")) || m.quoteName().contains(L("转发自"));
    const QString label = in.isGroup && !m.isService() && in.senderLabel ? in.senderLabel(m.sendID()) : QString();
    c.senderLabel = forward ? QString() : label;
    c.roleLabel = c.senderLabel.isEmpty() ? QString() : in.roles.value(m.sendID());
    c.quoteName = shownQuote(m, in.senderLabel);
    c.quoteStamp = quoteStamp(m, [this](const QString &id) { return m_state->inThread(id); });
    c.edited = m_state->edited(m.clientMsgID());
    c.views = in.viewsLabel && !m.isService() ? in.viewsLabel(m) : QString();
    c.replyAllowed = !in.searchOpen && !in.blocked && !in.replyOff && in.channelID.isEmpty();
    c.selecting = !in.selection.isEmpty();
    c.call = call;
    c.windowWidth = window() ? int(window()->width() / dp(1)) : 1200;
    m_face = in.isGroup && !m_mine && !m.isService() && !invitation;
    c.showFace = m_face;
    const bool quoteTappable = !c.quoteStamp.isEmpty() && c.quoteStamp != L("原消息已删除");
    if (quoteTappable) {
        QPointer<MvMessageList> list = m_list;
        c.onQuoteTap = [list, m] {
            if (list)
                startDetached(list->jumpToQuote(m));
        };
    }
    if (!m.isService() && !m.isMedia()) {
        for (const RowKind kind : {RowKind::Sticker, RowKind::ChannelCard, RowKind::Moment})
            if (QWidget *w = buildRowContent(kind, c))
                return w;
    }
    if (QWidget *w = buildRowContent(RowKind::Invitation, c)) {
        m_face = false;
        return w;
    }
    if (call)
        if (QWidget *w = buildRowContent(RowKind::Call, c))
            return w;
    if (!m.isService() && m.isMedia()) {
        QList<TextMessage> items;
        for (const int i : m_state->albumRows(m.mediaAlbumID()))
            items << m_state->rows()[i];
        if (items.isEmpty())
            items << m;
        c.albumItems = items;
        if (QWidget *w = buildRowContent(items.size() > 1 ? RowKind::Album : RowKind::Media, c))
            return w;
    }
    if (!m.isService()) {
        const MentionDisplay shown = in.mentionView ? in.mentionView(m) : MentionDisplay{{}, {}, m.text()};
        JbBubbleInfo b;
        b.text = shown.text;
        b.mentionRanges = shown.marks;
        b.mentionIDs = shown.ids;
        b.time = c.time;
        b.mine = m_mine;
        b.quoteHeading = c.quoteName;
        b.quoteText = c.quoteStamp;
        b.senderName = c.senderLabel;
        b.roleTag = c.roleLabel;
        b.ticks = c.ticks;
        b.status = c.status;
        b.edited = c.edited;
        b.views = c.views;
        b.avatarBeside = m_face;
        if (m_face) {
            // The bubble draws the sender's face itself: no widgets of a face line.
            // A face is drawn in groups only, where the sender's label was read above.
            const QString &name = label;
            b.faceName = name.isEmpty() ? QStringLiteral("?") : name;
            b.faceURL = in.faces.value(m.sendID()).faceURL;
            b.faceMuted = in.mutedMembers.contains(m.sendID());
            b.faceLabel = name;
        }
        if (c.status == QLatin1String("failed") && in.onRetry)
            b.onRetry = [f = in.onRetry, m] { f(m); };
        if (c.replyAllowed && in.onReply)
            b.onReply = [f = in.onReply, m] { f(m); };
        b.onQuoteTap = c.onQuoteTap;
        if (in.onOpenMember) {
            b.onMentionTap = in.onOpenMember;
            if (!c.senderLabel.isEmpty())
                b.onSenderTap = [f = in.onOpenMember, id = m.sendID()] { f(id); };
        }
        auto *bubble = new JbBubble(b);
        if (m_list && m_list->selection()) {
            m_selectionBody = bubble->body();
            m_selectionBody->setSelectionArea(m_list->selection(), index);
        }
        return bubble;
    }
    return new ServiceLine(in.rules.serviceLabel ? in.rules.serviceLabel(m) : m.text());
}

void MessageRow::watchPresses(QWidget *root)
{
    root->installEventFilter(this);
    for (QWidget *w : root->findChildren<QWidget *>())
        w->installEventFilter(this);
}

bool MessageRow::event(QEvent *event)
{
    // A bubble learnt its size late (a picture's shape): the height kept for the width
    // is stale.
    // (A row folding away hid its content itself: its placement holds, and measuring it
    // again would lay out every bubble that folds.)
    if (event->type() == QEvent::LayoutRequest && m_cachedWidth >= 0 && !m_folded) {
        m_cachedWidth = -1;
        heightChanged();
    }
    return MvView::event(event);
}

bool MessageRow::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_state || !m_visible)
        return false;
    const MessageListInputs &in = m_state->inputs();
    if (m_selectable && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
        return true; // a selectable row is tapped as a whole
    if (m_selectable && event->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::LeftButton && in.onToggleSelect)
            in.onToggleSelect(m_message);
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress && hasMessageSelection() &&
        static_cast<QMouseEvent *>(event)->buttons() == Qt::RightButton) {
        // With text selected the right click offers the selection's copy menu, not the
        // message menu.
        if (m_list)
            m_list->openCopyMenu(static_cast<QMouseEvent *>(event)->scenePosition() / dp(1));
        return true;
    }
    // Every press counts towards a double click, the second press of a double click
    // included (it arrives as a double-click event). The row watches all its widgets,
    // and a press that one of them leaves passes on to its parents, each time before
    // this filter again: it is counted where it is first seen, once, until the button
    // goes up (a press and the double-click event made of it, should both come, are
    // one press too).
    if (event->type() == QEvent::MouseButtonRelease)
        m_pressHeld = false;
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        auto *me = static_cast<QMouseEvent *>(event);
        const PressMark mark{me->timestamp(), me->globalPosition()};
        if (m_pressHeld && mark == m_lastPress)
            return false;
        m_lastPress = mark;
        m_pressHeld = true;
        reportAlbumCell(watched);
        if (me->pointingDevice() && me->pointingDevice()->type() != QInputDevice::DeviceType::Mouse)
            return false;
        if (me->buttons() != Qt::LeftButton)
            return false;
        const QPointF at = me->scenePosition() / dp(1);
        const bool twice = m_state->click(m_message.clientMsgID(), int64_t(me->timestamp()), at);
        if (twice && !in.searchOpen && !in.blocked && !in.replyOff && !m_message.isService() && in.onReply) {
            QPointer<MessageRow> self = this;
            const auto reply = in.onReply;
            const TextMessage m = m_message;
            clock().schedule(
                kReplyWaitMs,
                [self, reply, m] {
                    if (self && !hasMessageSelection())
                        reply(m);
                },
                this);
        }
    }
    return false;
}

void MessageRow::reportAlbumCell(QObject *from)
{
    const auto report = m_state ? m_state->inputs().onPressAlbumItem : nullptr;
    if (!report)
        return;
    for (QObject *o = from; o && o != this; o = o->parent()) {
        if (auto *cell = qobject_cast<MediaThumb *>(o)) {
            const TextMessage item = cell->message();
            report(item, cell->index());
            return;
        }
    }
}

void MessageRow::mouseReleaseEvent(QMouseEvent *event) { event->ignore(); }

void MessageRow::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    // A right click was taken when it was pressed (the message menu, or the copy menu
    // over a selection); the platform's menu event that follows it does nothing more.
    if (event->reason() != QContextMenuEvent::Keyboard)
        return;
    openMenuFromKeyboard();
}

void MessageRow::keyPressEvent(QKeyEvent *event)
{
    // The menu key arrives as a menu event of the keyboard; Shift+F10 does not.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        openMenuFromKeyboard();
        return;
    }
    MvView::keyPressEvent(event);
}

void MessageRow::focusInEvent(QFocusEvent *event)
{
    MvView::focusInEvent(event);
    m_keyFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
}

void MessageRow::focusOutEvent(QFocusEvent *event)
{
    MvView::focusOutEvent(event);
    m_keyFocus = false;
    update();
}

void MessageRow::openMenuFromKeyboard()
{
    if (!m_visible || !m_line || !m_content || !m_state)
        return;
    if (QWidget *focused = focusWidget(); focused && isAncestorOf(focused))
        reportAlbumCell(focused);
    const double px = dp(1);
    if (hasMessageSelection()) {
        if (m_list) {
            QRect content = m_content->rect();
            if (const auto *bubble = qobject_cast<JbBubble *>(m_content))
                content.setLeft(bubble->faceSide()); // the face beside the bubble is not its content
            const QPoint at = m_content->mapTo(window(), content.center());
            m_list->openCopyMenu(QPointF(at) / px);
        }
        return;
    }
    if (!m_pressEnabled)
        return;
    openMenu(menuBox(), false);
}

QRectF MessageRow::menuBox() const
{
    // The popup form of the menu, beside the bubble (the content when it has no box).
    QRect box = m_content->rect();
    if (auto *bubble = qobject_cast<JbBubble *>(m_content))
        box = bubble->boxRect();
    const QPoint tl = m_content->mapTo(window(), box.topLeft());
    return QRectF(QPointF(tl) / dp(1), QSizeF(box.size()) / dp(1));
}

void MessageRow::openMenu(QRectF rect, bool staged)
{
    if (!m_state || !m_line)
        return;
    const MessageListInputs &in = m_state->inputs();
    if (!in.onMessageMenu)
        return;
    QPointer<QWidget> line = m_content;
    // The lifted copy is the bubble without the sender's face beside it.
    auto copy = [line]() -> QWidget * {
        if (!line)
            return nullptr;
        const auto *bubble = qobject_cast<JbBubble *>(line);
        const int side = bubble ? bubble->faceSide() : 0;
        return new Snapshot(line->grab(QRect(side, 0, line->width() - side, line->height())));
    };
    std::optional<QRectF> view;
    if (m_list && m_list->isVisible()) {
        const QPoint tl = m_list->mapTo(m_list->window(), QPoint(0, 0));
        view = QRectF(QPointF(tl) / dp(1), QSizeF(m_list->size()) / dp(1));
    }
    std::function<void()> lift, drop;
    if (staged) {
        QPointer<MessageListState> state = m_state;
        QPointer<MvMessageList> list = m_list;
        const QString id = m_message.clientMsgID();
        lift = [state, list, id] {
            if (!state || !list)
                return;
            state->peekedID = id;
            if (auto *row = qobject_cast<MessageRow *>(list->rowWidget(id)))
                row->refreshMarks();
        };
        drop = [state, list, id] {
            if (!state || !list || state->peekedID != id)
                return;
            state->peekedID.clear();
            if (auto *row = qobject_cast<MessageRow *>(list->rowWidget(id)))
                row->refreshMarks();
        };
    }
    in.onMessageMenu(m_message, messagePeekFor(rect, copy, m_mine, m_service, m_face, staged, staged ? view : std::nullopt,
                                               lift, drop));
}

bool MessageRow::highlighted() const { return m_state && m_state->highlighted(m_message.clientMsgID()); }

void MessageRow::refreshMarks()
{
    if (!m_line || !m_state)
        return;
    const QString id = m_message.clientMsgID();
    const bool dusting = m_state->dusting.contains(id);
    // Only a change is passed on: showing a widget that is not hidden still sizes it to
    // its hint, which lays its text out at a width the row never uses.
    const auto show = [](QWidget *w, bool shown) {
        if (w && w->isHidden() == shown)
            w->setVisible(shown);
    };
    show(m_line, !(dusting || m_state->peekedID == id));
    show(m_chip, !dusting);
    show(m_strip, !dusting);
    setFolded(dusting);
    update();
}

void MessageRow::setFolded(bool folded)
{
    if (folded == m_folded)
        return;
    m_folded = folded;
    if (!folded)
        m_cachedWidth = -1; // what changed while folded is measured as it unfolds
    const double from = m_unfolded;
    const double to = folded ? 0.0 : 1.0;
    m_fold.start(kFoldMs, [this, from, to](double t) {
        m_unfolded = from + (to - from) * easeOutCubic(t);
        heightChanged();
    });
}

void MessageRow::heightChanged()
{
    // In the message list only this row is measured again (a folding row changes its
    // height on every frame; the rows around it keep theirs). Elsewhere the widgets
    // between this row and its container ask for a new layout.
    for (QWidget *w = this; w && w->parentWidget(); w = w->parentWidget()) {
        if (auto *list = qobject_cast<LazyList *>(w->parentWidget()->parentWidget())) {
            list->rowHeightChanged(w);
            return;
        }
    }
    for (QWidget *w = this; w && w->parentWidget(); w = w->parentWidget())
        w->updateGeometry();
}

MessageRow::Geometry MessageRow::geometryFor(int width) const
{
    if (width != m_cachedWidth) {
        m_cachedGeometry = placeFor(width);
        m_cachedWidth = width;
    }
    return m_cachedGeometry;
}

MessageRow::Geometry MessageRow::placeFor(int width) const
{
    Geometry g;
    if (!m_visible || !m_line)
        return g;
    int y = 0;
    if (m_chip) {
        const QSize s = m_chip->sizeHint();
        g.chip = QRect((width - s.width()) / 2, y, s.width(), s.height());
        y += s.height();
    }
    const int checkW = m_selectable ? dpi(kCheckSize + 12) : 0;
    const int cw = std::max(1, width - checkW);
    const int lh = m_line->heightForWidth(cw);
    g.line = QRect(0, y, cw, lh);
    if (m_selectable)
        g.check = QRect(cw + dpi(2), y + (lh - dpi(kCheckSize)) / 2, dpi(kCheckSize), dpi(kCheckSize));
    y += lh;
    if (m_strip) {
        const int sh = m_strip->heightForWidth(cw);
        g.strip = QRect(0, y, cw, sh);
        y += sh;
    }
    g.height = y;
    return g;
}

QRect MessageRow::lineRect() const { return geometryFor(width()).line; }

int MessageRow::heightForWidth(int width) const
{
    const int height = geometryFor(width).height;
    if (m_unfolded >= 1)
        return height;
    return int(std::lround(height * std::max(0.0, m_unfolded)));
}

QSize MessageRow::sizeHint() const { return QSize(dpi(600), heightForWidth(dpi(600))); }

void MessageRow::resizeEvent(QResizeEvent *)
{
    const Geometry g = geometryFor(width());
    if (m_chip)
        m_chip->setGeometry(g.chip);
    if (m_line)
        m_line->setGeometry(g.line);
    if (m_strip)
        m_strip->setGeometry(g.strip);
    if (m_check)
        m_check->setGeometry(g.check);
}

void MessageRow::paintEvent(QPaintEvent *)
{
    if (!m_visible || !m_line || m_folded)
        return;
    // Most rows draw nothing of their own: no painter is set up for them.
    const bool ring = hasFocus() && m_keyFocus;
    const bool lit = highlighted();
    if (!ring && !lit)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Geometry g = geometryFor(width());
    const bool d = isDark(this);
    if (ring) {
        p.setPen(QPen(Jb::alpha(Jb::accent(d), 0.7), dp(2)));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(g.line).adjusted(dp(2), dp(1), -dp(2), -dp(1)), dp(8), dp(8));
    }
    if (lit)
        p.fillRect(QRect(0, g.line.top(), width(), g.line.height()), Jb::alpha(Jb::brand(), d ? 0.24 : 0.16));
}

} // namespace mv
