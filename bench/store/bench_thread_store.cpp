// Thread store: what a save costs the UI thread when one thread changed and when all
// did, and what a full restore costs, at 50, 200 and 800 threads of 80 messages each.
// Prints UI-thread CPU time and wall time (medians over repeated runs).

#include "core/json.h"
#include "core/local_store.h"
#include "threads/thread_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace mv;

namespace {

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Sample {
    std::vector<double> cpu, wall;
    void add(double c, double w)
    {
        cpu.push_back(c);
        wall.push_back(w);
    }
    static double median(std::vector<double> v)
    {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    static double max(const std::vector<double> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
};

template <typename F> void measure(Sample &s, F f)
{
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = threadCpuMs();
    f();
    s.add(threadCpuMs() - cpu0, double(wall.nsecsElapsed()) / 1e6);
}

QList<ThreadPtr> makeThreads(int count, int messages)
{
    QList<ThreadPtr> out;
    for (int t = 0; t < count; ++t) {
        const bool group = t % 4 == 0;
        auto th = std::make_shared<Thread>(QStringLiteral("user%1").arg(t), group, QStringLiteral("会话 %1").arg(t));
        th->readSeq = 40;
        for (int m = 0; m < messages; ++m) {
            TextMessage::Extra x;
            x.seq = m + 1;
            x.senderName = QStringLiteral("发送者 %1").arg(m % 7);
            if (m % 9 == 0) {
                x.mediaKind = QStringLiteral("image");
                x.mediaURL = QStringLiteral("https://media.example/obj/%1/%2.jpg").arg(t).arg(m);
                x.mediaWidth = 1280;
                x.mediaHeight = 720;
            }
            th->messages.append(TextMessage(QStringLiteral("m1700000000000%1-%2").arg(t).arg(m),
                                            m % 2 ? QStringLiteral("me") : th->id,
                                            m % 2 ? th->id : QStringLiteral("me"),
                                            QStringLiteral("你好，这是一条用来测量保存速度的消息 Hello, message %1").arg(m),
                                            1'700'000'000'000 + int64_t(t) * 100'000 + m,
                                            group ? th->id : QString(), std::move(x)));
        }
        out.append(th);
    }
    return out;
}

// A restore as the session start runs it: the records are read on this thread and
// decoded on the worker pool while this thread's event loop runs; then the threads
// are taken. UI-thread CPU covers both ends; wall time runs until the threads are in.
QList<RestoredThread> restoreAll(const QString &userID)
{
    QFuture<QList<RestoredThread>> decoding = ThreadStore(userID).restoreLater();
    QFutureWatcher<QList<RestoredThread>> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(decoding);
    if (!decoding.isFinished())
        loop.exec();
    QList<RestoredThread> restored = decoding.result();
    for (const auto &r : restored)
        if (!r.carriesReadSeq)
            r.thread->readSeq = maxSeqOf(r.thread->messages);
    return restored;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    std::printf("thread store, 80 messages per thread; UI-thread CPU ms / wall ms, medians (max)\n");
    for (const int count : {50, 200, 800}) {
        const QString path = dir.filePath(QStringLiteral("threads-%1.sqlite").arg(count));
        LocalStore::openAt(path);
        const QString user = QStringLiteral("bench%1").arg(count);
        QList<ThreadPtr> threads = makeThreads(count, 80);

        // Everything changed: the first save after moving from the old form.
        Sample all;
        for (int run = 0; run < 5; ++run) {
            ThreadStore store(user);
            if (run > 0)
                for (const auto &t : threads)
                    t->draft = QStringLiteral("草稿 %1").arg(run);
            measure(all, [&] { store.save(threads); });
        }

        // One thread changed: a new message in one chat, as after one incoming message.
        ThreadStore store(user);
        store.save(threads);
        Sample one;
        for (int run = 0; run < 40; ++run) {
            const ThreadPtr &t = threads[(run * 7) % threads.size()];
            t->messages.append(TextMessage(QStringLiteral("new-%1").arg(run), t->id, QStringLiteral("me"),
                                           QStringLiteral("新消息 %1").arg(run), 1'800'000'000'000 + run, QString()));
            measure(one, [&] { store.save(threads); });
            QThread::msleep(5); // as between two events
        }

        // The same change through the old whole-store value, for comparison.
        Sample whole;
        for (int run = 0; run < 5; ++run) {
            threads[0]->draft = QStringLiteral("old form %1").arg(run);
            measure(whole, [&] {
                json::object o;
                for (const auto &t : threads)
                    o[jstr(t->key())] = storedThread(*t);
                ThreadStore::writeLegacy(user + QStringLiteral("-old"), o);
            });
        }

        // Full restore from a store opened afresh.
        LocalStore::close();
        Sample restore;
        int restored = 0;
        for (int run = 0; run < 7; ++run) {
            LocalStore::openAt(path);
            QList<RestoredThread> kept; // the list keeps them; freed outside the measure
            measure(restore, [&] { kept = restoreAll(user); });
            restored = 0;
            for (const auto &r : std::as_const(kept))
                restored += int(r.thread->messages.size());
            LocalStore::close();
        }
        // The UI thread's share alone: reading the records and handing them to the pool.
        Sample reading;
        for (int run = 0; run < 7; ++run) {
            LocalStore::openAt(path);
            QFuture<QList<RestoredThread>> pending;
            measure(reading, [&] { pending = ThreadStore(user).restoreLater(); });
            pending.waitForFinished();
            LocalStore::close();
        }

        std::printf("%4d threads   save, one changed: %.3f / %.3f (max %.3f / %.3f)   save, all changed: %.2f / %.2f   "
                    "old single value, one changed: %.2f / %.2f   restore (%d messages): %.2f / %.2f, of which reading on the UI "
                    "thread %.2f / %.2f\n",
                    count, Sample::median(one.cpu), Sample::median(one.wall), Sample::max(one.cpu),
                    Sample::max(one.wall), Sample::median(all.cpu), Sample::median(all.wall),
                    Sample::median(whole.cpu), Sample::median(whole.wall), restored, Sample::median(restore.cpu),
                    Sample::median(restore.wall), Sample::median(reading.cpu), Sample::median(reading.wall));
    }
    return 0;
}
