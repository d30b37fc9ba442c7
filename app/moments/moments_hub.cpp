/*
 * Holds the shared moments state of one session: the badge, the preferences and the drafts being
 * published, and tells the views of changes by signals. Publishing runs from publish or retry into
 * send, which uploads what the draft still lacks, creates the post, drops the draft and announces
 * the result. Upload results are kept on the draft, so a retry goes on where the last try stopped.
 * Work after a wait checks a CoGuard before it touches members, because the hub may end meanwhile.
 * The setters and announce do nothing after dispose.
 */
#include "moments/moments_hub.h"

#include "bridge/video_export.h"
#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/endpoints.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "media/picture_upload.h"
#include "moments/moment_share.h"
#include "services/social_api.h"
#include "services/time_limit.h"

#include <QLoggingCategory>

namespace mv {

Q_LOGGING_CATEGORY(lcMoments, "zindle.moments")

namespace {

// Limits in milliseconds: 3 minutes for the video's upload, 12 seconds to grab a cover frame and
// 30 seconds to upload that cover.
inline constexpr int64_t kVideoUploadLimitMs = 180'000;
inline constexpr int64_t kCoverGrabLimitMs = 12'000;
inline constexpr int64_t kCoverUploadLimitMs = 30'000;

json::array textArray(const QStringList &list)
{
    json::array out;
    for (const QString &s : list)
        out.emplace_back(jstr(s));
    return out;
}

// The result goes through a shared pointer because uploadVideo stops waiting at the time limit; a
// frame that arrives later then still has a valid place to be written. `grab` is taken by value so
// that it lives as long as this coroutine.
QCoro::Task<void> grabInto(std::function<QCoro::Task<std::optional<VideoFrame>>()> grab,
                           std::shared_ptr<std::optional<VideoFrame>> out)
{
    *out = co_await grab();
}

// Waits for a detached hub call and logs what no caller waits for.
QCoro::Task<void> logged(QCoro::Task<void> work, const char *what)
{
    // A detached task has no caller to receive its exception, so it ends here in the log.
    try {
        co_await std::move(work);
    } catch (const std::exception &e) {
        qCWarning(lcMoments, "%s failed: %s", what, e.what());
    }
}

} // namespace

bool isMomentDeletedName(const QString &nickname)
{
    const QString source = QStringLiteral("该账号已注销");
    const QString trimmed = nickname.trimmed();
    // Both the Chinese source text and its translation count, so the test holds in either
    // language. A blank nickname does not count as deleted.
    return !trimmed.isEmpty() && (trimmed == source || trimmed == L(source));
}

MomentsHub::MomentsHub(Session session, std::shared_ptr<SocialApi> social, QObject *parent) :
    QObject(parent), m_session(session), m_api(session), m_social(std::move(social))
{
}

MomentsHub::~MomentsHub() = default;

void MomentsHub::dispose()
{
    // The drafts are cleared directly, not through setPending, so no pendingChanged goes out while
    // the hub is closing.
    m_disposed = true;
    m_pending.clear();
}

void MomentsHub::setBadge(const MomentBadge &badge)
{
    if (m_disposed)
        return;
    m_badge = badge;
    Q_EMIT badgeChanged(m_badge);
}

void MomentsHub::setPending(QList<MomentDraftPtr> list)
{
    if (m_disposed)
        return;
    m_pending = std::move(list);
    Q_EMIT pendingChanged();
}

void MomentsHub::announce(const MomentChange &change)
{
    if (!m_disposed)
        Q_EMIT changed(change);
}

QCoro::Task<void> MomentsHub::refreshBadge()
{
    // One request at a time: a call made while another runs returns at once and does not wait for
    // that answer.
    if (m_badgeBusy)
        co_return;
    m_badgeBusy = true;
    CoGuard guard(this);
    try {
        const MomentBadge badge = co_await m_api.badge();
        if (guard)
            setBadge(badge);
    } catch (const ChatApiException &) {
        // The old badge stays; the next tick asks again.
    } catch (...) {
        // The flag must be released on every way out while the hub lives; left set, it would block
        // all later refreshes.
        if (guard)
            m_badgeBusy = false;
        throw;
    }
    if (guard)
        m_badgeBusy = false;
}

QCoro::Task<void> MomentsHub::clearNewPosts()
{
    MomentBadge cleared;
    // Only the unread count is carried over; the other badge fields go back to their defaults.
    // This is shown before the server is told, so the mark disappears without waiting.
    cleared.unread = m_badge.unread;
    setBadge(cleared);
    CoGuard guard(this);
    try {
        co_await m_api.seen();
    } catch (const ChatApiException &) {
        co_return;
    }
    // Asked only after `seen` succeeded. On a refusal the method returns and the locally cleared
    // badge stays.
    if (guard)
        co_await refreshBadge();
}

void MomentsHub::clearUnread()
{
    MomentBadge badge = m_badge;
    badge.unread = 0;
    setBadge(badge);
}

void MomentsHub::refreshBadgeLater() { startDetached(logged(refreshBadge(), "moments badge")); }

void MomentsHub::clearNewPostsLater() { startDetached(logged(clearNewPosts(), "moments seen")); }

// The leading false marks a change to an existing post; send passes true for one just published.
// An update carries the post, a removal only its ID.
void MomentsHub::updated(const Moment &moment) { announce(MomentChange{false, moment, QString()}); }

void MomentsHub::removed(const QString &postID) { announce(MomentChange{false, std::nullopt, postID}); }

void MomentsHub::saveCache(const QList<Moment> &posts)
{
    // The user ID is part of the key, so accounts on one device do not read each other's feed.
    LocalStore::setString(QLatin1String(keys::momentsFeedPrefix) + m_session.userID,
                          QString::fromUtf8(momentsCacheValue(posts)));
}

std::vector<json::object> MomentsHub::readCache() const
{
    const std::optional<QString> value =
        LocalStore::getString(QLatin1String(keys::momentsFeedPrefix) + m_session.userID);
    return readMomentsCacheValue(value.value_or(QString()).toUtf8());
}

QCoro::Task<MomentPrefs> MomentsHub::prefs(bool force)
{
    // The stored copy answers unless `force` is set. A failed fetch throws to the caller and
    // leaves the stored copy as it was.
    if (m_prefs && !force)
        co_return *m_prefs;
    CoGuard guard(this);
    const MomentPrefs fetched = co_await m_api.prefs();
    if (guard)
        m_prefs = fetched;
    co_return fetched;
}

QCoro::Task<MomentPrefs> MomentsHub::setPrefs(json::object changes)
{
    CoGuard guard(this);
    const MomentPrefs saved = co_await m_api.setPrefs(std::move(changes));
    // The stored copy is what the server answered, not the requested changes.
    if (guard)
        m_prefs = saved;
    co_return saved;
}

QString MomentsHub::name(const MomentPerson &person) const
{
    // A deleted account is tested first, so its label wins over a remark or the reader's own name.
    if (person.gone || isMomentDeletedName(person.nickname))
        return L(QStringLiteral("该账号已注销"));
    if (person.userID != m_session.userID)
        return m_in.nameOf ? m_in.nameOf(person.userID, person.nickname) : shownNickname(person.nickname);
    // For the reader the name from the inputs comes before the post's copy, which may be older;
    // when it is missing or blank the nickname is used.
    const QString own = m_in.me ? m_in.me().second.trimmed() : QString();
    return own.isEmpty() ? shownNickname(person.nickname) : own;
}

QString MomentsHub::face(const MomentPerson &person) const
{
    if (person.userID != m_session.userID)
        return person.faceURL;
    const QString own = m_in.me ? m_in.me().first : QString();
    return own.isEmpty() ? person.faceURL : own;
}

// ---------------------------------------------------------------- publishing

void MomentsHub::publish(const MomentDraftPtr &draft)
{
    QList<MomentDraftPtr> list{draft};
    // The newest draft goes to the front of the list.
    list.append(m_pending);
    setPending(std::move(list));
    startDetached(send(draft));
}

void MomentsHub::retry(const MomentDraftPtr &draft)
{
    // The failure is cleared before the list is set again. The list itself is unchanged; setting
    // it only emits pendingChanged, since the views must redraw a draft changed in place. fail
    // does the same.
    draft->failed = false;
    draft->error.clear();
    setPending(m_pending);
    startDetached(send(draft));
}

void MomentsHub::discard(const MomentDraftPtr &draft)
{
    QList<MomentDraftPtr> list = m_pending;
    list.removeAll(draft);
    setPending(std::move(list));
}

void MomentsHub::fail(const MomentDraftPtr &draft, const QString &message)
{
    draft->failed = true;
    draft->error = message;
    setPending(m_pending);
}

json::object MomentsHub::createBody(const MomentDraft &draft)
{
    json::object body;
    body["clientID"] = jstr(draft.clientID);
    body["text"] = jstr(draft.text);
    json::array images;
    // Uploaded images are keyed by their place in `pictures`, so the body keeps the chosen order.
    // A missing index would yield a default image, hence send fills every index before calling
    // this.
    for (int i = 0; i < draft.pictures.size(); ++i)
        images.emplace_back(draft.uploadedImages.value(i).toJson());
    body["images"] = std::move(images);
    body["video"] = draft.uploadedVideo ? json::value(draft.uploadedVideo->toJson()) : json::value(nullptr);
    body["link"] = draft.link ? json::value(draft.link->toJson()) : json::value(nullptr);
    body["visibility"] = jstr(draft.visibility);
    body["users"] = textArray(draft.users);
    body["tags"] = textArray(draft.tags);
    body["mentions"] = textArray(draft.mentions);
    return body;
}

QCoro::Task<void> MomentsHub::send(MomentDraftPtr draft)
{
    CoGuard guard(this);
    try {
        for (int i = 0; i < draft->pictures.size(); ++i) {
            // A picture uploaded by an earlier try is skipped: if the third of three failed, a
            // retry sends only that one.
            if (draft->uploadedImages.contains(i))
                continue;
            const PickedFile picture = draft->pictures[i];
            // The hub may end while the upload runs: the repeat holds the client, not the hub.
            std::function<QCoro::Task<MomentImage>()> upload = [social = m_social, picture] {
                return uploadMomentImage(social, picture);
            };
            const MomentImage image = co_await twice(std::move(upload));
            // Without the hub there is no list to update, so the rest of the publishing is
            // dropped.
            if (!guard)
                co_return;
            draft->uploadedImages.insert(i, image);
        }
        if (draft->video && !draft->uploadedVideo) {
            const PickedFile video = *draft->video;
            const MomentVideo uploaded = co_await uploadVideo(draft, video);
            if (!guard)
                co_return;
            draft->uploadedVideo = uploaded;
        }
        json::object body = createBody(*draft);
        const Moment post = co_await m_api.create(std::move(body));
        if (!guard)
            co_return;
        // The draft leaves the pending list before the post is announced, so a listener does not
        // find both at once. An answer without an ID removes the draft but announces nothing.
        QList<MomentDraftPtr> list = m_pending;
        list.removeAll(draft);
        setPending(std::move(list));
        if (!post.id.isEmpty())
            announce(MomentChange{true, post, QString()});
    } catch (const ChatApiException &e) {
        // A refusal shows its own message; other failures are logged and show a general text with
        // a hint to retry.
        if (guard)
            fail(draft, e.message);
    } catch (const std::exception &e) {
        qCWarning(lcMoments, "publishing failed: %s", e.what());
        if (guard)
            fail(draft, L(QStringLiteral("发送失败，点一下重试")));
    }
}

QCoro::Task<MomentImage> uploadMomentImage(std::shared_ptr<SocialApi> social, PickedFile file)
{
    const UploadedPicture up = co_await uploadPicture(*social, std::move(file));
    co_return MomentImage{up.url, up.width, up.height};
}

QCoro::Task<MomentImage> MomentsHub::uploadImage(PickedFile file)
{
    return uploadMomentImage(m_social, std::move(file));
}

QCoro::Task<MomentVideo> MomentsHub::uploadVideo(MomentDraftPtr draft, PickedFile file)
{
    // The client is copied before the first wait, so the later steps need not read it from a hub
    // that may have ended.
    std::shared_ptr<SocialApi> social = m_social;
    QString name = file.name.isEmpty() ? QStringLiteral("video.mp4") : file.name;
    if (!name.toLower().endsWith(QLatin1String(".mp4")))
        name = renamedAs(name, QStringLiteral(".mp4"), QStringLiteral("video"));
    const QByteArray bytes = file.bytes;
    // The address is stored on the draft as soon as it is known. If a later step throws, the retry
    // skips the long video upload.
    if (draft->videoURL.isEmpty()) {
        const QString type = QStringLiteral("video/mp4");
        const QString path = file.path;
        // A missing file size is replaced by the length of the bytes in memory.
        const int64_t size = file.size > 0 ? file.size : int64_t(bytes.size());
        std::function<QCoro::Task<QString>()> upload = [social, bytes, type, name, path, size] {
            return social->uploadBytes(bytes, type, name, path, size, kVideoUploadLimitMs);
        };
        draft->videoURL = co_await twice(std::move(upload));
    }

    std::optional<VideoFrame> frame;
    // A cover already on the draft saves the grab. Otherwise the frame comes from the bytes, then
    // the local file, and last from the uploaded address, which is why the video is uploaded
    // first.
    if (!draft->coverBytes.isEmpty()) {
        frame = VideoFrame{draft->coverBytes, draft->width, draft->height};
    } else {
        std::function<QCoro::Task<std::optional<VideoFrame>>()> grab;
        if (!bytes.isEmpty()) {
            grab = [bytes] { return grabVideoFrame(QString(), bytes); };
        } else if (!file.path.isEmpty()) {
            const QString path = file.path;
            grab = [path] { return grabVideoFrameOfFile(path); };
        } else {
            const QString address = Endpoints::media(draft->videoURL);
            grab = [address] { return grabVideoFrame(address); };
        }
        auto grabbed = std::make_shared<std::optional<VideoFrame>>();
        QCoro::Task<void> grabbing = grabInto(std::move(grab), grabbed);
        // When the time runs out `frame` stays empty and the post goes on without a cover.
        if (co_await finishWithin(std::move(grabbing), kCoverGrabLimitMs))
            frame = *grabbed;
    }

    QString cover;
    if (frame && !frame->bytes.isEmpty()) {
        const QByteArray coverBytes = frame->bytes;
        std::function<QCoro::Task<QString>()> upload = [social, coverBytes] {
            return social->uploadBytes(coverBytes, QStringLiteral("image/jpeg"), QStringLiteral("cover.jpg"), QString(),
                                       0, kCoverUploadLimitMs);
        };
        try {
            cover = co_await twice(std::move(upload));
        } catch (const std::exception &e) {
            // The post goes out without a cover.
            qCWarning(lcMoments, "cover upload failed: %s", e.what());
        }
    }
    MomentVideo video;
    video.url = draft->videoURL;
    video.cover = cover;
    video.seconds = double(draft->seconds);
    // Without a frame the size is 0x0, for which momentMediaLayout uses a square box.
    video.w = frame ? frame->width : 0;
    video.h = frame ? frame->height : 0;
    co_return video;
}

} // namespace mv
