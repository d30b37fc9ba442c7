// Pictures of the sticker views for a look by eye (not a check): with
// ZINDLE_STICKER_GRABS set to a folder, the panel in both modes, the empty shelf, the
// preview, bubbles (own, other, quoted, failed) and the strip are saved there as PNG in
// light and dark, English and Chinese. Without it the test does nothing.

#include "test_main.h"
#include "settled_screen.h"

#include "core/detached.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "stickers/chat_smile_panel.h"
#include "stickers/sticker_bubble.h"
#include "stickers/sticker_preview.h"
#include "stickers/sticker_shelf.h"
#include "stickers/sticker_suggestions.h"
#include "ui/kit/emoji_recent.h"
#include "ui/toolkit/net_image.h"
#include "ui/toolkit/ui_env.h"

#include "sticker_state.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace mv;
using namespace mv::stickers;

namespace {

// Pictures the sticker views over two made-up packs of generated art, one of vector animations and
// one of still pictures. The index and kind that go into a sticker's key are read back from the
// requested address by the loaders, so no network is needed. The loaders and the settings store
// are set up once before the rows and taken down after them, both only when a folder is given.
// Each row then builds its own shelf and windows and grabs them one after another.
Sticker art(int i, bool vector)
{
    Sticker s;
    // The suffix has to agree with the pack ids set in looks(): vector stickers belong to the pack
    // ending in "a", pictures to the one ending in "b".
    s.pack = QStringLiteral("sp-00000000000%1").arg(vector ? 'a' : 'b');
    s.id = QString::number(i);
    s.key = QStringLiteral("openim/sticker/%1/%2.%3").arg(s.pack).arg(i).arg(vector ? "tgs" : "webp");
    s.fmt = vector ? QStringLiteral("tgs") : QStringLiteral("webp");
    s.anim = vector;
    const QStringList faces{"😀", "👍", "❤️", "😂", "🎉", "😢"};
    // The six faces repeat, so in a pack of twelve each is used twice: indexes 1 and 7 both get
    // the thumbs up that the strip asks for.
    s.emoji = faces.at(i % faces.size());
    return s;
}

void serveArt()
{
    // Every address serves generated art: vector animations for .tgs, pictures otherwise.
    setNetBytesLoader([](const QString &url, std::function<void(std::optional<QByteArray>)> done) {
        // Takes the number between the last slash and the first dot after it: an address ending in
        // "/3.webp" gives 3. A name that is not a number gives 0, so it still gets art.
        const int i = url.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0).toInt();
        done(url.endsWith(QLatin1String(".tgs")) ? devserver::stickerLottie(i) : devserver::stickerPicture(i, 256));
    });
    // The context object is left unnamed because the answer is given before the loader returns, so
    // no request can outlive its owner.
    setNetImageLoader([](const QString &url, int width, QObject *, std::function<void(const QImage &)> done) {
        const int i = url.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0).toInt();
        QImage image = QImage::fromData(devserver::stickerPicture(i, 256));
        // A width of zero or less means no scaling: the picture is handed over as generated.
        done(width > 0 ? image.scaledToWidth(width, Qt::SmoothTransformation) : image);
    });
}

Session testSession(const QString &userID)
{
    Session s;
    s.userID = userID;
    s.token = QStringLiteral("t");
    return s;
}

} // namespace

class TestStickerLooks : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString out;

    void grab(QWidget *w, const QString &name)
    {
        QVERIFY(zt::settleScreen(w)); // loads and the first frames come in
        w->grab().save(out + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

private slots:
    void initTestCase()
    {
        // A skip here would end the later test classes of the run as well: each look skips.
        out = qEnvironmentVariable("ZINDLE_STICKER_GRABS");
        if (out.isEmpty())
            return;
        QDir().mkpath(out);
        // The store lives in a temporary folder, so the remembered panel mode and other settings
        // written here stay out of the user's own. The folder is deleted with the test object.
        LocalStore::openAt(dir.filePath(QStringLiteral("settings.sqlite")));
        serveArt();
    }
    void cleanupTestCase()
    {
        if (out.isEmpty())
            return;
        // The loaders are global to the process; empty ones keep this art from reaching later test
        // classes. The store is closed while its folder still exists.
        setNetBytesLoader({});
        setNetImageLoader({});
        LocalStore::close();
    }

    void looks_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("lang");
        QTest::newRow("light-zh") << false << int(MvLang::zh);
        QTest::newRow("dark-zh") << true << int(MvLang::zh);
        QTest::newRow("light-en") << false << int(MvLang::en);
        QTest::newRow("dark-en") << true << int(MvLang::en);
    }
    void looks()
    {
        if (out.isEmpty())
            QSKIP("ZINDLE_STICKER_GRABS is not set");
        QFETCH(bool, dark);
        QFETCH(int, lang);
        mvApplyLang(MvLang(lang));
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        auto shelf = std::make_shared<StickerShelf>(testSession(QStringLiteral("grab")));
        StickerPack vector;
        vector.id = QStringLiteral("sp-00000000000a");
        vector.title = QStringLiteral("跳跳脸");
        vector.titles.insert(QStringLiteral("en"), QStringLiteral("Bouncy faces"));
        StickerPack stars;
        stars.id = QStringLiteral("sp-00000000000b");
        stars.title = QStringLiteral("星星");
        for (int i = 0; i < 12; ++i) {
            vector.stickers.append(art(i, true));
            stars.stickers.append(art(i, false));
        }
        shelf->replace(stars);
        shelf->replace(vector);
        // One sticker of each kind is marked as used, so the shelf has both an animation and a
        // picture among its used ones.
        shelf->used(art(2, true));
        shelf->used(art(3, false));
        RecentEmoji recent(QStringLiteral("zindle.emoji.recent.grab"));
        GridActions actions;
        actions.onSend = [](const Sticker &) {};
        actions.onStore = [] {};
        actions.onMyStickers = [] {};

        QWidget window;
        window.resize(420, 640);
        // The theme is overridden per widget, so every top-level widget in this row needs its own
        // call.
        setThemeOverride(&window, dark);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        StickerBubbleInfo own;
        own.sticker = art(1, true);
        own.mine = true;
        own.time = QStringLiteral("12:30");
        own.ticks = 2;
        column->addWidget(new StickerBubble(own));
        // A copy of the own bubble keeps its time and ticks; only the sticker, the side and the
        // quote change. The failed one below is copied from the own bubble too, so it has no
        // quote.
        StickerBubbleInfo other = own;
        other.sticker = art(4, false);
        other.mine = false;
        other.quoteName = QStringLiteral("Ann");
        other.quoteText = QStringLiteral("今晚一起吃饭吗？我们可以去上次那家店");
        column->addWidget(new StickerBubble(other));
        StickerBubbleInfo failed = own;
        failed.sticker = art(5, true);
        failed.status = QStringLiteral("failed");
        column->addWidget(new StickerBubble(failed));
        // The stretch takes the spare height, which would otherwise be spread among the bubbles.
        column->addStretch();
        window.show();
        grab(&window, QStringLiteral("bubbles-") + tag);

        QWidget strip;
        strip.resize(420, 100);
        setThemeOverride(&strip, dark);
        auto *s = new StickerSuggestions(shelf->matching(QStringLiteral("👍")), {}, &strip);
        // The strip's parent has no layout, so the place is set by hand: full width, 5 from the
        // top, at the height the strip asks for.
        s->setGeometry(0, 5, 420, s->sizeHint().height());
        strip.show();
        grab(&strip, QStringLiteral("strip-") + tag);

        for (const bool stickers : {false, true}) {
            // The panel is not told its mode, so the mode is stored before the panel is built.
            // Each pass makes a new panel for that reason.
            rememberStickerMode(stickers);
            ChatSmilePanel panel(recent, {}, shelf, actions);
            setThemeOverride(&panel, dark);
            panel.resize(420, 300);
            panel.show();
            grab(&panel, (stickers ? QStringLiteral("panel-stickers-") : QStringLiteral("panel-emoji-")) + tag);
        }
        auto empty = std::make_shared<StickerShelf>(testSession(QStringLiteral("grab2")));
        // The loop's last pass left the sticker mode remembered, so this panel is built in that
        // mode, over a shelf that was given no packs.
        ChatSmilePanel none(recent, {}, empty, actions);
        setThemeOverride(&none, dark);
        none.resize(420, 300);
        none.show();
        grab(&none, QStringLiteral("panel-empty-") + tag);

        QWidget screen;
        screen.resize(420, 640);
        setThemeOverride(&screen, dark);
        screen.show();
        // The preview is started detached, so the row goes on and can grab the screen while it is
        // open.
        startDetached(showStickerPreview(&screen, shelf, art(2, true), [] {}, [] {}));
        grab(&screen, QStringLiteral("preview-") + tag);
        // The lookup may find no open preview, hence the test. Closing it here comes before the
        // screen it lies on is destroyed.
        if (QWidget *p = openStickerPreview(&screen))
            p->close();
        // The remembered mode outlasts the panels, so it is set back to emoji before the row ends.
        rememberStickerMode(false);
    }

};

ZINDLE_TEST(TestStickerLooks)
#include "tst_sticker_looks.moc"
