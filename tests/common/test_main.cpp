#include "test_main.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTest>

#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <map>
#include <string>
#include <vector>

namespace zindle::test {
namespace {
std::vector<std::pair<std::string, Factory>> &registry()
{
    static std::vector<std::pair<std::string, Factory>> r;
    return r;
}
} // namespace

bool registerTest(const char *name, Factory factory)
{
    registry().emplace_back(name, std::move(factory));
    return true;
}
} // namespace zindle::test

namespace {
// A crashed test prints its own stack at once. Qt Test's handler runs first and then
// hands the signal on to this one; its debugger-based dump is switched off in ctest's
// environment, as attaching a debugger to a large test binary on a slow machine can
// outlast the test's time limit and leave nothing in the log. Frames inside the test
// binary are named by addr2line (the binary's own functions are not exported).
void printStackAndDie(int signal)
{
    static const char heading[] = "\n--- stack of the crashed test ---\n";
    (void)!write(STDERR_FILENO, heading, sizeof heading - 1);
    void *frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);

    static char offsets[64][24];
    char *argv[64 + 8] = {};
    int argc = 0;
    static char tool[] = "addr2line", pretty[] = "-fCip", exe[] = "-e", self[4096];
    const ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
    self[selfLength > 0 ? selfLength : 0] = '\0';
    for (char *arg : {tool, pretty, exe, self})
        argv[argc++] = arg;
    for (int i = 0; i < count; ++i) {
        Dl_info info;
        if (dladdr(frames[i], &info) == 0 || info.dli_fbase == nullptr)
            continue;
        if (info.dli_fname == nullptr || strstr(info.dli_fname, ".so") != nullptr)
            continue; // a shared library: its exported name is already printed
        const auto offset = reinterpret_cast<uintptr_t>(frames[i]) - reinterpret_cast<uintptr_t>(info.dli_fbase) - 1;
        snprintf(offsets[i], sizeof offsets[i], "0x%lx", static_cast<unsigned long>(offset));
        argv[argc++] = offsets[i];
    }
    if (argc > 4 && selfLength > 0) {
        static const char named[] = "--- frames in the test binary ---\n";
        (void)!write(STDERR_FILENO, named, sizeof named - 1);
        const pid_t child = fork();
        if (child == 0) {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            execvp(argv[0], argv);
            _exit(127);
        }
        if (child > 0)
            waitpid(child, nullptr, 0);
    }
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void installCrashStack()
{
    struct sigaction action = {};
    action.sa_handler = printStackAndDie;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(signal, &action, nullptr);
}
} // namespace

int main(int argc, char **argv)
{
    // Tests never touch the real user folders (settings, data, caches).
    QStandardPaths::setTestModeEnabled(true);
    installCrashStack();
    QApplication app(argc, argv);
    QStringList only;
    QStringList passOn{QString::fromLocal8Bit(argv[0])};
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("-class") && i + 1 < args.size())
            only << args[++i];
        else
            passOn << args[i];
    }
    int failures = 0;
    for (auto &[name, factory] : zindle::test::registry()) {
        if (!only.isEmpty() && !only.contains(QString::fromStdString(name)))
            continue;
        auto object = factory();
        failures += QTest::qExec(object.get(), passOn);
    }
    return failures == 0 ? 0 : 1;
}
