#pragma once
// The terms layer and the terms-update screen. TermsLayer wraps the page navigator (the
// root view puts it inside the app lock layer); while its gate's needed() it covers
// everything with TermsUpdateScreen, where the user reads the two legal pages, ticks
// the agreement and continues, or declines and the program quits. The child underneath
// then takes no keyboard focus and no input.

#include "ui/kit/jb_ink.h"
#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include "ui/toolkit/mv_pressable.h"

namespace mv {

class JbText;
class MvFilledButton;
class TermsGate;

// A list row whose label is a link (brand blue, semi-bold) with an "open in new
// window" icon at its end; a tap runs its action.
class LinkRow : public JbPressable {
    Q_OBJECT
public:
    LinkRow(const QString &label, std::function<void()> onTap, QWidget *parent = nullptr);
    // The shown text, which is also the name screen readers read.
    void setLabel(const QString &label);
    QString label() const { return m_label.text(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    TextBox m_label;
};

// The agreement row of the terms-update screen: a check box and the agreement text; a
// tap anywhere on the row flips the tick. Nothing reacts while inactive.
class TermsAgreeRow : public JbPressable {
    Q_OBJECT
public:
    explicit TermsAgreeRow(std::function<void(bool ticked)> onChange, QWidget *parent = nullptr);
    void setTicked(bool ticked);
    bool ticked() const { return m_ticked; }
    void setActive(bool active);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    void flip();

    mutable TextBox m_text;
    std::function<void(bool)> m_onChange;
    bool m_ticked = false;
};

// A plain text button in the secondary colour.
class ShellTextButton : public MvPressable {
    Q_OBJECT
public:
    ShellTextButton(const QString &label, std::function<void()> onTap, QWidget *parent = nullptr);
    void setLabel(const QString &label);
    QString label() const { return m_label.text(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    TextBox m_label;
};

class TermsUpdateScreen : public MvView {
    Q_OBJECT
public:
    explicit TermsUpdateScreen(TermsGate &gate, QWidget *parent = nullptr);

    bool ticked() const { return m_ticked; }
    bool busy() const { return m_busy; }
    TermsAgreeRow *agreeRow() const { return m_agree; }
    MvFilledButton *agreeButton() const { return m_agreeButton; }
    ShellTextButton *declineButton() const { return m_decline; }
    LinkRow *termsLink() const { return m_termsLink; }
    LinkRow *privacyLink() const { return m_privacyLink; }
    QString bodyText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void envChanged(int changes) override;

private:
    void sync();
    void retranslate();
    QCoro::Task<void> agree();
    void decline();

    TermsGate &m_gate;
    bool m_ticked = false;
    bool m_busy = false;
    QWidget *m_scroll = nullptr;
    JbText *m_title = nullptr;
    JbText *m_body = nullptr;
    LinkRow *m_termsLink = nullptr;
    LinkRow *m_privacyLink = nullptr;
    TermsAgreeRow *m_agree = nullptr;
    MvFilledButton *m_agreeButton = nullptr;
    ShellTextButton *m_decline = nullptr;
};

// Wraps the child (the page navigator or what holds it) and covers it with the
// terms-update screen while the terms gate demands an acceptance.
class TermsLayer : public MvView {
    Q_OBJECT
public:
    TermsLayer(TermsGate &gate, QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    // The screen on top, or nullptr while none is needed.
    TermsUpdateScreen *screen() const { return m_screen; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void sync();

    TermsGate &m_gate;
    QPointer<QWidget> m_child;
    QPointer<TermsUpdateScreen> m_screen;
};

} // namespace mv
