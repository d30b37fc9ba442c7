/*
 * Shows the two permission entries for one person and saves the flip of the chosen one. A single
 * reading of the settings serves both the ticks and the change, so a choice reverses the tick that
 * was on screen. The menu coroutine waits three times, for the settings, the choice and the save,
 * and checks after each wait what it still needs.
 */
#include "moments/pages/moment_person_menu.h"

#include "core/co_guard.h"
#include "core/json.h"
#include "core/lang.h"
#include "moments/pages/moment_views.h"
#include "ui/kit/center_toast.h"

#include <QPointer>
#include <QWidget>

namespace mv {

// The IDs given here come back as the chosen entry, and momentPersonChange builds the settings key
// from them.
QList<MomentMenuItem> momentPersonMenu(const MomentPrefs &prefs, const QString &userID)
{
    MomentMenuItem block{QStringLiteral("block"), QStringLiteral("check"), L(QStringLiteral("不让他（她）看我的朋友圈"))};
    block.ticked = prefs.blocks(userID);
    MomentMenuItem mute{QStringLiteral("mute"), QStringLiteral("check"), L(QStringLiteral("不看他（她）的朋友圈"))};
    mute.ticked = prefs.mutes(userID);
    return {block, mute};
}

// With "mute" chosen and the person not muted yet, on is true and the key is "muteAdd"; chosen
// again once muted, it gives "muteDel".
std::pair<QString, QString> momentPersonChange(const MomentPrefs &prefs, const QString &userID,
                                               const QString &chosen)
{
    const bool block = chosen == QLatin1String("block");
    const bool on = !(block ? prefs.blocks(userID) : prefs.mutes(userID));
    const QString key = chosen + (on ? QStringLiteral("Add") : QStringLiteral("Del"));
    QString toast;
    if (block)
        toast = on ? L(QStringLiteral("他（她）看不到你的朋友圈了")) : L(QStringLiteral("他（她）可以看你的朋友圈了"));
    else
        toast = on ? L(QStringLiteral("不再看他（她）的朋友圈")) : L(QStringLiteral("会看到他（她）的朋友圈"));
    return {key, toast};
}

QCoro::Task<void> showMomentPersonMenu(QWidget *button, MomentsHub *hub, QString userID)
{
    if (!button || !hub)
        co_return;
    // Button and hub can be destroyed during any wait, so from here on they are reached through
    // these guards.
    QPointer<QWidget> at(button);
    QPointer<MomentsHub> guard(hub);
    MomentPrefs prefs;
    try {
        prefs = co_await hub->prefs();
    } catch (const ChatApiException &e) {
        if (at)
            showCenterToast(at, e.message);
        co_return;
    }
    if (!at || !guard)
        co_return;
    const std::optional<QString> chosen = co_await showMomentMenu(at, momentAnchor(at), momentPersonMenu(prefs, userID));
    if (!chosen || !at || !guard)
        co_return;
    const auto [key, toast] = momentPersonChange(prefs, userID, *chosen);
    json::object change;
    // Only the flipped key is sent, so the other permission is not part of the request.
    change[key.toStdString()] = jstr(userID);
    try {
        (void)co_await guard->setPrefs(std::move(change));
    } catch (const ChatApiException &e) {
        if (at)
            showCenterToast(at, e.message);
        co_return;
    }
    // Reached only when the save went through, so the toast never announces a change that failed.
    if (at)
        showCenterToast(at, toast);
}

} // namespace mv
