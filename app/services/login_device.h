#pragma once
// One signed-in device of an account, as every client records itself in the "devices"
// list of the account's own profile extras, and the rules of that list.

#include "core/json_fwd.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace mv {

// When this device joined the account's device list (ms since the epoch; 0 when not
// recorded), kept per account on this device under "zindle.device.joined." + user ID.
int64_t deviceJoinedAt(const QString &userID);
void saveDeviceJoinedAt(const QString &userID, int64_t atMs);
void clearDeviceJoined(const QString &userID);

// The four-character code of a device ID: the last four letters or digits upper-cased,
// padded on the left with "0"; "0000" when the ID has none.
QString deviceCodeOf(const QString &id);

struct LoginDevice {
    QString id;        // device ID of the installation; never empty in a stored list
    QString name;      // device name, such as the computer name
    int64_t platform = 0;
    int64_t at = 0;    // last activity, ms since the epoch
    QString ip;        // public address of the last activity; empty when none
    QString country;   // country or place of the last activity; empty when none
    QString os;
    QString code;      // short code that tells devices apart
    QString ver;       // client build label
    int64_t first = 0; // first sign-in, ms since the epoch; 0 when not recorded
    QString alias;     // name the user gave the device; empty when none

    // The trimmed alias, else the trimmed name, else "设备" (translated).
    QString title() const;
    // The trimmed code, else the code of the ID.
    QString shortCode() const;
    // When the device signed in, for making room: first when known, else at.
    int64_t signedInAt() const { return first >= 1 ? first : at; }

    // The extras form of one device (keys in the stored order; empty values left out).
    json::object toJson() const;

    bool operator==(const LoginDevice &) const = default;
};

// The "devices" extras value as a list: anything but an array gives an empty list;
// entries that are not objects, have no ID or repeat an earlier ID are skipped.
QList<LoginDevice> readDevices(const json::value &value);
// The "devices" extras value of a list.
json::array devicesJson(const QList<LoginDevice> &devices);

// The other devices of an account with room made for one more: with 5 or more, the
// earliest sign-ins are dropped until 4 remain, the rest keeping their order.
QList<LoginDevice> makeRoomForDevice(QList<LoginDevice> others);

} // namespace mv
