// The settings store: typed values, every key's default and type, forgetting,
// environment adoption, the verification-code send log on virtual time, and stores
// that cannot be opened or written.

#include "test_main.h"

#include "core/account_scope.h"
#include "core/appearance.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/stored_setting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace mv;

namespace {
using StoreRead = std::function<QVariant()>;
using StoreWrite = std::function<void()>;

// Compares JSON by its text, so a row can state the expected value as a literal and a failure
// prints something readable.
QVariant jsonVariant(const json::value &v) { return QString::fromUtf8(toJsonBytes(v)); }
// Wraps the objects in one array in their given order, so both their contents and their order are
// compared.
QVariant mapsVariant(const std::vector<json::object> &maps)
{
    json::array a;
    for (const auto &m : maps)
        a.emplace_back(m);
    return jsonVariant(a);
}
// An absent value becomes an invalid QVariant, so a row can expect "nothing stored" as QVariant()
// and tell it from a stored zero.
QVariant optionalVariant(const std::optional<double> &v) { return v ? QVariant(*v) : QVariant(); }
QVariant langVariant(const std::optional<MvLang> &v) { return v ? QVariant(mvLangName(*v)) : QVariant(); }

// For literals in this test only: value() has no fallback, so the text must be a valid JSON
// object.
json::object object(const char *text) { return parseJsonObject(QByteArray(text)).value(); }

// The permission bits of a file or folder (-1 when it cannot be read).
int modeOf(const QString &path)
{
    // stat gives the type of the file and its permissions in one number. The mask 07777 keeps the
    // permission bits with the set-id and sticky bits, so a folder made with mode 0700 compares
    // equal to 0700.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// While it lives, a write that would make a file longer fails as on a full disk (also
// for a user whom file permissions do not stop).
class NoFileGrowth {
public:
    // The limit holds for the whole process, not just for the store, so an instance should live
    // only around the write that is meant to fail.
    NoFileGrowth()
    {
        ::getrlimit(RLIMIT_FSIZE, &m_limit);
        // The default action of SIGXFSZ ends the process. With the signal ignored, the write
        // returns an error instead, which is what the store has to handle. This must come before
        // the limit is lowered.
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit drops to zero. Lowering the hard limit too would keep an ordinary
        // user from raising it again in the destructor.
        const rlimit none{0, m_limit.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    // Undone in reverse order: the limit goes back while the signal is still ignored, so no write
    // in between can end the process.
    ~NoFileGrowth()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_limit);
        std::signal(SIGXFSZ, m_signal);
    }
    // A copy would put the limit back when it is destroyed, while the original still counts on it.
    NoFileGrowth(const NoFileGrowth &) = delete;
    NoFileGrowth &operator=(const NoFileGrowth &) = delete;

private:
    rlimit m_limit{};
    // The handler that was in place before, kept so the destructor can give it back.
    void (*m_signal)(int) = nullptr;
};

// The per-account rows append this ID to a key prefix, which gives keys such as
// "zindle.left.groups.u1001".
const QString kUser = QStringLiteral("u1001");

// The settings of features, declared as a feature declares them over the store.
StoredSetting<bool> alertsSetting() { return StoredSetting<bool>(keys::alerts, true); }
StoredSetting<bool> bannersSetting() { return StoredSetting<bool>(keys::banners, true); }
StoredSetting<QString> alertSoundSetting() { return StoredSetting<QString>(keys::alertSound, QStringLiteral("default")); }
// No default is given, so read() yields an empty text when nothing is stored.
StoredSetting<QString> ringSoundSetting() { return StoredSetting<QString>(keys::ringSound); }
// The rows read this one with find() and not read(), because no width stored has to be told apart
// from a width.
StoredSetting<double> listWidthSetting() { return StoredSetting<double>(keys::listWidth); }
StoredSetting<bool> pushGuideSetting() { return StoredSetting<bool>(keys::pushGuideSeen, false); }
// The format parameter stores the list as JSON in a text value. A list written with setStringList
// is therefore the wrong type for this key, the reverse of the account lists below.
StoredSetting<QStringList, setting_format::JsonTexts> recentEmojiSetting()
{
    return StoredSetting<QStringList, setting_format::JsonTexts>(keys::recentEmoji);
}
// Holds only the key's prefix. The account is passed with each read, save or clear, so one
// constant serves all accounts.
const AccountSetting<QStringList> kLeftGroups{keys::leftGroupsPrefix};
const AccountSetting<QStringList> kFriendNotices{keys::friendNoticePrefix};
const AccountSetting<QStringList> kErasedPeers{keys::erasedPeersPrefix};
const AccountSetting<json::object, setting_format::JsonObject> kChannels{keys::channelsPrefix};
const AccountSetting<std::vector<json::object>, setting_format::JsonObjects> kMomentsFeed{keys::momentsFeedPrefix};

// The signed-in account the per-account settings belong to.
const AccountScope &account()
{
    // Built on first use and then shared, so the rows' lambdas can call account() at any time
    // without capturing anything. Only the first field of the session is filled in.
    static AccountScope scope(Session{kUser, {}, {}, {}});
    return scope;
}
} // namespace

// Data rows below carry whole functions as columns, which QVariant can hold only for registered
// types.
Q_DECLARE_METATYPE(StoreRead)
Q_DECLARE_METATYPE(StoreWrite)

class TestLocalStore : public QObject {
    Q_OBJECT
private slots:
    // Reads the language state before changing it, since mvApplyLang overwrites both values.
    void initTestCase()
    {
        m_lang = mvLang();
        m_langExplicit = mvLangExplicit();
        mvApplyLang(MvLang::zh);
    }
    // Gives back nullopt when no language had been chosen, so that later tests do not inherit an
    // explicit choice.
    void cleanupTestCase()
    {
        mvApplyLang(m_langExplicit ? std::optional<MvLang>(m_lang) : std::nullopt);
        LocalStore::close();
    }
    // Runs before each test function and each data row. Every run gets a database file of its own,
    // so nothing stored by one row can reach the next, and time comes from the virtual clock.
    void init()
    {
        QVERIFY(m_dir.isValid());
        // The counter goes up before use and makes the name unique within the one temporary folder
        // that all runs share.
        m_path = m_dir.filePath(QStringLiteral("settings-%1.sqlite").arg(++m_count));
        LocalStore::openAt(m_path);
        QVERIFY(LocalStore::isUsable());
        Clock::install(&m_clock);
    }
    // The notice and the forgetter may hold references to local variables of the test that has
    // just returned. The notice is cleared first and the forgetter before close(), so neither can
    // be called with those variables gone.
    void cleanup()
    {
        LocalStore::setUnkeptNotice({});
        Clock::install(nullptr);
        LocalStore::setAccountForgetter({});
        LocalStore::close();
    }

    // --- Typed values ---

    void typedValuesRoundTripAndWrongTypesReadAsAbsent()
    {
        // The same key is used for every type in turn, so each set call must replace both the
        // value and its type. The getters of other types then have to answer "absent" and not
        // convert.
        const QString k = QStringLiteral("zindle.test");
        QVERIFY(!LocalStore::contains(k));
        QVERIFY(!LocalStore::getString(k));

        LocalStore::setString(k, QStringLiteral("文字 😀"));
        QCOMPARE(LocalStore::getString(k), std::optional<QString>(QStringLiteral("文字 😀")));
        QVERIFY(!LocalStore::getInt(k));
        QVERIFY(!LocalStore::getStringList(k));

        // This is 2^53 + 1, the first whole number a double cannot hold. A store that passed
        // integers through a double would return 2^53.
        LocalStore::setInt(k, int64_t(1) << 53 | 1);
        QCOMPARE(LocalStore::getInt(k), std::optional<int64_t>((int64_t(1) << 53) | 1));
        QVERIFY(!LocalStore::getDouble(k));
        QVERIFY(!LocalStore::getBool(k));
        QVERIFY(!LocalStore::getString(k));

        LocalStore::setDouble(k, 1.05);
        QCOMPARE(LocalStore::getDouble(k), std::optional<double>(1.05));
        QVERIFY(!LocalStore::getInt(k));

        LocalStore::setDouble(k, 2.0);
        QVERIFY(!LocalStore::getInt(k)); // a whole double stays a double

        LocalStore::setBool(k, false);
        QCOMPARE(LocalStore::getBool(k), std::optional<bool>(false));
        QVERIFY(!LocalStore::getInt(k));

        // An empty entry, a comma and quotes would each break a format that merely joins the
        // entries with a separator.
        const QStringList list{QStringLiteral("b"), QString(), QStringLiteral("a,\"x\""), QStringLiteral("群")};
        LocalStore::setStringList(k, list);
        QCOMPARE(LocalStore::getStringList(k), std::optional<QStringList>(list));
        QVERIFY(!LocalStore::getString(k));
        // An empty list is a value and must not read as absent.
        LocalStore::setStringList(k, {});
        QCOMPARE(LocalStore::getStringList(k), std::optional<QStringList>(QStringList{}));

        // A null QString is stored as an empty text. The key exists afterwards, which is different
        // from removing it.
        LocalStore::setString(k, QString());
        QCOMPARE(LocalStore::getString(k), std::optional<QString>(QString()));
        QVERIFY(LocalStore::contains(k));

        LocalStore::remove(k);
        QVERIFY(!LocalStore::contains(k));
        LocalStore::remove(k); // removing an absent key is harmless
    }

    // Keys go in unsorted and are listed in order. "oth" removes "other": a prefix is any
    // beginning of the key, not a whole part that ends at a dot.
    void keysAreListedSortedAndRemovedByPrefix()
    {
        for (const char *k : {"zindle.b", "zindle.a.1", "zindle.a.2", "other"})
            LocalStore::setBool(QString::fromLatin1(k), true);
        QCOMPARE(LocalStore::allKeys(), (QStringList{QStringLiteral("other"), QStringLiteral("zindle.a.1"),
                                                     QStringLiteral("zindle.a.2"), QStringLiteral("zindle.b")}));
        LocalStore::removeWithPrefixes({QStringLiteral("zindle.a."), QStringLiteral("oth")});
        QCOMPARE(LocalStore::allKeys(), QStringList{QStringLiteral("zindle.b")});
    }

    void writesAreCommittedBeforeTheCallReturns()
    {
        // A little over 5 MiB, so the promise is checked for a large value too and not only for
        // one that fits in a few pages.
        const QString big(5 * 1024 * 1024 + 3, QLatin1Char('x'));
        LocalStore::setString(QStringLiteral("zindle.box.u1"), big);
        LocalStore::setInt(QStringLiteral("zindle.n"), 7);

        // Another connection sees both at once, without the store being closed.
        {
            // The connection has its own name, so it is separate from the store's and sees only
            // what has been committed.
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst.reader"));
            other.setDatabaseName(m_path);
            QVERIFY(other.open());
            QSqlQuery q(other);
            QVERIFY(q.exec(QStringLiteral("SELECT key, length(value) FROM settings ORDER BY key")));
            QMap<QString, qint64> seen;
            while (q.next())
                seen.insert(q.value(0).toString(), q.value(1).toLongLong());
            // The column's length equals that of the text, so nothing is added to the value as it
            // is stored.
            QCOMPARE(seen.value(QStringLiteral("zindle.box.u1")), qint64(big.size()));
            QVERIFY(seen.contains(QStringLiteral("zindle.n")));
            // The query is ended before its connection closes. The block then destroys the query
            // and the database object, which has to happen before removeDatabase, or Qt warns that
            // the connection is still in use.
            q.finish();
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("tst.reader"));

        // And the next run reads them.
        LocalStore::close();
        LocalStore::openAt(m_path);
        // The large text has to survive closing and reopening as well, at its full length.
        QCOMPARE(LocalStore::getString(QStringLiteral("zindle.box.u1"))->size(), big.size());
        QCOMPARE(LocalStore::getInt(QStringLiteral("zindle.n")), std::optional<int64_t>(7));
    }

    // --- Every key: default, round trip, wrong type ---

    void keyDefaultsAndTypes_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<StoreRead>("read");
        QTest::addColumn<QVariant>("fallback");
        QTest::addColumn<StoreWrite>("write");
        QTest::addColumn<QVariant>("written");
        QTest::addColumn<StoreWrite>("writeWrongType");

        const QString u = kUser;
        // newRow expects each streamed value to have exactly its column's type. The parameters of
        // this helper turn lambdas into StoreRead or StoreWrite and plain values into QVariant.
        auto row = [](const char *name, const QString &key, StoreRead read, QVariant fallback, StoreWrite write,
                      QVariant written, StoreWrite wrong) {
            QTest::newRow(name) << key << read << fallback << write << written << wrong;
        };
        auto k = [](const char *key) { return QString::fromLatin1(key); };

        // The wrong-type value is chosen to look right: the text "false" must not be parsed. If it
        // were, the last read would give false and not the default, true.
        row("alerts", k("zindle.alerts"), [] { return QVariant(alertsSetting().read()); }, true,
            [] { alertsSetting().save(false); }, false,
            [] { LocalStore::setString(QStringLiteral("zindle.alerts"), QStringLiteral("false")); });
        // Likewise the integer 0 must not pass for false, so the default, true, has to come back.
        row("banners", k("zindle.alert.banner"), [] { return QVariant(bannersSetting().read()); }, true,
            [] { bannersSetting().save(false); }, false,
            [] { LocalStore::setInt(QStringLiteral("zindle.alert.banner"), 0); });
        row("alert sound", k("zindle.alert.sound"), [] { return QVariant(alertSoundSetting().read()); },
            QStringLiteral("default"), [] { alertSoundSetting().save(QStringLiteral("ding")); },
            QStringLiteral("ding"), [] { LocalStore::setInt(QStringLiteral("zindle.alert.sound"), 3); });
        row("ring sound", k("zindle.ring.sound"), [] { return QVariant(ringSoundSetting().read()); }, QString(),
            [] { ringSoundSetting().save(QStringLiteral("bell")); }, QStringLiteral("bell"),
            [] { LocalStore::setBool(QStringLiteral("zindle.ring.sound"), true); });
        // 300 would be a plausible width, but it is an integer and the setting wants a double, so
        // it reads as absent.
        row("list width", k("zindle.desk.listWidth"), [] { return optionalVariant(listWidthSetting().find()); },
            QVariant(), [] { listWidthSetting().save(312.5); }, 312.5,
            [] { LocalStore::setInt(QStringLiteral("zindle.desk.listWidth"), 300); });
        row("push guide seen", k("zindle.push.guide.seen"), [] { return QVariant(pushGuideSetting().read()); },
            false, [] { pushGuideSetting().save(true); }, true,
            [] { LocalStore::setString(QStringLiteral("zindle.push.guide.seen"), QStringLiteral("true")); });
        row("desk scale", k("zindle.desk.scale"), [] { return QVariant(storedDeskScale()); }, 1.05,
            [] { storeDeskScale(1.2); }, 1.2,
            [] { LocalStore::setString(QStringLiteral("zindle.desk.scale"), QStringLiteral("1.2")); });
        row("theme", k("zindle.theme"), [] { return QVariant(themeModeName(storedThemeMode())); },
            QStringLiteral("system"), [] { storeThemeMode(ThemeMode::dark); }, QStringLiteral("dark"),
            [] { LocalStore::setBool(QStringLiteral("zindle.theme"), true); });
        row("language", k("zindle.lang"), [] { return langVariant(storedLang()); }, QVariant(),
            [] { storeLang(MvLang::zhHant); }, QStringLiteral("zhHant"),
            [] { LocalStore::setInt(QStringLiteral("zindle.lang"), 2); });
        // The text holds a well-formed JSON list, yet this setting wants a value stored as a list,
        // so it reads as empty.
        row("left groups", k("zindle.left.groups.") + u, [] { return QVariant(kLeftGroups.read(account())); },
            QStringList(), [] { kLeftGroups.save(account(), {QStringLiteral("g2"), QStringLiteral("g1")}); },
            QStringList{QStringLiteral("g2"), QStringLiteral("g1")},
            [] { LocalStore::setString(QStringLiteral("zindle.left.groups.") + kUser, QStringLiteral(R"(["g1"])")); });
        row("friend notices", k("zindle.friend.notice.") + u,
            [] { return QVariant(kFriendNotices.read(account())); }, QStringList(),
            [] { kFriendNotices.save(account(), {QStringLiteral("n1")}); }, QStringList{QStringLiteral("n1")},
            [] { LocalStore::setBool(QStringLiteral("zindle.friend.notice.") + kUser, true); });
        row("erased peers", k("zindle.erased.peers.") + u, [] { return QVariant(kErasedPeers.read(account())); },
            QStringList(), [] { kErasedPeers.save(account(), {QStringLiteral("p1"), QStringLiteral("p2")}); },
            QStringList{QStringLiteral("p1"), QStringLiteral("p2")},
            [] { LocalStore::setString(QStringLiteral("zindle.erased.peers.") + kUser, QStringLiteral("p1")); });
        // Here the types are the other way round: the setting keeps JSON in a text, so a real
        // string list is the wrong type. The second emoji consists of two code points and must
        // stay in one piece.
        row("recent emoji", k("zindle.emoji.recent"), [] { return QVariant(recentEmojiSetting().read()); },
            QStringList(), [] { recentEmojiSetting().save({QStringLiteral("😀"), QStringLiteral("👍🏽")}); },
            QStringList{QStringLiteral("😀"), QStringLiteral("👍🏽")},
            [] { LocalStore::setStringList(QStringLiteral("zindle.emoji.recent"), {QStringLiteral("😀")}); });
        // The number 2.0 has to come back as 2.0. Turning into 2 on the way through the text would
        // mean it had changed from a double to an integer.
        row("channel store", k("zindle.channels.") + u, [] { return jsonVariant(kChannels.read(account())); },
            QStringLiteral("{}"), [] { kChannels.save(account(), object(R"({"c9":{"seq":2.0}})")); },
            QStringLiteral(R"({"c9":{"seq":2.0}})"),
            [] { LocalStore::setInt(QStringLiteral("zindle.channels.") + kUser, 4); });
        // An empty object in the list is kept as an entry of its own; it is not treated as
        // missing.
        row("moments feed", k("moments_feed_") + u, [] { return mapsVariant(kMomentsFeed.read(account())); },
            QStringLiteral("[]"), [] { kMomentsFeed.save(account(), {object(R"({"id":"m1"})"), object("{}")}); },
            QStringLiteral(R"([{"id":"m1"},{}])"),
            [] { LocalStore::setStringList(QStringLiteral("moments_feed_") + kUser, {QStringLiteral("{}")}); });
    }
    // Takes one key through its whole life: never written, written, reopened, overwritten with
    // another type and removed. Both the mistyped and the removed value must lead back to the same
    // fallback.
    void keyDefaultsAndTypes()
    {
        QFETCH(QString, key);
        QFETCH(StoreRead, read);
        QFETCH(QVariant, fallback);
        QFETCH(StoreWrite, write);
        QFETCH(QVariant, written);
        QFETCH(StoreWrite, writeWrongType);

        QCOMPARE(read(), fallback);
        // Reading must not write the default into the store; otherwise a default changed later
        // would not reach users who had only read the old one.
        QVERIFY(!LocalStore::contains(key));
        write();
        QVERIFY(LocalStore::contains(key));
        QCOMPARE(read(), written);
        // The value is in the store, not only in memory.
        LocalStore::close();
        LocalStore::openAt(m_path);
        QCOMPARE(read(), written);
        writeWrongType();
        QCOMPARE(read(), fallback);
        LocalStore::remove(key);
        QCOMPARE(read(), fallback);
    }

    // Saves for one account and reads for two. The full key is checked directly as well, since it
    // must be the prefix followed by the account's ID and nothing else.
    void accountSettingsAreKeptApartPerAccount()
    {
        AccountScope first(Session{QStringLiteral("u1"), {}, {}, {}});
        AccountScope second(Session{QStringLiteral("u2"), {}, {}, {}});
        kLeftGroups.save(first, {QStringLiteral("g1")});
        QCOMPARE(kLeftGroups.read(first), QStringList{QStringLiteral("g1")});
        QCOMPARE(kLeftGroups.read(second), QStringList());
        QCOMPARE(LocalStore::getStringList(QStringLiteral("zindle.left.groups.u1")), QStringList{QStringLiteral("g1")});
        kLeftGroups.clear(first);
        // find() is used because read() gives an empty list both for a cleared setting and for one
        // stored empty.
        QVERIFY(!kLeftGroups.find(first));
    }

    // All these values have the right stored type, text, but contents the setting does not expect.
    // Unusable contents give the default, while a list with some bad entries keeps the good ones.
    void storedJsonThatIsOddReadsLeniently_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<StoreRead>("read");
        QTest::addColumn<QVariant>("expected");

        const StoreRead channels = [] { return jsonVariant(kChannels.read(account())); };
        const StoreRead feed = [] { return mapsVariant(kMomentsFeed.read(account())); };
        const StoreRead emoji = [] { return QVariant(recentEmojiSetting().read()); };
        const QString chan = QStringLiteral("zindle.channels.") + kUser;
        const QString mom = QStringLiteral("moments_feed_") + kUser;
        const QString emo = QStringLiteral("zindle.emoji.recent");

        QTest::newRow("channels: a text") << chan << QStringLiteral(R"("x")") << channels
                                          << QVariant(QStringLiteral("{}"));
        QTest::newRow("channels: not JSON") << chan << QStringLiteral("nope") << channels
                                            << QVariant(QStringLiteral("{}"));
        // Numbers, texts, null and nested lists are dropped one by one; the two objects around
        // them survive in their order.
        QTest::newRow("feed: only objects kept")
            << mom << QStringLiteral(R"([{"a":1},2,"x",null,[],{"b":2}])") << feed
            << QVariant(QStringLiteral(R"([{"a":1},{"b":2}])"));
        QTest::newRow("feed: an object") << mom << QStringLiteral(R"({"a":1})") << feed
                                         << QVariant(QStringLiteral("[]"));
        QTest::newRow("feed: not JSON") << mom << QStringLiteral("[") << feed << QVariant(QStringLiteral("[]"));
        // Unlike in a plain string list, an empty text is dropped here along with the values that
        // are no text.
        QTest::newRow("emoji: numbers and empty strings dropped")
            << emo << QStringLiteral(R"(["😀",1,"",null,"👍",true])") << emoji
            << QVariant(QStringList{QStringLiteral("😀"), QStringLiteral("👍")});
        QTest::newRow("emoji: not a list") << emo << QStringLiteral(R"({"a":"😀"})") << emoji
                                           << QVariant(QStringList());
        QTest::newRow("emoji: not JSON") << emo << QStringLiteral("😀") << emoji << QVariant(QStringList());
    }
    void storedJsonThatIsOddReadsLeniently()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(StoreRead, read);
        QFETCH(QVariant, expected);
        // Written past the setting itself, whose own save would only produce well-formed JSON.
        LocalStore::setString(key, stored);
        QCOMPARE(read(), expected);
    }

    // A stored scale is used only if it is one of deskScales(). Another number is not rounded to
    // the nearest allowed one: 1.15 gives the default, 1.05.
    void deskScaleReadsOnlyTheAllowedValues_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<double>("read");
        for (const double s : deskScales())
            QTest::newRow(qPrintable(QString::number(s))) << s << s;
        QTest::newRow("1.15") << 1.15 << 1.05;
        QTest::newRow("2.0") << 2.0 << 1.05;
        QTest::newRow("0") << 0.0 << 1.05;
        QTest::newRow("1.1 plus a little") << 1.1000000000000001 << 1.1; // the same double as 1.1
        // nextafter gives the very next double above 1.1, so the allowed values must be compared
        // exactly and not within a tolerance.
        QTest::newRow("1.1 plus an ulp") << std::nextafter(1.1, 2.0) << 1.05;
    }
    void deskScaleReadsOnlyTheAllowedValues()
    {
        QFETCH(double, stored);
        QFETCH(double, read);
        LocalStore::setDouble(QStringLiteral("zindle.desk.scale"), stored);
        // QCOMPARE treats nearly equal doubles as equal, but 1.1 and 1.05 are far enough apart for
        // the rows to tell accepted from refused.
        QCOMPARE(storedDeskScale(), read);
    }

    // Neither letter case nor surrounding blanks are forgiven here, unlike the language names
    // below, where blanks are trimmed. A name that does not fit gives "system".
    void themeNamesAreExact_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << QStringLiteral("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark") << QStringLiteral("dark");
        QTest::newRow("system") << QStringLiteral("system") << QStringLiteral("system");
        QTest::newRow("other case") << QStringLiteral("Dark") << QStringLiteral("system");
        QTest::newRow("blank around") << QStringLiteral(" dark") << QStringLiteral("system");
        QTest::newRow("unknown") << QStringLiteral("sepia") << QStringLiteral("system");
    }
    void themeNamesAreExact()
    {
        QFETCH(QString, stored);
        QFETCH(QString, mode);
        LocalStore::setString(QStringLiteral("zindle.theme"), stored);
        QCOMPARE(themeModeName(storedThemeMode()), mode);
    }

    // Reading is wider than writing: "zh-Hant" and "zh_Hant" are accepted beside "zhHant", and
    // blanks around a name are ignored. Letter case still counts, so "EN" is no language.
    void languageNamesReadBack_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QVariant>("lang");
        QTest::newRow("en") << QStringLiteral("en") << QVariant(QStringLiteral("en"));
        QTest::newRow("zh") << QStringLiteral("zh") << QVariant(QStringLiteral("zh"));
        QTest::newRow("zhHant") << QStringLiteral("zhHant") << QVariant(QStringLiteral("zhHant"));
        QTest::newRow("zh-Hant") << QStringLiteral("zh-Hant") << QVariant(QStringLiteral("zhHant"));
        QTest::newRow("zh_Hant") << QStringLiteral("zh_Hant") << QVariant(QStringLiteral("zhHant"));
        QTest::newRow("ja with blanks") << QStringLiteral(" ja ") << QVariant(QStringLiteral("ja"));
        QTest::newRow("empty") << QString() << QVariant();
        QTest::newRow("other case") << QStringLiteral("EN") << QVariant();
        QTest::newRow("unknown") << QStringLiteral("fr") << QVariant();
    }
    void languageNamesReadBack()
    {
        QFETCH(QString, stored);
        QFETCH(QVariant, lang);
        LocalStore::setString(QStringLiteral("zindle.lang"), stored);
        QCOMPARE(langVariant(storedLang()), lang);
    }

    // Reading accepts the variant spelling and storing the result writes the one spelling
    // mvLangName uses, so the old form is gone after the next save.
    void aReadTraditionalNameIsStoredBackInItsOwnForm()
    {
        LocalStore::setString(QStringLiteral("zindle.lang"), QStringLiteral("zh_Hant"));
        const auto lang = storedLang();
        QCOMPARE(lang, std::optional<MvLang>(MvLang::zhHant));
        storeLang(*lang);
        QCOMPARE(LocalStore::getString(QStringLiteral("zindle.lang")), std::optional<QString>(QStringLiteral("zhHant")));
    }

    // --- Device ID ---

    void deviceIdIsMadeOnceAndKept()
    {
        // The first call makes the ID: the clock's microseconds, a hyphen and a number below 2^30.
        const QString id = LocalStore::deviceID();
        const auto m = QRegularExpression(QStringLiteral("^(\\d+)-(\\d+)$")).match(id);
        QVERIFY2(m.hasMatch(), qPrintable(id));
        // The virtual clock does not move by itself, so the first part can be compared exactly.
        QCOMPARE(m.captured(1).toLongLong(), m_clock.nowUs());
        QVERIFY(m.captured(2).toLongLong() < (1LL << 30));
        QCOMPARE(LocalStore::getString(QStringLiteral("zindle.device")), std::optional<QString>(id));
        // If the ID were made anew on each call, the later time would show in its first part.
        m_clock.advance(1000);
        QCOMPARE(LocalStore::deviceID(), id);
        // The ID belongs to the device and not to an account, so forgetting the accounts must
        // leave it alone.
        LocalStore::forgetEverything();
        QCOMPARE(LocalStore::deviceID(), id);
    }

    // An empty text and a value of another type both count as no ID, and a new one is made. A text
    // that is not empty is taken as it stands, even if it does not have the form that deviceID()
    // itself produces.
    void anEmptyOrMistypedDeviceIdIsReplaced()
    {
        LocalStore::setString(QStringLiteral("zindle.device"), QString());
        const QString made = LocalStore::deviceID();
        QVERIFY(!made.isEmpty());
        LocalStore::setInt(QStringLiteral("zindle.device"), 5);
        QVERIFY(LocalStore::deviceID() != QStringLiteral("5"));
        LocalStore::setString(QStringLiteral("zindle.device"), QStringLiteral("given-1"));
        QCOMPARE(LocalStore::deviceID(), QStringLiteral("given-1"));
    }

    // --- Forgetting ---

    void forgettingRemovesExactlyThePerAccountKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("removed");
        // Besides ordinary keys, these show where a prefix ends: "zindle.code.sendsOld" goes too,
        // because "zindle.code.sends" is matched without a dot after it.
        for (const char *k : {"zindle.session.a@b.c", "zindle.box.u1", "zindle.box.u2", "zindle.channels.u1",
                              "zindle.device.joined.u1", "zindle.left.groups.u1", "zindle.friend.notice.u1",
                              "zindle.erased.peers.u1", "moments_feed_u1", "zindle.code.sends.device",
                              "zindle.code.sends", "zindle.code.sendsOld", "zindle.active", "zindle.email",
                              "zindle.password", "zindle.emoji.recent.u1"})
            QTest::newRow(k) << QString::fromLatin1(k) << true;
        // Many of these are near misses that a loose prefix would remove: "zindle.boxes" beside
        // "zindle.box.", "moments_feed" without its last underscore, "zindle.emoji.recent" without
        // an account, and "Zindle.box.u1" with another letter case.
        for (const char *k :
             {"zindle.device", "zindle.env", "zindle.lang", "zindle.theme", "zindle.desk.scale", "zindle.desk.listWidth",
              "zindle.alerts", "zindle.alert.banner", "zindle.alert.sound", "zindle.ring.sound", "zindle.emoji.recent",
              "zindle.push.guide.seen", "zindle.terms.accepted", "zindle.lock", "zindle.update.pending", "zindle.route",
              "zindle.region", "zindle.svc", "zindle.chat.style", "zindle.downloads", "zindle.stickers.u1",
              "zindle.smile.stickers", "zindle.boxes", "zindle.session", "zindle.code.send", "moments_feed",
              "zindle.device.joined", "Zindle.box.u1"})
            QTest::newRow(k) << QString::fromLatin1(k) << false;
    }
    void forgettingRemovesExactlyThePerAccountKeys()
    {
        QFETCH(QString, key);
        QFETCH(bool, removed);
        // The account list is not removed like the other keys but overwritten with an empty JSON
        // list, so it is checked apart from the row's key.
        LocalStore::setString(QStringLiteral("zindle.accounts"), QStringLiteral(R"([{"email":"a@b.c"}])"));
        LocalStore::setString(key, QStringLiteral("value"));
        int forgetterCalls = 0;
        // The forgetter is called once per forgetEverything, whichever key the row stored. It
        // captures a local variable, and cleanup() takes it out again.
        LocalStore::setAccountForgetter([&] { ++forgetterCalls; });

        LocalStore::forgetEverything();

        QCOMPARE(LocalStore::contains(key), !removed);
        QCOMPARE(forgetterCalls, 1);
        QCOMPARE(LocalStore::getString(QStringLiteral("zindle.accounts")), std::optional<QString>(QStringLiteral("[]")));
    }

    // --- Environment ---

    void adoptingTheEnvironment_data()
    {
        // Each row brings a function that prepares the stored environment name, because the cases
        // differ in type and not only in text. This run's own environment is "test".
        QTest::addColumn<StoreWrite>("storeEnv");
        QTest::addColumn<bool>("forgets");
        QTest::newRow("first start") << StoreWrite([] {}) << false;
        QTest::newRow("same environment") << StoreWrite([] {
            LocalStore::setString(QStringLiteral("zindle.env"), QStringLiteral("test"));
        }) << false;
        QTest::newRow("other environment") << StoreWrite([] {
            LocalStore::setString(QStringLiteral("zindle.env"), QStringLiteral("prod"));
        }) << true;
        // Names are compared with their letter case, so "Test" is another environment and the
        // accounts are forgotten.
        QTest::newRow("other letter case") << StoreWrite([] {
            LocalStore::setString(QStringLiteral("zindle.env"), QStringLiteral("Test"));
        }) << true;
        // An empty name is a stored value that differs from "test", so it counts as another
        // environment and not as a first start.
        QTest::newRow("empty name") << StoreWrite([] {
            LocalStore::setString(QStringLiteral("zindle.env"), QString());
        }) << true;
        // A number reads as no name at all, which makes this the same as a first start: the name
        // is written and nothing is forgotten.
        QTest::newRow("mistyped value counts as absent") << StoreWrite([] {
            LocalStore::setInt(QStringLiteral("zindle.env"), 1);
        }) << false;
    }
    // Fills the store with per-account and device-wide values, adopts the environment and checks
    // which of them are left. The name must read "test" afterwards in every case.
    void adoptingTheEnvironment()
    {
        QFETCH(StoreWrite, storeEnv);
        QFETCH(bool, forgets);
        storeEnv();
        const QString device = LocalStore::deviceID();
        storeLang(MvLang::ja);
        storeThemeMode(ThemeMode::dark);
        LocalStore::setString(QStringLiteral("zindle.box.u1"), QStringLiteral(R"({"u:2":{}})"));
        LocalStore::setString(QStringLiteral("zindle.stickers.u1"), QStringLiteral("[]"));
        LocalStore::setString(QStringLiteral("zindle.accounts"), QStringLiteral(R"([{"email":"a@b.c"}])"));
        LocalStore::setString(QStringLiteral("zindle.active"), QStringLiteral("a@b.c"));
        LocalStore::setString(QStringLiteral("zindle.email"), QStringLiteral("a@b.c"));
        LocalStore::setString(QStringLiteral("zindle.password"), QStringLiteral("old"));
        LocalStore::setString(QStringLiteral("zindle.code.sends.device"), QStringLiteral("[1]"));

        LocalStore::adoptEnvironment();

        QCOMPARE(LocalStore::getString(QStringLiteral("zindle.env")), std::optional<QString>(QStringLiteral("test")));
        QCOMPARE(LocalStore::contains(QStringLiteral("zindle.box.u1")), !forgets);
        QCOMPARE(LocalStore::contains(QStringLiteral("zindle.code.sends.device")), !forgets);
        QCOMPARE(LocalStore::contains(QStringLiteral("zindle.active")), !forgets);
        QCOMPARE(LocalStore::contains(QStringLiteral("zindle.email")), !forgets);
        QCOMPARE(LocalStore::contains(QStringLiteral("zindle.password")), !forgets);
        // When the accounts are forgotten the list stays present but empty; otherwise its text
        // must be untouched, down to the character.
        QCOMPARE(LocalStore::getString(QStringLiteral("zindle.accounts")),
                 std::optional<QString>(forgets ? QStringLiteral("[]") : QStringLiteral(R"([{"email":"a@b.c"}])")));
        // Device-wide settings and sticker shelves always stay.
        QCOMPARE(LocalStore::deviceID(), device);
        QCOMPARE(storedLang(), std::optional<MvLang>(MvLang::ja));
        QCOMPARE(storedThemeMode(), ThemeMode::dark);
        QVERIFY(LocalStore::contains(QStringLiteral("zindle.stickers.u1")));

        // A second start in the same environment forgets nothing more.
        LocalStore::setString(QStringLiteral("zindle.box.u1"), QStringLiteral(R"({"u:3":{}})"));
        // The first call stored the current name, so this one finds it equal. Were the name not
        // stored, each start would wipe the accounts again.
        LocalStore::adoptEnvironment();
        QVERIFY(LocalStore::contains(QStringLiteral("zindle.box.u1")));
    }

    // --- Stores that cannot be opened or written ---

    void brokenStoresReadDefaultsAndNeverCrash_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("database of another program") << QStringLiteral("foreign");
        QTest::newRow("folder that cannot be made") << QStringLiteral("unreachable");
        QTest::newRow("path that is a folder") << QStringLiteral("folder");
        QTest::newRow("read-only folder") << QStringLiteral("readonly");
    }
    // Each kind sets up a path on which opening must fail, then the same checks run for all of
    // them: defaults on reading, and writes that last only for this run.
    void brokenStoresReadDefaultsAndNeverCrash()
    {
        QFETCH(QString, kind);
        // init() has already opened a healthy store, which has to be closed before the broken one
        // takes its place.
        LocalStore::close();
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("settings.sqlite"));
        // (A damaged file is set aside and a fresh store started: tests/shell's
        // settings-recovery test.)
        if (kind == QLatin1String("foreign")) {
            {
                // This is a valid SQLite file whose settings table has other columns, so the
                // failure comes from the table's layout and not from opening the file. The inner
                // block ends the connection's objects before removeDatabase.
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst.foreign"));
                db.setDatabaseName(path);
                QVERIFY(db.open());
                QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE settings(name TEXT, data BLOB)")));
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("tst.foreign"));
        } else if (kind == QLatin1String("unreachable")) {
            // No folder can be created under /proc, not even by a user whom permissions do not
            // stop, so this case needs no probe.
            path = QStringLiteral("/proc/zindle-no-such-folder/settings.sqlite");
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("settings.sqlite")));
        } else if (kind == QLatin1String("readonly")) {
            const QString ro = dir.filePath(QStringLiteral("ro"));
            QVERIFY(QDir().mkdir(ro));
            QVERIFY(QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            // File permissions do not stop the superuser. If the probe can be created, the case
            // cannot be set up here, so the folder is made writable again and the row is skipped.
            QFile probe(ro + QStringLiteral("/probe"));
            if (probe.open(QIODevice::WriteOnly)) {
                probe.close();
                probe.remove();
                QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
                QSKIP("this user may write into read-only folders");
            }
            path = ro + QStringLiteral("/settings.sqlite");
        }

        LocalStore::openAt(path);
        QVERIFY(!LocalStore::isUsable());
        // Reads give their defaults.
        QVERIFY(alertsSetting().read());
        QCOMPARE(alertSoundSetting().read(), QStringLiteral("default"));
        QCOMPARE(storedDeskScale(), 1.05);
        QCOMPARE(storedThemeMode(), ThemeMode::system);
        QCOMPARE(storedLang(), std::nullopt);
        QVERIFY(!LocalStore::getString(QStringLiteral("zindle.box.u1")));
        QVERIFY(LocalStore::allKeys().isEmpty());
        // Adopting the environment both reads and writes, and has to get through without a usable
        // store.
        LocalStore::adoptEnvironment();
        // Writes do not fail; this run sees them, so the device ID stays the same.
        const QString device = LocalStore::deviceID();
        // With nothing kept on disk, the second call must find the ID that the first one left in
        // memory.
        QCOMPARE(LocalStore::deviceID(), device);
        alertsSetting().save(false);
        QVERIFY(!alertsSetting().read());
        LocalStore::setString(QStringLiteral("zindle.box.u1"), QStringLiteral(R"({"u:1":{}})"));
        QCOMPARE(LocalStore::getString(QStringLiteral("zindle.box.u1")), std::optional<QString>(QStringLiteral(R"({"u:1":{}})")));
        // Forgetting must reach the values held in memory too, not only those in a database.
        LocalStore::forgetEverything();
        QVERIFY(!LocalStore::getString(QStringLiteral("zindle.box.u1")));
        LocalStore::close();

        // Write permission is given back so that the temporary folder can be cleaned up without
        // hindrance.
        if (kind == QLatin1String("readonly"))
            QFile::setPermissions(dir.filePath(QStringLiteral("ro")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // The values are written while the file is still writable. After reopening, the old ones must
    // be read from the file while a new one, which the file refuses, is still seen by this run.
    void aStoreThatStopsTakingWritesKeepsWhatItHeld()
    {
        storeLang(MvLang::ja);
        alertSoundSetting().save(QStringLiteral("ding"));
        LocalStore::close();
        // Make the file read-only: reads work, writes fail.
        QVERIFY(QFile::setPermissions(m_path, QFileDevice::ReadOwner));
        QFile probe(m_path);
        // Opening for reading and writing changes nothing in the file, so the probe is harmless.
        // If it succeeds, permissions do not bind this user and the case cannot be set up.
        if (probe.open(QIODevice::ReadWrite)) {
            probe.close();
            QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QSKIP("this user may write into read-only files");
        }
        LocalStore::openAt(m_path);
        QCOMPARE(storedLang(), std::optional<MvLang>(MvLang::ja));
        alertSoundSetting().save(QStringLiteral("bell"));
        QCOMPARE(alertSoundSetting().read(), QStringLiteral("bell"));
        // The refused write must not cost the other values: the language stored earlier still
        // reads back.
        QCOMPARE(storedLang(), std::optional<MvLang>(MvLang::ja));
        LocalStore::close();
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // The user hears once that changes are not kept: when the store could not be
    // opened, as soon as a notice is set; when writes start failing, at the first that
    // fails. A healthy store says nothing.
    void aStoreThatCannotKeepChangesSaysSoOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder that cannot be made") << QStringLiteral("unreachable");
        QTest::newRow("writes start failing") << QStringLiteral("full");
        QTest::newRow("healthy") << QStringLiteral("healthy");
    }
    void aStoreThatCannotKeepChangesSaysSoOnce()
    {
        QFETCH(QString, kind);
        // Opened on top of the store from init() and before the notice is set, so the failure is
        // already known when the notice arrives.
        if (kind == QLatin1String("unreachable"))
            LocalStore::openAt(QStringLiteral("/proc/zindle-no-such-folder/settings.sqlite"));
        int told = 0;
        LocalStore::setUnkeptNotice([&told] { ++told; });
        // Setting the notice is enough to trigger it for the store that could not be opened; the
        // other two kinds have nothing to report yet.
        QCOMPARE(told, kind == QLatin1String("unreachable") ? 1 : 0);
        alertSoundSetting().save(QStringLiteral("ding"));
        // This save cannot be kept either in the unreachable case, but the user has already been
        // told, so the count stays at 1.
        QCOMPARE(told, kind == QLatin1String("unreachable") ? 1 : 0);
        if (kind == QLatin1String("full")) {
            {
                // Lives only for this block, so the checks after it run with the normal limit.
                // That also shows the store does not go back to being usable by itself.
                const NoFileGrowth full;
                // 4 << 20 is 4,194,304 characters, far more than could be fitted in without
                // writing to a file.
                LocalStore::setString(QStringLiteral("zindle.test.big"), QString(4 << 20, QLatin1Char('x')));
            }
            QCOMPARE(told, 1);
            QVERIFY(!LocalStore::isUsable());
            // What it held and what was just written are still read this run.
            QCOMPARE(alertSoundSetting().read(), QStringLiteral("ding"));
            QCOMPARE(LocalStore::getString(QStringLiteral("zindle.test.big")).value_or(QString()).size(), 4 << 20);
        }
        // One more save and a removal after the failure must not tell the user again, and the
        // healthy store must still have said nothing.
        alertsSetting().save(false);
        LocalStore::remove(QString::fromLatin1(keys::alertSound));
        QVERIFY(!alertsSetting().read());
        QCOMPARE(told, kind == QLatin1String("healthy") ? 0 : 1);
    }

    // The store's folder (with the parents it makes) and its files are the user's
    // alone from the moment they exist, whatever the umask lets through.
    void aNewStoreIsTheUsersAloneFromTheStart()
    {
        // Two folder levels that do not exist yet are needed, since the store has to create the
        // parent as well as the folder itself.
        LocalStore::close();
        const QString parent = m_dir.filePath(QStringLiteral("private-%1").arg(m_count));
        const QString folder = parent + QStringLiteral("/data");
        const QString path = folder + QStringLiteral("/settings.sqlite");
        // With a umask of 0 the system takes no permission away, so the modes checked below can
        // only come from the store. The umask belongs to the whole process and is put back before
        // any check can end the test.
        const mode_t previous = ::umask(0);
        LocalStore::openAt(path);
        // A write is included while the umask is open, so files that SQLite creates only on
        // writing are covered too.
        LocalStore::setString(QStringLiteral("zindle.test.kept"), QStringLiteral("yes"));
        ::umask(previous);
        QVERIFY(LocalStore::isUsable());
        QCOMPARE(modeOf(parent), 0700);
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(path), 0600);
        // Whether this side file exists depends on SQLite's journal mode and on when it is cleaned
        // up, so its mode is checked only if it is there.
        if (QFileInfo::exists(path + QStringLiteral("-wal")))
            QCOMPARE(modeOf(path + QStringLiteral("-wal")), 0600);
        LocalStore::close();
        // Opening it again changes nothing.
        LocalStore::openAt(path);
        QCOMPARE(LocalStore::getString(QStringLiteral("zindle.test.kept")), std::optional<QString>(QStringLiteral("yes")));
        QCOMPARE(modeOf(path), 0600);
    }

private:
    // Installed by address in init() and taken out in cleanup(), so it must live as long as the
    // test object. It is not reset between rows, which keep the time that earlier ones advanced.
    VirtualClock m_clock;
    // One folder for the whole run, removed with the test object; the separate files in it keep
    // the rows apart.
    QTemporaryDir m_dir;
    QString m_path;
    // Counts the calls of init() and makes each row's file name, and the folder in the last test,
    // unique.
    int m_count = 0;
    MvLang m_lang = MvLang::zh;
    bool m_langExplicit = false;
};

ZINDLE_TEST(TestLocalStore)
#include "tst_local_store.moc"
