// Names and files that come from a sender: the names saved and copied media get, the
// private folder copies pass through, and opening a downloaded file, which never hands
// something runnable to the system.

#include "run_task.h"
#include "test_main.h"

#include "bridge/file_exchange.h"
#include "core/lang.h"
#include "media/download_opener.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace mv;


class TestDownloadsSafety : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QStringList m_opened;
    QStringList m_folders;

    QString file(const QString &name, const QByteArray &bytes, bool exec = false)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        f.write(bytes);
        f.close();
        QFile::setPermissions(path, exec ? (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
                                         : (QFile::ReadOwner | QFile::WriteOwner));
        return path;
    }

private slots:
    void init()
    {
        mvApplyLang(MvLang::zh);
        m_opened.clear();
        m_folders.clear();
        setFileOpenerForTests([this](const QString &path) -> std::optional<QString> {
            m_opened << path;
            return std::nullopt;
        });
        setFolderOpenerForTests([this](const QString &folder) { m_folders << folder; });
    }
    void cleanup()
    {
        setFileOpenerForTests({});
        setFolderOpenerForTests({});
        mvApplyLang(MvLang::zh);
    }

    // Whatever the sender calls the file, it is saved and copied under a plain name in
    // the folder it is meant for: no folders, no hidden file, no control characters.
    void savedNamesAreSafeBaseNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("climbing out") << "../../run.desktop" << "run.desktop";
        QTest::newRow("backslashes") << "..\\..\\evil.exe" << "evil.exe";
        QTest::newRow("absolute path") << "/home/me/.config.jpg" << "config.jpg";
        QTest::newRow("hidden file") << ".profile.jpg" << "profile.jpg";
        QTest::newRow("control characters") << QStringLiteral("a\x01\nb.png") << "a__b.png";
        QTest::newRow("reserved characters") << "what?<x>.png" << "what__x_.png";
        QTest::newRow("plain name kept") << "holiday photo.jpg" << "holiday photo.jpg";
    }
    void savedNamesAreSafeBaseNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const QString made = mediaFileName(QStringLiteral("https://files.example/o/abc.png"), QStringLiteral("image"), name);
        QCOMPARE(made, expected);
        QVERIFY(!made.contains(QLatin1Char('/')) && !made.contains(QLatin1Char('\\')));
        QVERIFY(!made.startsWith(QLatin1Char('.')));
    }

    // A name that is only dots or a folder gets a made-up name with the address's ending.
    void namesWithNothingLeftAreMadeUp_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("dots") << "..";
        QTest::newRow("folder") << "../";
        QTest::newRow("spaces") << "   ";
        QTest::newRow("a hidden file without ending") << "/home/me/.bashrc";
    }
    void namesWithNothingLeftAreMadeUp()
    {
        QFETCH(QString, name);
        const QString made = mediaFileName(QStringLiteral("https://files.example/o/abc.png"), QStringLiteral("image"), name);
        QVERIFY2(made.startsWith(QLatin1String("Zindle_")) && made.endsWith(QLatin1String(".png")), qPrintable(made));
    }

    void runnableFilesAreNeverOpened_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exec");
        QTest::addColumn<bool>("runnable");
        QTest::newRow("picture") << "photo.jpg" << QByteArray("\xff\xd8\xff") << false << false;
        QTest::newRow("document") << "report.pdf" << QByteArray("%PDF-1.4") << false << false;
        QTest::newRow("launcher") << "run.desktop" << QByteArray("[Desktop Entry]\nExec=sh\n") << false << true;
        QTest::newRow("launcher, capitals") << "Run.DESKTOP" << QByteArray("[Desktop Entry]\n") << false << true;
        QTest::newRow("script ending") << "setup.sh" << QByteArray("echo hi\n") << false << true;
        QTest::newRow("windows program") << "game.exe" << QByteArray("MZ") << false << true;
        QTest::newRow("script without ending") << "install" << QByteArray("#!/bin/sh\n") << false << true;
        QTest::newRow("program disguised") << "cat.png" << QByteArray("\x7f" "ELF\x02", 5) << false << true;
        QTest::newRow("execute bit on a picture") << "pic.jpg" << QByteArray("\xff\xd8") << true << true;
    }
    void runnableFilesAreNeverOpened()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, exec);
        QFETCH(bool, runnable);
        const QString path = file(name, content, exec);
        QCOMPARE(isRunnableFile(path), runnable);
        const std::optional<QString> shown = zt::runToEnd(openDownloadedFile(path));
        if (runnable) {
            QCOMPARE(m_opened, QStringList());
            QCOMPARE(m_folders, QStringList{QFileInfo(path).absolutePath()});
            QCOMPARE(shown, std::optional<QString>(QStringLiteral("这个文件可能不安全，已为你打开所在的文件夹")));
            // Opening never makes the file runnable.
            QCOMPARE(QFileInfo(path).isExecutable(), exec);
        } else {
            QCOMPARE(m_opened, QStringList{path});
            QCOMPARE(m_folders, QStringList());
            QCOMPARE(shown, std::nullopt);
        }
    }

    void openingWarnsInEnglish()
    {
        mvApplyLang(MvLang::en);
        const QString path = file(QStringLiteral("x.desktop"), "[Desktop Entry]\n");
        QCOMPARE(zt::runToEnd(openDownloadedFile(path)),
                 std::optional<QString>(QStringLiteral("This file may be unsafe, so its folder was opened instead")));
        QCOMPARE(zt::runToEnd(openDownloadedFile(m_dir.filePath(QStringLiteral("gone.pdf")))),
                 std::optional<QString>(QStringLiteral("The file hasn't finished downloading")));
        QCOMPARE(m_opened, QStringList());
    }

    // The copy folder is emptied without following links: a link put in its place by
    // someone else is removed, and the folder it pointed to keeps its files.
    void copyFolderNeverFollowsLinks()
    {
        QTemporaryDir runtime;
        QTemporaryDir elsewhere;
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        const QString precious = QDir(elsewhere.path()).filePath(QStringLiteral("precious.txt"));
        {
            QFile f(precious);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me");
        }
        const QString own = QDir(runtime.path()).filePath(QStringLiteral("Zindle Test"));
        QVERIFY(QDir().mkpath(own));
        QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString copies = QDir(own).filePath(QStringLiteral("zindle-copy"));
        QVERIFY(QFile::link(elsewhere.path(), copies));

        // The fetch itself fails (nothing listens there): the folder was made ready first.
        const std::optional<QString> out =
            zt::runToEnd(copyMedia(QStringLiteral("http://127.0.0.1:1/a.png"), QStringLiteral("image"), QStringLiteral("a.png")));
        if (before.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", before);
        QVERIFY(out.has_value());
        QVERIFY(QFile::exists(precious));
        const QFileInfo made(copies);
        QVERIFY(made.isDir() && !made.isSymLink());
        QCOMPARE(made.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                       QFile::WriteOther | QFile::ExeOther),
                 QFileDevice::Permissions());
    }
};

ZINDLE_TEST(TestDownloadsSafety)
#include "tst_downloads_safety.moc"
