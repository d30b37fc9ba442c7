// A group's links over time: a switch between public and private and a reset of the link
// end every link, QR payload and card given out before (a new code; the group's earlier
// tickets void), while the new ones work; a switch to the mode already in force changes
// nothing.

#include "test_main.h"

#include "devserver_fixture.h"

#include <QTest>

using namespace devserver;
using namespace dstest;

class TestDevserverLinks : public QObject {
    Q_OBJECT

    std::unique_ptr<Harness> h;
    Account owner, member, outsider;
    QString groupID;

    QString code(const Reply &r) { return text(r.data(), "code"); }
    Reply mode(bool isPublic)
    {
        return h->call(QStringLiteral("/svc/group/mode"), {{"groupID", jstr(groupID)}, {"public", isPublic}}, owner.token);
    }
    QString ticketTo(const Account &who)
    {
        const Reply made = h->call(QStringLiteral("/svc/invite/ticket"),
                                   {{"kind", "group"}, {"id", jstr(groupID)}, {"to", jstr(QStringLiteral("u:") + who.userID)}},
                                   owner.token);
        return text(made.data(), "ticket");
    }
    QString joinByCode(const QString &c)
    {
        return h->call(QStringLiteral("/svc/group/public/join"), {{"code", jstr(c)}}, outsider.token).errMsg();
    }
    QString redeem(const QString &ticket)
    {
        return h->call(QStringLiteral("/svc/invite/ticket/accept"), {{"ticket", jstr(ticket)}}, outsider.token).errMsg();
    }

private Q_SLOTS:
    void init()
    {
        h = std::make_unique<Harness>();
        owner = h->account(QStringLiteral("owner"));
        member = h->account(QStringLiteral("member"));
        outsider = h->account(QStringLiteral("outsider"));
        groupID = h->server.addGroup(QStringLiteral("g"), {owner.userID, member.userID});
    }

    void earlierLinksEnd_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("private and back to public") << "switch";
        QTest::newRow("reset") << "reset";
    }
    void earlierLinksEnd()
    {
        QFETCH(QString, step);
        const QString first = code(mode(true));
        QVERIFY(!first.isEmpty());
        const QString oldTicket = ticketTo(outsider);
        QVERIFY(!oldTicket.isEmpty());
        QString now;
        if (step == QLatin1String("switch")) {
            const QString privateCode = code(mode(false));
            QVERIFY(privateCode != first);
            now = code(mode(true));
            QVERIFY(now != privateCode);
        } else {
            now = code(h->call(QStringLiteral("/svc/group/link/reset"), {{"groupID", jstr(groupID)}}, owner.token));
        }
        QVERIFY(!now.isEmpty() && now != first);
        // The old link and QR payload (its code) and the old card (its ticket) are refused.
        QCOMPARE(h->call(QStringLiteral("/svc/group/public/info"), {{"code", jstr(first)}}, outsider.token).errMsg(),
                 QStringLiteral("没有这个群"));
        QCOMPARE(joinByCode(first), QStringLiteral("没有这个群"));
        QCOMPARE(redeem(oldTicket), QStringLiteral("没有这条邀请"));
        // What is given out now works.
        const QString newTicket = ticketTo(outsider);
        QCOMPARE(h->call(QStringLiteral("/svc/invite/ticket/info"), {{"ticket", jstr(newTicket)}}, outsider.token).errCode(),
                 0);
        QCOMPARE(joinByCode(now), QString());
    }

    // Asking for the mode already in force keeps the code and the tickets.
    void sameModeKeepsLinks()
    {
        const QString first = code(mode(true));
        const QString ticket = ticketTo(outsider);
        QCOMPARE(code(mode(true)), first);
        QCOMPARE(redeem(ticket), QString());
    }
};

ZINDLE_TEST(TestDevserverLinks)
#include "tst_devserver_links.moc"
