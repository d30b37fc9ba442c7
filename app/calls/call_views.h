#pragma once
// The call views: the full-screen view of a call (CallOverlay), the floating chip
// (VoiceChip), and the stage that lays either over the home screen and folds between
// them (CallStage). They redraw on each change of the call session.

#include "calls/call_session.h"
#include "core/clock.h"
#include "ui/toolkit/mv_pressable.h"

#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>

#include <functional>

namespace mv {

class CoverFit;

// One round call control: a 56 circle in its colour, a white icon, the label below.
class CallButton : public MvPressable {
    Q_OBJECT
public:
    enum class Glyph { endCall, call, mic, micOff, speaker, ear, camera, cameraOff, flip };
    CallButton(Glyph glyph, QString text, QColor colour, std::function<void()> onTap, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintFace(QPainter &p, const QColor &fill);

    Glyph m_glyph;
    QString m_text;
    QColor m_colour;
    QPixmap m_drawn; // the last look, and what it was drawn for
    QString m_drawnKey;
};

// Paints a call glyph white into the box.
void paintCallGlyph(QPainter &p, CallButton::Glyph glyph, const QRectF &box, const QColor &colour);

// The peer's picture in a call view: fetched at the width it is drawn, asked for once per
// address (and again only for a larger width); the owner repaints when it arrives.
class CallFacePicture {
public:
    // Null until the picture is there (and when the address is no picture's).
    QImage get(QWidget *owner, const QString &address, int width);
    static bool wanted(const QString &address);

private:
    QString m_address;
    int m_width = 0;
    QImage m_image;
};

class CallOverlay : public MvView {
    Q_OBJECT
public:
    static constexpr int64_t kHudMs = 4000;
    static constexpr int kPipW = 120, kPipH = 180;

    // answer: asks for consent before the session accepts (none: accept at once).
    CallOverlay(CallSession *session, std::function<QCoro::Task<bool>(bool video)> consent,
                QWidget *parent = nullptr);
    ~CallOverlay() override;

    void setFold(double t);
    bool folded() const { return m_fold > 0.55; }
    bool hudShown() const { return m_hud || !liveVideo(); }
    bool swapped() const { return m_swapped; }
    QPointF pipPos() const { return {m_pipX, m_pipY}; }
    bool pipShown() const;
    QString status() const;
    // The control buttons now shown, left to right.
    QList<CallButton *> controls() const { return m_controls; }
    void toggleHud();
    void armHud();
    // The permission bar's box, its "go to settings" button at its right; empty while
    // the bar is not shown. It is as tall as its text's lines at the view's width.
    QRectF permissionBar() const;
    // Where the bar's text is drawn, wrapped, inside the bar.
    QRectF permissionTextBox() const;
    // While the full view covers the home screen the keyboard works in it: it takes the
    // focus when it opens or its controls change (the fold button, which only folds).
    void keepFocusInside();
    // Focus given to the covered home screen (a closing menu or dialog handing it back
    // to its opener) comes back into the unfolded view.
    void onFocusChanged(QWidget *now);
    // The call has ended: the keyboard, when it is still in the call's views, goes back
    // to where it was before the view took it.
    void giveFocusBack();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Tab and Shift+Tab stay inside the unfolded view (the home screen is behind it).
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool liveVideo() const;
    bool foldMoving() const { return m_fold > 0 && m_fold < 1; }
    // Whether the main picture is a video; its frame and mirroring.
    bool mainVideo(QImage *frame, bool *mirror) const;
    QSize deviceSize() const;
    void onFrame();
    void offerMainFrame();
    void paintMainVideo(QPainter &p);
    void sync();
    void rebuildControls();
    void layoutChildren();
    void placePip();
    void clampPip();
    void snapPip();
    QRectF pipRect() const;
    // The small picture of a video as painted (rounded, its border around it, kPipMargin
    // wider on each side), drawn again only for a new frame: a fold repaints the view at
    // every step while the frame stays.
    static constexpr double kPipMargin = 2;
    QImage pipPicture(const QImage &frame, bool mirror);
    static void paintPipBorder(QPainter &p, const QRectF &r);
    int settingsButtonWidth() const;
    QRectF permissionBarFor(const QString &text) const;

    QPointer<CallSession> m_session;
    std::function<QCoro::Task<bool>(bool)> m_consent;
    double m_fold = 0;
    bool m_swapped = false;
    double m_pipX = 0, m_pipY = 72;
    bool m_pipPlaced = false;
    bool m_dragging = false, m_pipDown = false, m_pressed = false;
    QPointF m_downAt, m_last;
    bool m_hud = true;
    ClockTimer m_hudTimer;
    ClockTimer m_pressTimer;
    CallPhase m_builtPhase = CallPhase::idle;
    QString m_builtKey;
    QList<CallButton *> m_controls;
    MvPressable *m_foldButton = nullptr;
    MvPressable *m_settingsButton = nullptr;
    CoverFit *m_mainFit = nullptr; // the main video fitted to the view
    QImage m_fullFrame;            // the last frame painted unfolded (shown during a fold)
    CallFacePicture m_face;
    QImage m_pipDrawn;
    QImage m_pipShape, m_pipBorder; // the picture's rounded shape and its border
    qint64 m_pipFrameKey = 0;
    bool m_pipMirror = false;
    bool m_fullMirror = false;
    // The application's focus changes, followed while the overlay is alive.
    QMetaObject::Connection m_focusHook;
    QPointer<QWidget> m_focusBefore;
};

// The folded call of every call but a live video call: avatar, name, status, icon.
class VoiceChip : public MvPressable {
    Q_OBJECT
public:
    explicit VoiceChip(CallSession *session, QWidget *parent = nullptr);
    QString line() const;
    // The width that shows its name and line uncut.
    int wantedWidth() const;
    // The line as painted at the present width (cut with an ellipsis when it does not fit).
    QString shownLine() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<CallSession> m_session;
    CallFacePicture m_face;
};

class CallStage : public MvView {
    Q_OBJECT
public:
    static constexpr double kEdge = 8;
    CallStage(CallSession *session, std::function<QCoro::Task<bool>(bool video)> consent, QWidget *parent = nullptr);

    // The folded window's size.
    QSizeF floatSize() const;
    QPointF floatPos() const { return {m_x, m_y}; }
    double fold() const { return m_fold; }
    // Moves the fold value at once (tests, and the idle phase).
    void setFoldValue(double t);
    void clampFloat();
    // Where a release snaps the window: the nearer side, the centre itself going right.
    void snapToEdge();
    void dragBy(QPointF delta);
    CallOverlay *overlay() const { return m_overlay; }
    VoiceChip *chip() const { return m_chip; }
    double topInset = 0, bottomInset = 0;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void syncFold();
    void relayout();
    bool videoFloat() const;
    bool holdsFocus() const;

    QPointer<CallSession> m_session;
    CallOverlay *m_overlay;
    VoiceChip *m_chip = nullptr;
    MvPressable *m_endButton;
    bool m_focusToFloat = false; // the keyboard was in the full view when it folded
    QVariantAnimation m_foldAnim;
    QVariantAnimation m_snapAnim;
    double m_fold = 0;
    double m_x = 0, m_y = 88, m_fromX = 0, m_toX = 0, m_fromY = 88, m_toY = 88;
    bool m_placed = false;
    bool m_dragging = false;
    QPointF m_downAt, m_last;
};

} // namespace mv
