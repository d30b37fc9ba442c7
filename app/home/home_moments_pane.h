#pragma once
// The moments tab: its title with the bell and the camera button that starts a post,
// and under them the friends' feed (with my posts still being published on top).

#include "moments/moments_hub.h"
#include "ui/toolkit/ui_env.h"

#include <functional>

namespace mv {

class MomentsFeed;

class MomentsPane : public MvView {
    Q_OBJECT
public:
    struct Inputs {
        // The account's hub, whose feed the tab shows (none: no feed).
        MomentsHub *hub = nullptr;
        // Starts a post (none: the camera button is not shown).
        std::function<void(QWidget *anchor)> onCompose;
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

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    Inputs m_in;
    QWidget *m_camera = nullptr;
    QWidget *m_bell = nullptr;
    QString m_coverKey;
    MomentsFeed *m_feed = nullptr;
};

} // namespace mv
