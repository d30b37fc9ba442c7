// The moments pages by keyboard alone: on the feed, a person's page, a post's detail,
// the notices, the privacy settings, the tags, the comment sheet and a post's menu,
// Tab and Shift+Tab go round every control, each named for screen readers; Enter or
// Space works the one it is on, and Escape closes the sheet or menu that opened.

#include "test_main.h"

#include "social_fixture.h"
#include "ui/ui_fixture.h"

#include "core/lang.h"
#include "moments/moments_hub.h"
#include "moments/pages/moment_card.h"
#include "moments/pages/moment_cover.h"
#include "moments/pages/moment_detail_page.h"
#include "moments/pages/moment_input.h"
#include "moments/pages/moment_page_parts.h"
#include "moments/pages/moment_tags_page.h"
#include "moments/pages/moment_views.h"
#include "moments/pages/moments_feed.h"
#include "moments/pages/moments_inbox_page.h"
#include "moments/pages/moments_privacy_page.h"
#include "moments/pages/user_moments_page.h"
#include "services/social_api.h"
#include "ui/toolkit/navigator.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace mv;
using namespace st;

namespace {

bool keyStop(const QWidget *w)
{
    return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
}

// Where a widget sits on screen, to tell the order the stops are drawn in.
QString keyName(const QWidget *w)
{
    return w->accessibleName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) + QStringLiteral("?")
                                         : w->accessibleName();
}

// Goes round `within` with Tab (or Shift+Tab) from the focused stop (else its first),
// until the focus comes back to where it started or leaves; gives the stops reached,
// in order.
QList<QWidget *> keyRound(QWidget *within, bool back)
{
    QWidget *start = QApplication::focusWidget();
    if (!start || !within->isAncestorOf(start) || !keyStop(start)) {
        start = nullptr;
        for (QWidget *w : within->findChildren<QWidget *>())
            if (!start && keyStop(w))
                start = w;
    }
    QList<QWidget *> reached;
    if (!start)
        return reached;
    start->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    for (int step = 0; step < 80; ++step) {
        QWidget *at = QApplication::focusWidget();
        if (!at || !within->isAncestorOf(at) || (step > 0 && at == start))
            break;
        if (!reached.contains(at))
            reached << at;
        QTest::keyClick(at, Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
    }
    return reached;
}

QStringList keyNames(const QList<QWidget *> &widgets)
{
    QStringList out;
    for (const QWidget *w : widgets)
        out << keyName(w);
    return out;
}

// The stop whose name is the given one or starts with it.
QWidget *keyFind(const QList<QWidget *> &stops, const QString &name)
{
    for (QWidget *w : stops)
        if (w->accessibleName().startsWith(name))
            return w;
    return nullptr;
}

QString keyPost(MomentsHub &hub, const QString &text)
{
    MomentDraft d;
    d.text = text;
    return valueOf(hub.api().create(MomentsHub::createBody(d))).id;
}

// Ann and bob, friends: a post of each, bob's like and comment on Ann's, Ann's comment
// on bob's; Ann's hub (her name "Ann").
struct KeyWorld {
    KeyWorld()
    {
        service.server.recordRequests(true);
        ann = service.account(QStringLiteral("ann"));
        bob = service.account(QStringLiteral("bob"));
        service.server.makeFriends(ann.userID, bob.userID);
        hub = std::make_unique<MomentsHub>(ann.session, std::make_shared<SocialApi>(ann.session));
        bobHub = std::make_unique<MomentsHub>(bob.session, std::make_shared<SocialApi>(bob.session));
        MomentsHub::Inputs hin;
        hin.me = [] { return std::pair<QString, QString>(QString(), QStringLiteral("Ann")); };
        hub->setInputs(hin);
        bobPost = keyPost(*bobHub, QStringLiteral("by the river, see https://example.com/river"));
        annPost = keyPost(*hub, QStringLiteral("a quiet morning"));
        (void)valueOf(bobHub->api().like(annPost, true));
        (void)valueOf(bobHub->api().comment(annPost, QStringLiteral("lovely")));
        (void)valueOf(hub->api().comment(bobPost, QStringLiteral("nice one")));
    }
    Service service;
    Account ann;
    Account bob;
    std::unique_ptr<MomentsHub> hub;
    std::unique_ptr<MomentsHub> bobHub;
    QString bobPost;
    QString annPost;
};

} // namespace

class TestMomentKeys : public QObject {
    Q_OBJECT
private slots:
    void init() { mvApplyLang(MvLang::zh); }
    void cleanup() { mvApplyLang(MvLang::zh); }

    // One row per page: the names Tab must reach there (a name may go on with more, as
    // a row's detail), the control Enter or Space then works and what it opens: a
    // "menu", "sheet" or "dialog" (gone again with Escape, the keys back where they
    // were) or a "page".
    void everyControlByKeyboard_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("opens");
        QTest::addColumn<QStringList>("inside"); // names reached in what opened
        QTest::newRow("feed") << "feed" << QStringList{"朋友圈", "更换封面", "Ann", "2 条新消息", "bob", "更多", "by the river"}
                              << "更多" << int(Qt::Key_Return) << "menu" << QStringList{"赞", "评论"};
        QTest::newRow("feed, notice pill") << "feed" << QStringList{"2 条新消息"} << "2 条新消息" << int(Qt::Key_Space)
                                           << "page" << QStringList{"返回"};
        QTest::newRow("feed, own post") << "feed" << QStringList{"删除"} << "删除" << int(Qt::Key_Space) << "dialog"
                                        << QStringList{"取消", "删除"};
        QTest::newRow("comment sheet") << "feed" << QStringList{"bob："} << "bob：" << int(Qt::Key_Return) << "sheet"
                                       << QStringList{"回复 bob", "表情"};
        QTest::newRow("user page") << "user" << QStringList{"返回", "发朋友圈", "更多", "Ann"} << "更多"
                                   << int(Qt::Key_Space) << "menu" << QStringList{"消息", "朋友圈设置"};
        QTest::newRow("detail") << "detail" << QStringList{"返回", "更多", "bob", "写评论"} << "写评论"
                                << int(Qt::Key_Return) << "sheet" << QStringList{"评论", "表情"};
        QTest::newRow("detail menu") << "detail" << QStringList{"更多"} << "更多" << int(Qt::Key_Return) << "menu"
                                     << QStringList{"转发给朋友", "复制文字", "举报"};
        QTest::newRow("notices") << "inbox" << QStringList{"返回", "bob 赞", "bob lovely"} << "bob 赞"
                                 << int(Qt::Key_Return) << "page" << QStringList{};
        QTest::newRow("privacy") << "privacy"
                                 << QStringList{"返回", "不让他（她）看", "不看他（她）", "允许朋友查看朋友圈的范围",
                                                "允许陌生人查看十条朋友圈", "标签"}
                                 << "允许朋友查看朋友圈的范围" << int(Qt::Key_Space) << "dialog"
                                 << QStringList{"✓ 全部", "最近半年", "最近一个月", "最近三天", "取消"};
        QTest::newRow("tags") << "tags" << QStringList{"返回", "新建", "Family (1)"} << "新建" << int(Qt::Key_Return)
                              << "page" << QStringList{"返回", "保存", "标签名字"};
    }
    void everyControlByKeyboard()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, expected);
        QFETCH(QString, press);
        QFETCH(int, key);
        QFETCH(QString, opens);
        QFETCH(QStringList, inside);

        KeyWorld world;
        Service &service = world.service;
        const Account &ann = world.ann;
        const Account &bob = world.bob;
        MomentsHub &hub = *world.hub;
        const QString bobPost = world.bobPost;

        uitest::Stage stage(QSize(480, 900));
        stage.top.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&stage.top));
        QWidget *shown = nullptr;
        if (page == QLatin1String("feed")) {
            auto *feed = new MomentsFeed;
            QPointer<MomentsHub> guard(&hub);
            const QString myID = ann.userID;
            // As the moments tab shows it: the cover, and the pill of unread notices.
            Navigator *nav = stage.nav;
            feed->setLead(QStringLiteral("cover"), [guard, myID, nav]() -> QWidget * {
                MomentCover::Inputs c;
                c.hub = guard;
                c.userID = myID;
                c.name = QStringLiteral("Ann");
                c.onOwner = [] {};
                auto *column = new QWidget;
                auto *l = new QVBoxLayout(column);
                l->setContentsMargins(0, 0, 0, 0);
                l->addWidget(new MomentCover(c));
                l->addWidget(momentNoticePill(2, [guard, nav] {
                    nav->push(new MomentsInboxPage(guard), RouteOptions::page(QStringLiteral("inbox")));
                }));
                return column;
            });
            stage.nav->push(feed, RouteOptions::page(QStringLiteral("feed")));
            feed->setHub(&hub);
            QVERIFY(QTest::qWaitFor([&] { return feed->list()->posts().size() == 2; }, 5000));
            feed->view()->ensureLayout();
            shown = feed;
        } else if (page == QLatin1String("user")) {
            UserMomentsPage::Inputs in;
            in.hub = &hub;
            in.userID = ann.userID;
            in.onCompose = [](QWidget *) {};
            auto *user = new UserMomentsPage(in);
            stage.nav->push(user, RouteOptions::page(QStringLiteral("user")));
            QVERIFY(QTest::qWaitFor([&] { return !user->feed()->list()->loading(); }, 5000));
            user->feed()->view()->ensureLayout();
            shown = user;
        } else if (page == QLatin1String("detail")) {
            auto *detail = new MomentDetailPage(&hub, bobPost, std::nullopt);
            stage.nav->push(detail, RouteOptions::page(QStringLiteral("detail")));
            QVERIFY(QTest::qWaitFor([&] { return detail->post().has_value() && detail->card(); }, 5000));
            shown = detail;
        } else if (page == QLatin1String("inbox")) {
            auto *inbox = new MomentsInboxPage(&hub);
            stage.nav->push(inbox, RouteOptions::page(QStringLiteral("inbox")));
            QVERIFY(QTest::qWaitFor([&] { return !inbox->loading() && inbox->rows().size() == 2; }, 5000));
            shown = inbox;
        } else if (page == QLatin1String("privacy")) {
            auto *privacy = new MomentsPrivacyPage(&hub);
            stage.nav->push(privacy, RouteOptions::page(QStringLiteral("privacy")));
            QVERIFY(QTest::qWaitFor([&] { return privacy->prefs().has_value(); }, 5000));
            shown = privacy;
        } else if (page == QLatin1String("tags")) {
            (void)valueOf(hub.api().saveTag(QString(), {bob.userID}, QStringLiteral("Family")));
            auto *tags = new MomentTagsPage(&hub);
            stage.nav->push(tags, RouteOptions::page(QStringLiteral("tags")));
            QVERIFY(QTest::qWaitFor([&] { return !tags->loading() && tags->tags().size() == 1; }, 5000));
            shown = tags;
        }
        QVERIFY(shown);
        QVERIFY(QTest::qWaitFor([&] { return shown->mapTo(&stage.top, QPoint()).x() == 0; }));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();

        // Round the page both ways: every stop named, the same stops either way, and
        // every control that takes the keyboard among them.
        const QList<QWidget *> forth = keyRound(shown, false);
        const QList<QWidget *> back = keyRound(shown, true);
        const QString seen = keyNames(forth).join(QStringLiteral(" | "));
        for (const QWidget *w : forth)
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(QStringLiteral("unnamed: ") + seen));
        for (const QString &name : expected)
            QVERIFY2(keyFind(forth, name), qPrintable(name + QStringLiteral(" not in ") + seen));
        QCOMPARE(QSet<QWidget *>(back.begin(), back.end()), QSet<QWidget *>(forth.begin(), forth.end()));
        for (QWidget *w : shown->findChildren<QWidget *>())
            if (keyStop(w) && w->isVisibleTo(shown))
                QVERIFY2(forth.contains(w), qPrintable(keyName(w) + QStringLiteral(" is never reached: ") + seen));

        // Enter or Space works the control; what opens is reached and named too.
        QWidget *control = keyFind(forth, press);
        QVERIFY(control);
        const int depth = stage.nav->depth();
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control, Qt::Key(key));
        QVERIFY2(QTest::qWaitFor([&] { return stage.nav->depth() == depth + 1; }), qPrintable(press));
        QWidget *opened = stage.nav->routes().last()->page();
        const auto focusedIn = [&](QWidget *in) {
            QWidget *f = QApplication::focusWidget();
            return f && in->isAncestorOf(f) && f->isVisible();
        };
        // A menu or sheet takes the keys at once; a page at the latest with a Tab.
        if (opens == QLatin1String("page") && !QTest::qWaitFor([&] { return focusedIn(opened); }, 500))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(QTest::qWaitFor([&] { return focusedIn(opened); }));
        const QList<QWidget *> within = keyRound(opened, false);
        const QString there = keyNames(within).join(QStringLiteral(" | "));
        for (const QWidget *w : within)
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(QStringLiteral("unnamed: ") + there));
        for (const QString &name : inside)
            QVERIFY2(keyFind(within, name), qPrintable(name + QStringLiteral(" not in ") + there));
        if (opens == QLatin1String("page"))
            return;
        // While a menu, sheet or dialog is open, Tab and Shift+Tab go round its own
        // stops: from the last on to the first and back, never to the page under it
        // nor to the frame itself.
        QVERIFY2(QApplication::focusWidget() == within.first(), qPrintable(QStringLiteral("left: ") + there));
        const QList<QWidget *> withinBack = keyRound(opened, true);
        QCOMPARE(QSet<QWidget *>(withinBack.begin(), withinBack.end()), QSet<QWidget *>(within.begin(), within.end()));
        for (const QWidget *w : within)
            QVERIFY2(keyStop(w), qPrintable(keyName(w) + QStringLiteral(" is no stop: ") + there));
        within.last()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(within.last(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), within.first());
        QTest::keyClick(within.first(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), within.last());
        if (auto *sheet = qobject_cast<MomentInput *>(opened)) {
            // The emoji switch swaps the keyboard for the panel and back.
            sheet->field()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(sheet->emojiSwitch(), Qt::Key_Space);
            QVERIFY(sheet->emojiShown());
            QCOMPARE(sheet->emojiSwitch()->accessibleName(), QStringLiteral("键盘"));
            QTest::keyClick(sheet->emojiSwitch(), Qt::Key_Return);
            QVERIFY(!sheet->emojiShown());
            QVERIFY(sheet->field()->hasFocus());
        }

        // Escape closes it, with nothing chosen or sent, and the keys go back.
        const int asked = int(service.server.recordedRequests().size());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY2(QTest::qWaitFor([&] { return stage.nav->depth() == depth; }), qPrintable(press));
        QVERIFY2(QTest::qWaitFor([&] { return QApplication::focusWidget() == control; }),
                 QApplication::focusWidget() ? qPrintable(keyName(QApplication::focusWidget())) : "no focus");
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(int(service.server.recordedRequests().size()), asked);
    }

    // A switch of the privacy settings worked by keyboard: the page makes its rows anew
    // once the change is saved, and the keys stay on the switch's new row.
    void keysStayOnTheSavedSwitch()
    {
        KeyWorld world;
        uitest::Stage stage(QSize(480, 900));
        stage.top.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&stage.top));
        auto *privacy = new MomentsPrivacyPage(world.hub.get());
        stage.nav->push(privacy, RouteOptions::page(QStringLiteral("privacy")));
        QVERIFY(QTest::qWaitFor([&] { return privacy->prefs().has_value(); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return privacy->mapTo(&stage.top, QPoint()).x() == 0; }));
        const bool before = privacy->prefs()->strangers;
        const QString name = L(QStringLiteral("允许陌生人查看十条朋友圈"));
        const auto switchRow = [&]() -> QWidget * {
            for (QWidget *w : privacy->findChildren<QWidget *>())
                if (keyStop(w) && w->accessibleName().startsWith(name))
                    return w;
            return nullptr;
        };
        QPointer<QWidget> used = switchRow();
        QVERIFY(used);
        used->setFocus(Qt::TabFocusReason);
        QTest::keyClick(used, Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return privacy->prefs() && privacy->prefs()->strangers != before; }, 5000));
        QTRY_VERIFY(switchRow() && switchRow() != used);
        QTRY_COMPARE(QApplication::focusWidget(), switchRow());
    }

    // Worked by keyboard, a card keeps the keys on the control that started a like, a
    // comment or a reply once the answer has made its controls anew (they went to
    // whatever came next in the window before).
    void keysStayOnTheCard_data()
    {
        QTest::addColumn<QString>("post");  // "bob" or "ann"
        QTest::addColumn<QString>("start"); // the control the keys start on
        QTest::addColumn<int>("downs");     // Down presses in the menu, when one opens
        QTest::addColumn<QString>("typed"); // typed into the sheet, when one opens
        QTest::addColumn<QString>("shows"); // a line of the card once the answer is in
        QTest::newRow("like from the menu") << "bob" << "更多" << 0 << "" << "Ann";
        QTest::newRow("comment from the menu") << "bob" << "更多" << 1 << "hi there" << "Ann：hi there";
        QTest::newRow("reply to a comment") << "ann" << "bob：lovely" << -1 << "thanks" << "Ann 回复 bob：thanks";
    }
    void keysStayOnTheCard()
    {
        QFETCH(QString, post);
        QFETCH(QString, start);
        QFETCH(int, downs);
        QFETCH(QString, typed);
        QFETCH(QString, shows);
        KeyWorld world;
        const QString postID = post == QLatin1String("bob") ? world.bobPost : world.annPost;
        uitest::Stage stage(QSize(480, 900));
        stage.top.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&stage.top));
        auto *feed = new MomentsFeed;
        stage.nav->push(feed, RouteOptions::page(QStringLiteral("feed")));
        feed->setHub(world.hub.get());
        QVERIFY(QTest::qWaitFor([&] { return feed->list()->posts().size() == 2; }, 5000));
        feed->view()->ensureLayout();
        MomentCard *card = feed->cardOf(postID);
        QVERIFY(card);
        QWidget *control = nullptr;
        for (QWidget *w : card->findChildren<QWidget *>())
            if (!control && w->focusPolicy() != Qt::NoFocus && w->accessibleName() == start)
                control = w;
        QVERIFY(control);
        control->setFocus(Qt::TabFocusReason);
        const int depth = stage.nav->depth();
        QTest::keyClick(control, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return stage.nav->depth() == depth + 1; }));
        if (downs >= 0) { // the menu: down to the entry, Enter
            QVERIFY(QTest::qWaitFor([&] { return QApplication::focusWidget() && QApplication::focusWidget()->isVisible() &&
                                                 stage.nav->routes().last()->page()->isAncestorOf(QApplication::focusWidget()); }));
            for (int i = 0; i < downs; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        if (!typed.isEmpty()) {
            MomentInput *sheet = nullptr;
            QVERIFY(QTest::qWaitFor([&] { return (sheet = stage.top.findChild<MomentInput *>()) && sheet->field()->hasFocus(); }));
            QTest::keyClicks(sheet->field(), typed);
            QTest::keyClick(sheet->field(), Qt::Key_Return);
        }
        QVERIFY(QTest::qWaitFor([&] {
            card = feed->cardOf(postID);
            return card && (card->commentLines().contains(shows) || card->likesLine().contains(shows));
        }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return stage.nav->depth() == depth; }));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QWidget *focused = QApplication::focusWidget();
        QVERIFY2(focused && card->isAncestorOf(focused) && focused->accessibleName() == start,
                 focused ? qPrintable(keyName(focused)) : "no focus");
    }
};

ZINDLE_TEST(TestMomentKeys)
#include "tst_moment_keys.moc"
