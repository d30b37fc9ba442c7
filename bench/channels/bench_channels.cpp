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

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    LocalStore::openAt(dir.filePath(QStringLiteral("bench.sqlite")));
    Session me;
    me.userID = QStringLiteral("bench-user");
    std::vector<double> applyMs;
    std::vector<double> writeMs;
    const long before = rssKb();
    long after = before;
    for (int run = 0; run < kRuns; ++run) {
        AccountSession account;
        account.attach(me);
        account.channels().setApi(std::make_shared<AnsweringApi>(me, syncAnswer(run + 1)));
        QElapsedTimer timer;
        timer.start();
        bool done = false;
        [](ChannelBook &book, bool &done) -> QCoro::Task<> {
            co_await book.sync();
            done = true;
        }(account.channels(), done);
        while (!done)
            app.processEvents();
        applyMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        account.threads().saveNow(); // writes the channel store too
        writeMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        after = std::max(after, rssKb());
    }
    std::printf("channels: sync answer of %d channels x %d posts\n", kChannels, kPosts);
    std::printf("  apply (UI thread)          median %.1f ms\n", median(applyMs));
    std::printf("  stores written (UI thread) median %.1f ms\n", median(writeMs));
    std::printf("  apply + write              median %.1f ms (goal <= 100 ms)\n", median(applyMs) + median(writeMs));
    std::printf("  memory: %ld kB before, %ld kB after (peak of the runs)\n", before, after);
    LocalStore::close();
    return 0;
}
