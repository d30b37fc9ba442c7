// zindle-gallery: every building block and dialog of the kit in light and dark, for
// looking at them. Not shipped.
//
//   zindle-gallery                 a window with the pages and a theme switch
//   zindle-gallery --grab DIR      renders every page and dialog in both themes to PNG
//                                  files in DIR and exits (offscreen)
//   --scale S                      the desktop scale (default 1.0, so pictures show the
//                                  logical pixel sizes one to one)

#include "gallery_chat.h"
#include "gallery_pages.h"

#include "core/appearance.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "ui/kit/chat_look.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/toolkit/after_frame.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/overlay_host.h"
#include "ui/toolkit/text_tools.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cstdio>

using namespace mv;

namespace {

// The interactive window's top bar: the page tabs and the theme switch.
class TopBar : public MvView {
public:
    TopBar(QStringList tabs, std::function<void(int)> onTab, std::function<void()> onTheme)
        : m_tabs(std::move(tabs)), m_onTab(std::move(onTab)), m_onTheme(std::move(onTheme))
    {
        // Promises Qt that paintEvent covers every pixel, which its first fillRect over the whole
        // rect does. Without that fill, stale pixels could stay in the bar.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFixedHeight(dpi(56));
        setCursor(Qt::PointingHandCursor);
    }
    int current = 0;

protected:
    // paintEvent and mouseReleaseEvent both take the rect from here, so a drawn tab and its click
    // area can't drift apart. At scale 1, tab 2 starts at 170 + 2 * 110 = 390.
    QRectF tabRect(int i) const
    {
        const double w = dp(104);
        return QRectF(dp(170) + i * (w + dp(6)), dp(10), w, dp(36));
    }
    QRectF themeRect() const { return QRectF(width() - dp(130), dp(10), dp(114), dp(36)); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        p.fillRect(rect(), Jb::surface(d));
        p.fillRect(QRectF(0, height() - 1, width(), 1), Jb::line(d));
        p.setPen(Jb::ink(d));
        p.setFont(uiFont(17, 700));
        p.drawText(QRectF(dp(24), 0, dp(150), height()), Qt::AlignVCenter, QStringLiteral("Zindle Kit"));
        for (int i = 0; i < m_tabs.size(); ++i) {
            const QRectF r = tabRect(i);
            if (i == current) {
                p.setPen(Qt::NoPen);
                p.setBrush(Jb::pick(d));
                p.drawRoundedRect(r, dp(10), dp(10));
            }
            p.setPen(i == current ? (d ? QColor(Qt::white) : Jb::accent(d)) : Jb::sub(d));
            p.setFont(uiFont(14, i == current ? 600 : 500));
            p.drawText(r, Qt::AlignCenter, m_tabs[i]);
        }
        const QRectF t = themeRect();
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::field(d));
        p.drawRoundedRect(t, t.height() / 2, t.height() / 2);
        p.setPen(Jb::ink(d));
        p.setFont(uiFont(13, 600));
        p.drawText(t, Qt::AlignCenter, d ? QStringLiteral("深色 · 切换") : QStringLiteral("浅色 · 切换"));
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        for (int i = 0; i < m_tabs.size(); ++i)
            if (tabRect(i).contains(e->position())) {
                current = i;
                update();
                m_onTab(i);
                return;
            }
        if (themeRect().contains(e->position()))
            m_onTheme();
    }

private:
    QStringList m_tabs;
    std::function<void(int)> m_onTab;
    std::function<void()> m_onTheme;
};

// Shell and grab() share these indices: 0 to 5 are fixed pages, any other value gives the dialog
// page. Only the menu and dialog pages use context. grab() passes null because it clicks no row
// and opens the overlays itself over the finished page.
QWidget *buildPage(int index, QWidget *context)
{
    switch (index) {
    case 0:
        return gallery::palettePage();
    case 1:
        return gallery::blocksPage();
    case 2:
        return gallery::profilePage();
    case 3:
        return gallery::bubblesPage();
    case 4:
        return gallery::menusPage(context);
    case 5:
        return gallery::lookPage();
    default:
        // The row callback keeps the raw pointer, so context must live as long as the page can be
        // clicked. Shell passes itself and holds the page in its scroll area.
        return gallery::dialogsPage([context](const QString &name) { gallery::openDialog(context, name); });
    }
}

// The root page of the interactive window.
class Shell : public MvPage {
public:
    Shell()
    {
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        // The tabs stand in the order of buildPage's indices. The last one, 6, is sent on as 7,
        // which lands in the default case.
        m_bar = new TopBar(
            {QStringLiteral("调色板"), QStringLiteral("基础组件"), QStringLiteral("资料与消息"),
             QStringLiteral("消息气泡"), QStringLiteral("菜单与手势"), QStringLiteral("表情与外观"), QStringLiteral("对话框")},
            [this](int i) { show(i == 6 ? 7 : i); },
            [] {
                appThemeMode().set(UiEnv::instance().dark() ? ThemeMode::light : ThemeMode::dark);
            });
        l->addWidget(m_bar);
        m_scroll = new QScrollArea;
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        l->addWidget(m_scroll, 1);
        show(0);
    }

private:
    // Hides QWidget::show() inside Shell, so a call here needs a page index. setWidget deletes the
    // page shown before; each switch therefore builds a fresh page and drops state such as a
    // flipped demo switch.
    void show(int i)
    {
        m_scroll->setWidget(buildPage(i, this));
        m_scroll->verticalScrollBar()->setValue(0);
    }
    TopBar *m_bar;
    QScrollArea *m_scroll;
};

// Pending layout and paint work has to finish before the grab, or the picture could show a window
// that is half laid out. The result is false when the file can't be written, and grab() counts
// those.
bool savePng(QWidget *w, const QString &path)
{
    settleFrames();
    const QPixmap pm = w->grab();
    const bool ok = pm.save(path, "PNG");
    std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", qPrintable(path), pm.width(), pm.height());
    return ok;
}

// A top-level window whose overlay host shows the page as its root route.
struct Window {
    QWidget top;
    // Owned by top: the layout makes the host its child, so it goes away with the window.
    OverlayHost *host;
    explicit Window(QWidget *page, QSize size)
    {
        auto *l = new QVBoxLayout(&top);
        l->setContentsMargins(0, 0, 0, 0);
        host = new OverlayHost;
        l->addWidget(host);
        host->navigator()->pushRoute(page);
        top.resize(size);
        top.show();
        settleFrames();
    }
};

// Each Window lives for one loop turn or block, so its widgets are gone before the next theme or
// style is set. The return value becomes the exit code: 0 when every file was written, otherwise
// 1.
int grab(const QString &dir)
{
    QDir().mkpath(dir);
    // With motion on, a picture could catch a dialog halfway through its opening.
    setMotionEnabled(false);
    int failures = 0;
    const int width = 1180;
    for (bool dark : {false, true}) {
        appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // The position in this list is the index given to buildPage, so the two orders must agree.
        const QStringList names{QStringLiteral("palette"), QStringLiteral("blocks"), QStringLiteral("profile"),
                                QStringLiteral("bubbles"), QStringLiteral("menus"), QStringLiteral("look")};
        for (int i = 0; i < names.size(); ++i) {
            QWidget *page = buildPage(i, nullptr);
            // The window grows to the whole page so nothing is cut off, with 600 as the least. A
            // page that wants 1400 gets 1400 and one that wants 400 gets 600; without a height for
            // the width, the size hint decides.
            const int height = std::max(600, page->heightForWidth(width) > 0 ? page->heightForWidth(width)
                                                                              : page->sizeHint().height());
            Window win(page, QSize(width, height));
            failures += !savePng(&win.top, QStringLiteral("%1/%2-%3.png").arg(dir, names[i], theme));
        }
        for (const QString &name : gallery::dialogNames()) {
            QWidget *page = buildPage(7, nullptr);
            Window win(page, QSize(width, 760));
            gallery::openDialog(page, name);
            failures += !savePng(&win.top, QStringLiteral("%1/dialog-%2-%3.png").arg(dir, name, theme));
            // Closes the dialog but stops at the opaque route, and lets that settle while the
            // window still exists.
            win.host->navigator()->popUntil([](Route *r) { return r->isOpaque(); });
            settleFrames();
        }
        for (const QString &name : gallery::chatOverlayNames()) {
            // An overlay is shown over the page it belongs to: "wallpaper" over the look page (5),
            // "menu-stage" and "menu-stage-column" over the bubbles (3), "menu-anchored" and
            // "menu-center" over the menus (4).
            const int at = name == QLatin1String("wallpaper") ? 5 : name.startsWith(QLatin1String("menu-stage")) ? 3 : 4;
            QWidget *page = buildPage(at, nullptr);
            Window win(page, QSize(width, 760));
            gallery::openChatOverlay(page, name);
            failures += !savePng(&win.top, QStringLiteral("%1/%2-%3.png").arg(dir, name, theme));
            win.host->navigator()->popUntil([](Route *) { return false; });
            settleFrames();
        }
        // The chat look changed by the user: another tone, wall and radius (the reset
        // row shows).
        saveChatStyleNow(ZindleStyle().copyWith({.bubble = QStringLiteral("violet"), .wall = QStringLiteral("lavender"),
                                                 .corners = 10}));
        {
            QWidget *page = buildPage(5, nullptr);
            const int height = std::max(600, page->heightForWidth(width));
            Window win(page, QSize(width, height));
            failures += !savePng(&win.top, QStringLiteral("%1/look-changed-%2.png").arg(dir, theme));
        }
        {
            QWidget *page = buildPage(3, nullptr);
            const int height = std::max(600, page->heightForWidth(width));
            Window win(page, QSize(width, height));
            failures += !savePng(&win.top, QStringLiteral("%1/bubbles-changed-%2.png").arg(dir, theme));
        }
        // Puts the default back; otherwise the dark pass would render its first pages in the
        // violet style.
        saveChatStyleNow(ZindleStyle());
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // The arguments are read before QApplication exists, because --grab decides which platform it
    // starts on. An option at the very end without its value is ignored.
    QString grabDir;
    double scale = 1.0;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--grab") && i + 1 < argc)
            grabDir = QString::fromLocal8Bit(argv[++i]);
        else if (a == QLatin1String("--scale") && i + 1 < argc)
            scale = QString::fromLocal8Bit(argv[++i]).toDouble();
    }
    // QApplication picks its platform plugin while it is constructed, so the variable has to be
    // set earlier. A value the caller has already set is kept.
    if (!grabDir.isEmpty() && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zindle-gallery"));
    mvApplyLang(MvLang::zh);
    applyUiFontFamilies();
    gallery::installPictureLoader();
    // The gallery keeps its own settings, never the user's.
    LocalStore::openAt(QDir::temp().filePath(QStringLiteral("zindle-gallery-settings.sqlite")));
    // The settings file outlives the process and may still hold a style from an earlier run.
    // Removing it before the look is installed gives the default look.
    LocalStore::remove(QLatin1String(keys::chatStyle));
    installChatLook();
    // Set before the first page is built, since constructors fix sizes through dpi(). The limits
    // are exclusive: 2 is kept, while 0.5, 4 and text that is no number, which parses as 0, all
    // give 1.0.
    appDeskScale().set(scale > 0.5 && scale < 4 ? scale : 1.0);
    appThemeMode().set(ThemeMode::light);

    if (!grabDir.isEmpty())
        return grab(grabDir);

    // Declared after app, so the window is destroyed before QApplication, as Qt requires of
    // widgets.
    QWidget top;
    auto *l = new QVBoxLayout(&top);
    l->setContentsMargins(0, 0, 0, 0);
    auto *host = new OverlayHost;
    l->addWidget(host);
    host->navigator()->pushRoute(new Shell);
    top.setWindowTitle(QStringLiteral("Zindle Kit Gallery"));
    top.resize(1240, 860);
    top.show();
    return app.exec();
}
