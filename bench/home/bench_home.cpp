// Home screen at scale: 1,000 chats in the store; the time from the signed-in page's
// start (store restore, first build) to the first painted home frame, and the
// resident memory after it. Prints medians of several runs; run offscreen or under
// Xvfb (xcb).

#include "core/local_store.h"
#include "home/home_detail_host.h"
#include "home/home_frame.h"
#include "home/home_page.h"
#include "home/home_page_state.h"
#include "threads/thread_store.h"
#include "ui/toolkit/motion.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace mv;

namespace {

long rssKib()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

QList<ThreadPtr> makeThreads(int count, int messages)
{
    QList<ThreadPtr> out;
    for (int t = 0; t < count; ++t) {
        const bool group = t % 4 == 0;
        auto th = std::make_shared<Thread>(QStringLiteral("user%1").arg(t), group, QStringLiteral("会话 %1").arg(t));
        for (int m = 0; m < messages; ++m) {
            TextMessage::Extra x;
            x.seq = m + 1;
            th->messages.append(TextMessage(QStringLiteral("m%1-%2").arg(t).arg(m), m % 2 ? QStringLiteral("me") : th->id,
                                            m % 2 ? th->id : QStringLiteral("me"),
                                            QStringLiteral("你好，这是第 %1 条消息 Hello").arg(m),
                                            1'700'000'000'000 + int64_t(t) * 100'000 + m, group ? th->id : QString(), x));
        }
        th->unread = t % 5;
        th->readSeq = messages - th->unread;
        out.append(th);
    }
    return out;
}

// Notes the first paint of the frame.
class PaintProbe : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    setMotionEnabled(false);
    QTemporaryDir dir;
    LocalStore::openAt(dir.filePath(QStringLiteral("settings.sqlite")));
    const QString user = QStringLiteral("me");
    const int chats = 1000;
    ThreadStore(user).save(makeThreads(chats, 20));
    std::vector<double> times;
    long rss = 0;
    for (int run = 0; run < 5; ++run) {
        Session s;
        s.userID = user;
        s.email = QStringLiteral("me@example.com");
        QElapsedTimer wall;
        wall.start();
        auto *page = new HomePage(s, false, QString(), false);
        HomePageState *h = page->home();
        PaintProbe probe;
        page->frame()->installEventFilter(&probe);
        page->resize(1200, 800);
        page->show();
        bool restored = false;
        [](HomePageState *h, bool *done) -> QCoro::Task<> {
            co_await h->restoreLocal();
            *done = true;
        }(h, &restored);
        while (!restored)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        h->m_loading = false;
        h->setState();
        while (!probe.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        times.push_back(double(wall.nsecsElapsed()) / 1e6);
        rss = std::max(rss, rssKib());
        if (run == 0)
            std::printf("chats restored: %lld\n", static_cast<long long>(h->m_threads.size()));
        delete page;
        QCoreApplication::processEvents();
    }
    std::sort(times.begin(), times.end());
    std::printf("home frame, %d chats: first painted frame median %.1f ms (min %.1f, max %.1f); resident %.1f MiB "
                "(goals: <= 300 ms, <= 120 MiB)\n",
                chats, times[times.size() / 2], times.front(), times.back(), double(rss) / 1024.0);
    return 0;
}
