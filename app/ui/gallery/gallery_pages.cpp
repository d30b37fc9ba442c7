/*
 * Builds the gallery's pages for colours, building blocks, profile parts and dialogs out of sample
 * data, and opens a sample dialog by its name. The page functions stack section() blocks into the
 * columns of page(), which lays them on a PageBack. Most colours are passed as functions of the
 * dark flag and looked up while painting, so the same widgets can serve both themes. dialogsPage()
 * only reports the chosen name through its callback; openDialog() acts on a name and returns
 * without waiting for the answer. installPictureLoader() is to be called first, so that the sample
 * picture addresses are drawn locally.
 */
#include "gallery_pages.h"

#include "core/clock.h"
#include "core/detached.h"
#include "core/lang.h"
#include "ui/kit/auto_delete_badge.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_action_row.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_hero_card.h"
#include "ui/kit/jb_id_pill.h"
#include "ui/kit/jb_ring.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/jb_tile.h"
#include "ui/kit/jb_views.h"
#include "ui/kit/jb_wallpaper.h"
#include "ui/kit/sender_line.h"
#include "ui/toolkit/net_image.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

using namespace mv;

namespace gallery {

namespace {

// --- Scaffolding ---

class PageBack : public MvView {
public:
    // The opaque attribute holds only because paintEvent fills the whole rect; a change that
    // leaves part of it unpainted has to drop the attribute.
    explicit PageBack(QWidget *parent = nullptr) : MvView(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Jb::page(this));
    }
};

// The colour is a function of the dark flag, not a fixed QColor, so a text built once can take the
// right colour in either theme. Left empty, the style carries no colour function.
JbTextStyle style(double size, int weight, std::function<QColor(bool)> colour = {}, Qt::Alignment align = Qt::AlignLeft,
                  int maxLines = 0)
{
    JbTextStyle s;
    s.size = size;
    s.weight = weight;
    s.colour = std::move(colour);
    s.alignment = align;
    s.maxLines = maxLines;
    return s;
}

// Captureless, so they can be copied into any number of styles without something that has to stay
// alive.
auto subColour = [](bool d) { return Jb::sub(d); };
auto inkColour = [](bool d) { return Jb::ink(d); };

JbText *caption(const QString &text)
{
    JbTextStyle s = style(13, 600, subColour);
    s.letterSpacing = 0.3;
    return new JbText(text, s);
}

// A titled block of the page: the caption, then the content.
QWidget *section(const QString &title, QWidget *content, const QString &note = QString())
{
    auto *w = new QWidget;
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(dpi(8));
    auto *head = new QHBoxLayout;
    // Only the heading is indented by 16; the content below it gets the full width, so the caption
    // stands inside the rounded edge of a card.
    head->setContentsMargins(dpi(16), 0, dpi(16), 0);
    head->addWidget(caption(title));
    // The stretch pushes an optional note to the right end of the heading line.
    head->addStretch(1);
    if (!note.isEmpty())
        head->addWidget(new JbText(note, style(12, 400, [](bool d) { return Jb::faint(d); })));
    l->addLayout(head);
    l->addWidget(content);
    return w;
}

// A plain card that holds arbitrary content with padding.
class Card : public MvView, public JbClipHost {
public:
    // Installing the layout makes the card the parent of everything in it. The margins are set
    // here and replace whatever the caller chose, so a caller that wants others must set them
    // after the card exists, as wallpaper() does.
    explicit Card(QLayout *layout, QWidget *parent = nullptr) : MvView(parent)
    {
        // The four corners outside the rounded shape are never painted, so the page behind must
        // show through them.
        setAttribute(Qt::WA_NoSystemBackground);
        setLayout(layout);
        layout->setContentsMargins(dpi(20), dpi(18), dpi(20), dpi(18));
    }
    // Gives the same outline that paintEvent fills. The radius of 16 appears in both places and
    // must be changed together, or clipped content would no longer match the visible card.
    QPainterPath clipShape() const override
    {
        QPainterPath p;
        p.addRoundedRect(QRectF(rect()), dp(16), dp(16));
        return p;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::card(d));
        p.drawRoundedRect(QRectF(rect()), dp(16), dp(16));
        // Only the dark theme gets an edge line: white with an alpha of 0x0D, which is 13 of 255
        // or about 5 percent.
        if (d) {
            p.setPen(QPen(QColor(255, 255, 255, 0x0D), 1.0));
            p.setBrush(Qt::NoBrush);
            // Half a pixel inwards puts the centre of the 1 pixel line on pixel centres, which
            // keeps it sharp and inside the card. The radius shrinks by the same half so the
            // corners stay parallel.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), dp(16) - 0.5, dp(16) - 0.5);
        }
    }
};

// Returns Card rather than QWidget, so the caller gets the concrete type. The layout passes to the
// card and must not belong to another widget.
Card *card(QLayout *layout) { return new Card(layout); }

// The page frame: a header with the title and a line of explanation, then two columns.
QWidget *page(const QString &title, const QString &subtitle, QList<QWidget *> left, QList<QWidget *> right)
{
    auto *back = new PageBack;
    auto *outer = new QVBoxLayout(back);
    outer->setContentsMargins(dpi(28), dpi(26), dpi(28), dpi(30));
    outer->setSpacing(dpi(4));
    outer->addWidget(new JbText(title, style(26, 700, inkColour)));
    outer->addWidget(new JbText(subtitle, style(14, 400, subColour)));
    outer->addSpacing(dpi(18));
    auto *cols = new QHBoxLayout;
    cols->setSpacing(dpi(28));
    // Both columns get a stretch of 1 and so share the width evenly. An empty list adds no column
    // at all, which is how palettePage() lets its single column take the full width.
    for (const auto &list : {left, right}) {
        if (list.isEmpty())
            continue;
        auto *col = new QVBoxLayout;
        col->setSpacing(dpi(22));
        for (QWidget *w : list)
            col->addWidget(w);
        // Takes up the height left over when the other column is longer; without it the blocks
        // would be pulled apart.
        col->addStretch(1);
        cols->addLayout(col, 1);
    }
    outer->addLayout(cols);
    outer->addStretch(1);
    return back;
}

// --- Palette ---

class Swatch : public MvView {
public:
    // The colour function is kept and called on each paint, so the chip and its hex text come from
    // the same value in the current theme.
    Swatch(const QString &name, std::function<QColor(bool)> colour) : m_name(name), m_colour(std::move(colour))
    {
        setAttribute(Qt::WA_NoSystemBackground);
        // Leaves room for the lowest line of paintEvent: the hex text starts at 78 and is 16 high,
        // which ends at 94.
        setMinimumHeight(dpi(96));
    }
    QSize sizeHint() const override { return QSize(dpi(110), dpi(96)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        const QColor c = m_colour(d);
        const QRectF chip(0, 0, width(), dp(54));
        // A card under the chip so translucent colours read as they do on screen.
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::card(d));
        p.drawRoundedRect(chip, dp(12), dp(12));
        p.setBrush(c);
        p.setPen(QPen(Jb::line(d), 1));
        p.drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), dp(12), dp(12));
        p.setPen(Jb::ink(d));
        p.setFont(uiFont(13, 600));
        p.drawText(QRectF(dp(2), dp(60), width(), dp(18)), Qt::AlignLeft | Qt::AlignVCenter, m_name);
        p.setPen(Jb::sub(d));
        p.setFont(uiFont(11.5));
        // HexRgb leaves the alpha out, so a translucent colour gets it appended as a percentage.
        // An alpha of 128 gives 128 / 255 = 0.502 and shows as 50%; an opaque colour shows the hex
        // alone.
        QString hex = c.name(QColor::HexRgb).toUpper();
        if (c.alpha() != 255)
            hex += QStringLiteral(" · %1%").arg(qRound(c.alphaF() * 100));
        p.drawText(QRectF(dp(2), dp(78), width(), dp(16)), Qt::AlignLeft | Qt::AlignVCenter, hex);
    }

private:
    QString m_name;
    std::function<QColor(bool)> m_colour;
};

QWidget *paletteGrid()
{
    // A plain function pointer is enough because the entries have no state. Its exact type also
    // picks the version that takes the dark flag if a name in Jb has several.
    struct Entry {
        const char *name;
        QColor (*fn)(bool);
    };
    const Entry entries[] = {{"page", &Jb::page},     {"surface", &Jb::surface},       {"card", &Jb::card},
                             {"ink", &Jb::ink},       {"sub", &Jb::sub},               {"faint", &Jb::faint},
                             {"line", &Jb::line},     {"field", &Jb::field},           {"hover", &Jb::hover},
                             {"hoverWash", &Jb::hoverWash}, {"pick", &Jb::pick},       {"accent", &Jb::accent},
                             {"accentMine", &Jb::accentMine}, {"theirs", &Jb::theirs}, {"mine", &Jb::mine}};
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(dpi(14));
    grid->setVerticalSpacing(dpi(12));
    int i = 0;
    for (const Entry &e : entries) {
        // The pointer is copied out of the entry because the swatch calls it long after this
        // function, and with it the entries array, is gone. Capturing e by reference would dangle.
        auto fn = e.fn;
        // Fills the grid in rows of five: entry 8, "hover", goes to row 1, column 3. The 15
        // entries make three full rows.
        grid->addWidget(new Swatch(QString::fromLatin1(e.name), [fn](bool d) { return fn(d); }), i / 5, i % 5);
        ++i;
    }
    return card(grid);
}

class ToneChip : public MvView {
public:
    // Name, tone and icon are stored by value, so the chip doesn't depend on the arrays in
    // toneRow().
    ToneChip(const QString &name, JbTone tone, JbGlyph icon) : m_name(name), m_tone(tone), m_icon(std::move(icon))
    {
        setAttribute(Qt::WA_NoSystemBackground);
    }
    QSize sizeHint() const override { return QSize(dpi(72), dpi(84)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        // The chip is drawn from the top down: the tile takes 44, the name ends at 66 and the hex
        // line at 80, within the hinted height of 84. A larger side needs a larger hint.
        const double side = dp(44);
        JbTile::paint(p, QRectF((width() - side) / 2, 0, side, side), m_icon, m_tone);
        p.setPen(Jb::ink(d));
        p.setFont(uiFont(12, 600));
        p.drawText(QRectF(0, side + dp(6), width(), dp(16)), Qt::AlignHCenter | Qt::AlignVCenter, m_name);
        p.setPen(Jb::sub(d));
        p.setFont(uiFont(10));
        // mid(1) cuts the second "#" to save width: #AABBCC and #DDEEFF would read
        // "#AABBCC→DDEEFF".
        p.drawText(QRectF(0, side + dp(22), width(), dp(14)), Qt::AlignHCenter | Qt::AlignVCenter,
                   m_tone.first.name().toUpper() + QStringLiteral("→") + m_tone.second.name().toUpper().mid(1));
    }

private:
    QString m_name;
    JbTone m_tone;
    JbGlyph m_icon;
};

QWidget *toneRow()
{
    auto *row = new QHBoxLayout;
    row->setSpacing(dpi(6));
    const std::pair<const char *, JbTone> tones[] = {{"violet", JbTone::violet()}, {"blue", JbTone::blue()},
                                                     {"orange", JbTone::orange()}, {"pink", JbTone::pink()},
                                                     {"red", JbTone::red()},       {"grey", JbTone::grey()},
                                                     {"teal", JbTone::teal()},     {"green", JbTone::green()}};
    // Runs parallel to tones and is read by the same position, so both arrays need the same
    // length. A tone added without an icon would read past the end of this one.
    const JbIcon icons[] = {JbIcon::Star,  JbIcon::Bell, JbIcon::Sun,      JbIcon::Palette,
                            JbIcon::Trash, JbIcon::Lock, JbIcon::Megaphone, JbIcon::Shield};
    int i = 0;
    for (const auto &[name, tone] : tones)
        row->addWidget(new ToneChip(QString::fromLatin1(name), tone, icons[i++]));
    return card(row);
}

class FixedColours : public MvView {
public:
    FixedColours() { setAttribute(Qt::WA_NoSystemBackground); }
    // The height is that of the content: the hex line starts at 77 and is 15 high, which gives 92.
    QSize sizeHint() const override { return QSize(dpi(400), dpi(92)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        // Each item paints its own shape because one of them is a gradient that must be built for
        // the rect it fills, which a plain QColor couldn't express.
        struct Item {
            QString name;
            QString hex;
            std::function<void(const QRectF &)> fill;
        };
        // The fill functions copy this pointer. They are built and called within this one
        // paintEvent, so the painter outlives them.
        QPainter *pp = &p;
        // The hex texts are typed in here, not read from Jb as in Swatch. When one of these
        // colours changes, its text has to be changed too.
        const std::vector<Item> items{
            {QStringLiteral("danger"), QStringLiteral("#E53935"), [pp](const QRectF &r) { pp->setBrush(Jb::danger()); pp->drawRoundedRect(r, dp(12), dp(12)); }},
            {QStringLiteral("brand"), QStringLiteral("#1A7FFB"), [pp](const QRectF &r) { pp->setBrush(Jb::brand()); pp->drawRoundedRect(r, dp(12), dp(12)); }},
            {QStringLiteral("brand gradient"), QStringLiteral("#39A4FD → #0B45EA"), [pp](const QRectF &r) { pp->setBrush(Jb::brandGradient(r)); pp->drawRoundedRect(r, dp(12), dp(12)); }},
            {QStringLiteral("deleted"), QStringLiteral("#9AA4AE"), [pp](const QRectF &r) { pp->setBrush(Jb::deletedGrey()); pp->drawRoundedRect(r, dp(12), dp(12)); }},
        };
        const double gap = dp(14);
        // Four equal items with three gaps between them. At scale 1 a width of 442 gives (442 -
        // 42) / 4 = 100, and item 2 starts at 2 * 114 = 228. A fifth item needs both numbers
        // changed.
        const double w = (width() - gap * 3) / 4;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const QRectF r(i * (w + gap), 0, w, dp(54));
            // Has to be repeated in each turn: the texts of the item before left a pen set, which
            // would outline the next shape.
            p.setPen(Qt::NoPen);
            items[i].fill(r);
            p.setPen(Jb::ink(d));
            p.setFont(uiFont(13, 600));
            p.drawText(QRectF(r.left() + dp(2), dp(60), w, dp(18)), Qt::AlignLeft | Qt::AlignVCenter, items[i].name);
            p.setPen(Jb::sub(d));
            p.setFont(uiFont(11.5));
            p.drawText(QRectF(r.left() + dp(2), dp(77), w, dp(15)), Qt::AlignLeft | Qt::AlignVCenter, items[i].hex);
        }
    }
};

class AvatarColours : public MvView {
public:
    AvatarColours() { setAttribute(Qt::WA_NoSystemBackground); }
    QSize sizeHint() const override { return QSize(dpi(400), dpi(78)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        const auto &colours = Jb::avatarColors();
        // The width is divided by the number of colours, so the row adapts to a longer or shorter
        // list. Seven colours in 700 pixels get slots of 100, and circle 2 is centred at x = 250.
        const double slot = width() / double(colours.size());
        const double r = dp(22);
        for (int i = 0; i < colours.size(); ++i) {
            const QPointF c(slot * i + slot / 2, r);
            p.setPen(Qt::NoPen);
            p.setBrush(colours[i]);
            p.drawEllipse(c, r, r);
            p.setPen(Qt::white);
            p.setFont(uiFont(15, 600));
            // The number in the circle is the index into the colour list, starting at 0, so it can
            // be compared with a remainder taken from a name.
            p.drawText(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), Qt::AlignCenter, QString::number(i));
            p.setPen(Jb::sub(d));
            p.setFont(uiFont(11));
            p.drawText(QRectF(c.x() - slot / 2, 2 * r + dp(6), slot, dp(16)), Qt::AlignCenter,
                       colours[i].name().toUpper());
        }
    }
};

// --- Blocks ---

// A switch for the trailing element of rows.
class DemoSwitch : public MvView {
public:
    // Takes only the starting state; from then on the switch keeps its state itself.
    explicit DemoSwitch(bool on) : m_on(on)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return QSize(dpi(44), dpi(26)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        // Drawn at the fixed hinted size from the top left corner, not at the size the layout
        // gives, so a taller row doesn't stretch the switch.
        const QRectF r(0, 0, dp(44), dp(26));
        p.setPen(Qt::NoPen);
        p.setBrush(m_on ? Jb::brand() : (d ? QColor(0x2A3850) : QColor(0xD5DCE6)));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        const double k = dp(22);
        // Keeps the knob 2 away from the edge on either side. The right edge of a QRectF is left
        // plus width, so at scale 1 the knob starts at 44 - 2 - 22 = 20 when on and at 2 when off.
        const double x = m_on ? r.right() - dp(2) - k : dp(2);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(x, dp(2), k, k));
    }
    // The flip concerns this widget alone: no callback is told, and a rebuilt page starts from the
    // constructor's value again.
    void mouseReleaseEvent(QMouseEvent *) override
    {
        m_on = !m_on;
        update();
    }

private:
    bool m_on;
};

// Wraps the widget instead of painting the label into it, so the sample itself keeps its natural
// size. Both parts are centred, and the label is limited to one line.
QWidget *labelled(QWidget *w, const QString &label)
{
    auto *box = new QWidget;
    auto *l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(dpi(8));
    l->addWidget(w, 0, Qt::AlignHCenter);
    l->addWidget(new JbText(label, style(11.5, 400, subColour, Qt::AlignHCenter, 1)), 0, Qt::AlignHCenter);
    return box;
}

QWidget *avatars()
{
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(dpi(10));
    grid->setVerticalSpacing(dpi(16));
    struct A {
        QString name;
        double radius;
        QString url;
        bool muted;
        QString label;
    };
    // Chosen for the edge cases of a name: Chinese, Latin, an accent, a name of blanks only, and
    // emoji whose first visible sign takes several UTF-16 units, such as the flag made of two
    // regional indicators. Others combine a picture address, the deleted account's name, the muted
    // mark and different radii.
    const std::vector<A> list{
        {QStringLiteral("林晓雨"), 26, {}, false, QStringLiteral("林晓雨")},
        {QStringLiteral("emma"), 26, {}, false, QStringLiteral("emma")},
        {QStringLiteral("éclair"), 26, {}, false, QStringLiteral("éclair")},
        {QStringLiteral("🇯🇵 Tokyo"), 26, {}, false, QStringLiteral("🇯🇵 Tokyo")},
        {QStringLiteral("👩‍👩‍👧 家人"), 26, {}, false, QStringLiteral("👩‍👩‍👧 家人")},
        {QStringLiteral("Noah Park"), 26, QStringLiteral("https://pic.example/noah.jpg"), false, QStringLiteral("picture")},
        {QStringLiteral("该账号已注销"), 26, QStringLiteral("https://pic.example/gone.jpg"), false, QStringLiteral("deleted")},
        {QStringLiteral("   "), 26, {}, false, QStringLiteral("blank")},
        {QStringLiteral("产品讨论组"), 26, {}, true, QStringLiteral("muted 18")},
        {QStringLiteral("Mia"), 17, QStringLiteral("https://pic.example/mia.jpg"), true, QStringLiteral("muted 14")},
        {QStringLiteral("周末跑团"), 17, {}, false, QStringLiteral("radius 17")},
        {QStringLiteral("Ava"), 40, QStringLiteral("https://pic.example/ava.jpg"), false, QStringLiteral("radius 40")},
    };
    int i = 0;
    for (const A &a : list) {
        // Six in a row, so item 8 goes to row 1, column 2. The second row mixes radii of 17, 26
        // and 40; aligning at the bottom keeps its labels on one line.
        grid->addWidget(labelled(new JbAvatar(a.name, a.radius, a.url, std::nullopt, a.muted), a.label), i / 6, i % 6,
                        Qt::AlignBottom | Qt::AlignHCenter);
        ++i;
    }
    return card(grid);
}

QWidget *tiles()
{
    auto *row = new QHBoxLayout;
    row->setSpacing(dpi(18));
    // The tiles grow from 30 to 64, and the bottom alignment keeps their labels at the same
    // height.
    row->addWidget(labelled(new JbTile(JbIcon::Person, JbTone::blue(), 30), QStringLiteral("30")), 0, Qt::AlignBottom);
    row->addWidget(labelled(new JbTile(JbIcon::Bell, JbTone::orange(), 40), QStringLiteral("40")), 0, Qt::AlignBottom);
    row->addWidget(labelled(new JbTile(JbIcon::Lock, JbTone::green(), 52), QStringLiteral("52")), 0, Qt::AlignBottom);
    row->addWidget(labelled(new JbTile(JbIcon::QrCode, JbTone::violet(), 64), QStringLiteral("64")), 0, Qt::AlignBottom);
    // Separates the two groups: the tiles stay on the left and the rings move to the right edge.
    row->addStretch(1);
    // The ring wraps a finished avatar, and the label repeats the two numbers passed after it;
    // change them together.
    auto *ring = new JbRing(new JbAvatar(QStringLiteral("Ava"), 32, QStringLiteral("https://pic.example/ava.jpg")), 3, 3);
    row->addWidget(labelled(ring, QStringLiteral("JbRing 3 / 3")), 0, Qt::AlignBottom);
    auto *ring2 = new JbRing(new JbAvatar(QStringLiteral("林"), 24), 2, 2);
    row->addWidget(labelled(ring2, QStringLiteral("JbRing 2 / 2")), 0, Qt::AlignBottom);
    return card(row);
}

QWidget *rowGroups()
{
    auto *box = new QWidget;
    auto *l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    // Does nothing when called but is still a set callback, unlike the empty braces in the night
    // reminder row, whose trailing switch takes the clicks instead.
    auto tap = [] {};
    l->addWidget(new JbGroup(
        {new JbRow({JbIcon::Person, JbTone::blue(), QStringLiteral("个人资料"), QStringLiteral("头像、昵称和个性签名"), {}, nullptr, tap}),
         new JbRow({JbIcon::Bell, JbTone::orange(), QStringLiteral("通知和声音"), {}, QStringLiteral("已开启"), nullptr, tap}),
         new JbRow({JbIcon::Shield, JbTone::green(), QStringLiteral("账号与安全"), {}, {}, nullptr, tap, false, false, true}),
         new JbRow({JbIcon::Devices, JbTone::violet(), QStringLiteral("登录设备"), QStringLiteral("3 台设备在线"), {}, nullptr, tap}),
         new JbRow({JbIcon::Moon, JbTone::grey(), QStringLiteral("夜间提醒"), {}, {}, new DemoSwitch(true), {}})},
        QStringLiteral("账号"), 58, QMarginsF(0, 6, 0, 6)));
    // These rows leave the icon and tone empty, and the group passes 16 where the groups with
    // icons pass 58. The third row has a title and a value that are both too long, to show how
    // they are cut when they compete for the width.
    l->addWidget(new JbGroup({new JbRow({{}, {}, QStringLiteral("语言"), {}, QStringLiteral("简体中文"), nullptr, tap}),
                              new JbRow({{}, {}, QStringLiteral("外观"), {}, QStringLiteral("跟随系统"), nullptr, tap}),
                              new JbRow({{}, {}, QStringLiteral("一个很长很长的标题会在这里被省略号截断而不会换行"), {},
                                         QStringLiteral("值也会截断到一百七十像素以内"), nullptr, tap})},
                             QStringLiteral("通用"), 16, QMarginsF(0, 6, 0, 6)));
    // The rows here set the trailing flags that the ordinary rows leave at their defaults. The
    // flags are positional, so a new field in the row's data shifts their meaning.
    l->addWidget(new JbGroup({new JbRow({JbIcon::PersonAdd, JbTone::blue(), QStringLiteral("添加账号"), {}, {}, nullptr, tap, false, true}),
                              new JbRow({JbIcon::Logout, JbTone::blue(), QStringLiteral("退出登录"), {}, {}, nullptr, tap, true})},
                             QString(), 58, QMarginsF(0, 6, 0, 6)));
    return box;
}

// --- Profile ---

QWidget *heroCard()
{
    // The order of this list is the order from top to bottom, with JbGap widgets as the spacing.
    // Each call builds new widgets, since a widget has one parent and both profilePage() and
    // dialogsPage() show this card.
    QList<QWidget *> content;
    content << new JbRing(new JbAvatar(QStringLiteral("Ava Chen"), 40, QStringLiteral("https://pic.example/ava.jpg")), 3, 3);
    content << new JbGap(12);
    content << new JbText(QStringLiteral("Ava Chen 陈安"), style(22, 700, inkColour, Qt::AlignHCenter, 1));
    content << new JbGap(4);
    content << new JbText(QStringLiteral("把日子过成喜欢的样子 ✨"), style(14, 400, subColour, Qt::AlignHCenter, 2));
    content << new JbGap(14);
    // The two empty lambdas stand for the pill's actions; a click in the gallery reaches them and
    // changes nothing.
    content << new JbIdPill(QStringLiteral("ava_chen"), [] {}, [] {});
    content << new JbGap(18);
    content << new JbActionRow({{JbIcon::Chat, QStringLiteral("发消息"), [] {}},
                                {JbIcon::Phone, QStringLiteral("语音"), [] {}},
                                {JbIcon::Video, QStringLiteral("视频"), [] {}},
                                {JbIcon::More, QStringLiteral("更多"), [] {}}},
                               true);
    return new JbHeroCard(content, [] {}, false, QMarginsF(0, 6, 0, 6));
}

QWidget *actionRows()
{
    auto *l = new QVBoxLayout;
    l->setSpacing(dpi(14));
    auto tap = [] {};
    l->addWidget(new JbActionRow({{JbIcon::Send, QStringLiteral("发送"), tap},
                                  {JbIcon::Star, QStringLiteral("已收藏"), tap, true},
                                  {JbIcon::Share, QStringLiteral("分享"), tap}},
                                 true));
    // The same kind of row with empty callbacks instead of tap, which shows the unavailable state.
    // The second button keeps its flag set, so the flagged look can be compared in both rows.
    l->addWidget(new JbActionRow({{JbIcon::Send, QStringLiteral("发送"), {}},
                                  {JbIcon::Bell, QStringLiteral("提醒"), {}, true},
                                  {JbIcon::Trash, QStringLiteral("删除"), {}}},
                                 true));
    return card(l);
}

QWidget *messageBits()
{
    auto *l = new QVBoxLayout;
    l->setSpacing(dpi(12));
    auto tap = [] {};
    // The four lines cover two roles, the deleted account without a role, and a name with emoji
    // that is too long for the line.
    l->addWidget(new SenderLine(QStringLiteral("陈安"), QColor(0xE17076), L("群主"), tap));
    l->addWidget(new SenderLine(QStringLiteral("Lena Fischer"), QColor(0x65AADD), L("管理员"), tap));
    l->addWidget(new SenderLine(QStringLiteral("该账号已注销"), QColor(0x7BC862), QString(), tap));
    l->addWidget(new SenderLine(QStringLiteral("王小雨 🌧️ 一个特别特别长的群昵称会被截断"), QColor(0xA695E7), QString(), tap));
    auto *row = new QHBoxLayout;
    row->setSpacing(dpi(14));
    row->addWidget(new RoleTag(L("群主")));
    row->addWidget(new RoleTag(L("管理员")));
    row->addWidget(new JbViews(QStringLiteral("1.2万"), Jb::sub(false)));
    row->addWidget(new JbViews(QStringLiteral("328"), Jb::accent(false)));
    row->addStretch(1);
    // The same four lengths in days that the "choices" dialog offers, all with the flag set. After
    // them come one badge with the flag off and one with 2, a length outside that set.
    for (int days : {1, 7, 15, 30})
        row->addWidget(new AutoDeleteBadge(days, true));
    row->addWidget(new AutoDeleteBadge(30, false));
    row->addWidget(new AutoDeleteBadge(2, true));
    l->addLayout(row);
    return card(l);
}

// Two sample bubbles on the chat wallpaper: the theirs and mine colours.
class Bubbles : public MvView {
public:
    // Paints no background of its own, so the wallpaper that wallpaper() puts behind it stays
    // visible around the bubbles.
    Bubbles() { setAttribute(Qt::WA_NoSystemBackground); }
    QSize sizeHint() const override { return QSize(dpi(400), dpi(150)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        // Text and time are drawn into the same rect, one from the top left and the other from the
        // bottom right. Nothing is measured, so the caller must choose a rect with room for both.
        auto bubble = [&](const QRectF &r, const QColor &fill, const QColor &ink, const QString &text, const QString &time,
                          const QColor &timeColour) {
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(r, dp(16), dp(16));
            p.setPen(ink);
            p.setFont(uiFont(15));
            p.drawText(r.adjusted(dp(12), dp(8), -dp(12), -dp(8)), Qt::AlignLeft | Qt::AlignTop, text);
            p.setPen(timeColour);
            p.setFont(uiFont(11));
            p.drawText(r.adjusted(dp(12), dp(8), -dp(10), -dp(6)), Qt::AlignRight | Qt::AlignBottom, time);
        };
        bubble(QRectF(dp(16), dp(16), dp(236), dp(56)), Jb::theirs(d), Jb::ink(d), QStringLiteral("周六一起去爬山吗？🏔️"),
               QStringLiteral("09:41"), Jb::sub(d));
        const QColor mineInk = d ? QColor(Qt::white) : Jb::ink(d);
        // Placed from the right edge: in a width of 400 it starts at 400 - 16 - 200 = 184. Its top
        // at 82 leaves 10 below the first bubble, which ends at 16 + 56 = 72.
        bubble(QRectF(width() - dp(16) - dp(200), dp(82), dp(200), dp(56)), Jb::mine(d), mineInk, QStringLiteral("好呀，早上八点见"),
               QStringLiteral("09:42 ✓✓"), d ? QColor(255, 255, 255, 0xB3) : Jb::accentMine(d));
    }
};

// The wallpaper sample framed like a chat pane: a card holding the wallpaper.
QWidget *wallpaper()
{
    auto *w = new JbWallpaper(new Bubbles);
    // Slightly more than the 150 that Bubbles hints at; the lower bubble ends at 82 + 56 = 138, so
    // both fit.
    w->setMinimumHeight(dpi(154));
    auto *l = new QVBoxLayout;
    l->addWidget(w);
    Card *frame = card(l);
    // Must come after card(), whose constructor sets the padding. Done earlier it would be
    // overwritten, and a strip of card colour would frame the wallpaper.
    l->setContentsMargins(0, 0, 0, 0);
    return frame;
}

// --- Pictures ---

QImage portrait(const QString &url, int width)
{
    // The hash of the address picks both hues, so one address keeps its colours at any requested
    // width. For a hash of 1000 the first hue is 1000 % 360 = 280 and the second is 1000 / 7 =
    // 142.
    const uint h = qHash(url);
    const QColor a = QColor::fromHsv(int(h % 360), 120, 235);
    const QColor b = QColor::fromHsv(int((h / 7) % 360), 170, 170);
    QImage img(width, width, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, width, width);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(img.rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 215));
    const double w = width;
    // Sizes are fractions of the width, so the figure scales with the picture. At 100 pixels the
    // head is centred at (50, 40) with radii of 18 and 19 and ends at y = 59.
    p.drawEllipse(QPointF(w / 2, w * 0.40), w * 0.18, w * 0.19);
    QPainterPath body;
    // The centre lies below the picture, so only the top of the circle shows as shoulders. At 100
    // pixels it is at y = 102 with a radius of 36, which starts the shoulders at y = 66.
    body.addEllipse(QPointF(w / 2, w * 1.02), w * 0.36, w * 0.36);
    p.drawPath(body);
    return img;
}

} // namespace

void installPictureLoader()
{
    // Calls done before returning, with a picture drawn on the spot. No network is needed, and a
    // grabbed page doesn't have to wait for pictures to arrive.
    setNetImageLoader([](const QString &url, int width, QObject *, std::function<void(const QImage &)> done) {
        done(portrait(url, width));
    });
}

QWidget *palettePage()
{
    return page(QStringLiteral("调色板"),
                QStringLiteral("Jb 调色板的浅色与深色取值、固定颜色、头像颜色和渐变色调。"),
                {section(QStringLiteral("调色板 · Jb"), paletteGrid()),
                 section(QStringLiteral("固定颜色"), card([] {
                             // card() takes a layout, so this lambda, called at once, wraps the
                             // single widget in one.
                             auto *l = new QVBoxLayout;
                             l->addWidget(new FixedColours);
                             return l;
                         }())),
                 section(QStringLiteral("头像颜色 · 名字的 UTF-16 码元之和 mod 7"), card([] {
                             auto *l = new QVBoxLayout;
                             l->addWidget(new AvatarColours);
                             return l;
                         }())),
                 section(QStringLiteral("渐变色调 · JbTone"), toneRow())},
                {});
}

QWidget *blocksPage()
{
    return page(QStringLiteral("基础组件"), QStringLiteral("头像、图标块、渐变环，以及设置列表的行和分组。"),
                {section(QStringLiteral("头像 · JbAvatar"), avatars()),
                 section(QStringLiteral("图标块与渐变环 · JbTile · JbRing"), tiles())},
                {section(QStringLiteral("设置行与分组 · JbRow · JbGroup"), rowGroups())});
}

QWidget *profilePage()
{
    return page(QStringLiteral("资料与消息"), QStringLiteral("资料卡、操作按钮、ID 标签，以及群消息的发送者行和角色标签。"),
                {section(QStringLiteral("资料卡 · JbHeroCard"), heroCard()),
                 section(QStringLiteral("操作按钮 · JbActionRow"), actionRows(), QStringLiteral("下排：全部不可用"))},
                {section(QStringLiteral("消息元素 · SenderLine · RoleTag · JbViews · AutoDeleteBadge"), messageBits()),
                 section(QStringLiteral("聊天背景 · JbWallpaper"), wallpaper())});
}

// The names also stand in the list of dialogsPage() and in the comparisons of openDialog(), and a
// new dialog needs all three. grab() walks this list and uses each name in a file name, so it must
// be fit for one.
QStringList dialogNames()
{
    return {QStringLiteral("notice"),  QStringLiteral("confirm"), QStringLiteral("confirm-danger"),
            QStringLiteral("confirm-twice"), QStringLiteral("choices"), QStringLiteral("delete"),
            QStringLiteral("readers"), QStringLiteral("toast")};
}

QWidget *dialogsPage(std::function<void(const QString &)> open)
{
    struct D {
        QString name;
        JbIcon icon;
        JbTone tone;
        QString title;
        QString subtitle;
    };
    // The name in front is the key that openDialog() compares; the title and subtitle are only
    // shown.
    const std::vector<D> list{
        {QStringLiteral("notice"), JbIcon::Info, JbTone::blue(), QStringLiteral("提示"), QStringLiteral("showJbNotice · 一个按钮")},
        {QStringLiteral("confirm"), JbIcon::Send, JbTone::teal(), QStringLiteral("确认"), QStringLiteral("showJbConfirm")},
        {QStringLiteral("confirm-danger"), JbIcon::Trash, JbTone::orange(), QStringLiteral("危险操作确认"), QStringLiteral("showJbConfirm · danger")},
        {QStringLiteral("confirm-twice"), JbIcon::Shield, JbTone::red(), QStringLiteral("两次确认"), QStringLiteral("confirmTwice · 第二步")},
        {QStringLiteral("choices"), JbIcon::Timer, JbTone::violet(), QStringLiteral("选项"), QStringLiteral("showJbChoices")},
        {QStringLiteral("delete"), JbIcon::Trash, JbTone::pink(), QStringLiteral("删除消息"), QStringLiteral("askDeleteMessages")},
        {QStringLiteral("readers"), JbIcon::Eye, JbTone::green(), QStringLiteral("谁看过"), QStringLiteral("showReadersDialog · 25 人，上限 10")},
        {QStringLiteral("toast"), JbIcon::Chat, JbTone::grey(), QStringLiteral("居中提示"), QStringLiteral("showCenterToast")},
    };
    QList<QWidget *> rows;
    for (const D &d : list) {
        // Copied so the row's callback owns its name. The list dies with this function, while the
        // callback runs at a later click; open is captured by value for the same reason.
        const QString name = d.name;
        rows << new JbRow({d.icon, d.tone, d.title, d.subtitle, {}, nullptr, [open, name] { open(name); }});
    }
    return page(QStringLiteral("对话框"), QStringLiteral("点一行打开对应的对话框。每个对话框都会把结果交还给等待它的调用方。"),
                {section(QStringLiteral("对话框 · Jb dialogs"), new JbGroup(rows, QString(), 58, QMarginsF(0, 6, 0, 6)))},
                {section(QStringLiteral("资料卡"), heroCard())});
}

// Starts the dialog and returns at once, so a caller such as grab() can go on while it is open.
// The context must stay alive meanwhile. A name that matches no branch opens nothing.
void openDialog(QWidget *context, const QString &name)
{
    if (name == QLatin1String("notice")) {
        startDetached(showJbNotice(context, QStringLiteral("邀请链接已失效"),
                                   QStringLiteral("这个邀请链接已经过期。请向群主或管理员重新索取一个新的链接。")));
    } else if (name == QLatin1String("confirm")) {
        // The widget is a parameter and not a capture for a reason: a coroutine copies its
        // parameters into its own frame, but captures stay in the lambda object, which is
        // destroyed at the end of this statement while the dialog is still waiting. The answer is
        // dropped.
        startDetached([](QWidget *c) -> QCoro::Task<void> {
            co_await showJbConfirm(c, QStringLiteral("重新发送"), QStringLiteral("这条消息没有发出去。要再发送一次吗？"),
                                   QStringLiteral("发送"));
        }(context));
    } else if (name == QLatin1String("confirm-danger")) {
        startDetached([](QWidget *c) -> QCoro::Task<void> {
            // Differs from the plain confirmation in the last argument, the danger flag. The empty
            // string before it is there only to reach that position.
            co_await showJbConfirm(c, QStringLiteral("删除聊天"),
                                   QStringLiteral("删除后，这个聊天的全部记录会从这台设备上清除。"), QStringLiteral("删除"),
                                   QString(), true);
        }(context));
    } else if (name == QLatin1String("confirm-twice")) {
        // The second step of confirmTwice with the title "踢出群聊".
        startDetached([](QWidget *c) -> QCoro::Task<void> {
            // Opens the second question directly, so that it can be seen without answering a first
            // one. The action's name is put in place of %s.
            co_await showJbConfirm(c, L("再次确认"), L("确定%s？此操作不能撤销。", QStringLiteral("踢出群聊")),
                                   QStringLiteral("踢出"), QString(), true);
        }(context));
    } else if (name == QLatin1String("choices")) {
        startDetached([](QWidget *c) -> QCoro::Task<void> {
            // A local of the coroutine, so the list lives in its frame until the dialog has been
            // answered.
            QList<JbChoice<int>> choices;
            choices.append(JbChoice<int>{1, QStringLiteral("1 天"), false});
            choices.append(JbChoice<int>{7, QStringLiteral("1 周"), false});
            choices.append(JbChoice<int>{15, QStringLiteral("15 天"), false});
            choices.append(JbChoice<int>{30, QStringLiteral("30 天"), false});
            // The value 0 stands for switching the cleaning off, next to real lengths in days, so
            // 0 can't be used as a length here.
            choices.append(JbChoice<int>{0, QStringLiteral("关闭自动清理"), true});
            co_await showJbChoices<int>(c, choices, QStringLiteral("自动清理聊天记录"),
                                        QStringLiteral("开启后，新消息会在所选时间后从双方设备上自动删除。"));
        }(context));
    } else if (name == QLatin1String("delete")) {
        startDetached([](QWidget *c) -> QCoro::Task<void> {
            co_await askDeleteMessages(c, QStringLiteral("是否删除所选消息？"), QStringLiteral("为所有人删除"),
                                       QStringLiteral("同时删除这些人在本群的全部消息"));
        }(context));
    } else if (name == QLatin1String("readers")) {
        const QStringList names{QStringLiteral("陈思远"), QStringLiteral("Lena Fischer"), QStringLiteral("王小雨"),
                                QStringLiteral("Mika 🌸"), QStringLiteral("赵一鸣"), QStringLiteral("该账号已注销"),
                                QStringLiteral("佐藤 花子"), QStringLiteral("Tom Becker"), QStringLiteral("周杰"),
                                QStringLiteral("Ava Chen 陈安")};
        QList<ReaderEntry> readers;
        const qint64 now = mv::nowMs();
        // Makes 25 readers, more than the limit of 10 passed below, so the dialog has to deal with
        // a list that is too long.
        for (int i = 0; i < 25; ++i) {
            ReaderEntry r;
            // The ten names repeat, so reader 14 has the same name as reader 4; the ID built from
            // the index is what tells them apart.
            r.userID = QStringLiteral("u%1").arg(i);
            r.name = names[i % names.size()];
            // Every third reader from number 1 on gets a picture address (1, 4, 7 and so on up to
            // 22), which mixes avatars with and without pictures.
            if (i % 3 == 1)
                r.faceURL = QStringLiteral("https://pic.example/r%1.jpg").arg(i);
            // The times go back by 7 minutes per reader: reader 3 read 21 minutes ago, reader 24 2
            // hours and 48 minutes ago. Reader 4 gets 0 as the case without a known time.
            r.readAt = i == 4 ? 0 : now - qint64(i) * 7 * 60 * 1000;
            readers << r;
        }
        startDetached(showReadersDialog(context, readers, 10, [](qint64 at) {
            // Catches the 0 of reader 4, which would otherwise be formatted as a time of day at
            // the start of the epoch.
            if (at <= 0)
                return QString();
            return QDateTime::fromMSecsSinceEpoch(at).toString(QStringLiteral("HH:mm"));
        }));
    } else if (name == QLatin1String("toast")) {
        // Needs no startDetached: the toast asks nothing, so there is no answer to wait for.
        showCenterToast(context, QStringLiteral("网络不太稳定，消息会在恢复后自动重新发送"));
    }
}

} // namespace gallery
