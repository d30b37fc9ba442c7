/*
 * Shows short messages as a label that fades in and out in the middle of a window. showCenterToast
 * stores a request in toastNotice() and creates the host if there is none; the host observes that
 * value, and sync turns each request into a new Label while the older ones leave. Labels are
 * shared pointers owned by m_labels, and the running fades hold weak ones, so a label can be
 * removed while an animation still refers to it.
 */
#include "ui/kit/center_toast.h"

#include "core/friendly_error.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/overlay_host.h"
#include "ui/toolkit/soft_shadow.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace mv {

namespace {
// Becomes null by itself when the host is destroyed, after which the next toast creates a new one.
QPointer<CenterToastHost> g_host;
int g_serial = 0;
} // namespace

Observable<std::optional<ToastNotice>> &toastNotice()
{
    static Observable<std::optional<ToastNotice>> notice;
    return notice;
}

void showCenterToast(QWidget *context, const QString &text)
{
    const QString shown = friendlyError(text);
    if (shown.isEmpty())
        return;
    OverlayHost *overlay = OverlayHost::of(context);
    if (!overlay)
        return;
    // Set before the host is created: its constructor calls sync(), which finds this first request
    // already in place.
    toastNotice().set(ToastNotice{nowMs(), shown, ++g_serial});
    if (g_host)
        return;
    auto *host = new CenterToastHost;
    g_host = host;
    overlay->insertEntry(host);
}

CenterToastHost *CenterToastHost::current() { return g_host; }

CenterToastHost::CenterToastHost(QWidget *parent) : MvView(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_hold.setCallback([this] { clearShown(); });
    m_observer = toastNotice().observe([this](const std::optional<ToastNotice> &) { sync(); }, this);
    sync();
}

CenterToastHost::~CenterToastHost()
{
    m_hold.stop();
    toastNotice().unobserve(m_observer);
}

std::shared_ptr<TextBox> CenterToastHost::makeBox(const QString &text) const
{
    auto box = std::make_shared<TextBox>(text, uiFont(15, 600), kJbNaturalLine);
    box->setAlignment(Qt::AlignHCenter);
    return box;
}

void CenterToastHost::sync()
{
    const auto &value = toastNotice().value();
    if (!value)
        return;
    m_shown = *value;
    // The hold restarts with each request, so a second toast 1,000 ms after the first is held
    // until 2,400 ms.
    m_hold.stop();
    m_hold.start(kToastHoldMs);
    // The new label comes in over whatever is leaving.
    for (auto &l : m_labels) {
        if (!l->leaving) {
            l->leaving = true;
            fade(l, false);
        }
    }
    auto label = std::make_shared<Label>();
    label->notice = *value;
    label->box = makeBox(value->text);
    // Appended last, so paintEvent draws the new label over those still leaving.
    m_labels.push_back(label);
    fade(label, true);
}

void CenterToastHost::clearShown()
{
    // The request stays in toastNotice(); just the host's copy is emptied, which makes shownText()
    // return "".
    m_shown.reset();
    for (auto &l : m_labels) {
        if (!l->leaving) {
            l->leaving = true;
            fade(l, false);
        }
    }
}

void CenterToastHost::fade(std::shared_ptr<Label> label, bool in)
{
    std::weak_ptr<Label> weak = label;
    // Starting from the current progress avoids a jump: a label replaced at 0.4 fades out from
    // 0.4, not from 1.
    const double from = label->progress;
    animate(
        this, kToastFadeMs, in ? QEasingCurve::OutCubic : QEasingCurve::InCubic,
        [this, weak, from, in](double t) {
            if (auto l = weak.lock()) {
                // A fade-in still running when its label was told to leave must not write progress
                // against the fade-out.
                if (l->leaving != !in)
                    return; // superseded
                l->progress = in ? from + (1 - from) * t : from * (1 - t);
                update();
            }
        },
        [this, weak, in] {
            auto l = weak.lock();
            if (!l)
                return;
            if (!in && l->leaving)
                std::erase(m_labels, l);
            update();
        });
}

QRectF CenterToastHost::rectFor(const Label &label) const
{
    const double padH = dp(18), padV = dp(12);
    // At scale 1 a 400 px wide host gives min(280, 368) = 280, leaving 244 for text; a 200 px one
    // gives 168 and 132.
    const double maxW = std::min(dp(280), width() - dp(32));
    const double textMax = std::max(0.0, maxW - 2 * padH);
    const double textW = std::min(textMax, label.box->naturalWidth() + 1);
    const QSizeF text = label.box->size(textW);
    const double w = text.width() > 0 ? std::min(maxW, textW + 2 * padH) : 2 * padH;
    const double h = text.height() + 2 * padV;
    return QRectF((width() - w) / 2.0, (height() - h) / 2.0, w, h);
}

QRectF CenterToastHost::labelRect() const
{
    for (const auto &l : m_labels)
        if (!l->leaving)
            return rectFor(*l);
    return QRectF();
}

void CenterToastHost::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang))
        for (auto &l : m_labels)
            l->box->setFont(uiFont(15, 600));
}

void CenterToastHost::paintEvent(QPaintEvent *)
{
    if (m_labels.empty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const QColor fill = d ? QColor(0xEE, 0xF3, 0xFA, 0xF5) : QColor(0x15, 0x20, 0x2D, 0xF2);
    const QColor ink = d ? QColor(0x0F1623) : QColor(Qt::white);
    const double radius = dp(16);
    for (const auto &l : m_labels) {
        if (l->progress <= 0.001)
            continue;
        const QRectF r = rectFor(*l);
        // Grows from 96% to full size with the progress, about the label's centre; at 0.5 the
        // scale is 0.98.
        const double s = 0.96 + 0.04 * l->progress;
        p.save();
        p.setOpacity(l->progress);
        p.translate(r.center());
        p.scale(s, s);
        p.translate(-r.center());
        paintSoftShadow(p, {r, radius, QColor(0, 0, 0, 0x59), dp(18), QPointF(0, dp(6))});
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, radius, radius);
        // Taking the padding off again gives the text width rectFor measured with, so the lines
        // break as they did there.
        const double textW = r.width() - 2 * dp(18);
        l->box->paint(p, QPointF(r.left() + dp(18), r.top() + dp(12)), textW, ink);
        p.restore();
    }
}

} // namespace mv
