/*
 * Serves HTTP requests on a loopback TCP socket and gives websocket dials away to the websocket
 * server. onReadyRead() peeks at the buffered bytes, parses one request and passes it to answer(),
 * which asks the core for a response and sends it whole or starts a file reply. Three tables keyed
 * by socket hold what is unfinished: a body still arriving, a file still going out, a request left
 * without an answer. While a socket has an entry in one of them, its next request stays unparsed
 * in the buffer, so replies keep the order of their requests. forget() clears a socket's entries
 * when it disconnects.
 */
#include "http_front.h"

#include "core.h"
#include "services_state.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocketServer>

#include <memory>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace devserver {

namespace {

// A code without a line here still yields a well-formed status line: 502 goes out as "HTTP/1.1 502
// Status".
const char *reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 206: return "Partial Content";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 409: return "Conflict";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// One minute. A complete request restarts the timer, and so do passes over a streamed body or a
// file reply, so a long transfer survives while bytes move. Header bytes that trickle in do not
// restart it, and a request left on hold is cut off with its connection when the minute is over.
constexpr int kIdleMs = 60'000;
constexpr qint64 kFileChunk = 256 * 1024;   // one write of a file reply
// pumpFile() checks this before each chunk, so the queue may pass it by less than one chunk: just
// under 1 MiB queued still lets another 256 KiB in.
constexpr qint64 kSendAhead = 1024 * 1024;  // what a file reply keeps queued on the socket
constexpr qint64 kStreamChunk = 1024 * 1024; // one read of a streamed body
constexpr qint64 kSlowChunk = 16 * 1024;     // one chunk of a slow reply
constexpr int kSlowPauseMs = 40;             // the pause between its chunks

} // namespace

// A request whose header is read and whose body is still arriving. m_streams owns it; deleting it
// also removes the temporary file from disk.
struct HttpFront::Stream {
    HttpRequest request;
    QTemporaryFile file;
    qint64 remaining = 0;
    qint64 dropBelow = -1; // the connection is cut once only this many are still to come
    bool keepAlive = false;
};

// A file reply under way, owned by m_sending. Its header has already gone out, so a failure from
// here on can no longer become an error status.
struct HttpFront::Sending {
    QFile file;
    qint64 remaining = 0; // bytes of the file still to send
    qint64 sent = 0;
    qint64 dropAt = -1;   // the connection is dropped once this many were sent
    bool slow = false;
    bool waiting = false; // a slow reply pausing between chunks
    bool keepAlive = false;
};

HttpFront::HttpFront(DevServerPrivate *core, QObject *parent)
    : QObject(parent), m_core(core), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &HttpFront::onNewConnection);
}

// A request given no answer yet, with what its answer needs.
struct HttpFront::Held {
    // A copy, because the request parsed in onReadyRead() is a local that is gone by the time of
    // the release.
    HttpRequest request;
    bool keepAlive = false;
};

// The tables hold plain pointers to structs outside Qt's parent chain, so whatever is still
// unfinished has to be freed here.
HttpFront::~HttpFront()
{
    qDeleteAll(m_held);
    qDeleteAll(m_streams);
    qDeleteAll(m_sending);
}

// Runs on disconnected, while the socket pointer is still a valid key. take() gives null for a
// socket without an entry, and deleting null does nothing, so it suits a socket in any state.
void HttpFront::forget(QTcpSocket *socket)
{
    delete m_streams.take(socket); // a body cut off mid-way: its file goes, nothing is stored
    delete m_sending.take(socket);
    delete m_held.take(socket);
}

void HttpFront::releaseHeld(const QString &path)
{
    // The sockets are collected first because answer() may insert into m_held, which would
    // invalidate an iterator over it.
    QList<QTcpSocket *> sockets;
    for (auto it = m_held.cbegin(); it != m_held.cend(); ++it) {
        if (path.isEmpty() || (*it)->request.path == path)
            sockets.append(it.key());
    }
    for (QTcpSocket *socket : sockets) {
        const std::unique_ptr<Held> held(m_held.take(socket));
        // The flag tells the core that this request was held before. If the response asks for a
        // hold again, answer() stores a new entry and the check below leaves the connection
        // paused.
        answer(socket, held->request, held->keepAlive, true);
        // Requests that arrived during the hold have already had their readyRead, so the loop is
        // started by hand for them.
        if (held->keepAlive && !m_held.contains(socket))
            onReadyRead(socket);
    }
}

// Port 0 lets the system choose a free port, which is why the actual port is returned; 0 as a
// result means that listening failed.
quint16 HttpFront::listen(quint16 port)
{
    if (!m_server->listen(QHostAddress::LocalHost, port))
        return 0;
    return m_server->serverPort();
}

void HttpFront::onNewConnection()
{
    // One newConnection signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // A child of the socket, so it goes with it; the other methods find it again by its object
        // name.
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(kIdleMs);
        idle->setObjectName(QStringLiteral("idle"));
        connect(idle, &QTimer::timeout, socket, &QTcpSocket::disconnectFromHost);
        idle->start();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // This drives file replies: each time the socket has written something, pumpFile() tops
        // the queue up. It returns at once for a socket with no file under way.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { pumpFile(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { forget(socket); });
        // The receiver here is the socket and not this object, so the websocket handover has to
        // undo this connection separately.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes may have come before readyRead was connected, and no further signal is certain for
        // them.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

// Sends a reply that is wholly in memory. disconnectFromHost() lets the queued bytes go out before
// it closes, so the reply is not cut short.
void HttpFront::respond(QTcpSocket *socket, int status, const QByteArray &contentType, const QByteArray &body,
                        bool keepAlive)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    out += body;
    socket->write(out);
    if (!keepAlive)
        socket->disconnectFromHost();
}

namespace {
// Acknowledge at once. Qt's HTTP client writes a request's headers and body in two
// writes with Nagle on, so a delayed acknowledgement here would hold every request
// with a body for 40 ms.
void ackNow(QTcpSocket *socket)
{
    const int one = 1;
    ::setsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}
} // namespace

void HttpFront::onReadyRead(QTcpSocket *socket)
{
    // Linux does not keep this option set for good, so it is renewed each time data comes in.
    ackNow(socket);
    // Requests are taken one at a time: the bytes of a request are read only once it is
    // complete, so that a websocket dial can be handed over with its handshake unread.
    while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() > 0) {
        // Bytes that belong to an unfinished body must go to its file before anything is parsed,
        // or body data would be taken for a request line.
        if (m_streams.contains(socket) && !feedStream(socket))
            return;
        // The last test is needed because feedStream() may just have emptied the buffer.
        if (m_sending.contains(socket) || m_held.contains(socket) || socket->bytesAvailable() == 0)
            return;
        // The 4 extra bytes leave room for the blank line: a header of exactly 16384 bytes is
        // found with its terminator inside the 16388 peeked.
        const QByteArray buffered = socket->peek(kMaxHeader + 4);
        const qsizetype headerEnd = buffered.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            // Without a terminator, up to 16384 bytes mean "wait for more"; the 16385th brings the
            // 431.
            if (buffered.size() > kMaxHeader)
                respond(socket, 431, "text/plain", "header too large", false);
            return;
        }
        const QList<QByteArray> lines = buffered.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        // split() keeps empty parts, so a doubled space makes four parts and is refused as well.
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            respond(socket, 400, "text/plain", "bad request line", false);
            return;
        }
        HttpRequest request;
        request.method = requestLine[0];
        request.peer = socket->peerAddress();
        bool headersOk = true;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            if (line.isEmpty())
                continue;
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                headersOk = false;
                break;
            }
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // Two different lengths would leave the end of the body ambiguous: 5 and 5 pass, 5 and
            // 6 are refused. For other names a later line replaces the earlier one.
            if (request.headers.contains(name) && name == "content-length" && request.headers.value(name) != value) {
                headersOk = false;
                break;
            }
            request.headers.insert(name, value);
        }
        if (!headersOk) {
            respond(socket, 400, "text/plain", "bad header", false);
            return;
        }
        const bool http10 = requestLine[2] == "HTTP/1.0";
        const QByteArray connection = request.header("connection").toLower();
        // HTTP/1.1 connections persist unless the client says close; HTTP/1.0 ones close unless it
        // says keep-alive.
        const bool keepAlive = http10 ? connection.contains("keep-alive") : !connection.contains("close");
        // The end of a chunked body cannot be found here, so the connection is closed and its
        // bytes are not read as the next request.
        if (request.hasHeader("transfer-encoding")) {
            respond(socket, 411, "text/plain", "chunked bodies are not accepted", false);
            return;
        }
        const QUrl url(QString::fromLatin1(requestLine[1]), QUrl::StrictMode);
        if (!url.isValid() || !requestLine[1].startsWith('/')) {
            respond(socket, 400, "text/plain", "bad target", false);
            return;
        }
        request.path = url.path(QUrl::FullyDecoded);
        // Decoding loses the difference between a separator and an escaped slash: "/a%2Fb" becomes
        // "/a/b" in path but stays one segment here.
        request.rawPath = url.path(QUrl::FullyEncoded);
        request.query = QUrlQuery(url);

        // A positive limit marks a route whose body is streamed to a file. The declared length is
        // judged before any of the body is taken.
        if (const qint64 limit = streamedBodyLimit(*m_core, request.method, request.path); limit > 0) {
            bool ok = false;
            const qlonglong n = request.header("content-length").toLongLong(&ok);
            if (!request.hasHeader("content-length")) {
                respond(socket, 411, "text/plain", "a Content-Length is required", false);
                return;
            }
            if (!ok || n < 0) {
                respond(socket, 400, "text/plain", "bad content length", false);
                return;
            }
            if (n > limit) {
                respond(socket, 413, "text/plain", "body too large", false);
                return;
            }
            auto *stream = new Stream;
            if (!stream->file.open()) {
                delete stream;
                respond(socket, 500, "text/plain", "no room for the body", false);
                return;
            }
            // Takes just the header off the socket. What follows is the body, which feedStream()
            // picks up on the next turn of the loop.
            socket->read(headerEnd + 4);
            stream->request = request;
            stream->remaining = n;
            // Integer half: for 1001 bytes dropBelow is 500, so the cut comes once at least 501
            // bytes are in.
            if (takeUploadDrop(*m_core, request.method, request.path))
                stream->dropBelow = n / 2;
            stream->keepAlive = keepAlive;
            m_streams.insert(socket, stream);
            continue;
        }

        qsizetype bodyLength = 0;
        if (request.hasHeader("content-length")) {
            bool ok = false;
            const qlonglong n = request.header("content-length").toLongLong(&ok);
            if (!ok || n < 0) {
                respond(socket, 400, "text/plain", "bad content length", false);
                return;
            }
            // Checked before the length is added up or waited for, so total stays small and an
            // oversized body is refused on its header alone.
            if (n > kMaxBody) {
                respond(socket, 413, "text/plain", "body too large", false);
                return;
            }
            bodyLength = qsizetype(n);
        }
        const qsizetype total = headerEnd + 4 + bodyLength;
        // Nothing has been consumed yet, so the next readyRead parses the same header again. With
        // headerEnd at 200 and a body of 50, it waits for 254 bytes.
        if (socket->bytesAvailable() < total)
            return; // wait for the rest

        const bool upgrade = request.header("upgrade").toLower() == "websocket";
        if (upgrade || request.path == QLatin1String("/ws")) {
            Identity who;
            if (request.path != QLatin1String("/ws") || request.method != "GET") {
                socket->read(total);
                respond(socket, 404, "text/plain", "404 page not found", false);
                return;
            }
            // The dial is judged before any upgrade, as the real gateway does: a refused
            // one gets the error body (a plain GET of the same address reads it too),
            // unless the dialler asked to read the outcome from a first text frame
            // (isMsgResp=true): then the upgrade goes ahead and the gateway says no there.
            const bool msgResp = upgrade && request.query.queryItemValue(QStringLiteral("isMsgResp")) == QLatin1String("true");
            if (const auto problem = msgResp ? std::nullopt : m_core->checkDial(request, &who)) {
                socket->read(total);
                const HttpResponse r = m_core->fail(*problem);
                const int status = problem->err == Err::Args ? 400 : 401;
                respond(socket, status, r.contentType, r.body, false);
                return;
            }
            if (!upgrade) {
                socket->read(total);
                respond(socket, 400, "text/plain", "not a websocket handshake", false);
                return;
            }
            // Hand the connection over with its handshake unread.
            socket->disconnect(this);
            // The call above undid the connections to this object; this one has to go too, or the
            // front would still delete a socket it has given away.
            disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // Left running, the timer would close the websocket after a minute.
            if (QTimer *idle = socket->findChild<QTimer *>(QStringLiteral("idle")))
                idle->deleteLater();
            m_core->wsServer->handleConnection(socket);
            // The handshake is already in the buffer and may bring no signal of its own, so one is
            // emitted to make the new owner read it.
            Q_EMIT socket->readyRead();
            return;
        }

        const QByteArray raw = socket->read(total);
        request.body = raw.mid(headerEnd + 4);
        if (QTimer *idle = socket->findChild<QTimer *>(QStringLiteral("idle")))
            idle->start();
        // This may start a file reply or put the request on hold; the check at the top of the loop
        // then stops further parsing.
        answer(socket, request, keepAlive);
        if (!keepAlive)
            return;
    }
}

bool HttpFront::feedStream(QTcpSocket *socket)
{
    Stream *stream = m_streams.value(socket);
    while (stream->remaining > 0 && socket->bytesAvailable() > 0) {
        // Reading no more than remaining leaves the bytes of a following request in the socket.
        const QByteArray chunk = socket->read(std::min(stream->remaining, kStreamChunk));
        if (stream->file.write(chunk) != chunk.size()) {
            // The entry leaves the table before the socket is closed, since closing can emit
            // disconnected and run forget(), which would delete the same stream again.
            m_streams.remove(socket);
            delete stream;
            respond(socket, 500, "text/plain", "no room for the body", false);
            return false;
        }
        stream->remaining -= chunk.size();
        if (stream->dropBelow >= 0 && stream->remaining <= stream->dropBelow) {
            // Half the body is in: the connection goes, as a lost network would take it.
            m_streams.remove(socket);
            delete stream;
            // abort() closes at once and drops what is queued, unlike disconnectFromHost().
            socket->abort();
            return false;
        }
    }
    if (QTimer *idle = socket->findChild<QTimer *>(QStringLiteral("idle")))
        idle->start();
    if (stream->remaining > 0)
        return false;
    // The handler opens the file by name, so bytes still in this object's write buffer must reach
    // it first.
    stream->file.flush();
    m_streams.remove(socket);
    HttpRequest request = stream->request;
    request.bodyFile = stream->file.fileName();
    const bool keepAlive = stream->keepAlive;
    answer(socket, request, keepAlive);
    // Deleting the stream removes the temporary file, so it waits until answer() is back; the
    // handler has to read or take over the file before it returns.
    delete stream;
    return keepAlive;
}

void HttpFront::answer(QTcpSocket *socket, const HttpRequest &request, bool keepAlive, bool released)
{
    HttpResponse response;
    // Exceptions end here as error replies, so that none passes into Qt's event loop, which called
    // this code.
    try {
        response = m_core->handle(request, released);
    } catch (const ApiError &e) {
        response = m_core->fail(e);
    } catch (const std::exception &) {
        response = m_core->fail(ApiError{Err::ServerInternal, QString()});
    }
    if (response.hold) {
        // Frees an entry that may still be there, which insert() would overwrite without deleting.
        delete m_held.take(socket);
        m_held.insert(socket, new Held{request, keepAlive});
        return;
    }
    const bool head = request.method == "HEAD";
    if (response.file.isEmpty() && response.headers.isEmpty()) {
        respond(socket, response.status, response.contentType, head ? QByteArray() : response.body, keepAlive);
        return;
    }
    const qint64 fileSize = response.file.isEmpty() ? 0 : QFileInfo(response.file).size();
    // For a file of 1000 bytes and an offset of 200, a fileLength of 500 gives 500, one of 900 is
    // cut to 800, and -1 gives 800.
    const qint64 length = response.file.isEmpty()           ? response.body.size()
                          : response.fileLength >= 0 ? std::min(response.fileLength, fileSize - response.fileOffset)
                                                     : fileSize - response.fileOffset;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    for (const auto &[name, value] : std::as_const(response.headers))
        out += name + ": " + value + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    // A HEAD reply on this path still announces the full length but carries no body.
    if (response.file.isEmpty() || head) {
        socket->write(head ? out : out + response.body);
        if (!keepAlive)
            socket->disconnectFromHost();
        return;
    }
    auto *sending = new Sending;
    sending->file.setFileName(response.file);
    sending->keepAlive = keepAlive;
    sending->remaining = length;
    sending->slow = response.delivery == HttpResponse::Delivery::Slow;
    // The header promises the full length and half of it is sent, so the client can tell that the
    // body is incomplete.
    if (response.delivery == HttpResponse::Delivery::Drop)
        sending->dropAt = length / 2;
    // Opened before the header is written, while a failure can still be told as a 500.
    if (!sending->file.open(QIODevice::ReadOnly) || !sending->file.seek(response.fileOffset)) {
        delete sending;
        respond(socket, 500, "text/plain", "the object could not be read", false);
        return;
    }
    socket->write(out);
    m_sending.insert(socket, sending);
    // The first chunks are pushed by hand; bytesWritten brings the later ones.
    pumpFile(socket);
}

void HttpFront::pumpFile(QTcpSocket *socket)
{
    Sending *sending = m_sending.value(socket);
    // While a slow reply pauses, bytesWritten still calls in here, and without this test it would
    // cut the pause short.
    if (!sending || sending->waiting)
        return;
    // A slow reply waits for an empty queue before its next chunk. At 16 KiB per 40 ms it moves
    // 400 KiB a second at most; 100 KiB take seven chunks and six pauses.
    const qint64 ahead = sending->slow ? 1 : kSendAhead;
    while (socket->bytesToWrite() < ahead && sending->remaining > 0) {
        qint64 want = std::min(sending->remaining, sending->slow ? kSlowChunk : kFileChunk);
        // Makes the cut exact: with dropAt at 300 KiB the chunks are 256 and 44 KiB, after which
        // want is 0 and the loop ends.
        if (sending->dropAt >= 0)
            want = std::min(want, sending->dropAt - sending->sent);
        const QByteArray chunk = want > 0 ? sending->file.read(want) : QByteArray();
        if (chunk.isEmpty())
            break;
        socket->write(chunk);
        sending->remaining -= chunk.size();
        sending->sent += chunk.size();
        if (sending->slow && sending->remaining > 0) {
            sending->waiting = true;
            // With the socket as context, the timer dies with it. The entry is looked up anew
            // because it may have been removed during the pause.
            QTimer::singleShot(kSlowPauseMs, socket, [this, socket] {
                if (Sending *s = m_sending.value(socket)) {
                    s->waiting = false;
                    pumpFile(socket);
                }
            });
            break;
        }
    }
    if (QTimer *idle = socket->findChild<QTimer *>(QStringLiteral("idle")))
        idle->start();
    if (sending->dropAt >= 0 && sending->sent >= sending->dropAt) {
        // The connection goes with part of the body sent, as a storage node that fails
        // mid-way would leave it.
        m_sending.remove(socket);
        delete sending;
        socket->disconnectFromHost();
        return;
    }
    // More to send: the next bytesWritten, or the end of the pause, calls this again.
    if (sending->remaining > 0 && !sending->file.atEnd())
        return;
    const bool keepAlive = sending->keepAlive;
    // Must come before the next request is taken up, since onReadyRead() parses nothing while the
    // socket is in this table.
    m_sending.remove(socket);
    delete sending;
    if (!keepAlive) {
        socket->disconnectFromHost();
        return;
    }
    // Requests that came during the reply had their signal ignored. The call is queued because
    // this method may itself be running inside onReadyRead(), by way of answer().
    if (socket->bytesAvailable() > 0)
        QTimer::singleShot(0, socket, [this, socket] { onReadyRead(socket); });
}

} // namespace devserver
