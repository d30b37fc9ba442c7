#include "account/passcode_pages.h"

#include "account/app_lock.h"
#include "account/lock_screen.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace mv {

namespace {

// One segment of the 4/6 choice.
class Segment : public MvPressable {
public:
    Segment(const QString &text, std::function<void()> onTap, QWidget *parent)
        : MvPressable(std::move(onTap), parent), m_text(text)
    {
        setAccessibleName(text);
        setFocusPolicy(Qt::NoFocus);
    }
    void setSelected(bool selected)
    {
        m_selected = selected;
        update();
    }
    bool selected() const { return m_selected; }
    QSize sizeHint() const override { return QSize(dpi(110), dpi(34)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(dp(2), dp(2), -dp(2), -dp(2));
        if (m_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(Jb::surface(this));
            p.drawRoundedRect(r, dp(9), dp(9));
        }
        p.setPen(m_selected ? Jb::ink(this) : Jb::sub(this));
        p.setFont(uiFont(14, m_selected ? 600 : 400));
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    bool m_selected = false;
};

// The track behind the two segments.
class SegmentTrack : public MvView {
public:
    using MvView::MvView;
    QSize sizeHint() const override { return QSize(dpi(224), dpi(38)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::field(this));
        p.drawRoundedRect(QRectF(rect()), dp(11), dp(11));
    }
    void resizeEvent(QResizeEvent *) override
    {
        const QList<QWidget *> kids = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        const int w = (width() - dpi(4)) / std::max<qsizetype>(1, kids.size());
        for (int i = 0; i < kids.size(); ++i)
            kids.at(i)->setGeometry(dpi(2) + i * w, dpi(2), w, height() - dpi(4));
    }
};

} // namespace

// --- Shared layout -----------------------------------------------------------------------------

PadPage::PadPage(const QString &title, QWidget *parent) : MvPage(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    m_bar = new PageBar(title, [](bool dark) { return Jb::surface(dark); }, [this] { close(); }, this);
    m_dots = new PasscodeDots(Jb::ink(false), this);
    m_pad = new PasscodePad(Jb::ink(false), Jb::field(false), [this](const QString &c) { digit(c); },
                            [this] { erase(); }, this);
}

void PadPage::setChoice(QWidget *choice)
{
    m_choice = choice;
    choice->setParent(this);
    choice->show();
}

void PadPage::refresh(const QString &prompt, int length)
{
    m_prompt = prompt;
    m_dots->setColour(Jb::ink(this));
    m_pad->setColours(Jb::ink(this), Jb::field(this));
    m_dots->setState(length, int(m_entered.size()));
    m_pad->setShowDelete(!m_entered.isEmpty());
    update();
}

void PadPage::shake()
{
    ++m_shakes;
    runShake(m_dots);
}

void PadPage::envChanged(int changes)
{
    Q_UNUSED(changes);
    digit(QString()); // the colours of the theme
}

void PadPage::erase()
{
    if (m_entered.isEmpty() || m_busy)
        return;
    m_entered.chop(1);
    digit(QString()); // redraw through the page's own rules without adding a digit
}

void PadPage::keyPressEvent(QKeyEvent *event)
{
    if (!padKey(event, [this](const QString &c) { digit(c); }, [this] { erase(); }))
        MvPage::keyPressEvent(event);
}

void PadPage::showEvent(QShowEvent *event)
{
    MvPage::showEvent(event);
    setFocus();
}

void PadPage::resizeEvent(QResizeEvent *)
{
    m_bar->setGeometry(0, 0, width(), m_bar->sizeHint().height());
    const double s = std::clamp((height() / UiEnv::instance().scale() - 380) / 4.8, 54.0, 74.0);
    m_pad->setKeySize(s);
    const QSize pad = m_pad->sizeHint();
    const int choiceH = m_choice ? m_choice->sizeHint().height() + dpi(16) : 0;
    const int column = dpi(40 + 16 + 28 + 18 + 20 + 40) + choiceH + pad.height();
    int y = m_bar->height() + std::max(dpi(12), (height() - m_bar->height() - column) / 2);
    y += dpi(40 + 16 + 28 + 18);
    m_dots->setGeometry(0, y, width(), dpi(20));
    y += dpi(20 + 40);
    if (m_choice) {
        const QSize c = m_choice->sizeHint();
        m_choice->setGeometry((width() - c.width()) / 2, y, c.width(), c.height());
        y += choiceH;
    }
    m_pad->setGeometry((width() - pad.width()) / 2, y, pad.width(), pad.height());
}

void PadPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Jb::surface(this));
    const double top = m_dots->y() - dp(40 + 16 + 28 + 18);
    paintJbIcon(p, JbIcon::Lock, QRectF(width() / 2.0 - dp(20), top, dp(40), dp(40)), QColor(0x1A7FFB));
    p.setPen(Jb::ink(this));
    p.setFont(uiFont(19, 600));
    p.drawText(QRectF(0, top + dp(56), width(), dp(28)), Qt::AlignCenter, m_prompt);
    p.setPen(QColor(0xE53935));
    p.setFont(uiFont(14));
    p.drawText(QRectF(dp(16), m_dots->geometry().bottom(), width() - dp(32), dp(40)), Qt::AlignCenter, m_error);
}

// --- Set ----------------------------------------------------------------------------------------

PasscodeSetPage::PasscodeSetPage(AppLock &lock, QWidget *parent)
    : PadPage(lock.enabled() ? L(QStringLiteral("修改锁屏密码")) : L(QStringLiteral("设置锁屏密码")), parent),
      m_lock(lock)
{
    m_digits = m_lock.enabled() ? m_lock.digits() : 4;
    auto *track = new SegmentTrack;
    m_four = new Segment(L(QStringLiteral("4 位数字")), [this] { chooseDigits(4); }, track);
    m_six = new Segment(L(QStringLiteral("6 位数字")), [this] { chooseDigits(6); }, track);
    setChoice(track);
    sync();
}

void PasscodeSetPage::sync()
{
    static_cast<Segment *>(m_four)->setSelected(m_digits == 4);
    static_cast<Segment *>(m_six)->setSelected(m_digits == 6);
    m_four->parentWidget()->setVisible(m_first.isEmpty());
    refresh(m_first.isEmpty() ? L(QStringLiteral("输入新的 %s 位数字密码"), m_digits) : L(QStringLiteral("再输入一次")),
            m_digits);
}

void PasscodeSetPage::chooseDigits(int digits)
{
    m_digits = digits;
    m_entered.clear();
    m_error.clear();
    sync();
}

void PasscodeSetPage::digit(const QString &c)
{
    if (m_busy)
        return;
    if (!c.isEmpty() && m_entered.size() < m_digits) {
        m_entered += c;
        m_error.clear();
        if (m_entered.size() == m_digits) {
            sync();
            startDetached(complete());
            return;
        }
    }
    sync();
}

QCoro::Task<void> PasscodeSetPage::complete()
{
    m_busy = true; // no digits while the last dot is seen filled
    CoGuard alive(this);
    co_await sleepMs(120);
    if (!alive)
        co_return;
    if (m_first.isEmpty()) {
        m_first = m_entered;
        m_entered.clear();
        m_busy = false;
        sync();
        co_return;
    }
    if (m_entered == m_first) {
        co_await m_lock.setPasscode(m_entered);
        if (alive)
            close(true);
        co_return;
    }
    m_busy = false;
    shake();
    m_first.clear();
    m_entered.clear();
    m_error = L(QStringLiteral("两次输入的密码不一致，请重新设置"));
    sync();
}

// --- Check --------------------------------------------------------------------------------------

PasscodeCheckPage::PasscodeCheckPage(AppLock &lock, QWidget *parent)
    : PadPage(L(QStringLiteral("锁屏密码")), parent), m_lock(lock)
{
    sync();
}

void PasscodeCheckPage::sync() { refresh(L(QStringLiteral("输入当前密码")), m_lock.digits()); }

void PasscodeCheckPage::digit(const QString &c)
{
    if (m_busy)
        return;
    const int digits = m_lock.digits();
    if (!c.isEmpty() && m_entered.size() < digits) {
        m_entered += c;
        m_error.clear();
        if (m_entered.size() == digits) {
            sync();
            startDetached(check(m_entered));
            return;
        }
    }
    sync();
}

QCoro::Task<void> PasscodeCheckPage::check(QString code)
{
    m_busy = true;
    CoGuard alive(this);
    const bool ok = co_await m_lock.matches(code);
    if (!alive)
        co_return;
    m_busy = false;
    if (ok) {
        close(true);
        co_return;
    }
    shake();
    m_entered.clear();
    m_error = L(QStringLiteral("密码不对"));
    sync();
}

} // namespace mv
