// Object storage of the local service: what a form grants, what the storage POST must
// match to store anything, completion, expiry, and reads of stored objects.

#include "test_main.h"

#include "devserver_fixture.h"

#include <QHash>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

using namespace dstest;

namespace {

// The grant as initiate() unpacks it: fields go back with the upload through fieldsOf(), and id is
// what complete() later sends.
struct Form {
    QString id;
    QString url;
    json::object fields;
};

// Builds the body by hand so a test can send changed, missing or badly sized parts. The caller
// must name the same boundary in its Content-Type header. Nothing is escaped or checked, so the
// boundary must not occur inside a value or the file.
QByteArray multipart(const QByteArray &boundary, const QList<std::pair<QByteArray, QByteArray>> &fields,
                     const QByteArray &file)
{
    QByteArray out;
    // The blank line parts a section's headers from its value, and the line break after the value
    // belongs to the next delimiter, not to the value.
    for (const auto &[name, value] : fields)
        out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    // The file goes last, after the fields that authorize it. The line break after its bytes is
    // part of the closing delimiter, so it does not count towards the announced size.
    out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n" +
           file + "\r\n--" + boundary + "--\r\n";
    return out;
}

// One GET on a connection of its own, read to its close: the status, the headers (names
// in lower case) and whatever body came.
struct RawReply {
    // Stays 0 when the connection failed or no complete header block arrived, so no expected
    // status can match by accident.
    int status = 0;
    // A header that comes twice keeps its last value, and a missing one reads as an empty array.
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
};

// A plain socket shows a reply exactly as it came, including a body shorter than its announced
// length. Each line in extraHeaders must end with its own line break, because the blank line that
// closes the request is added straight after it.
RawReply rawGet(quint16 port, const QString &path, const QByteArray &extraHeaders = {})
{
    // The service runs on this thread: wait with the events running, never blocking.
    QTcpSocket socket;
    RawReply out;
    QByteArray all;
    // Runs only while events are processed, that is, inside the two waits below.
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { all += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10'000))
        return out;
    // Asking for the connection to be closed gives the next wait its end mark: the reply is
    // complete when the socket is unconnected, with no need to trust Content-Length.
    socket.write("GET " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders +
                 "\r\n");
    (void)QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 20'000);
    // Picks up bytes still buffered when the wait ends. After a timeout the part that did arrive
    // is still parsed.
    all += socket.readAll();
    const qsizetype end = all.indexOf("\r\n\r\n");
    if (end < 0)
        return out;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes off
    // the headers. "HTTP/1.1 206 Partial Content" splits at its spaces into a second item of
    // "206"; value() turns a missing item into 0 instead of failing.
    const QList<QByteArray> lines = all.left(end).split('\n');
    out.status = lines.value(0).split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Only the first colon divides, so a value may contain more of them. A line with no colon,
        // or with nothing before it, is skipped.
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            out.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // Steps over the four bytes of the blank line. The rest is not cut to Content-Length, so a
    // test can compare the two.
    out.body = all.mid(end + 4);
    return out;
}

} // namespace

// Most tests follow one path through the private helpers: initiate() obtains a form, fieldsOf()
// turns it into fields, postForm() uploads, and complete() publishes. They then check the outcome
// through status codes, a read of the object and the server's object count.
class TestDevserverStorage : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and each data row. Object counts therefore start
    // at zero, and an advanced clock or an armed failure switch cannot reach the next case.
    void init()
    {
        devserver::Options options;
        // Low enough for a form request to exceed it cheaply, yet above the 400'000 bytes of the
        // largest upload here.
        options.maxObjectSize = 1'000'000;
        m_h = std::make_unique<Harness>(options);
        m_ann = m_h->account(QStringLiteral("ann"));
        m_bob = m_h->account(QStringLiteral("bob"));
    }
    // Ends the old service before the next init(). Without this, the assignment there would build
    // the new harness while the old one still stood.
    void cleanup() { m_h.reset(); }

    // Each row spoils one property of an otherwise acceptable request, so the expected error can
    // be put down to that property.
    void formRefusals_data()
    {
        QTest::addColumn<QString>("name"); // "$" stands for the own user ID
        QTest::addColumn<QString>("type");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty name") << "" << "image/png" << qint64(3) << "ArgsError";
        QTest::newRow("dot-dot segment") << "$/../x" << "image/png" << qint64(3) << "ArgsError";
        QTest::newRow("empty segment") << "$//x" << "image/png" << qint64(3) << "ArgsError";
        QTest::newRow("type without subtype") << "$/x" << "png" << qint64(3) << "ArgsError";
        QTest::newRow("size 0") << "$/x" << "image/png" << qint64(0) << "ArgsError";
        // One byte above the maxObjectSize of 1'000'000 set in init().
        QTest::newRow("over the limit") << "$/x" << "image/png" << qint64(1'000'001) << "ArgsError";
        // Has no "$", so the name stays outside the user's own prefix and meets a permission error
        // instead of an argument error.
        QTest::newRow("foreign prefix") << "someone/x" << "image/png" << qint64(3) << "NoPermissionError";
        QTest::newRow("existing name") << "$/taken" << "image/png" << qint64(3) << "DuplicateKeyError";
    }
    void formRefusals()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(qint64, size);
        QFETCH(QString, error);
        // Takes the name for the "existing name" row. Nothing is uploaded here, so that row also
        // shows that an open form alone is enough to reserve a name.
        QVERIFY(initiate(QStringLiteral("$/taken"), QStringLiteral("image/png"), 3));
        // The user ID exists only after init(), which runs later than the data function, hence the
        // placeholder. "$/../x" becomes the ID followed by "/../x".
        name.replace(QLatin1Char('$'), m_ann.userID);
        // Called directly because initiate() reduces a refusal to nullopt and would lose the error
        // name.
        const Reply r = m_h->call(QStringLiteral("/api/object/initiate_form_data"),
                                  json::object{{"name", jstr(name)}, {"contentType", jstr(type)}, {"group", ""},
                                               {"size", size}},
                                  m_ann.token);
        QCOMPARE(r.errMsg(), error);
    }

    // Fields that do not match a live form give 403; a file whose size differs from the announced
    // one gives 400.
    void uploadRefusals_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status");
        QTest::newRow("changed key") << "key" << 403;
        QTest::newRow("wrong signature") << "signature" << 403;
        QTest::newRow("changed type") << "type" << 403;
        QTest::newRow("missing field") << "drop" << 403;
        QTest::newRow("expired form") << "expired" << 403;
        QTest::newRow("short file section") << "short" << 400;
        QTest::newRow("long file section") << "long" << 400;
    }
    void uploadRefusals()
    {
        QFETCH(QString, change);
        QFETCH(int, status);
        const auto form = initiate(m_ann.userID + QStringLiteral("/pic.png"), QStringLiteral("image/png"), 5);
        QVERIFY(form);
        // Makes the changed key one that has a form of its own. The refusal then shows that the
        // fields of one form cannot be used for another name, not merely that the key is unknown.
        QVERIFY(initiate(m_ann.userID + QStringLiteral("/other.png"), QStringLiteral("image/png"), 5));
        QList<std::pair<QByteArray, QByteArray>> fields = fieldsOf(*form);
        QByteArray file = "12345";
        // Bound by reference, so the assignments below alter the list that is sent.
        for (auto &[name, value] : fields) {
            // The key is "openim/" followed by the object name. Reads put another "/openim/" in
            // front of it, which is why their paths show it twice.
            if (change == QLatin1String("key") && name == "key")
                value = ("openim/" + m_ann.userID + "/other.png").toUtf8();
            // Swaps one character for a different one in every case: 'a' becomes 'b' and anything
            // else becomes 'a'. The length stays the same, so only the content is wrong.
            if (change == QLatin1String("signature") && name == "signature")
                value[0] = value[0] == 'a' ? 'b' : 'a';
            if (change == QLatin1String("type") && name == "Content-Type")
                value = "text/html";
        }
        // Done after the loop, since removing an element during it would invalidate its iterators.
        if (change == QLatin1String("drop"))
            fields.removeIf([](const auto &f) { return f.first == "expiry"; });
        // Moves the service's clock two hours on, past the form's life, without waiting.
        if (change == QLatin1String("expired"))
            m_h->server.advanceTime(2 * 3'600'000);
        // Sends 4 bytes where the form announced 5; the "long" case sends 6.
        if (change == QLatin1String("short"))
            file.chop(1);
        if (change == QLatin1String("long"))
            file += '6';
        QCOMPARE(postForm(fields, file).status, status);
        // The status alone would not show whether something was kept, so the count, a read and a
        // completion must all agree that nothing was stored.
        QCOMPARE(m_h->server.objectCount(), 0);
        QCOMPARE(m_h->get(QStringLiteral("/openim/openim/") + m_ann.userID + QStringLiteral("/pic.png")).status, 404);
        QCOMPARE(complete(m_ann, form->id).errMsg(), QStringLiteral("RecordNotFoundError"));
    }

    void uploadCompleteAndRead()
    {
        const QString name = m_ann.userID + QStringLiteral("/a.bin");
        // The 6 bytes are a, b, c, carriage return, line feed and d. The line break inside the
        // file checks that a section ends at its boundary and not at the first line break.
        const auto form = initiate(name, QStringLiteral("application/pdf"), 6);
        QVERIFY(form);
        QCOMPARE(complete(m_ann, form->id).errMsg(), QStringLiteral("RecordNotFoundError")); // before the upload
        QCOMPARE(postForm(fieldsOf(*form), "abc\r\nd").status, 204);
        QCOMPARE(postForm(fieldsOf(*form), "abc\r\nd").status, 409); // a second POST
        // Another user gets the same error as for a form without an upload, and the attempt leaves
        // the form usable for its owner just below.
        QCOMPARE(complete(m_bob, form->id).errMsg(), QStringLiteral("RecordNotFoundError"));
        const Reply done = complete(m_ann, form->id);
        QCOMPARE(done.errCode(), 0);
        QCOMPARE(text(done.data(), "url"), m_h->server.baseUrl() + QStringLiteral("/openim/openim/") + name);

        // Uses the network manager directly because the reply's headers are checked too. No token
        // is set: a completed object is readable without one.
        QNetworkRequest request(QUrl(m_h->server.baseUrl() + QStringLiteral("/openim/openim/") + name));
        QNetworkReply *reply = m_h->nam.get(request);
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 5'000));
        QCOMPARE(reply->readAll(), QByteArray("abc\r\nd"));
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/pdf"));
        QCOMPARE(reply->rawHeader("X-Content-Type-Options"), QByteArray("nosniff"));
        QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 6);
        reply->deleteLater();

        // Completed objects outlive their form.
        m_h->server.advanceTime(2 * 3'600'000);
        // The jump is the one that expires a form in uploadRefusals(), but here the object was
        // completed and stays.
        QCOMPARE(m_h->server.objectCount(), 1);
    }

    void uncompletedObjectsGoWithTheirForm()
    {
        const QString name = m_ann.userID + QStringLiteral("/left.bin");
        const auto form = initiate(name, QStringLiteral("application/octet-stream"), 3);
        QVERIFY(form);
        QCOMPARE(postForm(fieldsOf(*form), "xyz").status, 204);
        // Uploaded but never completed: nobody reads it.
        QCOMPARE(m_h->get(QStringLiteral("/openim/openim/") + name).status, 404);
        // Stored but hidden: the read above gives 404 although the object is counted. The count is
        // therefore what tells a hidden object from a removed one.
        QCOMPARE(m_h->server.objectCount(), 1);
        // One millisecond more than an hour, which is enough to expire the form and take the
        // object with it.
        m_h->server.advanceTime(3'600'001);
        QCOMPARE(m_h->get(QStringLiteral("/openim/openim/") + name).status, 404);
        QCOMPARE(m_h->server.objectCount(), 0);
    }

    void servedOnlyOnceItsUploaderCompletedIt()
    {
        const QString name = m_ann.userID + QStringLiteral("/late.bin");
        const auto form = initiate(name, QStringLiteral("application/octet-stream"), 4);
        QVERIFY(form);
        QCOMPARE(postForm(fieldsOf(*form), "abcd").status, 204);
        QCOMPARE(m_h->get(QStringLiteral("/openim/openim/") + name).status, 404);
        // Someone else cannot complete it for the uploader.
        QCOMPARE(complete(m_bob, form->id).errMsg(), QStringLiteral("RecordNotFoundError"));
        QCOMPARE(m_h->get(QStringLiteral("/openim/openim/") + name).status, 404);
        QCOMPARE(complete(m_ann, form->id).errCode(), 0);
        // The path that gave 404 twice now answers, so the owner's completion is what made the
        // difference, not the upload or the other user's attempt.
        QCOMPARE(m_h->get(QStringLiteral("/openim/openim/") + name).status, 200);
    }

    void storageDownForSomeUploads()
    {
        // Arms one failure. Requesting the form below does not use it up; only the upload does.
        m_h->server.failUploads(1);
        const QString name = m_ann.userID + QStringLiteral("/retry.bin");
        const auto form = initiate(name, QStringLiteral("application/octet-stream"), 3);
        QVERIFY(form);
        QCOMPARE(postForm(fieldsOf(*form), "xyz").status, 503);
        // The same switch through the control endpoint.
        QCOMPARE(m_h->post(QStringLiteral("/_test/upload-failures"), "{\"failures\":1}").errCode(), 0);
        QCOMPARE(postForm(fieldsOf(*form), "xyz").status, 503);
        // A negative count is refused and arms nothing, as the successful upload below shows.
        QCOMPARE(m_h->post(QStringLiteral("/_test/upload-failures"), "{\"failures\":-1}").errMsg(),
                 QStringLiteral("ArgsError"));
        QCOMPARE(m_h->server.objectCount(), 0);
        // The third goes through: the form was never used by the refused ones.
        QCOMPARE(postForm(fieldsOf(*form), "xyz").status, 204);
        QCOMPARE(complete(m_ann, form->id).errCode(), 0);
        QCOMPARE(m_h->server.objectCount(), 1);
    }

    void bodyCutMidwayStoresNothing()
    {
        const auto form = initiate(m_ann.userID + QStringLiteral("/cut.bin"), QStringLiteral("image/png"), 50'000);
        QVERIFY(form);
        const QByteArray boundary = "cutboundary";
        const QByteArray body = multipart(boundary, fieldsOf(*form), QByteArray(50'000, 'c'));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_h->port);
        // A blocking wait works here although the service shares this thread, because the
        // operating system accepts the connection and the bytes by itself. Waiting for an answer
        // this way would stall, since the service could not run.
        QVERIFY(socket.waitForConnected(5'000));
        // Announces the full length while only half of the body follows, so the service has to
        // notice the early end by itself.
        socket.write("POST /openim/openim/openim HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
                     "boundary=" + boundary + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
        socket.write(body.left(body.size() / 2));
        QVERIFY(socket.waitForBytesWritten(5'000));
        socket.disconnectFromHost(); // the rest of the body never comes
        // The half body and its end reached the service before this later request did.
        (void)m_h->call(QStringLiteral("/api/user/get_users_info"), json::object{{"userIDs", json::array{jstr(m_ann.userID)}}},
                        m_ann.token);
        QCOMPARE(m_h->server.objectCount(), 0);
        // The form is still good for a whole body.
        QCOMPARE(postForm(fieldsOf(*form), QByteArray(50'000, 'c')).status, 204);
    }

    // The drop switch cuts the next uploads half-way: the connection closes with no
    // answer, nothing is stored, and the form stays good for the whole body afterwards.
    void uploadsCutHalfWayBySwitch()
    {
        // One form serves every attempt below. Its final acceptance proves that the cut uploads
        // did not use it up.
        const auto form = initiate(m_ann.userID + QStringLiteral("/drop.bin"), QStringLiteral("image/png"), 400'000);
        QVERIFY(form);
        const QByteArray file(400'000, 'd');
        // The whole body offered on a socket of its own: what comes back before the close.
        const auto rawPost = [&] {
            const QByteArray boundary = "dropboundary";
            const QByteArray body = multipart(boundary, fieldsOf(*form), file);
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_h->port);
            // Returns a marker instead of an empty array, because empty is the expected result of
            // a cut upload and a failed connection must not pass for one.
            if (!socket.waitForConnected(5'000))
                return QByteArray("<no connection>");
            socket.write("POST /openim/openim/openim HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
                         "boundary=" + boundary + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
            // Only queues the body; it goes out while the wait below runs the events that the
            // service needs as well.
            socket.write(body);
            QByteArray answer;
            (void)QTest::qWaitFor([&] {
                // Reads before testing the state, so bytes that arrive together with the close are
                // not lost. A complete header block also ends the wait, since the request does not
                // ask for the connection to be closed after an answer.
                answer += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState || answer.contains("\r\n\r\n");
            }, 10'000);
            return answer;
        };
        m_h->server.dropUploads(1);
        QCOMPARE(rawPost(), QByteArray());
        QCOMPARE(m_h->server.objectCount(), 0);
        // The same switch through the control endpoint.
        QCOMPARE(m_h->post(QStringLiteral("/_test/upload-drops"), "{\"drops\":1}").errCode(), 0);
        QCOMPARE(rawPost(), QByteArray());
        QCOMPARE(m_h->post(QStringLiteral("/_test/upload-drops"), "{\"drops\":-1}").errMsg(),
                 QStringLiteral("ArgsError"));
        QCOMPARE(m_h->server.objectCount(), 0);
        // Used up: the next upload goes through.
        QVERIFY(rawPost().startsWith("HTTP/1.1 204"));
        QCOMPARE(complete(m_ann, form->id).errCode(), 0);
        QCOMPARE(m_h->server.objectCount(), 1);
    }

    void storageIgnoresTokensAndOtherBodiesKeepTheirLimit()
    {
        // About 5.2 million bytes, sent to an ordinary API path rather than to storage.
        const Reply big = m_h->post(QStringLiteral("/api/user/get_users_info"), QByteArray(5 * 1024 * 1024, ' '));
        // Refused with 413, or cut off while it is still being sent.
        QVERIFY(big.status == 413 || big.status == 0);
        const auto form = initiate(m_ann.userID + QStringLiteral("/t.bin"), QStringLiteral("image/png"), 2);
        QVERIFY(form);
        // The bad token header changes nothing: an upload is authorized by its form fields alone.
        QCOMPARE(postForm(fieldsOf(*form), "ok", {{"token", "not-a-token"}}).status, 204);
    }

    void chosenAnswersThroughTheControl()
    {
        const QString path = QStringLiteral("/svc/announce");
        QCOMPARE(m_h->post(QStringLiteral("/_test/answer"), R"({"path":"/svc/announce","status":404})").errCode(), 0);
        QCOMPARE(m_h->get(path).status, 404);
        // Replaces the 404 chosen before; the path now answers with a named API error instead of a
        // bare status.
        QCOMPARE(m_h->post(QStringLiteral("/_test/answer"), R"({"path":"/svc/announce","error":"NoPermissionError"})")
                     .errCode(),
                 0);
        QCOMPARE(m_h->get(path).errMsg(), QStringLiteral("NoPermissionError"));
        QCOMPARE(m_h->post(QStringLiteral("/_test/answer"), R"({"path":"/svc/announce","error":"NoSuchError"})")
                     .errMsg(),
                 QStringLiteral("ArgsError"));
        // With neither a status nor an error, the request clears the chosen answer and the path
        // succeeds again.
        QCOMPARE(m_h->post(QStringLiteral("/_test/answer"), R"({"path":"/svc/announce"})").errCode(), 0);
        QCOMPARE(m_h->get(path).errCode(), 0);
    }

    // Reads of a stored object answer a single byte range as object storage does.
    void byteRanges_data()
    {
        // The object is 100 bytes long. The columns first and length give the slice expected as
        // the body, and an empty contentRange means that the header must be absent.
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("length");
        QTest::newRow("no range") << QByteArray() << 200 << QByteArray() << 0 << 100;
        QTest::newRow("first and last") << QByteArray("bytes=0-9") << 206 << QByteArray("bytes 0-9/100") << 0 << 10;
        QTest::newRow("from an offset") << QByteArray("bytes=90-") << 206 << QByteArray("bytes 90-99/100") << 90 << 10;
        // A suffix counts from the end: 100 - 5 = 95, so bytes 95 to 99 come back.
        QTest::newRow("suffix") << QByteArray("bytes=-5") << 206 << QByteArray("bytes 95-99/100") << 95 << 5;
        // The last position is cut to 99, the final byte, which leaves 5 bytes from 95.
        QTest::newRow("past the end is cut") << QByteArray("bytes=95-200") << 206 << QByteArray("bytes 95-99/100")
                                             << 95 << 5;
        QTest::newRow("suffix longer than the object")
            << QByteArray("bytes=-500") << 206 << QByteArray("bytes 0-99/100") << 0 << 100;
        // Offsets run from 0 to 99, so 100 is the first one that cannot be served. The answer
        // carries only the total size.
        QTest::newRow("starts past the end") << QByteArray("bytes=100-") << 416 << QByteArray("bytes */100") << 0 << 0;
        // This row and the two after it hold ranges that are ignored instead of refused, so the
        // reply is a plain 200 with all 100 bytes.
        QTest::newRow("several ranges: the whole object") << QByteArray("bytes=0-1,5-6") << 200 << QByteArray() << 0
                                                          << 100;
        QTest::newRow("another unit: the whole object") << QByteArray("items=0-1") << 200 << QByteArray() << 0 << 100;
        QTest::newRow("last before first: the whole object")
            << QByteArray("bytes=9-3") << 200 << QByteArray() << 0 << 100;
    }
    void byteRanges()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(int, first);
        QFETCH(int, length);
        QByteArray object(100, Qt::Uninitialized);
        // Fills every uninitialized byte with a repeating alphabet, so a shifted slice shows up:
        // offset 90 holds 'M' (90 % 26 = 12) and offset 95 holds 'R' (95 % 26 = 17).
        for (int i = 0; i < object.size(); ++i)
            object[i] = char('A' + i % 26);
        // Puts the object in place without a form, an upload or a completion, and it can be read
        // at once. The returned key is the part of the path after "/openim/".
        const QString key = m_h->server.putObject(m_ann.userID + QStringLiteral("/r.bin"),
                                                  QStringLiteral("application/octet-stream"), object);
        const RawReply r = rawGet(m_h->port, QStringLiteral("/openim/") + key,
                                  range.isEmpty() ? QByteArray() : "Range: " + range + "\r\n");
        QCOMPARE(r.status, status);
        QCOMPARE(r.headers.value("content-range"), contentRange);
        // A refused range has no slice to compare.
        if (status == 416)
            return;
        QCOMPARE(r.headers.value("accept-ranges"), QByteArray("bytes"));
        QCOMPARE(r.headers.value("content-length"), QByteArray::number(length));
        QCOMPARE(r.body, object.mid(first, length));
    }

    // The test switches of object reads: gone, empty, slow and dropped, then back.
    void faultsOfObjectReads_data()
    {
        // The column announced is the Content-Length and received is the number of body bytes that
        // arrive. A value of -1 leaves both unchecked.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<qint64>("received");
        QTest::newRow("missing") << "missing" << 404 << qint64(-1) << qint64(-1);
        QTest::newRow("empty") << "empty" << 200 << qint64(0) << qint64(0);
        QTest::newRow("slow") << "slow" << 200 << qint64(100'000) << qint64(100'000);
        // Promises 100'000 bytes and closes after half of them, a mismatch that rawGet() can
        // report because it does not enforce the length.
        QTest::newRow("drop") << "drop" << 200 << qint64(100'000) << qint64(50'000);
    }
    void faultsOfObjectReads()
    {
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(qint64, announced);
        QFETCH(qint64, received);
        const QByteArray object(100'000, 'o');
        const QString path = QStringLiteral("/openim/") +
                             m_h->server.putObject(m_ann.userID + QStringLiteral("/f.bin"),
                                                   QStringLiteral("application/octet-stream"), object);
        const QByteArray body = "{\"path\":\"" + path.toUtf8() + "\",\"fault\":\"" + fault.toUtf8() + "\"}";
        QCOMPARE(m_h->post(QStringLiteral("/_test/storage"), body).errCode(), 0);
        const RawReply r = rawGet(m_h->port, path);
        QCOMPARE(r.status, status);
        if (announced >= 0) {
            QCOMPARE(r.headers.value("content-length"), QByteArray::number(announced));
            QCOMPARE(r.body.size(), received);
        }
        // Lifting the fault brings back the full object, so the switch alters only the answers and
        // not the stored bytes.
        QVERIFY(m_h->server.setStorageFault(path, QStringLiteral("none")));
        const RawReply back = rawGet(m_h->port, path);
        QCOMPARE(back.status, 200);
        QCOMPARE(back.body, object);
        // An unknown fault name is refused, and so is a path outside object storage in the request
        // that follows.
        QVERIFY(!m_h->server.setStorageFault(path, QStringLiteral("sideways")));
        QCOMPARE(m_h->post(QStringLiteral("/_test/storage"), R"({"path":"/svc/x","fault":"drop"})").errMsg(),
                 QStringLiteral("ArgsError"));
    }

    void demoAnnouncementsAndTheirPicture()
    {
        devserver::Options options;
        options.demo = true;
        // A second service with its own options, running beside the one from init(), which was
        // built without the demo content.
        Harness demo(options);
        const Reply feed = demo.get(QStringLiteral("/svc/announce"));
        const json::array posts = feed.data().at("posts").as_array();
        QCOMPARE(posts.size(), size_t(2));
        const json::object &first = posts[0].as_object();
        for (const char *lang : {"zh", "zhHant", "en", "ja"})
            QVERIFY(!text(first.at("texts").as_object(), lang).isEmpty());
        const QUrl image(text(first, "image"));
        QCOMPARE(image.port(), 10005);
        // Only the path of the image address is used, so the picture is fetched from this harness
        // whatever port the address names.
        const Reply picture = demo.get(image.path());
        QCOMPARE(picture.status, 200);
        // These are the first four bytes of the PNG signature, so the body is an image and not an
        // error text sent with status 200.
        QVERIFY(picture.body.startsWith("\x89PNG"));
    }

private:
    // Always asks as the first account. Any API error becomes nullopt, so callers must check the
    // result before using it.
    std::optional<Form> initiate(const QString &name, const QString &type, qint64 size)
    {
        QString n = name;
        n.replace(QLatin1Char('$'), m_ann.userID);
        const Reply r = m_h->call(QStringLiteral("/api/object/initiate_form_data"),
                                  json::object{{"name", jstr(n)}, {"contentType", jstr(type)}, {"group", ""},
                                               {"size", size}},
                                  m_ann.token);
        if (r.errCode() != 0)
            return std::nullopt;
        const json::object d = r.data();
        Form f;
        f.id = text(d, "id");
        f.url = text(d, "url");
        f.fields = d.at("formData").as_object();
        return f;
    }
    // Keeps the names and values just as the service granted them, since a changed value makes the
    // upload fail. The key is copied with its explicit length and does not rely on a terminating
    // zero.
    static QList<std::pair<QByteArray, QByteArray>> fieldsOf(const Form &form)
    {
        QList<std::pair<QByteArray, QByteArray>> out;
        for (const auto &e : form.fields)
            out.append({QByteArray(e.key().data(), qsizetype(e.key().size())), qstr(e.value().as_string()).toUtf8()});
        return out;
    }
    // Sends no token unless the caller adds one through extra. The status is 0 if no HTTP answer
    // came within the wait.
    Reply postForm(const QList<std::pair<QByteArray, QByteArray>> &fields, const QByteArray &file,
                   const QList<QPair<QByteArray, QByteArray>> &extra = {})
    {
        const QByteArray boundary = "b0undary-zz";
        QNetworkRequest request(QUrl(m_h->server.baseUrl() + QStringLiteral("/openim/openim/openim")));
        request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
        for (const auto &[n, v] : extra)
            request.setRawHeader(n, v);
        QNetworkReply *reply = m_h->nam.post(request, multipart(boundary, fields, file));
        (void)QTest::qWaitFor([&] { return reply->isFinished(); }, 10'000);
        Reply out;
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = reply->readAll();
        reply->deleteLater();
        return out;
    }
    // The token decides who is completing, so passing another account tests ownership. The whole
    // reply is returned because callers check errors as well as the object's address.
    Reply complete(const Account &who, const QString &id)
    {
        return m_h->call(QStringLiteral("/api/object/complete_form_data"), json::object{{"id", jstr(id)}}, who.token);
    }

    // Replaced for each case together with the two accounts, whose IDs and tokens come from this
    // harness and should not be kept beyond it.
    std::unique_ptr<Harness> m_h;
    Account m_ann;
    Account m_bob;
};

ZINDLE_TEST(TestDevserverStorage)
#include "tst_devserver_storage.moc"
