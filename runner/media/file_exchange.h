#pragma once
// Handing files to the desktop: open a received file with its application, save bytes
// through the save dialog, and put a file on the clipboard. UI thread.

#include <QByteArray>
#include <QString>

#include <functional>

class QWidget;

namespace mv {

// True for files the desktop would run rather than show: the execute bit set, or a
// launcher, script or program type.
bool IsRunnableFile(const QString &path);
// An empty text when the desktop opened the file, else the text to show: "文件没有下载好"
// for a missing path, "这个文件可能不安全，不能直接打开" for a runnable file, "没有可以打开这个文件的应用" when
// the desktop has no application for it.
QString OpenWith(const QString &path);
// The name offered in the save dialog: a safe base name (no folders, no characters
// below 32 or of \ / : * ? " < > |), "Zindle_" + epoch ms when nothing is left, and
// ".mp4" (kind "video") or ".jpg" added when it has no extension.
QString SuggestedSaveName(const QString &name, const QString &kind);
// The folder the save dialog starts in, always one that exists: the folder of the last
// save of this run while it exists, else the user's Pictures (Videos for kind "video")
// or Downloads folder, else the home folder.
QString SaveStartFolder(const QString &kind);
// Empty on success, "cancelled", or the text to show ("下载失败" for no bytes, "保存失败").
QString SaveMedia(QWidget *owner, const QByteArray &bytes, const QString &kind, const QString &name);
// Puts the file on the clipboard as a file list (and, for kind "image" that decodes,
// as PNG); false for a missing file.
bool CopyFileToClipboard(const QString &path, const QString &kind);

// Test seam: answers the save dialog (the suggested path in, the chosen path or
// empty for cancel out); nullptr: the real dialog. Either way the last save's folder
// is forgotten.
void SetSaveChooserForTests(std::function<QString(const QString &suggested)> chooser);

} // namespace mv
