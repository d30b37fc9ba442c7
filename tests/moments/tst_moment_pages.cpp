// The compose page, the audience page and the friend picker driven as a person does:
// typing, the keyboard on the grid, publishing into the hub, the picker's limit and
// search, the audience's choices; grabbed to PNG for a look when ZINDLE_GRAB_DIR is set.

#include "test_main.h"
#include "settled_screen.h"

#include "moment_page_host.h"
#include "social_fixture.h"

#include "core/clock.h"
#include "core/lang.h"
#include "moments/moments_hub.h"
#include "moments/pages/moment_audience_page.h"
#include "moments/pages/moment_compose_page.h"
#include "moments/pages/moment_friend_picker.h"
#include "moments/pages/moment_tags_page.h"
#include "moments/pages/moment_text_button.h"
#include "moments/pages/moment_views.h"
#include "services/social_api.h"
#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/overlay_host.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>

using namespace mv;
using namespace st;

namespace {

using Host = PageHost;

// Makes a picture in memory, encoded as a real JPEG, so no test needs a file on disk. The number
// ends up in the name (photo(0) is "p0.jpg"), which is how a test can tell where a picture has
// moved to.
PickedFile photo(int i, QSize size = QSize(400, 300))
{
    QImage image(size, QImage::Format_RGB32);
    // Neighbouring numbers get hues 40 degrees apart: 0, 40 and 80 for the first three. They come
    // round again at 9, whose hue is that of 0.
    image.fill(QColor::fromHsv((i * 40) % 360, 160, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    PickedFile f;
    f.name = QStringLiteral("p%1.jpg").arg(i);
    f.type = QStringLiteral("image/jpeg");
    f.bytes = bytes;
    return f;
}

// Does nothing when the variable is unset, so tests call it without asking first. The outcome of
// the save is not checked: a directory that does not exist gives no picture, not a failed test.
void grab(QWidget *w, const QString &name)
{
    const QByteArray dir = qgetenv("ZINDLE_GRAB_DIR");
    if (!dir.isEmpty())
        w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

// QtTest calls init and cleanup around each test slot, and around each row of a slot with data, so
// no test sees the posts or tags another one made.
class TestMomentPages : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Set before any page is built: several tests look for widgets by their Chinese names,
        // such as "图片".
        mvApplyLang(MvLang::zh);
        m_service = std::make_unique<Service>();
        m_ann = m_service->account(QStringLiteral("ann"));
        m_hub = std::make_unique<MomentsHub>(m_ann.session, std::make_shared<SocialApi>(m_ann.session));
        MomentsHub::Inputs in;
        // Eleven friends and a twelfth whose name says the account is deleted. The tests reach
        // them by ids like "id-amy", and the picker test counts on these numbers.
        in.friends = [] {
            return friendsOf(
                {"Amy", "Bob", "Carl", "Dora", "Eve", "Fay", "Gus", "Hal", "Ivy", "Jon", "Kim", "该账号已注销"});
        };
        m_hub->setInputs(in);
    }
    // Runs after a failed or skipped test too. Theme and language outlive a test, and a failing
    // check returns at once from the slot, so they are put back here and not at the end of the
    // test that changed them.
    void cleanup()
    {
        UiEnv::instance().setSystemDark(false);
        mvApplyLang(MvLang::zh);
        // Reverse of the order in init: the hub works with a session of the service, so it goes
        // first.
        m_hub.reset();
        m_service.reset();
    }

    void composeTypedAndPublished()
    {
        Host host;
        auto *page = new MomentComposePage(*m_hub, {photo(0), photo(1), photo(2)});
        host.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/compose")));
        // The pictures are taken in while the event loop turns. Having all three is not enough,
        // the page must also have stopped being busy before the publish button is checked.
        QVERIFY(QTest::qWaitFor([&] { return page->state().pictures().size() == 3 && !page->state().busy(); }));
        QVERIFY(page->publishButton()->isActive());
        page->editor()->setFocus();
        QTest::keyClicks(page->editor(), QStringLiteral("nice day"));
        QCOMPARE(page->state().text(), QStringLiteral("nice day"));

        // The grid by keyboard: every cell is named, Delete removes, Ctrl+Right moves.
        QCoreApplication::processEvents();
        QList<QWidget *> cells;
        for (QWidget *w : page->findChildren<QWidget *>()) {
            if (w->accessibleName().startsWith(QStringLiteral("图片")) && w->isVisible())
                cells.append(w);
        }
        QCOMPARE(cells.size(), 3);
        // findChildren follows the object tree, not the place on screen. Sorting by name makes
        // cells[0] the cell of the first picture, which the next steps rely on.
        std::sort(cells.begin(), cells.end(),
                  [](QWidget *a, QWidget *b) { return a->accessibleName() < b->accessibleName(); });
        cells[0]->setFocus();
        // From p0, p1, p2 to p1, p0, p2: the picture that had the keyboard is now at index 1.
        QTest::keyClick(cells[0], Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(page->state().pictures()[1].name, QStringLiteral("p0.jpg"));
        // Asked for anew, since after the move the keyboard need not be on cells[0] any more.
        // Delete goes to whichever widget has it, hence the check for null.
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        QTest::keyClick(focused, Qt::Key_Delete);
        QCOMPARE(page->state().pictures().size(), 2);
        grab(page, QStringLiteral("compose-light-zh"));

        // The draft is listed as pending within this call, so the three checks below stand before
        // anything turns the event loop and lets the sending go on.
        page->publish();
        QCOMPARE(m_hub->pending().size(), 1);
        QCOMPARE(m_hub->pending().first()->text, QStringLiteral("nice day"));
        QCOMPARE(m_hub->pending().first()->pictures.size(), 2);
        // A post that fails stays in the pending list, so an empty list means this one was made.
        // The wait is long because two pictures go with it.
        QVERIFY(QTest::qWaitFor([&] { return m_hub->pending().isEmpty(); }, 20'000));
    }

    void composeTextLimit()
    {
        Host host;
        auto *page = new MomentComposePage(*m_hub, {});
        host.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/compose")));
        // Exactly at the limit: 2000 characters are taken whole, and the one typed next would be
        // the 2001st.
        page->editor()->setPlainText(QString(2000, QLatin1Char('a')));
        QCOMPARE(page->state().counter(), QStringLiteral("2000/2000"));
        // setPlainText leaves the cursor at the start; the extra letter is to be typed after the
        // last one.
        page->editor()->moveCursor(QTextCursor::End);
        QTest::keyClicks(page->editor(), QStringLiteral("b"));
        QCOMPARE(page->editor()->toPlainText().size(), 2000);
        // The length alone would still be 2000 if the "b" had pushed out an "a".
        QVERIFY(!page->editor()->toPlainText().contains(QLatin1Char('b')));
    }

    void pickerLimitAndSearch()
    {
        Host host;
        QStringList ten;
        for (const char *n : {"amy", "bob", "carl", "dora", "eve", "fay", "gus", "hal", "ivy", "jon"})
            ten.append(QStringLiteral("id-") + QString::fromLatin1(n));
        // Opens already full: ten picked with a limit of ten.
        auto *picker = new MomentFriendPicker(*m_hub, QStringLiteral("提醒谁看"), ten, 10);
        auto result = host.nav->push<QStringList>(picker, RouteOptions::page(QStringLiteral("/pick")));
        QCOMPARE(picker->shownIDs().size(), 11); // the deleted account is left out
        // An eleventh pick, which must be refused. The proof comes at the end: had Kim been added
        // here, the second toggle below would take her out again and the result would lack her.
        picker->toggle(QStringLiteral("id-kim"));
        QVERIFY(!picker->findChildren<QWidget *>().isEmpty());
        // Capitals match small letters, and the second search, "ID-A", finds Amy by her id, as no
        // name contains that text.
        picker->search()->setText(QStringLiteral("K"));
        QCOMPARE(picker->shownIDs(), QStringList{"id-kim"});
        picker->search()->setText(QStringLiteral("ID-A"));
        QCOMPARE(picker->shownIDs(), QStringList{"id-amy"});
        picker->search()->clear();
        grab(picker, QStringLiteral("picker-light-zh"));
        // Leaves nine, which makes room for Kim as the tenth.
        picker->toggle(QStringLiteral("id-amy"));
        picker->toggle(QStringLiteral("id-kim"));
        picker->done();
        QVERIFY(QTest::qWaitFor([&] { return result.isDone(); }));
        // Bob to Jon, then Kim: Amy was the first of the ten.
        QStringList expected = ten.mid(1);
        expected.append(QStringLiteral("id-kim"));
        std::sort(expected.begin(), expected.end());
        QStringList got = *result.value();
        // Looked at before sorting: with Amy gone, Bob leads, so the picks kept their order. The
        // comparison after sorting is about who is in the list, not where.
        QCOMPARE(got.first(), QStringLiteral("id-bob"));
        std::sort(got.begin(), got.end());
        QCOMPARE(got, expected);
    }

    // The link preview is the post's link card with its own close button: reachable by
    // keyboard and named; closing it takes the preview away and gives the text back the
    // keyboard.
    void linkPreviewClosedFromItsCard()
    {
        Host host;
        auto *page = new MomentComposePage(*m_hub, {});
        host.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/compose")));
        page->editor()->setFocus();
        QTest::keyClicks(page->editor(), QStringLiteral("see https://www.example.com/ now"));
        // The card comes some time after the typing. Its title is not in the typed text, so it
        // shows that the address was looked up.
        QVERIFY(QTest::qWaitFor([&] { return page->linkCard() != nullptr; }, 5000));
        MomentLinkCard *card = page->linkCard();
        QCOMPARE(card->titleShown(), QStringLiteral("Example Domain"));
        QWidget *close = card->closeButton();
        QVERIFY(close);
        QCOMPARE(close->accessibleName(), L(QStringLiteral("移除链接预览")));
        QVERIFY(close->focusPolicy() & Qt::TabFocus);
        close->setFocus();
        QTest::keyClick(close, Qt::Key_Space);
        // The card goes away with its button, so neither `card` nor `close` is used after this
        // wait.
        QVERIFY(QTest::qWaitFor([&] { return page->linkCard() == nullptr; }, 2000));
        // The draft must have lost the link too, not just the card on the page.
        QVERIFY(!page->state().link());
        QCOMPARE(QApplication::focusWidget(), page->editor());
        // Typing goes on in the text.
        QTest::keyClicks(page->editor(), QStringLiteral("!"));
        QVERIFY(page->state().text().endsWith(QLatin1Char('!')));
    }

    // "完成" grows into "完成(n)" whole in the bar as friends are picked.
    void pickerDoneShowsTheCountWhole_data()
    {
        // The language travels as an int and is cast back in the test.
        QTest::addColumn<int>("lang");
        QTest::newRow("zh") << int(MvLang::zh);
        QTest::newRow("en") << int(MvLang::en);
    }
    void pickerDoneShowsTheCountWhole()
    {
        QFETCH(int, lang);
        // Replaces the Chinese set by init, before the page is built and before L() gives the
        // texts to compare with.
        mvApplyLang(MvLang(lang));
        Host host;
        auto *picker = new MomentFriendPicker(*m_hub, L(QStringLiteral("提醒谁看")), {}, 10);
        host.nav->pushRoute(picker, RouteOptions::page(QStringLiteral("/pick")));
        QVERIFY(zt::settleScreen(&host.top));
        // Found while nobody is picked and the text is still the bare word. The pointer is kept,
        // because the text changes with the first pick.
        MomentTextButton *done = nullptr;
        for (MomentTextButton *b : picker->findChildren<MomentTextButton *>())
            if (b->text() == L(QStringLiteral("完成")))
                done = b;
        QVERIFY(done);
        const int right = done->geometry().right();
        picker->toggle(QStringLiteral("id-bob"));
        picker->toggle(QStringLiteral("id-amy"));
        // Two picks, so "完成(2)" in Chinese.
        QCOMPARE(done->text(), L(QStringLiteral("完成(%s)"), 2));
        // The longer text needs a new layout before the button's width and place mean anything.
        QVERIFY(zt::settleScreen(&host.top));
        // A button narrower than its size hint would cut its text off.
        QVERIFY2(done->width() >= done->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 < %2").arg(done->width()).arg(done->sizeHint().width())));
        QCOMPARE(done->geometry().right(), right); // still at the bar's end
    }

    void audienceKeepsChoices()
    {
        Host host;
        MomentAudience start{QStringLiteral("include"), {QStringLiteral("id-amy")}, {}, {}};
        auto *page = new MomentAudiencePage(*m_hub, start);
        auto result = host.nav->push<MomentAudience>(page, RouteOptions::page(QStringLiteral("/audience")));
        grab(page, QStringLiteral("audience-light-zh"));
        // Going to "public" and back to "include" must bring Amy back: the page remembers the
        // users while another choice is shown.
        page->choose(QStringLiteral("public"));
        page->choose(QStringLiteral("include"));
        QCOMPARE(page->state().users(), QStringList{"id-amy"});
        page->choose(QStringLiteral("private"));
        page->done();
        QVERIFY(QTest::qWaitFor([&] { return result.isDone(); }));
        // What is handed back is narrower than what the page remembers: with "private" chosen, Amy
        // is not in the result.
        QCOMPARE(*result.value(), (MomentAudience{QStringLiteral("private"), {}, {}, {}}));
    }

    // The tag chips wrap inside the page's width, and "管理标签" opens the tags page,
    // after which the chips are those of the tags as they are now.
    void audienceTagsWrapAndAreManaged()
    {
        // Saved before the page opens, so its first load finds all six.
        for (int i = 0; i < 6; ++i)
            (void)valueOf(m_hub->api().saveTag(QString(), {}, QStringLiteral("Colleagues %1").arg(i)));
        Host host;
        auto *page = new MomentAudiencePage(*m_hub, MomentAudience{QStringLiteral("include"), {}, {}, {}});
        host.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/audience")));
        QVERIFY(QTest::qWaitFor([&] { return page->state().allTags().size() == 6; }, 5000));
        // Searches again at each call and keeps no pointers, as the chips may be made anew when
        // the tags change.
        const auto chips = [&] {
            QList<QWidget *> out;
            for (QWidget *w : page->findChildren<QWidget *>())
                if (w->accessibleName().startsWith(QStringLiteral("Colleagues")) && w->isVisible())
                    out.append(w);
            return out;
        };
        QVERIFY(zt::settleScreen(&host.top));
        QCOMPARE(chips().size(), 6);
        QSet<int> rows;
        for (QWidget *chip : chips()) {
            // A chip's own position is relative to its parent, so it is mapped to the page.
            // right() is the last column inside the chip, hence "less than the width".
            const QRect r(chip->mapTo(page, QPoint(0, 0)), chip->size());
            QVERIFY2(r.right() < page->width(), qPrintable(chip->accessibleName()));
            // Chips in one row share a top, so the size of the set is the number of rows.
            rows.insert(r.top());
        }
        QVERIFY2(rows.size() > 1, "the chips stand in one row");
        grab(&host.top, QStringLiteral("audience-tags"));

        MvPressable *manage = nullptr;
        for (auto *b : page->findChildren<MvPressable *>())
            if (b->accessibleName() == L(QStringLiteral("管理标签")) && b->isVisible())
                manage = b;
        QVERIFY(manage);
        QVERIFY(manage->focusPolicy() & Qt::TabFocus);
        manage->setFocus();
        QTest::keyClick(manage, Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return qobject_cast<MomentTagsPage *>(host.nav->routes().last()->page()); }));
        auto *tagsPage = qobject_cast<MomentTagsPage *>(host.nav->routes().last()->page());
        // The seventh tag is saved once the tags page has finished loading, and through the hub's
        // api rather than that page's controls.
        QVERIFY(QTest::qWaitFor([&] { return !tagsPage->loading(); }, 5000));
        (void)valueOf(m_hub->api().saveTag(QString(), {}, QStringLiteral("Colleagues new")));
        // Comes back to the same audience page, not a new one: its six tags must become seven.
        host.nav->pop();
        QVERIFY(QTest::qWaitFor([&] { return page->state().allTags().size() == 7; }, 5000));
        QVERIFY(zt::settleScreen(&host.top));
        QCOMPARE(chips().size(), 7);
    }

    void grabs()
    {
        if (qEnvironmentVariableIsEmpty("ZINDLE_GRAB_DIR"))
            QSKIP("set ZINDLE_GRAB_DIR to grab the pages");
        // Four passes, each with its own tag, from "light-zh" to "dark-en". The light Chinese
        // names are also those the tests above use, so in a full run these pictures replace
        // theirs.
        for (const MvLang lang : {MvLang::zh, MvLang::en}) {
            mvApplyLang(lang);
            for (const bool dark : {false, true}) {
                UiEnv::instance().setSystemDark(dark);
                const QString tag =
                    QStringLiteral("%1-%2").arg(dark ? "dark" : "light").arg(lang == MvLang::zh ? "zh" : "en");
                // Made inside the loop, after language and theme are set, so each pass builds its
                // pages afresh in them.
                Host host;
                auto *page = new MomentComposePage(*m_hub, {photo(0), photo(1), photo(2)});
                host.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/compose")));
                QVERIFY(QTest::qWaitFor([&] { return page->state().pictures().size() == 3; }));
                page->editor()->setPlainText(QStringLiteral("周末去爬山 https://zindle.example/blog/spring"));
                QVERIFY(zt::settleScreen(&host.top));
                grab(&host.top, QStringLiteral("compose-") + tag);
                auto *aud = new MomentAudiencePage(
                    *m_hub, MomentAudience{QStringLiteral("include"), {QStringLiteral("id-bob")}, {}, {}});
                // Pushed on top of the compose page, and the picker on top of this one; each grab
                // is taken before the next push covers the page.
                host.nav->pushRoute(aud, RouteOptions::page(QStringLiteral("/audience")));
                QVERIFY(zt::settleScreen(&host.top));
                grab(&host.top, QStringLiteral("audience-") + tag);
                auto *picker =
                    new MomentFriendPicker(*m_hub, L(QStringLiteral("提醒谁看")), {QStringLiteral("id-bob")}, 10);
                host.nav->pushRoute(picker, RouteOptions::page(QStringLiteral("/pick")));
                QVERIFY(zt::settleScreen(&host.top));
                grab(&host.top, QStringLiteral("picker-") + tag);
            }
        }
    }

private:
    // Declared before the hub, so that it is also destroyed after it, the same order cleanup
    // keeps.
    std::unique_ptr<Service> m_service;
    Account m_ann;
    std::unique_ptr<MomentsHub> m_hub;
};

// The class has Q_OBJECT inside a .cpp, so moc's output is included below; without it the slots
// could not be found and the test would not link.
ZINDLE_TEST(TestMomentPages)
#include "tst_moment_pages.moc"
