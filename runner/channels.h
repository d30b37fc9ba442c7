#pragma once
// The program's side of the four channels: "zindle/media", "zindle/call",
// "zindle/inbox/pull" and the event channel "zindle/inbox".

#include "embed/method_channel.h"

#include <QString>

class QWidget;

namespace mv {

void RegisterChannels(embed::BinaryMessenger *messenger, QWidget *mainWindow);
void UnregisterChannels();

void HandleMedia(const embed::MethodCall &call, const embed::MethodResult &result);
void HandleCall(const embed::MethodCall &call, const embed::MethodResult &result);
void HandleInboxPull(const embed::MethodCall &call, const embed::MethodResult &result);

// Raises the window and opens a thread key (or "link:" + deep link) in the application.
void OpenThread(const QString &key);
// Sends one map on "zindle/inbox" while the application listens.
void EmitInboxEvent(embed::Value map);

} // namespace mv
