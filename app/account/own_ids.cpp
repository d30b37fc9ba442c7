#include "account/own_ids.h"

#include "core/endpoints.h"
#include "core/lang.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace mv {

namespace {

bool matchesWhole(const QString &text, const char *pattern)
{
    const QRegularExpression re(QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)));
    return re.match(text).hasMatch();
}

bool isWebScheme(const QString &scheme) { return scheme == QLatin1String("http") || scheme == QLatin1String("https"); }

QString queryValue(const QUrl &url, const QString &name)
{
    return QUrlQuery(url).queryItemValue(name, QUrl::FullyDecoded);
}

QStringList pathSegments(const QUrl &url)
{
    QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'));
    segments.removeAll(QString());
    return segments;
}

std::optional<QUrl> parseLink(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

constexpr char kCardPattern[] = "[A-Za-z0-9_-]{12,32}";

} // namespace

bool isOwnHost(const QString &host)
{
    const QString h = host.trimmed().toLower();
    if (h.isEmpty())
        return false;
    const QString site = Endpoints::site().trimmed().toLower();
    const QString service = Endpoints::host().trimmed().toLower();
    return (!site.isEmpty() && (h == site || h == QLatin1String("www.") + site)) ||
           (!service.isEmpty() && h == service);
}

std::optional<QString> mvCustomIdError(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || matchesWhole(trimmed, "[A-Za-z0-9]{4,16}"))
        return std::nullopt;
    return L(QStringLiteral("自定义 ID 只能用 4 到 16 位英文或数字"));
}

QString mvUserLink(const QString &id)
{
    return QLatin1String("https://") + Endpoints::site() + QLatin1String("/?u=") +
           QString::fromLatin1(QUrl::toPercentEncoding(id.trimmed()));
}

std::optional<QString> mvQrUserID(const QString &text)
{
    const QString t = text.trimmed();
    static const QString prefix = QStringLiteral("zindle:u:");
    if (t.startsWith(prefix)) {
        const QString rest = t.mid(prefix.size()).trimmed();
        return rest.isEmpty() ? std::nullopt : std::optional<QString>(rest);
    }
    const std::optional<QUrl> url = parseLink(t);
    if (!url)
        return std::nullopt;
    const QString scheme = url->scheme().toLower();
    const QString host = url->host().toLower();
    if ((isWebScheme(scheme) && isOwnHost(host)) ||
        (scheme == QLatin1String(kAppScheme) && host == QLatin1String("open"))) {
        const QString u = queryValue(*url, QStringLiteral("u")).trimmed();
        if (matchesWhole(u, "[A-Za-z0-9]{1,32}"))
            return u;
    }
    const QStringList segments = pathSegments(*url);
    if (segments.size() >= 2 && segments.at(0) == QLatin1String("u") &&
        (host.isEmpty() || host.contains(QLatin1String("zindle")))) {
        const QString id = segments.at(1).trimmed();
        if (!id.isEmpty())
            return id;
    }
    return std::nullopt;
}

std::optional<QString> mvCardCode(const QString &text)
{
    const std::optional<QUrl> url = parseLink(text.trimmed());
    if (!url)
        return std::nullopt;
    const QString scheme = url->scheme().toLower();
    const bool ownWeb = isWebScheme(scheme) && isOwnHost(url->host());
    if (ownWeb || scheme == QLatin1String(kAppScheme)) {
        const QString c = queryValue(*url, QStringLiteral("c"));
        if (matchesWhole(c, kCardPattern))
            return c;
    }
    const QStringList segments = pathSegments(*url);
    if (ownWeb && segments.size() == 2 && segments.at(0) == QLatin1String("c") &&
        matchesWhole(segments.at(1), kCardPattern))
        return segments.at(1);
    return std::nullopt;
}

} // namespace mv
