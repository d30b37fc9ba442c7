#include "ui/kit/auto_delete_texts.h"

#include "core/lang.h"

namespace mv {

QString autoDeletePhrase(int days)
{
    switch (days) {
    case 1:
        return L("1 天");
    case 7:
        return L("1 周");
    case 15:
        return L("15 天");
    case 30:
        return L("30 天");
    default:
        return L("关闭");
    }
}

QString autoDeleteMark(int days)
{
    switch (days) {
    case 1:
    case 7:
    case 15:
    case 30:
        return QString::number(days) + QLatin1Char('d');
    default:
        return QString();
    }
}

bool isDeletedName(const QString &name)
{
    const QString t = name.trimmed();
    if (t.isEmpty())
        return false;
    const QString source = QStringLiteral("该账号已注销");
    return t == source || t == L(source);
}

} // namespace mv
