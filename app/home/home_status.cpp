#include "home/home_status.h"

#include "bridge/bridge.h"
#include "core/detached.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_round_button.h"
#include "ui/kit/jb_style.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>

namespace mv {

namespace {

bool &closedSlot()
{
    static bool closed = false;
    return closed;
}

} // namespace

// ---- Link badge ----------------------------------------------------------------------------

HomeLinkBadge::HomeLinkBadge(QWidget *parent) : MvPressable({}, parent)
{
    setToolTip(L(QStringLiteral("点按重新连接")));
    setLabel(L(QStringLiteral("网络连接异常")));
    setAccessibleDescription(L(QStringLiteral("点按重新连接")));
    hide();
}

void HomeLinkBadge::setFailed(bool failed)
{
    if (failed == m_failed)
        return;
    m_failed = failed;
    setVisible(failed);
    updateGeometry();
}

QSize HomeLinkBadge::sizeHint() const
{
    if (!m_failed)
        return QSize(0, 0);
    const double w = QFontMetricsF(uiFont(12.5, 600)).horizontalAdvance(L(QStringLiteral("网络连接异常")));
    return QSize(qCeil(w + dp(38)), dpi(26));
}

void HomeLinkBadge::envChanged(int)
{
    setToolTip(L(QStringLiteral("点按重新连接")));
    setLabel(L(QStringLiteral("网络连接异常")));
    updateGeometry();
    update();
}

void HomeLinkBadge::paintEvent(QPaintEvent *)
{
    if (!m_failed)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(Jb::alpha(Jb::danger(), isHovered() ? 0.18 : 0.11));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    paintJbIcon(p, JbIcon::Globe, QRectF(dp(9), box.center().y() - dp(7), dp(14), dp(14)), Jb::danger());
    p.setPen(Jb::danger());
    p.setFont(uiFont(12.5, 600));
    p.drawText(box.adjusted(dp(27), 0, -dp(8), 0), Qt::AlignVCenter | Qt::AlignLeft, L(QStringLiteral("网络连接异常")));
}

// ---- Alerts-off bar ------------------------------------------------------------------------

namespace {

// Where the close button of the alerts-off bar sits (the bar's own coordinates).
QRectF offBarCloseRect(const QRectF &bar)
{
    const QRectF box = bar.adjusted(dp(12), dp(4), -dp(12), -dp(4));
    return QRectF(box.right() - dp(34), box.center().y() - dp(14), dp(28), dp(28));
}

QString offBarText() { return L(QStringLiteral("通知已关闭，收不到新消息提醒。")); }

} // namespace

AlertsOffBar::AlertsOffBar(QWidget *parent)
    : MvPressable([] { bridgeOpenNotificationSettings(); }, parent),
      m_close(new JbRoundButton(JbIcon::Close, [this] {
          setClosed(true);
          refresh();
      }, this))
{
    m_close->setMetrics(4, 14);
    envChanged(0);
    hide();
    connect(qApp, &QApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            check();
    });
}

bool AlertsOffBar::closed() { return closedSlot(); }
void AlertsOffBar::setClosed(bool closed) { closedSlot() = closed; }

void AlertsOffBar::check()
{
    const int serial = ++m_serial;
    const QPointer<AlertsOffBar> self = this;
    startDetached([](QPointer<AlertsOffBar> bar, int serial) -> QCoro::Task<> {
        const QString status = co_await bridgeNotificationStatus();
        if (!bar || bar->m_serial != serial)
            co_return;
        bar->setValues(status, LocalStore::getBool(QStringLiteral("zindle.alert.banner")).value_or(true));
    }(self, serial));
}

void AlertsOffBar::setValues(const QString &status, bool bannersOn)
{
    // Values set now win over the answer of a check still on its way.
    ++m_serial;
    m_status = status;
    m_bannersOn = bannersOn;
    refresh();
}

bool AlertsOffBar::shows() const { return m_bannersOn && m_status == QLatin1String("denied") && !closedSlot(); }

void AlertsOffBar::refresh()
{
    setVisible(shows());
    updateGeometry();
    update();
}

QSize AlertsOffBar::sizeHint() const { return shows() ? QSize(dpi(300), dpi(48)) : QSize(0, 0); }

void AlertsOffBar::resizeEvent(QResizeEvent *) { m_close->setGeometry(offBarCloseRect(rect()).toAlignedRect()); }

void AlertsOffBar::envChanged(int)
{
    setLabel(offBarText() + QLatin1Char(' ') + L(QStringLiteral("去设置")));
    m_close->setLabel(closeL());
    m_close->setToolTip(closeL());
    update();
}

void AlertsOffBar::paintEvent(QPaintEvent *)
{
    if (!shows())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const QRectF box = QRectF(rect()).adjusted(dp(12), dp(4), -dp(12), -dp(4));
    p.setPen(Qt::NoPen);
    p.setBrush(Jb::alpha(Jb::danger(), 0.1));
    p.drawRoundedRect(box, dp(12), dp(12));
    paintJbIcon(p, JbIcon::BellOff, QRectF(box.left() + dp(10), box.center().y() - dp(9), dp(18), dp(18)),
                Jb::danger());
    const QFont small = uiFont(13, 600);
    const QString go = L(QStringLiteral("去设置"));
    const double goW = QFontMetricsF(small).horizontalAdvance(go);
    const QRectF close = offBarCloseRect(rect());
    const QRectF goBox(close.left() - dp(10) - goW, box.top(), goW, box.height());
    p.setFont(uiFont(13));
    p.setPen(Jb::ink(d));
    const QRectF text(box.left() + dp(36), box.top(), goBox.left() - box.left() - dp(44), box.height());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(uiFont(13)).elidedText(offBarText(), Qt::ElideRight, text.width()));
    p.setFont(small);
    p.setPen(Jb::accent(d));
    QFont link = small;
    link.setUnderline(isHovered());
    p.setFont(link);
    p.drawText(goBox, Qt::AlignVCenter | Qt::AlignLeft, go);
}

// ---- In-app banner ---------------------------------------------------------------------------

InAppBanner::InAppBanner(QString title, QString body, QString name, QString face, std::function<void()> onTap,
                         std::function<void()> onClose, QWidget *parent)
    : MvPressable(std::move(onTap), parent), m_title(std::move(title)), m_body(std::move(body)),
      m_name(std::move(name)), m_face(std::move(face)), m_close(new JbRoundButton(JbIcon::Close, std::move(onClose), this))
{
    setLabel(m_title);
    setAccessibleDescription(m_body);
    m_close->setMetrics(4, 16);
    m_close->setLabel(closeL());
    m_close->setToolTip(closeL());
}

void InAppBanner::resizeEvent(QResizeEvent *) { m_close->setGeometry(closeRect().toAlignedRect()); }

QSize InAppBanner::sizeHint() const { return QSize(dpi(420), dpi(76)); }

QRectF InAppBanner::closeRect() const
{
    return QRectF(width() - dp(40), height() / 2.0 - dp(14), dp(28), dp(28));
}

void InAppBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const QRectF card = QRectF(rect()).adjusted(dp(6), dp(4), -dp(6), -dp(8));
    for (int i = 3; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, d ? 30 : 12));
        p.drawRoundedRect(card.adjusted(-i, -i + dp(2), i, i + dp(2)), dp(16) + i, dp(16) + i);
    }
    p.setBrush(d ? QColor(0x1B2A44) : QColor(Qt::white));
    p.drawRoundedRect(card, dp(16), dp(16));
    const QRectF avatar(card.left() + dp(12), card.center().y() - dp(20), dp(40), dp(40));
    JbAvatar::paint(p, avatar, m_name.isEmpty() ? m_title : m_name, QImage(), std::nullopt, false, d, false);
    const double left = avatar.right() + dp(12);
    const double right = closeRect().left() - dp(6);
    const QFont titleFont = uiFont(14.5, 600);
    const QFont bodyFont = uiFont(13);
    p.setPen(Jb::ink(d));
    p.setFont(titleFont);
    p.drawText(QRectF(left, card.top() + dp(10), right - left, dp(20)), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(titleFont).elidedText(m_title, Qt::ElideRight, right - left));
    p.setPen(Jb::sub(d));
    p.setFont(bodyFont);
    QString body = m_body;
    body.replace(QLatin1Char('\n'), QLatin1Char(' '));
    p.drawText(QRectF(left, card.top() + dp(31), right - left, card.height() - dp(36)),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QFontMetricsF(bodyFont).elidedText(body, Qt::ElideRight, (right - left) * 2 - dp(20)));
}

} // namespace mv
