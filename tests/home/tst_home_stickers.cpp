// Stickers and pasted invites against the local service: a sticker goes out as its card
// and comes back unchanged (the other side shows its bubble), a failed one resends once,
// a sticker to a stranger who takes only friends is refused with a toast,
// and pasted own links go out as cards (a refused one puts the
// typed link back into the composer).

#include "send_probes.h"
#include "test_main.h"

#include "home_fixture.h"
#include "home_window.h"

#include "chat/mention.h"
#include "home/home_areas.h"
#include "home/home_composer.h"
#include "home/home_social.h"
#include "home/home_stickers.h"
#include "home/send_queue.h"
#include "services/cards.h"
#include "services/invite_api.h"
#include "services/social_api.h"
#include "services/sticker.h"
#include "stickers/sticker_bubble.h"
#include "stickers/sticker_shelf.h"
#include "home/home_frame.h"
#include "chat/conversation_view.h"
#include "threads/thread.h"
#include "ui/kit/center_toast.h"

#include "run_task.h"

#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeWindow;
using hometest::HomeWorld;
using hometest::Inbox;

// Runs sticker and invite sending end to end against a local service, with one side driven through
// its home controller and the other watched through an Inbox or a second window. A test usually
// opens a thread, gets a sticker from a pack installed on the service, starts the send and then
// waits on the world until the other side or the thread shows the outcome. Sends are mostly
// started detached, so the result has to be waited for and not read straight after the call. The
// toast notice and the language are shared by the whole process, so they are reset around the
// tests that use them.
class TestHomeStickers : public QObject {
    Q_OBJECT
    std::unique_ptr<HomeWorld> world;

    // Makes the chat current by setting activeKey alone, which is enough for sending and needs no
    // window. An existing thread is reused, so messages that have already arrived are kept.
    ThreadPtr open(HomePageState &home, const Account &peer)
    {
        const QString key = threadKeyOf(peer.userID, false);
        if (!home.threads().contains(key))
            home.threads().insert(key, std::make_shared<Thread>(peer.userID, false, peer.nickname));
        home.changeScreen([&](HomeScreenModel &s) { s.activeKey = key; });
        return home.threads().value(key);
    }

    // The first sticker of a pack the service made and put on the account's panel.
    Sticker aSticker(HomePageState &home, const Account &me)
    {
        const QString pack = world->server.addStickerPack({}, QStringLiteral("pack"), 3, true);
        world->server.installStickerPack(me.userID, pack);
        // Uses the home's own shelf, not a separate one, so the sync and the recent list checked
        // later belong to the same object.
        const std::shared_ptr<StickerShelf> shelf = home.areas().stickers().shelf();
        zt::runToEnd(shelf->sync(true));
        // If the sync brings no pack, an empty sticker is returned; tests notice it by its empty
        // key.
        if (shelf->packs().isEmpty())
            return {};
        return shelf->packs().first().stickers.first();
    }

    // Searches from the newest message back and returns a copy, so a result kept by a test does
    // not follow later status changes. A null thread starts the index at -1, which skips the loop
    // and gives nullopt.
    static std::optional<TextMessage> lastOwn(const ThreadPtr &thread, const QString &me)
    {
        for (qsizetype i = thread ? thread->messages.size() - 1 : -1; i >= 0; --i)
            if (thread->messages[i].sendID() == me)
                return thread->messages[i];
        return std::nullopt;
    }

private slots:
    void init() { world = std::make_unique<HomeWorld>(); }
    void cleanup()
    {
        const QStringList escaped = world->escaped;
        world.reset();
        // Done here and not at the end of the tests, so a test that fails while in English does
        // not affect the next one.
        mvApplyLang(MvLang::zh);
        QVERIFY2(escaped.isEmpty(), qPrintable(escaped.join(u'\n')));
    }

    void aStickerGoesOutAsItsCardAndTheComposerKeepsItsText()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        // Listening starts before the send, so the message can't arrive unseen.
        Inbox bobs(world->link(bob));
        HomePageState &home = world->signIn(ann);
        const ThreadPtr thread = open(home, bob);
        const Sticker sticker = aSticker(home, ann);
        QVERIFY(!sticker.key.isEmpty());
        // Sending a sticker does not go through the text field, so a half-written draft must still
        // be there afterwards.
        home.composer().draft().setText(QStringLiteral("still typing"));
        startDetached(home.areas().stickers().sendSticker(sticker));
        QVERIFY(world->waitUntil([&] { return bobs.texts().size() == 1; }));
        const TextMessage got = bobs.texts().first();
        // The card arrives unchanged, with the untranslated fallback as its text.
        QCOMPARE(got.card(), sticker.toCard());
        QCOMPARE(got.text(), sticker.fallback());
        const std::optional<Sticker> read = Sticker::fromCard(got.card());
        QVERIFY(read && read->sameFields(sticker));
        QCOMPARE(quoteLabel(got), sticker.label());
        QCOMPARE(greetingLine(got), sticker.fallback());
        QCOMPARE(home.composer().draft().text(), QStringLiteral("still typing"));
        // Sending also puts the sticker at the front of the recent list.
        QCOMPARE(home.areas().stickers().shelf()->recent().first().key, sticker.key);
        QVERIFY(world->waitUntil([&] {
            const auto m = lastOwn(thread, ann.userID);
            // An empty local status means that the message is no longer pending or failed. The
            // ID's ending "s" is checked along with it, as sticker messages carry that suffix.
            return m && m->localStatus().isEmpty() && m->clientMsgID().endsWith(u's');
        }));
        // In English the quote reads the translated label; the stored text stays as sent.
        mvApplyLang(MvLang::en);
        // The label is put together when it is read, in the current language, whereas greetingLine
        // keeps to the text that was sent.
        QCOMPARE(quoteLabel(got), QStringLiteral("[Sticker] ") + sticker.emoji);
        QCOMPARE(greetingLine(got), sticker.fallback());
    }

    void aFailedStickerResendsOnce()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        Inbox bobs(world->link(bob));
        HomePageState &home = world->signIn(ann);
        const ThreadPtr thread = open(home, bob);
        const Sticker sticker = aSticker(home, ann);
        // Two things are needed for a failure: the acknowledgement never comes, and the request
        // for the newest sequence number, answered with 500, can't settle the matter either.
        world->server.setAckMode(devserver::AckMode::Drop);
        world->server.answerPath(QStringLiteral("/api/msg/newest_seq"), 500);
        startDetached(home.areas().stickers().sendSticker(sticker));
        QVERIFY(world->waitUntil([&] {
            const auto m = lastOwn(thread, ann.userID);
            return m && m->localStatus() == QLatin1String("failed");
        }));
        // A copy taken at the moment of failure. It holds the clientMsgID that the resend and the
        // final count depend on.
        const TextMessage failed = *lastOwn(thread, ann.userID);
        QCOMPARE(failed.card(), sticker.toCard());
        // The service has to answer normally again before the resend, otherwise the second try
        // would fail in the same way.
        world->server.setAckMode(devserver::AckMode::Normal);
        world->server.clearAnswers();
        // copyWith changes only the status, so the card and the clientMsgID stay the same and the
        // resend counts as the same message, not a new one.
        startDetached(home.sendQueue().dispatchText(thread, failed.copyWith({.localStatus = QStringLiteral("pending")})));
        QVERIFY(world->waitUntil([&] {
            const auto m = lastOwn(thread, ann.userID);
            return m && m->localStatus().isEmpty();
        }));
        // Gives a late second copy time to arrive before counting. The count goes by clientMsgID,
        // so a duplicate would show up as 2.
        world->pass(1000);
        QCOMPARE(bobs.count(failed.clientMsgID()), 1);
    }

    void aStickerToAStrangerWhoTakesOnlyFriendsIsRefused_data()
    {
        // The language is passed as an int and cast back in the test, which spares registering the
        // enum with Qt's meta-type system.
        QTest::addColumn<int>("lang");
        QTest::newRow("zh") << int(MvLang::zh);
        QTest::newRow("en") << int(MvLang::en);
    }
    void aStickerToAStrangerWhoTakesOnlyFriendsIsRefused()
    {
        QFETCH(int, lang);
        const Account ann = world->account(QStringLiteral("ann"));
        const Account dora = world->account(QStringLiteral("dora"));
        Inbox doras(world->link(dora));
        HomeWindow shown(*world, ann);
        HomePageState &home = shown.home();
        const ThreadPtr thread = open(home, dora);
        const Sticker sticker = aSticker(home, ann);
        // What a refused message taught: Dora takes messages from friends only.
        home.strangers().noteDmOpen(dora.userID, false);
        mvApplyLang(MvLang(lang));
        // The notice outlives a test, so an old toast is cleared first; otherwise the check below
        // could pass on it.
        toastNotice().set(std::nullopt);
        const qsizetype before = thread->messages.size();
        zt::runToEnd(home.areas().stickers().sendSticker(sticker));
        QVERIFY(toastNotice().value());
        QCOMPARE(toastNotice().value()->text, L("对方只接收好友的消息"));
        // L returns the same text on both sides of the comparison above, even if the translation
        // were missing, so the English run also checks that no Chinese is left.
        if (MvLang(lang) == MvLang::en)
            QVERIFY(!toastNotice().value()->text.contains(QStringLiteral("好友")));
        // The refusal comes before anything is added to the thread: no pending bubble and no
        // failed one stays behind.
        QCOMPARE(thread->messages.size(), before);
        // Shows that nothing arrives late, since an inbox that is empty right after the call would
        // prove little.
        world->pass(500);
        QVERIFY(doras.texts().isEmpty());
    }

    void theOtherSideShowsTheBubbleFromTheUnchangedCard()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        const QString pack = world->server.addStickerPack({}, QStringLiteral("pack"), 2, true);
        Sticker sticker;
        {
            // The inner scope ends the probe shelf before Bob's window opens; only the sticker is
            // carried out of it.
            StickerShelf probe(ann.session);
            world->server.installStickerPack(ann.userID, pack);
            zt::runToEnd(probe.sync(true));
            QVERIFY(!probe.packs().isEmpty());
            sticker = probe.packs().first().stickers.first();
        }
        HomeWindow shown(*world, bob);
        HomePageState &home = shown.home();
        TextMessageExtra x;
        x.card = sticker.toCard();
        // The message is made by hand and sent over Ann's link, so this test depends on the
        // receiving side alone and not on her home's send path.
        const TextMessage sent(QStringLiteral("m1s"), ann.userID, bob.userID, sticker.fallback(), world->clock.nowMs(),
                               QString(), x);
        ImGateway &anns = world->link(ann);
        zt::runToEnd(anns.sendText(sent));
        const QString key = threadKeyOf(ann.userID, false);
        QVERIFY(world->waitUntil([&] { return home.threads().contains(key) && !home.threads().value(key)->messages.isEmpty(); }));
        home.openThread(home.threads().value(key));
        QVERIFY(world->waitUntil([&] {
            return !shown.page->findChildren<mv::stickers::StickerBubble *>().isEmpty();
        }));
        const mv::stickers::StickerBubble *bubble = shown.page->findChildren<mv::stickers::StickerBubble *>().first();
        QVERIFY(bubble->info().sticker.sameFields(sticker));
        // The sender is the other account, so the bubble must not be drawn as an own message.
        QVERIFY(!bubble->info().mine);
        QCOMPARE(home.threads().value(key)->messages.last().card(), sticker.toCard());
    }

    // The sender's own open chat shows the sticker it just sent, as its bubble.
    void mySentStickerShowsInTheOpenChat_data()
    {
        QTest::addColumn<bool>("inGroup");
        QTest::newRow("direct chat") << false;
        QTest::newRow("group") << true;
    }
    void mySentStickerShowsInTheOpenChat()
    {
        QFETCH(bool, inGroup);
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        const QString gid = inGroup ? world->group(QStringLiteral("Hikers"), {ann, bob}) : QString();
        HomeWindow shown(*world, ann);
        HomePageState &home = shown.home();
        const Sticker sticker = aSticker(home, ann);
        QVERIFY(!sticker.key.isEmpty());
        ThreadPtr thread;
        if (inGroup) {
            const QString key = threadKeyOf(gid, true);
            // The group's thread may already have come in from the service, so one is inserted
            // only when the key is absent and a synced thread is not overwritten.
            if (!home.threads().contains(key))
                home.threads().insert(key, std::make_shared<Thread>(gid, true, QStringLiteral("Hikers")));
            thread = home.threads().value(key);
        } else {
            thread = open(home, bob);
        }
        // Unlike open(), openThread really shows the conversation, which is needed for a bubble
        // widget to exist.
        home.openThread(thread);
        startDetached(home.areas().stickers().sendSticker(sticker));
        // Waits for the send to be settled first, so the bubble check below sees the final message
        // and not just the pending one.
        QVERIFY(world->waitUntil([&] {
            const auto m = lastOwn(thread, ann.userID);
            return m && m->localStatus().isEmpty();
        }));
        QVERIFY(world->waitUntil([&] {
            const QList<mv::stickers::StickerBubble *> bubbles = shown.page->findChildren<mv::stickers::StickerBubble *>();
            // Exactly one bubble is expected, so a message shown once as pending and again as sent
            // would fail here.
            return bubbles.size() == 1 && bubbles.first()->isVisible() && bubbles.first()->height() > 0;
        }));
        QVERIFY(shown.page->findChildren<mv::stickers::StickerBubble *>().first()->info().mine);
    }

    void pastedGroupLinkGoesOutAsACard()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        const QString group = world->group(QStringLiteral("Readers"), {ann, bob});
        // Switches the group's link on through the API; the returned state carries the code that
        // the pasted link is made from.
        const GroupLinkState state = zt::runToEnd(InviteApi(ann.session).groupMode(group, true));
        QVERIFY(!state.code.isEmpty());
        Inbox bobs(world->link(bob));
        HomePageState &home = world->signIn(ann);
        const ThreadPtr thread = open(home, bob);
        home.composer().draft().setText(mvGroupLinkOf(state.code));
        startDetached(home.composer().send());
        QVERIFY(world->waitUntil([&] { return !bobs.got.isEmpty(); }));
        const TextMessage got = bobs.got.first();
        QCOMPARE(got.serviceKind(), QStringLiteral("group_invite"));
        // An invite travels as a card in the message's text, marked by its service kind, so it is
        // parsed back to compare the code and the group.
        const std::optional<GroupCard> card = GroupCard::from(got.text());
        QVERIFY(card);
        QVERIFY(card->isPublic);
        QCOMPARE(card->code, state.code);
        QCOMPARE(card->groupID, group);
        // After a successful send the composer is empty; the typed link must not remain beside the
        // card that replaced it.
        QVERIFY(home.composer().draft().text().isEmpty());
        QVERIFY(world->waitUntil([&] { return lastOwn(thread, ann.userID).has_value(); }));
    }

    void aRefusedPastedLinkPutsTheTypedTextBack()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        const QString group = world->group(QStringLiteral("Readers"), {ann, bob});
        const GroupLinkState state = zt::runToEnd(InviteApi(ann.session).groupMode(group, true));
        // Bob blocks Ann while the link itself stays valid, so the code can still be resolved and
        // the refusal concerns the sending.
        zt::runToEnd(SocialApi(bob.session).block(ann.userID));
        HomeWindow shown(*world, ann);
        HomePageState &home = shown.home();
        open(home, bob);
        const QString typed = mvGroupLinkOf(state.code);
        home.composer().draft().setText(typed);
        toastNotice().set(std::nullopt);
        startDetached(home.composer().send());
        // The toast is the sign that the refusal has been handled. The draft is compared right
        // after it, so the text has to be back by then.
        QVERIFY(world->waitUntil([&] { return toastNotice().value().has_value(); }));
        QCOMPARE(home.composer().draft().text(), typed);
    }

    void anUnknownPastedCodeGoesOutAsTypedText()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        Inbox bobs(world->link(bob));
        HomePageState &home = world->signIn(ann);
        open(home, bob);
        // Has the form of an own link, but no group has this code, so there is nothing to make a
        // card from.
        const QString typed = mvGroupLinkOf(QStringLiteral("NoSuchCode123"));
        home.composer().draft().setText(typed);
        startDetached(home.composer().send());
        QVERIFY(world->waitUntil([&] { return bobs.texts().size() == 1; }));
        QCOMPARE(bobs.texts().first().text(), typed);
        // With no service kind the message is plain text, so a link that can't be resolved is
        // neither lost nor sent as an empty card.
        QVERIFY(bobs.texts().first().serviceKind().isEmpty());
    }
};

ZINDLE_TEST(TestHomeStickers)
#include "tst_home_stickers.moc"
