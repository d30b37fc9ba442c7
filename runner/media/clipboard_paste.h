#pragma once
// "paste" on "zindle/inbox/pull": the clipboard's media files, else its picture, as
// files in the inbox. Text is never read here.

#include "embed/value.h"

#include <QByteArray>
#include <QImage>
#include <QStringList>

#include <functional>

namespace mv {

// What was taken from the clipboard on the UI thread, handed to the worker.
struct PasteJob {
    QStringList paths; // media files, clipboard order
    QByteArray png;    // the clipboard's own PNG bytes
    QImage picture;    // only when there are neither files nor PNG bytes
};

// True for the 13 extensions a paste takes (pictures and videos).
bool IsPasteMedia(const QString &path);
// UI thread: the snapshot of the clipboard (files first, then PNG bytes, then a picture).
PasteJob TakePasteSnapshot();
// Any thread: copies the files into the inbox, or writes the picture there as
// "zindle-paste-" + digits + ".png"; the file descriptors.
embed::Value::List RunPaste(const PasteJob &job);
// UI thread: snapshot, worker, and the reply (always a list) on the UI thread.
void PasteFiles(std::function<void(embed::Value::List files)> reply);

} // namespace mv
