/*
 * Keeps small named values as entries of one INI file. Each call opens a QSettings of its own, so
 * the test path is the only state shared here. The typed readers fetch an untyped value and check
 * its type, which makes an absent entry and one of the wrong type look the same.
 */
#include "platform/registry_store.h"
#include "runner_identity.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace mv::platform {
namespace {

QString &testFile()
{
    static QString path;
    return path;
}

bool write(const QString &name, const QVariant &value)
{
    QSettings settings(RegistryStore::file(), QSettings::IniFormat);
    settings.setValue(name, value);
    // The sync forces the write out now; without it the status below could still read as good
    // before the file was touched.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QVariant read(const QString &name)
{
    QSettings settings(RegistryStore::file(), QSettings::IniFormat);
    return settings.value(name);
}

} // namespace

QString RegistryStore::file()
{
    if (!testFile().isEmpty())
        return testFile();
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QString::fromUtf8(kApplicationName) + QStringLiteral(".conf"));
}

void RegistryStore::setFileForTests(const QString &path) { testFile() = path; }

std::optional<QByteArray> RegistryStore::readBinary(const QString &name)
{
    const QVariant v = read(name);
    if (v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

bool RegistryStore::writeBinary(const QString &name, const QByteArray &bytes) { return write(name, bytes); }

std::optional<uint32_t> RegistryStore::readDword(const QString &name)
{
    const QVariant v = read(name);
    // INI files hold numbers as text, so 7 comes back from disk as the string "7"; the integer
    // types cover a value QSettings still holds in memory as it was written.
    if (v.typeId() != QMetaType::QString && v.typeId() != QMetaType::Int && v.typeId() != QMetaType::UInt
        && v.typeId() != QMetaType::LongLong && v.typeId() != QMetaType::ULongLong)
        return std::nullopt;
    bool ok = false;
    const qulonglong n = v.toString().toULongLong(&ok);
    // 4294967295 is the largest number accepted; 4294967296 or text such as "abc" reads as
    // missing.
    if (!ok || n > 0xFFFFFFFFull)
        return std::nullopt;
    return uint32_t(n);
}

bool RegistryStore::writeDword(const QString &name, uint32_t value) { return write(name, qulonglong(value)); }

std::optional<QString> RegistryStore::readString(const QString &name)
{
    const QVariant v = read(name);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

bool RegistryStore::writeString(const QString &name, const QString &value) { return write(name, value); }

bool RegistryStore::remove(const QString &name)
{
    QSettings settings(RegistryStore::file(), QSettings::IniFormat);
    settings.remove(name);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace mv::platform
