#pragma once
// Who may start a direct chat: the own direct-message service's client, and the rules of
// the stranger code that others share.

#include "core/session.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

namespace mv {

enum class DmAllow { all, friends };

// "friends" when the value's text form is exactly "friends", else all.
DmAllow dmAllowOf(const QString &text);
// The name the service carries ("all" or "friends").
QString dmAllowName(DmAllow allow);
// The direct-message marker of a friend request made from a chat: {"dm":1} or {"dm":true}.
bool isDmRequestEx(const QString &ex);

struct DmLook {
    DmAllow allow = DmAllow::all;  // the asking user's own choice
    QHash<QString, bool> open;     // user ID -> that user accepts direct messages from the asker
};

class DmApi {
public:
    explicit DmApi(Session session) : m_session(std::move(session)) {}

    // The own choice and, for the first 50 of the users, whether each takes the asker's messages.
    QCoro::Task<DmLook> look(QStringList userIDs) const;
    // Stores the own choice; gives the one the service stored.
    QCoro::Task<DmAllow> setAllow(DmAllow allow) const;

private:
    Session m_session;
};

} // namespace mv
