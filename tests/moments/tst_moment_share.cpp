// A post shared into chats: the message and its card for each kind of post, the
// one line for previews and quotes in both languages.

#include "test_main.h"

#include "core/lang.h"
#include "moments/moment_share.h"
#include "moments/moments_hub.h"
#include "threads/thread.h"

#include <QTest>

using namespace mv;

namespace {

// The nickname has two blanks on each side. message() expects plain "Bob" in both the line and the
// card, so the blanks have to be gone by the time the share is built.
Moment postOf(const QString &text)
{
    Moment m;
    m.id = QStringLiteral("p9");
    m.author = MomentPerson{QStringLiteral("u2"), QStringLiteral("  Bob  "), QStringLiteral("bob-face"), false};
    m.text = text;
    m.at = 1234;
    return m;
}

} // namespace

class TestMomentShare : public QObject {
    Q_OBJECT
private slots:
    // Expected texts are Chinese literals and the language is global state.
    // lineForPreviewsAndQuotes() ends in English, so the language is set again on both sides of
    // each test.
    void init() { mvApplyLang(MvLang::zh); }
    void cleanup() { mvApplyLang(MvLang::zh); }

    // "kind" picks what message() attaches to the post: 0 nothing, 1 two pictures, 2 a video, 3 a
    // link with a title, 4 a link without one. "line" is the whole message text, while "cardText"
    // is only what the card stores as text.
    void message_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("cardText");
        QTest::addColumn<QString>("media");
        QTest::addColumn<QString>("thumb");
        // 300 letters are cut to the first 120 plus "…", so 121 characters remain, in the line and
        // in the card alike.
        const QString long300 = QString(300, QLatin1Char('a'));
        QTest::addRow("long text") << 0 << long300 << "[朋友圈] Bob：" + QString(120, 'a') + "…"
                                   << QString(120, 'a') + "…"
                                   << "text"
                                   << "";
        // A run of newline and tab collapses to one blank, so the text fits on a single line.
        QTest::addRow("blanks") << 0 << "a\n\tb"
                                << "[朋友圈] Bob：a b"
                                << "a b"
                                << "text"
                                << "";
        // Without text the line falls back to a label for the media, but the card's text stays
        // empty. The thumb is the first picture, "pic", and not "pic2".
        QTest::addRow("pictures, no text") << 1 << ""
                                           << "[朋友圈] Bob：[图片]"
                                           << ""
                                           << "image"
                                           << "pic";
        QTest::addRow("video, no text") << 2 << ""
                                        << "[朋友圈] Bob：[视频]"
                                        << ""
                                        << "video"
                                        << "cover";
        // A title stands in for the missing text in both places. In the next row, with no title,
        // the line shows the address and the card's text stays empty.
        QTest::addRow("link with title") << 3 << ""
                                         << "[朋友圈] Bob：Title"
                                         << "Title"
                                         << "link"
                                         << "link-image";
        QTest::addRow("link without title") << 4 << ""
                                            << "[朋友圈] Bob：https://x.example"
                                            << ""
                                            << "link"
                                            << "link-image";
    }
    void message()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QString, line);
        QFETCH(QString, cardText);
        QFETCH(QString, media);
        QFETCH(QString, thumb);
        // No service runs here and the second argument is null: the message has to come from the
        // post and the hub alone, without a request.
        MomentsHub hub(Session{QStringLiteral("me"), QStringLiteral("t"), {}, {}}, nullptr);
        Moment post = postOf(text);
        if (kind == 1)
            post.images = {MomentImage{QStringLiteral("pic"), 1, 1}, MomentImage{QStringLiteral("pic2"), 1, 1}};
        if (kind == 2)
            post.video = MomentVideo{QStringLiteral("v"), QStringLiteral("cover"), 3.0, 0, 0};
        // Kinds 3 and 4 differ only in the title, so the two link rows isolate its effect.
        if (kind >= 3)
            post.link = MomentLink{QStringLiteral("https://x.example"), kind == 3 ? QStringLiteral("Title") : QString(),
                                   QStringLiteral("link-image"), QString()};
        const TextMessage m = momentShareMessage(hub, post);
        QCOMPARE(m.text(), line);
        // The message ID is derived from the post's ID, "p9", and the sender and time below are
        // the author's and the post's, not those of "me".
        QCOMPARE(m.clientMsgID(), QStringLiteral("moment-p9-share"));
        QCOMPARE(m.sendID(), QStringLiteral("u2"));
        QCOMPARE(m.sendTime(), 1234);
        // The card is read back through the same parser a receiver would need, so this checks
        // writing and reading together. The result is optional and must be verified before it is
        // dereferenced.
        const std::optional<MomentShare> share = MomentShare::from(m.card());
        QVERIFY(share);
        QCOMPARE(share->text, cardText);
        QCOMPARE(share->media, media);
        QCOMPARE(share->thumb, thumb);
        QCOMPARE(share->name, QStringLiteral("Bob"));
        QCOMPARE(share->face, QStringLiteral("bob-face"));
        // Only pictures are counted: two give 2, while a video or a link gives 0.
        QCOMPARE(share->count, kind == 1 ? 2 : 0);
    }

    void lineForPreviewsAndQuotes()
    {
        MomentShare share;
        share.userID = QStringLiteral("u");
        share.name = QStringLiteral("Ann");
        share.media = QStringLiteral("image");
        QCOMPARE(momentShareLine(share), QStringLiteral("[朋友圈] Ann：[图片]"));
        // This comes before the first quoteLabel() call, whose result below is the card's line.
        addMomentCardLabels();
        TextMessageExtra extra;
        extra.card = share.toCard();
        // The stored text differs from the card's line on purpose, so the label shows which of the
        // two was used.
        const TextMessage quoted(QStringLiteral("c"), QStringLiteral("u"), QStringLiteral("me"),
                                 QStringLiteral("stored text"), 1, QString(), extra);
        QCOMPARE(quoteLabel(quoted), QStringLiteral("[朋友圈] Ann：[图片]"));
        // The same message is labelled again after the switch, so the label has to be worked out
        // at each call and not kept from the Chinese one.
        mvApplyLang(MvLang::en);
        // If the translations were absent and L() handed back its key, the comparison below would
        // still hold with Chinese on both sides. This check rules that out.
        QVERIFY(quoteLabel(quoted) != QStringLiteral("[朋友圈] Ann：[图片]"));
        QCOMPARE(quoteLabel(quoted),
                 L(QStringLiteral("[朋友圈] %s：%s"), QStringLiteral("Ann"), L(QStringLiteral("[图片]"))));
        // Another card falls through to the text.
        TextMessageExtra other;
        other.card = QStringLiteral("{\"type\":\"sticker\"}");
        QCOMPARE(quoteLabel(TextMessage(QStringLiteral("d"), QStringLiteral("u"), QStringLiteral("me"),
                                        QStringLiteral("plain"), 1, QString(), other)),
                 QStringLiteral("plain"));
    }
};

ZINDLE_TEST(TestMomentShare)
#include "tst_moment_share.moc"
