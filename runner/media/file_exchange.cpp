#include "media/file_exchange.h"

#include "media/inbox.h"
#include "media/picture.h"
#include "platform/system_services.h"
#include "ui_task_queue.h"

#include "app/core/clock.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QUrl>

namespace mv {
namespace {

std::function<QString(const QString &)> &saveChooser()
{
    static std::function<QString(const QString &)> chooser;
    return chooser;
}

// The folder the last save went into, for the next save dialog of this run.
QString &lastSaveFolder()
{
    static QString folder;
    return folder;
}

bool isFolder(const QString &path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

} // namespace

bool IsRunnableFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.isFile() && (info.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)))
        return true;
    static const QStringList runnableEndings = {
        QStringLiteral(".desktop"), QStringLiteral(".sh"), QStringLiteral(".bash"), QStringLiteral(".zsh"),
        QStringLiteral(".csh"), QStringLiteral(".ksh"), QStringLiteral(".py"), QStringLiteral(".pl"),
        QStringLiteral(".rb"), QStringLiteral(".run"), QStringLiteral(".bin"), QStringLiteral(".appimage"),
        QStringLiteral(".jar"), QStringLiteral(".exe"), QStringLiteral(".msi"), QStringLiteral(".bat"),
        QStringLiteral(".cmd"), QStringLiteral(".com"), QStringLiteral(".ps1"), QStringLiteral(".vbs"),
        QStringLiteral(".deb"), QStringLiteral(".rpm"), QStringLiteral(".flatpakref"),
    };
    if (runnableEndings.contains(FileExtension(path)))
        return true;
    if (!info.isFile())
        return false;
    static const QStringList runnableTypes = {
        QStringLiteral("application/x-executable"), QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-shellscript"), QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-executable-script"), QStringLiteral("text/x-script"),
    };
    // By name and by content: a script named like a document is still a script.
    const QMimeDatabase types;
    for (const QMimeType &type : {types.mimeTypeForFile(info), types.mimeTypeForFile(info, QMimeDatabase::MatchContent)}) {
        for (const QString &runnable : runnableTypes) {
            if (type.inherits(runnable))
                return true;
        }
    }
    return false;
}

QString OpenWith(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QStringLiteral("文件没有下载好");
    if (IsRunnableFile(path))
        return QStringLiteral("这个文件可能不安全，不能直接打开");
    return platform::OpenUri(QFileInfo(path).absoluteFilePath()) ? QString()
                                                                 : QStringLiteral("没有可以打开这个文件的应用");
}

QString SuggestedSaveName(const QString &name, const QString &kind)
{
    static const QString blanks = QStringLiteral(" \t\r\n");
    qsizetype from = 0, to = name.size();
    while (from < to && blanks.contains(name.at(from)))
        ++from;
    while (to > from && blanks.contains(name.at(to - 1)))
        --to;
    QString safe = name.mid(from, to - from);
    static const QString unsafe = QStringLiteral("\\/:*?\"<>|");
    for (QChar &c : safe) {
        if (c.unicode() < 32 || unsafe.contains(c))
            c = QLatin1Char('_');
    }
    // "." and ".." name folders, not files.
    if (safe.isEmpty() || safe.count(QLatin1Char('.')) == safe.size())
        safe = QStringLiteral("Zindle_") + QString::number(nowMs());
    if (FileExtension(safe).isEmpty())
        safe += kind == QLatin1String("video") ? QStringLiteral(".mp4") : QStringLiteral(".jpg");
    return safe;
}

QString SaveMedia(QWidget *owner, const QByteArray &bytes, const QString &kind, const QString &name)
{
    if (bytes.isEmpty())
        return QStringLiteral("下载失败");
    const QString suggested = SuggestedSaveName(name, kind);
    const QString offered = QDir(SaveStartFolder(kind)).filePath(suggested);
    QString chosen;
    if (saveChooser()) {
        chosen = saveChooser()(offered);
    } else {
        const QString extension = FileExtension(suggested);
        QFileDialog dialog(owner, QString(), offered);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.selectFile(suggested);
        if (extension.size() > 1)
            dialog.setDefaultSuffix(extension.mid(1));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().constFirst();
    }
    if (chosen.isEmpty())
        return QStringLiteral("cancelled");
    if (!WriteWholeFile(chosen, bytes.constData(), bytes.size()))
        return QStringLiteral("保存失败");
    lastSaveFolder() = QFileInfo(chosen).absolutePath();
    return {};
}

QString SaveStartFolder(const QString &kind)
{
    // A dialog handed a folder that does not exist starts in the process's working
    // directory, so only existing folders are offered.
    if (isFolder(lastSaveFolder()))
        return lastSaveFolder();
    const QStandardPaths::StandardLocation own =
        kind == QLatin1String("video") ? QStandardPaths::MoviesLocation : QStandardPaths::PicturesLocation;
    for (const QStandardPaths::StandardLocation place : {own, QStandardPaths::DownloadLocation}) {
        const QString folder = QStandardPaths::writableLocation(place);
        if (isFolder(folder) && QDir(folder) != QDir::home())
            return folder;
    }
    return QDir::homePath();
}

bool CopyFileToClipboard(const QString &path, const QString &kind)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    const QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
    auto *data = new QMimeData;
    data->setUrls({url});
    // The file managers of the desktop read this form to paste a copy of the file.
    data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url.toEncoded());
    if (kind == QLatin1String("image")) {
        const QImage picture = DecodePictureFile(path, 0);
        if (!picture.isNull()) {
            QByteArray png;
            if (FileExtension(path) == QLatin1String(".png")) {
                QFile file(path);
                if (file.open(QIODevice::ReadOnly))
                    png = file.readAll();
            }
            if (png.isEmpty())
                png = EncodePng(picture);
            if (!png.isEmpty())
                data->setData(QStringLiteral("image/png"), png);
            data->setImageData(picture);
        }
    }
    clipboard->setMimeData(data);
    return true;
}

void SetSaveChooserForTests(std::function<QString(const QString &)> chooser)
{
    saveChooser() = std::move(chooser);
    lastSaveFolder().clear();
}

} // namespace mv
