#pragma once
// One row of the message list: the day chip when a new day starts, the content chosen
// by the message's kind (through the row-kind seam, else the text bubble or the service
// line), the sender's face in groups, the jump highlight, the selection check mark and
// the reaction chips under it. The row holds no state of its own: the list builds it
// from the window and the state, and builds it again when the data changes.

#include "chat/message_list_inputs.h"
#include "chat/row_effects.h"
#include "ui/kit/kit_pressable.h"
#include "ui/toolkit/paint_cache.h"
#include "ui/toolkit/ui_env.h"

#include <QPointer>

namespace mv {

class MessageListState;
class MvMessageList;
class PeekPress;
class StampedText;
class TextSelectionArea;

// The chips under a message, wrapping; right-aligned for own messages.
class ReactionStrip : public MvView {
    Q_OBJECT
public:
    // The chip's key pops it: "chip-" + emoji + "-" + cue time when the cue names it.
    ReactionStrip(const TextMessage &message, const QList<ReactionChip> &chips, const MessageListInputs &in, bool mine,
                  bool face, QWidget *parent = nullptr);
    QList<QWidget *> chips() const { return m_chips; }
    // Whether the chip of this emoji popped when it was made.
    bool popped(const QString &emoji) const { return m_popped.contains(emoji); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<QRect> place(int width) const;
    QList<QWidget *> m_chips;
    QStringList m_popped;
    bool m_mine;
    bool m_face;
};

// One chip: the emoji, then the count or the first four reactors' faces and "+n".
class ReactionChipButton : public JbFocusPressable {
    Q_OBJECT
public:
    ReactionChipButton(ReactionChip chip, std::function<void()> onTap, QWidget *parent = nullptr);
    const ReactionChip &chip() const { return m_chip; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString moreText() const;
    ReactionChip m_chip;
    QList<QWidget *> m_faces;
    PaintCache m_cache;
};

// What a row shows and does, apart from its place in the list: the messages it draws
// (its own, and an album's items) and everything else its build reads of the inputs and
// the state, written out (the look included: theme, language, scale). A row whose print
// is unchanged after new inputs is kept as it is.
struct RowPrint {
    QList<TextMessage> messages;
    QByteArray rest;
    bool operator==(const RowPrint &) const = default;
};

class MessageRow : public MvView {
    Q_OBJECT
public:
    // A row whose message is being deleted (dusting) folds its height away in this time,
    // so that the list closes the gap while the dust still flies; it unfolds again when
    // the mark goes away without the message.
    static constexpr int kFoldMs = 320;

    MessageRow(MvMessageList *list, MessageListState *state, int index, QWidget *parent = nullptr);

    // The print of row `index` as the state stands now.
    static RowPrint printFor(const MvMessageList *list, const MessageListState &state, int index);
    const RowPrint &print() const { return m_print; }
    // A kept row that moved to another index (rows merged above it).
    void setOrdinal(int index);

    const TextMessage &message() const { return m_message; }
    QString id() const { return m_message.clientMsgID(); }
    // The content line (the delete animation photographs it); nullptr for empty rows.
    QWidget *line() const { return m_line; }
    QWidget *content() const { return m_content; }
    ReactionStrip *strip() const { return m_strip; }
    // The press layer of the line; nullptr while the message menu is off.
    PeekPress *press() const { return m_press; }
    bool hasDayChip() const { return m_chip != nullptr; }
    bool selectable() const { return m_selectable; }
    // The pick control of a row while messages are picked, else nullptr.
    MvPressable *selectControl() const { return m_check; }
    bool highlighted() const;
    // Re-reads the marks that change without a rebuild (highlight, peek, dusting).
    void refreshMarks();
    // The line's rectangle in this row.
    QRect lineRect() const;
    // The share of the row's height that shows: 1, down to 0 while dusting.
    double unfolded() const { return m_unfolded; }
    // Opens the message menu for the keyboard: the popup beside the content line.
    void openMenuFromKeyboard();
    // Tells the list's owner which album cell (if any) holds the widget.
    void reportAlbumCell(QObject *from);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    struct Geometry {
        QRect chip, line, strip, check;
        int height = 0;
    };
    // The placement for a width, kept for the last width asked (made again after a
    // layout request): a folding row is resized on every frame at the same width.
    Geometry geometryFor(int width) const;
    Geometry placeFor(int width) const;
    void build(int index);
    QWidget *buildContent(int index);
    void watchPresses(QWidget *root);
    void openMenu(QRectF rect, bool staged);
    // The bubble's box in window coordinates (logical px), where the popup menu opens.
    QRectF menuBox() const;
    void setFolded(bool folded);
    void heightChanged();

    QPointer<MvMessageList> m_list;
    QPointer<MessageListState> m_state;
    TextMessage m_message;
    RowPrint m_print;
    StampedText *m_selectionBody = nullptr; // the text the list's selection reaches
    bool m_visible = true;
    bool m_mine = false;
    bool m_face = false;
    bool m_service = false;
    bool m_selectable = false;
    bool m_selected = false;
    QWidget *m_chip = nullptr;
    QWidget *m_line = nullptr;
    QWidget *m_content = nullptr;
    PeekPress *m_press = nullptr;
    ReactionStrip *m_strip = nullptr;
    MvPressable *m_check = nullptr; // while picking messages
    bool m_pressEnabled = false;
    bool m_folded = false;
    double m_unfolded = 1;
    ClockAnimation m_fold;
    bool m_keyFocus = false;
    // The press last counted for the double click (time, place), and whether its button
    // is still down: the same press seen again on its way up through the row's widgets
    // is not counted twice.
    struct PressMark {
        quint64 time = 0;
        QPointF at;
        bool operator==(const PressMark &) const = default;
    };
    PressMark m_lastPress;
    bool m_pressHeld = false;
    mutable int m_cachedWidth = -1;
    mutable Geometry m_cachedGeometry;
};

} // namespace mv
