/*
 * Keeps what an open chat's view must remember between frames: the current inputs, the mention
 * picker, the search hits, the shown pin and whether the view is still live. New inputs arrive
 * whole through update, which compares them with the previous set to decide what to reset, focus,
 * open or jump to. Typing comes back through the draft's changed signal and the key handlers, and
 * drawing, focus and scrolling go out through the surface's callbacks. initState must run first,
 * because it sets the live flag that dispose later clears. Delayed and awaited work holds a
 * guarded pointer or a CoGuard, since the view can disappear before it resumes.
 */
#include "chat/conversation_state.h"

#include "bridge/picked_file.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "services/group_invite.h"
#include "services/group_room.h"
#include "services/message_search.h"
#include "threads/thread.h"
#include "ui/kit/alert_line.h"
#include "ui/toolkit/text_tools.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace mv {

namespace {

// Longest text after "@" that still counts as a mention, in UTF-16 units: 24 is accepted, 25 is
// not.
constexpr int kTokenMax = 24;
// A newline reaching the field within this time of a handled Enter is taken as the same key press,
// see formatEditUpdate.
constexpr int64_t kEnterGapMs = 300;
constexpr int64_t kPinFlashMs = 1600;
// Typing pause before the far search is asked, so a quickly typed word costs one request instead
// of one per letter.
constexpr int64_t kFarWaitMs = 400;
constexpr int kMentionRows = 100;

bool isEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

QStringList graphemes(const QString &text)
{
    QStringList out;
    const std::vector<int> b = graphemeBoundaries(text);
    // Each cluster lies between two neighbouring boundaries, hence the start at 1; with fewer than
    // two boundaries the result is empty.
    for (size_t i = 1; i < b.size(); ++i)
        out << text.mid(b[i - 1], b[i] - b[i - 1]);
    return out;
}

} // namespace

ConversationState::ConversationState(ConversationSurface surface, QObject *parent)
    : QObject(parent), m_surface(std::move(surface))
{
    m_pinFlashTimer.setCallback([this] {
        m_pinFlash = false;
        redraw();
    });
    // A placeholder: searchFarSoon installs the real callback, with the query it belongs to,
    // before each start.
    m_farTimer.setCallback([] {});
}

// The owner may have called dispose already; the live flag makes the second call do nothing.
ConversationState::~ConversationState() { dispose(); }

void ConversationState::redraw()
{
    if (m_surface.redraw)
        m_surface.redraw();
    emit redrawn();
}

// An open search wins over a selection, so messages that are still selected show again as a
// selection once the search closes.
ConversationState::Mode ConversationState::mode() const
{
    if (m_searchOpen)
        return Mode::Search;
    if (!m_in.selection.isEmpty())
        return Mode::Selection;
    return Mode::Normal;
}

// ---------------------------------------------------------------- life cycle

void ConversationState::initState(Conversation inputs)
{
    m_in = std::move(inputs);
    m_live = true;
    attachHooks();
    m_openedAt = nowMs();
    m_newestSeen = m_in.messages.isEmpty() ? std::nullopt : std::optional(m_in.messages.constLast().clientMsgID());
    // The connection is kept because update has to cut it when the inputs bring another draft
    // object.
    if (m_in.composer)
        m_draftLink = connect(m_in.composer.get(), &MentionDraft::changed, this, &ConversationState::onDraft);
    focusComposerSoon();
}

void ConversationState::attachHooks()
{
    if (m_in.chatHooks)
        m_in.chatHooks->state = this;
}

void ConversationState::detachHooks(const std::shared_ptr<ChatHooks> &hooks)
{
    // Another view may have registered on the same hooks meanwhile; clearing the pointer
    // unconditionally would cut that one off.
    if (hooks && hooks->state == this)
        hooks->state = nullptr;
}

void ConversationState::update(Conversation next)
{
    // Inputs with the serial already held may come with empty actions, so the held ones are moved
    // over before m_in is replaced. Serial 0 means no binding and never matches: 7 after 7 keeps
    // the actions, 0 after 0 takes those that came. After this move prev has no usable actions and
    // serves only to compare data.
    if (next.actionsSerial != 0 && next.actionsSerial == m_in.actionsSerial)
        static_cast<ConversationActions &>(next) = std::move(static_cast<ConversationActions &>(m_in));
    const Conversation prev = std::exchange(m_in, std::move(next));
    followPins(prev);
    if (prev.chatHooks != m_in.chatHooks) {
        detachHooks(prev.chatHooks);
        attachHooks();
    }
    if (prev.composer != m_in.composer) {
        disconnect(m_draftLink);
        if (m_in.composer)
            m_draftLink = connect(m_in.composer.get(), &MentionDraft::changed, this, &ConversationState::onDraft);
    }
    // For another chat the early return matters: the serials and ticks below are compared within
    // one chat only, so a difference between two chats does not open the search or start a jump.
    if (prev.threadKey != m_in.threadKey) {
        resetForChat();
        redraw();
        return;
    }
    // Only the change into editing takes the focus; doing it on each update would pull it back
    // from wherever the user has moved it.
    if (m_in.editing && !prev.editing && m_surface.focusComposer)
        m_surface.focusComposer();
    if (!m_in.replyLabel.isEmpty() && (m_in.replyName != prev.replyName || m_in.replyLabel != prev.replyLabel)
        && m_surface.focusComposer)
        m_surface.focusComposer();
    // The serial is a request counter, and its value does not matter, only that it changed. If a
    // search and a jump are requested in the same update, the search wins and the jump is not
    // made.
    if (m_in.searchSerial != prev.searchSerial) {
        QPointer<ConversationState> self(this);
        const auto open = [self] {
            if (self)
                self->openSearch();
        };
        if (m_surface.afterFrame)
            m_surface.afterFrame(open);
        else
            open();
    } else if (m_in.jumpTick != prev.jumpTick && !m_in.jumpTarget.isEmpty()) {
        // After the frame: the message list takes the same inputs (and with them a far
        // message) only after this state has seen them.
        QPointer<ConversationState> self(this);
        const QString target = m_in.jumpTarget;
        const auto jump = [self, target] {
            if (self && self->m_live)
                startDetached(self->jumpTo(target));
        };
        if (m_surface.afterFrame)
            m_surface.afterFrame(jump);
        else
            jump();
    } else if (m_searchOpen) {
        // The message list may have changed under an open search, so the hits are rebuilt; the
        // current hit is kept by its ID.
        recompute();
    }
    redraw();
}

void ConversationState::resetForChat()
{
    focusComposerSoon();
    m_openedAt = nowMs();
    m_mentionIndex = 0;
    m_lastToken.clear();
    // No "@" can stand at -1, so this means that no mention is dismissed.
    m_mentionDismissed = -1;
    closeSearch();
    m_newestSeen = m_in.messages.isEmpty() ? std::nullopt : std::optional(m_in.messages.constLast().clientMsgID());
    m_arrivals = 0;
    m_jumpShown = false;
}

void ConversationState::dispose()
{
    if (!m_live)
        return;
    // Cleared before the rest, so that draft signals and delayed callbacks arriving during the
    // teardown find the view closed.
    m_live = false;
    m_farTimer.stop();
    m_pinFlashTimer.stop();
    detachHooks(m_in.chatHooks);
    disconnect(m_draftLink);
}

// ---------------------------------------------------------------- composer

void ConversationState::onDraft()
{
    // Once disposed the view is going away (its field still loses the focus while the
    // window closes): nothing is drawn or reported any more.
    if (!m_live || !m_in.composer)
        return;
    if (m_in.onDraftChanged)
        m_in.onDraftChanged(m_in.composer->text());
    if (m_in.onTyping)
        m_in.onTyping();
    const std::optional<MentionToken> token = mentionToken();
    // Position and query together identify the token: "@an" starting at 3 gives "3:an". Changes
    // that leave the token alone, such as typing elsewhere, keep the highlighted row.
    const QString key = token ? QString::number(token->at) + QLatin1Char(':') + token->query : QString();
    if (key != m_lastToken) {
        if (token && m_in.onLoadMentionPool)
            m_in.onLoadMentionPool();
        m_lastToken = key;
        m_mentionIndex = 0;
        // Escape hides the list for one "@" only: typing on behind it keeps the list hidden, while
        // another "@" or none lifts the dismissal.
        if (!token || token->at != m_mentionDismissed)
            m_mentionDismissed = -1;
        if (m_surface.showMentionRow && !visibleMentions().isEmpty())
            m_surface.showMentionRow(-1);
    }
    redraw();
}

// The stamp is set both when Enter sends and when Enter or Tab picks a mention.
bool ConversationState::enterJustUsed() const { return nowMs() - m_enterAt < kEnterGapMs; }

// Returns true when the key is used up and the field must not see it. The order sets the priority:
// paste, then the open mention list, then Escape, Up and Enter. While the list is open, Enter
// picks a person instead of sending and Escape hides the list before it can close the search.
bool ConversationState::onComposerKey(const ComposerKey &k)
{
    if (!k.down)
        return false;
    // While an input method is composing, Enter, Escape and the arrows belong to it; handling them
    // here would send half-written text.
    if (m_in.composer && m_in.composer->composing())
        return false;
    const Qt::KeyboardModifiers mods = k.modifiers & ~Qt::KeypadModifier;
    const bool ctrlOrMeta = mods & (Qt::ControlModifier | Qt::MetaModifier);
    if (k.key == Qt::Key_V && ctrlOrMeta && !(mods & Qt::ShiftModifier)) {
        startDetached(pasteDesktop());
        return true;
    }
    const QList<Mention> rows = visibleMentions();
    if (!rows.isEmpty()) {
        if (k.key == Qt::Key_Down || k.key == Qt::Key_Up) {
            // Up is expressed as a step forward by count - 1: with 5 rows, from row 0 it lands on
            // row 4.
            moveMention(k.key == Qt::Key_Down ? 1 : int(rows.size()) - 1, int(rows.size()));
            return true;
        }
        // A held Enter falls through to the send branch, which swallows repeats, so holding the
        // key after a pick does not send.
        if ((isEnter(k.key) || k.key == Qt::Key_Tab) && !k.repeat) {
            m_enterAt = nowMs();
            // The list may have become shorter since the index was set, hence the clamp.
            pickMention(rows.at(std::clamp(m_mentionIndex, 0, int(rows.size()) - 1)));
            return true;
        }
        if (k.key == Qt::Key_Escape && !k.repeat) {
            if (const auto token = mentionToken())
                m_mentionDismissed = token->at;
            redraw();
            return true;
        }
    }
    const bool bare = !(mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier));
    if (k.key == Qt::Key_Escape && bare) {
        if (m_searchOpen) {
            closeSearch();
            return true;
        }
        return m_in.onEscape && m_in.onEscape();
    }
    // Only in an empty field; with text in it, Up stays the caret's own key.
    if (k.key == Qt::Key_Up && bare && m_in.composer && m_in.composer->text().isEmpty())
        return m_in.onEditLast && m_in.onEditLast();
    if (isEnter(k.key) && !(mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier))) {
        if (k.repeat)
            return true; // a held Enter never sends twice
        m_enterAt = nowMs();
        if (m_in.onSend)
            m_in.onSend();
        return true;
    }
    return false;
}

// True only if the edit is exactly one newline put in just before the caret: "ab" to "a\nb" with
// caret 2 passes. Pasting "x\n" adds two characters and fails, so pasted line breaks are kept.
bool ConversationState::bareNewline(const QString &oldValue, const QString &newValue, int caret)
{
    if (newValue.size() != oldValue.size() + 1 || caret < 1 || caret > newValue.size())
        return false;
    if (newValue.at(caret - 1) != QLatin1Char('\n'))
        return false;
    return QString(newValue).remove(caret - 1, 1) == oldValue;
}

// Catches an Enter that arrives as a text change instead of a key event, as on-screen keyboards
// may deliver it. The returned text is what the field should hold: the old value for a bare
// newline, otherwise the new one.
QString ConversationState::formatEditUpdate(const QString &oldValue, const QString &newValue,
                                            Qt::KeyboardModifiers held)
{
    if (held & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier))
        return newValue;
    // The caret is derived from the first place where the texts differ: "ab" to "ab\n" differs at
    // 2, which gives caret 3. Equal texts leave -1, which bareNewline refuses.
    int caret = -1;
    for (int i = 0; i < newValue.size(); ++i) {
        if (i >= oldValue.size() || newValue.at(i) != oldValue.at(i)) {
            caret = i + 1;
            break;
        }
    }
    if (!bareNewline(oldValue, newValue, caret))
        return newValue;
    // If onComposerKey has just handled this Enter, the newline is only dropped; sending here too
    // would send twice. The send is queued so that the field gets its old text back before onSend
    // runs.
    if (!enterJustUsed() && m_in.onSend) {
        QPointer<ConversationState> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && self->m_in.onSend)
                    self->m_in.onSend();
            },
            Qt::QueuedConnection);
    }
    return oldValue;
}

// The conditions are tested when the frame is done, not now, because the search may open or the
// view may close in between. Without afterFrame no focus is taken.
void ConversationState::focusComposerSoon()
{
    QPointer<ConversationState> self(this);
    const auto focus = [self] {
        if (self && self->m_live && !self->m_searchOpen && self->m_surface.focusComposer)
            self->m_surface.focusComposer();
    };
    if (m_surface.afterFrame)
        m_surface.afterFrame(focus);
}

// ---------------------------------------------------------------- mention picker

std::optional<MentionToken> ConversationState::mentionToken() const
{
    // Mentions exist only in groups with known people, and a selected range has no single caret to
    // complete at.
    if (!m_in.isGroup || m_in.mentionPeople.isEmpty() || !m_in.composer || !m_in.composer->collapsed())
        return std::nullopt;
    const QString &text = m_in.composer->text();
    const int caret = m_in.composer->caret();
    if (caret <= 0 || caret > text.size())
        return std::nullopt;
    // Looks backwards from the character before the caret: in "hi @an" with caret 6 it finds 3 and
    // the query is "an". Text behind the caret is not part of the query.
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'), caret - 1);
    if (at < 0)
        return std::nullopt;
    const QString query = text.mid(at + 1, caret - at - 1);
    if (query.size() > kTokenMax)
        return std::nullopt;
    // White space ends a mention, so "@an " with the caret at its end no longer opens the list.
    for (const QChar c : query) {
        if (c.isSpace())
            return std::nullopt;
    }
    return MentionToken{int(at), query};
}

QList<Mention> ConversationState::visibleMentions() const
{
    const auto token = mentionToken();
    if (!token || token->at == m_mentionDismissed)
        return {};
    if (m_in.recording || m_in.hasVoiceDraft)
        return {};
    // A surface that gives no focus callback counts as focused.
    if (m_surface.composerFocused && !m_surface.composerFocused())
        return {};
    return mentionMatches(token->query);
}

// Drops case, spaces and common name separators, so that "Li_Wei-2" and "li wei 2" both become
// "liwei2".
QString ConversationState::fold(const QString &text)
{
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
    for (const QChar c : lower) {
        if (c.isSpace() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QChar(0x00B7)
            || c == QLatin1Char('.'))
            continue;
        out += c;
    }
    return out;
}

// Lower is better: 0 for a prefix, 1 for a match further in, 2 for the letters in order with gaps,
// -1 for none. Against "Li Wei", folded to "liwei", "li" gives 0, "wei" 1 and "lw" 2. The query
// must be folded by the caller; only the text is folded here.
int ConversationState::fuzzyRank(const QString &q, const QString &text)
{
    if (q.isEmpty())
        return 0;
    const QString t = fold(text);
    if (t.startsWith(q))
        return 0;
    if (t.contains(q))
        return 1;
    // Compared by grapheme, so that a combined character matches as a whole and not by one of its
    // code units.
    const QStringList qs = graphemes(q);
    const QStringList ts = graphemes(t);
    qsizetype j = 0;
    for (const QString &g : ts) {
        if (j < qs.size() && g == qs.at(j))
            ++j;
    }
    return j == qs.size() ? 2 : -1;
}

// Orders people by match quality, then the entry for everyone, then who spoke last, then label. A
// lone "@" has an empty query that ranks all entries 0, so the later keys alone decide.
QList<Mention> ConversationState::mentionMatches(const QString &query) const
{
    const QString q = fold(query);
    // Latest sending time per member, taken from the messages now loaded; service messages do not
    // count as speaking. People without a loaded message get 0 and sort behind those who have one.
    QHash<QString, int64_t> spoke;
    for (const TextMessage &m : m_in.messages) {
        if (!m.serviceKind().isEmpty())
            continue;
        int64_t &at = spoke[m.sendID()];
        at = std::max(at, m.sendTime());
    }
    struct Ranked {
        Mention person;
        int rank;
        int64_t spoke;
    };
    QList<Ranked> ranked;
    for (const Mention &p : m_in.mentionPeople) {
        QStringList texts;
        // The entry for everyone answers to these fixed words besides its label, so it can be
        // found whatever language the label is in.
        if (p.isAll())
            texts = {p.label, QStringLiteral("所有人"), QStringLiteral("all"), QStringLiteral("everyone"),
                     QStringLiteral("全員")};
        else
            texts = {p.label, p.name, p.userID};
        // A person counts with the best of their texts; -1 on all of them leaves the person out.
        int best = -1;
        for (const QString &t : std::as_const(texts)) {
            const int r = fuzzyRank(q, t);
            if (r >= 0 && (best < 0 || r < best))
                best = r;
        }
        if (best >= 0)
            ranked.append({p, best, spoke.value(p.userID, 0)});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.person.isAll() != b.person.isAll())
            return a.person.isAll();
        if (a.spoke != b.spoke)
            return a.spoke > b.spoke;
        return a.person.label < b.person.label;
    });
    QList<Mention> out;
    for (const Ranked &r : std::as_const(ranked)) {
        if (out.size() >= kMentionRows)
            break;
        out << r.person;
    }
    return out;
}

void ConversationState::moveMention(int step, int count)
{
    if (count <= 0)
        return;
    // The extra + count keeps the index in range for negative steps: from row 0 of 5, step -1
    // gives -1, then 4.
    m_mentionIndex = ((m_mentionIndex + step) % count + count) % count;
    redraw();
    QPointer<ConversationState> self(this);
    const int index = m_mentionIndex;
    // Scrolling waits for the frame that draws the new highlight. The index is captured, so a
    // hover in between does not change which row is brought into view.
    const auto show = [self, index] {
        if (self && self->m_surface.showMentionRow)
            self->m_surface.showMentionRow(index);
    };
    if (m_surface.afterFrame)
        m_surface.afterFrame(show);
    else
        show();
}

void ConversationState::hoverMention(int index)
{
    if (index == m_mentionIndex)
        return;
    m_mentionIndex = index;
    redraw();
}

// Replaces the text from "@" to the caret and keeps what follows: "hi @an" with the label "Anna"
// becomes "hi @Anna " with the caret at 9. The space at the end also closes the list, since a
// token cannot contain one.
void ConversationState::pickMention(const Mention &person)
{
    const auto token = mentionToken();
    if (!token || !m_in.composer)
        return;
    const QString &text = m_in.composer->text();
    const int caret = m_in.composer->caret();
    const QString inserted = QLatin1Char('@') + person.label + QLatin1Char(' ');
    const QString next = text.left(token->at) + inserted + text.mid(caret);
    const int after = token->at + int(inserted.size());
    m_in.composer->setValue(next, after, after);
    if (m_surface.focusComposer)
        m_surface.focusComposer();
}

// ---------------------------------------------------------------- desktop keys

bool ConversationState::deskType(const QString &text)
{
    // False tells the caller that the text was not taken; nothing has been inserted then.
    if (m_searchOpen || m_in.recording || !m_in.composer)
        return false;
    if (!m_surface.composerOnScreen || !m_surface.composerOnScreen())
        return false;
    m_in.composer->insertAtSelection(text);
    if (m_surface.focusComposer)
        m_surface.focusComposer();
    return true;
}

QCoro::Task<> ConversationState::deskPaste()
{
    if (m_searchOpen || m_in.recording || !m_in.composer)
        co_return;
    if (!m_surface.composerOnScreen || !m_surface.composerOnScreen())
        co_return;
    if (m_surface.focusComposer)
        m_surface.focusComposer();
    co_await pasteDesktop();
}

// Takes Escape only to close an open search; otherwise false leaves the key to the caller.
bool ConversationState::deskEscape()
{
    if (!m_searchOpen)
        return false;
    closeSearch();
    return true;
}

// Files win over text: if the clipboard gives both, only the files are passed on.
QCoro::Task<> ConversationState::pasteDesktop()
{
    CoGuard alive(this);
    QList<PickedFile> files;
    if (m_surface.clipboardFiles)
        files = co_await m_surface.clipboardFiles();
    // Reading the clipboard can take time; the view may have been destroyed or disposed meanwhile,
    // and the members must not be touched then.
    if (!alive || !m_live)
        co_return;
    if (!files.isEmpty()) {
        if (m_in.onComposeFiles)
            m_in.onComposeFiles(files);
        co_return;
    }
    const QString text = m_surface.clipboardText ? m_surface.clipboardText() : QString();
    // Text above the limit is refused as a whole with a notice, not cut short.
    if (text.size() > kLongTextMaxUnits) {
        if (m_surface.toast)
            m_surface.toast(longTextRefusal());
        co_return;
    }
    if (!text.isEmpty() && m_in.composer)
        m_in.composer->insertAtSelection(text);
}

// ---------------------------------------------------------------- search

QString ConversationState::query() const { return m_searchText.trimmed().toLower(); }

void ConversationState::openSearch()
{
    m_searchOpen = true;
    redraw();
    QPointer<ConversationState> self(this);
    // The search field is first drawn by the redraw above, so the focus has to wait for that
    // frame.
    const auto focus = [self] {
        if (self && self->m_searchOpen && self->m_surface.focusSearch)
            self->m_surface.focusSearch();
    };
    if (m_surface.afterFrame)
        m_surface.afterFrame(focus);
}

// Besides the user's close, resetForChat uses this to drop the old chat's query and hits. Stopping
// the timer cancels a far search that has not started; one already running sees the closed search
// and drops its answer.
void ConversationState::closeSearch()
{
    m_farTimer.stop();
    m_farHits.clear();
    m_farQuery.clear();
    m_searchText.clear();
    if (m_surface.unfocusSearch)
        m_surface.unfocusSearch();
    m_searchOpen = false;
    m_hits.clear();
    m_hitIndex = 0;
    m_hitHighlight.reset();
    if (m_live)
        redraw();
}

void ConversationState::setSearchText(const QString &text)
{
    // Setting the same text again must not jump back to the current hit or restart the far search.
    if (text == m_searchText)
        return;
    m_searchText = text;
    recompute();
    redraw();
    // Local hits are shown at once; the far search follows after the pause and only adds to them.
    if (!m_hits.isEmpty())
        startDetached(jumpTo(m_hits.at(m_hitIndex)));
    searchFarSoon();
}

// The query must be trimmed and in lower case already, as query() returns it. A match on the
// sender's name counts too, so a name finds that person's messages.
bool ConversationState::matchesQuery(const TextMessage &m, const QString &q) const
{
    if (m.serviceKind() == QLatin1String("react") || m.serviceKind() == QLatin1String("typing") || isGroupJoin(m))
        return false;
    QString body;
    // Searched by the line the chat displays for it, with the stored text as fallback.
    if (m.serviceKind() == QLatin1String("ttl"))
        body = alertCardLine(m, m_in.myUserID).value_or(m.text());
    else if (!m.mediaKind().isEmpty())
        body = m.mediaLabel() + QLatin1Char(' ') + m.mediaName();
    else
        body = m.text();
    const QString sender = m_in.faces.value(m.sendID()).name;
    return body.toLower().contains(q) || sender.toLower().contains(q);
}

// Builds the hit list as message IDs: matches in the loaded messages from newest to oldest, then
// far hits not loaded yet. An empty query clears the hits.
void ConversationState::recompute()
{
    const QString q = query();
    QStringList next;
    if (!q.isEmpty()) {
        bool hasCreate = false;
        // Holds the IDs of all loaded messages, not only the matching ones, so a far hit for a
        // message the chat holds but does not show is not added.
        QSet<QString> loaded;
        for (const TextMessage &m : std::as_const(m_in.messages)) {
            hasCreate = hasCreate || m.serviceKind() == QLatin1String("create");
            loaded.insert(m.clientMsgID());
        }
        const ShownInChat shown(m_in.messages, hasCreate);
        for (qsizetype i = m_in.messages.size() - 1; i >= 0; --i) {
            const TextMessage &m = m_in.messages.at(i);
            if (shown(m) && matchesQuery(m, q))
                next << m.clientMsgID();
        }
        // Far hits belong to the query they answered; after another letter they stay out until the
        // new answer comes.
        if (q == m_farQuery) {
            for (const auto &[id, hit] : std::as_const(m_farHits)) {
                if (!next.contains(id) && !loaded.contains(id))
                    next << id;
            }
        }
    }
    // The current hit is remembered by ID before the list is replaced. With hits c, b and b
    // current, a new match d gives d, c, b and the index moves from 1 to 2. If the hit is gone,
    // the first one becomes current.
    const std::optional<QString> current =
        m_hits.isEmpty() ? std::nullopt : std::optional(m_hits.at(std::clamp(m_hitIndex, 0, int(m_hits.size()) - 1)));
    m_hits = next;
    if (m_hits.isEmpty()) {
        m_hitIndex = 0;
        m_hitHighlight.reset();
        return;
    }
    m_hitIndex = current ? std::max(0, int(m_hits.indexOf(*current))) : 0;
    m_hitHighlight = m_hits.at(m_hitIndex);
}

QString ConversationState::searchStatus() const
{
    if (query().isEmpty())
        return {};
    if (m_hits.isEmpty())
        return L("没有找到");
    // Counts from one for the reader: index 1 of 5 hits shows "2/5".
    return QString::number(m_hitIndex + 1) + QLatin1Char('/') + QString::number(m_hits.size());
}

// Stops at both ends instead of wrapping. Among the loaded messages a positive delta goes to older
// ones, as the newest hit comes first.
void ConversationState::stepHit(int delta)
{
    const int n = m_hitIndex + delta;
    if (n < 0 || n >= m_hits.size())
        return;
    m_hitIndex = n;
    m_hitHighlight = m_hits.at(n);
    redraw();
    startDetached(jumpTo(m_hits.at(n)));
}

void ConversationState::searchFarSoon()
{
    // Stopped before the checks, so that emptying the field also cancels a search still waiting.
    m_farTimer.stop();
    const QString q = query();
    const auto searchFar = m_in.onSearchFar;
    const QString key = m_in.threadKey;
    if (q.isEmpty() || !searchFar)
        return;
    QPointer<ConversationState> self(this);
    m_farTimer.setCallback([self, q, searchFar, key] {
        // The values are passed as parameters because a coroutine copies those into its frame;
        // captures would die with this temporary lambda at the first suspension.
        startDetached([](QPointer<ConversationState> self, QString q, decltype(searchFar) searchFar,
                         QString key) -> QCoro::Task<> {
            QList<CRef<MessageHit>> found;
            try {
                found = co_await searchFar(q);
            } catch (...) {
                co_return; // the controller's search answers empty on errors; keep the local hits
            }
            // The answer is used only if the same search in the same chat is still open with the
            // same query; a late answer to an earlier text would mix in wrong hits.
            if (!self || !self->m_live || !self->m_searchOpen || self->m_in.threadKey != key || self->query() != q)
                co_return;
            // Far hits that arrive while the user is already at a hit must not move the list, so
            // only a search that had found nothing jumps.
            const bool wasEmpty = self->m_hits.isEmpty();
            // Has to be set before recompute, which ignores far hits stored under another query.
            self->m_farQuery = q;
            self->m_farHits.clear();
            for (const CRef<MessageHit> &hit : std::as_const(found)) {
                if (!hit)
                    continue;
                // A message that comes twice keeps its first place in the list and takes the later
                // data.
                auto it = std::find_if(self->m_farHits.begin(), self->m_farHits.end(),
                                       [&](const auto &e) { return e.first == hit->clientMsgID; });
                if (it != self->m_farHits.end())
                    it->second = hit;
                else
                    self->m_farHits.append({hit->clientMsgID, hit});
            }
            self->recompute();
            self->redraw();
            if (wasEmpty && !self->m_hits.isEmpty())
                co_await self->jumpTo(self->m_hits.at(self->m_hitIndex));
        }(self, q, searchFar, key));
    });
    m_farTimer.start(kFarWaitMs);
}

// Brings a message into view, loading it first if it is a far hit. An ID neither loaded nor among
// the far hits still goes to revealMessage. The ID is taken by value because callers pass elements
// of m_hits, which may change while this waits.
QCoro::Task<> ConversationState::jumpTo(QString messageID)
{
    CoGuard alive(this);
    const bool loaded = std::any_of(m_in.messages.cbegin(), m_in.messages.cend(),
                                    [&](const TextMessage &m) { return m.clientMsgID() == messageID; });
    bool fetched = false;
    if (!loaded) {
        const auto it = std::find_if(m_farHits.cbegin(), m_farHits.cend(),
                                     [&](const auto &e) { return e.first == messageID; });
        if (it != m_farHits.cend() && m_in.onLoadHit) {
            co_await m_in.onLoadHit(it->second);
            // The loader can outlast the view, so the members below may be read only after this
            // check.
            if (!alive)
                co_return;
            fetched = true;
        }
    }
    if (!m_surface.revealMessage)
        co_return;
    // A message loaded from far back is brought into the list by the loader's jump (the
    // list does not hold it before that jump): revealing it here would find nothing.
    if (fetched)
        co_return;
    m_surface.revealMessage(messageID);
}

// ---------------------------------------------------------------- pins

bool ConversationState::samePins(const QList<CRef<GroupPin>> &a, const QList<CRef<GroupPin>> &b)
{
    // Order counts, and a null entry makes the lists differ, which at worst resets the chosen pin.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!a[i] || !b[i] || a[i]->id != b[i]->id)
            return false;
    }
    return true;
}

// Without a choice the last pin, the newest, is shown. With no pins the result is 0, which is not
// a valid index, so callers check the size first.
int ConversationState::shownPin() const
{
    const int n = int(m_in.pins.size());
    if (n == 0)
        return 0;
    return std::clamp(m_pinIndex.value_or(n - 1), 0, n - 1);
}

QString ConversationState::pinTitle(bool edited) const
{
    const int n = int(m_in.pins.size());
    QString title = n <= 1 ? L("置顶消息") : L("置顶消息 %s/%s", shownPin() + 1, n);
    if (edited)
        title += QStringLiteral(" · ") + L("已编辑");
    return title;
}

// Opens the shown pin and moves the bar to the next older one. With three pins, taps open 2, 1 and
// 0, and then it starts at 2 again, because no choice means the newest.
void ConversationState::tapPin()
{
    const int n = int(m_in.pins.size());
    if (n == 0)
        return;
    const int i = shownPin();
    // Taken before the index moves; afterwards shownPin would name the next pin.
    const CRef<GroupPin> pin = m_in.pins.at(i);
    if (n >= 2)
        m_pinIndex = i > 0 ? std::optional(i - 1) : std::nullopt;
    redraw();
    if (!pin)
        return;
    // A pinned message the chat holds is shown here and now. One it does not hold is the
    // home screen's to fetch (with the messages around it) and then to ask for; without
    // that, the jump says the message is not in the record.
    const bool held = std::any_of(m_in.messages.cbegin(), m_in.messages.cend(),
                                  [&](const TextMessage &m) { return m.clientMsgID() == pin->id; });
    if (!held && m_in.onOpenPinned)
        m_in.onOpenPinned(pin);
    else
        startDetached(jumpTo(pin->id));
}

void ConversationState::choosePin(const QString &pinID)
{
    // If the ID is not among the pins, the bar falls back to the newest one, and the jump is still
    // made.
    m_pinIndex.reset();
    for (qsizetype i = 0; i < m_in.pins.size(); ++i) {
        if (m_in.pins[i] && m_in.pins[i]->id == pinID) {
            m_pinIndex = int(i);
            break;
        }
    }
    redraw();
    startDetached(jumpTo(pinID));
}

// Runs inside update, after m_in holds the new inputs. A changed pin list drops the choice, since
// the old index could name a different pin.
void ConversationState::followPins(const Conversation &prev)
{
    if (prev.threadKey != m_in.threadKey || !samePins(prev.pins, m_in.pins))
        m_pinIndex.reset();
    // The same note stays in the inputs over many updates, so only a changed one counts. The
    // serial in it makes a second edit of the same pin a new note.
    if (m_in.pinEditNote.isEmpty() || m_in.pinEditNote == prev.pinEditNote || prev.threadKey != m_in.threadKey)
        return;
    const QString id = m_in.pinEditNote.section(QLatin1Char('|'), 0, 0);
    const int n = int(m_in.pins.size());
    for (int a = 0; a < n; ++a) {
        if (m_in.pins[a] && m_in.pins[a]->id == id) {
            // The newest pin is stored as no choice, the same form tapPin uses.
            m_pinIndex = a == n - 1 ? std::nullopt : std::optional(a);
            m_pinFlash = true;
            m_pinFlashTimer.start(kPinFlashMs);
            return;
        }
    }
}

// ---------------------------------------------------------------- veil and hints

void ConversationState::setDropHover(bool hover)
{
    // Drag events repeat while the pointer moves; only a change is worth a redraw.
    if (hover == m_dropHover)
        return;
    m_dropHover = hover;
    redraw();
}

// Gives a key only if the draft, without outer spaces, is exactly one emoji: two emoji or an emoji
// with a word give none. Counting graphemes lets an emoji built from several code points pass as
// one.
std::optional<QString> ConversationState::stickerHintKey() const
{
    if (!m_in.stickerShelf || !m_in.onSendSticker || !m_in.composer)
        return std::nullopt;
    const QString text = m_in.composer->text().trimmed();
    if (text.isEmpty() || graphemeCount(text) != 1 || !isEmojiCluster(text))
        return std::nullopt;
    return text;
}

} // namespace mv
