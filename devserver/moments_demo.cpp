// Demo posts of the moments service, so that a first run shows a feed.

#include "moments_state.h"

#include "core.h"

namespace devserver {

void loadMomentsDemo(DevServerPrivate &d)
{
    MomentsState &m = momentsOf(d);
    if (!m.posts.isEmpty())
        return;
    const User *bob = d.userByEmail(QStringLiteral("bob@zindle.example"));
    const User *carol = d.userByEmail(QStringLiteral("carol@zindle.example"));
    if (!bob || !carol)
        return;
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
    second.comments.append(MomentCommentRecord{QStringLiteral("c-demo-1"), carol->userID, QString(),
                                               QStringLiteral("期待很久了 👍"), now - 2 * 3'600'000});
    m.posts.append(second);
}

} // namespace devserver
