// The application's folders and the file operations on them: folders from the
// environment, the named folders made private, sizes and emptying that never follow
// links out, keeping files in the media cache under free names, and the one wallpaper.

#include "test_main.h"

#include "bridge/app_folders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace mv;

namespace {

void writeFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                             | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Sets or clears environment variables for the life of the object.
struct EnvScope {
    QHash<QByteArray, std::optional<QByteArray>> saved;
    void set(const char *name, const std::optional<QString> &value)
    {
        if (!saved.contains(name))
            saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        if (value)
            qputenv(name, value->toUtf8());
        else
            qunsetenv(name);
    }
    ~EnvScope()
    {
        for (auto it = saved.begin(); it != saved.end(); ++it) {
            if (it.value())
                qputenv(it.key().constData(), *it.value());
            else
                qunsetenv(it.key().constData());
        }
    }
};

} // namespace

class TestAppFolders : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_env = std::make_unique<EnvScope>();
        m_env->set("APPDATA", m_dir.filePath(QStringLiteral("roaming")));
        m_env->set("LOCALAPPDATA", m_dir.filePath(QStringLiteral("local")));
    }
    void cleanup() { m_env.reset(); }

    void foldersFromTheEnvironment_data()
    {
        QTest::addColumn<bool>("home");
        QTest::addColumn<bool>("appdata");
        QTest::addColumn<bool>("local");
        QTest::newRow("all given") << true << true << true;
        QTest::newRow("only the profile folder") << false << false << false;
    }
    void foldersFromTheEnvironment()
    {
        QFETCH(bool, home);
        QFETCH(bool, appdata);
        QFETCH(bool, local);
        const QString h = m_dir.filePath(QStringLiteral("home"));
        const QString profile = m_dir.filePath(QStringLiteral("profile"));
        m_env->set("HOME", home ? std::optional(h) : std::nullopt);
        m_env->set("USERPROFILE", profile);
        if (!appdata)
            m_env->set("APPDATA", std::nullopt);
        if (!local)
            m_env->set("LOCALAPPDATA", std::nullopt);
        const AppDirs d = appDirs();
        QCOMPARE(d.home, home ? h : profile);
        const QString roaming = appdata ? m_dir.filePath(QStringLiteral("roaming"))
                                        : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const QString localDir = local ? m_dir.filePath(QStringLiteral("local"))
                                       : QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        QCOMPARE(d.docs, QDir(roaming).filePath(QStringLiteral("Zindle Test")));
        QCOMPARE(d.cache, QDir(localDir).filePath(QStringLiteral("Zindle Test/Cache")));
    }

    void namedFoldersAreMadePrivate()
    {
        const QString cache = m_dir.filePath(QStringLiteral("local/Zindle Test/Cache"));
        const QString docs = m_dir.filePath(QStringLiteral("roaming/Zindle Test"));
        QCOMPARE(bridgeCacheDir(), cache + QStringLiteral("/ZindleMedia"));
        QCOMPARE(bridgeUpdatesDir(), cache + QStringLiteral("/ZindleUpdates"));
        QCOMPARE(bridgeDownloadsDir(), docs + QStringLiteral("/ZindleDownloads"));
        QCOMPARE(bridgeWallpaperFolder(), docs + QStringLiteral("/Wallpaper"));
        for (const QString &f : {bridgeCacheDir(), bridgeUpdatesDir(), bridgeDownloadsDir(), bridgeWallpaperFolder()}) {
            QVERIFY(QFileInfo(f).isDir());
            QCOMPARE(QFileInfo(f).permissions() & kOthers, QFileDevice::Permissions());
        }
    }

    void sizeAndClearNeverFollowLinks()
    {
        const QString folder = m_dir.filePath(QStringLiteral("cache"));
        const QString outside = m_dir.filePath(QStringLiteral("outside"));
        writeFile(folder + QStringLiteral("/a.bin"), 1000);
        writeFile(folder + QStringLiteral("/sub/deeper/b.bin"), 2500);
        writeFile(folder + QStringLiteral("/.hidden"), 7);
        writeFile(outside + QStringLiteral("/big.bin"), 100000);
        QVERIFY(QFile::link(outside, folder + QStringLiteral("/linked")));
        QVERIFY(QFile::link(outside + QStringLiteral("/big.bin"), folder + QStringLiteral("/big-link")));
        QCOMPARE(bridgeDirSize(folder), int64_t(3507));
        QCOMPARE(bridgeDirSize(m_dir.filePath(QStringLiteral("missing"))), int64_t(0));

        bridgeClearDir(folder);
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System), QStringList());
        QCOMPARE(QFileInfo(outside + QStringLiteral("/big.bin")).size(), qint64(100000));
        bridgeClearDir(m_dir.filePath(QStringLiteral("missing"))); // no error
    }

    void fileChecks()
    {
        QVERIFY(!bridgeFileExists(QString()));
        QVERIFY(!bridgeFileExists(m_dir.path())); // a folder is no file
        const QString f = m_dir.filePath(QStringLiteral("f.txt"));
        writeFile(f, 3);
        QVERIFY(bridgeFileExists(f));
        bridgeDeleteFile(f);
        QVERIFY(!bridgeFileExists(f));
        bridgeDeleteFile(f); // gone already: nothing to do
    }

    void keepingFilesInTheMediaCache()
    {
        QCOMPARE(bridgeWriteCache(QStringLiteral("a.png"), QByteArray()), QString());
        const QString first = bridgeWriteCache(QStringLiteral("a.png"), "one");
        const QString second = bridgeWriteCache(QStringLiteral("a.png"), "two");
        QCOMPARE(first, bridgeCacheDir() + QStringLiteral("/a.png"));
        QCOMPARE(second, bridgeCacheDir() + QStringLiteral("/a (1).png"));
        QCOMPARE(readAll(first), QByteArray("one"));
        // Unsafe names stay inside the folder.
        QCOMPARE(QFileInfo(bridgeWriteCache(QStringLiteral("../../x.png"), "x")).absolutePath(), bridgeCacheDir());

        QCOMPARE(bridgeKeepFile(first, QStringLiteral("kept.png")), first); // already there: no copy
        const QString elsewhere = m_dir.filePath(QStringLiteral("photo.jpg"));
        writeFile(elsewhere, 10);
        const QString kept = bridgeKeepFile(elsewhere, QStringLiteral("photo.jpg"));
        QCOMPARE(kept, bridgeCacheDir() + QStringLiteral("/photo.jpg"));
        QCOMPARE(readAll(kept), readAll(elsewhere));
        QCOMPARE(bridgeKeepFile(QString(), QStringLiteral("x")), QString());
        QCOMPARE(bridgeKeepFile(m_dir.filePath(QStringLiteral("none")), QStringLiteral("x")), QString());
    }

    void oneWallpaperAtATime()
    {
        QCOMPARE(bridgeKeepWallpaper(QByteArray(), QStringLiteral("png")), QString());
        const QString first = bridgeKeepWallpaper("first", QStringLiteral("png"));
        QVERIFY(first.startsWith(QLatin1String("chat-")) && first.endsWith(QLatin1String(".png")));
        writeFile(bridgeWallpaperFolder() + QStringLiteral("/stray.jpg"), 4);
        const QString second = bridgeKeepWallpaper("second", QStringLiteral("../JPG"));
        QVERIFY(second.endsWith(QLatin1String(".jpg")));
        QCOMPARE(QDir(bridgeWallpaperFolder()).entryList(QDir::Files), QStringList{second});
        QCOMPARE(readAll(bridgeWallpaperFolder() + QLatin1Char('/') + second), QByteArray("second"));
    }

    void privateTemporaryFolder()
    {
        const QString run = m_dir.filePath(QStringLiteral("run"));
        QDir().mkpath(run);
        QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_env->set("XDG_RUNTIME_DIR", run);
        const QString folder = privateTempDir();
        QCOMPARE(folder, run + QStringLiteral("/Zindle Test"));
        QCOMPARE(QFileInfo(folder).permissions() & kOthers, QFileDevice::Permissions());
        // Opened up by someone: no longer private, so not used.
        QFile::setPermissions(folder, QFileInfo(folder).permissions() | QFileDevice::ReadOther | QFileDevice::ExeOther);
        QCOMPARE(privateTempDir(), folder); // made private again by its owner
        QCOMPARE(QFileInfo(folder).permissions() & kOthers, QFileDevice::Permissions());
        // A link in its place is refused.
        QDir(folder).removeRecursively();
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("elsewhere")), folder));
        QDir().mkpath(m_dir.filePath(QStringLiteral("elsewhere")));
        QCOMPARE(privateTempDir(), QString());
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<EnvScope> m_env;
};

ZINDLE_TEST(TestAppFolders)
#include "tst_app_folders.moc"
