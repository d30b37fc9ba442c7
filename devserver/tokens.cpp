/*
 * Builds and checks HS256 tokens. signJwt encodes header and payload, joins them with a dot and
 * appends the MAC of exactly that text; verifyJwt recomputes the MAC over the text it received and
 * hands out the payload only once the two match. Claims inside the payload, such as an expiry, are
 * not looked at here.
 */
#include "tokens.h"

#include <QMessageAuthenticationCode>

namespace devserver {

static const auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QString signJwt(const QByteArray &secret, const json::object &payload)
{
    const QByteArray header = QByteArrayLiteral(R"({"alg":"HS256","typ":"JWT"})").toBase64(kB64);
    const QByteArray body = toBytes(payload).toBase64(kB64);
    const QByteArray signingInput = header + '.' + body;
    const QByteArray mac = QMessageAuthenticationCode::hash(signingInput, secret, QCryptographicHash::Sha256);
    return QString::fromLatin1(signingInput + '.' + mac.toBase64(kB64));
}

std::optional<json::object> verifyJwt(const QByteArray &secret, const QString &token, JwtProblem *problem)
{
    *problem = JwtProblem::Malformed;
    // Bounds the decoding and hashing work an oversized input can cause.
    if (token.size() > 4096)
        return std::nullopt;
    const QByteArray raw = token.toLatin1();
    const QList<QByteArray> parts = raw.split('.');
    if (parts.size() != 3)
        return std::nullopt;
    const auto decode = [](const QByteArray &part) {
        return QByteArray::fromBase64Encoding(part, kB64);
    };
    const auto header = decode(parts[0]);
    const auto body = decode(parts[1]);
    const auto signature = decode(parts[2]);
    if (!header || !body || !signature)
        return std::nullopt;
    const auto headerJson = parseJson(*header);
    if (!headerJson || !headerJson->is_object())
        return std::nullopt;
    // Only HS256 passes, so a header naming "none" or another algorithm cannot choose how the
    // token is checked.
    const json::value *alg = headerJson->get_object().if_contains("alg");
    if (!alg || !alg->is_string() || alg->get_string() != "HS256")
        return std::nullopt;
    // Hashes the encoded parts as received; writing the JSON out again could change its bytes and
    // so the MAC.
    const QByteArray mac =
        QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], secret, QCryptographicHash::Sha256);
    if (!constantTimeEquals(mac, *signature)) {
        *problem = JwtProblem::BadSignature;
        return std::nullopt;
    }
    const auto payload = parseJson(*body);
    if (!payload || !payload->is_object())
        return std::nullopt;
    *problem = JwtProblem::None;
    return payload->get_object();
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Differences are gathered with OR and there is no early exit.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= (unsigned char)(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace devserver
