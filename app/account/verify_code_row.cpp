#include "account/verify_code_row.h"

#include "services/verify_code_guard.h"

#include "account/auth_inputs.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "ui/kit/jb_style.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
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

// The send button beside the code field.
class CodeSendButton : public MvView {
public:
    explicit CodeSendButton(std::function<void()> onTap, QWidget *parent) : MvView(parent), m_onTap(std::move(onTap))
    {
        setAttribute(Qt::WA_NoSystemBackground);
        m_text.setMaxLines(1);
        m_text.setFont(uiFont(15, 600));
    }
    void setState(const QString &label, bool active)
    {
        m_text.setText(label);
        m_active = active;
        setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    QString label() const { return m_text.text(); }
    // Wide enough for the label of either state, so the field does not jump.
    int wantedWidth() const
    {
        TextBox probe(L(QStringLiteral("发送验证码")), uiFont(15, 600));
        TextBox count(QStringLiteral("60s"), uiFont(15, 600));
        return int(std::ceil(std::max({probe.naturalWidth(), count.naturalWidth(), dp(64)}) + dp(32)));
    }
    void refreshFont() { m_text.setFont(uiFont(15, 600)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        const QRectF box = QRectF(rect());
        const double r = std::min(dp(20), box.height() / 2);
        p.setPen(Qt::NoPen);
        if (m_active)
            p.setBrush(Jb::alpha(Jb::accent(d), m_pressed ? 0.22 : m_hover ? 0.16 : 0.10));
        else
            p.setBrush(Jb::alpha(Jb::field(d), 0.8));
        p.drawRoundedRect(box, r, r);
        const double w = std::max(0.0, box.width() - dp(16));
        const QSizeF ts = m_text.size(w);
        m_text.paint(p, QPointF((width() - ts.width()) / 2.0, (height() - ts.height()) / 2.0), w,
                     m_active ? Jb::accent(d) : Jb::sub(d));
    }
    void enterEvent(QEnterEvent *) override
    {
        m_hover = true;
        update();
    }
    void leaveEvent(QEvent *) override
    {
        m_hover = m_pressed = false;
        update();
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        if (m_active && event->button() == Qt::LeftButton) {
            m_pressed = true;
            update();
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (!m_pressed)
            return;
        m_pressed = false;
        update();
        if (rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
    TextBox m_text;
    bool m_active = true;
    bool m_hover = false;
    bool m_pressed = false;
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

QString VerifyCodeRow::buttonLabel() const { return m_button->label(); }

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
    try {
        sent = co_await send();
    } catch (...) {
        sent = false;
    }
    if (!alive)
        co_return;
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
