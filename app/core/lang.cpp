#include "core/lang.h"

namespace mv {

namespace {
QString fill(QString text, const QStringList &values)
{
    qsizetype from = 0;
    for (const QString &v : values) {
        const qsizetype at = text.indexOf(QLatin1String("%s"), from);
        if (at < 0)
            break;
        text.replace(at, 2, v);
        from = at + v.size();
    }
    return text;
}
} // namespace

MvLang mvLang() { return MvLang::zh; }

Observable<int> &mvLangTick()
{
    static Observable<int> tick(0);
    return tick;
}

QString Lv(const QString &source, const QStringList &values) { return fill(source, values); }

QString storeLv(const QString &source, const QStringList &values) { return fill(source, values); }

} // namespace mv
