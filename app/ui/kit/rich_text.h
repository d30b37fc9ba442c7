#pragma once
// Message texts as rich text: mentions become coloured (and, with a handler, tappable)
// runs, web addresses become underlined links, emoji are cut into runs of their own
// drawn with the colour-emoji font. The runs are plain data (RichRun); RichTextLayout
// lays them out for a width, draws them with a selection, and hit-tests links and
// mentions.

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QPainter;
class QUrl;
class QWidget;

namespace mv {

// Half-open range of UTF-16 units.
struct TextRange {
    int start = 0;
    int end = 0;
    bool operator==(const TextRange &) const = default;
};

struct LinkMatch {
    int start = 0;
    int end = 0;
    QString text;
    bool operator==(const LinkMatch &) const = default;
};

struct MentionDisplay {
    QStringList ids{};
    QList<TextRange> marks{};
    QString text{};
};

// Web addresses of a text, in order, trailing punctuation trimmed. An address that
// would be shown otherwise than it opens is none: one with a direction mark in it, or
// one inside an embedding, override or isolate that is still open where it starts.
QList<LinkMatch> findLinks(const QString &text);
// The address a link opens: as written for http(s), "http://" before a dotted number
// address, "https://" before anything else.
QString linkTarget(const QString &link);
// Whether an address may be opened: http, https, mailto or the app's own scheme.
bool openableLink(const QString &address);
// Opens an address in the system's handler when openableLink holds; false otherwise.
bool openLink(const QString &address);
// Replaces the system's URL opener (tests); empty: back to the system's.
void setLinkOpenerForTests(std::function<void(const QUrl &)> opener);

// Ranges of "@" + name (longest name first at each "@").
QList<TextRange> mentionRanges(const QString &text, const QStringList &names);
// Rewrites each "@" + nick to "@" + the current display name of its user.
MentionDisplay mentionDisplay(const QString &text, const QList<std::pair<QString, QString>> &pairs,
                              const std::function<QString(const QString &)> &displayName);

// The emoji-like code points of the kit (U+1F000 and above, dingbats and symbols, the
// joiner, the keycap, the variation selectors...).
bool isEmojiLike(char32_t cp);
bool hasEmoji(const QString &text);
// Runs of the text: consecutive grapheme clusters of the same kind (emoji or not).
struct EmojiRun {
    TextRange range;
    bool emoji = false;
    bool operator==(const EmojiRun &) const = default;
};
QList<EmojiRun> emojiRuns(const QString &text);
// "Segoe UI Emoji" and its fall-backs, as the colour-emoji font families.
QStringList emojiFamilies();
// Those of them that are installed, in the same order.
QStringList installedEmojiFamilies();

// Colours of links and mentions inside bubbles.
QColor linkColor(bool dark, bool mine = false);
QColor mentionColor(bool dark, bool mine = false);
QColor bubbleSelectionColor(bool dark, bool mine);

// One run of rich text: a range of the text and what it is.
struct RichRun {
    enum Kind { Plain, Mention, Link };
    TextRange range;
    Kind kind = Plain;
    bool emoji = false;
    QString target{}; // the link's address, or the mention's user ID
    bool operator==(const RichRun &) const = default;
};
// The runs of a message body: mentions at their ranges (with the user ID at the same
// position, "" when missing), links searched in each plain stretch separately, and
// every run cut at emoji boundaries. A mention that cannot be tapped (no ID, or
// mentionTaps false) is coloured text like any other and may hold a link.
QList<RichRun> richRuns(const QString &text, const QList<TextRange> &mentions, const QStringList &mentionIDs,
                        bool mentionTaps = true);

struct RichStyle {
    double size = 15.5;   // logical px
    int weight = 400;
    double lineHeight = 1.25;
    QColor colour{};
    QColor mentionColour{};
    QColor linkColour{};
    QColor selection{};
    int mentionWeight = 500;
    bool linkUnderline = true;
};

// A laid-out rich text: width-driven, wraps at words, emoji in the colour font.
class RichTextLayout {
public:
    RichTextLayout() = default;
    RichTextLayout(QString text, QList<RichRun> runs, RichStyle style);
    ~RichTextLayout();
    RichTextLayout(RichTextLayout &&) noexcept;
    RichTextLayout &operator=(RichTextLayout &&) noexcept;

    const QString &text() const { return m_text; }
    const QList<RichRun> &runs() const { return m_runs; }
    void setStyle(const RichStyle &style);

    // Lays out for a maximum width in widget px (cached per width).
    void layout(double width);
    QSizeF size() const { return m_size; }
    // Right edge of the last line (0 without lines) and the natural content width.
    double lastLineEnd() const { return m_last; }
    double widest() const { return m_widest; }
    int lineCount() const;
    // The range of the text on a laid-out line (empty outside the lines).
    TextRange lineRange(int line) const;
    // Character position at a point (inside the laid-out box), -1 outside the text.
    int positionAt(const QPointF &at) const;
    // The run (mention or link) at a point, or none.
    std::optional<RichRun> activeRunAt(const QPointF &at) const;
    void paint(QPainter &p, const QPointF &topLeft, TextRange selected = {}) const;

private:
    void prepareEmoji() const;
    QString m_text;
    QList<RichRun> m_runs;
    RichStyle m_style;
    std::unique_ptr<QTextLayout> m_layout;
    struct Slot {
        int at = 0;
        QString cluster;
    };
    QList<Slot> m_slots; // emoji drawn over their slots
    double m_width = -1;
    QSizeF m_size;
    double m_last = 0;
    double m_widest = 0;
};

} // namespace mv
