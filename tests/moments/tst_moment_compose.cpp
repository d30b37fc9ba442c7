// The compose rules with the program's steps faked: video length, bit rate and
// shape at their boundaries, the link lookup debounced on the virtual clock and
// never asked again for the shown or a dismissed address, reminders cleared by
// "private", an empty "include", the picture limit, the counter and emoji
// insertion; the audience and the friend picker's choices.

#include "test_main.h"

#include "social_fixture.h"

#include "core/clock.h"
#include "core/lang.h"
#include "moments/moment_audience.h"
#include "moments/moment_compose.h"
#include "ui/toolkit/text_tools.h"

#include <QTest>

using namespace mv;

namespace {

// Runs the compose state, the audience choice and the friend picker as plain objects, with no page
// on screen. The fakes hand the state a set of callbacks that answer at once and record what was
// asked, so a test feeds in files or text and then compares state, toasts and call counts. Adding
// media is a coroutine that has to be run to its end first, while link lookups start only when the
// virtual clock is moved on. Each test gets a new clock and starts in Chinese, since toasts are
// compared word for word.
PickedFile pictureFile(int i)
{
    PickedFile f;
    f.name = QStringLiteral("p%1.jpg").arg(i);
    f.type = QStringLiteral("image/jpeg");
    f.bytes = QByteArray("x");
    return f;
}

// Length and size are plain fields here, unrelated to the three bytes of content, so a row can
// claim 60 MB without holding it. The path matters too: with an empty one an overlong video is
// refused instead of trimmed.
PickedFile videoFile(int64_t seconds, int64_t size, const QString &path = QStringLiteral("/tmp/v.mp4"))
{
    PickedFile f;
    f.name = QStringLiteral("v.mp4");
    f.type = QStringLiteral("video/mp4");
    f.seconds = seconds;
    f.size = size;
    f.path = path;
    f.bytes = QByteArray("vid");
    return f;
}

// The callbacks made by seams() capture this object's address, so it must outlive the state that
// holds them and stay where it is. The tests declare it before the state for that reason.
struct Fakes {
    QStringList toasts;
    QStringList lookups;
    int trims = 0;
    int slims = 0;
    QSize shape{1280, 720};
    // The length the trimmed clip comes back with; nullopt makes the trim step return no clip at
    // all.
    std::optional<int64_t> trimmedSeconds = 20;
    std::function<std::optional<MomentLink>(QString)> answer = [](QString url) {
        return std::optional<MomentLink>(MomentLink{url, QStringLiteral("T"), QString(), QStringLiteral("S")});
    };

    MomentComposeSeams seams()
    {
        MomentComposeSeams s;
        s.toast = [this](const QString &t) { toasts.append(t); };
        // Answers 0, so a file that comes without a length gets none from here either and ends as
        // one that cannot be opened.
        s.probeSeconds = [](PickedFile) -> QCoro::Task<int64_t> { co_return 0; };
        s.trim = [this](PickedFile f) -> QCoro::Task<std::optional<PickedFile>> {
            ++trims;
            if (!trimmedSeconds)
                co_return std::nullopt;
            // Only the length changes; size and path stay those of the picked file.
            f.seconds = *trimmedSeconds;
            co_return f;
        };
        s.slim = [this](PickedFile f) -> QCoro::Task<std::optional<PickedFile>> {
            ++slims;
            // A quarter of 60 MB is 15 MB, still 6 Mbit/s over 20 s. The row that expects exactly
            // one slimming therefore also shows that the result is taken without a second round.
            f.size = f.size / 4;
            co_return f;
        };
        s.probeShape = [this](PickedFile) -> QCoro::Task<std::optional<QSize>> { co_return shape; };
        // 640x360 differs from the 1280x720 of the probed shape, so a test can tell which of the
        // two a size came from.
        s.grabCover = [](PickedFile) -> QCoro::Task<std::optional<VideoFrame>> {
            co_return VideoFrame{QByteArray("jpeg"), 640, 360};
        };
        s.lookupLink = [this](QString url) -> QCoro::Task<std::optional<MomentLink>> {
            lookups.append(url);
            co_return answer(url);
        };
        return s;
    }
};

// A failed QVERIFY returns from this helper only: the failure is recorded, but the calling test
// goes on to its next line.
void run(QCoro::Task<void> task) { QVERIFY(st::succeeds(std::move(task))); }

} // namespace

class TestMomentCompose : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        mvApplyLang(MvLang::zh);
        m_clock = std::make_unique<VirtualClock>();
        Clock::install(m_clock.get());
    }
    void cleanup()
    {
        // Taken out before it is destroyed, so the installed clock is not left pointing at freed
        // memory.
        Clock::install(nullptr);
        m_clock.reset();
    }

    void videoRules_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("shape");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("trims");
        QTest::addColumn<int>("slims");
        QTest::addColumn<QString>("toast");
        QTest::addRow("30 s taken") << qint64(30) << qint64(1'000'000) << "/v" << QSize(1280, 720) << true << 0 << 0
                                    << "";
        // The fake trim returns 20 s, which is within the limit, so the video is taken although a
        // toast was shown.
        QTest::addRow("31 s trimmed") << qint64(31) << qint64(1'000'000) << "/v" << QSize(1280, 720) << true << 1 << 0
                                      << "视频不能超过 30 秒，先剪一下";
        QTest::addRow("31 s without path")
            << qint64(31) << qint64(1'000'000) << "" << QSize(1280, 720) << false << 0 << 0 << "视频不能超过 30 秒";
        QTest::addRow("unreadable") << qint64(0) << qint64(1'000'000) << "/v" << QSize(1280, 720) << false << 0 << 0
                                    << "这个视频打不开";
        // 60,000,000 bytes * 8 / 20 s = 24 Mbit/s.
        QTest::addRow("24 Mbit/s slimmed")
            << qint64(20) << qint64(60'000'000) << "/v" << QSize(1280, 720) << true << 0 << 1 << "正在压缩视频…";
        QTest::addRow("4 Mbit/s kept") << qint64(20) << qint64(10'000'000) << "/v" << QSize(1280, 720) << true << 0 << 0
                                       << "";
        // 5,000,000 bytes * 8 / 8 s is 5 Mbit/s to the bit: the limit itself still passes without
        // slimming.
        QTest::addRow("exactly 5 Mbit/s kept")
            << qint64(8) << qint64(5'000'000) << "/v" << QSize(1280, 720) << true << 0 << 0 << "";
        QTest::addRow("3:1 taken") << qint64(10) << qint64(1000) << "/v" << QSize(1920, 640) << true << 0 << 0 << "";
        // 640 * 3 = 1920, so one pixel more is already too wide; the row before it sits right on
        // the limit.
        QTest::addRow("beyond 3:1") << qint64(10) << qint64(1000) << "/v" << QSize(1921, 640) << false << 0 << 0
                                    << "这个视频太长或太宽（超过 3:1），不能发到朋友圈";
        // The ratio counts in both directions: 300 * 3 = 900, and 901 is too tall.
        QTest::addRow("tall beyond 3:1") << qint64(10) << qint64(1000) << "/v" << QSize(300, 901) << false << 0 << 0
                                         << "这个视频太长或太宽（超过 3:1），不能发到朋友圈";
    }
    void videoRules()
    {
        QFETCH(qint64, seconds);
        QFETCH(qint64, size);
        QFETCH(QString, path);
        QFETCH(QSize, shape);
        QFETCH(bool, taken);
        QFETCH(int, trims);
        QFETCH(int, slims);
        QFETCH(QString, toast);
        Fakes fakes;
        fakes.shape = shape;
        MomentComposeState state(fakes.seams());
        run(state.add({videoFile(seconds, size, path)}));
        QCOMPARE(state.video().has_value(), taken);
        QCOMPARE(fakes.trims, trims);
        QCOMPARE(fakes.slims, slims);
        // value(0) gives an empty string when no toast was shown, which matches the rows with "".
        // Later toasts are not compared.
        QCOMPARE(fakes.toasts.value(0), toast);
        QVERIFY(!state.busy());
        if (taken) {
            QVERIFY(state.seconds() > 0 && state.seconds() <= 30);
            // The cover may come after add() has finished, so it is waited for and not read at
            // once.
            QVERIFY(QTest::qWaitFor([&] { return !state.coverBytes().isEmpty(); }, 2000));
            // The size is that of the grabbed cover frame, not the shape given by the row.
            QCOMPARE(state.videoSize(), QSize(640, 360));
        }
    }

    void trimmedClipStillTooLong()
    {
        Fakes fakes;
        // The clip's own length is checked again after trimming: 45 s brings the first toast and
        // the trim, 31 s coming back brings the second and the refusal.
        fakes.trimmedSeconds = 31;
        MomentComposeState state(fakes.seams());
        run(state.add({videoFile(45, 1000)}));
        QVERIFY(!state.video());
        QCOMPARE(fakes.toasts, (QStringList{"视频不能超过 30 秒，先剪一下", "视频不能超过 30 秒"}));
    }

    void mixingAndLimits()
    {
        Fakes fakes;
        MomentComposeState state(fakes.seams());
        QList<PickedFile> many;
        for (int i = 0; i < 11; ++i)
            many.append(pictureFile(i));
        // Of eleven pictures the first nine, p0 to p8, are kept, and the two left over share a
        // single toast.
        run(state.add(many));
        QCOMPARE(state.pictures().size(), 9);
        QCOMPARE(state.pictures().last().name, QStringLiteral("p8.jpg"));
        QCOMPARE(fakes.toasts, QStringList{"最多 9 张图片"});
        run(state.add({videoFile(10, 100)}));
        QVERIFY(!state.video());
        QCOMPARE(fakes.toasts.last(), QStringLiteral("图片和视频不能一起发，视频一次只能发一个"));
        // A move takes the picture out and puts it in at the new place, so the others close up: p1
        // to p8, then p0. A swap would have put p8 first.
        state.movePicture(0, 8);
        QCOMPARE(state.pictures().last().name, QStringLiteral("p0.jpg"));
        QCOMPARE(state.pictures().first().name, QStringLiteral("p1.jpg"));

        // English too.
        mvApplyLang(MvLang::en);
        Fakes en;
        MomentComposeState other(en.seams());
        // Mixed within one call, on an empty state, the files still bring just one toast.
        run(other.add({videoFile(10, 100), pictureFile(0)}));
        QCOMPARE(en.toasts.size(), 1);
        QCOMPARE(en.toasts[0], L(QStringLiteral("图片和视频不能一起发，视频一次只能发一个")));
        // Without this line the comparison above would also pass if the text had no translation
        // and L() gave back the Chinese.
        QVERIFY(en.toasts[0] != QStringLiteral("图片和视频不能一起发，视频一次只能发一个"));
        mvApplyLang(MvLang::zh);
    }

    void linkDebouncedAndDismissed()
    {
        Fakes fakes;
        MomentComposeState state(fakes.seams());
        state.setText(QStringLiteral("看 https://a.example/x，好"));
        m_clock->advance(699);
        QVERIFY(fakes.lookups.isEmpty());
        // An edit starts the wait anew: after the next 699 ms, 1398 ms have passed since the first
        // text, yet nothing is looked up until the one millisecond that completes 700. The address
        // ends at the Chinese comma, so it is the same in both texts.
        state.setText(QStringLiteral("看 https://a.example/x，好的"));
        m_clock->advance(699);
        QVERIFY(fakes.lookups.isEmpty());
        m_clock->advance(1);
        QVERIFY(QTest::qWaitFor([&] { return state.link().has_value(); }, 2000));
        QCOMPARE(fakes.lookups, QStringList{"https://a.example/x"});
        QCOMPARE(state.link()->title, QStringLiteral("T"));
        // The shown address is not asked again.
        state.setText(state.text() + QStringLiteral("!"));
        m_clock->advance(700);
        // Gives a lookup that was wrongly started the chance to run before the calls are counted.
        QCoreApplication::processEvents();
        QCOMPARE(fakes.lookups.size(), 1);
        // Dismissed: never asked again on this page.
        state.dismissLink();
        QVERIFY(!state.link());
        state.setText(QStringLiteral("再看 https://a.example/x"));
        m_clock->advance(700);
        QCoreApplication::processEvents();
        QCOMPARE(fakes.lookups.size(), 1);
        QVERIFY(!state.link());
        // No address: nothing shown.
        state.setText(QStringLiteral("nothing"));
        m_clock->advance(700);
        QVERIFY(!state.link());
    }

    void mediaClearAndStopTheLink()
    {
        Fakes fakes;
        MomentComposeState state(fakes.seams());
        state.setText(QStringLiteral("https://b.example"));
        m_clock->advance(700);
        QVERIFY(QTest::qWaitFor([&] { return state.link().has_value(); }, 2000));
        run(state.add({pictureFile(0)}));
        QVERIFY(!state.link());
        // A different address, neither shown nor dismissed before, so it can only be the picture
        // that keeps it from being looked up.
        state.setText(QStringLiteral("https://c.example"));
        m_clock->advance(700);
        QCoreApplication::processEvents();
        QCOMPARE(fakes.lookups.size(), 1);
        QVERIFY(!state.draft()->link);
    }

    void bareLinkAnswers()
    {
        Fakes fakes;
        // The answer names another address and leaves its second and third fields empty. The link
        // is still shown, but under the address that was typed, without "/other".
        fakes.answer = [](QString url) {
            return std::optional<MomentLink>(MomentLink{url + QStringLiteral("/other"), {}, {}, QStringLiteral("S")});
        };
        MomentComposeState state(fakes.seams());
        state.setText(QStringLiteral("http://d.example"));
        m_clock->advance(700);
        QVERIFY(QTest::qWaitFor([&] { return state.link().has_value(); }, 2000));
        QCOMPARE(*state.link(), (MomentLink{QStringLiteral("http://d.example"), {}, {}, QStringLiteral("S")}));
    }

    void remindersAndAudience()
    {
        Fakes fakes;
        MomentComposeState state(fakes.seams());
        state.setText(QStringLiteral("hi"));
        state.setMentions({QStringLiteral("a"), QStringLiteral("b")});
        MomentAudience privateOnly;
        privateOnly.visibility = QStringLiteral("private");
        state.setAudience(privateOnly);
        QVERIFY(state.mentions().isEmpty());
        QVERIFY(!state.mayRemind());
        QCOMPARE(fakes.toasts.last(), QStringLiteral("私密的朋友圈不能提醒别人看"));

        MomentAudience include;
        include.visibility = QStringLiteral("include");
        state.setAudience(include);
        // Asking for a draft is what checks the audience: an "include" with nobody chosen yields
        // none and shows the toast.
        QVERIFY(!state.draft());
        QCOMPARE(fakes.toasts.last(), QStringLiteral("先选择可以看的朋友"));
        include.users = {QStringLiteral("bob")};
        state.setAudience(include);
        // Set again because the switch to private emptied the list, and changing the audience back
        // does not refill it.
        state.setMentions({QStringLiteral("bob")});
        const auto d = state.draft();
        QVERIFY(d);
        QCOMPARE(d->visibility, QStringLiteral("include"));
        QCOMPARE(d->users, QStringList{"bob"});
        QCOMPARE(d->mentions, QStringList{"bob"});
        QCOMPARE(d->text, QStringLiteral("hi"));
        QVERIFY(d->clientID.startsWith(QLatin1Char('d')));
    }

    void textRules()
    {
        Fakes fakes;
        MomentComposeState state(fakes.seams());
        // Spaces alone count as no text: nothing to send, and nothing to lose on leaving.
        state.setText(QStringLiteral("   "));
        QVERIFY(!state.canSend());
        QVERIFY(state.leavesQuietly());
        QVERIFY(!state.draft());
        // The counter stays empty up to 1800 characters and appears with the 1801st.
        state.setText(QString(1800, QLatin1Char('a')));
        QCOMPARE(state.counter(), QString());
        state.setText(QString(1801, QLatin1Char('a')));
        QCOMPARE(state.counter(), QStringLiteral("1801/2000"));
        QVERIFY(!state.leavesQuietly());

        const QString full(1999, QLatin1Char('a'));
        const auto one = insertMomentText(full, 5, QStringLiteral("😀"), 2000);
        QVERIFY(one);
        // The limit counts characters as a reader sees them, so 1999 and one emoji make 2000. The
        // cursor counts UTF-16 units, of which this emoji has two: 5 + 2 = 7.
        QCOMPARE(one->second, 7);
        QVERIFY(!insertMomentText(one->first, 0, QStringLiteral("😀"), 2000));
        // The thumb and its skin tone are two code points but one character to the reader; the
        // letter is the second.
        QCOMPARE(graphemeCount(QStringLiteral("👍🏽a")), 2);
        // The scheme is found in capitals and kept as typed, and the Chinese full stop ends the
        // address.
        QCOMPARE(firstMomentUrl(QStringLiteral("去 HTTPS://x.example/a?b=1。好")),
                 QStringLiteral("HTTPS://x.example/a?b=1"));
    }

    void picker()
    {
        QList<Person> friends;
        for (const char *n : {"Amy", "bob", "该账号已注销", "Carl"}) {
            Person p = Person::defaults(QStringLiteral("id-") + QString::fromUtf8(n).toLower());
            p.nickname = QString::fromUtf8(n);
            friends.append(p);
        }
        // Four friends go in and three come out: the one whose nickname is the text for a deleted
        // account is not offered.
        QCOMPARE(momentPickerList(friends, QString()).size(), 3);
        QCOMPARE(momentPickerList(friends, QStringLiteral("BOB")).size(), 1);
        // No nickname contains "id-c", so this match is made on the ID.
        QCOMPARE(momentPickerList(friends, QStringLiteral("id-c")).first().nickname, QStringLiteral("Carl"));
        QVERIFY(momentPickerList(friends, QStringLiteral("zzz")).isEmpty());

        QStringList toasts;
        QStringList ten;
        for (int i = 0; i < 10; ++i)
            ten.append(QStringLiteral("x%1").arg(i));
        MomentPickerState limited(ten, 10, [&](const QString &t) { toasts.append(t); });
        QVERIFY(!limited.toggle(QStringLiteral("id-amy")));
        QCOMPARE(toasts, QStringList{"最多选 10 人"});
        // Taking a picked one off is allowed at the limit and frees the place that the next line
        // fills.
        QVERIFY(limited.toggle(QStringLiteral("x0")));
        QVERIFY(limited.toggle(QStringLiteral("id-amy")));

        // The deleted friend picked before stays picked; the result follows the
        // list.
        MomentPickerState open({QStringLiteral("id-carl"), QStringLiteral("id-该账号已注销"), QStringLiteral("gone")},
                               0);
        QVERIFY(open.toggle(QStringLiteral("id-amy")));
        // Order comes from the friends, not from the picking: Amy was added last and stands first.
        // "gone" matches no friend and is dropped.
        QCOMPARE(open.done(friends), (QStringList{"id-amy", "id-该账号已注销", "id-carl"}));
    }

    void audienceChoices()
    {
        QStringList toasts;
        MomentAudience start{
            QStringLiteral("include"), {QStringLiteral("u1"), QStringLiteral("u2")}, {QStringLiteral("t-gone")}, {}};
        MomentAudienceState state(start, [&](const QString &t) { toasts.append(t); });
        // The loaded list is what counts for tags: "t-gone" is not in it, so it leaves the choice.
        state.tagsLoaded({MomentTag{QStringLiteral("t1"), QStringLiteral("同事"), {}}});
        QVERIFY(state.tags().isEmpty());
        QCOMPARE(*state.done(), (MomentAudience{QStringLiteral("include"), {"u1", "u2"}, {}, {}}));
        state.choose(QStringLiteral("public"));
        // "public" gives back no users, but the state remembers them: u1 and u2 return once
        // "include" is chosen again.
        QCOMPARE(*state.done(), (MomentAudience{QStringLiteral("public"), {}, {}, {}}));
        state.choose(QStringLiteral("include"));
        state.toggleTag(QStringLiteral("t1"));
        QCOMPARE(*state.done(), (MomentAudience{QStringLiteral("include"), {"u1", "u2"}, {"t1"}, {"同事"}}));
        state.setUsers({});
        // The second toggle takes the tag off again. With the users cleared as well, "include" has
        // nobody left and is refused.
        state.toggleTag(QStringLiteral("t1"));
        QVERIFY(!state.done());
        QCOMPARE(toasts, QStringList{"先选择可以看的朋友"});
        state.choose(QStringLiteral("exclude"));
        // Unlike "include", an "exclude" with nobody chosen is accepted.
        QCOMPARE(*state.done(), (MomentAudience{QStringLiteral("exclude"), {}, {}, {}}));
        QCOMPARE(state.pickerTitle(), QStringLiteral("选择不给谁看"));
    }

private:
    std::unique_ptr<VirtualClock> m_clock;
};

ZINDLE_TEST(TestMomentCompose)
#include "tst_moment_compose.moc"
