#include "mail_lang.h"

#include "core/clock.h"
#include "core/endpoints.h"
#include "core/http_client.h"
#include "core/json.h"
#include "core/lang.h"

namespace mv {

QCoro::Task<bool> syncMailLang(QString email)
{
    const QString address = email.trimmed().toLower();
    if (address.isEmpty() || !address.contains(QLatin1Char('@')))
        co_return false;
    json::object body;
    body["email"] = jstr(address);
    body["lang"] = jstr(mvLangName(mvLang()));
    const QByteArray bytes = toJsonBytes(body);
    const HttpHeaders headers{{"Content-Type", "application/json"}};

    for (int attempt = 0; attempt < 2; ++attempt) {
        bool failed = false;
        try {
            const HttpResponse r =
                co_await mvHttp().post(Endpoints::call(QStringLiteral("/user-lang")), headers, bytes, 5'000);
            if (r.status >= 200 && r.status <= 299)
                co_return true;
        } catch (const HttpError &) {
            failed = true;
        }
        if (failed && attempt == 0)
            co_await sleepMs(200);
    }
    co_return false;
}

} // namespace mv
