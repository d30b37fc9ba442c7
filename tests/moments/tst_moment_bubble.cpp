// A shared post in a chat: the moment card reaches its own bubble through the
// row seam (not the neutral card placeholder), with its texts, status and
// retry; grabbed to PNG for a look when ZINDLE_GRAB_DIR is set.

#include "test_main.h"

#include "chat/row_kinds.h"
#include "core/lang.h"
#include "moments/pages/moment_share_bubble.h"
#include "ui/kit/bubble_box.h"
#include "ui/toolkit/ui_env.h"

#include <QTest>

using namespace mv;

namespace {

// Packs the share into the message's extra as its card, which is where the bubble's data comes
// from; the message text is only the plain line beside it. The status goes into localStatus, and
// stays empty unless a caller gives one.
TextMessage shared(const MomentShare &share, const QString &status = {})
{
    TextMessageExtra extra;
    extra.card = share.toCard();
    extra.localStatus = status;
    return TextMessage(QStringLiteral("moment-p-share"), QStringLiteral("me"), QStringLiteral("bob"),
                       QStringLiteral("[朋友圈] Ann：hi"), 1, QString(), extra);
}

} // namespace

class TestMomentBubble : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before the first test: the moment rows have to be installed before
    // cardReachesItsBubble asks buildRowContent for one.
    void initTestCase() { installMomentRows(); }
    void init() { mvApplyLang(MvLang::zh); }
    void cleanup() { mvApplyLang(MvLang::zh); }

    void cardReachesItsBubble()
    {
        // An image post with three pictures and no text, so the body has to fall back on the
        // kind's label, [图片].
        MomentShare share{QStringLiteral("p"), QStringLiteral("u"), QStringLiteral("Ann"),   QString(),
                          QString(),           QString(),           QStringLiteral("image"), 3};
        const TextMessage m = shared(share, QStringLiteral("failed"));
        MessageListInputs inputs;
        int retried = 0;
        inputs.onRetry = [&](const TextMessage &) { ++retried; };
        // The context holds bare pointers to the message and the inputs, so both are declared
        // before it and live until the test ends.
        RowContext c;
        c.message = &m;
        c.inputs = &inputs;
        c.mine = true;
        c.time = QStringLiteral("12:00");
        c.status = QStringLiteral("failed");
        // The same message asked for as a sticker gives nothing: the kind and the card must agree.
        QCOMPARE(buildRowContent(RowKind::Sticker, c), nullptr);
        std::unique_ptr<QWidget> w(buildRowContent(RowKind::Moment, c));
        auto *bubble = qobject_cast<MomentShareBubble *>(w.get());
        QVERIFY(bubble);
        QCOMPARE(bubble->bodyText(), QStringLiteral("[图片]"));
        QVERIFY(bubble->accessibleName().contains(QStringLiteral("Ann")));
        auto *retry = bubble->findChild<StampRetry *>();
        QVERIFY(retry);
        // The bubble is never shown, so it is given a size by hand; the grab then runs its
        // painting once before the retry is pressed.
        bubble->resize(420, bubble->sizeHint().height());
        bubble->grab();
        retry->setFocus();
        QTest::keyClick(retry, Qt::Key_Return);
        QCOMPARE(retried, 1);

        // Another card is not a moment's.
        TextMessageExtra other;
        other.card = QStringLiteral("{\"type\":\"sticker\"}");
        const TextMessage sticker(QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("me"), QString(), 1,
                                  QString(), other);
        // Points the same context at the sticker message and asks for the moment kind again, so
        // the null result can only come from the card's own type.
        c.message = &sticker;
        QCOMPARE(buildRowContent(RowKind::Moment, c), nullptr);
    }

    void grabs()
    {
        const QByteArray dir = qgetenv("ZINDLE_GRAB_DIR");
        if (dir.isEmpty())
            QSKIP("set ZINDLE_GRAB_DIR to grab the bubble");
        // Two languages, two themes and two sides make eight pictures, each with its own file
        // name.
        for (const MvLang lang : {MvLang::zh, MvLang::en}) {
            mvApplyLang(lang);
            for (const bool dark : {false, true}) {
                for (const bool mine : {false, true}) {
                    MomentShareBubble::Fields f;
                    f.share = MomentShare{QStringLiteral("p"),
                                          QStringLiteral("u"),
                                          QStringLiteral("Bob"),
                                          QString(),
                                          QStringLiteral("周末去爬山，山顶的风好大。新版本的朋"
                                                         "友圈上线了，大家试试看！"),
                                          QString(),
                                          QStringLiteral("text"),
                                          0};
                    f.name = QStringLiteral("Bob");
                    f.mine = mine;
                    f.time = QStringLiteral("12:30");
                    f.ticks = 2;
                    // A sender's name is given only for the other side's bubble; one's own has
                    // none.
                    f.sender = mine ? QString() : QStringLiteral("Carol");
                    // The theme is set before the bubble is made, so that it is built and painted
                    // in one theme.
                    UiEnv::instance().setSystemDark(dark);
                    MomentShareBubble b(f);
                    b.resize(420, b.sizeHint().height());
                    b.grab().save(QString::fromLocal8Bit(dir) +
                                  QStringLiteral("/bubble-%1-%2-%3.png")
                                      .arg(lang == MvLang::zh ? "zh" : "en")
                                      .arg(dark ? "dark" : "light")
                                      .arg(mine ? "mine" : "theirs"));
                }
            }
        }
        // The theme belongs to a shared instance and is put back here; cleanup() sees to the
        // language alone.
        UiEnv::instance().setSystemDark(false);
    }
};

ZINDLE_TEST(TestMomentBubble)
#include "tst_moment_bubble.moc"
