// Who sees a post, decided by the local service: each audience read by each
// kind of viewer with the viewer's own token, through the author's page and the
// viewer's feed.

#include "test_main.h"

#include "social_fixture.h"

#include "core/lang.h"
#include "services/moments_api.h"

#include <QTest>

using namespace mv;
using namespace st;

namespace {

// Looks only at the items of the page it is given and fetches no further pages. That is enough for
// audience(), where a single post exists.
bool holds(const MomentPage &page, const QString &id)
{
    return std::any_of(page.items.begin(), page.items.end(), [&](const Moment &m) { return m.id == id; });
}

// Builds an object with a single key, so each setPrefs() call changes one setting and mentions no
// other.
json::object one(const char *key, json::value value)
{
    json::object o;
    o[key] = std::move(value);
    return o;
}

} // namespace

class TestMomentsAudience : public QObject {
    Q_OBJECT
private slots:
    void init() { mvApplyLang(MvLang::zh); }

    // Nine viewers times four audiences give 36 rows. Page and feed are expected separately
    // because they differ: a stranger may see the page but gets nothing in the feed, and muting
    // empties the feed but not the page. A block beats being listed, so eve sees nothing even
    // where she is included by name.
    void audience_data()
    {
        QTest::addColumn<QString>("visibility");
        QTest::addColumn<QString>("viewer");
        QTest::addColumn<bool>("onPage");
        QTest::addColumn<bool>("inFeed");
        struct Row {
            const char *viewer;
            // The index is the position in "visibilities" below. For "tag member", page[2] is true
            // (include) and page[3] is false (exclude).
            bool page[4]; // public, private, include, exclude
            bool feed[4];
        };
        // ann writes; bob is listed, cat is in the chosen tag, dan is listed for
        // exclusion (not for inclusion), hal is a plain friend, eve is a friend ann
        // blocked (and listed for inclusion), gus is a friend who muted ann, fay is
        // a stranger (ann lets strangers look or not).
        const Row rows[] = {
            {"author", {true, true, true, true}, {true, true, true, true}},
            {"friend", {true, false, false, true}, {true, false, false, true}},
            {"listed friend", {true, false, true, true}, {true, false, true, true}},
            {"tag member", {true, false, true, false}, {true, false, true, false}},
            {"excluded friend", {true, false, false, false}, {true, false, false, false}},
            {"blocked friend", {false, false, false, false}, {false, false, false, false}},
            {"stranger, strangers on", {true, false, false, false}, {false, false, false, false}},
            {"stranger, strangers off", {false, false, false, false}, {false, false, false, false}},
            {"muted the author", {true, false, false, true}, {false, false, false, false}},
        };
        // The order must match the columns of Row, or rows would be checked against another
        // audience's expectation.
        const char *visibilities[] = {"public", "private", "include", "exclude"};
        for (int v = 0; v < 4; ++v) {
            for (const Row &r : rows)
                QTest::addRow("%s as %s", visibilities[v], r.viewer)
                    << QString::fromLatin1(visibilities[v]) << QString::fromLatin1(r.viewer) << r.page[v] << r.feed[v];
        }
    }
    // Each row builds the same people from scratch, varies only the post's audience and the
    // reader, and then asks the service through the reader's own session.
    void audience()
    {
        QFETCH(QString, visibility);
        QFETCH(QString, viewer);
        QFETCH(bool, onPage);
        QFETCH(bool, inFeed);
        Service service;
        QHash<QString, Account> a;
        for (const char *name : {"ann", "bob", "cat", "dan", "hal", "eve", "gus", "fay"})
            a.insert(QString::fromLatin1(name), service.account(QString::fromLatin1(name)));
        // fay is left out, which is what makes her the stranger.
        for (const char *name : {"bob", "cat", "dan", "hal", "eve", "gus"})
            service.server.makeFriends(a[QStringLiteral("ann")].userID, a[QString::fromLatin1(name)].userID);
        MomentsApi ann(a[QStringLiteral("ann")].session);
        // The answer is a list of tags. Its size is checked because tags[0].id goes into the
        // post's audience below.
        const QList<MomentTag> tags =
            valueOf(ann.saveTag(QString(), {a[QStringLiteral("cat")].userID}, QStringLiteral("同事")));
        QCOMPARE(tags.size(), 1);
        // The block is in place before the post exists, and so is gus's mute, which he sets in his
        // own preferences with his own session.
        QVERIFY(succeeds([&]() -> QCoro::Task<void> {
            co_await ann.setPrefs(one("blockAdd", jstr(a[QStringLiteral("eve")].userID)));
        }()));
        MomentsApi gus(a[QStringLiteral("gus")].session);
        QVERIFY(succeeds([&]() -> QCoro::Task<void> {
            co_await gus.setPrefs(one("muteAdd", jstr(a[QStringLiteral("ann")].userID)));
        }()));
        // Only this row changes the setting. The other stranger row relies on strangers being
        // allowed by default.
        if (viewer == QLatin1String("stranger, strangers off")) {
            QVERIFY(succeeds([&]() -> QCoro::Task<void> { co_await ann.setPrefs(one("strangers", false)); }()));
        }

        json::object body;
        body["clientID"] = "d1";
        body["text"] = "看这里";
        body["visibility"] = jstr(visibility);
        if (visibility == QLatin1String("include")) {
            // eve is listed although she is blocked, so the block has to win. cat is not listed
            // and can get in only through the tag.
            body["users"] = json::array{jstr(a[QStringLiteral("bob")].userID), jstr(a[QStringLiteral("eve")].userID)};
            body["tags"] = json::array{jstr(tags[0].id)};
        } else if (visibility == QLatin1String("exclude")) {
            // dan is shut out by name and cat only through the tag, so both ways of excluding are
            // covered.
            body["users"] = json::array{jstr(a[QStringLiteral("dan")].userID)};
            body["tags"] = json::array{jstr(tags[0].id)};
        }
        const Moment post = valueOf(ann.create(body));
        QVERIFY(!post.id.isEmpty());

        // The keys must equal the viewer names in audience_data(). An unknown name would look up
        // an empty one, and a[...] would then insert a blank account instead of failing. Both
        // stranger rows are fay.
        const QHash<QString, QString> who{
            {"author", "ann"},
            {"friend", "hal"},
            {"listed friend", "bob"},
            {"tag member", "cat"},
            {"excluded friend", "dan"},
            {"blocked friend", "eve"},
            {"stranger, strangers on", "fay"},
            {"stranger, strangers off", "fay"},
            {"muted the author", "gus"},
        };
        MomentsApi reader(a[who.value(viewer)].session);
        const MomentPage page = valueOf(reader.user(a[QStringLiteral("ann")].userID, QString()));
        QCOMPARE(holds(page, post.id), onPage);
        // The page is marked as limited for strangers under either setting. The blocked friend
        // gets an empty page without that mark.
        QCOMPARE(page.profile.limited, viewer.startsWith(QLatin1String("stranger")));
        const MomentPage feed = valueOf(reader.feed(QString()));
        QCOMPARE(holds(feed, post.id), inFeed);

        // One rule for every read and action: the post itself and a like.
        const auto read = settle(reader.post(post.id));
        // Reading by ID follows the page and not the feed: gus can open a public post that his
        // feed leaves out.
        QCOMPARE(!read->error, onPage);
        // The like is tried only where the post is hidden, and must give the same "gone" text as a
        // post that does not exist. Likes by viewers who can see it are not covered here.
        if (!onPage) {
            const auto e = failureOf(reader.like(post.id, true));
            QVERIFY(e);
            QCOMPARE(e->message, QStringLiteral("这条朋友圈已经看不到了"));
        }
    }

    // ann makes 12 posts without naming an audience, and fay, who is no friend, sees the newest 10
    // of them.
    void strangersSeeTheLastTenPublic()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account fay = service.account(QStringLiteral("fay"));
        MomentsApi api(ann.session);
        QStringList ids;
        for (int i = 0; i < 12; ++i) {
            json::object body;
            // Each post needs its own client ID, because a repeated one would return the earlier
            // post instead of making a new one.
            body["clientID"] = jstr(QStringLiteral("d%1").arg(i));
            body["text"] = jstr(QString::number(i));
            ids.append(valueOf(api.create(body)).id);
        }
        MomentsApi reader(fay.session);
        const MomentPage first = valueOf(reader.user(ann.userID, QString()));
        QCOMPARE(first.items.size(), 10);
        // The newest comes first: ids is in order of creation, so the page runs from ids[11] down
        // to ids[2].
        QCOMPARE(first.items.first().id, ids.last());
        QVERIFY(first.profile.limited);
        // Strangers may look but not act on what they see.
        QVERIFY(!first.items.first().canInteract);
        // The limit holds for direct reads too: ids[0] lies outside the last ten and cannot be
        // opened by its ID.
        QVERIFY(failureOf(reader.post(ids.first())));
    }
};

ZINDLE_TEST(TestMomentsAudience)
#include "tst_moments_audience.moc"
