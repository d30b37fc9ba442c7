#include "command_line.h"

#include <QString>
#include <QStringDecoder>

namespace mv {

QList<QByteArray> CommandLineArguments(int argc, const char *const *argv)
{
    QList<QByteArray> out;
    for (int i = 1; i < argc; ++i) {
        const char *raw = argv[i] ? argv[i] : "";
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(QByteArray(raw));
        if (decoder.hasError()) {
            out << QByteArray();
            continue;
        }
        if (text.size() > 32767) {
            text.truncate(32767);
            if (text.back().isHighSurrogate())
                text.chop(1);
        }
        out << text.toUtf8();
    }
    return out;
}

} // namespace mv
