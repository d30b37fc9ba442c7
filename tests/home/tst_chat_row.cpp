// A chat row keeps its texts shaped between paints: after a change of a text, its width
// or the application's font it shows what a row made afresh in that state shows. A row
// other than a compact one is opaque: its paint covers every pixel it owns.

#include "test_main.h"

#include "home/home_chat_row.h"
#include "ui/toolkit/ui_env.h"

#include <QApplication>
#include <QTest>

#include <functional>

using namespace mv;

namespace {
RowTileInfo sample()
{
    RowTileInfo info;
    info.key = QStringLiteral("g:1");
    info.title = QStringLiteral("周末徒步小组 Weekend hikers");
    info.preview = QStringLiteral("第 12 条新消息 hello 12");
    info.time = QStringLiteral("12:45");
    info.unread = 3;
    return info;
}
} // namespace

class TestChatRow : public QObject {
    Q_OBJECT
private slots:
    void redrawsAfterChange_data()
    {
        using Change = std::function<void(ChatRow &, RowTileInfo &)>;
        QTest::addColumn<Change>("change");
        const auto text = [](auto field, QString value) {
            return Change([field, value](ChatRow &row, RowTileInfo &info) {
                info.*field = value;
                row.set(info, false);
            });
        };
        QTest::newRow("preview") << text(&RowTileInfo::preview, QStringLiteral("ok 🦊👍🏽 done"));
        QTest::newRow("long CJK preview, elided")
            << text(&RowTileInfo::preview, QStringLiteral("这是一条很长很长的中文消息，用来看看省略号放在哪里才对，还要再长一些才行"));
        QTest::newRow("mixed RTL preview") << text(&RowTileInfo::preview, QStringLiteral("abc مرحبا 123 def"));
        QTest::newRow("time") << text(&RowTileInfo::time, QStringLiteral("昨天"));
        QTest::newRow("title") << text(&RowTileInfo::title, QStringLiteral("Design review"));
        QTest::newRow("unread count") << Change([](ChatRow &row, RowTileInfo &info) {
            info.unread = 128;
            row.set(info, false);
        });
        QTest::newRow("narrower") << Change([](ChatRow &row, RowTileInfo &) { row.resize(180, row.height()); });
        QTest::newRow("application font") << Change([](ChatRow &, RowTileInfo &) {
            QFont f = QApplication::font();
            f.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans")});
            QApplication::setFont(f);
        });
    }
    void redrawsAfterChange()
    {
        using Change = std::function<void(ChatRow &, RowTileInfo &)>;
        QFETCH(Change, change);
        const QFont appFont = QApplication::font();
        RowTileInfo info = sample();
        ChatRow row;
        row.set(info, false);
        row.resize(360, row.sizeHint().height());
        row.grab(); // the texts shaped for the first state
        change(row, info);
        const QImage shown = row.grab().toImage();
        ChatRow fresh;
        fresh.set(info, false);
        fresh.resize(row.size());
        const QImage expected = fresh.grab().toImage();
        QApplication::setFont(appFont);
        QVERIFY(shown == expected);
    }

    void coversEveryPixel_data()
    {
        using Setup = std::function<void(ChatRow &, RowTileInfo &, bool &inset)>;
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<bool>("dark");
        for (const bool dark : {false, true}) {
            const auto row = [dark](const char *name, Setup setup) {
                QTest::addRow("%s, %s", name, dark ? "dark" : "light") << setup << dark;
            };
            row("plain", [](ChatRow &, RowTileInfo &, bool &) {});
            row("pinned", [](ChatRow &, RowTileInfo &info, bool &) { info.pinned = true; });
            row("selected", [](ChatRow &, RowTileInfo &info, bool &) { info.selected = true; });
            row("card of the split layout", [](ChatRow &, RowTileInfo &, bool &inset) { inset = true; });
            row("selected card", [](ChatRow &, RowTileInfo &info, bool &inset) {
                info.selected = true;
                inset = true;
            });
            row("swiped open", [](ChatRow &row, RowTileInfo &, bool &) { row.dragBy(-90); });
        }
    }
    void coversEveryPixel()
    {
        using Setup = std::function<void(ChatRow &, RowTileInfo &, bool &inset)>;
        QFETCH(Setup, setup);
        QFETCH(bool, dark);
        RowTileInfo info = sample();
        bool inset = false;
        ChatRow row;
        setThemeOverride(&row, dark);
        row.set(info, false);
        row.resize(360, row.sizeHint().height());
        setup(row, info, inset);
        row.set(info, inset);
        row.resize(360, row.sizeHint().height());
        QVERIFY(row.testAttribute(Qt::WA_OpaquePaintEvent));
        const QColor marker(255, 0, 255);
        QImage image(row.size(), QImage::Format_RGB32);
        image.fill(marker);
        row.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        int left = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                left += image.pixelColor(x, y) == marker;
        QCOMPARE(left, 0);
    }
};

ZINDLE_TEST(TestChatRow)
#include "tst_chat_row.moc"
