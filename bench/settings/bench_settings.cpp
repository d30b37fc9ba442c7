// Language and theme switches and the devices page's refresh, as a user feels them, in
// the program's window with 1,000 chats on the account, a chat open and a settings page
// shown (run it on xcb under Xvfb: scripts/bench.sh does):
//
//  - a language switch: from the choice to the frame that carries the redrawn screens,
//    painted and flushed. Median and 95th percentile over the switches, and the
//    resident memory and the heap in use after 20 switches against before them, with
//    the heap in use after each switch (a steady climb is something kept per switch).
//  - a theme switch: the same for light and dark.
//
// The account's periodic history pull (every 8 s it reads the newest messages of every
// chat: a few MiB of replies with 1,000 chats, read on worker threads) is paused while
// the switches are measured: its own memory would be counted as theirs. Its timer is
// started again before the devices refresh.
//  - an unchanged devices refresh: how many device rows the page builds again when its
//    quiet refresh brings the same list (the goal is none).
//
//   bench_settings [switches]     (default: 20)

#include "local_service.h"
#include "program_window.h"

#include "chat/conversation_view.h"
#include "core/appearance.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "home/home_chat_list.h"
#include "home/home_chat_row.h"
#include "home/home_frame.h"
#include "home/home_page.h"
#include "home/home_page_state.h"
#include "home/home_pages.h"
#include "session/account_session.h"
#include "home/home_navigation.h"
#include "home/home_detail_host.h"
#include "core/detached.h"
#include "pages/settings/devices_page.h"
#include "pages/settings/language_page.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>


#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kChats = 1000;
constexpr double kSwitchGoalMs = 100;
constexpr int64_t kHistorySyncMs = 8'000; // the home screen's period of the history pull

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double p95(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))];
}

// Runs the change and gives the time to the first frame flushed after it, ms; -1 when
// no frame came.
double timeToFrame(bench::EventWatch &watch, const std::function<void()> &change)
{
    int64_t shownNs = 0;
    bool painted = false;
    watch.onPaint = [&](QWidget *) { painted = true; };
    watch.onFrame = [&] {
        if (painted && !shownNs)
            shownNs = bench::nowNs();
    };
    const int64_t startNs = bench::nowNs();
    change();
    const bool shown = bench::waitUntil([&] { return shownNs != 0; }, 10'000);
    watch.onPaint = nullptr;
    watch.onFrame = nullptr;
    return shown ? double(shownNs - startNs) / 1e6 : -1;
}

// Memory before and after a run of switches, and the heap in use after each one.
struct MemoryWatch {
    double residentBefore = bench::residentMiB();
    double heapBefore = bench::heapInUseMiB();
    double residentAfter = 0;
    double heapAfter = 0;
    QString trail;

    void switched() { trail += QStringLiteral(" %1").arg(bench::heapInUseMiB(), 0, 'f', 1); }
    void done()
    {
        residentAfter = bench::residentMiB();
        heapAfter = bench::heapInUseMiB();
    }
    void print(const char *what) const
    {
        std::printf("%s: memory %.1f -> %.1f MiB, heap in use %.1f -> %.1f MiB, after each switch:%s\n", what,
                    residentBefore, residentAfter, heapBefore, heapAfter, qPrintable(trail));
    }
};

template <typename T> T *findPage(QWidget *root)
{
    const QList<T *> found = root->findChildren<T *>();
    return found.isEmpty() ? nullptr : found.last();
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int switches = argc > 1 ? std::max(2, atoi(argv[1])) : 20;
    QTemporaryDir profile;
    if (!profile.isValid())
        return 1;
    bench::useProfileIn(profile.path());
    bench::LocalService service;
    if (!service.start(1, kChats))
        return 1;
    const bench::ServiceAccount me = service.accounts().value(0);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("bench_settings: %d chats on the account, %d switches (platform %s)\n", kChats, switches,
                qPrintable(QGuiApplication::platformName()));
    if (!service.markDeviceKnown(me.userID, mv::LocalStore::deviceID()))
        return 1;
    // The program starts in Chinese whatever the machine's locale, so that the first
    // switch to English below is a real switch (choosing the language already shown
    // changes nothing, and would only time the next unrelated frame).
    mv::storeLang(mv::MvLang::zh);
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
        std::fprintf(stderr, "bench_settings: the chat list never showed the chats\n");
        return 1;
    }
    bench::settle(1000, 30, 120'000);
    mv::HomePage *home = window.home();
    mv::HomePageState &state = *home->home();
    // A chat open, then the language section shown beside it.
    mv::ChatList *list = home->frame()->chatList();
    for (const QString &k : list->keys()) {
        if (k.startsWith(QLatin1String("g:"))) {
            if (mv::ChatRow *row = list->rowOf(k))
                QTest::mouseClick(row, Qt::LeftButton);
            break;
        }
    }
    bench::waitUntil([&] { return home->frame()->conversation() && home->frame()->conversation()->isVisible(); }, 30'000);
    bench::settle(1000, 30, 120'000);
    std::printf("bench_settings: window %dx%d, split %d\n", window.width(), window.height(), int(state.pages().settingsSplit()));
    // The split layout shows a section on the settings tab, the open chat kept behind it.
    state.navigation().onTab(2);
    bench::settle(500, 20, 30'000);
    mv::startDetached(state.pages().openLanguage());
    const auto languagePage = [&]() -> mv::LanguagePage * {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *p = findPage<mv::LanguagePage>(top))
                return p;
        return nullptr;
    };
    bench::waitUntil([&] { return languagePage() != nullptr; }, 30'000);
    mv::LanguagePage *language = languagePage();
    if (!language) {
        std::fprintf(stderr, "bench_settings: the language page did not show\n");
        return 1;
    }
    // The mail reports go to the local service in the background; they are not measured.
    bench::settle(1000, 30, 60'000);
    bench::grabIfAsked(&window, QStringLiteral("bench_settings-before"));

    // --- Language switches ---
    // The first switch to each language also reads its tables: shown apart, and the
    // measured switches start after one round trip.
    if (mv::mvLang() != mv::MvLang::zh) {
        std::fprintf(stderr, "bench_settings: the program did not start in Chinese\n");
        return 1;
    }
    const double firstEn = timeToFrame(watch, [&] { language->choose(mv::MvLang::en); });
    bench::settle(300, 15, 20'000);
    const double firstZh = timeToFrame(watch, [&] { language->choose(mv::MvLang::zh); });
    bench::settle(300, 15, 20'000);
    std::printf("language: the first switch to English %.1f ms, back to Chinese %.1f ms\n", firstEn, firstZh);
    std::vector<double> langMs;
    mv::ClockTimer &historySync = state.account().syncTimer();
    const bool syncWasOn = historySync.isActive();
    historySync.stop();
    bench::settle(1000, 30, 60'000); // a pull already running ends
    MemoryWatch langMem;
    const int rebuildsBefore = home->frame()->rebuilds();
    for (int i = 0; i < switches; ++i) {
        const mv::MvLang next = i % 2 == 0 ? mv::MvLang::en : mv::MvLang::zh;
        const double ms = timeToFrame(watch, [&] { language->choose(next); });
        if (ms >= 0)
            langMs.push_back(ms);
        bench::settle(300, 15, 20'000);
        langMem.switched();
    }
    langMem.done();
    const int langRebuilds = home->frame()->rebuilds() - rebuildsBefore;
    std::printf("language: %d switches, home frame rebuilds %d  load %s\n", switches, langRebuilds,
                qPrintable(bench::loadAverage()));
    langMem.print("language");

    // --- Theme switches ---
    std::vector<double> themeMs;
    MemoryWatch themeMem;
    for (int i = 0; i < switches; ++i) {
        const mv::ThemeMode next = i % 2 == 0 ? mv::ThemeMode::dark : mv::ThemeMode::light;
        const double ms = timeToFrame(watch, [&] { mv::appThemeMode().set(next); });
        if (ms >= 0)
            themeMs.push_back(ms);
        bench::settle(300, 15, 20'000);
        themeMem.switched();
    }
    themeMem.done();
    themeMem.print("theme");
    if (syncWasOn)
        historySync.start(kHistorySyncMs, true);
    bench::grabIfAsked(&window, QStringLiteral("bench_settings-after"));

    // --- An unchanged devices refresh ---
    mv::startDetached(state.pages().openDevices());
    bench::waitUntil([&] { return findPage<mv::DevicesPage>(&window) && !findPage<mv::DevicesPage>(&window)->loading(); },
                     30'000);
    int rowsRebuilt = -1;
    if (mv::DevicesPage *devices = findPage<mv::DevicesPage>(&window)) {
        bench::settle(500, 20, 20'000);
        const int builds = devices->builds();
        // Two quiet refreshes of 4 s each bring the same list.
        bench::runFor(int(2 * mv::kDevicesRefreshMs + 500));
        rowsRebuilt = (devices->builds() - builds) * int(devices->rows().size());
    }

    const QString goal = QStringLiteral("<= %1 ms").arg(kSwitchGoalMs);
    bench::printFigure("settings: language switch to the redrawn frame, median", median(langMs), "ms", goal);
    bench::printFigure("settings: language switch to the redrawn frame, p95", p95(langMs), "ms", goal);
    bench::printFigure("settings: memory growth over the language switches", langMem.residentAfter - langMem.residentBefore,
                       "MiB", QStringLiteral("<= 1 MiB"));
    bench::printFigure("settings: heap kept by the language switches", langMem.heapAfter - langMem.heapBefore, "MiB",
                       QStringLiteral("<= 1 MiB"));
    bench::printFigure("settings: theme switch to the redrawn frame, median", median(themeMs), "ms", goal);
    bench::printFigure("settings: theme switch to the redrawn frame, p95", p95(themeMs), "ms", goal);
    bench::printFigure("settings: memory growth over the theme switches", themeMem.residentAfter - themeMem.residentBefore,
                       "MiB", QStringLiteral("<= 1 MiB"));
    bench::printFigure("settings: heap kept by the theme switches", themeMem.heapAfter - themeMem.heapBefore, "MiB",
                       QStringLiteral("<= 1 MiB"));
    bench::printFigure("settings: device rows rebuilt by unchanged refreshes", rowsRebuilt, "rows", QStringLiteral("0"));
    service.stop();
    return 0;
}
