#pragma once
// The two pages of a passcode: setting (or changing) it, entered twice with a 4/6
// choice before the first entry, and checking the current one before the settings.
// Both share PadPage: a title bar, the lock icon, a prompt, the dots, an error line,
// an optional choice and the digit pad, with digits and Backspace from the keyboard.

#include "ui/toolkit/navigator.h"

#include <QCoroTask>

namespace mv {

class AppLock;
class PageBar;
class PasscodeDots;
class PasscodePad;
class MvPressable;

class PadPage : public MvPage {
    Q_OBJECT
public:
    explicit PadPage(const QString &title, QWidget *parent = nullptr);

    QString prompt() const { return m_prompt; }
    QString error() const { return m_error; }
    QString entered() const { return m_entered; }
    int shakes() const { return m_shakes; }
    PasscodePad *pad() const { return m_pad; }
    PasscodeDots *dots() const { return m_dots; }

    virtual void digit(const QString &c) = 0;
    void erase();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void envChanged(int changes) override;

    void refresh(const QString &prompt, int length);
    void shake();
    // Widgets shown between the error line and the pad (the page takes ownership).
    void setChoice(QWidget *choice);

    QString m_entered;
    QString m_error;
    bool m_busy = false;

private:
    QString m_prompt;
    int m_shakes = 0;
    PageBar *m_bar = nullptr;
    PasscodeDots *m_dots = nullptr;
    PasscodePad *m_pad = nullptr;
    QWidget *m_choice = nullptr;
};

// Closes with true once a passcode was set or changed.
class PasscodeSetPage : public PadPage {
    Q_OBJECT
public:
    explicit PasscodeSetPage(AppLock &lock, QWidget *parent = nullptr);
    int digits() const { return m_digits; }
    bool secondEntry() const { return !m_first.isEmpty(); }
    void chooseDigits(int digits);
    void digit(const QString &c) override;

private:
    QCoro::Task<void> complete();
    void sync();
    AppLock &m_lock;
    int m_digits = 4;
    QString m_first;
    MvPressable *m_four = nullptr;
    MvPressable *m_six = nullptr;
};

// Closes with true once the current passcode was confirmed.
class PasscodeCheckPage : public PadPage {
    Q_OBJECT
public:
    explicit PasscodeCheckPage(AppLock &lock, QWidget *parent = nullptr);
    void digit(const QString &c) override;

private:
    QCoro::Task<void> check(QString code);
    void sync();
    AppLock &m_lock;
};

} // namespace mv
