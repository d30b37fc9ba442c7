#pragma once
// The page where the maker of a sticker pack fills and keeps it: the add cell and every
// sticker in a grid (a tap opens the sticker's menu: preview, emoji, moves, delete), and
// the pack's menu (rename, copy link, add to the panel, delete the pack). Every change
// goes to the service first; its answer (the whole pack) replaces the shown one, the
// last to arrive wins, and nothing changes locally before it. `createStickerPack` asks
// for a name, makes the pack and opens this page, which then starts the add flow.

#include "services/sticker.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;

namespace mv {
class StickerShelf;
}

namespace mv::stickers {

class EditBar;
class EditGridView;

// What the page calls that is made elsewhere.
struct PackEditHooks {
    // The add-a-sticker flow (source, editor, upload) for the pack: the updated pack, or
    // none when the user gave up or it failed (it reports its own failures). Unset: the
    // sticker editor is not there yet, and the add cell does nothing.
    std::function<QCoro::Task<std::optional<StickerPack>>(QWidget *context, StickerPack pack)> addSticker{};
    // Asks which emoji a sticker stands for (the current one first); none when dismissed.
    // Unset: the emoji picker is not there yet, and "修改对应的表情符号" does nothing.
    std::function<QCoro::Task<std::optional<QString>>(QWidget *context, QString current)> pickEmoji{};
};

class StickerPackEditPage : public MvPage {
    Q_OBJECT
public:
    StickerPackEditPage(std::shared_ptr<StickerShelf> shelf, StickerPack pack, bool justCreated, PackEditHooks hooks,
                        QWidget *parent = nullptr);
    ~StickerPackEditPage() override;

    const StickerPack &pack() const { return m_pack; }
    // Add flows started (the limit toast does not start one).
    int addsStarted() const { return m_addsStarted; }

    // Asks the service for the pack; a failure keeps the shown one.
    QCoro::Task<> refresh();
    // The add flow, unless the pack is full.
    QCoro::Task<> add();
    // A pack the service returned: shown, and on the panel when the panel has it.
    void took(const StickerPack &pack);
    QCoro::Task<> stickerMenu(Sticker sticker, int position);
    QCoro::Task<> menu();

protected:
    void paintEvent(QPaintEvent *event) override;
    QWidget *initialFocus() override;

private:
    void rebuild();
    // Runs a service change of the pack and takes its answer; a failure shows its text.
    QCoro::Task<> change(std::function<QCoro::Task<StickerPack>()> call);

    std::shared_ptr<StickerShelf> m_shelf;
    StickerPack m_pack;
    bool m_justCreated = false;
    bool m_firstFrame = true;
    int m_addsStarted = 0;
    PackEditHooks m_hooks;
    EditBar *m_bar = nullptr;
    EditGridView *m_grid = nullptr;
    QScrollArea *m_scroll = nullptr;
};

// Pushes the edit page of the pack; completes when it closes.
QCoro::Task<> showPackEdit(QWidget *context, std::shared_ptr<StickerShelf> shelf, StickerPack pack, PackEditHooks hooks,
                           bool justCreated = false);
// Asks for a name, creates the pack, puts it on the panel and opens its edit page (which
// starts the add flow); completes when the dialog was cancelled, creating failed, or the
// page closed.
QCoro::Task<> createStickerPack(QWidget *context, std::shared_ptr<StickerShelf> shelf, PackEditHooks hooks);

// The edit page open in the context's window, or nullptr (tests).
StickerPackEditPage *openPackEdit(const QWidget *context);

} // namespace mv::stickers
