#pragma once
// The program's icon in the notification area (the system tray of the desktop), with
// its menu and balloon. A desktop without a tray leaves the icon "not added"; Qt docks
// it by itself once a tray appears.

#include <QIcon>
#include <QObject>

class QMenu;
class QSystemTrayIcon;

namespace mv::platform {

class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;

    // Shows the icon; true when a tray is there to take it.
    bool add(const QIcon &icon, const QString &tooltip);
    void modify(const QIcon &icon, const QString &tooltip);
    void remove();
    void showBalloon(const QString &title, const QString &text, const QIcon &icon);
    // The menu shown on a right click (owned by the caller).
    void setMenu(QMenu *menu);
    bool isShown() const;

    // Whether the desktop has a tray now.
    static bool isAvailable();
    // Test seam: pretends the desktop has (1) or lacks (0) a tray; -1 asks the desktop.
    static void setAvailableForTests(int available);

signals:
    // A left click or a keyboard selection of the icon.
    void selected();
    void balloonShown(const QString &title, const QString &text);

private:
    QSystemTrayIcon *m_icon = nullptr;
};

} // namespace mv::platform
