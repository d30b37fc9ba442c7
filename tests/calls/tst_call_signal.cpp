// The call signal: reading and writing its JSON, replies, room names, which records the
// history keeps, and the closing lines and clock.

#include "test_main.h"

#include "core/call_signal.h"
#include "core/lang.h"

#include <QTest>

using namespace mv;

namespace {

// Each message carries the same sender, receiver and 1000, so records built here differ only in
// ID, text and service kind. The kind is moved in through Extra and defaults to "call", the one
// kind that CallSignal::tryParse accepts; decoding() passes others to see them refused.
TextMessage callMsg(const QString &id, const QString &text, const QString &kind = QStringLiteral("call"))
{
    TextMessage::Extra x;
    x.serviceKind = kind;
    return TextMessage(id, QStringLiteral("a"), QStringLiteral("b"), text, 1000, {}, std::move(x));
}

// Writes the JSON by hand rather than through encode(), so the reading tests don't depend on the
// writer. There is no "caller" field, which makes readers work the caller out from the other
// fields. body("drop", "c", 40) gives
// {"action":"drop","callID":"c","from":"a","to":"b","seconds":40}. Nothing is escaped, so the
// arguments must hold no quotes or backslashes.
QString body(const QString &action, const QString &callID, int64_t seconds = -1)
{
    QString b = QStringLiteral("{\"action\":\"%1\",\"callID\":\"%2\",\"from\":\"a\",\"to\":\"b\"").arg(action, callID);
    // Zero is written out and only a negative value leaves the field away, so a row can tell
    // "seconds":0 from no seconds at all.
    if (seconds >= 0)
        b += QStringLiteral(",\"seconds\":%1").arg(seconds);
    return b + QLatin1Char('}');
}

} // namespace

// Most tests come in pairs: Qt Test runs the _data slot first, then the slot of the same name once
// for each row. The language is state shared by the whole class and is set only once, so a test
// that switches to English must switch back before it can return.
class TestCallSignal : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test. The lines expected further down are Chinese, so they depend
    // on it.
    void initTestCase() { mvApplyLang(MvLang::zh); }

    void decoding_data()
    {
        QTest::addColumn<QString>("text");
        // When this is false the columns after it are only fillers: decoding() returns before it
        // fetches them.
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("callID");
        QTest::addColumn<int>("v");
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("seconds");
        // The fields shared by the rows, without braces or a call ID, so that each row can give
        // its callID in its own form.
        const QString base = QStringLiteral("\"action\":\"invite\",\"from\":\"a\",\"to\":\"b\"");
        // Valid JSON is not enough: the top level has to be an object, so an array and a bare null
        // are both refused.
        QTest::newRow("array") << QStringLiteral("[1,2]") << false << QString() << 0 << QString() << QString() << 0ll;
        QTest::newRow("null") << QStringLiteral("null") << false << QString() << 0 << QString() << QString() << 0ll;
        QTest::newRow("not json") << QStringLiteral("call me") << false << QString() << 0 << QString() << QString()
                                  << 0ll;
        QTest::newRow("no to") << QStringLiteral("{\"action\":\"invite\",\"callID\":\"c\",\"from\":\"a\"}") << false
                               << QString() << 0 << QString() << QString() << 0ll;
        // A numeric call ID is read as its text, "123". With no room the call ID stands in for it,
        // with no v the version is 1, and with no kind the call is a voice call.
        QTest::newRow("numeric call ID, no room")
            << QStringLiteral("{%1,\"callID\":123}").arg(base) << true << QStringLiteral("123") << 1
            << QStringLiteral("123") << QStringLiteral("voice") << 0ll;
        // A room that is present but empty stays empty; only a missing or null one falls back to
        // the call ID. A version given as text is still read as a number.
        QTest::newRow("v as text 2, empty room")
            << QStringLiteral("{%1,\"callID\":\"c\",\"v\":\"2\",\"room\":\"\"}").arg(base) << true
            << QStringLiteral("c") << 2 << QString() << QStringLiteral("voice") << 0ll;
        // Kinds are matched by exact case, so "VIDEO" counts as unknown and becomes voice. A v of
        // 1.5 ends up as 1, the same value as when v is missing.
        QTest::newRow("v 1.5, VIDEO in capitals")
            << QStringLiteral("{%1,\"callID\":\"c\",\"v\":1.5,\"kind\":\"VIDEO\"}").arg(base) << true
            << QStringLiteral("c") << 1 << QStringLiteral("c") << QStringLiteral("voice") << 0ll;
        QTest::newRow("video, seconds as text")
            << QStringLiteral("{%1,\"callID\":\"c\",\"kind\":\"video\",\"seconds\":\"42\",\"room\":null}").arg(base)
            << true << QStringLiteral("c") << 1 << QStringLiteral("c") << QStringLiteral("video") << 42ll;
        // "4x" is not read up to the 4: the seconds become 0, and the rest of the signal still
        // decodes.
        QTest::newRow("seconds not whole") << QStringLiteral("{%1,\"callID\":\"c\",\"seconds\":\"4x\"}").arg(base)
                                           << true << QStringLiteral("c") << 1 << QStringLiteral("c")
                                           << QStringLiteral("voice") << 0ll;
    }
    void decoding()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        const auto s = CallSignal::decode(text);
        QCOMPARE(s.has_value(), ok);
        const TextMessage m = callMsg(QStringLiteral("m"), text);
        // Text that doesn't decode is treated as an ordinary message: it stays visible, its
        // preview is the raw text, and it isn't redundant even in a list that holds it twice.
        if (!ok) {
            QVERIFY(!isHiddenCall(m));
            QVERIFY(!isRedundantCall(m, {m, m}));
            QCOMPARE(callPreview(m, QStringLiteral("a")), text);
            return;
        }
        QFETCH(QString, callID);
        QFETCH(int, v);
        QFETCH(QString, room);
        QFETCH(QString, kind);
        QFETCH(qint64, seconds);
        // The signal can be read here because ok is true and the comparison above leaves the
        // function when decode() disagrees with it.
        QCOMPARE(s->callID, callID);
        QCOMPARE(s->v, v);
        QCOMPARE(s->room, room);
        QCOMPARE(s->kind, kind);
        QCOMPARE(s->seconds, seconds);
        // Only the "call" service kind carries a signal.
        QVERIFY(CallSignal::tryParse(m).has_value());
        // The same text that has just parsed is refused under another kind or an empty one, so the
        // kind decides and not the content.
        QVERIFY(!CallSignal::tryParse(callMsg(QStringLiteral("m"), text, QStringLiteral("notice"))).has_value());
        QVERIFY(!CallSignal::tryParse(callMsg(QStringLiteral("m"), text, QString())).has_value());
    }

    void encoding_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("caller");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("json");
        // The closing brace is left off so that each row can add the optional fields it expects
        // before it.
        const QString head = QStringLiteral(
            "{\"v\":1,\"action\":\"%1\",\"callID\":\"c\",\"room\":\"r\",\"kind\":\"video\",\"from\":\"a\",\"to\":\"b\"");
        // An empty caller and a hangup of 0 seconds are both left out of the JSON.
        QTest::newRow("hangup 0 s, no caller") << "hangup" << QString() << 0ll << head.arg("hangup") + "}";
        // A drop writes its seconds even when they are 0, unlike a hangup or an invite.
        QTest::newRow("drop 0 s") << "drop" << "a" << 0ll << head.arg("drop") + ",\"caller\":\"a\",\"seconds\":0}";
        QTest::newRow("hangup 12 s") << "hangup" << "b" << 12ll
                                     << head.arg("hangup") + ",\"caller\":\"b\",\"seconds\":12}";
        QTest::newRow("invite") << "invite" << "a" << 0ll << head.arg("invite") + ",\"caller\":\"a\"}";
    }
    void encoding()
    {
        QFETCH(QString, action);
        QFETCH(QString, caller);
        QFETCH(qint64, seconds);
        QFETCH(QString, json);
        CallSignal s;
        s.action = action;
        s.callID = QStringLiteral("c");
        s.room = QStringLiteral("r");
        s.kind = QStringLiteral("video");
        s.from = QStringLiteral("a");
        s.to = QStringLiteral("b");
        s.caller = caller;
        s.seconds = seconds;
        // Compares the text itself, so the order of the fields counts as well as their values. The
        // version is never set above, yet 1 is expected.
        QCOMPARE(s.encode(), json);
        // What is written reads back the same.
        const auto back = CallSignal::decode(s.encode());
        QVERIFY(back);
        // Encoding the decoded signal again covers all the written fields in one comparison.
        QCOMPARE(back->encode(), json);
    }

    void replyRoomAndMessageIDs()
    {
        const auto got = CallSignal::decode(body(QStringLiteral("invite"), QStringLiteral("c")));
        QVERIFY(got);
        // The reply goes back to the sender: b answers, so from is b and to is the received from,
        // a.
        const CallSignal r = callReply(*got, QStringLiteral("ringing"), QStringLiteral("b"));
        QCOMPARE(r.caller, QStringLiteral("a")); // the received from, as its caller was empty
        QCOMPARE(r.from, QStringLiteral("b"));
        QCOMPARE(r.to, QStringLiteral("a"));
        QCOMPARE(r.callID, QStringLiteral("c"));
        // A ringing reply's ID ends with its sender, while the drop's ID below holds only the
        // action and the call, though that signal has a sender too.
        QCOMPARE(r.clientMsgID(), QStringLiteral("call-ringing-c-b"));
        CallSignal drop = r.copyWith(QStringLiteral("drop"), r.caller, r.from, r.to);
        QCOMPARE(drop.clientMsgID(), QStringLiteral("call-drop-c"));
        // The two users are ordered as text, not as numbers: "u10" comes before "u9" because '1'
        // sorts before '9'. Either order of arguments therefore gives the same room name.
        QCOMPARE(callRoomName(QStringLiteral("u9"), QStringLiteral("u10"), 5), QStringLiteral("call-u10-u9-5"));
        QCOMPARE(callRoomName(QStringLiteral("u10"), QStringLiteral("u9"), 5), QStringLiteral("call-u10-u9-5"));
    }

    void redundancy_data()
    {
        QTest::addColumn<QStringList>("bodies");
        QTest::addColumn<int>("kept"); // index of the one record shown; -1 none
        // A hangup with talk time wins although it is shorter and comes later, so neither length
        // nor position decides here.
        QTest::newRow("hangup 12 beats drop 40")
            << QStringList{body("drop", "c", 40), body("hangup", "c", 12)} << 1;
        // The ranking turns round when the hangup has 0 seconds: the drop, whose body carries 81,
        // is the one kept.
        QTest::newRow("drop 50 beats hangup 0")
            << QStringList{body("hangup", "c", 0), body("drop", "c", 81)} << 1;
        // Between equal records the earlier one stays.
        QTest::newRow("two timeouts keep the first") << QStringList{body("timeout", "c"), body("timeout", "c")} << 0;
        QTest::newRow("cancel beats timeout") << QStringList{body("timeout", "c"), body("cancel", "c")} << 1;
        // Records compete only within one call ID, so both stay. Any negative number here means
        // that no record is expected to be redundant.
        QTest::newRow("another call's record") << QStringList{body("timeout", "c"), body("cancel", "d")} << -2;
        QTest::newRow("invite hidden, not redundant") << QStringList{body("invite", "c")} << -1;
    }
    void redundancy()
    {
        QFETCH(QStringList, bodies);
        QFETCH(int, kept);
        QList<TextMessage> list;
        for (int i = 0; i < bodies.size(); ++i)
            list << callMsg(QStringLiteral("m%1").arg(i), bodies.at(i));
        for (int i = 0; i < list.size(); ++i) {
            // The result is used without a check, so every row's body must decode.
            const bool closing = CallSignal::tryParse(list.at(i))->isTerminal();
            // Hidden is the exact opposite of closing: an invite is hidden, a timeout is not.
            QCOMPARE(isHiddenCall(list.at(i)), !closing);
            // With kept at 1 in a list of two, record 0 must be redundant and record 1 must not.
            // With -1 or -2 neither may be.
            const bool expectRedundant = kept >= 0 && i != kept;
            QCOMPARE(isRedundantCall(list.at(i), list), expectRedundant);
        }
    }

    void lines_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("line");
        QTest::newRow("hangup 65 s") << "hangup" << "voice" << 65ll << QStringLiteral("通话结束  通话时间 1:05");
        // A hangup without talk time reads as not answered, the same line as timeout and busy.
        QTest::newRow("hangup 0 s") << "hangup" << "voice" << 0ll << QStringLiteral("未接听");
        QTest::newRow("reject") << "reject" << "video" << 0ll << QStringLiteral("已拒绝");
        QTest::newRow("cancel") << "cancel" << "voice" << 0ll << QStringLiteral("已取消");
        QTest::newRow("timeout") << "timeout" << "voice" << 0ll << QStringLiteral("未接听");
        QTest::newRow("busy") << "busy" << "voice" << 0ll << QStringLiteral("未接听");
        // A drop shows its clock even at 0:00, where a hangup would change its wording.
        QTest::newRow("drop 0 s") << "drop" << "voice" << 0ll << QStringLiteral("通话中断  通话时间 0:00");
        // Minutes don't roll over into hours.
        QTest::newRow("drop an hour") << "drop" << "video" << 3600ll << QStringLiteral("通话中断  通话时间 60:00");
        QTest::newRow("invite") << "invite" << "video" << 0ll << QStringLiteral("视频通话");
    }
    void lines()
    {
        QFETCH(QString, action);
        QFETCH(QString, kind);
        QFETCH(qint64, seconds);
        QFETCH(QString, line);
        CallSignal s;
        s.action = action;
        s.kind = kind;
        s.seconds = seconds;
        s.callID = QStringLiteral("c");
        s.from = QStringLiteral("a");
        s.to = QStringLiteral("b");
        QCOMPARE(s.line(), line);
        // For an invite the line is the kind label itself, so the label is expected twice in the
        // preview.
        QCOMPARE(s.preview(), s.kindLabel() + QLatin1Char(' ') + line);
        // The caller sees it as outgoing, the callee as incoming; a reject names its
        // caller in "to" when "caller" is missing.
        const QString me = action == QLatin1String("reject") ? QStringLiteral("b") : QStringLiteral("a");
        QCOMPARE(s.listPreview(me), QStringLiteral("去电 ") + s.kindLabel() + QLatin1Char(' ') + line);
        // An explicit caller outweighs what from and to suggest: from is still a, yet a now sees
        // the call as incoming.
        s.caller = QStringLiteral("b");
        QCOMPARE(s.listPreview(QStringLiteral("a")), QStringLiteral("来电 ") + s.kindLabel() + QLatin1Char(' ') + line);
    }

    // A record's line in the chat list is one whole sentence in each language, not its
    // direction, kind and ending set side by side.
    void recordLineIsOneSentence_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("me"); // empty: the line without a direction
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        // The caller is "a".
        QTest::newRow("own cancelled voice call") << "cancel" << "voice" << 0ll << "a" << "去电 语音通话 已取消"
                                                  << "Outgoing voice call canceled";
        QTest::newRow("a cancelled call to me") << "cancel" << "video" << 0ll << "b" << "来电 视频通话 已取消"
                                                << "Incoming video call canceled";
        QTest::newRow("own call not answered") << "timeout" << "voice" << 0ll << "a" << "去电 语音通话 未接听"
                                               << "Outgoing voice call, not answered";
        // English words an unanswered call by its direction: missed when it came in, "not
        // answered" when it went out. Chinese keeps one ending for both.
        QTest::newRow("a call I missed") << "busy" << "video" << 0ll << "b" << "来电 视频通话 未接听"
                                         << "Missed video call";
        QTest::newRow("own call declined") << "reject" << "voice" << 0ll << "a" << "去电 语音通话 已拒绝"
                                           << "Outgoing voice call declined";
        // The English sentence for an ended call drops the ending and leaves only the clock, while
        // a dropped call keeps its word.
        QTest::newRow("a call to me, ended") << "hangup" << "voice" << 65ll << "b"
                                             << "来电 语音通话 通话结束  通话时间 1:05" << "Incoming voice call · 1:05";
        QTest::newRow("own call dropped") << "drop" << "video" << 3600ll << "a"
                                          << "去电 视频通话 通话中断  通话时间 60:00"
                                          << "Outgoing video call dropped · 60:00";
        QTest::newRow("no direction, ended") << "hangup" << "video" << 75ll << "" << "视频通话 通话结束  通话时间 1:15"
                                             << "Video call · 1:15";
        QTest::newRow("no direction, missed") << "hangup" << "voice" << 0ll << "" << "语音通话 未接听"
                                              << "Unanswered voice call";
        QTest::newRow("no direction, cancelled") << "cancel" << "video" << 0ll << "" << "视频通话 已取消"
                                                 << "Video call canceled";
    }
    void recordLineIsOneSentence()
    {
        QFETCH(QString, action);
        QFETCH(QString, kind);
        QFETCH(qint64, seconds);
        QFETCH(QString, me);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        const CallSignal s = [&] {
            CallSignal c;
            c.action = action;
            c.kind = kind;
            c.seconds = seconds;
            c.callID = QStringLiteral("c");
            c.caller = QStringLiteral("a");
            // The callee sends a reject, so from and to swap while the caller stays a.
            c.from = action == QLatin1String("reject") ? QStringLiteral("b") : QStringLiteral("a");
            c.to = action == QLatin1String("reject") ? QStringLiteral("a") : QStringLiteral("b");
            return c;
        }();
        // Going through encode() tests the path of a real record: text in a message, decoded again
        // by callPreview().
        const TextMessage m = callMsg(QStringLiteral("m"), s.encode());
        for (const auto &[lang, want] : {std::pair{MvLang::zh, zh}, std::pair{MvLang::en, en}}) {
            mvApplyLang(lang);
            const QString got = callPreview(m, me);
            // Restored before the comparison, because a failing QCOMPARE returns at once and would
            // leave English on for the tests that follow.
            mvApplyLang(MvLang::zh);
            QCOMPARE(got, want);
        }
    }

    void linesInEnglish()
    {
        CallSignal s;
        s.action = QStringLiteral("hangup");
        s.kind = QStringLiteral("video");
        s.seconds = 75;
        // With caller left empty, from alone makes a the caller, hence the outgoing line.
        s.from = QStringLiteral("a");
        mvApplyLang(MvLang::en);
        const QString line = s.line();
        const QString list = s.listPreview(QStringLiteral("a"));
        mvApplyLang(MvLang::zh);
        // Checks the clock, 75 seconds as 1:15, and that no Chinese call wording is left, without
        // fixing the English sentence.
        QVERIFY2(line.contains(QStringLiteral("1:15")) && !line.contains(QStringLiteral("通话")), qPrintable(line));
        QVERIFY2(list.startsWith(QStringLiteral("Outgoing")), qPrintable(list));
    }

    void clock_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0ll << "0:00";
        QTest::newRow("59") << 59ll << "0:59";
        QTest::newRow("65") << 65ll << "1:05";
        QTest::newRow("3600") << 3600ll << "60:00";
        // 6005 is 100 times 60 plus 5: minutes may take three digits, while seconds are padded to
        // two.
        QTest::newRow("6005") << 6005ll << "100:05";
    }
    void clock()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(CallSessionClock::format(seconds), text);
    }
};

ZINDLE_TEST(TestCallSignal)
#include "tst_call_signal.moc"
