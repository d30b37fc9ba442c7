#pragma once
// Letting the user pick files: one file of a kind, several pictures and videos with a
// limit, and the album picker that says when more were chosen than it takes. Every
// picker runs outside the app lock's away count (the dialog takes the window's front)
// and hands back PickedFiles: bytes read up to 24 MiB, larger files by path only, and
// files over 1 GiB from the plain file dialog refused.

#include "bridge/picked_file.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

class QWidget;

namespace mv {

inline constexpr int64_t kPickLimitBytes = 1073741824;   // 1 GiB: larger files are refused
inline constexpr int64_t kPickReadLimitBytes = 25165824; // 24 MiB: larger files travel by path
inline constexpr int kAlbumLimit = 9;

// A pick the user should read about; the message is already translated.
class PickException : public std::exception {
public:
    explicit PickException(QString message) : message(std::move(message)), m_what(this->message.toUtf8()) {}
    const char *what() const noexcept override { return m_what.constData(); }
    QString message;

private:
    QByteArray m_what;
};

// What the file dialog is asked for.
struct FileDialogRequest {
    enum class Filter { any, pictures, media };
    Filter filter = Filter::any;
    bool many = false;
    bool operator==(const FileDialogRequest &) const = default;
};
// Shows the file dialog and gives the chosen paths (none: cancelled). The default is
// the system's file dialog; tests put a script here.
using FileDialogRunner = std::function<QCoro::Task<QStringList>(FileDialogRequest)>;
FileDialogRunner &fileDialogRunner();
// Runs a pick so that the time spent in it does not count as being away from the
// application (the app lock installs itself here at start-up). Empty: run as it is.
using OutsideRunner = std::function<QCoro::Task<void>(std::function<QCoro::Task<void>()>)>;
OutsideRunner &pickerOutside();

// The file dialog for a kind: "image" and "video" both: pictures and videos; "image…":
// pictures; anything else: every file. "camera" and "camera-video" fail with a
// NativeCallException (this desktop has no camera source). Nothing when cancelled.
QCoro::Task<std::optional<PickedFile>> bridgePick(QString kind);
struct PickedFiles {
    QList<PickedFile> files;
    int64_t more = 0; // how many were chosen beyond the limit
};
// Up to n pictures and videos (n of 1 or less: one through bridgePick).
QCoro::Task<PickedFiles> bridgePickMany(int n);
// A picked path as a PickedFile: its name ("media" when none), type by name, video
// length from the program, bytes up to 24 MiB. Nothing for a missing file.
QCoro::Task<std::optional<PickedFile>> pickedFromPath(QString path);
// Whole seconds of a video (asked of the program), 0 for anything else.
QCoro::Task<int64_t> videoSeconds(QString path, QString type, QString name);

// bridgePick / bridgePickMany inside pickerOutside().
QCoro::Task<std::optional<PickedFile>> pickLocalFile(QString kind);
QCoro::Task<PickedFiles> pickLocalFiles(int n);
// Up to max pictures and videos; when more were chosen, the toast "一次最多 %s 个"
// while the screen is shown; a PickException's message as a toast and no files.
QCoro::Task<QList<PickedFile>> pickFromAlbum(QWidget *context, int max = kAlbumLimit);

} // namespace mv
