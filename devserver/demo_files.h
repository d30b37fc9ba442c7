#pragma once
// The demo's files: a few file messages in the chat of two demo accounts, their bytes
// made at start and kept in object storage.

#include <QString>

namespace devserver {

class DevServerPrivate;

// A report (PDF), an archive (ZIP) and meeting notes (text) between the two accounts,
// newest last.
void loadFileDemo(DevServerPrivate &d, const QString &alice, const QString &bob);

} // namespace devserver
