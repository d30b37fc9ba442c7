#pragma once
// Shared helpers of the update, terms and version tests: an environment with a virtual
// clock, a settings store in a temporary folder, the local service on port 0, a fake
// program and a recorder for the addresses the application opens; a tiny installer
// server on loopback whose answers can be empty, cut short or refused; and a window
// with the page navigator.

#include "wait_until.h"

#include "core/tst_http_support.h"
#include "ui/ui_fixture.h"

#include "bridge/fake_native.h"
#include "bridge/file_exchange.h"
#include "bridge/native_bridge.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/local_store.h"
#include "core/saved_accounts.h"
#include "core/secret_store.h"
#include "ui/toolkit/after_frame.h"
#include "ui/toolkit/text_tools.h"
#include "update/app_update.h"
#include "update/terms_gate.h"

#include <QApplication>
#include <QFont>

#include "dev_server.h"
#include "embed/local_messenger.h"

#include <QDir>
#include <QHash>
#include <QHostAddress>
#include <QPixmap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace ut {

// Runs a task to its end (a nested event loop) and gives its outcome.
template <typename T> std::shared_ptr<zt::Outcome<T>> settle(QCoro::Task<T> &&task, int ms = 10'000)
{
    auto out = zt::launch(std::move(task));
    if (!out->done)
        (void)zt::waitUntil([&] { return out->done; }, ms);
    return out;
}

// A loopback HTTP server for installers and manifests. Each path answers with its
// route: a status, a body, optionally a larger announced length (the connection then
// closes after the body: a cut-short download).
class InstallerServer {
public:
    struct Route {
        int status = 200;
        QByteArray body;
        qint64 announced = -1; // -1: the body's length
        QByteArray contentType = "application/octet-stream";
        bool hang = false; // headers and the body, then nothing more: the connection stays open
    };

    InstallerServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QList<QByteArray> first = buffer->left(buffer->indexOf("\r\n")).split(' ');
                    buffer->clear();
                    const QByteArray target = first.value(1);
                    targets.append(target);
                    const QString path = QUrl::fromEncoded(target).path();
                    const Route route = routes.value(path, Route{404, "missing", -1, "text/plain"});
                    const qint64 length = route.announced >= 0 ? route.announced : route.body.size();
                    QByteArray out = "HTTP/1.1 " + QByteArray::number(route.status) + " X\r\n";
                    out += "Content-Type: " + route.contentType + "\r\n";
                    out += "Content-Length: " + QByteArray::number(length) + "\r\n";
                    out += "Connection: close\r\n\r\n";
                    out += route.body;
                    socket->write(out);
                    socket->flush();
                    if (!route.hang)
                        socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    int count(const QString &path) const
    {
        int n = 0;
        for (const QByteArray &t : targets)
            n += QUrl::fromEncoded(t).path() == path;
        return n;
    }

    QHash<QString, Route> routes;
    QList<QByteArray> targets;

private:
    QTcpServer m_server;
};

// The in-memory keyring, whose reads can be held on the virtual clock for a second.
class SlowSecrets : public mv::MemorySecretStore {
public:
    bool slow = false;

protected:
    QCoro::Task<Reply> readEntry(QString name) override
    {
        if (slow)
            co_await mv::sleepMs(1000);
        const Reply value = co_await mv::MemorySecretStore::readEntry(name);
        co_return value;
    }
};

// One test's world. Everything process-wide it changes is put back when it goes.
struct UpdateEnv {
    QTemporaryDir dir;
    mv::VirtualClock clock;
    SlowSecrets secrets;
    devserver::DevServer server;
    embed::LocalMessengerPair pair;
    std::unique_ptr<mv::FakeNative> native;
    QList<QUrl> opened;
    bool browserMissing = false; // the opener takes nothing, as without a browser

    UpdateEnv()
    {
        mv::Clock::install(&clock);
        mv::LocalStore::openAt(dir.filePath(QStringLiteral("settings.sqlite")));
        mv::installSecretStore(&secrets);
        mv::resetAccountMemory();
        server.listen(0);
        mv::Endpoints::setApiRootOverride(server.baseUrl());
        qputenv("LOCALAPPDATA", QFile::encodeName(dir.filePath(QStringLiteral("local"))));
        mv::setUrlOpenerForTests([this](const QUrl &url) {
            if (browserMissing)
                return false;
            opened.append(url);
            return true;
        });
        // The downloads run as they do where the installer runs (Windows); the Linux
        // road sets this to false.
        mv::AppUpdate::setInstallersRunForTests(true);
        native = std::make_unique<mv::FakeNative>(pair.host());
        mv::NativeBridge::bind(pair.app());
        m_updates = std::make_unique<mv::AppUpdate>();
        m_terms = std::make_unique<mv::TermsGate>();
    }
    ~UpdateEnv()
    {
        m_updates.reset();
        m_terms.reset();
        mv::NativeBridge::unbind();
        native.reset();
        mv::setUrlOpenerForTests({});
        mv::AppUpdate::setInstallersRunForTests(std::nullopt);
        mv::Endpoints::setApiRootOverride(std::nullopt);
        qunsetenv("LOCALAPPDATA");
        mv::installSecretStore(nullptr);
        mv::resetAccountMemory();
        mv::LocalStore::close();
        mv::Clock::install(nullptr);
    }

    void setManifest(const QString &json) { QVERIFY(server.setManifest(json)); }
    // A manifest whose windows entry offers `version` (and `min`) at a web page.
    static QString webManifest(const QString &version, const QString &min = QString(),
                               const QString &terms = QStringLiteral("1"))
    {
        return QString::fromUtf8(R"({"windows":{"version":"%1","min":"%2","url":"https://zindle.example/get"},"terms":{"version":"%3"}})")
            .arg(version, min, terms);
    }
    // A saved, active account.
    void signIn()
    {
        mv::SavedAccount a;
        a.email = QStringLiteral("ann@zindle.test");
        a.password = QStringLiteral("secret-1");
        a.userID = QStringLiteral("u1");
        auto saved = settle(mv::LocalStore::saveAccount(a));
        QVERIFY(saved->done);
        auto listed = settle(mv::LocalStore::writeAccounts({a}, a.email));
        QVERIFY(listed->done);
    }
    QString updatesDir() const { return mv::AppUpdate::updatesDir(); }
    QStringList updateFiles() const { return QDir(updatesDir()).entryList(QDir::Files | QDir::Hidden); }
    // This test's update service (a fresh one per test).
    mv::AppUpdate &updates() const { return *m_updates; }
    // This test's terms gate (a fresh one per test).
    mv::TermsGate &terms() const { return *m_terms; }

private:
    std::unique_ptr<mv::AppUpdate> m_updates;
    std::unique_ptr<mv::TermsGate> m_terms;
};

// Source texts, no motion, scale 1, light, and the interface fonts (as the application
// sets them at start); gives back the font that was in use, for restoreFont().
inline QFont useScreenDefaults()
{
    const QFont before = QApplication::font();
    uitest::useSourceTexts();
    mv::applyUiFontFamilies();
    return before;
}
inline void restoreFont(const QFont &font) { QApplication::setFont(font); }

// Light and dark PNGs of a window into build/screens (the folder beside the tests).
inline QString screensDir()
{
    const QString dir = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screens"));
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

inline bool grabTo(QWidget *window, const QString &name)
{
    mv::settleFrames();
    QCoreApplication::processEvents();
    mv::settleFrames();
    const QPixmap pm = window->grab();
    return pm.save(QDir(screensDir()).filePath(name + QStringLiteral(".png")), "PNG");
}

} // namespace ut
