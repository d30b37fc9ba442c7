// Rules the sources keep because of the compiler they are built with.
//
// GCC 12 (Debian 12's compiler) destroys the temporary made by a conditional operator
// inside a co_await expression twice: `co_await f(c ? L("a") : L("b"))` drops the
// string's reference count one time too many, and a translated text shared with the
// language table is freed while still in use (seen as a crash after a confirm dialog).
// The value is named before the co_await instead. This test finds the pattern in the
// sources.
//
// A coroutine keeps its parameters in its frame, but a reference parameter keeps only
// the reference: `QCoro::Task<> f(const QString &path)` called with a temporary, or
// from a function object whose copies die when it returns, reads freed memory once it
// resumes (seen as heap corruption and a crash in painting). Coroutines take what they
// are given by value. A non-const lvalue reference is left alone: no temporary binds to
// it, and it names a long-lived object the caller keeps (a service, a counter in a
// test), the same as `this` does for a member coroutine.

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

// Whether one parameter (its default value aside) is a reference a temporary binds to:
// a const lvalue reference or an rvalue (or forwarding) reference. Brackets of template
// arguments and function types are skipped, so `std::function<void(const QString &)>`
// by value is fine.
bool takesByReference(QStringView parameter)
{
    int depth = 0;
    bool isConst = false;
    for (qsizetype i = 0; i < parameter.size(); ++i) {
        const QChar c = parameter[i];
        if (c == u'<' || c == u'(' || c == u'[' || c == u'{')
            ++depth;
        else if (c == u'>' || c == u')' || c == u']' || c == u'}')
            --depth;
        else if (depth > 0)
            continue;
        else if (c == u'=')
            return false;
        else if (c == u'&')
            return isConst || (i + 1 < parameter.size() && parameter[i + 1] == u'&');
        else if (parameter.mid(i).startsWith(QLatin1String("const")) && (i == 0 || !parameter[i - 1].isLetterOrNumber())
                 && (i + 5 >= parameter.size() || !(parameter[i + 5].isLetterOrNumber() || parameter[i + 5] == u'_')))
            isConst = true;
    }
    return false;
}

// Whether a parameter list (the text between its brackets) holds such a parameter.
bool listTakesByReference(QStringView list)
{
    int depth = 0;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= list.size(); ++i) {
        const QChar c = i < list.size() ? list[i] : QChar(u',');
        if (c == u'<' || c == u'(' || c == u'[' || c == u'{')
            ++depth;
        else if (c == u'>' || c == u')' || c == u']' || c == u'}')
            --depth;
        else if (c == u',' && depth == 0) {
            if (takesByReference(list.mid(from, i - from)))
                return true;
            from = i + 1;
        }
    }
    return false;
}

// The functions and lambdas returning a QCoro::Task that take a parameter by a reference
// a temporary binds to: `QCoro::Task<...> name(...)` and `(...) -> QCoro::Task<...>`.
QStringList referenceParameters(const QString &source)
{
    const QString text = withoutComments(source);
    QStringList found;
    static const QRegularExpression task(QStringLiteral("\\bQCoro::Task\\s*<"));
    static const QRegularExpression name(QStringLiteral("\\s*[A-Za-z_][A-Za-z_0-9:~]*\\s*\\("));
    static const QRegularExpression trailing(QStringLiteral("\\)\\s*(?:mutable\\s*)?(?:noexcept\\s*)?->\\s*$"));
    auto it = task.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        bool flagged = false;
        // A named function: the return type's brackets, the name, the parameter list.
        qsizetype i = m.capturedEnd();
        for (int depth = 1; depth > 0 && i < text.size(); ++i)
            depth += text[i] == u'<' ? 1 : text[i] == u'>' ? -1 : 0;
        const auto named = name.match(text, i, QRegularExpression::NormalMatch,
                                      QRegularExpression::AnchorAtOffsetMatchOption);
        if (named.hasMatch()) {
            qsizetype end = named.capturedEnd();
            for (int depth = 1; depth > 0 && end < text.size(); ++end)
                depth += text[end] == u'(' ? 1 : text[end] == u')' ? -1 : 0;
            const qsizetype from = named.capturedEnd();
            flagged = listTakesByReference(QStringView(text).mid(from, end - 1 - from));
        }
        // A trailing return type (a lambda's): the parameter list before the arrow.
        const qsizetype before = qMax<qsizetype>(0, m.capturedStart() - 400);
        const auto arrow = trailing.match(text.mid(before, m.capturedStart() - before));
        if (!flagged && arrow.hasMatch()) {
            const qsizetype close = before + arrow.capturedStart();
            qsizetype open = close - 1;
            for (int depth = 1; depth > 0 && open >= 0; --open)
                depth += text[open] == u')' ? 1 : text[open] == u'(' ? -1 : 0;
            flagged = listTakesByReference(QStringView(text).mid(open + 2, close - open - 2));
        }
        if (flagged) {
            const qsizetype line = text.left(m.capturedStart()).count(u'\n') + 1;
            found << QStringLiteral("line %1: %2").arg(line).arg(text.mid(m.capturedStart(), 120).simplified());
        }
    }
    return found;
}

// The hits of a rule over the sources of the project, by file and line.
QStringList sourceHits(QStringList (*rule)(const QString &))
{
    QStringList found;
    for (const char *folder : {"app", "runner", "devserver", "embed", "tests", "bench"}) {
        QDirIterator it(QStringLiteral(ZINDLE_SOURCE_DIR "/") + QLatin1String(folder),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QLatin1String("/tst_coroutine_sources.cpp")))
                continue; // this file's own tables spell the patterns out
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                found << path + QLatin1String(" unreadable");
                continue;
            }
            for (const QString &hit : rule(QString::fromUtf8(file.readAll())))
                found << path.mid(int(qstrlen(ZINDLE_SOURCE_DIR)) + 1) + QLatin1Char(' ') + hit;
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
        const QStringList found = sourceHits(conditionalAwaits);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

    void referenceParameterIsFound_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("found");
        QTest::newRow("const reference") << QStringLiteral("QCoro::Task<> f(const QString &x);") << 1;
        QTest::newRow("by value") << QStringLiteral("QCoro::Task<> f(QString x);") << 0;
        QTest::newRow("const after the type") << QStringLiteral("QCoro::Task<> f(QString const &x);") << 1;
        QTest::newRow("forwarding") << QStringLiteral("template <typename F>\nQCoro::Task<> f(F &&fn);") << 1;
        QTest::newRow("later parameter")
            << QStringLiteral("QCoro::Task<std::optional<Clip>> Trim::run(QString path, int from,\n"
                              "    const QMap<QString, int> &sizes, bool mute = false) const\n{") << 1;
        QTest::newRow("default value") << QStringLiteral("QCoro::Task<bool> f(QByteArray b = {}, int n = 1 & 2);") << 0;
        QTest::newRow("function type by value")
            << QStringLiteral("QCoro::Task<> f(std::function<void(const QString &key)> open);") << 0;
        QTest::newRow("function by const reference")
            << QStringLiteral("QCoro::Task<> f(const std::function<void()> &open);") << 1;
        QTest::newRow("service by lvalue reference") << QStringLiteral("QCoro::Task<> f(SocialApi &api, Moment m);") << 0;
        QTest::newRow("lambda") << QStringLiteral("auto g = [](const Thread &t) -> QCoro::Task<void> { co_return; };") << 1;
        QTest::newRow("mutable lambda")
            << QStringLiteral("auto g = [s](QString t, TextMessage &&m) mutable -> QCoro::Task<> { co_return; };") << 1;
        QTest::newRow("lambda by value")
            << QStringLiteral("auto g = [&out](QString t, int &count) -> QCoro::Task<> { co_return; };") << 0;
        QTest::newRow("function type") << QStringLiteral("std::function<QCoro::Task<>(const QString &)> pick;") << 0;
        QTest::newRow("a task variable") << QStringLiteral("QCoro::Task<> run = f(x);") << 0;
        QTest::newRow("other function") << QStringLiteral("void f(const QString &x);") << 0;
        QTest::newRow("in a comment") << QStringLiteral("// QCoro::Task<> f(const QString &x);") << 0;
    }
    void referenceParameterIsFound()
    {
        QFETCH(QString, text);
        QTEST(int(referenceParameters(text).size()), "found");
    }

    void coroutinesTakeTheirParametersByValue()
    {
        const QStringList found = sourceHits(referenceParameters);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }
};

ZINDLE_TEST(TestCoroutineSources)
#include "tst_coroutine_sources.moc"
