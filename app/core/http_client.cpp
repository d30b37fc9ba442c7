#include "http_client.h"

#include "core/chat_api_exception.h"
#include "core/background_thread.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/detached.h"
#include "core/endpoints.h"
#include "core/friendly_error.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/server_route.h"
#include "core/session.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QEventLoop>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <limits>

namespace mv {

namespace {

// A finished reply's whole body in one buffer of the size it holds: read as a stream of
// unknown length, the buffer would be grown, and copied, as it fills.
QByteArray wholeBody(QIODevice *reply)
{
    QByteArray body(std::max<qint64>(0, reply->bytesAvailable()), Qt::Uninitialized);
    const qint64 got = body.isEmpty() ? 0 : reply->read(body.data(), body.size());
    body.truncate(std::max<qint64>(0, got));
    if (!reply->atEnd())
        body += reply->readAll();
    return body;
}
constexpr int64_t kQuietSpellUs = 15'000'000; // a new pool after more than 15 s without requests
constexpr int kIdleSeconds = 15;              // idle time-out of pooled connections
constexpr int kMaxRedirects = 5;

bool failsOver(int status) { return status == 502 || status == 504 || (status >= 520 && status <= 530); }

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(Endpoints::defaultPort(a.scheme())) == b.port(Endpoints::defaultPort(b.scheme()));
}

// Headers that identify the user or the device to our own services.
bool isCredentialHeader(const QByteArray &name)
{
    return name.compare("token", Qt::CaseInsensitive) == 0 || name.toLower().startsWith("x-mv-");
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one hop's finished reply gave: the response (no redirect followed), or the
// transport's error text when no answer came.
struct HopOutcome {
    std::optional<HttpResponse> response;
    QString error;
};

HopOutcome outcomeOf(QNetworkReply *reply, const QUrl &url)
{
    HopOutcome out;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        out.error = reply->errorString();
        return out;
    }
    HttpResponse response;
    response.status = status.toInt();
    for (const auto &pair : reply->rawHeaderPairs())
        response.headers.append({pair.first, pair.second});
    response.body = wholeBody(reply);
    response.url = url;
    out.response = std::move(response);
    return out;
}

// Before each hop: an address this client may use, and time left.
void checkHop(const QUrl &url, int64_t deadlineMs)
{
    if (!transportAllowed(url))
        throw HttpError(HttpError::Kind::Refused, QStringLiteral("Refused to send to %1 (plain http only to loopback)")
                                                      .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
    if (deadlineMs > 0 && nowMs() >= deadlineMs)
        throw HttpError(HttpError::Kind::Timeout, QStringLiteral("Request timed out"));
}

// One hop's request: redirects are this client's to follow, nothing cached, idle
// connections kept for a while.
QNetworkRequest networkRequest(const QUrl &url, const HttpHeaders &headers)
{
    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, kIdleSeconds);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    for (const auto &[name, value] : headers)
        req.setRawHeader(name, value);
    return req;
}

// Makes the request the next hop of a redirect answer, applying the rules for every
// redirect (a 303, and a 301 or 302 after a POST, become a GET without body; another
// origin gets no credential header); false when the answer is not one to follow.
bool followRedirect(const HttpResponse &response, int hop, HttpRequest &request)
{
    const QByteArray location = response.header("Location");
    if (!isRedirectStatus(response.status) || location.isEmpty() || hop >= kMaxRedirects)
        return false;
    const QUrl next = request.url.resolved(QUrl::fromEncoded(location));
    if (!next.isValid())
        return false;
    if (response.status == 303 || ((response.status == 301 || response.status == 302) && request.method == "POST")) {
        request.method = "GET";
        request.body.clear();
        request.headers.removeIf(
            [](const auto &h) { return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
    }
    if (!sameOrigin(request.url, next))
        request.headers.removeIf([](const auto &h) { return isCredentialHeader(h.first); });
    request.url = next;
    return true;
}
} // namespace

// One pool of keep-alive connections. A retired pool is deleted once the last request
// it holds has finished.
struct Recycling::Pool {
    QNetworkAccessManager *nam = new QNetworkAccessManager();
    int running = 0;
    bool retired = false;

    void retire()
    {
        retired = true;
        releaseIfIdle();
    }
    void releaseIfIdle()
    {
        if (retired && running == 0 && nam) {
            nam->deleteLater();
            nam = nullptr;
        }
    }
};

QByteArray HttpResponse::header(QByteArrayView name) const
{
    for (const auto &[k, v] : headers)
        if (QByteArrayView(k).compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, HttpHeaders headers, int64_t timeoutMs)
{
    HttpRequest r;
    r.method = "GET";
    r.url = std::move(url);
    r.headers = std::move(headers);
    r.timeoutMs = timeoutMs;
    co_return co_await send(std::move(r));
}

QCoro::Task<HttpResponse> HttpClient::post(QUrl url, HttpHeaders headers, QByteArray body, int64_t timeoutMs)
{
    HttpRequest r;
    r.method = "POST";
    r.url = std::move(url);
    r.headers = std::move(headers);
    r.body = std::move(body);
    r.timeoutMs = timeoutMs;
    co_return co_await send(std::move(r));
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

bool transportAllowed(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return true;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        return isLoopbackHost(url.host());
    return false;
}

Recycling::Recycling() { recycle(); }

Recycling::~Recycling()
{
    if (m_pool)
        m_pool->retire();
}

void Recycling::recycle()
{
    if (m_pool)
        m_pool->retire();
    m_pool = std::make_shared<Pool>();
    ++m_generation;
}

int Recycling::generation() const { return m_generation; }

QCoro::Task<HttpResponse> Recycling::send(HttpRequest request)
{
    const int64_t now = nowUs();
    if (now - m_lastSendUs > kQuietSpellUs)
        recycle();
    m_lastSendUs = now;
    std::shared_ptr<Pool> pool = m_pool;
    const int64_t deadlineMs = request.timeoutMs > 0 ? nowMs() + request.timeoutMs : 0;

    for (int hop = 0;; ++hop) {
        checkHop(request.url, deadlineMs);

        const QNetworkRequest req = networkRequest(request.url, request.headers);

        QNetworkReply *raw = nullptr;
        if (request.multipart)
            raw = pool->nam->sendCustomRequest(req, request.method, request.multipart);
        else if (request.method == "GET" && request.body.isEmpty())
            raw = pool->nam->get(req);
        else
            raw = pool->nam->sendCustomRequest(req, request.method, request.body);
        QPointer<QNetworkReply> reply = raw;
        ++pool->running;

        // The reply's end or the deadline, whichever comes first, resumes this once. A
        // reply is not aborted on its deadline: one aborted before its queued start still
        // goes out afterwards and reports finished a second time. It is deleted instead,
        // which also drops the start it has queued.
        auto timedOut = std::make_shared<bool>(false);
        auto over = std::make_shared<SharedResult<>>();
        over->begin();
        QObject::connect(raw, &QNetworkReply::finished, raw, [over] { over->settle(); });
        Clock::TimerId timer = 0;
        if (deadlineMs > 0) {
            timer = Clock::instance().schedule(deadlineMs - nowMs(), [reply, timedOut, over] {
                if (reply && reply->isRunning()) {
                    *timedOut = true;
                    over->settle();
                }
            });
        }
        if (!raw->isFinished())
            co_await over->wait();
        if (timer)
            Clock::instance().cancel(timer);
        --pool->running;
        if (*timedOut) {
            // Resumed by the clock, not from inside the reply's own signal.
            delete raw;
            pool->releaseIfIdle();
            throw HttpError(HttpError::Kind::Timeout, QStringLiteral("Request timed out"));
        }

        HopOutcome outcome = outcomeOf(raw, request.url);
        raw->deleteLater();
        pool->releaseIfIdle();
        if (!outcome.response)
            throw HttpError(HttpError::Kind::Transport, outcome.error);
        HttpResponse response = std::move(*outcome.response);

        if (request.multipart || !followRedirect(response, hop, request))
            co_return response;
        // A new pool may have been taken meanwhile; redirects stay on the one they began on
        // unless it is gone.
        if (!pool->nam)
            pool = m_pool;
    }
}

QCoro::Task<HttpResponse> RoutedClient::send(HttpRequest request)
{
    const QString host = request.url.host();
    if (!ServerRoute::owns(host))
        co_return co_await m_inner.send(std::move(request));

    const int64_t startMs = nowMs();
    const Clock::TimerId timer =
        Clock::instance().schedule(7'000, [host] { startDetached([](QString h) -> QCoro::Task<void> {
                                                       co_await ServerRoute::check(h);
                                                   }(host)); });
    std::optional<HttpResponse> response;
    std::exception_ptr error;
    try {
        response = co_await m_inner.send(request);
    } catch (...) {
        error = std::current_exception();
    }
    Clock::instance().cancel(timer);
    if (response && !failsOver(response->status))
        co_return std::move(*response);

    if (!request.multipart) {
        if (co_await ServerRoute::check(host)) {
            HttpRequest again = request;
            again.url = ServerRoute::retarget(request.url);
            if (request.timeoutMs > 0)
                again.timeoutMs = std::max<int64_t>(1, request.timeoutMs - (nowMs() - startMs));
            co_return co_await m_inner.send(std::move(again));
        }
    } else {
        startDetached([](QString h) -> QCoro::Task<void> { co_await ServerRoute::check(h); }(host));
    }
    if (response)
        co_return std::move(*response);
    std::rethrow_exception(error);
}

std::unique_ptr<Recycling> makeMvClient() { return std::make_unique<Recycling>(); }

Recycling &mvKeptClient()
{
    // Made on first use and never closed: every session shares it until the process ends.
    static Recycling *kept = makeMvClient().release();
    return *kept;
}

HttpClient &mvHttp()
{
    static RoutedClient *client = new RoutedClient(mvKeptClient());
    return *client;
}

namespace {

// One exchange on the calling network thread's own manager, waited for there; no
// redirect followed.
HopOutcome exchangeHere(const QUrl &url, const QByteArray &method, const HttpHeaders &headers, const QByteArray &body,
                        int64_t limitMs, int generation)
{
    // Bulk bytes are background work; the manager's own network thread, started from
    // this one, is too.
    backgroundThread();
    // Each network thread keeps its manager, and with it its keep-alive connections,
    // until the client takes new ones.
    thread_local std::unique_ptr<QNetworkAccessManager> nam;
    thread_local int namGeneration = 0;
    if (!nam || namGeneration != generation) {
        nam = std::make_unique<QNetworkAccessManager>();
        namGeneration = generation;
    }
    QNetworkRequest req = networkRequest(url, headers);
    // The caller stops waiting at its deadline; this thread stops once nothing arrives
    // for as long.
    if (limitMs > 0)
        req.setTransferTimeout(int(std::min<int64_t>(limitMs, std::numeric_limits<int>::max())));
    std::unique_ptr<QNetworkReply> reply(method == "GET" && body.isEmpty() ? nam->get(req)
                                                                           : nam->sendCustomRequest(req, method, body));
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return outcomeOf(reply.get(), url);
}

} // namespace

ThreadedClient::ThreadedClient(int threads) : m_threads(std::make_unique<QThreadPool>())
{
    m_threads->setMaxThreadCount(std::max(1, threads));
}

void ThreadedClient::recycle() { ++m_generation; }

ThreadedClient::~ThreadedClient() { m_threads->waitForDone(); }

QCoro::Task<HttpResponse> ThreadedClient::send(HttpRequest request)
{
    if (request.multipart)
        throw HttpError(HttpError::Kind::Refused, QStringLiteral("A streamed upload is not sent on a network thread"));
    const int64_t deadlineMs = request.timeoutMs > 0 ? nowMs() + request.timeoutMs : 0;
    for (int hop = 0;; ++hop) {
        checkHop(request.url, deadlineMs);
        const int64_t limitMs = deadlineMs > 0 ? deadlineMs - nowMs() : 0;
        QFuture<HopOutcome> run = QtConcurrent::run(m_threads.get(), exchangeHere, request.url, request.method,
                                                    request.headers, request.body, limitMs, m_generation);
        // The hop's end or the deadline, whichever comes first, resumes this once; a hop
        // past its deadline finishes on its thread and is dropped.
        auto over = std::make_shared<SharedResult<>>();
        over->begin();
        auto timedOut = std::make_shared<bool>(false);
        run.then(QCoreApplication::instance(), [over](const HopOutcome &) { over->settle(); });
        Clock::TimerId timer = 0;
        if (deadlineMs > 0)
            timer = Clock::instance().schedule(limitMs, [timedOut, over] {
                *timedOut = true;
                over->settle();
            });
        co_await over->wait();
        if (timer)
            Clock::instance().cancel(timer);
        if (*timedOut)
            throw HttpError(HttpError::Kind::Timeout, QStringLiteral("Request timed out"));
        HopOutcome outcome = run.result();
        if (!outcome.response)
            throw HttpError(HttpError::Kind::Transport, outcome.error);
        if (!followRedirect(*outcome.response, hop, request))
            co_return std::move(*outcome.response);
    }
}

namespace {
ThreadedClient &bulkThreads()
{
    static ThreadedClient *threads = new ThreadedClient;
    return *threads;
}
} // namespace

HttpClient &mvBulkHttp()
{
    static RoutedClient *client = new RoutedClient(bulkThreads());
    return *client;
}

void freshMvConnections()
{
    mvKeptClient().recycle();
    bulkThreads().recycle();
}

bool replyOk(const json::object &reply)
{
    const json::value &code = jsonAt(reply, "errCode");
    switch (code.kind()) {
    case json::kind::int64:
        return code.get_int64() == 0;
    case json::kind::uint64:
        return code.get_uint64() == 0;
    case json::kind::double_:
        return code.get_double() == 0.0;
    case json::kind::string:
        return code.get_string() == "0";
    default:
        return false;
    }
}

namespace {
// Own-service replies this long are parsed off the UI thread.
constexpr qsizetype kWorkerReplyBytes = 16 * 1024;
} // namespace

QCoro::Task<json::object> mvService(Session session, QString path, json::object body, int64_t timeoutMs)
{
    const HttpHeaders headers{
        {"Content-Type", "application/json"},
        {"operationID", QByteArray::number(qint64(nowUs()))},
        {"token", session.token.toUtf8()},
    };
    HttpResponse response;
    try {
        response = co_await mvHttp().post(Endpoints::call(path), headers, toJsonBytes(body), timeoutMs);
    } catch (const HttpError &e) {
        throw ChatApiException(e.errorKind(), L(QStringLiteral("网络异常，请检查")));
    }
    // A long reply (a channel sync, a page of posts) is parsed on a worker, so that the
    // screen's thread is not held by it; its data is moved out, never copied.
    QByteArray bytes = std::move(response.body);
    std::optional<json::object> reply;
    if (bytes.size() >= kWorkerReplyBytes) {
        QFuture<std::optional<json::object>> parsing =
            QtConcurrent::run([bytes = std::move(bytes)] { return parseJsonObject(bytes); });
        reply = co_await parsing;
    } else {
        reply = parseJsonObject(bytes);
    }
    if (!reply)
        throw ChatApiException(ErrorKind::BadReply,
                               L(QStringLiteral("服务器返回了无法解析的内容（HTTP %s）"), response.status));
    if (replyOk(*reply)) {
        json::value *data = reply->if_contains("data");
        co_return data && data->is_object() ? std::move(data->get_object()) : json::object();
    }
    const QString name = jsonText(*reply, "errMsg");
    QString text = friendlyError(name);
    if (text.isEmpty())
        text = L(QStringLiteral("请求失败"));
    throw ChatApiException(errorKindOf(jsonInt(*reply, "errCode"), name), text);
}

} // namespace mv
