#include "bridge/file_exchange.h"

#include "bridge/app_folders.h"
#include "bridge/bridge.h"
#include "bridge/picked_file.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/http_client.h"
#include "core/lang.h"
#include "ui/kit/rich_text.h"

#include <QCoroNetworkReply>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>

#include <memory>
#include <stdexcept>

namespace mv {
namespace {

constexpr int64_t kReportEveryUs = 150'000; // progress reports after the first
constexpr int64_t kStallLimitMs = 60'000;   // a fetch that receives nothing this long fails
constexpr int64_t kSaveLimitMs = 180'000;   // the whole download of a medium to save

std::function<bool(const QUrl &)> &urlOpener()
{
    static std::function<bool(const QUrl &)> opener;
    return opener;
}

// A GET on its own manager, redirects followed only to addresses that may be fetched.
struct Get {
    std::unique_ptr<QNetworkAccessManager> manager = std::make_unique<QNetworkAccessManager>();
    QNetworkReply *reply = nullptr;
    explicit Get(const QUrl &url)
    {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setMaximumRedirectsAllowed(5);
        reply = manager->get(request);
        QObject::connect(reply, &QNetworkReply::redirected, reply, [r = reply](const QUrl &to) {
            if (transportAllowed(to))
                emit r->redirectAllowed();
            else
                QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
        });
    }
    ~Get()
    {
        if (reply) {
            reply->disconnect();
            reply->abort();
            delete reply;
        }
    }
    int status() const { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }
};

// Only web addresses are fetched: a media address comes from a message and must never
// name a local file or another protocol.
bool fetchable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           transportAllowed(url);
}

// The body of a plain GET, or nothing for a status outside 200..299, an empty body, a
// refused address, a failure or more than 180 s.
QCoro::Task<std::optional<QByteArray>> getBytes(QUrl url)
{
    if (!fetchable(url))
        co_return std::nullopt;
    Get get(url);
    bool timedOut = false;
    ClockTimer limit([&] {
        timedOut = true;
        QMetaObject::invokeMethod(get.reply, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    limit.start(kSaveLimitMs);
    co_await get.reply;
    limit.stop();
    const int status = get.status();
    if (timedOut || get.reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
        co_return std::nullopt;
    QByteArray body = get.reply->readAll();
    if (body.isEmpty())
        co_return std::nullopt;
    co_return body;
}

} // namespace

QString mediaFileName(const QString &url, const QString &kind, const QString &name)
{
    // The name comes from the sender: only its last part, without control characters
    // or leading dots, reduced to a safe name.
    QString given = name.trimmed();
    given = given.mid(std::max(given.lastIndexOf(QLatin1Char('/')), given.lastIndexOf(QLatin1Char('\\'))) + 1);
    for (QChar &c : given) {
        if (c.unicode() < 32 || c.unicode() == 127)
            c = QLatin1Char('_');
    }
    qsizetype lead = 0;
    while (lead < given.size() && (given.at(lead) == QLatin1Char('.') || given.at(lead).isSpace()))
        ++lead;
    given = given.mid(lead);
    if (given.contains(QLatin1Char('.')))
        return safeName(given);
    const QUrl u(url);
    QString last;
    if (u.isValid()) {
        const QStringList segments = u.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!segments.isEmpty())
            last = segments.last();
    }
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    QString extension;
    if (dot >= 0 && last.size() - dot <= 6 && last.size() - dot > 1)
        extension = last.mid(dot + 1).toLower();
    else
        extension = kind == QLatin1String("video") ? QStringLiteral("mp4") : QStringLiteral("jpg");
    return QStringLiteral("Zindle_%1.%2").arg(nowMs()).arg(extension);
}

bool bridgeCanCopyMedia(const QString &kind) { return kind == QLatin1String("image") || kind == QLatin1String("video"); }

QCoro::Task<bool> fetchTo(QUrl url, QString path, FetchProgress progress)
{
    if (!fetchable(url))
        co_return false;

    struct Run {
        QFile file;
        int64_t received = 0;
        int64_t length = 0; // announced; 0 when none
        int64_t lastReportUs = -1;
        bool opened = false;
        bool failed = false;   // refused, stalled or aborted
        bool badStatus = false;
        bool writeFailed = false;
    };
    auto run = std::make_shared<Run>();
    run->file.setFileName(path);
    Get get(url);
    QNetworkReply *reply = get.reply;

    auto abort = [run, reply] {
        if (run->failed)
            return;
        run->failed = true;
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    ClockTimer stall([abort] { abort(); });
    stall.start(kStallLimitMs);

    QObject::connect(reply, &QNetworkReply::readyRead, reply, [run, reply, abort, progress, &stall] {
        if (run->failed) {
            reply->readAll();
            return;
        }
        stall.start(kStallLimitMs);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 200 || status > 299) {
            run->badStatus = true;
            abort();
            return;
        }
        if (!run->opened) {
            run->length = std::max<int64_t>(0, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
            if (!run->file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                run->writeFailed = true;
                abort();
                return;
            }
            run->opened = true;
        }
        const QByteArray chunk = reply->readAll();
        if (run->file.write(chunk) != chunk.size()) {
            run->writeFailed = true;
            abort();
            return;
        }
        run->received += chunk.size();
        const int64_t now = nowUs();
        if (progress && (run->lastReportUs < 0 || now - run->lastReportUs > kReportEveryUs)) {
            run->lastReportUs = now;
            progress(run->received, run->length);
        }
    });

    co_await reply;
    stall.stop();
    const int status = get.status();
    if (status != 0 && (status < 200 || status > 299))
        run->badStatus = true;
    bool ok = !run->failed && !run->badStatus && reply->error() == QNetworkReply::NoError;
    if (ok && !run->opened) {
        // An empty body: the file is made empty all the same.
        if (!run->file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            run->writeFailed = true;
        else
            run->opened = true;
    }
    if (run->opened) {
        if (!run->file.flush())
            run->writeFailed = true;
        run->file.close();
    }
    if (run->writeFailed) {
        QFile::remove(path);
        throw std::runtime_error("the download could not be written to " + path.toStdString());
    }
    if (run->badStatus)
        co_return false; // nothing was opened for a refused status
    if (ok && run->length > 0 && run->received != run->length)
        ok = false; // cut short
    if (!ok) {
        if (run->opened)
            QFile::remove(path);
        co_return false;
    }
    if (progress)
        progress(run->received, run->length > 0 ? run->length : run->received);
    co_return true;
}

QCoro::Task<std::optional<QString>> copyMedia(QString url, QString kind, QString name)
{
    if (!bridgeCanCopyMedia(kind))
        co_return L(QStringLiteral("这台设备还不能复制图片和视频"));
    const QString address = Endpoints::media(url);
    const QString fileName = mediaFileName(address, kind, name);
    try {
        // Only the latest copied file is kept, in a folder only the user can open.
        const QString base = privateTempDir();
        if (base.isEmpty())
            co_return L(QStringLiteral("复制失败"));
        QDir folder(QDir(base).filePath(QStringLiteral("zindle-copy")));
        // Emptied without following links: a link put in its place is removed, never
        // the folder it points to.
        const QFileInfo there(folder.path());
        if (there.isSymLink() || (there.exists() && !there.isDir())) {
            if (!QFile::remove(folder.path()))
                co_return L(QStringLiteral("复制失败"));
        } else if (there.exists()) {
            bridgeClearDir(folder.path());
        }
        if (!QDir().mkpath(folder.path()) ||
            !QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            co_return L(QStringLiteral("复制失败"));
        const QString target = folder.filePath(safeName(fileName));
        if (!co_await fetchTo(QUrl(address), target))
            co_return L(QStringLiteral("下载失败"));
        co_return co_await bridgeCopyFile(target, kind);
    } catch (const std::exception &) {
        co_return L(QStringLiteral("复制失败"));
    }
}

QCoro::Task<std::optional<QString>> saveMedia(QString url, QString kind, QString name)
{
    const QString address = Endpoints::media(url);
    const QString fileName = mediaFileName(address, kind, name);
    const std::optional<QByteArray> body = co_await getBytes(QUrl(address));
    if (!body)
        co_return L(QStringLiteral("下载失败"));
    const SaveMediaReply reply = co_await bridgeSaveMediaBytes(*body, kind, fileName);
    switch (reply.outcome) {
    case SaveMediaReply::Outcome::Saved:
        co_return std::nullopt;
    case SaveMediaReply::Outcome::Cancelled:
        co_return QString();
    case SaveMediaReply::Outcome::Failed:
        co_return reply.text;
    case SaveMediaReply::Outcome::NotImplemented:
        break;
    }
    // No save dialog in the program: the browser downloads it instead (a web address
    // only: the address came from a message).
    const QUrl web(address);
    const QString scheme = web.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && bridgeOpenUrl(web))
        co_return std::nullopt;
    co_return L(QStringLiteral("保存失败"));
}

QCoro::Task<void> runDownload(QString url, QString name, FetchProgress progress,
                              std::function<void(bool, const QString &)> done, QString folder)
{
    bool ok = false;
    QString target;
    QString partial;
    try {
        const QString into = folder.isEmpty() ? bridgeDownloadsDir() : folder;
        if (!into.isEmpty() && QDir().mkpath(into)) {
            // The body goes into a partial file of its own, renamed to a free name once
            // whole: a download cut off never leaves a file that looks finished, and
            // two downloads of one name never write into the same file.
            partial = freeFile(into, name) + QLatin1Char('.') +
                      QString::number(QRandomGenerator::global()->bounded(1u << 30)) + QStringLiteral(".part");
            const QUrl address(Endpoints::media(url));
            QCoro::Task<bool> fetch = fetchTo(address, partial, std::move(progress));
            ok = co_await std::move(fetch);
            if (ok) {
                ok = false;
                for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
                    target = freeFile(into, name);
                    ok = QFile::rename(partial, target);
                }
            }
        }
    } catch (const std::exception &) {
        ok = false;
    }
    if (!ok && !partial.isEmpty())
        QFile::remove(partial);
    if (done)
        done(ok, ok ? target : QString());
}

bool bridgeOpenUrl(const QUrl &url)
{
    if (!url.isValid() || !openableLink(url.toString(QUrl::FullyEncoded)))
        return false;
    if (urlOpener())
        return urlOpener()(url);
    return QDesktopServices::openUrl(url);
}

bool bridgeOpenUrl(const QString &address) { return bridgeOpenUrl(QUrl(address.trimmed(), QUrl::StrictMode)); }

void openExternal(const QString &url) { bridgeOpenUrl(Endpoints::media(url.trimmed())); }

void setUrlOpenerForTests(std::function<bool(const QUrl &)> opener) { urlOpener() = std::move(opener); }

} // namespace mv
