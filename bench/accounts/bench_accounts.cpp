// Resident memory of the program (VmRSS) with 1, 2 and 3 signed-in accounts of 1,000
// chats each, its window shown (run it on xcb under Xvfb: scripts/bench.sh does). The
// accounts are signed in as a user does: the first on the sign-in page, each further
// one through the home screen's "add account", which puts it on screen and the one
// before into the background. Each figure is read once the new account's chat list is
// painted with its chats, every signed-in account has its gateway link, and the
// program's processor use has settled. The local service runs in a child process, so
// the figures are the program's alone.
//
//   bench_accounts [chats per account]     (default 1000)

#include "local_service.h"
#include "program_window.h"

#include "core/detached.h"
#include "core/local_store.h"
#include "home/home_page.h"
#include "home/home_page_state.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace {

constexpr int kAccounts = 3;
constexpr double kTotalGoalMiB = 150;
constexpr double kBackgroundGoalMiB = 15;

// The home screen's "add account" (the sign-in page opens on top of it).
void askToAddAccount(mv::HomePage *home) { mv::startDetached(home->home()->accounts().addAccount()); }

// Settled: every signed-in account has its gateway link and the program is idle.
bool settled(bench::LocalService &service, int signedIn)
{
    const bool linked = bench::waitUntil(
        [&] {
            for (int i = 0; i < signedIn; ++i) {
                if (service.links(service.accounts()[i].userID) < 1)
                    return false;
            }
            return true;
        },
        120'000);
    return bench::settle(2000, 40, 180'000) && linked;
}

void report(const char *name, double mib, const QString &goal)
{
    bench::printFigure(name, mib, "MiB", goal);
}

// The allocator's view beside it: what the program holds live on the heap, and what it
// freed and keeps for reuse (pages of that may have gone back to the system already).
// Resident memory beyond both is code, fonts and the window system's buffers.
double heapInUseMiB() { return double(::mallinfo2().uordblks) / (1024.0 * 1024.0); }
double heapFreeMiB() { return double(::mallinfo2().fordblks) / (1024.0 * 1024.0); }
void reportHeap()
{
    std::printf("   (heap in use %.1f MiB, freed but held %.1f MiB)\n", heapInUseMiB(), heapFreeMiB());
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int chats = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    QTemporaryDir profile;
    if (!profile.isValid())
        return 1;
    bench::useProfileIn(profile.path());
    bench::LocalService service;
    if (!service.start(kAccounts, chats))
        return 1;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("bench_accounts: %d accounts of %d chats each (platform %s)\n", kAccounts, chats,
                qPrintable(QGuiApplication::platformName()));
    for (const bench::ServiceAccount &a : service.accounts()) {
        if (!service.markDeviceKnown(a.userID, mv::LocalStore::deviceID()))
            return 1;
    }
    bench::ProgramWindow window(service.baseUrl());
    if (!window.start())
        return 1;
    bench::EventWatch watch;
    bench::settle(1000, 30, 60'000);
    const double none = bench::residentMiB();
    report("accounts: the sign-in page shown, no account", none, QStringLiteral("-"));
    reportHeap();

    QList<double> resident;
    for (int i = 0; i < kAccounts; ++i) {
        const bench::ServiceAccount &a = service.accounts()[i];
        bool typed = false;
        const bench::ListPainted shown = bench::waitChatListPainted(window, watch, chats, [&] {
            if (i > 0)
                askToAddAccount(window.home());
            typed = window.signIn(a.email, a.password);
        });
        if (!typed || !shown.allRowsNs) {
            std::fprintf(stderr, "bench_accounts: account %d %s\n", i + 1,
                         typed ? "never showed its chats" : "found no sign-in page");
            return 1;
        }
        if (!settled(service, i + 1))
            std::printf("(account %d: the program did not settle; the figure is read anyway)\n", i + 1);
        resident.append(bench::residentMiB());
        bench::grabIfAsked(&window, QStringLiteral("bench_accounts-%1").arg(i + 1));
        const QByteArray name = QByteArray("accounts: ") + QByteArray::number(i + 1) + " signed in, window shown";
        report(name.constData(), resident.last(), i + 1 == kAccounts ? QStringLiteral("<= %1 MiB").arg(kTotalGoalMiB)
                                                                      : QStringLiteral("-"));
        reportHeap();
        if (i > 0) {
            const QByteArray added = QByteArray("accounts: background account ") + QByteArray::number(i) + " added";
            report(added.constData(), resident[i] - resident[i - 1], QStringLiteral("<= %1 MiB").arg(kBackgroundGoalMiB));
        }
    }
    // What the allocator holds and could give back (not what the program holds now).
    // The program gives freed memory back after each start and catch-up; this is what
    // such a step costs on the thread the window runs on.
    QElapsedTimer trimming;
    trimming.start();
    ::malloc_trim(0);
    const double trimMs = double(trimming.nsecsElapsed()) / 1e6;
    std::printf("(3 accounts after the allocator gave back its free memory: %.1f MiB; giving it back took %.2f ms)\n",
                bench::residentMiB(), trimMs);
    std::fflush(stdout);
    service.stop();
    profile.remove();
    ::_exit(0);
}
