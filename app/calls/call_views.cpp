/*
 * Paints the call and takes its input, as a full view or as a small floating card. CallStage holds
 * a CallOverlay and a VoiceChip and moves one fold value between 0 (full) and 1 (floating);
 * relayout() derives geometry, visibility and mask from it. The session's changed signal leads to
 * sync() in the overlay and syncFold() in the stage, while videoFrame leads to onFrame(), which
 * has a CoverFit prepare the picture before the repaint. Buttons act on the session, and its next
 * change brings the views up to date.
 */
#include "calls/call_views.h"

#include "calls/call_texts.h"
#include "calls/cover_fit.h"
#include "core/detached.h"
#include "core/lang.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_icons.h"
#include "ui/toolkit/net_image.h"

#include <QApplication>
#include <QEasingCurve>
#include <QShowEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace mv {

namespace {

const QColor kStageDark(0x10, 0x16, 0x22);
const QColor kPipFill(0x1c, 0x24, 0x33);

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Fills the box and cuts what sticks out. A 640x480 picture in a 100x100 box is scaled to about
// 133x100, centred, and loses about 17 on each side. A null image draws nothing.
void drawCover(QPainter &p, const QImage &image, const QRectF &box, bool mirror)
{
    if (image.isNull())
        return;
    const QSizeF scaled = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    QRectF target(QPointF(0, 0), scaled);
    target.moveCenter(box.center());
    p.save();
    p.setClipRect(box);
    // Maps x to 2 * centre - x, so the box falls on itself; the clip was set before and is not
    // turned.
    if (mirror) {
        p.translate(box.center().x() * 2, 0);
        p.scale(-1, 1);
    }
    p.drawImage(target, image);
    p.restore();
}

// The picture is asked for in device pixels, rounded up so that it does not fall short of the box.
// In a live call a muted peer's face is darkened and gets the microphone-off glyph, smaller on a
// small face.
void drawPeerFace(QPainter &p, const CallSession &c, const QRectF &box, bool dark, QWidget *owner,
                  CallFacePicture &picture)
{
    const int width = int(std::ceil(box.width() * owner->devicePixelRatioF()));
    JbAvatar::paint(p, box, c.title(), picture.get(owner, c.face(), width), std::nullopt, false, dark,
                    CallFacePicture::wanted(c.face()));
    if (c.phase() == CallPhase::live && !c.peerMic()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 120));
        p.drawEllipse(box);
        const double s = box.width() >= dp(80) ? dp(32) : dp(16);
        paintCallGlyph(p, CallButton::Glyph::micOff, QRectF(box.center() - QPointF(s / 2, s / 2), QSizeF(s, s)),
                       Qt::white);
    }
}

} // namespace

// Only an address that starts with http is loaded; drawPeerFace() and VoiceChip pass the same
// answer on to JbAvatar::paint().
bool CallFacePicture::wanted(const QString &address) { return address.trimmed().startsWith(QLatin1String("http")); }

// Returns the picture held now, null until one has come, and starts a load when the address is new
// or a larger width is needed. After 96, a call for 44 uses what is there; after 44, a call for 96
// loads again.
QImage CallFacePicture::get(QWidget *owner, const QString &address, int width)
{
    if (address != m_address) {
        m_address = address;
        m_width = 0;
        m_image = QImage();
    }
    if (!wanted(address) || width <= m_width)
        return m_image;
    // Noted before the load, not after it: repaints that come while it runs would otherwise start
    // it again. A failed load is not repeated at this width either.
    m_width = width;
    loadNetImage(address, width, owner, [this, owner, address](const QImage &image) {
        // A failed picture keeps the coloured circle; a late one for an old address is dropped.
        if (image.isNull() || address != m_address)
            return;
        m_image = image;
        owner->update();
    });
    return m_image;
}

// ---------------------------------------------------------------- glyphs

void paintCallGlyph(QPainter &p, CallButton::Glyph g, const QRectF &box, const QColor &colour)
{
    using G = CallButton::Glyph;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double w = box.width();
    // A twelfth of the glyph, but not below 1.5: a width of 24 gives 2, a width of 12 gives 1.5.
    QPen pen(colour, std::max(1.5, w / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF c = box.center();
    switch (g) {
    case G::endCall:
        // Turns the handset by 135 degrees about the middle of the box; without the two moves it
        // would turn about the painter's origin.
        p.translate(c);
        p.rotate(135);
        p.translate(-c);
        paintJbIcon(p, JbIcon::Phone, box, colour);
        break;
    case G::call: paintJbIcon(p, JbIcon::Phone, box, colour); break;
    case G::camera:
    case G::cameraOff: paintJbIcon(p, JbIcon::Video, box, colour); break;
    case G::flip: paintJbIcon(p, JbIcon::Camera, box, colour); break;
    case G::speaker: {
        // A speaker with its sound going out (the kit's speaker is the muted one).
        const double u = w / 24.0;
        // Points are given on a 24 by 24 grid and scaled to the box.
        const auto at = [&](double x, double y) { return box.topLeft() + QPointF(x * u, y * u); };
        p.setBrush(colour);
        p.drawPolygon(QPolygonF{at(3, 9), at(7, 9), at(12, 4.5), at(12, 19.5), at(7, 15), at(3, 15)});
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree: each arc runs from -50 to +50 degrees,
        // to the right of the cone.
        for (const double r : {4.0, 8.0})
            p.drawArc(QRectF(at(12 - r, 12 - r), QSizeF(2 * r * u, 2 * r * u)), -50 * 16, 100 * 16);
        break;
    }
    case G::ear: {
        QPainterPath ear;
        ear.moveTo(c + QPointF(-w * 0.15, w * 0.35));
        ear.cubicTo(c + QPointF(-w * 0.45, -w * 0.1), c + QPointF(-w * 0.1, -w * 0.45), c + QPointF(w * 0.2, -w * 0.3));
        ear.cubicTo(c + QPointF(w * 0.4, -w * 0.15), c + QPointF(w * 0.25, w * 0.1), c + QPointF(w * 0.05, w * 0.2));
        p.drawPath(ear);
        break;
    }
    case G::mic:
    case G::micOff: {
        const QRectF body(c.x() - w * 0.14, box.top() + w * 0.12, w * 0.28, w * 0.46);
        p.drawRoundedRect(body, w * 0.14, w * 0.14);
        p.drawArc(QRectF(c.x() - w * 0.26, box.top() + w * 0.3, w * 0.52, w * 0.42), 200 * 16, 140 * 16);
        p.drawLine(QPointF(c.x(), box.top() + w * 0.72), QPointF(c.x(), box.top() + w * 0.86));
        break;
    }
    }
    // The off glyphs are the plain drawings above with this stroke laid across them.
    if (g == G::micOff || g == G::cameraOff)
        p.drawLine(box.topLeft() + QPointF(w * 0.15, w * 0.15), box.bottomRight() - QPointF(w * 0.15, w * 0.15));
    p.restore();
}

// ---------------------------------------------------------------- button

CallButton::CallButton(Glyph glyph, QString text, QColor colour, std::function<void()> onTap, QWidget *parent)
    : MvPressable(std::move(onTap), parent), m_glyph(glyph), m_text(std::move(text)), m_colour(colour)
{
    setLabel(m_text);
    setFixedSize(sizeHint());
}

QSize CallButton::sizeHint() const { return QSize(dpi(76), dpi(82)); }

void CallButton::paintEvent(QPaintEvent *)
{
    // Drawn once per look and kept: the buttons lie over the video, which repaints
    // beneath them with every frame.
    QColor fill = m_colour;
    if (isPressed())
        fill = fill.darker(120);
    else if (isHovered() || hasKeyboardFocus())
        fill = fill.lighter(115);
    const qreal dpr = devicePixelRatioF();
    // The key must hold everything paintFace() draws from that can change, or an old picture stays
    // on screen. The glyph is not part of it, as it is set in the constructor.
    const QString key = QStringLiteral("%1/%2/%3/%4/%5/%6").arg(fill.rgba()).arg(hasKeyboardFocus()).arg(width())
                            .arg(height()).arg(dpr).arg(m_text);
    if (key != m_drawnKey || m_drawn.isNull()) {
        // Made in device pixels: 100 wide at a ratio of 1.5 gives 150, so glyph and text stay
        // sharp.
        m_drawn = QPixmap((QSizeF(size()) * dpr).toSize());
        m_drawn.setDevicePixelRatio(dpr);
        m_drawn.fill(Qt::transparent);
        QPainter p(&m_drawn);
        paintFace(p, fill);
        m_drawnKey = key;
    }
    QPainter(this).drawPixmap(0, 0, m_drawn);
}

void CallButton::paintFace(QPainter &p, const QColor &fill)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle((width() - dp(56)) / 2, 0, dp(56), dp(56));
    p.setPen(hasKeyboardFocus() ? QPen(Qt::white, dp(2)) : Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(circle);
    paintCallGlyph(p, m_glyph, circle.adjusted(dp(16), dp(16), -dp(16), -dp(16)), Qt::white);
    p.setPen(Qt::white);
    p.setFont(uiFont(12));
    p.drawText(QRectF(0, dp(60), width(), dp(20)), Qt::AlignHCenter | Qt::AlignTop,
               p.fontMetrics().elidedText(m_text, Qt::ElideRight, width()));
}

// ---------------------------------------------------------------- overlay

CallOverlay::CallOverlay(CallSession *session, std::function<QCoro::Task<bool>(bool)> consent, QWidget *parent)
    : MvView(parent), m_session(session), m_consent(std::move(consent))
{
    setAccessibleName(L("通话"));
    // The controls go when this timer runs out; armHud() starts it only in a live video call.
    m_hudTimer.setCallback([this] {
        m_hud = false;
        layoutChildren();
        update();
    });
    m_pressTimer.setCallback([this] { m_pressed = false; });
    m_foldButton = new MvPressable([this] {
        if (m_session)
            m_session->minimize();
    }, this);
    m_foldButton->setLabel(L("收起"));
    m_foldButton->resize(dpi(44), dpi(44));
    m_settingsButton = new MvPressable([this] {
        if (m_session)
            m_session->openSettings();
    }, this);
    m_settingsButton->setLabel(L("去设置"));
    if (m_session)
        connect(m_session, &CallSession::changed, this, &CallOverlay::sync);
    m_mainFit = new CoverFit(this);
    // A fitted frame is painted as it comes: the whole view is the video then.
    connect(m_mainFit, &CoverFit::ready, this, qOverload<>(&CallOverlay::update));
    if (m_session)
        connect(m_session, &CallSession::videoFrame, this, &CallOverlay::onFrame);
    armHud();
    m_focusHook =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { onFocusChanged(now); });
    // Comes last, as it lays out the buttons made above.
    sync();
}

CallOverlay::~CallOverlay()
{
    // An overlay in a window of its own closes that window as its widget part goes, which
    // moves the focus: by then the overlay's own part is gone and must not be called.
    disconnect(m_focusHook);
}

bool CallOverlay::liveVideo() const { return m_session && m_session->video() && m_session->phase() == CallPhase::live; }

QString CallOverlay::status() const { return m_session ? callStatusText(*m_session) : QString(); }

// Takes a new fold value from the stage. Both old states are read before m_fold changes, so that
// the two moments that need work can be told: the movement coming to rest, and the view opening
// out of its folded state.
void CallOverlay::setFold(double t)
{
    const bool wasFolded = folded();
    const bool wasMoving = foldMoving();
    m_fold = t;
    layoutChildren();
    update();
    // Settled at either end: the video is fitted to the size it stays at.
    if (wasMoving && !foldMoving())
        offerMainFrame();
    if (wasFolded && !folded())
        keepFocusInside();
}

// Keeps the keyboard in the call view while it is open. Nothing happens when the focus is already
// on a visible child, when the view is folded or hidden, or when there is no call.
void CallOverlay::keepFocusInside()
{
    if (!m_session || m_session->phase() == CallPhase::idle || !isVisible() || folded())
        return;
    QWidget *now = window()->focusWidget();
    if (now && isAncestorOf(now) && now->isVisible())
        return;
    // Where the keyboard was before the view took it: it goes back there when the call ends.
    const QWidget *stage = parentWidget();
    // A widget of the stage itself, such as the chip, is not remembered: it is hidden with the
    // call.
    if (now && stage && !stage->isAncestorOf(now))
        m_focusBefore = now;
    m_foldButton->setFocus(Qt::OtherFocusReason);
}

// At the end of a call both sync() and CallStage::syncFold() come here, whichever hears first. The
// exchange empties m_focusBefore, so the second call does nothing.
void CallOverlay::giveFocusBack()
{
    QWidget *before = std::exchange(m_focusBefore, nullptr);
    const QWidget *stage = parentWidget();
    const QWidget *now = window()->focusWidget();
    // Only a keyboard still in the call's views is moved: one the user took elsewhere stays.
    if (!before || !stage || !now || !stage->isAncestorOf(now))
        return;
    // The old widget may have been moved, hidden or disabled during the call; the focus then stays
    // where it is.
    if (before->window() == window() && before->isVisible() && before->isEnabled() &&
        before->focusPolicy() != Qt::NoFocus)
        before->setFocus(Qt::OtherFocusReason);
}

// Brings the keyboard back when it lands beside the stage, under the same parent. isAncestorOf()
// is false across windows, so a dialog in a window of its own keeps it.
void CallOverlay::onFocusChanged(QWidget *now)
{
    const QWidget *stage = parentWidget();
    const QWidget *screen = stage ? stage->parentWidget() : nullptr;
    if (!now || !screen || !screen->isAncestorOf(now) || stage->isAncestorOf(now))
        return;
    keepFocusInside();
}

void CallOverlay::showEvent(QShowEvent *event)
{
    MvView::showEvent(event);
    keepFocusInside();
}

// Makes Tab go round inside the open view. The loop collects what Tab can reach, in chain order,
// until the chain comes back to this view.
bool CallOverlay::focusNextPrevChild(bool next)
{
    if (folded())
        return MvView::focusNextPrevChild(next);
    QList<QWidget *> reachable;
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            reachable << w;
    }
    if (reachable.isEmpty())
        return MvView::focusNextPrevChild(next);
    const qsizetype at = reachable.indexOf(window()->focusWidget());
    // Wraps at both ends: with 5 widgets, forward from 4 gives (4 + 1) % 5 = 0, and back from 0
    // gives (0 + 4) % 5 = 4. A focus outside the list starts at the first or the last.
    const qsizetype to = at < 0 ? (next ? 0 : reachable.size() - 1)
                                : (at + (next ? 1 : reachable.size() - 1)) % reachable.size();
    reachable[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// In a live video call the controls hide after kHudMs; in any other state they stay shown. Calling
// it again starts the wait over.
void CallOverlay::armHud()
{
    m_hudTimer.stop();
    if (liveVideo())
        m_hudTimer.start(kHudMs);
    else
        m_hud = true;
}

void CallOverlay::toggleHud()
{
    // A press on the small picture, and the moment after its release, do not count as a tap on the
    // view.
    if (!liveVideo() || m_pressed)
        return;
    m_hud = !m_hud;
    if (m_hud)
        armHud();
    layoutChildren();
    update();
}

// Before the call is live the small picture needs a local video to show. In a live one it stays
// even without a picture, and paintEvent() draws a face or a glyph in its place.
bool CallOverlay::pipShown() const
{
    if (!m_session || !m_session->video() || folded() || m_session->phase() == CallPhase::incoming)
        return false;
    return m_session->hasLocalVideo() || m_session->phase() == CallPhase::live;
}

// Answers a change of the session: gives the focus back at the end of a call, rebuilds the
// controls if their look changed, then lays out and repaints.
void CallOverlay::sync()
{
    if (!m_session)
        return;
    if (!m_pipPlaced && isVisible() && width() > 0)
        placePip();
    const CallSession &c = *m_session;
    // Before its controls go: a focused control hidden or deleted hands the keyboard to
    // whatever comes next in the window's chain.
    if (c.phase() == CallPhase::idle)
        giveFocusBack();
    // Every pixel is painted while a call shows: nothing beneath needs painting.
    setAttribute(Qt::WA_OpaquePaintEvent, c.phase() != CallPhase::idle);
    // Lists what the controls show. Other changes, such as the elapsed time, leave the key as it
    // is, so the buttons are not made anew for them.
    const QString key = QStringLiteral("%1/%2/%3/%4/%5").arg(int(c.phase())).arg(c.micOn()).arg(c.speaker())
                            .arg(c.camOn()).arg(c.video());
    if (key != m_builtKey) {
        const bool phaseChanged = c.phase() != m_builtPhase;
        m_builtKey = key;
        m_builtPhase = c.phase();
        rebuildControls();
        if (phaseChanged)
            armHud();
    }
    layoutChildren();
    update();
    keepFocusInside();
}

// Makes the buttons for the current phase. The order of the add() calls is their order from left
// to right in layoutChildren().
void CallOverlay::rebuildControls()
{
    qDeleteAll(m_controls);
    m_controls.clear();
    if (!m_session)
        return;
    CallSession *s = m_session;
    using G = CallButton::Glyph;
    const auto after = [this](std::function<void()> action) {
        return [this, action] {
            action();
            armHud();
        };
    };
    const auto add = [&](G glyph, const QString &text, const QColor &colour, std::function<void()> action) {
        auto *b = new CallButton(glyph, text, colour, after(std::move(action)), this);
        b->show();
        m_controls.append(b);
    };
    switch (s->phase()) {
    case CallPhase::incoming:
        add(G::endCall, L("拒绝"), kCallRed, [s] { startDetached(s->reject()); });
        add(G::call, L("接听"), kCallGreen, [this, s] {
            const bool video = s->video();
            // The overlay may be gone when the question is answered, so the coroutine holds its
            // own copy of the consent function and a QPointer to the session. Without a consent
            // function the answer is yes.
            startDetached([](QPointer<CallSession> s, std::function<QCoro::Task<bool>(bool)> consent,
                             bool video) -> QCoro::Task<void> {
                const bool go = consent ? co_await consent(video) : true;
                if (go && s)
                    co_await s->accept();
            }(s, m_consent, video));
        });
        break;
    case CallPhase::outgoing:
    case CallPhase::connecting: add(G::endCall, L("取消"), kCallRed, [s] { startDetached(s->hangup()); }); break;
    case CallPhase::away: add(G::endCall, L("挂断"), kCallRed, [s] { startDetached(s->hangup()); }); break;
    case CallPhase::live:
        add(s->micOn() ? G::mic : G::micOff, s->micOn() ? L("静音") : L("已静音"),
            s->micOn() ? kCallNeutral : kCallRed, [s] { s->toggleMic(); });
        add(s->speaker() ? G::speaker : G::ear, s->speaker() ? L("扩音") : L("听筒"),
            s->speaker() ? kCallBlue : kCallNeutral, [s] { s->toggleSpeaker(); });
        if (s->video()) {
            add(s->camOn() ? G::camera : G::cameraOff, s->camOn() ? L("关镜头") : L("开镜头"), kCallNeutral,
                [s] { startDetached(s->toggleCam()); });
            add(G::flip, L("翻转"), kCallNeutral, [s] { s->flipCam(); });
        }
        add(G::endCall, L("挂断"), kCallRed, [s] { startDetached(s->hangup()); });
        break;
    case CallPhase::idle: break;
    }
}

// Places the child widgets and shows or hides them. The controls get equal gaps: at a width of 400
// with three buttons of 76, the gap is (400 - 228) / 4 = 43 and they start at 43, 162 and 281.
void CallOverlay::layoutChildren()
{
    const bool shown = !folded() && hudShown() && m_session && m_session->phase() != CallPhase::idle;
    const int n = int(m_controls.size());
    const int bw = dpi(76);
    const int y = height() - dpi(82) - dpi(28);
    const double gap = n > 0 ? (width() - n * bw) / double(n + 1) : 0;
    for (int i = 0; i < n; ++i) {
        m_controls[i]->move(int(gap + i * (bw + gap)), y);
        m_controls[i]->setVisible(shown);
    }
    m_foldButton->move(dpi(12), dpi(12));
    m_foldButton->setVisible(shown);
    const QString barText = m_session ? permissionText(*m_session) : QString();
    const bool bar = shown && !barText.isEmpty();
    // Must be set before permissionBar() is asked, which returns an empty box while this button is
    // hidden.
    m_settingsButton->setVisible(bar);
    if (bar) {
        // As wide as its text needs in the language shown (English is longer).
        m_settingsButton->setLabel(L("去设置"));
        // The bar's own words are read with the button that acts on them.
        m_settingsButton->setAccessibleDescription(barText);
        const int w = settingsButtonWidth();
        m_settingsButton->resize(w, dpi(32));
        // At the bar's right, half way down it.
        const QRectF r = permissionBar();
        m_settingsButton->move(int(std::round(r.right() - dp(8) - w)),
                               int(std::round(r.center().y() - m_settingsButton->height() / 2.0)));
    }
}

int CallOverlay::settingsButtonWidth() const
{
    const int text = int(std::ceil(QFontMetricsF(uiFont(12, 600)).horizontalAdvance(L("去设置"))));
    return std::max(dpi(72), text + dpi(20));
}

namespace {

// The bar's text wraps at its words (anywhere in Chinese) and never is cut.
constexpr int kBarTextFlags = Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap;

} // namespace

QRectF CallOverlay::permissionBarFor(const QString &text) const
{
    // Above the controls, and above the notice line's place; it grows upwards with the
    // lines its text takes at this width.
    const double bottom = height() - dpi(82) - dpi(28) - dp(12);
    const double left = dp(16), right = width() - dp(16);
    // The same room that permissionTextBox() gives the text. If the two differ, the height is
    // measured for another width than the one painted.
    const double textWidth = std::max(1.0, right - dp(8) - settingsButtonWidth() - dp(8) - (left + dp(38)));
    const double textHeight =
        QFontMetricsF(uiFont(12, 600)).boundingRect(QRectF(0, 0, textWidth, 1e6), kBarTextFlags, text).height();
    // At a scale of 1, text 45 high makes a bar of 61; a single line of 15 would make 31 and gets
    // the least height of 40.
    const double h = std::max(dp(40), std::ceil(textHeight) + dp(16));
    return QRectF(left, bottom - h, right - left, h);
}

QRectF CallOverlay::permissionBar() const
{
    // The button's visibility stands for the bar's. isVisibleTo() asks about the button alone, so
    // the answer holds while the overlay itself is hidden.
    if (!m_settingsButton->isVisibleTo(this) || !m_session)
        return {};
    return permissionBarFor(permissionText(*m_session));
}

QRectF CallOverlay::permissionTextBox() const
{
    const QRectF r = permissionBar();
    if (r.isEmpty())
        return {};
    const double left = r.left() + dp(38);
    return QRectF(left, r.top(), r.right() - dp(8) - settingsButtonWidth() - dp(8) - left, r.height());
}

void CallOverlay::resizeEvent(QResizeEvent *)
{
    if (!m_pipPlaced && isVisible() && width() > 0)
        placePip();
    // Folding shrinks the view; the picture-in-picture keeps its place for the way back.
    if (m_fold <= 0)
        clampPip();
    layoutChildren();
    offerMainFrame();
}

// Tells whether a video fills the view, and whose: the peer's, or the user's own after a swap. A
// folded card shows the peer whatever the swap. Null may be passed for what is not needed; the
// frame is then not fetched.
bool CallOverlay::mainVideo(QImage *frame, bool *mirror) const
{
    if (!m_session || !m_session->video() || m_session->phase() == CallPhase::idle)
        return false;
    const CallSession &c = *m_session;
    const bool local = !folded() && m_swapped;
    if (!(local ? c.hasLocalVideo() : c.hasRemoteVideo()))
        return false;
    if (frame)
        *frame = local ? c.localVideo() : c.remoteVideo();
    // Only the user's own front camera is shown as in a mirror; the peer's picture is left as
    // sent.
    if (mirror)
        *mirror = local && c.frontCam();
    return true;
}

QSize CallOverlay::deviceSize() const { return (QSizeF(size()) * devicePixelRatioF()).toSize(); }

void CallOverlay::offerMainFrame()
{
    // While the view folds or unfolds it shows the full view's last frame: a frame
    // fitted to each passing size would be stale before it is shown, and fitting one
    // at every step takes the processor from the animation.
    if (foldMoving())
        return;
    QImage frame;
    bool mirror = false;
    if (mainVideo(&frame, &mirror))
        m_mainFit->offer(frame, deviceSize(), mirror);
}

void CallOverlay::onFrame()
{
    if (mainVideo(nullptr, nullptr)) {
        // Repainted when the frame is fitted; the small picture follows then too.
        offerMainFrame();
        return;
    }
    // There is no main video, so only the small picture needs painting; the extra 2 pixels take in
    // the soft edge of its border.
    if (pipShown())
        update(pipRect().toAlignedRect().adjusted(-2, -2, 2, 2));
}

// Tries three pictures in turn: the frame fitted to the current size, the last one kept from
// before, and the raw frame scaled on the spot.
void CallOverlay::paintMainVideo(QPainter &p)
{
    QImage frame;
    bool mirror = false;
    if (!mainVideo(&frame, &mirror))
        return;
    const qreal dpr = devicePixelRatioF();
    QImage fitted = m_mainFit->fittedFor(deviceSize(), mirror);
    if (!fitted.isNull()) {
        fitted.setDevicePixelRatio(dpr);
        p.drawImage(QPointF(0, 0), fitted);
        // Kept only while the view is fully open, so a fold starts from a full-size picture.
        if (m_fold <= 0) {
            m_fullFrame = fitted;
            m_fullMirror = mirror;
        }
        return;
    }
    QImage still = m_fullFrame;
    // A kept picture with the other mirroring would show left and right exchanged, so the last one
    // of the CoverFit is tried instead, under the same condition.
    if (still.isNull() || m_fullMirror != mirror)
        still = m_mainFit->lastMirrored() == mirror ? m_mainFit->last() : QImage();
    if (!still.isNull()) {
        // The view is changing size (a fold): the full view's last frame, centred as it
        // was and neither scaled nor cut anew, until a frame fitted to the new size comes.
        // On whole device pixels: a picture placed between them takes the painter's
        // slower way (about a tenth more for a full frame).
        still.setDevicePixelRatio(dpr);
        const QSizeF shown = QSizeF(still.size()) / dpr;
        const QPointF at = QRectF(rect()).center() - QPointF(shown.width() / 2, shown.height() / 2);
        // At a ratio of 2, an offset of 10.3 is 20.6 device pixels, rounded to 21 and drawn at
        // 10.5.
        p.drawImage(QPointF(std::round(at.x() * dpr) / dpr, std::round(at.y() * dpr) / dpr), still);
        return;
    }
    drawCover(p, frame, rect(), mirror);
}

void CallOverlay::placePip()
{
    m_pipX = width() - kPipW - 16;
    m_pipY = 72;
    m_pipPlaced = true;
}

// The inner max keeps the upper bound from falling below the lower one in a small view, where
// std::clamp would be undefined.
void CallOverlay::clampPip()
{
    m_pipX = std::clamp<double>(m_pipX, 12, std::max<double>(12, width() - kPipW - 12));
    m_pipY = std::clamp<double>(m_pipY, 48, std::max<double>(48, height() - kPipH - 88));
}

// The half of the view that holds the middle of the picture decides the side; the height stays
// where it was dropped.
void CallOverlay::snapPip()
{
    clampPip();
    m_pipX = m_pipX + kPipW / 2.0 < width() / 2.0 ? 12 : width() - kPipW - 12;
}

QRectF CallOverlay::pipRect() const { return QRectF(m_pipX, m_pipY, kPipW, kPipH); }

// Gives the small picture with its corners cut and its border drawn, and keeps it until the frame,
// the mirroring or the size in pixels changes. cacheKey() tells one frame from another without
// comparing pixels.
QImage CallOverlay::pipPicture(const QImage &frame, bool mirror)
{
    const qreal dpr = devicePixelRatioF();
    const QSizeF box(kPipW + 2 * kPipMargin, kPipH + 2 * kPipMargin);
    const QSize pixels = (box * dpr).toSize();
    if (!m_pipDrawn.isNull() && m_pipFrameKey == frame.cacheKey() && m_pipMirror == mirror &&
        m_pipDrawn.size() == pixels)
        return m_pipDrawn;
    const QRectF r(kPipMargin, kPipMargin, kPipW, kPipH);
    // The rounded shape and the border are drawn once per size: a path with smooth
    // edges costs more than the whole picture.
    if (m_pipShape.size() != pixels) {
        m_pipShape = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_pipShape.setDevicePixelRatio(dpr);
        m_pipShape.fill(Qt::transparent);
        // Copied while still empty, before a painter draws the shape into the first image.
        m_pipBorder = m_pipShape;
        QPainter shape(&m_pipShape);
        shape.setRenderHint(QPainter::Antialiasing);
        shape.setPen(Qt::NoPen);
        shape.setBrush(Qt::black);
        shape.drawRoundedRect(r, dp(12), dp(12));
        QPainter border(&m_pipBorder);
        border.setRenderHint(QPainter::Antialiasing);
        paintPipBorder(border, r);
    }
    QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(dpr);
    out.fill(kPipFill);
    QPainter p(&out);
    drawCover(p, frame, r, mirror);
    // DestinationIn keeps the picture only where the black shape is, which cuts away the corners
    // and the margin. The border comes after that in the normal mode, or its outer edge would be
    // cut too.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(QPointF(0, 0), m_pipShape);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(QPointF(0, 0), m_pipBorder);
    // The painter ends before the image is assigned below: QImage makes a full copy while
    // something is painting on it.
    p.end();
    m_pipDrawn = out;
    m_pipFrameKey = frame.cacheKey();
    m_pipMirror = mirror;
    return m_pipDrawn;
}

void CallOverlay::paintPipBorder(QPainter &p, const QRectF &r)
{
    p.setPen(QPen(QColor(255, 255, 255, 90), dp(1)));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, dp(12), dp(12));
}

// Decides who gets the gesture: a press on the small picture drags or swaps it, any other ends as
// a tap in toggleHud().
void CallOverlay::mousePressEvent(QMouseEvent *e)
{
    m_downAt = m_last = e->position();
    m_dragging = false;
    m_pipDown = pipShown() && pipRect().contains(e->position());
    if (m_pipDown) {
        m_pressed = true;
        // A timer left from an earlier release would clear m_pressed in the middle of this press.
        m_pressTimer.stop();
    }
}

void CallOverlay::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_pipDown)
        return;
    // Less than 8 from the press is still a tap: 5 across and 5 down is about 7.1, while 6 and 6
    // is about 8.5 and starts the drag.
    if (!m_dragging && QLineF(m_downAt, e->position()).length() >= 8)
        m_dragging = true;
    if (m_dragging) {
        const QPointF d = e->position() - m_last;
        m_pipX += d.x();
        m_pipY += d.y();
        clampPip();
        update();
    }
    m_last = e->position();
}

void CallOverlay::mouseReleaseEvent(QMouseEvent *)
{
    if (m_pipDown) {
        if (m_dragging) {
            m_dragging = false;
            snapPip();
        } else {
            // After a swap the kept frames show the wrong side of the call, so they are dropped
            // and the new main video is offered at once.
            m_swapped = !m_swapped;
            m_mainFit->clear();
            m_fullFrame = {};
            offerMainFrame();
        }
        m_pipDown = false;
        // m_pressed stays set for another 50 ms, during which toggleHud() ignores a tap.
        m_pressTimer.start(50);
        update();
        return;
    }
    toggleHud();
}

// Paints from back to front: video or dark ground, face and texts, small picture, then the fold
// arrow, bar and notice. The first step must cover the whole view, since sync() declares it opaque
// during a call.
void CallOverlay::paintEvent(QPaintEvent *)
{
    if (!m_session || m_session->phase() == CallPhase::idle)
        return;
    const CallSession &c = *m_session;
    QPainter p(this);
    const QRectF all = rect();
    const bool videoMain = mainVideo(nullptr, nullptr);
    if (videoMain)
        paintMainVideo(p); // covers the whole view
    else
        p.fillRect(all, kStageDark);
    p.setRenderHint(QPainter::Antialiasing);
    if (videoMain) {
        // The picture is the view.
    } else if (folded()) {
        const QRectF face(all.center() - QPointF(dp(22), dp(34)), QSizeF(dp(44), dp(44)));
        drawPeerFace(p, c, face, true, this, m_face);
        p.setPen(Qt::white);
        p.setFont(uiFont(13, 600));
        p.drawText(QRectF(0, face.bottom() + dp(6), width(), dp(20)), Qt::AlignHCenter,
                   p.fontMetrics().elidedText(c.title(), Qt::ElideRight, width() - dpi(12)));
    } else {
        const double top = height() * 0.22;
        const QRectF face(width() / 2.0 - dp(48), top, dp(96), dp(96));
        drawPeerFace(p, c, face, true, this, m_face);
        p.setPen(Qt::white);
        p.setFont(uiFont(24, 700));
        p.drawText(QRectF(dp(16), face.bottom() + dp(16), width() - dp(32), dp(34)), Qt::AlignHCenter,
                   p.fontMetrics().elidedText(c.title(), Qt::ElideRight, width() - dpi(32)));
        p.setPen(QColor(0xB0, 0xB8, 0xC4));
        p.setFont(uiFont(15));
        p.drawText(QRectF(dp(16), face.bottom() + dp(54), width() - dp(32), dp(24)), Qt::AlignHCenter, status());
        double y = face.bottom() + dp(88);
        if (c.phase() == CallPhase::live) {
            const QColor lc = linkColour(c.link());
            p.setFont(uiFont(12, 600));
            const QString label = c.linkLabel();
            const double lw = p.fontMetrics().horizontalAdvance(label) + dp(24);
            const QRectF badge(width() / 2.0 - lw / 2, y, lw, dp(24));
            p.setPen(QPen(lc, dp(1)));
            p.setBrush(QColor(0, 0, 0, 110));
            p.drawRoundedRect(badge, dp(12), dp(12));
            p.setPen(lc);
            p.drawText(badge, Qt::AlignCenter, label);
            y += dp(32);
            for (const MuteHint &h : micHints(c)) {
                p.setFont(uiFont(12, 700));
                const double hw = p.fontMetrics().horizontalAdvance(h.text) + dp(36);
                const QRectF chip(width() / 2.0 - hw / 2, y, hw, dp(26));
                QColor fill = h.colour;
                fill.setAlphaF(0.92);
                p.setPen(Qt::NoPen);
                p.setBrush(fill);
                p.drawRoundedRect(chip, dp(13), dp(13));
                paintCallGlyph(p, h.camera ? CallButton::Glyph::cameraOff : CallButton::Glyph::micOff,
                               QRectF(chip.left() + dp(8), chip.top() + dp(5), dp(16), dp(16)), Qt::white);
                p.setPen(Qt::white);
                p.drawText(chip.adjusted(dp(26), 0, -dp(8), 0), Qt::AlignVCenter | Qt::AlignLeft, h.text);
                y += dp(32);
            }
        }
    }
    if (videoMain && !folded()) {
        p.setPen(Qt::white);
        p.setFont(uiFont(16, 700));
        const QString caption =
            c.phase() == CallPhase::live ? status() : c.title() + QLatin1Char('\n') + status();
        p.drawText(QRectF(dp(16), hudShown() ? dp(52) : dp(18), width() - dp(32), dp(48)), Qt::AlignHCenter,
                   caption);
    }
    if (pipShown()) {
        const QRectF r = pipRect();
        const bool localPip = !m_swapped;
        // The small picture shows the side that the main view does not.
        const bool has = localPip ? c.hasLocalVideo() : c.hasRemoteVideo();
        if (has) {
            // Drawn once per frame and kept: a fold repaints the view at every step.
            const qreal dpr = devicePixelRatioF();
            // Rounded to whole device pixels; the margin is taken off because the picture carries
            // that much empty space around its shape.
            const QPointF at(std::round(r.left() * dpr) / dpr - kPipMargin, std::round(r.top() * dpr) / dpr - kPipMargin);
            p.drawImage(at, pipPicture(localPip ? c.localVideo() : c.remoteVideo(), localPip && c.frontCam()));
        } else {
            QPainterPath clip;
            clip.addRoundedRect(r, dp(12), dp(12));
            p.save();
            p.setClipPath(clip);
            p.fillRect(r, kPipFill);
            if (m_swapped)
                drawPeerFace(p, c, QRectF(r.center() - QPointF(dp(28), dp(28)), QSizeF(dp(56), dp(56))), true, this,
                             m_face);
            else
                paintCallGlyph(p, CallButton::Glyph::cameraOff,
                               QRectF(r.center() - QPointF(dp(14), dp(14)), QSizeF(dp(28), dp(28))),
                               QColor(0x90, 0x98, 0xa4));
            p.restore();
            paintPipBorder(p, r);
        }
    }
    if (folded() || !hudShown())
        return;
    // Fold arrow.
    p.setPen(QPen(Qt::white, dp(2.2), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Taken from the button's geometry, so the arrow lies where the press counts.
    const QPointF fc = QRectF(m_foldButton->geometry()).center();
    p.drawPolyline(QPolygonF{fc + QPointF(-dp(8), -dp(4)), fc + QPointF(0, dp(4)), fc + QPointF(dp(8), -dp(4))});
    // Notice and permission bar above the controls.
    double y = height() - dpi(82) - dpi(28) - dp(8);
    const QString bar = permissionText(c);
    if (!bar.isEmpty()) {
        const QRectF r = permissionBar();
        QColor red = kCallRed;
        red.setAlphaF(0.9);
        p.setPen(Qt::NoPen);
        p.setBrush(red);
        p.drawRoundedRect(r, dp(10), dp(10));
        paintCallGlyph(p, c.micBlocked() ? CallButton::Glyph::micOff : CallButton::Glyph::cameraOff,
                       QRectF(r.left() + dp(10), r.center().y() - dp(10), dp(20), dp(20)), Qt::white);
        p.setPen(Qt::white);
        p.setFont(uiFont(12, 600));
        const QRectF go = QRectF(m_settingsButton->geometry());
        p.drawText(permissionTextBox(), kBarTextFlags, bar);
        p.setPen(QPen(Qt::white, dp(1)));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(go, dp(14), dp(14));
        p.drawText(go, Qt::AlignCenter, m_settingsButton->accessibleName());
        // The notice moves above the bar; without a bar it sits right above the controls.
        y = r.top() - dp(6);
    }
    if (!c.notice().isEmpty()) {
        p.setPen(kCallRed);
        p.setFont(uiFont(13, 600));
        p.drawText(QRectF(dp(16), y - dp(22), width() - dp(32), dp(22)), Qt::AlignHCenter | Qt::AlignBottom, c.notice());
    }
}

// ---------------------------------------------------------------- chip

VoiceChip::VoiceChip(CallSession *session, QWidget *parent)
    : MvPressable([session] {
          if (session)
              session->expand();
      }, parent),
      m_session(session)
{
    setLabel(L("展开通话"));
    if (m_session)
        connect(m_session, &CallSession::changed, this, qOverload<>(&VoiceChip::update));
}

QString VoiceChip::line() const { return m_session ? voiceChipText(*m_session) : QString(); }

// Adds up the same parts that shownLine() takes away, so the two must change together. At a scale
// of 1, a title of 90 and a live line of 60 + 14 want 10 + 36 + 8 + 90 + 36 = 180.
int VoiceChip::wantedWidth() const
{
    if (!m_session)
        return 0;
    // Advances are fractional on a desktop: rounded to the nearest pixel the line can
    // come out a fraction too narrow and be cut by the eliding that paints it.
    const int title = int(std::ceil(QFontMetricsF(uiFont(13, 700)).horizontalAdvance(m_session->title())));
    int status = int(std::ceil(QFontMetricsF(uiFont(12)).horizontalAdvance(line())));
    if (m_session->phase() == CallPhase::live)
        status += dpi(14);
    // Face, gaps and the icon column around the longer line.
    return dpi(10) + dpi(36) + dpi(8) + std::max(title, status) + dpi(36);
}

// Cuts the line to the room left in the chip. paintEvent() also measures this cut text to place
// the dot behind it.
QString VoiceChip::shownLine() const
{
    if (!m_session)
        return {};
    const double room = width() - dp(36) - (dp(10) + dp(36) + dp(8)) -
                        (m_session->phase() == CallPhase::live ? dp(14) : 0);
    return QFontMetrics(uiFont(12)).elidedText(line(), Qt::ElideRight, int(room));
}

void VoiceChip::paintEvent(QPaintEvent *)
{
    if (!m_session)
        return;
    const CallSession &c = *m_session;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(hasKeyboardFocus() ? QPen(Qt::white, dp(1.5)) : Qt::NoPen);
    p.setBrush(QColor(0x1c, 0x24, 0x33));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), dp(18), dp(18));
    const QRectF face(dp(10), (height() - dp(36)) / 2, dp(36), dp(36));
    JbAvatar::paint(p, face, c.title(), m_face.get(this, c.face(), int(std::ceil(face.width() * devicePixelRatioF()))),
                    std::nullopt, false, true, CallFacePicture::wanted(c.face()));
    const double textLeft = face.right() + dp(8);
    const double textRight = width() - dp(36);
    p.setPen(Qt::white);
    p.setFont(uiFont(13, 700));
    p.drawText(QRectF(textLeft, face.top(), textRight - textLeft, dp(18)), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(c.title(), Qt::ElideRight, int(textRight - textLeft)));
    p.setPen(kCallGreen);
    p.setFont(uiFont(12));
    const QString shown = shownLine();
    p.drawText(QRectF(textLeft, face.top() + dp(18), textRight - textLeft, dp(18)), Qt::AlignLeft | Qt::AlignVCenter,
               shown);
    if (c.phase() == CallPhase::live) {
        const double x = textLeft + p.fontMetrics().horizontalAdvance(shown) + dp(6);
        p.setPen(Qt::NoPen);
        p.setBrush(linkColour(c.link()));
        p.drawEllipse(QRectF(x, face.top() + dp(23), dp(8), dp(8)));
    }
    const QRectF icon(width() - dp(30), (height() - dp(20)) / 2, dp(20), dp(20));
    if (c.phase() == CallPhase::away)
        paintJbIcon(p, JbIcon::Devices, icon, kCallGreen);
    else if (c.phase() == CallPhase::live && !c.peerMic())
        paintCallGlyph(p, CallButton::Glyph::micOff, icon, kCallAmber);
    else
        paintCallGlyph(p, CallButton::Glyph::call, icon, kCallGreen);
}

// ---------------------------------------------------------------- stage

CallStage::CallStage(CallSession *session, std::function<QCoro::Task<bool>(bool)> consent, QWidget *parent)
    : MvView(parent), m_session(session)
{
    // Made in this order so that the chip lies over the overlay and the end button over both.
    m_overlay = new CallOverlay(session, std::move(consent), this);
    m_chip = new VoiceChip(session, this);
    m_endButton = new MvPressable([this] {
        if (m_session)
            startDetached(m_session->hangup());
    }, this);
    m_endButton->setLabel(L("挂断"));
    m_foldAnim.setDuration(340);
    m_foldAnim.setStartValue(0.0);
    m_foldAnim.setEndValue(1.0);
    connect(&m_foldAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_fold = v.toDouble();
        relayout();
    });
    // The last step is taken while the animation still runs: at rest the mask shrinks.
    connect(&m_foldAnim, &QVariantAnimation::finished, this, &CallStage::relayout);
    m_snapAnim.setDuration(260);
    m_snapAnim.setStartValue(0.0);
    m_snapAnim.setEndValue(1.0);
    connect(&m_snapAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        const double e = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(v.toDouble());
        m_x = m_fromX + (m_toX - m_fromX) * e;
        m_y = m_fromY + (m_toY - m_fromY) * e;
        relayout();
    });
    connect(&m_snapAnim, &QVariantAnimation::finished, this, &CallStage::relayout);
    if (m_session)
        connect(m_session, &CallSession::changed, this, &CallStage::syncFold);
    // A session that is already minimized starts as the floating card, without an animation;
    // syncFold() then finds the fold where it should be.
    if (m_session && m_session->minimized())
        setFoldValue(1);
    syncFold();
}

bool CallStage::holdsFocus() const
{
    const QWidget *now = window()->focusWidget();
    return now && m_overlay->isAncestorOf(now);
}

bool CallStage::videoFloat() const
{
    return m_session && m_session->video() && m_session->phase() == CallPhase::live;
}

// A live video call floats at a fixed size. Otherwise the chip's wish is held between 176 and 260:
// 150 gives 176, 300 gives 260.
QSizeF CallStage::floatSize() const
{
    if (videoFloat())
        return QSizeF(112, 178);
    // Wider, within reason, when the call's line would not fit (longer languages).
    return QSizeF(std::clamp(m_chip ? m_chip->wantedWidth() : 0, 176, 260), 62);
}

// Stops the animation first, or its next step would overwrite the value.
void CallStage::setFoldValue(double t)
{
    m_foldAnim.stop();
    m_fold = t;
    relayout();
}

void CallStage::syncFold()
{
    if (!m_session)
        return;
    if (m_session->phase() == CallPhase::idle) {
        // Before hiding (the view has done it when it heard first).
        m_overlay->giveFocusBack();
        setFoldValue(0);
        hide();
        return;
    }
    show();
    const bool want = m_session->minimized();
    // Noted while the view is still mostly open; relayout() moves the focus to the floating window
    // once that has formed.
    if (want && m_fold < 0.5 && holdsFocus())
        m_focusToFloat = true;
    const double target = want ? 1.0 : 0.0;
    // The session can change many times during a fold; one already going the right way is left to
    // run.
    const bool runningThatWay = m_foldAnim.state() == QAbstractAnimation::Running &&
                                m_foldAnim.direction() == (want ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    if (m_fold != target && !runningThatWay) {
        m_foldAnim.stop();
        m_foldAnim.setDirection(want ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
        m_foldAnim.setCurrentTime(int(m_fold * 340));
        m_foldAnim.start();
    }
    relayout();
}

// Keeps the card inside the edges and the insets at top and bottom. As in clampPip(), the max
// calls hold the bounds in order when the stage is smaller than the card.
void CallStage::clampFloat()
{
    const QSizeF f = floatSize();
    m_x = std::clamp(m_x, kEdge, std::max(kEdge, width() - f.width() - kEdge));
    const double top = topInset + kEdge;
    m_y = std::clamp(m_y, top, std::max(top, height() - f.height() - bottomInset - kEdge));
}

// Only the side changes: x runs to the nearer edge, judged by the card's middle, and the height
// stays. The animation's steps work between the from and to values set here.
void CallStage::snapToEdge()
{
    clampFloat();
    const QSizeF f = floatSize();
    m_fromX = m_x;
    m_fromY = m_y;
    m_toX = m_x + f.width() / 2 < width() / 2.0 ? kEdge : width() - f.width() - kEdge;
    m_toY = m_y;
    m_snapAnim.stop();
    m_snapAnim.start();
}

// A snap still running would pull against the pointer, so it is stopped first.
void CallStage::dragBy(QPointF d)
{
    m_snapAnim.stop();
    m_x += d.x();
    m_y += d.y();
    clampFloat();
    relayout();
}

// Derives everything on screen from m_fold and the card's place: geometry, visibility, focus and
// mask. It runs at each step of either animation, on each drag and on each resize, and once more
// when an animation ends.
void CallStage::relayout()
{
    // The first place is at the right, and waits until the stage is visible and has a width; later
    // calls keep where the user put the card.
    if (!m_placed && isVisible() && width() > 0) {
        m_x = width() - floatSize().width() - kEdge;
        m_y = topInset + 64;
        m_placed = true;
    }
    if (m_fold > 0.4)
        clampFloat();
    // The limits on t below apply to the eased value, which lags or leads m_fold: 0.25 gives 4 *
    // 0.25^3 = 0.0625.
    const double t = QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(clamp01(m_fold));
    const QSizeF f = floatSize();
    // Runs evenly between the two boxes: with t at 0.5, a stage 400 wide and a card 112 wide at x
    // 280, the box starts at 140 and is 256 wide.
    const QRectF frame(m_x * t, m_y * t, width() + (f.width() - width()) * t, height() + (f.height() - height()) * t);
    const QRect box = frame.toRect();
    // The view learns that it is folding before its first new size, and that it has
    // settled after its last: only a settled size has its video fitted to it.
    const bool folding = t > 0 && t < 1;
    if (folding)
        m_overlay->setFold(t);
    m_overlay->setGeometry(QRect(QPoint(0, 0), box.size()).translated(box.topLeft()));
    if (!folding)
        m_overlay->setFold(t);
    // From here on presses fall through to the stage, whose handlers drag the card or open it.
    m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents, t > 0.2);
    const bool vf = videoFloat();
    // Without a floating video the view goes at a t of about 0.74 (1 / 1.35), well after the chip
    // has come at 0.45, so there is no gap between them.
    m_overlay->setVisible(vf || 1 - 1.35 * t > 0);
    m_chip->setGeometry(box);
    m_chip->setVisible(!vf && t > 0.45);
    m_chip->setActive(t >= 0.8);
    m_endButton->setVisible(vf && t > 0.7);
    m_endButton->setGeometry(QRect(box.right() - dpi(6) - dpi(28), box.bottom() - dpi(6) - dpi(28), dpi(28), dpi(28)));
    m_endButton->raise();
    // The keyboard follows the view it was in to the floating window once that shows.
    if (m_focusToFloat && t >= 0.8) {
        m_focusToFloat = false;
        if (m_chip->isVisible())
            m_chip->setFocus(Qt::OtherFocusReason);
        else if (m_endButton->isVisible())
            m_endButton->setFocus(Qt::OtherFocusReason);
    }
    // At rest the stage takes the pointer only where its card is. While the card folds,
    // unfolds, is dragged or snaps to a side it keeps the whole stage: a new mask at
    // every step would repaint everything around the card each time, where only the
    // strips it leaves need it. Its own paint is the end button's disc; the card
    // repaints itself as it moves.
    const bool moving = m_dragging || m_foldAnim.state() == QAbstractAnimation::Running ||
                        m_snapAnim.state() == QAbstractAnimation::Running;
    setMask(moving ? QRegion(rect()) : QRegion(box));
    if (m_endButton->isVisible())
        update(m_endButton->geometry());
}

void CallStage::resizeEvent(QResizeEvent *) { relayout(); }

void CallStage::paintEvent(QPaintEvent *)
{
    if (!videoFloat() || m_fold <= 0.7)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF end = QRectF(m_endButton->geometry());
    p.setPen(Qt::NoPen);
    p.setBrush(kCallRed);
    p.drawEllipse(end);
    paintCallGlyph(p, CallButton::Glyph::endCall, end.adjusted(dp(6), dp(6), -dp(6), -dp(6)), Qt::white);
}

void CallStage::mousePressEvent(QMouseEvent *e)
{
    m_downAt = m_last = e->position();
    m_dragging = false;
}

void CallStage::mouseMoveEvent(QMouseEvent *e)
{
    if (m_fold < 0.85)
        return;
    if (!m_dragging && QLineF(m_downAt, e->position()).length() >= 4)
        m_dragging = true;
    if (m_dragging)
        dragBy(e->position() - m_last);
    m_last = e->position();
}

// m_dragging is cleared first, so that relayout() can see a card at rest. On a folded card a drag
// ends in a snap to the side and a tap opens the call; below 0.85 it does neither.
void CallStage::mouseReleaseEvent(QMouseEvent *)
{
    const bool dragged = std::exchange(m_dragging, false);
    if (m_fold < 0.85) {
        if (dragged)
            relayout(); // at rest again
        return;
    }
    if (dragged)
        snapToEdge();
    else if (m_session)
        m_session->expand();
}

} // namespace mv
