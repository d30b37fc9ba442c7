/*
 * Posts a trimmed, lower-cased address with the interface language as JSON and reports acceptance
 * as a bool; an HttpError is caught here and leads to the second try or to false.
 */
#include "mail_lang.h"

#include "core/clock.h"
#include "core/endpoints.h"
#include "core/http_client.h"
#include "core/json.h"
#include "core/lang.h"

namespace mv {

QCoro::Task<bool> syncMailLang(QString email, QString token)
{
    const QString address = email.trimmed().toLower();
    if (address.isEmpty() || !address.contains(QLatin1Char('@')))
        co_return false;
    json::object body;
    body["email"] = jstr(address);
    body["lang"] = jstr(mvLangName(mvLang()));
    const QByteArray bytes = toJsonBytes(body);
    HttpHeaders headers{{"Content-Type", "application/json"}};
    if (!token.isEmpty())
        headers.append({"token", token.toUtf8()});

    for (int attempt = 0; attempt < 2; ++attempt) {
        bool failed = false;
        try {
            const HttpResponse r =
                co_await mvHttp().post(Endpoints::call(QStringLiteral("/user-lang")), headers, bytes, 5'000);
            // A refusal comes back as 200 with an error code: only errCode 0 (or none) is taken.
            if (r.status >= 200 && r.status <= 299) {
                const std::optional<json::object> reply = parseJsonObject(r.body);
                // A 2xx body that does not parse as a JSON object also counts as accepted.
                co_return !reply || jsonInt(*reply, "errCode") == 0;
            }
        } catch (const HttpError &) {
            // C++ allows no co_await inside a catch handler, so the handler only sets this flag
            // and the wait follows below.
            failed = true;
        }
        if (failed && attempt == 0)
            co_await sleepMs(200);
    }
    co_return false;
}

} // namespace mv
