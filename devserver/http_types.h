#pragma once
// One HTTP request and its reply, as the small HTTP front hands them to the services.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <utility>

namespace devserver {

struct HttpRequest {
    QByteArray method;
    QString path;
    QString rawPath; // as sent, percent-encoding kept (one-segment route parameters)
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QHostAddress peer;
    // A streamed body (a storage upload): the file holding it; body then stays empty.
    QString bodyFile;

    QByteArray header(const char *name) const { return headers.value(QByteArray(name)); }
    bool hasHeader(const char *name) const { return headers.contains(QByteArray(name)); }
};

// Whether the body is a protobuf record ("application/protobuf" or "application/x-protobuf")
// rather than JSON.
inline bool isProtobufBody(const HttpRequest &request)
{
    const QByteArray type = request.header("content-type").toLower();
    return type.contains("application/protobuf") || type.contains("application/x-protobuf");
}

struct HttpResponse {
    HttpResponse() = default;
    HttpResponse(int status, QByteArray contentType, QByteArray body)
        : status(status), contentType(std::move(contentType)), body(std::move(body))
    {
    }

    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    // Streamed replies and extra headers (object reads): the file sent instead of body,
    // from fileOffset, fileLength bytes of it (-1: to its end).
    QString file;
    qint64 fileOffset = 0;
    qint64 fileLength = -1;
    // How the file's bytes go out: all as the socket drains, in small chunks with a
    // pause between them, or the first half and then the connection is dropped.
    enum class Delivery { Whole, Slow, Drop };
    Delivery delivery = Delivery::Whole;
    QList<QPair<QByteArray, QByteArray>> headers;
    // The request gets no answer at all (a test control holding it).
    bool hold = false;
};

} // namespace devserver
