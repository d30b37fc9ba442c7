// Test control: a path answered with a chosen HTTP status, or with a chosen service
// error, or held without any answer, until the choice is cleared.
//
//   POST /_test/answer {"path": "/svc/announce", "status": 404}
//   POST /_test/answer {"path": "/svc/reads/mark", "error": "RecordNotFoundError"}
//   POST /_test/answer {"path": "/svc/seen", "hold": true}
//   POST /_test/answer {"path": "/svc/seen"}          (back to the normal answer)
//   POST /_test/answer {"path": "/svc/seen", "release": true}  (and the held ones answered)
//   POST /_test/answer {"clear": true}                (every path back)

#include "services_state.h"

#include "args.h"
#include "core.h"
#include "http_front.h"

namespace devserver {

namespace {

std::optional<Err> errByName(const QString &name)
{
    for (int i = 0; i <= int(Err::AccountBlocked); ++i) {
        const Err e = Err(i);
        if (QLatin1String(errInfo(e).name) == name)
            return e;
    }
    return std::nullopt;
}

} // namespace

void setPathAnswer(DevServerPrivate &d, const QString &path, const PathAnswer &answer)
{
    servicesOf(d).answers.insert(path, answer);
}

void clearPathAnswers(DevServerPrivate &d, const QString &path)
{
    if (path.isEmpty())
        servicesOf(d).answers.clear();
    else
        servicesOf(d).answers.remove(path);
}

std::optional<HttpResponse> chosenAnswer(DevServerPrivate &d, const HttpRequest &request)
{
    if (!d.services || d.services->answers.isEmpty())
        return std::nullopt;
    const auto it = d.services->answers.constFind(request.path);
    if (it == d.services->answers.constEnd())
        return std::nullopt;
    if (it->status == 0) {
        HttpResponse held;
        held.hold = true;
        return held;
    }
    if (!it->errorName.isEmpty()) {
        const std::optional<Err> e = errByName(it->errorName);
        return d.fail(ApiError{e.value_or(Err::ServerInternal), QStringLiteral("chosen by a test")});
    }
    return HttpResponse{it->status, "text/plain", QByteArrayLiteral("chosen by a test")};
}

HttpResponse answerControl(DevServerPrivate &d, const HttpRequest &request)
{
    try {
        if (request.method != "POST")
            return HttpResponse{404, "text/plain", "404 page not found"};
        const json::object body = Args::objectOf(request.body);
        const Args a(body);
        if (a.optBoolean("clear")) {
            clearPathAnswers(d, QString());
            return d.ok();
        }
        const QString path = a.text("path");
        if (a.optBoolean("release")) {
            clearPathAnswers(d, path);
            d.front->releaseHeld(path);
            return d.ok();
        }
        PathAnswer answer;
        if (a.optBoolean("hold")) {
            answer.status = 0;
        } else if (a.has("error")) {
            answer.errorName = a.text("error");
            if (!errByName(answer.errorName))
                argsError(QStringLiteral("unknown error name"));
        } else if (a.has("status")) {
            answer.status = int(a.integer("status"));
            if (answer.status < 100 || answer.status > 599)
                argsError(QStringLiteral("status must be 100 to 599"));
        } else {
            clearPathAnswers(d, path);
            return d.ok();
        }
        setPathAnswer(d, path, answer);
        return d.ok();
    } catch (const ApiError &e) {
        return d.fail(e);
    }
}

} // namespace devserver
