/*
 * Builds the open chat's widgets and keeps them in step with the current inputs. New inputs enter
 * through setInputs, go on to the ConversationState, and refresh() then carries them into the
 * list, header, bars and composer. Between inputs, the state asks for a refresh through the redraw
 * callback of its surface. In the other direction, button handlers read the inputs at the moment
 * of the tap and call what they find there. The composer field and its MentionDraft mirror each
 * other, with one flag that stops a change from echoing back.
 */
#include "chat/conversation_view.h"

#include "bridge/desktop_inbox.h"
#include "chat/smile_slot.h"
#include "services/cards.h"
#include "stickers/sticker_preview.h"
#include "stickers/sticker_suggestions.h"
#include "chat/stranger_bar.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "services/group_room.h"
#include "threads/seen.h"
#include "threads/thread.h"
#include "ui/kit/auto_delete_badge.h"
#include "ui/kit/auto_delete_texts.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/emoji_panel.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_menu.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/mute_countdown.h"
#include "core/mute_time.h"
#include "ui/kit/jb_tile.h"
#include "ui/kit/jb_wallpaper.h"
#include "ui/toolkit/after_frame.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace mv {

namespace {

// The header's title and second line: tapping it opens the chat's info.
class TitleBlock : public JbFocusPressable {
public:
    TitleBlock(std::function<void()> onTap, QWidget *parent) : JbFocusPressable(L("聊天信息"), std::move(onTap), parent)
    {
    }
    QString title, subtitle;
    bool online = false, star = false, channel = false, linkFailed = false, typing = false;
    QSize sizeHint() const override { return QSize(dpi(160), dpi(44)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont tf = uiFont(16, 700);
        const double top = dp(3);
        // The mark after the title takes a gap of 5 and an icon of 16, 21 together, so 22 is kept
        // free whenever a star or megaphone will follow. Without that an elided title would run
        // under the mark.
        const double room = width() - (star || channel ? dp(22) : 0);
        const QString shown = QFontMetricsF(tf).elidedText(title, Qt::ElideRight, room);
        p.setFont(tf);
        p.setPen(isDeletedName(title) ? Jb::deletedGrey() : Jb::ink(this));
        p.drawText(QRectF(0, top, room, dp(22)), Qt::AlignLeft | Qt::AlignVCenter, shown);
        // Measured from the elided text, not from the full title, so the mark sits right behind
        // what is really drawn.
        const double after = QFontMetricsF(tf).horizontalAdvance(shown) + dp(5);
        if (star)
            paintJbIcon(p, JbIcon::Star, QRectF(after, top + dp(3), dp(16), dp(16)), Jb::brand());
        else if (channel)
            paintJbIcon(p, JbIcon::Megaphone, QRectF(after, top + dp(3), dp(16), dp(16)), Jb::sub(this));
        if (typing)
            return; // the typing line sits there
        const QRectF second(0, top + dp(23), width(), dp(17));
        // The failure takes the whole second line in place of the subtitle. A tap on the block
        // then retries the link instead of opening the chat's info (see buildHeader).
        if (linkFailed) {
            p.setFont(uiFont(13, 500));
            p.setPen(Jb::danger());
            const QString text = L("网络连接异常");
            p.drawText(second, Qt::AlignLeft | Qt::AlignVCenter, text);
            const double w = QFontMetricsF(uiFont(13, 500)).horizontalAdvance(text);
            paintJbIcon(p, JbIcon::Timer, QRectF(w + dp(4), second.top() + dp(1), dp(15), dp(15)), Jb::danger());
            return;
        }
        const QFont sf = uiFont(13, online ? 500 : 400);
        p.setFont(sf);
        p.setPen(online ? Jb::accent(this) : Jb::sub(this));
        p.drawText(second, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(sf).elidedText(subtitle, Qt::ElideRight, width()));
    }
};

// One centred text action (the read-only feed's bar).
class TextAction : public JbFocusPressable {
public:
    // Made without its action: it is reachable once one is set, and inert while it has none.
    TextAction(QWidget *parent) : JbFocusPressable(QString(), {}, parent) { setActive(true); }
    QString text;
    QSize sizeHint() const override { return QSize(dpi(200), dpi(52)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), isHovered() ? Jb::hover(this) : Jb::surface(this));
        p.setFont(uiFont(15, 600));
        p.setPen(isActive() ? Jb::accent(this) : Jb::sub(this));
        p.drawText(rect(), Qt::AlignCenter, text);
    }
};

// A plain surface strip with a hairline on top or bottom.
class Strip : public QWidget {
public:
    Strip(bool lineOnTop, QWidget *parent = nullptr) : QWidget(parent), m_top(lineOnTop) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Jb::surface(this));
        // The hairline lies inside the strip, at y 0 or at height - 1. The layouts of the bars
        // leave at least 1 pixel of margin on that side so that no child covers it.
        p.fillRect(QRectF(0, m_top ? 0 : height() - 1, width(), 1), Jb::line(this));
    }

private:
    bool m_top;
};

// The rounded outline of the composer field (accent while focused).
class FieldFrame : public QWidget {
public:
    using QWidget::QWidget;
    // Written by the focus handlers of ComposerField, which reach the frame as their parent and
    // then ask it to repaint.
    bool focused = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pen straddles the edge it draws: at a width of 1.2, 0.6 falls outside the rectangle.
        // The inset of 0.75 keeps the outline from being cut off at the widget's border.
        const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        // Below a height of 44 the radius is half the height, so a one-line field has fully round
        // ends. A taller field keeps corners of 22.
        const double radius = std::min(dp(22), r.height() / 2);
        p.setBrush(Jb::field(this));
        p.setPen(focused ? QPen(Jb::alpha(Jb::accent(this), 0.7), dp(1.2)) : QPen(Jb::line(this), 1));
        p.drawRoundedRect(r, radius, radius);
    }
};

QLabel *label(double px, int weight, QWidget *parent = nullptr)
{
    auto *l = new QLabel(parent);
    l->setFont(uiFont(px, weight));
    // QLabel would otherwise guess whether a text is rich text. Names and messages pass through
    // these labels, and one that holds tags must show them letter for letter.
    l->setTextFormat(Qt::PlainText);
    return l;
}

// The WA_SetPalette test matters when the inherited colour happens to equal the wanted one:
// without a palette of its own the label would later follow a change of its parent's.
void colourLabel(QLabel *l, const QColor &c)
{
    // A palette set anew is a change the label and its parents hear of: only a new colour.
    if (l->palette().color(QPalette::WindowText) == c && l->testAttribute(Qt::WA_SetPalette))
        return;
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, c);
    l->setPalette(pal);
}

// The callers subtract fixed room from a widget's width, which can go below zero while the view is
// narrow or not laid out yet, so the width is held at 0 or more.
QString elide(const QLabel *l, const QString &text, int width)
{
    return QFontMetrics(l->font()).elidedText(text, Qt::ElideRight, std::max(0, width));
}

} // namespace

// ================================================================ ComposerField

ComposerField::ComposerField(QWidget *parent) : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab stays a key of the field, so it arrives in keyPressEvent, where the state's key handler
    // sees it first, instead of moving the focus away.
    setTabChangesFocus(false);
    setFont(uiFont(15));
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_InputMethodEnabled);
    // fitHeight computes the height from whole text lines plus 2 pixels. A document margin would
    // not be in that sum and would cut the last line.
    document()->setDocumentMargin(0);
    setAccessibleName(L("写消息…"));
    connect(this, &QPlainTextEdit::textChanged, this, &ComposerField::pushToDraft);
    // A caret move without an edit must reach the draft too, because the mention token is read up
    // to the caret. An edit may raise both signals; the second push then repeats the same values.
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &ComposerField::pushToDraft);
    fitHeight();
}

// Ties the field to a chat's draft and state; setInputs calls it with every new set of inputs. The
// state is taken over even when the draft is the same. With a null draft the old link is cut, and
// both sync directions return at once.
void ComposerField::bind(std::shared_ptr<MentionDraft> draft, ConversationState *state)
{
    m_state = state;
    if (draft == m_draft)
        return;
    // Otherwise the former draft, if someone else still holds it, would go on setting off pulls in
    // this field.
    disconnect(m_link);
    m_draft = std::move(draft);
    if (m_draft)
        m_link = connect(m_draft.get(), &MentionDraft::changed, this, &ComposerField::pullFromDraft);
    // On a change of draft the draft wins: its text and caret replace what the field showed for
    // the chat before.
    pullFromDraft();
}

// Counts lines as they appear, with wrapping, not paragraphs. A paragraph wrapped onto 3 lines
// followed by an empty one gives 3 + 1 = 4. A block that has not been laid out yet reports 0 lines
// and counts as 1.
int ComposerField::lines() const
{
    int n = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        n += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    return std::max(1, n);
}

// The field grows from 1 to 4 rows and scrolls beyond that. With a line spacing of 20, 3 lines
// make a height of 62, while 6 lines stop at 4 * 20 + 2 = 82 and the scroll bar may appear.
void ComposerField::fitHeight()
{
    const int rows = std::clamp(lines(), 1, 4);
    const int line = QFontMetrics(font()).lineSpacing();
    setFixedHeight(rows * line + 2);
    setVerticalScrollBarPolicy(lines() > 4 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void ComposerField::pullFromDraft()
{
    if (!m_draft || m_syncing)
        return;
    // Setting the text and the cursor raises the signals that lead to pushToDraft. Without the
    // flag it would write a half-restored caret back into the draft in the middle of this pull.
    m_syncing = true;
    // Only on a real difference: setPlainText resets the cursor and drops the undo history, so
    // doing it for a mere caret change would lose both.
    if (toPlainText() != m_draft->text())
        setPlainText(m_draft->text());
    QTextCursor c = textCursor();
    if (c.anchor() != m_draft->selectionStart() || c.position() != m_draft->caret()) {
        // The anchor goes to the end of the selection where the caret is not. With a selection
        // from 2 to 5 and the caret at 2, the anchor is set to 5 and the caret then moves back to
        // 2, keeping the text between selected. Without a selection both ends are equal and
        // nothing gets selected.
        c.setPosition(std::min(int(m_draft->text().size()), m_draft->caret() == m_draft->selectionStart()
                                                                 ? m_draft->selectionEnd()
                                                                 : m_draft->selectionStart()));
        c.setPosition(m_draft->caret(), QTextCursor::KeepAnchor);
        setTextCursor(c);
    }
    // The pulled text becomes the base for the next comparison in pushToDraft. A line break that
    // came from the draft is therefore not taken for one just typed.
    m_lastText = toPlainText();
    m_syncing = false;
    colourMentions();
    fitHeight();
}

// Carries the field's text and selection into the draft after an edit or a caret move. A changed
// text is first shown to the state, which may take a line break out of it again; a pure caret move
// skips that step because the text equals m_lastText.
void ComposerField::pushToDraft()
{
    if (!m_draft || m_syncing)
        return;
    QString text = toPlainText();
    if (text != m_lastText && m_state) {
        // A line break that arrived by text input (an input method) sends instead.
        const QString kept = m_state->formatEditUpdate(m_lastText, text, QGuiApplication::keyboardModifiers());
        if (kept != text) {
            m_syncing = true;
            // Taken before setPlainText, which puts the cursor at the start. The dropped line
            // break stood just before the caret, so the caret goes back by one: "ab" plus a break
            // has the caret at 3, and it ends at 2, behind "ab".
            const int caret = textCursor().position() - 1;
            setPlainText(kept);
            QTextCursor c = textCursor();
            c.setPosition(std::clamp(caret, 0, int(kept.size())));
            setTextCursor(c);
            m_syncing = false;
            text = kept;
        }
    }
    m_lastText = text;
    const QTextCursor c = textCursor();
    // setValue can make the draft emit changed, which is linked to pullFromDraft. The flag keeps
    // the field from reloading what it has just handed over.
    m_syncing = true;
    m_draft->setValue(text, c.anchor(), c.position());
    m_syncing = false;
    colourMentions();
    fitHeight();
}

// Extra selections are drawn over the text and are not part of the document. Recolouring therefore
// raises no textChanged and adds nothing to the undo history. The whole set is replaced each time,
// so an empty list also clears old marks.
void ComposerField::colourMentions()
{
    QList<QTextEdit::ExtraSelection> marks;
    if (m_draft) {
        for (const auto &[start, length] : m_draft->colouredRanges()) {
            QTextEdit::ExtraSelection mark;
            mark.cursor = QTextCursor(document());
            mark.cursor.setPosition(start);
            mark.cursor.setPosition(start + length, QTextCursor::KeepAnchor);
            mark.format.setForeground(Jb::accent(this));
            marks << mark;
        }
    }
    setExtraSelections(marks);
}

// The state sees every key press before the editor does. When it returns true the key is used up
// and the field neither inserts it nor moves the caret; otherwise normal editing goes on.
void ComposerField::keyPressEvent(QKeyEvent *event)
{
    if (m_state) {
        ComposerKey key{event->key(), event->modifiers(), true, event->isAutoRepeat(),
                        bool(event->modifiers() & Qt::KeypadModifier)};
        if (m_state->onComposerKey(key)) {
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ComposerField::insertFromMimeData(const QMimeData *source)
{
    // Paste and drop both come through here. A text over the limit is refused as a whole instead
    // of being cut, and the draft stays as it was. The length is counted in UTF-16 units, and a
    // text of exactly the limit still goes in.
    if (source && source->hasText() && source->text().size() > kLongTextMaxUnits) {
        showCenterToast(this, longTextRefusal());
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

// Tells the draft which range an input method is composing: with the caret at 4 and 3 characters
// in progress it is 4 to 7, and an empty preedit, on commit or cancel, gives -1, -1. This comes
// before the base call because a commit there changes the text and runs pushToDraft, and the draft
// must know by then that composing has ended.
void ComposerField::inputMethodEvent(QInputMethodEvent *event)
{
    if (m_draft) {
        const int caret = textCursor().position();
        if (event->preeditString().isEmpty())
            m_draft->setComposing(-1, -1);
        else
            m_draft->setComposing(caret, caret + int(event->preeditString().size()));
    }
    QPlainTextEdit::inputMethodEvent(event);
}

void ComposerField::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    if (auto *frame = dynamic_cast<FieldFrame *>(parentWidget())) {
        frame->focused = true;
        frame->update();
    }
    // The state can ask whether the composer has the focus, and no text change reports that.
    // Gaining or losing it therefore runs the same listener as an edit.
    if (m_state)
        m_state->onDraft();
}

void ComposerField::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    if (auto *frame = dynamic_cast<FieldFrame *>(parentWidget())) {
        frame->focused = false;
        frame->update();
    }
    // The emoji panel closes when the focus leaves the composer for somewhere other
    // than the panel and its button (ConversationView::followFocus).
    if (m_state)
        m_state->onDraft();
}

void ComposerField::paintEvent(QPaintEvent *event)
{
    // The field draws its own placeholder; it only takes the theme's secondary colour.
    const QColor hint = Jb::sub(this);
    // Setting a palette schedules another paint. Without the comparison each paint would cause the
    // next one and the field would never come to rest.
    if (palette().color(QPalette::PlaceholderText) != hint) {
        QPalette pal = palette();
        pal.setColor(QPalette::PlaceholderText, hint);
        setPalette(pal);
    }
    QPlainTextEdit::paintEvent(event);
}

// ================================================================ ConversationView

ConversationView::ConversationView(QWidget *parent) : MvView(parent)
{
    // The view fills all of itself with the surface (paintEvent): what lies under it is
    // never painted for it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    ConversationSurface s;
    s.redraw = [this] {
        // Several requests in one turn of the event loop make one refresh: the first sets the flag
        // and queues the call, the others return here. If an earlier refresh already cleared the
        // flag, the queued call does nothing.
        if (m_refreshQueued)
            return;
        m_refreshQueued = true;
        // A refresh made meanwhile (new inputs) already showed what was asked for.
        QMetaObject::invokeMethod(this, [this] {
            if (m_refreshQueued)
                refresh();
        }, Qt::QueuedConnection);
    };
    // isVisibleTo asks whether the row and the field are shown within this view. The answer does
    // not depend on whether the window itself is on screen.
    s.composerOnScreen = [this] { return m_field && m_field->isVisibleTo(this) && m_inputRow->isVisibleTo(this); };
    s.composerFocused = [this] { return m_field && m_field->hasFocus(); };
    s.focusComposer = [this] {
        if (m_field && m_field->isVisibleTo(this))
            m_field->setFocus(Qt::OtherFocusReason);
    };
    s.focusSearch = [this] { m_searchField->setFocus(Qt::OtherFocusReason); };
    s.unfocusSearch = [this] {
        if (m_searchField) {
            // Clearing the field would otherwise raise textChanged and call setSearchText on the
            // state, which is itself asking for this.
            const QSignalBlocker quiet(m_searchField);
            m_searchField->clear();
            m_searchField->clearFocus();
        }
    };
    // The callback runs from the event queue, once the current handler has returned. With the view
    // as its context object it is dropped if the view is destroyed first.
    s.afterFrame = [this](std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); };
    s.revealMessage = [this](const QString &id) { startDetached(m_messages->jumpTo(id)); };
    s.showMentionRow = [this](int index) { m_mentionPanel->showRow(index); };
    s.clipboardFiles = [this]() -> QCoro::Task<QList<PickedFile>> {
        // A reader set on the view takes precedence; without one the clipboard is read by
        // pullClipboardFiles.
        if (clipboardFiles)
            co_return co_await clipboardFiles();
        co_return co_await pullClipboardFiles();
    };
    s.clipboardText = [] { return QGuiApplication::clipboard()->text(); };
    s.toast = [this](const QString &text) { showCenterToast(this, text); };
    // Made before build(), because the handlers wired there use m_state without a test for null.
    m_state = new ConversationState(std::move(s), this);
    build();
    connect(qApp, &QApplication::focusChanged, this, &ConversationView::followFocus);
}

ConversationView::~ConversationView()
{
    // The window may still close, and move the focus, while the widget base is torn
    // down: this view no longer exists by then.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // Undoes listenDesktopInbox from setInputs, and comes before dispose so that no dropped file
    // or hover is passed to a state that has already shut down.
    stopDesktopInbox(this);
    // The list lets go of the delete relay while the inputs that hold it still exist.
    delete m_messages;
    m_messages = nullptr;
    // The state is a child object and is deleted only later, with the other children. Its shutdown
    // runs here, while the view's own members still exist.
    if (m_state)
        m_state->dispose();
}

void ConversationView::setInputs(Conversation inputs)
{
    // No thread key and no composer means that no inputs have been set yet. This decides between
    // starting the state and updating it, and the inbox is registered on the starting path only.
    const bool first = m_state->inputs().threadKey.isEmpty() && !m_state->inputs().composer;
    // Stands before the branches below because both of them move inputs into the state, after
    // which its composer could no longer be read.
    m_field->bind(inputs.composer, m_state);
    if (first) {
        m_state->initState(std::move(inputs));
        // The inbox can call after the view is gone, hence the guarded pointer. The handler is
        // looked up at each call, so files go to the chat that is open then and not to the one
        // that was open at registration.
        QPointer<ConversationView> self(this);
        listenDesktopInbox(
            this,
            [self](const QList<PickedFile> &files) {
                if (self && self->m_state->inputs().onComposeFiles)
                    self->m_state->inputs().onComposeFiles(files);
            },
            [self](bool hover) {
                if (self)
                    self->m_state->setDropHover(hover);
            });
    } else {
        m_state->update(std::move(inputs));
    }
    // Runs at once instead of through the queue, so the new chat shows without a pass of the event
    // loop in between. It also clears a queued request.
    refresh();
}

namespace {

// The messages of a direct chat that decide whether one of the user's messages was
// answered: the peer's newest plain message, and the peer's service messages after it
// (a call signal or a friends notice counts as an answer to a call). An answer is a
// message at least as new as the user's one, so these give the same ticks as the whole
// chat, without walking it for every row.
QList<TextMessage> laterAnswers(const QList<TextMessage> &all, const QString &me)
{
    // With the peer's plain messages at 5 and 9 and service messages at 7 and 12, the result is 9
    // and 12: 7 is older than the newest plain message and adds nothing. Without any plain message
    // all of the peer's service messages are kept.
    const TextMessage *plain = nullptr;
    for (const TextMessage &m : all)
        if (m.sendID() != me && !m.isService() && (!plain || m.seq() > plain->seq()))
            plain = &m;
    QList<TextMessage> out;
    if (plain)
        out << *plain;
    for (const TextMessage &m : all)
        if (m.sendID() != me && m.isService() && (!plain || m.seq() > plain->seq()))
            out << m;
    return out;
}

} // namespace

MessageListInputs ConversationView::listInputs() const
{
    const Conversation &c = m_state->inputs();
    MessageListInputs in;
    in.threadKey = c.threadKey;
    in.messages = c.messages;
    in.myUserID = c.myUserID;
    in.isGroup = c.isGroup;
    in.channelID = c.channelID;
    // The rule functions capture copies of what they need, never the reference c. The list holds
    // on to them after this call, while c refers to the state's inputs, which the next update
    // changes.
    in.rules.shown = [](const QList<TextMessage> &all, bool hideCreated) -> ShownTest {
        return ShownInChat(all, hideCreated);
    };
    in.rules.reaction = [](const QString &text) -> std::optional<ReactionNote> {
        if (const auto r = reactPayload(text))
            return ReactionNote{r->emoji, r->target};
        return std::nullopt;
    };
    in.rules.serviceLabel = [](const TextMessage &m) { return serviceNoticeLabel(m); };
    in.rules.quoteLabel = [](const TextMessage &m) { return quoteLabel(m); };
    // A closing call signal is drawn as the call's record, on the side of whoever placed it.
    in.rules.callRow = [me = c.myUserID](const TextMessage &m) -> std::optional<CallRow> {
        const auto call = CallSignal::tryParse(m);
        if (!call || !call->isTerminal())
            return std::nullopt;
        return CallRow{CallRecordInfo{call->action, call->kind, call->seconds}, call->outgoingFor(me)};
    };
    {
        // Groups count their readers' marks only; a direct chat also counts the peer's
        // later answers, read once for all rows and only when a row asks.
        int64_t seen = 0;
        // The furthest mark among the readers counts: marks at 12 and 30 give 30. Null entries are
        // skipped, and without readers the value stays 0.
        for (const CRef<Seen> &r : c.readers)
            if (r)
                seen = std::max(seen, r->seq);
        const QString me = c.myUserID;
        const QList<TextMessage> all = c.isGroup ? QList<TextMessage>() : c.messages;
        // The answers sit behind a shared pointer so that all copies of the function use one
        // result: the first row that asks fills it and the rest reuse it. Each refresh makes a new
        // holder, so a result never outlives the messages it was worked out from. For a group the
        // list is empty and costs nothing.
        auto answers = std::make_shared<std::optional<QList<TextMessage>>>();
        in.rules.ticks = [seen, me, all, answers](const TextMessage &m) {
            if (!*answers)
                *answers = laterAnswers(all, me);
            return deliveryChecks(m, seen, me, **answers);
        };
    }
    in.mentionView = c.mentionView;
    in.senderLabel = c.senderLabel;
    in.clock = c.clock;
    in.faces = c.faces;
    in.roles = c.roles;
    in.mutedMembers = c.mutedMembers;
    in.selection = c.selection;
    in.reactionsOn = c.reactionsOn;
    in.channelChips = c.channelChips;
    in.editedPosts = c.editedPosts;
    if (c.postViews) {
        const QHash<QString, int64_t> views = *c.postViews;
        // A post without an entry gets an empty label, not "0", so an unknown count differs from a
        // known count of zero.
        in.viewsLabel = [views](const TextMessage &m) {
            const auto it = views.constFind(m.clientMsgID());
            return it == views.constEnd() ? QString() : QString::number(*it);
        };
    }
    in.reactionCue = c.reactionCue;
    in.reactionCueAt = c.reactionCueAt;
    in.inGroup = c.inGroup;
    in.blocked = c.blocked;
    in.replyOff = c.replyOff;
    in.searchOpen = m_state->searchOpen();
    // This and the dustRelay below are handed over as bare pointers. The inputs held by the state
    // keep both objects alive, so the list must not outlast those inputs; the destructor deletes
    // it first for that reason.
    in.voicePlayback = c.voicePlayback.get();
    in.downloads = c.downloads;
    in.unreadMentions = c.unreadMentions;
    in.jumpTarget = c.jumpTarget;
    in.jumpTick = int(c.jumpTick);
    in.dustRelay = c.dustRelay.get();
    in.loadNeighbor = c.loadNeighbor;
    in.onMessageMenu = c.onMessageMenu;
    in.onReply = c.onReply;
    in.onRetry = c.onRetry;
    in.onOpenMedia = c.onOpenMedia;
    in.onPressAlbumItem = c.onPressAlbumTile;
    in.onToggleSelect = c.onToggleSelect;
    in.onReact = c.onReact;
    in.onOpenMember = c.onOpenMember;
    in.onSeeMention = c.onSeeMention;
    in.onOpenAnnounce = c.onOpenAnnounce;
    in.onOpenChannelQuote = c.onOpenChannelQuote;
    in.onSawPost = c.onSawPost;
    in.onCall = c.onCall;
    in.onOpenStickerPack = c.onOpenStickerPack;
    in.momentName = c.momentName;
    in.onOpenMoment = c.onOpenMoment;
    in.onOpenGroupCard = c.onOpenGroupCard;
    in.inChannel = c.isJoinedChannel;
    if (c.onOpenChannelCard) {
        // The list reports the message, while the handler wants the parsed card. A message whose
        // card does not parse as a channel card does nothing when tapped.
        in.onOpenChannelCard = [f = c.onOpenChannelCard](const TextMessage &m) {
            if (const std::optional<ChannelCard> card = ChannelCard::from(m.card()))
                f(std::make_shared<const ChannelCard>(*card));
        };
    }
    return in;
}

void ConversationView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // WA_OpaquePaintEvent, set in the constructor, promises that this covers every pixel. An area
    // left out would show whatever was drawn there before.
    p.fillRect(rect(), Jb::surface(this));
}

// Creates the widgets from top to bottom and connects them. Which of them show is decided later by
// the refresh methods, so build() mostly leaves the alternatives side by side in the column.
void ConversationView::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader(column);

    m_noticeBar = new ChatBar(L("群公告"), [this] {
        if (m_state->inputs().onOpenNotice)
            m_state->inputs().onOpenNotice();
    });
    m_noticeBar->setInsets(dp(40), dp(24));
    auto *tile = new JbTile(JbGlyph(JbIcon::Megaphone), JbTone::pink(), 30, m_noticeBar);
    tile->move(dpi(14), dpi(11));
    column->addWidget(m_noticeBar);

    m_pinBar = new ChatBar(L("置顶消息"), [this] { m_state->tapPin(); });
    m_pinBar->setInsets(dp(13), dp(30));
    m_pinBar->onLongPress = [this] { pinLongPress(); };
    m_pinMeter = new PinMeter(m_pinBar);
    m_pinMeter->setGeometry(dpi(14), dpi(8), dpi(3), dpi(36));
    m_unpin = new ChatIconButton(L("取消置顶"), [this] {
        const Conversation &in = m_state->inputs();
        // The pin is looked up at the tap, so the one removed is the one the bar stands for at
        // that moment. The test for an empty list must come before the index is used.
        if (in.onUnpin && !in.pins.isEmpty())
            in.onUnpin(in.pins.at(m_state->shownPin()));
    }, m_pinBar);
    m_unpin->setIcon(JbIcon::Close);
    m_unpin->setSide(32, 16);
    column->addWidget(m_pinBar);

    m_strangerBar = new StrangerBarView;
    column->addWidget(m_strangerBar);

    // This area has no layout: placeOverlays positions the list, the jump buttons and the mention
    // panel by hand, because the last two have to lie over the list.
    m_messageArea = new QWidget;
    // The list and this view share m_listState: the list counts arrivals and scrolling in it, and
    // refreshJumps reads them from there.
    m_messages = new MvMessageList(&m_listState);
    m_list = new JbWallpaper(m_messages);
    m_list->setParent(m_messageArea);
    m_jumpMentions = new FloatJump(ChatGlyph::AtSign, 0, [this] { startDetached(m_messages->nextMention()); },
                                   m_messageArea);
    m_jumpBottom = new FloatJump(ChatGlyph::ArrowDown, 0, [this] { startDetached(m_messages->goBottom()); },
                                 m_messageArea);
    // The list counts arrivals and follows its scrolling itself (back at the newest
    // messages, or by the button): the buttons follow it between refreshes too.
    connect(&m_listState, &MessageListState::changed, this, [this] {
        // The order matters: the place of the mention button depends on whether the bottom button
        // is shown, which refreshJumps decides.
        refreshJumps();
        placeOverlays();
    });
    m_mentionPanel = new MentionPanel(m_messageArea);
    m_mentionPanel->onPick = [this](const Mention &m) { m_state->pickMention(m); };
    m_mentionPanel->onHover = [this](int i) { m_state->hoverMention(i); };
    column->addWidget(m_messageArea, 1);
    // The list follows the area also when only the bars around it change (a preview's
    // join bar in place of the composer), not only when the whole view resizes.
    m_messageArea->installEventFilter(this);

    buildBottom(column);

    // The veil and the waves are children of the view itself and stand outside the column, so they
    // can cover the header and the composer as well as the messages.
    m_veil = new DropVeil(this);
    m_veil->hide();
    m_waves = new MicWaves(this);
    m_waves->resize(dpi(260), dpi(260));
    m_waves->hide();
}

void ConversationView::buildHeader(QVBoxLayout *column)
{
    // The normal, selection and search headers are separate strips of the same height, 55, and
    // refreshHeader shows one of them for the mode. Equal heights keep the messages from shifting
    // when the mode changes.
    m_header = new Strip(false);
    m_header->setFixedHeight(dpi(55));
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(dpi(6), 0, dpi(6), 1);
    row->setSpacing(0);
    m_back = new ChatIconButton(L("返回"), [this] {
        if (m_state->inputs().onBack)
            m_state->inputs().onBack();
    });
    m_back->setGlyph(ChatGlyph::Back);
    m_back->setSide(40, 22);
    row->addWidget(m_back);
    m_avatarSlot = new QWidget;
    m_avatarSlot->setFixedSize(dpi(44), dpi(44));
    new QHBoxLayout(m_avatarSlot);
    m_avatarSlot->layout()->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_avatarSlot);
    row->addSpacing(dpi(10));
    m_titleBlock = new TitleBlock([this] {
        const Conversation &in = m_state->inputs();
        if (in.link == LinkState::failed && in.onRetryLink)
            in.onRetryLink(); // the link line is what shows there
        else if (in.onOpenInfo)
            in.onOpenInfo();
    }, nullptr);
    m_typing = new TypingLine({}, 13, m_titleBlock);
    row->addWidget(m_titleBlock, 1);
    auto *search = new ChatIconButton(L("搜索"), [this] { m_state->openSearch(); });
    search->setIcon(JbIcon::Search);
    row->addWidget(search);
    auto *more = new ChatIconButton(L("更多"), {});
    // Set after construction because the handler needs the button itself as the anchor of the
    // menu.
    more->setOnTap([this, more] {
        if (m_state->inputs().onChatMenu && more->isVisible())
            m_state->inputs().onChatMenu(menuAnchorOf(more));
    });
    more->setIcon(JbIcon::More);
    row->addWidget(more);
    column->addWidget(m_header);

    m_selectionHeader = new Strip(false);
    m_selectionHeader->setFixedHeight(dpi(55));
    auto *sel = new QHBoxLayout(m_selectionHeader);
    sel->setContentsMargins(dpi(4), 0, dpi(4), 1);
    auto *close = new ChatIconButton(L("取消"), [this] {
        if (m_state->inputs().onClearSelection)
            m_state->inputs().onClearSelection();
    });
    close->setIcon(JbIcon::Close);
    close->setSide(48, 22);
    sel->addWidget(close);
    m_selectionTitle = label(16, 600);
    m_selectionTitle->setAlignment(Qt::AlignCenter);
    sel->addWidget(m_selectionTitle, 1);
    // As wide as the close button on the left, so the title is centred in the whole bar and not
    // just in the room that is left.
    sel->addSpacing(dpi(48));
    column->addWidget(m_selectionHeader);

    m_searchBar = new Strip(false);
    m_searchBar->setFixedHeight(dpi(55));
    auto *sr = new QHBoxLayout(m_searchBar);
    sr->setContentsMargins(dpi(6), 0, dpi(6), 1);
    auto *leave = new ChatIconButton(closeL(), [this] { m_state->closeSearch(); });
    leave->setGlyph(ChatGlyph::Back);
    sr->addWidget(leave);
    m_searchField = new QLineEdit;
    m_searchField->setFrame(false);
    m_searchField->setFont(uiFont(15));
    m_searchField->setPlaceholderText(L("搜索"));
    m_searchField->setAccessibleName(L("搜索"));
    m_searchField->setStyleSheet(QStringLiteral("background: transparent;"));
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &t) { m_state->setSearchText(t); });
    m_searchField->installEventFilter(this);
    sr->addWidget(m_searchField, 1);
    m_searchStatus = label(13, 400);
    sr->addWidget(m_searchStatus);
    // Index 0 is the newest hit, so the older one lies at the next higher index. With 3 hits and
    // the index at 0, only this button is active; at 2, only the other one.
    m_hitOlder = new ChatIconButton(L("上一条"), [this] { m_state->stepHit(1); });
    m_hitOlder->setGlyph(ChatGlyph::ArrowUp);
    sr->addWidget(m_hitOlder);
    m_hitNewer = new ChatIconButton(L("下一条"), [this] { m_state->stepHit(-1); });
    m_hitNewer->setGlyph(ChatGlyph::ArrowDown);
    sr->addWidget(m_hitNewer);
    column->addWidget(m_searchBar);
}

void ConversationView::buildBottom(QVBoxLayout *column)
{
    m_composerArea = new QWidget;
    auto *area = new QVBoxLayout(m_composerArea);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(0);

    // Builds one strip, adds it to the composer area and hands back its text label through the
    // reference parameter, for refreshBottom to fill. An empty title leaves out the heading line,
    // as the reply strip does.
    const auto strip = [&](JbIcon icon, const QString &title, QLabel *&text, std::function<void()> onClose) {
        auto *w = new Strip(true);
        auto *row = new QHBoxLayout(w);
        row->setContentsMargins(dpi(14), dpi(6), dpi(6), dpi(6));
        auto *bar = new QWidget;
        bar->setFixedSize(dpi(3), dpi(32));
        bar->setAutoFillBackground(true);
        QPalette pal = bar->palette();
        pal.setColor(QPalette::Window, Jb::brand());
        bar->setPalette(pal);
        row->addWidget(bar);
        row->addSpacing(dpi(10));
        auto *glyph = new ChatIconButton(title, {});
        glyph->setIcon(icon);
        glyph->setColours(Jb::brand());
        glyph->setSide(24, 20);
        // This button serves only as a picture: it has no action, and Tab must not stop at it.
        glyph->setFocusPolicy(Qt::NoFocus);
        row->addWidget(glyph);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(0);
        if (!title.isEmpty()) {
            auto *t = label(13, 600);
            t->setText(title);
            colourLabel(t, Jb::brand());
            lines->addWidget(t);
        }
        text = label(13.5, 400);
        lines->addWidget(text);
        row->addLayout(lines, 1);
        auto *x = new ChatIconButton(closeL(), std::move(onClose));
        x->setIcon(JbIcon::Close);
        x->setSide(32, 16);
        row->addWidget(x);
        area->addWidget(w);
        return w;
    };
    m_editStrip = strip(JbIcon::Edit, L("修改消息"), m_editText, [this] {
        if (m_state->inputs().onCancelEdit)
            m_state->inputs().onCancelEdit();
    });
    m_replyStrip = strip(JbIcon::Chat, QString(), m_replyText, [this] {
        if (m_state->inputs().onCancelReply)
            m_state->inputs().onCancelReply();
    });

    // A click anywhere in the composer area (its buttons, the emoji panel) leaves the
    // focus and the caret in the text field instead of passing it to the page behind.
    m_composerArea->setFocusPolicy(Qt::ClickFocus);
    m_hintSlot = new QWidget;
    m_hintSlot->setLayout(new QVBoxLayout);
    m_hintSlot->layout()->setContentsMargins(0, 0, 0, 0);
    m_hintSlot->hide();
    area->addWidget(m_hintSlot);
    m_smile = new SmileSlot;
    m_smile->onPick = [this](const QString &emoji) { insertEmoji(emoji); };
    area->addWidget(m_smile);

    m_inputRow = new Strip(true);
    m_inputRow->setMinimumHeight(dpi(56));
    auto *row = new QHBoxLayout(m_inputRow);
    row->setContentsMargins(dpi(6), dpi(6), dpi(6), dpi(6));
    row->setSpacing(dpi(4));
    m_attach = new ChatIconButton(L("附件"), [this] {
        if (m_field->hasFocus())
            m_field->clearFocus();
        if (m_state->inputs().onAttach) {
            // The anchor is passed as a function and worked out when it is asked for, since the
            // button may have moved, been hidden or been deleted by then. In the last two cases it
            // yields an empty rectangle.
            QPointer<ChatIconButton> button = m_attach;
            m_state->inputs().onAttach([button]() -> QRectF {
                if (!button || !button->isVisible())
                    return QRectF();
                return menuAnchorOf(button);
            });
        }
    });
    m_attach->setGlyph(ChatGlyph::Paperclip);
    row->addWidget(m_attach, 0, Qt::AlignBottom);
    auto *frame = new FieldFrame;
    auto *frameRow = new QHBoxLayout(frame);
    frameRow->setContentsMargins(dpi(16), dpi(10), dpi(12), dpi(10));
    // The frame has to be the field's direct parent. The focus handlers find the outline through
    // parentWidget(), and refreshBottom hides the field and its outline together in the same way.
    m_field = new ComposerField(frame);
    // The area accepts focus by click, and the proxy passes that focus on to the text field.
    m_composerArea->setFocusProxy(m_field);
    frameRow->addWidget(m_field);
    row->addWidget(frame, 1);
    // Stands beside the frame with the same stretch. refreshBottom shows one or the other, so the
    // banner fills the field's place during a recording.
    m_banner = new RecordingBanner;
    m_banner->setFixedHeight(dpi(40));
    m_banner->hide();
    row->addWidget(m_banner, 1);
    m_emoji = new ChatIconButton(L("表情"), [this] {
        if (m_state->inputs().onToggleEmoji)
            m_state->inputs().onToggleEmoji();
    });
    m_emoji->setIcon(JbIcon::Smile);
    // A click leaves the caret in the composer; Tab still reaches the button.
    m_emoji->setFocusPolicy(Qt::TabFocus);
    row->addWidget(m_emoji, 0, Qt::AlignBottom);
    m_send = new ChatIconButton(L("发送"), [this] {
        // sendBusy is checked here too, because the button turns inactive only at the next refresh
        // and a second press could come before it.
        if (m_state->inputs().onSend && !m_state->inputs().sendBusy)
            m_state->inputs().onSend();
    });
    m_send->setIcon(JbIcon::Send);
    m_send->setSide(44, 20);
    row->addWidget(m_send, 0, Qt::AlignBottom);
    m_mic = new MicHoldButton;
    m_mic->onActive = [this] {
        if (m_state->inputs().onRecordStart)
            m_state->inputs().onRecordStart();
    };
    m_mic->onDone = [this](std::optional<PickedFile> clip, std::optional<QString> text) {
        if (!m_state->inputs().onRecordEnd)
            return;
        // A recording that left no file is passed on as null instead of being swallowed, so the
        // handler still learns that the recording is over.
        CRef<PickedFile> file = clip ? std::make_shared<const PickedFile>(std::move(*clip)) : nullptr;
        m_state->inputs().onRecordEnd(std::move(file), std::move(text));
    };
    row->addWidget(m_mic, 0, Qt::AlignBottom);
    area->addWidget(m_inputRow);

    m_voiceBar = new VoiceDraftBar;
    m_voiceBar->setFixedHeight(dpi(56));
    area->addWidget(m_voiceBar);
    m_blockNote = label(14, 400);
    m_blockNote->setContentsMargins(dpi(12), dpi(18), dpi(12), dpi(18));
    m_blockNote->setWordWrap(true);
    area->addWidget(m_blockNote);
    m_friendRow = new Strip(true);
    auto *fr = new QHBoxLayout(m_friendRow);
    fr->setContentsMargins(dpi(12), dpi(10), dpi(12), dpi(10));
    m_friendText = label(14, 400);
    fr->addWidget(m_friendText, 1);
    auto *add = new TextAction(m_friendRow);
    m_friendAdd = add;
    add->text = L("添加好友");
    add->setLabel(L("添加好友"));
    add->setOnTap([this] {
        if (m_state->inputs().onAddFriend)
            m_state->inputs().onAddFriend();
    });
    add->setFixedSize(dpi(96), dpi(36));
    fr->addWidget(add);
    area->addWidget(m_friendRow);
    column->addWidget(m_composerArea);

    m_actionBar = new Strip(true);
    auto *ab = new QVBoxLayout(m_actionBar);
    ab->setContentsMargins(0, 1, 0, 0);
    m_action = new TextAction(m_actionBar);
    m_action->setFixedHeight(dpi(52));
    ab->addWidget(m_action);
    column->addWidget(m_actionBar);

    m_selectionBar = new Strip(true);
    m_selectionBar->setFixedHeight(dpi(57));
    auto *sb = new QHBoxLayout(m_selectionBar);
    sb->setContentsMargins(dpi(8), 1, dpi(8), 0);
    auto *del = new ChatIconButton(L("删除"), [this] {
        if (m_state->inputs().onDeleteSelected)
            m_state->inputs().onDeleteSelected();
    });
    del->setIcon(JbIcon::Trash);
    del->setColours(Jb::danger());
    sb->addWidget(del);
    m_selectionCount = label(15, 500);
    m_selectionCount->setAlignment(Qt::AlignCenter);
    sb->addWidget(m_selectionCount, 1);
    auto *fwd = new ChatIconButton(L("转发"), [this] {
        if (m_state->inputs().onForwardSelected)
            m_state->inputs().onForwardSelected();
    });
    fwd->setIcon(JbIcon::Share);
    sb->addWidget(fwd);
    column->addWidget(m_selectionBar);
}

void ConversationView::insertEmoji(const QString &emoji)
{
    // At the caret, in place of a selection; the caret ends behind it.
    QTextCursor c = m_field->textCursor();
    // The edit raises textChanged, and pushToDraft carries it into the draft; nothing more has to
    // be told about it here.
    c.insertText(emoji);
    m_field->setTextCursor(c);
}

void ConversationView::followFocus(QWidget *old, QWidget *now)
{
    // now is null when the application itself loses the focus. The panel stays open then, so that
    // a switch to another window and back does not close it.
    if (!m_state || !m_state->inputs().emojiOpen || !m_state->inputs().onCloseEmoji || !now)
        return;
    const auto near = [this](QWidget *w) {
        if (!w)
            return false;
        // A sticker's preview opened from the panel keeps it open behind it.
        if (QWidget *preview = stickers::openStickerPreview(this); preview && (preview == w || preview->isAncestorOf(w)))
            return true;
        return w == m_field || w == m_emoji || m_smile->isAncestorOf(w);
    };
    // Only a move from inside the group to the outside closes the panel. Going from the field to
    // the emoji button, or between two unrelated widgets, leaves it alone.
    if (near(old) && !near(now))
        m_state->inputs().onCloseEmoji();
}

void ConversationView::pinLongPress()
{
    const QList<CRef<GroupPin>> pins = m_state->inputs().pins;
    // With a single pin there is nothing to choose from, so no menu opens.
    if (pins.size() < 2)
        return;
    // The view and the pins are passed as parameters, not captured. A coroutine keeps copies of
    // its parameters in its frame, while the captures of this temporary lambda would be gone after
    // the first suspension.
    startDetached([](ConversationView *self, QList<CRef<GroupPin>> pins) -> QCoro::Task<> {
        CoGuard alive(self);
        QList<QWidget *> entries;
        QLabel *heading = label(13, 600);
        heading->setText(L("置顶消息"));
        heading->setContentsMargins(dpi(20), dpi(10), dpi(20), dpi(6));
        colourLabel(heading, Jb::sub(self));
        entries << heading;
        for (const CRef<GroupPin> &pin : pins) {
            const QString title = pin->name.isEmpty() ? pin->text : pin->text + QStringLiteral(" · ") + pin->name;
            entries << JbMenuAction::returning(JbGlyph(JbIcon::Pin), title, pin->id);
        }
        const std::optional<QString> chosen = co_await showCenterMenu<QString>(self, entries);
        // The view can be closed while the menu is open, hence the guard. The choice is passed on
        // as an ID and not as a position, since the pins may have changed in the meantime.
        if (alive && chosen)
            self->m_state->choosePin(*chosen);
    }(this, pins));
}

bool ConversationView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_messageArea && event->type() == QEvent::Resize)
        placeOverlays();
    if (watched == m_searchField && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        m_state->closeSearch();
        // Used up here, so the same Escape is not handled a second time by the line edit or the
        // widgets around it.
        return true;
    }
    return MvView::eventFilter(watched, event);
}

void ConversationView::resizeEvent(QResizeEvent *event)
{
    MvView::resizeEvent(event);
    placeOverlays();
}

// Positions what no layout manages. It runs after every refresh, on resizes of the view or of the
// message area, and when the list's state changes, since sizes and visibility both enter into it.
void ConversationView::placeOverlays()
{
    if (!m_messageArea)
        return;
    const QRect area = m_messageArea->rect();
    m_list->setGeometry(area);
    m_veil->setGeometry(rect());
    m_veil->raise();
    const int ph = m_mentionPanel->panelHeight() + dpi(10);
    // The panel stands on the bottom edge and reaches 4 below it. With an area 600 high and ph at
    // 200 it runs from 404 to 604, and the last 4 are clipped by the area.
    m_mentionPanel->setGeometry(dpi(2), area.height() - ph + dpi(4), area.width() - dpi(4), ph);
    m_mentionPanel->raise();
    const QSize jump = m_jumpBottom->sizeHint();
    int y = area.height() - dpi(12) - jump.height();
    // The buttons stack upwards from the corner. With an area 600 high and buttons of 44, the
    // bottom button lies at 600 - 12 - 44 = 544 and the mention button at 488. While the bottom
    // button is hidden, the mention button drops to 544.
    if (m_jumpBottom->isVisibleTo(m_messageArea)) {
        m_jumpBottom->setGeometry(area.width() - dpi(12) - jump.width(), y, jump.width(), jump.height());
        y -= jump.height() + dpi(12);
    }
    m_jumpMentions->setGeometry(area.width() - dpi(12) - jump.width(), y, jump.width(), jump.height());
    m_pinMeter->move(dpi(14), (m_pinBar->height() - m_pinMeter->height()) / 2);
    m_unpin->setGeometry(m_pinBar->width() - dpi(40), (m_pinBar->height() - dpi(32)) / 2, dpi(32), dpi(32));
    if (m_mic->isVisible() || m_state->inputs().recording) {
        // The button sits inside nested layouts, so its centre is first converted to the view's
        // coordinates, in which the waves are placed.
        const QPoint c = m_mic->mapTo(this, m_mic->rect().center());
        m_waves->move(c.x() - m_waves->width() / 2, c.y() - m_waves->height() / 2);
    }
}

QString ConversationView::actionText() const { return static_cast<TextAction *>(m_action)->text; }

// Reads the visibility within the view, so the answer holds even while the window is not shown.
bool ConversationView::sendShown() const { return m_send->isVisibleTo(const_cast<ConversationView *>(this)); }

void ConversationView::refresh()
{
    // Cleared before the work begins: a redraw asked for during this refresh then queues another
    // one instead of being lost.
    m_refreshQueued = false;
    ++m_refreshes;
    m_listState.hitHighlight = m_state->hitHighlight().value_or(QString());
    m_messages->setInputs(listInputs());
    refreshHeader();
    refreshBars();
    refreshBottom();
    m_veil->setVisible(m_state->dropHover());
    // Comes last because the positions depend on which parts the calls above have shown or hidden.
    placeOverlays();
    // The view itself paints only its surface: the parts that changed repaint themselves.
}

void ConversationView::refreshHeader()
{
    const Conversation &in = m_state->inputs();
    const auto mode = m_state->mode();
    m_header->setVisible(mode == ConversationState::Mode::Normal);
    m_selectionHeader->setVisible(mode == ConversationState::Mode::Selection);
    m_searchBar->setVisible(mode == ConversationState::Mode::Search);
    m_selectionTitle->setText(L("已选择 %s 条消息", in.selection.size()));

    m_back->setVisible(bool(in.onBack));
    m_back->setBadge(in.otherUnread);
    if (!in.onBack)
        m_header->layout()->setContentsMargins(dpi(14), 0, dpi(6), 1);
    // A read-only chat without a channel ID counts as an announcement feed: it gets the megaphone
    // disc in place of an avatar and the star behind its title.
    const bool announce = in.readOnly && in.channelID.isEmpty();
    // Lists the values the avatar and its badge are drawn from, so they are rebuilt only when one
    // differs. A further value drawn in the block below must be added here, or the old picture
    // stays. The line breaks keep neighbouring numbers from running together.
    const QString avatarKey = QStringList{in.title, in.face, QString::number(in.colorIndex),
                                          QString::number(in.isSaved), QString::number(announce),
                                          QString::number(in.autoDeleteDays)}
                                  .join(QLatin1Char('\n'));
    if (avatarKey != m_avatarKey) {
        m_avatarKey = avatarKey;
        // Direct children only: whatever lies deeper is deleted along with its parent, and listing
        // it as well would delete it twice.
        qDeleteAll(m_avatarSlot->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
        if (in.isSaved || announce) {
            auto *disc = new ChatIconButton(L("聊天信息"), in.onOpenInfo, m_avatarSlot);
            if (in.isSaved)
                disc->setGlyph(ChatGlyph::Folder);
            else
                disc->setIcon(JbIcon::Megaphone);
            disc->setColours(Qt::white, Jb::brand());
            disc->setSide(40, 20);
            disc->setGeometry(dpi(2), dpi(2), dpi(40), dpi(40));
        } else {
            // An index outside 0 to 6, such as -1, is never looked up; the avatar then receives no
            // colour from here.
            const std::optional<QColor> colour = in.colorIndex >= 0 && in.colorIndex <= 6
                                                     ? std::optional(Jb::avatarColors().at(in.colorIndex))
                                                     : std::nullopt;
            auto *avatar = new JbAvatar(in.title, 20, in.face, colour, false, m_avatarSlot);
            avatar->setGeometry(dpi(2), dpi(2), dpi(40), dpi(40));
        }
        if (in.autoDeleteDays > 0) {
            auto *badge = new AutoDeleteBadge(in.autoDeleteDays, false, m_avatarSlot);
            badge->adjustSize();
            badge->move(m_avatarSlot->width() - badge->width(), m_avatarSlot->height() - badge->height());
        }
        // Children added to a parent that is already on screen stay hidden until they are shown
        // explicitly.
        for (QWidget *w : m_avatarSlot->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            w->show();
    }
    auto *title = static_cast<TitleBlock *>(m_titleBlock);
    // Gathers what TitleBlock paints, so that comparing before and after saves a repaint when
    // nothing changed. A new painted field has to be added here, or its changes will not appear.
    const auto drawn = [title] {
        return std::tuple(title->title, title->subtitle, title->online, title->star, title->channel, title->linkFailed,
                          title->typing);
    };
    const auto before = drawn();
    title->title = in.title;
    title->subtitle = in.subtitle;
    title->online = in.peerOnline;
    title->star = in.isSaved || announce;
    title->channel = !in.channelID.isEmpty();
    title->linkFailed = in.link == LinkState::failed;
    // The title opens the chat's info, or retries the link while it shows the failure.
    title->setActive(title->linkFailed ? bool(in.onRetryLink) : bool(in.onOpenInfo));
    // The failure wins over typing. paintEvent returns early while typing is set, so with both set
    // the failure line would never be drawn.
    title->typing = !title->linkFailed && !in.typingNames.isEmpty();
    m_typing->setVisible(title->typing);
    m_typing->setNames(in.typingNames);
    m_typing->setGeometry(0, dpi(26), m_titleBlock->width(), dpi(17));
    if (drawn() != before)
        title->update();

    const QString status = m_state->searchStatus();
    m_searchStatus->setText(status);
    m_searchStatus->setVisible(!status.isEmpty());
    colourLabel(m_searchStatus, Jb::sub(this));
    // While the user types, both texts are already equal and the caret is left alone. The text is
    // set only when the state changed it, with signals blocked so that it does not come back
    // through setSearchText.
    if (m_searchField->text() != m_state->searchText()) {
        const QSignalBlocker quiet(m_searchField);
        m_searchField->setText(m_state->searchText());
    }
    m_hitOlder->setActive(m_state->canStepOlder());
    m_hitOlder->setColours(m_state->canStepOlder() ? Jb::accent(this) : Jb::sub(this));
    m_hitNewer->setActive(m_state->canStepNewer());
    m_hitNewer->setColours(m_state->canStepNewer() ? Jb::accent(this) : Jb::sub(this));
}

void ConversationView::refreshBars()
{
    const Conversation &in = m_state->inputs();
    const QString notice = in.notice.trimmed();
    // The notice shows whenever there is one; without the action that opens it, it only shows.
    const bool showNotice = !notice.isEmpty() || !in.noticeImages.isEmpty();
    m_noticeBar->setVisible(showNotice);
    m_noticeBar->setActive(bool(in.onOpenNotice));
    if (showNotice) {
        // The bar has one line for the text, so line breaks become spaces. A notice made of
        // pictures alone shows the picture label instead of an empty line.
        QString line = notice;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        m_noticeBar->setLines(L("群公告"), line.isEmpty() ? L("[图片]") : line);
    }
    m_pinBar->setVisible(!in.pins.isEmpty());
    if (!in.pins.isEmpty()) {
        // The index is only meaningful for a non-empty list, so it is asked for inside this test.
        const int i = m_state->shownPin();
        const CRef<GroupPin> &pin = in.pins.at(i);
        const bool edited = in.editedPosts ? in.editedPosts->contains(pin->id) : false;
        m_pinBar->setLines(m_state->pinTitle(edited), pin->name.isEmpty() ? pin->text : L("%s：", pin->name) + pin->text);
        m_pinBar->setFlash(m_state->pinFlash());
        m_pinMeter->setPosition(int(in.pins.size()), i);
        m_unpin->setVisible(in.canManagePins && in.onUnpin);
    }
    m_strangerBar->setBar(in.strangerBar);
}

// Shows, updates or removes the countdown that stands in for the block note during a timed mute. A
// value of 0 or less removes it, a note that already exists just takes the new end, and otherwise
// one is made.
void ConversationView::showMuteNote(int64_t until)
{
    if (until <= 0) {
        if (m_muteNote) {
            m_muteNote->hide();
            // Deleted later and not at once, since this call may come, by way of new inputs, from
            // the note's own end handler, which must still return into a living object.
            m_muteNote->deleteLater();
            m_muteNote = nullptr;
        }
        return;
    }
    if (m_muteNote) {
        m_muteNote->setUntil(until);
        return;
    }
    const QPointer<ConversationView> self = this;
    auto *note = new MuteCountdown(until, [self](int64_t end) -> QWidget * {
        if (!self)
            return nullptr;
        QLabel *l = label(14, 400);
        l->setContentsMargins(dpi(12), dpi(18), dpi(12), dpi(18));
        l->setWordWrap(true);
        l->setText(mutedNote(end));
        colourLabel(l, Jb::sub(self));
        return l;
    }, [self] {
        if (self && self->m_state->inputs().onMuteEnd)
            self->m_state->inputs().onMuteEnd();
    });
    m_muteNote = note;
    // Inserted directly behind the plain block note, which is hidden at that time, so both appear
    // in the same place.
    if (auto *box = qobject_cast<QBoxLayout *>(m_blockNote->parentWidget()->layout()))
        box->insertWidget(box->indexOf(m_blockNote) + 1, note);
}

void ConversationView::refreshBottom()
{
    const Conversation &in = m_state->inputs();
    const auto mode = m_state->mode();
    const bool normal = mode == ConversationState::Mode::Normal;
    // At most one of these three shows. A read-only chat has the action bar except during a
    // search; another chat has the composer in normal mode and the selection bar while selecting;
    // during a search all three are hidden.
    m_actionBar->setVisible(in.readOnly && mode != ConversationState::Mode::Search);
    m_selectionBar->setVisible(!in.readOnly && mode == ConversationState::Mode::Selection);
    m_composerArea->setVisible(!in.readOnly && normal);
    m_selectionCount->setText(L("已选择 %s 条消息", in.selection.size()));
    colourLabel(m_selectionCount, Jb::ink(this));
    auto *action = static_cast<TextAction *>(m_action);
    // Joining replaces the mute switch. Text and handler are set together in both branches, since
    // the one button serves both purposes and keeps what it was given last.
    if (in.onJoinChannel) {
        action->text = L("加入频道");
        action->setOnTap(in.onJoinChannel);
    } else {
        action->text = in.muted ? L("打开通知") : L("免打扰");
        action->setOnTap(in.onToggleMute);
    }
    action->setLabel(action->text);
    action->update();

    // The strips' lines are fitted only while they show.
    const bool replying = !in.replyLabel.isEmpty() && !in.editing;
    m_editStrip->setVisible(in.editing);
    // The 110 is the room beside the text: margins of 14 and 6, the bar of 3, a gap of 10, the
    // glyph of 24 and the close button of 32 make 89, and the rest is left for the layout's own
    // spacing.
    m_editText->setText(in.editing ? elide(m_editText, in.editingText, m_composerArea->width() - dpi(110)) : QString());
    m_replyStrip->setVisible(replying);
    m_replyText->setText(replying ? elide(m_replyText, L("回复 %s：%s", in.replyName, in.replyLabel),
                                          m_composerArea->width() - dpi(110))
                                  : QString());
    colourLabel(m_editText, Jb::ink(this));
    colourLabel(m_replyText, Jb::ink(this));

    // Exactly one of these four is true, with the earlier ones winning. A voice draft in a chat
    // that also has a block note shows only the draft bar, and the friend row appears only when
    // neither applies.
    const bool draft = in.hasVoiceDraft;
    const bool blocked = !draft && !in.blockNote.isEmpty();
    const bool friendOnly = !draft && !blocked && in.needsFriend;
    const bool input = !draft && !blocked && !friendOnly;
    m_voiceBar->setVisible(draft);
    if (draft)
        m_voiceBar->setDraft(in.voiceDraftSeconds, in.voicePlayback, in.onPlayVoiceDraft, in.onDiscardVoiceDraft,
                             in.onSendVoiceDraft);
    // A block that has an end time gets the running countdown in place of the fixed text; passing
    // 0 below takes the countdown away again.
    const bool mutedNote = blocked && in.mutedUntil > 0;
    m_blockNote->setVisible(blocked && !mutedNote);
    m_blockNote->setText(in.blockNote);
    colourLabel(m_blockNote, Jb::sub(this));
    showMuteNote(mutedNote ? in.mutedUntil : 0);
    m_friendRow->setVisible(friendOnly);
    m_friendAdd->setVisible(bool(in.onAddFriend));
    m_friendText->setText(in.needsFriendText.isEmpty() ? L("先成为好友才能发消息") : in.needsFriendText);
    colourLabel(m_friendText, Jb::sub(this));
    m_inputRow->setVisible(input);
    // The emoji panel: 300 px beside the stickers, 220 without them.
    const bool keyed = m_emoji->hasFocus();
    // The focus and the open state are read before setOpen, because hiding the panel moves the
    // focus out of it and the tests below would then fail.
    const bool inPanel = m_smile->isAncestorOf(QApplication::focusWidget());
    const bool wasOpen = m_smile->isOpen();
    // The stickers are handed over only while the panel is closed, so a refresh does not replace
    // them under the user's hand. A changed shelf appears at the next opening.
    if (!wasOpen) {
        stickers::GridActions sticking;
        if (in.onSendSticker)
            sticking.onSend = [f = in.onSendSticker](const Sticker &s) { f(std::make_shared<const Sticker>(s)); };
        sticking.onOpenPack = in.onOpenStickerPack;
        sticking.onMyStickers = in.onOpenMyStickers;
        sticking.onStore = in.onOpenStickerStore;
        m_smile->setStickers(in.stickerShelf, std::move(sticking));
    }
    m_smile->setOpen(in.emojiOpen && input && !in.recording, in.recentEmoji, in.stickerShelf ? 300 : 220);
    if (!wasOpen && m_smile->isOpen() && keyed)
        m_smile->focusFirst(); // opened from the keyboard: the keys go on into the panel
    else if (wasOpen && !m_smile->isOpen() && inPanel)
        m_field->setFocus(Qt::OtherFocusReason); // closed from inside: back to the text

    // Repeated on each refresh so that a change of theme reaches both fields. The transparent base
    // lets the surface behind show through, for the composer the fill of its frame.
    for (QWidget *field : {static_cast<QWidget *>(m_field), static_cast<QWidget *>(m_searchField)}) {
        QPalette pal = field->palette();
        pal.setColor(QPalette::Text, Jb::ink(this));
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::PlaceholderText, Jb::sub(this));
        field->setPalette(pal);
    }
    m_attach->setVisible(in.onAttach && !in.recording && !in.editing); // none: nothing to attach with
    m_field->parentWidget()->setVisible(!in.recording);
    // Only at the start of a recording, when the banner is not visible yet. Later refreshes during
    // the same recording must not restart it, so the test has to come before setVisible.
    if (in.recording && !m_banner->isVisible())
        m_banner->restart();
    m_banner->setVisible(in.recording);
    m_emoji->setVisible(!in.recording);
    m_field->setPlaceholderText(in.editing ? L("修改文字说明…") : (!in.channelID.isEmpty() ? L("发布到频道…") : L("写消息…")));
    const bool hasText = in.composer && !in.composer->text().trimmed().isEmpty();
    refreshStickerHints();
    // The send button and the microphone share one place and are never shown together. Spaces
    // alone count as no text, so the microphone stays; editing always shows send, even with an
    // empty field. During a recording the microphone stays because it is the button being held.
    const bool showSend = !in.recording && (hasText || in.editing);
    m_send->setVisible(showSend);
    m_send->setIcon(in.editing ? JbIcon::Check : JbIcon::Send);
    m_send->setColours(Qt::white, Jb::brand());
    m_send->setActive(!in.sendBusy);
    m_mic->setVisible(!showSend);
    m_mic->setColours(in.recording ? std::optional<QColor>(Qt::white) : std::nullopt,
                      in.recording ? std::optional<QColor>(QColor(0xEC3F62)) : std::nullopt);
    m_waves->setVisible(in.recording);
    if (in.recording)
        m_waves->raise();

    const QList<Mention> rows = mode == ConversationState::Mode::Selection ? QList<Mention>() : m_state->visibleMentions();
    m_mentionPanel->setRows(rows, m_state->mentionIndex());
    m_mentionPanel->setVisible(!rows.isEmpty() && in.selection.isEmpty());
    refreshJumps();
}

void ConversationView::refreshJumps()
{
    const Conversation &in = m_state->inputs();
    // The jump buttons and the mention panel both sit at the bottom of the message area, so the
    // buttons give way while the picker has rows.
    const bool jumps = m_state->mode() == ConversationState::Mode::Normal && m_state->visibleMentions().isEmpty();
    m_jumpMentions->setCount(int(in.unreadMentions.size()));
    m_jumpMentions->setVisible(jumps && !in.unreadMentions.isEmpty());
    m_jumpBottom->setCount(m_listState.arrivals());
    m_jumpBottom->setVisible(jumps && m_listState.jumpShown());
}

void ConversationView::refreshStickerHints()
{
    const Conversation &in = m_state->inputs();
    const std::optional<QString> key = m_state->stickerHintKey();
    const QList<Sticker> offered =
        key ? stickers::suggestionsFor(in.stickerShelf.get(), *key, in.emojiOpen, in.editing) : QList<Sticker>{};
    // The key is read only when something is offered, which requires that it exists. The row is
    // rebuilt only when this emoji changes: typing a letter behind it ends the key, the value
    // becomes empty and the row is removed.
    const QString made = offered.isEmpty() ? QString() : *key;
    if (made == m_hintFor)
        return;
    m_hintFor = made;
    // takeAt gives up ownership of the item, and the item does not own its widget, so each is
    // deleted separately.
    while (QLayoutItem *item = m_hintSlot->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_hintSlot->setVisible(!offered.isEmpty());
    if (offered.isEmpty())
        return;
    // A tap sends the sticker instead of the emoji: the composer and its draft are emptied.
    const QPointer<ConversationView> self = this;
    m_hintSlot->layout()->addWidget(new stickers::StickerSuggestions(offered, [self](const Sticker &sticker) {
        if (!self)
            return;
        const Conversation &now = self->m_state->inputs();
        // Copied before the field is cleared. Clearing runs through pushToDraft into the draft and
        // its listeners, and the inputs may have been replaced by the time the sticker is sent.
        const auto send = now.onSendSticker;
        self->m_field->clear();
        if (now.onDraftChanged)
            now.onDraftChanged(QString());
        if (send)
            send(std::make_shared<const Sticker>(sticker));
    }));
}

} // namespace mv
