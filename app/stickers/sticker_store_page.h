#pragma once
// The sticker store: create and import actions, the official packs, the recommended
// ones when the service has any, and where the official art comes from. One service
// call fills it; F5 fetches again (a later failure keeps the lists silently). Every
// row's button follows the shelf; adds and removes of different packs run side by side.

#include "services/sticker.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;

namespace mv {
class StickerShelf;
}

namespace mv::stickers {

struct StickerStoreInputs {
    std::shared_ptr<StickerShelf> shelf{};
    std::function<void(Sticker)> onSend{}; // none: the pack sheets offer no sending
    // The pack edit page's "create", the import dialog, the credits page and my stickers
    // page are not built here; each tile or link stays hidden while its input is unset.
    std::function<void()> onCreate{};
    std::function<void()> onImport{};
    std::function<void()> onCredits{};
    std::function<void()> onMyStickers{};
};

class StickerStorePage : public MvPage {
    Q_OBJECT
public:
    explicit StickerStorePage(StickerStoreInputs in, QWidget *parent = nullptr);
    ~StickerStorePage() override;

    QCoro::Task<> load();
    QCoro::Task<> toggle(StickerPack pack);

    const std::optional<QList<StickerPack>> &official() const { return m_official; }
    const QList<StickerPack> &featured() const { return m_featured; }
    const QString &error() const { return m_error; }
    bool isBusy(const QString &packID) const { return m_busy.contains(packID); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    QWidget *row(const StickerPack &pack);
    // Makes the preview strips of the rows in or near the view.
    void fillRowsInView();

    StickerStoreInputs m_in;
    std::optional<QList<StickerPack>> m_official;
    QList<StickerPack> m_featured;
    QString m_error;
    QSet<QString> m_busy;
    QScrollArea *m_scroll = nullptr;
    QList<QPointer<QWidget>> m_rows; // the pack rows of the body shown
    int m_builtWidth = -1;
};

} // namespace mv::stickers
