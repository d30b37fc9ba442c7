#pragma once
// The terms gate: which version of the user agreement and privacy policy this device
// accepted, which one is current (announced by the update manifest's "terms"), and
// whether the signed-in user must accept the current one first. While that is so,
// TermsLayer (placed by the root view around the page navigator) covers the whole
// application with the terms-update screen.
//
// The gate is the application's, made once by what owns it (the program's window; each
// test its own), and handed to the views that show or change it.
//
// Start-up:
//     auto *terms = new TermsGate(window);
//     startDetached(terms->start());                     // after the root view is shown
//     auto *layer = new TermsLayer(*terms, navigatorHost); // inside the app lock layer
// Sign-in with the agreement ticked:
//     co_await terms->acceptCurrent();

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace mv {

// The last accepted terms of use, kept on this device under "zindle.terms.accepted" as
// {"version": text, "at": ms}; anything else reads as none accepted.
struct TermsAccepted {
    int64_t at = 0;  // ms since the epoch; 0 when unknown
    QString version; // "" when none was accepted
    bool operator==(const TermsAccepted &) const = default;
};
TermsAccepted storedTermsAccepted();
void storeTermsAccepted(const QString &version, int64_t atMs);

class TermsGate : public QObject {
    Q_OBJECT
public:
    explicit TermsGate(QObject *parent = nullptr);
    ~TermsGate() override;

    // Reads the stored acceptance, refreshes on every return to the foreground (at most
    // once per 300,000 ms), and refreshes once now, forced.
    QCoro::Task<void> start();
    // Re-reads whether an account is saved and, when forced or 300,000 ms after the last
    // request, learns the current terms version. Tells the observers in every case.
    QCoro::Task<void> refresh(bool force = false);
    // The terms-update screen must be shown: an account is saved, the current version
    // is known and differs from the accepted one.
    bool needed() const;
    // Accepts the current version (stored with the time) and tells the observers.
    QCoro::Task<void> accept();
    // Accepts the current version, learning it first when it is not known yet; nothing
    // is stored when it cannot be learned.
    QCoro::Task<void> acceptCurrent();
    // The manifest's terms version ("" when it names none), or none when no manifest
    // could be read.
    QCoro::Task<std::optional<QString>> fetch();

    const QString &latest() const { return m_latest; }
    const QString &acceptedVersion() const { return m_acceptedVersion; }
    int64_t acceptedAt() const { return m_acceptedAt; }
    bool signedIn() const { return m_signedIn; }
    int64_t lastFetch() const { return m_lastFetch; }

signals:
    // After every refresh and acceptance.
    void changed();

private:
    QString m_latest;
    QString m_acceptedVersion;
    int64_t m_acceptedAt = 0;
    bool m_signedIn = false;
    int64_t m_lastFetch = 0;
    QMetaObject::Connection m_resume;
    bool m_watching = false;
};

// The website page of a legal text in the interface language: "terms" (user agreement)
// or "privacy" (privacy policy), e.g. "https://<site>/privacy?lang=zh-Hant".
QString legalPageUrl(const QString &name);
// Opens it in the browser.
void openLegalPage(const QString &name);

} // namespace mv
