// Opening a group member's person page: myself opens my profile editor, the mention of
// everyone and an empty ID nothing, a deleted account says so; otherwise the page opens
// when the group shows the member's ID, I own or moderate the group, or the member is
// my friend, and the refusal is told.

#include "home_screen.h"
#include "run_task.h"
#include "test_main.h"

#include "core/detached.h"
#include "home/home_people_openers.h"
#include "pages/people/peer_page.h"
#include "pages/settings/edit_profile_page.h"
#include "services/group_room.h"
#include "services/social_api.h"
#include "session/social_book.h"
#include "ui/kit/center_toast.h"
#include "ui/toolkit/motion.h"

#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeScreen;
using hometest::HomeWorld;

namespace {

const QString kMe = QStringLiteral("u-me");
const QString kOwner = QStringLiteral("u-owner");

QString lastToast() { return toastNotice().value() ? toastNotice().value()->text : QString(); }

// What opening the member comes to: "profile", "nothing", "gone", "open" or "refused".
QString memberOutcome(const QString &memberID, bool gone, const QString &privacy, bool staff, bool lead, bool isFriend)
{
    switch (memberFirstStep(kMe, memberID, gone)) {
    case MemberOpen::ownProfile:
        return QStringLiteral("profile");
    case MemberOpen::nothing:
        return QStringLiteral("nothing");
    case MemberOpen::gone:
        return QStringLiteral("gone");
    case MemberOpen::decide:
        break;
    }
    GroupRoom group;
    group.groupID = QStringLiteral("g1");
    group.ownerUserID = kOwner;
    group.settings.memberPrivacy = privacy;
    return memberPageAllowed(group, memberID, staff, lead, isFriend) ? QStringLiteral("open") : QStringLiteral("refused");
}

} // namespace

class TestMemberOpener : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setMotionEnabled(false); }

    void decision_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<bool>("gone");
        QTest::addColumn<QString>("privacy");
        QTest::addColumn<bool>("staff");
        QTest::addColumn<bool>("lead");
        QTest::addColumn<bool>("isFriend");
        QTest::addColumn<QString>("outcome");
        const QString m = QStringLiteral("u-m");
        // Who the member is decides first, whatever the group's rules.
        QTest::newRow("me, closed group") << kMe << false << "hidden" << false << false << false << "profile";
        QTest::newRow("me, gone flag ignored") << kMe << true << "open" << false << false << false << "profile";
        QTest::newRow("everyone mention") << "AtAllTag" << false << "open" << false << true << true << "nothing";
        QTest::newRow("empty ID") << "" << false << "open" << false << true << true << "nothing";
        QTest::newRow("deleted account") << m << true << "open" << false << true << true << "gone";
        // The group's member privacy.
        QTest::newRow("open") << m << false << "open" << false << false << false << "open";
        QTest::newRow("staffId, plain member") << m << false << "staffId" << false << false << false << "refused";
        QTest::newRow("staffId, admin") << m << false << "staffId" << true << false << false << "open";
        QTest::newRow("staffId, the owner") << kOwner << false << "staffId" << false << false << false << "open";
        QTest::newRow("hideIdStaff, admin") << m << false << "hideIdStaff" << true << false << false << "open";
        QTest::newRow("hideIdStaff, plain member") << m << false << "hideIdStaff" << false << false << false
                                                    << "refused";
        QTest::newRow("hidden, admin") << m << false << "hidden" << true << false << false << "refused";
        QTest::newRow("hidden, the owner") << kOwner << false << "hidden" << false << false << false << "refused";
        QTest::newRow("unknown privacy, admin") << m << false << "" << true << false << false << "refused";
        // I lead the group, or the member is my friend.
        QTest::newRow("hidden, I lead") << m << false << "hidden" << false << true << false << "open";
        QTest::newRow("hideIdStaff, I lead") << m << false << "hideIdStaff" << false << true << false << "open";
        QTest::newRow("hidden, a friend") << m << false << "hidden" << false << false << true << "open";
        QTest::newRow("staffId, a friend") << m << false << "staffId" << false << false << true << "open";
    }
    void decision()
    {
        QFETCH(QString, member);
        QFETCH(bool, gone);
        QFETCH(QString, privacy);
        QFETCH(bool, staff);
        QFETCH(bool, lead);
        QFETCH(bool, isFriend);
        QFETCH(QString, outcome);
        QCOMPARE(memberOutcome(member, gone, privacy, staff, lead, isFriend), outcome);
    }

    // Against the service: in an open group a member's page opens; once the owner hides
    // the members, a plain member who is no friend sees the refusal (in English too),
    // while the owner still opens it; myself opens my profile editor.
    void throughTheScreen_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void throughTheScreen()
    {
        QFETCH(QString, lang);
        HomeWorld world;
        mvApplyLang(lang == QLatin1String("en") ? MvLang::en : MvLang::zh);
        const Account olga = world.account(QStringLiteral("olga"));
        const Account ann = world.account(QStringLiteral("ann"));
        const Account carl = world.account(QStringLiteral("carl"));
        const QString gid = world.group(QStringLiteral("hikers"), {olga, ann, carl});
        SocialApi olgaApi(olga.session);
        const std::optional<GroupRoom> before = zt::runToEnd(olgaApi.findGroup(gid));
        QVERIFY(before);
        QCOMPARE(before->ownerUserID, olga.userID); // the first member made it

        HomeScreen screen(world, ann, HomeScreen::narrow);
        HomePageState &home = screen.home();
        QVERIFY(world.waitUntil([&] { return !home.account().people().groups().isEmpty(); }));
        startDetached(home.peopleOpeners().openMember(gid, carl.userID));
        PeerPage *peer = nullptr;
        QVERIFY(world.waitUntil([&] { return (peer = qobject_cast<PeerPage *>(screen.top())) != nullptr; }));
        QCOMPARE(peer->person().userID, carl.userID);
        peer->close();
        QVERIFY(world.waitUntil([&] { return screen.top() == screen.page(); }));

        {
            GroupRoom hidden = *before;
            hidden.settings.memberPrivacy = QStringLiteral("hidden");
            (void)zt::runToEnd(olgaApi.saveGroupPrefs(*before, hidden));
            zt::runToEnd(home.reloads().reload());
            startDetached(home.peopleOpeners().openMember(gid, carl.userID));
            QVERIFY(world.waitUntil([&] {
                return lastToast() == L(QStringLiteral("群主已设置禁止访问非好友成员资料"));
            }));
            if (lang == QLatin1String("en"))
                QVERIFY(lastToast() != QStringLiteral("群主已设置禁止访问非好友成员资料"));
            QCOMPARE(screen.top(), screen.page());
        }

        startDetached(home.peopleOpeners().openMember(gid, ann.userID));
        QVERIFY(world.waitUntil([&] { return qobject_cast<EditProfilePage *>(screen.top()) != nullptr; }));
        mvApplyLang(MvLang::zh);
    }
};

ZINDLE_TEST(TestMemberOpener)
#include "tst_member_opener.moc"
