/*
 * Lays out and draws one row of a people or group list, and draws such rows off screen ahead of
 * time so that their fonts are ready. The avatar, texts and trailing widget are children in a
 * layout, while the hover fill and check box are painted by the tile itself, so the left margin
 * and boxRect() have to agree. For the warm-up, sampleKind() sorts characters, scriptSamples()
 * keeps one of each kind, and warmPersonTiles() renders real tiles and avatars from those samples.
 */
#include "pages/people/person_tile.h"

#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/toolkit/ui_env.h"

#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QVBoxLayout>

namespace mv {

namespace {

// The kind of face a character needs, roughly: its script, or for the characters common
// to all scripts, ASCII as one and the rest by block of 128. -1: no sample (a space, a
// control, a mark that needs a base).
int64_t sampleKind(char32_t c)
{
    if (c < 0x80)
        return c > 0x20 && c < 0x7F ? 0 : -1;
    if (QChar::isSpace(c) || QChar::isMark(c) || QChar::category(c) == QChar::Other_Control
        || QChar::category(c) == QChar::Other_Format || QChar::category(c) == QChar::Other_NotAssigned)
        return -1;
    const QChar::Script script = QChar::script(c);
    // The offset keeps these kinds clear of the script numbers below. U+1F600 shifts to 0x3EC and
    // gives 0x13EC, shared by its block up to U+1F67F; U+1F680 starts the next kind.
    if (script == QChar::Script_Common || script == QChar::Script_Inherited || script == QChar::Script_Unknown)
        return 0x1000 + (int64_t(c) >> 7);
    return 1 + int64_t(script);
}

// Draws the widget off screen at the pixel ratio given, as a frame would.
void drawOffScreen(QWidget &widget, double ratio)
{
    if (QLayout *layout = widget.layout())
        layout->activate();
    // The image is in device pixels and the ratio lets the widget draw in its own units: 400 by 64
    // at 1.5 gives 600 by 96. A new QImage holds undefined pixels, hence the fill.
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    widget.render(&image);
}

} // namespace

QString scriptSamples(const QStringList &texts, int max)
{
    QString out;
    QSet<int64_t> met;
    for (const QString &text : texts) {
        // Whole code points, so that a character stored as a surrogate pair is judged and copied
        // as one. "Bob 李" gives "B李": the other letters share the kind of "B" and the space has
        // none.
        for (const char32_t c : text.toUcs4()) {
            const int64_t kind = sampleKind(c);
            if (kind < 0 || met.contains(kind))
                continue;
            met.insert(kind);
            out += QString::fromUcs4(&c, 1);
            if (met.size() >= max)
                return out;
        }
    }
    return out;
}

void warmPersonTiles(const QStringList &titles, const QStringList &subtitles, const QWidget *like)
{
    const double ratio = like ? like->devicePixelRatioF() : 1.0;
    PersonTileInputs in;
    in.title = scriptSamples(titles);
    in.subtitle = scriptSamples(subtitles);
    if (in.title.isEmpty() && in.subtitle.isEmpty())
        return;
    // Wide enough for every sample on one line: a title is cut to one.
    const int width = dpi(400) + int(in.title.size()) * dpi(24);
    PersonTile tile(in);
    tile.resize(width, tile.heightForWidth(width));
    drawOffScreen(tile, ratio);
    // The avatar draws a name's first letter in a face of its own size and weight.
    QStringList initials;
    initials.reserve(titles.size());
    for (const QString &title : titles)
        initials << Jb::initial(title);
    // The tile above has a single avatar, so the initials of other scripts each need one of their
    // own; eight at most.
    for (const char32_t c : scriptSamples(initials, 8).toUcs4()) {
        JbAvatar avatar(QString::fromUcs4(&c, 1), in.avatarRadius);
        avatar.resize(avatar.sizeHint());
        drawOffScreen(avatar, ratio);
    }
}

// The base is built before m_in, so in.onTap is read before in is moved from.
PersonTile::PersonTile(PersonTileInputs in, QWidget *parent) : MvPressable(in.onTap, parent), m_in(std::move(in))
{
    setAttribute(Qt::WA_NoSystemBackground);
    // Its height follows its width: a box layout holds it no lower than its lines.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(m_in.onTap ? Qt::StrongFocus : Qt::NoFocus);
    setAccessibleName(m_in.title);
    if (!m_in.subtitle.isEmpty())
        setAccessibleDescription(m_in.subtitle);
    auto *row = new QHBoxLayout(this);
    // Tests that there is a box, not that it is ticked. The box spans 14 to 34, so 44 leaves a gap
    // of 10 before the avatar.
    row->setContentsMargins(dpi(m_in.checked ? 44 : 14), dpi(10), dpi(14), dpi(10));
    row->setSpacing(dpi(12));
    auto *avatar = new JbAvatar(m_in.avatarName.isEmpty() ? m_in.title : m_in.avatarName, m_in.avatarRadius,
                                m_in.face, m_in.avatarColour);
    // Presses on the avatar and the texts fall through to the tile, which handles them as one
    // control.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(avatar, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(dpi(2));
    JbTextStyle titleStyle;
    titleStyle.size = 15.5;
    titleStyle.weight = 600;
    titleStyle.maxLines = 1;
    auto *title = new JbText(m_in.title, titleStyle);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title);
    if (!m_in.subtitle.isEmpty()) {
        JbTextStyle subStyle;
        subStyle.size = 13;
        subStyle.maxLines = 4;
        subStyle.colour = [](bool d) { return Jb::sub(d); };
        auto *sub = new JbText(m_in.subtitle, subStyle);
        sub->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Room for every line it wraps to, not only the first.
        QSizePolicy lines(QSizePolicy::Preferred, QSizePolicy::Minimum);
        lines.setHeightForWidth(true);
        sub->setSizePolicy(lines);
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    if (m_in.trailing)
        row->addWidget(m_in.trailing, 0, Qt::AlignVCenter);
}

void PersonTile::setChecked(bool on)
{
    // A row made without a check box does not gain one here, and an equal value costs no repaint.
    if (!m_in.checked || *m_in.checked == on)
        return;
    m_in.checked = on;
    update();
}

QSize PersonTile::sizeHint() const
{
    const QSize inner = layout() ? layout()->sizeHint() : QSize();
    return QSize(dpi(280), std::max(dpi(64), inner.height()));
}

int PersonTile::heightForWidth(int width) const
{
    // A wrapped subtitle makes the row grow as the width shrinks: lines and margins of 90 give 90,
    // of 50 give the floor of 64.
    const int inner = layout() && layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : -1;
    return std::max(dpi(64), inner >= 0 ? inner : sizeHint().height());
}

void PersonTile::keyPressEvent(QKeyEvent *event)
{
    // A held key acts once: its repeats go to the base class with the other keys.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        && !event->isAutoRepeat()) {
        tap();
        return;
    }
    MvPressable::keyPressEvent(event);
}

QRectF PersonTile::boxRect() const
{
    const double s = dp(20);
    return QRectF(dp(14), (height() - s) / 2.0, s, s);
}

void PersonTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = Jb::darkOf(this);
    // A row without a tap action does not light up, and pressed wins over hovered or focused.
    if (m_in.onTap && (isHovered() || hasKeyboardFocus() || isPressed()))
        p.fillRect(rect(), isPressed() ? Jb::pick(d) : Jb::hover(d));
    if (m_in.checked) {
        const QRectF box = boxRect();
        QPainterPath shape;
        shape.addRoundedRect(box, dp(5), dp(5));
        if (*m_in.checked) {
            p.fillPath(shape, Jb::accent(d));
            paintJbIcon(p, JbIcon::Check, box.adjusted(dp(2), dp(2), -dp(2), -dp(2)), Qt::white);
        } else {
            p.setPen(QPen(Jb::sub(d), dp(1.6)));
            p.drawPath(shape);
        }
    }
}

} // namespace mv
