#pragma once
// The people a group chat's composer can mention, as the account's people rules know them:
// everyone (when the user may summon all), then every member of the group's pool but
// the user, each under the label the user knows them by and the name written after
// "@"; and the signature of what the book is made of, so that a cached book is reused
// exactly while its inputs stay the same.

#include "chat/mention.h"

#include <QList>
#include <QString>

#include <memory>

namespace mv {

class PeopleRules;

// The candidates of the group's book, in pool order (everyone first when allowed).
QList<Mention> mentionCandidates(const PeopleRules &rules, const QString &groupID, bool everyone);
// The group's book. It holds the member and friend lists it was made from, so that
// while it is cached no other list can take their place in memory and pass for them.
std::shared_ptr<const MentionBook> buildMentionBook(const PeopleRules &rules, const QString &groupID,
                                                    bool everyone);
// Group, the pool and friend lists (by identity and length), the own nickname, the
// number of learned names, the everyone flag and the language.
QString mentionBookSignature(const PeopleRules &rules, const QString &groupID, bool everyone);

} // namespace mv
