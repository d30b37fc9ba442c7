// The channel list as the filter narrows and widens it on screen: every new query shows
// its matches from the first one, at the top, whatever rows the last query showed and
// wherever the list was scrolled.

#include "test_main.h"

#include "account/auth_field.h"
#include "core/lang.h"
#include "pages/channels/channel_list_page.h"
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

} // namespace

class TestChannelListFilter : public QObject {
    Q_OBJECT
private slots:
    void init() { mvApplyLang(MvLang::en); }

    void eachQueryFromTheTop_data()
    {
        QTest::addColumn<QStringList>("queries");
        QTest::addColumn<int>("scrollAfter"); // the list scrolled by 600 px after this query (-1: never)
        QTest::newRow("narrowed") << QStringList{QStringLiteral("1"), QStringLiteral("13")} << -1;
        QTest::newRow("narrowed, widened, narrowed")
            << QStringList{QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("1"), QStringLiteral("13")} << -1;
        QTest::newRow("typed after a scroll") << QStringList{QString(), QStringLiteral("2")} << 0;
        QTest::newRow("cleared after a scroll") << QStringList{QStringLiteral("1"), QString()} << 0;
        QTest::newRow("nothing found, then some") << QStringList{QStringLiteral("qq"), QStringLiteral("3")} << -1;
    }
    void eachQueryFromTheTop()
    {
        QFETCH(QStringList, queries);
        QFETCH(int, scrollAfter);
        QWidget window;
        window.resize(420, 800);
        auto *page = new ChannelListPage({manyChannels(), {}, {}, {}}, &window);
        page->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        LazyList *list = page->list();
        for (int q = 0; q < queries.size(); ++q) {
            page->searchField()->setText(queries.at(q));
            list->ensureLayout();
            if (q == scrollAfter) {
                list->jumpTo(600);
                QCOMPARE(list->offset(), 600.0);
            }
        }
        const QStringList shown = page->shownIDs();
        QVERIFY(!shown.isEmpty());
        QCOMPARE(list->offset(), 0.0);
        const QStringList visible = list->visibleKeys();
        QVERIFY(!visible.isEmpty());
        QCOMPARE(visible.first(), shown.first());
        // The first match is whole on screen, not cut by the top edge.
        QVERIFY(list->rowRect(shown.first()).top() >= 0);
    }
};

ZINDLE_TEST(TestChannelListFilter)
#include "tst_channel_list_filter.moc"
