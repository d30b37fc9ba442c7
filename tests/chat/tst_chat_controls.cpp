// The controls of the chat's small widgets, driven from the keyboard as a user without
// a mouse would: the voice draft bar's delete, play and send, the rows of the mention
// picker, and a bar's long press. Each is reached with Tab, pressed with Space or Enter,
// and read out under its name; the picker keeps the row the keyboard is on in sight.

#include "test_main.h"

#include "chat/chat_widgets.h"
#include "core/lang.h"
#include "ui/kit/voice_bubble.h"
#include "ui/ui_fixture.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QApplication>
#include <QTest>

#include <functional>
#include <memory>

using namespace mv;

namespace {

// A player that tells what it is told to.
class FakePlayback : public VoicePlayback {
public:
    QString key;
    bool on = false;
    QString currentKey() const override { return key; }
    bool isPlaying() const override { return on; }
    double progress() const override { return 0.5; }
    void toggleUrl(const QString &, const QString &) override {}
    void play(const QString &k, bool playing)
    {
        key = k;
        on = playing;
        emit changed();
    }
};

// What the controls did.
struct Taps {
    int deletes = 0, plays = 0, sends = 0;
    QStringList picked;
    QList<int> hovered;
};

// A window holding the widget under test after a plain focusable widget the keyboard
// starts on.
struct Stage {
    QWidget top;
    QWidget *before = nullptr;
    Stage()
    {
        before = new QWidget(&top);
        before->setFocusPolicy(Qt::StrongFocus);
        before->setGeometry(0, 0, 10, 10);
    }
    bool show()
    {
        top.resize(420, 420);
        top.show();
        if (!QTest::qWaitForWindowExposed(&top))
            return false;
        before->setFocus();
        return true;
    }
    // Tabs from the first widget until the control has the keyboard (at most `most` keys).
    bool tabTo(QWidget *control, int most = 12)
    {
        for (int i = 0; i < most && !control->hasFocus(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return control->hasFocus();
    }
};

VoiceDraftBar *voiceBar(Stage &stage, Taps &taps, std::shared_ptr<VoicePlayback> playback = {})
{
    auto *bar = new VoiceDraftBar(&stage.top);
    bar->setDraft(
        75, std::move(playback), [&taps] { ++taps.plays; }, [&taps] { ++taps.deletes; }, [&taps] { ++taps.sends; });
    bar->setGeometry(0, 20, 360, 56);
    return bar;
}

QList<Mention> people(int count)
{
    QList<Mention> out{Mention{QLatin1String(kMentionAll), L("所有人"), L("所有人"), {}, {}},
                       Mention{QStringLiteral("u1"), QStringLiteral("Alice"), QStringLiteral("Alice"), {}, L("群主")},
                       Mention{QStringLiteral("u2"), QStringLiteral("阿兰"), QStringLiteral("Alan Wu"), {}, {}}};
    for (int i = int(out.size()); i < count; ++i)
        out << Mention{QStringLiteral("p%1").arg(i), QStringLiteral("Person %1").arg(i), {}, {}, {}};
    return out.mid(0, count);
}

MentionPanel *mentionPanel(Stage &stage, Taps &taps, int count)
{
    auto *panel = new MentionPanel(&stage.top);
    panel->onPick = [&taps](const Mention &m) { taps.picked << m.userID; };
    panel->onHover = [&taps, panel](int i) {
        taps.hovered << i;
        panel->setRows(panel->rows(), i); // as the conversation redraws on a hover
    };
    panel->setRows(people(count), 0);
    panel->setGeometry(0, 20, 400, panel->panelHeight() + 10);
    return panel;
}

using Pick = std::function<QWidget *(Stage &, Taps &)>;

} // namespace

Q_DECLARE_METATYPE(Pick)

class TestChatControls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { uitest::useSourceTexts(); }
    void cleanup() { mvApplyLang(MvLang::zh); }

    // Each control × each key that presses it: the control's own action runs once, and
    // nothing else does.
    void keysPressTheControl_data()
    {
        QTest::addColumn<Pick>("pick");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("did");
        const QList<std::pair<const char *, int>> keys{
            {"Space", Qt::Key_Space}, {"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}};
        const Pick del = [](Stage &s, Taps &t) -> QWidget * { return voiceBar(s, t)->deleteButton(); };
        const Pick play = [](Stage &s, Taps &t) -> QWidget * { return voiceBar(s, t)->playButton(); };
        const Pick send = [](Stage &s, Taps &t) -> QWidget * { return voiceBar(s, t)->sendButton(); };
        const Pick everyone = [](Stage &s, Taps &t) -> QWidget * { return mentionPanel(s, t, 3)->rowControl(0); };
        const Pick owner = [](Stage &s, Taps &t) -> QWidget * { return mentionPanel(s, t, 3)->rowControl(1); };
        const Pick farDown = [](Stage &s, Taps &t) -> QWidget * { return mentionPanel(s, t, 9)->rowControl(8); };
        for (const auto &[keyName, key] : keys) {
            const auto row = [&](const char *control, const Pick &pick, const QString &name, const char *did) {
                QTest::addRow("%s, %s", control, keyName) << pick << key << name << QString::fromLatin1(did);
            };
            row("voice draft delete", del, QStringLiteral("删除"), "delete");
            row("voice draft play", play, QStringLiteral("播放"), "play");
            row("voice draft send", send, QStringLiteral("发送"), "send");
            row("mention everyone", everyone, QStringLiteral("所有人"), "pick:AtAllTag");
            row("mention the owner", owner, QStringLiteral("Alice 群主"), "pick:u1");
            row("mention out of sight", farDown, QStringLiteral("Person 8"), "pick:p8");
        }
    }
    void keysPressTheControl()
    {
        QFETCH(Pick, pick);
        QFETCH(int, key);
        QFETCH(QString, name);
        QFETCH(QString, did);
        Stage stage;
        Taps taps;
        QWidget *control = pick(stage, taps);
        QVERIFY(control);
        QVERIFY(stage.show());
        QVERIFY(stage.tabTo(control));
        QTest::keyClick(control, Qt::Key(key));
        QStringList done;
        done << QStringList(taps.deletes, QStringLiteral("delete")) << QStringList(taps.plays, QStringLiteral("play"))
             << QStringList(taps.sends, QStringLiteral("send"));
        for (const QString &id : std::as_const(taps.picked))
            done << QStringLiteral("pick:") + id;
        QCOMPARE(done, QStringList{did});

        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(control);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::Button);
        QCOMPARE(a->text(QAccessible::Name), name);
    }

    // The bar's names follow the language, and the clip's follows the player.
    void voiceDraftNames_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QStringList>("idle");
        QTest::addColumn<QString>("playing");
        QTest::newRow("Chinese") << int(MvLang::zh) << QStringList{"删除", "播放", "发送"} << "暂停";
        QTest::newRow("English") << int(MvLang::en) << QStringList{"Delete", "Play", "Send"} << "Pause";
    }
    void voiceDraftNames()
    {
        QFETCH(int, lang);
        QFETCH(QStringList, idle);
        QFETCH(QString, playing);
        mvApplyLang(MvLang(lang));
        Stage stage;
        Taps taps;
        auto player = std::make_shared<FakePlayback>();
        VoiceDraftBar *bar = voiceBar(stage, taps, player);
        const auto names = [bar] {
            return QStringList{bar->deleteButton()->label(), bar->playButton()->label(), bar->sendButton()->label()};
        };
        QCOMPARE(names(), idle);
        player->play(QStringLiteral("voice-draft"), true);
        QVERIFY(bar->playing());
        QCOMPARE(bar->playButton()->label(), playing);
        player->play(QStringLiteral("some other clip"), true); // another voice plays, not the draft
        QCOMPARE(names(), idle);
    }

    // A draft without an action shows the control inactive: the keyboard passes it by.
    void aVoiceDraftControlWithoutActionIsSkipped()
    {
        Stage stage;
        auto *bar = new VoiceDraftBar(&stage.top);
        int sends = 0;
        bar->setDraft(3, nullptr, [] {}, {}, [&sends] { ++sends; });
        bar->setGeometry(0, 20, 360, 56);
        QVERIFY(stage.show());
        QCOMPARE(bar->deleteButton()->focusPolicy(), Qt::NoFocus);
        QTest::keyClick(stage.before, Qt::Key_Tab);
        QVERIFY(bar->playButton()->hasFocus());
        QTest::mouseClick(bar->sendButton(), Qt::LeftButton);
        QCOMPARE(sends, 1);
    }

    // The keyboard on a row highlights it and scrolls it into the card; the pointer over
    // a row highlights it, a click picks it.
    void mentionRowsFollowKeyboardAndPointer()
    {
        Stage stage;
        Taps taps;
        MentionPanel *panel = mentionPanel(stage, taps, 9);
        QVERIFY(stage.show());
        QVERIFY(panel->panelHeight() < 9 * 52); // the card scrolls
        MvPressable *last = panel->rowControl(8);
        QVERIFY(!panel->rect().contains(last->geometry())); // out of sight at first
        QVERIFY(stage.tabTo(last));
        QCOMPARE(panel->index(), 8);
        QCOMPARE(taps.hovered.last(), 8);
        QVERIFY(panel->rect().contains(last->geometry()));
        QVERIFY(!panel->rowControl(0)->geometry().intersects(panel->rect().adjusted(0, 10, 0, 0)));

        QTest::keyClick(last, Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY(panel->rowControl(7)->hasFocus());
        QCOMPARE(panel->index(), 7);

        MvPressable *seventh = panel->rowControl(6);
        QTest::mouseMove(seventh, seventh->rect().center());
        QTRY_COMPARE(panel->index(), 6);
        QTest::mouseClick(seventh, Qt::LeftButton, {}, seventh->rect().center());
        QCOMPARE(taps.picked, QStringList{QStringLiteral("p6")});
    }

    // A bar's long press (the pin bar's list of pins) has its keyboard way: the menu key
    // or Shift+F10 on the focused bar. A right click is no long press.
    void barLongPressFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("longPresses");
        QTest::addColumn<int>("taps");
        QTest::newRow("Shift+F10") << "shift-f10" << 1 << 0;
        QTest::newRow("menu key") << "menu" << 1 << 0;
        QTest::newRow("F10 alone") << "f10" << 0 << 0;
        QTest::newRow("right click") << "right" << 0 << 0;
        QTest::newRow("Space taps") << "space" << 0 << 1;
    }
    void barLongPressFromTheKeyboard()
    {
        QFETCH(QString, input);
        QFETCH(int, longPresses);
        QFETCH(int, taps);
        Stage stage;
        int tapped = 0, held = 0;
        auto *bar = new ChatBar(QStringLiteral("置顶消息"), [&tapped] { ++tapped; }, &stage.top);
        bar->onLongPress = [&held] { ++held; };
        bar->setGeometry(0, 20, 360, 52);
        QVERIFY(stage.show());
        QVERIFY(stage.tabTo(bar));
        if (input == QLatin1String("shift-f10")) {
            QTest::keyClick(bar, Qt::Key_F10, Qt::ShiftModifier);
        } else if (input == QLatin1String("f10")) {
            QTest::keyClick(bar, Qt::Key_F10);
        } else if (input == QLatin1String("space")) {
            QTest::keyClick(bar, Qt::Key_Space);
        } else {
            const bool menu = input == QLatin1String("menu");
            QContextMenuEvent event(menu ? QContextMenuEvent::Keyboard : QContextMenuEvent::Mouse, bar->rect().center(),
                                    bar->mapToGlobal(bar->rect().center()));
            QApplication::sendEvent(bar, &event);
        }
        QCOMPARE(held, longPresses);
        QCOMPARE(tapped, taps);
    }

    // Fewer rows leave no control behind for the keyboard to find.
    void mentionRowsShrink()
    {
        Stage stage;
        Taps taps;
        MentionPanel *panel = mentionPanel(stage, taps, 5);
        QVERIFY(stage.show());
        panel->setRows(people(2), 4);
        QCOMPARE(panel->index(), 1);
        QVERIFY(!panel->rowControl(2));
        QVERIFY(stage.tabTo(panel->rowControl(1)));
        QTest::keyClick(panel->rowControl(1), Qt::Key_Tab);
        QVERIFY(!panel->isAncestorOf(QApplication::focusWidget()));
    }
};

ZINDLE_TEST(TestChatControls)
#include "tst_chat_controls.moc"
