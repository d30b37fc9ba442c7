// The road of a picked file into an own pack against the local service: a photo opens
// the editor, whose sticker is composed into the output box and sent with the emoji
// picked in the sheet; a ready
// vector sticker goes as it is; a large ready file is uploaded first (the refusal of
// the service closes the progress and tells why); unsupported and unreadable files
// only toast; dismissing the emoji sheet sends nothing.

#include "test_main.h"

#include "run_task.h"

#include "services/social_api.h"
#include "services/sticker_api.h"
#include "core/detached.h"
#include "stickers/sticker_add_flow.h"
#include "stickers/sticker_editor_page.h"
#include "stickers/sticker_shelf.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/emoji_panel.h"
#include "ui/kit/emoji_recent.h"

#include "dev_server.h"
#include "sticker_state.h"
#include "sticker_files.h"
#include "sticker_world.h"

#include <QBuffer>
#include <QImage>
#include <QTest>


using namespace mv;
using namespace mv::stickers;

namespace addflowtest {

// A single flat colour is enough, because the cases here compare the sticker's size, emoji and
// format but never its pixels.
QByteArray pngSized(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    return stickertest::pngBytes(image);
}

// Plays the user's side of the flow: the tests launch addStickerFile with inputs() and pack(),
// then press through the editor and the emoji sheet with the helpers below. The base class is
// built first, which is why the members can already use server, me and shelf in their
// initialisers.
struct FlowWorld : stickertest::StickerWorld {
    FlowWorld() : StickerWorld(QStringLiteral("fay")) {}
    RecentEmoji recent{QStringLiteral("zindle.test.sticker.emoji")};
    QString packID = server.addStickerPack(me.userID, QStringLiteral("Mine"), 0, false);
    // Names of the files handed to the upload hook, in order. An empty list after a run means the
    // file never went through the storage.
    QStringList uploaded;
    SocialApi social{me};
    // The returned inputs hold a pointer to recent and a lambda with this captured, so the world
    // has to outlive any flow started with them.
    StickerAddInputs inputs()
    {
        StickerAddInputs in{shelf->api()};
        in.recent = &recent;
        // The file is taken by value, so it lives in the coroutine's own frame for as long as the
        // upload is awaited.
        in.upload = [this](PickedFile f, int64_t timeoutMs) -> QCoro::Task<QString> {
            // Noted before the upload is awaited, so the name is on record even when the upload or
            // a later step fails.
            uploaded.append(f.name);
            co_return co_await social.uploadBytes(f.bytes, f.type, f.name, f.path, f.size, timeoutMs);
        };
        return in;
    }
    // Only the id is filled in; the other fields keep their defaults, and the tests read the
    // results from the pack the flow returns or from the server.
    StickerPack pack()
    {
        StickerPack p;
        p.id = packID;
        return p;
    }
    // Picks the emoji in the sheet once it is up (empty: dismisses it).
    bool answerEmoji(const QString &emoji)
    {
        EmojiPanel *panel = nullptr;
        // The panel does not exist until the flow reaches the sheet, so it is looked up afresh on
        // each poll. qWaitFor keeps the event loop turning meanwhile, which lets the flow move on.
        // Running out of time gives false, and the caller's QVERIFY then fails.
        if (!QTest::qWaitFor([&] {
                panel = top.findChild<EmojiPanel *>();
                return panel && panel->isVisible();
            }))
            return false;
        if (emoji.isEmpty()) {
            // An empty emoji stands for dismissal, done with the key a user would press.
            QTest::keyClick(panel, Qt::Key_Escape);
            return true;
        }
        panel->pick(emoji);
        return true;
    }
    // The editor once its picture is decoded, with "完成" pressed.
    stickers::StickerEditorPage *finishInEditor()
    {
        stickers::StickerEditorPage *page = nullptr;
        if (!QTest::qWaitFor([&] {
                page = top.findChild<stickers::StickerEditorPage *>();
                return page && page->ready();
            }))
            return nullptr;
        // The button is focused first and then pressed with Return, so the editor is finished
        // through its keyboard path and not by a direct call.
        page->doneButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(page->doneButton(), Qt::Key_Return);
        return page;
    }
    // Gives an empty string when no toast is set, so a comparison with an expected text fails
    // cleanly instead of reading a missing value.
    QString lastToast() const
    {
        const auto t = toastNotice().value();
        return t ? t->text : QString();
    }
};

// Leaves path and size at their defaults: the file is known by its bytes alone. A case that needs
// a path sets it afterwards.
PickedFile picked(const QString &name, const QString &type, const QByteArray &bytes)
{
    PickedFile f;
    f.name = name;
    f.type = type;
    f.bytes = bytes;
    return f;
}

} // namespace addflowtest

using namespace addflowtest;

// The result has two levels, which the cases check apart: out->value is set once the task has
// returned without an error, and the optional inside it holds the updated pack, or nothing when no
// sticker was added.
class TestStickerAddFlow : public QObject {
    Q_OBJECT
    std::unique_ptr<FlowWorld> world;

private slots:
    // Qt Test runs this after every case and data row, also when a QVERIFY returned early. As the
    // world is a member and not a local, it is still alive while the test's own out is destroyed.
    void cleanup() { world.reset(); }

    void aPhotoIsComposedAndSentWithItsEmoji()
    {
        world = std::make_unique<FlowWorld>();
        auto out = zt::launch(addStickerFile(world->base, world->inputs(), world->pack(),
                                             picked(QStringLiteral("cat.png"), QStringLiteral("image/png"), pngSized(900, 600))));
        QVERIFY(world->finishInEditor());
        QVERIFY(world->answerEmoji(QStringLiteral("😺")));
        QVERIFY(QTest::qWaitFor([&] { return out->done; }));
        QVERIFY(out->value && *out->value);
        const StickerPack pack = **out->value;
        QCOMPARE(pack.count, 1);
        QCOMPARE(pack.stickers.first().emoji, QStringLiteral("😺"));
        // The longer side becomes 512 and the other follows in proportion: 600 * 512 / 900 =
        // 341.3, kept as 341.
        QCOMPARE(QSize(pack.stickers.first().w, pack.stickers.first().h), QSize(512, 341));
        // The composed sticker is sent without a prior upload.
        QVERIFY(world->uploaded.isEmpty());
    }

    // There is no finishInEditor() step here: the emoji sheet must come up directly.
    void aVectorStickerGoesAsItIs()
    {
        world = std::make_unique<FlowWorld>();
        const QByteArray tgs = stickertest::gzipBytes(devserver::stickerLottie(5));
        // The type is empty and the extension is in capitals, so the file has to be recognised by
        // its name alone, whatever the case.
        auto out = zt::launch(addStickerFile(world->base, world->inputs(), world->pack(),
                                             picked(QStringLiteral("hop.TGS"), QString(), tgs)));
        QVERIFY(world->answerEmoji(QStringLiteral("🎉")));
        QVERIFY(QTest::qWaitFor([&] { return out->done; }));
        QVERIFY(out->value && *out->value);
        const Sticker s = (**out->value).stickers.first();
        QCOMPARE(s.fmt, QStringLiteral("tgs"));
        // Compared byte for byte with the picked file, still gzipped, which proves that nothing
        // was repacked on the way.
        QCOMPARE(world->server.stickerFile(world->packID, s.id), tgs);
    }

    // A ready file over 3 MiB is uploaded first and sent by its address; the service
    // cannot read these bytes, and the toast says so.
    void aLargeReadyFileIsUploadedFirst()
    {
        world = std::make_unique<FlowWorld>();
        // 7 << 19 is 3,670,016 bytes, or 3.5 MiB, just past the 3 MiB (3,145,728 bytes) limit for
        // sending inline.
        auto out = zt::launch(addStickerFile(world->base, world->inputs(), world->pack(),
                                             picked(QStringLiteral("big.webp"), QStringLiteral("image/webp"),
                                                    QByteArray(7 << 19, 'x'))));
        QVERIFY(world->answerEmoji(QStringLiteral("🙂")));
        QVERIFY(QTest::qWaitFor([&] { return out->done; }));
        // A refusal still ends the task normally: the outer value is there and the inner one is
        // empty, with the reason given only by the toast.
        QVERIFY(out->value && !*out->value);
        QCOMPARE(world->uploaded, QStringList{QStringLiteral("big.webp")});
        QCOMPARE(world->lastToast(), QStringLiteral("这个文件转换不了"));
        QVERIFY(world->server.stickerIDs(world->packID).isEmpty());
    }

    // Pictures, GIFs and videos open the editor, each as its kind; nothing is sent
    // before the editor finishes.
    void picturesGifsAndVideosOpenTheEditor_data()
    {
        // The column "bytes" tells whether the content is in memory; when false, the file is known
        // only by its path.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("bytes");
        QTest::addColumn<bool>("animated");
        QTest::newRow("photo") << "cat.png" << "image/png" << true << false;
        QTest::newRow("gif by its name") << "hop.GIF" << "" << true << true;
        QTest::newRow("gif by its type") << "hop" << "image/gif" << true << true;
        QTest::newRow("video by path only") << "clip.mp4" << "video/mp4" << false << true;
    }
    void picturesGifsAndVideosOpenTheEditor()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(bool, bytes);
        QFETCH(bool, animated);
        world = std::make_unique<FlowWorld>();
        world->server.recordRequests(true);
        // Even the GIF rows carry PNG data, so the expected kind can only come from the name or
        // the type, not from the content.
        PickedFile file = picked(name, type, bytes ? pngSized(40, 30) : QByteArray());
        if (!bytes)
            file.path = QStringLiteral("/nowhere/") + name;
        auto out = zt::launch(addStickerFile(world->base, world->inputs(), world->pack(), file));
        stickers::StickerEditorPage *page = nullptr;
        // Waits for the page to exist, not for ready(): the video row points at a path that is not
        // there, so its picture may never be decoded.
        QVERIFY(QTest::qWaitFor([&] { return (page = world->top.findChild<stickers::StickerEditorPage *>()); }));
        QCOMPARE(page->animated(), animated);
        QVERIFY(!out->done);
        // Closing the unfinished editor is what lets the task end, with an empty inner value.
        page->close();
        QVERIFY(QTest::qWaitFor([&] { return out->done; }));
        QVERIFY(out->value && !*out->value);
        QCOMPARE(world->server.requestCount(QStringLiteral("/svc/sticker/add")), 0);
        QVERIFY(world->uploaded.isEmpty());
    }

    void filesThatOnlyToast_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("bytes");
        QTest::addColumn<QString>("toast");
        QTest::newRow("pdf") << "a.pdf" << "application/pdf" << true
                             << "不支持这种文件，可以用图片、GIF、视频或 Telegram 表情（.webp / .tgs / .webm）";
        // The type is a supported one, but there are no bytes to read, so this row expects a
        // different toast from the unsupported file.
        QTest::newRow("picture by path only") << "huge.png" << "image/png" << false << "图片太大或读不出来，换一张试试";
    }
    void filesThatOnlyToast()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(bool, bytes);
        QFETCH(QString, toast);
        world = std::make_unique<FlowWorld>();
        world->server.recordRequests(true);
        auto out = zt::launch(addStickerFile(world->base, world->inputs(), world->pack(),
                                             picked(name, type, bytes ? QByteArray("%PDF-1.4") : QByteArray())));
        QVERIFY(QTest::qWaitFor([&] { return out->done; }));
        QCOMPARE(world->lastToast(), toast);
        // No panel may exist at all, not even a hidden one: the file is turned down before the
        // user is asked for an emoji.
        QVERIFY(!world->top.findChild<EmojiPanel *>());
        QCOMPARE(world->server.requestCount(QStringLiteral("/svc/sticker/add")), 0);
    }

    void dismissingTheEmojiSheetSendsNothing()
    {
        world = std::make_unique<FlowWorld>();
        world->server.recordRequests(true);
        auto out = zt::launch(addStickerFile(world->base, world->inputs(), world->pack(),
                                             picked(QStringLiteral("cat.png"), QStringLiteral("image/png"), pngSized(64, 64))));
        // The pointer is kept because the same page is inspected again after the sheet has gone.
        stickers::StickerEditorPage *page = world->finishInEditor();
        QVERIFY(page);
        QVERIFY(world->answerEmoji(QString()));
        // The editor stays, idle and unchanged, and nothing was sent.
        QVERIFY(QTest::qWaitFor([&] { return !world->top.findChild<EmojiPanel *>() || !world->top.findChild<EmojiPanel *>()->isVisible(); }));
        // Dismissing the sheet leads back to the editor and does not end the flow; the task
        // finishes only after page->close() below.
        QVERIFY(!out->done);
        QVERIFY(page->ready());
        QVERIFY(page->emoji().isEmpty());
        QCOMPARE(world->server.requestCount(QStringLiteral("/svc/sticker/add")), 0);
        page->close();
        QVERIFY(QTest::qWaitFor([&] { return out->done; }));
        QVERIFY(out->value && !*out->value);
    }
};

// The Q_OBJECT class is declared in a .cpp, so its moc output has to be included after it.
ZINDLE_TEST(TestStickerAddFlow)
#include "tst_sticker_add_flow.moc"
