/*
 * Builds the widget tree of the window and keeps its palette and locale in step with the settings.
 * MvStart is the first route of the navigator, which sits in the overlay host, then the safe
 * frame, then whatever the seams wrap around that. From then on the change signal of UiEnv drives
 * the updates: a switch between light and dark is covered with a picture of the old look before
 * the palettes are set again, and a language change also renews the locale and the toolkit's
 * translator.
 */
#include "shell/root_view.h"

#include "bridge/native_bridge.h"
#include "core/appearance.h"
#include "core/lang.h"
#include "shell/mv_chrome.h"
#include "shell/mv_start.h"
#include "ui/toolkit/shell_seams.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/overlay_host.h"
#include "ui/toolkit/text_tools.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QTranslator>
#include <QVBoxLayout>

namespace mv {

namespace {

// Empty until the first applyTheme() fills it; lastDarkTheme() hands out a copy.
std::optional<QPalette> &darkThemeSlot()
{
    static std::optional<QPalette> slot;
    return slot;
}

// A picture of the screen before a theme change, fading out over the new one.
class FadeCover : public QWidget {
public:
    FadeCover(const QPixmap &picture, QWidget *parent) : QWidget(parent), m_picture(picture)
    {
        setObjectName(QStringLiteral("themeFade"));
        // Clicks reach the widgets underneath while the cover fades.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        // Takes the parent's size once; a later resize of the parent does not move the cover. The
        // explicit show() is needed because a child added to a visible parent starts hidden.
        setGeometry(parent->rect());
        raise();
        show();
    }
    void setOpacity(double opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setOpacity(m_opacity);
        p.drawPixmap(rect(), m_picture);
    }

private:
    QPixmap m_picture;
    double m_opacity = 1.0;
};

// The toolkit's own translations for the stock controls, when installed.
void loadToolkitTranslations()
{
    static QTranslator *current = nullptr;
    // The previous translator goes first, otherwise the old language would stay installed beneath
    // the new one.
    if (current) {
        QCoreApplication::removeTranslator(current);
        delete current;
        current = nullptr;
    }
    const QLocale locale = mvAppLocale();
    auto *t = new QTranslator;
    if (t->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(t);
        current = t;
    } else {
        // Nothing is installed after a failed load, so the stock controls fall back to the texts
        // built into Qt.
        delete t;
    }
}

} // namespace

QPalette ZindleApp::theme(bool dark)
{
    const QColor surface = Jb::surface(dark);
    const QColor ink = Jb::ink(dark);
    const QColor sub = Jb::sub(dark);
    const QColor accent = Jb::brand();
    QPalette pal;
    // All three groups get the same colours here; the disabled texts are changed after the loop.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(g, QPalette::Window, surface);
        pal.setColor(g, QPalette::WindowText, ink);
        pal.setColor(g, QPalette::Base, dark ? QColor(0x1C2739) : QColor(0xEEF2F7));
        pal.setColor(g, QPalette::AlternateBase, dark ? QColor(0x172235) : QColor(0xF1F4F9));
        pal.setColor(g, QPalette::Text, ink);
        pal.setColor(g, QPalette::PlaceholderText, sub);
        pal.setColor(g, QPalette::Button, dark ? QColor(0x18233A) : QColor(Qt::white));
        pal.setColor(g, QPalette::ButtonText, ink);
        pal.setColor(g, QPalette::BrightText, Qt::white);
        pal.setColor(g, QPalette::Highlight, accent);
        pal.setColor(g, QPalette::HighlightedText, Qt::white);
        pal.setColor(g, QPalette::Link, Jb::accent(dark));
        pal.setColor(g, QPalette::LinkVisited, Jb::accent(dark));
        // Pop-up menus and tool tips.
        pal.setColor(g, QPalette::ToolTipBase, dark ? QColor(0x213049) : QColor(Qt::white));
        pal.setColor(g, QPalette::ToolTipText, ink);
        pal.setColor(g, QPalette::Mid, Jb::line(dark));
        pal.setColor(g, QPalette::Midlight, Jb::line(dark));
        pal.setColor(g, QPalette::Light, dark ? QColor(0x213049) : QColor(Qt::white));
        pal.setColor(g, QPalette::Dark, dark ? QColor(0x0A101A) : QColor(0xC9D2DE));
        // The alpha is about 60% in the dark theme (0x99 of 0xFF) and 25% in the light one (0x40).
        pal.setColor(g, QPalette::Shadow, QColor(0, 0, 0, dark ? 0x99 : 0x40));
    }
    // Has to follow the loop, which would otherwise overwrite these fainter colours with the full
    // ink.
    pal.setColor(QPalette::Disabled, QPalette::Text, Jb::alpha(ink, 0.45));
    pal.setColor(QPalette::Disabled, QPalette::WindowText, Jb::alpha(ink, 0.45));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, Jb::alpha(ink, 0.45));
    return pal;
}

std::optional<QPalette> ZindleApp::lastDarkTheme() { return darkThemeSlot(); }

ZindleApp::ZindleApp(Seams seams, QWidget *parent) : MvView(parent), m_seams(std::move(seams))
{
    // Qt no longer clears the background with this set, so paintEvent() has to fill the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    UiEnv::instance();
    applyUiFontFamilies();

    // The page navigator inside its overlay host, inside the lock and terms layers and
    // the safe frame.
    m_overlay = new OverlayHost;
    m_overlay->navigator()->pushRoute(new MvStart(m_seams), RouteOptions::page(QStringLiteral("/")));
    m_frame = new MvSafeFrame(m_overlay);
    QWidget *layers = m_seams->wrapLayers ? m_seams->wrapLayers(m_seams, m_frame) : m_frame;
    // With no wrapper, or one that returns null, the safe frame itself is laid out.
    m_layers = layers ? layers : m_frame;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_layers);
    setFocusProxy(m_layers);

    // Remembers the look on screen, so that a theme change which leaves dark or light as it was
    // starts no fade.
    m_shownDark = UiEnv::instance().dark();
    applyTheme();
    applyLocale();
    connect(&UiEnv::instance(), &UiEnv::changed, this, [this](int changes) {
        if (changes & UiChangeTheme) {
            const bool dark = UiEnv::instance().dark();
            if (dark != m_shownDark) {
                // Runs before applyTheme() below, while the old palette is still set, and before
                // m_shownDark moves on, since it names the theme to picture.
                crossFade(m_shownDark);
                m_shownDark = dark;
            }
        }
        if (changes & (UiChangeTheme | UiChangeLang))
            applyTheme();
        if (changes & UiChangeLang)
            applyLocale();
    });

    connect(NativeBridge::instance(), &NativeBridge::inboxHover, this, [this](bool hover) {
        // Repeated reports of the same state stop here, so the signal marks real changes only.
        if (hover == m_dropHover)
            return;
        m_dropHover = hover;
        emit dropHoverChanged(hover);
    });
}

ZindleApp::~ZindleApp() = default;

Navigator *ZindleApp::navigator() const { return m_overlay->navigator(); }

void ZindleApp::applyTheme()
{
    // Both themes are built on every change; the one in use follows the theme mode.
    const QPalette light = theme(false);
    const QPalette dark = theme(true);
    // Kept even while the light theme is in use, so lastDarkTheme() has a value from the first
    // call on.
    darkThemeSlot() = dark;
    setPalette(UiEnv::instance().dark() ? dark : light);
    // Without a parent, window() is this widget, whose palette was just set. A title the window
    // already has is kept.
    if (QWidget *w = window(); w && w != this) {
        w->setPalette(palette());
        if (w->windowTitle().isEmpty())
            w->setWindowTitle(QStringLiteral("Zindle"));
    }
    update();
}

void ZindleApp::applyLocale()
{
    // An explicit choice gives the locale; otherwise the system's locale decides, and
    // its language becomes the interface language while no choice exists.
    const QLocale locale = mvLangExplicit() ? mvAppLocale() : mvResolveLocale(QLocale::system());
    QLocale::setDefault(locale);
    setLocale(locale);
    loadToolkitTranslations();
}

void ZindleApp::crossFade(bool fromDark)
{
    // With motion off, or nothing visible to picture, the new theme simply appears.
    if (!motionEnabled() || !isVisible() || width() <= 0 || height() <= 0)
        return;
    // The screen as it was: drawn once more in the old theme.
    setThemeOverride(this, fromDark);
    const QPixmap before = grab();
    // The override lasts only for the picture. UiEnv already reports the new theme by now, and an
    // override left in place would hold this view in the old one.
    setThemeOverride(this, std::nullopt);
    // A second switch within the 200 ms pictures the running cover as well, as it is a child of
    // this view, and lays a new cover on top.
    auto *cover = new FadeCover(before, this);
    // The cover can go before the animation ends, for instance together with this view, so both
    // callbacks check the pointer.
    QPointer<FadeCover> guard = cover;
    animate(
        cover, 200, QEasingCurve::InOutQuad,
        [guard](double t) {
            if (guard)
                guard->setOpacity(1.0 - t);
        },
        [guard] {
            if (guard)
                guard->deleteLater();
        });
}

void ZindleApp::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::surface(this));
}

} // namespace mv
