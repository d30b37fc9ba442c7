// The post card and the views it is made of: the pure rules (menus by owner and
// interaction, media geometry, the clock, links in a text, what a link card may
// open, the mentions line, a comment taken out of the card's own copy) as tables;
// folding; the likes and comments box; and like, comment, reply, comment deletion
// and post deletion through a card against the local service, announced on the hub.
// ZINDLE_GRAB_DIR set: the card is grabbed to PNG for a look.

#include "test_main.h"

#include "social_fixture.h"
#include "ui/ui_fixture.h"

#include "core/appearance.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/lang.h"
#include "moments/moment_rules.h"
#include "moments/moments_hub.h"
#include "moments/pages/moment_card.h"
#include "moments/pages/moment_detail_page.h"
#include "moments/pages/moment_input.h"
#include "moments/pages/moment_page_parts.h"
#include "ui/kit/emoji_panel.h"
#include "moments/pages/moment_person_menu.h"
#include "moments/pages/moment_runs.h"
#include "bridge/file_exchange.h"
#include "ui/kit/kit_pressable.h"

#include <QPlainTextEdit>
#include "moments/pages/moment_text_button.h"
#include "moments/pages/moment_views.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_menu.h"
#include "ui/toolkit/dialog_script.h"
#include "ui/toolkit/net_image.h"
#include "ui/toolkit/ui_env.h"

#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QPainter>
#include <QTest>

using namespace mv;
using namespace st;

namespace {

// Fills only the ID and the nickname, the two things the tests compare: taps lead to the ID, lines
// show the nickname.
MomentPerson personOf(const QString &id, const QString &name)
{
    MomentPerson p;
    p.userID = id;
    p.nickname = name;
    return p;
}

// The author and the mine flag are set together, so a post of mine is always by "me" and any other
// by "bob". canInteract is independent of them, which lets the tables combine the two freely.
Moment postOf(bool mine, bool canInteract, const QString &text)
{
    Moment m;
    m.id = QStringLiteral("p1");
    m.author = personOf(mine ? QStringLiteral("me") : QStringLiteral("bob"), mine ? QStringLiteral("Me") : QStringLiteral("Bob"));
    m.mine = mine;
    m.canInteract = canInteract;
    m.text = text;
    return m;
}

// The text is made from the ID: comment c2 reads "hello c2". The expected lines in
// linesOfLikesCommentsAndMentions spell this out, so changing the prefix breaks them.
MomentComment commentOf(const QString &id, const MomentPerson &who, bool mine, bool canDelete)
{
    MomentComment c;
    c.id = id;
    c.user = who;
    c.text = QStringLiteral("hello ") + id;
    c.mine = mine;
    c.canDelete = canDelete;
    return c;
}

// Menus are compared by value, not label, so the expected lists hold in either language.
QStringList valuesOf(const QList<MomentMenuItem> &items)
{
    QStringList out;
    for (const MomentMenuItem &i : items)
        out << i.value;
    return out;
}

// Gives each picture its own address and all of them the same size; square unless the caller says
// otherwise.
QList<MomentImage> images(int n, int64_t w = 100, int64_t h = 100)
{
    QList<MomentImage> out;
    for (int i = 0; i < n; ++i)
        out.append(MomentImage{QStringLiteral("https://img.example/%1.jpg").arg(i), w, h});
    return out;
}

// A point of the painted text on its n-th name or link (scanned, as a finger finds it).
std::optional<QPoint> pointOnRun(const MomentRunsText *text, int n)
{
    // Goes row by row in steps of two pixels and returns the first hit. tappableAt gives an
    // optional, and an empty one never equals n, so blank spots are passed over.
    for (int y = 1; y < text->height(); y += 2)
        for (int x = 1; x < text->width(); x += 2)
            if (text->tappableAt(QPointF(x, y)) == n)
                return QPoint(x, y);
    return std::nullopt;
}

// A point of the painted text on none of its names and links.
std::optional<QPoint> pointOffRuns(const MomentRunsText *text)
{
    // Tests the optional for being empty, not its value, so run 0 still counts as a name. Only the
    // left half is searched, which keeps the point near where the lines begin.
    for (int y = 1; y < text->height(); y += 2)
        for (int x = 1; x < text->width() / 2; x += 2)
            if (!text->tappableAt(QPointF(x, y)))
                return QPoint(x, y);
    return std::nullopt;
}

// The least a card needs. The hub may be null for tests that only look at what the card shows;
// whoever comments must also set the input.
MomentCard::Inputs cardInputs(MomentsHub *hub, const Moment &post)
{
    MomentCard::Inputs in;
    in.hub = hub;
    in.post = post;
    return in;
}

// The anchored menu now on top of the stage (waits for it to open).
AnchoredMenuLayer *menuLayer(uitest::Stage &stage)
{
    // The cast gives null while some other page is on top, so the wait goes on until the menu is
    // there or three seconds are over. The wait's own result is dropped because the returned
    // pointer already tells: null means no menu.
    AnchoredMenuLayer *layer = nullptr;
    (void)QTest::qWaitFor([&] {
        layer = qobject_cast<AnchoredMenuLayer *>(stage.nav->current()->page());
        return layer != nullptr;
    }, 3000);
    return layer;
}

// Taps the entry of the anchored menu on top of the stage.
bool tapMenuEntry(uitest::Stage &stage, const QString &label)
{
    // Matches the label as shown, so the caller must pass it in the language in use. It returns
    // right after the tap without touching the list again, since a tap can close the menu. False
    // means no menu or no such entry.
    if (AnchoredMenuLayer *layer = menuLayer(stage))
        for (JbMenuAction *a : layer->findChildren<JbMenuAction *>())
            if (a->label() == label) {
                a->tap();
                return true;
            }
    return false;
}

// Empty when no menu opens, so a comparison with the expected labels fails instead of crashing.
QStringList menuLabels(uitest::Stage &stage)
{
    QStringList out;
    if (AnchoredMenuLayer *layer = menuLayer(stage))
        for (JbMenuAction *a : layer->findChildren<JbMenuAction *>())
            out << a->label();
    return out;
}

// Two friends at the local service, ann with one post of the given text.
struct Friends {
    // Recording is switched on first so that later requests are counted, and the two are made
    // friends before ann posts. Each has a hub and an API of their own, so what one hub announces
    // is not heard on the other.
    explicit Friends(const QString &text)
    {
        service.server.recordRequests(true);
        ann = service.account(QStringLiteral("ann"));
        bob = service.account(QStringLiteral("bob"));
        service.server.makeFriends(ann.userID, bob.userID);
        annHub = std::make_unique<MomentsHub>(ann.session, std::make_shared<SocialApi>(ann.session));
        bobHub = std::make_unique<MomentsHub>(bob.session, std::make_shared<SocialApi>(bob.session));
        MomentDraft draft;
        draft.text = text;
        post = valueOf(annHub->api().create(MomentsHub::createBody(draft)));
    }
    // Declared first and therefore destroyed last, after the hubs and accounts that talk to it.
    // Keep it above them.
    Service service;
    Account ann;
    Account bob;
    std::unique_ptr<MomentsHub> annHub;
    std::unique_ptr<MomentsHub> bobHub;
    Moment post;
};

} // namespace

// Qt Test pairs a slot with the one named the same plus _data and runs it once for every row, so
// the two must be renamed together. QFETCH needs the exact type its column was added with, which
// is why languages travel as int and are cast back with MvLang().
class TestMomentCard : public QObject {
    Q_OBJECT
private slots:
    // Runs before every row, not only every test. Most labels in the tables are Chinese, so each
    // row starts there and switches by itself if it needs English.
    void init() { mvApplyLang(MvLang::zh); }
    void cleanup() { mvApplyLang(MvLang::zh); }

    // ---- menus ----

    // A menu opens beside the widget it came from: its rectangle in the window in
    // logical px at every UI scale; nothing for a hidden or empty widget.
    void anchorIsLogical_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("100%") << 1.0 << QSize(36, 36) << false;
        QTest::newRow("105% (default)") << 1.05 << QSize(36, 36) << false;
        QTest::newRow("125%") << 1.25 << QSize(40, 20) << false;
        QTest::newRow("200%") << 2.0 << QSize(36, 36) << false;
        QTest::newRow("hidden") << 1.05 << QSize(36, 36) << true;
        QTest::newRow("no size") << 1.05 << QSize(0, 36) << false;
    }
    void anchorIsLogical()
    {
        QFETCH(double, scale);
        QFETCH(QSize, size);
        QFETCH(bool, hidden);
        const double before = appDeskScale().value();
        // A failed check returns from the function at once, so only a guard is sure to put the
        // shared scale back. It is declared before the stage and so runs after the stage is gone:
        // the widgets live their whole life at one scale.
        const auto restore = qScopeGuard([&] { appDeskScale().set(before); });
        appDeskScale().set(scale);
        uitest::Stage stage;
        auto *button = new QWidget(stage.root);
        button->setGeometry(QRect(QPoint(420, 63), size));
        button->setVisible(!hidden);
        const QRectF anchor = momentAnchor(button);
        // Qt calls a size empty when either side is zero or less, so 0 x 36 counts as empty
        // although it has a height.
        if (hidden || size.isEmpty()) {
            QCOMPARE(anchor, QRectF());
            return;
        }
        // Widgets are laid out in scaled pixels and the menu in logical ones, hence the division.
        // At 200% a button at (420, 63) of the window anchors at (210, 31.5), and its 36 pixels
        // become 18.
        const QPointF inWindow(button->mapTo(button->window(), QPoint(0, 0)));
        QCOMPARE(anchor.topLeft(), inWindow / scale);
        QCOMPARE(anchor.size(), QSizeF(size) / scale);
    }

    void moreMenu_data()
    {
        // The rows spell out the rules: like and comment need canInteract, forward is in every
        // row, copy needs a text that is more than white space, and the last entry is delete on my
        // own post and report on another's.
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("canInteract");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("values");
        QTest::addRow("other, interact, text")
            << false << true << "hi" << QStringList{"like", "comment", "forward", "copy", "report"};
        QTest::addRow("other, no interact, text") << false << false << "hi" << QStringList{"forward", "copy", "report"};
        QTest::addRow("other, no interact, blank") << false << false << "  \n " << QStringList{"forward", "report"};
        QTest::addRow("own, interact, text")
            << true << true << "hi" << QStringList{"like", "comment", "forward", "copy", "delete"};
        QTest::addRow("own, interact, blank") << true << true << " " << QStringList{"like", "comment", "forward", "delete"};
        QTest::addRow("own, no interact, blank") << true << false << "" << QStringList{"forward", "delete"};
    }
    void moreMenu()
    {
        QFETCH(bool, mine);
        QFETCH(bool, canInteract);
        QFETCH(QString, text);
        QFETCH(QStringList, values);
        const QList<MomentMenuItem> items = momentMoreMenu(postOf(mine, canInteract, text));
        QCOMPARE(valuesOf(items), values);
        // The one divider stands before the dangerous last entry.
        QCOMPARE(momentMenuDivider(items), int(items.size()) - 1);
        // This holds for report as well as delete: in a post's menu both count as dangerous. In a
        // comment's menu report gets no divider, see commentMenu_data.
        QVERIFY(items.last().danger);
    }

    void likeEntryFollowsLiked_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<bool>("liked");
        QTest::addColumn<QString>("label");
        QTest::addRow("zh, not liked") << int(MvLang::zh) << false << "赞";
        QTest::addRow("zh, liked") << int(MvLang::zh) << true << "取消赞";
        QTest::addRow("en, not liked") << int(MvLang::en) << false << "Like";
        QTest::addRow("en, liked") << int(MvLang::en) << true << "Unlike";
    }
    void likeEntryFollowsLiked()
    {
        QFETCH(int, lang);
        QFETCH(bool, liked);
        QFETCH(QString, label);
        mvApplyLang(MvLang(lang));
        // Interaction must be allowed here, or the like entry would be missing and first() would
        // be forward.
        Moment m = postOf(false, true, QStringLiteral("x"));
        m.liked = liked;
        const MomentMenuItem first = momentMoreMenu(m).first();
        QCOMPARE(first.value, QStringLiteral("like"));
        QCOMPARE(first.label, label);
        QCOMPARE(first.icon, liked ? QStringLiteral("heart-filled") : QStringLiteral("heart"));
        QCOMPARE(momentMenuGlyph(first.icon).icon(), liked ? JbIcon::HeartFilled : JbIcon::Heart);
        // The filled heart is inked inside, the outline only on its edge.
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds whatever was in memory, so it has to be cleared before its alpha
        // means anything.
        image.fill(Qt::transparent);
        QPainter p(&image);
        momentMenuGlyph(first.icon).paint(p, QRectF(0, 0, 48, 48), Qt::black);
        // The painter is ended before the pixels are read, so that all its drawing is in the
        // image.
        p.end();
        // The centre is covered by the filled heart and left clear by the outline, so its alpha
        // alone tells the two apart. The point at the bottom is looked for on two neighbouring
        // rows, as the edge may fall on either.
        QCOMPARE(qAlpha(image.pixel(24, 24)) > 128, liked);
        QVERIFY(qAlpha(image.pixel(24, 40)) > 128 || qAlpha(image.pixel(24, 39)) > 128); // the point at the bottom
    }

    // The relative time under a post follows the language in use, whether the card was
    // made before the language was chosen (the feed is built early) or after it.
    void timeFollowsLanguage_data()
    {
        QTest::addColumn<int>("madeIn");
        QTest::addColumn<int>("shownIn");
        QTest::addColumn<QString>("time");
        QTest::addRow("made in zh, shown in en") << int(MvLang::zh) << int(MvLang::en) << "1h ago";
        QTest::addRow("made in en, shown in zh") << int(MvLang::en) << int(MvLang::zh) << "1 小时前";
        QTest::addRow("made and shown in en") << int(MvLang::en) << int(MvLang::en) << "1h ago";
        QTest::addRow("made and shown in zh") << int(MvLang::zh) << int(MvLang::zh) << "1 小时前";
    }
    void timeFollowsLanguage()
    {
        QFETCH(int, madeIn);
        QFETCH(int, shownIn);
        QFETCH(QString, time);
        // The time now is fixed at noon and the post is 3,600,000 ms older, exactly one hour. With
        // the real clock the label would depend on when the test runs.
        const int64_t noon = QDateTime(QDate(2026, 3, 10), QTime(12, 0)).toMSecsSinceEpoch();
        VirtualClock clock(noon);
        Clock::install(&clock);
        // The installed clock is a local variable, so the global pointer must be cleared before it
        // dies. The guard is declared after the clock and so runs first; the hub and the card,
        // declared later still, are gone by then.
        auto restore = qScopeGuard([] { Clock::install(nullptr); });
        mvApplyLang(MvLang(madeIn));
        Session s;
        s.userID = QStringLiteral("me");
        // No API is needed: the card only shows a post it is handed and sends nothing.
        MomentsHub hub(s, nullptr);
        Moment m = postOf(false, true, QStringLiteral("x"));
        m.at = noon - 3'600'000;
        MomentCard card(cardInputs(&hub, m));
        // The switch comes after the card is built, so a label worked out once in the constructor
        // would fail the first two rows.
        mvApplyLang(MvLang(shownIn));
        QCOMPARE(card.timeLine(), time);
        // The button a screen reader announces says the same.
        const auto buttons = card.findChildren<MomentTextButton *>();
        // The card itself is never shown, so isVisible() would be false for all its children.
        // isVisibleTo(&card) asks whether the button would appear if the card did.
        const bool named = std::any_of(buttons.begin(), buttons.end(), [&](MomentTextButton *b) {
            return b->isVisibleTo(&card) && b->text() == time && b->accessibleName() == time;
        });
        QVERIFY(named);
    }

    void commentMenu_data()
    {
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("canInteract");
        QTest::addColumn<bool>("canDelete");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<bool>("tapReplies");
        QTest::addColumn<int>("divider");
        QTest::addRow("other's, interact") << false << true << false << QStringList{"reply", "copy", "report"} << true << -1;
        QTest::addRow("other's, no interact") << false << false << false << QStringList{"copy", "report"} << false << -1;
        // The divider is the index of delete, 3 in a list of four. Without delete there is none,
        // given as -1.
        QTest::addRow("other's on own post") << false << true << true << QStringList{"reply", "copy", "report", "delete"}
                                             << true << 3;
        QTest::addRow("own, deletable") << true << true << true << QStringList{"copy", "delete"} << false << 1;
        QTest::addRow("own, not deletable") << true << true << false << QStringList{"copy"} << false << -1;
    }
    void commentMenu()
    {
        QFETCH(bool, mine);
        QFETCH(bool, canInteract);
        QFETCH(bool, canDelete);
        QFETCH(QStringList, values);
        QFETCH(bool, tapReplies);
        QFETCH(int, divider);
        // The post is never mine here, even for the row about my own post: the menu has to go by
        // the comment's canDelete and not work out ownership again.
        const Moment post = postOf(false, canInteract, QStringLiteral("x"));
        const MomentComment c = commentOf(QStringLiteral("c1"), personOf(QStringLiteral("u"), QStringLiteral("U")), mine,
                                          canDelete);
        const QList<MomentMenuItem> items = momentCommentMenu(post, c);
        QCOMPARE(valuesOf(items), values);
        QCOMPARE(momentCommentTapReplies(post, c), tapReplies);
        QCOMPARE(momentMenuDivider(items), divider);
    }

    // ---- media geometry ----

    void mediaLayout_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("video");
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QSizeF>("size");
        // Cells: floor((300 - 8) / 3) = 97.
        QTest::addRow("none") << 0 << false << 0.0 << 0.0 << 400.0 << 0 << QSizeF();
        // Two pictures still take the width of three columns: 3 x 97 plus two gaps of 4 is 299.
        // Four are set as a square instead, 2 x 97 + 4 = 198 each way.
        QTest::addRow("two") << 2 << false << 10.0 << 10.0 << 400.0 << 3 << QSizeF(299, 97);
        QTest::addRow("three") << 3 << false << 10.0 << 10.0 << 400.0 << 3 << QSizeF(299, 97);
        QTest::addRow("four: 2 x 2") << 4 << false << 10.0 << 10.0 << 400.0 << 2 << QSizeF(198, 198);
        QTest::addRow("five") << 5 << false << 10.0 << 10.0 << 400.0 << 3 << QSizeF(299, 198);
        QTest::addRow("nine") << 9 << false << 10.0 << 10.0 << 400.0 << 3 << QSizeF(299, 299);
        // Below the limit of 300 the cells shrink with the card: floor((158 - 8) / 3) = 50, and 3
        // x 50 + 8 gives 158 again.
        QTest::addRow("nine, narrow") << 9 << false << 10.0 << 10.0 << 158.0 << 3 << QSizeF(158, 158);
        // A 1:4 picture fitted to a height of 220 would be only 55 wide; the expected 99 shows
        // that a picture's shape is held to 0.45 at its narrowest. The wide row is the same turned
        // on its side.
        QTest::addRow("tall picture") << 1 << false << 1000.0 << 4000.0 << 400.0 << 0 << QSizeF(99, 220);
        QTest::addRow("wide picture") << 1 << false << 4000.0 << 1000.0 << 400.0 << 0 << QSizeF(220, 99);
        QTest::addRow("square picture") << 1 << false << 500.0 << 500.0 << 400.0 << 0 << QSizeF(220, 220);
        QTest::addRow("picture, no size") << 1 << false << 0.0 << 0.0 << 240.0 << 0 << QSizeF(220, 220);
        QTest::addRow("picture, narrow card") << 1 << false << 0.0 << 0.0 << 200.0 << 0 << QSizeF(160, 160);
        // A video has a different bound: 4:1 is held to 3:1, so 220 wide gives 220 / 3 high. The
        // portrait one is within bounds and keeps its shape, 220 x 720 / 1280 = 123.75.
        QTest::addRow("wide video") << 1 << true << 4000.0 << 1000.0 << 400.0 << 0 << QSizeF(220, 220.0 / 3.0);
        QTest::addRow("portrait video") << 1 << true << 720.0 << 1280.0 << 400.0 << 0 << QSizeF(123.75, 220);
    }
    void mediaLayout()
    {
        QFETCH(int, count);
        QFETCH(bool, video);
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(double, width);
        QFETCH(int, columns);
        QFETCH(QSizeF, size);
        std::optional<MomentVideo> v;
        // A post with a video gets no pictures, so the count of 1 in the video rows comes from the
        // video alone.
        QList<MomentImage> pictures = images(video ? 0 : count, int64_t(w), int64_t(h));
        if (video)
            v = MomentVideo{QStringLiteral("https://v.example/a.mp4"), QString(), 5, int64_t(w), int64_t(h)};
        const MomentMediaLayout l = momentMediaLayout(pictures, v, 0, width);
        QCOMPARE(l.count, count);
        QCOMPARE(l.columns, columns);
        // Compared with a tolerance, since a side such as 220 / 3 has no exact value in binary.
        QVERIFY2(qAbs(l.size.width() - size.width()) < 0.01 && qAbs(l.size.height() - size.height()) < 0.01,
                 qPrintable(QStringLiteral("%1 x %2").arg(l.size.width()).arg(l.size.height())));
        QCOMPARE(l.boxes.size(), count);
        // The fourth box starts after one cell and one gap on both axes, 97 + 4 = 101. The check
        // on the number of boxes comes first, so index 3 exists here.
        if (columns == 2) // the 2 x 2 square keeps the cells of three columns
            QCOMPARE(l.boxes[3], QRectF(101, 101, 97, 97));
    }

    void localPicturesCountWhenNoImages()
    {
        // The third argument is the number of local pictures, used when the post has no images.
        // Four of them get the same two columns as four images would.
        const MomentMediaLayout l = momentMediaLayout({}, std::nullopt, 4, 300);
        QCOMPARE(l.count, 4);
        QCOMPARE(l.columns, 2);
    }

    void clock_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("shown");
        // Minutes are not padded and seconds always have two digits: 65 is one minute and 5
        // seconds, shown as 1:05.
        QTest::addRow("5 s") << 5 << "0:05";
        QTest::addRow("65 s") << 65 << "1:05";
        QTest::addRow("75 s") << 75 << "1:15";
        QTest::addRow("720 s") << 720 << "12:00";
        QTest::addRow("0 s") << 0 << "0:00";
    }
    void clock()
    {
        QFETCH(int, seconds);
        QFETCH(QString, shown);
        QCOMPARE(momentClock(seconds), shown);
    }

    // ---- links ----

    void textLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("links");
        // A full-width stop or comma ends an address without any space. No space is needed before
        // it either, the scheme is found in any case, and the address is kept as written. Only
        // http and https count.
        QTest::addRow("ends at full stop") << "看 https://a.example/x。后面" << QStringList{"https://a.example/x"};
        QTest::addRow("ends at comma") << "https://a.example/x，好" << QStringList{"https://a.example/x"};
        QTest::addRow("word before http") << "链接http://b.example 结束" << QStringList{"http://b.example"};
        QTest::addRow("upper case") << "HTTPS://C.example/Q" << QStringList{"HTTPS://C.example/Q"};
        QTest::addRow("two") << "http://a.example http://b.example" << QStringList{"http://a.example", "http://b.example"};
        QTest::addRow("none") << "ftp://a.example" << QStringList{};
    }
    void textLinks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, links);
        QStringList found;
        // Start and length are positions in the original text, so cutting it with mid() checks
        // both at once. In the row with 链接 in front, the link starts at 2 and is 16 long.
        for (const MomentTextLink &l : momentTextLinks(text))
            found << text.mid(l.start, l.length);
        QCOMPARE(found, links);
    }

    void linkCardOpens_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("opened");
        // Only http and https addresses with a host may be opened. For anything else the target is
        // empty and the tap does nothing, so a post cannot start a local file, another scheme or a
        // script.
        QTest::addRow("https") << "https://news.example/a?b=1" << "https://news.example/a?b=1";
        QTest::addRow("http") << "http://news.example/" << "http://news.example/";
        QTest::addRow("file") << "file:///etc/passwd" << "";
        QTest::addRow("custom scheme") << "zindle://pay?to=x" << "";
        QTest::addRow("script") << "javascript:alert(1)" << "";
        QTest::addRow("no host") << "https:///x" << "";
    }
    void linkCardOpens()
    {
        QFETCH(QString, url);
        QFETCH(QString, opened);
        QStringList calls;
        auto saved = MomentLinkCard::opener();
        // The opener is shared by all link cards and handed out by reference, so the test can swap
        // in a recorder. The old one is put back afterwards, because the recorder refers to a list
        // that lives only in this function.
        MomentLinkCard::opener() = [&](const QString &u) { calls << u; };
        MomentLinkCard card(MomentLink{url, QString(), QStringLiteral("file:///x.png"), QString()});
        QCOMPARE(card.target(), opened);
        card.tap();
        MomentLinkCard::opener() = saved;
        QCOMPARE(calls, opened.isEmpty() ? QStringList() : QStringList{opened});
        QCOMPARE(card.titleShown(), url); // a blank title shows the address
    }

    void shownPicturesKeepTheLatest300()
    {
        MomentShownPictures &shown = MomentShownPictures::instance();
        // The store is one shared instance; pictures left by earlier tests would upset the counts.
        // It is emptied again at the end for the same reason.
        shown.clear();
        QImage image(2, 2, QImage::Format_RGB32);
        // With room for 300, noting u0 to u304 pushes out the first five, u0 to u4, and leaves u5
        // as the oldest.
        for (int i = 0; i < 305; ++i)
            noteShown(QStringLiteral("u%1").arg(i), image);
        // Noting a known address moves it to the end and does not add a second entry, so the size
        // stays at 300. That is why the next new picture pushes out u5 while u10 survives.
        noteShown(QStringLiteral("u10"), image); // shown again: now the latest
        QCOMPARE(shown.size(), 300);
        QVERIFY(!shown.find(QStringLiteral("u4")));
        QVERIFY(shown.find(QStringLiteral("u10")));
        QCOMPARE(shown.urls().last(), QStringLiteral("u10"));
        QCOMPARE(shown.urls().first(), QStringLiteral("u5"));
        noteShown(QStringLiteral("new"), image); // the least recently shown goes
        QVERIFY(!shown.find(QStringLiteral("u5")));
        QVERIFY(shown.find(QStringLiteral("u10")));
        shown.clear();
    }

    // A picture keeps what it drew between paints: the picture arriving, a failure and
    // a change of theme each show on the next paint, not the kept drawing.
    void pictureRepaintsWhatChanged()
    {
        MomentShownPictures::instance().clear();
        std::function<void(const QImage &)> deliver;
        // Instead of loading, the callback is kept so that the test decides when a picture arrives
        // and what it is. The loader refers to local variables and is therefore taken out again
        // before the test ends.
        setNetImageLoader([&](const QString &, int, QObject *, std::function<void(const QImage &)> done) {
            deliver = std::move(done);
        });
        auto *picture = new MomentPicture(QStringLiteral("http://127.0.0.1:1/p.jpg"), QByteArray(), QSizeF(120, 90), 4);
        uitest::Stage stage(QSize(300, 300), picture);
        // The request need not come from the constructor, so wait for it; calling an empty
        // std::function would throw.
        QVERIFY(QTest::qWaitFor([&] { return bool(deliver); }));
        // The picture is 120 x 90, so (60, 45) is its middle, away from the rounded corners. Each
        // call paints anew through grab(), which is what would reveal a stale kept drawing.
        const auto centre = [&] { return picture->grab().toImage().pixelColor(60, 45); };
        const QColor placeholder = centre();
        UiEnv::instance().setSystemDark(true);
        const QColor darkPlaceholder = centre();
        QVERIFY(darkPlaceholder != placeholder);
        // Twice the size in the same 4:3 shape, and one flat colour, so the middle is pure red
        // however the picture is scaled.
        QImage red(240, 180, QImage::Format_RGB32);
        red.fill(Qt::red);
        deliver(red);
        QCOMPARE(picture->shows(), QStringLiteral("picture"));
        QCOMPARE(centre(), QColor(Qt::red));
        // A change of theme redraws the field behind but must not lose the picture that has
        // arrived.
        UiEnv::instance().setSystemDark(false);
        QCOMPARE(centre(), QColor(Qt::red));
        // A later failure (the picture asked again after one) draws the sign over the field.
        auto *broken = new MomentPicture(QStringLiteral("http://127.0.0.1:1/q.jpg"), QByteArray(), QSizeF(120, 90), 4);
        // Cleared so that the wait below can only be met by the second picture's own request, not
        // by the callback left over from the first.
        deliver = {};
        stage.nav->push(broken);
        QVERIFY(QTest::qWaitFor([&] { return bool(deliver); }));
        const QImage before = broken->grab().toImage();
        // A null image is how the loader reports failure.
        deliver(QImage());
        QCOMPARE(broken->shows(), QStringLiteral("broken"));
        QVERIFY(broken->grab().toImage() != before);
        setNetImageLoader({});
        MomentShownPictures::instance().clear();
    }

    // ---- folding ----

    void folding_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("fold");
        QTest::addColumn<bool>("toggle");
        // Six lines are the most a folded text shows, so the button appears from the seventh on.
        // In the last row folding is switched off, and even twenty lines get no button.
        QTest::addRow("six lines") << 6 << true << false;
        QTest::addRow("seven lines") << 7 << true << true;
        QTest::addRow("twenty lines, detail") << 20 << false << false;
    }
    void folding()
    {
        QFETCH(int, lines);
        QFETCH(bool, fold);
        QFETCH(bool, toggle);
        QStringList rows;
        for (int i = 0; i < lines; ++i)
            rows << QStringLiteral("line %1").arg(i);
        MomentText text(rows.join(QLatin1Char('\n')), fold);
        // How many lines there are depends on the width, so the text is sized before being asked
        // whether it overflows. The rows are short enough not to wrap at 300.
        text.resize(300, text.heightForWidth(300));
        QCOMPARE(text.overflows(), toggle);
        // Nothing is on screen here, so isVisible() would be false in any case; isHidden() tells
        // whether the button itself was put away.
        QCOMPARE(!text.foldButton()->isHidden(), toggle);
        if (!toggle)
            return;
        QVERIFY(!text.shownText().contains(QStringLiteral("line 6")));
        QCOMPARE(text.foldButton()->text(), QStringLiteral("全文"));
        const int folded = text.heightForWidth(300);
        text.foldButton()->tap();
        QVERIFY(text.expanded());
        QVERIFY(text.shownText().contains(QStringLiteral("line 6")));
        QCOMPARE(text.foldButton()->text(), QStringLiteral("收起"));
        QVERIFY(text.heightForWidth(300) > folded);
    }


    // ---- the painted texts: names, links, plain text ----

    void runsOfSpans_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("runs");
        // The mark, the space and the name make three runs. An emoji inside the name is cut into a
        // run of its own, which makes four.
        QTest::addRow("plain name") << "Ann" << 3;
        QTest::addRow("name with an emoji") << QStringLiteral("Ann\U0001F600") << 4;
    }
    void runsOfSpans()
    {
        QFETCH(QString, name);
        QFETCH(int, runs);
        const QList<MomentSpan> spans{{QStringLiteral("♡"), MomentSpan::Mark},
                                      {QStringLiteral(" ")},
                                      {name, MomentSpan::Name, QStringLiteral("a")}};
        const auto [text, cut] = momentRuns(spans);
        QCOMPARE(text, QStringLiteral("♡ ") + name);
        QCOMPARE(int(cut.size()), runs);
        // The mark is coloured but leads nowhere; the name is one tap however it is cut.
        QVERIFY(cut.first().target.isEmpty());
        MomentRunsText shown(spans, {});
        QCOMPARE(int(shown.tappableRuns().size()), 1);
        // The range is counted in UTF-16 units with the end not included. "♡ " takes two, so the
        // name starts at 2 and ends with the text: at 5 for Ann, at 7 with the emoji, which takes
        // two units.
        QCOMPARE(shown.tappableRuns().first().range, (TextRange{2, int(text.size())}));
        QCOMPARE(shown.tappableRuns().first().target, QStringLiteral("a"));
        QCOMPARE(shown.accessibleName(), text);
    }

    void clicksOnNamesOpenPeopleElsewhereThePost_data()
    {
        QTest::addColumn<QString>("where");
        // The number of the name to click within its text, from 0; -1 asks for a point on no name.
        // In the comment run 0 is ann who wrote it and run 1 is cat who is answered.
        QTest::addColumn<int>("run");
        QTest::addColumn<QString>("opened");
        QTest::addRow("author") << "author" << 0 << "bob";
        QTest::addRow("second liker") << "likes" << 1 << "cat";
        QTest::addRow("replied person") << "comment" << 1 << "cat";
        QTest::addRow("plain post text") << "text" << -1 << "";
    }
    void clicksOnNamesOpenPeopleElsewhereThePost()
    {
        QFETCH(QString, where);
        QFETCH(int, run);
        QFETCH(QString, opened);
        Session s;
        s.userID = QStringLiteral("me");
        MomentsHub hub(s, nullptr);
        QStringList people;
        MomentsHub::Inputs hin;
        hin.openPerson = [&](QObject *, const QString &id) { people << id; };
        hub.setInputs(hin);
        Moment m = postOf(false, true, QStringLiteral("a text long enough to click beside any name"));
        m.likes = {personOf(QStringLiteral("ann"), QStringLiteral("Ann")), personOf(QStringLiteral("cat"), QStringLiteral("Cat"))};
        MomentComment answer = commentOf(QStringLiteral("c1"), personOf(QStringLiteral("ann"), QStringLiteral("Ann")), false, false);
        answer.reply = personOf(QStringLiteral("cat"), QStringLiteral("Cat"));
        m.comments = {answer};
        int opens = 0;
        MomentCard::Inputs in = cardInputs(&hub, m);
        in.onOpen = [&] { ++opens; };
        MomentCard card(in);
        // Hit points are found on laid-out text, so the card gets its real height and is shown
        // before the scan.
        card.resize(420, card.heightForWidth(420));
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        const MomentRunsText *target = nullptr;
        // The texts carry no names of their own and are told apart by what they show: the author's
        // is exactly "Bob", the likes equal the card's own line, and the comment is the one with a
        // full-width colon. The post's text must therefore contain no such colon.
        for (const MomentRunsText *t : card.findChildren<MomentRunsText *>()) {
            const bool match = (where == QLatin1String("author") && t->text() == QLatin1String("Bob")) ||
                               (where == QLatin1String("likes") && t->text() == card.likesLine()) ||
                               (where == QLatin1String("comment") && t->text().contains(QStringLiteral("：")));
            if (match)
                target = t;
        }
        if (where == QLatin1String("text"))
            target = card.textView()->body();
        QVERIFY(target);
        const std::optional<QPoint> at = run >= 0 ? pointOnRun(target, run) : pointOffRuns(target);
        QVERIFY(at);
        QTest::mouseClick(const_cast<MomentRunsText *>(target), Qt::LeftButton, {}, *at);
        QCOMPARE(people, opened.isEmpty() ? QStringList() : QStringList{opened});
        // A name is the name's tap alone; plain text is the card's.
        QCOMPARE(opens, opened.isEmpty() ? 1 : 0);
    }

    void linksOfTheTextOpenWithMouseAndKeyboard()
    {
        QStringList urls;
        // Catches the address instead of starting a browser; returning true reports it as opened.
        // The guard below takes the catcher out even when a check fails, since it refers to a
        // local list.
        setUrlOpenerForTests([&](const QUrl &u) {
            urls << u.toString();
            return true;
        });
        const auto restore = qScopeGuard([] { setUrlOpenerForTests({}); });
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        // A button on either side gives the focus somewhere to come from and go to, so the test
        // can tell moving between links from leaving the text.
        auto *before = new QPushButton(QStringLiteral("before"));
        column->addWidget(before);
        auto *text = new MomentText(QStringLiteral("see https://a.example/one，and https://b.example/two then"), true);
        column->addWidget(text);
        auto *after = new QPushButton(QStringLiteral("after"));
        column->addWidget(after);
        window.resize(360, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MomentRunsText *body = text->body();
        QCOMPARE(int(body->tappableRuns().size()), 2);
        // The full-width comma ends the first address.
        QCOMPARE(body->tappableRuns().first().target, QStringLiteral("https://a.example/one"));
        const std::optional<QPoint> at = pointOnRun(body, 1);
        QVERIFY(at);
        QTest::mouseClick(body, Qt::LeftButton, {}, *at);
        QCOMPARE(urls, QStringList{QStringLiteral("https://b.example/two")});
        // Tab stops on each link in turn, Return opens the one it is on, then Tab leaves.
        before->setFocus(Qt::TabFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(body->hasFocus());
        QCOMPARE(body->focusedRun(), 0);
        // The focus stays in the same widget while the focused run moves from 0 to 1: the text
        // handles Tab itself until its links are used up.
        QTest::keyClick(body, Qt::Key_Tab);
        QVERIFY(body->hasFocus());
        QCOMPARE(body->focusedRun(), 1);
        QTest::keyClick(body, Qt::Key_Return);
        QCOMPARE(urls.last(), QStringLiteral("https://b.example/two"));
        QTest::keyClick(body, Qt::Key_Tab);
        QVERIFY(after->hasFocus());
        // Coming back from behind must land on the last link, run 1, and not start again at the
        // first.
        QTest::keyClick(after, Qt::Key_Backtab);
        QVERIFY(body->hasFocus());
        QCOMPARE(body->focusedRun(), 1);
    }

    // ---- the card's boxes and lines ----

    void interactionsBox_data()
    {
        QTest::addColumn<int>("likes");
        QTest::addColumn<int>("comments");
        QTest::addColumn<bool>("box");
        QTest::addColumn<bool>("hairline");
        // The box exists as soon as there are likes or comments, and the hairline between them
        // only when there are both. With neither, interactionsBox() is null.
        QTest::addRow("neither") << 0 << 0 << false << false;
        QTest::addRow("likes only") << 2 << 0 << true << false;
        QTest::addRow("comments only") << 0 << 2 << true << false;
        QTest::addRow("both") << 1 << 1 << true << true;
    }
    void interactionsBox()
    {
        QFETCH(int, likes);
        QFETCH(int, comments);
        QFETCH(bool, box);
        QFETCH(bool, hairline);
        Moment m = postOf(false, true, QStringLiteral("x"));
        for (int i = 0; i < likes; ++i)
            m.likes.append(personOf(QStringLiteral("l%1").arg(i), QStringLiteral("L%1").arg(i)));
        for (int i = 0; i < comments; ++i)
            m.comments.append(commentOf(QStringLiteral("c%1").arg(i), personOf(QStringLiteral("u"), QStringLiteral("U")),
                                        false, false));
        MomentCard card(cardInputs(nullptr, m));
        QCOMPARE(card.interactionsBox() != nullptr, box);
        QCOMPARE(card.hasHairline(), hairline);
        QCOMPARE(int(card.commentRows().size()), comments);
    }

    void linesOfLikesCommentsAndMentions_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("likes");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("mentions");
        // Likes are joined with a comma and a space, mentions with 、, and the colon after a name
        // is full-width, in both languages; only the words around the names are translated.
        QTest::addRow("zh") << int(MvLang::zh) << "Ann, Cat" << "Ann 回复 Cat：hello c2" << "提醒了：Ann、Cat";
        QTest::addRow("en") << int(MvLang::en) << "Ann, Cat" << "Ann replied to Cat：hello c2" << "Mentioned: Ann、Cat";
    }
    void linesOfLikesCommentsAndMentions()
    {
        QFETCH(int, lang);
        QFETCH(QString, likes);
        QFETCH(QString, reply);
        QFETCH(QString, mentions);
        mvApplyLang(MvLang(lang));
        const MomentPerson ann = personOf(QStringLiteral("a"), QStringLiteral("Ann"));
        const MomentPerson cat = personOf(QStringLiteral("c"), QStringLiteral("Cat"));
        Moment m = postOf(true, true, QStringLiteral("x"));
        m.likes = {ann, cat};
        m.mentions = {ann, cat};
        MomentComment plain = commentOf(QStringLiteral("c1"), ann, false, true);
        MomentComment answer = commentOf(QStringLiteral("c2"), ann, false, true);
        // The reply target alone turns "Ann：" into "Ann 回复 Cat："; the two comments are otherwise
        // built alike.
        answer.reply = cat;
        m.comments = {plain, answer};
        MomentCard card(cardInputs(nullptr, m));
        QCOMPARE(card.likesLine(), likes);
        QCOMPARE(card.commentLines(), (QStringList{QStringLiteral("Ann：hello c1"), reply}));
        // Whatever the language's order, each name of the reply stays a tap to its person.
        const auto *replyText = card.commentRows().last()->findChild<MomentRunsText *>();
        QVERIFY(replyText);
        // Taken in the order they stand in the line, so the writer comes first and the person
        // answered second. The ranges hold start and end, while mid() wants a length, hence the
        // subtraction below.
        const QList<RichRun> names = replyText->tappableRuns();
        QCOMPARE(int(names.size()), 2);
        QCOMPARE(names[0].target, ann.userID);
        QCOMPARE(names[1].target, cat.userID);
        QCOMPARE(replyText->text().mid(names[0].range.start, names[0].range.end - names[0].range.start), QStringLiteral("Ann"));
        QCOMPARE(replyText->text().mid(names[1].range.start, names[1].range.end - names[1].range.start), QStringLiteral("Cat"));
        QCOMPARE(card.mentionsLine(), mentions);
        // Someone else's post never shows the mentions line.
        m.mine = false;
        // Only the flag changes; the two mentions are still in the post. So the line must go by
        // mine, and setPost must rebuild what the card already showed.
        card.setPost(m);
        QCOMPARE(card.mentionsLine(), QString());
    }

    void withoutComment()
    {
        Moment m = postOf(true, true, QStringLiteral("x"));
        m.comments = {commentOf(QStringLiteral("c1"), personOf(QStringLiteral("a"), QStringLiteral("A")), false, true),
                      commentOf(QStringLiteral("c2"), personOf(QStringLiteral("b"), QStringLiteral("B")), false, true)};
        // Returns a changed copy and leaves m alone, which is why the rest can be compared with m
        // afterwards.
        const Moment rest = momentWithoutComment(m, QStringLiteral("c1"));
        QCOMPARE(rest.comments.size(), 1);
        QCOMPARE(rest.comments[0].id, QStringLiteral("c2"));
        QCOMPARE(rest.text, m.text);
        QCOMPARE(rest.id, m.id);
    }

    // ---- against the local service ----

    void likeCommentReplyAndDelete()
    {
        Friends f(QStringLiteral("ann's post"));
        Service &service = f.service;
        MomentsHub &annHub = *f.annHub;
        MomentsHub &bobHub = *f.bobHub;
        const Moment post = f.post;
        QList<MomentChange> changes;
        connect(&bobHub, &MomentsHub::changed, this, [&](const MomentChange &c) { changes.append(c); });

        uitest::Stage stage;
        // Used up in order: the first is bob's comment, padded so that the trimming shows, the
        // second ann's reply. Once they are gone the input answers with nothing, as if it had been
        // closed.
        QStringList answers{QStringLiteral("  nice one  "), QStringLiteral("thanks")};
        QStringList hints;
        MomentCard::Inputs in;
        in.hub = &bobHub;
        // Fetched through bob's API and not copied from ann's, so mine and canInteract are set
        // from bob's point of view.
        in.post = valueOf(bobHub.api().post(post.id));
        // Takes the place of the input sheet: notes the hint it was opened with and answers at
        // once. Both cards share it, so hints holds the hints of both in order.
        in.input = [&](QWidget *, QString hint) -> QCoro::Task<std::optional<QString>> {
            hints << hint;
            co_return answers.isEmpty() ? std::nullopt : std::optional<QString>(answers.takeFirst());
        };
        auto *card = new MomentCard(in, stage.root);
        card->resize(420, 400);
        card->show();

        // A second like while the first is under way sends nothing.
        auto first = zt::launch(card->like());
        QVERIFY(card->liking());
        auto second = zt::launch(card->like());
        QVERIFY(second->done);
        QVERIFY(QTest::qWaitFor([&] { return first->done; }, 5000));
        QVERIFY(!card->liking());
        QCOMPARE(service.requestsTo(QStringLiteral("/like")).size(), 1);
        QVERIFY(card->post().liked);
        QCOMPARE(card->likesLine(), QStringLiteral("bob"));
        // One announcement for two calls: the refused second like must not reach the lists either.
        QCOMPARE(changes.size(), 1);
        QVERIFY(changes.last().moment && changes.last().moment->liked);

        // Comment (trimmed) from the more menu.
        auto viaMenu = zt::launch(card->more());
        QVERIFY(tapMenuEntry(stage, QStringLiteral("评论")));
        QVERIFY(QTest::qWaitFor([&] { return viaMenu->done; }, 5000));
        QCOMPARE(hints.last(), QStringLiteral("评论"));
        QCOMPARE(card->commentLines(), QStringList{QStringLiteral("bob：nice one")});
        QCOMPARE(changes.size(), 2);

        // Ann replies to bob's comment on her own copy.
        MomentCard::Inputs annIn;
        annIn.hub = &annHub;
        // Fetched after bob's comment, so ann's copy already has it as its first comment.
        annIn.post = valueOf(annHub.api().post(post.id));
        annIn.input = in.input;
        auto *annCard = new MomentCard(annIn, stage.root);
        // A copy, not a reference: the reply replaces the card's post and its list of comments
        // while this one is still in use.
        const MomentComment bobs = annCard->post().comments.first();
        QVERIFY(momentCommentTapReplies(annCard->post(), bobs));
        // No menu comes in between: where momentCommentTapReplies holds, a tap goes straight to
        // the input, so the anchor rectangle can be empty.
        auto reply = zt::launch(annCard->tapComment(bobs, QRectF()));
        QVERIFY(QTest::qWaitFor([&] { return reply->done; }, 5000));
        QCOMPARE(hints.last(), QStringLiteral("回复 bob"));
        QCOMPARE(annCard->commentLines().last(), QStringLiteral("ann 回复 bob：thanks"));

        // Ann deletes bob's comment from its menu.
        auto del = zt::launch(annCard->commentMenu(annCard->post().comments.first(), QRectF(10, 10, 10, 10)));
        QCOMPARE(menuLabels(stage), (QStringList{QStringLiteral("回复"), QStringLiteral("复制"), QStringLiteral("举报"),
                                                 QStringLiteral("删除")}));
        QVERIFY(tapMenuEntry(stage, QStringLiteral("删除")));
        QVERIFY(QTest::qWaitFor([&] { return del->done; }, 5000));
        QCOMPARE(annCard->commentLines(), QStringList{QStringLiteral("ann 回复 bob：thanks")});
        // Asks the service again through bob's account, to be sure the comment is gone there and
        // not only from ann's card.
        QCOMPARE(valueOf(bobHub.api().post(post.id)).comments.size(), 1);

        if (qEnvironmentVariableIsSet("ZINDLE_GRAB_DIR"))
            card->grab().save(qEnvironmentVariable("ZINDLE_GRAB_DIR") + QStringLiteral("/moment_card.png"));
    }

    void deletingAPostAnnouncesItsRemoval_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addRow("confirmed") << true;
        QTest::addRow("cancelled") << false;
    }
    void deletingAPostAnnouncesItsRemoval()
    {
        QFETCH(bool, confirm);
        Service service;
        service.server.recordRequests(true);
        const Account ann = service.account(QStringLiteral("ann"));
        MomentsHub hub(ann.session, std::make_shared<SocialApi>(ann.session));
        QStringList removed;
        // The signal carries both updates and removals; a change without a moment is a removal and
        // names the post by its ID.
        connect(&hub, &MomentsHub::changed, this, [&](const MomentChange &c) {
            if (!c.moment)
                removed << c.id;
        });
        MomentDraft draft;
        draft.text = QStringLiteral("to go");
        const Moment post = valueOf(hub.api().create(MomentsHub::createBody(draft)));
        uitest::Stage stage;
        bool closed = false;
        MomentCard::Inputs in;
        in.hub = &hub;
        in.post = post;
        in.detail = true;
        in.onDeleted = [&] { closed = true; };
        auto *card = new MomentCard(in, stage.root);
        card->show();
        // The answer has to be in place before remove() opens the question.
        DialogScript script;
        if (confirm)
            script.next().tap(L(QStringLiteral("删除")));
        else
            script.next().dismiss();
        auto out = zt::launch(card->remove());
        QVERIFY(QTest::qWaitFor([&] { return out->done; }, 5000));
        // Cancelling must leave no trace at all: the page stays, nothing is announced and no
        // request is sent. Confirming does each exactly once.
        QCOMPARE(closed, confirm);
        QCOMPARE(removed, confirm ? QStringList{post.id} : QStringList());
        QCOMPARE(service.requestsTo(QStringLiteral("/delete")).size(), confirm ? 1 : 0);
    }

    // The person page's moments permissions: both entries ticked as my settings say;
    // a choice flips that one alone (the other list untouched) and says what it means.
    void personMenuFlipsOneList_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<QString>("choose");
        QTest::addColumn<QString>("toast");
        const int zh = int(MvLang::zh);
        // The list not chosen is set as well in the block and unblock rows' counterparts where
        // that tells something: with mute, for example, bob is already blocked and must still be
        // blocked afterwards.
        QTest::addRow("block") << zh << false << true << QStringLiteral("不让他（她）看我的朋友圈")
                               << QStringLiteral("他（她）看不到你的朋友圈了");
        QTest::addRow("unblock") << zh << true << false << QStringLiteral("不让他（她）看我的朋友圈")
                                 << QStringLiteral("他（她）可以看你的朋友圈了");
        QTest::addRow("mute") << zh << true << false << QStringLiteral("不看他（她）的朋友圈")
                              << QStringLiteral("不再看他（她）的朋友圈");
        QTest::addRow("unmute, en") << int(MvLang::en) << false << true << QStringLiteral("Hide their Moments")
                                    << QStringLiteral("You'll see their Moments");
    }
    void personMenuFlipsOneList()
    {
        QFETCH(int, lang);
        QFETCH(bool, blocked);
        QFETCH(bool, muted);
        QFETCH(QString, choose);
        QFETCH(QString, toast);
        mvApplyLang(MvLang(lang));
        Friends f(QStringLiteral("x"));
        MomentsHub &hub = *f.annHub;
        const QString bob = f.bob.userID;
        json::object start;
        if (blocked)
            start["blockAdd"] = jstr(bob);
        if (muted)
            start["muteAdd"] = jstr(bob);
        // Each setting is sent in a call of its own, so the starting state is made by the same
        // kind of single change as the menu makes.
        for (const auto &entry : start) {
            json::object one;
            one[entry.key()] = entry.value();
            (void)valueOf(hub.setPrefs(std::move(one)));
        }

        uitest::Stage stage;
        auto *button = new QWidget(stage.root);
        button->setGeometry(300, 10, 36, 36);
        button->show();
        auto out = zt::launch(showMomentPersonMenu(button, &hub, bob));
        AnchoredMenuLayer *layer = menuLayer(stage);
        QVERIFY(layer);
        QStringList ticked;
        // A ticked entry is known by its accessible description, which an unticked one leaves
        // empty.
        for (JbMenuAction *a : layer->findChildren<JbMenuAction *>())
            if (!a->accessibleDescription().isEmpty())
                ticked << a->label();
        QStringList expected;
        // In the order of the menu, block before mute, since the lists are compared in order.
        if (blocked)
            expected << L(QStringLiteral("不让他（她）看我的朋友圈"));
        if (muted)
            expected << L(QStringLiteral("不看他（她）的朋友圈"));
        QCOMPARE(ticked, expected);
        QVERIFY(tapMenuEntry(stage, choose));
        QVERIFY(QTest::qWaitFor([&] { return out->done; }, 5000));
        // Says which of the two settings should have flipped. For the mute row, blocked = true and
        // muted = false must end as true and true.
        const bool choseBlock = choose == L(QStringLiteral("不让他（她）看我的朋友圈"));
        const MomentPrefs now = valueOf(hub.prefs(true));
        QCOMPARE(now.blocks(bob), choseBlock ? !blocked : blocked);
        QCOMPARE(now.mutes(bob), choseBlock ? muted : !muted);
        const std::optional<ToastNotice> shown = toastNotice().value();
        QVERIFY(shown);
        QCOMPARE(shown->text, toast);
    }

    void serviceRefusalIsToastedAndKeepsThePost_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addRow("zh") << int(MvLang::zh);
        QTest::addRow("en") << int(MvLang::en);
    }
    void serviceRefusalIsToastedAndKeepsThePost()
    {
        QFETCH(int, lang);
        mvApplyLang(MvLang(lang));
        Friends f(QStringLiteral("soon gone"));
        MomentsHub &annHub = *f.annHub;
        MomentsHub &bobHub = *f.bobHub;
        const Moment post = f.post;
        // Fetched before ann deletes the post, so bob's card shows something the service no longer
        // has.
        const Moment seen = valueOf(bobHub.api().post(post.id));
        QVERIFY(succeeds(annHub.api().remove(post.id)));
        // The same request is made once directly to learn the service's own words. The toast is
        // then compared with them, so no text of the service is written down here and both
        // languages are covered.
        const auto refusal = failureOf(bobHub.api().like(post.id, true));
        QVERIFY(refusal);
        QVERIFY(!refusal->message.isEmpty());

        uitest::Stage stage;
        auto *card = new MomentCard(cardInputs(&bobHub, seen), stage.root);
        card->show();
        auto out = zt::launch(card->like());
        QVERIFY(QTest::qWaitFor([&] { return out->done; }, 5000));
        QVERIFY(!card->liking());
        // A failed like must not leave the heart filled, and the card must be ready for another
        // try.
        QVERIFY(!card->post().liked);
        const std::optional<ToastNotice> toast = toastNotice().value();
        QVERIFY(toast);
        QCOMPARE(toast->text, refusal->message);
    }

    void commentInput_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("sendable");
        QTest::addColumn<QString>("sent");
        QTest::addRow("blank") << "   \n  " << false << "";
        QTest::addRow("trimmed, inner space kept") << "  a  b\nc \n" << true << "a  b\nc";
        // The limit is 500 characters. One more is not cut down to fit but refused: the button
        // goes inactive and the sheet stays open.
        QTest::addRow("at the limit") << QString(500, QLatin1Char('x')) << true << QString(500, QLatin1Char('x'));
        QTest::addRow("over the limit refused") << QString(501, QLatin1Char('y')) << false << "";
    }
    void commentInput()
    {
        QFETCH(QString, typed);
        QFETCH(bool, sendable);
        QFETCH(QString, sent);
        uitest::Stage stage;
        auto out = zt::launch(showMomentInput(stage.root, L(QStringLiteral("评论"))));
        MomentInput *input = nullptr;
        // The sheet opens some time after launch() and belongs to the stage's top window, so it is
        // looked for there until it appears. The condition assigns input as it goes.
        QVERIFY(QTest::qWaitFor([&] { return (input = stage.top.findChild<MomentInput *>()) != nullptr; }, 3000));
        QCOMPARE(input->field()->placeholderText(), QStringLiteral("评论"));
        input->field()->setPlainText(typed);
        QCOMPARE(input->canSend(), sendable);
        QCOMPARE(input->sendButton()->isActive(), sendable);
        // Return is pressed in every row, also where nothing may be sent, so the key has to obey
        // the same rule as the button.
        QTest::keyClick(input->field(), Qt::Key_Return);
        if (sendable) {
            QVERIFY(QTest::qWaitFor([&] { return out->done; }, 3000));
            // There are two layers here: value is the result of the finished call, and that result
            // is itself optional, being empty when the sheet was closed without sending.
            QCOMPARE(out->value->value_or(QString()), sent);
            return;
        }
        QVERIFY(!out->done); // nothing to send: the sheet stays
        // Closing the sheet ends the waiting call too, with an empty answer; otherwise it would
        // still be pending when the stage goes.
        QVERIFY(stage.nav->pop());
        QVERIFY(QTest::qWaitFor([&] { return out->done; }, 3000));
        QVERIFY(!out->value->has_value());
    }

    // The field grows from one line to five with no scroll bar, and scrolls only past
    // five (a field cut short by its own padding showed a bar for a single line).
    void commentFieldGrows_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("scrolls");
        QTest::addRow("one") << 1 << false;
        QTest::addRow("three") << 3 << false;
        QTest::addRow("five") << 5 << false;
        QTest::addRow("eight") << 8 << true;
    }
    void commentFieldGrows()
    {
        QFETCH(int, lines);
        QFETCH(bool, scrolls);
        uitest::Stage stage(QSize(480, 800));
        auto out = zt::launch(showMomentInput(stage.root, L(QStringLiteral("评论"))));
        MomentInput *input = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (input = stage.top.findChild<MomentInput *>()) != nullptr; }, 3000));
        QStringList text;
        for (int i = 0; i < lines; ++i)
            text << QStringLiteral("line %1").arg(i + 1);
        input->field()->setPlainText(text.join(QLatin1Char('\n')));
        // The field follows its text through the event loop, so pending events are run before
        // anything is measured. Without this the old height would be read.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QScrollBar *bar = input->field()->verticalScrollBar();
        const int line = input->field()->fontMetrics().lineSpacing();
        if (scrolls) {
            QVERIFY(QTest::qWaitFor([&] { return bar->isVisible(); }));
        } else {
            QVERIFY(!bar->isVisible());
            // Every line shows whole, inside the document's margin.
            const int needed = lines * line + int(2 * input->field()->document()->documentMargin());
            QVERIFY2(input->field()->viewport()->height() >= needed,
                     qPrintable(QStringLiteral("%1 < %2").arg(input->field()->viewport()->height()).arg(needed)));
        }
        // Bounds the height from above: less than one line too many plus 24 for the padding. For
        // eight lines the bound is that of five, which shows that the field stopped growing.
        QVERIFY(input->field()->height() < (std::min(lines, 5) + 1) * line + 24);
        QVERIFY(stage.nav->pop());
        QVERIFY(QTest::qWaitFor([&] { return out->done; }, 3000));
    }

    // The emoji switch swaps the keyboard for the panel under the row (the sheet grows
    // by it) and back; a picked emoji goes in at the caret or over the selection while
    // the whole text stays within 500, whatever code points make it; a tap in the field
    // puts the panel away.
    void commentEmoji_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from"); // the selection, [from, to)
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("emoji");
        QTest::addColumn<QString>("after");
        // The caret counts UTF-16 units, not characters. 😀 takes two, so from 1 it moves to 3; the
        // flag takes four, so from 499 it moves to 503.
        QTest::addColumn<int>("caret");
        const QString flag = QStringLiteral("🇨🇳");
        const QString x499(499, QLatin1Char('x'));
        const QString x500(500, QLatin1Char('x'));
        QTest::addRow("at the caret") << "ab" << 1 << 1 << "😀" << "a😀b" << 3;
        QTest::addRow("over a selection") << "abc" << 1 << 2 << "😀" << "a😀c" << 3;
        // The flag is two code points and four units but one character to the reader, so 499 and a
        // flag make 500 and are let in.
        QTest::addRow("499 and a flag") << x499 << 499 << 499 << flag << x499 + flag << 503;
        QTest::addRow("500, refused") << x500 << 500 << 500 << flag << x500 << 500;
        // A text already at 500 takes no emoji even with three characters selected; text and
        // selection stay as they were, with the caret at the selection's end, 3.
        QTest::addRow("500, refused over a selection") << x500 << 0 << 3 << "😀" << x500 << 3;
    }
    void commentEmoji()
    {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, emoji);
        QFETCH(QString, after);
        QFETCH(int, caret);
        uitest::Stage stage(QSize(480, 800));
        auto out = zt::launch(showMomentInput(stage.root, L(QStringLiteral("评论")), QStringLiteral("ann")));
        MomentInput *input = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (input = stage.top.findChild<MomentInput *>()) != nullptr; }, 3000));
        // The field takes the focus as the sheet opens. Waiting for that makes the later check
        // meaningful, that the switch takes the focus away.
        QVERIFY(QTest::qWaitFor([&] { return input->field()->hasFocus(); }));
        input->field()->setPlainText(text);
        QTextCursor cursor = input->field()->textCursor();
        // The first call drops the anchor and the second moves only the caret, which gives the
        // selection. With from equal to to it is a plain caret.
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        input->field()->setTextCursor(cursor);
        QVERIFY(QTest::qWaitFor([&] { return input->height() == input->sizeHint().height(); })); // grown to its lines
        // Kept as the height without the panel; the sheet must grow by at least 280 from here and
        // come back to exactly this.
        const int closed = input->height();

        QTest::mouseClick(input->emojiSwitch(), Qt::LeftButton);
        QVERIFY(input->emojiShown());
        QVERIFY(!input->field()->hasFocus()); // the keyboard makes way for the panel
        QCOMPARE(input->emojiSwitch()->accessibleName(), QStringLiteral("键盘"));
        QVERIFY(QTest::qWaitFor([&] { return input->height() >= closed + 280; }));
        input->emojiPanel()->pick(emoji);
        QCOMPARE(input->field()->toPlainText(), after);
        QCOMPARE(input->field()->textCursor().position(), caret);
        QCOMPARE(input->sendButton()->isActive(), true);

        // Clicks go to the viewport, since that is the child of a scrolling editor that receives
        // the mouse.
        QTest::mouseClick(input->field()->viewport(), Qt::LeftButton);
        QVERIFY(!input->emojiShown());
        QCOMPARE(input->emojiSwitch()->accessibleName(), QStringLiteral("表情"));
        QVERIFY(QTest::qWaitFor([&] { return input->height() == closed; }));
        QVERIFY(stage.nav->pop());
        QVERIFY(QTest::qWaitFor([&] { return out->done; }, 3000));
        QVERIFY(!out->value->has_value()); // closed another way: nothing
    }

    // A full card in both themes and languages, for a look.
    void grabCards()
    {
        if (qEnvironmentVariableIsEmpty("ZINDLE_GRAB_DIR"))
            QSKIP("ZINDLE_GRAB_DIR not set");
        const QString dir = qEnvironmentVariable("ZINDLE_GRAB_DIR");
        for (const MvLang lang : {MvLang::zh, MvLang::en}) {
            for (const bool dark : {false, true}) {
                mvApplyLang(lang);
                UiEnv::instance().setSystemDark(dark);
                // Seven lines, one more than a folded text shows, so the picture also has the fold
                // button and a link in the text.
                Moment m = postOf(true, true, QStringLiteral("周末去爬山 https://trail.example/route 风景很好。\n第二行\n第三行\n第四行\n第五行\n第六行\n第七行"));
                m.visibility = QStringLiteral("private");
                m.images = images(4);
                m.link = MomentLink{QStringLiteral("https://trail.example/route"), QStringLiteral("A trail guide"),
                                    QString(), QStringLiteral("trail.example")};
                m.mentions = {personOf(QStringLiteral("a"), QStringLiteral("Ann"))};
                m.likes = {personOf(QStringLiteral("a"), QStringLiteral("Ann")), personOf(QStringLiteral("c"), QStringLiteral("Cat"))};
                MomentComment reply = commentOf(QStringLiteral("c2"), personOf(QStringLiteral("a"), QStringLiteral("Ann")), false, true);
                reply.reply = personOf(QStringLiteral("c"), QStringLiteral("Cat"));
                m.comments = {commentOf(QStringLiteral("c1"), personOf(QStringLiteral("c"), QStringLiteral("Cat")), false, true), reply};
                MomentCard card(cardInputs(nullptr, m));
                // The card is not in any layout, so it takes the height it asks for at this width
                // before it is painted.
                card.resize(420, card.heightForWidth(420));
                card.grab().save(dir + QStringLiteral("/card-%1-%2.png").arg(dark ? "dark" : "light", lang == MvLang::zh ? "zh" : "en"));
                Moment v = postOf(false, true, QString());
                v.video = MomentVideo{QStringLiteral("https://v.example/a.mp4"), QString(), 65.4, 1280, 720};
                MomentCard video(cardInputs(nullptr, v));
                video.resize(420, video.heightForWidth(420));
                video.grab().save(dir + QStringLiteral("/video-%1.png").arg(dark ? "dark" : "light"));
            }
        }
        UiEnv::instance().setSystemDark(false);
    }

    void detailPageFollowsThePost_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addRow("zh") << int(MvLang::zh);
        QTest::addRow("en") << int(MvLang::en);
    }
    void detailPageFollowsThePost()
    {
        QFETCH(int, lang);
        mvApplyLang(MvLang(lang));
        Friends f(QStringLiteral("detail"));
        MomentsHub &annHub = *f.annHub;
        MomentsHub &bobHub = *f.bobHub;
        const Moment post = f.post;
        QList<MomentChange> changes;
        connect(&bobHub, &MomentsHub::changed, this, [&](const MomentChange &c) { changes.append(c); });

        uitest::Stage stage;
        // Given the ID and no post, so the page has to fetch it; the wait below is for that.
        auto *page = new MomentDetailPage(&bobHub, post.id, std::nullopt);
        page->input = [](QWidget *, QString) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral(" hi "); };
        stage.nav->push(page, RouteOptions::page());
        QVERIFY(QTest::qWaitFor([&] { return page->post().has_value(); }, 5000));
        QVERIFY(page->commentBar() && page->commentBar()->isVisible());
        QCOMPARE(page->commentBar()->label(), L(QStringLiteral("写评论…")));

        // A comment from the bar: shown here and announced to every list.
        auto out = zt::launch(page->comment());
        QVERIFY(QTest::qWaitFor([&] { return out->done; }, 5000));
        QCOMPARE(page->post()->comments.size(), 1);
        QCOMPARE(page->post()->comments[0].text, QStringLiteral("hi"));
        if (qEnvironmentVariableIsSet("ZINDLE_GRAB_DIR")) {
            settleFrames();
            stage.top.grab().save(qEnvironmentVariable("ZINDLE_GRAB_DIR") +
                                  QStringLiteral("/detail-%1.png").arg(lang == int(MvLang::zh) ? "zh" : "en"));
        }
        QVERIFY(!changes.isEmpty() && changes.last().moment);

        // Gone at the service: a reload shows the service's text in place of the post.
        QVERIFY(succeeds(annHub.api().remove(post.id)));
        auto reload = zt::launch(page->load());
        QVERIFY(QTest::qWaitFor([&] { return reload->done; }, 5000));
        QVERIFY(!page->post());
        QCOMPARE(page->bodyText(), L(QStringLiteral("这条朋友圈已经看不到了")));
        QVERIFY(!page->moreButton()->isVisible());

        // The hub's removal says it was deleted.
        bobHub.removed(QStringLiteral("other"));
        QCOMPARE(page->bodyText(), L(QStringLiteral("这条朋友圈已经看不到了")));
        // An update with the same ID brings the post back, which gives the next step something to
        // remove. The text for a deleted post differs from that for one no longer to be seen.
        Q_EMIT bobHub.changed(MomentChange{false, post, QString()});
        QVERIFY(page->post());
        bobHub.removed(post.id);
        QCOMPARE(page->bodyText(), L(QStringLiteral("这条朋友圈已经删除")));
        // L() on both sides would agree even if the translation were missing, so the English words
        // are checked once as written.
        if (lang == int(MvLang::en))
            QCOMPARE(page->bodyText(), QStringLiteral("This post has been deleted"));
    }

    void personTapsGoToOwnerOrPerson_data()
    {
        QTest::addColumn<QString>("ownerID");
        QTest::addColumn<QString>("tapped");
        QTest::addColumn<bool>("owner");
        QTest::addRow("the page's owner") << "bob" << "bob" << true;
        QTest::addRow("another person") << "bob" << "cat" << false;
        // A page without an owner has an empty ID, and a tap must then open the person as usual.
        QTest::addRow("no owner") << "" << "bob" << false;
    }
    void personTapsGoToOwnerOrPerson()
    {
        QFETCH(QString, ownerID);
        QFETCH(QString, tapped);
        QFETCH(bool, owner);
        Session s;
        s.userID = QStringLiteral("me");
        MomentsHub hub(s, nullptr);
        QStringList opened;
        MomentsHub::Inputs hin;
        hin.openPerson = [&](QObject *, const QString &id) { opened << id; };
        hub.setInputs(hin);
        int owners = 0;
        MomentCard::Inputs in;
        in.hub = &hub;
        in.post = postOf(false, true, QStringLiteral("x"));
        in.ownerID = ownerID;
        in.onOwner = [&] { ++owners; };
        MomentCard card(in);
        card.person(tapped);
        // Exactly one of the two happens: a tap on the page's own owner calls onOwner and opens no
        // page for a person, and any other tap does the reverse.
        QCOMPARE(owners, owner ? 1 : 0);
        QCOMPARE(opened, owner ? QStringList() : QStringList{tapped});
    }
};

// The class with Q_OBJECT is declared in a .cpp, so its moc output has to be included below it,
// where the class is already known.
ZINDLE_TEST(TestMomentCard)
#include "tst_moment_card.moc"
