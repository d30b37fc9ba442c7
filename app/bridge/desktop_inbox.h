#pragma once
// The desktop inbox: files dropped on the window arrive for the one open conversation
// that listens, and a paste asks the program for the clipboard's files or picture.
// Every file comes as a PickedFile holding a path and no bytes.

#include "bridge/picked_file.h"

#include "embed/value.h"

#include <QCoroTask>
#include <QList>

#include <functional>

class QObject;

namespace mv {

// The program's file descriptions as PickedFiles, in order: items that are not maps or
// name neither a name nor a path are skipped; a size sent as text is parsed, and one
// below 1 is read from the disk when there is a path.
QList<PickedFile> filesOf(const embed::Value &answer);

// Makes the conversation the one that receives drops (replacing any earlier one).
void listenDesktopInbox(QObject *owner, std::function<void(const QList<PickedFile> &)> files,
                        std::function<void(bool hover)> hover);
// Stops only when that conversation is still the one listening.
void stopDesktopInbox(QObject *owner);
// "paste" on "zindle/inbox/pull": the clipboard's files, or none on any failure.
QCoro::Task<QList<PickedFile>> pullClipboardFiles();

} // namespace mv
