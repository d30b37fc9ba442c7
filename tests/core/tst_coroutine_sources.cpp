// Rules the sources keep because of the compiler they are built with.
//
// GCC 12 (Debian 12's compiler) destroys the temporary made by a conditional operator
// inside a co_await expression twice: `co_await f(c ? L("a") : L("b"))` drops the
// string's reference count one time too many, and a translated text shared with the
// language table is freed while still in use (seen as a crash after a confirm dialog).
// The value is named before the co_await instead. This test finds the pattern in the
// sources.

#include "test_main.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

// The co_await statements of a source text that hold a conditional operator: from the
// keyword to the end of the expression (a semicolon, a brace or an unmatched closing
// bracket), skipping string and character literals, comments and lambda bodies.
// The text with its comments blanked (line breaks kept), so that a comment naming the
// keyword or holding a question mark counts for nothing.
QString withoutComments(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"' || c == u'\'') {
            for (++i; i < text.size() && text[i] != c && text[i] != u'\n'; ++i)
                if (text[i] == u'\\')
                    ++i;
        } else if (c == u'/' && i + 1 < text.size() && text[i + 1] == u'/') {
            for (; i < text.size() && text[i] != u'\n'; ++i)
                text[i] = u' ';
        } else if (c == u'/' && i + 1 < text.size() && text[i + 1] == u'*') {
            for (; i < text.size() && !(text[i] == u'*' && i + 1 < text.size() && text[i + 1] == u'/'); ++i)
                if (text[i] != u'\n')
                    text[i] = u' ';
            if (i + 1 < text.size())
                text[i] = text[i + 1] = u' ';
        }
    }
    return text;
}

QStringList conditionalAwaits(const QString &source)
{
    const QString text = withoutComments(source);
    QStringList found;
    static const QRegularExpression keyword(QStringLiteral("\\bco_await\\b"));
    auto it = keyword.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        int depth = 0;
        bool conditional = false;
        qsizetype i = m.capturedEnd();
        for (; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == u'"' || c == u'\'') {
                for (++i; i < text.size() && text[i] != c; ++i)
                    if (text[i] == u'\\')
                        ++i;
                continue;
            }
            if (c == u'{' && depth > 0) {
                // A lambda's body among the arguments: its own statements.
                int braces = 1;
                while (braces > 0 && ++i < text.size())
                    braces += text[i] == u'{' ? 1 : text[i] == u'}' ? -1 : 0;
                continue;
            }
            if (c == u'(' || c == u'[')
                ++depth;
            else if (c == u')' || c == u']') {
                if (--depth < 0)
                    break;
            } else if ((c == u';' || c == u'{') && depth == 0)
                break;
            else if (c == u'?' && i + 1 < text.size() && text[i + 1].isSpace() && text[i - 1].isSpace())
                conditional = true;
        }
        if (conditional) {
            const qsizetype line = text.left(m.capturedStart()).count(u'\n') + 1;
            found << QStringLiteral("line %1: %2").arg(line).arg(text.mid(m.capturedStart(), 100).simplified());
        }
    }
    return found;
}

} // namespace

class TestCoroutineSources : public QObject {
    Q_OBJECT

private slots:
    void patternIsFound_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("found");
        QTest::newRow("conditional argument") << QStringLiteral("co_await f(a, c ? L(x) : y);") << 1;
        QTest::newRow("named first") << QStringLiteral("const QString b = c ? x : y;\nco_await f(a, b);") << 0;
        QTest::newRow("in a string") << QStringLiteral("co_await f(\"is it ? yes : no\");") << 0;
        QTest::newRow("in a comment") << QStringLiteral("co_await f(a, // c ? x : y\n b);") << 0;
        QTest::newRow("keyword in a comment") << QStringLiteral("// inside the co_await: c ? x : y") << 0;
        QTest::newRow("lambda body after") << QStringLiteral("co_await f([] { return c ? 1 : 2; });") << 0;
        QTest::newRow("two lines") << QStringLiteral("co_await f(a,\n    c ? x : y, d);") << 1;
    }
    void patternIsFound()
    {
        QFETCH(QString, text);
        QTEST(int(conditionalAwaits(text).size()), "found");
    }

    void noConditionalInsideACoAwait()
    {
        QStringList found;
        for (const char *folder : {"app", "runner", "devserver", "embed", "tests", "bench"}) {
            QDirIterator it(QStringLiteral(ZINDLE_SOURCE_DIR "/") + QLatin1String(folder),
                            {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (path.endsWith(QLatin1String("/tst_coroutine_sources.cpp")))
                    continue; // this file's own table spells the pattern out
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadOnly));
                for (const QString &hit : conditionalAwaits(QString::fromUtf8(file.readAll())))
                    found << path.mid(int(qstrlen(ZINDLE_SOURCE_DIR)) + 1) + QLatin1Char(' ') + hit;
            }
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }
};

ZINDLE_TEST(TestCoroutineSources)
#include "tst_coroutine_sources.moc"
