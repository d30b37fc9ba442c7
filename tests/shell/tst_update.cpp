// The update service: the version rules, what a manifest offers, the check's throttle
// and timer, the pending installer record, the download (complete, empty, cut short,
// refused), the install question shown once per version, and installing, which on this
// system opens the download address instead of starting the installer.

#include "test_main.h"
#include "tst_update_support.h"

#include "core/lang.h"
#include "ui/kit/center_toast.h"
#include "ui/toolkit/dialog_script.h"

#include <QFile>
#include <QUrlQuery>

using namespace mv;
using ut::InstallerServer;
using ut::UpdateEnv;

namespace {

const QString kManifest = QStringLiteral("/mv-version.json");
// The path ends in .exe, which is what makes an offer a download inside the application instead of
// a web page.
const QString kSetup = QStringLiteral("/dl/Zindle-Setup.exe");

QString offerText(const std::optional<AppUpdateInfo> &o)
{
    if (!o)
        return QStringLiteral("none");
    return o->version + (o->must ? QStringLiteral(" must ") : QStringLiteral(" optional ")) + o->url;
}

// A manifest served by the installer server that offers its installer.
void serveInstaller(InstallerServer &http, const QString &version, const QByteArray &body, qint64 announced = -1,
                    int status = 200)
{
    InstallerServer::Route manifest;
    manifest.contentType = "application/json";
    // The address carries channel=test and an outdated v=old on purpose: downloadThenAskOnce()
    // checks that the first is kept and the second replaced. The three-argument arg() fills its
    // places in one pass, so a percent sign inside a value is not taken for another place.
    manifest.body = QString::fromUtf8(R"({"windows":{"version":"%1","url":"%2%3?channel=test&v=old"}})")
                        .arg(version, http.origin(), kSetup)
                        .toUtf8();
    http.routes.insert(kManifest, manifest);
    InstallerServer::Route setup;
    setup.status = status;
    setup.body = body;
    // A length above the real size of the body makes the transfer end early or stall: 50,000
    // announced for 1000 bytes sent is a download cut short.
    setup.announced = announced;
    http.routes.insert(kSetup, setup);
}

// Creates the folder first, since a test may write there before the service has ever used it. An
// existing file is overwritten.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Most tests take an UpdateEnv for the service, the clock and the folders, serve a manifest, run
// check() and then look at what the service publishes: info() for the offer, progress() and
// preparing() for the download, ready() for the finished file. An InstallerServer takes the place
// of the environment's own server where an installer or an odd answer has to be served. Time moves
// only through env.clock, so throttles and timeouts can be tested to the millisecond.
class TestAppUpdate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_font = ut::useScreenDefaults(); }
    void cleanupTestCase() { ut::restoreFont(m_font); }

    // --- Version rules ---

    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        // Versions are compared field by field as numbers, and a missing field counts as 0, so 1.2
        // equals 1.2.0.
        QTest::newRow("missing fields are 0") << "1.2" << "1.2.0" << 0;
        QTest::newRow("T prefix") << "T1.1.50" << "1.1.50" << 0;
        QTest::newRow("Z prefix") << "Z1.1.51" << "1.1.50" << 1;
        QTest::newRow("numeric, not text") << "1.10" << "1.9" << 1;
        QTest::newRow("older") << "1.1.49" << "1.1.50" << -1;
        // A field that is no number is dropped and the later ones move up: 1.x.3 becomes the
        // fields 1 and 3, the same as 1.3.
        QTest::newRow("fields that are no number close up") << "1.x.3" << "1.3" << 0;
        QTest::newRow("blanks around a field") << "1. 2 .3" << "1.2.3" << 0;
        QTest::newRow("empty is 0") << "" << "0.0" << 0;
        // Only the first letter is taken off. That leaves Z2, which is no number and is dropped,
        // so no field remains and the version equals 0.
        QTest::newRow("only one prefix letter") << "ZZ2" << "0" << 0;
        // The middle field does not fit into 64 bits and is dropped like a text, which leaves 1
        // and 2.
        QTest::newRow("beyond 64 bits is dropped") << "1.99999999999999999999.2" << "1.2" << 0;
    }
    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(mvCompareVersions(a, b), order);
        // Swapping the two sides must turn the sign round, so each row also tests the opposite
        // order.
        QCOMPARE(mvCompareVersions(b, a), -order);
    }

    void mustDownload_data()
    {
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("must");
        // Only the first two fields can force an update. Against 1.1.50 the version 1.1.99 differs
        // in the third field alone and stays optional, while 1.2 has the higher second field.
        QTest::newRow("patch is optional") << "1.1.99" << false;
        QTest::newRow("minor forces") << "1.2" << true;
        QTest::newRow("major forces") << "2.0" << true;
        // The second field counts only when the first is equal: 9 is above 1 here, but major 0 is
        // below 1, so nothing is forced.
        QTest::newRow("older major") << "0.9" << false;
        QTest::newRow("same") << "1.1.50" << false;
        QTest::newRow("older minor") << "1.0.99" << false;
    }
    void mustDownload()
    {
        QFETCH(QString, latest);
        QFETCH(bool, must);
        QCOMPARE(mvMustDownload(QStringLiteral("1.1.50"), latest), must);
    }

    void buildConstants()
    {
        // The rows in this class are laid around this number: 1.1.51 is a newer patch, 1.1.49 an
        // older one, 1.2 a forced step. When the build's version changes, they have to move with
        // it.
        QCOMPARE(AppUpdateInfo::current(), QStringLiteral("1.1.50"));
        QCOMPARE(mvBuildVersion(), QStringLiteral("Z1.1.50"));
        QCOMPARE(mvVersionFields(QStringLiteral("1.x.3")), (QList<int64_t>{1, 3}));
        QVERIFY(mvVersionFields(QString()).isEmpty());
    }

    // --- What a manifest offers ---

    void manifestOffers_data()
    {
        QTest::addColumn<QString>("windows");
        // The result is what check() returns, the version named by the manifest; the offer is what
        // info() holds afterwards. They differ when the manifest names a version that is not
        // newer: check() still returns 1.1.50, but there is no offer.
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("offer");
        const QString page = QStringLiteral("https://zindle.example/get");
        QTest::newRow("newer patch: optional") << R"({"version":"Z1.1.51","url":"https://zindle.example/get"})"
                                               << "1.1.51" << "1.1.51 optional " + page;
        QTest::newRow("same version: none") << R"({"version":"1.1.50","url":"https://zindle.example/get"})"
                                            << "1.1.50" << "none";
        QTest::newRow("newer minor: forced") << R"({"version":"1.2","url":"https://zindle.example/get"})"
                                             << "1.2" << "1.2 must " + page;
        // The version equals the running one and would give no offer by itself. The minimum 1.1.51
        // is above 1.1.50, so the offer comes after all, and as a forced one.
        QTest::newRow("minimum above this build forces the manifest's version")
            << R"({"version":"1.1.50","min":"1.1.51","url":"https://zindle.example/get"})" << "1.1.50"
            << "1.1.50 must " + page;
        // The minimum may carry a prefix letter: T1.1.40 counts as 1.1.40, which 1.1.50 already
        // meets, so the patch stays optional.
        QTest::newRow("minimum below: optional") << R"({"version":"1.1.60","min":"T1.1.40","url":"https://zindle.example/get"})"
                                                 << "1.1.60" << "1.1.60 optional " + page;
        // The number 2 is read as the text "2" and forces by its major field. A null minimum
        // counts as none, and the blanks round the address are cut off.
        QTest::newRow("numbers and a padded url") << R"({"version":2,"min":null,"url":"  https://zindle.example/get  "})"
                                                  << "2" << "2 must " + page;
        QTest::newRow("older version: none") << R"({"version":"1.1.9","url":"https://zindle.example/get"})"
                                             << "1.1.9" << "none";
    }
    void manifestOffers()
    {
        QFETCH(QString, windows);
        QFETCH(QString, result);
        QFETCH(QString, offer);
        UpdateEnv env;
        // An earlier forced offer is put in first, so each row proves that the check replaces it,
        // and the rows without an offer prove that it is cleared.
        env.updates().info().set(AppUpdateInfo{QStringLiteral("9.9"), true, QStringLiteral("https://old")});
        env.setManifest(QString::fromUtf8(R"({"windows":%1})").arg(windows));
        auto out = ut::settle(env.updates().check(true));
        QVERIFY(out->done);
        QCOMPARE(out->value->value_or(QStringLiteral("none")), result);
        QCOMPARE(offerText(env.updates().info().value()), offer);
        QVERIFY(env.updateFiles().isEmpty()); // a web page is never downloaded
    }

    // A manifest that cannot be used gives none and keeps the offer.
    void unreadableManifestKeepsOffer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // The body alone would make a forced offer, so only the status can be the reason for
        // ignoring it.
        QTest::newRow("server error") << 500 << QByteArray(R"({"windows":{"version":"2.0"}})");
        QTest::newRow("not JSON") << 200 << QByteArray("<html>");
        // Only the stray byte inside the version spoils this body; the rest is a well-formed
        // manifest.
        QTest::newRow("invalid UTF-8") << 200 << QByteArray("{\"windows\":{\"version\":\"2.0\xff\"}}");
        QTest::newRow("not an object") << 200 << QByteArray("[1]");
        QTest::newRow("no windows") << 200 << QByteArray(R"({"terms":{"version":"3"}})");
        QTest::newRow("windows not an object") << 200 << QByteArray(R"({"windows":"2.0"})");
        // A version of blanks counts as missing, and the manifest is then dropped as a whole: the
        // minimum of 9 must not force anything.
        QTest::newRow("no version") << 200 << QByteArray(R"({"windows":{"version":"  ","min":"9"}})");
    }
    void unreadableManifestKeepsOffer()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        UpdateEnv env;
        InstallerServer http;
        http.routes.insert(kManifest, {status, body, -1, "application/json"});
        Endpoints::setApiRootOverride(http.origin());
        const AppUpdateInfo before{QStringLiteral("1.1.51"), false, QStringLiteral("https://zindle.example/get")};
        env.updates().info().set(before);
        auto out = ut::settle(env.updates().check(true));
        QVERIFY(out->done);
        QVERIFY(!out->value->has_value());
        QCOMPARE(env.updates().info().value(), std::optional<AppUpdateInfo>(before));
        // Shows that the manifest really was asked for, and that an unusable answer is not
        // followed by a second try.
        QCOMPARE(http.count(kManifest), 1);
    }

    void noServiceGivesNone()
    {
        UpdateEnv env;
        Endpoints::setApiRootOverride(QStringLiteral("http://127.0.0.1:1"));
        auto out = ut::settle(env.updates().check(true));
        QVERIFY(out->done);
        QVERIFY(!out->value->has_value());
        QVERIFY(!env.updates().info().value());
    }

    // --- Throttle, timer and the foreground ---

    void unforcedChecksAreThrottled()
    {
        // The requests run like this: the first check sends, the one 299,999 ms later does not,
        // the forced one at that same moment does, the one 300,000 ms after it does again, and the
        // last forced one makes four.
        UpdateEnv env;
        env.setManifest(UpdateEnv::webManifest(QStringLiteral("1.1.51")));
        env.server.recordRequests(true);

        QCOMPARE(*ut::settle(env.updates().check())->value, std::optional<QString>(QStringLiteral("1.1.51")));
        QCOMPARE(env.server.requestCount(kManifest), 1);
        const QList<devserver::RecordedRequest> sent = env.server.recordedRequests();
        QCOMPARE(sent.size(), 1);

        // Within five minutes: nothing sent, the current offer's version comes back.
        env.setManifest(UpdateEnv::webManifest(QStringLiteral("1.1.52")));
        env.clock.advance(299'999);
        // The server already names 1.1.52, so getting 1.1.51 back shows that the answer came from
        // the held offer and not from a request.
        QCOMPARE(*ut::settle(env.updates().check())->value, std::optional<QString>(QStringLiteral("1.1.51")));
        env.updates().resumed(); // decides at once: nothing is sent within five minutes
        QCoreApplication::processEvents();
        QCOMPARE(env.server.requestCount(kManifest), 1);

        // A forced check always sends (and restarts the five minutes).
        QCOMPARE(*ut::settle(env.updates().check(true))->value, std::optional<QString>(QStringLiteral("1.1.52")));
        QCOMPARE(env.server.requestCount(kManifest), 2);
        env.clock.advance(300'000);
        QCOMPARE(*ut::settle(env.updates().check())->value, std::optional<QString>(QStringLiteral("1.1.52")));
        QCOMPARE(env.server.requestCount(kManifest), 3);

        // Up to date within the throttle: none.
        env.setManifest(UpdateEnv::webManifest(QStringLiteral("1.1.50")));
        ut::settle(env.updates().check(true));
        QVERIFY(!env.updates().info().value());
        // Within the throttle check() reports the version of the held offer, and there is none
        // now. The forced check before it has cleared the offer because 1.1.50 is the running
        // version.
        QVERIFY(!ut::settle(env.updates().check())->value->has_value());
        QCOMPARE(env.server.requestCount(kManifest), 4);
    }

    void requestCarriesTheTime()
    {
        UpdateEnv env;
        InstallerServer http;
        // The installer server is used because it keeps the request targets as they were sent,
        // with their query.
        http.routes.insert(kManifest, {200, R"({"windows":{"version":"1.1.50"}})", -1, "application/json"});
        Endpoints::setApiRootOverride(http.origin());
        ut::settle(env.updates().check(true));
        QCOMPARE(http.targets.size(), 1);
        const QUrlQuery q(QUrl::fromEncoded(http.targets.first()));
        // The time is the only parameter, in milliseconds of the service's own clock, so requests
        // made at different times have different addresses.
        QCOMPARE(q.queryItems().size(), 1);
        QCOMPARE(q.queryItemValue(QStringLiteral("t")), QString::number(env.clock.nowMs()));
    }

    void startChecksThenEvery1800Seconds()
    {
        UpdateEnv env;
        env.setManifest(UpdateEnv::webManifest(QStringLiteral("1.1.51")));
        env.server.recordRequests(true);
        env.updates().start();
        env.updates().start(); // a second start does nothing
        QVERIFY(env.updates().started());
        // Waiting for the offer makes sure that the first check is over before its requests are
        // counted.
        QVERIFY(QTest::qWaitFor([&] { return env.updates().info().value().has_value(); }, 5000));
        QCOMPARE(env.server.requestCount(kManifest), 1);

        env.clock.advance(1'799'999); // the next check is due on the clock only
        // Gives a check that came too early the chance to run before the count is taken.
        QCoreApplication::processEvents();
        QCOMPARE(env.server.requestCount(kManifest), 1);
        // The manifest changes before the last millisecond, so the vanishing offer tells when the
        // second check has finished.
        env.setManifest(UpdateEnv::webManifest(QStringLiteral("1.1.50")));
        env.clock.advance(1);
        QVERIFY(QTest::qWaitFor([&] { return !env.updates().info().value().has_value(); }, 5000));
        QCOMPARE(env.server.requestCount(kManifest), 2);
        env.clock.advance(1'800'000);
        QVERIFY(QTest::qWaitFor([&] { return env.server.requestCount(kManifest) == 3; }, 5000));
    }

    // --- The pending installer record ---

    void readPendingIsLenient_data()
    {
        QTest::addColumn<QString>("stored"); // "<absent>" for no value
        QTest::addColumn<QString>("record"); // "version|path|id" or "none"
        QTest::newRow("absent") << "<absent>" << "none";
        QTest::newRow("not JSON") << "{oops" << "none";
        QTest::newRow("not an object") << R"(["1.1.51"])" << "none";
        QTest::newRow("no path") << R"({"version":"1.1.51","id":-1})" << "none";
        QTest::newRow("empty version") << R"({"version":"","path":"/x"})" << "none";
        QTest::newRow("complete") << R"({"version":"1.1.51","path":"/x/a.exe","id":-1})" << "1.1.51|/x/a.exe|-1";
        // The version may be a number and becomes text. The id must be a number: the text "7" is
        // not converted but gives -1, and the record stays usable.
        QTest::newRow("numbers as text, id not a number") << R"({"version":2,"path":"/x","id":"7"})" << "2|/x|-1";
        // A fraction is cut off, not rounded: 3.9 gives 3.
        QTest::newRow("id truncated") << R"({"version":"1","path":"/x","id":3.9})" << "1|/x|3";
    }
    void readPendingIsLenient()
    {
        QFETCH(QString, stored);
        QFETCH(QString, record);
        UpdateEnv env;
        if (stored != QLatin1String("<absent>"))
            LocalStore::setString(QString::fromLatin1(keys::updatePending), stored);
        const std::optional<PendingInstaller> r = AppUpdate::readPending();
        QCOMPARE(r ? QStringLiteral("%1|%2|%3").arg(r->version, r->path).arg(r->id) : QStringLiteral("none"), record);
    }

    void pendingForTheOfferIsReused()
    {
        UpdateEnv env;
        InstallerServer http;
        // The served bytes differ from the kept file, but what counts is that the installer is
        // never asked for.
        serveInstaller(http, QStringLiteral("1.1.51"), "MZ-new");
        Endpoints::setApiRootOverride(http.origin());
        const QString kept = QDir(env.updatesDir()).filePath(QStringLiteral("Zindle-Setup-1.1.51.exe"));
        writeFile(kept, "MZ-kept");
        // The fields go in the order id, path, version. The version matches the coming offer and
        // the file exists, so the service can take it as ready without a download.
        AppUpdate::writePending({-1, kept, QStringLiteral("1.1.51")});

        uitest::Stage stage;
        DialogScript script;
        // The question comes by itself once the installer is ready, so the answer has to be queued
        // before the check.
        script.next().tap(L(QStringLiteral("稍后安装")));
        ut::settle(env.updates().check(true));
        QVERIFY(QTest::qWaitFor([&] { return env.updates().ready().value().has_value(); }, 5000));
        QCOMPARE(*env.updates().ready().value(), kept);
        QVERIFY(QTest::qWaitFor([&] { return script.stepsLeft() == 0; }, 5000));
        QCOMPARE(script.seen().size(), size_t(1));
        QCOMPARE(http.count(kSetup), 0); // no download

        // A later check does not ask again in this process.
        ut::settle(env.updates().check(true));
        QCoreApplication::processEvents();
        // Lets the interface catch up, so that a second question would have had time to show.
        mv::settleFrames();
        QCOMPARE(script.seen().size(), size_t(1));
        QVERIFY(script.problems().isEmpty());
    }

    void pendingForAnotherVersionIsReplaced()
    {
        UpdateEnv env;
        InstallerServer http;
        serveInstaller(http, QStringLiteral("1.1.52"), QByteArray(4096, 'x'));
        Endpoints::setApiRootOverride(http.origin());
        // The record names 1.1.51 while the manifest offers 1.1.52. The old file is of no use for
        // that offer and must be gone from the folder, not lie next to the new one.
        const QString stale = QDir(env.updatesDir()).filePath(QStringLiteral("Zindle-Setup-1.1.51.exe"));
        writeFile(stale, "MZ-old");
        AppUpdate::writePending({-1, stale, QStringLiteral("1.1.51")});

        ut::settle(env.updates().check(true));
        QVERIFY(QTest::qWaitFor([&] { return env.updates().ready().value().has_value(); }, 5000));
        QVERIFY(!QFile::exists(stale));
        QCOMPARE(env.updateFiles(), QStringList{QStringLiteral("Zindle-Setup-1.1.52.exe")});
        QCOMPARE(AppUpdate::readPending()->version, QStringLiteral("1.1.52"));
    }

    void tidyDiscardsInstalledVersions_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("kept");
        QTest::newRow("the running version") << "1.1.50" << false;
        QTest::newRow("older") << "1.1.3" << false;
        // The prefix letter is ignored in this comparison too, so Z1.1.50 counts as the running
        // version.
        QTest::newRow("with the build letter") << "Z1.1.50" << false;
        QTest::newRow("newer stays") << "1.1.51" << true;
    }
    void tidyDiscardsInstalledVersions()
    {
        QFETCH(QString, version);
        QFETCH(bool, kept);
        UpdateEnv env;
        // The file name carries no version, so the decision must rest on the version in the
        // record.
        const QString file = QDir(env.updatesDir()).filePath(QStringLiteral("Zindle-Setup-x.exe"));
        writeFile(file, "MZ");
        AppUpdate::writePending({-1, file, version});
        // Set by hand to show that discarding also withdraws the ready file. Otherwise the service
        // would go on offering an installer that no longer exists.
        env.updates().ready().set(file);
        env.updates().tidy();
        QCOMPARE(QFile::exists(file), kept);
        QCOMPARE(AppUpdate::readPending().has_value(), kept);
        QCOMPARE(env.updates().ready().value().has_value(), kept);
        // The key must be gone as well; readPending() alone could not tell a removed record from
        // an unreadable one.
        QCOMPARE(LocalStore::contains(QString::fromLatin1(keys::updatePending)), kept);
    }

    // --- Download ---

    void downloadThenAskOnce()
    {
        UpdateEnv env;
        InstallerServer http;
        const QByteArray installer(200'000, 'z');
        serveInstaller(http, QStringLiteral("1.1.51"), installer);
        Endpoints::setApiRootOverride(http.origin());
        QList<double> seen;
        QObject watching;
        // No progress is noted as -1, so a complete download gives a list that starts at 0.0,
        // contains 1.0 and ends at -1. The observer is set before the check so that the start is
        // not missed.
        env.updates().progress().observe([&](const std::optional<double> &p) { seen.append(p.value_or(-1)); }, &watching);

        uitest::Stage stage;
        DialogScript script;
        // Two answers for two questions: the first comes by itself when the download is ready, the
        // second when open() is called below.
        script.next().tap(L(QStringLiteral("稍后安装")));
        script.next().tap(L(QStringLiteral("现在安装")));
        ut::settle(env.updates().check(true));
        QVERIFY(QTest::qWaitFor([&] { return env.updates().ready().value().has_value(); }, 5000));

        const QString path = *env.updates().ready().value();
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("Zindle-Setup-1.1.51.exe"));
        // The file has to lie directly in the updates folder.
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(env.updatesDir()).absoluteFilePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), installer);
        // The finished download is written down as pending, which is how a later check finds it
        // again, as pendingForTheOfferIsReused() shows.
        QCOMPARE(AppUpdate::readPending(), std::optional<PendingInstaller>(PendingInstaller{-1, path, "1.1.51"}));
        QVERIFY(!env.updates().progress().value());
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.first(), 0.0);
        QCOMPARE(seen.last(), -1.0);
        QVERIFY(seen.contains(1.0));

        // The address keeps its other parameters and carries the offered version.
        const QUrlQuery q(QUrl::fromEncoded(http.targets.last()));
        QCOMPARE(q.queryItemValue(QStringLiteral("channel")), QStringLiteral("test"));
        // Exactly one v may remain: the old value is replaced, not joined by a second one.
        QCOMPARE(q.allQueryItemValues(QStringLiteral("v")), QStringList{QStringLiteral("1.1.51")});

        // The question came once ("稍后安装"); the update button asks again.
        QVERIFY(QTest::qWaitFor([&] { return script.seen().size() == 1; }, 5000));
        QCOMPARE(script.seen().at(0).title, L(QStringLiteral("新版本已下载")));
        QVERIFY(script.seen().at(0).body.contains(QStringLiteral("1.1.51")));
        QCOMPARE(env.updates().lastOffered(), QStringLiteral("1.1.51"));
        auto opening = ut::settle(env.updates().open());
        QVERIFY(opening->done);

        // "现在安装": this system never starts the installer; the address opens instead.
        QCOMPARE(script.seen().size(), size_t(2));
        QCOMPARE(env.native->count(QStringLiteral("zindle/media"), QStringLiteral("runInstaller")), 0);
        QCOMPARE(env.opened.size(), 1);
        // Only the path is compared, since the query of the address also carries the version.
        QCOMPARE(env.opened.first().path(), kSetup);
        QVERIFY(QFile::exists(path)); // stays ready
    }

    void failedDownloadLeavesNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<int>("status");
        // Three ways to fail: a good status with no bytes at all, 1000 bytes where 50,000 were
        // announced, and a 404 whose body must not be kept as an installer.
        QTest::newRow("empty") << QByteArray() << qint64(-1) << 200;
        QTest::newRow("cut short") << QByteArray(1000, 'z') << qint64(50'000) << 200;
        QTest::newRow("refused") << QByteArray("nope") << qint64(-1) << 404;
    }
    void failedDownloadLeavesNothing()
    {
        QFETCH(QByteArray, body);
        QFETCH(qint64, announced);
        QFETCH(int, status);
        UpdateEnv env;
        InstallerServer http;
        serveInstaller(http, QStringLiteral("1.1.51"), body, announced, status);
        Endpoints::setApiRootOverride(http.origin());
        // This file belongs to no record. It must disappear too, which shows that the folder is
        // cleared before a download and not only after a failed one.
        writeFile(QDir(env.updatesDir()).filePath(QStringLiteral("left-over.tmp")), "old");

        uitest::Stage stage;
        DialogScript script; // no question may come
        ut::settle(env.updates().check(true));
        // Both conditions are needed: preparing() is also false before the download starts, so the
        // request count makes sure that the attempt has taken place.
        QVERIFY(QTest::qWaitFor([&] { return http.count(kSetup) == 1 && !env.updates().preparing(); }, 5000));
        QVERIFY(env.updateFiles().isEmpty()); // the folder was emptied and nothing stayed
        QVERIFY(!env.updates().ready().value());
        QVERIFY(!env.updates().progress().value());
        QVERIFY(!AppUpdate::readPending());
        QVERIFY(env.opened.isEmpty()); // an automatic attempt stays silent

        // Asked for through the button: the address opens in the browser instead.
        ut::settle(env.updates().open());
        // The button first tries the download once more, hence the second request; only when that
        // fails as well does it turn to the browser.
        QCOMPARE(http.count(kSetup), 2);
        QVERIFY(env.updateFiles().isEmpty());
        QCOMPARE(env.opened.size(), 1);
        QCOMPARE(env.opened.first().path(), kSetup);
        mv::settleFrames();
        QVERIFY(script.seen().empty());
    }

    // A download that stops receiving fails after 60 s without data.
    void stalledDownloadFails()
    {
        UpdateEnv env;
        InstallerServer http;
        serveInstaller(http, QStringLiteral("1.1.51"), QByteArray(500, 'z'), 100'000);
        // Set after serveInstaller(), which puts in a new route and would wipe the flag. The
        // server sends 500 of the announced 100,000 bytes and then goes quiet.
        http.routes[kSetup].hang = true;
        Endpoints::setApiRootOverride(http.origin());
        ut::settle(env.updates().check(true));
        // An empty optional compares as less than a number, so the wait goes on until the first
        // bytes are counted. They must have arrived before the clock moves, because each arrival
        // puts off the timeout.
        QVERIFY(QTest::qWaitFor([&] { return env.updates().progress().value() > 0.0; }, 5000));
        QCOMPARE(env.updateFiles().size(), 1); // written as it arrives
        env.clock.advance(59'999); // the download hangs: only the clock ends it
        QCoreApplication::processEvents();
        // After 59,999 ms the download must still be alive; the one millisecond below completes
        // the 60 seconds.
        QVERIFY(env.updates().preparing());
        env.clock.advance(1);
        QVERIFY(QTest::qWaitFor([&] { return !env.updates().preparing(); }, 5000));
        QVERIFY(env.updateFiles().isEmpty());
        QVERIFY(!env.updates().ready().value());
        QVERIFY(!env.updates().progress().value());
    }

    // The service is the application's: a second one knows nothing of the first's offer,
    // and a service that goes stops its running download, which leaves no file.
    void aServiceEndsWithItsOwner()
    {
        UpdateEnv env;
        InstallerServer http;
        serveInstaller(http, QStringLiteral("1.1.51"), QByteArray(500, 'z'), 100'000);
        http.routes[kSetup].hang = true;
        Endpoints::setApiRootOverride(http.origin());
        // A second service next to the environment's own one. Both use the same folder and store,
        // but the offer and the progress belong to each service alone.
        auto service = std::make_unique<AppUpdate>();
        ut::settle(service->check(true));
        QVERIFY(service->info().value().has_value());
        QVERIFY(!env.updates().info().value());
        // The service must go in the middle of a download, so the test waits until bytes have come
        // in and the file exists.
        QVERIFY(QTest::qWaitFor([&] { return service->progress().value() > 0.0; }, 5000));
        QCOMPARE(env.updateFiles().size(), 1);

        service.reset();
        env.clock.advance(60'000); // the download fails for want of data
        QVERIFY(QTest::qWaitFor([&] { return env.updateFiles().isEmpty(); }, 5000));
        // The half-written installer must not be recorded as pending, or a later check could take
        // it for a finished one.
        QVERIFY(!AppUpdate::readPending());
        QVERIFY(!env.updates().progress().value());
        QVERIFY(env.opened.isEmpty());
    }

    void openDuringADownloadDoesNothing()
    {
        UpdateEnv env;
        InstallerServer http;
        serveInstaller(http, QStringLiteral("1.1.51"), QByteArray(64, 'z'));
        Endpoints::setApiRootOverride(http.origin());
        ut::settle(env.updates().check(true));
        // check() returns before the download it started has ended, which gives the two calls
        // below a running download to meet.
        QVERIFY(env.updates().preparing());
        ut::settle(env.updates().open());
        ut::settle(env.updates().open());
        QVERIFY(QTest::qWaitFor([&] { return !env.updates().preparing(); }, 5000));
        // One request in the end: open() neither starts a second download nor falls back to the
        // browser while the first is under way.
        QCOMPARE(http.count(kSetup), 1);
        QVERIFY(env.opened.isEmpty());
    }

    void webPageOffersOpenInTheBrowser()
    {
        UpdateEnv env;
        env.setManifest(UpdateEnv::webManifest(QStringLiteral("1.2")));
        ut::settle(env.updates().check(true));
        // This offer is a forced one, since 1.2 raises the minor field, and still nothing is
        // fetched ahead, because its address is a page and not an installer.
        QVERIFY(!env.updates().preparing());
        ut::settle(env.updates().open());
        QCOMPARE(env.opened, (QList<QUrl>{QUrl(QStringLiteral("https://zindle.example/get"))}));
        QVERIFY(env.updateFiles().isEmpty());
    }

    // Where the installer cannot run (Linux): nothing is downloaded ahead, the update
    // button opens the website's download page, and without a browser a toast says so.
    void installerOffersOpenTheDownloadPageWhereTheyCannotRun()
    {
        UpdateEnv env;
        // Makes the service act as on a system that cannot run installers, although the offered
        // address ends in .exe and would otherwise be downloaded.
        AppUpdate::setInstallersRunForTests(false);
        InstallerServer http;
        serveInstaller(http, QStringLiteral("1.1.51"), QByteArray(1000, 'z'));
        Endpoints::setApiRootOverride(http.origin());
        uitest::Stage stage;
        ut::settle(env.updates().check(true));
        QVERIFY(env.updates().info().value().has_value());
        QVERIFY(!env.updates().preparing());
        QVERIFY(!env.updates().progress().value());
        QVERIFY(!http.targets.isEmpty());
        // Looks at each address requested instead of counting one path, so an installer fetched
        // from elsewhere would be noticed too.
        for (const QByteArray &target : std::as_const(http.targets))
            QVERIFY2(!target.contains(".exe"), target.constData());
        QVERIFY(env.updateFiles().isEmpty());

        ut::settle(env.updates().open());
        // The website's download page opens, not the offer's own address, which would hand the
        // user a file that cannot be run here.
        QCOMPARE(env.opened, (QList<QUrl>{QUrl(Endpoints::page(QStringLiteral("/download")))}));

        env.browserMissing = true;
        // Clears an earlier notice, so the toast found below must come from this call.
        toastNotice().set(std::nullopt);
        ut::settle(env.updates().open());
        // Still the one address from the first call: the failed opening added none.
        QCOMPARE(env.opened.size(), 1);
        QVERIFY(toastNotice().value().has_value());
        QCOMPARE(toastNotice().value()->text,
                 L(QStringLiteral("没有能打开网页的浏览器，请手动打开 %s"), Endpoints::page(QStringLiteral("/download"))));
    }

    void noOfferOpenDoesNothing()
    {
        UpdateEnv env;
        ut::settle(env.updates().open());
        QVERIFY(env.opened.isEmpty());
    }

    // --- Steps ---

    void inApp_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("inApp");
        // The end of the address path decides, without regard to capitals. The query is left out
        // on both sides: SETUP.EXE?x=1 is an installer, get?file=a.exe is not.
        QTest::newRow("exe") << "https://zindle.example/download/Zindle-Setup.exe" << true;
        QTest::newRow("capitals and a query") << "https://zindle.example/d/SETUP.EXE?x=1" << true;
        QTest::newRow("a page") << "https://zindle.example/download" << false;
        QTest::newRow("exe only in the query") << "https://zindle.example/get?file=a.exe" << false;
        QTest::newRow("not a url") << "::not a url::" << false;
    }
    void inApp()
    {
        QFETCH(QString, url);
        QFETCH(bool, inApp);
        const AppUpdateInfo offer{QStringLiteral("1.2"), false, url};
        // The setting overrides what the system would say, so both answers can be tested on one
        // machine; the empty value at the end lifts the override again.
        AppUpdate::setInstallersRunForTests(true);
        QCOMPARE(AppUpdate::inApp(offer), inApp);
        // Where installers do not run, nothing is downloaded.
        AppUpdate::setInstallersRunForTests(false);
        QVERIFY(!AppUpdate::inApp(offer));
        AppUpdate::setInstallersRunForTests(std::nullopt);
    }

    void versionedAddress()
    {
        // The new version takes the place of the old v. A parameter that occurs twice is reduced
        // to its first value, so x=1 stays and x=2 goes.
        QCOMPARE(AppUpdate::versioned(QStringLiteral("https://a.example/s.exe?x=1&v=old&x=2"), QStringLiteral("1.2")),
                 QStringLiteral("https://a.example/s.exe?x=1&v=1.2"));
        // An address without a query gets one, and the blank in the version is encoded as %20.
        QCOMPARE(AppUpdate::versioned(QStringLiteral("https://a.example/s.exe"), QStringLiteral("1.2 beta")),
                 QStringLiteral("https://a.example/s.exe?v=1.2%20beta"));
    }

    // The version comes from the service: it never names another folder.
    void installerNameIsSafe()
    {
        // Slash, backslash and colon each become an underscore: ../../evil\x:y turns into
        // .._.._evil_x_y. The dots may stay, since without a separator they are only part of a
        // file name.
        const QString name = AppUpdate::installerName(QStringLiteral("../../evil\\x:y"));
        QVERIFY(!name.contains(QLatin1Char('/')));
        QVERIFY(!name.contains(QLatin1Char('\\')));
        QCOMPARE(name, QStringLiteral("Zindle-Setup-.._.._evil_x_y.exe"));
        QCOMPARE(AppUpdate::installerName(QStringLiteral("1.1.51")), QStringLiteral("Zindle-Setup-1.1.51.exe"));
    }

private:
    QFont m_font;
};

ZINDLE_TEST(TestAppUpdate)
#include "tst_update.moc"
