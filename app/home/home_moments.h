#pragma once
// The home screen's part of moments: it keeps the badge of the moments tab
// current (at session start, every fourth tick of the 8 s synchronisation, when
// the tab opens and when the app comes back to the front) and redraws the frame
// when the badge or the posts being published change. The account's hub itself
// belongs to its session.

#include "home/home_moments_pane.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>

namespace mv {

class HomePageState;
class MomentsHub;
struct MomentShare;
struct Person;

class HomeMoments : public QObject {
    Q_OBJECT
public:
    explicit HomeMoments(HomePageState &home);

    // The shown account's hub (null while its session is not open).
    MomentsHub *hub() const;
    // The session is up: follow its hub and fetch the badge.
    void started();
    // One tick of the 8 s synchronisation: the badge every fourth one.
    void syncTick();
    void tabOpened();
    void foreground();

    // The moments tab's count (unread notices) and its new-post dot.
    int64_t railMomentsUnread() const;
    int64_t railMomentsNew() const;
    // What the moments tab shows until the feed comes.
    MomentsPane::Inputs paneInputs();

    // ---- openers ----
    // A moments author tapped: my own moments page, the toast for a deleted account,
    // else the person page (its answer applied, then the social data reloaded).
    QCoro::Task<void> momentPerson(QPointer<QObject> context, QString userID);
    // The display name of a moments author.
    QString momentName(const QString &userID, const QString &name) const;
    // Back to the home screen on the moments tab.
    void openMoments();
    // The author's moments page of a post shared into a chat.
    void openSharedMoment(const MomentShare &share);
    // My own moments page.
    void openOwnPage();
    // The notices.
    void openInbox();
    // The moments row of a person page (none without a hub).
    std::function<QWidget *()> profileRow(const Person &person);
    // The moments permissions menu of a person page (none without a hub).
    std::function<void(QWidget *)> personMenu(const QString &userID);

private:
    void follow();
    // Tells the hub when the names its views show changed.
    void noteNames(MomentsHub &h);
    // The camera's action for the hub (none without a compose page).
    std::function<void(QWidget *)> composer(MomentsHub *h);

    HomePageState &m_home;
    QPointer<MomentsHub> m_followed;
    int m_ticks = 0;
    size_t m_namesKey = 0;
    // Opens the compose page anchored at the camera button.
    std::function<void(QWidget *, MomentsHub &)> m_compose;
};

} // namespace mv
