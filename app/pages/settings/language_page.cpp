/*
 * Shows the language choices and carries a pick through three steps: apply it, store it, report
 * it. The page listens to the language tick and rebuilds itself from the current language, so
 * choose() does not touch the rows.
 */
#include "pages/settings/language_page.h"

#include "core/detached.h"
#include "core/local_store.h"
#include "core/mail_lang.h"
#include "core/saved_accounts.h"
#include "pages/settings/settings_rows.h"
#include "ui/kit/form_column.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/page_bar.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace mv {

QCoro::Task<void> reportMailLangs()
{
    const QList<SavedAccount> accounts = co_await LocalStore::readAccounts();
    for (const SavedAccount &account : accounts) {
        const QString email = account.email;
        const std::optional<SignInCache> cache = co_await LocalStore::readSession(email);
        // An account without a cached session is still reported, with an empty token.
        const QString token = cache ? cache->imToken : QString();
        co_await syncMailLang(email, token);
    }
}

LanguagePage::LanguagePage(QWidget *parent) : SettingsPage(L("语言"), parent)
{
    QPointer<LanguagePage> self = this;
    build();
    // Every language change (here or anywhere) redraws the page in it.
    mvLangTick().observe([self](const int &) {
        if (self)
            self->build();
    }, this);
}

void LanguagePage::build()
{
    pageBar()->setTitle(L("语言"));
    QPointer<LanguagePage> self = this;
    QList<SettingsChoice<MvLang>> choices;
    for (const MvLang lang : {MvLang::en, MvLang::zh, MvLang::zhHant, MvLang::ja})
        choices.append({lang, mvLangOwnName(lang)});
    const std::function<void(MvLang)> pick = [self](MvLang lang) {
        if (self)
            self->choose(lang);
    };
    // The rows are made anew on each build, so pointers taken from rows() earlier should not be
    // kept across a language change.
    m_rows = makeChoiceRows<MvLang>(choices, mvLang(), pick);
    QList<QWidget *> rows;
    for (SettingsChoiceRow *r : m_rows)
        rows << r;
    auto *column = new FormColumn(640);
    column->setMargins(0, 6, 24);
    column->add(new JbGroup(rows));
    setBody(new FormScroll(column));
}

void LanguagePage::choose(MvLang lang)
{
    if (lang == mvLang())
        return;
    // Applied and stored before the reports start, because syncMailLang() is handed no language.
    // The reports run detached, so the page does not wait for the network.
    mvApplyLang(lang);
    storeLang(lang);
    startDetached(report ? report() : reportMailLangs());
}

} // namespace mv
