/*
 * Builds the whole card in the constructor from the draft: my face in a left column, and beside it
 * the name, the text, the media, the link and a state line. A draft that has not failed gets the
 * spinner, and a failed one gets two buttons that lead back to the hub. Retry hands the draft over
 * at once, while drop first waits for an answer and so may outlive the card.
 */
#include "moments/pages/moment_pending_card.h"

#include "core/detached.h"
#include "core/lang.h"
#include "moments/pages/moment_page_parts.h"
#include "moments/pages/moment_text_button.h"
#include "moments/pages/moment_views.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace mv {

// The draft must not be null, as it is read right away; the hub may be, and then the name and face
// stay empty.
MomentPendingCard::MomentPendingCard(MomentsHub *hub, MomentDraftPtr draft, QWidget *parent)
    : MvView(parent), m_hub(hub), m_draft(std::move(draft))
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(16, 14, 16, 14);
    m_column->setSpacing(6);
    setFocusPolicy(Qt::NoFocus);

    const auto me = hub && hub->inputs().me ? hub->inputs().me() : std::pair<QString, QString>();
    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_column->addWidget(body);
    auto *avatarColumn = new QVBoxLayout;
    avatarColumn->addWidget(new JbAvatar(me.second, 21, me.first));
    // The stretch keeps the face at the top when the content beside it is taller.
    avatarColumn->addStretch(1);
    row->addLayout(avatarColumn);
    auto *content = new QVBoxLayout;
    content->setSpacing(6);
    row->addLayout(content, 1);

    auto *name = new QLabel(me.second);
    name->setFont(uiFont(16, 600));
    name->setStyleSheet(QStringLiteral("color:%1").arg(Jb::accent(this).name()));
    content->addWidget(name);

    const MomentDraft &d = *m_draft;
    // A text of nothing but spaces gets no row, yet any other text is shown untrimmed.
    if (!d.text.trimmed().isEmpty())
        content->addWidget(new MomentText(d.text, true));
    if (!d.pictures.isEmpty() || d.video) {
        MomentMedia::Inputs media;
        for (const PickedFile &picture : d.pictures)
            media.localPictures.append(picture.bytes);
        if (d.video) {
            // The two strings are left empty because the cover is drawn from the draft's bytes,
            // set just below.
            media.video = MomentVideo{QString(), QString(), double(d.seconds), d.width, d.height};
            media.localCover = d.coverBytes;
        }
        content->addWidget(new MomentMedia(std::move(media)));
    }
    if (d.link)
        content->addWidget(new MomentLinkCard(*d.link));

    auto *status = new QHBoxLayout;
    status->setSpacing(8);
    auto *label = new QLabel;
    label->setFont(uiFont(13));
    if (!d.failed) {
        auto *busy = new MomentBusy;
        busy->setFixedSize(12, 12);
        status->addWidget(busy);
        m_state = L(QStringLiteral("发送中…"));
        label->setStyleSheet(QStringLiteral("color:%1").arg(Jb::sub(this).name()));
    } else {
        m_state = d.error.isEmpty() ? L(QStringLiteral("发送失败")) : d.error;
        label->setStyleSheet(QStringLiteral("color:%1").arg(Jb::danger().name()));
    }
    label->setText(m_state);
    label->setAccessibleName(m_state);
    // Wrapping also makes the label's height depend on its width, so the column can always answer
    // heightForWidth.
    label->setWordWrap(true);
    status->addWidget(label, 1);
    if (d.failed) {
        QPointer<MomentPendingCard> self(this);
        m_retry = new MomentTextButton(L(QStringLiteral("重试")), [self] {
            if (self && self->m_hub)
                self->m_hub->retry(self->m_draft);
        });
        m_retry->setLabel(m_retry->text());
        status->addWidget(m_retry);
        m_drop = new MomentTextButton(L(QStringLiteral("删除")), [self] {
            if (self)
                startDetached(self->drop());
        }, Jb::sub(this));
        m_drop->setLabel(m_drop->text());
        status->addWidget(m_drop);
    }
    content->addLayout(status);
}

QCoro::Task<void> MomentPendingCard::drop()
{
    // Both are copied into the coroutine before it suspends, since the members go away with the
    // card; after the wait only these locals are used.
    const MomentDraftPtr draft = m_draft;
    QPointer<MomentsHub> hub = m_hub;
    const bool sure = co_await showJbConfirm(this, L(QStringLiteral("不发了？")),
                                             L(QStringLiteral("这条朋友圈还没有发出去，删除后不能恢复。")),
                                             L(QStringLiteral("删除")), QString(), true);
    // The card may be rebuilt while the question shows; the draft is what counts.
    if (sure && hub)
        hub->discard(draft);
}

// The column measures everything, its margins of 14 above and below included.
int MomentPendingCard::heightForWidth(int width) const
{
    return m_column->totalHeightForWidth(width);
}

} // namespace mv
