#pragma once
// The two appearance settings of the whole process: the theme mode and the desktop
// scale (the factor by which the interface is enlarged inside the window). Each is a
// process-wide observable, restored from the settings store at start and stored
// again whenever the user picks another value.

#include "core/observable.h"

#include <QList>
#include <QString>

namespace mv {

enum class ThemeMode { system, light, dark };

// The stored names: "system", "light", "dark".
QString themeModeName(ThemeMode mode);

// The allowed desktop scales, in the order the appearance page offers them.
inline const QList<double> &deskScales()
{
    static const QList<double> scales{1.0, 1.05, 1.1, 1.2, 1.3};
    return scales;
}
inline constexpr double kDefaultDeskScale = 1.05;
// True when the value is exactly one of deskScales().
bool isDeskScale(double scale);

// The current theme mode (initially system) and desktop scale (initially 1.05).
Observable<ThemeMode> &appThemeMode();
Observable<double> &appDeskScale();

// The stored choices: the theme mode under "zindle.theme" ("light"/"dark", anything
// else reads as system) and the desktop scale under "zindle.desk.scale" (a value that
// is not one of deskScales() reads as 1.05).
ThemeMode storedThemeMode();
void storeThemeMode(ThemeMode mode);
double storedDeskScale();
void storeDeskScale(double scale);

// At start, after the environment adoption: sets both from the settings store.
void restoreAppearance();
// The user's choice: sets the observable, then stores it.
void chooseThemeMode(ThemeMode mode);
// Like chooseThemeMode; a scale that is not one of deskScales() is refused (false).
bool chooseDeskScale(double scale);

// Labels of the appearance page: "跟随系统", "浅色", "深色"; a scale as its percentage
// ("110%"), the default one marked ("105%（默认）" in the source language).
QString themeModeLabel(ThemeMode mode);
QString deskScaleLabel(double scale);

} // namespace mv
