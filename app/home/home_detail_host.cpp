#include "home/home_detail_host.h"

#include "core/lang.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/after_frame.h"
#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/navigator.h"

#include <QPainter>

namespace mv {

namespace {

// The empty page under the hosted one: the surface colour only.
class BasePage : public MvPage {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Jb::surface(this));
    }
};

class BackButton : public MvPressable {
public:
    explicit BackButton(std::function<void()> onTap) : MvPressable(std::move(onTap))
    {
        setLabel(L(QStringLiteral("返回")));
    }
    QSize sizeHint() const override { return QSize(dpi(36), dpi(36)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isHovered() || hasKeyboardFocus()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Jb::hoverWash(this));
            p.drawEllipse(QRectF(rect()));
        }
        paintJbIcon(p, JbIcon::ChevronLeft, QRectF(rect()).adjusted(dp(8), dp(8), -dp(8), -dp(8)), Jb::ink(this));
    }
};

// A page that is not built yet: its title in a bar with a back button, over the page
// colour, and a line that says plainly that it is not available yet.
class PlaceholderPage : public MvPage {
public:
    explicit PlaceholderPage(QString title) : m_title(std::move(title))
    {
        setObjectName(QStringLiteral("placeholderPage"));
        setAccessibleName(m_title);
        setAccessibleDescription(notYet());
        m_back = new BackButton([this] { close(); });
        m_back->setParent(this);
    }
    const QString &title() const { return m_title; }
    static QString notYet() { return L(QStringLiteral("这个功能还没有开放")); }

protected:
    void resizeEvent(QResizeEvent *) override { m_back->setGeometry(dpi(10), dpi(12), dpi(36), dpi(36)); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const bool d = dark();
        p.fillRect(rect(), Jb::page(d));
        p.fillRect(QRect(0, 0, width(), dpi(60)), Jb::surface(d));
        p.fillRect(QRectF(0, dp(60), width(), dp(1)), Jb::line(d));
        p.setPen(Jb::ink(d));
        p.setFont(uiFont(17, 700));
        p.drawText(QRectF(0, 0, width(), dp(60)), Qt::AlignCenter, m_title);
        p.setPen(Jb::sub(d));
        p.setFont(uiFont(15));
        p.drawText(QRectF(dp(24), dp(60), width() - dp(48), height() - dp(60)), Qt::AlignCenter | Qt::TextWordWrap,
                   notYet());
    }

private:
    QString m_title;
    BackButton *m_back;
};

} // namespace

QWidget *makePlaceholderPage(const QString &title) { return new PlaceholderPage(title); }

QString sectionTitle(SettingsSection section)
{
    switch (section) {
    case SettingsSection::profile:
        return L(QStringLiteral("编辑资料"));
    case SettingsSection::notifications:
        return L(QStringLiteral("通知和声音"));
    case SettingsSection::security:
        return L(QStringLiteral("账号与安全"));
    case SettingsSection::devices:
        return L(QStringLiteral("登录设备"));
    case SettingsSection::privacy:
        return L(QStringLiteral("隐私"));
    case SettingsSection::blacklist:
        return L(QStringLiteral("黑名单"));
    case SettingsSection::appearance:
        return L(QStringLiteral("外观"));
    case SettingsSection::language:
        return L(QStringLiteral("语言"));
    case SettingsSection::downloads:
        return L(QStringLiteral("下载管理"));
    case SettingsSection::version:
        return L(QStringLiteral("版本信息"));
    case SettingsSection::stickers:
        return L(QStringLiteral("表情包"));
    }
    return {};
}

QString sidePageTitle(SidePage page)
{
    switch (page) {
    case SidePage::applies:
        return L(QStringLiteral("新的朋友"));
    case SidePage::groups:
        return L(QStringLiteral("群聊"));
    case SidePage::channels:
        return L(QStringLiteral("频道"));
    case SidePage::addFriend:
        return L(QStringLiteral("添加好友"));
    case SidePage::createGroup:
        return L(QStringLiteral("创建新群"));
    case SidePage::info:
        return L(QStringLiteral("查看资料"));
    case SidePage::downloads:
        return L(QStringLiteral("下载管理"));
    }
    return {};
}

SettingsDetail::SettingsDetail(QWidget *child, std::function<void(QVariant)> onClose, QString key, QWidget *parent)
    : MvView(parent), m_key(std::move(key)), m_onClose(std::move(onClose)), m_navigator(new Navigator(this)),
      m_page(child)
{
    m_navigator->pushRoute(new BasePage, RouteOptions::page(QStringLiteral("/base")));
    // The hosted page keeps the inputs it was made with; its close is reported once.
    QWidget *page = child ? child : new BasePage;
    if (!qobject_cast<MvPage *>(page)) {
        auto *wrap = new BasePage;
        page->setParent(wrap);
        page->show();
        m_page = wrap;
        page = wrap;
    }
    Route *route = m_navigator->pushRoute(page, RouteOptions::page(QStringLiteral("/page")));
    const QPointer<SettingsDetail> self = this;
    route->onDone([self](const std::optional<std::any> &value) {
        if (!self || self->m_reported)
            return;
        QVariant answer;
        if (value) {
            if (const QVariant *v = std::any_cast<QVariant>(&*value))
                answer = *v;
            else if (const QString *s = std::any_cast<QString>(&*value))
                answer = *s;
            else if (const bool *b = std::any_cast<bool>(&*value))
                answer = *b;
        }
        self->report(answer);
    });
}

SettingsDetail::~SettingsDetail() { m_reported = true; }

void SettingsDetail::report(QVariant answer)
{
    m_reported = true;
    const QPointer<SettingsDetail> self = this;
    afterFrame(this, [self, answer] {
        if (self && self->m_onClose)
            self->m_onClose(answer);
    });
}

void SettingsDetail::resizeEvent(QResizeEvent *) { m_navigator->setGeometry(rect()); }

void SettingsDetail::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::surface(this));
}

} // namespace mv
