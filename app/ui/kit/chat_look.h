#pragma once
// The chat look: the colour of the user's own bubbles (one of eight bubble tones), the
// chat background (one of eight wall tones, or a picture of the user's own) and the
// corner radius of every bubble. One process-wide observable value, loaded once at
// start-up and saved whenever a setting changes; every open chat follows it at once
// (the bubble skin of the palette and the wallpaper painter are installed from it).

#include "core/observable.h"

#include <QColor>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "core/json_fwd.h"

namespace QCoro {
template <typename T> class Task;
} // namespace QCoro

class QPainter;
class QRectF;
class QWidget;

namespace mv {

struct MvBubbleTone {
    QString id;
    QString label; // source text, shown through L
    QColor light;
    QColor dark;
    bool solid = false; // own bubbles carry light text in the light theme too
};

struct MvWallTone {
    QString id;
    QString label;
    QList<QColor> light;
    QList<QColor> dark;
    bool dotted = true;
    const QList<QColor> &colors(bool darkTheme) const { return darkTheme ? dark : light; }
};

const QList<MvBubbleTone> &bubbleTones();
const QList<MvWallTone> &wallTones();

class ZindleStyle {
public:
    QString bubble = QStringLiteral("blue");
    QString wall = QStringLiteral("sky");
    QString photo;       // full path of the kept picture; "" when none
    double corners = 18; // 4..22

    static ZindleStyle fromJson(const boost::json::value &value);
    boost::json::object toJson() const;

    struct Changes {
        std::optional<QString> bubble{};
        std::optional<QString> wall{};
        std::optional<QString> photo{};
        std::optional<double> corners{};
    };
    ZindleStyle copyWith(const Changes &changes) const;

    const MvBubbleTone &bubbleTone() const;
    const MvWallTone &wallTone() const;
    bool usesPhoto() const { return wall == QLatin1String("photo") && !photo.isEmpty(); }
    bool isDefault() const { return *this == ZindleStyle(); }

    bool operator==(const ZindleStyle &other) const;
};

size_t qHash(const ZindleStyle &style, size_t seed = 0);

// The file name part of a path (after the last "/" or backslash).
QString photoFileName(const QString &path);
// The folder, a backslash when the folder holds one and "/" otherwise, then the name;
// "" when the folder is empty.
QString photoPathIn(const QString &folder, const QString &fileName);

// The current chat look.
Observable<ZindleStyle> &zindleStyle();

// Where kept pictures live (the native bridge's wallpaper folder); "" when unknown.
// Set by the host at start-up; tests point it at a temporary folder.
void setWallpaperFolderSource(std::function<QString()> source);
QString wallpaperFolder();

// Reads "zindle.chat.style" once at start-up; any failure keeps the default look. A
// kept picture whose file is gone is dropped (a "photo" wall then shows "sky").
QCoro::Task<void> loadChatStyle();
void loadChatStyleNow();
// Sets the chat look (observers are told at once) and writes it; a failed write is
// ignored.
QCoro::Task<void> saveChatStyle(ZindleStyle style);
void saveChatStyleNow(const ZindleStyle &style);

// Paints one wall tone for one brightness: the gradient from the top-left to the
// bottom-right corner, then the dot pattern for dotted tones.
void paintWall(QPainter &p, const QRectF &area, const MvWallTone &tone, bool dark);
// Paints a chat look's background (the picture when it uses one and it decodes, with
// a veil in the dark theme; else the wall tone; "sky" when the picture fails).
void paintChatBackdrop(QPainter &p, const QRectF &area, const ZindleStyle &style, bool dark);

// Makes every open chat follow the chat look: the palette's own-bubble colour and the
// wallpaper painter are installed now and whenever the look changes. Idempotent.
void installChatLook();
// Takes them away again (the palette's own pair and the page colour show).
void uninstallChatLook();

// Whether own bubbles of this look draw light text for the brightness.
bool mineUsesLightText(const ZindleStyle &style, bool dark);

} // namespace mv

namespace mv {

// Gives an own bubble of a deep ("solid") tone the dark theme's light text, icons and
// links in the light theme as well, while its fill keeps the tone's light colour.
// Follows the chat look and the theme; a no-op in the dark theme and for light tones.
void applyMineSkin(QWidget *ownBubble);
// The fill of an own bubble drawn in this widget.
QColor mineFill(const QWidget *widget);
// Whether the widget sits inside an own bubble (one that follows the chat look).
bool onMineBubble(const QWidget *widget);

// The WCAG contrast ratio of two opaque colours (1 to 21).
double contrastRatio(const QColor &a, const QColor &b);
// The wanted colour, drawn toward the ink step by step until it stands out from the
// fill by the ratio (the ink itself when nothing short of it does).
QColor legibleOn(const QColor &wanted, const QColor &fill, const QColor &ink, double ratio = 4.5);

// What is drawn on an own bubble of one fill: the text bubble's own ink (light or dark
// text), a quieter ink for sizes, times and quoted text, and the accent of labels, names,
// links and icons; each readable on the fill (4.5:1), or as readable as the text itself
// where the text reaches less.
struct MineInk {
    QColor text;
    QColor sub;
    QColor accent;
};
MineInk mineInkOn(const QColor &fill, bool lightText);
// The ink of the own bubble this widget is drawn in.
MineInk mineInk(const QWidget *widget);

} // namespace mv
