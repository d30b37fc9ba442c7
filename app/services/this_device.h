#pragma once
// What the application says about the computer it runs on: how this device appears in
// the account's device list, which device names count as generic, and the label of a
// sign-in country.

#include <QString>

namespace mv {

struct DeviceSnapshot {
    QString name;   // the computer's name
    QString system; // the operating system's product name
    QString code;   // four characters from the device ID
};

// The host name and product name as the system reports them (empty when unknown).
struct HostFacts {
    QString hostName;
    QString productName;
};
HostFacts readHostFacts();

// name: the trimmed host name, else the trimmed product name, else fallbackDeviceName();
// system: the trimmed product name, else fallbackDeviceName(); code: deviceCodeOf(id).
DeviceSnapshot describeThisDevice(const QString &deviceId);
DeviceSnapshot describeDevice(const QString &deviceId, const HostFacts &facts);
// The name of a computer that tells nothing about itself: "Linux".
QString fallbackDeviceName();
// Empty (after trimming), a bare platform name, or "网页", "电脑", "设备" (or their
// translation in the current language).
bool isGenericDeviceName(const QString &name);
// The label of an English country name, translated; other names come back trimmed.
QString countryLabel(const QString &name);

} // namespace mv
