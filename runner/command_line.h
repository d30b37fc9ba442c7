#pragma once
// The command line of the program: what the application receives, the two switches
// and deep links in the program's URL scheme.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace mv {

// The arguments after the program name, in order, as UTF-8. An argument that is not
// valid UTF-8 (or empty) stays in the list as an empty string; each is cut to at most
// 32,767 UTF-16 units.
QList<QByteArray> CommandLineArguments(int argc, const char *const *argv);

// The program's own arguments (after the program name), kept once at start.
void SetOwnArguments(const QStringList &arguments);
const QStringList &OwnArguments();

// Some argument equals the switch, ignoring letter case ("--quit=1" is not "--quit").
bool HasArg(const QStringList &arguments, QStringView switchName);
// "--quit" among the program's own arguments.
bool QuitRequested();
// The first argument that begins with the scheme and its colon ("zindle-test:", letter
// case ignored), whole and as written; empty when there is none.
QString DeepLinkFromArgs(const QStringList &arguments);
// The deep link of the program's own command line as UTF-8, or empty.
QByteArray PendingDeepLink();

} // namespace mv
