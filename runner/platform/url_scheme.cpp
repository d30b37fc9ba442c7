#include "platform/url_scheme.h"
#include "runner_identity.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace mv::platform {

namespace {
std::function<void(const QString &)> &handlerStarterForTests()
{
    static std::function<void(const QString &)> start;
    return start;
}
} // namespace

QString DesktopExecArgument(const QString &text)
{
    QString quoted;
    quoted.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return {};
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    // The file's string escape applies on top of the quoting: every backslash doubles.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return quoted;
}

namespace {
// A plain string value of the entry: no line breaks, backslashes escaped.
QString entryString(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return {};
        if (c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}
} // namespace

QString DesktopEntryText(const QString &programPath, const QString &iconPath)
{
    const QString exec = DesktopExecArgument(programPath);
    if (exec.isEmpty() || !QDir::isAbsolutePath(programPath))
        return {};
    const QString scheme = QString::fromUtf8(kUrlScheme);
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=") + QString::fromUtf8(kDisplayName) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + exec + QStringLiteral(" %u\n");
    const QString icon = entryString(iconPath);
    if (!icon.isEmpty())
        text += QStringLiteral("Icon=") + icon + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("NoDisplay=true\n");
    text += QStringLiteral("MimeType=x-scheme-handler/") + scheme + QStringLiteral(";\n");
    return text;
}

QString DesktopEntryPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    return QDir(base).filePath(QStringLiteral("applications/") + QString::fromUtf8(kUrlScheme) + QStringLiteral(".desktop"));
}

bool RegisterUrlScheme(const QString &programPath, const QString &iconPath)
{
    const QString text = DesktopEntryText(programPath, iconPath);
    const QString path = DesktopEntryPath();
    if (text.isEmpty() || path.isEmpty())
        return false;
    const QByteArray bytes = text.toUtf8();
    {
        QFile current(path);
        if (current.open(QIODevice::ReadOnly) && current.size() == bytes.size() && current.readAll() == bytes)
            return true;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return false;
    // The default handler is set only when the entry changed; the tool may be missing.
    // Tests (which redirect the folders) never touch the user's real handler list.
    if (const auto &start = handlerStarterForTests()) {
        start(QFileInfo(path).fileName());
        return true;
    }
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!xdgMime.isEmpty() && !QStandardPaths::isTestModeEnabled()) {
        QProcess::startDetached(xdgMime, {QStringLiteral("default"), QFileInfo(path).fileName(),
                                          QStringLiteral("x-scheme-handler/") + QString::fromUtf8(kUrlScheme)});
    }
    return true;
}

void SetDefaultHandlerStarterForTests(std::function<void(const QString &)> start)
{
    handlerStarterForTests() = std::move(start);
}

} // namespace mv::platform
