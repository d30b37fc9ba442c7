#pragma once
// The call service of the local service: ring reports (kept for tests; "elsewhere"
// silences the reporter's other devices) and media-room tickets, handed only to the two
// parties of a call whose invite went between them through the gateway. It is no media
// server: the ticket names an address where nothing listens unless one is configured.

#include <QByteArray>
#include <QList>
#include <QString>

namespace devserver {

// One ring report as the service received it.
struct CallRingReport {
    QString userID; // the reporter, from the token
    QString peerID;
    QString callID;
    QString room;
    QString action;
    QString kind;
    bool video = false;
    bool silencedOwnDevices = false; // "elsewhere": the reporter's other devices stop ringing
};

// What the ticket route hands out.
struct CallServiceSettings {
    QString url;                                      // media server address; empty by default
    QString apiKey = QStringLiteral("devkey");        // "iss" of the tokens
    QByteArray apiSecret = QByteArrayLiteral("devsecret-devsecret-devsecret-00"); // HS256 key
    bool emptyToken = false;                          // test switch: a reply without a token
    qint64 tokenLifetimeSec = 6 * 3600;
};

struct CallState {
    CallServiceSettings settings;
    QList<CallRingReport> rings;
};

// An HS256 JSON web token of the media server's grant for the user in the room.
QByteArray mediaRoomToken(const CallServiceSettings &settings, const QString &userID, const QString &name,
                          const QString &room, qint64 nowSec);

} // namespace devserver
