// Rows of the message list as the pointer and the other kinds of message meet them:
// clicks, double clicks and drags on a text bubble (a double click replies, a drag
// selects), group invitation cards (drawn as cards, with their wording and action),
// and the delivery ticks, which only the user's own rows carry whatever the kind.

#include "chat_fixture.h"
#include "test_main.h"
#include "ui/ui_fixture.h"

#include "chat/message_row.h"
#include "chat/row_kinds.h"
#include "core/clock.h"
#include "ui/kit/invite_bubble.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_bubble.h"
#include "ui/kit/text_selection.h"
#include "ui/toolkit/motion.h"

#include <QApplication>
#include <QTest>
#include <QWindow>

using namespace mv;
using namespace chattest;

namespace {

struct Screen {
    MessageListState state;
    MvMessageList *list = new MvMessageList(&state);
    uitest::Stage stage{QSize(700, 800), list};

    MessageRow *row(const QString &id) const { return qobject_cast<MessageRow *>(list->rowWidget(id)); }
    QWindow *window() { return stage.top.windowHandle(); }
    // A point of a widget in the window's coordinates.
    QPoint at(QWidget *w, QPoint local) { return w->mapTo(&stage.top, local); }
};

// The virtual clock for one test, uninstalled on every way out.
struct UseClock {
    VirtualClock clock;
    UseClock() { Clock::install(&clock); }
    ~UseClock()
    {
        Clock::install(nullptr);
        setMotionEnabled(false);
    }
};

QString inviteText(const QString &name, bool isPublic, const QString &code, const QString &ticket)
{
    QString text = QStringLiteral("{\"groupID\":\"g9\",\"name\":\"%1\",\"face\":\"\",\"members\":2,\"public\":%2")
                       .arg(name, isPublic ? QStringLiteral("true") : QStringLiteral("false"));
    if (!code.isEmpty())
        text += QStringLiteral(",\"code\":\"%1\"").arg(code);
    if (!ticket.isEmpty())
        text += QStringLiteral(",\"ticket\":\"%1\"").arg(ticket);
    return text + QLatin1Char('}');
}

// What each content builder of a row was handed, by message ID: the ticks and the own
// flag. Builders answer nothing, so every row still ends in its text bubble or line.
struct ContextLog {
    QHash<QString, std::pair<int, bool>> seen;
    static constexpr RowKind kinds[] = {RowKind::Sticker, RowKind::ChannelCard, RowKind::Moment, RowKind::Invitation,
                                        RowKind::Call,    RowKind::Album,       RowKind::Media};
    ContextLog()
    {
        for (const RowKind k : kinds)
            setRowContentBuilder(k, [this](const RowContext &c) -> QWidget * {
                const auto entry = std::pair(c.ticks, c.mine);
                const auto it = seen.constFind(c.message->clientMsgID());
                if (it != seen.constEnd() && *it != entry)
                    seen.insert(c.message->clientMsgID(), {-1, false}); // two builders told apart
                else
                    seen.insert(c.message->clientMsgID(), entry);
                return nullptr;
            });
    }
    ~ContextLog()
    {
        for (const RowKind k : kinds)
            setRowContentBuilder(k, {});
    }
};

} // namespace

class TestMessageRows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { uitest::useSourceTexts(); }

    // One press is one press, however many of the row's widgets see it on its way up.
    void clicksAndDrags_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("onText"); // else inside the bubble, beside the text
        QTest::addColumn<int>("replies");
        QTest::addColumn<bool>("selected");
        QTest::newRow("click on the text") << "click" << true << 0 << false;
        QTest::newRow("click beside the text") << "click" << false << 0 << false;
        QTest::newRow("double click on the text") << "double" << true << 1 << false;
        QTest::newRow("double click beside the text") << "double" << false << 1 << false;
        QTest::newRow("drag over the text") << "drag" << true << 0 << true;
        QTest::newRow("drag from beside the text") << "drag" << false << 0 << false;
        QTest::newRow("two clicks far apart in time") << "twoClicks" << true << 0 << false;
    }
    void clicksAndDrags()
    {
        QFETCH(QString, gesture);
        QFETCH(bool, onText);
        QFETCH(int, replies);
        QFETCH(bool, selected);
        UseClock use;
        Screen s;
        QStringList replied;
        MessageListInputs in = inputs({msg(QStringLiteral("a"), QStringLiteral("peer"), QStringLiteral("first"), 1),
                                       msg(QStringLiteral("b"), QStringLiteral("peer"),
                                           QStringLiteral("a line of text long enough to drag across"), 2)});
        in.onReply = [&](const TextMessage &m) { replied << m.clientMsgID(); };
        s.list->setInputs(in);
        settleFrames();
        MessageRow *row = s.row(QStringLiteral("b"));
        QVERIFY(row);
        auto *bubble = qobject_cast<JbBubble *>(row->content());
        QVERIFY(bubble);
        QWidget *body = bubble->body();
        const QRect text(s.at(body, QPoint()), body->size());
        const QRect box(s.at(bubble, bubble->boxRect().topLeft()), bubble->boxRect().size());
        QPoint p = text.center();
        if (!onText) {
            p = box.topLeft() + QPoint(3, 3);
            QVERIFY(!text.contains(p));
        }
        QVERIFY(box.contains(p));
        if (gesture == QLatin1String("click")) {
            QTest::mouseClick(s.window(), Qt::LeftButton, {}, p);
        } else if (gesture == QLatin1String("double")) {
            QTest::mouseDClick(s.window(), Qt::LeftButton, {}, p);
        } else if (gesture == QLatin1String("twoClicks")) {
            // Each click of the test tool moves its clock on beyond a double click.
            QTest::mouseClick(s.window(), Qt::LeftButton, {}, p);
            QTest::mouseClick(s.window(), Qt::LeftButton, {}, p);
        } else {
            const QPoint from = onText ? QPoint(text.left() + 4, text.center().y()) : p;
            QTest::mousePress(s.window(), Qt::LeftButton, {}, from);
            QTest::mouseMove(s.window(), from + QPoint(20, 0));
            QTest::mouseMove(s.window(), from + QPoint(80, 0));
            QTest::mouseRelease(s.window(), Qt::LeftButton, {}, from + QPoint(80, 0));
        }
        settleFrames();
        use.clock.advance(200);
        settleFrames();
        QCOMPARE(replied.size(), replies);
        if (replies)
            QCOMPARE(replied.first(), QStringLiteral("b"));
        QCOMPARE(hasMessageSelection(), selected);
        s.list->selection()->clear();
    }

    // A group invitation is drawn as its card: the group, the wording of the side that
    // sent it, and an action only where the chat offers one.
    void invitationCards_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("serviceKind"); // else an older invitation: the payload alone
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("member");
        QTest::addColumn<QString>("when"); // "" / "noAction" / "selecting" / "blocked"
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("subline");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("tappable");
        const QString plain = inviteText(QStringLiteral("Zindle 私密群"), false, {}, {});
        QTest::newRow("from another") << "carol" << true << plain << false << "" << "邀请你加入群聊"
                                      << "Zindle 私密群" << "2 位成员" << "加入" << true;
        QTest::newRow("own") << "me" << true << plain << false << "" << "进群邀请" << "Zindle 私密群" << "2 位成员"
                             << "等待对方确认" << true;
        QTest::newRow("already a member") << "carol" << true << plain << true << "" << "邀请你加入群聊"
                                          << "Zindle 私密群" << "2 位成员" << "已加入，点开查看" << true;
        QTest::newRow("public card") << "carol" << true << inviteText(QStringLiteral("开放群"), true, "c1", {})
                                     << false << "" << "公开群" << "开放群" << "公开群 · 2 位成员" << "加入群聊" << true;
        QTest::newRow("private card") << "carol" << true << inviteText(QStringLiteral("小组"), false, {}, "t1")
                                      << false << "" << "邀请你加入私有群" << "小组" << "私有群 · 2 位成员" << "加入"
                                      << true;
        QTest::newRow("own private card") << "me" << true << inviteText(QStringLiteral("小组"), false, {}, "t1")
                                          << false << "" << "私有群邀请" << "小组" << "私有群 · 2 位成员"
                                          << "等待对方加入" << true;
        QTest::newRow("unnamed group") << "carol" << true << inviteText(QString(), false, {}, {}) << false << ""
                                       << "邀请你加入群聊" << "群聊" << "2 位成员" << "加入" << true;
        QTest::newRow("older invitation") << "carol" << false << plain << false << "" << "邀请你加入群聊"
                                          << "Zindle 私密群" << "2 位成员" << "加入" << true;
        QTest::newRow("no action given") << "carol" << true << plain << false << "noAction" << "邀请你加入群聊"
                                         << "Zindle 私密群" << "2 位成员" << "加入" << false;
        QTest::newRow("while selecting") << "carol" << true << plain << false << "selecting" << "邀请你加入群聊"
                                         << "Zindle 私密群" << "2 位成员" << "加入" << false;
        QTest::newRow("blocked chat") << "carol" << true << plain << false << "blocked" << "邀请你加入群聊"
                                      << "Zindle 私密群" << "2 位成员" << "加入" << false;
    }
    void invitationCards()
    {
        QFETCH(QString, from);
        QFETCH(bool, serviceKind);
        QFETCH(QString, text);
        QFETCH(bool, member);
        QFETCH(QString, when);
        QFETCH(QString, heading);
        QFETCH(QString, name);
        QFETCH(QString, subline);
        QFETCH(QString, button);
        QFETCH(bool, tappable);
        Screen s;
        TextMessage::Extra x;
        if (serviceKind)
            x.serviceKind = QStringLiteral("group_invite");
        // In a group chat, where others' rows carry their sender's face.
        MessageListInputs in = inputs({msg(QStringLiteral("hi"), QStringLiteral("carol"), QStringLiteral("你好"), 1),
                                       msg(QStringLiteral("inv"), from, text, 2, 0, x)},
                                      QStringLiteral("g:g1"));
        in.isGroup = true;
        in.senderLabel = [](const QString &id) { return id; };
        QStringList askedGroups;
        in.inGroup = [&](const QString &groupID) {
            askedGroups << groupID;
            return member;
        };
        QStringList opened;
        if (when != QLatin1String("noAction"))
            in.onOpenGroupCard = [&](const TextMessage &m) { opened << m.clientMsgID(); };
        if (when == QLatin1String("selecting"))
            in.selection = {QStringLiteral("hi")};
        in.blocked = when == QLatin1String("blocked");
        s.list->setInputs(in);
        settleFrames();
        MessageRow *row = s.row(QStringLiteral("inv"));
        QVERIFY(row);
        auto *card = qobject_cast<GroupInviteBubble *>(row->content());
        QVERIFY(card);
        QCOMPARE(card->texts().heading, heading);
        QCOMPARE(card->texts().name, name);
        QCOMPARE(card->texts().subline, subline);
        QCOMPARE(card->texts().button, button);
        QVERIFY(!row->accessibleName().contains(QStringLiteral("groupID")));
        QVERIFY(askedGroups.contains(QStringLiteral("g9")));
        // No sender face beside the card (the card's own group picture only), and the
        // row is not one to pick while selecting.
        QCOMPARE(row->findChildren<JbAvatar *>().size(), 1);
        QVERIFY(!row->selectable());
        QTest::mouseClick(s.window(), Qt::LeftButton, {}, s.at(card, card->boxRect().center()));
        settleFrames();
        QCOMPARE(opened, tappable ? QStringList{QStringLiteral("inv")} : QStringList());
        // The other side joining the group shows on the card.
        in.inGroup = [&](const QString &) { return !member; };
        s.list->setInputs(in);
        settleFrames();
        card = qobject_cast<GroupInviteBubble *>(s.row(QStringLiteral("inv"))->content());
        QVERIFY(card);
        QCOMPARE(card->texts().button == L("已加入，点开查看"), !member);
    }

    // While messages are picked each row has a pick control: the keyboard reaches it
    // and presses it, screen readers read whether it is picked, and a click on it picks
    // once, as a click anywhere on the row does.
    void pickControl_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }
    void pickControl()
    {
        QFETCH(int, key);
        Screen s;
        QStringList toggled;
        MessageListInputs in = inputs({msg(QStringLiteral("a"), QStringLiteral("peer"), QStringLiteral("first"), 1),
                                       msg(QStringLiteral("b"), QStringLiteral("peer"), QStringLiteral("second"), 2)});
        s.list->setInputs(in);
        settleFrames();
        QVERIFY(s.row(QStringLiteral("b")));
        QVERIFY(!s.row(QStringLiteral("b"))->selectControl()); // not while nothing is picked
        in.selection = {QStringLiteral("a")};
        // The picked set changes at once, as the chat's owner answers a pick.
        in.onToggleSelect = [&toggled, &in, &s](const TextMessage &m) {
            toggled << m.clientMsgID();
            MessageListInputs next = in;
            if (!next.selection.remove(m.clientMsgID()))
                next.selection.insert(m.clientMsgID());
            s.list->setInputs(next);
        };
        s.list->setInputs(in);
        settleFrames();
        MessageRow *picked = s.row(QStringLiteral("a"));
        MessageRow *other = s.row(QStringLiteral("b"));
        QVERIFY(picked && other);
        QVERIFY(picked->selectControl() && other->selectControl());
        QCOMPARE(picked->selectControl()->accessibleDescription(), QStringLiteral("已选择"));
        MvPressable *check = other->selectControl();
        QCOMPARE(check->accessibleName(), QStringLiteral("选择"));
        QVERIFY(check->accessibleDescription().isEmpty());
        other->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 6 && !check->hasFocus(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(check->hasFocus());
        QTest::keyClick(check, Qt::Key(key));
        QCOMPARE(toggled, QStringList{QStringLiteral("b")});
        settleFrames();
        other = s.row(QStringLiteral("b"));
        QVERIFY(other && other->selectControl());
        QCOMPARE(other->selectControl()->accessibleDescription(), QStringLiteral("已选择"));
        check = other->selectControl();
        QTest::mouseClick(check, Qt::LeftButton, {}, check->rect().center());
        QCOMPARE(toggled, (QStringList{QStringLiteral("b"), QStringLiteral("b")}));
    }

    // Ticks are the user's own: a rule that answers for any message (as the chat list's
    // does for the newest message of a thread) still leaves others' rows without them.
    void ticksOnOwnRowsOnly_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("ticks");
        for (const char *kind : {"text", "card", "invitation", "voice", "file", "picture"}) {
            QTest::addRow("%s, own", kind) << kind << "me" << 2;
            QTest::addRow("%s, from another", kind) << kind << "peer" << 0;
        }
        // A call record is the user's when the user placed the call, whoever closed it.
        QTest::newRow("call placed by the user, closed by the peer") << "callOut" << "peer" << 2;
        QTest::newRow("call placed by the peer, closed by the user") << "callIn" << "me" << 0;
    }
    void ticksOnOwnRowsOnly()
    {
        QFETCH(QString, kind);
        QFETCH(QString, from);
        QFETCH(int, ticks);
        TextMessage::Extra x;
        QString text = QStringLiteral("hi");
        if (kind == QLatin1String("card")) {
            x.card = QStringLiteral("{\"type\":\"sticker\",\"packID\":\"p1\",\"stickerID\":\"s1\"}");
        } else if (kind == QLatin1String("invitation")) {
            x.serviceKind = QStringLiteral("group_invite");
            text = inviteText(QStringLiteral("群"), false, {}, {});
        } else if (kind == QLatin1String("voice") || kind == QLatin1String("file") ||
                   kind == QLatin1String("picture")) {
            x.mediaKind = kind == QLatin1String("picture") ? QStringLiteral("image") : kind;
            x.mediaURL = QStringLiteral("https://files.example/m1");
            x.mediaSeconds = 3;
            text.clear();
        } else if (kind.startsWith(QLatin1String("call"))) {
            x.serviceKind = QStringLiteral("call");
            const bool out = kind == QLatin1String("callOut");
            text = QStringLiteral("{\"action\":\"hangup\",\"callID\":\"c1\",\"from\":\"%1\",\"to\":\"%2\",\"seconds\":\"30\"}")
                       .arg(out ? QStringLiteral("me") : QStringLiteral("peer"),
                            out ? QStringLiteral("peer") : QStringLiteral("me"));
        }
        ContextLog log;
        Screen s;
        MessageListInputs in = inputs({msg(QStringLiteral("m"), from, text, 1, 0, x)});
        in.rules.ticks = [](const TextMessage &) { return 2; };
        in.rules.callRow = [](const TextMessage &m) -> std::optional<CallRow> {
            const auto c = CallSignal::tryParse(m);
            if (!c || !c->isTerminal())
                return std::nullopt;
            return CallRow{CallRecordInfo{c->action, QStringLiteral("voice"), c->seconds},
                           c->outgoingFor(QStringLiteral("me"))};
        };
        s.list->setInputs(in);
        settleFrames();
        QVERIFY(log.seen.contains(QStringLiteral("m")));
        QCOMPARE(log.seen.value(QStringLiteral("m")), std::pair(ticks, ticks > 0));
        if (auto *bubble = qobject_cast<JbBubble *>(s.row(QStringLiteral("m"))->content()))
            QCOMPARE(bubble->info().ticks, ticks);
    }
};

ZINDLE_TEST(TestMessageRows)
#include "tst_message_rows.moc"
