/*
 * Shows the notification switches and the two sound choices, and lets the user pick a sound on a
 * second page that plays it. NotificationsPage keeps its settings in members and rebuilds the
 * whole body from them when one that affects the layout changes. Changes go out through the
 * callbacks in its inputs, and bridge functions stand in for playing, status and system settings
 * when no callback is given. The system's status is asked at the start and again on each resume.
 */
#include "pages/settings/notifications_page.h"

#include "account/auth_widgets.h"
#include "bridge/bridge.h"
#include "bridge/sound_catalog.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "pages/settings/settings_look.h"
#include "pages/settings/settings_rows.h"
#include "ui/kit/form_column.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/page_bar.h"
#include "update/app_update.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace mv {

namespace {

// The red crossed-out bell of the warning row.
class MutedBell : public MvView {
public:
    MutedBell() { setFixedSize(dpi(28), dpi(28)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintJbIcon(p, JbIcon::BellOff, QRectF(rect()).adjusted(dp(2), dp(2), -dp(2), -dp(2)), settingsRed());
    }
};

QList<QWidget *> asWidgets(const QList<SettingsChoiceRow *> &rows)
{
    QList<QWidget *> out;
    for (SettingsChoiceRow *r : rows)
        out << r;
    return out;
}

} // namespace

// ---------------------------------------------------------------- SoundPickerPage

SoundPickerPage::SoundPickerPage(const QString &title, const QStringList &sounds, const QString &current,
                                 std::function<void(QString)> onPick, std::function<void(QString)> play,
                                 QWidget *parent)
    : SettingsPage(title, parent), m_sounds(sounds), m_selected(current), m_onPick(std::move(onPick)),
      m_play(std::move(play))
{
    QPointer<SoundPickerPage> self = this;
    QList<SettingsChoice<QString>> choices;
    for (const QString &id : sounds)
        choices.append({id, mvSoundName(id)});
    const std::function<void(QString)> onTap = [self](QString id) {
        if (self)
            self->pick(id);
    };
    m_rows = makeChoiceRows<QString>(choices, m_selected, onTap);
    auto *column = new FormColumn(640);
    column->setMargins(0, 6, 24);
    column->add(new JbGroup(asWidgets(m_rows)));
    setBody(new FormScroll(column));
}

SoundPickerPage::~SoundPickerPage()
{
    // Whatever still plays stops with the chooser.
    if (m_play)
        m_play(QStringLiteral("none"));
}

// Plays the sound before comparing, so tapping the selected row again repeats it without reporting
// a change. The rows are marked before m_onPick runs.
void SoundPickerPage::pick(const QString &id)
{
    if (m_play)
        m_play(id);
    if (id == m_selected)
        return;
    m_selected = id;
    // Rows and m_sounds were built in the same order, so the index links them.
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setSelected(m_sounds.value(i) == id);
    if (m_onPick)
        m_onPick(id);
}

// ---------------------------------------------------------------- NotificationsPage

NotificationsPage::NotificationsPage(NotificationsInputs inputs, QWidget *parent)
    : SettingsPage(L("通知和声音"), parent), m_in(std::move(inputs)), m_alerts(m_in.alerts), m_banners(m_in.banners),
      m_sound(mvMessageSound(m_in.sound)), m_ring(mvRingSound(m_in.ring))
{
    QPointer<NotificationsPage> self = this;
    // The first build has no status yet and therefore shows no warning; checkSystem() rebuilds
    // when the answer is in.
    build();
    // The user may come back from the system settings with the permission changed, so the status
    // is asked again on resume.
    m_resume = watchResume([self] {
        if (self)
            startDetached(self->checkSystem());
    });
    startDetached(checkSystem());
}

// The resume signal comes from outside the page, so the connection is ended here.
NotificationsPage::~NotificationsPage() { QObject::disconnect(m_resume); }

bool NotificationsPage::warningShown() const { return m_warning && !m_warning->isHidden(); }

void NotificationsPage::play(const QString &id) const
{
    if (m_in.play)
        m_in.play(id);
    else
        bridgePing(id);
}

// Asks whether the system lets notifications through and rebuilds the page with the answer. A
// failure is stored as a status other than "denied", so it never raises the warning.
QCoro::Task<void> NotificationsPage::checkSystem()
{
    CoGuard alive(this);
    QString status;
    try {
        if (m_in.systemStatus) {
            // A local copy, so that the callable outlives the page if that is destroyed during the
            // wait.
            const auto ask = m_in.systemStatus;
            status = co_await ask();
        } else {
            status = co_await bridgeNotificationStatus();
        }
    } catch (const std::exception &) {
        // The bridge could not tell: as if the system had no such setting.
        status = QStringLiteral("unsupported");
    }
    if (!alive)
        co_return;
    m_status = status;
    build();
}

void NotificationsPage::envChanged(int changes)
{
    // Texts and the warning's colours are fixed when the rows are created, so a change of language
    // or theme needs a full rebuild.
    if (changes & (UiChangeLang | UiChangeTheme)) {
        pageBar()->setTitle(L("通知和声音"));
        build();
    }
}

// Creates a complete new body from m_alerts, m_banners, m_sound, m_ring and m_status, and points
// the row members at the new widgets. Handlers must therefore update those members before calling
// it, or the old values come back.
void NotificationsPage::build()
{
    QPointer<NotificationsPage> self = this;
    auto *column = new FormColumn(640);
    column->setMargins(0, 6, 24);
    m_alertsRow = new SettingsSwitchRow(L("提示声音"), L("新消息播放提示音。会话免打扰时不会响。"), m_alerts, [self](bool on) {
        if (!self)
            return;
        self->m_alerts = on;
        // Nothing else on the page depends on this switch, so moving the row itself is enough.
        self->m_alertsRow->setOn(on);
        if (self->m_in.onAlerts)
            self->m_in.onAlerts(on);
    });
    m_bannersRow = new SettingsSwitchRow(L("系统通知"), L("在通知栏显示横幅。关掉后仍能在会话里看到新消息。"), m_banners,
                                         [self](bool on) {
                                             if (!self)
                                                 return;
                                             self->m_banners = on;
                                             if (self->m_in.onBanners)
                                                 self->m_in.onBanners(on);
                                             // A rebuild is needed because the warning depends on
                                             // this switch. It comes last, since it replaces the
                                             // row whose handler is running.
                                             self->build();
                                         });
    QList<QWidget *> first{m_alertsRow, m_bannersRow};
    // Reset first, because the previous warning belonged to the old body. A new one appears only
    // with banners on and the status "denied": with banners off, or with "unsupported",
    // warningShown() answers false.
    m_warning = nullptr;
    if (m_banners && m_status == QLatin1String("denied")) {
        auto *warning = new QWidget;
        auto *row = new QHBoxLayout(warning);
        row->setContentsMargins(dpi(16), dpi(10), dpi(12), dpi(10));
        row->setSpacing(dpi(12));
        row->addWidget(new MutedBell, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(dpi(2));
        texts->addWidget(settingsNote(L("系统已关闭 Zindle 的通知"), 15.5, Jb::ink(dark())));
        texts->addWidget(settingsNote(L("点「去设置」，打开「允许通知」。"), 13, Jb::sub(dark())));
        row->addLayout(texts, 1);
        auto *go = new AuthTextButton(L("去设置"), [self] {
            if (!self)
                return;
            if (self->m_in.openSystemSettings)
                self->m_in.openSystemSettings();
            else
                bridgeOpenNotificationSettings();
        });
        row->addWidget(go, 0, Qt::AlignVCenter);
        warning->setAccessibleName(L("系统已关闭 Zindle 的通知"));
        m_warning = warning;
        first << warning;
    }
    column->add(new JbGroup(first));

    JbRowOptions sound;
    sound.title = L("提示音");
    sound.value = mvSoundName(m_sound);
    sound.onTap = [self] {
        if (self)
            self->openPicker(false);
    };
    JbRowOptions ring;
    ring.title = L("来电铃声");
    ring.subtitle = L("别人打给你、你打给别人时都用这首。");
    ring.value = mvSoundName(m_ring);
    ring.onTap = [self] {
        if (self)
            self->openPicker(true);
    };
    m_soundRow = new JbRow(sound);
    m_ringRow = new JbRow(ring);
    column->add(new JbGroup({m_soundRow, m_ringRow}));
    setBody(new FormScroll(column));
}

// One function serves both sounds; ringTone selects the list, the current value, the title, the
// route and the member that receives the result.
void NotificationsPage::openPicker(bool ringTone)
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    QPointer<NotificationsPage> self = this;
    const auto onPick = [self, ringTone](QString id) {
        if (!self)
            return;
        if (ringTone) {
            self->m_ring = id;
            if (self->m_in.onRing)
                self->m_in.onRing(id);
        } else {
            self->m_sound = id;
            if (self->m_in.onSound)
                self->m_in.onSound(id);
        }
        // Refreshes the sound's name in the row while the chooser is still open above this page.
        self->build();
    };
    // The chooser gets its own copy of the player, so it can still stop the sound in its
    // destructor if this page is gone by then.
    const std::function<void(QString)> player = m_in.play ? m_in.play : std::function<void(QString)>(bridgePing);
    auto *picker = ringTone ? new SoundPickerPage(L("来电铃声"), mvRingSounds(), m_ring, onPick, player)
                            : new SoundPickerPage(L("提示音"), mvMessageSounds(), m_sound, onPick, player);
    nav->pushRoute(picker, RouteOptions::page(ringTone ? QStringLiteral("/ring-tone") : QStringLiteral("/alert-sound")));
}

} // namespace mv
