#pragma once
// VerifyCodeRow: the field of a mailed code with its send button. The button reads
// "发送验证码", or the seconds left ("42s") while the device-wide countdown runs: after
// each code request no other code may be requested on this device for 60 s, whatever
// the address, so every row on screen shows the same countdown, read every second
// from the send log in the settings store.

#include "account/auth_field.h"
#include "ui/toolkit/text_tools.h"

#include "core/clock.h"

#include <QCoroTask>

#include <functional>

namespace mv {

class CodeSendButton;

class VerifyCodeRow : public MvView {
    Q_OBJECT
public:
    // The send action requests the code and reports on its page; it gives false when
    // the page refused or the request failed.
    using SendAction = std::function<QCoro::Task<bool>()>;

    VerifyCodeRow(const QString &hint, SendAction send, QWidget *parent = nullptr);

    AuthField *field() const { return m_field; }
    // The send button (tests tap it as a person would).
    QWidget *sendButton() const;
    QString code() const { return m_field->text(); }
    // The send button may be used (the pages pass "not busy").
    void setRowEnabled(bool enabled);
    bool isRowEnabled() const { return m_enabled; }
    int secondsLeft() const { return m_left; }
    bool isSending() const { return m_sending; }
    // The button's label as shown.
    QString buttonLabel() const;
    bool canSend() const { return m_left < 1 && !m_sending && m_enabled; }

    // Reads the countdown again.
    void refreshLeft();
    // The send button's action.
    QCoro::Task<void> tap();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void envChanged(int changes) override;

private:
    void place();
    void showState();

    AuthField *m_field;
    CodeSendButton *m_button;
    SendAction m_send;
    mutable TextBox m_help;
    ClockTimer m_tick;
    int m_left = 0;
    bool m_sending = false;
    bool m_enabled = true;
};

} // namespace mv
