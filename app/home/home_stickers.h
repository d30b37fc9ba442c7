#pragma once
// The stickers of the open chat: a sticker sent as a message with its card, an own
// invite link pasted into the composer sent as a group or channel card, and the sticker
// rows of the message list. Made with the controller and reached through
// home.areas().stickers(); the shelf it uses is the account session's.

#include "core/text_message.h"
#include "services/cards.h"
#include "services/sticker.h"
#include "threads/thread.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace mv {

class HomePageState;
class StickerShelf;
namespace stickers {
struct PackEditHooks;
}

class HomeStickers {
public:
    explicit HomeStickers(HomePageState &home);
    HomeStickers(const HomeStickers &) = delete;
    HomeStickers &operator=(const HomeStickers &) = delete;

    // The account's sticker shelf (made and loaded on first use).
    std::shared_ptr<StickerShelf> shelf() const;

    // Sends the sticker to the open chat; the panel stays open and the typed text stays.
    QCoro::Task<> sendSticker(Sticker sticker);
    // Sends a pasted own invite as a card; false when no card could be made (the caller
    // sends the typed text as it is). A refusal of the gateway answers true after a toast
    // and puts the typed text back into the composer.
    QCoro::Task<bool> sendPastedInvite(ThreadPtr thread, InviteLink invite, QString typed);

    // The channel's card for a join code (none for a private channel), or an exception of
    // the lookup. Unset: the channel service client is not there yet, and a pasted
    // channel link goes out as typed text.
    std::function<QCoro::Task<std::optional<ChannelCard>>(QString)> channelCardOf;
    // The sheet of a pack by its ID or its link name; sending from it is offered only
    // while a chat that is not a channel is open.
    std::function<void(const QString &)> openStickerPack;
    // The sticker store, with sending while a chat that is not a channel is open.
    std::function<void()> openStickerStore;
    // My stickers, with sending while a chat that is not a channel is open.
    std::function<void()> openMyStickers;
    // Shows a pack's sheet (by ID or link name).
    QCoro::Task<> showPack(QString idOrName);
    // The store and my stickers with a send callback for their pack sheets (none: no
    // sending, as from the settings list); each hands it on to the other.
    QCoro::Task<> showStore(std::function<void(Sticker)> send);
    QCoro::Task<> showMyStickers(std::function<void(Sticker)> send);
    // Where the official art comes from.
    QCoro::Task<> showCredits();
    // The edit page of an own pack; a new pack by name, then its edit page.
    QCoro::Task<> editPack(StickerPack pack);
    QCoro::Task<> createPack();
    // An outside set by its link, then the imported pack's sheet (without sending).
    QCoro::Task<> importPack();
    // A new my stickers page (the settings list hosts one without sending).
    QWidget *myStickersPage(std::function<void(Sticker)> send);

    // The sticker rows of message lists and the sticker's label in quotes (once per process).
    static void registerRows();

private:
    stickers::PackEditHooks editHooks() const;
    // Sends to the open chat, or none while no chat or a channel is open.
    std::function<void(Sticker)> sendToOpenChat();

    HomePageState &m_home;
};

} // namespace mv
