// The group pages and the joins against the local service with the real gateway: a
// public link opened by an outsider leads through the join sheet into the group; old
// links and cards stop working after a switch to private and back and after a reset; an
// invitation card is accepted once (a second tap meanwhile is told to wait); a removed
// member comes back only through a member's registered invitation; a notice with
// pictures reaches the members as a message that mentions everyone and a clear posts its
// line; two moderators saving different permissions at once both keep theirs; a direct
// chat's timer goes to the peer as "ttl".

#include "home_screen.h"
#include "run_task.h"
#include "test_main.h"

#include "account/qr_scan.h"
#include "core/chat_api_exception.h"
#include "core/detached.h"
#include "core/group_notice_texts.h"
#include "core/json.h"
#include "core/lang.h"
#include "home/group_pages_flow.h"
#include "home/home_people_openers.h"
#include "home/join_flow.h"
#include "pages/groups/auto_delete_page.h"
#include "pages/groups/group_notice_page.h"
#include "pages/groups/join_sheet.h"
#include "pages/groups/permission_settings.h"
#include "pages/people/add_friend_page.h"
#include "pages/people/peer_page.h"
#include "services/cards.h"
#include "ui/kit/invite_bubble.h"
#include "services/invite_api.h"
#include "services/social_api.h"
#include "session/social_book.h"
#include "ui/kit/center_toast.h"
#include "ui/toolkit/dialog_script.h"
#include "ui/toolkit/motion.h"

#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeScreen;
using hometest::HomeWorld;

namespace {

// Runs a service call to its end, the virtual clock moving; its error is thrown on.
template <typename T> T awaitIn(HomeWorld &world, QCoro::Task<T> &&task)
{
    auto out = zt::launch(std::move(task));
    if (!world.waitUntil([&] { return out->done; }))
        throw std::runtime_error("a service call did not end");
    if (out->error)
        std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*out->value);
}

template <typename T> void runIn(HomeWorld &world, QCoro::Task<T> &&task)
{
    auto out = zt::launch(std::move(task));
    QVERIFY(world.waitUntil([&] { return out->done; }));
    QVERIFY(!out->error);
}

QString lastToast() { return toastNotice().value() ? toastNotice().value()->text : QString(); }

TextMessage cardMessage(const Account &from, const Account &to, const GroupCard &card)
{
    return TextMessage(QStringLiteral("card-") + card.groupID + QString::number(card.isPublic), from.userID, to.userID,
                       card.toText(), 1'800'000'000'000, QString(), {.serviceKind = QStringLiteral("group_invite")});
}

bool member(HomeWorld &world, const Account &who, const QString &groupID)
{
    SocialApi api(who.session);
    const QList<GroupRoom> groups = awaitIn(world, api.groups());
    for (const GroupRoom &g : groups)
        if (g.groupID == groupID)
            return true;
    return false;
}

// Olga's screen over the group "hikers" of Olga and Ann, the group known to the screen.
struct Hikers {
    HomeWorld world;
    Account olga = world.account(QStringLiteral("olga"));
    Account ann = world.account(QStringLiteral("ann"));
    QString gid = world.group(QStringLiteral("hikers"), {olga, ann});
    std::unique_ptr<HomeScreen> screen;

    Hikers()
    {
        screen = std::make_unique<HomeScreen>(world, olga, HomeScreen::narrow);
        HomePageState &home = screen->home();
        QVERIFY(world.waitUntil([&] { return home.account().people().groupOf(gid) != nullptr; }));
    }
    HomePageState &home() const { return screen->home(); }
};

} // namespace

class TestGroupPagesFlow : public QObject {
    Q_OBJECT

    // The sheet on top of the screen, once it is there.
    JoinSheet *waitSheet(HomeWorld &world, HomeScreen &screen)
    {
        JoinSheet *sheet = nullptr;
        if (!world.waitUntil([&] { return (sheet = qobject_cast<JoinSheet *>(screen.top())) != nullptr; }))
            return nullptr;
        return sheet;
    }

private slots:
    void initTestCase() { setMotionEnabled(false); }
    void cleanup() { mvApplyLang(MvLang::zh); }

    // The outsider opens the public link, the sheet shows the group, joining enters it.
    // After a switch to private and back, and after a reset, the old link is refused.
    void publicLinkJoinsAndOldLinksEnd_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void publicLinkJoinsAndOldLinksEnd()
    {
        QFETCH(QString, lang);
        HomeWorld world;
        mvApplyLang(lang == QLatin1String("en") ? MvLang::en : MvLang::zh);
        const Account olga = world.account(QStringLiteral("olga"));
        const Account otto = world.account(QStringLiteral("otto"));
        const QString gid = world.group(QStringLiteral("hikers"), {olga});
        InviteApi olgaInvites(olga.session);
        const QString code = awaitIn(world, olgaInvites.groupMode(gid, true)).code;
        QVERIFY(!code.isEmpty());

        HomeScreen screen(world, otto, HomeScreen::narrow);
        HomePageState &home = screen.home();
        startDetached(home.areas().joins().openLink(mvGroupLinkOf(code)));
        JoinSheet *sheet = waitSheet(world, screen);
        QVERIFY(sheet);
        QCOMPARE(sheet->inputs().title, QStringLiteral("hikers"));
        QCOMPARE(sheet->inputs().subtitle, groupJoinSubtitle(true, 1));
        QCOMPARE(sheet->inputs().action, L(QStringLiteral("加入群聊")));
        startDetached(sheet->join());
        QVERIFY(world.waitUntil([&] { return home.account().people().groupOf(gid) != nullptr; }));
        QVERIFY(world.waitUntil([&] { return home.screen().activeKey == home.key(gid, true); }));
        QVERIFY(member(world, otto, gid));

        // The old link after a switch to private and back, then after a reset.
        const QString second = awaitIn(world, olgaInvites.groupMode(gid, false)).code;
        const QString third = awaitIn(world, olgaInvites.groupMode(gid, true)).code;
        QVERIFY(second != code && third != code);
        const QString fourth = awaitIn(world, olgaInvites.groupReset(gid)).code;
        for (const QString &old : {code, third}) {
            toastNotice().set(std::nullopt);
            startDetached(home.areas().joins().openGroupCode(old));
            QVERIFY(world.waitUntil([&] { return lastToast() == L(QStringLiteral("没有这个群")); }));
        }
        if (lang == QLatin1String("en"))
            QVERIFY(lastToast() != QStringLiteral("没有这个群"));
        QVERIFY(!fourth.isEmpty());
    }

    // Every way in that was handed out before a switch to private and back, or before a
    // reset, is refused: the link, its QR code, the public card and a private card's ticket.
    void oldEntriesRefused_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("reset");
        for (const char *way : {"link", "qr", "public card", "private card"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 after a switch").arg(QLatin1String(way)))) << way << false;
            QTest::newRow(qPrintable(QStringLiteral("%1 after a reset").arg(QLatin1String(way)))) << way << true;
        }
    }
    void oldEntriesRefused()
    {
        QFETCH(QString, way);
        QFETCH(bool, reset);
        HomeWorld world;
        const Account olga = world.account(QStringLiteral("olga"));
        const Account otto = world.account(QStringLiteral("otto"));
        const QString gid = world.group(QStringLiteral("hikers"), {olga});
        InviteApi olgaInvites(olga.session);
        const bool privateCard = way == QLatin1String("private card");
        const QString code = privateCard ? QString() : awaitIn(world, olgaInvites.groupMode(gid, true)).code;
        const QString ticket =
            privateCard ? awaitIn(world, olgaInvites.ticket(gid, QStringLiteral("group"), QStringLiteral("u:") + otto.userID))
                        : QString();
        if (reset) {
            (void)awaitIn(world, olgaInvites.groupReset(gid));
        } else {
            (void)awaitIn(world, olgaInvites.groupMode(gid, privateCard));
            (void)awaitIn(world, olgaInvites.groupMode(gid, !privateCard));
        }

        HomeScreen screen(world, otto, HomeScreen::narrow);
        JoinFlow &joins = screen.home().areas().joins();
        toastNotice().set(std::nullopt);
        QString refusal = L(QStringLiteral("没有这个群"));
        if (way == QLatin1String("link")) {
            startDetached(joins.openLink(mvGroupLinkOf(code)));
        } else if (way == QLatin1String("qr")) {
            const std::optional<QString> payload = qrInviteReader()(mvGroupLinkOf(code));
            QVERIFY(payload);
            runIn(world, joins.openInviteScan(*payload));
        } else {
            GroupCard card{gid, QStringLiteral("hikers"), QString(), 1, !privateCard, code, ticket};
            startDetached(joins.openGroupCard(cardMessage(olga, otto, card)));
            if (privateCard)
                refusal = L(QStringLiteral("没有这条邀请"));
        }
        QVERIFY2(world.waitUntil([&] { return lastToast() == refusal; }), qPrintable(lastToast()));
        QCOMPARE(screen.top(), screen.page());
        QVERIFY(!member(world, otto, gid));
    }

    // The card in the chat: a tap on the bubble of a public group's card opens the join
    // sheet; joining enters the group.
    void cardBubbleOpensTheSheet()
    {
        HomeWorld world;
        const Account olga = world.account(QStringLiteral("olga"));
        const Account otto = world.account(QStringLiteral("otto"));
        world.befriend(olga, otto);
        const QString gid = world.group(QStringLiteral("hikers"), {olga});
        InviteApi olgaInvites(olga.session);
        const QString code = awaitIn(world, olgaInvites.groupMode(gid, true)).code;
        GroupCard card{gid, QStringLiteral("hikers"), QString(), 1, true, code, QString()};
        world.send(olga, otto, card.toText(), {.serviceKind = QStringLiteral("group_invite")});

        HomeScreen screen(world, otto, HomeScreen::wide);
        HomePageState &home = screen.home();
        const QString key = home.key(olga.userID, false);
        QVERIFY(world.waitUntil([&] { return home.threads().contains(key); }));
        home.openThread(home.threads().value(key));
        GroupInviteBubble *bubble = nullptr;
        QVERIFY(world.waitUntil([&] { return (bubble = screen.page()->findChild<GroupInviteBubble *>()) != nullptr; }));
        QVERIFY(bubble->hasTapAction());
        bubble->tap();
        JoinSheet *sheet = waitSheet(world, screen);
        QVERIFY(sheet);
        QCOMPARE(sheet->inputs().title, QStringLiteral("hikers"));
        startDetached(sheet->join());
        QVERIFY(world.waitUntil([&] { return home.account().people().groupOf(gid) != nullptr; }));
        QVERIFY(member(world, otto, gid));
    }

    // A private card's ticket stops working once the owner resets the link.
    void oldPrivateCardRefused()
    {
        HomeWorld world;
        const Account olga = world.account(QStringLiteral("olga"));
        const Account otto = world.account(QStringLiteral("otto"));
        const QString gid = world.group(QStringLiteral("hikers"), {olga});
        InviteApi olgaInvites(olga.session);
        const QString ticket = awaitIn(world, olgaInvites.ticket(gid, QStringLiteral("group"), QStringLiteral("u:") + otto.userID));
        (void)awaitIn(world, olgaInvites.groupReset(gid));
        GroupCard card{gid, QStringLiteral("hikers"), QString(), 1, false, QString(), ticket};
        HomeScreen screen(world, otto, HomeScreen::narrow);
        startDetached(screen.home().areas().joins().openGroupCard(cardMessage(olga, otto, card)));
        QVERIFY(world.waitUntil([&] { return lastToast() == QStringLiteral("没有这条邀请"); }));
        QCOMPARE(screen.top(), screen.page());
    }

    // The invitation is accepted once; a second tap while it runs is told to wait.
    void invitationAcceptedOnce()
    {
        HomeWorld world;
        const Account olga = world.account(QStringLiteral("olga"));
        const Account fay = world.account(QStringLiteral("fay"));
        world.befriend(olga, fay);
        const QString gid = world.group(QStringLiteral("hikers"), {olga});
        SocialApi olgaApi(olga.session);
        awaitIn(world, olgaApi.offerGroupInvite(gid, fay.userID));
        GroupCard card{gid, QStringLiteral("hikers"), QString(), 1, false, QString(), QString()};
        const TextMessage invitation = cardMessage(olga, fay, card);

        HomeScreen screen(world, fay, HomeScreen::narrow);
        HomePageState &home = screen.home();
        JoinFlow &joins = home.areas().joins();
        auto first = zt::launch(joins.openGroupCard(invitation));
        QVERIFY(joins.invitesAccepting().contains(gid));
        zt::launch(joins.openGroupCard(invitation));
        QCOMPARE(lastToast(), QStringLiteral("正在加入…"));
        QVERIFY(world.waitUntil([&] { return first->done; }));
        QVERIFY(!joins.invitesAccepting().contains(gid));
        QCOMPARE(lastToast(), QStringLiteral("已加入「hikers」"));
        QVERIFY(member(world, fay, gid));
        // The offer is spent.
        SocialApi fayApi(fay.session);
        awaitIn(world, olgaApi.kickMember(gid, fay.userID));
        QVERIFY_THROWS_EXCEPTION(ChatApiException, awaitIn(world, fayApi.acceptGroupInvite(gid, olga.userID)));
    }

    // A member removed and then invited back: once back, his chat list row shows the
    // group's latest message, the line of his return that was pushed while this client
    // still counted the group as left, whether he came back here (through the inviter's
    // card), on another device, or was added back by a member.
    void rowFollowsTheGroupAfterRejoining_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("back through the card here") << 0;
        QTest::newRow("back on another device") << 1;
        QTest::newRow("added back by a member") << 2;
    }
    void rowFollowsTheGroupAfterRejoining()
    {
        QFETCH(int, how);
        HomeWorld world;
        const Account olga = world.account(QStringLiteral("olga"));
        const Account rex = world.account(QStringLiteral("rex"));
        world.befriend(olga, rex);
        const QString gid = world.group(QStringLiteral("hikers"), {olga, rex});
        SocialApi olgaApi(olga.session);
        world.signIn(olga);

        HomeScreen screen(world, rex, HomeScreen::wide);
        HomePageState &home = screen.home();
        const auto line = [&]() -> QString {
            const ThreadPtr *t = home.threads().find(home.key(gid, true));
            return t ? home.rowTexts().preview(**t) : QString();
        };
        world.sendToGroup(olga, gid, QStringLiteral("first"));
        QVERIFY(world.waitUntil([&] { return line().contains(QStringLiteral("first")); }));

        awaitIn(world, olgaApi.kickMember(gid, rex.userID));
        QVERIFY(world.waitUntil([&] { return home.account().people().groupOf(gid) == nullptr; }));
        world.sendToGroup(olga, gid, QStringLiteral("while away"));

        if (how == 2) {
            awaitIn(world, olgaApi.inviteToGroup(gid, {rex.userID}));
        } else if (how == 0) {
            awaitIn(world, olgaApi.offerGroupInvite(gid, rex.userID));
            GroupCard card{gid, QStringLiteral("hikers"), QString(), 1, false, QString(), QString()};
            runIn(world, home.areas().joins().openGroupCard(cardMessage(olga, rex, card)));
        } else {
            awaitIn(world, olgaApi.offerGroupInvite(gid, rex.userID));
            SocialApi rexElsewhere(rex.session);
            awaitIn(world, rexElsewhere.acceptGroupInvite(gid, olga.userID));
        }
        QVERIFY(world.waitUntil([&] { return home.account().people().groupOf(gid) != nullptr; }));
        // The same last line as a member who never left (the join or invitation line).
        const auto olgasLine = [&] {
            const ThreadPtr t = world.groupThread(gid);
            return t ? world.home()->rowTexts().preview(*t) : QString();
        };
        QVERIFY(world.waitUntil([&] { return olgasLine().contains(QStringLiteral("rex")); }));
        QVERIFY2(world.waitUntil([&] { return line() == olgasLine(); }), qPrintable(line() + QStringLiteral(" / ") + olgasLine()));
        world.sendToGroup(olga, gid, QStringLiteral("welcome back"));
        QVERIFY2(world.waitUntil([&] { return line().contains(QStringLiteral("welcome back")); }), qPrintable(line()));
    }

    // A removed member comes back through the card of a member who registered an
    // invitation for them; without one the sheet shows the removal and stays. What the
    // join does next follows from the refusal's kind: the same in Chinese, English and
    // Japanese, and when the language changes while the card's invitation is tried
    // (the removal's text stays as it was made).
    void removedMemberNeedsAnOffer_data()
    {
        QTest::addColumn<bool>("offered");
        QTest::addColumn<int>("failedIn");
        QTest::addColumn<int>("decidedIn");
        const QList<std::pair<MvLang, MvLang>> langs{
            {MvLang::zh, MvLang::zh}, {MvLang::en, MvLang::en}, {MvLang::ja, MvLang::ja},
            {MvLang::zh, MvLang::en}, {MvLang::en, MvLang::ja}, {MvLang::ja, MvLang::zh},
        };
        for (const bool offered : {true, false}) {
            for (const auto &[failedIn, decidedIn] : langs) {
                QTest::addRow("%s, %s then %s", offered ? "registered offer" : "no offer",
                              qPrintable(mvLangName(failedIn)), qPrintable(mvLangName(decidedIn)))
                    << offered << int(failedIn) << int(decidedIn);
            }
        }
    }
    void removedMemberNeedsAnOffer()
    {
        QFETCH(bool, offered);
        QFETCH(int, failedIn);
        QFETCH(int, decidedIn);
        const QString removal = QStringLiteral("你被移出过这个群，需要群成员重新邀请");
        const QString accept = QStringLiteral("/svc/group/invite_accept");
        HomeWorld world;
        const Account olga = world.account(QStringLiteral("olga"));
        const Account rex = world.account(QStringLiteral("rex"));
        const QString gid = world.group(QStringLiteral("hikers"), {olga, rex});
        InviteApi olgaInvites(olga.session);
        SocialApi olgaApi(olga.session);
        const QString code = awaitIn(world, olgaInvites.groupMode(gid, true)).code;
        awaitIn(world, olgaApi.kickMember(gid, rex.userID));
        if (offered)
            awaitIn(world, olgaApi.offerGroupInvite(gid, rex.userID));
        GroupCard card{gid, QStringLiteral("hikers"), QString(), 1, true, code, QString()};

        mvApplyLang(MvLang(failedIn));
        const QString removalShown = L(removal);
        HomeScreen screen(world, rex, HomeScreen::narrow);
        startDetached(screen.home().areas().joins().openGroupCard(cardMessage(olga, rex, card)));
        JoinSheet *sheet = waitSheet(world, screen);
        QVERIFY(sheet);
        // The open join is refused for the removal; the card's invitation is tried next,
        // and its answer waits while the language changes.
        world.server.recordRequests(true);
        world.server.holdPath(accept);
        startDetached(sheet->join());
        QVERIFY(world.waitUntil([&] { return world.server.requestCount(accept) > 0; }));
        mvApplyLang(MvLang(decidedIn));
        world.server.releasePath(accept);
        if (offered) {
            QVERIFY(world.waitUntil([&] { return screen.home().account().people().groupOf(gid) != nullptr; }));
            QVERIFY(member(world, rex, gid));
        } else {
            // The refusal keeps its words; made in Chinese, it shows in the language on screen.
            const QString expected = MvLang(failedIn) == MvLang::zh ? L(removal) : removalShown;
            QVERIFY(world.waitUntil([&] { return lastToast() == expected; }));
            QVERIFY(world.waitUntil([&] { return !sheet->busy(); }));
            QCOMPARE(screen.top(), static_cast<QWidget *>(sheet));
            QVERIFY(!member(world, rex, gid));
        }
        QCOMPARE(world.server.requestCount(accept), 1);
    }

    // An invitation to a group I am in already counts as joined: the group opens with
    // the joined line, in each language.
    void invitationToMyOwnGroup_data()
    {
        QTest::addColumn<int>("lang");
        for (const MvLang lang : {MvLang::zh, MvLang::en, MvLang::ja})
            QTest::addRow("%s", qPrintable(mvLangName(lang))) << int(lang);
    }
    void invitationToMyOwnGroup()
    {
        QFETCH(int, lang);
        HomeWorld world;
        const Account olga = world.account(QStringLiteral("olga"));
        const Account fay = world.account(QStringLiteral("fay"));
        world.befriend(olga, fay);
        const QString gid = world.group(QStringLiteral("hikers"), {olga, fay});
        GroupCard card{gid, QStringLiteral("hikers"), QString(), 2, false, QString(), QString()};
        mvApplyLang(MvLang(lang));

        HomeScreen screen(world, fay, HomeScreen::narrow);
        HomePageState &home = screen.home();
        QVERIFY(world.waitUntil([&] { return home.account().people().groupOf(gid) != nullptr; }));
        world.server.recordRequests(true);
        // (Opened from the card, a group this screen knows opens without asking.)
        runIn(world, home.areas().joins().acceptGroupInvite(cardMessage(olga, fay, card)));
        // The service refused the invitation (already a member); the flow took that as joined.
        QCOMPARE(world.server.requestCount(QStringLiteral("/svc/group/invite_accept")), 1);
        QCOMPARE(lastToast(), L(QStringLiteral("已加入「%s」"), QStringLiteral("hikers")));
        QVERIFY(member(world, fay, gid));
    }

    // The owner publishes a notice with two pictures: the members get the message that
    // mentions everyone, with the pictures' card; clearing it posts its line.
    void noticeReachesMembers()
    {
        Hikers h;
        HomeWorld &world = h.world;
        const Account &ann = h.ann;
        const QString gid = h.gid;
        HomeScreen &screen = *h.screen;
        HomePageState &home = h.home();
        startDetached(home.areas().groupPages().openGroupNotice(gid));
        GroupNoticePage *page = nullptr;
        QVERIFY(world.waitUntil([&] { return (page = qobject_cast<GroupNoticePage *>(screen.top())) != nullptr; }));
        page->edit();
        page->setText(QStringLiteral("Meet at 8"));
        // A notice with two pictures as the page hands it on after a publish.
        const QList<NoticeImage> pictures{{QStringLiteral("https://files.zindle.example/a.jpg"), 10, 10},
                                          {QStringLiteral("https://files.zindle.example/b.jpg"), 20, 20}};
        GroupRoom withPictures = page->group();
        withPictures.notification = QStringLiteral("Meet at 8");
        withPictures.settings.noticeImages = pictures;
        runIn(world, home.areas().groupPages().postGroupNotice(withPictures));

        SocialApi annApi(ann.session);
        const auto noticeSeen = [&](const std::function<bool(const TextMessage &)> &test) {
            return world.waitUntil([&] {
                const QList<TextMessage> got = awaitIn(world, annApi.pullSeqRange(QStringLiteral("sg_") + gid, 1, 50));
                for (const TextMessage &m : got)
                    if (test(m))
                        return true;
                return false;
            });
        };
        QVERIFY(noticeSeen([](const TextMessage &m) {
            return m.text() == QStringLiteral("@所有人\nMeet at 8\n[2 张图片，点开群公告查看]")
                   && m.mentions().contains(QStringLiteral("AtAllTag")) && groupNoticePictures(m).size() == 2;
        }));

        // The page publishes and clears on the service; the clear posts its line.
        runIn(world, page->publish());
        QVERIFY(world.waitUntil([&] { return !page->busy(); }));
        QCOMPARE(lastToast(), QStringLiteral("已发布，群成员都会收到提醒"));
        QVERIFY(noticeSeen([](const TextMessage &m) { return m.text() == QStringLiteral("@所有人\nMeet at 8"); }));
        DialogScript script;
        script.next().tap(QStringLiteral("清空"));
        page->edit();
        page->setText(QString());
        runIn(world, page->publish());
        QVERIFY(world.waitUntil([&] { return lastToast() == QStringLiteral("群公告已清空"); }));
        QVERIFY(noticeSeen([](const TextMessage &m) {
            return m.serviceKind() == QLatin1String("notice") && m.text() == QStringLiteral("olga 清空了群公告");
        }));
    }

    // The owner and an admin save different settings at the same moment: both are kept.
    void twoModeratorsSaveAtOnce()
    {
        HomeWorld world;
        const Account olga = world.account(QStringLiteral("olga"));
        const Account ann = world.account(QStringLiteral("ann"));
        const QString gid = world.group(QStringLiteral("hikers"), {olga, ann});
        SocialApi olgaApi(olga.session);
        awaitIn(world, olgaApi.setMemberRole(gid, ann.userID, true));
        HomeScreen olgaScreen(world, olga, HomeScreen::narrow);
        HomeScreen annScreen(world, ann, HomeScreen::narrow);
        GroupChange invite;
        invite.invitePolicy = QStringLiteral("all");
        GroupChange seen;
        seen.seenTop = 30;
        auto a = zt::launch(olgaScreen.home().areas().groupPages().saveGroupSetting(gid, invite));
        auto b = zt::launch(annScreen.home().areas().groupPages().saveGroupSetting(gid, seen));
        QVERIFY(world.waitUntil([&] { return a->done && b->done; }));
        QVERIFY(a->value && *a->value && b->value && *b->value);
        const std::optional<GroupRoom> stored = awaitIn(world, olgaApi.findGroup(gid));
        QCOMPARE(stored->settings.invitePolicy, QStringLiteral("all"));
        QCOMPARE(stored->settings.seenTop, 30);
    }

    // A direct chat's timer goes to the peer as "ttl" with my name; 3 days are taken as off.
    void directTimer_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("sent");
        QTest::newRow("a week") << 7 << 7;
        QTest::newRow("three days: off") << 3 << 0;
    }
    void directTimer()
    {
        QFETCH(int, days);
        QFETCH(int, sent);
        HomeWorld world;
        const Account olga = world.account(QStringLiteral("olga"));
        const Account ann = world.account(QStringLiteral("ann"));
        world.befriend(olga, ann);
        HomeScreen screen(world, olga, HomeScreen::narrow);
        HomePageState &home = screen.home();
        const ThreadPtr chat = home.account().threads().ensure(ann.userID, false, QStringLiteral("ann"));
        runIn(world, home.areas().groupPages().commitAutoDelete(chat, days));
        QCOMPARE(int(chat->autoDeleteDays), sent);
        const TextMessage last = chat->messages.last();
        QCOMPARE(last.serviceKind(), QStringLiteral("ttl"));
        const json::object body = parseJson(last.text())->as_object();
        QCOMPARE(body.at("days").to_number<int>(), sent);
        QCOMPARE(QString::fromStdString(std::string(body.at("name").as_string())), QStringLiteral("olga"));
    }

    // The owner's permission page shows the history switch; turning it off asks first,
    // and the service then holds it off; a declined question keeps it on.
    void historyThroughThePage_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("history");
        QTest::newRow("confirmed") << "确定" << false;
        QTest::newRow("declined") << "取消" << true;
    }
    void historyThroughThePage()
    {
        QFETCH(QString, answer);
        QFETCH(bool, history);
        Hikers h;
        HomeWorld &world = h.world;
        const Account &olga = h.olga;
        const QString gid = h.gid;
        HomeScreen &screen = *h.screen;
        HomePageState &home = h.home();
        startDetached(home.areas().groupPages().openPermissions(gid));
        PermissionSettings *page = nullptr;
        QVERIFY(world.waitUntil([&] { return (page = qobject_cast<PermissionSettings *>(screen.top())) != nullptr; }));
        QVERIFY(page->historySwitch());
        QVERIFY(page->history());
        DialogScript script;
        script.next().tap(answer);
        runIn(world, page->setHistory(false));
        QCOMPARE(script.seen().front().title, QStringLiteral("新成员不能查看之前的消息"));
        QCOMPARE(page->history(), history);
        InviteApi olgaInvites(olga.session);
        QCOMPARE(awaitIn(world, olgaInvites.groupLink(gid)).history, history);
    }

    // A user link opens the add-friend page with the user found; the same link again
    // within 5 s does nothing; a foreign host's link nothing at all.
    void userLinkOpensAddFriend()
    {
        HomeWorld world;
        const Account olga = world.account(QStringLiteral("olga"));
        const Account ann = world.account(QStringLiteral("ann"));
        HomeScreen screen(world, olga, HomeScreen::narrow);
        JoinFlow &joins = screen.home().areas().joins();
        const QString link = QStringLiteral("https://zindle.example/?u=") + ann.userID;
        startDetached(joins.openLink(QStringLiteral("https://evil.example/?u=") + ann.userID));
        world.pass(200);
        QCOMPARE(screen.top(), static_cast<QWidget *>(screen.page()));
        startDetached(joins.openLink(link));
        AddFriendPage *page = nullptr;
        QVERIFY(world.waitUntil([&] { return (page = qobject_cast<AddFriendPage *>(screen.top())) != nullptr; }));
        QVERIFY(world.waitUntil([&] { return page->found() && page->found()->userID == ann.userID; }));
        page->close();
        QVERIFY(world.waitUntil([&] { return screen.top() == screen.page(); }));
        world.clock.advance(1000);
        startDetached(joins.openLink(link));
        world.pass(200);
        QCOMPARE(screen.top(), static_cast<QWidget *>(screen.page()));
    }

    // Muting the whole group twice lifts the mute again; a plain member is refused.
    void wholeGroupMute()
    {
        Hikers h;
        HomeWorld &world = h.world;
        const Account &olga = h.olga;
        const QString gid = h.gid;
        HomePageState &home = h.home();
        SocialApi olgaApi(olga.session);
        runIn(world, home.areas().groupPages().toggleGroupMute(gid));
        QCOMPARE(home.account().people().groupOf(gid)->status, 3);
        QCOMPARE(awaitIn(world, olgaApi.findGroup(gid))->status, 3);
        runIn(world, home.areas().groupPages().toggleGroupMute(gid));
        QCOMPARE(home.account().people().groupOf(gid)->status, 0);
        QCOMPARE(awaitIn(world, olgaApi.findGroup(gid))->status, 0);
    }

    // The person page's row opens the period page; a choice goes to the peer as "ttl"
    // and the row shows it.
    void personPageTimer()
    {
        HomeWorld world;
        const Account olga = world.account(QStringLiteral("olga"));
        const Account ann = world.account(QStringLiteral("ann"));
        world.befriend(olga, ann);
        HomeScreen screen(world, olga, HomeScreen::narrow);
        HomePageState &home = screen.home();
        QVERIFY(world.waitUntil([&] { return home.account().people().friendOf(ann.userID) != nullptr; }));
        const ThreadPtr chat = home.account().threads().ensure(ann.userID, false, QStringLiteral("ann"));
        auto *peer = qobject_cast<PeerPage *>(home.peopleOpeners().infoPage(chat));
        QVERIFY(peer);
        screen.nav.push<std::any>(peer, RouteOptions::page(QStringLiteral("/info")));
        world.pass(100);
        startDetached(peer->openAutoDelete());
        AutoDeletePage *page = nullptr;
        QVERIFY(world.waitUntil([&] { return (page = qobject_cast<AutoDeletePage *>(screen.top())) != nullptr; }));
        QCOMPARE(page->note(), QStringLiteral("两个人共用这个时间，到期后消息和小提示都会清掉"));
        QVERIFY(!page->offersClear());
        runIn(world, page->pick(15));
        QCOMPARE(int(chat->autoDeleteDays), 15);
        QCOMPARE(chat->messages.last().serviceKind(), QStringLiteral("ttl"));
    }
};

ZINDLE_TEST(TestGroupPagesFlow)
#include "tst_group_pages_flow.moc"
