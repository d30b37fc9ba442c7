// The readers block of the message menu: faces of the first five readers, "..." past
// them, the empty text, the tap by mouse and by keyboard, and its spoken name.

#include "test_main.h"

#include "core/lang.h"
#include "home/message_actions_readers.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_text.h"

#include <QTest>

using namespace mv;

namespace {

// Builds count distinct readers numbered from 0: readersOf(7) gives u0 "Reader 0" up to u6 "Reader
// 6". With single-digit numbers no name is contained in another, which the substring checks on the
// spoken name rely on.
QList<SeenReader> readersOf(int count)
{
    QList<SeenReader> out;
    for (int i = 0; i < count; ++i)
        out.append(SeenReader{QStringLiteral("u%1").arg(i), QStringLiteral("Reader %1").arg(i), QString(), 1000 + i});
    return out;
}

// findChildren searches the whole tree and also returns hidden widgets, so a text counts as
// present as soon as its label exists, whether or not it is visible.
QStringList texts(const QWidget &w)
{
    QStringList out;
    for (const JbText *t : w.findChildren<JbText *>())
        out << t->text();
    return out;
}

} // namespace

class TestMessageActionsReaders : public QObject {
    Q_OBJECT
private slots:
    // Runs before every data row, so each one starts in zh whatever the one before it set.
    void init() { mvApplyLang(MvLang::zh); }
    // english() runs last and leaves en set, so the language is put back once more at the end.
    void cleanupTestCase() { mvApplyLang(MvLang::zh); }

    void faces_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("faces");
        QTest::addColumn<bool>("more");
        // Five is the boundary: it still fits without "...", while seven caps the faces at 5 and
        // adds it.
        QTest::newRow("none") << 0 << 0 << false;
        QTest::newRow("three") << 3 << 3 << false;
        QTest::newRow("five") << 5 << 5 << false;
        QTest::newRow("seven") << 7 << 5 << true;
    }
    void faces()
    {
        QFETCH(int, count);
        QFETCH(int, faces);
        QFETCH(bool, more);
        const QList<SeenReader> readers = readersOf(count);
        MenuReadersBlock block(readers, [] {});
        const QList<JbAvatar *> avatars = block.findChildren<JbAvatar *>();
        QCOMPARE(int(avatars.size()), faces);
        for (const JbAvatar *a : avatars)
            QCOMPARE(a->radius(), 14.0);
        QStringList firstIDs;
        for (int i = 0; i < faces; ++i)
            firstIDs << readers.at(i).userID;
        // Compares order as well as content: the faces must follow the order of the list passed
        // in.
        QCOMPARE(block.shownReaders(), firstIDs);
        QCOMPARE(block.hasMore(), more);
        const QStringList shownTexts = texts(block);
        QVERIFY(shownTexts.contains(QStringLiteral("谁看过")));
        QCOMPARE(shownTexts.contains(QStringLiteral("...")), more);
        QCOMPARE(shownTexts.contains(QStringLiteral("还没有其他人看过")), count == 0);
        // Read aloud: the heading and the shown names, never the hidden ones.
        QVERIFY(block.accessibleName().startsWith(QStringLiteral("谁看过")));
        // The last shown reader sits at faces - 1, "Reader 4" for seven. With no readers the index
        // would be -1, hence the guard.
        if (count > 0)
            QVERIFY(block.accessibleName().contains(readers.at(faces - 1).name));
        // The first hidden reader sits at index faces, "Reader 5" for seven. Without overflow that
        // index is past the end of the list.
        if (more)
            QVERIFY(!block.accessibleName().contains(readers.at(faces).name));
        if (more && qEnvironmentVariableIsSet("ZINDLE_GRAB")) {
            block.resize(260, block.sizeHint().height());
            block.grab().save(QStringLiteral("/tmp/readers_block_zh.png"));
        }
    }

    // The faces never take the press: a click on one, Space and Enter all open.
    void opens_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("click on a face") << "face";
        QTest::newRow("space") << "space";
        QTest::newRow("enter") << "enter";
    }
    void opens()
    {
        QFETCH(QString, how);
        int taps = 0;
        // The callback holds taps by reference, so the counter is declared before the block and
        // outlives it.
        MenuReadersBlock block(readersOf(7), [&taps] { ++taps; });
        block.resize(block.sizeHint().expandedTo(QSize(240, 60)));
        block.show();
        QVERIFY(QTest::qWaitForWindowExposed(&block));
        if (how == QLatin1String("face")) {
            // value() gives null instead of asserting when there are fewer than three faces, and
            // the next check stops the test before the pointer is used.
            const JbAvatar *face = block.findChildren<JbAvatar *>().value(2);
            QVERIFY(face);
            const QPoint at = face->mapTo(&block, face->rect().center());
            // mouseClick below delivers straight to the block, so it would pass even if a face
            // took real presses. This check covers that: childAt skips children that are
            // transparent to the mouse, so null means the press lands on the block itself.
            QCOMPARE(block.childAt(at), nullptr);
            QTest::mouseClick(&block, Qt::LeftButton, {}, at);
        } else {
            block.setFocus(Qt::TabFocusReason);
            QVERIFY(block.hasFocus());
            QTest::keyClick(&block, how == QLatin1String("space") ? Qt::Key_Space : Qt::Key_Return);
        }
        // Exactly one, so an input that fires on both press and release fails too.
        QCOMPARE(taps, 1);
    }

    void english()
    {
        // init() has just set zh, so the switch comes before the block is built.
        mvApplyLang(MvLang::en);
        MenuReadersBlock block({}, [] {});
        QVERIFY(!texts(block).contains(QStringLiteral("还没有其他人看过")));
        QVERIFY(!block.accessibleName().contains(QStringLiteral("谁看过")));
        if (qEnvironmentVariableIsSet("ZINDLE_GRAB")) {
            block.resize(260, block.sizeHint().height());
            block.grab().save(QStringLiteral("/tmp/readers_block_en.png"));
        }
    }
};

ZINDLE_TEST(TestMessageActionsReaders)
#include "tst_message_actions_readers.moc"
