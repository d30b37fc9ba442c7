#pragma once
// The inbox: files dropped on the window or pasted from the clipboard are copied into
// a private folder first, and the application gets the path of the copy. Also the
// small file helpers that the other file services share.

#include "embed/value.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>

namespace mv {

// The text after the last slash; the whole path when it has none.
QString FileName(const QString &path);
// The end of FileName from its last "." on, dot included, lower-cased; "" without a dot.
QString FileExtension(const QString &path);
// The size in bytes, or -1 when it cannot be read.
int64_t FileSize(const QString &path);
// The MIME type of FileExtension in the program's table of 23 types, or "".
QString MimeType(const QString &path);

// The inbox folder, followed by a slash (created, private); empty when it cannot be made.
QString InboxFolder();
// Copies the file into the inbox as "zindle-" + 20 hexadecimal digits + "-" + its name;
// the copy's path, or the given path when copying failed.
QString CopyToInbox(const QString &path);
// The map {name, path, type, size} the application receives for one file: name and
// type from the source, path and size (0 when unreadable) from the file used.
embed::Value DescribeFile(const QString &source, const QString &use);
// Each path copied and described, in order.
embed::Value::List CopyAndDescribe(const QStringList &paths);
// Deletes the inbox files last written more than a day before now (epoch ms); files
// from the future and sub-folders stay.
void CleanInbox(int64_t nowMs);
// Starts CleanInbox on its own thread, once per process.
void StartInboxCleanup();

// The local files (folders left out) among the dropped or pasted URLs.
QStringList LocalFilesOf(const QList<QUrl> &urls);

} // namespace mv
