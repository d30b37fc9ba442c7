#pragma once
// The signed-in account's credentials, made by the account service client at sign-in,
// sign-up and resume, and handed unchanged to every service client and the gateway.

#include <QString>

namespace mv {

struct Session {
    QString userID;    // the account's user ID on the IM server
    QString token;     // IM token: IM API, message gateway and own services
    QString chatToken; // account-service token
    QString email;     // the address the user signed in with, as given
    // The account service's session value of this sign-in ("" when it gave none): sent as
    // "X-Mv-Session" with this account's own requests, never with another account's.
    QString mvSession{};

    bool operator==(const Session &) const = default;
};

} // namespace mv
