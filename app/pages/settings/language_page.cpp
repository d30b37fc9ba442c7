#include "pages/settings/language_page.h"

#include "core/detached.h"
#include "core/local_store.h"
#include "core/mail_lang.h"
#include "core/saved_accounts.h"
#include "pages/settings/settings_rows.h"
#include "shell/form_column.h"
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
        const QString token = cache ? cache->imToken : QString();
        co_await syncMailLang(email, token);
    }
}

LanguagePage::LanguagePage(QWidget *parent) : MvPage(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QPointer<LanguagePage> self = this;
    m_bar = new PageBar(L("语言"), [](bool d) { return Jb::page(d); }, [self] {
        if (self)
            self->close();
    });
    layout->addWidget(m_bar);
    build();
    // Every language change (here or anywhere) redraws the page in it.
    mvLangTick().observe([self](const int &) {
        if (self)
            self->build();
    }, this);
}

void LanguagePage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

void LanguagePage::build()
{
    m_bar->setTitle(L("语言"));
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    QWidget *focused = focusWidget();
    const QString focusName = focused ? focused->accessibleName() : QString();
    if (m_body) {
        layout->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    QPointer<LanguagePage> self = this;
    QList<SettingsChoice<MvLang>> choices;
    for (const MvLang lang : {MvLang::en, MvLang::zh, MvLang::zhHant, MvLang::ja})
        choices.append({lang, mvLangOwnName(lang)});
    const std::function<void(MvLang)> pick = [self](MvLang lang) {
        if (self)
            self->choose(lang);
    };
    m_rows = makeChoiceRows<MvLang>(choices, mvLang(), pick);
    QList<QWidget *> rows;
    for (SettingsChoiceRow *r : m_rows)
        rows << r;
    auto *column = new FormColumn(640);
    column->setMargins(0, 6, 24);
    column->add(new JbGroup(rows));
    auto *scroll = new FormScroll(column);
    m_body = scroll;
    layout->addWidget(scroll, 1);
    if (!focusName.isEmpty()) {
        for (SettingsChoiceRow *r : m_rows)
            if (r->accessibleName() == focusName)
                r->setFocus(Qt::OtherFocusReason);
    }
}

void LanguagePage::choose(MvLang lang)
{
    if (lang == mvLang())
        return;
    mvApplyLang(lang);
    storeLang(lang);
    startDetached(report ? report() : reportMailLangs());
}

} // namespace mv
