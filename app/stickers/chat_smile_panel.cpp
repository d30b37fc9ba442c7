/*
 * Shows an emoji picker or a sticker grid in one body area, with two chips in a strip below to
 * choose between them. switchTo() stores the choice, takes a picture of the old body, lets
 * showMode() bring up the new one and fades the picture out on top of it. Each body is built when
 * its mode is first shown and is kept, hidden, afterwards. The choice is held in one value for the
 * whole process, read from LocalStore at first use and written back on a switch.
 */
#include "stickers/chat_smile_panel.h"

#include "core/lang.h"
#include "core/local_store.h"
#include "stickers/sticker_shelf.h"
#include "ui/kit/emoji_panel.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/motion.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <optional>

namespace mv::stickers {

namespace {

constexpr double kFoot = 40;
constexpr int kFadeMs = 180;
const QColor kChipAccent(0x1A7FFB);

// Blends each channel linearly, alpha included: t = 0 gives a, t = 1 gives b, and a red of 0.2 and
// 0.6 at t = 0.5 gives 0.4. t has to stay within 0 to 1 to give a valid colour.
QColor mixed(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// The body as it looked before a mode switch, laid over the new body and fading out, so
// that the two modes cross-fade.
class ModeFade : public QWidget {
public:
    ModeFade(const QPixmap &before, QWidget *parent) : QWidget(parent), m_before(before)
    {
        setObjectName(QStringLiteral("modeFade"));
        // Clicks pass through the fading picture, so the new body can be used at once.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setOpacity(double opacity)
    {
        m_opacity = opacity;
        update();
    }
    double opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setOpacity(m_opacity);
        // Drawn into the whole rectangle, so the picture is stretched if the panel is resized
        // during the fade.
        p.drawPixmap(rect(), m_before);
    }

private:
    QPixmap m_before;
    double m_opacity = 1;
};

// Read once per process; every panel shares it.
std::optional<bool> &modeRead()
{
    static std::optional<bool> mode;
    return mode;
}

class ModeChip : public MvPressable {
public:
    ModeChip(const QString &label, bool stickerIcon, std::function<void()> onTap, QWidget *parent)
        : MvPressable(std::move(onTap), parent), m_text(label), m_stickerIcon(stickerIcon)
    {
        setLabel(label);
        // Left padding 12, icon 18, gap 6 and right padding 12, plus the text. The text is
        // measured at the selected weight of 600, so the chip need not grow when it is chosen.
        const double w = dp(12 + 18 + 6 + 12) + QFontMetricsF(uiFont(13.5, 600)).horizontalAdvance(label);
        setFixedSize(int(w), int(dp(28)));
    }
    // Selected or not; a change while shown moves the colours over 180 ms.
    void setSelected(bool selected)
    {
        // Returns only when the colours have also arrived. A new chip set to unselected stops
        // here, as its mix is already 0.
        if (selected == m_selected && m_mix == (selected ? 1.0 : 0.0))
            return;
        m_selected = selected;
        setAccessibleDescription(selected ? L("已选择") : QString());
        // Starts from the colour now shown, so a change reversed at 0.4 runs from 0.4 back to 0
        // without a jump.
        const double from = m_mix;
        const double to = selected ? 1.0 : 0.0;
        // Each change takes a new number; steps of an older animation see that theirs is out of
        // date and do nothing.
        const int serial = ++m_serial;
        // A hidden chip takes its end colours directly, so a panel opens with the remembered mode
        // already marked.
        if (!isVisible()) {
            m_mix = to;
            update();
            return;
        }
        const QPointer<ModeChip> self = this;
        animate(this, kFadeMs, QEasingCurve::InOutQuad, [self, serial, from, to](double t) {
            if (self && self->m_serial == serial) {
                self->m_mix = from + (to - from) * t;
                self->update();
            }
        });
    }
    double selectedMix() const { return m_mix; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool darkLook = Jb::darkOf(this);
        const QColor colour = mixed(Jb::sub(darkLook), kChipAccent, m_mix);
        if (isHovered() || hasKeyboardFocus()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Jb::hoverWash(darkLook));
            p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        }
        if (m_mix > 0) {
            p.setPen(Qt::NoPen);
            // The tint grows with the mix: alpha 0.06 halfway and 0.12 when selected.
            p.setBrush(Jb::alpha(kChipAccent, 0.12 * m_mix));
            p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        }
        const QRectF icon(dp(12), height() / 2.0 - dp(9), dp(18), dp(18));
        if (m_stickerIcon) {
            // A sticky note with a folded corner.
            p.setPen(QPen(colour, dp(1.6), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            const QRectF r = icon.adjusted(dp(2), dp(2), -dp(2), -dp(2));
            QPainterPath path;
            path.moveTo(r.topLeft());
            path.lineTo(r.topRight());
            path.lineTo(r.right(), r.bottom() - dp(5));
            path.lineTo(r.right() - dp(5), r.bottom());
            path.lineTo(r.bottomLeft());
            path.closeSubpath();
            p.drawPath(path);
        } else {
            paintJbIcon(p, JbIcon::Smile, icon, colour);
        }
        // The weight is not blended like the colour; it changes once, at the halfway point.
        p.setFont(uiFont(13.5, m_mix >= 0.5 ? 600 : 500));
        p.setPen(colour);
        // The text starts at 36 (12 + 18 + 6) and may run to 6 from the right edge, which leaves
        // some slack for the width rounded down in the constructor.
        p.drawText(QRectF(dp(36), 0, width() - dp(42), height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    QString m_text;
    bool m_stickerIcon;
    bool m_selected = false;
    double m_mix = 0; // 0 unselected … 1 selected
    int m_serial = 0;
};

} // namespace

// Asks LocalStore only while nothing has been read in this process; with no stored value the
// answer is the emoji mode.
bool rememberedStickerMode()
{
    if (!modeRead())
        modeRead() = LocalStore::getBool(QLatin1String(keys::smileStickers)).value_or(false);
    return *modeRead();
}

void rememberStickerMode(bool stickers)
{
    modeRead() = stickers;
    LocalStore::setBool(QLatin1String(keys::smileStickers), stickers);
}

// The stored value stays; the next rememberedStickerMode() reads it again.
void forgetStickerModeRead() { modeRead().reset(); }

ChatSmilePanel::ChatSmilePanel(RecentEmoji &recent, std::function<void(const QString &)> onInput,
                               std::shared_ptr<StickerShelf> shelf, GridActions actions, QWidget *parent)
    : MvView(parent), m_recent(recent), m_onInput(std::move(onInput)), m_shelf(std::move(shelf)),
      m_actions(std::move(actions))
{
    if (m_shelf) {
        auto *emoji = new ModeChip(L("表情"), false, [this] { switchTo(false); }, this);
        auto *sticker = new ModeChip(L("贴纸"), true, [this] { switchTo(true); }, this);
        // The order counts: showMode() takes index 1 as the sticker chip and casts the entries
        // back to ModeChip.
        m_chips = {emoji, sticker};
    }
    // showMode() rather than switchTo(), so opening a panel neither writes the choice nor fades.
    // Without a shelf the remembered mode is not even read.
    showMode(m_shelf && rememberedStickerMode());
}

void ChatSmilePanel::switchTo(bool stickers)
{
    if (stickers == m_stickers || !m_shelf)
        return;
    rememberStickerMode(stickers);
    // The body as it is now (a fade under way included) fades out over the new one.
    const QRect body(0, 0, width(), std::max(0, height() - int(dp(kFoot))));
    QPixmap before;
    // The picture has to be taken before showMode() changes the body. With motion off, or the
    // panel hidden or too low for a body, it stays null and the switch is immediate.
    if (motionEnabled() && isVisible() && !body.isEmpty())
        before = grab(body);
    if (m_fade) {
        m_fade->hide();
        m_fade->deleteLater();
    }
    m_fade = nullptr;
    showMode(stickers);
    if (before.isNull())
        return;
    auto *fade = new ModeFade(before, this);
    fade->setGeometry(body);
    fade->show();
    fade->raise();
    m_fade = fade;
    const QPointer<ModeFade> cover = fade;
    animate(
        fade, kFadeMs, QEasingCurve::InOutQuad,
        [cover](double t) {
            if (cover)
                cover->setOpacity(1 - t);
        },
        [this, cover] {
            if (!cover)
                return;
            // A quick second switch may have put a newer cover in m_fade, which must not be
            // cleared by the older one's end.
            if (m_fade == cover)
                m_fade = nullptr;
            cover->deleteLater();
        });
}

bool ChatSmilePanel::fading() const { return m_fade != nullptr; }

void ChatSmilePanel::showMode(bool stickers)
{
    // Without a shelf a request for stickers falls back to emoji.
    m_stickers = stickers && m_shelf;
    if (m_stickers && !m_grid) {
        m_grid = new StickerGrid(m_shelf, m_actions, this);
    } else if (!m_stickers && !m_emoji) {
        m_emoji = new EmojiPanel(m_recent, m_onInput, this);
    }
    // This also shows a body just built: Qt does not show a child by itself when it is added to a
    // parent already visible.
    if (m_grid)
        m_grid->setVisible(m_stickers);
    if (m_emoji)
        m_emoji->setVisible(!m_stickers);
    for (int i = 0; i < m_chips.size(); ++i)
        static_cast<ModeChip *>(m_chips.at(i))->setSelected((i == 1) == m_stickers);
    // A new body has no geometry yet, so the layout runs on each change of mode and not just on a
    // resize.
    place();
    update();
}

void ChatSmilePanel::focusFirst()
{
    if (m_stickers && m_grid)
        m_grid->focusFirst();
    else if (m_emoji)
        m_emoji->focusFirst();
}

void ChatSmilePanel::place()
{
    const int foot = m_shelf ? int(dp(kFoot)) : 0;
    const QRect body(0, 0, width(), std::max(0, height() - foot));
    if (m_grid)
        m_grid->setGeometry(body);
    if (m_emoji)
        m_emoji->setGeometry(body);
    if (m_fade)
        m_fade->setGeometry(body);
    if (m_chips.size() == 2) {
        const int gap = int(dp(8));
        const int total = m_chips[0]->width() + gap + m_chips[1]->width();
        // QRect::bottom() is the last row inside the rectangle, hence the 1. At a scale of 1 and a
        // height of 300 the body ends at row 259, the foot starts at 260, and a chip of 28 in a
        // foot of 40 sits at 266.
        const int y = body.bottom() + 1 + (foot - m_chips[0]->height()) / 2;
        m_chips[0]->move((width() - total) / 2, y);
        m_chips[1]->move((width() - total) / 2 + m_chips[0]->width() + gap, y);
    }
}

void ChatSmilePanel::resizeEvent(QResizeEvent *event)
{
    MvView::resizeEvent(event);
    place();
}

void ChatSmilePanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool darkLook = Jb::darkOf(this);
    p.fillRect(rect(), Jb::surface(darkLook));
    // A line one pixel high along the top of the foot, where the body ends.
    if (m_shelf)
        p.fillRect(QRectF(0, height() - dp(kFoot), width(), 1), Jb::line(darkLook));
}

} // namespace mv::stickers
