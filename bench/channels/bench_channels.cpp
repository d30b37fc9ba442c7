// Channels: what a sync answer of 50 channels with 200 posts each costs the UI thread
// when it is applied and the stores (threads and channels) are written, and the memory
// the account holds before and after. The answer comes from memory, so the figures are
// the client's own work. Prints medians over repeated runs.

#include "core/clock.h"
#include "core/json.h"
#include "core/local_store.h"
#include "services/channel_api.h"
#include "session/account_session.h"
#include "session/channel_book.h"
#include "session/thread_book.h"

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace mv;

namespace {

constexpr int kChannels = 50;
constexpr int kPosts = 200;
constexpr int kRuns = 7;

// A client whose every call answers the prepared sync at once.
class AnsweringApi : public ChannelApi {
public:
    AnsweringApi(Session session, json::object answer) : ChannelApi(std::move(session)), m_answer(std::move(answer)) {}
    QCoro::Task<json::object> call(QString, json::object) override { co_return m_answer; }

private:
    json::object m_answer;
};

json::object syncAnswer(int round)
{
    json::array channels;
    json::object posts;
    json::array resets;
    for (int c = 0; c < kChannels; ++c) {
        const QString id = QStringLiteral("ch-%1").arg(c, 12, 16, QLatin1Char('0'));
        channels.push_back(json::object{{"id", jstr(id)}, {"name", "频道 " + std::to_string(c)}, {"role", "sub"},
                                        {"ver", round * 1000 + c}, {"public", true}, {"joinedAt", 1'700'000'000'000}});
        json::array list;
        for (int p = 1; p <= kPosts; ++p) {
            list.push_back(json::object{
                {"seq", p},
                {"id", "post-" + std::to_string(c) + "-" + std::to_string(p)},
                {"at", int64_t(1'700'000'000'000) + p * 60'000},
                {"text", "这是一条频道内容，用来测量同步的速度 A channel post for the sync figures " + std::to_string(p)},
                {"reacts", json::object{{"👍", p % 7}, {"❤️", p % 3}}},
                {"edited", p % 10 == 0 ? 1 : 0},
                {"views", p * 3}});
        }
        posts[id.toStdString()] = std::move(list);
        resets.push_back(jstr(id));
    }
    return json::object{{"channels", std::move(channels)}, {"posts", std::move(posts)}, {"resets", std::move(resets)}};
}

long rssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// CPU time of the calling thread, ms.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The time the UI thread spends handling events (outermost ones only), while counting:
// what a worker does meanwhile is not the UI thread's.
class BusyApp : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;
    bool counting = false;
    double busyNs = 0;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!counting || m_depth > 0)
            return QGuiApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer t;
        t.start();
        const bool r = QGuiApplication::notify(receiver, event);
        busyNs += double(t.nsecsElapsed());
        --m_depth;
        return r;
    }

private:
    int m_depth = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BusyApp app(argc, argv);
    QTemporaryDir dir;
    LocalStore::openAt(dir.filePath(QStringLiteral("bench.sqlite")));
    Session me;
    me.userID = QStringLiteral("bench-user");
    std::printf("bench_channels (%s), load average %s\n", qPrintable(QGuiApplication::platformName()),
                qPrintable(loadAverage()));
    // Where the time goes: the answer read into records, the records applied to the
    // threads and marks, the thread store and the channel store written.
    std::vector<double> readMs, applyMs, threadsMs, channelsMs, totalMs, cpuMs;
    const long before = rssKb();
    long after = before;
    for (int run = 0; run < kRuns; ++run) {
        const json::object answer = syncAnswer(run + 1);
        {
            QElapsedTimer t;
            t.start();
            const ChannelSync records = ChannelApi::syncOf(answer);
            readMs.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        AccountSession account;
        account.attach(me);
        account.channels().setApi(std::make_shared<AnsweringApi>(me, answer));
        double channelStore = 0;
        QElapsedTimer storeTimer;
        // The channel store is written when the thread store says it wrote.
        QObject::connect(&account.threads(), &ThreadBook::saved, &app, [&] { storeTimer.start(); },
                         Qt::DirectConnection);
        QElapsedTimer timer;
        timer.start();
        const double cpu0 = threadCpuMs();
        bool done = false;
        [](ChannelBook &book, bool &done) -> QCoro::Task<> {
            co_await book.sync();
            done = true;
        }(account.channels(), done);
        // What the UI thread does up to the first wait, then in the events that resume
        // it; the waits for a worker do not count.
        double applyNs = double(timer.nsecsElapsed());
        app.busyNs = 0;
        app.counting = true;
        while (!done)
            app.processEvents(QEventLoop::WaitForMoreEvents);
        app.counting = false;
        applyNs += app.busyNs;
        const double applyWall = applyNs / 1e6;
        applyMs.push_back(applyWall);
        timer.restart();
        account.threads().saveNow(); // writes the channel store too
        const double writeAll = double(timer.nsecsElapsed()) / 1e6;
        channelStore = storeTimer.isValid() ? double(storeTimer.nsecsElapsed()) / 1e6 : 0;
        threadsMs.push_back(writeAll - channelStore);
        // A write handed to a worker lands on a later turn of the loop.
        app.busyNs = 0;
        app.counting = true;
        while (account.channels().storeWriting())
            app.processEvents(QEventLoop::WaitForMoreEvents);
        app.counting = false;
        channelStore += app.busyNs / 1e6;
        channelsMs.push_back(channelStore);
        cpuMs.push_back(threadCpuMs() - cpu0);
        totalMs.push_back(applyWall + writeAll + app.busyNs / 1e6);
        after = std::max(after, rssKb());
    }
    std::printf("  sync answer of %d channels x %d posts, %d runs (medians)\n", kChannels, kPosts, kRuns);
    std::printf("    answer read into records (alone)  %.1f ms\n", median(readMs));
    std::printf("    applied (UI thread, wall)         %.1f ms\n", median(applyMs));
    std::printf("    thread store written              %.1f ms\n", median(threadsMs));
    std::printf("    channel store written             %.1f ms\n", median(channelsMs));
    std::printf("  applied + stores written: %.1f ms of UI-thread time (goal <= 100 ms); UI thread's CPU %.1f ms\n",
                median(totalMs), median(cpuMs));
    std::printf("  memory: %ld kB before, %ld kB after (peak of the runs); load average %s\n", before, after,
                qPrintable(loadAverage()));
    LocalStore::close();
    return 0;
}
