#include "home/home_moments_pane.h"

#include "core/lang.h"
#include "moments/pages/moment_page_parts.h"
#include "moments/pages/moment_text_button.h"
#include "moments/pages/moments_feed.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_round_button.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/mv_pressable.h"

#include <QHBoxLayout>
#include <QLabel>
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

    m_lines = new QWidget(this);
    m_lineLayout = new QVBoxLayout(m_lines);
    m_lineLayout->setContentsMargins(int(dp(18)), 0, int(dp(12)), 0);
    m_lineLayout->setSpacing(int(dp(4)));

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
    m_feed->setHub(m_in.hub);
    // The cover is rebuilt only when what it shows changed.
    const QString coverKey = m_in.cover ? QStringLiteral("c:") + m_in.coverKey : QString();
    if (coverKey != m_coverKey) {
        m_coverKey = coverKey;
        m_feed->setLead(m_in.coverKey, m_in.cover);
    }
    // A draft's own fields change in place: compare what was shown.
    QList<MomentDraft *> now;
    QList<bool> failed;
    QList<QString> errors;
    for (const MomentDraftPtr &d : m_in.pending) {
        now.append(d.get());
        failed.append(d->failed);
        errors.append(d->error);
    }
    if (now == m_shown && failed == m_shownFailed && errors == m_shownError)
        return;
    m_shown = now;
    m_shownFailed = failed;
    m_shownError = errors;
    rebuild();
}

void MomentsPane::rebuild()
{
    clearRows(m_lineLayout);
    for (const MomentDraftPtr &draft : m_in.pending) {
        auto *row = new QWidget;
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(int(dp(6)));
        auto *label = new QLabel(row);
        label->setObjectName(QStringLiteral("pendingLine"));
        label->setFont(uiFont(14));
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, draft->failed ? Jb::danger() : Jb::sub(this));
        label->setPalette(pal);
        const QString what = draft->text.isEmpty() ? QString() : QStringLiteral("「%1」").arg(draft->text.left(16));
        const QString state = draft->failed ? (draft->error.isEmpty() ? L(QStringLiteral("发送失败")) : draft->error)
                                            : L(QStringLiteral("发送中…"));
        label->setText(what.isEmpty() ? state : what + QLatin1Char(' ') + state);
        label->setAccessibleName(label->text());
        h->addWidget(label, 1);
        if (draft->failed) {
            const auto retry = m_in.onRetry;
            const auto discard = m_in.onDiscard;
            h->addWidget(new MomentTextButton(L(QStringLiteral("重试")), [retry, draft] {
                if (retry)
                    retry(draft);
            }));
            h->addWidget(new MomentTextButton(
                L(QStringLiteral("删除")),
                [discard, draft] {
                    if (discard)
                        discard(draft);
                },
                Jb::danger()));
        }
        m_lineLayout->addWidget(row);
        row->show(); // counted by the lines' size at once, not after the next show
    }
    m_lines->adjustSize();
    resizeEvent(nullptr);
}

QStringList MomentsPane::lineTexts() const
{
    QStringList out;
    for (const QLabel *l : m_lines->findChildren<QLabel *>(QStringLiteral("pendingLine")))
        out.append(l->text());
    return out;
}

void MomentsPane::resizeEvent(QResizeEvent *)
{
    m_camera->move(width() - m_camera->width() - int(dp(12)), int((dp(kHead) - m_camera->height()) / 2));
    const int bellRight = !m_camera->isHidden() ? m_camera->x() - int(dp(6)) : width() - int(dp(12));
    m_bell->move(bellRight - m_bell->width(), m_camera->y());
    const int linesHeight = m_in.pending.isEmpty() ? 0 : m_lines->sizeHint().height();
    m_lines->setGeometry(0, int(dp(kHead)), width(), linesHeight);
    const int top = int(dp(kHead)) + linesHeight;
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
