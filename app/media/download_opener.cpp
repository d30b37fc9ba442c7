#include "media/download_opener.h"

#include "bridge/bridge.h"
#include "core/lang.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

namespace mv {
namespace {

std::function<std::optional<QString>(const QString &)> &fileOpener()
{
    static std::function<std::optional<QString>(const QString &)> opener;
    return opener;
}

std::function<void(const QString &)> &folderOpener()
{
    static std::function<void(const QString &)> opener;
    return opener;
}

// Endings of files that run, install or launch something when opened.
const QSet<QString> &runnableEndings()
{
    static const QSet<QString> endings = {
        QStringLiteral("desktop"), QStringLiteral("sh"),       QStringLiteral("bash"),    QStringLiteral("zsh"),
        QStringLiteral("csh"),     QStringLiteral("ksh"),      QStringLiteral("fish"),    QStringLiteral("command"),
        QStringLiteral("run"),     QStringLiteral("bin"),      QStringLiteral("appimage"), QStringLiteral("exe"),
        QStringLiteral("com"),     QStringLiteral("bat"),      QStringLiteral("cmd"),     QStringLiteral("msi"),
        QStringLiteral("scr"),     QStringLiteral("pif"),      QStringLiteral("vbs"),     QStringLiteral("vbe"),
        QStringLiteral("js"),      QStringLiteral("jse"),      QStringLiteral("wsf"),     QStringLiteral("wsh"),
        QStringLiteral("ps1"),     QStringLiteral("psm1"),     QStringLiteral("hta"),     QStringLiteral("lnk"),
        QStringLiteral("jar"),     QStringLiteral("py"),       QStringLiteral("pyw"),     QStringLiteral("pl"),
        QStringLiteral("rb"),      QStringLiteral("php"),      QStringLiteral("deb"),     QStringLiteral("rpm"),
        QStringLiteral("apk"),     QStringLiteral("app"),      QStringLiteral("pkg"),     QStringLiteral("dmg"),
        QStringLiteral("so"),      QStringLiteral("dll"),      QStringLiteral("elf"),     QStringLiteral("reg"),
        QStringLiteral("url"),     QStringLiteral("webloc"),   QStringLiteral("service"), QStringLiteral("kdelnk"),
    };
    return endings;
}

void showFolder(const QString &folder)
{
    if (folderOpener()) {
        folderOpener()(folder);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace

bool isRunnableFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther | QFileDevice::ExeUser))
        return true;
    const QString name = info.fileName().toLower();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0 && runnableEndings().contains(name.mid(dot + 1)))
        return true;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray head = file.read(4);
        // Scripts ("#!") and programs in the formats of the systems the app runs on.
        if (head.startsWith("#!") || head == QByteArray("\x7f" "ELF", 4) || head.startsWith("MZ"))
            return true;
    }
    return false;
}

QCoro::Task<std::optional<QString>> openDownloadedFile(QString path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        co_return L(QStringLiteral("文件没有下载好"));
    if (isRunnableFile(path)) {
        showFolder(info.absolutePath());
        co_return L(QStringLiteral("这个文件可能不安全，已为你打开所在的文件夹"));
    }
    if (fileOpener())
        co_return fileOpener()(path);
    co_return co_await bridgeOpenPath(path);
}

void setFileOpenerForTests(std::function<std::optional<QString>(const QString &)> opener)
{
    fileOpener() = std::move(opener);
}

void setFolderOpenerForTests(std::function<void(const QString &)> opener) { folderOpener() = std::move(opener); }

} // namespace mv
