// The message search's rules: which held messages match, their hits, the marked runs of
// a hit's line, which chat a hit belongs to, the merge and the user-ID row.

#include "test_main.h"

#include "home/message_search_rules.h"

#include <QTest>

using namespace mv;

namespace {

// Checks the rules behind the message search as plain functions, with no screen or server. Small
// builders make messages and hits with fixed fields, and tables of inputs and expected results run
// through the match rule, the marking of a line, the index over held texts, the lookup of a hit's
// chat, the merge and the user-ID test. The rules are also held against each other: marks must
// agree with the match rule, the index must find what that rule finds, and a hit is visible only
// if its chat is found. This account ID is the shared "me" on which the direct chats' conversation
// IDs depend.
const QString kRulesMe = QStringLiteral("me01");

// The sequence is set to 5 whatever the caller passes, which makes the message count as
// acknowledged by the server. The ID is "c1" each time, so tests with several messages tell them
// apart by position or text.
TextMessage heldMessage(const QString &text, TextMessage::Extra x = {}, int64_t time = 1000)
{
    x.seq = 5;
    return TextMessage(QStringLiteral("c1"), QStringLiteral("peer"), kRulesMe, text, time, {}, std::move(x));
}

// Sets just what the chat lookup and the merge tests need. The other fields keep their defaults.
MessageHit searchHit(const QString &cid, const QString &id, int64_t time)
{
    MessageHit h;
    h.conversationID = cid;
    h.clientMsgID = id;
    h.sendTime = time;
    return h;
}

// Runs as "plain|[marked]|plain" for compact tables.
QString runsText(const QList<MarkedRun> &runs)
{
    // Neighbouring runs stay apart in the result: two marked runs of "aa" read "[aa]|[aa]" and not
    // "[aaaa]", so the tables also check where runs are split.
    QStringList parts;
    for (const MarkedRun &r : runs)
        parts << (r.marked ? QLatin1Char('[') + r.text + QLatin1Char(']') : r.text);
    return parts.join(QLatin1Char('|'));
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which Qt Test then runs
// once per row.
class TestMessageSearchRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The last two columns describe the hit made from the message. They are checked in rows
    // without a match too, because hitOf does not depend on the query.
    void says_data()
    {
        QTest::addColumn<TextMessage>("message");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("says");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("hitText");

        QTest::newRow("text, other case") << heldMessage(QStringLiteral("Hello World")) << QStringLiteral("world") << true
                                          << QStringLiteral("text") << QStringLiteral("Hello World");
        // An empty query matches nothing, although an empty string is formally contained in every
        // text.
        QTest::newRow("empty query") << heldMessage(QStringLiteral("Hello")) << QString() << false << QStringLiteral("text")
                                     << QStringLiteral("Hello");
        QTest::newRow("no match") << heldMessage(QStringLiteral("Hello")) << QStringLiteral("bye") << false
                                  << QStringLiteral("text") << QStringLiteral("Hello");
        // The word is in the raw text, so only the service kind keeps this message out of the
        // results.
        QTest::newRow("service never") << heldMessage(QStringLiteral("{\"service\":\"react\",\"x\":\"hello\"}"),
                                               {.serviceKind = QStringLiteral("react")})
                                       << QStringLiteral("hello") << false << QStringLiteral("text")
                                       << QStringLiteral("{\"service\":\"react\",\"x\":\"hello\"}");
        QTest::newRow("picture caption") << heldMessage(QStringLiteral("at the Beach"), {.mediaKind = QStringLiteral("image")})
                                         << QStringLiteral("beach") << true << QStringLiteral("image")
                                         << QStringLiteral("at the Beach");
        // A picture is searched by its caption alone. Its file name neither matches nor becomes
        // the hit's text.
        QTest::newRow("picture: no name searched")
            << heldMessage(QString(), {.mediaKind = QStringLiteral("image"), .mediaName = QStringLiteral("beach.png")})
            << QStringLiteral("beach") << false << QStringLiteral("image") << QString();
        QTest::newRow("video") << heldMessage(QStringLiteral("clip one"), {.mediaKind = QStringLiteral("video")})
                               << QStringLiteral("CLIP") << true << QStringLiteral("video") << QStringLiteral("clip one");
        QTest::newRow("file without text, by name")
            << heldMessage(QString(), {.mediaKind = QStringLiteral("file"), .mediaName = QStringLiteral("Report.PDF")})
            << QStringLiteral("pdf") << true << QStringLiteral("file") << QStringLiteral("Report.PDF");
        // Two spaces count as no text, so the hit shows the file name as it does for an empty
        // text.
        QTest::newRow("file with blank text takes the name")
            << heldMessage(QStringLiteral("  "), {.mediaKind = QStringLiteral("file"), .mediaName = QStringLiteral("a.zip")})
            << QStringLiteral("zip") << true << QStringLiteral("file") << QStringLiteral("a.zip");
        // The query runs from the text into the name, so a file is searched as text, one space,
        // name: "minutes m.doc". The hit still shows only "minutes".
        QTest::newRow("file with text keeps it")
            << heldMessage(QStringLiteral("minutes"), {.mediaKind = QStringLiteral("file"), .mediaName = QStringLiteral("m.doc")})
            << QStringLiteral("minutes m.doc") << true << QStringLiteral("file") << QStringLiteral("minutes");
        // A voice message has no kind of its own in a hit and is given "image".
        QTest::newRow("voice counts as a picture") << heldMessage(QStringLiteral("v"), {.mediaKind = QStringLiteral("voice")})
                                                   << QStringLiteral("v") << true << QStringLiteral("image")
                                                   << QStringLiteral("v");
        // Lower-casing "İ" makes the text longer, which must not keep the later word from being
        // found.
        QTest::newRow("dotted capital I") << heldMessage(QStringLiteral("İstanbul trip")) << QStringLiteral("trip") << true
                                          << QStringLiteral("text") << QStringLiteral("İstanbul trip");
    }
    void says()
    {
        QFETCH(TextMessage, message);
        QFETCH(QString, query);
        QFETCH(bool, says);
        QCOMPARE(messageSays(message, query), says);
        // The conversation ID is handed in by the caller and must come back unchanged. The
        // sequence 5 and time 1000 checked below are the ones heldMessage sets.
        const MessageHit hit = hitOf(message, QStringLiteral("si_me01_peer"));
        QFETCH(QString, kind);
        QFETCH(QString, hitText);
        QCOMPARE(hit.kind, kind);
        QCOMPARE(hit.text, hitText);
        QCOMPARE(hit.conversationID, QStringLiteral("si_me01_peer"));
        QCOMPARE(hit.clientMsgID, message.clientMsgID());
        QCOMPARE(hit.seq, int64_t(5));
        QCOMPARE(hit.sendID, QStringLiteral("peer"));
        QCOMPARE(hit.sendTime, int64_t(1000));
    }

    // Expected runs are written in the form of runsText. Together the rows fix three things:
    // breaks become spaces, matches are marked without overlap, and a line whose first match lies
    // beyond position 12 is cut to about eight units before it.
    void marked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("runs");
        // The match starts at position 20, past the limit of 12, so the line is cut at 20 - 8 = 12
        // and begins with "mnopqrst" after the ellipsis.
        const QString forty = QStringLiteral("abcdefghijklmnopqrstXYZdefghijklmnopqrs");
        QTest::newRow("empty query, unmarked") << QStringLiteral("a\nb") << QString() << QStringLiteral("a b");
        QTest::newRow("no match") << QStringLiteral("hello") << QStringLiteral("x") << QStringLiteral("hello");
        QTest::newRow("own case kept") << QStringLiteral("Hello World") << QStringLiteral("world")
                                       << QStringLiteral("Hello |[World]");
        QTest::newRow("far match shortens") << forty << QStringLiteral("xyz")
                                            << QStringLiteral("…mnopqrst|[XYZ]|defghijklmnopqrs");
        // Position 12 is the last one at which the whole beginning is kept.
        QTest::newRow("match at 12 stays") << QStringLiteral("012345678901abc") << QStringLiteral("abc")
                                           << QStringLiteral("012345678901|[abc]");
        // One place further the cut applies: 13 - 8 = 5, so "01234" gives way to the ellipsis and
        // "56789012" stays.
        QTest::newRow("match at 13 shortens") << QStringLiteral("0123456789012abc") << QStringLiteral("abc")
                                              << QStringLiteral("…56789012|[abc]");
        // The search goes on after the end of a match, so "aaaa" gives matches at 0 and 2 and none
        // at 1.
        QTest::newRow("aa in aaaa") << QStringLiteral("aaaa") << QStringLiteral("aa") << QStringLiteral("[aa]|[aa]");
        // After the match at 0 only one letter is left, too short for another, so it stays
        // unmarked.
        QTest::newRow("aa in aaa") << QStringLiteral("aaa") << QStringLiteral("aa") << QStringLiteral("[aa]|a");
        // "\r\n" becomes one space and not two, and the Unicode line separator U+2028 is treated
        // as a break as well.
        QTest::newRow("line breaks") << QStringLiteral("one\ntwo\r\nthree\u2028four") << QStringLiteral("two")
                                     << QStringLiteral("one |[two]| three four");
        // Lower-casing "İ" gives two code units: marks taken from a lower-cased copy would
        // land one place late and run past the line's end.
        QTest::newRow("dotted capital I before") << QStringLiteral("İİİ ok") << QStringLiteral("ok")
                                                 << QStringLiteral("İİİ |[ok]");
        QTest::newRow("dotted capital I at end") << QStringLiteral("İİİİ ab") << QStringLiteral("b")
                                                 << QStringLiteral("İİİİ a|[b]");
        // Each emoji takes two UTF-16 units, so the runs must be cut at 2, 5 and 7 to keep both
        // pairs whole.
        QTest::newRow("emoji around") << QStringLiteral("😀cat😀Cat") << QStringLiteral("cat")
                                      << QStringLiteral("😀|[cat]|😀|[Cat]");
        // Eight units before the match would start inside the pair of the first emoji.
        QTest::newRow("emoji cut before far match") << QStringLiteral("01234567😀1234567hit")
                                                    << QStringLiteral("hit")
                                                    << QStringLiteral("…😀1234567|[hit]");
        // The match is at 11 + 2 + 8 = 21, and 21 - 8 = 13 lies just behind the pair at 11 and 12.
        // The cut needs no move and the emoji is dropped whole.
        QTest::newRow("emoji before the context") << QStringLiteral("01234567890😀12345678hit")
                                                  << QStringLiteral("hit")
                                                  << QStringLiteral("…12345678|[hit]");
        // Ignoring case must work beyond Latin letters, and the marked run still shows the
        // capitals of the original.
        QTest::newRow("cyrillic and greek") << QStringLiteral("ПРИВЕТ ΣΟΦΙΑ") << QStringLiteral("σοφια")
                                            << QStringLiteral("ПРИВЕТ |[ΣΟΦΙΑ]");
    }
    void marked()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(QString, runs);
        const QList<MarkedRun> got = markedRuns(text, query);
        QCOMPARE(runsText(got), runs);
        // Whatever the match rule finds in the line is marked.
        const bool anyMarked = std::any_of(got.cbegin(), got.cend(), [](const MarkedRun &r) { return r.marked; });
        // Holds for the empty query too: its row expects no marks, so findIgnoringCase must return
        // a negative value there and not 0.
        QCOMPARE(anyMarked, findIgnoringCase(text, query) >= 0);
    }

    // The kept folded texts find exactly the messages the match rule finds, one find per
    // message, whatever the letters, breaks and emoji around the match.
    void heldIndexAgreesWithTheRule_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("plain") << QStringLiteral("cat");
        QTest::newRow("other case") << QStringLiteral("CAT");
        QTest::newRow("greek") << QStringLiteral("σοφια");
        QTest::newRow("dotted capital I") << QStringLiteral("İs");
        // "the end" and "start here" are neighbours in the chat. Neither holds the query alone, so
        // a match running from one kept text into the next would be wrong.
        QTest::newRow("across two messages") << QStringLiteral("end start");
        // The text "notes" and the name "Report.PDF" match as one string, as in the match rule.
        QTest::newRow("file name after the text") << QStringLiteral("notes report.pdf");
        QTest::newRow("emoji") << QStringLiteral("😀c");
        // No message contains a null character, so the expected list is empty. The index must not
        // answer with its own boundaries between texts.
        QTest::newRow("separator") << QString(QChar(0));
    }
    void heldIndexAgreesWithTheRule()
    {
        QFETCH(QString, query);
        auto thread = std::make_shared<Thread>(QStringLiteral("peer"), false, QStringLiteral("Peer"));
        // "Cat cat CAT" holds the word three times and must still be found once. The empty text
        // checks that a message with nothing in it does not shift the positions of those after it.
        const QStringList texts{QStringLiteral("a cat"), QStringLiteral("Cat cat CAT"), QStringLiteral("ΣΟΦΙΑ"),
                                QStringLiteral("İstanbul"), QStringLiteral("the end"), QStringLiteral("start here"),
                                QStringLiteral("😀cat"), QStringLiteral("line\ncat"), QString()};
        for (const QString &t : texts)
            thread->messages.append(heldMessage(t));
        thread->messages.append(heldMessage(QStringLiteral("notes"), {.mediaKind = QStringLiteral("file"),
                                                                       .mediaName = QStringLiteral("Report.PDF")}));
        // Contains "cat" but is a service message, so neither the rule nor the index may give it.
        thread->messages.append(heldMessage(QStringLiteral("cat notice"), {.serviceKind = QStringLiteral("notice")}));
        // Not acknowledged by the server yet: no sequence.
        thread->messages.append(TextMessage(QStringLiteral("c2"), kRulesMe, QStringLiteral("peer"),
                                            QStringLiteral("cat not sent"), 2000, {}));

        // One prepared query serves both the rule and the index, so a difference in the results
        // cannot come from how the query was folded.
        const TextQuery match(query);
        QList<qsizetype> expected;
        for (qsizetype i = 0; i < thread->messages.size(); ++i) {
            // The sequence is tested here beside the rule because the index must leave out
            // messages without one. For "cat" this expects positions 0, 1, 6 and 7; the notice at
            // 10 and the unsent message at 11 drop out.
            if (thread->messages.at(i).seq() > 0 && messageSays(thread->messages.at(i), match))
                expected << i;
        }
        HeldTextIndex index;
        QList<qsizetype> got;
        for (const HeldTextIndex::Found &f : index.find({thread.get()}, match)) {
            // A find names its chat by position in the list passed to find(), here the only one,
            // and its message by position in that chat.
            QCOMPARE(f.chat, size_t(0));
            got << f.message;
        }
        QCOMPARE(got, expected);
    }

    // A chat is read once and again only when its messages changed: a message added or
    // edited after a search is found (or no longer found) by the next one.
    void heldIndexFollowsChanges()
    {
        auto one = std::make_shared<Thread>(QStringLiteral("one"), false, QStringLiteral("One"));
        auto two = std::make_shared<Thread>(QStringLiteral("two"), true, QStringLiteral("Two"));
        one->messages << heldMessage(QStringLiteral("apple")) << heldMessage(QStringLiteral("pear"));
        two->messages << heldMessage(QStringLiteral("plum"));
        // Plain pointers that own nothing: the shared pointers above keep both chats alive for the
        // whole test.
        const std::vector<const Thread *> both{one.get(), two.get()};
        HeldTextIndex index;
        // Turns finds back into texts through the chats as they are now, so a stale position in
        // the index would show up as a wrong text. The order is chat by chat, then message by
        // message.
        const auto finds = [&](const QString &q) {
            QStringList out;
            for (const HeldTextIndex::Found &f : index.find(both, TextQuery(q)))
                out << both[f.chat]->messages.at(f.message).text();
            return out;
        };
        QCOMPARE(finds(QStringLiteral("p")), (QStringList{"apple", "pear", "plum"}));
        // One read for each of the two chats. The counter adds up over the life of the index, so
        // the later checks look at its growth.
        QCOMPARE(index.reads(), 2);
        QCOMPARE(finds(QStringLiteral("pl")), (QStringList{"apple", "plum"}));
        QCOMPARE(index.reads(), 2); // nothing changed: nothing read again

        two->messages.append(heldMessage(QStringLiteral("Plan")));
        QCOMPARE(finds(QStringLiteral("pl")), (QStringList{"apple", "plum", "Plan"}));
        QCOMPARE(index.reads(), 3); // only the chat that changed

        // The edit replaces a message in place and leaves the number of messages as it was, so the
        // index cannot tell a change by the count alone.
        one->messages[0] = one->messages.at(0).copyWith({.text = QStringLiteral("cherry")});
        QCOMPARE(finds(QStringLiteral("pl")), (QStringList{"plum", "Plan"}));
        QCOMPARE(index.reads(), 4);

        // A chat no longer searched is let go and read anew when it comes back.
        QCOMPARE(index.find({two.get()}, TextQuery(QStringLiteral("plum"))).size(), size_t(1));
        QVERIFY(!index.isReady(one.get()));
        QVERIFY(index.isReady(two.get()));
    }

    // "change" names the one condition that differs in a row, and an empty "key" means that no
    // chat may be found. The test slot turns the change into wiped or removed chats or into
    // answers of the scope's callbacks.
    void hitThread_data()
    {
        QTest::addColumn<QString>("conversationID");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("key");

        const QString group = QStringLiteral("sg_g1");
        // A direct chat's ID holds both users' IDs, and mine can stand first or second. Both
        // orders are run so that the peer is picked correctly from either side.
        const QString low = QStringLiteral("si_aa_me01");  // peer ID before mine
        const QString high = QStringLiteral("si_me01_zz"); // peer ID after mine
        // Three conversations times four states give twelve rows, named after the conversation ID.
        for (const auto &[cid, key] : {std::pair{group, QStringLiteral("g:g1")}, std::pair{low, QStringLiteral("u:aa")},
                                       std::pair{high, QStringLiteral("u:zz")}}) {
            const QByteArray n = cid.toUtf8();
            QTest::newRow(n + " held") << cid << QString() << key;
            QTest::newRow(n + " wiped after") << cid << QStringLiteral("wipe") << QString();
            QTest::newRow(n + " wiped before") << cid << QStringLiteral("wipeOld") << key;
            QTest::newRow(n + " not held") << cid << QStringLiteral("drop") << QString();
        }
        QTest::newRow("group left") << group << QStringLiteral("left") << QString();
        QTest::newRow("peer erased") << low << QStringLiteral("erased") << QString();
        QTest::newRow("peer blocked") << high << QStringLiteral("blocked") << QString();
        // The "left" change concerns the group g1 alone, so a direct chat must still be found
        // under it.
        QTest::newRow("left names a group only") << high << QStringLiteral("left") << QStringLiteral("u:zz");
        // The test does put a chat with this ID into the map, so the empty result comes from the
        // form of the ID and not from a missing chat.
        QTest::newRow("channel") << QStringLiteral("si_ch-0123456789ab_me01") << QString() << QString();
        QTest::newRow("empty group") << QStringLiteral("sg_") << QString() << QString();
        QTest::newRow("no peer") << QStringLiteral("si_me01") << QString() << QString();
        // Both "aa" and "zz" are held as chats, but neither half of the ID is mine, so the hit
        // belongs to none of them.
        QTest::newRow("others' chat") << QStringLiteral("si_aa_zz") << QString() << QString();
        QTest::newRow("other form") << QStringLiteral("n_aa") << QString() << QString();
        // With my own ID on both sides the peer is myself, and the chat is found under "u:me01".
        QTest::newRow("saved messages") << QStringLiteral("si_me01_me01") << QString() << QStringLiteral("u:me01");
    }
    void hitThread()
    {
        QFETCH(QString, conversationID);
        QFETCH(QString, change);
        QFETCH(QString, key);
        OrderedMap<QString, ThreadPtr> threads;
        for (const auto &[id, group] : {std::pair{QStringLiteral("g1"), true}, std::pair{QStringLiteral("aa"), false},
                                        std::pair{QStringLiteral("zz"), false}, std::pair{kRulesMe, false},
                                        std::pair{QStringLiteral("ch-0123456789ab"), false}}) {
            // Chats are stored under their own key(), for example "g:g1" or "u:aa", which is the
            // form the expected keys use.
            auto t = std::make_shared<Thread>(id, group, id);
            threads.insert(t->key(), t);
        }
        const MessageHit hit = searchHit(conversationID, QStringLiteral("m"), 5000);
        if (change == QLatin1String("wipe") || change == QLatin1String("wipeOld")) {
            // The hit was sent at 5000. A wipe at 5000 takes it away and one at 4999 leaves it, so
            // a message sent at the very moment of the wipe counts as wiped.
            for (const auto &[k, t] : threads)
                t->wipeAt = change == QLatin1String("wipe") ? 5000 : 4999;
        }
        if (change == QLatin1String("drop")) {
            for (const QString &k : threads.keys())
                threads.remove(k);
        }
        // The scope only points to the local map, and its callbacks hold "change" by reference, so
        // it must not outlive this function.
        HitScope scope;
        scope.myID = kRulesMe;
        scope.threads = &threads;
        // Each callback says yes to a single ID, so a lookup that asked with the wrong part of the
        // conversation ID would get a no and find a chat it should not.
        scope.leftGroup = [&](const QString &g) { return change == QLatin1String("left") && g == QLatin1String("g1"); };
        scope.erasedPeer = [&](const QString &p) { return change == QLatin1String("erased") && p == QLatin1String("aa"); };
        scope.blocked = [&](const QString &p) { return change == QLatin1String("blocked") && p == QLatin1String("zz"); };
        // The mv:: is needed: inside this class the plain name means the test slot, which hides
        // the function.
        const ThreadPtr got = mv::hitThread(scope, hit);
        QCOMPARE(got ? got->key() : QString(), key);
        // The hit is shown only with its chat, and never for a chat removed from the list.
        QCOMPARE(visibleHits(scope, {hit}).size(), key.isEmpty() ? 0 : 1);
        if (got) {
            // The thread is shared with the map, so hiding it here changes what the scope sees.
            // The lookup had found the chat, and it is the hidden flag alone that now empties the
            // visible hits.
            got->hidden = true;
            QVERIFY(visibleHits(scope, {hit}).isEmpty());
        }
    }

    void merge()
    {
        const QString cid = QStringLiteral("sg_g1");
        // Current hits, then the local pass, then the server's: one per ID, the latest
        // value kept, newest first; equal times keep their first place.
        MessageHit localB = searchHit(cid, QStringLiteral("b"), 300);
        localB.text = QStringLiteral("local");
        MessageHit serverB = localB;
        serverB.text = QStringLiteral("server");
        const QList<MessageHit> merged =
            mergeHits({searchHit(cid, QStringLiteral("a"), 100), localB},
                      {searchHit(cid, QStringLiteral("c"), 200), localB, searchHit(cid, QStringLiteral("e"), 200)},
                      {searchHit(cid, QStringLiteral("d"), 400), serverB, searchHit(cid, QStringLiteral("a"), 100)});
        QStringList ids;
        for (const MessageHit &h : merged)
            ids << h.clientMsgID;
        // By time: d 400, b 300, c and e 200, a 100. "c" comes before "e" because it was met
        // first.
        QCOMPARE(ids, (QStringList{"d", "b", "c", "e", "a"}));
        // "b" stands second, and the server's value wins because its list is merged last.
        QCOMPARE(merged.at(1).text, QStringLiteral("server"));
        QVERIFY(mergeHits({}, {}, {}).isEmpty());
    }

    // A text offers the user-ID row if it has 2 to 32 characters, all of them ASCII letters,
    // digits, underscore, dot or hyphen. The rows sit on both sides of each length limit.
    void userIDRow_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("row");
        QTest::newRow("one char") << QStringLiteral("a") << false;
        QTest::newRow("two") << QStringLiteral("ab") << true;
        QTest::newRow("32") << QString(32, QLatin1Char('x')) << true;
        QTest::newRow("33") << QString(33, QLatin1Char('x')) << false;
        QTest::newRow("allowed marks") << QStringLiteral("a_b.c-d9") << true;
        QTest::newRow("space") << QStringLiteral("a b") << false;
        QTest::newRow("other punctuation") << QStringLiteral("a@b") << false;
        // These are letters in the Unicode sense, so a test by QChar::isLetter would wrongly let
        // them in.
        QTest::newRow("han") << QStringLiteral("你好") << false;
        // In a regular expression "$" also matches before a final line break, so the rule must be
        // tied to the real end of the text.
        QTest::newRow("trailing newline") << QStringLiteral("ab\n") << false;
    }
    void userIDRow()
    {
        QFETCH(QString, text);
        QFETCH(bool, row);
        QCOMPARE(looksLikeUserID(text), row);
    }
};

ZINDLE_TEST(TestMessageSearchRules)
#include "tst_message_search_rules.moc"
