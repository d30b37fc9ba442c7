#pragma once
// The user's IDs as others see them, and the application's own user and card payloads:
// the public and custom IDs, the user link, and what the QR scanner and the link
// opener recognise as a user or a contact card of this application.

#include "services/mv_id.h"

#include <QString>

#include <optional>

namespace mv {

// The application's own URL scheme.
inline constexpr char kAppScheme[] = "zindle-test";

// The website host, the website host with "www." in front, or the service host
// (compared in lower case).
bool isOwnHost(const QString &host);

// The error text of a custom ID that breaks the rules (4 to 16 ASCII letters or
// digits; empty means none), or none.
std::optional<QString> mvCustomIdError(const QString &text);
// "https://<website host>/?u=<ID>", the ID trimmed and encoded as a query component.
QString mvUserLink(const QString &id);
// The user ID or public ID a user payload carries, or none.
std::optional<QString> mvQrUserID(const QString &text);
// The contact card code a card payload carries, or none.
std::optional<QString> mvCardCode(const QString &text);

} // namespace mv
