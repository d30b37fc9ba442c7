// The text bubble: where the stamp goes (same line or a line of its own), the width and
// height of the body for its text, what the stamp shows, the auto-delete lines, the
// bubble's picture drawn anew when the theme changes, a measured bubble painting as a fresh
// one, and the components the bubble draws itself looking as their own widgets look.

#include "test_main.h"
#include "ui_fixture.h"

#include "ui/kit/auto_delete_texts.h"
#include "ui/kit/jb_bubble.h"
#include "ui/kit/chat_look.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/sender_line.h"
#include "ui/kit/text_selection.h"

#include <QPainter>
#include <QScopeGuard>

#include <QTest>

#include <cmath>

using namespace mv;

namespace {

// A patch of bubble: its fill, own or someone else's, in one theme.
class BubblePatch : public QWidget {
public:
    BubblePatch(bool mine, bool dark)
    {
        setThemeOverride(this, dark);
        if (mine)
            applyMineSkin(this);
        m_fill = mine ? mineFill(this) : Jb::theirs(dark);
        resize(260, 40);
    }
    QColor fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_fill); }

private:
    QColor m_fill;
};

// What a component drawn by its bubble looks like: drawn as the bubble draws its picture, on
// the patch's fill in a picture with an alpha channel, of the size of `like`.
template <typename Drawn>
QImage drawnByOwner(const BubblePatch &patch, Drawn *drawn, const QImage &like)
{
    QImage after(like.size(), QImage::Format_ARGB32_Premultiplied);
    after.setDevicePixelRatio(like.devicePixelRatio());
    after.fill(Qt::transparent);
    {
        QPainter p(&after);
        p.fillRect(QRect(QPoint(0, 0), patch.size()), patch.fill());
        p.setRenderHint(QPainter::Antialiasing);
        drawn->paintOn(p, drawn->pos());
    }
    return after.convertToFormat(QImage::Format_RGB32);
}

// The largest difference of one colour channel between two pictures of one size.
int largestChannelGap(const QImage &a, const QImage &b)
{
    int gap = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            gap = std::max({gap, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                            std::abs(p.blue() - q.blue())});
        }
    return gap;
}

} // namespace

class TestJbBubble : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { uitest::useSourceTexts(); }

    void stampFit_data()
    {
        QTest::addColumn<double>("maxWidth");
        QTest::addColumn<QSizeF>("body");
        QTest::addColumn<double>("lastEnd");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QPointF>("stampAt");
        QTest::addColumn<bool>("ownLine");
        const QSizeF stamp(40, 16);
        Q_UNUSED(stamp);
        // Stamp 40 × 16, gap 10.
        QTest::newRow("short line: same line") << 300.0 << QSizeF(60, 20) << 60.0 << QSizeF(110, 20)
                                               << QPointF(70, 3) << false;
        QTest::newRow("exactly fits") << 300.0 << QSizeF(250, 40) << 250.0 << QSizeF(300, 40) << QPointF(260, 23)
                                      << false;
        QTest::newRow("one pixel too long") << 300.0 << QSizeF(251, 40) << 251.0 << QSizeF(251, 56)
                                            << QPointF(211, 39) << true;
        QTest::newRow("wrapped, short last line") << 300.0 << QSizeF(290, 60) << 80.0 << QSizeF(290, 60)
                                                  << QPointF(250, 43) << false;
        QTest::newRow("empty text") << 300.0 << QSizeF(0, 19) << 0.0 << QSizeF(50, 19) << QPointF(10, 2) << false;
        QTest::newRow("narrow body, own line wider stamp") << 45.0 << QSizeF(20, 20) << 20.0 << QSizeF(40, 36)
                                                           << QPointF(0, 19) << true;
    }
    void stampFit()
    {
        QFETCH(double, maxWidth);
        QFETCH(QSizeF, body);
        QFETCH(double, lastEnd);
        QFETCH(QSizeF, size);
        QFETCH(QPointF, stampAt);
        QFETCH(bool, ownLine);
        const StampedFit fit = fitStamp(maxWidth, body, lastEnd, QSizeF(40, 16));
        QCOMPARE(fit.size, size);
        QCOMPARE(fit.stampAt, stampAt);
        QCOMPARE(fit.ownLine, ownLine);
    }

    // The bubble is shown from a picture while it scrolls; a change of theme draws it
    // anew in the other theme's colours, and back.
    void bubblePictureFollowsTheTheme()
    {
        JbBubbleInfo info;
        info.text = QStringLiteral("好的，明天见 👍");
        info.time = QStringLiteral("09:41");
        info.quoteHeading = QStringLiteral("Ann");
        info.quoteText = QStringLiteral("明天下午三点会议室");
        JbBubble bubble(info);
        bubble.resize(500, bubble.heightForWidth(500));
        const auto fillAt = [&bubble] {
            const QRect box = bubble.boxRect();
            return bubble.grab().toImage().pixelColor(box.left() + 4, box.bottom() - 4);
        };
        setThemeOverride(&bubble, false);
        QCOMPARE(fillAt(), Jb::theirs(false));
        setThemeOverride(&bubble, true);
        QCOMPARE(fillAt(), Jb::theirs(true));
        setThemeOverride(&bubble, false);
        QCOMPARE(fillAt(), Jb::theirs(false));
    }

    void stampedTextLaysOutByWidth()
    {
        StampInfo stamp;
        stamp.time = QStringLiteral("09:41");
        StampedText shortText(QStringLiteral("hi"), {}, stamp, false);
        const StampedFit one = shortText.fitFor(400);
        QVERIFY(!one.ownLine);
        const double stampW = stampWidth(stamp);
        QVERIFY(one.size.width() < 400);
        QVERIFY(one.size.width() >= stampW + 10);
        // A long text wraps; its height comes from the width.
        const QString longText = QString("word ").repeated(60).trimmed();
        StampedText wrapped(longText, {}, stamp, false);
        QVERIFY(wrapped.heightForWidth(200) > wrapped.heightForWidth(400));
        QVERIFY(wrapped.naturalWidth(200) <= 200 && wrapped.naturalWidth(200) > 150);
        // A text ending in a line break puts the stamp on the empty last line.
        StampedText trailing(QStringLiteral("hello\n"), {}, stamp, false);
        StampedText plain(QStringLiteral("hello"), {}, stamp, false);
        const StampedFit t = trailing.fitFor(400);
        QVERIFY(!t.ownLine);
        QVERIFY(t.size.height() > plain.fitFor(400).size.height());
        QCOMPARE(t.stampAt.x(), t.size.width() - stampW);
        // An empty text is as wide as the gap and the stamp.
        StampedText empty(QString(), {}, stamp, false);
        QCOMPARE(empty.fitFor(400).size.width(), 10 + stampW);
    }

    // A body is measured at the bubble's widest and then laid out at the width it needs
    // (or narrower, when the bubble is squeezed): it must fit and draw exactly as a body
    // laid out at that width from the start, right-to-left text included.
    void stampedTextNarrowedDrawsAsLaidOutThere_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("narrowBy"); // px below the natural width at the widest
        const QString words = QString("word ").repeated(40).trimmed();
        QTest::newRow("wrapped, natural width") << words << 0;
        QTest::newRow("wrapped, squeezed") << words << 37;
        QTest::newRow("short, natural width") << QStringLiteral("hi there") << 0;
        QTest::newRow("line breaks") << QStringLiteral("one\ntwo three\nfour") << 0;
        QTest::newRow("one long word") << QString("x").repeated(120) << 0;
        QTest::newRow("one long word, squeezed") << QString("x").repeated(120) << 25;
        QTest::newRow("right to left") << QString::fromUtf8("שלום עולם ").repeated(12).trimmed() << 0;
        QTest::newRow("mixed, right to left inside") << QString::fromUtf8("hello שלום world ").repeated(8) << 0;
    }
    void stampedTextNarrowedDrawsAsLaidOutThere()
    {
        QFETCH(QString, text);
        QFETCH(int, narrowBy);
        StampInfo stamp;
        stamp.time = QStringLiteral("09:41");
        const double widest = 300;
        StampedText measured(text, {}, stamp, false);
        const int width = int(std::ceil(measured.fitFor(widest).size.width())) - narrowBy;
        QVERIFY(width > 40);
        StampedText fresh(text, {}, stamp, false);
        const StampedFit want = fresh.fitFor(width);
        const StampedFit got = measured.fitFor(width);
        QCOMPARE(got.size, want.size);
        QCOMPARE(got.stampAt, want.stampAt);
        QCOMPARE(got.ownLine, want.ownLine);
        QCOMPARE(measured.heightForWidth(width), fresh.heightForWidth(width));
        // Drawn the same, pixel for pixel.
        const QSize size(width, fresh.heightForWidth(width));
        measured.resize(size);
        fresh.resize(size);
        QCOMPARE(measured.grab().toImage(), fresh.grab().toImage());
    }

    // The bubble draws its sender's name and role chip in its own picture: they look as
    // the line's own widgets draw them, in both themes, on both sides, with and without a
    // chip, and for a deleted account's grey name.
    void senderLineDrawnByTheBubbleLooksTheSame_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("dark");
        for (const bool dark : {false, true}) {
            const char *theme = dark ? "dark" : "light";
            QTest::addRow("owner chip, %s", theme) << QStringLiteral("陈安") << QStringLiteral("群主") << false << dark;
            QTest::addRow("admin chip, %s", theme) << QStringLiteral("Lena") << QStringLiteral("管理员") << false << dark;
            QTest::addRow("own bubble, chip, %s", theme) << QStringLiteral("我") << QStringLiteral("管理员") << true
                                                         << dark;
            QTest::addRow("no chip, %s", theme) << QStringLiteral("王小雨 🌧️") << QString() << false << dark;
            QTest::addRow("deleted, %s", theme) << QStringLiteral("该账号已注销") << QString() << false << dark;
        }
    }
    void senderLineDrawnByTheBubbleLooksTheSame()
    {
        QFETCH(QString, name);
        QFETCH(QString, role);
        QFETCH(bool, mine);
        QFETCH(bool, dark);
        const QColor accent(0xE17076);
        BubblePatch widgets(mine, dark), drawn(mine, dark);
        auto *self = new SenderLine(name, accent, role, [] {}, &widgets);
        auto *owned = new SenderLine(name, accent, role, [] {}, &drawn, SenderLine::Drawn::ByOwner);
        QCOMPARE(owned->sizeHint(), self->sizeHint());
        QCOMPARE(owned->hasRole(), !role.isEmpty());
        QVERIFY(!owned->roleTag());
        for (SenderLine *line : {self, owned})
            line->setGeometry(QRect(QPoint(10, 8), line->sizeHint()));
        const QImage before = widgets.grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (!role.isEmpty()) {
            QCOMPARE(owned->roleRect(), self->roleTag()->geometry());
            QCOMPARE(owned->roleColour(), self->roleTag()->colour());
            QCOMPARE(owned->roleTint(), self->roleTag()->chipTint());
        }
        const QImage after = drawnByOwner(drawn, owned, before);
        const int gap = largestChannelGap(before, after);
        QVERIFY2(gap == 0, qPrintable(QStringLiteral("largest channel gap %1").arg(gap)));
    }

    // The bubble draws its text and stamp in its own picture too: they look as the body's
    // own picture shows them, in both themes, on both sides, with links, mentions, emoji
    // and every kind of stamp.
    void bodyDrawnByTheBubbleLooksTheSame_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QString>("status");
        for (const bool dark : {false, true}) {
            const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            QTest::addRow("plain, %s", qPrintable(theme)) << QStringLiteral("好的，明天见") << false << false << 0 << QString();
            QTest::addRow("own, read, edited, %s", qPrintable(theme))
                << QStringLiteral("see https://example.org/a?b=1 then 👍") << true << true << 2 << QString();
            QTest::addRow("own, failed, %s", qPrintable(theme)) << QStringLiteral("没发出去") << true << false << 0
                                                              << QStringLiteral("failed");
            QTest::addRow("wrapped, %s", qPrintable(theme))
                << QStringLiteral("一段很长很长的文字，").repeated(6) << false << true << 0 << QString();
        }
    }
    void bodyDrawnByTheBubbleLooksTheSame()
    {
        QFETCH(QString, text);
        QFETCH(bool, mine);
        QFETCH(bool, edited);
        QFETCH(int, ticks);
        QFETCH(QString, status);
        const bool dark = QString::fromLatin1(QTest::currentDataTag()).endsWith(QLatin1String("dark"));
        StampInfo stamp;
        stamp.time = QStringLiteral("09:41");
        stamp.edited = edited;
        stamp.ticks = ticks;
        stamp.status = status;
        BubblePatch widgets(mine, dark), drawn(mine, dark);
        widgets.resize(320, 120);
        drawn.resize(320, 120);
        const QList<RichRun> runs = richRuns(text, {}, {}, false);
        auto *self = new StampedText(text, runs, stamp, mine, &widgets);
        auto *owned = new StampedText(text, runs, stamp, mine, &drawn);
        owned->setDrawnByOwner(true);
        QVERIFY(!owned->drawsItself());
        for (StampedText *body : {self, owned}) {
            const int w = int(body->naturalWidth(280));
            body->setGeometry(10, 4, w, body->heightForWidth(w));
        }
        const QImage before = widgets.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage after = drawnByOwner(drawn, owned, before);
        // The owner's drawing is all there is: the body adds nothing of its own.
        QCOMPARE(drawn.grab().toImage().convertToFormat(QImage::Format_RGB32),
                 [&] {
                     QImage fill(before.size(), QImage::Format_RGB32);
                     fill.setDevicePixelRatio(before.devicePixelRatio());
                     fill.fill(drawn.fill());
                     return fill;
                 }());
        const int gap = largestChannelGap(before, after);
        QVERIFY2(gap == 0, qPrintable(QStringLiteral("largest channel gap %1").arg(gap)));
    }

    // While a selection is in the text the body draws it (with the selection) and the
    // bubble leaves it out of its picture; when the selection goes, the bubble shows the
    // text again. At every step the bubble looks as one whose body draws itself. A
    // pending message's turning spinner is the body's to draw.
    void selectedTextIsDrawnOnceByTheBody()
    {
        TextSelectionArea area;
        JbBubbleInfo info;
        info.text = QStringLiteral("选中这一段文字 and some words");
        info.time = QStringLiteral("09:41");
        info.senderName = QStringLiteral("Ann");
        info.roleTag = QStringLiteral("管理员");
        info.edited = true;
        JbBubble bubble(info), itself(info);
        itself.body()->setDrawnByOwner(false);
        for (JbBubble *b : {&bubble, &itself}) {
            b->resize(500, b->heightForWidth(500));
            b->body()->setSelectionArea(&area, 3);
        }
        const auto same = [&] { return bubble.grab().toImage() == itself.grab().toImage(); };
        const QImage plain = bubble.grab().toImage();
        QVERIFY(same());
        QVERIFY(!bubble.body()->drawsItself());
        area.begin({3, 2});
        area.extend({3, 9});
        QVERIFY(bubble.body()->drawsItself());
        QVERIFY(bubble.grab().toImage() != plain);
        QVERIFY(same());
        area.clear();
        QVERIFY(!bubble.body()->drawsItself());
        QVERIFY(same());
        QCOMPARE(bubble.grab().toImage(), plain);

        info.status = QStringLiteral("pending");
        JbBubble pending(info);
        QVERIFY(pending.body()->drawsItself());
    }

    // A bubble on screen when the language or the theme changes shows its name chip,
    // text and stamp as a bubble made afresh in the new language and theme does.
    void drawnPartsFollowTheLanguageAndTheTheme_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<bool>("dark");
        QTest::newRow("English, light") << int(MvLang::en) << false;
        QTest::newRow("English, dark") << int(MvLang::en) << true;
        QTest::newRow("Chinese, dark") << int(MvLang::zh) << true;
    }
    void drawnPartsFollowTheLanguageAndTheTheme()
    {
        QFETCH(int, lang);
        QFETCH(bool, dark);
        JbBubbleInfo info;
        info.text = QStringLiteral("好的，明天见");
        info.time = QStringLiteral("09:41");
        info.senderName = QStringLiteral("陈安");
        info.roleTag = QStringLiteral("群主");
        info.edited = true;
        JbBubble kept(info);
        setThemeOverride(&kept, false);
        kept.resize(500, kept.heightForWidth(500));
        const QImage before = kept.grab().toImage();
        mvApplyLang(MvLang(lang));
        setThemeOverride(&kept, dark);
        JbBubble fresh(info);
        setThemeOverride(&fresh, dark);
        for (JbBubble *b : {&kept, &fresh})
            b->resize(500, b->heightForWidth(500));
        const QImage after = kept.grab().toImage();
        const QImage made = fresh.grab().toImage();
        mvApplyLang(MvLang::zh);
        QVERIFY(after != before);
        QCOMPARE(after, made);
    }

    // The bubble draws its sender's face too, left of the box and aligned at the bottom:
    // the row looks as the face's own widget beside the bubble looked, and the face keeps
    // its place and the name screen readers read.
    void faceDrawnByTheBubbleLooksTheSame_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("text");
        for (const bool dark : {false, true}) {
            const char *theme = dark ? "dark" : "light";
            QTest::addRow("initial, %s", theme) << QStringLiteral("陈安") << QStringLiteral("群主") << false << dark
                                                << QStringLiteral("好的，明天见");
            QTest::addRow("muted, %s", theme) << QStringLiteral("Lena") << QString() << true << dark
                                              << QStringLiteral("一段很长很长的文字，").repeated(5);
            QTest::addRow("deleted, %s", theme) << QStringLiteral("该账号已注销") << QString() << false << dark
                                                << QStringLiteral("hi");
        }
    }
    void faceDrawnByTheBubbleLooksTheSame()
    {
        QFETCH(QString, name);
        QFETCH(QString, role);
        QFETCH(bool, muted);
        QFETCH(bool, dark);
        QFETCH(QString, text);
        JbBubbleInfo info;
        info.text = text;
        info.time = QStringLiteral("09:41");
        info.senderName = name;
        info.roleTag = role;
        info.avatarBeside = true;
        const int width = 520;
        // As it was: the face's own widget 8 px in, the bubble beside it.
        QWidget before;
        setThemeOverride(&before, dark);
        auto *avatar = new JbAvatar(name, 16, QString(), std::nullopt, muted, &before);
        auto *plain = new JbBubble(info, &before);
        const int side = dpi(8) + avatar->sizeHint().width() + dpi(4);
        const int height = std::max(avatar->sizeHint().height(), plain->heightForWidth(width - side));
        before.resize(width, height);
        plain->setGeometry(side, 0, width - side, height);
        avatar->setGeometry(dpi(8), height - avatar->sizeHint().height() - dpi(2), avatar->sizeHint().width(),
                            avatar->sizeHint().height());
        // Now: one bubble with the face in its picture.
        info.faceName = name;
        info.faceMuted = muted;
        info.faceLabel = name;
        QWidget after;
        setThemeOverride(&after, dark);
        auto *bubble = new JbBubble(info, &after);
        QVERIFY(bubble->face());
        QCOMPARE(bubble->faceSide(), side);
        QCOMPARE(bubble->heightForWidth(width), height);
        after.resize(width, height);
        bubble->setGeometry(0, 0, width, height);
        QCOMPARE(before.grab().toImage(), after.grab().toImage());
        QCOMPARE(bubble->face()->geometry(), avatar->geometry());
        QCOMPARE(bubble->face()->accessibleName(), name);
        QCOMPARE(bubble->boxRect(), plain->boxRect().translated(side, 0));
    }

    // A bubble measured (at its list's width and at others) and painted keeps the lines
    // its text was laid out in, and lays it out anew when the width, the theme or the
    // scale changes: at every step it paints exactly as a bubble made afresh and painted
    // straight away at that size, in that theme and scale.
    void keptLayoutPaintsAsAFreshBubble_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("change");
        const QList<std::tuple<const char *, QString, bool>> texts{
            {"plain", QStringLiteral("See you tomorrow at nine"), false},
            {"CJK", QStringLiteral("好的，明天见，我们在门口等你"), false},
            {"emoji", QStringLiteral("Nice one 👍🎉 see you 🇨🇦 there"), false},
            {"right to left", QString::fromUtf8("שלום עולם, מה שלומך היום? ").repeated(4).trimmed(), false},
            {"long wrapped", QStringLiteral("a long line of words that wraps ").repeated(9).trimmed(), false},
            {"edited and stamped", QStringLiteral("fixed the typo, see a.io/x"), true},
        };
        for (const auto &[name, text, edited] : texts)
            for (const int width : {360, 560})
                for (const char *change : {"measured", "width", "theme", "scale"})
                    QTest::addRow("%s, %d, %s", name, width, change) << text << edited << width << QString(change);
    }
    void keptLayoutPaintsAsAFreshBubble()
    {
        QFETCH(QString, text);
        QFETCH(bool, edited);
        QFETCH(int, width);
        QFETCH(QString, change);
        JbBubbleInfo info;
        info.text = text;
        info.time = QStringLiteral("09:41");
        info.edited = edited;
        info.views = edited ? QStringLiteral("1.2k") : QString();
        const int other = width == 360 ? 560 : 360;
        const double factor = UiEnv::instance().screenFactor();
        const auto restore = qScopeGuard([factor] { UiEnv::instance().setScreenFactor(factor); });
        QWidget keptHost;
        setThemeOverride(&keptHost, false);
        auto *kept = new JbBubble(info, &keptHost);
        const auto paintAt = [&](int w) {
            kept->resize(w, kept->heightForWidth(w));
            return kept->grab().toImage();
        };
        // As the list does: measured at another width first, then at its own.
        kept->heightForWidth(other);
        const QImage first = paintAt(change == QLatin1String("width") ? other : width);
        bool dark = false;
        if (change == QLatin1String("theme")) {
            dark = true;
            setThemeOverride(&keptHost, true);
        } else if (change == QLatin1String("scale")) {
            UiEnv::instance().setScreenFactor(factor * 1.25);
        }
        const QImage kepts = paintAt(width);
        if (change != QLatin1String("measured"))
            QVERIFY(kepts != first);
        QWidget freshHost;
        setThemeOverride(&freshHost, dark);
        auto *fresh = new JbBubble(info, &freshHost);
        // Painted at the kept bubble's size without being measured first.
        fresh->resize(kept->size());
        const QImage made = fresh->grab().toImage();
        QCOMPARE(fresh->heightForWidth(width), kept->height());
        QCOMPARE(kept->body()->geometry(), fresh->body()->geometry());
        QCOMPARE(kepts, made);
    }

    void bubbleBoxKeepsItsSideAndWidth()
    {
        JbBubbleInfo info;
        info.text = QStringLiteral("hello @Ann, see a.io");
        info.time = QStringLiteral("09:41");
        info.mine = true;
        info.ticks = 2;
        info.edited = true;
        info.quoteHeading = QStringLiteral("Bob");
        info.quoteText = QStringLiteral("earlier");
        info.mentionRanges = {{6, 10}};
        info.mentionIDs = {QStringLiteral("u1")};
        QStringList tapped;
        info.onMentionTap = [&](const QString &id) { tapped << id; };
        JbBubble bubble(info);
        bubble.resize(700, bubble.heightForWidth(700));
        const QRect box = bubble.boxRect();
        QVERIFY(box.width() <= 480);
        QCOMPARE(box.right() + 1, 700 - 12); // own: 12 px from the right edge
        QCOMPARE(bubble.heightForWidth(700), bubble.heightForWidth(700));
        // Others' bubbles sit 12 px from the left, or 4 with an avatar beside.
        info.mine = false;
        info.avatarBeside = true;
        JbBubble theirs(info);
        theirs.resize(700, theirs.heightForWidth(700));
        QCOMPARE(theirs.boxRect().left(), 4);
        // A very long text makes the box as wide as 480 allows (the widest wrapped line).
        info.text = QString("long ").repeated(200);
        info.mentionRanges.clear();
        JbBubble wide(info);
        wide.resize(900, wide.heightForWidth(900));
        QVERIFY(wide.boxRect().width() <= 480 && wide.boxRect().width() > 440);
    }

    void ttlTexts_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("days"); // -1: none
        QTest::addColumn<QString>("line");
        QTest::newRow("7") << R"({"days":7,"name":"Ann"})" << 7 << "Ann 设置了 1 周后自动清理聊天记录";
        QTest::newRow("text 15") << R"({"days":"15","name":"Ann"})" << 15 << "Ann 设置了 15 天后自动清理聊天记录";
        QTest::newRow("3 is off") << R"({"days":3,"name":"Ann"})" << 0 << "Ann 关闭了自动清理聊天记录";
        QTest::newRow("fraction is off") << R"({"days":7.5})" << 0 << "有人 关闭了自动清理聊天记录";
        QTest::newRow("word is off") << R"({"days":"week"})" << 0 << "有人 关闭了自动清理聊天记录";
        QTest::newRow("30 blank name") << R"({"days":30,"name":"  "})" << 30 << "有人 设置了 30 天后自动清理聊天记录";
        QTest::newRow("line") << R"({"line":"hello"})" << -1 << "hello";
        QTest::newRow("plain text") << "just text" << -1 << "just text";
        QTest::newRow("no days, empty line") << R"({"line":""})" << -1 << R"({"line":""})";
    }
    void ttlTexts()
    {
        QFETCH(QString, body);
        QFETCH(int, days);
        QFETCH(QString, line);
        const auto got = ttlDays(body);
        QCOMPARE(got.has_value(), days >= 0);
        if (got)
            QCOMPARE(*got, days);
        QCOMPARE(ttlLine(body), line);
    }

    void ttlInEnglish()
    {
        mvApplyLang(MvLang::en);
        QCOMPARE(ttlLine(R"({"days":1,"name":""})"), QStringLiteral("Someone set auto-delete after 1 day"));
        QCOMPARE(autoDeleteNotice(QString(), 0), QStringLiteral("Someone 关闭了自动清理聊天记录"));
        mvApplyLang(MvLang::zh);
        QCOMPARE(autoDeleteNotice(QStringLiteral(" Ann "), 7), QStringLiteral("Ann 设置了 1 周后自动清理聊天记录"));
        QCOMPARE(autoDeleteNotice(QStringLiteral("Ann"), 2), QStringLiteral("Ann 关闭了自动清理聊天记录"));
    }
};

ZINDLE_TEST(TestJbBubble)
#include "tst_jb_bubble.moc"
