#pragma once
// The screens that change the chat look: ChatSkinSection (a block of the appearance
// settings: live preview, the eight bubble tones, the corner slider, the background
// row and a reset row), ChatWallpaperPage (the background grid and the picture pick),
// and ChatSkinPreview, the small chat scene both draw. Every change is saved at once,
// so the whole application follows while the user is still on the screen.

#include "ui/kit/chat_look.h"
#include "ui/kit/kit_pressable.h"
#include "ui/toolkit/focus_mark.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>

class QScrollArea;

#include <optional>

namespace mv {

// Columns of the background grid: the whole part of width / 130, 3 to 6.
int wallGridColumns(double width);
// The extension a kept picture gets: "png", "webp" or "jpg".
QString wallpaperExtension(const QString &fileName);

class ChatSkinPreview : public MvView {
    Q_OBJECT
public:
    ChatSkinPreview(ZindleStyle style, bool compact, QWidget *parent = nullptr);
    void setStyle(const ZindleStyle &style);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ZindleStyle m_style;
    bool m_compact;
};

class ToneDot : public JbFocusPressable {
    Q_OBJECT
public:
    ToneDot(const MvBubbleTone &tone, bool selected, std::function<void()> onTap, QWidget *parent = nullptr);
    bool selected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MvBubbleTone m_tone;
    bool m_selected;
};

// The corner slider: 4 to 22 in steps of 1; follows drags and the arrow keys.
class CornerSlider : public MvView {
    Q_OBJECT
public:
    CornerSlider(double value, QWidget *parent = nullptr);
    double value() const { return m_value; }
    void setValue(double v);
    bool dragging() const { return m_dragging; }
    QSize sizeHint() const override;

signals:
    void moved(double value);
    void released(double value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QRectF track() const;
    double valueAt(double x) const;
    double m_value;
    bool m_dragging = false;
};

class ChatSkinSection : public MvView {
    Q_OBJECT
public:
    // The blocks come from the hosting page (its theme group) and stand under the
    // preview.
    explicit ChatSkinSection(QList<QWidget *> blocks = {}, QWidget *parent = nullptr);

    std::optional<double> liveCorners() const { return m_live; }
    ChatSkinPreview *preview() const { return m_preview; }
    QList<ToneDot *> dots() const { return m_dots; }
    CornerSlider *slider() const { return m_slider; }
    QWidget *resetRow() const { return m_reset; }
    QWidget *wallpaperRow() const { return m_wallRow; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    QList<QWidget *> m_blocks;
    QWidget *m_body = nullptr;
    ChatSkinPreview *m_preview = nullptr;
    QList<ToneDot *> m_dots;
    FocusMark m_refocus; // the control with the keys across a rebuild
    CornerSlider *m_slider = nullptr;
    QWidget *m_reset = nullptr;
    QWidget *m_wallRow = nullptr;
    std::optional<double> m_live;
};

class WallTile : public JbFocusPressable {
    Q_OBJECT
public:
    WallTile(ZindleStyle style, const QString &label, bool selected, std::function<void()> onTap,
             QWidget *parent = nullptr);
    bool selected() const { return m_selected; }
    QString label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ZindleStyle m_style;
    QString m_label;
    bool m_selected;
};

// A picture the user picked: its bytes and file name.
struct PickedPicture {
    QByteArray bytes;
    QString fileName;
};

// The seams of the native side: the picture picker (nothing when dismissed) and
// keeping a picture in the wallpaper folder (its full path, or "" on failure).
struct WallpaperSeams {
    std::function<QCoro::Task<std::optional<PickedPicture>>()> pick{};
    std::function<QString(const QByteArray &bytes, const QString &extension)> keep{};
};
void setWallpaperSeams(WallpaperSeams seams);

class ChatWallpaperPage : public MvPage {
    Q_OBJECT
public:
    explicit ChatWallpaperPage(QWidget *parent = nullptr);

    bool busy() const { return m_busy; }
    QList<WallTile *> tiles() const { return m_tiles; }
    int columns() const { return m_columns; }
    // The pick of the row "选择图片".
    QCoro::Task<void> pickPicture();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void placeGrid();
    bool m_busy = false;
    QWidget *m_body = nullptr;
    QList<WallTile *> m_tiles;
    int m_columns = 3;
    QScrollArea *m_scroll = nullptr;
    FocusMark m_refocus; // the tile with the keys across a rebuild
};

} // namespace mv
