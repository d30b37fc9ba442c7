/*
 * Shows the sticker preview as a child widget covering the whole window, and lets a coroutine wait
 * until it is gone. The constructor builds the sticker and the action card, places them, takes the
 * focus and starts the opening; reveal() then hands over to the live widgets. Actions, Escape and
 * taps outside the card all end in finish(), which emits the signal the waiting coroutine listens
 * for. The favourite action follows the shelf's changed signal while the preview is up.
 */
#include "stickers/sticker_preview.h"

#include "core/async.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "stickers/sticker_shelf.h"
#include "stickers/sticker_view.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QEasingCurve>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace mv::stickers {

namespace {

// One action of the preview's card: its icon and label in a row; a tap anywhere runs it.
class PreviewAction : public MvPressable {
public:
    PreviewAction(JbIcon icon, const QString &label, std::function<void()> onTap, QWidget *parent)
        : MvPressable(std::move(onTap), parent), m_icon(icon), m_text(label)
    {
        setLabel(label);
        setFixedHeight(int(dp(48)));
        // The text starts at 48 dp and its box is 56 dp narrower than the row, so 64 dp plus the
        // label's own width leaves about 8 dp to spare.
        setMinimumWidth(int(dp(20 + 12 + 32) + QFontMetricsF(uiFont(15)).horizontalAdvance(label)));
    }
    void set(JbIcon icon, const QString &label)
    {
        m_icon = icon;
        m_text = label;
        setLabel(label);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool darkLook = Jb::darkOf(this);
        if (isHovered() || hasKeyboardFocus())
            p.fillRect(rect(), Jb::hoverWash(darkLook));
        paintJbIcon(p, m_icon, QRectF(dp(16), height() / 2.0 - dp(10), dp(20), dp(20)), Jb::ink(darkLook));
        p.setFont(uiFont(15));
        p.setPen(Jb::ink(darkLook));
        p.drawText(QRectF(dp(48), 0, width() - dp(56), height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    JbIcon m_icon;
    QString m_text;
};

// Its life runs one way: constructor, open(), reveal(), finish(). With motion on, the content is
// shown as a still picture between open() and reveal(), and the real child widgets stay hidden for
// that time.
class PreviewOverlay : public MvView {
    Q_OBJECT
    Q_PROPERTY(double opening READ opening)
public:
    PreviewOverlay(QWidget *window, std::shared_ptr<StickerShelf> shelf, const Sticker &sticker,
                   std::function<void()> onSend, std::function<void()> onOpenPack)
        : MvView(window), m_shelf(std::move(shelf)), m_sticker(sticker)
    {
        setObjectName(QStringLiteral("stickerPreview"));
        setAccessibleName(closeL());
        setFocusPolicy(Qt::StrongFocus);
        setGeometry(window->rect());
        // Dividing by dp(1) turns window pixels into dp, so both limits are in one unit: with
        // dp(1) equal to 1, a window 300 wide gives 198, and one 600 wide gives 396, cut to 260.
        const double side = std::min(0.66 * window->width() / dp(1), 260.0);
        m_view = new StickerView(sticker, side, false, this);
        // Lets clicks on the sticker fall through to the overlay, whose mouseReleaseEvent() closes
        // the preview.
        m_view->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_card = new QWidget(this);
        auto *column = new QVBoxLayout(m_card);
        column->setContentsMargins(0, int(dp(6)), 0, int(dp(6)));
        column->setSpacing(0);
        const QPointer<PreviewOverlay> self = this;
        // Each action closes the preview first.
        if (onSend)
            column->addWidget(new PreviewAction(JbIcon::Send, L("发送"), [self, onSend] {
                if (self)
                    self->finish();
                onSend();
            }, m_card));
        if (m_shelf) {
            m_fav = new PreviewAction(JbIcon::Star, QString(), [self] {
                if (!self)
                    return;
                // Taken out before finish(), because the request goes on after the overlay and its
                // members are deleted.
                const std::shared_ptr<StickerShelf> shelf = self->m_shelf;
                const Sticker sticker = self->m_sticker;
                self->finish();
                // The lambda captures nothing and gets its data as parameters: those are copied
                // into the coroutine's frame, while captures would die with the temporary lambda
                // at the first suspension.
                startDetached([](std::shared_ptr<StickerShelf> shelf, Sticker sticker) -> QCoro::Task<> {
                    try {
                        co_await shelf->toggleFav(sticker);
                    } catch (const std::exception &) {
                        // The shelf keeps its change until its next sync; nothing to show here.
                    }
                }(shelf, sticker));
            }, m_card);
            column->addWidget(m_fav);
            // With `this` as the context object the connection ends with the overlay, although the
            // shelf lives on.
            connect(m_shelf.get(), &StickerShelf::changed, this, [this] { refreshFav(); });
            refreshFav();
        }
        if (onOpenPack)
            column->addWidget(new PreviewAction(JbIcon::Image, L("查看表情包"), [self, onOpenPack] {
                if (self)
                    self->finish();
                onOpenPack();
            }, m_card));
        m_card->adjustSize();
        place();
        // Must be read before setFocus() below, or it would remember the overlay itself.
        m_back = QApplication::focusWidget();
        show();
        raise();
        setFocus(Qt::OtherFocusReason);
        open();
    }

    // How far the opening has come (0 … 1); the barrier, the sticker and the card fade in
    // while the content grows from 0.86 of its size with an overshoot.
    double opening() const { return m_opening; }

    // The single way out. m_done makes later calls do nothing, so closed() is emitted at most once
    // even if a tap and an action both arrive.
    void finish()
    {
        if (m_done)
            return;
        m_done = true;
        ++m_openSerial; // an opening under way stops here
        // The keys go back to where they were (the cell that opened it), not to the
        // next widget of the window.
        if (m_back && m_back->isVisible() && isAncestorOf(QApplication::focusWidget()))
            m_back->setFocus(Qt::OtherFocusReason);
        hide();
        emit closed();
        // Deletion is put off because finish() runs inside event handlers of the overlay and tap
        // callbacks of its children, which still have to return. The callbacks also use their
        // captured onSend or onOpenPack after this call.
        deleteLater();
    }

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The barrier darkens with the opening, up to an alpha of 115 out of 255; halfway through
        // it is 58.
        p.fillRect(rect(), QColor(0, 0, 0, int(std::lround(115 * m_opening))));
        if (m_opening < 1) {
            // Opening: the content as a picture, fading in and growing about its centre.
            if (m_content.isNull())
                return;
            // OutBack passes 1 before it settles there, so the scale briefly exceeds full size and
            // ends at exactly 0.86 + 0.14 = 1. The opacity uses the plain linear progress, which
            // does not overshoot.
            const double scale = 0.86 + 0.14 * QEasingCurve(QEasingCurve::OutBack).valueForProgress(m_opening);
            const QRectF at(m_contentRect);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setOpacity(m_opening);
            p.translate(at.center());
            p.scale(scale, scale);
            p.drawPixmap(QRectF(-at.width() / 2, -at.height() / 2, at.width(), at.height()), m_content,
                         QRectF(m_content.rect()));
            return;
        }
        paintContent(p);
    }
    // Draws what no child widget paints: the emoji above the sticker and the rounded surface
    // behind the card. It serves both the opening picture and the live view, so the two match when
    // reveal() swaps them.
    void paintContent(QPainter &p)
    {
        if (!m_sticker.emoji.isEmpty()) {
            const int px = int(dp(30));
            const double w = emojiClusterAdvance(m_sticker.emoji, px);
            paintEmojiCluster(p, m_sticker.emoji, px,
                              QPointF(width() / 2.0 - w / 2, m_view->geometry().top() - dp(6) - dp(6)));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::surface(Jb::darkOf(this)));
        p.drawRoundedRect(m_card->geometry(), dp(14), dp(14));
    }
    // Testing only the card's rectangle means a release on its padding between or around the
    // actions keeps the preview open.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A tap on the barrier or on the sticker closes it.
        if (!m_card->geometry().contains(event->position().toPoint()))
            finish();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            finish();
            return;
        }
        MvView::keyPressEvent(event);
    }
    // Qt sends ShortcutOverride before it matches shortcuts. Accepting it for Escape makes the key
    // arrive as an ordinary key press, instead of triggering an Escape shortcut elsewhere in the
    // window.
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape) {
            e->accept();
            return true;
        }
        return MvView::event(e);
    }

private:
    void open()
    {
        // The animation callbacks compare this number with m_openSerial. finish() raises the
        // counter, so steps that still arrive after closing change nothing and cannot call
        // reveal().
        const int serial = ++m_openSerial;
        if (!motionEnabled()) {
            reveal();
            return;
        }
        // The content drawn once into a picture; the live widgets show when it has opened.
        m_contentRect = m_view->geometry().united(m_card->geometry());
        if (!m_sticker.emoji.isEmpty())
            m_contentRect.setTop(int(m_view->geometry().top() - dp(30) - dp(6)));
        // The picture is made in device pixels to stay sharp: at a ratio of 2, a 300 by 400 area
        // needs 600 by 800 pixels. Setting the ratio on the pixmap keeps the drawing below in
        // logical coordinates.
        const qreal ratio = devicePixelRatioF();
        m_content = QPixmap(m_contentRect.size() * ratio);
        m_content.setDevicePixelRatio(ratio);
        m_content.fill(Qt::transparent);
        {
            QPainter p(&m_content);
            p.setRenderHint(QPainter::Antialiasing);
            // Shifts overlay coordinates so that the top left corner of m_contentRect falls on the
            // picture's origin.
            p.translate(-m_contentRect.topLeft());
            paintContent(p);
        }
        // Rendered after paintContent(), so that the actions lie over the card's surface, and
        // before the widgets are hidden. DrawChildren alone leaves out the window background and
        // keeps the surroundings transparent.
        m_view->render(&m_content, m_view->geometry().topLeft() - m_contentRect.topLeft(), QRegion(),
                       QWidget::DrawChildren);
        m_card->render(&m_content, m_card->geometry().topLeft() - m_contentRect.topLeft(), QRegion(),
                       QWidget::DrawChildren);
        m_opening = 0;
        m_view->hide();
        m_card->hide();
        const QPointer<PreviewOverlay> self = this;
        animate(
            this, 180, QEasingCurve::Linear,
            [self, serial](double t) {
                if (self && self->m_openSerial == serial) {
                    self->m_opening = t;
                    self->update();
                }
            },
            [self, serial] {
                if (self && self->m_openSerial == serial)
                    self->reveal();
            });
    }
    // Also the direct path when motion is off. The card is shown before the focus moves, as a
    // hidden widget cannot take it at once; without an action on the card the focus stays on the
    // overlay.
    void reveal()
    {
        m_opening = 1;
        m_content = QPixmap();
        m_view->show();
        m_card->show();
        update();
        if (auto *first = m_card->findChild<MvPressable *>())
            first->setFocus(Qt::TabFocusReason);
    }
    // The two labels differ in width, so the card is measured and placed again after each change.
    void refreshFav()
    {
        if (!m_fav || !m_shelf)
            return;
        const bool fav = m_shelf->isFav(m_sticker);
        m_fav->set(JbIcon::Star, fav ? L("取消收藏") : L("收藏"));
        m_card->adjustSize();
        place();
    }
    // Centres emoji, sticker, a 14 dp gap and card as one column. With dp(1) equal to 1, a height
    // of 800, an emoji (36), a sticker of 260 and a card of 156, the total is 466: the column
    // starts at 167, the sticker at 203 and the card at 477. The card is at least 180 dp wide.
    void place()
    {
        const double emoji = m_sticker.emoji.isEmpty() ? 0 : dp(30) + dp(6);
        const double total = emoji + m_view->height() + dp(14) + m_card->sizeHint().height();
        double y = (height() - total) / 2;
        const int cardW = std::max(int(dp(180)), m_card->sizeHint().width());
        m_view->move(int((width() - m_view->width()) / 2), int(y + emoji));
        y += emoji + m_view->height() + dp(14);
        m_card->setGeometry(int((width() - cardW) / 2), int(y), cardW, m_card->sizeHint().height());
        update();
    }

    std::shared_ptr<StickerShelf> m_shelf;
    Sticker m_sticker;
    StickerView *m_view = nullptr;
    QWidget *m_card = nullptr;
    PreviewAction *m_fav = nullptr;
    QPointer<QWidget> m_back; // had the focus before the preview opened
    bool m_done = false;
    double m_opening = 1;
    int m_openSerial = 0;
    QPixmap m_content;
    QRect m_contentRect;
};

} // namespace

QWidget *openStickerPreview(const QWidget *screen)
{
    if (!screen)
        return nullptr;
    // A finished preview is hidden but remains a child of the window until its deferred deletion
    // runs, hence the visibility test.
    for (auto *o : screen->window()->findChildren<PreviewOverlay *>())
        if (o->isVisible())
            return o;
    return nullptr;
}

QCoro::Task<> showStickerPreview(QWidget *screen, std::shared_ptr<StickerShelf> shelf, Sticker sticker,
                                 std::function<void()> onSend, std::function<void()> onOpenPack)
{
    if (!screen)
        co_return;
    QPointer<PreviewOverlay> overlay =
        new PreviewOverlay(screen->window(), std::move(shelf), sticker, std::move(onSend), std::move(onOpenPack));
    // The wait ends when the preview closes, or when it goes without a close (with its
    // window): a wait on its own signal alone would never end then.
    auto ended = std::make_shared<SharedResult<void>>();
    ended->begin();
    // Holds the shared result by value, so it stays valid for whichever signal comes, even after
    // this coroutine's frame is gone.
    const auto end = [ended] { ended->settle(); };
    QObject::connect(overlay.data(), &PreviewOverlay::closed, end);
    QObject::connect(overlay.data(), &QObject::destroyed, end);
    co_await ended->wait();
}

} // namespace mv::stickers

#include "sticker_preview.moc"
