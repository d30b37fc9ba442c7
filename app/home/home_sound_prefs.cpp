#include "home/home_sound_prefs.h"

#include "bridge/call_native.h"
#include "core/detached.h"
#include "home/home_page_state.h"
#include "pages/settings/notifications_page.h"
#include "session/account_session.h"
#include "session/my_profile.h"

#include <QPointer>

namespace mv {

NotificationsInputs notificationInputs(HomePageState &home)
{
    const MyProfile &me = home.account().me();
    NotificationsInputs in;
    in.alerts = me.alertsOn();
    in.banners = me.bannersOn();
    in.sound = me.alertSound();
    in.ring = me.ringSound();
    QPointer<HomePageState> self = &home;
    in.onAlerts = [self](bool on) {
        if (!self)
            return;
        self->account().me().edit([on](MySettings &s) { s.alertsOn = on; });
        kAlertsOn.save(on);
        self->syncPushPrefs();
    };
    in.onBanners = [self](bool on) {
        if (!self)
            return;
        self->account().me().edit([on](MySettings &s) { s.bannersOn = on; });
        kBannersOn.save(on);
    };
    in.onSound = [self](QString id) {
        if (!self)
            return;
        self->account().me().edit([id](MySettings &s) { s.alertSound = id; });
        kAlertSound.save(id);
        self->syncPushPrefs();
    };
    in.onRing = [self](QString id) {
        if (!self)
            return;
        self->account().me().edit([id](MySettings &s) { s.ringSound = id; });
        kRingSound.save(id);
        startDetached(CallNative::setRingtone(id));
    };
    return in;
}

} // namespace mv
