#pragma once
// PermissionSettings ("权限"): who may invite, kick, mute and clear messages, what
// members see of each other, how the "seen by" list is limited, whether new members see
// earlier history, and whether reactions and corrections are allowed. The page holds no
// group: it shows the values it is given, changes its own choice at once and hands each
// change to a saver of its opener, which reports failures itself. Only the owner sees the
// kick, mute, clear, visibility and history settings.

#include "pages/settings/settings_page.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace mv {

class SettingsChoiceRow;
class SettingsSwitchRow;

// One choice of a setting: its value as the page keeps it, and its translated label.
struct PermissionChoice {
    QString value;
    QString label;
};
// The choices of a setting ("invite", "kick", "mute", "clear", "privacy", "seenTop",
// "seenCap"), in the order shown.
QList<PermissionChoice> permissionChoices(const QString &setting);
// The settings the page shows, in order, for the owner or another moderator.
QStringList permissionSettingsShown(bool owner);

class PermissionSettings : public SettingsPage {
    Q_OBJECT
public:
    struct Inputs {
        bool owner = false;
        QString invite, kick, mute, clear, privacy;
        int64_t seenTop = 0;
        int64_t seenCap = 0;
        std::optional<bool> history; // none hides the switch
        bool reactions = true;
        bool edits = true;
        std::function<QCoro::Task<>(QString)> onInvite, onKick, onMute, onClear, onPrivacy;
        std::function<QCoro::Task<>(int64_t)> onSeenTop, onSeenCap;
        std::function<QCoro::Task<>(bool)> onReactions, onEdits;
        // Completes with the flag now in force, or none (the old one stays shown).
        std::function<QCoro::Task<std::optional<bool>>(bool)> onHistory;
    };
    explicit PermissionSettings(Inputs in, QWidget *parent = nullptr);

    // The value shown of a setting (numbers as decimal text).
    QString value(const QString &setting) const;
    bool history() const { return m_history; }
    bool reactions() const { return m_reactions; }
    bool edits() const { return m_edits; }
    bool busy() const { return m_busy; }
    // The captions of the choice cards shown, in order.
    QStringList captions() const { return m_captions; }
    // The rows of a setting's card (empty when it is not shown).
    QList<SettingsChoiceRow *> rows(const QString &setting) const { return m_rows.value(setting); }
    SettingsSwitchRow *historySwitch() const { return m_historyRow; }

    QCoro::Task<> choose(QString setting, QString value);
    QCoro::Task<> setReactions(bool on);
    QCoro::Task<> setEdits(bool on);
    QCoro::Task<> setHistory(bool on);

protected:
    void envChanged(int changes) override;

private:
    void build();

    Inputs m_in;
    QHash<QString, QString> m_values;
    bool m_history = false;
    bool m_reactions = true;
    bool m_edits = true;
    bool m_busy = false;
    QStringList m_captions;
    QHash<QString, QList<SettingsChoiceRow *>> m_rows;
    SettingsSwitchRow *m_historyRow = nullptr;
};

} // namespace mv
