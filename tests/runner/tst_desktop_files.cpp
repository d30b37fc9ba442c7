// Files between the desktop and the program: the private temporary folder, the inbox
// (drops, its names and its clean-up), paste priority on the clipboard, and opening,
// saving and copying files.

#include "test_main.h"
#include "runner_fixture.h"

#include "channels.h"
#include "media/clipboard_paste.h"
#include "media/desktop_drop.h"
#include "media/file_exchange.h"
#include "media/inbox.h"
#include "media/private_temp.h"
#include "platform/system_services.h"

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <sys/stat.h>

using embed::Value;

namespace {

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString text(const Value &map, const char *key)
{
    const Value *v = map.find(QString::fromLatin1(key));
    return v ? v->toString() : QString();
}

int64_t sizeOf(const Value &map)
{
    const Value *v = map.find(QStringLiteral("size"));
    return v ? v->toInt() : -1;
}

} // namespace

class TestDesktopFiles : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_base = std::make_unique<QTemporaryDir>();
        mv::SetPrivateTempBaseForTests(m_base->path());
        QGuiApplication::clipboard()->clear();
    }
    void cleanup()
    {
        mv::SetPrivateTempBaseForTests({});
        mv::SetSaveChooserForTests(nullptr);
        mv::platform::SetUriOpenerForTests(nullptr);
        mv::SetUiWindow(nullptr);
        m_base.reset();
    }

    void privateFolderIsTheUsersAlone();
    void fileNamesAndTypes_data();
    void fileNamesAndTypes();
    void dropCopiesIntoTheInbox();
    void dragWithoutFilesIsRefused();
    void fileThatCannotBeCopiedKeepsItsPath();
    void cleanupKeepsADayOfCopies();
    void pastePriority_data();
    void pastePriority();
    void pasteAnswersThroughTheChannel();
    void suggestedSaveNames_data();
    void suggestedSaveNames();
    void saveMediaOutcomes();
    void saveDialogStartFolder_data();
    void saveDialogStartFolder();
    void openWithRefusesRunnableFiles_data();
    void openWithRefusesRunnableFiles();
    void copyFilePutsTheFileOnTheClipboard_data();
    void copyFilePutsTheFileOnTheClipboard();

private:
    QString source(const QString &name, const QByteArray &bytes = "data")
    {
        QDir(m_base->path()).mkpath(QStringLiteral("src"));
        return writeFile(m_base->filePath(QStringLiteral("src/") + name), bytes);
    }
    std::unique_ptr<QTemporaryDir> m_base;
};

void TestDesktopFiles::privateFolderIsTheUsersAlone()
{
    const QString root = mv::PrivateTempFolder();
    QVERIFY(root.startsWith(m_base->path()));
    QCOMPARE(modeOf(root), 0700);
    const QString inbox = mv::InboxFolder();
    QCOMPARE(modeOf(inbox), 0700);
    QVERIFY(mv::TempMediaPath(QStringLiteral("v-"), QStringLiteral(".mp4")).startsWith(root));

    // A folder left open to others is narrowed again.
    ::chmod(QFile::encodeName(inbox).constData(), 0755);
    QCOMPARE(modeOf(mv::InboxFolder()), 0700);

    // Exclusive creates: never over an existing file, never through a link.
    const QString path = root + QStringLiteral("one");
    QVERIFY(mv::CreateExclusive(path, "first"));
    QCOMPARE(modeOf(path), 0600);
    QVERIFY(!mv::CreateExclusive(path, "second"));
    QCOMPARE(readFile(path), QByteArray("first"));
    const QString outside = m_base->filePath(QStringLiteral("outside"));
    QVERIFY(QFile::link(outside, root + QStringLiteral("link")));
    QVERIFY(!mv::CreateExclusive(root + QStringLiteral("link"), "x"));
    QVERIFY(!QFile::exists(outside));

    // A link planted where the private folder belongs is not used.
    QTemporaryDir other;
    const QString planted = other.filePath(QStringLiteral("base"));
    QDir().mkpath(planted);
    QVERIFY(QFile::link(m_base->path(), planted + QStringLiteral("/Zindle Test-tmp")));
    mv::SetPrivateTempBaseForTests(planted);
    QCOMPARE(mv::PrivateTempFolder(), QString());
    QCOMPARE(mv::CopyToInbox(source(QStringLiteral("a.png"))), m_base->filePath(QStringLiteral("src/a.png")));
}

void TestDesktopFiles::fileNamesAndTypes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("type");
    QTest::newRow("upper-case JPG") << "/home/u/PHOTO.JPG" << "PHOTO.JPG" << ".jpg" << "image/jpeg";
    QTest::newRow("two dots: the last one") << "/x/backup.tar.gz" << "backup.tar.gz" << ".gz" << "";
    QTest::newRow("no dot") << "/x/README" << "README" << "" << "";
    QTest::newRow("mov") << "clip.mov" << "clip.mov" << ".mov" << "video/quicktime";
    QTest::newRow("m4a") << "/a/v.m4a" << "v.m4a" << ".m4a" << "audio/mp4";
    QTest::newRow("txt") << "/a/n.txt" << "n.txt" << ".txt" << "text/plain";
    QTest::newRow("dot in folder only") << "/a.b/file" << "file" << "" << "";
}

void TestDesktopFiles::fileNamesAndTypes()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, extension);
    QFETCH(QString, type);
    QCOMPARE(mv::FileName(path), name);
    QCOMPARE(mv::FileExtension(path), extension);
    QCOMPARE(mv::MimeType(path), type);
}

void TestDesktopFiles::dropCopiesIntoTheInbox()
{
    runner_test::Drainer drainer;
    mv::SetUiWindow(&drainer);
    const QString jpg = source(QStringLiteral("Holiday.JPG"), "jpeg bytes");
    const QString txt = source(QStringLiteral("notes.txt"), "hello");
    QWidget window;
    QList<bool> hovers;
    QList<Value::List> drops;
    mv::RegisterDropTarget(
        &window, [&](bool hover) { hovers << hover; }, [&](Value::List files) { drops << files; });
    QVERIFY(window.acceptDrops());

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(jpg), QUrl::fromLocalFile(txt), QUrl::fromLocalFile(m_base->path())});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QVERIFY(enter.isAccepted());
    QCOMPARE(hovers, QList<bool>{true});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    QCOMPARE(hovers, (QList<bool>{true, false}));
    QTRY_COMPARE(drops.size(), 1);

    const Value::List &files = drops.first();
    QCOMPARE(files.size(), size_t(2)); // the folder is never offered
    const QStringList names = {QStringLiteral("Holiday.JPG"), QStringLiteral("notes.txt")};
    const QStringList types = {QStringLiteral("image/jpeg"), QStringLiteral("text/plain")};
    const QStringList bodies = {QStringLiteral("jpeg bytes"), QStringLiteral("hello")};
    const QRegularExpression copyName(QStringLiteral("^zindle-[0-9A-F]{20}-"));
    for (int i = 0; i < 2; ++i) {
        const Value &file = files[size_t(i)];
        QCOMPARE(text(file, "name"), names[i]);
        QCOMPARE(text(file, "type"), types[i]);
        const QString path = text(file, "path");
        QVERIFY2(path.startsWith(mv::InboxFolder()), qPrintable(path));
        QVERIFY(copyName.match(mv::FileName(path)).hasMatch());
        QVERIFY(path.endsWith(QLatin1Char('-') + names[i]));
        QCOMPARE(readFile(path), bodies[i].toUtf8());
        QCOMPARE(sizeOf(file), int64_t(bodies[i].size()));
        QCOMPARE(modeOf(path), 0600);
    }

    // Entering and leaving again: one hover edge each way.
    QDragEnterEvent again(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &again);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&window, &leave);
    QCoreApplication::sendEvent(&window, &leave);
    QCOMPARE(hovers, (QList<bool>{true, false, true, false}));
    mv::RevokeDropTarget(&window);
}

void TestDesktopFiles::dragWithoutFilesIsRefused()
{
    QWidget window;
    QList<bool> hovers;
    int drops = 0;
    mv::RegisterDropTarget(
        &window, [&](bool hover) { hovers << hover; }, [&](Value::List) { ++drops; });
    QMimeData data;
    data.setText(QStringLiteral("just words"));
    data.setUrls({QUrl(QStringLiteral("https://example.com/a.png"))});
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QVERIFY(!enter.isAccepted());
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    QCoreApplication::processEvents();
    QVERIFY(hovers.isEmpty());
    QCOMPARE(drops, 0);
}

void TestDesktopFiles::fileThatCannotBeCopiedKeepsItsPath()
{
    const QString gone = m_base->filePath(QStringLiteral("gone.pdf"));
    const Value::List files = mv::CopyAndDescribe({gone});
    QCOMPARE(files.size(), size_t(1));
    QCOMPARE(text(files[0], "path"), gone);
    QCOMPARE(text(files[0], "type"), QStringLiteral("application/pdf"));
    QCOMPARE(sizeOf(files[0]), int64_t(0));
}

void TestDesktopFiles::cleanupKeepsADayOfCopies()
{
    const QString inbox = mv::InboxFolder();
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    const int64_t hour = 3600 * 1000;
    auto aged = [&](const QString &path, int64_t writtenMs) {
        writeFile(path, "x");
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime::fromMSecsSinceEpoch(writtenMs), QFileDevice::FileModificationTime);
        return path;
    };
    const QString old = aged(inbox + QStringLiteral("zindle-OLD-a.png"), now - 25 * hour);
    const QString young = aged(inbox + QStringLiteral("zindle-YOUNG-b.png"), now - 23 * hour);
    const QString future = aged(inbox + QStringLiteral("zindle-FUTURE-c.png"), now + 48 * hour);
    QDir(inbox).mkdir(QStringLiteral("sub"));
    const QString nested = aged(inbox + QStringLiteral("sub/deep.png"), now - 100 * hour);
    mv::CleanInbox(now);
    QVERIFY(!QFile::exists(old));
    QVERIFY(QFile::exists(young));
    QVERIFY(QFile::exists(future));
    QVERIFY(QFile::exists(nested));
}

void TestDesktopFiles::pastePriority_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QStringList>("names"); // expected names; "paste" for a pasted picture
    QTest::newRow("files win; other kinds left out") << "files+png" << QStringList{"a.png", "b.JPEG", "c.mp4"};
    QTest::newRow("PNG bytes win over a picture") << "png+image" << QStringList{"paste"};
    QTest::newRow("a bare picture becomes an opaque PNG") << "image" << QStringList{"paste"};
    QTest::newRow("only a document") << "document" << QStringList{};
    QTest::newRow("text is not pasted here") << "text" << QStringList{};
    QTest::newRow("empty clipboard") << "empty" << QStringList{};
}

void TestDesktopFiles::pastePriority()
{
    QFETCH(QString, clipboard);
    QFETCH(QStringList, names);
    QImage translucent(7, 5, QImage::Format_ARGB32);
    translucent.fill(QColor(10, 200, 30, 60));
    const QByteArray ownPng = pngOf(QImage(3, 2, QImage::Format_RGB32));

    auto *data = new QMimeData;
    if (clipboard == QLatin1String("files+png")) {
        data->setUrls({QUrl::fromLocalFile(source(QStringLiteral("a.png"))),
                       QUrl::fromLocalFile(source(QStringLiteral("report.docx"))),
                       QUrl::fromLocalFile(source(QStringLiteral("b.JPEG"))),
                       QUrl::fromLocalFile(source(QStringLiteral("c.mp4")))});
        data->setData(QStringLiteral("image/png"), ownPng);
    } else if (clipboard == QLatin1String("png+image")) {
        data->setData(QStringLiteral("image/png"), ownPng);
        data->setImageData(translucent);
    } else if (clipboard == QLatin1String("image")) {
        data->setImageData(translucent);
    } else if (clipboard == QLatin1String("document")) {
        data->setUrls({QUrl::fromLocalFile(source(QStringLiteral("report.docx")))});
    } else if (clipboard == QLatin1String("text")) {
        data->setText(QStringLiteral("words"));
    }
    QGuiApplication::clipboard()->setMimeData(data);

    const Value::List files = mv::RunPaste(mv::TakePasteSnapshot());
    QCOMPARE(files.size(), size_t(names.size()));
    for (size_t i = 0; i < files.size(); ++i) {
        const QString path = text(files[i], "path");
        QVERIFY(path.startsWith(mv::InboxFolder()));
        if (names[qsizetype(i)] != QLatin1String("paste")) {
            QCOMPARE(text(files[i], "name"), names[qsizetype(i)]);
            continue;
        }
        QVERIFY(QRegularExpression(QStringLiteral("^zindle-paste-[0-9A-F]{20}\\.png$")).match(text(files[i], "name")).hasMatch());
        QCOMPARE(text(files[i], "type"), QStringLiteral("image/png"));
        const QByteArray written = readFile(path);
        QCOMPARE(sizeOf(files[i]), int64_t(written.size()));
        if (clipboard == QLatin1String("png+image")) {
            QCOMPARE(written, ownPng); // written as it stands
        } else {
            const QImage pasted = QImage::fromData(written, "PNG");
            QCOMPARE(pasted.size(), translucent.size());
            QVERIFY(!pasted.hasAlphaChannel() || qAlpha(pasted.pixel(3, 3)) == 255);
        }
    }
}

void TestDesktopFiles::pasteAnswersThroughTheChannel()
{
    runner_test::Drainer drainer;
    mv::SetUiWindow(&drainer);
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(source(QStringLiteral("shot.webp")))});
    QGuiApplication::clipboard()->setMimeData(data);
    int replies = 0;
    embed::MethodReply reply;
    {
        embed::MethodResult result([&](const QByteArray &bytes) {
            ++replies;
            reply = embed::decodeReply(bytes);
        });
        mv::HandleInboxPull({QStringLiteral("paste"), Value()}, result);
    }
    QTRY_COMPARE(replies, 1);
    QVERIFY(reply.isSuccess());
    QVERIFY(reply.value.isList());
    QCOMPARE(reply.value.toList().size(), size_t(1));
    QCOMPARE(text(reply.value.toList()[0], "type"), QStringLiteral("image/webp"));
}

void TestDesktopFiles::suggestedSaveNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected"); // "*" + ending: "Zindle_" + milliseconds + ending
    QTest::newRow("spaces, video") << "   " << "video" << "*.mp4";
    QTest::newRow("unsafe characters") << "a:b?.png" << "image" << "a_b_.png";
    QTest::newRow("no extension, picture") << "holiday" << "image" << "holiday.jpg";
    QTest::newRow("no extension, other kind") << "clip" << "file" << "clip.jpg";
    QTest::newRow("folders reduced") << "../../.bashrc" << "image" << ".._.._.bashrc";
    QTest::newRow("absolute path reduced") << "/etc/passwd" << "image" << "_etc_passwd.jpg";
    QTest::newRow("control characters") << QStringLiteral("ab.gif") << "image" << "a_b.gif";
    QTest::newRow("a folder's name") << ".." << "image" << "*.jpg";
    QTest::newRow("trimmed") << "\t clip.MOV \n" << "video" << "clip.MOV";
}

void TestDesktopFiles::suggestedSaveNames()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    const QString suggested = mv::SuggestedSaveName(name, kind);
    QVERIFY(!suggested.contains(QLatin1Char('/')));
    if (expected.startsWith(QLatin1Char('*'))) {
        const QRegularExpression shape(QStringLiteral("^Zindle_\\d+") + QRegularExpression::escape(expected.mid(1)) + QLatin1Char('$'));
        QVERIFY2(shape.match(suggested).hasMatch(), qPrintable(suggested));
    } else {
        QCOMPARE(suggested, expected);
    }
}

void TestDesktopFiles::saveMediaOutcomes()
{
    QStringList offered;
    QString answer;
    mv::SetSaveChooserForTests([&](const QString &suggested) {
        offered << suggested;
        return answer;
    });
    QCOMPARE(mv::SaveMedia(nullptr, {}, QStringLiteral("image"), QStringLiteral("a.png")), QStringLiteral("下载失败"));
    QVERIFY(offered.isEmpty()); // no dialog for nothing to save

    answer.clear();
    QCOMPARE(mv::SaveMedia(nullptr, "bytes", QStringLiteral("video"), QStringLiteral("../x")), QStringLiteral("cancelled"));
    QCOMPARE(mv::FileName(offered.last()), QStringLiteral(".._x"));

    answer = m_base->filePath(QStringLiteral("saved.png"));
    QCOMPARE(mv::SaveMedia(nullptr, "picture", QStringLiteral("image"), QStringLiteral("saved.png")), QString());
    QCOMPARE(readFile(answer), QByteArray("picture"));

    answer = m_base->filePath(QStringLiteral("no/such/folder/x.png"));
    QCOMPARE(mv::SaveMedia(nullptr, "picture", QStringLiteral("image"), QStringLiteral("x.png")), QStringLiteral("保存失败"));
}

void TestDesktopFiles::saveDialogStartFolder_data()
{
    QTest::addColumn<QStringList>("folders"); // made in the home folder
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("lastSave");    // folder of an earlier save; "-" ahead: removed since
    QTest::addColumn<QString>("expected");    // relative to home; empty: home itself
    QTest::newRow("no folders: home, not the working directory") << QStringList() << "image" << "" << "";
    QTest::newRow("a picture starts in Pictures") << QStringList{"Pictures", "Downloads"} << "image" << "" << "Pictures";
    QTest::newRow("a video starts in Videos") << QStringList{"Pictures", "Videos"} << "video" << "" << "Videos";
    QTest::newRow("Downloads when the own folder is missing") << QStringList{"Downloads"} << "video" << "" << "Downloads";
    QTest::newRow("the last save's folder first") << QStringList{"Pictures", "Saved"} << "image" << "Saved" << "Saved";
    QTest::newRow("the last save's folder removed since") << QStringList{"Pictures", "Gone"} << "image" << "-Gone" << "Pictures";
}

void TestDesktopFiles::saveDialogStartFolder()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, kind);
    QFETCH(QString, lastSave);
    QFETCH(QString, expected);
    // A home of the test's own, with the desktop's default folder names.
    const QString home = m_base->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
    });
    for (const QString &folder : folders)
        QVERIFY(QDir(home).mkpath(folder));
    QStringList offered;
    QString answer;
    mv::SetSaveChooserForTests([&](const QString &suggested) {
        offered << suggested;
        return answer;
    });
    if (!lastSave.isEmpty()) {
        const bool removed = lastSave.startsWith(QLatin1Char('-'));
        const QString folder = QDir(home).filePath(removed ? lastSave.mid(1) : lastSave);
        answer = folder + QStringLiteral("/earlier.jpg");
        QCOMPARE(mv::SaveMedia(nullptr, "picture", QStringLiteral("image"), QStringLiteral("earlier.jpg")), QString());
        if (removed)
            QVERIFY(QDir(folder).removeRecursively());
        // A cancelled dialog leaves the remembered folder as it was.
        answer.clear();
        QCOMPARE(mv::SaveMedia(nullptr, "picture", QStringLiteral("image"), QStringLiteral("x.jpg")), QStringLiteral("cancelled"));
    }
    answer.clear();
    QCOMPARE(mv::SaveMedia(nullptr, "bytes", kind, QStringLiteral("clip")), QStringLiteral("cancelled"));
    const QString start = QFileInfo(offered.last()).absolutePath();
    QCOMPARE(start, expected.isEmpty() ? QDir(home).absolutePath() : QDir(home).absoluteFilePath(expected));
    QVERIFY(QFileInfo(start).isDir());
}

void TestDesktopFiles::openWithRefusesRunnableFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<QString>("error");
    const QString unsafe = QStringLiteral("这个文件可能不安全，不能直接打开");
    QTest::newRow("document") << "report.pdf" << QByteArray("%PDF-1.4") << false << "";
    QTest::newRow("execute bit") << "photo.jpg" << QByteArray("x") << true << unsafe;
    QTest::newRow("launcher") << "click.desktop" << QByteArray("[Desktop Entry]\nExec=rm -rf ~\n") << false << unsafe;
    QTest::newRow("shell script") << "setup.sh" << QByteArray("#!/bin/sh\n") << false << unsafe;
    QTest::newRow("script without ending") << "install" << QByteArray("#!/bin/sh\necho hi\n") << false << unsafe;
    QTest::newRow("missing") << "" << QByteArray() << false << "文件没有下载好";
}

void TestDesktopFiles::openWithRefusesRunnableFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, executable);
    QFETCH(QString, error);
    QStringList opened;
    mv::platform::SetUriOpenerForTests([&](const QString &uri) {
        opened << uri;
        return true;
    });
    const QString path = name.isEmpty() ? m_base->filePath(QStringLiteral("missing.pdf")) : source(name, content);
    if (executable)
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    QCOMPARE(mv::OpenWith(path), error);
    QCOMPARE(opened, error.isEmpty() ? QStringList{path} : QStringList{});

    // Through the channel: the code "open" with the text.
    if (!error.isEmpty()) {
        const auto out = runner_test::dispatchOnce(mv::HandleMedia, QStringLiteral("openWith"),
                                                   Value::Map{{QStringLiteral("path"), path}});
        QCOMPARE(out.reply.code, QStringLiteral("open"));
        QCOMPARE(out.reply.message, error);
    }
}

void TestDesktopFiles::copyFilePutsTheFileOnTheClipboard_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("png"); // "own", "made" or "none"
    QTest::newRow("PNG picture: its own bytes") << "a.png" << "image" << "own";
    QTest::newRow("JPEG picture: PNG made from it") << "b.jpg" << "image" << "made";
    QTest::newRow("PNG without a kind: the file only") << "a.png" << "" << "none";
    QTest::newRow("not a picture: the file only") << "c.jpg" << "image" << "none";
}

void TestDesktopFiles::copyFilePutsTheFileOnTheClipboard()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, png);
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray bytes = "not a picture";
    if (name.endsWith(QLatin1String(".png")))
        bytes = pngOf(picture);
    else if (name == QLatin1String("b.jpg")) {
        QBuffer buffer(&bytes);
        bytes.clear();
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPEG");
    }
    const QString path = source(name, bytes);
    const auto out = runner_test::dispatchOnce(mv::HandleMedia, QStringLiteral("copyFile"),
                                               Value::Map{{QStringLiteral("path"), path}, {QStringLiteral("kind"), kind}});
    QVERIFY(out.reply.isSuccess());
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    QCOMPARE(data->urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
    QVERIFY(data->data(QStringLiteral("x-special/gnome-copied-files")).startsWith("copy\n"));
    const QByteArray onClipboard = data->data(QStringLiteral("image/png"));
    if (png == QLatin1String("own"))
        QCOMPARE(onClipboard, bytes);
    else if (png == QLatin1String("made"))
        QCOMPARE(QImage::fromData(onClipboard, "PNG").size(), picture.size());
    else
        QVERIFY(onClipboard.isEmpty());

    const auto missing = runner_test::dispatchOnce(mv::HandleMedia, QStringLiteral("copyFile"),
                                                   Value::Map{{QStringLiteral("path"), path + QStringLiteral("x")}});
    QCOMPARE(missing.reply.code, QStringLiteral("missing"));
    QCOMPARE(missing.reply.message, QStringLiteral("复制失败"));
}

ZINDLE_TEST(TestDesktopFiles)
#include "tst_desktop_files.moc"
