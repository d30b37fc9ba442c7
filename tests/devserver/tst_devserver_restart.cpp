// A service stopped and started again on the same data folder: the stored objects, the
// sticker shelves and favourites, the moments, the channels, group read times and
// last-seen choices and alert preferences are there as they were left, an upload never completed is not, and the demo set is made once.

#include "test_main.h"

#include "devserver_fixture.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace dstest;

namespace {

// Starts a service on a temporary folder, changes its state, ends it and starts a second one on
// the same folder to see what is still there. The first Harness lives in an inner block, since it
// must be destroyed before the second opens the folder; IDs, names and reply bodies to compare are
// kept in variables outside that block. The helpers return plain values, empty on failure or when
// nothing is found, and leave the checking to the tests. No token is carried over: the second
// service issues new ones for the kept user IDs.
QByteArray multipart(const QByteArray &boundary, const json::object &fields, const QByteArray &file)
{
    QByteArray out;
    // Each field becomes one part: the boundary line, a header with the name, an empty line, the
    // value. The name is copied into a std::string because text needs a terminated string; that
    // temporary lives until the whole expression is done, so the pointer stays valid during the
    // call.
    for (const auto &[name, value] : fields)
        out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + QByteArray(name.data(), name.size()) +
               "\"\r\n\r\n" + text(fields, std::string(name).c_str()).toUtf8() + "\r\n";
    // The file part goes last. The line break after the bytes belongs to the boundary and not to
    // the file, so a stored copy must come back without it. The two dashes after the last boundary
    // end the form.
    out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n" +
           file + "\r\n--" + boundary + "--\r\n";
    return out;
}

// Uploads the bytes under the name through a form; completes it when asked. Gives the
// form's ID, empty when a step failed.
QString upload(Harness &h, const Account &who, const QString &name, const QByteArray &bytes, bool complete)
{
    // An upload takes three steps: announce name, type and size, post the bytes as a form, then
    // complete it. The size is that of the encoded bytes, not the number of characters.
    const Reply form = h.call(QStringLiteral("/api/object/initiate_form_data"),
                              {{"name", jstr(name)}, {"contentType", "text/plain"}, {"size", qint64(bytes.size())}},
                              who.token);
    if (form.errCode() != 0)
        return {};
    const QByteArray boundary = "kept-boundary";
    // The fields handed out by the first step are sent back unchanged along with the file. This
    // post has no token header. The boundary in the header must be the one used in the body, and
    // must not occur in the file.
    const Reply posted = h.post(QStringLiteral("/openim/openim"),
                                multipart(boundary, form.data().at("formData").as_object(), bytes),
                                {{"Content-Type", "multipart/form-data; boundary=" + boundary}});
    // Success here is 204, a reply without a body, so there is no errCode to look at as in the
    // other steps.
    if (posted.status != 204)
        return {};
    const QString id = text(form.data(), "id");
    // With complete false the call is skipped, which leaves bytes received for an object that was
    // never finished. The ID is still returned, so an empty result always means a failed step.
    if (complete && h.call(QStringLiteral("/api/object/complete_form_data"), {{"id", jstr(id)}}, who.token).errCode() != 0)
        return {};
    return id;
}

Reply getWithToken(Harness &h, const QString &path, const QString &token)
{
    // Goes through send because the get helper is called with a path alone, while the moments
    // routes read here need to know who is asking.
    return h.send("GET", path, {}, {{"operationID", "op-get"}, {"token", token.toLatin1()}});
}

QStringList feedTexts(Harness &h, const QString &token)
{
    QStringList out;
    // The reply's data is copied into a local first, because the loop walks an array inside it.
    // Looping straight over a temporary could leave the array destroyed before the first round.
    const json::object feed = getWithToken(h, QStringLiteral("/moments/feed"), token).data();
    for (const json::value &item : feed.at("items").as_array())
        out.append(text(item.as_object(), "text"));
    return out;
}

// The object paths the messages of a conversation name (pictures, files, videos).
QStringList objectPathsOf(Harness &h, const QString &userID, const QString &conversationID)
{
    const QString token = h.server.issueToken(userID);
    // The range is far wider than the chat the tests look at, so that one request covers all of
    // it.
    const json::object range{{"conversationID", jstr(conversationID)}, {"begin", 1}, {"end", 100'000}, {"num", 1000}};
    const Reply pulled = h.call(QStringLiteral("/api/msg/pull_msg_by_seq"),
                                {{"userID", jstr(userID)}, {"seqRanges", json::array{range}}, {"order", 0}}, token);
    // Messages store whole addresses with a fixed host and port. Only the path is captured, so
    // that it can be fetched from whatever port the harness listens on. The match runs up to the
    // closing quote of the JSON string.
    static const QRegularExpression address(QStringLiteral("http://127\\.0\\.0\\.1:10005(/openim/[^\"]+)"));
    QStringList out;
    const json::object data = pulled.data();
    const json::object &msgs = data.at("msgs").as_object();
    // A conversation missing from the reply gives an empty list; at would throw instead.
    if (!msgs.contains(conversationID.toStdString()))
        return out;
    for (const json::value &m : msgs.at(conversationID.toStdString()).as_object().at("Msgs").as_array()) {
        // The content is base64 around UTF-8 JSON, so it has to be decoded before the pattern can
        // find anything.
        const QString content = QString::fromUtf8(QByteArray::fromBase64(text(m.as_object(), "content").toLatin1()));
        // One message may name several objects: a picture yields three paths, for source, big and
        // snapshot. Order and repeats are kept, so two lists are equal only if the messages are
        // the same and in the same order.
        for (auto it = address.globalMatch(content); it.hasNext();)
            out.append(it.next().captured(1));
    }
    return out;
}

// Forgets the object index kept in the folder's database, as in a folder made before the
// service kept it; gives how many records went.
int forgetObjectIndex(const QString &dir)
{
    // Stays -1 when the database cannot be opened or the statement fails, while 0 means there was
    // nothing to delete. The caller asks for more than 0 and so catches both.
    int gone = -1;
    {
        // The connection gets its own name so that it does not replace another one in the process.
        // The block around it makes db and the query go out of scope before removeDatabase, which
        // Qt requires; otherwise it warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("forget"));
        db.setDatabaseName(QDir(dir).filePath(QStringLiteral("devserver.sqlite")));
        if (db.open()) {
            QSqlQuery q(db);
            // Only rows of kind object go. Rows of other kinds and the object files on disk are
            // left alone.
            if (q.exec(QStringLiteral("DELETE FROM kept WHERE kind = 'object'")))
                gone = q.numRowsAffected();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("forget"));
    return gone;
}

QString direct(const QString &a, const QString &b)
{
    // The two IDs are put in text order, so both users arrive at the same conversation. With 9 and
    // 10 either order of arguments gives si_10_9, because the comparison is by character and not
    // by number.
    return QStringLiteral("si_") + std::min(a, b) + QLatin1Char('_') + std::max(a, b);
}

} // namespace

// Derives from plain QObject and has no init slot, because each test builds its two harnesses
// itself and needs them to share one folder.
class TestDevserverRestart : public QObject {
    Q_OBJECT

private slots:
    void storedStateOutlivesARestart()
    {
        // Declared before the harnesses, so it is destroyed after them and the folder is removed
        // only when no service uses it any more.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        devserver::Options options;
        options.dataDir = dir.path();
        // Non-ASCII text with both kinds of line end, so that a change of encoding, a converted
        // line end or one trimmed by the form parser would show in the byte comparison.
        const QByteArray bytes = QStringLiteral("会议纪要\r\n第二行\n").toUtf8();
        QString annID;
        QString keptName;
        QString openName;
        QString packID;
        QString favKey;
        QString postID;
        QString groupID;
        QString benID;
        qint64 groupSeq = 0;
        QString pushPrefs;
        {
            Harness first(options);
            QVERIFY(first.port);
            const Account ann = first.account(QStringLiteral("ann"));
            annID = ann.userID;
            keptName = ann.userID + QStringLiteral("/notes.txt");
            openName = ann.userID + QStringLiteral("/never-completed.txt");
            QVERIFY(!upload(first, ann, keptName, bytes, true).isEmpty());
            QVERIFY(!upload(first, ann, openName, "left half-way", false).isEmpty());
            // Both uploads count while the service is running, the unfinished one included. This
            // makes its absence after the restart a result of the restart.
            QCOMPARE(first.server.objectCount(), 2);

            packID = first.server.addStickerPack({}, QStringLiteral("kept"), 3, false);
            // Adding a pack does not put it on Ann's shelf; installing it does, and the shelf is
            // what is read back later.
            QCOMPARE(first.call(QStringLiteral("/svc/sticker/install"), {{"packID", jstr(packID)}}, ann.token).errCode(), 0);
            const QStringList stickers = first.server.stickerIDs(packID);
            QCOMPARE(stickers.size(), 3);
            const Reply pack = first.call(QStringLiteral("/svc/sticker/pack"), {{"packID", jstr(packID)}}, ann.token);
            QCOMPARE(pack.errCode(), 0);
            // The middle one of the three is taken, so that a favourite restored as simply the
            // first sticker would be noticed.
            favKey = text(pack.data().at("stickers").as_array().at(1).as_object(), "key");
            QVERIFY(!favKey.isEmpty());
            QCOMPARE(first.call(QStringLiteral("/svc/sticker/fav"), {{"card", json::object{{"key", jstr(favKey)}}}, {"on", true}},
                                ann.token)
                         .errCode(),
                     0);

            const Reply post = first.call(QStringLiteral("/moments/post"),
                                          {{"text", "还在吗"}, {"clientID", "c-kept-1"}}, ann.token);
            QCOMPARE(post.errCode(), 0);
            postID = text(post.data(), "id");
            QVERIFY(!postID.isEmpty());
            QCOMPARE(first.call(QStringLiteral("/moments/post/%1/like").arg(postID), {}, ann.token).errCode(), 0);

            // Who read Ann's group message, and her last-seen choice.
            const Account ben = first.account(QStringLiteral("ben"));
            benID = ben.userID;
            groupID = first.server.addGroup(QStringLiteral("g"), {ann.userID, ben.userID});
            groupSeq = first.server.postText(ann.userID, {}, groupID, QStringLiteral("read me"), QStringLiteral("c-read"));
            QVERIFY(groupSeq > 0);
            // Marked with Ben's token: he is the reader, and Ann, who wrote the message, asks for
            // the read times after the restart.
            QCOMPARE(first.call(QStringLiteral("/svc/reads/mark"), {{"groupID", jstr(groupID)}, {"seq", groupSeq}}, ben.token)
                         .errCode(),
                     0);
            QCOMPARE(first.call(QStringLiteral("/svc/seen/setting"), {{"seen", "none"}}, ann.token).errCode(), 0);
            // The alerts she turned off for the group.
            QCOMPARE(first.call(QStringLiteral("/svc/push/prefs"),
                                {{"userID", jstr(ann.userID)},
                                 {"muted", json::array{jstr(QStringLiteral("g:") + groupID)}},
                                 {"alerts", false},
                                 {"sound", ""}},
                                ann.token)
                         .errCode(),
                     0);
            pushPrefs = first.server.pushPrefs(ann.userID);
            // Makes sure the saved text really holds the muted group. Otherwise two empty texts
            // could pass as equal after the restart.
            QVERIFY(pushPrefs.contains(groupID));
        }

        Harness second(options);
        QVERIFY(second.port);
        const QString token = second.server.issueToken(annID);
        // The completed upload reads back byte for byte, with its type; the one never
        // completed is gone, its file too.
        const Reply kept = second.get(QStringLiteral("/openim/openim/") + keptName);
        QCOMPARE(kept.status, 200);
        QCOMPARE(kept.body, bytes);
        // The unfinished upload must answer as if it had never existed, although its bytes had
        // arrived in full.
        QCOMPARE(second.get(QStringLiteral("/openim/openim/") + openName).status, 404);
        QCOMPARE(second.server.objectCount(), 1 + 3); // the upload and the pack's three stickers
        // Counts the files themselves, one upload and three stickers. A leftover file that the
        // index no longer knows would make it five.
        QCOMPARE(QDir(dir.path() + QStringLiteral("/objects")).entryList(QDir::Files).size(), 4);
        // The name stays taken.
        QCOMPARE(second.call(QStringLiteral("/api/object/initiate_form_data"),
                             {{"name", jstr(keptName)}, {"contentType", "text/plain"}, {"size", 3}}, token)
                     .errMsg(),
                 QStringLiteral("DuplicateKeyError"));

        // The shelf and the favourite, and the sticker's file behind it.
        QCOMPARE(second.server.stickerFavKeys(annID), QStringList{favKey});
        const Reply mine = second.call(QStringLiteral("/svc/sticker/mine"), {}, token);
        QCOMPARE(mine.errCode(), 0);
        QCOMPARE(mine.data().at("packs").as_array().size(), size_t(1));
        QCOMPARE(text(mine.data().at("packs").as_array().at(0).as_object(), "id"), packID);
        // Index 1 again, the sticker that was made a favourite.
        QCOMPARE(second.server.stickerFile(packID, second.server.stickerIDs(packID).at(1)).isEmpty(), false);
        // A new pack does not take a kept pack's ID.
        QVERIFY(second.server.addStickerPack({}, QStringLiteral("next"), 1, false) != packID);

        // The post with its like; the same client ID still finds it rather than posting twice.
        QCOMPARE(feedTexts(second, token), QStringList{QStringLiteral("还在吗")});
        const Reply again = second.call(QStringLiteral("/moments/post"), {{"text", "还在吗"}, {"clientID", "c-kept-1"}}, token);
        QCOMPARE(text(again.data(), "id"), postID);
        const Reply read = getWithToken(second, QStringLiteral("/moments/post/") + postID, token);
        QCOMPARE(read.errCode(), 0);
        QCOMPARE(read.data().at("likes").as_array().size(), size_t(1));
        // Reads the feed once more after the repeated post, since the matching ID alone would not
        // show a second entry.
        QCOMPARE(feedTexts(second, token).size(), 1);

        const json::object reads =
            second.call(QStringLiteral("/svc/reads/list"), {{"groupID", jstr(groupID)}, {"seq", groupSeq}}, token).data();
        // times is keyed by user ID, so Ben's ID being there means his reading was kept. The time
        // itself is not compared.
        QVERIFY(reads.at("times").as_object().contains(benID.toStdString()));
        const json::object seen = second.call(QStringLiteral("/svc/seen"), {{"userIDs", json::array{jstr(annID)}}}, token).data();
        QCOMPARE(text(seen, "me"), QStringLiteral("none")); // a privacy choice does not fall back to "all"
        QCOMPARE(second.server.pushPrefs(annID), pushPrefs);
    }

    // The first run's results serve as the reference for the second. Whole reply bodies are
    // compared for the sticker shelf and Bob's channel, so new times, new IDs or another order
    // would show even where the number of entries is right.
    void demoSetMadeOnceAndItsObjectsServedAfterARestart()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        devserver::Options options;
        options.dataDir = dir.path();
        options.demo = true;
        int objects = 0;
        QStringList paths;
        QStringList feed;
        QString aliceID;
        QString bobID;
        QString packs;
        QByteArray bobsNotes; // the last page of Bob's public channel, as Alice reads it
        const QString albumID = QStringLiteral("ch-00000000a11c"); // Alice's private channel
        {
            Harness first(options);
            QVERIFY(first.port);
            aliceID = first.server.userIdOf(QStringLiteral("alice@zindle.example"));
            bobID = first.server.userIdOf(QStringLiteral("bob@zindle.example"));
            // Taken before the test adds its own channel post. That post is text only, so the same
            // number must be found after the restart.
            objects = first.server.objectCount();
            paths = objectPathsOf(first, aliceID, direct(aliceID, bobID));
            feed = feedTexts(first, first.server.issueToken(aliceID));
            const QString token = first.server.issueToken(aliceID);
            packs = QString::fromUtf8(first.call(QStringLiteral("/svc/sticker/mine"), {}, token).body);
            bobsNotes = first.call(QStringLiteral("/svc/channel/posts"), {{"channelID", "ch-00000000b0b1"}}, token).body;
            // One change on top of the demo set: if the set were made again at the second start,
            // this post could be lost or end up out of place.
            QCOMPARE(first.call(QStringLiteral("/svc/channel/post"),
                                {{"channelID", jstr(albumID)}, {"cid", "kept-post"}, {"text", "还在"}}, token)
                         .errCode(),
                     0);
        }
        // Two empty lists would compare equal and the loop over the paths would check nothing, so
        // both lists must hold something first.
        QVERIFY(paths.size() >= 10); // pictures, files and videos
        QVERIFY(!feed.isEmpty());

        Harness second(options);
        QVERIFY(second.port);
        // The same address must lead to the same user ID; the later comparisons all depend on it.
        QCOMPARE(second.server.userIdOf(QStringLiteral("alice@zindle.example")), aliceID);
        QCOMPARE(second.server.objectCount(), objects);
        QCOMPARE(objectPathsOf(second, aliceID, direct(aliceID, bobID)), paths);
        for (const QString &path : std::as_const(paths)) {
            const Reply r = second.get(path);
            // Names the path on failure, since the loop gives no other hint which object did not
            // read.
            QVERIFY2(r.status == 200 && !r.body.isEmpty(), qPrintable(path));
        }
        const QString token = second.server.issueToken(aliceID);
        QCOMPARE(feedTexts(second, token), feed);
        QCOMPARE(QString::fromUtf8(second.call(QStringLiteral("/svc/sticker/mine"), {}, token).body), packs);
        // The channels are the ones left (not made again, with new times), the new post in its place.
        QCOMPARE(second.call(QStringLiteral("/svc/channel/posts"), {{"channelID", "ch-00000000b0b1"}}, token).body, bobsNotes);
        const json::object album = second.call(QStringLiteral("/svc/channel/posts"), {{"channelID", jstr(albumID)}}, token).data();
        const json::array &albumPosts = album.at("posts").as_array();
        // The four demo posts and the one added before the restart. A second demo set on top would
        // give more.
        QCOMPARE(albumPosts.size(), size_t(5));
        QCOMPARE(text(albumPosts.back().as_object(), "text"), QStringLiteral("还在"));
        // Its subscribers are still known users.
        const Reply subscribers = second.call(QStringLiteral("/svc/channel/subscribers"), {{"channelID", "ch-00000000b0b1"}},
                                              second.server.issueToken(bobID));
        QCOMPARE(subscribers.errCode(), 0);
        const json::object people = subscribers.data();
        // Checked before at is used, which would throw on a missing key, and prints the body so
        // that the reason can be seen.
        QVERIFY2(people.contains("total"), subscribers.body.constData());
        QCOMPARE(num(people.at("total")), 121); // Alice and the 120 demo readers
        // A subscriber whose user record was lost would still be counted in the total but have no
        // nickname to show.
        for (const json::value &person : people.at("people").as_array())
            QVERIFY(!text(person.as_object(), "nickname").isEmpty());
    }

    // The messages outlive the restart but the index of their objects does not, so the service has
    // to make the objects again without posting the chat a second time.
    void demoObjectsMadeAgainForAFolderWithoutTheirIndex()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        devserver::Options options;
        options.dataDir = dir.path();
        options.demo = true;
        QStringList pictures;
        {
            Harness first(options);
            QVERIFY(first.port);
            const QString alice = first.server.userIdOf(QStringLiteral("alice@zindle.example"));
            const QString bob = first.server.userIdOf(QStringLiteral("bob@zindle.example"));
            for (const QString &path : objectPathsOf(first, alice, direct(alice, bob))) {
                // Only the pictures are gathered here. Other objects named in the chat have
                // different paths and are covered by the second list further down.
                if (path.startsWith(QLatin1String("/openim/openim/demo/chat/")))
                    pictures.append(path);
            }
        }
        QCOMPARE(pictures.size(), 8 * 3); // eight pictures, each named as source, big and snapshot
        // Has to run between the two harnesses: the first has let go of the database and the
        // second has not yet read it. A result of 0 or -1 would mean the test had set up nothing.
        QVERIFY(forgetObjectIndex(dir.path()) > 0);

        Harness second(options);
        QVERIFY(second.port);
        const QString alice = second.server.userIdOf(QStringLiteral("alice@zindle.example"));
        const QString bob = second.server.userIdOf(QStringLiteral("bob@zindle.example"));
        QStringList again;
        for (const QString &path : objectPathsOf(second, alice, direct(alice, bob))) {
            if (path.startsWith(QLatin1String("/openim/openim/demo/chat/")))
                again.append(path);
        }
        // Posting the chat again would give 48 paths instead of 24.
        QCOMPARE(again, pictures); // the messages are not posted twice
        // Every object the chat names reads again: pictures, files and videos.
        const QStringList all = objectPathsOf(second, alice, direct(alice, bob));
        // Shows that the list holds more than pictures, so that the loop really reaches the files
        // and videos too.
        QVERIFY(all.size() > pictures.size());
        for (const QString &path : all)
            QVERIFY2(second.get(path).status == 200, qPrintable(path));
        // Face pictures lie outside the demo/chat folder used for the chat's pictures, so one of
        // them is asked for by name.
        QCOMPARE(second.get(QStringLiteral("/openim/openim/demo/faces/alice.png")).status, 200);
    }
};

ZINDLE_TEST(TestDevserverRestart)
#include "tst_devserver_restart.moc"
