/*
 * Takes one comment and pops it, trimmed, as the result of the sheet that showMomentInput()
 * pushed. Typed text and picked emoji both end in textChanged(), which holds the limit by going
 * back to m_kept, the last accepted text, and then updates the send button and the field's height.
 * The emoji panel is made on first use and afterwards only hidden and shown; sizeHint() adds its
 * height while it is up, so each switch is followed by updateGeometry().
 */
#include "moments/pages/moment_input.h"

#include "core/lang.h"
#include "moments/moment_compose.h"
#include "moments/pages/moment_page_parts.h"
#include "ui/kit/emoji_panel.h"
#include "ui/kit/emoji_recent.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/kit_pressable.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/text_tools.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <cmath>

namespace mv {

namespace {

constexpr int kFieldPadding = 6; // above and below the text, inside the pill

// The paper-plane button: accent blue while there is something to send.
class SendButton : public JbFocusPressable {
public:
    using JbFocusPressable::JbFocusPressable;
    QSize sizeHint() const override { return QSize(40, 40); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintJbIcon(p, JbIcon::Send, QRectF(rect()).adjusted(9, 9, -9, -9),
                    isActive() ? Jb::accent(this) : Jb::sub(this));
        QPainterPath ring;
        ring.addEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        paintFocusRing(p, ring);
    }
};

} // namespace

MomentInput::MomentInput(const QString &hint, const QString &userID, QWidget *parent) : MvView(parent), m_userID(userID)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    auto *row = new QHBoxLayout;
    m_column->addLayout(row);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(6);
    m_field = new QPlainTextEdit;
    m_field->setPlaceholderText(hint);
    m_field->setAccessibleName(hint);
    m_field->setFont(uiFont(15));
    m_field->setFrameShape(QFrame::NoFrame);
    // Tab moves the focus instead of typing a tab, which focusNextPrevChild() relies on.
    m_field->setTabChangesFocus(true);
    m_field->setStyleSheet(QStringLiteral("QPlainTextEdit{background:%1;color:%2;border-radius:18px;padding:%3px 10px;}")
                               .arg(Jb::field(this).name(), Jb::ink(this).name())
                               .arg(kFieldPadding));
    // Key presses arrive at the field itself but mouse presses at its viewport, so both are
    // filtered.
    m_field->installEventFilter(this);
    // A tap in the field brings the keyboard back in place of the emoji panel.
    m_field->viewport()->installEventFilter(this);
    connect(m_field, &QPlainTextEdit::textChanged, this, &MomentInput::textChanged);
    row->addWidget(m_field, 1);
    m_switch = new MomentEmojiSwitch([this] { toggleEmoji(); });
    m_switch->setFixedSize(40, 40);
    row->addWidget(m_switch, 0, Qt::AlignBottom);
    m_send = new SendButton(L(QStringLiteral("发送")), [this] { send(); });
    m_send->setFixedSize(40, 40);
    row->addWidget(m_send, 0, Qt::AlignBottom);
    // No signal has come yet: this gives the empty field its one-line height and the button its
    // first state. It needs m_send, so it stays after it.
    textChanged();
}

// Defined here, where RecentEmoji is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
MomentInput::~MomentInput() = default;

// Asks for the panel's own hidden flag, so the answer does not depend on whether the sheet itself
// is on screen yet.
bool MomentInput::emojiShown() const { return m_panel && !m_panel->isHidden(); }

void MomentInput::toggleEmoji()
{
    if (emojiShown()) {
        hideEmoji();
        m_field->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!m_panel) {
        // Made before the panel, which is built on it. Both are kept, so later openings use the
        // same ones.
        m_recent = std::make_unique<RecentEmoji>(recentEmojiKey(m_userID));
        m_panel = new EmojiPanel(*m_recent, [this](const QString &e) { pickEmoji(e); });
        m_panel->setFixedHeight(280);
        m_column->addWidget(m_panel);
    }
    // The keyboard goes away for the panel: the focus stays on the switch.
    if (m_field->hasFocus())
        m_switch->setFocus(Qt::OtherFocusReason);
    m_panel->show();
    m_switch->setShowsPanel(true);
    updateGeometry();
}

// Leaves the focus alone: toggleEmoji() moves it itself, and a press in the field focuses the
// field anyway.
void MomentInput::hideEmoji()
{
    if (!emojiShown())
        return;
    m_panel->hide();
    m_switch->setShowsPanel(false);
    updateGeometry();
}

void MomentInput::pickEmoji(const QString &emoji)
{
    QTextCursor cursor = m_field->textCursor();
    // The whole text counts against the limit, also when the emoji replaces a selection.
    if (!insertMomentText(m_field->toPlainText(), cursor.position(), emoji, kMomentCommentLimit))
        return;
    // textCursor() gives a copy. Inserting through it edits the document and replaces a selection;
    // setting it back puts the caret after the emoji.
    cursor.insertText(emoji);
    m_field->setTextCursor(cursor);
}

bool MomentInput::canSend() const
{
    return !m_field->toPlainText().trimmed().isEmpty();
}

void MomentInput::textChanged()
{
    const QString text = m_field->toPlainText();
    // Counted in graphemes, so an emoji made of several code units is one: 500 are accepted and
    // 501 are not. Signals are blocked during the restore, as setPlainText() would otherwise enter
    // this method again.
    if (graphemeCount(text) > kMomentCommentLimit) {
        // Further input is refused: the text goes back to what it was.
        QSignalBlocker block(m_field);
        // setPlainText() sends the caret to the start, so its place is saved first and cut to the
        // kept text's length. With 500 plain letters kept, one more typed at the end leaves the
        // caret at 501, which becomes 500.
        const int at = std::min<int>(m_field->textCursor().position(), int(m_kept.size()));
        m_field->setPlainText(m_kept);
        QTextCursor c = m_field->textCursor();
        c.setPosition(at);
        m_field->setTextCursor(c);
    } else {
        m_kept = text;
    }
    m_send->setActive(canSend());
    m_send->update();
    // One to five lines, with room for the pill's padding and the document's margin: the
    // scroll bar shows only once the text is longer than five lines.
    const int line = QFontMetrics(m_field->font()).lineSpacing();
    // The layout of a plain text edit gives its document's height in lines, not pixels, wrapped
    // lines included.
    const int shown = int(m_field->document()->size().height());
    const int lines = std::clamp(shown, 1, 5);
    const int margin = int(std::ceil(2 * m_field->document()->documentMargin()));
    // With a line spacing of 20 and a document margin of 4, three lines need 60 + 8 + 12 = 80.
    m_field->setFixedHeight(lines * line + margin + 2 * kFieldPadding);
    m_field->setVerticalScrollBarPolicy(shown > 5 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    updateGeometry();
}

void MomentInput::send()
{
    // Checked here as well as for the button, because Enter calls this whatever the button's
    // state.
    const QString text = m_field->toPlainText().trimmed();
    if (text.isEmpty())
        return;
    if (Navigator *nav = Navigator::of(this))
        nav->pop(text);
}

// The press that hides the panel is passed on, so it still places the caret.
bool MomentInput::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field->viewport() && event->type() == QEvent::MouseButtonPress)
        hideEmoji();
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Enter sends; Shift+Enter starts a new line.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            // Swallowed even when the text is blank and nothing is sent, so a plain Enter adds no
            // line.
            send();
            return true;
        }
    }
    return MvView::eventFilter(watched, event);
}

bool MomentInput::focusNextPrevChild(bool next)
{
    return focusRoundWithin(this, next) || MvView::focusNextPrevChild(next);
}

void MomentInput::showEvent(QShowEvent *event)
{
    MvView::showEvent(event);
    m_field->setFocus(Qt::OtherFocusReason);
}

QSize MomentInput::sizeHint() const
{
    // The 20 are the row's margins, 10 above and 10 below. A field 40 high with the panel open
    // gives 40 + 20 + 280 = 340.
    return QSize(480, m_field->height() + 20 + (emojiShown() ? m_panel->height() : 0));
}

void MomentInput::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::surface(this));
}

// The input is made only once there is a navigator to show it. The context is not used after the
// wait begins, so it need not outlive the sheet.
QCoro::Task<std::optional<QString>> showMomentInput(QWidget *context, QString hint, QString userID)
{
    Navigator *nav = dialogNavigator(context);
    if (!nav)
        co_return std::nullopt;
    auto *input = new MomentInput(hint, userID);
    co_return co_await nav->push<QString>(input, RouteOptions::sheet());
}

} // namespace mv
