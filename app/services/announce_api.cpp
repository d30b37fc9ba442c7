/*
 * Fetches the announcement feed, reads its posts leniently and turns them into chat messages. load
 * passes the reply to postsOf, which picks the text of a post by interface language and drops
 * entries it can't use; a failed request or a reply that leaves no posts gives the fallback post.
 * toMessages is a separate step that sorts by time itself, so it takes posts in any order.
 */
#include "services/announce_api.h"

#include "core/endpoints.h"
#include "core/http_client.h"
#include "core/json.h"
#include "core/lang.h"

#include <algorithm>

namespace mv {

namespace {

constexpr int64_t kAnnounceTimeoutMs = 8'000;

// The arrays must keep four entries, the count pickAnnounceText loops over. zh breaks out of the
// switch, so a value outside the enum also ends in the zh order.
const char *const *languageOrder(MvLang lang)
{
    static const char *const en[] = {"en", "zh", "zhHant", "ja"};
    static const char *const zh[] = {"zh", "zhHant", "en", "ja"};
    static const char *const zhHant[] = {"zhHant", "zh", "en", "ja"};
    static const char *const ja[] = {"ja", "en", "zh", "zhHant"};
    switch (lang) {
    case MvLang::en: return en;
    case MvLang::zhHant: return zhHant;
    case MvLang::ja: return ja;
    case MvLang::zh: break;
    }
    return zh;
}

// The text form of the value read as a decimal integer; 0 when it is not one.
int64_t decimalOf(const json::value &v)
{
    if (v.is_null())
        return 0;
    return parseIntText(textForm(v)).value_or(0);
}

QList<AnnouncePost> postsOf(const QByteArray &bytes)
{
    const std::optional<json::value> parsed = parseJson(bytes);
    if (!parsed || !parsed->is_object())
        return {};
    const json::object &reply = parsed->get_object();
    // The list may sit in posts, in data itself, or in data.posts: for {"data":{"posts":[...]}}
    // the first lookup finds null, the second an object and the third the array.
    json::value list = jsonAt(reply, "posts");
    if (list.is_null())
        list = jsonAt(reply, "data");
    if (list.is_object())
        list = jsonAt(list.get_object(), "posts");
    if (!list.is_array())
        return {};
    QList<AnnouncePost> posts;
    for (const json::value &v : list.get_array()) {
        if (!v.is_object())
            continue;
        const json::object &item = v.get_object();
        AnnouncePost post;
        post.id = jsonText(item, "id").trimmed();
        post.text = pickAnnounceText(item);
        // A post needs an id or a text; a picture alone doesn't keep it.
        if (post.id.isEmpty() && post.text.isEmpty())
            continue;
        json::object picture;
        if (const json::value &images = jsonAt(item, "images");
            images.is_array() && !images.get_array().empty() && images.get_array().front().is_object())
            picture = images.get_array().front().get_object();
        // Numbered by the posts kept so far: if the first entry was dropped and the second has no
        // id, it becomes p0.
        if (post.id.isEmpty())
            post.id = QLatin1Char('p') + QString::number(posts.size());
        post.image = item.contains("image") ? jsonText(item, "image") : jsonText(item, "url");
        post.width = decimalOf(jsonAt(picture, "width"));
        post.height = decimalOf(jsonAt(picture, "height"));
        post.time = decimalOf(jsonAt(item, "time"));
        posts.append(post);
    }
    return posts;
}

} // namespace

QString pickAnnounceText(const json::object &item)
{
    if (const json::value &texts = jsonAt(item, "texts"); texts.is_object()) {
        const char *const *order = languageOrder(mvLang());
        for (int i = 0; i < 4; ++i) {
            // Blank translations are passed over: with the interface in ja, a ja text of spaces
            // and an en text of Hi give Hi.
            const QString text = jsonText(texts.get_object(), order[i]).trimmed();
            if (!text.isEmpty())
                return text;
        }
    }
    return jsonText(item, "text");
}

QList<AnnouncePost> AnnounceApi::fallback()
{
    AnnouncePost welcome;
    welcome.id = QStringLiteral("welcome");
    welcome.text = storeL(QStringLiteral("欢迎使用 Zindle。官方公告会出现在这里。"));
    welcome.time = 1'792'854'000'000;
    return {welcome};
}

QCoro::Task<QList<AnnouncePost>> AnnounceApi::load()
{
    try {
        const HttpResponse response = co_await mvHttp().get(Endpoints::call(QStringLiteral("/announce")), {},
                                                            kAnnounceTimeoutMs);
        if (response.status != 200)
            co_return fallback();
        QList<AnnouncePost> posts = postsOf(response.body);
        if (posts.isEmpty())
            co_return fallback();
        co_return posts;
    } catch (const std::exception &) {
        // Every failure of this feed shows the welcome post instead.
        co_return fallback();
    }
}

QList<TextMessage> AnnounceApi::toMessages(const QList<AnnouncePost> &posts)
{
    QList<AnnouncePost> sorted = posts;
    // Stable, so posts with equal times keep the order they came in; those with time 0 go ahead of
    // dated ones.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const AnnouncePost &a, const AnnouncePost &b) { return a.time < b.time; });
    QList<TextMessage> out;
    const QString sender = L(QStringLiteral("官方公告"));
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const AnnouncePost &p = sorted[i];
        // The prefix is added once: welcome becomes ann:welcome, and ann:7 stays as it is.
        const QString id = p.id.startsWith(QLatin1String("ann:")) ? p.id : QStringLiteral("ann:") + p.id;
        // Undated posts were sorted to the front, so their place stands in for the time: two of
        // them get 1 and 2, which keeps them in order by seq too.
        const int64_t time = p.time > 0 ? p.time : int64_t(i + 1);
        TextMessage::Extra extra;
        extra.seq = time;
        extra.mediaKind = p.image.isEmpty() ? QString() : QStringLiteral("image");
        extra.mediaURL = p.image;
        extra.mediaWidth = p.width;
        extra.mediaHeight = p.height;
        extra.senderName = sender;
        out.append(TextMessage(id, QString::fromLatin1(kAnnounceUserID), QString(), p.text, time, QString(), extra));
    }
    return out;
}

} // namespace mv
