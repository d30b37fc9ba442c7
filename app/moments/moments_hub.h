#pragma once
// MomentsHub: the one moments object of a signed-in account, made with its
// session and ended with it. It owns the account's moments service client, the
// badge of the moments entry, the posts still being published (with their
// uploads and retries), the stream of post changes, the cached privacy settings
// and the feed cache. Every moments page reaches the service and the account
// through it; it never touches a widget.
//
// After dispose() nothing it says reaches a listener: sends still under way
// finish at the service, their outcome unseen.

#include "core/chat_api_exception.h"
#include "core/json_fwd.h"
#include "core/session.h"
#include "services/moments_api.h"
#include "services/moments_records.h"
#include "services/person.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace mv {

class SocialApi;
struct TextMessage;

using MomentDraftPtr = std::shared_ptr<MomentDraft>;

class MomentsHub : public QObject {
    Q_OBJECT
public:
    // What the hub asks of the account and of the screen showing it.
    struct Inputs {
        // The name the account gives a person (user ID, nickname).
        std::function<QString(const QString &, const QString &)> nameOf;
        // The account's current friends, in friend-list order.
        std::function<QList<Person>()> friends;
        // The own avatar URL and the own name (nickname, else user ID).
        std::function<std::pair<QString, QString>()> me;
        // Forwards messages to chats the user picks (bound by the screen).
        std::function<QCoro::Task<void>(QList<TextMessage>)> forwardMany;
        // Opens a person from moments (bound by the screen): context widget, user
        // ID.
        std::function<void(QObject *, const QString &)> openPerson;
    };

    MomentsHub(Session session, std::shared_ptr<SocialApi> social, QObject *parent = nullptr);
    ~MomentsHub() override;

    void setInputs(Inputs inputs) { m_in = std::move(inputs); }
    Inputs &inputs() { return m_in; }
    const Inputs &inputs() const { return m_in; }
    const Session &session() const { return m_session; }
    MomentsApi &api() { return m_api; }
    SocialApi *social() const { return m_social.get(); }

    // ---- badge ----
    const MomentBadge &badge() const { return m_badge; }
    // Fetches the badge; a call while one runs returns at once. Service refusals
    // keep the old badge.
    QCoro::Task<void> refreshBadge();
    // Clears the new-post part at once, then tells the service the feed was seen.
    QCoro::Task<void> clearNewPosts();
    void clearUnread();
    // refreshBadge / clearNewPosts for callers that do not wait: other failures
    // are logged here, so that nothing escapes into the event loop.
    void refreshBadgeLater();
    void clearNewPostsLater();

    // ---- changes of posts ----
    void updated(const Moment &moment);
    void removed(const QString &postID);

    // ---- feed cache ----
    void saveCache(const QList<Moment> &posts);
    std::vector<json::object> readCache() const;

    // ---- privacy settings ----
    QCoro::Task<MomentPrefs> prefs(bool force = false);
    QCoro::Task<MomentPrefs> setPrefs(json::object changes);
    const std::optional<MomentPrefs> &cachedPrefs() const { return m_prefs; }

    // ---- people ----
    // The names people are shown by changed (the friends or my own profile came):
    // every view showing names makes them again.
    void renamed() { Q_EMIT namesChanged(); }
    QString name(const MomentPerson &person) const;
    QString face(const MomentPerson &person) const;

    // ---- pending posts (newest first) ----
    const QList<MomentDraftPtr> &pending() const { return m_pending; }
    void publish(const MomentDraftPtr &draft);
    void retry(const MomentDraftPtr &draft);
    void discard(const MomentDraftPtr &draft);
    void fail(const MomentDraftPtr &draft, const QString &message);
    // Uploads what is missing and creates the post; never raises.
    QCoro::Task<void> send(MomentDraftPtr draft);
    QCoro::Task<MomentImage> uploadImage(PickedFile file);
    QCoro::Task<MomentVideo> uploadVideo(MomentDraftPtr draft, PickedFile file);
    // The create request's body of a draft whose media are uploaded.
    static json::object createBody(const MomentDraft &draft);

    void dispose();
    bool disposed() const { return m_disposed; }

Q_SIGNALS:
    void badgeChanged(const mv::MomentBadge &badge);
    void pendingChanged();
    void changed(const mv::MomentChange &change);
    void namesChanged();

private:
    void setBadge(const MomentBadge &badge);
    void setPending(QList<MomentDraftPtr> list);
    void announce(const MomentChange &change);

    Session m_session;
    MomentsApi m_api;
    std::shared_ptr<SocialApi> m_social;
    Inputs m_in;
    MomentBadge m_badge;
    QList<MomentDraftPtr> m_pending;
    std::optional<MomentPrefs> m_prefs;
    bool m_badgeBusy = false;
    bool m_disposed = false;
};

// Runs the operation, and once more after a failure that is not a
// ChatApiException (a transport failure or a time-out); a refusal is raised
// again at once.
template <typename T> QCoro::Task<T> twice(std::function<QCoro::Task<T>()> operation)
{
    bool again = false;
    try {
        co_return co_await operation();
    } catch (const ChatApiException &) {
        throw;
    } catch (const std::exception &) {
        again = true;
    }
    Q_ASSERT(again);
    co_return co_await operation();
}

// One picture of a post uploaded through the client.
QCoro::Task<MomentImage> uploadMomentImage(std::shared_ptr<SocialApi> social, PickedFile file);

// The name of the deleted-account marker as stored or as shown.
bool isMomentDeletedName(const QString &nickname);

} // namespace mv
