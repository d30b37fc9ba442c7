// The palette and colour rules of the kit and the behaviour of its building blocks.

#include "test_main.h"
#include "ui_fixture.h"

#include "core/appearance.h"
#include "ui/kit/auto_delete_badge.h"
#include "ui/kit/auto_delete_texts.h"
#include "ui/kit/jb_action_row.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/sender_line.h"
#include "ui/toolkit/net_image.h"

#include <QTest>

using namespace mv;
using namespace uitest;

// Checks fixed expectations about colours, texts, sizes and look flags against the kit's widgets
// and helper functions. Most tests come in pairs: a `_data` method fills a table, and the method
// of the same name runs once for each row, fetching the columns by name. Widgets are built
// directly and asked for their state, so no test here shows a window or compares drawn pixels.
// Desk scale, theme mode, bubble skin and image loader are shared by the whole process, so a test
// that changes one of them relies on its being put back before the next.
Q_DECLARE_METATYPE(QColor)

class TestJbStyle : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests. The pixel sizes expected below, such as rows of 52, are for a
    // scale of 1.0, and widgets without a theme override are compared with light colours.
    void initTestCase()
    {
        useSourceTexts();
        appDeskScale().set(1.0);
        appThemeMode().set(ThemeMode::light);
    }
    // Qt Test calls this after every test run, each data row included. The loader installed by
    // `avatarShows` holds references to that method's locals, so it must not outlive the run.
    void cleanup() { setNetImageLoader({}); }

    void palette_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("light");
        QTest::addColumn<QColor>("dark");
        // A QColor built from a QRgb ignores the alpha bits and is opaque, so translucent colours
        // need their alpha set afterwards: 0x14 is 20 of 255, about 8 %.
        auto a = [](QRgb rgb, int alpha) {
            QColor c(rgb);
            c.setAlpha(alpha);
            return c;
        };
        QTest::newRow("line") << "line" << QColor(0xE4E9F0) << a(0xFFFFFF, 0x14);
        QTest::newRow("surface") << "surface" << QColor(0xFFFFFF) << QColor(0x0F1623);
        QTest::newRow("sub") << "sub" << QColor(0x687588) << QColor(0x8696AD);
        QTest::newRow("ink") << "ink" << QColor(0x15202D) << QColor(0xEEF3FA);
        QTest::newRow("theirs") << "theirs" << QColor(0xFFFFFF) << QColor(0x1A2537);
        QTest::newRow("mine") << "mine" << QColor(0xDDEDFF) << QColor(0x1F5BCE);
        QTest::newRow("accent") << "accent" << QColor(0x1A7FFB) << QColor(0x5CB2FF);
        QTest::newRow("accentMine") << "accentMine" << QColor(0x1A7FFB) << QColor(0xD3E8FF);
        QTest::newRow("field") << "field" << QColor(0xEEF2F7) << QColor(0x1C2739);
        QTest::newRow("faint") << "faint" << QColor(0xB2BCCA) << QColor(0x54647C);
        QTest::newRow("page") << "page" << QColor(0xF1F4F9) << QColor(0x0F1623);
        QTest::newRow("card") << "card" << QColor(0xFFFFFF) << QColor(0x172235);
        QTest::newRow("hover") << "hover" << QColor(0xF0F4F9) << QColor(0x1A2639);
        QTest::newRow("hoverWash") << "hoverWash" << a(0x15202D, 0x0D) << a(0xFFFFFF, 0x12);
        QTest::newRow("pick") << "pick" << QColor(0xE5F0FF) << QColor(0x1F5BCE);
    }
    // Each accessor takes the dark flag, so one table row checks both variants of a colour.
    void palette()
    {
        QFETCH(QString, name);
        QFETCH(QColor, light);
        QFETCH(QColor, dark);
        // The names must match the first column of the table. Looking up a missing name in this
        // const map gives a null function pointer, which the next lines would call, so a new table
        // row needs an entry here too.
        const QMap<QString, QColor (*)(bool)> accessors{
            {"line", &Jb::line},   {"surface", &Jb::surface}, {"sub", &Jb::sub},       {"ink", &Jb::ink},
            {"theirs", &Jb::theirs}, {"mine", &Jb::mine},     {"accent", &Jb::accent}, {"accentMine", &Jb::accentMine},
            {"field", &Jb::field}, {"faint", &Jb::faint},     {"page", &Jb::page},     {"card", &Jb::card},
            {"hover", &Jb::hover}, {"hoverWash", &Jb::hoverWash}, {"pick", &Jb::pick}};
        // Comparing the packed 8-bit values includes alpha, which matters for `line` and
        // `hoverWash`.
        QCOMPARE(accessors[name](false).rgba(), light.rgba());
        QCOMPARE(accessors[name](true).rgba(), dark.rgba());
    }

    // A skin replaces the colour of both themes at once.
    void bubbleSkinOverridesMine()
    {
        Jb::setBubbleSkin(MvBubbleSkin{QColor(0xFFE0B2), QColor(0x8D4B00)});
        QCOMPARE(Jb::mine(false), QColor(0xFFE0B2));
        QCOMPARE(Jb::mine(true), QColor(0x8D4B00));
        // Clearing the skin brings back the built-in colour. The skin is global, so the `mine` row
        // of the palette table holds only while none is set.
        Jb::setBubbleSkin(std::nullopt);
        QCOMPARE(Jb::mine(false), QColor(0xDDEDFF));
    }

    // The expected colours fit the sum of the character codes modulo 7: "A" is 65 and "Bob" is 66
    // + 111 + 98 = 275, both with remainder 2 and the same colour. The trailing blank counts: "Bob
    // " gives 307, remainder 6, the same as "ab" with 195.
    void avatarColor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("empty name") << "" << QColor(0xE17076);
        QTest::newRow("A (65)") << "A" << QColor(0xA695E7);
        QTest::newRow("Bob") << "Bob" << QColor(0xA695E7);
        QTest::newRow("Bob with a trailing blank") << "Bob " << QColor(0xEE7AAE);
        QTest::newRow("林晓雨") << "林晓雨" << QColor(0x7BC862);
        QTest::newRow("Zindle") << "Zindle" << QColor(0x65AADD);
        QTest::newRow("emoji (surrogate pair)") << "🦊" << QColor(0xA695E7);
        QTest::newRow("ab") << "ab" << QColor(0xEE7AAE);
        QTest::newRow("张三") << "张三" << QColor(0x65AADD);
    }
    void avatarColor()
    {
        QFETCH(QString, name);
        QFETCH(QColor, colour);
        QCOMPARE(Jb::avatarColor(name), colour);
    }

    // The initial is the first character as a reader sees it, after leading blanks and in upper
    // case, which may span several code points. A name with nothing but blanks gives a question
    // mark.
    void initial_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        QTest::newRow("empty") << "" << "?";
        QTest::newRow("blanks only") << "   " << "?";
        QTest::newRow("latin") << "alice" << "A";
        QTest::newRow("leading blanks") << "  bob" << "B";
        QTest::newRow("accented lower case") << "élan" << "É";
        // The bytes CC 81 are the combining acute accent U+0301. Spelling them out keeps the
        // letter and its accent as two code points, and the expected result keeps them apart too.
        QTest::newRow("combining accent") << QString::fromUtf8("e\xCC\x81ric") << QString::fromUtf8("E\xCC\x81");
        QTest::newRow("CJK") << "林晓雨" << "林";
        // A flag is two regional indicator code points, four UTF-16 units, so taking the first
        // QChar would cut it apart.
        QTest::newRow("flag") << "🇯🇵 Tokyo" << "🇯🇵";
        QTest::newRow("family (ZWJ)") << "👩‍👩‍👧 家人" << "👩‍👩‍👧";
        QTest::newRow("skin tone") << "👍🏽ok" << "👍🏽";
    }
    void initial()
    {
        QFETCH(QString, name);
        QFETCH(QString, initial);
        QCOMPARE(Jb::initial(name), initial);
    }

    // The picture must cover the diameter in device pixels, and the sizes step through 128, 256
    // and 512 with the limits included. Radius 20 at ratio 1.5 needs 20 × 2 × 1.5 = 60 and gets
    // 128; 64.5 at 2 needs 258 and already gets 512.
    void avatarPixels_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("pixels");
        QTest::newRow("20 at 1.5 (60 px)") << 20.0 << 1.5 << 128;
        QTest::newRow("48 at 2 (192 px)") << 48.0 << 2.0 << 256;
        QTest::newRow("72 at 2 (288 px)") << 72.0 << 2.0 << 512;
        QTest::newRow("exactly 128") << 32.0 << 2.0 << 128;
        QTest::newRow("exactly 256") << 64.0 << 2.0 << 256;
        QTest::newRow("just over 256") << 64.5 << 2.0 << 512;
    }
    void avatarPixels()
    {
        QFETCH(double, radius);
        QFETCH(double, ratio);
        QFETCH(int, pixels);
        // The `mv::` is required: inside this class the plain name finds the test method, which
        // hides the function.
        QCOMPARE(mv::avatarPixels(radius, ratio), pixels);
    }

    // Only the https addresses here reach the loader; the ftp address and the local path fall back
    // to the initial. The deleted-account label wins over a picture, with or without blanks around
    // it.
    void avatarShows_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QString>("shows");
        QTest::newRow("initial") << "Ann" << "" << true << "initial";
        QTest::newRow("picture") << "Ann" << "https://x/a.jpg" << true << "picture";
        QTest::newRow("failed picture: plain circle") << "Ann" << "https://x/a.jpg" << false << "pending";
        QTest::newRow("other scheme") << "Ann" << "ftp://x/a.jpg" << true << "initial";
        QTest::newRow("local path") << "Ann" << "/home/u/a.jpg" << true << "initial";
        QTest::newRow("deleted, picture ignored") << "该账号已注销" << "https://x/a.jpg" << true << "deleted";
        QTest::newRow("deleted with blanks") << "  该账号已注销 " << "" << true << "deleted";
    }
    void avatarShows()
    {
        QFETCH(QString, name);
        QFETCH(QString, picture);
        QFETCH(bool, loads);
        QFETCH(QString, shows);
        QStringList asked;
        setNetImageLoader([&](const QString &url, int width, QObject *, std::function<void(const QImage &)> done) {
            asked << QStringLiteral("%1@%2").arg(url).arg(width);
            if (loads) {
                QImage img(width, width, QImage::Format_RGB32);
                img.fill(Qt::red);
                done(img);
            } else {
                // A null image is how the loader reports failure; the avatar then stays "pending"
                // instead of going back to the initial.
                done(QImage());
            }
        });
        JbAvatar avatar(name, 20, picture);
        QCOMPARE(avatar.shows(), shows);
        // A picture that loads and one that fails must each be asked for exactly once, at the 128
        // step that a radius of 20 falls into. In the other states the loader must not be called
        // at all.
        if (shows == QLatin1String("picture") || shows == QLatin1String("pending"))
            QCOMPARE(asked, QStringList{picture + QStringLiteral("@128")});
        else
            QVERIFY(asked.isEmpty());
    }

    // Blanks around the label are ignored, but the rest must match in full: its first three
    // characters alone do not count.
    void deletedName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("label") << "该账号已注销" << true;
        QTest::newRow("label with blanks") << " 该账号已注销  " << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks") << "   " << false;
        QTest::newRow("other") << "该账号" << false;
    }
    void deletedName()
    {
        QFETCH(QString, name);
        QFETCH(bool, deleted);
        QCOMPARE(isDeletedName(name), deleted);
    }

    // Of these periods only 1, 7, 15 and 30 days have a mark; 2 days is treated like 0. Marks of
    // three characters use the smaller font, 8 instead of 10.
    void autoDeleteBadge_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<double>("fontSize");
        QTest::newRow("0") << 0 << "" << 0.0;
        QTest::newRow("1") << 1 << "1d" << 10.0;
        QTest::newRow("2") << 2 << "" << 0.0;
        QTest::newRow("7") << 7 << "7d" << 10.0;
        QTest::newRow("15") << 15 << "15d" << 8.0;
        QTest::newRow("30") << 30 << "30d" << 8.0;
    }
    void autoDeleteBadge()
    {
        QFETCH(int, days);
        QFETCH(QString, mark);
        QFETCH(double, fontSize);
        AutoDeleteBadge large(days, true), small(days, false);
        QCOMPARE(large.mark(), mark);
        // Without a mark the badge takes no room and has no tooltip, so the font size column means
        // nothing for such rows and the remaining checks are skipped.
        if (mark.isEmpty()) {
            QCOMPARE(large.sizeHint(), QSize(0, 0));
            QCOMPARE(large.toolTip(), QString());
            return;
        }
        QCOMPARE(large.markSize(), fontSize);
        QCOMPARE(large.sizeHint().height(), 22);
        QCOMPARE(small.sizeHint().height(), 20);
        // The width may grow with the mark but never falls below the height of 22.
        QVERIFY(large.sizeHint().width() >= 22);
        QCOMPARE(large.toolTip(), L("%s后自动清理", mv::autoDeletePhrase(days)));
    }

    // A period that is not offered, such as 3 days, reads the same as switched off.
    void autoDeletePhrase()
    {
        QCOMPARE(mv::autoDeletePhrase(7), L("1 周"));
        QCOMPARE(mv::autoDeletePhrase(3), L("关闭"));
    }

    // Only the owner label has its own colour; a label the kit does not know gets the admin one.
    void roleTagColours_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("owner, light") << L("群主") << false << QColor(0x8E59E0);
        QTest::newRow("owner, dark") << L("群主") << true << QColor(0xB794F6);
        QTest::newRow("admin, light") << L("管理员") << false << QColor(0x2E9E5B);
        QTest::newRow("admin, dark") << L("管理员") << true << QColor(0x5FC77B);
        QTest::newRow("any other label") << "版主" << false << QColor(0x2E9E5B);
    }
    void roleTagColours()
    {
        QFETCH(QString, role);
        QFETCH(bool, dark);
        QFETCH(QColor, colour);
        QWidget host;
        // The override goes on the parent before the tag is created, so the tag finds its theme
        // there while the application itself stays light. The host owns the tag and deletes it.
        setThemeOverride(&host, dark);
        auto *tag = new RoleTag(role, &host);
        QCOMPARE(tag->colour(), colour);
    }

    // The deleted label overrides the colour passed in with a fixed grey, while another name keeps
    // its own. An empty role creates no tag.
    void senderLineGreysDeletedNames()
    {
        SenderLine gone(QStringLiteral("该账号已注销"), QColor(0xE17076), QString(), {});
        SenderLine named(QStringLiteral("Ann"), QColor(0xE17076), L("群主"), {});
        QCOMPARE(gone.nameColour(), QColor(0x9AA4AE));
        QCOMPARE(named.nameColour(), QColor(0xE17076));
        QVERIFY(!gone.roleTag());
        QVERIFY(named.roleTag());
    }

    // The chevron appears only on a plain row: a trailing widget, danger, accent or selection each
    // removes it.
    void rowFlags_data()
    {
        QTest::addColumn<bool>("danger");
        QTest::addColumn<bool>("accent");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("trailing");
        QTest::addColumn<bool>("chevron");
        QTest::newRow("plain") << false << false << false << false << true;
        QTest::newRow("plain with trailing") << false << false << false << true << false;
        QTest::newRow("danger") << true << false << false << false << false;
        QTest::newRow("danger with trailing") << true << false << false << true << false;
        QTest::newRow("accent") << false << true << false << false << false;
        QTest::newRow("selected") << false << false << true << false << false;
    }
    void rowFlags()
    {
        QFETCH(bool, danger);
        QFETCH(bool, accent);
        QFETCH(bool, selected);
        QFETCH(bool, trailing);
        QFETCH(bool, chevron);
        // The row becomes the parent of this widget and so deletes it; the test must not.
        QPointer<QWidget> extra = trailing ? new QWidget : nullptr;
        // The fields are filled by position, so their order must follow the row's struct. Every
        // case has a click handler, so a missing chevron comes from the flags or the trailing
        // widget.
        JbRow row({JbIcon::Bell, JbTone::green(), QStringLiteral("通知"), {}, {}, extra, [] {}, danger, accent, selected});
        QCOMPARE(row.showsChevron(), chevron);
        if (trailing)
            QCOMPARE(extra->parentWidget(), &row);
        // Danger replaces the tile's given tone with red; accent and selection leave it alone.
        QCOMPARE(row.tileTone(), danger ? JbTone::red() : JbTone::green());
        QColor title = Jb::ink(false);
        // The order of these branches sets the precedence: selected before danger before accent.
        if (selected)
            title = Qt::white;
        else if (danger)
            title = Jb::danger();
        else if (accent)
            title = Jb::accent(false);
        QCOMPARE(row.titleColour(), title);
        QVERIFY(row.heightForWidth(360) >= 52);
    }

    // Dividers lie only between rows, one fewer than there are rows.
    void groupDividersAndEmptyGroup()
    {
        JbGroup one({new JbRow({.title = QStringLiteral("一")})}, QStringLiteral("标题"));
        QCOMPARE(one.dividerCount(), 0);
        JbGroup three({new JbRow({.title = QStringLiteral("一")}), new JbRow({.title = QStringLiteral("二")}),
                       new JbRow({.title = QStringLiteral("三")})});
        QCOMPARE(three.dividerCount(), 2);
        // Card 6 + 3 rows of 52 + 2 dividers + 6.
        QCOMPARE(three.heightForWidth(400), 6 + 3 * 52 + 2 + 6);
        // A group without rows collapses completely, its title included.
        JbGroup empty({}, QStringLiteral("标题"));
        QCOMPARE(empty.sizeHint(), QSize(0, 0));
        QCOMPARE(empty.heightForWidth(400), 0);
    }

    // The last constructor argument makes the first button the primary one. An action with an
    // empty callback is disabled but keeps its look, and the `true` in the second entry highlights
    // that button.
    void actionRowPrimaryDisabled()
    {
        JbActionRow row({{JbIcon::Send, QStringLiteral("发送"), {}}, {JbIcon::Star, QStringLiteral("收藏"), [] {}, true},
                         {JbIcon::Share, QStringLiteral("分享"), [] {}}},
                        true);
        const auto buttons = row.buttons();
        QCOMPARE(buttons[0]->look(), ActionButton::Look::Primary);
        QVERIFY(!buttons[0]->isActionEnabled());
        QCOMPARE(buttons[1]->look(), ActionButton::Look::Highlighted);
        QCOMPARE(buttons[2]->look(), ActionButton::Look::Plain);
        // Only an enabled primary button casts its shadow.
        QWidget holder;
        // The shadow is looked for below the holder, not in the row. The rows live on the stack
        // and are declared after their parent, so they are destroyed first; the other way round,
        // the holder would try to delete them.
        JbActionRow lit({{JbIcon::Send, QStringLiteral("发送"), [] {}}}, true, &holder);
        QCOMPARE(holder.findChildren<CastShadow *>().size(), 1);
        // The first row still exists here, so the count staying at 1 shows that the disabled row
        // added no shadow.
        JbActionRow dim({{JbIcon::Send, QStringLiteral("发送"), {}}}, true, &holder);
        QCOMPARE(holder.findChildren<CastShadow *>().size(), 1);
    }
};

ZINDLE_TEST(TestJbStyle)
#include "tst_jb_style.moc"
