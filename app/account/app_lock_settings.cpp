#include "account/app_lock_settings.h"

#include "account/app_lock.h"
#include "account/passcode_pages.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "ui/kit/form_column.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "update/forced_update_page.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace mv {

namespace {

// A round badge with a white lock, in a diagonal gradient.
class LockBadge : public MvView {
public:
    LockBadge(double size, QColor from, QColor to, QWidget *parent = nullptr)
        : MvView(parent), m_size(size), m_from(from), m_to(to)
    {
    }
    QSize sizeHint() const override { return QSize(dpi(m_size), dpi(m_size)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double d = dp(m_size);
        const QRectF r((width() - d) / 2, (height() - d) / 2, d, d);
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, m_from);
        g.setColorAt(1, m_to);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(r);
        const double icon = d * 0.45;
        paintJbIcon(p, JbIcon::Lock, QRectF(r.center().x() - icon / 2, r.center().y() - icon / 2, icon, icon),
                    Qt::white);
    }

private:
    double m_size;
    QColor m_from;
    QColor m_to;
};

JbText *note(const QString &text, double size = 13, Qt::Alignment align = Qt::AlignLeft)
{
    JbTextStyle style;
    style.size = size;
    style.colour = [](bool dark) { return Jb::sub(dark); };
    style.lineHeight = 1.45;
    style.alignment = align;
    return new JbText(text, style);
}

// The mark of the chosen away period.
class CheckMark : public MvView {
public:
    explicit CheckMark(bool on, QWidget *parent = nullptr) : MvView(parent), m_on(on)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override { return QSize(dpi(22), dpi(22)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_on)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintJbIcon(p, JbIcon::Check, QRectF(rect()), QColor(0x1A7FFB));
    }

private:
    bool m_on;
};

// One point of the intro: an icon beside a wrapped text.
class IntroPoint : public MvView {
public:
    IntroPoint(JbIcon icon, const QString &text) : m_icon(icon)
    {
        JbTextStyle style;
        style.size = 14.5;
        style.lineHeight = 1.45;
        m_text = new JbText(text, style, this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        return std::max(dpi(22), m_text->heightForWidth(width - dpi(34))) + dpi(12);
    }
    QSize sizeHint() const override { return QSize(dpi(300), heightForWidth(dpi(300))); }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        m_text->setGeometry(dpi(34), dpi(6), width() - dpi(34), m_text->heightForWidth(width() - dpi(34)));
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintJbIcon(p, m_icon, QRectF(0, dp(6), dp(22), dp(22)), QColor(0x1A7FFB));
    }

private:
    JbIcon m_icon;
    JbText *m_text;
};

// The page's layout with its bar "锁屏密码" that closes the page.
QVBoxLayout *barLayout(MvPage *page, PageBar **bar)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QPointer<MvPage> self = page;
    *bar = new PageBar(L(QStringLiteral("锁屏密码")), [](bool d) { return Jb::page(d); }, [self] {
        if (self)
            self->close();
    });
    layout->addWidget(*bar);
    return layout;
}

} // namespace

// --- Intro -------------------------------------------------------------------------------------

AppLockIntroPage::AppLockIntroPage(AppLock &lock, QWidget *parent) : MvPage(parent), m_lock(lock)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    PageBar *bar = nullptr;
    QVBoxLayout *layout = barLayout(this, &bar);
    auto *column = new FormColumn(420);
    column->setMargins(16, 12, 24);
    layout->addWidget(new FormScroll(column), 1);
    column->add(new LockBadge(112, QColor(0x5AAEF4), QColor(0x2C7BD6)), 12, FormColumn::Align::Centre);
    JbTextStyle heading;
    heading.size = 24;
    heading.weight = 700;
    heading.alignment = Qt::AlignHCenter;
    column->add(new JbText(L(QStringLiteral("锁屏密码")), heading), 18);
    column->add(note(L(QStringLiteral("开启后，离开 Zindle 一段时间再回来，需要输入密码或用面容、指纹解锁。")), 15,
                     Qt::AlignHCenter),
                8);
    const QList<std::pair<JbIcon, QString>> points{
        {JbIcon::BellOff, L(QStringLiteral("通知只显示发消息的人或群名，不显示消息内容。"))},
        {JbIcon::Devices, L(QStringLiteral("密码只保存在这台设备上，不会同步，换手机不会带过去。"))},
        {JbIcon::Logout, L(QStringLiteral("忘记密码只能退出这台设备上的全部账号，再重新登录。"))},
    };
    for (const auto &[icon, text] : points)
        column->add(new IntroPoint(icon, text), 8);
    QPointer<AppLockIntroPage> self = this;
    column->add(new MvFilledButton(L(QStringLiteral("设置锁屏密码")), {}, [self] {
                    if (self)
                        startDetached(self->setPasscode());
                }),
                24);
}

QCoro::Task<void> AppLockIntroPage::setPasscode()
{
    CoGuard alive(this);
    Navigator *nav = navigator();
    if (!nav)
        co_return;
    const std::optional<bool> set = co_await nav->push<bool>(new PasscodeSetPage(m_lock));
    if (!alive || set != true)
        co_return;
    if (Navigator *again = navigator())
        again->replace(new AppLockSettingsPage(m_lock));
}

void AppLockIntroPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

// --- Settings ----------------------------------------------------------------------------------

AppLockSettingsPage::AppLockSettingsPage(AppLock &lock, QWidget *parent) : MvPage(parent), m_lock(lock)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    barLayout(this, &m_bar);
    build();
    connect(&m_lock, &AppLock::changed, this, [this] {
        if (m_lock.enabled())
            build();
    });
}

void AppLockSettingsPage::build()
{
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    if (m_list) {
        layout->removeWidget(m_list);
        m_list->deleteLater();
    }
    const AppLock &lock = m_lock;
    QPointer<AppLockSettingsPage> self = this;
    auto *column = new FormColumn(640);
    column->setMargins(16, 6, 24);

    JbRowOptions header;
    header.icon = JbGlyph{JbIcon::Lock};
    header.tone = JbTone{QColor(0x7E93FF), QColor(0x4C61F0)};
    header.title = L(QStringLiteral("锁屏密码已开启"));
    header.subtitle = L(QStringLiteral("%s 位数字密码"), lock.digits());
    header.trailing = new QWidget;
    header.trailing->setFixedSize(1, 1);
    column->add(new JbGroup({new JbRow(header)}));

    QList<QWidget *> periods;
    for (const int seconds : {0, 60, 300, 1800}) {
        JbRowOptions row;
        row.title = awayLabel(seconds);
        row.trailing = new CheckMark(lock.after() == seconds);
        row.trailing->setFixedSize(row.trailing->sizeHint());
        row.trailing->setAccessibleName(lock.after() == seconds ? L(QStringLiteral("已选")) : QString());
        row.onTap = [self, seconds] {
            if (self)
                self->m_lock.setAfter(seconds);
        };
        periods << new JbRow(row);
    }
    column->add(new JbGroup(periods, L(QStringLiteral("自动锁定"))));
    auto *periodNote = note(L(QStringLiteral("离开 Zindle（切到后台或别的应用）超过这个时间，回来时要输入密码。")));
    column->add(periodNote, 0);

    // The device offers no biometric method here, so the unlock-method group stays away.
    if (!lock.bioMethod().isEmpty()) {
        JbRowOptions bio;
        bio.title = L(QStringLiteral("用%s解锁"), lock.bioName());
        bio.selected = lock.useBio();
        bio.onTap = [self] {
            if (self)
                self->m_lock.setBio(!self->m_lock.useBio());
        };
        column->add(new JbGroup({new JbRow(bio)}, L(QStringLiteral("解锁方式"))), 8);
    }

    JbRowOptions change;
    change.title = L(QStringLiteral("修改锁屏密码"));
    change.onTap = [self] {
        if (self && self->navigator())
            startDetached([](Navigator *nav, AppLock *lock) -> QCoro::Task<void> {
                co_await nav->push<bool>(new PasscodeSetPage(*lock));
            }(self->navigator(), &self->m_lock));
    };
    JbRowOptions off;
    off.title = L(QStringLiteral("关闭锁屏密码"));
    off.danger = true;
    off.onTap = [self] {
        if (self)
            startDetached(self->turnOff());
    };
    column->add(new JbGroup({new JbRow(change), new JbRow(off)}, L(QStringLiteral("密码"))), 8);
    column->add(note(L(QStringLiteral("锁屏后，通知只显示发消息的人或群名，不显示内容。密码只保存在这台设备上，不会同步到其他设备。"))),
                4);
    auto *scroll = new FormScroll(column);
    m_list = scroll;
    layout->addWidget(scroll, 1);
}

QCoro::Task<void> AppLockSettingsPage::turnOff()
{
    CoGuard alive(this);
    const bool yes = co_await showJbConfirm(this, L(QStringLiteral("关闭锁屏密码")),
                                            L(QStringLiteral("关闭后，打开 Zindle 不再需要密码，通知会重新显示消息内容。")),
                                            L(QStringLiteral("关闭")), QString(), true);
    if (!yes || !alive)
        co_return;
    m_lock.turnOff();
    close();
}

void AppLockSettingsPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

QCoro::Task<void> openAppLockSettings(AppLock &lock, QWidget *context)
{
    startDetached(lock.refreshBio());
    Navigator *nav = Navigator::of(context);
    if (!nav)
        co_return;
    if (!lock.enabled()) {
        co_await nav->push<bool>(new AppLockIntroPage(lock));
        co_return;
    }
    const QPointer<AppLock> held(&lock);
    QPointer<Navigator> guard(nav);
    const std::optional<bool> checked = co_await nav->push<bool>(new PasscodeCheckPage(lock));
    if (checked != true || !guard || !held)
        co_return;
    co_await guard->push<bool>(new AppLockSettingsPage(*held));
}

} // namespace mv
