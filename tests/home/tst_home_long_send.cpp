// Long texts against the local service with the real gateway: a send cut short by the
// end of the program loses no part (after the restart each part is on the server once
// or shown failed, and a resend brings the rest), a message takes its place by the
// server's time when the server's clock differs from this device's, and a text beyond
// the limit is refused whole with a notice, when sent and when pasted.

#include "home_window.h"
#include "send_probes.h"
#include "test_main.h"

#include "chat/conversation_view.h"
#include "chat/mention.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "home/home_detail_host.h"
#include "home/home_frame.h"
#include "ui/kit/center_toast.h"
#include "ui/toolkit/motion.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <functional>

using namespace mv;
using hometest::Account;
using hometest::HomeWindow;
using hometest::EveryEvent;
using hometest::HomeWorld;
using hometest::Inbox;

namespace {

// Numbered lines up to the length, so that every part of the text is told apart.
QString numberedText(int length)
{
    QString text;
    for (int line = 0; text.size() < length; ++line)
        text += QStringLiteral("line %1 ").arg(line, 5, 10, QLatin1Char('0')) + QString(80, QLatin1Char('x')) + u'\n';
    text.truncate(length - 1);
    return text + QLatin1Char('.');
}

// What the disk holds of the account's chat list: every record under its key prefix.
QHash<QString, QString> storeOnDisk(const QString &userID)
{
    QHash<QString, QString> out;
    const QString prefix = QLatin1String(keys::threadsPrefix) + userID;
    for (const QString &k : LocalStore::allKeys()) {
        if (k.startsWith(prefix))
            out.insert(k, LocalStore::getString(k).value_or(QString()));
    }
    return out;
}

// Puts the disk back as it was at that moment.
void putBack(const QString &userID, const QHash<QString, QString> &disk)
{
    const QString prefix = QLatin1String(keys::threadsPrefix) + userID;
    for (const QString &k : LocalStore::allKeys()) {
        if (k.startsWith(prefix))
            LocalStore::remove(k);
    }
    for (auto it = disk.cbegin(); it != disk.cend(); ++it)
        LocalStore::setString(it.key(), it.value());
}

// Ann's own messages in the thread whose text is this one.
QList<TextMessage> ownWithText(const ThreadPtr &thread, const QString &me, const QString &text)
{
    QList<TextMessage> out;
    if (!thread)
        return out;
    for (const TextMessage &m : thread->messages) {
        if (m.sendID() == me && m.text() == text)
            out << m;
    }
    return out;
}

} // namespace

class TestHomeLongSend : public QObject {
    Q_OBJECT

    std::unique_ptr<HomeWorld> world;

    ThreadPtr open(HomePageState &home, const Account &peer)
    {
        const QString key = threadKeyOf(peer.userID, false);
        if (!home.threads().contains(key))
            home.threads().insert(key, std::make_shared<Thread>(peer.userID, false, peer.nickname));
        home.changeScreen([&](HomeScreenModel &s) { s.activeKey = key; });
        return home.threads().value(key);
    }

private slots:
    void initTestCase() { setMotionEnabled(false); }
    void init() { world = std::make_unique<HomeWorld>(); }
    void cleanup()
    {
        mvApplyLang(MvLang::zh);
        const QStringList escaped = world->escaped;
        world.reset();
        QVERIFY2(escaped.isEmpty(), qPrintable(escaped.join(u'\n')));
    }

    void noPartIsLostWhenTheProgramEnds_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("endAfter"); // parts the service holds when the program ends
        QTest::newRow("3 parts, none out yet") << 9'000 << 0;
        QTest::newRow("3 parts, after the first") << 9'000 << 1;
        QTest::newRow("15 parts, after 7") << 60'000 << 7;
        QTest::newRow("15 parts, after 14") << 60'000 << 14;
    }
    void noPartIsLostWhenTheProgramEnds()
    {
        QFETCH(int, length);
        QFETCH(int, endAfter);
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        Inbox bobs(world->link(bob));
        HomePageState &home = world->signIn(ann);
        open(home, bob);
        const QString text = numberedText(length);
        const QStringList parts = splitLongText(text);
        QVERIFY(parts.size() > endAfter);

        // The program ends (as by a kill) the moment the service holds that many parts:
        // what the disk held then is all the next start has.
        std::optional<QHash<QString, QString>> disk;
        {
            EveryEvent watch([&] {
                if (!disk && bobs.texts().size() >= endAfter)
                    disk = storeOnDisk(ann.userID);
            });
            home.composer().draft().setText(text);
            startDetached(home.composer().send());
            if (endAfter == 0)
                disk = storeOnDisk(ann.userID);
            QVERIFY(world->waitUntil([&] { return disk.has_value(); }));
        }
        world->signOut();
        putBack(ann.userID, *disk);

        // The next start, over the same disk and the same service.
        HomePageState &again = world->signIn(ann);
        const ThreadPtr thread = world->direct(bob);
        QVERIFY(thread);
        const auto settled = [&] {
            for (const QString &part : parts) {
                const QList<TextMessage> shown = ownWithText(thread, ann.userID, part);
                if (shown.size() != 1)
                    return false;
                const bool onServer = bobs.count(shown.first().clientMsgID()) > 0;
                if (onServer != (shown.first().seq() > 0))
                    return false;
            }
            return true;
        };
        QVERIFY(world->waitUntil(settled));
        // Each part is on the service once and shown sent, or shown failed to be resent.
        QList<TextMessage> failed;
        for (const QString &part : parts) {
            const TextMessage m = ownWithText(thread, ann.userID, part).first();
            QVERIFY2(bobs.count(m.clientMsgID()) <= 1, qPrintable(m.clientMsgID()));
            if (bobs.count(m.clientMsgID()) == 1) {
                QCOMPARE(m.localStatus(), QString());
            } else {
                QCOMPARE(m.localStatus(), QStringLiteral("failed"));
                failed << m;
            }
        }
        QVERIFY(bobs.texts().size() >= endAfter);

        // Resending the failed ones brings the whole text over, every part once.
        for (const TextMessage &m : std::as_const(failed)) {
            startDetached(again.sendQueue().dispatchText(thread, m.copyWith({.localStatus = QStringLiteral("pending")})));
            QVERIFY(world->waitUntil([&] { return ownWithText(thread, ann.userID, m.text()).first().seq() > 0; }));
        }
        // Acknowledged is on the service; Bob's link gets the push a moment later.
        QVERIFY(world->waitUntil([&] { return bobs.texts().size() >= parts.size(); }));
        QCOMPARE(bobs.texts().size(), parts.size());
        for (const QString &part : parts) {
            const TextMessage m = ownWithText(thread, ann.userID, part).first();
            QCOMPARE(bobs.count(m.clientMsgID()), 1);
        }
    }

    void orderHoldsWhenClocksDiffer_data()
    {
        QTest::addColumn<int64_t>("serverAhead"); // ms the service's clock is ahead of this one
        QTest::addColumn<bool>("neighbourFirst"); // Bob's message before Ann's, else while hers is unacknowledged
        QTest::addColumn<bool>("ackLost");        // Ann's message settles through the history instead
        QTest::addColumn<int>("length");
        QTest::addColumn<QStringList>("order");
        const QStringList three{QStringLiteral("bob"), QStringLiteral("p0"), QStringLiteral("p1"), QStringLiteral("p2")};
        QTest::newRow("ahead 61 s, older message, acknowledged") << int64_t(61'000) << true << false << 9'000 << three;
        QTest::newRow("ahead 61 s, older message, from the history")
            << int64_t(61'000) << true << true << 20 << QStringList{QStringLiteral("bob"), QStringLiteral("p0")};
        QTest::newRow("behind 5 s, a message while unacknowledged, from the history")
            << int64_t(-5'000) << false << true << 20 << QStringList{QStringLiteral("p0"), QStringLiteral("bob")};
        QTest::newRow("behind 5 s, older message, acknowledged") << int64_t(-5'000) << true << false << 9'000 << three;
    }
    void orderHoldsWhenClocksDiffer()
    {
        QFETCH(int64_t, serverAhead);
        QFETCH(bool, neighbourFirst);
        QFETCH(bool, ackLost);
        QFETCH(int, length);
        QFETCH(QStringList, order);
        HomeWorld *w = world.get();
        world->server.setTimeSource([w, serverAhead] { return w->clock.nowMs() + serverAhead; });
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        Inbox bobs(world->link(bob));
        HomePageState &home = world->signIn(ann);
        const ThreadPtr thread = open(home, bob);
        const QString bobsText = QStringLiteral("from bob");
        const auto holds = [&](const QString &t) { return HomeWorld::textsOf(thread).contains(t); };
        if (neighbourFirst) {
            world->send(bob, ann, bobsText);
            QVERIFY(world->waitUntil([&] { return holds(bobsText); }));
            world->pass(10'000);
        }

        const QString text = numberedText(length);
        const QStringList parts = splitLongText(text);
        if (ackLost)
            world->server.setAckMode(devserver::AckMode::Drop);
        home.composer().draft().setText(text);
        startDetached(home.composer().send());
        if (!neighbourFirst) {
            QVERIFY(world->waitUntil([&] { return bobs.texts().size() == 1; }));
            QVERIFY(world->post(bob, ann.userID, QString(), bobsText, QStringLiteral("bob-1")) > 0);
            QVERIFY(world->waitUntil([&] { return holds(bobsText); }));
        }
        QVERIFY(world->waitUntil([&] {
            for (const QString &part : parts) {
                const QList<TextMessage> m = ownWithText(thread, ann.userID, part);
                if (m.size() != 1 || m.first().seq() < 1 || !m.first().localStatus().isEmpty())
                    return false;
            }
            return true;
        }));

        QStringList seen;
        for (const TextMessage &m : thread->messages) {
            if (m.text() == bobsText)
                seen << QStringLiteral("bob");
            else if (const qsizetype at = parts.indexOf(m.text()); at >= 0)
                seen << QStringLiteral("p") + QString::number(at);
        }
        QCOMPARE(seen, order);
        // The chat list names the last of them.
        const QString lastLabel = order.last();
        const QString lastText = lastLabel == QLatin1String("bob") ? bobsText : parts.at(lastLabel.mid(1).toInt());
        QCOMPARE(thread->shown().last().text(), lastText);
        for (qsizetype i = 1; i < thread->messages.size(); ++i)
            QVERIFY(thread->messages.at(i - 1).sendTime() <= thread->messages.at(i).sendTime());
    }

    void tooLongIsRefusedWhole_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("units");
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("notice"); // "" when the text is taken
        const QString zh = QStringLiteral("文字太长了，请分几次发送");
        const QString en = QStringLiteral("The text is too long. Please send it in several parts.");
        QTest::newRow("send, one over") << "send" << kLongTextMaxUnits + 1 << int(MvLang::zh) << zh;
        QTest::newRow("send, one over, English") << "send" << kLongTextMaxUnits + 1 << int(MvLang::en) << en;
        QTest::newRow("send, at the limit") << "send" << kLongTextMaxUnits << int(MvLang::en) << "";
        QTest::newRow("Ctrl+V in the composer") << "composer ctrl+v" << 10'000'000 << int(MvLang::zh) << zh;
        QTest::newRow("Shift+Insert in the composer, English")
            << "composer shift+insert" << kLongTextMaxUnits + 1 << int(MvLang::en) << en;
        QTest::newRow("Ctrl+V in the window, English") << "window ctrl+v" << kLongTextMaxUnits + 1 << int(MvLang::en) << en;
        QTest::newRow("Ctrl+V at the limit") << "composer ctrl+v" << kLongTextMaxUnits << int(MvLang::zh) << "";
    }
    void tooLongIsRefusedWhole()
    {
        QFETCH(QString, way);
        QFETCH(int, units);
        QFETCH(int, lang);
        QFETCH(QString, notice);
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        Inbox bobs(world->link(bob));
        world->send(bob, ann, QStringLiteral("hi"));
        HomeWindow shown(*world, ann);
        HomePageState &home = shown.home();
        const QString bobKey = threadKeyOf(bob.userID, false);
        QVERIFY(world->waitUntil([&] { return home.threads().contains(bobKey); }));
        const ThreadPtr thread = home.threads().value(bobKey);
        home.openThread(thread);
        QVERIFY(world->waitUntil([&] { return shown.page->frame()->conversation() != nullptr; }));
        ComposerField *field = shown.page->frame()->conversation()->composer();
        const int before = int(thread->messages.size());
        mvApplyLang(MvLang(lang));
        toastNotice().set(std::nullopt);

        const QString text = numberedText(units);
        if (way == QLatin1String("send")) {
            home.composer().draft().setText(text);
            startDetached(home.composer().send());
        } else {
            QGuiApplication::clipboard()->setText(text);
            if (way == QLatin1String("window ctrl+v")) {
                field->clearFocus();
                QVERIFY(!home.typingInField());
                QTest::keyClick(shown.handle(), Qt::Key_V, Qt::ControlModifier);
            } else {
                field->setFocus();
                QTest::keyClick(field, way.endsWith(QLatin1String("insert")) ? Qt::Key_Insert : Qt::Key_V,
                                way.endsWith(QLatin1String("insert")) ? Qt::ShiftModifier : Qt::ControlModifier);
            }
        }

        if (notice.isEmpty()) {
            if (way == QLatin1String("send")) {
                QVERIFY(world->waitUntil([&] { return bobs.texts().size() == splitLongText(text).size(); }));
            } else {
                QVERIFY(world->waitUntil([&] { return home.composer().text().size() == units; }));
            }
            QVERIFY(!toastNotice().value());
            return;
        }
        QVERIFY(world->waitUntil([&] { return toastNotice().value().has_value(); }));
        QCOMPARE(toastNotice().value()->text, notice);
        world->pass(500);
        QVERIFY(bobs.texts().isEmpty());
        QCOMPARE(int(thread->messages.size()), before);
        // A refused send keeps what was typed; a refused paste adds nothing.
        QCOMPARE(home.composer().text().size(), way == QLatin1String("send") ? units : 0);
        QCOMPARE(field->toPlainText().size(), way == QLatin1String("send") ? units : 0);
    }
};

ZINDLE_TEST(TestHomeLongSend)
#include "tst_home_long_send.moc"
