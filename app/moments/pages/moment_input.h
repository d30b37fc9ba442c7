#pragma once
// The comment input: a small sheet rising from the bottom with a text field (at
// most 500 user-perceived characters, 1 to 5 lines), the emoji switch that swaps the
// keyboard for the emoji panel under the row, and a send button enabled only while
// the text is not blank. It gives the trimmed text, or nothing when closed another
// way (Escape, a tap outside).

#include "ui/toolkit/ui_env.h"

#include <QCoroTask>

#include <memory>
#include <optional>

class QPlainTextEdit;
class QVBoxLayout;

namespace mv {

class EmojiPanel;
class JbFocusPressable;
class MomentEmojiSwitch;
class RecentEmoji;

inline constexpr int kMomentCommentLimit = 500;

class MomentInput : public MvView {
    Q_OBJECT
public:
    // `userID`: whose recently used emoji the panel shows first.
    explicit MomentInput(const QString &hint, const QString &userID = QString(), QWidget *parent = nullptr);
    ~MomentInput() override;
    QPlainTextEdit *field() const { return m_field; }
    JbFocusPressable *sendButton() const { return m_send; }
    MomentEmojiSwitch *emojiSwitch() const { return m_switch; }
    EmojiPanel *emojiPanel() const { return m_panel; }
    bool emojiShown() const;
    // The panel in place of the keyboard, or the keyboard (the field's focus) back.
    void toggleEmoji();
    // Puts the emoji at the caret (over a selection) unless the text would pass 500.
    void pickEmoji(const QString &emoji);
    bool canSend() const;
    // Closes the sheet with the trimmed text when it is not blank.
    void send();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Tab and Shift+Tab go round the sheet's own controls while it is open, never to the
    // page under it.
    bool focusNextPrevChild(bool next) override;

private:
    void textChanged();
    void hideEmoji();
    QString m_userID;
    QPlainTextEdit *m_field;
    MomentEmojiSwitch *m_switch;
    JbFocusPressable *m_send;
    QVBoxLayout *m_column;
    EmojiPanel *m_panel = nullptr;
    std::unique_ptr<RecentEmoji> m_recent;
    QString m_kept;
};

// Shows the input with the hint; the trimmed text sent, or none. `userID`: whose
// recently used emoji the panel shows.
QCoro::Task<std::optional<QString>> showMomentInput(QWidget *context, QString hint, QString userID = QString());

} // namespace mv
