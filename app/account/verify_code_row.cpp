#include "account/verify_code_row.h"

#include "services/verify_code_guard.h"

#include "account/auth_inputs.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/mv_pressable.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace mv {

namespace {
constexpr double kFieldH = 52;
constexpr double kGap = 8;
constexpr double kHelpGap = 6;
constexpr double kHelpSize = 12;
} // namespace

// The send button beside the code field: a pressable, so Tab reaches it, Enter and
// Space send, and screen readers read "发送验证码" (the countdown makes it inactive).
class CodeSendButton : public MvPressable {
public:
    explicit CodeSendButton(std::function<void()> onTap, QWidget *parent) : MvPressable(std::move(onTap), parent)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        m_text.setMaxLines(1);
        m_text.setFont(uiFont(15, 600));
        setLabel(L(QStringLiteral("发送验证码")));
    }
    void setState(const QString &label, bool active)
    {
        m_text.setText(label);
        setActive(active);
        update();
    }
    QString text() const { return m_text.text(); }
    // Wide enough for the label of either state, so the field does not jump.
    int wantedWidth() const
    {
        TextBox probe(L(QStringLiteral("发送验证码")), uiFont(15, 600));
        TextBox count(QStringLiteral("60s"), uiFont(15, 600));
        return int(std::ceil(std::max({probe.naturalWidth(), count.naturalWidth(), dp(64)}) + dp(32)));
    }
    void refreshFont()
    {
        m_text.setFont(uiFont(15, 600));
        setLabel(L(QStringLiteral("发送验证码")));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        const QRectF box = QRectF(rect());
        const double r = std::min(dp(20), box.height() / 2);
        const bool active = isActive();
        p.setPen(hasKeyboardFocus() ? QPen(Jb::alpha(Jb::accent(d), 0.7), dp(1.5)) : Qt::NoPen);
        if (active)
            p.setBrush(Jb::alpha(Jb::accent(d), isPressed() ? 0.22 : isHovered() ? 0.16 : 0.10));
        else
            p.setBrush(Jb::alpha(Jb::field(d), 0.8));
        p.drawRoundedRect(box.adjusted(dp(0.75), dp(0.75), -dp(0.75), -dp(0.75)), r, r);
        const double w = std::max(0.0, box.width() - dp(16));
        const QSizeF ts = m_text.size(w);
        m_text.paint(p, QPointF((width() - ts.width()) / 2.0, (height() - ts.height()) / 2.0), w,
                     active ? Jb::accent(d) : Jb::sub(d));
    }

private:
    TextBox m_text;
};

VerifyCodeRow::VerifyCodeRow(const QString &hint, SendAction send, QWidget *parent)
    : MvView(parent), m_field(new AuthField(JbIcon::Shield, hint, this)), m_send(std::move(send))
{
    setAttribute(Qt::WA_NoSystemBackground);
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    mvCodeInput(m_field->edit());
    m_button = new CodeSendButton([this] { startDetached(tap()); }, this);
    m_help.setLineHeight(1.3);
    m_help.setText(L(QStringLiteral("填写邮箱里的 6 位验证码")));
    m_help.setFont(uiFont(kHelpSize));
    setFocusProxy(m_field);

    // The countdown is read from the store every second and when the application
    // comes back to the foreground.
    m_tick.setCallback([this] { refreshLeft(); });
    m_tick.start(1000, true);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            refreshLeft();
    });
    refreshLeft();
    showState();
}

QWidget *VerifyCodeRow::sendButton() const { return m_button; }

QString VerifyCodeRow::buttonLabel() const { return m_button->text(); }

void VerifyCodeRow::setRowEnabled(bool enabled)
{
    m_enabled = enabled;
    showState();
}

void VerifyCodeRow::showState()
{
    const QString label = m_left > 0 ? QString::number(m_left) + QLatin1Char('s') : L(QStringLiteral("发送验证码"));
    m_button->setState(label, canSend());
}

void VerifyCodeRow::refreshLeft()
{
    const int left = codeCooldownLeft();
    if (left != m_left) {
        m_left = left;
        showState();
    }
}

QCoro::Task<void> VerifyCodeRow::tap()
{
    if (!canSend() || !m_send)
        co_return;
    CoGuard alive(this);
    m_sending = true;
    showState();
    // A copy of the action lives in this frame, so the action survives the row.
    const SendAction send = m_send;
    bool sent = false;
    bool broke = false;
    try {
        sent = co_await send();
    } catch (...) {
        // The action reports its own refusals and failures; anything else that escapes
        // it is still told, so a tap never ends in silence.
        broke = true;
    }
    if (!alive)
        co_return;
    if (broke)
        showCenterToast(this, L(QStringLiteral("操作没有完成")));
    if (sent) {
        const int left = codeCooldownLeft();
        m_left = left < 1 ? 60 : left;
    } else {
        refreshLeft();
    }
    m_sending = false;
    showState();
}

void VerifyCodeRow::envChanged(int changes)
{
    if (changes & UiChangeLang)
        m_help.setText(L(QStringLiteral("填写邮箱里的 6 位验证码")));
    if (changes & (UiChangeScale | UiChangeLang)) {
        m_help.setFont(uiFont(kHelpSize));
        m_button->refreshFont();
    }
    showState();
    place();
}

int VerifyCodeRow::heightForWidth(int width) const
{
    const double help = m_help.size(std::max(0.0, width - dp(16))).height();
    return int(std::ceil(dp(kFieldH) + dp(kHelpGap) + help));
}

QSize VerifyCodeRow::sizeHint() const { return QSize(dpi(360), heightForWidth(dpi(360))); }

void VerifyCodeRow::place()
{
    const int bw = m_button->wantedWidth();
    const int fh = dpi(kFieldH);
    const int gap = dpi(kGap);
    // A narrow row (in a dialog) leaves the room of the icon to the hint.
    m_field->setIcon(width() < dpi(380) ? JbIcon::None : JbIcon::Shield);
    m_field->setGeometry(0, 0, std::max(0, width() - bw - gap), fh);
    m_button->setGeometry(width() - bw, 0, bw, fh);
}

void VerifyCodeRow::resizeEvent(QResizeEvent *) { place(); }

void VerifyCodeRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    m_help.paint(p, QPointF(dp(16), dp(kFieldH) + dp(kHelpGap)), std::max(0.0, width() - dp(16)), Jb::sub(dark()));
}

} // namespace mv
