#pragma once
// One short user text, in the current language, for any failure a server, the
// platform or the program reports: an error name ("TokenExpiredError"), a raw
// English message of the transport or the system, or a Simplified-Chinese text.

#include "core/error_kind.h"

#include <QString>

#include <cstdint>

namespace mv {

// The user text for an error, or "" when there is nothing to tell (a cancelled action).
QString friendlyError(const QString &error);
// True when the text is one of the restriction texts (account muted or blocked,
// deleted peer, system limit, group frozen, muted or locked), in the source language
// or the current one.
bool isRestrictionText(const QString &text);
// True when the text is the refusal of a sign-in from a new device.
bool isNewDeviceLogin(const QString &text);
// The kind of a server's error: by its errCode, else (no code, or one of no kind) by
// its error name, never by a translated text.
ErrorKind errorKindOf(int64_t code, const QString &name);

} // namespace mv
