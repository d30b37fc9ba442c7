#include "core/disk_images.h"

#include "core/async.h"
#include "core/background_thread.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/disk_images_decodes.h"
#include "core/endpoints.h"
#include "core/http_client.h"
#include "core/picture_scale.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QScopeGuard>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace mv {

namespace {

constexpr int64_t kFetchLimitMs = 45'000;
constexpr int64_t kUsedRefreshMs = 86'400'000; // a file's use is written at most once a day
constexpr int64_t kTrimDelayMs = 20'000;
constexpr int kNameKeep = 100;
constexpr int kNameLimit = 120;

bool nameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '_' ||
           u == '-';
}

// The signed 64-bit value in lower-case hexadecimal, "n" instead of the minus sign.
QString signedHex(uint64_t h)
{
    if (h >> 63)
        return QLatin1Char('n') + QString::number(uint64_t(0) - h, 16);
    return QString::number(h, 16);
}

// The file at the path when it holds at least one byte: its bytes; nothing when it is
// missing, empty or unreadable. `unreadable` says whether a file was there but could
// not be read.
std::optional<QByteArray> readCached(const QString &path, bool *unreadable)
{
    *unreadable = false;
    const QFileInfo info(path);
    if (!info.exists() || info.size() < 1)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *unreadable = true;
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

// Runs the work unless a run of the same key is under way, and completes with that
// run's outcome; the key is forgotten once its run ended, so a later call runs anew.
template <typename T, typename Key, typename Work>
QCoro::Task<T> joinShared(const QObject *owner, QHash<Key, std::shared_ptr<SharedResult<T>>> *runs, Key key,
                          Work work)
{
    std::shared_ptr<SharedResult<T>> run = runs->value(key);
    if (!run) {
        run = std::make_shared<SharedResult<T>>();
        runs->insert(key, run);
    }
    CoGuard alive(owner);
    std::exception_ptr error;
    T value{};
    try {
        QCoro::Task<T> joined = run->join(std::move(work));
        value = co_await std::move(joined);
    } catch (...) {
        error = std::current_exception(); // passed on below, once the run is forgotten
    }
    if (alive && !run->pending() && runs->value(key) == run)
        runs->remove(key);
    if (error)
        std::rethrow_exception(error);
    co_return value;
}

} // namespace

size_t qHash(const DiskImage &image, size_t seed) { return qHashMulti(seed, image.url, image.width); }

DiskImage netImageOf(const QString &url) { return DiskImage{url, 0}; }

DiskImage netImageSized(const QString &url, int width) { return DiskImage{url, std::max(0, width)}; }

bool isWebMediaAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return transportAllowed(url);
}

QString diskImageName(const QString &url)
{
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const QChar c : url) {
        hash ^= c.unicode();
        hash *= 0x100000001b3ULL;
    }
    const QUrl parsed(url);
    QString body = url;
    if (parsed.isValid()) {
        body = parsed.path(QUrl::FullyEncoded);
        if (parsed.hasQuery())
            body += QLatin1Char('?') + parsed.query(QUrl::FullyEncoded);
    }
    for (QChar &c : body) {
        if (!nameChar(c))
            c = QLatin1Char('_');
    }
    if (body.size() > kNameLimit)
        body = body.right(kNameKeep);
    return signedHex(hash) + QLatin1Char('-') + body;
}

namespace {

// The bytes of a picture being decoded; once the decodes close, the decoder reads no more
// and gives up at once.
class DecodedBytes : public QBuffer {
protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        return decodesClosing() ? -1 : QBuffer::readData(data, maxSize);
    }
};

} // namespace

QImage decodePicture(const QByteArray &bytes, int width)
{
    DecodedBytes buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The width asked for is the upright picture's.
    const QSize upright = shownSize(reader);
    QSize size;
    if (width > 0 && upright.isValid() && !upright.isEmpty() && upright.width() > width)
        size = QSize(width, std::max(1, int(std::lround(double(upright.height()) * width / upright.width()))));
    return readPicture(reader, size);
}

void trimDiskImagesNow(const QString &folder, int64_t nowMs)
{
    QDir dir(folder);
    if (!dir.exists())
        return;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    struct Kept {
        QString path;
        int64_t size;
        int64_t modifiedMs;
    };
    std::vector<Kept> kept;
    int64_t total = 0;
    for (const QFileInfo &info : entries) {
        if (!info.isFile() || info.isSymLink())
            continue;
        const int64_t modified = info.lastModified().toMSecsSinceEpoch();
        if (info.fileName().endsWith(QLatin1String(".part"))) {
            if (nowMs - modified > kStalePartMs) {
                if (!QFile::remove(info.filePath()))
                    return;
                continue;
            }
        }
        kept.push_back({info.filePath(), info.size(), modified});
        total += info.size();
    }
    if (total <= kTrimAboveBytes)
        return;
    std::sort(kept.begin(), kept.end(), [](const Kept &a, const Kept &b) { return a.modifiedMs < b.modifiedMs; });
    for (const Kept &k : kept) {
        if (total <= kTrimDownToBytes)
            return;
        if (!QFile::remove(k.path))
            return;
        total -= k.size;
    }
}

QCoro::Task<void> trimDiskImages(QString folder, QThreadPool *pool)
{
    const int64_t now = nowMs();
    // Futures and functions are made in statements of their own: a temporary with copies
    // inside a co_await expression is destroyed twice by this compiler.
    QFuture<void> work = QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(),
                                           [folder, now] { trimDiskImagesNow(folder, now); });
    co_await work;
}

DiskImageCache::DiskImageCache(QString folder, QObject *parent, HttpClient *http)
    : QObject(parent), m_folder(std::move(folder)), m_http(http ? *http : mvBulkHttp()),
      m_random(QRandomGenerator::global()->generate()), m_fetchesChanged(std::make_unique<SharedResult<void>>()),
      m_decodes(std::make_unique<PictureDecodes>())
{
    m_fileReads.setMaxThreadCount(2);
    m_fileWrites.setMaxThreadCount(2);
    m_fileReads.setExpiryTimeout(30'000);
    m_fileWrites.setExpiryTimeout(30'000);
}

DiskImageCache::~DiskImageCache()
{
    // Loads waiting behind others end now, as loads that were gone.
    CoGuard::markEnded(this);
    m_fetchesChanged->settle();
}

void DiskImageCache::waitForFiles()
{
    m_fileReads.waitForDone();
    m_fileWrites.waitForDone();
}

void DiskImageCache::setLimits(int pictures, int64_t bytes)
{
    m_pictureLimit = std::max(0, pictures);
    m_byteLimit = std::max<int64_t>(0, bytes);
    // More decodes than the cache holds would only push each other out.
    m_decodes->setUnwantedLimit(m_pictureLimit);
    keepDecoded({}, {});
}

QImage DiskImageCache::decoded(const DiskImage &image)
{
    const auto it = m_decoded.constFind(image);
    if (it == m_decoded.constEnd())
        return {};
    m_order.splice(m_order.begin(), m_order, *it);
    return (*it)->picture;
}

// Puts the picture first (a null one only enforces the bounds), then drops the least
// recently used ones beyond the bounds.
void DiskImageCache::keepDecoded(const DiskImage &image, const QImage &picture)
{
    if (!picture.isNull()) {
        if (const auto it = m_decoded.constFind(image); it != m_decoded.constEnd()) {
            m_decodedBytes -= (*it)->picture.sizeInBytes();
            m_order.erase(*it);
            m_decoded.erase(it);
        }
        m_order.push_front(Decoded{image, picture});
        m_decoded.insert(image, m_order.begin());
        m_decodedBytes += picture.sizeInBytes();
    }
    while (!m_order.empty() && (int(m_order.size()) > m_pictureLimit || m_decodedBytes > m_byteLimit)) {
        m_decodedBytes -= m_order.back().picture.sizeInBytes();
        m_decoded.remove(m_order.back().image);
        m_order.pop_back();
    }
}

QString DiskImageCache::pathOf(const QString &address) const
{
    if (m_folder.isEmpty())
        return {};
    return QDir(m_folder).filePath(diskImageName(address));
}

void DiskImageCache::addWaiter(const DiskImage &image, QObject *requester)
{
    Waiting &waiting = m_waiting[image];
    if (!requester) {
        waiting.anyone = true;
        return;
    }
    waiting.views.removeAll(nullptr);
    if (!waiting.views.contains(requester))
        waiting.views.append(requester);
    // A load that waited behind the others is wanted again: it goes now.
    if (m_behind.contains(image) && m_fetchesChanged->pending())
        m_fetchesChanged->settle();
}

bool DiskImageCache::wantedFetchUnderWay() const
{
    return std::any_of(m_fetching.cbegin(), m_fetching.cend(), [this](const DiskImage &i) { return wanted(i); });
}

// The loads waiting behind the others are woken only once none of them that is wanted
// is left (one pass over the fetches per change, not one per waiting load).
void DiskImageCache::fetchesChanged()
{
    if (!m_fetchesChanged->pending())
        return;
    m_wantedFetching = wantedFetchUnderWay();
    if (!m_wantedFetching)
        m_fetchesChanged->settle();
}

QCoro::Task<void> DiskImageCache::waitBehindWantedFetches(DiskImage image)
{
    if (wanted(image) || !wantedFetchUnderWay())
        co_return;
    CoGuard alive(this);
    m_behind.insert(image);
    m_wantedFetching = true;
    const auto leave = qScopeGuard([this, alive, image] {
        if (alive)
            m_behind.remove(image);
    });
    do {
        if (!m_fetchesChanged->pending())
            m_fetchesChanged->begin();
        co_await m_fetchesChanged->wait();
    } while (alive && !wanted(image) && m_wantedFetching);
}

bool DiskImageCache::wanted(const DiskImage &image) const
{
    const auto it = m_waiting.constFind(image);
    if (it == m_waiting.constEnd() || it->anyone)
        return true;
    return std::any_of(it->views.cbegin(), it->views.cend(), [](const QPointer<QObject> &v) { return !v.isNull(); });
}

bool DiskImageCache::inView(const DiskImage &image) const
{
    const auto it = m_waiting.constFind(image);
    if (!m_inView || it == m_waiting.constEnd())
        return false;
    return std::any_of(it->views.cbegin(), it->views.cend(),
                       [this](const QPointer<QObject> &v) { return v && m_inView(v.data()); });
}

QCoro::Task<QImage> DiskImageCache::load(DiskImage image, QObject *requester)
{
    if (const QImage hit = decoded(image); !hit.isNull())
        co_return hit;
    addWaiter(image, requester);
    QCoro::Task<QImage> shared = joinShared(this, &m_loads, image, [this, image] { return fetchPicture(image); });
    co_return co_await std::move(shared);
}

QCoro::Task<QImage> DiskImageCache::fetchPicture(DiskImage image)
{
    CoGuard alive(this);
    // The views that waited are forgotten with the load, however it ends.
    const auto forget = qScopeGuard([this, alive, image] {
        if (alive)
            m_waiting.remove(image);
    });
    const auto wantedNow = [this, image] { return wanted(image); };
    const auto inViewNow = [this, image] { return inView(image); };
    const QString address = Endpoints::media(image.url);
    if (!isWebMediaAddress(address))
        throw NetImageError(0, address);
    const QString path = pathOf(address);
    const int width = image.width;
    if (!path.isEmpty()) {
        // A copy that cannot be read or is not a picture is deleted and fetched again.
        QFuture<std::optional<QImage>> read = m_decodes->run(
            [path, width] {
                bool unreadable = false;
                const std::optional<QByteArray> bytes = readCached(path, &unreadable);
                QImage picture = bytes ? decodePicture(*bytes, width) : QImage();
                if (unreadable || (bytes && picture.isNull()))
                    QFile::remove(path);
                return picture;
            },
            wantedNow, inViewNow);
        const std::optional<QImage> fromQueue = co_await read;
        if (!alive || !fromQueue) // gone, or dropped from the decodes no view waits for
            throw NetImageError(0, address);
        const QImage fromDisk = *fromQueue;
        if (!fromDisk.isNull()) {
            markUsed(path);
            keepDecoded(image, fromDisk);
            co_return fromDisk;
        }
    }
    // A picture no view waits for any more is fetched only once the wanted ones are in.
    QCoro::Task<void> turn = waitBehindWantedFetches(image);
    co_await std::move(turn);
    if (!alive)
        throw NetImageError(0, address);
    m_fetching.insert(image);
    const auto fetched = qScopeGuard([this, alive, image] {
        if (alive && m_fetching.remove(image))
            fetchesChanged();
    });
    HttpResponse response;
    try {
        const QUrl target(address);
        QCoro::Task<HttpResponse> get = m_http.get(target, {}, kFetchLimitMs);
        response = co_await std::move(get);
    } catch (const HttpError &) {
        throw NetImageError(0, address);
    }
    if (!alive)
        throw NetImageError(0, address);
    if (response.status != 200 || response.body.isEmpty())
        throw NetImageError(response.status, address);
    const QByteArray body = response.body;
    QFuture<std::optional<QImage>> decode =
        m_decodes->run([body, width] { return decodePicture(body, width); }, wantedNow, inViewNow);
    const std::optional<QImage> decodedBody = co_await decode;
    if (!alive)
        throw NetImageError(0, address);
    if (!decodedBody) {
        // Dropped from the decodes no view waits for: the bytes are kept for the next
        // view all the same (a copy that is not a picture is fetched again when read).
        if (!path.isEmpty())
            save(path, body);
        throw NetImageError(0, address);
    }
    const QImage picture = *decodedBody;
    if (picture.isNull())
        throw NetImageDecodeError(address);
    if (!path.isEmpty())
        save(path, body);
    keepDecoded(image, picture);
    co_return picture;
}

QCoro::Task<QByteArray> DiskImageCache::netBytesOf(QString url)
{
    QCoro::Task<QByteArray> shared = joinShared(this, &m_reads, url, [this, url] { return fetchBytes(url); });
    co_return co_await std::move(shared);
}

QCoro::Task<QByteArray> DiskImageCache::fetchBytes(QString url)
{
    CoGuard alive(this);
    const QString address = Endpoints::media(url);
    if (!isWebMediaAddress(address))
        throw NetImageError(0, address);
    const QString path = pathOf(address);
    if (!path.isEmpty()) {
        QFuture<std::optional<QByteArray>> read = QtConcurrent::run(&m_fileReads, [path] {
            backgroundThread();
            bool unreadable = false;
            return readCached(path, &unreadable);
        });
        const std::optional<QByteArray> fromDisk = co_await read;
        if (!alive)
            throw NetImageError(0, address);
        if (fromDisk) {
            markUsed(path);
            co_return *fromDisk;
        }
    }
    const QUrl target(address);
    QCoro::Task<HttpResponse> get = m_http.get(target, {}, kFetchLimitMs);
    const HttpResponse response = co_await std::move(get);
    if (!alive)
        throw NetImageError(0, address);
    if (response.status != 200 || response.body.isEmpty())
        throw NetImageError(response.status, address);
    if (!path.isEmpty())
        save(path, response.body);
    co_return response.body;
}

void DiskImageCache::markUsed(const QString &path)
{
    const int64_t now = nowMs();
    (void)QtConcurrent::run(&m_fileReads, [path, now] {
        backgroundThread();
        QFile file(path);
        const QDateTime modified = QFileInfo(path).lastModified();
        if (!modified.isValid() || now - modified.toMSecsSinceEpoch() <= kUsedRefreshMs)
            return;
        if (file.open(QIODevice::Append))
            file.setFileTime(QDateTime::fromMSecsSinceEpoch(now), QFileDevice::FileModificationTime);
    });
}

void DiskImageCache::save(const QString &path, const QByteArray &bytes)
{
    startDetached(saveInBackground(path, bytes));
}

QCoro::Task<void> DiskImageCache::saveInBackground(QString path, QByteArray bytes)
{
    CoGuard alive(this);
    // Each save writes its own partial file, so two saves of one name never mix; the
    // last rename wins.
    const QString partial = path + QLatin1Char('.') + QString::number(m_random.bounded(1u << 30)) +
                            QStringLiteral(".part");
    const QString folder = m_folder;
    QFuture<bool> write = QtConcurrent::run(&m_fileWrites, [folder, partial, path, bytes] {
        backgroundThread();
        if (!QDir().mkpath(folder))
            return false;
        QFile file(partial);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
        bool ok = file.write(bytes) == bytes.size() && file.flush();
#ifdef Q_OS_UNIX
        ok = ok && ::fsync(file.handle()) == 0;
#endif
        file.close();
        std::error_code error;
        if (ok)
            std::filesystem::rename(partial.toStdU16String(), path.toStdU16String(), error);
        if (!ok || error) {
            QFile::remove(partial);
            return false;
        }
        return true;
    });
    const bool saved = co_await write;
    if (!alive || !saved)
        co_return;
    ++m_saved;
    if (m_trimScheduled)
        co_return;
    m_trimScheduled = true;
    clock().schedule(
        kTrimDelayMs, [this, folder] { startDetached(trimDiskImages(folder, &m_fileWrites)); }, this);
}

} // namespace mv
