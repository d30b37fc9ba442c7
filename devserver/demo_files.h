#pragma once
// The demo's files: a few file messages in the chat of two demo accounts, their bytes
// made at start and kept in object storage.

#include <QString>

namespace devserver {

class DevServerPrivate;

// A report (PDF), an archive (ZIP) and meeting notes (text) between the two accounts,
// newest last.
void loadFileDemo(DevServerPrivate &d, const QString &alice, const QString &bob);
// Makes the bytes of the demo's file messages again where storage lost them (a data
// folder from before storage kept its index), under the names the kept messages give.
void restoreFileDemo(DevServerPrivate &d);

} // namespace devserver
