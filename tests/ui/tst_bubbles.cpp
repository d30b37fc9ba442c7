// The bubbles' pure rules: voice widths and lengths, waveform marks, missed calls and
// call lines, invitation texts, day chips, notice pictures, media forms and the alert
// line's order; the service pill drawn as before, without waiting for Qt's pool.

#include "test_main.h"
#include "ui_fixture.h"

#include "common/held_pool.h"

#include "ui/kit/alert_line.h"
#include "ui/kit/call_bubble.h"
#include "ui/kit/invite_bubble.h"
#include "ui/kit/media_bubbles.h"
#include "ui/kit/service_line.h"
#include "ui/kit/voice_bubble.h"

#include "core/day_label.h"

#include <QPainter>
#include <QTest>
#include <QTimeZone>

using namespace mv;
using namespace uitest;

namespace {
// Playback under the test's control: the getters return plain fields, and toggleUrl records the
// key without changing key, playing or at. A bubble's reaction therefore comes from set() alone,
// and toggled shows whether any bubble asked for a clip to be started or stopped.
class FakePlayback : public VoicePlayback {
public:
    QString key;
    bool playing = false;
    double at = 0;
    QStringList toggled;
    QString currentKey() const override { return key; }
    bool isPlaying() const override { return playing; }
    double progress() const override { return at; }
    void toggleUrl(const QString &k, const QString &) override { toggled << k; }
    // All three fields are written before changed() goes out, so a listener that reads the getters
    // from the signal sees the new key, flag and position together, not a mix of two states.
    void set(QString k, bool p, double a)
    {
        key = std::move(k), playing = p, at = a;
        emit changed();
    }
};

// Canvas of 260 by 120 logical units. At ratio 2 it holds 520 by 240 pixels, and since the ratio
// is set on the image, painters keep using the same logical coordinates. The opaque fill gives the
// blend of a see-through pill a defined background; without it the pixels of a new QImage are
// uninitialised and two canvases could differ before anything is drawn.
QImage pillCanvas(qreal ratio)
{
    QImage image((QSizeF(260, 120) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(0x8a, 0xa0, 0xc0));
    return image;
}

// Message with fixed ids, sender and time, so that a row differs from another just in its text and
// in the extra fields named at the call.
TextMessage msg(const QString &text, TextMessage::Extra x = {})
{
    return TextMessage(QStringLiteral("id"), QStringLiteral("a"), QStringLiteral("b"), text, 1, QString(), std::move(x));
}
} // namespace

// Qt Test runs a slot ending in _data first and then the slot of the same name once for each row
// it added. The column names and types given to addColumn must match the QFETCH lines of that
// slot, or the fetch fails when the test runs.
class TestBubbles : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other slots. The expected strings below are the Chinese source texts,
    // so a slot that switches the language has to switch it back.
    void initTestCase() { useSourceTexts(); }

    void voice_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("length");
        // A clip of 0 s is as wide as one of 1 s: the width does not drop below 148.
        QTest::newRow("0 s") << qint64(0) << 148.0 << QStringLiteral("00:00");
        QTest::newRow("1 s") << qint64(1) << 148.0 << QStringLiteral("00:01");
        // Between 1 s and 60 s the width grows evenly from 148 to 208, which is 60 units over 59
        // steps. At 30 s, 29 steps are done: 148 + 29 * 60 / 59, about 177.49.
        QTest::newRow("30 s") << qint64(30) << 148 + 29 * 60.0 / 59 << QStringLiteral("00:30");
        QTest::newRow("60 s") << qint64(60) << 208.0 << QStringLiteral("01:00");
        // One second past the upper end: the width stays at 208 while the length text goes on
        // counting.
        QTest::newRow("61 s") << qint64(61) << 208.0 << QStringLiteral("01:01");
        QTest::newRow("125 s") << qint64(125) << 208.0 << QStringLiteral("02:05");
        // Minutes do not roll over into hours, so an hour reads 60:00.
        QTest::newRow("3600 s") << qint64(3600) << 208.0 << QStringLiteral("60:00");
    }
    void voice()
    {
        QFETCH(qint64, seconds);
        QFETCH(double, width);
        QFETCH(QString, length);
        // QCOMPARE compares doubles with a relative tolerance, so the fraction in the 30 s row
        // need not match to the last bit.
        QCOMPARE(voiceBarWidth(seconds), width);
        QCOMPARE(voiceLengthText(seconds), length);
    }

    void waveMarks()
    {
        // At rest a mark's height depends on its index: mark 0 has 0.35, and mark 1 adds 7/18 to
        // that, about 0.739.
        QCOMPARE(waveMarkFraction(0, false, 0), 0.35);
        QCOMPARE(waveMarkFraction(1, false, 0), 7 / 18.0 + 0.35);
        // While the clip plays, each of the 18 marks has to stay between a quarter and the full
        // height at the sampled moment, so no bar vanishes or sticks out of its row.
        for (int i = 0; i < 18; ++i) {
            const double f = waveMarkFraction(i, true, 0.3);
            QVERIFY(f >= 0.25 && f <= 1.0);
        }
        // The edge counts as passed: mark 0 needs a progress of 1/18, about 0.056, so 0.05 is too
        // little and exactly 1/18 is enough. The last mark, 17, is passed at the end of the clip.
        QVERIFY(!waveMarkPassed(0, 0.05));
        QVERIFY(waveMarkPassed(0, 1 / 18.0));
        QVERIFY(waveMarkPassed(17, 1.0));
    }

    // Starting another clip turns this bubble back to the play icon and grey bars; a
    // paused clip keeps its progress and stops its animation.
    void voiceFollowsPlayback()
    {
        // Declared before the bubbles that hold its address, so it is destroyed after them.
        FakePlayback playback;
        VoiceBubble bubble({.url = QStringLiteral("https://x/a.m4a"), .seconds = 12}, &playback);
        // The key equals the bubble's url, which is how the bubble knows that the state is about
        // its own clip.
        playback.set(QStringLiteral("https://x/a.m4a"), true, 0.5);
        QVERIFY(bubble.playing());
        QCOMPARE(bubble.waveform()->progress(), 0.5);
        QVERIFY(bubble.waveform()->animating());
        playback.set(QStringLiteral("https://x/a.m4a"), false, 0.5);
        QVERIFY(!bubble.playing());
        QCOMPARE(bubble.waveform()->progress(), 0.5);
        QVERIFY(!bubble.waveform()->animating());
        // Playback as a whole is still running, but under another key. The bubble has to show 0.0
        // and not the other clip's 0.2.
        playback.set(QStringLiteral("https://x/b.m4a"), true, 0.2);
        QVERIFY(!bubble.playing());
        QCOMPARE(bubble.waveform()->progress(), 0.0);
        // A voice message without a url can be built while another clip is playing. The empty list
        // then shows that neither this bubble nor the first one called toggleUrl on its own, as no
        // tap was made.
        VoiceBubble empty({.url = QString(), .seconds = 3}, &playback);
        QVERIFY(playback.toggled.isEmpty());
    }

    void calls_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<bool>("missed");
        QTest::addColumn<QString>("line");
        // A hangup after 0 seconds means that nobody answered, so it counts as missed. The next
        // row has the same action with 75 seconds and does not.
        QTest::newRow("hangup 0 s") << "hangup" << "voice" << qint64(0) << true << QStringLiteral("未接听");
        QTest::newRow("hangup 75 s") << "hangup" << "voice" << qint64(75) << false
                                     << QStringLiteral("通话结束  通话时间 1:15");
        // A rejected call is missed as well, but its line names the rejection and not the missing
        // answer.
        QTest::newRow("video rejected") << "reject" << "video" << qint64(0) << true << QStringLiteral("已拒绝");
        QTest::newRow("timeout") << "timeout" << "voice" << qint64(0) << true << QStringLiteral("未接听");
        QTest::newRow("busy") << "busy" << "voice" << qint64(0) << true << QStringLiteral("未接听");
        // A cancelled call also lasted 0 seconds, yet is not missed: the action decides here, not
        // the duration.
        QTest::newRow("cancel") << "cancel" << "voice" << qint64(0) << false << QStringLiteral("已取消");
        // A dropped call counts as missed even after a long talk. 3725 s is 62 * 60 + 5, shown as
        // 62:05, again without hours.
        QTest::newRow("drop") << "drop" << "video" << qint64(3725) << true << QStringLiteral("通话中断  通话时间 62:05");
        // An action without a line of its own falls back to the label of the call's kind.
        QTest::newRow("other") << "invite" << "video" << qint64(0) << false << QStringLiteral("视频通话");
    }
    void calls()
    {
        QFETCH(QString, action);
        QFETCH(QString, kind);
        QFETCH(qint64, seconds);
        QFETCH(bool, missed);
        QFETCH(QString, line);
        // Aggregate initialisation goes by position: action, kind, seconds. The first two are both
        // strings, so swapping them would still compile.
        const CallRecordInfo c{action, kind, seconds};
        QCOMPARE(isMissedCall(c), missed);
        QCOMPARE(callLine(c), line);
    }

    void callLineInEnglish()
    {
        // The language is process-wide. Both texts are taken first and Chinese is restored before
        // the comparisons, because a failing QCOMPARE returns from the slot at once and would
        // leave the later slots running in English.
        mvApplyLang(MvLang::en);
        const QString missed = callLine({QStringLiteral("timeout"), QStringLiteral("voice"), 0});
        const QString kind = callKindLabel({QStringLiteral("timeout"), QStringLiteral("video"), 0});
        mvApplyLang(MvLang::zh);
        QCOMPARE(missed, QStringLiteral("Missed"));
        QCOMPARE(kind, QStringLiteral("Video call"));
    }

    void invites_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("members");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("joined");
        QTest::addColumn<int>("card"); // 0 none, 1 public card, 2 private card, 3 card without code or ticket
        QTest::addColumn<QStringList>("texts"); // heading, name, subline, button
        QTest::addColumn<bool>("muted");
        // One's own invitation has nothing to accept, so its button tells of the wait for the
        // other side and is muted.
        QTest::newRow("own private card") << "产品组" << qint64(12) << true << false << 2
                                          << QStringList{"私有群邀请", "产品组", "私有群 · 12 位成员", "等待对方加入"} << true;
        QTest::newRow("other's public card") << "跑团" << qint64(28) << false << false << 1
                                             << QStringList{"公开群", "跑团", "公开群 · 28 位成员", "加入群聊"} << false;
        QTest::newRow("other's private card") << "家人" << qint64(5) << false << false << 2
                                              << QStringList{"邀请你加入私有群", "家人", "私有群 · 5 位成员", "加入"} << false;
        // Same group as in the public row above, but already joined: heading and subline stay,
        // while the button changes its text and becomes muted.
        QTest::newRow("joined") << "跑团" << qint64(28) << false << true << 1
                                << QStringList{"公开群", "跑团", "公开群 · 28 位成员", "已加入，点开查看"} << true;
        QTest::newRow("own plain") << "读书会" << qint64(3) << true << false << 0
                                   << QStringList{"进群邀请", "读书会", "3 位成员", "等待对方确认"} << true;
        // The card is present and marked public but has neither code nor ticket, so the texts are
        // those of a plain invitation. The empty name falls back to the general word for a group,
        // and 0 members leaves the count out of the subline.
        QTest::newRow("plain without a name") << "" << qint64(0) << false << false << 3
                                              << QStringList{"邀请你加入群聊", "群聊", "群聊", "加入"} << false;
    }
    void invites()
    {
        QFETCH(QString, name);
        QFETCH(qint64, members);
        QFETCH(bool, mine);
        QFETCH(bool, joined);
        QFETCH(int, card);
        QFETCH(QStringList, texts);
        QFETCH(bool, muted);
        // Stays empty for card 0, which differs from card 3, where a card exists but holds nothing
        // to join with.
        std::optional<InviteCard> c;
        if (card == 1)
            c = InviteCard{true, QStringLiteral("code"), QString()};
        else if (card == 2)
            c = InviteCard{false, QString(), QStringLiteral("ticket")};
        else if (card == 3)
            c = InviteCard{true, QString(), QString()};
        const InviteTexts t = inviteTexts(name, members, mine, joined, c);
        // The extra parentheses keep the preprocessor from splitting the braced list at its commas
        // into several macro arguments.
        QCOMPARE((QStringList{t.heading, t.name, t.subline, t.button}), texts);
        QCOMPARE(t.muted, muted);
    }

    void inviteAvatarOfUnnamedGroup()
    {
        // The last argument is an empty tap handler, and the missing card and the empty name leave
        // the bubble to its fallback texts.
        GroupInviteBubble b(QString(), QString(), 0, false, QStringLiteral("10:00"), false, std::nullopt, {});
        QCOMPARE(b.texts().name, QStringLiteral("群聊"));
        QVERIFY(!b.isActive()); // no tap action: nothing reacts
    }

    void dayLabels_data()
    {
        QTest::addColumn<qint64>("stamp");
        QTest::addColumn<QString>("label");
        // A fixed local moment, Tuesday afternoon, stands for the present so that the labels do
        // not depend on the day the test runs. dayLabels() passes the same moment again, and the
        // two must be changed together.
        const QDateTime now(QDate(2026, 3, 10), QTime(15, 0));
        const qint64 today = QDateTime(QDate(2026, 3, 10), QTime(8, 30)).toMSecsSinceEpoch();
        // A stamp below 1 means no time is known and gives no label, rather than a date in 1970.
        QTest::newRow("below 1") << qint64(0) << QString();
        QTest::newRow("today, ms") << today << QStringLiteral("今天");
        // The same instant as in the row before, in seconds: about 1.77 billion instead of 1.77
        // trillion. The label has to recognise the unit by the size of the number.
        QTest::newRow("today, seconds") << today / 1000 << QStringLiteral("今天");
        // Just 15 hours and 1 minute before the fixed moment, yet yesterday: calendar dates count,
        // not spans of 24 hours.
        QTest::newRow("yesterday") << QDateTime(QDate(2026, 3, 9), QTime(23, 59)).toMSecsSinceEpoch()
                                   << QStringLiteral("昨天");
        QTest::newRow("this year") << QDateTime(QDate(2026, 1, 5), QTime(9, 0)).toMSecsSinceEpoch()
                                   << QStringLiteral("1月5日");
        // Only 69 days back, but in another year, so the year is written out. The January row
        // above leaves it out.
        QTest::newRow("31 December of last year") << QDateTime(QDate(2025, 12, 31), QTime(9, 0)).toMSecsSinceEpoch()
                                                  << QStringLiteral("2025年12月31日");
    }
    void dayLabels()
    {
        QFETCH(qint64, stamp);
        QFETCH(QString, label);
        QCOMPARE(dayLabel(stamp, QDateTime(QDate(2026, 3, 10), QTime(15, 0))), label);
    }

    // Two instants share a day chip exactly when their local calendar dates agree: on
    // either side of midnight, far apart in time, and across the zone's next offset change.
    void sameLocalDayFollowsTheCalendar_data()
    {
        QTest::addColumn<qint64>("a");
        QTest::addColumn<qint64>("b");
        // Turns local calendar time into milliseconds since the epoch, so the rows mean the same
        // clock times in whatever zone the test runs.
        const auto at = [](int y, int m, int d, int h, int min, int sec = 0, int ms = 0) {
            return QDateTime(QDate(y, m, d), QTime(h, min, sec, ms)).toMSecsSinceEpoch();
        };
        QTest::newRow("same morning") << at(2026, 3, 10, 8, 0) << at(2026, 3, 10, 11, 30);
        // One millisecond apart but on two dates. The next row is the reverse: almost 24 hours
        // apart on one date.
        QTest::newRow("either side of midnight") << at(2026, 3, 10, 23, 59, 59, 999) << at(2026, 3, 11, 0, 0);
        QTest::newRow("first and last instant of a day") << at(2026, 3, 10, 0, 0) << at(2026, 3, 10, 23, 59, 59, 999);
        QTest::newRow("a year apart, same hour") << at(2025, 3, 10, 12, 0) << at(2026, 3, 10, 12, 0);
        // In a UTC zone these stamps are -3,600,000 and 3,600,000. A division by the day's length
        // that truncates towards zero would put both into day 0 and call them the same day.
        QTest::newRow("before the epoch") << at(1969, 12, 31, 23, 0) << at(1970, 1, 1, 1, 0);
        const QTimeZone zone = QTimeZone::systemTimeZone();
        const QTimeZone::OffsetData change = zone.nextTransition(QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
        // A zone without a coming transition returns an invalid time, and then the two rows about
        // the change are left out.
        if (change.atUtc.isValid()) {
            const qint64 t = change.atUtc.toMSecsSinceEpoch();
            QTest::newRow("around the next offset change") << t - 1 << t;
            // The stamps are 25 hours apart in elapsed time, but the local clock moves by 25 hours
            // plus or minus the size of the change, so an offset taken from one side must not be
            // used for the other.
            QTest::newRow("a day before and after the change") << t - 86'400'000 << t + 3'600'000;
        }
    }
    void sameLocalDayFollowsTheCalendar()
    {
        QFETCH(qint64, a);
        QFETCH(qint64, b);
        // QDateTime's own conversion to local dates is the reference that the faster answer is
        // held against.
        const bool calendar = QDateTime::fromMSecsSinceEpoch(a).date() == QDateTime::fromMSecsSinceEpoch(b).date();
        QCOMPARE(sameLocalDay(a, b), calendar);
        // The order of the two stamps must not matter, in particular when they have different
        // offsets.
        QCOMPARE(sameLocalDay(b, a), calendar);
        // Asked again with the zone's stretches kept, the answer stays.
        QCOMPARE(sameLocalDay(a, b), calendar);
        // offsetFromUtc() gives seconds and localOffsetMs milliseconds: a zone at UTC+8 has 28,800
        // and 28,800,000. The cast gives both sides the same type, which QCOMPARE asks for, and
        // widens before multiplying.
        QCOMPARE(localOffsetMs(a), int64_t(QDateTime::fromMSecsSinceEpoch(a).offsetFromUtc()) * 1000);
    }

    void noticeMore()
    {
        // Three pictures are shown without a remainder, so the text is empty. Five leave 5 - 3 = 2
        // over.
        QCOMPARE(noticeMoreText(3), QString());
        QCOMPARE(noticeMoreText(5), QStringLiteral("+2"));
    }

    void mediaForms()
    {
        QCOMPARE(mediaFormOf(msg(QString(), {.mediaKind = QStringLiteral("image")})), MediaForm::Visual);
        QCOMPARE(mediaFormOf(msg(QString(), {.mediaKind = QStringLiteral("video")})), MediaForm::Visual);
        QCOMPARE(mediaFormOf(msg(QString(), {.mediaKind = QStringLiteral("voice")})), MediaForm::Voice);
        // A kind that has no form of its own is shown as a file, so an unfamiliar message still
        // gets a bubble.
        QCOMPARE(mediaFormOf(msg(QString(), {.mediaKind = QStringLiteral("sticker-pack")})), MediaForm::File);
        // Blanks alone are no caption; in the next line the words between the blanks make it one.
        QVERIFY(!hasCaption(msg(QStringLiteral("   "), {.mediaKind = QStringLiteral("file")})));
        QVERIFY(hasCaption(msg(QStringLiteral(" 看看 "), {.mediaKind = QStringLiteral("file")})));
        // Wide rows are capped at 360. A row of 300 leaves 264, and with the flag set another 40
        // less, 224.
        QCOMPARE(mediaAvailableWidth(1200, false), 360.0);
        QCOMPARE(mediaAvailableWidth(300, false), 264.0);
        QCOMPARE(mediaAvailableWidth(300, true), 224.0);
        // At 360 the row gets 282, which is 78 less. The same deduction from 150 would leave 72,
        // so the lower bound of 120 applies.
        QCOMPARE(fileRowWidth(150), 120.0);
        QCOMPARE(fileRowWidth(360), 282.0);
    }

    // The pill is the rounded box the painter drew before, pixel for pixel.
    void servicePill_data()
    {
        QTest::addColumn<QRectF>("pill");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<qreal>("ratio");
        // The half unit in x puts the left and right edges in the middle of a pixel, so the
        // comparison covers partly covered edge pixels too.
        QTest::newRow("day chip") << QRectF(80.5, 8, 96, 24) << false << qreal(1);
        QTest::newRow("three lines, dark") << QRectF(30.25, 6, 190.5, 74.5) << true << qreal(1);
        // At ratio 2 the x of 30.25 becomes 60.5 device pixels, so the edge still falls between
        // pixels.
        QTest::newRow("ratio 2") << QRectF(30.25, 6, 190.5, 44.5) << false << qreal(2);
    }
    void servicePill()
    {
        QFETCH(QRectF, pill);
        QFETCH(bool, dark);
        QFETCH(qreal, ratio);
        // Two equal canvases, one for the pill's own fill and one for the reference drawn with
        // QPainter.
        QImage filled = pillCanvas(ratio), drawn = pillCanvas(ratio);
        {
            // Each painter lives in its own block, so that it has finished with its image before
            // the two are compared.
            QPainter p(&filled);
            p.setRenderHint(QPainter::Antialiasing);
            fillServicePill(p, pill, 12, dark);
        }
        {
            QPainter p(&drawn);
            p.setRenderHint(QPainter::Antialiasing);
            // Without this the painter's default pen would add an outline that the pill does not
            // have.
            p.setPen(Qt::NoPen);
            // The reference takes its colour from the same function as the bubble code, so a
            // difference found below lies in shape or blending, not in the choice of colour.
            p.setBrush(servicePillFill(dark));
            p.drawRoundedRect(pill, 12, 12);
        }
        QCOMPARE(filled, drawn);
    }

    // The painter hands a see-through fill of many spans to Qt's pool and waits for it:
    // with every thread of the pool held, a tall pill is filled all the same.
    void servicePillDoesNotWaitForThePool()
    {
        // The work uses nothing from outside the lambda, and the image is declared before the
        // painter so that it outlives it. What is checked is that the fill finishes; its pixels
        // are the concern of servicePill().
        QVERIFY(zt::finishesWhilePoolHeld([] {
            QImage image = pillCanvas(1);
            QPainter p(&image);
            fillServicePill(p, QRectF(30.25, 6, 190.5, 98.5), 12, false);
        }));
    }

    void alertLine_data()
    {
        QTest::addColumn<QString>("kind");  // service kind
        QTest::addColumn<QString>("media"); // media kind
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("invite");
        QTest::addColumn<bool>("channel");
        QTest::addColumn<QString>("expected"); // "-" for none
        // This row offers all sources at once, and the call has to win. The rows below take away
        // the leading source step by step, which fixes the order: call, media, invitation,
        // channel.
        QTest::newRow("call first") << "call" << "image" << "x" << true << true << "call:u1";
        // The whole text of the message is handed to the ttl source unparsed, as the braces in the
        // expected line show.
        QTest::newRow("ttl") << "ttl" << "" << "{\"days\":7}" << false << false << "ttl:{\"days\":7}";
        QTest::newRow("media before invite and channel") << "" << "image" << "" << true << true << "[图片]";
        QTest::newRow("invite before channel") << "" << "" << "" << true << true << "invite";
        QTest::newRow("public channel") << "" << "" << "" << false << true << "[公开频道] 晚报";
        QTest::newRow("plain text: none") << "" << "" << "你好" << false << false << "-";
    }
    void alertLine()
    {
        QFETCH(QString, kind);
        QFETCH(QString, media);
        QFETCH(QString, text);
        QFETCH(bool, invite);
        QFETCH(bool, channel);
        QFETCH(QString, expected);
        // Each source returns a text that names it, so the result tells which one was asked and
        // what it was given. The last two return nullopt when their column is false, which lets
        // the next source have its turn.
        AlertLineSources s;
        s.callPreview = [](const TextMessage &, const QString &u) { return QStringLiteral("call:") + u; };
        s.ttlLine = [](const QString &body) { return QStringLiteral("ttl:") + body; };
        s.groupInvitePreview = [invite](const TextMessage &) -> std::optional<QString> {
            return invite ? std::optional<QString>(QStringLiteral("invite")) : std::nullopt;
        };
        s.channelCard = [channel](const TextMessage &) -> std::optional<AlertChannel> {
            return channel ? std::optional<AlertChannel>(AlertChannel{QStringLiteral("晚报"), true}) : std::nullopt;
        };
        const TextMessage m = msg(text, {.serviceKind = kind, .mediaKind = media});
        const std::optional<QString> line = alertCardLine(m, QStringLiteral("u1"), s);
        // No line at all is expected here, which is not the same as an empty one, so the optional
        // itself is tested. The other branches use value_or, so that a missing line fails the
        // comparison instead of being dereferenced.
        if (expected == QLatin1String("-"))
            QVERIFY(!line);
        else if (expected == QLatin1String("[图片]"))
            QCOMPARE(line.value_or(QString()), m.mediaLabel());
        else
            QCOMPARE(line.value_or(QString()), expected);
    }
};

ZINDLE_TEST(TestBubbles)
#include "tst_bubbles.moc"
