#pragma once
// LanguagePage ("语言"): the interface language, each choice in its own script. A choice
// applies at once to every screen, is stored, and is reported to the mail service for
// each account saved on this device, with that account's own token, one after another.

#include "core/lang.h"
#include "pages/settings/settings_page.h"

#include <QCoroTask>
#include <QList>

#include <functional>

namespace mv {

class SettingsChoiceRow;

// Reports the current language for each saved account (its e-mail and token), one
// after another in stored order; failures are ignored.
QCoro::Task<void> reportMailLangs();

class LanguagePage : public SettingsPage {
    Q_OBJECT
public:
    explicit LanguagePage(QWidget *parent = nullptr);

    QList<SettingsChoiceRow *> rows() const { return m_rows; }
    // Applies, stores and reports a language (nothing for the current one).
    void choose(MvLang lang);
    // How the reports are sent; none: reportMailLangs (tests wait on it).
    std::function<QCoro::Task<void>()> report;

private:
    void build();

    QList<SettingsChoiceRow *> m_rows;
};

} // namespace mv
