/*
 * Translates an error kind into the numeric code and name that a reply carries. The gateway calls
 * it when it refuses a dial or a request, then copies both fields into its JSON answer, so
 * Err::Args goes out as 1001 and "ArgsError". An ApiError's detail text doesn't pass through here.
 */
#include "errors.h"

namespace devserver {

// The name points to a string literal, so callers may keep it and must not free it. Names don't
// follow the enumerators' spelling: NewDevice gives "mvnewdevice".
ErrInfo errInfo(Err err)
{
    // Without a default label, compilers that check enum switches can warn when a new Err has no
    // case.
    switch (err) {
    case Err::ServerInternal: return {500, "ServerInternalError"};
    case Err::Args: return {1001, "ArgsError"};
    case Err::NoPermission: return {1002, "NoPermissionError"};
    case Err::DuplicateKey: return {1003, "DuplicateKeyError"};
    case Err::RecordNotFound: return {1004, "RecordNotFoundError"};
    case Err::UserNotFound: return {1101, "UserIDNotFoundError"};
    case Err::GroupNotFound: return {1201, "GroupIDNotFoundError"};
    case Err::NotInGroupYet: return {1203, "NotInGroupYetError"};
    case Err::DismissedAlready: return {1204, "DismissedAlreadyError"};
    case Err::CanNotAddYourself: return {1301, "CanNotAddYourselfError"};
    case Err::BlockedByPeer: return {1302, "BlockedByPeer"};
    case Err::NotFriend: return {1303, "NotPeersFriend"};
    case Err::RelationshipAlready: return {1304, "RelationshipAlreadyError"};
    case Err::GroupMemberMuted: return {1402, "MutedInGroup"};
    case Err::GroupMuted: return {1403, "MutedGroup"};
    case Err::MsgAlreadyRevoke: return {1404, "MsgAlreadyRevoke"};
    case Err::TokenExpired: return {1501, "TokenExpiredError"};
    case Err::TokenInvalid: return {1502, "TokenInvalidError"};
    case Err::TokenKicked: return {1506, "TokenKickedError"};
    case Err::TokenNotExist: return {1507, "TokenNotExistError"};
    case Err::Password: return {20001, "ErrPassword"};
    case Err::AccountNotFound: return {20002, "ErrAccountNotFound"};
    case Err::VerifyCodeSendFrequently: return {20005, "ErrVerifyCodeSendFrequently"};
    case Err::VerifyCodeNotMatch: return {20006, "ErrVerifyCodeNotMatch"};
    case Err::VerifyCodeExpired: return {20007, "ErrVerifyCodeExpired"};
    case Err::VerifyCodeUsed: return {20009, "ErrVerifyCodeUsed"};
    case Err::NewDevice: return {20101, "mvnewdevice"};
    case Err::AccountBlocked: return {20102, "mvaccountblocked"};
    }
    // Reached only by a value outside the enumerators; it gets the same answer as ServerInternal.
    return {500, "ServerInternalError"};
}

} // namespace devserver
