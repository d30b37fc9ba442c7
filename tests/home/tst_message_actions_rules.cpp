// The message actions' rules: the menu's entries by chat kind, role and message state,
// the delete decision, my reaction from the chat's "react" messages, the pin preview and
// the service texts the other side reads back.

#include "test_main.h"

#include "core/json.h"
#include "home/message_actions_rules.h"
#include "services/group_room.h"
#include "session/thread_book.h"
#include "threads/thread.h"

#include <QTest>

using namespace mv;

// Checks the rules behind a message's menu, deletion, reactions and pins by calling them with
// hand-built facts and messages, without a window or a server. A slot ending in _data fills a
// table, and Qt Test runs the slot of the same name once for each row. The small builders at the
// top make the messages; service messages differ from typed ones in their kind, while the body
// stays plain JSON text. Two tests also go through ThreadBook, so the text these rules write is
// checked against the code that reads it back.
Q_DECLARE_METATYPE(mv::MenuFacts)
Q_DECLARE_METATYPE(QList<mv::MenuEntry>)

namespace {

// The reader's own ID: a message from it counts as mine, and the delete and reaction rules get it
// as an argument.
const QString kMe = QStringLiteral("me");

// Builds a message whose time is 1000 + seq, so a higher sequence is also later: seq 6 gives 1006.
// A sequence of 0 stands for a message the server has not acknowledged, which the delete rows rely
// on.
TextMessage note(const QString &id, const QString &from, int64_t seq, const QString &status = {},
                 const QString &kind = {}, const QString &text = QStringLiteral("hi"))
{
    return TextMessage(id, from, QStringLiteral("x"), text, 1000 + seq, QString(),
                       {.seq = seq, .serviceKind = kind, .localStatus = status});
}

// Every reaction gets sequence 0 and so the same time, 1000. Only the order in the list tells
// earlier from later, and the fold has to follow that order.
TextMessage react(const QString &id, const QString &from, const QString &target, const QString &emoji)
{
    return note(id, from, 0, {}, QStringLiteral("react"), reactBody(target, emoji));
}

// The action goes into the JSON as it is, without escaping, so it must not hold quotes or
// backslashes.
QString callBody(const QString &action)
{
    return QStringLiteral("{\"v\":1,\"action\":\"%1\",\"callID\":\"c1\",\"room\":\"r\",\"kind\":\"voice\","
                          "\"from\":\"bob\",\"to\":\"me\"}")
        .arg(action);
}

} // namespace

class MessageActionsRulesTest : public QObject {
    Q_OBJECT
private slots:
    // Each row sets only the facts it needs; the others keep their defaults. Designated
    // initialisers have to follow the order in which MenuFacts declares its members, so a new fact
    // must be named in its proper place.
    void menuEntries_data()
    {
        QTest::addColumn<MenuFacts>("facts");
        QTest::addColumn<bool>("reactionRow");
        QTest::addColumn<QList<MenuEntry>>("entries");
        using E = MenuEntry;
        // The base for several rows below, which copy it and change one or two facts. The
        // difference in the expected entries then comes from those facts alone.
        MenuFacts direct{.mine = true, .seq = 5, .copyText = true, .mayPin = true};
        QTest::newRow("direct, my text") << direct << true
                                         << QList<E>{E::Reply, E::Forward, E::Copy, E::Pin, E::Select, E::Delete};
        // Both flags are set on purpose. A failed message has to be tested before the channel
        // rule, which would return an empty menu and take Resend away.
        MenuFacts failed = direct;
        failed.failed = true;
        failed.channel = true;
        QTest::newRow("failed beats channel") << failed << false << QList<E>{E::Resend, E::Delete};
        MenuFacts channel = direct;
        channel.channel = true;
        QTest::newRow("channel goes to its own menu") << channel << false << QList<E>{};
        // Being shut out overrides the facts still set in the copy: copyText and mayPin are true,
        // yet only Delete is left.
        MenuFacts blocked = direct;
        blocked.shutOut = true;
        QTest::newRow("blocked, gone or locked card") << blocked << false << QList<E>{E::Delete};
        // With the sender gone the menu shrinks to Delete, and mayKick alone adds Kick before it.
        // Copy is dropped although copyText is true, and so is Report.
        MenuFacts gone{.group = true, .senderGone = true, .seq = 3, .copyText = true, .mayKick = true};
        QTest::newRow("group, gone sender, may kick") << gone << false << QList<E>{E::Kick, E::Delete};
        gone.mayKick = false;
        QTest::newRow("group, gone sender") << gone << false << QList<E>{E::Delete};
        // Report appears here because the message is someone else's and the chat is a group. The
        // direct rows with others' messages further down expect no Report.
        MenuFacts member{.group = true, .seq = 9, .copyText = true};
        QTest::newRow("group member, other's message")
            << member << true << QList<E>{E::Reply, E::Forward, E::Copy, E::Select, E::Report, E::Delete};
        MenuFacts admin{.group = true, .seq = 9, .copyText = true, .mayPin = true, .mayKick = true, .mayMute = true};
        QTest::newRow("group admin, other's message")
            << admin << true
            << QList<E>{E::Reply, E::Forward, E::Copy, E::Pin, E::Select, E::Kick, E::Mute, E::Report, E::Delete};
        // Sequence 0 removes Select, as the next row shows by contrast: with sequence 4 it is
        // back. Edit comes from canCorrect and does not need a sequence.
        MenuFacts pending{.group = true, .mine = true, .seq = 0, .copyText = true, .canCorrect = true};
        QTest::newRow("my pending group message")
            << pending << true << QList<E>{E::Reply, E::Forward, E::Copy, E::Edit, E::Delete};
        MenuFacts readers{.group = true, .mine = true, .seq = 4, .copyText = true, .showReaders = true};
        QTest::newRow("my sent group message with readers")
            << readers << true << QList<E>{E::Reply, E::Forward, E::Copy, E::Readers, E::Select, E::Delete};
        // The invitation flag wins over mayPin and over a valid sequence, so Pin and Select stay
        // out even though both conditions are met.
        MenuFacts invite{.group = true, .seq = 4, .invitation = true, .copyText = true, .mayPin = true};
        QTest::newRow("invitation: no row, reply, pin or select")
            << invite << false << QList<E>{E::Forward, E::Copy, E::Report, E::Delete};
        // copyText is left false, so there is no Copy; the two sticker entries take its place
        // between Forward and Pin.
        MenuFacts sticker{.seq = 2, .sticker = true, .stickerPack = true, .mayPin = true};
        QTest::newRow("sticker with a pack, nothing to copy")
            << sticker << true
            << QList<E>{E::Reply, E::Forward, E::StickerFavourite, E::StickerPack, E::Pin, E::Select, E::Delete};
        MenuFacts album{.seq = 2, .saveAlbum = true, .copyMedia = true, .mayPin = true};
        QTest::newRow("picture of an album")
            << album << true << QList<E>{E::Reply, E::Forward, E::SaveAlbum, E::CopyMedia, E::Pin, E::Select, E::Delete};
        // Closing reactions removes only the row. Reply stays, unlike in the replyOff row below,
        // where the row and Reply go together.
        MenuFacts closed = member;
        closed.reactionsOpen = false;
        QTest::newRow("reactions closed: no row")
            << closed << false << QList<E>{E::Reply, E::Forward, E::Copy, E::Select, E::Report, E::Delete};
        MenuFacts replyOff = direct;
        replyOff.replyOff = true;
        QTest::newRow("reply off: no row, no reply")
            << replyOff << false << QList<E>{E::Forward, E::Copy, E::Pin, E::Select, E::Delete};
    }
    void menuEntries()
    {
        QFETCH(MenuFacts, facts);
        QFETCH(bool, reactionRow);
        QFETCH(QList<MenuEntry>, entries);
        const MenuPlan plan = planMessageMenu(facts);
        // The lists are compared element by element, so the order of the entries is part of the
        // rule and not just their presence.
        QCOMPARE(plan.entries, entries);
        QCOMPARE(plan.reactionRow, reactionRow);
    }

    // Stored mute ends may be in seconds or in milliseconds, while now is always in milliseconds.
    // The rows give both units on both sides of now.
    void muteEnds_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<bool>("muted");
        const qint64 now = 1'800'000'000'000;
        QTest::newRow("none") << qint64(0) << now << false;
        QTest::newRow("negative") << qint64(-5) << now << false;
        // 1'800'000'100 seconds is 1'800'000'100'000 ms, 100 seconds after now. Compared without
        // conversion it would look long past, and the chat would wrongly count as unmuted.
        QTest::newRow("seconds, later") << qint64(1'800'000'100) << now << true;
        QTest::newRow("seconds, past") << qint64(1'799'999'000) << now << false;
        QTest::newRow("ms, later") << qint64(1'800'000'100'000) << now << true;
        QTest::newRow("ms, past") << qint64(1'799'999'000'000) << now << false;
    }
    void muteEnds()
    {
        QFETCH(qint64, stored);
        QFETCH(qint64, now);
        QFETCH(bool, muted);
        QCOMPARE(mutedAt(stored, now), muted);
    }

    void palette()
    {
        const QStringList &p = reactionPalette();
        QCOMPARE(p.size(), 58);
        QCOMPARE(p.first(), QString::fromUcs4(U"\U0001F44D"));
        // The variation selector U+FE0F belongs to the string. Without it the entry would be a
        // different string and would not compare equal to a reaction that carries it.
        QCOMPARE(p.at(1), QString::fromUcs4(U"\u2764\uFE0F"));
        QCOMPARE(p.at(41), QString::fromUcs4(U"\u270C\uFE0F"));
        QCOMPARE(p.at(47), QString::fromUcs4(U"\u2600\uFE0F"));
        QCOMPARE(p.last(), QString::fromUcs4(U"\U0001F381"));
        // A set drops duplicates, so 58 entries in it prove that no emoji is listed twice.
        QCOMPARE(QSet<QString>(p.cbegin(), p.cend()).size(), 58);
    }

    // The expected step travels as an int, so DeleteStep needs no metatype; a failing row
    // therefore prints numbers instead of names.
    void deleteDecision_data()
    {
        QTest::addColumn<TextMessage>("message");
        QTest::addColumn<bool>("group");
        QTest::addColumn<bool>("mayClear");
        QTest::addColumn<bool>("forOthers");
        QTest::addColumn<int>("step");
        const TextMessage mine = note(QStringLiteral("a"), kMe, 5);
        const TextMessage theirs = note(QStringLiteral("b"), QStringLiteral("bob"), 6);
        const auto row = [&](const char *name, const TextMessage &m, bool g, bool clear, bool others, DeleteStep s) {
            QTest::newRow(name) << m << g << clear << others << int(s);
        };
        row("direct, mine", mine, false, false, false, DeleteStep::DeleteForMe);
        row("direct, theirs", theirs, false, false, false, DeleteStep::DeleteForMe);
        // With the "for others" choice the author decides the way: my own message is revoked,
        // someone else's is deleted and then hidden for the others.
        row("direct both, mine", mine, false, false, true, DeleteStep::Revoke);
        row("direct both, theirs", theirs, false, false, true, DeleteStep::DeleteAndHide);
        row("group clear, mine", mine, true, true, false, DeleteStep::DeleteForMe);
        row("group clear, theirs", theirs, true, true, false, DeleteStep::DeleteForMe);
        row("group everyone, mine", mine, true, true, true, DeleteStep::Revoke);
        row("group everyone, theirs", theirs, true, true, true, DeleteStep::DeleteAndHide);
        // A member who may not clear the group still revokes their own message, although forOthers
        // is false. The same choice with mayClear true gives DeleteForMe.
        row("group member, mine", mine, true, false, false, DeleteStep::Revoke);
        // A failed message exists only here, so the local status is decided first; the group and
        // forOthers flags do not matter.
        row("failed, never sent", note(QStringLiteral("f"), kMe, 0, QStringLiteral("failed")), true, false, true,
            DeleteStep::DropLocal);
        row("still sending", note(QStringLiteral("p"), kMe, 0, QStringLiteral("pending")), false, false, true,
            DeleteStep::StillSending);
        // The status is empty, but sequence 0 alone is enough to hold the deletion back.
        row("sent, not acknowledged", note(QStringLiteral("s"), kMe, 0), false, false, false, DeleteStep::StillSending);
    }
    void deleteDecision()
    {
        QFETCH(TextMessage, message);
        QFETCH(bool, group);
        QFETCH(bool, mayClear);
        QFETCH(bool, forOthers);
        QFETCH(int, step);
        QCOMPARE(int(deleteStepFor(message, kMe, group, mayClear, forOthers)), step);
    }

    // The member option widens to ordinary messages and call-end records only.
    void sendersAndWidening()
    {
        // The list mixes cases for bob: a typed message, a notice, a finished call and a call
        // invitation. Carol's message checks the sender filter, and dan has sent nothing but a
        // notice.
        const QList<TextMessage> chat{
            note(QStringLiteral("1"), QStringLiteral("bob"), 1),
            note(QStringLiteral("2"), QStringLiteral("bob"), 2, {}, QStringLiteral("notice")),
            note(QStringLiteral("3"), QStringLiteral("carol"), 3),
            note(QStringLiteral("4"), QStringLiteral("bob"), 4, {}, QStringLiteral("call"), callBody(QStringLiteral("hangup"))),
            note(QStringLiteral("5"), QStringLiteral("bob"), 5, {}, QStringLiteral("call"), callBody(QStringLiteral("invite"))),
            note(QStringLiteral("6"), QStringLiteral("dan"), 6, {}, QStringLiteral("notice")),
        };
        // Index 5 is dan's notice, which does not make him a sender to widen to. Only bob, from
        // index 0, is returned.
        QCOMPARE(deleteSenders({chat.at(5), chat.at(0)}), QStringList{QStringLiteral("bob")});
        QStringList ids;
        for (const auto &m : messagesOfSenders(chat, {QStringLiteral("bob")}))
            ids << m.clientMsgID();
        // Of bob's four messages, 2 is a notice and 5 a call invitation, so 1 and the hangup
        // record 4 remain, in chat order.
        QCOMPARE(ids, (QStringList{QStringLiteral("1"), QStringLiteral("4")}));
    }

    // The "hide" text lists IDs and sequences in step, and the book reads it back.
    void hideTextRoundTrip()
    {
        const QString body = hideBody({QStringLiteral("x"), QStringLiteral("y")}, {7, 9});
        QCOMPARE(ThreadBook::hideIds(body), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
        QCOMPARE(ThreadBook::hideSeqs(body), (QList<int64_t>{7, 9}));
        // The reads above do not depend on the order of the keys, so the position of "ids" before
        // "seqs" needs a check of its own.
        QVERIFY(body.indexOf(QStringLiteral("\"ids\"")) < body.indexOf(QStringLiteral("\"seqs\"")));
    }

    // My reaction is a fold over the chat: the same emoji again clears it, a different one
    // replaces it. Each row gives the messages in order and the state left at the end.
    void reactionFold_data()
    {
        QTest::addColumn<QList<TextMessage>>("chat");
        QTest::addColumn<QString>("mine");
        const QString up = QString::fromUcs4(U"\U0001F44D");
        const QString heart = QString::fromUcs4(U"\u2764\uFE0F");
        const QString t = QStringLiteral("t");
        QTest::newRow("none") << QList<TextMessage>{} << QString();
        QTest::newRow("added") << QList<TextMessage>{react(QStringLiteral("r1"), kMe, t, up)} << up;
        QTest::newRow("same again takes it back")
            << QList<TextMessage>{react(QStringLiteral("r1"), kMe, t, up), react(QStringLiteral("r2"), kMe, t, up)}
            << QString();
        QTest::newRow("switched")
            << QList<TextMessage>{react(QStringLiteral("r1"), kMe, t, up), react(QStringLiteral("r2"), kMe, t, heart)}
            << heart;
        // Three equal reactions go up, none, up, so the fold toggles each time and does not stop
        // at the first removal.
        QTest::newRow("third time adds again")
            << QList<TextMessage>{react(QStringLiteral("r1"), kMe, t, up), react(QStringLiteral("r2"), kMe, t, up),
                                  react(QStringLiteral("r3"), kMe, t, up)}
            << up;
        QTest::newRow("others' reactions do not count")
            << QList<TextMessage>{react(QStringLiteral("r1"), kMe, t, up),
                                  react(QStringLiteral("r2"), QStringLiteral("bob"), t, up)}
            << up;
        QTest::newRow("other targets do not count")
            << QList<TextMessage>{react(QStringLiteral("r1"), kMe, QStringLiteral("u"), up)} << QString();
        // An empty emoji neither clears nor switches: the earlier reaction stands.
        QTest::newRow("empty emoji ignored")
            << QList<TextMessage>{react(QStringLiteral("r1"), kMe, t, up), react(QStringLiteral("r2"), kMe, t, QString())}
            << up;
        // The body is a valid reaction but the kind is empty, so the kind decides and not the look
        // of the text.
        QTest::newRow("typed text is no reaction")
            << QList<TextMessage>{note(QStringLiteral("r1"), kMe, 1, {}, {}, reactBody(t, up))} << QString();
    }
    void reactionFold()
    {
        QFETCH(QList<TextMessage>, chat);
        QFETCH(QString, mine);
        QCOMPARE(reactionOf(chat, kMe, QStringLiteral("t")), mine);
    }

    void pinPreviewLine_data()
    {
        QTest::addColumn<TextMessage>("message");
        QTest::addColumn<QString>("preview");
        const QString long81 = QString(81, QLatin1Char('a'));
        // The cut falls at 80 characters: the 81st is dropped and no ellipsis is added.
        QTest::newRow("81 characters") << note(QStringLiteral("a"), kMe, 1, {}, {}, long81) << long81.left(80);
        QTest::newRow("short") << note(QStringLiteral("a"), kMe, 1, {}, {}, QStringLiteral("hi")) << QStringLiteral("hi");
        // The emoji takes two UTF-16 units, at indexes 79 and 80. A plain cut at 80 would keep
        // only its first half, so the expected preview stops at 79.
        const QString emoji = QString(79, QLatin1Char('a')) + QString::fromUcs4(U"\U0001F44D") + QStringLiteral("b");
        QTest::newRow("no half emoji at the cut") << note(QStringLiteral("a"), kMe, 1, {}, {}, emoji) << emoji.left(79);
        // The text is empty, so the preview has to come from the media label.
        const TextMessage pic(QStringLiteral("p"), kMe, QStringLiteral("x"), QString(), 1, QString(),
                              {.seq = 1, .mediaKind = QStringLiteral("image"), .mediaURL = QStringLiteral("u")});
        QTest::newRow("picture") << pic << pic.mediaLabel();
    }
    void pinPreviewLine()
    {
        QFETCH(TextMessage, message);
        QFETCH(QString, preview);
        QCOMPARE(pinPreview(message), preview);
    }

    // The direct pin list the book folds from "pin" messages: adds, removals, the cap.
    void directPinList()
    {
        ThreadBook book;
        // A removal has its own message ID, such as "p3r", and a time 500 later. Pinning gives
        // times 2001 to 2021, and removing m3 gives 2503, so it comes after every add.
        const auto pin = [](int i, bool remove) {
            const QString id = QStringLiteral("m%1").arg(i);
            return TextMessage(QStringLiteral("p%1%2").arg(i).arg(remove ? "r" : ""), kMe, QStringLiteral("bob"),
                               pinBody(id, QStringLiteral("t"), QStringLiteral("n"), remove, remove ? 0 : i),
                               2000 + i + (remove ? 500 : 0), QString(), {.serviceKind = QStringLiteral("pin")});
        };
        Thread t(QStringLiteral("bob"), false, QStringLiteral("Bob"));
        // The messages to be pinned come first in the thread, at times 1 to 21, well before the
        // pins.
        for (int i = 1; i <= 21; ++i)
            t.messages << TextMessage(QStringLiteral("m%1").arg(i), kMe, QStringLiteral("bob"), QStringLiteral("x"), i,
                                      QString(), {.seq = i});
        for (int i = 1; i <= 21; ++i)
            t.messages << pin(i, false);
        book.replay(t);
        QCOMPARE(t.pins.size(), kPinLimit);
        // The twenty-first pin finds the list full and is refused; it does not push out an older
        // one.
        QCOMPARE(t.pins.last()->id, QStringLiteral("m20"));
        t.messages << pin(3, true);
        book.replay(t);
        // One place is free after the removal, but m21 does not move up into it: its pin was
        // refused when it came. Replaying the whole thread again must not double the others
        // either.
        QCOMPARE(t.pins.size(), kPinLimit - 1);
        for (const auto &p : t.pins)
            QVERIFY(p->id != QStringLiteral("m3"));
        QCOMPARE(t.pins.first()->id, QStringLiteral("m1"));
    }
};

// The generated moc code is included at the end because the Q_OBJECT class is defined in this
// source and not in a header.
ZINDLE_TEST(MessageActionsRulesTest)
#include "tst_message_actions_rules.moc"
