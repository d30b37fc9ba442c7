#pragma once
// The sheet of one sticker pack: title, the line under it, every sticker in a grid, the
// art credit and one big action (add, remove, or edit an own installed pack). Opened by
// pack ID, by link name, or for a pack record the opener already holds. A known pack
// with stickers shows at once; the service's answer then replaces it, and a failure
// keeps what is shown. Adds and removes go through the account's shelf.

#include "services/sticker.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace mv {
class StickerApi;
class StickerShelf;
class JbText;
} // namespace mv

namespace mv::stickers {

struct PackSheetArgs {
    QString packID{};                       // "" when the opener has none
    QString name{};                         // the pack's link name, "" when not given
    std::optional<StickerPack> known{};     // a record the opener already holds
    std::function<void(Sticker)> onSend{};  // none: the sheet never offers sending
    // Opens the pack edit page for a pack; none while that page does not exist (the edit
    // entries then only close the sheet).
    std::function<QCoro::Task<>(StickerPack)> onEdit{};
};

class PackSheet : public MvPage {
    Q_OBJECT
public:
    PackSheet(std::shared_ptr<StickerShelf> shelf, PackSheetArgs args, QWidget *parent = nullptr);
    ~PackSheet() override;

    const std::optional<StickerPack> &pack() const { return m_pack; }
    const QString &error() const { return m_error; }
    bool busy() const { return m_busy; }
    // The shelf holds the shown pack, or else its record says it is installed.
    bool installed() const;

    // Asks the service for the pack (by ID, else the known pack's ID, with the name).
    QCoro::Task<> load();
    // Adds or removes the shown pack; ignored while one runs.
    QCoro::Task<> toggle();
    void preview(const Sticker &sticker);
    QCoro::Task<> menu();
    // Runs the big button's action.
    void pressAction();
    void openCredit() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    QWidget *initialFocus() override;

private:
    void rebuild();
    void rebuildGrid();
    QCoro::Task<> openEdit();

    std::shared_ptr<StickerShelf> m_shelf;
    PackSheetArgs m_args;
    std::optional<StickerPack> m_pack;
    QString m_error;
    bool m_busy = false;
    struct Controls;
    std::unique_ptr<Controls> m_ui;
};

// Shows the sheet over the window; completes when it closes.
QCoro::Task<> showStickerPack(QWidget *context, std::shared_ptr<StickerShelf> shelf, PackSheetArgs args);
// The sheet open over the window, or nullptr (tests).
PackSheet *openPackSheet(const QWidget *context);

// The report dialog for a pack, then the report; nothing is sent for an empty reason.
QCoro::Task<> reportStickerPack(QWidget *context, StickerApi api, StickerPack pack);

} // namespace mv::stickers
