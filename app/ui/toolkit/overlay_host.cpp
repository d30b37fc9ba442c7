/*
 * Stacks a window's floating entries over its page navigator, all as child widgets of the host.
 * m_entries lists the entries bottom to top through guarded pointers, so a deleted widget reads as
 * null and is skipped. Insertion, resizing and layout requests all end in placeEntries(), which
 * works out each geometry anew.
 */
#include "ui/toolkit/overlay_host.h"

namespace mv {

OverlayHost::OverlayHost(QWidget *parent) : MvView(parent), m_navigator(new Navigator(this))
{
    m_navigator->setGeometry(rect());
}

OverlayHost::~OverlayHost()
{
    // The base destructor deletes the child widgets after m_entries is gone, so their destroyed
    // handler must be cut off first.
    for (const Entry &e : m_entries)
        if (e.widget)
            disconnect(e.widget, nullptr, this, nullptr);
    m_entries.clear();
}

OverlayHost *OverlayHost::of(const QWidget *widget)
{
    OverlayHost *found = nullptr;
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *h = qobject_cast<const OverlayHost *>(w))
            found = const_cast<OverlayHost *>(h);
    }
    return found;
}

void OverlayHost::insertEntry(QWidget *entry, Placement placement)
{
    if (!entry)
        return;
    // Inserting an entry again moves it to the top with its new placement instead of listing it
    // twice.
    removeEntry(entry);
    entry->setParent(this);
    m_entries.push_back({entry, std::move(placement)});
    // Qt clears guarded pointers before it emits destroyed, so the dead entry is found by its null
    // pointer.
    connect(entry, &QObject::destroyed, this, [this] {
        std::erase_if(m_entries, [](const Entry &e) { return !e.widget; });
    });
    placeEntries();
    entry->show();
    for (const Entry &e : m_entries)
        if (e.widget)
            e.widget->raise();
}

void OverlayHost::removeEntry(QWidget *entry)
{
    std::erase_if(m_entries, [entry](const Entry &e) { return !e.widget || e.widget == entry; });
}

QList<QWidget *> OverlayHost::entries() const
{
    QList<QWidget *> out;
    for (const Entry &e : m_entries)
        if (e.widget)
            out << e.widget;
    return out;
}

void OverlayHost::placeEntries()
{
    for (const Entry &e : m_entries) {
        if (!e.widget)
            continue;
        e.widget->setGeometry(e.placement ? e.placement(size(), e.widget) : rect());
    }
}

OverlayHost::Placement OverlayHost::topCentre(double top, double side)
{
    return [top, side](const QSize &host, QWidget *entry) {
        // With a host 400 wide and dpi(side) 12, a hint of 500 is cut to 376; a maximum width of
        // 300 then gives 300 at x = 50. Height comes last because it can depend on the final
        // width.
        const int maxW = host.width() - 2 * dpi(side);
        int w = std::min(entry->sizeHint().width(), maxW);
        if (entry->maximumWidth() < w)
            w = entry->maximumWidth();
        const int h = entry->hasHeightForWidth() ? entry->heightForWidth(w) : entry->sizeHint().height();
        return QRect((host.width() - w) / 2, dpi(top), w, h);
    };
}

QList<QWidget *> OverlayHost::stack() const
{
    QList<QWidget *> out;
    for (Route *r : m_navigator->routes())
        out << r->widget();
    out += entries();
    return out;
}

bool OverlayHost::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        placeEntries();
        return true;
    }
    return MvView::event(event);
}

void OverlayHost::resizeEvent(QResizeEvent *)
{
    m_navigator->setGeometry(rect());
    placeEntries();
}

} // namespace mv
