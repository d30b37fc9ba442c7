// The home frame offscreen, driven from the controller's local state: the chat list
// in order with its counts, opening a chat clears its count, the split layout at
// 1200 x 800 and the single pane at 600 x 800 with its slide, Ctrl+Tab stepping the
// chats, Escape's order, the detail pane after a pick from a side page, the row texts.

#include "test_main.h"
#include "settled_screen.h"

#include "chat/conversation_state.h"
#include "chat/conversation_view.h"
#include "core/clock.h"
#include "core/detached.h"
#include "core/lang.h"
#include "home/home_chat_list.h"
#include "home/home_chat_row.h"
#include "home/home_detail_host.h"
#include "home/home_frame.h"
#include "home/home_nav.h"
#include "home/home_page.h"
#include "home/home_page_state.h"
#include "home/home_rail.h"
#include "shell/root_view.h"
#include "core/appearance.h"
#include "ui/kit/jb_style.h"
#include "services/group_room.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_menu.h"
#include "ui/kit/jb_tab_bar.h"
#include "ui/toolkit/after_frame.h"
#include "ui/toolkit/lazy_list.h"
#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/net_image.h"
#include "ui/toolkit/overlay_host.h"
#include "ui/toolkit/ui_env.h"

#include <QApplication>
#include <QLineEdit>
#include <QPaintEvent>
#include <QSet>
#include <QTest>

using namespace mv;

namespace {

TextMessage text(const QString &id, const QString &from, const QString &to, const QString &body, int64_t at,
                 const QString &group = {}, const QString &status = {})
{
    TextMessage::Extra x;
    x.localStatus = status;
    return TextMessage(id, from, to, body, at, group, x);
}

ThreadPtr add(HomePageState &h, const QString &id, bool group, const QString &title, int64_t at, int64_t unread = 0)
{
    auto t = std::make_shared<Thread>(id, group, title);
    t->messages = {text(QStringLiteral("m-") + id, id, QStringLiteral("alice"), QStringLiteral("hi from ") + title, at,
                        group ? id : QString())};
    t->unread = unread;
    h.threads().insert(t->key(), t);
    return t;
}

void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        settleFrames();
    }
}

// Which widgets were handed a paint event while it watches, and where, in the
// window's coordinates.
class PaintLog : public QObject {
public:
    PaintLog() { qApp->installEventFilter(this); }
    ~PaintLog() override { qApp->removeEventFilter(this); }
    QHash<const QObject *, QRegion> painted;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            const auto *w = static_cast<QWidget *>(watched);
            painted[w] += static_cast<QPaintEvent *>(event)->region().translated(w->mapTo(w->window(), QPoint(0, 0)));
        }
        return false;
    }
    // Whether that widget painted anything within the rectangle (window coordinates).
    bool paintedWithin(const QWidget *w, const QRect &area) const
    {
        return painted.value(w).intersects(area);
    }
};

} // namespace

class TestHomeFrame : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<HomePage> page;
    HomePageState *h = nullptr;

    void open(QSize size)
    {
        Session s;
        s.userID = QStringLiteral("alice");
        s.email = QStringLiteral("alice@example.com");
        page = std::make_unique<HomePage>(s, false, QString(), false);
        h = page->home();
        h->markRestored();
        h->changeScreen([&](HomeScreenModel &s) { s.loading = false; });
        add(*h, QStringLiteral("bob"), false, QStringLiteral("Bob"), 3000, 2);
        add(*h, QStringLiteral("g1"), true, QStringLiteral("Team"), 5000, 4);
        add(*h, QStringLiteral("carol"), false, QStringLiteral("Carol"), 1000, 0);
        page->resize(size);
        page->show();
        h->setState();
        settle();
    }

private slots:
    void initTestCase()
    {
        setMotionEnabled(false);
        mvApplyLang(MvLang::zh);
    }
    void cleanup()
    {
        page.reset();
        h = nullptr;
        setNetImageLoader({});
    }

    // A chat row draws the face of its chat once the picture arrives, and a picture that
    // arrives for an address the row no longer shows is dropped.
    void rowFacesFollowTheirAddress()
    {
        QHash<QString, std::function<void(const QImage &)>> waiting;
        setNetImageLoader([&](const QString &url, int, QObject *, std::function<void(const QImage &)> done) {
            waiting.insert(url, std::move(done));
        });
        const auto red = [] {
            QImage image(100, 100, QImage::Format_RGB32);
            image.fill(Qt::red);
            return image;
        };
        ChatRow row;
        row.resize(360, 72);
        RowTileInfo info;
        info.key = QStringLiteral("u:bob");
        info.title = QStringLiteral("Bob");
        info.face = QStringLiteral("http://storage.example/bob-1.png");
        row.set(info, false);
        QVERIFY(waiting.contains(info.face));
        QVERIFY(!row.showsFace());

        // The face changed before the first picture came.
        RowTileInfo next = info;
        next.face = QStringLiteral("http://storage.example/bob-2.png");
        row.set(next, false);
        waiting.take(info.face)(red());
        QVERIFY(!row.showsFace());
        waiting.take(next.face)(red());
        QVERIFY(row.showsFace());

        // Drawn in the avatar's place.
        const QImage drawn = row.grab().toImage();
        const QColor centre = drawn.pixelColor(drawn.width() > 0 ? int(dp(8) + dp(25)) : 0, drawn.height() / 2);
        QCOMPARE(centre, QColor(Qt::red));

        // No face: initials again, nothing asked.
        RowTileInfo none = next;
        none.face.clear();
        row.set(none, false);
        QVERIFY(!row.showsFace());
    }

    // A row keeps the picture of its face between paints: a new message redraws the row's
    // texts over the same face, and a new name (its initial) or colour draws the face anew.
    void rowFaceRedrawnOnlyWhenItChanges_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("tone");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<bool>("faceChanges");
        QTest::newRow("a new message") << QStringLiteral("Bob") << 1 << QStringLiteral("a new message") << false;
        QTest::newRow("another colour") << QStringLiteral("Bob") << 4 << QStringLiteral("hi") << true;
        QTest::newRow("another name") << QStringLiteral("Zed") << 1 << QStringLiteral("hi") << true;
    }
    void rowFaceRedrawnOnlyWhenItChanges()
    {
        QFETCH(QString, title);
        QFETCH(int, tone);
        QFETCH(QString, preview);
        QFETCH(bool, faceChanges);
        ChatRow row;
        row.resize(360, 72);
        RowTileInfo info;
        info.key = QStringLiteral("u:bob");
        info.title = QStringLiteral("Bob");
        info.tone = 1;
        info.preview = QStringLiteral("hi");
        row.set(info, false);
        // The face's square: the row's left padding, 50 px across, centred vertically.
        const QRect face(int(dp(16)), int(36 - dp(25)), int(dp(50)), int(dp(50)));
        const QImage before = row.grab().toImage().copy(face);
        RowTileInfo next = info;
        next.title = title;
        next.tone = tone;
        next.preview = preview;
        row.set(next, false);
        const QImage after = row.grab().toImage();
        QCOMPARE(after.copy(face) != before, faceChanges);
        // What the row shows is drawn as a row made for it from the start draws it.
        ChatRow fresh;
        fresh.resize(360, 72);
        fresh.set(next, false);
        QCOMPARE(fresh.grab().toImage(), after);
    }

    // A row keeps its texts as fitted between paints: after a change of its texts, its
    // width or the time's width, it draws what a row made for it from the start draws.
    void rowTextsRefitAfterAChange_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("time");
        const QString longTitle = QStringLiteral("A group with a very long name that does not fit the row at all");
        const QString longPreview = QStringLiteral("a message far longer than the row can show in its second line, cut");
        QTest::newRow("narrower") << 240 << longTitle << longPreview << QStringLiteral("12:00");
        QTest::newRow("wider") << 520 << longTitle << longPreview << QStringLiteral("12:00");
        QTest::newRow("new preview") << 360 << longTitle << QStringLiteral("short") << QStringLiteral("12:00");
        QTest::newRow("longer time, less room for the title") << 360 << longTitle << longPreview
                                                                 << QStringLiteral("Yesterday 23:59");
        QTest::newRow("new title") << 360 << QStringLiteral("Zed") << longPreview << QStringLiteral("12:00");
    }
    void rowTextsRefitAfterAChange()
    {
        QFETCH(int, width);
        QFETCH(QString, title);
        QFETCH(QString, preview);
        QFETCH(QString, time);
        RowTileInfo info;
        info.key = QStringLiteral("g:team");
        info.title = QStringLiteral("A group with a very long name that does not fit the row at all");
        info.preview = QStringLiteral("a message far longer than the row can show in its second line, cut");
        info.time = QStringLiteral("12:00");
        info.unread = 3;
        ChatRow row;
        row.resize(360, 72);
        row.set(info, true);
        (void)row.grab(); // painted once with the first texts
        RowTileInfo next = info;
        next.title = title;
        next.preview = preview;
        next.time = time;
        row.resize(width, 72);
        row.set(next, true);
        ChatRow fresh;
        fresh.resize(width, 72);
        fresh.set(next, true);
        QCOMPARE(row.grab().toImage(), fresh.grab().toImage());
    }

    void listInOrderWithCounts()
    {
        open(QSize(1200, 800));
        ChatList *list = page->frame()->chatList();
        // The announcements and saved-messages chats are always listed; without a
        // message they come last.
        QCOMPARE(list->keys(), (QStringList{QStringLiteral("g:g1"), QStringLiteral("u:bob"), QStringLiteral("u:carol"),
                                            QStringLiteral("u:zindle-official"), QStringLiteral("u:alice")}));
        ChatRow *team = list->rowOf(QStringLiteral("g:g1"));
        QVERIFY(team);
        QCOMPARE(team->info().unread, int64_t(4));
        QCOMPARE(team->info().preview, QStringLiteral("g1：hi from Team"));
        // A message arriving at Carol moves her to the top with her count.
        const ThreadPtr carol = h->threads().value(QStringLiteral("u:carol"));
        h->setState([&] {
            carol->messages.append(text(QStringLiteral("m-new"), QStringLiteral("carol"), QStringLiteral("alice"),
                                        QStringLiteral("new!"), 9000));
            carol->unread = 1;
        });
        settle();
        QCOMPARE(list->keys().first(), QStringLiteral("u:carol"));
        QCOMPARE(list->rowOf(QStringLiteral("u:carol"))->info().unread, int64_t(1));
        // Opening it clears the count; its row is selected in the split layout.
        QTest::mouseClick(list->rowOf(QStringLiteral("u:carol")), Qt::LeftButton);
        settle();
        QCOMPARE(carol->unread, int64_t(0));
        QCOMPARE(h->screen().activeKey.value_or(QString()), QStringLiteral("u:carol"));
        QVERIFY(list->rowOf(QStringLiteral("u:carol"))->info().selected);
    }

    // A pushed message changes its own chat's row only: the chat moves to its place (a
    // pinned chat stays above it), the row is made again when shown, every other row is
    // kept as it was made, and the list keeps the order a full sort gives.
    void incomingMakesOnlyItsRow_data()
    {
        QTest::addColumn<QString>("target");     // the chat the message goes to
        QTest::addColumn<int64_t>("at");         // the message's send time
        QTest::addColumn<QString>("setup");      // pinned | muted | dismissed | draft | none
        QTest::addColumn<int>("placedAt");       // the chat's index in the list after it
        QTest::newRow("below the rows shown") << "p0" << int64_t(900'000) << "none" << 0;
        QTest::newRow("under a pinned chat") << "p1" << int64_t(900'000) << "pinned" << 1;
        QTest::newRow("muted") << "p2" << int64_t(900'000) << "muted" << 0;
        QTest::newRow("with a draft") << "p3" << int64_t(900'000) << "draft" << 0;
        QTest::newRow("dismissed, back in the list") << "p4" << int64_t(900'000) << "dismissed" << 0;
        QTest::newRow("earlier than its newest") << "p5" << int64_t(1) << "none" << -1;
    }

    void incomingMakesOnlyItsRow()
    {
        QFETCH(QString, target);
        QFETCH(int64_t, at);
        QFETCH(QString, setup);
        QFETCH(int, placedAt);
        open(QSize(1200, 800));
        // Many chats, the oldest far below the rows shown; one pinned at the top.
        for (int i = 0; i < 60; ++i)
            add(*h, QStringLiteral("p%1").arg(i), false, QStringLiteral("Peer %1").arg(i), 10'000 + i * 1000);
        const ThreadPtr pinned = add(*h, QStringLiteral("top"), false, QStringLiteral("Top"), 2000);
        pinned->pinned = setup == QLatin1String("pinned");
        const ThreadPtr t = h->threads().value(QStringLiteral("u:") + target);
        t->muted = setup == QLatin1String("muted");
        if (setup == QLatin1String("draft"))
            t->draft = QStringLiteral("half a thought");
        if (setup == QLatin1String("dismissed")) {
            t->dismissedAt = 100'000;
            t->hidden = true;
        }
        h->setState();
        settle();
        ChatList *list = page->frame()->chatList();
        const QString key = QStringLiteral("u:") + target;
        QCOMPARE(list->keys().contains(key), setup != QLatin1String("dismissed"));
        QVERIFY(!list->rowOf(key)); // not built: below the rows shown, or not listed
        const QStringList before = list->keys();
        const int made = list->rowsMade();

        TextMessage::Extra pushed;
        pushed.seq = 5;
        h->onIncoming(TextMessage(QStringLiteral("push-1"), target, QStringLiteral("alice"), QStringLiteral("news"), at,
                                  QString(), pushed));
        settle();

        QStringList sorted;
        for (const ThreadPtr &s : h->sortedThreads())
            sorted << s->key();
        QCOMPARE(list->keys(), sorted);
        if (placedAt < 0) {
            QCOMPARE(list->keys(), before);
            QCOMPARE(list->rowsMade(), made);
            return;
        }
        QCOMPARE(list->keys().indexOf(key), placedAt);
        QStringList others = before;
        others.removeOne(key);
        QStringList othersAfter = list->keys();
        othersAfter.removeOne(key);
        QCOMPARE(othersAfter, others);
        QCOMPARE(list->rowsMade(), made + 1);
        ChatRow *row = list->rowOf(key);
        QVERIFY(row);
        QCOMPARE(row->info().preview, QStringLiteral("news"));
        QCOMPARE(row->info().unread, int64_t(1));
        QCOMPARE(row->info().muted, setup == QLatin1String("muted"));
        QCOMPARE(row->info().draft, setup == QLatin1String("draft") ? QStringLiteral("half a thought") : QString());
        if (setup == QLatin1String("pinned"))
            QCOMPARE(list->keys().first(), pinned->key());

        // A change the controller cannot narrow makes every shown row again, from the
        // chats as they are now.
        const int built = list->list()->builtCount();
        const int beforeAll = list->rowsMade();
        h->setState([&] { t->title = QStringLiteral("Renamed"); });
        settle();
        QCOMPARE(list->rowsMade(), beforeAll + built);
        QCOMPARE(list->rowOf(key)->info().title, QStringLiteral("Renamed"));
    }

    // A message to a chat whose row keeps its place repaints that row alone: the list,
    // the frame and the other rows under and beside it are not painted again. The row
    // draws what the list shows around its card itself.
    void incomingRepaintsOnlyItsRow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("split layout, card rows") << QSize(1200, 800);
        QTest::newRow("single pane, full-width rows") << QSize(600, 800);
    }
    void incomingRepaintsOnlyItsRow()
    {
        QFETCH(QSize, size);
        open(size);
        ChatList *list = page->frame()->chatList();
        QCOMPARE(list->keys().first(), QStringLiteral("g:g1"));
        ChatRow *team = list->rowOf(QStringLiteral("g:g1"));
        ChatRow *bob = list->rowOf(QStringLiteral("u:bob"));
        QVERIFY(team && bob);
        QTRY_VERIFY(team->isVisible() && !team->visibleRegion().isEmpty());

        PaintLog log;
        TextMessage::Extra pushed;
        pushed.seq = 7;
        h->onIncoming(TextMessage(QStringLiteral("push-team"), QStringLiteral("bob"), QStringLiteral("alice"),
                                  QStringLiteral("news for the team"), 9000, QStringLiteral("g1"), pushed));
        QTRY_VERIFY(log.painted.contains(list->rowOf(QStringLiteral("g:g1"))));
        settle();
        QCOMPARE(list->keys().first(), QStringLiteral("g:g1"));
        QCOMPARE(list->rowOf(QStringLiteral("g:g1"))->info().preview, QStringLiteral("bob：news for the team"));
        // Under the row: the frame and the list (a changed tab count may repaint its own
        // badge elsewhere).
        ChatRow *row = list->rowOf(QStringLiteral("g:g1"));
        const QRect rowArea(row->mapTo(row->window(), QPoint(0, 0)), row->size());
        QVERIFY(!log.paintedWithin(page->frame(), rowArea));
        QVERIFY(!log.paintedWithin(list, rowArea));
        QVERIFY(!log.paintedWithin(list->list(), rowArea));
        QVERIFY(!log.painted.contains(bob));

        // Drawn on its own, the row is what the list shows in its place.
        const QRect inList(row->mapTo(list, QPoint(0, 0)), row->size());
        QCOMPARE(row->grab().toImage(), list->grab(inList).toImage());
    }

    // The open conversation takes new inputs only when its own chat changed: a message to
    // another chat leaves it as it was (in the split layout), one to the open chat shows
    // in it, and a change the controller cannot narrow brings it up to date.
    void openConversationFollowsOnlyItsChat_data()
    {
        QTest::addColumn<QString>("target"); // the chat the message goes to, or "" for a full build
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("another chat") << "carol" << false;
        QTest::newRow("the open chat") << "bob" << true;
        QTest::newRow("a change of anything") << "" << true;
    }
    void openConversationFollowsOnlyItsChat()
    {
        QFETCH(QString, target);
        QFETCH(bool, refreshed);
        open(QSize(1200, 800));
        h->openThread(h->threads().value(QStringLiteral("u:bob")));
        settle();
        ConversationView *chat = page->frame()->conversation();
        QVERIFY(chat);
        const int before = chat->refreshes();
        const int rebuildsBefore = page->frame()->rebuilds();
        if (target.isEmpty()) {
            h->setState();
        } else {
            TextMessage::Extra pushed;
            pushed.seq = 7;
            h->onIncoming(TextMessage(QStringLiteral("push-") + target, target, QStringLiteral("alice"),
                                      QStringLiteral("news for ") + target, 90'000, QString(), pushed));
        }
        settle();
        QVERIFY(page->frame()->rebuilds() > rebuildsBefore); // the frame did run a pass
        QCOMPARE(chat->refreshes() > before, refreshed);
        QCOMPARE(page->frame()->conversation(), chat);
        const QList<TextMessage> shown = chat->state()->inputs().messages;
        const bool hasBobsNews = std::any_of(shown.cbegin(), shown.cend(), [](const TextMessage &m) {
            return m.text() == QLatin1String("news for bob");
        });
        QCOMPARE(hasBobsNews, target == QLatin1String("bob"));
        if (!target.isEmpty())
            QCOMPARE(page->frame()->chatList()->rowOf(QStringLiteral("u:") + target)->info().preview,
                     QStringLiteral("news for ") + target);
    }

    // The search field's hint and text follow a theme switched while it shows: the
    // field's own style sheet kept it from taking the window's new colours, so the dark
    // theme showed the hint near the field's own colour.
    void searchFieldFollowsTheTheme()
    {
        QWidget window;
        window.setPalette(ZindleApp::theme(false));
        auto *search = new SearchField(&window);
        window.resize(400, 80);
        search->resize(400, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (const bool dark : {true, false}) {
            appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
            window.setPalette(ZindleApp::theme(dark));
            settleFrames();
            const QPalette pal = search->edit()->palette();
            QCOMPARE(pal.color(QPalette::PlaceholderText), Jb::sub(dark));
            QCOMPARE(pal.color(QPalette::Text), Jb::ink(dark));
        }
        appThemeMode().set(ThemeMode::light);
        settleFrames();
    }

    // A click into the chat list's search field (on its text or on its icon) keeps the
    // keyboard there: every typed letter lands in the field, even with a chat open.
    void aClickedSearchFieldTakesTypedText_data()
    {
        QTest::addColumn<bool>("onIcon");
        QTest::newRow("click on the text") << false;
        QTest::newRow("click on the icon") << true;
    }
    void aClickedSearchFieldTakesTypedText()
    {
        QFETCH(bool, onIcon);
        open(QSize(1200, 800));
        h->openThread(h->threads().value(QStringLiteral("u:bob")));
        settle();
        SearchField *search = page->frame()->chatList()->search();
        if (onIcon)
            QTest::mouseClick(search, Qt::LeftButton, {}, QPoint(dpi(34), search->height() / 2));
        else
            QTest::mouseClick(search->edit(), Qt::LeftButton);
        settle();
        QVERIFY(search->edit()->hasFocus());
        for (const QChar c : QStringLiteral("car")) {
            QTest::keyClicks(QApplication::focusWidget(), QString(c));
            settle();
        }
        QCOMPARE(search->edit()->text(), QStringLiteral("car"));
        QCOMPARE(h->listSearchText().text(), QStringLiteral("car"));
        QVERIFY(search->edit()->hasFocus());
        // Escape still empties the field first.
        QTest::keyClick(search->edit(), Qt::Key_Escape);
        settle();
        QCOMPARE(h->listSearchText().text(), QString());
    }

    // The single pane's tab bar is reached and used from the keyboard.
    void theTabBarIsUsedFromTheKeyboard()
    {
        open(QSize(600, 800));
        auto *bar = qobject_cast<JbTabBar *>(page->frame()->tabBar());
        QVERIFY(bar && bar->isVisible());
        MvPressable *friends = bar->button(1);
        QVERIFY(friends);
        QCOMPARE(friends->accessibleName(), QStringLiteral("好友"));
        friends->setFocus(Qt::TabFocusReason);
        QTest::keyClick(friends, Qt::Key_Return);
        settle();
        QCOMPARE(h->screen().tab, tabAtPosition(1));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), bar->button(0));
        QTest::keyClick(bar->button(0), Qt::Key_Space);
        settle();
        QCOMPARE(h->screen().tab, tabAtPosition(0));
    }

    // The single pane's tab bar is not kept up to date while the split layout hides it:
    // once a narrower window shows it, it holds every tab and marks the one chosen meanwhile.
    void theTabBarShownLateMarksTheTabChosenMeanwhile()
    {
        open(QSize(1200, 800));
        auto *bar = qobject_cast<JbTabBar *>(page->frame()->tabBar());
        QVERIFY(bar && !bar->isVisible());
        h->navigation().onTab(tabAtPosition(1));
        settle();
        page->resize(600, 800);
        settle();
        QVERIFY(bar->isVisible());
        for (int position = 0; position < 4; ++position) {
            QVERIFY(bar->button(position));
            QCOMPARE(bar->button(position)->accessibleDescription(),
                     position == 1 ? QStringLiteral("selected") : QString());
        }
        QCOMPARE(bar->button(1)->accessibleName(), QStringLiteral("好友"));
    }

    // The open chat's actions are bound once: a change of the controller's state gives the
    // view new values and leaves it the actions it holds, which still act on the chat;
    // another chat, or a layout that offers other actions, binds them anew.
    void chatActionsBoundOncePerChat_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a new message") << "message";
        QTest::newRow("a draft") << "draft";
        QTest::newRow("a reply") << "reply";
        QTest::newRow("a state change naming nothing") << "plain";
    }

    void chatActionsBoundOncePerChat()
    {
        QFETCH(QString, change);
        open(QSize(1200, 800));
        const ThreadPtr bob = h->threads().value(QStringLiteral("u:bob"));
        h->openThread(bob);
        settle();
        ConversationView *view = page->frame()->conversation();
        QVERIFY(view);
        const int64_t bound = h->chatActionsBound();
        const int shown = int(view->state()->inputs().messages.size());

        const TextMessage first = bob->messages.first();
        if (change == QLatin1String("message")) {
            h->setState([&] {
                bob->messages.append(text(QStringLiteral("m-more"), QStringLiteral("bob"), QStringLiteral("alice"),
                                          QStringLiteral("more"), 4000));
            });
        } else if (change == QLatin1String("draft")) {
            h->setState([&] { bob->draft = QStringLiteral("later"); });
        } else if (change == QLatin1String("reply")) {
            view->state()->inputs().onReply(first);
        } else {
            h->setState();
        }
        settle();

        QCOMPARE(page->frame()->conversation(), view);
        QCOMPARE(h->chatActionsBound(), bound);
        const Conversation &in = view->state()->inputs();
        QCOMPARE(int(in.messages.size()), shown + (change == QLatin1String("message") ? 1 : 0));
        QCOMPARE(in.replyLabel.isEmpty(), change != QLatin1String("reply"));
        // The actions held still act on this chat.
        QVERIFY(in.onSend && in.onEscape && in.onChatMenu && in.clock);
        QVERIFY(!in.onBack); // none in the split layout
        in.onToggleSelect(first);
        settle();
        QVERIFY(h->screen().selection.contains(first.clientMsgID()));
        QVERIFY(view->state()->inputs().selection.contains(first.clientMsgID()));
        QCOMPARE(h->chatActionsBound(), bound);

        // The single pane offers the way back: bound anew, and held from then on.
        page->resize(600, 800);
        settle();
        QCOMPARE(h->chatActionsBound(), bound + 1);
        QVERIFY(page->frame()->conversation()->state()->inputs().onBack);
        page->resize(1200, 800);
        settle();
        // Another chat binds its own.
        const int64_t before = h->chatActionsBound();
        h->openThread(h->threads().value(QStringLiteral("u:carol")));
        settle();
        QCOMPARE(h->chatActionsBound(), before + 1);
        QCOMPARE(page->frame()->conversation()->state()->inputs().threadKey, QStringLiteral("u:carol"));
        // A record put in the open chat's place gets actions bound to it: a draft typed
        // then lands in the record the list holds.
        const ThreadPtr carol = h->threads().value(QStringLiteral("u:carol"));
        auto fresh = std::make_shared<Thread>(*carol);
        h->setState([&] {
            h->threads().insert(fresh->key(), fresh);
            h->changeScreen([&](HomeScreenModel &s) { s.activeKey = fresh->key(); });
        });
        settle();
        QCOMPARE(h->chatActionsBound(), before + 2);
        page->frame()->conversation()->state()->inputs().onDraftChanged(QStringLiteral("to the new record"));
        QCOMPARE(fresh->draft, QStringLiteral("to the new record"));
        QVERIFY(carol->draft.isEmpty());
    }

    void splitAndSinglePane()
    {
        open(QSize(1200, 800));
        QVERIFY(h->screen().pane.split);
        QVERIFY(page->frame()->rail()->isVisible());
        QVERIFY(!page->frame()->tabBar()->isVisible());
        QCOMPARE(h->screen().listWidth, 420.0);
        page->resize(600, 800);
        settle();
        QVERIFY(!h->screen().pane.split);
        QVERIFY(page->frame()->tabBar()->isVisible());
        QVERIFY(!page->frame()->rail()->isVisible());
        QCOMPARE(page->frame()->slide(), 0.0);
        h->openThread(h->threads().value(QStringLiteral("u:bob")));
        settle();
        QVERIFY(h->screen().chatOpen);
        QCOMPARE(page->frame()->slide(), 1.0);
        QCOMPARE(page->frame()->chatView()->x(), 0);
        // Escape in the single pane leaves the chat; the active key stays.
        QVERIFY(h->navigation().escape());
        settle();
        QVERIFY(!h->screen().chatOpen);
        QCOMPARE(h->screen().activeKey.value_or(QString()), QStringLiteral("u:bob"));
        QCOMPARE(page->frame()->slide(), 0.0);
        QVERIFY(!h->navigation().escape()); // nothing left to undo
    }

    void ctrlTabSteps()
    {
        open(QSize(1200, 800));
        QTest::keyClick(page->frame()->chatList(), Qt::Key_Tab, Qt::ControlModifier);
        settle();
        QCOMPARE(h->screen().activeKey.value_or(QString()), QStringLiteral("g:g1"));
        QTest::keyClick(page->frame()->chatList(), Qt::Key_Tab, Qt::ControlModifier);
        settle();
        QCOMPARE(h->screen().activeKey.value_or(QString()), QStringLiteral("u:bob"));
        QTest::keyClick(page->frame()->chatList(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        settle();
        QCOMPARE(h->screen().activeKey.value_or(QString()), QStringLiteral("g:g1"));
        // Ctrl+Shift+Tab from the first wraps to the last (the saved messages).
        QTest::keyClick(page->frame()->chatList(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        settle();
        QCOMPARE(h->screen().activeKey.value_or(QString()), QStringLiteral("u:alice"));
        // Opening a group from the friends tab goes to the chats tab; a direct chat keeps it.
        h->navigation().onTab(1);
        h->keys().stepChat(1); // stepping keeps the tab
        QCOMPARE(h->screen().tab, 1);
        h->openThread(h->threads().value(QStringLiteral("g:g1")));
        QCOMPARE(h->screen().tab, 0);
        h->navigation().onTab(1);
        h->openThread(h->threads().value(QStringLiteral("u:bob")));
        QCOMPARE(h->screen().tab, 1);
    }

    void escapeOrderAndDraft()
    {
        open(QSize(1200, 800));
        QString composer;
        h->attachComposer([&] { return composer; }, [&](const QString &t) { composer = t; });
        h->openThread(h->threads().value(QStringLiteral("u:bob")));
        composer = QStringLiteral("half a thought");
        h->openThread(h->threads().value(QStringLiteral("u:carol")));
        QCOMPARE(h->threads().value(QStringLiteral("u:bob"))->draft, QStringLiteral("half a thought"));
        QCOMPARE(composer, QString());
        // Reopening the open chat leaves the composer alone.
        composer = QStringLiteral("typing");
        h->openThread(h->threads().value(QStringLiteral("u:carol")));
        QCOMPARE(composer, QStringLiteral("typing"));
        // Selection first, then the reply target, then the chat.
        h->changeScreen([&](HomeScreenModel &s) { s.selection.insert(QStringLiteral("m-carol")); });
        h->changeScreen([&](HomeScreenModel &s) { s.replyTo = h->threads().value(QStringLiteral("u:carol"))->messages.first(); });
        QVERIFY(h->navigation().escape());
        QVERIFY(h->screen().selection.isEmpty());
        QVERIFY(h->screen().replyTo);
        QVERIFY(h->navigation().escape());
        QVERIFY(!h->screen().replyTo);
        QVERIFY(h->navigation().escape());
        QVERIFY(!h->screen().activeKey);
        QVERIFY(!h->navigation().escape()); // split, nothing open
    }

    void pickFromSidePageShowsTheChat()
    {
        open(QSize(1200, 800));
        h->navigation().onTab(1);
        h->changeScreen([&](HomeScreenModel &s) { s.sidePage = SidePage::groups; });
        settle();
        QVERIFY(page->frame()->detail());
        GroupRoom g;
        g.groupID = QStringLiteral("g1");
        g.name = QStringLiteral("Team");
        h->pages().closeSide(QVariant::fromValue(g));
        settle();
        // The groups list is not put back over the picked chat.
        QVERIFY(!h->screen().sidePage);
        QCOMPARE(h->screen().chatOrigin.value_or(QString()), QStringLiteral("groups"));
        QCOMPARE(h->screen().tab, 1);
        QVERIFY(!page->frame()->detail());
    }

    void settingsSectionsInTheDetailPane()
    {
        open(QSize(1200, 800));
        h->navigation().onTab(2);
        startDetached(h->pages().openNotifications());
        settle();
        QCOMPARE(h->screen().settingsSection, std::optional<SettingsSection>(SettingsSection::notifications));
        SettingsDetail *detail = page->frame()->detail();
        QVERIFY(detail);
        // Escape closes the section; the host reports nothing twice.
        QVERIFY(h->navigation().escape());
        settle();
        QVERIFY(!h->screen().settingsSection);
        QVERIFY(!page->frame()->detail());
    }

    void pinLimitAndHide()
    {
        open(QSize(1200, 800));
        for (int i = 0; i < 10; ++i) {
            auto t = add(*h, QStringLiteral("p%1").arg(i), false, QStringLiteral("P%1").arg(i), 100 + i);
            t->pinned = true;
        }
        const ThreadPtr bob = h->threads().value(QStringLiteral("u:bob"));
        startDetached(h->menus().threadAction(bob, QStringLiteral("pin")));
        QVERIFY(!bob->pinned);
        h->threads().value(QStringLiteral("u:p0"))->hidden = true; // a hidden pin does not count
        startDetached(h->menus().threadAction(bob, QStringLiteral("pin")));
        QVERIFY(bob->pinned);
        h->openThread(bob);
        startDetached(h->menus().threadAction(bob, QStringLiteral("hide")));
        QVERIFY(bob->hidden);
        QVERIFY(!h->screen().activeKey);
        QVERIFY(!h->screen().chatOpen);
    }

    // The ticks of a chat-list row belong to its newest message, cards included: an
    // incoming card never shows the ticks of an older message of mine.
    void rowTicksFollowTheNewestMessage_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("checks");
        QTest::newRow("text, own") << "text" << "alice" << 1;
        QTest::newRow("text, incoming") << "text" << "bob" << 0;
        QTest::newRow("sticker, own") << "sticker" << "alice" << 1;
        QTest::newRow("sticker, incoming") << "sticker" << "bob" << 0;
        QTest::newRow("channel card, own") << "channel" << "alice" << 1;
        QTest::newRow("channel card, incoming") << "channel" << "bob" << 0;
        QTest::newRow("group invitation, own") << "invite" << "alice" << 0;
        QTest::newRow("group invitation, incoming") << "invite" << "bob" << 0;
        QTest::newRow("call record, placed by me") << "call" << "alice" << 1;
        QTest::newRow("call record, placed by the peer") << "call" << "bob" << 0;
    }
    void rowTicksFollowTheNewestMessage()
    {
        QFETCH(QString, kind);
        QFETCH(QString, from);
        QFETCH(int, checks);
        open(QSize(1200, 800));
        const ThreadPtr bob = h->threads().value(QStringLiteral("u:bob"));
        const QString to = from == QLatin1String("alice") ? QStringLiteral("bob") : QStringLiteral("alice");
        // An older message of mine, sent and not yet answered.
        TextMessage::Extra older;
        older.seq = 10;
        bob->messages.append(TextMessage(QStringLiteral("mine"), QStringLiteral("alice"), QStringLiteral("bob"),
                                         QStringLiteral("see you"), 4000, {}, older));
        TextMessage::Extra x;
        x.seq = 11;
        QString body = QStringLiteral("hello");
        if (kind == QLatin1String("sticker")) {
            x.card = QStringLiteral("{\"type\":\"sticker\",\"packID\":\"p1\",\"stickerID\":\"s1\"}");
        } else if (kind == QLatin1String("channel")) {
            x.card = QStringLiteral("{\"type\":\"channel\",\"channelID\":\"c1\",\"name\":\"News\",\"public\":true,\"code\":\"k\"}");
        } else if (kind == QLatin1String("invite")) {
            x.serviceKind = QStringLiteral("group_invite");
            body = QStringLiteral("{\"groupID\":\"g7\",\"name\":\"Hikers\",\"members\":3,\"public\":false}");
        } else if (kind == QLatin1String("call")) {
            x.serviceKind = QStringLiteral("call");
            body = QStringLiteral("{\"action\":\"cancel\",\"callID\":\"c9\",\"from\":\"%1\",\"to\":\"%2\"}")
                       .arg(from, to);
        }
        bob->messages.append(TextMessage(QStringLiteral("last"), from, to, body, 5000, {}, x));
        QCOMPARE(h->rowTexts().checks(*bob), checks);
    }

    void rowTexts()
    {
        open(QSize(1200, 800));
        const ThreadPtr bob = h->threads().value(QStringLiteral("u:bob"));
        bob->messages.append(text(QStringLiteral("m2"), QStringLiteral("alice"), QStringLiteral("bob"),
                                  QStringLiteral("line one\nline two"), 4000, {}, QStringLiteral("pending")));
        QCOMPARE(h->rowTexts().preview(*bob), QStringLiteral("line one line two"));
        QCOMPARE(h->rowTexts().checks(*bob), -1);
        bob->messages.last() = text(QStringLiteral("m2"), QStringLiteral("alice"), QStringLiteral("bob"),
                                    QStringLiteral("x"), 4000, {}, QStringLiteral("failed"));
        QCOMPARE(h->rowTexts().checks(*bob), -2);
        const ThreadPtr empty = std::make_shared<Thread>(QStringLiteral("dan"), false, QStringLiteral("Dan"));
        QCOMPARE(h->rowTexts().preview(*empty), QStringLiteral("开始聊天"));
        const ThreadPtr group = std::make_shared<Thread>(QStringLiteral("g9"), true, QStringLiteral("G"));
        QCOMPARE(h->rowTexts().preview(*group), QStringLiteral("群聊"));
        group->messages = {text(QStringLiteral("g-1"), QStringLiteral("alice"), {}, QStringLiteral("mine"), 10,
                                QStringLiteral("g9"))};
        QCOMPARE(h->rowTexts().preview(*group), QStringLiteral("我：mine"));
        QVERIFY(h->rowTexts().groupMark(*group));
        QVERIFY(!h->rowTexts().groupMark(*bob));
        // Typing and reactions never become the preview.
        TextMessage::Extra react;
        react.serviceKind = QStringLiteral("react");
        group->messages.append(TextMessage(QStringLiteral("g-2"), QStringLiteral("bob"), {}, QStringLiteral("{}"), 11,
                                           QStringLiteral("g9"), react));
        QCOMPARE(h->rowTexts().preview(*group), QStringLiteral("我：mine"));
        mvApplyLang(MvLang::en);
        QCOMPARE(h->rowTexts().preview(*empty), L(QStringLiteral("开始聊天")));
        QVERIFY(!h->rowTexts().preview(*empty).contains(QStringLiteral("开始")));
        mvApplyLang(MvLang::zh);
    }

    // What replaces what, and how: in the split layout the detail area cross-fades
    // whatever its subject (a chat, a side page, a settings section); in the single pane
    // only a chat opened through pushNext pushes in over the shown one, any other chat
    // changes in place. Once a switch has run nothing of the old picture is left and the
    // new pane stands settled in its place.
    void paneSwitches_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("switches");
        QTest::addColumn<bool>("pushes");
        QTest::newRow("split: another chat") << QSize(1200, 800) << "chat" << true << false;
        QTest::newRow("split: pushNext changes nothing") << QSize(1200, 800) << "pushed chat" << true << false;
        QTest::newRow("split: a side page") << QSize(1200, 800) << "side page" << true << false;
        QTest::newRow("split: a settings section") << QSize(1200, 800) << "settings" << true << false;
        QTest::newRow("single: pushed chat") << QSize(600, 800) << "pushed chat" << true << true;
        QTest::newRow("single: another chat in place") << QSize(600, 800) << "chat" << false << false;
    }
    void paneSwitches()
    {
        QFETCH(QSize, size);
        QFETCH(QString, to);
        QFETCH(bool, switches);
        QFETCH(bool, pushes);
        open(size);
        h->openThread(h->threads().value(QStringLiteral("u:bob")));
        settle();
        QVERIFY(page->frame()->conversation());
        QVERIFY(!page->frame()->leavingPane());
        struct MotionOn {
            MotionOn() { setMotionEnabled(true); }
            ~MotionOn() { setMotionEnabled(false); }
        } motion;
        const int64_t serial = h->screen().chatSwitchSerial;
        const int played = page->frame()->switchesPlayed();
        if (to == QLatin1String("side page")) {
            h->changeScreen([&](HomeScreenModel &s) { s.sidePage = SidePage::groups; });
        } else if (to == QLatin1String("settings")) {
            h->navigation().onTab(2);
            startDetached(h->pages().openNotifications());
        } else {
            if (to == QLatin1String("pushed chat"))
                h->navigation().pushNext(QStringLiteral("u:carol"));
            h->openThread(h->threads().value(QStringLiteral("u:carol")));
        }
        settle();
        QCOMPARE(h->screen().chatSwitchSerial != serial, pushes);
        // Played once (a slow machine may already have finished it).
        QCOMPARE(page->frame()->switchesPlayed() - played, switches ? 1 : 0);
        ConversationView *chat = page->frame()->conversation();
        if (pushes && page->frame()->leavingPane())
            QVERIFY(chat->x() > 0); // the new chat enters from the right
        QTRY_VERIFY(!page->frame()->leavingPane());
        if (SettingsDetail *detail = page->frame()->detail()) {
            QVERIFY(to == QLatin1String("side page") || to == QLatin1String("settings"));
            QVERIFY(!detail->graphicsEffect());
            QCOMPARE(detail->geometry(), page->frame()->chatView()->geometry());
            QVERIFY(!page->frame()->chatView()->isVisible());
        } else {
            QCOMPARE(chat->state()->inputs().threadKey, QStringLiteral("u:carol"));
            QVERIFY(!chat->graphicsEffect());
            QCOMPARE(chat->pos(), QPoint(0, 0));
            QCOMPARE(page->frame()->slide(), 1.0);
        }
    }

    // The single pane's edge swipe: a horizontal drag from the open chat's left edge
    // slides it; released below 72 % shown or flung right it leaves (the chat stays the
    // active one), otherwise it springs back. Presses that do not become a horizontal
    // drag reach what lies under the strip.
    void edgeSwipe_data()
    {
        QTest::addColumn<int>("startX");
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<int>("ms");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("passes");
        // 600 px wide: 180 px is 30 %, 120 px 20 %.
        QTest::newRow("released at 30 % closes") << 10 << 180 << 0 << 600 << true << false;
        QTest::newRow("released at 20 % springs back") << 10 << 120 << 0 << 600 << false << false;
        QTest::newRow("a fast flick closes") << 10 << 60 << 0 << 40 << true << false;
        QTest::newRow("dragged back left stays") << 30 << -20 << 0 << 300 << false << false;
        QTest::newRow("a click passes through") << 10 << 0 << 0 << 100 << false << true;
        QTest::newRow("a vertical drag passes through") << 10 << 4 << 120 << 300 << false << true;
        QTest::newRow("outside the strip nothing slides") << 60 << 200 << 0 << 600 << false << true;
    }
    void edgeSwipe()
    {
        QFETCH(int, startX);
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(int, ms);
        QFETCH(bool, closes);
        QFETCH(bool, passes);
        open(QSize(600, 800));
        h->openThread(h->threads().value(QStringLiteral("u:bob")));
        settle();
        QCOMPARE(page->frame()->slide(), 1.0);
        QWidget *over = page->frame()->chatView();
        const QPoint start(startX, 300);
        QWidget *target = over->childAt(start);
        QVERIFY(target);
        // What reaches the widget under the pointer.
        struct Probe : QObject {
            int releases = 0;
            int moves = 0;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::MouseButtonRelease)
                    ++releases;
                if (e->type() == QEvent::MouseMove)
                    ++moves;
                return false;
            }
        } probe;
        target->installEventFilter(&probe);
        auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons, quint64 time) {
            // The frame stands still while the chat slides under the pointer.
            const QPointF global = page->frame()->mapToGlobal(QPointF(at));
            QMouseEvent e(type, target->mapFromGlobal(global), global,
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
            e.setTimestamp(time);
            QApplication::sendEvent(target, &e);
        };
        quint64 t = 1000;
        send(QEvent::MouseButtonPress, start, Qt::LeftButton, t);
        const int steps = 10;
        for (int i = 1; i <= steps; ++i) {
            if (dx == 0 && dy == 0)
                break;
            send(QEvent::MouseMove, start + QPoint(dx * i / steps, dy * i / steps), Qt::LeftButton,
                 t + quint64(ms * i / steps));
        }
        if (!passes && dx > 0)
            QCOMPARE(page->frame()->slide(), 1.0 - dx / 600.0);
        send(QEvent::MouseButtonRelease, start + QPoint(dx, dy), Qt::NoButton, t + quint64(ms));
        settle();
        target->removeEventFilter(&probe);
        QCOMPARE(h->screen().chatOpen, !closes);
        QCOMPARE(h->screen().activeKey.value_or(QString()), QStringLiteral("u:bob"));
        QCOMPARE(page->frame()->slide(), closes ? 0.0 : 1.0);
        // The widget under the pointer sees its press end once, through or cancelled.
        QCOMPARE(probe.releases, 1);
        if (passes && (dx != 0 || dy != 0))
            QCOMPARE(probe.moves, steps);
    }

    // The "新建" menu offers only the entries that have an action; without any, there is
    // no button. A picked entry runs its own action once.
    void newMenuOffersWhatHasAnAction_data()
    {
        QTest::addColumn<QList<bool>>("acting");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("all") << QList<bool>{true, true, true} << QStringList{"扫一扫", "添加好友", "创建新群"};
        QTest::newRow("the first only") << QList<bool>{true, false, false} << QStringList{"扫一扫"};
        QTest::newRow("the last only") << QList<bool>{false, false, true} << QStringList{"创建新群"};
        QTest::newRow("none") << QList<bool>{false, false, false} << QStringList{};
    }
    void newMenuOffersWhatHasAnAction()
    {
        QFETCH(QList<bool>, acting);
        QFETCH(QStringList, offered);
        OverlayHost window;
        window.resize(600, 400);
        auto *header = new ListHeader(QStringLiteral("聊天"));
        window.navigator()->pushRoute(header, RouteOptions::page(QStringLiteral("/list")));
        window.show();
        settle();
        const QStringList labels{"扫一扫", "添加好友", "创建新群"};
        QStringList ran;
        QList<ListHeader::NewItem> items;
        for (int i = 0; i < labels.size(); ++i) {
            const QString label = labels.at(i);
            items.append({int(JbIcon::QrCode), label, acting.at(i) ? std::function<void()>([&ran, label] { ran << label; })
                                                                  : std::function<void()>()});
        }
        header->setNewItems(items);
        settle();
        QCOMPARE(header->newButton()->isVisible(), !offered.isEmpty());
        if (offered.isEmpty())
            return;
        QTest::mouseClick(header->newButton(), Qt::LeftButton);
        AnchoredMenuLayer *layer = nullptr;
        QTRY_VERIFY((layer = qobject_cast<AnchoredMenuLayer *>(window.navigator()->current()->page())) != nullptr);
        QStringList shown;
        for (QWidget *entry : layer->card()->entries())
            shown << entry->accessibleName();
        QCOMPARE(shown, offered);
        QTest::mouseClick(layer->card()->entries().constLast(), Qt::LeftButton);
        QTRY_COMPARE(ran, QStringList{offered.constLast()});
    }

    // With ZINDLE_GRAB_DIR set: PNGs of the home screen wide and narrow, light and dark,
    // in Chinese and English, to look at.
    void grabs()
    {
        const QString out = qEnvironmentVariable("ZINDLE_GRAB_DIR");
        if (out.isEmpty())
            QSKIP("ZINDLE_GRAB_DIR not set");
        for (const MvLang lang : {MvLang::zh, MvLang::en}) {
            mvApplyLang(lang);
            for (const bool dark : {false, true}) {
                for (const QSize size : {QSize(1200, 800), QSize(600, 800)}) {
                    open(size);
                    setThemeOverride(page.get(), dark);
                    const ThreadPtr bob = h->threads().value(QStringLiteral("u:bob"));
                    bob->messages.append(text(QStringLiteral("b2"), QStringLiteral("alice"), QStringLiteral("bob"),
                                              QStringLiteral("周末一起去爬山吗？ Hiking this weekend?"), 3500));
                    add(*h, QStringLiteral("alice"), false, QStringLiteral("me"), 800);
                    add(*h, QStringLiteral("zindle-official"), false, QString(), 600, 1)->muted = true;
                    add(*h, QStringLiteral("g2"), true, QStringLiteral("产品讨论组"), 2500, 12)->pinned = true;
                    h->openThread(bob);
                    settle();
                    QVERIFY(zt::settleScreen(page.get())); // the chat's opening fade runs to its end
                    const QString look = QStringLiteral("%1_%2.png").arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                                         lang == MvLang::zh ? QStringLiteral("zh") : QStringLiteral("en"));
                    if (size.width() < 640) {
                        QVERIFY(page->grab().save(out + QStringLiteral("/home_narrow_chat_") + look));
                        h->leaveChat();
                        settle();
                    }
                    const QString name = out + (size.width() >= 640 ? QStringLiteral("/home_wide_") : QStringLiteral("/home_narrow_")) + look;
                    QVERIFY(page->grab().save(name));
                    cleanup();
                }
            }
        }
        mvApplyLang(MvLang::zh);
    }

    void chatHeads()
    {
        open(QSize(1200, 800));
        const ThreadPtr saved = std::make_shared<Thread>(QStringLiteral("alice"), false, QStringLiteral("me"));
        saved->messages = {text(QStringLiteral("s1"), QStringLiteral("alice"), QStringLiteral("alice"), QStringLiteral("a"), 1),
                           text(QStringLiteral("s2"), QStringLiteral("alice"), QStringLiteral("alice"), QStringLiteral("b"), 2)};
        TextMessage::Extra notice;
        notice.serviceKind = QStringLiteral("notice");
        saved->messages.append(TextMessage(QStringLiteral("s3"), QStringLiteral("alice"), QStringLiteral("alice"),
                                           QStringLiteral("n"), 3, {}, notice));
        // A group's invitation card (a pasted group link) shows as a message and counts.
        TextMessage::Extra invite;
        invite.serviceKind = QStringLiteral("group_invite");
        saved->messages.append(TextMessage(QStringLiteral("s4"), QStringLiteral("alice"), QStringLiteral("alice"),
                                           QStringLiteral("{}"), 4, {}, invite));
        ChatHead head = chatHeadOf(*h, *saved);
        QCOMPARE(head.title, QStringLiteral("收藏夹"));
        QCOMPARE(head.subtitle, QStringLiteral("3 条消息"));
        QCOMPARE(savedMessageCount(*saved), 3);
        const ThreadPtr group = h->threads().value(QStringLiteral("g:g1"));
        head = chatHeadOf(*h, *group);
        QCOMPARE(head.subtitle, QStringLiteral("1 位成员"));
        QVERIFY(head.reactionsOn);
        auto room = std::make_shared<GroupRoom>();
        room->groupID = QStringLiteral("g1");
        room->memberCount = 5;
        room->status = 3;
        h->account().people().setGroups(QList<Ref<GroupRoom>>{room});
        QCOMPARE(chatHeadOf(*h, *group).subtitle, QStringLiteral("5 位成员 · 禁言"));
        const ThreadPtr announce = std::make_shared<Thread>(QStringLiteral("zindle-official"), false, QString());
        head = chatHeadOf(*h, *announce);
        QCOMPARE(head.title, QStringLiteral("官方公告"));
        QVERIFY(head.readOnly);
        QCOMPARE(chatHeadOf(*h, *h->threads().value(QStringLiteral("u:carol"))).subtitle, QStringLiteral("还不是好友"));
    }

};

ZINDLE_TEST(TestHomeFrame)
#include "tst_home_frame.moc"
