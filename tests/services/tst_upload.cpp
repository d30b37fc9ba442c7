// The form upload of SocialApi against the local service: what goes up comes back equal
// with its type, the texts of the failures, the storage request without credentials,
// names of uploads made in one microsecond, and the safe file names.

#include "test_main.h"

#include "social_fixture.h"

#include "core/clock.h"
#include "core/http_client.h"
#include "core/lang.h"
#include "services/social_upload.h"

#include <QTemporaryFile>
#include <QTest>

using namespace mv;
using namespace st;

namespace {

// The bytes and content type the storage gives for a URL.
std::pair<QByteArray, QByteArray> fetch(const QString &url)
{
    const auto out = settle(mvHttp().get(QUrl(Endpoints::media(url)), {}, 10000));
    // done and error are looked at before value, which is only there after success. Any failure
    // gives an empty pair, so the caller's comparison of bytes fails.
    if (!out->done || out->error || out->value->status != 200)
        return {};
    return {out->value->body, out->value->header("Content-Type")};
}

// Takes the object by value because a coroutine keeps its parameters in its own frame; a reference
// could outlive the caller's temporary.
QCoro::Task<json::object> reply(json::object o) { co_return o; }

} // namespace

// Each run gets a new service, account and SocialApi. Most cases go the whole way through
// uploadBytes, while formSteps and storageRequestCarriesNoCredentials call uploadForm directly and
// pass lambdas for the form and completion steps, so only the storage request goes over the
// network.
class TestUpload : public QObject {
    Q_OBJECT
private slots:
    // The order follows the dependencies: the account comes from the service, and the API object
    // needs the account's session.
    void init()
    {
        mvApplyLang(MvLang::zh);
        m_service = std::make_unique<Service>();
        m_ann = m_service->account(QStringLiteral("ann"));
        m_api = std::make_unique<SocialApi>(m_ann.session);
    }
    void cleanup()
    {
        // uploadsInOneMicrosecondGetTwoNames installs a clock that lives on its own stack, so the
        // pointer is taken out before the objects below are torn down.
        Clock::install(nullptr);
        // Goes before the service it talks to, the reverse of init.
        m_api.reset();
        m_service.reset();
    }

    void bytesAndFileComeBackEqual()
    {
        // A byte above 0x7F, a CR LF pair and a control byte lead the body, so handling it as text
        // would change it. The length is passed explicitly.
        const QByteArray bytes = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(70000, 'x');
        const QString url = valueOf(m_api->uploadBytes(bytes, QStringLiteral("image/png"), QStringLiteral("a b.png")));
        QVERIFY(url.contains(QStringLiteral("/openim/openim/") + m_ann.userID + QLatin1Char('/')));
        // The space of "a b.png" has become an underscore, and the name comes last, after a
        // generated part and a dash.
        QVERIFY(url.endsWith(QStringLiteral("-a_b.png")));
        const auto [got, type] = fetch(url);
        QCOMPARE(got, bytes);
        QCOMPARE(type, QByteArray("image/png"));

        QTemporaryFile file;
        QVERIFY(file.open());
        QByteArray onDisk(300000, Qt::Uninitialized);
        // 7 and 256 have no common factor, so each run of 256 bytes holds every byte value once: i
        // = 1 gives 7, i = 37 gives 259, stored as 3. Lost or shifted blocks would mostly show.
        for (qsizetype i = 0; i < onDisk.size(); ++i)
            onDisk[i] = char(i * 7);
        file.write(onDisk);
        // The upload opens the file by its name, so bytes still in this object's buffer would be
        // missing from it.
        file.flush();
        // With empty bytes the content comes from the path, and the size is passed along with it.
        const QString fileUrl = valueOf(m_api->uploadBytes({}, QStringLiteral("video/mp4"), QStringLiteral("clip.mp4"),
                                                           file.fileName(), onDisk.size()));
        const auto [gotFile, fileType] = fetch(fileUrl);
        QCOMPARE(gotFile, onDisk);
        QCOMPARE(fileType, QByteArray("video/mp4"));
    }

    void serviceRefusals_data()
    {
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("type without subtype") << "image" << "a.png";
        QTest::newRow("type with spaces") << "image/p ng" << "a.png";
    }
    void serviceRefusals()
    {
        QFETCH(QString, contentType);
        QFETCH(QString, fileName);
        // Only the presence of a message is checked, not its wording. The object count below shows
        // that the refusal came before anything was stored.
        const auto e = failureOf(m_api->uploadBytes("abc", contentType, fileName));
        QVERIFY(e);
        QVERIFY(!e->message.isEmpty());
        QCOMPARE(m_service->server.objectCount(), 0);
    }

    void nothingToUploadAsksNothing()
    {
        // Switched on before the call, so the empty list afterwards proves that the check is made
        // without asking the service.
        m_service->server.recordRequests(true);
        const auto e = failureOf(m_api->uploadBytes({}, QStringLiteral("image/png"), QStringLiteral("a.png")));
        QVERIFY(e);
        QCOMPARE(e->message, QStringLiteral("没有可以上传的文件"));
        QVERIFY(m_service->server.recordedRequests().isEmpty());
        mvApplyLang(MvLang::en);
        // A negative size with no path and no bytes counts as nothing to upload, the same as zero.
        const auto en = failureOf(m_api->uploadBytes({}, QStringLiteral("image/png"), QStringLiteral("a.png"), {}, -5));
        QVERIFY(en);
        QCOMPARE(en->message, L(QStringLiteral("没有可以上传的文件")));
        // Needed beside the check above, which would also hold if L() had no English text and
        // returned the Chinese.
        QVERIFY(en->message != QStringLiteral("没有可以上传的文件"));
    }

    // The procedure against scripted form and completion steps and a storage answer
    // chosen on the local service.
    void formSteps_data()
    {
        QTest::addColumn<QByteArray>("form");
        QTest::addColumn<int>("storageStatus");
        QTest::addColumn<QByteArray>("completion");
        QTest::addColumn<QString>("result"); // "!" + the error text for a failure
        // The two forms differ only in "key", which decides where the final address comes from.
        const QByteArray withKey =
            "{\"url\":\"http://127.0.0.1:10005/openim/openim\",\"id\":\"f1\",\"formData\":{\"key\":\"openim/u/k.png\",\"x\":\"1\"}}";
        const QByteArray withoutKey = "{\"url\":\"http://127.0.0.1:10005/openim/openim\",\"id\":\"f1\",\"formData\":{\"x\":\"1\"}}";
        QTest::newRow("no formData") << QByteArray("{\"url\":\"http://127.0.0.1:10005/a\",\"id\":\"f1\"}") << 204
                                     << QByteArray("{}") << "!上传没有准备好";
        QTest::newRow("formData not an object")
            << QByteArray("{\"url\":\"http://127.0.0.1:10005/a\",\"formData\":[]}") << 204 << QByteArray("{}")
            << "!上传没有准备好";
        // Has no url member at all; an empty formData object does not make up for it.
        QTest::newRow("empty url") << QByteArray("{\"formData\":{}}") << 204 << QByteArray("{}") << "!上传没有准备好";
        QTest::newRow("storage 403") << withKey << 403 << QByteArray("{}") << "!上传失败";
        // The address is the form's url followed by its key: ".../openim/openim" and
        // "openim/u/k.png" end in the expected text. The url of the completion reply is ignored.
        QTest::newRow("storage 204, key beats url")
            << withKey << 204 << QByteArray("{\"url\":\"http://elsewhere.example/x\"}") << "openim/openim/u/k.png";
        // Without a key the completion's url is the result. 200 is accepted as well as 204.
        QTest::newRow("storage 200, url without key")
            << withoutKey << 200 << QByteArray("{\"url\":\"https://cdn.example/x.png\"}") << "https://cdn.example/x.png";
        QTest::newRow("no key, no url") << withoutKey << 204 << QByteArray("{}") << "!上传没有返回地址";
    }
    void formSteps()
    {
        QFETCH(QByteArray, form);
        QFETCH(int, storageStatus);
        QFETCH(QByteArray, completion);
        QFETCH(QString, result);
        m_service->server.answerPath(QStringLiteral("/openim/openim/openim"), storageStatus);
        const json::object formReply = parseJsonObject(form).value();
        const json::object doneReply = parseJsonObject(completion).value();
        // The arguments are not in running order: the completion step is passed first, but the
        // form step has to answer before there is anything to post. Both lambdas hold their own
        // copies of the replies.
        auto out = settle(uploadForm(
            "abc", [doneReply](QString) { return reply(doneReply); }, {}, QStringLiteral("a.png"), 0,
            [formReply](int64_t) { return reply(formReply); }, 10000));
        QVERIFY(out->done);
        // The mark is cut off with mid(1), and the rest must equal the error text exactly.
        if (result.startsWith(QLatin1Char('!'))) {
            const auto e = out->errorAs<ChatApiException>();
            QVERIFY(e);
            QCOMPARE(e->message, result.mid(1));
        } else {
            QVERIFY(!out->error);
            // Compares the end only, because the front of the address depends on where the local
            // service runs.
            QVERIFY2(out->value->endsWith(result), qPrintable(*out->value));
        }
    }

    // The storage POST goes to a client of its own: no token, no X-Mv-* header.
    void storageRequestCarriesNoCredentials()
    {
        zt::FakeHttpServer storage([](const zt::FakeRequest &) { return zt::FakeReply::text("", 204); });
        Endpoints::setApiRootOverride(storage.origin());
        const json::object formReply = parseJsonObject(
            "{\"url\":\"http://127.0.0.1:10005/openim/openim\",\"id\":\"f\",\"formData\":{\"key\":\"openim/u/x\",\"a\":\"b\"}}").value();
        auto out = settle(uploadForm(
            "abc", [](QString) { return reply({}); }, {}, QStringLiteral("x"), 0,
            [formReply](int64_t) { return reply(formReply); }, 10000));
        QVERIFY(out->done && !out->error);
        // Exactly one, since the form and completion steps are lambdas and send nothing.
        QCOMPARE(storage.requests.size(), 1);
        const zt::FakeRequest &r = storage.requests.first();
        QCOMPARE(r.method, QByteArray("POST"));
        QVERIFY(!r.hasHeader("token"));
        for (auto it = r.headers.constBegin(); it != r.headers.constEnd(); ++it)
            QVERIFY2(!it.key().startsWith("x-mv-"), it.key().constData());
        // Fields in reply order, then the file.
        const qsizetype key = r.body.indexOf("name=\"key\"");
        const qsizetype a = r.body.indexOf("name=\"a\"");
        const qsizetype file = r.body.indexOf("name=\"file\"; filename=\"x\"");
        // indexOf gives -1 for a missing part, so the chain also fails when one is absent: a = -1
        // cannot be greater than key.
        QVERIFY(key > 0 && a > key && file > a);
    }

    void uploadsInOneMicrosecondGetTwoNames()
    {
        // Nothing advances this clock, so both uploads read the same microsecond.
        VirtualClock clock;
        Clock::install(&clock);
        m_service->server.recordRequests(true);
        // Both are launched before either is waited for, which lets them overlap.
        auto first = zt::launch(m_api->uploadBytes("one", QStringLiteral("text/plain"), QStringLiteral("n.txt")));
        auto second = zt::launch(m_api->uploadBytes("two", QStringLiteral("text/plain"), QStringLiteral("n.txt")));
        QVERIFY(QTest::qWaitFor([&] { return first->done && second->done; }, 10000));
        QVERIFY(!first->error && !second->error);
        QVERIFY(*first->value != *second->value);
        const auto forms = m_service->requestsTo(QStringLiteral("/object/initiate_form_data"));
        QCOMPARE(forms.size(), 2);
        // Reads the names from the requests for a form, where the whole name is chosen: user,
        // slash, microsecond, counter, file name. The counter alone tells the two apart, 0 for the
        // first and 1 for the second.
        const QString a = jsonText(parseJsonObject(forms[0].body).value(), "name");
        const QString b = jsonText(parseJsonObject(forms[1].body).value(), "name");
        const QString stamp = QString::number(clock.nowUs());
        QCOMPARE(a, m_ann.userID + QLatin1Char('/') + stamp + QStringLiteral("-0-n.txt"));
        QCOMPARE(b, m_ann.userID + QLatin1Char('/') + stamp + QStringLiteral("-1-n.txt"));
    }

    void safeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "photo_1-a.JPG" << "photo_1-a.JPG";
        // Five characters, the space among them, become five underscores.
        QTest::newRow("spaces and Chinese") << QString::fromUtf8("我的 照片.png") << "_____.png";
        // The emoji takes two UTF-16 units in a QString, so it leaves two underscores.
        QTest::newRow("emoji outside the BMP") << QString::fromUtf8("a\U0001F600.png") << "a__.png";
        // Dots stay and each slash becomes an underscore, so the result is a single path element.
        QTest::newRow("path separators") << "../../etc/passwd" << ".._.._etc_passwd";
    }
    void safeNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(safeUploadName(name), safe);
        // Replacement is one for one; nothing is removed or joined.
        QCOMPARE(safeUploadName(name).size(), name.size());
    }

private:
    std::unique_ptr<Service> m_service;
    Account m_ann;
    // Declared after the service, so it is also destroyed before it if cleanup has not already
    // done so.
    std::unique_ptr<SocialApi> m_api;
};

ZINDLE_TEST(TestUpload)
#include "tst_upload.moc"
