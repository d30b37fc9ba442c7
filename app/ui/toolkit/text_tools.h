#pragma once
// Text helpers of the screens: user-perceived characters (grapheme clusters), so that a
// cut never splits an emoji, a flag or a letter with its accents; the interface fonts
// (Noto Sans and Noto Sans CJK in the language's order, Noto Color Emoji for emoji);
// and TextBox, the laid out text block that custom-painted widgets measure and draw.

#include <QColor>
#include <QPointF>
#include <QFont>
#include <QSizeF>
#include <QString>
#include <QGlyphRun>
#include <QTextLayout>

#include <memory>
#include <vector>

class QPainter;
class QPaintDevice;
class QSemaphore;

namespace mv {

// Number of grapheme clusters in the text.
int graphemeCount(const QString &text);
// The first n grapheme clusters (the whole text when it has fewer).
QString graphemeLeft(const QString &text, int n);
// The text cut to at most max clusters; when cut, the ellipsis is appended.
QString graphemeTruncate(const QString &text, int max, const QString &ellipsis = QStringLiteral("…"));
// The first grapheme cluster, or "" for an empty text.
QString firstGrapheme(const QString &text);
// Positions (UTF-16 offsets) of every grapheme boundary, 0 and size() included.
std::vector<int> graphemeBoundaries(const QString &text);

enum class MvLang;

// The font families of the interface for a language, emoji last: the CJK face of the
// language first for Chinese and Japanese, the Latin face (Noto Sans) first otherwise.
QStringList uiFontFamiliesFor(MvLang lang);
// The same for the current language.
QStringList uiFontFamilies();
// Makes them the application font's families (called at start and on a language
// change), and has their files read ahead (see font_files.h).
void applyUiFontFamilies();

// Whether a grapheme cluster is shown as a colour emoji.
bool isEmojiCluster(QStringView cluster);

// Colour emoji from the shared picture cache (decoding the colour font's glyphs each
// time is slow): the advance of a cluster at a pixel size, and the cluster drawn with
// its left edge at x and its baseline at y.
double emojiClusterAdvance(const QString &cluster, int pixelSize);
void paintEmojiCluster(QPainter &p, const QString &cluster, int pixelSize, QPointF baselineLeft);

// Emoji pictures made ahead, on a worker thread of the lowest priority: the clusters not
// in the cache yet, at a pixel size, for the screen's pixel ratio. Called on the UI
// thread when a text is taken in, before it is measured or drawn: its first measure and
// paint then find its emoji made (a measure shapes what is not made yet; a paint waits
// for a picture being made, or makes one the worker has not started). The pictures are
// those the UI thread would make. An emoji measured before any of this is drawn on the
// worker too.
void prepareEmojiPictures(const QStringList &clusters, int pixelSize);
// The same at one device pixel ratio.
void prepareEmojiPicturesAt(const QStringList &clusters, int pixelSize, double ratio);
// Pictures queued or being made on the worker.
int emojiPicturesInFlight();
struct EmojiPictureCounts {
    int madeHere = 0;  // made on the UI thread when first drawn
    int madeAside = 0; // made ahead on the worker
    int queued = 0;    // given to the worker (some then taken back)
};
EmojiPictureCounts emojiPictureCounts();
// Waits until the worker has made what it was given; the pictures are then in the cache.
void finishEmojiPictures();
// Keeps the worker from drawing while it lives: what it is given stays in flight (tests).
class EmojiWorkerHold {
public:
    EmojiWorkerHold();
    ~EmojiWorkerHold();
    EmojiWorkerHold(const EmojiWorkerHold &) = delete;
    EmojiWorkerHold &operator=(const EmojiWorkerHold &) = delete;

private:
    std::unique_ptr<QSemaphore> m_gate;
};
// Forgets every picture made (and what the worker has not started): the next ones are
// made anew.
void clearEmojiPictures();

// One line of text shaped once, when it is made: drawn as often as wanted without being
// shaped again, with the pixels QPainter::drawText(rect, flags, text) gives for it. A text
// with line breaks or tabs, a right-to-left application or a painter with another layout
// direction are left to QPainter::drawText.
class LineText {
public:
    LineText() = default;
    // `device`: the device it is drawn on (its resolution, font and the layout direction its
    // painters take: the application's on a widget, else the text's); none: the screen's.
    LineText(const QString &text, const QFont &font, const QPaintDevice *device = nullptr);

    const QString &text() const { return m_text; }
    const QFont &font() const { return m_font; }
    // The advance of the whole text, as QFontMetricsF::horizontalAdvance gives it.
    double width() const { return m_width; }
    // Draws the text in the rectangle with the alignment, in the painter's pen; the
    // painter's font is left as it is.
    void draw(QPainter &p, const QRectF &rect, Qt::Alignment align) const;

private:
    QString m_text;
    QFont m_font;
    Qt::LayoutDirection m_direction = Qt::LayoutDirectionAuto;
    std::shared_ptr<const QTextLayout> m_layout; // null: drawn by QPainter::drawText
    double m_width = 0;
    double m_height = 0;
    double m_natural = 0;
};

// The text elided at the right to a width (room < 0: the whole text), the same text
// QFontMetricsF::elidedText gives, laid out once: a text that fits is shaped once for
// both its measure and its drawing.
LineText fittedLine(const QString &text, const QFont &font, double room, const QPaintDevice *device = nullptr);

// A block of text laid out for a width: wraps at word boundaries (anywhere when a word
// does not fit), honours a line-height factor (line box = font pixel size × factor,
// the extra leading split above and below), an optional line limit with an ellipsis on
// the last line, and left, centre or right alignment. Layouts are cached per width.
// Emoji are laid out as slots of their width and drawn from a cache of pictures: the
// colour font's glyphs are expensive to measure and draw every time.
class TextBox {
public:
    TextBox() = default;
    TextBox(const QString &text, const QFont &font, double lineHeight = 0.0);

    void setText(const QString &text);
    void setFont(const QFont &font);
    // 0: the font's natural line spacing.
    void setLineHeight(double factor);
    // 0: unlimited.
    void setMaxLines(int lines);
    void setAlignment(Qt::Alignment alignment);

    const QString &text() const { return m_text; }
    const QFont &font() const { return m_font; }

    // Size of the laid out text for a width (the width of the widest line).
    QSizeF size(double width);
    // Width of the text on one line, unwrapped.
    double naturalWidth();
    // Height of one line box.
    double lineBox() const;
    int lineCount(double width);
    // Whether the text had to be cut to fit the line limit.
    bool elided(double width);
    // Draws the text laid out for the width with its top-left corner at the point.
    void paint(QPainter &p, const QPointF &topLeft, double width, const QColor &color);

private:
    void ensure(double width);
    QString m_text;
    QFont m_font;
    double m_lineHeight = 0.0;
    int m_maxLines = 0;
    Qt::Alignment m_align = Qt::AlignLeft;

    struct Line {
        QString text; // an elided last line, drawn on its own
        int start = 0;
        int length = 0;
        double x = 0;
        double y = 0;
        double width = 0;
        bool elidedLine = false;
        // The line's glyph runs when one of them is in a colour (emoji) font: those
        // glyphs are drawn from a cache of pictures instead of being decoded each time.
        std::vector<QGlyphRun> runs;
    };
    // The text as laid out: each emoji cluster replaced by one slot character.
    struct EmojiSlot {
        int at = 0;      // position in the laid-out text
        QString cluster; // the emoji
    };
    void prepare();
    std::unique_ptr<QTextLayout> makeLayout(const QString &text) const;
    bool m_prepared = false;
    QString m_shaped;
    std::vector<EmojiSlot> m_slots;
    QList<QTextLayout::FormatRange> m_formats;

    double m_laidWidth = -1;
    std::unique_ptr<QTextLayout> m_layout;
    std::vector<Line> m_lines;
    QSizeF m_size;
    bool m_elided = false;
    double m_natural = -1;
};

} // namespace mv
