/*
 * Shows a card in which picked files are paged through, edited, captioned and sent.
 * MediaComposerState holds the items and the choices; the controls call it, and its changed signal
 * leads back to refresh(), which updates the controls and then calls layoutCard(). A change of
 * page also starts openVideo(), which replaces the one player the pager draws from. The picture
 * editors and the trimmer run as coroutines and hand their result to the state only if the card
 * still exists. Layout and painting both derive their positions from cardRect() and
 * previewHeight(), so a change of spacing has to be made in both.
 */
#include "media/media_composer.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/emoji_panel.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_menu.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/kit_pressable.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/text_tools.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

constexpr double kCardMax = 440;
constexpr double kBar = 52;
constexpr double kRadius = 18;
constexpr double kSide = 14;
constexpr int kGridColumns = 8;
// 40 cells in 8 columns make 5 rows; at 34 each they take 170 of the 172 that layoutCard() gives
// the grid.
constexpr int kGridCount = 40;
const QColor kCardFill(0x14, 0x1C, 0x2B);
const QColor kCardInk(Qt::white);
const QColor kCardSub(0xA7, 0xB1, 0xC2);
const QColor kTileFill(0x22, 0x2D, 0x40);

QImage decodedPicture(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the file, so a photo taken sideways is shown upright. If
    // reading fails, the result is a null image, which the pager checks for.
    reader.setAutoTransform(true);
    return reader.read();
}

// A round icon button of the card (close, menu, emoji, send, sound).
class CardButton : public JbFocusPressable {
public:
    CardButton(JbIcon icon, const QString &label, std::function<void()> onTap, QWidget *parent)
        : JbFocusPressable(label, std::move(onTap), parent), m_icon(icon)
    {
        setToolTip(label);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    void setIcon(JbIcon icon)
    {
        m_icon = icon;
        update();
    }
    void setLit(bool lit)
    {
        m_lit = lit;
        update();
    }
    void setBusy(bool busy)
    {
        m_busy = busy;
        update();
    }
    bool filled = false; // a filled accent circle (send)
    bool square = false; // a rounded tile (sound)

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawn one pixel inside the widget, so the antialiased edge is not cut off.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath shape;
        if (square)
            shape.addRoundedRect(r, dp(10), dp(10));
        else
            shape.addEllipse(r);
        // A filled button takes the accent, a lit or square one the tile colour, and a plain one
        // stays transparent. A button that is both lit and square, the sound tile when muted, then
        // gets the accent as well.
        QColor fill = filled ? Jb::accent(true) : (m_lit || square ? kTileFill : QColor(Qt::transparent));
        if (m_lit && square)
            fill = Jb::accent(true);
        // lighter() would leave a transparent fill invisible, so a plain button shows a faint
        // white on hover instead.
        if ((isHovered() || isPressed()) && isActive())
            fill = fill.alpha() == 0 ? QColor(255, 255, 255, 28) : fill.lighter(115);
        if (!isActive())
            p.setOpacity(0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(shape);
        const double s = std::min(r.width(), r.height()) * 0.5;
        const QRectF box(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
        if (m_busy) {
            p.setPen(QPen(kCardInk, dp(2), Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // Qt counts angles in sixteenths of a degree: the arc starts at the top and runs 270
            // degrees clockwise, leaving the upper left quarter open.
            p.drawArc(box, 90 * 16, -270 * 16);
        } else {
            if (m_icon == JbIcon::None)
                paintSpeaker(p, box, kCardInk);
            else
                paintJbIcon(p, m_icon, box, kCardInk);
        }
        paintFocusRing(p, shape);
    }

private:
    JbIcon m_icon;
    bool m_lit = false;
    bool m_busy = false;
};

// A quality tile: its label and the estimate under it.
class QualityTile : public JbFocusPressable {
public:
    QualityTile(const QString &label, std::function<void()> onTap, QWidget *parent)
        : JbFocusPressable(label, std::move(onTap), parent), m_label(label)
    {
        setAttribute(Qt::WA_NoSystemBackground);
    }
    void set(bool lit, const QString &estimate)
    {
        m_lit = lit;
        m_estimate = estimate;
        // The spoken label is rebuilt from the bare m_label each time, so estimates don't pile up
        // when set() is called again.
        setLabel(m_label + QLatin1Char(' ') + estimate);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath shape;
        shape.addRoundedRect(r, dp(10), dp(10));
        QColor fill = m_lit ? Jb::accent(true) : kTileFill;
        if ((isHovered() || isPressed()) && isActive())
            fill = fill.lighter(115);
        if (!isActive())
            p.setOpacity(0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(shape);
        p.setPen(kCardInk);
        p.setFont(uiFont(14, 600));
        // The label takes the upper 55 percent of the tile and the estimate starts at 52 percent;
        // the slight overlap is only between the empty edges of the two centred lines.
        p.drawText(QRectF(r.left(), r.top() + dp(3), r.width(), r.height() * 0.55), Qt::AlignCenter, m_label);
        p.setPen(m_lit ? kCardInk : kCardSub);
        p.setFont(uiFont(10));
        const QString small = QFontMetrics(p.font()).elidedText(m_estimate, Qt::ElideRight, int(r.width() - dp(4)));
        p.drawText(QRectF(r.left(), r.top() + r.height() * 0.52, r.width(), r.height() * 0.45), Qt::AlignCenter,
                   small);
        paintFocusRing(p, shape);
    }

private:
    QString m_label;
    QString m_estimate;
    bool m_lit = false;
};

// The items, one at a time: Left and Right page through them.
class ComposerPager : public MvView {
public:
    // The player comes through a function because the card replaces it on each change of page;
    // asking again at each paint avoids keeping a pointer to a player that is gone.
    ComposerPager(MediaComposerState *state, std::function<VideoPlayer *()> player, QWidget *parent)
        : MvView(parent), m_state(state), m_player(std::move(player))
    {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    void refreshName()
    {
        const ComposerDraft &d = m_state->current();
        setAccessibleName(d.name + QStringLiteral(" (") + QString::number(m_state->index() + 1) + QLatin1Char('/') +
                          QString::number(m_state->items().size()) + QLatin1Char(')'));
        update();
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
            // Left on the first page passes -1 and Right on the last passes the number of items,
            // so setIndex() has to cope with both.
            m_state->setIndex(m_state->index() + (event->key() == Qt::Key_Left ? -1 : 1));
            event->accept();
            return;
        }
        MvView::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent *event) override { m_pressX = event->position().x(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const double moved = event->position().x() - m_pressX;
        // A drag to the right goes back a page and one to the left goes forward. Movement of 40
        // units or less counts as a click and changes nothing.
        if (std::abs(moved) > dp(40))
            m_state->setIndex(m_state->index() + (moved > 0 ? -1 : 1));
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const ComposerDraft &d = m_state->current();
        const QRectF r(rect());
        if (d.kind == QLatin1String("file")) {
            const double s = dp(56);
            paintJbIcon(p, JbIcon::File, QRectF(r.center().x() - s / 2, r.top() + dp(24), s, s), kCardSub);
            p.setPen(kCardInk);
            p.setFont(uiFont(15, 600));
            const QRectF nameBox(r.left() + dp(16), r.top() + dp(90), r.width() - dp(32), dp(44));
            // Elided to twice the box's width because the name may wrap onto a second line; the
            // middle is cut, so the file's extension stays visible.
            const QString name = QFontMetrics(p.font()).elidedText(d.name, Qt::ElideMiddle, int(nameBox.width() * 2));
            p.drawText(nameBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere, name);
            p.setPen(kCardSub);
            p.setFont(uiFont(13));
            p.drawText(QRectF(r.left(), r.top() + dp(138), r.width(), dp(20)), Qt::AlignHCenter,
                       composerFileSize(d.length()));
            return;
        }
        // The player is asked for on video pages only. Until it is initialised and has a frame,
        // the code falls through to the icon at the end.
        if (VideoPlayer *player = d.kind == QLatin1String("video") ? m_player() : nullptr;
            player && player->value().initialized && !player->frame().isNull()) {
            const double a = player->value().aspectRatio() > 0 ? player->value().aspectRatio() : 1.0;
            // The height of 1000 only carries the ratio: a 16:9 video in a 400 by 300 pager is
            // scaled to 400 by 225 and centred.
            const QSizeF fitted = QSizeF(a * 1000, 1000).scaled(r.size(), Qt::KeepAspectRatio);
            p.drawImage(QRectF(r.center().x() - fitted.width() / 2, r.center().y() - fitted.height() / 2,
                               fitted.width(), fitted.height()),
                        player->frame());
            return;
        }
        if (d.kind == QLatin1String("image") && !d.bytes.isEmpty()) {
            // Decoding at each paint would be slow, so the picture is kept until the address or
            // length of the bytes differs. A failed decode is remembered too, and shows the icon
            // without another try.
            if (m_key != d.bytes.constData() || m_size != d.bytes.size()) {
                m_picture = decodedPicture(d.bytes);
                m_key = d.bytes.constData();
                m_size = d.bytes.size();
            }
            if (!m_picture.isNull()) {
                const QSizeF fitted = QSizeF(m_picture.size()).scaled(r.size(), Qt::KeepAspectRatio);
                const QRectF box(r.center().x() - fitted.width() / 2, r.center().y() - fitted.height() / 2,
                                 fitted.width(), fitted.height());
                p.drawImage(box, m_picture);
                return;
            }
        }
        // Reached by a video without a frame yet and by a picture whose bytes are missing or can't
        // be decoded.
        const double s = dp(48);
        paintJbIcon(p, d.kind == QLatin1String("video") ? JbIcon::Video : JbIcon::Image,
                    QRectF(r.center().x() - s / 2, r.center().y() - s / 2, s, s), kCardSub);
    }

private:
    MediaComposerState *m_state;
    std::function<VideoPlayer *()> m_player;
    double m_pressX = 0;
    QImage m_picture;
    const char *m_key = nullptr;
    qsizetype m_size = -1;
};

// The caption field: Enter sends unless Shift is held or an input method composes.
class CaptionField : public QPlainTextEdit {
public:
    CaptionField(std::function<void()> onSend, QWidget *parent) : QPlainTextEdit(parent), m_onSend(std::move(onSend))
    {
        // Tab leaves the field instead of typing a tab, which the card's tab order depends on.
        setTabChangesFocus(true);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    bool composing() const { return m_composing; }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // A sending key is not passed to the base class, so no line break lands in the caption.
        if (captionSends(event->key(), event->modifiers(), m_composing)) {
            event->accept();
            m_onSend();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
    void inputMethodEvent(QInputMethodEvent *event) override
    {
        // Text still being composed arrives as a preedit string, and the event that commits it
        // carries an empty one. Meanwhile captionSends() is told about it, so the Enter that picks
        // a candidate does not send.
        m_composing = !event->preeditString().isEmpty();
        QPlainTextEdit::inputMethodEvent(event);
    }

private:
    std::function<void()> m_onSend;
    bool m_composing = false;
};

} // namespace

// A speaker (the sound is on).
void paintSpeaker(QPainter &p, const QRectF &box, const QColor &colour)
{
    // The shape is laid out on a grid 12 units wide: in a box of 24 pixels a unit is 2, and the
    // cone ends 13 pixels from the left.
    const double u = box.width() / 12;
    QPainterPath body;
    body.moveTo(box.left() + 1 * u, box.top() + 4.5 * u);
    body.lineTo(box.left() + 3.5 * u, box.top() + 4.5 * u);
    body.lineTo(box.left() + 6.5 * u, box.top() + 1.5 * u);
    body.lineTo(box.left() + 6.5 * u, box.top() + 10.5 * u);
    body.lineTo(box.left() + 3.5 * u, box.top() + 7.5 * u);
    body.lineTo(box.left() + 1 * u, box.top() + 7.5 * u);
    body.closeSubpath();
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(body);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, 1.2 * u, Qt::SolidLine, Qt::RoundCap));
    // Both waves span 100 degrees centred on the right-hand side. They share the cone's middle
    // height of 6 units and reach out to 9 and 11.5 units.
    p.drawArc(QRectF(box.left() + 5 * u, box.top() + 3.5 * u, 4 * u, 5 * u), -50 * 16, 100 * 16);
    p.drawArc(QRectF(box.left() + 4.5 * u, box.top() + 1.5 * u, 7 * u, 9 * u), -50 * 16, 100 * 16);
    p.restore();
}

MediaComposer::MediaComposer(QList<PickedFile> files, MediaComposerState::Sender onSend, Editors editors,
                             QWidget *parent)
    : MvView(parent), m_state(new MediaComposerState(std::move(files), std::move(onSend), this)),
      m_editors(std::move(editors))
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    m_close = new CardButton(JbIcon::Close, L("关闭"), [this] { closeCard(); }, this);
    m_menu = new CardButton(JbIcon::More, L("更多"), [this] { openMenu(); }, this);
    m_pager = new ComposerPager(m_state, [this] { return m_player.get(); }, this);
    // The volume is set after toggleMute(), so it follows the new value. This reaches the player
    // that is already running; openVideo() sets the volume of one opened later.
    m_sound = new CardButton(JbIcon::VolumeOff, L("静音"), [this] {
        m_state->toggleMute();
        if (m_player)
            m_player->setVolume(m_state->current().muted ? 0 : 1);
    }, this);
    static_cast<CardButton *>(m_sound)->square = true;
    // Tiles are made in the order of kVideoQualities, and refresh() pairs them with their keys by
    // index, so the two orders must stay the same.
    for (const VideoQuality &q : kVideoQualities) {
        const QString key = QString::fromLatin1(q.key);
        m_qualities << new QualityTile(L(QString::fromUtf8(q.label)), [this, key] { m_state->pickQuality(key); }, this);
    }
    auto *caption = new CaptionField([this] { startDetached(m_state->send()); }, this);
    m_caption = caption;
    m_caption->setPlaceholderText(L("添加说明…"));
    m_caption->setAccessibleName(L("添加说明…"));
    m_caption->setFont(uiFont(15));
    QPalette pal = m_caption->palette();
    pal.setColor(QPalette::Base, kTileFill);
    pal.setColor(QPalette::Text, kCardInk);
    pal.setColor(QPalette::PlaceholderText, kCardSub);
    m_caption->setPalette(pal);
    m_caption->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border-radius: %2px; padding: 4px 6px; }")
                                 .arg(kTileFill.name())
                                 .arg(dpi(12)));
    // The filter watches the caption for a loss of focus, which may close the emoji grid.
    m_caption->installEventFilter(this);
    // The text goes to the state first; the card is then laid out again because a new line can
    // make the field taller.
    connect(m_caption, &QPlainTextEdit::textChanged, this, [this] {
        m_state->setCaption(m_caption->toPlainText());
        layoutCard();
    });
    m_emoji = new CardButton(JbIcon::Smile, L("表情"), [this] { toggleEmoji(); }, this);
    auto *send = new CardButton(JbIcon::Send, L("发送"), [this] { startDetached(m_state->send()); }, this);
    send->filled = true;
    m_send = send;
    m_grid = new MvView(this);
    m_grid->setAttribute(Qt::WA_NoSystemBackground);
    // Takes the first 40 emoji, running on from one category into the next when a category is
    // shorter.
    QStringList first;
    for (const EmojiCategory &c : emojiCategories()) {
        for (const QString &e : c.emoji) {
            if (first.size() < kGridCount)
                first << e;
        }
    }
    for (const QString &e : std::as_const(first)) {
        auto *cell = new EmojiCell(e, [this, e] {
            // The hold keeps eventFilter() from closing the grid while the emoji goes in. The text
            // is added at the end of the caption, wherever the cursor was, and the cursor follows
            // it.
            m_holdEmoji = true;
            QTextCursor cursor = m_caption->textCursor();
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(e);
            m_caption->setTextCursor(cursor);
            m_holdEmoji = false;
            m_caption->setFocus(Qt::OtherFocusReason);
        }, m_grid);
        cell->installEventFilter(this);
        m_cells << cell;
    }
    m_grid->hide();
    m_makePlayer = [](QString path) { return controllerForPath(path); };
    connect(m_state, &MediaComposerState::changed, this, [this] {
        // Changes such as mute or quality also arrive here; comparing the index keeps them from
        // restarting the video.
        if (m_state->index() != m_shownIndex) {
            // A page change: only the new current page plays.
            m_shownIndex = m_state->index();
            startDetached(openVideo());
        }
        refresh();
    });
    connect(m_state, &MediaComposerState::toast, this, [this](const QString &text) { showCenterToast(this, text); });
    connect(m_state, &MediaComposerState::sent, this, [this] { closeCard(); });
    // The first page's video starts once the card is up.
    QTimer::singleShot(0, this, [this] { startDetached(openVideo()); });
    // Tab order: close, menu, pager, sound, qualities, caption, emoji, send.
    QList<QWidget *> order = controls();
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
    refresh();
}

MediaComposer::~MediaComposer() = default;

// The order of this list is the tab order, so a control added here must stand where Tab should
// reach it.
QList<QWidget *> MediaComposer::controls() const
{
    QList<QWidget *> out{m_close, m_menu, m_pager, m_sound};
    for (MvPressable *q : m_qualities)
        out << q;
    out << m_caption << m_emoji << m_send;
    return out;
}

QSize MediaComposer::sizeHint() const { return QSize(dpi(kCardMax + 32), dpi(640)); }

// Everything of the card but the preview.
double MediaComposer::chromeHeight() const
{
    // The sum has to cover the steps layoutCard() takes down the card. For a single picture with a
    // one-line caption it is 52 + 12 + 48 + 24 = 136; a second item adds 22 for the counter.
    double h = dp(kBar) + dp(12);
    if (m_state->items().size() >= 2)
        h += dp(22);
    if (m_state->current().kind == QLatin1String("video"))
        h += dp(56);
    if (m_state->emojiOpen())
        h += dp(180);
    // The caption's row is never lower than the 48 of the round buttons beside it.
    h += std::max(dp(48), double(m_caption->height())) + dp(24);
    return h;
}

QRectF MediaComposer::cardRect() const
{
    // Leaves 16 free on each side: a window 400 wide gets a card of 368, and a wide one stops at
    // 440. The height is capped the same way.
    const double w = std::min(double(width()) - dp(32), dp(kCardMax));
    const double h = std::min(chromeHeight() + previewHeight(), double(height()) - dp(32));
    return QRectF((width() - w) / 2, (height() - h) / 2, w, h);
}

int MediaComposer::previewHeight() const
{
    const ComposerDraft &d = m_state->current();
    double wanted = dp(180);
    if (d.kind != QLatin1String("file")) {
        // The card's width is worked out again here because cardRect() itself calls this method,
        // and asking it would never end.
        const double w = std::min(double(width()) - dp(32), dp(kCardMax));
        double a = d.aspect;
        // Once the video is open, the player's own ratio replaces the one in the draft.
        if (d.kind == QLatin1String("video") && m_player && m_player->value().initialized)
            a = m_player->value().aspectRatio();
        // Written as a negation so that NaN is caught along with zero and negative ratios.
        if (!(a > 0))
            a = 4.0 / 3.0;
        // The outer max keeps the upper bound from falling under 160, as std::clamp needs ordered
        // bounds. In a window 700 high the bound is 385, so a tall picture that wants 736 gets
        // 385.
        const double most = std::max(dp(160), std::min(height() * 0.55, dp(520)));
        wanted = std::clamp(w / a, dp(160), most);
    }
    // A short window takes from the preview first, so the caption and send stay in view.
    const double room = double(height()) - dp(32) - chromeHeight();
    // With 136 of chrome, a window 300 high leaves 300 - 32 - 136 = 132 for the preview. The floor
    // of 80 wins when even less is left.
    return int(std::max(dp(80), std::min(wanted, room)));
}

void MediaComposer::refresh()
{
    const ComposerDraft &d = m_state->current();
    const bool busy = m_state->sending();
    const bool video = d.kind == QLatin1String("video");
    // The close button rests while sending; keyPressEvent() applies the same rule to Escape.
    m_close->setActive(!busy);
    const bool editable = d.kind == QLatin1String("image") || video;
    m_menu->setVisible(editable);
    m_menu->setActive(!busy);
    m_sound->setVisible(video);
    m_sound->setActive(!busy);
    // JbIcon::None makes CardButton draw its own speaker, the sign for sound that is on.
    static_cast<CardButton *>(m_sound)->setIcon(d.muted ? JbIcon::VolumeOff : JbIcon::None);
    static_cast<CardButton *>(m_sound)->setLit(d.muted);
    m_sound->setLabel(L("静音"));
    for (int i = 0; i < m_qualities.size(); ++i) {
        const QString key = QString::fromLatin1(kVideoQualities[i].key);
        auto *tile = static_cast<QualityTile *>(m_qualities.at(i));
        tile->setVisible(video);
        tile->setActive(!busy);
        tile->set(d.quality == key, qualitySize(d, key));
    }
    m_send->setActive(!busy);
    static_cast<CardButton *>(m_send)->setBusy(busy);
    m_grid->setVisible(m_state->emojiOpen());
    static_cast<ComposerPager *>(m_pager)->refreshName();
    layoutCard();
    update();
}

void MediaComposer::layoutCard()
{
    // The caption grows from one line to four.
    const QFontMetrics fm(m_caption->font());
    // A block is a paragraph, so a long line that wraps counts once. Three blocks at a line
    // spacing of 20 give 3 * 20 + 16 = 76, above the minimum of 44.
    const int lines = std::clamp(int(m_caption->document()->blockCount()), 1, 4);
    const int fieldHeight = std::max(dpi(44), lines * fm.lineSpacing() + dpi(16));
    // Must come before cardRect(): chromeHeight() reads the caption's current height, and the card
    // would otherwise be sized for the old text.
    m_caption->setFixedHeight(fieldHeight);
    const QRectF card = cardRect();
    const double x = card.left();
    const double w = card.width();
    double y = card.top();
    const int button = dpi(40);
    m_close->setGeometry(int(x + dp(6)), int(y + (dp(kBar) - button) / 2), button, button);
    m_menu->setGeometry(int(x + w - dp(6) - button), int(y + (dp(kBar) - button) / 2), button, button);
    y += dp(kBar);
    const int preview = previewHeight();
    m_pager->setGeometry(int(x + dp(8)), int(y), int(w - dp(16)), preview);
    y += preview + dp(6);
    if (m_state->items().size() >= 2)
        y += dp(22);
    if (m_state->current().kind == QLatin1String("video")) {
        const double tile = dp(44);
        m_sound->setGeometry(int(x + dp(kSide)), int(y), int(tile), int(tile));
        const double left = x + dp(kSide) + tile + dp(8);
        // Shares what is left among four tiles with three gaps of 6. On a card 440 wide that is
        // (440 - 14 - 66 - 18) / 4 = 85.5 each; another number of qualities needs both figures
        // changed.
        const double each = (w - dp(kSide) - (left - x) - 3 * dp(6)) / 4;
        for (int i = 0; i < m_qualities.size(); ++i)
            m_qualities.at(i)->setGeometry(int(left + i * (each + dp(6))), int(y), int(each), int(tile));
        y += dp(56);
    }
    if (m_state->emojiOpen()) {
        m_grid->setGeometry(int(x + dp(kSide)), int(y), int(w - 2 * dp(kSide)), dpi(172));
        const int cell = int((w - 2 * dp(kSide)) / kGridColumns);
        // Cells fill the rows from left to right: on a card 440 wide a cell is 51 wide, and cell 9
        // lands in column 1 of row 1, at (51, 34).
        for (int i = 0; i < m_cells.size(); ++i)
            m_cells.at(i)->setGeometry((i % kGridColumns) * cell, (i / kGridColumns) * dpi(34), cell, dpi(34));
        y += dp(180);
    }
    const int round = dpi(48);
    // What remains between the side margins after two round buttons and two gaps: 440 - 28 - 96 -
    // 16 = 300.
    const double fieldW = w - 2 * dp(kSide) - 2 * round - 2 * dp(8);
    m_caption->setGeometry(int(x + dp(kSide)), int(y + dp(4)), int(fieldW), fieldHeight);
    // Centred on the field's height, so the button moves down as the caption grows.
    m_emoji->setGeometry(int(x + dp(kSide) + fieldW + dp(8)), int(y + dp(4) + (fieldHeight - round) / 2), round, round);
    m_send->setGeometry(int(x + w - dp(kSide) - round), int(y + dp(4) + (fieldHeight - round) / 2), round, round);
}

void MediaComposer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    p.setPen(Qt::NoPen);
    p.setBrush(kCardFill);
    p.drawRoundedRect(card, dp(kRadius), dp(kRadius));
    p.setPen(kCardInk);
    p.setFont(uiFont(16, 600));
    // 52 is kept free on each side for the close and menu buttons.
    p.drawText(QRectF(card.left() + dp(52), card.top(), card.width() - dp(104), dp(kBar)), Qt::AlignCenter,
               m_state->title());
    if (m_state->items().size() >= 2) {
        p.setPen(kCardSub);
        p.setFont(uiFont(13));
        // Repeats the bar, preview and gap of layoutCard(), so the counter falls into the 22 left
        // free there.
        const double y = card.top() + dp(kBar) + previewHeight() + dp(6);
        p.drawText(QRectF(card.left(), y, card.width(), dp(20)), Qt::AlignCenter,
                   QString::number(m_state->index() + 1) + QLatin1Char('/') + QString::number(m_state->items().size()));
    }
}

void MediaComposer::resizeEvent(QResizeEvent *) { layoutCard(); }

void MediaComposer::envChanged(int) { refresh(); }

void MediaComposer::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && !m_state->sending()) {
        closeCard();
        return;
    }
    MvView::keyPressEvent(event);
}

bool MediaComposer::eventFilter(QObject *watched, QEvent *event)
{
    // A press on a cell raises the hold, and the cell's tap lowers it after inserting. In between,
    // the caption may lose the focus without the grid closing under the pointer.
    if (event->type() == QEvent::MouseButtonPress
        && std::any_of(m_cells.cbegin(), m_cells.cend(), [watched](const EmojiCell *c) { return c == watched; }))
        m_holdEmoji = true;
    if (watched == m_caption && event->type() == QEvent::FocusOut && !m_holdEmoji && m_state->emojiOpen()) {
        // The grid goes when the caption loses the focus to anything but the grid.
        QWidget *next = QApplication::focusWidget();
        // The emoji button is exempt because its tap toggles the grid: closing it here first would
        // make that tap open it again. No focus widget at all also closes the grid.
        if (!next || (next != m_emoji && !m_grid->isAncestorOf(next)))
            m_state->setEmojiOpen(false);
    }
    return MvView::eventFilter(watched, event);
}

void MediaComposer::toggleEmoji()
{
    // The hold covers the state change, so a focus change that showing or hiding the grid sets off
    // can't switch it a second time.
    m_holdEmoji = true;
    m_state->setEmojiOpen(!m_state->emojiOpen());
    m_holdEmoji = false;
    if (m_state->emojiOpen())
        m_caption->setFocus(Qt::OtherFocusReason);
}

void MediaComposer::closeCard()
{
    // The sent signal, the button and Escape all lead here; the flag lets the first one through,
    // so the route is closed once.
    if (m_closed)
        return;
    m_closed = true;
    if (Route *route = Navigator::routeOf(this))
        route->close();
    else
        hide();
}

void MediaComposer::openMenu()
{
    if (m_state->sending())
        return;
    const ComposerDraft &d = m_state->current();
    QList<QWidget *> rows;
    if (d.kind == QLatin1String("image")) {
        rows << JbMenuAction::returning(JbIcon::Edit, L("批注"), QStringLiteral("markup"));
        rows << JbMenuAction::returning(JbIcon::Image, L("裁剪"), QStringLiteral("crop"));
    } else if (d.kind == QLatin1String("video")) {
        rows << JbMenuAction::returning(JbIcon::Video, L("剪辑"), QStringLiteral("trim"));
    } else {
        return;
    }
    const QRectF anchor = menuAnchorOf(m_menu);
    // The lambda captures nothing, as its closure may be gone by the time the menu answers; the
    // coroutine keeps its parameters instead. The QPointer turns null if the card is destroyed
    // while the menu is open.
    startDetached([](QPointer<MediaComposer> self, QRectF at, QList<QWidget *> entries) -> QCoro::Task<> {
        const std::optional<QString> chosen = co_await showAnchoredMenu<QString>(self, at, entries);
        if (!self || !chosen)
            co_return;
        if (*chosen == QLatin1String("markup"))
            co_await self->markup();
        else if (*chosen == QLatin1String("crop"))
            co_await self->crop();
        else
            co_await self->trim();
    }(this, anchor, rows));
}

QCoro::Task<> MediaComposer::openVideo()
{
    // Each call takes a new number, and a later call makes the earlier one stale. If call 4 is
    // still initialising when the page changes, call 5 raises m_opening and call 4 drops its
    // player on waking.
    const int mine = ++m_opening;
    // The old player goes before anything else, so the last page's video stops even when the new
    // page has none.
    m_player.reset();
    const ComposerDraft d = m_state->current();
    const int index = m_state->index();
    if (d.kind != QLatin1String("video") || d.path.isEmpty() || !m_makePlayer) {
        refresh();
        co_return;
    }
    // Tells after the co_await whether the card still exists. It has to be tested first below,
    // because the other checks read members of the card.
    CoGuard alive(this);
    VideoPlayerPtr player = m_makePlayer(d.path);
    bool failed = !player;
    if (player) {
        // A video that fails to open leaves the card without a player, and the pager goes on
        // showing the icon.
        try {
            co_await player->initialize();
            player->setLooping(true);
            player->play();
        } catch (const std::exception &) {
            failed = true;
        }
    }
    // The card closed, or the page changed meanwhile: this player is not kept.
    if (!alive || failed || mine != m_opening || m_state->index() != index)
        co_return;
    player->setVolume(d.muted ? 0 : 1);
    connect(player.get(), &VideoPlayer::frameChanged, m_pager, [this] { m_pager->update(); });
    // Read before the move, which leaves the local pointer empty. The player is stored before the
    // state is told, so a layout that follows can use its ratio.
    const int64_t durationMs = player->value().durationMs;
    m_player = std::move(player);
    m_state->playerOpened(durationMs);
}

QCoro::Task<> MediaComposer::markup()
{
    // Markup needs the picture's bytes; without them it quietly does nothing.
    if (m_state->current().kind == QLatin1String("video") || m_state->current().bytes.isEmpty())
        co_return;
    co_await editPicture(m_editors.markup);
}

QCoro::Task<> MediaComposer::crop()
{
    // The toast is for a picture without bytes; during sending the call goes on to editPicture(),
    // which returns quietly.
    if (!m_state->sending() && m_state->current().bytes.isEmpty()) {
        showCenterToast(this, L("这张图片还不能裁剪"));
        co_return;
    }
    co_await editPicture(m_editors.crop);
}

QCoro::Task<> MediaComposer::editPicture(PictureEditor editor)
{
    // Holds its own reference to the bytes, so they stay valid while the editor is open, whatever
    // happens to the draft.
    const QByteArray source = m_state->current().bytes;
    if (m_state->sending() || source.isEmpty() || !editor)
        co_return;
    CoGuard alive(this);
    const std::optional<QByteArray> png = co_await editor(this, source);
    // A cancelled edit brings no value and an empty result counts the same, so the picture stays
    // as it was.
    if (alive && png && !png->isEmpty())
        m_state->applyPicture(*png);
}

QCoro::Task<> MediaComposer::trim()
{
    // Copied because the trimmer is awaited below and the state may change its items meanwhile.
    const ComposerDraft d = m_state->current();
    if (m_state->sending())
        co_return;
    // Trimming works from the file's path rather than from bytes, so a video without one gets a
    // message instead of the editor.
    if (d.path.isEmpty()) {
        showCenterToast(this, L("这个视频暂时不能剪辑"));
        co_return;
    }
    if (!m_editors.trim)
        co_return;
    CoGuard alive(this);
    const std::optional<TrimmedClip> clip = co_await m_editors.trim(this, d);
    if (alive && clip)
        m_state->applyClip(*clip);
}

} // namespace mv
