// The download list at the start of a run: the first session of the run brings it back
// from the store (entries whose file was deleted meanwhile dropped), once; a later
// session in the same run leaves the list as it is.

#include "test_main.h"

#include "home_fixture.h"

#include "core/json.h"
#include "core/local_store.h"
#include "media/download_center.h"
#include "shell/shell_seams.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeWorld;

namespace {

QString storedEntry(const QString &url, const QString &path)
{
    return QStringLiteral("{\"id\":\"dl-%1\",\"name\":\"f\",\"url\":\"%2\",\"path\":\"%3\",\"total\":4,\"received\":4,"
                          "\"listed\":true,\"seen\":1}")
        .arg(url.section(QLatin1Char('/'), -1), url, path);
}

} // namespace

class TestHomeDownloads : public QObject {
    Q_OBJECT

    std::unique_ptr<HomeWorld> world;

private slots:
    void init() { world = std::make_unique<HomeWorld>(); }
    void cleanup()
    {
        const QStringList escaped = world->escaped;
        world.reset();
        QVERIFY2(escaped.isEmpty(), qPrintable(escaped.join(u'\n')));
    }

    void firstSessionOfTheRunRestoresTheList()
    {
        QTemporaryDir dir;
        const auto write = [&dir](const QString &name) {
            const QString path = dir.filePath(name);
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write("data") == 4 ? path : QString();
        };
        const QString kept = write(QStringLiteral("kept.pdf"));
        const QString gone = dir.filePath(QStringLiteral("gone.pdf")); // deleted before this run
        LocalStore::setString(QString::fromLatin1(keys::downloads),
                              QLatin1Char('[') + storedEntry(QStringLiteral("https://s.example/o/kept"), kept) +
                                  QLatin1Char(',') + storedEntry(QStringLiteral("https://s.example/o/gone"), gone) +
                                  QLatin1Char(']'));

        DownloadCenter center(nullptr);
        auto seams = makeShellSeams();
        seams->downloads = &center;
        world->seams = seams;
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));

        HomePageState &home = world->signIn(ann, false);
        QVERIFY(world->waitUntil([&] { return home.restored(); }));
        QCOMPARE(center.items().size(), 1);
        QCOMPARE(center.items().first().url, QStringLiteral("https://s.example/o/kept"));
        QCOMPARE(center.cachedPath(QStringLiteral("https://s.example/o/kept")).value_or(QString()), kept);
        QVERIFY(world->waitUntil([&] { return home.start().booted(); }));

        // Another session of the same run: the list in memory stays what it is.
        const QString later = write(QStringLiteral("later.pdf"));
        LocalStore::setString(QString::fromLatin1(keys::downloads),
                              QLatin1Char('[') + storedEntry(QStringLiteral("https://s.example/o/later"), later) +
                                  QLatin1Char(']'));
        HomePageState &next = world->signIn(bob, false);
        QVERIFY(world->waitUntil([&] { return next.restored(); }));
        QCOMPARE(center.items().size(), 1);
        QCOMPARE(center.items().first().url, QStringLiteral("https://s.example/o/kept"));
        QVERIFY(world->waitUntil([&] { return next.start().booted(); }));
    }
};

ZINDLE_TEST(TestHomeDownloads)
#include "tst_home_downloads.moc"
