#pragma once
// The error names and codes every service of the local service answers with (the real
// IM server's names), and the exception that carries one out of a handler.

#include <QString>

namespace devserver {

enum class Err {
    ServerInternal,
    Args,
    NoPermission,
    DuplicateKey,
    RecordNotFound,
    UserNotFound,
    GroupNotFound,
    NotInGroupYet,
    DismissedAlready,
    CanNotAddYourself,
    BlockedByPeer,
    NotFriend,
    RelationshipAlready,
    MsgAlreadyRevoke,
    GroupMemberMuted,
    GroupMuted,
    TokenExpired,
    TokenInvalid,
    TokenKicked,
    TokenNotExist,
    Password,
    AccountNotFound,
    VerifyCodeSendFrequently,
    VerifyCodeNotMatch,
    VerifyCodeExpired,
    VerifyCodeUsed,
    NewDevice,
    AccountBlocked,
};

struct ErrInfo {
    int code;
    const char *name;
};

ErrInfo errInfo(Err err);

// Thrown by a handler; the service answers {errCode, errMsg: name, errDlt: detail}.
struct ApiError {
    Err err;
    QString detail;
};

} // namespace devserver
