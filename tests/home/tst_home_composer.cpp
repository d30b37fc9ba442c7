// The composer's voice draft on the home controller: the typed text is held aside while
// a clip is recorded and comes back when there is no clip to keep (none, too short,
// discarded or sent); a clip long enough stays as the chat's voice draft.

#include "test_main.h"

#include "bridge/picked_file.h"
#include "chat/mention.h"
#include "core/clock.h"
#include "core/detached.h"
#include "home/home_composer.h"
#include "home/home_page_state.h"

#include <QTest>

using namespace mv;

namespace homecomposer {

HomePageInputs composerInputs()
{
    HomePageInputs in;
    in.session.userID = QStringLiteral("me");
    return in;
}

// A controller with the chat with Bob open and "typed" in its composer.
struct ComposerHome {
    HomePageState home;
    ThreadPtr bob = std::make_shared<Thread>(QStringLiteral("bob"), false, QStringLiteral("Bob"));

    ComposerHome()
    {
        home.mount(composerInputs());
        home.threads().insert(bob->key(), bob);
        home.changeScreen([&](HomeScreenModel &s) {
            s.activeKey = bob->key();
            s.chatOpen = true;
            s.emojiOpen = true;
        });
        home.composer().draft().setText(QStringLiteral("typed"));
        bob->draft = QStringLiteral("typed");
    }
};

std::shared_ptr<const PickedFile> clipOf(int64_t bytes)
{
    if (bytes < 0)
        return nullptr;
    PickedFile clip;
    clip.name = QStringLiteral("voice.m4a");
    clip.type = QStringLiteral("audio/mp4");
    clip.bytes = QByteArray(int(bytes), 'v');
    return std::make_shared<const PickedFile>(clip);
}

} // namespace homecomposer

using namespace homecomposer;

class TestHomeComposer : public QObject {
    Q_OBJECT
private slots:
    void recordingHoldsTheDraft_data();
    void recordingHoldsTheDraft();
    void keptClipLeavesTheDraftHeld_data();
    void keptClipLeavesTheDraftHeld();
};

// The recorder ends without a clip to keep: the held text is back in the composer and
// the chat's draft, and nothing is kept as a voice draft.
void TestHomeComposer::recordingHoldsTheDraft_data()
{
    QTest::addColumn<int64_t>("clipBytes"); // -1: no clip
    QTest::addColumn<QString>("error");

    QTest::newRow("no clip") << int64_t(-1) << QString();
    QTest::newRow("no clip, an error") << int64_t(-1) << QStringLiteral("录音失败");
    QTest::newRow("too short a clip") << int64_t(599) << QString();
}

void TestHomeComposer::recordingHoldsTheDraft()
{
    QFETCH(int64_t, clipBytes);
    QFETCH(QString, error);
    ComposerHome h;
    ComposerFlow &composer = h.home.composer();

    composer.recordStarted();
    QVERIFY(h.home.screen().recording);
    QCOMPARE(h.home.screen().heldDraft, std::optional<QString>(QStringLiteral("typed")));
    QVERIFY(!h.home.screen().emojiOpen);
    QVERIFY(composer.text().isEmpty());

    composer.recordFinished(clipOf(clipBytes), error);
    QVERIFY(!h.home.screen().recording);
    QVERIFY(!h.home.screen().heldDraft);
    QCOMPARE(composer.text(), QStringLiteral("typed"));
    QCOMPARE(h.bob->draft, QStringLiteral("typed"));
    QVERIFY(!composer.voiceClip());
}

// A clip long enough stays as the chat's voice draft with the text still held; the text
// comes back when the clip is discarded or sent.
void TestHomeComposer::keptClipLeavesTheDraftHeld_data()
{
    QTest::addColumn<bool>("send");

    QTest::newRow("discarded") << false;
    QTest::newRow("sent") << true;
}

void TestHomeComposer::keptClipLeavesTheDraftHeld()
{
    QFETCH(bool, send);
    ComposerHome h;
    ComposerFlow &composer = h.home.composer();

    composer.recordStarted();
    const std::shared_ptr<const PickedFile> clip = clipOf(600);
    composer.recordFinished(clip, QString());
    QVERIFY(!h.home.screen().recording);
    QCOMPARE(composer.voiceClip(), clip);
    QCOMPARE(h.bob->voiceDraft, clip);
    QVERIFY(composer.text().isEmpty());
    QCOMPARE(h.home.screen().heldDraft, std::optional<QString>(QStringLiteral("typed")));

    if (send)
        startDetached(composer.sendVoiceDraft());
    else
        composer.discardVoiceDraft();
    QVERIFY(!composer.voiceClip());
    QVERIFY(!h.home.screen().heldDraft);
    QCOMPARE(composer.text(), QStringLiteral("typed"));
}

ZINDLE_TEST(TestHomeComposer)

#include "tst_home_composer.moc"
