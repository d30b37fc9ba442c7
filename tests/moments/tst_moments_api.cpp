// The moments client against a scripted server (exact request targets, replies
// judged by their JSON alone) and against the local service (IDs that hold "/",
// "?" or ".." stay one path segment, a create sent twice with one client ID
// makes one post).

#include "test_main.h"

#include "http_stub.h"
#include "social_fixture.h"

#include "core/lang.h"
#include "services/moments_api.h"

#include <QTest>

using namespace mv;
using namespace st;

namespace {

// A made-up user and token are enough for the tests that talk to the stub. Those against the local
// service take a session from a created account instead.
Session testSession()
{
    Session s;
    s.userID = QStringLiteral("me");
    s.token = QStringLiteral("tok");
    return s;
}

} // namespace

class TestMomentsApi : public QObject {
    Q_OBJECT
private slots:
    void init() { mvApplyLang(MvLang::zh); }
    // The root override is global and would outlive the stub it points to, sending a later test to
    // a closed server. repliesJudgedByJson() also leaves the language in English.
    void cleanup()
    {
        Endpoints::setApiRootOverride(std::nullopt);
        mvApplyLang(MvLang::zh);
    }

    // "op" selects the call in targets(), and "target" is the exact encoded path and query that
    // call must request.
    void targets_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("target");
        QTest::addRow("feed, no cursor") << 0 << "/moments/feed";
        // The blank in "m 1" travels as %20. The row above shows that an empty cursor leaves out
        // the parameter altogether.
        QTest::addRow("feed, cursor") << 1 << "/moments/feed?cursor=m%201";
        QTest::addRow("link, empty url") << 2 << "/moments/link";
        QTest::addRow("user with slash and space") << 3 << "/moments/user/a%2Fb%20c";
        // For "..?x/" the "?" becomes %3F and the "/" becomes %2F, while the dots stay as they
        // are. Together with other characters they no longer form a parent segment.
        QTest::addRow("post with ? and dots") << 4 << "/moments/post/..%3Fx%2F";
        QTest::addRow("tag delete") << 5 << "/moments/tags/t%2F1/delete";
        // The whole address is one parameter value. Its "&" has to become %26, or "b" would be
        // read as a second parameter.
        QTest::addRow("link with query chars") << 6 << "/moments/link?url=https%3A%2F%2Fx.example%2F%3Fa%3D1%26b";
    }
    void targets()
    {
        QFETCH(int, op);
        QFETCH(QString, target);
        bridgetest::HttpStub stub;
        // The stub is given an answer for this one target, so a call that encodes its argument
        // differently does not get it.
        stub.answer(target, {200, "{\"errCode\":0,\"data\":{}}"});
        Endpoints::setApiRootOverride(stub.base());
        MomentsApi api(testSession());
        bool ok = false;
        switch (op) {
        case 0:
            // The calls return different types, so each is wrapped in a coroutine that drops the
            // value. The lambda and its captures live only to the end of the statement, which is
            // enough because succeeds() reports a finished result.
            ok = succeeds([&]() -> QCoro::Task<void> { co_await api.feed(QString()); }());
            break;
        case 1:
            ok = succeeds([&]() -> QCoro::Task<void> { co_await api.feed(QStringLiteral("m 1")); }());
            break;
        case 2:
            ok = succeeds([&]() -> QCoro::Task<void> { co_await api.link(QString()); }());
            break;
        case 3:
            ok = succeeds([&]() -> QCoro::Task<void> { co_await api.user(QStringLiteral("a/b c"), {}); }());
            break;
        case 4:
            ok = succeeds([&]() -> QCoro::Task<void> { co_await api.post(QStringLiteral("..?x/")); }());
            break;
        case 5:
            ok = succeeds([&]() -> QCoro::Task<void> { co_await api.deleteTag(QStringLiteral("t/1")); }());
            break;
        case 6:
            ok = succeeds(
                [&]() -> QCoro::Task<void> { co_await api.link(QStringLiteral("https://x.example/?a=1&b")); }());
            break;
        }
        QVERIFY(ok);
        // Exactly one: the call neither missed the target nor asked twice.
        QCOMPARE(stub.requests(target), 1);
    }

    // An empty "error" means the reply counts as a success with posts equal to 3. An empty
    // "errorEn" means the English text is not compared, though the call must still fail.
    void repliesJudgedByJson_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("errorEn");
        // The HTTP status does not decide: errCode 0 in the body makes even a 500 a success.
        QTest::addRow("500 with errCode 0") << 500 << QByteArray("{\"errCode\":0,\"data\":{\"posts\":3}}") << ""
                                            << "";
        // An errCode sent as the text "0" counts the same as the number 0.
        QTest::addRow("errCode text 0") << 200 << QByteArray("{\"errCode\":\"0\",\"data\":{\"posts\":3}}") << ""
                                        << "";
        QTest::addRow("not json") << 200 << QByteArray("<html>") << "朋友圈暂时打不开，请稍后再试"
                                  << "Moments can't be opened right now. Please try again later.";
        QTest::addRow("not an object") << 200 << QByteArray("[0]") << "朋友圈暂时打不开，请稍后再试"
                                       << "Moments can't be opened right now. Please try again later.";
        // An error code with an empty message falls back to the same general text as an unreadable
        // body, so the user is not shown a blank error.
        QTest::addRow("errCode 1001 empty errMsg")
            << 200 << QByteArray("{\"errCode\":1001,\"errMsg\":\"\"}") << "朋友圈暂时打不开，请稍后再试"
            << "Moments can't be opened right now. Please try again later.";
        // Here errMsg is a name and not a sentence, and the client turns it into text for the
        // user.
        QTest::addRow("service error name")
            << 200 << QByteArray("{\"errCode\":1004,\"errMsg\":\"MvMomentGone\"}") << "这条朋友圈已经看不到了"
            << "";
    }
    void repliesJudgedByJson()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(QString, errorEn);
        bridgetest::HttpStub stub;
        stub.answer(QStringLiteral("/moments/badge"), {status, body});
        Endpoints::setApiRootOverride(stub.base());
        MomentsApi api(testSession());
        // One client object serves both languages, so the error text must follow the language in
        // force when the call is made.
        for (const MvLang lang : {MvLang::zh, MvLang::en}) {
            mvApplyLang(lang);
            const auto out = settle(api.badge());
            QVERIFY(out->done);
            if (error.isEmpty()) {
                QVERIFY(!out->error);
                // The value 3 shows that the data was really parsed and that the result is not
                // just a default object.
                QCOMPARE(out->value->posts, 3);
                continue;
            }
            // The failure must be of this type to carry a text for the user. For another exception
            // there would be nothing to compare.
            const auto e = out->template errorAs<ChatApiException>();
            QVERIFY(e);
            if (lang == MvLang::zh)
                QCOMPARE(e->message, error);
            else if (!errorEn.isEmpty())
                QCOMPARE(e->message, errorEn);
        }
    }

    // Nothing is expected to listen on port 1, so the connection itself fails. The wording is left
    // open, but there must be some text, and the code is 0 because no service reply supplied one.
    void transportFailureText()
    {
        Endpoints::setApiRootOverride(QStringLiteral("http://127.0.0.1:1"));
        MomentsApi api(testSession());
        const auto e = failureOf(api.badge());
        QVERIFY(e);
        QVERIFY(!e->message.isEmpty());
        QCOMPARE(e->code, 0);
    }

    // Pasted in unescaped, "x/delete" would name a different route and "../../badge" would climb
    // to the badge. "%2F" checks that the percent sign itself is escaped, since otherwise it would
    // decode to a slash.
    void oddIdsStayOneSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addRow("slash") << "x/delete";
        QTest::addRow("question") << "x?y=1";
        QTest::addRow("dots and slash") << "../../badge";
        QTest::addRow("percent") << "%2F";
    }
    void oddIdsStayOneSegment()
    {
        QFETCH(QString, id);
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        MomentsApi api(ann.session);
        // Each reaches the post route with the whole ID, which names no post.
        const auto read = failureOf(api.post(id));
        QVERIFY(read);
        QCOMPARE(read->message, QStringLiteral("这条朋友圈已经看不到了"));
        // Removal puts a further segment or route around the ID, so it is tried separately. It
        // must end in the same answer as the read.
        const auto removal = failureOf(api.remove(id));
        QVERIFY(removal);
        QCOMPARE(removal->message, QStringLiteral("这条朋友圈已经看不到了"));
        const auto page = settle(api.user(id, {}));
        QVERIFY(page->done);
        QVERIFY(page->error); // no such user: the user route answered, not another one
    }

    // An empty ID leaves no segment, and "." and ".." are path steps under the URL rules. Escaping
    // cannot save them, because %2E means the same as a dot, so these IDs must be refused before a
    // request is made.
    void dotIdsAskNothing_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addRow("empty") << "";
        QTest::addRow("dot") << ".";
        QTest::addRow("dots") << "..";
    }
    void dotIdsAskNothing()
    {
        QFETCH(QString, id);
        bridgetest::HttpStub stub;
        Endpoints::setApiRootOverride(stub.base());
        MomentsApi api(testSession());
        // The refusal has the general text, the same one an unreadable reply gives, so callers
        // need no extra case for it.
        const auto e = failureOf(api.post(id));
        QVERIFY(e);
        QCOMPARE(e->message, QStringLiteral("朋友圈暂时打不开，请稍后再试"));
        // A like takes the ID in its path too, so it has to refuse these IDs as well.
        QVERIFY(failureOf(api.like(id, true)));
        QCOMPARE(stub.requests(QStringLiteral("/moments")), 0);
        // This is the path that an empty ID would have produced.
        QCOMPARE(stub.requests(QStringLiteral("/moments/post/")), 0);
    }

    // The client ID identifies the attempt, so a create whose answer was lost can be sent again.
    // The second call returns the first post and the feed holds one item.
    void createOnceForOneClientID()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        MomentsApi api(ann.session);
        json::object body;
        body["clientID"] = "d123";
        body["text"] = "hello";
        body["images"] = json::array();
        body["video"] = nullptr;
        body["link"] = nullptr;
        body["visibility"] = "public";
        const Moment first = valueOf(api.create(body));
        const Moment again = valueOf(api.create(body));
        QVERIFY(!first.id.isEmpty());
        QCOMPARE(again.id, first.id);
        // The service marks the post as the reader's own, judged by the session that asks.
        QVERIFY(first.mine);
        const MomentPage page = valueOf(api.feed(QString()));
        QCOMPARE(page.items.size(), 1);
        QCOMPARE(page.items[0].text, QStringLiteral("hello"));
    }

    // STRANGER and FRIEND are placeholders: real user IDs exist only once the test has created the
    // accounts, so the bodies are kept as raw JSON and filled in later.
    void createRefusesWhatComposeNeverSends_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addRow("stranger in audience")
            << QByteArray("{\"text\":\"a\",\"visibility\":\"include\",\"users\":[\"STRANGER\"]}");
        // The audience is limited to chosen people, yet neither users nor tags are given.
        QTest::addRow("empty include") << QByteArray("{\"text\":\"a\",\"visibility\":\"include\"}");
        QTest::addRow("foreign tag") << QByteArray("{\"text\":\"a\",\"visibility\":\"exclude\",\"tags\":[\"t-x\"]}");
        // The mentioned person is a friend, so the refusal comes from the private audience and not
        // from who is mentioned.
        QTest::addRow("mention on private") << QByteArray("{\"text\":\"a\",\"visibility\":\"private\",\"mentions\":"
                                                          "[\"FRIEND\"]}");
        QTest::addRow("mention of stranger") << QByteArray("{\"text\":\"a\",\"mentions\":[\"STRANGER\"]}");
        QTest::addRow("picture not uploaded") << QByteArray("{\"images\":[{\"url\":\"http://127.0.0.1:1/openim/"
                                                            "openim/x/a.jpg\"}]}");
        // Text made only of blanks counts as no text, and with no media either there is nothing to
        // post.
        QTest::addRow("nothing") << QByteArray("{\"text\":\"  \"}");
        QTest::addRow("odd visibility") << QByteArray("{\"text\":\"a\",\"visibility\":\"friends\"}");
    }
    void createRefusesWhatComposeNeverSends()
    {
        QFETCH(QByteArray, body);
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        // bob becomes ann's friend and cat does not. Both are real accounts, so a row about a
        // stranger fails for the missing friendship and not for an unknown ID.
        const Account bob = service.account(QStringLiteral("bob"));
        const Account cat = service.account(QStringLiteral("cat"));
        service.server.makeFriends(ann.userID, bob.userID);
        body.replace("STRANGER", cat.userID.toUtf8()).replace("FRIEND", bob.userID.toUtf8());
        MomentsApi api(ann.session);
        // The parsed result is dereferenced unchecked, so each row must stay valid JSON after the
        // replacement.
        const auto e = failureOf(api.create(jsonMap(*parseJson(body))));
        QVERIFY(e);
        // The rules share one text, so this shows that a body was refused but not which rule
        // refused it. Each row should therefore break one rule only.
        QCOMPARE(e->message, QStringLiteral("内容不符合要求"));
    }
};

ZINDLE_TEST(TestMomentsApi)
#include "tst_moments_api.moc"
