#pragma once
// The comment input: a small sheet rising from the bottom with a text field (at
// most 500 user-perceived characters, 1 to 5 lines) and a send button enabled only
// while the text is not blank. It gives the trimmed text, or nothing when closed
// another way (Escape, a tap outside).

#include "ui/toolkit/ui_env.h"

#include <QCoroTask>

#include <optional>

class QPlainTextEdit;

namespace mv {

class JbFocusPressable;

inline constexpr int kMomentCommentLimit = 500;

class MomentInput : public MvView {
    Q_OBJECT
public:
    explicit MomentInput(const QString &hint, QWidget *parent = nullptr);
    QPlainTextEdit *field() const { return m_field; }
    JbFocusPressable *sendButton() const { return m_send; }
    bool canSend() const;
    // Closes the sheet with the trimmed text when it is not blank.
    void send();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void textChanged();
    QPlainTextEdit *m_field;
    JbFocusPressable *m_send;
    QString m_kept;
};

// Shows the input with the hint; the trimmed text sent, or none.
QCoro::Task<std::optional<QString>> showMomentInput(QWidget *context, QString hint);

} // namespace mv
