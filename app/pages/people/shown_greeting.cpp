/*
 * Trims a stored greeting and turns its known texts into the current language: the default request
 * text and bare media labels go through L, a label with more text after it keeps that text, and
 * other greetings come back trimmed.
 */
#include "pages/people/shown_greeting.h"

#include "core/lang.h"

namespace mv {

QString shownGreeting(const QString &stored)
{
    const QString text = stored.trimmed();
    const QString fallback = QStringLiteral("申请添加您为好友");
    if (text == fallback || isL(text, fallback))
        return L(fallback);
    static const QString labels[] = {QStringLiteral("[GIF动图]"), QStringLiteral("[图片]"), QStringLiteral("[视频]"),
                                     QStringLiteral("[语音]"),    QStringLiteral("[文件]"), QStringLiteral("[表情]")};
    for (const QString &label : labels) {
        if (text == label)
            return L(label);
        // The space is part of the match: "[图片] abc" gets a translated label, "[图片]abc" stays as
        // stored.
        if (!text.startsWith(label + QLatin1Char(' ')))
            continue;
        const QString rest = text.mid(label.size() + 1);
        if (label == QLatin1String("[文件]"))
            return L(QStringLiteral("[文件] %s"), rest);
        if (label == QLatin1String("[表情]"))
            return L(QStringLiteral("[表情] %s"), rest);
        return L(label) + QLatin1Char(' ') + rest;
    }
    return text;
}

} // namespace mv
