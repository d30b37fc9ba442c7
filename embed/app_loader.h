#pragma once
// Finds the application library in the "data" folder beside the program, opens it
// and calls its entry point.

#include "app_entry.h"

#include <QString>
#include <QStringList>

namespace embed {

class AppLoader {
public:
    // The library file inside a program folder: <dir>/data/libapp.so.
    static QString libraryPath(const QString &programDir);

    // Opens the library and resolves the entry point; false with a readable error
    // when the file is missing, cannot be loaded or has no entry point.
    bool load(const QString &libraryFile);
    const QString &errorString() const { return m_error; }

    // Calls the entry point with the arguments (UTF-8). Returns its result, or -1
    // when nothing is loaded.
    int start(const QList<QByteArray> &arguments, BinaryMessenger *messenger, HostView *host);

private:
    ZindleAppMain m_entry = nullptr;
    QString m_error;
};

} // namespace embed
