#include "account/auth_field.h"

#include "core/lang.h"
#include "ui/kit/jb_round_button.h"
#include "ui/kit/jb_style.h"

#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace mv {

namespace {
constexpr double kHeight = 52;
constexpr double kRadius = 20;
constexpr double kFieldIcon = 20;
constexpr double kPadLeft = 16;
constexpr double kTextLeft = 48; // after the icon
constexpr double kPadRight = 16;
constexpr double kEye = 40;

// Draws the eye with a slash through it.
void paintEyeOff(QPainter &p, const QRectF &box, const QColor &colour)
{
    paintJbIcon(p, JbIcon::Eye, box, colour);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double u = box.width() / 24.0;
    QPen pen(colour, 1.8 * u, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(QPointF(box.left() + 4 * u, box.top() + 4 * u), QPointF(box.right() - 4 * u, box.bottom() - 4 * u));
    p.restore();
}
} // namespace

AuthField::AuthField(JbIcon icon, const QString &hint, QWidget *parent)
    : MvView(parent), m_icon(icon), m_hint(hint), m_edit(new QLineEdit(this))
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::IBeamCursor);
    m_edit->setFrame(false);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Hidden characters as bullets (drawn in a Latin font, see restyle()).
    m_edit->setStyleSheet(
        QStringLiteral("QLineEdit { lineedit-password-character: 8226; background: transparent; border: none; }"));
    m_edit->setPlaceholderText(hint);
    m_edit->installEventFilter(this);
    setFocusProxy(m_edit);
    connect(m_edit, &QLineEdit::returnPressed, this, &AuthField::submitted);
    connect(m_edit, &QLineEdit::textChanged, this, &AuthField::textChanged);
    restyle();
}

QString AuthField::text() const { return m_edit->text(); }
void AuthField::setText(const QString &text) { m_edit->setText(text); }
void AuthField::clear() { m_edit->clear(); }

void AuthField::setHint(const QString &hint)
{
    m_hint = hint;
    m_edit->setPlaceholderText(hint);
}

void AuthField::setIcon(JbIcon icon)
{
    if (icon == m_icon)
        return;
    m_icon = icon;
    resizeEvent(nullptr);
    update();
}

void AuthField::setPasswordField(bool revealable)
{
    m_password = true;
    m_revealable = revealable;
    if (revealable && !m_eye) {
        m_eye = new JbRoundButton(
            [this](QPainter &p, const QRectF &box, bool dark) {
                // An open eye while the characters are hidden: the button shows them.
                if (m_hidden)
                    paintJbIcon(p, JbIcon::Eye, box, Jb::sub(dark));
                else
                    paintEyeOff(p, box, Jb::sub(dark));
            },
            [this] { toggleHidden(); }, this);
        m_eye->setMetrics(2, kFieldIcon);
        m_eye->show();
    }
    setPasswordHidden(true);
    resizeEvent(nullptr);
}

void AuthField::setPasswordHidden(bool hidden)
{
    m_hidden = hidden;
    // Hidden characters can be neither seen nor copied out of the field.
    m_edit->setEchoMode(m_password && hidden ? QLineEdit::Password : QLineEdit::Normal);
    restyle();
    if (m_eye) {
        m_eye->setLabel(hidden ? L(QStringLiteral("显示密码")) : L(QStringLiteral("隐藏密码")));
        m_eye->update();
    }
    update();
}

void AuthField::setFill(std::function<QColor(bool)> fill)
{
    m_fill = std::move(fill);
    update();
}

void AuthField::setLocked(bool locked)
{
    if (m_locked == locked)
        return;
    m_locked = locked;
    m_edit->setReadOnly(locked);
    update();
}

QSize AuthField::sizeHint() const { return QSize(dpi(320), dpi(kHeight)); }
QSize AuthField::minimumSizeHint() const { return QSize(dpi(120), dpi(kHeight)); }

void AuthField::restyle()
{
    const bool d = dark();
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    pal.setColor(QPalette::Text, Jb::ink(d));
    pal.setColor(QPalette::PlaceholderText, Jb::sub(d));
    pal.setColor(QPalette::Highlight, Jb::alpha(Jb::brand(), d ? 0.55 : 0.28));
    pal.setColor(QPalette::HighlightedText, Jb::ink(d));
    m_edit->setPalette(pal);
    QFont font = uiFont(16);
    if (m_password && m_hidden) {
        // The CJK font draws the mask character as a full-width disc; a Latin font's is
        // the size of a letter.
        QStringList families = font.families();
        families.prepend(QStringLiteral("DejaVu Sans"));
        font.setFamilies(families);
    }
    m_edit->setFont(font);
    m_edit->setTextMargins(0, 0, 0, 0);
    resizeEvent(nullptr);
}

void AuthField::envChanged(int)
{
    restyle();
    if (m_eye)
        m_eye->setLabel(m_hidden ? L(QStringLiteral("显示密码")) : L(QStringLiteral("隐藏密码")));
}

QRectF AuthField::eyeRect() const
{
    const double e = dp(kEye);
    return QRectF(width() - dp(6) - e, (height() - e) / 2.0, e, e);
}

void AuthField::resizeEvent(QResizeEvent *)
{
    const double left = m_icon == JbIcon::None ? dp(kPadLeft) : dp(kTextLeft);
    const double right = m_revealable ? dp(6) + dp(kEye) + dp(2) : dp(kPadRight);
    const int h = std::min(height(), m_edit->sizeHint().height());
    m_edit->setGeometry(int(left), (height() - h) / 2, std::max(0, int(width() - left - right)), h);
    if (m_eye)
        m_eye->setGeometry(eyeRect().toRect());
}

void AuthField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const bool focused = m_edit->hasFocus();
    const QRectF box = QRectF(rect());
    const double r = std::min(dp(kRadius), box.height() / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(m_fill ? m_fill(d) : Jb::field(d));
    p.drawRoundedRect(box, r, r);
    if (focused && !m_locked) {
        const double w = dp(1.4);
        p.setPen(QPen(Jb::brand(), w));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(w / 2, w / 2, -w / 2, -w / 2), r - w / 2, r - w / 2);
    }
    if (m_icon != JbIcon::None) {
        const double s = dp(kFieldIcon);
        const QColor c = focused && !m_locked ? Jb::accent(d) : Jb::sub(d);
        paintJbIcon(p, m_icon, QRectF(dp(kPadLeft), (height() - s) / 2.0, s, s), c);
    }
}

void AuthField::mousePressEvent(QMouseEvent *event)
{
    m_edit->setFocus(Qt::MouseFocusReason);
    event->accept();
}

bool AuthField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return MvView::eventFilter(watched, event);
}

} // namespace mv
