#pragma once
// The HTTP clients of the application and the reply convention that every JSON service
// of the host shares.
//
// mvHttp() is a RoutedClient around one Recycling client: a pool of keep-alive
// connections (a QNetworkAccessManager) that is replaced by a new one at the first
// request after more than 15 s without requests and at every network change
// (freshMvConnections). A replaced pool finishes the requests it already holds and is
// then let go. Every request may carry a time-out for its whole exchange, measured on
// the process clock (core/clock.h), so tests run it on virtual time. mvBulkHttp() is a
// RoutedClient around a ThreadedClient, for bytes the UI thread only hands on: its
// exchanges run on network threads, each with keep-alive connections of its own.
//
// Safety rules applied to every request and redirect: plain http goes only to a
// loopback host (any other host needs https); redirects (at most 5) are followed by
// these clients, and a redirect to another origin never carries the "token" header or
// any "X-Mv-*" header.

#include "core/error_kind.h"
#include "core/json_fwd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

class QHttpMultiPart;
class QThreadPool;

namespace mv {

struct Session;

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body; // held whole in memory
    // A streamed form upload instead of body (not owned; keep it alive until the send
    // completes). Such a request is never resent: no failover retry, no redirect.
    QHttpMultiPart *multipart = nullptr;
    int64_t timeoutMs = 0; // limit of the whole exchange, redirects included; 0: none
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    QUrl url; // the address that answered (after redirects)

    // The first header of that name (case-insensitive), empty when absent.
    QByteArray header(QByteArrayView name) const;
};

// A request that got no HTTP response: a transport failure, the time-out, or an
// address this client refuses to use.
class HttpError : public std::exception {
public:
    enum class Kind { Transport, Timeout, Refused };
    HttpError(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)), m_what(m_text.toUtf8()) {}
    Kind kind() const { return m_kind; }
    // The kind callers decide on: no answer in time, or no answer at all.
    ErrorKind errorKind() const { return m_kind == Kind::Timeout ? ErrorKind::TimedOut : ErrorKind::Network; }
    // The underlying error in English ("Connection refused", "Request timed out" ...).
    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_text;
    QByteArray m_what;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Sends the request; gives the response whatever its status, or raises HttpError.
    virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;

    QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders headers = {}, int64_t timeoutMs = 0);
    QCoro::Task<HttpResponse> post(QUrl url, HttpHeaders headers, QByteArray body, int64_t timeoutMs = 0);
};

// A client over a pool of keep-alive connections that it replaces after a quiet spell.
class Recycling : public HttpClient {
public:
    Recycling();
    ~Recycling() override;
    Recycling(const Recycling &) = delete;
    Recycling &operator=(const Recycling &) = delete;

    QCoro::Task<HttpResponse> send(HttpRequest request) override;
    // Takes a new pool now; the old one finishes what it holds.
    void recycle();
    // How many pools this client has taken (1 after construction).
    int generation() const;

    struct Pool;

private:
    std::shared_ptr<Pool> m_pool;
    int64_t m_lastSendUs = 0;
    int m_generation = 0;
};

// The shared client: hosts that the server route manages get a route check and one
// retry on the current domain when they fail; every other request passes straight on.
class RoutedClient : public HttpClient {
public:
    explicit RoutedClient(HttpClient &inner) : m_inner(inner) {}
    QCoro::Task<HttpResponse> send(HttpRequest request) override;

private:
    HttpClient &m_inner;
};

// A client whose exchanges run on network threads of its own (six by default): a
// reply's body arrives and is read there, and only the finished response reaches the
// caller's thread. For bytes that the caller's thread only hands on (pictures to decode,
// files to keep). The same rules for addresses and redirects as the shared client, and
// the time-out on the process clock; a streamed form upload is refused.
class ThreadedClient : public HttpClient {
public:
    explicit ThreadedClient(int threads = 6);
    ~ThreadedClient() override;
    ThreadedClient(const ThreadedClient &) = delete;
    ThreadedClient &operator=(const ThreadedClient &) = delete;
    QCoro::Task<HttpResponse> send(HttpRequest request) override;
    // Exchanges from now on go over new connections (on every network change); those
    // under way finish on theirs.
    void recycle();

private:
    std::unique_ptr<QThreadPool> m_threads;
    int m_generation = 0;
};

// A new recycling client.
std::unique_ptr<Recycling> makeMvClient();
// The shared client (made on first use, never closed).
HttpClient &mvHttp();
// The recycling client behind mvHttp().
Recycling &mvKeptClient();
// Makes the shared clients take new connections now (on every network change).
void freshMvConnections();
// The shared client for bulk bytes: a ThreadedClient behind the same route checks as
// mvHttp() (made on first use, never closed).
HttpClient &mvBulkHttp();

// "localhost", or an address in 127.0.0.0/8 or ::1.
bool isLoopbackHost(const QString &host);
// https and wss to any host; http and ws only to a loopback host; nothing else.
bool transportAllowed(const QUrl &url);

// --- The reply convention: {errCode, errMsg, errDlt, data} ---
// errCode is the number 0 or the text "0".
bool replyOk(const json::object &reply);

// POST to an own service: the reply's data object (an empty one when data is missing
// or not an object). Raises ChatApiException (code 0) on every failure.
QCoro::Task<json::object> mvService(Session session, QString path, json::object body, int64_t timeoutMs = 20'000);

} // namespace mv
