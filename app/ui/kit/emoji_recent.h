#pragma once
// The recently used emoji of one account: at most 32, most recent first, no
// duplicates, kept in the settings store as a JSON list of strings under the key the
// owner gives (one per account). Held by the object that owns the account (its
// AccountScope); every emoji panel of that account shares it.

#include <QString>
#include <QStringList>

namespace mv {

class AccountScope;

inline constexpr int kRecentEmojiMax = 32;

// Shown, and taken as the start of the list, while the list is empty.
const QStringList &defaultRecentEmoji();
// The list after picking e: e first, then the others in their order without e, at
// most 32; an empty list starts from the default eight.
QStringList recentAfterPick(const QStringList &current, const QString &e);
// The settings key of an account's list ("zindle.emoji.recent." + user ID; the bare key
// without an account).
QString recentEmojiKey(const QString &userID);

class RecentEmoji {
public:
    explicit RecentEmoji(QString storeKey);
    explicit RecentEmoji(AccountScope &scope);

    const QString &storeKey() const { return m_key; }
    // The list in memory: empty until the stored one has been adopted or a pick made.
    const QStringList &list() const { return m_list; }
    // The stored list; empty when absent or not a JSON list of strings.
    QStringList readStored() const;
    void adopt(const QStringList &stored) { m_list = stored; }
    // Puts e first, stores the list and returns it.
    const QStringList &pick(const QString &e);

private:
    QString m_key;
    QStringList m_list;
};

} // namespace mv
