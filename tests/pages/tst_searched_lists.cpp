// The channel and group lists as the search narrows and widens them on screen: every new
// query shows its matches from the first one, at the top, whatever rows the last query
// showed and wherever the list was scrolled.

#include "test_main.h"

#include "account/auth_field.h"
#include "core/lang.h"
#include "pages/channels/channel_list_page.h"
#include "pages/groups/group_list_page.h"
#include "ui/toolkit/lazy_list.h"

#include <QTest>

using namespace mv;

namespace {

// Two hundred channels: every tenth mine, every third with a Chinese name.
QList<ChannelInfo> manyChannels()
{
    QList<ChannelInfo> out;
    for (int i = 0; i < 200; ++i) {
        ChannelInfo c;
        c.id = QStringLiteral("ch-%1").arg(i, 4, 10, QLatin1Char('0'));
        c.name = i % 3 == 0 ? QStringLiteral("频道 %1").arg(i) : QStringLiteral("Channel %1 notes").arg(i);
        c.role = i % 10 == 0 ? QStringLiteral("owner") : QStringLiteral("sub");
        c.subs = i;
        out << c;
    }
    return out;
}

// Two hundred groups alike.
QList<GroupRoom> manyGroups()
{
    QList<GroupRoom> out;
    for (int i = 0; i < 200; ++i) {
        GroupRoom g;
        g.groupID = QStringLiteral("g%1").arg(i, 4, 10, QLatin1Char('0'));
        g.name = i % 3 == 0 ? QStringLiteral("群 %1").arg(i) : QStringLiteral("Group %1 notes").arg(i);
        g.ownerUserID = i % 10 == 0 ? QStringLiteral("me") : QStringLiteral("o");
        out << g;
    }
    return out;
}

// What the test reads of either page.
struct Shown {
    AuthField *search = nullptr;
    LazyList *list = nullptr;
    std::function<QStringList()> ids;
};

Shown makePage(bool groups, QWidget *window)
{
    if (groups) {
        auto *page = new GroupListPage({manyGroups(), QStringLiteral("me"), {}, {}}, window);
        page->resize(window->size());
        return {page->searchField(), page->list(), [page] { return page->shownIDs(); }};
    }
    auto *page = new ChannelListPage({manyChannels(), {}, {}, {}}, window);
    page->resize(window->size());
    return {page->searchField(), page->list(), [page] { return page->shownIDs(); }};
}

} // namespace

class TestSearchedLists : public QObject {
    Q_OBJECT
private slots:
    void init() { mvApplyLang(MvLang::en); }

    void eachQueryFromTheTop_data()
    {
        QTest::addColumn<bool>("groups");
        QTest::addColumn<QStringList>("queries");
        QTest::addColumn<int>("scrollAfter"); // the list scrolled by 600 px after this query (-1: never)
        for (const bool groups : {false, true}) {
            const char *page = groups ? "groups" : "channels";
            QTest::addRow("%s: narrowed", page) << groups << QStringList{QStringLiteral("1"), QStringLiteral("13")} << -1;
            QTest::addRow("%s: narrowed, widened, narrowed", page)
                << groups << QStringList{QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("1"), QStringLiteral("13")}
                << -1;
            QTest::addRow("%s: typed after a scroll", page) << groups << QStringList{QString(), QStringLiteral("2")} << 0;
            QTest::addRow("%s: cleared after a scroll", page) << groups << QStringList{QStringLiteral("1"), QString()} << 0;
            QTest::addRow("%s: nothing found, then some", page)
                << groups << QStringList{QStringLiteral("qq"), QStringLiteral("3")} << -1;
        }
    }
    void eachQueryFromTheTop()
    {
        QFETCH(bool, groups);
        QFETCH(QStringList, queries);
        QFETCH(int, scrollAfter);
        QWidget window;
        window.resize(420, 800);
        const Shown page = makePage(groups, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        LazyList *list = page.list;
        for (int q = 0; q < queries.size(); ++q) {
            page.search->setText(queries.at(q));
            list->ensureLayout();
            if (q == scrollAfter) {
                list->jumpTo(600);
                QCOMPARE(list->offset(), 600.0);
            }
        }
        const QStringList shown = page.ids();
        QVERIFY(!shown.isEmpty());
        QCOMPARE(list->offset(), 0.0);
        const QStringList visible = list->visibleKeys();
        QVERIFY(!visible.isEmpty());
        QCOMPARE(visible.first(), shown.first());
        // The first match is whole on screen, not cut by the top edge.
        QVERIFY(list->rowRect(shown.first()).top() >= 0);
    }
};

ZINDLE_TEST(TestSearchedLists)
#include "tst_searched_lists.moc"
