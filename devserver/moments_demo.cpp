// Demo posts of the moments service, so that a first run shows a feed: a text post, a
// link, pictures, and alice's own post with a like, a comment and a reply waiting in
// her notices.

#include "moments_state.h"

#include "core.h"
#include "services_state.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace devserver {

namespace {

// A picture of the demo posts: a soft gradient with a round mark, stored as a JPEG
// object; its address, or "" when it could not be stored.
QString demoPicture(DevServerPrivate &d, const QString &name, QSize size, QColor from, QColor to)
{
    // A new QImage holds undefined pixels, so the gradient fill below has to cover the whole
    // rectangle before anything else is drawn.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, from);
    sky.setColorAt(1, to);
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 150));
    // The radius is a sixth of the shorter side, so the mark stays round and inside the picture in
    // any shape: 1200 by 800 gives radius 133 around the point (800, 266).
    const int r = std::min(size.width(), size.height()) / 6;
    p.drawEllipse(QPoint(size.width() * 2 / 3, size.height() / 3), r, r);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    // The name ends the object's key, so each picture needs its own; an empty key back means
    // nothing was stored and becomes an empty address, which callers test before adding an image.
    const QString key = putObject(d, QStringLiteral("demo/moments/") + name, QStringLiteral("image/jpeg"), bytes);
    // A loopback address: the client rewrites it to the service it talks to.
    return key.isEmpty() ? QString() : QStringLiteral("http://127.0.0.1:10005/openim/") + key;
}

// The size is taken on trust from the caller, so it must be the same one the picture was drawn
// with.
json::object pictureJson(const QString &url, QSize size)
{
    return json::object{{"url", jstr(url)}, {"w", qint64(size.width())}, {"h", qint64(size.height())}};
}

} // namespace

// Appends posts from 26 hours to 50 minutes old, in that order, because the list is kept oldest
// first. Bob and carol are required, while alice is needed only for the last post and the notices.
void loadMomentsDemo(DevServerPrivate &d)
{
    MomentsState &m = momentsOf(d);
    // One post of any kind is enough to stop here, which keeps the constant demo IDs from being
    // added twice.
    if (!m.posts.isEmpty())
        return;
    const User *bob = d.userByEmail(QStringLiteral("bob@zindle.example"));
    const User *carol = d.userByEmail(QStringLiteral("carol@zindle.example"));
    // Leaves before the first append, so the list is still empty and a later call can try again.
    if (!bob || !carol)
        return;
    // Read once, so that all the ages below count back from the same moment and keep their order.
    const qint64 now = d.nowMs();

    MomentRecord first;
    first.id = QStringLiteral("m-demo-1");
    first.author = carol->userID;
    first.text = QStringLiteral("周末去爬山，山顶的风好大。");
    first.at = now - 26 * 3'600'000;
    m.posts.append(first);

    MomentRecord second;
    second.id = QStringLiteral("m-demo-2");
    second.author = bob->userID;
    second.text = QStringLiteral("新版本的朋友圈上线了，大家试试看！");
    json::object link;
    link["url"] = "https://zindle.example/blog/spring";
    link["title"] = "Zindle 春季更新：朋友圈来了";
    link["image"] = "";
    link["site"] = "Zindle";
    second.link = std::move(link);
    second.at = now - 3 * 3'600'000;
    second.likes = {carol->userID};
    // The empty third value marks a comment on the post itself; its time falls an hour after the
    // post's.
    second.comments.append(MomentCommentRecord{QStringLiteral("c-demo-1"), carol->userID, QString(),
                                               QStringLiteral("期待很久了 👍"), now - 2 * 3'600'000});
    m.posts.append(second);

    // Carol's pictures: three of different shapes.
    MomentRecord third;
    third.id = QStringLiteral("m-demo-3");
    third.author = carol->userID;
    third.text = QStringLiteral("海边的早晨 🌊");
    // Paired by index with the colours in the next list, so both lists must grow or shrink
    // together.
    const QList<std::pair<QString, QSize>> shots{{QStringLiteral("sea.jpg"), QSize(1200, 800)},
                                                 {QStringLiteral("sand.jpg"), QSize(800, 800)},
                                                 {QStringLiteral("boat.jpg"), QSize(700, 1000)}};
    const QList<std::pair<QColor, QColor>> tones{{QColor(0x0E4D92), QColor(0x9AD0EC)},
                                                 {QColor(0xF3D9A4), QColor(0xE09F5A)},
                                                 {QColor(0x2B1B5A), QColor(0xF39C6B)}};
    for (qsizetype i = 0; i < shots.size(); ++i) {
        const QString url = demoPicture(d, shots[i].first, shots[i].second, tones[i].first, tones[i].second);
        // A picture that could not be stored is left out alone; the post still goes in with the
        // others.
        if (!url.isEmpty())
            third.images.emplace_back(pictureJson(url, shots[i].second));
    }
    third.at = now - 90 * 60'000;
    third.likes = {bob->userID};
    m.posts.append(third);

    // Alice's own post, liked and commented on by bob, with her reply and his answer.
    const User *alice = d.userByEmail(QStringLiteral("alice@zindle.example"));
    // The three posts above stay when alice is missing.
    if (!alice)
        return;
    MomentRecord fourth;
    fourth.id = QStringLiteral("m-demo-4");
    fourth.author = alice->userID;
    fourth.text = QStringLiteral("今天的晚霞特别好看。");
    const QString sunset = demoPicture(d, QStringLiteral("sunset.jpg"), QSize(1600, 1000), QColor(0x5A2B6E),
                                       QColor(0xF5A05A));
    if (!sunset.isEmpty())
        fourth.images.emplace_back(pictureJson(sunset, QSize(1600, 1000)));
    fourth.at = now - 50 * 60'000;
    fourth.likes = {bob->userID};
    fourth.comments.append(MomentCommentRecord{QStringLiteral("c-demo-2"), bob->userID, QString(),
                                               QStringLiteral("哇，在哪儿拍的？"), now - 40 * 60'000});
    // Here the third value names the person answered, which makes this a reply to bob.
    fourth.comments.append(MomentCommentRecord{QStringLiteral("c-demo-3"), alice->userID, bob->userID,
                                               QStringLiteral("就在楼顶～"), now - 35 * 60'000});
    fourth.comments.append(MomentCommentRecord{QStringLiteral("c-demo-4"), bob->userID, alice->userID,
                                               QStringLiteral("下次叫上我"), now - 30 * 60'000});
    m.posts.append(fourth);
    // The comment IDs, texts and times repeat those of bob's two comments above and must change
    // with them. Only what bob did gives a notice, so alice's own reply has none. The order is
    // oldest first, 45, 40 and 30 minutes ago, and all three start unread.
    const QList<MomentNoticeRecord> notices{
        {QStringLiteral("n-demo-1"), alice->userID, QStringLiteral("like"), bob->userID, fourth.id, QString(), QString(),
         now - 45 * 60'000, false},
        {QStringLiteral("n-demo-2"), alice->userID, QStringLiteral("comment"), bob->userID, fourth.id,
         QStringLiteral("c-demo-2"), QStringLiteral("哇，在哪儿拍的？"), now - 40 * 60'000, false},
        {QStringLiteral("n-demo-3"), alice->userID, QStringLiteral("reply"), bob->userID, fourth.id,
         QStringLiteral("c-demo-4"), QStringLiteral("下次叫上我"), now - 30 * 60'000, false}};
    m.notices.append(notices);
}

// Has no check for earlier posts, so each call adds another batch to the end of the list.
int seedMoments(DevServerPrivate &d, const QString &author, int count, bool pictures)
{
    MomentsState &m = momentsOf(d);
    const QSize size(900, 600);
    // Stored once before the loop; when it is not wanted or could not be stored, the address is
    // empty and the posts carry text only.
    const QString picture =
        pictures ? demoPicture(d, QStringLiteral("seeded.jpg"), size, QColor(0x1E88E5), QColor(0x80DEEA)) : QString();
    const qint64 now = d.nowMs();
    for (int i = 0; i < count; ++i) {
        MomentRecord post;
        // The counter lives in the shared state and is raised before use, so IDs go on across
        // calls, while the number in the text starts again at 1.
        post.id = QStringLiteral("m-seed-%1").arg(++m.counter);
        post.author = author;
        post.text = QStringLiteral("Seeded post %1").arg(i + 1);
        if (!picture.isEmpty())
            post.images.emplace_back(pictureJson(picture, size));
        // With a count of 3 the posts are 3, 2 and 1 minutes old. The cast comes before the
        // multiplication, which in 32 bits would overflow from a count of 35,792.
        post.at = now - qint64(count - i) * 60'000;
        m.posts.append(post);
    }
    return count;
}

} // namespace devserver
