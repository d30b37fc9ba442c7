// The media room's requests and readings in the client core's protocol, checked against
// the wire format by field number (a wrong number in the schema would pass a round trip
// through the same generated code, but not these), and the readings of events the core
// sends, including events that lack a field.

#include "test_main.h"
#include "wire.h"

#include "calls/livekit_codec.h"
#include "calls/livekit_room.h"
#include "core/chat_api_exception.h"
#include "core/lang.h"
#include "run_task.h"

#include <QTest>

using namespace mv;

namespace {

// The bytes go through std::string with their length, so zero bytes inside the message are kept.
QByteArray encoded(const lk::FfiRequest &r) { return QByteArray::fromStdString(r.SerializeAsString()); }

lk::FfiEvent eventOf(const QByteArray &bytes)
{
    // A failed parse only warns: the event is returned with whatever was read, and the comparisons
    // of the row have to catch it.
    lk::FfiEvent e;
    if (!e.ParseFromArray(bytes.constData(), int(bytes.size())))
        qWarning("test event does not parse");
    return e;
}

// A room event of room 5 with one arm.
QByteArray roomEvent(const QByteArray &arm) { return wire::bytes(1, wire::num(1, 5) + arm); }

} // namespace

// Lets a field path travel through QVariant, which is how QTest stores the cells of its data
// columns.
Q_DECLARE_METATYPE(QList<int>)

class TestLiveKitCodec : public QObject {
    Q_OBJECT
private slots:
    // A path holds the field numbers from the outermost message inwards: {3, 3, 6} is field 6 of
    // field 3 of the request's field 3. Strings are expected as QByteArray and integers, booleans
    // and enums as qulonglong.
    void requestsCarryTheirFieldsByNumber_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QList<int>>("path");
        QTest::addColumn<QVariant>("expected");
        // One encoded request serves several rows. Its numbers differ from each other where fields
        // could be swapped, here and in the requests below, so an ID written into a handle's field
        // shows up.
        const QByteArray connect = encoded(lk::connectRequest("wss://media.example", "tok", 7));
        QTest::newRow("connect url") << connect << QList<int>{3, 1} << QVariant(QByteArray("wss://media.example"));
        QTest::newRow("connect token") << connect << QList<int>{3, 2} << QVariant(QByteArray("tok"));
        QTest::newRow("connect async id") << connect << QList<int>{3, 4} << QVariant(qulonglong(7));
        QTest::newRow("connect subscribes on its own") << connect << QList<int>{3, 3, 1} << QVariant(qulonglong(1));
        // Zero has to be on the wire here: a field left at its default and not sent would be
        // reported as missing, not read as 0.
        QTest::newRow("connect leaves retries to the session") << connect << QList<int>{3, 3, 6} << QVariant(qulonglong(0));

        const QByteArray leave = encoded(lk::disconnectRequest(11, 8));
        QTest::newRow("disconnect room") << leave << QList<int>{4, 1} << QVariant(qulonglong(11));
        QTest::newRow("disconnect async id") << leave << QList<int>{4, 2} << QVariant(qulonglong(8));
        QTest::newRow("disconnect by the client") << leave << QList<int>{4, 3} << QVariant(qulonglong(1));

        // With a single attribute the path is unambiguous: field 2 is the one entry, whose own
        // fields 1 and 2 are its key and value.
        const QByteArray attrs = encoded(lk::setAttributesRequest(5, {{"mv_cam", "blocked"}}, 9));
        QTest::newRow("attributes participant") << attrs << QList<int>{11, 1} << QVariant(qulonglong(5));
        QTest::newRow("attributes key") << attrs << QList<int>{11, 2, 1} << QVariant(QByteArray("mv_cam"));
        QTest::newRow("attributes value") << attrs << QList<int>{11, 2, 2} << QVariant(QByteArray("blocked"));
        QTest::newRow("attributes async id") << attrs << QList<int>{11, 3} << QVariant(qulonglong(9));

        QTest::newRow("mute track") << encoded(lk::muteRequest(21, true)) << QList<int>{17, 1} << QVariant(qulonglong(21));
        QTest::newRow("mute on") << encoded(lk::muteRequest(21, true)) << QList<int>{17, 2} << QVariant(qulonglong(1));
        // An unmute says so: false is sent, not left out.
        QTest::newRow("unmute") << encoded(lk::muteRequest(21, false)) << QList<int>{17, 2} << QVariant(qulonglong(0));

        // The third argument chooses the kind of track: true has to give source 2, the microphone,
        // and false source 1, the camera. The rows for field 7 of the options check both.
        const QByteArray mic = encoded(lk::publishRequest(5, 31, true, 10));
        QTest::newRow("publish participant") << mic << QList<int>{5, 1} << QVariant(qulonglong(5));
        QTest::newRow("publish track") << mic << QList<int>{5, 2} << QVariant(qulonglong(31));
        QTest::newRow("publish async id") << mic << QList<int>{5, 4} << QVariant(qulonglong(10));
        QTest::newRow("publish microphone") << mic << QList<int>{5, 3, 7} << QVariant(qulonglong(2));
        QTest::newRow("publish camera")
            << encoded(lk::publishRequest(5, 32, false, 11)) << QList<int>{5, 3, 7} << QVariant(qulonglong(1));
        // Compared with the default of CameraCapture instead of a literal number, so the row
        // follows that default and fails if the request stops using it.
        QTest::newRow("publish camera bitrate") << encoded(lk::publishRequest(5, 32, false, 11)) << QList<int>{5, 3, 1, 1}
                                                << QVariant(qulonglong(CameraCapture{}.maxBitrate));

        // Unpublishing names the track by its sid, a string, where publishing named it by its
        // numeric handle.
        const QByteArray off = encoded(lk::unpublishRequest(5, "TR_cam", 12));
        QTest::newRow("unpublish sid") << off << QList<int>{6, 2} << QVariant(QByteArray("TR_cam"));
        QTest::newRow("unpublish stops the track") << off << QList<int>{6, 3} << QVariant(qulonglong(1));
        QTest::newRow("unpublish async id") << off << QList<int>{6, 4} << QVariant(qulonglong(12));

        QTest::newRow("subscribe on") << encoded(lk::subscribeRequest(40, true)) << QList<int>{8, 1} << QVariant(qulonglong(1));
        QTest::newRow("subscribe publication")
            << encoded(lk::subscribeRequest(40, true)) << QList<int>{8, 2} << QVariant(qulonglong(40));

        // Width and height are different numbers on purpose of the check: equal ones would let the
        // two fields be swapped unnoticed.
        QTest::newRow("video source width")
            << encoded(lk::newVideoSourceRequest(1280, 720)) << QList<int>{21, 2, 1} << QVariant(qulonglong(1280));
        QTest::newRow("video source height")
            << encoded(lk::newVideoSourceRequest(1280, 720)) << QList<int>{21, 2, 2} << QVariant(qulonglong(720));
        // Video and audio tracks are created through different request fields, 15 and 16, with the
        // source handle in field 2 of both. The track name is not compared.
        QTest::newRow("video track source")
            << encoded(lk::createVideoTrackRequest("camera", 50)) << QList<int>{15, 2} << QVariant(qulonglong(50));
        QTest::newRow("audio track source")
            << encoded(lk::createAudioTrackRequest("microphone", 51)) << QList<int>{16, 2} << QVariant(qulonglong(51));
        QTest::newRow("audio source rate")
            << encoded(lk::newAudioSourceRequest(48000, 1)) << QList<int>{26, 3} << QVariant(qulonglong(48000));
        QTest::newRow("audio source channels")
            << encoded(lk::newAudioSourceRequest(48000, 1)) << QList<int>{26, 4} << QVariant(qulonglong(1));
        QTest::newRow("audio source echo cancellation")
            << encoded(lk::newAudioSourceRequest(48000, 1)) << QList<int>{26, 2, 1} << QVariant(qulonglong(1));
        // This row checks that field 77 is there at all. If it were not, the lookup would give an
        // invalid value, which the test refuses before it compares.
        QTest::newRow("platform audio") << encoded(lk::newPlatformAudioRequest()) << QList<int>{77} << QVariant(QByteArray());
        // A platform source goes through the same request field as an ordinary audio source, 26,
        // and is told apart by its type in field 1 and the platform audio handle in field 6.
        QTest::newRow("platform source type")
            << encoded(lk::platformAudioSourceRequest(90)) << QList<int>{26, 1} << QVariant(qulonglong(1));
        QTest::newRow("platform source handle")
            << encoded(lk::platformAudioSourceRequest(90)) << QList<int>{26, 6} << QVariant(qulonglong(90));
        QTest::newRow("video stream track")
            << encoded(lk::newVideoStreamRequest(60)) << QList<int>{20, 1} << QVariant(qulonglong(60));
        // RGBA is value 0: it must be sent, or the core's own default format applies.
        QTest::newRow("video stream as RGBA")
            << encoded(lk::newVideoStreamRequest(60)) << QList<int>{20, 3} << QVariant(qulonglong(0));
        QTest::newRow("audio stream rate")
            << encoded(lk::newAudioStreamRequest(61, 48000, 1)) << QList<int>{25, 3} << QVariant(qulonglong(48000));

        // The pixels are left unfilled because no row reads them: the request carries their
        // address, size and stride, not their contents.
        QImage frame(64, 36, QImage::Format_RGBA8888);
        const QByteArray capture = encoded(lk::captureVideoRequest(70, frame, 1234));
        QTest::newRow("capture source") << capture << QList<int>{22, 1} << QVariant(qulonglong(70));
        QTest::newRow("capture width") << capture << QList<int>{22, 2, 2} << QVariant(qulonglong(64));
        QTest::newRow("capture height") << capture << QList<int>{22, 2, 3} << QVariant(qulonglong(36));
        // Four bytes a pixel make 256 bytes for a row of 64. The value is asked of the image, as
        // the request must describe the buffer as it really lies in memory.
        QTest::newRow("capture stride") << capture << QList<int>{22, 2, 6} << QVariant(qulonglong(frame.bytesPerLine()));
        // The address is that of the image passed in, so building the request must not copy the
        // pixels. Once this function returns the image is gone and the number in the row may only
        // be compared, not followed.
        QTest::newRow("capture data")
            << capture << QList<int>{22, 2, 4} << QVariant(qulonglong(reinterpret_cast<uintptr_t>(frame.constBits())));
        QTest::newRow("capture time") << capture << QList<int>{22, 3} << QVariant(qulonglong(1234));

        // Like the unmute above, this zero has to be sent explicitly to pass the check for a
        // missing field.
        QTest::newRow("dispose waits") << encoded(lk::disposeRequest()) << QList<int>{2, 1} << QVariant(qulonglong(0));
    }
    void requestsCarryTheirFieldsByNumber()
    {
        QFETCH(QByteArray, request);
        QFETCH(QList<int>, path);
        QFETCH(QVariant, expected);
        const QVariant found = wire::at(request, path);
        // Checked before the comparison, so a field that was not sent is reported as such and not
        // as a wrong value.
        QVERIFY2(found.isValid(), "the field is missing");
        QCOMPARE(found, expected);
    }

    void callbacksAreMatchedAndTheirErrorsRead_data()
    {
        QTest::addColumn<QByteArray>("event");
        // Signed, although the IDs are unsigned, so that -1 can stand for an event that answers no
        // request.
        QTest::addColumn<qlonglong>("asyncID"); // -1: not a callback
        QTest::addColumn<QString>("error");
        // Answers have field numbers of their own: a connect goes out as field 3 and comes back as
        // field 5. Inside, field 1 is the async ID and field 2 the error.
        QTest::newRow("connect refused") << wire::bytes(5, wire::num(1, 9) + wire::str(2, "connection refused")) << 9LL
                                         << "connection refused";
        // The empty message in field 3 is enough: its presence makes this a join, whatever it
        // holds.
        QTest::newRow("connect joined") << wire::bytes(5, wire::num(1, 9) + wire::bytes(3, QByteArray())) << 9LL << "";
        // Neither error nor room: not a join.
        QTest::newRow("connect says nothing")
            << wire::bytes(5, wire::num(1, 9)) << 9LL << "connect answered without a room";
        QTest::newRow("disconnect") << wire::bytes(7, wire::num(1, 3)) << 3LL << "";
        QTest::newRow("publish failed") << wire::bytes(9, wire::num(1, 4) + wire::str(2, "denied")) << 4LL << "denied";
        // The same rule as for a connect: an answer with neither an error nor a result counts as a
        // failure, so nobody waits for a track that was not published.
        QTest::newRow("publish without track") << wire::bytes(9, wire::num(1, 4)) << 4LL << "publish answered without a track";
        QTest::newRow("attributes refused")
            << wire::bytes(16, wire::num(1, 6) + wire::str(2, "no permission")) << 6LL << "no permission";
        // Setting attributes has no result to return, so an answer with just its ID is a success,
        // unlike a connect or a publish.
        QTest::newRow("attributes set") << wire::bytes(16, wire::num(1, 6)) << 6LL << "";
        QTest::newRow("unpublished") << wire::bytes(10, wire::num(1, 12)) << 12LL << "";
        QTest::newRow("dispose") << wire::bytes(8, wire::num(1, 2)) << 2LL << "";
        // The arm is one that can answer a request, but without an ID there is nothing to match it
        // to. It must give no ID at all, since 0 could be taken for a real one.
        QTest::newRow("callback without its ID") << wire::bytes(16, QByteArray()) << -1LL << "";
        QTest::newRow("room event") << roomEvent(wire::bytes(22, QByteArray())) << -1LL << "";
    }
    void callbacksAreMatchedAndTheirErrorsRead()
    {
        QFETCH(QByteArray, event);
        QFETCH(qlonglong, asyncID);
        QFETCH(QString, error);
        const lk::FfiEvent e = eventOf(event);
        const std::optional<uint64_t> id = lk::callbackID(e);
        // Compared both ways: an ID found where none is expected fails just as one that is not
        // found. The error is read only for events that have an ID.
        QCOMPARE(id.has_value(), asyncID >= 0);
        if (id) {
            QCOMPARE(qlonglong(*id), asyncID);
            QCOMPARE(lk::callbackError(e), error);
        }
    }

    void roomEventsAreRead_data()
    {
        QTest::addColumn<QByteArray>("event");
        // The kind travels as an int, so the enum needs no registration as a meta type of its own.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("detail"); // the sid, the quality, an attribute or the track
        using N = lk::RoomNote;
        // On the wire 3 is lost, 0 poor and 2 excellent. This is not the order of the note's own
        // enum, so a plain cast would give the wrong quality.
        QTest::newRow("bob lost") << roomEvent(wire::bytes(20, wire::str(1, "bob") + wire::num(2, 3))) << int(N::qualityChanged)
                                  << "bob" << "lost";
        // Poor is value 0: present, it is poor...
        QTest::newRow("bob poor") << roomEvent(wire::bytes(20, wire::str(1, "bob") + wire::num(2, 0)))
                                  << int(N::qualityChanged) << "bob" << "poor";
        // ...absent, the update says nothing.
        QTest::newRow("quality left out") << roomEvent(wire::bytes(20, wire::str(1, "bob"))) << int(N::none) << "" << "";
        QTest::newRow("excellent") << roomEvent(wire::bytes(20, wire::str(1, "al") + wire::num(2, 2)))
                                   << int(N::qualityChanged) << "al" << "excellent";
        // The participant's info: field 3 is the identity, and field 6 an attribute entry with its
        // key and value.
        const QByteArray bobInfo = wire::str(3, "bob") + wire::bytes(6, wire::str(1, "mv_mic") + wire::str(2, "blocked"));
        // The participant is nested in field 1 of the join: a handle message holding 42, then the
        // info. The test compares the handle for this kind of note.
        QTest::newRow("bob joins") << roomEvent(wire::bytes(2, wire::bytes(1, wire::bytes(1, wire::num(1, 42)) +
                                                                                   wire::bytes(2, bobInfo))))
                                   << int(N::participantConnected) << "bob" << "mv_mic=blocked";
        // Without a participant the event reads as none, so that no one joins under an empty
        // identity.
        QTest::newRow("join without who") << roomEvent(wire::bytes(2, QByteArray())) << int(N::none) << "" << "";
        QTest::newRow("bob leaves") << roomEvent(wire::bytes(3, wire::str(1, "bob"))) << int(N::participantDisconnected)
                                    << "bob" << "";
        QTest::newRow("leave without who") << roomEvent(wire::bytes(3, QByteArray())) << int(N::none) << "" << "";
        QTest::newRow("bob mutes") << roomEvent(wire::bytes(12, wire::str(1, "bob") + wire::str(2, "TR_a")))
                                   << int(N::trackMuted) << "bob" << "TR_a";
        QTest::newRow("bob unmutes") << roomEvent(wire::bytes(13, wire::str(1, "bob") + wire::str(2, "TR_a")))
                                     << int(N::trackUnmuted) << "bob" << "TR_a";
        // A track is a handle (77) and its info, with the sid in field 1 and the kind in field 3:
        // 2 is video, and 1, in the audio track below, is audio.
        const QByteArray videoTrack = wire::bytes(1, wire::num(1, 77)) + wire::bytes(2, wire::str(1, "TR_v") + wire::num(3, 2));
        QTest::newRow("video subscribed") << roomEvent(wire::bytes(9, wire::str(1, "bob") + wire::bytes(2, videoTrack)))
                                          << int(N::trackSubscribed) << "bob" << "video 77";
        const QByteArray audioTrack = wire::bytes(1, wire::num(1, 78)) + wire::bytes(2, wire::str(1, "TR_a") + wire::num(3, 1));
        QTest::newRow("audio subscribed") << roomEvent(wire::bytes(9, wire::str(1, "bob") + wire::bytes(2, audioTrack)))
                                          << int(N::trackSubscribed) << "bob" << "audio 78";
        // The identity alone is not enough: with no track handle the note would name a track that
        // cannot be opened, so it reads as none.
        QTest::newRow("subscribed without track handle")
            << roomEvent(wire::bytes(9, wire::str(1, "bob"))) << int(N::none) << "" << "";
        QTest::newRow("attributes") << roomEvent(wire::bytes(19, wire::str(1, "bob") +
                                                                     wire::bytes(2, wire::str(1, "mv_cam") + wire::str(2, "blocked"))))
                                    << int(N::attributesChanged) << "bob" << "mv_cam=blocked";
        // Three events read as disconnected: this one, the state change to 0 and the end of the
        // stream. Code that acts on the note cannot tell from its kind which of them came.
        QTest::newRow("room closed") << roomEvent(wire::bytes(22, wire::num(1, 3))) << int(N::disconnected) << "" << "";
        QTest::newRow("state disconnected") << roomEvent(wire::bytes(21, wire::num(1, 0))) << int(N::disconnected) << "" << "";
        // Disconnected is value 0, the default of an absent field. Reading the field without
        // asking whether it is there would end a call that is still running.
        QTest::newRow("state left out") << roomEvent(wire::bytes(21, QByteArray())) << int(N::none) << "" << "";
        QTest::newRow("reconnecting") << roomEvent(wire::bytes(21, wire::num(1, 2))) << int(N::reconnecting) << "" << "";
        QTest::newRow("end of stream") << roomEvent(wire::bytes(26, QByteArray())) << int(N::disconnected) << "" << "";
        // An arm the reader does not handle has to give none, not an error, so events without a
        // use here pass by quietly.
        QTest::newRow("an arm not used") << roomEvent(wire::bytes(14, QByteArray())) << int(N::none) << "" << "";
    }
    void roomEventsAreRead()
    {
        QFETCH(QByteArray, event);
        QFETCH(int, kind);
        QFETCH(QString, identity);
        QFETCH(QString, detail);
        const lk::FfiEvent e = eventOf(event);
        // Guards the reads below: an event that failed to parse, or holds another arm, stops here
        // instead of being read as an empty room event.
        QVERIFY(e.has_room_event());
        QCOMPARE(e.room_event().room_handle(), uint64_t(5));
        const lk::RoomNote n = lk::readRoomEvent(e.room_event());
        QCOMPARE(int(n.kind), kind);
        QCOMPARE(n.identity, identity);
        // Stays empty for the kinds without a case below, which is what their rows expect as
        // detail.
        QString got;
        switch (n.kind) {
        case lk::RoomNote::qualityChanged: {
            // Indexed by the note's own quality, so the list must keep the order of that enum.
            // Wire value 3 becomes index 1, lost, and wire value 0 becomes index 2, poor.
            static const char *names[] = {"unknown", "lost", "poor", "good", "excellent"};
            got = QLatin1String(names[int(n.quality)]);
            break;
        }
        case lk::RoomNote::participantConnected:
            QCOMPARE(n.participant.handle, uint64_t(42));
            // An attribute that was not read gives an empty value, so the comparison below fails
            // with "mv_mic=" and shows what is absent.
            got = QStringLiteral("mv_mic=") + n.participant.attributes.value("mv_mic");
            break;
        case lk::RoomNote::attributesChanged: got = QStringLiteral("mv_cam=") + n.attributes.value("mv_cam"); break;
        case lk::RoomNote::trackSubscribed:
            got = QString(n.audio ? "audio " : "video ") + QString::number(n.trackHandle);
            break;
        // A mute and an unmute carry the same fields; what separates them is the kind, compared
        // above.
        case lk::RoomNote::trackMuted:
        case lk::RoomNote::trackUnmuted: got = n.trackSid; break;
        default: break;
        }
        QCOMPARE(got, detail);
    }

    void videoFramesAreCopiedOnlyWhenWhole_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("withData");
        QTest::addColumn<bool>("read");
        QTest::newRow("rgba") << int(livekit::proto::RGBA) << 8 << 4 << true << true;
        // The size, data and stride are as good as in the first row, so the type alone has to turn
        // this frame away.
        QTest::newRow("i420 is not drawn") << int(livekit::proto::I420) << 8 << 4 << true << false;
        QTest::newRow("no data") << int(livekit::proto::RGBA) << 8 << 4 << false << false;
        QTest::newRow("no size") << int(livekit::proto::RGBA) << 0 << 0 << true << false;
        // The buffer holds 8x4 pixels, 128 bytes, while a row of this width would need 400000. The
        // size must be refused before any pixel is read, or the copy runs far past the buffer.
        QTest::newRow("absurd size") << int(livekit::proto::RGBA) << 100000 << 4 << true << false;
    }
    void videoFramesAreCopiedOnlyWhenWhole()
    {
        QFETCH(int, type);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, withData);
        QFETCH(bool, read);
        // The info below holds just the raw address of these pixels, so the image has to live
        // until the frame has been read.
        QImage source(8, 4, QImage::Format_RGBA8888);
        source.fill(QColor(10, 200, 30));
        livekit::proto::VideoBufferInfo info;
        info.set_type(livekit::proto::VideoBufferType(type));
        // A zero leaves the field unset, so the "no size" row tests fields that are absent, not
        // fields that say 0.
        if (width)
            info.set_width(uint32_t(width));
        if (height)
            info.set_height(uint32_t(height));
        if (withData)
            info.set_data_ptr(uint64_t(reinterpret_cast<uintptr_t>(source.constBits())));
        // Set in each row, the refused ones too, so a refusal comes from what the row is named
        // after and not from an absent stride.
        info.set_stride(uint32_t(source.bytesPerLine()));
        const QImage frame = lk::readVideoFrame(info);
        QCOMPARE(!frame.isNull(), read);
        if (read) {
            QCOMPARE(frame.size(), source.size());
            // Red and blue differ, so swapped channels show: RGBA read as if it were already RGB32
            // would turn (10, 200, 30) into (30, 200, 10).
            QCOMPARE(frame.pixelColor(3, 2), QColor(10, 200, 30));
            // Already in the form the views paint (no conversion per paint).
            QCOMPARE(frame.format(), QImage::Format_RGB32);
            // A copy: the core's buffer may go as soon as its handle is dropped.
            QVERIFY(frame.constBits() != source.constBits());
        }
    }

    // Without its media client (here: none beside the test program, or stopped) a join
    // fails at once saying so, in the user's language.
    void aJoinWithoutTheMediaClientSaysSo_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("text");
        QTest::newRow("zh") << int(MvLang::zh) << QStringLiteral("这个版本连不上通话：缺少通话组件");
        QTest::newRow("en") << int(MvLang::en)
                            << QStringLiteral("Calls can't connect in this version: the call component is missing.");
    }
    void aJoinWithoutTheMediaClientSaysSo()
    {
        QFETCH(int, lang);
        QFETCH(QString, text);
        // With a client running, the join would go on to the server's address and fail later in
        // another way, or not at once.
        if (LiveKitClient::instance())
            QSKIP("the client core is running in this process");
        mvApplyLang(MvLang(lang));
        // An empty camera maker will do, as this join ends before a camera is wanted.
        LiveKitRoom room(LiveKitRoom::MakeCamera{});
        RoomJoin join;
        join.url = QStringLiteral("ws://127.0.0.1:9");
        join.token = QStringLiteral("t");
        auto outcome = zt::launch(room.connect(join));
        // The language belongs to the whole process, so it is put back before the first check: a
        // failed check returns at once and would leave the other tests in English. It also proves
        // that the text was made when the join failed, since by now it would come out in Chinese.
        mvApplyLang(MvLang::zh);
        // No event loop has run since the launch, so a join that waited for anything would not be
        // done yet.
        QVERIFY(outcome->done); // at once
        const auto e = outcome->errorAs<ChatApiException>();
        // Fails when the error is of another type, before its message is used.
        QVERIFY(e);
        QCOMPARE(e->message, text);
    }
};

ZINDLE_TEST(TestLiveKitCodec)
#include "tst_livekit_codec.moc"
