#pragma once
// Desktop notifications through the desktop's notification server on the session bus
// (org.freedesktop.Notifications). One notification per thread key: a newer one for
// the same key replaces it, clearing the key closes it, and clicking it (the default
// action) hands the key to the activation callback. Without a notification server
// nothing is shown and the state reads "unsupported". UI thread only.

#include <QString>

#include <functional>

namespace mv::platform {

struct Alert {
    QString title;    // "Zindle" when empty
    QString body;
    QString icon;     // the sender's picture, fetched only over http(s)
    QString thread;   // the key handed back on a click; empty: a notification of its own
    QString sound;    // a message sound ID, "default", or "none" for silence
    QString faceName; // the name drawn as initials when there is no picture
};

// Keeps the callback that gets the thread key of a clicked notification.
void RegisterAlertActivation(std::function<void(const QString &key)> open);
// Plays the sound (unless "none") and shows the notification as soon as its picture
// is ready; returns at once.
void Notify(const Alert &alert);
// Closes the thread's notifications, or every one of them for the empty key.
void ClearAlerts(const QString &thread);
// "granted" while a notification server is on the bus, else "unsupported".
QString NotifyState();

// The notification server's text with its control characters dropped (tab and line
// feed kept) and, for a server that reads markup, "&", "<" and ">" escaped.
QString AlertText(const QString &text, bool markup);
// 16 lower-case hexadecimal digits of the 64-bit FNV-1a hash of the UTF-16 units.
QString AlertTag(const QString &text);
// The cached picture of a sender: <folder>/<AlertTag(icon + "|" + faceName)>.png,
// fresh for one day. Calls back on the UI thread with the path, or empty when there
// is no picture.
void FaceImage(const QString &icon, const QString &faceName, std::function<void(const QString &path)> done);

// Test seams: forgets every shown notification and the server's capabilities; the
// folder of the sender pictures (empty: the program's data folder).
void ResetAlertsForTests();
void SetFaceFolderForTests(const QString &folder);

} // namespace mv::platform
