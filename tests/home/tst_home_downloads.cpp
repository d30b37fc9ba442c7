// The download list at the start of a run: the first session of the run brings it back
// from the store (entries whose file was deleted meanwhile dropped), once; a later
// session in the same run leaves the list as it is. And where the downloads page opens
// from outside the settings in the split window.

#include "test_main.h"

#include "home_fixture.h"
#include "home_screen.h"
#include "media/media_fixture.h"

#include "core/detached.h"
#include "core/json.h"
#include "core/local_store.h"
#include "home/home_pages.h"
#include "media/download_center.h"
#include "media/downloads_page.h"
#include "shell/default_seams.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeScreen;
using hometest::HomeWorld;

namespace {

QString storedEntry(const QString &url, const QString &path)
{
    return QStringLiteral("{\"id\":\"dl-%1\",\"name\":\"f\",\"url\":\"%2\",\"path\":\"%3\",\"total\":4,\"received\":4,"
                          "\"listed\":true,\"seen\":1}")
        .arg(url.section(QLatin1Char('/'), -1), url, path);
}

} // namespace

class TestHomeDownloads : public QObject {
    Q_OBJECT

    std::unique_ptr<HomeWorld> world;

private slots:
    void init() { world = std::make_unique<HomeWorld>(); }
    void cleanup()
    {
        const QStringList escaped = world->escaped;
        world.reset();
        QVERIFY2(escaped.isEmpty(), qPrintable(escaped.join(u'\n')));
    }

    void firstSessionOfTheRunRestoresTheList()
    {
        QTemporaryDir dir;
        const auto write = [&dir](const QString &name) {
            const QString path = dir.filePath(name);
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write("data") == 4 ? path : QString();
        };
        const QString kept = write(QStringLiteral("kept.pdf"));
        const QString gone = dir.filePath(QStringLiteral("gone.pdf")); // deleted before this run
        LocalStore::setString(QString::fromLatin1(keys::downloads),
                              QLatin1Char('[') + storedEntry(QStringLiteral("https://s.example/o/kept"), kept) +
                                  QLatin1Char(',') + storedEntry(QStringLiteral("https://s.example/o/gone"), gone) +
                                  QLatin1Char(']'));

        DownloadCenter center(nullptr);
        auto seams = makeShellSeams();
        seams->downloads = &center;
        world->seams = seams;
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));

        HomePageState &home = world->signIn(ann, false);
        QVERIFY(world->waitUntil([&] { return home.restored(); }));
        QCOMPARE(center.items().size(), 1);
        QCOMPARE(center.items().first().url, QStringLiteral("https://s.example/o/kept"));
        QCOMPARE(center.cachedPath(QStringLiteral("https://s.example/o/kept")).value_or(QString()), kept);
        QVERIFY(world->waitUntil([&] { return home.start().booted(); }));

        // Another session of the same run: the list in memory stays what it is.
        const QString later = write(QStringLiteral("later.pdf"));
        LocalStore::setString(QString::fromLatin1(keys::downloads),
                              QLatin1Char('[') + storedEntry(QStringLiteral("https://s.example/o/later"), later) +
                                  QLatin1Char(']'));
        HomePageState &next = world->signIn(bob, false);
        QVERIFY(world->waitUntil([&] { return next.restored(); }));
        QCOMPARE(center.items().size(), 1);
        QCOMPARE(center.items().first().url, QStringLiteral("https://s.example/o/kept"));
        QVERIFY(world->waitUntil([&] { return next.start().booted(); }));
    }

    // The list header's button and the file page open the downloads page where the user
    // sees it: on the chats tab in the detail pane (a settings section showed only after
    // going to the settings tab), on the settings tab as its section.
    void downloadsOpenWhereTheyShow_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("asSection");
        QTest::newRow("chats tab: the detail pane") << 0 << false;
        QTest::newRow("friends tab: the detail pane") << 1 << false;
        QTest::newRow("settings tab: its section") << 2 << true;
    }
    void downloadsOpenWhereTheyShow()
    {
        QFETCH(int, tab);
        QFETCH(bool, asSection);
        const Account ann = world->account(QStringLiteral("ann"));
        HomeScreen screen(*world, ann, HomeScreen::wide);
        screen.home().navigation().onTab(tab);
        startDetached(screen.home().pages().openDownloads());
        DownloadsPage *page = nullptr;
        QVERIFY(world->waitUntil([&] { return (page = screen.page()->findChild<DownloadsPage *>()) != nullptr; }));
        QVERIFY(page->isVisible());
        QCOMPARE(screen.home().screen().tab, tab);
        QCOMPARE(screen.home().screen().sidePage == SidePage::downloads, !asSection);
        QCOMPARE(screen.home().screen().settingsSection == SettingsSection::downloads, asSection);
        QCOMPARE(screen.top(), screen.page()); // in the pane, not over the window
    }

    // With something listed, the chat list's header shows the downloads button (the
    // frame is built before the page's inputs: it took no download center then), and
    // the button opens the page.
    void headerButtonShowsTheList()
    {
        mt::HandCenter h;
        h.center->start(QStringLiteral("https://f.example/c.pdf"), QStringLiteral("c.pdf"), 10);
        const Account ann = world->account(QStringLiteral("ann"));
        HomeScreen screen(*world, ann, HomeScreen::wide, h.center.get());
        DownloadsButton *button = screen.frame().findChild<DownloadsButton *>();
        QVERIFY(button);
        QVERIFY(world->waitUntil([&] { return button->isVisible(); }));
        button->tap();
        QVERIFY(world->waitUntil([&] { return screen.page()->findChild<DownloadsPage *>() != nullptr; }));
        QCOMPARE(screen.home().screen().sidePage, std::optional<SidePage>(SidePage::downloads));
    }
};

ZINDLE_TEST(TestHomeDownloads)
#include "tst_home_downloads.moc"
