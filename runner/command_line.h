#pragma once
// The command line of the program as the application receives it.

#include <QByteArray>
#include <QList>

namespace mv {

// The arguments after the program name, in order, as UTF-8. An argument that is not
// valid UTF-8 (or empty) stays in the list as an empty string; each is cut to at most
// 32,767 UTF-16 units.
QList<QByteArray> CommandLineArguments(int argc, const char *const *argv);

} // namespace mv
