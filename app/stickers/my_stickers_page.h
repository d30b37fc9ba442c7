#pragma once
// My stickers: the packs the user made, the installed packs in the panel's order
// (reordered by their drag handles or with Ctrl+Up and Ctrl+Down on a row, removed after
// a question), and the way
// to the store. The installed list is the shelf's, read on every change; the owned list
// is rebuilt at start, after the forced sync the page starts, and when asked.

#include "services/sticker.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>

#include <functional>
#include <memory>

class QScrollArea;

namespace mv {
class StickerShelf;
}

namespace mv::stickers {

struct MyStickersInputs {
    std::shared_ptr<StickerShelf> shelf{};
    std::function<void(Sticker)> onSend{}; // none: the pack sheets offer no sending
    std::function<void()> onStore{};       // the store page
    // The pack edit page, creating a pack, the import dialog and the credits page are not
    // built here. While onEdit is unset an own pack opens in the pack sheet; the other
    // rows stay hidden while unset.
    std::function<QCoro::Task<>(StickerPack)> onEdit{};
    std::function<QCoro::Task<>()> onCreate{};
    std::function<void()> onImport{};
    std::function<void()> onCredits{};
};

class MyStickersPage : public MvPage {
    Q_OBJECT
public:
    explicit MyStickersPage(MyStickersInputs in, QWidget *parent = nullptr);
    ~MyStickersPage() override;

    const QList<StickerPack> &owned() const { return m_owned; }
    QCoro::Task<> loadOwned();
    // Moves an installed pack from one place to another (the panel's order).
    void move(int from, int to);
    // The place of the installed row under a point of the screen (-1: none).
    int installedIndexAt(QPoint global) const;
    // Asks, then removes the installed pack.
    QCoro::Task<> remove(StickerPack pack);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    QCoro::Task<> start();

    MyStickersInputs m_in;
    QList<StickerPack> m_owned;
    QScrollArea *m_scroll = nullptr;
};

} // namespace mv::stickers
