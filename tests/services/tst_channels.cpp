// The channel records read leniently, the client's request bodies, and the channel
// service's rules against the local service with an owner and a subscriber.

#include "test_main.h"

#include "social_fixture.h"

#include "core/json.h"
#include "core/lang.h"
#include "services/channel_api.h"
#include "services/social_api.h"

#include <QTest>

using namespace mv;
using namespace st;

namespace {

// Text that doesn't parse to an object becomes an empty object. A slip in a row's JSON therefore
// shows up as default values in the comparisons, not as a parse error.
json::object objectOf(const QByteArray &text)
{
    const auto parsed = parseJsonObject(text);
    return parsed ? *parsed : json::object{};
}

// QMap iterates in ascending key order, so equal maps always give the same text: A with 3 and C
// with 2 become "A=3,C=2,". An empty map gives an empty string.
QString reactsText(const QMap<QString, int64_t> &reacts)
{
    QString out;
    for (auto it = reacts.cbegin(); it != reacts.cend(); ++it)
        out += it.key() + QLatin1Char('=') + QString::number(it.value()) + QLatin1Char(',');
    return out;
}

// A public channel of the owner that the subscriber follows.
struct TwoAccounts {
    // Members are initialised in the order of their declaration: the service must exist before its
    // accounts, and the accounts before the clients that take their sessions. Reordering these
    // lines breaks the fixture.
    Service service;
    Account owner = service.account(QStringLiteral("owner"));
    Account sub = service.account(QStringLiteral("sub"));
    ChannelApi ownerApi{owner.session};
    ChannelApi subApi{sub.session};
    ChannelInfo channel;

    // The blanks around name and description are deliberate, as ownerPostsReachTheSubscribersSync
    // expects them trimmed. With isPublic false the second account doesn't join and stays a
    // stranger to the channel.
    explicit TwoAccounts(bool isPublic = true)
    {
        channel = valueOf(ownerApi.create(QStringLiteral("  News  "), QStringLiteral(" daily "), isPublic));
        if (isPublic)
            (void)valueOf(subApi.join(channel.id));
    }
    // Posts as the owner. The cid becomes the post's ID, and repeating one returns the stored
    // post, so a test that wants several posts needs a different cid for each.
    ChannelPost post(const QString &cid, const QString &text)
    {
        return valueOf(ownerApi.post(channel.id, cid, QStringLiteral("text"), text));
    }
};

} // namespace

// Covers the channel client from its lenient readers and request bodies to the rules the service
// enforces. Most service slots build a fresh TwoAccounts, so post numbers start at 1 in each of
// them and nothing carries over. Expected answers are taken with valueOf and expected refusals
// with failureOf.
class TestChannels : public QObject {
    Q_OBJECT
private slots:
    // Some slots below end in English after comparing a translated refusal. Running this before
    // each function and row brings back the Chinese that the others compare with.
    void init() { mvApplyLang(MvLang::zh); }

    // ---- readers ----

    void postReader_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("edited");
        QTest::addColumn<QString>("reacts");    // "emoji=n," in key order
        QTest::addColumn<QString>("mediaKind"); // of the chat row
        // A post without an ID gets "p" followed by its number, and a missing number counts as 0,
        // hence "p0". A missing kind means text.
        QTest::newRow("empty") << QByteArray("{}") << "p0" << "text" << qint64(0) << "" << "";
        QTest::newRow("no id, seq 42") << QByteArray("{\"seq\":42}") << "p42" << "text" << qint64(0) << "" << "";
        // An empty ID is treated like a missing one, so the number supplies it again.
        QTest::newRow("empty id") << QByteArray("{\"seq\":7,\"id\":\"\"}") << "p7" << "text" << qint64(0) << "" << "";
        // The kind decides, not the presence of media: a text post gives a chat row without media
        // even when an address came along.
        QTest::newRow("text post with media") << QByteArray("{\"id\":\"a\",\"media\":{\"url\":\"http://x/y.png\"}}")
                                              << "a" << "text" << qint64(0) << "" << "";
        QTest::newRow("image post") << QByteArray("{\"id\":\"b\",\"kind\":\"image\",\"media\":{\"url\":\"u\",\"w\":3}}")
                                    << "b" << "image" << qint64(0) << "" << "image";
        // The value doesn't fit in 32 bits, so the row also guards the width of the field.
        QTest::newRow("edited as a time") << QByteArray("{\"id\":\"c\",\"edited\":1765000000000}") << "c" << "text"
                                          << qint64(1765000000000) << "" << "";
        // B is dropped because its count is 0 and D because its text is no number. The text "2"
        // counts as 2, and 2.9 is cut to 2.
        QTest::newRow("reactions filtered")
            << QByteArray("{\"id\":\"d\",\"reacts\":{\"A\":3,\"B\":0,\"C\":\"2\",\"D\":\"many\",\"E\":2.9}}") << "d"
            << "text" << qint64(0) << "A=3,C=2,E=2," << "";
        // A list in place of the object costs only the reactions; the rest of the post is still
        // read.
        QTest::newRow("reactions not an object") << QByteArray("{\"id\":\"e\",\"reacts\":[1,2]}") << "e" << "text"
                                                 << qint64(0) << "" << "";
    }
    void postReader()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, id);
        QFETCH(QString, kind);
        QFETCH(qint64, edited);
        QFETCH(QString, reacts);
        QFETCH(QString, mediaKind);
        const ChannelPost p = ChannelPost::fromJson(objectOf(json));
        QCOMPARE(p.id, id);
        QCOMPARE(p.kind, kind);
        QCOMPARE(p.edited, edited);
        QCOMPARE(reactsText(p.reacts), reacts);
        const TextMessage m = p.toMessage(QStringLiteral("ch-0123456789ab"));
        // The chat row carries the post's ID, including one made up from the number, so both can
        // be matched.
        QCOMPARE(m.clientMsgID(), id);
        QCOMPARE(m.mediaKind(), mediaKind);
        // Address and media kind come together or not at all, so a text post must lose its address
        // here as well.
        QCOMPARE(m.mediaURL().isEmpty(), mediaKind.isEmpty());
    }

    void replyReaders()
    {
        // A sync answer with mistyped parts keeps what it can read.
        const ChannelSync sync = ChannelApi::syncOf(objectOf(
            "{\"channels\":[{\"id\":\"ch-0123456789ab\",\"role\":\"sub\"},7],"
            "\"posts\":{\"ch-0123456789ab\":[{\"seq\":1},\"x\",{\"seq\":2,\"gone\":true}],\"ch-000000000001\":5},"
            "\"resets\":[\"ch-0123456789ab\",12],\"gone\":\"ch-1\"}"));
        // The entry 7 is not an object and is skipped without losing the channel beside it.
        QCOMPARE(sync.channels.size(), 1);
        // The text "x" between the two posts is skipped in the same way, and the deleted post
        // stays in the list with its mark.
        QCOMPARE(sync.posts.value(QStringLiteral("ch-0123456789ab")).size(), 2);
        QVERIFY(sync.posts.value(QStringLiteral("ch-0123456789ab")).at(1).gone);
        // The value 5 is no list, yet the channel keeps its key with an empty list instead of
        // vanishing from the map.
        QVERIFY(sync.posts.contains(QStringLiteral("ch-000000000001")));
        QVERIFY(sync.posts.value(QStringLiteral("ch-000000000001")).isEmpty());
        // Numbers among the IDs are not skipped but turned into text, so 12 becomes "12".
        QCOMPARE(sync.resets, (QSet<QString>{QStringLiteral("ch-0123456789ab"), QStringLiteral("12")}));
        // A single text where a list belongs gives an empty list, not a list of one.
        QVERIFY(sync.gone.isEmpty());

        // A key that is no number drops the entry, while an unreadable count keeps it with 0: "x"
        // disappears and 13 stays. Unlike reactions, a count of 0 is not filtered out.
        const QMap<int64_t, int64_t> views =
            ChannelApi::viewsOf(json::value(objectOf("{\"12\":\"7\",\"x\":3,\"13\":\"lots\",\"14\":2.5}")));
        QCOMPARE(views, (QMap<int64_t, int64_t>{{12, 7}, {13, 0}, {14, 2}}));
        QCOMPARE(ChannelApi::seqsOf(json::value(nullptr)), QList<int64_t>());
        // An unreadable entry becomes 0 instead of being left out, so the result is as long as the
        // list that came in.
        QCOMPARE(ChannelApi::seqsOf(objectOf("{\"s\":[1,2.7,\"3\",\"x\"]}").at("s")), (QList<int64_t>{1, 2, 3, 0}));
    }

    void postBodies_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("albumID");
        QTest::addColumn<qint64>("albumCount");
        QTest::addColumn<bool>("media");
        QTest::addColumn<bool>("album");
        // The slot below sets an address for every row, so this one shows that a text post leaves
        // its media out of the request.
        QTest::newRow("text with a url") << "text" << "" << qint64(0) << false << false;
        QTest::newRow("image alone") << "image" << "" << qint64(0) << true << false;
        // An album needs both an ID and more than one picture. This row has the ID but a count of
        // 1, the next has a count of 3 but no ID, and only the last has both.
        QTest::newRow("album of one") << "image" << "al" << qint64(1) << true << false;
        QTest::newRow("album without id") << "image" << "" << qint64(3) << true << false;
        QTest::newRow("album of three") << "image" << "al" << qint64(3) << true << true;
    }
    void postBodies()
    {
        QFETCH(QString, kind);
        QFETCH(QString, albumID);
        QFETCH(qint64, albumCount);
        QFETCH(bool, media);
        QFETCH(bool, album);
        // The address and the index are the same for every row, so whether the keys appear depends
        // on kind, album ID and count alone.
        ChannelMedia m;
        m.url = QStringLiteral("http://x/a.png");
        m.albumID = albumID;
        m.albumCount = albumCount;
        m.albumIndex = 1;
        const json::object body = ChannelApi::postBody(QStringLiteral("ch-0123456789ab"), QStringLiteral("c1"), kind,
                                                       QStringLiteral("t"), m);
        QCOMPARE(body.contains("media"), media);
        QCOMPARE(body.contains("album"), album);
        QCOMPARE(jsonText(body, "cid"), QStringLiteral("c1"));
    }

    // ---- the service ----

    void ownerPostsReachTheSubscribersSync()
    {
        TwoAccounts t;
        QCOMPARE(t.channel.name, QStringLiteral("News"));
        QCOMPARE(t.channel.about, QStringLiteral("daily"));
        QVERIFY(isChannelID(t.channel.id));

        // The steps from here on build on each other: each version number read from a sync is the
        // starting point of a later one.
        const ChannelPost first = t.post(QStringLiteral("cid-1"), QStringLiteral("hello"));
        QCOMPARE(first.id, QStringLiteral("cid-1"));
        QCOMPARE(first.seq, 1);
        // A repeated client ID answers the stored post.
        QCOMPARE(t.post(QStringLiteral("cid-1"), QStringLiteral("again")).text, QStringLiteral("hello"));

        // The empty map says that the subscriber holds no channel yet. The service therefore sends
        // the posts from the start and marks the channel as reset.
        ChannelSync s = valueOf(t.subApi.sync({}));
        QCOMPARE(s.channels.size(), 1);
        QCOMPARE(s.channels[0].role, QStringLiteral("sub"));
        QCOMPARE(s.channels[0].unread, 1);
        QVERIFY(s.resets.contains(t.channel.id));
        QCOMPARE(s.posts.value(t.channel.id).size(), 1);
        // This version marks what the client has seen. Sent back unchanged, it yields nothing new,
        // and later it yields only what happened since.
        const int64_t ver = s.channels[0].ver;

        // Nothing new: no posts, no reset.
        s = valueOf(t.subApi.sync({{t.channel.id, ver}}));
        QVERIFY(s.posts.value(t.channel.id).isEmpty());
        QVERIFY(s.resets.isEmpty());

        // The next post, the edit, the pin and the deletion follow as changes.
        const ChannelPost second = t.post(QStringLiteral("cid-2"), QStringLiteral("second"));
        (void)valueOf(t.ownerApi.edit(t.channel.id, first.seq, QStringLiteral("hello, edited")));
        (void)valueOf(t.ownerApi.pin(t.channel.id, second.seq));
        // Still the first version, so the post, the edit and the pin made since then arrive
        // together.
        s = valueOf(t.subApi.sync({{t.channel.id, ver}}));
        QVERIFY(s.resets.isEmpty());
        const QList<ChannelPost> changed = s.posts.value(t.channel.id);
        // Two posts, not three changes: the edited one and the new one. The pin travels in the
        // channel record checked below.
        QCOMPARE(changed.size(), 2);
        // The edit was made after the second post, yet the edited post comes first, so the list
        // follows the post numbers and not the time of change.
        QCOMPARE(changed[0].text, QStringLiteral("hello, edited"));
        QVERIFY(changed[0].edited >= 1);
        QCOMPARE(s.channels[0].pin, second.seq);
        QCOMPARE(s.channels[0].pinText, QStringLiteral("second"));
        // Taken after the pin, so the next sync has just the deletion to report.
        const int64_t ver2 = s.channels[0].ver;
        // No post has the number 99. It is passed over without failing the call, and the answer
        // names only what was really deleted.
        QCOMPARE(valueOf(t.ownerApi.remove(t.channel.id, {second.seq, 99})), QList<int64_t>{second.seq});
        s = valueOf(t.subApi.sync({{t.channel.id, ver2}}));
        QCOMPARE(s.posts.value(t.channel.id).size(), 1);
        // A deletion arrives as a post marked gone, which tells a client holding the old copy to
        // drop it.
        QVERIFY(s.posts.value(t.channel.id)[0].gone);
        // Deleting the pinned post also clears the pin, and 0 stands for none.
        QCOMPARE(s.channels[0].pin, 0);
        // No reply to a subscriber names the owner.
        QVERIFY(!s.channels[0].toJson().contains("owner"));
    }

    void subscriberCannotPost()
    {
        TwoAccounts t;
        // A real post of the owner, so the edit, pin and deletion below are refused because of the
        // caller's role and not because the post is missing.
        const ChannelPost p = t.post(QStringLiteral("c"), QStringLiteral("x"));
        QVERIFY(failureOf(t.subApi.post(t.channel.id, QStringLiteral("s1"), QStringLiteral("text"), QStringLiteral("no"))));
        QVERIFY(failureOf(t.subApi.edit(t.channel.id, p.seq, QStringLiteral("no"))));
        QVERIFY(failureOf(t.subApi.pin(t.channel.id, p.seq)));
        const auto refused = failureOf(t.subApi.remove(t.channel.id, {p.seq}));
        QVERIFY(refused);
        QCOMPARE(refused->message, QStringLiteral("只有博主可以删除频道里的内容"));
        mvApplyLang(MvLang::en);
        // The message is in the language current at the time of the call, so the refusal has to be
        // provoked again after the switch.
        QCOMPARE(failureOf(t.subApi.remove(t.channel.id, {p.seq}))->message,
                 QStringLiteral("Only the owner can delete posts in this channel"));
        mvApplyLang(MvLang::zh);
        // Exactly the owner's post is left: the refused calls neither added one nor removed it.
        QCOMPARE(valueOf(t.subApi.posts(t.channel.id)).posts.size(), 1);
    }

    void editsOnlyWithinTheHour()
    {
        TwoAccounts t;
        const ChannelPost p = t.post(QStringLiteral("c"), QStringLiteral("x"));
        // One hour is 3,600,000 ms, so this is one millisecond past the limit. Moving the server's
        // clock avoids a real wait.
        t.service.server.advanceTime(3'600'001);
        const auto late = failureOf(t.ownerApi.edit(t.channel.id, p.seq, QStringLiteral("late")));
        QVERIFY(late);
        QCOMPARE(late->message, QStringLiteral("发出超过 1 小时，不能再修改"));
        mvApplyLang(MvLang::en);
        QCOMPARE(failureOf(t.ownerApi.edit(t.channel.id, p.seq, QStringLiteral("late")))->message,
                 QStringLiteral("Sent more than 1 hour ago and can no longer be edited"));
    }

    void removedUserRejoinsOnlyWhenLetBack()
    {
        TwoAccounts t;
        QVERIFY(succeeds(t.ownerApi.removeSubscriber(t.channel.id, t.sub.userID)));
        // The client names no channel it holds, and the service still reports the one it was
        // removed from.
        ChannelSync s = valueOf(t.subApi.sync({}));
        QVERIFY(s.channels.isEmpty());
        QCOMPARE(s.gone, QStringList{t.channel.id});
        const auto refused = failureOf(t.subApi.join(t.channel.id));
        QVERIFY(refused);
        QCOMPARE(refused->message, QStringLiteral("你已被移出这个频道，不能再加入"));
        mvApplyLang(MvLang::en);
        QCOMPARE(failureOf(t.subApi.join(t.channel.id))->message,
                 QStringLiteral("You've been removed from this channel and can't rejoin"));
        // The owner's list of removed users still holds the account after the refused attempts to
        // join.
        QCOMPARE(valueOf(t.ownerApi.removed(t.channel.id)).size(), 1);
        // The gone channel is listed until acknowledged.
        QVERIFY(succeeds(t.subApi.leave(t.channel.id)));
        QVERIFY(valueOf(t.subApi.sync({})).gone.isEmpty());
        // letBack lifts the refusal, and the same join that failed above now gives the role of a
        // subscriber.
        QVERIFY(succeeds(t.ownerApi.letBack(t.channel.id, t.sub.userID)));
        QCOMPARE(valueOf(t.subApi.join(t.channel.id)).role, QStringLiteral("sub"));
    }

    void viewsCountEachUserOnce()
    {
        TwoAccounts t;
        const ChannelPost p = t.post(QStringLiteral("c"), QStringLiteral("x"));
        // The call both records the caller's view and answers the count, so a first call already
        // gives 1.
        QCOMPARE(valueOf(t.subApi.views(t.channel.id, {p.seq})).value(p.seq), 1);
        // The same user again changes nothing: the count is of users, not of calls.
        QCOMPARE(valueOf(t.subApi.views(t.channel.id, {p.seq})).value(p.seq), 1);
        // The owner's own view counts too, which makes 2.
        QCOMPARE(valueOf(t.ownerApi.views(t.channel.id, {p.seq})).value(p.seq), 2);
        // The third argument asks for counts of posts without listing them as viewed. The unknown
        // number 77 is simply absent from the answer.
        QCOMPARE(valueOf(t.subApi.views(t.channel.id, {}, {p.seq, 77})),
                 (QMap<int64_t, int64_t>{{p.seq, 2}}));
    }

    void reactionsOnePerUser()
    {
        TwoAccounts t;
        const ChannelPost p = t.post(QStringLiteral("c"), QStringLiteral("x"));
        ChannelPost r = valueOf(t.subApi.react(t.channel.id, p.seq, QStringLiteral("👍")));
        QCOMPARE(r.my, QStringLiteral("👍"));
        // A second emoji replaces the first, so the thumb is gone and only one reaction is
        // counted.
        r = valueOf(t.subApi.react(t.channel.id, p.seq, QStringLiteral("🔥")));
        QCOMPARE(reactsText(r.reacts), QStringLiteral("🔥=1,"));
        // Sending the emoji already set takes it back, which leaves both the counts and the
        // caller's own choice empty.
        r = valueOf(t.subApi.react(t.channel.id, p.seq, QStringLiteral("🔥")));
        QVERIFY(r.reacts.isEmpty());
        QVERIFY(r.my.isEmpty());
        (void)valueOf(t.ownerApi.update(t.channel.id, json::object{{"react", false}}));
        QCOMPARE(failureOf(t.subApi.react(t.channel.id, p.seq, QStringLiteral("👍")))->message,
                 QStringLiteral("博主关闭了表情回应"));
    }

    void strangersOfAPrivateChannel()
    {
        // A private channel that the second account has not joined.
        TwoAccounts t(false);
        const ChannelPost p = t.post(QStringLiteral("c"), QStringLiteral("secret"));
        // A stranger's request for the channel is answered, not refused, but the name is withheld;
        // only the ID and the private state are checked as visible.
        const ChannelInfo seen = valueOf(t.subApi.info(t.channel.id));
        QCOMPARE(seen.id, t.channel.id);
        QVERIFY(!seen.isPublic);
        QVERIFY(seen.name.isEmpty());
        QVERIFY(failureOf(t.subApi.posts(t.channel.id)));
        QVERIFY(failureOf(t.subApi.views(t.channel.id, {p.seq})));
        // Knowing the ID is not enough to join a private channel.
        QVERIFY(failureOf(t.subApi.join(t.channel.id)));
        // read never moves back nor past the newest post: the owner's own read is the newest.
        QCOMPARE(valueOf(t.ownerApi.info(t.channel.id)).read, p.seq);
    }

    void readNeverMovesBack()
    {
        TwoAccounts t;
        t.post(QStringLiteral("a"), QStringLiteral("1"));
        t.post(QStringLiteral("b"), QStringLiteral("2"));
        // 50 lies beyond the newest post, so the mark stops at 2, the number of the second post.
        QVERIFY(succeeds(t.subApi.read(t.channel.id, 50)));
        QCOMPARE(valueOf(t.subApi.info(t.channel.id)).read, 2);
        // The call succeeds although it has no effect, so a late report from another device is not
        // treated as an error.
        QVERIFY(succeeds(t.subApi.read(t.channel.id, 1)));
        ChannelInfo info = valueOf(t.subApi.info(t.channel.id));
        QCOMPARE(info.read, 2);
        QCOMPARE(info.unread, 0);
        QVERIFY(succeeds(t.subApi.mute(t.channel.id, true)));
        QVERIFY(valueOf(t.subApi.info(t.channel.id)).muted);
    }

    void dismissedChannelIsGoneForSubscribers()
    {
        TwoAccounts t;
        // Tried while the channel still exists, so the refusal comes from the caller's role. After
        // the owner's call it would prove nothing.
        QVERIFY(failureOf(t.subApi.dismiss(t.channel.id)));
        QVERIFY(succeeds(t.ownerApi.dismiss(t.channel.id)));
        const ChannelSync s = valueOf(t.subApi.sync({}));
        QVERIFY(s.channels.isEmpty());
        // A dismissed channel is reported like one the user was removed from, through the same
        // list.
        QCOMPARE(s.gone, QStringList{t.channel.id});
    }

    void mediaOfPostsUploadForTheOwnerOnly()
    {
        TwoAccounts t;
        const QString url = valueOf(SocialApi(t.owner.session)
                                        .uploadChannelBytes(t.channel.id, QByteArray("png bytes"), QStringLiteral("image/png"),
                                                            QStringLiteral("a.png"), QString(), 0, 20'000));
        // The address names the channel the file was uploaded for.
        QVERIFY(url.contains(t.channel.id));
        ChannelMedia media;
        media.url = url;
        media.name = QStringLiteral("a.png");
        const ChannelPost p = valueOf(t.ownerApi.post(t.channel.id, QStringLiteral("img"), QStringLiteral("image"),
                                                      QStringLiteral("caption"), media));
        QCOMPARE(p.kind, QStringLiteral("image"));
        QCOMPARE(p.url, url);
        // The arguments match the owner's successful upload, so only the session can cause the
        // refusal.
        QVERIFY(failureOf(SocialApi(t.sub.session)
                              .uploadChannelBytes(t.channel.id, QByteArray("png bytes"), QStringLiteral("image/png"),
                                                  QStringLiteral("a.png"), QString(), 0, 20'000)));
    }

    // A post's file is only one the owner uploaded for this channel into this service's
    // storage: anything else would have every subscriber's client fetch it.
    void mediaAddressesOfPosts_data()
    {
        // A word instead of an address, because the real addresses exist only once the slot has
        // started its server and uploaded something.
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("taken");
        QTest::newRow("uploaded for the channel") << "own" << true;
        QTest::newRow("outside address") << "outside" << false;
        QTest::newRow("none") << "none" << false;
        QTest::newRow("the owner's other channel") << "other channel" << false;
        QTest::newRow("the owner's chat upload") << "chat" << false;
        QTest::newRow("never uploaded") << "never" << false;
        QTest::newRow("climbing out") << "dots" << false;
        QTest::newRow("with a query") << "query" << false;
    }
    void mediaAddressesOfPosts()
    {
        QFETCH(QString, where);
        QFETCH(bool, taken);
        TwoAccounts t;
        SocialApi social(t.owner.session);
        // Takes the channel as an argument so that the row for the owner's other channel can
        // upload there as well.
        const auto upload = [&](const QString &channelID) {
            return valueOf(social.uploadChannelBytes(channelID, QByteArray("png bytes"), QStringLiteral("image/png"),
                                                     QStringLiteral("a.png"), QString(), 0, 20'000));
        };
        // Uploaded in every row: several refused addresses are derived from this valid one, and a
        // missing upload can't be the reason for a refusal.
        const QString own = upload(t.channel.id);
        // The row "none" matches no branch below and posts with this empty address.
        QString url;
        if (where == QLatin1String("own")) {
            url = own;
        } else if (where == QLatin1String("outside")) {
            url = QStringLiteral("https://elsewhere.example/a.png");
        } else if (where == QLatin1String("other channel")) {
            // Same owner and a genuine upload, so only the mismatch between the file's channel and
            // the post's channel is left to refuse.
            const ChannelInfo other = valueOf(t.ownerApi.create(QStringLiteral("Other"), QString(), true));
            url = upload(other.id);
        } else if (where == QLatin1String("chat")) {
            url = valueOf(social.uploadBytes(QByteArray("png bytes"), QStringLiteral("image/png"), QStringLiteral("a.png")));
        } else if (where == QLatin1String("never")) {
            // Keeps the valid address up to its last slash and changes only the file name, giving
            // the right folder with a file that was never uploaded.
            url = own.left(own.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("1-never.png");
        } else if (where == QLatin1String("dots")) {
            const QString chat =
                valueOf(social.uploadBytes(QByteArray("png bytes"), QStringLiteral("image/png"), QStringLiteral("b.png")));
            // Climbs two levels from the channel's folder and appends what follows the user ID in
            // the chat address; the extra 1 skips the slash after the ID. The path thus aims at a
            // file that was really uploaded.
            url = own.left(own.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("../../")
                  + chat.mid(chat.indexOf(t.owner.userID) + t.owner.userID.size() + 1);
        } else if (where == QLatin1String("query")) {
            // The path is that of the valid file, so the row shows that the address has to match
            // as a whole.
            url = own + QStringLiteral("?x=1");
        }
        ChannelMedia media;
        media.url = url;
        media.name = QStringLiteral("a.png");
        const auto failed = failureOf(
            t.ownerApi.post(t.channel.id, QStringLiteral("img"), QStringLiteral("image"), QStringLiteral("caption"), media));
        QCOMPARE(!failed, taken);
        // Read as the subscriber, to show that a refused post leaves nothing behind for others to
        // fetch.
        const ChannelPage page = valueOf(t.subApi.posts(t.channel.id));
        QCOMPARE(page.posts.size(), taken ? 1 : 0);
        if (taken) {
            QCOMPARE(page.posts[0].url, own);
            return;
        }
        // The same refusal as an outside address for the channel's picture.
        json::object face;
        // The row without an address borrows the outside one, so that there is an address for the
        // picture to be refused.
        face["face"] = jstr(url.isEmpty() ? QStringLiteral("https://elsewhere.example/a.png") : url);
        const auto faceRefused = failureOf(t.ownerApi.update(t.channel.id, face));
        QVERIFY(faceRefused);
        QCOMPARE(failed->kind, faceRefused->kind);
        QCOMPARE(failed->message, faceRefused->message);
    }

    void demoChannels()
    {
        // The demo content needs its own option, so this slot starts a server directly instead of
        // using the Service fixture, and must set and clear the API root itself.
        devserver::Options options;
        options.demo = true;
        devserver::DevServer server(options);
        // Port 0 lets the system choose a free port, so the base address can be read only after
        // listening has begun.
        QVERIFY(server.listen(0));
        Endpoints::setApiRootOverride(server.baseUrl());
        // Builds a session from a user ID and a token issued directly by the server, without going
        // through a login.
        const auto session = [&server](const char *name) {
            const QString id = server.userIdOf(QString::fromLatin1(name) + QStringLiteral("@zindle.example"));
            return Session{id, server.issueToken(id), QString(), QString()};
        };
        const ChannelSync alice = valueOf(ChannelApi(session("alice")).sync({}));
        QCOMPARE(alice.channels.size(), 2);
        int owned = 0;
        for (const ChannelInfo &c : alice.channels) {
            owned += c.mine() ? 1 : 0;
            if (!c.mine()) {
                // The followed channel has to offer something of each kind to show: a pin, unread
                // posts, an edited post and reactions.
                QVERIFY(c.isPublic);
                QVERIFY(c.pin > 0);
                QVERIFY(c.unread > 0);
                const QList<ChannelPost> posts = alice.posts.value(c.id);
                QVERIFY(!posts.isEmpty());
                QVERIFY(std::any_of(posts.cbegin(), posts.cend(), [](const ChannelPost &p) { return p.edited > 0; }));
                QVERIFY(std::any_of(posts.cbegin(), posts.cend(), [](const ChannelPost &p) { return !p.reacts.isEmpty(); }));
            }
        }
        // With two channels in all, one owned means the checks for a followed channel ran exactly
        // once.
        QCOMPARE(owned, 1);
        const ChannelSync bob = valueOf(ChannelApi(session("bob")).sync({}));
        QCOMPARE(bob.channels.size(), 2);
        // The server ends with this slot, so the override must go or later requests would be sent
        // to an address nobody serves.
        Endpoints::setApiRootOverride(std::nullopt);
    }

    void tooManyChannels()
    {
        Service service;
        const Account a = service.account(QStringLiteral("maker"));
        ChannelApi api(a.session);
        // Ten channels are accepted; the eleventh is refused, and trying again in English gives
        // the same refusal.
        for (int i = 0; i < 10; ++i)
            (void)valueOf(api.create(QStringLiteral("c%1").arg(i), QString(), true));
        QCOMPARE(failureOf(api.create(QStringLiteral("one more"), QString(), true))->message,
                 QStringLiteral("你创建的频道已经太多了"));
        mvApplyLang(MvLang::en);
        QCOMPARE(failureOf(api.create(QStringLiteral("one more"), QString(), true))->message,
                 QStringLiteral("You've created too many channels"));
    }
};

ZINDLE_TEST(TestChannels)
#include "tst_channels.moc"
