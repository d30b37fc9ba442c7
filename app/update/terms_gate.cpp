/*
 * Decides whether the user has to accept the terms, by comparing the version stored at the last
 * acceptance with the one named in the online manifest. start() loads the stored record, begins
 * watching for the application's return and forces a refresh(); refresh() updates the sign-in
 * state and the published version, then emits changed(). Listeners can then ask needed(), which
 * only reads those members. Accepting writes the record and emits the same signal. The addresses
 * of the legal pages are also built here, in the current language.
 */
#include "update/terms_gate.h"

#include "bridge/file_exchange.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/endpoints.h"
#include "core/http_client.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/saved_accounts.h"
#include "core/stored_setting.h"
#include "update/app_update.h"

#include <QUrlQuery>

namespace mv {

namespace {

constexpr int64_t kRefreshEveryMs = 300'000;
constexpr int64_t kTermsManifestLimitMs = 8'000;

// Built on first use rather than during static initialisation, so it does not depend on the order
// in which other files' globals are set up.
const StoredSetting<json::object, setting_format::JsonObject> &termsAcceptedSetting()
{
    static const StoredSetting<json::object, setting_format::JsonObject> setting{keys::termsAccepted};
    return setting;
}

} // namespace

TermsAccepted storedTermsAccepted()
{
    const json::object o = termsAcceptedSetting().read();
    TermsAccepted t;
    t.version = jsonText(o, "version");
    const json::value &at = jsonAt(o, "at");
    // A JSON integer can arrive as signed or unsigned. An unsigned value is taken only if it fits
    // into int64_t; a fraction, a text or a larger number leaves the time at its initial value.
    if (at.is_int64())
        t.at = at.get_int64();
    else if (at.is_uint64() && at.get_uint64() <= uint64_t(INT64_MAX))
        t.at = int64_t(at.get_uint64());
    return t;
}

void storeTermsAccepted(const QString &version, int64_t atMs)
{
    json::object o;
    o["version"] = jstr(version);
    o["at"] = atMs;
    termsAcceptedSetting().save(o);
}

TermsGate::TermsGate(QObject *parent) : QObject(parent) {}

// The resume callback captures this gate, so it must be disconnected before the gate is gone.
TermsGate::~TermsGate() { QObject::disconnect(m_resume); }

// The stored record is loaded before the refresh, so listeners to changed() compare against the
// real acceptance. A repeated call reads and refreshes again but registers no second watcher.
QCoro::Task<void> TermsGate::start()
{
    const TermsAccepted stored = storedTermsAccepted();
    m_acceptedVersion = stored.version;
    m_acceptedAt = stored.at;
    if (!m_watching) {
        m_watching = true;
        m_resume = watchResume([this] { startDetached(refresh(false)); });
    }
    co_await refresh(true);
}

// After each co_await the gate may have been destroyed, so the guard is tested before any member
// is touched. The sign-in state is read again and changed() emitted even when the request is
// skipped.
QCoro::Task<void> TermsGate::refresh(bool force)
{
    CoGuard alive(this);
    const std::optional<SavedAccount> active = co_await LocalStore::readActive();
    if (!alive)
        co_return;
    m_signedIn = active.has_value();
    const int64_t now = nowMs();
    // With the last request at 1,000,000 ms, an unforced call at 1,200,000 sends nothing and one
    // at 1,300,000 does. A failed request uses up the interval too.
    if (force || now - m_lastFetch >= kRefreshEveryMs) {
        m_lastFetch = now; // before the request: a resume meanwhile sends nothing more
        const std::optional<QString> version = co_await fetch();
        if (!alive)
            co_return;
        // No value means the version could not be learned, so the old one stays. An empty text is
        // a real answer and replaces it, which makes needed() false.
        if (version)
            m_latest = *version;
    }
    emit changed();
}

// Any difference counts, not just a higher number: with "5" accepted and "4" published, a
// signed-in user is asked again.
bool TermsGate::needed() const { return m_signedIn && !m_latest.isEmpty() && m_acceptedVersion != m_latest; }

// The record is saved before the first wait, so the acceptance is kept even if the gate is
// destroyed meanwhile. It stores whatever m_latest holds.
QCoro::Task<void> TermsGate::accept()
{
    m_acceptedVersion = m_latest;
    m_acceptedAt = nowMs();
    storeTermsAccepted(m_acceptedVersion, m_acceptedAt);
    CoGuard alive(this);
    const std::optional<SavedAccount> active = co_await LocalStore::readActive();
    if (!alive)
        co_return;
    m_signedIn = active.has_value();
    emit changed();
}

// Serves a caller that may come before any version is known: it then fetches one itself,
// regardless of the refresh interval. If there is still none, nothing is recorded.
QCoro::Task<void> TermsGate::acceptCurrent()
{
    if (m_latest.isEmpty()) {
        CoGuard alive(this);
        const std::optional<QString> version = co_await fetch();
        if (!alive)
            co_return;
        m_latest = version.value_or(QString());
    }
    if (!m_latest.isEmpty())
        co_await accept();
}

// Has three outcomes: nullopt when the manifest could not be had or parsed, an empty text when it
// is valid JSON without a terms object, otherwise the version.
QCoro::Task<std::optional<QString>> TermsGate::fetch()
{
    QUrl url = Endpoints::versionUri();
    QUrlQuery query;
    // The current time makes each address different, so a cache does not answer with an old
    // manifest. setQuery() replaces any query the address already had.
    query.addQueryItem(QStringLiteral("t"), QString::number(nowMs()));
    url.setQuery(query);
    try {
        const HttpHeaders headers;
        const HttpResponse response = co_await mvHttp().get(url, headers, kTermsManifestLimitMs);
        if (response.status < 200 || response.status > 299)
            co_return std::nullopt;
        const std::optional<json::value> manifest = parseJson(response.body);
        if (!manifest)
            co_return std::nullopt;
        if (!manifest->is_object())
            co_return QString();
        const json::value &terms = jsonAt(manifest->get_object(), "terms");
        if (!terms.is_object())
            co_return QString();
        // Trimmed so that stray spaces, as in " 7 ", do not count as a different version in
        // needed().
        co_return jsonText(terms.get_object(), "version").trimmed();
    } catch (...) {
        // Unknown (nullopt): the gate keeps what it had and asks again at its next check.
    }
    co_return std::nullopt;
}

// For the name "terms" in traditional Chinese the path becomes "/terms?lang=zh-Hant". The name is
// inserted unescaped, so it must already be fit for an address.
QString legalPageUrl(const QString &name)
{
    QString code;
    switch (mvLang()) {
    case MvLang::en:
        code = QStringLiteral("en");
        break;
    case MvLang::zh:
        code = QStringLiteral("zh");
        break;
    case MvLang::zhHant:
        code = QStringLiteral("zh-Hant");
        break;
    case MvLang::ja:
        code = QStringLiteral("ja");
        break;
    }
    return Endpoints::page(QLatin1Char('/') + name + QStringLiteral("?lang=") + code);
}

void openLegalPage(const QString &name) { bridgeOpenUrl(legalPageUrl(name)); }

} // namespace mv
