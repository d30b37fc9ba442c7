// The account's outgoing pictures, videos, voice clips and files: each picked item
// prepared and added as a pending message, then uploaded and sent through the media
// queue (two at a time), with its tries and the refusals that end them.

#include "home/send_queue.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/detached.h"
#include "core/gateway_exception.h"
#include "core/im_gateway.h"
#include "core/lang.h"
#include "media/shrink_image.h"
#include "services/social_api.h"
#include "session/account_session.h"
#include "session/social_book.h"
#include "session/thread_book.h"

#include <QFileInfo>

#include <memory>

namespace mv {

namespace {

// The tries cover upload and send together. A try repeated after the stranger gate's forced check
// uses one up too, so the loop never runs more than three times in all.
constexpr int kMediaTries = 3;
// Bounds how long a finished upload is held back for the frame's size. After 5000 ms the video
// goes out without one.
constexpr int64_t kFrameWaitMs = 5000;

// Limits in milliseconds: 20 minutes for a file, 3 minutes for a video, 1 minute for everything
// else, such as pictures and voice clips.
int64_t uploadTimeoutMs(const QString &kind)
{
    if (kind == QLatin1String("file"))
        return 1'200'000;
    if (kind == QLatin1String("video"))
        return 180'000;
    return 60'000;
}

// The first frame of a video read while its upload runs; awaited at most 5 s.
struct FrameRead {
    std::optional<VideoFrame> frame;
    bool done = false;
    std::coroutine_handle<> waiter;

    // Sets `done` before resuming, because the waiter reads it to decide whether the frame counts.
    // The handle is taken out first, so the timer that fires later finds nothing and cannot resume
    // the same coroutine twice.
    void finish()
    {
        done = true;
        if (auto h = std::exchange(waiter, {}))
            h.resume();
    }
};

// Takes its arguments by value because it runs detached and may outlast the send that started it.
// It reaches finish() with a frame, without one, or after a standard exception, so a waiter is not
// left to the timer alone.
QCoro::Task<> readFrame(std::shared_ptr<FrameRead> read,
                        std::function<QCoro::Task<std::optional<VideoFrame>>(TextMessage)> grab, TextMessage message)
{
    try {
        read->frame = co_await grab(std::move(message));
    } catch (const std::exception &) {
        // No frame: the message goes out without its size.
        read->frame.reset();
    }
    read->finish();
}

// co_await: the frame when it came within the wait, else nothing.
struct FrameWait {
    std::shared_ptr<FrameRead> read;
    int64_t waitMs;
    bool await_ready() const noexcept { return read->done; }
    void await_suspend(std::coroutine_handle<> h)
    {
        read->waiter = h;
        // The timer holds its own share of the read: the frame may arrive and the send may end
        // long before the timer fires.
        Clock::instance().schedule(waitMs, [read = read] {
            if (auto h = std::exchange(read->waiter, {}))
                h.resume();
        });
    }
    // On a timeout `done` is still false and the result is empty. The read itself goes on, so a
    // later try of the same send can still pick the frame up.
    std::optional<VideoFrame> await_resume() const { return read->done ? read->frame : std::nullopt; }
};

// The cap text of a kind.
QString capText(const QString &kind)
{
    if (kind == QLatin1String("file"))
        return L("文件不能超过 100 MB");
    if (kind == QLatin1String("image"))
        return L("图片太大，压完还超过 12 MB");
    if (kind == QLatin1String("video"))
        return L("视频太大，压缩后还超过 100 MB，请剪短后再发");
    return L("文件太大，先压小一点");
}

// 100000000 bytes for files and videos, 12582912 for every other kind. The caller refuses only
// what is larger, so an item of exactly the cap passes.
int64_t capOf(const QString &kind)
{
    return kind == QLatin1String("file") || kind == QLatin1String("video") ? SendQueue::kFileCap : SendQueue::kPictureCap;
}

// "movie.MOV" → "movie.mp4"; a name without a stem keeps it and gains ".mp4".
QString mp4Name(const QString &name)
{
    if (name.toLower().endsWith(QLatin1String(".mp4")))
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot > 0 ? name.left(dot) : name) + QStringLiteral(".mp4");
}

} // namespace

QCoro::Task<std::optional<QString>> SendQueue::sendPicked(ThreadPtr thread, QString kind, PickedFile file,
                                                          MediaItem item)
{
    CoGuard alive(this);
    // `alive` follows the queue and `shown` the screen as well. Without a screen guard from the
    // port, the queue's own lifetime stands in for it.
    CoGuard shown = m_port.shown ? m_port.shown() : CoGuard(this);
    shown.watch(this);
    // The refusals, in this order; nothing is sent after any of them.
    if (!thread || (m_busy && !item.enqueue))
        co_return L("正在发送别的内容");
    if (m_port.blockNote) {
        const QString note = m_port.blockNote(*thread);
        if (!note.isEmpty())
            co_return note;
    }
    if (m_port.channel && m_port.channel(*thread) && !(m_port.ownsChannel && m_port.ownsChannel(*thread)))
        co_return L("只有博主可以发内容");
    if (!thread->isGroup && m_port.mayWrite && !m_port.mayWrite(*thread))
        co_return L("对方只接收好友的消息");

    QString mime = file.type.isEmpty() ? QStringLiteral("application/octet-stream") : file.type;
    int64_t size = file.length();
    QString name = file.name.isEmpty() ? kind : file.name;
    QByteArray bytes = file.bytes;
    QString path = file.path;
    int64_t seconds = file.seconds;

    const bool video = kind == QLatin1String("video");
    const bool picture = kind == QLatin1String("image");
    // Only a video above the cap is fitted; one of exactly 100000000 bytes goes on unchanged. With
    // no fitVideo in the port the clip stays empty and the item is refused.
    if (video && size > kFileCap) {
        emit toast(L("视频超过 100 MB，正在压缩…"));
        std::optional<TrimmedClip> clip;
        if (m_port.fitVideo) {
            const QByteArray source = bytes;
            const QString sourcePath = path;
            clip = co_await m_port.fitVideo(source, sourcePath, double(seconds));
        }
        if (!shown)
            co_return std::nullopt;
        if (!clip)
            co_return L("视频太大，压缩后还超过 100 MB，请剪短后再发");
        bytes = clip->bytes;
        // A clip that reports no length keeps the length of the picked file.
        if (clip->seconds > 0)
            seconds = clip->seconds;
        // The clip comes either as bytes or as a file on disk, so the size is taken from whichever
        // is there. The cap check further down applies to the clip again.
        size = clip->bytes.isEmpty() ? QFileInfo(clip->path).size() : int64_t(clip->bytes.size());
        path = clip->path;
        name = QStringLiteral("clip.mp4");
    }
    // A GIF is recognised by type or by name and keeps its own bytes, because what comes out of
    // this step may be relabelled as JPEG or PNG.
    if (picture && !mime.contains(QLatin1String("gif")) && !name.toLower().endsWith(QLatin1String(".gif"))) {
        QByteArray shrunk;
        bool failed = false;
        try {
            const QByteArray source = bytes;
            const QString sourcePath = path;
            if (m_port.shrink)
                shrunk = co_await m_port.shrink(source, sourcePath);
            else
                shrunk = co_await shrinkImage(source, sourcePath);
        } catch (const std::exception &) {
            // Only noted here; the refusal comes after the guard check, so a queue that went away
            // during the shrink returns quietly instead.
            failed = true;
        }
        if (!alive)
            co_return std::nullopt;
        if (failed || shrunk.isEmpty())
            co_return L("图片打不开");
        // Name and type follow the bytes that came back. A JPEG signature decides first; otherwise
        // a changed length is taken as re-encoded to PNG, and an unchanged length keeps the
        // original name and type.
        if (jpegMagic(shrunk)) {
            name = jpegName(name);
            mime = QStringLiteral("image/jpeg");
        } else if (shrunk.size() != bytes.size()) {
            name = pngName(name);
            mime = QStringLiteral("image/png");
        }
        bytes = shrunk;
    }
    if (video) {
        name = mp4Name(name);
        mime = QStringLiteral("video/mp4");
    }
    // Bytes in memory outrank the length the picker gave; an item known only by its path keeps
    // that length. The cap is therefore checked on what goes out: a 20 MB photo shrunk to 2 MB is
    // accepted.
    if (!bytes.isEmpty())
        size = bytes.size();
    if (size > capOf(kind))
        co_return capText(kind);
    // Only pictures are measured here. A video starts as 0 by 0, which makes pushMedia wait for
    // its first frame.
    QSize decoded(0, 0);
    if (picture && !bytes.isEmpty())
        decoded = imageSize(bytes);
    // The last check before the thread is touched. No co_await follows in this method, so adding
    // the message, recording its path and starting the send are not split by a closing screen.
    if (!shown)
        co_return std::nullopt;

    // The pending message.
    const int64_t us = nowUs();
    TextMessage::Extra x;
    // Asked for only now, after the slow preparation, so it is the reply target at the moment the
    // message appears. mediaAdded drops that target below, so in an album the first item carries
    // the quote.
    const std::optional<TextMessage> reply = m_port.reply ? m_port.reply() : std::nullopt;
    if (reply) {
        x.quote = MessageQuote{m_port.nameOf ? m_port.nameOf(reply->sendID(), reply->senderName()) : reply->senderName(),
                               quoteLabel(*reply), reply->clientMsgID()};
    }
    x.mediaKind = kind;
    x.mediaName = name;
    x.mediaSize = size;
    x.mediaSeconds = std::max<int64_t>(seconds, 0);
    x.mediaWidth = decoded.width();
    x.mediaHeight = decoded.height();
    x.mediaAlbumID = item.albumID;
    x.mediaAlbumIndex = item.albumIndex;
    x.mediaAlbumCount = item.albumCount;
    x.senderName = m_port.myName ? m_port.myName() : QString();
    x.localStatus = QStringLiteral("pending");
    // Kept with the message so that resendMedia can send again without the picked file.
    if (!bytes.isEmpty())
        x.localBytes = bytes;
    const TextMessage message(QStringLiteral("m") + QString::number(us) + QString::number(item.albumIndex),
                              m_account.session().userID, thread->isGroup ? QString() : thread->id, item.caption,
                              us / 1000, thread->isGroup ? thread->id : QString(), std::move(x));
    insertByTime(thread->messages, message);
    if (m_port.mediaAdded)
        m_port.mediaAdded(thread->key());
    emit changed({thread->key()});
    m_account.threads().saveSoon();
    // The path is stored under the client ID before the send starts: pushMedia looks it up after
    // the upload, and resendMedia relies on it when the message has no bytes.
    if (!path.isEmpty())
        m_account.threads().mediaPaths().insert(message.clientMsgID(), path);
    // Detached, so the caller gets its answer once the message is in the thread. A later failure
    // shows on the message and in a toast, not in this return value.
    startDetached(dispatchMedia(thread, message, bytes, kind, name, size, mime, path));
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> SendQueue::sendAlbum(ThreadPtr thread, QList<PickedFile> files, QString caption)
{
    CoGuard alive(this);
    if (m_busy)
        co_return L("正在发送别的内容");
    // Files beyond the ninth are dropped without a refusal.
    if (files.size() > kAlbumMax)
        files = files.mid(0, kAlbumMax);
    if (files.isEmpty())
        co_return L("没有可以发送的内容");
    const int count = int(files.size());
    // A single file gets no album ID, though its count is still 1. Three files share one ID, have
    // indexes 0 to 2, and the caption goes on index 2.
    const QString albumID = count >= 2 ? QStringLiteral("a") + QString::number(nowUs()) : QString();
    for (int i = 0; i < count; ++i) {
        MediaItem item;
        item.caption = i == count - 1 ? caption : QString();
        item.albumID = albumID;
        item.albumIndex = i;
        item.albumCount = count;
        item.enqueue = true;
        const PickedFile file = files.at(i);
        const QString kind = mediaKindOf(file);
        // Items are prepared strictly one after another, which keeps their order in the thread,
        // while the uploads of earlier ones already run.
        const std::optional<QString> refused = co_await sendPicked(thread, kind, file, item);
        if (refused)
            co_return refused;
        if (!alive)
            co_return std::nullopt;
    }
    co_return std::nullopt;
}

// Hands the slot straight to the oldest waiter. With 2 running and 1 waiting, the count drops to
// 1, the waiter is popped, and the counts become 2 running and 0 waiting before it resumes. The
// count has to rise here, because a waiter that was suspended does not raise it itself, and a
// newcomer must not see the slot as free.
void SendQueue::releaseMediaSlot()
{
    if (m_mediaRunning > 0)
        --m_mediaRunning;
    if (async_detail::WaitNode *node = m_mediaWaiters.pop()) {
        --m_mediaWaiting;
        ++m_mediaRunning;
        async_detail::resumeInTurn(node->handle);
    }
}

QCoro::Task<> SendQueue::dispatchMedia(ThreadPtr thread, TextMessage message, QByteArray bytes, QString kind,
                                       QString name, int64_t size, QString mime, QString path)
{
    // Everything after this line holds a slot, so each way out of pushMedia has to come back
    // through the release below.
    co_await mediaSlot();
    CoGuard alive(this);
    // The exception is held until the slot is given back. Thrown straight through, it would keep
    // the slot taken for good, and two of those would stop all media sends.
    std::exception_ptr escaped;
    try {
        co_await pushMedia(thread, message, bytes, kind, name, path, size, mime);
    } catch (const std::exception &) {
        escaped = std::current_exception();
    }
    // The counters belong to the queue, so they are touched only while it exists.
    if (alive)
        releaseMediaSlot();
    if (escaped)
        std::rethrow_exception(escaped);
}

// True means the send was run to its end, not that it succeeded; a send that fails again marks the
// message itself.
QCoro::Task<bool> SendQueue::resendMedia(ThreadPtr thread, TextMessage message)
{
    const QString path = m_account.threads().mediaPaths().value(message.clientMsgID());
    const QByteArray bytes = message.localBytes().value_or(QByteArray());
    if (bytes.isEmpty() && path.isEmpty()) {
        setStatus(thread, message.clientMsgID(), QStringLiteral("failed"));
        emit toast(L("文件已经不在这台设备上，不能重发"));
        co_return false;
    }
    // Without bytes the size recorded at the first send is used.
    const int64_t size = bytes.isEmpty() ? message.mediaSize() : int64_t(bytes.size());
    // The type is worked out again from the name, which sendPicked had already matched to the
    // content, for example by giving a video the .mp4 ending.
    const QString mime = mimeOf(message.mediaName());
    co_await dispatchMedia(thread, message, bytes, message.mediaKind(), message.mediaName(), size, mime, path);
    co_return true;
}

// Runs inside a media slot. The stranger gate comes first, then up to three tries of upload and
// send; a failure either ends the loop with a reason or leads to another try. `alive` alone
// decides whether a try goes on, so an upload that finishes after the screen closed is still sent.
QCoro::Task<> SendQueue::pushMedia(ThreadPtr thread, TextMessage message, QByteArray bytes, QString kind,
                                   QString name, QString path, int64_t size, QString mime)
{
    CoGuard alive(this);
    CoGuard shown = m_port.shown ? m_port.shown() : CoGuard(this);
    shown.watch(this);
    const bool channelThread = m_port.channel && m_port.channel(*thread);
    // The first frame of a video is read while it uploads: its size goes with the message.
    std::shared_ptr<FrameRead> frame;
    if (kind == QLatin1String("video") && m_port.videoFrame) {
        frame = std::make_shared<FrameRead>();
        startDetached(readFrame(frame, m_port.videoFrame, message));
    }
    // Captures this coroutine's locals by reference, so it must not outlive the call. An empty
    // text gives the general toast that points at the retry mark.
    const auto fail = [&](const QString &text, bool standing) {
        setStatus(thread, message.clientMsgID(), QStringLiteral("failed"));
        emit toast(text.isEmpty() ? L("发送失败，点红色感叹号重试") : text);
        if (standing && m_port.standingDue)
            m_port.standingDue();
        m_account.threads().saveSoon();
    };
    // Asked before the upload, so a refused message costs no transfer. Channel threads have no
    // such gate.
    if (!channelThread && m_port.readyToWrite) {
        const std::optional<Refusal> refused = co_await m_port.readyToWrite(thread, message, false);
        if (refused) {
            if (shown)
                fail(refused->text, false);
            co_return;
        }
    }
    if (channelThread && !m_port.channelMedia) {
        // Nothing posts media to channels here: the message stays failed.
        if (shown)
            fail(QString(), false);
        co_return;
    }

    // Lives outside the loop: once the upload has succeeded, a failed send is tried again with the
    // same URL and nothing is uploaded twice.
    QString url;
    std::optional<QString> reason;
    bool restriction = false;
    bool forcedOnce = false;
    for (int attempt = 0; attempt < kMediaTries; ++attempt) {
        // The handlers below only note text and kind. C++ allows no co_await inside a catch block,
        // and the reactions after it need to wait.
        QString errorText;
        ErrorKind errorKind = ErrorKind::Other;
        try {
            if (url.isEmpty()) {
                SocialApi *social = m_account.social().get();
                // Thrown rather than returned, so a missing service is handled like any failed try
                // and may be there after the pause.
                if (!social)
                    throw ChatApiException(ErrorKind::NotConnected, L("发送失败"));
                const int64_t uploadSize = size >= 1 ? size : int64_t(bytes.size());
                const int64_t timeout = uploadTimeoutMs(kind);
                // A channel's media go to its own storage.
                QCoro::Task<QString> upload =
                    channelThread ? social->uploadChannelBytes(thread->id, bytes, mime, name, path, uploadSize, timeout)
                                  : social->uploadBytes(bytes, mime, name, path, uploadSize, timeout);
                const QString stored = co_await std::move(upload);
                url = stored;
            }
            if (!alive)
                co_return;
            int64_t width = message.mediaWidth();
            int64_t height = message.mediaHeight();
            // Waits only when the message lacks a size. If no frame came in time, 0 by 0 is sent;
            // on a later try a frame that has arrived meanwhile is used at once.
            if (frame && (width < 1 || height < 1)) {
                FrameWait wait{frame, kFrameWaitMs};
                const std::optional<VideoFrame> first = co_await wait;
                width = first ? first->width : 0;
                height = first ? first->height : 0;
            }
            if (!alive)
                co_return;
            if (channelThread) {
                // The post replaces the pending row under the same client ID.
                QCoro::Task<> posting = m_port.channelMedia(thread, message, url, width, height);
                co_await std::move(posting);
                if (!shown)
                    co_return;
            } else {
                ImGateway *gateway = m_account.gateway().get();
                if (!gateway)
                    throw GatewayException(L("还没有连上消息网关"), ErrorKind::NotConnected);
                SendMediaOptions o;
                o.albumCount = message.mediaAlbumCount();
                o.albumID = message.mediaAlbumID();
                o.albumIndex = message.mediaAlbumIndex();
                o.caption = message.text();
                // Exactly one of the two targets is set, the group or the other person.
                if (thread->isGroup)
                    o.groupID = thread->id;
                else
                    o.recvUserID = thread->id;
                o.height = height;
                o.width = width;
                o.mediaKind = kind;
                o.name = name;
                o.quote = message.quote();
                o.seconds = message.mediaSeconds();
                o.size = size;
                o.url = url;
                // Each try, and a later resend, uses the same client ID, which is also how the
                // pending row is found again.
                o.clientMsgID = message.clientMsgID();
                const TextMessage acked = co_await gateway->sendMedia(o);
                if (!shown)
                    co_return;
                // The pending copy (by client ID) gives way to the acknowledged one, keeping
                // what only this device has (the bytes, the sizes read here).
                TextMessage kept = message;
                // The thread's copy may have changed during the upload, so the merge starts from
                // it; the copy passed in serves only when the row is no longer there.
                for (const TextMessage &m : std::as_const(thread->messages)) {
                    if (m.clientMsgID() == message.clientMsgID())
                        kept = m;
                }
                // Clearing the local status is what ends "pending" on the row.
                const TextMessage sent =
                    ThreadBook::mergeKept(kept, acked).copyWith({.localStatus = QString()});
                replaceByID(*thread, sent);
            }
            emit changed({thread->key()});
            if (m_port.keepLocal) {
                const QString keptPath = m_account.threads().mediaPaths().value(message.clientMsgID(), path);
                co_await m_port.keepLocal(url, bytes, name, keptPath, size);
            }
            if (!shown)
                co_return;
            m_account.threads().saveSoon();
            if (!channelThread && m_port.pullHistory)
                startDetached(m_port.pullHistory(false));
            co_return;
        } catch (const GatewayException &e) {
            errorText = e.message;
            errorKind = e.kind;
        } catch (const ChatApiException &e) {
            errorText = e.message;
            errorKind = e.kind;
        } catch (const std::exception &) {
            // An error of unknown type has no text fit to show, so the general one will be used.
            errorText.clear();
            errorKind = ErrorKind::Other;
        }
        if (!alive)
            co_return;
        // What the refusal's kind asks for.
        if (errorKind == ErrorKind::Restriction) {
            reason = errorText;
            restriction = true;
            break;
        }
        // Both refusals are final for this message. A block is also recorded with the account's
        // contacts and gets a fixed text in place of the service's own.
        if (errorKind == ErrorKind::DmOff || errorKind == ErrorKind::BlockedByPeer) {
            if (errorKind == ErrorKind::DmOff && shown && m_port.dmOff)
                m_port.dmOff(thread->id);
            if (errorKind == ErrorKind::BlockedByPeer)
                m_account.people().noteBlockedBy(thread->id);
            reason = errorKind == ErrorKind::BlockedByPeer ? L("你已经被对方拉黑") : errorText;
            break;
        }
        // In a direct chat the stranger gate is asked once more, now forced. If it lets the
        // message through, the next try follows without a pause; a second NotFriend ends the send
        // with its text. In a group this kind counts as an ordinary failure.
        if (!thread->isGroup && errorKind == ErrorKind::NotFriend) {
            if (forcedOnce) {
                reason = errorText;
                break;
            }
            forcedOnce = true;
            const std::optional<Refusal> again =
                m_port.readyToWrite ? co_await m_port.readyToWrite(thread, message, true) : std::nullopt;
            if (!alive)
                co_return;
            if (again) {
                reason = again->text;
                break;
            }
            continue;
        }
        // Pauses 400 ms after the first try and 800 ms after the second; after the third there is
        // nothing left to wait for.
        if (attempt + 1 < kMediaTries) {
            const int64_t pause = attempt == 0 ? 400 : 800;
            co_await sleepMs(pause);
        }
        if (!alive)
            co_return;
    }
    if (!shown)
        co_return;
    // `reason` is set only by the refusals that broke out of the loop. Three ordinary failures
    // leave it empty, so the general toast appears instead of the last error's text.
    fail(reason.value_or(QString()), restriction);
}

} // namespace mv
