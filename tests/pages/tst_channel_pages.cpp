// The channel list's order and filter, the channel labels, and the create-channel page
// against the local service: the kind read at the press, the picture going up after the
// channel exists, a failed picture still returning the channel.

#include "test_main.h"

#include "page_world.h"
#include "services/social_fixture.h"

#include "account/auth_field.h"
#include "account/auth_widgets.h"
#include "core/appearance.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/lang.h"
#include "pages/channels/channel_card_bubble.h"
#include "pages/channels/channel_info_page.h"
#include "pages/channels/channel_labels.h"
#include "pages/channels/channel_profile_dialog.h"
#include "pages/channels/channel_list_page.h"
#include "pages/channels/channel_subscribers_page.h"
#include "pages/channels/create_channel_page.h"
#include "pages/settings/profile_field.h"
#include "pages/settings/settings_rows.h"
#include "services/channel_api.h"
#include "services/social_api.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_dialog_frame.h"
#include "ui/kit/jb_text.h"
#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/navigator.h"

#include <QBuffer>
#include <QVBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

using namespace mv;
using namespace st;

namespace {

// Fields without a parameter keep ChannelInfo's defaults, so a test that needs isPublic, invite,
// subs or about sets them on the returned value.
ChannelInfo channel(const QString &id, const QString &name, const QString &role)
{
    ChannelInfo c;
    c.id = id;
    c.name = name;
    c.role = role;
    return c;
}

// Keeps the order of the list, so one QCOMPARE on the result checks both which channels are there
// and how they are sorted.
QStringList idsOf(const QList<ChannelInfo> &channels)
{
    QStringList out;
    for (const ChannelInfo &c : channels)
        out << c.id;
    return out;
}

// Gives an empty string when no toast is set. The notice is shared by the whole process and keeps
// its last value, so a test that compares it must first be sure that an older toast is gone;
// CreateFixture and profileDialog() set it to nullopt for that.
QString lastToast() { return toastNotice().value() ? toastNotice().value()->text : QString(); }

// Makes a real, decodable PNG in memory, so the picture tests need no file on disk. QBuffer writes
// straight into out, which is complete when save() returns.
QByteArray pngBytes()
{
    QImage image(512, 512, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// A create page on the stage, with the picker and the crop step answered by the test.
struct CreateFixture {
    // Must stay the first member: ann is initialised by a call on world, and members are built in
    // the order of declaration. The reverse order on destruction also keeps the world alive until
    // the other members are gone.
    pagetest::PageWorld world;
    pagetest::Account ann = world.account(QStringLiteral("ann"));
    CreateChannelPage *page = nullptr;
    // Two optionals lie inside each other here: the outcome's own value, set when the wait on the
    // route has ended, and the route's answer, which can itself be empty. A reader has to test
    // both before taking the QVariant, as made() does.
    std::shared_ptr<zt::Outcome<std::optional<QVariant>>> result;
    // Empty stands for a crop that the user gave up. A test may change it between two picks.
    std::optional<QByteArray> cropped; // what the crop step gives back

    CreateFixture()
    {
        CreateChannelPage::Inputs in;
        in.api = std::make_shared<ChannelApi>(ann.session);
        in.social = world.social(ann);
        // Stands in for the file chooser: it answers at once with a picture from memory, so no
        // native dialog opens and nothing waits for a user.
        in.pick = []() -> QCoro::Task<std::optional<PickedFile>> {
            PickedFile f;
            f.name = QStringLiteral("a.png");
            f.bytes = pngBytes();
            co_return f;
        };
        // Captures the fixture and not the value, so cropped is read when the crop step runs. That
        // lets a test set a picture for the first pick and reset it before the second.
        in.square = [this](QWidget *, QByteArray, QString) -> QCoro::Task<std::optional<QByteArray>> {
            co_return cropped;
        };
        page = new CreateChannelPage(std::move(in));
        result = world.push<QVariant>(page);
        // Done after the push, so each test starts with no toast and counts only the requests that
        // follow the opening of the page.
        toastNotice().set(std::nullopt);
        world.server.recordRequests(true);
    }
    // Compares the end of the path only, so a test can name "/channel/create" without knowing the
    // prefix the service puts before it. Gives 0 when nothing matched, which is how the tests show
    // that no call was sent.
    int requests(const QString &pathEnd) const
    {
        int n = 0;
        for (const auto &r : world.server.recordedRequests())
            n += r.path.endsWith(pathEnd) ? 1 : 0;
        return n;
    }
    // Call it once create() has been started: it drives the event loop and the virtual clock until
    // the page's route has ended, then unpacks the channel the page closed with.
    ChannelInfo made()
    {
        // QVERIFY leaves its function with a bare return, which does not compile in a function
        // that returns ChannelInfo; hence the void lambda. On a failed wait only the lambda is
        // left, the failure is recorded, and the next line falls back to an empty ChannelInfo.
        [&] { QVERIFY(world.waitUntil([&] { return result->done; })); }();
        return result->value && *result->value ? (*result->value)->value<ChannelInfo>() : ChannelInfo{};
    }
};

} // namespace

// Some tests call the label, order and look functions directly, while those that need the service
// build a world of their own, so accounts and channels do not pass from one to another. Language,
// theme and toast belong to the process and do carry over: init() sets the language again, and a
// test that changes the theme puts it back to light at its end.
class TestChannelPages : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every data row, so the Chinese literals expected below hold even
    // after a row that switched to English.
    void init() { mvApplyLang(MvLang::zh); }

    void orderAndFilter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("shown");
        // Owned first (zeta before alpha), then by title code unit by code unit: upper
        // case before lower case (Zulu before zeta), Chinese after Latin, the nameless one
        // as "频道".
        QTest::newRow("all") << "" << QStringList{"o2", "z1", "n1", "a1", "c3", "b0"};
        // The query is trimmed and compared without case: "  AB " becomes "ab", which is found in
        // "AB News" but not in "alpha".
        QTest::newRow("trimmed name, any case") << "  AB " << QStringList{"n1"};
        QTest::newRow("lower-case query") << "ab" << QStringList{"n1"};
        // The blank name of b0 is searched by the title shown for it. "科技" does not contain "频道",
        // so c3 stays out.
        QTest::newRow("nameless by its word") << "频道" << QStringList{"b0"};
        QTest::newRow("inside a word") << "ph" << QStringList{"a1"};
        QTest::newRow("nothing") << "qq" << QStringList{};
    }
    void orderAndFilter()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, shown);
        // Given out of order on purpose of the "all" row: Z (U+005A) comes before z (U+007A) among
        // the owned, then A (U+0041) before a (U+0061), and 科 (U+79D1) before 频 (U+9891), the
        // title that b0 gets for its three spaces.
        const QList<ChannelInfo> channels{channel("a1", "alpha", "sub"),   channel("n1", " AB News", "sub"),
                                          channel("z1", "zeta", "owner"),  channel("c3", "科技", "sub"),
                                          channel("b0", "   ", "sub"),     channel("o2", "Zulu", "owner")};
        // The order and filter functions are checked on their own first, then the page, which gets
        // the unsorted list and has to reach the same result by itself.
        QCOMPARE(idsOf(channelListFilter(channelListOrder(channels), query)), shown);
        ChannelListPage page({channels, {}, {}, {}});
        // The page filters within setText(): shownIDs() is read straight after it, with no turn of
        // the event loop between.
        page.searchField()->setText(query);
        QCOMPARE(page.shownIDs(), shown);
        QCOMPARE(page.showsNothingFound(), shown.isEmpty());
        // The page is never shown here, so isVisible() would be false for every child;
        // isVisibleTo() asks whether the field would be seen if the page were.
        QVERIFY(page.searchField()->isVisibleTo(&page)); // the field stays when nothing matches
    }

    void labels_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<bool>("isPublic");
        // The type of each value in a row must match its column exactly, as Qt Test checks it at
        // run time; that is why the counts carry the LL suffix.
        QTest::addColumn<qlonglong>("subs");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("line");
        QTest::newRow("zh private none") << int(MvLang::zh) << false << 0LL << "私有频道" << "还没有订阅者";
        // A count below zero reads like zero and never reaches the text as "-3".
        QTest::newRow("zh public negative") << int(MvLang::zh) << true << -3LL << "公开频道" << "还没有订阅者";
        QTest::newRow("zh one") << int(MvLang::zh) << true << 1LL << "公开频道" << "1 位订阅者";
        // The number is written without a group separator: 12345, not 12,345.
        QTest::newRow("zh many, plain digits") << int(MvLang::zh) << false << 12345LL << "私有频道" << "12345 位订阅者";
        QTest::newRow("en") << int(MvLang::en) << true << 7LL << "Public channel" << "7 subscribers";
        QTest::newRow("en one") << int(MvLang::en) << true << 1LL << "Public channel" << "1 subscriber";
        QTest::newRow("en none") << int(MvLang::en) << false << 0LL << "Private channel" << "No subscribers yet";
    }
    void labels()
    {
        QFETCH(int, lang);
        QFETCH(bool, isPublic);
        QFETCH(qlonglong, subs);
        QFETCH(QString, kind);
        QFETCH(QString, line);
        // Must come before the two calls below, since the labels are worded in the language in
        // force when they are called.
        mvApplyLang(MvLang(lang));
        QCOMPARE(channelKindLabel(isPublic), kind);
        QCOMPARE(channelSubsLine(subs), line);
    }

    // No channels: only the hint, no search field; the plus button works only with an
    // action; a tap without onPick closes the page with the channel.
    void emptyPlusAndPick()
    {
        // The inputs are given by position: the channels first, onPick second and the create
        // action fourth, with {} for an action that is left out.
        ChannelListPage empty({{}, {}, {}, {}});
        QVERIFY(!empty.searchField());
        QVERIFY(!empty.list());
        QVERIFY(!empty.createButton()->isActive());
        int created = 0;
        ChannelListPage withCreate({{}, {}, {}, [&] { ++created; }});
        withCreate.createButton()->tap();
        QCOMPARE(created, 1);
        QCOMPARE(withCreate.createButton()->accessibleName(), QStringLiteral("新建频道"));

        const QList<ChannelInfo> channels{channel("a1", "alpha", "sub")};
        QString picked;
        // This page sits on no navigator. With onPick set, pick() hands the channel to the
        // callback, so a page built this way can be tested alone.
        ChannelListPage withPick({channels, [&](const ChannelInfo &c) { picked = c.id; }, {}, {}});
        withPick.pick(channels.first());
        QCOMPARE(picked, QStringLiteral("a1"));
        Navigator nav;
        // A home page goes in first, so the channel page is not the only route and has something
        // beneath it when it closes.
        nav.pushRoute(new MvPage, RouteOptions::page(QStringLiteral("/home")));
        auto *page = new ChannelListPage({channels, {}, {}, {}});
        RouteResult<QVariant> result = nav.push<QVariant>(page, RouteOptions::page(QStringLiteral("/channels")));
        page->pick(channels.first());
        // This test has no PageWorld and so no virtual clock; QTRY_VERIFY runs the real event loop
        // until the route has ended or its timeout is over.
        QTRY_VERIFY(result.isDone());
        QCOMPARE(result.value()->value<ChannelInfo>().id, QStringLiteral("a1"));
    }

    // Who sees what: role × kind × link × banned × the share action.
    void infoVisibility_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("isPublic");
        QTest::addColumn<bool>("hasInvite");
        QTest::addColumn<bool>("banned");
        QTest::addColumn<bool>("canShare");
        // avatar menu, join, banned notice, link, share, mute, owner rows, delete, leave
        QTest::addColumn<QString>("shown");
        // Each place in the string belongs to one control, in the order given above, and a dot
        // means hidden. "a..ls.od." reads: avatar menu, no join, no banned notice, link, share, no
        // mute, owner rows, delete, no leave.
        QTest::newRow("owner public link") << "owner" << true << true << false << true << "a..ls.od.";
        // Without an invite code a public channel has nothing to link to, so both the link and the
        // share control go, even though a share action is given.
        QTest::newRow("owner public no code") << "owner" << true << false << false << true << "a.....od.";
        // A private channel shows no link even when it has a code, but its owner can still share
        // it. The banned notice is the owner's alone: the banned subscriber's row further down has
        // no "b".
        QTest::newRow("owner private, banned") << "owner" << false << true << true << true << "a.b.s.od.";
        QTest::newRow("owner private, no share action") << "owner" << false << true << false << false << "a.....od.";
        QTest::newRow("subscriber public") << "sub" << true << true << false << true << "...lsm..v";
        QTest::newRow("subscriber private, banned") << "sub" << false << true << true << true << ".....m..v";
        QTest::newRow("stranger public") << "" << true << true << false << true << ".j.ls....";
        // A role the page does not know counts as a stranger's, just like the empty one. Without a
        // share action the link is still shown and only the share control goes.
        QTest::newRow("stranger public, no share") << "other" << true << true << false << false << ".j.l.....";
        QTest::newRow("stranger private") << "" << false << true << false << true << ".........";
    }
    void infoVisibility()
    {
        QFETCH(QString, role);
        QFETCH(bool, isPublic);
        QFETCH(bool, hasInvite);
        QFETCH(bool, banned);
        QFETCH(bool, canShare);
        QFETCH(QString, shown);
        ChannelInfo c = channel(QStringLiteral("ch-000000000001"), QStringLiteral("News"), role);
        c.isPublic = isPublic;
        c.invite = hasInvite ? QStringLiteral("abc") : QString();
        c.banned = banned;
        const ChannelInfoShows s = channelInfoShows(c, canShare);
        // The empty QString in front makes each plus append a character. Without it the first two
        // char values would be added as integers.
        const QString got = QString() + (s.avatarMenu ? 'a' : '.') + (s.join ? 'j' : '.') + (s.bannedNotice ? 'b' : '.')
            + (s.link ? 'l' : '.') + (s.share ? 's' : '.') + (s.mute ? 'm' : '.') + (s.ownerRows ? 'o' : '.')
            + (s.remove ? 'd' : '.') + (s.leave ? 'v' : '.');
        QCOMPARE(got, shown);
    }

    // Against the service: the refresh at start takes the service's record and tells the
    // opener only when joined; a running switch disables every control and a second tap
    // does nothing; a stranger's join closes the page with "joined".
    void infoPageAgainstTheService()
    {
        pagetest::PageWorld world;
        const pagetest::Account ann = world.account(QStringLiteral("ann"));
        const pagetest::Account bob = world.account(QStringLiteral("bob"));
        const ChannelInfo made = world.await(ChannelApi(ann.session).create(QStringLiteral("News"), QStringLiteral("about"), true));

        QList<ChannelInfo> changed;
        ChannelInfoPage::Inputs in;
        in.api = std::make_shared<ChannelApi>(ann.session);
        in.social = world.social(ann);
        // Holds only an id and a title, as an opener that knows little of the channel would pass.
        // The role and kind seen later can therefore only have come from the service.
        ChannelInfo bare;
        bare.id = made.id;
        bare.name = QStringLiteral("thread title");
        in.channel = bare;
        in.onChanged = [&](const ChannelInfo &c) { changed << c; };
        auto *page = new ChannelInfoPage(in);
        auto out = world.push<QVariant>(page);
        QVERIFY(world.waitUntil([&] { return page->channel().role == QLatin1String("owner"); }));
        // Exactly one call: the refresh tells the opener once, and opening the page alone tells it
        // nothing.
        QCOMPARE(changed.size(), 1);
        QVERIFY(page->shows().ownerRows);
        QList<SettingsSwitchRow *> switches = page->findChildren<SettingsSwitchRow *>();
        QCOMPARE(switches.size(), 2);
        // Switched on after the refresh, so the count of updates below starts with the first
        // switch.
        world.server.recordRequests(true);
        // The task runs up to its first wait before startDetached() returns, so busy() and the
        // disabled controls can be checked on the next lines without turning the event loop.
        startDetached(page->setForward(false));
        QVERIFY(page->busy());
        QVERIFY(!page->controls()->isEnabled());
        // While the page is busy this has to end without a request. Two things show it later: the
        // service saw one update, not two, and react is still true although false was asked for.
        startDetached(page->setReact(false)); // a second switch while the first runs
        QVERIFY(world.waitUntil([&] { return !page->busy(); }));
        int updates = 0;
        for (const auto &r : world.server.recordedRequests())
            updates += r.path.endsWith(QStringLiteral("/channel/update")) ? 1 : 0;
        QCOMPARE(updates, 1);
        QVERIFY(!page->channel().forward);
        QVERIFY(page->channel().react);
        QVERIFY(page->controls()->isEnabled());
        QCOMPARE(changed.last().forward, false);
        page->close();
        QVERIFY(world.waitUntil([&] { return out->done; }));

        // Bob, a stranger: the refresh does not tell the opener; his join closes the page.
        QList<ChannelInfo> bobChanged;
        ChannelInfoPage::Inputs bin;
        bin.api = std::make_shared<ChannelApi>(bob.session);
        bin.social = world.social(bob);
        bin.channel = bare;
        bin.onChanged = [&](const ChannelInfo &c) { bobChanged << c; };
        auto *bobPage = new ChannelInfoPage(bin);
        auto bobOut = world.push<QVariant>(bobPage);
        // A stranger's role is empty before and after the refresh, so it cannot show that the
        // record has come. isPublic can: it is not set in bare, and the service's record has it
        // true.
        QVERIFY(world.waitUntil([&] { return bobPage->channel().isPublic; }));
        QVERIFY(bobChanged.isEmpty());
        QVERIFY(bobPage->shows().join);
        startDetached(bobPage->join());
        QVERIFY(world.waitUntil([&] { return bobOut->done; }));
        // Both levels are tested before the value is taken: the wait has ended with a value, and
        // the page closed with an answer rather than without one.
        QVERIFY(bobOut->value && *bobOut->value);
        QCOMPARE((*bobOut->value)->value<ChannelPageResult>(), ChannelPageResult::joined);
        // The join is the only thing told to Bob's opener, and what it gets is the joined record,
        // with the role "sub".
        QCOMPARE(bobChanged.size(), 1);
        QCOMPARE(bobChanged.first().role, QStringLiteral("sub"));
    }

    // The owner runs the channel from its info page against the service: name and about
    // saved; a switch to private and back, and then a reset, each end the link another
    // user had, while the newest one works.
    void ownerChangesProfileKindAndInvite()
    {
        pagetest::PageWorld world;
        const pagetest::Account ann = world.account(QStringLiteral("ann"));
        const pagetest::Account bob = world.account(QStringLiteral("bob"));
        const ChannelInfo made = world.await(ChannelApi(ann.session).create(QStringLiteral("News"), QString(), true));
        ChannelInfoPage::Inputs in;
        in.api = std::make_shared<ChannelApi>(ann.session);
        in.social = world.social(ann);
        in.channel = made;
        auto *page = new ChannelInfoPage(in);
        auto out = world.push<QVariant>(page);
        QVERIFY(world.waitUntil([&] { return page->channel().role == QLatin1String("owner"); }));
        // The dialogs open under the window and not under the page, so they have to be searched
        // for from here.
        QWidget *top = page->window();
        // Waits for a visible dialog with this title. Both conditions matter, because a dialog
        // that was just answered may still be a child of the window when the next one opens. Gives
        // nullptr if none appears in time, so callers check the result before they use it.
        const auto dialogTitled = [&](const QString &title) -> JbDialog * {
            JbDialog *found = nullptr;
            (void)world.waitUntil([&] {
                for (JbDialog *d : top->findChildren<JbDialog *>())
                    found = d->isVisible() && d->title() == title ? d : found;
                return found != nullptr;
            });
            return found;
        };
        // Looks the channel up as Bob by code alone, with an empty id, so the answer depends only
        // on whether the code still works. Gives true only for a call that ended without an error.
        const auto opensByCode = [&](const QString &code) {
            auto tried = zt::launch(ChannelApi(bob.session).info(QString(), code));
            (void)world.waitUntil([&] { return tried->done; });
            return tried->done && !tried->error;
        };

        startDetached(page->editProfile());
        JbDialog *profile = dialogTitled(L(QStringLiteral("名称和简介")));
        QVERIFY(profile);
        // The spaces around the name must be gone from what is saved; the waits and checks below
        // compare with plain "Weekend".
        profile->findChild<ProfileField *>(QStringLiteral("channelName"))->setText(QStringLiteral(" Weekend "));
        profile->findChild<ProfileField *>(QStringLiteral("channelAbout"))->setText(QStringLiteral("Notes"));
        // The last button is the one that saves; profileDialog() relies on the same order.
        profile->findChildren<JbDialogButton *>().last()->click();
        // Waits for the end of busy() as well as for the new name: an action started while the
        // page is still busy may be dropped, and the kind is changed next.
        QVERIFY(world.waitUntil([&] { return page->channel().name == QLatin1String("Weekend") && !page->busy(); }));
        // Read back with Bob's client, so the check sees what the service stored and not what
        // Ann's page holds.
        const ChannelInfo saved = world.await(ChannelApi(bob.session).info(made.id));
        QCOMPARE(saved.name, QStringLiteral("Weekend"));
        QCOMPARE(saved.about, QStringLiteral("Notes"));

        const QString first = page->channel().invite;
        QVERIFY(opensByCode(first));
        // Goes through both dialogs, the choice of kind and then the confirmation, and returns
        // once the page has the new kind and is idle. A QVERIFY that fails in here leaves only
        // this lambda; the failure is recorded, but the test goes on after the call.
        const auto switchTo = [&](bool isPublic) {
            startDetached(page->setKind());
            JbDialog *kinds = dialogTitled(L(QStringLiteral("频道类型")));
            QVERIFY(kinds);
            QVERIFY(kinds->scriptTap(isPublic ? L(QStringLiteral("公开频道：拿到链接或频道名片的人都能加入"))
                                              : L(QStringLiteral("私有频道：没有链接，只能由你发邀请卡片"))));
            JbDialog *confirm = dialogTitled(isPublic ? L(QStringLiteral("改为公开频道")) : L(QStringLiteral("改为私有频道")));
            QVERIFY(confirm);
            QVERIFY(confirm->scriptTap(L(QStringLiteral("切换"))));
            QVERIFY(world.waitUntil([&] { return page->channel().isPublic == isPublic && !page->busy(); }));
        };
        switchTo(false);
        switchTo(true);
        // Taken after private and back to public. The channel must have come back with a new code,
        // not with the one it had before.
        const QString second = page->channel().invite;
        QVERIFY(!second.isEmpty() && second != first);
        QVERIFY(!opensByCode(first));
        QVERIFY(opensByCode(second));

        startDetached(page->resetInvite());
        JbDialog *reset = dialogTitled(L(QStringLiteral("重置邀请")));
        QVERIFY(reset);
        QVERIFY(reset->scriptTap(L(QStringLiteral("重置"))));
        // The code is compared with the one before the reset, so the wait ends only when the page
        // holds the replacement and not as soon as some code is there.
        QVERIFY(world.waitUntil([&] { return page->channel().invite != second && !page->busy(); }));
        QVERIFY(!opensByCode(second));
        QVERIFY(opensByCode(page->channel().invite));
    }

    // By keyboard alone: Tab reaches every control of the info page, each with a name, as
    // owner, subscriber and stranger; Space works a switch (a subscriber's mute reaches
    // the service); Escape closes the owner's profile dialog without a change.
    void infoPageByKeyboard_data()
    {
        QTest::addColumn<QString>("viewer");
        QTest::newRow("owner") << "owner";
        QTest::newRow("subscriber") << "sub";
        QTest::newRow("stranger") << "stranger";
    }
    void infoPageByKeyboard()
    {
        QFETCH(QString, viewer);
        pagetest::PageWorld world;
        const pagetest::Account ann = world.account(QStringLiteral("ann"));
        const pagetest::Account bob = world.account(QStringLiteral("bob"));
        const ChannelInfo made = world.await(ChannelApi(ann.session).create(QStringLiteral("News"), QStringLiteral("about"), true));
        // Joining goes straight through the service before the page opens, so the page meets Bob
        // as a subscriber from its first refresh.
        if (viewer == QLatin1String("sub"))
            (void)world.await(ChannelApi(bob.session).join(made.id));
        const pagetest::Account &me = viewer == QLatin1String("owner") ? ann : bob;
        ChannelInfoPage::Inputs in;
        in.api = std::make_shared<ChannelApi>(me.session);
        in.social = world.social(me);
        in.channel = made;
        // The record that create() returned was made for Ann. With the role cleared, the page has
        // to learn from the service what the viewer is.
        in.channel.role = QString();
        // An empty action is enough: the share control is shown only when one is given, and here
        // it has to be on the Tab round where the viewer may share.
        in.onShare = [](const ChannelInfo &) {};
        auto *page = new ChannelInfoPage(in);
        auto out = world.push<QVariant>(page);
        const QString role = viewer == QLatin1String("stranger") ? QString() : viewer;
        QVERIFY(world.waitUntil([&] { return page->channel().role == role && page->channel().about == made.about; }));
        world.pass(100);
        QWidget *top = page->window();
        top->activateWindow();
        // Keyboard focus needs an active window. Without it QApplication::focusWidget() can be
        // null and the Tab presses below would move nothing.
        QVERIFY(QTest::qWaitForWindowActive(top));

        // Every control a pointer can work is on the Tab round, and named.
        QList<QWidget *> controls;
        for (QWidget *w : page->controls()->findChildren<QWidget *>()) {
            // focusPolicy() is a set of bits, so it is masked and not compared: StrongFocus (11)
            // contains TabFocus (1) and is taken, while ClickFocus (2) is not.
            if (w->isVisibleTo(page) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
                controls << w;
        }
        QVERIFY(!controls.isEmpty());
        page->controls()->setFocus();
        QSet<QWidget *> reached;
        // Stops as soon as every control has had the focus. The limit of 80 presses ends the loop
        // when one cannot be reached, and the checks after it then name that control.
        for (int i = 0; i < 80 && reached.size() < controls.size(); ++i) {
            // The key goes to whichever widget has the focus now, since each Tab moves on from
            // there. The window takes it only when nothing has the focus.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : top, Qt::Key_Tab);
            if (QWidget *f = QApplication::focusWidget(); f && controls.contains(f))
                reached.insert(f);
        }
        for (QWidget *w : std::as_const(controls)) {
            QVERIFY2(reached.contains(w), qPrintable(QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ')
                                                    + w->accessibleName()));
            QVERIFY2(!w->accessibleName().trimmed().isEmpty(), w->metaObject()->className());
        }

        world.server.recordRequests(true);
        if (viewer == QLatin1String("sub")) {
            // A subscriber has a single switch, the mute, where the owner has two.
            const QList<SettingsSwitchRow *> switches = page->findChildren<SettingsSwitchRow *>();
            QCOMPARE(switches.size(), 1);
            switches[0]->setFocus();
            QTest::keyClick(switches[0], Qt::Key_Space);
            // The page builds its rows again as the change lands: the switch is looked up anew.
            QVERIFY(world.waitUntil([&] {
                QList<SettingsSwitchRow *> now = page->findChildren<SettingsSwitchRow *>();
                // Rows that were replaced can remain children of the page for a while. Leaving out
                // the hidden ones makes sure that isOn() is asked of the new row.
                now.removeIf([&](const SettingsSwitchRow *r) { return !r->isVisibleTo(page); });
                return !page->busy() && now.size() == 1 && now[0]->isOn();
            }));
            // The keys stay on the switch the user toggled, now built anew.
            QWidget *focused = QApplication::focusWidget();
            // qobject_cast gives null for a null pointer too, so lost focus fails here as well,
            // and the message tells the two cases apart.
            QVERIFY2(qobject_cast<SettingsSwitchRow *>(focused),
                     focused ? focused->metaObject()->className() : "no focus");
            QVERIFY(world.await(ChannelApi(bob.session).info(made.id)).muted);
        }
        if (viewer == QLatin1String("owner")) {
            startDetached(page->editProfile());
            JbDialog *dialog = nullptr;
            QVERIFY(world.waitUntil([&] {
                dialog = top->findChild<JbDialog *>();
                return dialog && dialog->isVisible();
            }));
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Escape);
            // A dialog that is deleted and one that is only hidden both count as closed.
            QVERIFY(world.waitUntil([&] { return !top->findChild<JbDialog *>() || !top->findChild<JbDialog *>()->isVisible(); }));
            // Gives a request sent by mistake the time to reach the service before the record is
            // searched; checked at once, the loop could pass too early.
            world.pass(100);
            for (const auto &r : world.server.recordedRequests())
                QVERIFY(!r.path.endsWith(QStringLiteral("/channel/update")));
            QVERIFY(!page->busy());
        }
    }

    // The channel pages scroll with the kit's slim bar: no arrow buttons, no wide trough.
    void pagesUseTheSlimBar_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("info") << "info";
        QTest::newRow("create") << "create";
        QTest::newRow("removed users") << "removed";
    }
    void pagesUseTheSlimBar()
    {
        QFETCH(QString, which);
        pagetest::PageWorld world;
        const pagetest::Account ann = world.account(QStringLiteral("ann"));
        const ChannelInfo made = world.await(ChannelApi(ann.session).create(QStringLiteral("News"), QStringLiteral("about"), true));
        // The three pages share the base MvPage, which is all that the rest of the test needs:
        // push, search for children, close.
        MvPage *page = nullptr;
        if (which == QLatin1String("info")) {
            ChannelInfoPage::Inputs in;
            in.api = std::make_shared<ChannelApi>(ann.session);
            in.social = world.social(ann);
            in.channel = made;
            page = new ChannelInfoPage(in);
        } else if (which == QLatin1String("create")) {
            CreateChannelPage::Inputs in;
            in.api = std::make_shared<ChannelApi>(ann.session);
            in.social = world.social(ann);
            page = new CreateChannelPage(in);
        } else {
            page = new ChannelRemovedPage(std::make_shared<ChannelApi>(ann.session), made.id);
        }
        auto out = world.push<QVariant>(page);
        world.pass(100);
        const QList<QScrollArea *> scrolls = page->findChildren<QScrollArea *>();
        QVERIFY(!scrolls.isEmpty());
        // The style is asked about a bar described by hand, 300 px high with a range of 0 to 100
        // and a page step of 50, because the page's own bar may be hidden or have nothing to
        // scroll, depending on how much the page holds.
        for (QScrollArea *scroll : scrolls) {
            QScrollBar *bar = scroll->verticalScrollBar();
            QStyleOptionSlider opt;
            opt.initFrom(bar);
            opt.orientation = Qt::Vertical;
            opt.rect = QRect(0, 0, bar->sizeHint().width(), 300);
            opt.minimum = 0;
            opt.maximum = 100;
            opt.pageStep = 50;
            // SC_ScrollBarAddLine is the arrow button at the lower end. A style that has none
            // gives a rectangle without height, which the next line accepts.
            const QRect arrow = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarAddLine, bar);
            QVERIFY2(arrow.height() <= 0, qPrintable(QStringLiteral("arrow of %1 px").arg(arrow.height())));
            QVERIFY2(bar->sizeHint().width() <= 8, qPrintable(QString::number(bar->sizeHint().width())));
        }
        page->close();
        world.pass(100);
    }

    // A long about text takes a second line (and no more) at the bubble's width.
    void cardAboutTakesTwoLines()
    {
        // Builds a bubble, asks it for its height at 420 px and drops it. No window is shown, so
        // only the bubble's own height calculation is measured.
        const auto heightWith = [](const QString &about) {
            ChannelCardBubble::Inputs b;
            b.card.channelID = QStringLiteral("ch-000000000001");
            b.card.name = QStringLiteral("News");
            b.card.isPublic = true;
            b.card.about = about;
            ChannelCardBubble bubble(b);
            return bubble.heightForWidth(420);
        };
        const int one = heightWith(QStringLiteral("Short"));
        // 58 characters with the trailing space, so two copies make 116 and twelve make 696. The
        // first needs a second line, and the second would need many more if the number of lines
        // were not held at two.
        const QString sentence = QStringLiteral("Short notes on what happens at the weekend, told plainly. ");
        const int two = heightWith(sentence.repeated(2));
        const int many = heightWith(sentence.repeated(12));
        QVERIFY2(two > one, qPrintable(QStringLiteral("%1 %2").arg(one).arg(two)));
        // Equal heights for 116 and 696 characters show the limit of two lines; the check before
        // it shows that the second line is really used.
        QCOMPARE(many, two);
        // Laid out at that height, the about text gets the room its lines need.
        for (const int width : {300, 420, 700}) {
            // Three widths, with the card as the user's own only at 420, so both sides of a chat
            // are laid out.
            ChannelCardBubble::Inputs b;
            b.card.channelID = QStringLiteral("ch-000000000001");
            b.card.name = QStringLiteral("News");
            b.card.about = sentence.repeated(3);
            b.mine = width == 420;
            ChannelCardBubble bubble(b);
            bubble.resize(width, bubble.heightForWidth(width));
            bubble.show();
            // Lets the layout run after show(), so that the label below has its final size when it
            // is measured.
            QCoreApplication::processEvents();
            JbText *about = nullptr;
            for (JbText *t : bubble.findChildren<JbText *>())
                about = t->text() == b.card.about ? t : about;
            QVERIFY(about);
            // Compares the height the label got with the height its text needs at the width it
            // really has. If it were less, the last line would be cut, even with the bubble's
            // total height right.
            QVERIFY2(about->height() >= about->heightForWidth(about->width()),
                     qPrintable(QStringLiteral("%1: %2 < %3").arg(width).arg(about->height()).arg(about->heightForWidth(about->width()))));
        }
    }

    // The card's texts and button style by own, kind and joined (first match wins).
    void cardLook_data()
    {
        QTest::addColumn<bool>("isPublic");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("joined");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("muted");
        // On a public card "mine" changes nothing: this row and the next expect the same texts and
        // style. Only having joined does.
        QTest::newRow("public, theirs") << true << false << false << "公开频道" << "查看频道" << false;
        QTest::newRow("public, mine") << true << true << false << "公开频道" << "查看频道" << false;
        QTest::newRow("public, joined") << true << false << true << "公开频道" << "已加入，点开查看" << true;
        // The sender of a private invitation has nothing to press but waits for the other side, so
        // the button is muted although joined is false.
        QTest::newRow("private, mine") << false << true << false << "私有频道邀请" << "等待对方加入" << true;
        QTest::newRow("private, theirs") << false << false << false << "邀请你加入私有频道" << "加入频道" << false;
        QTest::newRow("private, theirs, joined") << false << false << true << "邀请你加入私有频道" << "已加入，点开查看" << true;
    }
    void cardLook()
    {
        QFETCH(bool, isPublic);
        QFETCH(bool, mine);
        QFETCH(bool, joined);
        QFETCH(QString, kind);
        QFETCH(QString, button);
        QFETCH(bool, muted);
        ChannelCard card;
        card.channelID = QStringLiteral("ch-000000000001");
        // A name of spaces only counts as no name, and the title falls back to "频道", as in the
        // channel list.
        card.name = QStringLiteral("  ");
        card.isPublic = isPublic;
        const ChannelCardLook look = channelCardLook(card, mine, joined);
        QCOMPARE(look.title, QStringLiteral("频道"));
        QCOMPARE(look.kindLine, kind);
        QCOMPARE(look.button, button);
        QCOMPARE(look.muted, muted);
    }

    void cardMarks_data()
    {
        QTest::addColumn<bool>("mine");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("checks");
        QTest::addColumn<QString>("mark");
        // A card from someone else has no mark, whatever its status and ticks say.
        QTest::newRow("theirs, failed and read") << false << "failed" << 2 << "";
        // The status comes before the ticks: failed with 2 ticks is "failed", and pending with 1
        // is "pending". Only an empty status lets the ticks decide, where 1 gives "sent", 3 gives
        // "read" and 0 gives no mark.
        QTest::newRow("mine failed, no ticks") << true << "failed" << 2 << "failed";
        QTest::newRow("mine pending") << true << "pending" << 1 << "pending";
        QTest::newRow("mine sent") << true << "" << 1 << "sent";
        QTest::newRow("mine read") << true << "" << 3 << "read";
        QTest::newRow("mine, no ticks") << true << "" << 0 << "";
    }
    void cardMarks()
    {
        QFETCH(bool, mine);
        QFETCH(QString, status);
        QFETCH(int, checks);
        QFETCH(QString, mark);
        QCOMPARE(channelCardMark(mine, status, checks), mark);
    }

    // A tap anywhere opens the card; the retry mark of a failed own card resends instead;
    // without an open action (selecting) a tap does nothing.
    void cardTaps()
    {
        ChannelCard card;
        card.channelID = QStringLiteral("ch-000000000001");
        card.name = QStringLiteral("News");
        card.isPublic = true;
        int opened = 0;
        int retried = 0;
        ChannelCardBubble::Inputs in;
        in.card = card;
        in.mine = true;
        in.time = QStringLiteral("12:00");
        in.status = QStringLiteral("failed");
        in.onRetry = [&] { ++retried; };
        in.onTap = [&] { ++opened; };
        ChannelCardBubble bubble(in);
        bubble.resize(400, bubble.sizeHint().height());
        bubble.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bubble));
        // A point inside the card, at x = 300 of 400 px, and not on the retry mark: the tap must
        // open the card and leave the retry count at 0, though this card has failed.
        QTest::mouseClick(&bubble, Qt::LeftButton, {}, QPoint(bubble.width() - 100, 30));
        QCOMPARE(opened, 1);
        QCOMPARE(retried, 0);
        bubble.tapRetry();
        QCOMPARE(retried, 1);
        QTest::keyClick(&bubble, Qt::Key_Space);
        bubble.setFocus();
        QTest::keyClick(&bubble, Qt::Key_Return);
        // The pointer tap has already made it 1, so the keys must have opened the card at least
        // once more.
        QVERIFY(opened >= 2);
        in.onTap = {};
        // Still a failed card with a retry action; neither of them makes the bubble active without
        // onTap.
        ChannelCardBubble selecting(in);
        QVERIFY(!selecting.isActive());
    }

    // The one-line name field of the create page shows the field's own box and readable
    // text in both themes: its line edit once painted a white bar over the dark box.
    void createPageFieldsFollowTheTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void createPageFieldsFollowTheTheme()
    {
        QFETCH(bool, dark);
        {
            // The fixture lives in a block of its own, so the page and its world are gone before
            // the theme goes back to light.
            CreateFixture f;
            // Set after the page is built, so the field must follow a change of theme while it is
            // on screen, not only take the right colours when it is made.
            appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
            f.world.pass(300);
            QVERIFY(isDark(f.page) == dark);
            auto *edit = f.page->findChild<QLineEdit *>();
            QVERIFY(edit);
            // The box is painted by the parent, so the parent is grabbed: the picture then shows
            // what the line edit lets through or paints over.
            QWidget *field = edit->parentWidget();
            const QImage shot = field->grab().toImage();
            // A third of the width right of the middle, away from text that starts at the left. In
            // an edit 300 px wide that is about 250 px from its left edge. geometry() is in the
            // parent's coordinates, which are those of the grabbed picture.
            const QPoint inside = edit->geometry().center() + QPoint(edit->width() / 3, 0);
            // The picture is in device pixels, while the point is in logical ones: at a ratio of
            // 2, (250, 20) has to be read at (500, 40).
            const QColor seen = shot.pixelColor(inside * shot.devicePixelRatio());
            const QColor box = Jb::card(dark);
            // Lightness runs from 0 to 255. A margin of 24 leaves room for small differences in
            // shade, but a white bar (255) over a dark box is far outside it.
            QVERIFY2(std::abs(seen.lightness() - box.lightness()) < 24,
                     qPrintable(seen.name() + QStringLiteral(" over ") + box.name()));
            // The text stands out from the box.
            const QColor ink = edit->palette().color(QPalette::Text);
            QVERIFY2(std::abs(ink.lightness() - box.lightness()) > 100, qPrintable(ink.name()));
        }
        appThemeMode().set(ThemeMode::light);
    }

    // With ZINDLE_PAGES_PNG naming a folder: the list, the create page, the info page as
    // owner and stranger, and the cards, light and dark, Chinese and English.
    void grabs()
    {
        const QString dir = qEnvironmentVariable("ZINDLE_PAGES_PNG");
        if (dir.isEmpty())
            QSKIP("ZINDLE_PAGES_PNG is not set");
        pagetest::PageWorld world;
        const pagetest::Account ann = world.account(QStringLiteral("ann"));
        const pagetest::Account bob = world.account(QStringLiteral("bob"));
        const ChannelInfo made = world.await(ChannelApi(ann.session).create(
            QStringLiteral("Weekend News"), QStringLiteral("Short notes on what happens at the weekend."), true));
        QList<ChannelInfo> listed{made, channel("ch-000000000002", "Alpha Daily", "sub"),
                                  channel("ch-000000000003", "科技频道", "sub")};
        listed[1].isPublic = true;
        listed[1].subs = 1234;
        // Two themes by two languages give four rounds with six pictures each, 24 files in all.
        // Theme and language are set before the pages are built.
        for (const bool dark : {false, true}) {
            appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
            for (const MvLang lang : {MvLang::zh, MvLang::en}) {
                mvApplyLang(lang);
                const QString tag = QStringLiteral("%1_%2").arg(lang == MvLang::zh ? QStringLiteral("zh") : QStringLiteral("en"),
                                                                 dark ? QStringLiteral("dark") : QStringLiteral("light"));
                // Pushes a page, gives the transition 300 ms of virtual time, saves the picture
                // and closes the page again, so the next one does not open on top of it. The cast
                // requires that callers pass an MvPage. Names come out like
                // "channel_list_zh_dark.png".
                const auto grab = [&](QWidget *page, const QString &name) {
                    auto out = world.push<QVariant>(page);
                    world.pass(300);
                    page->grab().save(dir + QStringLiteral("/%1_%2.png").arg(name, tag));
                    static_cast<MvPage *>(page)->close();
                    world.pass(300);
                };
                grab(new ChannelListPage({listed, {}, {}, [] {}}), QStringLiteral("channel_list"));
                grab(new ChannelListPage({{}, {}, {}, [] {}}), QStringLiteral("channel_list_empty"));
                CreateChannelPage::Inputs create;
                create.api = std::make_shared<ChannelApi>(ann.session);
                create.social = world.social(ann);
                grab(new CreateChannelPage(create), QStringLiteral("create_channel"));
                for (const pagetest::Account &who : {ann, bob}) {
                    ChannelInfoPage::Inputs info;
                    info.api = std::make_shared<ChannelApi>(who.session);
                    info.social = world.social(who);
                    info.channel = made;
                    // made carries Ann's role as owner; without clearing it, Bob's page would open
                    // with her role.
                    if (who.userID != ann.userID)
                        info.channel.role.clear();
                    info.onShare = [](const ChannelInfo &) {};
                    grab(new ChannelInfoPage(info),
                         who.userID == ann.userID ? QStringLiteral("info_owner") : QStringLiteral("info_stranger"));
                }
                QWidget cards;
                auto *col = new QVBoxLayout(&cards);
                for (const auto &[isPublic, mine, joined] : {std::tuple{true, false, false}, std::tuple{true, true, true},
                                                             std::tuple{false, true, false}, std::tuple{false, false, false}}) {
                    ChannelCardBubble::Inputs b;
                    b.card = ChannelCard::of(made);
                    b.card.isPublic = isPublic;
                    b.mine = mine;
                    b.joined = joined;
                    b.time = QStringLiteral("12:00");
                    b.checks = 2;
                    // The layout hands the bubble to cards as its parent, so it is deleted with
                    // cards at the end of the round.
                    col->addWidget(new ChannelCardBubble(b));
                }
                // The bubbles wrap their text, so the height depends on the width: the larger of
                // the hint and the height needed at 480 px keeps the last card from being cut.
                cards.resize(480, std::max(cards.sizeHint().height(), cards.heightForWidth(480)));
                QPalette palette = cards.palette();
                // The cards stand on no page here, so the background of the chat is put behind
                // them through the palette; it is painted only because autoFillBackground is on.
                palette.setColor(QPalette::Window, dark ? QColor(0x101820) : QColor(0xEEF1F5));
                cards.setPalette(palette);
                cards.setAutoFillBackground(true);
                cards.grab().save(dir + QStringLiteral("/cards_%1.png").arg(tag));
            }
        }
        appThemeMode().set(ThemeMode::light);
        mvApplyLang(MvLang::zh);
    }

    // The profile dialog: the fields stop at 40 and 255 characters, an emoji counting as
    // one; an empty name is refused with the toast and the dialog stays; "保存" answers
    // both trimmed.
    void profileDialog()
    {
        pagetest::PageWorld world;
        JbDialog *dialog = makeChannelProfileDialog(QStringLiteral("News"), QString());
        auto *name = dialog->findChild<ProfileField *>(QStringLiteral("channelName"));
        auto *about = dialog->findChild<ProfileField *>(QStringLiteral("channelAbout"));
        QVERIFY(name && about);
        auto out = world.push<ChannelProfileAnswer>(dialog);
        QString emoji;
        // One more than the limit. Each of these emoji is two code points and four UTF-16 units,
        // so 41 of them are 164 units; used() must still say 40, counting what the user sees as
        // one character.
        for (int i = 0; i < 41; ++i)
            emoji += QStringLiteral("👍🏽");
        name->setText(emoji);
        QCOMPARE(name->used(), 40);
        about->setText(QString(300, QLatin1Char('a')));
        // 300 letters go in and 255 stay. For plain letters size() is the same as the number of
        // characters.
        QCOMPARE(about->text().size(), 255);
        name->setText(QStringLiteral("   "));
        // Cleared before the press, so the toast checked below can only come from the refused
        // save.
        toastNotice().set(std::nullopt);
        QList<JbDialogButton *> buttons = dialog->findChildren<JbDialogButton *>();
        QCOMPARE(buttons.size(), 2);
        buttons.last()->click();
        world.pass(50);
        QCOMPARE(lastToast(), QStringLiteral("请填写频道名称"));
        // The route is still open, so the same dialog can be corrected and saved by the same
        // button below.
        QVERIFY(!out->done);
        name->setText(QStringLiteral("  Renamed "));
        about->setText(QStringLiteral(" about "));
        buttons.last()->click();
        QVERIFY(world.waitUntil([&] { return out->done; }));
        QVERIFY(out->value && *out->value);
        QCOMPARE((*out->value)->name, QStringLiteral("Renamed"));
        QCOMPARE((*out->value)->about, QStringLiteral("about"));
    }

    // A blank name is refused before anything is sent, in either language.
    void blankNameRefused_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("toast");
        QTest::newRow("zh") << int(MvLang::zh) << "请填写频道名称";
        QTest::newRow("en") << int(MvLang::en) << "Please enter a channel name";
    }
    void blankNameRefused()
    {
        QFETCH(int, lang);
        QFETCH(QString, toast);
        CreateFixture f;
        // Set after the page was built: the toast has to use the language in force at the press.
        mvApplyLang(MvLang(lang));
        f.page->nameField()->setText(QStringLiteral("   "));
        // A refusal is not an error: create() ends normally, the toast tells the user, and the
        // page stays open and idle for another try.
        QVERIFY(succeeds(f.page->create()));
        QCOMPARE(lastToast(), toast);
        QCOMPARE(f.requests(QStringLiteral("/channel/create")), 0);
        QVERIFY(!f.result->done);
        QVERIFY(!f.page->busy());
    }

    // Untouched, the kind is private; the about text of spaces goes as empty; the name is
    // trimmed; no picture, no upload.
    void createsPrivateByDefault()
    {
        CreateFixture f;
        // The service's record must hold "News": the spaces are taken off before the name is sent
        // or stored, and the channel that comes back shows it.
        f.page->nameField()->setText(QStringLiteral("  News  "));
        f.page->aboutField()->setText(QStringLiteral("   "));
        startDetached(f.page->create());
        const ChannelInfo c = f.made();
        QCOMPARE(c.name, QStringLiteral("News"));
        QCOMPARE(c.about, QString());
        QVERIFY(!c.isPublic);
        QCOMPARE(c.role, QStringLiteral("owner"));
        QCOMPARE(f.requests(QStringLiteral("/channel/create")), 1);
        QCOMPARE(f.requests(QStringLiteral("/channel/upload")), 0);
    }

    // The kind sent is the one read at the press, though the user switches it while the
    // creation runs; a second press meanwhile creates nothing more.
    void kindReadAtThePressOnceOnly()
    {
        CreateFixture f;
        f.page->setPublic(true);
        f.page->nameField()->setText(QStringLiteral("Open"));
        startDetached(f.page->create());
        // Already true here, because create() runs up to its first wait within startDetached().
        // The two buttons checked next are off for the same reason.
        QVERIFY(f.page->busy());
        QVERIFY(!f.page->createButton()->isActive());
        QVERIFY(!f.page->faceButton()->isActive());
        startDetached(f.page->create());
        // Comes after the press but before the service has answered, as the event loop has not
        // turned yet. The channel must still be public.
        f.page->setPublic(false);
        const ChannelInfo c = f.made();
        QVERIFY(c.isPublic);
        QVERIFY(!c.link().isEmpty());
        QCOMPARE(f.requests(QStringLiteral("/channel/create")), 1);
    }

    // The picture goes up after the channel exists and the channel comes back with it,
    // an address of the service's own storage that loads.
    void pictureUploadedAfterCreation()
    {
        CreateFixture f;
        const QByteArray png = pngBytes();
        f.cropped = png;
        QVERIFY(succeeds(f.page->pickFace()));
        QCOMPARE(f.page->face(), std::optional<QByteArray>(png));
        // A second pick given up at the crop keeps the first picture.
        f.cropped.reset();
        QVERIFY(succeeds(f.page->pickFace()));
        QCOMPARE(f.page->face(), std::optional<QByteArray>(png));
        f.page->nameField()->setText(QStringLiteral("Pictures"));
        startDetached(f.page->create());
        const ChannelInfo c = f.made();
        // The address contains the channel's id, which is not known until the channel exists; the
        // upload can only have followed the creation.
        QVERIFY(c.face.contains(c.id));
        QVERIFY(c.face.startsWith(f.world.server.baseUrl()));
        // Asks the service again, so the picture is shown to be stored with the channel and not
        // merely added to the answer the page returned.
        const ChannelInfo fresh = valueOf(ChannelApi(f.ann.session).info(c.id));
        QCOMPARE(fresh.face, c.face);
    }

    // A picture that fails to go up still returns the channel, without it, after the toast.
    void failedPictureStillReturnsTheChannel()
    {
        CreateFixture f;
        f.cropped = pngBytes();
        QVERIFY(succeeds(f.page->pickFace()));
        // Only uploads are made to fail. The creation before them goes through, which is why a
        // channel with its name still comes back.
        f.world.server.failUploads(5);
        f.page->nameField()->setText(QStringLiteral("Plain"));
        startDetached(f.page->create());
        const ChannelInfo c = f.made();
        QCOMPARE(c.name, QStringLiteral("Plain"));
        QVERIFY(c.face.isEmpty());
        QCOMPARE(lastToast(), QStringLiteral("头像没有上传成功，可以在频道资料里再换"));
    }

    // The service holds its side: a blank or over-long name, an over-long about text and
    // a face from anywhere but its own storage are refused.
    void serviceRefusesWhatTheFormWouldNot()
    {
        // Calls the API without any page, so the limits of the form's fields do not come into play
        // and each refusal is the service's own. Account here is not pagetest::Account, which
        // would need its namespace.
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        ChannelApi api(ann.session);
        QVERIFY(failureOf(api.create(QStringLiteral("  "), QString(), false)));
        // 41 characters, one above the limit; the about text is empty, so the name alone causes
        // the refusal.
        QVERIFY(failureOf(api.create(QString(41, QLatin1Char('n')), QString(), false)));
        // 40 emoji are 40 characters, though 80 code units.
        QString emoji;
        for (int i = 0; i < 40; ++i)
            emoji += QStringLiteral("😀");
        // Both texts are exactly at their limits, 40 and 255, and must be accepted. Counted in
        // code units, the name would be 80 and refused.
        const ChannelInfo c = valueOf(api.create(emoji, QString(255, QLatin1Char('a')), false));
        QVERIFY(failureOf(api.create(QStringLiteral("x"), QString(256, QLatin1Char('a')), false)));
        // An update carries only the fields to be changed, so each of these objects tests one
        // field alone.
        json::object outside;
        outside["face"] = jstr(QStringLiteral("https://elsewhere.example/a.png"));
        QVERIFY(failureOf(api.update(c.id, outside)));
        json::object blankName;
        blankName["name"] = jstr(QStringLiteral(" "));
        QVERIFY(failureOf(api.update(c.id, blankName)));
        json::object noFace;
        // An empty face is allowed, unlike an outside address: it means that the channel has no
        // picture.
        noFace["face"] = jstr(QString());
        QVERIFY(valueOf(api.update(c.id, noFace)).face.isEmpty());
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included in this
// same file, after the full class.
ZINDLE_TEST(TestChannelPages)
#include "tst_channel_pages.moc"
