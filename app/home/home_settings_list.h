#pragma once
// The settings tab of the list pane: my profile card, the other saved accounts with
// "添加账号", one row per settings section and the sign-out row. Every row calls one of
// the home controller's openers; the row of the section open in the detail pane is
// drawn selected.

#include "ui/toolkit/ui_env.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;

namespace mv {

class ListHeader;
struct SavedAccount;
enum class SettingsSection : int;

// "可被搜索"/"不可被搜索" · "直接加我"/"拒绝申请"/"需要同意".
QString privacyLine(const QString &addFriendPolicy, bool findable);

class SettingsList : public MvView {
    Q_OBJECT
public:
    explicit SettingsList(QWidget *parent = nullptr);
    struct Inputs {
        QString name, bio, userID, customID, email, face;
        bool findable = true;
        QString addFriendPolicy = QStringLiteral("verify");
        int64_t blacklistCount = 0;
        QString devicesLine;
        QString downloadsLine; // empty: nothing downloaded

        QList<std::shared_ptr<const SavedAccount>> accounts;
        std::optional<SettingsSection> selected;
        double bottomPad = 0;
        bool operator==(const Inputs &) const;
    };
    void set(const Inputs &inputs);
    // Callbacks by row: "profile", "notifications", "security", "devices", "privacy",
    // "blacklist", "appearance", "stickers", "language", "downloads", "version", "logout",
    // "addAccount", and "qr" (the QR button of my ID).
    std::function<void(const QString &row)> onRow;
    std::function<void(std::shared_ptr<const SavedAccount>)> onAccount;
    // The rows' titles in order (tests).
    QStringList rowTitles() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void envChanged(int changes) override;

private:
    void rebuild();
    ListHeader *m_header;
    QScrollArea *m_scroll;
    Inputs m_in;
    bool m_built = false;
    QStringList m_titles;
};

} // namespace mv
