// The channel rules the open chat reads: who may edit a post and until when, the
// reaction chips, the pin bar's entry and the compact view count.

#include "test_main.h"

#include "chat/message_list_inputs.h"
#include "core/lang.h"
#include "home/channel_flow.h"
#include "services/group_room.h"

#include <QTest>

using namespace mv;

namespace channelrules {

// Checks the pure channel rules by building small ChannelInfo, TextMessage and Thread values and
// comparing what the rule functions return with fixed expectations. Two helpers supply a channel
// with a given role and a post with a given time, and each test then changes only the fields its
// rule looks at. Apart from the chips test, the cases are table rows: a _data slot fills them and
// the slot of the same name runs once per row. Time is a constant passed in as the current moment,
// so the edit window never depends on the machine's clock.
constexpr qint64 kNow = 1'765'000'000'000;

// Three roles occur in the tables: "owner", "sub" for a subscriber, and an empty string for
// someone previewing the channel.
ChannelInfo channelAs(const QString &role)
{
    ChannelInfo c;
    c.id = QStringLiteral("ch-0123456789ab");
    c.role = role;
    return c;
}

// The defaults describe a published plain text post, so a row that differs in one argument tests
// that argument alone. The fixed id "p" is what the pin test expects back when the pinned post is
// loaded.
TextMessage postAt(int64_t sendTime, int64_t seq = 3, const QString &kind = {}, const QString &text = QStringLiteral("x"),
                   const QString &status = {})
{
    return TextMessage(QStringLiteral("p"), QStringLiteral("me"), QString(), text, sendTime, QString(),
                       {.seq = seq, .mediaKind = kind, .localStatus = status});
}

} // namespace channelrules

using namespace channelrules;

class TestChannelRules : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test. The pin texts and the notification label are compared as Chinese
    // strings, so the language has to be set first.
    void init() { mvApplyLang(MvLang::zh); }

    void editRule_data()
    {
        // The values streamed into a row must match the column types exactly, which is why the
        // integers are wrapped in qint64.
        QTest::addColumn<QString>("role");
        QTest::addColumn<qint64>("sendTime");
        QTest::addColumn<qint64>("seq");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("may");
        const qint64 hour = qint64(kChannelEditWindowMs);
        QTest::newRow("owner, just now") << "owner" << kNow << qint64(3) << "" << "x" << "" << true;
        // The window includes its end: an age equal to kChannelEditWindowMs still allows editing,
        // and one millisecond more does not.
        QTest::newRow("exactly an hour") << "owner" << kNow - hour << qint64(3) << "" << "x" << "" << true;
        QTest::newRow("an hour and 1 ms") << "owner" << kNow - hour - 1 << qint64(3) << "" << "x" << "" << false;
        // A send time may also come in seconds. Here it is 1,764,999,940, which read as
        // milliseconds would fall in January 1970 and be refused, so the rule has to recognise the
        // unit before it measures the age.
        QTest::newRow("seconds, within") << "owner" << qint64((kNow - 60'000) / 1000) << qint64(3) << "" << "x" << "" << true;
        QTest::newRow("seconds, too old") << "owner" << qint64((kNow - hour - 1000) / 1000) << qint64(3) << "" << "x" << ""
                                          << false;
        QTest::newRow("subscriber") << "sub" << kNow << qint64(3) << "" << "x" << "" << false;
        QTest::newRow("preview") << "" << kNow << qint64(3) << "" << "x" << "" << false;
        // A sequence number of 0 marks a post that is not published yet, so even its owner cannot
        // edit it.
        QTest::newRow("unpublished") << "owner" << kNow << qint64(0) << "" << "x" << "" << false;
        QTest::newRow("failed") << "owner" << kNow << qint64(3) << "" << "x" << "failed" << false;
        QTest::newRow("voice") << "owner" << kNow << qint64(3) << "voice" << "" << "" << false;
        // A picture may have an empty caption and still be editable, while a post with no media
        // kind needs text that is more than spaces, as the next row shows.
        QTest::newRow("picture without caption") << "owner" << kNow << qint64(3) << "image" << "" << "" << true;
        QTest::newRow("blank text") << "owner" << kNow << qint64(3) << "" << "  " << "" << false;
        QTest::newRow("no time") << "owner" << qint64(0) << qint64(3) << "" << "x" << "" << false;
    }
    void editRule()
    {
        QFETCH(QString, role);
        QFETCH(qint64, sendTime);
        QFETCH(qint64, seq);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QString, status);
        QFETCH(bool, may);
        QCOMPARE(canEditChannelPost(channelAs(role), postAt(sendTime, seq, kind, text, status), kNow), may);
        // Without a channel the answer is no, even for a fresh post that an owner could edit.
        QVERIFY(!canEditChannelPost(std::nullopt, postAt(kNow), kNow));
    }

    void chips()
    {
        ChannelInfo c = channelAs(QStringLiteral("sub"));
        QMap<QString, ChannelBook::Marks> marks;
        // Each entry holds the counts in order, then the reader's own reaction. B moves to the
        // front with 5, and A stays ahead of C because both have 1.
        marks.insert(QStringLiteral("a"), {{{QStringLiteral("A"), 1}, {QStringLiteral("B"), 5}, {QStringLiteral("C"), 1}},
                                           QStringLiteral("C")});
        marks.insert(QStringLiteral("b"), {{}, QStringLiteral("A")}); // all counts gone
        const auto chips = channelChips(c, marks);
        // Post b has no counts left, so it gets no key at all rather than an empty list, although
        // a reaction of the reader's own is still recorded.
        QCOMPARE(chips.keys(), QStringList{QStringLiteral("a")});
        const QList<ReactionChip> a = chips.value(QStringLiteral("a"));
        QCOMPARE(a.size(), 3);
        // The extra parentheses keep the commas inside the braces from being taken as macro
        // argument separators.
        QCOMPARE(a[0], (ReactionChip{QStringLiteral("B"), {}, false, 5}));
        QCOMPARE(a[1], (ReactionChip{QStringLiteral("A"), {}, false, 1})); // equal counts keep their order
        QCOMPARE(a[2], (ReactionChip{QStringLiteral("C"), {}, true, 1}));
        // Switching reactions off in the channel hides the chips even though the marks still hold
        // counts.
        c.react = false;
        QVERIFY(channelChips(c, marks).isEmpty());
    }

    void pins_data()
    {
        QTest::addColumn<qint64>("pin");
        QTest::addColumn<QString>("pinText");
        QTest::addColumn<QString>("pinKind");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << "" << "" << "" << "";
        // Sequence 3 matches the post in the thread, so its own id and text win over the stored
        // pinText, and the line break becomes a space.
        QTest::newRow("loaded post") << qint64(3) << "stale" << "" << "p" << "line one line two";
        // No loaded post has sequence 9, so the id is made from the number and the text comes from
        // the channel record.
        QTest::newRow("not loaded, text") << qint64(9) << "from\nservice" << "" << "chpin-9" << "from service";
        QTest::newRow("not loaded, video") << qint64(9) << "" << "video" << "chpin-9" << "[视频]";
        QTest::newRow("not loaded, picture") << qint64(9) << "" << "image" << "chpin-9" << "[图片]";
        // With no text the label follows the kind, and a kind without a label of its own falls
        // back to the general wording for a pinned message.
        QTest::newRow("not loaded, other") << qint64(9) << "" << "sticker" << "chpin-9" << "置顶消息";
    }
    void pins()
    {
        QFETCH(qint64, pin);
        QFETCH(QString, pinText);
        QFETCH(QString, pinKind);
        QFETCH(QString, id);
        QFETCH(QString, text);
        Thread thread(QStringLiteral("ch-0123456789ab"), false, QStringLiteral("News"));
        thread.messages.append(postAt(kNow, 3, {}, QStringLiteral("line one\nline two")));
        ChannelInfo c = channelAs(QStringLiteral("sub"));
        c.pin = pin;
        c.pinText = pinText;
        c.pinKind = pinKind;
        const QList<GroupPin> pins = channelPins(thread, c);
        QCOMPARE(pins.size(), pin > 0 ? 1 : 0);
        if (pins.isEmpty())
            return;
        QCOMPARE(pins[0].id, id);
        QCOMPARE(pins[0].text, text);
        QCOMPARE(pins[0].seq, pin);
        QVERIFY(pins[0].name.isEmpty());
    }

    void postMenu_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<bool>("react");
        QTest::addColumn<qint64>("seq");
        QTest::addColumn<bool>("canEdit");
        QTest::addColumn<bool>("palette");
        QTest::addColumn<QString>("entries");
        // Forwarding is off here, yet the owner keeps Forward and Copy: the switch binds
        // subscribers only.
        QTest::newRow("owner") << "owner" << false << true << qint64(3) << true << true
                               << "Forward,Copy,Edit,Pin,Select,Delete";
        QTest::newRow("owner, too late to edit") << "owner" << true << true << qint64(3) << false << true
                                                 << "Forward,Copy,Pin,Select,Delete";
        // Without a sequence number only Copy and Delete remain, and the reaction row goes too.
        QTest::newRow("owner, no seq") << "owner" << true << true << qint64(0) << false << false << "Copy,Delete";
        QTest::newRow("subscriber") << "sub" << true << true << qint64(3) << false << true << "Forward,Copy,Report";
        // Turning forwarding off takes Copy away from a subscriber as well, even though the facts
        // say the text can be copied.
        QTest::newRow("subscriber, no forwarding") << "sub" << false << true << qint64(3) << false << true << "Report";
        QTest::newRow("subscriber, reactions off") << "sub" << true << false << qint64(3) << false << false
                                                   << "Forward,Copy,Report";
        // A preview reader gets the subscriber's entries but no reaction row, although the channel
        // allows reactions.
        QTest::newRow("preview") << "" << true << true << qint64(3) << false << false << "Forward,Copy,Report";
    }
    void postMenu()
    {
        QFETCH(QString, role);
        QFETCH(bool, forward);
        QFETCH(bool, react);
        QFETCH(qint64, seq);
        QFETCH(bool, canEdit);
        QFETCH(bool, palette);
        QFETCH(QString, entries);
        ChannelInfo c = channelAs(role);
        c.forward = forward;
        c.react = react;
        MenuFacts f;
        f.channel = true;
        f.seq = seq;
        f.copyText = true;
        // The menu takes the edit decision as given and does not work out the time window itself.
        f.canCorrect = canEdit;
        const MenuPlan plan = planChannelPostMenu(c, f);
        QCOMPARE(plan.reactionRow, palette);
        // Indexed by the numeric value of MenuEntry, so the order must follow the enum; value 2,
        // for example, prints as Forward. An enumerator inserted there without a name here would
        // shift the names after it.
        static const QStringList names{"Resend", "Reply", "Forward", "StickerFavourite", "StickerPack", "Copy",
                                       "SaveAlbum", "CopyMedia", "Edit", "Readers", "Pin", "Select", "Kick", "Mute",
                                       "Report", "Delete"};
        QStringList got;
        for (MenuEntry e : plan.entries)
            got << names.at(int(e));
        QCOMPARE(got.join(QLatin1Char(',')), entries);
    }

    void headerMenu_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("isPublic");
        QTest::addColumn<QString>("invite");
        QTest::addColumn<QString>("keys");
        QTest::newRow("owner, public") << "owner" << true << "code" << "search,info,share,leave";
        // An owner can share even a private channel without an invite code, and is offered no mute
        // entry.
        QTest::newRow("owner, private") << "owner" << false << "" << "search,info,share,leave";
        QTest::newRow("subscriber, public") << "sub" << true << "code" << "search,info,share,mute,leave";
        QTest::newRow("subscriber, private") << "sub" << false << "" << "search,info,mute,leave";
        // A subscriber needs both a public channel and an invite code to get the share entry.
        QTest::newRow("public without a code") << "sub" << true << "" << "search,info,mute,leave";
        QTest::newRow("preview") << "" << true << "code" << "search,info,share,join";
    }
    void headerMenu()
    {
        QFETCH(QString, role);
        QFETCH(bool, isPublic);
        QFETCH(QString, invite);
        QFETCH(QString, keys);
        ChannelInfo c = channelAs(role);
        c.isPublic = isPublic;
        c.invite = invite;
        QStringList got;
        for (const ChannelHeaderEntry &e : channelHeaderEntries(c, false))
            got << e.key;
        QCOMPARE(got.join(QLatin1Char(',')), keys);
        const QList<ChannelHeaderEntry> entries = channelHeaderEntries(c, true);
        // The lists end in leave for members and join for a preview, and only leaving counts as
        // dangerous.
        QCOMPARE(entries.last().danger, c.joined());
        // Passing true turns the subscriber's mute entry into one that switches notifications back
        // on.
        if (role == QLatin1String("sub"))
            QVERIFY(std::any_of(entries.cbegin(), entries.cend(),
                                [](const ChannelHeaderEntry &e) { return e.label == QStringLiteral("打开通知"); }));
    }

    void viewsLabel_data()
    {
        QTest::addColumn<qint64>("views");
        QTest::addColumn<QString>("label");
        QTest::newRow("0") << qint64(0) << "0";
        QTest::newRow("999") << qint64(999) << "999";
        QTest::newRow("1000") << qint64(1000) << "1K";
        // 1.25 rounds up to one decimal, giving 1.3K; a decimal of zero is dropped, as in 1K.
        QTest::newRow("1250") << qint64(1250) << "1.3K";
        QTest::newRow("15360") << qint64(15360) << "15.4K";
        QTest::newRow("99999") << qint64(99999) << "100K";
        // From 100 units upward no decimal is shown, so 123.456 becomes 123K.
        QTest::newRow("123456") << qint64(123456) << "123K";
        // The unit is chosen from the raw count before rounding, so a count just below a million
        // stays in K.
        QTest::newRow("999999") << qint64(999999) << "1000K";
        QTest::newRow("1000000") << qint64(1000000) << "1M";
        QTest::newRow("2500000") << qint64(2500000) << "2.5M";
        QTest::newRow("123456789") << qint64(123456789) << "123M";
    }
    void viewsLabel()
    {
        QFETCH(qint64, views);
        QFETCH(QString, label);
        QCOMPARE(channelViewsLabel(views), label);
    }
};

// The class is declared in a .cpp file, so its moc output has to be included after it for the
// Q_OBJECT parts to be defined.
ZINDLE_TEST(TestChannelRules)
#include "tst_channel_rules.moc"
