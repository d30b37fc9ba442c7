#pragma once
// The voice bubble: play button, animated waveform, length and stamp; and the
// conversation's voice player it follows.

#include "ui/kit/bubble_box.h"
#include "ui/kit/kit_pressable.h"

#include <QObject>
#include <QPointer>

class QVariantAnimation;

namespace mv {

// The conversation's voice player: which clip is current, whether it plays, and how
// far. Implemented by the media subsystem; the bubbles redraw when it notifies.
class VoicePlayback : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QString currentKey() const = 0;
    virtual bool isPlaying() const = 0;
    virtual double progress() const = 0; // 0..1 of the current clip
    virtual void toggleUrl(const QString &key, const QString &url) = 0;

signals:
    void changed();
};

// The width of the waveform column: 148 for a second or less, 208 for a minute or
// more, linear between.
double voiceBarWidth(int64_t seconds);
// Minutes ":" seconds, each at least two digits: 125 → "02:05", 3600 → "60:00".
QString voiceLengthText(int64_t seconds);
// Height fraction (0.25..1) of waveform mark i (0..17) at a phase (0..1).
double waveMarkFraction(int i, bool playing, double phase);
// Whether mark i is passed at a progress.
bool waveMarkPassed(int i, double progress);

class Waveform : public MvView {
    Q_OBJECT
public:
    Waveform(bool playing, double progress, bool dots = false, QColor colour = QColor(), QWidget *parent = nullptr);
    ~Waveform() override;

    void setState(bool playing, double progress);
    bool playing() const { return m_playing; }
    double progress() const { return m_progress; }
    double phase() const { return m_phase; }
    bool animating() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_playing;
    double m_progress;
    bool m_dots;
    QColor m_colour;
    double m_phase = 0;
    QPointer<QVariantAnimation> m_anim;
};

class VoicePlayButton;

class VoiceBubble : public MvView {
    Q_OBJECT
public:
    struct Info {
        QString url{};
        int64_t seconds = 0;
        QString time{};
        QString views{};
        int ticks = 0;
        QString status{};
        std::function<void()> onRetry{};
    };
    VoiceBubble(Info info, VoicePlayback *playback, QWidget *parent = nullptr);

    bool playing() const;
    double progress() const;
    Waveform *waveform() const { return m_wave; }
    // The retry control of a failed message with a retry action, else nullptr.
    StampRetry *retry() const { return m_retry; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void sync();
    // The stamp line: its stamp, right edge and middle.
    StampInfo stamp() const;
    double stampRight() const;
    double stampMidY() const;
    Info m_info;
    QPointer<VoicePlayback> m_playback;
    VoicePlayButton *m_button;
    Waveform *m_wave;
    StampRetry *m_retry = nullptr;
};

} // namespace mv
