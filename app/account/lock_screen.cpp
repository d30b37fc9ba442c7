/*
 * Draws the lock over the application and takes the passcode. AppLockLayer lays an OverlayHost
 * with a LockScreen over its child when the lock is locked and removes it when it is not. Digits
 * from the pad and the keyboard meet in LockScreen::digit, which starts check by itself at the
 * last one; check asks AppLock and, on a refusal, shakes the dots and starts again from nothing.
 * AppLock holds the failures and the waiting time, and its changed signal drives both the screen's
 * refresh and the layer's sync.
 */
#include "account/lock_screen.h"

#include "account/app_lock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/saved_accounts.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_icons.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/overlay_host.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mv {

namespace {

const QColor kWhite(255, 255, 255);

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

// A round digit key with its letters underneath.
class PadKey : public MvPressable {
public:
    PadKey(QChar digit, QColor text, QColor key, std::function<void()> onTap, QWidget *parent)
        : MvPressable(std::move(onTap), parent), m_digit(digit), m_text(text), m_key(key)
    {
        setAccessibleName(QString(digit));
        // A click must not take the focus from the lock screen, whose keyPressEvent receives typed
        // digits.
        setFocusPolicy(Qt::NoFocus);
    }
    void setColours(QColor text, QColor key)
    {
        m_text = text;
        m_key = key;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Indexed by the digit. 0 has an empty string and is centred alone; 1 has a space, which
        // is not empty, so its digit sits at the same height as those with letters.
        static const char *const kLetters[] = {"", " ", "ABC", "DEF", "GHI", "JKL", "MNO", "PQRS", "TUV", "WXYZ"};
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = width();
        QColor fill = m_key;
        // A pressed key gets 1.8 times its alpha, at most 1: 0.16 becomes 0.288.
        if (isPressed())
            fill.setAlphaF(std::min(1.0f, fill.alphaF() * 1.8f));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(QRectF(0, 0, s, s));
        p.setPen(m_text);
        const int index = m_digit.digitValue();
        const QString letters = QString::fromLatin1(kLetters[index]);
        // width() is already scaled, so dividing by the scale gives the logical size uiFont takes:
        // a key of 78 at scale 1 has a digit of 32.76 and letters of 10.14.
        QFont digitFont = uiFont(0.42 * s / UiEnv::instance().scale(), 400);
        p.setFont(digitFont);
        if (letters.isEmpty()) {
            p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QString(m_digit));
            return;
        }
        const QFontMetricsF fm(digitFont);
        const double digitH = fm.height() * 1.0;
        QFont small = uiFont(0.13 * s / UiEnv::instance().scale(), 600, 1.6);
        const double smallH = QFontMetricsF(small).height();
        const double top = (s - digitH - smallH) / 2;
        p.drawText(QRectF(0, top, s, digitH), Qt::AlignCenter, QString(m_digit));
        p.setFont(small);
        p.drawText(QRectF(0, top + digitH, s, smallH), Qt::AlignHCenter | Qt::AlignTop, letters);
    }

private:
    QChar m_digit;
    QColor m_text;
    QColor m_key;
};

// The delete key: a backspace outline.
class DeleteKey : public MvPressable {
public:
    DeleteKey(QColor text, std::function<void()> onTap, QWidget *parent)
        : MvPressable(std::move(onTap), parent), m_text(text)
    {
        setAccessibleName(L(QStringLiteral("删除")));
        setToolTip(accessibleName());
        setFocusPolicy(Qt::NoFocus);
    }
    void setColour(QColor text)
    {
        m_text = text;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = width();
        const double w = 0.34 * s;
        const QRectF box((s - w) / 2, (s - w * 0.72) / 2, w, w * 0.72);
        QPainterPath shape;
        shape.moveTo(box.left() + box.height() * 0.45, box.top());
        shape.lineTo(box.right(), box.top());
        shape.lineTo(box.right(), box.bottom());
        shape.lineTo(box.left() + box.height() * 0.45, box.bottom());
        shape.lineTo(box.left(), box.center().y());
        shape.closeSubpath();
        QPen pen(withAlpha(m_text, isPressed() ? 0.6 : 1.0), std::max(1.5, w * 0.08));
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawPath(shape);
        const QPointF c(box.left() + box.width() * 0.6, box.center().y());
        const double r = box.height() * 0.2;
        p.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
        p.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
    }

private:
    QColor m_text;
};

// A plain text button in white ("忘记密码？").
class TextKey : public MvPressable {
public:
    TextKey(const QString &text, std::function<void()> onTap, QWidget *parent)
        : MvPressable(std::move(onTap), parent), m_text(text)
    {
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF fm(uiFont(15));
        return QSize(int(fm.horizontalAdvance(m_text) + dp(24)), dpi(40));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(withAlpha(kWhite, isPressed() ? 0.6 : isHovered() ? 1.0 : 0.92));
        p.setFont(uiFont(15));
        p.drawText(rect(), Qt::AlignCenter, m_text);
        if (hasFocus()) {
            p.setPen(QPen(withAlpha(kWhite, 0.6), 1, Qt::DotLine));
            p.drawRect(rect().adjusted(1, 1, -2, -2));
        }
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
            tap();
        else
            MvPressable::keyPressEvent(event);
    }

private:
    QString m_text;
};

} // namespace

// --- Dots -------------------------------------------------------------------------------------

PasscodeDots::PasscodeDots(QColor colour, QWidget *parent) : MvView(parent), m_colour(colour)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PasscodeDots::setState(int count, int filled)
{
    m_count = count;
    m_filled = filled;
    setAccessibleName(QStringLiteral("%1/%2").arg(filled).arg(count));
    updateGeometry();
    update();
}

void PasscodeDots::setColour(QColor colour)
{
    m_colour = colour;
    update();
}

void PasscodeDots::setShift(double logicalPx)
{
    m_shift = logicalPx;
    update();
}

// Wider than the dots, to leave room for the shake: four dots take 4 * 32 - 18 = 110 of 156, which
// leaves 23 on each side, more than the largest shift of under 14.
QSize PasscodeDots::sizeHint() const { return QSize(dpi(m_count * 32 + 28), dpi(20)); }

void PasscodeDots::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double d = dp(14);
    const double step = dp(14 + 18);
    const double total = m_count * step - dp(18);
    double x = (width() - total) / 2 + dp(m_shift);
    const double y = (height() - d) / 2;
    for (int i = 0; i < m_count; ++i, x += step) {
        p.setPen(QPen(m_colour, dp(1.6)));
        p.setBrush(i < m_filled ? QBrush(m_colour) : Qt::NoBrush);
        // Drawn in by half the line width, so the ring's outer edge is exactly 14 across.
        p.drawEllipse(QRectF(x, y, d, d).adjusted(dp(0.8), dp(0.8), -dp(0.8), -dp(0.8)));
    }
}

// Gives the offset at progress v from 0 to 1: two and a half swings under an amplitude that falls
// from 14 to 0. At 0.1 it is 14 * 0.9 = 12.6, at 0.3 it is -14 * 0.7 = -9.8, and at 1 the dots are
// back in place.
double shakeOffset(double v) { return std::sin(std::numbers::pi * 5 * v) * 14 * (1 - v); }

// The time runs linearly, because shakeOffset has the fading in it; the guard covers dots that are
// deleted during the 420 ms.
void runShake(PasscodeDots *dots)
{
    if (!dots)
        return;
    QPointer<PasscodeDots> guard(dots);
    animate(dots, 420, QEasingCurve::Linear, [guard](double v) {
        if (guard)
            guard->setShift(shakeOffset(v));
    });
}

// --- Pad --------------------------------------------------------------------------------------

PasscodePad::PasscodePad(QColor text, QColor key, std::function<void(const QString &)> onDigit,
                         std::function<void()> onDelete, QWidget *parent)
    : MvView(parent)
{
    // Made in order from 0, so the index in m_keys is the digit; digitKey and place rely on it.
    for (int i = 0; i <= 9; ++i) {
        const QChar c = QChar(u'0' + i);
        m_keys << new PadKey(c, text, key, [onDigit, c] { onDigit(QString(c)); }, this);
    }
    m_delete = new DeleteKey(text, onDelete, this);
    m_delete->hide();
}

// s is in logical pixels. place is called directly, as a new key size need not change the pad's
// own size and so bring a resizeEvent.
void PasscodePad::setKeySize(double s)
{
    m_s = s;
    updateGeometry();
    place();
}

void PasscodePad::setColours(QColor text, QColor key)
{
    for (MvPressable *k : m_keys)
        static_cast<PadKey *>(k)->setColours(text, key);
    static_cast<DeleteKey *>(m_delete)->setColour(text);
}

void PasscodePad::setShowDelete(bool show) { m_delete->setVisible(show); }

// The pad takes over the button and deletes the one before it; null just removes the old one.
void PasscodePad::setLeftButton(QWidget *button)
{
    if (m_left)
        m_left->deleteLater();
    m_left = button;
    if (button) {
        button->setParent(this);
        // setParent hides a widget, so it has to be shown again.
        button->show();
    }
    place();
}

MvPressable *PasscodePad::digitKey(QChar digit) const
{
    const int i = digit.digitValue();
    return i >= 0 && i <= 9 ? m_keys.at(i) : nullptr;
}

QSize PasscodePad::sizeHint() const
{
    const double s = dp(m_s);
    // 3.6 s wide and 4.88 s high: the gaps are 0.3 s between columns and 0.22 s under each row. A
    // key of 78 gives 281 by 381 at scale 1.
    return QSize(int(std::ceil(3 * s + 2 * 0.3 * s)), int(std::ceil(4 * s + 4 * 0.22 * s)));
}

void PasscodePad::resizeEvent(QResizeEvent *) { place(); }

void PasscodePad::place()
{
    const double s = dp(m_s);
    const double rowW = 3 * s + 2 * 0.3 * s;
    const double left = (width() - rowW) / 2;
    const auto at = [&](int row, int col) {
        return QRect(int(left + col * 1.3 * s), int(row * 1.22 * s), int(std::round(s)), int(std::round(s)));
    };
    // Keys 1 to 9 fill three rows from the top left: 6 gives row 5 / 3 = 1 and column 5 % 3 = 2.
    // The last row is the left button, 0 and delete.
    for (int i = 1; i <= 9; ++i)
        m_keys.at(i)->setGeometry(at((i - 1) / 3, (i - 1) % 3));
    m_keys.at(0)->setGeometry(at(3, 1));
    m_delete->setGeometry(at(3, 2));
    if (m_left) {
        const QRect box = at(3, 0);
        QRect r(QPoint(), m_left->sizeHint());
        r.moveCenter(box.center());
        m_left->setGeometry(r);
    }
}

// True when the key was used, so the caller can pass on the rest. The digit is read from the text
// the key makes, not from its code, and only ASCII 0 to 9 count.
bool padKey(QKeyEvent *event, const std::function<void(const QString &)> &onDigit,
            const std::function<void()> &onDelete)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    if (event->key() == Qt::Key_Backspace) {
        onDelete();
        return true;
    }
    const QString t = event->text();
    if (t.size() == 1 && t.at(0) >= QLatin1Char('0') && t.at(0) <= QLatin1Char('9')) {
        onDigit(t);
        return true;
    }
    return false;
}

QString lockWaitText(int seconds)
{
    // Seconds are padded to two places, minutes are not: 65 gives 1:05, 300 gives 5:00.
    const QString clock = QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return L(QStringLiteral("输错次数太多，请 %s 后再试"), clock);
}

// --- Lock screen -------------------------------------------------------------------------------

LockScreen::LockScreen(AppLock &lock, QWidget *parent) : MvView(parent), m_lock(lock)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(L(QStringLiteral("输入锁屏密码")));
    m_dots = new PasscodeDots(kWhite, this);
    m_pad = new PasscodePad(kWhite, withAlpha(kWhite, 0.16), [this](const QString &c) { digit(c); },
                            [this] { erase(); }, this);
    m_forgot = new TextKey(L(QStringLiteral("忘记密码？")), [this] { startDetached(forgot()); }, this);
    // Each tick repaints the countdown, which line reads afresh from the lock; once the wait is
    // over the tick ends itself.
    m_ticker.setCallback([this] {
        if (m_lock.waitLeft() <= 0) {
            m_ticker.stop();
            m_message.clear();
        }
        refresh();
    });
    connect(&m_lock, &AppLock::changed, this, [this] { refresh(); });
    refresh();
    // A wait may already be running when the screen appears.
    startTick();
}

LockScreen::~LockScreen() = default;

QString LockScreen::line() const
{
    const int wait = m_lock.waitLeft();
    return wait >= 1 ? lockWaitText(wait) : m_message;
}

void LockScreen::refresh()
{
    const AppLock &lock = m_lock;
    m_dots->setState(lock.digits(), int(m_entered.size()));
    m_pad->setShowDelete(!m_entered.isEmpty());
    m_pad->setVisible(!m_signingOut);
    m_forgot->setVisible(!m_signingOut);
    update();
}

void LockScreen::shake()
{
    ++m_shakes;
    runShake(m_dots);
}

// During a check or the sign-out the digit is ignored, during a wait it only shakes the dots. With
// a length of 4, the fourth digit starts the check, so there is no confirm key, and further digits
// are refused.
void LockScreen::digit(const QString &c)
{
    if (m_busy || m_signingOut)
        return;
    const AppLock &lock = m_lock;
    if (lock.waitLeft() > 0) {
        shake();
        return;
    }
    if (m_entered.size() >= lock.digits())
        return;
    m_entered += c;
    m_message.clear();
    refresh();
    if (m_entered.size() == lock.digits())
        startDetached(check(m_entered));
}

QCoro::Task<void> LockScreen::check(QString code)
{
    // Shuts out digit and erase until the answer is there, so the dots keep showing the code being
    // checked.
    m_busy = true;
    CoGuard alive(this);
    const bool ok = co_await m_lock.tryPasscode(code);
    if (!alive)
        co_return;
    m_busy = false;
    if (ok)
        co_return; // the layer removes this screen
    shake();
    m_entered.clear();
    // The tries are counted in rounds of five: after 2 failures, or 7, the message says 5 - 2 = 3.
    // During a wait line shows the countdown, so no message is kept.
    if (m_lock.waitLeft() < 1)
        m_message = L(QStringLiteral("密码不对，还可以试 %s 次"), 5 - m_lock.failures() % 5);
    else
        m_message.clear();
    refresh();
    startTick();
}

void LockScreen::erase()
{
    if (m_entered.isEmpty() || m_busy)
        return;
    m_entered.chop(1);
    refresh();
}

void LockScreen::startTick()
{
    m_ticker.stop();
    if (m_lock.waitLeft() > 0)
        m_ticker.start(1000, true);
}

// Turns the lock off after a confirmation worded by the number of saved accounts. Once confirmed,
// m_signingOut keeps digits out and puts the progress text in place of the pad; a refusal leaves
// the screen as it was.
QCoro::Task<void> LockScreen::forgot()
{
    CoGuard alive(this);
    const QList<SavedAccount> accounts = co_await LocalStore::readAccounts();
    if (!alive)
        co_return;
    const qsizetype n = accounts.size();
    const QString body =
        n == 0 ? L(QStringLiteral("锁屏密码只保存在这台设备上，无法找回。继续的话会关闭锁屏密码，并清除本机记住的邮箱和缓存。"))
               : L(QStringLiteral("锁屏密码只保存在这台设备上，无法找回。继续的话，这台设备上已登录的 %s "
                                  "个账号会全部退出，并清除记住的邮箱、本机聊天记录和缓存，之后需要重新输入邮箱和密码登录。"),
                   n);
    // Named, not a conditional inside the co_await: GCC 12 destroys such a temporary twice.
    const QString button = n == 0 ? L(QStringLiteral("继续")) : L(QStringLiteral("全部退出"));
    const bool yes = co_await showJbConfirm(this, L(QStringLiteral("忘记锁屏密码？")), body, button, QString(), true);
    if (!yes || !alive)
        co_return;
    m_signingOut = true;
    refresh();
    // The lock is turned off even when this screen went during the sign-out.
    const QPointer<AppLock> lock(&m_lock);
    // action is a copy in the coroutine's frame, so it outlives the await even if this screen is
    // gone; after the await only the local lock is used, no member.
    if (const auto action = m_lock.forgotAction)
        co_await action(this);
    if (lock)
        lock->turnOff(); // the lock gives way to the sign-in page
}

void LockScreen::keyPressEvent(QKeyEvent *event)
{
    if (!padKey(event, [this](const QString &c) { digit(c); }, [this] { erase(); }))
        MvView::keyPressEvent(event);
}

void LockScreen::resizeEvent(QResizeEvent *)
{
    // Key size in logical pixels, from the height left after 330 for the rest, kept between 56 and
    // 78. At a height of 660 and scale 1 it is 330 / 4.8 = 68.75; the pad is then 336 high, the
    // column 584 and m_top 38.
    const double s = std::clamp((height() / UiEnv::instance().scale() - 330) / 4.8, 56.0, 78.0);
    m_pad->setKeySize(s);
    const QSize padSize = m_pad->sizeHint();
    const int columnH = dpi(72 + 18 + 30 + 16 + 20 + 44) + padSize.height() + dpi(8) + dpi(40);
    m_top = std::max(double(dpi(16)), (height() - columnH) / 2.0);
    // The first 136 (72 badge, 18 gap, 30 title, 16 gap) are drawn by paintEvent from m_top, and
    // the 44 under the dots hold the text of line; both methods must keep the same numbers.
    int y = int(m_top) + dpi(72 + 18 + 30 + 16);
    m_dots->setGeometry(0, y, width(), dpi(20));
    y += dpi(20 + 44);
    m_pad->setGeometry((width() - padSize.width()) / 2, y, padSize.width(), padSize.height());
    y += padSize.height() + dpi(8);
    const QSize f = m_forgot->sizeHint();
    m_forgot->setGeometry((width() - f.width()) / 2, y, f.width(), f.height());
}

void LockScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, height());
    if (dark()) {
        g.setColorAt(0, QColor(0x162A4D));
        g.setColorAt(1, QColor(0x0A101A));
    } else {
        g.setColorAt(0, QColor(0x3AA4FD));
        g.setColorAt(1, QColor(0x1150EE));
    }
    p.fillRect(rect(), g);
    const double cx = width() / 2.0;
    double y = m_top;
    const double badge = dp(72);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(kWhite, 0.16));
    p.drawEllipse(QRectF(cx - badge / 2, y, badge, badge));
    paintJbIcon(p, JbIcon::Lock, QRectF(cx - dp(16), y + badge / 2 - dp(16), dp(32), dp(32)), kWhite);
    y += badge + dp(18);
    p.setPen(kWhite);
    p.setFont(uiFont(20, 600));
    p.drawText(QRectF(0, y, width(), dp(30)), Qt::AlignCenter, L(QStringLiteral("输入锁屏密码")));
    const double dotsBottom = m_dots->geometry().bottom();
    p.setPen(withAlpha(kWhite, 0.9));
    p.setFont(uiFont(14));
    const double maxW = std::min(double(width()), dp(340));
    p.drawText(QRectF(cx - maxW / 2, dotsBottom, maxW, dp(44)), Qt::AlignCenter | Qt::TextWordWrap, line());
    if (m_signingOut) {
        // The pad is hidden by now but keeps its geometry, which marks the place for this.
        const QRectF pad = m_pad->geometry();
        p.setPen(QPen(kWhite, dp(3), Qt::SolidLine, Qt::RoundCap));
        const QRectF ring(cx - dp(14), pad.top() + dp(24), dp(28), dp(28));
        p.drawArc(ring, 90 * 16, -270 * 16);
        p.setFont(uiFont(15));
        p.drawText(QRectF(0, ring.bottom() + dp(14), width(), dp(24)), Qt::AlignCenter,
                   L(QStringLiteral("正在退出所有账号…")));
    }
}

// --- Layer -------------------------------------------------------------------------------------

AppLockLayer::AppLockLayer(AppLock &lock, QWidget *child, QWidget *parent)
    : MvView(parent), m_lock(lock), m_child(child)
{
    setAttribute(Qt::WA_NoSystemBackground);
    if (child) {
        child->setParent(this);
        child->show();
    }
    connect(&m_lock, &AppLock::changed, this, [this] { sync(); });
    sync();
}

// Brings the layer in line with the lock. A set m_host is what marks the lock screen as up, so a
// changed signal without a change of locked() does nothing.
void AppLockLayer::sync()
{
    const bool locked = m_lock.locked();
    if (locked && !m_host) {
        // The lock screen has a navigator and overlay of its own, so its dialogs open
        // above it and not among the application's pages.
        m_host = new OverlayHost(this);
        m_host->setGeometry(rect());
        m_screen = new LockScreen(m_lock);
        m_host->navigator()->pushRoute(m_screen);
        m_host->show();
        m_host->raise();
        if (m_child)
            m_child->setEnabled(false); // no focus, no input underneath; typing stops behind the lock
        m_screen->setFocus();
    } else if (!locked && m_host) {
        OverlayHost *host = m_host;
        // Cleared before the host is taken down, so resizeEvent and a further sync no longer reach
        // it.
        m_host = nullptr;
        m_screen = nullptr;
        host->hide();
        host->deleteLater(); // the tap that led here may still be running
        if (m_child)
            m_child->setEnabled(true);
    }
}

void AppLockLayer::resizeEvent(QResizeEvent *)
{
    if (m_child)
        m_child->setGeometry(rect());
    if (m_host)
        m_host->setGeometry(rect());
}

} // namespace mv
