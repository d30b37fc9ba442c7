// Groups: the extras round trip, pins in chat order, every page of groups and members,
// and settings saved at once by two admins that both survive.

#include "test_main.h"

#include "social_fixture.h"

#include "core/account_scope.h"
#include "core/lang.h"
#include "services/account_guard.h"

#include <QTest>

using namespace mv;
using namespace st;

namespace {

// Text and name stay empty, so the order tests depend on id and seq alone. A seq of 0 stands for a
// pin that does not know its place in the chat.
GroupPin pin(const char *id, int64_t seq) { return GroupPin{QString::fromLatin1(id), {}, {}, seq}; }

QStringList idsOf(const QList<GroupPin> &pins)
{
    QStringList out;
    for (const GroupPin &p : pins)
        out << p.id;
    return out;
}

// Sender, text and group are fixed, because the ordering tests look only at the id, the seq and
// the send time. A row can set either seq or time to 0 to take that value out of play.
TextMessage message(const char *id, int64_t seq, int64_t time)
{
    return TextMessage(QString::fromLatin1(id), QStringLiteral("u"), {}, QStringLiteral("t"), time, QStringLiteral("g"),
                       {.seq = seq});
}

// Returns the top-level keys in the order the parsed object yields them, so comparing with a list
// checks the written order as well as the set of keys. Text that does not parse as an object gives
// an empty list, which makes the comparison fail rather than the helper crash.
QStringList keysOf(const QString &text)
{
    QStringList out;
    if (const auto o = parseJsonObject(text.toUtf8())) {
        for (const auto &e : *o)
            out << qstr(e.key());
    }
    return out;
}

} // namespace

class TestGroups : public QObject {
    Q_OBJECT
private slots:
    void extrasRoundTrip_data()
    {
        QTest::addColumn<QString>("ex");
        QTest::addColumn<QString>("privacy");
        QTest::addColumn<QStringList>("writtenKeys");
        QTest::addColumn<QString>("staffWritten");
        // These are the keys the encoder writes, in their exact order. "staff" is left out because
        // it is written only when the privacy value carries a staff part.
        const QStringList base = {"color", "privacy", "invite", "pins", "reactions", "autoDelete", "edits",
                                  "kick", "mute", "clear", "seenTop", "seenCap"};
        QStringList withStaff = base;
        // Index 2 puts "staff" directly after "privacy": color, privacy, staff, invite and so on.
        withStaff.insert(2, QStringLiteral("staff"));
        QTest::newRow("empty object") << "{}" << "open" << base << QString();
        // Text that is not JSON reads like an empty object. The group gets the defaults, and
        // writing it back produces the full set of base keys.
        QTest::newRow("plain text") << "hello" << "open" << base << QString();
        // Two stored keys become one value in memory: "hidden" with staff "id" reads as "staffId",
        // and the encoder has to split it into the same two keys again.
        QTest::newRow("hidden + id") << R"({"privacy":"hidden","staff":"id"})" << "staffId" << withStaff << "id";
        QTest::newRow("hidden + name") << R"({"privacy":"hidden","staff":"name"})" << "staff" << withStaff << "name";
        QTest::newRow("hidden") << R"({"privacy":"hidden"})" << "hidden" << base << QString();
        QTest::newRow("hideId + id") << R"({"privacy":"hideId","staff":"id"})" << "hideIdStaff" << withStaff << "id";
        // A staff value other than the known ones is dropped: "hideId" with "x" stays plain
        // "hideId", and no staff key is written back.
        QTest::newRow("hideId") << R"({"privacy":"hideId","staff":"x"})" << "hideId" << base << QString();
        // A key the client does not know has to survive a save. "theme" stood between two known
        // keys in the input but is written ahead of all of them, so its position changes while its
        // presence does not.
        QTest::newRow("unknown key kept ahead") << R"({"color":2,"theme":{"a":1},"privacy":"open"})" << "open"
                                                << (QStringList{"theme"} + base) << QString();
        // The three flat keys of the old form are read into one entry of the pin list. They are
        // not written again: the expected keys are the base set, with the pin now inside "pins".
        QTest::newRow("old pin keys") << R"({"pinID":"m1","pinText":"hi","pinName":"Ann"})" << "open" << base
                                      << QString();
    }
    void extrasRoundTrip()
    {
        QFETCH(QString, ex);
        QFETCH(QString, privacy);
        QFETCH(QStringList, writtenKeys);
        QFETCH(QString, staffWritten);
        GroupRoom g;
        g.groupID = QStringLiteral("g1");
        g.settings = groupExtra(ex);
        QCOMPARE(g.settings.memberPrivacy, privacy);
        const QString written = encodeGroupExtra(g);
        QCOMPARE(keysOf(written), writtenKeys);
        // The staff text is checked apart from the key list. Where the key is missing, jsonText
        // gives an empty text, which matches the empty column of those rows.
        QCOMPARE(jsonText(*parseJsonObject(written.toUtf8()), "staff"), staffWritten);
        // Reading the written text again must give equal settings, so one save and load loses
        // nothing of what the first read understood.
        QCOMPARE(groupExtra(written), g.settings);
        if (ex.contains(QLatin1String("pinID"))) {
            QCOMPARE(g.settings.pins.size(), 1);
            // The old keys carry no seq, so the pin gets 0 and its place must come from elsewhere
            // when pins are sorted.
            QCOMPARE(g.settings.pins.first(), (GroupPin{"m1", "hi", "Ann", 0}));
        }
    }

    void extrasDefaultsAndLimits()
    {
        const GroupExtras d = groupExtra(QStringLiteral("{}"));
        QCOMPARE(d.colorIndex, -1);
        QCOMPARE(d.invitePolicy, QStringLiteral("admin"));
        QCOMPARE(d.kickPolicy, QStringLiteral("owner"));
        QCOMPARE(d.mutePolicy, QStringLiteral("admin"));
        QCOMPARE(d.clearPolicy, QStringLiteral("owner"));
        QCOMPARE(d.seenTop, 10);
        QCOMPARE(d.seenCap, 100);
        // Only certain day counts are accepted: 3 falls back to 0, while 7 is taken even when it
        // arrives as text.
        QCOMPARE(groupExtra(QStringLiteral(R"({"autoDelete":3})")).autoDeleteDays, 0);
        QCOMPARE(groupExtra(QStringLiteral(R"({"autoDelete":"7"})")).autoDeleteDays, 7);
        // The text "false" is not a JSON boolean, so the setting keeps its default of true. The
        // next line shows that a real false is honoured.
        QCOMPARE(groupExtra(QStringLiteral(R"({"reactions":"false"})")).allowReactions, true);
        QCOMPARE(groupExtra(QStringLiteral(R"({"edits":false})")).allowEdits, false);
        json::array images;
        for (int i = 0; i < 10; ++i)
            images.push_back(json::object{{"url", jstr(QStringLiteral("https://x/%1").arg(i))}});
        // The entry with the unsupported scheme goes first on purpose. Of 11 entries, 9 must
        // remain and the first must be x/0, so the bad one is dropped before the limit is counted.
        // Cutting to 9 first would leave only 8.
        images.insert(images.begin(), json::object{{"url", "ftp://nope"}});
        const GroupExtras pics = groupExtra(toJsonText(json::object{{"noticeImages", images}}));
        QCOMPARE(pics.noticeImages.size(), 9);
        QCOMPARE(pics.noticeImages.first().url, QStringLiteral("https://x/0"));
        GroupRoom g;
        g.memberCount = 51;
        // The cap is inclusive: with a cap of 50, a group of 51 does not show readers and a group
        // of 50 does.
        g.settings.seenCap = 50;
        QVERIFY(!g.showsReaders());
        g.memberCount = 50;
        QVERIFY(g.showsReaders());
        // A cap of -1 turns the display off for the same 50 members that a cap of 50 allowed.
        g.settings.seenCap = -1;
        QVERIFY(!g.showsReaders());
        g.ownerUserID = QStringLiteral("o");
        g.settings.memberPrivacy = QStringLiteral("hideIdStaff");
        // Under "hideIdStaff" the owner's ID stays visible while that of an ordinary member is
        // hidden. The group must know its ownerUserID for this, which is why it is set first.
        QVERIFY(g.showsIdOf(QStringLiteral("o"), false));
        QVERIFY(!g.showsIdOf(QStringLiteral("m"), false));
        // The server gives this time in seconds and the client keeps milliseconds, so
        // 1,700,000,000 becomes 1,700,000,000,000.
        const GroupRoom read = groupFrom(json::object{{"groupID", "g"}, {"notificationUpdateTime", 1'700'000'000}});
        QCOMPARE(read.notificationAt, 1'700'000'000'000);
    }

    void pinsInChatOrder_data()
    {
        QTest::addColumn<QList<GroupPin>>("pins");
        QTest::addColumn<QList<TextMessage>>("messages");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("one pin") << QList<GroupPin>{pin("a", 0)} << QList<TextMessage>{} << QStringList{"a"};
        QTest::newRow("by seq") << QList<GroupPin>{pin("a", 9), pin("b", 4)} << QList<TextMessage>{}
                                << QStringList{"b", "a"};
        // Neither pin nor message has a seq, so the send time decides: b was sent at 100 and a at
        // 200, which puts b first.
        QTest::newRow("by send time") << QList<GroupPin>{pin("a", 0), pin("b", 0)}
                                      << QList<TextMessage>{message("a", 0, 200), message("b", 0, 100)}
                                      << QStringList{"b", "a"};
        // Pin a has no seq and no message to take a time from, so it goes after b, whose message
        // is at hand.
        QTest::newRow("missing message last") << QList<GroupPin>{pin("a", 0), pin("b", 0)}
                                              << QList<TextMessage>{message("b", 0, 100)} << QStringList{"b", "a"};
        // Pin b has no seq of its own but its message has 7, which places it between a with 5 and
        // c with 9.
        QTest::newRow("seq from the message") << QList<GroupPin>{pin("a", 5), pin("b", 0), pin("c", 9)}
                                              << QList<TextMessage>{message("b", 7, 0)} << QStringList{"a", "b", "c"};
        // The sort has to be stable: a and b share seq 3, c and d have none, and both pairs keep
        // the order they came in.
        QTest::newRow("ties keep order") << QList<GroupPin>{pin("a", 3), pin("b", 3), pin("c", 0), pin("d", 0)}
                                         << QList<TextMessage>{} << QStringList{"a", "b", "c", "d"};
        QTest::newRow("zero seq last") << QList<GroupPin>{pin("a", 0), pin("b", 2)} << QList<TextMessage>{}
                                       << QStringList{"b", "a"};
    }
    void pinsInChatOrder()
    {
        QFETCH(QList<GroupPin>, pins);
        QFETCH(QList<TextMessage>, messages);
        QFETCH(QStringList, order);
        // The mv:: prefix is needed because this slot has the same name as the function under test
        // and would hide it inside the class.
        QCOMPARE(idsOf(mv::pinsInChatOrder(pins, messages)), order);
    }

    // Exactly 100 groups: page 2 is asked and is empty.
    void groupsReadEveryPage()
    {
        int pages = 0;
        zt::FakeHttpServer server([&](const zt::FakeRequest &r) {
            const auto body = parseJsonObject(r.body);
            const int64_t n = jsonInt(jsonMap(*body, "pagination"), "pageNumber");
            ++pages;
            json::array groups;
            // Page 1 is full and the answer names no total, so the client cannot know that it was
            // the last page until page 2 comes back empty.
            if (n == 1) {
                for (int i = 0; i < 100; ++i)
                    groups.push_back(json::object{{"groupID", jstr(QStringLiteral("g%1").arg(i))}});
            }
            return zt::FakeReply::json(toJsonBytes(json::object{{"errCode", 0}, {"data", json::object{{"groups", groups}}}}));
        });
        // The override is not tied to the SocialApi object. It would outlast this test and send
        // later requests to a server that is gone, so it is taken back at the end.
        Endpoints::setApiRootOverride(server.origin());
        SocialApi api(Session{QStringLiteral("me"), QStringLiteral("tk-groups"), {}, {}});
        QCOMPARE(valueOf(api.groups()).size(), 100);
        QCOMPARE(pages, 2);
        Endpoints::setApiRootOverride(std::nullopt);
    }

    void allMembersReadsToTheTotal_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("giveTotal");
        QTest::addColumn<int>("requests");
        // Pages hold 1,000 members, so 2,500 take three requests. With exactly 1,000, the total
        // ends the reading after one full page, and a missing total ends it there too, unlike the
        // group list above, which asks for one more page.
        QTest::newRow("2,500") << 2500 << true << 3;
        QTest::newRow("exactly 1,000") << 1000 << true << 1;
        QTest::newRow("1,000 without total") << 1000 << false << 1;
    }
    void allMembersReadsToTheTotal()
    {
        QFETCH(int, count);
        QFETCH(bool, giveTotal);
        QFETCH(int, requests);
        int asked = 0;
        zt::FakeHttpServer server([&](const zt::FakeRequest &r) {
            // Other calls get an empty map as their answer and are not counted, so the counter
            // holds only requests for member pages.
            if (!r.path().endsWith(QLatin1String("/group/get_group_member_list")))
                return zt::FakeReply::json(R"({"errCode":0,"data":{"map":{}}})");
            ++asked;
            const auto body = parseJsonObject(r.body);
            const int64_t n = jsonInt(jsonMap(*body, "pagination"), "pageNumber");
            json::array members;
            // Page n covers the indexes from (n - 1) * 1000 up to n * 1000, cut at the count: for
            // 2,500 members, page 3 yields 2000 to 2499.
            for (int64_t i = (n - 1) * 1000; i < std::min<int64_t>(n * 1000, count); ++i)
                members.push_back(json::object{{"userID", jstr(QStringLiteral("u%1").arg(i))}, {"roleLevel", "60"}});
            json::object data{{"members", members}};
            if (giveTotal)
                data["total"] = count;
            return zt::FakeReply::json(toJsonBytes(json::object{{"errCode", 0}, {"data", data}}));
        });
        Endpoints::setApiRootOverride(server.origin());
        SocialApi api(Session{QStringLiteral("me"), QStringLiteral("tk-members"), {}, {}});
        const QList<GroupMember> all = valueOf(api.allMembers(QStringLiteral("g")));
        QCOMPARE(all.size(), count);
        QCOMPARE(all.first().roleLevel, 60);
        QCOMPARE(asked, requests);
        Endpoints::setApiRootOverride(std::nullopt);
    }

    void memberReading()
    {
        // A role level that is not a number falls back to 20, and a nickname of blanks counts as
        // none, so the title is the user ID.
        const GroupMember plain = GroupMember::fromJson(json::object{{"userID", "u"}, {"roleLevel", "x"}, {"nickname", "  "}});
        QCOMPARE(plain.roleLevel, 20);
        QCOMPARE(plain.title(), QStringLiteral("u"));
        // The end of a mute may arrive in seconds or in milliseconds, and both forms must give the
        // same moment. A mute whose end has passed no longer counts as one, as the check after
        // these shows.
        QCOMPARE(GroupMember::fromJson(json::object{{"muteEndTime", 1'700'000'000}}).muteEndMs(), 1'700'000'000'000);
        QCOMPARE(GroupMember::fromJson(json::object{{"muteEndTime", 1'700'000'000'000}}).muteEndMs(), 1'700'000'000'000);
        QVERIFY(!GroupMember::fromJson(json::object{{"muteEndTime", 1'700'000'000}}).isMuted());
        // The levels sit on the edges of the ranges: 100 is the owner, 60 to 99 are
        // administrators, and 59 is already an ordinary member.
        for (const auto &[level, label] : {std::pair{100, "群主"}, {99, "管理员"}, {60, "管理员"}, {59, "成员"}}) {
            GroupMember m;
            m.roleLevel = level;
            QCOMPARE(m.roleLabel(), L(QString::fromUtf8(label)));
        }
    }

    // Two admins change different settings at once (and a pin each): every change survives.
    void concurrentSettingsBothSurvive()
    {
        Service service;
        const Account owner = service.account(QStringLiteral("owner"));
        const Account admin = service.account(QStringLiteral("admin"));
        const QString gid = service.server.addGroup(QStringLiteral("g"), {owner.userID, admin.userID});
        // Declared before ownerApi, which is built on it, so the scope is destroyed after the API
        // object.
        AccountScope ownerScope(owner.session);
        SocialApi ownerApi(ownerScope);
        SocialApi adminApi(admin.session);
        QVERIFY(succeeds(ownerApi.setMemberRole(gid, admin.userID, true)));
        // All three saves start from this one reading. Each passes it along with an edited copy,
        // and the difference between the two tells which settings that save means to change.
        const GroupRoom seen = *valueOf(ownerApi.findGroup(gid));
        GroupRoom a = seen;
        a.settings.allowReactions = false;
        a.settings.pins.append(GroupPin{"m1", "one", "Ann", 1});
        GroupRoom b = seen;
        b.settings.invitePolicy = QStringLiteral("all");
        b.settings.pins.append(GroupPin{"m2", "two", "Bob", 2});
        GroupRoom c = seen;
        c.settings.seenTop = 30;
        // The saves are started without waiting for one another. If one wrote its whole copy, it
        // would undo the others: b and c still hold allowReactions as it was before a changed it.
        auto x = zt::launch(ownerApi.saveGroupPrefs(seen, a));
        auto y = zt::launch(adminApi.saveGroupPrefs(seen, b));
        auto z = zt::launch(ownerApi.saveGroupPrefs(seen, c));
        // Waits by running the event loop, which the pending requests need in order to finish.
        QTRY_VERIFY(x->done && y->done && z->done);
        QVERIFY(!x->error && !y->error && !z->error);
        const GroupRoom now = *valueOf(ownerApi.findGroup(gid));
        QCOMPARE(now.settings.allowReactions, false);
        QCOMPARE(now.settings.invitePolicy, QStringLiteral("all"));
        QCOMPARE(now.settings.seenTop, 30);
        // Both pins are there although each save appended its own to the same old list, so the
        // lists are merged rather than replaced.
        QCOMPARE(idsOf(now.settings.pins), (QStringList{"m1", "m2"}));

        // The notice goes through the same queue and keeps the pins.
        const GroupRoom noticed = valueOf(adminApi.setGroupNotice(seen, {NoticeImage{"https://x/p.png", 4, 3}},
                                                                  QStringLiteral("  hello  ")));
        // The notice text is trimmed. The room passed in was read before any pin existed, yet the
        // pins remain in the result.
        QCOMPARE(noticed.notification, QStringLiteral("hello"));
        QCOMPARE(idsOf(noticed.settings.pins), (QStringList{"m1", "m2"}));
        const GroupRoom read = *valueOf(ownerApi.findGroup(gid));
        QCOMPARE(read.notification, QStringLiteral("hello"));
        QCOMPARE(read.notificationBy, admin.userID);
        QVERIFY(read.notificationAt > 0);
        QCOMPARE(read.settings.noticeImages.size(), 1);

        // An admin may not change what only the owner changes.
        GroupRoom hidden = read;
        hidden.settings.memberPrivacy = QStringLiteral("hidden");
        // The edit is refused as a whole: the caller gets a message in the user's language, and
        // the owner's next reading still shows "open".
        const auto refused = failureOf(adminApi.saveGroupPrefs(read, hidden));
        QVERIFY(refused);
        QCOMPARE(refused->message, L(QStringLiteral("没有这个权限")));
        QCOMPARE(valueOf(ownerApi.findGroup(gid))->settings.memberPrivacy, QStringLiteral("open"));
    }

    // A mute the service put on ("adminMuted"): the client reads who it names, an admin's
    // lifting or shortening is refused with the user's text and changes nothing, the
    // owner's lifting ends it.
    void serviceMuteOnlyTheOwnerLifts_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("zh") << int(MvLang::zh) << "没有这个权限";
        QTest::newRow("en") << int(MvLang::en) << "You don't have permission";
    }
    void serviceMuteOnlyTheOwnerLifts()
    {
        QFETCH(int, lang);
        QFETCH(QString, refusal);
        Service service;
        const Account owner = service.account(QStringLiteral("owner"));
        const Account admin = service.account(QStringLiteral("admin"));
        const Account loud = service.account(QStringLiteral("loud"));
        const QString gid = service.server.addGroup(QStringLiteral("g"), {owner.userID, admin.userID, loud.userID});
        SocialApi ownerApi(owner.session);
        SocialApi adminApi(admin.session);
        QVERIFY(succeeds(ownerApi.setMemberRole(gid, admin.userID, true)));
        service.server.muteByService(gid, loud.userID, 3600);
        const auto holds = valueOf(AccountGuard::groupHolds({gid}));
        QVERIFY(holds);
        QCOMPARE(holds->value(gid).adminMuted, QSet<QString>{loud.userID});

        // The language is global, so it is switched only around the two refused calls. It goes
        // back to Chinese before the first check, since a failing check returns from the test at
        // once.
        mvApplyLang(MvLang(lang));
        const auto lifted = failureOf(adminApi.unmuteMember(gid, loud.userID));
        // A duration of 1 is below the 3600 the service set, so this counts as shortening the mute
        // and not as a new one.
        const auto shortened = failureOf(adminApi.muteMember(gid, loud.userID, 1));
        mvApplyLang(MvLang::zh);
        QVERIFY(lifted && shortened);
        QCOMPARE(lifted->message, refusal);
        QCOMPARE(shortened->message, refusal);
        // Reads the member list anew at each call, so the result is what the server holds now. A
        // user missing from the list counts as not muted.
        const auto mutedOf = [&] {
            for (const GroupMember &m : valueOf(ownerApi.members(gid)))
                if (m.userID == loud.userID)
                    return m.isMuted();
            return false;
        };
        QVERIFY(mutedOf());

        QVERIFY(succeeds(ownerApi.unmuteMember(gid, loud.userID)));
        QVERIFY(!mutedOf());
        // The owner's lifting also takes the user out of the service's own list. The admin's calls
        // below succeed only because that mark is gone.
        QCOMPARE(valueOf(AccountGuard::groupHolds({gid}))->value(gid).adminMuted, QSet<QString>());
        // Once the owner lifted it, it is an ordinary mute again for the admin.
        QVERIFY(succeeds(adminApi.muteMember(gid, loud.userID, 60)));
        QVERIFY(succeeds(adminApi.unmuteMember(gid, loud.userID)));
    }
};

// The class is declared in a source file, so the moc output has to be included here, after it, for
// the slots to be found.
ZINDLE_TEST(TestGroups)
#include "tst_groups.moc"
