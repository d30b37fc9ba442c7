#pragma once
// The one record of the media files the app holds on disk: the user's downloads
// (listed: the downloads folder, shown on the downloads page) and the automatic media
// cache (unlisted: the sender's own copy kept after an upload, media fetched in the
// background), both in one list that outlives every account. Beside it, the map from
// media addresses to local files, the key media caches are indexed by, and the plain
// read of a media address.
//
// One DownloadCenter per process, owned by the shell. Everything runs on the UI thread.

#include "bridge/file_exchange.h"
#include "media/visual_media.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace mv {

class TextMessage;

enum class DownloadState { running, done, failed };

struct DownloadItem {
    QString id;
    QString name;
    QString url; // as the message stores it (before Endpoints::media)
    bool listed = true;
    int64_t received = 0;
    int64_t total = 0; // below 1: unknown
    DownloadState state = DownloadState::running;
    QString path; // empty until done
    int64_t seen = 0; // epoch ms of the last use; 0 for one never finished

    // received / total within 0..1; 0 while the total is unknown.
    double progress() const;
    bool operator==(const DownloadItem &) const = default;
};

// The key of a message's media in every media cache: its URL, else its client message
// ID, else kind + ":" + size + ":" + name.
QString mediaCacheKey(const TextMessage &message);
// The path of the address when it parses with a path, else the address itself: two
// addresses of one stored object (another host, port or query) share it.
QString objectKey(const QString &url);
// The bytes at a media address (only http and https, never with credentials), or
// nothing for an empty address, a status outside 200..299, an empty body, any failure
// or 45 s without the whole answer.
QCoro::Task<std::optional<QByteArray>> fetchMediaBytes(QString url);

class DownloadCenter : public QObject {
    Q_OBJECT
public:
    // How a download is run (the bridge's runDownload unless a test replaces it).
    using Runner = std::function<QCoro::Task<void>(QString url, QString name, FetchProgress progress,
                                                   std::function<void(bool ok, const QString &path)> done,
                                                   QString folder)>;
    // Where the two kinds of file go (made on demand).
    struct Folders {
        std::function<QString()> downloads;
        std::function<QString()> cache;
    };

    explicit DownloadCenter(QObject *parent = nullptr);
    // Test seam: the runner and folders to use from now on.
    DownloadCenter(Runner runner, Folders folders, QObject *parent = nullptr);

    // The items, newest first.
    const QList<DownloadItem> &items() const { return m_items; }

    // Starts the download of the address, or gives the item that already has it: a
    // running one, or a finished one whose file is still there (keeping its `listed`).
    DownloadItem start(const QString &url, const QString &name, int64_t size, bool listed = true);
    // A background fetch into the automatic cache.
    void warmCache(const QString &url, const QString &name, int64_t size = 0);
    // After an upload: keeps the sender's copy (the file at `path` when there, else the
    // bytes) in the media cache as a finished unlisted item of the address. A download
    // of that address still running is dropped, its file with it.
    QCoro::Task<void> keepLocal(QString url, QByteArray bytes, QString name, QString path, int64_t size);
    // The item of the address: exactly that address first, else one of the same object.
    std::optional<DownloadItem> find(const QString &url) const;
    // The file of the address's finished item when it is still there (the use is noted).
    std::optional<QString> cachedPath(const QString &url);
    // Notes the use of the address's item.
    void touch(const QString &url);
    // Runs the item's download again (same id, place and `listed`).
    void retry(const QString &id);
    // Deletes an item that is not running, with its file.
    void remove(const QString &id);
    // The listed items that are running, failed, or done with their file there.
    QList<DownloadItem> visible() const;

    // Evicts the oldest unlisted files while 20 or more are left besides `keepPath` or
    // they add up to more than 400 MiB; listed downloads are never evicted.
    void pruneAutoCache(const QString &keepPath = {});
    // Loads the stored list, once per process: entries whose file is gone are dropped.
    void restore();
    // Stores the finished items.
    void remember() const;

    // The local file of a media address (also found by its path part).
    void rememberMediaFile(const QString &url, const QString &path);
    std::optional<QString> rememberedMediaFile(const QString &url) const;
    // Forgets the remembered media files and empties the visual caches.
    void clearVisualCaches();
    // The first frames, ratios, sent pictures and picture sources of media messages.
    VisualCaches &visuals() { return *m_visuals; }
    // Bytes held by the visual caches (frames and sent pictures).
    int64_t visualCacheBytes() const;

    static constexpr int kAutoCacheCount = 20;
    static constexpr int64_t kAutoCacheBytes = 400LL * 1024 * 1024;

signals:
    void changed();

private:
    qsizetype indexOf(const QString &url) const;
    qsizetype indexOfId(const QString &id) const;
    QString newId();
    void run(const QString &id);

    Runner m_runner;
    Folders m_folders;
    QList<DownloadItem> m_items;
    int m_counter = 0;
    bool m_restored = false;
    // The run each running item waits for; a completion of any other run is stale.
    QHash<QString, int> m_runs;
    int m_runCounter = 0;
    QHash<QString, QString> m_filePaths;
    VisualCaches *m_visuals;
};

} // namespace mv
