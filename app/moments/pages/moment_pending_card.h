#pragma once
// A post of mine still being published, laid out like a post's card: my name and
// face, the text, the picked pictures or video from memory, the link, and its state:
// "发送中…" with a spinner, or the failure with "重试" and "删除" (asked first).
// It keeps nothing of its own: it shows the draft as it was when made.

#include "moments/moments_hub.h"
#include "ui/toolkit/ui_env.h"

#include <QPointer>

class QVBoxLayout;

namespace mv {

class MomentTextButton;

class MomentPendingCard : public MvView {
    Q_OBJECT
public:
    MomentPendingCard(MomentsHub *hub, MomentDraftPtr draft, QWidget *parent = nullptr);

    const MomentDraftPtr &draft() const { return m_draft; }
    // The state line as shown ("发送中…", or the failure's text).
    QString stateText() const { return m_state; }
    MomentTextButton *retryButton() const { return m_retry; }
    MomentTextButton *dropButton() const { return m_drop; }
    // "删除": asks, then drops the draft.
    QCoro::Task<void> drop();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    QPointer<MomentsHub> m_hub;
    MomentDraftPtr m_draft;
    QVBoxLayout *m_column;
    QString m_state;
    MomentTextButton *m_retry = nullptr;
    MomentTextButton *m_drop = nullptr;
};

} // namespace mv
