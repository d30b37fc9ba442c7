// The QR screens: the card sheet of a user (custom ID looked up) and of a group link,
// saved through the program's save dialog and copied as a picture that still reads back
// as the link; the scan page's picker path (outside the app lock's away count, a
// picture without a code, an outside code shown in the content sheet, a user code
// closing the page with its ID); the content sheet's copy and open; and pictures of all
// three in both themes.

#include "test_main.h"
#include "shell_fixture.h"
#include "lock_fixture.h"

#include "account/app_lock.h"
#include "account/own_ids.h"
#include "account/qr_button.h"
#include "account/qr_code.h"
#include "account/qr_content_sheet.h"
#include "account/qr_scan_page.h"
#include "account/qr_sheet.h"
#include "ui/kit/jb_style.h"
#include "bridge/file_exchange.h"
#include "core/chat_api.h"
#include "core/chat_api_exception.h"
#include "services/pickers.h"
#include "services/social_api.h"

#include <QBuffer>
#include <QClipboard>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScrollArea>

using namespace mv;
using namespace shelltest;
using embed::MethodReply;

namespace {
// The channel that carries saveMedia; the tests use it to hold, count and answer that call on the
// fake native side.
const QString kMedia = QStringLiteral("zindle/media");

// The picker hands the page file paths, not bytes, so test pictures have to exist on disk. Using a
// name again replaces the earlier file.
QString savePng(const QTemporaryDir &dir, const QString &name, const QImage &image)
{
    const QString path = dir.filePath(name);
    image.save(path, "PNG");
    return path;
}

// Gives null both when the stack is empty and when another kind of page is on top, so the same
// call can wait for a page to appear and check that it has gone.
template <typename P> P *topPage(uitest::Stage &stage)
{
    Route *top = stage.nav->current();
    return top ? qobject_cast<P *>(top->page()) : nullptr;
}
} // namespace

Q_DECLARE_METATYPE(embed::MethodReply)

class TestQrScreens : public QObject {
    Q_OBJECT
private slots:
    // Every test gets its own World. The toast and the URL opener are shared by the whole process,
    // so they are set to a known state here and the opener is taken out again in cleanup.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_world = std::make_unique<World>();
        // A toast left by an earlier test could otherwise satisfy, or spoil, a comparison in the
        // next one.
        toastNotice().set(std::nullopt);
        m_opened.clear();
        // Records the address and returns true to report it as opened, so no real browser starts
        // during the tests.
        setUrlOpenerForTests([this](const QUrl &u) {
            m_opened << u.toString();
            return true;
        });
    }
    void cleanup()
    {
        // These hooks hold lambdas that capture this or locals of the test that has just ended, so
        // they must be gone before the next test runs.
        setUrlOpenerForTests(nullptr);
        fileDialogRunner() = nullptr;
        pickerOutside() = nullptr;
        appThemeMode().set(ThemeMode::light);
        // The API object goes first, because it was made from a login to the server that the world
        // holds.
        m_social.reset();
        m_world.reset();
    }

    // A user's card shows the custom ID when there is one, else the user ID.
    void userCardLooksUpTheCustomId_data()
    {
        QTest::addColumn<QString>("custom");
        QTest::newRow("custom ID") << "annie";
        QTest::newRow("no custom ID") << "";
    }
    void userCardLooksUpTheCustomId()
    {
        QFETCH(QString, custom);
        QrSheet *sheet = userSheet(custom);
        // userSheet fills m_uid, so the expected ID can be worked out only after that call.
        const QString shown = custom.isEmpty() ? m_uid : custom;
        // The sheet is on screen before its link is known: the custom ID has to come back from the
        // service first, and the link is built from whichever ID is shown.
        QVERIFY(waitFor([&] { return sheet->link().has_value(); }));
        QCOMPARE(sheet->shownId(), shown);
        QCOMPARE(*sheet->link(), mvUserLink(shown));
        // The file name follows the shown ID, so "annie" gives "Zindle-annie.png".
        QCOMPARE(sheet->fileName(), QStringLiteral("Zindle-") + shown + QStringLiteral(".png"));
        QVERIFY(sheet->saveButton()->isActive());
        // The card read back from its picture holds the link.
        QCOMPARE(decodeQrImage(sheet->cardPicture(3.0)), std::optional<QString>(mvUserLink(shown)));
    }

    // A cancelled save is the user's own choice and stays silent. A failure and a platform without
    // a save dialog give the same toast, and the detail "disk full" is not shown.
    void saveOutcomes_data()
    {
        QTest::addColumn<MethodReply>("reply");
        QTest::addColumn<QString>("toast");
        QTest::newRow("saved") << MethodReply::success({}) << "已保存";
        QTest::newRow("cancelled") << MethodReply::error(QStringLiteral("cancelled"), QStringLiteral("cancelled")) << "";
        QTest::newRow("failed") << MethodReply::error(QStringLiteral("save"), QStringLiteral("disk full")) << "保存没有成功";
        QTest::newRow("no save dialog") << MethodReply::notImplemented() << "保存没有成功";
    }
    void saveOutcomes()
    {
        QFETCH(MethodReply, reply);
        QFETCH(QString, toast);
        // There is no user ID here and the link is given ready-made, so the sheet has its link
        // without a lookup. With no ID to name the file after, the picture is saved as
        // "Zindle-channel.png".
        auto *sheet = new QrSheet({QString(), QStringLiteral("Hikers"), QStringLiteral("https://zindle.example/?group=abcdefghij"),
                                   QStringLiteral("公开群")},
                                  nullptr);
        m_world->show(new QWidget);
        m_world->stage->nav->push<bool>(sheet, RouteOptions::sheet());
        settleFrames();
        QVERIFY(sheet->link());
        // The hold must be in place before save() starts. Otherwise the call would be answered
        // straight away and the state while saving could not be observed.
        m_world->native->hold(kMedia, QStringLiteral("saveMedia"));
        // Starts the save without waiting for it; the task then stays suspended on the held reply
        // until answerHeld below.
        auto saving = uitest::run(sheet->save());
        QVERIFY(waitFor([&] { return m_world->native->count(kMedia, QStringLiteral("saveMedia")) == 1; }));
        // While saving: the label changes and a second tap does nothing.
        QVERIFY(sheet->saving());
        QCOMPARE(sheet->saveButton()->text(), QStringLiteral("保存中"));
        QVERIFY(!sheet->saveButton()->isActive());
        // This second call must finish by itself while the first is still held, and the count
        // staying at 1 shows that it sent nothing.
        ut::settle(sheet->save());
        QCOMPARE(m_world->native->count(kMedia, QStringLiteral("saveMedia")), 1);
        m_world->native->answerHeld(kMedia, QStringLiteral("saveMedia"), reply);
        QVERIFY(waitFor([&] { return saving->done; }));
        QVERIFY(!sheet->saving());
        QCOMPARE(sheet->saveButton()->text(), QStringLiteral("保存到手机"));
        // No toast is read as "", which is what the cancelled row expects.
        QCOMPARE(toastNotice().value() ? toastNotice().value()->text : QString(), toast);
        const auto call = m_world->native->callsOf(kMedia, QStringLiteral("saveMedia")).first();
        QCOMPARE(call.arguments.find(QStringLiteral("name"))->toString(), QStringLiteral("Zindle-channel.png"));
        QCOMPARE(call.arguments.find(QStringLiteral("kind"))->toString(), QStringLiteral("image"));
        // Decoding the bytes that were sent checks the saved file itself and not just what the
        // sheet displays.
        const QImage saved = QImage::fromData(call.arguments.find(QStringLiteral("bytes"))->toBytes(), "PNG");
        QCOMPARE(saved.width(), 900); // the card at three times its 300 px
        QCOMPARE(decodeQrImage(saved), std::optional<QString>(QStringLiteral("https://zindle.example/?group=abcdefghij")));
    }

    void copyPutsTheCardOnTheClipboard()
    {
        QrSheet *sheet = userSheet(QStringLiteral("annie"));
        QVERIFY(waitFor([&] { return sheet->link().has_value(); }));
        // Cleared so that a picture left from earlier cannot pass for the copied card.
        QGuiApplication::clipboard()->clear();
        click(sheet->copyButton());
        // Read straight after the click with no wait, so the copy has to be finished by the time
        // the click returns.
        const QImage copied = QGuiApplication::clipboard()->image();
        QVERIFY(!copied.isNull());
        QCOMPARE(decodeQrImage(copied), std::optional<QString>(mvUserLink(QStringLiteral("annie"))));
        QCOMPARE(toastNotice().value()->text, QStringLiteral("已复制"));
    }

    // The scan page's picture button: the pick counts as outside the application; a
    // picture without a code says so; an outside code opens the content sheet; a user
    // code closes the page with the ID.
    void scanPagePickerPath()
    {
        // Connects the app lock to the picker hooks, so that opening a picker is counted in
        // outsideDepth. It has to happen before the page opens its first dialog.
        installAppLockSeams(*m_world->seams, *m_world->lock);
        locktest::storeLock();
        ut::settle(m_world->lock->load());
        m_world->lock->lifecycle(AppLock::Life::resumed);
        m_world->show(new QWidget);
        // The runner below captures this list by reference, so setting it before a click decides
        // which file that click picks.
        QStringList next;
        // Starts at -1, which the count does not reach, so a runner that was never called cannot
        // look like a depth of 0.
        int outsideAtPick = -1;
        QList<FileDialogRequest> asked;
        fileDialogRunner() = [&](FileDialogRequest r) -> QCoro::Task<QStringList> {
            // Read inside the runner, because the count is raised only while the dialog is open.
            outsideAtPick = m_world->lock->outsideDepth();
            asked << r;
            co_return QStringList(next);
        };
        // This task runs for as long as the scan page is open and ends with its result, so it
        // stays pending through the first two picks.
        auto scanned = uitest::run(scanMvQr(m_world->stage->root, [](QString code) -> QCoro::Task<QString> {
            co_return QStringLiteral("owner-of-") + code;
        }));
        QVERIFY(waitFor([&] { return topPage<QrScanPage>(*m_world->stage) != nullptr; }));
        QrScanPage *page = topPage<QrScanPage>(*m_world->stage);

        QImage blank(400, 300, QImage::Format_RGB32);
        blank.fill(Qt::white);
        next = {savePng(m_dir, QStringLiteral("blank.png"), blank)};
        click(page->pickButton());
        QVERIFY(waitFor([&] { return !page->flow()->error().isEmpty(); }));
        QCOMPARE(page->flow()->error(), QStringLiteral("图片里没有找到二维码"));
        // The depth is 1 during the dialog and 0 after it: each entry is matched by an exit, even
        // though the pick ended in an error.
        QCOMPARE(outsideAtPick, 1);
        QCOMPARE(m_world->lock->outsideDepth(), 0);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(int(asked.first().filter), int(FileDialogRequest::Filter::pictures));

        // The network has a password, so the sheet's copied text should be "pw" and not the name
        // "Home".
        next = {savePng(m_dir, QStringLiteral("wifi.png"), qrPicture(QStringLiteral("WIFI:S:Home;T:WPA;P:pw;;"), 300, 12))};
        click(page->pickButton());
        QVERIFY(waitFor([&] { return topPage<QrContentSheet>(*m_world->stage) != nullptr; }));
        QrContentSheet *sheet = topPage<QrContentSheet>(*m_world->stage);
        QCOMPARE(sheet->content().copyText, QStringLiteral("pw"));
        // The error from the blank picture is cleared by the next pick and does not stay behind
        // the sheet.
        QCOMPARE(page->flow()->error(), QString());
        click(sheet->mainButton()); // "关闭"
        // The flow stays busy while the content sheet is open. Waiting for it to go idle makes
        // sure the next click starts a new pick.
        QVERIFY(waitFor([&] { return topPage<QrScanPage>(*m_world->stage) == page && !page->flow()->busy(); }));

        // A user link gives its ID directly: the result is "bob7", without the "owner-of-" that
        // the card lookup would add.
        next = {savePng(m_dir, QStringLiteral("user.png"), qrPicture(mvUserLink(QStringLiteral("bob7")), 300, 12))};
        click(page->pickButton());
        QVERIFY(waitFor([&] { return scanned->done; }));
        // There are two levels here: the outer value says that the task finished, the inner
        // optional is what the page returned.
        QCOMPARE(*scanned->value, std::optional<QString>(QStringLiteral("bob7")));
        QVERIFY(!topPage<QrScanPage>(*m_world->stage));
    }

    void scanPageClosesWithoutAResult()
    {
        m_world->show(new QWidget);
        // No card is scanned in this test, so the lookup callback can be left null.
        auto scanned = uitest::run(scanMvQr(m_world->stage->root, nullptr));
        QVERIFY(waitFor([&] { return topPage<QrScanPage>(*m_world->stage) != nullptr; }));
        click(topPage<QrScanPage>(*m_world->stage)->closeButton());
        QVERIFY(waitFor([&] { return scanned->done; }));
        // Checked as "has no value": comparing against an empty optional trips GCC 12's
        // maybe-uninitialized warning in the sanitizer build.
        QVERIFY(!scanned->value->has_value());
    }

    void contentSheetButtons_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("copyLabel");
        QTest::addColumn<QString>("mainLabel");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QStringList>("opened");
        QTest::newRow("web link") << "zindle.example/docs?x=1" << "复制链接" << "用浏览器打开"
                                  << "https://zindle.example/docs?x=1" << QStringList{"https://zindle.example/docs?x=1"};
        QTest::newRow("plain text") << "hello there" << "复制" << "关闭" << "hello there" << QStringList();
        // Treated as plain text: the main button closes the sheet, and nothing is handed to the
        // URL opener.
        QTest::newRow("another scheme") << "javascript:alert(1)" << "复制" << "关闭" << "javascript:alert(1)" << QStringList();
    }
    void contentSheetButtons()
    {
        QFETCH(QString, text);
        QFETCH(QString, copyLabel);
        QFETCH(QString, mainLabel);
        QFETCH(QString, copied);
        QFETCH(QStringList, opened);
        m_world->show(new QWidget);
        auto shown = uitest::run(showQrContent(m_world->stage->root, text));
        QVERIFY(waitFor([&] { return topPage<QrContentSheet>(*m_world->stage) != nullptr; }));
        QrContentSheet *sheet = topPage<QrContentSheet>(*m_world->stage);
        QCOMPARE(sheet->copyButton()->text(), copyLabel);
        QCOMPARE(sheet->mainButton()->text(), mainLabel);
        click(sheet->copyButton());
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
        QCOMPARE(toastNotice().value()->text, QStringLiteral("已复制"));
        QVERIFY(!shown->done); // copying leaves the sheet open
        click(sheet->mainButton());
        QVERIFY(waitFor([&] { return shown->done; }));
        // Compared after the sheet has closed, when a click that opens an address has already
        // reached the recorder.
        QCOMPARE(m_opened, opened);
    }

    // The sheet over the scan page: its rows area shows the sheet's own surface (never
    // the page below), the keyboard starts on the button that does not leave the app,
    // Tab stays inside the sheet, and Escape closes it.
    void contentSheetOverTheScanPage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("web");
        QTest::newRow("Wi-Fi, light") << "WIFI:S:Home net;T:WPA;P:correct horse;;" << false << false;
        QTest::newRow("Wi-Fi, dark") << "WIFI:S:Home net;T:WPA;P:correct horse;;" << true << false;
        QTest::newRow("web link, light") << "https://example.com/docs" << false << true;
        QTest::newRow("web link, dark") << "https://example.com/docs" << true << true;
    }
    void contentSheetOverTheScanPage()
    {
        QFETCH(QString, text);
        QFETCH(bool, dark);
        QFETCH(bool, web);
        appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
        m_world->show(new QWidget, QSize(720, 760));
        // The task's result is of no interest here: the scan page only has to lie underneath while
        // the sheet is tested.
        uitest::run(scanMvQr(m_world->stage->root, nullptr));
        QVERIFY(waitFor([&] { return topPage<QrScanPage>(*m_world->stage) != nullptr; }));
        QrScanPage *page = topPage<QrScanPage>(*m_world->stage);
        auto shown = uitest::run(showQrContent(page, text));
        QVERIFY(waitFor([&] { return topPage<QrContentSheet>(*m_world->stage) != nullptr; }));
        QrContentSheet *sheet = topPage<QrContentSheet>(*m_world->stage);
        // Lets the sheet finish coming in; a picture taken halfway would mix its colours with the
        // page below.
        settleFrames();
        const QImage picture = m_world->stage->top.grab().toImage();
        const auto *rows = sheet->findChild<QScrollArea *>();
        QVERIFY(rows);
        // Points of the rows area beside the heading and right of the first row's value.
        const QRect area(rows->viewport()->mapTo(&m_world->stage->top, QPoint(0, 0)), rows->viewport()->size());
        const QColor surface = Jb::surface(dark);
        // Both points are 2 px in from the right edge, at 4 px and 80 px down, so they hit bare
        // surface and not text. One sample near the top alone could miss a fault further down.
        for (const QPoint at : {QPoint(area.right() - 2, area.top() + 4), QPoint(area.right() - 2, area.top() + 80)}) {
            // The points are in logical pixels and the picture in device pixels: at a ratio of 2,
            // the point (300, 40) is read at (600, 80).
            const QColor seen = picture.pixelColor(at * picture.devicePixelRatio());
            QVERIFY2(seen == surface, qPrintable(QStringLiteral("%1 at (%2,%3) instead of %4")
                                                     .arg(seen.name(), QString::number(at.x()), QString::number(at.y()),
                                                          surface.name())));
        }
        QCOMPARE(sheet->accessibleName(), sheet->content().title);
        // A widget reports focus only while its window is active, so the focus checks below need
        // the window activated first.
        m_world->stage->top.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&m_world->stage->top));
        // For a web link the main button opens the browser, so focus starts on the copy button.
        // For Wi-Fi the main button just closes the sheet, so focus starts there.
        QWidget *first = web ? static_cast<QWidget *>(sheet->copyButton()) : sheet->mainButton();
        QWidget *second = web ? static_cast<QWidget *>(sheet->mainButton()) : sheet->copyButton();
        QVERIFY(waitFor([&] { return first->hasFocus(); }));
        // Tab walks the sheet's stops (the rows, which the arrow keys scroll, and the two
        // buttons) and comes round to the start, never reaching the page below.
        QList<QWidget *> stops;
        // The first button has focus to begin with, so the empty-list test lets the first Tab
        // through; after that the loop ends when focus comes back. The limit of 12 stops it if
        // that never happens.
        while (stops.size() < 12 && (stops.isEmpty() || !first->hasFocus())) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *now = QApplication::focusWidget();
            // Checked after every Tab, so the test fails at the very step where focus is lost or
            // reaches the page below.
            QVERIFY(now && sheet->isAncestorOf(now));
            stops << now;
        }
        QVERIFY(first->hasFocus());
        QVERIFY(stops.contains(second));
        QVERIFY(stops.contains(rows));
        // The start is not recorded but the return to it is, so rows, second button and first
        // button make exactly 3.
        QCOMPARE(stops.size(), 3);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(waitFor([&] { return shown->done; }));
        // Escape must only close the sheet, for a web link as well, and not set off its main
        // action.
        QVERIFY(m_opened.isEmpty());
    }

    // Goes through both themes in one World, and for each one shows the card on a stage of its own
    // and then the scan page with its content sheets on another. The theme is set before any
    // widget is made.
    void pictures()
    {
        for (const bool dark : {false, true}) {
            appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
            const QString mode = dark ? QStringLiteral("dark") : QStringLiteral("light");
            {
                QrSheet *sheet = userSheet(QStringLiteral("annie"), QSize(720, 760));
                QVERIFY(waitFor([&] { return sheet->link().has_value(); }));
                QVERIFY(ut::grabTo(&m_world->stage->top, QStringLiteral("qr-card-") + mode));
                // The stage with the sheet goes before the API object that the sheet was opened
                // with; the block below then builds a fresh stage.
                m_world->stage.reset();
                m_social.reset();
            }
            {
                m_world->show(new QWidget, QSize(720, 760));
                uitest::run(scanMvQr(m_world->stage->root, nullptr));
                QVERIFY(waitFor([&] { return topPage<QrScanPage>(*m_world->stage) != nullptr; }));
                QrScanPage *page = topPage<QrScanPage>(*m_world->stage);
                QImage blank(40, 40, QImage::Format_RGB32);
                blank.fill(Qt::white);
                const QString none = savePng(m_dir, QStringLiteral("none.png"), blank);
                // The path is captured by value, because the runner stays installed after this
                // block and its locals have ended.
                fileDialogRunner() = [none](FileDialogRequest) -> QCoro::Task<QStringList> { co_return QStringList{none}; };
                click(page->pickButton());
                // Waiting for the error makes sure that the picture shows the page with its
                // message in place.
                QVERIFY(waitFor([&] { return !page->flow()->error().isEmpty(); }));
                QVERIFY(ut::grabTo(&m_world->stage->top, QStringLiteral("qr-scan-") + mode));
                for (const MvLang lang : {MvLang::zh, MvLang::en}) {
                    // Set before the sheets are opened, since each picture should show a sheet
                    // built in that language. The scan page itself stays open across both.
                    mvApplyLang(lang);
                    // Chinese pictures carry just the mode and English ones a suffix, for example
                    // "light" and "light-en", so neither overwrites the other.
                    const QString tag = mode + (lang == MvLang::en ? QStringLiteral("-en") : QString());
                    uitest::run(showQrContent(page, QStringLiteral("WIFI:S:Home net;T:WPA;P:correct horse;H:true;;")));
                    QVERIFY(waitFor([&] { return topPage<QrContentSheet>(*m_world->stage) != nullptr; }));
                    QVERIFY(ut::grabTo(&m_world->stage->top, QStringLiteral("qr-content-wifi-") + tag));
                    topPage<QrContentSheet>(*m_world->stage)->close();
                    // The closed sheet has to leave the stack first, or the next wait would find
                    // it still on top and the picture would be of the wrong sheet.
                    settleFrames();
                    uitest::run(showQrContent(page, QStringLiteral("https://example.com/a/very/long/path?with=query")));
                    QVERIFY(waitFor([&] { return topPage<QrContentSheet>(*m_world->stage) != nullptr; }));
                    QVERIFY(ut::grabTo(&m_world->stage->top, QStringLiteral("qr-content-web-") + tag));
                    topPage<QrContentSheet>(*m_world->stage)->close();
                    settleFrames();
                }
                // Back to Chinese before the second theme, so that its card and scan page are
                // drawn in the same language as the first.
                mvApplyLang(MvLang::zh);
                m_world->stage.reset();
            }
        }
    }

private:
    // The signed-in user's card, the user's custom ID set on the service first.
    QrSheet *userSheet(const QString &custom, QSize size = QSize(900, 720))
    {
        // Stored in a member so that the tests can compare the shown ID with it after this
        // returns.
        m_uid = m_world->knownUser();
        if (!custom.isEmpty())
            m_world->server->forceCustomID(m_uid, custom);
        // Logging in comes after the custom ID is set and before the API object is made, because
        // SocialApi is built from the login's value.
        auto login = uitest::run(ChatApi::login(kEmail, kPassword));
        waitFor([&] { return login->done; });
        // Kept in a member because the sheet looks up the custom ID while the test is already
        // running on.
        m_social = std::make_unique<SocialApi>(*login->value);
        m_world->show(new QWidget, size);
        // The task is started and left alone; it is the sheet on top of the stack that the caller
        // gets.
        uitest::run(showUserQr(m_world->stage->root, *m_social, QStringLiteral("Ann"), m_uid));
        waitFor([&] { return topPage<QrSheet>(*m_world->stage) != nullptr; });
        return topPage<QrSheet>(*m_world->stage);
    }

    // One directory serves the whole class and is removed with this object, so files from one test
    // are still there in the next.
    QTemporaryDir m_dir;
    std::unique_ptr<World> m_world;
    // Declared after m_world, so it is destroyed before it, the same order that cleanup follows.
    std::unique_ptr<SocialApi> m_social;
    QString m_uid;
    // Addresses passed to the URL opener, in order; init empties it, so a test sees just its own.
    QStringList m_opened;
};

ZINDLE_TEST(TestQrScreens)
#include "tst_qr_screens.moc"
