// The small social rules shared by the home controller and its screens.

#include "home/home_social.h"

#include "core/lang.h"
#include "services/sticker.h"

#include <QWidget>

namespace mv {

namespace {

constexpr int kGreetingMax = 100;

} // namespace

QString greetingLine(const TextMessage &first)
{
    // Labels and the default text are kept in the source language: whoever shows the
    // greeting translates it then.
    QString line;
    if (const std::optional<Sticker> sticker = Sticker::fromCard(first.card())) {
        line = sticker->fallback();
    } else if (!first.mediaKind().isEmpty()) {
        QString caption = first.text();
        caption.replace(QChar(u'\n'), QChar(u' '));
        caption = caption.trimmed();
        QString label;
        const QString &kind = first.mediaKind();
        if (kind == u"image")
            label = first.mediaName().toLower().endsWith(u".gif") ? storeL(QStringLiteral("[GIF动图]"))
                                                                   : storeL(QStringLiteral("[图片]"));
        else if (kind == u"video")
            label = storeL(QStringLiteral("[视频]"));
        else if (kind == u"voice")
            label = storeL(QStringLiteral("[语音]"));
        else if (kind == u"file")
            label = first.mediaName().trimmed().isEmpty()
                        ? storeL(QStringLiteral("[文件]"))
                        : storeL(QStringLiteral("[文件] %s"), first.mediaName().trimmed());
        line = label.isEmpty() ? caption : caption.isEmpty() ? label : label + QChar(u' ') + caption;
    } else {
        line = first.text().trimmed(); // a plain text keeps its line breaks
    }
    if (line.isEmpty())
        return storeL(QStringLiteral("申请添加您为好友"));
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
