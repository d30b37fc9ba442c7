#include "home/home_settings_list.h"

#include "core/lang.h"
#include "core/saved_accounts.h"
#include "home/home_chat_list.h"
#include "home/home_detail_host.h"
#include "services/mv_id.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_hero_card.h"
#include "ui/kit/jb_id_pill.h"
#include "ui/kit/jb_ring.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/kit_surface.h"
#include "zindle/build_settings.h"

#include <QGuiApplication>
#include <QClipboard>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace mv {

QString privacyLine(const QString &addFriendPolicy, bool findable)
{
    const QString first = findable ? L(QStringLiteral("可被搜索")) : L(QStringLiteral("不可被搜索"));
    QString second;
    if (addFriendPolicy == QLatin1String("open"))
        second = L(QStringLiteral("直接加我"));
    else if (addFriendPolicy == QLatin1String("closed"))
        second = L(QStringLiteral("拒绝申请"));
    else
        second = L(QStringLiteral("需要同意"));
    return first + QStringLiteral(" · ") + second;
}

bool SettingsList::Inputs::operator==(const Inputs &o) const
{
    if (accounts.size() != o.accounts.size())
        return false;
    for (int i = 0; i < accounts.size(); ++i)
        if (!(*accounts.at(i) == *o.accounts.at(i)))
            return false;
    return name == o.name && bio == o.bio && userID == o.userID && customID == o.customID && email == o.email
        && face == o.face && findable == o.findable && addFriendPolicy == o.addFriendPolicy
        && blacklistCount == o.blacklistCount && devicesLine == o.devicesLine && downloadsLine == o.downloadsLine && selected == o.selected
        && bottomPad == o.bottomPad;
}

SettingsList::SettingsList(QWidget *parent)
    : MvView(parent), m_header(new ListHeader(L(QStringLiteral("设置")), this)), m_scroll(jbScrollArea())
{
    m_scroll->setParent(this);
    m_scroll->viewport()->setAutoFillBackground(false);
}

void SettingsList::set(const Inputs &inputs)
{
    if (m_built && inputs == m_in)
        return;
    m_in = inputs;
    rebuild();
}

void SettingsList::envChanged(int changes)
{
    if (changes & UiChangeLang) {
        m_header->setTitle(L(QStringLiteral("设置")));
        // Not during the change's own delivery: the rebuild replaces the rows it reaches.
        QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    }
}

QStringList SettingsList::rowTitles() const { return m_titles; }

void SettingsList::rebuild()
{
    m_built = true;
    m_titles.clear();
    const int scrollAt = m_scroll->verticalScrollBar()->value();
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, dpi(m_in.bottomPad + 12));
    layout->setSpacing(0);
    const QPointer<SettingsList> self = this;
    const auto tap = [self](const QString &row) {
        return [self, row] {
            if (self && self->onRow)
                self->onRow(row);
        };
    };

    // Profile card.
    const QString publicID = mvPublicId(m_in.customID, m_in.userID);
    auto *avatar = new JbRing(new JbAvatar(m_in.name, 36, m_in.face), 2.5, 3);
    auto *avatarRow = new QWidget;
    auto *avatarLayout = new QHBoxLayout(avatarRow);
    avatarLayout->setContentsMargins(0, 0, 0, 0);
    avatarLayout->addStretch(1);
    avatarLayout->addWidget(avatar);
    avatarLayout->addStretch(1);
    auto *name = new JbText(m_in.name, JbTextStyle{19, 700, [](bool d) { return Jb::ink(d); }, kJbNaturalLine, 1,
                                                   Qt::AlignHCenter});
    // Its QR button shows my own card (the profile editor's card, until that page exists).
    auto *pill = new JbIdPill(publicID, [self, publicID] {
        QGuiApplication::clipboard()->setText(publicID);
        if (self)
            showCenterToast(self, L(QStringLiteral("已复制用户 ID")));
    }, tap(QStringLiteral("qr")));
    auto *pillRow = new QWidget;
    auto *pillLayout = new QHBoxLayout(pillRow);
    pillLayout->setContentsMargins(0, 0, 0, 0);
    pillLayout->addStretch(1);
    pillLayout->addWidget(pill);
    pillLayout->addStretch(1);
    const QString bio = m_in.bio.trimmed().isEmpty() ? L(QStringLiteral("设置个性签名")) : m_in.bio.trimmed();
    auto *bioText = new JbText(bio, JbTextStyle{13.5, 400, [](bool d) { return Jb::sub(d); }, kJbNaturalLine, 2,
                                                Qt::AlignHCenter});
    layout->addWidget(new JbHeroCard({avatarRow, name, pillRow, bioText}, tap(QStringLiteral("profile")),
                                     m_in.selected == SettingsSection::profile));

    // Accounts.
    QList<QWidget *> accountRows;
    for (const auto &a : m_in.accounts) {
        if (!a || a->email == m_in.email)
            continue;
        JbRowOptions o;
        o.icon = JbGlyph([title = a->title()](QPainter &p, const QRectF &box, const QColor &) {
            JbAvatar::paint(p, box, title, QImage(), std::nullopt, false, false, false);
        });
        o.title = a->title();
        o.subtitle = a->email.trimmed() != a->title() ? a->email.trimmed() : QString();
        o.value = a->unread > 0 ? (a->unread >= 100 ? QStringLiteral("99+") : QString::number(a->unread)) : QString();
        o.onTap = [self, a] {
            if (self && self->onAccount)
                self->onAccount(a);
        };
        accountRows << new JbRow(o);
        m_titles << o.title;
    }
    if (m_in.accounts.size() < kMaxSavedAccounts) {
        JbRowOptions o;
        o.icon = JbIcon::Plus;
        o.tone = JbTone::green();
        o.title = L(QStringLiteral("添加账号"));
        o.accent = true;
        o.onTap = tap(QStringLiteral("addAccount"));
        accountRows << new JbRow(o);
        m_titles << o.title;
    }
    if (!accountRows.isEmpty())
        layout->addWidget(new JbGroup(accountRows, L(QStringLiteral("切换账号")), 58));

    const auto row = [&](JbIcon icon, JbTone tone, const QString &title, const QString &subtitle, const QString &key,
                         std::optional<SettingsSection> section) {
        JbRowOptions o;
        o.icon = icon;
        o.tone = tone;
        o.title = title;
        o.subtitle = subtitle;
        o.selected = section && m_in.selected == section;
        o.onTap = tap(key);
        m_titles << title;
        return new JbRow(o);
    };
    layout->addWidget(new JbGroup(
        {row(JbIcon::Bell, JbTone::red(), L(QStringLiteral("通知和声音")), L(QStringLiteral("提示音、系统通知和免打扰")),
             QStringLiteral("notifications"), SettingsSection::notifications),
         row(JbIcon::Shield, JbTone::blue(), L(QStringLiteral("账号与安全")), L(QStringLiteral("密码和绑定邮箱")),
             QStringLiteral("security"), SettingsSection::security),
         row(JbIcon::Devices, JbTone::teal(), L(QStringLiteral("登录设备")),
             m_in.devicesLine.isEmpty() ? L(QStringLiteral("当前这台设备")) : m_in.devicesLine, QStringLiteral("devices"),
             SettingsSection::devices),
         row(JbIcon::Lock, JbTone::violet(), L(QStringLiteral("隐私")), privacyLine(m_in.addFriendPolicy, m_in.findable),
             QStringLiteral("privacy"), SettingsSection::privacy),
         row(JbIcon::Block, JbTone::grey(), L(QStringLiteral("黑名单")),
             L(QStringLiteral("%s 人"), QString::number(m_in.blacklistCount)), QStringLiteral("blacklist"),
             SettingsSection::blacklist)},
        {}, 58));
    const QString langName = [] {
        switch (mvLang()) {
        case MvLang::en:
            return QStringLiteral("English");
        case MvLang::zhHant:
            return QStringLiteral("繁體中文");
        case MvLang::ja:
            return QStringLiteral("日本語");
        case MvLang::zh:
            break;
        }
        return QStringLiteral("简体中文");
    }();
    layout->addWidget(new JbGroup(
        {row(JbIcon::Palette, JbTone::pink(), L(QStringLiteral("外观")), L(QStringLiteral("主题、聊天背景和气泡")),
             QStringLiteral("appearance"), SettingsSection::appearance),
         row(JbIcon::Smile, JbTone::orange(), L(QStringLiteral("表情包")), L(QStringLiteral("我的表情、创建和导入")),
             QStringLiteral("stickers"), SettingsSection::stickers),
         row(JbIcon::Globe, JbTone::green(), L(QStringLiteral("语言")), langName, QStringLiteral("language"),
             SettingsSection::language),
         row(JbIcon::Download, JbTone::teal(), L(QStringLiteral("下载管理")),
             m_in.downloadsLine.isEmpty() ? L(QStringLiteral("还没有下载的文件")) : m_in.downloadsLine,
             QStringLiteral("downloads"), SettingsSection::downloads),
         row(JbIcon::Info, JbTone::blue(), L(QStringLiteral("版本信息")), QString::fromUtf8(zindle::build::kVersionLabel),
             QStringLiteral("version"), SettingsSection::version)},
        {}, 58));
    JbRowOptions out;
    out.title = L(QStringLiteral("退出登录"));
    out.danger = true;
    out.onTap = tap(QStringLiteral("logout"));
    m_titles << out.title;
    layout->addWidget(new JbGroup({new JbRow(out)}, {}, 16));
    layout->addStretch(1);
    m_scroll->setWidget(column);
    column->setAutoFillBackground(false); // set after setWidget, which turns it on: the list paints its own colour
    m_scroll->verticalScrollBar()->setValue(scrollAt);
}

void SettingsList::resizeEvent(QResizeEvent *)
{
    m_header->setGeometry(0, 0, width(), m_header->sizeHint().height());
    m_scroll->setGeometry(0, m_header->height(), width(), std::max(0, height() - m_header->height()));
}

void SettingsList::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

} // namespace mv
