// Reading moments: a person's page (its end line, the owner's name before and after
// the first page, which published posts it takes), the notices page (marked read only
// when the first page holds an unread notice), the cover (its height, a crop that is
// a PNG uploaded as one), the crop page's geometry and single render, a post's media
// in the viewer, and the privacy settings with their people lists; against the local
// service; the tags pages. Grabbed to PNG for a look when ZINDLE_GRAB_DIR is set.

#include "test_main.h"

#include "social_fixture.h"
#include "ui/ui_fixture.h"

#include "core/json.h"
#include "core/lang.h"
#include "moments/moment_page_rules.h"
#include "moments/moments_hub.h"
#include "media/media_viewer.h"
#include "moments/pages/moment_card.h"
#include "moments/pages/moment_text_button.h"
#include "moments/pages/moment_cover.h"
#include "moments/pages/moment_detail_page.h"
#include "moments/pages/moment_views.h"
#include "moments/pages/moment_cover_crop_page.h"
#include "moments/pages/moments_feed.h"
#include "moments/pages/moments_inbox_page.h"
#include "moments/pages/moment_tags_page.h"
#include "moments/pages/moments_privacy_page.h"
#include "moments/pages/user_moments_page.h"
#include "services/social_api.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/toolkit/ui_env.h"
#include "ui/toolkit/net_image.h"
#include "media/photo_pane.h"

#include <QLineEdit>
#include <QBuffer>
#include <QImage>
#include <QSlider>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

using namespace mv;
using namespace st;

// QFETCH and addColumn carry values in a QVariant, which needs the type known to the meta-type
// system. The macro specializes a Qt template, so it stands outside every namespace, spells out
// the full type name, and comes before the first use in footerLine_data().
Q_DECLARE_METATYPE(std::optional<mv::MomentProfile>)

namespace {

// Returns an optional so that a row of the table can hold it in the same column as "no profile
// yet". The two fields set here are the ones the footer rows vary; the rest keep their defaults.
std::optional<MomentProfile> profileOf(bool limited, const QString &range)
{
    MomentProfile p;
    p.limited = limited;
    p.range = range;
    return p;
}

// Makes a real picture file in memory: one flat colour, written in the named format. The tests
// depend on the bytes being decodable and on the size being exact, not on what is drawn.
QByteArray encoded(QSize size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    // The buffer writes into the array it points to, so the bytes are complete once save() returns
    // and no copy back is needed.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Does nothing without the directory, so a call can stay in an ordinary test run. The result of
// save() is not looked at: a grab that cannot be written does not fail the test.
void grabTo(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("ZINDLE_GRAB_DIR");
    if (dir.isEmpty())
        return;
    QCoreApplication::processEvents(); // rows added to a shown page appear
    w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Publishes a post of text alone for the account whose session the hub was made with. The returned
// ID is the one the service gave the post; likes, comments and detail pages in the tests below
// refer to the post by it.
QString postAs(MomentsHub &hub, const QString &text)
{
    MomentDraft d;
    d.text = text;
    return valueOf(hub.api().create(MomentsHub::createBody(d))).id;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// slot of the same name. QVERIFY and QCOMPARE leave the slot when they fail, so the lines after
// them may rely on what was checked. Tests that talk to a service make their own as a local, so
// posts, friendships and request counts do not carry over from one test to the next.
class TestMomentReading : public QObject {
    Q_OBJECT
private slots:
    // Runs before each row of a table as well as before each plain test. The expected texts are
    // mostly Chinese, so the language must be set here; rows with a "lang" column change it
    // afterwards.
    void init() { mvApplyLang(MvLang::zh); }
    // Runs after failed tests too, so a test that stopped halfway in dark mode or in English does
    // not change the result of the next one.
    void cleanup()
    {
        UiEnv::instance().setSystemDark(false);
        mvApplyLang(MvLang::zh);
    }

    // The rows fix an order of precedence: no profile or an own page gives no line, then the limit
    // for non-friends, then the range. That is why the own-page row is limited and has a range of
    // "1m" and must still come out empty.
    void footerLine_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<std::optional<MomentProfile>>("profile");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<QString>("line");
        const int zh = int(MvLang::zh);
        const int en = int(MvLang::en);
        QTest::newRow("before the first page") << zh << std::optional<MomentProfile>() << false << QString();
        QTest::newRow("own page, limited") << zh << profileOf(true, QStringLiteral("1m")) << true << QString();
        // The range is "all", which by itself gives no line (see the last row), so the text here
        // can come only from the limited flag.
        QTest::newRow("non-friend") << zh << profileOf(true, QStringLiteral("all")) << false
                                    << QStringLiteral("非朋友最多显示最近十条朋友圈");
        QTest::newRow("non-friend, en") << en << profileOf(true, QStringLiteral("all")) << false
                                        << QStringLiteral("Non-friends can see up to 10 recent posts");
        QTest::newRow("friend, a month") << zh << profileOf(false, QStringLiteral("1m")) << false
                                         << QStringLiteral("朋友仅展示最近一个月的朋友圈");
        QTest::newRow("friend, three days") << zh << profileOf(false, QStringLiteral("3d")) << false
                                            << QStringLiteral("朋友仅展示最近三天的朋友圈");
        QTest::newRow("friend, everything") << zh << profileOf(false, QStringLiteral("all")) << false << QString();
    }
    // The language arrives as an int because the table stores it so, and it has to be applied
    // before the call, which picks its text by the current language.
    void footerLine()
    {
        QFETCH(int, lang);
        QFETCH(std::optional<MomentProfile>, profile);
        QFETCH(bool, mine);
        QFETCH(QString, line);
        mvApplyLang(MvLang(lang));
        QCOMPARE(userMomentsFooter(profile, mine), line);
    }

    // The middle row gives the slope: 248 / 400 is 0.62. At that ratio 300 wide would be 186,
    // under the floor of 200, and 1200 wide would be 744, over the ceiling of 300.
    void coverHeightByWindow_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::newRow("300 wide: the floor") << 300.0 << 200.0;
        QTest::newRow("400 wide") << 400.0 << 248.0;
        QTest::newRow("1200 wide: the ceiling") << 1200.0 << 300.0;
    }
    void coverHeightByWindow()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QCOMPARE(momentCoverHeight(width), height);
    }

    // "asked" is where a drag would put the picture, measured from the centred position, and
    // "clamped" is the nearest offset that leaves no gap in the frame. At zoom 1 the picture is
    // scaled by the larger of the two frame-to-picture ratios, so one side fits exactly and has no
    // room to move.
    void cropGeometry_data()
    {
        QTest::addColumn<QSizeF>("frame");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPointF>("asked");
        QTest::addColumn<QPointF>("clamped");
        QTest::addColumn<QSize>("output");
        // Wide picture: moves only sideways, 200 px each way; the crop is held to 1600.
        QTest::newRow("wide") << QSizeF(500, 300) << QSize(3000, 1000) << 1.0 << QPointF(-900, 40)
                              << QPointF(-200, 0) << QSize(1600, 960);
        // Small picture: moves only up and down; the crop keeps its own resolution.
        QTest::newRow("small") << QSizeF(800, 248) << QSize(400, 300) << 1.0 << QPointF(30, -500)
                               << QPointF(0, -176) << QSize(400, 124);
        // Zoomed twice: the picture may move further, the crop covers less of it.
        QTest::newRow("zoomed") << QSizeF(500, 300) << QSize(3000, 1000) << 2.0 << QPointF(900, 400)
                                << QPointF(650, 150) << QSize(833, 500);
    }
    // Follows the order the functions need: clamp the offset first, lay the picture out with the
    // clamped offset, then size the output from the scale that layout chose.
    void cropGeometry()
    {
        QFETCH(QSizeF, frame);
        QFETCH(QSize, picture);
        QFETCH(double, zoom);
        QFETCH(QPointF, asked);
        QFETCH(QPointF, clamped);
        QFETCH(QSize, output);
        const QPointF at = coverClamp(frame, picture, zoom, asked);
        QCOMPARE(at, clamped);
        const CoverPlacement placed = coverLayout(frame, picture, zoom, at);
        // The frame stays covered.
        QVERIFY(placed.left <= 0.001 && placed.top <= 0.001);
        QVERIFY(placed.left + picture.width() * placed.scale >= frame.width() - 0.001);
        QVERIFY(placed.top + picture.height() * placed.scale >= frame.height() - 0.001);
        QCOMPARE(coverOutputSize(frame, placed.scale), output);
    }

    // The function gets nothing but the bytes, so the type and the name have to come from the
    // contents. Both must agree with each other, as they are sent together with the upload.
    void coverFileKindFollowsTheBytes()
    {
        const CoverFileKind png = coverFileKind(encoded(QSize(8, 8), "PNG"));
        QCOMPARE(png.type, QStringLiteral("image/png"));
        QCOMPARE(png.name, QStringLiteral("cover.png"));
        const CoverFileKind jpeg = coverFileKind(encoded(QSize(8, 8), "JPEG"));
        QCOMPARE(jpeg.type, QStringLiteral("image/jpeg"));
        QCOMPARE(jpeg.name, QStringLiteral("cover.jpg"));
    }

    // The crop page renders once, closes with a PNG of the framed part, and shows its
    // error text (keeping "使用" usable) when no PNG comes out.
    void cropPageRendersOnce()
    {
        // The width matters: at 500 wide the cover is 300 high, and the zoom, offset and output
        // numbers below follow from that frame.
        uitest::Stage stage(QSize(500, 700));
        int renders = 0;
        std::optional<std::any> answer;
        bool closed = false;
        auto *page = new MomentCoverCropPage(encoded(QSize(3000, 1000), "PNG"), QStringLiteral("Ann"), {});
        // Replaces the page's encoder with one that counts its calls but still produces a true
        // PNG, so the result can be decoded at the end. It must be set before save().
        page->encode = [&](const QImage &crop) {
            ++renders;
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            crop.save(&buffer, "PNG");
            return bytes;
        };
        RouteResult<std::any> result = stage.nav->push<std::any>(page, RouteOptions::page(QStringLiteral("crop")));
        // The lambda is called on the spot and captures nothing: its temporary object is gone
        // after this statement, while the coroutine goes on waiting. The result is passed by value
        // so that it lives in the coroutine; the two references point to locals of this test.
        auto waiting = [](RouteResult<std::any> r, std::optional<std::any> &out, bool &done) -> QCoro::Task<void> {
            out = co_await r;
            done = true;
        }(std::move(result), answer, closed);
        QCOMPARE(page->frame().height(), 300.0); // the cover height of a 500-wide window
        // The slider counts in hundredths, so 400 is a zoom of 4.0, which is also the largest
        // zoom, as the call with 9 shows.
        page->slider()->setValue(400);
        QCOMPARE(page->zoom(), 4.0);
        page->setZoom(9);
        QCOMPARE(page->zoom(), 4.0);
        // One key press moves the picture by 10 px. At zoom 4 the scale is 1.2 and the picture is
        // 3600 wide, so there are 1550 px of room on each side and the clamp does not touch the
        // step.
        QTest::keyClick(page, Qt::Key_Left);
        QCOMPARE(page->offset(), QPointF(-10, 0));
        grabTo(page, QStringLiteral("cover-crop"));
        // Two calls in a row stand for a double tap. The second must neither render again nor
        // close a second route.
        page->save();
        page->save();
        QVERIFY(QTest::qWaitFor([&] { return closed; }));
        QCOMPARE(renders, 1);
        // The pointer form of any_cast gives null for another type instead of throwing, so a wrong
        // or missing answer fails at the check below.
        const QByteArray *png = answer ? std::any_cast<QByteArray>(&*answer) : nullptr;
        QVERIFY(png);
        QImage out;
        QVERIFY(out.loadFromData(*png));
        // At scale 1.2 the frame covers about 417 by 250 px of the picture, and 417 * 300 / 500
        // rounds to 250.
        QCOMPARE(out.height(), qRound(out.width() * 300 / 500.0)); // the frame's shape

        auto *failing = new MomentCoverCropPage(encoded(QSize(400, 300), "PNG"), QStringLiteral("Ann"), {});
        // An empty array is how an encoder reports that it made no picture. The checks follow
        // save() without waiting, so the error has to be in place when the call returns.
        failing->encode = [](const QImage &) { return QByteArray(); };
        stage.nav->push(failing, RouteOptions::page(QStringLiteral("crop2")));
        failing->save();
        QCOMPARE(failing->error().value_or(QString()), QStringLiteral("这张图片打不开"));
        // The picture itself is fine here, so the user may try again; the button must not stay
        // locked and the page must have left its saving state.
        QVERIFY(failing->useButton()->isEnabled());
        QVERIFY(!failing->saving());

        // These bytes cannot be decoded, so the error shows without any save. Unlike the case
        // above a second try could not help, and the button is disabled.
        auto *broken = new MomentCoverCropPage(QByteArray("not a picture"), QStringLiteral("Ann"), {});
        stage.nav->push(broken, RouteOptions::page(QStringLiteral("crop3")));
        QCOMPARE(broken->error().value_or(QString()), QStringLiteral("这张图片打不开"));
        QVERIFY(!broken->useButton()->isEnabled());
        Q_UNUSED(waiting);
    }

    // A crop the runner did not compress (a PNG) is uploaded as "image/png" named
    // "cover.png", saved as the cover, and handed to the page; a crop page left
    // without a picture uploads nothing.
    void coverUploadedAsWhatItIs()
    {
        Service service;
        // Recording is switched on before the first request, as the counts below are totals since
        // the start of the test.
        service.server.recordRequests(true);
        const Account ann = service.account(QStringLiteral("ann"));
        MomentsHub hub(ann.session, std::make_shared<SocialApi>(ann.session));
        QString shown;
        // Read by reference inside the crop hook, so that one cover can go through a cancelled
        // crop first and a finished one later.
        bool crop = true;
        MomentCover::Inputs in;
        in.hub = &hub;
        in.userID = ann.userID;
        in.name = QStringLiteral("Ann");
        in.onCover = [&](const QString &url) { shown = url; };
        // Takes the place of the crop page. No value means that the page was left without a
        // picture; otherwise the answer is a PNG, whatever format the picked file had.
        in.crop = [&](QWidget *, QByteArray) -> QCoro::Task<std::optional<QByteArray>> {
            if (!crop)
                co_return std::nullopt;
            co_return encoded(QSize(640, 300), "PNG");
        };
        in.shrink = [](QByteArray bytes) -> QCoro::Task<QByteArray> { co_return bytes; }; // no compression
        auto *cover = new MomentCover(in);
        uitest::Stage stage(QSize(500, 600), cover);
        QVERIFY(cover->own());
        QVERIFY(cover->isActive()); // a tap on the own cover offers the change
        // The same inputs with another owner: the hub and its session stay those of ann, so the
        // user ID alone makes the cover one that cannot be tapped.
        MomentCover::Inputs other = in;
        other.userID = QStringLiteral("someone-else");
        MomentCover otherCover(other);
        QVERIFY(!otherCover.isActive());
        // Both the name and the bytes say JPEG, while the crop hook answers with a PNG. A cover
        // that took the type from the picked file would send "image/jpeg" and fail below.
        PickedFile file;
        file.name = QStringLiteral("p.jpg");
        file.bytes = encoded(QSize(900, 600), "JPEG");

        // The cancelled crop comes first because the count can only grow: it must still be 0 here,
        // then 1 after the real upload, and still 1 after the file without bytes.
        crop = false;
        QVERIFY(succeeds(cover->useFile(file)));
        QCOMPARE(service.requestsTo(QStringLiteral("/object/initiate_form_data")).size(), 0);

        crop = true;
        QVERIFY(succeeds(cover->useFile(file)));
        QVERIFY(shown.startsWith(QLatin1String("http")));
        QVERIFY(!cover->uploading());
        // The request that starts an upload carries the type and the name in its body, so one look
        // at it shows what the service was told.
        const auto forms = service.requestsTo(QStringLiteral("/object/initiate_form_data"));
        QCOMPARE(forms.size(), 1);
        QVERIFY(forms.first().body.contains("image/png"));
        QVERIFY(forms.first().body.contains("cover.png"));
        // Asks the service again instead of the page, which shows that the address handed to
        // onCover is also the one saved in the preferences.
        QCOMPARE(valueOf(hub.api().prefs()).cover, shown);

        // A picked file without bytes (too large) never reaches the crop.
        crop = true;
        // The crop hook is set to answer with a picture, so if the empty file did get that far, it
        // would be uploaded and the count would become 2.
        PickedFile large;
        large.name = QStringLiteral("big.jpg");
        QVERIFY(succeeds(cover->useFile(large)));
        QCOMPARE(service.requestsTo(QStringLiteral("/object/initiate_form_data")).size(), 1);
    }

    // The owner's name stands over the cover picture (white over a shadow), not under it,
    // with or without a picture.
    void ownerNameOverTheCover_data()
    {
        QTest::addColumn<bool>("picture");
        QTest::newRow("no picture") << false;
        QTest::newRow("a picture") << true;
    }
    void ownerNameOverTheCover()
    {
        QFETCH(bool, picture);
        // Answers within the call, so the picture is already there when the cover is grabbed and
        // nothing has to be waited for. Black adds no white pixels of its own. The sizes are at
        // least 1 because a QImage of width 0 is null and cannot be filled.
        setNetImageLoader([](const QString &, int width, QObject *, std::function<void(const QImage &)> done) {
            QImage image(std::max(width, 1), std::max(width, 1), QImage::Format_RGB32);
            image.fill(Qt::black);
            done(image);
        });
        // The loader is shared by the whole program. The guard puts the default back on each way
        // out, including a failed check, which returns early.
        const auto restore = qScopeGuard([] { setNetImageLoader({}); });
        MomentCover::Inputs in;
        in.userID = QStringLiteral("ann");
        in.name = QStringLiteral("Annabel");
        in.cover = picture ? QStringLiteral("http://pictures.test/cover.jpg") : QString();
        auto *cover = new MomentCover(in);
        uitest::Stage stage(QSize(500, 600), cover);
        // Lets the pending layout and paint events run before the grab; without them the name
        // might not have its place yet.
        QCoreApplication::processEvents();
        const QImage shot = cover->grab().toImage();
        if (!qEnvironmentVariableIsEmpty("ZINDLE_GRAB_DIR"))
            shot.save(qEnvironmentVariable("ZINDLE_GRAB_DIR") + QStringLiteral("/cover-name-%1.png").arg(picture));
        // Left of the avatar (which stands at the right edge), in the lower part of the
        // cover: neither the picture nor the blue ground is white there, the name is.
        int white = 0;
        // At this window width the cover is 300 high, so the rows 200 to 299 are its lowest third.
        for (int y = 200; y < 300; ++y)
            for (int x = 0; x < 390; ++x) {
                // The grab is in device pixels while x and y count widget pixels: on a screen with
                // ratio 2, the point (10, 210) is read at (20, 420).
                const QColor c = shot.pixelColor(QPoint(x, y) * shot.devicePixelRatio());
                white += c.red() > 235 && c.green() > 235 && c.blue() > 235;
            }
        // Smoothed letters have few fully white pixels, hence a limit of 235 for each channel and
        // a low count. The number is put in the message to make a failure readable.
        QVERIFY2(white > 20, qPrintable(QStringLiteral("white pixels of the name: %1").arg(white)));
    }

    // Another person's page: the opener's name until the first page, then the
    // profile's; a non-friend's list ends with the limit line; a post I publish is not
    // added there, while my own page takes it in front once.
    void personPage()
    {
        Service service;
        // The two accounts are not made friends, and the limit line checked below depends on that.
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        MomentsHub bobHub(bob.session, std::make_shared<SocialApi>(bob.session));
        (void)postAs(bobHub, QStringLiteral("hello from bob"));
        MomentsHub hub(ann.session, std::make_shared<SocialApi>(ann.session));
        MomentsHub::Inputs hin;
        // Gives the hub the user's own picture and name, in that order.
        hin.me = [] { return std::pair<QString, QString>(QString(), QStringLiteral("Ann")); };
        hub.setInputs(hin);

        uitest::Stage stage(QSize(480, 760));
        UserMomentsPage::Inputs in;
        in.hub = &hub;
        in.userID = bob.userID;
        // The name known to the opener differs from the account's name on purpose, so the change
        // from "Bobby" to "bob" shows when the profile arrives.
        in.name = QStringLiteral("Bobby");
        auto *page = new UserMomentsPage(in);
        QCOMPARE(page->ownerName(), QStringLiteral("Bobby"));
        stage.nav->push(page, RouteOptions::page(QStringLiteral("user")));
        QVERIFY(!page->mine());
        QVERIFY(!page->menuButton());
        QVERIFY(QTest::qWaitFor([&] { return !page->feed()->list()->loading(); }, 5000));
        QCOMPARE(page->ownerName(), QStringLiteral("bob"));
        QCOMPARE(page->title(), QStringLiteral("bob"));
        QCOMPARE(page->feed()->list()->posts().size(), 1);
        QCOMPARE(page->footer(), QStringLiteral("非朋友最多显示最近十条朋友圈"));
        // The end line belongs to the end of the list, so the view is moved there and laid out
        // before its text is read. The text is then waited for, as the feed may take it over later
        // than the page does.
        page->feed()->view()->jumpTo(page->feed()->view()->maxOffset());
        page->feed()->view()->ensureLayout();
        QVERIFY(QTest::qWaitFor([&] { return page->feed()->footerText() == page->footer(); }));
        grabTo(page, QStringLiteral("user-page-other"));

        UserMomentsPage::Inputs own;
        own.hub = &hub;
        own.userID = ann.userID;
        // No name is given for the own page; its title is a fixed text and not the owner's name.
        auto *mine = new UserMomentsPage(own);
        stage.nav->push(mine, RouteOptions::page(QStringLiteral("mine")));
        QVERIFY(mine->mine());
        QVERIFY(mine->menuButton());
        QCOMPARE(mine->title(), QStringLiteral("我的朋友圈"));
        QVERIFY(QTest::qWaitFor([&] { return !mine->feed()->list()->loading(); }, 5000));
        // With no posts, the same place at the end of the feed holds the hint for an empty own
        // page.
        QCOMPARE(mine->feed()->footerText(), QStringLiteral("还没有发过朋友圈。点右上角的相机发第一条。"));

        // The post is created through the API, and the open page still has 0 posts afterwards.
        // Just the ID and the author are filled in, which is what the pages need to tell whose
        // post it is and whether they have it.
        Moment published;
        published.id = postAs(hub, QStringLiteral("mine now"));
        published.author.userID = ann.userID;
        hub.updated(published); // an update of a post neither page holds changes nothing
        QCOMPARE(mine->feed()->list()->posts().size(), 0);
        // Sent by hand, and twice, since the same new post may be announced more than once. The
        // page must find the ID in its list the second time and keep one entry. The counts are
        // read straight after, so the pages handle the signal within the call.
        Q_EMIT hub.changed(MomentChange{true, published, QString()});
        Q_EMIT hub.changed(MomentChange{true, published, QString()});
        QCOMPARE(mine->feed()->list()->posts().size(), 1);
        // The page of bob heard both signals as well; its single post is still his own.
        QCOMPARE(page->feed()->list()->posts().size(), 1);
        QCOMPARE(page->feed()->list()->posts().first().author.userID, bob.userID);
        QCOMPARE(mine->footer(), QString());
    }

    // Opened from a person page, a tap on the owner goes back to it; otherwise the
    // hub opens the person.
    void ownerTap()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        MomentsHub hub(ann.session, std::make_shared<SocialApi>(ann.session));
        QStringList opened;
        MomentsHub::Inputs hin;
        // Records the calls instead of opening a page, so "went back" and "opened a person" can be
        // told apart.
        hin.openPerson = [&](QObject *, const QString &id) { opened << id; };
        hub.setInputs(hin);
        uitest::Stage stage(QSize(480, 760));
        // A plain widget is enough for the person page: what counts is that there is a route to go
        // back to.
        auto *profile = new QWidget;
        stage.nav->push(profile, RouteOptions::page(QStringLiteral("person")));
        UserMomentsPage::Inputs in;
        in.hub = &hub;
        in.userID = bob.userID;
        in.fromProfile = true;
        auto *page = new UserMomentsPage(in);
        stage.nav->push(page, RouteOptions::page(QStringLiteral("user")));
        // Taken with the page on top, so going back shows as one less. It is waited for because a
        // route need not be gone when the call returns.
        const int depth = stage.nav->depth();
        page->onOwner();
        QVERIFY(QTest::qWaitFor([&] { return stage.nav->depth() == depth - 1; }));
        QVERIFY(opened.isEmpty());

        // The first page is gone by now, so the inputs can be used again with this one difference.
        in.fromProfile = false;
        auto *other = new UserMomentsPage(in);
        stage.nav->push(other, RouteOptions::page(QStringLiteral("user2")));
        other->onOwner();
        QCOMPARE(opened, QStringList{bob.userID});
    }

    // The notices: rows by kind; the first page with an unread notice clears the
    // badge and tells the service once; a first page with none unread tells nothing.
    void inboxMarksReadOnlyWhenNeeded()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        // Recording starts after the friendship is made and before any notice exists, so the
        // requests for marking as read are counted from zero.
        service.server.makeFriends(ann.userID, bob.userID);
        service.server.recordRequests(true);
        MomentsHub annHub(ann.session, std::make_shared<SocialApi>(ann.session));
        MomentsHub bobHub(bob.session, std::make_shared<SocialApi>(bob.session));
        const QString text = QStringLiteral("sunny by the river this morning, and then a long walk home");
        const QString id = postAs(annHub, text);
        (void)valueOf(bobHub.api().like(id, true));
        (void)valueOf(bobHub.api().comment(id, QStringLiteral("nice")));
        // Without this the badge could be 0 from the start, and the check for 0 after opening the
        // page would prove nothing.
        QVERIFY(succeeds(annHub.refreshBadge()));
        QVERIFY(annHub.badge().unread > 0);

        uitest::Stage stage(QSize(480, 760));
        auto *page = new MomentsInboxPage(&annHub);
        stage.nav->push(page, RouteOptions::page(QStringLiteral("inbox")));
        QVERIFY(QTest::qWaitFor([&] { return !page->loading(); }, 5000));
        // One like and one comment, so two notices and a row for each.
        QCOMPARE(page->notices().size(), 2);
        QCOMPARE(page->rows().size(), 2);
        // The badge is cleared by the time loading ends, while the request to the service may
        // still be on its way and is waited for below.
        QCOMPARE(annHub.badge().unread, 0);
        QVERIFY(QTest::qWaitFor([&] { return service.requestsTo(QStringLiteral("/moments/inbox/read")).size() == 1; }));
        grabTo(page, QStringLiteral("inbox"));
        // The post's text beside a notice: three lines at most.
        for (QWidget *row : page->rows()) {
            JbText *post = nullptr;
            // The text widget keeps the full string even when it shows just a part of it, so it
            // can be found by comparing with the whole text.
            for (JbText *t : row->findChildren<JbText *>())
                if (t->text() == text)
                    post = t;
            QVERIFY(post);
            // Assuming 12 px text at 1.3 line height, four lines are 62.4 px, cut to 62, and three
            // lines are 46.8, so the limit leaves some space for rounding.
            QVERIFY2(post->height() < int(12 * 1.3 * 4), qPrintable(QString::number(post->height()))); // under four lines
        }

        // Everything is read now: a reload does not tell the service again.
        QVERIFY(succeeds(page->load()));
        QVERIFY(page->notices().first().read);
        // Gives a request sent by mistake the chance to go out before the count is compared.
        QCoreApplication::processEvents();
        QCOMPARE(service.requestsTo(QStringLiteral("/moments/inbox/read")).size(), 1);
    }

    void mediaMessages_data()
    {
        QTest::addColumn<int>("pictures");
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("sender");
        // The IDs count from 0 and are built from the post's ID, so they stay the same each time
        // the messages are made; the file names shown to people count from 1.
        QTest::newRow("three pictures") << 3 << false << QStringLiteral("Bob")
                                        << QStringList{"moment-p1-0", "moment-p1-1", "moment-p1-2"}
                                        << QStringList{"moment-1.jpg", "moment-2.jpg", "moment-3.jpg"}
                                        << QStringLiteral("Bob");
        // The video wins over the picture: one message comes out, with an ID ending in "v" in
        // place of a number.
        QTest::newRow("a video over a picture") << 1 << true << QStringLiteral("Bob") << QStringList{"moment-p1-v"}
                                                << QStringList{"moment.mp4"} << QStringLiteral("Bob");
        // A nickname of spaces counts as none, and the name passed by the caller is used.
        QTest::newRow("blank nickname") << 1 << false << QStringLiteral("  ") << QStringList{"moment-p1-0"}
                                        << QStringList{"moment-1.jpg"} << QStringLiteral("Shown");
        QTest::newRow("nothing to show") << 0 << false << QStringLiteral("Bob") << QStringList{} << QStringList{}
                                         << QString();
    }
    // Turns a post into the chat messages the viewer works with, and checks that the author, the
    // time and the kind reach each message. For the row with nothing to show the loop does not run
    // and the two empty lists are the whole check.
    void mediaMessages()
    {
        QFETCH(int, pictures);
        QFETCH(bool, video);
        QFETCH(QString, nickname);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, files);
        QFETCH(QString, sender);
        Moment post;
        post.id = QStringLiteral("p1");
        post.at = 1234;
        post.author.userID = QStringLiteral("bob");
        post.author.nickname = nickname;
        for (int i = 0; i < pictures; ++i)
            post.images.append(MomentImage{QStringLiteral("http://x/%1.jpg").arg(i), 40, 30});
        if (video)
            post.video = MomentVideo{QStringLiteral("http://x/v.mp4"), QString(), 12.6, 640, 360};
        const QList<TextMessage> out = momentMediaMessages(post, QStringLiteral("Shown"));
        QStringList gotIDs, gotFiles;
        for (const TextMessage &m : out) {
            gotIDs << m.clientMsgID();
            gotFiles << m.mediaName();
            QCOMPARE(m.senderName(), sender);
            QCOMPARE(m.sendID(), QStringLiteral("bob"));
            QCOMPARE(m.sendTime(), int64_t(1234));
            QCOMPARE(m.mediaKind(), video ? QStringLiteral("video") : QStringLiteral("image"));
            if (video) {
                // The length is given as 12.6 seconds and must come out as 13, not cut down to 12.
                QCOMPARE(m.mediaSeconds(), int64_t(13));
                QCOMPARE(m.mediaURL(), QStringLiteral("http://x/v.mp4"));
            }
        }
        QCOMPARE(gotIDs, ids);
        QCOMPARE(gotFiles, files);
    }

    // A tap on a card's second picture opens the viewer on the root navigator at that
    // picture.
    void cardOpensTheViewer()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        MomentsHub hub(ann.session, std::make_shared<SocialApi>(ann.session));
        Moment post;
        post.id = QStringLiteral("p9");
        post.author.userID = QStringLiteral("bob");
        post.author.nickname = QStringLiteral("Bob");
        // Nothing is expected to answer at these addresses: the tap has to open the viewer whether
        // or not the pictures have loaded.
        for (int i = 0; i < 3; ++i)
            post.images.append(MomentImage{QStringLiteral("http://127.0.0.1:1/%1.jpg").arg(i), 40, 30});
        MomentCard::Inputs in;
        in.hub = &hub;
        in.post = post;
        auto *card = new MomentCard(in);
        uitest::Stage stage(QSize(480, 700), card);
        QVERIFY(card->mediaView());
        QCOMPARE(card->mediaView()->items().size(), 3);
        // The card registers where its pictures stand under the same IDs as the viewer's messages;
        // "-1" is the second picture, as the numbers start at 0.
        QVERIFY(hasMediaOrigins(QStringLiteral("moment-p9-1")));
        const int depth = stage.nav->depth();
        // The click goes to the picture's own widget, so it also covers the step from the item
        // tapped to the index the viewer starts at.
        QTest::mouseClick(card->mediaView()->items().at(1), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return stage.nav->depth() == depth + 1; }));
        auto *viewer = qobject_cast<MediaViewer *>(stage.nav->routes().last()->page());
        QVERIFY(viewer);
        QCOMPARE(viewer->index(), 1);
    }

    // The viewer opens on the picture the card already shows: it asks for it at the
    // width the card decoded it at, which the picture cache answers at once, while the
    // full picture is still on its way.
    void viewerShowsTheLoadedPictureAtOnce()
    {
        // The widths remembered for shown pictures are shared by the whole program; a width left
        // by an earlier test would make the check below pass for the wrong reason.
        MomentShownPictures::instance().clear();
        // The disk cache as the pictures see it: a picture decoded once at a width
        // comes at once at that width, any other one a turn of the loop later.
        QSet<QString> decoded;
        QStringList asked;
        // The width is part of the key, as a picture decoded at one width does not answer a
        // request for another. A viewer that asked at its own width would therefore get its
        // picture later and not at once.
        setNetImageLoader([&](const QString &url, int width, QObject *context, std::function<void(const QImage &)> done) {
            const QString key = url + QLatin1Char('@') + QString::number(width);
            asked << key;
            QImage image(std::max(width, 1), std::max(width, 1), QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            if (decoded.contains(key)) {
                done(image);
                return;
            }
            // The timer is tied to the object that asked, so the answer is dropped if that object
            // is gone by then. The set is taken by reference to keep the entry; the image, key and
            // callback are copies because this call has ended by then.
            QTimer::singleShot(0, context, [&decoded, key, image, done] {
                decoded.insert(key);
                done(image);
            });
        });
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        MomentsHub hub(ann.session, std::make_shared<SocialApi>(ann.session));
        Moment post;
        post.id = QStringLiteral("p7");
        post.author.userID = QStringLiteral("bob");
        for (int i = 0; i < 3; ++i)
            post.images.append(MomentImage{QStringLiteral("http://127.0.0.1:1/%1.jpg").arg(i), 800, 600});
        MomentCard::Inputs in;
        in.hub = &hub;
        in.post = post;
        auto *card = new MomentCard(in);
        uitest::Stage stage(QSize(480, 700), card);
        // The picture must really be on the card before the tap, since its width is noted for the
        // viewer when it is shown. The third one is used so that an index left at 0 would be
        // noticed.
        QVERIFY(QTest::qWaitFor([&] { return card->mediaView()->items().at(2)->shows() == QLatin1String("picture"); }));
        QVERIFY(MomentShownPictures::instance().widthOf(post.images.at(2).url) > 0);

        const int depth = stage.nav->depth();
        QTest::mouseClick(card->mediaView()->items().at(2), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return stage.nav->depth() == depth + 1; }));
        auto *viewer = qobject_cast<MediaViewer *>(stage.nav->routes().last()->page());
        QVERIFY(viewer);
        QCOMPARE(viewer->index(), 2);
        QVERIFY(viewer->currentPane());
        // Looks at the pane without waiting for its picture, which is the point of the test: an
        // empty pane here would be seen as a flash.
        QVERIFY(!viewer->currentPane()->shownImage().isNull());
        // The loader refers to locals of this test, and both it and the remembered widths are
        // shared, so they are reset before the next test.
        setNetImageLoader({});
        MomentShownPictures::instance().clear();
    }

    // The privacy page: the counts, one change at a time, the same range sends nothing,
    // and the lists' changes read back after the people page.
    void privacyPage()
    {
        Service service;
        service.server.recordRequests(true);
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        service.server.makeFriends(ann.userID, bob.userID);
        MomentsHub hub(ann.session, std::make_shared<SocialApi>(ann.session));
        uitest::Stage stage(QSize(480, 760));
        auto *page = new MomentsPrivacyPage(&hub);
        stage.nav->push(page, RouteOptions::page(QStringLiteral("privacy")));
        QVERIFY(QTest::qWaitFor([&] { return page->prefs().has_value(); }, 5000));
        // A line is the row's title, a bar and its value, so nothing after the bar means that no
        // value is shown.
        QVERIFY(page->rowLines().contains(QStringLiteral("不让他（她）看|"))); // no count for none
        QVERIFY(page->rowLines().contains(QStringLiteral("允许朋友查看朋友圈的范围|全部")));

        // Loading the page has already used this path, so the comparison is with the count so far
        // and not with 0. The range is already "all", and choosing it again must leave the count
        // as it is.
        const int before = int(service.requestsTo(QStringLiteral("/moments/prefs")).size());
        QVERIFY(succeeds(page->chooseRange(QStringLiteral("all"))));
        QCOMPARE(int(service.requestsTo(QStringLiteral("/moments/prefs")).size()), before);
        QVERIFY(succeeds(page->chooseRange(QStringLiteral("1m"))));
        QVERIFY(page->rowLines().contains(QStringLiteral("允许朋友查看朋友圈的范围|最近一个月")));

        // If the second toggle were obeyed, the setting would be back where it started; ending on
        // the opposite value shows that one change was made.
        const bool strangers = page->prefs()->strangers;
        page->toggleStrangers();
        page->toggleStrangers(); // while the first is saving: ignored
        QVERIFY(QTest::qWaitFor([&] { return !page->saving(); }, 5000));
        QCOMPARE(page->prefs()->strangers, !strangers);

        json::object block;
        // Changes the list through the hub and not through the page, as the people page would. The
        // page then has to load again to show the 1.
        block["blockAdd"] = bob.userID.toStdString();
        (void)valueOf(hub.setPrefs(std::move(block)));
        QVERIFY(succeeds(page->load()));
        QVERIFY(page->rowLines().contains(QStringLiteral("不让他（她）看|1")));
        grabTo(page, QStringLiteral("privacy"));
    }

    // The privacy rows in a narrow window: every explanation under a row shows whole
    // (the strangers row's takes two lines in English at 480 px, three at 360), and the
    // range row says what it sets in each language.
    void privacyRowsShowWhole_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("strangers");
        QTest::addRow("zh, 480") << int(MvLang::zh) << 480 << "允许朋友查看朋友圈的范围"
                                 << "不是朋友的人，只能看到你公开的最近十条";
        QTest::addRow("en, 480") << int(MvLang::en) << 480 << "How far back friends can see your Moments"
                                 << "People who aren't your friends can only see your 10 most recent public posts";
        QTest::addRow("en, 360") << int(MvLang::en) << 360 << "How far back friends can see your Moments"
                                 << "People who aren't your friends can only see your 10 most recent public posts";
    }
    void privacyRowsShowWhole()
    {
        QFETCH(int, lang);
        QFETCH(int, width);
        QFETCH(QString, range);
        QFETCH(QString, strangers);
        // The language is set before the page is made, so its rows are built with the right texts.
        mvApplyLang(MvLang(lang));
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        MomentsHub hub(ann.session, std::make_shared<SocialApi>(ann.session));
        uitest::Stage stage(QSize(width, 900));
        auto *page = new MomentsPrivacyPage(&hub);
        stage.nav->push(page, RouteOptions::page(QStringLiteral("privacy")));
        QVERIFY(QTest::qWaitFor([&] { return page->prefs().has_value(); }, 5000));
        // The page may still be sliding in after the push. Its place in the window is polled until
        // it is at the left edge, so the heights are measured in the final layout.
        QVERIFY(QTest::qWaitFor([&] { return page->mapTo(&stage.top, QPoint()).x() == 0; }));
        // Delivers layout requests that are already queued, then what these cause in turn; the
        // heights below are not final before that.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();

        JbRow *rangeRow = nullptr;
        JbRow *strangersRow = nullptr;
        for (JbRow *row : page->findChildren<JbRow *>()) {
            // Checked on each row of the page, not just the two looked up here, with the cut text
            // in the message.
            QVERIFY2(!row->subtitleCut(), qPrintable(row->options().subtitle));
            if (row->options().title == range)
                rangeRow = row;
            if (row->options().subtitle == strangers)
                strangersRow = row;
        }
        QVERIFY2(rangeRow, qPrintable(range));
        QVERIFY2(strangersRow, qPrintable(strangers));
        // The page gives the switch row the height of its title and every line of its
        // explanation (a second line is not clipped away).
        QCOMPARE(strangersRow->height(), strangersRow->heightForWidth(strangersRow->width()));
    }

    // "添加" sends the picked friends and keeps the listed people who are no longer
    // friends (the picker never shows them); "移除" sends one removal; an empty list
    // shows its explanation.
    void peopleListKeepsFormerFriends()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        const Account carol = service.account(QStringLiteral("carol"));
        service.server.makeFriends(ann.userID, bob.userID);
        MomentsHub hub(ann.session, std::make_shared<SocialApi>(ann.session));
        MomentsHub::Inputs hin;
        const QString bobID = bob.userID;
        // The friends the picker can offer: bob alone. The ID is captured as a copy, so the lambda
        // does not depend on the account object.
        hin.friends = [bobID] { return QList<Person>{Person::defaults(bobID)}; };
        hub.setInputs(hin);
        json::object block;
        // "block" sets the whole list, unlike "blockAdd" in privacyPage(), which adds one person
        // to it.
        block["block"] = json::array{json::string(carol.userID.toStdString())}; // carol is no friend
        (void)valueOf(hub.setPrefs(std::move(block)));

        uitest::Stage stage(QSize(480, 760));
        // The key selects which list the page shows and changes; here it is the people who may not
        // see the user's posts.
        auto *page = new MomentPeoplePage(&hub, QStringLiteral("block"));
        stage.nav->push(page, RouteOptions::page(QStringLiteral("people")));
        QVERIFY(QTest::qWaitFor([&] { return !page->loading(); }, 5000));
        QCOMPARE(page->people().size(), 1);

        // The list saved is the picked people plus those already listed who are not friends: bob
        // from the pick and carol from the old list, which makes 2. Saving the pick alone would
        // silently unblock carol.
        QVERIFY(succeeds(page->savePicked({bob.userID})));
        QVERIFY(valueOf(hub.prefs(true)).blocks(carol.userID));
        QVERIFY(valueOf(hub.prefs(true)).blocks(bob.userID));
        QCOMPARE(page->people().size(), 2);
        grabTo(page, QStringLiteral("privacy-people"));

        // An empty pick removes bob, because he is a friend and so could have been picked. Carol
        // is not in the picker, so her absence from the pick says nothing about her.
        QVERIFY(succeeds(page->savePicked({}))); // bob unpicked; carol stays
        QVERIFY(valueOf(hub.prefs(true)).blocks(carol.userID));
        QVERIFY(!valueOf(hub.prefs(true)).blocks(bob.userID));

        // The way to take off someone the picker does not offer. The list is then empty, and the
        // explanation takes its place.
        QVERIFY(succeeds(page->remove(carol.userID)));
        QVERIFY(page->people().isEmpty());
        QCOMPARE(page->emptyText(), QStringLiteral("还没有人。点右上角「添加」，选中的朋友就看不到你的朋友圈。"));
    }

    // The tags: a blank name refused before anything is sent, a new tag saved with its
    // members and the list replaced by the answer, a member removed and saved, the
    // delete sent only when confirmed.
    void tagsPages()
    {
        Service service;
        service.server.recordRequests(true);
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        service.server.makeFriends(ann.userID, bob.userID);
        MomentsHub hub(ann.session, std::make_shared<SocialApi>(ann.session));
        MomentsHub::Inputs hin;
        // Marks the names it makes up from an ID, so the test can see that a label came through
        // this hook and not from a nickname.
        hin.nameOf = [](const QString &id, const QString &nickname) {
            return nickname.isEmpty() ? QStringLiteral("known as ") + id : nickname;
        };
        hub.setInputs(hin);
        uitest::Stage stage(QSize(480, 760));
        auto *list = new MomentTagsPage(&hub);
        stage.nav->push(list, RouteOptions::page(QStringLiteral("tags")));
        QVERIFY(QTest::qWaitFor([&] { return !list->loading(); }, 5000));
        QVERIFY(list->tags().isEmpty());
        const int depth = stage.nav->depth();

        // No tag means a new one. The call returns a task that runs until the edit page is closed,
        // but the page is already on top when it returns, so it can be fetched from the last
        // route.
        auto opened = list->open(std::nullopt);
        auto *edit = qobject_cast<MomentTagEditPage *>(stage.nav->routes().last()->page());
        QVERIFY(edit);
        // A new tag's name takes the keyboard at once.
        QVERIFY(QTest::qWaitFor([&] { return QApplication::focusWidget() == edit->nameField(); }));
        // Spaces alone count as blank. The save ends normally, without an exception, and the page
        // stays open for the next steps.
        edit->nameField()->setText(QStringLiteral("   "));
        QVERIFY(succeeds(edit->save()));
        const auto saves = service.requestsTo(QStringLiteral("/moments/tags"));
        // The list page has used the same path for reading, so the method of each request is
        // checked and not the number of requests.
        QVERIFY(std::none_of(saves.begin(), saves.end(), [](const auto &r) { return r.method == "POST"; }));
        // Takes the three spaces out first; they would use up part of the 20 characters.
        edit->nameField()->clear();
        // Typed key by key like a user would: 23 letters go in and the first 20 stay.
        QTest::keyClicks(edit->nameField(), QStringLiteral("abcdefghijklmnopqrstuvw"));
        QCOMPARE(edit->nameField()->text(), QStringLiteral("abcdefghijklmnopqrst")); // the 21st is not taken
        // The spaces around the name must be gone in the saved tag, as the check for "Family"
        // shows.
        edit->nameField()->setText(QStringLiteral(" Family "));
        edit->setMembers({bob.userID});
        // Picked after the start: named through the hub from the ID alone.
        QCOMPARE(edit->label(bob.userID), QStringLiteral("known as ") + bob.userID);
        QVERIFY(succeeds(edit->save()));
        // The list page learns of the change when the waiting task goes on after the edit page
        // closes, so this is polled.
        QVERIFY(QTest::qWaitFor([&] { return list->tags().size() == 1; }));
        QCOMPARE(list->tags().first().name, QStringLiteral("Family"));
        QCOMPARE(list->titles(), QStringList{QStringLiteral("Family (1)")});
        grabTo(list, QStringLiteral("tags"));

        // Opening again too early could find the old edit page still on the last route and test
        // that one instead.
        QVERIFY(QTest::qWaitFor([&] { return stage.nav->depth() == depth; })); // the edit page is gone
        auto reopened = list->open(list->tags().first());
        auto *again = qobject_cast<MomentTagEditPage *>(stage.nav->routes().last()->page());
        QVERIFY(again);
        QVERIFY(QApplication::focusWidget() != again->nameField()); // an existing one's does not
        // A tag without members is valid: it is saved and stays in the list with a count of 0.
        again->setMembers({});
        QVERIFY(succeeds(again->save()));
        QVERIFY(QTest::qWaitFor([&] { return list->titles() == QStringList{QStringLiteral("Family (0)")}; }));

        QVERIFY(QTest::qWaitFor([&] { return stage.nav->depth() == depth; }));
        auto third = list->open(list->tags().first());
        auto *removing = qobject_cast<MomentTagEditPage *>(stage.nav->routes().last()->page());
        QVERIFY(removing);
        // Captured by reference in the hook below, so the same page can be asked twice, with "no"
        // first.
        bool answer = false;
        // Stands in for the question shown to the user and answers without a dialog, which would
        // wait for a click.
        removing->confirm = [&](QWidget *, QString) -> QCoro::Task<bool> { co_return answer; };
        QVERIFY(succeeds(removing->remove()));
        // After a "no" the tag is still there, and the edit page is still open for the second try.
        QCOMPARE(list->tags().size(), 1);
        answer = true;
        QVERIFY(succeeds(removing->remove()));
        QVERIFY(QTest::qWaitFor([&] { return list->tags().isEmpty(); }));
        Q_UNUSED(opened);
        Q_UNUSED(reopened);
        Q_UNUSED(third);
    }

    // The pages in both themes and two languages, for a look (only with ZINDLE_GRAB_DIR).
    void grabsForALook_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("lang");
        QTest::newRow("light-zh") << false << int(MvLang::zh);
        QTest::newRow("dark-zh") << true << int(MvLang::zh);
        QTest::newRow("light-en") << false << int(MvLang::en);
        QTest::newRow("dark-en") << true << int(MvLang::en);
    }
    // Fills the service with enough for each page to have something to show, then pushes the pages
    // one after the other on the same navigator and saves each. The name of the table row ends
    // each file name, as in "feed-dark-zh.png".
    void grabsForALook()
    {
        if (qEnvironmentVariableIsEmpty("ZINDLE_GRAB_DIR"))
            QSKIP("grabs only when ZINDLE_GRAB_DIR is set");
        QFETCH(bool, dark);
        QFETCH(int, lang);
        // The theme and language are set before any page is made; cleanup() puts them back.
        UiEnv::instance().setSystemDark(dark);
        mvApplyLang(MvLang(lang));
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        service.server.makeFriends(ann.userID, bob.userID);
        MomentsHub hub(ann.session, std::make_shared<SocialApi>(ann.session));
        MomentsHub bobHub(bob.session, std::make_shared<SocialApi>(bob.session));
        // This post with a like and a comment by bob is there for the inbox; the one by bob,
        // further down, gives the feed a second author and the detail page something to open.
        const QString id = postAs(hub, QStringLiteral("A walk by the river this morning."));
        (void)valueOf(bobHub.api().like(id, true));
        (void)valueOf(bobHub.api().comment(id, QStringLiteral("Looks lovely!")));
        MomentsHub::Inputs hin;
        hin.me = [] { return std::pair<QString, QString>(QString(), QStringLiteral("Ann")); };
        hub.setInputs(hin);
        const QString bobPost = postAs(bobHub, QStringLiteral("Sunset over the hills https://example.com/hills"));
        (void)valueOf(hub.api().like(bobPost, true));
        (void)valueOf(hub.api().comment(bobPost, QStringLiteral("Wonderful colours")));
        (void)valueOf(hub.api().saveTag(QString(), {bob.userID}, QStringLiteral("Family")));
        uitest::Stage stage(QSize(480, 760));

        auto *feed = new MomentsFeed;
        // The feed keeps the function below and calls it when it builds its top row. A guarded
        // pointer turns null if the hub is gone by then, and the ID is copied for the same reason.
        QPointer<MomentsHub> guard(&hub);
        const QString myID = ann.userID;
        feed->setLead(QStringLiteral("cover"), [guard, myID]() -> QWidget * {
            MomentCover::Inputs c;
            c.hub = guard;
            c.userID = myID;
            c.name = QStringLiteral("Ann");
            c.bio = QStringLiteral("Slow mornings, long walks.");
            return new MomentCover(c);
        });
        stage.nav->push(feed, RouteOptions::page(QStringLiteral("feed")));
        feed->setHub(&hub);
        // One post of ann and one of bob, who are friends, so both are in the feed.
        QVERIFY(QTest::qWaitFor([&] { return feed->list()->posts().size() == 2; }, 5000));
        feed->view()->ensureLayout();
        grabTo(feed, QStringLiteral("feed-") + tag);

        // Opened by ID alone, with no post handed over, so the card is there only after the
        // service has answered.
        auto *detail = new MomentDetailPage(&hub, bobPost, std::nullopt);
        stage.nav->push(detail, RouteOptions::page(QStringLiteral("detail")));
        QVERIFY(QTest::qWaitFor([&] { return detail->card() != nullptr; }, 5000));
        grabTo(detail, QStringLiteral("detail-") + tag);

        auto *tags = new MomentTagsPage(&hub);
        stage.nav->push(tags, RouteOptions::page(QStringLiteral("tags")));
        QVERIFY(QTest::qWaitFor([&] { return !tags->loading(); }, 5000));
        grabTo(tags, QStringLiteral("tags-") + tag);

        UserMomentsPage::Inputs in;
        in.hub = &hub;
        in.userID = ann.userID;
        in.bio = QStringLiteral("Slow mornings, long walks.");
        auto *mine = new UserMomentsPage(in);
        stage.nav->push(mine, RouteOptions::page(QStringLiteral("mine")));
        QVERIFY(QTest::qWaitFor([&] { return !mine->feed()->list()->loading(); }, 5000));
        grabTo(mine, QStringLiteral("user-page-") + tag);

        auto *inbox = new MomentsInboxPage(&hub);
        stage.nav->push(inbox, RouteOptions::page(QStringLiteral("inbox")));
        QVERIFY(QTest::qWaitFor([&] { return !inbox->loading(); }, 5000));
        grabTo(inbox, QStringLiteral("inbox-") + tag);

        auto *privacy = new MomentsPrivacyPage(&hub);
        stage.nav->push(privacy, RouteOptions::page(QStringLiteral("privacy")));
        QVERIFY(QTest::qWaitFor([&] { return privacy->prefs().has_value(); }, 5000));
        grabTo(privacy, QStringLiteral("privacy-") + tag);

        auto *crop = new MomentCoverCropPage(encoded(QSize(1200, 800), "PNG"), QStringLiteral("Ann"), {});
        stage.nav->push(crop, RouteOptions::page(QStringLiteral("crop")));
        grabTo(crop, QStringLiteral("crop-") + tag);
    }

    // A notice row's name, line and small print stand out from its background in both
    // themes, unread (the selection colour) or read (the page); a theme changed while
    // the notices show makes the rows again in the new colours.
    void noticeRowsReadable_data()
    {
        QTest::addColumn<bool>("unread");
        QTest::addColumn<bool>("dark");
        QTest::newRow("read, light") << false << false;
        QTest::newRow("read, dark") << false << true;
        QTest::newRow("unread, light") << true << false;
        QTest::newRow("unread, dark") << true << true;
    }
    void noticeRowsReadable()
    {
        QFETCH(bool, unread);
        QFETCH(bool, dark);
        // The relative brightness of a colour as used for contrast in web accessibility rules:
        // each channel is made linear first, then weighted, with green counting most.
        const auto luminance = [](const QColor &c) {
            const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
        };
        // The lighter colour goes on top, so the order of the arguments does not matter. Equal
        // colours give 1, and white on black gives 1.05 / 0.05 = 21.
        const auto contrast = [&](const QColor &a, const QColor &b) {
            const double x = luminance(a), y = luminance(b);
            return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
        };
        const MomentsInboxPage::RowColours c = MomentsInboxPage::rowColours(unread, dark);
        // An invalid background means that the row paints none, so a read row is seen on the
        // page's own colour, and the contrast has to be measured against that.
        QCOMPARE(c.background.isValid(), unread);
        const QColor under = c.background.isValid() ? c.background : Jb::page(dark);
        for (const QColor &fore : {c.name, c.text, c.sub})
            QVERIFY2(contrast(fore, under) >= 3.0,
                     qPrintable(QStringLiteral("%1 on %2: %3").arg(fore.name(), under.name()).arg(contrast(fore, under))));

        // On the page, in the theme it is shown in, and after a switch.
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        service.server.makeFriends(ann.userID, bob.userID);
        MomentsHub annHub(ann.session, std::make_shared<SocialApi>(ann.session));
        MomentsHub bobHub(bob.session, std::make_shared<SocialApi>(bob.session));
        (void)valueOf(bobHub.api().comment(postAs(annHub, QStringLiteral("hello")), QStringLiteral("nice")));
        // The notice is marked as read before the page is made, so the page receives it in the
        // state the row of the table asks for.
        if (!unread)
            QVERIFY(succeeds(annHub.api().readInbox()));
        // The page starts in the opposite theme and is switched to the wanted one once its row is
        // there. A page that kept its first colours would never pass the wait below.
        UiEnv::instance().setSystemDark(!dark);
        uitest::Stage stage(QSize(480, 760));
        auto *page = new MomentsInboxPage(&annHub);
        stage.nav->push(page, RouteOptions::page(QStringLiteral("inbox")));
        QVERIFY(QTest::qWaitFor([&] { return !page->loading() && page->rows().size() == 1; }, 5000));
        UiEnv::instance().setSystemDark(dark);
        // The rows are fetched anew at each poll because a theme change replaces them. In between
        // there may be none, hence value(0), which gives null for an empty list where first()
        // would not be allowed.
        QVERIFY(QTest::qWaitFor([&] {
            for (QLabel *l : page->rows().value(0) ? page->rows().first()->findChildren<QLabel *>() : QList<QLabel *>())
                if (l->text() == QLatin1String("bob"))
                    return l->styleSheet().contains(c.name.name());
            return false;
        }));
    }

    // The text of the notice is "ok" in each row, so the table shows what becomes of it: dropped
    // for a like and a mention, put after a prefix for a reply, and shown alone for a comment.
    void noticeLines_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("line");
        QTest::newRow("like") << QStringLiteral("like") << QString();
        QTest::newRow("reply") << QStringLiteral("reply") << QStringLiteral("回复了你：ok");
        QTest::newRow("mention") << QStringLiteral("mention") << QStringLiteral("提到了你");
        QTest::newRow("comment") << QStringLiteral("comment") << QStringLiteral("ok");
    }
    // The function is static and works on the notice alone, so no page or service is needed; the
    // Chinese texts rely on the language set in init().
    void noticeLines()
    {
        QFETCH(QString, kind);
        QFETCH(QString, line);
        MomentNotice n;
        n.kind = kind;
        n.text = QStringLiteral("ok");
        QCOMPARE(MomentsInboxPage::what(n), line);
    }
};

// The .moc include below is needed because the Q_OBJECT class is declared in a source file and not
// in a header; without it the class's meta-object code would not be compiled in.
ZINDLE_TEST(TestMomentReading)
#include "tst_moment_reading.moc"
