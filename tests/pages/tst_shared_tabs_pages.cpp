// What a chat shared, on its info pages: the person page of a chat shows the shared
// media and files (not for a blocked person whose chat cannot open), the group page shows
// the group's, a member's page only that member's, and the tab bar stays at the top of
// the page's scroll view while the tabs scroll under it.

#include "test_main.h"

#include "home/home_fixture.h"
#include "home/home_screen.h"
#include "run_task.h"

#include "core/appearance.h"
#include "core/detached.h"
#include "core/lang.h"
#include "home/home_announce.h"
#include "home/home_areas.h"
#include "home/home_media.h"
#include "home/home_people_openers.h"
#include "media/shared_media_tabs.h"
#include "pages/groups/group_info_page.h"
#include "pages/people/peer_page.h"
#include "pages/people/saved_announce_info_pages.h"
#include "services/channel_api.h"
#include "services/social_api.h"
#include "session/channel_book.h"
#include "ui/kit/kit_pressable.h"

#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace mv;

namespace sharedtabs {

// A chat's shared items: per entry the sender, the kind ("image", "video", "file") and a
// name; each is one message, oldest first, a minute apart.
struct Shared {
    QString sender;
    QString kind;
    QString name;
};

void addShared(const ThreadPtr &chat, const QString &to, const QList<Shared> &items)
{
    int n = 0;
    for (const Shared &s : items) {
        TextMessageExtra x;
        x.mediaKind = s.kind;
        x.mediaURL = QStringLiteral("https://s.example/openim/u/%1").arg(s.name);
        x.mediaName = s.name;
        x.mediaSize = 2'048;
        chat->messages << TextMessage(QStringLiteral("shared-%1").arg(n), s.sender, to, QString(), nowMs() + 60'000 * n,
                                      chat->isGroup ? chat->id : QString(), x);
        ++n;
    }
}

// The names a tab lists: the media grid's cells count as their messages' order, the rows
// by their accessible names (month headers have no focus and are left out).
QStringList listed(SharedMediaTabs *tabs, Shelf shelf)
{
    tabs->setShelf(shelf);
    // The rows of the tab shown before go with their deferred deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList out;
    for (JbFocusPressable *item : tabs->content()->findChildren<JbFocusPressable *>()) {
        if (item->focusPolicy() == Qt::NoFocus)
            continue;
        out << (shelf == Shelf::media ? QStringLiteral("cell") : item->accessibleName());
    }
    return out;
}

// The tabs a page shows: those inside it and visible with it.
SharedMediaTabs *shownTabs(QWidget *page)
{
    SharedMediaTabs *tabs = page->findChild<SharedMediaTabs *>();
    return tabs && tabs->isVisibleTo(page) ? tabs : nullptr;
}

} // namespace sharedtabs

using sharedtabs::Shared;
using sharedtabs::addShared;
using sharedtabs::listed;
using sharedtabs::shownTabs;

class TestSharedTabsPages : public QObject {
    Q_OBJECT
private slots:
    void init() { mvApplyLang(MvLang::zh); }

    // The person page of a chat with pictures and a file: the media tab has the pictures,
    // the files tab the file; a person on the blacklist shows no tabs unless the chat
    // with them can still open (a friend who did not drop me).
    void personPage_data()
    {
        QTest::addColumn<bool>("isFriend");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("tabs");
        QTest::newRow("friend") << true << false << true;
        QTest::newRow("not a friend") << false << false << true;
        QTest::newRow("blocked, not a friend: the chat cannot open") << false << true << false;
        QTest::newRow("blocked friend: the chat can open") << true << true << true;
    }
    void personPage()
    {
        QFETCH(bool, isFriend);
        QFETCH(bool, blocked);
        QFETCH(bool, tabs);
        hometest::HomeWorld world;
        const hometest::Account ann = world.account(QStringLiteral("ann"));
        const hometest::Account bob = world.account(QStringLiteral("bob"));
        if (isFriend)
            world.befriend(ann, bob);
        HomePageState &home = world.signIn(ann);
        if (blocked) {
            auto done = zt::launch(home.account().social()->block(bob.userID));
            QVERIFY(world.waitUntil([&] { return done->done; }));
            QVERIFY(!done->error);
        }
        const ThreadPtr chat = home.account().threads().ensure(bob.userID, false, QStringLiteral("bob"));
        addShared(chat, ann.userID,
                  {{bob.userID, QStringLiteral("image"), QStringLiteral("a.jpg")},
                   {ann.userID, QStringLiteral("video"), QStringLiteral("b.mp4")},
                   {bob.userID, QStringLiteral("file"), QStringLiteral("plan.pdf")},
                   {bob.userID, QStringLiteral("image"), QStringLiteral("c.jpg")}});
        std::unique_ptr<QWidget> built(home.peopleOpeners().infoPage(chat));
        auto *page = qobject_cast<PeerPage *>(built.get());
        QVERIFY(page);
        QVERIFY(world.waitUntil([&] { return page->loaded(); }));
        QCOMPARE(page->blocked(), blocked);
        SharedMediaTabs *shown = shownTabs(page);
        QCOMPARE(shown != nullptr, tabs);
        if (!shown)
            return;
        // Both people's items, with the groups tab of a chat with one person.
        QCOMPARE(shown->shelves().size(), 5);
        QCOMPARE(listed(shown, Shelf::media).size(), 3);
        QCOMPARE(listed(shown, Shelf::files), QStringList{QStringLiteral("plan.pdf")});
        QCOMPARE(listed(shown, Shelf::links), QStringList{});
    }

    // The group page shows what the whole group shared; a member's person page, made
    // through the page's maker for that member, only what the member shared.
    void groupAndMemberPages()
    {
        hometest::HomeWorld world;
        const hometest::Account ann = world.account(QStringLiteral("ann"));
        const hometest::Account bob = world.account(QStringLiteral("bob"));
        const hometest::Account cat = world.account(QStringLiteral("cat"));
        const QString groupID = world.group(QStringLiteral("Team"), {ann, bob, cat});
        HomePageState &home = world.signIn(ann);
        const ThreadPtr chat = home.account().threads().ensure(groupID, true, QStringLiteral("Team"));
        addShared(chat, QString(),
                  {{bob.userID, QStringLiteral("file"), QStringLiteral("bob-1.pdf")},
                   {cat.userID, QStringLiteral("file"), QStringLiteral("cat-1.pdf")},
                   {bob.userID, QStringLiteral("image"), QStringLiteral("bob.jpg")},
                   {bob.userID, QStringLiteral("file"), QStringLiteral("bob-2.pdf")},
                   {ann.userID, QStringLiteral("image"), QStringLiteral("ann.jpg")}});
        std::unique_ptr<QWidget> built(home.peopleOpeners().infoPage(chat));
        auto *page = qobject_cast<GroupInfoPage *>(built.get());
        QVERIFY(page);
        QVERIFY(world.waitUntil([&] { return page->loaded(); }));
        SharedMediaTabs *all = shownTabs(page);
        QVERIFY(all);
        QCOMPARE(all->shelves().size(), 4); // no common groups in a group
        QCOMPARE(listed(all, Shelf::files),
                 (QStringList{QStringLiteral("bob-2.pdf"), QStringLiteral("cat-1.pdf"), QStringLiteral("bob-1.pdf")}));
        QCOMPARE(listed(all, Shelf::media).size(), 2);

        QVERIFY(page->inputs().mediaOf);
        for (const auto &[member, files, pictures] :
             {std::tuple{bob.userID, QStringList{QStringLiteral("bob-2.pdf"), QStringLiteral("bob-1.pdf")}, 1},
              std::tuple{cat.userID, QStringList{QStringLiteral("cat-1.pdf")}, 0}}) {
            std::unique_ptr<QWidget> made(page->inputs().mediaOf(member));
            auto *tabs = qobject_cast<SharedMediaTabs *>(made.get());
            QVERIFY(tabs);
            QCOMPARE(listed(tabs, Shelf::files), files);
            QCOMPARE(listed(tabs, Shelf::media).size(), pictures);
        }
    }

    // A member's person page opened from the group chat lists only what that member
    // shared in the group.
    void memberPageFromTheGroupChat()
    {
        hometest::HomeWorld world;
        const hometest::Account ann = world.account(QStringLiteral("ann"));
        const hometest::Account bob = world.account(QStringLiteral("bob"));
        const hometest::Account cat = world.account(QStringLiteral("cat"));
        const QString groupID = world.group(QStringLiteral("Team"), {ann, bob, cat});
        hometest::HomeScreen screen(world, ann, hometest::HomeScreen::narrow);
        HomePageState &home = screen.home();
        QVERIFY(world.waitUntil([&] { return !home.account().people().groups().isEmpty(); }));
        const ThreadPtr chat = home.account().threads().ensure(groupID, true, QStringLiteral("Team"));
        addShared(chat, QString(),
                  {{bob.userID, QStringLiteral("file"), QStringLiteral("bob.pdf")},
                   {cat.userID, QStringLiteral("file"), QStringLiteral("cat.pdf")},
                   {cat.userID, QStringLiteral("image"), QStringLiteral("cat.jpg")}});
        startDetached(home.peopleOpeners().openMember(groupID, cat.userID));
        PeerPage *peer = nullptr;
        QVERIFY(world.waitUntil([&] { return (peer = qobject_cast<PeerPage *>(screen.top())) != nullptr; }));
        QVERIFY(world.waitUntil([&] { return peer->loaded(); }));
        SharedMediaTabs *tabs = shownTabs(peer);
        QVERIFY(tabs);
        QCOMPARE(tabs->shelves().size(), 4); // one sender's: no common groups
        QCOMPARE(listed(tabs, Shelf::files), QStringList{QStringLiteral("cat.pdf")});
        QCOMPARE(listed(tabs, Shelf::media).size(), 1);
        peer->close();
        QVERIFY(world.waitUntil([&] { return screen.top() == screen.page(); }));
    }

    // The saved-messages and announcements pages end with their thread's tabs.
    void specialPages_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("page");
        QTest::newRow("saved messages") << "saved" << "savedInfoPage";
        QTest::newRow("announcements") << "announce" << "announceInfoPage";
    }
    void specialPages()
    {
        QFETCH(QString, kind);
        QFETCH(QString, page);
        hometest::HomeWorld world;
        const hometest::Account ann = world.account(QStringLiteral("ann"));
        HomePageState &home = world.signIn(ann);
        const ThreadPtr chat = kind == QLatin1String("saved") ? home.ensureSaved() : home.areas().announce().ensure();
        addShared(chat, ann.userID, {{chat->id, QStringLiteral("file"), QStringLiteral("kept.pdf")}});
        std::unique_ptr<QWidget> built(home.peopleOpeners().infoPage(chat));
        QCOMPARE(built->objectName(), page);
        SharedMediaTabs *tabs = shownTabs(built.get());
        QVERIFY(tabs);
        QCOMPARE(listed(tabs, Shelf::files), QStringList{QStringLiteral("kept.pdf")});
    }

    // The channel page ends with the channel thread's tabs, below its own rows; scrolled
    // to its end, the bar holds the top of the page's scroll view.
    void channelPage()
    {
        hometest::HomeWorld world;
        const hometest::Account ann = world.account(QStringLiteral("ann"));
        auto made = zt::launch(ChannelApi(ann.session).create(QStringLiteral("News"), QString(), true));
        QVERIFY(world.waitUntil([&] { return made->done; }));
        QVERIFY(made->value);
        HomePageState &home = world.signIn(ann);
        const ThreadPtr chat = home.account().channels().channelThread(*made->value);
        QList<Shared> items;
        for (int i = 0; i < 14; ++i)
            items << Shared{ann.userID, QStringLiteral("file"), QStringLiteral("issue-%1.pdf").arg(i)};
        addShared(chat, QString(), items);
        std::unique_ptr<QWidget> page(home.peopleOpeners().infoPage(chat));
        QCOMPARE(page->objectName(), QStringLiteral("channelInfoPage"));
        SharedMediaTabs *tabs = shownTabs(page.get());
        QVERIFY(tabs);
        QCOMPARE(tabs->shelves().size(), 4);
        QCOMPARE(listed(tabs, Shelf::files).size(), 14);
        page->resize(420, 640);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        auto *scroll = page->findChild<QScrollArea *>();
        QVERIFY(scroll);
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QVERIFY(tabs->mapTo(scroll->viewport(), QPoint(0, 0)).y() < 0);
        QCOMPARE(tabs->bar()->mapTo(scroll->viewport(), QPoint(0, 0)).y(), 0);
    }

    // Scrolling the page past the tabs' top keeps the bar at the top of the viewport, over
    // the content; above that the bar stays in place at the tabs' top.
    void barStaysAtTheTop_data()
    {
        QTest::addColumn<int>("past"); // the scroll position minus the tabs' top
        QTest::newRow("tabs below the top") << -80;
        QTest::newRow("tabs at the top") << 0;
        QTest::newRow("just past") << 1;
        QTest::newRow("far past") << 700;
        QTest::newRow("at the end") << 1'000'000;
    }
    void barStaysAtTheTop()
    {
        QFETCH(int, past);
        QList<TextMessage> files;
        for (int i = 0; i < 40; ++i) {
            TextMessageExtra x;
            x.mediaKind = QStringLiteral("file");
            x.mediaURL = QStringLiteral("https://s.example/openim/u/%1.pdf").arg(i);
            x.mediaName = QStringLiteral("file-%1.pdf").arg(i);
            files << TextMessage(QStringLiteral("f%1").arg(i), QStringLiteral("u1"), QStringLiteral("u2"), QString(),
                                 nowMs() - 3'600'000 * int64_t(i), QString(), x);
        }
        SharedMediaTabs *tabs = nullptr;
        SavedInfoPage page(3, [&]() -> QWidget * {
            SharedMediaInputs in;
            in.messages = [files] { return files; };
            tabs = new SharedMediaTabs(std::move(in));
            tabs->setShelf(Shelf::files);
            return tabs;
        });
        QVERIFY(tabs);
        page.resize(420, 640);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *scroll = page.findChild<QScrollArea *>();
        QVERIFY(scroll);
        QWidget *viewport = scroll->viewport();
        QScrollBar *bar = scroll->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 1'500);
        const int tabsTop = tabs->mapTo(viewport, QPoint(0, 0)).y() + bar->value();
        QVERIFY(tabsTop > 80);
        bar->setValue(tabsTop + past);
        const int shownTop = tabsTop - bar->value(); // the tabs' top in the viewport
        QCOMPARE(tabs->mapTo(viewport, QPoint(0, 0)).y(), shownTop);
        const int barTop = tabs->bar()->mapTo(viewport, QPoint(0, 0)).y();
        QCOMPARE(barTop, std::max(0, shownTop));
        QCOMPARE(tabs->barPinned(), shownTop < 0);
        // The bar is drawn over the rows scrolling under it.
        const QPoint middle = tabs->bar()->geometry().center();
        QWidget *hit = tabs->childAt(middle);
        QVERIFY(hit && (hit == tabs->bar() || tabs->bar()->isAncestorOf(hit)));
        // Back to the top puts it in place again.
        bar->setValue(0);
        QCOMPARE(tabs->bar()->y(), 0);
        QVERIFY(!tabs->barPinned());
    }

    // With ZINDLE_PAGES_PNG naming a folder: the person page and the group page with the
    // tabs, light and dark, Chinese and English, scrolled to show the tabs.
    void grabs()
    {
        const QString dir = qEnvironmentVariable("ZINDLE_PAGES_PNG");
        if (dir.isEmpty())
            QSKIP("ZINDLE_PAGES_PNG is not set");
        hometest::HomeWorld world;
        const hometest::Account ann = world.account(QStringLiteral("ann"));
        const hometest::Account bob = world.account(QStringLiteral("bob"));
        world.befriend(ann, bob);
        const QString groupID = world.group(QStringLiteral("Team"), {ann, bob});
        HomePageState &home = world.signIn(ann);
        const ThreadPtr direct = home.account().threads().ensure(bob.userID, false, QStringLiteral("bob"));
        const ThreadPtr group = home.account().threads().ensure(groupID, true, QStringLiteral("Team"));
        QList<Shared> items{{bob.userID, QStringLiteral("image"), QStringLiteral("a.jpg")},
                            {ann.userID, QStringLiteral("image"), QStringLiteral("b.jpg")}};
        // Enough files for the scrolled grab to hold the bar pinned over them.
        for (int i = 0; i < 16; ++i)
            items << Shared{i % 3 ? bob.userID : ann.userID, QStringLiteral("file"), QStringLiteral("notes-%1.txt").arg(i)};
        addShared(direct, ann.userID, items);
        addShared(group, QString(), items);
        for (const bool dark : {false, true}) {
            appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
            for (const MvLang lang : {MvLang::zh, MvLang::en}) {
                mvApplyLang(lang);
                const QString tag = QStringLiteral("%1_%2").arg(lang == MvLang::zh ? QStringLiteral("zh") : QStringLiteral("en"),
                                                                 dark ? QStringLiteral("dark") : QStringLiteral("light"));
                for (const auto &[name, chat] : {std::pair{QStringLiteral("person"), direct}, std::pair{QStringLiteral("group"), group}}) {
                    std::unique_ptr<QWidget> page(home.peopleOpeners().infoPage(chat));
                    page->resize(480, 900);
                    page->show();
                    world.pass(500);
                    SharedMediaTabs *tabs = shownTabs(page.get());
                    QVERIFY(tabs);
                    tabs->setShelf(Shelf::files);
                    world.pass(100);
                    page->grab().save(dir + QStringLiteral("/shared_%1_%2.png").arg(name, tag));
                    auto *scroll = page->findChild<QScrollArea *>();
                    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                    world.pass(100);
                    page->grab().save(dir + QStringLiteral("/shared_%1_%2_scrolled.png").arg(name, tag));
                }
            }
        }
        appThemeMode().set(ThemeMode::light);
        mvApplyLang(MvLang::zh);
    }
};

ZINDLE_TEST(TestSharedTabsPages)
#include "tst_shared_tabs_pages.moc"
