#pragma once
// Small views that tell the user about messaging without leaving the screen: the link
// badge of the list header (only while the link has failed, tappable to reconnect),
// the alerts-off bar under the chat-list search (while the system blocks this
// program's notifications and the banner switch is on) and the in-app banner card
// shown at the top of the window for a new message.

#include "ui/toolkit/mv_pressable.h"

#include <QRectF>

#include <functional>

namespace mv {

class JbRoundButton;

class HomeLinkBadge : public MvPressable {
    Q_OBJECT
public:
    explicit HomeLinkBadge(QWidget *parent = nullptr);
    // The badge shows only while failed.
    void setFailed(bool failed);
    bool failed() const { return m_failed; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    bool m_failed = false;
};

// The bar over the chat list while the system's notifications are off: a tap (or Enter)
// opens the system's notification settings; its close button hides it for the run.
class AlertsOffBar : public MvPressable {
    Q_OBJECT
public:
    explicit AlertsOffBar(QWidget *parent = nullptr);
    // Reads the system's permission and the banner switch (again on every return to the
    // foreground).
    void check();
    // The user closed the bar: hidden for the rest of the run.
    static bool closed();
    static void setClosed(bool closed);
    bool shows() const;
    // For tests: the values a check would read.
    void setValues(const QString &status, bool bannersOn);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void envChanged(int changes) override;

private:
    void refresh();
    JbRoundButton *m_close;
    QString m_status;
    bool m_bannersOn = false;
    int m_serial = 0;
};

class InAppBanner : public MvPressable {
    Q_OBJECT
public:
    InAppBanner(QString title, QString body, QString name, QString face, std::function<void()> onTap,
                std::function<void()> onClose, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    const QString &title() const { return m_title; }
    const QString &body() const { return m_body; }
    // The alert key the card opens; with the content it tells one alert from the next.
    void setKey(const QString &key) { m_key = key; }
    const QString &key() const { return m_key; }
    // Whether the card shows exactly this alert (a new message of the same chat is not).
    bool shows(const QString &title, const QString &body, const QString &name, const QString &face,
               const QString &key) const
    {
        return m_title == title && m_body == body && m_name == name && m_face == face && m_key == key;
    }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRectF closeRect() const;
    QString m_title, m_body, m_name, m_face, m_key;
    JbRoundButton *m_close;
};

} // namespace mv
