/*
 * Keeps the process-wide drawing environment, a brightness, a scale and the language, and tells
 * the widgets when it changes. The settings observers, the system brightness and the screen factor
 * lead into recompute(), which derives dark and scale, stores what differs, emits changed() and
 * broadcasts an event to the widgets of each top-level window. A language change skips recompute()
 * and is announced directly. Theme overrides sit in a separate map that isDark() consults before
 * the process-wide value. MvView turns the event into a call of envChanged().
 */
#include "ui/toolkit/ui_env.h"

#include "core/appearance.h"
#include "core/lang.h"
#include "ui/toolkit/text_tools.h"

#include <QApplication>
#include <QHash>
#include <QLayout>
#include <QPalette>

#include <cmath>

namespace mv {

namespace {
// Keyed by widget address. An entry must leave the map when its widget dies, or a later widget at
// the same address would inherit the override; setThemeOverride() ties the removal to destroyed().
QHash<const QWidget *, bool> &overrides()
{
    static QHash<const QWidget *, bool> map;
    return map;
}

bool paletteLooksDark()
{
    if (!qApp)
        return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}
} // namespace

QEvent::Type UiEnvEvent::eventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

UiEnv &UiEnv::instance()
{
    static UiEnv *env = new UiEnv; // lives for the whole process
    return *env;
}

UiEnv::UiEnv()
{
    m_systemDark = paletteLooksDark();
    if (qApp)
        qApp->installEventFilter(this);
    appThemeMode().observe([this](const ThemeMode &) { recompute(UiChangeTheme); });
    appDeskScale().observe([this](const double &) { recompute(UiChangeScale); });
    mvLangTick().observe([this](const int &) {
        // The application font changes before anyone is told, so widgets that measure text in
        // response already get the new language's families.
        applyUiFontFamilies();
        emit changed(UiChangeLang);
        broadcastAll(UiChangeLang);
    });
    // The starting values, told to no one: whatever exists already asked for them
    // through instance() and is being built right now.
    const ThemeMode mode = appThemeMode().value();
    double desk = appDeskScale().value();
    // Written as a negated range test so that NaN, for which both comparisons are false, also
    // falls back to the default.
    if (!(desk > 0.2 && desk < 8.0))
        desk = kDefaultDeskScale;
    m_dark = Observable<bool>(mode == ThemeMode::dark || (mode == ThemeMode::system && m_systemDark));
    m_scale = Observable<double>(desk * m_screenFactor);
}

void UiEnv::setSystemDark(bool dark)
{
    if (m_systemDark == dark)
        return;
    m_systemDark = dark;
    recompute(UiChangeTheme);
}

bool UiEnv::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        setSystemDark(paletteLooksDark());
    return false;
}

void UiEnv::setScreenFactor(double factor)
{
    if (!(factor > 0) || factor == m_screenFactor)
        return;
    m_screenFactor = factor;
    recompute(UiChangeScale);
}

void UiEnv::recompute(int hint)
{
    const ThemeMode mode = appThemeMode().value();
    const bool dark = mode == ThemeMode::dark || (mode == ThemeMode::system && m_systemDark);
    double desk = appDeskScale().value();
    if (!(desk > 0.2 && desk < 8.0))
        desk = kDefaultDeskScale;
    const double scale = desk * m_screenFactor;

    // The hint plays no part: the change bits come from comparing the new values with the stored
    // ones, so a setting that leaves the outcome alone, such as going from system to dark on a
    // dark system, sends nothing.
    int changes = 0;
    if (dark != m_dark.value())
        changes |= UiChangeTheme;
    if (scale != m_scale.value())
        changes |= UiChangeScale;
    Q_UNUSED(hint);
    if (!changes)
        return;
    // Both values are stored before the signal and the broadcast, so listeners of either read the
    // new state through dark() and scale().
    if (changes & UiChangeScale)
        m_scale.set(scale);
    if (changes & UiChangeTheme)
        m_dark.set(dark);
    emit changed(changes);
    broadcastAll(changes);
}

void UiEnv::broadcast(QWidget *root, int changes)
{
    if (!root)
        return;
    QList<QWidget *> widgets{root};
    widgets += root->findChildren<QWidget *>();
    for (QWidget *w : std::as_const(widgets)) {
        UiEnvEvent event(changes);
        QCoreApplication::sendEvent(w, &event);
    }
    // A second pass, begun once the events have been delivered, so caches dropped in envChanged()
    // are gone before layouts ask for sizes again. A theme change alone moves nothing and skips
    // it.
    if (changes & (UiChangeScale | UiChangeLang)) {
        for (QWidget *w : std::as_const(widgets)) {
            w->updateGeometry();
            if (QLayout *l = w->layout())
                l->invalidate();
        }
    }
    root->update();
    for (QWidget *w : std::as_const(widgets))
        w->update();
}

void UiEnv::broadcastAll(int changes)
{
    if (!qApp)
        return;
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget *top : tops)
        broadcast(top, changes);
}

bool isDark(const QWidget *widget)
{
    const auto &map = overrides();
    // With no override set, the usual case, the walk up the parents is skipped.
    if (!map.isEmpty()) {
        for (const QWidget *w = widget; w; w = w->parentWidget()) {
            const auto it = map.constFind(w);
            if (it != map.constEnd())
                return it.value();
        }
    }
    return UiEnv::instance().dark();
}

void setThemeOverride(QWidget *widget, std::optional<bool> dark)
{
    if (!widget)
        return;
    auto &map = overrides();
    const bool had = map.contains(widget);
    if (dark) {
        if (!had)
            QObject::connect(widget, &QObject::destroyed, [widget] { overrides().remove(widget); });
        map.insert(widget, *dark);
    } else {
        map.remove(widget);
    }
    UiEnv::broadcast(widget, UiChangeTheme);
}

// The small subtraction absorbs floating-point noise: 100 at scale 1.1 gives 110.00000000000001,
// which would otherwise round up to 111 instead of 110.
int dpCeil(double logical) { return int(std::ceil(logical * UiEnv::instance().scale() - 1e-6)); }

QFont uiFont(double logicalPx, int weight, double letterSpacing)
{
    QFont f = QApplication::font();
    // Qt refuses a pixel size of zero or less, so tiny sizes are held at 1.
    f.setPixelSize(qMax(1, qRound(dp(logicalPx))));
    f.setWeight(QFont::Weight(weight));
    if (letterSpacing != 0.0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, dp(letterSpacing));
    f.setUnderline(false);
    return f;
}

bool MvView::event(QEvent *event)
{
    if (event->type() == UiEnvEvent::eventType()) {
        envChanged(static_cast<UiEnvEvent *>(event)->changes());
        return true;
    }
    return QWidget::event(event);
}

} // namespace mv
