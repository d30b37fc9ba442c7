/*
 * Draws a voice message and keeps it in step with the conversation's player. A tap on the button
 * asks the player to toggle the clip; the bubble changes nothing itself then, but waits for the
 * player's changed signal, on which sync() reads the player again and pushes the result into the
 * button and the waveform. The url doubles as the clip's key, so bubbles with the same url show
 * the same state. Layout and painting each work out the same offsets from the clip's length and
 * the view's height, so a change to one needs the same change in the other.
 */
#include "ui/kit/voice_bubble.h"

#include "ui/kit/jb_style.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mv {

double voiceBarWidth(int64_t seconds)
{
    // Clamping to 1..60 leaves 59 steps for the 60 units of growth: 30 s gives 148 + 29 * 60 / 59,
    // about 177.5.
    const double s = double(std::clamp<int64_t>(seconds, 1, 60));
    return 148 + (s - 1) * 60.0 / 59.0;
}

QString voiceLengthText(int64_t seconds)
{
    // A negative length reads as "00:00".
    const int64_t s = std::max<int64_t>(0, seconds);
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

double waveMarkFraction(int i, bool playing, double phase)
{
    // A fixed pattern that looks irregular and repeats after ten marks: i = 0, 1, 2 give
    // remainders 0, 7, 4 and so about 0.35, 0.74, 0.57.
    double f = double((17 * i) % 10) / 18.0 + 0.35;
    // Adds 0 to 0.25. The offset of i radians makes neighbours peak at different times, and phases
    // 0 and 1 give the same height, so the loop has no jump.
    if (playing)
        f += (std::sin(i + phase * 2 * std::numbers::pi) * 0.5 + 0.5) * 0.25;
    // The tallest resting mark is 0.85, which the wave can lift to 1.1; the upper limit keeps it
    // inside the view.
    return std::clamp(f, 0.25, 1.0);
}

// A mark counts once progress reaches the end of its eighteenth: at 0.5 marks 0 to 8 are passed,
// at 0 none.
bool waveMarkPassed(int i, double progress) { return progress >= double(i + 1) / 18.0; }

// --- Waveform ---

Waveform::Waveform(bool playing, double progress, bool dots, QColor colour, QWidget *parent)
    : MvView(parent), m_playing(!playing), m_progress(progress), m_dots(dots),
      m_colour(colour.isValid() ? colour : QColor(Qt::white))
{
    setAttribute(Qt::WA_NoSystemBackground);
    // m_playing was initialised to the opposite value, so this first call counts as a change and
    // requests a paint.
    setState(playing, progress);
}

Waveform::~Waveform()
{
    if (m_anim)
        m_anim->stop();
}

bool Waveform::animating() const { return m_anim && m_anim->state() == QAbstractAnimation::Running; }

void Waveform::setState(bool playing, double progress)
{
    const bool changed = playing != m_playing || progress != m_progress;
    m_playing = playing;
    m_progress = progress;
    // Starting and pausing go by the animation's own state, not by changed, so repeating a state
    // does not restart the wave.
    if (playing && !animating()) {
        if (!m_anim) {
            m_anim = new QVariantAnimation(this);
            m_anim->setStartValue(0.0);
            m_anim->setEndValue(1.0);
            m_anim->setDuration(700);
            m_anim->setLoopCount(-1);
            connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
                m_phase = v.toDouble();
                update();
            });
        }
        m_anim->start();
    } else if (!playing && animating()) {
        m_anim->pause(); // the phase keeps its value
    }
    if (changed)
        update();
}

QSize Waveform::sizeHint() const { return QSize(dpi(148), dpi(22)); }

void Waveform::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double W = width(), H = height();
    for (int i = 0; i < 18; ++i) {
        // The centre of one of 18 equal columns: at a width of 180 the marks sit at 5, 15 and so
        // on to 175.
        const double x = (i + 0.5) * W / 18;
        const bool passed = waveMarkPassed(i, m_progress);
        if (m_dots) {
            QColor c = m_colour;
            if (!passed)
                c.setAlphaF(0.7);
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            const double r = dp(passed ? 2.2 : 1.6);
            p.drawEllipse(QPointF(x, H / 2), r, r);
        } else {
            const double h = H * waveMarkFraction(i, m_playing, m_phase);
            // The bars have fixed colours; m_colour applies to the dots only.
            p.setPen(QPen(passed ? QColor(0x1A7FFB) : QColor(0x8E9BA7), dp(2.4), Qt::SolidLine, Qt::RoundCap));
            // The round caps reach half the pen's width (1.2) past each end, so the line is
            // shortened by that much to keep the whole mark h high.
            p.drawLine(QPointF(x, (H - h) / 2 + dp(1.2)), QPointF(x, (H + h) / 2 - dp(1.2)));
        }
    }
}

// --- The play button ---

class VoicePlayButton : public JbFocusPressable {
public:
    VoicePlayButton(std::function<void()> onTap) : JbFocusPressable(QString(), std::move(onTap)) {}
    // Set by VoiceBubble::sync(), which also requests the repaint; setting it alone redraws
    // nothing.
    bool playing = false;
    QSize sizeHint() const override { return QSize(dpi(42), dpi(42)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        const QRectF r(0, 0, dp(42), dp(42));
        p.setPen(Qt::NoPen);
        QColor fill = d ? QColor(Qt::white) : QColor(0x1A7FFB);
        if (isPressed())
            fill = fill.darker(110);
        p.setBrush(fill);
        p.drawEllipse(r);
        const QColor ink = d ? QColor(0x4A8AC7) : QColor(Qt::white);
        p.setBrush(ink);
        const QPointF c = r.center();
        // The icon is laid out on a 24-unit grid drawn at 28: the pause bars span -5.5 to -1.5 and
        // 1.5 to 5.5 units around the centre.
        const double s = dp(28) / 24.0;
        if (playing) {
            p.drawRoundedRect(QRectF(c.x() - 5.5 * s, c.y() - 7 * s, 4 * s, 14 * s), 1.2 * s, 1.2 * s);
            p.drawRoundedRect(QRectF(c.x() + 1.5 * s, c.y() - 7 * s, 4 * s, 14 * s), 1.2 * s, 1.2 * s);
        } else {
            QPainterPath tri;
            tri.moveTo(c.x() - 4 * s, c.y() - 7.5 * s);
            tri.lineTo(c.x() + 7.5 * s, c.y());
            tri.lineTo(c.x() - 4 * s, c.y() + 7.5 * s);
            tri.closeSubpath();
            // The outline in the fill's colour rounds the triangle's corners and widens it by 0.8
            // units on each side.
            p.setPen(QPen(ink, 1.6 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(tri);
        }
        QPainterPath ring;
        ring.addEllipse(r.adjusted(-dp(1), -dp(1), dp(1), dp(1)));
        paintFocusRing(p, ring);
    }
};

// --- VoiceBubble ---

VoiceBubble::VoiceBubble(Info info, VoicePlayback *playback, QWidget *parent)
    : MvView(parent), m_info(std::move(info)), m_playback(playback)
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_button = new VoicePlayButton([this] {
        // Checked at the tap: m_playback turns null when the player is destroyed, and the tap then
        // does nothing.
        if (m_playback && !m_info.url.isEmpty())
            m_playback->toggleUrl(m_info.url, m_info.url);
    });
    m_button->setParent(this);
    m_button->setAccessibleName(voiceLengthText(m_info.seconds));
    m_wave = new Waveform(false, 0, false, QColor(), this);
    if (m_info.onRetry && m_info.status == QLatin1String("failed"))
        m_retry = new StampRetry(m_info.onRetry, this);
    if (m_playback)
        connect(m_playback, &VoicePlayback::changed, this, &VoiceBubble::sync);
    // The clip may already be current when the bubble is built, and no signal would announce that.
    sync();
}

bool VoiceBubble::playing() const
{
    return m_playback && m_playback->currentKey() == m_info.url && m_playback->isPlaying();
}

double VoiceBubble::progress() const
{
    // While another clip is current this one shows no progress, even if it was partly played
    // before.
    return m_playback && m_playback->currentKey() == m_info.url ? m_playback->progress() : 0.0;
}

void VoiceBubble::sync()
{
    m_button->playing = playing();
    m_button->update();
    m_wave->setState(playing(), progress());
    update();
}

QSize VoiceBubble::sizeHint() const { return QSize(dpi(42 + 8) + dpCeil(voiceBarWidth(m_info.seconds)), dpi(42)); }

void VoiceBubble::resizeEvent(QResizeEvent *)
{
    m_button->setGeometry(0, (height() - dpi(42)) / 2, dpi(42), dpi(42));
    m_wave->setGeometry(dpi(50), (height() - dpi(42)) / 2 + dpi(1), dpi(voiceBarWidth(m_info.seconds)), dpi(22));
    // Placed from the same stamp values that paintEvent() draws with, so the control lies over the
    // painted mark.
    if (m_retry)
        m_retry->placeOver(stampRetryRect(stamp(), stampRight(), stampMidY()));
}

StampInfo VoiceBubble::stamp() const
{
    const bool d = dark();
    StampInfo s;
    s.views = m_info.views;
    s.time = m_info.time;
    s.status = m_info.status;
    s.ticks = m_info.ticks;
    s.timeColour = d ? QColor(0xD6E6F5) : Jb::sub(d);
    s.readColour = d ? QColor(Qt::white) : QColor(0x3D8DE0);
    s.errorColour = QColor(0xFF8A80);
    s.timeSize = 12;
    s.timeWeight = 500;
    s.errorSize = 15;
    return s;
}

double VoiceBubble::stampRight() const { return dp(50) + dp(voiceBarWidth(m_info.seconds)); }

// Must match top + lineH / 2 in paintEvent(): 1 + 22 + 2 + 8 = 33 logical units below the top of
// the centred 42-high block.
double VoiceBubble::stampMidY() const { return (height() - dp(42)) / 2 + dp(1) + dp(22) + dp(2) + dp(16) / 2; }

void VoiceBubble::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const QColor main = d ? QColor(Qt::white) : QColor(0x3D8DE0);
    const double x = dp(50), w = dp(voiceBarWidth(m_info.seconds));
    const double top = (height() - dp(42)) / 2 + dp(1) + dp(22) + dp(2);
    const double lineH = dp(16);
    p.setPen(main);
    p.setFont(uiFont(13, 500));
    p.drawText(QRectF(x, top, w, lineH), Qt::AlignLeft | Qt::AlignVCenter,
               voiceLengthText(m_info.seconds) + QStringLiteral(" •"));
    paintStamp(p, stamp(), x + w, top + lineH / 2);
}

} // namespace mv
