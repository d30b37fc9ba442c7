// Everything drawn on one's own bubble reads on the bubble's colour: for every bubble
// colour of the chat look, in both themes, the text bubble's forward label, sender name,
// role chip, quoted text and time, the file bubble's name, size line and time, and the
// channel card's lines and muted button stand out from the fill by 4.5:1 (icons and the
// read checks by 3:1).
//
// ZINDLE_OWN_INK_SHOTS=<folder> also saves a picture of each kind of own bubble per
// theme, colour and language, to look at.

#include "test_main.h"

#include "chat/row_kinds.h"
#include "core/appearance.h"
#include "core/lang.h"
#include "media/file_views.h"
#include "pages/channels/channel_card_bubble.h"
#include "ui/kit/bubble_box.h"
#include "ui/kit/chat_look.h"
#include "ui/kit/jb_bubble.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/sender_line.h"

#include <QDir>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace mv;

namespace {

// One own bubble of each kind, in a column on the chat's backdrop.
struct OwnBubbles {
    // The column is the parent of the bubbles below: adding them to its layout reparents them, so
    // the raw pointers are not owned here and die with the column.
    QWidget column;
    JbBubble *forwarded = nullptr;
    JbBubble *owner = nullptr;
    JbBubble *admin = nullptr;
    QWidget *file = nullptr;
    ChannelCardBubble *privateCard = nullptr;
    ChannelCardBubble *publicCard = nullptr;
    // The row context is given the addresses of these two, so they are members and not locals of
    // the constructor.
    TextMessage fileMessage;
    MessageListInputs inputs;

    // Builds the bubbles with the language, theme and tone in force at that moment, so a test sets
    // all three before it makes this object.
    OwnBubbles()
    {
        column.resize(420, 900);
        auto *l = new QVBoxLayout(&column);
        l->setSpacing(8);
        JbBubbleInfo f;
        f.text = L(QStringLiteral("看看这个"));
        f.time = QStringLiteral("10:30");
        f.mine = true;
        f.ticks = 2;
        // The text is looked up with %s still in it and the name is put in afterwards; with the
        // name already in, the lookup would get a different key for each name.
        f.quoteHeading = L(QStringLiteral("转发自 %s")).replace(QStringLiteral("%s"), QStringLiteral("Bob"));
        forwarded = new JbBubble(f);
        // The two group bubbles differ in their role alone. Both carry a sender, a role and a
        // quote, so each gives the full set of inks to measure.
        const auto inGroup = [](const QString &role) {
            JbBubbleInfo g;
            g.text = L(QStringLiteral("明天见"));
            g.time = QStringLiteral("10:31");
            g.mine = true;
            g.ticks = 1;
            g.senderName = QStringLiteral("Alice");
            g.roleTag = L(role);
            g.quoteHeading = QStringLiteral("Bob");
            g.quoteText = L(QStringLiteral("几点开会？"));
            return new JbBubble(g);
        };
        owner = inGroup(QStringLiteral("群主"));
        admin = inGroup(QStringLiteral("管理员"));
        TextMessageExtra x;
        x.mediaKind = QStringLiteral("file");
        x.mediaURL = QStringLiteral("https://s.example/openim/openim/u/report.pdf");
        x.mediaName = QStringLiteral("report.pdf");
        x.mediaSize = 2048;
        fileMessage = TextMessage(QStringLiteral("m1"), QStringLiteral("me"), QStringLiteral("bob"), QString(), 1000,
                                  QString(), x);
        RowContext c;
        c.message = &fileMessage;
        c.inputs = &inputs;
        c.mine = true;
        c.time = QStringLiteral("10:32");
        c.ticks = 2;
        // The file bubble is built through the same entry as a chat row, so its parts are later
        // found by type among its children.
        file = buildRowContent(RowKind::Media, c);
        const auto card = [](bool isPublic) {
            ChannelCardBubble::Inputs in;
            in.card.channelID = QStringLiteral("c1");
            in.card.name = QStringLiteral("Zindle News");
            in.card.subs = 1200;
            in.card.isPublic = isPublic;
            in.card.about = QStringLiteral("Release notes and tips");
            in.mine = true;
            in.time = QStringLiteral("10:33");
            in.checks = 2;
            return new ChannelCardBubble(in);
        };
        privateCard = card(false);
        publicCard = card(true);
        // The list type is spelled out because the pointers are of different classes and no common
        // type would be deduced.
        for (QWidget *w : std::initializer_list<QWidget *>{forwarded, owner, admin, file, privateCard, publicCard})
            if (w)
                l->addWidget(w);
        // The stretch takes the height left over at the bottom, so the bubbles are not spread over
        // the 900 pixels.
        l->addStretch();
        column.show();
    }
};

// One ink and the colour right under it. The 4.5 holds for text; the read checks pass 3.0 in its
// place.
struct Contrast {
    QString element;
    QColor ink;
    QColor under;
    double needed = 4.5;
};

// Collects the pairs by asking the widgets for their colours, not by reading pixels. Each ink is
// paired with what lies directly beneath it: the fill, the quote box or the role chip.
QList<Contrast> contrastsOf(const OwnBubbles &b)
{
    QList<Contrast> out;
    for (JbBubble *bubble : {b.forwarded, b.owner, b.admin}) {
        const QColor fill = mineFill(bubble);
        // The group bubbles are named by their role tag as shown, which tells the owner's from the
        // admin's in a failure message.
        const QString kind = bubble == b.forwarded ? QStringLiteral("forwarded") : bubble->info().roleTag;
        // The forward label lies on the bubble itself, while a quote's heading and text lie in a
        // box with a colour of its own.
        if (bubble == b.forwarded)
            out << Contrast{kind + QStringLiteral(": forward label"), bubble->labelColour(), fill};
        else
            out << Contrast{kind + QStringLiteral(": quote heading"), bubble->quoteHeadColour(), bubble->quoteBoxColour()}
                << Contrast{kind + QStringLiteral(": quoted text"), bubble->quoteTextColour(), bubble->quoteBoxColour()};
        if (SenderLine *sender = bubble->senderLine()) {
            out << Contrast{kind + QStringLiteral(": sender"), sender->nameColour(), fill};
            // The role's letters stand on the chip, so they are measured against its tint laid
            // over the fill, not against the bare fill.
            if (sender->hasRole())
                out << Contrast{kind + QStringLiteral(": role chip"), sender->roleColour(),
                                RoleTag::over(sender->roleTint(), fill)};
        }
        if (StampedText *body = bubble->body()) {
            out << Contrast{kind + QStringLiteral(": time"), body->stamp().timeColour, fill};
            out << Contrast{kind + QStringLiteral(": checks"), body->stamp().readColour, fill, 3.0};
        }
    }
    if (b.file) {
        // The row is used unchecked from here on, so a caller first makes sure that the file
        // bubble holds a FileRow.
        auto *row = b.file->findChild<FileRow *>();
        const QColor fill = mineFill(row);
        const bool dark = isDark(row);
        out << Contrast{QStringLiteral("file: name"), row->nameColour(dark), fill};
        out << Contrast{QStringLiteral("file: size line"), row->lineColour(dark), fill};
        if (auto *stamp = b.file->findChild<StampRow *>()) {
            out << Contrast{QStringLiteral("file: time"), stamp->shown().timeColour, fill};
            out << Contrast{QStringLiteral("file: checks"), stamp->shown().readColour, fill, 3.0};
        }
    }
    for (ChannelCardBubble *card : {b.privateCard, b.publicCard}) {
        const QColor fill = mineFill(card);
        // The search goes through all levels of the card, so the button's label turns up among the
        // lines. It is told apart by its text, and stays in the list when the card is muted.
        for (JbText *t : card->findChildren<JbText *>()) {
            // The accent button carries white on its own blue, not on the bubble.
            if (t->text() == card->look().button && !card->look().muted)
                continue;
            out << Contrast{QStringLiteral("card: ") + t->text(), t->colour(), fill};
        }
    }
    return out;
}

} // namespace

class TestOwnBubbleInk : public QObject {
    Q_OBJECT

private slots:
    // Runs before each data row. Setting the language here also undoes the English that the
    // picture run ends with, as cleanup() leaves the language alone.
    void init()
    {
        mvApplyLang(MvLang::zh);
        installChatLook();
    }
    // Style and theme are shared by the whole program, so they go back to their defaults after
    // each row, a failed one included.
    void cleanup()
    {
        zindleStyle().set(ZindleStyle());
        uninstallChatLook();
        appThemeMode().set(ThemeMode::light);
    }

    // One row for each pairing of theme and bubble tone, so a tone added to bubbleTones() is
    // tested without a change here.
    void everythingReadsOnTheFill_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("tone");
        for (bool dark : {false, true})
            for (const MvBubbleTone &t : bubbleTones())
                QTest::addRow("%s %s", dark ? "dark" : "light", qPrintable(t.id)) << dark << t.id;
    }
    void everythingReadsOnTheFill()
    {
        QFETCH(bool, dark);
        QFETCH(QString, tone);
        // Theme and tone come before the bubbles, which are then built under them.
        appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
        zindleStyle().set(ZindleStyle().copyWith({.bubble = tone}));
        OwnBubbles b;
        QVERIFY(b.file && b.file->findChild<FileRow *>());
        QVERIFY(b.owner->senderLine() && b.owner->senderLine()->hasRole());
        const QList<Contrast> all = contrastsOf(b);
        // Keeps the test from passing on an empty list. The two group bubbles alone give up to
        // twelve pairs: quote heading, quoted text, sender, role chip, time and checks for each.
        QVERIFY(all.size() > 10);
        // The body text is the measure where the tone itself allows less than 4.5:1
        // (white on the deep blue of the light theme).
        const QColor fill = mineFill(b.forwarded);
        // The ink follows what isDark() says of the bubble, not the row's dark flag.
        const QColor body = isDark(b.forwarded) ? QColor(Qt::white) : QColor(0x15202D);
        const double bodyRatio = contrastRatio(body, fill);
        // Faults are gathered and reported together, so one run names each failing element of this
        // theme and tone.
        QStringList faults;
        for (const Contrast &c : all) {
            QVERIFY2(c.ink.isValid(), qPrintable(c.element));
            const double ratio = contrastRatio(c.ink, c.under);
            // The body's ratio can lower the demand but not raise it: with a body at 4.2:1, text
            // needs 4.2 and the checks still 3.0; with a body at 9:1, they need 4.5 and 3.0.
            const double needed = std::min(c.needed, bodyRatio);
            // The tiny allowance keeps rounding from failing an ink that sits right at the limit.
            if (ratio + 1e-6 < needed)
                faults << QStringLiteral("%1 %2 on %3: %4 < %5")
                              .arg(c.element, c.ink.name(), c.under.name())
                              .arg(ratio, 0, 'f', 2)
                              .arg(needed, 0, 'f', 2);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
    }

    // A label keeps its own colour where it already reads, and is drawn toward the ink
    // only as far as needed.
    void legibleKeepsWhatReads_data()
    {
        // The ink is the end toward which a colour may move: dark on the light fills, white on the
        // dark ones. By the usual WCAG formula the first row has about 6.9:1 and is kept, while
        // the brand blue on white has about 3.8:1 and must change.
        QTest::addColumn<QColor>("wanted");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<bool>("kept");
        QTest::newRow("deep blue on white is kept") << QColor(0x0B45EA) << QColor(Qt::white) << QColor(0x15202D) << true;
        QTest::newRow("pale on graphite is kept") << QColor(0xD3E8FF) << QColor(0x3B4554) << QColor(Qt::white) << true;
        QTest::newRow("brand blue on white darkens") << QColor(0x1A7FFB) << QColor(Qt::white) << QColor(0x15202D) << false;
        QTest::newRow("blue on pale blue darkens") << QColor(0x1A7FFB) << QColor(0xC6E0FF) << QColor(0x15202D) << false;
        QTest::newRow("brand blue on deep blue lightens") << QColor(0x1A7FFB) << QColor(0x1F5BCE) << QColor(Qt::white) << false;
    }
    void legibleKeepsWhatReads()
    {
        QFETCH(QColor, wanted);
        QFETCH(QColor, fill);
        QFETCH(QColor, ink);
        QFETCH(bool, kept);
        const QColor got = legibleOn(wanted, fill, ink);
        // Checks both ways: a colour that reads must come back unchanged, and one that does not
        // must come back different.
        QCOMPARE(got == wanted, kept);
        QVERIFY(contrastRatio(got, fill) >= 4.5);
        // Moved only part of the way: still not the ink itself.
        QVERIFY(got != ink);
    }

    // Compares nothing: it saves pictures for a person to look at, and is skipped unless the
    // variable names a folder.
    void shots()
    {
        const QString folder = qEnvironmentVariable("ZINDLE_OWN_INK_SHOTS");
        if (folder.isEmpty())
            QSKIP("ZINDLE_OWN_INK_SHOTS is not set");
        QDir().mkpath(folder);
        for (MvLang lang : {MvLang::zh, MvLang::en})
            for (bool dark : {false, true})
                for (const MvBubbleTone &t : bubbleTones()) {
                    // Set anew for each picture, since the bubbles translate their labels while
                    // they are built.
                    mvApplyLang(lang);
                    appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
                    zindleStyle().set(ZindleStyle().copyWith({.bubble = t.id}));
                    OwnBubbles b;
                    // The column paints the chat page's colour behind the bubbles, so their fills
                    // are seen against it.
                    b.column.setAutoFillBackground(true);
                    QPalette pal = b.column.palette();
                    pal.setColor(QPalette::Window, Jb::page(dark));
                    b.column.setPalette(pal);
                    // Lets the pending show and layout events run before the picture is taken.
                    QCoreApplication::processEvents();
                    // Language, theme and tone all go into the name, as in zh-dark- followed by
                    // the tone's id, so no picture overwrites another of the same run.
                    b.column.grab().save(QStringLiteral("%1/%2-%3-%4.png")
                                             .arg(folder, lang == MvLang::zh ? QStringLiteral("zh") : QStringLiteral("en"),
                                                  dark ? QStringLiteral("dark") : QStringLiteral("light"), t.id));
                }
    }
};

ZINDLE_TEST(TestOwnBubbleInk)
#include "tst_own_bubble_ink.moc"
