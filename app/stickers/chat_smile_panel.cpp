#include "stickers/chat_smile_panel.h"

#include "core/lang.h"
#include "core/local_store.h"
#include "stickers/sticker_shelf.h"
#include "ui/kit/emoji_panel.h"
#include "ui/kit/jb_style.h"

#include <QPainter>
#include <QPainterPath>

#include <optional>

namespace mv::stickers {

namespace {

constexpr double kFoot = 40;
const QColor kChipAccent(0x1A7FFB);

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
        const double w = dp(12 + 18 + 6 + 12) + QFontMetricsF(uiFont(13.5, 600)).horizontalAdvance(label);
        setFixedSize(int(w), int(dp(28)));
    }
    void setSelected(bool selected)
    {
        m_selected = selected;
        setAccessibleDescription(selected ? L("已选择") : QString());
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool darkLook = Jb::darkOf(this);
        const QColor colour = m_selected ? kChipAccent : Jb::sub(darkLook);
        if (m_selected || isHovered() || hasKeyboardFocus()) {
            p.setPen(Qt::NoPen);
            p.setBrush(m_selected ? Jb::alpha(kChipAccent, 0.12) : Jb::hoverWash(darkLook));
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
        p.setFont(uiFont(13.5, m_selected ? 600 : 500));
        p.setPen(colour);
        p.drawText(QRectF(dp(36), 0, width() - dp(42), height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    QString m_text;
    bool m_stickerIcon;
    bool m_selected = false;
};

} // namespace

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

void forgetStickerModeRead() { modeRead().reset(); }

ChatSmilePanel::ChatSmilePanel(RecentEmoji &recent, std::function<void(const QString &)> onInput,
                               std::shared_ptr<StickerShelf> shelf, GridActions actions, QWidget *parent)
    : MvView(parent), m_recent(recent), m_onInput(std::move(onInput)), m_shelf(std::move(shelf)),
      m_actions(std::move(actions))
{
    if (m_shelf) {
        auto *emoji = new ModeChip(L("表情"), false, [this] { switchTo(false); }, this);
        auto *sticker = new ModeChip(L("贴纸"), true, [this] { switchTo(true); }, this);
        m_chips = {emoji, sticker};
    }
    showMode(m_shelf && rememberedStickerMode());
}

void ChatSmilePanel::switchTo(bool stickers)
{
    if (stickers == m_stickers || !m_shelf)
        return;
    rememberStickerMode(stickers);
    showMode(stickers);
}

void ChatSmilePanel::showMode(bool stickers)
{
    m_stickers = stickers && m_shelf;
    if (m_stickers && !m_grid) {
        m_grid = new StickerGrid(m_shelf, m_actions, this);
    } else if (!m_stickers && !m_emoji) {
        m_emoji = new EmojiPanel(m_recent, m_onInput, this);
    }
    if (m_grid)
        m_grid->setVisible(m_stickers);
    if (m_emoji)
        m_emoji->setVisible(!m_stickers);
    for (int i = 0; i < m_chips.size(); ++i)
        static_cast<ModeChip *>(m_chips.at(i))->setSelected((i == 1) == m_stickers);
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
    if (m_chips.size() == 2) {
        const int gap = int(dp(8));
        const int total = m_chips[0]->width() + gap + m_chips[1]->width();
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
    if (m_shelf)
        p.fillRect(QRectF(0, height() - dp(kFoot), width(), 1), Jb::line(darkLook));
}

} // namespace mv::stickers
