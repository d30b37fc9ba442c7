// The panel's and the preview's motion: a mode switch shows the new mode at once while
// the old one fades out over it, however quickly the user switches back; the preview
// grows in before its actions take the focus, and closes at once when asked to while
// it opens.

#include "test_main.h"

#include "run_task.h"

#include "core/lang.h"
#include "core/local_store.h"
#include "stickers/chat_smile_panel.h"
#include "stickers/sticker_preview.h"
#include "stickers/sticker_shelf.h"
#include "ui/kit/emoji_panel.h"
#include "ui/kit/emoji_recent.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/mv_pressable.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace mv;
using namespace mv::stickers;

namespace motiontest {

Sticker sticker(int i)
{
    Sticker s;
    s.pack = QStringLiteral("sp-0000000000aa");
    s.id = QString::number(i);
    s.key = QStringLiteral("openim/sticker/sp-0000000000aa/%1.webp").arg(i);
    s.fmt = QStringLiteral("webp");
    s.emoji = QStringLiteral("😀");
    return s;
}

std::shared_ptr<StickerShelf> shelfWithAPack()
{
    Session session;
    session.userID = QStringLiteral("m1");
    session.token = QStringLiteral("t");
    auto shelf = std::make_shared<StickerShelf>(session);
    StickerPack pack;
    pack.id = QStringLiteral("sp-0000000000aa");
    pack.title = QStringLiteral("A");
    for (int i = 0; i < 8; ++i)
        pack.stickers.append(sticker(i));
    shelf->replace(pack);
    return shelf;
}

int shownFades(const QWidget *panel)
{
    int n = 0;
    for (const QWidget *w : panel->findChildren<QWidget *>(QStringLiteral("modeFade")))
        n += w->isVisible() ? 1 : 0;
    return n;
}

} // namespace motiontest

using namespace motiontest;

class TestStickerMotion : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        LocalStore::openAt(dir.filePath(QStringLiteral("settings.sqlite")));
        mvApplyLang(MvLang::zh);
    }
    void init() { setMotionEnabled(true); }
    void cleanup() { setMotionEnabled(false); }
    void cleanupTestCase() { LocalStore::close(); }

    // Each switch shows its mode at once; one fading picture at a time lies over it, and
    // it goes once the fade has run.
    void aQuickSwitchBackFadesOnceAndEnds_data()
    {
        QTest::addColumn<int>("switches");
        QTest::newRow("one switch") << 1;
        QTest::newRow("back and forth at once") << 2;
        QTest::newRow("three in a row") << 3;
    }
    void aQuickSwitchBackFadesOnceAndEnds()
    {
        QFETCH(int, switches);
        rememberStickerMode(false);
        RecentEmoji recent(QStringLiteral("zindle.emoji.recent.motion"));
        QWidget window;
        window.resize(420, 300);
        auto *panel = new ChatSmilePanel(recent, {}, shelfWithAPack(), GridActions{}, &window);
        panel->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bool stickers = false;
        for (int i = 0; i < switches; ++i) {
            stickers = !stickers;
            panel->switchTo(stickers);
            QCOMPARE(panel->showsStickers(), stickers);
            QCOMPARE(panel->grid() && panel->grid()->isVisible(), stickers);
            QCOMPARE(panel->emojiPanel() && panel->emojiPanel()->isVisible(), !stickers);
            QVERIFY(panel->fading());
            QCOMPARE(shownFades(panel), 1);
        }
        QTRY_VERIFY(!panel->fading());
        QTRY_COMPARE(int(panel->findChildren<QWidget *>(QStringLiteral("modeFade")).size()), 0);
        QCOMPARE(panel->showsStickers(), stickers);
        QCOMPARE(rememberedStickerMode(), stickers);
        rememberStickerMode(false);
    }

    // The preview opens over 180 ms and gives its first action the focus when open; a
    // close asked for while it opens closes it for good.
    void thePreviewGrowsInThenTakesTheFocus_data()
    {
        QTest::addColumn<bool>("closeWhileOpening");
        QTest::newRow("left to open") << false;
        QTest::newRow("escape while it opens") << true;
    }
    void thePreviewGrowsInThenTakesTheFocus()
    {
        QFETCH(bool, closeWhileOpening);
        QWidget window;
        window.resize(420, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int sent = 0;
        auto out = zt::launch(showStickerPreview(&window, shelfWithAPack(), sticker(1), [&sent] { ++sent; }));
        QWidget *preview = openStickerPreview(&window);
        QVERIFY(preview);
        QVERIFY(preview->property("opening").toDouble() < 1);
        if (closeWhileOpening) {
            QTest::keyClick(preview, Qt::Key_Escape);
            QTRY_VERIFY(out->done);
            QTRY_VERIFY(!openStickerPreview(&window));
            // The opening does not bring anything back.
            QTRY_COMPARE(int(window.findChildren<MvPressable *>().size()), 0);
            QCOMPARE(sent, 0);
            return;
        }
        QTRY_COMPARE(preview->property("opening").toDouble(), 1.0);
        auto *first = qobject_cast<MvPressable *>(QApplication::focusWidget());
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QCOMPARE(first->accessibleName(), QStringLiteral("发送"));
        QTest::keyClick(first, Qt::Key_Return);
        QTRY_VERIFY(out->done);
        QCOMPARE(sent, 1);
    }

    // A preview taken away with its window (no close asked for) still ends the wait for it.
    void aPreviewGoneWithItsWindowEndsItsWait()
    {
        auto window = std::make_unique<QWidget>();
        window->resize(420, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto out = zt::launch(showStickerPreview(window.get(), shelfWithAPack(), sticker(1), [] {}));
        QVERIFY(openStickerPreview(window.get()));
        QVERIFY(!out->done);
        window.reset();
        QTRY_VERIFY(out->done);
    }
};

ZINDLE_TEST(TestStickerMotion)
#include "tst_sticker_motion.moc"
