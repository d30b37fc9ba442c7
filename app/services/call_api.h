#pragma once
// Client of the own call service: ring reports (so the service can ring and silence
// devices) and the media-room ticket. Holds no state; any instance serves any session.

#include "core/session.h"

#include <QCoroTask>
#include <QString>

namespace mv {

// Where to reach the media server for one room, and the access token for it.
struct CallTicket {
    QString url;   // ws or wss address of the media server
    QString token; // never empty
};

// One ring report.
struct CallRing {
    QString action; // "invite", "cancel", "reject", "timeout", "busy" or "elsewhere"
    QString callID;
    QString face; // own face address; left out of the body when empty
    QString kind; // "voice" or "video"
    QString name; // own display name
    QString peerID; // the user to alert (the own ID for "elsewhere")
    QString room;
    bool video = false;
};

class CallApi {
public:
    // Reports one call action. Never fails: every error is swallowed. Not awaited by
    // callers (start it detached).
    QCoro::Task<void> ring(CallRing ring, Session session) const;
    // The ticket of the room. Raises ChatApiException on a transport failure, a refusal,
    // or a reply without a token ("通话服务没有返回凭证").
    QCoro::Task<CallTicket> token(QString peerID, QString room, Session session) const;
};

} // namespace mv
