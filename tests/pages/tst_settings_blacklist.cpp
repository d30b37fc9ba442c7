// The blacklist page against the local service: an empty list says so, a blocked person
// shows with the user ID (the list carries no custom IDs), unblocking on the person page removes the row
// after the reload, the person page's "open chat" closes it and hands the ID on, and a
// load failure shows the service's message.

#include "test_main.h"
#include "page_world.h"

#include "pages/settings/blacklist_page.h"

#include <QLabel>

using namespace mv;
using namespace pagetest;

namespace {

// A stand-in for the person page of a blocked person: unblock (then close with
// "unblock") or ask for the chat.
class BlockedPersonPage : public MvPage {
public:
    BlockedPersonPage(std::shared_ptr<SocialApi> api, Person person, std::function<void(QString)> openChat)
        : api(std::move(api)), person(std::move(person)), openChat(std::move(openChat))
    {
    }
    QCoro::Task<void> unblock()
    {
        const std::shared_ptr<SocialApi> keep = api;
        const QString id = person.userID;
        co_await keep->unblock(id);
        close(QStringLiteral("unblock"));
    }
    std::shared_ptr<SocialApi> api;
    Person person;
    std::function<void(QString)> openChat;
};

} // namespace

class TestSettingsBlacklist : public QObject {
    Q_OBJECT
private slots:
    void emptyList_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("text");
        QTest::newRow("Chinese") << int(MvLang::zh) << "黑名单是空的";
        QTest::newRow("English") << int(MvLang::en) << tableL(MvLang::en, QStringLiteral("黑名单是空的"));
    }
    void emptyList()
    {
        QFETCH(int, lang);
        QFETCH(QString, text);
        PageWorld world;
        mvApplyLang(MvLang(lang));
        const Account ann = world.account(QStringLiteral("ann"));
        auto *page = new BlacklistPage({world.social(ann), ann.userID, {}, {}});
        world.push<std::monostate>(page);
        QVERIFY(world.waitUntil([&] { return !page->loading(); }));
        QCOMPARE(page->bodyText(), text);
        QVERIFY(page->rows().isEmpty());
        mvApplyLang(MvLang::zh);
    }

    // Blocked, listed with the public ID; unblocked on the person page, gone.
    void blockThenUnblock()
    {
        PageWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const Account bob = world.account(QStringLiteral("bob"));
        const Account cat = world.account(QStringLiteral("cat"));
        world.await(world.social(ann)->block(bob.userID));
        world.await(world.social(ann)->block(cat.userID));
        QPointer<BlockedPersonPage> person;
        QStringList chats;
        BlacklistInputs in{world.social(ann), ann.userID, [&chats](QString id) { chats << id; }, {}};
        const std::shared_ptr<SocialApi> api = world.social(ann);
        in.personPage = [&person, api](const Person &p, std::function<void(QString)> openChat) -> QWidget * {
            auto *page = new BlockedPersonPage(api, p, std::move(openChat));
            person = page;
            return page;
        };
        auto *page = new BlacklistPage(in);
        world.push<std::monostate>(page);
        QVERIFY(world.waitUntil([&] { return page->people().size() == 2; }));
        QCOMPARE(page->rows().size(), 2);
        QStringList subtitles;
        for (QWidget *r : page->rows())
            subtitles << r->accessibleDescription();
        QVERIFY(subtitles.contains(QStringLiteral("用户 ID %1").arg(bob.userID)));
        QVERIFY(subtitles.contains(QStringLiteral("用户 ID %1").arg(cat.userID)));
        // Open Bob's page by the keyboard and unblock him there.
        QWidget *bobRow = nullptr;
        for (QWidget *r : page->rows())
            if (r->accessibleName() == QStringLiteral("bob"))
                bobRow = r;
        QVERIFY(bobRow);
        bobRow->setFocus(Qt::TabFocusReason);
        QTest::keyClick(bobRow, Qt::Key_Return);
        QVERIFY(world.waitUntil([&] { return !person.isNull(); }));
        startDetached(person->unblock());
        QVERIFY(world.waitUntil([&] { return page->people().size() == 1; }));
        QCOMPARE(page->people().first().userID, cat.userID);
        // Cat's page asks for the chat: it closes and the opener gets the ID.
        QTest::mouseClick(page->rows().first(), Qt::LeftButton);
        QVERIFY(world.waitUntil([&] { return !person.isNull() && person->person.userID == cat.userID; }));
        person->openChat(cat.userID);
        QVERIFY(world.waitUntil([&] { return person.isNull() || world.stage->nav->current()->page() == page; }));
        QCOMPARE(chats, QStringList{cat.userID});
        QCOMPARE(page->people().size(), 1);
    }

    void loadFailure()
    {
        PageWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        world.server.answerPath(QStringLiteral("/api/friend/get_black_list"), 200, QStringLiteral("ServerInternalError"));
        auto *page = new BlacklistPage({world.social(ann), ann.userID, {}, {}});
        world.push<std::monostate>(page);
        QVERIFY(world.waitUntil([&] { return !page->loading(); }));
        QVERIFY(!page->error().isEmpty());
        QCOMPARE(page->bodyText(), page->error());
    }
};

ZINDLE_TEST(TestSettingsBlacklist)
#include "tst_settings_blacklist.moc"
