#include "app_loader.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <vector>

namespace embed {

QString AppLoader::libraryPath(const QString &programDir)
{
    return QDir(programDir).filePath(QStringLiteral("data/libapp.so"));
}

bool AppLoader::load(const QString &libraryFile)
{
    m_entry = nullptr;
    if (!QFileInfo::exists(libraryFile)) {
        m_error = QStringLiteral("application library not found: %1").arg(libraryFile);
        return false;
    }
    // The library stays loaded for the life of the process: the widgets and
    // callbacks it created must outlive every window.
    QLibrary library(libraryFile);
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library.load()) {
        m_error = QStringLiteral("cannot load the application library: %1").arg(library.errorString());
        return false;
    }
    auto entry = reinterpret_cast<ZindleAppMain>(library.resolve(ZINDLE_APP_ENTRY_SYMBOL));
    if (!entry) {
        m_error = QStringLiteral("the application library has no entry point \"%1\"")
                      .arg(QLatin1String(ZINDLE_APP_ENTRY_SYMBOL));
        return false;
    }
    m_entry = entry;
    m_error.clear();
    return true;
}

int AppLoader::start(const QList<QByteArray> &arguments, BinaryMessenger *messenger, HostView *host)
{
    if (!m_entry)
        return -1;
    std::vector<const char *> argv;
    argv.reserve(arguments.size() + 1);
    for (const QByteArray &a : arguments)
        argv.push_back(a.constData());
    argv.push_back(nullptr);
    AppStart start;
    start.argc = int(arguments.size());
    start.argv = argv.data();
    start.messenger = messenger;
    start.host = host;
    return m_entry(&start);
}

} // namespace embed
