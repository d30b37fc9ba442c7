// The application's side of files from the desktop: the naming rules of PickedFile,
// the reading of the program's file descriptions, the one conversation that receives
// drops, and a paste end to end through the program's channels.

#include "test_main.h"
#include "messenger_round_trip.h"
#include "run_task.h"
#include "runner/runner_fixture.h"

#include "bridge/desktop_inbox.h"
#include "bridge/native_bridge.h"
#include "bridge/picked_file.h"

#include "channels.h"
#include "media/private_temp.h"
#include "ui_task_queue.h"

#include "embed/local_messenger.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace mv;
using embed::Value;

namespace {

// Checks how file descriptions from the program become PickedFile objects, and the naming helpers
// that go with them. The first tests call the helpers directly. The last two go through start(),
// which registers the program's channels on the host end of an in-process pair and binds
// NativeBridge to the app end, so drops and pastes travel the whole way. Descriptions are built
// here, where a null name, path or size is left out of the map while the type is always present.
// Channels, binding, temp base and UI window are process-wide, so they are reset after each test.
Value describe(Value name, Value path, Value size, Value type = Value("image/png"))
{
    Value map = Value::Map{};
    if (!name.isNull())
        map.insert(QStringLiteral("name"), name);
    if (!path.isNull())
        map.insert(QStringLiteral("path"), path);
    if (!size.isNull())
        map.insert(QStringLiteral("size"), size);
    map.insert(QStringLiteral("type"), type);
    return map;
}

} // namespace

class TestBridgeFiles : public QObject {
    Q_OBJECT
private slots:
    // Also runs after tests that never called start(), when there is no pair. The binding and the
    // channels were each given an end of the pair, so both are released before it is destroyed.
    void cleanup()
    {
        NativeBridge::unbind();
        UnregisterChannels();
        m_pair.reset();
        ResetChannelsForTests();
        SetPrivateTempBaseForTests({});
        SetUiWindow(nullptr);
    }

    void mimeAndKind_data();
    void mimeAndKind();
    void safeAndFreeNames();
    void filesOfDescriptions();
    void oneConversationReceivesDrops();
    void pasteEndToEnd();

private:
    // Kept out of the slots section, because Qt Test would otherwise run it as a test. The
    // channels are registered first, so the program's side is ready when binding subscribes to the
    // inbox.
    void start()
    {
        m_pair = std::make_unique<embed::LocalMessengerPair>();
        RegisterChannels(m_pair->host(), nullptr);
        NativeBridge::bind(m_pair->app());
        // The application's subscription to the inbox reaches the program queued.
        QCoreApplication::processEvents();
    }
    std::unique_ptr<embed::LocalMessengerPair> m_pair;
};

// Each row checks two answers: the MIME type, which mimeOf takes from the name alone, and the
// kind, which mediaKindOf takes from the type and the name.
void TestBridgeFiles::mimeAndKind_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QString>("kind");
    // Extensions match in either case, and a .mov is labelled video/mp4, just as .heic below is
    // labelled image/jpeg.
    QTest::newRow("CLIP.MOV") << "CLIP.MOV" << "" << "video/mp4" << "video";
    QTest::newRow("heic") << "a.heic" << "" << "image/jpeg" << "image";
    QTest::newRow("no dot") << "README" << "" << "application/octet-stream" << "file";
    // A name can decide the kind without having a MIME type of its own: .mkv is a video but falls
    // back to application/octet-stream.
    QTest::newRow("mkv by name") << "movie.MKV" << "" << "application/octet-stream" << "video";
    // The reported type beats the extension and is compared without regard to case; the MIME type
    // still ignores it.
    QTest::newRow("type wins") << "x.bin" << "VIDEO/webm" << "application/octet-stream" << "video";
    QTest::newRow("picture type") << "x" << "image/gif" << "application/octet-stream" << "image";
    QTest::newRow("bmp by name") << "scan.bmp" << "" << "application/octet-stream" << "image";
    // Audio has a MIME type but no kind of its own, so it is handled as a plain file.
    QTest::newRow("voice") << "voice.m4a" << "" << "audio/mp4" << "file";
}

void TestBridgeFiles::mimeAndKind()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QTEST(mimeOf(name), "mime");
    PickedFile file;
    file.name = name;
    file.type = type;
    QTEST(mediaKindOf(file), "kind");
}

void TestBridgeFiles::safeAndFreeNames()
{
    // Names with nothing usable left, blank or "..", become "file"; otherwise a forbidden
    // character is replaced by an underscore, one for one.
    QCOMPARE(safeName(QStringLiteral("   ")), QStringLiteral("file"));
    QCOMPARE(safeName(QStringLiteral("a/b?.txt")), QStringLiteral("a_b_.txt"));
    QCOMPARE(safeName(QStringLiteral("..")), QStringLiteral("file"));
    QTemporaryDir dir;
    // Creates an empty file, closed when the lambda ends. A failed QVERIFY returns from the lambda
    // and not from the test.
    auto touch = [&](const char *name) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    };
    touch("a.txt");
    touch("a (1).txt");
    touch(".env");
    // a.txt and a (1).txt are taken, so the next free number is 2, placed before the extension.
    QCOMPARE(freeFile(dir.path(), QStringLiteral("a.txt")), dir.filePath(QStringLiteral("a (2).txt")));
    // A leading dot does not start an extension, so the number goes after the whole name.
    QCOMPARE(freeFile(dir.path(), QStringLiteral(".env")), dir.filePath(QStringLiteral(".env (1)")));
    // The slashes are replaced before the name is joined to the folder, so the result stays
    // directly inside it.
    QCOMPARE(freeFile(dir.path(), QStringLiteral("../../x.txt")), dir.filePath(QStringLiteral(".._.._x.txt")));
    PickedFile held;
    held.bytes = "abc";
    // Without a size the length is that of the held bytes; a size that is set takes precedence, as
    // the 10 below shows.
    QCOMPARE(held.length(), int64_t(3));
    held.size = 10;
    QCOMPARE(held.length(), int64_t(10));
}

void TestBridgeFiles::filesOfDescriptions()
{
    QTemporaryDir dir;
    const QString onDisk = dir.filePath(QStringLiteral("d.bin"));
    QFile f(onDisk);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(77, 'x'));
    // Closing writes out the buffered bytes, so the size on disk is 77 when filesOf looks.
    f.close();
    const Value answer = Value::List{
        describe("named", Value(), Value()),                          // a name but no path
        describe("n.png", "/nowhere/n.png", "2048"),                  // size as text
        describe("d.bin", onDisk, "lots"),                            // unparsable: read from disk
        describe(Value(), Value(), int64_t(5)),                       // neither name nor path
        Value("not a map"),
        describe(Value(), onDisk, int32_t(3), Value(int32_t(1))),     // no name, type not text
    };
    const QList<PickedFile> files = filesOf(answer);
    // Six entries give four files: the one with neither name nor path and the one that isn't a map
    // are dropped. files[3] is therefore the sixth entry.
    QCOMPARE(files.size(), 4);
    QCOMPARE(files[0].name, QStringLiteral("named"));
    QCOMPARE(files[0].path, QString());
    QCOMPARE(files[0].size, int64_t(0));
    QCOMPARE(files[1].size, int64_t(2048));
    QCOMPARE(files[2].size, int64_t(77));
    // A missing name becomes "file"; it is not taken from the path, which ends in d.bin.
    QCOMPARE(files[3].name, QStringLiteral("file"));
    // A readable size is believed as given, even though the file on disk has 77 bytes.
    QCOMPARE(files[3].size, int64_t(3));
    QCOMPARE(files[3].type, QString());
    QVERIFY(files[1].bytes.isEmpty());
    QVERIFY(filesOf(Value("x")).isEmpty());
}

// Listeners are identified by their owner, and the latest one replaces the one before. Stopping an
// owner that was already replaced must leave the current listener in place.
void TestBridgeFiles::oneConversationReceivesDrops()
{
    start();
    QObject a, b;
    QStringList seen;
    QList<bool> hovers;
    // Calling first() needs a non-empty list, so these callbacks depend on not being called for a
    // malformed drop.
    listenDesktopInbox(
        &a, [&](const QList<PickedFile> &files) { seen << QStringLiteral("a:") + files.first().name; },
        [&](bool h) { hovers << h; });
    listenDesktopInbox(
        &b, [&](const QList<PickedFile> &files) { seen << QStringLiteral("b:") + files.first().name; },
        [&](bool h) { hovers << h; });
    stopDesktopInbox(&a); // A was replaced: B keeps listening

    EmitInboxEvent(Value::Map{{QStringLiteral("hover"), true}});
    EmitInboxEvent(Value::Map{{QStringLiteral("files"), Value::List{describe("p.png", "/x/p.png", int64_t(1))}}});
    // Malformed events: files that aren't a list, then an event that isn't a map. Neither may
    // reach a callback.
    EmitInboxEvent(Value::Map{{QStringLiteral("files"), Value("not a list")}});
    EmitInboxEvent(Value("not a map"));
    QTRY_COMPARE(seen, QStringList{QStringLiteral("b:p.png")});
    // A single entry shows that one listener heard the hover, although both would have written to
    // this list.
    QCOMPARE(hovers, QList<bool>{true});

    stopDesktopInbox(&b);
    EmitInboxEvent(Value::Map{{QStringLiteral("files"), Value::List{describe("q.png", "/x/q.png", int64_t(1))}}});
    QVERIFY(zt::roundTrip(m_pair->app())); // the event would have arrived before this
    // The round trip also lets the malformed events above finish, so this count covers them too.
    QCOMPARE(seen.size(), 1);
}

void TestBridgeFiles::pasteEndToEnd()
{
    QTemporaryDir dir;
    // Sends the copies made for a paste into this test's folder, which removes itself at the end.
    SetPrivateTempBaseForTests(dir.path());
    runner_test::Drainer drainer;
    SetUiWindow(&drainer);
    start();
    const QString shot = dir.filePath(QStringLiteral("shot.png"));
    QFile f(shot);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Seven bytes that are not a real PNG, so the type image/png expected below can't come from
    // the content.
    f.write("png-ish");
    f.close();
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(shot)});
    // The clipboard takes ownership of the data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);

    const QList<PickedFile> files = zt::awaitToEnd(pullClipboardFiles());
    QCOMPARE(files.size(), 1);
    QCOMPARE(files[0].name, QStringLiteral("shot.png"));
    QCOMPARE(files[0].type, QStringLiteral("image/png"));
    QCOMPARE(files[0].size, int64_t(7));
    // The result must be a copy under the temp base. The original lies in the same folder and
    // would pass the prefix check, so the paths are compared as well.
    QVERIFY(files[0].path.startsWith(dir.path()) && files[0].path != shot);

    // Nothing usable on the clipboard: no files, so the composer pastes text instead.
    QGuiApplication::clipboard()->setText(QStringLiteral("words"));
    QVERIFY(zt::awaitToEnd(pullClipboardFiles()).isEmpty());
}

ZINDLE_TEST(TestBridgeFiles)
#include "tst_bridge_files.moc"
