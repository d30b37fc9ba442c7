#pragma once
// One running program per user. The first start claims the instance and listens for
// the command lines of later starts; a later start hands its whole command line over
// and exits.

#include <QStringList>

#include <functional>

namespace mv {

// True when this process is the first instance (it holds the claim and listens);
// false when another instance runs, after the command line (program path first) has
// been handed over or the hand-over has been given up. A start that cannot make its
// private folder runs as a first instance without the claim.
bool ClaimSingleInstance(const QStringList &commandLine);

// Where handed-over command lines go (program path first). Until a handler is set they
// wait (at most 16), and are delivered when it is.
void SetForwardedCommandLineHandler(std::function<void(const QStringList &)> handler);

// Releases the claim and stops listening (end of the process, and tests).
void ReleaseSingleInstance();

} // namespace mv
