// The LiveKit client core's file as fetched, in this process, with no media server:
// without the napi stub it will not open and the reason names a napi_ function; with it,
// it opens, starts and stops. Media made locally comes back through the core (pictures
// as sent, a tone at its level); joins fail as they should against a refusing port, a
// server that answers 401 and one that never answers; and the room reads the core's
// events into what the call session asks of it.

#include "test_main.h"
#include "run_task.h"
#include "wire.h"

#include "calls/livekit_client.h"
#include "calls/livekit_library.h"
#include "calls/livekit_room.h"
#include "core/chat_api_exception.h"
#include "core/lang.h"
#include "services/time_limit.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cmath>

using namespace mv;

namespace {

// One pass over what is posted so far (the core's callbacks handed to this thread, and
// deletions asked for), without waiting for anything more.
void runPostedEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A port where nothing listens (it was taken and given back).
quint16 refusingPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

// A server that answers every request with the given status, or never answers.
class StubServer : public QTcpServer {
public:
    explicit StubServer(int status) : m_status(status)
    {
        listen(QHostAddress::LocalHost, 0);
        QObject::connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                ++connections;
                if (m_status == 0)
                    continue; // kept open, never answered
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    s->readAll();
                    const QByteArray body = "invalid token";
                    s->write("HTTP/1.1 " + QByteArray::number(m_status) + " Unauthorized\r\nContent-Type: text/plain\r\n"
                             "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
            }
        });
    }
    int connections = 0;

private:
    int m_status;
};

QColor meanColor(const QImage &image)
{
    const QImage small = image.convertToFormat(QImage::Format_RGBA8888);
    qint64 r = 0, g = 0, b = 0, n = 0;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x) {
            const QColor c = small.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
            ++n;
        }
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

uint64_t handleOf(const livekit::proto::FfiOwnedHandle &h) { return h.id(); }

} // namespace

class TestLiveKitLibrary : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QFile::exists(QStringLiteral(ZINDLE_LIVEKIT_CORE)))
            QSKIP("the client core was not fetched (scripts/fetch-livekit-ffi.sh)");
        LiveKitClient::usePaths(QStringLiteral(ZINDLE_LIVEKIT_CORE), QStringLiteral(ZINDLE_NAPI_STUB));
    }
    // Runs first: once the stub is open globally, the core opens without asking for it.
    void withoutTheStubItNamesAMissingNapiFunction()
    {
        const QString why = LiveKitLibrary::open(QStringLiteral(ZINDLE_LIVEKIT_CORE), QStringLiteral("-"));
        QVERIFY2(why.contains(QLatin1String("napi_")), qPrintable(why));
        QVERIFY(!LiveKitLibrary::isOpen());
    }
    void withTheStubItOpensWithItsCInterface()
    {
        const QString why = LiveKitLibrary::open(QStringLiteral(ZINDLE_LIVEKIT_CORE), QStringLiteral(ZINDLE_NAPI_STUB));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QVERIFY(LiveKitLibrary::isOpen());
        QVERIFY(LiveKitLibrary::initialize && LiveKitLibrary::request && LiveKitLibrary::dropHandle &&
                LiveKitLibrary::dispose);
        // Opened once: a second open changes nothing.
        QVERIFY(LiveKitLibrary::open().isEmpty());
    }
    void theClientStartsOnce()
    {
        LiveKitClient *c = LiveKitClient::instance();
        QVERIFY2(c, qPrintable(LiveKitClient::error()));
        QCOMPARE(LiveKitClient::instance(), c);
    }

    // Pictures given to a local camera source come back from a stream of its track as
    // they were sent, in order (the first may be lost while the stream starts).
    void localVideoComesBackAsSent()
    {
        LiveKitClient *c = LiveKitClient::instance();
        QVERIFY(c);
        FfiHandle source(handleOf(c->request(lk::newVideoSourceRequest(64, 36)).new_video_source().source().handle()));
        QVERIFY(source);
        FfiHandle track(handleOf(
            c->request(lk::createVideoTrackRequest("loop", source.id())).create_video_track().track().handle()));
        QVERIFY(track);
        FfiHandle stream(handleOf(c->request(lk::newVideoStreamRequest(track.id())).new_video_stream().stream().handle()));
        QVERIFY(stream);
        QList<QImage> got;
        c->listen(stream.id(), this, [&](const lk::FfiEvent &e) {
            const auto &v = e.video_stream_event();
            if (!v.has_frame_received())
                return;
            FfiHandle owner(v.frame_received().buffer().handle().id());
            got << lk::readVideoFrame(v.frame_received().buffer().info());
        });
        const QList<QColor> sent{QColor(200, 30, 30), QColor(30, 200, 30), QColor(30, 30, 200), QColor(220, 220, 40),
                                 QColor(40, 220, 220), QColor(128, 128, 128)};
        for (int i = 0; i < sent.size(); ++i) {
            QImage frame(64, 36, QImage::Format_RGBA8888);
            frame.fill(sent[i]);
            c->request(lk::captureVideoRequest(source.id(), frame, (i + 1) * 33'000));
            (void)QTest::qWaitFor([&] { return got.size() >= i; }, 2000);
        }
        (void)QTest::qWaitFor([&] { return got.size() >= sent.size(); }, 3000);
        c->forget(stream.id());
        QVERIFY2(got.size() >= sent.size() - 1, qPrintable(QString::number(got.size())));
        // Each in the order sent; the colour survives the core's conversions closely.
        int next = 0;
        for (int i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].size(), QSize(64, 36));
            const QColor seen = meanColor(got[i]);
            while (next < sent.size() && !near(seen, sent[next], 12))
                ++next;
            QVERIFY2(next < sent.size(), qPrintable(QStringLiteral("frame %1 (%2) was not sent, or came out of order")
                                                        .arg(i)
                                                        .arg(seen.name())));
            ++next;
        }
    }

    // A tone given to a local audio source comes back from a stream of its track at its
    // level (no voice processing on this source).
    void aLocalToneComesBackAtItsLevel()
    {
        LiveKitClient *c = LiveKitClient::instance();
        QVERIFY(c);
        constexpr int rate = 48000, perFrame = 480;
        constexpr double amplitude = 8000;
        FfiHandle source(handleOf(c->request(lk::newAudioSourceRequest(rate, 1, false)).new_audio_source().source().handle()));
        QVERIFY(source);
        FfiHandle track(handleOf(
            c->request(lk::createAudioTrackRequest("tone", source.id())).create_audio_track().track().handle()));
        FfiHandle stream(
            handleOf(c->request(lk::newAudioStreamRequest(track.id(), rate, 1)).new_audio_stream().stream().handle()));
        QVERIFY(stream);
        QList<double> levels;
        c->listen(stream.id(), this, [&](const lk::FfiEvent &e) {
            const auto &a = e.audio_stream_event();
            if (!a.has_frame_received())
                return;
            const auto &frame = a.frame_received().frame();
            FfiHandle owner(frame.handle().id());
            const auto &info = frame.info();
            const auto *samples = reinterpret_cast<const int16_t *>(uintptr_t(info.data_ptr()));
            const int n = int(info.samples_per_channel() * info.num_channels());
            if (!samples || n <= 0)
                return;
            double sum = 0;
            for (int i = 0; i < n; ++i)
                sum += double(samples[i]) * samples[i];
            levels << std::sqrt(sum / n);
        });
        std::vector<int16_t> tone(perFrame);
        int at = 0;
        for (int f = 0; f < 60; ++f) {
            for (int i = 0; i < perFrame; ++i, ++at)
                tone[size_t(i)] = int16_t(amplitude * std::sin(2 * M_PI * 440 * at / rate));
            const uint64_t id = c->nextAsyncID();
            c->request(lk::captureAudioRequest(source.id(), tone.data(), perFrame, rate, 1, id));
            const lk::FfiEvent done = zt::awaitToEnd(c->callback(id));
            QVERIFY(lk::callbackError(done).isEmpty());
        }
        // The whole tone is played out (the source sends silence once its queue is empty)
        // before the source goes: the core can crash on a source taken away while audio it
        // queued is still being played.
        QList<double> played;
        const auto toneFrames = [&] {
            played.clear();
            for (const double level : levels)
                if (level > 1)
                    played << level;
            return played.size();
        };
        (void)QTest::qWaitFor([&] { return toneFrames() >= 20 && levels.last() < 1; }, 10'000);
        c->forget(stream.id());
        QVERIFY2(toneFrames() >= 20 && levels.last() < 1,
                 qPrintable(QStringLiteral("%1 frames of the tone, %2 in all").arg(played.size()).arg(levels.size())));
        // The level of a frame in the middle of the tone (the first may be ramping up):
        // amplitude / sqrt 2.
        const double expected = amplitude / std::sqrt(2.0);
        const double middle = played[played.size() / 2];
        QVERIFY2(std::abs(middle - expected) < expected * 0.1,
                 qPrintable(QStringLiteral("level %1, expected %2").arg(middle).arg(expected)));
    }

    // The core's platform audio (it captures the microphone and plays the peer itself):
    // with sound devices it counts them; on a machine without any (the test machines) it
    // says it failed, and the room then publishes a source of its own. Given a sound
    // server (PULSE_SERVER, as scripts/virtual-audio.sh prints it) it must start.
    void platformAudioCountsTheDevices()
    {
        LiveKitClient *c = LiveKitClient::instance();
        QVERIFY(c);
        const lk::FfiResponse r = c->request(lk::newPlatformAudioRequest());
        QVERIFY(r.has_new_platform_audio());
        const auto &made = r.new_platform_audio();
        if (!made.has_platform_audio()) {
            QVERIFY2(!qEnvironmentVariableIsSet("PULSE_SERVER"),
                     qPrintable(QStringLiteral("no platform audio with the sound server %1: %2")
                                    .arg(qEnvironmentVariable("PULSE_SERVER"), QString::fromStdString(made.error()))));
            QVERIFY(made.has_error());
            qInfo("platform audio: %s", made.error().c_str());
            return;
        }
        FfiHandle owner(made.platform_audio().handle().id());
        QVERIFY(owner);
        QVERIFY(made.platform_audio().info().has_recording_device_count());
        qInfo("platform audio: %d recording, %d playout devices", made.platform_audio().info().recording_device_count(),
              made.platform_audio().info().playout_device_count());
    }

    // A join fails (the session then retries and ends the call) against a port where nothing
    // listens and a server answering 401; against a server that never answers it does not
    // end, and the session's own time limit cuts it.
    void joinsFailWithoutAMediaServer_data()
    {
        QTest::addColumn<int>("status"); // 0: never answers; -1: nothing listens
        QTest::addColumn<bool>("ends");
        QTest::newRow("refusing port") << -1 << true;
        QTest::newRow("401") << 401 << true;
        QTest::newRow("never answers") << 0 << false;
    }
    void joinsFailWithoutAMediaServer()
    {
        QFETCH(int, status);
        QFETCH(bool, ends);
        std::unique_ptr<StubServer> server;
        quint16 port = 0;
        if (status < 0) {
            port = refusingPort();
        } else {
            server = std::make_unique<StubServer>(status);
            port = server->serverPort();
        }
        auto room = std::make_shared<LiveKitRoom>(LiveKitRoom::MakeCamera{});
        RoomJoin join;
        join.url = QStringLiteral("ws://127.0.0.1:%1").arg(port);
        join.token = QStringLiteral("e30.e30.sig");
        join.microphone = false;
        auto outcome = zt::launch(room->connect(join));
        if (ends) {
            (void)QTest::qWaitFor([&] { return outcome->done; }, 20'000);
        } else {
            // The core reached the server and is waiting on its answer: the join is still
            // open then, and only the session's own limit ends it.
            QVERIFY(QTest::qWaitFor([&] { return server->connections > 0 || outcome->done; }, 20'000));
            runPostedEvents();
        }
        QCOMPARE(outcome->done, ends);
        if (ends) {
            QVERIFY(outcome->error);
            try {
                std::rethrow_exception(outcome->error);
            } catch (const ChatApiException &e) {
                QFAIL("a transport failure must not read as the service's message");
            } catch (const std::exception &e) {
                QVERIFY(QByteArray(e.what()).size() > 0);
                if (status == 401)
                    QVERIFY2(QByteArray(e.what()).contains("401"), e.what());
            }
            QVERIFY(room->isDisconnected());
        } else {
            QVERIFY(server->connections > 0);
            QVERIFY(room->isDisconnected());
        }
        // The room goes while the core may still be joining; nothing is left behind to
        // call into it.
        room.reset();
        runPostedEvents();
    }

    // The room reads the core's answer to the join and the room's events into what the
    // session asks of it. The core here is told the answers (no media server), as it
    // would raise them.
    void theRoomFollowsTheCoresEvents()
    {
        LiveKitClient *c = LiveKitClient::instance();
        QVERIFY(c);
        LiveKitRoom room(LiveKitRoom::MakeCamera{});
        RoomJoin join;
        join.url = QStringLiteral("ws://127.0.0.1:%1").arg(refusingPort());
        join.token = QStringLiteral("t");
        join.microphone = false;
        const uint64_t joinID = c->nextAsyncID() + 1; // the ID the room's connect takes
        auto outcome = zt::launch(room.connect(join));
        QVERIFY(!outcome->done);
        constexpr uint64_t roomHandle = 900001;
        const QByteArray bob = wire::str(3, "bob") + wire::bytes(6, wire::str(1, "mv_mic") + wire::str(2, "blocked"));
        const QByteArray mutedMic =
            wire::bytes(1, wire::num(1, 900004)) + wire::bytes(2, wire::str(1, "TR_a") + wire::num(3, 1) + wire::num(9, 1));
        const QByteArray result =
            wire::bytes(1, wire::bytes(1, wire::num(1, roomHandle))) +
            wire::bytes(2, wire::bytes(1, wire::num(1, 900002)) + wire::bytes(2, wire::str(3, "alice"))) +
            wire::bytes(3, wire::bytes(1, wire::bytes(1, wire::num(1, 900003)) + wire::bytes(2, bob)) +
                               wire::bytes(2, mutedMic));
        LiveKitClient::raise(wire::bytes(5, wire::num(1, joinID) + wire::bytes(3, result)));
        QVERIFY(QTest::qWaitFor([&] { return outcome->done; }, 2000));
        QVERIFY(!outcome->error);
        QVERIFY(!room.isDisconnected());
        QCOMPARE(room.localIdentity(), QStringLiteral("alice"));
        QCOMPARE(room.peers().size(), 1);
        QCOMPARE(room.peers()[0].identity, QStringLiteral("bob"));
        QCOMPARE(room.peers()[0].attributes.value("mv_mic"), QStringLiteral("blocked"));
        QVERIFY(room.peers()[0].audioMuted);

        QSignalSpy muted(&room, &MediaRoom::trackMuted);
        QSignalSpy quality(&room, &MediaRoom::qualityChanged);
        QSignalSpy left(&room, &MediaRoom::participantDisconnected);
        QSignalSpy gone(&room, &MediaRoom::disconnected);
        auto roomEvent = [&](const QByteArray &arm) {
            LiveKitClient::raise(wire::bytes(1, wire::num(1, roomHandle) + arm));
        };
        // Another room's event is not this room's.
        LiveKitClient::raise(wire::bytes(1, wire::num(1, roomHandle + 50) + wire::bytes(13, wire::str(1, "bob") + wire::str(2, "TR_a"))));
        roomEvent(wire::bytes(13, wire::str(1, "bob") + wire::str(2, "TR_a")));
        QVERIFY(muted.wait(2000));
        QCOMPARE(muted.size(), 1);
        QCOMPARE(muted[0], (QVariantList{QStringLiteral("bob"), true, false}));
        QVERIFY(!room.peers()[0].audioMuted);

        roomEvent(wire::bytes(20, wire::str(1, "alice") + wire::num(2, 3)));
        roomEvent(wire::bytes(20, wire::str(1, "bob"))); // says nothing
        roomEvent(wire::bytes(20, wire::str(1, "bob") + wire::num(2, 0)));
        QVERIFY(QTest::qWaitFor([&] { return quality.size() >= 2; }, 2000));
        QCOMPARE(room.localQuality(), LinkQuality::lost);
        QCOMPARE(room.peers()[0].quality, LinkQuality::poor);
        runPostedEvents();
        QCOMPARE(quality.size(), 2);

        roomEvent(wire::bytes(3, wire::str(1, "bob")));
        QVERIFY(left.wait(2000));
        QVERIFY(room.peers().isEmpty());

        roomEvent(wire::bytes(22, wire::num(1, 3)));
        QVERIFY(gone.wait(2000));
        QVERIFY(room.isDisconnected());
    }

    void theCoreStops()
    {
        QVERIFY(LiveKitClient::instance());
        LiveKitClient::shutDown();
        QVERIFY(!LiveKitClient::instance());
        QVERIFY(!LiveKitClient::error().isEmpty());
    }
};

ZINDLE_TEST(TestLiveKitLibrary)
#include "tst_livekit_library.moc"
