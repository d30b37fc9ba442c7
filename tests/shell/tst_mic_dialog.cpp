// The microphone dialog says what this desktop has: no per-program microphone switch
// and no settings page to open from the program, so it names where the sound settings
// choose and unmute the input, and offers only its close button. In English and in
// Chinese.

#include "test_main.h"
#include "ui/ui_fixture.h"

#include "core/lang.h"
#include "services/media_consent.h"
#include "ui/kit/jb_dialog_frame.h"

#include <QTest>

using namespace mv;

Q_DECLARE_METATYPE(mv::MvLang)

class TestMicDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { uitest::useSourceTexts(); }
    void cleanup() { mvApplyLang(MvLang::zh); }

    void saysWhatThisDesktopHas_data()
    {
        QTest::addColumn<MvLang>("lang");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("Chinese") << MvLang::zh << QStringLiteral("需要麦克风权限")
                                 << QStringLiteral("录语音要用麦克风。请在系统设置里允许 Zindle 使用麦克风。\n\n"
                                                   "位置：系统设置 → 声音 → 输入，选好麦克风并确认没有静音。")
                                 << QStringList{QStringLiteral("知道了")};
        QTest::newRow("English") << MvLang::en << QStringLiteral("Microphone access needed")
                                 << QStringLiteral("Voice messages need the microphone. Please allow Zindle to use the "
                                                   "microphone in System Settings.\n\nWhere: System Settings → Sound → "
                                                   "Input. Choose your microphone and make sure it isn't muted.")
                                 << QStringList{QStringLiteral("Got it")};
    }
    void saysWhatThisDesktopHas()
    {
        QFETCH(MvLang, lang);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QStringList, buttons);
        mvApplyLang(lang);
        uitest::Stage stage;
        auto out = uitest::run(showMicSettings(stage.root, L("录语音要用麦克风。请在系统设置里允许 Zindle 使用麦克风。")));
        settleFrames();
        auto *dialog = qobject_cast<JbDialog *>(stage.nav->current()->page());
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), title);
        QCOMPARE(dialog->body(), body);
        QCOMPARE(dialog->scriptLabels(), buttons);
        // Nothing of another system's settings, and no button that would do nothing.
        QVERIFY(!dialog->body().contains(QStringLiteral("隐私")));
        QVERIFY(!dialog->body().contains(QStringLiteral("Privacy")));
        QVERIFY(!dialog->scriptLabels().contains(L("去设置")));
        QCOMPARE(micSettingsPlace(), body.section(QStringLiteral("\n\n"), 1));
        dialog->buttons().first()->click();
        QTRY_VERIFY(out->done);
    }
};

ZINDLE_TEST(TestMicDialog)
#include "tst_mic_dialog.moc"
