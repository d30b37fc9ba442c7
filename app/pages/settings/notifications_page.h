#pragma once
// NotificationsPage ("通知和声音"): the message-sound and notification switches, the
// warning when the system blocks the program's notifications, and the message sound and
// ring tone, each chosen on SoundPickerPage and played on choice. The page keeps what it
// shows (the switches as well as the sounds), so a toggle shows at once; each change
// goes to the opener, which stores it.

#include "pages/settings/settings_page.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

namespace mv {

class JbRow;
class SettingsChoiceRow;
class SettingsSwitchRow;

struct NotificationsInputs {
    bool alerts = true;
    bool banners = true;
    QString sound{};
    QString ring{};
    std::function<void(bool)> onAlerts{};
    std::function<void(bool)> onBanners{};
    std::function<void(QString)> onSound{};
    std::function<void(QString)> onRing{};
    // The system's notification permission ("granted", "denied", "unsupported"); none:
    // the native bridge's answer.
    std::function<QCoro::Task<QString>()> systemStatus{};
    // Opens the system's notification settings; none: the native bridge's.
    std::function<void()> openSystemSettings{};
    // Plays a sound by ID ("none" stops); none: the native bridge's.
    std::function<void(QString)> play{};
};

// The chooser of one sound: a row per ID, the chosen one ticked; a tap plays the sound
// and, for another one, picks it. Closing it stops what plays.
class SoundPickerPage : public SettingsPage {
    Q_OBJECT
public:
    SoundPickerPage(const QString &title, const QStringList &sounds, const QString &current,
                    std::function<void(QString)> onPick, std::function<void(QString)> play, QWidget *parent = nullptr);
    ~SoundPickerPage() override;

    QString selected() const { return m_selected; }
    QList<SettingsChoiceRow *> rows() const { return m_rows; }
    void pick(const QString &id);

private:
    QStringList m_sounds;
    QString m_selected;
    std::function<void(QString)> m_onPick;
    std::function<void(QString)> m_play;
    QList<SettingsChoiceRow *> m_rows;
};

class NotificationsPage : public SettingsPage {
    Q_OBJECT
public:
    explicit NotificationsPage(NotificationsInputs inputs, QWidget *parent = nullptr);
    ~NotificationsPage() override;

    bool alerts() const { return m_alerts; }
    bool banners() const { return m_banners; }
    QString sound() const { return m_sound; }
    QString ring() const { return m_ring; }
    QString systemStatus() const { return m_status; }
    bool warningShown() const;

    SettingsSwitchRow *alertsRow() const { return m_alertsRow; }
    SettingsSwitchRow *bannersRow() const { return m_bannersRow; }
    JbRow *soundRow() const { return m_soundRow; }
    JbRow *ringRow() const { return m_ringRow; }

    QCoro::Task<void> checkSystem();
    void openPicker(bool ringTone);

protected:
    void envChanged(int changes) override;

private:
    void build();
    void play(const QString &id) const;

    NotificationsInputs m_in;
    bool m_alerts;
    bool m_banners;
    QString m_sound;
    QString m_ring;
    QString m_status;
    QMetaObject::Connection m_resume;
    SettingsSwitchRow *m_alertsRow = nullptr;
    SettingsSwitchRow *m_bannersRow = nullptr;
    QWidget *m_warning = nullptr;
    JbRow *m_soundRow = nullptr;
    JbRow *m_ringRow = nullptr;
};

} // namespace mv
