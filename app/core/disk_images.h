#pragma once
// Network pictures kept on disk, so that a picture seen once loads without the network
// the next time: one folder of files named from their addresses, the loads of pictures
// (decoded off the UI thread at the asked width) and of raw bytes through it, a bounded
// cache of decoded pictures above it, and the one trim of the folder per run.
//
// A media address comes from a message, so anyone can write one: only http and https
// addresses are ever read, never a local file or another protocol. Nothing of the
// signed-in session is sent with these reads.
//
// One DiskImageCache per process, owned by the shell; the toolkit's picture views reach
// it through the loader installed at start-up (ui/toolkit/net_image.h).

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>

namespace mv {

class HttpClient;
class PictureDecodes;
template <typename T> class SharedResult;

// One network picture as a picture view asks for it: the address as the caller gave it
// (before Endpoints::media) and the width to decode at (0: the picture's own size).
struct DiskImage {
    QString url;
    int width = 0;
    bool operator==(const DiskImage &) const = default;
};
size_t qHash(const DiskImage &image, size_t seed = 0);

// The picture at the address, at its own size.
DiskImage netImageOf(const QString &url);
// The picture at the address decoded at the width in pixels (none for a width below 1).
DiskImage netImageSized(const QString &url, int width);

// A picture that could not be had: the HTTP status (0 when no answer came, the address
// may not be read, or the time ran out) and the address.
class NetImageError : public std::exception {
public:
    NetImageError(int status, QString url) : m_status(status), m_url(std::move(url)) {}
    int status() const { return m_status; }
    const QString &url() const { return m_url; }
    const char *what() const noexcept override { return "network picture could not be loaded"; }

private:
    int m_status;
    QString m_url;
};

// Bytes that came but are not a picture.
class NetImageDecodeError : public std::exception {
public:
    explicit NetImageDecodeError(QString url) : m_url(std::move(url)) {}
    const QString &url() const { return m_url; }
    const char *what() const noexcept override { return "network picture could not be decoded"; }

private:
    QString m_url;
};

// Whether a media address (after Endpoints::media) may be read: http or https with a
// host, and plain http only to this machine.
bool isWebMediaAddress(const QString &address);

// The file name of an address's copy: a hash of the whole address, "-", and its path
// and query with every character but ASCII letters, digits, ".", "_" and "-" made "_"
// (only the last 100 characters when that is longer than 120).
QString diskImageName(const QString &url);

// Decodes picture bytes, turned upright by their EXIF orientation, at the width in
// pixels when the picture is wider (width < 1: its own size). A null image when the
// bytes are not a picture. Safe on any thread.
QImage decodePicture(const QByteArray &bytes, int width);

// Limits of the folder: above kTrimAboveBytes the oldest files go until at most
// kTrimDownToBytes remain; a partial file older than kStalePartMs is left over from a
// save that never finished.
inline constexpr int64_t kTrimAboveBytes = 400LL * 1024 * 1024;
inline constexpr int64_t kTrimDownToBytes = 320LL * 1024 * 1024;
inline constexpr int64_t kStalePartMs = 3'600'000;

// The trim of the folder (blocking; `nowMs` on the process clock). Only plain files
// directly in the folder count; any failure ends it quietly.
void trimDiskImagesNow(const QString &folder, int64_t nowMs);
// The same off the UI thread, on the pool given (none: Qt's global pool).
QCoro::Task<void> trimDiskImages(QString folder, QThreadPool *pool = nullptr);

class DiskImageCache : public QObject {
    Q_OBJECT
public:
    // `folder`: where the files live (made when the first file is saved). `http`: the
    // client the pictures come through (default: the shared one for bulk bytes, whose
    // replies are read on network threads).
    explicit DiskImageCache(QString folder, QObject *parent = nullptr, HttpClient *http = nullptr);
    ~DiskImageCache() override;

    const QString &folder() const { return m_folder; }

    // Bounds of the decoded pictures kept in memory; the pictures bound also bounds the
    // decodes no view waits for any more.
    void setLimits(int pictures, int64_t bytes);
    int decodedCount() const { return int(m_order.size()); }
    int64_t decodedBytes() const { return m_decodedBytes; }

    // The decoded picture when it is in memory (null otherwise).
    QImage decoded(const DiskImage &image);

    // Loads the picture: from memory, from its file, else from the network (and then
    // keeps its file). Loads of one picture running together share one load; a failure
    // is not kept, so the next request tries again. Raises NetImageError or
    // NetImageDecodeError.
    //
    // `requester`: the view that waits for the picture. Its decode goes before others
    // while one of the views that asked for it is in view; once every one of them is
    // gone it waits behind all wanted loads: its decode runs when the threads are
    // otherwise idle, and a fetch from the network starts only once no wanted picture is
    // being fetched or decoded after its fetch, so the picture is in memory when a view
    // asks again (of those, as many as the picture bound are kept; the oldest beyond
    // fail). Without one the load is always wanted.
    QCoro::Task<QImage> load(DiskImage image, QObject *requester = nullptr);

    // Whether a view that asked for a picture is on screen now (default: none is).
    void setInView(std::function<bool(QObject *)> inView) { m_inView = std::move(inView); }
    // The threads the pictures are read and decoded on.
    PictureDecodes &decodes() { return *m_decodes; }

    // The bytes at the address: its file when present, else the network (and then keeps
    // its file). Reads of one address running together share one read. Raises
    // NetImageError, or the HttpError of a request that got no answer.
    QCoro::Task<QByteArray> netBytesOf(QString url);

    // Loads under way (read, fetched or decoded), whether a view waits for them or not.
    int loading() const { return int(m_loads.size()); }

    // Whether a trim was scheduled in this run (at the first file saved).
    bool trimScheduled() const { return m_trimScheduled; }
    // Files saved by this cache so far (whole ones, renamed into place).
    int savedFiles() const { return m_saved; }
    // Waits until the file work started so far (reads, saves, marks of use, the trim)
    // has ended.
    void waitForFiles();

private:
    QCoro::Task<QImage> fetchPicture(DiskImage image);
    QCoro::Task<QByteArray> fetchBytes(QString url);
    QString pathOf(const QString &address) const;
    void keepDecoded(const DiskImage &image, const QImage &picture);
    void save(const QString &path, const QByteArray &bytes);
    QCoro::Task<void> saveInBackground(QString path, QByteArray bytes);
    void markUsed(const QString &path);
    void addWaiter(const DiskImage &image, QObject *requester);
    bool wanted(const DiskImage &image) const;
    bool inView(const DiskImage &image) const;
    QCoro::Task<void> waitBehindWantedFetches(DiskImage image);
    bool wantedFetchUnderWay() const;
    void fetchesChanged();

    QString m_folder;
    HttpClient &m_http;
    QRandomGenerator m_random;
    bool m_trimScheduled = false;
    int m_saved = 0;

    // Decoded pictures, most recently used first.
    struct Decoded {
        DiskImage image;
        QImage picture;
    };
    std::list<Decoded> m_order;
    QHash<DiskImage, std::list<Decoded>::iterator> m_decoded;
    int64_t m_decodedBytes = 0;
    int m_pictureLimit = 500;
    int64_t m_byteLimit = 200LL * 1024 * 1024;

    QHash<DiskImage, std::shared_ptr<SharedResult<QImage>>> m_loads;
    QHash<QString, std::shared_ptr<SharedResult<QByteArray>>> m_reads;

    // The views waiting for each picture being loaded; `anyone`: one asked without a view.
    struct Waiting {
        bool anyone = false;
        QList<QPointer<QObject>> views;
    };
    QHash<DiskImage, Waiting> m_waiting;
    std::function<bool(QObject *)> m_inView;
    // The loads past their file read (fetched, then decoded); the loads waiting behind
    // the wanted ones among them, and the outcome they await, settled once none is left
    // or one of them is wanted again; whether a wanted one was left at the last change.
    QSet<DiskImage> m_fetching;
    QSet<DiskImage> m_behind;
    std::unique_ptr<SharedResult<void>> m_fetchesChanged;
    bool m_wantedFetching = false;
    // The threads the folder's files are read and written on. Not Qt's global pool: the
    // raster painter splits large fills over that pool and waits for every share, so a
    // save's fsync there would hold up a frame. Reads have threads of their own, so a
    // picture wanted on screen is never read behind saves.
    QThreadPool m_fileReads;
    QThreadPool m_fileWrites;
    // Last: its threads end before the rest of the cache goes.
    std::unique_ptr<PictureDecodes> m_decodes;
};

} // namespace mv
