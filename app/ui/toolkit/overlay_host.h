#pragma once
// One per window: the window's page navigator with the floating entries above it. The
// navigator's routes (pages, then the dialogs, sheets and menus pushed over them as
// transparent routes) are always below the floating entries (the centre toast, in-app
// banners), which keep their insertion order among themselves, exactly as a later
// dialog opens under a toast already on screen.
//
// The shell puts an OverlayHost where the page navigator belongs (inside the lock and
// terms layers of the root view); OverlayHost::of(widget) finds it from any widget of
// the window, and the kit's toast and dialogs use it.

#include "ui/toolkit/navigator.h"

#include <functional>

namespace mv {

class OverlayHost : public MvView {
    Q_OBJECT
public:
    explicit OverlayHost(QWidget *parent = nullptr);
    ~OverlayHost() override;

    // The root overlay of the widget's window: the outermost OverlayHost holding it,
    // or nullptr.
    static OverlayHost *of(const QWidget *widget);

    Navigator *navigator() const { return m_navigator; }

    // Where a floating entry goes, for the host's current size. Default: the whole
    // host (the entry must then let input through where it draws nothing).
    using Placement = std::function<QRect(const QSize &hostSize, QWidget *entry)>;
    // Inserts a floating entry on top of every route and every earlier entry. The host
    // takes ownership; the entry stays until removed or destroyed.
    void insertEntry(QWidget *entry, Placement placement = {});
    void removeEntry(QWidget *entry);
    // Bottom to top.
    QList<QWidget *> entries() const;
    // Places the entries again (after an entry changed its size).
    void placeEntries();

    // Placement at the top centre, `top` logical px below the edge, at the entry's
    // preferred width (at most the host's width minus 2 × side).
    static Placement topCentre(double top = 12, double side = 12);

    // Everything stacked in the window's overlay, bottom to top: the routes of the
    // navigator, then the floating entries. For checks of the order.
    QList<QWidget *> stack() const;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Entry {
        QPointer<QWidget> widget;
        Placement placement;
    };
    Navigator *m_navigator;
    std::vector<Entry> m_entries;
};

} // namespace mv
