// Sounds and ring tones: which file a sound ID names (and which IDs may name one at
// all), what plays, cuts or keeps playing, the ring tone that is stored, and the
// channel methods that reach them.

#include "test_main.h"
#include "runner_fixture.h"

#include "channels.h"

#include "platform/registry_store.h"
#include "platform/sounds.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using embed::Value;
using runner_test::dispatchOnce;
namespace platform = mv::platform;

namespace {

// Records what is started and what is still playing.
struct Playing {
    // Holds bare file names, without the folder. An attempt is noted before the starter decides,
    // so a file the starter refuses is listed here too.
    QStringList started; // "path|loop" in order
    // Mirrors the living RecordedSound objects: the constructor adds a name and the destructor
    // takes one occurrence out, so a cut sound vanishes from the list.
    QStringList now;     // paths still playing
};

// The object's lifetime stands for the playing: a sound counts as stopped once its player is
// destroyed. It keeps a plain pointer to the test's lists and so must not outlive them.
class RecordedSound : public platform::SoundPlayer {
public:
    // The body reads the member m_path, because the parameter has already been moved from.
    RecordedSound(Playing *playing, QString path) : m_playing(playing), m_path(std::move(path)) { m_playing->now << m_path; }
    ~RecordedSound() override { m_playing->now.removeOne(m_path); }

private:
    Playing *m_playing;
    QString m_path;
};

Value one(const char *key, const QString &value)
{
    Value map = Value::Map{};
    map.insert(QString::fromLatin1(key), value);
    return map;
}

} // namespace

class TestSounds : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every data row, so each row gets its own folder, store file and
    // empty lists. Tests may therefore delete sound files or store a ring tone without changing
    // what the next row sees.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_folder = m_dir.filePath(QStringLiteral("sounds-%1").arg(++m_round));
        QDir().mkpath(m_folder);
        // The files stay empty because the starter set below never opens them. "mv_msg_both"
        // exists in two formats to show which one wins, and "mv_x.wav" is a real target for the
        // IDs that try to climb to it.
        for (const char *name : {"mv_msg_ceres.wav", "mv_msg_argon.wav", "mv_msg_both.wav", "mv_msg_both.mp3",
                                 "mv_ring_atria.wav", "mv_ring_luna.m4a", "mv_connect.wav", "mv_hangup.wav", "mv_x.wav"}) {
            QFile file(m_folder + QLatin1Char('/') + QLatin1String(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QDir().mkpath(m_folder + QStringLiteral("/mv_msg_folder.wav")); // a folder is no sound
        // Makes "mv_dir/../mv_x.wav" a path that really resolves, so the ID "dir/../mv_x" has to
        // be refused for its characters and not for want of a file.
        QDir().mkpath(m_folder + QStringLiteral("/mv_dir"));
        platform::SetSoundFolderForTests(m_folder);
        // A fresh store file per round, so a "Ringtone" value written by one row cannot be loaded
        // by the next.
        platform::RegistryStore::setFileForTests(m_dir.filePath(QStringLiteral("values-%1.conf").arg(m_round)));
        m_playing = Playing{};
        m_beeps = 0;
        platform::SetSoundStarterForTests([this](const QString &path, bool loop) -> std::unique_ptr<platform::SoundPlayer> {
            // The + binds tighter than <<, so name and loop mark are appended as one string, such
            // as "mv_ring_atria.wav|loop".
            m_playing.started << QFileInfo(path).fileName() + (loop ? QStringLiteral("|loop") : QString());
            if (path.contains(QLatin1String("argon")))
                return nullptr; // a file the engine refuses
            return std::make_unique<RecordedSound>(&m_playing, QFileInfo(path).fileName());
        });
        platform::SetBeepForTests([this] { ++m_beeps; });
        mv::ResetChannelsForTests();
    }
    void cleanup()
    {
        // Comes first, while the lists still belong to this row; a player living on would take its
        // name out of the next row's list.
        platform::StopAllSounds();
        platform::SetSoundFolderForTests({});
        // The starter and the beep capture this test object, so neither may stay set after it is
        // gone.
        platform::SetSoundStarterForTests(nullptr);
        platform::SetBeepForTests(nullptr);
        platform::RegistryStore::setFileForTests({});
    }

    void soundIds_data();
    void soundIds();
    void pingPlaysCutsAndStops();
    void cues_data();
    void cues();
    void ringLoopsUntilStopped();
    void ringtoneChoice_data();
    void ringtoneChoice();
    void storedRingtone_data();
    void storedRingtone();

private:
    QTemporaryDir m_dir;
    // Counts up for the whole run and is never reset, which keeps the folder and store names
    // distinct inside the shared m_dir.
    int m_round = 0;
    QString m_folder;
    Playing m_playing;
    int m_beeps = 0;
};

void TestSounds::soundIds_data()
{
    QTest::addColumn<QString>("id");
    // Kept apart from the file column because an ID can be well formed and still name no file, as
    // "msg_nothing" does.
    QTest::addColumn<bool>("isId");
    QTest::addColumn<QString>("file"); // empty: no file
    QTest::newRow("message sound") << "msg_ceres" << true << "mv_msg_ceres.wav";
    QTest::newRow("mp3 before wav") << "msg_both" << true << "mv_msg_both.mp3";
    QTest::newRow("m4a") << "ring_luna" << true << "mv_ring_luna.m4a";
    QTest::newRow("unknown") << "msg_nothing" << true << "";
    // init() makes a folder called "mv_msg_folder.wav", so it is not enough that the path exists.
    QTest::newRow("a folder is no file") << "msg_folder" << true << "";
    // Capitals are allowed in an ID, but the file is looked up with the exact case.
    QTest::newRow("case matters") << "MSG_CERES" << true << "";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("climbs out") << "ring_/../../x" << false << "";
    QTest::newRow("climbs to a real file") << "dir/../mv_x" << false << "";
    QTest::newRow("slash") << "a/b" << false << "";
    QTest::newRow("backslash") << "a\\b" << false << "";
    // An ID carries no extension; the lookup adds it, so even the full name of an existing sound
    // is refused.
    QTest::newRow("dot") << "msg_ceres.wav" << false << "";
    QTest::newRow("space") << "msg ceres" << false << "";
    // The length 11 is needed: 9 letters, the NUL and the "x". Without it the string would end at
    // the NUL and become the valid "msg_ceres".
    QTest::newRow("nul") << QString::fromUtf8("msg_ceres\0x", 11) << false << "";
    QTest::newRow("wide letter") << "msg_céres" << false << "";
}

void TestSounds::soundIds()
{
    QFETCH(QString, id);
    QFETCH(QString, file);
    QTEST(platform::IsSoundId(id), "isId");
    const QString path = platform::SoundFile(id);
    // Covers the rows without a file as well, since an empty path has an empty file name.
    QCOMPARE(QFileInfo(path).fileName(), file);
    if (!file.isEmpty())
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(m_folder).absoluteFilePath());
    QCOMPARE(platform::SoundExists(id), !file.isEmpty());
}

// Follows one chain of pings through the channel, where each step depends on what the step before
// left playing.
void TestSounds::pingPlaysCutsAndStops()
{
    // A failed check returns from the lambda only, so the test goes on after the call. Every ping
    // must answer once and with success, even for a sound that cannot play.
    auto ping = [](const Value &args) {
        const auto out = dispatchOnce(mv::HandleMedia, QStringLiteral("ping"), args);
        QCOMPARE(out.replies, 1);
        QVERIFY(out.reply.isSuccess());
    };
    ping(one("sound", QStringLiteral("none"))); // nothing playing: nothing happens
    QVERIFY(m_playing.started.isEmpty());
    QCOMPARE(m_beeps, 0);

    ping(Value()); // the default message sound
    QCOMPARE(m_playing.now, QStringList{QStringLiteral("mv_msg_ceres.wav")});
    ping(one("sound", QStringLiteral("msg_both"))); // cuts the first
    QCOMPARE(m_playing.now, QStringList{QStringLiteral("mv_msg_both.mp3")});

    ping(one("sound", QStringLiteral("msg_missing"))); // no file: the beep, the last sound goes on
    ping(one("sound", QStringLiteral("../mv_x")));
    // Third beep: "msg_missing" has no file, "../mv_x" is no ID, and this one has a file but gets
    // no player. The running sound may only be cut once the new one has started.
    ping(one("sound", QStringLiteral("msg_argon"))); // the engine refuses it: the same
    QCOMPARE(m_beeps, 3);
    QCOMPARE(m_playing.now, QStringList{QStringLiteral("mv_msg_both.mp3")});

    ping(one("sound", QStringLiteral("none"))); // stops it
    QVERIFY(m_playing.now.isEmpty());
    // "mv_msg_argon.wav" is listed because the starter was asked for it; the missing and the
    // malformed ID never got that far.
    QCOMPARE(m_playing.started,
             (QStringList{QStringLiteral("mv_msg_ceres.wav"), QStringLiteral("mv_msg_both.mp3"), QStringLiteral("mv_msg_argon.wav")}));
}

// Only the exact name "hangup" picks the hang-up sound. Any other name, even an empty one, falls
// back to the connect sound and is never used as part of a path.
void TestSounds::cues_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("played");
    QTest::newRow("hangup") << "hangup" << "mv_hangup.wav";
    QTest::newRow("connect") << "connect" << "mv_connect.wav";
    QTest::newRow("capitals") << "HANGUP" << "mv_connect.wav";
    QTest::newRow("empty") << "" << "mv_connect.wav";
    QTest::newRow("anything") << "../../x" << "mv_connect.wav";
}

void TestSounds::cues()
{
    QFETCH(QString, name);
    QVERIFY(dispatchOnce(mv::HandleCall, QStringLiteral("playCue"), one("name", name)).reply.isSuccess());
    QTEST(m_playing.now.join(QLatin1Char(',')), "played");
    QCOMPARE(m_beeps, 0);

    // The next cue replaces it, even when it cannot start.
    QFile::remove(m_folder + QStringLiteral("/mv_connect.wav"));
    // Both files go, so whichever cue the row's name selects has nothing to play. Unlike a ping, a
    // failed cue still cuts the sound before it.
    QFile::remove(m_folder + QStringLiteral("/mv_hangup.wav"));
    platform::PlayCue(name);
    QVERIFY(m_playing.now.isEmpty());
    QCOMPARE(m_beeps, 0); // cues stay silent without a file
}

void TestSounds::ringLoopsUntilStopped()
{
    QVERIFY(dispatchOnce(mv::HandleCall, QStringLiteral("ringStart"), Value()).reply.isSuccess());
    // No sound was given and nothing is stored, so the default tone rings; the mark shows that it
    // was started as a loop.
    QCOMPARE(m_playing.started, QStringList{QStringLiteral("mv_ring_atria.wav|loop")});
    dispatchOnce(mv::HandleCall, QStringLiteral("ringStart"), Value()); // restarts
    QCOMPARE(m_playing.started.size(), 2);
    // Two starts but one living player: the second ring replaced the first instead of sounding
    // over it.
    QCOMPARE(m_playing.now.size(), 1);

    // With a sound: it becomes the ring tone (and is stored) before it rings.
    dispatchOnce(mv::HandleCall, QStringLiteral("ringStart"), one("sound", QStringLiteral("ring_luna")));
    QCOMPARE(m_playing.now, QStringList{QStringLiteral("mv_ring_luna.m4a")});
    QCOMPARE(platform::CurrentRingtone(), QStringLiteral("ring_luna"));
    QCOMPARE(platform::RegistryStore::readString(QStringLiteral("Ringtone")), std::optional<QString>(QStringLiteral("ring_luna")));

    // A call that connects or ends stops the ring; stopping again does nothing.
    QVERIFY(dispatchOnce(mv::HandleCall, QStringLiteral("connected"), Value()).reply.isSuccess());
    QVERIFY(m_playing.now.isEmpty());
    // Rings again first, since "connected" has already stopped it and "ended" would otherwise have
    // nothing to stop.
    dispatchOnce(mv::HandleCall, QStringLiteral("ringStart"), Value());
    dispatchOnce(mv::HandleCall, QStringLiteral("ended"), Value());
    QVERIFY(m_playing.now.isEmpty());
    QVERIFY(dispatchOnce(mv::HandleCall, QStringLiteral("ringStop"), Value()).reply.isSuccess());

    // A ring tone without a file: silence, not the beep.
    QFile::remove(m_folder + QStringLiteral("/mv_ring_atria.wav"));
    platform::StartRing(QStringLiteral("ring_atria"));
    QVERIFY(m_playing.now.isEmpty());
    QCOMPARE(m_beeps, 0);
}

// A choice that cannot be used is not an error: the default "ring_atria" becomes the current tone
// and is written to the store in its place.
void TestSounds::ringtoneChoice_data()
{
    QTest::addColumn<Value>("args");
    QTest::addColumn<QString>("stored");
    QTest::newRow("a ring tone with a file") << one("sound", QStringLiteral("ring_luna")) << "ring_luna";
    QTest::newRow("a ring tone without a file") << one("sound", QStringLiteral("ring_zeta")) << "ring_atria";
    QTest::newRow("capital prefix") << one("sound", QStringLiteral("Ring_luna")) << "ring_atria";
    // This sound has a file, so it is the missing "ring_" prefix that rules it out.
    QTest::newRow("a message sound") << one("sound", QStringLiteral("msg_ceres")) << "ring_atria";
    QTest::newRow("the prefix alone") << one("sound", QStringLiteral("ring_")) << "ring_atria";
    // The prefix is right here, but the slashes and dots make it no sound ID.
    QTest::newRow("climbing out of the folder") << one("sound", QStringLiteral("ring_/../mv_ring_luna")) << "ring_atria";
    QTest::newRow("no argument") << Value() << "ring_atria";
}

void TestSounds::ringtoneChoice()
{
    QFETCH(Value, args);
    QFETCH(QString, stored);
    QVERIFY(dispatchOnce(mv::HandleCall, QStringLiteral("setRingtone"), args).reply.isSuccess());
    QCOMPARE(platform::CurrentRingtone(), stored);
    QCOMPARE(platform::RegistryStore::readString(QStringLiteral("Ringtone")), std::optional<QString>(stored));
    // The same answer is expected from all three places: the tone in use, the raw stored value and
    // a fresh load from the store.
    QCOMPARE(platform::LoadRingtone(), stored);
    QVERIFY(m_playing.started.isEmpty()); // choosing does not ring
}

void TestSounds::storedRingtone_data()
{
    // A QVariant lets one column hold nothing, a string or a number, and storedRingtone() picks
    // the matching write by its type.
    QTest::addColumn<QVariant>("value"); // invalid: nothing stored
    QTest::addColumn<QString>("loaded");
    QTest::newRow("nothing stored") << QVariant() << "ring_atria";
    QTest::newRow("a usable tone") << QVariant(QStringLiteral("ring_luna")) << "ring_luna";
    QTest::newRow("a number") << QVariant(7) << "ring_atria";
    // "ring_" has 5 characters, so 122 more make 127, the longest value that is still accepted.
    const QString longest = QStringLiteral("ring_") + QString(122, QLatin1Char('a'));
    QTest::newRow("127 characters") << QVariant(longest) << longest;
    QTest::newRow("128 characters") << QVariant(longest + QLatin1Char('a')) << "ring_atria";
}

void TestSounds::storedRingtone()
{
    QFETCH(QVariant, value);
    // Tones of 127 and 128 characters both have their files.
    for (int length : {127, 128}) {
        // Takes off the 5 characters of "ring_", which the file name already contains: 127 gives
        // 122 letters. As the 128-character tone has a file too, only its length can make it fail.
        QFile file(m_folder + QStringLiteral("/mv_ring_") + QString(length - 5, QLatin1Char('a')) + QStringLiteral(".wav"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Strings are tested first because they are valid too; an invalid value writes nothing and
    // leaves the store empty.
    if (value.typeId() == QMetaType::QString)
        platform::RegistryStore::writeString(QStringLiteral("Ringtone"), value.toString());
    else if (value.isValid())
        platform::RegistryStore::writeDword(QStringLiteral("Ringtone"), value.toUInt());
    platform::UseStoredRingtone();
    QTEST(platform::CurrentRingtone(), "loaded");
}

ZINDLE_TEST(TestSounds)
#include "tst_sounds.moc"
