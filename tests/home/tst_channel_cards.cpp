// Channel cards between chats against the local service: the owner's private invitation
// goes into one picked chat with a ticket for that chat, is redeemed there through the
// join sheet and refused elsewhere; a renewed invite or a removal ends old tickets, while
// a card made for the removed user after the removal lets them back; a public card opens
// a preview; a pasted channel link is sent as the channel's card.

#include "home_fixture.h"
#include "home_screen.h"
#include "run_task.h"
#include "test_main.h"

#include "core/chat_api_exception.h"
#include "core/lang.h"
#include "home/channel_flow.h"
#include "home/channel_pages.h"
#include "home/home_areas.h"
#include "home/home_stickers.h"
#include "home/join_flow.h"
#include "services/cards.h"
#include "services/channel_api.h"
#include "services/invite_api.h"
#include "session/account_session.h"
#include "session/channel_book.h"
#include "ui/kit/center_toast.h"

#include <QTest>

using namespace mv;
using hometest::HomeWorld;

namespace channelcards {

QString shownToast() { return toastNotice().value() ? toastNotice().value()->text : QString(); }

ChannelInfo made(HomeWorld &w, const hometest::Account &owner, bool isPublic)
{
    ChannelApi api(owner.session);
    auto out = zt::launch(api.create(QStringLiteral("Olga's album"), QStringLiteral("family"), isPublic));
    (void)w.waitUntil([&] { return out->done; });
    return out->value.value_or(ChannelInfo());
}

// The channel card among a chat's messages.
std::optional<ChannelCard> cardIn(const ThreadPtr &chat)
{
    if (!chat)
        return std::nullopt;
    for (const TextMessage &m : chat->messages)
        if (const std::optional<ChannelCard> card = ChannelCard::from(m.card()))
            return card;
    return std::nullopt;
}

// Picks the direct chat with `peer` in the share picker.
ChannelPages::Port pickingPeer(const QString &peerID, QString *title = nullptr)
{
    ChannelPages::Port port;
    port.pickTarget = [peerID, title](QString t, QString, QString, QList<ForwardTarget> targets)
        -> QCoro::Task<QList<ForwardTarget>> {
        if (title)
            *title = t;
        for (const ForwardTarget &target : targets)
            if (!target.group && target.id == peerID)
                co_return QList<ForwardTarget>{target};
        co_return QList<ForwardTarget>{};
    };
    return port;
}

// A join sheet that presses "加入频道" at once (as many times as `presses`), noting the
// channel it showed.
ChannelPages::Port joiningAt(std::optional<ChannelInfo> *shown, QString *error)
{
    ChannelPages::Port port;
    port.joinSheet = [shown, error](ChannelInfo channel, std::function<QCoro::Task<>()> join) -> QCoro::Task<bool> {
        *shown = channel;
        try {
            co_await join();
        } catch (const ChatApiException &e) {
            *error = e.message;
            co_return false;
        }
        co_return true;
    };
    return port;
}

} // namespace channelcards

using namespace channelcards;

class TestChannelCards : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        mvApplyLang(MvLang::zh);
        toastNotice().set(std::nullopt);
    }

    void privateInvitationBelongsToItsChat()
    {
        HomeWorld w;
        const auto olga = w.account(QStringLiteral("olga"));
        const auto bob = w.account(QStringLiteral("bob"));
        const auto cat = w.account(QStringLiteral("cat"));
        w.befriend(olga, bob);
        w.befriend(olga, cat);
        const ChannelInfo channel = made(w, olga, false);
        std::optional<ChannelCard> card;
        {
            hometest::HomeScreen screen(w, olga, hometest::HomeScreen::narrow);
            HomePageState &home = screen.home();
            QVERIFY(w.waitUntil([&] { return home.account().channels().channels().contains(channel.id); }));
            QString title;
            home.areas().channelPages().setPort(pickingPeer(bob.userID, &title));
            auto run = zt::launch(home.areas().channelPages().shareChannel(home.account().channels().channels().value(channel.id)));
            QVERIFY(w.waitUntil([&] { return run->done; }));
            QCOMPARE(title, QStringLiteral("邀请好友加入"));
            QCOMPARE(shownToast(), QStringLiteral("已发送到 bob"));
            card = cardIn(home.threads().value(threadKeyOf(bob.userID, false)));
            QVERIFY(card);
            QVERIFY(!card->isPublic);
            QVERIFY(!card->ticket.isEmpty());
            QVERIFY(card->code.isEmpty());
        }
        // Someone outside the chat the card went to cannot use its ticket.
        {
            hometest::HomeScreen screen(w, cat, hometest::HomeScreen::narrow);
            HomePageState &home = screen.home();
            std::optional<ChannelInfo> shown;
            QString error;
            home.areas().channelPages().setPort(joiningAt(&shown, &error));
            auto run = zt::launch(home.areas().channelPages().openCard(*card));
            QVERIFY(w.waitUntil([&] { return run->done; }));
            QVERIFY(!shown);
            QCOMPARE(shownToast(), QStringLiteral("没有这条邀请"));
            QVERIFY(!home.account().channels().channels().contains(channel.id));
        }
        // Bob's chat holds the card: the sheet shows the channel, the join goes through
        // and the channel opens.
        {
            hometest::HomeScreen screen(w, bob, hometest::HomeScreen::narrow);
            HomePageState &home = screen.home();
            QVERIFY(w.waitUntil([&] { return cardIn(home.threads().value(threadKeyOf(olga.userID, false))).has_value(); }));
            std::optional<ChannelInfo> shown;
            QString error;
            home.areas().channelPages().setPort(joiningAt(&shown, &error));
            auto run = zt::launch(home.areas().channelPages().openCard(*cardIn(home.threads().value(threadKeyOf(olga.userID, false)))));
            QVERIFY(w.waitUntil([&] { return run->done; }));
            QVERIFY(shown);
            QCOMPARE(shown->name, QStringLiteral("Olga's album"));
            QCOMPARE(shown->about, QStringLiteral("family"));
            QVERIFY(!shown->joined());
            QVERIFY(error.isEmpty());
            QCOMPARE(shownToast(), QStringLiteral("已加入频道"));
            QCOMPARE(home.account().channels().channels().value(channel.id).role, QStringLiteral("sub"));
            QCOMPARE(home.screen().activeKey, std::optional<QString>(threadKeyOf(channel.id, false)));
            // A second tap opens the joined channel without a sheet.
            shown.reset();
            home.openThread(home.ensureSaved());
            home.areas().channelPages().openChannelCard(*card);
            QVERIFY(w.waitUntil([&] { return home.screen().activeKey == std::optional<QString>(threadKeyOf(channel.id, false)); }));
            QVERIFY(!shown);
        }
    }

    // A ticket made for another chat is refused with the service's message, in the
    // user's language; no sheet shows.
    void strangersTicketRefused_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("text");
        QTest::newRow("zh") << int(MvLang::zh) << "没有这条邀请";
        QTest::newRow("en") << int(MvLang::en) << "This invite doesn't exist";
    }
    void strangersTicketRefused()
    {
        QFETCH(int, lang);
        QFETCH(QString, text);
        HomeWorld w;
        const auto olga = w.account(QStringLiteral("olga"));
        const auto bob = w.account(QStringLiteral("bob"));
        const auto cat = w.account(QStringLiteral("cat"));
        const ChannelInfo channel = made(w, olga, false);
        InviteApi mine(olga.session);
        const QString ticket = zt::runToEnd(mine.ticket(channel.id, QStringLiteral("channel"), QStringLiteral("u:") + bob.userID));
        hometest::HomeScreen screen(w, cat, hometest::HomeScreen::narrow);
        HomePageState &home = screen.home();
        mvApplyLang(MvLang(lang));
        std::optional<ChannelInfo> shown;
        QString error;
        home.areas().channelPages().setPort(joiningAt(&shown, &error));
        auto run = zt::launch(home.areas().channelPages().openCard(ChannelCard::of(channel, ticket)));
        QVERIFY(w.waitUntil([&] { return run->done; }));
        QCOMPARE(shownToast(), text);
        QVERIFY(!shown);
    }

    // Tickets end with a renewed invite; a removal refuses older tickets, and a card made
    // for the removed user afterwards lets them back.
    void ticketsEndWithResetsAndRemovals()
    {
        HomeWorld w;
        const auto olga = w.account(QStringLiteral("olga"));
        const auto bob = w.account(QStringLiteral("bob"));
        const ChannelInfo channel = made(w, olga, false);
        InviteApi mine(olga.session);
        InviteApi theirs(bob.session);
        ChannelApi owner(olga.session);
        const auto refusal = [&](const QString &ticket) {
            try {
                zt::awaitToEnd(theirs.ticketAccept(ticket));
            } catch (const ChatApiException &e) {
                return e.message;
            }
            return QString();
        };
        const QString to = QStringLiteral("u:") + bob.userID;
        const QString first = zt::runToEnd(mine.ticket(channel.id, QStringLiteral("channel"), to));
        w.clock.advance(1000);
        zt::runToEnd(owner.resetInvite(channel.id));
        QCOMPARE(refusal(first), QStringLiteral("该邀请已过期"));
        w.clock.advance(1000);
        const QString second = zt::runToEnd(mine.ticket(channel.id, QStringLiteral("channel"), to));
        QCOMPARE(refusal(second), QString());
        w.clock.advance(1000);
        zt::runToEnd(owner.removeSubscriber(channel.id, bob.userID));
        QCOMPARE(refusal(second), QStringLiteral("你已被移出这个频道，不能再加入"));
        w.clock.advance(1000);
        const QString third = zt::runToEnd(mine.ticket(channel.id, QStringLiteral("channel"), to));
        QCOMPARE(refusal(third), QString());
        const QList<ChannelSubscriber> removed = zt::runToEnd(owner.removed(channel.id));
        QVERIFY(removed.isEmpty());
        // Only the owner invites, and a subscriber's ticket request is refused.
        bool refused = false;
        try {
            zt::awaitToEnd(theirs.ticket(channel.id, QStringLiteral("channel"), QStringLiteral("u:") + olga.userID));
        } catch (const ChatApiException &e) {
            refused = e.message == QStringLiteral("私有频道只有博主可以邀请");
        }
        QVERIFY(refused);
    }

    // A public card previews the channel; a pasted link to it goes out as its card, and a
    // pasted link to a private channel is no card.
    void publicCardAndPastedLink()
    {
        HomeWorld w;
        const auto olga = w.account(QStringLiteral("olga"));
        const auto bob = w.account(QStringLiteral("bob"));
        w.befriend(olga, bob);
        const ChannelInfo open = made(w, olga, true);
        const ChannelInfo closed = made(w, olga, false);
        hometest::HomeScreen screen(w, bob, hometest::HomeScreen::narrow);
            HomePageState &home = screen.home();
        QVERIFY(home.areas().stickers().channelCardOf);
        const std::optional<ChannelCard> card = zt::runToEnd(home.areas().stickers().channelCardOf(open.invite));
        QVERIFY(card);
        QVERIFY(card->isPublic);
        QCOMPARE(card->code, open.invite);
        QCOMPARE(card->channelID, open.id);
        const std::optional<ChannelCard> none = zt::runToEnd(home.areas().stickers().channelCardOf(closed.invite));
        QVERIFY(!none || !none->isPublic);
        auto run = zt::launch(home.areas().channelPages().openCard(*card));
        QVERIFY(w.waitUntil([&] { return run->done; }));
        QVERIFY(home.account().channels().previews().contains(open.id));
        QCOMPARE(home.screen().activeKey, std::optional<QString>(threadKeyOf(open.id, false)));
        // A scanned "join:" code opens the same preview.
        home.openThread(home.ensureSaved());
        auto scan = zt::launch(home.areas().joins().openInviteScan(QStringLiteral("join:") + open.invite));
        QVERIFY(w.waitUntil([&] { return scan->done; }));
        QVERIFY(scan->value.value_or(false));
        QCOMPARE(home.screen().activeKey, std::optional<QString>(threadKeyOf(open.id, false)));
        // A card whose key is missing says the invitation has expired.
        ChannelCard expired = *card;
        expired.code.clear();
        auto run2 = zt::launch(home.areas().channelPages().openCard(expired));
        QVERIFY(w.waitUntil([&] { return run2->done; }));
        QCOMPARE(shownToast(), QStringLiteral("该邀请已过期"));
    }
};

ZINDLE_TEST(TestChannelCards)
#include "tst_channel_cards.moc"
