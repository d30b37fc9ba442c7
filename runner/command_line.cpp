/*
 * Reads the raw argument vector into UTF-8 byte strings and answers questions about one stored
 * argument list. SetOwnArguments fills that list; until then QuitRequested reports false and
 * PendingDeepLink is empty. Both delegate to functions that take a list, so HasArg and
 * DeepLinkFromArgs work on any arguments.
 */
#include "command_line.h"
#include "runner_identity.h"

#include <QStringDecoder>

namespace mv {

QList<QByteArray> CommandLineArguments(int argc, const char *const *argv)
{
    QList<QByteArray> out;
    for (int i = 1; i < argc; ++i) {
        const char *raw = argv[i] ? argv[i] : "";
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(QByteArray(raw));
        // The decoder runs during the conversion to QString above, so its error state means
        // nothing before that.
        if (decoder.hasError()) {
            out << QByteArray();
            continue;
        }
        if (text.size() > 32767) {
            text.truncate(32767);
            // A cut between the halves of a surrogate pair leaves a lone high half; dropping it
            // gives 32,766 units.
            if (text.back().isHighSurrogate())
                text.chop(1);
        }
        out << text.toUtf8();
    }
    return out;
}

namespace {
QStringList &ownArguments()
{
    static QStringList args;
    return args;
}
} // namespace

void SetOwnArguments(const QStringList &arguments) { ownArguments() = arguments; }

const QStringList &OwnArguments() { return ownArguments(); }

bool HasArg(const QStringList &arguments, QStringView switchName)
{
    for (const QString &arg : arguments) {
        if (QStringView(arg).compare(switchName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool QuitRequested() { return HasArg(OwnArguments(), u"--quit"); }

QString DeepLinkFromArgs(const QStringList &arguments)
{
    const QString prefix = QString::fromUtf8(kUrlScheme) + QLatin1Char(':');
    for (const QString &arg : arguments) {
        if (arg.size() >= prefix.size() && QStringView(arg).left(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0)
            return arg;
    }
    return {};
}

QByteArray PendingDeepLink() { return DeepLinkFromArgs(OwnArguments()).toUtf8(); }

} // namespace mv
