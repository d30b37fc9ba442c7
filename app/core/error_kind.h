#pragma once
// What went wrong, as the flows decide on it. An error's text is for showing only: it
// is translated when it is made, so a language change between the failure and the
// decision would change any decision taken on it. The kind comes from the server's
// errCode (or its error name where the service gives no code) or from the client's own
// check that failed.

#include <QString>

namespace mv {

enum class ErrorKind {
    Other,        // nothing the flows tell apart
    Failed,       // a failure with no reason of its own (a send; a code not given)
    Network,      // no answer: no connection, or an address refused
    TimedOut,     // no answer in time (a send's acknowledgement included)
    NotConnected, // the message gateway is not up
    BadReply,     // an answer that cannot be read
    // Refusals of a person
    BlockedByPeer,  // the person blocked me (1302)
    PeerBlocked,    // I blocked the person
    NotFriend,      // writing needs a friendship (1303)
    AlreadyFriends, // a friend request to a friend (1304)
    RequestRefused, // the person takes no friend requests
    DmOff,          // the person takes messages from friends only
    NoSuchUser,     // no such user (1101), or one that may not be found
    CannotAddSelf,  // a friend request to oneself (1301)
    AlreadyBlocked, // already on my block list
    // Refusals of a group's own service
    AlreadyMember,    // joining a group I am in already
    RemovedFromGroup, // I was removed: back only through a member's new invitation
    // The account's or the group's standing
    Restriction, // account muted or blocked, peer deleted, system limit, group frozen, muted or locked
    TokenRefused, // the session's token is refused (1501-1507)
    // The account service
    Password,        // wrong e-mail or password (20001)
    AccountNotFound, // no account for the e-mail (20002)
    DuplicateKey,    // already exists (1003)
    VerifyCode,      // the mailed code is wrong, expired, used, or sent too often (20005-20009)
    NewDevice,       // a sign-in from a new device needs the mailed code (20101)
};

// A refusal as a flow passes it on: what it is, and the text shown for it.
struct Refusal {
    ErrorKind kind = ErrorKind::Other;
    QString text; // user text, translated

    bool operator==(const Refusal &) const = default;
};

} // namespace mv
