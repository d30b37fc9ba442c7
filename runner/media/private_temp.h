#pragma once
// The program's private folder for temporary files: inbox copies, pasted pictures,
// files put on the clipboard, recordings and video work. It lies under the user's
// runtime folder (or the cache folder when there is none), is opened to the user
// alone (0700), and files in it are created exclusively, never over an existing one.

#include "host_export.h"
#include <QByteArray>
#include <QString>

namespace mv {

// The private folder followed by a slash (created, and narrowed to 0700, on every ask);
// empty when no private folder can be made (a link in its place, another owner).
QString PrivateTempFolder();
// A sub-folder of the private folder ("inbox", "copy", …), created 0700, followed by
// a slash; empty when it cannot be made.
QString PrivateSubfolder(const QString &name);
// Creates the file only when nothing exists at the path (0600, links not followed)
// and writes every byte; a short write removes it. True when every byte was written.
ZINDLE_HOST_EXPORT bool CreateExclusive(const QString &path, const QByteArray &bytes);
// Copies a file to a path where nothing exists yet (0600); false on any failure, a
// partly written copy removed.
bool CopyExclusive(const QString &from, const QString &to);

// 20 upper-case hexadecimal digits of a new GUID, for fresh file names.
QString NewGuidDigits();

// Test seam: the folder under which the private folder is made (empty: the desktop's).
void SetPrivateTempBaseForTests(const QString &base);

} // namespace mv
