// The small social rules shared by the home controller and its screens.

#include "home/home_social.h"

#include "core/lang.h"

#include <QWidget>

namespace mv {

namespace {

constexpr int kGreetingMax = 100;

} // namespace

QString greetingLine(const TextMessage &first)
{
    QString text = first.text();
    text.replace(QChar(u'\n'), QChar(u' '));
    text = text.trimmed();
    QString line = text;
    if (first.isMedia()) {
        // The media label alone (the text field of a media message is its caption).
        const QString label = first.copyWith({.text = QString()}).mediaLabel();
        line = text.isEmpty() ? label : label + QChar(u' ') + text;
    }
    line = line.trimmed();
    if (line.isEmpty())
        return L("申请添加您为好友");
    const QList<uint> points = line.toUcs4();
    if (points.size() <= kGreetingMax)
        return line;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), kGreetingMax)
           + QStringLiteral("…");
}

QCoro::Task<std::optional<RefuseChoice>> askRefuseRequest(QWidget *context, QString name)
{
    return showRefuseDialog(context, std::move(name));
}

} // namespace mv
