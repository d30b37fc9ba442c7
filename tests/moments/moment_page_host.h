#pragma once
// What the moments page tests stand their pages on: the media tests' window with a
// navigator (at the size of a narrow window), and friends made from names (ID "id-" +
// the lower-cased name).

#include "media/page_host.h"
#include "services/person.h"

#include <QStringList>

namespace st {

struct PageHost : mediatest::PageHost {
    PageHost() : mediatest::PageHost(QSize(480, 760)) {}
};

inline QList<mv::Person> friendsOf(const QStringList &names)
{
    QList<mv::Person> out;
    for (const QString &n : names) {
        mv::Person p = mv::Person::defaults(QStringLiteral("id-") + n.toLower());
        p.nickname = n;
        out.append(p);
    }
    return out;
}

} // namespace st
