#pragma once
// ZindleApp: the root view. It owns the window's page navigator (inside its overlay
// host) with the start view as its first page, the light and dark themes, and the
// interface locale; the app lock layer, the terms layer and the safe frame lie around
// the navigator, outermost first, so the lock and terms screens cover every page.
// A change of theme mode, chat look or language rebuilds the themes; a change of
// theme cross-fades over 200 ms.

#include "ui/toolkit/shell_seams.h"
#include "ui/toolkit/ui_env.h"

#include <QPalette>
#include <QPointer>

#include <optional>

namespace mv {

class MvSafeFrame;
class Navigator;
class OverlayHost;

class ZindleApp : public MvView {
    Q_OBJECT
    // Files are dragged over the window (the home screen shows where they drop).
    Q_PROPERTY(bool dropHover READ dropHover NOTIFY dropHoverChanged)
public:
    // `seams`: the application's seams; the root view keeps them for the views it builds.
    explicit ZindleApp(Seams seams, QWidget *parent = nullptr);
    ~ZindleApp() override;

    // The light or the dark theme of the application's stock controls (text fields,
    // scroll bars, menus, tool tips); the screens themselves paint from the Jb palette.
    static QPalette theme(bool dark);
    // The dark theme built last (none before the first root view).
    static std::optional<QPalette> lastDarkTheme();

    OverlayHost *overlay() const { return m_overlay; }
    Navigator *navigator() const;
    bool dropHover() const { return m_dropHover; }

signals:
    void dropHoverChanged(bool hover);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyTheme();
    void applyLocale();
    void crossFade(bool fromDark);

    Seams m_seams;
    OverlayHost *m_overlay = nullptr;
    QWidget *m_layers = nullptr;
    MvSafeFrame *m_frame = nullptr;
    bool m_dropHover = false;
    bool m_shownDark = false;
};

} // namespace mv
