// The URL-scheme registration: the desktop entry that makes the program the handler of
// "zindle-test" links, with the program's path quoted safely.

#include "test_main.h"

#include "platform/url_scheme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

namespace pf = mv::platform;

class TestUrlScheme : public QObject {
    Q_OBJECT
private slots:
    // Qt's test mode moves the standard writable folders to separate ones. It has to be on before
    // a test asks for the entry's path, because the tests write and delete that file.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void execArgument_data();
    void execArgument();
    void entryText();
    void registrationWritesTheEntry();
    void handlerAskedOnlyWhenTheEntryChanges_data();
    void handlerAskedOnlyWhenTheEntryChanges();
};

// Two layers of escaping apply, first for the quoted argument and then for the string value in the
// file. A double quote becomes \" and then \\", and a single backslash becomes two and then four.
// An empty result means the path is refused.
void TestUrlScheme::execArgument_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << "/opt/zindle/zindle" << "\"/opt/zindle/zindle\"";
    QTest::newRow("space") << "/home/a b/zindle" << "\"/home/a b/zindle\"";
    // The expected text holds two backslashes before the quote; the C++ literal doubles them once
    // more.
    QTest::newRow("double quote") << "/tmp/a\"b" << "\"/tmp/a\\\\\"b\"";
    QTest::newRow("dollar and backtick") << "/tmp/$x`y" << "\"/tmp/\\\\$x\\\\`y\"";
    QTest::newRow("backslash becomes four") << "/tmp/a\\b" << "\"/tmp/a\\\\\\\\b\"";
    // A single percent sign would start a field code such as %u in an Exec line.
    QTest::newRow("percent doubled") << "/tmp/100%/z" << "\"/tmp/100%%/z\"";
    // A line break would end the Exec value and let the rest of the path be read as a key of its
    // own.
    QTest::newRow("line break refused") << "/tmp/a\nExec=evil" << "";
    QTest::newRow("tab refused") << "/tmp/a\tb" << "";
}

void TestUrlScheme::execArgument()
{
    QFETCH(QString, path);
    QTEST(pf::DesktopExecArgument(path), "quoted");
}

void TestUrlScheme::entryText()
{
    const QString text = pf::DesktopEntryText(QStringLiteral("/opt/zindle/zindle"), QStringLiteral("/opt/zindle/z.png"));
    QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // The line breaks on both sides make the check cover the whole line. The %u stands outside the
    // quotes, where the desktop replaces it with the link.
    QVERIFY(text.contains(QStringLiteral("\nExec=\"/opt/zindle/zindle\" %u\n")));
    QVERIFY(text.contains(QStringLiteral("\nMimeType=x-scheme-handler/zindle-test;\n")));
    QVERIFY(text.contains(QStringLiteral("\nName=Zindle 测试\n")));
    QVERIFY(text.contains(QStringLiteral("\nNoDisplay=true\n")));
    // A program path that cannot be written safely registers nothing.
    QCOMPARE(pf::DesktopEntryText(QStringLiteral("/opt/z\nTerminal=true"), {}), QString());
    // Refused although it has no special character: the program path must be absolute.
    QCOMPARE(pf::DesktopEntryText(QStringLiteral("relative/zindle"), {}), QString());
    // An icon path with a line break is left out rather than written.
    QVERIFY(!pf::DesktopEntryText(QStringLiteral("/opt/zindle"), QStringLiteral("/x\ny")).contains(QStringLiteral("Icon=")));
}

void TestUrlScheme::registrationWritesTheEntry()
{
    const QString path = pf::DesktopEntryPath();
    // Starts without an entry, so the text read below can only come from this registration.
    QFile::remove(path);
    QVERIFY(pf::RegisterUrlScheme(QStringLiteral("/opt/zindle/zindle"), QString()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), pf::DesktopEntryText(QStringLiteral("/opt/zindle/zindle"), QString()));
    // The same QFile is opened again below, and opening one that is still open fails.
    file.close();
    // Every start writes it again when the program moved.
    QVERIFY(pf::RegisterUrlScheme(QStringLiteral("/srv/zindle/zindle"), QString()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("Exec=\"/srv/zindle/zindle\" %u"));
    QFile::remove(path);
}

void TestUrlScheme::handlerAskedOnlyWhenTheEntryChanges_data()
{
    QTest::addColumn<QString>("before"); // the entry on disk before; "(none)": missing
    QTest::addColumn<bool>("asked");
    const QString program = QStringLiteral("/opt/zindle/zindle");
    QTest::newRow("missing") << "(none)" << true;
    // An entry that already equals the wanted text is the one case in which the desktop is not
    // asked again.
    QTest::newRow("current") << pf::DesktopEntryText(program, QString()) << false;
    QTest::newRow("the program moved") << pf::DesktopEntryText(QStringLiteral("/srv/zindle/zindle"), QString()) << true;
    // Loses its last three characters, so an entry that only begins like the right one still
    // counts as changed.
    QTest::newRow("cut short") << pf::DesktopEntryText(program, QString()).chopped(3) << true;
}

void TestUrlScheme::handlerAskedOnlyWhenTheEntryChanges()
{
    QFETCH(QString, before);
    const QString program = QStringLiteral("/opt/zindle/zindle");
    const QString path = pf::DesktopEntryPath();
    QFile::remove(path);
    // Runs on early returns too, as when a check fails. The starter set below refers to the local
    // list, so it must not stay set after the test.
    const auto cleanUp = qScopeGuard([&] {
        QFile::remove(path);
        pf::SetDefaultHandlerStarterForTests(nullptr);
    });
    if (before != QLatin1String("(none)")) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file object ends with this block, which flushes and closes it before the
        // registration looks at the entry.
        file.write(before.toUtf8());
    }
    QStringList handler;
    // Notes the desktop file's name in place of starting anything on the system.
    pf::SetDefaultHandlerStarterForTests([&](const QString &name) { handler << name; });
    QVERIFY(pf::RegisterUrlScheme(program, QString()));
    QFETCH(bool, asked);
    QCOMPARE(handler, asked ? QStringList{QStringLiteral("zindle-test.desktop")} : QStringList{});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Whatever was there before, and whether or not the handler was asked, the full current entry
    // is on disk afterwards.
    QCOMPARE(QString::fromUtf8(file.readAll()), pf::DesktopEntryText(program, QString()));
}

ZINDLE_TEST(TestUrlScheme)
#include "tst_url_scheme.moc"
