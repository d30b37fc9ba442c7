#pragma once
// DeviceBook: this device in the signed-in account's device list: its registration at
// the session's start and the periodic refresh of its record, the list as last known,
// the devices that joined since the last list, and the network place (country) it signs
// in from. A list that no longer holds this device ends the session (its owner's
// `endFor`).

#include "core/async.h"
#include "threads/ordered.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace mv {

class AccountSession;
struct LoginDevice;

struct NetworkPlace {
    QString country, ip;
};

class DeviceBook : public QObject {
    Q_OBJECT
public:
    template <typename T> using Ref = std::shared_ptr<const T>;

    explicit DeviceBook(AccountSession &owner);
    ~DeviceBook() override;

    // ---- The list ----
    const QList<Ref<LoginDevice>> &list() const { return m_devices; }
    // The list as the server gave it; `changed()` follows.
    void setList(const QList<Ref<LoginDevice>> &devices);
    void takeListed(const QList<LoginDevice> &devices);
    // Notes the devices of a list; once the first list is known, a device that signed in
    // within two minutes and is new since the last list is told by `newDevice`.
    void noticeNew(const QList<Ref<LoginDevice>> &devices);
    bool noticeShown() const { return m_noticeShown; }
    const OrderedSet<QString> &noticed() const { return m_noticed; }

    // ---- This device ----
    const std::optional<QString> &thisID() const { return m_deviceID; }
    // This device and how many others are signed in, as the settings list shows it.
    QString settingsLine() const;
    void setThisID(const QString &id) { m_deviceID = id; }
    // Registered with the account in this session.
    bool registered() const { return m_registered; }
    // When this device joined the account (0: not known).
    int64_t joinedAt() const { return m_joinedAt; }
    void setJoinedAt(int64_t at) { m_joinedAt = at; }
    // When this device's record was written last.
    const QDateTime &touchedAt() const { return m_touchedAt; }
    // This device joined within the last 90 s (the server may add it back then).
    bool justJoined() const;

    // Registers this device with the account (mayAdd: a sign-in just made, so the server
    // may add it); the new devices are told by `newDevice`.
    QCoro::Task<> sync(bool mayAdd);
    // Refreshes this device's record once registered.
    QCoro::Task<> touch();
    // Merges this device's record into the list: the list, or none when it failed or
    // this device was missing (then the session ends).
    QCoro::Task<std::optional<QList<Ref<LoginDevice>>>> noteThisDevice(LoginDevice record, bool mayAdd);

    // ---- The network place ----
    // The look-up of the network place, shared by its callers for ten minutes.
    SharedResult<NetworkPlace> &networkPlace();
    QCoro::Task<NetworkPlace> lookUpPlace();
    // The network changed: the next registration looks the place up anew.
    void forgetPlace() { m_placeLookup.reset(); }
    bool placeKnown() const { return m_placeLookup != nullptr; }

Q_SIGNALS:
    // The list changed.
    void changed();
    // A device signed in to the account since the last list (its title).
    void newDevice(const QString &title);

private:
    void takeList(const QList<Ref<LoginDevice>> &devices);

    AccountSession &m_owner;
    QList<Ref<LoginDevice>> m_devices;
    std::optional<QString> m_deviceID;
    bool m_registered = false;
    int64_t m_joinedAt = 0;
    QDateTime m_touchedAt;
    std::shared_ptr<SharedResult<NetworkPlace>> m_placeLookup;
    std::optional<QDateTime> m_placeAt;
    bool m_noticeShown = false;
    OrderedSet<QString> m_noticed;
};

} // namespace mv
