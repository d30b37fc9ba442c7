#include "core/appearance.h"

#include "core/lang.h"
#include "core/local_store.h"

#include <cmath>

namespace mv {

QString themeModeName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::system:
        break;
    }
    return QStringLiteral("system");
}

bool isDeskScale(double scale) { return deskScales().contains(scale); }

Observable<ThemeMode> &appThemeMode()
{
    static Observable<ThemeMode> mode(ThemeMode::system);
    return mode;
}

Observable<double> &appDeskScale()
{
    static Observable<double> scale(kDefaultDeskScale);
    return scale;
}

ThemeMode storedThemeMode()
{
    const QString name = LocalStore::getString(QString::fromLatin1(keys::theme)).value_or(QString());
    if (name == QLatin1String("light"))
        return ThemeMode::light;
    if (name == QLatin1String("dark"))
        return ThemeMode::dark;
    return ThemeMode::system;
}

void storeThemeMode(ThemeMode mode) { LocalStore::setString(QString::fromLatin1(keys::theme), themeModeName(mode)); }

double storedDeskScale()
{
    const std::optional<double> v = LocalStore::getDouble(QString::fromLatin1(keys::deskScale));
    return v && isDeskScale(*v) ? *v : kDefaultDeskScale;
}

void storeDeskScale(double scale) { LocalStore::setDouble(QString::fromLatin1(keys::deskScale), scale); }

void restoreAppearance()
{
    appThemeMode().set(storedThemeMode());
    appDeskScale().set(storedDeskScale());
}

void chooseThemeMode(ThemeMode mode)
{
    appThemeMode().set(mode);
    storeThemeMode(mode);
}

bool chooseDeskScale(double scale)
{
    if (!isDeskScale(scale))
        return false;
    appDeskScale().set(scale);
    storeDeskScale(scale);
    return true;
}

QString themeModeLabel(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return L("浅色");
    case ThemeMode::dark:
        return L("深色");
    case ThemeMode::system:
        break;
    }
    return L("跟随系统");
}

QString deskScaleLabel(double scale)
{
    const QString percent = QString::number(std::lround(scale * 100)) + QLatin1Char('%');
    return scale == kDefaultDeskScale ? L("%s（默认）", percent) : percent;
}

} // namespace mv
