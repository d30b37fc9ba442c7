/*
 * Turns a post into a chat message carrying a card, and turns such a card back into one line of
 * text. momentShareMessage gathers the author, text, thumbnail and media kind into a MomentShare,
 * and forwardMoment hands the message to the hub's forwarding function. In the other direction
 * momentCardLabel parses a card and momentShareLine words it, once addMomentCardLabels has
 * registered the reader.
 */
#include "moments/moment_share.h"

#include "core/lang.h"
#include "moments/moments_hub.h"
#include "threads/thread.h"

namespace mv {

namespace {

bool ownPost(const MomentsHub &hub, const Moment &post) { return post.author.userID == hub.session().userID; }

QString authorName(const MomentsHub &hub, const Moment &post)
{
    // The reader's own posts take the current name from the hub's inputs rather than the one
    // stored in the post; without that input they fall back like others, to the nickname and then
    // the user ID.
    if (ownPost(hub, post)) {
        const auto &me = hub.inputs().me;
        if (me)
            return me().second;
    }
    const QString nickname = post.author.nickname.trimmed();
    return nickname.isEmpty() ? post.author.userID : nickname;
}

QString mediaOf(const Moment &post)
{
    // The first match wins, in the order video, images, link. momentShareMessage relies on "link"
    // being returned only when post.link is set, because it then reads through it.
    if (post.video)
        return QStringLiteral("video");
    if (!post.images.isEmpty())
        return QStringLiteral("image");
    if (post.link)
        return QStringLiteral("link");
    return QStringLiteral("text");
}

} // namespace

TextMessage momentShareMessage(const MomentsHub &hub, const Moment &post)
{
    const QString name = authorName(hub, post);
    const QString text = momentShortText(post.text);
    const QString media = mediaOf(post);
    // The preview stands for the post in the message's own text, so a post without text gets a
    // media label, or the link's title and then its URL. A post with none of these keeps an empty
    // preview.
    QString preview = text;
    if (preview.isEmpty()) {
        if (media == QLatin1String("video"))
            preview = storeL(QStringLiteral("[视频]"));
        else if (media == QLatin1String("image"))
            preview = storeL(QStringLiteral("[图片]"));
        else if (media == QLatin1String("link"))
            preview = post.link->title.isEmpty() ? post.link->url : post.link->title;
    }
    QString face = post.author.faceURL;
    if (ownPost(hub, post)) {
        const auto &me = hub.inputs().me;
        if (me)
            face = me().first;
    }
    MomentShare share;
    share.postID = post.id;
    share.userID = post.author.userID;
    share.name = name;
    share.face = face;
    share.text = text.isEmpty() && post.link ? post.link->title : text;
    share.thumb = post.thumb();
    // The link's picture is only a substitute for a post that has no thumbnail itself.
    if (share.thumb.isEmpty() && post.link)
        share.thumb = post.link->image;
    share.media = media;
    share.count = post.images.size();

    TextMessageExtra extra;
    extra.senderName = name;
    extra.card = share.toCard();
    return TextMessage(QStringLiteral("moment-") + post.id + QStringLiteral("-share"), post.author.userID, QString(),
                       storeL(QStringLiteral("[朋友圈] %s：%s"), name, preview), post.at, QString(), extra);
}

QCoro::Task<void> forwardMoment(MomentsHub &hub, Moment post)
{
    // A copy of the function is held in the coroutine, so it lives until the forwarding ends. The
    // hub is read only before the wait.
    const auto forward = hub.inputs().forwardMany;
    if (!forward)
        co_return;
    QList<TextMessage> messages{momentShareMessage(hub, post)};
    co_await forward(std::move(messages));
}

QString momentShareLine(const MomentShare &share)
{
    QString text = share.text;
    // The card holds no media label in its text, so the label is chosen here from the media kind
    // and in the reader's language.
    if (text.isEmpty()) {
        if (share.media == QLatin1String("video"))
            text = L(QStringLiteral("[视频]"));
        else if (share.media == QLatin1String("image"))
            text = L(QStringLiteral("[图片]"));
    }
    return L(QStringLiteral("[朋友圈] %s：%s"), share.name, text);
}

QString momentCardLabel(const QString &card)
{
    const std::optional<MomentShare> share = MomentShare::from(card);
    // An empty string tells the caller that the card is not a moment card.
    return share ? momentShareLine(*share) : QString();
}

void addMomentCardLabels() { addCardLabelReader(&momentCardLabel); }

} // namespace mv
