// The forward picker: choosing within the limit, pick-all, the rows of tabs and searches,
// and the page driven by keyboard (type to search, Down into the list, Space toggles,
// Enter confirms) as a dialog on wide windows and a sheet on narrow ones.

#include "dialog_screen.h"
#include "run_task.h"
#include "test_main.h"

#include "core/lang.h"
#include "core/appearance.h"
#include "home/forward_picker.h"
#include "ui/toolkit/after_frame.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace mv;

Q_DECLARE_METATYPE(QList<int>)

namespace {

QList<ForwardTarget> sample()
{
    return {
        ForwardTarget{QStringLiteral("u1"), false, QStringLiteral("Alice"), {}, -1, 30},
        ForwardTarget{QStringLiteral("g1"), true, QStringLiteral("Alpine club"), {}, 2, 20},
        ForwardTarget{QStringLiteral("u2"), false, QStringLiteral("Bob"), {}, -1, 0},
        ForwardTarget{QStringLiteral("g2"), true, QStringLiteral("Book group"), {}, 1, 0},
        ForwardTarget{QStringLiteral("u3"), false, QStringLiteral("Carol"), {}, -1, 10},
    };
}

QStringList shown(const ForwardPicks &p)
{
    QStringList out;
    for (const ForwardRow &r : p.rows())
        out << (r.target ? p.targets().at(*r.target).id : QStringLiteral("#") + r.heading);
    return out;
}

} // namespace

class ForwardPickerTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { mvApplyLang(MvLang::zh); }

    void toggleWithinLimit_data()
    {
        QTest::addColumn<int>("max");
        QTest::addColumn<QList<int>>("taps");
        QTest::addColumn<QList<int>>("picked");
        QTest::addColumn<int>("refusals");
        QTest::newRow("single choice replaces") << 1 << QList<int>{0, 2} << QList<int>{2} << 0;
        QTest::newRow("tap again lets go") << 3 << QList<int>{0, 2, 0} << QList<int>{2} << 0;
        QTest::newRow("in choice order") << 3 << QList<int>{4, 1, 0} << QList<int>{4, 1, 0} << 0;
        QTest::newRow("over the limit refused") << 2 << QList<int>{0, 1, 2} << QList<int>{0, 1} << 1;
    }
    void toggleWithinLimit()
    {
        QFETCH(int, max);
        QFETCH(QList<int>, taps);
        QFETCH(QList<int>, picked);
        QFETCH(int, refusals);
        ForwardPicks p(sample(), max);
        int refused = 0;
        for (const int t : taps)
            if (p.toggle(t))
                ++refused;
        QCOMPARE(p.picked(), picked);
        QCOMPARE(refused, refusals);
    }

    void pickAll_data()
    {
        QTest::addColumn<int>("max");
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<QList<int>>("picked");
        QTest::addColumn<bool>("toast");
        QTest::newRow("room for all") << 5 << QList<int>{} << QList<int>{0, 2, 4} << false;
        QTest::newRow("fills up, then says so") << 2 << QList<int>{} << QList<int>{0, 2} << true;
        QTest::newRow("all chosen: all let go") << 5 << QList<int>{0, 2, 4} << QList<int>{} << false;
        QTest::newRow("keeps others, adds the rest") << 5 << QList<int>{1, 2} << QList<int>{1, 2, 0, 4} << false;
        QTest::newRow("full: nothing added") << 2 << QList<int>{1, 3} << QList<int>{1, 3} << true;
    }
    void pickAll()
    {
        QFETCH(int, max);
        QFETCH(QList<int>, before);
        QFETCH(QList<int>, picked);
        QFETCH(bool, toast);
        ForwardPicks p(sample(), max);
        for (const int i : before)
            p.toggle(i);
        const auto said = p.pickAll(p.listed(ForwardTab::Friends));
        QCOMPARE(p.picked(), picked);
        QCOMPARE(said.has_value(), toast);
    }

    void rows_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("recent: with activity") << int(ForwardTab::Recent) << QString() << QStringList{"u1", "g1", "u3"};
        QTest::newRow("friends") << int(ForwardTab::Friends) << QString() << QStringList{"u1", "u2", "u3"};
        QTest::newRow("groups") << int(ForwardTab::Groups) << QString() << QStringList{"g1", "g2"};
        QTest::newRow("search, both kinds under headings")
            << int(ForwardTab::Recent) << QStringLiteral(" AL ") << QStringList{"#好友", "u1", "#群聊", "g1"};
        QTest::newRow("search by ID") << int(ForwardTab::Groups) << QStringLiteral("u2") << QStringList{"#好友", "u2"};
        QTest::newRow("search, groups only") << int(ForwardTab::Friends) << QStringLiteral("book")
                                             << QStringList{"#群聊", "g2"};
        QTest::newRow("nothing found") << int(ForwardTab::Friends) << QStringLiteral("zzz") << QStringList{};
    }
    void rows()
    {
        QFETCH(int, tab);
        QFETCH(QString, search);
        QFETCH(QStringList, rows);
        ForwardPicks p(sample(), 5);
        p.setTab(ForwardTab(tab));
        p.setSearch(search);
        QCOMPARE(shown(p), rows);
    }

    void firstTab()
    {
        QCOMPARE(ForwardPicks(sample(), 3).tab(), ForwardTab::Recent);
        QList<ForwardTarget> quiet = sample();
        for (auto &t : quiet)
            t.activity = 0;
        QCOMPARE(ForwardPicks(quiet, 3).tab(), ForwardTab::Friends);
    }

    void texts_data()
    {
        QTest::addColumn<bool>("english");
        QTest::newRow("zh") << false;
        QTest::newRow("en") << true;
    }
    void texts()
    {
        QFETCH(bool, english);
        mvApplyLang(english ? MvLang::en : MvLang::zh);
        ForwardPicks p(sample(), 3);
        QCOMPARE(p.summary(), L(QStringLiteral("选择要发到的聊天")));
        p.toggle(2);
        QVERIFY(p.summary().contains(QStringLiteral("Bob")));
        p.toggle(0);
        QVERIFY(p.summary().contains(QStringLiteral("Bob")) && p.summary().contains(QStringLiteral("2")));
        QCOMPARE(p.actionLabel(QStringLiteral("Go")), QStringLiteral("Go (2)"));
        QVERIFY(p.countLine().contains(QStringLiteral("2/3")));
        p.toggle(4);
        QVERIFY(p.toggle(1).value_or(QString()).contains(QStringLiteral("3")));
        QCOMPARE(english, !p.summary().contains(QStringLiteral("发到")));
    }

    // Each row's kind line names that one chat: singular where the language tells one
    // from many, on the painted row and for screen readers alike.
    void kindLineNamesOneChat_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("friend_");
        QTest::newRow("zh") << int(MvLang::zh) << QStringLiteral("群组") << QStringLiteral("好友");
        QTest::newRow("en") << int(MvLang::en) << QStringLiteral("Group") << QStringLiteral("Friend");
    }
    void kindLineNamesOneChat()
    {
        QFETCH(int, lang);
        QFETCH(QString, group);
        QFETCH(QString, friend_);
        mvApplyLang(MvLang(lang));
        ForwardPicker picker(sample(), QStringLiteral("转发到"), QStringLiteral("hi"), QString(), QStringLiteral("转发"),
                             5, false);
        QTest::keyClicks(picker.searchField(), QStringLiteral("b")); // Bob and Book group, one of each
        QHash<QString, QString> kinds;
        for (int i = 0; i < picker.list()->count(); ++i) {
            const QListWidgetItem *item = picker.list()->item(i);
            if (item->flags() != Qt::NoItemFlags)
                kinds.insert(item->data(Qt::AccessibleTextRole).toString(),
                             item->data(Qt::AccessibleDescriptionRole).toString());
        }
        QCOMPARE(kinds.value(QStringLiteral("Book group")), group);
        QCOMPARE(kinds.value(QStringLiteral("Bob")), friend_);
    }

    // Typing searches, Down enters the list, Space toggles, Enter confirms with the choice.
    void keyboard()
    {
        ForwardPicker picker(sample(), QStringLiteral("转发到"), QStringLiteral("hi"), QString(), QStringLiteral("转发"),
                             5, false);
        std::optional<QList<ForwardTarget>> answer;
        bool answered = false;
        picker.onDone = [&](std::optional<QList<ForwardTarget>> v) {
            answer = v;
            answered = true;
        };
        picker.resize(460, 600);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        picker.searchField()->setFocus();
        QTest::keyClicks(picker.searchField(), QStringLiteral("bo"));
        QCOMPARE(picker.picks().rowTargets().size(), 2); // Bob, Book group
        QTest::keyClick(picker.searchField(), Qt::Key_Down);
        QVERIFY(picker.list()->hasFocus());
        // Down lands on the first chat (Bob), past the heading; Up from there goes back
        // to the search field and Down comes back to Bob.
        QCOMPARE(picker.list()->currentItem()->data(Qt::AccessibleTextRole).toString(), QStringLiteral("Bob"));
        QTest::keyClick(picker.list(), Qt::Key_Up);
        QVERIFY(picker.searchField()->hasFocus());
        QTest::keyClick(picker.searchField(), Qt::Key_Down);
        QCOMPARE(picker.list()->currentItem()->data(Qt::AccessibleTextRole).toString(), QStringLiteral("Bob"));
        QTest::keyClick(picker.list(), Qt::Key_Space);
        QCOMPARE(picker.list()->currentItem()->checkState(), Qt::Checked);
        QCOMPARE(picker.picks().chosen().size(), 1);
        QCOMPARE(picker.picks().chosen().first().id, QStringLiteral("u2"));
        QVERIFY(picker.confirmButton()->isEnabled());
        QTest::keyClick(picker.list(), Qt::Key_Return);
        QVERIFY(answered);
        QVERIFY(answer && answer->size() == 1 && answer->first().id == QStringLiteral("u2"));
    }

    // The close button sits at the header's right edge, as small as its mark, whether the
    // picker counts its picks (several chats) or not (one chat), in the dialog and the sheet.
    void closeButtonAtTheRightEdge_data()
    {
        QTest::addColumn<int>("max");
        QTest::addColumn<bool>("compact");
        QTest::newRow("one chat, dialog") << 1 << false;
        QTest::newRow("one chat, sheet") << 1 << true;
        QTest::newRow("several, dialog") << 5 << false;
        QTest::newRow("several, sheet") << 5 << true;
    }
    void closeButtonAtTheRightEdge()
    {
        QFETCH(int, max);
        QFETCH(bool, compact);
        ForwardPicker picker(sample(), QStringLiteral("转发到"), QStringLiteral("hi"), QString(), QStringLiteral("转发"),
                             max, compact);
        picker.resize(460, 600);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QPushButton *close = nullptr;
        for (QPushButton *b : picker.findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("✕"))
                close = b;
        QVERIFY(close);
        QVERIFY(!close->accessibleName().isEmpty());
        const QRect r(close->mapTo(&picker, QPoint(0, 0)), close->size());
        const int margin = compact ? 16 : 20;
        QCOMPARE(r.right(), picker.width() - margin - 1);
        QVERIFY2(r.width() <= close->sizeHint().width(), qPrintable(QString::number(r.width())));
    }

    // Pictures of the picker in both themes and languages (ZINDLE_GRAB set), to look at.
    void pictures()
    {
        if (!qEnvironmentVariableIsSet("ZINDLE_GRAB"))
            QSKIP("pictures only with ZINDLE_GRAB");
        for (const bool dark : {false, true}) {
            for (const bool english : {false, true}) {
                appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
                mvApplyLang(english ? MvLang::en : MvLang::zh);
                ForwardPicker picker(sample(), L(QStringLiteral("转发到")), QStringLiteral("[合集] 3"),
                                     forwardLimitNote(11), L(QStringLiteral("转发")), 90, false);
                picker.resize(460, 640);
                picker.picks().toggle(0);
                picker.picks().toggle(1);
                picker.refresh();
                picker.show();
                QVERIFY(QTest::qWaitForWindowExposed(&picker));
                picker.grab().save(QStringLiteral("/tmp/forward_picker_%1_%2.png")
                                       .arg(dark ? "dark" : "light", english ? "en" : "zh"));
            }
        }
        appThemeMode().set(ThemeMode::light);
    }

    void escapeClosesWithoutChoice()
    {
        ForwardPicker picker(sample(), QStringLiteral("t"), QString(), QString(), QStringLiteral("a"), 3, true);
        bool answered = false;
        std::optional<QList<ForwardTarget>> answer{QList<ForwardTarget>{}};
        picker.onDone = [&](std::optional<QList<ForwardTarget>> v) {
            answered = true;
            answer = v;
        };
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        picker.picks().toggle(0);
        QTest::keyClick(&picker, Qt::Key_Escape);
        QVERIFY(answered);
        QVERIFY(!answer);
    }

    // 600 logical pixels and wider: a dialog of 460; narrower: a sheet of the full width.
    void dialogOrSheet_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("pickerWidth");
        QTest::newRow("599: sheet") << 599 << 599;
        QTest::newRow("600: dialog") << 600 << 460;
    }
    void dialogOrSheet()
    {
        QFETCH(int, width);
        QFETCH(int, pickerWidth);
        hometest::DialogScreen screen;
        screen.top.resize(width, 700);
        settleFrames();
        const auto outcome = zt::launch(pickForwardTargets(screen.page, sample(), QStringLiteral("t"), QString(),
                                                           QString(), QStringLiteral("a"), 3));
        QVERIFY(QTest::qWaitFor([&] { return screen.nav->current() && screen.nav->current()->page() != screen.page; }));
        auto *picker = qobject_cast<ForwardPicker *>(screen.nav->current()->page());
        QVERIFY(picker);
        QCOMPARE(picker->width(), pickerWidth);
        // Typing goes to the search field at once.
        QVERIFY(QTest::qWaitForWindowActive(&screen.top));
        QVERIFY(QTest::qWaitFor([&] { return picker->searchField()->hasFocus(); }));
        if (qEnvironmentVariableIsSet("ZINDLE_GRAB"))
            picker->grab().save(QStringLiteral("/tmp/forward_picker_%1.png").arg(width));
        picker->list()->setCurrentRow(1); // the recent tab: Alice, Alpine club, Carol
        QTest::keyClick(picker->list(), Qt::Key_Space);
        QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return outcome->done; }));
        QVERIFY(outcome->value && outcome->value->size() == 1);
        QCOMPARE(outcome->value->first().id, QStringLiteral("g1"));
    }
};

ZINDLE_TEST(ForwardPickerTest)
#include "tst_forward_picker.moc"
