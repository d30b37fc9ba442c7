#pragma once
// One person's moments under that person's cover: "我的朋友圈" with the camera, the
// posts being published and the menu (notices, moments settings), or another
// person's posts with the line saying how much of them the reader may see.

#include "moments/moments_hub.h"
#include "moments/pages/moment_page_parts.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <optional>

namespace mv {

class MomentsFeed;
class PageBar;

class UserMomentsPage : public MomentPlainPage {
    Q_OBJECT
public:
    struct Inputs {
        MomentsHub *hub = nullptr;
        QString userID;
        QString name; // as the opener knows them; may be empty
        QString face;
        QString bio;
        bool fromProfile = false;
        // Starts a post from the camera (own page); none: no camera button.
        std::function<void(QWidget *anchor)> onCompose;
    };

    explicit UserMomentsPage(Inputs inputs, QWidget *parent = nullptr);

    bool mine() const;
    QString footer() const;
    QString title() const;
    QString ownerName() const;
    QString ownerFace() const;
    MomentsFeed *feed() const { return m_feed; }
    QWidget *menuButton() const { return m_menu; }
    // The tap on the owner: none on the own page, back to the profile when opened
    // from it, else the person.
    void onOwner();
    QCoro::Task<void> ownMenu();

private:
    void showProfile();

    Inputs m_in;
    PageBar *m_bar = nullptr;
    QWidget *m_menu = nullptr;
    MomentsFeed *m_feed = nullptr;
    std::optional<MomentProfile> m_coverProfile;
};

} // namespace mv
