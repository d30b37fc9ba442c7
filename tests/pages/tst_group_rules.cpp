// The group info page's rules without widgets: what each role sees, who may remove or mute
// whom, the member browser's filter, the introduction quoted in the change line, and the
// mute times with the countdown on the virtual clock.

#include "test_main.h"

#include "core/clock.h"
#include "core/lang.h"
#include "core/mute_time.h"
#include "pages/groups/group_rules.h"
#include "services/group_member.h"
#include "ui/kit/mute_countdown.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QTest>

using namespace mv;

namespace {

// An empty nick falls back to the ID, so entries made from two arguments still have a name to
// show. Only isEmpty is tested: a nick of spaces is kept as given.
GroupMember grMember(const QString &id, int64_t level, const QString &nick = QString())
{
    GroupMember m;
    m.userID = id;
    m.nickname = nick.isEmpty() ? id : nick;
    m.roleLevel = level;
    return m;
}

// The recorded owner has the same ID as the level-100 member of grRoster, so a test can find the
// owner from the record alone, from the roster alone, or from both.
GroupRoom grGroup(bool isPublic, const QString &invitePolicy = QStringLiteral("admin"))
{
    GroupRoom g;
    g.groupID = QStringLiteral("g1");
    g.name = QStringLiteral("Team");
    g.ownerUserID = QStringLiteral("owner");
    g.isPublic = isPublic;
    g.settings.invitePolicy = invitePolicy;
    return g;
}

// The IDs double as the "me" and "target" values of the data tables. Levels 100, 60 and 20 stand
// for the owner, an admin and a plain member.
QList<GroupMember> grRoster()
{
    return {grMember(QStringLiteral("owner"), 100), grMember(QStringLiteral("admin"), 60), grMember(QStringLiteral("plain"), 20)};
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name plus _data, and init() before
// every row. Values streamed into a row must have exactly the type of their column, hence the
// int(...), qint64(...) and LL spellings below; plain literals go into QString columns.
class TestGroupRules : public QObject {
    Q_OBJECT
private slots:
    // The language is state of the whole process. membersLine, membersTitle and muteTexts leave
    // another one set, and the Chinese texts expected elsewhere would then fail.
    void init() { mvApplyLang(MvLang::zh); }

    // The table of what each role sees, before and after the members load.
    void roleTable_data()
    {
        QTest::addColumn<QString>("me");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("isPublic");
        QTest::addColumn<QString>("invitePolicy");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("avatarMenu");
        // The two possible action bars differ in "邀请" alone, so each row below also says whether
        // that role may invite.
        const QStringList all{"免打扰", "搜索", "邀请", "成员"};
        const QStringList noInvite{"免打扰", "搜索", "成员"};
        // With no members loaded the role can only come from ownerUserID in the group record. That
        // is enough for the full owner's page, which ends in "解散群组" where the other roles get
        // "退出群组".
        QTest::newRow("owner, before members, public")
            << "owner" << false << true << "admin" << "code123456"
            << all
            << QStringList{"群公告", "置顶消息", "群链接", "分享群聊", "群类型", "重置邀请", "自动清理聊天记录", "群资料", "群头像",
                           "权限", "全员禁言", "解散群组"}
            << true;
        // The record names only the owner, so an admin is unknown until the roster arrives: no
        // invite, no profile rows and no avatar menu, although the invite policy is "admin".
        QTest::newRow("admin before members sees a member's page")
            << "admin" << false << true << "admin" << "code123456" << noInvite
            << QStringList{"群公告", "置顶消息", "群链接", "分享群聊", "自动清理聊天记录", "退出群组"} << false;
        // Same input as the row before except for the roster. It adds "邀请", "群资料", "群头像", "权限" and
        // the avatar menu, while "群类型", "重置邀请" and "全员禁言" stay with the owner.
        QTest::newRow("admin after members")
            << "admin" << true << true << "admin" << "code123456" << all
            << QStringList{"群公告", "置顶消息", "群链接", "分享群聊", "自动清理聊天记录", "群资料", "群头像", "权限", "退出群组"}
            << true;
        // The policy takes away the invite action alone; the admin's profile, avatar and
        // permission rows remain. A private group with no code has no link rows either.
        QTest::newRow("admin under the owner-only invite policy")
            << "admin" << true << false << "owner" << "" << noInvite
            << QStringList{"群公告", "置顶消息", "自动清理聊天记录", "群资料", "群头像", "权限", "退出群组"} << true;
        // A private group offers the invitation card in place of the link and share rows, and only
        // to someone who may invite: the next row has the same code under policy "admin" and gets
        // no card.
        QTest::newRow("member, private group, invite policy all")
            << "plain" << true << false << "all" << "code123456" << all
            << QStringList{"群公告", "置顶消息", "发送邀请卡片", "自动清理聊天记录", "退出群组"} << false;
        QTest::newRow("member, private group")
            << "plain" << true << false << "admin" << "code123456" << noInvite
            << QStringList{"群公告", "置顶消息", "自动清理聊天记录", "退出群组"} << false;
        // An empty code hides the link and share rows even in a public group, so the page never
        // offers a link it does not have.
        QTest::newRow("public group whose link failed to load")
            << "plain" << true << true << "admin" << "" << noInvite
            << QStringList{"群公告", "置顶消息", "自动清理聊天记录", "退出群组"} << false;
    }
    void roleTable()
    {
        QFETCH(QString, me);
        QFETCH(bool, loaded);
        QFETCH(bool, isPublic);
        QFETCH(QString, invitePolicy);
        QFETCH(QString, code);
        QFETCH(QStringList, actions);
        QFETCH(QStringList, rows);
        QFETCH(bool, avatarMenu);
        const GroupRoom g = grGroup(isPublic, invitePolicy);
        // Members not yet loaded are passed as an empty list, the state the page is in before the
        // roster arrives.
        const GroupRole role = groupRoleOf(g, loaded ? grRoster() : QList<GroupMember>{}, me);
        const GroupInfoLayout plan = groupInfoLayout(g, role, groupLinkShown(g, code));
        // Whole lists are compared, so a row or action in the wrong place fails just as a missing
        // one does.
        QCOMPARE(plan.actions, actions);
        QCOMPARE(plan.rows(), rows);
        QCOMPARE(plan.avatarMenu, avatarMenu);
    }

    // A whole-group mute turns the owner's row over; a member with level 100 in the list
    // counts as owner even when the record names another.
    void ownerRowsFollowTheGroup()
    {
        GroupRoom g = grGroup(false);
        // With this status the row reads "解除全员禁言"; the owner's row in roleTable, whose group keeps
        // the default status, reads "全员禁言". The roster is empty, so the owner is taken from the
        // record.
        g.status = 3;
        QVERIFY(groupInfoLayout(g, groupRoleOf(g, {}, QStringLiteral("owner")), QString()).rows().contains(QStringLiteral("解除全员禁言")));
        // Now the record points elsewhere and only level 100 in the roster can make this user the
        // owner.
        g.ownerUserID = QStringLiteral("someone");
        const GroupRole r = groupRoleOf(g, grRoster(), QStringLiteral("owner"));
        // An owner must count as admin too, so that a rule asking only for admin lets the owner
        // through.
        QVERIFY(r.owner && r.admin);
    }

    // "held" puts the target into the adminMuted set given to the rules. Each refusal row keeps
    // the other conditions open where it can, so that one rule alone explains the result.
    void kickAndMute_data()
    {
        QTest::addColumn<QString>("me");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("kickPolicy");
        QTest::addColumn<QString>("mutePolicy");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("kick");
        QTest::addColumn<bool>("mute");
        QTest::newRow("owner on a member") << "owner" << "plain" << "owner" << "admin" << false << true << true;
        // The kick policy "owner" does not bind the owner, and a target of level 60 is no obstacle
        // to level 100.
        QTest::newRow("owner on an admin") << "owner" << "admin" << "owner" << "admin" << false << true << true;
        // The held mark does not stop the owner. The same mark on the same target stops an admin
        // in "admin on a held member".
        QTest::newRow("owner on a held member") << "owner" << "plain" << "owner" << "admin" << true << true << true;
        // Both policies are open to admins here, so the refusal comes from the target being the
        // owner.
        QTest::newRow("nobody on the owner") << "admin" << "owner" << "admin" << "admin" << false << false << false;
        QTest::newRow("nobody on themself") << "owner" << "owner" << "admin" << "admin" << false << false << false;
        QTest::newRow("admin on a member, kick by owner only") << "admin" << "plain" << "owner" << "admin" << false << false << true;
        QTest::newRow("admin on a member, both open") << "admin" << "plain" << "admin" << "admin" << false << true << true;
        // An equal level is enough to refuse: 60 may not act on 60, even with both policies open.
        QTest::newRow("admin on an admin") << "admin" << "admin2" << "admin" << "admin" << false << false << false;
        // The mark blocks muting alone; kicking the same member stays allowed.
        QTest::newRow("admin on a held member") << "admin" << "plain" << "admin" << "admin" << true << true << false;
        // A policy value the rules do not know closes the power for an admin instead of opening
        // it. The kick policy is read on its own and still allows.
        QTest::newRow("admin under an unknown mute policy") << "admin" << "plain" << "admin" << "x" << false << true << false;
        QTest::newRow("member on a member") << "plain" << "plain2" << "admin" << "admin" << false << false << false;
    }
    void kickAndMute()
    {
        QFETCH(QString, me);
        QFETCH(QString, target);
        QFETCH(QString, kickPolicy);
        QFETCH(QString, mutePolicy);
        QFETCH(bool, held);
        QFETCH(bool, kick);
        QFETCH(bool, mute);
        GroupRoom g = grGroup(true);
        g.settings.kickPolicy = kickPolicy;
        g.settings.mutePolicy = mutePolicy;
        QList<GroupMember> list = grRoster();
        // Peers of equal level are needed for the admin-on-admin and member-on-member rows;
        // grRoster has one user of each level.
        list << grMember(QStringLiteral("admin2"), 60) << grMember(QStringLiteral("plain2"), 20);
        const GroupRole role = groupRoleOf(g, list, me);
        // Every target of the table is in the list. A new row naming an ID that is not there would
        // leave t as a default member and test nothing useful.
        GroupMember t;
        for (const GroupMember &m : list)
            if (m.userID == target)
                t = m;
        const QSet<QString> adminMuted = held ? QSet<QString>{target} : QSet<QString>{};
        // The two checks are asked directly, apart from memberPowers, so a wrong result points at
        // the rule itself.
        QCOMPARE(canKickMember(g, role, me, t), kick);
        QCOMPARE(canMuteMember(g, role, me, t, adminMuted), mute);
        const MemberPowers p = memberPowers(g, role, me, t, adminMuted, false);
        // Changing a role has no column, since it depends on no policy: only an owner may, on
        // somebody else below level 100. The owner on "admin" gives 60 < 100 and true, the owner
        // on themself gives false.
        QCOMPARE(p.role, role.owner && target != me && t.roleLevel < 100);
    }

    // Under "hideId" a plain member may not open a non-friend's page, a friend's yes.
    void privacyRefusal()
    {
        GroupRoom g = grGroup(true);
        g.settings.memberPrivacy = QStringLiteral("hideId");
        // The four checks below change one thing at a time: a stranger, a friend, oneself, and a
        // viewer with a higher role.
        const GroupRole plain = groupRoleOf(g, grRoster(), QStringLiteral("plain"));
        // This member is not in grRoster; mayOpenMember judges the member it is handed and gets no
        // list to look in.
        const GroupMember other = grMember(QStringLiteral("plain2"), 20);
        QVERIFY(!mayOpenMember(g, plain, QStringLiteral("plain"), other, false));
        QVERIFY(mayOpenMember(g, plain, QStringLiteral("plain"), other, true));
        // One's own page opens although the friend flag is false, so the self check cannot depend
        // on friendship.
        QVERIFY(mayOpenMember(g, plain, QStringLiteral("plain"), grMember(QStringLiteral("plain"), 20), false));
        const GroupRole admin = groupRoleOf(g, grRoster(), QStringLiteral("admin"));
        // The same stranger refused to a plain member opens for an admin.
        QVERIFY(mayOpenMember(g, admin, QStringLiteral("admin"), other, false));
    }

    void browserFilter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("staffOnly");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("everyone") << "" << false << QStringList{"u1", "u2", "u3", "u4"};
        QTest::newRow("staff only") << "" << true << QStringList{"u1", "u2"};
        // "carol" does match u3, but level 20 is not staff. Text and staff filter must both pass,
        // so nothing is left.
        QTest::newRow("staff only, searched plain name") << "carol" << true << QStringList{};
        // The text is trimmed to "ALI" and found inside "Alice" whatever the case; a part of the
        // name is enough.
        QTest::newRow("name, any case, trimmed") << "  ALI " << false << QStringList{"u1"};
        // The label is matched in the current language, which init() sets to Chinese. Only level
        // 60 may match, so the owner's label must not contain this text.
        QTest::newRow("role label") << "管理员" << false << QStringList{"u2"};
        // With a nickname of spaces only, the public ID is what finds this member.
        QTest::newRow("blank nickname by public ID") << "dave-pub" << false << QStringList{"u4"};
        // Carol's nickname holds no "u3", so the match can only come from the user ID, again
        // without regard to case.
        QTest::newRow("user ID") << "U3" << false << QStringList{"u3"};
        QTest::newRow("nobody") << "zzz" << false << QStringList{};
    }
    void browserFilter()
    {
        QFETCH(QString, text);
        QFETCH(bool, staffOnly);
        QFETCH(QStringList, kept);
        QList<GroupMember> list{grMember(QStringLiteral("u1"), 100, QStringLiteral("Alice")),
                                grMember(QStringLiteral("u2"), 60, QStringLiteral("Bob")),
                                grMember(QStringLiteral("u3"), 20, QStringLiteral("Carol"))};
        // Spaces pass grMember's isEmpty test, so the ID does not replace them. An empty nick
        // would become "u4" and the blank case would be lost.
        GroupMember blank = grMember(QStringLiteral("u4"), 20, QStringLiteral(" "));
        blank.nickname = QStringLiteral("  ");
        blank.customID = QStringLiteral("dave-pub");
        list << blank;
        QStringList out;
        for (const GroupMember &m : list)
            if (memberPassesFilter(m, text, staffOnly))
                out << m.userID;
        QCOMPARE(out, kept);
    }

    void introductionCut_data()
    {
        QTest::addColumn<QString>("intro");
        QTest::addColumn<QString>("quoted");
        // The limit is 200 UTF-16 units, not characters, which is why the emoji rows below count
        // an emoji as two.
        const QString a200(200, QChar(u'a'));
        QTest::newRow("exactly 200") << a200 << a200;
        // One unit over the limit: the first 200 stay and the ellipsis is added after them, so the
        // quote itself is 201 units long.
        QTest::newRow("201") << a200 + QStringLiteral("b") << a200 + QStringLiteral("…");
        // An emoji whose pair spans units 200 and 201 is left out whole.
        const QString emoji = QStringLiteral("😀");
        // The 199 letters leave one unit of room and the emoji needs two. Cutting at 200 would
        // keep half a pair, so the quote stops at 199 and then takes the ellipsis.
        QTest::newRow("emoji across the cut")
            << QString(199, QChar(u'a')) + emoji + QStringLiteral("tail") << QString(199, QChar(u'a')) + QStringLiteral("…");
        // 198 letters and the two units of the emoji make exactly 200, so the emoji stays and only
        // "tail" goes.
        QTest::newRow("emoji before the cut")
            << QString(198, QChar(u'a')) + emoji + QStringLiteral("tail") << QString(198, QChar(u'a')) + emoji + QStringLiteral("…");
        QTest::newRow("trimmed") << QStringLiteral("  hi  ") << QStringLiteral("hi");
    }
    void introductionCut()
    {
        QFETCH(QString, intro);
        QFETCH(QString, quoted);
        const QString out = introductionQuote(intro);
        QCOMPARE(out, quoted);
        QVERIFY(out.toUtf8() == QString::fromUtf8(out.toUtf8()).toUtf8());
        // The empty check comes first because at(-1) on an empty string is out of range.
        QVERIFY(out.isEmpty() || !out.at(out.size() - 1).isHighSurrogate());
    }

    // The lines a saved profile posts: only what changed; an introduction cleared posts its
    // line alone.
    void profileLines()
    {
        GroupRoom g = grGroup(true);
        // The group holds the values before the save; the arguments are the new name, the new
        // introduction and who made the change.
        g.introduction = QStringLiteral("old");
        QCOMPARE(profileChangeLines(g, QStringLiteral("Team"), QStringLiteral("old"), QStringLiteral("ann")), QStringList{});
        // Spaces around "old" are no change, so the new name is the only line.
        QCOMPARE(profileChangeLines(g, QStringLiteral("Crew"), QStringLiteral(" old "), QStringLiteral("ann")),
                 QStringList{QStringLiteral("ann 修改了群名称为「Crew」")});
        // A null string counts as a cleared introduction: the line is posted without a quote, and
        // without a trailing line break.
        QCOMPARE(profileChangeLines(g, QStringLiteral("Team"), QString(), QStringLiteral("ann")),
                 QStringList{QStringLiteral("ann 修改了群简介")});
        // The quote belongs to the same line entry after a line break, so the list still has one
        // element and one message is posted.
        QCOMPARE(profileChangeLines(g, QStringLiteral("Team"), QStringLiteral("new"), QStringLiteral("ann")),
                 QStringList{QStringLiteral("ann 修改了群简介\nnew")});
    }

    // The member count wherever a group shows it: English tells one member from many,
    // the tail (a translated note) follows the count in every language.
    void membersLine_data()
    {
        // The language travels as an int and is cast back in the test, so the enum itself need not
        // be a column type.
        QTest::addColumn<int>("lang");
        QTest::addColumn<qlonglong>("members");
        QTest::addColumn<bool>("allMuted");
        QTest::addColumn<QString>("line");
        QTest::newRow("zh one") << int(MvLang::zh) << 1LL << false << "1 位成员";
        QTest::newRow("zh many, muted") << int(MvLang::zh) << 12LL << true << "12 位成员 · 全员禁言";
        QTest::newRow("en one") << int(MvLang::en) << 1LL << false << "1 member";
        QTest::newRow("en one, muted") << int(MvLang::en) << 1LL << true << "1 member · All members muted";
        QTest::newRow("en two") << int(MvLang::en) << 2LL << false << "2 members";
        QTest::newRow("en none") << int(MvLang::en) << 0LL << false << "0 members";
        // The singular is for exactly 1; a rule looking at the last digit would get 11 wrong.
        QTest::newRow("en eleven is plural") << int(MvLang::en) << 11LL << false << "11 members";
        // "メンバー 1 人" guards against the English singular leaking into another language.
        QTest::newRow("ja one keeps its own table") << int(MvLang::ja) << 1LL << false << "メンバー 1 人";
        QTest::newRow("zh-Hant one") << int(MvLang::zhHant) << 1LL << false << "1 位成員";
    }
    void membersLine()
    {
        QFETCH(int, lang);
        QFETCH(qlonglong, members);
        QFETCH(bool, allMuted);
        QFETCH(QString, line);
        // This overrides the Chinese set by init() and must come before the tail is translated
        // with L() below.
        mvApplyLang(MvLang(lang));
        // The separator is part of the tail, so a group that is not muted passes an empty string
        // and gets no dangling dot.
        QCOMPARE(groupMembersLine(members, allMuted ? L(QStringLiteral(" · 全员禁言")) : QString()), line);
    }

    // The member browser and its button name the members; a member's role names one.
    void membersTitle_data()
    {
        // Chinese and Japanese use one word for both meanings, and only English tells a wrong
        // choice of key apart: the list is "Members", a person's role "Member".
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("role");
        QTest::newRow("zh") << int(MvLang::zh) << "成员" << "成员";
        QTest::newRow("en") << int(MvLang::en) << "Members" << "Member";
        QTest::newRow("ja") << int(MvLang::ja) << "メンバー" << "メンバー";
    }
    void membersTitle()
    {
        QFETCH(int, lang);
        QFETCH(QString, title);
        QFETCH(QString, role);
        mvApplyLang(MvLang(lang));
        // The mv:: is needed: inside this slot the plain name would find the slot itself, not the
        // function under test. The same holds for muteLeft below.
        QCOMPARE(mv::membersTitle(), title);
        GroupMember plain;
        plain.userID = QStringLiteral("u1");
        plain.roleLevel = 20;
        QCOMPARE(plain.roleLabel(), role);
    }

    void muteLeft_data()
    {
        QTest::addColumn<qint64>("leftMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("over") << qint64(0) << "";
        // Rounding goes up to the next whole second, so a mute with any time left does not read
        // "00:00".
        QTest::newRow("one ms rounds up") << qint64(1) << "00:01";
        // 249 s is 4 minutes and 9 seconds, both padded to two digits.
        QTest::newRow("clock form") << qint64(249'000) << "04:09";
        // Exactly 3,600,000 ms already takes the hour form, and a zero minute part is left out.
        QTest::newRow("whole hour") << qint64(3'600'000) << "1 小时";
        QTest::newRow("hours and minutes") << qint64(3'600'000 + 5 * 60'000) << "1 小时 5 分";
        QTest::newRow("days") << qint64(2 * 86'400'000LL) << "2 天";
        // 172,800,000 ms for two days and 10,800,000 for three hours. Only the two largest units
        // are spelled out.
        QTest::newRow("days and hours") << qint64(2 * 86'400'000LL + 3 * 3'600'000) << "2 天 3 小时";
        // 366 × 86,400,000 = 31,622,400,000 ms is the last value counted; one millisecond more
        // gives an empty text, the same as a mute that is over. Callers must tell those two apart
        // themselves, as mutedNote and muteStatus do.
        QTest::newRow("366 days is still counted") << qint64(31'622'400'000LL) << "366 天";
        QTest::newRow("beyond 366 days is forever") << qint64(31'622'400'001LL) << "";
    }
    void muteLeft()
    {
        QFETCH(qint64, leftMs);
        QFETCH(QString, text);
        // A fixed time passed as the second argument keeps this test off the installed clock.
        const int64_t now = 1'800'000'000'000;
        QCOMPARE(mv::muteLeft(now + leftMs, now), text);
    }

    void muteTexts()
    {
        const int64_t now = 1'800'000'000'000;
        // 61,000 ms is one minute and one second.
        QCOMPARE(mutedNote(now + 61'000, now), QStringLiteral("你已被禁言，还剩 01:01"));
        // The constant is in seconds while the end is in milliseconds. The remaining time is
        // dropped for such an end, but the note itself stays.
        QCOMPARE(mutedNote(now + kForeverMuteSeconds * 1000, now), QStringLiteral("你已被禁言"));
        // An end equal to now is already over, so the status is empty and not "禁言中".
        QCOMPARE(muteStatus(now, now), QString());
        QCOMPARE(muteStatus(now + kForeverMuteSeconds * 1000, now), QStringLiteral("禁言中"));
        QCOMPARE(muteStatus(now + 10'000, now), QStringLiteral("禁言中 · 还剩 00:10"));
        mvApplyLang(MvLang::en);
        // Only the absence of the Chinese word and the presence of the time are checked, so the
        // English wording may change freely.
        QVERIFY(!mutedNote(now + 61'000, now).contains(QStringLiteral("禁言")));
        QVERIFY(mutedNote(now + 61'000, now).contains(QStringLiteral("01:01")));
        QVERIFY(!muteStatus(now + 10'000, now).contains(QStringLiteral("禁言")));
        // Still in English here, yet the label comes back in Chinese: muteChoiceLabel returns the
        // source text and leaves translating to its caller. 604,800 s is 7 × 86,400.
        QCOMPARE(muteChoiceLabel(604'800), QStringLiteral("1 周"));
        QCOMPARE(muteChoiceLabel(12), QStringLiteral("永久"));
    }

    // The countdown on the virtual clock: 30 s steps above an hour, then a tick just after
    // every second, nothing for forever, and the end said once.
    void countdownTicks()
    {
        VirtualClock clock(1'800'000'000'000);
        // From here the countdown runs on this clock, and time moves only through advance(). The
        // clock is a local, so it has to be uninstalled before the test returns or the pointer
        // would dangle.
        Clock::install(&clock);
        const int64_t start = clock.nowMs();
        int ends = 0;
        QStringList shown;
        {
            // The inner block destroys the countdown while the clock still lives, so that the
            // pending count after it shows whether a timer was left behind. Each build records its
            // text in shown.
            MuteCountdown c(start + 3'600'000 + 45'000, [&](int64_t until) {
                shown << mv::muteLeft(until);
                return new QLabel(shown.last());
            }, [&] { ++ends; });
            c.show();
            // 1 hour 45 s reads "1 小时", since seconds are not shown from an hour up.
            QCOMPARE(shown.last(), QStringLiteral("1 小时"));
            QVERIFY(c.ticking());
            // One millisecond short of the 30 s step: still the first build alone.
            clock.advance(29'999);
            QCOMPARE(c.builds(), 1);
            clock.advance(1); // 30 s: still more than an hour and a second left
            QCOMPARE(c.builds(), 2);
            // The step is shortened from 30 s to 15 s here, so the countdown wakes at the hour
            // itself and can change over to the one-second rhythm.
            clock.advance(15'000); // exactly one hour left
            QCOMPARE(c.builds(), 3);
            QCOMPARE(shown.last(), QStringLiteral("1 小时"));
            // 3,599,980 ms are left, which round up to 3,600 s and so still read as a full hour.
            clock.advance(20); // rounded up, the second has not changed yet
            QCOMPARE(shown.last(), QStringLiteral("1 小时"));
            // 3,598,980 ms left round up to 3,599 s.
            clock.advance(1'000); // 20 ms after the next whole second: the clock form
            QCOMPARE(shown.last(), QStringLiteral("59:59"));
            // 46,020 ms had passed, so another hour goes beyond the end at 3,645,000. Events are
            // processed before counting, so an end delivered through the event loop is counted
            // too.
            clock.advance(3'600'000);
            QCoreApplication::processEvents();
            QCOMPARE(ends, 1);
            QVERIFY(!c.ticking());
            // Another minute shows that the end is not repeated and nothing is still running.
            clock.advance(60'000);
            QCoreApplication::processEvents();
            QCOMPARE(ends, 1);
            // A new end starts it afresh; the same end keeps it as it is.
            c.setUntil(clock.nowMs() + 2'500);
            QVERIFY(c.ticking());
            // Setting the same end again must not rebuild, so a caller may pass the end on each
            // refresh without making the label flicker.
            const int before = c.builds();
            c.setUntil(c.until());
            QCOMPARE(c.builds(), before);
            // 3,000 ms pass the new end at 2,500, which is said as an end of its own: the second
            // one in all.
            clock.advance(3'000);
            QCoreApplication::processEvents();
            QCOMPARE(ends, 2);
        }
        {
            // An end that far off has no countdown text to change, so no timer is started for it
            // at all.
            MuteCountdown endless(start + kForeverMuteSeconds * 1000, [](int64_t) { return new QLabel; });
            QVERIFY(!endless.ticking());
        }
        // Both countdowns are gone, one finished and one endless; neither may leave a timer on the
        // shared clock.
        QCOMPARE(clock.pending(), 0);
        Clock::install(nullptr);
    }

    // With a refresh the label is brought up to date in place: the same widget all along.
    void countdownRefreshesInPlace()
    {
        VirtualClock clock(1'800'000'000'000);
        Clock::install(&clock);
        int made = 0;
        QStringList refreshed;
        {
            // Here the third argument takes the widget and the end, so it is the refresh; in
            // countdownTicks it takes nothing and is the end callback.
            MuteCountdown c(
                clock.nowMs() + 5'000,
                [&](int64_t until) {
                    ++made;
                    return new QLabel(mv::muteLeft(until));
                },
                [&](QWidget *w, int64_t until) {
                    // The cast holds because the builder above returns a QLabel; builder and
                    // refresh must agree on the widget type.
                    static_cast<QLabel *>(w)->setText(mv::muteLeft(until));
                    refreshed << static_cast<QLabel *>(w)->text();
                });
            c.show();
            QWidget *first = c.content();
            // Ticks fall at 20, 1,020 and 2,020 ms, with 4,980, 3,980 and 2,980 ms left. Rounded
            // up these are the 5, 4 and 3 seconds expected below.
            clock.advance(2'100);
            QCOMPARE(c.content(), first);
            QCOMPARE(made, 1);
            // 20 ms after the start, then 20 ms after each whole second of the time left.
            QCOMPARE(refreshed, (QStringList{QStringLiteral("00:05"), QStringLiteral("00:04"), QStringLiteral("00:03")}));
        }
        Clock::install(nullptr);
    }

    // Many countdowns a little out of step keep one timer between them, and ticks that
    // fall close together run together; each label still shows its own time left.
    void countdownsShareOneTimer()
    {
        VirtualClock clock(1'800'000'000'000);
        Clock::install(&clock);
        {
            QWidget window;
            auto *layout = new QVBoxLayout(&window);
            QList<MuteCountdown *> all;
            // The ends spread from 10,000 to 10,703 ms (19 × 37), so within one second the labels
            // would change at 20 different moments.
            for (int i = 0; i < 20; ++i) {
                // Ends 37 ms apart: without coalescing, up to 20 wake-ups a second.
                const int64_t until = clock.nowMs() + 10'000 + i * 37;
                all << new MuteCountdown(
                    until, [](int64_t end) { return new QLabel(mv::muteLeft(end)); },
                    [](QWidget *w, int64_t end) { static_cast<QLabel *>(w)->setText(mv::muteLeft(end)); });
                layout->addWidget(all.last());
            }
            window.show();
            QCOMPARE(clock.pending(), 1);
            // builds() has to count refreshes as well: these labels have a refresh, and the check
            // after the loop wants every count to have grown.
            auto totalBuilds = [&] {
                int total = 0;
                for (MuteCountdown *c : all)
                    total += c->builds();
                return total;
            };
            QList<int> before;
            for (MuteCountdown *c : all)
                before << c->builds();
            // The redraw runs over three seconds, a millisecond at a time: one apart for
            // each of the 20 ends would be 60.
            int wakes = 0;
            // wakes counts the milliseconds in which any label was redrawn. Three seconds at one
            // run per 200 ms make 15 runs, and the bound of 18 leaves a little room at the edges.
            int lastTotal = totalBuilds();
            // A single advance(3'000) would show only the total. Stepping by one separates runs at
            // different moments and checks at each that there is exactly one timer, neither none
            // nor two.
            for (int ms = 0; ms < 3'000; ++ms) {
                clock.advance(1);
                QCOMPARE(clock.pending(), 1);
                const int total = totalBuilds();
                if (total != lastTotal)
                    ++wakes;
                lastTotal = total;
            }
            // At most one redraw run per 200 ms.
            QVERIFY2(wakes <= 18, qPrintable(QString::number(wakes)));
            for (int i = 0; i < all.size(); ++i) {
                QVERIFY(all.at(i)->builds() > before.at(i));
                const QString text = static_cast<QLabel *>(all.at(i)->content())->text();
                // A label may wait for the next shared run, so its text may be the one that was
                // right up to 250 ms ago.
                const int64_t until = all.at(i)->until();
                // Never behind by more than the coalescing gap.
                QVERIFY2(text == mv::muteLeft(until) || text == mv::muteLeft(until, clock.nowMs() - 250),
                         qPrintable(text));
            }
            // Every end said once, then no timer at all.
            clock.advance(10'000);
            // 13,000 ms have passed in all, beyond the last end at 10,703.
            QCOMPARE(clock.pending(), 0);
        }
        Clock::install(nullptr);
    }

    // Rows scrolled out of sight and a hidden window are not redrawn: they wait for their
    // end alone and are brought up to date when they are seen again; the end is still said.
    void countdownOutOfSightSleeps()
    {
        VirtualClock clock(1'800'000'000'000);
        Clock::install(&clock);
        {
            QScrollArea area;
            area.resize(200, 120);
            // Thirty rows of 30 pixels make at least 900 in an area 120 high, so the first row is
            // in view and the last far outside.
            auto *holder = new QWidget;
            auto *layout = new QVBoxLayout(holder);
            layout->setSpacing(0);
            QList<MuteCountdown *> all;
            int ends = 0;
            for (int i = 0; i < 30; ++i) {
                all << new MuteCountdown(
                    clock.nowMs() + 5'000, [](int64_t end) {
                        auto *l = new QLabel(mv::muteLeft(end));
                        // A fixed height keeps the number of visible rows independent of the font.
                        l->setFixedHeight(30);
                        return l;
                    },
                    [](QWidget *w, int64_t end) { static_cast<QLabel *>(w)->setText(mv::muteLeft(end)); },
                    [&ends] { ++ends; });
                layout->addWidget(all.last());
            }
            // The scroll area takes ownership of holder, and with it of the layout and all
            // countdowns.
            area.setWidget(holder);
            area.show();
            // Whether a row is redrawn depends on its being seen, so the window has to be really
            // on screen before time moves.
            QVERIFY(QTest::qWaitForWindowExposed(&area));
            clock.advance(2'100);
            auto text = [&](int i) { return static_cast<QLabel *>(all.at(i)->content())->text(); };
            // 2,900 ms are left, rounded up to 3 s.
            QCOMPARE(text(0), QStringLiteral("00:03"));
            QCOMPARE(all.last()->builds(), 1); // far below the fold: never redrawn
            // The last row keeps the text of its first build, 5 s, though only 3 are left. Nobody
            // can see it, so this is allowed.
            QCOMPARE(text(29), QStringLiteral("00:05"));
            // Scrolled down: the bottom row catches up when it is painted.
            area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
            // repaint() paints at once, without waiting for the event loop, so the row has caught
            // up by the next line. No time has passed on the virtual clock.
            area.viewport()->repaint();
            QCOMPARE(text(29), QStringLiteral("00:03"));
            const int topBuilds = all.first()->builds();
            clock.advance(1'000);
            // 3,100 ms have passed and 1,900 are left: the visible row ticks again by itself, not
            // just on painting.
            QCOMPARE(text(29), QStringLiteral("00:02"));
            QCOMPARE(all.first()->builds(), topBuilds); // now out of sight in its turn
            // Hidden: nothing is redrawn, the ends are still said, and showing catches up.
            area.hide();
            const int bottomBuilds = all.last()->builds();
            clock.advance(1'000);
            QCOMPARE(all.last()->builds(), bottomBuilds);
            // 9,100 ms in all, past the end at 5,000, with the window still hidden. The ends have
            // to be said without any painting.
            clock.advance(5'000);
            QCoreApplication::processEvents();
            QCOMPARE(ends, 30);
            QCOMPARE(clock.pending(), 0);
            area.show();
            // The end is over, so muteLeft gives an empty text; without catching up the row would
            // still show "00:02".
            QCOMPARE(text(29), QString());
        }
        Clock::install(nullptr);
    }
};

// The class is declared in a .cpp file, so its moc output has to be included here, after the
// class, for the slots to be found.
ZINDLE_TEST(TestGroupRules)
#include "tst_group_rules.moc"
