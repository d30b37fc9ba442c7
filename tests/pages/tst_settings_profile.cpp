// The profile editor against the local service: the trimmed nickname and the cut bio
// seen by another account, an empty nickname refused on the page, a new avatar written
// at once, the custom ID set, refused when taken and cleared, the field limits typed
// and pasted, and no outside close while a change runs.

#include "test_main.h"
#include "page_world.h"

#include "account/auth_widgets.h"
#include "pages/settings/edit_profile_page.h"
#include "pages/settings/picture_square.h"
#include "pages/settings/profile_field.h"
#include "services/pickers.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/page_bar.h"
#include "ui/toolkit/dialog_script.h"
#include "ui/toolkit/text_tools.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>

using namespace mv;
using namespace pagetest;

namespace {

QByteArray pictureBytes(int w, int h, const char *format = "PNG")
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    // A blue centre square: the cut keeps it.
    const int side = std::min(w, h);
    for (int y = (h - side) / 2; y < (h + side) / 2; ++y)
        for (int x = (w - side) / 2; x < (w + side) / 2; ++x)
            image.setPixel(x, y, qRgb(0, 0, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

EditProfileInputs inputsFor(PageWorld &world, const Account &a)
{
    EditProfileInputs in;
    in.api = world.social(a);
    in.nickname = a.nickname;
    in.userID = a.userID;
    in.email = a.email;
    return in;
}

QString lastToast() { return toastNotice().value() ? toastNotice().value()->text : QString(); }

// The page's last child of the class that passes the test; none when none does.
template <typename W, typename Test> W *childWhere(QWidget *page, Test test)
{
    W *found = nullptr;
    for (W *w : page->findChildren<W *>())
        if (test(w))
            found = w;
    return found;
}

} // namespace

class TestSettingsProfile : public QObject {
    Q_OBJECT
private slots:
    // The bio's cut counts user-perceived characters: an emoji family or a letter with
    // combining marks is one, and nothing is split inside one.
    void bioCut_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        const QString family = QString::fromUtf8("👨‍👩‍👧");
        const QString marked = QString::fromUtf8("e\u0301\u0323");
        QTest::newRow("trimmed") << "  hello\n " << "hello";
        QTest::newRow("100 whole") << QString(100, QChar(u'a')) << QString(100, QChar(u'a'));
        QTest::newRow("105 letters") << QString(105, QChar(u'b')) << QString(100, QChar(u'b'));
        QTest::newRow("emoji families") << family.repeated(105) << family.repeated(100);
        QTest::newRow("combining marks") << marked.repeated(101) << marked.repeated(100);
        QTest::newRow("spaces around 105") << "  " + family.repeated(105) + "\n" << family.repeated(100);
    }
    void bioCut()
    {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        QCOMPARE(bioText(typed), saved);
        QCOMPARE(graphemeCount(bioText(typed)), graphemeCount(saved));
    }

    // Save writes the trimmed nickname and the cut bio; another account reads them.
    void saveSeenByOthers()
    {
        PageWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const Account bob = world.account(QStringLiteral("bob"));
        auto *page = new EditProfilePage(inputsFor(world, ann));
        auto out = world.push<bool>(page);
        page->nicknameField()->setText(QStringLiteral("  Ann Lee  "));
        const QString family = QString::fromUtf8("👨‍👩‍👧");
        // The field holds 100 characters, the blanks around included; the blanks are not saved.
        page->bioField()->setText(QStringLiteral("\n") + family.repeated(98) + QStringLiteral(" "));
        QCOMPARE(page->bioField()->used(), 100);
        page->doneButton()->click();
        QVERIFY(page->busy());
        QCOMPARE(page->doneButton()->label(), QStringLiteral("保存中"));
        QVERIFY(world.waitUntil([&] { return out->done; }));
        QCOMPARE(out->value->value_or(false), true);
        const std::optional<Person> seen = world.await(world.social(bob)->userByID(ann.userID));
        QVERIFY(seen);
        QCOMPARE(seen->nickname, QStringLiteral("Ann Lee"));
        QCOMPARE(seen->bio, family.repeated(98));
    }

    // A nickname of only spaces is refused on the page, in each language; nothing is sent.
    void emptyNicknameRefused_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("error");
        QTest::newRow("Chinese") << int(MvLang::zh) << "昵称不能为空";
        QTest::newRow("English") << int(MvLang::en) << tableL(MvLang::en, QStringLiteral("昵称不能为空"));
    }
    void emptyNicknameRefused()
    {
        QFETCH(int, lang);
        QFETCH(QString, error);
        PageWorld world;
        mvApplyLang(MvLang(lang));
        const Account ann = world.account(QStringLiteral("ann"));
        auto *page = new EditProfilePage(inputsFor(world, ann));
        auto out = world.push<bool>(page);
        world.server.recordRequests(true);
        page->nicknameField()->setText(QStringLiteral("   "));
        page->doneButton()->click();
        world.pass(200);
        QVERIFY(!out->done);
        QVERIFY(!page->busy());
        QCOMPARE(page->error(), error);
        QVERIFY(page->errorLabel()->isVisible());
        QCOMPARE(world.server.requestCount(QStringLiteral("/api/user/update_user_info")), 0);
        mvApplyLang(MvLang::zh);
    }

    // A picked picture is cut to its centre square, uploaded and written to the profile at
    // once, with the name the page opened with while the field is empty.
    void avatarWrittenAtOnce()
    {
        PageWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const Account bob = world.account(QStringLiteral("bob"));
        EditProfileInputs in = inputsFor(world, ann);
        in.pick = []() -> QCoro::Task<std::optional<PickedFile>> {
            PickedFile f;
            f.name = QStringLiteral("me.jpg");
            f.type = QStringLiteral("image/jpeg");
            f.bytes = pictureBytes(900, 600, "JPEG");
            co_return f;
        };
        auto *page = new EditProfilePage(in);
        auto out = world.push<bool>(page);
        page->nicknameField()->setText(QString());
        QTest::mouseClick(page->avatarButton(), Qt::LeftButton);
        QVERIFY(world.waitUntil([&] { return page->changed(); }));
        QVERIFY(!page->busy());
        QVERIFY(page->faceURL().startsWith(QLatin1String("http")));
        const std::optional<Person> seen = world.await(world.social(bob)->userByID(ann.userID));
        QVERIFY(seen);
        QCOMPARE(seen->faceURL, page->faceURL());
        QCOMPARE(seen->nickname, QStringLiteral("ann"));
        // Back gives true after an avatar change.
        page->pageBar()->tapBack();
        QVERIFY(world.waitUntil([&] { return out->done; }));
        QCOMPARE(out->value->value_or(false), true);
    }

    void centreSquare()
    {
        const std::optional<QByteArray> png = centreSquarePng(pictureBytes(900, 600));
        QVERIFY(png);
        QImage image;
        QVERIFY(image.loadFromData(*png, "PNG"));
        QCOMPARE(image.size(), QSize(512, 512));
        // Only the blue centre is kept: the red sides are cut.
        QCOMPARE(QColor(image.pixel(2, 256)), QColor(Qt::blue));
        QCOMPARE(QColor(image.pixel(509, 256)), QColor(Qt::blue));
        QVERIFY(!centreSquarePng(QByteArray("not a picture")));
    }

    // A picker failure shows its message; a cancel changes nothing.
    void pickerOutcomes()
    {
        PageWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        EditProfileInputs in = inputsFor(world, ann);
        auto fail = std::make_shared<bool>(true);
        in.pick = [fail]() -> QCoro::Task<std::optional<PickedFile>> {
            if (*fail)
                throw PickException(QStringLiteral("文件太大"));
            co_return std::nullopt;
        };
        auto *page = new EditProfilePage(in);
        auto out = world.push<bool>(page);
        QTest::mouseClick(page->avatarButton(), Qt::LeftButton);
        QVERIFY(world.waitUntil([&] { return page->error() == QStringLiteral("文件太大"); }));
        *fail = false;
        world.server.recordRequests(true);
        QTest::mouseClick(page->avatarButton(), Qt::LeftButton);
        world.pass(200);
        QVERIFY(!page->busy() && !page->changed());
        QCOMPARE(world.server.requestCount(QStringLiteral("/api/user/update_user_info")), 0);
        page->pageBar()->tapBack();
        QVERIFY(world.waitUntil([&] { return out->done; }));
        QCOMPARE(out->value->value_or(true), false);
    }

    // The custom ID: saved without the spaces, refused when another account holds it,
    // cleared; invalid texts keep the dialog open with the error.
    void customId()
    {
        PageWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const Account bob = world.account(QStringLiteral("bob"));
        world.server.forceCustomID(bob.userID, QStringLiteral("bobby1"));
        auto *page = new EditProfilePage(inputsFor(world, ann));
        auto out = world.push<bool>(page);
        QCOMPARE(page->publicID(), ann.userID);
        // Set: the dialog's field typed through its real widget.
        const auto answer = [&](const QString &typed, bool expectOpen) {
            startDetached(page->editCustom());
            QLineEdit *edit = nullptr;
            const bool up = world.waitUntil([&] {
                edit = world.stage->nav->current() ? world.stage->nav->current()->page()->findChild<QLineEdit *>()
                                                   : nullptr;
                return edit != nullptr;
            });
            if (!up)
                return QString(QStringLiteral("no dialog"));
            edit->setFocus();
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClicks(edit, typed);
            QTest::keyClick(edit, Qt::Key_Return);
            world.pass(20);
            if (expectOpen) {
                QLineEdit *still = world.stage->nav->current()->page()->findChild<QLineEdit *>();
                if (!still)
                    return QString(QStringLiteral("closed"));
                QTest::keyClick(still, Qt::Key_Escape);
                world.pass(20);
                return QString(QStringLiteral("open"));
            }
            return QString(QStringLiteral("sent"));
        };
        QCOMPARE(answer(QStringLiteral(" ann1 "), false), QStringLiteral("sent"));
        QVERIFY(world.waitUntil([&] { return page->customID() == QStringLiteral("ann1") && !page->busy(); }));
        QCOMPARE(page->publicID(), QStringLiteral("ann1"));
        QCOMPARE(lastToast(), QStringLiteral("自定义 ID 已更新"));
        QCOMPARE(world.await(world.social(bob)->customIDsOf({ann.userID}, true)).value(ann.userID),
                 QStringLiteral("ann1"));
        // Taken by Bob: the service refuses and the old value stays.
        QCOMPARE(answer(QStringLiteral("bobby1"), false), QStringLiteral("sent"));
        QVERIFY(world.waitUntil([&] { return !page->busy() && lastToast() != QStringLiteral("自定义 ID 已更新"); }));
        QCOMPARE(page->customID(), QStringLiteral("ann1"));
        // Invalid: the dialog stays open; Escape closes it without a value.
        QCOMPARE(answer(QStringLiteral("ab_c"), true), QStringLiteral("open"));
        QCOMPARE(page->customID(), QStringLiteral("ann1"));
        // Cleared.
        QCOMPARE(answer(QString(), false), QStringLiteral("sent"));
        QVERIFY(world.waitUntil([&] { return page->customID().isEmpty() && !page->busy(); }));
        QCOMPARE(lastToast(), QStringLiteral("已清除自定义 ID，别人将看到固定数字 ID"));
        QCOMPARE(page->publicID(), ann.userID);
        // Back after only a custom-ID change gives false.
        page->pageBar()->tapBack();
        QVERIFY(world.waitUntil([&] { return out->done; }));
        QCOMPARE(out->value->value_or(true), false);
    }

    // The dialog's check of what was typed, as a table.
    void customIdDialog_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("value");
        QTest::newRow("empty clears") << "" << true << "";
        QTest::newRow("spaces around") << "  ab12  " << true << "ab12";
        QTest::newRow("sixteen") << "abcdefgh12345678" << true << "abcdefgh12345678";
        QTest::newRow("three") << "ab1" << false << "";
        QTest::newRow("underscore") << "ab_cd" << false << "";
        QTest::newRow("hyphen") << "ab-cd" << false << "";
        QTest::newRow("inner space") << "ab cd" << false << "";
        QTest::newRow("non-ASCII letter") << QString::fromUtf8("abcé") << false << "";
        QTest::newRow("full-width digit") << QString::fromUtf8("abc１") << false << "";
    }
    void customIdDialog()
    {
        QFETCH(QString, typed);
        QFETCH(bool, closes);
        QFETCH(QString, value);
        uitest::useSourceTexts();
        uitest::Stage stage;
        auto out = zt::launch(showCustomIdEditor(stage.root, QStringLiteral("old1")));
        settleFrames();
        auto *edit = stage.nav->current()->page()->findChild<QLineEdit *>();
        QVERIFY(edit);
        QCOMPARE(edit->text(), QStringLiteral("old1"));
        QCOMPARE(edit->maxLength(), 16);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        // Typed as an input method would put it in (the key simulator knows ASCII only).
        edit->insert(typed);
        QTest::keyClick(edit, Qt::Key_Return);
        settleFrames();
        QCOMPARE(out->done, closes);
        if (closes) {
            QCOMPARE(out->value->value_or(QStringLiteral("none")), value);
        } else {
            const QList<QLabel *> labels = stage.nav->current()->page()->findChildren<QLabel *>();
            bool shown = false;
            for (QLabel *l : labels)
                shown = shown || (l->isVisible() && l->text() == QStringLiteral("自定义 ID 只能用 4 到 16 位英文或数字"));
            QVERIFY(shown);
            QTest::keyClick(edit, Qt::Key_Escape);
            QTRY_VERIFY(out->done);
            QVERIFY(!out->value->has_value());
        }
    }

    // The fields hold at most their limit of user-perceived characters, typed or pasted.
    void fieldLimits_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("kept");
        const QString family = QString::fromUtf8("👨‍👩‍👧");
        QTest::newRow("nickname typed 21") << 1 << 20 << QString(21, QChar(u'n')) << false << QString(20, QChar(u'n'));
        QTest::newRow("nickname pasted emoji") << 1 << 20 << family.repeated(25) << true << family.repeated(20);
        QTest::newRow("nickname exactly 20") << 1 << 20 << QString(20, QChar(u'x')) << true << QString(20, QChar(u'x'));
        QTest::newRow("bio pasted 120") << 3 << 100 << QString(120, QChar(u'b')) << true << QString(100, QChar(u'b'));
        QTest::newRow("bio typed 101") << 3 << 100 << QString(101, QChar(u'c')) << false << QString(100, QChar(u'c'));
    }
    void fieldLimits()
    {
        QFETCH(int, lines);
        QFETCH(int, max);
        QFETCH(QString, input);
        QFETCH(bool, paste);
        QFETCH(QString, kept);
        uitest::useSourceTexts();
        ProfileField field(QStringLiteral("昵称"), QStringLiteral("hint"), QString(), lines, max);
        field.resize(360, field.sizeHint().height());
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        field.editor()->setFocus();
        if (paste) {
            QGuiApplication::clipboard()->setText(input);
            QTest::keyClick(field.editor(), Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(field.editor(), input);
        }
        QCOMPARE(field.text(), kept);
        QCOMPARE(field.counter(), QStringLiteral("%1/%2").arg(graphemeCount(kept)).arg(max));
    }

    // The page's notes take the theme's colours when the theme changes under it.
    void notesFollowTheme()
    {
        PageWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        auto *page = new EditProfilePage(inputsFor(world, ann));
        world.push<bool>(page);
        QLabel *hint =
            childWhere<QLabel>(page, [](QLabel *l) { return l->text() == QStringLiteral("点击头像上传并裁剪"); });
        QVERIFY(hint);
        QCOMPARE(hint->palette().color(QPalette::WindowText), Jb::sub(false));
        appThemeMode().set(ThemeMode::dark);
        settleFrames();
        QCOMPARE(hint->palette().color(QPalette::WindowText), Jb::sub(true));
        appThemeMode().set(ThemeMode::light);
        settleFrames();
        QCOMPARE(hint->palette().color(QPalette::WindowText), Jb::sub(false));
    }

    // The e-mail row shows the address, and under it, on a line of its own, who sees it.
    void emailRowTwoLines()
    {
        PageWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        auto *page = new EditProfilePage(inputsFor(world, ann));
        world.push<bool>(page);
        JbRow *row = childWhere<JbRow>(page, [](JbRow *r) { return r->options().title == QStringLiteral("邮箱"); });
        QVERIFY(row);
        QCOMPARE(row->options().subtitle, ann.email + QStringLiteral("\n仅自己可见"));
        JbRowOptions oneLine;
        oneLine.title = row->options().title;
        oneLine.subtitle = ann.email;
        oneLine.trailing = new QWidget;
        JbRow single(oneLine);
        QVERIFY(row->heightForWidth(row->width()) > single.heightForWidth(row->width()));
        QCOMPARE(row->height(), row->heightForWidth(row->width()));
    }

    // While a save runs the page ignores a back request from outside and its back arrow.
    void busyRefusesClose()
    {
        PageWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        auto *page = new EditProfilePage(inputsFor(world, ann));
        auto out = world.push<bool>(page);
        world.server.holdPath(QStringLiteral("/api/user/update_user_info"));
        page->doneButton()->click();
        QVERIFY(page->busy());
        world.stage->nav->handleBack();
        page->goBack();
        QCOMPARE(world.stage->nav->current()->page(), page);
        world.pass(100);
        QVERIFY(!out->done);
        world.server.releasePath(QStringLiteral("/api/user/update_user_info"));
        QVERIFY(world.waitUntil([&] { return out->done; }));
        QCOMPARE(out->value->value_or(false), true);
    }
};

ZINDLE_TEST(TestSettingsProfile)
#include "tst_settings_profile.moc"
