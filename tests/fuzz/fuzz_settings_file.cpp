// libFuzzer target for the settings store opening a damaged file: the input is the
// whole settings file as found at start. Whatever the file holds, the store must open
// (or set it aside, or carry on in memory), answer every read and take every write
// without a crash; a crash, an over-read or an escaped exception is a finding.

#include "core/local_store.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir *g_folder = nullptr;

// What a start and a settings page do with the store.
void useStore()
{
    using mv::LocalStore;
    (void)LocalStore::isUsable();
    for (const QString &key : LocalStore::allKeys()) {
        (void)LocalStore::getString(key);
        (void)LocalStore::getInt(key);
        (void)LocalStore::getDouble(key);
        (void)LocalStore::getBool(key);
        (void)LocalStore::getStringList(key);
    }
    LocalStore::adoptEnvironment();
    (void)LocalStore::deviceID();
    LocalStore::setString(QStringLiteral("zindle.lang"), QStringLiteral("en"));
    LocalStore::setStringList(QStringLiteral("zindle.emoji.recent"), {QStringLiteral("a"), QStringLiteral("b")});
    LocalStore::setBool(QStringLiteral("zindle.alerts"), false);
    LocalStore::remove(QStringLiteral("zindle.theme"));
    LocalStore::removeWithPrefixes({QStringLiteral("zindle.box.")});
    (void)LocalStore::getStringList(QStringLiteral("zindle.emoji.recent"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Qt SQL finds its SQLite driver through the application.
    static QCoreApplication app(*argc, *argv);
    g_folder = new QTemporaryDir;
    if (!g_folder->isValid())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = g_folder->filePath(QStringLiteral("settings.sqlite"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    try {
        mv::LocalStore::openAt(path);
        useStore();
        mv::LocalStore::close();
    } catch (...) {
        std::abort(); // the store never fails its callers
    }
    // The next input starts from an empty folder: no log files, nothing set aside.
    QDir folder(g_folder->path());
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
        folder.remove(name);
    return 0;
}
