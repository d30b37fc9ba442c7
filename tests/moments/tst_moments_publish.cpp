// The hub against the local service: posts published in the background with
// their uploads, a failed upload kept for the retry (which sends only what is
// missing), the one repeat of transport failures, the badge with its busy guard
// and the seen report, names and faces of people, and the privacy cache.

#include "test_main.h"
#include "http_round_trip.h"

#include "http_stub.h"
#include "social_fixture.h"

#include "core/clock.h"
#include "core/http_client.h"
#include "core/lang.h"
#include "media/picture_upload.h"
#include "moments/moment_share.h"
#include "moments/moments_hub.h"
#include "services/social_api.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

using namespace mv;
using namespace st;

namespace {

// The format argument alone decides what the bytes are, so a test can pair them with a name or
// type that says otherwise. The 40 by 30 default is the size expected back after publishing.
QByteArray picture(const char *format, QSize size = QSize(40, 30))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Name, type and bytes are set independently and are not checked against each other.
// pictureNamesAndTypes() depends on being able to make them disagree.
PickedFile pickedPicture(const QString &name, const QString &type, const QByteArray &bytes)
{
    PickedFile f;
    f.name = name;
    f.type = type;
    f.bytes = bytes;
    return f;
}

// Makes a draft with the given number of pictures, named p0.png, p1.png and so on. With 0 it is a
// plain text post.
MomentDraftPtr draftWith(int pictures)
{
    auto draft = std::make_shared<MomentDraft>();
    // The client ID comes from the microsecond clock, so that separate drafts do not pass for
    // repeats of one post.
    draft->clientID = QStringLiteral("d%1").arg(nowUs());
    draft->text = QStringLiteral("九张图");
    for (int i = 0; i < pictures; ++i)
        draft->pictures.append(
            pickedPicture(QStringLiteral("p%1.png").arg(i), QStringLiteral("image/png"), picture("PNG")));
    return draft;
}

} // namespace

// Each test gets a new service with two friends, ann and bob, and ann's hub. Tests publish as ann,
// and those that need to see the result from outside open a second hub on bob's session.
class TestMomentsPublish : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        mvApplyLang(MvLang::zh);
        // The order matters: accounts come from the running service, and the hub needs ann's
        // finished session.
        m_service = std::make_unique<Service>();
        m_ann = m_service->account(QStringLiteral("ann"));
        m_bob = m_service->account(QStringLiteral("bob"));
        m_service->server.makeFriends(m_ann.userID, m_bob.userID);
        m_hub = std::make_unique<MomentsHub>(m_ann.session, std::make_shared<SocialApi>(m_ann.session));
        // Every change the hub announces is collected, so tests can check both that a post was
        // announced and that nothing else was.
        connect(m_hub.get(), &MomentsHub::changed, this, [this](const MomentChange &c) { m_changes.append(c); });
    }
    // The hub goes before the service it talks to. nothingAfterDispose() has already released the
    // hub by then, and resetting an empty pointer does nothing.
    void cleanup()
    {
        m_changes.clear();
        m_hub.reset();
        m_service.reset();
    }

    // The fifth of nine uploads fails. The four finished ones are kept in the draft, and the retry
    // sends the other five before it creates the post.
    void ninePicturesFifthFailsRetrySendsTheRest()
    {
        // Four uploads go through and then one is refused. Later ones work again, so the retry can
        // succeed.
        m_service->server.failUploads(1, 4);
        const MomentDraftPtr draft = draftWith(9);
        m_hub->publish(draft);
        // The draft is listed as soon as publish() returns, before any upload has finished, so the
        // feed can show it at once.
        QCOMPARE(m_hub->pending().size(), 1);
        // The draft is shared with the hub, which writes progress and failure into it. That is why
        // the test can watch it directly.
        QVERIFY(QTest::qWaitFor([&] { return draft->failed; }, 20'000));
        QCOMPARE(draft->error, QStringLiteral("上传失败"));
        QCOMPARE(draft->uploadedImages.size(), 4);
        QCOMPARE(m_service->server.objectCount(), 4);
        // A failed draft stays pending, since otherwise there would be nothing left to retry.
        QCOMPARE(m_hub->pending().size(), 1);
        // A copy of the finished uploads by picture index, taken before the retry goes on filling
        // the draft's own map.
        const QMap<int, MomentImage> kept = draft->uploadedImages;

        m_hub->retry(draft);
        // retry() clears the failure before it returns, so the wait below cannot mistake the old
        // failure for a new one.
        QVERIFY(!draft->failed);
        QVERIFY(QTest::qWaitFor([&] { return m_hub->pending().isEmpty(); }, 20'000));
        // 4 kept plus 5 new make 9. Sending all of them again would have left 13.
        QCOMPARE(m_service->server.objectCount(), 9);
        // The first four must still be the same uploads at the same indexes, which also keeps the
        // pictures in order.
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            QCOMPARE(draft->uploadedImages.value(it.key()), it.value());
        // One announcement for the whole run: the failed attempt made none.
        QCOMPARE(m_changes.size(), 1);
        QVERIFY(m_changes[0].created);
        QVERIFY(m_changes[0].moment);
        QCOMPARE(m_changes[0].moment->images.size(), 9);
        // The size is that of the picture itself, 40 by 30, and has to survive the upload and the
        // create.
        QCOMPARE(m_changes[0].moment->images[0].w, 40);
        QCOMPARE(m_changes[0].moment->images[0].h, 30);

        // bob sees the mark of a new post; the feed shows it once.
        MomentsHub bobHub(m_bob.session, std::make_shared<SocialApi>(m_bob.session));
        QVERIFY(succeeds(bobHub.refreshBadge()));
        QCOMPARE(bobHub.badge().posts, 1);
        QCOMPARE(bobHub.badge().userID, m_ann.userID);
    }

    // The moments tab's marks as the service gives them: a new post visible to the reader
    // counts in "posts" (the red dot), a reminder is an unread notice (the count, which
    // the tab shows in place of the dot); a friend outside a chosen audience gets neither.
    void newPostMarkAndReminderCount_data()
    {
        // carol is a friend who is never listed or reminded, so her numbers show what the audience
        // alone does. Her unread count is 0 in each row and has no column.
        QTest::addColumn<QString>("visibility");
        QTest::addColumn<bool>("remindBob");
        QTest::addColumn<int>("bobPosts");
        QTest::addColumn<int>("bobUnread");
        QTest::addColumn<int>("carolPosts");
        QTest::addRow("public") << "public" << false << 1 << 0 << 1;
        QTest::addRow("public, bob reminded") << "public" << true << 1 << 1 << 1;
        QTest::addRow("bob only") << "include" << false << 1 << 0 << 0;
        QTest::addRow("bob only, bob reminded") << "include" << true << 1 << 1 << 0;
        QTest::addRow("private") << "private" << false << 0 << 0 << 0;
    }
    // Publishes one post through ann's hub, then reads the badge as bob, as carol and as ann
    // herself.
    void newPostMarkAndReminderCount()
    {
        QFETCH(QString, visibility);
        QFETCH(bool, remindBob);
        QFETCH(int, bobPosts);
        QFETCH(int, bobUnread);
        QFETCH(int, carolPosts);
        const Account carol = m_service->account(QStringLiteral("carol"));
        m_service->server.makeFriends(m_ann.userID, carol.userID);
        auto draft = std::make_shared<MomentDraft>();
        draft->clientID = QStringLiteral("d%1").arg(nowUs());
        draft->text = QStringLiteral("周末去爬山");
        draft->visibility = visibility;
        // Only bob is listed, so "include" leaves carol out although she is a friend too.
        if (visibility == QLatin1String("include"))
            draft->users = {m_bob.userID};
        if (remindBob)
            draft->mentions = {m_bob.userID};
        m_hub->publish(draft);
        // A failed draft stays pending, so an empty list means that the post was really created
        // and the badges below can count it.
        QVERIFY(QTest::qWaitFor([&] { return m_hub->pending().isEmpty(); }, 20'000));
        QVERIFY(!draft->failed);

        MomentsHub bobHub(m_bob.session, std::make_shared<SocialApi>(m_bob.session));
        MomentsHub carolHub(carol.session, std::make_shared<SocialApi>(carol.session));
        QVERIFY(succeeds(bobHub.refreshBadge()));
        QVERIFY(succeeds(carolHub.refreshBadge()));
        QCOMPARE(bobHub.badge().posts, bobPosts);
        QCOMPARE(bobHub.badge().unread, bobUnread);
        // The badge names the author of the new post only while there is one. With posts at 0 the
        // ID is empty.
        QCOMPARE(bobHub.badge().userID, bobPosts > 0 ? m_ann.userID : QString());
        QCOMPARE(carolHub.badge().posts, carolPosts);
        QCOMPARE(carolHub.badge().unread, 0);
        // The author's own post marks nothing for her.
        QVERIFY(succeeds(m_hub->refreshBadge()));
        QCOMPARE(m_hub->badge().posts, 0);
        // Opening the feed clears the dot; the reminder stays until the notices are read.
        QVERIFY(succeeds(bobHub.clearNewPosts()));
        // Asked again from the service, so the zero is the service's own count and not just the
        // value cleared in bob's hub.
        QVERIFY(succeeds(bobHub.refreshBadge()));
        QCOMPARE(bobHub.badge().posts, 0);
        QCOMPARE(bobHub.badge().unread, bobUnread);
    }

    // The first part pins the body of a plain text post, the second the handling of a create whose
    // answer lacks an ID.
    void textPostBodyAndNoIdNoAnnouncement()
    {
        MomentDraft draft;
        draft.clientID = QStringLiteral("d1");
        draft.text = QStringLiteral("hi");
        const json::object body = MomentsHub::createBody(draft);
        // Compared as text, so the order of the keys is fixed as well. Unused fields are sent as
        // empty lists or null and are not left out.
        QCOMPARE(toJsonText(body),
                 QStringLiteral("{\"clientID\":\"d1\",\"text\":\"hi\",\"images\":[],\"video\":null,"
                                "\"link\":null,\"visibility\":\"public\",\"users\":[],\"tags\":[],"
                                "\"mentions\":[]}"));

        // A create answered without an ID removes the pending post and announces
        // nothing.
        bridgetest::HttpStub stub;
        stub.answer(QStringLiteral("/moments/post"), {200, "{\"errCode\":0,\"data\":{\"text\":\"no id\"}}"});
        // From here on the hub's requests go to the stub and no longer to the service from init().
        Endpoints::setApiRootOverride(stub.base());
        const MomentDraftPtr text = draftWith(0);
        m_hub->publish(text);
        // Waits for either outcome, so a failed draft ends the wait at once instead of using up
        // the timeout. The next line tells the two apart.
        QVERIFY(QTest::qWaitFor([&] { return m_hub->pending().isEmpty() || text->failed; }, 10'000));
        QVERIFY(m_hub->pending().isEmpty());
        QVERIFY(m_changes.isEmpty());
        // A successful answer without an ID is not a reason to send the create again.
        QCOMPARE(stub.requests(QStringLiteral("/moments/post")), 1);
    }

    // "sentName" is how the stored address must end, and "sameBytes" says whether the file arrives
    // exactly as picked or was encoded anew.
    void pictureNamesAndTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("sentName");
        QTest::addColumn<bool>("sameBytes");
        // One transparent pixel.
        const QByteArray gif = QByteArray::fromHex("47494638396101000100800000000000ffffff21f90401000000002c00000000"
                                                   "010001000002024401003b");
        QTest::addRow("gif untouched") << "a.gif"
                                       << "image/gif" << gif << "a.gif" << true;
        // With no type given, the ending alone is enough to treat the file as a GIF, whatever its
        // case, and the name is kept as it was.
        QTest::addRow("gif by name") << "b.GIF"
                                     << "" << gif << "b.GIF" << true;
        // At 2000 by 100 the picture is redrawn, so the bytes change while the name keeps its .png
        // ending.
        QTest::addRow("big png redrawn, name kept")
            << "shot.png"
            << "image/png" << picture("PNG", QSize(2000, 100)) << "shot.png" << false;
        // The ending becomes .jpg, but a small JPEG is sent without being encoded again, so its
        // bytes stay the same.
        QTest::addRow("jpeg renamed") << "shot.jpeg"
                                      << "" << picture("JPEG") << "shot.jpg" << true;
        // The content decides: the name and the type both say PNG, but the bytes are a JPEG, so
        // the file is sent as shot.jpg.
        QTest::addRow("jpeg from png name") << "shot.png"
                                            << "image/png" << picture("JPEG") << "shot.jpg" << true;
        // Nothing stands before the only dot, so no base name is left and "photo" takes its place.
        QTest::addRow("dot first") << ".hidden"
                                   << "image/jpeg" << picture("JPEG") << "photo.jpg" << true;
    }
    // Uploads the picture, then downloads it from the address it was given, so the comparison is
    // with what the service really stored.
    void pictureNamesAndTypes()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, sentName);
        QFETCH(bool, sameBytes);
        SocialApi social(m_ann.session);
        const UploadedPicture up = valueOf(uploadPicture(social, pickedPicture(name, type, bytes)));
        // Only the end of the address is checked. Something precedes the "-", so the sent name is
        // not the whole file name.
        QVERIFY2(up.url.endsWith(QLatin1Char('-') + sentName), qPrintable(up.url));
        const auto got = settle(mvHttp().get(QUrl(Endpoints::media(up.url)), {}, 10'000));
        QVERIFY(got->done && !got->error);
        QCOMPARE(got->value->body == bytes, sameBytes);
        // A size must be known in every row, including for the GIF that is sent as it is.
        QVERIFY(up.width > 0 && up.height > 0);
    }

    // Bytes that cannot be decoded as a picture fail with a text meant for the user, despite a
    // matching name and type.
    void unreadablePictureFailsWithItsText()
    {
        SocialApi social(m_ann.session);
        const auto e =
            failureOf(uploadPicture(social, pickedPicture("x.png", "image/png", QByteArray("not a picture"))));
        QVERIFY(e);
        QCOMPARE(e->message, QStringLiteral("图片打不开"));
        // The second upload runs after the switch and must fail in English, so the text is chosen
        // when the failure happens.
        mvApplyLang(MvLang::en);
        const auto en = failureOf(uploadPicture(social, pickedPicture("x.png", "image/png", QByteArray("nope"))));
        QVERIFY(en);
        QCOMPARE(en->message, L(QStringLiteral("图片打不开")));
        // Without a translation both sides of the check above would be the same Chinese text, and
        // it would prove nothing.
        QVERIFY(en->message != QStringLiteral("图片打不开"));
    }

    // Three cases with a run counter: a transport failure that goes away, a refusal by the
    // service, and a timeout that does not go away.
    void twiceRepeatsOnlyTransportFailures()
    {
        int runs = 0;
        // A coroutine lambda reaches its captures through the lambda object, so that object must
        // outlive the task. Here it is held in a variable for the whole test.
        std::function<QCoro::Task<int>()> flaky = [&]() -> QCoro::Task<int> {
            // The first run throws and the second returns 7, so the caller sees only the value.
            if (++runs == 1)
                throw HttpError(HttpError::Kind::Transport, QStringLiteral("Connection refused"));
            co_return 7;
        };
        QCOMPARE(valueOf(twice(flaky)), 7);
        QCOMPARE(runs, 2);

        runs = 0;
        // This error is the service's own answer and not a lost connection, so it goes straight to
        // the caller after one run.
        std::function<QCoro::Task<int>()> refused = [&]() -> QCoro::Task<int> {
            ++runs;
            throw ChatApiException(QStringLiteral("上传失败"));
            // Never reached, but it makes the lambda a coroutine. Without it the exception would
            // leave the plain call and not come out of the awaited task.
            co_return 0;
        };
        QVERIFY(failureOf(twice(refused)));
        QCOMPARE(runs, 1);

        runs = 0;
        std::function<QCoro::Task<int>()> down = [&]() -> QCoro::Task<int> {
            ++runs;
            // A timeout is repeated just like a failed connection.
            throw HttpError(HttpError::Kind::Timeout, QStringLiteral("Request timed out"));
            co_return 0;
        };
        const auto out = settle(twice(down));
        QVERIFY(out->error);
        // The limit is one repeat: after the second failure the error goes to the caller.
        QCOMPARE(runs, 2);
    }

    // The first half checks that a refresh started during another one sends no request, the second
    // how the new-post mark is cleared.
    void badgeBusyAndSeen()
    {
        // The answer is held back so that the first refresh is surely still running when the
        // second one starts.
        m_service->server.holdPath(QStringLiteral("/moments/badge"));
        m_service->server.recordRequests(true);
        // Started without waiting for it. "first" holds the outcome, which is looked at after the
        // release.
        auto first = zt::launch(m_hub->refreshBadge());
        // Waits until the request has reached the service. Only then is the first refresh known to
        // be under way.
        QVERIFY(QTest::qWaitFor([&] { return m_service->server.requestCount(QStringLiteral("/moments/badge")) == 1; }));
        QVERIFY(succeeds(m_hub->refreshBadge())); // returns at once, asks nothing
        QCOMPARE(m_service->server.requestCount(QStringLiteral("/moments/badge")), 1);
        m_service->server.releasePath(QStringLiteral("/moments/badge"));
        QVERIFY(QTest::qWaitFor([&] { return first->done; }, 10'000));

        // The new-post part clears even when "/seen" fails; unread stays.
        MomentsHub bobHub(m_bob.session, std::make_shared<SocialApi>(m_bob.session));
        json::object body;
        body["clientID"] = "d9";
        body["text"] = "x";
        (void)valueOf(m_hub->api().create(body));
        (void)valueOf(bobHub.api().like(valueOf(m_hub->api().feed(QString())).items[0].id, true));
        QVERIFY(succeeds(m_hub->refreshBadge()));
        // The one unread notice is bob's like on ann's post.
        QCOMPARE(m_hub->badge().unread, 1);
        QVERIFY(succeeds(bobHub.refreshBadge()));
        QCOMPARE(bobHub.badge().posts, 1);
        // The seen report now gets an error for an answer. clearNewPosts() must still succeed and
        // clear the count and the author's ID, because the user has seen the posts either way.
        m_service->server.answerPath(QStringLiteral("/moments/seen"), 200, QStringLiteral("RecordNotFoundError"));
        QVERIFY(succeeds(bobHub.clearNewPosts()));
        QCOMPARE(bobHub.badge().posts, 0);
        QCOMPARE(bobHub.badge().userID, QString());
        m_service->server.clearAnswers(QStringLiteral("/moments/seen"));
        // With the scripted answer gone, the report reaches the service. The refresh that follows
        // then reads 0 from there.
        QVERIFY(succeeds(bobHub.clearNewPosts()));
        QCOMPARE(bobHub.badge().posts, 0);
        QVERIFY(succeeds(bobHub.refreshBadge()));
        QCOMPARE(bobHub.badge().posts, 0);
    }

    // Checks which source wins for a person's name and face: the fixed text for a closed account,
    // the reader's own profile, the name lookup or what the feed sent.
    void namesAndFaces()
    {
        MomentsHub::Inputs in;
        // The result spells out both arguments, so "N:xX" below proves that the ID and the
        // nickname were passed on.
        in.nameOf = [](const QString &id, const QString &nick) { return QStringLiteral("N:") + id + nick; };
        QString ownFace;
        // Gives the face first and the name second. ownFace is captured by reference, so the later
        // change is seen only if the hub asks again on each call.
        in.me = [&] { return std::pair<QString, QString>(ownFace, QStringLiteral(" Me ")); };
        m_hub->setInputs(in);
        const MomentPerson gone{QStringLiteral("x"), QStringLiteral("Xavier"), QString(), true};
        QCOMPARE(m_hub->name(gone), QStringLiteral("该账号已注销"));
        // A nickname that equals the closed-account text is shown as it is, even without the flag,
        // and skips the name lookup.
        QCOMPARE(m_hub->name(MomentPerson{QStringLiteral("x"), QStringLiteral("该账号已注销"), {}, false}),
                 QStringLiteral("该账号已注销"));
        QCOMPARE(m_hub->name(MomentPerson{QStringLiteral("x"), QStringLiteral("X"), {}, false}),
                 QStringLiteral("N:xX"));
        const MomentPerson me{m_ann.userID, QStringLiteral("old"), QStringLiteral("feed-face"), false};
        // For the reader's own ID the name comes from in.me, trimmed, and not from the older
        // nickname "old" in the post.
        QCOMPARE(m_hub->name(me), QStringLiteral("Me"));
        // The own face is still empty here, so the face from the feed is the fallback.
        QCOMPARE(m_hub->face(me), QStringLiteral("feed-face"));
        ownFace = QStringLiteral("own-face");
        QCOMPARE(m_hub->face(me), QStringLiteral("own-face"));

        // A shared own post carries the own name and face.
        Moment post;
        post.id = QStringLiteral("p1");
        post.author = me;
        const TextMessage message = momentShareMessage(*m_hub, post);
        const std::optional<MomentShare> card = MomentShare::from(message.card());
        QVERIFY(card);
        // The card takes the own name as in.me gave it, with its blanks, whereas name() trimmed it
        // above.
        QCOMPARE(card->name, QStringLiteral(" Me "));
        QCOMPARE(card->face, QStringLiteral("own-face"));
        QCOMPARE(message.clientMsgID(), QStringLiteral("moment-p1-share"));
    }

    // The request counts show the cache at work: two plain reads make one request, and a forced
    // read makes the second.
    void prefsCachedUntilForced()
    {
        m_service->server.recordRequests(true);
        QVERIFY(succeeds([&]() -> QCoro::Task<void> { co_await m_hub->prefs(); }()));
        QVERIFY(succeeds([&]() -> QCoro::Task<void> { co_await m_hub->prefs(); }()));
        QCOMPARE(m_service->server.requestCount(QStringLiteral("/moments/prefs")), 1);
        QVERIFY(succeeds([&]() -> QCoro::Task<void> { co_await m_hub->prefs(true); }()));
        QCOMPARE(m_service->server.requestCount(QStringLiteral("/moments/prefs")), 2);
        json::object change;
        change["range"] = "3d";
        const MomentPrefs saved = valueOf(m_hub->setPrefs(change));
        QCOMPARE(saved.range, QStringLiteral("3d"));
        // The saved answer has replaced the cached settings, so later readers see "3d" without a
        // forced read.
        QCOMPARE(m_hub->cachedPrefs()->range, QStringLiteral("3d"));
    }

    // Disposes of the hub, then deletes it while an upload runs, and checks that the upload ends
    // quietly, with no announcement and no pending signal.
    void nothingAfterDispose()
    {
        // One picture is enough to have an upload under way when the hub goes.
        const MomentDraftPtr draft = draftWith(1);
        int pendingSignals = 0;
        connect(m_hub.get(), &MomentsHub::pendingChanged, this, [&] { ++pendingSignals; });
        m_hub->publish(draft);
        m_hub->dispose();
        // Taken after dispose(), so signals sent by publish() or by dispose() itself are allowed.
        // Only later ones count.
        const int before = pendingSignals;
        // The hub may even be gone while its upload still runs.
        m_hub.reset();
        // The upload is not cancelled: the object still arrives at the service after the hub is
        // gone.
        QVERIFY(QTest::qWaitFor([&] { return m_service->server.objectCount() == 1; }, 10'000));
        // The upload's answer was written before the first round trip's: the upload's
        // continuation has run once it is back, and whatever it sent next has been
        // served once the second is back.
        QVERIFY(zt::httpRoundTrip(QUrl(m_service->server.baseUrl())));
        QVERIFY(zt::httpRoundTrip(QUrl(m_service->server.baseUrl())));
        QCOMPARE(m_changes.size(), 0);
        QCOMPARE(pendingSignals, before);
    }

private:
    // Declared before the hub, so that even without cleanup() the hub would be destroyed first.
    std::unique_ptr<Service> m_service;
    Account m_ann;
    Account m_bob;
    std::unique_ptr<MomentsHub> m_hub;
    // Filled by the connection made in init() and emptied in cleanup(), so counts start at 0 in
    // each test.
    QList<MomentChange> m_changes;
};

ZINDLE_TEST(TestMomentsPublish)
#include "tst_moments_publish.moc"
