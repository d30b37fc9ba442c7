// A thread's messages stay in send-time order when one of them changes its time or a new
// one comes in: the one message moves to its place, after the messages of an earlier or
// the same time, and the others stay as they are.

#include "test_main.h"

#include "threads/thread.h"

#include <QTest>

#include <algorithm>

using namespace mv;

namespace {

// Ids follow list position, m0, m1 and so on, so a changed order shows up in the ids alone.
// Nothing is sorted here: the times must come in ascending order, as withAdded searches by halves.
QList<TextMessage> messagesAt(const QList<qint64> &times)
{
    QList<TextMessage> out;
    for (qsizetype i = 0; i < times.size(); ++i)
        out << TextMessage(QStringLiteral("m%1").arg(i), QStringLiteral("ann"), QStringLiteral("bob"),
                           QStringLiteral("text %1").arg(i), times.at(i), QString());
    return out;
}

QStringList idsOf(const QList<TextMessage> &messages)
{
    QStringList out;
    for (const TextMessage &m : messages)
        out << m.clientMsgID();
    return out;
}

// The ordered messages with one more put after every message of an earlier or equal time.
QList<TextMessage> withAdded(QList<TextMessage> ordered, const TextMessage &added)
{
    // The search finds the first message with a strictly later time, so equal times stay in front.
    // Adding 30 to 10, 30, 30, 40 gives index 3, before the 40. With no later message it gives
    // end(), and the insert appends.
    const auto at = std::upper_bound(ordered.begin(), ordered.end(), added.sendTime(),
                                     [](int64_t t, const TextMessage &m) { return t < m.sendTime(); });
    ordered.insert(at, added);
    return ordered;
}

} // namespace

// Qt Test runs each test slot once per row of the slot with the same name plus _data.
class TestThreadOrder : public QObject {
    Q_OBJECT
private slots:
    void retimedMessageMovesToItsPlace_data()
    {
        QTest::addColumn<QList<qint64>>("times"); // in order
        QTest::addColumn<int>("at");
        QTest::addColumn<qint64>("newTime");
        // Taking out m1 leaves 10, 30, 40, 50, and 45 goes before the 50: m0, m2, m3, m1, m4.
        QTest::newRow("later past three") << QList<qint64>{10, 20, 30, 40, 50} << 1 << qint64(45);
        QTest::newRow("earlier past three") << QList<qint64>{10, 20, 30, 40, 50} << 3 << qint64(15);
        QTest::newRow("to the end") << QList<qint64>{10, 20, 30} << 0 << qint64(99);
        QTest::newRow("to the start") << QList<qint64>{10, 20, 30} << 2 << qint64(1);
        QTest::newRow("later onto equal times") << QList<qint64>{10, 20, 30, 30, 40} << 1 << qint64(30);
        // m3 lands behind both messages at 10, giving m0, m1, m3, m2.
        QTest::newRow("earlier onto equal times") << QList<qint64>{10, 10, 20, 30} << 3 << qint64(10);
        // m2 must stay between its equals. Taking it out and adding it again would put it behind
        // m3.
        QTest::newRow("among equal times, unchanged") << QList<qint64>{10, 20, 20, 20, 30} << 2 << qint64(20);
        QTest::newRow("acknowledged parts of one millisecond") << QList<qint64>{5, 6, 7, 50, 90} << 1 << qint64(90);
        QTest::newRow("no change") << QList<qint64>{10, 20, 30} << 1 << qint64(20);
        QTest::newRow("a single message") << QList<qint64>{10} << 0 << qint64(5);
    }
    void retimedMessageMovesToItsPlace()
    {
        QFETCH(QList<qint64>, times);
        QFETCH(int, at);
        QFETCH(qint64, newTime);
        Thread thread(QStringLiteral("bob"), false, QStringLiteral("Bob"));
        thread.messages = messagesAt(times);
        const TextMessage retimed = thread.messages.at(at).copyWith({.sendTime = newTime});
        QList<TextMessage> others = thread.messages;
        others.removeAt(at);
        // An unchanged time needs its own case, since withAdded would move the message behind
        // others of the same time.
        const QList<TextMessage> expected = newTime == times.at(at) ? thread.messages : withAdded(others, retimed);

        QVERIFY(replaceByID(thread, retimed));
        QCOMPARE(idsOf(thread.messages), idsOf(expected));
        // The ids match even if the old time was kept, so the stored time is checked too. The
        // index from the expected list is valid because the comparison above has passed.
        QCOMPARE(thread.messages.at(idsOf(expected).indexOf(retimed.clientMsgID())).sendTime(), newTime);
        // An unknown id must return false and add nothing. With time 1, a wrongly added message
        // would change the ids compared next.
        QVERIFY(!replaceByID(thread, TextMessage(QStringLiteral("none"), QStringLiteral("ann"), QStringLiteral("bob"),
                                                 QStringLiteral("x"), 1, QString())));
        QCOMPARE(idsOf(thread.messages), idsOf(expected));
    }

    void newMessageGoesAfterEarlierAndEqualTimes_data()
    {
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<qint64>("time");
        QTest::newRow("newest") << QList<qint64>{10, 20} << qint64(30);
        QTest::newRow("between") << QList<qint64>{10, 20, 30} << qint64(25);
        QTest::newRow("oldest") << QList<qint64>{10, 20} << qint64(5);
        // The new message follows both at 20: m0, m1, m2, new, m3.
        QTest::newRow("equal to the middle") << QList<qint64>{10, 20, 20, 30} << qint64(20);
        QTest::newRow("into an empty thread") << QList<qint64>{} << qint64(7);
    }
    void newMessageGoesAfterEarlierAndEqualTimes()
    {
        QFETCH(QList<qint64>, times);
        QFETCH(qint64, time);
        QList<TextMessage> messages = messagesAt(times);
        const TextMessage added(QStringLiteral("new"), QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("new"),
                                time, QString());
        // Worked out before insertByTime, which changes messages in place.
        const QList<TextMessage> expected = withAdded(messages, added);
        insertByTime(messages, added);
        QCOMPARE(idsOf(messages), idsOf(expected));
    }
};

ZINDLE_TEST(TestThreadOrder)
#include "tst_thread_order.moc"
