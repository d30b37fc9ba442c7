#pragma once
// The kit's menus: the anchored popup beside a clicked element (showAnchoredMenu), the
// centred menu dialog (showCenterMenu) and the message menu (showMessageMenu, in
// message_stage.h). Entries are usually JbMenuAction rows; an entry decides itself what
// a tap does, as a rule closing the menu with a value (closeMenu).

#include "ui/kit/jb_icons.h"
#include "ui/kit/kit_pressable.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/text_tools.h"

#include <QCoroTask>

class QScrollArea;
#include <QList>
#include <QPixmap>
#include <QRectF>

#include <QPointer>

#include <any>
#include <memory>
#include <optional>

namespace mv {

// A menu row: icon (20 px), 14 px gap, label (16 px, 500); red when danger.
class JbMenuAction : public JbFocusPressable {
    Q_OBJECT
public:
    JbMenuAction(JbGlyph icon, const QString &label, std::function<void()> onTap, bool danger = false,
                 QWidget *parent = nullptr);
    // A row whose tap closes its menu with the value.
    template <typename T>
    static JbMenuAction *returning(JbGlyph icon, const QString &label, T value, bool danger = false);

    QString label() const { return m_text.text(); }
    bool danger() const { return m_danger; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    JbGlyph m_icon;
    bool m_danger;
    mutable TextBox m_text;
};

// A menu on screen that closes itself (with its closing motion) when asked.
class JbMenuHost {
public:
    virtual ~JbMenuHost() = default;
    virtual void closeWith(std::optional<std::any> value) = 0;
};

// The menus' own motion: progress from 0 to 1 (or back when closing) over ms, then
// done; the owner repaints from the progress it is given.
void playMenuMotion(QObject *owner, int ms, bool closing, std::function<void(double)> progress,
                    std::function<void()> done);

// Closes a route with the value, or without one.
void closeRouteWith(Route *route, const std::optional<std::any> &value);
// The value as the caller's type; none for no value or another type.
template <typename T> std::optional<T> menuValueAs(const std::optional<std::any> &value)
{
    if (value)
        if (const T *t = std::any_cast<T>(&*value))
            return *t;
    return std::nullopt;
}

// Closes the menu that holds the entry, with or without a value.
void closeMenu(QWidget *entry, std::optional<std::any> value = std::nullopt);

template <typename T>
JbMenuAction *JbMenuAction::returning(JbGlyph icon, const QString &label, T value, bool danger)
{
    auto self = std::make_shared<QPointer<JbMenuAction>>();
    auto *row = new JbMenuAction(
        std::move(icon), label,
        [self, value] {
            if (*self)
                closeMenu(*self, std::any(value));
        },
        danger);
    *self = row;
    return row;
}

// A menu page with the menus' motion: it fades its cards in when first shown and out
// before it closes with a value. While moving it paints snapshots of its cards; at
// rest the live cards show.
class JbMenuPage : public MvPage, public JbMenuHost {
    Q_OBJECT
public:
    explicit JbMenuPage(int motionMs, QWidget *parent = nullptr);
    double progress() const { return m_progress; }
    void closeWith(std::optional<std::any> value) override;

protected:
    // Tab and Shift+Tab go round the menu's own controls while it is open (as Down and
    // Up do), never to the page under it.
    bool focusNextPrevChild(bool next) override;
    // Takes the pictures of the cards that the motion paints.
    virtual void takeShots() = 0;
    // Shows the live cards (true) or hides them for the motion (false).
    virtual void setLive(bool live) = 0;
    // The entry motion has finished.
    virtual void settled() {}
    void startEntry();

private:
    int m_ms;
    double m_progress = 1.0;
    bool m_entered = false;
    bool m_closing = false;
};

// The card the entries stand in: rounded, filled #18233A (dark) or white, scrolling
// when the entries are taller than it.
class JbMenuCard : public MvView {
    Q_OBJECT
public:
    JbMenuCard(QList<QWidget *> entries, double radius, double padding, QWidget *parent = nullptr);

    QSize contentSize(double width) const; // logical px
    double radius() const { return m_radius; }
    QList<QWidget *> entries() const { return m_entries; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    static QColor fill(bool dark);
    // Scrolls so that the whole entry holding the widget shows.
    void reveal(const QWidget *widget);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    // Up and Down move between the entries (round the ends), Home and End to the first
    // and last; the entry reached scrolls into view.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void placeEntries();
    QList<QWidget *> m_entries;
    int m_scrollY = 0;
    double m_radius;
    double m_padding;
};

// A widget's rectangle as the anchored popup takes it: in its window's coordinates,
// in logical px (widget pixels divided by the UI scale).
QRectF menuAnchorOf(const QWidget *widget);
// The first of a menu's entries that takes the focus (a heading does not); none when none does.
QWidget *firstFocusEntry(const QList<QWidget *> &entries);
// A point anchor (1 × 1) at a point of the widget, in the same terms.
QRectF menuAnchorAt(const QWidget *widget, QPointF local);
// A point anchor at a point in window pixels (a pointer's place), in the same terms.
QRectF menuAnchorAtWindow(QPointF windowPos);

// The anchored popup: opens at the anchor (window coordinates, logical px) and gives
// the value an entry closed it with, or nothing (tap outside, Escape).
QCoro::Task<std::optional<std::any>> showAnchoredMenuAny(QWidget *context, QRectF anchor, QList<QWidget *> entries);
template <typename T>
QCoro::Task<std::optional<T>> showAnchoredMenu(QWidget *context, QRectF anchor, QList<QWidget *> entries)
{
    co_return menuValueAs<T>(co_await showAnchoredMenuAny(context, anchor, std::move(entries)));
}

// The centred menu dialog (36 px from the sides, 24 from top and bottom, at most
// 360 × 520) over a black barrier at 0.6.
QCoro::Task<std::optional<std::any>> showCenterMenuAny(QWidget *context, QList<QWidget *> entries);
template <typename T> QCoro::Task<std::optional<T>> showCenterMenu(QWidget *context, QList<QWidget *> entries)
{
    co_return menuValueAs<T>(co_await showCenterMenuAny(context, std::move(entries)));
}

// The anchored popup's page: places the card for the anchor, closes on a tap outside.
class AnchoredMenuLayer : public JbMenuPage {
    Q_OBJECT
public:
    AnchoredMenuLayer(QRectF anchor, QList<QWidget *> entries, QWidget *parent = nullptr);

    JbMenuCard *card() const { return m_card; }
    // The card's rectangle in this layer (widget px).
    QRect cardRect() const;
    void setAnchor(QRectF anchor);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    QWidget *initialFocus() override;
    void takeShots() override;
    void setLive(bool live) override;

private:
    void place();
    QRectF m_anchor;
    JbMenuCard *m_card;
    QPixmap m_snapshot;
    bool m_pressedOutside = false;
};

} // namespace mv
