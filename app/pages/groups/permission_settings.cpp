/*
 * Builds the group permission page and passes each change on to the callbacks it was given. A
 * setting is known by a string key, which selects its caption, its choices, its entry in m_values
 * and its saver. The page's state lives in m_values and a few flags, and build() recreates the
 * whole body from them, so state is changed first and the body built after. Picking a choice
 * updates the existing rows in place, whereas the switches rebuild the page. The history switch
 * alone waits for its saver's answer before it shows a new state.
 */
#include "pages/groups/permission_settings.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "pages/settings/settings_rows.h"
#include "ui/kit/form_column.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/page_bar.h"

#include <QPointer>

namespace mv {

namespace {

// The table is static and keeps the untranslated captions; L() runs on each call, so a rebuild
// after a language change gets the new text. An unknown key gives a null pointer, which becomes an
// empty string.
QString captionOf(const QString &setting)
{
    static const QHash<QString, const char *> captions{
        {QStringLiteral("invite"), "谁可以邀请"},       {QStringLiteral("kick"), "谁可以踢人"},
        {QStringLiteral("mute"), "谁可以禁言"},         {QStringLiteral("clear"), "谁可以清理消息"},
        {QStringLiteral("privacy"), "成员能看到什么"}, {QStringLiteral("seenTop"), "谁看过最多显示"},
        {QStringLiteral("seenCap"), "群人数超过多少不显示谁看过"},
    };
    return L(QString::fromUtf8(captions.value(setting)));
}

// The note under a setting's card, or none.
QString noteAfter(const QString &setting)
{
    if (setting == QLatin1String("clear"))
        return L(QStringLiteral("清空全部和删除单独一条，一起开放或关闭"));
    if (setting == QLatin1String("seenTop"))
        return L(QStringLiteral("按看的先后排，超出的显示「…」"));
    return {};
}

// The colour is given as a function of the theme, not as a fixed value.
JbText *noteText(const QString &text)
{
    JbTextStyle style;
    style.size = 13;
    style.colour = [](bool dark) { return Jb::sub(dark); };
    auto *note = new JbText(text, style);
    note->setContentsMargins(dpi(28), 0, dpi(28), dpi(6));
    return note;
}

} // namespace

// The order here is the order of the rows, and choose() matches rows to choices by index, so both
// have to come from this function. An unknown setting has no choices.
QList<PermissionChoice> permissionChoices(const QString &setting)
{
    const auto staff = [] {
        return QList<PermissionChoice>{{QStringLiteral("owner"), L(QStringLiteral("只有群主"))},
                                       {QStringLiteral("admin"), L(QStringLiteral("群主和管理员"))}};
    };
    if (setting == QLatin1String("invite"))
        return {{QStringLiteral("owner"), L(QStringLiteral("只能群主邀请"))},
                {QStringLiteral("admin"), L(QStringLiteral("只能群主和管理员邀请"))},
                {QStringLiteral("all"), L(QStringLiteral("群主、管理员和成员都可以邀请"))}};
    if (setting == QLatin1String("kick") || setting == QLatin1String("mute") || setting == QLatin1String("clear"))
        return staff();
    if (setting == QLatin1String("privacy"))
        return {{QStringLiteral("open"), L(QStringLiteral("能看到群成员和 ID，并能直接加好友"))},
                {QStringLiteral("hideId"), L(QStringLiteral("能看到群成员，但看不到 ID"))},
                {QStringLiteral("hideIdStaff"), L(QStringLiteral("能看到群成员，但只能看到群主和管理员的 ID"))},
                {QStringLiteral("staffId"), L(QStringLiteral("看不到其他群成员，只能看到群主、管理员和他们的 ID"))},
                {QStringLiteral("staff"), L(QStringLiteral("看不到其他群成员，只能看到群主和管理员，看不到 ID"))},
                {QStringLiteral("hidden"), L(QStringLiteral("看不到其他群成员"))}};
    if (setting == QLatin1String("seenTop")) {
        // Numeric settings travel as text like the others: "0" stands for everyone, and choose()
        // turns the text back into a number for the saver.
        QList<PermissionChoice> out{{QStringLiteral("0"), L(QStringLiteral("全部"))}};
        for (const int n : {10, 30, 50})
            out.append({QString::number(n), L(QStringLiteral("最先看的 %s 人"), QString::number(n))});
        return out;
    }
    if (setting == QLatin1String("seenCap")) {
        QList<PermissionChoice> out{{QStringLiteral("0"), L(QStringLiteral("不限"))}};
        for (const int n : {10, 50, 100})
            out.append({QString::number(n), L(QStringLiteral("超过 %s 人"), QString::number(n))});
        // "-1" is a value of its own, apart from "0" for no limit, and it is what QString::number
        // gives for a stored -1.
        out.append({QStringLiteral("-1"), L(QStringLiteral("不显示"))});
        return out;
    }
    return {};
}

// Decides both which cards are built and their order. Someone who is not the owner gets three of
// the seven, without kick, mute, clear and privacy.
QStringList permissionSettingsShown(bool owner)
{
    if (owner)
        return {QStringLiteral("invite"), QStringLiteral("kick"),    QStringLiteral("mute"),   QStringLiteral("clear"),
                QStringLiteral("privacy"), QStringLiteral("seenTop"), QStringLiteral("seenCap")};
    return {QStringLiteral("invite"), QStringLiteral("seenTop"), QStringLiteral("seenCap")};
}

PermissionSettings::PermissionSettings(Inputs in, QWidget *parent)
    : SettingsPage(L(QStringLiteral("权限")), parent), m_in(std::move(in))
{
    // All seven values are stored, including those whose cards this user does not get. This and
    // the flags below must be set before build(), which reads them.
    m_values = {{QStringLiteral("invite"), m_in.invite},
                {QStringLiteral("kick"), m_in.kick},
                {QStringLiteral("mute"), m_in.mute},
                {QStringLiteral("clear"), m_in.clear},
                {QStringLiteral("privacy"), m_in.privacy},
                {QStringLiteral("seenTop"), QString::number(m_in.seenTop)},
                {QStringLiteral("seenCap"), QString::number(m_in.seenCap)}};
    m_history = m_in.history.value_or(false);
    m_reactions = m_in.reactions;
    m_edits = m_in.edits;
    build();
}

QString PermissionSettings::value(const QString &setting) const { return m_values.value(setting); }

// Labels are translated when the rows are made, so a new language needs a new body. Choices
// already made survive because they are kept in m_values and the flags, not in the widgets.
void PermissionSettings::envChanged(int changes)
{
    SettingsPage::envChanged(changes);
    if (changes & UiChangeLang) {
        pageBar()->setTitle(L(QStringLiteral("权限")));
        build();
    }
}

void PermissionSettings::build()
{
    QPointer<PermissionSettings> self = this;
    // Emptied first so that they describe only the rows of the new column; the history row's
    // pointer is reset below for the same reason.
    m_captions.clear();
    m_rows.clear();
    auto *column = new FormColumn(640);
    column->setMargins(0, 6, 24);
    for (const QString &setting : permissionSettingsShown(m_in.owner)) {
        QList<SettingsChoice<QString>> choices;
        for (const PermissionChoice &c : permissionChoices(setting))
            choices.append({c.value, c.label});
        // The callback holds the page weakly and does nothing once it is gone. The setting's key
        // is captured by value, since the loop variable does not outlive the loop.
        const std::function<void(QString)> onPick = [self, setting](QString value) {
            if (self)
                startDetached(self->choose(setting, std::move(value)));
        };
        const QList<SettingsChoiceRow *> rows = makeChoiceRows<QString>(choices, m_values.value(setting), onPick);
        m_rows.insert(setting, rows);
        QList<QWidget *> widgets;
        for (SettingsChoiceRow *r : rows)
            widgets << r;
        m_captions << captionOf(setting);
        column->add(new JbGroup(widgets, captionOf(setting)));
        const QString note = noteAfter(setting);
        if (!note.isEmpty())
            column->add(noteText(note));
    }
    QList<QWidget *> switches;
    m_historyRow = nullptr;
    // Needs both the owner and a known history value; the two switches after it are added for
    // everyone.
    if (m_in.owner && m_in.history) {
        m_historyRow = new SettingsSwitchRow(L(QStringLiteral("新成员可查看之前的消息")),
                                             L(QStringLiteral("关闭后，之后加入的成员只能看到加入以后的消息")), m_history,
                                             [self](bool on) {
                                                 if (self)
                                                     startDetached(self->setHistory(on));
                                             });
        // A rebuild during a save, for instance after a language change, makes a new row, so the
        // lock has to be applied again from m_busy.
        m_historyRow->setLocked(m_busy);
        switches << m_historyRow;
    }
    switches << new SettingsSwitchRow(L(QStringLiteral("消息表情")), L(QStringLiteral("关闭后，群成员不能给消息加表情")),
                                      m_reactions, [self](bool on) {
                                          if (self)
                                              startDetached(self->setReactions(on));
                                      });
    switches << new SettingsSwitchRow(L(QStringLiteral("消息是否可更正")),
                                      L(QStringLiteral("关闭后，5 分钟内也不能修改已发送的消息")), m_edits, [self](bool on) {
                                          if (self)
                                              startDetached(self->setEdits(on));
                                      });
    column->add(new JbGroup(switches));
    setBody(new FormScroll(column));
}

// The parameters are taken by value because the coroutine can still be waiting after its caller
// has returned.
QCoro::Task<> PermissionSettings::choose(QString setting, QString value)
{
    // An empty value or an unknown key changes nothing and reaches no saver.
    if (value.isEmpty() || !m_values.contains(setting))
        co_return;
    m_values.insert(setting, value);
    for (SettingsChoiceRow *r : m_rows.value(setting))
        r->setSelected(false);
    const QList<PermissionChoice> choices = permissionChoices(setting);
    // A setting without a card has no rows, so the loops do nothing for it, yet its value is still
    // stored and saved.
    const QList<SettingsChoiceRow *> rows = m_rows.value(setting);
    // Picking "admin" for invite selects index 1 and leaves 0 and 2 unselected. The bound on both
    // lists keeps the index valid if their lengths ever differ.
    for (int i = 0; i < choices.size() && i < rows.size(); ++i)
        rows[i]->setSelected(choices[i].value == value);
    // The saver reports a failure; the choice stays shown.
    std::function<QCoro::Task<>(QString)> text;
    // At most one of the two gets filled, by the type its setting is saved as. They are copies
    // held by the coroutine, so the function being awaited stays alive even if the page closes
    // meanwhile.
    std::function<QCoro::Task<>(int64_t)> number;
    if (setting == QLatin1String("invite"))
        text = m_in.onInvite;
    else if (setting == QLatin1String("kick"))
        text = m_in.onKick;
    else if (setting == QLatin1String("mute"))
        text = m_in.onMute;
    else if (setting == QLatin1String("clear"))
        text = m_in.onClear;
    else if (setting == QLatin1String("privacy"))
        text = m_in.onPrivacy;
    else if (setting == QLatin1String("seenTop"))
        number = m_in.onSeenTop;
    else if (setting == QLatin1String("seenCap"))
        number = m_in.onSeenCap;
    // With no saver set for the setting, the choice is shown but nothing is awaited. For numbers,
    // "-1" is passed as -1.
    if (text)
        co_await text(value);
    else if (number)
        co_await number(value.toLongLong());
}

// Shows the new state at once and saves afterwards; the saver's outcome does not change the switch
// back.
QCoro::Task<> PermissionSettings::setReactions(bool on)
{
    m_reactions = on;
    build();
    if (m_in.onReactions)
        co_await m_in.onReactions(on);
}

QCoro::Task<> PermissionSettings::setEdits(bool on)
{
    m_edits = on;
    build();
    if (m_in.onEdits)
        co_await m_in.onEdits(on);
}

// Unlike the other switches, m_history keeps its old value while the save runs. If it was on and
// the user turns it off, the row stays on and locked; an answer of false then turns it off, and an
// empty answer leaves it on.
QCoro::Task<> PermissionSettings::setHistory(bool on)
{
    // A second toggle during a save is dropped, so two answers cannot arrive out of order.
    if (m_busy || !m_in.onHistory)
        co_return;
    CoGuard alive(this);
    m_busy = true;
    build();
    const std::optional<bool> now = co_await m_in.onHistory(on);
    // The page may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!alive)
        co_return;
    // Cleared before the last build(), which would otherwise create the row locked again.
    m_busy = false;
    if (now)
        m_history = *now;
    build();
}

} // namespace mv
