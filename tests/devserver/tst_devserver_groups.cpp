// The group rules of the local service: who may remove, mute, invite, set roles and
// change settings (done, or refused with nothing changed), the member list each role
// sees, offers and tickets, a removed member's public join, the gateway's refusals (muted
// members and groups, clearing others' messages, direct sends the addressee does not take),
// and others' profiles as a reader sees them.

#include "test_main.h"

#include "devserver_fixture.h"

#include <QTemporaryDir>
#include <QTest>

using namespace devserver;
using namespace dstest;

// Drives the service through its HTTP calls and gateway links against a server held by a Harness.
// Most tests come in pairs: a _data slot fills rows that name a setup, an actor and an expected
// result, and the matching slot builds the group, sends the requests with the actor's token and
// compares the answers. Where a refusal could have changed something, the state is read back,
// usually through the owner. The accounts and groupID are shared by the helpers, so makeGroup()
// has to run before anything that uses groupID.
class TestDevserverGroups : public QObject {
    Q_OBJECT

    std::unique_ptr<Harness> h;
    // The first four become the members makeGroup() adds; outsider is left out of that group so
    // that tests can let it join by invitation, ticket or link. All five are replaced by init()
    // for each row.
    Account owner, admin, member, other, outsider;
    QString groupID;

    // A group of owner, admin, member and other with the given extras.
    void makeGroup(const QString &ex)
    {
        // The order matters: the first ID is taken as the owner, and the role change sent with
        // owner.token just below depends on it.
        groupID = h->server.addGroup(QStringLiteral("g"), {owner.userID, admin.userID, member.userID, other.userID});
        // The group starts without an admin, so the owner raises one member to role level 60. The
        // others stay at 20, the level permissions() expects of an untouched member.
        QCOMPARE(h->call(QStringLiteral("/api/group/set_group_member_info"),
                         {{"members", json::array{json::object{{"groupID", jstr(groupID)},
                                                               {"userID", jstr(admin.userID)},
                                                               {"roleLevel", 60}}}}},
                         owner.token)
                     .errCode(),
                 0);
        // An empty ex sends no request at all, so such a group runs on the service's default
        // policies. A failing QCOMPARE here leaves only this helper; the calling test is marked
        // failed but still continues.
        if (!ex.isEmpty())
            QCOMPARE(h->call(QStringLiteral("/api/group/set_group_info"),
                             {{"groupInfoForSet", json::object{{"groupID", jstr(groupID)}, {"ex", jstr(ex)}}}},
                             owner.token)
                         .errCode(),
                     0);
    }

    // The error name the gateway answers to one message record the user sends on a link of
    // its own ("" when it is sent).
    QString answerTo(const Account &me, const OutMsg &message)
    {
        // The two bracketed fallbacks below keep transport trouble apart from an answer. An empty
        // string means the message was sent, so a link that did not open must not return one.
        Link link;
        if (!link.open(h->dialUrl(me)))
            return QStringLiteral("<no link>");
        const auto ack = sendMessage(link, message);
        return ack ? text(*ack, "errMsg") : QStringLiteral("<no answer>");
    }

    // Reads the list as the given account sees it, which depends on the group's privacy. One page
    // of 100 holds the whole of these small groups. When the reply carries no list the result is
    // an empty array, so callers count zero members instead of failing on a missing key.
    json::array members(const Account &asker)
    {
        const Reply r = h->call(QStringLiteral("/api/group/get_group_member_list"),
                                {{"groupID", jstr(groupID)},
                                 {"pagination", json::object{{"pageNumber", 1}, {"showNumber", 100}}}},
                                asker.token);
        return r.data().contains("members") ? r.data().at("members").as_array() : json::array{};
    }

    // Looks the user up in the owner's view, because the owner sees the full list even when
    // privacy is hidden. An empty object means the user is not in the group, which is how the
    // tests below check whether a join took effect.
    json::object memberOf(const QString &userID)
    {
        for (const json::value &v : members(owner)) {
            if (text(v.as_object(), "userID") == userID)
                return v.as_object();
        }
        return {};
    }

    // Maps the names used in data rows to accounts. Every name not handled here gives outsider,
    // and that includes "other"; a test whose rows name "other" has to choose that account itself,
    // as mutedSendsAreRefused() does.
    const Account &byName(const QString &name)
    {
        if (name == QLatin1String("owner"))
            return owner;
        if (name == QLatin1String("admin"))
            return admin;
        if (name == QLatin1String("member"))
            return member;
        return outsider;
    }

private slots:
    // Qt Test calls this before every test function and every data row, so kicks, mutes and a
    // moved clock cannot carry over into the next row. The new Harness is built before the
    // assignment destroys the previous one, so two exist for a moment.
    void init()
    {
        h = std::make_unique<Harness>();
        owner = h->account(QStringLiteral("owner"));
        admin = h->account(QStringLiteral("admin"));
        member = h->account(QStringLiteral("member"));
        other = h->account(QStringLiteral("other"));
        outsider = h->account(QStringLiteral("outsider"));
    }

    // Crosses four actors with one list of actions. The expectation is computed from the actor's
    // rank, so a new action needs one row() line and a matching branch in permissions().
    void permissions_data()
    {
        QTest::addColumn<QString>("ex");
        QTest::addColumn<QString>("actor");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("allowed");
        // Left empty on purpose: makeGroup() then sets nothing, and the rows using it pin down the
        // defaults, where kicking is for the owner while muting and inviting are for owner and
        // admins.
        const QString plain;
        const QString lax = QStringLiteral(R"({"kick":"admin","mute":"admin","invite":"all"})");
        const QString strict = QStringLiteral(R"({"kick":"owner","mute":"owner","invite":"owner"})");
        for (const QString &who : {QStringLiteral("owner"), QStringLiteral("admin"), QStringLiteral("member"),
                                   QStringLiteral("outsider")}) {
            // The three flags nest: an owner is also staff and a member, an admin is staff and a
            // member. For the outsider all three are false, so every row expects a refusal.
            const bool isOwner = who == QLatin1String("owner");
            const bool isStaff = isOwner || who == QLatin1String("admin");
            const bool isMember = isStaff || who == QLatin1String("member");
            // The actor's name goes into the row title so that titles stay distinct when the same
            // list is repeated for each actor. The values must be streamed in the order the
            // columns were added.
            const auto row = [&](const char *name, const QString &ex, const char *action, bool allowed) {
                QTest::addRow("%s: %s", qPrintable(who), name) << ex << who << QString::fromLatin1(action) << allowed;
            };
            row("kick, owner policy", plain, "kick", isOwner);
            row("kick, admin policy", lax, "kick", isStaff);
            // The kick policy opened to admins covers ordinary members only. The target is the
            // admin account, so in the admin's own row it is acting on itself and is still
            // refused.
            row("kick an admin, admin policy", lax, "kickAdmin", isOwner);
            row("mute, admin policy", plain, "mute", isStaff);
            row("mute, owner policy", strict, "mute", isOwner);
            // Refused for everyone even with muting opened to admins; the owner's row has the
            // owner trying to mute itself.
            row("mute the owner", lax, "muteOwner", false);
            row("invite, admin policy", plain, "invite", isStaff);
            row("invite, all", lax, "invite", isMember);
            row("invite, owner", strict, "invite", isOwner);
            row("offer, all", lax, "offer", isMember);
            row("offer, owner", strict, "offer", isOwner);
            row("ticket, admin policy", plain, "ticket", isStaff);
            row("role", plain, "role", isOwner);
            // The next two rows go through the same call, set_group_info, but differ in the key
            // they send. The service has to judge by what changes: privacy is the owner's alone,
            // while the invite policy may also be set by an admin.
            row("privacy change", plain, "privacy", isOwner);
            row("invite policy change", plain, "invitePolicy", isStaff);
            // This row and the next one mark both sides of the limit: 21 pins are refused even for
            // the owner, 20 are accepted from staff.
            row("21st pin", plain, "pin21", false);
            row("20th pin", plain, "pin20", isStaff);
            // The owner is a member but may not quit; dismissing the group, in the next row, is
            // the owner's way out.
            row("quit", plain, "quit", isMember && !isOwner);
            row("dismiss", plain, "dismiss", isOwner);
            row("mute the group", plain, "muteGroup", isStaff);
            // The "held" prefix makes permissions() place a service mute first. The lax policy
            // lets admins mute, so the refusal expected for the admin comes from the mute's origin
            // and not from the group's policy.
            row("lift a mute the service put on", lax, "heldUnmute", isOwner);
            row("shorten a mute the service put on", lax, "heldShorten", isOwner);
        }
    }
    void permissions()
    {
        QFETCH(QString, ex);
        QFETCH(QString, actor);
        QFETCH(QString, action);
        QFETCH(bool, allowed);
        makeGroup(ex);
        const bool held = action.startsWith(QLatin1String("held"));
        // Has to come before the action, since lifting or shortening needs a mute to work on. Its
        // length of 600 is well above the 1 that heldShorten asks for.
        if (held)
            h->server.muteByService(groupID, other.userID, 600);
        // The account whose token sends the request. Calls that also want the actor in the body
        // get the same ID, because a mismatch is refused for its own reason, as bodyIDs() shows.
        const Account &me = byName(actor);
        const json::string gid = jstr(groupID);
        // Builds n distinct pins: pins(2) gives m0 with seq 1 and m1 with seq 2. No such messages
        // are posted, so the two pin rows differ only in their count.
        const auto pins = [](int n) {
            json::array list;
            for (int i = 0; i < n; ++i)
                list.push_back(json::object{{"id", jstr(QStringLiteral("m%1").arg(i))}, {"seq", i + 1}});
            return list;
        };
        // Taken before the action and read with the owner's token, so that the comparison at the
        // end does not depend on what the actor is allowed to see.
        const json::object before = h->call(QStringLiteral("/api/group/get_groups_info"),
                                            {{"groupIDs", json::array{gid}}}, owner.token)
                                        .data();
        const int membersBefore = int(members(owner).size());
        Reply r;
        if (action == QLatin1String("kick") || action == QLatin1String("kickAdmin")) {
            // "kick" aims at an ordinary member and "kickAdmin" at the admin. Only the second
            // tests rank among staff.
            const QString target = action == QLatin1String("kick") ? other.userID : admin.userID;
            r = h->call(QStringLiteral("/svc/group/kick_member"),
                        {{"groupID", gid}, {"kickedUserID", jstr(target)}, {"userID", jstr(me.userID)}}, me.token);
        } else if (action == QLatin1String("mute") || action == QLatin1String("muteOwner")) {
            const QString target = action == QLatin1String("mute") ? other.userID : owner.userID;
            r = h->call(QStringLiteral("/api/group/mute_group_member"),
                        {{"groupID", gid}, {"userID", jstr(target)}, {"mutedSeconds", 60}}, me.token);
        } else if (action == QLatin1String("invite")) {
            // The invitee is an account made for this row and in no group yet, so the result
            // cannot come from an existing membership.
            r = h->call(QStringLiteral("/api/group/invite_user_to_group"),
                        {{"groupID", gid}, {"reason", ""}, {"invitedUserIDs", json::array{jstr(h->account("new").userID)}}},
                        me.token);
        } else if (action == QLatin1String("offer")) {
            r = h->call(QStringLiteral("/svc/group/invite_offer"),
                        {{"groupID", gid}, {"inviteeID", jstr(h->account("new").userID)}, {"userID", jstr(me.userID)}},
                        me.token);
        } else if (action == QLatin1String("ticket")) {
            // A ticket names its addressee with a prefix, "u:" for a user here; tickets() also
            // uses "g:" for the members of a group.
            r = h->call(QStringLiteral("/svc/invite/ticket"),
                        {{"kind", "group"}, {"id", gid}, {"to", jstr(QStringLiteral("u:") + outsider.userID)}}, me.token);
        } else if (action == QLatin1String("role")) {
            r = h->call(QStringLiteral("/api/group/set_group_member_info"),
                        {{"members", json::array{json::object{
                                         {"groupID", gid}, {"userID", jstr(other.userID)}, {"roleLevel", 60}}}}},
                        me.token);
        } else if (action == QLatin1String("privacy") || action == QLatin1String("invitePolicy")
                   || action == QLatin1String("pin21") || action == QLatin1String("pin20")) {
            // Holds only the key under test. These rows start from a group without ex, so nothing
            // else differs from the state before.
            json::object next;
            if (action == QLatin1String("privacy"))
                next = json::object{{"privacy", "hidden"}};
            else if (action == QLatin1String("invitePolicy"))
                next = json::object{{"invite", "all"}};
            else
                next = json::object{{"pins", pins(action == QLatin1String("pin21") ? 21 : 20)}};
            r = h->call(QStringLiteral("/api/group/set_group_info"),
                        {{"groupInfoForSet", json::object{{"groupID", gid}, {"ex", jstr(toBytes(next))}}}}, me.token);
        } else if (action == QLatin1String("quit")) {
            r = h->call(QStringLiteral("/api/group/quit_group"), {{"groupID", gid}, {"userID", jstr(me.userID)}},
                        me.token);
        } else if (action == QLatin1String("dismiss")) {
            r = h->call(QStringLiteral("/api/group/dismiss_group"), {{"groupID", gid}, {"deleteMember", true}},
                        me.token);
        } else if (action == QLatin1String("muteGroup")) {
            r = h->call(QStringLiteral("/api/group/mute_group"), {{"groupID", gid}}, me.token);
        } else if (action == QLatin1String("heldUnmute")) {
            r = h->call(QStringLiteral("/api/group/cancel_mute_group_member"), {{"groupID", gid}, {"userID", jstr(other.userID)}},
                        me.token);
        } else if (action == QLatin1String("heldShorten")) {
            r = h->call(QStringLiteral("/api/group/mute_group_member"),
                        {{"groupID", gid}, {"userID", jstr(other.userID)}, {"mutedSeconds", 1}}, me.token);
        }
        // Compares only success against refusal, since different actions may be refused with
        // different codes.
        QCOMPARE(r.errCode() == 0, allowed);
        if (held) {
            // The service's own list names the member exactly while that mute holds.
            const json::object states = h->call(QStringLiteral("/svc/group/states"), {{"groupIDs", json::array{gid}}}, owner.token)
                                            .data()
                                            .at("states")
                                            .as_object();
            const json::array listed = states.at(gid).as_object().at("adminMuted").as_array();
            // Zero entries when the owner acted, one when the actor was refused. Shortening counts
            // like lifting here: once the owner sets a mute of its own, the service's list no
            // longer names the member.
            QCOMPARE(listed.size(), allowed ? size_t(0) : size_t(1));
            // The member stays muted after a refusal, and also after the owner's heldShorten,
            // which replaces the mute with a shorter one. Only an allowed heldUnmute must leave an
            // end time of 0.
            QCOMPARE(num(memberOf(other.userID)["muteEndTime"]) > 0, !allowed || action == QLatin1String("heldShorten"));
            // Held rows stop here because the checks below expect a member with no mute, which is
            // untrue after a refused attempt on a service mute.
            return;
        }
        // The rest proves that a refusal changed nothing. An allowed action has changed something,
        // and after a dismissal there is no group left to compare.
        if (allowed)
            return;
        const json::object after = h->call(QStringLiteral("/api/group/get_groups_info"),
                                           {{"groupIDs", json::array{gid}}}, owner.token)
                                       .data();
        // Comparing the serialized replies covers every field of the group information at once,
        // including the ex text that the privacy, policy and pin actions try to replace.
        QCOMPARE(toBytes(after), toBytes(before));
        QCOMPARE(int(members(owner).size()), membersBefore);
        // The group information and the member count would not show a changed mute or role, so the
        // usual target is read back: still unmuted and still at level 20.
        QCOMPARE(num(memberOf(other.userID)["muteEndTime"]), 0);
        QCOMPARE(num(memberOf(other.userID)["roleLevel"]), 20);
    }

    // A body ID naming the actor must be the token's user.
    void bodyIDs_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        // Each row pairs an endpoint with the body key in which that endpoint expects the acting
        // user.
        QTest::newRow("add_friend") << "/api/friend/add_friend" << "fromUserID";
        QTest::newRow("add_friend_response") << "/api/friend/add_friend_response" << "toUserID";
        QTest::newRow("import_friend") << "/api/friend/import_friend" << "ownerUserID";
        QTest::newRow("create_group") << "/api/group/create_group" << "ownerUserID";
        QTest::newRow("quit_group") << "/api/group/quit_group" << "userID";
        QTest::newRow("kick_member") << "/svc/group/kick_member" << "userID";
        QTest::newRow("invite_offer") << "/svc/group/invite_offer" << "userID";
        QTest::newRow("invite_accept") << "/svc/group/invite_accept" << "userID";
    }
    void bodyIDs()
    {
        QFETCH(QString, path);
        QFETCH(QString, key);
        makeGroup(QString());
        // One body serves all the endpoints, with the fields any of them needs. The acting-user
        // keys all start out as the member who sends the request, so the single key replaced below
        // is the only one that disagrees with the token.
        json::object body{{"groupID", jstr(groupID)},
                          {"fromUserID", jstr(member.userID)},
                          {"toUserID", jstr(member.userID)},
                          {"ownerUserID", jstr(member.userID)},
                          {"userID", jstr(member.userID)},
                          {"friendUserIDs", json::array{jstr(outsider.userID)}},
                          {"handleResult", 1},
                          {"memberUserIDs", json::array{}},
                          {"groupInfo", json::object{{"groupName", "x"}}},
                          {"kickedUserID", jstr(other.userID)},
                          {"inviteeID", jstr(outsider.userID)},
                          {"inviterID", jstr(owner.userID)}};
        body[key.toStdString()] = jstr(owner.userID); // someone else than the token's user
        const Reply r = h->call(path, body, member.token);
        // The exact code is checked, not just any failure. For kick_member the claimed user is the
        // owner, who may remove people by default, so believing the body would let the kick
        // through.
        QCOMPARE(r.errCode(), 1002);
        // Still the four from makeGroup(): the kick did not remove other, and no offer or quit
        // altered the list.
        QCOMPARE(int(members(owner).size()), 4);
    }

    void memberPrivacy_data()
    {
        QTest::addColumn<QString>("privacy");
        QTest::addColumn<QString>("asker");
        QTest::addColumn<int>("seen");
        // These three settings hide at most IDs, not people, so both a member and an admin count
        // all four entries.
        for (const char *p : {"open", "hideId", "hideIdStaff"}) {
            QTest::addRow("%s member", p) << p << "member" << 4;
            QTest::addRow("%s admin", p) << p << "admin" << 4;
        }
        // Three entries: the owner, the admin and the asking member. The only one missing is
        // other, the remaining ordinary member.
        QTest::newRow("staff member") << "staff" << "member" << 3;
        QTest::newRow("staffId member") << "staffId" << "member" << 3;
        // With nobody shown, not even staff, the member still finds its own entry, hence 1. The
        // admin and the owner see all 4 under the same setting.
        QTest::newRow("hidden member") << "hidden" << "member" << 1;
        QTest::newRow("hidden admin") << "hidden" << "admin" << 4;
        QTest::newRow("hidden owner") << "hidden" << "owner" << 4;
    }
    void memberPrivacy()
    {
        QFETCH(QString, privacy);
        QFETCH(QString, asker);
        QFETCH(int, seen);
        // Turns the short row names into the group settings they stand for. A row name missing
        // from this table would yield an empty ex and so quietly test the default settings.
        static const QHash<QString, QString> exOf = {
            {"open", R"({"privacy":"open"})"},        {"hideId", R"({"privacy":"hideId"})"},
            {"hideIdStaff", R"({"privacy":"hideId","staff":"id"})"},
            {"staff", R"({"privacy":"hidden","staff":"name"})"},
            {"staffId", R"({"privacy":"hidden","staff":"id"})"}, {"hidden", R"({"privacy":"hidden"})"}};
        makeGroup(exOf.value(privacy));
        const Account &me = byName(asker);
        // Calls the endpoint directly instead of members(), because the total in the reply is
        // checked as well as the entries.
        const Reply r = h->call(QStringLiteral("/api/group/get_group_member_list"),
                                {{"groupID", jstr(groupID)},
                                 {"pagination", json::object{{"pageNumber", 1}, {"showNumber", 100}}}},
                                me.token);
        const json::object data = r.data();
        QCOMPARE(int(data.at("members").as_array().size()), seen);
        // The total has to be cut along with the list: a total of 4 beside a single visible entry
        // would tell the member how many people are hidden.
        QCOMPARE(int(num(data.at("total"))), seen);
        // The count alone could be met by the wrong entries, so the asker's own presence is
        // checked separately.
        bool meListed = false;
        for (const json::value &v : data.at("members").as_array())
            meListed = meListed || text(v.as_object(), "userID") == me.userID;
        QVERIFY(meListed);
    }

    void tickets_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("redeemer");
        QTest::addColumn<qint64>("laterMs");
        QTest::addColumn<QString>("refusal");
        // Eight days in milliseconds, 8 * 24 * 3600 * 1000 = 691,200,000, so one day more than the
        // name says. A ticket made before the clock moves this far must have expired.
        const qint64 week = 8LL * 24 * 3600 * 1000;
        QTest::newRow("the user it is for") << "u:outsider" << "outsider" << qint64(0) << QString();
        // Someone the ticket is not for gets the same message as for an unknown ticket, so the
        // answer does not reveal that the ticket exists. Only the rightful user is told that it
        // expired.
        QTest::newRow("another user") << "u:outsider" << "stranger" << qint64(0) << "没有这条邀请";
        QTest::newRow("after expiry") << "u:outsider" << "outsider" << week << "邀请已失效，需要重新邀请";
        // A ticket addressed to a chat can be redeemed by that chat's members; outsider is one,
        // stranger is not.
        QTest::newRow("a member of the chat") << "g:chat" << "outsider" << qint64(0) << QString();
        QTest::newRow("not in the chat") << "g:chat" << "stranger" << qint64(0) << "没有这条邀请";
        QTest::newRow("unknown ticket") << "none" << "outsider" << qint64(0) << "没有这条邀请";
    }
    void tickets()
    {
        QFETCH(QString, to);
        QFETCH(QString, redeemer);
        QFETCH(qint64, laterMs);
        QFETCH(QString, refusal);
        makeGroup(QString());
        const Account stranger = h->account(QStringLiteral("stranger"));
        // A second group that shares only the owner with the first. It makes outsider eligible for
        // a ticket addressed to the chat without putting it in the group the ticket opens.
        const QString chat = h->server.addGroup(QStringLiteral("chat"), {owner.userID, outsider.userID});
        // Exactly 32 characters, the minimum length required of real tickets below, so the made-up
        // one does not stand out by being shorter.
        QString ticket = QStringLiteral("no-such-ticket-at-all-0000000000");
        if (to != QLatin1String("none")) {
            const QString target = to == QLatin1String("u:outsider") ? QStringLiteral("u:") + outsider.userID
                                                                       : QStringLiteral("g:") + chat;
            const Reply made = h->call(QStringLiteral("/svc/invite/ticket"),
                                       {{"kind", "group"}, {"id", jstr(groupID)}, {"to", jstr(target)}}, owner.token);
            QCOMPARE(made.errCode(), 0);
            ticket = text(made.data(), "ticket");
            QVERIFY(ticket.size() >= 32);
        }
        // Moved after the ticket is made and before it is used; the other order would age nothing.
        // Rows that are not about expiry pass 0.
        h->server.advanceTime(laterMs);
        const Account &who = redeemer == QLatin1String("stranger") ? stranger : outsider;
        // Asked before accepting, so it also shows that the addressee can look at the group while
        // not yet in it. In the refusal rows both calls must give the same message.
        const Reply info = h->call(QStringLiteral("/svc/invite/ticket/info"), {{"ticket", jstr(ticket)}}, who.token);
        const Reply r = h->call(QStringLiteral("/svc/invite/ticket/accept"), {{"ticket", jstr(ticket)}}, who.token);
        if (refusal.isEmpty()) {
            QCOMPARE(info.errCode(), 0);
            QCOMPARE(text(info.data().at("group").as_object(), "groupID"), groupID);
            QCOMPARE(r.errCode(), 0);
            QVERIFY(!memberOf(who.userID).empty());
        } else {
            QCOMPARE(info.errMsg(), refusal);
            QCOMPARE(r.errMsg(), refusal);
            QVERIFY(memberOf(who.userID).empty());
        }
    }

    void offers_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("offered") << "offer" << QString();
        QTest::newRow("no offer") << "none" << "没有这条邀请";
        // accept() in offers() names member as the inviter in every row, so an offer from anyone
        // else does not match it.
        QTest::newRow("another inviter's offer") << "otherInviter" << "没有这条邀请";
        QTest::newRow("inviter left") << "inviterLeft" << "邀请人已经不在这个群里";
        QTest::newRow("spent") << "spent" << "没有这条邀请";
    }
    void offers()
    {
        QFETCH(QString, setup);
        QFETCH(QString, refusal);
        // The offers below come from ordinary members, so inviting is opened to all; otherwise the
        // inviter's rank could decide the outcome instead of the offer.
        makeGroup(QStringLiteral(R"({"invite":"all"})"));
        const auto offer = [&](const Account &inviter) {
            return h->call(QStringLiteral("/svc/group/invite_offer"),
                           {{"groupID", jstr(groupID)}, {"inviteeID", jstr(outsider.userID)},
                            {"userID", jstr(inviter.userID)}},
                           inviter.token);
        };
        // Always claims an offer from member, whoever made one. That fixed claim is what the
        // "none" and "otherInviter" rows test.
        const auto accept = [&]() {
            return h->call(QStringLiteral("/svc/group/invite_accept"),
                           {{"groupID", jstr(groupID)}, {"inviterID", jstr(member.userID)},
                            {"userID", jstr(outsider.userID)}},
                           outsider.token);
        };
        if (setup != QLatin1String("none"))
            QCOMPARE(offer(setup == QLatin1String("otherInviter") ? other : member).errCode(), 0);
        // The inviter leaves after offering. The offer was valid when made, so the refusal shows
        // that membership is checked again on acceptance, with a message of its own.
        if (setup == QLatin1String("inviterLeft"))
            QCOMPARE(h->call(QStringLiteral("/api/group/quit_group"),
                             {{"groupID", jstr(groupID)}, {"userID", jstr(member.userID)}}, member.token)
                         .errCode(),
                     0);
        // Uses the offer once and then removes the newcomer. Without the removal the second
        // accept() would come from someone already in the group and would not show whether the
        // offer was used up.
        if (setup == QLatin1String("spent")) {
            QCOMPARE(accept().errCode(), 0);
            QCOMPARE(h->call(QStringLiteral("/svc/group/kick_member"),
                             {{"groupID", jstr(groupID)}, {"kickedUserID", jstr(outsider.userID)},
                              {"userID", jstr(owner.userID)}},
                             owner.token)
                         .errCode(),
                     0);
        }
        const Reply r = accept();
        QCOMPARE(r.errMsg(), refusal.isEmpty() ? QString() : refusal);
        // Ties membership to the expected message: outsider is absent exactly when a refusal is
        // expected, so a refusal that still lets the user in would fail here.
        QCOMPARE(memberOf(outsider.userID).empty(), !refusal.isEmpty());
    }

    // A ticket card outlives a removal: the removed member comes back through it only
    // against an offer its maker registered since, and only once per offer.
    void removedMemberTicket_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("refusal");
        // The same wording that publicLink() expects, since both ways back are closed to a removed
        // member.
        const QString removed = QStringLiteral("你被移出过这个群，需要群成员重新邀请");
        QTest::newRow("no offer") << "none" << removed;
        QTest::newRow("offered by the maker") << "offer" << QString();
        // The ticket was made by member, so an offer from another member does not reopen it.
        QTest::newRow("offered by another member") << "otherInviter" << removed;
        QTest::newRow("offer spent, removed again") << "spent" << removed;
    }
    void removedMemberTicket()
    {
        QFETCH(QString, setup);
        QFETCH(QString, refusal);
        makeGroup(QStringLiteral(R"({"invite":"all"})"));
        const Reply made = h->call(QStringLiteral("/svc/invite/ticket"),
                                   {{"kind", "group"}, {"id", jstr(groupID)}, {"to", jstr("u:" + outsider.userID)}},
                                   member.token);
        QCOMPARE(made.errCode(), 0);
        const QString ticket = text(made.data(), "ticket");
        // Reuses one ticket throughout the test. That the same ticket works again after a fresh
        // offer shows that redeeming does not use up the ticket; what is used up is the offer.
        const auto accept = [&] {
            return h->call(QStringLiteral("/svc/invite/ticket/accept"), {{"ticket", jstr(ticket)}}, outsider.token);
        };
        const auto kick = [&] {
            QCOMPARE(h->call(QStringLiteral("/svc/group/kick_member"),
                             {{"groupID", jstr(groupID)}, {"kickedUserID", jstr(outsider.userID)},
                              {"userID", jstr(owner.userID)}},
                             owner.token)
                         .errCode(),
                     0);
        };
        const auto offer = [&](const Account &inviter) {
            QCOMPARE(h->call(QStringLiteral("/svc/group/invite_offer"),
                             {{"groupID", jstr(groupID)}, {"inviteeID", jstr(outsider.userID)},
                              {"userID", jstr(inviter.userID)}},
                             inviter.token)
                         .errCode(),
                     0);
        };
        // The first use needs no offer, because outsider has not been removed yet. The kick that
        // follows is what brings the stricter rule into force.
        QCOMPARE(accept().errCode(), 0);
        kick();
        // Registered after the removal, which is the order the rule asks for.
        if (setup == QLatin1String("offer") || setup == QLatin1String("spent"))
            offer(member);
        if (setup == QLatin1String("otherInviter"))
            offer(other);
        // The second entry consumes the offer, and the second removal puts outsider back outside
        // with none left. The accept() further down is then the third use of the ticket and must
        // fail.
        if (setup == QLatin1String("spent")) {
            QCOMPARE(accept().errCode(), 0);
            kick();
        }
        const Reply r = accept();
        QCOMPARE(r.errMsg(), refusal);
        QCOMPARE(memberOf(outsider.userID).empty(), !refusal.isEmpty());
    }

    // A removed member cannot come back through the public link; history off hides what
    // came before joining.
    void publicLink()
    {
        makeGroup(QString());
        // Posted before outsider joins, so that there is an earlier message for the history
        // setting to hide.
        h->server.postText(owner.userID, {}, groupID, QStringLiteral("before"), QStringLiteral("c1"));
        // An ordinary member may not switch the group to public; the owner's identical request
        // right after must return a code.
        QCOMPARE(h->call(QStringLiteral("/svc/group/mode"), {{"groupID", jstr(groupID)}, {"public", true}}, member.token)
                     .errCode(),
                 1002);
        const Reply mode =
            h->call(QStringLiteral("/svc/group/mode"), {{"groupID", jstr(groupID)}, {"public", true}}, owner.token);
        const QString code = text(mode.data(), "code");
        QVERIFY(!code.isEmpty());
        // Switched off before the join, since the setting is about what a newcomer can read. The
        // reply reports the new state, which is compared instead of an error code.
        QCOMPARE(h->call(QStringLiteral("/svc/group/history"), {{"groupID", jstr(groupID)}, {"history", false}},
                         owner.token)
                     .data()
                     .at("history")
                     .as_bool(),
                 false);
        // The code alone is enough for a non-member to look the group up, and the reply says that
        // the reader has not joined.
        const Reply info = h->call(QStringLiteral("/svc/group/public/info"), {{"code", jstr(code)}}, outsider.token);
        QCOMPARE(text(info.data(), "groupID"), groupID);
        QCOMPARE(info.data().at("joined").as_bool(), false);
        QCOMPARE(h->call(QStringLiteral("/svc/group/public/join"), {{"code", jstr(code)}}, outsider.token).errCode(), 0);
        // The range 1 to 10 starts at the first message of the conversation, so the text posted
        // earlier would be inside it if the service let it out.
        const Reply seqs = h->call(QStringLiteral("/api/msg/pull_msg_by_seq"),
                                   {{"userID", jstr(outsider.userID)},
                                    {"seqRanges", json::array{json::object{{"conversationID", jstr("sg_" + groupID)},
                                                                           {"begin", 1}, {"end", 10}, {"num", 10}}}},
                                    {"order", 0}},
                                   outsider.token);
        // Searches the raw reply, so the text is found in whatever field or nesting it might
        // appear. The posted text must therefore stay a word that occurs nowhere else in the
        // reply.
        QVERIFY(!seqs.body.contains("before"));

        QCOMPARE(h->call(QStringLiteral("/svc/group/kick_member"),
                         {{"groupID", jstr(groupID)}, {"kickedUserID", jstr(outsider.userID)},
                          {"userID", jstr(owner.userID)}},
                         owner.token)
                     .errCode(),
                 0);
        // The same code that worked a moment ago, and the group is still public; only the removal
        // in between explains the refusal.
        QCOMPARE(h->call(QStringLiteral("/svc/group/public/join"), {{"code", jstr(code)}}, outsider.token).errMsg(),
                 QStringLiteral("你被移出过这个群，需要群成员重新邀请"));
    }

    void mutedSendsAreRefused_data()
    {
        QTest::addColumn<QString>("mute");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("errMsg");
        QTest::newRow("muted member") << "member" << "other" << "MutedInGroup";
        QTest::newRow("muted group, member") << "group" << "other" << "MutedGroup";
        // A mute on the whole group stops ordinary members but not the admin, and its error name
        // differs from that of a personal mute.
        QTest::newRow("muted group, admin") << "group" << "admin" << QString();
        QTest::newRow("nothing muted") << "none" << "other" << QString();
    }
    void mutedSendsAreRefused()
    {
        QFETCH(QString, mute);
        QFETCH(QString, sender);
        QFETCH(QString, errMsg);
        makeGroup(QString());
        if (mute == QLatin1String("member"))
            QCOMPARE(h->call(QStringLiteral("/api/group/mute_group_member"),
                             {{"groupID", jstr(groupID)}, {"userID", jstr(other.userID)}, {"mutedSeconds", 600}},
                             owner.token)
                         .errCode(),
                     0);
        if (mute == QLatin1String("group"))
            QCOMPARE(h->call(QStringLiteral("/api/group/mute_group"), {{"groupID", jstr(groupID)}}, owner.token).errCode(),
                     0);
        // Chosen by hand because byName() would turn "other" into outsider, who is not in the
        // group, and the send would then fail for a different reason.
        const Account &me = sender == QLatin1String("admin") ? admin : other;
        QCOMPARE(answerTo(me, OutMsg(me.userID, {}, groupID, QStringLiteral("c-1"), QStringLiteral("hi"))), errMsg);
    }

    // Clearing others' messages in a group ("hide") is relayed only under the clear policy.
    void hidesFollowTheClearPolicy_data()
    {
        QTest::addColumn<QString>("ex");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("othersMessage");
        QTest::addColumn<QString>("errMsg");
        const QString adminClears = QStringLiteral(R"({"clear":"admin"})");
        QTest::newRow("member, own message") << QString() << "member" << false << QString();
        QTest::newRow("member, other's message") << QString() << "member" << true << "NoPermissionError";
        // With no ex set, clearing others' messages belongs to the owner alone; the next row opens
        // it to admins through the "clear" key.
        QTest::newRow("admin, owner policy") << QString() << "admin" << true << "NoPermissionError";
        QTest::newRow("admin, admin policy") << adminClears << "admin" << true << QString();
        QTest::newRow("owner") << QString() << "owner" << true << QString();
    }
    void hidesFollowTheClearPolicy()
    {
        QFETCH(QString, ex);
        QFETCH(QString, sender);
        QFETCH(bool, othersMessage);
        QFETCH(QString, errMsg);
        makeGroup(ex);
        const Account &me = byName(sender);
        // For the own-message row the author is the sender itself. Otherwise it is other, an
        // ordinary member who is none of the senders in the rows.
        const Account &author = othersMessage ? other : me;
        // The message has to exist first, because the hide request below refers to it both by its
        // client ID and by the seq returned here.
        const qint64 seq = h->server.postText(author.userID, {}, groupID, QStringLiteral("x"), QStringLiteral("c-x"));
        QVERIFY(seq > 0);
        OutMsg hide(me.userID, {}, groupID, QStringLiteral("c-hide"), QString());
        const json::object body{{"ids", json::array{"c-x"}}, {"seqs", json::array{seq}}};
        // The service reads JSON inside JSON: the list of IDs and seqs is serialized to a string,
        // and that string becomes the content of an outer object marked "hide". The text given to
        // OutMsg above is empty because rawContent carries the whole content.
        hide.rawContent = toBytes(json::object{{"content", jstr(QString::fromUtf8(toBytes(body)))}, {"service", "hide"}});
        QCOMPARE(answerTo(me, hide), errMsg);
    }

    // Direct sends to a user who blocked the sender or takes friends only are refused.
    void directSendsFollowTheAddressee_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("errMsg");
        QTest::newRow("open") << "none" << QString();
        QTest::newRow("blocked") << "block" << "BlockedByPeer";
        QTest::newRow("friends only, stranger") << "friends" << "NotPeersFriend";
        // The same rule as the row before, with a friendship added; the different outcome shows
        // that the rule looks at the relation between the two users.
        QTest::newRow("friends only, friend") << "friendsOfFriend" << QString();
    }
    void directSendsFollowTheAddressee()
    {
        QFETCH(QString, rule);
        QFETCH(QString, errMsg);
        if (rule == QLatin1String("block"))
            QCOMPARE(h->call(QStringLiteral("/api/friend/add_black"),
                             {{"ownerUserID", jstr(other.userID)}, {"blackUserID", jstr(member.userID)}}, other.token)
                         .errCode(),
                     0);
        // The prefix matches both "friends" and "friendsOfFriend", so both rows get the same
        // setting and differ only in the friendship made next. The setting belongs to other, the
        // addressee, hence its token.
        if (rule.startsWith(QLatin1String("friends")))
            QCOMPARE(h->call(QStringLiteral("/svc/dm/setting"), {{"allow", "friends"}}, other.token).errCode(), 0);
        if (rule == QLatin1String("friendsOfFriend"))
            h->server.makeFriends(member.userID, other.userID);
        QCOMPARE(answerTo(member, OutMsg(member.userID, other.userID, {}, QStringLiteral("c-d"), QStringLiteral("hi"))),
                 errMsg);
    }

    // Others read a profile without devices and read marks, and the removal and block
    // lists cut to their own ID; the owner reads it whole.
    void profilesFilteredForOthers()
    {
        // The lists are chosen to tell filtering from dropping: the reader, member, is one of two
        // entries in "blocked" and absent from "dropped", so the first must shrink to one entry
        // and the second to none.
        const json::object ex{{"bio", "hi"},
                              {"devices", json::array{json::object{{"id", "d1"}, {"ip", "10.0.0.1"}}}},
                              {"reads", json::object{{"g1", 4}}},
                              {"blocked", json::array{jstr(member.userID), jstr(other.userID)}},
                              {"dropped", json::array{jstr(other.userID)}},
                              {"wiped", json::array{}}};
        QCOMPARE(h->call(QStringLiteral("/api/user/update_user_info"),
                         {{"userInfo", json::object{{"userID", jstr(owner.userID)}, {"ex", jstr(QString::fromUtf8(toBytes(ex)))}}}},
                         owner.token)
                     .errCode(),
                 0);
        // Fetches the owner's profile with the reader's token and parses the ex string back into
        // an object. The helper is called as dstest::text because the local variable of the same
        // name hides it.
        const auto exSeenBy = [&](const Account &reader) {
            const json::object data = h->call(QStringLiteral("/api/user/get_users_info"),
                                              {{"userIDs", json::array{jstr(owner.userID)}}}, reader.token)
                                          .data();
            const QString text = dstest::text(data.at("usersInfo").as_array().at(0).as_object(), "ex");
            return parseJson(text.toUtf8())->as_object();
        };
        // The owner's view is checked first: it shows that the fields were stored, so their
        // absence in the member's view below comes from filtering.
        const json::object mine = exSeenBy(owner);
        QVERIFY(mine.contains("devices") && mine.contains("reads"));
        QCOMPARE(mine.at("blocked").as_array().size(), size_t(2));
        const json::object seen = exSeenBy(member);
        QVERIFY(!seen.contains("devices") && !seen.contains("reads"));
        // Comparing the whole array proves that the reader's own ID is kept and the other blocked
        // user's ID is gone; the size alone would not tell which one remained.
        QCOMPARE(toBytes(seen.at("blocked")), toBytes(json::array{jstr(member.userID)}));
        QVERIFY(seen.at("dropped").as_array().empty());
        QCOMPARE(text(seen, "bio"), QStringLiteral("hi"));
    }

    // Requests, blacklists, DM rules, offers, tickets and group links are kept in the data
    // folder and read back at the next start.
    void socialGraphSurvivesARestart()
    {
        // Declared before both servers so that it is destroyed after them; QTemporaryDir deletes
        // the folder in its destructor.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        devserver::Options o;
        o.dataDir = dir.path();
        // Kept outside the inner block because the second server is questioned with the IDs,
        // tokens, ticket and code that the first one issued.
        QString a, b, gid, ticket, code;
        QString aToken, bToken;
        {
            // Lives only inside this block. It is destroyed before the second server opens the
            // same folder, so what that one knows must have come from the disk.
            Harness first(o);
            const Account ann = first.account(QStringLiteral("ann"));
            const Account ben = first.account(QStringLiteral("ben"));
            a = ann.userID;
            b = ben.userID;
            aToken = ann.token;
            bToken = ben.token;
            // Leaves a request from ann waiting for ben; nobody answers it, so it must still be in
            // ben's list after the restart.
            QCOMPARE(first.call(QStringLiteral("/api/friend/add_friend"),
                                {{"fromUserID", jstr(a)}, {"toUserID", jstr(b)}, {"reqMsg", "hi"}}, aToken)
                         .errCode(),
                     0);
            QCOMPARE(first.call(QStringLiteral("/api/friend/add_black"), {{"ownerUserID", jstr(b)}, {"blackUserID", jstr(a)}},
                                bToken)
                         .errCode(),
                     0);
            QCOMPARE(first.call(QStringLiteral("/svc/dm/setting"), {{"allow", "friends"}}, bToken).errCode(), 0);
            gid = first.server.addGroup(QStringLiteral("g"), {a});
            // (The switch to public voids the tickets made before it, so the ticket comes after.)
            code = text(first.call(QStringLiteral("/svc/group/mode"), {{"groupID", jstr(gid)}, {"public", true}}, aToken)
                            .data(),
                        "code");
            ticket = text(first.call(QStringLiteral("/svc/invite/ticket"),
                                     {{"kind", "group"}, {"id", jstr(gid)}, {"to", jstr(QStringLiteral("u:") + b)}}, aToken)
                              .data(),
                          "ticket");
            QVERIFY(!ticket.isEmpty() && !code.isEmpty());
        }
        // Started on the same folder. No account is created again: the old tokens are used as they
        // are, so the calls below also depend on the accounts and tokens having been kept.
        Harness second(o);
        const json::object page{{"pageNumber", 1}, {"showNumber", 100}};
        const Reply applies =
            second.call(QStringLiteral("/api/friend/get_friend_apply_list"), {{"userID", jstr(b)}, {"pagination", page}}, bToken);
        // Exactly one request, and one block further down: an empty list would mean a loss, and
        // two entries would mean that something was read back twice.
        QCOMPARE(applies.data().at("FriendRequests").as_array().size(), size_t(1));
        const Reply blacks =
            second.call(QStringLiteral("/api/friend/get_black_list"), {{"userID", jstr(b)}, {"pagination", page}}, bToken);
        QCOMPARE(blacks.data().at("blacks").as_array().size(), size_t(1));
        QCOMPARE(second.call(QStringLiteral("/svc/dm"), {{"userIDs", json::array{}}}, bToken).data().at("allow").as_string(),
                 "friends");
        QCOMPARE(text(second.call(QStringLiteral("/svc/group/public/info"), {{"code", jstr(code)}}, bToken).data(), "groupID"),
                 gid);
        // Accepted last, as the strongest check on the ticket: it is not just listed but still
        // opens the group, which must itself have been read back for ben to join.
        QCOMPARE(second.call(QStringLiteral("/svc/invite/ticket/accept"), {{"ticket", jstr(ticket)}}, bToken).errCode(), 0);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output is included at the end, after the
// class is complete. The included name follows this file's name and has to change with it.
ZINDLE_TEST(TestDevserverGroups)
#include "tst_devserver_groups.moc"
