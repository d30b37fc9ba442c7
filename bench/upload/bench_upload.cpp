// One large file uploaded by path through the local service on loopback: the form, the
// storage POST streamed from disk and the completion, then a read-back check. The service
// runs in a child process, so the figures are the client's alone: seconds, MB/s, and the
// growth of the client's peak memory (resident set) during the upload.
//
//   bench_upload [megabytes]     (default 50)
//   bench_upload send            (the chat's send road: see bench_send.cpp)

#include "core/endpoints.h"
#include "core/http_client.h"
#include "core/session.h"
#include "services/social_api.h"

#include "dev_server.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <qcorotask.h>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A value of /proc/self/status in KiB ("VmRSS", "VmHWM").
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

// Makes the peak resident set start again from the current one.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

int serve(int argc, char **argv, int out)
{
    QCoreApplication app(argc, argv);
    devserver::Options options;
    options.maxObjectSize = 4LL << 30;
    devserver::DevServer server(options);
    const quint16 port = server.listen(0);
    const QString userID = server.addUser(QStringLiteral("bench@zindle.test"), QStringLiteral("Bench-1234"),
                                          QStringLiteral("Bench"));
    const QByteArray line = QByteArray::number(port) + ' ' + userID.toUtf8() + ' ' +
                            server.issueToken(userID).toUtf8() + '\n';
    if (::write(out, line.constData(), size_t(line.size())) != line.size())
        return 1;
    ::close(out);
    return app.exec();
}

} // namespace

int benchSend(int argc, char **argv);

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "send")
        return benchSend(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 50;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return 1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        return serve(argc, argv, pipeFds[1]);
    }
    ::close(pipeFds[1]);
    QByteArray ready;
    char c = 0;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n')
        ready.append(c);
    ::close(pipeFds[0]);
    const QList<QByteArray> words = ready.split(' ');
    if (words.size() != 3) {
        std::fprintf(stderr, "bench_upload: the local service did not start\n");
        ::kill(child, SIGTERM);
        return 0;
    }

    QCoreApplication app(argc, argv);
    mv::Endpoints::setApiRootOverride(QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(words[0]));
    const mv::Session session{QString::fromLatin1(words[1]), QString::fromLatin1(words[2]), QString(),
                              QStringLiteral("bench@zindle.test")};

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.bin"));
    QCryptographicHash sent(QCryptographicHash::Sha256);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (qint64 i = 0; i < megabytes; ++i) {
            for (qsizetype j = 0; j < chunk.size(); ++j)
                chunk[j] = char((i * 131 + j * 7) & 0xFF);
            sent.addData(chunk);
            file.write(chunk);
        }
    }
    const qint64 bytes = megabytes << 20;

    mv::SocialApi api(session);
    // Warm the client up with a small upload so the figure is the large one's alone.
    (void)QCoro::waitFor(api.uploadBytes("warm", QStringLiteral("text/plain"), QStringLiteral("warm.txt")));

    const qint64 rssBefore = statusKiB("VmRSS");
    resetPeak();
    QElapsedTimer timer;
    timer.start();
    QString url;
    try {
        url = QCoro::waitFor(api.uploadBytes({}, QStringLiteral("application/octet-stream"), QStringLiteral("bench.bin"),
                                             path, bytes, 1'200'000));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_upload: the upload failed: %s\n", e.what());
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
        return 0;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const qint64 peak = statusKiB("VmHWM");

    // Read back and compare.
    bool same = false;
    try {
        const mv::HttpResponse back =
            QCoro::waitFor(mv::mvHttp().get(QUrl(mv::Endpoints::media(url)), {}, 600'000));
        same = back.status == 200 && QCryptographicHash::hash(back.body, QCryptographicHash::Sha256) == sent.result();
    } catch (const std::exception &) {
    }

    std::printf("upload of %lld MB by path on loopback: %.3f s, %.1f MB/s\n", megabytes, seconds,
                double(megabytes) / seconds);
    std::printf("client peak memory growth: %.1f MB (resident before %.1f MB, peak %.1f MB)\n",
                double(peak - rssBefore) / 1024.0, double(rssBefore) / 1024.0, double(peak) / 1024.0);
    std::printf("read back equal: %s\n", same ? "yes" : "no");
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    return 0;
}
