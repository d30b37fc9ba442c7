/*
 * Carries a file to storage and returns the address of the stored object. uploadForm runs the
 * shared sequence and leaves the service calls to two functions it is given; uploadBytes and
 * uploadChannelBytes build those for different endpoints. The upload size goes into the first
 * call, the form's id ties the last call to it, and completion is reported only after the storage
 * POST succeeded. Each failure on the way is an exception, so an address is returned only at the
 * very end.
 */
#include "services/social_upload.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/http_client.h"
#include "core/lang.h"
#include "services/social_api.h"
#include "services/social_api_p.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QHttpPart>
#include <QNetworkRequest>

#include <memory>

namespace mv {

namespace {

ChatApiException uploadError(const char *source)
{
    return ChatApiException(L(QString::fromUtf8(source)));
}

// Backslashes are doubled first; doing it after the quotes would double the ones just added for
// them. Line breaks become spaces because they would end the header line early.
QByteArray quotedName(const QString &name)
{
    QByteArray out = name.toUtf8();
    out.replace('\\', "\\\\").replace('"', "\\\"").replace('\r', ' ').replace('\n', ' ');
    return out;
}

} // namespace

QString safeUploadName(const QString &fileName)
{
    QString out = fileName;
    // Length is kept: a name of two Chinese characters, a space and "1.png" becomes "___1.png",
    // and a character outside the BMP turns into two underscores.
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        const bool keep = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
                          u == u'.' || u == u'_' || u == u'-';
        if (!keep)
            c = QLatin1Char('_');
    }
    return out;
}

QCoro::Task<QString> uploadForm(QByteArray bytes, UploadDoneStep done, QString path, QString safeName, int64_t size,
                                UploadFormStep formStep, int64_t timeoutMs)
{
    // Given bytes decide the size and the size argument is then ignored: 3 bytes with size 10
    // announce 3. Without bytes a negative size counts as 0, which is refused before any request
    // is made.
    const int64_t uploadSize = !bytes.isEmpty() ? int64_t(bytes.size()) : std::max<int64_t>(size, 0);
    if (uploadSize <= 0)
        throw uploadError("没有可以上传的文件");

    const json::object form = co_await formStep(uploadSize);
    const QString url = jsonText(form, "url");
    const json::value &formData = jsonAt(form, "formData");
    if (url.isEmpty() || !formData.is_object())
        throw uploadError("上传没有准备好");
    // The form may name the field its storage expects the file in; "file" is used only when it
    // does not.
    const QString fileField = form.contains("file") ? jsonText(form, "file") : QStringLiteral("file");
    const QString id = jsonText(form, "id");

    // The form's fields in the order of the reply, then the file.
    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    QString key;
    for (const auto &entry : formData.get_object()) {
        const QString name = qstr(entry.key());
        const QString value = jsonText(entry.value());
        // Still sent as a field like the others, but remembered because the final address is built
        // from it.
        if (name == QLatin1String("key"))
            key = value;
        QHttpPart field;
        field.setHeader(QNetworkRequest::ContentDispositionHeader,
                        QByteArray("form-data; name=\"" + quotedName(name) + "\""));
        field.setBody(value.toUtf8());
        multipart->append(field);
    }
    QHttpPart fileEntry;
    fileEntry.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QByteArray("form-data; name=\"" + quotedName(fileField) + "\"; filename=\"" +
                                  quotedName(safeName) + "\""));
    fileEntry.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    if (bytes.isEmpty() && !path.isEmpty()) {
        // setBodyDevice does not take ownership, so the multipart is made the parent. The file
        // then stays open as long as the POST can read it and is also freed when an exception
        // leaves here.
        auto *file = new QFile(path, multipart.get());
        if (!file->open(QIODevice::ReadOnly))
            throw HttpError(HttpError::Kind::Transport, QStringLiteral("Cannot read the file to upload"));
        fileEntry.setBodyDevice(file);
    } else {
        fileEntry.setBody(bytes);
    }
    multipart->append(fileEntry);

    // A client of its own, closed when the response is done; only the status counts.
    {
        const std::unique_ptr<Recycling> client = makeMvClient();
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(Endpoints::media(url));
        // A plain pointer: the multipart stays owned here and has to outlive the send.
        request.multipart = multipart.get();
        request.timeoutMs = timeoutMs;
        const HttpResponse response = co_await client->send(std::move(request));
        // Anything outside 200 to 299 fails, a redirect included, and the completion step is then
        // not run.
        if (response.status < 200 || response.status > 299)
            throw uploadError("上传失败");
    }
    // Also closes the file, before the wait for the completion call.
    multipart.reset();

    const json::object completion = co_await done(id);
    // The key from the form wins; the address in the completion reply matters only for forms
    // without one. The completion is awaited in both cases, so its errors are not lost.
    if (!key.isEmpty())
        co_return Endpoints::objectUrl(key);
    const QString address = jsonText(completion, "url");
    if (!address.isEmpty())
        co_return address;
    throw uploadError("上传没有返回地址");
}

QCoro::Task<QString> SocialApi::uploadBytes(QByteArray bytes, QString contentType, QString fileName, QString path,
                                            int64_t size, int64_t timeoutMs)
{
    const social::StatePtr st = m_state;
    // The running number keeps names apart when two uploads of this account state start in the
    // same microsecond. User u1 with time 1700, count 3 and file a.png gives "u1/1700-3-a.png".
    const int64_t count = st->uploadCount++;
    const QString safe = safeUploadName(fileName);
    const QString name = st->session.userID + QLatin1Char('/') + QString::number(nowUs()) + QLatin1Char('-') +
                         QString::number(count) + QLatin1Char('-') + safe;
    // This coroutine lambda has captures, so its closure must outlive the call. It does, because
    // uploadForm holds the function as a parameter in its own frame while awaiting it.
    UploadFormStep formStep = [st, name, contentType](int64_t uploadSize) -> QCoro::Task<json::object> {
        json::object body;
        body["name"] = jstr(name);
        body["contentType"] = jstr(contentType);
        body["group"] = "";
        body["size"] = uploadSize;
        co_return co_await social::im(st, QStringLiteral("/object/initiate_form_data"), std::move(body));
    };
    UploadDoneStep doneStep = [st](QString id) -> QCoro::Task<json::object> {
        co_return co_await social::im(st, QStringLiteral("/object/complete_form_data"), social::jsonWith("id", jstr(id)));
    };
    co_return co_await uploadForm(std::move(bytes), std::move(doneStep), std::move(path), safe, size,
                                  std::move(formStep), timeoutMs);
}

// Differs from uploadBytes in its endpoints and in the name: only the cleaned file name is sent,
// without user, time or count. The channel ID goes along in both the form request and the
// completion.
QCoro::Task<QString> SocialApi::uploadChannelBytes(QString channelID, QByteArray bytes, QString contentType,
                                                   QString fileName, QString path, int64_t size, int64_t timeoutMs)
{
    const social::StatePtr st = m_state;
    const QString safe = safeUploadName(fileName);
    UploadFormStep formStep = [st, channelID, safe, contentType](int64_t uploadSize) -> QCoro::Task<json::object> {
        json::object body;
        body["channelID"] = jstr(channelID);
        body["name"] = jstr(safe);
        body["contentType"] = jstr(contentType);
        body["size"] = uploadSize;
        co_return co_await social::own(st, QStringLiteral("/channel/upload"), std::move(body));
    };
    UploadDoneStep doneStep = [st, channelID](QString id) -> QCoro::Task<json::object> {
        json::object body;
        body["channelID"] = jstr(channelID);
        body["id"] = jstr(id);
        co_return co_await social::own(st, QStringLiteral("/channel/upload/done"), std::move(body));
    };
    co_return co_await uploadForm(std::move(bytes), std::move(doneStep), std::move(path), safe, size,
                                  std::move(formStep), timeoutMs);
}

} // namespace mv
