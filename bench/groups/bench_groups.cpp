// The group pages as a user feels them (run it on xcb under Xvfb: scripts/bench.sh does):
//
//  - the member browser with 100 members, every one under a running mute countdown (the
//    worst case: each row redraws every second): from making the page to its first frame
//    painted and flushed, then one filter keystroke to the frame that shows the narrowed
//    list, then the processor time of the whole process while it sits idle;
//  - the group info page of a group of 100 (against the local service): its first frame.
//
//   bench_groups [rounds] [idle seconds]     (defaults: 10 and 10; 60 for the full figure)
//   BENCH_FOREVER=1: every mute forever (no ticks), the idle figure's baseline.

#include "program_window.h"

#include "account/auth_field.h"
#include "core/endpoints.h"
#include "core/session.h"
#include "pages/groups/group_info_page.h"
#include "pages/groups/member_browser.h"
#include "pages/groups/member_row.h"
#include "services/invite_api.h"
#include "services/social_api.h"
#include "ui/kit/mute_countdown.h"

#include "dev_server.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kMembers = 100;

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::unique_ptr<QWidget> windowWith(QWidget *page)
{
    auto window = std::make_unique<QWidget>();
    window->resize(420, 800);
    page->setParent(window.get());
    page->resize(window->size());
    return window;
}

// A member's entry as the group info page makes it: its row inside a countdown.
QWidget *tile(const mv::GroupMember &m)
{
    return new mv::MuteCountdown(
        m.muteEndMs(), [m](int64_t) -> QWidget * { return new mv::MemberRow(mv::memberLook(m, true), [] {}, [](QRectF) {}); },
        [m](QWidget *content, int64_t) {
            if (auto *row = qobject_cast<mv::MemberRow *>(content))
                row->setLook(mv::memberLook(m, true));
        });
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int idleSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    QTemporaryDir profile;
    if (!profile.isValid())
        return 1;
    bench::useProfileIn(profile.path());
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("bench_groups: %d members, %d rounds, %d s idle (platform %s, load %s)\n", kMembers, rounds, idleSeconds,
                qPrintable(QGuiApplication::platformName()), qPrintable(bench::loadAverage()));
    bench::EventWatch watch;

    // ---- The member browser ----
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    QList<mv::GroupMember> members;
    for (int i = 0; i < kMembers; ++i) {
        mv::GroupMember m;
        m.userID = QStringLiteral("u%1").arg(i);
        m.nickname = QStringLiteral("Member %1").arg(i);
        m.roleLevel = i == 0 ? 100 : i < 5 ? 60 : 20;
        // Under an hour: a tick every second (or, for the baseline, forever: no tick).
        m.muteEndTime = qEnvironmentVariableIsSet("BENCH_FOREVER") ? now + 400LL * 86'400'000 : now + 40 * 60'000 + i * 1'000;
        members << m;
    }
    mv::MemberBrowser::Inputs in;
    in.load = [members]() -> QCoro::Task<QList<mv::GroupMember>> { co_return members; };
    in.rowBuilder = [](const mv::GroupMember &m, mv::MemberBrowser::Reload) { return tile(m); };
    std::vector<double> first, key;
    std::unique_ptr<QWidget> kept;
    mv::MemberBrowser *shown = nullptr;
    for (int r = 0; r < rounds; ++r) {
        std::unique_ptr<QWidget> window;
        mv::MemberBrowser *page = nullptr;
        first.push_back(bench::timeToFlushedFrame(watch, [&] {
            page = new mv::MemberBrowser(in);
            window = windowWith(page);
            window->show();
        }));
        bench::settle(200, 20, 10'000);
        if (page->rows().size() != kMembers) {
            std::fprintf(stderr, "bench_groups: the browser shows %lld rows\n", (long long)page->rows().size());
            return 1;
        }
        QLineEdit *edit = page->searchField()->edit();
        edit->setFocus();
        key.push_back(bench::timeToFlushedFrame(watch, [&] { QTest::keyClick(edit, Qt::Key_7); }));
        if (r == 0) {
            std::printf("bench_groups: filter \"7\" shows %lld members\n", (long long)page->shown().size());
            bench::grabIfAsked(window.get(), QStringLiteral("member_browser"));
        }
        if (r + 1 == rounds) {
            edit->clear();
            kept = std::move(window);
            shown = page;
        } else {
            window.reset();
            bench::settle(100, 20, 10'000);
        }
    }
    bench::printFigure("member browser, 100 counting down: first frame (median)", median(first), "ms",
                       QStringLiteral("<= 50 ms"));
    bench::printFigure("member browser: filter keystroke to frame (median)", median(key), "ms", QStringLiteral("<= 16 ms"));
    bench::settle(500, 30, 10'000);
    const double cpu0 = bench::cpuMs();
    const int64_t t0 = bench::nowNs();
    bench::runFor(idleSeconds * 1000);
    const double wallMs = double(bench::nowNs() - t0) / 1e6;
    const double share = (bench::cpuMs() - cpu0) / wallMs * 100.0;
    std::printf("bench_groups: %lld rows on screen while idle\n", (long long)(shown ? shown->rows().size() : 0));
    bench::printFigure(qPrintable(QStringLiteral("member browser: processor over %1 s idle").arg(idleSeconds)), share,
                       "% of one core", QStringLiteral("<= 1 %"));
    kept.reset();

    // ---- The group info page ----
    devserver::DevServer server;
    if (server.listen(0) == 0)
        return 1;
    mv::Endpoints::setApiRootOverride(server.baseUrl());
    QStringList ids;
    for (int i = 0; i < kMembers; ++i)
        ids << server.addUser(QStringLiteral("m%1@zindle.test").arg(i), QStringLiteral("Pass-1234"),
                              QStringLiteral("Member %1").arg(i));
    const QString groupID = server.addGroup(QStringLiteral("Bench group"), ids);
    const mv::Session owner{ids.first(), server.issueToken(ids.first()), QString(), QString()};
    auto api = std::make_shared<mv::SocialApi>(owner);
    auto invites = std::make_shared<mv::InviteApi>(owner);
    mv::GroupRoom group;
    group.groupID = groupID;
    group.name = QStringLiteral("Bench group");
    group.ownerUserID = owner.userID;
    group.memberCount = kMembers;
    std::vector<double> info;
    for (int r = 0; r < rounds; ++r) {
        std::unique_ptr<QWidget> window;
        mv::GroupInfoPage *page = nullptr;
        info.push_back(bench::timeToFlushedFrame(watch, [&] {
            mv::GroupInfoPage::Inputs pin;
            pin.api = api;
            pin.invites = invites;
            pin.group = group;
            pin.myID = owner.userID;
            page = new mv::GroupInfoPage(std::move(pin));
            window = windowWith(page);
            window->show();
        }));
        bench::waitUntil([&] { return page->loaded(); }, 10'000);
        if (r == 0)
            bench::grabIfAsked(window.get(), QStringLiteral("group_info"));
        window.reset();
        bench::settle(100, 20, 10'000);
    }
    bench::printFigure("group info page: first frame (median)", median(info), "ms", QStringLiteral("<= 50 ms"));
    mv::Endpoints::setApiRootOverride(std::nullopt);
    return 0;
}
