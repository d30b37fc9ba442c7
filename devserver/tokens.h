#pragma once
// JWT-shaped tokens (HS256): header.payload.signature, each part Base64url without padding.

#include "json_util.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace devserver {

QString signJwt(const QByteArray &secret, const json::object &payload);

enum class JwtProblem { None, Malformed, BadSignature };
// The payload when the token is well formed and signed with the secret.
std::optional<json::object> verifyJwt(const QByteArray &secret, const QString &token, JwtProblem *problem);

// Whether two byte strings are equal, in a time that does not depend on where they differ.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

} // namespace devserver
