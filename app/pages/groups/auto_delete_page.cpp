/*
 * Shows the auto-delete choices and passes a pick, or a wish to clear the history, on to the
 * callbacks in the inputs. build() makes the whole body from m_in and m_days; construction, a pick
 * and a language change all go through it, so no row is updated in place. Taps start pick() or
 * clearAll() detached, and both check the user's rights again before they act.
 */
#include "pages/groups/auto_delete_page.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "pages/settings/settings_rows.h"
#include "ui/kit/form_column.h"
#include "ui/kit/auto_delete_texts.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/page_bar.h"

#include <QPointer>

namespace mv {

QList<std::pair<int, QString>> autoDeleteRows(int shownDays)
{
    QList<std::pair<int, QString>> rows;
    for (const int days : {0, 1, 7, 15, 30}) {
        // With 7 shown the rows are 0, 1, 7, 15, 30; with 15 shown they are 0, 1, 15, 30. A pick
        // of another choice therefore drops the week at the next build.
        if (days == 7 && shownDays != 7)
            continue;
        rows.append({days, autoDeletePhrase(days)});
    }
    return rows;
}

AutoDeletePage::AutoDeletePage(Inputs in, QWidget *parent)
    : SettingsPage(L(QStringLiteral("自动清理聊天记录")), parent), m_in(std::move(in)), m_days(m_in.days)
{
    build();
}

QString AutoDeletePage::note() const
{
    if (m_in.note)
        return *m_in.note;
    return m_in.canChange ? L(QStringLiteral("到期后，消息和小提示都会清掉"))
                          : L(QStringLiteral("自动清理由群主或管理员设置，到期后消息和小提示都会清掉"));
}

void AutoDeletePage::envChanged(int changes)
{
    SettingsPage::envChanged(changes);
    // Labels are translated while the rows are made, so a new language needs a new body; m_days
    // carries the choice across.
    if (changes & UiChangeLang) {
        pageBar()->setTitle(L(QStringLiteral("自动清理聊天记录")));
        build();
    }
}

void AutoDeletePage::build()
{
    QPointer<AutoDeletePage> self = this;
    auto *column = new FormColumn(640);
    column->setMargins(0, 6, 24);
    JbTextStyle noteStyle;
    noteStyle.size = 13;
    noteStyle.colour = [](bool dark) { return Jb::sub(dark); };
    auto *noteText = new JbText(note(), noteStyle);
    noteText->setContentsMargins(dpi(28), dpi(8), dpi(28), dpi(4));
    column->add(noteText);
    QList<SettingsChoice<int>> choices;
    for (const auto &[days, label] : autoDeleteRows(m_days))
        choices.append({days, label});
    const std::function<void(int)> onPick = [self](int days) {
        if (self)
            startDetached(self->pick(days));
    };
    m_rows = makeChoiceRows<int>(choices, m_days, onPick);
    QList<QWidget *> rows;
    for (SettingsChoiceRow *r : m_rows) {
        r->setLocked(!m_in.canChange);
        rows << r;
    }
    column->add(new JbGroup(rows));
    if (offersClear()) {
        JbRowOptions o;
        o.title = L(QStringLiteral("全部清理"));
        o.danger = true;
        o.onTap = [self] {
            if (self)
                startDetached(self->clearAll());
        };
        column->add(new JbGroup({new JbRow(o)}));
    }
    setBody(new FormScroll(column));
}

QCoro::Task<> AutoDeletePage::pick(int days)
{
    if (!m_in.canChange || days == m_days)
        co_return;
    // Must be set before build(), which reads it for both the rows offered and the one marked. The
    // new choice shows before the save is awaited.
    m_days = days;
    build();
    // The opener reports a failed save; the choice stays shown.
    if (m_in.onPick)
        co_await m_in.onPick(days);
}

QCoro::Task<> AutoDeletePage::clearAll()
{
    if (!offersClear())
        co_return;
    // The page can be destroyed while an await below is suspended, so this is tested after each
    // one before members are used again.
    CoGuard alive(this);
    const QString title = L(QStringLiteral("清空聊天记录"));
    const QString body = L(QStringLiteral("这个群在你这边的聊天记录会被清掉。"));
    const bool sure = co_await confirmTwice(this, title, body);
    if (!sure || !alive)
        co_return;
    co_await m_in.onClear();
    if (alive)
        showCenterToast(this, L(QStringLiteral("已清空聊天记录")));
}

} // namespace mv
