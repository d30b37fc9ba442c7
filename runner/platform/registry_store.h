#pragma once
// The program's own per-user values: "Window" (binary), "TrayTipShown" (number) and
// "Ringtone" (text). They live in a settings file named after the application under
// the user's configuration folder, the counterpart of the current user's key
// "Software\Zindle Test". Failed writes are reported and otherwise harmless.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace mv::platform {

class RegistryStore {
public:
    // <user configuration folder>/Zindle Test.conf, or the file set for tests.
    static QString file();
    // Points every later read and write at another file (empty: back to the default).
    static void setFileForTests(const QString &path);

    static std::optional<QByteArray> readBinary(const QString &name);
    static bool writeBinary(const QString &name, const QByteArray &bytes);
    // A number that fits 32 unsigned bits; anything else reads as missing.
    static std::optional<uint32_t> readDword(const QString &name);
    static bool writeDword(const QString &name, uint32_t value);
    static std::optional<QString> readString(const QString &name);
    static bool writeString(const QString &name, const QString &value);
    static bool remove(const QString &name);
};

} // namespace mv::platform
