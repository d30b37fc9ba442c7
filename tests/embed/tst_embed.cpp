// The channel codec, the messenger, the channels and the loader of the application library.

#include "../common/messenger_round_trip.h"

#include "embed/app_loader.h"
#include "embed/local_messenger.h"
#include "embed/method_channel.h"
#include "embed/standard_codec.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <limits>

using embed::Value;

// Exercises the embedding layer from the bottom up: values to bytes and back, calls and replies
// over a pair of in-process messengers, event streams, and finally a real application library. The
// channel tests put one channel on the host end and one on the app end under the same name, since
// the name is what joins them. Messages cross only on a later turn of the event loop, so these
// tests send first and then wait with the QTRY macros. Declaring Value as a Qt metatype lets it be
// a column in the test tables.
Q_DECLARE_METATYPE(embed::Value)

namespace {

// Entries are appended in the order given, and a repeated key is not looked for here. Keys are
// read as UTF-8, so literals such as "名字" work.
Value map(std::initializer_list<std::pair<const char *, Value>> items)
{
    Value::Map m;
    for (const auto &[k, v] : items)
        m.emplace_back(QString::fromUtf8(k), v);
    return Value(std::move(m));
}

// Stands in for the host's window. The content pointer does not own the widget: setContent makes
// it a child of window_, which deletes it, so the widget passed in must be on the heap.
class FakeHost : public embed::HostView {
public:
    QWidget window_;
    QWidget *content = nullptr;
    QWidget *window() override { return &window_; }
    void setContent(QWidget *c) override
    {
        content = c;
        c->setParent(&window_);
    }
};

} // namespace

class TestEmbed : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void knownEncodings_data();
    void knownEncodings();
    void malformed_data();
    void malformed();
    void mutatedInputNeverCrashes();
    void replyEnvelopes();
    void messengerDeliversOnLaterTurn();
    void unansweredCallIsNotImplemented();
    void pairGoingAwayAnswersWhatItOwes_data();
    void pairGoingAwayAnswersWhatItOwes();
    void eventChannel();
    void loaderErrors();
    void loadsRealAppAndTalksBothWays();
};

void TestEmbed::roundTrip_data()
{
    QTest::addColumn<Value>("value");
    QTest::newRow("null") << Value();
    QTest::newRow("true") << Value(true);
    QTest::newRow("false") << Value(false);
    QTest::newRow("int32 min") << Value(std::numeric_limits<int32_t>::min());
    QTest::newRow("int32 max") << Value(std::numeric_limits<int32_t>::max());
    QTest::newRow("int32 zero") << Value(int32_t(0));
    QTest::newRow("int64 min") << Value(std::numeric_limits<int64_t>::min());
    QTest::newRow("int64 max") << Value(std::numeric_limits<int64_t>::max());
    QTest::newRow("double") << Value(3.25);
    QTest::newRow("double -0") << Value(-0.0);
    QTest::newRow("double inf") << Value(std::numeric_limits<double>::infinity());
    QTest::newRow("empty string") << Value(QString());
    QTest::newRow("non-ascii") << Value(QStringLiteral("群组「你好」😀 ünï"));
    // Sizes up to 253 fit in one byte. From 254 a marker byte comes first, followed by a 16-bit
    // size, and 65536 is the first length that needs the 32-bit form. These three rows sit on
    // those edges.
    QTest::newRow("string of 253") << Value(QString(253, QLatin1Char('a')));
    QTest::newRow("string of 254") << Value(QString(254, QLatin1Char('a')));
    QTest::newRow("string of 65536") << Value(QString(65536, QLatin1Char('b')));
    QTest::newRow("empty bytes") << Value(QByteArray());
    QTest::newRow("bytes") << Value(QByteArray("\x00\xff\x10", 3));
    QTest::newRow("empty list") << Value(Value::List{});
    QTest::newRow("empty map") << Value(Value::Map{});
    QTest::newRow("nested") << Value(Value::List{
        Value(int32_t(1)),
        map({{"a", Value(Value::List{Value(2.5), Value()})}, {"名字", map({{"x", Value(QByteArray("z"))}})}}),
        Value(Value::List{Value(Value::List{})}),
    });
    // Doubles are padded to a multiple of 8. The list header and the bool take offsets 0 to 2, the
    // first double's type byte is at 3, and four padding bytes bring its data to 8. The string
    // then moves the second type byte to 19 and its data to 24.
    QTest::newRow("double after odd offset") << Value(Value::List{Value(true), Value(1.5), Value("x"), Value(-2.0)});
}

void TestEmbed::roundTrip()
{
    QFETCH(Value, value);
    const QByteArray bytes = embed::encodeValue(value);
    const auto back = embed::decodeValue(bytes);
    QVERIFY(back.has_value());
    // The text forms are compared first because a mismatch then prints both values in readable
    // form; the equality check below is the real condition.
    QCOMPARE(back->debugString(), value.debugString());
    QVERIFY(*back == value);
    // Also inside a method call, where alignment counts from the message start.
    const auto call = embed::decodeMethodCall(embed::encodeMethodCall({QStringLiteral("m"), value}));
    QVERIFY(call.has_value());
    QVERIFY(call->arguments == value);
}

// Pins the exact bytes, which a round trip cannot do: an encoder and decoder that were wrong in
// the same way would still agree with each other. The hex is lower case to match toHex.
void TestEmbed::knownEncodings_data()
{
    QTest::addColumn<Value>("value");
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("null") << Value() << QByteArray("00");
    QTest::newRow("int32 -1") << Value(int32_t(-1)) << QByteArray("03ffffffff");
    QTest::newRow("int64 1") << Value(int64_t(1)) << QByteArray("040100000000000000");
    // The type byte is at offset 0, so seven zero bytes follow before the data starts at 8.
    QTest::newRow("double aligned") << Value(1.0) << QByteArray("0600000000000000" "000000000000f03f");
    QTest::newRow("string") << Value("hé") << QByteArray("070368c3a9");
    // 300 is 0x012c, written after the fe marker with the low byte first as 2c 01.
    QTest::newRow("size 300") << Value(QByteArray(300, 'x')) << QByteArray("08fe2c01") + QByteArray(300, 'x').toHex();
    // Reads as map, one entry, string of one byte "k", false. Keys carry their own type byte like
    // any other value.
    QTest::newRow("map") << map({{"k", Value(false)}}) << QByteArray("0d0107016b02");
}

void TestEmbed::knownEncodings()
{
    QFETCH(Value, value);
    QFETCH(QByteArray, hex);
    QCOMPARE(embed::encodeValue(value).toHex(), hex);
}

void TestEmbed::malformed_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("unknown type") << QByteArray("63");
    QTest::newRow("truncated int32") << QByteArray("030102");
    QTest::newRow("truncated int64") << QByteArray("04010203040506");
    // Ends inside the padding, before the data is reached, so skipping the padding needs a bounds
    // check of its own.
    QTest::newRow("truncated double padding") << QByteArray("060000");
    QTest::newRow("string past end") << QByteArray("0705616263");
    QTest::newRow("size 254 truncated") << QByteArray("07fe01");
    // The size reads as 0x7fffffff with a single byte behind it. It has to be compared with what
    // is left in the input, not added to a position that could overflow.
    QTest::newRow("size 255 huge") << QByteArray("08ffffffff7f00");
    QTest::newRow("list count past end") << QByteArray("0c0500");
    // Claims 4294967295 elements and holds none, so a count must not be trusted for reserving
    // memory before the elements are read.
    QTest::newRow("list huge count") << QByteArray("0cffffffffff");
    // The key is the int32 1 and the value is null: well-formed pieces, refused only because keys
    // must be strings.
    QTest::newRow("map key not string") << QByteArray("0d010301000000" "00");
    QTest::newRow("map value missing") << QByteArray("0d0107016b");
    QTest::newRow("invalid utf-8") << QByteArray("0702c328");
    // The first byte is a complete null; the decoder must also insist that the input ends there.
    QTest::newRow("trailing bytes") << QByteArray("0000");
}

void TestEmbed::malformed()
{
    QFETCH(QByteArray, hex);
    QString error;
    QVERIFY(!embed::decodeValue(QByteArray::fromHex(hex), &error).has_value());
    QVERIFY(!error.isEmpty());
}

// Has no assertions on the results: a round passes if the three decoders return at all, whether
// they accept the bytes or not. The seed message mixes strings, numbers, padding, bytes and a
// nested list so that edits hit many branches.
void TestEmbed::mutatedInputNeverCrashes()
{
    const QByteArray seed = embed::encodeMethodCall(
        {QStringLiteral("notify"),
         map({{"title", Value("标题")}, {"n", Value(int64_t(7))}, {"d", Value(0.5)}, {"b", Value(QByteArray(40, 'q'))},
              {"l", Value(Value::List{Value(true), Value(), Value(int32_t(3))})}})});
    // A fixed start value makes each run produce the same inputs, so a failing round can be
    // repeated. The unsigned arithmetic wraps, which is well defined.
    uint32_t rng = 12345;
    auto next = [&rng] { return rng = rng * 1103515245u + 12345u; };
    for (int round = 0; round < 4000; ++round) {
        QByteArray bytes = seed;
        const int edits = 1 + int(next() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (next() % 3) {
            case 0:
                bytes[int(next() % bytes.size())] = char(next());
                break;
            case 1:
                // The + 1 lets the cut fall at the very end, leaving the bytes as they are; in the
                // insert below it allows appending.
                bytes.truncate(int(next() % (bytes.size() + 1)));
                break;
            default:
                bytes.insert(int(next() % (bytes.size() + 1)), char(next()));
            }
            // A cut to length 0 is refilled at once, because the next edit may take a remainder by
            // the size and would divide by zero.
            if (bytes.isEmpty())
                bytes.append(char(next()));
        }
        (void)embed::decodeMethodCall(bytes);
        (void)embed::decodeValue(bytes);
        (void)embed::decodeReply(bytes);
    }
}

void TestEmbed::replyEnvelopes()
{
    const auto ok = embed::decodeReply(embed::encodeReply(embed::MethodReply::success(Value("x"))));
    QVERIFY(ok.isSuccess());
    QCOMPARE(ok.value.toString(), QStringLiteral("x"));

    const auto err = embed::decodeReply(
        embed::encodeReply(embed::MethodReply::error(QStringLiteral("bad_args"), QStringLiteral("参数不对"), Value(int32_t(4)))));
    QVERIFY(err.isError());
    QCOMPARE(err.code, QStringLiteral("bad_args"));
    QCOMPARE(err.message, QStringLiteral("参数不对"));
    QCOMPARE(err.value.toInt(), 4);

    // Zero bytes are a valid reply meaning "not implemented", while bytes that cannot be read
    // become an error with the code "decode". Neither case needs a separate error path in the
    // caller.
    QCOMPARE(embed::decodeReply(QByteArray()).kind, embed::MethodReply::Kind::NotImplemented);
    QCOMPARE(embed::decodeReply(QByteArray("\x07", 1)).code, QStringLiteral("decode"));
}

void TestEmbed::messengerDeliversOnLaterTurn()
{
    embed::LocalMessengerPair pair;
    embed::MethodChannel hostSide(pair.host(), QStringLiteral("zindle/media"));
    embed::MethodChannel appSide(pair.app(), QStringLiteral("zindle/media"));
    QStringList seen;
    // The handler captures locals by reference, so it is only valid while they live. For setBadge
    // it returns count + 1, so a 4 sent comes back as 5, which shows that the argument and the
    // result both crossed.
    hostSide.setMethodCallHandler([&](const embed::MethodCall &call, embed::MethodResult result) {
        seen << call.method;
        if (call.method == QLatin1String("setBadge"))
            result.success(call.arguments.find(QStringLiteral("count"))->toInt() + 1);
        else
            result.notImplemented();
    });
    QList<embed::MethodReply> replies;
    appSide.invokeMethod(QStringLiteral("setBadge"), map({{"count", Value(int32_t(4))}}),
                         [&](const embed::MethodReply &r) { replies << r; });
    appSide.invokeMethod(QStringLiteral("nope"), {}, [&](const embed::MethodReply &r) { replies << r; });
    QVERIFY(seen.isEmpty()); // nothing runs inside the send
    // Waiting runs the event loop, which delivers the calls and then the replies. Both lists are
    // then checked by index, so order is part of what is tested.
    QTRY_COMPARE(replies.size(), 2);
    QCOMPARE(seen, (QStringList{QStringLiteral("setBadge"), QStringLiteral("nope")}));
    QVERIFY(replies[0].isSuccess());
    QCOMPARE(replies[0].value.toInt(), 5);
    QCOMPARE(replies[1].kind, embed::MethodReply::Kind::NotImplemented);

    // A channel without a handler answers "not implemented" too.
    embed::MethodChannel lonely(pair.app(), QStringLiteral("zindle/none"));
    bool got = false;
    lonely.invokeMethod(QStringLiteral("x"), {}, [&](const embed::MethodReply &r) {
        // Any other kind of reply leaves got false, and the wait below then times out.
        got = r.kind == embed::MethodReply::Kind::NotImplemented;
    });
    QTRY_VERIFY(got);
}

void TestEmbed::unansweredCallIsNotImplemented()
{
    embed::LocalMessengerPair pair;
    embed::MethodChannel hostSide(pair.host(), QStringLiteral("c"));
    embed::MethodChannel appSide(pair.app(), QStringLiteral("c"));
    int answers = 0;
    hostSide.setMethodCallHandler([](const embed::MethodCall &, embed::MethodResult result) {
        // Answer twice: only the first counts.
        result.success(Value(int32_t(1)));
        result.success(Value(int32_t(2)));
    });
    embed::MethodReply first;
    appSide.invokeMethod(QStringLiteral("twice"), {}, [&](const embed::MethodReply &r) {
        ++answers;
        first = r;
    });
    // This succeeds as soon as the first answer arrives, so on its own it could not rule out a
    // second one; the round trip that follows gives it time to show up.
    QTRY_COMPARE(answers, 1);
    QVERIFY(zt::roundTrip(pair.app())); // a second answer would have come before this
    QCOMPARE(answers, 1);
    QCOMPARE(first.value.toInt(), 1);

    // Setting a handler again replaces the earlier one. This one returns without answering, and
    // letting go of the result must itself produce the "not implemented" reply.
    hostSide.setMethodCallHandler([](const embed::MethodCall &, embed::MethodResult) { /* dropped */ });
    bool notImpl = false;
    appSide.invokeMethod(QStringLiteral("dropped"), {}, [&](const embed::MethodReply &r) {
        notImpl = r.kind == embed::MethodReply::Kind::NotImplemented;
    });
    QTRY_VERIFY(notImpl);
}

// Each row names how far the call got before the pair is destroyed. Only an answer already given
// is kept; the two earlier stages have none to deliver.
void TestEmbed::pairGoingAwayAnswersWhatItOwes_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addColumn<bool>("answerKept"); // else "not implemented"
    QTest::newRow("not yet delivered") << QStringLiteral("sent") << false;
    QTest::newRow("held by the handler") << QStringLiteral("held") << false;
    QTest::newRow("answered, not yet back") << QStringLiteral("answered") << true;
}

// A call in flight when the pair goes away still gets its one reply: a caller waiting
// for it (a suspended coroutine) would otherwise wait, and stay allocated, for ever.
void TestEmbed::pairGoingAwayAnswersWhatItOwes()
{
    QFETCH(QString, stage);
    QFETCH(bool, answerKept);
    QList<embed::MethodResult> held; // may outlive the pair
    // Declared before the pair because the reply callback writes here while the pair is being
    // destroyed.
    QList<embed::MethodReply> replies;
    auto pair = std::make_unique<embed::LocalMessengerPair>();
    {
        // The channels live in an inner scope so that they go before the messengers they point to.
        // The reply is still expected after that, so a pending callback must not depend on its
        // channel.
        embed::MethodChannel hostSide(pair->host(), QStringLiteral("c"));
        embed::MethodChannel appSide(pair->app(), QStringLiteral("c"));
        hostSide.setMethodCallHandler([&](const embed::MethodCall &, embed::MethodResult result) { held << result; });
        appSide.invokeMethod(QStringLiteral("slow"), {}, [&](const embed::MethodReply &r) { replies << r; });
        // For "sent" the event loop is not run at all, so the call is still queued when the pair
        // goes.
        if (stage != QLatin1String("sent"))
            QTRY_COMPARE(held.size(), 1);
        if (stage == QLatin1String("answered"))
            held.first().success(Value(int32_t(7))); // its way back is a later turn
        QVERIFY(replies.isEmpty());
    }
    pair.reset();
    // Checked without running the event loop, so the reply must be made inside the pair's
    // destruction and not be queued.
    QCOMPARE(replies.size(), 1);
    if (answerKept) {
        QVERIFY(replies.first().isSuccess());
        QCOMPARE(replies.first().value.toInt(), 7);
    } else {
        QCOMPARE(replies.first().kind, embed::MethodReply::Kind::NotImplemented);
    }
    // Dropping an unanswered result normally sends a reply, as in the dropped call tested above.
    // Here the caller already has one, and processEvents gives a stray second reply the chance to
    // appear.
    held.clear(); // a late answer goes nowhere
    QCoreApplication::processEvents();
    QCOMPARE(replies.size(), 1);
}

void TestEmbed::eventChannel()
{
    embed::LocalMessengerPair pair;
    embed::EventChannel hostSide(pair.host(), QStringLiteral("zindle/inbox"));
    // The test owns the sink once the listen handler has moved it here, and the cancel handler
    // releases it. A null sink therefore shows whether a cancel has reached the host.
    std::unique_ptr<embed::EventSink> sink;
    int listens = 0;
    hostSide.setStreamHandler({[&](const Value &, std::unique_ptr<embed::EventSink> s) {
                                   ++listens;
                                   sink = std::move(s);
                                   return embed::MethodReply::success({});
                               },
                               [&](const Value &) {
                                   sink.reset();
                                   return embed::MethodReply::success({});
                               }});
    embed::EventChannel appSide(pair.app(), QStringLiteral("zindle/inbox"));
    QList<Value> events;
    bool listenOk = false;
    appSide.listen({[&](const Value &e) { events << e; }, {}, {}}, {},
                   [&](const embed::MethodReply &r) { listenOk = r.isSuccess(); });
    // The handler stores the sink before it returns success, so once this holds the sink can be
    // used without a null check.
    QTRY_VERIFY(listenOk);
    QCOMPARE(listens, 1);
    sink->success(map({{"hover", Value(true)}}));
    sink->success(map({{"files", Value(Value::List{})}}));
    QTRY_COMPARE(events.size(), 2);
    QVERIFY(events[0].find(QStringLiteral("hover"))->toBool());

    // The cancel travels as a message too, so the sink is still set right after this call and is
    // cleared on a later turn.
    appSide.cancel();
    QTRY_VERIFY(!sink);
}

// Walks through the ways a load can fail, in the order they can arise: no file, a file that is not
// a library, and a real library that lacks the entry point. Each must give its own message.
void TestEmbed::loaderErrors()
{
    embed::AppLoader loader;
    QVERIFY(!loader.load(QStringLiteral("/nonexistent/data/libapp.so")));
    QVERIFY(loader.errorString().contains(QLatin1String("not found")));

    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("libapp.so"));
    {
        // The inner scope closes the file, so its contents are on disk before the loader opens it.
        QFile f(garbage);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is not a library");
    }
    QVERIFY(!loader.load(garbage));
    QVERIFY(loader.errorString().contains(QLatin1String("cannot load")));

    QVERIFY(!loader.load(QStringLiteral(NOENTRY_LIBRARY)));
    QVERIFY(loader.errorString().contains(QLatin1String("entry point")));
    // With nothing loaded, start returns -1 and must do so before touching the messenger or host,
    // which are null here.
    QCOMPARE(loader.start({}, nullptr, nullptr), -1);

    QCOMPARE(embed::AppLoader::libraryPath(QStringLiteral("/opt/zindle")), QStringLiteral("/opt/zindle/data/libapp.so"));
}

// Locals are destroyed in reverse order: the host goes first and takes the application's root
// widget with it, then the loader, and the pair last. Moving the declarations around would change
// which of them is still there during the others' destruction.
void TestEmbed::loadsRealAppAndTalksBothWays()
{
    embed::LocalMessengerPair pair;
    embed::MethodChannel media(pair.host(), QStringLiteral("zindle/media"));
    embed::EventChannel inbox(pair.host(), QStringLiteral("zindle/inbox"));
    std::unique_ptr<embed::EventSink> sink;
    // Set before the application starts, because its listen call would otherwise find no handler
    // and be answered "not implemented", leaving the sink null.
    inbox.setStreamHandler({[&](const Value &, std::unique_ptr<embed::EventSink> s) {
                                sink = std::move(s);
                                return embed::MethodReply::success({});
                            },
                            {}});

    embed::AppLoader loader;
    QVERIFY2(loader.load(QStringLiteral(APP_LIBRARY)), qPrintable(loader.errorString()));
    FakeHost host;
    QCOMPARE(loader.start({QByteArray("--autostart"), QByteArray("zindle-test://u/1")}, pair.app(), &host), 0);
    // The event loop has not been run by the test yet, so the application must hand over its root
    // widget during start.
    QVERIFY(host.content != nullptr);

    // The application listens on "zindle/inbox": a method call from it to us.
    QTRY_VERIFY(sink != nullptr);

    // A method call from us to it, with its reply.
    embed::MethodReply reply;
    bool replied = false;
    media.invokeMethod(QStringLiteral("openThread"), Value("u:42"), [&](const embed::MethodReply &r) {
        reply = r;
        replied = true;
    });
    QTRY_VERIFY(replied);
    QVERIFY(reply.isSuccess());

    // An event from us reaches its root view.
    QCOMPARE(host.content->property("dropHover").toBool(), false);
    // The property was read as false just before, so the change to true can be put down to this
    // event. It takes a later turn to arrive, hence the wait.
    sink->success(map({{"hover", Value(true)}}));
    QTRY_COMPARE(host.content->property("dropHover").toBool(), true);
}

// Supplies the application object that the widgets and queued messages need. The moc file is
// included after it because the test class is declared in a source file and not in a header.
QTEST_MAIN(TestEmbed)
#include "tst_embed.moc"
