/*
 * Shows and hides the emoji or sticker panel by animating the slot's fixed height. setOpen makes
 * the panel and starts the slide; each height step causes a resize, and resizeEvent moves the
 * panel along. The panel is dropped only when a closing slide has run to its end, so setStickers
 * has to be called before the opening it is meant for.
 */
#include "chat/smile_slot.h"

#include "ui/kit/emoji_panel.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/ui_env.h"

#include <cmath>

namespace mv {

namespace {
constexpr int kSlideMs = 280;
} // namespace

SmileSlot::SmileSlot(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(0);
    hide();
}

void SmileSlot::setOpen(bool open, RecentEmoji *recent, double height)
{
    if (open && !recent)
        open = false;
    if (open == m_open)
        return;
    m_open = open;
    // Each change takes a new number, and callbacks of an older slide that find another number do
    // nothing. The slide starts at the current height: closed at 120 of 300, it runs from 120 to
    // 0.
    const int serial = ++m_serial;
    const int from = this->height();
    if (open) {
        m_height = dpi(height);
        // Reopened during the closing slide, the slot still has its panel and keeps it.
        if (!m_panel) {
            const auto pick = [this](const QString &e) {
                if (onPick)
                    onPick(e);
            };
            if (m_shelf)
                m_panel = new stickers::ChatSmilePanel(*recent, pick, m_shelf, m_actions, this);
            else
                m_panel = new EmojiPanel(*recent, pick, this);
        }
        placePanel();
        m_panel->show();
        show();
    }
    const int to = open ? int(m_height) : 0;
    const QPointer<SmileSlot> self = this;
    animate(
        this, kSlideMs, QEasingCurve::OutCubic,
        [self, serial, from, to](double t) {
            if (self && self->m_serial == serial)
                self->setFixedHeight(int(std::lround(from + (to - from) * t)));
        },
        [self, serial] {
            if (!self || self->m_serial != serial || self->m_open)
                return;
            // Closed: the panel goes, and with it the copy of the recent list it showed.
            if (self->m_panel)
                self->m_panel->deleteLater();
            self->m_panel = nullptr;
            self->hide();
        });
}

EmojiPanel *SmileSlot::panel() const
{
    if (auto *mixed = stickerPanel())
        return mixed->showsStickers() ? nullptr : mixed->emojiPanel();
    return qobject_cast<EmojiPanel *>(m_panel.data());
}

stickers::ChatSmilePanel *SmileSlot::stickerPanel() const
{
    return qobject_cast<stickers::ChatSmilePanel *>(m_panel.data());
}

void SmileSlot::setStickers(std::shared_ptr<StickerShelf> shelf, stickers::GridActions actions)
{
    m_shelf = std::move(shelf);
    m_actions = std::move(actions);
}

void SmileSlot::focusFirst()
{
    if (auto *mixed = stickerPanel())
        mixed->focusFirst();
    else if (EmojiPanel *emoji = panel())
        emoji->focusFirst();
}

void SmileSlot::placePanel()
{
    // Anchored at the bottom edge: while the slot grows the panel rises into view.
    if (m_panel)
        m_panel->setGeometry(0, height() - int(m_height), width(), int(m_height));
}

void SmileSlot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePanel();
}

} // namespace mv
