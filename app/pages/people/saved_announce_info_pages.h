#pragma once
// The info pages of the two special direct threads: the saved messages ("收藏夹") and the
// official announcements ("官方公告"), each with its message count; the announcements
// page also has the thread's mute switch. Neither closes with an answer.

#include "ui/toolkit/navigator.h"

#include <functional>

namespace mv {

class SavedInfoPage : public MvPage {
    Q_OBJECT
public:
    // sharedTabs makes the thread's shared-media tabs, shown after a band below the card
    // (none: no tabs).
    explicit SavedInfoPage(int count, std::function<QWidget *()> sharedTabs = {}, QWidget *parent = nullptr);
    QString countLine() const { return m_countLine; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_countLine;
};

class AnnounceInfoPage : public MvPage {
    Q_OBJECT
public:
    // sharedTabs as on the saved-messages page.
    AnnounceInfoPage(int count, bool muted, std::function<void(bool)> onMute,
                     std::function<QWidget *()> sharedTabs = {}, QWidget *parent = nullptr);
    QString countLine() const { return m_countLine; }
    // The switch as shown: it follows each toggle (the page is built once).
    bool muted() const { return m_muted; }
    // The switch's row, as a person toggles it.
    void toggleMute();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_countLine;
    bool m_muted;
    std::function<void(bool)> m_onMute;
    QWidget *m_switch = nullptr;
};

} // namespace mv
