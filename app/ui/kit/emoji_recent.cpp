/*
 * Keeps a recent emoji list in memory and saves it as JSON text on each pick. readStored leaves
 * the list in memory alone, so a caller passes its result to adopt before the first pick if the
 * stored entries are to be carried on.
 */
#include "ui/kit/emoji_recent.h"

#include "core/account_scope.h"
#include "core/json.h"
#include "core/local_store.h"

namespace mv {

const QStringList &defaultRecentEmoji()
{
    static const QStringList list{QStringLiteral("😂"), QStringLiteral("❤️"), QStringLiteral("👍"),
                                  QStringLiteral("😊"), QStringLiteral("😭"), QStringLiteral("🙏"),
                                  QStringLiteral("🔥"), QStringLiteral("🎉")};
    return list;
}

QStringList recentAfterPick(const QStringList &current, const QString &e)
{
    // With 32 entries and a new emoji, the oldest falls off. Picking one already in the list only
    // moves it to the front.
    QStringList out{e};
    for (const QString &x : current.isEmpty() ? defaultRecentEmoji() : current) {
        if (out.size() >= kRecentEmojiMax)
            break;
        if (x != e)
            out << x;
    }
    return out;
}

QString recentEmojiKey(const QString &userID)
{
    const QString base = QLatin1String(keys::recentEmoji);
    return userID.isEmpty() ? base : base + QLatin1Char('.') + userID;
}

RecentEmoji::RecentEmoji(QString storeKey) : m_key(std::move(storeKey)) {}

RecentEmoji::RecentEmoji(AccountScope &scope) : m_key(recentEmojiKey(scope.userID())) {}

QStringList RecentEmoji::readStored() const
{
    const std::optional<QString> text = LocalStore::getString(m_key);
    if (!text)
        return {};
    const std::optional<json::value> v = parseJson(*text);
    if (!v || !v->is_array())
        return {};
    QStringList out;
    for (const json::value &e : v->as_array()) {
        // One entry that isn't a string rejects the whole list, not just that entry.
        if (!e.is_string())
            return {};
        out << qstr(e.as_string());
    }
    return out;
}

const QStringList &RecentEmoji::pick(const QString &e)
{
    m_list = recentAfterPick(m_list, e);
    json::array a;
    for (const QString &x : m_list)
        a.emplace_back(jstr(x));
    LocalStore::setString(m_key, toJsonText(a));
    return m_list;
}

} // namespace mv
