/*
 * Takes the user from picking a file to a pack that holds the new sticker. addStickerTo() asks for
 * the source and passes the file to addStickerFile(), which sends a ready sticker straight to the
 * service after an emoji is chosen, and opens the editor page for other images and videos.
 * underStickerBusy() blocks the window during the direct request and turns its errors into toasts.
 * Cancelling and failing both come back as no pack, so a caller gets a value only when there is a
 * new pack to show.
 */
#include "stickers/sticker_add_flow.h"

#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "services/pickers.h"
#include "stickers/pack_lines.h"
#include "stickers/sticker_add_rules.h"
#include "stickers/wrapped_text.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/emoji_panel.h"
#include "ui/kit/jb_dialog_frame.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/navigator.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace mv::stickers {

namespace {

// The blocking card: a ring and "正在制作表情…".
class StickerBusyCard : public MvPage {
public:
    StickerBusyCard()
    {
        // The accessible name is also the text that paintEvent() draws, so both change here.
        setAccessibleName(L(QStringLiteral("正在制作表情…")));
        setFixedSize(dpi(220), dpi(120));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Jb::darkOf(this);
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::surface(dark));
        p.drawRoundedRect(QRectF(rect()), dp(16), dp(16));
        p.setPen(QPen(Jb::accent(dark), dp(2.4), Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(width() / 2.0 - dp(14), dp(22), dp(28), dp(28)), 90 * 16, -270 * 16);
        p.setPen(Jb::ink(dark));
        p.setFont(uiFont(14));
        p.drawText(QRectF(0, dp(62), width(), dp(30)), Qt::AlignCenter, accessibleName());
    }
};

// The emoji sheet's body: a title over the kit's emoji panel.
class EmojiSheet : public MvPage {
public:
    EmojiSheet(RecentEmoji &recent, std::function<void(const QString &)> onPick)
    {
        setObjectName(QStringLiteral("stickerEmojiSheet"));
        setFixedHeight(dpi(340));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(dpi(12), dpi(16), dpi(12), 0);
        column->setSpacing(dpi(6));
        JbTextStyle title;
        title.size = 15;
        title.weight = 600;
        column->addWidget(new JbText(L(QStringLiteral("选择对应的表情符号")), title));
        m_panel = new EmojiPanel(recent, std::move(onPick));
        column->addWidget(m_panel, 1);
    }
    EmojiPanel *panel() const { return m_panel; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Jb::darkOf(this);
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::surface(dark));
        // The shape reaches 16 units below the widget, where its lower corners are cut off, so
        // only the upper ones look round.
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, dp(16)), dp(16), dp(16));
        p.setBrush(Jb::faint(dark));
        p.drawRoundedRect(QRectF(width() / 2.0 - dp(18), dp(6), dp(36), dp(4)), dp(2), dp(2));
    }

private:
    EmojiPanel *m_panel = nullptr;
};

} // namespace

StickerEditorInputs editorInputs(const StickerAddInputs &in)
{
    StickerEditorInputs out{in.api};
    if (in.upload) {
        // The editor's uploads may take up to three minutes.
        out.upload = [upload = in.upload](PickedFile file) { return upload(std::move(file), 180'000); };
    }
    out.recent = in.recent;
    out.makePlayer = in.makePlayer;
    out.crop = in.crop;
    // Captured as a plain pointer, so the recent list has to live as long as the editor can ask
    // for an emoji. Without a list pickEmoji stays unset.
    if (RecentEmoji *recent = in.recent)
        out.pickEmoji = [recent](QWidget *context) { return pickStickerEmoji(context, *recent); };
    return out;
}

QCoro::Task<std::optional<PickedFile>> pickStickerSource(QWidget *context)
{
    CoGuard alive(context);
    Navigator *nav = dialogNavigator(context);
    if (!nav)
        co_return std::nullopt;
    auto *dialog = new JbDialog(QStringLiteral("stickerSource"), L(QStringLiteral("添加表情")), QString());
    dialog->setMaximumWidth(dpi(380));
    const QPointer<JbDialog> d = dialog;
    const auto row = [&](const QString &label, const QString &kind) {
        // The row's kind becomes the dialog's answer and is passed on to pickLocalFile()
        // unchanged.
        const auto tap = [d, kind] {
            if (d)
                d->finish(kind);
        };
        dialog->addContent(new JbChoiceRow(label, false, tap), label, tap);
    };
    row(L(QStringLiteral("从相册选择")), QStringLiteral("image"));
    row(L(QStringLiteral("选择文件")), QStringLiteral("file"));
    JbTextStyle note;
    note.size = 12.5;
    note.lineHeight = 1.4;
    note.colour = [](bool dark) { return Jb::sub(dark); };
    auto *noteBox = new QWidget;
    auto *l = new QVBoxLayout(noteBox);
    l->setContentsMargins(dpi(24), dpi(6), dpi(24), 0);
    l->addWidget(new WrappedText(L(QStringLiteral("可以用照片、GIF、短视频，或 Telegram 的 .webp / .tgs / .webm 表情。")), note));
    dialog->addContent(noteBox);
    dialog->addButton(L(QStringLiteral("取消")), [d] {
        if (d)
            d->finish();
    });
    const RouteOptions options = RouteOptions::dialog();
    const std::optional<QString> kind = co_await nav->push<QString>(dialog, options);
    if (!kind || !alive)
        co_return std::nullopt;
    try {
        const QString asked = *kind;
        // The wait has to happen inside the try block for a PickException to be caught here. After
        // the toast the function falls through to an empty result.
        co_return co_await pickLocalFile(asked);
    } catch (const PickException &e) {
        if (alive)
            showCenterToast(context, e.message);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> pickStickerEmoji(QWidget *context, RecentEmoji &recent)
{
    Navigator *nav = dialogNavigator(context);
    if (!nav)
        co_return std::nullopt;
    // The callback is needed before the sheet exists, so both share a slot that is filled right
    // after construction. The QPointer in it clears itself when the sheet goes, and a late pick
    // then does nothing.
    auto holder = std::make_shared<QPointer<EmojiSheet>>();
    auto *sheet = new EmojiSheet(recent, [holder](const QString &emoji) {
        if (*holder && (*holder)->route())
            (*holder)->route()->close(emoji);
    });
    *holder = sheet;
    const RouteOptions options = RouteOptions::sheet();
    co_return co_await nav->push<QString>(sheet, options);
}

// Runs the call with the card over the window; with no navigator the call still runs, just without
// a card. The result stays empty when the call throws.
QCoro::Task<std::optional<StickerPack>> underStickerBusy(QWidget *context, std::function<QCoro::Task<StickerPack>()> call)
{
    CoGuard alive(context);
    Navigator *nav = dialogNavigator(context);
    QPointer<StickerBusyCard> card;
    if (nav) {
        card = new StickerBusyCard;
        // Neither a tap beside it nor the back action closes it.
        RouteOptions options = RouteOptions::dialog(QColor(0, 0, 0, 0x8A), false);
        // The push completes only when the card closes, so it is detached to let the call run
        // meanwhile. The lambda captures nothing and takes parameters instead: those are copied
        // into the coroutine's frame, while the lambda object itself is gone after this statement.
        startDetached([](Navigator *n, StickerBusyCard *c, RouteOptions o) -> QCoro::Task<> {
            co_await n->push<bool>(c, o);
        }(nav, card, options));
        if (card && card->route())
            card->route()->setWillPop([] { return false; });
    }
    std::optional<StickerPack> result;
    try {
        result = co_await call();
    } catch (const ChatApiException &e) {
        if (alive)
            showCenterToast(context, e.message);
    } catch (const std::exception &) {
        if (alive)
            showCenterToast(context, L(QStringLiteral("处理失败，请稍后再试")));
    }
    // Both catch blocks lead here, so the card is closed after a failure too. This does not depend
    // on the context still being there.
    if (card && card->route())
        card->route()->close();
    co_return result;
}

QCoro::Task<std::optional<StickerPack>> addStickerFile(QWidget *context, StickerAddInputs in, StickerPack pack,
                                                        PickedFile file)
{
    CoGuard alive(context);
    const StickerApi api = in.api;
    const QString packID = pack.id;
    const QString kind = mediaKindOf(file);
    const bool ready = isReadyStickerFile(file);
    if (!ready) {
        // A video goes to the editor even without bytes, but an image needs them: one with empty
        // bytes gets the toast about being too large or unreadable.
        if (kind == QLatin1String("video") || (kind == QLatin1String("image") && !file.bytes.isEmpty())) {
            Navigator *nav = context ? Navigator::of(context) : nullptr;
            if (!nav)
                co_return std::nullopt;
            auto *editor = new StickerEditorPage(editorInputs(in), pack, file);
            co_return co_await nav->push<StickerPack>(editor, RouteOptions::page(QStringLiteral("/stickers/editor")));
        }
        if (kind == QLatin1String("image"))
            showCenterToast(context, L(QStringLiteral("图片太大或读不出来，换一张试试")));
        else
            showCenterToast(context, L(QStringLiteral("不支持这种文件，可以用图片、GIF、视频或 Telegram 表情（.webp / .tgs / .webm）")));
        co_return std::nullopt;
    }
    const QByteArray data = file.bytes;
    // The emoji sheet needs the recent list, so without one a ready file is not added.
    if (!in.recent)
        co_return std::nullopt;
    const std::optional<QString> emoji = co_await pickStickerEmoji(context, *in.recent);
    if (!emoji || !alive)
        co_return std::nullopt;
    const QString chosen = *emoji;
    // Decides how the file travels: inside the add request as base64, which turns 300 bytes into
    // 400 characters, or uploaded first, with only its address in the request.
    const bool inlineData = sendsInline(file);
    const auto upload = in.upload;
    // The captures live in the function object and not in the coroutine's frame, so the object has
    // to last until the task is done; underStickerBusy() holds its own copy for that long.
    const std::function<QCoro::Task<StickerPack>()> call = [api, packID, chosen, inlineData, data, file,
                                                           upload]() -> QCoro::Task<StickerPack> {
        const QString none;
        const StickerAddParams params;
        if (inlineData) {
            const QString base64 = QString::fromLatin1(data.toBase64());
            // Exactly one of address and data is filled in each of the two add calls; the other is
            // passed empty.
            co_return co_await api.add(packID, none, base64, chosen, params, none);
        }
        if (!upload)
            throw ChatApiException(L(QStringLiteral("文件太大了")), 0, QString());
        // One minute here, against the three that the editor's uploads get.
        const QString url = co_await upload(file, 60'000);
        co_return co_await api.add(packID, url, none, chosen, params, none);
    };
    co_return co_await underStickerBusy(context, call);
}

QCoro::Task<std::optional<StickerPack>> addStickerTo(QWidget *context, StickerAddInputs in, StickerPack pack)
{
    CoGuard alive(context);
    const std::optional<PickedFile> file = co_await pickStickerSource(context);
    // No file means cancelled or failed; any message has been shown by pickStickerSource()
    // already.
    if (!file || !alive)
        co_return std::nullopt;
    co_return co_await addStickerFile(context, in, pack, *file);
}

} // namespace mv::stickers
