// The message search of the chat list with 1,000 chats of 80 messages each, in the
// program's window (run it on xcb under Xvfb: scripts/bench.sh does):
//
//  - the local pass: the search over every held message of every chat, for 1,000
//    different queries, after the first key has had the held texts read; median and
//    99th percentile, and the longest turn of that reading;
//  - the result block built: from the hits set to the frame that shows the block under
//    the chat list, painted (a query with one held hit in every chat);
//  - typing: ten characters typed into the list's search field at 80 ms intervals, and
//    the search that follows the pause; the longest stretch the window's thread was
//    busy (a frame held up) and the longest from a key to its frame;
//  - memory: the memory in use after each of five rounds of 100 searches (and the
//    resident size, with the memory the allocator holds free given back before each
//    reading).
//
//   bench_search

#include "local_service.h"
#include "program_window.h"

#include "core/detached.h"
#include "core/local_store.h"
#include "home/home_chat_list.h"
#include "home/home_detail_host.h"
#include "home/home_frame.h"
#include "home/home_page.h"
#include "home/home_page_state.h"
#include "home/message_search_flow.h"
#include "ui/toolkit/lazy_list.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <malloc.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kChats = 1000;
constexpr int kMessages = 80;

double percentile(std::vector<double> v, double share)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    // The nearest rank: the smallest value with at least that share of values at or below it.
    const size_t rank = size_t(std::ceil(double(v.size()) * share));
    return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

// Runs the event loop for ms in small steps; gives the longest step (the longest time
// the thread was kept busy by one turn of work).
double longestTurn(int ms)
{
    QElapsedTimer all;
    all.start();
    double longest = 0;
    while (all.elapsed() < ms) {
        const int64_t t0 = bench::nowNs();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        longest = std::max(longest, double(bench::nowNs() - t0) / 1e6);
    }
    return longest;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir profile;
    if (!profile.isValid())
        return 1;
    bench::useProfileIn(profile.path());
    bench::LocalService service;
    const int64_t seeding = bench::nowNs();
    if (!service.start(1, kChats, kMessages))
        return 1;
    std::printf("the local service started with %d chats of %d messages in %.1f s\n", kChats, kMessages,
                double(bench::nowNs() - seeding) / 1e9);
    const bench::ServiceAccount me = service.accounts().value(0);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!service.markDeviceKnown(me.userID, mv::LocalStore::deviceID()))
        return 1;
    bench::ProgramWindow window(service.baseUrl());
    if (!window.start())
        return 1;
    bench::EventWatch watch;
    bench::settle(500, 20, 60'000);
    bool typed = false;
    const bench::ListPainted painted = bench::waitChatListPainted(window, watch, kChats, [&] {
        typed = window.signIn(me.email, me.password);
    });
    if (!typed || !painted.allRowsNs) {
        std::fprintf(stderr, "bench_search: the chat list never showed the chats\n");
        return 1;
    }
    bench::settle(1000, 30, 180'000);
    mv::HomePage *page = window.home();
    mv::HomePageState &home = *page->home();
    mv::MessageSearchFlow &search = home.messageSearch();
    mv::ChatList *list = page->frame()->chatList();
    qsizetype held = 0;
    for (const auto &[key, thread] : home.threads())
        held += thread ? thread->messages.size() : 0;
    std::printf("held: %lld messages in %lld chats\n", (long long)held, (long long)home.threads().size());

    // --- The local pass ---
    // As in use: the first key in the field starts reading the held texts a little at a
    // time; the passes that follow read only chats whose messages changed.
    QLineEdit *edit = list->search()->edit();
    edit->setFocus();
    QTest::keyClick(edit, 'm');
    const double preparing = longestTurn(300);
    // The search after the pause, and its answer.
    bench::waitUntil([&] { return search.query() == QLatin1String("m") && !search.busy(); }, 30'000);
    bench::printFigure("held texts read while typing, longest turn", preparing, "ms", QStringLiteral("<= 16 ms"));
    std::vector<double> passMs;
    int withHits = 0;
    for (int i = 0; i < 1000; ++i) {
        // Held messages of a spread of chats (the thread store keeps the newest of each).
        const QString query = QStringLiteral("message %1 of chat %2").arg(kMessages - i % 40).arg(i * 7 % kChats + 1);
        const int64_t t0 = bench::nowNs();
        const QList<mv::MessageHit> hits = search.localHits(query);
        passMs.push_back(double(bench::nowNs() - t0) / 1e6);
        withHits += hits.isEmpty() ? 0 : 1;
    }
    std::printf("local pass: %d of 1000 queries found held messages\n", withHits);
    bench::printFigure("local pass, median", percentile(passMs, 0.5), "ms", QStringLiteral("-"));
    bench::printFigure("local pass, 99th percentile", percentile(passMs, 0.99), "ms", QStringLiteral("<= 8 ms"));

    // --- The block built ---
    const QString wide = QStringLiteral("e 80 of chat"); // the newest message of every chat
    home.listSearchText().setText(wide);
    edit->setText(wide);
    mv::startDetached(search.findMessages(wide));
    bench::waitUntil([&] { return !search.busy(); }, 30'000);
    bench::settle(500, 20, 30'000);
    std::vector<double> blockMs;
    for (int i = 0; i < 10; ++i) {
        bool listPainted = false;
        int64_t shownNs = 0;
        watch.onPaint = [&](QWidget *w) { listPainted = listPainted || bench::within(w, list->list()); };
        watch.onFrame = [&] {
            if (listPainted && !shownNs)
                shownNs = bench::nowNs();
        };
        const int64_t t0 = bench::nowNs();
        // Hits set anew: the block is built again from them and shown.
        home.changeScreen([](mv::HomeScreenModel &) {});
        home.setState();
        list->list()->update();
        bench::waitUntil([&] { return shownNs != 0; }, 10'000);
        watch.onPaint = nullptr;
        watch.onFrame = nullptr;
        if (shownNs)
            blockMs.push_back(double(shownNs - t0) / 1e6);
    }
    std::printf("block: %lld hits shown\n", (long long)search.visibleHits(search.hits()).size());
    bench::printFigure("block built and shown, median", percentile(blockMs, 0.5), "ms", QStringLiteral("-"));
    bench::printFigure("block built and shown, worst", percentile(blockMs, 1.0), "ms", QStringLiteral("<= 16 ms"));

    // --- Typing ---
    home.listSearchText().setText(QString());
    edit->clear();
    home.keys().onChatQuery();
    bench::settle(500, 20, 30'000);
    const QString typedText = QStringLiteral("message 42");
    double longestKey = 0;
    double longestStall = 0;
    for (const QChar c : typedText) {
        bool framed = false;
        int64_t keyFrameNs = 0;
        watch.onFrame = [&] {
            if (!framed) {
                framed = true;
                keyFrameNs = bench::nowNs();
            }
        };
        const int64_t t0 = bench::nowNs();
        QTest::keyClick(edit, c.toLatin1());
        longestStall = std::max(longestStall, longestTurn(80));
        watch.onFrame = nullptr;
        if (keyFrameNs)
            longestKey = std::max(longestKey, double(keyFrameNs - t0) / 1e6);
    }
    // The pause, the search and its answer.
    longestStall = std::max(longestStall, longestTurn(1500));
    bench::printFigure("typing: longest from a key to its frame", longestKey, "ms", QStringLiteral("-"));
    bench::printFigure("typing and search: longest busy stretch", longestStall, "ms", QStringLiteral("<= 16 ms"));

    // --- Memory over 100 searches ---
    // A first round of the same searches lets the allocator reach its working size; the
    // rounds after it show what the searches keep: the memory in use. The resident size,
    // read after the allocator gave back what it could, is printed beside it; it swings
    // with the freed memory the allocator keeps for reuse.
    struct Reading {
        double inUse, resident;
    };
    const auto hundredSearches = [&] {
        for (int i = 0; i < 100; ++i) {
            const QString query = QStringLiteral("message %1").arg(i % kMessages + 1);
            home.listSearchText().setText(query);
            mv::startDetached(search.findMessages(query));
            bench::waitUntil([&] { return !search.busy(); }, 30'000);
            bench::runFor(5);
        }
        home.listSearchText().setText(QString());
        home.keys().onChatQuery();
        bench::settle(1000, 20, 30'000);
        malloc_trim(0);
        return Reading{bench::heapInUseMiB(), bench::residentMiB()};
    };
    malloc_trim(0);
    const Reading start{bench::heapInUseMiB(), bench::residentMiB()};
    const Reading first = hundredSearches();
    bench::printFigure("memory in use, first 100 searches, growth", first.inUse - start.inUse, "MiB", QStringLiteral("-"));
    bench::printFigure("resident size, first 100 searches, growth", first.resident - start.resident, "MiB",
                       QStringLiteral("-"));
    Reading last = first;
    double largest = 0;
    for (int round = 2; round <= 5; ++round) {
        const Reading now = hundredSearches();
        std::printf("  round %d of 100 searches: in use %.1f MiB (%+.1f), resident %.1f MiB (%+.1f)\n", round,
                    now.inUse, now.inUse - last.inUse, now.resident, now.resident - last.resident);
        largest = std::max(largest, now.inUse - last.inUse);
        last = now;
    }
    bench::printFigure("memory in use, rounds 2-5, largest growth", largest, "MiB", QStringLiteral("~0"));
    bench::printFigure("memory in use, rounds 2-5, net growth", last.inUse - first.inUse, "MiB", QStringLiteral("~0"));
    bench::printFigure("resident size, rounds 2-5, net growth", last.resident - first.resident, "MiB",
                       QStringLiteral("-"));
    return 0;
}
