#pragma once
// The app lock's screens: the dots and the digit pad shared with the passcode pages,
// the lock screen (a gradient backdrop, the pad, the wait countdown and "forgot
// passcode"), and the layer that puts it over the whole window content while the
// application is locked. The content underneath stays in place but takes no focus and
// no input.

#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/ui_env.h"

#include "core/clock.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>

namespace mv {

class AppLock;

// The dot row: `count` circles, the first `filled` ones filled; moved sideways by
// the shake offset.
class PasscodeDots : public MvView {
    Q_OBJECT
public:
    explicit PasscodeDots(QColor colour, QWidget *parent = nullptr);
    void setState(int count, int filled);
    void setShift(double logicalPx);
    void setColour(QColor colour);
    int count() const { return m_count; }
    int filled() const { return m_filled; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_colour;
    int m_count = 4;
    int m_filled = 0;
    double m_shift = 0;
};

// The shake of a wrong code: sin(5πv) × 14 × (1 − v) over 420 ms.
double shakeOffset(double v);
void runShake(PasscodeDots *dots);

// The 3 × 4 digit pad: 1-9, then an optional left button, 0 and delete.
class PasscodePad : public MvView {
    Q_OBJECT
public:
    PasscodePad(QColor text, QColor key, std::function<void(const QString &)> onDigit,
                std::function<void()> onDelete, QWidget *parent = nullptr);
    void setKeySize(double s);
    void setShowDelete(bool show);
    void setColours(QColor text, QColor key);
    void setLeftButton(QWidget *button);
    // The key of a digit or the delete key (tests).
    MvPressable *digitKey(QChar digit) const;
    MvPressable *deleteKey() const { return m_delete; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    QList<MvPressable *> m_keys; // 0..9
    MvPressable *m_delete = nullptr;
    QPointer<QWidget> m_left;
    double m_s = 64;
};

// Maps a key press to the pad: digits and Backspace; true when handled.
bool padKey(QKeyEvent *event, const std::function<void(const QString &)> &onDigit,
            const std::function<void()> &onDelete);

// "输错次数太多，请 m:ss 后再试".
QString lockWaitText(int seconds);

// The lock screen's page: the backdrop, the badge and title, the dots and the pad.
class LockScreen : public MvView {
    Q_OBJECT
public:
    explicit LockScreen(AppLock &lock, QWidget *parent = nullptr);
    ~LockScreen() override;

    void digit(const QString &c);
    void erase();
    QCoro::Task<void> forgot();

    QString entered() const { return m_entered; }
    // The line under the dots: the wait or the wrong-code message.
    QString line() const;
    bool signingOut() const { return m_signingOut; }
    bool shaking() const { return m_shakes > 0; }
    int shakes() const { return m_shakes; }
    PasscodePad *pad() const { return m_pad; }
    PasscodeDots *dots() const { return m_dots; }
    MvPressable *forgotButton() const { return m_forgot; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<void> check(QString code);
    void refresh();
    void startTick();
    void shake();

    AppLock &m_lock;
    QString m_entered;
    bool m_busy = false;
    bool m_signingOut = false;
    QString m_message;
    ClockTimer m_ticker;
    int m_shakes = 0;
    PasscodeDots *m_dots = nullptr;
    PasscodePad *m_pad = nullptr;
    MvPressable *m_forgot = nullptr;
    double m_top = 0; // where the column starts (widget px)
};

// Over the window content: the child, and while locked the lock screen on top.
class AppLockLayer : public MvView {
    Q_OBJECT
public:
    AppLockLayer(AppLock &lock, QWidget *child, QWidget *parent = nullptr);
    LockScreen *screen() const { return m_screen; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void sync();
    AppLock &m_lock;
    QPointer<QWidget> m_child;
    QPointer<class OverlayHost> m_host;
    QPointer<LockScreen> m_screen;
};

} // namespace mv
