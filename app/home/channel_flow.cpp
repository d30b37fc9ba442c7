/*
 * Carries out what the user does with channels on the home page: posting, editing, deleting,
 * reacting, pinning, joining, leaving, previewing and paging. The channel state lives in the
 * account's ChannelBook; bind() connects it to the page and tick() keeps it in sync. A typical
 * action checks the user's role, takes a mounted guard, awaits a ChannelApi call, tests the guard
 * again and puts the answer into the book inside setState(). The free functions work out edit
 * rights, chips, pins, menus and labels from the values passed in, without touching the page.
 */
#include "home/channel_flow.h"

#include "chat/dust_relay.h"
#include "chat/mention.h"
#include "chat/message_list_inputs.h"
#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/friendly_error.h"
#include "core/lang.h"
#include "home/home_alerts.h"
#include "home/home_composer.h"
#include "home/home_navigation.h"
#include "home/home_page_state.h"
#include "services/channel_api.h"
#include "services/group_room.h"
#include "session/account_session.h"
#include "session/standing.h"
#include "session/thread_book.h"
#include "ui/kit/jb_dialogs.h"

#include <QScopeGuard>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

// A channel the book does not know counts as not owned, so callers need no separate test for
// nullopt.
bool ownedIn(const std::optional<ChannelInfo> &channel) { return channel && channel->mine(); }

// q with one decimal below 100, none from 100 on; a tie rounds up; ".0" dropped.
QString compact(int64_t views, int64_t unit, const char *suffix)
{
    QString text;
    // Picks the form before rounding, in whole numbers: the test means views / unit < 100. 99,960
    // with unit 1,000 still comes here, gives 1000 tenths, so "100.0", and ends as "100K" once the
    // ".0" is dropped.
    if (views * 10 < 1000 * unit) {
        // Adding half of the divisor before the division rounds to the nearest tenth: 1,250 views
        // with unit 1,000 give 26,000 / 2,000 = 13 tenths, so "1.3K".
        const int64_t tenths = (views * 20 + unit) / (2 * unit);
        text = QString::number(tenths / 10) + QLatin1Char('.') + QString::number(tenths % 10);
    } else {
        text = QString::number((views * 2 + unit) / (2 * unit));
    }
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text + QLatin1String(suffix);
}

} // namespace

bool canEditChannelPost(const std::optional<ChannelInfo> &channel, const TextMessage &message, int64_t now)
{
    // A post without a server number, or one that still carries a local status such as "pending"
    // or "failed", has nothing on the service that could be edited.
    if (!ownedIn(channel) || message.seq() < 1 || !message.localStatus().isEmpty())
        return false;
    if (message.mediaKind() == QLatin1String("voice"))
        return false;
    if (message.mediaKind().isEmpty() && message.text().trimmed().isEmpty())
        return false;
    int64_t sent = message.sendTime();
    // A send time of at most 12 digits is taken as seconds and scaled to match now, which is in
    // milliseconds: 1,700,000,000 becomes 1,700,000,000,000.
    if (sent >= 1 && sent <= 999'999'999'999)
        sent *= 1000;
    return sent > 0 && now - sent <= kChannelEditWindowMs;
}

QMap<QString, QList<ReactionChip>> channelChips(const ChannelInfo &channel,
                                                const QMap<QString, ChannelBook::Marks> &marks)
{
    QMap<QString, QList<ReactionChip>> out;
    // With reactions switched off no chips are shown, even when marks are still held for the
    // posts.
    if (!channel.react)
        return out;
    for (auto it = marks.cbegin(); it != marks.cend(); ++it) {
        if (it->counts.isEmpty())
            continue;
        QList<ReactionChip> chips;
        for (auto c = it->counts.cbegin(); c != it->counts.cend(); ++c)
            chips.append(ReactionChip{c.key(), {}, c.key() == it->mine, int(c.value())});
        // The stable sort keeps emoji with equal counts in the order they were added above, so the
        // sort itself does not shuffle ties.
        std::stable_sort(chips.begin(), chips.end(),
                         [](const ReactionChip &a, const ReactionChip &b) { return a.count > b.count; });
        out.insert(it.key(), chips);
    }
    return out;
}

QList<GroupPin> channelPins(const Thread &thread, const ChannelInfo &channel)
{
    if (channel.pin < 1)
        return {};
    GroupPin pin;
    pin.seq = channel.pin;
    // A loaded post is preferred over the channel record's pin fields, because its ID is a real
    // message ID and its text is the one in the thread.
    const auto held = std::find_if(thread.messages.cbegin(), thread.messages.cend(),
                                   [&](const TextMessage &m) { return m.seq() == channel.pin; });
    if (held != thread.messages.cend()) {
        pin.id = held->clientMsgID();
        pin.text = held->mediaKind().isEmpty() ? held->text() : held->mediaLabel();
    } else {
        // The pinned post is not loaded, so an ID is made from its number (42 gives "chpin-42")
        // and the text comes from the channel record, or from a label for its kind when that is
        // empty.
        pin.id = QStringLiteral("chpin-") + QString::number(channel.pin);
        pin.text = channel.pinText;
        if (pin.text.isEmpty()) {
            const QString &k = channel.pinKind;
            pin.text = k == QLatin1String("image")   ? L("[图片]")
                       : k == QLatin1String("video") ? L("[视频]")
                       : k == QLatin1String("voice") ? L("[语音]")
                       : k == QLatin1String("file")  ? L("[文件]")
                                                     : L("置顶消息");
        }
    }
    // Both sources may hold several lines; the pin text is kept to one.
    pin.text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return {pin};
}

QString channelViewsLabel(int64_t views)
{
    // Counts below 1,000 are shown exactly; from there 1,000 gives "1K" and 2,500,000 gives
    // "2.5M".
    if (views < 1000)
        return QString::number(views);
    if (views >= 1'000'000)
        return compact(views, 1'000'000, "M");
    return compact(views, 1'000, "K");
}

// ---- The flow ----

HomeChannels::HomeChannels(HomePageState &home) : m_home(home) {}

// The shared end of a refused call. Nothing is shown when the page went away while the call was
// running.
void HomeChannels::refused(const CoGuard &alive, const ChatApiException &e) const
{
    if (alive)
        m_home.toast(e.message);
}

ChannelBook &HomeChannels::book() const { return m_home.account().channels(); }

void HomeChannels::bind()
{
    // The signals below must be connected once only; a second round would raise each alert and
    // notice twice.
    if (m_bound)
        return;
    m_bound = true;
    HomePageState &home = m_home;
    // The book reaches the page only through these callbacks and the signals below. They hold a
    // reference to the page, so they must not be called after it is gone.
    ChannelBook::Port port;
    port.viewing = [&home](const Thread &thread) { return home.viewing(thread); };
    port.openKey = [&home] { return home.screen().activeKey.value_or(QString()); };
    // Closes the thread only if it is still the open one. Edit, reply and selection belong to that
    // thread and are cleared with it, so they cannot carry over to the next one opened.
    port.closeOpen = [&home](const QString &key) {
        home.changeScreen([&key](HomeScreenModel &s) {
            if (s.activeKey != key)
                return;
            s.activeKey.reset();
            s.chatOpen = false;
            s.editing.reset();
            s.replyTo.reset();
            s.selection.clear();
        });
    };
    port.tellRead = [&home](const QString &key, int64_t seq) { home.tellRead(key, seq); };
    book().setPort(port);
    // The page is passed as the context object, so Qt drops these connections when it is destroyed
    // and the captured reference is not used afterwards.
    QObject::connect(&book(), &ChannelBook::alert, &home, [&home](const ChannelInfo &c, const TextMessage &m) {
        const QString body = m.mediaKind().isEmpty() ? m.text() : m.mediaLabel();
        home.alerts().fireAlert(body, threadKeyOf(c.id, false), c.title(),
                                AlertOpts{.faceName = c.title(), .iconURL = c.face});
    });
    QObject::connect(&book(), &ChannelBook::notice, &home, [&home](const QString &text) { home.toast(text); });
    QObject::connect(&book(), &ChannelBook::changed, &home, [&home] {
        home.syncBadge();
        home.setState();
        // The open channel on screen is read at once.
        if (const ThreadPtr open = home.active(); open && isChannelThread(*open) && home.watching(*open))
            startDetached(home.markSeen(open));
    });
    QObject::connect(&book(), &ChannelBook::marksChanged, &home, [&home] { home.setState(); });
}

QHash<QString, QList<ReactionChip>> HomeChannels::chipsOf(const ChannelInfo &channel)
{
    // This copy shares its data with the book's map while neither is written to, which makes the
    // test below a cheap pointer comparison. Because m_chips holds a copy too, a later write to
    // the book's map has to detach it, so a change shows up as no longer shared.
    const QMap<QString, ChannelBook::Marks> marks = book().reactionsOf(channel.id);
    if (m_chips.channelID == channel.id && m_chips.react == channel.react && m_chips.marks.isSharedWith(marks))
        return m_chips.byPost;
    const QMap<QString, QList<ReactionChip>> chips = channelChips(channel, marks);
    QHash<QString, QList<ReactionChip>> byPost;
    byPost.reserve(chips.size());
    for (auto it = chips.cbegin(); it != chips.cend(); ++it)
        byPost.insert(it.key(), it.value());
    m_chips = Chips{channel.id, channel.react, marks, byPost};
    return byPost;
}

void HomeChannels::tick()
{
    // Started without waiting, so a slow answer does not hold up the tick. View counts are
    // refreshed just for an open channel that is being viewed.
    startDetached(book().sync());
    if (const ThreadPtr open = m_home.active(); open && isChannelThread(*open) && m_home.viewing(*open))
        startDetached(book().refreshViews(open));
}

// ---- Posting ----

QCoro::Task<> HomeChannels::sendText(ThreadPtr thread, QString text)
{
    if (!thread)
        co_return;
    if (!ownedIn(book().channelOf(thread.get()))) {
        m_home.toast(L("只有博主可以发内容"));
        co_return;
    }
    CoGuard alive = m_home.mountedGuard();
    const QStringList chunks = splitLongText(text);
    // Draft, reply and emoji panel are cleared before the first send, so the composer is free
    // while the chunks are still going out.
    m_home.composer().clearDraft(thread);
    m_home.changeScreen([](HomeScreenModel &s) {
        s.replyTo.reset();
        s.emojiOpen = false;
    });
    // Each chunk is awaited before the next is created, which keeps the posts in reading order. A
    // refused chunk does not stop the later ones, since dispatchText() handles ChatApiException
    // itself.
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        if (!alive)
            co_return;
        // The index tells chunks apart even if the clock gives two of them the same microsecond.
        // It is also added to the send time, so chunks made within one millisecond still sort in
        // order.
        const QString id = QLatin1Char('m') + QString::number(nowUs()) + QString::number(i);
        TextMessage pending(id, m_home.myID(), QString(), chunks[i], nowMs() + i, QString(),
                            {.localStatus = QStringLiteral("pending")});
        // The record goes into the thread as "pending" before the call, so the user sees it at
        // once and dispatchText() can find it again by its ID.
        m_home.setState([&] { insertByTime(thread->messages, pending); });
        m_home.remember();
        co_await dispatchText(thread, pending);
    }
}

QCoro::Task<> HomeChannels::dispatchText(ThreadPtr thread, TextMessage pending)
{
    CoGuard alive = m_home.mountedGuard();
    // This client is a local of the coroutine, so it lives in the coroutine frame until the
    // awaited call has finished.
    ChannelApi keep(book().api().session());
    try {
        const QString channelID = thread->id;
        const QString cid = pending.clientMsgID();
        const QString kind = QStringLiteral("text");
        const QString text = pending.text();
        const ChannelPost post = co_await keep.post(channelID, cid, kind, text);
        if (!alive)
            co_return;
        m_home.setState([&] { book().placePost(*thread, post); });
        m_home.remember();
    } catch (const ChatApiException &e) {
        if (!alive)
            co_return;
        m_home.setState([&] {
            // The record is looked up again by ID, because the list may have changed during the
            // await and an earlier position or reference could be stale.
            for (TextMessage &m : thread->messages) {
                if (m.clientMsgID() == pending.clientMsgID())
                    m = m.copyWith({.localStatus = QStringLiteral("failed")});
            }
        });
        m_home.remember();
        m_home.toast(e.message);
        // A refusal worded as a restriction may mean that the account's standing has changed, so
        // it is checked again.
        if (isRestrictionText(e.message))
            startDetached(m_home.account().standing().check(true));
    }
}

bool HomeChannels::owns(const Thread &thread) const { return ownedIn(book().channelOf(&thread)); }

QCoro::Task<> HomeChannels::postMedia(ThreadPtr thread, TextMessage pending, QString url, int64_t width, int64_t height)
{
    // Unlike dispatchText(), this does not catch ChatApiException: a failed post leaves the
    // pending record as it is and the exception reaches whoever awaits this. Width and height come
    // from the arguments, not from the pending record.
    CoGuard alive = m_home.mountedGuard();
    ChannelApi keep(book().api().session());
    ChannelMedia media;
    media.url = url;
    media.name = pending.mediaName();
    media.size = pending.mediaSize();
    media.seconds = pending.mediaSeconds();
    media.width = width;
    media.height = height;
    media.albumID = pending.mediaAlbumID();
    media.albumIndex = pending.mediaAlbumIndex();
    media.albumCount = pending.mediaAlbumCount();
    const QString channelID = thread->id;
    const QString cid = pending.clientMsgID();
    const QString kind = pending.mediaKind();
    const QString caption = pending.text();
    const ChannelPost post = co_await keep.post(channelID, cid, kind, caption, media);
    if (!alive)
        co_return;
    m_home.setState([&] { book().placePost(*thread, post); });
}

bool HomeChannels::canEdit(const Thread &thread, const TextMessage &message) const
{
    return canEditChannelPost(book().channelOf(&thread), message, nowMs());
}

QCoro::Task<> HomeChannels::commitEdit(ThreadPtr thread, TextMessage message)
{
    if (!thread)
        co_return;
    ComposerFlow &composer = m_home.composer();
    const QString text = composer.text().trimmed();
    // Checked again at commit, because the edit window can run out while the user is typing. In
    // that case the edit is cancelled, not sent.
    if (!canEdit(*thread, message)) {
        m_home.toast(L("发出超过 1 小时，不能再修改"));
        composer.cancelEdit();
        co_return;
    }
    // Only a plain text post needs text; a media post may have its caption removed.
    if (text.isEmpty() && message.mediaKind().isEmpty()) {
        m_home.toast(L("消息不能是空的"));
        co_return;
    }
    // Unchanged text ends the edit without a call. The composer text was trimmed above, so added
    // spaces or line breaks at the ends do not count as a change.
    if (text == message.text()) {
        composer.cancelEdit();
        co_return;
    }
    CoGuard alive = m_home.mountedGuard();
    ChannelApi api(book().api().session());
    try {
        const QString channelID = thread->id;
        const ChannelPost post = co_await api.edit(channelID, message.seq(), text);
        if (!alive)
            co_return;
        m_home.setState([&] { book().placePost(*thread, post); });
        // Edit mode and draft are cleared only once the service has accepted the text. After a
        // refusal both stay, so the user can try again without retyping.
        m_home.changeScreen([](HomeScreenModel &s) { s.editing.reset(); });
        composer.clearDraft(thread);
        m_home.remember();
    } catch (const ChatApiException &e) {
        refused(alive, e);
    }
}

QCoro::Task<> HomeChannels::deletePosts(ThreadPtr thread, QList<TextMessage> messages)
{
    if (!thread)
        co_return;
    const bool owner = ownedIn(book().channelOf(thread.get()));
    QList<TextMessage> published;
    QList<TextMessage> failed;
    // A number above 0 means published; a failed post exists only on this device. A post that is
    // still pending matches neither and is left alone.
    for (const TextMessage &m : std::as_const(messages)) {
        if (m.seq() > 0)
            published.append(m);
        else if (m.localStatus() == QLatin1String("failed"))
            failed.append(m);
    }
    // One published post in the selection of a user who is not the owner stops the whole request,
    // failed posts included.
    if (!owner && !published.isEmpty()) {
        m_home.toast(L("只有博主可以删除频道里的内容"));
        co_return;
    }
    CoGuard alive = m_home.mountedGuard();
    // Published posts are confirmed; failures go without a question.
    if (!published.isEmpty()) {
        QWidget *screen = qobject_cast<QWidget *>(m_home.widget().screen.data());
        const QString title = published.size() == 1 ? L("删除这条内容？") : L("删除这 %s 条内容？", published.size());
        const QString body = L("删除后所有订阅者都看不到。");
        const QString action = L("删除");
        const QString cancel;
        const bool sure = co_await showJbConfirm(screen, title, body, action, cancel, true);
        if (!alive || !sure)
            co_return;
    }
    QStringList ids;
    for (const TextMessage &m : std::as_const(published))
        ids << m.clientMsgID();
    for (const TextMessage &m : std::as_const(failed))
        ids << m.clientMsgID();
    if (const std::shared_ptr<DustRelay> relay = m_home.dustRelay(); relay && !ids.isEmpty()) {
        co_await relay->play(ids);
        if (!alive)
            co_return;
    }
    // Failed posts have no copy on the service, so they are removed locally and stay removed even
    // if the call for the published ones is refused below.
    m_home.setState([&] {
        thread->messages.removeIf([&](const TextMessage &m) {
            return std::any_of(failed.cbegin(), failed.cend(),
                               [&](const TextMessage &f) { return f.clientMsgID() == m.clientMsgID(); });
        });
    });
    if (!published.isEmpty()) {
        QList<int64_t> seqs;
        for (const TextMessage &m : std::as_const(published))
            seqs << m.seq();
        ChannelApi api(book().api().session());
        try {
            const QString channelID = thread->id;
            (void)co_await api.remove(channelID, seqs);
        } catch (const ChatApiException &e) {
            // Returns before the published posts and the selection are touched, so the thread
            // still matches the service and the user can repeat the deletion.
            refused(alive, e);
            co_return;
        }
        if (!alive)
            co_return;
        m_home.setState([&] {
            for (const TextMessage &m : std::as_const(published)) {
                // A made-up answer that holds just ID, number and the gone mark takes the deleted
                // post through the same applyPosts() path as posts from the service.
                ChannelPost gone;
                gone.id = m.clientMsgID();
                gone.seq = m.seq();
                gone.gone = true;
                book().applyPosts(*thread, *book().channelOf(thread.get()), {gone}, false);
                m_home.account().threads().drop(m.clientMsgID());
            }
        });
    }
    m_home.changeScreen([](HomeScreenModel &s) { s.selection.clear(); });
    m_home.remember();
}

QCoro::Task<> HomeChannels::react(ThreadPtr thread, TextMessage message, QString emoji)
{
    const std::optional<ChannelInfo> channel = book().channelOf(thread.get());
    // Reactions are addressed by the post's number, so one that is not published yet cannot take
    // any.
    if (!channel || message.seq() < 1)
        co_return;
    if (!channel->joined()) {
        m_home.toast(L("加入频道后才能这样做"));
        co_return;
    }
    if (!channel->react) {
        m_home.toast(L("博主关闭了表情回应"));
        co_return;
    }
    CoGuard alive = m_home.mountedGuard();
    // Read before the call, because markPost() below replaces it and the cue needs the earlier
    // value.
    const QString before = book().reactionsOf(channel->id).value(message.clientMsgID()).mine;
    ChannelApi api(book().api().session());
    try {
        const QString channelID = channel->id;
        const ChannelPost post = co_await api.react(channelID, message.seq(), emoji);
        if (!alive)
            co_return;
        m_home.setState([&] { book().markPost(channelID, post); });
        // The cue is set only when this call newly placed the emoji. If the service answers with
        // another or no own reaction, or the same one was there before, nothing is cued.
        if (post.my == emoji && before != emoji) {
            const QString cue = message.clientMsgID() + QLatin1Char('|') + emoji;
            m_home.changeScreen([&cue](HomeScreenModel &s) {
                s.reactionCue = cue;
                s.reactionCueAt = nowMs();
            });
        }
        book().save();
    } catch (const ChatApiException &e) {
        refused(alive, e);
    }
}

QCoro::Task<> HomeChannels::pin(ThreadPtr thread, int64_t seq)
{
    // Returns without a message when the user does not own the channel.
    if (!ownedIn(book().channelOf(thread.get())))
        co_return;
    CoGuard alive = m_home.mountedGuard();
    ChannelApi api(book().api().session());
    try {
        const QString channelID = thread->id;
        const ChannelInfo channel = co_await api.pin(channelID, seq);
        if (!alive)
            co_return;
        // The channel record from the answer replaces the held one, so the new pin comes from the
        // service and not from a local guess. A seq of 0 is the request to unpin.
        m_home.setState([&] { book().putChannel(channel); });
        m_home.remember();
        m_home.toast(seq == 0 ? L("已取消置顶") : L("已置顶"));
    } catch (const ChatApiException &e) {
        refused(alive, e);
    }
}

QCoro::Task<> HomeChannels::leave(ThreadPtr thread)
{
    if (!thread)
        co_return;
    const QString channelID = thread->id;
    const auto known = book().channels().constFind(channelID);
    // A channel missing from channels(), such as a mere preview, has no membership to end: it is
    // forgotten locally without a question or a call.
    if (known == book().channels().constEnd()) {
        m_home.setState([&] { book().forget(channelID); });
        co_return;
    }
    // Copied, because the iterator may no longer be valid after the awaits below, when the book
    // may have changed.
    const ChannelInfo channel = *known;
    CoGuard alive = m_home.mountedGuard();
    QWidget *screen = qobject_cast<QWidget *>(m_home.widget().screen.data());
    const QString title = channel.mine() ? L("删除频道") : L("退订频道");
    const QString body = channel.mine()     ? L("删除后所有订阅者都看不到这个频道和里面的内容。")
                         : channel.isPublic ? L("退订后不再收到这个频道的内容。")
                                            : L("这是私有频道，退订后需要博主重新邀请才能回来。");
    const QString action = channel.mine() ? L("删除") : L("退订");
    const QString cancel;
    // Deleting one's own channel affects every subscriber and is confirmed by confirmTwice();
    // unsubscribing takes a single question.
    const bool sure = channel.mine() ? co_await confirmTwice(screen, title, body, action)
                                     : co_await showJbConfirm(screen, title, body, action, cancel, true);
    if (!alive || !sure)
        co_return;
    // Raised before the call: a sync answer already on its way cannot bring it back.
    book().raiseGeneration();
    ChannelApi api(book().api().session());
    try {
        if (channel.mine())
            co_await api.dismiss(channelID);
        else
            co_await api.leave(channelID);
    } catch (const ChatApiException &e) {
        refused(alive, e);
        co_return;
    }
    if (!alive)
        co_return;
    // Forgotten only after the service agreed, so a refused call leaves the channel in the list.
    m_home.setState([&] { book().forget(channelID); });
    m_home.remember();
    m_home.toast(channel.mine() ? L("频道已删除") : L("已退订"));
}

} // namespace mv

namespace mv {

// ---- Opening and previewing ----

QCoro::Task<> HomeChannels::openRef(QString channelID, QString invite, int64_t seq)
{
    // A channel already in the book opens without a lookup, and the invite is not needed for it.
    if (!channelID.isEmpty() && book().channels().contains(channelID)) {
        m_home.navigation().pushNext(threadKeyOf(channelID, false));
        show(book().channels().value(channelID), seq);
        co_return;
    }
    CoGuard alive = m_home.mountedGuard();
    ChannelApi api(book().api().session());
    ChannelInfo found;
    try {
        found = co_await api.info(channelID, invite);
    } catch (const ChatApiException &e) {
        refused(alive, e);
        co_return;
    }
    if (!alive)
        co_return;
    // The service counts the user as a member although the book did not hold the channel, for
    // instance after joining on another device. It is adopted first and synced before it is shown.
    if (found.joined()) {
        adopt(found);
        co_await book().sync();
        if (!alive)
            co_return;
        m_home.navigation().pushNext(threadKeyOf(found.id, false));
        // Sync may have brought a newer record, which is preferred; the fetched one serves if the
        // book does not hold the channel.
        show(book().channels().value(found.id, found), seq);
    } else if (found.isPublic && isChannelID(found.id)) {
        co_await preview(found, seq);
    } else {
        m_home.toast(L("这是私有频道，需要博主的邀请才能查看"));
    }
}

QCoro::Task<> HomeChannels::preview(ChannelInfo channel, int64_t seq)
{
    CoGuard alive = m_home.mountedGuard();
    ChannelApi api(book().api().session());
    ChannelPage page;
    try {
        const QString channelID = channel.id;
        // Without a post number the page is asked for with no starting point; with one, the page
        // around that post is loaded so that the later jump can find it.
        page = seq < 1 ? co_await api.posts(channelID) : co_await api.around(channelID, seq);
    } catch (const ChatApiException &e) {
        refused(alive, e);
        co_return;
    }
    if (!alive)
        co_return;
    m_home.navigation().pushNext(threadKeyOf(channel.id, false));
    // Tested after the await, because the channel may have been added to the book meanwhile; its
    // full record must not be covered by a preview.
    if (!book().channels().contains(channel.id)) {
        m_home.setState([&] {
            book().putPreview(channel);
            const ThreadPtr thread = book().channelThread(channel);
            book().applyPosts(*thread, channel, page.posts, true);
        });
    }
    show(book().channels().value(channel.id, channel), seq);
}

void HomeChannels::adopt(const ChannelInfo &channel)
{
    if (!m_home.mounted() || !channel.joined())
        return;
    // Raised before the channel is stored, so that a sync answer asked for earlier cannot undo the
    // change, as in leave().
    book().raiseGeneration();
    m_home.setState([&] {
        book().putChannel(channel);
        const ThreadPtr thread = book().channelThread(channel);
        // A thread left from earlier may still be hidden or dismissed; both marks are cleared so
        // that it appears in the list again.
        thread->hidden = false;
        thread->dismissedAt = 0;
    });
    m_home.remember();
}

void HomeChannels::show(const ChannelInfo &channel, int64_t seq)
{
    const ThreadPtr thread = book().channelThread(channel);
    m_home.changeScreen([](HomeScreenModel &s) { s.tab = 0; });
    // The thread is opened before the jump is started, so that jumpToPost() works on the thread on
    // screen.
    m_home.openThread(thread);
    startDetached(book().refreshViews(thread, true));
    if (seq > 0)
        startDetached(jumpToPost(thread, seq));
}

QCoro::Task<> HomeChannels::joinPreview(ThreadPtr thread)
{
    // Only a previewed channel can be joined here, so a repeated call after adoption does nothing
    // once the preview is gone.
    if (!thread || !book().previews().contains(thread->id))
        co_return;
    CoGuard alive = m_home.mountedGuard();
    ChannelApi api(book().api().session());
    ChannelInfo joined;
    try {
        const QString channelID = thread->id;
        joined = co_await api.join(channelID);
    } catch (const ChatApiException &e) {
        refused(alive, e);
        co_return;
    }
    if (!alive)
        co_return;
    // Adopted before the sync, so the user sees the channel as joined without waiting for that
    // second round trip.
    adopt(joined);
    m_home.toast(L("已加入频道"));
    co_await book().sync();
}

QCoro::Task<> HomeChannels::jumpToPost(ThreadPtr thread, int64_t seq)
{
    if (!thread)
        co_return;
    // Links and pins name a post by number, while jumpTo() needs the message ID. Used twice: on
    // the loaded messages and again after the page around the post has been fetched.
    const auto find = [&]() -> QString {
        for (const TextMessage &m : thread->messages) {
            if (m.seq() == seq)
                return m.clientMsgID();
        }
        return {};
    };
    QString id = find();
    if (id.isEmpty()) {
        const std::optional<ChannelInfo> channel = book().channelOf(thread.get());
        if (!channel)
            co_return;
        CoGuard alive = m_home.mountedGuard();
        ChannelApi api(book().api().session());
        try {
            const QString channelID = channel->id;
            const ChannelPage page = co_await api.around(channelID, seq);
            if (!alive)
                co_return;
            m_home.setState([&] { book().applyPosts(*thread, *channel, page.posts, false); });
        } catch (const ChatApiException &e) {
            refused(alive, e);
            co_return;
        }
        id = find();
    }
    // Even the page around the number did not bring the post, so it is reported as deleted.
    if (id.isEmpty()) {
        m_home.toast(L("这条内容已经被删除"));
        co_return;
    }
    m_home.jumpTo(id);
}

QCoro::Task<int> HomeChannels::loadNeighbor(ThreadPtr thread, int64_t seq, bool older)
{
    // The result is 1 when the page brought posts the thread did not have, 0 when it brought none
    // or there is nothing to load, and 2 when the call failed, so that a caller can tell a failure
    // from the end of the channel.
    const std::optional<ChannelInfo> channel = book().channelOf(thread.get());
    if (!channel)
        co_return 0;
    // The lowest number held, with 0 for none. Pending and failed posts have no number and are
    // skipped.
    int64_t lowest = 0;
    for (const TextMessage &m : thread->messages) {
        if (m.seq() > 0 && (lowest == 0 || m.seq() < lowest))
            lowest = m.seq();
    }
    // Numbers start at 1, so holding post 1 means that nothing older exists and the call can be
    // saved.
    if (older && lowest == 1)
        co_return 0;
    // Cleared on every way out, a failure included, so paging never stops for good.
    m_paging = true;
    const auto done = qScopeGuard([this] { m_paging = false; });
    CoGuard alive = m_home.mountedGuard();
    ChannelApi api(book().api().session());
    ChannelPage page;
    try {
        const QString channelID = channel->id;
        if (older) {
            // Older pages continue from the lowest post held, whatever seq was passed: with posts
            // 31 to 60 loaded, the page is asked for from 31. seq counts only when no published
            // post is held.
            const int64_t from = lowest > 0 ? lowest : seq;
            page = co_await api.posts(channelID, from);
        } else {
            page = co_await api.around(channelID, seq);
        }
    } catch (const ChatApiException &) {
        co_return 2;
    }
    if (!alive)
        co_return 0;
    // Counted before applyPosts(), because afterwards the new posts would be found in the thread
    // and the count would be 0. Deleted posts do not count as new.
    qsizetype fresh = 0;
    for (const ChannelPost &p : std::as_const(page.posts)) {
        if (p.gone)
            continue;
        if (std::none_of(thread->messages.cbegin(), thread->messages.cend(),
                         [&](const TextMessage &m) { return m.clientMsgID() == p.id; }))
            ++fresh;
    }
    m_home.setState([&] { book().applyPosts(*thread, *channel, page.posts, false); });
    m_home.remember();
    co_return fresh > 0 ? 1 : 0;
}

} // namespace mv

namespace mv {

// The owner may share at any time; others need the channel's forward setting.
bool channelShares(const ChannelInfo &channel) { return channel.mine() || channel.forward; }

MenuPlan planChannelPostMenu(const ChannelInfo &channel, const MenuFacts &f)
{
    MenuPlan plan;
    const bool owner = channel.mine();
    const bool share = channelShares(channel);
    // Without a server number there is nothing to forward, pin, select, report or react to;
    // copying and saving depend on their own facts.
    const bool posted = f.seq > 0;
    plan.reactionRow = channel.react && channel.joined() && posted;
    QList<MenuEntry> &e = plan.entries;
    if (share && posted)
        e << MenuEntry::Forward;
    if (share && f.copyText)
        e << MenuEntry::Copy;
    if (share && f.saveAlbum)
        e << MenuEntry::SaveAlbum;
    if (share && f.copyMedia)
        e << MenuEntry::CopyMedia;
    if (owner && f.canCorrect)
        e << MenuEntry::Edit;
    if (owner && posted)
        e << MenuEntry::Pin << MenuEntry::Select;
    if (!owner && posted)
        e << MenuEntry::Report;
    // Offered even for a post without a number, so that the owner can clear away a failed send;
    // deletePosts() removes such a post without asking.
    if (owner)
        e << MenuEntry::Delete;
    return plan;
}

QCoro::Task<> HomeChannels::report(ThreadPtr thread, TextMessage message, QString reason)
{
    const std::optional<ChannelInfo> channel = book().channelOf(thread.get());
    const QString trimmed = reason.trimmed();
    // Tested on the trimmed text, so a reason made only of spaces is dropped without a call.
    if (!channel || message.seq() < 1 || trimmed.isEmpty())
        co_return;
    CoGuard alive = m_home.mountedGuard();
    ChannelApi api(book().api().session());
    try {
        const QString channelID = channel->id;
        co_await api.report(channelID, message.seq(), trimmed);
        if (alive)
            m_home.toast(L("已提交举报，我们会尽快处理"));
    } catch (const ChatApiException &e) {
        refused(alive, e);
    }
}

QCoro::Task<> HomeChannels::toggleMute(ThreadPtr thread)
{
    if (!thread)
        co_return;
    const bool muted = !thread->muted;
    const std::optional<ChannelInfo> channel = book().channelOf(thread.get());
    CoGuard alive = m_home.mountedGuard();
    // Only a subscriber's choice is sent to the service. For the owner or a preview the mute is
    // kept on the local thread alone.
    if (channel && channel->role == QLatin1String("sub")) {
        ChannelApi api(book().api().session());
        try {
            const QString channelID = channel->id;
            co_await api.mute(channelID, muted);
        } catch (const ChatApiException &e) {
            refused(alive, e);
            co_return;
        }
        if (!alive)
            co_return;
        // Applied after the service accepted it. Thread flag and channel record change in one
        // setState(), so the two do not disagree on screen.
        ChannelInfo changed = *channel;
        changed.muted = muted;
        m_home.setState([&] {
            m_home.account().threads().setMuted(*thread, muted);
            book().putChannel(changed);
        });
    } else {
        m_home.setState([&] { m_home.account().threads().setMuted(*thread, muted); });
    }
    m_home.remember();
    m_home.toast(muted ? L("已开启免打扰") : L("已关闭免打扰"));
}

std::optional<ChannelInfo> HomeChannels::channelSource(const TextMessage &message) const
{
    const ThreadPtr open = m_home.active();
    const std::optional<ChannelInfo> channel = book().channelOf(open.get());
    if (!channel)
        return std::nullopt;
    // The message must be in the open channel thread, matched by ID. One shown from elsewhere
    // gives nullopt even while a channel is open.
    const bool holds = std::any_of(open->messages.cbegin(), open->messages.cend(),
                                   [&](const TextMessage &m) { return m.clientMsgID() == message.clientMsgID(); });
    return holds ? channel : std::nullopt;
}

} // namespace mv

namespace mv {

QList<ChannelHeaderEntry> channelHeaderEntries(const ChannelInfo &channel, bool threadMuted)
{
    QList<ChannelHeaderEntry> out{{QStringLiteral("search"), L("搜索")}, {QStringLiteral("info"), L("频道资料")}};
    // A public channel is shared by its invite and needs one; a private one can be shared by its
    // owner only. Other members of a private channel get no such entry.
    if (channel.isPublic && !channel.invite.isEmpty())
        out.append({QStringLiteral("share"), L("分享频道")});
    else if (!channel.isPublic && channel.mine())
        out.append({QStringLiteral("share"), L("邀请好友加入")});
    // The label names what a tap will do, not the present state: a muted thread offers to turn
    // notifications on.
    if (channel.role == QLatin1String("sub"))
        out.append({QStringLiteral("mute"), threadMuted ? L("打开通知") : L("免打扰")});
    if (!channel.joined())
        out.append({QStringLiteral("join"), L("加入频道")});
    else
        out.append({QStringLiteral("leave"), channel.mine() ? L("删除频道") : L("退订频道"), true});
    return out;
}

} // namespace mv
