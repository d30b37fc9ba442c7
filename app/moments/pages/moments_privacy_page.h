#pragma once
// "朋友圈设置": who may not see my posts and whose posts I skip (each a people list),
// how far back friends may look, whether strangers see my last ten public posts, and
// the way to the tags. Every change sends one field; the service's whole answer is
// shown. MomentPeoplePage edits one of the two lists.

#include "moments/moments_hub.h"
#include "moments/pages/moment_page_parts.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace mv {

class MomentsPrivacyPage : public MomentPlainPage {
    Q_OBJECT
public:
    explicit MomentsPrivacyPage(MomentsHub *hub, QWidget *parent = nullptr);

    const std::optional<MomentPrefs> &prefs() const { return m_prefs; }
    const std::optional<QString> &error() const { return m_error; }
    bool saving() const { return m_saving; }
    // The rows' titles with their details as shown ("title|detail").
    QStringList rowLines() const { return m_lines; }

    QCoro::Task<void> load();
    QCoro::Task<void> save(json::object changes);
    QCoro::Task<void> pickRange();
    QCoro::Task<void> openList(QString kind);
    // The strangers row: the opposite of what is shown.
    void toggleStrangers();
    // Chooses the range (the choice sheet's answer); the same range sends nothing.
    QCoro::Task<void> chooseRange(QString range);
    void openTags();

private:
    void rebuild();

    QPointer<MomentsHub> m_hub;
    std::optional<MomentPrefs> m_prefs;
    std::optional<QString> m_error;
    bool m_saving = false;
    QVBoxLayout *m_column = nullptr;
    QStringList m_lines;
};

class MomentPeoplePage : public MomentPlainPage {
    Q_OBJECT
public:
    MomentPeoplePage(MomentsHub *hub, QString kind, QWidget *parent = nullptr);

    bool block() const { return m_kind == QLatin1String("block"); }
    const QList<MomentPerson> &people() const { return m_people; }
    bool loading() const { return m_loading; }
    QString emptyText() const;

    QCoro::Task<void> load();
    QCoro::Task<void> save(json::object changes);
    // The friend picker, then the list sent.
    QCoro::Task<void> edit();
    // Sends the list after a pick (the picked friends, and the non-friends kept).
    QCoro::Task<void> savePicked(QStringList picked);
    QCoro::Task<void> remove(QString userID);

private:
    void rebuild();
    void showPrefs(const MomentPrefs &prefs);

    QPointer<MomentsHub> m_hub;
    QString m_kind;
    QList<MomentPerson> m_people;
    bool m_loading = true;
    QVBoxLayout *m_column = nullptr;
};

} // namespace mv
