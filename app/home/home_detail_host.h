#pragma once
// The detail pane of the split layout: the closed sets of what it shows besides the
// open chat (SettingsSection, SidePage) and SettingsDetail, the host of one such page.
// The host keeps the page it was made with (a new subject gets a new host) and reports
// the page's close once, after the frame, with the page's answer.

#include "ui/toolkit/ui_env.h"

#include <QPointer>
#include <QVariant>

#include <functional>

namespace mv {

class Navigator;

enum class SettingsSection : int {
    profile,
    notifications,
    security,
    devices,
    privacy,
    blacklist,
    appearance,
    language,
    downloads,
    version,
    stickers,
};

enum class SidePage : int { applies, groups, channels, addFriend, createGroup, info, downloads };

// A page that is not built yet; until it exists the pane shows
// this neutral page with the subject's title and a back button.
QWidget *makePlaceholderPage(const QString &title);
QString sectionTitle(SettingsSection section);
QString sidePageTitle(SidePage page);

class SettingsDetail : public MvView {
    Q_OBJECT
public:
    // onClose gets the page's answer (an invalid QVariant for none), once.
    SettingsDetail(QWidget *child, std::function<void(QVariant)> onClose, QString key, QWidget *parent = nullptr);
    ~SettingsDetail() override;
    const QString &key() const { return m_key; }
    Navigator *navigator() const { return m_navigator; }
    QWidget *page() const { return m_page; }
    bool reported() const { return m_reported; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void report(QVariant answer);

    QString m_key;
    std::function<void(QVariant)> m_onClose;
    Navigator *m_navigator = nullptr;
    QPointer<QWidget> m_page;
    bool m_reported = false;
};

} // namespace mv
