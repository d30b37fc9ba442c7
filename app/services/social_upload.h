#pragma once
// The three-step form upload of SocialApi: ask a service for an upload form, post the
// file to the storage address the form names (a multipart POST of its own, without the
// session's token or any X-Mv-* header, streaming from disk when only a path is given),
// and tell the service the upload is complete. The result is the stored object's URL.

#include "core/json_fwd.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>

namespace mv {

// The given file name with every character other than an ASCII letter, digit, ".", "_"
// or "-" replaced by "_", one per UTF-16 code unit.
QString safeUploadName(const QString &fileName);

// Asks for the form with the upload size.
using UploadFormStep = std::function<QCoro::Task<json::object>(int64_t size)>;
// Completes the upload of the form's id.
using UploadDoneStep = std::function<QCoro::Task<json::object>(QString id)>;

// The shared procedure of uploadBytes and uploadChannelBytes. Bytes may be empty when
// `path` names the file and `size` gives its length. Raises ChatApiException with the
// upload texts, the services' errors, or the HTTP client's HttpError for the POST.
QCoro::Task<QString> uploadForm(QByteArray bytes, UploadDoneStep done, QString path, QString safeName, int64_t size,
                                UploadFormStep form, int64_t timeoutMs);

} // namespace mv
