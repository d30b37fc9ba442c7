#pragma once
// The program's side of the four channels: "zindle/media", "zindle/call",
// "zindle/inbox/pull" and the event channel "zindle/inbox". Every method is listed
// here with its named arguments and their defaults; each call gets exactly one reply.
// Everything runs on the UI thread; workers answer through the UI task queue.

#include "host_export.h"
#include "embed/method_channel.h"

#include <QString>

#include <functional>

class QWidget;

namespace mv {

inline const QString kMediaChannel = QStringLiteral("zindle/media");
inline const QString kCallChannel = QStringLiteral("zindle/call");
inline const QString kInboxPullChannel = QStringLiteral("zindle/inbox/pull");
inline const QString kInboxChannel = QStringLiteral("zindle/inbox");

// Called once when the main window is created, and once when it goes away.
void RegisterChannels(embed::BinaryMessenger *messenger, QWidget *mainWindow, QWidget *viewWindow = nullptr);
void UnregisterChannels();

void HandleMedia(const embed::MethodCall &call, const embed::MethodResult &result);
void HandleCall(const embed::MethodCall &call, const embed::MethodResult &result);
void HandleInboxPull(const embed::MethodCall &call, const embed::MethodResult &result);

// The work behind one method. It gets the arguments as read: a map holding every
// argument of the method under its name, each of its kind (bool, 64-bit integer,
// double, text or bytes; "maxEdge" and "count" as 32-bit integers), defaults filled in.
// It answers exactly once, at once or later from the UI thread.
using MethodWork = std::function<void(const embed::Value &args, const embed::MethodResult &result)>;
// Installs (or with an empty work removes) the work of a listed method. Methods whose
// work is not built yet answer "not implemented" until then.
void SetMethodWork(const QString &channel, const QString &method, MethodWork work);

// Shows and raises the window and opens a thread key (or "link:" + deep link) in the
// application; the key also waits as the pending alert until "takeAlert" takes it.
void OpenThread(const QString &key);
// Sends one map on "zindle/inbox" while the application listens; dropped otherwise.
void EmitInboxEvent(embed::Value map);

// Runs a job on a new detached thread and answers success with its value on the UI
// thread (null when the job fails or no thread can be started).
using ChannelJob = std::function<embed::Value()>;
void Background(const embed::MethodResult &result, ChannelJob job);

// A fresh file name in the program's private temporary folder: prefix, 20 upper-case
// hexadecimal digits of a new GUID, suffix; empty without a private folder. Nothing is
// created: create it with CreateExclusive (media/private_temp.h).
ZINDLE_HOST_EXPORT QString TempMediaPath(const QString &prefix, const QString &suffix);

// Test seam: forgets the pending alert and every installed work.
void ResetChannelsForTests();

} // namespace mv
