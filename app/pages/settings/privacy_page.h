#pragma once
// PrivacyPage ("隐私"): who finds me by ID, who may add me, who may message me, who may
// pull me into groups, who sees my exact last-seen time, and the moments privacy page.
// Each choice is written at once; a refused write leaves the old choice shown. The
// profile write, the direct-message write and the last-seen write each have their own
// guard and may run side by side.

#include "services/dm_api.h"
#include "services/seen_api.h"
#include "pages/settings/settings_page.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace mv {

class SettingsChoiceRow;
class SettingsSwitchRow;
class SocialApi;

struct PrivacyInputs {
    std::shared_ptr<SocialApi> api;
    // Written back unchanged with every profile write: the stored nickname, empty when
    // there is none (never the user ID in its place), and the bio.
    QString nickname{};
    QString bio{};
    bool findable = true;
    QString policy = QStringLiteral("verify");      // "verify", "open", "closed"
    QString groupInvite = QStringLiteral("open");   // "open", "ask", "closed"
    // Makes the moments privacy page; none until moments exist (the row is hidden).
    std::function<QWidget *()> momentsPrivacy{};
    // Told the last-seen choice the service stored after a change.
    std::function<void(SeenPrivacy)> onSeenPrivacy{};
};

class PrivacyPage : public SettingsPage {
    Q_OBJECT
public:
    explicit PrivacyPage(PrivacyInputs inputs, QWidget *parent = nullptr);

    bool findable() const { return m_findable; }
    QString policy() const { return m_policy; }
    QString groupInvite() const { return m_groupInvite; }
    std::optional<DmAllow> dm() const { return m_dm; }
    std::optional<SeenPrivacy> seen() const { return m_seen; }
    bool saving() const { return m_saving; }
    bool savingDm() const { return m_savingDm; }
    bool savingSeen() const { return m_savingSeen; }
    // Whether the note under the direct-message group shows.
    bool dmNoteShown() const;

    SettingsSwitchRow *findableRow() const { return m_findableRow; }
    // The rows of a group by caption key: "policy", "dm", "invite", "seen".
    QList<SettingsChoiceRow *> rowsOf(const QString &group) const;
    QWidget *momentsRow() const { return m_momentsRow; }

    struct ProfileWrite {
        std::optional<bool> findable{};
        std::optional<QString> policy{};
        std::optional<QString> groupInvite{};
    };
    QCoro::Task<void> save(ProfileWrite write);
    QCoro::Task<void> saveDm(DmAllow allow);
    QCoro::Task<void> saveSeen(SeenPrivacy privacy);

protected:
    void envChanged(int changes) override;

private:
    void build();
    void refresh();
    QCoro::Task<void> loadDm();
    QCoro::Task<void> loadSeen();

    PrivacyInputs m_in;
    bool m_findable;
    QString m_policy;
    QString m_groupInvite;
    std::optional<DmAllow> m_dm;
    std::optional<SeenPrivacy> m_seen;
    bool m_saving = false;
    bool m_savingDm = false;
    bool m_savingSeen = false;

    SettingsSwitchRow *m_findableRow = nullptr;
    QList<SettingsChoiceRow *> m_policyRows;
    QList<SettingsChoiceRow *> m_dmRows;
    QList<SettingsChoiceRow *> m_inviteRows;
    QList<SettingsChoiceRow *> m_seenRows;
    QLabel *m_dmNote = nullptr;
    QWidget *m_momentsRow = nullptr;
};

} // namespace mv
