// Resident memory of the client with 1, 2 and 3 accounts signed in, each with the same
// number of chats: the account on screen (its home controller, gateway and recent
// history) and the others watched in the background (a session, a gateway and the
// counts each). The local service runs in a child process, so the figures are the
// client's alone; each number of chats is measured in a fresh process of its own.
//
//   bench_accounts [chats per account ...]     (default: 300, then 1000)
//
// Goals: each background account <= 15 MiB; three accounts with 1,000 chats each
// <= 150 MiB in total.

#include "core/chat_api.h"
#include "core/endpoints.h"
#include "core/im_gateway.h"
#include "core/local_store.h"
#include "core/saved_accounts.h"
#include "core/secret_store.h"
#include "core/session.h"
#include "home/home_page_state.h"
#include "home/home_shadow_inbox.h"
#include "services/history.h"
#include "services/social_api.h"

#include "dev_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <qcorotask.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kAccounts = 3;
constexpr double kBackgroundGoalMiB = 15.0;
constexpr double kTotalGoalMiB = 150.0;
constexpr int kTotalGoalChats = 1000;
pid_t g_service = 0; // the child running the local service
const char kDevice[] = "bench-device";

// A value of /proc/self/status in KiB ("VmRSS").
qint64 statusKiB(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(qsizetype(qstrlen(name)) + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

double residentMiB()
{
    QCoreApplication::processEvents();
    ::malloc_trim(0);
    return double(statusKiB("VmRSS")) / 1024.0;
}

struct Account {
    QString email, password, userID, token;
};

// The child: the local service with three accounts and their chats.
int serve(int argc, char **argv, int out, int chats)
{
    QCoreApplication app(argc, argv);
    devserver::Options options;
    options.testControls = true;
    devserver::DevServer server(options);
    const quint16 port = server.listen(0);
    QByteArray lines = QByteArray::number(port) + '\n';
    for (int i = 0; i < kAccounts; ++i) {
        const QString email = QStringLiteral("bench%1@zindle.test").arg(i);
        const QString password = QStringLiteral("Bench-%1234").arg(i);
        const QString userID = server.addUser(email, password, QStringLiteral("Bench %1").arg(i));
        server.addDemoChats(userID, chats, 3);
        const QString token = server.issueDeviceToken(userID, QString::fromLatin1(kDevice));
        lines += email.toUtf8() + ' ' + password.toUtf8() + ' ' + userID.toUtf8() + ' ' + token.toUtf8() + '\n';
    }
    if (::write(out, lines.constData(), size_t(lines.size())) != lines.size())
        return 1;
    ::close(out);
    return app.exec();
}

template <typename T> T runSync(QCoro::Task<T> task)
{
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    bool done = false;
    [](QCoro::Task<T> t, auto *value, bool *done) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                *value = true;
            } else {
                *value = co_await std::move(t);
            }
        } catch (const std::exception &e) {
            std::fprintf(stderr, "bench_accounts: a step failed: %s\n", e.what());
        }
        *done = true;
    }(std::move(task), &value, &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!value) {
        std::fprintf(stderr, "bench_accounts: stopped\n");
        if (g_service > 0)
            ::kill(g_service, SIGTERM);
        std::exit(1);
    }
    if constexpr (!std::is_void_v<T>)
        return *value;
}

void settleFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

const char *verdict(bool met) { return met ? "met" : "MISSED"; }

// One measurement with this number of chats per account; 0 when every step ran.
int measure(int argc, char **argv, int chats)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return 1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        return serve(argc, argv, pipeFds[1], chats);
    }
    g_service = child;
    ::close(pipeFds[1]);
    QByteArray answer;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, n);
    ::close(pipeFds[0]);
    const QList<QByteArray> lines = answer.trimmed().split('\n');
    if (lines.size() != kAccounts + 1) {
        std::fprintf(stderr, "bench_accounts: the local service did not start\n");
        ::kill(child, SIGTERM);
        return 1;
    }

    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir dir;
    mv::LocalStore::openAt(dir.filePath(QStringLiteral("settings.sqlite")));
    mv::MemorySecretStore secrets;
    mv::installSecretStore(&secrets);
    mv::Endpoints::setApiRootOverride(QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(lines[0]));
    QList<Account> accounts;
    for (int i = 1; i <= kAccounts; ++i) {
        const QList<QByteArray> f = lines[i].split(' ');
        accounts.append(Account{QString::fromUtf8(f[0]), QString::fromUtf8(f[1]), QString::fromUtf8(f[2]),
                                QString::fromUtf8(f[3])});
    }
    // Saved on this device with a fresh sign-in each, as after three sign-ins.
    for (const Account &a : accounts)
        runSync(mv::LocalStore::saveSession(a.email, {}, a.token, {}, a.userID));
    const auto save = [](const Account &a) {
        mv::SavedAccount s;
        s.email = a.email;
        s.password = a.password;
        s.userID = a.userID;
        runSync(mv::LocalStore::saveAccount(s));
    };
    save(accounts[0]);

    std::printf("bench_accounts: %d chats per account (3 messages each)\n", chats);
    const double base = residentMiB();
    std::printf("  no account signed in:            %7.1f MiB\n", base);

    // 1. The account on screen: its controller, gateway and recent history.
    const mv::Session onScreen{accounts[0].userID, accounts[0].token, {}, accounts[0].email};
    mv::ShadowInbox inbox;
    auto home = std::make_unique<mv::HomePageState>();
    mv::HomePageInputs inputs;
    inputs.session = onScreen;
    inputs.shadow = &inbox;
    home->mount(inputs);
    home->social().set(std::make_shared<mv::SocialApi>(onScreen));
    home->gateway().set(std::make_shared<mv::ImGateway>(onScreen));
    runSync(home->gateway()->connect());
    const mv::ChatHistory history = runSync(home->social()->recentMessages());
    settleFor(500);
    const double one = residentMiB();
    std::printf("  1 account (on screen):           %7.1f MiB  (+%.1f; %lld messages held)\n", one, one - base,
                static_cast<long long>(history.messages.size()));

    // 2. A second account watched in the background.
    save(accounts[1]);
    save(accounts[0]); // the one on screen stays active
    runSync(inbox.start(accounts[0].email));
    const auto waitCounted = [&](int watched) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            if (inbox.watched().size() == watched && inbox.unread().value().size() == watched)
                break;
        }
        settleFor(500);
    };
    waitCounted(1);
    const double two = residentMiB();
    std::printf("  2 accounts (1 in the background): %7.1f MiB  (+%.1f; counted %lld)\n", two, two - one,
                static_cast<long long>(inbox.total()));

    // 3. A third account watched in the background.
    save(accounts[2]);
    save(accounts[0]);
    runSync(inbox.start(accounts[0].email));
    waitCounted(2);
    const double three = residentMiB();
    std::printf("  3 accounts (2 in the background): %7.1f MiB  (+%.1f; counted %lld)\n", three, three - two,
                static_cast<long long>(inbox.total()));
    const double perBackground = (three - one) / 2.0;
    std::printf("  per background account:           %7.1f MiB  (goal <= %.0f: %s)\n", perBackground,
                kBackgroundGoalMiB, verdict(perBackground <= kBackgroundGoalMiB));
    if (chats >= kTotalGoalChats)
        std::printf("  three accounts in total:          %7.1f MiB  (goal <= %.0f with %d chats each: %s)\n", three,
                    kTotalGoalMiB, kTotalGoalChats, verdict(three <= kTotalGoalMiB));
    else
        std::printf("  three accounts in total:          %7.1f MiB  (the goal of <= %.0f is for %d chats each)\n",
                    three, kTotalGoalMiB, kTotalGoalChats);

    home->dispose();
    runSync(inbox.stop());
    home.reset();
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    return 0;
}

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QList<int> counts;
    for (int i = 1; i < argc; ++i) {
        const int n = QByteArray(argv[i]).toInt();
        if (n < 1) {
            std::fprintf(stderr, "usage: bench_accounts [chats per account ...]\n");
            return 2;
        }
        counts.append(n);
    }
    if (counts.isEmpty())
        counts = {300, kTotalGoalChats};
    int failed = 0;
    for (const int chats : counts) {
        // A fresh process per size: what one size left behind never counts for the next.
        const pid_t run = ::fork();
        if (run < 0)
            return 1;
        if (run == 0) {
            std::fflush(stdout);
            ::_exit(measure(1, argv, chats));
        }
        int status = 0;
        ::waitpid(run, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failed;
    }
    return failed == 0 ? 0 : 1;
}
