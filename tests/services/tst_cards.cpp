// Cards, own links, pasted invites, invitation payloads and previews, and the invite
// service client against the local service (link state, tickets bound to their chat).

#include "test_main.h"

#include "social_fixture.h"

#include "core/lang.h"
#include "services/cards.h"
#include "services/group_invite.h"
#include "services/invite_api.h"

#include <QTest>

using namespace mv;
using namespace st;

// Checks that group and channel invites are read, written and previewed correctly, first as plain
// text and then against a local service. Each slot ending in _data fills the rows for the slot of
// the same name without the suffix, which Qt Test runs once per row. The text slots need no
// server. The end-to-end slot starts its own and passes link codes and a ticket from one call to
// the next, so its steps depend on their order.
class TestCards : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init before each test function and again before each data row, so the expected
    // Chinese texts don't depend on a language set earlier.
    void init() { mvApplyLang(MvLang::zh); }

    void inviteLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind"); // "" for none
        QTest::addColumn<QString>("code");
        // Surrounding blanks and the case of the host don't matter, and the code comes out without
        // the blank after it. Ten characters are enough; the nine of a later row are not.
        QTest::newRow("channel, host in capitals") << " https://ZINDLE.example/?join=abcdefghij " << "channel"
                                                   << "abcdefghij";
        QTest::newRow("www host") << "https://www.zindle.example/?group=Group_code-1" << "group" << "Group_code-1";
        QTest::newRow("code too short") << "https://zindle.example/?join=abcdefghi" << "" << "";
        // A code of 33 characters rejects the whole link; it is not cut down to a usable length.
        QTest::newRow("code too long") << "https://zindle.example/?join=" + QString(33, QLatin1Char('a')) << "" << "";
        QTest::newRow("code with a dot") << "https://zindle.example/?join=abcde.fghij" << "" << "";
        QTest::newRow("foreign host") << "http://evil.example/?join=abcdefghij" << "" << "";
        // The group parameter stands first here, so the channel wins by precedence and not by its
        // position in the query.
        QTest::newRow("both: channel wins") << "https://zindle.example/?group=gggggggggg&join=jjjjjjjjjj" << "channel"
                                            << "jjjjjjjjjj";
        // With the application's own scheme the host is not compared, whereas an https link needs
        // a known host.
        QTest::newRow("own scheme, any host") << "zindle-test://anything/?group=abcdefghij" << "group" << "abcdefghij";
        // A link naming a channel by ID still yields a value, of kind "expired" and with an empty
        // code. Callers must therefore look at the kind and not only at whether a link was found.
        QTest::newRow("channel named directly") << "https://zindle.example/?channel=ch-0123456789ab" << "expired" << "";
        QTest::newRow("other scheme") << "ftp://zindle.example/?join=abcdefghij" << "" << "";
        QTest::newRow("not a link") << "hello there" << "" << "";
    }
    void inviteLinks()
    {
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QFETCH(QString, code);
        const std::optional<InviteLink> link = mvInviteLink(text);
        // An empty kind in the row stands for "no link". QCOMPARE leaves the slot on a mismatch,
        // so the fields are compared only when presence already agrees.
        QCOMPARE(link.has_value(), !kind.isEmpty());
        if (link)
            QCOMPARE(*link, (InviteLink{kind, code}));
    }

    void pastedInvites_data()
    {
        // This card supplies the first row through copyText(), which keeps the writer of the
        // copied text and its reader in step.
        GroupCard card;
        card.groupID = QStringLiteral("g1");
        card.name = QStringLiteral("Hikers");
        card.isPublic = true;
        card.code = QStringLiteral("abcdefghij");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::newRow("copy text") << card.copyText() << true;
        QTest::newRow("single link") << "https://zindle.example/?group=abcdefghij" << true;
        // mvInviteLink gives a value for this same address, but an expired link is not offered as
        // a pasted invite.
        QTest::newRow("expired") << "https://zindle.example/?channel=ch-0123456789ab" << false;
        // The label comes first and the link last, yet the extra line in between makes the whole
        // text an ordinary message.
        QTest::newRow("three lines") << "[公开群] a\nb\nhttps://zindle.example/?group=abcdefghij" << false;
        // The English label is accepted although the language is Chinese at this point, so an
        // invite copied under another language is still recognised.
        QTest::newRow("English label") << "[Public group] Hikers\n https://zindle.example/?group=abcdefghij" << true;
        QTest::newRow("unrelated first line") << "look at this\nhttps://zindle.example/?group=abcdefghij" << false;
        // Blank lines go before the lines are judged, which leaves a single link here.
        QTest::newRow("blank lines dropped") << "\n\n https://zindle.example/?join=abcdefghij \n\n" << true;
    }
    void pastedInvites()
    {
        QFETCH(QString, text);
        QFETCH(bool, found);
        QCOMPARE(pastedInvite(text).has_value(), found);
    }

    void groupCards_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("groupID"); // "" for none
        QTest::addColumn<bool>("open");
        // The member count arrives as text and doesn't spoil the card. It is open because it is
        // public and has a code.
        QTest::newRow("plain") << R"({"groupID":"g1","name":"A","members":"12","public":true,"code":"abcdefghij"})"
                               << "g1" << true;
        // Only the JSON boolean makes a card public. The text "true" leaves a readable card that
        // is not open.
        QTest::newRow("public text is not true") << R"({"groupID":"g1","public":"true","code":"abcdefghij"})" << "g1"
                                                 << false;
        // The value of content is itself JSON held in a string, hence the double escaping; the
        // reader unwraps that level to find the group.
        QTest::newRow("nested under content") << "{\"content\":\"{\\\"groupID\\\":\\\"g2\\\"}\"}" << "g2" << false;
        QTest::newRow("nested, empty ID") << "{\"content\":\"{\\\"groupID\\\":\\\"\\\"}\"}" << "" << false;
        QTest::newRow("nested, not JSON") << R"({"content":"oops"})" << "" << false;
        QTest::newRow("not JSON") << "hello" << "" << false;
        QTest::newRow("a list") << "[1]" << "" << false;
    }
    void groupCards()
    {
        QFETCH(QString, text);
        QFETCH(QString, groupID);
        QFETCH(bool, open);
        const std::optional<GroupCard> card = GroupCard::from(text);
        QCOMPARE(card.has_value(), !groupID.isEmpty());
        // groupInvitePayload has to agree with GroupCard::from on what counts as an invite, so
        // every row is put to both.
        QCOMPARE(groupInvitePayload(text).has_value(), !groupID.isEmpty());
        if (!card)
            return;
        QCOMPARE(card->groupID, groupID);
        QCOMPARE(card->open(), open);
        QCOMPARE(groupInvitePayload(text)->open, open);
        // The text keeps the code of a public card and the ticket of a private one.
        GroupCard kept = *card;
        (kept.isPublic ? kept.ticket : kept.code).clear();
        // In the row with "public":"true" the card reads as private, so toText() drops its code.
        // The card read back equals the first one only after kept.code is cleared.
        QCOMPARE(GroupCard::from(card->toText()), kept);
    }

    void cardTexts()
    {
        // A private card with both a ticket and a code: only the ticket may reach the text, since
        // the code belongs to public cards.
        GroupCard priv;
        priv.groupID = QStringLiteral("g");
        priv.ticket = QStringLiteral("t");
        priv.code = QStringLiteral("ignored-code");
        QCOMPARE(priv.toText(), QStringLiteral(R"({"groupID":"g","name":"","face":"","members":0,"public":false,"ticket":"t"})"));
        // The generic name appears only in the title; the JSON above keeps the empty name as it
        // is.
        QCOMPARE(priv.title(), L(QStringLiteral("群聊")));
        ChannelInfo ch;
        ch.id = QStringLiteral("ch-0123456789ab");
        ch.isPublic = false;
        ch.invite = QStringLiteral("abcdefghij");
        // One character above the limit: 121 become 120 plus the ellipsis.
        ch.about = QString(121, QLatin1Char('x'));
        const ChannelCard card = ChannelCard::of(ch, QStringLiteral("tk"));
        QVERIFY(!card.toCard().contains(QLatin1String("\"code\"")));
        QCOMPARE(card.about, QString(120, QLatin1Char('x')) + QStringLiteral("…"));
        // ChannelCard::of puts the generic name into the card itself, unlike the group card above,
        // which keeps its name empty.
        QCOMPARE(card.name, L(QStringLiteral("频道")));
        // The shortened text is again 121 characters long with its ellipsis, and reading it back
        // must not shorten it a second time.
        QCOMPARE(ChannelCard::from(card.toCard()), card);
        // The same digits as in ch.id but with capital letters, which are not valid in a channel
        // ID.
        QVERIFY(!ChannelCard::from(QStringLiteral(R"({"type":"channel","channelID":"ch-0123456789AB"})")));
        QCOMPARE(channelQuoteOf(channelQuoteID(ch.id, 42)), (std::pair{ch.id, int64_t(42)}));
        // A post number that can't be read becomes 0 and the channel is still found, while the
        // surplus part in the next case rejects the quote.
        QCOMPARE(channelQuoteOf(QStringLiteral("chp:ch-0123456789ab:x")), (std::pair{ch.id, int64_t(0)}));
        QVERIFY(!channelQuoteOf(QStringLiteral("chp:ch-0123456789ab:1:2")));
        QVERIFY(isChannelID(QStringLiteral("ch-0123456789ab")));
        QVERIFY(!isChannelID(QStringLiteral("ch-0123456789abc")));
        // An empty object is accepted, and toJson() writes 18 keys even for default values. Adding
        // or dropping a key there changes this number.
        QCOMPARE(ChannelInfo::fromJson(json::object{}).toJson().size(), size_t(18));
    }

    void invitePreviews_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<QString>("preview");
        const QString open = QStringLiteral(R"({"groupID":"g","name":"Hikers","public":true,"code":"abcdefghij"})");
        const QString closed = QStringLiteral(R"({"groupID":"g","name":"Hikers"})");
        QTest::newRow("open, received") << open << "" << false << L(QStringLiteral("[公开群] %s"), QStringLiteral("Hikers"));
        // An open invite reads the same for sender and receiver; only the private rows below
        // differ by side.
        QTest::newRow("open, mine") << open << "group_invite" << true << L(QStringLiteral("[公开群] %s"), QStringLiteral("Hikers"));
        QTest::newRow("private, mine") << closed << "group_invite" << true
                                       << L(QStringLiteral("进群邀请：%s"), QStringLiteral("Hikers"));
        QTest::newRow("private, received") << closed << "" << false
                                           << L(QStringLiteral("邀请你加入 %s"), QStringLiteral("Hikers"));
        QTest::newRow("no name") << R"({"groupID":"g"})" << "" << false
                                 << L(QStringLiteral("邀请你加入 %s"), L(QStringLiteral("群聊")));
    }
    void invitePreviews()
    {
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QFETCH(bool, mine);
        QFETCH(QString, preview);
        // In the received rows the service kind is empty, so the invite must be recognised from
        // its text alone.
        const TextMessage m(QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b"), text, 1, {}, {.serviceKind = kind});
        QVERIFY(isGroupInvite(m));
        QCOMPARE(groupInvitePreview(m, mine), preview);
        // The same payload under the kind group_join is no invite: the service kind overrules what
        // the text looks like.
        const TextMessage join(QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b"), text, 1, {},
                               {.serviceKind = QStringLiteral("group_join")});
        QVERIFY(!isGroupInvite(join));
    }

    void groupInviteReading()
    {
        // Fractions are cut, not rounded: 12.7 gives 12.
        QCOMPARE(GroupInvite::fromJson(json::object{{"members", 12.7}}).members, 12);
        QCOMPARE(GroupInvite::fromJson(json::object{{"members", "30"}}).members, 30);
        const GroupLinkState none = GroupLinkState::fromJson(json::object{});
        QCOMPARE(none, (GroupLinkState{QString(), true, false}));
        QCOMPARE(GroupLinkState::fromJson(json::object{{"public", "true"}}).isPublic, false);
    }

    // The link state and tickets through the local service.
    void inviteServiceEndToEnd()
    {
        // Declared first, so it is destroyed after the clients that talk to it.
        Service service;
        const Account owner = service.account(QStringLiteral("owner"));
        const Account friendly = service.account(QStringLiteral("friendly"));
        const Account other = service.account(QStringLiteral("other"));
        const QString gid = service.server.addGroup(QStringLiteral("Hikers"), {owner.userID});
        const InviteApi api(owner.session);
        const GroupLinkState first = valueOf(api.groupLink(gid));
        QVERIFY(isJoinCode(first.code));
        QCOMPARE(first.isPublic, false);
        const GroupLinkState reset = valueOf(api.groupReset(gid));
        QVERIFY(reset.code != first.code);
        // Going public issues a new code: the private one no longer opens the group.
        const GroupLinkState open = valueOf(api.groupMode(gid, true));
        QCOMPARE(open.isPublic, true);
        QVERIFY(open.code != reset.code);
        QVERIFY(failureOf(InviteApi(other.session).groupPublicInfo(reset.code)));
        QCOMPARE(valueOf(api.groupHistory(gid, false)), false);
        const GroupInvite preview = valueOf(InviteApi(other.session).groupPublicInfo(open.code));
        QCOMPARE(preview.groupID, gid);
        QCOMPARE(preview.title(), QStringLiteral("Hikers"));

        // The third argument ties the ticket to the chat with one user, here friendly.
        const QString ticket = valueOf(api.ticket(gid, QStringLiteral("group"), QStringLiteral("u:") + friendly.userID));
        // The wrong account tries first, so the later success also shows that a refused attempt
        // doesn't use up the ticket.
        const auto stranger = failureOf(InviteApi(other.session).ticketAccept(ticket));
        QVERIFY(stranger);
        QCOMPARE(stranger->message, QStringLiteral("没有这条邀请"));
        const InviteTarget joined = valueOf(InviteApi(friendly.session).ticketAccept(ticket));
        // A group ticket fills only the group part of the target. The check must come before the
        // part is dereferenced below.
        QVERIFY(joined.group && !joined.channel);
        QCOMPARE(joined.group->groupID, gid);
        QVERIFY(joined.group->joined);
        // The account refused with the ticket gets in with the public code, which isn't bound to a
        // user.
        QCOMPARE(valueOf(InviteApi(other.session).groupPublicJoin(open.code)), gid);
    }
};

ZINDLE_TEST(TestCards)
#include "tst_cards.moc"
