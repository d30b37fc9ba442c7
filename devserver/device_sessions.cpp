// The sessions of an account's devices. Every client keeps its device in the "devices"
// list of its own profile extras; a device that another device takes off that list is
// signed out at once: the tokens issued to it are refused from then on and its gateway
// links are kicked and closed. Also the bench's demo chats.

#include "core.h"

#include <QRandomGenerator>

namespace devserver {

namespace {

// The device IDs of a profile extras text ("devices": [{"id": ...}, ...]).
QSet<QString> deviceIDsOf(const QString &ex)
{
    QSet<QString> ids;
    const auto parsed = parseJson(ex.trimmed().toUtf8());
    if (!parsed || !parsed->is_object())
        return ids;
    const json::value *devices = parsed->get_object().if_contains("devices");
    if (!devices || !devices->is_array())
        return ids;
    for (const json::value &d : devices->get_array()) {
        if (!d.is_object())
            continue;
        const json::value *id = d.get_object().if_contains("id");
        if (id && id->is_string() && !id->get_string().empty())
            ids.insert(qstr(id->get_string()));
    }
    return ids;
}

} // namespace

int DevServerPrivate::revokeDroppedDevices(const QString &userID, const QString &exBefore, const QString &exAfter)
{
    QSet<QString> dropped = deviceIDsOf(exBefore);
    dropped.subtract(deviceIDsOf(exAfter));
    if (dropped.isEmpty())
        return 0;
    QSet<QString> revoked;
    for (TokenRecord &t : db.tokens) {
        if (t.userID == userID && !t.kicked && !t.device.isEmpty() && dropped.contains(t.device)) {
            t.kicked = true;
            db.saveToken(t);
            revoked.insert(t.jti);
        }
    }
    if (revoked.isEmpty())
        return 0;
    closeLinks(userID, true, [&](const GatewayLink &link) { return revoked.contains(link.jti); });
    return int(revoked.size());
}

int DevServerPrivate::addDemoChats(const QString &userID, int count, int messages)
{
    if (!db.users.contains(userID) || count < 1 || messages < 1)
        return 0;
    // One peer writes in every chat: a group of the account and the peer each.
    const QString peerEmail = QStringLiteral("demo-peer-%1@zindle.test").arg(userID);
    QString peer = db.userByEmail.value(peerEmail);
    if (peer.isEmpty())
        peer = createUser(peerEmail, QString::number(QRandomGenerator::system()->generate64(), 36),
                          QStringLiteral("Demo peer"));
    int made = 0;
    for (int i = 0; i < count; ++i) {
        const QString groupID = addGroup(QStringLiteral("Demo chat %1").arg(i + 1), {peer, userID});
        if (groupID.isEmpty())
            break;
        for (int m = 0; m < messages; ++m)
            postText(peer, QString(), groupID, QStringLiteral("Demo message %1 of chat %2").arg(m + 1).arg(i + 1),
                     QString());
        ++made;
    }
    return made;
}

} // namespace devserver

namespace devserver {

namespace {

// The IP-geolocation answer the client labels its device with: a plain GET answered
// with {"success", "country", "ip"}. Here every caller is on this machine.
HttpResponse whereAmI(DevServerPrivate &d, const RouteCall &c)
{
    Q_UNUSED(d);
    json::object o;
    o["success"] = true;
    o["country"] = "Local network";
    o["ip"] = jstr(c.request.peer.toString());
    return HttpResponse{200, "application/json", toBytes(o)};
}

} // namespace

void registerDeviceRoutes(RouteTable &table)
{
    table.add("GET", QStringLiteral("/svc/ip/where"), Auth::None, whereAmI, false);
}

} // namespace devserver
