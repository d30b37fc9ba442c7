#include "chat/chat_widgets.h"

#include "core/lang.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_wallpaper.h"
#include "ui/kit/voice_bubble.h"
#include "ui/toolkit/text_tools.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

constexpr double kRow = 52;
constexpr double kPanelMax = 286;

void drawElided(QPainter &p, const QRectF &box, const QString &text, const QFont &font, const QColor &colour,
                Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    p.setFont(font);
    p.setPen(colour);
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width());
    p.drawText(box, int(align), shown);
}

QColor red() { return QColor(0xEC3F62); }

// Runs a copy of an action: the action may replace the one it was called through.
void runCopy(const std::function<void()> &action)
{
    if (auto copy = action)
        copy();
}

} // namespace

void paintChatGlyph(QPainter &p, ChatGlyph glyph, const QRectF &box, const QColor &colour, double stroke)
{
    p.save();
    const double s = std::min(box.width(), box.height());
    const QRectF b(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    const auto at = [&](double x, double y) { return QPointF(b.left() + x / 24 * s, b.top() + y / 24 * s); };
    QPen pen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.setRenderHint(QPainter::Antialiasing);
    switch (glyph) {
    case ChatGlyph::Microphone: {
        p.drawRoundedRect(QRectF(at(9, 3), at(15, 14)), s * 3 / 24, s * 3 / 24);
        QPainterPath cup;
        cup.moveTo(at(5.5, 11));
        cup.cubicTo(at(5.5, 19), at(18.5, 19), at(18.5, 11));
        p.drawPath(cup);
        p.drawLine(at(12, 17.5), at(12, 21));
        break;
    }
    case ChatGlyph::Paperclip: {
        QPainterPath clip;
        clip.moveTo(at(16, 7));
        clip.lineTo(at(8.5, 14.5));
        clip.cubicTo(at(6.5, 16.5), at(9.5, 19.5), at(11.5, 17.5));
        clip.lineTo(at(19, 10));
        clip.cubicTo(at(22.5, 6.5), at(17.5, 1.5), at(14, 5));
        clip.lineTo(at(6, 13));
        clip.cubicTo(at(1.5, 17.5), at(8, 24), at(12.5, 19.5));
        clip.lineTo(at(18, 14));
        p.drawPath(clip);
        break;
    }
    case ChatGlyph::Reply: {
        QPainterPath r;
        r.moveTo(at(10, 5));
        r.lineTo(at(3.5, 11));
        r.lineTo(at(10, 17));
        p.drawPath(r);
        QPainterPath tail;
        tail.moveTo(at(4, 11));
        tail.lineTo(at(14, 11));
        tail.cubicTo(at(19, 11), at(21, 14), at(21, 19));
        p.drawPath(tail);
        break;
    }
    case ChatGlyph::AtSign: {
        QFont f = uiFont(s / 1.05 / UiEnv::instance().scale() * 0.9, 600);
        f.setPixelSize(int(s * 0.8));
        p.setFont(f);
        p.drawText(b, Qt::AlignCenter, QStringLiteral("@"));
        break;
    }
    case ChatGlyph::ArrowDown:
    case ChatGlyph::ArrowUp: {
        const bool down = glyph == ChatGlyph::ArrowDown;
        p.drawLine(at(12, 4), at(12, 20));
        QPainterPath head;
        head.moveTo(at(5.5, down ? 13.5 : 10.5));
        head.lineTo(at(12, down ? 20 : 4));
        head.lineTo(at(18.5, down ? 13.5 : 10.5));
        p.drawPath(head);
        break;
    }
    case ChatGlyph::Back: {
        p.drawLine(at(4, 12), at(20, 12));
        QPainterPath head;
        head.moveTo(at(11, 5));
        head.lineTo(at(4, 12));
        head.lineTo(at(11, 19));
        p.drawPath(head);
        break;
    }
    case ChatGlyph::Folder: {
        QPainterPath f;
        f.moveTo(at(3, 7));
        f.lineTo(at(3, 18.5));
        f.quadTo(at(3, 20), at(4.5, 20));
        f.lineTo(at(19.5, 20));
        f.quadTo(at(21, 20), at(21, 18.5));
        f.lineTo(at(21, 9.5));
        f.quadTo(at(21, 8), at(19.5, 8));
        f.lineTo(at(11.5, 8));
        f.lineTo(at(9.5, 5));
        f.lineTo(at(4.5, 5));
        f.quadTo(at(3, 5), at(3, 7));
        p.drawPath(f);
        break;
    }
    }
    p.restore();
}

// ---------------------------------------------------------------- ChatIconButton

ChatIconButton::ChatIconButton(const QString &name, std::function<void()> onTap, QWidget *parent)
    : JbFocusPressable(name, std::move(onTap), parent)
{
    setToolTip(name);
}

void ChatIconButton::setIcon(JbIcon icon)
{
    m_icon = icon;
    m_glyph.reset();
    update();
}

void ChatIconButton::setGlyph(ChatGlyph glyph)
{
    m_glyph = glyph;
    m_icon.reset();
    update();
}

void ChatIconButton::setColours(std::optional<QColor> icon, std::optional<QColor> fill)
{
    if (m_colour == icon && m_fill == fill)
        return;
    m_colour = icon;
    m_fill = fill;
    update();
}

void ChatIconButton::setSide(double side, double iconSide)
{
    m_side = side;
    m_iconSide = iconSide;
    updateGeometry();
}

void ChatIconButton::setBadge(int64_t count)
{
    m_badge = count;
    update();
}

QString ChatIconButton::badgeText() const
{
    if (m_badge <= 0)
        return {};
    return m_badge >= 100 ? QStringLiteral("99+") : QString::number(m_badge);
}

QSize ChatIconButton::sizeHint() const { return QSize(dpi(m_side), dpi(m_side)); }

void ChatIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const double side = std::min(r.width(), r.height());
    const QRectF disc(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    double opacity = isActive() ? 1.0 : 0.6;
    p.setOpacity(opacity);
    if (m_fill) {
        p.setPen(Qt::NoPen);
        p.setBrush(*m_fill);
        p.drawEllipse(disc);
    } else if (isHovered() || isPressed()) {
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::hoverWash(this));
        p.drawEllipse(disc);
    }
    const QColor colour = m_colour.value_or(Jb::sub(this));
    const QRectF iconBox(r.center().x() - dp(m_iconSide) / 2, r.center().y() - dp(m_iconSide) / 2, dp(m_iconSide),
                         dp(m_iconSide));
    if (m_icon)
        paintJbIcon(p, *m_icon, iconBox, colour);
    else if (m_glyph)
        paintChatGlyph(p, *m_glyph, iconBox, colour, dp(1.8));
    p.setOpacity(1.0);
    if (m_badge > 0) {
        const QString text = badgeText();
        const QFont f = uiFont(10.5, 600);
        const double w = std::max(dp(16), QFontMetricsF(f).horizontalAdvance(text) + dp(8));
        const QRectF badge(r.right() - w, r.top() + dp(2), w, dp(16));
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::danger());
        p.drawRoundedRect(badge, dp(8), dp(8));
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, text);
    }
    QPainterPath ring;
    ring.addEllipse(disc.adjusted(1, 1, -1, -1));
    paintFocusRing(p, ring);
}

// ---------------------------------------------------------------- FloatJump

FloatJump::FloatJump(ChatGlyph icon, int count, std::function<void()> onTap, QWidget *parent)
    : JbFocusPressable(icon == ChatGlyph::AtSign ? L("提到我的消息") : L("回到最新"), std::move(onTap), parent),
      m_icon(icon), m_count(count)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void FloatJump::setCount(int count)
{
    m_count = count;
    update();
}

QString FloatJump::countText(int count)
{
    if (count <= 0)
        return {};
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

QSize FloatJump::sizeHint() const { return QSize(dpi(46), dpi(52)); }

bool FloatJump::hitTest(const QPointF &at) const
{
    return QRectF(0, height() - dp(46), dp(46), dp(46)).contains(at);
}

void FloatJump::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDark(this);
    const QRectF button(dp(0.5), height() - dp(46) + dp(0.5), dp(45), dp(45));
    for (int i = 3; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int((dark ? 0.5 : 0.2) * 255 / (i * 4))));
        p.drawEllipse(button.translated(0, dp(i)).adjusted(-dp(i) / 2, -dp(i) / 2, dp(i) / 2, dp(i) / 2));
    }
    p.setBrush(isHovered() ? Jb::hover(this) : Jb::surface(this));
    p.setPen(QPen(Jb::line(this), 1));
    p.drawEllipse(button);
    paintChatGlyph(p, m_icon, button.adjusted(dp(12), dp(12), -dp(12), -dp(12)), Jb::sub(this), dp(1.9));
    if (m_count > 0) {
        const QString text = countText(m_count);
        const QFont f = uiFont(12, 600);
        const double w = std::max(dp(20), QFontMetricsF(f).horizontalAdvance(text) + dp(10));
        const QRectF badge((width() - w) / 2, 0, w, dp(20));
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::brand());
        p.drawRoundedRect(badge, dp(10), dp(10));
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, text);
    }
}

// ---------------------------------------------------------------- EmptyChat, DropVeil

namespace {

// The tile and the card of the empty pane, over the chat background.
class EmptyFace : public MvView {
public:
    using MvView::MvView;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = isDark(this);
        const QString text = L("选择一个聊天开始发消息");
        const QFont f = uiFont(14);
        const double cardW = QFontMetricsF(f).horizontalAdvance(text) + dp(36), cardH = dp(40);
        const double top = (height() - (dp(84) + dp(18) + cardH)) / 2;
        const QRectF tile((width() - dp(84)) / 2, top, dp(84), dp(84));
        for (int i = 6; i >= 1; --i) {
            p.setPen(Qt::NoPen);
            p.setBrush(Jb::alpha(Jb::brand(), 0.3 / 6));
            p.drawRoundedRect(tile.translated(0, dp(12) * i / 6).adjusted(-dp(2.5) * i, -dp(1) * i, dp(2.5) * i, dp(2.5) * i),
                              dp(28) + dp(2.5) * i, dp(28) + dp(2.5) * i);
        }
        p.setBrush(Jb::brandGradient(tile));
        p.drawRoundedRect(tile, dp(28), dp(28));
        paintJbIcon(p, JbIcon::Chat, tile.adjusted(dp(22), dp(22), -dp(22), -dp(22)), Qt::white);
        const QRectF card((width() - cardW) / 2, tile.bottom() + dp(18), cardW, cardH);
        p.setBrush(dark ? Jb::alpha(QColor(0x213049), 0.8) : Jb::alpha(Qt::white, 0.9));
        p.drawRoundedRect(card, dp(20), dp(20));
        p.setFont(f);
        p.setPen(Jb::sub(this));
        p.drawText(card, Qt::AlignCenter, text);
    }
};

} // namespace

EmptyChat::EmptyChat(QWidget *parent) : MvView(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new JbWallpaper(new EmptyFace));
}

DropVeil::DropVeil(QWidget *parent) : MvView(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DropVeil::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Jb::alpha(Jb::brand(), 0.85));
    const QString text = L("松手即可发送");
    const QFont f = uiFont(17, 700);
    const double icon = dp(44);
    const double total = icon + dp(14) + QFontMetricsF(f).height();
    const double top = (height() - total) / 2;
    paintJbIcon(p, JbIcon::Download, QRectF((width() - icon) / 2, top, icon, icon), Qt::white);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, top + icon + dp(14), width(), QFontMetricsF(f).height()), Qt::AlignCenter, text);
}

// ---------------------------------------------------------------- PinMeter

PinMeter::PinMeter(QWidget *parent) : MvView(parent) {}

void PinMeter::setPosition(int count, int index)
{
    m_count = count;
    m_index = index;
    update();
}

int PinMeter::segments(int count) { return std::clamp(count, 1, 6); }

int PinMeter::activeSegment(int count, int index)
{
    if (count > 6)
        return std::clamp(index * 6 / count, 0, 5);
    return index;
}

QSize PinMeter::sizeHint() const { return QSize(dpi(3), dpi(36)); }

void PinMeter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int m = segments(m_count);
    const int active = activeSegment(m_count, m_index);
    const double gap = dp(2);
    const double h = (height() - gap * (m - 1)) / m;
    for (int i = 0; i < m; ++i) {
        const QRectF seg(0, i * (h + gap), width(), h);
        p.setPen(Qt::NoPen);
        if (i == active)
            p.setBrush(Jb::brandGradient(seg));
        else
            p.setBrush(Jb::alpha(Jb::sub(this), 0.35));
        p.drawRoundedRect(seg, dp(2), dp(2));
    }
}

// ---------------------------------------------------------------- ChatBar

ChatBar::ChatBar(const QString &name, std::function<void()> onTap, QWidget *parent)
    : JbFocusPressable(name, std::move(onTap), parent)
{
    m_hold.setSingleShot(true);
    m_hold.setInterval(500);
    connect(&m_hold, &QTimer::timeout, this, [this] {
        m_held = true;
        if (onLongPress)
            onLongPress();
    });
}

void ChatBar::setLines(const QString &title, const QString &line)
{
    m_title = title;
    m_line = line;
    update();
}

void ChatBar::setFlash(bool flash)
{
    m_flash = flash;
    update();
}

void ChatBar::setInsets(double left, double right)
{
    m_left = left;
    m_right = right;
    update();
}

QSize ChatBar::sizeHint() const { return QSize(dpi(200), dpi(52)); }

void ChatBar::mousePressEvent(QMouseEvent *event)
{
    m_held = false;
    if (event->button() == Qt::LeftButton && onLongPress)
        m_hold.start();
    JbFocusPressable::mousePressEvent(event);
}

void ChatBar::mouseReleaseEvent(QMouseEvent *event)
{
    m_hold.stop();
    if (m_held) {
        m_held = false;
        event->accept();
        setActive(false);
        JbFocusPressable::mouseReleaseEvent(event);
        setActive(true);
        return;
    }
    JbFocusPressable::mouseReleaseEvent(event);
}

void ChatBar::keyPressEvent(QKeyEvent *event)
{
    // The menu key arrives as a menu event of the keyboard; Shift+F10 does not.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier && onLongPress) {
        event->accept();
        runCopy(onLongPress);
        return;
    }
    JbFocusPressable::keyPressEvent(event);
}

void ChatBar::contextMenuEvent(QContextMenuEvent *event)
{
    if (event->reason() != QContextMenuEvent::Keyboard || !onLongPress) {
        event->ignore();
        return;
    }
    event->accept();
    runCopy(onLongPress);
}

void ChatBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDark(this);
    p.fillRect(rect(), m_flash ? Jb::alpha(Jb::brand(), dark ? 0.24 : 0.14)
                               : (isHovered() ? Jb::hover(this) : Jb::surface(this)));
    p.fillRect(QRectF(0, height() - 1, width(), 1), Jb::line(this));
    const double x = dp(14) + m_left;
    const double w = width() - x - dp(12) - m_right;
    drawElided(p, QRectF(x, dp(8), w, dp(18)), m_title, uiFont(13.5, 600), Jb::accent(this));
    drawElided(p, QRectF(x, dp(27), w, dp(18)), m_line, uiFont(13.5), Jb::ink(this));
}

// ---------------------------------------------------------------- TypingLine

TypingLine::TypingLine(QStringList names, double fontSize, QWidget *parent)
    : MvView(parent), m_names(shownNames(names)), m_fontSize(fontSize)
{
    m_timer.setInterval(420);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_dots = m_dots % 3 + 1;
        update();
    });
    m_timer.start();
}

void TypingLine::setNames(const QStringList &names)
{
    m_names = shownNames(names);
    update();
}

QStringList TypingLine::shownNames(const QStringList &names)
{
    QStringList out;
    for (const QString &n : names.mid(0, 3)) {
        const QString t = n.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

QString TypingLine::namesText() const { return m_names.join(L("和")); }

QSize TypingLine::sizeHint() const { return QSize(dpi(120), dpCeil(m_fontSize * 1.2)); }

void TypingLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = Jb::accent(this);
    const QFont bold = uiFont(m_fontSize, 600);
    const QFont plain = uiFont(m_fontSize, 400);
    const QString tail = L("正在输入%s", QString(m_dots, QLatin1Char('.')));
    const double tailW = QFontMetricsF(plain).horizontalAdvance(L("正在输入%s", QStringLiteral("...")));
    const double room = std::max(0.0, width() - tailW);
    // The names, joined in the lighter weight, into a picture that fades out at its end.
    QImage names(QSize(int(std::ceil(room)), height()) * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    names.setDevicePixelRatio(devicePixelRatioF());
    names.fill(Qt::transparent);
    double used = 0;
    {
        QPainter q(&names);
        q.setRenderHint(QPainter::Antialiasing);
        q.setPen(accent);
        for (int i = 0; i < m_names.size(); ++i) {
            if (i > 0) {
                q.setFont(plain);
                q.drawText(QPointF(used, QFontMetricsF(plain).ascent()), L("和"));
                used += QFontMetricsF(plain).horizontalAdvance(L("和"));
            }
            q.setFont(bold);
            q.drawText(QPointF(used, QFontMetricsF(bold).ascent()), m_names[i]);
            used += QFontMetricsF(bold).horizontalAdvance(m_names[i]);
        }
        if (used > room + 0.5) {
            q.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            QLinearGradient fade(0, 0, room, 0);
            fade.setColorAt(0.55, Qt::black);
            fade.setColorAt(0.82, Qt::black);
            fade.setColorAt(1.0, Qt::transparent);
            q.fillRect(QRectF(0, 0, room, height()), fade);
        }
    }
    p.drawImage(QPointF(0, 0), names);
    p.setFont(plain);
    p.setPen(accent);
    p.drawText(QPointF(std::min(used, room), QFontMetricsF(plain).ascent()), tail);
}

// ---------------------------------------------------------------- VoiceDraftBar

namespace {
const QString kDraftKey = QStringLiteral("voice-draft");
constexpr double kDraftButton = 46;
} // namespace

// The clip in the middle of the voice draft bar: a pill with its waveform and a badge
// holding play or pause and the length; a tap plays or pauses it.
class VoiceDraftClip : public JbFocusPressable {
public:
    VoiceDraftClip(std::function<void()> onTap, QWidget *parent) : JbFocusPressable(QString(), std::move(onTap), parent)
    {
    }

    void set(int seconds, std::shared_ptr<VoicePlayback> playback)
    {
        m_seconds = seconds;
        if (m_playback != playback) {
            disconnect(m_link);
            m_playback = std::move(playback);
            if (m_playback)
                m_link = connect(m_playback.get(), &VoicePlayback::changed, this, [this] {
                    update();
                    if (onChange)
                        onChange();
                });
        }
        update();
    }
    bool current() const { return m_playback && m_playback->currentKey() == kDraftKey; }
    bool playing() const { return current() && m_playback->isPlaying(); }
    std::function<void()> onChange; // the playback started, paused or moved on

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF pill = QRectF(rect()).adjusted(dp(1), dp(1), -dp(1), -dp(1));
        const double radius = pill.height() / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(isPressed() ? Jb::brand().darker(112) : Jb::brand());
        p.drawRoundedRect(pill, radius, radius);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(pill.left() + dp(14), pill.center().y() - dp(8), dp(2), dp(16)), dp(1), dp(1));
        p.drawRoundedRect(QRectF(pill.right() - dp(16), pill.center().y() - dp(8), dp(2), dp(16)), dp(1), dp(1));
        const bool on = playing();
        const double progress = current() ? m_playback->progress() : 0.0;
        const QRectF wave(pill.left() + dp(26), pill.center().y() - dp(9), pill.width() - dp(52), dp(18));
        const int marks = 36;
        for (int i = 0; i < marks; ++i) {
            const double f = waveMarkFraction(i % 18, on, 0.0);
            const double h = wave.height() * f;
            const double x = wave.left() + (i + 0.5) * wave.width() / marks;
            p.setBrush(Jb::alpha(Qt::white, (double(i) / marks) < progress ? 1.0 : 0.75));
            p.drawRoundedRect(QRectF(x - dp(1), wave.center().y() - h / 2, dp(2), h), dp(1), dp(1));
        }
        const QString len = VoiceDraftBar::lengthText(m_seconds);
        const QFont f = uiFont(13, 700);
        const double bw = QFontMetricsF(f).horizontalAdvance(len) + dp(40);
        const QRectF badge(pill.center().x() - bw / 2, pill.center().y() - dp(13), bw, dp(26));
        p.setBrush(QColor(0x0B45EA));
        p.drawRoundedRect(badge, dp(13), dp(13));
        const QRectF icon(badge.left() + dp(8), badge.center().y() - dp(7), dp(14), dp(14));
        p.setBrush(Qt::white);
        if (on) {
            p.drawRect(QRectF(icon.left() + dp(2), icon.top(), dp(3.5), icon.height()));
            p.drawRect(QRectF(icon.right() - dp(5.5), icon.top(), dp(3.5), icon.height()));
        } else {
            QPolygonF tri;
            tri << icon.topLeft() + QPointF(dp(2), 0) << QPointF(icon.right(), icon.center().y())
                << icon.bottomLeft() + QPointF(dp(2), 0);
            p.drawPolygon(tri);
        }
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(badge.adjusted(dp(26), 0, -dp(8), 0), Qt::AlignCenter, len);
        QPainterPath ring;
        ring.addRoundedRect(pill, radius, radius);
        paintFocusRing(p, ring);
    }

private:
    int m_seconds = 0;
    std::shared_ptr<VoicePlayback> m_playback;
    QMetaObject::Connection m_link;
};

namespace {
// A round white-on-colour button of the voice draft bar.
ChatIconButton *draftButton(JbIcon icon, const QColor &fill, double iconSide, std::function<void()> onTap,
                            QWidget *parent)
{
    auto *b = new ChatIconButton(QString(), std::move(onTap), parent);
    b->setIcon(icon);
    b->setColours(QColor(Qt::white), fill);
    b->setSide(kDraftButton, iconSide);
    return b;
}
} // namespace

VoiceDraftBar::VoiceDraftBar(QWidget *parent) : MvView(parent)
{
    m_delete = draftButton(JbIcon::Trash, QColor(0x3A4658), kDraftButton - 26, [this] { runCopy(m_onDelete); }, this);
    m_clip = new VoiceDraftClip([this] { runCopy(m_onPlay); }, this);
    m_clip->onChange = [this] { relabel(); };
    m_send = draftButton(JbIcon::Send, Jb::brand(), kDraftButton - 24, [this] { runCopy(m_onSend); }, this);
    relabel();
}

void VoiceDraftBar::setDraft(int seconds, std::shared_ptr<VoicePlayback> playback, std::function<void()> onPlay,
                             std::function<void()> onDelete, std::function<void()> onSend)
{
    m_onPlay = std::move(onPlay);
    m_onDelete = std::move(onDelete);
    m_onSend = std::move(onSend);
    m_delete->setActive(bool(m_onDelete));
    m_clip->setActive(bool(m_onPlay));
    m_send->setActive(bool(m_onSend));
    m_clip->set(seconds, std::move(playback));
    relabel();
}

void VoiceDraftBar::relabel()
{
    // Named again on every refresh, so a change of language reaches them.
    m_delete->setLabel(L("删除"));
    m_delete->setToolTip(m_delete->label());
    m_clip->setLabel(m_clip->playing() ? L("暂停") : L("播放"));
    m_send->setLabel(L("发送"));
    m_send->setToolTip(m_send->label());
}

QString VoiceDraftBar::lengthText(int seconds)
{
    seconds = std::max(0, seconds);
    return QString::number(seconds / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

bool VoiceDraftBar::playing() const { return m_clip->playing(); }

MvPressable *VoiceDraftBar::deleteButton() const { return m_delete; }
MvPressable *VoiceDraftBar::playButton() const { return m_clip; }
MvPressable *VoiceDraftBar::sendButton() const { return m_send; }

QSize VoiceDraftBar::sizeHint() const { return QSize(dpi(300), dpi(56)); }

void VoiceDraftBar::resizeEvent(QResizeEvent *) { place(); }

void VoiceDraftBar::place()
{
    const double side = dp(kDraftButton);
    const double y = (height() - side) / 2;
    const QRectF del(dp(12), y, side, side);
    const QRectF send(width() - dp(12) - side, y, side, side);
    m_delete->setGeometry(del.toAlignedRect());
    m_send->setGeometry(send.toAlignedRect());
    m_clip->setGeometry(QRectF(QPointF(del.right() + dp(10), y), QPointF(send.left() - dp(10), y + side)).toAlignedRect());
}

// ---------------------------------------------------------------- RecordingBanner

RecordingBanner::RecordingBanner(QWidget *parent) : MvView(parent)
{
    m_ticker.setCallback([this] { update(); });
    m_pulse.setInterval(35);
    connect(&m_pulse, &QTimer::timeout, this, [this] {
        m_phase = std::fmod(m_phase + 35.0 / 1400.0, 1.0);
        update();
    });
    restart();
}

void RecordingBanner::restart()
{
    m_startedMs = nowMs();
    m_phase = 0;
    if (isVisible()) {
        m_ticker.start(1000, true);
        m_pulse.start();
    }
    update();
}

int RecordingBanner::seconds() const { return int(std::max<int64_t>(0, nowMs() - m_startedMs) / 1000); }

void RecordingBanner::showEvent(QShowEvent *event)
{
    MvView::showEvent(event);
    m_ticker.start(1000, true);
    m_pulse.start();
}

void RecordingBanner::hideEvent(QHideEvent *event)
{
    m_ticker.stop();
    m_pulse.stop();
    MvView::hideEvent(event);
}

QString RecordingBanner::label() const { return L("正在录音 %s", VoiceDraftBar::lengthText(seconds())); }

QString RecordingBanner::hint() const
{
    const int s = seconds();
    if (s < 540)
        return L("松手结束");
    return L("还剩 %s 秒", std::max(0, 600 - s));
}

void RecordingBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // 700 ms each way between 0.35 and 1.0.
    const double tri = m_phase < 0.5 ? m_phase * 2 : (1 - m_phase) * 2;
    const double cy = height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(Jb::alpha(red(), 0.35 + 0.65 * tri));
    p.drawEllipse(QRectF(dp(8), cy - dp(7), dp(14), dp(14)));
    const QString label = this->label();
    const QFont f = uiFont(14.5, 600);
    p.setFont(f);
    p.setPen(Jb::accent(this));
    const double lw = QFontMetricsF(f).horizontalAdvance(label);
    p.drawText(QRectF(dp(30), 0, lw + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    const bool late = seconds() >= 540;
    p.setFont(uiFont(13));
    p.setPen(late ? red() : Jb::sub(this));
    p.drawText(QRectF(dp(30) + lw, 0, width() - dp(30) - lw, height()), Qt::AlignCenter, hint());
}

// ---------------------------------------------------------------- MicWaves

MicWaves::MicWaves(QWidget *parent) : MvView(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_frame.setInterval(16);
    connect(&m_frame, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void MicWaves::showEvent(QShowEvent *event)
{
    MvView::showEvent(event);
    m_frame.start();
}

void MicWaves::hideEvent(QHideEvent *event)
{
    m_frame.stop();
    MvView::hideEvent(event);
}

void MicWaves::paintFrame(QPainter &p, const QPointF &c, double t) const
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, int(0.45 * 255)), dp(22)));
    p.drawEllipse(c, dp(46), dp(46));
    for (int i = 0; i < 3; ++i) {
        const double m = std::fmod(i / 3.0 + t, 1.0);
        p.setPen(QPen(Jb::alpha(red(), (1 - m) * 0.5), dp(14 - 8 * m)));
        p.drawEllipse(c, dp(40 + 92 * m), dp(40 + 92 * m));
    }
}

void MicWaves::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const double t = std::fmod(double(QDateTime::currentMSecsSinceEpoch() % 1400) / 1400.0, 1.0);
    paintFrame(p, rect().center(), t);
}

// ---------------------------------------------------------------- MentionPanel

// One person of the mention picker: face, name, role and the line under it, on the pick
// colour while it is the highlighted one. A tap (or Enter, Space) picks the person; the
// pointer over it or the keyboard on it highlights it.
class MentionRow : public JbFocusPressable {
public:
    MentionRow(MentionPanel *panel, int position)
        : JbFocusPressable(QString(), {}, panel), m_panel(panel), m_position(position)
    {
        setOnTap([this] {
            if (m_position < m_panel->m_rows.size() && m_panel->onPick)
                m_panel->onPick(m_panel->m_rows.at(m_position));
        });
        setActive(true);
        // A click leaves the keyboard in the composer the picker belongs to.
        setFocusPolicy(Qt::TabFocus);
    }

    void refresh()
    {
        const Mention &m = m_panel->m_rows.at(m_position);
        setLabel(m.role.isEmpty() ? m.label : m.label + QLatin1Char(' ') + m.role);
        setAccessibleDescription(MentionPanel::subline(m));
        update();
    }

protected:
    // Only the part inside the card counts; the rest is scrolled out of sight.
    bool hitTest(const QPointF &at) const override { return card().contains(at) && rect().contains(at.toPoint()); }

    void feedback(Feedback kind, const QPointF &) override
    {
        if (kind == Feedback::HoverOn && m_position != m_panel->m_index && m_panel->onHover)
            m_panel->onHover(m_position);
    }

    void focusInEvent(QFocusEvent *event) override
    {
        JbFocusPressable::focusInEvent(event);
        m_panel->showRow(m_position);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = isDark(this);
        QPainterPath clip;
        clip.addRoundedRect(card(), dp(14), dp(14));
        p.setClipPath(clip);
        const QRectF row = rect();
        const Mention &m = m_panel->m_rows.at(m_position);
        if (m_position == m_panel->m_index)
            p.fillRect(row, Jb::pick(this));
        const QRectF face(row.left() + dp(12), row.center().y() - dp(17), dp(34), dp(34));
        if (m.isAll()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Jb::brand());
            p.drawEllipse(face);
            paintJbIcon(p, JbIcon::People, face.adjusted(dp(8), dp(8), -dp(8), -dp(8)), Qt::white);
        } else {
            JbAvatar::paint(p, face, m.label, QImage(), std::nullopt, false, dark, !m.face.isEmpty());
        }
        const double x = face.right() + dp(10);
        double right = row.right() - dp(12);
        if (!m.role.isEmpty()) {
            const QFont rf = uiFont(12, 500);
            const double rw = QFontMetricsF(rf).horizontalAdvance(m.role);
            drawElided(p, QRectF(right - rw, row.top(), rw + 1, row.height()), m.role, rf, Jb::sub(this));
            right -= rw + dp(10);
        }
        drawElided(p, QRectF(x, row.top() + dp(7), right - x, dp(20)), m.label, uiFont(15, 500), Jb::ink(this));
        drawElided(p, QRectF(x, row.top() + dp(28), right - x, dp(17)), MentionPanel::subline(m), uiFont(12.5),
                   Jb::sub(this));
        QPainterPath ring;
        ring.addRoundedRect(row.adjusted(dp(2), dp(2), -dp(2), -dp(2)), dp(10), dp(10));
        paintFocusRing(p, ring);
    }

private:
    // The panel's card in this row's coordinates.
    QRectF card() const { return m_panel->cardRect().translated(-QPointF(pos())); }

    MentionPanel *m_panel;
    int m_position;
};

MentionPanel::MentionPanel(QWidget *parent) : MvView(parent) { setFocusPolicy(Qt::NoFocus); }

QRectF MentionPanel::cardRect() const { return QRectF(rect()).adjusted(dp(6), dp(2), -dp(6), -dp(8)); }

void MentionPanel::setRows(QList<Mention> rows, int index)
{
    m_rows = std::move(rows);
    m_index = m_rows.isEmpty() ? 0 : std::clamp(index, 0, int(m_rows.size()) - 1);
    while (m_controls.size() < m_rows.size())
        m_controls << new MentionRow(this, int(m_controls.size()));
    for (int i = 0; i < m_controls.size(); ++i) {
        if (i < m_rows.size())
            m_controls.at(i)->refresh();
        m_controls.at(i)->setVisible(i < m_rows.size());
    }
    setScroll(m_scroll);
    update();
}

MvPressable *MentionPanel::rowControl(int index) const
{
    return index >= 0 && index < m_rows.size() ? m_controls.at(index) : nullptr;
}

int MentionPanel::panelHeight() const { return int(std::min(dp(kPanelMax), m_rows.size() * dp(kRow))); }

void MentionPanel::setScroll(double scroll)
{
    m_scroll = std::clamp(scroll, 0.0, std::max(0.0, m_rows.size() * dp(kRow) - panelHeight()));
    place();
}

void MentionPanel::place()
{
    const QRectF card = cardRect();
    for (int i = 0; i < m_rows.size() && i < m_controls.size(); ++i) {
        const double top = card.top() + i * dp(kRow) - m_scroll;
        m_controls.at(i)->setGeometry(QRectF(card.left(), top, card.width(), dp(kRow)).toAlignedRect());
    }
}

void MentionPanel::resizeEvent(QResizeEvent *) { place(); }

void MentionPanel::showRow(int index)
{
    if (index < 0) {
        setScroll(0);
        return;
    }
    const double top = index * dp(kRow);
    const double bottom = top + dp(kRow);
    if (top < m_scroll)
        setScroll(top);
    else if (bottom > m_scroll + panelHeight())
        setScroll(bottom - panelHeight());
}

QString MentionPanel::subline(const Mention &m)
{
    if (m.isAll())
        return L("提醒群里的每一个人");
    if (m.name.isEmpty() || m.name == m.label)
        return QStringLiteral("ID ") + m.userID;
    return L("昵称 %s · ID %s", m.name, m.userID);
}

void MentionPanel::wheelEvent(QWheelEvent *event) { setScroll(m_scroll - event->angleDelta().y() / 2.0); }

void MentionPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDark(this);
    const QRectF card = cardRect();
    for (int i = 6; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int((dark ? 0.5 : 0.18) * 255 / 14)));
        p.drawRoundedRect(card.adjusted(-i * 0.8, -i * 0.3, i * 0.8, i * 1.2), dp(14) + i, dp(14) + i);
    }
    p.setBrush(Jb::surface(this));
    p.drawRoundedRect(card, dp(14), dp(14));
}

} // namespace mv
