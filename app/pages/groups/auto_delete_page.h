#pragma once
// AutoDeletePage ("自动清理聊天记录"): a chat's auto-delete timer (off, 1, 7, 15 or 30
// days) and, for a group whose history the user may clear, "全部清理". The page holds
// only the choice shown; saving and clearing are its callbacks'. The week is offered only
// while it is the choice shown.

#include "pages/settings/settings_page.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <optional>

namespace mv {

class SettingsChoiceRow;

// The rows of the page for the shown days: (days, label) in order; the week only at 7.
QList<std::pair<int, QString>> autoDeleteRows(int shownDays);

class AutoDeletePage : public SettingsPage {
    Q_OBJECT
public:
    struct Inputs {
        int days = 0;
        bool canChange = false;
        std::function<QCoro::Task<>(int days)> onPick;
        std::function<QCoro::Task<>()> onClear; // none: no "全部清理"
        std::optional<QString> note;            // none: the default line
    };
    explicit AutoDeletePage(Inputs in, QWidget *parent = nullptr);

    int days() const { return m_days; }
    QString note() const;
    QList<SettingsChoiceRow *> rows() const { return m_rows; }
    bool offersClear() const { return m_in.onClear && m_in.canChange; }
    QCoro::Task<> pick(int days);
    QCoro::Task<> clearAll();

protected:
    void envChanged(int changes) override;

private:
    void build();

    Inputs m_in;
    int m_days = 0;
    QList<SettingsChoiceRow *> m_rows;
};

} // namespace mv
