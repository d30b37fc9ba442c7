/*
 * Forks a child process that runs the development server on loopback and drives it over two pipes,
 * one for command lines and one for answers. The child first sends its port, a line for each
 * seeded account and "end", and start() reads them in that order before a command goes out. After
 * that a caller that expects an answer sends one line and reads one line, so such calls must not
 * overlap. stop() closes the pipes, then ends and reaps the child.
 */
#include "local_service.h"

#include "dev_server.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <utility>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

// A pipe may take only part of a write: if 4 of 10 bytes go through, the next pass sends the other
// 6 from offset 4.
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // An interrupted write has moved nothing, so the same range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The child: the service, its accounts, then the commands of the bench, one a line:
//   known <userID> <deviceID>                 -> "ok"
//   post <userID> <groupID> <clientID> <text> (no answer)
//   links <userID>                            -> the count
[[noreturn]] void serve(int commands, int answers, int accounts, int chats, int messages)
{
    // The service ends with the bench, however the bench ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // QCoreApplication keeps references to argc and argv, so they must live as long as the
    // application object.
    int argc = 1;
    char name[] = "bench-local-service";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    devserver::Options options;
    options.testControls = true;
    devserver::DevServer server(options);
    const quint16 port = server.listen(0);
    // Collected here and sent only after the seeding, so the parent's wait for the port covers the
    // seeding as well.
    QByteArray lines = QByteArray::number(port) + '\n';
    for (int i = 0; i < accounts; ++i) {
        const QString email = QStringLiteral("bench%1@zindle.test").arg(i);
        const QString password = QStringLiteral("Bench-%1-pass").arg(i);
        const QString userID = server.addUser(email, password, QStringLiteral("Bench %1").arg(i));
        server.addDemoChats(userID, chats, messages);
        lines += email.toUtf8() + ' ' + password.toUtf8() + ' ' + userID.toUtf8() + '\n';
    }
    lines += "end\n";
    // _exit skips the exit handlers and stdio buffers the child inherited through the fork.
    if (port == 0 || !writeAll(answers, lines))
        ::_exit(1);

    // One read may end in the middle of a command or hold several; the unfinished tail stays here
    // until its newline arrives.
    QByteArray pending;
    QSocketNotifier notifier(commands, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(commands, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit(); // the bench closed its end
            return;
        }
        pending.append(buffer, n);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            const QStringList f = line.split(QLatin1Char(' '));
            const QString verb = f.value(0);
            if (verb == QLatin1String("known") && f.size() == 3) {
                server.markDeviceKnown(f[1], f[2]);
                writeAll(answers, "ok\n");
            } else if (verb == QLatin1String("post") && f.size() >= 5) {
                // The text is everything from the fifth field on, joined again: "post u g c hello
                // big world" posts "hello big world".
                const QString peer = server.userIdOf(QStringLiteral("demo-peer-%1@zindle.test").arg(f[1]));
                server.postText(peer, QString(), f[2], f.mid(4).join(QLatin1Char(' ')), f[3]);
            } else if (verb == QLatin1String("links") && f.size() == 2) {
                writeAll(answers, QByteArray::number(server.linkCount(f[1])) + '\n');
            } else {
                // Gives a waiting caller a line that fails its check at once, instead of a
                // time-out.
                writeAll(answers, "?\n");
            }
        }
    });
    ::_exit(app.exec());
}

} // namespace

LocalService::~LocalService() { stop(); }

bool LocalService::start(int accounts, int chats, int messagesPerChat)
{
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0)
        return false;
    if (::pipe(fromChild) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return false;
    }
    // Empties the stdio buffers before the fork, so the child does not inherit a copy of unprinted
    // text.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    // If the child kept its copy of the command pipe's write end, it would never read end of file
    // when the bench closes its own.
    if (child == 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        serve(toChild[0], fromChild[1], accounts, chats, messagesPerChat);
    }
    // Noted before the first answer is awaited, so that stop() can end the child on the failures
    // below.
    m_child = child;
    ::close(toChild[0]);
    ::close(fromChild[1]);
    m_commands = toChild[1];
    m_answers = fromChild[0];
    // Seeding many chats takes a while on a busy machine.
    const QByteArray port = answer(300'000);
    // A time-out or a closed pipe gives an empty answer, which converts to 0 and fails here too.
    if (port.toInt() <= 0) {
        std::fprintf(stderr, "the local service did not start\n");
        stop();
        return false;
    }
    m_baseUrl = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(port);
    // A time-out yields an empty line, which splits into one field and so ends the loop as a
    // failure.
    for (QByteArray line; (line = answer(10'000)) != "end";) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != 3) {
            std::fprintf(stderr, "the local service sent no accounts\n");
            stop();
            return false;
        }
        m_accounts.append(ServiceAccount{QString::fromUtf8(f[0]), QString::fromUtf8(f[1]), QString::fromUtf8(f[2])});
    }
    return true;
}

void LocalService::stop()
{
    // The exchanges leave the "none" values behind, so a second stop(), such as the destructor's
    // after an explicit one, does nothing.
    if (m_commands >= 0)
        ::close(std::exchange(m_commands, -1));
    if (m_answers >= 0)
        ::close(std::exchange(m_answers, -1));
    if (m_child > 0) {
        ::kill(m_child, SIGTERM);
        ::waitpid(std::exchange(m_child, 0), nullptr, 0);
    }
}

bool LocalService::send(const QByteArray &line) { return m_commands >= 0 && writeAll(m_commands, line + '\n'); }

// One line from the child, without its end; empty on time-out.
QByteArray LocalService::answer(int timeoutMs)
{
    QByteArray line;
    while (m_answers >= 0) {
        pollfd p{m_answers, POLLIN, 0};
        // The limit applies to each wait for a byte, not to the line as a whole.
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return {};
        char c = 0;
        // Read byte by byte, so nothing of the following line is taken and no buffer has to be
        // kept between calls.
        if (::read(m_answers, &c, 1) != 1)
            return {};
        if (c == '\n')
            return line;
        line.append(c);
    }
    return {};
}

bool LocalService::markDeviceKnown(const QString &userID, const QString &deviceID)
{
    // Neither id may contain a space: the child accepts this command only with exactly three
    // fields.
    return send("known " + userID.toUtf8() + ' ' + deviceID.toUtf8()) && answer(30'000) == "ok";
}

void LocalService::postFromPeer(const QString &userID, const QString &groupID, const QString &clientMsgID,
                                const QString &text)
{
    // A newline ends a command, so those inside the text become spaces.
    send("post " + userID.toUtf8() + ' ' + groupID.toUtf8() + ' ' + clientMsgID.toUtf8() + ' '
         + QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8());
}

int LocalService::links(const QString &userID)
{
    if (!send("links " + userID.toUtf8()))
        return -1;
    bool ok = false;
    // An empty answer or "?" does not parse as a number, which keeps a failure (-1) apart from a
    // user with 0 links.
    const int n = answer(30'000).toInt(&ok);
    return ok ? n : -1;
}

} // namespace bench
