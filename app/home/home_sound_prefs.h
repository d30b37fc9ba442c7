#pragma once
// The notification and sound choices of the signed-in user as the notifications page
// changes them: each goes on the account's profile book and into the settings store;
// the alert switch and the message sound are then told to the push service, the ring
// tone to the program.

#include "core/local_store.h"
#include "core/stored_setting.h"

#include <QString>

namespace mv {

class HomePageState;
struct NotificationsInputs;

inline const StoredSetting<bool> kAlertsOn{keys::alerts, true};
inline const StoredSetting<bool> kBannersOn{keys::banners, true};
inline const StoredSetting<QString> kAlertSound{keys::alertSound, QString()};
inline const StoredSetting<QString> kRingSound{keys::ringSound, QString()};

// The notifications page's values and callbacks for the home screen's account.
NotificationsInputs notificationInputs(HomePageState &home);

} // namespace mv
