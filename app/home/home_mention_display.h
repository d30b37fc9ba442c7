#pragma once
// How the mentions inside a received text are shown: every "@" + name as sent is
// written "@" + the name the user knows that person by, with the ranges of the shown
// mentions and their user IDs. Widget-free.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace mv {

struct MentionDisplay {
    QStringList ids;                   // the user ID of each shown mention
    QList<std::pair<int, int>> marks;  // (start, length) of each mention in text
    QString text;
    bool operator==(const MentionDisplay &) const = default;
};

// pairs: (user ID, name as sent). At each "@" the longest name as sent that follows it
// is replaced by "@" + displayName(user ID) (the name as sent when that is empty).
// A text without "@" or without pairs comes back unchanged.
MentionDisplay mentionDisplay(const QString &text, QList<std::pair<QString, QString>> pairs,
                              const std::function<QString(const QString &userID)> &displayName);

} // namespace mv
