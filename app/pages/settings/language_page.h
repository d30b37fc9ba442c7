#pragma once
// LanguagePage ("语言"): the interface language, each choice in its own script. A choice
// applies at once to every screen, is stored, and is reported to the mail service for
// each account saved on this device, with that account's own token, one after another.

#include "core/lang.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>
#include <QList>

#include <functional>

namespace mv {

class PageBar;
class SettingsChoiceRow;

// Reports the current language for each saved account (its e-mail and token), one
// after another in stored order; failures are ignored.
QCoro::Task<void> reportMailLangs();

class LanguagePage : public MvPage {
    Q_OBJECT
public:
    explicit LanguagePage(QWidget *parent = nullptr);

    QList<SettingsChoiceRow *> rows() const { return m_rows; }
    PageBar *pageBar() const { return m_bar; }
    // Applies, stores and reports a language (nothing for the current one).
    void choose(MvLang lang);
    // How the reports are sent; none: reportMailLangs (tests wait on it).
    std::function<QCoro::Task<void>()> report;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void build();

    PageBar *m_bar = nullptr;
    QWidget *m_body = nullptr;
    QList<SettingsChoiceRow *> m_rows;
};

} // namespace mv
