#pragma once
// The moments permissions of a friend, from the person page's "朋友圈权限" button:
// "不让他（她）看我的朋友圈" and "不看他（她）的朋友圈", each ticked as my moments
// settings say; a choice flips that one alone and says what it now means.

#include "moments/moment_rules.h"
#include "moments/moments_hub.h"

#include <QCoroTask>

class QWidget;

namespace mv {

// The two check entries for the person as the settings stand.
QList<MomentMenuItem> momentPersonMenu(const MomentPrefs &prefs, const QString &userID);
// The one change a chosen entry makes ("blockAdd", "blockDel", "muteAdd" or "muteDel"
// with the person) and the toast that follows it.
std::pair<QString, QString> momentPersonChange(const MomentPrefs &prefs, const QString &userID,
                                               const QString &chosen);

// Reads the settings, shows the menu at the button and saves the choice; a service
// failure is toasted. Completes when done.
QCoro::Task<void> showMomentPersonMenu(QWidget *button, MomentsHub *hub, QString userID);

} // namespace mv
