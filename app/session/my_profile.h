#pragma once
// MyProfile: the signed-in account's own profile as the server has it (name, bio, face,
// public ID, who may find and add me) and this device's alert settings for it. A change
// that alters anything says `changed()`.

#include <QObject>
#include <QString>

#include <functional>

namespace mv {

struct Person;

// Me and my settings: a value record, copied and set whole.
struct MySettings {
    QString nickname, bio, face, customID;
    bool alertsOn = true;
    bool bannersOn = true;
    QString alertSound = QStringLiteral("msg_ceres");
    QString ringSound = QStringLiteral("ring_atria");
    bool findable = true;
    QString addFriendPolicy = QStringLiteral("verify");
    QString groupInvitePolicy = QStringLiteral("open");
    bool operator==(const MySettings &) const = default;
};

class MyProfile : public QObject {
    Q_OBJECT
public:
    explicit MyProfile(QObject *parent = nullptr) : QObject(parent) {}

    const MySettings &get() const { return m_me; }
    const QString &nickname() const { return m_me.nickname; }
    const QString &bio() const { return m_me.bio; }
    const QString &face() const { return m_me.face; }
    const QString &customID() const { return m_me.customID; }
    bool alertsOn() const { return m_me.alertsOn; }
    bool bannersOn() const { return m_me.bannersOn; }
    const QString &alertSound() const { return m_me.alertSound; }
    const QString &ringSound() const { return m_me.ringSound; }
    bool findable() const { return m_me.findable; }
    const QString &addFriendPolicy() const { return m_me.addFriendPolicy; }
    const QString &groupInvitePolicy() const { return m_me.groupInvitePolicy; }

    // Runs the change on a copy and keeps it; `changed()` when it differs.
    void edit(const std::function<void(MySettings &)> &change);
    // The profile the server listed for me (the alert settings stay).
    void takeProfile(const Person &me);

Q_SIGNALS:
    void changed();

private:
    MySettings m_me;
};

} // namespace mv
