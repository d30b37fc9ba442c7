#include "home/home_moments_pane.h"

#include "core/lang.h"
#include "moments/pages/moment_page_parts.h"
#include "moments/pages/moments_feed.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_round_button.h"
#include "ui/kit/jb_style.h"

#include <QPainter>
#include <QVBoxLayout>

namespace mv {

namespace {

constexpr double kHead = 60;

} // namespace

MomentsPane::MomentsPane(QWidget *parent) : MvView(parent)
{
    auto *camera = new JbRoundButton(
        JbIcon::Camera,
        [this] {
            if (m_in.onCompose)
                m_in.onCompose(m_camera);
        },
        this);
    camera->setLabel(L(QStringLiteral("发朋友圈")));
    camera->setToolTip(L(QStringLiteral("发朋友圈")));
    camera->setFixedSize(int(dp(40)), int(dp(40)));
    camera->setMetrics(dp(2), dp(24));
    camera->hide();
    m_camera = camera;

    auto *bell = new JbRoundButton(
        JbIcon::Bell,
        [this] {
            if (m_in.onInbox)
                m_in.onInbox();
        },
        this);
    bell->setLabel(L(QStringLiteral("消息")));
    bell->setToolTip(L(QStringLiteral("消息")));
    bell->setFixedSize(int(dp(40)), int(dp(40)));
    bell->setMetrics(dp(2), dp(24));
    bell->hide();
    m_bell = bell;

    m_feed = new MomentsFeed(this);
}

void MomentsPane::set(Inputs inputs)
{
    m_in = std::move(inputs);
    m_camera->setVisible(bool(m_in.onCompose));
    m_bell->setVisible(bool(m_in.onInbox));
    m_bell->setAccessibleName(m_in.unread > 0 ? L(QStringLiteral("%s 条新消息"), m_in.unread) : L(QStringLiteral("消息")));
    m_bell->update();
    resizeEvent(nullptr); // the bell sits left of the camera when there is one
    // The feed starts (and clears the new-post mark) only once the tab is seen: the
    // home screen sets every tab's inputs while another tab is shown.
    if (isVisible())
        m_feed->setHub(m_in.hub);
    // The cover, with the pill of unread notices under it, is rebuilt only when what it
    // shows changed.
    const int64_t pill = m_in.onInbox ? std::max<int64_t>(0, m_in.unread) : 0;
    const QString coverKey =
        m_in.cover ? QStringLiteral("c:%1:").arg(pill) + m_in.coverKey : QString();
    if (coverKey != m_coverKey) {
        m_coverKey = coverKey;
        if (!m_in.cover) {
            m_feed->setLead(QString(), {});
        } else {
            auto cover = m_in.cover;
            auto onInbox = m_in.onInbox;
            m_feed->setLead(coverKey, [cover, onInbox, pill]() -> QWidget * {
                QWidget *made = cover();
                if (pill < 1)
                    return made;
                auto *column = new QWidget;
                auto *l = new QVBoxLayout(column);
                l->setContentsMargins(0, 0, 0, 0);
                l->setSpacing(0);
                l->addWidget(made);
                l->addWidget(momentNoticePill(pill, onInbox));
                return column;
            });
        }
    }
}

void MomentsPane::showEvent(QShowEvent *event)
{
    MvView::showEvent(event);
    m_feed->setHub(m_in.hub);
}

void MomentsPane::resizeEvent(QResizeEvent *)
{
    m_camera->move(width() - m_camera->width() - int(dp(12)), int((dp(kHead) - m_camera->height()) / 2));
    const int bellRight = !m_camera->isHidden() ? m_camera->x() - int(dp(6)) : width() - int(dp(12));
    m_bell->move(bellRight - m_bell->width(), m_camera->y());
    const int top = int(dp(kHead));
    m_feed->setGeometry(0, top, width(), std::max(0, height() - top));
}

void MomentsPane::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool d = dark();
    p.fillRect(rect(), Jb::page(d));
    p.setPen(Jb::ink(d));
    p.setFont(uiFont(24, 800));
    p.drawText(QRectF(dp(18), 0, width(), dp(kHead)), Qt::AlignVCenter | Qt::AlignLeft, L(QStringLiteral("朋友圈")));
    if (m_in.unread > 0 && !m_bell->isHidden()) {
        // The unread count on the bell.
        const QString count = m_in.unread > 99 ? QStringLiteral("99+") : QString::number(m_in.unread);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(uiFont(11, 700));
        const double w = std::max(dp(18), QFontMetricsF(p.font()).horizontalAdvance(count) + dp(8));
        const QRectF pill(m_bell->geometry().right() - w + dp(4), m_bell->y() - dp(2), w, dp(18));
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::danger());
        p.drawRoundedRect(pill, dp(9), dp(9));
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, count);
    }
}

} // namespace mv
