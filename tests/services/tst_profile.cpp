// Profiles: the extras in the user record's "ex", names and public IDs, finding users by
// user ID or custom ID, the custom-ID cache, contact cards, and writes of the own profile
// (one at a time per account, each from a fresh read).

#include "core/account_scope.h"
#include "test_main.h"

#include "social_fixture.h"

#include "core/lang.h"
#include "services/mv_id.h"
#include "core/clock.h"

#include <QTest>

using namespace mv;
using namespace st;

namespace {

// The raw "ex" text of a user's record as the service holds it.
QString storedEx(const Account &reader, const QString &userID)
{
    // Asks the service directly with the reader's token and does not go through Person, so tests
    // see the text exactly as stored, with its keys, their order and any odd values.
    const json::object reply =
        valueOf(SocialApi::data(Endpoints::im(QStringLiteral("/user/get_users_info")),
                                json::object{{"userIDs", json::array{jstr(userID)}}}, reader.session.token));
    // A user the service does not return gives an empty text, the same as a user without extras.
    const auto users = jsonMaps(reply, "usersInfo");
    return users.empty() ? QString() : jsonText(users.front(), "ex");
}

// Writes a raw "ex" (as another client might) into the account's own record.
bool writeRawEx(const Account &who, const QString &ex)
{
    // Sends the given text without reading the record first, so it replaces the extras as a whole;
    // the nickname becomes "raw" in the same write.
    json::object info{{"userID", jstr(who.userID)}, {"nickname", jstr(QStringLiteral("raw"))}, {"ex", jstr(ex)}};
    auto out = settle(SocialApi::send(Endpoints::im(QStringLiteral("/user/update_user_info")),
                                      json::object{{"userInfo", std::move(info)}}, who.session.token));
    // True only if the request finished and raised no error, so a test can stop at once when its
    // starting record was not stored.
    return out->done && !out->error;
}

// Lists the keys in the order the parsed object gives them, so a test can compare the order of
// writing too. Text that is not a JSON object gives an empty list.
QStringList keysOf(const QString &jsonText)
{
    QStringList out;
    if (const auto o = parseJsonObject(jsonText.toUtf8())) {
        for (const auto &e : *o)
            out << qstr(e.key());
    }
    return out;
}

} // namespace

// The tests work on three levels. Some use Person alone, without a server; some run whole round
// trips against the Service fixture with real accounts; and some use a small fake HTTP server
// where the answer itself is the point, such as a failure, an empty list or a request that never
// ends.
class TestProfile : public QObject {
    Q_OBJECT
private slots:
    // The clock and the API root are set for the whole process. Without this reset the next test
    // would send its requests to a fake server that is already gone.
    void cleanup()
    {
        Clock::install(nullptr);
        Endpoints::setApiRootOverride(std::nullopt);
    }

    // ---- extras read from "ex" ----
    void readExtras_data()
    {
        QTest::addColumn<QString>("ex");
        QTest::addColumn<QString>("bio");
        QTest::addColumn<bool>("findable");
        QTest::addColumn<QString>("addPolicy");
        QTest::addColumn<QString>("groupInvite");
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QString>("reads"); // "g=seq,..."
        QTest::addColumn<qint64>("lastSeen");
        // Text that is not a JSON object is taken as a bio, trimmed, and all other extras keep
        // their defaults: findable, "verify" and "open".
        QTest::newRow("legacy plain text") << "  hello there  " << "hello there" << true << "verify" << "open"
                                           << QStringList() << "" << qint64(0);
        // JSON cut off in the middle is not repaired or partly read; the whole text becomes the
        // bio.
        QTest::newRow("broken json") << R"({"bio": "x",)" << R"({"bio": "x",)" << true << "verify" << "open"
                                     << QStringList() << "" << qint64(0);
        QTest::newRow("json that is not an object") << "[1,2]" << "[1,2]" << true << "verify" << "open"
                                                    << QStringList() << "" << qint64(0);
        QTest::newRow("empty") << "" << "" << true << "verify" << "open" << QStringList() << "" << qint64(0);
        // Only a real JSON false hides a user. The text "false" and the number 0 both leave
        // findable true.
        QTest::newRow("findable text false stays true") << R"({"findable":"false"})" << "" << true << "verify"
                                                        << "open" << QStringList() << "" << qint64(0);
        QTest::newRow("findable json false") << R"({"findable":false,"bio":" me "})" << "me" << false << "verify"
                                             << "open" << QStringList() << "" << qint64(0);
        QTest::newRow("findable zero stays true") << R"({"findable":0})" << "" << true << "verify" << "open"
                                                  << QStringList() << "" << qint64(0);
        // Values are matched with their case: "OPEN" is not a known addPolicy and falls back to
        // "verify", while "ask" is a known groupInvite and stays.
        QTest::newRow("policies normalised") << R"({"addPolicy":"OPEN","groupInvite":"ask"})" << "" << true
                                             << "verify" << "ask" << QStringList() << "" << qint64(0);
        // "closed" is known for addPolicy and stays; "nobody" is not known for groupInvite and
        // becomes "open". Each field falls back on its own.
        QTest::newRow("policies kept") << R"({"addPolicy":"closed","groupInvite":"nobody"})" << "" << true
                                       << "closed" << "open" << QStringList() << "" << qint64(0);
        // Trace: " 12 " is trimmed to 12, the second 12 is a duplicate, the empty text is skipped,
        // the number 7 becomes text and null is skipped, which leaves 12 and 7.
        QTest::newRow("dropped odd values") << R"({"dropped":[" 12 ","12","",7,null]})" << "" << true << "verify"
                                            << "open" << QStringList{"12", "7"} << "" << qint64(0);
        QTest::newRow("dropped not a list") << R"({"dropped":"12"})" << "" << true << "verify" << "open"
                                            << QStringList() << "" << qint64(0);
        // Only whole numbers above zero count, as numbers or as text: g1 gives 15 and g4 gives 9,
        // while 0, 2.5 and -3 are left out.
        QTest::newRow("reads odd values") << R"({"reads":{"g1":"15","g2":0,"g3":2.5,"g4":9,"g5":-3}})" << "" << true
                                          << "verify" << "open" << QStringList() << "g1=15,g4=9" << qint64(0);
        // The latest time wins: of 1000 in the record, 5000 from d1 and 3000 from d2 written as
        // text, 5000 is kept.
        QTest::newRow("last seen raised by a device")
            << R"({"lastSeen":1000,"devices":[{"id":"d1","at":5000},{"id":"d2","at":"3000"}]})" << "" << true
            << "verify" << "open" << QStringList() << "" << qint64(5000);
        QTest::newRow("last seen as text") << R"({"lastSeen":"7000"})" << "" << true << "verify" << "open"
                                           << QStringList() << "" << qint64(7000);
        QTest::newRow("bio null") << R"({"bio":null})" << "" << true << "verify" << "open" << QStringList() << ""
                                  << qint64(0);
    }
    // Starts from the defaults, so a value the text does not give, or gives in a form that is not
    // accepted, shows up as its default.
    void readExtras()
    {
        QFETCH(QString, ex);
        QFETCH(QString, bio);
        QFETCH(bool, findable);
        QFETCH(QString, addPolicy);
        QFETCH(QString, groupInvite);
        QFETCH(QStringList, dropped);
        QFETCH(QString, reads);
        QFETCH(qint64, lastSeen);
        Person p = Person::defaults(QStringLiteral("u1"));
        p.readExtras(ex);
        QCOMPARE(p.bio, bio);
        QCOMPARE(p.findable, findable);
        QCOMPARE(p.addPolicy, addPolicy);
        QCOMPARE(p.groupInvite, groupInvite);
        QCOMPARE(p.dropped, dropped);
        // The map of reads is flattened to text such as "g1=15,g4=9", so an entry that should have
        // been left out makes the comparison fail.
        QStringList r;
        for (const auto &[g, s] : p.reads)
            r << g + QLatin1Char('=') + QString::number(s);
        QCOMPARE(r.join(QLatin1Char(',')), reads);
        QCOMPARE(p.lastSeen, lastSeen);
    }

    // ---- extras written ----
    void writeExtras_data()
    {
        QTest::addColumn<QString>("ex");      // read first
        QTest::addColumn<QString>("written"); // extrasText of what was read
        QTest::newRow("nothing stored: the four fixed keys")
            << "" << R"({"bio":"","findable":true,"addPolicy":"verify","groupInvite":"open"})";
        QTest::newRow("legacy text becomes the bio")
            << "old bio" << R"({"bio":"old bio","findable":true,"addPolicy":"verify","groupInvite":"open"})";
        // Whatever the stored order, known keys are written in one fixed order. The unknown zeta,
        // theme and n come after them, in the order they were stored and with nested values
        // untouched, so another client's data survives.
        QTest::newRow("known keys in their order, unknown ones after, in stored order")
            << R"({"zeta":{"a":[1,2]},"lastSeen":9,"blocked":["b1"],"theme":"dark","reads":{"g":3},"bio":"x","wiped":["w"],"dropped":["d"],"findable":false,"addPolicy":"open","groupInvite":"closed","n":1.5})"
            << R"({"bio":"x","findable":false,"addPolicy":"open","groupInvite":"closed","dropped":["d"],"wiped":["w"],"reads":{"g":3},"blocked":["b1"],"lastSeen":9,"zeta":{"a":[1,2]},"theme":"dark","n":1.5})";
        // Known lists and maps that are empty, and a last seen of 0, are not written at all. The
        // unknown x stays even though it is null.
        QTest::newRow("empty lists and zero last seen left out")
            << R"({"bio":"","dropped":[],"reads":{},"devices":[],"blocked":[],"lastSeen":0,"x":null})"
            << R"({"bio":"","findable":true,"addPolicy":"verify","groupInvite":"open","x":null})";
        // Empty texts and zeros in a device are left out and its keys are put in a fixed order.
        // The empty code is filled from the ID: "123-ab" gives 23AB, its last four letters and
        // digits in upper case. The lastSeen of 5 comes from the device's own time.
        QTest::newRow("device written in its key order with a derived code")
            << R"({"devices":[{"alias":"","first":0,"code":"","ver":"Z1","os":"","country":"","ip":"","at":5,"platform":5,"name":"PC","id":"123-ab"}]})"
            << R"({"bio":"","findable":true,"addPolicy":"verify","groupInvite":"open","devices":[{"id":"123-ab","name":"PC","platform":5,"at":5,"code":"23AB","ver":"Z1"}],"lastSeen":5})";
    }
    // Reads the text, writes it and compares the exact result, key order included.
    void writeExtras()
    {
        QFETCH(QString, ex);
        QFETCH(QString, written);
        Person p = Person::defaults(QStringLiteral("u1"));
        p.readExtras(ex);
        QCOMPARE(p.extrasText(), written);
        // What is written reads back the same.
        Person again = Person::defaults(QStringLiteral("u1"));
        // Guards against a value that changes a little with every read and write, since each
        // profile change reads the record and writes it back.
        again.readExtras(p.extrasText());
        QCOMPARE(again, p);
    }

    // The fields are set directly here, so readExtras has no chance to correct them; extrasText
    // must itself keep unknown values out of the record. "ASK" becomes "open" because case
    // matters.
    void writeNormalisesPolicies()
    {
        Person p = Person::defaults(QStringLiteral("u1"));
        p.addPolicy = QStringLiteral("anyone");
        p.groupInvite = QStringLiteral("ASK");
        const auto o = parseJsonObject(p.extrasText().toUtf8());
        QVERIFY(o);
        QCOMPARE(jsonText(*o, "addPolicy"), QStringLiteral("verify"));
        QCOMPARE(jsonText(*o, "groupInvite"), QStringLiteral("open"));
    }

    // The second argument of fromUserEntry is the user who is looking. The same stored entry of u2
    // loses the IP address and country of its devices when u1 reads it and keeps them when u2
    // does; other fields, such as the system, are shown to both.
    void otherPeoplesDevicesHaveNoAddress()
    {
        const json::object entry{{"userID", "u2"},
                                 {"nickname", "Two"},
                                 {"ex", R"({"devices":[{"id":"d1","ip":"1.2.3.4","country":"Japan","os":"Win"}]})"}};
        const Person other = Person::fromUserEntry(entry, QStringLiteral("u1"));
        QCOMPARE(other.devices.size(), 1);
        QCOMPARE(other.devices[0].ip, QString());
        QCOMPARE(other.devices[0].country, QString());
        QCOMPARE(other.devices[0].os, QStringLiteral("Win"));
        const Person self = Person::fromUserEntry(entry, QStringLiteral("u2"));
        QCOMPARE(self.devices[0].ip, QStringLiteral("1.2.3.4"));
        QCOMPARE(self.devices[0].country, QStringLiteral("Japan"));
    }

    // ---- names and public IDs ----
    void titles_data()
    {
        // The order of choice is the remark, then the nickname, the custom ID and last the user
        // ID; a name of spaces only counts as missing.
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QString>("customID");
        QTest::addColumn<QString>("title");
        // The nickname is trimmed before it goes into the brackets: "Boss" and " Ann " give
        // "Boss(Ann)".
        QTest::newRow("remark and another nickname") << "Boss" << " Ann " << "" << "Boss(Ann)";
        // With both names equal the brackets are left out, so the title is not "Ann(Ann)".
        QTest::newRow("remark equal to the nickname") << "Ann" << "Ann" << "" << "Ann";
        QTest::newRow("remark only") << " Boss " << "" << "" << "Boss";
        QTest::newRow("nickname only") << "" << "Ann" << "ann1" << "Ann";
        QTest::newRow("no names: the custom ID") << "" << " " << " ann1 " << "ann1";
        QTest::newRow("no names, no custom ID: the user ID") << "" << "" << "  " << "u1";
    }
    void titles()
    {
        QFETCH(QString, remark);
        QFETCH(QString, nickname);
        QFETCH(QString, customID);
        QFETCH(QString, title);
        Person p = Person::defaults(QStringLiteral("u1"));
        p.remark = remark;
        p.nickname = nickname;
        p.customID = customID;
        QCOMPARE(p.title(), title);
    }

    // The service stores the marker of a deleted account as a fixed Chinese nickname. It is
    // recognised even with spaces around it and shown in the current language, while an ordinary
    // nickname is only trimmed.
    void deletedAccountMarkerIsTranslated()
    {
        Person p = Person::defaults(QStringLiteral("u1"));
        p.nickname = QStringLiteral(" 该账号已注销 ");
        // The expected text is also made with L, so the test holds in whichever language is set.
        QCOMPARE(p.title(), L(QStringLiteral("该账号已注销")));
        QCOMPARE(shownNickname(QStringLiteral("Ann ")), QStringLiteral("Ann"));
    }

    void publicIds_data()
    {
        QTest::addColumn<QString>("customID");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("publicId");
        QTest::newRow("custom ID trimmed") << " ann1 " << "u1" << "ann1";
        QTest::newRow("blank custom ID") << "  " << "u1" << "u1";
        // Only the custom ID is trimmed; the fallback is returned exactly as given, spaces
        // included.
        QTest::newRow("fallback unchanged") << "" << " u1 " << " u1 ";
    }
    // Checks the free function and the method of Person on the same values, so the two cannot
    // drift apart.
    void publicIds()
    {
        QFETCH(QString, customID);
        QFETCH(QString, fallback);
        QFETCH(QString, publicId);
        QCOMPARE(mvPublicId(customID, fallback), publicId);
        Person p = Person::defaults(fallback).withCustom(customID);
        QCOMPARE(p.publicID(), publicId);
    }

    // ---- finding users ----
    void aliasResolution_data()
    {
        // User IDs are not known until the service has made the accounts, so $carol and $ann stand
        // in the rows and are replaced in the test.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("who");         // "carol", "ann", "" for none, "error" for a raise
        QTest::addColumn<QString>("customID");
        QTest::addColumn<int>("aliasOfRequests"); // further custom-ID reads made
        QTest::newRow("custom ID") << "Carol2024" << "carol" << "Carol2024" << 0;
        QTest::newRow("custom ID in another case, padded") << "  carol2024 " << "carol" << "Carol2024" << 0;
        QTest::newRow("user ID") << "$carol" << "carol" << "Carol2024" << 0;
        QTest::newRow("user ID without a custom ID") << "$ann" << "ann" << "" << 0;
        QTest::newRow("nobody") << "nobody1" << "" << "" << 0;
        QTest::newRow("blank") << "   " << "" << "" << 0;
        // The service refuses a query of 65 characters. With letters that refusal is raised to the
        // caller; with digits only, the text may be a user ID, so it is read as one and simply
        // finds nobody.
        QTest::newRow("lookup refused, not all digits") << QString(65, QLatin1Char('x')) << "error" << "" << 0;
        QTest::newRow("lookup refused, all digits: read directly") << QString(65, QLatin1Char('7')) << "" << "" << 0;
    }
    void aliasResolution()
    {
        QFETCH(QString, query);
        QFETCH(QString, who);
        QFETCH(QString, customID);
        QFETCH(int, aliasOfRequests);
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account carol = service.account(QStringLiteral("carol"));
        SocialApi carolApi(carol.session);
        // The custom ID is stored trimmed but keeps its capitals, which is why the lookup by
        // "carol2024" still reports "Carol2024".
        QCOMPARE(valueOf(carolApi.setCustomID(QStringLiteral(" Carol2024 "))), QStringLiteral("Carol2024"));
        query.replace(QStringLiteral("$carol"), carol.userID).replace(QStringLiteral("$ann"), ann.userID);

        SocialApi api(ann.session);
        // Recording starts after the accounts and the custom ID are made, so the counts below hold
        // only what findUser itself sends.
        service.server.recordRequests(true);
        auto out = settle(api.findUser(query));
        QVERIFY(out->done);
        if (who == QLatin1String("error")) {
            // A refusal by the service reaches the caller with the service's own code, 1001 here.
            const auto e = out->errorAs<ChatApiException>();
            QVERIFY(e);
            QCOMPARE(e->code, qint64(1001));
            return;
        }
        // The outer value means the search ended without an error; the inner one is empty when
        // nobody was found.
        QVERIFY(out->value);
        if (who.isEmpty()) {
            QVERIFY(!out->value->has_value());
            return;
        }
        const Person &p = **out->value;
        QCOMPARE(p.userID, who == QLatin1String("carol") ? carol.userID : ann.userID);
        QCOMPARE(p.nickname, who);
        QCOMPARE(p.customID, customID);
        QCOMPARE(p.publicID(), customID.isEmpty() ? p.userID : customID);
        // A hit must bring its custom ID along, without another request to read it.
        QCOMPARE(service.server.requestCount(QStringLiteral("/svc/alias/of")), aliasOfRequests);
        // An empty text in the cache is an answer too: ann is known to have no custom ID. No value
        // at all would mean that nobody has asked yet.
        QCOMPARE(api.cachedCustomID(p.userID), std::optional<QString>(customID));
    }

    void findUsersAsksNoLookup()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        QVERIFY(!valueOf(SocialApi(bob.session).setCustomID(QStringLiteral("bobby"))).isEmpty());
        SocialApi api(ann.session);
        service.server.recordRequests(true);
        // IDs that are blank after trimming are dropped first, and with none left no request is
        // sent.
        QCOMPARE(valueOf(api.findUsers({QString(), QStringLiteral("  ")})).size(), 0);
        QCOMPARE(service.server.recordedRequests().size(), 0);

        // Four entries give two people: bob is named twice, the padded ID of ann is trimmed, and
        // the unknown ID is left out without an error.
        const QList<Person> people = valueOf(api.findUsers({bob.userID, QStringLiteral(" ") + ann.userID, bob.userID,
                                                            QStringLiteral("unknown")}));
        QCOMPARE(people.size(), 2);
        QCOMPARE(service.server.requestCount(QStringLiteral("/svc/alias/lookup")), 0);
        // The order of the result is not relied on, so bob is picked out by his ID.
        const Person bobP = people[0].userID == bob.userID ? people[0] : people[1];
        QCOMPARE(bobP.customID, QStringLiteral("bobby"));
        // Cached now: a read that is not fresh asks nothing.
        const int before = service.server.recordedRequests().size();
        const QHash<QString, QString> ids = valueOf(api.customIDsOf({bob.userID, ann.userID}));
        QCOMPARE(ids.value(bob.userID), QStringLiteral("bobby"));
        QCOMPARE(ids.value(ann.userID), QString());
        QCOMPARE(service.server.recordedRequests().size(), before);
    }

    // With the service failing, custom IDs must still come from what was read earlier, and the
    // call must end without an error.
    void customIDsWhenTheAliasServiceIsDown()
    {
        bool down = false;
        // The handler holds the flag by reference, so setting down later makes the same running
        // server fail from then on.
        zt::FakeHttpServer server([&](const zt::FakeRequest &r) {
            if (down)
                return zt::FakeReply::text("<html>502</html>", 502);
            if (r.path() == QLatin1String("/svc/alias/of"))
                return zt::FakeReply::json(R"({"errCode":0,"data":{"map":{"u1":"one"}}})");
            return zt::FakeReply::json(R"({"errCode":0,"data":{}})");
        });
        Endpoints::setApiRootOverride(server.origin());
        SocialApi api(Session{QStringLiteral("me"), QStringLiteral("tk"), {}, {}});
        QHash<QString, QString> ids = valueOf(api.customIDsOf({QStringLiteral("u1")}));
        QCOMPARE(ids.value(QStringLiteral("u1")), QStringLiteral("one"));
        down = true;
        // Both asked IDs get an entry in the answer: u1 from the cache, u2 with an empty text
        // because it could not be read.
        ids = valueOf(api.customIDsOf({QStringLiteral("u1"), QStringLiteral("u2")}));
        QCOMPARE(ids.size(), 2);
        QCOMPARE(ids.value(QStringLiteral("u1")), QStringLiteral("one"));
        QCOMPARE(ids.value(QStringLiteral("u2")), QString());
        QCOMPARE(api.cachedCustomID(QStringLiteral("u2")), std::nullopt); // a failure caches nothing
        // The second argument asks for a fresh read past the cache. That read fails as well, and
        // the value cached earlier is returned instead of an empty one.
        ids = valueOf(api.customIDsOf({QStringLiteral("u1")}, true));
        QCOMPARE(ids.value(QStringLiteral("u1")), QStringLiteral("one"));
    }

    // Custom IDs are unique without regard to case, so "SAME1" collides with "same1" and is
    // refused with 1003.
    void customIDTakenIsRefused()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        QCOMPARE(valueOf(SocialApi(ann.session).setCustomID(QStringLiteral("same1"))), QStringLiteral("same1"));
        SocialApi api(bob.session);
        const auto e = failureOf(api.setCustomID(QStringLiteral("SAME1")));
        QVERIFY(e);
        QCOMPARE(e->code, qint64(1003));
        // The refused ID must not enter the cache, or bob would be shown with the ID that ann
        // holds.
        QCOMPARE(api.cachedCustomID(bob.userID), std::nullopt);
    }

    // A card carries a code and not the user ID; the service turns the code into its owner.
    void cardOwner()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        QVERIFY(!valueOf(SocialApi(bob.session).setCustomID(QStringLiteral("bobby"))).isEmpty());
        SocialApi api(ann.session);
        const QString code = service.server.issueCardCode(bob.userID);
        QCOMPARE(valueOf(api.cardOwner(code)), bob.userID);
        // The answer for the card also fills the cache, so showing the owner's public ID needs no
        // further request.
        QCOMPARE(api.cachedCustomID(bob.userID), std::optional<QString>(QStringLiteral("bobby")));
        // A code nobody holds.
        auto e = failureOf(api.cardOwner(QStringLiteral("AAAAAAAAAAAAAAAA")));
        QVERIFY(e);
        // A well-formed code without an owner gives a translated message of its own and code 0,
        // which callers can tell from the service's 1001 for a malformed code.
        QCOMPARE(e->message, L(QStringLiteral("这张名片已失效")));
        QCOMPARE(e->code, qint64(0));
        // A malformed code is refused by the service.
        e = failureOf(api.cardOwner(QStringLiteral("../x")));
        QVERIFY(e);
        QCOMPARE(e->code, qint64(1001));
    }

    // ---- the own profile ----
    // Someone whose custom ID equals this user's ID must not stand in for the own profile.
    void ownProfileIsReadByUserID()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        QVERIFY(succeeds(SocialApi(bob.session).updateProfile(QStringLiteral("bob's bio"), QStringLiteral("Bob"))));
        // Sets up the clash directly on the server: bob now holds ann's user ID as his custom ID,
        // so a search for that text can mean either of them.
        service.server.forceCustomID(bob.userID, ann.userID);
        SocialApi api(ann.session);
        QVERIFY(succeeds(api.updateProfile(QStringLiteral("ann's bio"), QStringLiteral("Ann"))));

        // If this went through the search by custom ID, ann would get bob's record here, and her
        // next change would start from his bio.
        const Person me = valueOf(api.myself());
        QCOMPARE(me.userID, ann.userID);
        QCOMPARE(me.bio, QStringLiteral("ann's bio"));
        // A lookup of the ID still finds the holder of that custom ID.
        const std::optional<Person> found = valueOf(api.findUser(ann.userID));
        QVERIFY(found);
        QCOMPARE(found->userID, bob.userID);
        // A read by user ID finds the user that ID belongs to.
        const std::optional<Person> byID = valueOf(api.userByID(ann.userID));
        QVERIFY(byID);
        QCOMPARE(byID->userID, ann.userID);
        QCOMPARE(byID->bio, QStringLiteral("ann's bio"));

        // Changes of the extras start from the own record.
        LoginDevice d;
        d.id = QStringLiteral("dev-1");
        d.name = QStringLiteral("PC");
        d.platform = 5;
        // The device list that comes back is the stored one after the write; a size of 1 shows
        // that the change was applied to a single list.
        QCOMPARE(valueOf(api.noteDevice(d, true)).size(), 1);
        QVERIFY(succeeds(api.rememberGroupRead(QStringLiteral("g1"), 4)));
        const Person after = valueOf(api.myself());
        QCOMPARE(after.bio, QStringLiteral("ann's bio"));
        QCOMPARE(after.nickname, QStringLiteral("Ann"));
        QCOMPARE(after.devices.size(), 1);
        QCOMPARE(readSeqOf(after.reads, QStringLiteral("g1")), 4);
        // Bob's record is read with his own session to show that none of ann's changes landed in
        // it.
        const Person bobNow = valueOf(SocialApi(bob.session).myself());
        QCOMPARE(bobNow.bio, QStringLiteral("bob's bio"));
        QVERIFY(bobNow.devices.isEmpty());
    }

    // A service that knows no record for the user is not an error; the result equals the defaults
    // for the session's own user ID.
    void myselfWithoutARecordIsTheDefault()
    {
        zt::FakeHttpServer server([](const zt::FakeRequest &) {
            return zt::FakeReply::json(R"({"errCode":0,"data":{"usersInfo":[]}})");
        });
        Endpoints::setApiRootOverride(server.origin());
        SocialApi api(Session{QStringLiteral("me"), QStringLiteral("tk"), {}, {}});
        QCOMPARE(valueOf(api.myself()), Person::defaults(QStringLiteral("me")));
    }

    // A write keeps every stored value it is not told to change, extras keys of other
    // clients included.
    void writeKeepsWhatItDoesNotChange()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        // The starting record holds what a careless write would lose: the unknown keys theme and
        // future, a hidden user, a blocked list and a last seen stored as text.
        QVERIFY(writeRawEx(ann, QStringLiteral(R"({"theme":"dark","bio":" hi ","findable":false,"blocked":["b1"],)"
                                               R"("future":{"x":[1]},"addPolicy":"closed","lastSeen":"100"})")));
        SocialApi api(ann.session);
        ProfileChange change;
        // Only this field of the change is set; fields left unset mean that the stored value
        // stays.
        change.wipedUserIDs = QStringList{QStringLiteral("w1")};
        const int64_t before = nowMs();
        QVERIFY(succeeds(api.updateProfile(QStringLiteral("new bio"), QStringLiteral(" Ann "), change)));
        // The time of the write is taken by the client, so it can be compared with the clock read
        // just before.
        QVERIFY(api.profileWrittenAt() >= before);
        const QString ex = storedEx(ann, ann.userID);
        // Known keys come first in their fixed order. groupInvite appears although it was not
        // stored, since it is always written; wiped is new; the unknown theme and future close the
        // list in their stored order.
        QCOMPARE(keysOf(ex), (QStringList{"bio", "findable", "addPolicy", "groupInvite", "wiped", "blocked",
                                          "lastSeen", "theme", "future"}));
        const Person me = valueOf(api.myself());
        QCOMPARE(me.nickname, QStringLiteral("Ann"));
        QCOMPARE(me.bio, QStringLiteral("new bio"));
        QCOMPARE(me.findable, false);
        QCOMPARE(me.addPolicy, QStringLiteral("closed"));
        QCOMPARE(me.blocked, QStringList{QStringLiteral("b1")});
        QCOMPARE(me.wiped, QStringList{QStringLiteral("w1")});
        // Stored as the text "100" and still read as the number.
        QCOMPARE(me.lastSeen, 100);
        // A nested value of an unknown key must come back unchanged, not only its key.
        QCOMPARE(toJsonText(jsonAt(me.otherExtras.get(), "future")), QStringLiteral(R"({"x":[1]})"));
    }

    // Changes made at once, from two clients of the same account, all survive; each
    // write starts from a read made after the previous write.
    void racingProfileWritesBothSurvive()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        // Both clients are made from one scope, as a screen and a background job of the same
        // account would be, so their writes have to wait for each other.
        AccountScope scope(ann.session);
        SocialApi onScreen(scope);
        SocialApi background(scope);
        LoginDevice pc;
        pc.id = QStringLiteral("dev-pc");
        pc.name = QStringLiteral("PC");
        pc.platform = 5;
        LoginDevice laptop = pc;
        laptop.id = QStringLiteral("dev-laptop");
        // One device is stored beforehand, so the changes below meet a list that already has an
        // entry to lose.
        QVERIFY(valueOf(onScreen.noteDevice(pc, true)).size() == 1);

        service.server.recordRequests(true);
        // All four changes are started before any of them is waited for. Each touches a different
        // part of the record, so a write made from an old read would undo another one's part.
        auto a = zt::launch(onScreen.noteDevice(pc, false));
        auto b = zt::launch(background.noteDevice(laptop, true));
        auto c = zt::launch(onScreen.rememberGroupRead(QStringLiteral("g1"), 12));
        auto d = zt::launch(background.updateProfile(QStringLiteral("bio"), QStringLiteral("Ann")));
        QTRY_VERIFY(a->done && b->done && c->done && d->done);
        QVERIFY(!a->error && !b->error && !c->error && !d->error);

        // Fresh from the service: both devices, the read position and the bio must be there
        // together. Two changes made from the same read would leave only the later one.
        const Person me = valueOf(onScreen.myself());
        QStringList ids;
        for (const LoginDevice &dev : me.devices)
            ids << dev.id;
        QCOMPARE(ids.size(), 2);
        QVERIFY(ids.contains(pc.id));
        QVERIFY(ids.contains(laptop.id));
        QCOMPARE(readSeqOf(me.reads, QStringLiteral("g1")), 12);
        QCOMPARE(me.bio, QStringLiteral("bio"));

        // Read, write, read, write ...: no write started from a read older than the last write.
        QStringList order;
        // Requests to other paths are skipped, as only the order of reads and writes of the record
        // matters.
        for (const auto &r : service.server.recordedRequests()) {
            if (r.path.endsWith(QLatin1String("/user/get_users_info")))
                order << QStringLiteral("read");
            else if (r.path.endsWith(QLatin1String("/user/update_user_info")))
                order << QStringLiteral("write");
        }
        // Four changes make four pairs, so eight entries are compared; the read by myself above
        // comes after them and is cut off.
        QCOMPARE(order.mid(0, 8), (QStringList{"read", "write", "read", "write", "read", "write", "read", "write"}));
    }

    // A change never starts from a read that was already running (it may predate the
    // last write): here such a read never completes, and the change still goes through.
    void changeReadsAfresh()
    {
        // Plays the record on the server: an update replaces it and the next read returns it, so
        // the test can see which text the change started from.
        QString storedEx = QStringLiteral(R"({"bio":"old"})");
        int usersReads = 0;
        zt::FakeHttpServer server([&](const zt::FakeRequest &r) {
            if (r.path().endsWith(QLatin1String("/user/get_users_info"))) {
                // The first read never gets an answer; later ones do. A change that joined the
                // running read would wait for ever.
                if (++usersReads == 1)
                    return zt::FakeReply::hanging();
                json::object user{{"userID", "me"}, {"nickname", "Me"}, {"ex", jstr(storedEx)}};
                return zt::FakeReply::json(
                    toJsonBytes(json::object{{"errCode", 0}, {"data", json::object{{"usersInfo", json::array{user}}}}}));
            }
            if (r.path().endsWith(QLatin1String("/user/update_user_info"))) {
                const auto body = parseJsonObject(r.body);
                storedEx = jsonText(jsonMap(*body, "userInfo"), "ex");
            }
            return zt::FakeReply::json(R"({"errCode":0,"data":{}})");
        });
        Endpoints::setApiRootOverride(server.origin());
        // A token of its own: the read left running must not be joined by other tests.
        SocialApi api(Session{QStringLiteral("me"), QStringLiteral("tk-fresh"), {}, {}});
        auto running = zt::launch(api.myself());
        // Waits until the server has the first read, so that it is surely running when the change
        // begins.
        QTRY_COMPARE(usersReads, 1);
        LoginDevice d;
        d.id = QStringLiteral("dev-1");
        d.at = 5;
        const QList<LoginDevice> written = valueOf(api.noteDevice(d, true));
        QCOMPARE(written.size(), 1);
        // Still unfinished, which proves that the change did not wait for it or complete it.
        QVERIFY(!running->done);
        Person now = Person::defaults(QStringLiteral("me"));
        // The text the client wrote is parsed again: the old bio must be in it, since the change
        // was made on a read of its own and not on an empty record.
        now.readExtras(storedEx);
        QCOMPARE(now.bio, QStringLiteral("old"));
        QCOMPARE(now.devices.size(), 1);
    }

    // Writes of an account wait in line, and a failure must free the line for the next one;
    // otherwise one refused nickname would block the profile until a restart.
    void failedWriteLetsTheNextOneRun()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        SocialApi api(ann.session);
        // The service refuses a nickname this long; the write after it still runs.
        auto bad = zt::launch(api.updateProfile(QString(), QString(100, QLatin1Char('n'))));
        // Started while the refused write is still under way, so it really has to wait behind it.
        auto good = zt::launch(api.updateProfile(QStringLiteral("fine"), QStringLiteral("Ann")));
        QTRY_VERIFY(bad->done && good->done);
        // The refusal reaches only the caller whose write it was; the second write ends without an
        // error.
        QVERIFY(bad->errorAs<ChatApiException>());
        QVERIFY(!good->error);
        QCOMPARE(valueOf(api.myself()).bio, QStringLiteral("fine"));
    }

    void integersAsTexts_data()
    {
        QTest::addColumn<bool>("asText");
        QTest::newRow("numbers") << false;
        QTest::newRow("texts") << true;
    }
    // Some answers carry integers as JSON text, "1000" for 1000. The same round trip must give the
    // same numbers in both forms.
    void integersAsTexts()
    {
        QFETCH(bool, asText);
        Service service;
        // Set before the account is made, so the answers used to create it come in this form as
        // well.
        service.server.setIntegersAsText(asText);
        const Account ann = service.account(QStringLiteral("ann"));
        SocialApi api(ann.session);
        LoginDevice d;
        d.id = QStringLiteral("dev-1");
        d.at = 1'000;
        d.platform = 5;
        QVERIFY(!valueOf(api.noteDevice(d, true)).isEmpty());
        QVERIFY(succeeds(api.rememberGroupRead(QStringLiteral("g"), 33)));
        const Person me = valueOf(api.myself());
        QCOMPARE(me.nickname, QStringLiteral("ann"));
        QCOMPARE(me.devices.value(0).at, 1'000);
        // The first time was not set by the test; for a device not seen before it becomes the time
        // of this visit, 1000.
        QCOMPARE(me.devices.value(0).first, 1'000);
        // The device's time also raises the last seen of the user.
        QCOMPARE(me.lastSeen, 1'000);
        QCOMPARE(readSeqOf(me.reads, QStringLiteral("g")), 33);
    }
};

ZINDLE_TEST(TestProfile)
#include "tst_profile.moc"
