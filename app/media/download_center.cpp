#include "media/download_center.h"

#include "bridge/app_folders.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/disk_images.h"
#include "core/endpoints.h"
#include "core/http_client.h"
#include "core/json.h"
#include "core/local_store.h"
#include "core/text_message.h"

#include <QFile>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

namespace mv {

namespace {

constexpr int64_t kFetchLimitMs = 45'000;

// A file of the center's own records; a failure to delete leaves it (it is listed
// nowhere any more and goes with the folder).
void deleteQuietly(const QString &path)
{
    if (path.isEmpty())
        return;
    try {
        bridgeDeleteFile(path);
    } catch (const std::runtime_error &) {
    }
}

// The path part of an address that parses with one, else nothing.
std::optional<QString> pathPart(const QString &url)
{
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.path().isEmpty())
        return std::nullopt;
    return parsed.path();
}

} // namespace

double DownloadItem::progress() const
{
    if (total < 1)
        return 0;
    return std::clamp(double(received) / double(total), 0.0, 1.0);
}

QString mediaCacheKey(const TextMessage &message)
{
    if (!message.mediaURL().isEmpty())
        return message.mediaURL();
    if (!message.clientMsgID().isEmpty())
        return message.clientMsgID();
    return message.mediaKind() + QLatin1Char(':') + QString::number(message.mediaSize()) + QLatin1Char(':') +
           message.mediaName();
}

QString objectKey(const QString &url) { return pathPart(url).value_or(url); }

QCoro::Task<std::optional<QByteArray>> fetchMediaBytes(QString url)
{
    if (url.isEmpty())
        co_return std::nullopt;
    const QString address = Endpoints::media(url);
    if (!isWebMediaAddress(address))
        co_return std::nullopt;
    try {
        const QUrl target(address);
        QCoro::Task<HttpResponse> get = mvHttp().get(target, {}, kFetchLimitMs);
        const HttpResponse response = co_await std::move(get);
        if (response.status < 200 || response.status > 299 || response.body.isEmpty())
            co_return std::nullopt;
        co_return response.body;
    } catch (const HttpError &) {
        co_return std::nullopt;
    }
}

DownloadCenter::DownloadCenter(QObject *parent)
    : DownloadCenter(
          [](QString url, QString name, FetchProgress progress, std::function<void(bool, const QString &)> done,
             QString folder) {
              return runDownload(std::move(url), std::move(name), std::move(progress), std::move(done),
                                 std::move(folder));
          },
          Folders{&bridgeDownloadsDir, &bridgeCacheDir}, parent)
{
}

DownloadCenter::DownloadCenter(Runner runner, Folders folders, QObject *parent)
    : QObject(parent), m_runner(std::move(runner)), m_folders(std::move(folders)), m_visuals(new VisualCaches(this))
{
}

qsizetype DownloadCenter::indexOf(const QString &url) const
{
    if (url.isEmpty())
        return -1;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].url == url)
            return i;
    }
    const QString key = objectKey(url);
    if (key.isEmpty())
        return -1;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (objectKey(m_items[i].url) == key)
            return i;
    }
    return -1;
}

qsizetype DownloadCenter::indexOfId(const QString &id) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].id == id)
            return i;
    }
    return -1;
}

QString DownloadCenter::newId() { return QStringLiteral("dl%1-%2").arg(nowMs()).arg(m_counter++); }

std::optional<DownloadItem> DownloadCenter::find(const QString &url) const
{
    const qsizetype i = indexOf(url);
    if (i < 0)
        return std::nullopt;
    return m_items[i];
}

DownloadItem DownloadCenter::start(const QString &url, const QString &name, int64_t size, bool listed)
{
    const qsizetype found = indexOf(url);
    if (found >= 0) {
        const DownloadItem &item = m_items[found];
        if (item.state == DownloadState::done && bridgeFileExists(item.path))
            return item;
        if (item.state == DownloadState::running)
            return item;
        m_runs.remove(item.id);
        m_items.removeAt(found);
    }
    DownloadItem item;
    item.id = newId();
    item.name = name;
    item.url = url;
    item.total = size;
    item.listed = listed;
    m_items.prepend(item);
    emit changed();
    run(item.id);
    return item;
}

void DownloadCenter::warmCache(const QString &url, const QString &name, int64_t size)
{
    if (url.isEmpty())
        return;
    start(url, name, size, false);
}

void DownloadCenter::run(const QString &id)
{
    const qsizetype i = indexOfId(id);
    if (i < 0)
        return;
    const DownloadItem item = m_items[i];
    const int token = ++m_runCounter;
    m_runs.insert(id, token);
    const QString folder = item.listed ? m_folders.downloads() : m_folders.cache();
    const QPointer<DownloadCenter> self(this);
    // A run is current while the item still waits for it; an item that was removed,
    // replaced or adopted by keepLocal meanwhile ignores it, and the file it made goes.
    const auto current = [self, id, token] { return self && self->m_runs.value(id) == token; };
    auto progress = [self, id, current](int64_t received, int64_t total) {
        if (!current())
            return;
        DownloadItem &item = self->m_items[self->indexOfId(id)];
        item.received = received;
        if (total > 0)
            item.total = total;
        emit self->changed();
    };
    auto done = [self, id, current](bool ok, const QString &path) {
        if (!current()) {
            if (ok)
                deleteQuietly(path);
            return;
        }
        self->m_runs.remove(id);
        DownloadItem &item = self->m_items[self->indexOfId(id)];
        item.state = ok ? DownloadState::done : DownloadState::failed;
        item.path = path;
        if (ok && item.total < 1)
            item.total = item.received;
        if (ok)
            item.seen = nowMs();
        const QString url = item.url;
        emit self->changed();
        if (!ok)
            return;
        self->rememberMediaFile(url, path);
        self->pruneAutoCache(path);
        self->remember();
    };
    startDetached(m_runner(item.url, item.name, std::move(progress), std::move(done), folder));
}

void DownloadCenter::retry(const QString &id)
{
    const qsizetype i = indexOfId(id);
    if (i < 0)
        return;
    DownloadItem &item = m_items[i];
    item.received = 0;
    item.state = DownloadState::running;
    item.path.clear();
    emit changed();
    run(id);
}

void DownloadCenter::remove(const QString &id)
{
    const qsizetype i = indexOfId(id);
    if (i < 0 || m_items[i].state == DownloadState::running)
        return;
    deleteQuietly(m_items[i].path);
    m_items.removeAt(i);
    emit changed();
    remember();
}

std::optional<QString> DownloadCenter::cachedPath(const QString &url)
{
    const qsizetype i = indexOf(url);
    if (i < 0 || m_items[i].state != DownloadState::done || !bridgeFileExists(m_items[i].path))
        return std::nullopt;
    m_items[i].seen = nowMs();
    return m_items[i].path;
}

void DownloadCenter::touch(const QString &url)
{
    if (const qsizetype i = indexOf(url); i >= 0)
        m_items[i].seen = nowMs();
}

QList<DownloadItem> DownloadCenter::visible() const
{
    QList<DownloadItem> out;
    for (const DownloadItem &item : m_items) {
        if (!item.listed)
            continue;
        if (item.state != DownloadState::done || bridgeFileExists(item.path))
            out.append(item);
    }
    return out;
}

QCoro::Task<void> DownloadCenter::keepLocal(QString url, QByteArray bytes, QString name, QString path, int64_t size)
{
    if (url.isEmpty() || cachedPath(url))
        co_return;
    if (name.trimmed().isEmpty())
        name = QStringLiteral("media");
    QString kept;
    try {
        if (bridgeFileExists(path))
            kept = bridgeKeepFile(path, name);
        else if (!bytes.isEmpty())
            kept = bridgeWriteCache(name, bytes);
    } catch (const std::runtime_error &) {
        kept.clear();
    }
    if (kept.isEmpty())
        co_return;
    rememberMediaFile(url, kept);
    const int64_t now = nowMs();
    if (const qsizetype i = indexOf(url); i >= 0) {
        DownloadItem &item = m_items[i];
        // A download of this address still under way is dropped with the file it makes.
        m_runs.remove(item.id);
        item.state = DownloadState::done;
        item.path = kept;
        item.seen = now;
        if (size >= 1) {
            item.total = size;
            item.received = size;
        }
    } else {
        DownloadItem item;
        item.id = newId();
        item.name = name;
        item.url = url;
        item.total = size;
        item.received = size;
        item.listed = false;
        item.seen = now;
        item.state = DownloadState::done;
        item.path = kept;
        m_items.prepend(item);
    }
    emit changed();
    pruneAutoCache(kept);
    remember();
}

void DownloadCenter::pruneAutoCache(const QString &keepPath)
{
    QList<DownloadItem> candidates;
    int64_t sum = 0;
    for (const DownloadItem &item : std::as_const(m_items)) {
        if (item.listed || item.state != DownloadState::done || item.path.isEmpty() || item.path == keepPath)
            continue;
        candidates.append(item);
        sum += item.total > 0 ? item.total : item.received;
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const DownloadItem &a, const DownloadItem &b) { return a.seen < b.seen; });
    bool evicted = false;
    qsizetype next = 0;
    while (next < candidates.size() &&
           (candidates.size() - next >= kAutoCacheCount || sum > kAutoCacheBytes)) {
        const DownloadItem &oldest = candidates[next++];
        deleteQuietly(oldest.path);
        if (const qsizetype i = indexOfId(oldest.id); i >= 0)
            m_items.removeAt(i);
        sum -= oldest.total > 0 ? oldest.total : oldest.received;
        evicted = true;
    }
    if (!evicted)
        return;
    emit changed();
    remember();
}

void DownloadCenter::restore()
{
    if (m_restored)
        return;
    m_restored = true;
    const std::optional<QString> stored = LocalStore::getString(QString::fromLatin1(keys::downloads));
    if (!stored || stored->isEmpty())
        return;
    const std::optional<json::value> parsed = parseJson(*stored);
    if (!parsed || !parsed->is_array())
        return;
    for (const json::value &element : parsed->get_array()) {
        if (!element.is_object())
            continue;
        const json::object &o = element.get_object();
        const auto text = [&o](std::string_view key) {
            const json::value &v = jsonAt(o, key);
            return v.is_string() ? qstr(v.get_string()) : QString();
        };
        const auto integer = [&o](std::string_view key) {
            const json::value &v = jsonAt(o, key);
            return v.is_int64() ? v.get_int64() : v.is_uint64() ? int64_t(v.get_uint64()) : int64_t(0);
        };
        DownloadItem item;
        item.url = text("url");
        item.path = text("path");
        // Only files of the app's own records: a path that is no file is dropped.
        if (item.url.isEmpty() || item.path.isEmpty() || !bridgeFileExists(item.path))
            continue;
        item.id = text("id");
        if (item.id.isEmpty())
            item.id = QStringLiteral("dl") + item.url;
        item.name = text("name");
        if (item.name.isEmpty())
            item.name = QStringLiteral("file");
        item.total = integer("total");
        item.received = integer("received");
        item.seen = integer("seen");
        const json::value &listed = jsonAt(o, "listed");
        item.listed = !(listed.is_bool() && !listed.get_bool());
        item.state = DownloadState::done;
        m_items.append(item);
        rememberMediaFile(item.url, item.path);
    }
    emit changed();
    pruneAutoCache();
}

void DownloadCenter::remember() const
{
    json::array list;
    for (const DownloadItem &item : m_items) {
        if (item.state != DownloadState::done || item.path.isEmpty())
            continue;
        json::object o;
        o["id"] = jstr(item.id);
        o["name"] = jstr(item.name);
        o["url"] = jstr(item.url);
        o["path"] = jstr(item.path);
        o["total"] = item.total;
        o["received"] = item.received;
        o["listed"] = item.listed;
        o["seen"] = item.seen;
        list.push_back(std::move(o));
    }
    LocalStore::setString(QString::fromLatin1(keys::downloads), toJsonText(list));
}

void DownloadCenter::rememberMediaFile(const QString &url, const QString &path)
{
    if (url.isEmpty() || path.isEmpty())
        return;
    m_filePaths.insert(url, path);
    if (const auto part = pathPart(url))
        m_filePaths.insert(*part, path);
}

std::optional<QString> DownloadCenter::rememberedMediaFile(const QString &url) const
{
    if (url.isEmpty())
        return std::nullopt;
    if (const QString exact = m_filePaths.value(url); !exact.isEmpty())
        return exact;
    if (const auto part = pathPart(url)) {
        if (const QString byPath = m_filePaths.value(*part); !byPath.isEmpty())
            return byPath;
    }
    return std::nullopt;
}

void DownloadCenter::clearVisualCaches()
{
    m_filePaths.clear();
    m_visuals->clear();
}

int64_t DownloadCenter::visualCacheBytes() const { return m_visuals->bytes(); }

} // namespace mv
