#pragma once
// The moments tab: its title with the camera button that starts a post, one line
// per post still being published ("发送中…", or its failure with "重试" and
// "删除"), and under them the friends' feed.

#include "moments/moments_hub.h"
#include "ui/toolkit/ui_env.h"

#include <QList>

#include <functional>

class QVBoxLayout;

namespace mv {

class MomentsFeed;

class MomentsPane : public MvView {
    Q_OBJECT
public:
    struct Inputs {
        // The account's hub, whose feed the tab shows (none: no feed).
        MomentsHub *hub = nullptr;
        QList<MomentDraftPtr> pending;
        // Starts a post (none: the camera button is not shown).
        std::function<void(QWidget *anchor)> onCompose;
        std::function<void(const MomentDraftPtr &)> onRetry;
        std::function<void(const MomentDraftPtr &)> onDiscard;
        // The cover above the posts, rebuilt when its key changes (none: no cover).
        QString coverKey;
        std::function<QWidget *()> cover;
        // The notices (the bell; none: no bell) and how many are unread.
        std::function<void()> onInbox;
        int64_t unread = 0;
    };

    explicit MomentsPane(QWidget *parent = nullptr);
    void set(Inputs inputs);
    QWidget *cameraButton() const { return m_camera; }
    MomentsFeed *feed() const { return m_feed; }
    // The pending lines' texts as shown, top first (for tests).
    QStringList lineTexts() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();

    Inputs m_in;
    QWidget *m_camera = nullptr;
    QWidget *m_bell = nullptr;
    QString m_coverKey;
    QWidget *m_lines = nullptr;
    QVBoxLayout *m_lineLayout = nullptr;
    MomentsFeed *m_feed = nullptr;
    QList<MomentDraft *> m_shown;
    QList<bool> m_shownFailed;
    QList<QString> m_shownError;
};

} // namespace mv
