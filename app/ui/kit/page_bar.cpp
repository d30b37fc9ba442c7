/*
 * Places and paints the bar by hand, without a Qt layout. resizeEvent sets the back button and the
 * action, and paintEvent gives the title the space left between them. A new action, an environment
 * change or a child's layout request calls resizeEvent(nullptr) to place the children again, so
 * that method must not read its event.
 */
#include "ui/kit/page_bar.h"

#include "core/lang.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_round_button.h"
#include "ui/kit/jb_style.h"

#include <QPainter>

namespace mv {

namespace {
constexpr double kBarHeight = 56;
constexpr double kBack = 40;

} // namespace

PageBar::PageBar(const QString &title, std::function<QColor(bool)> background, std::function<void()> onBack,
                 QWidget *parent)
    : MvView(parent), m_background(std::move(background)), m_onBack(std::move(onBack))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_back = new JbRoundButton(JbIcon::ChevronLeft, [this] { tapBack(); }, this);
    m_back->setLabel(L(QStringLiteral("返回")));
    m_title.setText(title);
    m_title.setMaxLines(1);
    m_title.setFont(uiFont(17, 600));
}

void PageBar::setTitle(const QString &title)
{
    m_title.setText(title);
    update();
}

void PageBar::setAction(QWidget *action)
{
    // The action must not be null. Changing a widget's parent hides it, so it has to be shown
    // again before it is placed.
    m_action = action;
    action->setParent(this);
    action->show();
    resizeEvent(nullptr);
}

void PageBar::tapBack()
{
    if (m_onBack) {
        // The callback may destroy this bar and m_onBack with it; the local copy keeps the running
        // function alive, and no member is touched after the call.
        auto back = m_onBack;
        back();
    }
}

QSize PageBar::sizeHint() const { return QSize(dpi(360), dpi(kBarHeight)); }
QSize PageBar::minimumSizeHint() const { return QSize(dpi(120), dpi(kBarHeight)); }

QRectF PageBar::backRect() const
{
    const double b = dp(kBack);
    return QRectF(dp(8), (height() - b) / 2.0, b, b);
}

void PageBar::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang)) {
        m_title.setFont(uiFont(17, 600));
        m_back->setLabel(L(QStringLiteral("返回")));
    }
    resizeEvent(nullptr);
}

bool PageBar::event(QEvent *event)
{
    // A child without a layout asks its parent through a layout request on updateGeometry().
    if (event->type() == QEvent::LayoutRequest)
        resizeEvent(nullptr);
    return MvView::event(event);
}

void PageBar::resizeEvent(QResizeEvent *)
{
    m_back->setGeometry(backRect().toRect());
    if (!m_action)
        return;
    const QSize s = m_action->sizeHint();
    m_action->setGeometry(width() - dpi(12) - s.width(), (height() - s.height()) / 2, s.width(), s.height());
}

void PageBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    p.fillRect(rect(), m_background ? m_background(d) : Jb::surface(d));
    const QRectF b = backRect();
    const double left = b.right() + dp(8);
    const double right = m_action ? m_action->geometry().left() - dp(8) : width() - dp(16);
    // At scale 1, a bar 360 wide without an action has its title from 56 to 344, so 288 wide. In a
    // bar too narrow for both ends the width stops at zero instead of going negative.
    const double w = std::max(0.0, right - left);
    const QSizeF ts = m_title.size(w);
    m_title.paint(p, QPointF(left, (height() - ts.height()) / 2.0), w, Jb::ink(d));
}

} // namespace mv
