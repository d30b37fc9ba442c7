#pragma once
// The sticker grid of the chat panel: the shelf as sections (recent, favourites, then
// one per installed pack) in one vertical scroll, a strip of pack tabs above it that
// follows the scroll and jumps on a tap, the store and my-stickers buttons, and the
// long-press preview. Cells are made only for the rows in view.

#include "services/sticker.h"
#include "ui/kit/jb_icons.h"
#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/ui_env.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStaticText>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;

namespace mv {
class StickerShelf;
}

namespace mv::stickers {

class StickerView;

struct Section {
    QString key; // "recent", "favs" or a pack ID
    QString title;
    QList<Sticker> stickers;
    JbIcon icon = JbIcon::None;
    std::optional<Sticker> cover;
    QString packId;
};

inline constexpr double kHeaderHeight = 34;
inline constexpr double kSidePadding = 6;
inline constexpr double kTabWidth = 44;

struct GridGeometry {
    int columns = 5;
    double cell = 72;
};
// Columns and cell side for the width (logical pixels).
GridGeometry gridGeometry(double width);
QList<Section> buildSections(const StickerShelf &shelf, int columns);
double sectionHeight(const Section &section, const GridGeometry &g);
// The summed height of the sections before the one with the key (all of them when none has it).
double offsetOf(const QList<Section> &sections, const QString &key, const GridGeometry &g);
// The section whose tab is highlighted at this scroll offset.
QString sectionAt(const QList<Section> &sections, double offset, const GridGeometry &g);
// Where the tab strip scrolls to centre the tab at index.
double tabScrollFor(int index, double stripWidth, double maxScroll);

struct GridActions {
    std::function<void(const Sticker &)> onSend;        // none: no sending (no "发送" in the preview)
    std::function<void(const QString &)> onOpenPack;   // none: the pack sheet is not there
    std::function<void()> onMyStickers;
    std::function<void()> onStore;
};

// One cell: a still sticker that plays while hovered; Enter sends, the menu key,
// a right click or a long press preview.
class StickerCell : public MvPressable {
    Q_OBJECT
public:
    StickerCell(const Sticker &sticker, double size, std::function<void()> onTap, std::function<void()> onPreview,
                QWidget *parent = nullptr);
    const Sticker &sticker() const { return m_sticker; }
    StickerView *view() const { return m_view; }
    void setHovered(bool hovered);
    // Shows another sticker (a cell taken again for another place in the grid): still,
    // without the previous sticker's picture.
    void setSticker(const Sticker &sticker);
    void setOnPreview(std::function<void()> onPreview) { m_onPreview = std::move(onPreview); }
    // The keyboard came onto it (Tab), not the pointer.
    bool keyed() const { return hasKeyboardFocus(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    Sticker m_sticker;
    StickerView *m_view;
    std::function<void()> m_onPreview;
    int m_pressSerial = 0;
    bool m_longFired = false;
};

class StickerGrid : public MvView {
    Q_OBJECT
public:
    StickerGrid(std::shared_ptr<StickerShelf> shelf, GridActions actions, QWidget *parent = nullptr);
    ~StickerGrid() override;

    const QList<Section> &sections() const { return m_sections; }
    const GridGeometry &geometry() const { return m_geometry; }
    QString current() const { return m_current; }
    // The tab of the section was tapped.
    void jump(const QString &key);
    double scrollOffset() const;
    void scrollTo(double offset);
    // The cells made for the rows in view.
    QList<StickerCell *> cells() const;
    QList<MvPressable *> tabs() const { return m_tabButtons; }
    void focusFirst();

protected:
    void resizeEvent(QResizeEvent *event) override;
    // The scroll area's view gets its real size only once shown: the body and the cells
    // in view follow it.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void envChanged(int changes) override;

private:
    void fillBody();
    void rebuild();
    void layoutBody();
    void placeCells();
    StickerCell *takeCell(const Sticker &sticker);
    void paintHeaders(QPainter &p, const QRect &exposed);
    void follow();
    void revealTab(const QString &key);
    void preview(const Sticker &sticker);

    std::shared_ptr<StickerShelf> m_shelf;
    GridActions m_actions;
    QList<Section> m_sections;
    QHash<QString, QStaticText> m_headerTexts; // section key → its title fitted to the width
    GridGeometry m_geometry;
    QString m_current;
    QScrollArea *m_tabScroll = nullptr;
    QWidget *m_tabStrip = nullptr;
    QList<MvPressable *> m_tabButtons;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_empty = nullptr;
    QHash<QString, QPointer<StickerCell>> m_cells; // section key + "/" + sticker key
    QList<QPointer<StickerCell>> m_spare;           // cells out of view, hidden, to be taken again
    bool m_jumping = false;
};

} // namespace mv::stickers
