#include "ui/toolkit/text_tools.h"

#include "core/lang.h"
#include "ui/toolkit/font_files.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QCache>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QMutex>
#include <QScreen>
#include <QSemaphore>
#include <QThreadPool>
#include <QWaitCondition>
#include <QWidget>

#include <optional>

#include <cmath>

namespace mv {

std::vector<int> graphemeBoundaries(const QString &text)
{
    std::vector<int> out;
    out.push_back(0);
    if (text.isEmpty())
        return out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype at;
    while ((at = finder.toNextBoundary()) > 0)
        out.push_back(int(at));
    if (out.back() != text.size())
        out.push_back(int(text.size()));
    return out;
}

int graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

QString graphemeLeft(const QString &text, int n)
{
    if (n <= 0)
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype at = 0;
    while (count < n) {
        const qsizetype next = finder.toNextBoundary();
        if (next <= 0)
            return text;
        at = next;
        ++count;
    }
    return text.left(at);
}

QString graphemeTruncate(const QString &text, int max, const QString &ellipsis)
{
    const QString head = graphemeLeft(text, max);
    if (head.size() == text.size())
        return text;
    return head + ellipsis;
}

QString firstGrapheme(const QString &text) { return graphemeLeft(text, 1); }

QStringList uiFontFamiliesFor(MvLang lang)
{
    // Noto Sans CJK draws the curly quotes and the apostrophe full width (as Chinese and
    // Japanese set them), so a language written in Latin letters puts the Latin face
    // first; Chinese and Japanese characters still come from the CJK face as a fallback.
    const QString latin = QStringLiteral("Noto Sans");
    const QString emoji = QStringLiteral("Noto Color Emoji");
    switch (lang) {
    case MvLang::zh:
        return {QStringLiteral("Noto Sans CJK SC"), latin, emoji};
    case MvLang::zhHant:
        return {QStringLiteral("Noto Sans CJK TC"), latin, emoji};
    case MvLang::ja:
        return {QStringLiteral("Noto Sans CJK JP"), latin, emoji};
    case MvLang::en:
        break;
    }
    return {latin, QStringLiteral("Noto Sans CJK SC"), emoji};
}

QStringList uiFontFamilies() { return uiFontFamiliesFor(mvLang()); }

void applyUiFontFamilies()
{
    if (!qApp)
        return;
    QFont f = QApplication::font();
    f.setFamilies(uiFontFamilies());
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(f);
    readFontFilesAhead(f.families());
}

// --- Colour glyphs ---

namespace {

// Whether a font draws its glyphs as colour pictures (the emoji font).
bool isColourFont(const QRawFont &font)
{
    static QHash<QString, bool> known;
    const QString family = font.familyName();
    const auto it = known.constFind(family);
    if (it != known.constEnd())
        return it.value();
    const bool colour = !font.fontTable("CBLC").isEmpty() || !font.fontTable("COLR").isEmpty();
    known.insert(family, colour);
    return colour;
}

struct ColourGlyph {
    QImage image;
    QPointF offset; // from the glyph's origin to the image's top-left, in pixels
};

// The picture of one colour glyph at a size, rendered once.
const ColourGlyph *colourGlyph(const QRawFont &font, quint32 glyph, double ratio)
{
    static QCache<QString, ColourGlyph> cache(512);
    const QString key =
        QStringLiteral("%1|%2|%3|%4").arg(font.familyName()).arg(font.pixelSize()).arg(glyph).arg(ratio);
    if (ColourGlyph *hit = cache.object(key))
        return hit;
    const QRectF box = font.boundingRect(glyph).adjusted(-1, -1, 1, 1);
    auto *out = new ColourGlyph;
    const QSize size(std::max(1, int(std::ceil(box.width() * ratio))), std::max(1, int(std::ceil(box.height() * ratio))));
    out->image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    out->image.setDevicePixelRatio(ratio);
    out->image.fill(Qt::transparent);
    {
        QPainter p(&out->image);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QGlyphRun run;
        run.setRawFont(font);
        run.setGlyphIndexes({glyph});
        run.setPositions({QPointF(0, 0)});
        p.drawGlyphRun(-box.topLeft(), run);
    }
    out->offset = box.topLeft();
    cache.insert(key, out);
    return out;
}

struct EmojiPicture {
    QImage image;      // the emoji drawn with its baseline at `ascent`
    double advance = 0;
    double ascent = 0;
};

QString emojiKey(const QString &cluster, int pixelSize, double ratio)
{
    return QStringLiteral("%1|%2|%3").arg(cluster).arg(pixelSize).arg(ratio);
}

// The emoji font for a cluster at a pixel size.
QFont emojiFont(const QString &cluster, int pixelSize)
{
    QFont font(QStringLiteral("Noto Color Emoji"));
    font.setPixelSize(std::max(1, pixelSize));
    // A keycap starts with a digit, "#" or "*": merged fonts would take those from a text
    // font (the emoji font is not listed for Latin) and leave the keycap mark alone. Kept
    // in the emoji font, the three shape into the keycap's picture.
    if (cluster.contains(QChar(0x20E3)))
        font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

// Lays the cluster out on one line (shaped, not drawn).
QTextLine layOutEmoji(QTextLayout &layout)
{
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e5);
    layout.endLayout();
    return line;
}

struct EmojiMetrics {
    double advance = 0;
    double ascent = 0;
};

// The advance and ascent of an emoji cluster at a pixel size: the cluster shaped, not drawn.
EmojiMetrics shapeEmoji(const QString &cluster, int pixelSize)
{
    QTextLayout layout(cluster, emojiFont(cluster, pixelSize));
    const QTextLine line = layOutEmoji(layout);
    return line.isValid() ? EmojiMetrics{line.naturalTextWidth(), line.ascent()} : EmojiMetrics{};
}

// The picture and advance of an emoji cluster at a pixel size, drawn through the colour
// font. Safe on any thread: fonts and text layouts drawn into an image need no GUI
// thread (each thread keeps font engines of its own).
EmojiPicture renderEmojiPicture(const QString &cluster, int pixelSize, double ratio)
{
    QTextLayout layout(cluster, emojiFont(cluster, pixelSize));
    QTextLine line = layOutEmoji(layout);
    EmojiPicture out;
    if (line.isValid()) {
        out.advance = line.naturalTextWidth();
        out.ascent = line.ascent();
        const QSize size(std::max(1, int(std::ceil(out.advance * ratio))),
                         std::max(1, int(std::ceil((line.ascent() + line.descent()) * ratio))));
        out.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        out.image.setDevicePixelRatio(ratio);
        out.image.fill(Qt::transparent);
        QPainter p(&out.image);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        line.setPosition(QPointF(0, 0));
        line.draw(&p, QPointF(0, 0));
    }
    return out;
}

// Emoji pictures made ahead on a worker thread of the lowest priority. A picture asked
// for on the UI thread while its turn has not come is taken back and made there; one
// being made is waited for (it has a head start). Finished pictures go to the cache on
// the UI thread, queued, or as soon as the UI thread asks for one of them.
class EmojiAside {
public:
    static EmojiAside &instance()
    {
        static EmojiAside *aside = [] {
            auto *made = new EmojiAside;
            // Whatever is still to draw is dropped before the application goes.
            qAddPostRoutine([] { EmojiAside::instance().settle(); });
            return made;
        }();
        return *aside;
    }

    // Queues the picture (the caller has checked the cache).
    void start(const QString &key, const QString &cluster, int pixelSize, double ratio)
    {
        {
            QMutexLocker lock(&m_mutex);
            if (m_jobs.contains(key))
                return;
            m_jobs.insert(key, Job{});
        }
        m_inFlight.fetchAndAddRelaxed(1);
        m_queued.fetchAndAddRelaxed(1);
        m_pool.start([this, key, cluster, pixelSize, ratio] { run(key, cluster, pixelSize, ratio); });
    }

    // The picture of a queued key for the UI thread: made here when its turn has not
    // come, waited for while it is being made; nullopt when it was never queued.
    std::optional<EmojiPicture> take(const QString &key)
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_jobs.find(key);
        if (it == m_jobs.end())
            return std::nullopt;
        if (it->state == Job::Waiting) {
            m_jobs.erase(it); // the worker skips it
            m_inFlight.fetchAndAddRelaxed(-1);
            return std::nullopt;
        }
        while ((it = m_jobs.find(key)) != m_jobs.end() && it->state == Job::Running)
            m_done.wait(&m_mutex);
        if (it == m_jobs.end())
            return std::nullopt;
        EmojiPicture out = std::move(it->picture);
        m_jobs.erase(it);
        return out;
    }

    // The pictures finished so far, taken out.
    QList<std::pair<QString, EmojiPicture>> finished()
    {
        QList<std::pair<QString, EmojiPicture>> out;
        if (m_finished.loadRelaxed() == 0)
            return out;
        QMutexLocker lock(&m_mutex);
        for (auto it = m_jobs.begin(); it != m_jobs.end();) {
            if (it->state == Job::Done) {
                out.append({it.key(), std::move(it->picture)});
                it = m_jobs.erase(it);
            } else {
                ++it;
            }
        }
        m_finished.storeRelaxed(0);
        return out;
    }

    // Puts the finished pictures in the cache (on the UI thread).
    static void collectEmojiPictures();

    int inFlight() const { return m_inFlight.loadRelaxed(); }

    int madeAside() const { return m_madeAside.loadRelaxed(); }
    int queued() const { return m_queued.loadRelaxed(); }

    // Occupies the worker until the gate opens.
    void hold(QSemaphore *gate)
    {
        m_pool.start([gate] { gate->acquire(); });
    }

    void finish()
    {
        m_pool.waitForDone();
    }

    // Drops what has not been made yet and waits for what is being made.
    void settle()
    {
        m_pool.clear();
        m_pool.waitForDone();
        QMutexLocker lock(&m_mutex);
        for (auto it = m_jobs.begin(); it != m_jobs.end();) {
            if (it->state == Job::Waiting) {
                it = m_jobs.erase(it);
                m_inFlight.fetchAndAddRelaxed(-1);
            } else {
                ++it;
            }
        }
    }

private:
    EmojiAside()
    {
        m_pool.setMaxThreadCount(1);
        m_pool.setThreadPriority(QThread::LowestPriority);
        m_pool.setExpiryTimeout(2000);
    }

    struct Job {
        enum State { Waiting, Running, Done } state = Waiting;
        EmojiPicture picture;
    };

    void run(const QString &key, const QString &cluster, int pixelSize, double ratio)
    {
        {
            QMutexLocker lock(&m_mutex);
            auto it = m_jobs.find(key);
            if (it == m_jobs.end() || it->state != Job::Waiting)
                return; // taken back by the UI thread
            it->state = Job::Running;
        }
        EmojiPicture picture = renderEmojiPicture(cluster, pixelSize, ratio);
        {
            QMutexLocker lock(&m_mutex);
            auto it = m_jobs.find(key);
            it->picture = std::move(picture);
            it->state = Job::Done;
            m_finished.storeRelaxed(1);
        }
        m_madeAside.fetchAndAddRelaxed(1);
        m_inFlight.fetchAndAddRelaxed(-1);
        m_done.wakeAll();
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] { collectEmojiPictures(); }, Qt::QueuedConnection);
    }

    QMutex m_mutex;
    QWaitCondition m_done;
    QHash<QString, Job> m_jobs;
    QAtomicInt m_inFlight;
    QAtomicInt m_finished;
    QAtomicInt m_madeAside;
    QAtomicInt m_queued;
    QThreadPool m_pool;
};

QCache<QString, EmojiPicture> &emojiCache()
{
    static QCache<QString, EmojiPicture> cache(1024);
    return cache;
}

// Advances and ascents by cluster and pixel size: of the pictures made, and of clusters
// measured before their picture was.
QCache<QString, EmojiMetrics> &emojiMetricsCache()
{
    static QCache<QString, EmojiMetrics> cache(2048);
    return cache;
}

QString emojiMetricsKey(const QString &cluster, int pixelSize)
{
    return QStringLiteral("%1|%2").arg(cluster).arg(pixelSize);
}

int g_emojiMadeHere = 0;

void keepEmojiPicture(const QString &key, EmojiPicture *picture)
{
    // The key's cluster and size come before its last "|".
    const QString metricsKey = key.left(key.lastIndexOf(QLatin1Char('|')));
    if (!emojiMetricsCache().contains(metricsKey))
        emojiMetricsCache().insert(metricsKey, new EmojiMetrics{picture->advance, picture->ascent});
    emojiCache().insert(key, picture);
}

void EmojiAside::collectEmojiPictures()
{
    for (auto &[key, picture] : instance().finished())
        if (!emojiCache().contains(key))
            keepEmojiPicture(key, new EmojiPicture(std::move(picture)));
}

// The picture and advance of an emoji cluster at a pixel size, made once.
const EmojiPicture *emojiPicture(const QString &cluster, int pixelSize, double ratio)
{
    QCache<QString, EmojiPicture> &cache = emojiCache();
    const QString key = emojiKey(cluster, pixelSize, ratio);
    if (EmojiPicture *hit = cache.object(key))
        return hit;
    EmojiPicture *out = nullptr;
    if (std::optional<EmojiPicture> made = EmojiAside::instance().take(key)) {
        out = new EmojiPicture(std::move(*made));
    } else {
        out = new EmojiPicture(renderEmojiPicture(cluster, pixelSize, ratio));
        ++g_emojiMadeHere;
    }
    keepEmojiPicture(key, out);
    return out;
}

double screenRatio()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

constexpr QChar kSlot(0x3000); // ideographic space: stands in for an emoji

} // namespace

void prepareEmojiPicturesAt(const QStringList &clusters, int pixelSize, double ratio)
{
    QCache<QString, EmojiPicture> &cache = emojiCache();
    for (const QString &cluster : clusters) {
        const QString key = emojiKey(cluster, pixelSize, ratio);
        if (!cache.contains(key))
            EmojiAside::instance().start(key, cluster, pixelSize, ratio);
    }
}

void prepareEmojiPictures(const QStringList &clusters, int pixelSize)
{
    if (!clusters.isEmpty())
        prepareEmojiPicturesAt(clusters, pixelSize, screenRatio());
}

int emojiPicturesInFlight() { return EmojiAside::instance().inFlight(); }

EmojiPictureCounts emojiPictureCounts()
{
    const EmojiAside &aside = EmojiAside::instance();
    return {g_emojiMadeHere, aside.madeAside(), aside.queued()};
}

void finishEmojiPictures()
{
    EmojiAside::instance().finish();
    EmojiAside::collectEmojiPictures();
}

EmojiWorkerHold::EmojiWorkerHold() : m_gate(std::make_unique<QSemaphore>())
{
    EmojiAside::instance().hold(m_gate.get());
}

EmojiWorkerHold::~EmojiWorkerHold()
{
    m_gate->release();
    EmojiAside::instance().finish();
}

void clearEmojiPictures()
{
    EmojiAside::instance().settle();
    EmojiAside::collectEmojiPictures();
    emojiCache().clear();
    emojiMetricsCache().clear();
}

// Measuring needs the cluster shaped, not drawn: an emoji measured before its picture is
// made is shaped here and drawn on the worker, for the screen, by the time it is painted.
double emojiClusterAdvance(const QString &cluster, int pixelSize)
{
    QCache<QString, EmojiMetrics> &cache = emojiMetricsCache();
    const QString key = emojiMetricsKey(cluster, pixelSize);
    if (const EmojiMetrics *hit = cache.object(key))
        return hit->advance;
    EmojiAside::collectEmojiPictures();
    if (const EmojiMetrics *hit = cache.object(key))
        return hit->advance;
    auto *metrics = new EmojiMetrics(shapeEmoji(cluster, pixelSize));
    const double advance = metrics->advance;
    cache.insert(key, metrics);
    prepareEmojiPicturesAt({cluster}, pixelSize, screenRatio());
    return advance;
}

void paintEmojiCluster(QPainter &p, const QString &cluster, int pixelSize, QPointF baselineLeft)
{
    const double ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const EmojiPicture *pic = emojiPicture(cluster, pixelSize, ratio);
    p.drawImage(QPointF(baselineLeft.x(), baselineLeft.y() - pic->ascent), pic->image);
}

bool isEmojiCluster(QStringView cluster)
{
    if (cluster.isEmpty())
        return false;
    const QList<uint> cps = cluster.toUcs4();
    for (uint c : cps)
        if (c == 0xFE0F || c == 0x20E3)
            return true; // emoji presentation, keycaps
    const uint c = cps.first();
    if (c >= 0x1F1E6 && c <= 0x1F1FF)
        return cps.size() >= 2; // a flag: two regional indicators
    if ((c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F680 && c <= 0x1F6FF) || (c >= 0x1F900 && c <= 0x1FAFF) ||
        (c >= 0x1F004 && c <= 0x1F0CF) || (c >= 0x1F170 && c <= 0x1F251))
        return true;
    // Characters shown as emoji by default (Emoji_Presentation) below the supplementary planes.
    static const uint bmp[] = {0x231A, 0x231B, 0x23E9, 0x23EA, 0x23EB, 0x23EC, 0x23F0, 0x23F3, 0x25FD, 0x25FE, 0x2614,
                               0x2615, 0x267F, 0x2693, 0x26A1, 0x26AA, 0x26AB, 0x26BD, 0x26BE, 0x26C4, 0x26C5, 0x26CE,
                               0x26D4, 0x26EA, 0x26F2, 0x26F3, 0x26F5, 0x26FA, 0x26FD, 0x2705, 0x270A, 0x270B, 0x2728,
                               0x274C, 0x274E, 0x2753, 0x2754, 0x2755, 0x2757, 0x2795, 0x2796, 0x2797, 0x27B0, 0x27BF,
                               0x2B1B, 0x2B1C, 0x2B50, 0x2B55};
    if (c >= 0x2648 && c <= 0x2653)
        return true;
    return std::find(std::begin(bmp), std::end(bmp), c) != std::end(bmp);
}

// --- TextBox ---

namespace {
// Texts QPainter::drawText lays out in more than one line or with tab stops of its own.
bool drawnByPainter(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\t' || u == 0x9c || u == QChar::LineSeparator
            || u == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}
} // namespace

LineText::LineText(const QString &text, const QFont &font, const QPaintDevice *device)
    : m_text(text), m_font(font)
{
    const auto *widget = device && device->devType() == QInternal::Widget ? static_cast<const QWidget *>(device) : nullptr;
    // A painter on a widget lays text out in the application's direction, on anything else
    // in the direction of the text.
    m_direction = widget ? QGuiApplication::layoutDirection() : Qt::LayoutDirectionAuto;
    // The font as a painter on the device holds it: what the font leaves unset comes from
    // the widget's font, and its sizes are of the device's resolution.
    QFont used = font;
    if (widget)
        used = font.resolve(widget->font());
    if (device)
        used = QFont(used, device);
    // In a right-to-left application drawText mirrors the alignment: left to it.
    if (text.isEmpty() || drawnByPainter(text) || m_direction == Qt::RightToLeft) {
        m_width = QFontMetricsF(used).horizontalAdvance(text);
        return;
    }
    auto layout = std::make_shared<QTextLayout>(text, used);
    layout->setCacheEnabled(true);
    QTextOption option;
    option.setTextDirection(m_direction);
    option.setAlignment(Qt::AlignLeft);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout->setTextOption(option);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    layout->endLayout();
    if (layout->lineCount() != 1) {
        m_width = QFontMetricsF(used).horizontalAdvance(text);
        return;
    }
    // The line's height as drawText centres it: not rounded up as QTextLine::height() is.
    m_height = line.ascent() + line.descent();
    m_natural = line.naturalTextWidth();
    m_width = line.horizontalAdvance();
    m_layout = std::move(layout);
}

void LineText::draw(QPainter &p, const QRectF &r, Qt::Alignment align) const
{
    if (!m_layout || p.layoutDirection() != m_direction) {
        const QFont before = p.font();
        p.setFont(m_font);
        p.drawText(r, int(align), m_text);
        p.setFont(before);
        return;
    }
    // Where QPainter::drawText puts one line in its rectangle, and the clip it sets when
    // the line does not fit.
    double yoff = 0;
    if (align & Qt::AlignBottom)
        yoff = r.height() - m_height;
    else if (align & Qt::AlignVCenter)
        yoff = (r.height() - m_height) / 2;
    double boxX = 0;
    if (align & Qt::AlignRight)
        boxX = r.width() - m_natural;
    else if (align & Qt::AlignHCenter)
        boxX = (r.width() - m_natural) / 2;
    const QRectF bounds(r.x() + boxX, r.y() + yoff, m_natural, m_height);
    const bool clip = !r.contains(bounds);
    if (clip) {
        p.save();
        p.setClipRect(r, Qt::IntersectClip);
    }
    double xoff = 0;
    if (align & Qt::AlignRight)
        xoff = r.width() - m_width;
    else if (align & Qt::AlignHCenter)
        xoff = (r.width() - m_width) / 2;
    m_layout->lineAt(0).draw(&p, QPointF(r.x() + xoff, r.y() + yoff));
    if (clip)
        p.restore();
}

LineText fittedLine(const QString &text, const QFont &font, double room, const QPaintDevice *device)
{
    LineText whole(text, font, device);
    // A text well inside its room is what eliding would give back; near the edge the
    // elision decides, so that the line is the one QFontMetricsF::elidedText gives.
    if (room < 0 || (whole.width() < room - 0.01 && !drawnByPainter(text)))
        return whole;
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max(0.0, room));
    return shown == text ? whole : LineText(shown, font, device);
}

TextBox::TextBox(const QString &text, const QFont &font, double lineHeight)
    : m_text(text), m_font(font), m_lineHeight(lineHeight)
{
}

void TextBox::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_laidWidth = -1;
    m_natural = -1;
    m_prepared = false;
}

void TextBox::setFont(const QFont &font)
{
    if (font == m_font)
        return;
    m_font = font;
    m_laidWidth = -1;
    m_natural = -1;
    m_prepared = false;
}

void TextBox::setLineHeight(double factor)
{
    if (factor == m_lineHeight)
        return;
    m_lineHeight = factor;
    m_laidWidth = -1;
}

void TextBox::setMaxLines(int lines)
{
    if (lines == m_maxLines)
        return;
    m_maxLines = lines;
    m_laidWidth = -1;
}

void TextBox::setAlignment(Qt::Alignment alignment)
{
    if (alignment == m_align)
        return;
    m_align = alignment;
    m_laidWidth = -1;
}

double TextBox::lineBox() const
{
    if (m_lineHeight > 0)
        return m_font.pixelSize() > 0 ? m_font.pixelSize() * m_lineHeight : QFontMetricsF(m_font).height() * m_lineHeight;
    return QFontMetricsF(m_font).height();
}

// A text layout breaks lines only at the line separator; a "\n" in a text (a dialog's
// blank line between its paragraphs) would otherwise vanish and run the paragraphs
// together. One character for one, so the emoji slots keep their places.
static void breakLines(QString &text)
{
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
}

void TextBox::prepare()
{
    if (m_prepared)
        return;
    m_prepared = true;
    m_slots.clear();
    m_formats.clear();
    m_shaped.clear();
    // Most texts hold no emoji: check cheaply before walking the clusters. The combining
    // keycap (U+20E3) sits below the symbol blocks: "1" + U+20E3 is an emoji too.
    bool maybe = false;
    for (const QChar ch : m_text) {
        if (ch.isSurrogate() || ch.unicode() >= 0x2300 || ch.unicode() == 0x20E3) {
            maybe = true;
            break;
        }
    }
    if (!maybe) {
        m_shaped = m_text;
        breakLines(m_shaped);
        return;
    }
    const int px = m_font.pixelSize() > 0 ? m_font.pixelSize() : int(std::lround(QFontMetricsF(m_font).height() / 1.3));
    QFont plain = m_font;
    plain.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    const double slotAdvance = QFontMetricsF(plain).horizontalAdvance(kSlot);
    const std::vector<int> bounds = graphemeBoundaries(m_text);
    m_shaped.reserve(m_text.size());
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const QStringView cluster = QStringView(m_text).mid(bounds[i], bounds[i + 1] - bounds[i]);
        if (!isEmojiCluster(cluster)) {
            m_shaped += cluster;
            continue;
        }
        EmojiSlot slot;
        slot.at = int(m_shaped.size());
        slot.cluster = cluster.toString();
        QTextLayout::FormatRange range;
        range.start = slot.at;
        range.length = 1;
        range.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        range.format.setFontLetterSpacing(emojiClusterAdvance(slot.cluster, px) - slotAdvance);
        m_formats << range;
        m_shaped += kSlot;
        m_slots.push_back(std::move(slot));
    }
    breakLines(m_shaped);
}

std::unique_ptr<QTextLayout> TextBox::makeLayout(const QString &text) const
{
    auto layout = std::make_unique<QTextLayout>(text, m_font);
    if (!m_formats.isEmpty())
        layout->setFormats(m_formats);
    return layout;
}

void TextBox::ensure(double width)
{
    prepare();
    width = std::max(0.0, width);
    if (m_layout && std::abs(width - m_laidWidth) < 0.01)
        return;
    m_laidWidth = width;
    m_lines.clear();
    m_elided = false;
    m_layout = makeLayout(m_shaped);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    m_layout->setTextOption(option);
    m_layout->setCacheEnabled(true);

    const double box = lineBox();
    double widest = 0;
    m_layout->beginLayout();
    int index = 0;
    for (;;) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const double glyphs = line.ascent() + line.descent();
        const double y = index * box + (box - glyphs) / 2.0;
        Line out;
        out.start = line.textStart();
        out.length = line.textLength();
        out.y = y;
        const bool last = m_maxLines > 0 && index == m_maxLines - 1;
        if (last && line.textStart() + line.textLength() < m_shaped.size()) {
            // More text follows than the limit allows: the rest goes on this line, elided.
            const QFontMetricsF fm(m_font);
            QString rest = m_shaped.mid(line.textStart());
            for (auto it = m_slots.rbegin(); it != m_slots.rend(); ++it)
                if (it->at >= line.textStart())
                    rest.replace(it->at - line.textStart(), 1, it->cluster);
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            out.text = fm.elidedText(rest, Qt::ElideRight, width);
            out.elidedLine = true;
            out.width = fm.horizontalAdvance(out.text);
            m_elided = true;
        } else {
            out.width = line.naturalTextWidth();
        }
        out.width = std::min(out.width, width);
        if (m_align & Qt::AlignHCenter)
            out.x = (width - out.width) / 2.0;
        else if (m_align & Qt::AlignRight)
            out.x = width - out.width;
        line.setPosition(QPointF(out.x, y));
        widest = std::max(widest, out.width);
        m_lines.push_back(out);
        ++index;
        if (last)
            break;
    }
    m_layout->endLayout();
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        Line &l = m_lines[i];
        if (l.elidedLine)
            continue;
        QList<QGlyphRun> runs = m_layout->lineAt(int(i)).glyphRuns();
        bool colour = false;
        for (const QGlyphRun &r : runs)
            colour |= isColourFont(r.rawFont());
        if (colour)
            l.runs.assign(runs.begin(), runs.end());
    }
    m_size = QSizeF(widest, m_lines.empty() ? 0 : m_lines.size() * box);
}

QSizeF TextBox::size(double width)
{
    ensure(width);
    return m_size;
}

double TextBox::naturalWidth()
{
    if (m_natural < 0) {
        prepare();
        auto layout = makeLayout(m_shaped);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        option.setUseDesignMetrics(true);
        layout->setTextOption(option);
        layout->beginLayout();
        double w = 0;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(1e6);
            w = std::max(w, line.naturalTextWidth());
        }
        layout->endLayout();
        m_natural = w;
    }
    return m_natural;
}

int TextBox::lineCount(double width)
{
    ensure(width);
    return int(m_lines.size());
}

bool TextBox::elided(double width)
{
    ensure(width);
    return m_elided;
}

void TextBox::paint(QPainter &p, const QPointF &topLeft, double width, const QColor &color)
{
    ensure(width);
    if (m_lines.empty())
        return;
    p.save();
    p.setPen(color);
    p.setFont(m_font);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line &l = m_lines[i];
        if (l.elidedLine) {
            const QFontMetricsF fm(m_font);
            const double glyphs = fm.ascent() + fm.descent();
            const double y = i * lineBox() + (lineBox() - glyphs) / 2.0;
            p.drawText(QPointF(topLeft.x() + l.x, topLeft.y() + y + fm.ascent()), l.text);
        } else if (!l.runs.empty()) {
            const double ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
            for (const QGlyphRun &run : l.runs) {
                if (!isColourFont(run.rawFont())) {
                    p.drawGlyphRun(topLeft, run);
                    continue;
                }
                const QList<quint32> glyphs = run.glyphIndexes();
                const QList<QPointF> positions = run.positions();
                for (qsizetype g = 0; g < glyphs.size(); ++g) {
                    if (const ColourGlyph *pic = colourGlyph(run.rawFont(), glyphs[g], ratio))
                        p.drawImage(topLeft + positions[g] + pic->offset, pic->image);
                }
            }
        } else {
            m_layout->lineAt(int(i)).draw(&p, topLeft);
        }
        if (!m_slots.empty() && !l.elidedLine) {
            const QTextLine line = m_layout->lineAt(int(i));
            const int px = m_font.pixelSize() > 0 ? m_font.pixelSize()
                                                  : int(std::lround(QFontMetricsF(m_font).height() / 1.3));
            const double ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
            const double baseline = topLeft.y() + line.y() + line.ascent();
            for (const EmojiSlot &slot : m_slots) {
                if (slot.at < line.textStart() || slot.at >= line.textStart() + line.textLength())
                    continue;
                const EmojiPicture *pic = emojiPicture(slot.cluster, px, ratio);
                const double x = topLeft.x() + line.cursorToX(slot.at);
                p.drawImage(QPointF(x, baseline - pic->ascent), pic->image);
            }
        }
    }
    p.restore();
}

} // namespace mv
