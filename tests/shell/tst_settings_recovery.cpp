// A settings file that SQLite cannot read: the first start moves it aside, starts a
// fresh store (a device ID that then stays) and says so once on the sign-in page; the
// second start opens the fresh store and says nothing.

#include "test_main.h"

#include "shell_fixture.h"

#include "account/auth_page.h"

using namespace mv;
using namespace shelltest;

class TestSettingsRecovery : public QObject {
    Q_OBJECT
private slots:
    void damagedFileIsSetAsideOnceOverTwoStarts()
    {
        World world;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("settings.sqlite"));
        const QByteArray damage = QByteArray("this is no database ").repeated(400);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(damage);
        }

        // First start.
        LocalStore::openAt(path);
        QVERIFY(LocalStore::isUsable());
        const QString device = LocalStore::deviceID();
        QFile aside(path + QStringLiteral(".damaged"));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), damage);
        aside.close();
        AuthPage *page = startPage(world);
        QCOMPARE(page->infoLine(), L(QStringLiteral("设置文件损坏了，已另存为 %s，并重新开始"), QStringLiteral("settings.sqlite.damaged")));
        QVERIFY(!LocalStore::contains(QStringLiteral("zindle.store.recovered")));
        world.stage.reset();
        LocalStore::close();

        // Second start: the fresh store is the store; nothing more is said or moved.
        LocalStore::openAt(path);
        QVERIFY(LocalStore::isUsable());
        QCOMPARE(LocalStore::deviceID(), device);
        page = startPage(world);
        QVERIFY(page->infoLine().isEmpty());
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".damaged-2")));
        world.stage.reset();
        LocalStore::close();
    }

    // A store that opens is never moved.
    void healthyFileStays()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.sqlite"));
        LocalStore::openAt(path);
        LocalStore::setString(QStringLiteral("zindle.test.kept"), QStringLiteral("yes"));
        LocalStore::close();
        LocalStore::openAt(path);
        QCOMPARE(LocalStore::getString(QStringLiteral("zindle.test.kept")), std::optional<QString>(QStringLiteral("yes")));
        QVERIFY(!LocalStore::contains(QStringLiteral("zindle.store.recovered")));
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".damaged")));
        LocalStore::close();
    }

private:
    static AuthPage *startPage(World &world)
    {
        auto *page = new AuthPage(world.seams, false);
        world.show(page);
        (void)waitFor([&] { return !page->booting(); });
        return page;
    }
};

ZINDLE_TEST(TestSettingsRecovery)
#include "tst_settings_recovery.moc"
