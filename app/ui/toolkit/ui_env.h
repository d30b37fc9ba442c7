#pragma once
// The environment every screen draws in: light or dark, the whole-UI scale and the
// interface language. Sizes in the screens are logical pixels; dp() turns them into
// widget pixels (logical px × desktop scale × screen factor), fonts included. When any
// of these changes, every widget of every open window receives a UiEnvEvent, its
// geometry is invalidated and it repaints, so a change shows everywhere at once.
//
// UiEnv follows the process-wide appearance settings of core (appThemeMode,
// appDeskScale) and the language tick; the system brightness and the screen factor
// are inputs the host sets.

#include "core/observable.h"

#include <QEvent>
#include <QFont>
#include <QObject>
#include <QWidget>

#include <optional>

namespace mv {

enum class ThemeMode; // core/appearance.h

// What changed; a UiEnvEvent carries a combination.
enum UiChange : int {
    UiChangeTheme = 1,
    UiChangeScale = 2,
    UiChangeLang = 4,
};

class UiEnvEvent : public QEvent {
public:
    explicit UiEnvEvent(int changes) : QEvent(eventType()), m_changes(changes) {}
    int changes() const { return m_changes; }
    static QEvent::Type eventType();

private:
    int m_changes;
};

class UiEnv : public QObject {
    Q_OBJECT
public:
    static UiEnv &instance();

    // Inputs besides core's appearance settings (which UiEnv follows): the system's
    // brightness (read from the application palette, or set by the host) and the
    // screen factor.
    void setSystemDark(bool dark);
    bool systemDark() const { return m_systemDark; }
    // Extra factor of the screen on top of the desktop scale. Qt already maps widget
    // pixels to device pixels by the screen's pixel ratio, so this stays 1.0 unless a
    // host turns Qt's own scaling off.
    void setScreenFactor(double factor);
    double screenFactor() const { return m_screenFactor; }

    // Outputs.
    bool dark() const { return m_dark.value(); }
    double scale() const { return m_scale.value(); }
    Observable<bool> &darkValue() { return m_dark; }
    Observable<double> &scaleValue() { return m_scale; }

    // Sends a UiEnvEvent with the given changes to the widget and all its descendants,
    // invalidates their geometry and repaints them. Used for every window on a change
    // and for one subtree when its theme override changes.
    static void broadcast(QWidget *root, int changes);
    static void broadcastAll(int changes);

signals:
    void changed(int changes);

protected:
    // Follows the system palette: a change of the application palette (the system
    // switched between light and dark) updates systemDark().
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    UiEnv();
    void recompute(int hint);

    bool m_systemDark = false;
    double m_screenFactor = 1.0;
    Observable<bool> m_dark{false};
    Observable<double> m_scale{1.05};
};

// Whether a widget draws dark: the nearest theme override on the widget or its
// ancestors, else the process-wide brightness.
bool isDark(const QWidget *widget);
// Forces light (false) or dark (true) for a widget and its descendants; nullopt
// removes the override. Used by previews that show both themes side by side.
void setThemeOverride(QWidget *widget, std::optional<bool> dark);

// Logical pixels to widget pixels.
inline double dp(double logical) { return logical * UiEnv::instance().scale(); }
inline int dpi(double logical) { return qRound(logical * UiEnv::instance().scale()); }
// Ceil, for sizes that must never cut their content.
int dpCeil(double logical);

// The interface font at a logical pixel size and a weight (400 regular, 500 medium,
// 600 semibold, 700 bold), with letter spacing in logical pixels.
QFont uiFont(double logicalPx, int weight = 400, double letterSpacing = 0.0);

// A widget of the toolkit: it relayouts and repaints on every environment change and
// offers envChanged() to drop caches first.
class MvView : public QWidget {
    Q_OBJECT
public:
    explicit MvView(QWidget *parent = nullptr) : QWidget(parent) {}

protected:
    bool event(QEvent *event) override;
    // Called before the relayout and repaint that follow an environment change.
    virtual void envChanged(int changes) { Q_UNUSED(changes); }
    bool dark() const { return isDark(this); }
};

} // namespace mv
