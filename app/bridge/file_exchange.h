#pragma once
// Moving media between the services, the disk, the clipboard and other programs: the
// name suggested for a saved or copied medium, copying a picture or video to the
// clipboard, saving through the program's save dialog, and downloading to a file with
// progress (the download center and the update service use it). Media addresses are
// rewritten by Endpoints::media first; only https (and http to this machine) is
// fetched.

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

namespace mv {

// (received, total): total is the content length, 0 when the server sent none.
using FetchProgress = std::function<void(int64_t received, int64_t total)>;

// The given name when it holds a "."; else "Zindle_" + epoch ms + "." + the extension
// of the address's last segment (at most 5 characters, lower-cased), or "mp4" for a
// video and "jpg" for anything else.
QString mediaFileName(const QString &url, const QString &kind, const QString &name);
// Only pictures and videos can be copied to the clipboard.
bool bridgeCanCopyMedia(const QString &kind);

// Streams the body of a plain GET (no service headers) into the file, created or
// emptied, reporting progress at the first chunk, at most every 150 ms after it, and
// at the end with the total (received when no length came). True when the whole body
// was written. False, with the file untouched, for a status outside 200..299 or an
// address that may not be fetched; false, with what was written removed, for a
// transport failure, a body shorter than announced or 60 s without data. A failure to
// write throws std::runtime_error.
QCoro::Task<bool> fetchTo(QUrl url, QString file, FetchProgress progress = {});

// A copy of the medium on the clipboard; nothing on success, else the text to show.
QCoro::Task<std::optional<QString>> copyMedia(QString url, QString kind, QString name);
// Saves the medium through the program's save dialog: nothing on success, the empty
// text when the user cancelled, else the text to show. Without a save dialog in the
// program the address is opened in the browser instead.
QCoro::Task<std::optional<QString>> saveMedia(QString url, QString kind, QString name);
// Downloads into the folder (default: the downloads folder) under a free name, so no
// file is ever overwritten; the outcome comes only through `done`: (true, path) or
// (false, ""). The body is written to a partial file beside it (name + "." + number +
// ".part"), renamed once whole and deleted on every failure.
QCoro::Task<void> runDownload(QString url, QString name, FetchProgress progress,
                              std::function<void(bool ok, const QString &path)> done, QString folder = {});

// Hands an address to the system's URL handler. Only http and https addresses with a
// host, mailto addresses and the application's own scheme are opened; anything else
// is dropped. True when the handler took it (false also when no browser started).
bool bridgeOpenUrl(const QUrl &url);
// The same for a text: trimmed and read strictly; a text that does not parse is dropped.
bool bridgeOpenUrl(const QString &address);
// The address rewritten by Endpoints::media, then opened as above; nothing is reported.
void openExternal(const QString &url);
// Test seam: where opened addresses go instead of the system (empty: the system).
void setUrlOpenerForTests(std::function<bool(const QUrl &)> opener);

} // namespace mv
