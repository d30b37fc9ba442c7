// The moments records read leniently and written back faithfully, the card of a
// shared post both ways, the feed cache value, and the relative time on a fixed
// clock.

#include "test_main.h"

#include "core/clock.h"
#include "core/json.h"
#include "core/lang.h"
#include "moments/moment_labels.h"
#include "services/moments_records.h"

#include <QScopeGuard>
#include <QTest>
#include <QTimeZone>

using namespace mv;

namespace {

// The parse result is dereferenced unchecked, so the text must be valid JSON. Malformed input is
// tested through readers that take the raw text themselves, such as MomentShare::from and
// readMomentsCacheValue.
json::value parsed(const char *text) { return *parseJson(QByteArray(text)); }

// Built in UTC so that the same arguments give the same milliseconds on every machine.
qint64 utcMs(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()).toMSecsSinceEpoch();
}

} // namespace

// Qt Test runs the private slots as tests: a slot with a matching _data slot runs once per row,
// initTestCase runs once before them all, and cleanup runs after every test and every row. Because
// Q_OBJECT sits in a .cpp, the generated .moc has to be included at the end.
class TestMomentRecords : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The expected day labels come from UTC dates, so local time must be UTC too, or
        // "yesterday" could fall on another day on a machine in a different zone.
        qputenv("TZ", "UTC");
        mvApplyLang(MvLang::zh);
    }
    void cleanup()
    {
        // timeLabel installs a clock that lives on its own stack, so the pointer must be dropped
        // before the next row runs. Doing it here also covers a row that stopped early at a failed
        // comparison.
        Clock::install(nullptr);
        // timeLabel leaves the language at English, while its own next row and labels() expect
        // Chinese from the start.
        mvApplyLang(MvLang::zh);
    }

    void lenientPost()
    {
        // One record with a wrong or odd kind of value in most fields. Numbers and text stand in
        // for each other in id and at, booleans are strict, and a bad entry costs only itself, not
        // the whole post.
        const Moment m = Moment::from(parsed("{\"id\":7,\"mine\":\"true\",\"liked\":true,\"at\":\"1700\","
                                             "\"visibility\":\"\","
                                             "\"images\":[{\"url\":\"u\",\"w\":\"640\",\"h\":480.7},5],"
                                             "\"video\":{\"url\":\"\",\"cover\":\"c\"},\"tags\":[\"a\",null,5],"
                                             "\"comments\":[{\"id\":\"c1\",\"reply\":\"bob\",\"mine\":1}]}"));
        QCOMPARE(m.id, QStringLiteral("7"));
        // The text "true" does not count as true; liked, given as a JSON true, does.
        QVERIFY(!m.mine);
        QVERIFY(m.liked);
        QCOMPARE(m.at, 1700);
        QCOMPARE(m.visibility, QStringLiteral("public"));
        // The bare 5 in the list is not an object and is dropped.
        QCOMPARE(m.images.size(), 1);
        QCOMPARE(m.images[0].w, 640);
        // 480.7 is cut to 480, where rounding would give 481.
        QCOMPARE(m.images[0].h, 480);
        // A video with an empty url reads as no video, even though it has a cover.
        QVERIFY(!m.video);
        QVERIFY(!m.link);
        // Unlike images, tags lose no entries: null becomes an empty string and 5 becomes "5", so
        // positions are kept.
        QCOMPARE(m.tags, (QStringList{"a", "", "5"}));
        QCOMPARE(m.comments.size(), 1);
        // A reply has to be a person object; the plain text "bob" gives none.
        QVERIFY(!m.comments[0].reply);
        QVERIFY(!m.comments[0].mine);
        QCOMPARE(m.thumb(), QStringLiteral("u"));

        // Text that is no number gives time 0, a tags value that is no list gives an empty list,
        // and an author that is no object gives a default person.
        const Moment odd = Moment::from(parsed("{\"at\":\"soon\",\"tags\":\"x\",\"author\":3}"));
        QCOMPARE(odd.at, 0);
        QVERIFY(odd.tags.isEmpty());
        QCOMPARE(odd.author, MomentPerson{});
        QCOMPARE(odd.thumb(), QString());
        // An array in place of the post object still yields a post, with its fields empty, rather
        // than a failure.
        QCOMPARE(Moment::from(parsed("[1,2]")).id, QString());
    }

    void roundTripKeepsNumbersApart()
    {
        const Moment m = Moment::from(parsed("{\"id\":\"p\",\"author\":{\"userID\":\"u1\",\"nickname\":\"A\","
                                             "\"faceURL\":\"f\",\"gone\":true},"
                                             "\"text\":\"hi\",\"video\":{\"url\":\"v\",\"cover\":\"c\","
                                             "\"seconds\":12,\"w\":720,\"h\":1280},"
                                             "\"link\":{\"url\":\"https://"
                                             "x\",\"title\":\"t\"},\"at\":5,\"likes\":[{\"userID\":\"u2\"}],"
                                             "\"comments\":[{\"id\":\"c\",\"user\":{\"userID\":\"u2\"},"
                                             "\"reply\":{\"userID\":\"u1\"},\"text\":\"yo\","
                                             "\"at\":6,\"mine\":true,\"canDelete\":true}],\"canInteract\":"
                                             "true,\"visibility\":\"include\","
                                             "\"users\":[{\"userID\":\"u3\"}],\"tags\":[\"t1\"],\"mentions\":"
                                             "[{\"userID\":\"u4\"}]}"));
        QVERIFY(m.video);
        QCOMPARE(m.video->seconds, 12.0);
        const json::object written = m.toJson();
        // The input has the integer 12, but seconds is written as a double while at stays an
        // integer. The kinds are checked directly because comparing values alone would not show a
        // mix-up.
        QVERIFY(written.at("video").as_object().at("seconds").is_double());
        QVERIFY(written.at("at").is_int64());
        QVERIFY(written.at("link").is_object());
        QCOMPARE(Moment::from(written), m);
        // Comparing the text as well as the records shows that a second write changes nothing,
        // including key order and number format.
        QCOMPARE(toJsonText(Moment::from(written).toJson()), toJsonText(written));

        QStringList keys;
        for (const auto &kv : written)
            keys.append(qstr(kv.key()));
        // The list fixes both the order and the presence of keys: images, mine and liked are
        // written although the input post left them out.
        QCOMPARE(keys,
                 (QStringList{"id", "author", "text", "images", "video", "link", "at", "mine", "liked", "likes",
                              "comments", "canInteract", "visibility", "users", "tags", "mentions"}));
        // A missing video is written as null, so the key is still there.
        QVERIFY(Moment{}.toJson().at("video").is_null());
    }

    void prefsAndProfile_data()
    {
        // The strangers column is raw JSON pasted in as the value, and an empty one means the key
        // is left out. Only a real JSON false turns the setting off; null, 0 and the text "false"
        // leave it on.
        QTest::addColumn<QString>("strangers");
        QTest::addColumn<bool>("expected");
        QTest::addRow("absent") << "" << true;
        QTest::addRow("null") << "null" << true;
        QTest::addRow("text false") << "\"false\"" << true;
        QTest::addRow("zero") << "0" << true;
        QTest::addRow("false") << "false" << false;
        QTest::addRow("true") << "true" << true;
    }
    void prefsAndProfile()
    {
        QFETCH(QString, strangers);
        QFETCH(bool, expected);
        const QString text = strangers.isEmpty() ? QStringLiteral("{\"range\":\"\",\"mute\":[{\"userID\":\"m\"}]}")
                                                 : QStringLiteral("{\"strangers\":%1}").arg(strangers);
        const MomentPrefs p = MomentPrefs::from(jsonMap(*parseJson(text)));
        QCOMPARE(p.strangers, expected);
        // Covers two cases: range is empty text in the "absent" row and missing in the others, and
        // both read as "all".
        QCOMPARE(p.range, QStringLiteral("all"));
        // Only the text used for the "absent" row carries a mute list. The next check shows that
        // muting someone does not also block them.
        QCOMPARE(p.mutes(QStringLiteral("m")), strangers.isEmpty());
        QVERIFY(!p.blocks(QStringLiteral("m")));
        QCOMPARE(MomentProfile::from(parsed("{\"range\":\"\"}")).range, QStringLiteral("all"));
    }

    void shareCard_data()
    {
        // In rows marked invalid the last three columns are fillers, since the test returns before
        // reading them.
        QTest::addColumn<QString>("card");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("userID");
        QTest::addColumn<QString>("media");
        QTest::addColumn<qint64>("count");
        QTest::addRow("empty") << "" << false << ""
                               << "" << qint64(0);
        QTest::addRow("not json") << "{oops" << false << ""
                                  << "" << qint64(0);
        QTest::addRow("other type") << "{\"type\":\"sticker\",\"userID\":\"u\"}" << false << ""
                                    << "" << qint64(0);
        QTest::addRow("empty user") << "{\"type\":\"moment\",\"userID\":\"\"}" << false << ""
                                    << "" << qint64(0);
        QTest::addRow("numeric user") << "{\"type\":\"moment\",\"userID\":42}" << true << "42"
                                      << "text" << qint64(0);
        // A count is taken from text or from an integer, but 3.0 in the next row gives 0, unlike
        // image sizes, where a fraction is cut off.
        QTest::addRow("count text") << "{\"type\":\"moment\",\"userID\":\"u\",\"count\":\"3\"}" << true << "u"
                                    << "text" << qint64(3);
        QTest::addRow("count double") << "{\"type\":\"moment\",\"userID\":\"u\",\"count\":3.0}" << true << "u"
                                      << "text" << qint64(0);
        // A null media falls back to "text", while an empty string in the next row is kept as it
        // is.
        QTest::addRow("media null") << "{\"type\":\"moment\",\"userID\":\"u\",\"media\":null}" << true << "u"
                                    << "text" << qint64(0);
        QTest::addRow("media empty kept") << "{\"type\":\"moment\",\"userID\":\"u\",\"media\":\"\"}" << true << "u"
                                          << "" << qint64(0);
    }
    void shareCard()
    {
        QFETCH(QString, card);
        QFETCH(bool, valid);
        const std::optional<MomentShare> s = MomentShare::from(card);
        QCOMPARE(bool(s), valid);
        if (!s)
            return;
        QFETCH(QString, userID);
        QFETCH(QString, media);
        QFETCH(qint64, count);
        QCOMPARE(s->userID, userID);
        QCOMPARE(s->media, media);
        QCOMPARE(s->count, count);
    }

    void shareCardWrittenAndRead()
    {
        const MomentShare share{"p/1", "u", "Ann", "f", "hello", "t", "image", 4};
        const QString card = share.toCard();
        QVERIFY(card.startsWith(QStringLiteral("{\"type\":\"moment\",\"postID\":\"p/1\"")));
        // The closing brace in the match shows that count is the last key and is written as a
        // plain integer.
        QVERIFY(card.contains(QStringLiteral("\"count\":4}")));
        QCOMPARE(MomentShare::from(card), share);
    }

    void shortText()
    {
        QCOMPARE(momentShortText(QStringLiteral("  a\n\tb   c ")), QStringLiteral("a b c"));
        const QString long300 = QString(300, QLatin1Char('x'));
        // 300 characters are cut to 120 plus an ellipsis that is not part of the 120. The next
        // line shows that exactly 120 pass unchanged.
        QCOMPARE(momentShortText(long300), QString(120, QLatin1Char('x')) + QStringLiteral("…"));
        QCOMPARE(momentShortText(QString(120, QLatin1Char('y'))), QString(120, QLatin1Char('y')));
        // An emoji counts once and is never cut in half.
        QString emoji;
        for (int i = 0; i < 121; ++i)
            emoji += QStringLiteral("👍🏽");
        const QString cut = momentShortText(emoji);
        // Each emoji is a thumb plus a skin tone, two surrogate pairs or 4 UTF-16 units. Of the
        // 121, 120 are kept, so the size is 480 units plus 1 for the ellipsis.
        QCOMPARE(cut.size(), 120 * 4 + 1);
    }

    void cacheValue()
    {
        QList<Moment> posts;
        for (int i = 0; i < 120; ++i) {
            Moment m;
            m.id = QString::number(i);
            posts.append(m);
        }
        const auto stored = readMomentsCacheValue(momentsCacheValue(posts));
        // The cache value keeps the first 50 of the 120 posts, ids 0 to 49, in order.
        QCOMPARE(int(stored.size()), 50);
        QCOMPARE(Moment::from(stored.back()).id, QStringLiteral("49"));
        // The entry 1 is no object and is skipped without losing the good one after it.
        const auto mixed = readMomentsCacheValue(QByteArray("[1,{\"id\":\"a\"}]"));
        QCOMPARE(int(mixed.size()), 1);
        QCOMPARE(Moment::from(mixed[0]).id, QStringLiteral("a"));
        // JSON that is not an array, text that is not JSON and a default argument all read as an
        // empty list, so a caller needs no error path.
        QVERIFY(readMomentsCacheValue("{\"id\":1}").empty());
        QVERIFY(readMomentsCacheValue("not json").empty());
        QVERIFY(readMomentsCacheValue({}).empty());
    }

    void timeLabel_data()
    {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        const qint64 noon = utcMs(2026, 3, 10, 12, 0);
        // Time 0 means unset and gives an empty label, not a date in 1970.
        QTest::addRow("zero") << noon << qint64(0) << ""
                              << "";
        QTest::addRow("59 s") << noon << noon - 59'000 << "刚刚"
                              << "Just now";
        // A time ahead of the clock reads as just now.
        QTest::addRow("future") << noon << noon + 3'600'000 << "刚刚"
                                << "Just now";
        QTest::addRow("5 min") << noon << noon - 5 * 60'000 << "5 分钟前"
                               << "5 min ago";
        QTest::addRow("3 h") << noon << noon - 3 * 3'600'000 << "3 小时前"
                             << "3h ago";
        const qint64 early = utcMs(2026, 3, 10, 0, 30);
        // 61 minutes before 00:30 is 23:29 the day before. The calendar day wins over the hour
        // count, so this is not "1h ago".
        QTest::addRow("61 min across midnight") << early << early - 61 * 60'000 << "昨天"
                                                << "Yesterday";
        // Only 61 hours have passed, which is two full days, but the dates are three apart and the
        // label counts dates.
        QTest::addRow("three days") << noon << utcMs(2026, 3, 7, 23, 0) << "3 天前"
                                    << "3d ago";
        QTest::addRow("eight days") << noon << utcMs(2026, 3, 2, 12, 0) << "3/2"
                                    << "3/2";
        const qint64 newYear = utcMs(2027, 1, 1, 0, 10);
        // 80 minutes earlier lies in another year and still reads as yesterday; the year appears
        // only once the label is a plain date, as in the next row.
        QTest::addRow("new year's eve") << newYear << utcMs(2026, 12, 31, 22, 50) << "昨天"
                                        << "Yesterday";
        QTest::addRow("earlier year") << newYear << utcMs(2026, 12, 20, 8, 0) << "2026/12/20"
                                      << "2026/12/20";
    }
    void timeLabel()
    {
        QFETCH(qint64, now);
        QFETCH(qint64, at);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        VirtualClock clock(now);
        // The clock is installed by pointer and must outlive every momentTime call here.
        Clock::install(&clock);
        QCOMPARE(momentTime(at), zh);
        mvApplyLang(MvLang::en);
        QCOMPARE(momentTime(at), en);
    }

    // When the relative time of a set of times next reads differently; between now and
    // then every label stays as it is.
    void timeLabelNextChange_data()
    {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<QList<qint64>>("times");
        // A next of 0 means that no label will ever change, as with an empty list or only unset
        // times.
        QTest::addColumn<qint64>("next");
        const qint64 noon = utcMs(2026, 3, 10, 12, 0);
        const qint64 midnight = utcMs(2026, 3, 11, 0, 0);
        QTest::addRow("none") << noon << QList<qint64>{} << qint64(0);
        QTest::addRow("unset time") << noon << QList<qint64>{0} << qint64(0);
        QTest::addRow("30 s: a minute after it") << noon << QList<qint64>{noon - 30'000} << noon + 30'000;
        // 320 seconds have passed and the label turns at 360, so the change comes 40 seconds after
        // noon.
        QTest::addRow("5 min 20 s: its sixth minute")
            << noon << QList<qint64>{noon - 320'000} << noon - 320'000 + 6 * 60'000;
        QTest::addRow("59 min 59 s: its hour") << noon << QList<qint64>{noon - 3'599'000} << noon + 1'000;
        QTest::addRow("3 h 10 min: its fourth hour")
            << noon << QList<qint64>{noon - 190 * 60'000} << noon - 190 * 60'000 + 4 * 3'600'000;
        const qint64 late = utcMs(2026, 3, 10, 23, 45);
        // The post is from 21:30, so its third hour would come at 00:30, but midnight turns it
        // into yesterday 15 minutes from now.
        QTest::addRow("2 h 15 min before midnight: midnight first")
            << late << QList<qint64>{late - 135 * 60'000} << midnight;
        QTest::addRow("three days: midnight") << noon << QList<qint64>{utcMs(2026, 3, 7, 9, 0)} << midnight;
        // It reads as just now until it is a full minute old: one hour to reach it plus 60
        // seconds.
        QTest::addRow("ahead of the clock: a minute after it")
            << noon << QList<qint64>{noon + 3'600'000} << noon + 3'660'000;
        // The candidates are midnight, 50 minutes and 40 seconds from now; the smallest wins,
        // whatever the order of the list.
        QTest::addRow("several: the first to change")
            << noon << QList<qint64>{utcMs(2026, 3, 7, 9, 0), noon - 190 * 60'000, noon - 320'000}
            << noon - 320'000 + 6 * 60'000;
    }
    void timeLabelNextChange()
    {
        QFETCH(qint64, now);
        QFETCH(QList<qint64>, times);
        QFETCH(qint64, next);
        VirtualClock clock(now);
        Clock::install(&clock);
        // Declared after the clock, so it runs first on every way out and the clock is uninstalled
        // before it is destroyed.
        auto restore = qScopeGuard([] { Clock::install(nullptr); });
        // qint64 and int64_t can be different types of the same width, so the list is copied
        // element by element.
        const QList<int64_t> asked(times.begin(), times.end());
        QCOMPARE(qint64(momentTimeNextChange(asked)), next);
        // With nothing due to change there is no moment to step the clock to.
        if (next == 0)
            return;
        QStringList before;
        for (const qint64 at : times)
            before << momentTime(at);
        // Unchanged up to the last millisecond before the change ...
        clock.advance(next - 1 - now);
        QStringList still;
        for (const qint64 at : times)
            still << momentTime(at);
        QCOMPARE(still, before);
        // ... and the first to change reads otherwise at it.
        clock.advance(1);
        QStringList after;
        for (const qint64 at : times)
            after << momentTime(at);
        // The whole lists are compared because only the earliest label has to differ; the others
        // may still read the same.
        QVERIFY2(after != before, qPrintable(after.join(QLatin1Char(','))));
    }

    void labels()
    {
        QCOMPARE(momentVisibilityLabel(QStringLiteral("include")), QStringLiteral("部分可见"));
        // An unknown visibility gets the label for public, and an empty range below gets the one
        // for all, matching the defaults used when records are read.
        QCOMPARE(momentVisibilityLabel(QStringLiteral("?")), QStringLiteral("公开"));
        QCOMPARE(momentRangeLabel(QStringLiteral("6m")), QStringLiteral("最近半年"));
        QCOMPARE(momentRangeLabel(QString()), QStringLiteral("全部"));
    }
};

ZINDLE_TEST(TestMomentRecords)
#include "tst_moment_records.moc"
