// A member's row keeps what it drew last (its lines shaped, its face drawn) and draws it
// again as it is: after a new look, a new width, the other theme or another scale, or
// when made ready for another width, the row shows exactly what a row made afresh for
// them shows, and a long name or line is cut with an ellipsis to its room.

#include "test_main.h"
#include "ui/ui_fixture.h"

#include "core/appearance.h"
#include "core/lang.h"
#include "pages/groups/member_row.h"
#include "ui/toolkit/ui_env.h"

#include <QTest>

using namespace mv;

namespace {

MemberRow::Look lookOf(const QString &title, const QString &subtitle, const QString &role, bool muted, bool staff)
{
    MemberRow::Look look;
    look.title = title;
    look.subtitle = subtitle;
    look.role = role;
    look.muted = muted;
    look.staff = staff;
    return look;
}

QImage shot(MemberRow &row)
{
    QImage image(row.size() * row.devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(row.devicePixelRatioF());
    image.fill(Qt::white);
    row.render(&image);
    return image;
}

// A row made for the look at the width, its picture taken.
QImage fresh(const MemberRow::Look &look, int width)
{
    MemberRow row(look, {}, {});
    row.resize(width, row.sizeHint().height());
    return shot(row);
}

const MemberRow::Look kPlain = lookOf(QStringLiteral("Reader 17"), QStringLiteral("2026-11-02 加入"), {}, false, false);

} // namespace

Q_DECLARE_METATYPE(mv::MemberRow::Look)

class TestMemberRow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { uitest::useSourceTexts(); }
    void cleanup()
    {
        appThemeMode().set(ThemeMode::light);
        appDeskScale().set(1.0);
    }

    void aRowShownBeforeDrawsWhatItShowsNow_data()
    {
        QTest::addColumn<MemberRow::Look>("after");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<double>("scale");
        const MemberRow::Look muted = lookOf(QStringLiteral("Reader 17"), QStringLiteral("禁言 2 小时"), {}, true, false);
        QTest::newRow("another name") << lookOf(QStringLiteral("Writer 9"), kPlain.subtitle, {}, false, false) << 360 << false
                                      << 1.0;
        QTest::newRow("another line under the name")
            << lookOf(kPlain.title, QStringLiteral("2026-12-01 加入"), {}, false, false) << 360 << false << 1.0;
        QTest::newRow("a role, in the accent colour")
            << lookOf(kPlain.title, kPlain.subtitle, QStringLiteral("群主"), false, true) << 360 << false << 1.0;
        QTest::newRow("muted: chip and badge") << muted << 360 << false << 1.0;
        QTest::newRow("narrower: the name cut")
            << lookOf(QStringLiteral("A subscriber with a name far too long for the row"), kPlain.subtitle, {}, false, false)
            << 220 << false << 1.0;
        QTest::newRow("the same look, wider") << kPlain << 480 << false << 1.0;
        QTest::newRow("the same look, dark") << kPlain << 360 << true << 1.0;
        QTest::newRow("muted, dark") << muted << 360 << true << 1.0;
        QTest::newRow("the same look, larger") << kPlain << 360 << false << 1.25;
    }
    void aRowShownBeforeDrawsWhatItShowsNow()
    {
        QFETCH(MemberRow::Look, after);
        QFETCH(int, width);
        QFETCH(bool, dark);
        QFETCH(double, scale);
        MemberRow row(kPlain, {}, {});
        row.resize(360, row.sizeHint().height());
        const QImage before = shot(row);
        QVERIFY(!before.isNull());

        appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
        appDeskScale().set(scale);
        row.setLook(after);
        row.resize(width, row.sizeHint().height());
        const QImage now = shot(row);
        QCOMPARE(now, fresh(after, width));
        QVERIFY(now != before);
    }

    // A row made ready ahead of its first paint (a list measuring it in idle time) paints
    // what a fresh row paints at the width it is then given, whatever width it was made
    // ready for.
    void aRowMadeReadyPaintsForTheWidthItGets_data()
    {
        QTest::addColumn<int>("readyFor");
        QTest::addColumn<int>("width");
        QTest::newRow("its own width") << 300 << 300;
        QTest::newRow("made ready wider") << 480 << 300;
        QTest::newRow("made ready narrower") << 200 << 360;
    }
    void aRowMadeReadyPaintsForTheWidthItGets()
    {
        QFETCH(int, readyFor);
        QFETCH(int, width);
        const MemberRow::Look look = lookOf(QStringLiteral("A subscriber whose name runs on and on"),
                                            QStringLiteral("禁言 2 小时 · 用户 ID 100017"), QStringLiteral("管理员"), true, true);
        MemberRow row(look, {}, {});
        row.prepare(readyFor);
        row.resize(width, row.sizeHint().height());
        QCOMPARE(shot(row), fresh(look, width));
    }

    // A name or a line longer than its room ends in an ellipsis inside the room; the
    // room left of the role is the name's, up to the chip when muted.
    void longTextsAreCutToTheirRoom_data()
    {
        QTest::addColumn<bool>("muted");
        QTest::newRow("plain") << false;
        QTest::newRow("muted") << true;
    }
    void longTextsAreCutToTheirRoom()
    {
        QFETCH(bool, muted);
        const QString longName = QStringLiteral("Reader ") + QString(60, QLatin1Char('W'));
        const MemberRow::Look look = lookOf(longName, QString(80, QLatin1Char('M')), QStringLiteral("管理员"), muted, true);
        MemberRow cut(look, {}, {});
        cut.resize(300, cut.sizeHint().height());
        MemberRow::Look shortLook = look;
        shortLook.title = QStringLiteral("Reader");
        shortLook.subtitle = QStringLiteral("M");
        MemberRow whole(shortLook, {}, {});
        whole.resize(300, whole.sizeHint().height());
        const QImage a = shot(cut);
        const QImage b = shot(whole);
        // The role on the right is drawn alike in both: the long texts stop before it.
        const int roleFrom = int(std::floor(300 - dp(14) - QFontMetricsF([] {
                                                                  QFont f;
                                                                  f.setPixelSize(dpi(13));
                                                                  return f;
                                                              }())
                                                                  .horizontalAdvance(look.role)));
        // From a little before it: the ink of its first letter may reach left of where it starts.
        const QRect role(roleFrom - 6, 0, 300 - roleFrom + 6, a.height());
        QCOMPARE(a.copy(role), b.copy(role));
        QVERIFY(a != b);
    }
};

ZINDLE_TEST(TestMemberRow)
#include "tst_member_row.moc"
