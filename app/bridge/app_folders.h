#pragma once
// The application's folders on disk and the small file operations around them: the
// application folders from the environment, the four named folders (media cache,
// updates, downloads, chat wallpaper), the user's private temporary folder, and
// sizing, emptying, keeping and writing files there. No channel is involved.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace mv {

// Computed afresh on each call from the environment (never from the program):
//   home:    HOME, else USERPROFILE, else the system temporary folder;
//   roaming: APPDATA, else the user's data folder;
//   local:   LOCALAPPDATA, else the user's cache folder;
//   docs:    roaming/"Zindle Test";  cache: local/"Zindle Test"/Cache.
struct AppDirs {
    QString home;
    QString roaming;
    QString local;
    QString docs;
    QString cache;
};
AppDirs appDirs();

// "Zindle " + the environment name with a capital first letter ("Zindle Test").
QString appFolderName();

// The named folders, created with their parents (only the user may open what this
// creates). The empty text when the folder cannot be made.
QString bridgeCacheDir();        // cache/ZindleMedia
QString bridgeUpdatesDir();      // cache/ZindleUpdates
QString bridgeDownloadsDir();    // docs/ZindleDownloads
QString bridgeWallpaperFolder(); // docs/Wallpaper

// A folder only the user can open, for files that must not sit in the shared
// temporary folder: the user's runtime folder (else the cache folder) + "/Zindle Test".
// The empty text when it cannot be made private.
QString privateTempDir();

// Total bytes of the files under the folder, sub-folders included, links not followed;
// 0 for a missing folder; unreadable files are skipped.
int64_t bridgeDirSize(const QString &folder);
// Deletes every entry directly inside the folder with everything under it (links are
// removed, never followed); entries that cannot be deleted are skipped; the folder
// stays; a missing folder is no error.
void bridgeClearDir(const QString &folder);
// False for an empty path, else whether a file is there.
bool bridgeFileExists(const QString &path);
// Deletes the file when it exists; a failure throws std::runtime_error.
void bridgeDeleteFile(const QString &path);
// A new file in the media cache under a free name made from the name, holding the
// bytes; the empty text for empty bytes. A failure throws std::runtime_error.
QString bridgeWriteCache(const QString &name, const QByteArray &bytes);
// A copy of the file in the media cache under a free name made from the name; the
// same path when the file already lies directly in the media cache; the empty text
// when the path is empty or no file is there. A failure throws std::runtime_error.
QString bridgeKeepFile(const QString &path, const QString &name);
// Writes "chat-" + epoch ms + "." + extension into the wallpaper folder, then deletes
// every other file there (failures ignored); the file name, or the empty text for
// empty bytes (nothing changes then). A failure to write throws std::runtime_error.
QString bridgeKeepWallpaper(const QByteArray &bytes, const QString &extension);

} // namespace mv
