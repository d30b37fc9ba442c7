#include "ui/kit/rich_text.h"

#include "core/endpoints.h"
#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

// White space as the link pattern knows it: ASCII and the Unicode spaces.
#define MV_SPACES "\\s\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}"

const QRegularExpression &linkPattern()
{
    static const QRegularExpression re(
        QStringLiteral("(https?://[^" MV_SPACES "<>\"]+)"
                       "|(\\b(?:\\d{1,3}\\.){3}\\d{1,3}(?::\\d{2,5})?(?:/[^" MV_SPACES "<>\"]*)?)"
                       "|(\\b(?:[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?\\.)+[a-zA-Z]{2,24}\\b(?::\\d{2,5})?"
                       "(?:/[^" MV_SPACES "<>\"]*)?)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}
#undef MV_SPACES

const QString &trailing()
{
    static const QString set = QStringLiteral(".,;:!?)]}>'\"。，；：！？）】」』");
    return set;
}

// Marks that change the order in which text is shown (embeddings, overrides,
// isolates and the directional marks). Inside an address, or over it, they make it
// read as something it is not: "a.io/\u202Eexe.txt" shows as "a.io/txt.exe".
bool isBidiControl(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

// Follows the embeddings, overrides and isolates opened in a text, front to back:
// whether one is still open at a position, so that it may reorder what comes there.
// A line or paragraph break is not taken to close them: the text is laid out as one.
class OpenReordering {
public:
    explicit OpenReordering(const QString &text) : m_text(text) {}
    // Positions are asked in increasing order.
    bool at(int position)
    {
        for (; m_scanned < position; ++m_scanned) {
            const char16_t u = m_text[m_scanned].unicode();
            if ((u >= 0x202A && u <= 0x202E && u != 0x202C) || (u >= 0x2066 && u <= 0x2068))
                ++m_open;
            else if ((u == 0x202C || u == 0x2069) && m_open > 0)
                --m_open;
        }
        return m_open > 0;
    }

private:
    const QString &m_text;
    int m_scanned = 0;
    int m_open = 0;
};

// The text font of a size and weight, made once while the scale and the application
// font stay: a font made anew looks its font engines up again on its first use, a copy
// of one already used does not.
QFont textFont(double logicalPx, int weight)
{
    struct Made {
        QFont app;
        double scale = 1;
        double px = 0;
        int weight = 0;
        QFont font;
    };
    static QList<Made> made;
    const QFont app = QGuiApplication::font();
    const double scale = dp(1);
    for (const Made &m : std::as_const(made))
        if (m.px == logicalPx && m.weight == weight && m.scale == scale && (m.app.isCopyOf(app) || m.app == app))
            return m.font;
    if (made.size() >= 8)
        made.removeFirst();
    made.append({app, scale, logicalPx, weight, uiFont(logicalPx, weight)});
    return made.last().font;
}

// The pixel size of a text's emoji: their pictures are made ahead, laid out and drawn
// at this one size.
int emojiPixels(const RichStyle &style) { return int(std::lround(dp(style.size))); }

std::function<void(const QUrl &)> &linkOpener()
{
    static std::function<void(const QUrl &)> opener = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return opener;
}

} // namespace

namespace {

// The links of the stretch [from, to) of a text, at their places in the whole text. The
// pattern sees the stretch alone; a reordering opened before it counts all the same.
QList<LinkMatch> linksIn(const QString &text, int from, int to)
{
    QList<LinkMatch> out;
    // Every address the pattern finds has a dot or "://" in it; most texts are not
    // searched at all.
    const QStringView span = QStringView(text).mid(from, to - from);
    if (!span.contains(QLatin1Char('.')) && !span.contains(QLatin1String("://")))
        return out;
    const QString stretch = span.toString();
    OpenReordering reordered(text);
    auto it = linkPattern().globalMatch(stretch);
    while (it.hasNext()) {
        const auto m = it.next();
        const int start = int(m.capturedStart());
        int end = int(m.capturedEnd());
        while (end > start && trailing().contains(stretch[end - 1]))
            --end;
        if (end - start < 4)
            continue;
        // A link is shown as it opens, or not at all: one that holds a direction mark,
        // or stands inside a reordering opened before it, stays plain text.
        const QStringView link = QStringView(stretch).mid(start, end - start);
        if (std::any_of(link.begin(), link.end(), isBidiControl) || reordered.at(from + start))
            continue;
        out.append({from + start, from + end, link.toString()});
    }
    return out;
}

} // namespace

QList<LinkMatch> findLinks(const QString &text) { return linksIn(text, 0, int(text.size())); }

QString linkTarget(const QString &link)
{
    static const QRegularExpression web(QStringLiteral("^https?://"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}"));
    if (web.match(link).hasMatch())
        return link;
    if (dotted.match(link).hasMatch())
        return QStringLiteral("http://") + link;
    return QStringLiteral("https://") + link;
}

bool openableLink(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return scheme == QLatin1String("mailto") || scheme == QLatin1String("zindle-test");
}

bool openLink(const QString &address)
{
    const QString reachable = Endpoints::media(address);
    if (!openableLink(address) || !openableLink(reachable))
        return false;
    linkOpener()(QUrl(reachable, QUrl::StrictMode));
    return true;
}

void setLinkOpenerForTests(std::function<void(const QUrl &)> opener)
{
    linkOpener() = opener ? std::move(opener) : [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

QList<TextRange> mentionRanges(const QString &text, const QStringList &names)
{
    QList<TextRange> out;
    if (!text.contains(QLatin1Char('@')))
        return out;
    QStringList taking;
    for (const auto &n : names)
        if (!n.trimmed().isEmpty())
            taking << n;
    if (taking.isEmpty())
        return out;
    std::stable_sort(taking.begin(), taking.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    qsizetype i = text.indexOf(QLatin1Char('@'));
    while (i >= 0) {
        qsizetype next = i + 1;
        for (const auto &n : taking) {
            if (QStringView(text).mid(i + 1).startsWith(n)) {
                out.append({int(i), int(i + 1 + n.size())});
                next = i + 1 + n.size();
                break;
            }
        }
        i = text.indexOf(QLatin1Char('@'), next);
    }
    return out;
}

MentionDisplay mentionDisplay(const QString &text, const QList<std::pair<QString, QString>> &pairs,
                              const std::function<QString(const QString &)> &displayName)
{
    MentionDisplay out;
    out.text = text;
    if (!text.contains(QLatin1Char('@')) || pairs.isEmpty())
        return out;
    QList<std::pair<QString, QString>> taking;
    for (const auto &p : pairs)
        if (!p.second.isEmpty())
            taking << p;
    std::stable_sort(taking.begin(), taking.end(),
                     [](const auto &a, const auto &b) { return a.second.size() > b.second.size(); });
    QString shown;
    shown.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != QLatin1Char('@')) {
            shown += text[i++];
            continue;
        }
        const auto hit = std::find_if(taking.cbegin(), taking.cend(), [&](const auto &p) {
            return QStringView(text).mid(i + 1).startsWith(p.second);
        });
        if (hit == taking.cend()) {
            shown += text[i++];
            continue;
        }
        QString name = displayName ? displayName(hit->first) : QString();
        if (name.isEmpty())
            name = hit->second;
        const int start = int(shown.size());
        shown += QLatin1Char('@') + name;
        out.ids << hit->first;
        out.marks.append({start, int(shown.size())});
        i += 1 + hit->second.size();
    }
    out.text = shown;
    return out;
}

bool isEmojiLike(char32_t c)
{
    return c >= 0x1F000 || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2300 && c <= 0x23FF) || c == 0x00A9 ||
           c == 0x00AE || c == 0x200D || c == 0x20E3 || c == 0x3030 || c == 0x303D || c == 0x3297 || c == 0x3299 ||
           (c >= 0xFE00 && c <= 0xFE0F);
}

bool hasEmoji(const QString &text)
{
    for (const char32_t c : QStringView(text).toUcs4())
        if (isEmojiLike(c))
            return true;
    return false;
}

QList<EmojiRun> emojiRuns(const QString &text)
{
    QList<EmojiRun> out;
    if (text.isEmpty())
        return out;
    if (!hasEmoji(text)) {
        out.append({{0, int(text.size())}, false});
        return out;
    }
    const auto bounds = graphemeBoundaries(text);
    for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
        const int s = bounds[b], e = bounds[b + 1];
        bool emoji = false;
        for (const char32_t c : QStringView(text).mid(s, e - s).toUcs4())
            emoji = emoji || isEmojiLike(c);
        if (!out.isEmpty() && out.last().emoji == emoji)
            out.last().range.end = e;
        else
            out.append({{s, e}, emoji});
    }
    return out;
}

QStringList emojiFamilies()
{
    return {QStringLiteral("Segoe UI Emoji"), QStringLiteral("Apple Color Emoji"), QStringLiteral("Noto Color Emoji"),
            QStringLiteral("Segoe UI Emoji")};
}

QStringList installedEmojiFamilies()
{
    // Only the installed ones: a family the system lacks would be replaced by some
    // text font, which draws keycaps and symbols without their colour glyphs.
    static const QStringList installed = [] {
        QStringList out;
        for (const QString &f : emojiFamilies())
            if (QFontDatabase::hasFamily(f) && !out.contains(f))
                out << f;
        return out;
    }();
    return installed;
}

QColor linkColor(bool dark, bool mine)
{
    if (dark)
        return mine ? QColor(0xE0EEFF) : QColor(0x5CB2FF);
    return QColor(0x1666D6);
}

QColor mentionColor(bool dark, bool mine)
{
    if (dark)
        return mine ? QColor(0xD3E8FF) : QColor(0x5CB2FF);
    return QColor(0x1A7FFB);
}

QColor bubbleSelectionColor(bool dark, bool mine)
{
    if (dark)
        return mine ? QColor(255, 255, 255, 0x66) : QColor(0x5C, 0xB2, 0xFF, 0x66);
    return QColor(0x1A, 0x7F, 0xFB, 0x55);
}

QList<RichRun> richRuns(const QString &text, const QList<TextRange> &mentions, const QStringList &mentionIDs,
                        bool mentionTaps)
{
    QList<RichRun> coarse;
    // A stretch searched for links; the rest of it keeps the kind (plain, or a mention
    // that cannot be tapped and so is text like any other).
    auto searched = [&](int s, int e, RichRun::Kind kind, const QString &id) {
        if (e <= s)
            return;
        int at = s;
        for (const auto &l : linksIn(text, s, e)) {
            if (l.start > at)
                coarse.append({{at, l.start}, kind, false, id});
            coarse.append({{l.start, l.end}, RichRun::Link, false, linkTarget(l.text)});
            at = l.end;
        }
        if (at < e)
            coarse.append({{at, e}, kind, false, id});
    };
    auto plain = [&](int s, int e) { searched(s, e, RichRun::Plain, QString()); };
    int at = 0;
    for (int i = 0; i < mentions.size(); ++i) {
        const auto r = mentions[i];
        if (r.start < at || r.end > text.size() || r.end <= r.start)
            continue;
        plain(at, r.start);
        const QString id = mentionIDs.value(i);
        if (mentionTaps && !id.isEmpty())
            coarse.append({r, RichRun::Mention, false, id});
        else
            searched(r.start, r.end, RichRun::Mention, QString());
        at = r.end;
    }
    plain(at, int(text.size()));
    // Emoji runs within each run.
    QList<RichRun> out;
    for (const auto &run : coarse) {
        const QString stretch = text.mid(run.range.start, run.range.end - run.range.start);
        for (const auto &e : emojiRuns(stretch)) {
            RichRun cut = run;
            cut.range = {run.range.start + e.range.start, run.range.start + e.range.end};
            cut.emoji = e.emoji;
            out.append(cut);
        }
    }
    return out;
}

// --- RichTextLayout -----------------------------------------------------------------

RichTextLayout::RichTextLayout(QString text, QList<RichRun> runs, RichStyle style)
    : m_text(std::move(text)), m_runs(std::move(runs)), m_style(std::move(style))
{
    prepareEmoji();
}

RichTextLayout::~RichTextLayout() = default;
RichTextLayout::RichTextLayout(RichTextLayout &&) noexcept = default;
RichTextLayout &RichTextLayout::operator=(RichTextLayout &&) noexcept = default;

void RichTextLayout::setStyle(const RichStyle &style)
{
    const bool resized = style.size != m_style.size;
    m_style = style;
    if (resized)
        prepareEmoji();
    m_width = -1;
    m_layout.reset();
}

// The emoji pictures of the text are made on a worker from the moment the text is
// taken in: a row is made a turn or more before it is measured and drawn.
void RichTextLayout::prepareEmoji() const
{
    QStringList clusters;
    for (const auto &r : m_runs) {
        if (!r.emoji)
            continue;
        const auto bounds = graphemeBoundaries(m_text.mid(r.range.start, r.range.end - r.range.start));
        for (std::size_t b = 0; b + 1 < bounds.size(); ++b)
            clusters << m_text.mid(r.range.start + bounds[b], bounds[b + 1] - bounds[b]);
    }
    prepareEmojiPictures(clusters, emojiPixels(m_style));
}

void RichTextLayout::layout(double width)
{
    if (m_layout && std::abs(width - m_width) < 0.01)
        return;
    m_width = width;
    const QFont base = textFont(m_style.size, m_style.weight);
    // Line breaks shown as such; a paragraph separator keeps QTextLayout on one block.
    QString shaped = m_text;
    shaped.replace(QLatin1Char('\n'), QChar::LineSeparator);
    // Each emoji cluster stands as one ideographic space as wide as the emoji, followed
    // by word joiners for its other units (positions stay those of the text); the
    // emoji are drawn over their slots from the shared picture cache.
    QList<QTextLayout::FormatRange> formats;
    m_slots.clear();
    const int px = emojiPixels(m_style);
    // Measured once, for the first emoji: most texts have none.
    double slotAdvance = -1;
    for (const auto &r : m_runs) {
        if (!r.emoji)
            continue;
        if (slotAdvance < 0)
            slotAdvance = QFontMetricsF(base).horizontalAdvance(QChar(0x3000));
        const auto bounds = graphemeBoundaries(m_text.mid(r.range.start, r.range.end - r.range.start));
        for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
            const int at = r.range.start + bounds[b], end = r.range.start + bounds[b + 1];
            const QString cluster = m_text.mid(at, end - at);
            m_slots.append({at, cluster});
            shaped[at] = QChar(0x3000);
            for (int k = at + 1; k < end; ++k)
                shaped[k] = QChar(0x2060);
            QTextLayout::FormatRange f;
            f.start = at;
            f.length = 1;
            f.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            f.format.setFontLetterSpacing(emojiClusterAdvance(cluster, px) - slotAdvance);
            formats << f;
        }
    }
    m_layout = std::make_unique<QTextLayout>(shaped, base);
    for (const auto &r : m_runs) {
        QTextLayout::FormatRange f;
        f.start = r.range.start;
        f.length = r.range.end - r.range.start;
        QColor colour = m_style.colour;
        if (r.kind == RichRun::Mention) {
            colour = m_style.mentionColour;
            f.format.setFontWeight(m_style.mentionWeight);
        } else if (r.kind == RichRun::Link) {
            colour = m_style.linkColour;
            if (m_style.linkUnderline) {
                f.format.setFontUnderline(true);
                QColor line = colour;
                line.setAlphaF(0.5);
                f.format.setUnderlineColor(line);
            }
        }
        f.format.setForeground(colour);
        // Plain text takes the painter's pen, which is the style's colour: only mentions
        // and links carry a format of their own (a text without them is laid out as one
        // plain run, its font engines looked up once).
        if (!r.emoji && r.kind != RichRun::Plain)
            formats << f;
    }
    m_layout->setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layout->setTextOption(option);
    const double lineBox = dp(m_style.size) * m_style.lineHeight;
    m_layout->beginLayout();
    double y = 0;
    m_widest = 0;
    m_last = 0;
    while (true) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const double natural = line.height();
        const double box = std::max(lineBox, natural);
        line.setPosition(QPointF(0, y + (box - natural) / 2));
        y += box;
        m_widest = std::max(m_widest, line.naturalTextWidth());
        m_last = line.naturalTextWidth();
    }
    m_layout->endLayout();
    if (m_text.isEmpty())
        y = lineBox;
    // A text ending in a line break ends on an empty last line.
    if (m_text.endsWith(QLatin1Char('\n')))
        m_last = 0;
    m_widest = std::min(std::ceil(m_widest), width);
    m_size = QSizeF(m_widest, std::ceil(y));
}

int RichTextLayout::lineCount() const { return m_layout ? m_layout->lineCount() : 0; }

TextRange RichTextLayout::lineRange(int line) const
{
    if (!m_layout || line < 0 || line >= m_layout->lineCount())
        return {};
    const QTextLine l = m_layout->lineAt(line);
    return {l.textStart(), l.textStart() + l.textLength()};
}

int RichTextLayout::positionAt(const QPointF &at) const
{
    if (!m_layout)
        return -1;
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        const QRectF r = line.rect();
        if (at.y() < r.bottom() || i == m_layout->lineCount() - 1)
            return line.xToCursor(at.x());
    }
    return int(m_text.size());
}

std::optional<RichRun> RichTextLayout::activeRunAt(const QPointF &at) const
{
    if (!m_layout || at.x() < 0 || at.y() < 0 || at.y() > m_size.height() || at.x() > m_size.width())
        return std::nullopt;
    const int pos = positionAt(at);
    for (const auto &r : m_runs)
        if (r.kind != RichRun::Plain && pos >= r.range.start && pos < r.range.end)
            return r;
    // The caret rounds to the nearer edge: a point on the right half of a run's last
    // character lands at its end.
    for (const auto &r : m_runs)
        if (r.kind != RichRun::Plain && pos == r.range.end && pos > r.range.start) {
            for (int i = 0; i < m_layout->lineCount(); ++i) {
                const QTextLine line = m_layout->lineAt(i);
                if (line.rect().contains(at) && at.x() <= line.cursorToX(r.range.end))
                    return r;
            }
        }
    return std::nullopt;
}

void RichTextLayout::paint(QPainter &p, const QPointF &topLeft, TextRange selected) const
{
    if (!m_layout)
        return;
    QList<QTextLayout::FormatRange> selections;
    if (selected.end > selected.start) {
        QTextLayout::FormatRange f;
        f.start = selected.start;
        f.length = selected.end - selected.start;
        f.format.setBackground(m_style.selection.isValid() ? m_style.selection : QColor(0x80, 0x80, 0x80, 0x80));
        selections << f;
    }
    p.save();
    p.setPen(m_style.colour);
    m_layout->draw(&p, topLeft, selections);
    const int px = emojiPixels(m_style);
    for (const auto &slot : m_slots) {
        const QTextLine line = m_layout->lineForTextPosition(slot.at);
        if (!line.isValid())
            continue;
        paintEmojiCluster(p, slot.cluster, px,
                          QPointF(topLeft.x() + line.cursorToX(slot.at), topLeft.y() + line.y() + line.ascent()));
    }
    p.restore();
}

} // namespace mv
