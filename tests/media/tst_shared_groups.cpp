// The groups shared with a person, for the groups tab of a chat's shared media: held
// rosters are used as they are, the others read once and kept, and a group whose
// members cannot be read is left out without ending the walk.

#include "test_main.h"

#include "run_task.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "session/social_book.h"

#include <QTest>

#include <stdexcept>

using namespace mv;

namespace {

GroupRoom groupNamed(const QString &id)
{
    GroupRoom g;
    g.groupID = id;
    g.name = id;
    return g;
}

QList<GroupMember> membersOf(const QStringList &ids)
{
    QList<GroupMember> out;
    for (const QString &id : ids) {
        GroupMember m;
        m.userID = id;
        out << m;
    }
    return out;
}

} // namespace

class TestSharedGroups : public QObject {
    Q_OBJECT

private slots:
    void commonGroups()
    {
        SocialBook book;
        book.setUserID(QStringLiteral("me"));
        book.setGroups(QList<GroupRoom>{groupNamed(QStringLiteral("g1")), groupNamed(QStringLiteral("g2")),
                                        groupNamed(QStringLiteral("g3")), groupNamed(QStringLiteral("g4"))});
        // g1's roster is held already (without bob); the others are read.
        QList<std::shared_ptr<const GroupMember>> held;
        for (const GroupMember &m : membersOf({QStringLiteral("me"), QStringLiteral("carol")}))
            held << std::make_shared<const GroupMember>(m);
        book.setRoster(QStringLiteral("g1"), held);
        QStringList read;
        auto readMembers = [&read](QString groupID) -> QCoro::Task<QList<GroupMember>> {
            read << groupID;
            if (groupID == QLatin1String("g3"))
                throw std::runtime_error("service error");
            co_return membersOf({QStringLiteral("me"), groupID == QLatin1String("g4") ? QStringLiteral("bob") : QStringLiteral("dan")});
        };
        const QList<GroupRoom> common = zt::runToEnd(book.commonGroups(QStringLiteral("bob"), readMembers));
        QCOMPARE(common.size(), 1);
        QCOMPARE(common.first().groupID, QStringLiteral("g4"));
        QCOMPARE(read, (QStringList{QStringLiteral("g2"), QStringLiteral("g3"), QStringLiteral("g4")}));
        // What was read is kept: a second ask reads only the group that failed.
        QVERIFY(book.hasRoster(QStringLiteral("g2")) && book.hasRoster(QStringLiteral("g4")));
        QVERIFY(!book.hasRoster(QStringLiteral("g3")));
        read.clear();
        const QList<GroupRoom> again = zt::runToEnd(book.commonGroups(QStringLiteral("carol"), readMembers));
        QCOMPARE(again.size(), 1);
        QCOMPARE(again.first().groupID, QStringLiteral("g1"));
        QCOMPARE(read, QStringList{QStringLiteral("g3")});
    }
};

ZINDLE_TEST(TestSharedGroups)
#include "tst_shared_groups.moc"
