#pragma once
// The hand-over from worker threads to the UI thread, and the small helpers that the
// rest of the program shares.

#include <QByteArray>
#include <QString>

#include <functional>

class QObject;

namespace mv {

using UiTask = std::function<void()>;

// Any thread: queues the task and wakes the UI thread (one wake-up per task).
void PostToUi(UiTask task);
// UI thread only: runs every queued task in posting order, outside the lock.
void DrainUiQueue();
// The object that receives the wake-up event on the UI thread (the main window).
void SetUiWindow(QObject *window);
// The wake-up event type; the main window hands it to DrainUiQueue.
int UiWakeEventType();

// UTF-16 to UTF-8: unpaired surrogates become U+FFFD.
QByteArray Narrow(const QString &text);
// UTF-8 to UTF-16: invalid sequences become U+FFFD.
QString Widen(const QByteArray &utf8);
// Creates or truncates the file and writes every byte; on a short or failed write the
// file is removed. Returns true when every byte was written.
bool WriteWholeFile(const QString &path, const char *bytes, qint64 length);
// The folder holding the program file.
QString ExeDirectory();
// A file path up to, and without, its last slash or backslash; the path itself when
// it has neither.
QString DirectoryOfFile(const QString &path);
// The user's local application-data folder for this program (created when missing),
// or empty when there is none.
QString AppDataFolder();
// The name of the program's per-user key ("Software/Zindle Test"); its values live in
// the settings file of platform/registry_store.h.
QString RegistryKeyPath();

} // namespace mv
