#include "account/new_device_sheet.h"

#include "account/auth_field.h"
#include "account/code_request.h"
#include "account/verify_code_row.h"
#include "core/co_guard.h"
#include "core/lang.h"
#include "ui/kit/jb_dialog_frame.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/navigator.h"

#include <QPainter>

#include <cmath>

namespace mv {

namespace {
constexpr double kSide = 24;
constexpr double kLineGap = 8;
} // namespace

NewDeviceSheetBody::NewDeviceSheetBody(const QString &email, QWidget *parent) : MvView(parent), m_email(email)
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_row = new VerifyCodeRow(
        L(QStringLiteral("邮箱验证码")),
        [this, email]() -> QCoro::Task<bool> {
            const CoGuard alive(this);
            return requestCode(this, email, CodePurpose::verify, [this, alive](const QString &error, const QString &info) {
                if (alive)
                    setLines(error, info);
            });
        },
        this);
    m_line.setLineHeight(1.35);
    m_line.setFont(uiFont(13));
    setFocusProxy(m_row);
}

QString NewDeviceSheetBody::code() const { return m_row->code(); }

double NewDeviceSheetBody::side() const { return dp(kSide); }

void NewDeviceSheetBody::setLines(const QString &error, const QString &info)
{
    m_error = error;
    m_info = info;
    m_line.setText(!m_error.isEmpty() ? m_error : m_info);
    updateGeometry();
    if (QWidget *dialog = parentWidget())
        dialog->updateGeometry();
    update();
}

void NewDeviceSheetBody::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang))
        m_line.setFont(uiFont(13));
    resizeEvent(nullptr);
}

int NewDeviceSheetBody::heightForWidth(int width) const
{
    const double inner = std::max(0.0, width - 2 * side());
    // Two lines are kept for the notice, so the dialog does not grow (and its buttons
    // do not move) when one appears; a longer one still gets its room.
    const double line = std::max(m_line.text().isEmpty() ? 0.0 : m_line.size(inner).height(), 2 * m_line.lineBox());
    return int(std::ceil(m_row->heightForWidth(int(inner)) + dp(kLineGap) + line));
}

QSize NewDeviceSheetBody::sizeHint() const { return QSize(dpi(400), heightForWidth(dpi(400))); }

void NewDeviceSheetBody::resizeEvent(QResizeEvent *)
{
    const int inner = std::max(0, int(width() - 2 * side()));
    m_row->setGeometry(int(side()), 0, inner, m_row->heightForWidth(inner));
}

void NewDeviceSheetBody::paintEvent(QPaintEvent *)
{
    if (m_line.text().isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double inner = std::max(0.0, width() - 2 * side());
    const QColor colour = !m_error.isEmpty() ? Jb::danger() : Jb::sub(dark());
    m_line.paint(p, QPointF(side(), m_row->geometry().bottom() + 1 + dp(kLineGap)), inner, colour);
}

QCoro::Task<std::optional<QString>> showNewDeviceCodeSheet(QWidget *context, QString email)
{
    Navigator *nav = dialogNavigator(context);
    if (!nav)
        co_return std::nullopt;
    auto *dialog = new JbDialog(QStringLiteral("newDevice"), L(QStringLiteral("新设备登录")),
                                L(QStringLiteral("这台设备第一次登录这个账号，需要邮箱验证码。")));
    auto *body = new NewDeviceSheetBody(email);
    dialog->addContent(body);
    // The buttons and the code field belong to the dialog: their actions never outlive it.
    dialog->addButton(L(QStringLiteral("取消")), [dialog] { dialog->finish(); });
    const auto confirm = [dialog, body] {
        const QString code = body->code().trimmed();
        if (code.size() >= 4)
            dialog->finish(code);
        else
            body->setLines(L(QStringLiteral("请先获取邮箱里的验证码")), QString());
    };
    dialog->addButton(L(QStringLiteral("确认")), confirm);
    // Enter in the code field confirms.
    QObject::connect(body->codeRow()->field(), &AuthField::submitted, dialog, confirm);
    const RouteOptions options = RouteOptions::dialog(QColor(0, 0, 0, 0x8A), false);
    const std::optional<QString> code = co_await nav->push<QString>(dialog, options);
    co_return code;
}

} // namespace mv
