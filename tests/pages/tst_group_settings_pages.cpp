// The group settings pages: the auto-delete rows (the week only while current) and what
// each role may do there; the permission page by role, its history switch and a choice
// that matches no row; the notice page's dirty rule, its room for pictures, and
// publishing and clearing a notice against the local service.

#include "test_main.h"

#include "page_world.h"

#include "run_task.h"

#include "bridge/picked_file.h"
#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/appearance.h"
#include "core/lang.h"
#include "pages/groups/auto_delete_page.h"
#include "pages/groups/group_info_page.h"
#include "pages/groups/group_notice_page.h"
#include "pages/groups/group_pins_page.h"
#include "pages/groups/join_sheet.h"
#include "pages/groups/member_browser.h"
#include "pages/groups/permission_settings.h"
#include "pages/settings/settings_rows.h"
#include "services/invite_api.h"
#include "services/social_api.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/page_bar.h"
#include "ui/toolkit/dialog_script.h"
#include "ui/toolkit/mv_pressable.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace mv;
using pagetest::PageWorld;

namespace {

// Runs a step to its end, the virtual clock moving.
template <typename T> void finish(PageWorld &world, QCoro::Task<T> &&task)
{
    // QVERIFY returns only from the function it stands in. A failure here is recorded and ends
    // this helper, while the calling test goes on to its next line.
    auto out = zt::launch(std::move(task));
    QVERIFY(world.waitUntil([&] { return out->done; }));
    // An exception that leaves the task counts as a failure, so a page method run through here has
    // to handle the errors of its callbacks itself.
    QVERIFY(!out->error);
}

// No toast and a toast without text both give an empty string. Tests that expect silence reset the
// notice first, since it outlives a page.
QString lastToast() { return toastNotice().value() ? toastNotice().value()->text : QString(); }

// The selected row gets a "*", so a single list comparison covers the titles, their order and the
// selection.
QStringList titlesOf(const QList<SettingsChoiceRow *> &rows)
{
    QStringList out;
    for (const SettingsChoiceRow *r : rows)
        out << r->title() + (r->isSelected() ? QStringLiteral("*") : QString());
    return out;
}

// Only the number in the address differs, which is enough to tell pictures apart when lists are
// compared in order.
NoticeImage picture(int n)
{
    return NoticeImage{QStringLiteral("https://files.zindle.example/n%1.jpg").arg(n), 640, 480};
}

// With no type given and bytes that are no image, the page has only the file name to go by. That
// is what lets "b.JPEG" pass and "notes.pdf" be refused.
PickedFile file(const QString &name, const QString &type = QString())
{
    PickedFile f;
    f.name = name;
    f.type = type;
    f.bytes = QByteArray("not really a picture");
    return f;
}


// The owner's page of a group with the usual settings.
PermissionSettings::Inputs ownerPermissions()
{
    // The savers stay unset, as this page is only shown and walked, not changed. history is filled
    // in so that its switch appears.
    PermissionSettings::Inputs ps;
    ps.owner = true;
    ps.invite = QStringLiteral("admin");
    ps.kick = ps.mute = ps.clear = QStringLiteral("owner");
    ps.privacy = QStringLiteral("open");
    ps.seenTop = 10;
    ps.seenCap = 100;
    ps.history = true;
    return ps;
}

// The controls of a page that Tab does not reach or that have no name for a screen
// reader: every active pressable, field and button shown on it, walked from the first.
QStringList unreachedOrUnnamed(QWidget *page)
{
    QList<QWidget *> controls;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        // Hidden and disabled widgets are no Tab stops, so leaving them in would report faults
        // that are none.
        if (!w->isVisible() || !w->isEnabled())
            continue;
        auto *pressable = qobject_cast<MvPressable *>(w);
        // A pressable counts only while active: an inactive one does nothing when pressed and need
        // not take the focus.
        if ((pressable && pressable->isActive()) || qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w) ||
            qobject_cast<QAbstractButton *>(w))
            controls << w;
    }
    QSet<QWidget *> reached;
    // QApplication::focusWidget() is null without an active window, and the walk would end at its
    // first step.
    page->window()->activateWindow();
    QWidget *start = controls.isEmpty() ? page : controls.first();
    start->setFocus(Qt::TabFocusReason);
    // Tab goes round in a circle, so the walk needs a bound. Three rounds with some room, 27
    // presses for 5 controls, also pass the stops that are not in the list.
    for (int i = 0; i < 3 * (int(controls.size()) + 4); ++i) {
        QWidget *at = QApplication::focusWidget();
        if (!at)
            break;
        reached << at;
        // The key goes to whatever holds the focus now, not to the page. A text field that takes
        // Tab as a character keeps the focus, and the controls after it are then reported as not
        // reached.
        QTest::keyClick(at, Qt::Key_Tab);
    }
    QStringList out;
    for (QWidget *w : std::as_const(controls)) {
        const QString what = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->accessibleName();
        if (!reached.contains(w))
            out << QStringLiteral("not reached: ") + what;
        const auto *edit = qobject_cast<QLineEdit *>(w);
        // A line edit may go by its placeholder text; any other control, a multi-line field
        // included, needs an accessible name.
        if (w->accessibleName().trimmed().isEmpty() && !(edit && !edit->placeholderText().isEmpty()))
            out << QStringLiteral("no name: ") + what;
    }
    return out;
}

} // namespace

// The pages get their data and callbacks through an Inputs struct, so most tests need no service:
// they hand in lambdas that record what the page does. PageWorld supplies the navigation, the
// virtual clock and, for publishAndClear and the group info page, a local server.
class TestGroupSettingsPages : public QObject {
    Q_OBJECT
private slots:
    // everyControlReachedAndNamed and grabs leave English set, and the texts expected here are
    // Chinese.
    void init() { mvApplyLang(MvLang::zh); }

    void autoDeleteRows_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("off") << 0 << QStringList{"关闭*", "1 天", "15 天", "30 天"};
        // The week is offered only while it is the current value; the other rows of this table
        // have four choices.
        QTest::newRow("a week: five rows") << 7 << QStringList{"关闭", "1 天", "1 周*", "15 天", "30 天"};
        QTest::newRow("15 days") << 15 << QStringList{"关闭", "1 天", "15 天*", "30 天"};
        // A period of 3 days belongs to no row. None is checked, and no row is made up for it as
        // for the week.
        QTest::newRow("an unknown period checks nothing") << 3 << QStringList{"关闭", "1 天", "15 天", "30 天"};
    }
    void autoDeleteRows()
    {
        QFETCH(int, days);
        QFETCH(QStringList, rows);
        PageWorld world;
        AutoDeletePage::Inputs in;
        in.days = days;
        in.canChange = true;
        auto *page = new AutoDeletePage(std::move(in));
        world.push<std::any>(page);
        QCOMPARE(titlesOf(page->rows()), rows);
    }

    // Who may change the timer picks at once (the week row goes once left); who may not
    // sees the checked value, rows that do nothing, no "全部清理" and the moderators' line.
    void autoDeleteByRole_data()
    {
        QTest::addColumn<bool>("canChange");
        QTest::addColumn<bool>("clearGiven");
        QTest::addColumn<bool>("noteGiven");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("offersClear");
        // The first two rows differ in onClear alone: the button needs a callback as well as the
        // right to change.
        QTest::newRow("moderator with clear") << true << true << false << "到期后，消息和小提示都会清掉" << true;
        QTest::newRow("moderator without clear") << true << false << false << "到期后，消息和小提示都会清掉" << false;
        // A clear callback is given here and still not offered, since a member may not change
        // anything.
        QTest::newRow("member") << false << true << false << "自动清理由群主或管理员设置，到期后消息和小提示都会清掉"
                                << false;
        // A note that is passed in replaces the default one for the role.
        QTest::newRow("direct chat note") << true << false << true << "两个人共用这个时间，到期后消息和小提示都会清掉"
                                          << false;
    }
    void autoDeleteByRole()
    {
        QFETCH(bool, canChange);
        QFETCH(bool, clearGiven);
        QFETCH(bool, noteGiven);
        QFETCH(QString, note);
        QFETCH(bool, offersClear);
        PageWorld world;
        QList<int> picked;
        AutoDeletePage::Inputs in;
        in.days = 7;
        in.canChange = canChange;
        // Records each value the page hands over, so a pick that should do nothing shows up as an
        // entry too many.
        in.onPick = [&picked](int d) -> QCoro::Task<> {
            picked << d;
            co_return;
        };
        if (clearGiven)
            in.onClear = []() -> QCoro::Task<> { co_return; };
        if (noteGiven)
            in.note = QStringLiteral("两个人共用这个时间，到期后消息和小提示都会清掉");
        auto *page = new AutoDeletePage(std::move(in));
        world.push<std::any>(page);
        QCOMPARE(page->note(), note);
        QCOMPARE(page->offersClear(), offersClear);
        // 7 is the value set above, so this must not reach onPick even for someone who may change
        // it.
        finish(world, page->pick(7)); // the checked row does nothing
        finish(world, page->pick(15));
        if (canChange) {
            // One entry proves both halves: the 15 was saved and the 7 before it was not.
            QCOMPARE(picked, QList<int>{15});
            // Leaving the week removes its row at once, without the page being opened again.
            QCOMPARE(titlesOf(page->rows()), (QStringList{"关闭", "1 天", "15 天*", "30 天"}));
        } else {
            // For a member neither call has an effect; the page keeps 7, and the rows are locked
            // besides.
            QVERIFY(picked.isEmpty());
            QCOMPARE(page->days(), 7);
            for (const SettingsChoiceRow *r : page->rows())
                QVERIFY(r->locked());
        }
    }

    // Declining either question of "全部清理" clears nothing and says nothing.
    void clearAllAsksTwice_data()
    {
        // The answers are button texts, tapped one per dialog. After a first "取消" there is no
        // second question, so that row has a single answer.
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("both yes") << QStringList{"删除", "删除"} << true;
        QTest::newRow("first no") << QStringList{"取消"} << false;
        QTest::newRow("second no") << QStringList{"删除", "取消"} << false;
    }
    void clearAllAsksTwice()
    {
        QFETCH(QStringList, answers);
        QFETCH(bool, cleared);
        PageWorld world;
        // The dialogs are answered from this script in order, so it has to be filled before
        // clearAll() opens the first one.
        DialogScript script;
        for (const QString &a : answers)
            script.next().tap(a);
        bool ran = false;
        AutoDeletePage::Inputs in;
        in.canChange = true;
        in.onClear = [&ran]() -> QCoro::Task<> {
            ran = true;
            co_return;
        };
        auto *page = new AutoDeletePage(std::move(in));
        world.push<std::any>(page);
        // The notice is shared by all tests; a toast left from an earlier one would break the rows
        // that expect none.
        toastNotice().set(std::nullopt);
        finish(world, page->clearAll());
        QCOMPARE(ran, cleared);
        QCOMPARE(lastToast(), cleared ? QStringLiteral("已清空聊天记录") : QString());
        QCOMPARE(script.seen().front().title, QStringLiteral("清空聊天记录"));
    }

    void permissionsByRole_data()
    {
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("historyKnown");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<bool>("historySwitch");
        // The owner has seven groups of choices. The admin's list below is what remains when the
        // powers over kicking, muting, clearing and visibility are taken out.
        const QStringList all{"谁可以邀请",     "谁可以踢人",     "谁可以禁言", "谁可以清理消息",
                              "成员能看到什么", "谁看过最多显示", "群人数超过多少不显示谁看过"};
        const QStringList admin{"谁可以邀请", "谁看过最多显示", "群人数超过多少不显示谁看过"};
        QTest::newRow("owner, history known") << true << true << all << true;
        QTest::newRow("owner, history unknown") << true << false << all << false;
        QTest::newRow("admin") << false << true << admin << false;
    }
    void permissionsByRole()
    {
        QFETCH(bool, owner);
        QFETCH(bool, historyKnown);
        QFETCH(QStringList, captions);
        QFETCH(bool, historySwitch);
        PageWorld world;
        PermissionSettings::Inputs in;
        in.owner = owner;
        in.invite = QStringLiteral("admin");
        in.kick = QStringLiteral("owner");
        in.mute = QStringLiteral("admin");
        in.clear = QStringLiteral("owner");
        // A value that is no known choice, used below to see that no row pretends to be the
        // current one.
        in.privacy = QStringLiteral("something-else");
        // 0 is the value of "全部" and -1 that of "不显示", both checked by their star below.
        in.seenTop = 0;
        in.seenCap = -1;
        if (historyKnown && owner)
            in.history = true;
        // history stays empty unless it is known and the page is the owner's; an empty value means
        // no switch, not a switch that is off.
        auto *page = new PermissionSettings(std::move(in));
        world.push<std::any>(page);
        QCOMPARE(page->captions(), captions);
        QCOMPARE(page->historySwitch() != nullptr, historySwitch);
        QCOMPARE(titlesOf(page->rows(QStringLiteral("seenTop"))).first(), QStringLiteral("全部*"));
        QCOMPARE(titlesOf(page->rows(QStringLiteral("seenCap"))).last(), QStringLiteral("不显示*"));
        // No star here: a cap of -1 must not be taken for "不限".
        QCOMPARE(titlesOf(page->rows(QStringLiteral("seenCap"))).first(), QStringLiteral("不限"));
        if (owner) {
            // A visibility that matches no row selects none.
            for (const QString &t : titlesOf(page->rows(QStringLiteral("privacy"))))
                QVERIFY(!t.endsWith(QLatin1Char('*')));
        } else {
            // Asking for a group that is not on the page gives an empty list, so the absence can
            // be checked without a special case.
            QVERIFY(page->rows(QStringLiteral("kick")).isEmpty());
            QVERIFY(page->rows(QStringLiteral("privacy")).isEmpty());
        }
    }

    // Each choice shows at once and goes to its saver; numbers as numbers.
    void permissionChoicesSave()
    {
        PageWorld world;
        QStringList saved;
        // Only the three savers used below are set, and the starting visibility matches no row, so
        // any selection seen later comes from choose().
        PermissionSettings::Inputs in;
        in.owner = true;
        in.privacy = QStringLiteral("nothing-known");
        in.onPrivacy = [&saved](QString v) -> QCoro::Task<> {
            saved << QStringLiteral("privacy=") + v;
            co_return;
        };
        // The page passes choices around as text, but this saver takes a number: "-1" has to
        // arrive as -1.
        in.onSeenCap = [&saved](int64_t v) -> QCoro::Task<> {
            saved << QStringLiteral("seenCap=") + QString::number(v);
            co_return;
        };
        in.onReactions = [&saved](bool v) -> QCoro::Task<> {
            saved << QStringLiteral("reactions=") + (v ? "on" : "off");
            co_return;
        };
        auto *page = new PermissionSettings(std::move(in));
        world.push<std::any>(page);
        // Each step runs to its end before the next, which fixes the order in saved.
        finish(world, page->choose(QStringLiteral("privacy"), QStringLiteral("hidden")));
        finish(world, page->choose(QStringLiteral("seenCap"), QStringLiteral("-1")));
        finish(world, page->setReactions(false));
        QCOMPARE(saved, (QStringList{"privacy=hidden", "seenCap=-1", "reactions=off"}));
        // The last row had no star at first. It has one now because the page updates its own state
        // as well as calling the saver.
        QCOMPARE(titlesOf(page->rows(QStringLiteral("privacy"))).last(), QStringLiteral("看不到其他群成员*"));
        QVERIFY(!page->reactions());
    }

    // The history switch moves only to what the saver answers; none keeps the old value;
    // while a change runs the switch takes nothing.
    void historySwitch_data()
    {
        // The change asked for is always "off". An answer of 0 confirms it, 1 says the value is
        // still on, and -1 stands for no answer, so both of the latter leave the switch on.
        QTest::addColumn<int>("answer"); // -1: none, 0: false, 1: true
        QTest::addColumn<bool>("shown");
        QTest::newRow("saved") << 0 << false;
        QTest::newRow("declined: the old value") << 1 << true;
        QTest::newRow("none: the old value") << -1 << true;
    }
    void historySwitch()
    {
        QFETCH(int, answer);
        QFETCH(bool, shown);
        PageWorld world;
        int calls = 0;
        bool release = false;
        PermissionSettings::Inputs in;
        in.owner = true;
        in.history = true;
        // The saver stays pending until release is set, which holds the page in its busy state for
        // as long as the checks need it.
        in.onHistory = [&](bool) -> QCoro::Task<std::optional<bool>> {
            ++calls;
            // The sleep runs on the virtual clock that waitUntil moves, so the loop yields to the
            // test and does not block it.
            while (!release)
                co_await mv::sleepMs(10);
            co_return answer < 0 ? std::nullopt : std::optional<bool>(answer == 1);
        };
        auto *page = new PermissionSettings(std::move(in));
        world.push<std::any>(page);
        // Launched and not finished: waiting for the end here would never return, because release
        // is still false.
        auto first = zt::launch(page->setHistory(false));
        QVERIFY(world.waitUntil([&] { return page->busy(); }));
        QVERIFY(page->historySwitch()->locked());
        // This returns although the saver is still held, so the second call was turned away at the
        // start and not queued behind the first.
        finish(world, page->setHistory(false)); // ignored while busy
        QCOMPARE(calls, 1);
        // The running saver sees the flag at its next 10 ms step and answers.
        release = true;
        QVERIFY(world.waitUntil([&] { return first->done; }));
        QVERIFY(!page->busy());
        // The stored value and the visible switch are checked apart, since the switch could have
        // moved on its own when pressed.
        QCOMPARE(page->history(), shown);
        QCOMPARE(page->historySwitch()->isOn(), shown);
    }

    // The dirty rule: the trimmed text, new pictures, and the kept pictures' number and
    // addresses in order.
    void noticeDirty_data()
    {
        // The edit is a small command: "text:" and the new text, "remove:" and a picture's index,
        // "add", or empty for none.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("dirty");
        QTest::newRow("nothing changed") << "" << false;
        // "  Hello  " trims to the saved "Hello", so nothing would be lost by leaving.
        QTest::newRow("spaces only") << "text:  Hello  " << false;
        QTest::newRow("other text") << "text:Hello!" << true;
        QTest::newRow("a picture removed") << "remove:0" << true;
        QTest::newRow("a picture added") << "add" << true;
    }
    void noticeDirty()
    {
        QFETCH(QString, edit);
        QFETCH(bool, dirty);
        PageWorld world;
        GroupNoticePage::Inputs in;
        in.group.groupID = QStringLiteral("g1");
        in.group.notification = QStringLiteral("Hello");
        in.group.settings.noticeImages = {picture(1), picture(2)};
        in.canEdit = true;
        // The chooser hands back one file by its name alone; adding it is enough to make the edit
        // dirty, before any upload.
        in.pick = [](int) -> QCoro::Task<QList<PickedFile>> { co_return QList<PickedFile>{file(QStringLiteral("a.png"))}; };
        auto *page = new GroupNoticePage(std::move(in));
        world.push<std::any>(page);
        // Before edit() is called there is nothing to lose, so the page must not report changes.
        QVERIFY(!page->dirty()); // reading
        page->edit();
        // mid(5) and mid(7) cut off "text:" and "remove:"; a changed prefix needs its number
        // changed too.
        if (edit.startsWith(QLatin1String("text:")))
            page->setText(edit.mid(5));
        else if (edit.startsWith(QLatin1String("remove:")))
            page->removeKept(edit.mid(7).toInt());
        else if (edit == QLatin1String("add"))
            finish(world, page->addPictures());
        QCOMPARE(page->dirty(), dirty);
    }

    // Back while the edit is dirty asks "不保存了？": confirming returns to the reading
    // view, and a second back leaves the page; declining stays in the edit.
    void backGuard_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("editing");
        QTest::newRow("drop the edit") << "不保存" << false;
        QTest::newRow("keep editing") << "取消" << true;
    }
    void backGuard()
    {
        QFETCH(QString, answer);
        QFETCH(bool, editing);
        PageWorld world;
        GroupNoticePage::Inputs in;
        in.group.groupID = QStringLiteral("g1");
        in.group.notification = QStringLiteral("Hello");
        in.canEdit = true;
        auto *page = new GroupNoticePage(std::move(in));
        // The push result tells whether the page has been left, which editing() alone cannot show.
        auto out = world.push<std::any>(page);
        page->edit();
        page->setText(QStringLiteral("Changed"));
        // The answer has to be in place before the back tap, which is what opens the dialog.
        DialogScript script;
        script.next().tap(answer);
        page->pageBar()->tapBack();
        // Both parts are needed. After "取消" the page is editing as before, so only the used-up
        // step shows that the question came; after "不保存" the page may need a moment more to leave
        // the edit.
        QVERIFY(world.waitUntil([&] { return script.stepsLeft() == 0 && page->editing() == editing; }));
        QCOMPARE(script.seen().front().title, QStringLiteral("不保存了？"));
        // Dropping the edit goes back to the reading view only; the route is still open.
        QVERIFY(!out->done);
        // The edit is gone, so this back asks nothing. The script has no step left to answer a
        // second question with.
        if (!editing) {
            page->pageBar()->tapBack();
            QVERIFY(world.waitUntil([&] { return out->done; }));
        }
    }

    // With 7 pictures present, 4 picked add 2; a file that is no picture is left out and
    // said; with 9 present the add tile is gone and adding says the limit.
    void noticePictureRoom_data()
    {
        QTest::addColumn<int>("held");
        QTest::addColumn<QStringList>("picked");
        QTest::addColumn<int>("added");
        QTest::addColumn<QString>("toast");
        // Nine is the limit, so 7 leave room for 2 of the 4 picked. The surplus is dropped without
        // a toast.
        QTest::newRow("7 held, 4 picked") << 7 << QStringList{"a.jpg", "b.JPEG", "c.png", "d.webp"} << 2 << "";
        // The picture is added although its neighbour is refused; one unsuitable file does not
        // spoil the whole pick.
        QTest::newRow("a document left out") << 0 << QStringList{"a.heic", "notes.pdf"} << 1 << "群公告只能加图片";
        QTest::newRow("9 held") << 9 << QStringList{"a.jpg"} << 0 << "最多 9 张图片";
    }
    void noticePictureRoom()
    {
        QFETCH(int, held);
        QFETCH(QStringList, picked);
        QFETCH(int, added);
        QFETCH(QString, toast);
        PageWorld world;
        GroupNoticePage::Inputs in;
        in.group.groupID = QStringLiteral("g1");
        for (int i = 0; i < held; ++i)
            in.group.settings.noticeImages << picture(i);
        in.canEdit = true;
        // -1 marks that the chooser has not run, so a request for 0 pictures could not be mistaken
        // for no request.
        int asked = -1;
        in.pick = [&asked, picked](int n) -> QCoro::Task<QList<PickedFile>> {
            asked = n;
            QList<PickedFile> out;
            for (const QString &name : picked)
                out << file(name);
            co_return out;
        };
        auto *page = new GroupNoticePage(std::move(in));
        world.push<std::any>(page);
        page->edit();
        toastNotice().set(std::nullopt);
        // The add tile counts as a tile: 7 pictures give 8, 9 pictures give 9.
        QCOMPARE(page->tiles().size(), held + (held < 9 ? 1 : 0));
        finish(world, page->addPictures());
        QCOMPARE(int(page->newPictures().size()), added);
        QCOMPARE(lastToast(), toast);
        // The chooser is told the room left, 2 for 7 held, so it can limit the choice itself. The
        // page still cuts the result, as the first row shows.
        if (held < 9)
            QCOMPARE(asked, 9 - held);
    }

    // Against the service: pictures go up one after another with their progress, the
    // notice is saved and handed to the opener, then the success toast; removing all of
    // it asks "清空群公告", saves an empty notice and says so.
    void publishAndClear()
    {
        // One run through both halves, since clearing needs a notice that was really published
        // before.
        PageWorld world;
        const auto olga = world.account(QStringLiteral("olga"));
        const auto ann = world.account(QStringLiteral("ann"));
        const QString gid = world.server.addGroup(QStringLiteral("hikers"), {olga.userID, ann.userID});
        auto social = world.social(olga);
        const std::optional<GroupRoom> group = world.await(social->findGroup(gid));
        QVERIFY(group);
        QStringList progress;
        QList<GroupRoom> published;
        GroupNoticePage::Inputs in;
        in.social = social;
        in.group = *group;
        in.canEdit = true;
        in.pick = [](int) -> QCoro::Task<QList<PickedFile>> {
            co_return QList<PickedFile>{file(QStringLiteral("a.jpg")), file(QStringLiteral("b.png"))};
        };
        // Declared before the page exists because the upload callback reads its progress. The
        // lambda captures the variable by reference and runs only after it is set.
        GroupNoticePage *page = nullptr;
        int uploads = 0;
        in.upload = [&](PickedFile) -> QCoro::Task<NoticeImage> {
            // Read as each upload begins: "1/2", then "2/2". Uploads running side by side could
            // not give this sequence reliably.
            progress << page->progress();
            // The numbers follow the order of the calls, so the published list also proves that
            // the pictures keep the order they were picked in.
            co_return picture(++uploads);
        };
        in.onPublished = [&published](GroupRoom g) -> QCoro::Task<> {
            published << g;
            co_return;
        };
        page = new GroupNoticePage(std::move(in));
        world.push<std::any>(page);
        page->edit();
        // The spaces around the text must not reach the notice; the checks below expect it
        // trimmed.
        page->setText(QStringLiteral("  Meet at 8  "));
        finish(world, page->addPictures());
        finish(world, page->publish());
        QCOMPARE(progress, (QStringList{"正在上传图片 1/2", "正在上传图片 2/2"}));
        QCOMPARE(published.size(), 1);
        QCOMPARE(published[0].notification, QStringLiteral("Meet at 8"));
        // The uploaded pictures are in the settings of the group handed to the opener, so the
        // opener can show them without loading the group again.
        QCOMPARE(published[0].settings.noticeImages, (QList<NoticeImage>{picture(1), picture(2)}));
        QCOMPARE(lastToast(), QStringLiteral("已发布，群成员都会收到提醒"));
        QVERIFY(!page->editing());
        // Read back through another member's account: this is what the service stored, not what
        // the page holds.
        const std::optional<GroupRoom> stored = world.await(world.social(ann)->findGroup(gid));
        QCOMPARE(stored->notification, QStringLiteral("Meet at 8"));
        QCOMPARE(stored->settings.noticeImages.size(), 2);

        DialogScript script;
        // Only emptying the notice asks. The first publish above ran with no script to answer a
        // dialog.
        script.next().tap(QStringLiteral("清空"));
        page->edit();
        page->setText(QString());
        // The uploads have become kept pictures after publishing. The higher index goes first,
        // because removing 0 would move the other one down.
        page->removeKept(1);
        page->removeKept(0);
        finish(world, page->publish());
        QCOMPARE(script.seen().front().title, QStringLiteral("清空群公告"));
        // The opener hears of the clearing as well, through the same callback, with a group that
        // has no notice.
        QCOMPARE(published.size(), 2);
        QVERIFY(!published[1].hasNotice());
        QCOMPARE(lastToast(), QStringLiteral("群公告已清空"));
        QVERIFY(!world.await(world.social(ann)->findGroup(gid))->hasNotice());
    }

    // A failed upload keeps the edit (text and pictures) and says why; nothing is saved.
    void failedUploadKeepsTheEdit()
    {
        PageWorld world;
        GroupNoticePage::Inputs in;
        // No service is given. The upload fails first, so publishing must not get as far as
        // needing one.
        in.group.groupID = QStringLiteral("g1");
        in.canEdit = true;
        in.pick = [](int) -> QCoro::Task<QList<PickedFile>> { co_return QList<PickedFile>{file(QStringLiteral("a.jpg"))}; };
        in.upload = [](PickedFile) -> QCoro::Task<NoticeImage> {
            throw ChatApiException(QStringLiteral("图片打不开"));
            // Never reached, but a co_return is what makes the lambda a coroutine. Without it the
            // exception would be thrown at the call and not come out of awaiting the task.
            co_return NoticeImage{};
        };
        bool published = false;
        in.onPublished = [&published](GroupRoom) -> QCoro::Task<> {
            published = true;
            co_return;
        };
        auto *page = new GroupNoticePage(std::move(in));
        world.push<std::any>(page);
        page->edit();
        page->setText(QStringLiteral("x"));
        finish(world, page->addPictures());
        // finish() also checks that no exception leaves publish(): the page has to catch it and
        // turn it into the toast.
        finish(world, page->publish());
        QCOMPARE(lastToast(), QStringLiteral("图片打不开"));
        // Not being busy matters as much as still editing, or the user could not try again.
        QVERIFY(page->editing() && !page->busy());
        QCOMPARE(page->text(), QStringLiteral("x"));
        // The picture is still waiting as a new one, so a second try uploads it again without
        // another pick.
        QCOMPARE(page->newPictures().size(), 1);
        QVERIFY(!published);
    }

    // The join sheet from the keyboard: Escape closes it with false, Enter joins; a
    // refused join shows the service's message and keeps the sheet for another try.
    void joinSheetKeys_data()
    {
        // The key is an int column and is cast back to Qt::Key when it is pressed.
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<int>("joins");
        QTest::addColumn<QString>("result"); // "true", "false" or "open"
        QTest::newRow("escape") << int(Qt::Key_Escape) << false << 0 << "false";
        QTest::newRow("enter") << int(Qt::Key_Return) << false << 1 << "true";
        // The join did run once; the refusal comes from the callback, not from the key being
        // ignored.
        QTest::newRow("enter, refused") << int(Qt::Key_Return) << true << 1 << "open";
    }
    void joinSheetKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, refuse);
        QFETCH(int, joins);
        QFETCH(QString, result);
        PageWorld world;
        int ran = 0;
        JoinSheet::Inputs in;
        in.title = QStringLiteral("Hikers");
        in.subtitle = groupJoinSubtitle(false, 3);
        in.action = QStringLiteral("加入群聊");
        in.onJoin = [&ran, refuse]() -> QCoro::Task<> {
            ++ran;
            if (refuse)
                throw ChatApiException(QStringLiteral("没有这条邀请"));
            co_return;
        };
        auto *sheet = new JoinSheet(std::move(in));
        // The sheet's route carries a bool, so the opener learns whether the user joined.
        RouteResult<bool> shown = world.stage->nav->push<bool>(sheet, RouteOptions::sheet());
        // Gives the sheet time to come in before the key is sent; the wait after the key is for
        // the join and the closing.
        world.pass(100);
        QTest::keyClick(sheet, Qt::Key(key));
        world.pass(200);
        QCOMPARE(ran, joins);
        if (result == QLatin1String("open")) {
            QVERIFY(!shown.isDone());
            QCOMPARE(lastToast(), QStringLiteral("没有这条邀请"));
            // The sheet has to be free again, or the next Enter would have no effect.
            QVERIFY(!sheet->busy());
        } else {
            QVERIFY(shown.isDone());
            // Escape gives a real false, not an empty result: a cancelled sheet still answers its
            // opener.
            QCOMPARE(shown.value(), std::optional<bool>(result == QLatin1String("true")));
        }
    }

    // With ZINDLE_GRABS set to a folder: each page and the join sheet as PNGs, light and
    // dark, Chinese and English, to look at.
    // Every control of each page is reached by Tab and named, in both languages.
    void everyControlReachedAndNamed_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("english");
        // Each name needs a branch in the test below. One that has none ends up in the last branch
        // and shows the join sheet under a wrong name.
        for (const char *page : {"group info", "members", "auto-delete", "permissions", "pins", "notice", "notice editing",
                                 "join sheet"}) {
            QTest::newRow(page) << QString::fromLatin1(page) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, English").arg(QLatin1String(page)))) << QString::fromLatin1(page)
                                                                                             << true;
        }
    }
    void everyControlReachedAndNamed()
    {
        QFETCH(QString, page);
        QFETCH(bool, english);
        // Set before any page is built, so that texts fixed at construction are in the right
        // language too.
        mvApplyLang(english ? MvLang::en : MvLang::zh);
        PageWorld world;
        QWidget *shown = nullptr;
        if (page == QLatin1String("group info") || page == QLatin1String("members")) {
            // The owner's page of a public group with a muted member: every row it has.
            const pagetest::Account olga = world.account(QStringLiteral("olga"));
            const pagetest::Account mia = world.account(QStringLiteral("mia"));
            const QString gid = world.server.addGroup(QStringLiteral("Hikers"), {olga.userID, mia.userID});
            // groupMode with true is the step that makes the group public, and so brings the link
            // rows onto the page.
            InviteApi invites(olga.session);
            world.await(invites.groupMode(gid, true));
            world.await(world.social(olga)->muteMember(gid, mia.userID, 600));
            GroupInfoPage::Inputs in;
            in.api = world.social(olga);
            in.invites = std::make_shared<InviteApi>(olga.session);
            // A group that was not found becomes an empty GroupRoom, so the failure shows up in
            // the wait below and not as a read of an empty optional.
            in.group = world.await(world.social(olga)->findGroup(gid)).value_or(GroupRoom{});
            in.myID = olga.userID;
            in.myName = olga.nickname;
            auto *info = new GroupInfoPage(std::move(in));
            world.push<std::any>(info);
            // The roster arrives after the page is shown; walking the page earlier would miss the
            // rows that depend on it.
            QVERIFY(world.waitUntil([&] { return info->loaded(); }));
            shown = info;
            if (page == QLatin1String("members")) {
                // The browser is opened from the info page, the way a user reaches it, so the info
                // page has to be pushed and loaded first.
                info->openMembers();
                QVERIFY(info->memberBrowser());
                // An unfinished list has no member rows yet, and their names would go unchecked.
                QVERIFY(world.waitUntil([&] { return !info->memberBrowser()->loading(); }));
                shown = info->memberBrowser();
            }
        } else if (page == QLatin1String("auto-delete")) {
            AutoDeletePage::Inputs ad;
            ad.days = 7;
            ad.canChange = true;
            // Both callbacks are given, though empty, so the page offers its clear button and that
            // control is walked as well.
            ad.onPick = [](int) -> QCoro::Task<> { co_return; };
            ad.onClear = []() -> QCoro::Task<> { co_return; };
            shown = new AutoDeletePage(std::move(ad));
        } else if (page == QLatin1String("permissions")) {
            shown = new PermissionSettings(ownerPermissions());
        } else if (page == QLatin1String("pins")) {
            GroupPin a{QStringLiteral("m1"), QStringLiteral("Meet at the north gate at 8"), QStringLiteral("Olga"), 3};
            shown = new GroupPinsPage({a}, [](const QString &) {});
        } else if (page.startsWith(QLatin1String("notice"))) {
            GroupNoticePage::Inputs gn;
            gn.group.groupID = QStringLiteral("g1");
            gn.group.notification = QStringLiteral("Meet at the north gate at 8.");
            // Taken from the world's clock, since the page works on virtual time; an hour back
            // gives the notice a plausible age.
            gn.group.notificationAt = world.clock.nowMs() - 3'600'000;
            gn.group.notificationBy = QStringLiteral("u1");
            gn.group.settings.noticeImages = {picture(1)};
            gn.nameOf = [](const QString &) { return QStringLiteral("Olga"); };
            gn.canEdit = true;
            auto *notice = new GroupNoticePage(gn);
            if (page == QLatin1String("notice editing"))
                notice->edit();
            shown = notice;
        }
        // The info page was pushed above and the browser opened from it; a second push would put
        // the same widget on the stage twice.
        if (qobject_cast<GroupInfoPage *>(shown) || qobject_cast<MemberBrowser *>(shown)) {
            // pushed already
        } else if (shown) {
            world.push<std::any>(shown);
        } else {
            // shown is still null only for the sheet, which needs its own kind of route.
            JoinSheet::Inputs js;
            js.title = QStringLiteral("Hikers");
            js.subtitle = groupJoinSubtitle(true, 12);
            js.action = L(QStringLiteral("加入群聊"));
            shown = new JoinSheet(std::move(js));
            world.stage->nav->push<bool>(shown, RouteOptions::sheet());
        }
        // Lets the transition finish, so the controls are visible and enabled when they are
        // collected.
        world.pass(400);
        const QStringList faults = unreachedOrUnnamed(shown);
        // All faults are joined in one message, so one run names every control that needs work.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }

    void grabs()
    {
        const QString folder = qEnvironmentVariable("ZINDLE_GRABS");
        // Without a folder the test is skipped, so ordinary runs write no files.
        if (folder.isEmpty())
            QSKIP("ZINDLE_GRABS not set");
        // Four rounds, two themes by two languages, each in a new PageWorld so that no page or
        // toast carries over.
        for (const bool dark : {false, true}) {
            for (const MvLang lang : {MvLang::zh, MvLang::en}) {
                PageWorld world;
                mvApplyLang(lang);
                appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
                // The tag keeps the rounds apart in the file names: "notice-dark-en.png" is the
                // notice page in the dark English round.
                const QString tag = QString::fromLatin1(dark ? "dark-" : "light-") + (lang == MvLang::zh ? "zh" : "en");
                // Takes one page through its whole visit. The first wait lets it settle before the
                // picture, the second lets it leave before the next page is pushed.
                const auto shot = [&](QWidget *page, const QString &name) {
                    world.push<std::any>(page);
                    world.pass(400);
                    world.stage->top.grab().save(folder + QLatin1Char('/') + name + QLatin1Char('-') + tag + ".png");
                    world.stage->nav->pop(std::any());
                    world.pass(400);
                };
                AutoDeletePage::Inputs ad;
                ad.days = 7;
                ad.canChange = true;
                ad.onClear = []() -> QCoro::Task<> { co_return; };
                shot(new AutoDeletePage(std::move(ad)), QStringLiteral("autodelete"));
                shot(new PermissionSettings(ownerPermissions()), QStringLiteral("permissions"));
                GroupPin a{QStringLiteral("m1"), QStringLiteral("Meet at the north gate at 8"), QStringLiteral("Olga"), 3};
                // A pin without text or sender, to see how the row looks when there is nothing to
                // show.
                GroupPin b{QStringLiteral("m2"), QString(), QString(), 5};
                shot(new GroupPinsPage({a, b}, {}), QStringLiteral("pins"));
                shot(new GroupPinsPage({}, {}), QStringLiteral("pins-empty"));
                GroupNoticePage::Inputs gn;
                gn.group.groupID = QStringLiteral("g1");
                gn.group.notification = QStringLiteral("Meet at the north gate at 8.\nBring water.");
                gn.group.notificationAt = world.clock.nowMs() - 3'600'000;
                gn.group.notificationBy = QStringLiteral("u1");
                gn.nameOf = [](const QString &) { return QStringLiteral("Olga"); };
                gn.canEdit = true;
                shot(new GroupNoticePage(gn), QStringLiteral("notice"));
                auto *editing = new GroupNoticePage(gn);
                // The edit is opened before the page is pushed, so the picture shows it from the
                // start.
                editing->edit();
                shot(editing, QStringLiteral("notice-edit"));
                // The same inputs serve three pictures, so they are passed without std::move and
                // the text is cleared only for the last.
                gn.group.notification.clear();
                shot(new GroupNoticePage(gn), QStringLiteral("notice-empty"));
                JoinSheet::Inputs js;
                js.title = QStringLiteral("Hikers");
                js.subtitle = groupJoinSubtitle(true, 12);
                js.about = QStringLiteral("Weekend hikes around the lakes.");
                js.action = L(QStringLiteral("加入群聊"));
                auto *sheet = new JoinSheet(std::move(js));
                // The sheet cannot go through shot(), which pushes a full page with another result
                // type.
                world.stage->nav->push<bool>(sheet, RouteOptions::sheet());
                world.pass(400);
                world.stage->top.grab().save(folder + QStringLiteral("/joinsheet-") + tag + ".png");
                // The theme belongs to the application and not to the PageWorld; left dark, it
                // would carry over into whatever runs next.
                appThemeMode().set(ThemeMode::light);
            }
        }
    }
};

// As the class lives in this .cpp file, its moc output is included below it; without that the
// slots would not be known to Qt Test.
ZINDLE_TEST(TestGroupSettingsPages)
#include "tst_group_settings_pages.moc"
