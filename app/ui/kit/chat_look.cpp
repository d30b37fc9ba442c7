/*
 * Holds the look of the chat: the own bubble's tone, the wall or photo behind the messages and the
 * corner radius. The current ZindleStyle is one process-wide observable; loading and saving go
 * through it, and installChatLook passes each new value on to the bubble skin and lets the
 * wallpaper read it at paint time. The last part serves widgets on an own bubble: applyMineSkin
 * marks the bubble and overrides its theme, and mineFill and mineInk pick a fill and readable text
 * colours from that. Loading a style with a photo needs the folder source set beforehand.
 */
#include "ui/kit/chat_look.h"

#include "core/json.h"
#include "core/local_store.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_wallpaper.h"
#include "ui/toolkit/ui_env.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace mv {

// The ids are what gets saved, so renaming one turns saved styles that use it back to "blue". The
// first entry is also the fallback of bubbleTone(). The closing flag is `solid`: the light-theme
// fill is deep enough to carry light text.
const QList<MvBubbleTone> &bubbleTones()
{
    static const QList<MvBubbleTone> tones{
        {QStringLiteral("blue"), QStringLiteral("蓝色"), QColor(0x1A7FFB), QColor(0x1F5BCE), true},
        {QStringLiteral("sky"), QStringLiteral("浅蓝"), QColor(0xC6E0FF), QColor(0x3A8EE0), false},
        {QStringLiteral("green"), QStringLiteral("绿色"), QColor(0xD6F5C3), QColor(0x2D6B47), false},
        {QStringLiteral("teal"), QStringLiteral("青色"), QColor(0xC4EEE9), QColor(0x1D6E6A), false},
        {QStringLiteral("violet"), QStringLiteral("紫色"), QColor(0xE1D8FF), QColor(0x5546BE), false},
        {QStringLiteral("pink"), QStringLiteral("粉色"), QColor(0xFFD6E6), QColor(0x9C3766), false},
        {QStringLiteral("orange"), QStringLiteral("橙色"), QColor(0xFFDFBD), QColor(0x95561C), false},
        {QStringLiteral("graphite"), QStringLiteral("石墨"), QColor(0x3B4554), QColor(0x3A4657), true},
    };
    return tones;
}

// The first entry is the fallback of wallTone() and of a photo that cannot be decoded. A tone with
// one repeated colour, like "paper", paints as a flat area.
const QList<MvWallTone> &wallTones()
{
    using C = QColor;
    static const QList<MvWallTone> tones{
        {QStringLiteral("sky"), QStringLiteral("天蓝"), {C(0xE2ECF8), C(0xE7EDF5), C(0xEBF2F9)},
         {C(0x0F1A2E), C(0x0A101A), C(0x0C1528)}, true},
        {QStringLiteral("paper"), QStringLiteral("素白"), {C(0xF3F5F8), C(0xF3F5F8)}, {C(0x0B0F16), C(0x0B0F16)}, false},
        {QStringLiteral("mint"), QStringLiteral("薄荷"), {C(0xD5EEDF), C(0xE5F3D8), C(0xD0EAEA)},
         {C(0x0D1D1A), C(0x0A1513), C(0x0F201D)}, true},
        {QStringLiteral("peach"), QStringLiteral("蜜桃"), {C(0xFADFD2), C(0xF7E9D5), C(0xF4D7E2)},
         {C(0x24161B), C(0x180F13), C(0x211519)}, true},
        {QStringLiteral("lavender"), QStringLiteral("薰衣草"), {C(0xE3DEF7), C(0xECE5F6), C(0xDAE1F7)},
         {C(0x18152B), C(0x110F1E), C(0x151A34)}, true},
        {QStringLiteral("sunset"), QStringLiteral("晚霞"), {C(0xF8D2C0), C(0xF3E1BA), C(0xC9E0F2)},
         {C(0x2A1A22), C(0x1A1220), C(0x14203A)}, true},
        {QStringLiteral("ocean"), QStringLiteral("海蓝"), {C(0xA7C9EA), C(0xBCD7F0), C(0xA3C6E8)},
         {C(0x0B2240), C(0x08172B), C(0x0E2A4A)}, true},
        {QStringLiteral("forest"), QStringLiteral("森林"), {C(0xB7D6B2), C(0xCDE2C0), C(0xA9CFC0)},
         {C(0x102016), C(0x0B160F), C(0x132A1F)}, true},
    };
    return tones;
}

namespace {

bool knownBubble(const QString &id)
{
    return std::any_of(bubbleTones().begin(), bubbleTones().end(), [&](const MvBubbleTone &t) { return t.id == id; });
}
bool knownWall(const QString &id)
{
    return std::any_of(wallTones().begin(), wallTones().end(), [&](const MvWallTone &t) { return t.id == id; });
}
// A member as text: a non-text value in its text form, absent as "".
QString memberText(const json::object &o, std::string_view key)
{
    const json::value *v = o.if_contains(key);
    return v ? textForm(*v) : QString();
}

std::function<QString()> &folderSource()
{
    static std::function<QString()> source;
    return source;
}

} // namespace

// Never fails: a value that is not an object gives the default style, and each bad member falls
// back alone. Unknown ids become "blue" and "sky"; corners are held to 4..22, so 30 becomes 22,
// while a missing or non-number value becomes 18.
ZindleStyle ZindleStyle::fromJson(const json::value &value)
{
    ZindleStyle s;
    const json::object *o = value.if_object();
    if (!o)
        return s;
    s.bubble = memberText(*o, "bubble");
    if (!knownBubble(s.bubble))
        s.bubble = QStringLiteral("blue");
    s.wall = memberText(*o, "wall");
    if (s.wall != QLatin1String("photo") && !knownWall(s.wall))
        s.wall = QStringLiteral("sky");
    s.photo = memberText(*o, "photo");
    const json::value *c = o->if_contains("corners");
    s.corners = c && c->is_number() ? std::clamp(c->to_number<double>(), 4.0, 22.0) : 18.0;
    return s;
}

json::object ZindleStyle::toJson() const
{
    json::object o;
    o["bubble"] = jstr(bubble);
    o["wall"] = jstr(wall);
    // Just the file name is stored; loadChatStyleNow joins it to the wallpaper folder of the day,
    // so a saved style survives a move of that folder.
    o["photo"] = jstr(photoFileName(photo));
    o["corners"] = corners;
    return o;
}

// Takes the given values as they are: the id checks and the corner range of fromJson are not
// applied here.
ZindleStyle ZindleStyle::copyWith(const Changes &c) const
{
    ZindleStyle s = *this;
    if (c.bubble)
        s.bubble = *c.bubble;
    if (c.wall)
        s.wall = *c.wall;
    if (c.photo)
        s.photo = *c.photo;
    if (c.corners)
        s.corners = *c.corners;
    return s;
}

const MvBubbleTone &ZindleStyle::bubbleTone() const
{
    for (const MvBubbleTone &t : bubbleTones())
        if (t.id == bubble)
            return t;
    // Reached when the id matches no tone. wallTone() does the same, and there "photo" is such an
    // id, so a photo wall has "sky" as its tone.
    return bubbleTones().front();
}

const MvWallTone &ZindleStyle::wallTone() const
{
    for (const MvWallTone &t : wallTones())
        if (t.id == wall)
            return t;
    return wallTones().front();
}

bool ZindleStyle::operator==(const ZindleStyle &o) const
{
    return bubble == o.bubble && wall == o.wall && photo == o.photo && corners == o.corners;
}

size_t qHash(const ZindleStyle &s, size_t seed)
{
    // Covers the same four fields as operator==, as equal styles must hash alike; a new field
    // belongs in both.
    return qHashMulti(seed, s.bubble, s.wall, s.photo, s.corners);
}

QString photoFileName(const QString &path)
{
    // Cuts after the last separator of either kind: "a/b\c.jpg" gives "c.jpg", a bare name is
    // returned whole, and a path ending in a separator gives "".
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

QString photoPathIn(const QString &folder, const QString &fileName)
{
    if (folder.isEmpty())
        return QString();
    // The folder's own style decides the separator: one backslash in it is enough to join with a
    // backslash.
    const QChar sep = folder.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
    return folder + sep + fileName;
}

Observable<ZindleStyle> &zindleStyle()
{
    static Observable<ZindleStyle> value{ZindleStyle()};
    return value;
}

void setWallpaperFolderSource(std::function<QString()> source) { folderSource() = std::move(source); }

QString wallpaperFolder() { return folderSource() ? folderSource()() : QString(); }

// Missing, empty or unparsable text leaves the current style untouched. Without a folder source
// the path comes out empty, and the photo is dropped as if its file were gone.
void loadChatStyleNow()
{
    const std::optional<QString> text = LocalStore::getString(QLatin1String(keys::chatStyle));
    if (!text || text->isEmpty())
        return;
    const std::optional<json::value> v = parseJson(*text);
    if (!v)
        return;
    ZindleStyle s = ZindleStyle::fromJson(*v);
    if (!s.photo.isEmpty()) {
        const QString full = photoPathIn(wallpaperFolder(), photoFileName(s.photo));
        if (!full.isEmpty() && QFileInfo(full).isFile()) {
            s.photo = full;
        } else {
            // The photo is forgotten in any case, but the wall changes to "sky" only if it was the
            // photo; a chosen tone stays.
            s.photo.clear();
            if (s.wall == QLatin1String("photo"))
                s.wall = QStringLiteral("sky");
        }
    }
    zindleStyle().set(s);
}

QCoro::Task<void> loadChatStyle()
{
    loadChatStyleNow();
    co_return;
}

void saveChatStyleNow(const ZindleStyle &style)
{
    // The style in memory keeps the full photo path for painting, while the stored text gets the
    // file name.
    zindleStyle().set(style);
    LocalStore::setString(QLatin1String(keys::chatStyle), toJsonText(style.toJson()));
}

QCoro::Task<void> saveChatStyle(ZindleStyle style)
{
    saveChatStyleNow(style);
    co_return;
}

void paintWall(QPainter &p, const QRectF &area, const MvWallTone &tone, bool dark)
{
    const QList<QColor> &colours = tone.colors(dark);
    QLinearGradient g(area.topLeft(), area.bottomRight());
    // Spreads the colours evenly, so three sit at 0, 0.5 and 1. A single colour goes to 0, which
    // avoids dividing by zero.
    for (int i = 0; i < colours.size(); ++i)
        g.setColorAt(colours.size() == 1 ? 0.0 : double(i) / (colours.size() - 1), colours[i]);
    p.fillRect(area, g);
    if (!tone.dotted)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(dark ? QColor(255, 255, 255, 14) : QColor(255, 255, 255, 51));
    for (double y = 18; y < area.height(); y += 28) {
        // k is the row number, which shifts every other row: y = 18 gives row 0 with dots at 8,
        // 52, 96, and y = 46 gives row 1 with dots at 22, 66, 110.
        const int k = int(y / 28);
        for (double x = (k % 2) ? 22 : 8; x < area.width(); x += 44)
            p.drawEllipse(QPointF(area.left() + x, area.top() + y), 1.4, 1.4);
    }
    p.restore();
}

namespace {

// The last decoded picture, kept so that repaints and a new chat do not decode again.
struct PictureCache {
    QString path;
    int width = 0;
    QImage image;
    bool failed = false;
};

PictureCache &pictureCache()
{
    static PictureCache cache;
    return cache;
}

int decodeWidth()
{
    double w = 800, ratio = 2;
    if (QScreen *s = QGuiApplication::primaryScreen()) {
        w = s->size().width();
        ratio = s->devicePixelRatio();
    }
    // The width in device pixels, within limits: 1920 at ratio 1 stays 1920, while 1440 at ratio 2
    // would be 2880 and is cut to 2400. Without a screen it is 1600.
    return std::clamp(int(std::lround(w * ratio)), 400, 2400);
}

const QImage *decodedPicture(const QString &path)
{
    PictureCache &c = pictureCache();
    const int width = decodeWidth();
    // Decodes again only when the path or the target width changes. A failure is remembered too,
    // so an unreadable picture is not tried at each repaint. The returned pointer leads into this
    // single cache entry, whose image a call with another path replaces.
    if (c.path != path || c.width != width) {
        c.path = path;
        c.width = width;
        c.failed = false;
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        // Larger pictures are scaled down while reading, smaller ones are left alone: 4000 × 3000
        // for a width of 1920 is read as 1920 × 1440. The height is at least 1, even for a very
        // flat picture.
        if (size.isValid() && size.width() > width)
            reader.setScaledSize(QSize(width, std::max(1, int(std::lround(double(size.height()) * width / size.width())))));
        c.image = reader.read();
        c.failed = c.image.isNull();
    }
    return c.failed ? nullptr : &c.image;
}

} // namespace

void paintChatBackdrop(QPainter &p, const QRectF &area, const ZindleStyle &style, bool dark)
{
    if (style.usesPhoto() && QFileInfo(style.photo).isFile()) {
        if (const QImage *img = decodedPicture(style.photo)) {
            // Cover the area, cropping the excess.
            const QSizeF s = QSizeF(img->size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
            // Centred, so both sides lose the same: a 1600 × 1200 picture on a 400 × 800 area
            // becomes about 1067 × 800, and the clip cuts some 333 from the left and the right.
            const QRectF target(area.center().x() - s.width() / 2, area.center().y() - s.height() / 2, s.width(),
                                s.height());
            p.save();
            p.setClipRect(area, Qt::IntersectClip);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, *img);
            // A black veil of 40% (102 of 255) dims the picture in the dark theme.
            if (dark)
                p.fillRect(area, QColor(0, 0, 0, 102));
            p.restore();
            return;
        }
        paintWall(p, area, wallTones().front(), dark);
        return;
    }
    paintWall(p, area, style.wallTone(), dark);
}

bool mineUsesLightText(const ZindleStyle &style, bool dark) { return dark || style.bubbleTone().solid; }

namespace {
int &lookObserver()
{
    static int id = 0;
    return id;
}
} // namespace

void installChatLook()
{
    auto apply = [](const ZindleStyle &s) {
        const MvBubbleTone &t = s.bubbleTone();
        Jb::setBubbleSkin(MvBubbleSkin{t.light, t.dark});
    };
    apply(zindleStyle().value());
    // A non-zero id means the look is already installed; calling again just applies the current
    // skin and adds no second observer.
    if (lookObserver())
        return;
    // The style is read at each paint and not captured, so the backdrop needs no new function when
    // the look changes.
    JbWallpaper::setBackdrop([](QPainter &p, const QRectF &area, const QWidget *w) {
        paintChatBackdrop(p, area, zindleStyle().value(), Jb::darkOf(w));
    });
    // A new look reaches every widget as a theme change (the bubble skin tells them), so
    // each wallpaper draws its backdrop again.
    lookObserver() = zindleStyle().observe(apply);
}

void uninstallChatLook()
{
    if (lookObserver())
        zindleStyle().unobserve(lookObserver());
    lookObserver() = 0;
    JbWallpaper::setBackdrop({});
    Jb::setBubbleSkin(std::nullopt);
}

} // namespace mv

namespace mv {

namespace {
const char kMineSkin[] = "mvMineSkin";

void refreshMineSkin(QWidget *w)
{
    // A solid tone in the light theme, such as "blue", needs light text, so the widget is made to
    // count as dark. In the dark theme, or on a pale tone, the override is lifted and the widget
    // follows the application.
    const bool derived = !UiEnv::instance().dark() && zindleStyle().value().bubbleTone().solid;
    setThemeOverride(w, derived ? std::optional<bool>(true) : std::nullopt);
}
} // namespace

void applyMineSkin(QWidget *w)
{
    // The mark keeps a second call from adding the observers again. It is set for pale tones as
    // well, since onMineBubble looks for the mark and not for the override.
    if (!w || w->property(kMineSkin).toBool())
        return;
    w->setProperty(kMineSkin, true);
    refreshMineSkin(w);
    QPointer<QWidget> guard = w;
    zindleStyle().observe([guard](const ZindleStyle &) {
        if (guard)
            refreshMineSkin(guard);
    }, w);
    // Both inputs of refreshMineSkin are watched, the look above and the application's brightness
    // here; with one missing, the override would go stale after a change of the other.
    UiEnv::instance().darkValue().observe([guard](const bool &) {
        if (guard)
            refreshMineSkin(guard);
    }, w);
}

bool onMineBubble(const QWidget *w)
{
    // Asked for every label of every row painted, up to the window: the mark is looked
    // for among the widget's own dynamic properties, without property() searching the
    // class's declared ones first at every step.
    for (const QWidget *x = w; x; x = x->parentWidget()) {
        const QList<QByteArray> names = x->dynamicPropertyNames();
        for (const QByteArray &name : names)
            if (name == kMineSkin && x->property(kMineSkin).toBool())
                return true;
    }
    return false;
}

QColor mineFill(const QWidget *w)
{
    // The override can make isDark(w) true in a light application, which would pick the dark
    // theme's fill. The application's own theme is asked instead, so "blue" keeps its light fill.
    if (onMineBubble(w) && !UiEnv::instance().dark())
        return Jb::mine(false);
    return Jb::mine(isDark(w));
}

namespace {
// The relative luminance of WCAG: each channel is made linear, then weighted, with green counting
// most.
double luminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

QColor mixed(const QColor &from, const QColor &to, double t)
{
    const QColor a = from.toRgb(), b = to.toRgb();
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}
} // namespace

// From 1 for equal colours to 21 for black on white, (1 + 0.05) / (0 + 0.05); the order of the
// arguments does not matter.
double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Moves the wanted colour towards the ink in steps of 10% and returns the first mix that reaches
// the ratio. A colour that already reads well comes back unmixed at step 0; if no mix does, the
// ink is returned even when it misses the ratio itself.
QColor legibleOn(const QColor &wanted, const QColor &fill, const QColor &ink, double ratio)
{
    for (int step = 0; step <= 10; ++step) {
        const QColor c = mixed(wanted, ink, step / 10.0);
        if (contrastRatio(c, fill) >= ratio)
            return c;
    }
    return ink;
}

MineInk mineInkOn(const QColor &fill, bool light)
{
    MineInk ink;
    // The text bubble's own colours.
    ink.text = light ? QColor(Qt::white) : QColor(0x15202D);
    // The quieter ink: the text colour let into the fill as far as it stays readable.
    ink.sub = ink.text;
    // Tries the strongest blend first, 45% fill, then 5% less each time until the contrast reaches
    // 4.5. White on the "blue" light fill has only about 3.8 to begin with, so no blend passes
    // there and sub stays the plain text colour.
    for (double t = 0.45; t > 0; t -= 0.05) {
        const QColor c = mixed(ink.text, fill, t);
        if (contrastRatio(c, fill) >= 4.5) {
            ink.sub = c;
            break;
        }
    }
    ink.accent = legibleOn(Jb::accentMine(light), fill, ink.text);
    return ink;
}

// A deep tone's own bubble draws dark (its skin), so the widget's brightness tells the text.
MineInk mineInk(const QWidget *w) { return mineInkOn(mineFill(w), isDark(w)); }

} // namespace mv
