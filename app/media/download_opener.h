#pragma once
// Opening a downloaded file with the system's program for it. The file's name and
// type were chosen by its sender, so a file that could run by itself (an executable,
// a script, a launcher, anything with the execute bit) is never handed to the system:
// its folder is shown instead, with a warning.

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace mv {

// Whether the file could run when opened: the execute bit, a program, script or
// launcher ending, or a first line starting with "#!".
bool isRunnableFile(const QString &path);

// Opens the file (nothing on success, else the text to show). A runnable file opens
// its folder instead and gives the warning "这个文件可能不安全，已为你打开所在的文件夹".
QCoro::Task<std::optional<QString>> openDownloadedFile(QString path);

// Test seams: what opens a file and what shows a folder (empty: the system's).
void setFileOpenerForTests(std::function<std::optional<QString>(const QString &path)> opener);
void setFolderOpenerForTests(std::function<void(const QString &folder)> opener);

} // namespace mv
