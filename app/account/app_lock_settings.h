#pragma once
// The app lock's settings, reached from the account and security page: without a
// passcode an intro page that offers to set one; with one, the current code is checked
// first and then the settings show the away period, biometric unlocking (only where
// the device offers it), changing the code and turning the lock off.

#include "ui/toolkit/navigator.h"

#include <QCoroTask>

namespace mv {

class AppLock;
class PageBar;

class AppLockIntroPage : public MvPage {
    Q_OBJECT
public:
    explicit AppLockIntroPage(AppLock &lock, QWidget *parent = nullptr);
    QCoro::Task<void> setPasscode();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppLock &m_lock;
};

class AppLockSettingsPage : public MvPage {
    Q_OBJECT
public:
    explicit AppLockSettingsPage(AppLock &lock, QWidget *parent = nullptr);
    QCoro::Task<void> turnOff();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    AppLock &m_lock;
    PageBar *m_bar = nullptr;
    QWidget *m_list = nullptr;
};

// Opens the settings from the context's navigator; completes when the pages close.
QCoro::Task<void> openAppLockSettings(AppLock &lock, QWidget *context);

} // namespace mv
