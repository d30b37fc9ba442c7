// The pack edit page: both menus by position and panel, the move targets, the grid's
// geometry and the typed name as tables; then against the local service: the limit
// before the add flow, a new pack opening its add flow by itself, moves, emoji and
// deletes answered with the service's pack, someone else's pack refused, renaming
// (blank sends nothing), adding to the panel, copying the link, and deleting the pack
// after two questions (gone from every panel).

#include "test_main.h"

#include "run_task.h"

#include "services/sticker_api.h"
#include "stickers/pack_edit_lines.h"
#include "stickers/pack_edit_page.h"
#include "stickers/sticker_shelf.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_dialog_frame.h"
#include "ui/toolkit/dialog_script.h"
#include "ui/toolkit/ui_env.h"

#include "dev_server.h"
#include "sticker_world.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

using namespace mv;
using namespace mv::stickers;

namespace packedittest {

// The shared world plus what the edit page's tests need: hooks in place of the add flow and the
// emoji picker, and helpers that answer dialogs. The usual course of a test is to open a page,
// launch one of its tasks without waiting, answer the dialogs by kind and label, and then wait for
// the task's done flag before looking at the service and the page.
struct EditWorld : stickertest::StickerWorld {
    EditWorld() : StickerWorld(QStringLiteral("eve")) {}
    // How often the add hook ran, to set against the page's own addsStarted().
    int adds = 0;
    // Dialogs answered so far (a later dialog may reuse a closed one's address).
    QList<QPointer<JbDialog>> answered;
    // A QPointer turns null when its dialog is destroyed, so a later dialog at the same address
    // does not match the old entry. With raw pointers it would be taken for answered and dialog()
    // would wait in vain.
    bool wasAnswered(const JbDialog *d) const
    {
        return std::any_of(answered.cbegin(), answered.cend(), [d](const QPointer<JbDialog> &a) { return a == d; });
    }

    // The add hook writes to this world, so a page holding the hooks must not call them after the
    // world is gone.
    PackEditHooks hooks()
    {
        PackEditHooks h;
        // Counts the call and hands back no pack, as an add flow that ended without adding would.
        // It has no co_await, so the captured pointer is not read after a pause.
        h.addSticker = [this](QWidget *, StickerPack) -> QCoro::Task<std::optional<StickerPack>> {
            ++adds;
            co_return std::nullopt;
        };
        // Answers at once with a fixed emoji, which the "emoji" row later looks for on the page.
        h.pickEmoji = [](QWidget *, QString) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("🐱");
        };
        return h;
    }
    // Asks the service each time, so it gives the record to open a page with and, after a change,
    // shows what the service really holds.
    StickerPack fetch(const QString &id)
    {
        const StickerApi api = shelf->api();
        return zt::runToEnd(api.pack(id));
    }
    // Takes the record as it is given, so a test can open the page on a pack the service does not
    // know, as unknownPack() makes.
    StickerPackEditPage *open(const StickerPack &pack)
    {
        auto *page = new StickerPackEditPage(shelf, pack, false, hooks());
        nav->pushRoute(page, RouteOptions::page(QStringLiteral("/stickers/edit")));
        return page;
    }
    // The next dialog of the kind that is up and not answered yet.
    JbDialog *dialog(const QString &kind)
    {
        // Stays null when the wait runs out. The wait's own result is dropped, as this pointer
        // already tells; callers have to check it.
        JbDialog *found = nullptr;
        (void)QTest::qWaitFor([&] {
            // With several matches the last one found wins.
            for (JbDialog *d : top.findChildren<JbDialog *>())
                if (d->scriptKind() == kind && d->isVisible() && !wasAnswered(d))
                    found = d;
            return found != nullptr;
        });
        // Marked when handed out, before any button is tapped, so the next call for the same kind
        // waits for another dialog. Deleting a pack shows two of the kind "confirm" in a row and
        // depends on this.
        if (found)
            answered.append(found);
        return found;
    }
    // False when no such dialog came up as well as when the tap did not work.
    bool answer(const QString &kind, const QString &label)
    {
        JbDialog *d = dialog(kind);
        return d && d->scriptTap(label);
    }
    // "packName" is both the dialog's kind and the field's object name. The text is set in one go,
    // without key presses, and "action" is the label of the button to tap afterwards.
    bool typeName(const QString &text, const QString &action)
    {
        JbDialog *d = dialog(QStringLiteral("packName"));
        if (!d)
            return false;
        auto *edit = d->findChild<QLineEdit *>(QStringLiteral("packName"));
        if (!edit)
            return false;
        edit->setText(text);
        return d->scriptTap(action);
    }
    QString lastToast() const
    {
        // The notice is shared by the whole program, not part of this world, so a text from an
        // earlier test can still be there. A test that expects no toast has to clear it first.
        const auto t = toastNotice().value();
        return t ? t->text : QString();
    }
};

// A pack record of the given size the service does not know (its opening refresh fails).
StickerPack unknownPack(int count)
{
    // The count is set but the sticker list stays empty, so code that measured the list would see
    // 0 where the record says 119 or 120.
    StickerPack p;
    p.id = QStringLiteral("sp-0000000000ff");
    p.name = QStringLiteral("ghost");
    p.title = QStringLiteral("Ghost");
    p.mine = true;
    p.count = count;
    return p;
}

// Keeps the menu's order, so a comparison also checks where the entries stand. Values do not
// change with the language, labels do.
QStringList valuesOf(const QList<PackMenuEntry> &entries)
{
    QStringList out;
    for (const PackMenuEntry &e : entries)
        out.append(e.value);
    return out;
}

} // namespace packedittest

using namespace packedittest;

class TestPackEdit : public QObject {
    Q_OBJECT
    std::unique_ptr<EditWorld> world;

private slots:
    void cleanup()
    {
        // The world goes first, so no page of it is left when the language changes. Going back to
        // Chinese matters because some tests switch to English while others tap buttons by their
        // Chinese labels, and this runs after a failed test too.
        world.reset();
        mvApplyLang(MvLang::zh);
    }

    // The first place has neither "first" nor "left", the last place has no "right". At position 1
    // both "first" and "left" are offered, though both lead to place 0.
    void stickerMenus_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("first") << 0 << 3 << QStringList{"preview", "emoji", "right", "delete"};
        QTest::newRow("middle") << 1 << 3 << QStringList{"preview", "emoji", "first", "left", "right", "delete"};
        QTest::newRow("last") << 2 << 3 << QStringList{"preview", "emoji", "first", "left", "delete"};
        // Position 0 of 1 is first and last at once, so no move is left.
        QTest::newRow("only one") << 0 << 1 << QStringList{"preview", "emoji", "delete"};
    }
    void stickerMenus()
    {
        QFETCH(int, position);
        QFETCH(int, count);
        QFETCH(QStringList, values);
        const QList<PackMenuEntry> menu = stickerMenuOf(position, count);
        QCOMPARE(valuesOf(menu), values);
        // Checks both directions: "delete" is marked as dangerous and no other entry is.
        for (const PackMenuEntry &e : menu)
            QCOMPARE(e.danger, e.value == QLatin1String("delete"));
    }

    // The rule is not told how many stickers there are, so it cannot stop a move past the end.
    // That is up to the menu, which leaves out "right" at the last place.
    void moveTargets_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("to"); // -1: no move
        QTest::newRow("right of 2") << "right" << 2 << 3;
        QTest::newRow("left of 2") << "left" << 2 << 1;
        QTest::newRow("first of 5") << "first" << 5 << 0;
        QTest::newRow("preview") << "preview" << 2 << -1;
        QTest::newRow("delete") << "delete" << 2 << -1;
    }
    void moveTargets()
    {
        QFETCH(QString, value);
        QFETCH(int, position);
        QFETCH(int, to);
        // Real targets start at 0, so -1 can stand for "no move" without a clash.
        QCOMPARE(moveTargetOf(value, position).value_or(-1), to);
    }

    void packMenus()
    {
        // The argument says whether the pack is already on the panel; when it is, "install" drops
        // out and the other entries keep their order.
        QCOMPARE(valuesOf(packEditMenuOf(false)), (QStringList{"rename", "link", "install", "delete"}));
        QCOMPARE(valuesOf(packEditMenuOf(true)), (QStringList{"rename", "link", "delete"}));
        QVERIFY(packEditMenuOf(true).last().danger);
        // Switched in the middle of the test: the labels follow the language at the time of the
        // call. cleanup() switches it back.
        mvApplyLang(MvLang::en);
        // Index 2 is "install" in the menu of a pack that is not on the panel.
        QCOMPARE(packEditMenuOf(false).at(2).label, QStringLiteral("Add to my sticker panel"));
        QCOMPARE(packCountLine(7), QStringLiteral("7 / 120 stickers"));
    }

    // In each row the cells and 24 more make up the width: 6 * 96 + 24 = 600, 4 * 69 + 24 = 300
    // and 4 * 113.75 + 24 = 479. The narrow row holds four columns by letting the cells shrink.
    void grids_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("cell");
        QTest::newRow("600 wide") << 600.0 << 6 << 96.0;
        QTest::newRow("narrow keeps four") << 300.0 << 4 << 69.0;
        QTest::newRow("just under 5") << 479.0 << 4 << 113.75;
    }
    void grids()
    {
        QFETCH(double, width);
        QFETCH(int, columns);
        QFETCH(double, cell);
        const EditGrid g = editGridOf(width);
        QCOMPARE(g.columns, columns);
        // QCOMPARE allows doubles a tiny relative difference, so rounding in the division does not
        // fail the row.
        QCOMPARE(g.cellWidth, cell);
        // The height follows from the width, 18 more: a cell 96 wide is 114 high.
        QCOMPARE(g.cellHeight, cell + 18);
    }

    // White space goes from both ends, line breaks included, and a name with nothing left counts
    // as no name. 70 characters come back as the first 64.
    void typedNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent"); // "" for nothing sent
        QTest::newRow("blank") << "   " << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("trimmed") << "  Cats \n" << "Cats";
        QTest::newRow("cut at 64") << QString(70, u'x') << QString(64, u'x');
    }
    void typedNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        // A missing title becomes a null QString here, which compares equal to the empty text in
        // the table.
        QCOMPARE(packTitleOf(typed).value_or(QString()), sent);
    }

    // The add flow starts below the limit; at the limit only the toast shows.
    void addStopsAtTheLimit_data()
    {
        // The two counts on either side of the limit: 119 leaves room for one more, 120 does not.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("adds");
        QTest::newRow("119") << 119 << 1;
        QTest::newRow("120") << 120 << 0;
    }
    void addStopsAtTheLimit()
    {
        QFETCH(int, count);
        QFETCH(int, adds);
        world = std::make_unique<EditWorld>();
        // The service cannot answer for this pack, so the refresh on opening does not replace the
        // count under test.
        StickerPackEditPage *page = world->open(unknownPack(count));
        // Cleared after opening and right before the call, so the toast read below comes from
        // add() and not from an earlier row.
        toastNotice().set(std::nullopt);
        zt::runToEnd(page->add());
        // The hook's count and the page's own count have to agree, so the page may not count a
        // flow it did not start.
        QCOMPARE(world->adds, adds);
        QCOMPARE(page->addsStarted(), adds);
        QCOMPARE(world->lastToast(), adds ? QString() : QStringLiteral("一个表情包最多 120 个表情"));
        // The failed opening refresh kept the opener's pack.
        QCOMPARE(page->pack().count, count);
    }

    // Creating: the name goes out trimmed, the pack is on the panel, and its page opens
    // with "0 / 120" and starts the add flow once by itself.
    void aNewPackOpensItsAddFlow()
    {
        world = std::make_unique<EditWorld>();
        // launch() comes back while the task is still waiting for a name, which lets the test
        // answer the dialog. The task opens the pack's page itself, so the page is looked up
        // afterwards with openPackEdit().
        auto done = zt::launch(createStickerPack(world->base, world->shelf, world->hooks()));
        QVERIFY(world->typeName(QStringLiteral("  我的猫  "), QStringLiteral("创建")));
        // Waits for the page and the add flow together; without the second part the counts below
        // could be read too early.
        QVERIFY(QTest::qWaitFor([&] { return openPackEdit(world->base) && world->adds == 1; }));
        StickerPackEditPage *page = openPackEdit(world->base);
        QCOMPARE(page->pack().title, QStringLiteral("我的猫"));
        QCOMPARE(page->pack().count, 0);
        QCOMPARE(page->addsStarted(), 1);
        // On the user's panel and known to the service: creating has to do both.
        QVERIFY(world->shelf->has(page->pack().id));
        QVERIFY(world->server.stickerPackExists(page->pack().id));
        // Gives queued events a chance to run, so a second start would show up in the count.
        QCoreApplication::processEvents();
        QCOMPARE(world->adds, 1); // once, not on every frame
        // The page is dismissed so that the creating task can finish. Waiting for that keeps the
        // task from still running when cleanup() takes its world away.
        page->route()->dismiss();
        QVERIFY(QTest::qWaitFor([&] { return done->done; }));
    }

    // Two ways out that must end alike: a name of blanks confirmed with the create button, and the
    // dialog cancelled.
    void aBlankOrCancelledNameCreatesNothing_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("blank") << false;
        QTest::newRow("cancel") << true;
    }
    void aBlankOrCancelledNameCreatesNothing()
    {
        QFETCH(bool, cancel);
        world = std::make_unique<EditWorld>();
        world->server.recordRequests(true);
        auto done = zt::launch(createStickerPack(world->base, world->shelf, world->hooks()));
        if (cancel)
            QVERIFY(world->answer(QStringLiteral("packName"), QStringLiteral("取消")));
        else
            QVERIFY(world->typeName(QStringLiteral("   "), QStringLiteral("创建")));
        // The task has to be over before requests are counted, as a count of 0 taken earlier could
        // just mean that nothing had been sent yet.
        QVERIFY(QTest::qWaitFor([&] { return done->done; }));
        QCOMPARE(world->server.requestCount(QStringLiteral("/svc/sticker/create")), 0);
        QVERIFY(!openPackEdit(world->base));
    }

    // Each entry sends its request; the page then shows the service's pack.
    void stickerChangesShowTheServicesPack_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QList<int>>("order"); // the original indexes, in the new order
        // Place 2 goes to place 3, so the stickers at 2 and 3 change places: 0,1,3,2.
        QTest::newRow("move right of 2") << 2 << "往后移" << QList<int>{0, 1, 3, 2};
        QTest::newRow("move left of 2") << 2 << "往前移" << QList<int>{0, 2, 1, 3};
        QTest::newRow("first") << 3 << "移到最前" << QList<int>{3, 0, 1, 2};
        QTest::newRow("delete") << 1 << "删除" << QList<int>{0, 2, 3};
        // The order stays the same in this row; the new emoji is checked at the end of the test.
        QTest::newRow("emoji") << 0 << "修改对应的表情符号" << QList<int>{0, 1, 2, 3};
    }
    void stickerChangesShowTheServicesPack()
    {
        QFETCH(int, position);
        QFETCH(QString, label);
        QFETCH(QList<int>, order);
        world = std::make_unique<EditWorld>();
        const QString id = world->server.addStickerPack(world->me.userID, QStringLiteral("Mine"), 4, false);
        const StickerPack pack = world->fetch(id);
        // The ids before the change, read straight from the service; the row's indexes are looked
        // up in this list to build the expected order.
        const QStringList before = world->server.stickerIDs(id);
        StickerPackEditPage *page = world->open(pack);
        // Copied now, because the page's pack is replaced by the service's answer and the old
        // number would be lost.
        const int ver = int(page->pack().ver);
        auto done = zt::launch(page->stickerMenu(pack.stickers.at(position), position));
        QVERIFY(world->answer(QStringLiteral("choices"), label));
        // Deleting is the one entry here that asks again, so the task would hang without this
        // second answer.
        if (label == QStringLiteral("删除")) {
            JbDialog *confirm = world->dialog(QStringLiteral("confirm"));
            QVERIFY(confirm);
            QCOMPARE(confirm->title(), QStringLiteral("删除这个表情？"));
            QVERIFY(confirm->scriptTap(QStringLiteral("删除")));
        }
        // When the task does not end, the last toast is printed, which may hold the reason.
        QVERIFY2(QTest::qWaitFor([&] { return done->done; }), qPrintable(world->lastToast()));
        QStringList expected;
        // For "delete" at place 1 the indexes 0, 2 and 3 pick three of the four old ids.
        for (int i : order)
            expected.append(before.at(i));
        // The service first, then the page below: the same list in both shows that the page took
        // over the change.
        QCOMPARE(world->server.stickerIDs(id), expected);
        QStringList shown;
        for (const Sticker &s : page->pack().stickers)
            shown.append(s.id);
        QCOMPARE(shown, expected);
        // Holds for every row, the emoji one included: a change that leaves the order alone still
        // raises the version.
        QVERIFY(page->pack().ver > ver);
        if (label == QStringLiteral("修改对应的表情符号"))
            QCOMPARE(page->pack().stickers.first().emoji, QStringLiteral("🐱"));
    }

    // Someone else's pack: the service refuses and the shown pack stays as it was.
    void changingSomeoneElsesPackIsRefused()
    {
        world = std::make_unique<EditWorld>();
        const QString carol = world->server.addUser(QStringLiteral("carol@zindle.test"), QStringLiteral("Passw0rd!"),
                                                    QStringLiteral("carol"));
        const QString id = world->server.addStickerPack(carol, QStringLiteral("Carol's"), 3, false);
        // Fetched as the world's own user, so the record says it is not theirs, which the next
        // check makes sure of.
        StickerPack pack = world->fetch(id);
        QVERIFY(!pack.mine);
        const QStringList before = world->server.stickerIDs(id);
        StickerPackEditPage *page = world->open(pack);
        // The menu is opened directly although the pack is not the user's, so that the request
        // really goes out and the refusal comes from the service.
        auto done = zt::launch(page->stickerMenu(pack.stickers.at(0), 0));
        QVERIFY(world->answer(QStringLiteral("choices"), QStringLiteral("往后移")));
        QVERIFY(QTest::qWaitFor([&] { return done->done; }));
        QCOMPARE(world->lastToast(), QStringLiteral("只有创建者可以修改这个表情包"));
        QCOMPARE(world->server.stickerIDs(id), before);
        // The page must not have moved the sticker on its own before the answer came.
        QCOMPARE(page->pack().stickers.first().id, before.first());
        // The same refusal in English.
        mvApplyLang(MvLang::en);
        // Nothing was moved, so the same sticker is still at place 0. The toast of the first try
        // was Chinese, so the English text can only come from this second one.
        auto again = zt::launch(page->stickerMenu(pack.stickers.at(0), 0));
        QVERIFY(world->answer(QStringLiteral("choices"), QStringLiteral("Move down")));
        QVERIFY(QTest::qWaitFor([&] { return again->done; }));
        QCOMPARE(world->lastToast(), QStringLiteral("Only the creator can edit this sticker pack"));
    }

    void renaming_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("title"); // on the service afterwards
        QTest::newRow("new name") << "  Cats 2 " << "Cats 2";
        QTest::newRow("blank sends nothing") << "  " << "Cats";
    }
    void renaming()
    {
        QFETCH(QString, typed);
        QFETCH(QString, title);
        world = std::make_unique<EditWorld>();
        const QString id = world->server.addStickerPack(world->me.userID, QStringLiteral("Cats"), 1, false);
        // On before the menu is opened, so that the rename request, or its absence, can be counted
        // at the end.
        world->server.recordRequests(true);
        StickerPackEditPage *page = world->open(world->fetch(id));
        auto done = zt::launch(page->menu());
        QVERIFY(world->answer(QStringLiteral("choices"), QStringLiteral("重命名")));
        JbDialog *d = world->dialog(QStringLiteral("packName"));
        QVERIFY(d);
        auto *edit = d->findChild<QLineEdit *>(QStringLiteral("packName"));
        QCOMPARE(edit->text(), QStringLiteral("Cats")); // the title, not the shown one
        // The same length at which packTitleOf() cuts a name.
        QCOMPARE(edit->maxLength(), 64);
        // Enter does not answer the rename dialog.
        edit->setText(typed);
        QTest::keyClick(edit, Qt::Key_Return);
        // Had Enter answered the dialog, the task could move on while these events run, and the
        // next check would see it done.
        QCoreApplication::processEvents();
        QVERIFY(!done->done);
        QVERIFY(d->scriptTap(QStringLiteral("保存")));
        QVERIFY(QTest::qWaitFor([&] { return done->done; }));
        // Asks the service again instead of trusting the page, whose title is compared separately
        // below.
        QCOMPARE(world->fetch(id).title, title);
        QCOMPARE(page->pack().title, title);
        // For the new name the title equals the trimmed text, so one request is expected. For the
        // blank row "Cats" is compared with an empty text, so none is.
        QCOMPARE(world->server.requestCount(QStringLiteral("/svc/sticker/rename")), title == typed.trimmed() ? 1 : 0);
    }

    void theNameFieldKeepsTheDialogsInset()
    {
        // The name field sits inside the dialog's side margins like its title, not from
        // edge to edge of the card.
        world = std::make_unique<EditWorld>();
        const QString id = world->server.addStickerPack(world->me.userID, QStringLiteral("Cats"), 1, false);
        StickerPackEditPage *page = world->open(world->fetch(id));
        auto done = zt::launch(page->menu());
        QVERIFY(world->answer(QStringLiteral("choices"), QStringLiteral("重命名")));
        JbDialog *d = world->dialog(QStringLiteral("packName"));
        QVERIFY(d);
        // The dialog's place and look must be final before it is grabbed, as single pixels are
        // compared.
        world->settle();
        auto *edit = d->findChild<QLineEdit *>(QStringLiteral("packName"));
        QVERIFY(edit);
        const QImage shot = d->grab().toImage();
        const double ratio = shot.devicePixelRatio();
        // The field's middle, in the dialog's coordinates.
        const int fieldY = edit->mapTo(d, edit->rect().center()).y();
        // Takes points in the dialog's units; the grab may be finer. At a ratio of 2, x = 6 is
        // read from pixel 12.
        const auto at = [&](int x, int y) { return shot.pixelColor(QPoint(int(x * ratio), int(y * ratio))); };
        // Just inside the card's left and right edges, level with the field: the card.
        const QColor card = at(6, dpi(30));
        // The colour to compare with was taken in the same column but near the top of the card. A
        // field reaching the edge would show its own colour here.
        QCOMPARE(at(6, fieldY), card);
        // The mirror of x = 6: in a dialog 400 wide this is 393, six short of the last column,
        // 399.
        QCOMPARE(at(d->width() - 7, fieldY), card);
        // The pixels show that the edges are free but not how wide the margin is, so the field's
        // left side is measured as well.
        QVERIFY(edit->mapTo(d, QPoint(0, 0)).x() >= dpi(24));
        // Cancelling lets the menu's task end before the world is taken down.
        QVERIFY(d->scriptTap(QStringLiteral("取消")));
        QVERIFY(QTest::qWaitFor([&] { return done->done; }));
    }

    // "加到我的表情面板" is offered only while the panel lacks the pack; the link goes to
    // the clipboard.
    void installAndLink()
    {
        world = std::make_unique<EditWorld>();
        // Added as the user's own pack but not installed, which is the state in which the menu
        // offers to add it.
        const QString id = world->server.addStickerPack(world->me.userID, QStringLiteral("Cats"), 1, false);
        StickerPackEditPage *page = world->open(world->fetch(id));
        auto done = zt::launch(page->menu());
        JbDialog *menu = world->dialog(QStringLiteral("choices"));
        QVERIFY(menu);
        QVERIFY(menu->scriptLabels().contains(QStringLiteral("加到我的表情面板")));
        QVERIFY(menu->scriptTap(QStringLiteral("加到我的表情面板")));
        // Both parts are needed: the task is over and the pack is on the shelf, which the second
        // menu depends on.
        QVERIFY(QTest::qWaitFor([&] { return done->done && world->shelf->has(id); }));
        QCOMPARE(world->lastToast(), QStringLiteral("已添加表情包"));
        // Opened a second time, because the entries are chosen from the panel's state when the
        // menu comes up.
        auto again = zt::launch(page->menu());
        menu = world->dialog(QStringLiteral("choices"));
        QVERIFY(menu);
        QVERIFY(!menu->scriptLabels().contains(QStringLiteral("加到我的表情面板")));
        QVERIFY(menu->scriptTap(QStringLiteral("复制链接")));
        QVERIFY(QTest::qWaitFor([&] { return again->done; }));
        // The link is made from the pack's name on the service, which is a different thing from
        // the title "Cats".
        QCOMPARE(QGuiApplication::clipboard()->text(), mvStickerLinkOf(world->server.stickerPackName(id)));
        QCOMPARE(world->lastToast(), QStringLiteral("链接已复制，发给朋友就能添加"));
    }

    // Deleting asks twice; a no to either keeps the pack; yes closes the page, and the
    // pack leaves this panel and the panel of someone who had added it.
    void deletingThePack_data()
    {
        // How many of the questions get a yes; the next one after that is cancelled.
        QTest::addColumn<int>("yesAnswers");
        QTest::newRow("no at once") << 0;
        QTest::newRow("no the second time") << 1;
        QTest::newRow("yes twice") << 2;
    }
    void deletingThePack()
    {
        QFETCH(int, yesAnswers);
        world = std::make_unique<EditWorld>();
        const QString id = world->server.addStickerPack(world->me.userID, QStringLiteral("Cats"), 2, false);
        world->server.installStickerPack(world->me.userID, id);
        const QString bob = world->server.addUser(QStringLiteral("bob@zindle.test"), QStringLiteral("Passw0rd!"),
                                                  QStringLiteral("bob"));
        world->server.installStickerPack(bob, id);
        // A second user's session, so that user's shelf can be kept next to the world's own and
        // both panels watched.
        Session bobs;
        bobs.userID = bob;
        bobs.token = world->server.issueToken(bob);
        StickerShelf bobShelf(bobs);
        zt::runToEnd(bobShelf.sync(true));
        // Without this, the pack missing from that shelf at the end would prove nothing.
        QVERIFY(bobShelf.has(id));
        // The pack was installed on the service behind the shelf's back, so the shelf has to be
        // brought up to date before the test relies on it.
        zt::runToEnd(world->shelf->sync(true));
        StickerPackEditPage *page = world->open(world->fetch(id));
        // Deleting closes the page and may destroy it. The QPointer then reads as null, where the
        // plain pointer would be left dangling.
        const QPointer<StickerPackEditPage> alive = page;
        auto done = zt::launch(page->menu());
        QVERIFY(world->answer(QStringLiteral("choices"), QStringLiteral("删除表情包")));
        JbDialog *first = world->dialog(QStringLiteral("confirm"));
        QVERIFY(first);
        QCOMPARE(first->title(), QStringLiteral("删除表情包"));
        QVERIFY(first->scriptTap(yesAnswers >= 1 ? QStringLiteral("删除") : QStringLiteral("取消")));
        // After a no to the first question there is no second one, and looking for it would just
        // use up the wait.
        if (yesAnswers >= 1) {
            JbDialog *second = world->dialog(QStringLiteral("confirm"));
            QVERIFY(second);
            QCOMPARE(second->title(), QStringLiteral("再次确认"));
            QVERIFY(second->scriptTap(yesAnswers >= 2 ? QStringLiteral("删除") : QStringLiteral("取消")));
        }
        QVERIFY(QTest::qWaitFor([&] { return done->done; }));
        // One yes is not enough: with 0 or 1 everything below must be as it was before.
        const bool gone = yesAnswers == 2;
        QCOMPARE(world->server.stickerPackExists(id), !gone);
        QCOMPARE(world->shelf->has(id), !gone);
        // Destroyed or merely hidden both count as closed. Closing may take a moment, so this is
        // waited for; the page that stays is checked at once.
        if (gone)
            QVERIFY(QTest::qWaitFor([&] { return !alive || !alive->isVisible(); }));
        else
            QVERIFY(alive && alive->isVisible());
        // The other shelf holds what it last fetched, so it has to sync again before it can show
        // that the pack is gone.
        zt::runToEnd(bobShelf.sync(true));
        QCOMPARE(bobShelf.has(id), !gone);
    }

    // The page's look, when ZINDLE_STICKER_GRABS names a folder.
    void looks_data()
    {
        // One light and one dark row, each in another language, so two pictures cover both themes
        // and both languages.
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("lang");
        QTest::newRow("light-zh") << false << int(MvLang::zh);
        QTest::newRow("dark-en") << true << int(MvLang::en);
    }
    void looks()
    {
        const QString out = qEnvironmentVariable("ZINDLE_STICKER_GRABS");
        if (out.isEmpty())
            QSKIP("ZINDLE_STICKER_GRABS is not set");
        QFETCH(bool, dark);
        QFETCH(int, lang);
        world = std::make_unique<EditWorld>();
        mvApplyLang(MvLang(lang));
        setThemeOverride(&world->top, dark);
        const QString id = world->server.addStickerPack(world->me.userID, QStringLiteral("我的猫"), 9, false);
        StickerPackEditPage *page = world->open(world->fetch(id));
        // The page has to be on screen before the world settles, or the grab could show what was
        // there before.
        QVERIFY(QTest::qWaitFor([&] { return page->isVisible(); }));
        world->settle();
        // Grabs the whole window, not the page alone, and puts the row's tag in the name, as in
        // edit-dark-en.png.
        world->top.grab().save(out + QStringLiteral("/edit-") + QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".png"));
    }
};

ZINDLE_TEST(TestPackEdit)
#include "tst_pack_edit.moc"
